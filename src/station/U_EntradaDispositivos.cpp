/*
 * Turns the bytes equipment sends over TCP into entries of the input queue, and decides which
 * connections may stay open. Received bytes go through the framer, and each frame it completes is
 * queued, or only reported when its end was lost; a silence timer settles text that has no end
 * yet. A share of malformed messages that is too high within a time window closes the connection.
 * On the listening side, an object owned by the server checks peer addresses, caps the number of
 * connections and closes idle ones. A socket must pass aceitar before atividade has any effect on
 * it.
 */
#include "U_EntradaDispositivos.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcEntrada, "pa.station.entrada")

namespace {
// A frame as the operator may read it: control characters shown as dots, and not too long.
QString legivel(const QByteArray& dados) {
    QString t;
    // The cut comes before the conversion, one character per byte: a frame of 1024 bytes shows as
    // 80 characters and "...".
    const QByteArray parte = dados.left(80);
    t.reserve(parte.size());
    for (const char c : parte)
        t += (uchar(c) < 0x20 || uchar(c) == 0x7F) ? QLatin1Char('.') : QChar::fromLatin1(c);
    if (dados.size() > parte.size()) t += QStringLiteral("...");
    return t;
}
} // namespace

TEntradaLinha::TEntradaLinha(TFilaEntrada& fila, const TEnquadradorLinha& enquadrador,
                             std::function<QString(const QByteArray&)> texto, int conexao, QObject* parent)
    : QObject(parent), m_fila(fila), m_enquadrador(enquadrador), m_texto(std::move(texto)),
      m_conexao(conexao) {
    m_relogio.start();
    m_silencio.setSingleShot(true);
    m_silencio.setInterval(kSilencioMs);
    connect(&m_silencio, &QTimer::timeout, this, [this] {
        // Equipment that ends its messages never pauses inside one: the end was lost.
        if (m_enquadrador.terminaMensagens())
            entregar(m_enquadrador.descartarPendente());
        else
            entregar(m_enquadrador.concluir());
    });
}

void TEntradaLinha::avisar(const QString& texto) {
    if (Aviso) Aviso(texto);
}

void TEntradaLinha::receber(const QByteArray& dados) {
    if (m_fechada) return;
    entregar(m_enquadrador.alimentar(dados));
    // Starting a running timer restarts it, so silence is counted from the last bytes received and
    // a message arriving in pieces is not cut between them.
    if (m_enquadrador.temPendente())
        m_silencio.start();
    else
        m_silencio.stop();
}

// The timer stops first, so it cannot fire later for a connection that has ended. Pending text
// goes out as cut, because its end can no longer come.
void TEntradaLinha::encerrar() {
    m_silencio.stop();
    entregar(m_enquadrador.descartarPendente());
}

// Runs on the socket's connected signal, so the old connection's unfinished text, malformed count
// and closed mark do not weigh on the new one.
void TEntradaLinha::reiniciar() {
    m_silencio.stop();
    if (m_enquadrador.temPendente())
        qCDebug(lcEntrada) << m_fila.Nome() << "connection" << m_conexao << "restarted with unfinished text";
    m_enquadrador.limpar();
    m_recentes.clear();
    m_fechada = false;
}

void TEntradaLinha::acompanhar(QTcpSocket* socket) {
    const QPointer<QTcpSocket> s(socket);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &TEntradaLinha::reiniciar);
    // The last bytes may still be in the socket's buffer. They are framed before encerrar, so a
    // message that arrived whole is queued and just the remainder is cut.
    connect(socket, &QTcpSocket::disconnected, this, [this, s] {
        // A socket the station closed itself has nothing left to read (and warns when asked).
        if (s && s->isOpen()) receber(s->readAll());
        encerrar();
    });
}

void TEntradaLinha::contarMalformada(bool malformada) {
    // What was read before the connection was closed is delivered all the same: each message that
    // reached the station gets its row.
    if (m_fechada) return;
    const qint64 agora = m_relogio.elapsed();
    m_recentes.emplace_back(agora, malformada);
    // Entries are in time order, so dropping from the front until one is recent enough leaves
    // exactly those inside the window.
    while (!m_recentes.empty() && agora - m_recentes.front().first > kJanelaMalformadasMs)
        m_recentes.pop_front();
    // Below this number a percentage says little: one bad message out of one would already be
    // 100%.
    if (qsizetype(m_recentes.size()) < kMinimoMalformadas || !m_socket) return;
    qsizetype ruins = 0;
    for (const auto& r : m_recentes)
        ruins += r.second ? 1 : 0;
    // Multiplying both sides avoids a division that would round: with 3 bad of 8, 300 is compared
    // with 8 times the percentage.
    if (ruins * 100 < qsizetype(m_recentes.size()) * kPercentualMalformadas) return;
    // What it already sent stays in the queue and is recorded; nothing more is read from it.
    const QString par =
        m_socket->peerAddress().toString() + QLatin1Char(':') + QString::number(m_socket->peerPort());
    qCWarning(lcEntrada).noquote() << "connection" << m_conexao << "from" << par << "closed:" << ruins << "of"
                                   << m_recentes.size() << "messages malformed within"
                                   << kJanelaMalformadasMs / 1000 << "s";
    avisar(QStringLiteral("Conexão %1 encerrada: %2 de %3 mensagens malformadas em %4 s")
               .arg(par)
               .arg(ruins)
               .arg(m_recentes.size())
               .arg(kJanelaMalformadasMs / 1000));
    // Set before abort, which emits disconnected at once: receber then ignores what is left in the
    // socket, and frames still being delivered by entregar are queued without closing the
    // connection again.
    m_fechada = true;
    m_recentes.clear();
    if (Encerrada) Encerrada(m_conexao);
    m_socket->abort();
}

