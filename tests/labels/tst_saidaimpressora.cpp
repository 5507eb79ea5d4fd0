// Writing a label to a port or device: a device that takes no data fails at the writing stage
// within the printer wait, one that cannot be opened at once fails at the opening stage, and
// plain files and devices that take the data receive all of it.
#include "P_Settings.h"
#include "PaTestDb.h"
#include "U_SaidaImpressora.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

class TstSaidaImpressora : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void destinoParado_data();
    void destinoParado();
    void destinoQueRecebe_data();
    void destinoQueRecebe();

private:
    QTemporaryDir m_dir;
};

namespace {

// Fills a non-blocking descriptor until it takes no more.
void encher(int fd) {
    const QByteArray bloco(4096, 'x');
    while (::write(fd, bloco.constData(), size_t(bloco.size())) > 0) {
    }
}

// Descriptors a case keeps open until it ends.
struct Abertos {
    QList<int> fds;
    ~Abertos() {
        for (int fd : fds)
            ::close(fd);
    }
};

} // namespace

void TstSaidaImpressora::initTestCase() {
    QVERIFY(pa::test::ownSettingsFile("[Printing]\nTcpWriteTimeoutMs=300\n"));
    QVERIFY(m_dir.isValid());
}

void TstSaidaImpressora::destinoParado_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<int>("etapa");
    QTest::newRow("pipe with no reader") << "fifo-sem-leitor" << int(TEtapaSaida::Abertura);
    QTest::newRow("pipe nobody drains") << "fifo-cheio" << int(TEtapaSaida::Escrita);
    QTest::newRow("terminal nobody reads") << "pty-cheio" << int(TEtapaSaida::Escrita);
    QTest::newRow("terminal with its output suspended") << "pty-suspenso" << int(TEtapaSaida::Escrita);
}

void TstSaidaImpressora::destinoParado() {
    QFETCH(QString, tipo);
    QFETCH(int, etapa);
    Abertos abertos;
    QString destino;
    QByteArray dados("^XA^FDCAIXA^FS^XZ\r\n");
    if (tipo.startsWith("fifo")) {
        destino = m_dir.filePath(tipo);
        QVERIFY(::mkfifo(QFile::encodeName(destino).constData(), 0600) == 0);
        if (tipo == "fifo-cheio") {
            const int leitor = ::open(QFile::encodeName(destino).constData(), O_RDONLY | O_NONBLOCK);
            const int escritor = ::open(QFile::encodeName(destino).constData(), O_WRONLY | O_NONBLOCK);
            QVERIFY(leitor >= 0 && escritor >= 0);
            abertos.fds << leitor << escritor;
            encher(escritor);
        }
    } else {
        int mestre = -1, escravo = -1;
        char nome[256] = {};
        QVERIFY(::openpty(&mestre, &escravo, nome, nullptr, nullptr) == 0);
        abertos.fds << mestre << escravo;
        destino = QString::fromLocal8Bit(nome);
        // Far more than the terminal's buffers take, so that the write must wait for a reader.
        dados = QByteArray(1 << 20, 'x');
        // Flow control stopped the output: nothing leaves at all.
        if (tipo == "pty-suspenso") QVERIFY(::tcflow(escravo, TCOOFF) == 0);
    }
    try {
        saida::EscreverDestino(destino, dados);
        QFAIL("the write to a stuck destination succeeded");
    } catch (const ESaidaImpressora& e) {
        QCOMPARE(int(e.Etapa()), etapa);
    }
}

void TstSaidaImpressora::destinoQueRecebe_data() {
    QTest::addColumn<QString>("tipo");
    QTest::newRow("plain file") << "arquivo";
    QTest::newRow("terminal that is read") << "pty";
}

void TstSaidaImpressora::destinoQueRecebe() {
    QFETCH(QString, tipo);
    const QByteArray dados("^XA^FDCAIXA 123^FS^XZ\r\n");
    if (tipo == "arquivo") {
        const QString destino = m_dir.filePath("etiqueta.out");
        QFile antigo(destino);
        QVERIFY(antigo.open(QIODevice::WriteOnly));
        antigo.write(QByteArray(100, 'z')); // a plain file starts empty
        antigo.close();
        saida::EscreverDestino(destino, dados);
        QFile f(destino);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), dados);
        return;
    }
    int mestre = -1, escravo = -1;
    char nome[256] = {};
    QVERIFY(::openpty(&mestre, &escravo, nome, nullptr, nullptr) == 0);
    Abertos abertos;
    abertos.fds << mestre << escravo;
    termios modo{};
    QVERIFY(::tcgetattr(escravo, &modo) == 0);
    ::cfmakeraw(&modo);
    QVERIFY(::tcsetattr(escravo, TCSANOW, &modo) == 0);
    saida::EscreverDestino(QString::fromLocal8Bit(nome), dados);
    QByteArray lido;
    char buf[256];
    while (lido.size() < dados.size()) {
        const ssize_t n = ::read(mestre, buf, sizeof buf);
        QVERIFY(n > 0);
        lido.append(buf, n);
    }
    QCOMPARE(lido, dados);
}

QTEST_GUILESS_MAIN(TstSaidaImpressora)
#include "tst_saidaimpressora.moc"
