// The simulator's raw label printer under load: many loopback connections at once, a cap on open
// connections, and a process that runs out of descriptors. Each connection is one label: what it
// sent must land in the output file in one piece, whatever the others do meanwhile.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The label that connection `id` sends, cut into `pecas` pieces.
QByteArray peca(int id, int j, int pecas) {
    QByteArray p = "^XA^FD" + QByteArray::number(id) + ":" + QByteArray::number(j) + "^FS";
    if (j == pecas - 1) p += "^XZ\n";
    return p;
}

QByteArray etiqueta(int id, int pecas) {
    QByteArray e;
    for (int j = 0; j < pecas; ++j)
        e += peca(id, j, pecas);
    return e;
}

// Descriptors of `pid` that are sockets (the listener and every open connection).
int socketsAbertos(qint64 pid) {
    int n = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& f : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char alvo[64] = {};
        const QByteArray caminho = QFile::encodeName(fds.filePath(f));
        if (readlink(caminho.constData(), alvo, sizeof alvo - 1) > 0 && qstrncmp(alvo, "socket:", 7) == 0)
            ++n;
    }
    return n;
}

// User plus system time that `pid` has used, in clock ticks.
qint64 tempoDeCpu(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> campos = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return campos.size() > 12 ? campos[11].toLongLong() + campos[12].toLongLong() : -1;
}

// linesim with its raw printer only; `limiteDescritores` > 0 lowers its descriptor limit.
class Simulador {
public:
    bool iniciar(const QStringList& extras, int limiteDescritores = 0) {
        if (!m_dir.isValid()) return false;
        m_saida = m_dir.filePath(QStringLiteral("printer.out"));
        m_proc.setProgram(QDir(QString::fromLocal8Bit(qgetenv("PA_BINARY_DIR")))
                              .filePath(QStringLiteral("tools/linesim/linesim")));
        m_proc.setArguments(QStringList{QStringLiteral("--printer"), QStringLiteral("0"),
                                        QStringLiteral("--printer-out"), m_saida} +
                            extras);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (limiteDescritores > 0)
            m_proc.setChildProcessModifier([limiteDescritores] {
                const struct rlimit r = {rlim_t(limiteDescritores), rlim_t(limiteDescritores)};
                setrlimit(RLIMIT_NOFILE, &r);
            });
        m_proc.start();
        if (!m_proc.waitForStarted(10000)) return false;
        QByteArray linha;
        QElapsedTimer t;
        t.start();
        while (!linha.contains('\n') && t.elapsed() < 10000 && m_proc.state() == QProcess::Running) {
            m_proc.waitForReadyRead(200);
            linha += m_proc.readAllStandardOutput();
        }
        const QByteArray l = linha.trimmed();
        if (!l.startsWith("printer ")) return false;
        m_porta = quint16(l.mid(l.lastIndexOf(':') + 1).toUInt());
        return m_porta != 0;
    }
    ~Simulador() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000)) m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
    quint16 porta() const { return m_porta; }
    qint64 pid() const { return m_proc.processId(); }
    bool rodando() const { return m_proc.state() == QProcess::Running; }
    QByteArray dados() const {
        QFile f(m_saida);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Waits (running events) until `linhas` labels have landed.
    QByteArray esperarLinhas(int linhas, int ms = 60000) const {
        QElapsedTimer t;
        t.start();
        QByteArray d = dados();
        while (d.count('\n') < linhas && t.elapsed() < ms) {
            QTest::qWait(50);
            d = dados();
        }
        return d;
    }

private:
    QTemporaryDir m_dir;
    QString m_saida;
    QProcess m_proc;
    quint16 m_porta = 0;
};

// `n` printer clients at once. Each connects, sends its label in `pecas` pieces (round by round
// over every connected client, so that the pieces of different labels cross on the wire), and
// closes. `segurar` keeps every connection open after its first piece until liberar().
class Clientes {
public:
    Clientes(quint16 porta, int n, int pecas, bool segurar) : m_pecas(pecas), m_segurar(segurar) {
        for (int i = 0; i < n; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, porta);
            m_sockets.push_back(std::move(s));
            m_enviadas.push_back(0);
        }
        QObject::connect(&m_timer, &QTimer::timeout, [this] { rodada(); });
        m_timer.start(5);
    }
    void liberar() { m_segurar = false; }
    // Clients whose first piece has been handed to the system.
    int conectados() const {
        int n = 0;
        for (int e : m_enviadas)
            n += e > 0;
        return n;
    }
    bool terminados() const {
        for (const auto& s : m_sockets)
            if (s->state() != QAbstractSocket::UnconnectedState || s->bytesToWrite() > 0) return false;
        return true;
    }

private:
    void rodada() {
        for (size_t i = 0; i < m_sockets.size(); ++i) {
            QTcpSocket& s = *m_sockets[i];
            int& j = m_enviadas[i];
            if (s.state() != QAbstractSocket::ConnectedState || j >= m_pecas) continue;
            if (m_segurar && j >= 1) continue;
            s.write(peca(int(i), j, m_pecas));
            s.flush();
            if (++j == m_pecas) s.disconnectFromHost();
        }
    }
    int m_pecas;
    bool m_segurar;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    std::vector<int> m_enviadas;
    QTimer m_timer;
};

