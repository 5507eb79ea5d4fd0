// Four stations, each its own host process with its own barcode reader, scale and printer, on the
// serial line of the demo plant, recording boxes of the same order and product at once against
// one PostgreSQL server. The order's destination separates lots: the lot, its positions and
// samples and the day's lot numbers are rows every station reads, changes and writes. Nothing may
// be handed out twice, no update lost, and no station may wait on another for ever.
#include "LinesimProcesso.h"
#include "P_Query.h"
#include "PaTestDb.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <signal.h>
#include <vector>

namespace {

using pa::test::binario;

constexpr int kEstacoes = 4;
constexpr int kLinha = 5;
constexpr int kOrdem = 5505;
// The second line and its order, when the stations work on two lines.
constexpr int kLinha2 = 9;
constexpr int kOrdem2 = 5509;
int linhaDaEstacao(int estacao, bool duasLinhas) {
    return duasLinhas && estacao > 2 ? kLinha2 : kLinha;
}
// Boxes per station: 18 kg boxes fill a 500 kg lot in 27, so lots are opened, continued and
// closed while the other stations write.
constexpr int kCaixas = 30;
constexpr double kPesoLiquido = 18.0;

void executar(const QString& sql) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    q.ExecSQL();
}

qint64 contar(const QString& sql) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    q.Open();
    return q.Fields(0).AsInteger();
}

int portaLivre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

double preEtiqueta(int estacao, int i) {
    return 2613000000.0 + estacao * 1000 + i;
}

QString nomeEstacao(int estacao) {
    return QStringLiteral("ESTACAO-%1").arg(estacao);
}

