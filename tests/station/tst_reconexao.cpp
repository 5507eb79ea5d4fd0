// Equipment that goes away and comes back while the station runs, headless on the demo plant:
// an Aplipack server restarted (linesim stopped and started again on the same port), Torfresma
// equipment that reconnects while an old connection of it is still open, a network scale that
// drops, and a serial reader or scale unplugged and plugged in again (its pseudo-terminal closed,
// a new one put behind the same path). The station is never restarted: the loss shows on the
// status line and in the monitor, and the box sent after the device is back gets its status row.
#include "EstacaoTeste.h"
#include "LinesimProcesso.h"
#include "P_Query.h"
#include "PaTestDb.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ThreadLeitura.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using pa::test::executar;
using pa::test::portaLivre;

// The strings of the status rows, oldest first (an empty text where the row has none).
QStringList stringsDasLinhas() {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT string_plc FROM zelta_pcp.producao_automatica "
                                 "ORDER BY id_producao_automatica"));
    q.Open();
    QStringList r;
    for (q.First(); !q.Eof(); q.Next())
        r << q.FieldByName("string_plc").AsString();
    return r;
}

// A serial device behind a fixed path, as a udev rule names a USB adapter: unplugging closes its
// pseudo-terminal (the station's side reads a hang-up), plugging in makes a new one and points the
// path at it.
class DispositivoSerial {
public:
    explicit DispositivoSerial(const QString& caminho) : m_caminho(caminho) { ligar(); }
    ~DispositivoSerial() { desligar(); }
    DispositivoSerial(const DispositivoSerial&) = delete;
    DispositivoSerial& operator=(const DispositivoSerial&) = delete;

    bool ok() const { return m_mestre >= 0; }
    QString caminho() const { return m_caminho; }

    bool ligar() {
        desligar();
        char nome[256] = {};
        if (::openpty(&m_mestre, &m_escravo, nome, nullptr, nullptr) != 0) return false;
        termios t{};
        ::tcgetattr(m_escravo, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_escravo, TCSANOW, &t);
        ::fcntl(m_mestre, F_SETFL, ::fcntl(m_mestre, F_GETFL) | O_NONBLOCK);
        // The path changes over at once: the station never finds it missing or half made.
        const QByteArray novo = QFile::encodeName(m_caminho + QStringLiteral(".novo"));
        ::unlink(novo.constData());
        if (::symlink(nome, novo.constData()) != 0 ||
            ::rename(novo.constData(), QFile::encodeName(m_caminho).constData()) != 0) {
            desligar();
            return false;
        }
        return true;
    }
    void desligar() {
        if (m_escravo >= 0) ::close(m_escravo);
        if (m_mestre >= 0) ::close(m_mestre);
        m_escravo = m_mestre = -1;
    }
    bool enviar(const QByteArray& dados) const {
        qsizetype feito = 0;
        while (feito < dados.size()) {
            const ssize_t n = ::write(m_mestre, dados.constData() + feito, size_t(dados.size() - feito));
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (n > 0) feito += n;
        }
        // What the station writes back (buffer clears) is of no interest.
        char lixo[256];
        while (::read(m_mestre, lixo, sizeof lixo) > 0) {
        }
        return true;
    }

private:
    QString m_caminho;
    int m_mestre = -1;
    int m_escravo = -1;
};

using Linesim = pa::test::LinesimProcesso;
using pa::test::binario;

const QString kPerdida = QStringLiteral("Conexão perdida com ");
const QString kRestabelecida = QStringLiteral("Conexão restabelecida com ");
const QString kSemComunicacao = QStringLiteral("Sem comunicação com ");

} // namespace

