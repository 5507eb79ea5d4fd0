// The OPC client library on Linux: each connection is one TCP link to the PLC, spoken in the
// line protocol of README.md. Groups and items live here, on the client side, and are named to
// the PLC on every read and write, so a link that broke is simply opened again by the next call
// and every handle given out stays valid.
#define WTCLIENT_BUILD
#include "WTClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Campos = std::vector<std::string>;
using Relogio = std::chrono::steady_clock;

constexpr int kTempoPadraoMs = 2000;
// A name or value longer than this is not something a PLC tag holds: the answer is refused.
constexpr size_t kLinhaMaxima = 1 << 20;

// The whole variable must be a positive decimal number that fits an int: "500" gives 500, while
// "500ms", "0" and "-1" give the default. It is read again for each exchange, so a change takes
// effect without reconnecting.
int tempoLimiteMs() {
    const char* v = std::getenv("PA_WTCLIENT_TIMEOUT_MS");
    if (!v || !*v) return kTempoPadraoMs;
    char* fim = nullptr;
    const long ms = std::strtol(v, &fim, 10);
    return (fim && *fim == '\0' && ms > 0 && ms <= INT_MAX) ? int(ms) : kTempoPadraoMs;
}

// A raw tab separates fields and a raw newline ends the message, so neither may appear inside a
// field. The backslash is escaped too, otherwise a value holding a backslash followed by t would
// come back as a tab.
std::string escapar(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\\':
            r += "\\\\";
            break;
        case '\t':
            r += "\\t";
            break;
        case '\n':
            r += "\\n";
            break;
        case '\r':
            r += "\\r";
            break;
        default:
            r += c;
        }
    }
    return r;
}

// Reads pairs from left to right, so two backslashes followed by t give one backslash and a t, not
// a tab. An unknown escape gives its second character, and a lone backslash at the end is kept.
std::string desescapar(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        const char c = s[++i];
        r += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return r;
}

// Splits on raw tabs first and unescapes each piece afterwards; the other order would split a
// value at its own tabs. Empty fields are kept, and an empty line gives one empty field, so the
// result is never empty.
Campos separar(const std::string& linha) {
    Campos campos;
    size_t inicio = 0;
    for (;;) {
        const size_t tab = linha.find('\t', inicio);
        campos.push_back(desescapar(linha.substr(inicio, tab == std::string::npos ? tab : tab - inicio)));
        if (tab == std::string::npos) break;
        inicio = tab + 1;
    }
    return campos;
}

// "host:port" or "[v6]:port"; false when `texto` is not an address.
bool analisarEndereco(const std::string& texto, std::string* host, std::string* porta) {
    // The last colon is the separator, so "[::1]:4000" splits into "[::1]" and "4000".
    const size_t dois = texto.rfind(':');
    if (dois == std::string::npos || dois == 0 || dois + 1 == texto.size()) return false;
    std::string h = texto.substr(0, dois);
    const std::string p = texto.substr(dois + 1);
    for (const char c : p)
        if (c < '0' || c > '9') return false;
    // The length is tested first because std::stoi throws on a number too large for int; five
    // digits reach at most 99999, which the range test then refuses.
    if (p.size() > 5 || std::stoi(p) < 1 || std::stoi(p) > 65535) return false;
    if (h.front() == '[') {
        if (h.back() != ']' || h.size() < 3) return false;
        // The brackets are only notation: getaddrinfo needs the bare address, "::1" for "[::1]".
        // The outputs are written only after every test has passed, so a refused text leaves them
        // as they were.
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos) {
        return false; // a bare IPv6 address needs its brackets
    }
    for (const char c : h)
        if (c == ' ' || c == '\t') return false;
    *host = h;
    *porta = p;
    return true;
}

// An item belongs to one group, and its name is what each request carries; the handle itself is
// never sent to the PLC.
struct Item {
    int32_t grupo;
    std::string nome;
};

// One link with its groups and items. The methods take no lock themselves: whoever calls them
// holds the mutex for the whole exchange, so that two requests never mix on the link. ConnectOPC
// alone calls abrir() without it, while no other thread can know the object yet.
class Conexao {
public:
    std::mutex mutex;
    std::string host, porta, servidor;
    std::map<int32_t, std::string> grupos;
    std::map<int32_t, Item> itens;
    // Handles start at 1 because 0 is the failure result of AddOPCGroup and AddOPCItem. They only
    // grow, so a removed handle is not given out again.
    int32_t proximoGrupo = 1;
    int32_t proximoItem = 1;
    Campos listaItens; // the PLC's item names as last listed

