// The checks and recording of a box, end to end: the station started headless on the demo plant
// for its Torfresma line, linesim as the equipment, and the real database. Every box sent leaves
// exactly one status row and one answer the line can act on. The tares and the closing of an
// order item are checked on a reading thread built for that line, against the same database.
#include "EstacaoTeste.h"
#include "LinesimProcesso.h"
#include "LinhasStatus.h"
#include "P_Query.h"
#include "P_ThreadRegistry.h"
#include "PaTestDb.h"
#include "U_ModeloConsulta.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ProducaoAutomatizada_Grade.h"
#include "U_ThreadLeitura.h"

#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
using pa::test::contar;
using pa::test::executar;
using pa::test::portaLivre;
using pa::test::Status;

const double kIdFixo = 99999001; // first status row of the fixture

// The rows the station wrote (the fixture's own rows left out), oldest first.
QList<Status> linhasDeStatus() {
    return pa::test::linhasDeStatus(kIdFixo);
}

using pa::test::binario;

// linesim as the line's Torfresma equipment (closed loop: the next box once the last one was
// answered), with the printer listener when asked.
class Linesim {
public:
    bool iniciar(int porta, const QString& roteiro, int portaImpressora = 0) {
        QStringList argumentos{
            QStringLiteral("--torfresma"),        QStringLiteral("127.0.0.1:%1").arg(porta),
            QStringLiteral("--torfresma-script"), m_sim.roteiro(QStringLiteral("roteiro.txt"), roteiro),
            QStringLiteral("--reply-timeout"),    QStringLiteral("5000")};
        if (portaImpressora)
            argumentos << QStringLiteral("--printer") << QString::number(portaImpressora)
                       << QStringLiteral("--printer-out") << impressos();
        return m_sim.iniciar(argumentos, 0);
    }
    QStringList respostas() const { return m_sim.respostas(QStringLiteral("torfresma")); }
    // What the printer listener received.
    QString impressos() const { return m_sim.arquivo(QStringLiteral("impressora.txt")); }
    int etiquetasImpressas() const {
        QFile f(impressos());
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("^XA")) : 0;
    }

private:
    pa::test::LinesimProcesso m_sim;
};
} // namespace

