// The schema installer against damaged databases and against another installer running at the
// same time, on real SQLite folders and the real PostgreSQL server.
#include "P_Database.h"
#include "P_Query.h"
#include "P_Sequences.h"
#include "PaTestDb.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <mutex>

using namespace pa;

class TstSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reinstallRepairsDamage_data();
    void reinstallRepairsDamage();
    void twoInstallersAtOnce_data() { test::addDialectRows(); }
    void twoInstallersAtOnce();
};

namespace {

QAtomicInt g_names;

QString newName() {
    return QStringLiteral("pa_schema_%1").arg(g_names.fetchAndAddRelaxed(1));
}

int scalar(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) return -1;
    return q.value(0).toInt();
}

bool exists(QSqlDatabase db, const QString& table) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(table));
}

void installAll(QSqlDatabase db) {
    installHostSchema(db, test::schemaRoot());
    installSchema(db, {QDir(test::schemaRoot()).filePath(QStringLiteral("demo"))});
}

qint64 draw(QSqlDatabase db) {
    QSqlQuery q(db);
    if (!q.exec(renderSql(QStringLiteral("SELECT {NEXTVAL zelta_pcp.sq_numero_caixa} FROM dual"),
                          dialectOf(db))) ||
        !q.next())
        return -1;
    return q.value(0).toLongLong();
}

ConnectionSpec emptyPostgres(const QString& name) {
    const ConnectionSpec admin = test::postgresAdminSpec();
    {
        QSqlDatabase db = openConnection(QStringLiteral("pa_schema_admin"), admin);
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
    }
    closeConnection(QStringLiteral("pa_schema_admin"));
    ConnectionSpec s = admin;
    s.database = name;
    return s;
}

void dropPostgres(const QString& name) {
    {
        QSqlDatabase db = openConnection(QStringLiteral("pa_schema_admin"), test::postgresAdminSpec());
        QSqlQuery q(db);
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }
    closeConnection(QStringLiteral("pa_schema_admin"));
}

// A database with nothing installed yet: a SQLite folder, or a PostgreSQL database of its own.
struct EmptyDatabase {
    explicit EmptyDatabase(const QString& kind) {
        if (kind == QLatin1String("sqlite")) {
            spec.driver = QStringLiteral("QSQLITE");
            spec.database = dir.path();
            return;
        }
        pgName = QStringLiteral("pa_schema_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(g_names.fetchAndAddRelaxed(1));
        spec = emptyPostgres(pgName);
    }
    ~EmptyDatabase() {
        if (!pgName.isEmpty()) dropPostgres(pgName);
    }
    QTemporaryDir dir;
    ConnectionSpec spec;
    QString pgName;
};

} // namespace

void TstSchema::reinstallRepairsDamage_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("damage"); // a file to delete, or "drop <table>"
    QTest::addColumn<QString>("table");  // a table that must be back
    QTest::newRow("sqlite: product schema file deleted") << "sqlite"
                                                         << "zelta_ven.db"
                                                         << "zelta_ven.produto";
    QTest::newRow("sqlite: production schema file deleted") << "sqlite"
                                                            << "zelta_pcp.db"
                                                            << "zelta_pcp.lote_entrada";
    QTest::newRow("sqlite: main file deleted") << "sqlite"
                                               << "main.db"
                                               << "dual";
    QTest::newRow("sqlite: table dropped") << "sqlite"
                                           << "drop zelta_pcp.processo"
                                           << "zelta_pcp.processo";
    QTest::newRow("postgres: table dropped") << "postgres"
                                             << "drop zelta_pcp.processo"
                                             << "zelta_pcp.processo";
}

// Before, the installer trusted its record of applied files: a deleted schema file or a dropped
// table stayed missing and the install reported success, and a deleted main file made every
// later install fail on the tables that still existed.
void TstSchema::reinstallRepairsDamage() {
    QFETCH(QString, db);
    QFETCH(QString, damage);
    QFETCH(QString, table);
    if (db == QLatin1String("postgres") && !test::postgresAvailable()) {
        if (test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running");
    }
    EmptyDatabase empty(db);
    const ConnectionSpec& spec = empty.spec;
    const QString name = newName();
    QSqlDatabase c = openConnection(name, spec);
    installAll(c);
    const int lines = scalar(c, QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.linha_producao"));
    const int messages = scalar(c, QStringLiteral("SELECT COUNT(*) FROM zelta.erro_mensagem"));
    const qint64 drawn = draw(c);
    QVERIFY(lines > 0);
    QVERIFY(drawn > 0);
    if (damage.startsWith(QLatin1String("drop "))) {
        QSqlQuery q(c);
        QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(damage.mid(5))));
    } else {
        c = QSqlDatabase();
        closeConnection(name);
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(QDir(empty.dir.path()).filePath(damage + suffix));
        c = openConnection(name, spec);
    }
    QVERIFY(!exists(c, table));
    installAll(c);
    QVERIFY2(exists(c, table), qPrintable(table));
    // What was not damaged is neither doubled nor lost.
    if (damage != QLatin1String("zelta_pcp.db"))
        QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.linha_producao")), lines);
    QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM zelta.erro_mensagem")), messages);
    // A number handed out before is never handed out again, even by a process that starts anew.
    releaseSequenceBlocks();
    QVERIFY(draw(c) > drawn);
    // And a third install has nothing left to do.
    installAll(c);
    c = QSqlDatabase();
    closeConnection(name);
}

void TstSchema::twoInstallersAtOnce() {
    QFETCH(QString, db);
    if (db == QLatin1String("postgres") && !test::postgresAvailable()) {
        if (test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running");
    }
    EmptyDatabase empty(db);
    const ConnectionSpec& spec = empty.spec;
    QString errors[2];
    std::mutex resultMutex;
    QThread* installers[2];
    for (int i = 0; i < 2; ++i) {
        installers[i] = QThread::create([&spec, &errors, &resultMutex, i] {
            const QString name = newName();
            QString error;
            try {
                QSqlDatabase c = openConnection(name, spec);
                installAll(c);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            closeConnection(name);
            // Handed over under a standard mutex, which the thread sanitizer sees.
            std::lock_guard<std::mutex> lock(resultMutex);
            errors[i] = error;
        });
    }
    for (QThread* t : installers)
        t->start();
    for (QThread* t : installers) {
        QVERIFY(t->wait(120000));
        delete t;
    }
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        QCOMPARE(errors[0], QString());
        QCOMPARE(errors[1], QString());
    }
    const QString name = newName();
    QSqlDatabase c = openConnection(name, spec);
    // Each file once: the demo's rows are not doubled.
    const int lines = scalar(c, QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.linha_producao"));
    installAll(c);
    QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.linha_producao")), lines);
    QCOMPARE(
        scalar(c, QStringLiteral("SELECT COUNT(DISTINCT linha_producao) FROM (SELECT id_linha_producao AS "
                                 "linha_producao FROM zelta_pcp.linha_producao) t")),
        lines);
    c = QSqlDatabase();
    closeConnection(name);
}

QTEST_GUILESS_MAIN(TstSchema)
#include "tst_schema.moc"
