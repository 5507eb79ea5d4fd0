// The database layer against real SQLite files and a real PostgreSQL server.
#include "P_Database.h"
#include "P_Query.h"
#include "P_SqliteFunctions.h"
#include "PaTestDb.h"

#include <QSemaphore>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <atomic>
#include <mutex>
#include <sqlite3.h>

using namespace pa;

// Drives queries from SQL text and named parameters through a database alias to a live connection,
// then compares what comes back. Most tests run once per database row: the data function supplies
// the name in the "db" column, and the test opens that database before touching it. Many then call
// createScratch and write to its table. Queries find their connection through the alias and the
// calling thread, so worker tests need no connection passed to them. The memory and alias name
// tests run on SQLite alone.
class TstDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a test with its data function by the "_data" suffix, so the two must be
    // renamed together; otherwise QFETCH finds no "db" column.
    void roundTrip_data() { test::addDialectRows(); }
    void roundTrip();
    void persistentParameters_data() { test::addDialectRows(); }
    void persistentParameters();
    void hostileValuesStayValues_data() { test::addDialectRows(); }
    void hostileValuesStayValues();
    void sequences_data() { test::addDialectRows(); }
    void sequences();
    void clockAndZone_data() { test::addDialectRows(); }
    void clockAndZone();
    void workerThreadHasItsOwnConnection_data() { test::addDialectRows(); }
    void workerThreadHasItsOwnConnection();
    void installerRunsEachFileOnce_data() { test::addDialectRows(); }
    void installerRunsEachFileOnce();
    void errorsCarryTheDatabaseMessage_data() { test::addDialectRows(); }
    void errorsCarryTheDatabaseMessage();
    void transactionRollsBack_data() { test::addDialectRows(); }
    void transactionRollsBack();
    void aliasIsCaseInsensitive();
    void textComparisonsLikeThePlantDatabase_data() { test::addDialectRows(); }
    void textComparisonsLikeThePlantDatabase();
    void sqliteMemoryBounded();
};

// Declared ahead because the memory test below calls it before its definition.
static void createScratch();

// A file several times SQLite's memory limit, read whole by three connections at once (this
// thread's and two workers'): the page caches they keep together stay near the limit, where each
// alone would keep 2 MB of every file it reads, for as long as it is open.
void TstDatabase::sqliteMemoryBounded() {
    PA_OPEN_TEST_DB(t, QStringLiteral("sqlite"), false);
    createScratch();
    TQuery ins;
    // The recursive query makes 30000 rows in one statement. Each blob of 300 random bytes becomes
    // 600 hex characters, about 18 MB of text in total. SQLite does not enforce the VARCHAR(200)
    // length, so the long values fit.
    ins.SQL.Add(
        "INSERT INTO zelta.scratch (id, texto) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM n WHERE i < 30000) SELECT i, hex(randomblob(300)) FROM n");
    ins.ExecSQL();
    // Summing the text lengths makes SQLite read every row's content, which pulls the whole table
    // through the page cache of the calling thread's connection.
    const auto lerTudo = [] {
        TQuery q;
        q.SQL.Add("SELECT SUM(LENGTH(texto)) AS n FROM zelta.scratch");
        q.Open();
        return q.FieldByName("n").AsFloat();
    };
    // 30000 * 600 = 18000000 is exact in a double, so plain equality works. This read also loads
    // this thread's cache before the workers start.
    QCOMPARE(lerTudo(), 30000.0 * 600);
    // The first semaphore counts workers that have finished reading; the second holds them until
    // the memory has been measured.
    QSemaphore lidos, fim;
    std::atomic_int falhas{0};
    QList<QThread*> leitores;
    for (int i = 0; i < 2; ++i) {
        leitores << QThread::create([&] {
            try {
                if (lerTudo() != 30000.0 * 600) ++falhas;
            } catch (const pa::Exception&) {
                ++falhas;
            }
            // Released outside the try block, so a worker whose read threw a pa::Exception still
            // reports in and the main thread does not wait out its minute.
            lidos.release();
            fim.acquire(); // the connection stays open until measured
        });
        leitores.last()->start();
    }
    QVERIFY(lidos.tryAcquire(2, 60000));
    // SQLite's counter covers the whole process, so one reading includes the three connections. It
    // must be taken before the workers are let go, because their caches end with their
    // connections.
    const qint64 usada = sqlite3_memory_used();
    fim.release(2);
    for (QThread* l : leitores) {
        QVERIFY(l->wait(60000));
        delete l;
    }
    QCOMPARE(falhas.load(), 0);
    // Three separate caches of 2 MB would come to about 6 MB and exceed this 5 MB bound.
    QVERIFY2(usada < 5 * 1024 * 1024, qPrintable(QStringLiteral("SQLite holds %1 kB").arg(usada / 1024)));
}

