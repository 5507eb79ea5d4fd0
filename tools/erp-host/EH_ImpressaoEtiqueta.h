#pragma once
// One label batch started by the host itself (a reprint, a test label, a label of the ERP's own
// screens), from a label record given as JSON: the batch runs on the module's label thread as
// the station's do, its messages are printed as the headless station prints its message boxes,
// and its result is one line on standard output.
#include <QString>

namespace erphost {

// `conexao` is the host's open connection, with the role and the session's company already set.
// Returns 0 when the label was printed, 1 when it was not (refused, cancelled, not sent), 2 for
// a file that is not a label record.
int ImprimirEtiqueta(const QString& arquivo, const QString& conexao, double empresa);

} // namespace erphost
