// Separation lots and their sample boxes.
#include "U_ThreadLeitura.h"

// Tells whether a box's sequence is among the drawn sample positions, and discards the held lot
// plan.
void TThreadLeitura::SepararLote() {}
void TThreadLeitura::GravarLoteSeparacao() {
    m_planoLote.reset();
}
bool TThreadLeitura::CaixaSorteada(int sequencia) const {
    return vAmostrasSorteadas.contains(sequencia);
}
QList<int> TThreadLeitura::SortearPosicoes(int, int, bool) {
    return {};
}
