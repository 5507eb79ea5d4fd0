/*
 * Plays the part of the equipment around a line station, over pseudo-terminals and TCP sockets. In
 * the players, codificar turns a script event into bytes, enviar puts them on the link, and pronto
 * tells whether the link can take a message now. Where readiness depends on the other side, a new
 * connection or a tag write calls avancar. Received data goes to the log through registrar, and
 * the conveyor client and the PLC also report an answer with respostaRecebida. Sockets live in
 * m_clientes until their disconnected handler removes them, and everything runs on Qt's event loop
 * without threads or locks.
 */
#include "LS_Equipamentos.h"

#include "LS_Registro.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// After this long without more bytes, what a station sent is complete (its replies carry no end).
constexpr int kSilencioRespostaMs = 50;
// Pause before LsClienteEsteira tries to connect again after a refused or dropped connection.
constexpr int kNovaConexaoMs = 200;

// One byte gives exactly one character, so positions in the text match positions in the received
// bytes. Codes without a character, such as 0x81, become U+FFFD.
QString deWindows1252(const QByteArray& b) {
    // 0x80-0x9F differ from Latin-1; the rest is the same.
    static const char16_t k80a9F[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    QString s;
    s.reserve(b.size());
    for (const char ch : b) {
        // Plain char may be signed: without the cast, 0x80 could be negative, miss the range test
        // and never reach the table.
        const uchar c = uchar(ch);
        s += (c >= 0x80 && c <= 0x9F) ? QChar(k80a9F[c - 0x80]) : QChar(c);
    }
    return s;
}

// Keeps a reply on one line of the log. A backslash stays as it is, so this form is for reading
// only and cannot be turned back like that of escaparCampo.
QString escaparControle(const QString& s) {
    QString r;
    for (const QChar c : s) {
        if (c == QLatin1Char('\r'))
            r += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            r += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            r += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            r += c;
    }
    return r;
}

// Now as a file time (100 ns since 1601, UTC).
quint64 agoraFileTime() {
    // One millisecond is 10,000 units of 100 ns; the constant moves the origin from 1970 back to
    // 1601.
    return quint64(QDateTime::currentMSecsSinceEpoch()) * 10000ULL + 116444736000000000ULL;
}

// Tabs separate fields and line feeds end requests in the PLC protocol, so neither may appear raw
// inside a field. The backslash is doubled so that desescaparCampo can tell an escape from real
// text.
QString escaparCampo(const QString& s) {
    QString r;
    for (const QChar c : s) {
        if (c == QLatin1Char('\\'))
            r += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            r += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            r += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            r += QStringLiteral("\\r");
        else
            r += c;
    }
    return r;
}

// Undoes escaparCampo in a single pass. Replacing one escape after another would go wrong: an
// escaped backslash followed by the letter t must give those two characters, not a tab.
QString desescaparCampo(const QString& s) {
    QString r;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (s.at(i) != QLatin1Char('\\') || i + 1 == s.size()) {
            r += s.at(i);
            continue;
        }
        const QChar c = s.at(++i);
        // An unknown escape gives the character itself, which is also how a doubled backslash
        // becomes one.
        r += c == QLatin1Char('t')   ? QChar('\t')
             : c == QLatin1Char('n') ? QChar('\n')
             : c == QLatin1Char('r') ? QChar('\r')
                                     : c;
    }
    return r;
}

} // namespace

// Names must match exactly, in lower case. On false, *moldura keeps its former value, so a
// caller's default survives.
bool LsAnalisarMoldura(const QString& texto, LsMoldura* moldura) {
    static const QHash<QString, LsMoldura> nomes{{QStringLiteral("crlf"), LsMoldura::CrLf},
                                                 {QStringLiteral("cr"), LsMoldura::Cr},
                                                 {QStringLiteral("lf"), LsMoldura::Lf},
                                                 {QStringLiteral("stx-etx"), LsMoldura::StxEtx},
                                                 {QStringLiteral("none"), LsMoldura::Nenhuma}};
    const auto it = nomes.find(texto);
    if (it == nomes.end()) return false;
    *moldura = it.value();
    return true;
}

