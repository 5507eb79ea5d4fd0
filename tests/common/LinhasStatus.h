#pragma once
// The status rows the station wrote (zelta_pcp.producao_automatica), oldest first, as the station
// suites compare them.
#include <QList>
#include <QString>
#include <QVariant>

namespace pa::test {

struct Status {
    QString mensagem;
    QString stringPlc;
    QVariant dataProducao;
    QVariant preEtiqueta;
    QVariant loteEntrada;
    QVariant linha;
    QVariant ordem;  // id_tabela_pcp
    QVariant origem; // origem_automatica
};

// Rows with an id below `abaixoDe` only (a fixture's own rows have higher ids); 0: every row.
QList<Status> linhasDeStatus(double abaixoDe = 0);

} // namespace pa::test
