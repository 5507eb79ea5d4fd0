// Calls from workers to the user-interface thread, and the registry that stops and waits for the
// module's threads. Every case runs real threads against this test's event loop.
#include "P_Exception.h"
#include "P_ThreadRegistry.h"
#include "P_UiCall.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

using namespace pa;

namespace {

// Waits, without running the event loop, until `n` calls from workers are waiting for their turn.
bool esperarPendentes(int n) {
    QElapsedTimer t;
    t.start();
    while (pendingUiCalls() < n && t.elapsed() < 20000)
        QThread::msleep(1);
    return pendingUiCalls() >= n;
}

// A registered worker that waits until it is asked to stop.
struct Trabalhador {
    std::shared_ptr<Completion> fim;
    std::shared_ptr<Completion> parar = std::make_shared<Completion>();
    QThread* thread = nullptr;

    explicit Trabalhador(const void* dono) {
        auto p = parar;
        auto f = std::make_shared<Completion>();
        thread = QThread::create([p, f] {
            Completion::Guard g(f);
            p->wait();
        });
        QThread* t = thread;
        fim = ThreadRegistry::add(
            QStringLiteral("trabalhador"), dono, [p] { p->finish(); },
            [t] {
                t->wait();
                delete t;
            },
            f);
        thread->start();
    }
};

} // namespace

class TstUiCall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workerCallRunsOnUiThread();
    void uiThreadRunsAtOnce_data();
    void uiThreadRunsAtOnce();
    void failures();
    void workerReleased_data();
    void workerReleased();
    void queuedCallForFreedContextNeverRuns();
    void stopAndWaitWithWorkerInACall_data();
    void stopAndWaitWithWorkerInACall();
    void stopsOnlyTheOwner();
    void workAddedWhileItsOwnerStopsIsStoppedToo();
    void timeoutKeepsWorkRegistered();
    void completion();
    void waitForOnTheUiThread();
};

void TstUiCall::workerCallRunsOnUiThread() {
    QObject janela;
    const UiContext c(&janela);
    std::atomic<QThread*> onde{nullptr};
    std::atomic_int resultado{-1};
    std::unique_ptr<QThread> w(QThread::create([&, c] {
        int valor = 0;
        const bool ok = callOnUi(c, [&] {
            onde = QThread::currentThread();
            valor = 42;
        });
        resultado = ok ? valor : -2;
    }));
    w->start();
    QTRY_VERIFY_WITH_TIMEOUT(w->isFinished(), 20000);
    QCOMPARE(resultado.load(), 42);
    QCOMPARE(onde.load(), QThread::currentThread());
}

void TstUiCall::uiThreadRunsAtOnce_data() {
    QTest::addColumn<bool>("enfileirada");
    QTest::newRow("blocking") << false;
    QTest::newRow("queued") << true;
}

void TstUiCall::uiThreadRunsAtOnce() {
    QFETCH(bool, enfileirada);
    QObject janela;
    bool rodou = false;
    QVERIFY(callOnUi(
        UiContext(&janela), [&] { rodou = true; }, enfileirada ? UiCallMode::Queued : UiCallMode::Blocking));
    QVERIFY(rodou);
    QCOMPARE(pendingUiCalls(), 0);
}

// A blocking call's failure reaches the worker that made it; a queued call's failure is logged and
// the event loop goes on serving calls.
void TstUiCall::failures() {
    QObject janela;
    const UiContext c(&janela);
    std::atomic_bool recebida{false};
    std::atomic_bool depois{false};
    std::unique_ptr<QThread> w(QThread::create([&, c] {
        try {
            callOnUi(c, [] { throw Exception(QStringLiteral("falhou na janela")); });
        } catch (const Exception& e) {
            recebida = e.Message() == QLatin1String("falhou na janela");
        }
        callOnUi(
            c, [] { throw std::runtime_error("ninguem espera"); }, UiCallMode::Queued);
        callOnUi(c, [&] { depois = true; });
    }));
    w->start();
    QTRY_VERIFY_WITH_TIMEOUT(w->isFinished(), 20000);
    QVERIFY(recebida);
    QVERIFY(depois);
}

