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
            return &form->vRetornossServerAutomatizacao;
        }
        servidorEsteira = std::make_unique<QTcpServer>();
        if (!servidorEsteira->listen(QHostAddress::LocalHost, 0)) return nullptr;
        form->ssClientAutomatizacao->connectToHost(QHostAddress::LocalHost, servidorEsteira->serverPort());
        if (!QTest::qWaitFor([&] { return servidorEsteira->hasPendingConnections(); }, 5000)) return nullptr;
        esteira = servidorEsteira->nextPendingConnection();
        return &form->vRetornossClientAutomatizacao;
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

    // A connection that closes halfway through a message still leaves it to be recorded.
    void desconexaoEntregaOPendente() {
        TFilaEntrada* fila = ligarEsteira(QStringLiteral("servidor"));
        QVERIFY(fila);
        enviar("ERRO1\r\n" + stringLinha(3).left(20));
        QTRY_COMPARE(fila->Tamanho(), qsizetype(1));
        esteira->disconnectFromHost();
        QTRY_COMPARE(fila->Tamanho(), qsizetype(2));
        QCOMPARE(textos(tirarTudo(*fila)),
                 (QStringList{"ERRO1", QString::fromLatin1(stringLinha(3).left(20))}));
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
        QTRY_COMPARE(form->vRetornoComPortLeitor.Tamanho(), qsizetype(3));
        QCOMPARE(textos(tirarTudo(form->vRetornoComPortLeitor)),
                 (QStringList{QString::fromLatin1(c1), QString::fromLatin1(c2), QString::fromLatin1(c1)}));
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
        QTRY_COMPARE(form->vRetornoComPortBalanca.Tamanho(), qsizetype(2));
        QCOMPARE(textos(tirarTudo(form->vRetornoComPortBalanca)), (QStringList{"12,345 kg", "12,350 kg"}));

        QByteArray muitas;
        for (int i = 0; i < TFilaEntrada::kCapacidadeBalanca + 20; ++i)
            muitas += "\x02 " + QByteArray::number(i) + " kg\r";
        QVERIFY(pty.enviar(muitas));
        QTRY_COMPARE(form->vRetornoComPortBalanca.Descartadas(), qint64(20));
        const QList<TMensagemEntrada> ms = tirarTudo(form->vRetornoComPortBalanca);
        QCOMPARE(ms.size(), qsizetype(TFilaEntrada::kCapacidadeBalanca));
        QCOMPARE(ms.first().texto, QStringLiteral("20 kg"));
        QCOMPARE(ms.last().texto, QStringLiteral("%1 kg").arg(TFilaEntrada::kCapacidadeBalanca + 19));
    }

    // A network scale framed by its start and stop characters; readings keep them, as received.
    void balancaDeRede() {
        QTcpServer balanca;
        QVERIFY(balanca.listen(QHostAddress::LocalHost, 0));
        form->ConfigurarEnquadramentoBalancaRede(2, 13, 0);
        form->ssClientBalanca->connectToHost(QHostAddress::LocalHost, balanca.serverPort());
        QTRY_VERIFY(balanca.hasPendingConnections());
        std::unique_ptr<QTcpSocket> s(balanca.nextPendingConnection());
        s->write("lixo\x02 12,345 kg\r\x02 12,3");
        s->flush();
        QTest::qWait(30);
        s->write("46 kg\r");
        s->flush();
        QTRY_COMPARE(form->vRetornossClientBalanca.Tamanho(), qsizetype(2));
        QCOMPARE(textos(tirarTudo(form->vRetornossClientBalanca)),
                 (QStringList{"\x02 12,345 kg\r", "\x02 12,346 kg\r"}));
    }
};

QTEST_MAIN(TstEntradaDispositivos)
#include "tst_entradadispositivos.moc"