// Every label of `n` clients landed once, each in one piece. Returns "" or what went wrong.
QString conferir(const QByteArray& saida, int n, int pecas) {
    QSet<int> vistos;
    int inteiras = 0;
    const QList<QByteArray> linhas = saida.split('\n');
    static const QRegularExpression id(QStringLiteral("^\\^XA\\^FD(\\d+):0\\^FS"));
    for (int k = 0; k + 1 < linhas.size(); ++k) {
        const auto m = id.match(QString::fromLatin1(linhas[k]));
        if (!m.hasMatch()) continue;
        const int i = m.captured(1).toInt();
        if (linhas[k] + '\n' == etiqueta(i, pecas) && !vistos.contains(i)) {
            vistos.insert(i);
            ++inteiras;
        }
    }
    qsizetype total = 0;
    for (int i = 0; i < n; ++i)
        total += etiqueta(i, pecas).size();
    if (inteiras == n && saida.size() == total) return {};
    return QStringLiteral("%1 of %2 labels landed whole (%3 bytes received)")
        .arg(inteiras)
        .arg(n)
        .arg(saida.size());
}

} // namespace

class TstLinesim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conexoesSimultaneas_data();
    void conexoesSimultaneas();
    void limiteDeConexoes();
    void semDescritores();
};

void TstLinesim::conexoesSimultaneas_data() {
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<int>("clientes");
    QTest::addColumn<int>("pecas");
    QTest::newRow("500 labels at the default cap") << QStringList() << 500 << 4;
    QTest::newRow("200 labels through 8 connections at a time")
        << QStringList{QStringLiteral("--printer-max-connections"), QStringLiteral("8")} << 200 << 3;
    QTest::newRow("one connection at a time")
        << QStringList{QStringLiteral("--printer-max-connections"), QStringLiteral("1")} << 30 << 2;
}

void TstLinesim::conexoesSimultaneas() {
    QFETCH(QStringList, opcoes);
    QFETCH(int, clientes);
    QFETCH(int, pecas);
    Simulador sim;
    QVERIFY(sim.iniciar(opcoes));
    Clientes c(sim.porta(), clientes, pecas, false);
    QTRY_VERIFY_WITH_TIMEOUT(c.terminados(), 120000);
    const QByteArray saida = sim.esperarLinhas(clientes);
    const QString erro = conferir(saida, clientes, pecas);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
}

// Connections that stay open hold a slot each: beyond the cap the printer takes no more until one
// closes, and the ones that waited are served afterwards.
void TstLinesim::limiteDeConexoes() {
    Simulador sim;
    QVERIFY(sim.iniciar({QStringLiteral("--printer-max-connections"), QStringLiteral("8")}));
    Clientes c(sim.porta(), 40, 2, true);
    // Every client is connected as far as the system goes (the waiting ones in its queue).
    QTRY_COMPARE_WITH_TIMEOUT(c.conectados(), 40, 30000);
    int maximo = 0;
    for (int k = 0; k < 10; ++k) {
        QTest::qWait(50);
        maximo = qMax(maximo, socketsAbertos(sim.pid()));
    }
    QVERIFY2(maximo <= 8 + 1, qPrintable(QStringLiteral("%1 sockets open").arg(maximo)));
    c.liberar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminados(), 60000);
    const QString erro = conferir(sim.esperarLinhas(40), 40, 2);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
}

// With its descriptors used up the printer waits for one to free instead of retrying at once
// without end; it then serves every client that waited.
void TstLinesim::semDescritores() {
    Simulador sim;
    QVERIFY(sim.iniciar({}, 64));
    Clientes c(sim.porta(), 100, 2, true);
    QTRY_COMPARE_WITH_TIMEOUT(c.conectados(), 100, 30000);
    QTest::qWait(200); // the printer has taken what it can by now
    QElapsedTimer relogio;
    relogio.start();
    const qint64 cpuAntes = tempoDeCpu(sim.pid());
    QTest::qWait(1000);
    const qint64 cpu = tempoDeCpu(sim.pid()) - cpuAntes;
    const qint64 decorrido = relogio.elapsed();
    QVERIFY(cpuAntes >= 0);
    // A printer that spins uses about all of it; one that waits, next to nothing.
    const qint64 cpuMs = cpu * 1000 / sysconf(_SC_CLK_TCK);
    QVERIFY2(cpuMs * 2 < decorrido,
             qPrintable(QStringLiteral("%1 ms of processor time in %2 ms").arg(cpuMs).arg(decorrido)));
    QVERIFY(sim.rodando());
    c.liberar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminados(), 60000);
    const QString erro = conferir(sim.esperarLinhas(100), 100, 2);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
}

QTEST_MAIN(TstLinesim)
#include "tst_linesim.moc"