void TstUiCall::workerReleased_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<bool>("semEventos"); // released even while this thread runs no events
    QTest::newRow("window freed") << "freed" << false;
    QTest::newRow("window closing") << "closing" << true;
    QTest::newRow("module shutting down") << "shutdown" << true;
}

// A worker blocked in a call returns false, and the call never runs, when its window goes or the
// module shuts down; later calls give up at once.
void TstUiCall::workerReleased() {
    QFETCH(QString, como);
    QFETCH(bool, semEventos);
    auto janela = std::make_unique<QObject>();
    const UiContext c(janela.get());
    std::atomic_bool rodou{false};
    std::atomic_int resultado{-1};
    std::unique_ptr<QThread> w(QThread::create([&, c] { resultado = callOnUi(c, [&] { rodou = true; }); }));
    w->start();
    QVERIFY(esperarPendentes(1));
    if (como == "freed")
        janela.reset();
    else if (como == "closing")
        closeUiContext(janela.get());
    else
        beginUiShutdown();
    if (semEventos)
        QVERIFY(w->wait(20000));
    else
        QTRY_VERIFY_WITH_TIMEOUT(w->isFinished(), 20000);
    QCOMPARE(resultado.load(), 0);
    QCOMPARE(pendingUiCalls(), 0);

    std::unique_ptr<QThread> outra(
        QThread::create([&, c] { resultado = callOnUi(c, [&] { rodou = true; }); }));
    outra->start();
    QVERIFY(outra->wait(20000));
    QCOMPARE(resultado.load(), 0);
    QVERIFY(!callOnUi(c, [&] { rodou = true; }));
    QCoreApplication::processEvents();
    QVERIFY(!rodou);
    endUiShutdown();
}

void TstUiCall::queuedCallForFreedContextNeverRuns() {
    auto janela = std::make_unique<QObject>();
    const UiContext c(janela.get());
    std::atomic_bool rodou{false};
    std::unique_ptr<QThread> w(QThread::create([&, c] {
        callOnUi(
            c, [&] { rodou = true; }, UiCallMode::Queued);
    }));
    w->start();
    QVERIFY(w->wait(20000));
    QCOMPARE(pendingUiCalls(), 1);
    janela.reset();
    QCoreApplication::processEvents();
    QCOMPARE(pendingUiCalls(), 0);
    QVERIFY(!rodou);
}

void TstUiCall::stopAndWaitWithWorkerInACall_data() {
    QTest::addColumn<QString>("como");
    QTest::newRow("window closes") << "close";
    QTest::newRow("module unloads") << "shutdown";
    QTest::newRow("stop, window still open") << "stop";
}

// A registered worker keeps calling its window until asked to stop. Stopping finds it blocked in a
// call and must neither deadlock nor leave it behind: the call is given up (window closing, module
// unloading) or served by the waiting event loop (a plain stop).
void TstUiCall::stopAndWaitWithWorkerInACall() {
    QFETCH(QString, como);
    QObject janela;
    const UiContext c(&janela);
    auto fim = std::make_shared<Completion>();
    std::atomic_int passos{0};
    QThread* t = QThread::create([c, fim, &passos] {
        Completion::Guard g(fim);
        while (!fim->stopRequested())
            if (!callOnUi(c, [&] { ++passos; })) break;
    });
    std::atomic_bool juntado{false};
    ThreadRegistry::add(
        QStringLiteral("leitura"), &janela, {},
        [t, &juntado] {
            t->wait();
            juntado = true;
        },
        fim);
    t->start();
    QVERIFY(esperarPendentes(1));
    const int antes = passos;
    bool ok = false;
    if (como == "close")
        ok = ThreadRegistry::closeOwner(&janela, 20000);
    else if (como == "shutdown")
        ok = ThreadRegistry::shutdownModule(20000);
    else
        ok = ThreadRegistry::stopAndWait(&janela, 20000);
    QVERIFY(ok);
    QVERIFY(fim->done());
    QVERIFY(juntado);
    QCOMPARE(ThreadRegistry::active(), 0);
    QCOMPARE(pendingUiCalls(), 0);
    if (como == "stop")
        QCOMPARE(passos.load(), antes + 1); // the waiting call was served, then the stop was seen
    else
        QCOMPARE(passos.load(), antes);
    delete t;
    ThreadRegistry::restartModule();
}

