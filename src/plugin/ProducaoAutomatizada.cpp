// The module's exported entry points. The host calls DBSync once after loading,
// Ex_F_ProducaoAutomatizada each time the station is opened, and LibExit before unloading.
#include "U_Medicao.h"
#include "U_Modulo.h"

#include <QCoreApplication>

#define PA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Load-time set-up, when the host already runs its application object; otherwise the first
// entry point does it.
struct CargaModulo {
    CargaModulo() { InicializarModulo(); }
} g_carga;
} // namespace

// The first and third arguments carry nothing the module uses.
PA_EXPORT void DBSync(void* /*ignorado*/, const char* handle, void* /*ignorado*/) {
    ModuloDBSync(QString::fromUtf8(handle ? handle : ""));
    IniciarMedicao();
}

PA_EXPORT void Ex_F_ProducaoAutomatizada(void* /*ignorado*/, bool modal) {
    ModuloAbrirEstacao(modal);
}

PA_EXPORT void LibExit() {
    GravarMedicao();
    ModuloLibExit();
}