void TstDatabase::textComparisonsLikeThePlantDatabase() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    TQuery q;
    // Plain SQLite would fail here: its built-in UPPER changes ASCII letters only, leaving the
    // accented one small, and its LIKE ignores ASCII case, so 'su%' would match "Suína". The
    // parameter is set once and serves all three places.
    q.SQL.Add(
        "SELECT UPPER(:A) AS u, LOWER(:A) AS l, CASE WHEN :A LIKE 'su%' THEN 1 ELSE 0 END AS c FROM dual");
    q.ParamByName("A").setAsString(QString::fromUtf8("Suína"));
    q.Open();
    QCOMPARE(q.FieldByName("u").AsString(), QString::fromUtf8("SUÍNA"));
    QCOMPARE(q.FieldByName("l").AsString(), QString::fromUtf8("suína"));
    QCOMPARE(q.FieldByName("c").AsInteger(), 0);
}

// No column is NOT NULL, so tests may insert only the columns they need.
static void createScratch() {
    TQuery q;
    q.SQL.Add("CREATE TABLE zelta.scratch (id INTEGER, texto VARCHAR(200), valor NUMERIC, quando TIMESTAMP)");
    q.ExecSQL();
}

void TstDatabase::roundTrip() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    TQuery ins;
    ins.SQL.Add("INSERT INTO zelta.scratch (id, texto, valor, quando) VALUES (:ID, :TEXTO, :VALOR, :QUANDO)");
    ins.ParamByName("ID").setAsInteger(7);
    ins.ParamByName("TEXTO").setAsString(QString::fromUtf8("Peito de frango ÇÃ"));
    ins.ParamByName("VALOR").setAsFloat(12.345);
    ins.ParamByName("QUANDO").setAsDateTime(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 58)));
    ins.ExecSQL();
    // The same query object runs again with new values. Text and number are given a type and then
    // cleared, so they go in as typed nulls.
    ins.ParamByName("ID").setAsInteger(8);
    ins.ParamByName("TEXTO").setDataType(ftString).Clear();
    ins.ParamByName("VALOR").setDataType(ftFloat).Clear();
    ins.ParamByName("QUANDO").setAsDate(QDate(2026, 12, 16));
    ins.ExecSQL();

    TQuery sel;
    sel.SQL.Add("SELECT id, texto, valor, quando FROM zelta.scratch WHERE quando >= :DE AND quando < :ATE "
                "ORDER BY id");
    // The range is half open: 15 December 23:59:58 falls inside, while the second row, stored at
    // midnight on the 16th, is left out.
    sel.ParamByName("DE").setAsDate(QDate(2026, 12, 15));
    sel.ParamByName("ATE").setAsDate(QDate(2026, 12, 16));
    sel.Open();
    QCOMPARE(sel.RecordCount(), 1);
    QCOMPARE(sel.FieldByName("ID").AsInteger(), 7);
    QCOMPARE(sel.FieldByName("texto").AsString(), QString::fromUtf8("Peito de frango ÇÃ"));
    QCOMPARE(sel.FieldByName("valor").AsFloat(), 12.345);
    QCOMPARE(sel.FieldByName("quando").AsDateTime(), QDateTime(QDate(2026, 12, 15), QTime(23, 59, 58)));

    // Opening again without closing must use the new bounds, so this time only the second row is
    // returned.
    sel.ParamByName("DE").setAsDate(QDate(2026, 12, 16));
    sel.ParamByName("ATE").setAsDate(QDate(2026, 12, 17));
    sel.Open();
    QCOMPARE(sel.RecordCount(), 1);
    QVERIFY(sel.FieldByName("texto").IsNull());
    QVERIFY(sel.FieldByName("valor").IsNull());
    QCOMPARE(sel.FieldByName("quando").AsDateTime(), QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    sel.Next();
    QVERIFY(sel.Eof());
    QVERIFY_THROWS_EXCEPTION(pa::Exception, sel.FieldByName("nao_existe"));
}