QByteArray LsEmoldurar(const QByteArray& mensagem, LsMoldura moldura) {
    switch (moldura) {
    case LsMoldura::CrLf:
        return mensagem + "\r\n";
    case LsMoldura::Cr:
        return mensagem + '\r';
    case LsMoldura::Lf:
        return mensagem + '\n';
    case LsMoldura::StxEtx:
        return '\x02' + mensagem + '\x03';
    case LsMoldura::Nenhuma:
        break;
    }
    return mensagem;
}

// Cuts first at control bytes, then at status codes inside each line. "200: ok400: bad" gives cuts
// 0, 7 and 15, hence "200: ok" and "400: bad". Text before the first code becomes a piece of its
// own; blank pieces are dropped, the others keep their spaces.
QStringList LsSepararRespostas(const QByteArray& recebido) {
    static const QRegularExpression inicio(QStringLiteral("[245]00: "));
    QStringList respostas;
    const QString texto = deWindows1252(recebido);
    for (const QString& linha :
         texto.split(QRegularExpression(QStringLiteral("[\\r\\n\\x02\\x03]+")), Qt::SkipEmptyParts)) {
        QList<qsizetype> cortes{0};
        auto it = inicio.globalMatch(linha);
        while (it.hasNext()) {
            const qsizetype p = it.next().capturedStart();
            // Position 0 is already in the list, so a code at the start of the line adds no cut.
            if (p > 0) cortes << p;
        }
        cortes << linha.size();
        for (qsizetype i = 0; i + 1 < cortes.size(); ++i) {
            const QString r = linha.mid(cortes[i], cortes[i + 1] - cortes[i]);
            if (!r.trimmed().isEmpty()) respostas << r;
        }
    }
    return respostas;
}

// --- pseudo-terminal ---

LsPty::~LsPty() {
    // The notifier watches the master's descriptor, so it must go before that descriptor is closed
    // and its number can be reused.
    m_leitura.reset();
    if (m_escravo >= 0) ::close(m_escravo);
    if (m_mestre >= 0) ::close(m_mestre);
}

bool LsPty::abrir(QString* erro) {
    char nome[256] = {};
    if (::openpty(&m_mestre, &m_escravo, nome, nullptr, nullptr) != 0) {
        *erro = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::fcntl(m_mestre, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_escravo, F_SETFD, FD_CLOEXEC);
    m_caminho = QString::fromLocal8Bit(nome);
    // Raw mode stops the terminal from echoing the equipment's own bytes back to the master, where
    // they would look like replies, and from changing CR and LF or holding bytes back until a line
    // ends.
    termios t{};
    ::tcgetattr(m_escravo, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_escravo, TCSANOW, &t);
    ::fcntl(m_mestre, F_SETFL, ::fcntl(m_mestre, F_GETFL) | O_NONBLOCK);
    m_leitura = std::make_unique<QSocketNotifier>(m_mestre, QSocketNotifier::Read);
    connect(m_leitura.get(), &QSocketNotifier::activated, this, [this] {
        QByteArray lido;
        char buf[512];
        // Reads until nothing is left, so one activation gives one recebido signal with all the
        // bytes. The loop ends only because the master is non-blocking; otherwise the last read
        // would stop the event loop.
        for (;;) {
            const ssize_t n = ::read(m_mestre, buf, sizeof buf);
            if (n <= 0) break;
            lido.append(buf, n);
        }
        if (!lido.isEmpty()) emit recebido(lido);
    });
    return true;
}

bool LsPty::escrever(const QByteArray& dados) {
    qsizetype feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = ::write(m_mestre, dados.constData() + feito, size_t(dados.size() - feito));
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the terminal's queue is full: nobody reads the port
        feito += n;
    }
    // A partly written message counts as success and its remainder is dropped. Empty data gives
    // false.
    return feito > 0;
}

// --- scale ---

LsBalanca::LsBalanca(QString nome, LsRegistro& registro, Formato formato)
    : LsReprodutor(std::move(nome), registro), m_formato(formato) {
    // Until the first box arrives the scale repeats a well-formed reading of 0 g.
    m_atual = leitura(0);
    // An interval of 0 would fire on every turn of the event loop, so the period is at least 1 ms.
    // The timer starts only in abrirSerial or escutar, once there is a link.
    m_periodo.setInterval(qMax(1, m_formato.periodoMs));
    connect(&m_periodo, &QTimer::timeout, this, &LsBalanca::transmitir);
    connect(&m_pty, &LsPty::recebido, this,
            [this](const QByteArray& d) { registrar(QStringLiteral("reply"), LsTextoRegistro(d)); });
}

