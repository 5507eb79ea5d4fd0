#include "U_ArquivoImpressao.h"

#include "P_Exception.h"
#include "P_Settings.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcArquivoImpressao, "pa.labels.arquivoimpressao")

namespace arquivoimpressao {

namespace {

const QString kNomePasta = QStringLiteral("ZELTA");
// The random part of a reservation folder's name: 16 letters and digits (about 95 bits).
constexpr int kTamanhoAleatorio = 16;
const QString kAlfabeto = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
// Renamings of a print file name in use before the label stops.
constexpr int kMaxRenomeacoes = 11;

QByteArray nativo(const QString& caminho) {
    return QFile::encodeName(caminho);
}

QString aleatorio() {
    QString r;
    r.reserve(kTamanhoAleatorio);
    for (int i = 0; i < kTamanhoAleatorio; ++i)
        r += kAlfabeto[int(QRandomGenerator::system()->bounded(quint32(kAlfabeto.size())))];
    return r;
}

bool ehAleatorio(QStringView t) {
    if (t.size() != kTamanhoAleatorio) return false;
    for (const QChar c : t)
        if (!kAlfabeto.contains(c)) return false;
    return true;
}

// A print file of that name is in use: a reservation of it, or anything else at that name (a
// file left from before, or something planted there).
bool emUso(const QString& pasta, const QString& nome) {
    struct stat st {};
    if (::lstat(nativo(pasta + nome).constData(), &st) == 0) return true;
    const QString prefixo = nome + QLatin1Char('.');
    const QStringList entradas =
        QDir(pasta).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& e : entradas)
        if (e.startsWith(prefixo) && ehAleatorio(QStringView(e).mid(prefixo.size()))) return true;
    return false;
}

} // namespace

QString PastaTemporariaModulo() {
    QString base = pa::setting(QString::fromLatin1(pa::settings::kTempFolder)).toString().trimmed();
    if (base.isEmpty()) base = QDir::tempPath();
    if (base.isEmpty()) base = QStringLiteral("/tmp");
    base = QDir::cleanPath(base);
    if (!QDir().mkpath(base)) qCWarning(lcArquivoImpressao) << "cannot create the temporary folder" << base;
    return base;
}

QString PastaPrivada() {
    const QString pasta = PastaTemporariaModulo() + QLatin1Char('/') + kNomePasta;
    const QByteArray p = nativo(pasta);
    for (int tentativa = 0; tentativa < 3; ++tentativa) {
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
            throw pa::Exception(QStringLiteral("Não foi possível criar a pasta de impressão %1: %2")
                                    .arg(pasta, qt_error_string(errno)));
        // Opened without following a link, so that what is checked is what is used.
        const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            const bool nossa = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
            const bool privada = nossa && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
            const int erro = errno;
            ::close(fd);
            if (privada) return pasta + QLatin1Char('/');
            if (nossa)
                throw pa::Exception(QStringLiteral("Não foi possível restringir a pasta de impressão %1: %2")
                                        .arg(pasta, qt_error_string(erro)));
        } else if (errno == ENOENT) {
            continue; // gone meanwhile
        } else if (errno != ELOOP && errno != ENOTDIR) {
            throw pa::Exception(QStringLiteral("Não foi possível abrir a pasta de impressão %1: %2")
                                    .arg(pasta, qt_error_string(errno)));
        }
        // A link, a file or someone else's folder: set aside as it is (never entered nor followed)
        // for whoever wants to look at it, and a folder of ours made in its place.
        const QString aParte = pasta + QStringLiteral(".afastada.") + aleatorio();
        if (::rename(p.constData(), nativo(aParte).constData()) != 0)
            throw pa::Exception(
                QStringLiteral("A pasta de impressão %1 não é uma pasta do usuário da estação "
                               "e não pôde ser posta de lado: %2")
                    .arg(pasta, qt_error_string(errno)));
        qCWarning(lcArquivoImpressao)
            << pasta << "was not a folder of the station's own; set aside as" << aParte;
    }
    throw pa::Exception(QStringLiteral("Não foi possível obter a pasta de impressão %1").arg(pasta));
}

QString Reservar(const QString& pasta, const QString& numeroCaixa) {
    // The box number comes from the line and the database: it names a file, never a path.
    QString caixa = numeroCaixa;
    for (QChar& c : caixa)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) c = QLatin1Char('_');
    const QString base = QStringLiteral("etiqueta_") + caixa;
    QString nome = base;
    int renomeacoes = 0;
    while (emUso(pasta, nome)) {
        if (renomeacoes == kMaxRenomeacoes) return {};
        nome = base + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_HH_mm_ss"));
        ++renomeacoes;
    }
    for (int tentativa = 0; tentativa < 8; ++tentativa) {
        const QString reserva = pasta + nome + QLatin1Char('.') + aleatorio();
        if (::mkdir(nativo(reserva).constData(), 0700) == 0) return reserva + QLatin1Char('/') + nome;
        if (errno != EEXIST)
            throw pa::Exception(QStringLiteral("Não foi possível reservar o arquivo de impressão %1: %2")
                                    .arg(pasta + nome, qt_error_string(errno)));
    }
    throw pa::Exception(
        QStringLiteral("Não foi possível reservar o arquivo de impressão %1").arg(pasta + nome));
}

void Criar(QFile& f, const QString& caminho) {
    const int fd =
        ::open(nativo(caminho).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw pa::Exception(QStringLiteral("Não foi possível criar o arquivo de impressão %1: %2")
                                .arg(caminho, qt_error_string(errno)));
    if (!f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw pa::Exception(QStringLiteral("Não foi possível criar o arquivo de impressão %1: %2")
                                .arg(caminho, f.errorString()));
    }
}

void Liberar(const QString& caminho) {
    if (caminho.isEmpty()) return;
    ::unlink(nativo(caminho).constData()); // a link there would go, never what it points to
    const QString reserva = QFileInfo(caminho).path();
    const QString nomeReserva = QFileInfo(reserva).fileName();
    const QString prefixo = QFileInfo(caminho).fileName() + QLatin1Char('.');
    if (nomeReserva.startsWith(prefixo) && ehAleatorio(QStringView(nomeReserva).mid(prefixo.size())))
        ::rmdir(nativo(reserva).constData());
}

} // namespace arquivoimpressao
