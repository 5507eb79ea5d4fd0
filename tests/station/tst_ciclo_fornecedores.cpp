// The same run of boxes through the line of each conveyor supplier, end to end: the station
// started headless on the demo plant, the equipment played by linesim (Aplipack server, WR
// Automação equipment, the PLC behind the OPC client library) or by pseudo-terminals (serial
// reader and scale), a label printer listening, and the real database. Whatever the way in, each
// box leaves one status row, a good box one production row of its order and one label, and the
// equipment hears only what its protocol gives it.
#include "EstacaoTeste.h"
#include "LinesimProcesso.h"
#include "LinhasStatus.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "PaTestDb.h"
#include "PtyPar.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ThreadLeitura.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <memory>

namespace {

using pa::test::contar;
using pa::test::executar;
using pa::test::linhasDeStatus;
using pa::test::portaLivre;
using pa::test::Status;

int statusGravados() {
    return contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica"));
}

// One box of the run. Pre-labels are the line's own demo ones (2612200000 + line * 100000 + i,
// products in turn), so the order of the line (5500 + line) resolves every good box.
struct Caixa {
    int indice;
    const char* produto;
    int sequencial;
    int pecas;
    int gramas; // gross
    double tara;
};
const Caixa kCaixas[] = {
    {1, "100102", 2, 4, 18910, 0.5},
    // No pieces: only the PLC line refuses it; elsewhere the item's piece limits (0 to 99) rule.
    {2, "100103", 3, 0, 20500, 0.5},
    // The first box's pre-label again, weighed differently so that no supplier takes it for a
    // repeated message.
    {1, "100102", 2, 4, 19300, 0.5},
    // Net 60.6 kg, above the item's 60 kg.
    {3, "100104", 4, 6, 61000, 0.4},
    {5, "100106", 6, 12, 23050, 0.5},
};
constexpr int kNumCaixas = int(sizeof kCaixas / sizeof kCaixas[0]);

qint64 preEtiqueta(int linha, const Caixa& c) {
    return Q_INT64_C(2612200000) + linha * 100000 + c.indice;
}

// The line string the cycle works on, whichever way the box came in.
QString stringDaCaixa(int linha, const Caixa& c) {
    return QStringLiteral("%1").arg(QString::fromLatin1(c.produto), 9, QLatin1Char('0')) +
           QStringLiteral("%1").arg(preEtiqueta(linha, c), 10, 10, QLatin1Char('0')) + QStringLiteral("R10") +
           QStringLiteral("%1").arg(c.pecas, 2, 10, QLatin1Char('0')) + QLatin1Char('%') +
           QString::number(c.gramas) + QLatin1Char('g');
}

// linesim's script line of one box.
QString linhaDeRoteiro(int linha, const Caixa& c) {
    return QStringLiteral("box product=%1 prelabel=%2 pieces=%3 grams=%4\n")
        .arg(QString::fromLatin1(c.produto))
        .arg(preEtiqueta(linha, c))
        .arg(c.pecas)
        .arg(c.gramas);
}

QString roteiro(int linha) {
    QString r;
    for (const Caixa& c : kCaixas)
        r += linhaDeRoteiro(linha, c);
    return r;
}

// A string whose product code is no number: a box refused for it (its pre-label readable), and
// the run goes on.
QString stringSemProduto(int linha) {
    return QStringLiteral("ABCDEFGHI%1R1004%19000g").arg(Q_INT64_C(2612200000) + linha * 100000 + 9);
}

// The production day of a box recorded at `agora` with the demo's day start at 05:00.
QDate diaDeProducao(const QDateTime& agora) {
    return agora.time() < QTime(5, 0) ? agora.date().addDays(-1) : agora.date();
}

using pa::test::binario;
} // namespace