class TstReconexao : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TF_ProducaoAutomatizada> form;

    bool abrir() {
        base = pa::test::create(QStringLiteral("sqlite"), true);
        if (!base) return false;
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET imprime_etiqueta_erro = 0"));
        return true;
    }
    // With the monitor on: the losses and reconnections are read from it.
    bool mostrar(const QString& linha) {
        if (!pa::test::mostrar(form, linha)) return false;
        form->cbMonitorar->setChecked(true);
        return true;
    }
    bool iniciar() { return pa::test::iniciar(*form); }
    bool parar() { return pa::test::parar(*form); }
    QString monitor() const { return form->TextoMonitor(); }
    QString status() const { return form->edtprogresso->text(); }
    // The same run throughout: nothing restarted the station behind the test's back.
    bool mesmaCorrida(const std::shared_ptr<pa::Completion>& corrida) const {
        return ThreadLeitura && ThreadLeitura->Conclusao() == corrida && !corrida->done();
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

    // The Aplipack server stops while the station is connected and starts again on the same port
    // a moment later: the station tells the loss, connects again and records the next box.
    void servidorAplipackReiniciado() {
        QVERIFY(abrir());
        const int porta = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                                "port_automatizacao = %1 WHERE id_linha_producao = 1")
                     .arg(porta));
        auto sim = std::make_unique<Linesim>();
        const QString a =
            sim->roteiro(QStringLiteral("a.txt"), QStringLiteral("box product=100101 prelabel=2612140001 "
                                                                 "pieces=10 weight=12.34\n"));
        QVERIFY(sim->iniciar({"--aplipack", QString::number(porta), "--aplipack-script", a}, 1));
        QVERIFY(mostrar(QStringLiteral("Linha 01 - Desossa Dianteiro")));
        QVERIFY(iniciar());
        const auto corrida = ThreadLeitura->Conclusao();
        QTRY_COMPARE_WITH_TIMEOUT(stringsDasLinhas(), QStringList{"0001001012612140001R1010%12340g"}, 15000);

        sim.reset();
        const QString perdido = kSemComunicacao + QStringLiteral("servidor Aplipack 127.0.0.1:%1").arg(porta);
        QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(perdido), 10000);
        QVERIFY2(monitor().contains(kPerdida + QStringLiteral("servidor Aplipack")), qPrintable(monitor()));
        // While the server is away the attempts go on (the first ones are refused).
        QTRY_VERIFY_WITH_TIMEOUT(monitor().contains(QStringLiteral("Reconexão com servidor Aplipack")),
                                 10000);

        sim = std::make_unique<Linesim>();
        const QString b =
            sim->roteiro(QStringLiteral("b.txt"), QStringLiteral("box product=100101 prelabel=2612140002 "
                                                                 "pieces=8 weight=19.82\n"));
        QVERIFY(sim->iniciar({"--aplipack", QString::number(porta), "--aplipack-script", b}, 1));
        QTRY_VERIFY_WITH_TIMEOUT(monitor().contains(kRestabelecida + QStringLiteral("servidor Aplipack")),
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            stringsDasLinhas(),
            (QStringList{"0001001012612140001R1010%12340g", "0001001012612140002R1008%19820g"}), 15000);
        QVERIFY(!status().startsWith(kSemComunicacao));
        QVERIFY(mesmaCorrida(corrida));
        QVERIFY(parar());
    }

    // Torfresma equipment that restarted may leave its old connection open, silent. Each reply
    // goes to the connection its box came on, also after the equipment dropped its connection and
    // came back on a new one; the old silent connection hears nothing. When the last connection
    // goes, the status line says so.
    void clienteTorfresmaReconecta() {
        QVERIFY(abrir());
        const int porta = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 "
                                "WHERE id_linha_producao = 3")
                     .arg(porta));
        QVERIFY(mostrar(QStringLiteral("Linha 03 - Cortes Especiais")));
        QVERIFY(iniciar());
        const auto corrida = ThreadLeitura->Conclusao();
        QTcpSocket velha;
        velha.connectToHost(QHostAddress::LocalHost, quint16(porta));
        QVERIFY(velha.waitForConnected(5000));
        QTRY_VERIFY(monitor().contains(QStringLiteral("Equipamento conectado: ")));

        Linesim sim;
        const QString roteiro =
            sim.roteiro(QStringLiteral("t.txt"),
                        QStringLiteral("box product=100101 prelabel=2612140001 pieces=10 weight=18.41\n"
                                       "disconnect\n"
                                       "box product=100102 prelabel=2612140002 pieces=8 weight=19.825\n"));
        QVERIFY(sim.iniciar({"--torfresma", QStringLiteral("127.0.0.1:%1").arg(porta), "--torfresma-script",
                             roteiro, "--reply-timeout", "5000", "--exit-when-done"},
                            1));
        QTRY_COMPARE_WITH_TIMEOUT(sim.respostas(QStringLiteral("torfresma")).size(), 2, 20000);
        QCOMPARE(stringsDasLinhas(),
                 (QStringList{"0001001012612140001R1010%18410g", "0001001022612140002R1008%19825g"}));
        QVERIFY2(sim.log().contains(QStringLiteral(" disconnect")), qPrintable(sim.log()));
        QTest::qWait(200);
        QCOMPARE(velha.bytesAvailable(), qint64(0));
        QVERIFY(monitor().contains(QStringLiteral("Equipamento desconectado: ")));

        velha.disconnectFromHost();
        sim.parar();
        QTRY_COMPARE(status(), QStringLiteral("Equipamento desconectado - aguardando nova conexão..."));
        QTcpSocket nova;
        nova.connectToHost(QHostAddress::LocalHost, quint16(porta));
        QVERIFY(nova.waitForConnected(5000));
        QTRY_VERIFY(status() != QStringLiteral("Equipamento desconectado - aguardando nova conexão..."));
        QVERIFY(mesmaCorrida(corrida));
        QVERIFY(parar());
    }

    // The network scale drops between two boxes (linesim stopped) and comes back with another
    // weight: the box after its return is weighed with it instead of finding no weight.
    void balancaRedeCai() {
        QVERIFY(abrir());
        QTemporaryDir dir;
        DispositivoSerial leitor(dir.filePath(QStringLiteral("leitor")));
        QVERIFY(leitor.ok());
        const int porta = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_leitor = '%1', "
                                "quantidade_verificacao_peso = 0, utiliza_estabilizacao_balanca = 0")
                     .arg(leitor.caminho()));
        executar(QStringLiteral(
            "UPDATE zelta_pcp.parametro_balanca_item SET padrao = 0, detectar_porta_serial = 0 "
            "WHERE id_parametro_balanca_item = 1"));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca_item SET padrao = 1, ip_porta = %1 "
                                "WHERE id_parametro_balanca_item = 2")
                     .arg(porta));
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET timeout_pesagem = 800"));
        const auto balanca = [&](Linesim& sim, const char* peso) {
            const QString roteiro = sim.roteiro(
                QStringLiteral("balanca.txt"),
                QStringLiteral("box product=100101 prelabel=2612140001 pieces=1 weight=%1\n").arg(peso));
            return sim.iniciar({"--netscale", QString::number(porta), "--netscale-script", roteiro,
                                "--netscale-interval", "10", "--scale-period", "50"},
                               1);
        };
        auto sim = std::make_unique<Linesim>();
        QVERIFY(balanca(*sim, "18.41"));
        QVERIFY(mostrar(QStringLiteral("Linha 05 - Balança/Leitor Serial")));
        QVERIFY(iniciar());
        const auto corrida = ThreadLeitura->Conclusao();
        QVERIFY(leitor.enviar("0001001012612140001R1010%#"));
        QTRY_COMPARE_WITH_TIMEOUT(stringsDasLinhas(), QStringList{"0001001012612140001R1010%18410g"}, 10000);

        sim.reset();
        QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(kSemComunicacao + QStringLiteral("balança 127.0.0.1")),
                                 10000);
        QVERIFY2(monitor().contains(kPerdida + QStringLiteral("balança 127.0.0.1")), qPrintable(monitor()));
        sim = std::make_unique<Linesim>();
        QVERIFY(balanca(*sim, "19.825"));
        QTRY_VERIFY_WITH_TIMEOUT(monitor().contains(kRestabelecida + QStringLiteral("balança 127.0.0.1")),
                                 20000);
        QVERIFY(leitor.enviar("0001001022612140002R1008%#"));
        QTRY_COMPARE_WITH_TIMEOUT(
            stringsDasLinhas(),
            (QStringList{"0001001012612140001R1010%18410g", "0001001022612140002R1008%19825g"}), 10000);
        QVERIFY(mesmaCorrida(corrida));
        QVERIFY(parar());
    }

    // A serial reader or scale unplugged and plugged in again behind the same path: the port is
    // opened again and the next box is read and weighed.
    void serialDesligadoReligado_data() {
        QTest::addColumn<bool>("desligaLeitor");
        QTest::newRow("reader") << true;
        QTest::newRow("scale") << false;
    }
    void serialDesligadoReligado() {
        QFETCH(bool, desligaLeitor);
        QVERIFY(abrir());
        QTemporaryDir dir;
        DispositivoSerial leitor(dir.filePath(QStringLiteral("leitor")));
        DispositivoSerial balanca(dir.filePath(QStringLiteral("balanca")));
        QVERIFY(leitor.ok() && balanca.ok());
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_leitor = '%1', "
                                "quantidade_verificacao_peso = 0, utiliza_estabilizacao_balanca = 0")
                     .arg(leitor.caminho()));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca_item SET porta = '%1', "
                                "detectar_porta_serial = 0 WHERE id_parametro_balanca_item = 1")
                     .arg(balanca.caminho()));
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET timeout_pesagem = 800"));
        QVERIFY(mostrar(QStringLiteral("Linha 05 - Balança/Leitor Serial")));
        QVERIFY(iniciar());
        const auto corrida = ThreadLeitura->Conclusao();
        const auto caixa = [&](const QByteArray& leitura, const QByteArray& peso) {
            if (!leitor.enviar(leitura + "#")) return false;
            QTest::qWait(150);
            return balanca.enviar("\x02" + peso + "\r");
        };
        QVERIFY(caixa("0001001012612140001R1010%", "E018410"));
        QTRY_COMPARE_WITH_TIMEOUT(stringsDasLinhas(), QStringList{"0001001012612140001R1010%18410g"}, 10000);

        DispositivoSerial& desligado = desligaLeitor ? leitor : balanca;
        const QString nome =
            (desligaLeitor ? QStringLiteral("leitor ") : QStringLiteral("balança ")) + desligado.caminho();
        desligado.desligar();
        QTRY_COMPARE_WITH_TIMEOUT(status(), kSemComunicacao + nome + QStringLiteral(" - reconectando..."),
                                  10000);
        QVERIFY2(monitor().contains(kPerdida + nome), qPrintable(monitor()));
        QVERIFY(desligado.ligar());
        QTRY_VERIFY_WITH_TIMEOUT(monitor().contains(kRestabelecida + nome), 20000);
        QVERIFY(!status().startsWith(kSemComunicacao));

        QVERIFY(caixa("0001001022612140002R1008%", "E019825"));
        QTRY_COMPARE_WITH_TIMEOUT(
            stringsDasLinhas(),
            (QStringList{"0001001012612140001R1010%18410g", "0001001022612140002R1008%19825g"}), 10000);
        QVERIFY(mesmaCorrida(corrida));
        QVERIFY(parar());
    }
};

QTEST_MAIN(TstReconexao)
#include "tst_reconexao.moc"
