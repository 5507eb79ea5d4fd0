// A serial port's follower tells a failed read that stands alone (a read that found the buffers
// just cleared) from a device that went away, whose reads fail in a row.
#include "PtyPar.h"
#include "U_ReconexaoDispositivos.h"

#include <QSerialPort>
#include <QTest>

// Opens a real QSerialPort on a pseudo-terminal, attaches a TReconexao follower to it and raises
// errorOccurred by hand, so the kind and number of errors are exact and no device has to fail.
// Each data row is then judged by what the follower reports and by whether the port is still open.
class TstReconexaoPorta : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errosDeLeitura_data() {
        QTest::addColumn<int>("erros");
        QTest::addColumn<int>("erro");
        QTest::addColumn<bool>("perdida");
        QTest::newRow("one failed read") << 1 << int(QSerialPort::ReadError) << false;
        QTest::newRow("two failed reads") << 2 << int(QSerialPort::ReadError) << false;
        // Three read errors are the first count that makes a loss; a ResourceError needs only one,
        // and five timeouts make none.
        QTest::newRow("reads failing in a row") << 3 << int(QSerialPort::ReadError) << true;
        QTest::newRow("device gone") << 1 << int(QSerialPort::ResourceError) << true;
        QTest::newRow("a timeout") << 5 << int(QSerialPort::TimeoutError) << false;
    }
    void errosDeLeitura() {
        QFETCH(int, erros);
        QFETCH(int, erro);
        QFETCH(bool, perdida);
        PtyPar pty;
        QVERIFY(pty.ok());
        QSerialPort porta;
        porta.setPortName(pty.caminho());
        QVERIFY(porta.open(QIODevice::ReadWrite));
        QStringList monitor;
        TReconexao::TAvisos avisos;
        avisos.monitor = [&monitor](const QString& l) { monitor << l; };
        avisos.status = [] { return QString(); };
        avisos.definirStatus = [](const QString&) {};
        avisos.emUso = [] { return true; };
        TReconexao* r = TReconexao::De(&porta, QStringLiteral("balança"), avisos);
        r->armar();
        // Raised back to back, with no successful read between them, so the errors form one
        // unbroken row.
        for (int i = 0; i < erros; ++i)
            Q_EMIT porta.errorOccurred(QSerialPort::SerialPortError(erro));
        QCOMPARE(r->perdido(), perdida);
        // Declaring the loss also closes the port.
        QCOMPARE(porta.isOpen(), !perdida);
        r->desarmar();
    }
};

QTEST_MAIN(TstReconexaoPorta)
#include "tst_reconexao_porta.moc"
