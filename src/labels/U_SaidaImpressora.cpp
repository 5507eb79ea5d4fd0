/*
 * Carries label bytes to a printer by one of three ways: a TCP connection, a device or file path,
 * or a CUPS job. EscreverDestino picks between the first two by the form of the destination, and
 * trabalhoCups serves raw and text jobs. Those paths throw ESaidaImpressora with the step that
 * failed, which TrabalhoRaw turns into a false result and a message; EnviarArquivoSpool runs its
 * own CUPS sequence and reports step and code in its result. The selected printer's name is shared
 * by the whole process under a mutex, and the code page helpers convert between text and
 * Windows-1252 bytes.
 */
#include "U_SaidaImpressora.h"

#include "P_Settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSaida, "pa.labels.saida")

namespace {

// Windows-1252 at 0x80..0x9F; the other bytes are Latin-1. Bytes the code page leaves undefined
// map to the control character of the same number, as Windows does.
constexpr char16_t kCp1252Alto[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Guards the two variables below. It is not recursive, so a function that holds it must not call
// ImpressoraAtual or SelecionarImpressora.
QMutex g_impressoraMutex;
QString g_impressoraAtual;
bool g_impressoraDefinida = false;

const char* const kNomeDocumentoRaw = "Spooler Document Name";

QString ultimoErroCups() {
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace

QByteArray ParaPaginaCodigo(const QString& texto) {
    QByteArray out;
    out.reserve(texto.size());
    for (QChar c : texto) {
        const char16_t u = c.unicode();
        // ASCII and 0xA0 to 0xFF have the same number in both sets and need no lookup.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        // Stays "?" when the code page lacks the character. The loop runs over UTF-16 units, so a
        // character outside the basic plane gives two of them. The euro sign, first in the table,
        // becomes byte 0x80.
        char b = '?';
        for (int i = 0; i < 32; ++i)
            if (kCp1252Alto[i] == u) {
                b = char(0x80 + i);
                break;
            }
        out.append(b);
    }
    return out;
}

QString DePaginaCodigo(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and miss the
        // table; as unsigned, 0x99 picks entry 25, the trade mark sign.
        const unsigned char b = static_cast<unsigned char>(ch);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252Alto[b - 0x80]) : QChar(b));
    }
    return out;
}

