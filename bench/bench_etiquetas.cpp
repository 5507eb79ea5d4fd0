// Labels filled and written per second for the demo box label (a template layout) on SQLite:
// the filling of the template alone, and the whole print (data query, filling, writing the label
// to a file destination, recording the layout's date of use). Then whole label batches through
// the module's label executor (box number, checks, production lot and status row, printing to
// the simulator's network printer) on SQLite and on PostgreSQL.
#include "P_Query.h"
#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "PaTestDb.h"
#include "U_Datamodule_Library.h"
#include "U_EtiquetaZPL.h"
#include "U_GeraEtiquetaProducao.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>

namespace {

// Measures label output in widening steps that share one setup: main points the settings at an
// empty temporary file, opens a demo database, then times the bare template filling and the print
// of a stored layout. The print loop runs twice, to a file and to the address a simulator process
// announces on its standard output. That simulator must stay up until the end, because the
// executor batches print to it as well. Those batches create a database of their own, fill in the
// rows a label refers to, and wait for the workers before reading the clock.
void demoParametros(TParametrosEtiquetaList& l, int caixa) {
    l.Add("CODIGO_PRODUTO", pa::ftString, "100101");
    l.Add("PESO_LIQUIDO", pa::ftFloat, 12.345);
    l.Add("PESO_BRUTO", pa::ftFloat, 13.1);
    l.Add("TARA_CAIXA", pa::ftFloat, 0.755);
    l.Add("DATA_PRODUCAO", pa::ftDateTime, QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    l.Add("DATA_VALIDADE", pa::ftDateTime, QDateTime(QDate(2027, 1, 14), QTime(0, 0)));
    l.Add("NUMERO_LOTE", pa::ftFloat, 42.0);
    // Box 7 becomes 00000000007, eleven digits, so the printed number keeps one width.
    l.Add("NUMERO_CAIXA", pa::ftString, QString::number(caixa).rightJustified(11, '0'));
}

// Runs one statement without parameters on a query of its own. The text is taken as Latin-1, so
// keep the SQL to plain ASCII.
void executar(const char* sql) {
    pa::TQuery q;
    q.SQL.Add(QLatin1String(sql));
    q.ExecSQL();
}

// Batches of labels validated, recorded and printed through the label executor.
void lotesNoExecutor(const QString& tipo, const QString& impressora) {
    // Held until the function returns, since the batches and the final count work on this
    // database. A null result means this type is not available, and the measure is skipped rather
    // than failed.
    auto db = pa::test::create(tipo, false);
    if (!db) {
        std::printf("label batches (%s): skipped, no PostgreSQL server (PA_PG_HOST unset)\n",
                    qPrintable(tipo));
        return;
    }
    // The layout's own SQL is stored as text, with its parameter still inside. It returns a column
    // named CAIXA, which is the name the template marks as <<CAIXA>>. The id 9601 must match
    // idLayoutImpressao below.
    executar("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
             "layout_etiqueta) "
             "VALUES (9601, 'Caixa', 'SELECT CAST(:NUMERO_CAIXA AS VARCHAR(40)) AS CAIXA FROM dual', 1, 1, "
             "'^XA^FO40,40^A0N,44,44^FD<<CAIXA>>^FS^XZ')");
    executar("INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao) VALUES "
             "(500, 1, 1)");
    // The 1000000 to produce lies far above what the run makes (20 batches of 50 are 1000 labels,
    // 4000 pieces at 4 each), so with zero tolerance the planned quantity is still not reached.
    executar(
        "INSERT INTO zelta_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
        "situacao, "
        "quantidade_produzida, quantidade_produzir, tolerancia) VALUES (501, 500, 1, 'A', 0, 1000000, 0)");
    executar("INSERT INTO zelta_pcp.parametro_lote (id_parametro_lote, numero_lote) VALUES (42, 42)");
    const QDateTime agora = DataHoraServidor();
    TEtiqueta e;
    e.idLinhaProducao = 1;
    e.codigoEmpresa = 1;
    e.idLayoutImpressao = 9601;
    e.portaImpressora = impressora;
    e.imprimeTesteira = true;
    e.validaTesteira = true;
    e.geraLoteEntrada = true;
    e.geraProducaoAutomatica = true;
    e.sequencialProduto = 1;
    e.codigoProduto = QStringLiteral("100101");
    e.qtdPC = 4;
    e.pesoLiquido = 12.345;
    e.dataProducao = agora;
    e.dataImpressa = agora;
    e.dataValidade = agora.addDays(30);
    e.numeroLote = 42;
    e.idParametroLote = 42;
    // The ids 500, 501 and 42 name the rows inserted above; change them in both places.
    e.idTabelaPcp = 500.0;
    e.idItemTabelaPcp = 501.0;
    e.nomeTerminal = QStringLiteral("BENCH");
    e.qtdEtiquetas = 50;
    const int lotes = 20;
    QElapsedTimer t;
    // The clock covers queueing as well as the work, from the first batch handed over to the last
    // one finished.
    t.start();
    QList<std::shared_ptr<pa::Completion>> estados;
    for (int i = 0; i < lotes; ++i)
        estados << TGeraEtiquetaTesteira::CriarEtq(e, false);
    // Without this wait the time would cover little more than the queueing, and the count below
    // could run before the labels are recorded.
    for (const auto& c : estados)
        pa::ThreadRegistry::waitFor(c, -1);
    const double s = t.nsecsElapsed() / 1e9;
    pa::TQuery q;
    // Filters on the terminal name set in nomeTerminal. The printed rate uses the 1000 labels
    // requested, so compare this count with it before trusting the rate.
    q.SQL.Add("SELECT COUNT(1) FROM zelta_pcp.lote_entrada WHERE nome_terminal = 'BENCH'");
    q.Open();
    const int gravadas = int(q.Fields(0).AsInteger());
    std::printf("label batches through the executor (%s): %d labels (%d recorded) in %.3f s = %.0f labels/s "
                "(number, checks, lot + status row, print to the network printer)\n",
                qPrintable(tipo), lotes * e.qtdEtiquetas, gravadas, s, lotes * e.qtdEtiquetas / s);
    // The workers close their connections before the database goes.
    pa::ThreadRegistry::shutdownModule(60000);
    // main calls this function once per database type, so the registry has to take work again
    // after the shutdown.
    pa::ThreadRegistry::restartModule();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A value already in the environment wins over the path fixed at build time.
    if (qEnvironmentVariableIsEmpty("PA_SOURCE_DIR")) qputenv("PA_SOURCE_DIR", PA_SOURCE_DIR_DEFAULT);
    QTemporaryFile ini;
    // Opening creates the file and settles its name, so it must come before fileName(). The object
    // lives to the end of main because its destructor removes the file.
    ini.open();
    qputenv("PRODUCAO_AUTOMATIZADA_CONFIG", ini.fileName().toLocal8Bit());
    // Has to follow the qputenv above, so that the settings are read from the empty file and not
    // from the user's own.
    pa::reloadSettings();
    auto db = pa::test::createSqlite(true);
    if (!db) {
        std::fprintf(stderr, "bench_etiquetas: no database\n");
        return 1;
    }
    QTemporaryDir dir;

    {
        const QString modelo = QStringLiteral(
            "^XA^CI28^FO40,40^A0N,44,44^FD<<PRODUTO>>^FS^FO40,230^FDPeso: <<PESO_LIQUIDO>> kg^FS"
            "^FO40,340^FD<<DATA_PRODUCAO>> <<DATA_VALIDADE>>^FS^FO40,470^BCN,160^FD<<NUMERO_CAIXA>>^FS"
            "^FD<<UNICODE TEXTO>>^FS^XZ");
        // Names and values pair up by index, eleven of each, and a new column needs its value at
        // the same place. The template uses six of them; the other five are passed along as a real
        // row would.
        const QStringList colunas{"CODIGO",       "PRODUTO",       "PESO_LIQUIDO",  "PESO_BRUTO",
                                  "TARA",         "DATA_PRODUCAO", "DATA_VALIDADE", "LOTE",
                                  "NUMERO_CAIXA", "SIF",           "TEXTO"};
        const QStringList valores{"100101",      "Picanha Bovina Resfriada",
                                  "12,345",      "13,100",
                                  "0,755",       "15/12/2026",
                                  "14/01/2027",  "000042",
                                  "00001234007", "1234",
                                  "F45D7F89"};
        const int n = 200000;
        QElapsedTimer t;
        t.start();
        // Summing the lengths uses each filled label, and the printed total shows whether two runs
        // produced the same amount of text.
        qsizetype total = 0;
        for (int i = 0; i < n; ++i)
            total += PreencherModelo(modelo, colunas, valores).size();
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("template filling only: %d labels in %.3f s = %.0f labels/s (%lld chars)\n", n, s, n / s,
                    static_cast<long long>(total));
    }
    // The whole print of n demo box labels to one destination.
    const auto imprimir = [](const QString& destino, const char* oque) {
        const int n = 2000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            // A fresh list per label keeps parameters from piling up and gives each one its own
            // box number.
            TParametrosEtiquetaList l;
            demoParametros(l, i);
            l.PrintLayout(destino, QString(), QStringLiteral("1"), 9001);
        }
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("demo box label %s (SQLite): %d labels in %.3f s = %.0f labels/s\n", oque, n, s, n / s);
    };
    imprimir(dir.filePath(QStringLiteral("etiquetas.zpl")), "query + fill + write to a file + date of use");
    {
        // The same through a network label printer: the equipment simulator's printer listener.
        QProcess linesim;
        // Standard error goes straight to the console, which leaves standard output for the
        // address line read below.
        linesim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 asks for any free port, so the real one is known only from the simulator's
        // output.
        linesim.start(QStringLiteral(PA_BINARY_DIR_DEFAULT "/tools/linesim/linesim"),
                      {QStringLiteral("--printer"), QStringLiteral("0"), QStringLiteral("--printer-out"),
                       dir.filePath(QStringLiteral("rede.out"))});
        linesim.waitForReadyRead(10000);
        const QByteArray linha = linesim.readAllStandardOutput().trimmed();
        if (!linha.startsWith("printer ")) {
            std::fprintf(stderr, "bench_etiquetas: linesim did not start\n");
            return 1;
        }
        imprimir(QStringLiteral("tcp://") + QString::fromLatin1(linha.mid(8)),
                 "to a network printer (one connection per label)");
        pa::setHeadless(true);
        for (const char* tipo : {"sqlite", "postgres"})
            lotesNoExecutor(QString::fromLatin1(tipo),
                            QStringLiteral("tcp://") + QString::fromLatin1(linha.mid(8)));
        // Comes after the batches, which still print to this process. If it has not ended in five
        // seconds, the QProcess destructor kills it.
        linesim.terminate();
        linesim.waitForFinished(5000);
    }
    return 0;
}
