/*
 * Checks what really stands at a folder or file name and renames away what does not belong to the
 * effective user. PastaPrivada works in a loop: make the folder, open it, check owner and mode
 * through the descriptor, and after setting a foreign entry aside start over.
 * AfastarArquivoEstranho makes a single check and never creates the file. Both take the suffix of
 * the new name from TextoAleatorio.
 */
#include "P_PastaPrivada.h"

#include "P_Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPastaPrivada, "pa.platform.pastaprivada")

namespace pa {

namespace {
QByteArray nativo(const QString& caminho) {
    return QFile::encodeName(caminho);
}
} // namespace

QString TextoAleatorio(int tamanho) {
    static const QString alfabeto =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString r;
    r.reserve(tamanho);
    // bounded(62) gives 0 to 61, one index for each letter or digit of the alphabet.
    for (int i = 0; i < tamanho; ++i)
        r += alfabeto[int(QRandomGenerator::system()->bounded(quint32(alfabeto.size())))];
    return r;
}

QString PastaPrivada(const QString& caminho, const QString& descricao) {
    // No trailing separator may remain: the suffix added below would then name something inside
    // the folder instead of beside it.
    const QString pasta = QDir::cleanPath(QDir(caminho).absolutePath());
    const QString pai = QFileInfo(pasta).absolutePath();
    if (!QDir().mkpath(pai))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1 (%2)").arg(pai, descricao));
    const QByteArray p = nativo(pasta);
    // A pass that ends in a rename, or finds the folder gone, goes back to mkdir; after three such
    // passes the throw at the end gives up.
    for (int tentativa = 0; tentativa < 3; ++tentativa) {
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
            throw Exception(QStringLiteral("Não foi possível criar a %1 %2: %3")
                                .arg(descricao, pasta, qt_error_string(errno)));
        // Opened without following a link, so that what is checked is what is used.
        const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            const bool nossa = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
            // The mask includes the setuid, setgid and sticky bits, so 02700 is reset just as 0755
            // is. fchmod is tried only on a folder already known to be ours.
            const bool privada = nossa && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
            // Saved before close(), which may change errno.
            const int erro = errno;
            ::close(fd);
            if (privada) return pasta;
            if (nossa)
                throw Exception(QStringLiteral("Não foi possível restringir a %1 %2: %3")
                                    .arg(descricao, pasta, qt_error_string(erro)));
        } else if (errno == ENOENT) {
            continue; // gone meanwhile
        } else if (errno != ELOOP && errno != ENOTDIR) {
            // Of the open errors, only ELOOP and ENOTDIR go on to the rename; after others what
            // stands there is unknown, so it stays in place.
            throw Exception(QStringLiteral("Não foi possível abrir a %1 %2: %3")
                                .arg(descricao, pasta, qt_error_string(errno)));
        }
        // A link, a file or someone else's folder: set aside as it is, and a folder of ours made
        // in its place.
        const QString aParte = pasta + QStringLiteral(".afastada.") + TextoAleatorio(16);
        if (::rename(p.constData(), nativo(aParte).constData()) != 0)
            throw Exception(QStringLiteral("A %1 %2 não é uma pasta do usuário da estação e não pôde ser "
                                           "posta de lado: %3")
                                .arg(descricao, pasta, qt_error_string(errno)));
        qCWarning(lcPastaPrivada).noquote()
            << pasta << "was not a folder of the station's own; set aside as" << aParte;
    }
    throw Exception(QStringLiteral("Não foi possível obter a %1 %2").arg(descricao, pasta));
}

QString AfastarArquivoEstranho(const QString& arquivo, const QString& descricao) {
    const QByteArray a = nativo(arquivo);
    struct stat st {};
    // lstat describes a link itself, not its target, so even a link to a file of ours fails the
    // S_ISREG test and is renamed.
    if (::lstat(a.constData(), &st) != 0) {
        if (errno == ENOENT) return {};
        throw Exception(QStringLiteral("Não foi possível verificar o %1 %2: %3")
                            .arg(descricao, arquivo, qt_error_string(errno)));
    }
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) return {};
    const QString aParte = arquivo + QStringLiteral(".afastado.") + TextoAleatorio(16);
    if (::rename(a.constData(), nativo(aParte).constData()) != 0)
        throw Exception(QStringLiteral("O %1 %2 não é um arquivo do usuário da estação e não pôde ser posto "
                                       "de lado: %3")
                            .arg(descricao, arquivo, qt_error_string(errno)));
    qCWarning(lcPastaPrivada).noquote()
        << arquivo << "was not a file of the station's own; set aside as" << aParte;
    return aParte;
}

} // namespace pa
