#include "LS_Impressora.h"

#include <QLoggingCategory>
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

} // namespace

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
}
