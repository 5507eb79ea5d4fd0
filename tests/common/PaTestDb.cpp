/*
 * Builds one throwaway database per call and removes it with its TestDb. A create function picks a
 * unique connection name, opens it, installs the schema and points the "Data_Base" alias at it;
 * the destructor undoes this in reverse. PostgreSQL databases are also created and dropped through
 * a short admin connection. The server, the schema folder and the settings file are found through
 * environment variables.
 */
#include "PaTestDb.h"

#include "P_Exception.h"
#include "P_Settings.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

namespace pa::test {

namespace {
// Shared by admin connections, database names and test connections: numbers may skip in one
// series, but none repeats within the process.
QAtomicInt g_counter;

// Works from the "postgres" database because PostgreSQL cannot drop the database a session is
// connected to. A failed open or statement throws EDatabaseError.
void adminExec(const QString& sql) {
    const QString name = QStringLiteral("pa_test_admin_%1").arg(g_counter.fetchAndAddRelaxed(1));
    {
        const ConnectionSpec a = postgresAdminSpec();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(a.host);
        db.setPort(a.port);
        db.setUserName(a.user);
        db.setDatabaseName(a.database);
        if (!db.open()) throw EDatabaseError(db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(sql)) throw EDatabaseError(q.lastError().text());
        db.close();
    }
    // Must follow the block above: Qt warns that the connection is still in use while a
    // QSqlDatabase or QSqlQuery on it lives.
    QSqlDatabase::removeDatabase(name);
}

void install(TestDb& t, bool demo) {
    installHostSchema(t.db(), schemaRoot());
    if (demo) installSchema(t.db(), {QDir(schemaRoot()).filePath(QStringLiteral("demo"))});
    TDatabase* alias = findDatabase(QStringLiteral("Data_Base"));
    if (!alias) {
        t.ownAlias = std::make_unique<TDatabase>(QStringLiteral("Data_Base"));
        alias = t.ownAlias.get();
    }
    alias->SetHandle(t.connectionName);
}
} // namespace

QString schemaRoot() {
    const QByteArray src = qgetenv("PA_SOURCE_DIR");
    return QDir(src.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(src))
        .filePath(QStringLiteral("schema"));
}

bool ownSettingsFile(const QByteArray& contents) {
    static QTemporaryFile ini;
    if (!ini.isOpen() && !ini.open()) return false;
    // The static file is reused by later calls, so old bytes are cut and the position goes back to
    // 0. The flush puts the bytes on disk before the reload.
    if (!ini.resize(0) || !ini.seek(0) || ini.write(contents) != contents.size() || !ini.flush())
        return false;
    qputenv("PRODUCAO_AUTOMATIZADA_CONFIG", QFile::encodeName(ini.fileName()));
    pa::reloadSettings();
    return true;
}

bool underCi() {
    return qgetenv("CI") == "true";
}
bool postgresAvailable() {
    return !qgetenv("PA_PG_HOST").isEmpty();
}

ConnectionSpec postgresAdminSpec() {
    ConnectionSpec s;
    s.driver = QStringLiteral("QPSQL");
    s.host = QString::fromLocal8Bit(qgetenv("PA_PG_HOST"));
    s.port = qEnvironmentVariableIntValue("PA_PG_PORT");
    s.user = QString::fromLocal8Bit(qgetenv("PA_PG_USER"));
    s.database = QStringLiteral("postgres");
    return s;
}

TestDb::~TestDb() {
    // The alias is cleared only while it still names this connection; a TestDb created later may
    // have pointed it elsewhere.
    if (TDatabase* alias = findDatabase(QStringLiteral("Data_Base"));
        alias && alias->Handle() == connectionName)
        alias->SetHandle(QString());
    ownAlias.reset();
    closeConnection(connectionName);
    if (!pgDatabase.isEmpty()) {
        // An exception leaving a destructor would end the process, so a failed drop is swallowed.
        try {
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase));
        } catch (const Exception&) {
        }
    }
}

std::unique_ptr<TestDb> createSqlite(bool demo) {
    auto t = std::make_unique<TestDb>();
    t->dir = std::make_unique<QTemporaryDir>();
    t->spec.driver = QStringLiteral("QSQLITE");
    t->spec.database = t->dir->path();
    t->spec.user = QStringLiteral("ZELTA_DEMO");
    t->connectionName = QStringLiteral("pa_test_sqlite_%1").arg(g_counter.fetchAndAddRelaxed(1));
    openConnection(t->connectionName, t->spec);
    install(*t, demo);
    return t;
}

std::unique_ptr<TestDb> createPostgres(bool demo) {
    if (!postgresAvailable()) return nullptr;
    auto t = std::make_unique<TestDb>();
    // The process id keeps parallel test programs apart on one server. With process 4321 and the
    // counter at 7, the database is pa_test_4321_7, the admin connection takes 8 and the test
    // connection is pa_test_pg_9.
    t->pgDatabase = QStringLiteral("pa_test_%1_%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(g_counter.fetchAndAddRelaxed(1));
    adminExec(QStringLiteral("CREATE DATABASE %1").arg(t->pgDatabase));
    t->spec = postgresAdminSpec();
    t->spec.database = t->pgDatabase;
    t->connectionName = QStringLiteral("pa_test_pg_%1").arg(g_counter.fetchAndAddRelaxed(1));
    openConnection(t->connectionName, t->spec);
    install(*t, demo);
    return t;
}

std::unique_ptr<TestDb> create(const QString& kind, bool demo) {
    // Any other text, even a misspelt one, gives SQLite.
    if (kind == QLatin1String("postgres")) return createPostgres(demo);
    return createSqlite(demo);
}

void addDialectRows(const char* prefix) {
    QTest::addColumn<QString>("db");
    QTest::newRow(qPrintable(QString::fromLatin1(prefix) + QStringLiteral("sqlite")))
        << QStringLiteral("sqlite");
    QTest::newRow(qPrintable(QString::fromLatin1(prefix) + QStringLiteral("postgres")))
        << QStringLiteral("postgres");
}

} // namespace pa::test
