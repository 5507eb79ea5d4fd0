#pragma once
// Where the station's name comes from, for telling an integrator which row of the station's
// parameters is meant (NomeEstacao gives the name alone).
#include <QPair>
#include <QString>

// The name and its source: "ClientName", "Station/Name" or "nome da máquina".
QPair<QString, QString> NomeEstacaoComOrigem();