// One station: the host program with the module, started on the line as an operator would.
class Estacao {
public:
    Estacao(int numero, int linha) : m_numero(numero), m_linha(linha) {}
    ~Estacao() { parar(); }
    bool iniciar(const QString& config) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ClientName"), nomeEstacao(m_numero));
        m_processo.setProcessEnvironment(env);
        m_processo.setProcessChannelMode(QProcess::MergedChannels);
        m_processo.setStandardOutputFile(QDir(m_pasta.path()).filePath(QStringLiteral("estacao.log")));
        m_processo.start(binario("tools/erp-host/erp-host"),
                         {QStringLiteral("--config"), config, QStringLiteral("--headless"),
                          QStringLiteral("--modeless"), QStringLiteral("--line"), QString::number(m_linha),
                          QStringLiteral("--start")});
        return m_processo.waitForStarted(10000);
    }
    // Stops the station as SIGTERM does (its reading thread ends, the module is unloaded).
    bool parar() {
        if (m_processo.state() == QProcess::NotRunning) return true;
        ::kill(pid_t(m_processo.processId()), SIGTERM);
        if (m_processo.waitForFinished(60000)) return m_processo.exitCode() == 0;
        m_processo.kill();
        m_processo.waitForFinished(5000);
        return false;
    }
    bool rodando() const { return m_processo.state() != QProcess::NotRunning; }
    QString saidaToda() const {
        QFile f(QDir(m_pasta.path()).filePath(QStringLiteral("estacao.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString saida() const {
        QFile f(QDir(m_pasta.path()).filePath(QStringLiteral("estacao.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).right(3000) : QString();
    }

private:
    int m_numero;
    int m_linha;
    QTemporaryDir m_pasta;
    QProcess m_processo;
};

} // namespace

class TstQuatroEstacoes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One line and order for all four, or two lines of two companies (stations 3 and 4 on a
    // copy of the serial line, of the second company) each with its own export order of the
    // product, sharing the product's lots, with drawn samples besides the first box's.
    void caixasSimultaneas_data() {
        QTest::addColumn<bool>("duasLinhas");
        QTest::newRow("one line, one order") << false;
        QTest::newRow("two lines, two orders, drawn samples") << true;
    }
    void caixasSimultaneas() {
        QFETCH(bool, duasLinhas);
        std::unique_ptr<pa::test::TestDb> base = pa::test::createPostgres(true);
        if (!base) {
            if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
            QSKIP("four stations need a PostgreSQL server (SQLite has one writer at a time): start the "
                  "tests with scripts/test or load the test server's variables");
        }
        QVERIFY2(QFile::exists(binario("tools/erp-host/erp-host")), "erp-host not built");
        QVERIFY2(QFile::exists(binario("tools/linesim/linesim")), "linesim not built");

        // The serial line's order sells to the export destination, which separates lots (500 kg;
        // the first box and two drawn boxes of each lot are samples).
        executar(QStringLiteral("UPDATE zelta_pcp.tabela_pcp SET id_ordem_venda = 1 WHERE id_tabela_pcp = %1")
                     .arg(kOrdem));
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, %1 FROM dual")
                     .arg(kLinha));
        if (duasLinhas) {
            // Line 9 and its order 5509: copies of the serial line and its order. The product
            // weighs 18 kg net, so a 500 kg lot draws two places besides its first box.
            for (const char* t : {"linha_producao", "linha_producao_processo"}) {
                executar(QStringLiteral("CREATE TEMP TABLE copia AS SELECT * FROM zelta_pcp.%1 "
                                        "WHERE id_linha_producao = %2")
                             .arg(QLatin1String(t))
                             .arg(kLinha));
                executar(QStringLiteral("UPDATE copia SET id_linha_producao = %1").arg(kLinha2));
                executar(
                    QStringLiteral("INSERT INTO zelta_pcp.%1 SELECT * FROM copia").arg(QLatin1String(t)));
                executar(QStringLiteral("DROP TABLE copia"));
            }
            executar(QStringLiteral("CREATE TEMP TABLE copia AS SELECT * FROM zelta_pcp.tabela_pcp "
                                    "WHERE id_tabela_pcp = %1")
                         .arg(kOrdem));
            executar(QStringLiteral("UPDATE copia SET id_tabela_pcp = %1, id_linha_producao = %2")
                         .arg(kOrdem2)
                         .arg(kLinha2));
            executar(QStringLiteral("INSERT INTO zelta_pcp.tabela_pcp SELECT * FROM copia"));
            executar(QStringLiteral("DROP TABLE copia"));
            executar(QStringLiteral("CREATE TEMP TABLE copia AS SELECT * FROM zelta_pcp.item_tabela_pcp "
                                    "WHERE id_tabela_pcp = %1")
                         .arg(kOrdem));
            executar(QStringLiteral(
                         "UPDATE copia SET id_item_tabela_pcp = id_item_tabela_pcp - %1 * 10 + %2 * 10, "
                         "id_tabela_pcp = %2")
                         .arg(kOrdem)
                         .arg(kOrdem2));
            executar(QStringLiteral("INSERT INTO zelta_pcp.item_tabela_pcp SELECT * FROM copia"));
            executar(QStringLiteral("DROP TABLE copia"));
            executar(
                QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                               "SELECT {USER}, %1 FROM dual")
                    .arg(kLinha2));
            executar(
                QStringLiteral("UPDATE zelta_ven.produto SET peso_liquido = %1 WHERE sequencial_produto = 1")
                    .arg(kPesoLiquido));
            // The second line is the plant's second company's: the two companies' boxes of the
            // product share its lots, places and the day's lot numbers.
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET codigo_empresa = 2 "
                                    "WHERE id_linha_producao = %1")
                         .arg(kLinha2));
            executar(
                QStringLiteral("UPDATE zelta_pcp.tabela_pcp SET codigo_empresa = 2 WHERE id_tabela_pcp = %1")
                    .arg(kOrdem2));
            executar(
                QStringLiteral("INSERT INTO zelta_pcp.parametros (codigo_empresa, producao, hora_inicio_dia, "
                               "habilitado_ue) VALUES (2, 101, '05:00', 1)"));
            executar(QStringLiteral("INSERT INTO zelta_pcp.parametro_numero_etiqueta (codigo_empresa, "
                                    "formato_numero_caixa, imprime_empresa) VALUES (2, '00000000', 1)"));
        }
        // Refused boxes and samples print the error label, so the line's equipment hears of every
        // box; a short weighing window.
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET id_layout_pre_etq_erro = 9002, "
                                "timeout_pesagem = 300 "
                                "WHERE id_linha_producao = %1")
                     .arg(kLinha));
        if (duasLinhas)
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET id_layout_pre_etq_erro = 9002, "
                                    "timeout_pesagem = 300 WHERE id_linha_producao = %1")
                         .arg(kLinha2));

        // Each station's equipment: reader, scale and printer of its own linesim, playing its
        // boxes one after the other (the next once the label is out).
        std::vector<std::unique_ptr<pa::test::LinesimProcesso>> equipamentos;
        for (int e = 1; e <= kEstacoes; ++e) {
            auto sim = std::make_unique<pa::test::LinesimProcesso>();
            QString roteiro;
            for (int i = 1; i <= kCaixas; ++i)
                roteiro += QStringLiteral("box product=100101 prelabel=%1 pieces=4 weight=%2\n")
                               .arg(qint64(preEtiqueta(e, i)))
                               .arg(kPesoLiquido + 0.45);
            const int impressora = portaLivre();
            QVERIFY(sim->iniciar(
                {QStringLiteral("--reader"), QStringLiteral("--reader-suffix"), QStringLiteral("#"),
                 QStringLiteral("--reader-interval"), QStringLiteral("0"), QStringLiteral("--reply-timeout"),
                 QStringLiteral("20000"), QStringLiteral("--scale"), QStringLiteral("--scale-period"),
                 QStringLiteral("50"), QStringLiteral("--reader-script"),
                 sim->roteiro(QStringLiteral("roteiro.txt"), roteiro), QStringLiteral("--printer"),
                 QString::number(impressora), QStringLiteral("--printer-out"),
                 sim->arquivo(QStringLiteral("impressora.txt")), QStringLiteral("--start-delay"),
                 QStringLiteral("3000")},
                3));
            // The station's devices: a copy of the demo station's, on this linesim's terminals.
            const int id = 100 + e;
            executar(QStringLiteral("CREATE TEMP TABLE copia AS SELECT * FROM zelta_pcp.parametro_balanca "
                                    "WHERE estacao = 'ESTACAO-DEMO'"));
            executar(
                QStringLiteral("UPDATE copia SET id_parametro_balanca = %1, estacao = '%2', porta_leitor = "
                               "'%3', quantidade_verificacao_peso = 0, utiliza_estabilizacao_balanca = 0, "
                               "porta_impressora_1 = 'tcp://127.0.0.1:%4'")
                    .arg(id)
                    .arg(nomeEstacao(e), sim->endereco(QStringLiteral("reader")))
                    .arg(impressora));
            executar(QStringLiteral("INSERT INTO zelta_pcp.parametro_balanca SELECT * FROM copia"));
            executar(QStringLiteral("DROP TABLE copia"));
            executar(
                QStringLiteral("CREATE TEMP TABLE copia AS SELECT * FROM zelta_pcp.parametro_balanca_item "
                               "WHERE id_parametro_balanca_item = 1"));
            executar(
                QStringLiteral("UPDATE copia SET id_parametro_balanca_item = %1, id_parametro_balanca = %1, "
                               "porta = '%2', detectar_porta_serial = 0")
                    .arg(id)
                    .arg(sim->endereco(QStringLiteral("scale"))));
            executar(QStringLiteral("INSERT INTO zelta_pcp.parametro_balanca_item SELECT * FROM copia"));
            executar(QStringLiteral("DROP TABLE copia"));
            for (int i = 1; i <= kCaixas; ++i)
                executar(QStringLiteral("INSERT INTO zelta_pcp.pre_etiqueta (id_pre_etiqueta, "
                                        "id_linha_producao, sequencial_produto, peso_liquido, pecas, "
                                        "id_tabela_pcp, amostra) VALUES (%1, %2, 1, %3, 4, %4, 'N')")
                             .arg(qint64(preEtiqueta(e, i)))
                             .arg(linhaDaEstacao(e, duasLinhas))
                             .arg(kPesoLiquido)
                             .arg(duasLinhas && e > 2 ? kOrdem2 : kOrdem));
            equipamentos.push_back(std::move(sim));
        }

        QTemporaryDir pasta;
        const QString config = pasta.filePath(QStringLiteral("producao_automatizada.ini"));
        {
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("[Database]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\n"
                                   "RolePassword=demo-role\n[Station]\nTempFolder=%5\n")
                        .arg(base->spec.host)
                        .arg(base->spec.port)
                        .arg(base->pgDatabase, base->spec.user, pasta.path())
                        .toUtf8());
        }
        // The demo plant's own status rows stay out of the counts.
        const QString todasSql = QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica");
        const QString falhasSql = QStringLiteral(
            "SELECT COUNT(*) FROM zelta_pcp.producao_automatica WHERE mensagem_erro LIKE 'ERROR_9999%'");
        const qint64 linhasDemo = contar(todasSql);
        const qint64 falhasDemo = contar(falhasSql);
        std::vector<std::unique_ptr<Estacao>> estacoes;
        for (int e = 1; e <= kEstacoes; ++e) {
            estacoes.push_back(std::make_unique<Estacao>(e, linhaDaEstacao(e, duasLinhas)));
            QVERIFY(estacoes.back()->iniciar(config));
        }

        // Every box gets its row: no station waits on another for ever.
        const QString rowsSql = QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                               "WHERE id_pre_etiqueta >= 2613000000");
        QElapsedTimer relogio;
        relogio.start();
        const auto todasRodando = [&estacoes] {
            for (const auto& e : estacoes)
                if (!e->rodando()) return false;
            return true;
        };
        while (contar(rowsSql) < kEstacoes * kCaixas && relogio.elapsed() < 240000 && todasRodando())
            QTest::qWait(500);
        QString saidas;
        for (int e = 1; e <= kEstacoes; ++e) {
            pa::TQuery faltam;
            faltam.SQL.SetText(QStringLiteral("SELECT p.id_pre_etiqueta FROM zelta_pcp.pre_etiqueta p\n"
                                              " WHERE p.id_pre_etiqueta BETWEEN %1 AND %2 AND NOT EXISTS\n"
                                              "       (SELECT 1 FROM zelta_pcp.producao_automatica a\n"
                                              "         WHERE a.id_pre_etiqueta = p.id_pre_etiqueta)")
                                   .arg(qint64(preEtiqueta(e, 1)))
                                   .arg(qint64(preEtiqueta(e, kCaixas))));
            faltam.Open();
            for (faltam.First(); !faltam.Eof(); faltam.Next()) {
                const QString id = faltam.Fields(0).AsString();
                saidas += QStringLiteral("station %1: no row for pre-label %2\n").arg(e).arg(id);
                for (const QString& l : equipamentos[size_t(e - 1)]->log().split(QLatin1Char('\n')))
                    if (l.contains(id)) saidas += l + QLatin1Char('\n');
                const QStringList linhas = estacoes[size_t(e - 1)]->saidaToda().split(QLatin1Char('\n'));
                for (int k = 0; k < linhas.size(); ++k)
                    if (linhas[k].contains(id))
                        saidas += linhas.mid(qMax(0, k - 3), 25).join(QLatin1Char('\n')) + QLatin1Char('\n');
            }
        }
        if (contar(rowsSql) != kEstacoes * kCaixas) qWarning().noquote() << saidas;
        QVERIFY2(
            contar(rowsSql) == kEstacoes * kCaixas,
            qPrintable(
                QStringLiteral("%1 of %2 boxes recorded").arg(contar(rowsSql)).arg(kEstacoes * kCaixas)));
        for (auto& e : estacoes)
            QVERIFY2(e->parar(), qPrintable(e->saida()));

        // One status row per box, none a general failure.
        QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                       "WHERE id_pre_etiqueta >= 2613000000")),
                 qint64(kEstacoes * kCaixas));
        QCOMPARE(
            contar(QStringLiteral("SELECT COUNT(DISTINCT id_pre_etiqueta) FROM zelta_pcp.producao_automatica "
                                  "WHERE id_pre_etiqueta >= 2613000000")),
            qint64(kEstacoes * kCaixas));
        QCOMPARE(contar(falhasSql), falhasDemo);
        QCOMPARE(contar(todasSql) - linhasDemo, qint64(kEstacoes * kCaixas));
        // Box numbers once each.
        QVERIFY(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada IN "
                                      "(SELECT id_lote_entrada FROM zelta_pcp.producao_automatica "
                                      "WHERE id_pre_etiqueta >= 2613000000)")) > 0);
        QCOMPARE(
            contar(QStringLiteral("SELECT COUNT(*) FROM (SELECT numero_caixa FROM zelta_pcp.lote_entrada "
                                  "GROUP BY numero_caixa HAVING COUNT(*) > 1) x")),
            qint64(0));

        // Every box went into a lot; each lot's positions run 1..n with no gap and no repeat, and
        // its weight is the sum of its boxes (no lost update).
        QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.pre_etiqueta "
                                       "WHERE id_pre_etiqueta >= 2613000000 AND id_lote_separacao IS NULL")),
                 qint64(0));
        pa::TQuery lotes;
        lotes.SQL.SetText(QStringLiteral(
            "SELECT l.id_lote_separacao, l.sequencia_lote, l.peso_produzido,\n"
            "       COUNT(*) AS caixas, COUNT(DISTINCT p.sequencia_etiqueta) AS posicoes,\n"
            "       MIN(p.sequencia_etiqueta) AS primeira, MAX(p.sequencia_etiqueta) AS ultima,\n"
            "       SUM(p.peso_liquido) AS peso_caixas,\n"
            "       SUM(CASE WHEN p.amostra = 'S' AND p.sequencia_etiqueta = 1 THEN 1 ELSE 0 END) AS "
            "amostra_1\n"
            "  FROM zelta_pcp.lote_separacao l\n"
            "  JOIN zelta_pcp.pre_etiqueta p ON p.id_lote_separacao = l.id_lote_separacao\n"
            " GROUP BY l.id_lote_separacao, l.sequencia_lote, l.peso_produzido\n"
            " ORDER BY l.sequencia_lote"));
        lotes.Open();
        QVERIFY(lotes.RecordCount() >= 2);
        int sequenciaLote = 0;
        for (lotes.First(); !lotes.Eof(); lotes.Next()) {
            const QString lote = lotes.FieldByName(QStringLiteral("id_lote_separacao")).AsString();
            const qint64 caixas = lotes.FieldByName(QStringLiteral("caixas")).AsInteger();
            QVERIFY2(lotes.FieldByName(QStringLiteral("posicoes")).AsInteger() == caixas, qPrintable(lote));
            QVERIFY2(lotes.FieldByName(QStringLiteral("primeira")).AsInteger() == 1, qPrintable(lote));
            QVERIFY2(lotes.FieldByName(QStringLiteral("ultima")).AsInteger() == caixas, qPrintable(lote));
            QVERIFY2(qAbs(lotes.FieldByName(QStringLiteral("peso_produzido")).AsFloat() -
                          lotes.FieldByName(QStringLiteral("peso_caixas")).AsFloat()) < 1e-6,
                     qPrintable(lote));
            // One first-box sample per lot, at its first position.
            QVERIFY2(lotes.FieldByName(QStringLiteral("amostra_1")).AsInteger() == 1, qPrintable(lote));
            // The day's lot numbers run 1..L.
            QCOMPARE(lotes.FieldByName(QStringLiteral("sequencia_lote")).AsInteger(),
                     qint64(++sequenciaLote));
        }
        if (duasLinhas) {
            // Both orders' boxes share the product's lots.
            QVERIFY(contar(QStringLiteral(
                        "SELECT COUNT(*) FROM (SELECT id_lote_separacao FROM zelta_pcp.pre_etiqueta "
                        "WHERE id_pre_etiqueta >= 2613000000 GROUP BY id_lote_separacao "
                        "HAVING COUNT(DISTINCT id_tabela_pcp) = 2) x")) > 0);
            // A lot closed only when the next box would not fit.
            QCOMPARE(
                contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.lote_separacao l WHERE situacao = 'F' "
                                      "AND peso_produzido + %1 < peso_limite_lote")
                           .arg(kPesoLiquido)),
                qint64(0));
            // Each lot's samples are its first box and the places drawn for it, as far as the
            // lot reached; nothing else is a sample.
            QCOMPARE(contar(QStringLiteral(
                         "SELECT COUNT(*) FROM zelta_pcp.pre_etiqueta p\n"
                         " WHERE p.id_pre_etiqueta >= 2613000000\n"
                         "   AND (CASE WHEN p.amostra = 'S' THEN 1 ELSE 0 END) <>\n"
                         "       (CASE WHEN p.sequencia_etiqueta = 1 OR EXISTS (SELECT 1 FROM\n"
                         "          zelta_pcp.lote_separacao_amostra a WHERE a.id_lote_separacao = "
                         "p.id_lote_separacao\n"
                         "          AND a.sequencia_etiqueta = p.sequencia_etiqueta) THEN 1 ELSE 0 END)")),
                     qint64(0));
            QVERIFY(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.lote_separacao_amostra")) > 0);
        }
        // At most the newest lot is still open.
        QVERIFY(contar(QStringLiteral(
                    "SELECT COUNT(*) FROM zelta_pcp.lote_separacao WHERE situacao = 'A'")) <= 1);
        QCOMPARE(
            contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.lote_separacao l WHERE situacao = 'A' AND "
                                  "id_lote_separacao < (SELECT MAX(id_lote_separacao) FROM "
                                  "zelta_pcp.lote_separacao)")),
            qint64(0));
    }
};

QTEST_GUILESS_MAIN(TstQuatroEstacoes)
#include "tst_quatro_estacoes.moc"
