// The module's threads over its whole life, driven through the same routines as its entry points:
// the non-modal station is opened, label batches print on the module's executor while their window
// steps work on the station, the station is closed and the module is unloaded, fifty times over.
// Nothing may be left behind: no thread, no open descriptor, no batch still running once its
// station has closed, and no window step after its station has gone.
#include "LoteTeste.h"
#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "P_UiCall.h"
#include "PaTestDb.h"
#include "U_ExecutorEtiquetas.h"
#include "U_Modulo.h"
#include "U_ProducaoAutomatizada.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace pa;
using labeltest::LoteTeste;
using labeltest::RelatorioLotes;

namespace {

int contar(const char* pasta) {
    return int(QDir(QString::fromLatin1(pasta)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}
int threads() {
    return contar("/proc/self/task");
}
// Without the descriptor of the listing itself.
int descritores() {
    return contar("/proc/self/fd") - 1;
}
QStringList listaDescritores() {
    QStringList l;
    const QDir d(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        l << fd + QStringLiteral(" -> ") + QFile::symLinkTarget(d.filePath(fd));
    return l;
}

} // namespace

class TstModuloThreads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void ciclos_data() { test::addDialectRows(); }
    void ciclos();

private:
    // One life of the module.
    void ciclo(const QString& host, int numero, const std::shared_ptr<RelatorioLotes>& relatorio,
               std::atomic_int& passosAposFechar);
    QTemporaryDir m_dir;
    QTemporaryDir m_temp;
};

void TstModuloThreads::initTestCase() {
    // The role the module's own connections (the label workers') enable.
    QVERIFY(pa::test::ownSettingsFile("[Database]\nRolePassword=demo-role\n"));
    setHeadless(true);
    QVERIFY(m_dir.isValid());
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", m_temp.path().toLocal8Bit());
}

void TstModuloThreads::ciclo(const QString& host, int numero,
                             const std::shared_ptr<RelatorioLotes>& relatorio,
                             std::atomic_int& passosAposFechar) {
    ModuloDBSync(host);
    ModuloAbrirEstacao(false);
    QPointer<TF_ProducaoAutomatizada> estacao(F_ProducaoAutomatizada);
    QVERIFY(estacao);
    QVERIFY(estacao->isVisible());
    auto fechada = std::make_shared<std::atomic_bool>(false);
    connect(estacao, &QObject::destroyed, [fechada] { *fechada = true; });

    // Batches of the station: the window steps touch its widgets, as the station's own would.
    TF_ProducaoAutomatizada* f = estacao;
    const int etiquetasAntes = relatorio->etiquetas;
    QList<std::shared_ptr<Completion>> lotes;
    for (int i = 0; i < 3; ++i) {
        auto lote = std::make_unique<LoteTeste>(relatorio);
        TEtiqueta e;
        e.qtdEtiquetas = 6;
        e.idLayoutImpressao = 9003;
        e.codigoProduto = QStringLiteral("100101");
        e.pesoLiquido = 12.345;
        e.portaImpressora = m_dir.filePath(QStringLiteral("ciclo-%1-%2.out").arg(numero).arg(i));
        e.usaSpoolImpressora = i == 2; // one batch beside the print lock
        e.janela.contexto = UiContext(f);
        e.janela.iniciarProgresso = [f, fechada, &passosAposFechar](int) {
            if (*fechada) ++passosAposFechar;
            f->edtprogresso->setToolTip(QString());
        };
        e.janela.textoStatus = [f, fechada, &passosAposFechar](const QString& texto) {
            if (*fechada) ++passosAposFechar;
            f->edtprogresso->setToolTip(texto);
        };
        lote->copiarEtiqueta(e, false);
        lote->pausaMs = 20;
        lotes << TExecutorEtiquetas::IniciarLote(std::move(lote));
    }
    // Close while they print.
    QTRY_VERIFY_WITH_TIMEOUT(relatorio->etiquetas > etiquetasAntes, 60000);
    estacao->close();
    QTRY_VERIFY_WITH_TIMEOUT(!estacao, 60000);
    // The station waited for its batches before freeing anything.
    for (const auto& l : lotes)
        QVERIFY(l->done());
    QCOMPARE(ThreadRegistry::active(f), 0);
    ModuloLibExit();
    QCOMPARE(ThreadRegistry::active(), 0);
}

void TstModuloThreads::ciclos() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    // A failed life still unloads the module before its database goes.
    const auto descarga = qScopeGuard([] { ModuloLibExit(); });
    auto relatorio = std::make_shared<RelatorioLotes>();
    std::atomic_int passosAposFechar{0};

    // The first life loads what stays loaded for the whole process (plugins, fonts, drivers).
    ciclo(t->connectionName, 0, relatorio, passosAposFechar);
    if (QTest::currentTestFailed()) return;
    QTRY_COMPARE(labeltest::threadsChamadas("pa-etiquetas"), 0);
    const int threadsAntes = threads();
    const int descritoresAntes = descritores();
    const QStringList listaAntes = listaDescritores();

    for (int i = 1; i <= 50; ++i) {
        ciclo(t->connectionName, i, relatorio, passosAposFechar);
        if (QTest::currentTestFailed()) return;
    }

    // The workers' threads have ended; their last instructions may still be on the way out.
    QTRY_COMPARE(threads(), threadsAntes);
    QTRY_COMPARE_WITH_TIMEOUT(descritores(), descritoresAntes, 10000);
    if (descritores() != descritoresAntes) qWarning() << listaAntes << listaDescritores();
    QCOMPARE(passosAposFechar.load(), 0);
    QVERIFY2(relatorio->Mensagens().isEmpty(), qPrintable(relatorio->Mensagens().join(" / ")));
    QVERIFY(relatorio->etiquetas >= 51);
    QCOMPARE(relatorio->liberados.load(), 51 * 3);
    QCOMPARE(pendingUiCalls(), 0);
}

QTEST_MAIN(TstModuloThreads)
#include "tst_modulo_threads.moc"
