#pragma once
// The module's database session inside the host program, for the host's own work with the
// module's units (the commissioning report, a label printed from a record): "Data_Base" resolves
// to the host's connection on this thread, and worker threads (the label executor) open their own
// connections from the settings, enable the role and take the session's company, as they do in
// the module.
#include <QString>

namespace erphost {

class SessaoModulo {
public:
    // `conexao` is the host's open connection (a QSqlDatabase connection name).
    SessaoModulo(const QString& conexao, double empresa);
    // Waits for the label executor's workers and every other thread of the units before the data
    // module goes.
    ~SessaoModulo();
    SessaoModulo(const SessaoModulo&) = delete;
    SessaoModulo& operator=(const SessaoModulo&) = delete;
};

} // namespace erphost
