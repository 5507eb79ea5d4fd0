/*
 * Opens, prepares, reopens and closes the Qt SQL connections behind named databases, for SQLite
 * and PostgreSQL, and turns driver errors into EDatabaseError with a kind callers can act on.
 * TDatabase::connection() is the centre: the owner thread gets the host's adopted connection or
 * the object's own one, and another thread gets a connection of its own, opened on first use and
 * closed with the thread. openConnection() prepares the session before it records the settings
 * used, so that a lost connection can be rebuilt from them. A loss is only marked when found; the
 * repair waits for the next connection() call that uses that name. The process-wide tables of
 * databases, settings and lost names each have their own mutex.
 */
#include "P_Database.h"

#include "P_Settings.h"
#include "P_SqliteFunctions.h"
#include "P_Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <QTimeZone>
#include <algorithm>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDatabase, "pa.platform.database")

namespace pa {

namespace {

// Guards registry(), which maps upper-cased names to TDatabase objects it does not own: the
// constructor inserts and the destructor removes.
QMutex g_registryMutex;
QHash<QString, TDatabase*>& registry() {
    static QHash<QString, TDatabase*> r;
    return r;
}

// Guards openSpecs(), the settings each connection was opened with, keyed by connection name.
// specOf() reads them when a connection has to be opened again or copied for another thread.
QMutex g_specMutex;
std::map<QString, ConnectionSpec>& openSpecs() {
    static std::map<QString, ConnectionSpec> m;
    return m;
}

// The server's or engine's own message is preferred; Qt's composed text serves only when the
// driver left that one empty.
QString errorText(const QSqlError& e) {
    const QString db = e.databaseText().trimmed();
    return db.isEmpty() ? e.text().trimmed() : db;
}

} // namespace

// Values bind by position, in list order. Without values the text goes straight to exec(), with no
// prepare step.
void execOrThrow(QSqlDatabase& db, const QString& sql, const QVariantList& binds) {
    QSqlQuery q(db);
    bool ok = binds.isEmpty() ? q.exec(sql) : false;
    if (!binds.isEmpty()) {
        ok = q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        // A failed prepare skips exec(), so lastError() below still describes the prepare.
        ok = ok && q.exec();
    }
    if (!ok) throw databaseError(q.lastError(), db);
}

namespace {

// Guards the names marked by markConnectionLost() and not yet taken up by reopenIfLost().
QMutex g_lostMutex;
QSet<QString>& lostConnections() {
    static QSet<QString> s;
    return s;
}

// Tests and clears the mark under one lock, so one mark leads to one reopening. A caller whose
// reopening fails has to set it again.
bool takeLost(const QString& name) {
    QMutexLocker lock(&g_lostMutex);
    return lostConnections().remove(name);
}

// The driver's variant holds a pointer to the handle, hence the double indirection. The type name
// is checked before the cast, because another driver's handle read as sqlite3* would be undefined
// behaviour; the result is then null.
sqlite3* sqliteHandle(const QSqlDatabase& db) {
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

// Accepts both spellings of the type name, since PGconn is a typedef of struct pg_conn and the
// variant may carry either.
PGconn* postgresHandle(const QSqlDatabase& db) {
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

// Text that is not a number and values below `minimum` both fall back to the default. With a
// minimum of 1, a setting of 0 gives the default, while with a minimum of 0 it is kept.
int intSetting(const char* key, int defaultValue, int minimum) {
    bool ok = false;
    const int v = setting(QLatin1String(key), defaultValue).toInt(&ok);
    return ok && v >= minimum ? v : defaultValue;
}

// PostgreSQL SQLSTATE classes and codes that mean "the same work may succeed later".
DbErrorKind postgresKind(const QString& state) {
    if (state.startsWith(QLatin1String("08"))) return DbErrorKind::ConnectionLost; // connection exception
    if (state == QLatin1String("57P01") || state == QLatin1String("57P02") || state == QLatin1String("57P03"))
        return DbErrorKind::ConnectionLost; // shutdown, crash, cannot connect now
    if (state == QLatin1String("40001") || state == QLatin1String("40P01") ||
        state == QLatin1String("55P03") || state == QLatin1String("57014"))
        return DbErrorKind::Busy; // serialization, deadlock, lock not available, statement timeout
    if (state.startsWith(QLatin1String("23"))) return DbErrorKind::Constraint;
    // Everything else is taken as an error of the statement itself, an empty code included;
    // databaseError() may still turn this into ConnectionLost after looking at the connection.
    return DbErrorKind::Statement;
}

DbErrorKind sqliteKind(int code) {
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbErrorKind::Busy;
    case SQLITE_CONSTRAINT:
        return DbErrorKind::Constraint;
    default:
        return DbErrorKind::Statement;
    }
}

// A POSIX zone string for a fixed offset east of UTC, as PostgreSQL reads it ("<+030001>-03:00:01").
QString posixOffsetZone(int seconds) {
    // The sign is applied separately at the end, so the digits come from the absolute value. For
    // -10800, hms is "03:00:00" and compact is "030000", which gives "<-030000>+03:00:00".
    const int a = std::abs(seconds);
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(a / 3600, 2, 10, QLatin1Char('0'))
                            .arg(a / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(a % 60, 2, 10, QLatin1Char('0'));
    const QString compact = QString(hms).remove(':');
    // POSIX counts offsets west of Greenwich as positive, so the offset's sign is the reverse of
    // the one in the displayed name.
    return QStringLiteral("<%1%2>%3%4")
        .arg(seconds >= 0 ? '+' : '-')
        .arg(compact)
        .arg(seconds >= 0 ? '-' : '+')
        .arg(hms);
}

// Tells a plain offset in seconds, such as "-10800", from a zone name such as "America/Sao_Paulo".
// `seconds` is written only on a match, and the six-digit limit keeps the conversion within int.
bool isOffsetZone(const QString& z, int* seconds) {
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d{1,6}$"));
    if (!re.match(z).hasMatch()) return false;
    *seconds = z.toInt();
    return true;
}

// The connections one thread opened for itself. QThreadStorage destroys this on that thread when
// it ends, which matters because a Qt SQL connection may be used only by the thread that created
// it.
struct ThreadConnections {
    QStringList names;
    ~ThreadConnections() {
        for (const QString& n : names)
            closeConnection(n);
    }
};
QThreadStorage<ThreadConnections*>& threadConnections() {
    static QThreadStorage<ThreadConnections*> s;
    return s;
}

} // namespace

// Acts on the calling thread's connections only. A later connection() on the same thread finds its
// name gone and opens a new one.
void closeThreadConnections() {
    // The storage deletes its data, whose destructor closes the connections.
    if (threadConnections().hasLocalData()) threadConnections().setLocalData(nullptr);
}

const QStringList& hostSchemas() {
    static const QStringList s{QStringLiteral("zelta"),     QStringLiteral("zelta_pcp"),
                               QStringLiteral("zelta_ven"), QStringLiteral("zelta_mat"),
                               QStringLiteral("zelta_fis"), QStringLiteral("zelta_pec")};
    return s;
}

// Call this before anything else runs on `db`: the SQLite fallback and the PostgreSQL connection
// test read the connection's present state, not one stored in `error`.
EDatabaseError databaseError(const QSqlError& error, const QSqlDatabase& db) {
    const QString text = errorText(error);
    QString code = error.nativeErrorCode();
    switch (dialectOf(db)) {
    case Dialect::SQLite: {
        bool ok = false;
        int rc = code.toInt(&ok);
        if (!ok) {
            sqlite3* h = sqliteHandle(db);
            // Without a numeric code from Qt, the engine is asked for the result of its latest
            // call; without a handle the generic SQLITE_ERROR stands in.
            rc = h ? sqlite3_extended_errcode(h) : SQLITE_ERROR;
            code = QString::number(rc);
        }
        return EDatabaseError(text, sqliteKind(rc), code);
    }
    case Dialect::PostgreSQL: {
        if (code.isEmpty() && connectionBroken(db))
            return EDatabaseError(text, DbErrorKind::ConnectionLost, code);
        DbErrorKind kind = postgresKind(code);
        // A dying connection can report an ordinary-looking code. Only the Statement kind is
        // overridden, so a Busy or Constraint answer from the server is kept as it came.
        if (kind == DbErrorKind::Statement && connectionBroken(db)) kind = DbErrorKind::ConnectionLost;
        return EDatabaseError(text, kind, code);
    }
    case Dialect::Oracle:
        break;
    }
    return EDatabaseError(text, DbErrorKind::Statement, code);
}

// Reads libpq's local status without asking the server, so a dead link shows only after some
// command has failed on it. A missing handle counts as broken; dialects other than PostgreSQL
// report false.
bool connectionBroken(const QSqlDatabase& db) {
    if (dialectOf(db) != Dialect::PostgreSQL) return false;
    PGconn* conn = postgresHandle(db);
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}

bool connectionInTransaction(const QSqlDatabase& db) {
    switch (dialectOf(db)) {
    case Dialect::SQLite: {
        sqlite3* h = sqliteHandle(db);
        // SQLite leaves autocommit mode while an explicit transaction is open.
        return h && !sqlite3_get_autocommit(h);
    }
    case Dialect::PostgreSQL: {
        PGconn* conn = postgresHandle(db);
        if (!conn) return false;
        // INERROR counts as inside a transaction too: after a failed statement PostgreSQL keeps
        // the transaction open until it is rolled back.
        const PGTransactionStatusType st = PQtransactionStatus(conn);
        // A command still in progress (a result not read to its end) may be inside a
        // transaction or not: the caller finds out with a savepoint.
        return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
    }
    case Dialect::Oracle:
        break;
    }
    return false;
}

// Only records the name, so it may be called from the middle of a failing operation. The
// connection is left untouched until connection() next uses it.
void markConnectionLost(const QString& connectionName) {
    QMutexLocker lock(&g_lostMutex);
    lostConnections().insert(connectionName);
}

ConnectionSpec ConnectionSpec::fromSettings() {
    ConnectionSpec s;
    s.driver = setting(settings::kDbDriver, QStringLiteral("QSQLITE")).toString();
    s.database = setting(settings::kDbName).toString();
    s.host = setting(settings::kDbHost).toString();
    // A comma marks a list for several servers: "5432,5433" is kept as text in `ports`, while
    // "5432" becomes the number in `port`. An empty setting leaves both at their defaults.
    const QString porta = setting(settings::kDbPort).toString().trimmed();
    if (porta.contains(QLatin1Char(',')))
        s.ports = porta;
    else if (!porta.isEmpty())
        s.port = porta.toInt();
    s.user = setting(settings::kDbUser).toString();
    s.password = setting(settings::kDbPassword).toString();
    s.timeZone = setting(settings::kDbTimeZone).toString();
    s.connectTimeoutS = intSetting("Database/ConnectTimeout", s.connectTimeoutS, 1);
    // Zero is allowed for this and the next two limits, since PostgreSQL reads it as "no limit";
    // the connect timeout above has to be at least 1.
    s.statementTimeoutMs = intSetting("Database/StatementTimeout", s.statementTimeoutMs, 0);
    s.lockTimeoutMs = intSetting("Database/LockTimeout", s.lockTimeoutMs, 0);
    s.idleInTransactionMs = intSetting("Database/IdleInTransactionTimeout", s.idleInTransactionMs, 0);
    return s;
}

// Any other name, an empty one included, counts as SQLite. Refusing unsupported drivers is
// openConnection()'s job.
Dialect dialectOfDriver(const QString& driver) {
    if (driver == QLatin1String("QPSQL")) return Dialect::PostgreSQL;
    if (driver == QLatin1String("QOCI")) return Dialect::Oracle;
    return Dialect::SQLite;
}

Dialect dialectOf(const QSqlDatabase& db) {
    return dialectOfDriver(db.driverName());
}

namespace {

// SQLite's memory in this process (page caches, statements), whatever the number of connections
// and attached files: each keeps up to 2 MB of pages by default, and a station holds several
// connections of seven files each, which filled as the day's tables grew. Past the limit SQLite
// reuses its least recently used pages; the files' pages stay in the system's cache.
constexpr qint64 kSqliteMemoryLimit = 4 * 1024 * 1024;

// Everything a connection needs once it is open; run again when a lost connection is reopened.
void prepareConnection(QSqlDatabase& db, const ConnectionSpec& spec) {
    if (spec.driver == QLatin1String("QSQLITE")) {
        // The limit belongs to the whole process, so a static initialiser, which C++ runs once
        // even with several threads arriving together, sets it on the first SQLite connection.
        static const bool limited = [] {
            sqlite3_soft_heap_limit64(kSqliteMemoryLimit);
            return true;
        }();
        Q_UNUSED(limited);
        const QString folder = spec.database;
        execOrThrow(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        for (const QString& schema : hostSchemas()) {
            // The file path can be bound as a value but a schema name cannot, so the name is
            // composed into the text.
            execOrThrow(db, QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema),
                        {QDir(folder).filePath(schema + QStringLiteral(".db"))});
            execOrThrow(db, QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(schema));
        }
        // This setting belongs to the connection and SQLite ignores it inside a transaction, so it
        // has to be repeated for each connection, before work starts.
        execOrThrow(db, QStringLiteral("PRAGMA foreign_keys=ON"));
        // LIKE compares case as the plant's database does.
        execOrThrow(db, QStringLiteral("PRAGMA case_sensitive_like=ON"));
        sqlite3* handle = sqliteHandle(db);
        if (!handle) throw EDatabaseError(QStringLiteral("Conexão SQLite sem acesso nativo"));
        // Busy snapshots and the like keep their own codes, so callers can tell them apart.
        sqlite3_extended_result_codes(handle, 1);
        auto* session = new SqliteSession;
        session->user = spec.user.isEmpty() ? QStringLiteral("ZELTA") : spec.user.toUpper();
        session->timeZone = spec.timeZone;
        // Made absolute so that a later change of the working directory does not alter its
        // meaning.
        session->folder = QDir(folder).absolutePath();
        registerSqliteFunctions(handle, session); // the connection owns `session` from here
        return;
    }
    // The zone comes from the settings, else from the system. A bare offset is rewritten: "-10800"
    // becomes "<-030000>+03:00:00", since PostgreSQL would read a plain number as hours.
    QString zone = spec.timeZone;
    if (zone.isEmpty()) zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    int seconds = 0;
    if (isOffsetZone(zone, &seconds)) zone = posixOffsetZone(seconds);
    // The last argument, false, makes the value last for the session; true would drop it at the
    // end of the current transaction. The limits below use it the same way.
    if (!zone.isEmpty()) execOrThrow(db, QStringLiteral("SELECT set_config('TimeZone', ?, false)"), {zone});
    // A stuck statement, a held lock or a transaction left open must end on the server's side.
    execOrThrow(
        db,
        QStringLiteral("SELECT set_config('statement_timeout', ?, false), set_config('lock_timeout', ?, "
                       "false), set_config('idle_in_transaction_session_timeout', ?, false)"),
        {QString::number(spec.statementTimeoutMs), QString::number(spec.lockTimeoutMs),
         QString::number(spec.idleInTransactionMs)});
}

// Three probes 5 seconds apart take 15 seconds after the idle time, and tcp_user_timeout gets the
// same total in milliseconds: an idle time of 30 gives (30 + 15) * 1000 = 45000. Unacknowledged
// data and a silent link are thus given up after about the same time.
QString postgresConnectOptions(const ConnectionSpec& spec) {
    QString opcoes =
        QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%2;keepalives_interval=5;"
                       "keepalives_count=3;tcp_user_timeout=%3")
            .arg(spec.connectTimeoutS)
            .arg(spec.keepaliveIdleS)
            .arg((spec.keepaliveIdleS + 15) * 1000);
    // Several servers: libpq tries them in turn and keeps the one that takes writes, so after a
    // standby is promoted the station's next connection reaches it.
    if (!spec.ports.isEmpty()) {
        // Each entry is checked and rewritten as a number before it joins the option string:
        // "5432, 5433" becomes "port=5432,5433", while "5432," is refused for its empty last
        // entry. The list travels here because Qt's setPort() takes a single number.
        QStringList portas;
        for (const QString& p : spec.ports.split(QLatin1Char(','))) {
            bool ok = false;
            const int n = p.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > 65535)
                throw EDatabaseError(QStringLiteral("Database/Port inválido: \"%1\"").arg(spec.ports));
            portas << QString::number(n);
        }
        opcoes += QStringLiteral(";port=") + portas.join(QLatin1Char(','));
    }
    if (spec.host.contains(QLatin1Char(','))) opcoes += QStringLiteral(";target_session_attrs=read-write");
    return opcoes;
}

} // namespace

// `connectionName` must be new, and the connection belongs to the calling thread. On success it is
// open, prepared and its settings are recorded; on an EDatabaseError the name is free again, so
// the caller may retry with it.
QSqlDatabase openConnection(const QString& connectionName, const ConnectionSpec& spec) {
    if (spec.driver != QLatin1String("QSQLITE") && spec.driver != QLatin1String("QPSQL"))
        throw EDatabaseError(QStringLiteral("Driver de banco de dados não suportado: %1").arg(spec.driver));
    if (QSqlDatabase::contains(connectionName))
        throw EDatabaseError(QStringLiteral("Conexão já aberta: %1").arg(connectionName));
    QSqlDatabase db = QSqlDatabase::addDatabase(spec.driver, connectionName);
    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(connectionName);
        throw EDatabaseError(QStringLiteral("Driver de banco de dados indisponível: %1").arg(spec.driver));
    }
    // Qt wants no live QSqlDatabase copy when a name is removed, so `db` is closed and emptied
    // first. Arguments that read `db`, such as its last error, are evaluated before this body runs
    // and are still valid.
    auto fail = [&](const EDatabaseError& e) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw e;
    };
    db.setUserName(spec.user);
    db.setPassword(spec.password);
    if (spec.driver == QLatin1String("QSQLITE")) {
        if (spec.database.isEmpty())
            fail(EDatabaseError(QStringLiteral("Pasta do banco de dados não configurada")));
        const QString folder = spec.database;
        if (!QDir().mkpath(folder))
            fail(EDatabaseError(QStringLiteral("Não foi possível criar a pasta %1").arg(folder)));
        // For SQLite spec.database is a folder: main.db is the file opened, and
        // prepareConnection() attaches the schema files beside it.
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("main.db")));
        // A statement that meets another connection's lock waits up to 15 seconds before it fails
        // as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (!db.open()) fail(databaseError(db.lastError(), db));
    } else {
        db.setDatabaseName(spec.database);
        db.setHostName(spec.host);
        // Without a positive number no port is set here, which leaves room for the list in the
        // connect options or libpq's default.
        if (spec.port > 0) db.setPort(spec.port);
        try {
            db.setConnectOptions(postgresConnectOptions(spec));
        } catch (const EDatabaseError& e) {
            fail(e);
        }
        // A server that cannot be reached now may be back later: the caller may retry.
        if (!db.open()) {
            QString text = errorText(db.lastError());
            // A server whose connection slots are all taken says so in words a plant's IT can act
            // on; like a server that is down, it may take the next try.
            static const QRegularExpression semVagas(
                QStringLiteral("too many clients|remaining connection slots are reserved"),
                QRegularExpression::CaseInsensitiveOption);
            if (semVagas.match(text).hasMatch())
                text = QStringLiteral("o servidor não tem conexões livres (max_connections): ") + text;
            // A server that cannot be reached now may be back later; a refused login will not.
            static const QRegularExpression refused(
                QStringLiteral("authentication|does not exist|pg_hba|permission denied|not permitted"),
                QRegularExpression::CaseInsensitiveOption);
            fail(EDatabaseError(text, refused.match(text).hasMatch() ? DbErrorKind::Statement
                                                                     : DbErrorKind::ConnectionLost));
        }
    }
    // A connection that opened but could not be prepared is discarded as well: it would lack its
    // attached schemas, or its time zone and limits.
    try {
        prepareConnection(db, spec);
    } catch (const EDatabaseError& e) {
        fail(e);
    }
    {
        // Recorded only now, so the table holds no settings of a connection that failed to open.
        QMutexLocker lock(&g_specMutex);
        openSpecs()[connectionName] = spec;
    }
    qCDebug(lcDatabase) << "opened" << connectionName << spec.driver << spec.database;
    return db;
}