class TstCicloFornecedores : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TF_ProducaoAutomatizada> form;

    bool abrir(const QString& db, int impressora) {
        base = pa::test::create(db, true);
        if (!base) return false;
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));
        // The Aplipack id of the pre-labels of the long run, as the plant's other pre-labels have it.
        executar(QStringLiteral("UPDATE zelta_pcp.pre_etiqueta SET id_alfa = "
                                "SUBSTR(CAST(id_pre_etiqueta AS VARCHAR(20)), 4, 7) WHERE id_alfa IS NULL"));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = "
                                "'tcp://127.0.0.1:%1'")
                     .arg(impressora));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET id_layout_exp = 9001 "
                                "WHERE id_tabela_pcp BETWEEN 5501 AND 5505"));
        return true;
    }
    bool mostrar(const QString& linha) { return pa::test::mostrar(form, linha); }
    bool iniciar() { return pa::test::iniciar(*form); }
    bool parar() { return pa::test::parar(*form); }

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
        pa::setSetting(QLatin1String(pa::settings::kOpcLibrary), QVariant());
    }

    // The run of kCaixas through each supplier's line, on both databases. `codigos` holds the
    // expected outcome of each box (empty: recorded); the WR Automação run ends with a string
    // whose product is no number, refused with a row of its own while the line runs on.
    void caixas_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("fornecedor");
        QTest::addColumn<int>("linha");
        QTest::addColumn<QString>("descricao");
        QTest::addColumn<QString>("origem");
        QTest::addColumn<QStringList>("codigos");
        const QStringList comuns{QString(), QString(), QStringLiteral("ERROR_0005"),
                                 QStringLiteral("ERROR_0009"), QString()};
        QStringList plc = comuns;
        plc[1] = QStringLiteral("ERROR_0010");
        const struct {
            const char* fornecedor;
            int linha;
            const char* descricao;
            const char* origem;
            QStringList codigos;
        } linhas[] = {
            {"Aplipack", 1, "Linha 01 - Desossa Dianteiro", "P", comuns},
            {"Asuan", 2, "Linha 02 - Desossa Traseiro", "P", plc},
            {"WR Automação", 4, "Linha 04 - Miúdos", "M", comuns},
            {"Serial", 5, "Linha 05 - Balança/Leitor Serial", "E", comuns},
        };
        for (const char* db : {"sqlite", "postgres"})
            for (const auto& l : linhas)
                QTest::newRow(qPrintable(
                    QStringLiteral("%1, %2").arg(QLatin1String(db), QString::fromUtf8(l.fornecedor))))
                    << QString::fromLatin1(db) << QString::fromUtf8(l.fornecedor) << l.linha
                    << QString::fromUtf8(l.descricao) << QString::fromLatin1(l.origem) << l.codigos;
    }
    void caixas() {
        QFETCH(QString, db);
        QFETCH(QString, fornecedor);
        QFETCH(int, linha);
        QFETCH(QString, descricao);
        QFETCH(QString, origem);
        QFETCH(QStringList, codigos);
        const int impressora = portaLivre();
        if (!abrir(db, impressora)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        const bool wr = fornecedor == QStringLiteral("WR Automação");
        const bool plc = fornecedor == QLatin1String("Asuan");
        const bool serial = fornecedor == QLatin1String("Serial");
        const int esperados = kNumCaixas + (wr ? 1 : 0);
        const QDateTime antes = QDateTime::currentDateTime();

        pa::test::LinesimProcesso sim;
        const QStringList comImpressora{QStringLiteral("--printer"), QString::number(impressora),
                                        QStringLiteral("--printer-out"),
                                        sim.arquivo(QStringLiteral("impressora.txt"))};
        PtyPar leitor, balanca;
        if (fornecedor == QLatin1String("Aplipack")) {
            const QString arquivo = sim.roteiro(QStringLiteral("aplipack.txt"), roteiro(linha));
            QVERIFY(sim.iniciar(
                QStringList{"--aplipack", "0", "--aplipack-script", arquivo, "--aplipack-interval", "2500"} +
                    comImpressora,
                1));
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                                    "port_automatizacao = %1 WHERE id_linha_producao = %2")
                         .arg(sim.porta(QStringLiteral("aplipack")))
                         .arg(linha));
            QVERIFY(mostrar(descricao));
            QVERIFY(iniciar());
        } else if (plc) {
            const QString biblioteca = binario("tools/wtclient/libWTClient.so");
            QVERIFY2(QFile::exists(biblioteca), "libWTClient.so not built");
            pa::setSetting(QLatin1String(pa::settings::kOpcLibrary), biblioteca);
            const QString arquivo = sim.roteiro(QStringLiteral("plc.txt"), roteiro(linha));
            QVERIFY(sim.iniciar(QStringList{"--plc", "0", "--plc-script", arquivo, "--plc-tag-write", "DSR",
                                            "--plc-tag-ident", "DTR", "--plc-tag-read", "DADOS",
                                            "--reply-timeout", "15000"} +
                                    comImpressora,
                                1));
            executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET plc_tag_server = '%1'")
                         .arg(sim.endereco(QStringLiteral("plc"))));
            QVERIFY(mostrar(descricao));
            QVERIFY(iniciar());
        } else if (wr) {
            const int porta = portaLivre();
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 "
                                    "WHERE id_linha_producao = %2")
                         .arg(porta)
                         .arg(linha));
            QVERIFY(mostrar(descricao));
            QVERIFY(iniciar());
            const QString arquivo =
                sim.roteiro(QStringLiteral("wr.txt"), roteiro(linha) + QStringLiteral("raw ") +
                                                          stringSemProduto(linha) + QLatin1Char('\n'));
            QVERIFY(sim.iniciar(QStringList{"--wr", QStringLiteral("127.0.0.1:%1").arg(porta), "--wr-script",
                                            arquivo, "--wr-interval", "2500"} +
                                    comImpressora,
                                0));
        } else {
            QVERIFY(serial);
            QVERIFY(leitor.ok() && balanca.ok());
            QVERIFY(sim.iniciar(comImpressora, 0));
            executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_leitor = '%1', "
                                    "quantidade_verificacao_peso = 0, utiliza_estabilizacao_balanca = 0")
                         .arg(leitor.caminho()));
            executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca_item SET porta = '%1', "
                                    "detectar_porta_serial = 0 WHERE id_parametro_balanca_item = 1")
                         .arg(balanca.caminho()));
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET timeout_pesagem = 1500 "
                                    "WHERE id_linha_producao = %1")
                         .arg(linha));
            QVERIFY(mostrar(descricao));
            QVERIFY(iniciar());
            // Box after box: the box sits on the scale, which keeps sending its weight, while its
            // label passes the reader; the next one comes once this one has its row.
            for (int i = 0; i < kNumCaixas; ++i) {
                const Caixa& c = kCaixas[i];
                balanca.envioContinuo(QByteArray("\x02"
                                                 "E") +
                                          QByteArray::number(c.gramas).rightJustified(6, '0') + '\r',
                                      100);
                QVERIFY(leitor.enviar(stringDaCaixa(linha, c).left(25).toLatin1() + '#'));
                QVERIFY2(QTest::qWaitFor([i] { return statusGravados() > i; }, 20000),
                         qPrintable(QString::number(i)));
            }
            balanca.pararEnvioContinuo();
        }

        QVERIFY(QTest::qWaitFor([esperados] { return statusGravados() >= esperados; }, 60000));
        // The PLC's tag writes, in order.
        static const QRegularExpression escrita(QStringLiteral("plc write (\\S+) = (\\S+)"));
        auto escritas = [&sim] {
            QStringList r;
            for (auto it = escrita.globalMatch(sim.log()); it.hasNext();) {
                const auto m = it.next();
                r << m.captured(1) + QLatin1Char('=') + m.captured(2);
            }
            return r;
        };
        if (plc)
            // Stopped once the station is ready for the next box, so that the last box's
            // handshake is whole.
            QVERIFY(QTest::qWaitFor([&] { return escritas().size() >= 1 + 3 * kNumCaixas; }, 10000));
        if (wr) {
            QTest::qWait(500);
            QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
        }
        QVERIFY(parar());
        const QDateTime depois = QDateTime::currentDateTime();

        // One status row per box, in the order the boxes came.
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), esperados);
        const QString ok = QStringLiteral("Gerado Lote Entrada");
        QStringList boas;    // pre-labels of the recorded boxes
        QList<double> pesos; // their net weights
        for (int i = 0; i < kNumCaixas; ++i) {
            const Caixa& c = kCaixas[i];
            const Status& r = rows.at(i);
            const QString codigo = codigos.at(i);
            const QString rotulo = QStringLiteral("box %1").arg(i + 1);
            QCOMPARE(r.mensagem, codigo.isEmpty() ? ok : TextoErro(codigo));
            QCOMPARE(r.stringPlc, stringDaCaixa(linha, c));
            QCOMPARE(r.preEtiqueta.toLongLong(), preEtiqueta(linha, c));
            QVERIFY2(r.linha.toInt() == linha, qPrintable(rotulo));
            // The order is named once the box got that far.
            if (codigo.isEmpty() || codigo == QLatin1String("ERROR_0009"))
                QVERIFY2(r.ordem.toInt() == 5500 + linha,
                         qPrintable(rotulo + QLatin1String(": ") + r.ordem.toString()));
            else
                QVERIFY2(r.ordem.isNull() || r.ordem.toString().isEmpty(), qPrintable(rotulo));
            QCOMPARE(r.loteEntrada.isNull(), !codigo.isEmpty());
            if (codigo.isEmpty()) {
                boas << QString::number(preEtiqueta(linha, c));
                pesos << double(c.gramas) / 1000 - c.tara;
            }
        }
        if (wr) {
            QCOMPARE(rows.last().mensagem, TextoErro(QStringLiteral("ERROR_0001")));
            QCOMPARE(rows.last().stringPlc, stringSemProduto(linha));
            QCOMPARE(rows.last().preEtiqueta.toLongLong(), Q_INT64_C(2612200000) + linha * 100000 + 9);
        }

        // One production row per recorded box, none for the others.
        QCOMPARE(contar(QStringLiteral(
                     "SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000")),
                 boas.size());
        pa::TQuery le;
        le.SQL.SetText(QStringLiteral(
            "SELECT le.peso, le.tara_total, le.quantidade, le.id_tabela_pcp, le.id_item_tabela_pcp,\n"
            "       le.sequencial_produto, le.numero_caixa, le.data_producao, le.data_validade,\n"
            "       le.id_linha_producao, le.origem, le.tipo_movimento, le.codigo_almoxarifado,\n"
            "       pa.id_pre_etiqueta\n"
            "  FROM zelta_pcp.lote_entrada le\n"
            "  JOIN zelta_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada\n"
            " WHERE le.id_lote_entrada < 9000000\n"
            " ORDER BY le.id_lote_entrada"));
        le.Open();
        QCOMPARE(le.RecordCount(), boas.size());
        QStringList numeros;
        int k = 0;
        for (int i = 0; i < kNumCaixas; ++i) {
            if (!codigos.at(i).isEmpty()) continue;
            const Caixa& c = kCaixas[i];
            QCOMPARE(le.FieldByName("id_pre_etiqueta").AsVariant().toLongLong(), preEtiqueta(linha, c));
            QCOMPARE(le.FieldByName("peso").AsFloat(), pesos.at(k));
            QCOMPARE(le.FieldByName("tara_total").AsFloat(), c.tara);
            QCOMPARE(le.FieldByName("quantidade").AsInteger(), c.pecas);
            QCOMPARE(le.FieldByName("sequencial_produto").AsInteger(), c.sequencial);
            QCOMPARE(le.FieldByName("id_tabela_pcp").AsInteger(), 5500 + linha);
            QCOMPARE(le.FieldByName("id_item_tabela_pcp").AsInteger(), (5500 + linha) * 10 + c.sequencial);
            QCOMPARE(le.FieldByName("id_linha_producao").AsInteger(), linha);
            QCOMPARE(le.FieldByName("origem").AsString(), origem);
            QCOMPARE(le.FieldByName("tipo_movimento").AsInteger(), 101);
            QCOMPARE(le.FieldByName("codigo_almoxarifado").AsInteger(), 12);
            const QDate dia = le.FieldByName("data_producao").AsDateTime().date();
            QVERIFY2(dia == diaDeProducao(antes) || dia == diaDeProducao(depois), qPrintable(dia.toString()));
            QCOMPARE(le.FieldByName("data_validade").AsDateTime().date(), dia.addDays(30));
            // Eight digits of the box sequence and the line's plant.
            const QString numero = le.FieldByName("numero_caixa").AsString();
            QVERIFY2(numero.size() == 11 && numero.endsWith(QLatin1String("001")), qPrintable(numero));
            numeros << numero;
            le.Next();
            ++k;
        }
        QCOMPARE(QSet<QString>(numeros.begin(), numeros.end()).size(), numeros.size());

        // One label per recorded box, carrying its box number and net weight.
        const QString arquivoImpressora = sim.arquivo(QStringLiteral("impressora.txt"));
        auto etiquetas = [&arquivoImpressora] {
            QFile f(arquivoImpressora);
            QStringList r;
            if (f.open(QIODevice::ReadOnly))
                for (const QString& e : QString::fromUtf8(f.readAll()).split(QStringLiteral("^XA")))
                    if (e.contains(QLatin1String("^XZ"))) r << e;
            return r;
        };
        QTRY_COMPARE_WITH_TIMEOUT(etiquetas().size(), numeros.size(), 10000);
        const QStringList impressas = etiquetas();
        for (int i = 0; i < numeros.size(); ++i) {
            const QString peso = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(pesos.at(i), 'f', 3);
            int achadas = 0;
            for (const QString& e : impressas)
                if (e.contains(QStringLiteral("^FD") + numeros.at(i) + QStringLiteral("^FS"))) {
                    ++achadas;
                    QVERIFY2(e.contains(QStringLiteral("Peso liquido: ") + peso + QStringLiteral(" kg")),
                             qPrintable(e));
                }
            QVERIFY2(achadas == 1, qPrintable(numeros.at(i)));
        }

        // What the equipment heard.
        if (plc) {
            // Ready, then per box: write tag 0, identifier 0 (string taken), ready again; the stop
            // leaves the write tag at 0.
            QStringList esperadas{QStringLiteral("DSR=1")};
            for (int i = 0; i < kNumCaixas; ++i)
                esperadas << QStringLiteral("DSR=0") << QStringLiteral("DTR=0") << QStringLiteral("DSR=1");
            esperadas << QStringLiteral("DSR=0");
            QTRY_VERIFY2_WITH_TIMEOUT(escritas() == esperadas, qPrintable(escritas().join(QLatin1Char(' '))),
                                      10000);
        } else if (wr) {
            // A refused box is not answered on this line.
            QCOMPARE(sim.respostas(QStringLiteral("wr")), QStringList());
        } else if (!serial) {
            QCOMPARE(sim.respostas(QStringLiteral("aplipack")), QStringList());
        }
    }

    // How each way in hands the station its boxes, end to end, two boxes at most: an Aplipack
    // message sent again is the box already taken (no row of its own); a serial scale that sends
    // its reading once, before the label is scanned, weighs that box and not the next; a network
    // scale whose readings carry no stop character is read by the reading's length.
    void entradas_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("caso");
        for (const char* db : {"sqlite", "postgres"})
            for (const char* caso : {"aplipack repeated", "serial reading before the scan", "network scale"})
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(db), QLatin1String(caso))))
                    << QString::fromLatin1(db) << QString::fromLatin1(caso);
    }
    void entradas() {
        QFETCH(QString, db);
        QFETCH(QString, caso);
        const int impressora = portaLivre();
        if (!abrir(db, impressora)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        pa::test::LinesimProcesso sim;
        const QStringList comImpressora{QStringLiteral("--printer"), QString::number(impressora),
                                        QStringLiteral("--printer-out"),
                                        sim.arquivo(QStringLiteral("impressora.txt"))};
        QList<Caixa> caixas; // the boxes expected recorded, in order
        int linha = 0;
        PtyPar leitor, balanca;
        const auto configurarLeitor = [&](int janelaMs) {
            executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_leitor = '%1', "
                                    "quantidade_verificacao_peso = 0, utiliza_estabilizacao_balanca = 0")
                         .arg(leitor.caminho()));
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET timeout_pesagem = %1 "
                                    "WHERE id_linha_producao = 5")
                         .arg(janelaMs));
        };
        const auto pesoDaBalanca = [](const Caixa& c) {
            return QByteArray("\x02"
                              "E") +
                   QByteArray::number(c.gramas).rightJustified(6, '0') + '\r';
        };
        if (caso.startsWith(QLatin1String("aplipack"))) {
            linha = 1;
            caixas << kCaixas[0] << kCaixas[1];
            const QString arquivo =
                sim.roteiro(QStringLiteral("aplipack.txt"), linhaDeRoteiro(linha, kCaixas[0]) +
                                                                QStringLiteral("repeat\n") +
                                                                linhaDeRoteiro(linha, kCaixas[1]));
            QVERIFY(sim.iniciar(
                QStringList{"--aplipack", "0", "--aplipack-script", arquivo, "--aplipack-interval", "1500"} +
                    comImpressora,
                1));
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                                    "port_automatizacao = %1 WHERE id_linha_producao = 1")
                         .arg(sim.porta(QStringLiteral("aplipack"))));
            QVERIFY(mostrar(QStringLiteral("Linha 01 - Desossa Dianteiro")));
            QVERIFY(iniciar());
        } else if (caso.startsWith(QLatin1String("serial"))) {
            linha = 5;
            caixas << kCaixas[0] << kCaixas[1];
            QVERIFY(leitor.ok() && balanca.ok());
            QVERIFY(sim.iniciar(comImpressora, 0));
            configurarLeitor(800);
            executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca_item SET porta = '%1', "
                                    "detectar_porta_serial = 0 WHERE id_parametro_balanca_item = 1")
                         .arg(balanca.caminho()));
            QVERIFY(mostrar(QStringLiteral("Linha 05 - Balança/Leitor Serial")));
            QVERIFY(iniciar());
            for (int i = 0; i < caixas.size(); ++i) {
                QVERIFY(balanca.enviar(pesoDaBalanca(caixas.at(i))));
                QTest::qWait(150);
                QVERIFY(leitor.enviar(stringDaCaixa(linha, caixas.at(i)).left(25).toLatin1() + '#'));
                QVERIFY2(QTest::qWaitFor([i] { return statusGravados() > i; }, 20000),
                         qPrintable(QString::number(i)));
            }
        } else {
            // The scale sends "\x02E018910" over and over, with no stop: seven characters a reading.
            linha = 5;
            caixas << kCaixas[0];
            QVERIFY(leitor.ok());
            const QString arquivo =
                sim.roteiro(QStringLiteral("balanca.txt"), linhaDeRoteiro(linha, kCaixas[0]));
            QVERIFY(sim.iniciar(QStringList{"--netscale", "0", "--netscale-script", arquivo,
                                            "--netscale-interval", "10", "--scale-period", "50",
                                            "--scale-end", "0"} +
                                    comImpressora,
                                1));
            configurarLeitor(800);
            executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca_item SET padrao = 0, "
                                    "detectar_porta_serial = 0 WHERE id_parametro_balanca_item = 1"));
            executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca_item SET padrao = 1, ip_porta = %1, "
                                    "tamanho_buffer = 7 WHERE id_parametro_balanca_item = 2")
                         .arg(sim.porta(QStringLiteral("netscale"))));
            QVERIFY(mostrar(QStringLiteral("Linha 05 - Balança/Leitor Serial")));
            QVERIFY(iniciar());
            QTest::qWait(500);
            QVERIFY(leitor.enviar(stringDaCaixa(linha, kCaixas[0]).left(25).toLatin1() + '#'));
        }
        QVERIFY(QTest::qWaitFor([&caixas] { return statusGravados() >= caixas.size(); }, 30000));
        // Whatever else the equipment sent has been taken by now (it came before the last box).
        QTest::qWait(300);
        QVERIFY(parar());
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), caixas.size());
        pa::TQuery le;
        le.SQL.SetText(QStringLiteral(
            "SELECT le.peso FROM zelta_pcp.lote_entrada le\n"
            "  JOIN zelta_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada\n"
            " ORDER BY pa.id_producao_automatica"));
        le.Open();
        for (int i = 0; i < caixas.size(); ++i) {
            const Caixa& c = caixas.at(i);
            QCOMPARE(rows.at(i).mensagem, QStringLiteral("Gerado Lote Entrada"));
            QCOMPARE(rows.at(i).stringPlc, stringDaCaixa(linha, c));
            QVERIFY(!le.Eof());
            QCOMPARE(le.FieldByName("peso").AsFloat(), double(c.gramas) / 1000 - c.tara);
            le.Next();
        }
    }

    // On the PLC line nothing reads the line before the first box: a first box refused before
    // its pre-label's line is read (a pre-label already produced) still gets its error label,
    // in the error layout of the station's line.
    void etiquetaDeErroAntesDaLinha_data() { pa::test::addDialectRows(); }
    void etiquetaDeErroAntesDaLinha() {
        QFETCH(QString, db);
        const int impressora = portaLivre();
        if (!abrir(db, impressora)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET imprime_etiqueta_erro = 1, "
                                "id_layout_pre_etq_erro = 9002 WHERE id_linha_producao = 2"));
        executar(QStringLiteral(
            "INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, "
            "id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_criacao, mensagem_erro) "
            "VALUES (99999001, 2, 2612140002, 9000001, {SYSDATE}, 'Gerado Lote Entrada')"));
        const QString biblioteca = binario("tools/wtclient/libWTClient.so");
        QVERIFY2(QFile::exists(biblioteca), "libWTClient.so not built");
        pa::setSetting(QLatin1String(pa::settings::kOpcLibrary), biblioteca);
        pa::test::LinesimProcesso sim;
        const QString impressos = sim.arquivo(QStringLiteral("impressora.txt"));
        const QString arquivo = sim.roteiro(QStringLiteral("plc.txt"),
                                            QStringLiteral("box product=100101 prelabel=2612140002 pieces=8 "
                                                           "grams=19825\n"));
        QVERIFY(sim.iniciar(QStringList{"--plc", "0", "--plc-script", arquivo, "--plc-tag-write", "DSR",
                                        "--plc-tag-ident", "DTR", "--plc-tag-read", "DADOS", "--printer",
                                        QString::number(impressora), "--printer-out", impressos},
                            2));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET plc_tag_server = '%1'")
                     .arg(sim.endereco(QStringLiteral("plc"))));
        QVERIFY(mostrar(QStringLiteral("Linha 02 - Desossa Traseiro")));
        QVERIFY(iniciar());
        QVERIFY(QTest::qWaitFor([] { return statusGravados() >= 2; }, 20000));
        const auto etiquetas = [&impressos] {
            QFile f(impressos);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("^XA")) : 0;
        };
        QTRY_COMPARE_WITH_TIMEOUT(etiquetas(), 1, 10000);
        QVERIFY(parar());
        QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                       "WHERE mensagem_erro LIKE 'ERROR_0005%'")),
                 1);
    }
};

QTEST_MAIN(TstCicloFornecedores)
#include "tst_ciclo_fornecedores.moc"
