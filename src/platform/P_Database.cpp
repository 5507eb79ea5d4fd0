#include "P_Database.h"

#include "P_Settings.h"
#include "P_SqliteFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <QTimeZone>
#include <algorithm>
#include <map>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDatabase, "pa.platform.database")

namespace pa {

namespace {

QMutex g_registryMutex;
QHash<QString, TDatabase*>& registry() {
    static QHash<QString, TDatabase*> r;
    return r;
}

QMutex g_specMutex;
std::map<QString, ConnectionSpec>& openSpecs() {
    static std::map<QString, ConnectionSpec> m;
    return m;
}

QString errorText(const QSqlError& e) {
    const QString db = e.databaseText().trimmed();
    return db.isEmpty() ? e.text().trimmed() : db;
}

void execOrThrow(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
    QSqlQuery q(db);
    bool ok = binds.isEmpty() ? q.exec(sql) : false;
    if (!binds.isEmpty()) {
        ok = q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        ok = ok && q.exec();
    }
    if (!ok) throw EDatabaseError(errorText(q.lastError()));
}

// A POSIX zone string for a fixed offset east of UTC, as PostgreSQL reads it ("<+030001>-03:00:01").
QString posixOffsetZone(int seconds) {
    const int a = std::abs(seconds);
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(a / 3600, 2, 10, QLatin1Char('0'))
                            .arg(a / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(a % 60, 2, 10, QLatin1Char('0'));
    const QString compact = QString(hms).remove(':');
    return QStringLiteral("<%1%2>%3%4")
        .arg(seconds >= 0 ? '+' : '-')
        .arg(compact)
        .arg(seconds >= 0 ? '-' : '+')
        .arg(hms);
}

bool isOffsetZone(const QString& z, int* seconds) {
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d{1,6}$"));
    if (!re.match(z).hasMatch()) return false;
    *seconds = z.toInt();
    return true;
}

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

const QStringList& hostSchemas() {
    static const QStringList s{QStringLiteral("zelta"),     QStringLiteral("zelta_pcp"),
                               QStringLiteral("zelta_ven"), QStringLiteral("zelta_mat"),
                               QStringLiteral("zelta_fis"), QStringLiteral("zelta_pec")};
    return s;
}

ConnectionSpec ConnectionSpec::fromSettings() {
    ConnectionSpec s;
    s.driver = setting(settings::kDbDriver, QStringLiteral("QSQLITE")).toString();
    s.database = setting(settings::kDbName).toString();
    s.host = setting(settings::kDbHost).toString();
    s.port = setting(settings::kDbPort, -1).toInt();
    s.user = setting(settings::kDbUser).toString();
    s.password = setting(settings::kDbPassword).toString();
    s.timeZone = setting(settings::kDbTimeZone).toString();
    return s;
}

Dialect dialectOfDriver(const QString& driver) {
    if (driver == QLatin1String("QPSQL")) return Dialect::PostgreSQL;
    if (driver == QLatin1String("QOCI")) return Dialect::Oracle;
    return Dialect::SQLite;
}

Dialect dialectOf(const QSqlDatabase& db) {
    return dialectOfDriver(db.driverName());
}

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
    auto fail = [&](const QString& message) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw EDatabaseError(message);
    };
    db.setUserName(spec.user);
    db.setPassword(spec.password);
    if (spec.driver == QLatin1String("QSQLITE")) {
        if (spec.database.isEmpty()) fail(QStringLiteral("Pasta do banco de dados não configurada"));
        const QString folder = spec.database;
        if (!QDir().mkpath(folder)) fail(QStringLiteral("Não foi possível criar a pasta %1").arg(folder));
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("main.db")));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (!db.open()) fail(errorText(db.lastError()));
        try {
            execOrThrow(db, QStringLiteral("PRAGMA journal_mode=WAL"));
            for (const QString& schema : hostSchemas()) {
                execOrThrow(db, QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema),
                            {QDir(folder).filePath(schema + QStringLiteral(".db"))});
                execOrThrow(db, QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(schema));
            }
            execOrThrow(db, QStringLiteral("PRAGMA foreign_keys=ON"));
            // LIKE compares case as the plant's database does.
            execOrThrow(db, QStringLiteral("PRAGMA case_sensitive_like=ON"));
            QVariant h = db.driver()->handle();
            if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
                throw EDatabaseError(QStringLiteral("Conexão SQLite sem acesso nativo"));
            sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
            auto* session = new SqliteSession;
            session->user = spec.user.isEmpty() ? QStringLiteral("ZELTA") : spec.user.toUpper();
            session->timeZone = spec.timeZone;
            registerSqliteFunctions(handle, session); // the connection owns `session` from here
        } catch (const EDatabaseError& e) {
            fail(e.Message());
        }
    } else {
        db.setDatabaseName(spec.database);
        db.setHostName(spec.host);
        if (spec.port > 0) db.setPort(spec.port);
        if (!db.open()) fail(errorText(db.lastError()));
        try {
            QString zone = spec.timeZone;
            if (zone.isEmpty()) zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
            int seconds = 0;
            if (isOffsetZone(zone, &seconds)) zone = posixOffsetZone(seconds);
            if (!zone.isEmpty())
                execOrThrow(db, QStringLiteral("SELECT set_config('TimeZone', ?, false)"), {zone});
        } catch (const EDatabaseError& e) {
            fail(e.Message());
        }
    }
    {
        QMutexLocker lock(&g_specMutex);
        openSpecs()[connectionName] = spec;
    }
    qCDebug(lcDatabase) << "opened" << connectionName << spec.driver << spec.database;
    return db;
}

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
    if (s.driver == QLatin1String("QSQLITE"))
        s.database = QFileInfo(db.databaseName()).absolutePath();
    else
        s.database = db.databaseName();
    return s;
}