    // Also closes a link reopened after DisconnectOPC: a call that already held its reference may
    // get the mutex only after fechar() and open the link again.
    ~Conexao() { fechar(); }

    // One request and its answer; opens the link first when needed, and once more when a link
    // that was open turns out broken. False when the PLC cannot be reached or did not answer.
    bool trocar(const Campos& pedido, Campos* resposta) {
        // Noted before the first attempt, since a failed attempt closes the link. A link opened
        // just now is not tried twice. With an open link the waits can add up to three limits, one
        // for the first exchange, one for reopening and one for the second exchange: 6000 ms at
        // the default, besides the name lookup. A request can reach the PLC twice when only its
        // answer was lost, so each kind must bear repetition.
        const bool jaAberta = m_fd >= 0;
        if (trocarUmaVez(pedido, resposta)) return true;
        return jaAberta && trocarUmaVez(pedido, resposta);
    }

    // Opens the link and introduces the client; the answer to HELLO in `resposta`.
    bool abrir(Campos* resposta) {
        fechar();
        const int limite = tempoLimiteMs();
        // One deadline covers the connection attempts to all addresses and the HELLO exchange; it
        // is not renewed for each address. The name lookup is not bounded by it.
        const auto prazo = Relogio::now() + std::chrono::milliseconds(limite);
        addrinfo dicas{};
        dicas.ai_family = AF_UNSPEC;
        dicas.ai_socktype = SOCK_STREAM;
        addrinfo* enderecos = nullptr;
        if (::getaddrinfo(host.c_str(), porta.c_str(), &dicas, &enderecos) != 0) return false;
        for (addrinfo* a = enderecos; a && m_fd < 0; a = a->ai_next) {
            const int fd =
                ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (fd < 0) continue;
            int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
            // A non-blocking connect normally reports EINPROGRESS. The socket becomes writable
            // when the attempt ends, whether it succeeded or not, so SO_ERROR has to tell which.
            // On a timeout r stays -1 and the descriptor is closed below.
            if (r != 0 && errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                if (esperar(p, prazo) > 0) {
                    int erro = 0;
                    socklen_t tam = sizeof erro;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &erro, &tam);
                    r = erro == 0 ? 0 : -1;
                }
            }
            if (r == 0) {
                // Requests are short lines that each wait for an answer, so they are sent at once
                // instead of being held back to be joined with later data.
                const int um = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
                m_fd = fd;
            } else {
                ::close(fd);
            }
        }
        ::freeaddrinfo(enderecos);
        if (m_fd < 0) return false;
        // True means only that an answer arrived. Both callers check for "OK" themselves before
        // using the link.
        if (!enviarLinha({"HELLO", servidor}, prazo) || !lerLinha(resposta, prazo)) {
            fechar();
            return false;
        }
        return true;
    }

    // The received bytes go with the link: a partial answer left here would be put in front of the
    // first answer on the next link.
    void fechar() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_recebido.clear();
    }