namespace saida {

bool EhDestinoRede(const QString& destino) {
    return destino.trimmed().startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

namespace {

// A wait of a network printer in milliseconds. Zero or less would mean "do not wait" or "wait for
// ever" to the socket, failing every label or hanging the batch that holds the print lock, so
// such a setting (or one that is no number) falls back to the default.
int tempoLimite(const char* chave, int padrao) {
    bool ok = false;
    const int v = pa::setting(QString::fromLatin1(chave), padrao).toInt(&ok);
    return ok && v > 0 ? v : padrao;
}

void escreverRede(const QString& destino, const QByteArray& dados) {
    const QUrl url(destino.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
        throw ESaidaImpressora(TEtapaSaida::Abertura, QStringLiteral("destino de rede inválido"));
    const int tempoConexao = tempoLimite(kTcpConnectTimeout, 5000);
    const int tempoEscrita = tempoLimite(kTcpWriteTimeout, 10000);

    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(tempoConexao))
        throw ESaidaImpressora(TEtapaSaida::Abertura, socket.errorString());
    qint64 escrito = 0;
    while (escrito < dados.size()) {
        // Only fills the socket's buffer; the bytes leave during the waits below, which need no
        // event loop and so work on a worker thread.
        const qint64 n = socket.write(dados.constData() + escrito, dados.size() - escrito);
        if (n < 0) throw ESaidaImpressora(TEtapaSaida::Escrita, socket.errorString());
        escrito += n;
    }
    // The limit counts for each wait, not for the label: a slow printer that goes on taking bytes
    // is not cut off, one that takes none for the whole limit is.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(tempoEscrita))
            throw ESaidaImpressora(TEtapaSaida::Escrita, socket.errorString());
    socket.disconnectFromHost();
    // The disconnection may already be complete on return, and waiting on an unconnected socket
    // reports failure, so the state is tested first.
    if (socket.state() != QAbstractSocket::UnconnectedState && !socket.waitForDisconnected(tempoEscrita))
        throw ESaidaImpressora(TEtapaSaida::Fechamento, socket.errorString());
}

QString textoErrno(int erro) {
    return QString::fromLocal8Bit(std::strerror(erro));
}

// A port, a device or a plain file. The batch that writes holds the print lock, so a device that
// stops taking data (a printer out of paper, a port nobody drains, a pipe nobody reads) must fail
// the label within the printer wait instead of holding the lock for ever: the device is opened
// without blocking and written only when poll() says it takes data.
void escreverArquivo(const QString& destino, const QByteArray& dados) {
    const int tempo = tempoLimite(kTcpWriteTimeout, 10000);
    const QByteArray caminho = QFile::encodeName(destino);
    // A device ignores the truncation; a plain file starts empty.
    const int fd = ::open(caminho.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) throw ESaidaImpressora(TEtapaSaida::Abertura, textoErrno(errno));

    // Started once and not reset when bytes go out, so all waits draw on one budget: with 10000
    // ms, a device that fills up after 9000 ms is waited for only 1000 ms more.
    QElapsedTimer decorrido;
    decorrido.start();
    qsizetype escrito = 0;
    int falha = 0;
    bool esgotado = false;
    while (escrito < dados.size()) {
        // May take just part of the data; `escrito` moves on by what was accepted and the next
        // turn offers the rest.
        const ssize_t n = ::write(fd, dados.constData() + escrito, size_t(dados.size() - escrito));
        if (n > 0) {
            escrito += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // errno is copied right away because the flush and the close further down can
            // overwrite it before the message is built.
            falha = errno;
            break;
        }
        // Reached when the device takes nothing for now. After poll() runs out of time the loop
        // tries one more write before it gives up here.
        const qint64 resta = tempo - decorrido.elapsed();
        if (resta <= 0) {
            esgotado = true;
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, int(resta));
        if (r < 0 && errno != EINTR) {
            falha = errno;
            break;
        }
        // A hang-up or error without POLLOUT makes poll() return at once every time, so the loop
        // would spin until the limit. When POLLOUT is set as well, the next write gets to report
        // the precise error.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
            falha = EIO;
            break;
        }
    }
    if (falha != 0 || esgotado) {
        // What the device still holds of this label must not wait for the close (a port drains
        // its output before closing) nor reach the printer later.
        if (::isatty(fd)) ::tcflush(fd, TCOFLUSH);
        ::close(fd);
        throw ESaidaImpressora(TEtapaSaida::Escrita,
                               esgotado
                                   ? QStringLiteral("o dispositivo não recebeu os dados em %1 ms").arg(tempo)
                                   : textoErrno(falha));
    }
    // Some errors show up only on closing, so the result counts. EINTR is let through and the call
    // not repeated: on Linux the descriptor is already released by then.
    if (::close(fd) != 0 && errno != EINTR)
        throw ESaidaImpressora(TEtapaSaida::Fechamento, textoErrno(errno));
}

// Creates a job with one document of `formato` and writes `dados` into it.
void trabalhoCups(const QString& impressora, const char* titulo, const char* formato,
                  const QByteArray& dados) {
    const QByteArray nome = impressora.toUtf8();
    if (nome.isEmpty())
        throw ESaidaImpressora(TEtapaSaida::Abertura, QStringLiteral("nenhuma impressora selecionada"));
    // Looked up only to learn whether the queue exists, so that a wrong name fails before a job is
    // created; the entry itself is freed at once.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nome.constData(), nullptr);
    if (!dest) throw ESaidaImpressora(TEtapaSaida::Abertura, ultimoErroCups());
    cupsFreeDests(1, dest);
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, nome.constData(), titulo, 0, nullptr);
    if (job <= 0) throw ESaidaImpressora(TEtapaSaida::Abertura, ultimoErroCups());
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, nome.constData(), job, titulo, formato, 1) !=
        HTTP_STATUS_CONTINUE) {
        // The text is fetched before the cancellation, since the next CUPS request replaces the
        // last error. The job has to be cancelled because it already exists in the queue without a
        // document.
        const QString erro = ultimoErroCups();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, nome.constData(), job, 0);
        throw ESaidaImpressora(TEtapaSaida::Abertura, erro);
    }
    if (!dados.isEmpty() && cupsWriteRequestData(CUPS_HTTP_DEFAULT, dados.constData(),
                                                 size_t(dados.size())) != HTTP_STATUS_CONTINUE) {
        const QString erro = ultimoErroCups();
        // The open document request is ended before the cancellation is sent, as both use the same
        // default connection.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, nome.constData());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, nome.constData(), job, 0);
        throw ESaidaImpressora(TEtapaSaida::Escrita, erro);
    }
    // Success means that CUPS accepted the document, not that anything has been printed.
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, nome.constData()) != IPP_STATUS_OK)
        throw ESaidaImpressora(TEtapaSaida::Fechamento, ultimoErroCups());
    qCDebug(lcSaida) << "job" << job << "queued on" << impressora << dados.size() << "bytes";
}

} // namespace

