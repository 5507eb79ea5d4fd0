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
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <mutex>

using namespace pa;

// Installs the schema into fresh databases, damages them or lets two installers race, and checks
// that tables come back, row counts hold and sequence numbers keep rising. Qt Test calls each
// _data slot first and then its partner once per row, which reads its input through QFETCH. The
// damage and race tests own their database through EmptyDatabase, which must outlive the
// connections opened on its spec, so they drop handles and close connections before leaving. The
// last test writes long or unusual values to a shared test database and reads them back unchanged.
class TstSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reinstallRepairsDamage_data();
    void reinstallRepairsDamage();
    void twoInstallersAtOnce_data() { test::addDialectRows(); }
    void twoInstallersAtOnce();
    void plantValuesFit_data();
    void plantValuesFit();
};

namespace {

// Atomic because both installer threads draw names from it; relaxed order is enough, since only
// the uniqueness of each number matters. It also numbers the PostgreSQL databases of
// EmptyDatabase.
QAtomicInt g_names;

QString newName() {
    return QStringLiteral("pa_schema_%1").arg(g_names.fetchAndAddRelaxed(1));
}

// Gives -1 when the statement fails or returns no row, a value no COUNT can produce, so the later
// check that lines is above 0 also catches a failed query.
int scalar(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) return -1;
    return q.value(0).toInt();
}

// No row is ever read: exec succeeds when the table name resolves, even for an empty table, and
// fails when the table is missing.
bool exists(QSqlDatabase db, const QString& table) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(table));
}

void installAll(QSqlDatabase db) {
    installHostSchema(db, test::schemaRoot());
    installSchema(db, {QDir(test::schemaRoot()).filePath(QStringLiteral("demo"))});
}

