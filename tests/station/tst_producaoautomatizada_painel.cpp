// The operator's side panel of the station window, read from its models: the equipment of a
// running Aplipack line (linesim as its server, a second linesim as its label printer) through a
// loss of the server and its return; the day's boxes per hour and refusals per code against the
// status rows, for every line and one; a refusal code filtering the grid; the last label against
// the last production lot; and the window's actions while its PostgreSQL server is stopped.
#include "EstacaoTeste.h"
#include "LinesimProcesso.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "PaTestDb.h"
#include "PrivatePostgres.h"
#include "U_ModeloConsulta.h"
#include "U_Preview.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Painel.h"
#include "U_ThreadLeitura.h"

#include <QBarSet>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <array>

namespace {

using pa::test::executar;
using Linesim = pa::test::LinesimProcesso;
using pa::test::binario;

const QDate kDiaDemo(2026, 12, 14);
constexpr int kLinha = 1;
const QString kDescricaoLinha = QStringLiteral("Linha 01 - Desossa Dianteiro");

// What the status rows of a day say, counted here on their own: per hour recorded and refused
// (a message that begins with an error code), and the refused ones per code.
struct Contagem {
    std::array<int, 24> gravadas{}, recusadas{};
    QMap<QString, int> porCodigo;
};
Contagem contarDia(const QDate& dia, int linha) {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT data_criacao, mensagem_erro, id_linha_producao "
                                 "FROM zelta_pcp.producao_automatica"));
    q.Open();
    Contagem c;
    for (q.First(); !q.Eof(); q.Next()) {
        const QDateTime quando = q.FieldByName("data_criacao").AsDateTime();
        if (quando.date() != dia) continue;
        if (linha != 0 && q.FieldByName("id_linha_producao").AsInteger() != linha) continue;
        const QString m = q.FieldByName("mensagem_erro").AsString().trimmed();
        const int h = quando.time().hour();
        if (m.startsWith(QLatin1String("ERROR_")) && m.mid(6, 4).toInt() != 0) {
            ++c.recusadas[size_t(h)];
            ++c.porCodigo[m.left(10)];
        } else {
            ++c.gravadas[size_t(h)];
        }
    }
    return c;
}

// The panel's bars and refusal table against the rows.
void compararResumo(const TPainelOperador& p, const Contagem& esperado) {
    for (int h = 0; h < 24; ++h) {
        QCOMPARE(int(p.BarrasGravadas->at(h)), esperado.gravadas[size_t(h)]);
        QCOMPARE(int(p.BarrasRecusadas->at(h)), esperado.recusadas[size_t(h)]);
    }
    QMap<QString, int> painel;
    for (const TModeloRecusas::Recusa& r : p.Recusas->Recusas()) {
        QVERIFY2(!r.descricao.isEmpty(), qPrintable(r.codigo));
        painel[r.codigo] = int(r.quantidade);
    }
    QCOMPARE(painel, esperado.porCodigo);
}

// One box of the Aplipack run: the line's own demo pre-labels and order (as in the suppliers'
// run), a repeated pre-label (ERROR_0005) and an overweight box (ERROR_0009) among them.
QString roteiroAplipack() {
    const char* caixas[] = {
        "box product=100102 prelabel=2612300001 pieces=4 grams=18910\n",
        "box product=100103 prelabel=2612300002 pieces=0 grams=20500\n",
        "box product=100102 prelabel=2612300001 pieces=4 grams=19300\n",
        "box product=100104 prelabel=2612300003 pieces=6 grams=61000\n",
        "box product=100106 prelabel=2612300005 pieces=12 grams=23050\n",
    };
    QString r;
    for (const char* c : caixas)
        r += QString::fromLatin1(c);
    return r;
}
constexpr int kCaixasAplipack = 5;

TEstadoEquipamento estado(const TF_ProducaoAutomatizada& f, TEquipamento e) {
    return f.PainelOperador->Equipamentos->Estado(e);
}

} // namespace

