#include "LS_Impressora.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLsImpressora, "linesim.printer", QtInfoMsg)

namespace {

// Room in the system's queue for connections that wait while the printer is at its cap.
constexpr int kFilaDoSistema = 512;
// How soon to try again after the process ran out of descriptors, when none of its own
// connections closes first.
constexpr int kEsperaSemDescritoresMs = 200;
// A render takes well under a second; one that hangs is stopped so the next ones still come.
constexpr int kLimiteDesenhoMs = 60000;
// How long a stop waits for the pictures still queued.
constexpr int kLimiteParadaMs = 20000;

} // namespace

LsDesenhista::LsDesenhista(QObject* parent) : QObject(parent) {
    m_limite.setSingleShot(true);
    m_limite.setInterval(kLimiteDesenhoMs);
    connect(&m_limite, &QTimer::timeout, this, [this] {
        if (!m_processo) return;
        qCWarning(lcLsImpressora) << "label picture of" << m_desenhando << "took over" << kLimiteDesenhoMs
                                  << "ms: renderer stopped";
        m_processo->kill(); // finished() follows and starts the next one
    });
}

LsDesenhista::~LsDesenhista() {
    // The event loop is over: the rest is drawn here, one at a time, within a bounded time.
    QDeadlineTimer prazo(kLimiteParadaMs);
    while (m_processo && !prazo.hasExpired()) {
        QProcess* p = m_processo.get();
        if (!p->waitForFinished(int(qMax<qint64>(1, prazo.remainingTime())))) break;
        // waitForFinished delivered finished(), whose handler started the next one (or none).
        if (m_processo.get() == p) break;
    }
    if (m_processo) {
        m_processo->disconnect(this);
        m_processo->kill();
        m_processo->waitForFinished(2000);
        m_fila.prepend(m_desenhando);
    }
    if (!m_fila.isEmpty())
        qCWarning(lcLsImpressora) << m_fila.size() << "label(s) left without a picture at stop, from"
                                  << m_fila.head();
}

bool LsDesenhista::iniciar(const LsFigurasEtiqueta& figuras, QString* erro) {
    m_figuras = figuras;
    const QFileInfo script(figuras.script);
    if (!script.isFile()) {
        *erro = QStringLiteral("--printer-png: no label renderer at %1").arg(figuras.script);
        return false;
    }
    if (!QFileInfo(script.dir().filePath(QStringLiteral("node_modules/zpl-renderer-js/package.json")))
             .isFile()) {
        *erro = QStringLiteral("--printer-png: the label renderer is not installed in %1 (run scripts/setup)")
                    .arg(script.path());
        return false;
    }
    m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (m_node.isEmpty()) m_node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    if (m_node.isEmpty()) {
        *erro = QStringLiteral("--printer-png: Node (node or nodejs) is not on the PATH (run scripts/setup)");
        return false;
    }
    QDir pasta(figuras.pasta);
    if (!pasta.mkpath(QStringLiteral("."))) {
        *erro = QStringLiteral("--printer-png: cannot create %1").arg(figuras.pasta);
        return false;
    }
    // A folder used before keeps its pictures: numbering goes on after the last one.
    static const QRegularExpression nome(QStringLiteral("^label-(\\d+)\\.zpl$"));
    for (const QString& f : pasta.entryList({QStringLiteral("label-*.zpl")}, QDir::Files)) {
        const auto m = nome.match(f);
        if (m.hasMatch()) m_numero = qMax(m_numero, m.captured(1).toInt());
    }
    return true;
}

void LsDesenhista::receber(const QByteArray& job) {
    // Only ZPL can be drawn; anything else (a text document) is left to the output file.
    if (!job.contains("^XA") && !job.contains("^xa")) return;
    const QString zpl =
        QDir(m_figuras.pasta)
            .filePath(QStringLiteral("label-%1.zpl").arg(++m_numero, 6, 10, QLatin1Char('0')));
    QSaveFile f(zpl);
    if (!f.open(QIODevice::WriteOnly) || f.write(job) != job.size() || !f.commit()) {
        qCWarning(lcLsImpressora) << "cannot write" << zpl << ":" << f.errorString();
        return;
    }
    if (m_processo && m_fila.size() >= m_figuras.fila) {
        // Told at the first and then every hundredth, so a flood does not flood the log too.
        if (m_descartadas++ % 100 == 0)
            qCWarning(lcLsImpressora) << "label pictures behind: no picture for" << zpl << "("
                                      << m_descartadas << "so far; queue of" << m_figuras.fila << ")";
        return;
    }
    m_fila.enqueue(zpl);
    if (!m_processo) proximo();
}

void LsDesenhista::proximo() {
    if (m_fila.isEmpty()) return;
    m_desenhando = m_fila.dequeue();
    const QString png = m_desenhando.left(m_desenhando.size() - 4) + QStringLiteral(".png");
    m_processo = std::make_unique<QProcess>();
    m_processo->setProgram(m_node);
    m_processo->setArguments(
        {m_figuras.script, QStringLiteral("--dpi"), QString::number(m_figuras.dpi), QStringLiteral("--size"),
         QStringLiteral("%1x%2").arg(m_figuras.larguraMm).arg(m_figuras.alturaMm), m_desenhando, png});
    m_processo->setStandardInputFile(QProcess::nullDevice());
    m_processo->setStandardOutputFile(QProcess::nullDevice());
    connect(m_processo.get(), &QProcess::finished, this, &LsDesenhista::terminou);
    connect(m_processo.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) terminou(-1, QProcess::CrashExit);
    });
    m_processo->start();
    m_limite.start();
}