private:
    bool trocarUmaVez(const Campos& pedido, Campos* resposta) {
        if (m_fd < 0) {
            Campos ola;
            if (!abrir(&ola)) return false;
            // A refused HELLO closes the link, so the next call introduces itself again instead of
            // sending requests on a link that was not accepted.
            if (ola.empty() || ola[0] != "OK") {
                fechar();
                return false;
            }
        }
        const auto prazo = Relogio::now() + std::chrono::milliseconds(tempoLimiteMs());
        if (enviarLinha(pedido, prazo) && lerLinha(resposta, prazo)) return true;
        // Answers carry nothing that ties them to a request. After a timeout the late answer could
        // be taken for that of the next request, so the link is dropped rather than kept.
        fechar();
        return false;
    }

    // Gives a positive number when the socket is ready or has an error, 0 when the deadline has
    // passed and a negative number when poll fails. The remaining time is worked out again on each
    // turn, so interrupting signals do not extend the wait.
    static int esperar(pollfd& p, Relogio::time_point prazo) {
        for (;;) {
            const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now());
            if (falta.count() <= 0) return 0;
            const int r = ::poll(&p, 1, int(falta.count()));
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }

    bool enviarLinha(const Campos& campos, Relogio::time_point prazo) {
        std::string linha;
        for (size_t i = 0; i < campos.size(); ++i) {
            if (i) linha += '\t';
            linha += escapar(campos[i]);
        }
        linha += '\n';
        size_t feito = 0;
        while (feito < linha.size()) {
            // The send may take only part of the line, so feito counts what has left. MSG_NOSIGNAL
            // turns a broken link into an error return; otherwise SIGPIPE could end the program
            // that loaded this library.
            const ssize_t n = ::send(m_fd, linha.data() + feito, linha.size() - feito, MSG_NOSIGNAL);
            if (n > 0) {
                feito += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The send buffer is full: wait for room and go on from feito. A timeout falls
                // through to the failure return.
                pollfd p{m_fd, POLLOUT, 0};
                if (esperar(p, prazo) > 0) continue;
            }
            return false;
        }
        return true;
    }

    // Looks for a complete line in what has already been received before reading more, as one recv
    // may bring several lines or only part of one.
    bool lerLinha(Campos* campos, Relogio::time_point prazo) {
        for (;;) {
            const size_t fim = m_recebido.find('\n');
            if (fim != std::string::npos) {
                std::string linha = m_recebido.substr(0, fim);
                // Only this line and its newline are removed; bytes after them stay for the next
                // call.
                m_recebido.erase(0, fim + 1);
                if (!linha.empty() && linha.back() == '\r') linha.pop_back();
                *campos = separar(linha);
                return true;
            }
            // Tested only while no newline has been found, and before the next read, so the buffer
            // stops at 1048576 + 4096 bytes at most.
            if (m_recebido.size() > kLinhaMaxima) return false;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                m_recebido.append(buf, size_t(n));
                continue;
            }
            if (n == 0) return false; // the PLC closed the link
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            // The socket is non-blocking, so an empty one reports EAGAIN, and the waiting is done
            // here against the deadline.
            pollfd p{m_fd, POLLIN, 0};
            if (esperar(p, prazo) <= 0) return false;
        }
    }

    int m_fd = -1;
    std::string m_recebido;
};

// Guards the table of connections and the handle counter only. It is held briefly, never during
// network traffic, so a slow PLC does not hold up calls on other connections.
std::mutex g_mutex;
std::map<int32_t, std::shared_ptr<Conexao>> g_conexoes;
int32_t g_proximaConexao = 1;

// Returns a shared reference, so the object stays alive for the caller even if DisconnectOPC takes
// it out of the table meanwhile. An unknown handle gives null.
std::shared_ptr<Conexao> conexao(int32_t handle) {
    std::lock_guard<std::mutex> trava(g_mutex);
    const auto it = g_conexoes.find(handle);
    return it == g_conexoes.end() ? nullptr : it->second;
}

bool ok(const Campos& r) {
    return !r.empty() && r[0] == "OK";
}

// UTF-8 to the UTF-16 text of a variant, malloc'd (invalid bytes become U+FFFD).
uint16_t* paraUtf16(const std::string& s) {
    std::vector<uint16_t> u;
    u.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // These values stand unless a branch below matches: a stray byte, or a sequence cut short
        // by the end of the text, gives one U+FFFD and moves on by one byte.
        uint32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
            // The lead byte's low bits are the high bits of the character, and each following byte
            // adds six. For C3 A9, 3 shifted left by 6 is C0, and with 29 it makes E9.
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            // Characters beyond 16 bits become two surrogates of ten bits each: U+1F600 less 10000
            // is F600, whose upper part 3D gives D83D and whose lower part 200 gives DE00.
            cp -= 0x10000;
            u.push_back(uint16_t(0xD800 + (cp >> 10)));
            u.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            u.push_back(uint16_t(cp));
        }
    }
    u.push_back(0);
    // The vector dies with this function, so the text is copied to memory the variant can keep.
    // Null means that the allocation failed, and the caller must test for it.
    auto* r = static_cast<uint16_t*>(std::malloc(u.size() * sizeof(uint16_t)));
    if (r) std::memcpy(r, u.data(), u.size() * sizeof(uint16_t));
    return r;
}

