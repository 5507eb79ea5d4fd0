// The station window's device events feeding the intake queues, through real loopback sockets and
// pseudo-terminals: boxes that arrive together stay apart, a box in pieces arrives whole, a burst
// reaches a draining thread complete and in order, and a full queue says so.
#include "C_ComDataPacket.h"
#include "PtyPar.h"
#include "U_EntradaDispositivos.h"
#include "U_FilaEntrada.h"
#include "U_ProducaoAutomatizada.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

namespace {
// A line string of box n: product, pre-label, temperature, line type, unread, pieces, "%", grams.
QByteArray stringLinha(int n) {
    return QByteArray::number(1234).rightJustified(9, '0') +
           QByteArray::number(500 + n).rightJustified(10, '0') + "R1005%" + QByteArray::number(10000 + n) +
           "g";
}
// An Aplipack message of box n: id at 3-9, product at 11-16, pieces at 17-19, weight at 21-25.
QByteArray mensagemAplipack(int n) {
    return "01" + QByteArray::number(n).rightJustified(7, '0') + " 001234105 12.34";
}

QStringList textos(const QList<TMensagemEntrada>& ms) {
    QStringList r;
    for (const TMensagemEntrada& m : ms)
        r << (m.tipo == TMensagemEntrada::Mensagem ? m.texto : QStringLiteral("?"));
    return r;
}

// Takes what a queue holds now, without waiting.
QList<TMensagemEntrada> tirarTudo(TFilaEntrada& fila) {
    QList<TMensagemEntrada> r;
    while (auto m = fila.Retirar())
        r << *m;
    return r;
}

// Drains a queue from a thread of its own, as the reading thread does.
class Drenador {
public:
    explicit Drenador(TFilaEntrada& fila) : m_fila(fila) {
        m_thread.reset(QThread::create([this] {
            while (!m_parar) {
                const auto m = m_fila.Retirar(100);
                if (!m) continue;
                QMutexLocker l(&m_mutex);
                m_vistas << *m;
            }
        }));
        m_thread->start();
    }
    ~Drenador() { parar(); }
    void parar() {
        m_parar = true;
        m_fila.Acordar();
        m_thread->wait();
    }
    int quantas() const {
        QMutexLocker l(&m_mutex);
        return int(m_vistas.size());
    }
    QList<TMensagemEntrada> vistas() const {
        QMutexLocker l(&m_mutex);
        return m_vistas;
    }

private:
    TFilaEntrada& m_fila;
    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_parar{false};
    mutable QMutex m_mutex;
    QList<TMensagemEntrada> m_vistas;
};
} // namespace

class TstEntradaDispositivos : public QObject {
    Q_OBJECT
    std::unique_ptr<TF_ProducaoAutomatizada> form;
    // The conveyor as the station's client (Torfresma, WR Automação) or its server (Aplipack).
    std::unique_ptr<QTcpServer> servidorEsteira;
    QTcpSocket* esteira = nullptr;

    // Connects a piece of conveyor equipment on the given side; its messages then arrive in the
    // returned queue.
    TFilaEntrada* ligarEsteira(const QString& lado) {
        if (lado == QLatin1String("servidor")) {
            if (!form->ssServerAutomatizacao->isListening() &&
                !form->ssServerAutomatizacao->listen(QHostAddress::LocalHost, 0))
                return nullptr;
            esteira = new QTcpSocket(this);
            esteira->connectToHost(QHostAddress::LocalHost, form->ssServerAutomatizacao->serverPort());
            if (!esteira->waitForConnected(5000)) return nullptr;
            return &form->Linha.vRetornossServerAutomatizacao;
        }
        servidorEsteira = std::make_unique<QTcpServer>();
        if (!servidorEsteira->listen(QHostAddress::LocalHost, 0)) return nullptr;
        form->ssClientAutomatizacao->connectToHost(QHostAddress::LocalHost, servidorEsteira->serverPort());
        if (!QTest::qWaitFor([&] { return servidorEsteira->hasPendingConnections(); }, 5000)) return nullptr;
        esteira = servidorEsteira->nextPendingConnection();
        return &form->Linha.vRetornossClientAutomatizacao;
    }

    void enviar(const QByteArray& dados) {
        esteira->write(dados);
        esteira->flush();
    }

private Q_SLOTS:
    void init() { form = std::make_unique<TF_ProducaoAutomatizada>(); }
    void cleanup() {
        delete esteira;
        esteira = nullptr;
        servidorEsteira.reset();
        form.reset();
    }