// A cut frame is neither queued nor counted. An overlong one is queued by its own call and counts
// as malformed. Others are queued unless their text is empty.
void TEntradaLinha::entregar(const QList<TQuadro>& quadros) {
    for (const TQuadro& q : quadros) {
        if (q.cortado) {
            ++m_cortados;
            qCWarning(lcEntrada).noquote() << m_fila.Nome() << "connection" << m_conexao
                                           << "unfinished message dropped:" << legivel(q.dados);
            avisar(QStringLiteral("Mensagem incompleta descartada (conexão %1): %2")
                       .arg(m_conexao)
                       .arg(legivel(q.dados)));
            Q_EMIT recebida(false);
            continue;
        }
        const QString texto = m_texto(q.dados);
        if (q.longo) {
            m_fila.GravarQuadroLongo(texto, m_conexao);
            Q_EMIT recebida(false);
            contarMalformada(true);
        } else if (!texto.isEmpty()) {
            m_fila.Gravar(texto, m_conexao);
            Q_EMIT recebida(true);
            // Counted last because this may close the connection, and by then the message is in
            // the queue. Without a Malformada check, messages count as good.
            contarMalformada(Malformada && Malformada(texto));
        }
    }
}

// ---------------------------------------------------------------------------------------------

TPortaEquipamentos::TPortaEquipamentos(QTcpServer* servidor) : QObject(servidor) {
    setObjectName(QStringLiteral("portaEquipamentos"));
    m_relogio.start();
    // Idle connections are looked for once a second, so with a limit of 30 s one closes after
    // about 30 to 31 s.
    m_ociosas.setInterval(1000);
    connect(&m_ociosas, &QTimer::timeout, this, &TPortaEquipamentos::verificarOciosas);
    m_ociosas.start();
}

// Repeated calls for one server return the same object, so its users share one client list and one
// set of limits. It is a child of the server and is deleted with it.
TPortaEquipamentos* TPortaEquipamentos::De(QTcpServer* servidor) {
    if (!servidor) return nullptr;
    auto* p = servidor->findChild<TPortaEquipamentos*>(QString(), Qt::FindDirectChildrenOnly);
    return p ? p : new TPortaEquipamentos(servidor);
}

