#pragma once
// The commissioning report (--check): one line per check of a station and its lines, "OK" or
// "FAIL" with what is wrong and what to do. Nothing is changed in the database and nothing is
// sent to equipment or printers: ports are opened and closed, servers connected to and left.
#include <QString>
#include <optional>

namespace erphost {

struct OpcoesVerificacao {
    QString schema;                 // folder of the schema scripts the database must have applied
    double empresa = 1;             // the host session's company
    std::optional<qlonglong> linha; // the line to check too; 0 = every line of the station
};

// Prints the report on standard output; 0 when every check passed, 1 otherwise.
int Verificar(const OpcoesVerificacao& op);

} // namespace erphost
