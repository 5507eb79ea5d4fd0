// The station's reading thread started and stopped through the window, headless on the demo
// plant, against the line's equipment: linesim for the conveyors and the PLC (real sockets and
// the real OPC client library), pseudo-terminals for the serial reader and scale. Each scripted
// box is checked by the line string it hands on or by the status row it leaves.
#include "C_ComDataPacket.h"
#include "EstacaoTeste.h"
#include "LinesimProcesso.h"
#include "LinhasStatus.h"
#include "P_Database.h"
#include "P_Exception.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "PaTestDb.h"
#include "PtyPar.h"
#include "U_LigacaoOPC.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ThreadLeitura.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {
using pa::test::executar;
using pa::test::portaLivre;

QMutex g_mutex;
QStringList g_linhas; // line strings handed on by the reading thread

void registrarLinha(TThreadLeitura& t) {
    {
        QMutexLocker l(&g_mutex);
        g_linhas << t.FRetorno;
    }
    // Stands for a step of the box that fails beyond the box (a database that went away).
    if (t.FRetorno.contains(QLatin1String("2612140005")))
        throw pa::Exception(QStringLiteral("falha simulada do passo da caixa"));
    // Stands for a box whose recording is slow (a busy database): the next boxes queue behind it.
    if (t.FRetorno.contains(QLatin1String("2612140006"))) QThread::msleep(2500);
}
QStringList linhasEntregues() {
    QMutexLocker l(&g_mutex);
    return g_linhas;
}

using pa::test::linhasDeStatus;
using pa::test::Status;
QStringList mensagens() {
    QStringList r;
    for (const Status& l : linhasDeStatus())
        r << l.mensagem;
    return r;
}