class TstProducaoAutomatizadaPainel : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TF_ProducaoAutomatizada> form;

    bool abrir(const QString& db) {
        base = pa::test::create(db, true);
        if (!base) return false;
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        qputenv("ClientName", "ESTACAO-DEMO");
    }
    void cleanup() {
        if (form) pa::test::parar(*form);
        form.reset();
        base.reset();
        pa::setHeadless(true);
    }

    // The demo plant's day: every line (rows without a line included) and one line, on both
    // databases; hour boundaries and codes as the rows have them.
    void resumoDoDia_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("linha");
        QTest::addColumn<int>("idLinha");
        for (const char* db : {"sqlite", "postgres"}) {
            QTest::addRow("%s, every line", db) << db << "TODAS" << 0;
            QTest::addRow("%s, one line", db) << db << kDescricaoLinha << kLinha;
        }
    }
    void resumoDoDia() {
        QFETCH(QString, db);
        QFETCH(QString, linha);
        QFETCH(int, idLinha);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        form = std::make_unique<TF_ProducaoAutomatizada>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->cxDateEdit1->setDate(kDiaDemo);
        form->SelecionarLinha(form->DBLookupComboBox1->findText(linha));
        form->btnatualizarClick();
        TPainelOperador& p = *form->PainelOperador;
        QTRY_VERIFY(p.ConsultasResumo() > 0);
        const Contagem esperado = contarDia(kDiaDemo, idLinha);
        QVERIFY(!esperado.porCodigo.isEmpty());
        compararResumo(p, esperado);

        // A code picked in the refusal table: the grid shows its rows only, and all of them.
        const QString codigo = p.Recusas->Recusas().first().codigo;
        p.vistaRecusas->clicked(p.Recusas->index(0, TModeloRecusas::ColCodigo));
        QCOMPARE(p.CodigoFiltrado(), codigo);
        QAbstractItemModel* grade = form->cxGrid1DBTableView1->model();
        QCOMPARE(grade->rowCount(), esperado.porCodigo.value(codigo));
        const int colMensagem = grade->columnCount() - 1;
        for (int r = 0; r < grade->rowCount(); ++r)
            QVERIFY(grade->index(r, colMensagem).data().toString().startsWith(codigo));
        // A refresh meanwhile keeps the filter; the same code again shows every row.
        form->btnatualizarClick();
        QCOMPARE(form->cxGrid1DBTableView1->model()->rowCount(), esperado.porCodigo.value(codigo));
        p.vistaRecusas->clicked(p.Recusas->index(0, TModeloRecusas::ColCodigo));
        QCOMPARE(p.CodigoFiltrado(), QString());
        QCOMPARE(form->cxGrid1DBTableView1->model(), form->DS_MainTable);
        QCOMPARE(form->cxGrid1DBTableView1->model()->rowCount(), form->DS_MainTable->Linhas());

        // Another day: nothing.
        form->cxDateEdit1->setDate(kDiaDemo.addDays(1));
        form->btnatualizarClick();
        QTRY_COMPARE(p.Recusas->rowCount(), 0);
        compararResumo(p, Contagem());
    }

    // The Aplipack line running with a display: its equipment, the hour's boxes, the last label,
    // and the conveyor server lost and back.
    void linhaEmExecucao() {
        pa::setHeadless(false);
        QVERIFY2(QFile::exists(binario("tools/linesim/linesim")), "linesim not built");
        QVERIFY(abrir(QStringLiteral("sqlite")));
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET imprime_etiqueta_erro = 0"));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET id_layout_exp = 9001 "
                                "WHERE id_tabela_pcp BETWEEN 5501 AND 5505"));
        executar(QStringLiteral("UPDATE zelta_pcp.pre_etiqueta SET id_alfa = "
                                "SUBSTR(CAST(id_pre_etiqueta AS VARCHAR(20)), 4, 7) WHERE id_alfa IS NULL"));
        Linesim impressora;
        QVERIFY(
            impressora.iniciar({"--printer", "0", "--printer-out", impressora.arquivo("etiquetas.prn")}, 1));
        executar(
            QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = 'tcp://127.0.0.1:%1'")
                .arg(impressora.porta(QStringLiteral("printer"))));
        const int porta = pa::test::portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                                "port_automatizacao = %1 WHERE id_linha_producao = %2")
                     .arg(porta)
                     .arg(kLinha));
        auto esteira = std::make_unique<Linesim>();
        const QString roteiro = esteira->roteiro(QStringLiteral("aplipack.txt"), roteiroAplipack());
        QVERIFY(esteira->iniciar({"--aplipack", QString::number(porta), "--aplipack-script", roteiro,
                                  "--aplipack-interval", "300"},
                                 1));

        QVERIFY(pa::test::mostrar(form, kDescricaoLinha));
        QVERIFY(form->PainelOperador->isVisible());
        QVERIFY(pa::test::iniciar(*form));
        TF_ProducaoAutomatizada& f = *form;
        const TModeloEquipamentos& eq = *f.PainelOperador->Equipamentos;
        QTRY_COMPARE_WITH_TIMEOUT(
            pa::test::contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica")),
            kCaixasAplipack, 20000);
        QTRY_COMPARE(estado(f, TEquipamento::Esteira), TEstadoEquipamento::Conectado);
        QTRY_VERIFY2(eq.Mensagens(TEquipamento::Esteira) >= kCaixasAplipack,
                     qPrintable(QString::number(eq.Mensagens(TEquipamento::Esteira))));
        QCOMPARE(eq.Falhas(TEquipamento::Esteira), 0);
        QVERIFY(eq.UltimaMensagem(TEquipamento::Esteira).isValid());
        // Three boxes recorded, each with its label on the printer.
        QTRY_COMPARE_WITH_TIMEOUT(eq.Mensagens(TEquipamento::Impressora), 3, 10000);
        QCOMPARE(estado(f, TEquipamento::Impressora), TEstadoEquipamento::Conectado);
        QCOMPARE(eq.Falhas(TEquipamento::Impressora), 0);
        for (const TEquipamento e : {TEquipamento::Leitor, TEquipamento::Balanca, TEquipamento::CLP})
            QCOMPARE(estado(f, e), TEstadoEquipamento::NaoUsado);
        // The views are the models' (the rows' state text as the operator reads it).
        QCOMPARE(f.PainelOperador->vistaEquipamentos->model(), f.PainelOperador->Equipamentos);
        QCOMPARE(
            eq.data(eq.index(int(TEquipamento::Esteira), TModeloEquipamentos::ColEstado), Qt::DisplayRole)
                .toString(),
            QStringLiteral("Conectado"));

        // The last label: the production lot of the run's last recorded box.
        pa::TQuery lote;
        lote.SQL.SetText(QStringLiteral(
            "SELECT le.numero_caixa, le.peso, le.data_producao, le.data_validade, p.codigo_produto, "
            "pl.numero_lote FROM zelta_pcp.producao_automatica pa "
            "JOIN zelta_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada "
            "JOIN zelta_ven.produto p ON p.sequencial_produto = le.sequencial_produto "
            "LEFT JOIN zelta_pcp.parametro_lote pl ON pl.id_parametro_lote = le.id_parametro_lote "
            "ORDER BY pa.id_producao_automatica DESC"));
        lote.Open();
        QVERIFY(!lote.IsEmpty());
        const TModeloUltimaEtiqueta& etq = *f.PainelOperador->UltimaEtiqueta;
        const QString caixa = lote.FieldByName("numero_caixa").AsString();
        QTRY_COMPARE(etq.Valor(TModeloUltimaEtiqueta::Caixa), caixa);
        const double numeroLote = lote.FieldByName("numero_lote").AsFloat();
        QCOMPARE(etq.Valor(TModeloUltimaEtiqueta::Lote),
                 numeroLote > 0 ? QString::number(qlonglong(numeroLote)) : QString());
        QCOMPARE(etq.Valor(TModeloUltimaEtiqueta::Produto), lote.FieldByName("codigo_produto").AsString());
        QCOMPARE(etq.Valor(TModeloUltimaEtiqueta::PesoLiquido),
                 QLocale().toString(lote.FieldByName("peso").AsFloat(), 'f', 3));
        QCOMPARE(etq.Valor(TModeloUltimaEtiqueta::DataProducao),
                 lote.FieldByName("data_producao").AsDateTime().toString("dd/MM/yyyy"));
        QCOMPARE(etq.Valor(TModeloUltimaEtiqueta::DataValidade),
                 lote.FieldByName("data_validade").AsDateTime().toString("dd/MM/yyyy"));
        QVERIFY(!etq.Falhou());
        QVERIFY(QFile(impressora.arquivo("etiquetas.prn")).size() > 0);
        // Its picture, drawn by the renderer's process from the text the printer received last.
        if (TPainelOperador::RenderizadorEtiquetas().isEmpty()) {
            if (pa::test::underCi()) QFAIL("label renderer not installed (scripts/setup)");
            qInfo("label renderer not installed: the last label's picture is not checked");
        } else {
            // Drawn for someone looking at its tab.
            f.PainelOperador->Abas->setCurrentIndex(TPainelOperador::kAbaEtiqueta);
            const auto ultimaImpressa = [&] {
                QFile prn(impressora.arquivo("etiquetas.prn"));
                const QString zpl = f.PainelOperador->ZplDaFigura().trimmed();
                return prn.open(QIODevice::ReadOnly) && !zpl.isEmpty() &&
                       QString::fromUtf8(prn.readAll()).trimmed().endsWith(zpl);
            };
            QTRY_VERIFY_WITH_TIMEOUT(ultimaImpressa(), 30000);
            QVERIFY(f.PainelOperador->ZplDaFigura().contains(caixa));
            // The demo box label: 4 x 6 inches at 203 dpi.
            QCOMPARE(f.PainelOperador->FiguraEtiqueta().size(), QSize(812, 1219));
            QVERIFY(f.PainelOperador->lblFiguraEtiqueta->pixmap().width() > 0);
        }

        // The hour's bars and the refusals: the rows', after the coalesced refresh of the grid.
        f.SolicitarAtualizacao();
        QTRY_COMPARE_WITH_TIMEOUT(f.PainelOperador->Recusas->rowCount(), 2, 10000);
        compararResumo(*f.PainelOperador, contarDia(f.cxDateEdit1->date(), kLinha));
        QCOMPARE(f.PainelOperador->Recusas->Quantidade(QStringLiteral("ERROR_0005")), 1);

        // The server goes away: reconnecting, with failures counted; back once it is there again.
        const auto corrida = ThreadLeitura->Conclusao();
        esteira.reset();
        QTRY_COMPARE_WITH_TIMEOUT(estado(f, TEquipamento::Esteira), TEstadoEquipamento::Reconectando, 10000);
        QVERIFY(eq.Falhas(TEquipamento::Esteira) >= 1);
        QVERIFY(eq.TextoEstado(TEquipamento::Esteira).startsWith(QStringLiteral("Reconectando")));
        // Back with one more box, its printer gone meanwhile: the label's failure shows (its
        // message box answered as without a display).
        pa::setHeadless(true);
        impressora.parar();
        esteira = std::make_unique<Linesim>();
        const QString mais = esteira->roteiro(
            QStringLiteral("mais.txt"), QStringLiteral("box product=100105 prelabel=2612300004 pieces=4 "
                                                       "grams=20000\n"));
        QVERIFY(esteira->iniciar({"--aplipack", QString::number(porta), "--aplipack-script", mais}, 1));
        QTRY_COMPARE_WITH_TIMEOUT(estado(f, TEquipamento::Esteira), TEstadoEquipamento::Conectado, 20000);
        QVERIFY(ThreadLeitura && ThreadLeitura->Conclusao() == corrida);
        QTRY_COMPARE_WITH_TIMEOUT(estado(f, TEquipamento::Impressora), TEstadoEquipamento::Perdido, 15000);
        QCOMPARE(eq.Falhas(TEquipamento::Impressora), 1);
        QVERIFY(etq.Falhou());
        QCOMPARE(etq.Valor(TModeloUltimaEtiqueta::Produto), QStringLiteral("100105"));
        QVERIFY2(etq.Valor(TModeloUltimaEtiqueta::Situacao).startsWith(QStringLiteral("Falhou: ")),
                 qPrintable(etq.Valor(TModeloUltimaEtiqueta::Situacao)));

        // Stopped: nothing in use, what the run counted stays.
        QVERIFY(pa::test::parar(f));
        QCOMPARE(estado(f, TEquipamento::Esteira), TEstadoEquipamento::NaoUsado);
        QVERIFY(eq.Mensagens(TEquipamento::Esteira) >= kCaixasAplipack);
    }

    // The window's actions with its PostgreSQL server stopped under it: each gives up at once and
    // says so, and the window goes on.
    void acoesSemBanco() {
        if (!pa::test::postgresAvailable()) {
            if (pa::test::underCi()) QFAIL("PostgreSQL test server not running");
            QSKIP("PostgreSQL test server not running");
        }
        pa::test::PrivatePostgres servidor;
        QString motivo;
        if (!servidor.start(&motivo)) QFAIL(qPrintable(QStringLiteral("own PostgreSQL cluster: ") + motivo));
        const QByteArray portaAnterior = qgetenv("PA_PG_PORT");
        qputenv("PA_PG_PORT", QByteArray::number(servidor.port()));
        base = pa::test::createPostgres(true);
        qputenv("PA_PG_PORT", portaAnterior);
        QVERIFY(base);
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        form = std::make_unique<TF_ProducaoAutomatizada>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        TF_ProducaoAutomatizada& f = *form;
        f.cxDateEdit1->setDate(kDiaDemo);
        f.SelecionarLinha(f.DBLookupComboBox1->findText(QStringLiteral("TODAS")));
        f.btnatualizarClick();
        const int linhas = f.DS_MainTable->Linhas();
        QVERIFY(linhas > 0);
        QTRY_VERIFY(f.PainelOperador->Recusas->rowCount() > 0);
        const int consultas = f.PainelOperador->ConsultasResumo();

        QVERIFY(servidor.stop());
        const QString semBanco = QStringLiteral("Banco de dados indisponível");
        // The refresh button.
        f.edtprogresso->clear();
        f.LimparMonitor();
        f.btnatualizarClick();
        QVERIFY2(f.edtprogresso->text().startsWith(semBanco), qPrintable(f.edtprogresso->text()));
        QVERIFY(f.TextoMonitor().contains(semBanco));
        QCOMPARE(f.DS_MainTable->Linhas(), linhas);
        // The error table: no preview opens.
        f.edtprogresso->clear();
        bool previa = false;
        QTimer::singleShot(0, form.get(), [&] {
            if (auto* p = form->findChild<TF_Preview*>()) {
                previa = true;
                p->B_SairClick();
            }
        });
        f.btnTabelaErrosClick();
        QVERIFY(!previa);
        QVERIFY2(f.edtprogresso->text().startsWith(semBanco), qPrintable(f.edtprogresso->text()));
        // The panel's summary keeps what it shows; its filter needs no database.
        f.PainelOperador->SolicitarResumo(true);
        QTest::qWait(200);
        QCOMPARE(f.PainelOperador->ConsultasResumo(), consultas);
        QVERIFY(f.PainelOperador->Recusas->rowCount() > 0);
        f.PainelOperador->FiltrarCodigo(f.PainelOperador->Recusas->Recusas().first().codigo);
        QVERIFY(f.cxGrid1DBTableView1->model()->rowCount() > 0);
        f.PainelOperador->FiltrarCodigo(QString());

        // The server back: the same actions work again.
        QVERIFY(servidor.resume());
        f.edtprogresso->clear();
        f.btnatualizarClick();
        QCOMPARE(f.DS_MainTable->Linhas(), linhas);
        QVERIFY(!f.edtprogresso->text().startsWith(semBanco));
    }
};

QTEST_MAIN(TstProducaoAutomatizadaPainel)
#include "tst_producaoautomatizada_painel.moc"