void closeConnection(const QString& connectionName) {
    {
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
    QMutexLocker lock(&g_registryMutex);
    registry().insert(m_name.toUpper(), this);
}

TDatabase::~TDatabase() {
    {
        QMutexLocker lock(&g_registryMutex);
        auto it = registry().find(m_name.toUpper());
        if (it != registry().end() && it.value() == this) registry().erase(it);
    }
    if (m_ownOpen && QThread::currentThreadId() == m_ownerThread) closeConnection(ownConnectionName());
}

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

QString TDatabase::ParamValue(const QString& name) const {
    QMutexLocker lock(&m_mutex);
    for (const QString& line : m_params) {
        const int eq = int(line.indexOf('='));
        const QString n = eq < 0 ? line : line.left(eq);
        if (n.compare(name, Qt::CaseInsensitive) == 0) return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return {};
}

void TDatabase::SetHandle(const QString& connectionName) {
    QMutexLocker lock(&m_mutex);
    m_handle = connectionName;
    m_ownerThread = QThread::currentThreadId();
    m_haveWorkerSpec = false;
    if (!connectionName.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid()) {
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

QString TDatabase::threadConnectionName() const {
    return m_name + QStringLiteral("#thread%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
}

ConnectionSpec TDatabase::ownerSpec() {
    QMutexLocker lock(&m_mutex);
    if (m_haveWorkerSpec) return m_workerSpec;
    ConnectionSpec s = ConnectionSpec::fromSettings();
    auto param = [&](const char* n) {
        for (const QString& line : m_params)
            if (line.section('=', 0, 0).compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return line.section('=', 1);
        return QString();
    };
    if (!param("SERVER NAME").isEmpty()) s.database = param("SERVER NAME");
    if (!param("USER NAME").isEmpty()) s.user = param("USER NAME");
    if (!param("PASSWORD").isEmpty()) s.password = param("PASSWORD");
    return s;
}

QSqlDatabase TDatabase::connection() {
    const bool owner = QThread::currentThreadId() == m_ownerThread;
    if (owner) {
        const QString handle = Handle();
        if (!handle.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::database(handle, false);
            if (!db.isValid() || !db.isOpen())
                throw EDatabaseError(QStringLiteral("A conexão %1 não está aberta").arg(handle));
            return db;
        }
        const QString name = ownConnectionName();
        if (!m_ownOpen) {
            const ConnectionSpec spec = ownerSpec();
            openConnection(name, spec);
            m_ownOpen = true;
            {
                QMutexLocker lock(&m_mutex);
                if (!m_haveWorkerSpec) {
                    m_workerSpec = spec;
                    m_haveWorkerSpec = true;
                }
            }
            if (AfterConnect) {
                try {
                    AfterConnect(name);
                } catch (...) {
                    closeConnection(name);
                    m_ownOpen = false;
                    throw;
                }
            }
        }
        return QSqlDatabase::database(name, false);
    }
    const QString name = threadConnectionName();
    if (!QSqlDatabase::contains(name)) {
        openConnection(name, ownerSpec());
        if (!threadConnections().hasLocalData()) threadConnections().setLocalData(new ThreadConnections);
        threadConnections().localData()->names << name;
        if (AfterConnect) {
            try {
                AfterConnect(name);
            } catch (...) {
                threadConnections().localData()->names.removeAll(name);
                closeConnection(name);
                throw;
            }
        }
    }
    return QSqlDatabase::database(name, false);
}

QString TDatabase::connectionName() {
    return connection().connectionName();
}

Dialect TDatabase::dialect() {
    return dialectOf(connection());
}

bool TDatabase::Connected() {
    if (QThread::currentThreadId() == m_ownerThread) {
        const QString handle = Handle();
        if (!handle.isEmpty()) return QSqlDatabase::database(handle, false).isOpen();
        return m_ownOpen;
    }
    return QSqlDatabase::contains(threadConnectionName());
}

void TDatabase::Close() {
    if (m_ownOpen && QThread::currentThreadId() == m_ownerThread) {
        closeConnection(ownConnectionName());
        m_ownOpen = false;
    }
}

void TDatabase::SetSessionCompany(const QVariant& company) {
    QMutexLocker lock(&m_mutex);
    m_sessionCompany = company;
}

QVariant TDatabase::SessionCompany() const {
    QMutexLocker lock(&m_mutex);
    return m_sessionCompany;
}

void TDatabase::StartTransaction() {
    QSqlDatabase db = connection();
    if (!db.transaction()) throw EDatabaseError(errorText(db.lastError()));
}

void TDatabase::Commit() {
    QSqlDatabase db = connection();
    if (!db.commit()) throw EDatabaseError(errorText(db.lastError()));
}

void TDatabase::Rollback() {
    QSqlDatabase db = connection();
    if (!db.rollback()) throw EDatabaseError(errorText(db.lastError()));
}

} // namespace pa
