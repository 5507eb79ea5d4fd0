/*
 * Follows one socket or serial port through loss and return, driven by the device's signals and a
 * single timer. After armar, a loss passes through perder, which announces it, to agendar, which
 * sets the pause; the timer then runs tentar, and its outcome leads to restabelecer or back to
 * agendar. The flags for armed, lost and attempt under way decide how a device signal is read, so
 * they must change together with these steps. The emUso callback is asked at a loss, when
 * scheduling and before an attempt, and a false answer disarms the follower.
 */
#include "U_ReconexaoDispositivos.h"

#include "Rotinas.h"

#include <QLoggingCategory>
#include <QSerialPort>
#include <QTcpSocket>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcReconexao, "pa.station.reconexao")

void AtivarKeepAlive(QAbstractSocket* socket) {
    if (!socket) return;
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket->socketDescriptor();
    // The timings need the system descriptor, which exists once the socket is open, hence the
    // calls after a connection. A silent peer is given up after 10 s idle plus three probes 5 s
    // apart, about 25 s.
    if (fd < 0) return;
    // The system's default waits two hours before the first probe; a line cannot wait that long.
    int ocioso = kKeepAliveOciosoS, intervalo = kKeepAliveIntervaloS, sondas = kKeepAliveSondas;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &ocioso, sizeof ocioso);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &intervalo, sizeof intervalo);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &sondas, sizeof sondas);
}

// The device becomes the parent and owns the follower, so both go together.
TReconexao::TReconexao(QObject* dispositivo, const QString& descricao, TAvisos avisos)
    : QObject(dispositivo), m_descricao(descricao), m_avisos(std::move(avisos)) {
    setObjectName(QStringLiteral("reconexao"));
    // Each failed attempt starts the timer again itself, so a slow connection is not overtaken by
    // a second attempt.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TReconexao::tentar);
}

TReconexao* TReconexao::De(QTcpSocket* socket, const QString& descricao, TAvisos avisos) {
    if (!socket) return nullptr;
    // A follower found among the socket's children is reused with the new description and
    // callbacks. Its signals are then not connected twice, and its armed or lost state stays as it
    // was.
    auto* r = socket->findChild<TReconexao*>(QString(), Qt::FindDirectChildrenOnly);
    if (r) {
        r->m_descricao = descricao;
        r->m_avisos = std::move(avisos);
        return r;
    }
    r = new TReconexao(socket, descricao, std::move(avisos));
    r->m_socket = socket;
    connect(socket, &QAbstractSocket::errorOccurred, r, &TReconexao::aoErroSocket);
    connect(socket, &QAbstractSocket::connected, r, &TReconexao::aoConectar);
    return r;
}

TReconexao* TReconexao::De(QSerialPort* porta, const QString& descricao, TAvisos avisos) {
    if (!porta) return nullptr;
    auto* r = porta->findChild<TReconexao*>(QString(), Qt::FindDirectChildrenOnly);
    if (r) {
        r->m_descricao = descricao;
        r->m_avisos = std::move(avisos);
        return r;
    }
    r = new TReconexao(porta, descricao, std::move(avisos));
    r->m_porta = porta;
    // The lambda passes the error on as a plain int, the type aoErroPorta takes.
    connect(porta, &QSerialPort::errorOccurred, r,
            [r](QSerialPort::SerialPortError e) { r->aoErroPorta(e); });
    return r;
}

QString TReconexao::nome() const {
    // The host is filled in by armar; before that a socket is named by its description alone.
    if (m_socket && !m_host.isEmpty())
        return m_descricao + QLatin1Char(' ') + m_host + QLatin1Char(':') + QString::number(m_portaTcp);
    if (m_porta) return m_descricao + QLatin1Char(' ') + NomePortaSerial(m_porta);
    return m_descricao;
}

QString TReconexao::textoStatusPerdido() const {
    return QStringLiteral("Sem comunicação com ") + nome() + QStringLiteral(" - reconectando...");
}

// A device already destroyed reads as not connected, since the guarded pointers turn null.
bool TReconexao::conectado() const {
    if (m_socket) return m_socket->state() == QAbstractSocket::ConnectedState;
    return m_porta && m_porta->isOpen();
}

