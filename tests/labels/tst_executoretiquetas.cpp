// The module's label executor: batches on a fixed set of workers, the first keeping its database
// connection and the spares giving theirs back, completion state handed out before a batch starts, failures
// that never end the process, stop requests between labels, the module's shutdown, and a stuck printer that
// fails its label instead of holding the print lock.
#include "LoteTeste.h"
#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "PaTestDb.h"
#include "U_ExecutorEtiquetas.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pa;
using labeltest::LoteTeste;
using labeltest::RelatorioLotes;

namespace {

std::unique_ptr<LoteTeste> loteDeLayout(const std::shared_ptr<RelatorioLotes>& r, const QString& destino,
                                        int etiquetas) {
    auto l = std::make_unique<LoteTeste>(r);
    TEtiqueta e;
    e.qtdEtiquetas = etiquetas;
    e.idLayoutImpressao = 9003;
    e.codigoProduto = QStringLiteral("100101");
    e.pesoLiquido = 12.345;
    e.portaImpressora = destino;
    l->copiarEtiqueta(e, false);
    return l;
}

} // namespace

class TstExecutorEtiquetas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lotesNosTrabalhadores_data() { test::addDialectRows(); }
    void lotesNosTrabalhadores();
    void umLotePorVez_data() { test::addDialectRows(); }
    void umLotePorVez();
    void conclusaoAntesDoInicio();
    void falhaNoLote_data();
    void falhaNoLote();
    void paradaEntreEtiquetas();
    void encerramentoDoModulo();
    void impressoraParadaLiberaATrava();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_temp;
};

void TstExecutorEtiquetas::initTestCase() {
    QVERIFY(pa::test::ownSettingsFile("[Printing]\nTcpWriteTimeoutMs=300\n"));
    setHeadless(true);
    QVERIFY(m_dir.isValid());
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", m_temp.path().toLocal8Bit());
}

void TstExecutorEtiquetas::cleanupTestCase() {
    QVERIFY(ThreadRegistry::shutdownModule(30000));
}

// Each case starts with no workers: a worker keeps the connection it opened, and each case (each
// database) has its own.
void TstExecutorEtiquetas::cleanup() {
    QVERIFY(ThreadRegistry::shutdownModule(30000));
    ThreadRegistry::restartModule();
}

// Many batches, two workers: no thread and no database connection per batch, every label printed.
void TstExecutorEtiquetas::lotesNosTrabalhadores() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    auto r = std::make_shared<RelatorioLotes>();
    const auto rodada = [&](int n, const QString& prefixo) {
        QList<std::shared_ptr<Completion>> estados;
        for (int i = 0; i < n; ++i)
            estados << TExecutorEtiquetas::IniciarLote(
                loteDeLayout(r, m_dir.filePath(QStringLiteral("%1-%2-%3.out").arg(db, prefixo).arg(i)), 2));
        for (const auto& c : estados)
            QTRY_VERIFY_WITH_TIMEOUT(c->done(), 60000);
    };
    const int conexoes = int(QSqlDatabase::connectionNames().size());
    rodada(3, QStringLiteral("a"));
    const int trabalhadores = labeltest::threadsChamadas("pa-etiquetas");
    rodada(6, QStringLiteral("b"));

    QCOMPARE(trabalhadores, TExecutorEtiquetas::kTrabalhadores);
    QCOMPARE(labeltest::threadsChamadas("pa-etiquetas"), trabalhadores);
    QVERIFY(int(QSqlDatabase::connectionNames().size()) <= conexoes + TExecutorEtiquetas::kTrabalhadores);
    QCOMPARE(r->etiquetas.load(), 18);
    QCOMPARE(r->liberados.load(), 9);
    QVERIFY2(r->Mensagens().isEmpty(), qPrintable(r->Mensagens().join(" / ")));
    const QSet<QThread*> threads(r->threads.begin(), r->threads.end());
    QVERIFY(threads.size() <= TExecutorEtiquetas::kTrabalhadores);
    QVERIFY(!threads.contains(QThread::currentThread()));
    QVERIFY(r->conexoes.size() <= TExecutorEtiquetas::kTrabalhadores);
    QVERIFY(!r->conexoes.contains(t->connectionName));
    for (int i = 0; i < 6; ++i) {
        QFile f(m_dir.filePath(QStringLiteral("%1-b-%2.out").arg(db).arg(i)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Peso: 12,345 kg"));
    }
    // The workers close their connections before the test database goes.
    QVERIFY(ThreadRegistry::shutdownModule(30000));
}

// A station's labels come one batch at a time: one worker runs them all, on its one connection. A
// batch that comes while another runs goes to a spare, which gives its connection back when done.
void TstExecutorEtiquetas::umLotePorVez() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    auto r = std::make_shared<RelatorioLotes>();
    const int conexoes = int(QSqlDatabase::connectionNames().size());
    for (int i = 0; i < 4; ++i) {
        const auto c = TExecutorEtiquetas::IniciarLote(
            loteDeLayout(r, m_dir.filePath(QStringLiteral("%1-um-%2.out").arg(db).arg(i)), 1));
        QVERIFY(c->wait(60000));
    }
    QCOMPARE(QSet<QThread*>(r->threads.begin(), r->threads.end()).size(), 1);
    QCOMPARE(r->conexoes.size(), 1);
    QCOMPARE(int(QSqlDatabase::connectionNames().size()), conexoes + 1);

    // The first worker held (its batch takes no print lock); the next batch runs on the spare.
    auto portao = std::make_shared<Completion>();
    auto preso = std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem);
    preso->etiqueta.usaSpoolImpressora = true;
    preso->antes = [portao] { portao->wait(); };
    const std::shared_ptr<Completion> c1 = TExecutorEtiquetas::IniciarLote(std::move(preso));
    const std::shared_ptr<Completion> c2 = TExecutorEtiquetas::IniciarLote(
        loteDeLayout(r, m_dir.filePath(db + QStringLiteral("-reserva.out")), 1));
    QVERIFY(c2->wait(60000));
    QCOMPARE(QSet<QThread*>(r->threads.begin(), r->threads.end()).size(), 2);
    QCOMPARE(r->conexoes.size(), 2);
    QTRY_COMPARE(int(QSqlDatabase::connectionNames().size()), conexoes + 1);
    portao->finish();
    QVERIFY(c1->wait(60000));
    QVERIFY2(r->Mensagens().isEmpty(), qPrintable(r->Mensagens().join(" / ")));
    QVERIFY(ThreadRegistry::shutdownModule(30000));
}