// Reads up to the first zero unit, so the text must be terminated; a null pointer counts as an
// empty text.
std::string deUtf16(const uint16_t* u) {
    std::string s;
    if (!u) return s;
    for (size_t i = 0; u[i]; ++i) {
        uint32_t cp = u[i];
        // Reading u[i + 1] stays within the text: at worst it is the terminator, which fails the
        // range test. For D83D DE00 the sum is 10000 + F400 + 200, that is 1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            // The character is cut into groups of six bits from the top, behind a lead byte that
            // tells the length: E9 becomes C3 A9.
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }
    return s;
}

// The item of a handle in a group of a connection; WT_OK or the code of what is unknown.
int32_t localizar(Conexao& c, int32_t grupo, int32_t item, std::string* nome) {
    // Works on the client's own tables without any traffic, and needs the connection's mutex held.
    // An item that exists in another group counts as unknown, and on an error the name is left
    // untouched.
    if (!c.grupos.count(grupo)) return WT_E_GROUP;
    const auto it = c.itens.find(item);
    if (item == 0 || it == c.itens.end() || it->second.grupo != grupo) return WT_E_ITEM;
    *nome = it->second.nome;
    return WT_OK;
}

} // namespace

extern "C" {

int32_t ConnectOPC(const char* machineName, const char* serverName, int32_t enableBuffering) {
    (void)machineName; // the PLC's address says where it is
    (void)enableBuffering;
    auto c = std::make_shared<Conexao>();
    c->servidor = serverName ? serverName : "";
    // The server name is tried as an address first, then PA_WTCLIENT_PLC. HELLO carries the server
    // name in both cases, so the PLC sees the name the caller asked for.
    if (!analisarEndereco(c->servidor, &c->host, &c->porta)) {
        const char* ambiente = std::getenv("PA_WTCLIENT_PLC");
        if (!ambiente || !analisarEndereco(ambiente, &c->host, &c->porta)) {
            // The caller only sees -1: the integrator is told why, once per attempt, in one line.
            std::string nome = c->servidor;
            // Control characters are replaced so that a name containing a newline cannot break the
            // message into several lines.
            for (char& ch : nome)
                if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
            std::fprintf(stderr,
                         "libWTClient: servidor OPC \"%s\" não é host:porta e PA_WTCLIENT_PLC %s; "
                         "conexão recusada\n",
                         nome.c_str(), ambiente ? "também não é host:porta" : "não está definida");
            std::fflush(stderr);
            return -1;
        }
    }
    Campos ola;
    // The link is opened before g_mutex is taken, because it may wait for the whole time limit. On
    // any failure the object is dropped, and its destructor closes the link.
    if (!c->abrir(&ola) || !ok(ola)) return -1;
    std::lock_guard<std::mutex> trava(g_mutex);
    if (g_proximaConexao == INT32_MAX) return -1;
    const int32_t handle = g_proximaConexao++;
    g_conexoes[handle] = c;
    return handle;
}

int32_t AddOPCGroup(int32_t connection, const char* groupName, int32_t* updateRate, float* deadband) {
    (void)deadband; // the PLC reports every change
    const auto c = conexao(connection);
    if (!c) return 0;
    std::lock_guard<std::mutex> trava(c->mutex);
    if (c->proximoGrupo == INT32_MAX) return 0;
    // The group exists only on this side and the PLC is not told. Two groups with the same name
    // are two separate handles.
    const int32_t handle = c->proximoGrupo++;
    c->grupos[handle] = groupName ? groupName : "";
    // The rate is also an output: a negative one is returned to the caller as 0, and others are
    // left as given.
    if (updateRate && *updateRate < 0) *updateRate = 0;
    return handle;
}

int32_t NumberOfOPCItems(int32_t connection) {
    const auto c = conexao(connection);
    if (!c) return WT_E_CONNECTION;
    std::lock_guard<std::mutex> trava(c->mutex);
    Campos r;
    if (!c->trocar({"LIST"}, &r)) return WT_E_PLC;
    if (!ok(r) || r.size() < 2) return WT_E_REFUSED;
    // Names start at the third field, after the status and one field that is not used here. The
    // list is kept because GetOPCItemName takes its indices from it.
    c->listaItens.assign(r.begin() + 2, r.end());
    return int32_t(c->listaItens.size());
}

int32_t GetOPCItemName(int32_t connection, int32_t itemIndex, char* nameBuffer, int32_t bufferSize) {
    if (!nameBuffer || bufferSize <= 0) return WT_E_ARGUMENT;
    nameBuffer[0] = '\0';
    const auto c = conexao(connection);
    if (!c) return WT_E_CONNECTION;
    std::lock_guard<std::mutex> trava(c->mutex);
    // An index refers to the list as last fetched, so names stay consistent while the caller walks
    // through them. The PLC is asked only when that list is empty; calling NumberOfOPCItems
    // refreshes it.
    if (c->listaItens.empty()) {
        Campos r;
        if (!c->trocar({"LIST"}, &r)) return WT_E_PLC;
        if (!ok(r) || r.size() < 2) return WT_E_REFUSED;
        c->listaItens.assign(r.begin() + 2, r.end());
    }
    if (itemIndex < 0 || size_t(itemIndex) >= c->listaItens.size()) return WT_E_ARGUMENT;
    const std::string& nome = c->listaItens[size_t(itemIndex)];
    // One byte is reserved for the terminator: a buffer of 8 receives at most 7 bytes. A longer
    // name is cut and the result is still WT_OK.
    const size_t n = std::min(nome.size(), size_t(bufferSize - 1));
    std::memcpy(nameBuffer, nome.data(), n);
    nameBuffer[n] = '\0';
    return WT_OK;
}

int32_t AddOPCItem(int32_t connection, int32_t group, const char* itemName) {
    if (!itemName) return 0;
    const auto c = conexao(connection);
    if (!c) return 0;
    std::lock_guard<std::mutex> trava(c->mutex);
    if (!c->grupos.count(group) || c->proximoItem == INT32_MAX) return 0;
    Campos r;
    // The PLC must accept the name before a handle is given out, so a refused name uses up no
    // number. Adding the same name again gives another independent handle.
    if (!c->trocar({"ITEM", itemName}, &r) || !ok(r)) return 0;
    const int32_t handle = c->proximoItem++;
    c->itens[handle] = Item{group, itemName};
    return handle;
}

int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant* value, WTFileTime* timeStamp,
                    int32_t* quality) {
    if (!value) return WT_E_ARGUMENT;
    const auto c = conexao(connection);
    if (!c) return WT_E_CONNECTION;
    std::lock_guard<std::mutex> trava(c->mutex);
    std::string nome;
    if (const int32_t e = localizar(*c, group, item, &nome); e != WT_OK) return e;
    Campos r;
    // No usable answer came, even after the retry in trocar(). The quality is reported here and
    // for a refusal, but not for a wrong argument or an unknown handle, where nothing was asked.
    if (!c->trocar({"READ", nome}, &r)) {
        if (quality) *quality = WT_QUALITY_COMM_FAILURE;
        return WT_E_PLC;
    }
    // A good answer has five fields: status, quality, time stamp, type letter and value.
    if (!ok(r) || r.size() < 5) {
        if (quality) *quality = WT_QUALITY_CONFIG_ERROR;
        return WT_E_REFUSED;
    }
    // Cleared only once the answer has been accepted, so after a failure the caller's variant
    // still holds its former content. A type letter not handled below leaves it as cleared.
    WTVariantClear(value);
    const std::string& tipo = r[3];
    const std::string valor = r.size() > 4 ? r[4] : std::string();
    if (tipo == "I") {
        value->vt = WT_VT_I4;
        value->u.lVal = int32_t(std::strtol(valor.c_str(), nullptr, 10));
    } else if (tipo == "R") {
        value->vt = WT_VT_R8;
        value->u.dblVal = std::strtod(valor.c_str(), nullptr);
    } else if (tipo == "S") {
        value->u.bstrVal = paraUtf16(valor);
        // The type is set after the pointer, so a failed allocation is reported as an empty
        // variant instead of a text with a null pointer.
        value->vt = value->u.bstrVal ? WT_VT_BSTR : WT_VT_EMPTY;
    }
    if (quality) *quality = int32_t(std::strtol(r[1].c_str(), nullptr, 10));
    if (timeStamp) *timeStamp = WTFileTime(std::strtoull(r[2].c_str(), nullptr, 10));
    return WT_OK;
}