void TstDatabase::persistentParameters() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    TQuery ins;
    ins.SQL.Add("INSERT INTO zelta.scratch (id, texto) VALUES (:ID, :TEXTO)");
    // Set once, outside the loop: the value must survive each ExecSQL, or fewer than three rows
    // would match below.
    ins.ParamByName("TEXTO").setAsString("igual");
    for (int i = 1; i <= 3; ++i) {
        ins.ParamByName("ID").setAsInteger(i);
        ins.ExecSQL();
    }
    TQuery sel;
    sel.SQL.Add("SELECT COUNT(*) AS n FROM zelta.scratch WHERE texto = :T");
    sel.ParamByName("T").setAsString("igual");
    sel.Open();
    QCOMPARE(sel.FieldByName("N").AsInteger(), 3);

    TQuery missing;
    // A parameter that was never given a value must raise an error on opening instead of passing
    // silently as null.
    missing.SQL.Add("SELECT 1 FROM dual WHERE 1 = :NUNCA_DEFINIDO");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, missing.Open());
}

void TstDatabase::hostileValuesStayValues() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    // Each value resembles syntax that the SQL layer or the database acts on: a quote, a statement
    // end, a parameter, a macro, a backslash escape. The loop index becomes the id, so ordering by
    // id restores the list order for the comparison.
    const QStringList values{"O'Brien", "'; DROP TABLE zelta.scratch; --", ":ID", "{SYSDATE}",
                             "\\x00\"quoted\""};
    TQuery ins;
    ins.SQL.Add("INSERT INTO zelta.scratch (id, texto) VALUES (:ID, :TEXTO)");
    for (int i = 0; i < values.size(); ++i) {
        ins.ParamByName("ID").setAsInteger(i);
        ins.ParamByName("TEXTO").setAsString(values[i]);
        ins.ExecSQL();
    }
    TQuery sel;
    sel.SQL.Add("SELECT texto FROM zelta.scratch ORDER BY id");
    sel.Open();
    QStringList got;
    for (; !sel.Eof(); sel.Next())
        got << sel.FieldByName("texto").AsString();
    QCOMPARE(got, values);
}

void TstDatabase::sequences() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    TQuery q;
    q.SQL.Add("SELECT {NEXTVAL zelta_pcp.sq_numero_caixa} AS SEQUENCIAL FROM dual");
    q.Open();
    const qint64 first = q.FieldByName("SEQUENCIAL").AsInteger();
    // Each Open runs the statement again and so draws another number. Exactly one more is expected
    // because nothing else draws from this sequence meanwhile.
    q.Open();
    QCOMPARE(q.FieldByName("SEQUENCIAL").AsInteger(), first + 1);
    TQuery bad;
    bad.SQL.Add("SELECT {NEXTVAL zelta_pcp.sq_nao_existe} AS SEQUENCIAL FROM dual");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, bad.Open());
}

