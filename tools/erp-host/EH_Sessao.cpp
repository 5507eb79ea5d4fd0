/*
 * Sets up the module's data module on the host's open connection for the lifetime of one object,
 * and on destruction stops the module's threads before freeing it.
 */
#include "EH_Sessao.h"

#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "U_Datamodule_Library.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSessao, "pa.erphost.sessao")

namespace erphost {

SessaoModulo::SessaoModulo(const QString& conexao, double empresa) {
    pa::ThreadRegistry::restartModule();
    QLocale::setDefault(QLocale(pa::setting(pa::settings::kLocale, QStringLiteral("pt_BR")).toString()));
    DataModule_Library = new TDataModule_Library(QCoreApplication::instance());
    DataModule_Library->Database1.SetHandle(conexao);
    DataModule_Library->Database1.SetSessionCompany(empresa);
}

SessaoModulo::~SessaoModulo() {
    if (!pa::ThreadRegistry::shutdownModule(60000)) {
        // Freeing the data module under a running thread would crash it: the process ends anyway.
        qCWarning(lcSessao) << "threads still running at the end:" << pa::ThreadRegistry::activeNames();
        // The global and its module stay in place for the threads still using them.
        return;
    }
    if (TDataModule_Library* d = DataModule_Library) {
        // Cleared first so the global never points at a half-destroyed module.
        DataModule_Library = nullptr;
        delete d;
    }
}

} // namespace erphost