int32_t ConvertFileTimeToVBDate(const WTFileTime* fileTime, double* vbDate) {
    if (!fileTime || !vbDate) return WT_E_ARGUMENT;
    // 1601-01-01 to 1970-01-01 in 100-ns units; 1899-12-30 to 1970-01-01 in days.
    constexpr long double kUnixEmFileTime = 116444736000000000.0L;
    constexpr double kUnixEmDiasOle = 25569.0;
    // The file time is an 18-digit count, more than a double holds exactly, so the subtraction is
    // done in long double and only the final day number is rounded to double.
    const long double segundosUnix = ((long double)*fileTime - kUnixEmFileTime) / 1e7L;
    const time_t t = time_t(segundosUnix);
    tm local{};
    long deslocamento = 0;
    // The offset is the one in force at that instant, so summer time is respected; if the
    // conversion fails it stays 0 and the result is in UTC. For 116444736000000000 at UTC-3,
    // segundosUnix is 0 and the offset -10800, which gives 25569 - 0.125 = 25568.875.
    if (::localtime_r(&t, &local)) deslocamento = local.tm_gmtoff;
    *vbDate = double(kUnixEmDiasOle + (segundosUnix + deslocamento) / 86400.0L);
    return WT_OK;
}

int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item, const WTVariant* value,
                     int32_t reserved) {
    (void)reserved;
    if (!value) return WT_E_ARGUMENT;
    const auto c = conexao(connection);
    if (!c) return WT_E_CONNECTION;
    std::lock_guard<std::mutex> trava(c->mutex);
    std::string nome;
    if (const int32_t e = localizar(*c, group, item, &nome); e != WT_OK) return e;
    std::string tipo, texto;
    char numero[64];
    switch (value->vt) {
    case WT_VT_EMPTY:
        // The text stays empty but is still sent, so a WRITE request has four fields for every
        // type.
        tipo = "E";
        break;
    case WT_VT_I4:
        tipo = "I";
        texto = std::to_string(value->u.lVal);
        break;
    case WT_VT_R8:
        tipo = "R";
        // Seventeen significant digits are enough for the PLC side to recover exactly the same
        // double.
        std::snprintf(numero, sizeof numero, "%.17g", value->u.dblVal);
        texto = numero;
        break;
    case WT_VT_BSTR:
        tipo = "S";
        texto = deUtf16(value->u.bstrVal);
        break;
    default:
        // An unsupported type is refused before anything is sent.
        return WT_E_ARGUMENT;
    }
    Campos r;
    if (!c->trocar({"WRITE", nome, tipo, texto}, &r)) return WT_E_PLC;
    return ok(r) ? WT_OK : WT_E_REFUSED;
}

