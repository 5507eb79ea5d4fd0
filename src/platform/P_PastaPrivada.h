#pragma once
// Folders and files of the station's own in places other users may write to.
//
// The station may run with more rights than the people who can write to a shared folder: what
// it keeps there (serial port settings, journals, print files) must be where nobody else can
// plant a link or a file for it to follow or trust. So such a folder is created owner-only, opened
// without following a link, and checked to belong to the station's user; anything else found at
// its name is set aside (renamed, never entered nor followed, kept for a person to look at) and a
// folder of ours is made in its place.
#include <QString>

namespace pa {

// The folder `pasta` as a folder of ours (0700), created with its missing parents when needed;
// whatever stands at that name and is not such a folder is set aside as "<pasta>.afastada.<random>".
// `descricao` names the folder in the messages. No trailing separator. Throws pa::Exception when
// the folder cannot be had.
QString PastaPrivada(const QString& pasta, const QString& descricao);

// The file `arquivo` may be opened by the station: it is missing, or it is a regular file of the
// station's user (not a link). Anything else there is set aside as "<arquivo>.afastado.<random>";
// the new name is returned (empty when nothing was set aside). Throws pa::Exception when it cannot
// be set aside.
QString AfastarArquivoEstranho(const QString& arquivo, const QString& descricao);

// A random text of letters and digits (names of things set aside).
QString TextoAleatorio(int tamanho);

} // namespace pa
