#pragma once
// Load-time set-up, the three entry points and the tear-down of the module.
#include <QDateTime>
#include <QString>

// True when the server's and the local clocks differ by more than three hours either way.
bool RelogiosDivergem(const QDateTime& servidor, const QDateTime& local);

// Reads and consumes the host's session parameters ("*BDE*" rows) as name=value lines.
QString LeParametrosSessao();

void InicializarModulo(); // load-time set-up; runs once
void ModuloDBSync(const QString& handle);
void ModuloAbrirEstacao(bool modal);
void ModuloLibExit();
