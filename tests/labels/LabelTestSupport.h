#pragma once
// Shared pieces of the label tests: the equipment simulator's raw printer listener, the CUPS
// daemon that the test script starts, and the reference outputs kept beside the tests.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

namespace labeltest {

// linesim with only its raw label printer: every byte received lands in one file.
class ImpressoraSimulada {
public:
    ~ImpressoraSimulada() { parar(); }

    // Starts listening on `porta` (0 = any free port).
    bool iniciar(quint16 porta = 0) {
        if (!m_dir.isValid()) return false;
        m_saida = m_dir.filePath(QStringLiteral("printer.out"));
        const QString bin = QDir(QString::fromLocal8Bit(qgetenv("PA_BINARY_DIR")))
                                .filePath(QStringLiteral("tools/linesim/linesim"));
        m_proc = std::make_unique<QProcess>();
        m_proc->setProgram(bin);
        // Its diagnostics go straight to the test's own output: an unread pipe would stall it.
        m_proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc->setArguments(
            {QStringLiteral("--printer"), QString::number(porta), QStringLiteral("--printer-out"), m_saida});
        m_proc->start();
        if (!m_proc->waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        QByteArray linha;
        while (!linha.contains('\n') && t.elapsed() < 10000) {
            m_proc->waitForReadyRead(200);
            linha += m_proc->readAllStandardOutput();
            if (m_proc->state() == QProcess::NotRunning) break;
        }
        const QByteArray l = linha.trimmed();
        if (!l.startsWith("printer ")) {
            qWarning() << "linesim did not start:" << l << m_proc->readAllStandardError();
            return false;
        }
        m_porta = quint16(l.mid(l.lastIndexOf(':') + 1).toUInt());
        return m_porta != 0;
    }
    quint16 porta() const { return m_porta; }
    QString destino() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_porta); }
    QByteArray dados() const {
        QFile f(m_saida);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Waits until at least `n` bytes have arrived (the print system delivers asynchronously).
    QByteArray esperar(int n, int ms = 20000) const {
        QElapsedTimer t;
        t.start();
        QByteArray d = dados();
        while (d.size() < n && t.elapsed() < ms) {
            QThread::msleep(50);
            d = dados();
        }
        return d;
    }
    void parar() {
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(5000)) m_proc->kill();
            m_proc->waitForFinished(2000);
        }
        m_proc.reset();
    }

private:
    QTemporaryDir m_dir;
    QString m_saida;
    std::unique_ptr<QProcess> m_proc;
    quint16 m_porta = 0;
};

inline bool cupsDisponivel() {
    return !qgetenv("CUPS_SERVER").isEmpty() && !qgetenv("PA_CUPS_QUEUE").isEmpty();
}
inline bool sobCi() {
    return qgetenv("CI") == "true";
}
inline QString filaCups() {
    return QString::fromLocal8Bit(qgetenv("PA_CUPS_QUEUE"));
}
inline quint16 portaDispositivoCups() {
    return quint16(qEnvironmentVariableIntValue("PA_CUPS_PRINTER_PORT"));
}

// A label as printed, with the time of printing (which differs from run to run) as "<AGORA>".
inline QByteArray semHorario(const QByteArray& etiqueta) {
    static const QRegularExpression agora(QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d(:\\d\\d)?"));
    return QString::fromUtf8(etiqueta).replace(agora, QStringLiteral("<AGORA>")).toUtf8();
}

// The reference output `nome` in tests/labels/referencias. With PA_GRAVAR_REFERENCIAS set the
// output given is stored as the reference first: for a change that is meant to alter what a
// layout prints, never to make a failing comparison pass.
inline QByteArray referencia(const QString& nome, const QByteArray& obtido) {
    const QString caminho = QDir(QString::fromLocal8Bit(qgetenv("PA_SOURCE_DIR")))
                                .filePath(QStringLiteral("tests/labels/referencias/") + nome);
    if (qEnvironmentVariableIsSet("PA_GRAVAR_REFERENCIAS")) {
        QDir().mkpath(QFileInfo(caminho).path());
        QFile f(caminho);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(obtido);
    }
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no reference " + caminho.toUtf8() + ")");
}

// A free loopback port that nothing listens on.
quint16 portaFechada();

// Cancels whatever a previous test left queued, so that it never reaches this test's listener.
void limparFilaCups();

} // namespace labeltest

// Skips a test that needs the private CUPS daemon when it is not running, or fails under CI.
#define PA_REQUIRE_CUPS()                                                                                    \
    do {                                                                                                     \
        if (!labeltest::cupsDisponivel()) {                                                                  \
            if (labeltest::sobCi()) QFAIL("CUPS test daemon not running (CUPS_SERVER unset)");               \
            QSKIP("CUPS test daemon not running: start the tests with scripts/test");                        \
        }                                                                                                    \
    } while (0)

// The CUPS queue's device connects to the simulator on a fixed port.
#define PA_START_CUPS_PRINTER(var)                                                                           \
    labeltest::limparFilaCups();                                                                             \
    labeltest::ImpressoraSimulada var;                                                                       \
    QVERIFY2(var.iniciar(labeltest::portaDispositivoCups()), "linesim printer listener did not start")