// The connections close with the server, after this object's members: they must not call back.
LsBalanca::~LsBalanca() {
    for (const auto& s : std::as_const(m_clientes))
        if (s) s->disconnect(this);
}

// Selects the pseudo-terminal for transmitir and anuncio; a scale that calls escutar instead
// leaves m_serial false and uses its TCP clients.
bool LsBalanca::abrirSerial(QString* erro) {
    m_serial = true;
    if (!m_pty.abrir(erro)) return false;
    m_periodo.start();
    return true;
}

bool LsBalanca::escutar(const QHostAddress& endereco, quint16 porta, QString* erro) {
    if (!m_servidor.listen(endereco, porta)) {
        *erro = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(endereco.toString())
                    .arg(porta)
                    .arg(m_servidor.errorString());
        return false;
    }
    connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* s = m_servidor.nextPendingConnection()) {
            m_clientes.append(s);
            registrar(QStringLiteral("connected"), s->peerAddress().toString());
            connect(s, &QTcpSocket::readyRead, this,
                    [this, s] { registrar(QStringLiteral("reply"), LsTextoRegistro(s->readAll())); });
            // The socket is still emitting this signal, so it is released with deleteLater and not
            // deleted here.
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                registrar(QStringLiteral("disconnected"));
                m_clientes.removeAll(s);
                s->deleteLater();
            });
        }
    });
    m_periodo.start();
    return true;
}

// Tells where the station can reach the scale. The port is read back from the server, so when port
// 0 was asked for, the one the system chose is shown.
QString LsBalanca::anuncio() const {
    return m_serial ? m_pty.caminho()
                    : QStringLiteral("%1:%2")
                          .arg(m_servidor.serverAddress().toString())
                          .arg(m_servidor.serverPort());
}

// With the default format, 12345 g gives STX, "E012345" and CR. With 2 decimals, 1234500 / 1000 =
// 1234.5 rounds up to 1235 and the digits are "001235".
QByteArray LsBalanca::leitura(qint64 gramas) const {
    // grams * 10^decimals / 1000, rounded.
    long double valor = (long double)gramas;
    for (int i = 0; i < m_formato.decimais; ++i)
        valor *= 10;
    const qint64 inteiro = qint64(valor / 1000.0L + 0.5L);
    QByteArray r;
    if (m_formato.inicio > 0) r += char(m_formato.inicio);
    r += m_formato.estavel;
    // Pads with zeros on the left but does not cut: a number longer than digitos goes out whole
    // and makes the reading longer.
    r += QByteArray::number(inteiro).rightJustified(m_formato.digitos, '0');
    if (m_formato.fim > 0) r += char(m_formato.fim);
    return r;
}

// Sends the new weight at once instead of waiting for the timer, which then goes on repeating it.
void LsBalanca::mostrarPeso(qint64 gramas) {
    m_atual = leitura(gramas);
    registrar(QStringLiteral("weight"), QStringLiteral("%1 g %2").arg(gramas).arg(LsTextoRegistro(m_atual)));
    transmitir();
}

bool LsBalanca::codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) {
    switch (evento.tipo) {
    case LsEvento::Tipo::Caixa:
        *mensagem = leitura(evento.caixa.gramas);
        return true;
    case LsEvento::Tipo::Bruto:
    case LsEvento::Tipo::Malformado:
        *mensagem = evento.texto;
        return true;
    default:
        *erro = QStringLiteral("a scale sends weights only");
        return false;
    }
}

// The message replaces the current reading, so a malformed one from the script is repeated every
// period until another weight or message takes its place. It succeeds even with no client
// connected.
bool LsBalanca::enviar(const QByteArray& mensagem) {
    m_atual = mensagem;
    transmitir();
    return true;
}

void LsBalanca::desconectar() {
    for (const auto& s : m_clientes)
        if (s) s->abort();
}