// All or nothing: the first bad item goes to `erro` and the list comes back empty. The caller must
// check the result, since permitido takes an empty list as no restriction. Blank text is valid and
// gives that empty list.
bool TPortaEquipamentos::LerPermitidos(const QString& texto, QList<QPair<QHostAddress, int>>& saida,
                                       QString* erro) {
    static const QRegularExpression separador(QStringLiteral("[\\s,;]+"));
    saida.clear();
    for (const QString& item : texto.split(separador, Qt::SkipEmptyParts)) {
        QPair<QHostAddress, int> rede;
        if (item.contains(QLatin1Char('/'))) {
            rede = QHostAddress::parseSubnet(item);
        } else {
            QHostAddress a;
            if (a.setAddress(item)) rede = {a, a.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        // A failed parseSubnet gives a null address and -1; a failed setAddress leaves the pair's
        // null address.
        if (rede.first.isNull() || rede.second < 0) {
            if (erro) *erro = item;
            saida.clear();
            return false;
        }
        saida.append(rede);
    }
    return true;
}

QList<QPair<QHostAddress, int>> TPortaEquipamentos::PermitidosDaLinha(const QString& hostEquipamento,
                                                                      QString* aviso) {
    QList<QPair<QHostAddress, int>> r;
    // Only a literal address is understood; a host name gives a null address and so the empty list
    // with its notice.
    const QHostAddress host(hostEquipamento.trimmed());
    if (host.isNull()) {
        if (aviso)
            *aviso =
                QStringLiteral("Station/EquipmentPeers não configurado e a linha não informa o endereço do "
                               "equipamento: conexões aceitas de qualquer endereço");
        return r;
    }
    r.append({host, host.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32});
    // Loopback stays allowed for programs on the station itself: prefix 8 covers the whole IPv4
    // loopback block, while IPv6 has a single loopback address.
    r.append({QHostAddress(QHostAddress::LocalHost), 8});
    r.append({QHostAddress(QHostAddress::LocalHostIPv6), 128});
    return r;
}

bool TPortaEquipamentos::permitido(const QHostAddress& par) const {
    if (Permitidos.isEmpty()) return true;
    // An IPv4 peer on a dual-stack socket shows as ::ffff:a.b.c.d.
    bool ok = false;
    const quint32 v4 = par.toIPv4Address(&ok);
    // isInSubnet does not match across protocols, so the mapped form has to become plain IPv4
    // before the comparison.
    const QHostAddress endereco = ok ? QHostAddress(v4) : par;
    for (const auto& rede : Permitidos)
        if (endereco.isInSubnet(rede)) return true;
    return false;
}

int TPortaEquipamentos::conexoes() const {
    int n = 0;
    for (const auto& c : m_clientes)
        n += c ? 1 : 0;
    return n;
}

void TPortaEquipamentos::reiniciar() {
    m_ultimoAvisoRecusa.clear();
}

// Callers take the socket out of m_clientes first. The peer address is read before abort, after
// which it is no longer available.
void TPortaEquipamentos::fechar(QTcpSocket* s, const QString& motivo) {
    const QString par = s->peerAddress().toString() + QLatin1Char(':') + QString::number(s->peerPort());
    qCWarning(lcEntrada).noquote() << "equipment connection" << par << "closed:" << motivo;
    if (Aviso) Aviso(QStringLiteral("Conexão %1 encerrada: %2").arg(par, motivo));
    m_ultimaAtividade.remove(s);
    s->abort();
}

bool TPortaEquipamentos::aceitar(QTcpSocket* cliente) {
    const qint64 agora = m_relogio.elapsed();
    // Activity is ordered to the nanosecond: a connection and a message in the same millisecond
    // still tell which came last.
    const qint64 agoraNs = m_relogio.nsecsElapsed();
    if (!permitido(cliente->peerAddress())) {
        const QString par = cliente->peerAddress().toString();
        const auto it = m_ultimoAvisoRecusa.constFind(par);
        // One notice per address and interval, so equipment that keeps retrying does not flood the
        // log.
        if (it == m_ultimoAvisoRecusa.constEnd() || agora - it.value() >= kIntervaloAvisoRecusaMs) {
            m_ultimoAvisoRecusa.insert(par, agora);
            qCWarning(lcEntrada).noquote()
                << "equipment connection refused from" << par << "(not an allowed peer)";
            if (Aviso) Aviso(QStringLiteral("Conexão recusada de %1: endereço não autorizado").arg(par));
        }
        cliente->abort();
        // Deletion waits for the event loop; after a false result the caller must leave the socket
        // alone.
        cliente->deleteLater();
        return false;
    }
    m_clientes.removeAll(QPointer<QTcpSocket>());
    m_clientes.append(cliente);
    m_ultimaAtividade.insert(cliente, agoraNs);
    // The key is a plain pointer, and a later socket may get the same memory address: a leftover
    // entry would pass for its activity.
    connect(cliente, &QObject::destroyed, this, [this, cliente] { m_ultimaAtividade.remove(cliente); });
    // With a limit of 4, a fifth connection makes 5 and one is closed. A limit below 1 works as 1.
    while (conexoes() > qMax(1, MaxConexoes)) {
        // The connection idle longest gives way; the new one has not had its chance yet.
        QTcpSocket* maisOciosa = nullptr;
        qint64 ultima = 0;
        for (const auto& c : std::as_const(m_clientes)) {
            if (!c || c == cliente) continue;
            const qint64 a = m_ultimaAtividade.value(c, 0);
            if (!maisOciosa || a < ultima) {
                maisOciosa = c;
                ultima = a;
            }
        }
        if (!maisOciosa) break;
        m_clientes.removeAll(QPointer<QTcpSocket>(maisOciosa));
        fechar(maisOciosa, QStringLiteral("limite de %1 conexões atingido").arg(MaxConexoes));
    }
    return true;
}

void TPortaEquipamentos::atividade(QTcpSocket* cliente) {
    // A socket already closed or refused has no entry, and late data must not create one.
    if (m_ultimaAtividade.contains(cliente)) m_ultimaAtividade.insert(cliente, m_relogio.nsecsElapsed());
}

void TPortaEquipamentos::verificarOciosas() {
    m_clientes.removeAll(QPointer<QTcpSocket>());
    if (OciosoMs <= 0) return;
    const qint64 agora = m_relogio.nsecsElapsed();
    // Works on a copy because the loop removes closed sockets from m_clientes.
    const QList<QPointer<QTcpSocket>> clientes = m_clientes;
    for (const auto& c : clientes) {
        if (!c || c->state() != QAbstractSocket::ConnectedState) continue;
        // A socket without a recorded time counts as active now. The 64-bit product is needed:
        // 60000 ms is 60,000,000,000 ns, beyond 32 bits.
        if (agora - m_ultimaAtividade.value(c, agora) > qint64(OciosoMs) * 1000000) {
            m_clientes.removeAll(c);
            fechar(c, QStringLiteral("sem dados há %1 s").arg(OciosoMs / 1000));
        }
    }
}
