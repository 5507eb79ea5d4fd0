#pragma once
// The error label of a refused box: its status row's id printed in the error layout of a line.
// The window prints it from its own queries, the reading thread from its run's copies.
#include <QString>

class QObject;

struct TDestinoEtiquetaErro {
    QString portaImpressora;
    double idLayout = 0;
    QString nomeTerminal;
    // The object the label batch's window steps are bound to.
    QObject* contexto = nullptr;
};

// The error layout of a line (0 when the line has none or does not exist).
double LayoutErroDaLinha(double idLinha);

// Prints `qtd` labels of the status row `numeroCaixa` and waits for the job; false when it could
// not be made or sent (the reason is logged).
bool ImprimirEtiquetasErro(const TDestinoEtiquetaErro& destino, int qtd, double idioma,
                           const QString& numeroCaixa);