// Clears what an earlier run left, the pause and attempt count included, then looks at the
// device's present state to decide whether to wait for signals or begin reconnecting.
void TReconexao::armar() {
    m_timer.stop();
    m_armado = true;
    m_perdido = false;
    m_tentando = false;
    m_espera = 0;
    m_tentativas = 0;
    m_desdeRetorno.invalidate();
    m_statusAnterior.clear();
    if (m_socket) {
        // The address the set-up asked for; a socket that never connected has no peer name.
        const auto propriedade = [this](const char* a, const char* b) {
            const QVariant v = m_socket->property(a);
            return v.isValid() ? v : m_socket->property(b);
        };
        // Either spelling of the property is accepted, the first one winning; the socket's peer
        // data is the fallback.
        const QVariant host = propriedade("pa_host", "paHost");
        const QVariant porta = propriedade("pa_porta", "paPorta");
        m_host = host.isValid() ? host.toString() : m_socket->peerName();
        m_portaTcp = porta.isValid() ? quint16(porta.toInt()) : m_socket->peerPort();
        // Without a host or port there is nothing to reconnect to, so the follower stays disarmed.
        if (m_host.isEmpty() || m_portaTcp == 0) {
            m_armado = false;
            return;
        }
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            AtivarKeepAlive(m_socket);
            return;
        }
        // Still on its way from the set-up: its outcome decides.
        if (m_socket->state() != QAbstractSocket::UnconnectedState) {
            // Marks the connection in progress as an attempt: an error then counts as the first
            // loss, and success goes through restabelecer.
            m_tentando = true;
            return;
        }
        perder(m_socket->errorString());
        return;
    }
    if (m_porta) {
        if (m_porta->portName().isEmpty()) {
            m_armado = false;
            return;
        }
        if (!m_porta->isOpen()) perder(QStringLiteral("porta fechada"));
    }
}

// A connection attempt under way is not aborted here; its later signals find the follower disarmed
// and are ignored.
void TReconexao::desarmar() {
    m_timer.stop();
    m_armado = false;
    m_perdido = false;
    m_tentando = false;
}

void TReconexao::aoErroSocket() {
    if (!m_armado || !m_socket) return;
    if (m_tentando) {
        m_tentando = false;
        // The set-up's own attempt failing is the first loss; a later attempt's is one more try.
        if (m_perdido)
            agendar(m_socket->errorString());
        else
            perder(m_socket->errorString());
        return;
    }
    // While a loss is already being handled the timer is pending, so further errors must not
    // restart the cycle.
    if (!m_perdido) perder(m_socket->errorString());
}

void TReconexao::aoConectar() {
    if (!m_armado) return;
    AtivarKeepAlive(m_socket);
    // A connection that neither an attempt nor a loss preceded needs no announcement, just the
    // keepalive settings.
    if (m_tentando || m_perdido) restabelecer();
}

void TReconexao::aoErroPorta(int erro) {
    if (!m_armado || m_perdido || !m_porta || !m_porta->isOpen()) return;
    // A device that went away reads as a resource or read error, over and over until the port is
    // closed.
    if (erro != QSerialPort::ResourceError && erro != QSerialPort::ReadError) return;
    if (erro == QSerialPort::ReadError) {
        // One read that finds nothing ("resource temporarily unavailable", when the buffers were
        // cleared between the notice and the read) is no loss: only reads failing in a row are.
        if (!m_errosLeitura.isValid() || m_errosLeitura.elapsed() > kJanelaErrosLeituraMs) {
            m_errosLeitura.start();
            m_contagemErrosLeitura = 0;
        }
        if (++m_contagemErrosLeitura < kErrosLeituraPerda) {
            m_porta->clearError();
            return;
        }
    }
    // Read before close(), which resets the error text. Closing also silences repeated errors, as
    // aoErroPorta ignores a closed port, and lets tentar open it afresh.
    const QString motivo = m_porta->errorString();
    m_porta->close();
    perder(motivo);
}

