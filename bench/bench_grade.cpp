// The station grid at a busy day's size: a full reload of the day (the refresh button) against the
// refresh that loads only what changed (what each box asks for), on SQLite and, when the test
// server runs (PA_PG_HOST), on PostgreSQL; then the same without the schema's indexes, and the
// query plans of the grid's queries.
// The database also holds the previous days of four lines, as a plant's does.
// Usage: bench_grade [rows of the day, default 10500] [days before it, default 20] [rounds, default 9]
#include "GradeTestSupport.h"
#include "P_Query.h"
#include "P_Sql.h"
#include "PaTestDb.h"
#include "U_Datamodule_Library.h"
#include "U_ModeloConsulta.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Grade.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace pa;

namespace {
int g_rodadas = 9;

void executar(const QString& sql) {
    TQuery q;
    q.SQL.SetText(sql);
    q.ExecSQL();
}

// Median of the rounds, in milliseconds; `preparar` runs before each round, untimed.
double mediana(const std::function<void()>& medir, const std::function<void()>& preparar = {}) {
    std::vector<double> ms;
    for (int i = 0; i <= g_rodadas; ++i) {
        if (preparar) preparar();
        QElapsedTimer t;
        t.start();
        medir();
        // What the window does with the new rows (layout, row heights) happens in the event loop.
        QCoreApplication::processEvents();
        if (i > 0) ms.push_back(t.nsecsElapsed() / 1e6); // the first round warms the caches
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

QString textoData(const QDateTime& d) {
    return QStringLiteral("'%1'").arg(d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// The plan of `sql` with the parameters as literals; `desdeDoDia` narrows the day to its last 30 s,
// as a refresh reads it.
QStringList plano(test::TestDb& t, const QString& sql, bool desdeDoDia = false) {
    QString texto = renderSql(sql, t.dialect());
    const QDateTime agora = QDateTime::currentDateTime();
    TQuery maior;
    maior.SQL.SetText(
        QStringLiteral("SELECT MAX(id_producao_automatica) AS chave FROM zelta_pcp.producao_automatica"));
    maior.Open();
    texto
        .replace(QStringLiteral(":data_criacao_fim"),
                 textoData(QDateTime(agora.date().addDays(1), QTime(0, 0))))
        .replace(QStringLiteral(":data_criacao"),
                 textoData(desdeDoDia ? agora.addSecs(-30) : QDateTime(agora.date(), QTime(0, 0))))
        .replace(QStringLiteral(":id_linha_producao"), QStringLiteral("1"))
        .replace(QStringLiteral(":chave"),
                 QString::number(maior.FieldByName(QStringLiteral("chave")).AsInteger()))
        .replace(QStringLiteral(":desde"), textoData(agora.addSecs(-30)));
    QSqlQuery q(t.db());
    QStringList linhas;
    if (!q.exec((t.isPostgres() ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) +
                texto))
        return {QStringLiteral("(no plan)")};
    while (q.next())
        linhas << q.value(t.isPostgres() ? 0 : 3).toString();
    return linhas;
}

void mostrarPlanos(test::TestDb& t) {
    const struct {
        const char* nome;
        QString sql;
        bool desdeDoDia;
    } consultas[] = {
        {"full reload, one line", SqlGrade(TFiltroGrade::DiaDaLinha), false},
        {"full reload, every line", SqlGrade(TFiltroGrade::DiaTodasLinhas), false},
        {"refresh, rows created lately (one line)", SqlGrade(TFiltroGrade::DiaDaLinha), true},
        {"refresh, keys above the highest read", SqlGrade(TFiltroGrade::ChaveAcima), false},
        {"refresh, rows changed lately", SqlGrade(TFiltroGrade::AlteradasDesde), false},
        {"refresh, keys of rows changed lately", SqlChavesAlteradas(), false},
    };
    for (const auto& c : consultas) {
        std::printf("    plan of %s:\n", c.nome);
        for (const QString& l : plano(t, c.sql, c.desdeDoDia))
            std::printf("      %s\n", qPrintable(l));
    }
}

void medir(const char* nomeBanco, test::TestDb& t, TF_ProducaoAutomatizada& form, const char* rotulo) {
    TGradeProducao& grade = *form.GradeProducao;
    form.btnatualizarClick();
    const int linhas = form.DS_MainTable->Linhas();
    const double completa = mediana([&] { form.btnatualizarClick(); });

    // The full reload's two halves: the query alone, and the model fed from it.
    TQuery& q = form.MainTable;
    const double consulta = mediana([&] {
        q.Close();
        q.Open();
    });
    TModeloConsulta modelo;
    const double carga = mediana([&] { modelo.Carregar(q); });

    const double nada = mediana([&] { grade.Atualizar(); });

    // One box recorded and one older box's lot cancelled since the last refresh.
    static qint64 proximo = 5000000;
    static qint64 cancelada = 1000001;
    const double umaCaixa = mediana(
        [&] { grade.Atualizar(); },
        [&] {
            executar(QStringLiteral("INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, "
                                    "id_linha_producao, data_criacao, mensagem_erro) VALUES (%1, 1, "
                                    "{SYSDATE}, 'ERROR_0001: Não leitura de pré-etiqueta na balança')")
                         .arg(proximo++));
            executar(QStringLiteral("DELETE FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = %1")
                         .arg(cancelada += 10));
        });
    // A busy second: twenty boxes since the last refresh.
    const double vinte = mediana(
        [&] { grade.Atualizar(); },
        [&] {
            for (int i = 0; i < 20; ++i)
                executar(QStringLiteral("INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, "
                                        "id_linha_producao, data_criacao, mensagem_erro) VALUES (%1, 1, "
                                        "{SYSDATE}, 'ERROR_0001: Não leitura de pré-etiqueta na balança')")
                             .arg(proximo++));
        });
    std::printf("%s, %s: %d rows in the grid\n", nomeBanco, rotulo, linhas);
    std::printf("  full reload (refresh button):        %8.2f ms  (query %.2f ms, model %.2f ms)\n", completa,
                consulta, carga);
    std::printf("  refresh, nothing new:                %8.2f ms\n", nada);
    std::printf("  refresh, 1 new box + 1 cancelled:    %8.2f ms\n", umaCaixa);
    std::printf("  refresh, 20 new boxes:               %8.2f ms\n", vinte);
    Q_UNUSED(t);
}

void bancada(const char* nomeBanco, const QString& tipo, int quantidade, int diasAntes) {
    auto t = test::create(tipo, true);
    if (!t) {
        std::printf("%s: not available, skipped\n", nomeBanco);
        return;
    }
    executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                            "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
    // The day so far, on line 1, up to a minute ago.
    const QDateTime agora = DataHoraServidor();
    const QDateTime inicioDia(agora.date(), QTime(0, 0));
    test::Povoamento p;
    p.primeiroId = 1000000;
    p.quantidade = quantidade;
    p.inicio = inicioDia;
    p.passoSegundos = int(std::max<qint64>(0, inicioDia.secsTo(agora) - 60) / quantidade);
    p.linhas = 1;
    test::povoarProducao(t->dialect(), p);
    if (diasAntes > 0) {
        test::Povoamento h;
        h.primeiroId = 1;
        h.quantidade = std::min(quantidade * diasAntes, int(p.primeiroId) - 1);
        h.inicio = inicioDia.addDays(-diasAntes);
        h.dias = diasAntes;
        h.linhas = 4;
        test::povoarProducao(t->dialect(), h);
    }
    if (t->isPostgres()) executar(QStringLiteral("ANALYZE"));

    TF_ProducaoAutomatizada form;
    form.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < form.Q_Empresa.RecordCount(); ++i)
        if (form.Q_Empresa.Value(i, QStringLiteral("id_linha_producao")).toInt() == 1)
            form.SelecionarLinha(i);
    form.cxDateEdit1->setDate(agora.date());

    medir(nomeBanco, *t, form, "with the indexes");
    mostrarPlanos(*t);

    for (const char* ix : {"ix_producao_automatica_dia", "ix_producao_automatica_linha_dia",
                           "ix_producao_automatica_pre_etiqueta", "ix_producao_automatica_lote",
                           "ix_producao_automatica_alteracao"})
        executar(QStringLiteral("DROP INDEX zelta_pcp.%1").arg(QLatin1String(ix)));
    if (t->isPostgres()) executar(QStringLiteral("ANALYZE"));
    medir(nomeBanco, *t, form, "without the status rows' indexes");
    mostrarPlanos(*t);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("PA_SOURCE_DIR")) qputenv("PA_SOURCE_DIR", PA_SOURCE_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) qputenv("QT_LOGGING_RULES", "pa.*.debug=false");
    QApplication app(argc, argv);
    const int quantidade = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10500;
    const int diasAntes = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
    if (argc > 3) g_rodadas = std::max(1, std::atoi(argv[3]));
    std::printf("%d rows today on line 1, %d days before it on four lines\n", quantidade, diasAntes);
    bancada("SQLite", QStringLiteral("sqlite"), quantidade, diasAntes);
    if (test::postgresAvailable())
        bancada("PostgreSQL", QStringLiteral("postgres"), quantidade, diasAntes);
    else
        std::printf("PostgreSQL: PA_PG_HOST not set, skipped\n");
    return 0;
}
