// The module loaded by a host whose application object cannot carry windows (a QCoreApplication):
// the module says so once in the log, refuses its entry points with an exception the host can
// catch, and tears down cleanly, instead of aborting the host on its first window.
#include <QCoreApplication>
#include <QLibrary>
#include <QMutex>
#include <QStringList>
#include <QTest>
#include <stdexcept>

namespace {
using DBSyncFn = void (*)(void*, const char*, void*);
using AbrirFn = void (*)(void*, bool);
using LibExitFn = void (*)();

QMutex g_mutex;
QStringList g_criticos;
QtMessageHandler g_anterior = nullptr;

void capturar(QtMsgType tipo, const QMessageLogContext& ctx, const QString& msg) {
    if (tipo == QtCriticalMsg || tipo == QtFatalMsg) {
        QMutexLocker l(&g_mutex);
        g_criticos << msg;
    }
    if (g_anterior) g_anterior(tipo, ctx, msg);
}

// The message of whatever the entry point threw; empty when it returned normally.
template <typename F> QString excecaoDe(F&& chamada) {
    try {
        chamada();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("<exceção desconhecida>");
    }
    return QString();
}
} // namespace

class TstModuloSemQApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void semJanelasOModuloRecusaEAvisaUmaVez() {
        QVERIFY(!QCoreApplication::instance()->inherits("QApplication"));
        g_anterior = qInstallMessageHandler(capturar);
        QLibrary lib(QStringLiteral(PA_PLUGIN_PATH));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        auto dbSync = reinterpret_cast<DBSyncFn>(lib.resolve("DBSync"));
        auto abrir = reinterpret_cast<AbrirFn>(lib.resolve("Ex_F_ProducaoAutomatizada"));
        auto libExit = reinterpret_cast<LibExitFn>(lib.resolve("LibExit"));
        QVERIFY(dbSync && abrir && libExit);

        const QString sync = excecaoDe([&] { dbSync(nullptr, "conexao_do_host", nullptr); });
        QVERIFY2(sync.contains(QLatin1String("QApplication")), qPrintable(sync));
        for (const bool modal : {true, false}) {
            const QString aberta = excecaoDe([&] { abrir(nullptr, modal); });
            QVERIFY2(aberta.contains(QLatin1String("QApplication")), qPrintable(aberta));
        }
        QCOMPARE(excecaoDe([&] { libExit(); }), QString());
        qInstallMessageHandler(g_anterior);

        QMutexLocker l(&g_mutex);
        QCOMPARE(g_criticos.size(), 1);
        QVERIFY2(g_criticos.first().contains(QLatin1String("QApplication")), qPrintable(g_criticos.first()));
        QVERIFY2(g_criticos.first().contains(QLatin1String("QCoreApplication")),
                 qPrintable(g_criticos.first()));
    }
};

QTEST_GUILESS_MAIN(TstModuloSemQApplication)
#include "tst_modulosemqapplication.moc"
