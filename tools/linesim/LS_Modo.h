#pragma once
// One piece of simulated equipment. Each mode declares its own command-line options (prefixed
// with its name: --printer, --printer-out, ...), is selected when its main option is given, and
// starts its listeners on the user-interface-less event loop of the process.
#include "LS_Registro.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

class LsReprodutor;
class LsLeitor;
class LsBalanca;

// What the modes of one process share.
struct LsContexto {
    LsRegistro registro;
    // Every script player, started together once all modes are ready.
    QList<LsReprodutor*> reprodutores;
    LsLeitor* leitor = nullptr;
    // Scales without a script of their own: they show the weight of the reader's boxes.
    QList<LsBalanca*> balancasSeguidoras;
};

class LsModo {
public:
    virtual ~LsModo() = default;
    // The option that selects the mode, e.g. "printer".
    virtual QString nome() const = 0;
    virtual void declararOpcoes(QCommandLineParser& parser) const = 0;
    // Starts the mode; on success returns the line announced on standard output (for example
    // "printer 127.0.0.1:9100"), on failure an empty text with the reason in `erro`.
    virtual QString iniciar(const QCommandLineParser& parser, const QHostAddress& endereco,
                            LsContexto& contexto, QString* erro) = 0;
};

// Every mode the simulator knows, in the order they are announced.
std::vector<std::unique_ptr<LsModo>> TodosOsModos();
// The options every playing mode shares (--script, --interval, ...).
void DeclararOpcoesGerais(QCommandLineParser& parser);