// The completion exists before the batch starts, is not done while it runs, and is announced
// only after the batch has been freed on its worker.
void TstExecutorEtiquetas::conclusaoAntesDoInicio() {
    auto r = std::make_shared<RelatorioLotes>();
    auto portao = std::make_shared<Completion>();
    auto lote = std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem);
    lote->antes = [portao] { portao->wait(); };
    const std::shared_ptr<Completion> estado = lote->FprocessoTerminado;
    QVERIFY(!estado->done());
    QCOMPARE(TExecutorEtiquetas::IniciarLote(std::move(lote)), estado);
    QVERIFY(!estado->wait(50));
    QCOMPARE(r->liberados.load(), 0);
    portao->finish();
    QVERIFY(estado->wait(30000));
    QCOMPARE(r->liberados.load(), 1);
    QVERIFY(r->threadDoFim.load() != QThread::currentThread());
    QCOMPARE(r->etiquetas.load(), 1);
}

void TstExecutorEtiquetas::falhaNoLote_data() {
    QTest::addColumn<int>("tipo");
    QTest::newRow("module exception") << 0;
    QTest::newRow("standard exception") << 1;
    QTest::newRow("anything thrown") << 2;
}

// A batch that throws ends with its completion announced; the worker goes on with the next batch.
void TstExecutorEtiquetas::falhaNoLote() {
    QFETCH(int, tipo);
    auto r = std::make_shared<RelatorioLotes>();
    auto falha = std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem);
    falha->antes = [tipo] {
        if (tipo == 0) throw Exception(QStringLiteral("falha do lote"));
        if (tipo == 1) throw std::runtime_error("falha do lote");
        throw 42;
    };
    const auto estadoFalha = TExecutorEtiquetas::IniciarLote(std::move(falha));
    const auto estadoSeguinte =
        TExecutorEtiquetas::IniciarLote(std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem));
    QVERIFY(estadoFalha->wait(30000));
    QVERIFY(estadoSeguinte->wait(30000));
    QCOMPARE(r->etiquetas.load(), 1);
    QCOMPARE(r->liberados.load(), 2);
}

