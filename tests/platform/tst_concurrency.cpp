// Several threads on one database, as the station runs them: a box writer, a label writer and the
// user-interface thread drawing numbers and writing at once; worker connections that come and go
// with their threads; and a PostgreSQL server restarted under a running worker.
#include "P_Database.h"
#include "P_Query.h"
#include "P_Transaction.h"
#include "PaTestDb.h"
#include "PrivatePostgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <mutex>
#include <set>
#include <unistd.h>

using namespace pa;

class TstConcurrency : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void threeThreadsDrawAndWrite_data() { test::addDialectRows(); }
    void threeThreadsDrawAndWrite();
    void workerConnectionsCloseWithTheirThreads_data() { test::addDialectRows(); }
    void workerConnectionsCloseWithTheirThreads();
    void serverRestartUnderRunningWorker();
    void serverWithoutFreeSlots();
};

namespace {

void exec(const QString& sql) {
    TQuery q;
    q.SQL.Add(sql);
    q.ExecSQL();
}

qint64 draw() {
    TQuery q;
    q.SQL.Add("SELECT {NEXTVAL zelta_pcp.sq_numero_caixa} AS n FROM dual");
    q.Open();
    return q.FieldByName("n").AsInteger();
}

void insertRow(const char* table, qint64 id) {
    TQuery q;
    q.SQL.Add(QStringLiteral("INSERT INTO zelta.%1 (id, quando) VALUES (:ID, {SYSDATE})")
                  .arg(QLatin1String(table)));
    q.ParamByName("ID").setAsFloat(double(id));
    q.ExecSQL();
}

int countRows(const char* table) {
    TQuery q;
    q.SQL.Add(QStringLiteral("SELECT COUNT(*) AS n FROM zelta.%1").arg(QLatin1String(table)));
    q.Open();
    return int(q.FieldByName("n").AsInteger());
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

int runningThreads() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Hands a worker's results to the thread that joined it in a way the thread sanitizer sees
// (Qt's own wait is not instrumented): the worker passes it last, the joiner first.
class Handoff {
public:
    void done() { std::lock_guard<std::mutex> l(m_mutex); }
    void take() { std::lock_guard<std::mutex> l(m_mutex); }

private:
    std::mutex m_mutex;
};

// Numbers drawn and errors met by one thread.
struct Record {
    std::vector<qint64> drawn;
    std::vector<qint64> rolledBack;
    QStringList errors;
    int committed = 0;
};

// A box: numbers drawn and rows written in one transaction; every seventh one rolls back.
void boxes(Record& r, int count, const char* table) {
    for (int i = 0; i < count; ++i) {
        try {
            Transaction tx;
            const qint64 n = draw();
            insertRow(table, n);
            if (i % 7 == 3) {
                tx.Rollback();
                r.rolledBack.push_back(n);
            } else {
                tx.Commit();
                ++r.committed;
            }
            r.drawn.push_back(n);
        } catch (const std::exception& e) {
            r.errors << QString::fromUtf8(e.what());
        }
    }
}

} // namespace

// The issue of the embedded database: a draw nested in a statement failed at once while another
// connection held the write lock, and a number could come back after a rollback.
void TstConcurrency::threeThreadsDrawAndWrite() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    exec(QStringLiteral("CREATE TABLE zelta.tst_caixa (id NUMERIC PRIMARY KEY, quando TIMESTAMP)"));
    exec(QStringLiteral("CREATE TABLE zelta.tst_etiqueta (id NUMERIC PRIMARY KEY, quando TIMESTAMP)"));
    constexpr int kWorkerDraws = 4000;
    constexpr int kTotal = 10000;
    Record box, label, ui;
    Handoff handoff;
    QThread* boxWriter = QThread::create([&] {
        boxes(box, kWorkerDraws, "tst_caixa");
        handoff.done();
    });
    QThread* labelWriter = QThread::create([&] {
        boxes(label, kWorkerDraws, "tst_etiqueta");
        handoff.done();
    });
    boxWriter->start();
    labelWriter->start();
    // The user-interface thread draws and reads while the workers write.
    const int uiDraws = kTotal - 2 * kWorkerDraws;
    for (int i = 0; i < uiDraws; ++i) {
        try {
            ui.drawn.push_back(draw());
            if (i % 10 == 0) countRows("tst_caixa");
        } catch (const std::exception& e) {
            ui.errors << QString::fromUtf8(e.what());
        }
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    QVERIFY(boxWriter->wait(300000));
    QVERIFY(labelWriter->wait(300000));
    delete boxWriter;
    delete labelWriter;
    handoff.take();

    QCOMPARE(box.errors.join('\n'), QString());
    QCOMPARE(label.errors.join('\n'), QString());
    QCOMPARE(ui.errors.join('\n'), QString());
    std::set<qint64> all;
    size_t total = 0;
    for (const Record* r : {&box, &label, &ui}) {
        total += r->drawn.size();
        all.insert(r->drawn.begin(), r->drawn.end());
    }
    QCOMPARE(total, size_t(kTotal));
    QCOMPARE(all.size(), total); // no number handed out twice, rolled back or not
    QCOMPARE(countRows("tst_caixa"), box.committed);
    QCOMPARE(countRows("tst_etiqueta"), label.committed);
    QVERIFY(!box.rolledBack.empty());
}

// A worker's connection and its kept statements end with the worker: many short-lived workers
// leave no thread, descriptor or connection behind.
void TstConcurrency::workerConnectionsCloseWithTheirThreads() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    exec(QStringLiteral("CREATE TABLE zelta.tst_caixa (id NUMERIC PRIMARY KEY, quando TIMESTAMP)"));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
    auto cycle = [] {
        QStringList errors;
        Handoff handoff;
        QThread* w = QThread::create([&errors, &handoff] {
            try {
                Transaction tx;
                insertRow("tst_caixa", draw());
                tx.Commit();
                countRows("tst_caixa");
            } catch (const std::exception& e) {
                errors << QString::fromUtf8(e.what());
            }
            handoff.done();
        });
        w->start();
        const bool ended = w->wait(60000);
        delete w;
        handoff.take();
        return ended ? errors.join('\n') : QStringLiteral("worker did not end");
    };
    QCOMPARE(cycle(), QString()); // first use: libraries and caches settle
    const int fds = openDescriptors();
    const int threads = runningThreads();
    const int connections = int(QSqlDatabase::connectionNames().size());
    for (int i = 0; i < 50; ++i)
        QCOMPARE(cycle(), QString());
    QCOMPARE(openDescriptors(), fds);
    // A joined thread may still be leaving the kernel's task list for a moment.
    // (Fewer is no leak: the sanitizer's own helper thread may come and go.)
    QTRY_VERIFY_WITH_TIMEOUT(runningThreads() <= threads, 10000);
    QCOMPARE(int(QSqlDatabase::connectionNames().size()), connections);
    QCOMPARE(countRows("tst_caixa"), 51);
}

