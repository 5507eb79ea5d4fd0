#pragma once
// Where the print files of field layouts are written, and how.
//
// The station may run with more rights than the people who can write to the temporary folder, and
// the name of a print file is made from the box number, which anyone can read off a label. So the
// files live in a folder of the station's own, "ZELTA" under the module's temporary folder, that
// only the station's user can enter; whatever stands at that name and is not such a folder (a
// link, a file, someone else's folder) is set aside first. Each print file gets a folder of its
// own in there, whose name has a random part, and is created there exclusively, never through a
// link. The file itself carries the name the printer is shown ("etiqueta_" + box number, renamed
// while that name is in use).
#include <QFile>
#include <QString>

namespace arquivoimpressao {

// The module's temporary folder: the setting Station/TempFolder, else the system's; created when
// missing. No trailing separator.
QString PastaTemporariaModulo();

// The station's folder of print files, with a trailing separator: created owner-only (0700) when
// missing, made owner-only when it is ours, set aside and made anew when it is not a folder of
// ours. Throws pa::Exception when it cannot be had.
QString PastaPrivada();

// Reserves a print file for box `numeroCaixa` in `pasta` (PastaPrivada()) and returns its path; the
// file is made by Criar(). Its name is "etiqueta_" + the box number (any "/", "\" or control
// character as "_"); while a print file of that name is in use the name gets the current time
// ("ddMMyy_HH_mm_ss"), at most 11 times: an empty result then means that no name was free. Throws
// pa::Exception when the reservation cannot be made.
QString Reservar(const QString& pasta, const QString& numeroCaixa);

// Creates the reserved print file (owner-only, exclusively, not through a link) and opens `f` on
// it for writing. Throws pa::Exception with the system's reason.
void Criar(QFile& f, const QString& caminho);

// Removes the print file and its reservation; anything else is left alone.
void Liberar(const QString& caminho);

} // namespace arquivoimpressao