void TstUiCall::stopsOnlyTheOwner() {
    QObject a, b;
    Trabalhador ta(&a), tb(&b), modulo(nullptr);
    QCOMPARE(ThreadRegistry::active(), 3);
    QVERIFY(ThreadRegistry::stopAndWait(&a, 20000));
    QVERIFY(ta.fim->done());
    QVERIFY(!tb.fim->done());
    QVERIFY(!modulo.fim->done());
    QCOMPARE(ThreadRegistry::active(&b), 1);
    QCOMPARE(ThreadRegistry::active(), 2);
    // Everything, owners and the module's own.
    QVERIFY(ThreadRegistry::stopAndWait(nullptr, 20000));
    QVERIFY(tb.fim->done());
    QVERIFY(modulo.fim->done());
    QCOMPARE(ThreadRegistry::active(), 0);
}

// Work handed over while its window is closing (a batch queued by a thread that is itself being
// stopped) is asked to stop at once and waited for as well.
void TstUiCall::workAddedWhileItsOwnerStopsIsStoppedToo() {
    QObject janela;
    std::unique_ptr<Trabalhador> tardio;
    auto fim = std::make_shared<Completion>();
    ThreadRegistry::add(
        QStringLiteral("leitura"), &janela,
        [&] {
            tardio = std::make_unique<Trabalhador>(&janela);
            fim->finish();
        },
        {}, fim);
    QVERIFY(ThreadRegistry::stopAndWait(&janela, 20000));
    QVERIFY(tardio);
    QVERIFY(tardio->parar->done());
    QVERIFY(tardio->fim->done());
    QCOMPARE(ThreadRegistry::active(), 0);
}

void TstUiCall::timeoutKeepsWorkRegistered() {
    QObject janela;
    auto fim = ThreadRegistry::add(QStringLiteral("teimoso"), &janela);
    QVERIFY(!ThreadRegistry::stopAndWait(&janela, 100));
    QVERIFY(fim->stopRequested());
    QCOMPARE(ThreadRegistry::activeNames(&janela), QStringList{"teimoso"});
    fim->finish();
    QVERIFY(ThreadRegistry::stopAndWait(&janela, 1000));
    QCOMPARE(ThreadRegistry::active(), 0);
}

// The end of a unit of work is announced by its guard however the work ends, and can be waited
// for with a limit.
void TstUiCall::completion() {
    auto c = std::make_shared<Completion>();
    QVERIFY(!c->wait(50));
    std::atomic_bool pronto{false};
    std::unique_ptr<QThread> w(QThread::create([c, &pronto] {
        try {
            Completion::Guard g(c);
            while (!pronto)
                QThread::yieldCurrentThread();
            throw std::runtime_error("falha no meio do trabalho");
        } catch (const std::exception&) {
        }
    }));
    w->start();
    QVERIFY(!c->done());
    pronto = true;
    QVERIFY(c->wait(-1));
    QVERIFY(c->done());
    c->finish();
    QVERIFY(c->wait(0));
    QVERIFY(w->wait(20000));
}

// The user-interface thread waits for work that calls it meanwhile: the calls are served, nothing
// deadlocks, and a limit that runs out says so.
void TstUiCall::waitForOnTheUiThread() {
    QObject janela;
    const UiContext c(&janela);
    auto fim = std::make_shared<Completion>();
    auto portao = std::make_shared<Completion>();
    std::atomic_int passos{0};
    std::unique_ptr<QThread> w(QThread::create([c, fim, portao, &passos] {
        Completion::Guard g(fim);
        callOnUi(c, [&] { ++passos; });
        portao->wait();
        callOnUi(c, [&] { ++passos; });
    }));
    w->start();
    QVERIFY(!ThreadRegistry::waitFor(fim, 200));
    QCOMPARE(passos.load(), 1);
    portao->finish();
    QVERIFY(ThreadRegistry::waitFor(fim, 20000));
    QCOMPARE(passos.load(), 2);
    QVERIFY(w->wait(20000));
}

QTEST_GUILESS_MAIN(TstUiCall)
#include "tst_uicall.moc"