void LsDesenhista::terminou(int codigo, QProcess::ExitStatus status) {
    m_limite.stop();
    if (!m_processo) return;
    if (status == QProcess::NormalExit && codigo == 0) {
        qCDebug(lcLsImpressora) << "label picture of" << m_desenhando;
    } else {
        const QString motivo = m_processo->error() == QProcess::FailedToStart
                                   ? m_processo->errorString()
                                   : QString::fromUtf8(m_processo->readAllStandardError()).trimmed();
        qCWarning(lcLsImpressora) << "no label picture of" << m_desenhando << "(renderer exit"
                                  << (status == QProcess::NormalExit ? codigo : -1) << "):" << motivo;
    }
    // Deleted later: this runs inside one of the process's own signals.
    QProcess* acabado = m_processo.release();
    acabado->setParent(this);
    acabado->deleteLater();
    m_desenhando.clear();
    proximo();
}

LsImpressora::LsImpressora(QObject* parent) : QObject(parent) {
    m_novaTentativa.setSingleShot(true);
    m_novaTentativa.setInterval(kEsperaSemDescritoresMs);
    connect(&m_novaTentativa, &QTimer::timeout, this, &LsImpressora::retomar);
}

LsImpressora::~LsImpressora() {
    m_entrada.reset();
    const auto abertas = m_conexoes.keys();
    for (QTcpSocket* s : abertas) {
        QByteArray& dados = m_conexoes[s];
        dados += s->readAll();
        gravar(dados);
        s->disconnect(this);
    }
    m_conexoes.clear();
}

bool LsImpressora::iniciar(const QHostAddress& endereco, quint16 porta, const QString& arquivoSaida,
                           int maxConexoes, QString* erro) {
    m_maxConexoes = qMax(1, maxConexoes);
    m_saida.setFileName(arquivoSaida);
    if (!m_saida.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *erro = QStringLiteral("cannot open %1: %2").arg(arquivoSaida, m_saida.errorString());
        return false;
    }
    m_servidor.setListenBacklogSize(kFilaDoSistema);
    if (!m_servidor.listen(endereco, porta)) {
        *erro = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(endereco.toString())
                    .arg(porta)
                    .arg(m_servidor.errorString());
        return false;
    }
    // The server only listens; this process takes the connections itself.
    m_servidor.pauseAccepting();
    m_entrada = std::make_unique<QSocketNotifier>(m_servidor.socketDescriptor(), QSocketNotifier::Read);
    connect(m_entrada.get(), &QSocketNotifier::activated, this, &LsImpressora::aceitar);
    return true;
}

bool LsImpressora::desenhar(const LsFigurasEtiqueta& figuras, QString* erro) {
    auto d = std::make_unique<LsDesenhista>();
    if (!d->iniciar(figuras, erro)) return false;
    m_desenhista = std::move(d);
    return true;
}

void LsImpressora::aceitar() {
    while (m_conexoes.size() < m_maxConexoes) {
        const int fd = int(::accept4(int(m_servidor.socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC));
        if (fd < 0) {
            const int e = errno;
            if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue; // that client gave up
            if (e == EAGAIN || e == EWOULDBLOCK) return;                  // nobody else waiting
            // Out of descriptors (or memory): the waiting clients stay queued until one frees.
            if (!m_avisouSemRecursos)
                qCWarning(lcLsImpressora) << "cannot take a connection:" << std::strerror(e)
                                          << "- further ones wait while" << m_conexoes.size() << "are open";
            m_avisouSemRecursos = true;
            m_entrada->setEnabled(false);
            m_novaTentativa.start();
            return;
        }
        auto* s = new QTcpSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            qCWarning(lcLsImpressora) << "cannot use a connection:" << s->errorString();
            ::close(fd);
            delete s;
            continue;
        }
        qCDebug(lcLsImpressora) << "connection from" << s->peerAddress().toString();
        m_conexoes.insert(s, QByteArray());
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            const auto it = m_conexoes.find(s);
            if (it != m_conexoes.end()) it.value() += s->readAll();
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { encerrar(s); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s] {
            if (s->state() == QAbstractSocket::UnconnectedState) encerrar(s);
        });
        // A client that sent everything and closed before it was taken.
        if (s->state() == QAbstractSocket::UnconnectedState) encerrar(s);
    }
    // At the cap: the next ones wait in the system's queue.
    m_entrada->setEnabled(false);
}

void LsImpressora::encerrar(QTcpSocket* s) {
    const auto it = m_conexoes.find(s);
    if (it == m_conexoes.end()) return;
    QByteArray dados = std::move(it.value());
    dados += s->readAll();
    m_conexoes.erase(it);
    gravar(dados);
    s->disconnect(this);
    s->close();
    s->deleteLater();
    // A slot (and a descriptor) is free again.
    if (m_entrada && !m_entrada->isEnabled()) retomar();
}

void LsImpressora::retomar() {
    m_novaTentativa.stop();
    if (!m_entrada) return;
    m_entrada->setEnabled(true);
    // Connections may be queued already, and the notice only tells of new ones on some systems.
    QTimer::singleShot(0, this, &LsImpressora::aceitar);
}

void LsImpressora::gravar(const QByteArray& dados) {
    if (dados.isEmpty()) return;
    // One write per job: jobs never mix in the file.
    if (m_saida.write(dados) != dados.size())
        qCWarning(lcLsImpressora) << "cannot write output:" << m_saida.errorString();
    if (m_desenhista) m_desenhista->receber(dados);
    if (aoReceberTrabalho) aoReceberTrabalho(dados.size());
}