void LsBalanca::transmitir() {
    if (m_serial) {
        // The result is not used: if the queue is full this reading is lost, and the next period
        // sends again.
        m_pty.escrever(m_atual);
        return;
    }
    for (const auto& s : m_clientes)
        if (s && s->state() == QAbstractSocket::ConnectedState) s->write(m_atual);
}

// --- reader ---

LsLeitor::LsLeitor(LsRegistro& registro, QByteArray prefixo, QByteArray sufixo)
    : LsReprodutor(QStringLiteral("reader"), registro), m_prefixo(std::move(prefixo)),
      m_sufixo(std::move(sufixo)) {
    connect(&m_pty, &LsPty::recebido, this,
            [this](const QByteArray& d) { registrar(QStringLiteral("reply"), LsTextoRegistro(d)); });
}

bool LsLeitor::abrir(QString* erro) {
    return m_pty.abrir(erro);
}

// Encoding a box has a side effect, as it changes the reading of the followed scales. They are not
// owned, so they must still exist whenever a box is encoded.
bool LsLeitor::codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) {
    switch (evento.tipo) {
    case LsEvento::Tipo::Caixa:
        // The box is on the scale before its label passes the reader.
        for (LsBalanca* b : m_balancas)
            b->mostrarPeso(evento.caixa.gramas);
        *mensagem = LsStringLeitor(evento.caixa);
        return true;
    case LsEvento::Tipo::Bruto:
    case LsEvento::Tipo::Malformado:
    case LsEvento::Tipo::Marcador:
        *mensagem = evento.texto;
        return true;
    default:
        *erro = QStringLiteral("not a reader event");
        return false;
    }
}

// Returns true even when nothing was written; the loss only shows in the log. Prefix and suffix
// are added here, so they also surround raw and malformed texts.
bool LsLeitor::enviar(const QByteArray& mensagem) {
    if (!m_pty.escrever(m_prefixo + mensagem + m_sufixo))
        registrar(QStringLiteral("lost"),
                  QStringLiteral("the terminal's queue is full (nobody reads the port)"));
    return true;
}

// --- Aplipack server ---

LsAplipack::LsAplipack(LsRegistro& registro, LsMoldura moldura)
    : LsReprodutor(QStringLiteral("aplipack"), registro), m_moldura(moldura) {}

// m_clientes is destroyed before m_servidor, whose sockets may still emit disconnected while
// closing. The handlers were connected with this object as context, so disconnect(this) removes
// them all.
LsAplipack::~LsAplipack() {
    for (const auto& s : std::as_const(m_clientes))
        if (s) s->disconnect(this);
}

bool LsAplipack::escutar(const QHostAddress& endereco, quint16 porta, QString* erro) {
    if (!m_servidor.listen(endereco, porta)) {
        *erro = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(endereco.toString())
                    .arg(porta)
                    .arg(m_servidor.errorString());
        return false;
    }
    connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_servidor.nextPendingConnection()) {
            m_clientes.append(s);
            registrar(QStringLiteral("connected"), s->peerAddress().toString());
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                // Replies are only logged here; unlike in LsClienteEsteira, they do not call
                // respostaRecebida.
                for (const QString& r : LsSepararRespostas(s->readAll()))
                    registrar(QStringLiteral("reply"), escaparControle(r));
            });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                registrar(QStringLiteral("disconnected"));
                m_clientes.removeAll(s);
                s->deleteLater();
            });
        }
        // pronto may have just become true, so a message waiting for a client can go out now.
        avancar();
    });
    return true;
}

// One connected client is enough.
bool LsAplipack::pronto() const {
    for (const auto& s : m_clientes)
        if (s && s->state() == QAbstractSocket::ConnectedState) return true;
    return false;
}

bool LsAplipack::codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) {
    if (evento.tipo == LsEvento::Tipo::Caixa) return LsMensagemAplipack(evento.caixa, mensagem, erro);
    *mensagem = evento.texto;
    return true;
}

bool LsAplipack::enviar(const QByteArray& mensagem) {
    bool foi = false;
    for (const auto& s : m_clientes) {
        if (!s || s->state() != QAbstractSocket::ConnectedState) continue;
        // The write stands left of the || so that it runs for every client; with foi first, the
        // loop would stop writing after the first success.
        foi = s->write(LsEmoldurar(mensagem, m_moldura)) > 0 || foi;
    }
    return foi;
}