void EscreverDestino(const QString& destino, const QByteArray& dados) {
    // The prefix test ignores blanks around the destination and escreverRede trims them too, but a
    // path is passed on exactly as given.
    if (EhDestinoRede(destino))
        escreverRede(destino, dados);
    else
        escreverArquivo(destino, dados);
}

QString ImpressoraAtual() {
    // Held during the CUPS query as well, so threads asking together wait for one answer instead
    // of each looking it up.
    QMutexLocker lock(&g_impressoraMutex);
    if (!g_impressoraDefinida) {
        // The configured printer comes first, then the default destination of CUPS. Once a name is
        // found it stays, and a later change of the setting is not seen until the selection is
        // cleared.
        g_impressoraAtual = pa::setting(kImpressora).toString().trimmed();
        if (g_impressoraAtual.isEmpty()) {
            if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)) {
                g_impressoraAtual = QString::fromUtf8(dest->name);
                cupsFreeDests(1, dest);
            }
        }
        // An empty answer is not remembered: the print system may come up later.
        g_impressoraDefinida = !g_impressoraAtual.isEmpty();
    }
    return g_impressoraAtual;
}

void SelecionarImpressora(const QString& nome) {
    QMutexLocker lock(&g_impressoraMutex);
    g_impressoraAtual = nome;
    // An empty name clears the selection, and the next ImpressoraAtual works it out again from the
    // setting or the CUPS default.
    g_impressoraDefinida = !nome.isEmpty();
}

QStringList ImpressorasInstaladas() {
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList nomes;
    // CUPS may list a queue again for each saved set of options, called an instance; leaving those
    // out keeps one entry per queue.
    for (int i = 0; i < n; ++i)
        if (!dests[i].instance) nomes << QString::fromUtf8(dests[i].name);
    cupsFreeDests(n, dests);
    return nomes;
}

bool SelecionarImpressoraPorParte(const QString& parte) {
    const QStringList nomes = ImpressorasInstaladas();
    // The first match in the order CUPS lists them wins, and an empty `parte` matches the first
    // printer. With no match the earlier selection stays.
    for (const QString& n : nomes)
        if (n.contains(parte, Qt::CaseInsensitive)) {
            SelecionarImpressora(n);
            return true;
        }
    return false;
}

