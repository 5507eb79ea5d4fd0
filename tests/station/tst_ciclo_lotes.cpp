// Separation lots, sample boxes and orders controlled per lot, end to end: the station started
// headless on the demo plant for its Torfresma line (whose export order separates its boxes into
// lots with samples), linesim as the equipment, and the real database. A box turned away by one
// of these checks leaves one error row and no production row, and the line hears the refusal
// once that row exists; the lots, the pre-labels' places in them and the sample boxes are read
// back from the database.
#include "EstacaoTeste.h"
#include "LinesimProcesso.h"
#include "LinhasStatus.h"
#include "P_Database.h"
#include "P_Query.h"
#include "PaTestDb.h"
#include "U_Datamodule_Library.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ThreadLeitura.h"

#include <QComboBox>
#include <QDate>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <cmath>
#include <memory>

namespace {
using pa::test::portaLivre;

const QString kGravada = QStringLiteral("Gerado Lote Entrada");

// A fixture statement that fails fails the test (the checks after it show what is missing).
void executar(const QString& sql) {
    try {
        pa::TQuery q;
        q.SQL.SetText(sql);
        q.ExecSQL();
    } catch (const std::exception& e) {
        QTest::qFail(qPrintable(sql + QStringLiteral(": ") + QString::fromUtf8(e.what())), __FILE__,
                     __LINE__);
    }
}
QVariant valor(const QString& sql) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Fields(0).AsVariant();
}
int contar(const QString& sql) {
    return valor(sql).toInt();
}
double kg(const QVariant& v) {
    return std::round(v.toDouble() * 1000) / 1000;
}

using pa::test::linhasDeStatus;
using pa::test::Status;

// A pre-label's place in its separation lot and its sample marks.
struct PreEtiqueta {
    qint64 id = 0;
    QVariant lote;
    int sequencia = 0;
    QString amostra;
    int amostraAutomatica = 0;
    QVariant dataSeparacao;
    QVariant usuarioSeparacao;
};
PreEtiqueta preEtiqueta(qint64 id) {
    pa::TQuery q;
    q.SQL.SetText(
        QStringLiteral("SELECT id_lote_separacao, sequencia_etiqueta, amostra, amostra_automatica,\n"
                       "       data_separacao_amostra, user_separacao_amostra\n"
                       "  FROM zelta_pcp.pre_etiqueta WHERE id_pre_etiqueta = :id"));
    q.ParamByName(QStringLiteral("id")).setAsFloat(double(id));
    q.Open();
    return PreEtiqueta{id,
                       q.FieldByName("id_lote_separacao").AsVariant(),
                       int(q.FieldByName("sequencia_etiqueta").AsInteger()),
                       q.FieldByName("amostra").AsString(),
                       int(q.FieldByName("amostra_automatica").AsInteger()),
                       q.FieldByName("data_separacao_amostra").AsVariant(),
                       q.FieldByName("user_separacao_amostra").AsVariant()};
}
// The pre-labels of a lot by their place in it.
QList<PreEtiqueta> preEtiquetasDoLote(const QVariant& lote) {
    pa::TQuery q;
    q.SQL.SetText(
        QStringLiteral("SELECT id_pre_etiqueta FROM zelta_pcp.pre_etiqueta\n"
                       " WHERE id_lote_separacao = :lote ORDER BY sequencia_etiqueta, id_pre_etiqueta"));
    q.ParamByName(QStringLiteral("lote")).setAsFloat(lote.toDouble());
    q.Open();
    QList<PreEtiqueta> r;
    for (q.First(); !q.Eof(); q.Next())
        r << preEtiqueta(qint64(q.Fields(0).AsFloat()));
    return r;
}
QVariant colunaDoLote(const QVariant& lote, const char* coluna) {
    return valor(QStringLiteral("SELECT %1 FROM zelta_pcp.lote_separacao WHERE id_lote_separacao = %2")
                     .arg(QLatin1String(coluna))
                     .arg(qint64(lote.toDouble())));
}

// Line 3's pre-labels 2612500000 + i; those with i a multiple of 8 are of product 100101.
qint64 preEtiquetaDoProduto(int n) {
    return 2612500000LL + 8 * n;
}
// A box of product 100101 (box tare 0.45 kg) of `liquido` kg net.
QString caixa(qint64 pre, double liquido, int pecas = 4) {
    return QStringLiteral("box product=100101 prelabel=%1 pieces=%2 weight=%3\n")
        .arg(pre)
        .arg(pecas)
        .arg(liquido + 0.45, 0, 'f', 3);
}
// A box of any product, of `liquido` kg net over `tara` kg of tare.
QString caixaDe(const char* produto, qint64 pre, double liquido, double tara) {
    return QStringLiteral("box product=%1 prelabel=%2 pieces=4 weight=%3\n")
        .arg(QLatin1String(produto))
        .arg(pre)
        .arg(liquido + tara, 0, 'f', 3);
}
qint64 preEtiquetaDaCaixa(const QString& linha) {
    static const QRegularExpression re(QStringLiteral("prelabel=(\\d+)"));
    return re.match(linha).captured(1).toLongLong();
}
// The status row a box is expected to leave: "ok" is a recorded box, a code its error text, and
// a text with its code already in it is taken as it is.
QString mensagemEsperada(const QString& e) {
    if (e == QLatin1String("ok")) return kGravada;
    return e.contains(QLatin1Char(':')) ? e : TextoErro(e);
}

// linesim as the line's Torfresma equipment (closed loop: the next box once the last one was
// answered), with the printer listener.
class Linesim {
public:
    bool iniciar(int porta, const QString& roteiro, int portaImpressora) {
        return m_sim.iniciar(
            {QStringLiteral("--torfresma"), QStringLiteral("127.0.0.1:%1").arg(porta),
             QStringLiteral("--torfresma-script"), m_sim.roteiro(QStringLiteral("roteiro.txt"), roteiro),
             QStringLiteral("--reply-timeout"), QStringLiteral("5000"), QStringLiteral("--printer"),
             QString::number(portaImpressora), QStringLiteral("--printer-out"),
             m_sim.arquivo(QStringLiteral("impressora.txt"))},
            0);
    }
    QStringList respostas() const { return m_sim.respostas(QStringLiteral("torfresma")); }

private:
    pa::test::LinesimProcesso m_sim;
};
} // namespace