    void duasCaixasNumaEscrita_data() {
        QTest::addColumn<QString>("lado");
        QTest::addColumn<QByteArray>("dados");
        QTest::addColumn<QStringList>("esperadas");
        const QString l1 = QString::fromLatin1(stringLinha(1)), l2 = QString::fromLatin1(stringLinha(2));
        const QString a1 = QString::fromLatin1(mensagemAplipack(1)),
                      a2 = QString::fromLatin1(mensagemAplipack(2));
        QTest::newRow("Torfresma, CR LF") << "servidor" << stringLinha(1) + "\r\n" + stringLinha(2) + "\r\n"
                                          << QStringList{l1, l2};
        QTest::newRow("Torfresma, no message ends")
            << "servidor" << stringLinha(1) + stringLinha(2) << QStringList{l1, l2};
        QTest::newRow("WR Automação, a no-read and a box") << "servidor"
                                                           << "NO READ\r\n" + stringLinha(2) + "\r\n"
                                                           << QStringList{"NO READ", l2};
        QTest::newRow("Aplipack, CR LF, trimmed")
            << "cliente"
            << " " + mensagemAplipack(1) + " \r\n" + mensagemAplipack(2) + "\r\n"
            << QStringList{a1, a2};
        QTest::newRow("Aplipack, STX and ETX")
            << "cliente"
            << "\x02" + mensagemAplipack(1) + "\x03\x02" + mensagemAplipack(2) + "\x03"
            << QStringList{a1, a2};
    }
    void duasCaixasNumaEscrita() {
        QFETCH(QString, lado);
        QFETCH(QByteArray, dados);
        QFETCH(QStringList, esperadas);
        TFilaEntrada* fila = ligarEsteira(lado);
        QVERIFY(fila);
        enviar(dados);
        QTRY_COMPARE(fila->Tamanho(), qsizetype(esperadas.size()));
        QCOMPARE(textos(tirarTudo(*fila)), esperadas);
    }

    // About 100 boxes within a second, each in its own write (the network may still merge them),
    // drained by another thread while they arrive.
    void rajadaDeCemCaixas_data() {
        QTest::addColumn<QString>("lado");
        QTest::addColumn<QByteArray>("fimDeMensagem");
        QTest::newRow("Torfresma, CR LF") << "servidor" << QByteArray("\r\n");
        QTest::newRow("Torfresma, no message ends") << "servidor" << QByteArray();
        QTest::newRow("Aplipack, CR") << "cliente" << QByteArray("\r");
    }
    void rajadaDeCemCaixas() {
        QFETCH(QString, lado);
        QFETCH(QByteArray, fimDeMensagem);
        TFilaEntrada* fila = ligarEsteira(lado);
        QVERIFY(fila);
        const bool aplipack = lado == QLatin1String("cliente");
        QStringList esperadas;
        Drenador drenador(*fila);
        for (int i = 0; i < 100; ++i) {
            const QByteArray caixa = aplipack ? mensagemAplipack(i) : stringLinha(i);
            esperadas << QString::fromLatin1(caixa);
            enviar(caixa + fimDeMensagem);
            QTest::qWait(8);
        }
        QTRY_COMPARE_WITH_TIMEOUT(drenador.quantas(), 100, 20000);
        QTest::qWait(TEntradaLinha::kSilencioMs + 100); // nothing more trails behind
        drenador.parar();
        QCOMPARE(textos(drenador.vistas()), esperadas);
    }

    void caixaEmPedacos_data() {
        QTest::addColumn<QString>("lado");
        QTest::addColumn<QByteArray>("caixa");
        QTest::addColumn<QByteArray>("fimDeMensagem");
        QTest::newRow("Torfresma, CR LF") << "servidor" << stringLinha(7) << QByteArray("\r\n");
        QTest::newRow("Torfresma, no message end") << "servidor" << stringLinha(7) << QByteArray();
        QTest::newRow("Aplipack, ETX") << "cliente" << mensagemAplipack(7) << QByteArray("\x03");
    }
    void caixaEmPedacos() {
        QFETCH(QString, lado);
        QFETCH(QByteArray, caixa);
        QFETCH(QByteArray, fimDeMensagem);
        TFilaEntrada* fila = ligarEsteira(lado);
        QVERIFY(fila);
        const QByteArray tudo = caixa + fimDeMensagem;
        for (qsizetype i = 0; i < tudo.size(); i += 6) {
            enviar(tudo.mid(i, 6));
            QTest::qWait(20);
        }
        QTRY_COMPARE(fila->Tamanho(), qsizetype(1));
        QTest::qWait(TEntradaLinha::kSilencioMs + 100);
        QCOMPARE(textos(tirarTudo(*fila)), QStringList{QString::fromLatin1(caixa)});
    }