void LsAplipack::desconectar() {
    // disconnectFromHost may emit disconnected at once, and that handler removes the socket from
    // m_clientes, so the loop runs over a copy.
    const auto clientes = m_clientes;
    for (const auto& s : clientes)
        if (s) s->disconnectFromHost();
}

// --- Torfresma / WR Automação client ---

LsClienteEsteira::LsClienteEsteira(QString nome, LsRegistro& registro, LsMoldura moldura, QString host,
                                   quint16 porta)
    : LsReprodutor(std::move(nome), registro), m_moldura(moldura), m_host(std::move(host)), m_porta(porta) {
    m_novaTentativa.setSingleShot(true);
    m_novaTentativa.setInterval(kNovaConexaoMs);
    connect(&m_novaTentativa, &QTimer::timeout, this, &LsClienteEsteira::conectar);
    m_silencio.setSingleShot(true);
    m_silencio.setInterval(kSilencioRespostaMs);
    connect(&m_silencio, &QTimer::timeout, this, &LsClienteEsteira::lerRespostas);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        // Lets the next loss of the link be logged again.
        m_avisouEspera = false;
        // Bytes left from an earlier connection must not join the first reply of this one.
        m_recebido.clear();
        registrar(QStringLiteral("connected"), QStringLiteral("%1:%2").arg(m_host).arg(m_porta));
        avancar();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        m_recebido += m_socket.readAll();
        // Starting a running timer restarts it, so each chunk moves the end of the reply. With 50
        // ms, chunks at 0 and 30 ms are read together at 80 ms.
        m_silencio.start();
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, &LsClienteEsteira::aoCair);
    // A refused connection never was connected and so emits no disconnected; this handler catches
    // it. Errors that leave the socket in another state are not taken as a loss.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket.state() == QAbstractSocket::UnconnectedState) aoCair();
    });
}

LsClienteEsteira::~LsClienteEsteira() {
    // Must come before abort, which would otherwise call aoCair and start a new attempt during
    // destruction.
    m_socket.disconnect(this);
    m_socket.abort();
}

void LsClienteEsteira::conectar() {
    // Does nothing while a connection is open or under way.
    if (m_socket.state() != QAbstractSocket::UnconnectedState) return;
    m_socket.connectToHost(m_host, m_porta);
}

void LsClienteEsteira::aoCair() {
    // A running timer means bytes are still waiting for their silence. No more can come, so they
    // are handled now and logged before the disconnection.
    if (m_silencio.isActive()) {
        m_silencio.stop();
        lerRespostas();
    }
    // The disconnected and error signals can both report the same loss; the running timer makes
    // the second call do nothing.
    if (!m_novaTentativa.isActive()) {
        // Only the first failure of an outage is logged. With the station down, attempts go on
        // about every 200 ms without a new entry until a connection succeeds or desconectar clears
        // the flag.
        if (!m_avisouEspera)
            registrar(QStringLiteral("disconnected"), m_socket.error() == QAbstractSocket::UnknownSocketError
                                                          ? QString()
                                                          : m_socket.errorString());
        m_avisouEspera = true;
        m_novaTentativa.start();
    }
}

void LsClienteEsteira::lerRespostas() {
    // Takes the bytes and empties the buffer before any reply is handled, so none is handled
    // twice.
    const QByteArray recebido = std::exchange(m_recebido, {});
    for (const QString& r : LsSepararRespostas(recebido)) {
        registrar(QStringLiteral("reply"), escaparControle(r));
        // Called once per reply, even when several came in the same chunk.
        respostaRecebida();
    }
}

bool LsClienteEsteira::pronto() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

bool LsClienteEsteira::codificar(const LsEvento& evento, QByteArray* mensagem, QString*) {
    *mensagem = evento.tipo == LsEvento::Tipo::Caixa ? LsStringLinha(evento.caixa) : evento.texto;
    return true;
}

bool LsClienteEsteira::enviar(const QByteArray& mensagem) {
    // True means that the socket's buffer took the bytes, not that the station received them.
    return m_socket.write(LsEmoldurar(mensagem, m_moldura)) > 0;
}

