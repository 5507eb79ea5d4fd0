// A box's production order, dates and limits, the pieces left on its order, and its separation
// lot with the sample boxes, on the demo plant in SQLite and PostgreSQL. The rules run on a box
// value and its context built on the database alone: no window, no thread.
#include "P_Query.h"
#include "P_Settings.h"
#include "P_Transaction.h"
#include "PaTestDb.h"
#include "U_CicloCaixa.h"
#include "U_ConsultasEstacao.h"
#include "U_Datamodule_Library.h"
#include "U_ProducaoAutomatizada_Erros.h"

#include <QLocale>
#include <QTest>
#include <memory>

// A database error fails the test with its text.
#define TENTAR(instrucao)                                                                                    \
    do {                                                                                                     \
        try {                                                                                                \
            instrucao;                                                                                       \
        } catch (const std::exception& e) {                                                                  \
            QFAIL(e.what());                                                                                 \
        }                                                                                                    \
    } while (false)

// Opens the test database of the row's dialect, or fails (skips without a PostgreSQL server).
#define ABRIR_OU_PULAR()                                                                                     \
    do {                                                                                                     \
        QFETCH(QString, db);                                                                                 \
        bool aberto = false;                                                                                 \
        TENTAR(aberto = abrir(db));                                                                          \
        if (!aberto) {                                                                                       \
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");       \
            QSKIP("PostgreSQL test server not running");                                                     \
        }                                                                                                    \
    } while (false)

namespace {
// A fixture statement that fails fails the test (the checks after it show what is missing).
void executar(const QString& sql) {
    try {
        pa::TQuery q;
        q.SQL.SetText(sql);
        q.ExecSQL();
    } catch (const std::exception& e) {
        QTest::qFail(e.what(), __FILE__, __LINE__);
    }
}
QVariant valor(const QString& sql) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Fields(0).AsVariant();
}
// The first row of `q` (opened), keys in lower case, as the station keeps a line's values.
QVariantHash primeiraLinha(pa::TQuery& q) {
    q.Open();
    QVariantHash r;
    if (q.IsEmpty()) return r;
    for (const QString& campo : q.FieldNames())
        r.insert(campo.toLower(), q.Value(0, campo));
    return r;
}
QString texto(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}
} // namespace

class TstOrdemLote : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TCicloCaixa> t;
    QDate hoje;

    // The demo plant without its orders; the box context of line 2, a deboning line, with the
    // line's row and its first manual-weighing process as the station takes them at its start.
    bool abrir(const QString& tipo) {
        base = pa::test::create(tipo, true);
        if (!base) return false;
        executar(QStringLiteral("DELETE FROM zelta_pcp.item_tabela_pcp"));
        executar(QStringLiteral("DELETE FROM zelta_pcp.tabela_pcp"));
        executar(QStringLiteral("UPDATE zelta_pcp.parametros SET hora_inicio_dia = NULL"));
        t = std::make_unique<TCicloCaixa>();
        pa::TQuery linha;
        linha.SQL.SetText(
            QStringLiteral("SELECT * FROM zelta_pcp.linha_producao WHERE id_linha_producao = 2"));
        t->LinhaSelecionada = primeiraLinha(linha);
        pa::TQuery processo;
        processo.SQL.SetText(consultas::Processo());
        processo.ParamByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(2);
        t->ProcessoAtual = primeiraLinha(processo);
        if (t->LinhaSelecionada.isEmpty()) return false;
        t->CriaQuerys();
        t->vERRO.clear();
        t->vLinhaProducao = 2;
        t->vEmpresa = 1;
        t->Operacao = QStringLiteral("D");
        t->v_origem = QStringLiteral("D");
        t->Origem = QStringLiteral("P");
        t->FCodigoProduto = QStringLiteral("100101");
        hoje = DataHoraServidor().date();
        return true;
    }
    static void ordem(int id, int prioridade, const QString& programada = QStringLiteral("NULL"),
                      const QString& situacaoItem = QStringLiteral("A"), int produto = 1) {
        executar(QStringLiteral(
                     "INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, "
                     "descricao, situacao, data_programacao, prioridade, origem, operacao) VALUES "
                     "(%1, 1, 2, 'OP %1', 'A', %2, %3, 'P', 'P')")
                     .arg(id)
                     .arg(programada)
                     .arg(prioridade));
        executar(QStringLiteral("INSERT INTO zelta_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, "
                                "sequencial_produto, situacao, quantidade_produzir, prioridade_producao, "
                                "fator_rastreabilidade_desossa) VALUES (%1, %2, %3, '%4', 1000, 1, 1)")
                     .arg(id * 10 + produto)
                     .arg(id)
                     .arg(produto)
                     .arg(situacaoItem));
    }
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void cleanup() {
        t.reset();
        base.reset();
    }

    // The production day turns at the company's day-start time, compared as "HH:MM" text.
    void diaProducao_data() {
        QTest::addColumn<QString>("agora");
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<int>("diasAntes");
        QTest::newRow("05:59 before 06:00") << "2026-12-15 05:59:59"
                                            << "06:00" << 1;
        QTest::newRow("06:00 at 06:00") << "2026-12-15 06:00:00"
                                        << "06:00" << 0;
        QTest::newRow("no day start") << "2026-12-15 00:10:00"
                                      << "" << 0;
        QTest::newRow("just after midnight") << "2026-01-01 00:00:00"
                                             << "05:00" << 1;
    }
    void diaProducao() {
        QFETCH(QString, agora);
        QFETCH(QString, inicio);
        QFETCH(int, diasAntes);
        const QDateTime a = QDateTime::fromString(agora, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(TCicloCaixa::DiaProducao(a, inicio), a.date().addDays(-diasAntes));
    }

    // Which order a box goes to: the company's default order before the line's priorities (not
    // on a line of process "I"), production control and shifts narrowing both searches, the
    // day's programmed orders, and no order at all.
    void selecao_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("esperado"); // order id, or an error code
        struct Caso {
            const char* nome;
            const char* esperado;
        };
        const Caso casos[] = {{"padrao", "7001"},
                              {"padrao-linha-I", "7002"},
                              {"controle-producao", "7003"},
                              {"turno", "7003"},
                              {"programada", "7004"},
                              {"codigo-com-brancos", "7002"},
                              {"item-concluido", "ERROR_0006"},
                              {"sem-ordem", "ERROR_0006"}};
        for (const char* db : {"sqlite", "postgres"})
            for (const Caso& c : casos)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(db), QLatin1String(c.nome))))
                    << QString::fromLatin1(db) << QString::fromLatin1(c.nome)
                    << QString::fromLatin1(c.esperado);
    }
    void selecao() {
        QFETCH(QString, caso);
        QFETCH(QString, esperado);
        ABRIR_OU_PULAR();
        if (caso == QLatin1String("padrao") || caso == QLatin1String("padrao-linha-I")) {
            ordem(7001, 5);
            ordem(7002, 0);
            executar(QStringLiteral("UPDATE zelta_pcp.parametros SET id_tabela_pcp = 7001"));
            if (caso == QLatin1String("padrao-linha-I"))
                executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET tipo_processo = 'I' "
                                        "WHERE id_linha_producao = 2"));
        } else if (caso == QLatin1String("controle-producao")) {
            // The default order is not running; of the priorities only a started one counts.
            ordem(7001, 0);
            ordem(7002, 1);
            ordem(7003, 2);
            executar(QStringLiteral("UPDATE zelta_pcp.parametros SET id_tabela_pcp = 7001, "
                                    "utiliza_controle_producao = 1"));
            executar(QStringLiteral(
                "INSERT INTO zelta_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, "
                "id_tabela_pcp, data_inicio, data_fim) VALUES (1, 7003, {SYSDATE}, NULL)"));
        } else if (caso == QLatin1String("turno")) {
            // The first priority has a shift that is not now.
            ordem(7002, 0);
            ordem(7003, 1);
            const QTime agora = DataHoraServidor().time();
            executar(
                QStringLiteral("INSERT INTO zelta_pcp.turno_tabela_pcp (id_tabela_pcp, id_linha_producao, "
                               "hora_inicio, hora_fim) VALUES (7002, 2, '%1', '%2')")
                    .arg(agora.addSecs(3 * 3600).toString(QStringLiteral("HH:mm")),
                         agora.addSecs(4 * 3600).toString(QStringLiteral("HH:mm"))));
        } else if (caso == QLatin1String("programada")) {
            ordem(7002, 0);
            ordem(7004, 9, QStringLiteral("'%1 00:00:00'").arg(texto(hoje)));
        } else if (caso == QLatin1String("codigo-com-brancos")) {
            // The priority search misses the code as read; the second, trimmed one finds it.
            ordem(7002, 0);
            t->FCodigoProduto = QStringLiteral("100101   ");
        } else if (caso == QLatin1String("item-concluido")) {
            ordem(7002, 0, QStringLiteral("NULL"), QStringLiteral("C"));
        }
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        if (esperado.startsWith(QLatin1String("ERROR_"))) {
            QCOMPARE(t->vERRO, TextoErro(esperado));
        } else {
            QCOMPARE(t->vERRO, QString());
            QCOMPARE(t->numero_op, esperado);
            QCOMPARE(t->Q_DetalhesProduto.FieldByName("id_item_tabela_pcp").AsInteger(),
                     esperado.toInt() * 10 + 1);
            QCOMPARE(t->generica, caso == QLatin1String("programada") ? 0 : 1);
        }
        // The scratch key list is this look-up's alone.
        QCOMPARE(valor(QStringLiteral("SELECT COUNT(*) FROM zelta.clausula_in WHERE chave = 9")).toInt(), 0);
    }

    // Dates and limits of the item: its own production and label dates override the day's, the
    // gross weight's range applies without item limits, what one box set is not carried into
    // the next, and the destination's piece control.
    void datasELimites_data() { pa::test::addDialectRows(); }
    void datasELimites() {
        ABRIR_OU_PULAR();
        ordem(7002, 0);
        executar(QStringLiteral("UPDATE zelta_ven.produto SET peso_bruto = 10, dias_validade = 20 "
                                "WHERE sequencial_produto = 1"));
        executar(
            QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET data_producao = '2026-03-02 00:00:00', "
                           "id_parametro_lote = 2, qtd_minima_pecas = 1 WHERE id_item_tabela_pcp = 70021"));
        executar(QStringLiteral("INSERT INTO zelta_pcp.parametro_lote (id_parametro_lote, numero_lote, "
                                "operacao_lote) VALUES (2, 77, 'RP')"));
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        QCOMPARE(t->vERRO, QString());
        QCOMPARE(t->data_producao.toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(0, 0)));
        QCOMPARE(t->data_impressa.toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(0, 0)));
        QCOMPARE(t->data_Validade.toDateTime(), QDateTime(QDate(2026, 3, 22), QTime(0, 0)));
        QCOMPARE(t->peso_minimo, 7.0);
        QCOMPARE(t->peso_maximo, 17.0);
        QCOMPARE(t->peca_minima, 1.0);
        QCOMPARE(t->peca_maxima, 0.0);
        QCOMPARE(t->parametro_lote, 2.0);
        QCOMPARE(t->numero_lote, QStringLiteral("77"));

        // The label date takes the printed date; without the item's lot parameter none is kept.
        executar(QStringLiteral(
            "UPDATE zelta_pcp.item_tabela_pcp SET data_producao = NULL, id_parametro_lote = NULL, "
            "data_etiqueta = '2026-03-05 00:00:00' WHERE id_item_tabela_pcp = 70021"));
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        QCOMPARE(t->data_producao.toDateTime().date(), hoje);
        QCOMPARE(t->data_impressa.toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
        QCOMPARE(t->parametro_lote, 0.0);
        QCOMPARE(t->numero_lote, QString());
        QVERIFY(!t->utilizaControlePC);

        // An order without a sales order takes the home market's piece control, unless the
        // line turns it off.
        executar(QStringLiteral("UPDATE zelta_pec.destino_abate SET utiliza_controle_peca = 1, "
                                "data_producao_data_abate = 1 WHERE id_destino_abate = 1"));
        // A run keeps the destination and the line as it read them: a new run reads the edit.
        t->EsquecerConstantes();
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        QVERIFY(t->utilizaControlePC);
        QVERIFY(t->DataProducaoDataAbate);
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET desativar_controle_pc_produz = 1 "
                                "WHERE id_linha_producao = 2"));
        t->EsquecerConstantes();
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        QVERIFY(!t->utilizaControlePC);
        QVERIFY(t->DataProducaoDataAbate);

        // A product of another origin: no details, the day's dates, no limits left from before.
        t->Origem = QStringLiteral("M");
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        QVERIFY(t->Q_DetalhesProduto.IsEmpty());
        QCOMPARE(t->data_producao.toDateTime().date(), hoje);
        QCOMPARE(t->peso_maximo, 0.0);
        QCOMPARE(t->peca_minima, 0.0);
    }

    // Pieces left on an order item: heads of the deboning weighings less the pieces produced,
    // divided by the item's traceability factor and rounded up.
    void pecasRestantes_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("fator");
        QTest::addColumn<int>("carcacas");
        QTest::addColumn<double>("restante");
        for (const char* db : {"sqlite", "postgres"}) {
            const QString d = QString::fromLatin1(db);
            QTest::newRow(qPrintable(d + " factor 1")) << d << "1" << 0 << 5.0;
            QTest::newRow(qPrintable(d + " factor 2")) << d << "2" << 0 << 7.0;
            QTest::newRow(qPrintable(d + " no factor")) << d << "NULL" << 0 << 5.0;
            // Without a sales order the day's carcasses count once per home-market destination.
            QTest::newRow(qPrintable(d + " carcasses")) << d << "1" << 3 << 8.0;
        }
    }
    void pecasRestantes() {
        QFETCH(QString, fator);
        QFETCH(int, carcacas);
        QFETCH(double, restante);
        ABRIR_OU_PULAR();
        ordem(7002, 0, QStringLiteral("'%1 00:00:00'").arg(texto(hoje)));
        for (int i = 1; i <= carcacas; ++i)
            executar(
                QStringLiteral("INSERT INTO zelta_pec.carcaca_pesagem (id_carcaca_pesagem, codigo_empresa, "
                               "data_abate, id_linha_producao, resultado_classificacao) "
                               "VALUES (%1, 1, '%2 08:00:00', 4, 'EX')")
                    .arg(i)
                    .arg(texto(hoje)));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET fator_rastreabilidade_desossa = %1")
                     .arg(fator));
        executar(QStringLiteral("INSERT INTO zelta_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, "
                                "id_linha_producao, codigo_empresa) VALUES (1, 7002, 1, 1)"));
        for (int i = 1; i <= 10; ++i)
            executar(QStringLiteral(
                         "INSERT INTO zelta_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, "
                         "peso) VALUES (%1, 1, 100)")
                         .arg(i));
        executar(QStringLiteral("DELETE FROM zelta_pcp.lote_entrada"));
        for (int q : {2, 3})
            executar(QStringLiteral(
                         "INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, sequencial_produto, "
                         "quantidade, id_tabela_pcp, id_item_tabela_pcp) VALUES (%1, 1, %2, 7002, 70021)")
                         .arg(800 + q)
                         .arg(q));
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        QCOMPARE(t->vERRO, QString());
        double r = -1;
        TENTAR(r = t->PecasRestantes(t->FCodigoProduto));
        QCOMPARE(r, restante);
    }

    // Sample positions: one per stretch, rising, at least two apart; nothing to draw without
    // boxes or samples.
    void sortear_data() {
        QTest::addColumn<int>("caixas");
        QTest::addColumn<int>("amostras");
        QTest::addColumn<bool>("primeira");
        QTest::newRow("10 boxes 3 samples") << 10 << 3 << false;
        QTest::newRow("10 boxes 3 samples, first sampled") << 10 << 3 << true;
        QTest::newRow("2 boxes 3 samples") << 2 << 3 << false;
        QTest::newRow("no boxes") << 0 << 3 << false;
        QTest::newRow("no samples") << 10 << 0 << true;
    }
    void sortear() {
        QFETCH(int, caixas);
        QFETCH(int, amostras);
        QFETCH(bool, primeira);
        for (int vez = 0; vez < 200; ++vez) {
            const QList<int> p = TCicloCaixa::SortearPosicoes(caixas, amostras, primeira);
            if (caixas <= 0 || amostras <= 0) {
                QVERIFY(p.isEmpty());
                continue;
            }
            QCOMPARE(p.size(), amostras);
            const int passo = caixas / amostras;
            int lo = primeira ? 2 : 1;
            for (int x : p) {
                QVERIFY2(x >= lo && (passo == 0 ? x == lo : x < lo + passo), qPrintable(QString::number(x)));
                lo = x + 2;
            }
        }
    }

    // Separation lots on the export destination: the first box of the day opens a lot numbered
    // after the day's highest and is its first-box sample, the next continues it and is produced,
    // and a box after the stop time opens a new lot.
    void lote_data() { pa::test::addDialectRows(); }
    void lote() {
        ABRIR_OU_PULAR();
        ordem(7002, 0);
        executar(QStringLiteral("UPDATE zelta_pcp.tabela_pcp SET id_ordem_venda = 1"));
        executar(QStringLiteral(
            "UPDATE zelta_pec.destino_abate SET qtde_maxima_kg_lote = 100, tempo_parada_lote = 0.02, "
            "coleta_primeira_caixa_lote = 1, coleta_aleatoria_caixa_lote = 0, "
            "qtde_caixa_coleta_lote = 0, coleta_ultima_caixa_lote = 0, utiliza_coleta_lote = 1, "
            "controle_lote_por_op = 0 WHERE id_destino_abate = 2"));
        executar(
            QStringLiteral("UPDATE zelta_ven.produto SET peso_liquido = 10 WHERE sequencial_produto = 1"));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET tipo_unidade_medida = 'P'"));
        // Another product's lot of the day with number 4.
        executar(QStringLiteral(
                     "INSERT INTO zelta_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
                     "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, "
                     "total_amostras, situacao) VALUES (900001, 1, '%1 00:00:00', 2, 4, 100, 0, 0, 'A')")
                     .arg(texto(hoje)));
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        QCOMPARE(t->vERRO, QString());
        auto caixa = [&](qint64 preEtiqueta, double peso) {
            t->vERRO.clear();
            t->Peso_Gravar = peso;
            t->p_tara = 0.5;
            t->FPecas = QStringLiteral("04");
            t->FNumeroCaixa = QString::number(preEtiqueta);
            t->data_producao = QDateTime(hoje, QTime(0, 0));
            try {
                t->SepararLote();
                pa::Transaction tr;
                t->GravarLoteSeparacao();
                tr.Commit();
            } catch (const std::exception& e) {
                QTest::qFail(e.what(), __FILE__, __LINE__);
            }
        };
        caixa(2612300001, 12);
        QCOMPARE(t->vERRO, TextoErro(QStringLiteral("ERROR_0020")));
        const QString lote1 = valor(QStringLiteral("SELECT id_lote_separacao FROM zelta_pcp.pre_etiqueta "
                                                   "WHERE id_pre_etiqueta = 2612300001"))
                                  .toString();
        QVERIFY(!lote1.isEmpty());
        QCOMPARE(valor(QStringLiteral(
                           "SELECT sequencia_lote FROM zelta_pcp.lote_separacao WHERE id_lote_separacao = %1")
                           .arg(lote1))
                     .toInt(),
                 5);
        QCOMPARE(valor(QStringLiteral(
                           "SELECT peso_produzido FROM zelta_pcp.lote_separacao WHERE id_lote_separacao = %1")
                           .arg(lote1))
                     .toDouble(),
                 12.0);
        QCOMPARE(valor(QStringLiteral("SELECT amostra || '/' || CAST(sequencia_etiqueta AS VARCHAR(5)) FROM "
                                      "zelta_pcp.pre_etiqueta WHERE id_pre_etiqueta = 2612300001"))
                     .toString(),
                 QStringLiteral("S/1"));

        // The next box continues the lot; not being a sample it goes on to be produced.
        caixa(2612300002, 11);
        QCOMPARE(t->vERRO, QString());
        QCOMPARE(
            valor(QStringLiteral("SELECT CAST(id_lote_separacao AS VARCHAR(20)) || '/' || amostra || '/' || "
                                 "CAST(sequencia_etiqueta AS VARCHAR(5)) FROM zelta_pcp.pre_etiqueta "
                                 "WHERE id_pre_etiqueta = 2612300002"))
                .toString(),
            lote1 + QStringLiteral("/N/2"));
        QCOMPARE(valor(QStringLiteral(
                           "SELECT peso_produzido FROM zelta_pcp.lote_separacao WHERE id_lote_separacao = %1")
                           .arg(lote1))
                     .toDouble(),
                 23.0);
        // The line stood longer than the stop time: a new lot, the old one closed.
        executar(QStringLiteral(
                     "UPDATE zelta_pcp.pre_etiqueta SET data_criacao = '%1' WHERE id_lote_separacao = %2")
                     .arg(pa::dateTimeText(DataHoraServidor().addSecs(-3600)), lote1));
        caixa(2612300003, 10);
        QCOMPARE(t->vERRO, TextoErro(QStringLiteral("ERROR_0020")));
        const QString lote2 = valor(QStringLiteral("SELECT id_lote_separacao FROM zelta_pcp.pre_etiqueta "
                                                   "WHERE id_pre_etiqueta = 2612300003"))
                                  .toString();
        QVERIFY(lote2 != lote1);
        QCOMPARE(
            valor(QStringLiteral("SELECT situacao FROM zelta_pcp.lote_separacao WHERE id_lote_separacao = %1")
                      .arg(lote1))
                .toString(),
            QStringLiteral("F"));
        QCOMPARE(valor(QStringLiteral(
                           "SELECT sequencia_lote FROM zelta_pcp.lote_separacao WHERE id_lote_separacao = %1")
                           .arg(lote2))
                     .toInt(),
                 6);
    }

    // Orders controlled per lot: a box beyond the order's own weight, and a second order while
    // the first still misses weight.
    void controlePorOrdem_data() { pa::test::addDialectRows(); }
    void controlePorOrdem() {
        ABRIR_OU_PULAR();
        const QString dia = QStringLiteral("'%1 00:00:00'").arg(texto(hoje));
        ordem(7002, 0, dia);
        ordem(7003, 1, dia);
        executar(QStringLiteral("UPDATE zelta_pcp.tabela_pcp SET id_ordem_venda = 1"));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET quantidade_produzir = 30, "
                                "tipo_unidade_medida = 'P'"));
        executar(QStringLiteral(
            "UPDATE zelta_pec.destino_abate SET qtde_maxima_kg_lote = 1300, tempo_parada_lote = 1, "
            "utiliza_coleta_lote = 0, coleta_primeira_caixa_lote = 0, qtde_caixa_coleta_lote = 0, "
            "coleta_ultima_caixa_lote = 0, controle_lote_por_op = 1 WHERE id_destino_abate = 2"));
        // Order 7003 already has 65.5 kg in a lot.
        executar(QStringLiteral(
                     "INSERT INTO zelta_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
                     "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, "
                     "total_amostras, situacao) VALUES (900001, 1, %1, 1, 1, 30, 65.5, 0, 'A')")
                     .arg(dia));
        executar(QStringLiteral(
            "UPDATE zelta_pcp.pre_etiqueta SET id_lote_separacao = 900001, id_tabela_pcp = 7003, "
            "peso_liquido = 65.5, sequencial_produto = 1, sequencia_etiqueta = 1, "
            "data_criacao = {SYSDATE} WHERE id_pre_etiqueta = 2612300100"));
        t->data_producao = QDateTime(hoje, QTime(0, 0));
        TENTAR(t->CarregarOrdemProducao(t->FCodigoProduto));
        QCOMPARE(t->numero_op, QStringLiteral("7002"));
        t->Peso_Gravar = 12;
        t->FNumeroCaixa = QStringLiteral("2612300001");
        t->data_producao = QDateTime(hoje, QTime(0, 0));
        TENTAR(t->SepararLote());
        QCOMPARE(t->vERRO, QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( 7003 ), falta pesar "
                                          "1.234,50 Kg, é necessário concluir a mesma!"));
        QVERIFY(!t->LoteSeparacaoPendente());

        // Without the other order's weight the box opens the order's lot. The destination takes
        // no samples, so the pre-label is not its lot's last and the order stays controlled.
        executar(QStringLiteral("UPDATE zelta_pcp.pre_etiqueta SET id_lote_separacao = NULL "
                                "WHERE id_pre_etiqueta = 2612300100"));
        t->vERRO.clear();
        TENTAR(t->SepararLote());
        QCOMPARE(t->vERRO, QString());
        { TENTAR(pa::Transaction tr; t->GravarLoteSeparacao(); tr.Commit()); }
        QCOMPARE(valor(QStringLiteral("SELECT ultima_etiqueta_lote FROM zelta_pcp.pre_etiqueta "
                                      "WHERE id_pre_etiqueta = 2612300001"))
                     .toInt(),
                 0);

        // A box beyond what is left to the order's own weight.
        t->vERRO.clear();
        t->FNumeroCaixa = QStringLiteral("2612300002");
        t->Peso_Gravar = 19;
        TENTAR(t->SepararLote());
        QCOMPARE(t->vERRO, TextoErro(QStringLiteral("ERROR_0021")));
    }
};

QTEST_MAIN(TstOrdemLote)
#include "tst_ordemlote.moc"