// A server whose slots are all taken refuses a new connection at once, in words that name the
// setting; a slot that frees is taken by the next try.
namespace {
// The superuser's session on a private cluster, given up after 2 s when it does not answer.
ConnectionSpec specOf(const test::PrivatePostgres& server) {
    ConnectionSpec spec;
    spec.driver = QStringLiteral("QPSQL");
    spec.host = QStringLiteral("127.0.0.1");
    spec.port = server.port();
    spec.user = QStringLiteral("postgres");
    spec.database = QStringLiteral("postgres");
    spec.connectTimeoutS = 2;
    return spec;
}
} // namespace

void TstConcurrency::serverWithoutFreeSlots() {
    if (!test::postgresAvailable()) {
        if (test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
    }
    test::PrivatePostgres server;
    server.setServerOptions(
        QStringLiteral("-c max_connections=3 -c superuser_reserved_connections=0 -c max_wal_senders=0"));
    QString why;
    if (!server.start(&why)) QFAIL(qPrintable(QStringLiteral("private PostgreSQL cluster: ") + why));
    const ConnectionSpec spec = specOf(server);
    QStringList abertas;
    for (int i = 0; i < 3; ++i) {
        abertas << QStringLiteral("pa_slot_%1").arg(i);
        openConnection(abertas.last(), spec);
    }
    try {
        openConnection(QStringLiteral("pa_slot_extra"), spec);
        QFAIL("a fourth connection was opened");
    } catch (const EDatabaseError& e) {
        QVERIFY2(
            e.Message().startsWith(QStringLiteral("o servidor não tem conexões livres (max_connections)")),
            qPrintable(e.Message()));
        QVERIFY(e.Transient());
    }
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("pa_slot_extra")));
    closeConnection(abertas.takeLast());
    openConnection(QStringLiteral("pa_slot_extra"), spec);
    abertas << QStringLiteral("pa_slot_extra");
    for (const QString& n : abertas)
        closeConnection(n);
}

void TstConcurrency::serverRestartUnderRunningWorker() {
    if (!test::postgresAvailable()) {
        if (test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
    }
    test::PrivatePostgres server;
    QString why;
    if (!server.start(&why)) QFAIL(qPrintable(QStringLiteral("private PostgreSQL cluster: ") + why));

    const ConnectionSpec spec = specOf(server);
    const QString mainName = QStringLiteral("pa_restart_main");
    openConnection(mainName, spec);
    TDatabase alias(QStringLiteral("Data_Base"));
    alias.SetHandle(mainName);
    exec(QStringLiteral("CREATE TABLE scratch (v INTEGER)"));

    std::atomic_bool stop{false};
    std::atomic_int successes{0};
    std::mutex mutex;
    QStringList nonTransient;
    int transient = 0;
    QThread* worker = QThread::create([&] {
        for (int i = 0; !stop; ++i) {
            try {
                TQuery ins;
                ins.SQL.Add("INSERT INTO scratch (v) VALUES (:V)");
                ins.ParamByName("V").setAsInteger(i);
                ins.ExecSQL();
                TQuery sel;
                sel.SQL.Add("SELECT COUNT(*) AS n FROM scratch");
                sel.Open();
                ++successes;
            } catch (const EDatabaseError& e) {
                std::lock_guard<std::mutex> lock(mutex);
                if (e.Transient())
                    ++transient;
                else
                    nonTransient << e.Message();
            }
            QThread::msleep(20);
        }
    });
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(successes > 5, 30000);
    QVERIFY(server.restart());
    const int afterRestart = successes;
    // The same worker, never restarted, works again once the server is back.
    QTRY_VERIFY_WITH_TIMEOUT(successes > afterRestart + 5, 60000);
    QVERIFY(worker->isRunning());
    stop = true;
    QVERIFY(worker->wait(60000));
    delete worker;
    {
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(nonTransient.join('\n'), QString());
        QVERIFY2(transient > 0, "the restart was not noticed by the worker");
    }
    QVERIFY(alias.Reconnections() >= 1);
    // The user-interface thread's connection is reopened too.
    TQuery sel;
    sel.SQL.Add("SELECT COUNT(*) AS n FROM scratch");
    sel.Open();
    QVERIFY(sel.FieldByName("n").AsInteger() >= successes);
    alias.SetHandle(QString());
    closeConnection(mainName);
}

QTEST_GUILESS_MAIN(TstConcurrency)
#include "tst_concurrency.moc"
