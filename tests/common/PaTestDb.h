#pragma once
// Test databases: a fresh SQLite folder or PostgreSQL database per call, with every schema file
// installed (and the demo plant on request), registered so that "Data_Base" resolves to it on
// the calling thread.
#include "P_Database.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace pa::test {

struct TestDb {
    ConnectionSpec spec;
    QString connectionName;
    QString pgDatabase;                  // PostgreSQL only
    std::unique_ptr<QTemporaryDir> dir;  // SQLite only
    std::unique_ptr<TDatabase> ownAlias; // when nobody else registered "Data_Base"
    QSqlDatabase db() const { return QSqlDatabase::database(connectionName, false); }
    Dialect dialect() const { return dialectOfDriver(spec.driver); }
    bool isPostgres() const { return spec.driver == QLatin1String("QPSQL"); }
    ~TestDb();
};

QString schemaRoot();
bool postgresAvailable();
bool underCi();
// A settings file of the test's own, empty or holding `contents`, named by
// PRODUCAO_AUTOMATIZADA_CONFIG and loaded; it lasts as long as the test process. False when it
// could not be written.
bool ownSettingsFile(const QByteArray& contents = QByteArray());
// The admin connection description of the test server (database "postgres").
ConnectionSpec postgresAdminSpec();

std::unique_ptr<TestDb> createSqlite(bool demo = false);
// nullptr when no server is configured; use PA_OPEN_TEST_DB to skip or fail accordingly.
std::unique_ptr<TestDb> createPostgres(bool demo = false);
// "sqlite" or "postgres".
std::unique_ptr<TestDb> create(const QString& kind, bool demo = false);

// Adds the column "db" with rows "sqlite" and "postgres" to a _data() table.
void addDialectRows(const char* prefix = "");

} // namespace pa::test

// Opens a test database of `kind` ("sqlite"/"postgres") into `var`; without a PostgreSQL server
// the test is skipped, or fails under CI=true.
#define PA_OPEN_TEST_DB(var, kind, demo)                                                                     \
    auto var = pa::test::create((kind), (demo));                                                             \
    if (!var) {                                                                                              \
        if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");             \
        QSKIP("PostgreSQL test server not running: start the tests with scripts/test");                      \
    }