    // Equipment that never ends its messages: what it sent is a message once the line is silent.
    void silencioCompletaAMensagem_data() {
        QTest::addColumn<QString>("lado");
        QTest::addColumn<QByteArray>("dados");
        QTest::newRow("WR Automação no-read") << "servidor" << QByteArray("NO READ");
        QTest::newRow("Torfresma error marker") << "servidor" << QByteArray("ERRO3");
        QTest::newRow("Aplipack no-read") << "cliente" << QByteArray("NO LEIDO");
    }
    void silencioCompletaAMensagem() {
        QFETCH(QString, lado);
        QFETCH(QByteArray, dados);
        TFilaEntrada* fila = ligarEsteira(lado);
        QVERIFY(fila);
        enviar(dados);
        QTRY_COMPARE(fila->Tamanho(), qsizetype(1));
        QCOMPARE(fila->Retirar()->texto, QString::fromLatin1(dados));
    }

    // A message cut short never becomes a box: on a connection that ends its messages, the part
    // left when it closes, or when it falls silent in the middle of a message, is dropped and
    // told; the box after it arrives as itself.
    void mensagemCortadaDescartada_data() {
        QTest::addColumn<QString>("lado");
        QTest::addColumn<QByteArray>("antes");
        QTest::addColumn<QByteArray>("corte");
        QTest::addColumn<bool>("desconectar");
        QTest::addColumn<QByteArray>("depois");
        QTest::addColumn<QStringList>("esperadas");
        const QByteArray l3 = stringLinha(3), l4 = stringLinha(4);
        QTest::newRow("Torfresma: connection closed in the weight")
            << "servidor" << QByteArray("ERRO1\r\n") << l3.left(l3.size() - 2) << true << QByteArray()
            << QStringList{"ERRO1"};
        QTest::newRow("Torfresma: half a box, silence, then a whole box")
            << "servidor" << l4 + "\r\n"
            << QByteArray("0001001082612500351R10") << false << l3 + "\r\n"
            << QStringList{QString::fromLatin1(l4), QString::fromLatin1(l3)};
        QTest::newRow("Aplipack: connection closed in the weight")
            << "cliente" << mensagemAplipack(1) + "\r\n"
            << mensagemAplipack(2).left(22) << true << QByteArray()
            << QStringList{QString::fromLatin1(mensagemAplipack(1))};
    }
    void mensagemCortadaDescartada() {
        QFETCH(QString, lado);
        QFETCH(QByteArray, antes);
        QFETCH(QByteArray, corte);
        QFETCH(bool, desconectar);
        QFETCH(QByteArray, depois);
        QFETCH(QStringList, esperadas);
        TFilaEntrada* fila = ligarEsteira(lado);
        QVERIFY(fila);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unfinished message dropped")));
        enviar(antes);
        QTRY_COMPARE(fila->Tamanho(), qsizetype(1));
        enviar(corte);
        if (desconectar) {
            QTest::qWait(30);
            esteira->disconnectFromHost();
            QTRY_VERIFY(esteira->state() == QAbstractSocket::UnconnectedState);
        } else {
            QTest::qWait(TEntradaLinha::kSilencioMs * 3);
            enviar(depois);
        }
        QTRY_COMPARE(fila->Tamanho(), qsizetype(esperadas.size()));
        QTest::qWait(TEntradaLinha::kSilencioMs + 100);
        QCOMPARE(textos(tirarTudo(*fila)), esperadas);
    }

