#pragma once
// The database component: an alias ("Data_Base", matched without regard to case) with its
// parameter list, an adopted host connection and one connection per thread.
//
// Qt forbids using a connection from another thread, so the thread that owns the component
// (the user-interface thread) uses the adopted connection, and every other thread gets its own,
// opened from the same description on first use and closed when the thread ends. Every
// connection, the host's included, is prepared by openConnection(); nothing may bypass it.
#include "P_Exception.h"
#include "P_Sql.h"

#include <QAtomicInt>
#include <QMutex>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace pa {

// How to reach a database. For SQLite `database` names the folder holding one file per schema
// (main.db, zelta.db, zelta_pcp.db, ...); for PostgreSQL it names the database.
struct ConnectionSpec {
    QString driver; // "QSQLITE" or "QPSQL"
    QString database;
    // PostgreSQL: one server, or a primary and its standbys as "host1,host2,..." (the session goes
    // to whichever accepts writes); `ports` then holds one port per host ("5432,5433"), or is
    // empty when they all listen on `port`.
    QString host;
    int port = -1;
    QString ports;
    QString user;
    QString password; // never logged
    QString timeZone; // the station's zone; empty = the machine's
    // Server connections only: a lost or stuck server must never hold a thread for minutes.
    int connectTimeoutS = 5;         // connect_timeout
    int statementTimeoutMs = 30000;  // statement_timeout
    int lockTimeoutMs = 10000;       // lock_timeout
    int idleInTransactionMs = 60000; // idle_in_transaction_session_timeout
    int keepaliveIdleS = 10;         // TCP keepalives: idle, then 3 probes 5 s apart
    static ConnectionSpec fromSettings();
};

Dialect dialectOf(const QSqlDatabase& db);
Dialect dialectOfDriver(const QString& driver);

// The schemas of the host database.
const QStringList& hostSchemas();

// Closes the calling thread's connections that a TDatabase opened for it (never an owner thread's
// own or an adopted handle); the thread's next statement opens them again.
void closeThreadConnections();

// Opens and prepares a connection registered under `connectionName`.
// SQLite: attaches one file per schema, WAL, busy timeout, registers the SQL functions.
// PostgreSQL: sets the session time zone. Throws EDatabaseError on failure.
QSqlDatabase openConnection(const QString& connectionName, const ConnectionSpec& spec);
// The description of an open connection, so that another thread can open the same database.
ConnectionSpec specOf(const QSqlDatabase& db);
// Closes and unregisters a connection opened by openConnection().
void closeConnection(const QString& connectionName);

// The database exception for a failed statement or connection, with the driver's native code and
// its kind (busy, connection lost, constraint, statement).
EDatabaseError databaseError(const QSqlError& error, const QSqlDatabase& db);
// Whether the connection behind `db` is known to be broken (PostgreSQL: the client library says
// so). A connection found broken is reopened by its TDatabase on the thread's next use.
bool connectionBroken(const QSqlDatabase& db);
// Runs one statement on `db` directly (set-up and schema work), with positional values;
// throws the statement's EDatabaseError.
void execOrThrow(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {});
// Whether the connection is inside a transaction now, whoever opened it.
bool connectionInTransaction(const QSqlDatabase& db);
// Marks a connection as lost: the owning TDatabase reopens it on that thread's next use.
void markConnectionLost(const QString& connectionName);

// Prepared statements kept per connection (see P_Query.cpp). Dropped before a connection closes,
// so no statement outlives its connection.
void dropStatementCache(const QString& connectionName);

class TDatabase {
public:
    explicit TDatabase(QString databaseName = QStringLiteral("Data_Base"));
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    QString DatabaseName() const { return m_name; }

    // Parameter list (name=value lines), as the host hands it over.
    QStringList Params() const;
    void SetParams(const QStringList& params);
    QString ParamValue(const QString& name) const; // first line with that name

    // Adopts the host's connection (a QSqlDatabase connection name); empty detaches.
    // Detaching never closes the host's connection.
    void SetHandle(const QString& connectionName);
    QString Handle() const;

    // Runs on every connection the component opens by itself (not on an adopted handle).
    std::function<void(const QString& connectionName)> AfterConnect;

    // The connection of the calling thread, opened on first use.
    QSqlDatabase connection();
    QString connectionName(); // name of the calling thread's connection
    // The name the calling thread's connection has (or will have), without opening, closing or
    // reopening anything.
    QString currentConnectionName() const;
    Dialect dialect();
    bool Connected();
    // Closes the component's own connection on the owner thread (never the host's).
    void Close();

    // The host session's company, handed to worker connections. Read it on the owner thread
    // before starting workers; falls back to "DEFAULT COMPANY".
    void SetSessionCompany(const QVariant& company);
    QVariant SessionCompany() const;

    // Transactions on the calling thread's connection (prefer the Transaction guard of
    // P_Transaction.h, which cannot be left open by an exception).
    void StartTransaction();
    void Commit();
    void Rollback();

    // Times a connection of this component was reopened after it was lost (all threads).
    int Reconnections() const { return m_reconnections.loadRelaxed(); }

private:
    QString ownConnectionName() const;
    QString threadConnectionName() const;
    ConnectionSpec ownerSpec();
    void reopenIfLost(const QString& name, bool adopted);
    void runAfterConnect(const QString& name);

    QString m_name;
    mutable QMutex m_mutex;
    QStringList m_params;
    QString m_handle;
    QVariant m_sessionCompany;
    bool m_ownOpen = false;
    Qt::HANDLE m_ownerThread;
    ConnectionSpec m_workerSpec;
    bool m_haveWorkerSpec = false;
    QAtomicInt m_reconnections;
};

// Registry of components by alias (case-insensitive).
TDatabase* findDatabase(const QString& alias);

// Applies schema scripts in file-name order (common and dialect files interleaved by name),
// recording each file applied so that it runs once. Throws EDatabaseError with the file name.
void installSchema(QSqlDatabase db, const QStringList& folders);
// schema/common + schema/<dialect> under `schemaRoot`.
void installHostSchema(QSqlDatabase db, const QString& schemaRoot);

} // namespace pa