// Closing the window a batch belongs to stops it between labels, and waits for it.
void TstExecutorEtiquetas::paradaEntreEtiquetas() {
    QObject janela;
    auto r = std::make_shared<RelatorioLotes>();
    auto lote = std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem);
    TEtiqueta e;
    e.qtdEtiquetas = 500;
    e.usaSpoolImpressora = true; // the other batch holds no lock either
    e.janela.contexto = UiContext(&janela);
    e.janela.textoStatus = [&janela](const QString& s) { janela.setObjectName(s); };
    lote->copiarEtiqueta(e, false);
    lote->pausaMs = 5;
    const auto estado = TExecutorEtiquetas::IniciarLote(std::move(lote));
    // Another window's batch is left alone.
    QObject outra;
    auto alheio = std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem);
    TEtiqueta ea;
    ea.usaSpoolImpressora = true;
    alheio->copiarEtiqueta(ea, false);
    auto portao = std::make_shared<Completion>();
    alheio->antes = [portao] { portao->wait(); };
    const auto estadoAlheio = TExecutorEtiquetas::IniciarLote(std::move(alheio), &outra);
    QTRY_VERIFY_WITH_TIMEOUT(r->etiquetas.load() >= 2, 30000);
    QVERIFY(ThreadRegistry::closeOwner(&janela, 30000));
    QVERIFY(estado->done());
    QVERIFY(estado->stopRequested());
    QVERIFY(r->etiquetas.load() < 500);
    QVERIFY(!estadoAlheio->stopRequested());
    portao->finish();
    QVERIFY(estadoAlheio->wait(30000));
}

// Unloading the module joins the workers; a batch handed over meanwhile never runs; the next set-up
// starts new workers.
void TstExecutorEtiquetas::encerramentoDoModulo() {
    auto r = std::make_shared<RelatorioLotes>();
    QVERIFY(TExecutorEtiquetas::IniciarLote(std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem))
                ->wait(30000));
    QVERIFY(labeltest::threadsChamadas("pa-etiquetas") > 0);
    QVERIFY(ThreadRegistry::shutdownModule(30000));
    QTRY_COMPARE(labeltest::threadsChamadas("pa-etiquetas"), 0);
    QVERIFY(!TExecutorEtiquetas::Instancia());
    const auto recusado =
        TExecutorEtiquetas::IniciarLote(std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem));
    QVERIFY(recusado->done());
    QCOMPARE(r->etiquetas.load(), 1);
    QCOMPARE(r->liberados.load(), 2);

    ThreadRegistry::restartModule();
    QVERIFY(TExecutorEtiquetas::IniciarLote(std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Contagem))
                ->wait(30000));
    QCOMPARE(r->etiquetas.load(), 2);
    QTRY_COMPARE(labeltest::threadsChamadas("pa-etiquetas"), TExecutorEtiquetas::kTrabalhadores);
}

// A printer port that takes no data (a pipe nobody drains) fails its label with the printer
// message within the printer wait and releases the print lock: the next batch prints.
void TstExecutorEtiquetas::impressoraParadaLiberaATrava() {
    const QString fifo = m_dir.filePath(QStringLiteral("lpt-parada"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const int leitor = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(leitor >= 0);
    const int enchedor = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(enchedor >= 0);
    const QByteArray bloco(4096, 'x');
    while (::write(enchedor, bloco.constData(), size_t(bloco.size())) > 0) {
    }
    const QString arquivo = m_dir.filePath(QStringLiteral("etiqueta.prn"));
    {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("^XA^FDCAIXA^FS^XZ\r\n");
    }
    auto r = std::make_shared<RelatorioLotes>();
    const auto lote = [&](const QString& destino) {
        auto l = std::make_unique<LoteTeste>(r, LoteTeste::Trabalho::Porta);
        TEtiqueta e;
        e.portaImpressora = destino;
        l->copiarEtiqueta(e, false);
        l->arquivoPorta = arquivo;
        return TExecutorEtiquetas::IniciarLote(std::move(l));
    };
    const QString saida = m_dir.filePath(QStringLiteral("lpt-boa.out"));
    const auto parado = lote(fifo);
    const auto seguinte = lote(saida);
    QTRY_VERIFY_WITH_TIMEOUT(parado->done() && seguinte->done(), 30000);
    QCOMPARE(r->Mensagens(), QStringList{"Problemas ao enviar dados para a impressora !"});
    QFile f(saida);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("^XA^FDCAIXA^FS^XZ\r\n"));
    ::close(enchedor);
    ::close(leitor);
}

QTEST_MAIN(TstExecutorEtiquetas)
#include "tst_executoretiquetas.moc"