    // A peer whose messages are nearly all malformed at a high rate is closed and told; equipment
    // that sends an odd bad message among its boxes is not.
    void inundacaoMalformadaFecha_data() {
        QTest::addColumn<int>("boas");
        QTest::addColumn<int>("ruins");
        QTest::addColumn<bool>("fechada");
        QTest::newRow("garbage flood") << 0 << 40 << true;
        QTest::newRow("boxes with a few bad messages") << 30 << 3 << false;
    }
    void inundacaoMalformadaFecha() {
        QFETCH(int, boas);
        QFETCH(int, ruins);
        QFETCH(bool, fechada);
        TFilaEntrada* fila = ligarEsteira(QStringLiteral("servidor"));
        QVERIFY(fila);
        if (fechada)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("closed: .* malformed")));
        for (int i = 0; i < qMax(boas, ruins); ++i) {
            QByteArray m;
            if (i < boas) m += stringLinha(i) + "\r\n";
            if (i < ruins) m += "hello " + QByteArray::number(i) + "\r\n";
            enviar(m);
            QTest::qWait(5);
        }
        if (fechada) {
            QTRY_VERIFY(esteira->state() == QAbstractSocket::UnconnectedState);
            // What it sent before it was closed is still there to be recorded.
            QVERIFY(fila->Tamanho() >= TEntradaLinha::kMinimoMalformadas);
        } else {
            QTRY_COMPARE(fila->Tamanho(), qsizetype(boas + ruins));
            QTest::qWait(100);
            QCOMPARE(esteira->state(), QAbstractSocket::ConnectedState);
        }
    }

    // The conveyor port keeps its peers to the allowed ones (a refused peer told once a minute),
    // at most its cap of connections (the one idle longest gives way), and none idle too long.
    void portaDeEquipamentos() {
        QVERIFY(form->ssServerAutomatizacao->listen(QHostAddress::LocalHost, 0));
        const quint16 porta = form->ssServerAutomatizacao->serverPort();
        TPortaEquipamentos* p = TPortaEquipamentos::De(form->ssServerAutomatizacao);
        QStringList avisos;
        p->Aviso = [&avisos](const QString& a) { avisos << a; };
        const auto conectar = [porta](QTcpSocket& s) {
            s.connectToHost(QHostAddress::LocalHost, porta);
            return s.waitForConnected(5000);
        };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused from 127.0.0.1")));
        QVERIFY(TPortaEquipamentos::LerPermitidos(QStringLiteral("10.9.9.9, 192.168.0.0/16"), p->Permitidos,
                                                  nullptr));
        for (int i = 0; i < 3; ++i) {
            QTcpSocket estranho;
            QVERIFY(conectar(estranho));
            QTRY_VERIFY(estranho.state() == QAbstractSocket::UnconnectedState);
        }
        QCOMPARE(avisos.size(), 1);
        QVERIFY2(avisos.at(0).contains(QLatin1String("127.0.0.1")), qPrintable(avisos.at(0)));

        avisos.clear();
        QVERIFY(TPortaEquipamentos::LerPermitidos(QStringLiteral("10.9.9.9 127.0.0.0/8"), p->Permitidos,
                                                  nullptr));
        p->MaxConexoes = 2;
        QTcpSocket a, b, c;
        QVERIFY(conectar(a));
        QVERIFY(conectar(b));
        QTRY_COMPARE(p->conexoes(), 2);
        a.write("ERRO1\r\n");
        a.flush();
        QTRY_COMPARE(form->Linha.vRetornossServerAutomatizacao.Tamanho(), qsizetype(1));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("closed: limite de 2")));
        QVERIFY(conectar(c));
        QTRY_VERIFY(b.state() == QAbstractSocket::UnconnectedState);
        QTest::qWait(100);
        QCOMPARE(a.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(c.state(), QAbstractSocket::ConnectedState);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("closed: sem dados")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("closed: sem dados")));
        p->OciosoMs = 1000;
        QTRY_VERIFY_WITH_TIMEOUT(a.state() == QAbstractSocket::UnconnectedState &&
                                     c.state() == QAbstractSocket::UnconnectedState,
                                 5000);
    }

    void paresPermitidos_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("valido");
        QTest::addColumn<QString>("par");
        QTest::addColumn<bool>("permitido");
        QTest::newRow("address") << "10.0.0.5" << true << "10.0.0.5" << true;
        QTest::newRow("other address") << "10.0.0.5" << true << "10.0.0.6" << false;
        QTest::newRow("network, IPv4 peer on a dual-stack socket")
            << "10.1.0.0/16;::1" << true << "::ffff:10.1.2.3" << true;
        QTest::newRow("not an address") << "10.0.0.5 equipamento" << false << "" << false;
        QTest::newRow("empty: any peer") << "" << true << "203.0.113.9" << true;
    }
    void paresPermitidos() {
        QFETCH(QString, texto);
        QFETCH(bool, valido);
        QFETCH(QString, par);
        QFETCH(bool, permitido);
        QVERIFY(form->ssServerAutomatizacao->listen(QHostAddress::LocalHost, 0));
        TPortaEquipamentos* p = TPortaEquipamentos::De(form->ssServerAutomatizacao);
        QString erro;
        QCOMPARE(TPortaEquipamentos::LerPermitidos(texto, p->Permitidos, &erro), valido);
        if (!valido) {
            QCOMPARE(erro, QStringLiteral("equipamento"));
            return;
        }
        QCOMPARE(p->permitido(QHostAddress(par)), permitido);
    }

    // Without the setting, the line's equipment host and loopback may connect; a line without an
    // address lets any peer in, and says so.
    void paresDaLinha() {
        QString aviso;
        auto r = TPortaEquipamentos::PermitidosDaLinha(QStringLiteral("10.0.0.7"), &aviso);
        QVERIFY(aviso.isEmpty());
        QVERIFY(QHostAddress(QStringLiteral("10.0.0.7")).isInSubnet(r.at(0)));
        QVERIFY(QHostAddress(QStringLiteral("127.0.0.1")).isInSubnet(r.at(1)));
        QVERIFY(!QHostAddress(QStringLiteral("10.0.0.8")).isInSubnet(r.at(0)));
        r = TPortaEquipamentos::PermitidosDaLinha(QStringLiteral("esteira-03"), &aviso);
        QVERIFY(r.isEmpty());
        QVERIFY(!aviso.isEmpty());
    }

    // Two machines connected to the station: their pieces interleave on the wire, their boxes do
    // not mix, and each message says which connection sent it.
    void doisClientesNaoSeMisturam() {
        TFilaEntrada* fila = ligarEsteira(QStringLiteral("servidor"));
        QVERIFY(fila);
        QTcpSocket outra;
        outra.connectToHost(QHostAddress::LocalHost, form->ssServerAutomatizacao->serverPort());
        QVERIFY(outra.waitForConnected(5000));
        const QByteArray a = stringLinha(1) + "\r\n", b = stringLinha(2) + "\r\n";
        enviar(a.left(10));
        QTest::qWait(30);
        outra.write(b.left(15));
        outra.flush();
        QTest::qWait(30);
        enviar(a.mid(10));
        QTest::qWait(30);
        outra.write(b.mid(15));
        outra.flush();
        QTRY_COMPARE(fila->Tamanho(), qsizetype(2));
        const QList<TMensagemEntrada> ms = tirarTudo(*fila);
        QCOMPARE(textos(ms),
                 (QStringList{QString::fromLatin1(stringLinha(1)), QString::fromLatin1(stringLinha(2))}));
        QVERIFY(ms.at(0).conexao > 0 && ms.at(1).conexao > 0);
        QVERIFY(ms.at(0).conexao != ms.at(1).conexao);
    }

    // A full queue refuses, warns, and leaves the refusal in line for the reading side.
    void transbordoRelatado() {
        TFilaEntrada* fila = ligarEsteira(QStringLiteral("servidor"));
        QVERIFY(fila);
        fila->DefinirCapacidade(5);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("esteira-servidor.*intake full")));
        QByteArray oito;
        QStringList todas;
        for (int i = 1; i <= 8; ++i) {
            oito += stringLinha(i) + "\r\n";
            todas << QString::fromLatin1(stringLinha(i));
        }
        enviar(oito);
        QTRY_COMPARE(fila->Tamanho(), qsizetype(6));
        const QList<TMensagemEntrada> ms = tirarTudo(*fila);
        QCOMPARE(textos(ms.mid(0, 5)), todas.mid(0, 5));
        QCOMPARE(ms.at(5).tipo, TMensagemEntrada::Transbordo);
        QCOMPARE(ms.at(5).perdidas, qint64(3));
        QCOMPARE(ms.at(5).recusadas, todas.mid(5));
        QCOMPARE(fila->Recusadas(), qint64(3));
    }

    // The serial reader's packets, from a pseudo-terminal: two barcodes read together and one
    // that arrives in pieces.
    void leitorSerial() {
        PtyPar pty;
        QVERIFY(pty.ok());
        form->ComPortLeitor->setPortName(pty.caminho());
        QVERIFY2(form->ComPortLeitor->open(QIODevice::ReadWrite),
                 qPrintable(form->ComPortLeitor->errorString()));
        form->DataPacketLeitor->setStopString(QStringLiteral("#"));
        const QByteArray c1("0000012340000000501R1005%"), c2("0000012340000000502R1005%");
        QVERIFY(pty.enviar(" " + c1 + "#" + c2 + "#"));
        QVERIFY(pty.enviar(c1.left(9)));
        QTest::qWait(30);
        QVERIFY(pty.enviar(c1.mid(9) + "#"));
        QTRY_COMPARE(form->Linha.vRetornoComPortLeitor.Tamanho(), qsizetype(3));
        QCOMPARE(textos(tirarTudo(form->Linha.vRetornoComPortLeitor)),
                 (QStringList{QString::fromLatin1(c1), QString::fromLatin1(c2), QString::fromLatin1(c1)}));

        // Noise without the reader's suffix, then a reading a while later: the noise is dropped,
        // the reading is a reading.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unfinished packet dropped")));
        QVERIFY(pty.enviar("ru\xed"
                           "do"));
        QTest::qWait(TEntradaLinha::kSilencioMs * 3);
        QVERIFY(pty.enviar(c2 + "#"));
        QTRY_COMPARE(form->Linha.vRetornoComPortLeitor.Tamanho(), qsizetype(1));
        QCOMPARE(textos(tirarTudo(form->Linha.vRetornoComPortLeitor)), QStringList{QString::fromLatin1(c2)});
    }

    // A serial scale: every reading is kept in order, start and stop characters trimmed; between
    // weighings the oldest readings give way rather than filling the queue.
    void balancaSerial() {
        PtyPar pty;
        QVERIFY(pty.ok());
        form->ComPortBalanca->setPortName(pty.caminho());
        QVERIFY2(form->ComPortBalanca->open(QIODevice::ReadWrite),
                 qPrintable(form->ComPortBalanca->errorString()));
        form->DataPacketBalanca->setStartString(QStringLiteral("\x02"));
        form->DataPacketBalanca->setStopString(QStringLiteral("\r"));
        QVERIFY(pty.enviar("\x02 12,345 kg\r\x02 12,350 kg\r"));
        QTRY_COMPARE(form->Linha.vRetornoComPortBalanca.Tamanho(), qsizetype(2));
        QCOMPARE(textos(tirarTudo(form->Linha.vRetornoComPortBalanca)),
                 (QStringList{"12,345 kg", "12,350 kg"}));

        // More than the terminal holds: sent in pieces the window reads as they come.
        QByteArray muitas;
        for (int i = 0; i < TFilaEntrada::kCapacidadeBalanca + 20; ++i) {
            muitas += "\x02 " + QByteArray::number(i) + " kg\r";
            if (muitas.size() > 1000) {
                QVERIFY(pty.enviar(muitas));
                muitas.clear();
                QTest::qWait(5);
            }
        }
        QVERIFY(pty.enviar(muitas));
        QTRY_COMPARE(form->Linha.vRetornoComPortBalanca.Descartadas(), qint64(20));
        const QList<TMensagemEntrada> ms = tirarTudo(form->Linha.vRetornoComPortBalanca);
        QCOMPARE(ms.size(), qsizetype(TFilaEntrada::kCapacidadeBalanca));
        QCOMPARE(ms.first().texto, QStringLiteral("20 kg"));
        QCOMPARE(ms.last().texto, QStringLiteral("%1 kg").arg(TFilaEntrada::kCapacidadeBalanca + 19));
    }

    // A network scale's readings are the fixed number of characters after the start character,
    // kept as received; the scale sends no stop.
    void balancaDeRede() {
        QTcpServer balanca;
        QVERIFY(balanca.listen(QHostAddress::LocalHost, 0));
        form->ConfigurarEnquadramentoBalancaRede(2, 10);
        form->ssClientBalanca->connectToHost(QHostAddress::LocalHost, balanca.serverPort());
        QTRY_VERIFY(balanca.hasPendingConnections());
        std::unique_ptr<QTcpSocket> s(balanca.nextPendingConnection());
        s->write("lixo\x02 12,345 kg\x02 12,3");
        s->flush();
        QTest::qWait(30);
        s->write("46 kg");
        s->flush();
        QTRY_COMPARE(form->Linha.vRetornossClientBalanca.Tamanho(), qsizetype(2));
        QCOMPARE(textos(tirarTudo(form->Linha.vRetornossClientBalanca)),
                 (QStringList{"\x02 12,345 kg", "\x02 12,346 kg"}));
    }
};

QTEST_MAIN(TstEntradaDispositivos)
#include "tst_entradadispositivos.moc"
