#pragma once
// SQL functions registered on every SQLite connection: the database clock and user, sequences,
// and the host package routines that SQLite cannot hold as stored code.
#include <QDateTime>
#include <QString>

struct sqlite3;

namespace pa {

struct SqliteSession {
    QString user;             // upper case, what {USER} returns
    QString timeZone;         // the station's zone for {SYSDATE}
    QString folder;           // the database folder, whose sequence file {NEXTVAL} draws from
    bool haveEmpresa = false; // the session's company (SET_EMPRESA / GET_EMPRESA)
    double empresa = 0;
};

// Registers everything below on `db`; `session` must outlive the connection.
void registerSqliteFunctions(sqlite3* db, SqliteSession* session);

void registerSqliteFunctionsHost(sqlite3* db, SqliteSession* session);
void registerSqliteFunctionsDispositivos(sqlite3* db);
void registerSqliteFunctionsEtiquetas(sqlite3* db);
void registerSqliteFunctionsLote(sqlite3* db);
void registerSqliteFunctionsSessao(sqlite3* db);
void registerSqliteFunctionsOrdem(sqlite3* db);

// The station's clock as {SYSDATE} gives it: the machine's clock in the configured zone
// (an IANA id, or an offset east of UTC in seconds).
QDateTime stationNow(const QString& timeZone);

} // namespace pa