int contarEntradas(const char* pasta) {
    return int(QDir(QString::fromLatin1(pasta)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// What the process's descriptors point at, for a readable difference when a count is off.
QStringList descritoresAbertos() {
    QStringList r;
    const QDir pasta(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : pasta.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        r << QFile::symLinkTarget(pasta.filePath(fd)).section(QLatin1Char('/'), -1);
    r.sort();
    return r;
}

using Linesim = pa::test::LinesimProcesso;
using pa::test::binario;
} // namespace

class TstThreadLeitura : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TF_ProducaoAutomatizada> form;

    bool abrir(const QString& tipo = QStringLiteral("sqlite")) {
        base = pa::test::create(tipo, true);
        if (!base) return false;
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));
        // Error labels run on the module's label workers, whose connections live with the module
        // and would count as this thread's; they are tested with the box checks.
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET imprime_etiqueta_erro = 0"));
        return true;
    }
    bool mostrar(const QString& linha) { return pa::test::mostrar(form, linha); }
    bool iniciar() { return pa::test::iniciar(*form); }
    bool parar() { return pa::test::parar(*form); }
    static void configurarSerial(const PtyPar& leitor, const PtyPar& balanca, int janelaMs) {
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_leitor = '%1', "
                                "quantidade_verificacao_peso = 0, utiliza_estabilizacao_balanca = 0")
                     .arg(leitor.caminho()));
        executar(QStringLiteral(
                     "UPDATE zelta_pcp.parametro_balanca_item SET porta = '%1', detectar_porta_serial = 0 "
                     "WHERE id_parametro_balanca_item = 1")
                     .arg(balanca.caminho()));
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET timeout_pesagem = %1").arg(janelaMs));
    }
    static bool esperarMensagens(int n, int ms = 10000) {
        return QTest::qWaitFor([n] { return mensagens().size() >= n; }, ms);
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        qputenv("ClientName", "ESTACAO-DEMO");
        TThreadLeitura::ProcessarCaixaPadrao = registrarLinha;
        QVERIFY2(QFile::exists(binario("tools/linesim/linesim")), "linesim not built");
    }
    void init() {
        QMutexLocker l(&g_mutex);
        g_linhas.clear();
    }
    void cleanup() {
        if (form) parar();
        form.reset();
        base.reset();
        pa::setSetting(QLatin1String(pa::settings::kOpcLibrary), QVariant());
    }

    // The station is Aplipack's client: a box becomes a line string, a "NO LEIDO" one row
    // however long the server then keeps quiet, and an id of seven zeros is looked up (and not
    // found) rather than taken for an unread id.
    void aplipack() {
        QVERIFY(abrir());
        Linesim sim;
        const QString roteiro =
            sim.roteiro(QStringLiteral("aplipack.txt"),
                        QStringLiteral("box product=1234 prelabel=2612140001 pieces=10 weight=12.34\n"
                                       "marker NO LEIDO\n"
                                       "delay 1500\n"
                                       "raw 010000000;001234010;12.34\n"));
        QVERIFY(
            sim.iniciar({"--aplipack", "0", "--aplipack-script", roteiro, "--aplipack-interval", "100"}, 1));
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                                "port_automatizacao = %1 WHERE id_linha_producao = 1")
                     .arg(sim.porta("aplipack")));
        QVERIFY(mostrar(QStringLiteral("Linha 01 - Desossa Dianteiro")));
        QVERIFY(iniciar());
        QVERIFY(esperarMensagens(2));
        QTRY_COMPARE(linhasEntregues(), QStringList{"0000012342612140001R1010%12340g"});
        QTest::qWait(300);
        QCOMPARE(mensagens(), (QStringList{TextoErro("ERROR_0023"), TextoErro("ERROR_0004")}));
        QCOMPARE(linhasDeStatus().at(0).linha.toInt(), 1);
        QVERIFY(parar());
    }

    // The station is the server of Torfresma and WR Automação equipment: a repeated string is no
    // new box, error markers become their codes, and Torfresma hears "400: " after each error row.
    void servidorEsteira_data() {
        QTest::addColumn<QString>("fornecedor");
        QTest::addColumn<QString>("linha");
        QTest::addColumn<QString>("marcador");
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<QString>("db");
        QTest::newRow("Torfresma, ERRO3") << "torfresma"
                                          << "Linha 03 - Cortes Especiais"
                                          << "ERRO3"
                                          << "ERROR_0026"
                                          << "sqlite";
        QTest::newRow("Torfresma, ERRO3, PostgreSQL") << "torfresma"
                                                      << "Linha 03 - Cortes Especiais"
                                                      << "ERRO3"
                                                      << "ERROR_0026"
                                                      << "postgres";
        QTest::newRow("Torfresma, ERRO1") << "torfresma"
                                          << "Linha 03 - Cortes Especiais"
                                          << "ERRO1"
                                          << "ERROR_0024"
                                          << "sqlite";
        QTest::newRow("WR Automação, NO READ") << "wr"
                                               << "Linha 04 - Miúdos"
                                               << "NO READ"
                                               << "ERROR_0028"
                                               << "sqlite";
    }
    void servidorEsteira() {
        QFETCH(QString, fornecedor);
        QFETCH(QString, linha);
        QFETCH(QString, marcador);
        QFETCH(QString, codigo);
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        const int porta = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 "
                                "WHERE id_linha_producao IN (3, 4)")
                     .arg(porta));
        QVERIFY(mostrar(linha));
        QVERIFY(iniciar());
        Linesim sim;
        const QString roteiro =
            sim.roteiro(QStringLiteral("esteira.txt"),
                        QStringLiteral("box product=100101 prelabel=2612140002 pieces=8 weight=19.825\n"
                                       "repeat\n"
                                       "marker %1\n")
                            .arg(marcador));
        QVERIFY(sim.iniciar({"--" + fornecedor, QStringLiteral("127.0.0.1:%1").arg(porta),
                             "--" + fornecedor + "-script", roteiro, "--" + fornecedor + "-interval", "300",
                             "--reply-timeout", "300"},
                            1));
        QVERIFY(esperarMensagens(1));
        QTest::qWait(800);
        QCOMPARE(linhasEntregues(), QStringList{"0001001012612140002R1008%19825g"});
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).mensagem, TextoErro(codigo));
        QCOMPARE(rows.at(0).stringPlc, marcador);
        if (fornecedor == QLatin1String("torfresma"))
            QTRY_VERIFY(sim.log().contains(QStringLiteral("reply 400: ") + TextoErro(codigo)));
        else
            QVERIFY(!sim.log().contains(QStringLiteral("reply 400")));
        QVERIFY(parar());
    }

    // The serial reader and scale on pseudo-terminals. A box weighed first, with the reading its
    // scale sent once before the scan, shows that a reading never weighs a later box.
    void serial_data() {
        QTest::addColumn<QByteArray>("leitura");
        QTest::addColumn<QList<QByteArray>>("antes");
        QTest::addColumn<QList<QByteArray>>("pesagens");
        QTest::addColumn<QString>("linhaEsperada");
        QTest::addColumn<QString>("mensagemEsperada");
        QTest::addColumn<QString>("stringPlc");
        const QByteArray caixa = "0001001012612140001R1010%";
        const QList<QByteArray> nenhuma;
        const QByteArray p12 = "\x02"
                               "E012000\r";
        const QByteArray p18 = "\x02"
                               "E018410\r";
        QTest::newRow("several packets: the last one")
            << caixa << nenhuma << QList<QByteArray>{p12, p18} << QString::fromLatin1(caixa + "18410g")
            << QString() << QString();
        QTest::newRow("one packet, before the scan")
            << caixa << QList<QByteArray>{p18} << nenhuma << QString::fromLatin1(caixa + "18410g")
            << QString() << QString();
        QTest::newRow("before the scan and in the window: the last one")
            << caixa << QList<QByteArray>{p12} << QList<QByteArray>{p18}
            << QString::fromLatin1(caixa + "18410g") << QString() << QString();
        QTest::newRow("no scale packet")
            << caixa << nenhuma << nenhuma << QString() << TextoErro("ERROR_0002") << QString();
        QTest::newRow("24 characters")
            << caixa.left(24) << nenhuma << QList<QByteArray>{p18} << QString()
            << TextoErro("ERROR_0019") + ": " + QString::fromLatin1(caixa.left(24)) << QString(29, '0') + "g";
        QTest::newRow("26 characters")
            << caixa + "1" << nenhuma << QList<QByteArray>{p18} << QString()
            << TextoErro("ERROR_0019") + ": " + QString::fromLatin1(caixa + "1") << QString(29, '0') + "g";
        QTest::newRow("unknown pre-label") << QByteArray("0001001019999999999R1010%") << nenhuma << nenhuma
                                           << QString() << TextoErro("ERROR_0004") << QString();
    }
    void serial() {
        QFETCH(QByteArray, leitura);
        QFETCH(QList<QByteArray>, antes);
        QFETCH(QList<QByteArray>, pesagens);
        QFETCH(QString, linhaEsperada);
        QFETCH(QString, mensagemEsperada);
        QFETCH(QString, stringPlc);
        QVERIFY(abrir());
        PtyPar leitor, balanca;
        QVERIFY(leitor.ok() && balanca.ok());
        configurarSerial(leitor, balanca, 800);
        QVERIFY(mostrar(QStringLiteral("Linha 05 - Balança/Leitor Serial")));
        QVERIFY(iniciar());
        // The box before: its scale sends its reading once, before the scan.
        const QString anterior = QStringLiteral("0001001012612140003R1001%");
        balanca.enviar("\x02"
                       "E099999\r");
        QTest::qWait(200);
        QVERIFY(leitor.enviar(anterior.toLatin1() + "#"));
        QTRY_COMPARE(linhasEntregues(), QStringList{anterior + "99999g"});
        for (const QByteArray& p : antes) {
            QVERIFY(balanca.enviar(p));
            QTest::qWait(100);
        }
        QVERIFY(leitor.enviar(leitura + "#"));
        QTest::qWait(100);
        for (const QByteArray& p : pesagens) {
            QVERIFY(balanca.enviar(p));
            QTest::qWait(100);
        }
        if (linhaEsperada.isEmpty()) {
            QVERIFY(esperarMensagens(1));
            const QList<Status> rows = linhasDeStatus();
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.at(0).mensagem, mensagemEsperada);
            QCOMPARE(rows.at(0).stringPlc, stringPlc);
            QCOMPARE(linhasEntregues(), QStringList{anterior + "99999g"});
        } else {
            QTRY_COMPARE(linhasEntregues(), (QStringList{anterior + "99999g", linhaEsperada}));
            QCOMPARE(mensagens(), QStringList());
        }
        QVERIFY(parar());
    }

    // Boxes that queue while the station records a slow one are each weighed with the readings
    // of their own window, counted from their scan's arrival: the scale streaming the box on it,
    // the next box already there when the station takes one.
    void serialAtrasada() {
        QVERIFY(abrir());
        PtyPar leitor, balanca;
        QVERIFY(leitor.ok() && balanca.ok());
        configurarSerial(leitor, balanca, 400);
        QVERIFY(mostrar(QStringLiteral("Linha 05 - Balança/Leitor Serial")));
        QVERIFY(iniciar());
        const struct {
            const char* leitura;
            const char* gramas;
        } caixas[] = {
            {"0001001012612140006R1001%", "022853"}, // recorded slowly
            {"0001001012612140001R1010%", "018410"},
            {"0001001012612140003R1001%", "022684"},
            {"0001001012612140004R1010%", "023333"},
        };
        QStringList esperadas;
        for (const auto& c : caixas) {
            balanca.envioContinuo(QByteArray("\x02"
                                             "E") +
                                      c.gramas + '\r',
                                  50);
            QTest::qWait(100);
            QVERIFY(leitor.enviar(QByteArray(c.leitura) + "#"));
            esperadas << QString::fromLatin1(c.leitura) + QString::fromLatin1(c.gramas).mid(1) + "g";
            QTest::qWait(700);
        }
        balanca.envioContinuo(QByteArray("\x02"
                                         "E000000\r"),
                              50);
        QTRY_COMPARE_WITH_TIMEOUT(linhasEntregues(), esperadas, 10000);
        balanca.pararEnvioContinuo();
        QCOMPARE(mensagens(), QStringList());
        QVERIFY(parar());
    }

    // A serial box whose pre-label look-up waits for the database, and loses its connection
    // twice meanwhile (the second time the box waits for the database and is read again), while
    // the next box is already on the scale: each box is weighed with its own window's readings.
    void serialConsultaPerdida() {
        if (!abrir(QStringLiteral("postgres"))) {
            if (pa::test::underCi()) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        PtyPar leitor, balanca;
        QVERIFY(leitor.ok() && balanca.ok());
        configurarSerial(leitor, balanca, 400);
        QVERIFY(mostrar(QStringLiteral("Linha 05 - Balança/Leitor Serial")));
        QVERIFY(iniciar());
        // The pre-labels held by another session: the look-up waits.
        QSqlDatabase trava = pa::openConnection(QStringLiteral("trava"), base->spec);
        QSqlDatabase admin = pa::openConnection(QStringLiteral("trava_admin"), base->spec);
        qint64 pidTrava = 0;
        {
            QSqlQuery q(trava);
            QVERIFY2(
                q.exec(QStringLiteral("BEGIN")) &&
                    q.exec(QStringLiteral("LOCK TABLE zelta_pcp.pre_etiqueta IN ACCESS EXCLUSIVE MODE")) &&
                    q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next(),
                qPrintable(q.lastError().text()));
            pidTrava = q.value(0).toLongLong();
        }
        const auto consultaEsperando = [&]() -> qint64 {
            QSqlQuery q(admin);
            return q.exec(QStringLiteral(
                              "SELECT pid FROM pg_stat_activity WHERE %1 = ANY (pg_blocking_pids(pid)) "
                              "AND query LIKE '%WHERE pe.id_pre_etiqueta = %'")
                              .arg(pidTrava)) &&
                           q.next()
                       ? q.value(0).toLongLong()
                       : 0;
        };
        const QByteArray primeira = "0001001012612140001R1010%", segunda = "0001001012612140003R1001%";
        balanca.envioContinuo("\x02"
                              "E018410\r",
                              50);
        QTest::qWait(100);
        QVERIFY(leitor.enviar(primeira + "#"));
        for (int vez = 0; vez < 2; ++vez) {
            qint64 pid = 0;
            QVERIFY2(QTest::qWaitFor([&] { return (pid = consultaEsperando()) != 0; }, 20000),
                     qPrintable(QString::number(vez)));
            if (vez == 0) {
                // The next box comes once the first one's window is over.
                QTest::qWait(600);
                balanca.envioContinuo("\x02"
                                      "E022684\r",
                                      50);
                QTest::qWait(100);
                QVERIFY(leitor.enviar(segunda + "#"));
                QTest::qWait(600);
                balanca.envioContinuo("\x02"
                                      "E000000\r",
                                      50);
            }
            QSqlQuery q(admin);
            QVERIFY(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)));
            QVERIFY(QTest::qWaitFor([&] { return consultaEsperando() != pid; }, 10000));
        }
        {
            QSqlQuery q(trava);
            q.exec(QStringLiteral("ROLLBACK"));
        }
        trava = QSqlDatabase();
        admin = QSqlDatabase();
        pa::closeConnection(QStringLiteral("trava"));
        pa::closeConnection(QStringLiteral("trava_admin"));
        QTRY_COMPARE_WITH_TIMEOUT(
            linhasEntregues(),
            (QStringList{QString::fromLatin1(primeira + "18410g"), QString::fromLatin1(segunda + "22684g")}),
            20000);
        balanca.pararEnvioContinuo();
        QCOMPARE(mensagens(), QStringList());
        QVERIFY(parar());
    }

    // A failure beyond the box ends the run: an ERROR_9999 row with the failure's text, a "500: "
    // reply to Torfresma, and the station stopped by the end notice.
    void falhaGeral_data() {
        QTest::addColumn<QString>("fornecedor");
        QTest::addColumn<QString>("roteiro");
        QTest::addColumn<QString>("detalhe");
        QTest::newRow("Torfresma, a box step that fails")
            << "torfresma"
            << "box product=100101 prelabel=2612140005 pieces=2 weight=18.396\n"
            << "falha simulada do passo da caixa";
    }
    void falhaGeral() {
        QFETCH(QString, fornecedor);
        QFETCH(QString, roteiro);
        QFETCH(QString, detalhe);
        QVERIFY(abrir());
        Linesim sim;
        const QString arquivo = sim.roteiro(QStringLiteral("falha.txt"), roteiro);
        if (fornecedor == QLatin1String("aplipack")) {
            QVERIFY(sim.iniciar(
                {"--aplipack", "0", "--aplipack-script", arquivo, "--aplipack-interval", "100"}, 1));
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                                    "port_automatizacao = %1 WHERE id_linha_producao = 1")
                         .arg(sim.porta("aplipack")));
            QVERIFY(mostrar(QStringLiteral("Linha 01 - Desossa Dianteiro")));
            QVERIFY(iniciar());
        } else {
            const int porta = portaLivre();
            executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 "
                                    "WHERE id_linha_producao = 3")
                         .arg(porta));
            QVERIFY(mostrar(QStringLiteral("Linha 03 - Cortes Especiais")));
            QVERIFY(iniciar());
            QVERIFY(sim.iniciar({"--torfresma", QStringLiteral("127.0.0.1:%1").arg(porta),
                                 "--torfresma-script", arquivo, "--reply-timeout", "2000"},
                                1));
        }
        QVERIFY(esperarMensagens(1));
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows.at(0).mensagem.startsWith(TextoErro("ERROR_9999") + "-"),
                 qPrintable(rows.at(0).mensagem));
        QVERIFY2(rows.at(0).mensagem.contains(detalhe), qPrintable(rows.at(0).mensagem));
        // The end notice stops the station; nothing restarts it.
        QTRY_VERIFY(!ThreadLeitura);
        QCOMPARE(form->btnInicio->text(), QStringLiteral("Iniciar"));
        QCOMPARE(form->edtprogresso->text(), QStringLiteral("Parado"));
        if (fornecedor == QLatin1String("torfresma"))
            QTRY_VERIFY(
                sim.log().contains(QStringLiteral("reply 500: ") + TextoErro("ERROR_9999") + "-" + detalhe));
    }

    // An Aplipack weight field that is no number refuses its box (ERROR_0002, its own row) and
    // the run goes on to the next message.
    void pesoAplipackIlegivel() {
        QVERIFY(abrir());
        Linesim sim;
        const QString arquivo = sim.roteiro(
            QStringLiteral("peso.txt"), QStringLiteral("raw 012140001;001234010;ab.cd\nmarker NO LEIDO\n"));
        QVERIFY(
            sim.iniciar({"--aplipack", "0", "--aplipack-script", arquivo, "--aplipack-interval", "300"}, 1));
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                                "port_automatizacao = %1 WHERE id_linha_producao = 1")
                     .arg(sim.porta("aplipack")));
        QVERIFY(mostrar(QStringLiteral("Linha 01 - Desossa Dianteiro")));
        QVERIFY(iniciar());
        QVERIFY(esperarMensagens(2));
        const QList<Status> rows = linhasDeStatus();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).mensagem, TextoErro("ERROR_0002"));
        QVERIFY2(rows.at(1).mensagem.startsWith(TextoErro("ERROR_0023")), qPrintable(rows.at(1).mensagem));
        QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
        QVERIFY(parar());
    }

    // Set-up without running: "TODAS" takes the first supplier that has lines, a station's scale
    // ports become one device each in port order and the default item's port is the one used,
    // and the scale framing follows its start and stop characters.
    void preparacao() {
        QVERIFY(abrir());
        PtyPar leitor, balanca;
        QVERIFY(leitor.ok() && balanca.ok());
        executar(
            QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_leitor = '%1', inicio_string = 0, "
                           "fim_string = 13")
                .arg(leitor.caminho()));
        executar(QStringLiteral(
                     "UPDATE zelta_pcp.parametro_balanca_item SET porta = '%1', detectar_porta_serial = 0 "
                     "WHERE id_parametro_balanca_item = 1")
                     .arg(balanca.caminho()));
        QVERIFY(mostrar(QStringLiteral("TODAS")));
        {
            form->GuardarValoresLinha();
            TThreadLeitura t(form->Linha);
            QCOMPARE(t.vEsteira, QStringLiteral("Aplipack"));
        }
        form->SelecionarLinha(
            form->DBLookupComboBox1->findText(QStringLiteral("Linha 05 - Balança/Leitor Serial")));
        {
            form->GuardarValoresLinha();
            TThreadLeitura t(form->Linha);
            // The network scale's port ("" and its IP) sorts before the pseudo-terminal's path.
            QCOMPARE(t.FListaDeBalanca.size(), 2);
            QVERIFY(qobject_cast<QTcpSocket*>(t.FListaDeBalanca.at(0)));
            QVERIFY(qobject_cast<QSerialPort*>(t.FListaDeBalanca.at(1)));
            QCOMPARE(static_cast<QObject*>(t.ComPortBalanca.data()), t.FListaDeBalanca.at(1));
            QVERIFY(t.ComPortBalanca->isOpen());
            QCOMPARE(form->DataPacketBalanca->StartString(), QString());
            QCOMPARE(form->DataPacketBalanca->StopString(), QStringLiteral("\r"));
            QVERIFY(t.ComPortLeitor && t.ComPortLeitor->isOpen());
        }
        // The run's scale devices went with it.
        QVERIFY(form->findChildren<QSerialPort*>().size() == 2);
        // Tag names reach the library as at most 100 single-byte characters.
        QCOMPARE(TLigacaoOPC::TextoBiblioteca(QString(100, 'a')).size(), 100);
        QCOMPARE(TLigacaoOPC::TextoBiblioteca(QString(130, 'a')).size(), 100);
    }

    // The PLC handshake through the OPC client library: ready (write tag 1), the 32 tags read,
    // write tag 0 then identifier 0; a PLC that keeps showing the string already taken gives one
    // ERROR_0001, not one per poll.
    void asuan() {
        QVERIFY(abrir());
        const QString biblioteca = binario("tools/wtclient/libWTClient.so");
        QVERIFY2(QFile::exists(biblioteca), "libWTClient.so not built");
        pa::setSetting(QLatin1String(pa::settings::kOpcLibrary), biblioteca);
        Linesim sim;
        const QString roteiro =
            sim.roteiro(QStringLiteral("plc.txt"),
                        QStringLiteral("box product=100106 prelabel=2612140014 pieces=4 weight=23.052\n"
                                       "repeat\n"));
        QVERIFY(sim.iniciar({"--plc", "0", "--plc-script", roteiro, "--plc-tag-write", "DSR",
                             "--plc-tag-ident", "DTR", "--plc-tag-read", "DADOS", "--reply-timeout", "300"},
                            1));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET plc_tag_server = '%1'")
                     .arg(sim.endereco("plc")));
        QVERIFY(mostrar(QStringLiteral("Linha 02 - Desossa Traseiro")));
        QVERIFY(iniciar());
        QVERIFY(form->TimerThread->isActive());
        QTRY_COMPARE(linhasEntregues(), QStringList{"0001001062612140014R1004%23052g"});
        QVERIFY(esperarMensagens(1));
        QTest::qWait(1500);
        QCOMPARE(mensagens(), QStringList{TextoErro("ERROR_0001")});
        QVERIFY(parar());
        // The order of the writes: ready, then (string taken) write tag 0 and identifier 0, then
        // ready again; the stop leaves the write tag at 0.
        const QString log = sim.log();
        static const QRegularExpression escrita(QStringLiteral("plc write (DSR|DTR) = (\\S+)"));
        QStringList escritas;
        for (auto it = escrita.globalMatch(log); it.hasNext();) {
            const auto m = it.next();
            escritas << m.captured(1) + "=" + m.captured(2);
        }
        QVERIFY2(escritas.size() >= 4, qPrintable(log));
        QCOMPARE(escritas.mid(0, 4), (QStringList{"DSR=1", "DSR=0", "DTR=0", "DSR=1"}));
        QCOMPARE(escritas.last(), QStringLiteral("DSR=0"));
    }

    // A PLC link that cannot be set up: the set-up's rows and nothing more. Without the OPC
    // library: ERROR_9994 and 34 ERROR_9996 rows, ERROR_9995 in vERRO; with a PLC that has none of
    // the station's tags: 34 ERROR_9996 rows. Started, the run ends at once: the station shows
    // "Parado", polls nothing and the timer does not restart it.
    void asuanSemPreparacao_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("semBiblioteca");
        for (const char* db : {"sqlite", "postgres"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 without the library").arg(QLatin1String(db))))
                << QString::fromLatin1(db) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1 items not added").arg(QLatin1String(db))))
                << QString::fromLatin1(db) << false;
        }
    }
    void asuanSemPreparacao() {
        QFETCH(QString, db);
        QFETCH(bool, semBiblioteca);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        Linesim sim;
        if (semBiblioteca) {
            pa::setSetting(QLatin1String(pa::settings::kOpcLibrary),
                           QStringLiteral("/nonexistent/libWTClient.so"));
        } else {
            const QString biblioteca = binario("tools/wtclient/libWTClient.so");
            QVERIFY2(QFile::exists(biblioteca), "libWTClient.so not built");
            pa::setSetting(QLatin1String(pa::settings::kOpcLibrary), biblioteca);
            const QString roteiro = sim.roteiro(
                QStringLiteral("plc.txt"),
                QStringLiteral("box product=100106 prelabel=2612140014 pieces=4 weight=23.052\n"));
            QVERIFY(sim.iniciar({"--plc", "0", "--plc-script", roteiro, "--plc-tag-write", "OUTRO.DSR",
                                 "--plc-tag-ident", "OUTRO.DTR", "--plc-tag-read", "OUTRO.DADOS"},
                                1));
            executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET plc_tag_server = '%1'")
                         .arg(sim.endereco("plc")));
        }
        QStringList esperadas;
        if (semBiblioteca) esperadas << TextoErro("ERROR_9994");
        for (int i = 0; i < 34; ++i)
            esperadas << TextoErro("ERROR_9996");
        QVERIFY(mostrar(QStringLiteral("Linha 02 - Desossa Traseiro")));
        {
            form->GuardarValoresLinha();
            TThreadLeitura t(form->Linha);
            // Without the library the connection's failure was the set-up's ERROR_9995 (the item
            // additions follow it).
            QCOMPARE(form->TextoMonitor().contains(TextoErro("ERROR_9995")), semBiblioteca);
            QCOMPARE(t.vERRO, TextoErro("ERROR_9996"));
            QVERIFY(t.FalhaPreparacao());
            QVERIFY(form->Linha.vErroThread);
        }
        QCOMPARE(mensagens(), esperadas);
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));

        form->btnInicioClick();
        QVERIFY(form->Linha.vErroThread);
        QVERIFY(!form->TimerThread->isActive());
        QVERIFY(QTest::qWaitFor([&] { return !ThreadLeitura; }, 10000));
        QCOMPARE(form->btnInicio->text(), QStringLiteral("Iniciar"));
        QCOMPARE(form->edtprogresso->text(), QStringLiteral("Parado"));
        QTest::qWait(1500);
        QCOMPARE(mensagens(), esperadas);
        QVERIFY(!form->TimerThread->isActive());
        // The PLC was never told the station is ready.
        if (!semBiblioteca) QVERIFY2(!sim.log().contains(QLatin1String("plc write")), qPrintable(sim.log()));
    }

    // A read tag that is not a number while the identifier stays up: one ERROR_9997 per distinct
    // failure, until the identifier drops or the tags change; the tags written by the test itself
    // through the OPC library, as a PLC's program would.
    void asuanTagNaoNumerica_data() { pa::test::addDialectRows(); }
    void asuanTagNaoNumerica() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        const QString biblioteca = binario("tools/wtclient/libWTClient.so");
        QVERIFY2(QFile::exists(biblioteca), "libWTClient.so not built");
        pa::setSetting(QLatin1String(pa::settings::kOpcLibrary), biblioteca);
        Linesim sim;
        const QString roteiro = sim.roteiro(QStringLiteral("plc.txt"), QStringLiteral("# no boxes\n"));
        QVERIFY(sim.iniciar({"--plc", "0", "--plc-script", roteiro, "--plc-tag-write", "DSR",
                             "--plc-tag-ident", "DTR", "--plc-tag-read", "DADOS"},
                            1));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET plc_tag_server = '%1'")
                     .arg(sim.endereco("plc")));
        TLigacaoOPC clp;
        clp.Carregar(biblioteca);
        const int conexao = clp.ConnectOPC({}, sim.endereco("plc").toLatin1(), true);
        QVERIFY(conexao != -1);
        const int grupo = clp.AddOPCGroup(conexao, {}, 0, 0);
        const auto item = [&](const QString& nome) {
            return clp.AddOPCItem(conexao, grupo, nome.toLatin1());
        };
        const int dtr = item(QStringLiteral("DTR"));
        const int dado0 = item(QStringLiteral("DADOS[0]"));
        const int dado1 = item(QStringLiteral("DADOS[1]"));
        QVERIFY(dtr > 0 && dado0 > 0 && dado1 > 0);
        clp.WriteOPCItem(conexao, grupo, dado0, QStringLiteral("48"));
        clp.WriteOPCItem(conexao, grupo, dado1, QStringLiteral("4x"));

        QVERIFY(mostrar(QStringLiteral("Linha 02 - Desossa Traseiro")));
        QVERIFY(iniciar());
        const QString erro = TextoErro("ERROR_9997");
        const auto contar = [&] { return int(mensagens().count(erro)); };
        clp.WriteOPCItem(conexao, grupo, dtr, QStringLiteral("1"));
        QVERIFY(QTest::qWaitFor([&] { return contar() >= 1; }, 10000));
        QTest::qWait(1500);
        QCOMPARE(contar(), 1);
        // Another bad value is another failure.
        clp.WriteOPCItem(conexao, grupo, dado1, QStringLiteral("y"));
        QVERIFY(QTest::qWaitFor([&] { return contar() >= 2; }, 10000));
        QTest::qWait(1000);
        QCOMPARE(contar(), 2);
        // The identifier dropped and raised again with the same tags: a new showing.
        clp.WriteOPCItem(conexao, grupo, dtr, QStringLiteral("0"));
        QTest::qWait(500);
        QCOMPARE(contar(), 2);
        clp.WriteOPCItem(conexao, grupo, dtr, QStringLiteral("1"));
        QVERIFY(QTest::qWaitFor([&] { return contar() >= 3; }, 10000));
        QTest::qWait(1000);
        QCOMPARE(contar(), 3);
        QCOMPARE(mensagens().size(), 3);
        QVERIFY(parar());
    }

    // Fifty stops and starts with boxes flowing, then timer restarts of the PLC line: nothing is
    // left behind (threads, descriptors, registered work).
    void iniciarPararRepetido() {
        QVERIFY(abrir());
        const int porta = portaLivre();
        executar(
            QStringLiteral(
                "UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 WHERE id_linha_producao = 3")
                .arg(porta));
        QVERIFY(mostrar(QStringLiteral("Linha 03 - Cortes Especiais")));
        Linesim sim;
        const QString roteiro =
            sim.roteiro(QStringLiteral("loop.txt"),
                        QStringLiteral("box product=100101 prelabel=2612140002 pieces=8 weight=19.825\n"
                                       "box product=100106 prelabel=2612140009 pieces=6 weight=22.977\n"));
        QVERIFY(sim.iniciar({"--torfresma", QStringLiteral("127.0.0.1:%1").arg(porta), "--torfresma-script",
                             roteiro, "--torfresma-interval", "20", "--reply-timeout", "50", "--loop"},
                            1));
        QVERIFY(iniciar());
        QTRY_VERIFY(!linhasEntregues().isEmpty());
        QVERIFY(parar());
        QTest::qWait(300);
        const int threads = contarEntradas("/proc/self/task");
        const int descritores = contarEntradas("/proc/self/fd");
        for (int i = 0; i < 50; ++i) {
            QVERIFY2(iniciar(), qPrintable(QString::number(i)));
            QTest::qWait(40);
            QVERIFY2(parar(), qPrintable(QString::number(i)));
        }
        QVERIFY(linhasEntregues().size() > 1);
        // Each run's connection is closed as its thread leaves, a moment after the end notice.
        QTRY_VERIFY_WITH_TIMEOUT(contarEntradas("/proc/self/task") <= threads, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(contarEntradas("/proc/self/fd") <= descritores, 10000);
        QCOMPARE(pa::ThreadRegistry::active(form.get()), 0);
    }

    void reinicioPeloTimer() {
        QVERIFY(abrir());
        const QString biblioteca = binario("tools/wtclient/libWTClient.so");
        QVERIFY2(QFile::exists(biblioteca), "libWTClient.so not built");
        pa::setSetting(QLatin1String(pa::settings::kOpcLibrary), biblioteca);
        Linesim sim;
        const QString roteiro =
            sim.roteiro(QStringLiteral("plc.txt"),
                        QStringLiteral("box product=100106 prelabel=2612140014 pieces=4 weight=23.052\n"
                                       "box product=100106 prelabel=2612140017 pieces=6 weight=25.54\n"));
        QVERIFY(
            sim.iniciar({"--plc", "0", "--plc-script", roteiro, "--plc-tag-write", "DSR", "--plc-tag-ident",
                         "DTR", "--plc-tag-read", "DADOS", "--loop", "--reply-timeout", "200"},
                        1));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET plc_tag_server = '%1'")
                     .arg(sim.endereco("plc")));
        QVERIFY(mostrar(QStringLiteral("Linha 02 - Desossa Traseiro")));
        // Counted while stopped: a running thread opens its database connection on its first row.
        QVERIFY(iniciar());
        QTest::qWait(300);
        QVERIFY(parar());
        QTest::qWait(300);
        const int threads = contarEntradas("/proc/self/task");
        const int descritores = contarEntradas("/proc/self/fd");
        const QStringList abertos = descritoresAbertos();
        QVERIFY(iniciar());
        for (int i = 0; i < 10; ++i) {
            // The run is told by its completion, which outlives it (a new thread object may
            // take the old one's address).
            const std::shared_ptr<pa::Completion> anterior = ThreadLeitura->Conclusao();
            form->TimerThreadTimer();
            // The new thread waits for the old one's end notice.
            QVERIFY(!ThreadLeitura || ThreadLeitura->Conclusao() == anterior);
            QVERIFY(form->InicioPendente());
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return ThreadLeitura && ThreadLeitura->Conclusao() != anterior &&
                           ThreadLeitura->isRunning();
                },
                10000));
            QVERIFY(anterior->done());
            QCOMPARE(form->btnInicio->text(), QStringLiteral("Parar"));
            QVERIFY(form->TimerThread->isActive());
        }
        QVERIFY(parar());
        // The last run's connection is closed as its thread leaves, a moment after the end notice;
        // fewer is no leak (a helper thread of the platform's may come and go).
        QTRY_VERIFY_WITH_TIMEOUT(contarEntradas("/proc/self/task") <= threads, 10000);
        if (!QTest::qWaitFor([&] { return contarEntradas("/proc/self/fd") <= descritores; }, 10000)) {
            QStringList agora = descritoresAbertos();
            for (const QString& d : abertos)
                agora.removeOne(d);
            QFAIL(qPrintable(QStringLiteral("descriptors left open: ") + agora.join(QLatin1Char(' '))));
        }
        QVERIFY(!linhasEntregues().isEmpty());
    }
};

QTEST_MAIN(TstThreadLeitura)
#include "tst_threadleitura.moc"