bool LsClienteEsteira::enviarSemMoldura(const QByteArray& bytes) {
    // flush hands the bytes to the system now instead of on a later turn of the event loop. It
    // also returns false if it could send nothing.
    return pronto() && m_socket.write(bytes) > 0 && m_socket.flush();
}

// The new connection is not made here: the disconnected signal leads to aoCair, which starts the
// retry timer.
void LsClienteEsteira::desconectar() {
    // What was written still goes out; the link is then closed and opened again.
    m_avisouEspera = false;
    m_socket.disconnectFromHost();
}

// --- PLC ---

LsPlc::LsPlc(LsRegistro& registro, Tags tags, QString servidor)
    : LsReprodutor(QStringLiteral("plc"), registro), m_tags(std::move(tags)),
      m_servidorEsperado(std::move(servidor)) {
    // The order matters: index 0 is the write tag, 1 the identifier and 2 onwards the read tags,
    // which enviar finds as 2 + i.
    m_nomes << m_tags.escrita << m_tags.identificador;
    for (int i = 0; i < kTagsLeitura; ++i)
        m_nomes << QStringLiteral("%1[%2]").arg(m_tags.leitura).arg(i);
    const quint64 agora = agoraFileTime();
    // Every served name gets an entry here, and responder refuses names without one. The write tag
    // starts empty, so pronto stays false until a client writes 1 to it.
    for (const QString& n : m_nomes)
        m_valores.insert(n, Valor{'E', QString(), agora});
    m_valores[m_tags.identificador] = Valor{'I', QStringLiteral("0"), agora};
}

LsPlc::~LsPlc() {
    for (QTcpSocket* s : m_clientes.keys())
        s->disconnect(this);
}

bool LsPlc::escutar(const QHostAddress& endereco, quint16 porta, QString* erro) {
    if (!m_servidor.listen(endereco, porta)) {
        *erro = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(endereco.toString())
                    .arg(porta)
                    .arg(m_servidor.errorString());
        return false;
    }
    connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_servidor.nextPendingConnection()) {
            // Each connection has its own buffer and its own HELLO state.
            m_clientes.insert(s, Cliente{});
            registrar(QStringLiteral("connected"), s->peerAddress().toString());
            connect(s, &QTcpSocket::readyRead, this, [this, s] { atender(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                registrar(QStringLiteral("disconnected"));
                m_clientes.remove(s);
                s->deleteLater();
            });
        }
    });
    return true;
}

// Kind, text and time change together, and the time moves even when the value is the same. An
// unknown tag would be added to m_valores, so callers pass only names that are already there.
void LsPlc::definir(const QString& tag, char tipo, const QString& texto) {
    m_valores[tag] = Valor{tipo, texto, agoraFileTime()};
}

bool LsPlc::pronto() const {
    // In a const method the hash returns a copy, which the reference keeps alive until the method
    // ends.
    const Valor& escrita = m_valores[m_tags.escrita];
    const Valor& ident = m_valores[m_tags.identificador];
    const bool identLivre =
        ident.tipo == 'E' || ident.texto.trimmed() == QLatin1String("0") || ident.texto.isEmpty();
    // Once enviar has set the identifier to 1 this is false, until a client frees that tag or
    // semResposta resets it.
    return escrita.texto.trimmed() == QLatin1String("1") && identLivre;
}

bool LsPlc::codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) {
    *mensagem = evento.tipo == LsEvento::Tipo::Caixa ? LsStringLinha(evento.caixa) : evento.texto;
    // There is one tag per byte, so 32 bytes still fit and 33 are refused. This is why enviar can
    // ignore any excess.
    if (mensagem->size() > kTagsLeitura) {
        *erro = QStringLiteral("%1 characters do not fit the %2 read tags")
                    .arg(mensagem->size())
                    .arg(kTagsLeitura);
        return false;
    }
    return true;
}

bool LsPlc::enviar(const QByteArray& mensagem) {
    // "AB" puts 65 and 66 in the first two tags and empties the other 30, so no codes of a longer
    // earlier message remain.
    for (int i = 0; i < kTagsLeitura; ++i) {
        const QString tag = m_nomes.at(2 + i);
        if (i < mensagem.size())
            definir(tag, 'I', QString::number(uchar(mensagem.at(i))));
        else
            definir(tag, 'E', QString());
    }
    // Set last, when the read tags already hold the whole message that it announces.
    definir(m_tags.identificador, 'I', QStringLiteral("1"));
    return true;
}