int32_t RemoveOPCItem(int32_t connection, int32_t group, int32_t item) {
    const auto c = conexao(connection);
    if (!c) return WT_E_CONNECTION;
    std::lock_guard<std::mutex> trava(c->mutex);
    std::string nome;
    if (const int32_t e = localizar(*c, group, item, &nome); e != WT_OK) return e;
    // Only the local entry goes; the PLC is not told. The handle is unknown from now on, even if
    // the same name is added again.
    c->itens.erase(item);
    return WT_OK;
}

int32_t RemoveOPCGroup(int32_t connection, int32_t group) {
    const auto c = conexao(connection);
    if (!c) return WT_E_CONNECTION;
    std::lock_guard<std::mutex> trava(c->mutex);
    if (!c->grupos.erase(group)) return WT_E_GROUP;
    // The group's items go with it, otherwise they would stay in the table with no group through
    // which to reach or remove them. The iterator continues from what erase() returns, since the
    // erased one is no longer valid.
    for (auto it = c->itens.begin(); it != c->itens.end();)
        it = it->second.grupo == group ? c->itens.erase(it) : std::next(it);
    return WT_OK;
}

int32_t DisconnectOPC(int32_t connection) {
    // Declared before the lock on its mutex, so that it is destroyed after it: the mutex lives
    // inside the object and must be released before the last reference goes.
    std::shared_ptr<Conexao> c;
    {
        std::lock_guard<std::mutex> trava(g_mutex);
        const auto it = g_conexoes.find(connection);
        if (it == g_conexoes.end()) return WT_E_CONNECTION;
        c = it->second;
        // Taken out of the table first, so new calls with this handle fail at once while this one
        // waits for the connection's mutex. A second disconnect gives WT_E_CONNECTION.
        g_conexoes.erase(it);
    }
    // A call still running on it finishes first; the link closes with the last reference.
    std::lock_guard<std::mutex> trava(c->mutex);
    c->fechar();
    return WT_OK;
}

} // extern "C"