// Gives the recorded settings or, for a connection not opened through openConnection() here,
// rebuilds them from what Qt knows. Timeouts and the list of ports cannot be read back from Qt, so
// they keep the defaults in that case.
ConnectionSpec specOf(const QSqlDatabase& db) {
    {
        QMutexLocker lock(&g_specMutex);
        auto it = openSpecs().find(db.connectionName());
        if (it != openSpecs().end()) return it->second;
    }
    ConnectionSpec s;
    s.driver = db.driverName();
    s.user = db.userName();
    s.password = db.password();
    s.host = db.hostName();
    s.port = db.port();
    s.timeZone = setting(settings::kDbTimeZone).toString();
    // Turns the file path back into the folder a spec holds: "/dados/main.db" gives "/dados".
    if (s.driver == QLatin1String("QSQLITE"))
        s.database = QFileInfo(db.databaseName()).absolutePath();
    else
        s.database = db.databaseName();
    return s;
}

// Must run on the thread that uses the connection. Cached statements and transaction records go
// first, while the connection they refer to still exists.
void closeConnection(const QString& connectionName) {
    dropStatementCache(connectionName);
    detail::forgetTransactions(connectionName);
    {
        // `false` fetches the connection without opening it. The inner block ends this copy's life
        // before removeDatabase(), which expects none in use.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    QMutexLocker lock(&g_specMutex);
    openSpecs().erase(connectionName);
}

// ---------------------------------------------------------------------------------------------

TDatabase::TDatabase(QString databaseName)
    : m_name(std::move(databaseName)), m_ownerThread(QThread::currentThreadId()) {
    // The upper-cased key makes findDatabase() ignore case. A second object of the same name
    // replaces the first in the table. The creating thread is the owner until SetHandle() is
    // called.
    QMutexLocker lock(&g_registryMutex);
    registry().insert(m_name.toUpper(), this);
}

TDatabase::~TDatabase() {
    {
        QMutexLocker lock(&g_registryMutex);
        auto it = registry().find(m_name.toUpper());
        // The entry may by now belong to a newer object of the same name, so it is removed only if
        // it still points here.
        if (it != registry().end() && it.value() == this) registry().erase(it);
    }
    // Only the owner thread may close the object's own connection. Those of other threads close
    // with their thread's storage.
    if (m_ownOpen && QThread::currentThreadId() == m_ownerThread) closeConnection(ownConnectionName());
    // The adopted connection stays open because it is the host's; only the statements cached on it
    // are dropped.
    if (!m_handle.isEmpty() && QThread::currentThreadId() == m_ownerThread) dropStatementCache(m_handle);
}

// Returns null for an unknown name. The lock covers the lookup only, so the object has to outlive
// the caller's use of the pointer.
TDatabase* findDatabase(const QString& alias) {
    QMutexLocker lock(&g_registryMutex);
    return registry().value(alias.toUpper(), nullptr);
}

QStringList TDatabase::Params() const {
    QMutexLocker lock(&m_mutex);
    return m_params;
}

void TDatabase::SetParams(const QStringList& params) {
    QMutexLocker lock(&m_mutex);
    m_params = params;
}

// Lines have the form NAME=value, split at the first "=": "PASSWORD=a=b" gives "a=b". Names ignore
// case and the first match wins. A missing name and a line without "=" both give an empty result.
QString TDatabase::ParamValue(const QString& name) const {
    QMutexLocker lock(&m_mutex);
    for (const QString& line : m_params) {
        const int eq = int(line.indexOf('='));
        const QString n = eq < 0 ? line : line.left(eq);
        if (n.compare(name, Qt::CaseInsensitive) == 0) return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return {};
}

// Adopts a connection the host has opened and makes the calling thread the owner, so call it on
// the thread that uses that connection. An empty name goes back to the object's own connection.
void TDatabase::SetHandle(const QString& connectionName) {
    QMutexLocker lock(&m_mutex);
    // Statements prepared on the host's connection must not outlive our use of it.
    if (!m_handle.isEmpty() && m_handle != connectionName) dropStatementCache(m_handle);
    m_handle = connectionName;
    m_ownerThread = QThread::currentThreadId();
    m_haveWorkerSpec = false;
    if (!connectionName.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid()) {
            // The host's settings are kept because its connection cannot be shared between
            // threads: the others open their own to the same database from this copy.
            m_workerSpec = specOf(db);
            m_haveWorkerSpec = true;
        }
    }
}

QString TDatabase::Handle() const {
    QMutexLocker lock(&m_mutex);
    return m_handle;
}

QString TDatabase::ownConnectionName() const {
    return m_name + QStringLiteral("#own");
}

// The thread's id in hexadecimal keeps the names of threads alive at the same time apart.
QString TDatabase::threadConnectionName() const {
    return m_name + QStringLiteral("#thread%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
}

ConnectionSpec TDatabase::ownerSpec() {
    QMutexLocker lock(&m_mutex);
    // Once settings were taken from the host or from the first own connection, they hold for later
    // openings. New Params do not change them until SetHandle() clears the copy.
    if (m_haveWorkerSpec) return m_workerSpec;
    ConnectionSpec s = ConnectionSpec::fromSettings();
    // Reads m_params directly because ParamValue() would take the mutex this method already holds.
    auto param = [&](const char* n) {
        for (const QString& line : m_params)
            if (line.section('=', 0, 0).compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return line.section('=', 1);
        return QString();
    };
    // Non-empty parameters override the settings; an empty one leaves the configured value in
    // place.
    if (!param("SERVER NAME").isEmpty()) s.database = param("SERVER NAME");
    if (!param("USER NAME").isEmpty()) s.user = param("USER NAME");
    if (!param("PASSWORD").isEmpty()) s.password = param("PASSWORD");
    return s;
}

// The callback is optional. What it throws passes through to the caller, which has to undo the
// opening.
void TDatabase::runAfterConnect(const QString& name) {
    if (AfterConnect) AfterConnect(name);
}

// A connection found lost is closed and opened again, with everything that prepares it, on the
// thread that uses it. The host's adopted connection is reopened in place.
void TDatabase::reopenIfLost(const QString& name, bool adopted) {
    // This clears the mark, so the failure paths of the adopted branch below set it again;
    // otherwise the next call would take a closed or half-prepared connection for a good one.
    if (!takeLost(name)) return;
    qCWarning(lcDatabase) << "reopening lost connection" << name;
    m_reconnections.ref();
    if (adopted) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // Prepared statements and transaction records belong to the session that was lost and mean
        // nothing in the new one.
        dropStatementCache(name);
        detail::forgetTransactions(name);
        // specOf takes the spec lock itself (the host's connection is usually not in this copy's
        // map: the host registered it in its own), so it is not called under that lock.
        const ConnectionSpec spec = specOf(db);
        db.close();
        if (!db.open()) {
            markConnectionLost(name);
            throw EDatabaseError(errorText(db.lastError()), DbErrorKind::ConnectionLost);
        }
        try {
            prepareConnection(db, spec);
            runAfterConnect(name);
        } catch (...) {
            markConnectionLost(name);
            throw;
        }
        return;
    }
    // Here it is only closed. With m_ownOpen false, connection() goes on to open it again under
    // the same name.
    if (name == ownConnectionName()) {
        closeConnection(name);
        m_ownOpen = false;
        return;
    }
    // Taken off the thread's list first, since connection() adds the name again when it reopens.
    if (threadConnections().hasLocalData()) threadConnections().localData()->names.removeAll(name);
    closeConnection(name);
}

// Returns the calling thread's connection, opening or reopening it when needed, and throws
// EDatabaseError when that fails. Keep the result on this thread, and ask again for each piece of
// work: a lost connection is repaired only here.
QSqlDatabase TDatabase::connection() {
    const bool owner = QThread::currentThreadId() == m_ownerThread;
    if (owner) {
        const QString handle = Handle();
        if (!handle.isEmpty()) {
            reopenIfLost(handle, true);
            QSqlDatabase db = QSqlDatabase::database(handle, false);
            // The host opens its own connection, so a closed one is reported, not opened.
            if (!db.isValid() || !db.isOpen())
                throw EDatabaseError(QStringLiteral("A conexão %1 não está aberta").arg(handle));
            return db;
        }
        const QString name = ownConnectionName();
        reopenIfLost(name, false);
        if (!m_ownOpen) {
            const ConnectionSpec spec = ownerSpec();
            openConnection(name, spec);
            // Set before AfterConnect runs, so a callback that asks for the connection gets this
            // one and does not open it a second time.
            m_ownOpen = true;
            {
                QMutexLocker lock(&m_mutex);
                // The settings that worked are kept for the worker threads, unless SetHandle() has
                // already supplied some.
                if (!m_haveWorkerSpec) {
                    m_workerSpec = spec;
                    m_haveWorkerSpec = true;
                }
            }
            try {
                runAfterConnect(name);
            } catch (...) {
                // If the callback fails the connection is removed, so the next call starts over
                // and runs the callback again.
                closeConnection(name);
                m_ownOpen = false;
                throw;
            }
        }
        return QSqlDatabase::database(name, false);
    }
    const QString name = threadConnectionName();
    reopenIfLost(name, false);
    if (!QSqlDatabase::contains(name)) {
        openConnection(name, ownerSpec());
        if (!threadConnections().hasLocalData()) threadConnections().setLocalData(new ThreadConnections);
        // Listed before the callback runs, so that the thread's end closes it; the failure path
        // takes it off again.
        threadConnections().localData()->names << name;
        try {
            runAfterConnect(name);
        } catch (...) {
            threadConnections().localData()->names.removeAll(name);
            closeConnection(name);
            throw;
        }
    }
    return QSqlDatabase::database(name, false);
}

// Goes through connection(), so it may open or reopen one; currentConnectionName() works out the
// name without doing so.
QString TDatabase::connectionName() {
    return connection().connectionName();
}

QString TDatabase::currentConnectionName() const {
    if (QThread::currentThreadId() == m_ownerThread) {
        const QString handle = Handle();
        return handle.isEmpty() ? ownConnectionName() : handle;
    }
    return threadConnectionName();
}

Dialect TDatabase::dialect() {
    return dialectOf(connection());
}

// Opens nothing and asks no server. For a thread other than the owner it tells whether that
// thread's connection is registered.
bool TDatabase::Connected() {
    if (QThread::currentThreadId() == m_ownerThread) {
        const QString handle = Handle();
        if (!handle.isEmpty()) return QSqlDatabase::database(handle, false).isOpen();
        return m_ownOpen;
    }
    return QSqlDatabase::contains(threadConnectionName());
}

// Closes only the object's own connection, and only on the owner thread; in other cases it does
// nothing. The host's connection and those of worker threads stay as they are, and a later
// connection() opens the own one again.
void TDatabase::Close() {
    if (m_ownOpen && QThread::currentThreadId() == m_ownerThread) {
        closeConnection(ownConnectionName());
        m_ownOpen = false;
    }
}

// Only stores the value under the lock; no statement goes to the connection.
void TDatabase::SetSessionCompany(const QVariant& company) {
    QMutexLocker lock(&m_mutex);
    m_sessionCompany = company;
}

QVariant TDatabase::SessionCompany() const {
    QMutexLocker lock(&m_mutex);
    return m_sessionCompany;
}

void TDatabase::StartTransaction() {
    detail::beginTransaction(m_name, false);
}

void TDatabase::Commit() {
    // The last argument chooses the ending, true for commit and false for rollback. The name comes
    // from connection(), so the call concerns the calling thread's connection and has to come from
    // the thread that did the work.
    detail::endTransaction(m_name, connectionName(), true);
}

void TDatabase::Rollback() {
    detail::endTransaction(m_name, connectionName(), false);
}

} // namespace pa