class TstCicloLotes : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TF_ProducaoAutomatizada> form;
    int porta = 0;
    int impressora = 0;
    QDate hoje;
    QStringList respostas; // every answer the line heard in this test, in order

    // The demo plant with the station's user on every line, no status rows, the production day
    // turning at midnight, product 100101 of 10 kg net and its boxes printed at linesim.
    bool abrir(const QString& db) {
        base = pa::test::create(db, true);
        if (!base) return false;
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));
        executar(QStringLiteral("UPDATE zelta_pcp.parametros SET hora_inicio_dia = NULL"));
        executar(
            QStringLiteral("UPDATE zelta_ven.produto SET peso_liquido = 10 WHERE sequencial_produto = 1"));
        porta = portaLivre();
        impressora = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 "
                                "WHERE id_linha_producao = 3")
                     .arg(porta));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = "
                                "'tcp://127.0.0.1:%1'")
                     .arg(impressora));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET id_layout_exp = 9001 "
                                "WHERE id_tabela_pcp = 5503"));
        hoje = DataHoraServidor().date();
        respostas.clear();
        return true;
    }
    // Statements separated by ";", with {HOJE} and {ONTEM} for the dates of today and yesterday.
    void ajustar(const QString& sql) {
        for (QString s : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            s.replace(QLatin1String("{HOJE}"), hoje.toString(QStringLiteral("yyyy-MM-dd")));
            s.replace(QLatin1String("{ONTEM}"), hoje.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));
            executar(s);
        }
    }
    // The export destination's lot and sample settings.
    void destino(const QString& colunas) {
        executar(
            QStringLiteral("UPDATE zelta_pec.destino_abate SET %1 WHERE id_destino_abate = 2").arg(colunas));
    }
    bool iniciarEstacao() {
        return pa::test::mostrar(form, QStringLiteral("Linha 03 - Cortes Especiais")) &&
               pa::test::iniciar(*form);
    }
    bool parar() { return pa::test::parar(*form); }
    // Sends the boxes through the running station and waits until each was answered.
    bool enviar(const QString& roteiro) {
        const int caixas = int(roteiro.count(QLatin1Char('\n')));
        Linesim sim;
        if (!sim.iniciar(porta, roteiro, impressora)) return false;
        const bool ok =
            QTest::qWaitFor([&] { return sim.respostas().size() >= caixas; }, 30000 + 5000 * caixas);
        respostas << sim.respostas();
        return ok;
    }
    // Each box sent left one row: its message, its pre-label, line 3 and the export order, a
    // production row only when recorded; and the line heard each box's outcome, in order.
    void conferir(const QStringList& caixas, const QStringList& esperados) {
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), caixas.size());
        QStringList ouvidas;
        int gravadas = 0;
        for (int i = 0; i < rows.size(); ++i) {
            const Status& r = rows.at(i);
            const QString mensagem = mensagemEsperada(esperados.at(i));
            QCOMPARE(r.mensagem, mensagem);
            QCOMPARE(qint64(r.preEtiqueta.toDouble()), preEtiquetaDaCaixa(caixas.at(i)));
            QCOMPARE(r.linha.toInt(), 3);
            // The string as the line sent it.
            QCOMPARE(r.stringPlc.left(19),
                     QStringLiteral("000100101%1")
                         .arg(preEtiquetaDaCaixa(caixas.at(i)), 10, 10, QLatin1Char('0')));
            // A sample still to be collected is refused before its order and day are looked up.
            if (esperados.at(i) == QLatin1String("ERROR_0018")) {
                QVERIFY(r.ordem.isNull());
                QVERIFY(r.dataProducao.isNull());
            } else {
                QCOMPARE(r.ordem.toInt(), 5503);
                QCOMPARE(r.dataProducao.toDateTime().date(), hoje);
            }
            QCOMPARE(r.loteEntrada.isNull(), mensagem != kGravada);
            if (mensagem == kGravada) ++gravadas;
            ouvidas << (mensagem == kGravada ? QStringLiteral("200: Transação OK")
                                             : QStringLiteral("400: ") + mensagem);
        }
        QCOMPARE(respostas, ouvidas);
        QCOMPARE(contar(QStringLiteral(
                     "SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000")),
                 gravadas);
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        qputenv("ClientName", "ESTACAO-DEMO");
        QVERIFY2(QFile::exists(pa::test::binario("tools/linesim/linesim")), "linesim not built");
    }
    void cleanup() {
        if (form) parar();
        form.reset();
        base.reset();
    }

    // Boxes built to fail a lot, sample or per-order check of the export order 5503 (product
    // 100101, 10 kg net): each leaves its error row with its pre-label and order and no
    // production row, and its pre-label is placed in a lot only when the box reached the lot step
    // ("L" in `noLote`). Boxes before the failing one show the boundary the check keeps.
    void recusada_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("ajuste");
        QTest::addColumn<QStringList>("caixas");
        QTest::addColumn<QStringList>("esperados");
        QTest::addColumn<QString>("noLote");
        const qint64 p1 = preEtiquetaDoProduto(1), p2 = preEtiquetaDoProduto(2), p3 = preEtiquetaDoProduto(3);
        const QString semAmostras = QStringLiteral(
            "UPDATE zelta_pec.destino_abate SET utiliza_coleta_lote = 0, controle_lote_por_op = 1 "
            "WHERE id_destino_abate = 2;");
        const struct {
            const char* nome;
            QString ajuste;
            QStringList caixas;
            QStringList esperados;
            const char* noLote;
        } casos[] = {
            // Five heads went into the order and no box of it was produced yet: 5 pieces fit (the
            // box goes on to be its lot's first-box sample), 6 do not.
            {"pieces above those left",
             QStringLiteral(
                 "UPDATE zelta_pec.destino_abate SET utiliza_controle_peca = 1 WHERE id_destino_abate = 2;"
                 "DELETE FROM zelta_pcp.lote_entrada WHERE id_tabela_pcp = 5503;"
                 "INSERT INTO zelta_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, "
                 "id_linha_producao, codigo_empresa) VALUES (1, 5503, 1, 1);"
                 "INSERT INTO zelta_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, peso) "
                 "WITH RECURSIVE n (i) AS (SELECT 1 FROM dual UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
                 "SELECT i, 1, 100 FROM n"),
             {caixa(p1, 18, 6), caixa(p2, 18, 5)},
             {QStringLiteral("ERROR_0017"), QStringLiteral("ERROR_0020")},
             "-L"},
            // Random samples only, 3 per lot of 30 kg of a 10 kg product: one box per stretch of
            // one, so the drawn places are 1, 3 and 5.
            {"drawn as sample",
             QStringLiteral(
                 "UPDATE zelta_pec.destino_abate SET qtde_maxima_kg_lote = 30, "
                 "coleta_primeira_caixa_lote = 0, coleta_aleatoria_caixa_lote = 1, "
                 "qtde_caixa_coleta_lote = 3, coleta_ultima_caixa_lote = 0 WHERE id_destino_abate = 2"),
             {caixa(p1, 5), caixa(p2, 5), caixa(p3, 5)},
             {QStringLiteral("ERROR_0020"), QStringLiteral("ok"), QStringLiteral("ERROR_0020")},
             "LLL"},
            // The item's 30 kg: the first box of 18 fits, the next 18 would pass them.
            {"per order, beyond the order's weight",
             semAmostras + QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET quantidade_produzir = 30 "
                                          "WHERE id_item_tabela_pcp = 55031"),
             {caixa(p1, 18), caixa(p2, 18)},
             {QStringLiteral("ok"), QStringLiteral("ERROR_0021")},
             "L-"},
            // The order programmed for today has 20 kg of lot left for a box of 25.
            {"per order, beyond the day's lot",
             semAmostras +
                 QStringLiteral("UPDATE zelta_pec.destino_abate SET qtde_maxima_kg_lote = 20 "
                                "WHERE id_destino_abate = 2;"
                                "UPDATE zelta_pcp.tabela_pcp SET data_programacao = '{HOJE} 00:00:00' "
                                "WHERE id_tabela_pcp = 5503"),
             {caixa(p1, 25)},
             {QStringLiteral("ERROR_0021")},
             "-"},
            // Order 7003 of the same destination, line, product and day, started with 65.5 kg in
            // a lot, still misses 1234.5 kg of its 1300: the first order's box is refused.
            {"another order misses weight",
             semAmostras +
                 QStringLiteral(
                     "UPDATE zelta_pec.destino_abate SET qtde_maxima_kg_lote = 1300 WHERE id_destino_abate = "
                     "2;"
                     "UPDATE zelta_pcp.tabela_pcp SET data_programacao = '{HOJE} 00:00:00' "
                     "WHERE id_tabela_pcp = 5503;"
                     "INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, "
                     "descricao, situacao, data_programacao, prioridade, origem, operacao, id_ordem_venda) "
                     "VALUES (7003, 1, 3, 'Segunda exportação', 'A', '{HOJE} 00:00:00', 2, 'P', 'P', 1);"
                     "INSERT INTO zelta_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, "
                     "sequencial_produto, situacao, quantidade_produzir, tipo_unidade_medida, "
                     "prioridade_producao, qtd_minima_pecas, qtd_maxima_pecas) "
                     "VALUES (70031, 7003, 1, 'A', 1300, 'P', 1, 0, 99);"
                     "INSERT INTO zelta_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
                     "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, "
                     "situacao) VALUES (900001, 1, '{HOJE} 00:00:00', 1, 1, 1300, 65.5, 0, 'A');"
                     "UPDATE zelta_pcp.pre_etiqueta SET id_lote_separacao = 900001, id_tabela_pcp = 7003, "
                     "peso_liquido = 65.5, sequencia_etiqueta = 1, data_criacao = {SYSDATE} "
                     "WHERE id_pre_etiqueta = 2612502400"),
             {caixa(p1, 5)},
             {QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( 7003 ), falta pesar 1.234,50 Kg, "
                             "é necessário concluir a mesma!")},
             "-"},
        };
        for (const char* db : {"sqlite", "postgres"})
            for (const auto& c : casos)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(db), QLatin1String(c.nome))))
                    << QString::fromLatin1(db) << c.ajuste << c.caixas << c.esperados
                    << QString::fromLatin1(c.noLote);
    }
    void recusada() {
        QFETCH(QString, db);
        QFETCH(QString, ajuste);
        QFETCH(QStringList, caixas);
        QFETCH(QStringList, esperados);
        QFETCH(QString, noLote);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        ajustar(ajuste);
        QVERIFY(iniciarEstacao());
        QVERIFY(enviar(caixas.join(QString())));
        conferir(caixas, esperados);
        if (QTest::currentTestFailed()) return;
        for (int i = 0; i < caixas.size(); ++i) {
            const PreEtiqueta pe = preEtiqueta(preEtiquetaDaCaixa(caixas.at(i)));
            QCOMPARE(!pe.lote.isNull(), noLote.at(i) == QLatin1Char('L'));
            if (esperados.at(i) == QLatin1String("ERROR_0020")) {
                QCOMPARE(pe.amostra, QStringLiteral("S"));
                QCOMPARE(pe.amostraAutomatica, 1);
            } else if (!pe.lote.isNull()) {
                QCOMPARE(pe.amostra, QStringLiteral("N"));
            }
        }
        QVERIFY(parar());
    }

    // The lots of a day with first-box samples: the first box of the product opens a lot numbered
    // after the day's highest (another product's; yesterday's do not count) and is pulled out as
    // a sample; the next box continues the lot and is recorded; the sample sent again before its
    // collection is refused and leaves the lot as it was. After the line stood longer than the
    // stop time, the next box opens a new lot (closing the old one) although it would fit, and
    // the sample, collected now, continues that lot and is recorded.
    void loteDoDia_data() { pa::test::addDialectRows(); }
    void loteDoDia() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        destino(QStringLiteral("qtde_maxima_kg_lote = 500, tempo_parada_lote = 0.0208333, "
                               "coleta_primeira_caixa_lote = 1, coleta_aleatoria_caixa_lote = 0, "
                               "qtde_caixa_coleta_lote = 0, coleta_ultima_caixa_lote = 0, "
                               "utiliza_coleta_lote = 1, controle_lote_por_op = 0"));
        ajustar(QStringLiteral(
            "INSERT INTO zelta_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
            "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao) "
            "VALUES (900001, 1, '{HOJE} 00:00:00', 2, 4, 500, 0, 0, 'A');"
            "INSERT INTO zelta_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
            "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao) "
            "VALUES (900002, 1, '{ONTEM} 00:00:00', 1, 9, 500, 0, 1, 'A')"));
        const qint64 a = preEtiquetaDoProduto(1), b = preEtiquetaDoProduto(2), c = preEtiquetaDoProduto(3);
        QVERIFY(iniciarEstacao());
        QStringList caixas{caixa(a, 5), caixa(b, 6), caixa(a, 5)};
        QVERIFY(enviar(caixas.join(QString())));

        const PreEtiqueta pa1 = preEtiqueta(a), pb = preEtiqueta(b);
        const QVariant lote1 = pa1.lote;
        QVERIFY(!lote1.isNull());
        QVERIFY(lote1.toDouble() != 900002);
        QCOMPARE(colunaDoLote(lote1, "sequencia_lote").toInt(), 5);
        QCOMPARE(colunaDoLote(lote1, "sequencial_produto").toInt(), 1);
        QCOMPARE(kg(colunaDoLote(lote1, "peso_limite_lote")), 500.0);
        QCOMPARE(colunaDoLote(lote1, "total_amostras").toInt(), 1);
        // The refused sample's weight is in the lot, once.
        QCOMPARE(kg(colunaDoLote(lote1, "peso_produzido")), 11.0);
        QCOMPARE(colunaDoLote(lote1, "situacao").toString(), QStringLiteral("A"));
        QCOMPARE(pa1.sequencia, 1);
        QCOMPARE(pa1.amostra, QStringLiteral("S"));
        QCOMPARE(pa1.amostraAutomatica, 1);
        QVERIFY(!pa1.dataSeparacao.isNull());
        QVERIFY(!pa1.usuarioSeparacao.toString().isEmpty());
        QCOMPARE(pb.lote, lote1);
        QCOMPARE(pb.sequencia, 2);
        QCOMPARE(pb.amostra, QStringLiteral("N"));

        // The sample is collected; the line stood an hour (the stop time is 30 minutes).
        executar(QStringLiteral("UPDATE zelta_pcp.pre_etiqueta SET data_coleta_amostra = {SYSDATE} "
                                "WHERE id_pre_etiqueta = %1")
                     .arg(a));
        executar(QStringLiteral(
                     "UPDATE zelta_pcp.pre_etiqueta SET data_criacao = '%1' WHERE id_lote_separacao = %2")
                     .arg(pa::dateTimeText(DataHoraServidor().addSecs(-3600)))
                     .arg(qint64(lote1.toDouble())));
        const QStringList segunda{caixa(c, 7), caixa(a, 5)};
        QVERIFY(enviar(segunda.join(QString())));
        caixas << segunda;
        conferir(caixas, {QStringLiteral("ERROR_0020"), QStringLiteral("ok"), QStringLiteral("ERROR_0018"),
                          QStringLiteral("ERROR_0020"), QStringLiteral("ok")});
        if (QTest::currentTestFailed()) return;

        const PreEtiqueta pc = preEtiqueta(c), pa2 = preEtiqueta(a);
        const QVariant lote2 = pc.lote;
        QVERIFY(!lote2.isNull());
        QVERIFY(lote2 != lote1);
        QCOMPARE(colunaDoLote(lote1, "situacao").toString(), QStringLiteral("F"));
        QCOMPARE(colunaDoLote(lote2, "sequencia_lote").toInt(), 6);
        QCOMPARE(kg(colunaDoLote(lote2, "peso_produzido")), 12.0);
        QCOMPARE(pc.sequencia, 1);
        QCOMPARE(pc.amostra, QStringLiteral("S"));
        // Recorded in the new lot after its collection, keeping the marks of its sampling.
        QCOMPARE(pa2.lote, lote2);
        QCOMPARE(pa2.sequencia, 2);
        QCOMPARE(pa2.amostra, QStringLiteral("N"));
        QCOMPARE(pa2.amostraAutomatica, 1);
        QCOMPARE(pa2.dataSeparacao, pa1.dataSeparacao);
        QVERIFY(parar());
    }

    // A lot of 100 kg of a 10 kg product with the first box and 3 drawn boxes sampled: ten
    // boxes, stretches of three. Thirteen boxes of 5 kg all fit; the places are 1 to 13 once
    // each, the samples are the first box and one drawn place per stretch (from 2, each next at
    // least two after the last), and exactly the samples are refused.
    void amostrasSorteadas_data() { pa::test::addDialectRows(); }
    void amostrasSorteadas() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        destino(QStringLiteral("qtde_maxima_kg_lote = 100, tempo_parada_lote = 1, "
                               "coleta_primeira_caixa_lote = 1, coleta_aleatoria_caixa_lote = 1, "
                               "qtde_caixa_coleta_lote = 3, coleta_ultima_caixa_lote = 0, "
                               "utiliza_coleta_lote = 1, controle_lote_por_op = 0"));
        QVERIFY(iniciarEstacao());
        QStringList caixas;
        for (int i = 1; i <= 13; ++i)
            caixas << caixa(preEtiquetaDoProduto(i), 5);
        QVERIFY(enviar(caixas.join(QString())));

        const QVariant lote = preEtiqueta(preEtiquetaDoProduto(1)).lote;
        QVERIFY(!lote.isNull());
        const QList<PreEtiqueta> noLote = preEtiquetasDoLote(lote);
        QCOMPARE(noLote.size(), 13);
        QList<int> amostras;
        QSet<qint64> sorteadas;
        for (int i = 0; i < noLote.size(); ++i) {
            QCOMPARE(noLote.at(i).sequencia, i + 1);
            if (noLote.at(i).amostra == QLatin1String("S")) {
                amostras << noLote.at(i).sequencia;
                sorteadas.insert(noLote.at(i).id);
            }
        }
        QCOMPARE(amostras.size(), 4);
        QCOMPARE(amostras.at(0), 1);
        int lo = 2;
        for (int i = 1; i < amostras.size(); ++i) {
            QVERIFY2(amostras.at(i) >= lo && amostras.at(i) < lo + 3,
                     qPrintable(QString::number(amostras.at(i))));
            lo = amostras.at(i) + 2;
        }
        QStringList esperados;
        for (const QString& cx : caixas)
            esperados << (sorteadas.contains(preEtiquetaDaCaixa(cx)) ? QStringLiteral("ERROR_0020")
                                                                     : QStringLiteral("ok"));
        conferir(caixas, esperados);
        QCOMPARE(kg(colunaDoLote(lote, "peso_produzido")), 65.0);
        QCOMPARE(colunaDoLote(lote, "total_amostras").toInt(), 4);
        QVERIFY(parar());
    }

    // Two orders of the export destination take turns on the same product and day: a box never
    // takes a place in a lot that another box already holds.
    void duasOrdens_data() { pa::test::addDialectRows(); }
    void duasOrdens() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        destino(QStringLiteral("qtde_maxima_kg_lote = 500, tempo_parada_lote = 1, utiliza_coleta_lote = 0, "
                               "controle_lote_por_op = 0"));
        // Order 7003 goes before 5503 while its priority is 0.
        ajustar(QStringLiteral(
            "INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, "
            "situacao, data_programacao, prioridade, origem, operacao, id_ordem_venda) "
            "VALUES (7003, 1, 3, 'Segunda exportação', 'A', NULL, 0, 'P', 'P', 1);"
            "INSERT INTO zelta_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
            "situacao, quantidade_produzir, tipo_unidade_medida, prioridade_producao, qtd_minima_pecas, "
            "qtd_maxima_pecas, id_layout_exp, limite_minimo_peso, limite_maximo_peso) "
            "VALUES (70031, 7003, 1, 'A', 1300, 'P', 1, 0, 99, 9001, 0.5, 60)"));
        QVERIFY(iniciarEstacao());
        const auto prioridade = [](int p) {
            executar(
                QStringLiteral("UPDATE zelta_pcp.tabela_pcp SET prioridade = %1 WHERE id_tabela_pcp = 7003")
                    .arg(p));
        };
        QVERIFY(enviar(caixa(preEtiquetaDoProduto(1), 5)));
        prioridade(5);
        QVERIFY(enviar(caixa(preEtiquetaDoProduto(2), 5) + caixa(preEtiquetaDoProduto(3), 5)));
        prioridade(0);
        QVERIFY(enviar(caixa(preEtiquetaDoProduto(4), 5) + caixa(preEtiquetaDoProduto(5), 5)));
        QCOMPARE(respostas, QStringList(5, QStringLiteral("200: Transação OK")));
        QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                       "WHERE id_tabela_pcp = 7003")),
                 3);

        pa::TQuery q;
        q.SQL.SetText(QStringLiteral("SELECT id_lote_separacao, sequencia_etiqueta, COUNT(*) AS n\n"
                                     "  FROM zelta_pcp.pre_etiqueta WHERE id_lote_separacao IS NOT NULL\n"
                                     " GROUP BY id_lote_separacao, sequencia_etiqueta\n"
                                     " ORDER BY id_lote_separacao, sequencia_etiqueta"));
        q.Open();
        QStringList lugares;
        for (q.First(); !q.Eof(); q.Next()) {
            const QString lugar =
                QStringLiteral("%1/%2").arg(qint64(q.Fields(0).AsFloat())).arg(q.Fields(1).AsInteger());
            QVERIFY2(q.Fields(2).AsInteger() == 1, qPrintable(lugar + QStringLiteral(" taken twice")));
            lugares << lugar;
        }
        QCOMPARE(lugares.size(), 5);
        QVERIFY(parar());
    }

    // Two lines, each with its own export order of one product, send their boxes in turn. Without
    // control per order the lot is the product's: both orders' boxes fill it, place after place,
    // and it closes at its weight; with it each order fills a lot of its own. Either way every
    // lot's places run 1..n once each, its first box is its one sample, and the day's lots are
    // numbered 1..L.
    void duasLinhas_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("porOrdem");
        for (const char* db : {"sqlite", "postgres"}) {
            QTest::addRow("%s: lot of the product", db) << QString::fromLatin1(db) << false;
            QTest::addRow("%s: lot of each order", db) << QString::fromLatin1(db) << true;
        }
    }
    void duasLinhas() {
        QFETCH(QString, db);
        QFETCH(bool, porOrdem);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        // Line 8, a copy of line 3 with its own export order 5508 and pre-labels of product 100101.
        for (const char* t : {"linha_producao", "linha_producao_processo"})
            ajustar(QStringLiteral("CREATE TEMP TABLE copia AS SELECT * FROM zelta_pcp.%1 WHERE "
                                   "id_linha_producao = 3;"
                                   "UPDATE copia SET id_linha_producao = 8;"
                                   "INSERT INTO zelta_pcp.%1 SELECT * FROM copia;DROP TABLE copia")
                        .arg(QLatin1String(t)));
        ajustar(QStringLiteral(
            "UPDATE zelta_pcp.linha_producao SET descricao = 'Linha 08 - Cortes II', port_automatizacao = "
            "NULL "
            "WHERE id_linha_producao = 8;"
            "INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) SELECT {USER}, 8 FROM "
            "dual;"
            "CREATE TEMP TABLE copia AS SELECT * FROM zelta_pcp.tabela_pcp WHERE id_tabela_pcp = 5503;"
            "UPDATE copia SET id_tabela_pcp = 5508, id_linha_producao = 8;"
            "INSERT INTO zelta_pcp.tabela_pcp SELECT * FROM copia;DROP TABLE copia;"
            "CREATE TEMP TABLE copia AS SELECT * FROM zelta_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = "
            "55031;"
            "UPDATE copia SET id_item_tabela_pcp = 55081, id_tabela_pcp = 5508;"
            "INSERT INTO zelta_pcp.item_tabela_pcp SELECT * FROM copia;DROP TABLE copia;"
            "UPDATE zelta_pcp.item_tabela_pcp SET quantidade_produzir = 1000 "
            "WHERE id_item_tabela_pcp IN (55031, 55081)"));
        for (int n = 1; n <= 6; ++n)
            executar(QStringLiteral("INSERT INTO zelta_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, "
                                    "sequencial_produto, pecas, id_tabela_pcp, amostra) "
                                    "VALUES (%1, 8, 1, 4, 5508, 'N')")
                         .arg(2612900000LL + n));
        // Lots of 30 kg of the product, or of the order's 1000 kg; the first box of each is its
        // sample, none drawn.
        destino(QStringLiteral("qtde_maxima_kg_lote = %1, tempo_parada_lote = 1, "
                               "coleta_primeira_caixa_lote = 1, coleta_aleatoria_caixa_lote = 0, "
                               "qtde_caixa_coleta_lote = 0, coleta_ultima_caixa_lote = 0, "
                               "utiliza_coleta_lote = 1, controle_lote_por_op = %2")
                    .arg(porOrdem ? 1000 : 30)
                    .arg(porOrdem ? 1 : 0));
        QVERIFY(iniciarEstacao());
        QStringList caixas;
        for (int n = 1; n <= 6; ++n)
            caixas << caixa(preEtiquetaDoProduto(n), 5) << caixa(2612900000LL + n, 5);
        QVERIFY(enviar(caixas.join(QString())));

        // The boxes each lot holds, in place order, and the lots in the day's numbering.
        pa::TQuery q;
        q.SQL.SetText(
            QStringLiteral("SELECT l.sequencia_lote, l.situacao, l.peso_produzido, l.total_amostras, "
                           "pe.sequencia_etiqueta,\n"
                           "       pe.amostra, pe.id_tabela_pcp, pe.peso_liquido\n"
                           "  FROM zelta_pcp.lote_separacao l\n"
                           "  JOIN zelta_pcp.pre_etiqueta pe ON pe.id_lote_separacao = l.id_lote_separacao\n"
                           " ORDER BY l.sequencia_lote, pe.sequencia_etiqueta"));
        q.Open();
        QStringList lotes; // "number:situation:kg:places of each box as place+order(+S)"
        QString atual;
        int numero = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            if (int(q.FieldByName("sequencia_lote").AsInteger()) != numero) {
                if (!atual.isEmpty()) lotes << atual;
                numero = int(q.FieldByName("sequencia_lote").AsInteger());
                atual = QStringLiteral("%1:%2:%3:")
                            .arg(numero)
                            .arg(q.FieldByName("situacao").AsString())
                            .arg(kg(q.FieldByName("peso_produzido").AsVariant()));
            }
            atual += QStringLiteral(" %1%2%3")
                         .arg(q.FieldByName("sequencia_etiqueta").AsInteger())
                         .arg(q.FieldByName("id_tabela_pcp").AsInteger() == 5503 ? QLatin1Char('a')
                                                                                 : QLatin1Char('b'))
                         .arg(q.FieldByName("amostra").AsString() == QLatin1String("S") ? QStringLiteral("S")
                                                                                        : QString());
        }
        if (!atual.isEmpty()) lotes << atual;
        const QStringList esperados = porOrdem ? QStringList{QStringLiteral("1:A:30: 1aS 2a 3a 4a 5a 6a"),
                                                             QStringLiteral("2:A:30: 1bS 2b 3b 4b 5b 6b")}
                                               : QStringList{QStringLiteral("1:F:25: 1aS 2b 3a 4b 5a"),
                                                             QStringLiteral("2:F:25: 1bS 2a 3b 4a 5b"),
                                                             QStringLiteral("3:A:10: 1aS 2b")};
        QCOMPARE(lotes, esperados);
        // One row per box; the samples are the refused ones.
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), caixas.size());
        int amostras = 0;
        for (const Status& r : rows) {
            if (r.mensagem == TextoErro(QStringLiteral("ERROR_0020")))
                ++amostras;
            else
                QCOMPARE(r.mensagem, kGravada);
        }
        QCOMPARE(amostras, porOrdem ? 2 : 3);
        QVERIFY(parar());
    }

    // The places drawn for a lot belong to the lot: a box of another product opening its own lot
    // in between (whose draw is empty: its lot holds fewer boxes than samples) leaves them as they
    // were, and the lot gets every sample its destination asks for.
    void amostrasDoLote_data() { pa::test::addDialectRows(); }
    void amostrasDoLote() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        executar(
            QStringLiteral("UPDATE zelta_ven.produto SET peso_liquido = 100 WHERE sequencial_produto = 2"));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET id_layout_exp = 9001 "
                                "WHERE id_item_tabela_pcp = 55032"));
        // 40 kg lots of a 10 kg product: 4 boxes, two drawn places in stretches of 2 after the
        // first box, so no drawn place lies beyond the 7 boxes of 5 kg the lot takes.
        destino(QStringLiteral("qtde_maxima_kg_lote = 40, tempo_parada_lote = 1, "
                               "coleta_primeira_caixa_lote = 1, coleta_aleatoria_caixa_lote = 1, "
                               "qtde_caixa_coleta_lote = 2, coleta_ultima_caixa_lote = 0, "
                               "utiliza_coleta_lote = 1, controle_lote_por_op = 0"));
        QVERIFY(iniciarEstacao());
        const auto outro = [](int n) { return caixaDe("100102", 2612500000LL + 8 * n + 1, 5, 0.5); };
        QString roteiro = caixa(preEtiquetaDoProduto(1), 5) + outro(1);
        for (int n = 2; n <= 7; ++n)
            roteiro += caixa(preEtiquetaDoProduto(n), 5) + (n <= 3 ? outro(n) : QString());
        QVERIFY(enviar(roteiro));
        const QVariant lote = preEtiqueta(preEtiquetaDoProduto(1)).lote;
        const QList<PreEtiqueta> noLote = preEtiquetasDoLote(lote);
        QCOMPARE(noLote.size(), 7);
        int amostras = 0;
        for (const PreEtiqueta& p : noLote)
            if (p.amostra == QLatin1String("S")) ++amostras;
        QCOMPARE(colunaDoLote(lote, "total_amostras").toInt(), 3);
        QCOMPARE(amostras, 3);
        QCOMPARE(linhasDeStatus().size(), 10);
        QVERIFY(parar());
    }

    // The server ends the station's session while a box's unit waits at a chosen statement,
    // held there by a lock a second session keeps; a list of holds is met one after the other by
    // the box's tries. Whatever the unit had done is gone with it and nothing of it is sent again
    // outside a unit: once the database answers, the box is recorded exactly once, its lot
    // counts its weight once and its pre-label has one place.
    void conexaoPerdidaNaCaixa_data() {
        QTest::addColumn<QStringList>("travas");
        QTest::newRow("read of the lot step, then the pre-label's write")
            << QStringList{QStringLiteral("lote"), QStringLiteral("pre")};
        QTest::newRow("the lot lock, then the pre-label's write")
            << QStringList{QStringLiteral("trava"), QStringLiteral("pre")};
        QTest::newRow("the pre-label's write") << QStringList{QStringLiteral("pre")};
        QTest::newRow("the item lock before the status row") << QStringList{QStringLiteral("item")};
    }
    void conexaoPerdidaNaCaixa() {
        QFETCH(QStringList, travas);
        if (!abrir(QStringLiteral("postgres"))) {
            if (pa::test::underCi()) QFAIL("PostgreSQL test server not running");
            QSKIP("PostgreSQL test server not running");
        }
        destino(QStringLiteral("qtde_maxima_kg_lote = 500, tempo_parada_lote = 1, utiliza_coleta_lote = 0, "
                               "controle_lote_por_op = 0"));
        QVERIFY(iniciarEstacao());
        // The lot exists: the held box continues it.
        QVERIFY(enviar(caixa(preEtiquetaDoProduto(1), 5)));
        const qint64 pre = preEtiquetaDoProduto(2);
        const qint64 chaveLote = (qint64(hoje.toJulianDay()) << 32) | 1;
        struct Trava {
            QString travar;
        };
        const QHash<QString, Trava> tipos{
            {QStringLiteral("lote"),
             {QStringLiteral("LOCK TABLE zelta_pcp.lote_separacao IN ACCESS EXCLUSIVE MODE")}},
            {QStringLiteral("trava"), {QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(chaveLote)}},
            {QStringLiteral("pre"),
             {QStringLiteral("SELECT 1 FROM zelta_pcp.pre_etiqueta WHERE id_pre_etiqueta = %1 FOR UPDATE")
                  .arg(pre)}},
            {QStringLiteral("item"),
             {QStringLiteral(
                 "SELECT 1 FROM zelta_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 55031 FOR UPDATE")}},
        };
        // Each hold on a session of its own, all taken before the box comes.
        QStringList sessoes;
        QList<qint64> pids;
        for (int i = 0; i < travas.size(); ++i) {
            const QString nome = QStringLiteral("trava_%1").arg(i);
            QSqlDatabase db = pa::openConnection(nome, base->spec);
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("BEGIN")) && q.exec(tipos.value(travas.at(i)).travar),
                     qPrintable(q.lastError().text()));
            QVERIFY(q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next());
            pids << q.value(0).toLongLong();
            sessoes << nome;
        }
        const auto soltar = [](const QString& nome) {
            {
                QSqlDatabase db = QSqlDatabase::database(nome, false);
                QSqlQuery q(db);
                q.exec(QStringLiteral("ROLLBACK"));
            }
            pa::closeConnection(nome);
        };
        Linesim sim;
        QVERIFY(sim.iniciar(porta, caixa(pre, 5), impressora));
        QSqlDatabase admin = pa::openConnection(QStringLiteral("trava_admin"), base->spec);
        // The station's backend waiting for a hold (only the box's unit takes these locks or
        // writes these rows).
        const auto esperando = [&](qint64 pidTrava) -> qint64 {
            QSqlQuery q(admin);
            return q.exec(QStringLiteral("SELECT pid FROM pg_stat_activity "
                                         "WHERE %1 = ANY (pg_blocking_pids(pid))")
                              .arg(pidTrava)) &&
                           q.next()
                       ? q.value(0).toLongLong()
                       : 0;
        };
        bool todas = true;
        for (int i = 0; i < travas.size(); ++i) {
            const qint64 trava = pids.at(i);
            qint64 pid = 0;
            if (!QTest::qWaitFor([&] { return (pid = esperando(trava)) != 0; }, 20000)) {
                qWarning() << "the box never waited at" << travas.at(i);
                todas = false;
            } else {
                QSqlQuery q(admin);
                QVERIFY(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)));
                QVERIFY(QTest::qWaitFor([&] { return esperando(trava) != pid; }, 10000));
            }
            soltar(sessoes.at(i));
        }
        admin = QSqlDatabase();
        pa::closeConnection(QStringLiteral("trava_admin"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                             "WHERE id_pre_etiqueta = %1")
                                  .arg(pre)) > 0;
            },
            30000));
        QTest::qWait(500);
        QVERIFY(todas);
        // One row, recorded; one production row; one place; the lot's weight counted once.
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).mensagem, kGravada);
        QCOMPARE(contar(QStringLiteral(
                     "SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000")),
                 2);
        const PreEtiqueta p = preEtiqueta(pre);
        QCOMPARE(p.sequencia, 2);
        QCOMPARE(p.lote, preEtiqueta(preEtiquetaDoProduto(1)).lote);
        QCOMPARE(preEtiquetasDoLote(p.lote).size(), 2);
        QCOMPARE(kg(colunaDoLote(p.lote, "peso_produzido")), 10.0);
        QVERIFY(parar());
    }

    // The line belongs to the plant's second company, whose production movement type differs
    // from the first company's (the window's first line's): the box is recorded with its own
    // company's parameters.
    void empresaDaCaixa_data() { pa::test::addDialectRows(); }
    void empresaDaCaixa() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        ajustar(QStringLiteral(
            "INSERT INTO zelta_pcp.parametros (codigo_empresa, producao, hora_inicio_dia, habilitado_ue) "
            "VALUES (2, 202, NULL, 1);"
            "INSERT INTO zelta_pcp.parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, "
            "imprime_empresa) "
            "VALUES (2, '00000000', 0);"
            "INSERT INTO zelta_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie) "
            "VALUES (202, 'Produção filial', 'PRF');"
            "UPDATE zelta_pcp.linha_producao SET codigo_empresa = 2 WHERE id_linha_producao = 3;"
            "UPDATE zelta_pcp.tabela_pcp SET codigo_empresa = 2 WHERE id_tabela_pcp = 5503"));
        destino(QStringLiteral("utiliza_separacao_lote = 0"));
        QVERIFY(iniciarEstacao());
        QVERIFY(enviar(caixa(preEtiquetaDoProduto(1), 5)));
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).mensagem, kGravada);
        pa::TQuery q;
        q.SQL.SetText(QStringLiteral("SELECT tipo_movimento, especie_movimento FROM zelta_pcp.lote_entrada "
                                     "WHERE id_lote_entrada = :id"));
        q.ParamByName(QStringLiteral("id")).setAsFloat(rows.at(0).loteEntrada.toDouble());
        q.Open();
        QCOMPARE(q.FieldByName("tipo_movimento").AsInteger(), qint64(202));
        QCOMPARE(q.FieldByName("especie_movimento").AsString(), QStringLiteral("PRF"));
        QVERIFY(parar());
    }

    // The plant's code on the box number: three digits after the sequence; a code in text (kept
    // as the plant wrote it, on either database) gives no box number, and the box is recorded.
    void fabricaNoNumeroDaCaixa_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("fabrica"); // SQL value
        QTest::addColumn<QString>("sufixo");  // end of the box number; empty: no box number
        for (const char* db : {"sqlite", "postgres"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 number").arg(QLatin1String(db))))
                << QString::fromLatin1(db) << QStringLiteral("7") << QStringLiteral("007");
            QTest::newRow(qPrintable(QStringLiteral("%1 text").arg(QLatin1String(db))))
                << QString::fromLatin1(db) << QStringLiteral("'7A'") << QString();
        }
    }
    void fabricaNoNumeroDaCaixa() {
        QFETCH(QString, db);
        QFETCH(QString, fabrica);
        QFETCH(QString, sufixo);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        ajustar(QStringLiteral(
                    "UPDATE zelta_pcp.parametro_numero_etiqueta SET formato_numero_caixa = '000000', "
                    "imprime_empresa = 1;"
                    "UPDATE zelta_pcp.linha_producao SET codigo_fabrica = %1 WHERE id_linha_producao = 3")
                    .arg(fabrica));
        destino(QStringLiteral("utiliza_separacao_lote = 0"));
        QVERIFY(iniciarEstacao());
        QVERIFY(enviar(caixa(preEtiquetaDoProduto(1), 5)));
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).mensagem, kGravada);
        pa::TQuery q;
        q.SQL.SetText(
            QStringLiteral("SELECT numero_caixa FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = :id"));
        q.ParamByName(QStringLiteral("id")).setAsFloat(rows.at(0).loteEntrada.toDouble());
        q.Open();
        const QString numero = q.FieldByName("numero_caixa").AsString();
        if (sufixo.isEmpty())
            QVERIFY2(numero.isEmpty(), qPrintable(numero));
        else
            QVERIFY2(numero.size() == 9 && numero.endsWith(sufixo), qPrintable(numero));
        QVERIFY(parar());
    }

    // A look-up of the box number whose failure is ignored (here: the box numbers' sequence is
    // gone) runs inside the box's unit; on PostgreSQL it must not abort the unit, so the box is
    // recorded and the station goes on.
    void consultaIgnoradaNaCaixa() {
        if (!abrir(QStringLiteral("postgres"))) {
            if (pa::test::underCi()) QFAIL("PostgreSQL test server not running");
            QSKIP("PostgreSQL test server not running");
        }
        destino(QStringLiteral("utiliza_separacao_lote = 0"));
        QVERIFY(iniciarEstacao());
        executar(QStringLiteral("DROP SEQUENCE zelta_pcp.sq_numero_caixa"));
        QVERIFY(enviar(caixa(preEtiquetaDoProduto(1), 5) + caixa(preEtiquetaDoProduto(2), 5)));
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 2);
        for (const Status& r : rows)
            QVERIFY2(!r.mensagem.startsWith(QLatin1String("ERROR_9999")), qPrintable(r.mensagem));
        QCOMPARE(contar(QStringLiteral(
                     "SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000")),
                 2);
        QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
        QVERIFY(parar());
    }
};

QTEST_MAIN(TstCicloLotes)
#include "tst_ciclo_lotes.moc"