void TReconexao::perder(const QString& motivo) {
    // A missing emUso callback counts as still in use.
    if (m_avisos.emUso && !m_avisos.emUso()) {
        desarmar();
        return;
    }
    m_perdido = true;
    // A device that drops again soon after coming back keeps its growing pause: a server that
    // accepts and closes at once is not hammered.
    if (!m_desdeRetorno.isValid() || m_desdeRetorno.elapsed() >= kEsperaMaximaMs) m_espera = 0;
    // Must be saved before agendar writes the loss text, so that restabelecer can put it back.
    if (m_avisos.status) m_statusAnterior = m_avisos.status();
    qCWarning(lcReconexao).noquote() << "lost" << nome() << ":" << motivo;
    if (m_avisos.monitor)
        m_avisos.monitor(QStringLiteral("Conexão perdida com ") + nome() + QStringLiteral(": ") + motivo);
    Q_EMIT perdida();
    agendar(motivo);
}

void TReconexao::agendar(const QString& motivo) {
    if (!m_armado) return;
    if (m_avisos.emUso && !m_avisos.emUso()) {
        desarmar();
        return;
    }
    // Zero stands for a fresh loss. The pauses run 250, 500, 1000, 2000, 4000 and 8000 ms, then
    // stay at 8000.
    m_espera = m_espera == 0 ? kEsperaInicialMs : qMin(m_espera * 2, kEsperaMaximaMs);
    // The status is told again at each attempt: a queued status step of the reading thread may
    // have written over it.
    if (m_avisos.definirStatus) m_avisos.definirStatus(textoStatusPerdido());
    // No attempt has been made when the loss itself is scheduled, so the failure line is left out
    // there.
    if (m_tentativas > 0 && m_avisos.monitor)
        m_avisos.monitor(QStringLiteral("Reconexão com %1 falhou (%2); nova tentativa em %3 ms")
                             .arg(nome(), motivo)
                             .arg(m_espera));
    m_timer.start(m_espera);
    Q_EMIT tentativaAgendada(m_espera, m_tentativas > 0);
}

void TReconexao::tentar() {
    if (!m_armado) return;
    if (m_avisos.emUso && !m_avisos.emUso()) {
        desarmar();
        return;
    }
    ++m_tentativas;
    // The device may have come back while the timer ran; opening it again would cut a working
    // connection.
    if (conectado()) {
        restabelecer();
        return;
    }
    if (m_socket) {
        m_socket->abort();
        // Set before connectToHost, so an error or connection reported from within that call
        // already counts as this attempt's outcome. The result arrives through aoErroSocket or
        // aoConectar.
        m_tentando = true;
        m_socket->connectToHost(m_host, m_portaTcp);
        return;
    }
    if (m_porta) {
        if (m_porta->open(QIODevice::ReadWrite)) {
            // Opening a serial port gives its result at once; bytes buffered around the opening
            // are discarded before the return is announced.
            m_porta->clear();
            restabelecer();
        } else {
            agendar(m_porta->errorString());
        }
    }
}

void TReconexao::restabelecer() {
    m_timer.stop();
    m_tentando = false;
    m_perdido = false;
    // Starts the measure perder uses: a loss 3 s after the return, with a last pause of 1000 ms,
    // waits 2000 ms, while one after 8 s or more starts again at 250.
    m_desdeRetorno.start();
    if (m_avisos.restabelecido) m_avisos.restabelecido();
    qCInfo(lcReconexao).noquote() << "back:" << nome() << "after" << m_tentativas << "attempt(s)";
    if (m_avisos.monitor)
        m_avisos.monitor(
            QStringLiteral("Conexão restabelecida com %1 (tentativa %2)").arg(nome()).arg(m_tentativas));
    // The earlier status returns just if the loss text is still shown; a text written meanwhile by
    // another step is kept.
    if (m_avisos.status && m_avisos.definirStatus && m_avisos.status() == textoStatusPerdido())
        m_avisos.definirStatus(m_statusAnterior);
    // The pause is not reset here, since perder decides that from the time the device stayed up.
    m_tentativas = 0;
    Q_EMIT restabelecida();
}