void TstDatabase::clockAndZone() {
    QFETCH(QString, db);
    // A station three hours east of UTC sees its own wall clock, to the second.
    auto t = db == "postgres" ? nullptr : test::createSqlite(false);
    if (db == "postgres") {
        if (!test::postgresAvailable()) {
            if (test::underCi()) QFAIL("PostgreSQL test server not running");
            QSKIP("PostgreSQL test server not running");
        }
        t = test::createPostgres(false);
    }
    ConnectionSpec spec = t->spec;
    // The zone is given as seconds east of UTC: 3 * 3600 = 10800. It must be in the spec before
    // the connection is opened.
    spec.timeZone = "10800";
    const QString name = "zone_" + db;
    QSqlDatabase zoned = openConnection(name, spec);
    {
        QSqlQuery q(zoned);
        QVERIFY(q.exec(renderSql("SELECT {SYSDATE} FROM dual", dialectOf(zoned))));
        QVERIFY(q.next());
        const QVariant v = q.value(0);
        // Drivers may return the time as a QDateTime or as text, so both forms are brought to one
        // type before comparing.
        const QDateTime server =
            v.typeId() == QMetaType::QDateTime ? v.toDateTime() : parseDateTimeText(v.toString());
        const QDateTime expected = stationNow("10800");
        // The two clocks are read one after the other, so up to five seconds of difference is
        // accepted in either direction.
        QVERIFY2(qAbs(server.secsTo(expected)) <= 5,
                 qPrintable(server.toString() + " vs " + expected.toString()));
        QCOMPARE(server.time().msec(), 0);
        if (db == "sqlite")
            QVERIFY(v.toString().contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
    }
    // The query has already ended with its block; this drops the last local handle. Qt warns that
    // a connection is still in use if it is removed while a handle to it lives.
    zoned = QSqlDatabase();
    closeConnection(name);
}

void TstDatabase::workerThreadHasItsOwnConnection() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    TDatabase* alias = findDatabase("Data_Base");
    QVERIFY(alias);
    const QString uiConnection = alias->connectionName();
    // The worker's results come back under a standard mutex (QThread::wait orders nothing the
    // thread sanitizer can see).
    std::mutex handBack;
    QString workerConnection;
    QString workerError;
    qint64 workerCount = -1;
    QThread* worker = QThread::create([&] {
        const std::lock_guard<std::mutex> lock(handBack);
        try {
            // The same alias, looked up on another thread and in other letter case, must give a
            // connection name different from the one saved above.
            workerConnection = findDatabase("data_base")->connectionName();
            TQuery ins;
            ins.SQL.Add("INSERT INTO zelta.scratch (id) VALUES (:ID)");
            ins.ParamByName("ID").setAsInteger(99);
            ins.ExecSQL();
            TQuery sel;
            sel.SQL.Add("SELECT COUNT(*) AS N FROM zelta.scratch");
            sel.Open();
            workerCount = sel.FieldByName("N").AsInteger();
        } catch (const pa::Exception& e) {
            workerError = e.Message();
        }
    });
    worker->start();
    QVERIFY(worker->wait(60000));
    delete worker;
    const std::lock_guard<std::mutex> lock(handBack);
    QCOMPARE(workerError, QString());
    QCOMPARE(workerCount, 1);
    QVERIFY(workerConnection != uiConnection);
    // Only meaningful after the join, since the connection is expected to go away with its thread.
    QVERIFY2(!QSqlDatabase::contains(workerConnection), "a worker's connection outlived its thread");
    TQuery sel;
    sel.SQL.Add("SELECT id FROM zelta.scratch");
    sel.Open();
    // Reading the worker's row through this thread's connection shows that the insert was
    // committed without an explicit transaction.
    QCOMPARE(sel.FieldByName("id").AsInteger(), 99);
}

void TstDatabase::installerRunsEachFileOnce() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    TQuery n;
    n.SQL.Add("SELECT COUNT(*) AS N FROM zelta_fis.empresa");
    n.Open();
    const qint64 before = n.FieldByName("N").AsInteger();
    // Without this check, an empty table would let the final comparison pass as 0 = 0.
    QVERIFY(before > 0);
    // Both installers run again on a database that is already set up; a demo file applied twice
    // could add companies and change the count.
    installHostSchema(t->db(), test::schemaRoot());
    installSchema(t->db(), {QDir(test::schemaRoot()).filePath("demo")});
    n.Open();
    QCOMPARE(n.FieldByName("N").AsInteger(), before);
}

void TstDatabase::errorsCarryTheDatabaseMessage() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    TQuery q;
    q.SQL.Add("SELECT * FROM zelta.tabela_que_nao_existe");
    try {
        q.Open();
        QFAIL("no error");
    } catch (const EDatabaseError& e) {
        // Finding the table's name in the message shows that the database's own text reaches the
        // caller, not just a general failure.
        QVERIFY2(e.Message().contains("tabela_que_nao_existe"), qPrintable(e.Message()));
    }
}

void TstDatabase::transactionRollsBack() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    TDatabase* alias = findDatabase("Data_Base");
    // The transaction is started on the alias, and the insert joins it because the query uses that
    // alias's connection on this thread.
    alias->StartTransaction();
    TQuery ins;
    ins.SQL.Add("INSERT INTO zelta.scratch (id) VALUES (1)");
    ins.ExecSQL();
    alias->Rollback();
    TQuery sel;
    sel.SQL.Add("SELECT COUNT(*) AS N FROM zelta.scratch");
    sel.Open();
    QCOMPARE(sel.FieldByName("N").AsInteger(), 0);
}

void TstDatabase::aliasIsCaseInsensitive() {
    auto t = test::createSqlite(false);
    TQuery q("dAtA_bAsE");
    q.SQL.Add("SELECT dummy FROM dual");
    q.Open();
    QCOMPARE(q.FieldByName("DUMMY").AsString(), QString("X"));
    TQuery none("Outra_Base");
    none.SQL.Add("SELECT 1 FROM dual");
    // Naming an unknown alias is accepted when the query is built and its SQL is added; the error
    // is expected only on opening.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, none.Open());
}

QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