// The escape is rendered for the connection's dialect first, giving
// nextval('zelta_pcp.sq_numero_caixa') on PostgreSQL. A failure returns -1, which the caller's
// check for a number above 0 rejects.
qint64 draw(QSqlDatabase db) {
    QSqlQuery q(db);
    if (!q.exec(renderSql(QStringLiteral("SELECT {NEXTVAL zelta_pcp.sq_numero_caixa} FROM dual"),
                          dialectOf(db))) ||
        !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// PostgreSQL creates a database only from a session on an existing one, hence the short admin
// connection. The returned spec is the admin's with just the database name replaced.
ConnectionSpec emptyPostgres(const QString& name) {
    const ConnectionSpec admin = test::postgresAdminSpec();
    {
        // The inner block destroys the query and the handle before closeConnection, because Qt
        // treats a connection as still in use while handles to it exist.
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
        // FORCE ends sessions still connected to the database, which would otherwise make the drop
        // fail; IF EXISTS accepts a database that was never created.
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
        // The process id keeps test runs on one server apart and the counter separates databases
        // within a run: process 4711 with counter 3 gives pa_schema_4711_3.
        pgName = QStringLiteral("pa_schema_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(g_names.fetchAndAddRelaxed(1));
        spec = emptyPostgres(pgName);
    }
    // An empty pgName marks the SQLite kind, which needs no drop: QTemporaryDir deletes its folder
    // when dir is destroyed after this body.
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
    // A missing server fails the test under CI, where a skip could go unnoticed, and only skips it
    // elsewhere.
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
    // mid(5) cuts the prefix, so "drop zelta_pcp.processo" leaves zelta_pcp.processo. Any other
    // text names a file in the SQLite folder.
    if (damage.startsWith(QLatin1String("drop "))) {
        QSqlQuery q(c);
        QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(damage.mid(5))));
    } else {
        // The handle and the connection go before the files do; an open connection could otherwise
        // go on using the deleted files.
        c = QSqlDatabase();
        closeConnection(name);
        // A write-ahead log left behind would not belong to the newly created file, so
        // zelta_ven.db takes zelta_ven.db-wal and zelta_ven.db-shm with it. Removing a file that
        // does not exist just returns false.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(QDir(empty.dir.path()).filePath(damage + suffix));
        c = openConnection(name, spec);
    }
    // Proves that the damage is real and that reopening alone does not bring the table back;
    // otherwise the test could pass with nothing repaired.
    QVERIFY(!exists(c, table));
    installAll(c);
    QVERIFY2(exists(c, table), qPrintable(table));
    // What was not damaged is neither doubled nor lost.
    if (damage != QLatin1String("zelta_pcp.db"))
        QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.linha_producao")), lines);
    // Compared for every row, whereas the line count above is left out when zelta_pcp.db was
    // deleted, because that damage takes linha_producao away as well.
    QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM zelta.erro_mensagem")), messages);
    // A number handed out before is never handed out again, even by a process that starts anew.
    releaseSequenceBlocks();
    // With the reserved block released, this draw cannot be served from what the process still
    // held. It must be larger than the earlier number but need not be the next one, so gaps are
    // allowed.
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
        // Each thread opens a connection of its own, because a Qt SQL connection may be used only
        // in the thread that created it. The index is captured by value since the loop changes it;
        // the references point to locals of this test, which therefore has to wait for the
        // threads.
        installers[i] = QThread::create([&spec, &errors, &resultMutex, i] {
            const QString name = newName();
            QString error;
            try {
                QSqlDatabase c = openConnection(name, spec);
                installAll(c);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            // Stands after the try block so that c is already destroyed, whether the install
            // succeeded or threw.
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
    // An unchanged total would not reveal rows doubled during the race itself, but comparing it
    // with the distinct ids does: three lines loaded twice would give a total of 6 and only 3 ids.
    QCOMPARE(
        scalar(c, QStringLiteral("SELECT COUNT(DISTINCT linha_producao) FROM (SELECT id_linha_producao AS "
                                 "linha_producao FROM zelta_pcp.linha_producao) t")),
        lines);
    c = QSqlDatabase();
    closeConnection(name);
}

QTEST_GUILESS_MAIN(TstSchema)
#include "tst_schema.moc"

// Values the station gives a meaning to, or writes, kept whole on both databases (SQLite keeps
// any value; PostgreSQL refused these with the first scripts' widths and types).
void TstSchema::plantValuesFit_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("escrita"); // one "?" for the value
    QTest::addColumn<QString>("leitura");
    QTest::addColumn<QString>("valor");
    struct Caso {
        const char *nome, *escrita, *leitura;
        QString valor;
    };
    const QString tag(130, QLatin1Char('t'));
    // Eight characters of prefix and 55 of filler make a user name of 63 characters.
    const QString usuario = QStringLiteral("USUARIO_") + QString(55, QLatin1Char('X'));
    // Each case pairs a write with the query that reads the same value back. The parametro_balanca
    // updates have no WHERE, so every row gets the value and MIN returns it; on an empty table MIN
    // is null and the comparison fails. The ids -1 and -2 let the reads find exactly the inserted
    // rows.
    const QList<Caso> casos{
        {"reprocessing line",
         "UPDATE zelta_pcp.linha_producao SET tipo_processo = ? WHERE id_linha_producao = 1",
         "SELECT tipo_processo FROM zelta_pcp.linha_producao WHERE id_linha_producao = 1",
         QStringLiteral("RE")},
        {"plant code in text",
         "UPDATE zelta_pcp.linha_producao SET codigo_fabrica = ? WHERE id_linha_producao = 1",
         "SELECT codigo_fabrica FROM zelta_pcp.linha_producao WHERE id_linha_producao = 1",
         QStringLiteral("7A")},
        {"PLC server name", "UPDATE zelta_pcp.parametro_balanca SET plc_tag_server = ?",
         "SELECT MIN(plc_tag_server) FROM zelta_pcp.parametro_balanca", tag},
        {"PLC identifier tag", "UPDATE zelta_pcp.parametro_balanca SET plc_tag_identificador = ?",
         "SELECT MIN(plc_tag_identificador) FROM zelta_pcp.parametro_balanca", tag},
        {"PLC read tag", "UPDATE zelta_pcp.parametro_balanca SET plc_tag_read_item1 = ?",
         "SELECT MIN(plc_tag_read_item1) FROM zelta_pcp.parametro_balanca", tag},
        {"PLC write tag", "UPDATE zelta_pcp.parametro_balanca SET plc_tag_write_item1 = ?",
         "SELECT MIN(plc_tag_write_item1) FROM zelta_pcp.parametro_balanca", tag},
        {"box number of the longest format with the plant code",
         "INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa) VALUES (-1, ?)",
         "SELECT numero_caixa FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = -1",
         QString(30, QLatin1Char('0')) + QStringLiteral("007")},
        {"equipment text of the longest frame",
         "INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, data_criacao, string_plc) "
         "VALUES (-1, {SYSDATE}, ?)",
         "SELECT string_plc FROM zelta_pcp.producao_automatica WHERE id_producao_automatica = -1",
         QString(1024, QLatin1Char('9'))},
        {"user of the station's lines",
         "INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) VALUES (?, 1)",
         "SELECT MAX(usuario) FROM zelta_pcp.usuario_linha_producao WHERE usuario LIKE 'USUARIO_%'", usuario},
        {"user on a status row",
         "INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, data_criacao, usuario_criacao) "
         "VALUES (-2, {SYSDATE}, ?)",
         "SELECT usuario_criacao FROM zelta_pcp.producao_automatica WHERE id_producao_automatica = -2",
         usuario},
        {"user on a production row",
         "INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, usuario_criacao) VALUES (-2, ?)",
         "SELECT usuario_criacao FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = -2", usuario},
    };
    // Eleven cases on two databases give 22 rows; the prefix keeps their names distinct, as in
    // "sqlite: PLC read tag".
    for (const char* db : {"sqlite", "postgres"})
        for (const Caso& c : casos)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(db), QLatin1String(c.nome))))
                << QString::fromLatin1(db) << QString::fromLatin1(c.escrita) << QString::fromLatin1(c.leitura)
                << c.valor;
}

void TstSchema::plantValuesFit() {
    QFETCH(QString, db);
    QFETCH(QString, escrita);
    QFETCH(QString, leitura);
    QFETCH(QString, valor);
    PA_OPEN_TEST_DB(t, db, true);
    QSqlQuery q(t->db());
    // Rendering comes before prepare because {SYSDATE} is not SQL that either database
    // understands; the "?" passes through for the bind below.
    QVERIFY2(q.prepare(renderSql(escrita, t->dialect())), qPrintable(q.lastError().text()));
    q.addBindValue(valor);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY2(q.exec(renderSql(leitura, t->dialect())) && q.next(), qPrintable(q.lastError().text()));
    // Comparing the whole text catches cut values as well as converted ones: the box number of 30
    // zeros and "007" would come back from a numeric column as 7.
    QCOMPARE(q.value(0).toString(), valor);
}