class TstCiclo : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TF_ProducaoAutomatizada> form;
    int porta = 0;

    // The demo plant with the station's user on every line, no status rows but the fixture's,
    // and pre-labels built to fail: one on an inactive line, one whose sample is still to be
    // taken, one already produced.
    bool abrir(const QString& db) {
        base = pa::test::create(db, true);
        if (!base) return false;
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));
        executar(QStringLiteral(
            "INSERT INTO zelta_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
            "peso_liquido, pecas, amostra) VALUES (2612149001, 6, 1, 18.0, 8, 'N')"));
        executar(QStringLiteral(
            "INSERT INTO zelta_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
            "peso_liquido, pecas, amostra) VALUES (2612149002, 3, 1, 18.0, 8, 'S')"));
        executar(QStringLiteral(
                     "INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, "
                     "id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_criacao, mensagem_erro) "
                     "VALUES (%1, 3, 2612140002, 9000001, {SYSDATE}, 'Gerado Lote Entrada')")
                     .arg(qint64(kIdFixo)));
        executar(QStringLiteral(
                     "INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, "
                     "id_linha_producao, id_pre_etiqueta, data_criacao, mensagem_erro, origem_automatica) "
                     "VALUES (%1, 3, 2612147777, {SYSDATE}, 'sem pre-etiqueta', 1)")
                     .arg(qint64(kIdFixo) + 1));
        porta = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 "
                                "WHERE id_linha_producao = 3")
                     .arg(porta));
        return true;
    }
    bool mostrar() { return pa::test::mostrar(form, QStringLiteral("Linha 03 - Cortes Especiais")); }
    bool iniciar() { return pa::test::iniciar(*form); }
    bool parar() { return pa::test::parar(*form); }
    bool abrirOuPular(const QString& db) {
        if (abrir(db)) return true;
        if (pa::test::underCi() || db == QLatin1String("sqlite")) qWarning("database not available");
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        qputenv("ClientName", "ESTACAO-DEMO");
        QVERIFY2(QFile::exists(binario("tools/linesim/linesim")), "linesim not built");
    }
    void cleanup() {
        if (form) parar();
        form.reset();
        base.reset();
    }

    // A box built to fail one check: one error row with the check's code, listed in the grid's
    // rows, and one "400: " answer to the line, given after the row.
    void caixaRecusada_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("caixa");
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<QVariant>("preEtiqueta");
        const struct {
            const char* nome;
            const char* caixa;
            const char* codigo;
            QVariant preEtiqueta;
        } casos[] = {
            {"product code 0", "raw 0000000002612140004R1008%19825g", "ERROR_0001", QVariant()},
            // Recorded as pre-label 0: the grid lists it with the rows of no pre-label.
            {"pre-label of zeros", "box product=100101 prelabel=0 pieces=8 weight=19.825", "ERROR_0001", 0.0},
            {"pre-label already produced", "box product=100101 prelabel=2612140002 pieces=8 weight=19.825",
             "ERROR_0005", 2612140002.0},
            {"pre-label unknown", "box product=100101 prelabel=2612148888 pieces=8 weight=19.825",
             "ERROR_0004", QVariant()},
            {"line inactive", "box product=100101 prelabel=2612149001 pieces=8 weight=19.825", "ERROR_0014",
             2612149001.0},
            {"sample not taken", "box product=100101 prelabel=2612149002 pieces=8 weight=19.825",
             "ERROR_0018", 2612149002.0},
            {"weight zero", "box product=100101 prelabel=2612140005 pieces=8 grams=0", "ERROR_0002",
             2612140005.0},
            {"weight not a number", "raw 0001001012612140005R1008%12a45g", "ERROR_0002", 2612140005.0},
        };
        for (const char* db : {"sqlite", "postgres"})
            for (const auto& c : casos)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(db), QLatin1String(c.nome))))
                    << QString::fromLatin1(db) << QString::fromLatin1(c.caixa)
                    << QString::fromLatin1(c.codigo) << c.preEtiqueta;
    }
    void caixaRecusada() {
        QFETCH(QString, db);
        QFETCH(QString, caixa);
        QFETCH(QString, codigo);
        QFETCH(QVariant, preEtiqueta);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        QVERIFY(mostrar());
        QVERIFY(iniciar());
        Linesim sim;
        QVERIFY(sim.iniciar(porta, caixa + QLatin1Char('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(!sim.respostas().isEmpty(), 10000);
        // The answer went out after the row: the row is there when the answer is.
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).mensagem, TextoErro(codigo));
        QCOMPARE(rows.at(0).preEtiqueta.isNull(), preEtiqueta.isNull());
        if (!preEtiqueta.isNull()) QCOMPARE(rows.at(0).preEtiqueta.toDouble(), preEtiqueta.toDouble());
        QVERIFY(rows.at(0).loteEntrada.isNull());
        QCOMPARE(rows.at(0).linha.toInt(), codigo == QLatin1String("ERROR_0014") ? 6 : 3);
        QCOMPARE(rows.at(0).origem.toInt(), 1);
        QCOMPARE(sim.respostas(), QStringList{QStringLiteral("400: ") + TextoErro(codigo)});
        QCOMPARE(contar(QStringLiteral(
                     "SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000")),
                 0);
        QVERIFY(parar());
        // The grid lists the line's rows of the day, an error row naming a pre-label that does
        // not exist too.
        form->cxDateEdit1->setDate(QDate::currentDate());
        form->GradeProducao->CarregarTudo();
        QStringList naGrade;
        for (int l = 0; l < form->DS_MainTable->Linhas(); ++l)
            naGrade << form->DS_MainTable->Valor(l, QStringLiteral("mensagem")).toString();
        QVERIFY2(naGrade.contains(QStringLiteral("sem pre-etiqueta")),
                 qPrintable(naGrade.join(QLatin1Char('|'))));
        if (codigo != QLatin1String("ERROR_0014")) QVERIFY(naGrade.contains(TextoErro(codigo)));
    }

    // Boxes of line 1's order (item limits 0.5 to 60 kg, 0 to 99 pieces) sent through the
    // Torfresma line: recorded boxes get one production row with their net weight, tare, dates,
    // order and box number, one success row, one label at the printer and "200: "; the item
    // closes with the box that reaches its planned 30 kg; the standard weight "V" (10 kg, 0.5
    // either way) records 10 for a net 10.3 and refuses 10.6; weights and piece counts beyond
    // the item's limits are refused.
    void caixasGravadas_data() { pa::test::addDialectRows(); }
    void caixasGravadas() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        const int impressora = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = "
                                "'tcp://127.0.0.1:%1'")
                     .arg(impressora));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET id_layout_exp = 9001 "
                                "WHERE id_tabela_pcp = 5501"));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET quantidade_produzir = 30 "
                                "WHERE id_item_tabela_pcp = 55012"));
        executar(
            QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET qtd_minima_pecas = 3, qtd_maxima_pecas = 5 "
                           "WHERE id_item_tabela_pcp = 55013"));
        QVERIFY(mostrar());
        QVERIFY(iniciar());
        Linesim sim;
        // Pre-labels of line 1: 2612300001, ...09, ...17 hold product 100102 (tare 0.5),
        // ...07 and ...15 product 100108 (standard weight, tare 0.5), ...02 product 100103
        // (tare 0.5), ...03 product 100104 (tare 0.4).
        QVERIFY(sim.iniciar(porta,
                            QStringLiteral("box product=100102 prelabel=2612300001 pieces=4 weight=18.91\n"
                                           "box product=100102 prelabel=2612300009 pieces=4 weight=18.91\n"
                                           "box product=100102 prelabel=2612300017 pieces=4 weight=18.91\n"
                                           "box product=100108 prelabel=2612300007 pieces=4 grams=10800\n"
                                           "box product=100108 prelabel=2612300015 pieces=4 grams=11100\n"
                                           "box product=100103 prelabel=2612300002 pieces=4 grams=900\n"
                                           "box product=100104 prelabel=2612300003 pieces=4 grams=61000\n"
                                           "box product=100103 prelabel=2612300010 pieces=2 weight=18.91\n"
                                           "box product=100103 prelabel=2612300018 pieces=6 weight=18.91\n"),
                            impressora));
        QTRY_COMPARE_WITH_TIMEOUT(sim.respostas().size(), 9, 30000);
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 9);
        const QString ok = QStringLiteral("Gerado Lote Entrada");
        QCOMPARE(rows.at(0).mensagem, ok);
        QCOMPARE(rows.at(1).mensagem, ok);
        // The item closed: its order is no longer offered for the product.
        QCOMPARE(rows.at(2).mensagem, TextoErro(QStringLiteral("ERROR_0006")));
        QCOMPARE(rows.at(3).mensagem, ok);
        QCOMPARE(rows.at(4).mensagem, TextoErro(QStringLiteral("ERROR_0015")));
        QCOMPARE(rows.at(5).mensagem, TextoErro(QStringLiteral("ERROR_0008")));
        QCOMPARE(rows.at(6).mensagem, TextoErro(QStringLiteral("ERROR_0009")));
        QCOMPARE(rows.at(7).mensagem, TextoErro(QStringLiteral("ERROR_0011")));
        QCOMPARE(rows.at(8).mensagem, TextoErro(QStringLiteral("ERROR_0012")));
        QStringList esperadas;
        for (const Status& r : rows)
            esperadas << (r.mensagem == ok ? QStringLiteral("200: Transação OK")
                                           : QStringLiteral("400: ") + r.mensagem);
        QCOMPARE(sim.respostas(), esperadas);

        // The production rows, each named by its success row.
        pa::TQuery le;
        le.SQL.SetText(QStringLiteral(
            "SELECT le.id_lote_entrada, le.peso, le.tara_total, le.quantidade, le.id_tabela_pcp,\n"
            "       le.id_item_tabela_pcp, le.numero_caixa, le.data_producao, le.data_validade,\n"
            "       le.peso_padrao_real, le.id_linha_producao, le.origem, le.tipo_movimento,\n"
            "       pa.id_pre_etiqueta\n"
            "  FROM zelta_pcp.lote_entrada le\n"
            "  JOIN zelta_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada\n"
            " WHERE le.id_lote_entrada < 9000000\n"
            " ORDER BY le.id_lote_entrada"));
        le.Open();
        QCOMPARE(le.RecordCount(), 3);
        const double pesos[] = {18.41, 18.41, 10.0};
        const double padrao[] = {0, 0, 10.3};
        const double preEtiquetas[] = {2612300001, 2612300009, 2612300007};
        QStringList caixas;
        for (int i = 0; i < 3; ++i, le.Next()) {
            QCOMPARE(le.FieldByName("peso").AsFloat(), pesos[i]);
            QCOMPARE(le.FieldByName("tara_total").AsFloat(), 0.5);
            QCOMPARE(le.FieldByName("quantidade").AsInteger(), 4);
            QCOMPARE(le.FieldByName("id_tabela_pcp").AsInteger(), 5501);
            QCOMPARE(le.FieldByName("id_linha_producao").AsInteger(), 1);
            QCOMPARE(le.FieldByName("id_pre_etiqueta").AsFloat(), preEtiquetas[i]);
            QCOMPARE(le.FieldByName("origem").AsString(), QStringLiteral("P"));
            QCOMPARE(le.FieldByName("tipo_movimento").AsInteger(), 101);
            if (padrao[i] == 0)
                QVERIFY(le.FieldByName("peso_padrao_real").IsNull());
            else
                QCOMPARE(le.FieldByName("peso_padrao_real").AsFloat(), padrao[i]);
            // The company's mask with the plant code of the line.
            const QString caixa = le.FieldByName("numero_caixa").AsString();
            QVERIFY2(caixa.size() == 11 && caixa.endsWith(QLatin1String("001")), qPrintable(caixa));
            caixas << caixa;
            const QDateTime producao = le.FieldByName("data_producao").AsDateTime();
            QVERIFY(producao.isValid());
            QCOMPARE(le.FieldByName("data_validade").AsDateTime().date(), producao.date().addDays(30));
        }
        QCOMPARE(QSet<QString>(caixas.begin(), caixas.end()).size(), 3);
        QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.item_tabela_pcp "
                                       "WHERE id_item_tabela_pcp = 55012 AND situacao = 'C'")),
                 1);
        // One label per recorded box.
        QTRY_COMPARE_WITH_TIMEOUT(sim.etiquetasImpressas(), 3, 10000);
        QVERIFY(parar());
    }

    // A box recorded whose label cannot be made (here its layout cannot be read): the box keeps
    // its production row and its one status row, which now tells the label's failure, and the
    // line hears that failure once, instead of a success followed by an error.
    // On PostgreSQL the update that writes the failure into the row also loses its connection
    // twice: it waits for the database and is written once it answers.
    void falhaEtiqueta_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<int>("cortes");
        QTest::newRow("sqlite") << QStringLiteral("sqlite") << 0;
        QTest::newRow("postgres") << QStringLiteral("postgres") << 0;
        QTest::newRow("postgres, the failure's update cut twice") << QStringLiteral("postgres") << 2;
    }
    void falhaEtiqueta() {
        QFETCH(QString, db);
        QFETCH(int, cortes);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        executar(
            QStringLiteral("ALTER TABLE zelta_pcp.item_tabela_pcp DROP COLUMN id_layout_exp_reprocesso"));
        if (cortes > 0) {
            // The sequence is the trigger's memory: it is not rolled back with the session's work.
            executar(QStringLiteral("CREATE SEQUENCE zelta_pcp.tst_corte"));
            executar(QStringLiteral(
                         "CREATE FUNCTION zelta_pcp.tst_corte() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                         "BEGIN\n"
                         "  IF NEW.mensagem_erro LIKE 'ERROR_9992%' AND nextval('zelta_pcp.tst_corte') <= %1 "
                         "THEN\n"
                         "    PERFORM pg_terminate_backend(pg_backend_pid());\n"
                         "  END IF;\n"
                         "  RETURN NEW;\n"
                         "END $$")
                         .arg(cortes));
            executar(QStringLiteral("CREATE TRIGGER tst_corte BEFORE UPDATE ON zelta_pcp.producao_automatica "
                                    "FOR EACH ROW EXECUTE FUNCTION zelta_pcp.tst_corte()"));
        }
        QVERIFY(mostrar());
        QVERIFY(iniciar());
        Linesim sim;
        QVERIFY(sim.iniciar(
            porta, QStringLiteral("box product=100102 prelabel=2612300001 pieces=4 weight=18.91\n"
                                  "box product=100102 prelabel=2612300009 pieces=4 weight=18.91\n")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.respostas().size(), 2, 20000);
        const QString falha = QStringLiteral("ERROR_9992: Erro na impressão da etiqueta testeira");
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 2);
        for (const Status& r : rows) {
            QCOMPARE(r.mensagem, falha);
            QVERIFY(!r.loteEntrada.isNull());
        }
        QCOMPARE(sim.respostas(),
                 (QStringList{QStringLiteral("400: ") + falha, QStringLiteral("400: ") + falha}));
        QCOMPARE(contar(QStringLiteral(
                     "SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000")),
                 2);
        // The trap went off, and the station runs on.
        if (cortes > 0)
            QVERIFY(contar(QStringLiteral("SELECT last_value FROM zelta_pcp.tst_corte")) > cortes);
        QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
        QVERIFY(parar());
    }

    // A refused box on a line that prints error labels gets one error label, printed before the
    // line hears the refusal.
    void etiquetaDeErro_data() { pa::test::addDialectRows(); }
    void etiquetaDeErro() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        const int impressora = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = "
                                "'tcp://127.0.0.1:%1'")
                     .arg(impressora));
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET imprime_etiqueta_erro = 1, "
                                "id_layout_pre_etq_erro = 9002 WHERE id_linha_producao = 3"));
        QVERIFY(mostrar());
        QVERIFY(iniciar());
        Linesim sim;
        QVERIFY(sim.iniciar(porta,
                            QStringLiteral("box product=100101 prelabel=2612148888 pieces=8 weight=19.825\n"),
                            impressora));
        QTRY_VERIFY_WITH_TIMEOUT(!sim.respostas().isEmpty(), 20000);
        QCOMPARE(sim.etiquetasImpressas(), 1);
        QCOMPARE(linhasDeStatus().size(), 1);
        QVERIFY(parar());
    }

    // A string whose product code is letters: a box refused for it (ERROR_0001) with its own row,
    // which keeps the pre-label, the line told "400: ", and the station runs on.
    void produtoIlegivel_data() { pa::test::addDialectRows(); }
    void produtoIlegivel() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        QVERIFY(mostrar());
        QVERIFY(iniciar());
        Linesim sim;
        QVERIFY(sim.iniciar(porta, QStringLiteral("raw ABCDEFGHI2612140004R1008%19825g\n")));
        QTRY_VERIFY_WITH_TIMEOUT(!sim.respostas().isEmpty(), 10000);
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).mensagem, TextoErro(QStringLiteral("ERROR_0001")));
        QCOMPARE(rows.at(0).stringPlc, QStringLiteral("ABCDEFGHI2612140004R1008%19825g"));
        QCOMPARE(rows.at(0).preEtiqueta.toLongLong(), Q_INT64_C(2612140004));
        QCOMPARE(sim.respostas(),
                 QStringList{QStringLiteral("400: ") + TextoErro(QStringLiteral("ERROR_0001"))});
        QTest::qWait(300);
        QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
        QCOMPARE(form->btnInicio->text(), QStringLiteral("Parar"));
        QVERIFY(parar());
    }

    // The tares of a box: the packaging's plastic bag, the box tare of its pieces (never the
    // previous box's), the order item's own tares, and the hook and hanger tares of carcasses
    // on a hook ("CCO"), the product's above the company's.
    void tara_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("ajuste"); // statements run before the tare
        QTest::addColumn<QString>("pecas");
        QTest::addColumn<double>("pTara");
        QTest::addColumn<double>("taraAgregada");
        QTest::addColumn<double>("taraEtiqueta");
        const struct {
            const char* nome;
            const char* ajuste;
            const char* pecas;
            double pTara, agregada, etiqueta;
        } casos[] = {
            // Product 1: box tare 0.45. Bag: outer 0.30, bag 0.02: 0.45 - 0.28.
            {"plastic bag",
             "INSERT INTO zelta_ven.embalagem (codigo_embalagem, peso, utiliza_embalagem_plastica, "
             "peso_embalagem_plastica) VALUES (1, 0.30, 1, 0.02);"
             "UPDATE zelta_ven.produto SET codigo_embalagem = 1 WHERE sequencial_produto = 1",
             "08", 0.17, 0.30, 0.45},
            {"pieces", "UPDATE zelta_ven.produto SET tara_peca = 0.01 WHERE sequencial_produto = 1", "10",
             0.55, 0, 0.55},
            {"no pieces", "UPDATE zelta_ven.produto SET tara_peca = 0.01 WHERE sequencial_produto = 1", "",
             0.45, 0, 0.45},
            {"order item's tares",
             "INSERT INTO zelta_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
             "tara_ordem_producao, tara_embalagem) VALUES (77, 5501, 1, 0.6, 0.1)",
             "08", 0.7, 0, 0.7},
            {"hook, company's",
             "UPDATE zelta_ven.produto SET tipo_classificacao = 'CCO' WHERE sequencial_produto = 1;"
             "UPDATE zelta_pcp.parametros SET tara_carretilha = 0.5",
             "08", 0.95, 0, 0.45},
            {"hook, product's",
             "UPDATE zelta_ven.produto SET tipo_classificacao = 'CCO', tara_carretilha = 0.7 "
             "WHERE sequencial_produto = 1;"
             "UPDATE zelta_pcp.parametros SET tara_carretilha = 0.5",
             "08", 1.15, 0, 0.45},
            {"hook and hanger",
             "UPDATE zelta_ven.produto SET tipo_classificacao = 'CCO', utiliza_gancheira = 1 "
             "WHERE sequencial_produto = 1;"
             "UPDATE zelta_pcp.parametros SET tara_carretilha = 0.5, tara_gancheira = 0.25",
             "08", 1.2, 0, 0.45},
            {"hanger without a hook product",
             "UPDATE zelta_ven.produto SET utiliza_gancheira = 1 WHERE sequencial_produto = 1;"
             "UPDATE zelta_pcp.parametros SET tara_gancheira = 0.25",
             "08", 0.45, 0, 0.45},
        };
        for (const char* db : {"sqlite", "postgres"})
            for (const auto& c : casos)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(db), QLatin1String(c.nome))))
                    << QString::fromLatin1(db) << QString::fromLatin1(c.ajuste)
                    << QString::fromLatin1(c.pecas) << c.pTara << c.agregada << c.etiqueta;
    }
    void tara() {
        QFETCH(QString, db);
        QFETCH(QString, ajuste);
        QFETCH(QString, pecas);
        QFETCH(double, pTara);
        QFETCH(double, taraAgregada);
        QFETCH(double, taraEtiqueta);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        for (const QString& sql : ajuste.split(QLatin1Char(';')))
            executar(sql);
        QVERIFY(mostrar());
        form->GuardarValoresLinha();
        TThreadLeitura t(form->Linha);
        t.Parametros = {};
        {
            pa::TQuery p;
            p.SQL.SetText(QStringLiteral("SELECT * FROM zelta_pcp.parametros WHERE codigo_empresa = 1"));
            p.Open();
            for (const QString& c : p.FieldNames())
                t.Parametros.insert(c.toLower(), p.FieldByName(c).AsVariant());
        }
        // The order resolution's product and item.
        t.Q_DetalhesProduto.SQL.SetText(
            QStringLiteral("SELECT p.codigo_produto, p.sequencial_produto, p.tipo_classificacao, "
                           "p.utiliza_gancheira, p.tara_gancheira, p.tara_carretilha "
                           "FROM zelta_ven.produto p WHERE p.codigo_produto = :codigo_produto"));
        t.Q_DetalhesProduto.ParamByName(QStringLiteral("codigo_produto"))
            .setAsString(QStringLiteral("100101"));
        t.Q_DetalhesProduto.Open();
        t.Q_OrdemProducao.SQL.SetText(QStringLiteral("SELECT 77 AS id_item_tabela_pcp FROM dual"));
        t.Q_OrdemProducao.Open();
        // A box of ten pieces before: its count must not reach this box.
        t.FPecas = QStringLiteral("10");
        t.CalcularTara();
        t.FPecas = pecas;
        t.CalcularTara();
        QCOMPARE(TThreadLeitura::ArredondaTara(t.p_tara), pTara);
        QCOMPARE(TThreadLeitura::ArredondaTara(t.taraAgregada), taraAgregada);
        QCOMPARE(TThreadLeitura::TaraEtiqueta(t.p_tara, t.p_pesoCarretilha, t.p_pesoGancheira,
                                              t.peso_embalagem_agregado, t.taraAgregada),
                 taraEtiqueta);
    }

    // The label's tare to the gram, halves away from zero, step by step.
    void taraEtiqueta_data() {
        QTest::addColumn<double>("tara");
        QTest::addColumn<double>("carretilha");
        QTest::addColumn<double>("gancheira");
        QTest::addColumn<double>("agregado");
        QTest::addColumn<double>("agregada");
        QTest::addColumn<double>("esperada");
        QTest::newRow("1.2346") << 1.2346 << 0.0 << 0.0 << 0.0 << 0.0 << 1.235;
        QTest::newRow("-1.2346") << -1.2346 << 0.0 << 0.0 << 0.0 << 0.0 << -1.235;
        QTest::newRow("half up") << 1.2345 << 0.0 << 0.0 << 0.0 << 0.0 << 1.235;
        QTest::newRow("half, negative") << -1.2345 << 0.0 << 0.0 << 0.0 << 0.0 << -1.235;
        QTest::newRow("hook and hanger out") << 1.7346 << 0.3 << 0.2 << 0.0 << 0.0 << 1.235;
        QTest::newRow("bag in") << 0.17 << 0.0 << 0.0 << 0.02 << 0.30 << 0.45;
    }
    void taraEtiqueta() {
        QFETCH(double, tara);
        QFETCH(double, carretilha);
        QFETCH(double, gancheira);
        QFETCH(double, agregado);
        QFETCH(double, agregada);
        QFETCH(double, esperada);
        QCOMPARE(TThreadLeitura::TaraEtiqueta(tara, carretilha, gancheira, agregado, agregada), esperada);
    }

    // The order item is closed by the production row that reaches its planned quantity (with
    // the tolerance not added), counted in boxes or summed in kg; an item with nothing planned closes at
    // once.
    void itemConcluido_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("unidade");
        QTest::addColumn<double>("planejada");
        QTest::addColumn<QList<double>>("pesos");
        QTest::addColumn<QString>("situacao");
        for (const char* db : {"sqlite", "postgres"}) {
            const QString d = QString::fromLatin1(db);
            QTest::newRow(qPrintable(d + ", kg below"))
                << d << "K" << 1000.0 << QList<double>{500.0, 499.9} << "A";
            QTest::newRow(qPrintable(d + ", kg reached"))
                << d << "K" << 1000.0 << QList<double>{500.0, 499.9, 0.1} << "C";
            QTest::newRow(qPrintable(d + ", boxes below"))
                << d << "U" << 3.0 << QList<double>{20.0, 20.0} << "A";
            QTest::newRow(qPrintable(d + ", boxes reached"))
                << d << "U" << 3.0 << QList<double>{1.0, 1.0, 1.0} << "C";
            QTest::newRow(qPrintable(d + ", nothing planned"))
                << d << "K" << 0.0 << QList<double>{18.0} << "C";
        }
    }
    void itemConcluido() {
        QFETCH(QString, db);
        QFETCH(QString, unidade);
        QFETCH(double, planejada);
        QFETCH(QList<double>, pesos);
        QFETCH(QString, situacao);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        executar(
            QStringLiteral("INSERT INTO zelta_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, "
                           "sequencial_produto, quantidade_produzir, situacao) VALUES (78, 5501, 1, %1, 'A')")
                .arg(planejada));
        int id = 8000001;
        for (double peso : pesos)
            executar(
                QStringLiteral("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, sequencial_produto, "
                               "peso, id_item_tabela_pcp, producao) VALUES (%1, 1, %2, 78, 1)")
                    .arg(id++)
                    .arg(peso));
        // A row that is not production does not count.
        executar(
            QStringLiteral("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, sequencial_produto, peso, "
                           "id_item_tabela_pcp, producao) VALUES (8009999, 1, 5000, 78, 0)"));
        QVERIFY(mostrar());
        form->GuardarValoresLinha();
        TThreadLeitura t(form->Linha);
        t.Q_DetalhesProduto.SQL.SetText(
            QStringLiteral("SELECT 78 AS id_item_tabela_pcp, p.sequencial_produto, "
                           "CAST(:unidade AS VARCHAR(1)) AS tipo_unidade_medida "
                           "FROM zelta_ven.produto p WHERE p.sequencial_produto = 1"));
        t.Q_DetalhesProduto.ParamByName(QStringLiteral("unidade")).setAsString(unidade);
        t.Q_DetalhesProduto.Open();
        t.FCodigoProduto = QStringLiteral("100101");
        t.VerificaQuantidadeProduzida();
        pa::TQuery q;
        q.SQL.SetText(
            QStringLiteral("SELECT situacao FROM zelta_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 78"));
        q.Open();
        QCOMPARE(q.Fields(0).AsString(), situacao);
    }
};

QTEST_MAIN(TstCiclo)
#include "tst_ciclo.moc"