void LsPlc::semResposta() {
    // The station did not take the data (a repeated string): the PLC drops its identifier tag.
    definir(m_tags.identificador, 'I', QStringLiteral("0"));
    registrar(QStringLiteral("drop"), m_tags.identificador + QStringLiteral(" = 0"));
}

void LsPlc::desconectar() {
    const auto clientes = m_clientes.keys();
    for (QTcpSocket* s : clientes)
        s->disconnectFromHost();
}

void LsPlc::atender(QTcpSocket* s) {
    const auto it = m_clientes.find(s);
    if (it == m_clientes.end()) return;
    it->recebido += s->readAll();
    for (;;) {
        const qsizetype fim = it->recebido.indexOf('\n');
        // An unfinished line stays in the buffer until more bytes arrive.
        if (fim < 0) break;
        QByteArray linha = it->recebido.left(fim);
        it->recebido.remove(0, fim + 1);
        if (linha.endsWith('\r')) linha.chop(1);
        QStringList pedido;
        // Split first, unescape afterwards: the other way round, an escaped tab inside a value
        // would split the field.
        for (const QString& campo : QString::fromUtf8(linha).split(QLatin1Char('\t')))
            pedido << desescaparCampo(campo);
        QStringList resposta = responder(pedido, *it);
        for (QString& campo : resposta)
            campo = escaparCampo(campo);
        s->write(resposta.join(QLatin1Char('\t')).toUtf8() + '\n');
    }
}

// Gives the single answer line for one request. A successful HELLO must come first on each
// connection; then the command is checked before the item, so each mistake gets its own error.
QStringList LsPlc::responder(const QStringList& pedido, Cliente& cliente) {
    // split returns at least one field even for an empty line, so index 0 exists.
    const QString& comando = pedido.at(0);
    if (comando == QLatin1String("HELLO")) {
        const QString nome = pedido.value(1);
        // A client that found the PLC by its address names that address.
        if (!m_servidorEsperado.isEmpty() && nome != m_servidorEsperado && !nome.contains(QLatin1Char(':')))
            return {QStringLiteral("ERR"),
                    QStringLiteral("this PLC serves %1, not %2").arg(m_servidorEsperado, nome)};
        cliente.apresentado = true;
        return {QStringLiteral("OK")};
    }
    if (!cliente.apresentado) return {QStringLiteral("ERR"), QStringLiteral("HELLO first")};
    // The count is 34: the write tag, the identifier and 32 read tags.
    if (comando == QLatin1String("LIST"))
        return QStringList{QStringLiteral("OK"), QString::number(m_nomes.size())} + m_nomes;
    const QString tag = pedido.value(1);
    if (comando != QLatin1String("ITEM") && comando != QLatin1String("READ") &&
        comando != QLatin1String("WRITE"))
        return {QStringLiteral("ERR"), QStringLiteral("unknown request %1").arg(comando)};
    if (!m_valores.contains(tag)) return {QStringLiteral("ERR"), QStringLiteral("unknown item %1").arg(tag)};
    if (comando == QLatin1String("ITEM")) return {QStringLiteral("OK")};
    if (comando == QLatin1String("READ")) {
        const Valor& v = m_valores[tag];
        return {QStringLiteral("OK"), QStringLiteral("192"), QString::number(v.instante),
                QString(QChar(v.tipo)), v.texto};
    }
    const QString tipo = pedido.value(2);
    // The length test is needed because contains would also accept an empty kind or a run such as
    // "EI". A missing fourth field is stored as empty text.
    if (pedido.size() < 3 || tipo.size() != 1 || !QStringLiteral("EIRS").contains(tipo))
        return {QStringLiteral("ERR"), QStringLiteral("WRITE needs an item, a kind and a value")};
    definir(tag, char(tipo.at(0).unicode()), pedido.value(3));
    registrar(QStringLiteral("write"), QStringLiteral("%1 = %2").arg(tag, escaparControle(pedido.value(3))));
    // The station answers a box through its tags: a write that leaves the write tag at 1 and the
    // identifier free counts as the reply.
    if (pronto()) respostaRecebida();
    avancar();
    return {QStringLiteral("OK")};
}