bool TrabalhoRaw(const QString& impressora, const QByteArray& dados, QString* erro) {
    // Only ESaidaImpressora is turned into a result; any other exception passes through. `erro`
    // may be null and is left untouched on success.
    try {
        trabalhoCups(impressora, kNomeDocumentoRaw, CUPS_FORMAT_RAW, dados);
        return true;
    } catch (const ESaidaImpressora& e) {
        qCWarning(lcSaida) << "raw job on" << impressora << "failed:" << e.Message();
        if (erro) *erro = e.Message();
        return false;
    }
}

void DocumentoTexto(const QString& impressora, const QString& texto) {
    // Sent as plain text, so CUPS lays it out for the printer, whereas a raw job passes the bytes
    // on unchanged. A failure here reaches the caller as an exception.
    trabalhoCups(impressora, "Etiqueta", CUPS_FORMAT_TEXT, texto.toUtf8());
}

TResultadoSpool EnviarArquivoSpool(const QString& impressora, const QString& arquivo) {
    TResultadoSpool r;
    const QString nomeImpressora = impressora.isEmpty() ? ImpressoraAtual() : impressora;
    const QByteArray nome = nomeImpressora.toUtf8();
    cups_dest_t* dest =
        nome.isEmpty() ? nullptr : cupsGetNamedDest(CUPS_HTTP_DEFAULT, nome.constData(), nullptr);
    if (!dest) {
        r.etapa = TEtapaSpool::AbrirImpressora;
        // With no name nothing was asked of CUPS, so its last error would belong to some earlier
        // call and a fixed code is used instead. The next line covers a failed lookup that left 0,
        // which in IPP means success.
        r.codigo = nome.isEmpty() ? int(IPP_STATUS_ERROR_NOT_FOUND) : int(cupsLastError());
        if (r.codigo == 0) r.codigo = int(IPP_STATUS_ERROR_NOT_FOUND);
        r.detalhe = ultimoErroCups();
        return r;
    }
    cupsFreeDests(1, dest);

    const QByteArray titulo = QFileInfo(arquivo).fileName().toUtf8();
    // The job is created before the file is opened, so from here on a failure has to cancel it or
    // an empty job would stay in the queue.
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, nome.constData(), titulo.constData(), 0, nullptr);
    if (job <= 0) {
        r.etapa = TEtapaSpool::AdicionarTrabalho;
        r.codigo = int(cupsLastError());
        r.detalhe = ultimoErroCups();
        return r;
    }
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, nome.constData(), job, 0);
        r.etapa = TEtapaSpool::CopiarArquivo;
        // This is a QFile error number, while the other steps give IPP status codes; `codigo` can
        // only be read together with `etapa`.
        r.codigo = int(f.error());
        r.detalhe = f.errorString();
        return r;
    }
    const QByteArray dados = f.readAll();
    f.close();
    // Start and write share one flag because both count as the copy step; an empty file skips the
    // write and still makes a document.
    bool copiado = cupsStartDocument(CUPS_HTTP_DEFAULT, nome.constData(), job, titulo.constData(),
                                     CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE;
    if (copiado && !dados.isEmpty())
        copiado = cupsWriteRequestData(CUPS_HTTP_DEFAULT, dados.constData(), size_t(dados.size())) ==
                  HTTP_STATUS_CONTINUE;
    if (!copiado) {
        r.etapa = TEtapaSpool::CopiarArquivo;
        // Code and text are taken before the two calls below, which make requests of their own and
        // would replace them.
        r.codigo = int(cupsLastError());
        r.detalhe = ultimoErroCups();
        cupsFinishDocument(CUPS_HTTP_DEFAULT, nome.constData());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, nome.constData(), job, 0);
        if (r.codigo == 0) r.codigo = int(IPP_STATUS_ERROR_INTERNAL);
        return r;
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, nome.constData()) != IPP_STATUS_OK) {
        r.etapa = TEtapaSpool::Escalonar;
        r.codigo = int(cupsLastError());
        r.detalhe = ultimoErroCups();
        if (r.codigo == 0) r.codigo = int(IPP_STATUS_ERROR_INTERNAL);
    }
    return r;
}

} // namespace saida
