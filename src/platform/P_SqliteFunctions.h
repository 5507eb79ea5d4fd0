#pragma once
// SQL functions registered on every SQLite connection: the database clock and user, sequences,
// and the host package routines that SQLite cannot hold as stored code.
#include <QString>

struct sqlite3;

namespace pa {

struct SqliteSession {
    QString user;     // upper case, what {USER} returns
    QString timeZone; // the station's zone for {SYSDATE}
};

// Registers everything below on `db`; `session` must outlive the connection.
void registerSqliteFunctions(sqlite3* db, SqliteSession* session);

void registerSqliteFunctionsHost(sqlite3* db, SqliteSession* session);
void registerSqliteFunctionsDispositivos(sqlite3* db);
void registerSqliteFunctionsEtiquetas(sqlite3* db);

} // namespace pa
