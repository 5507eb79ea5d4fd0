// The production order, item and dates of a box.
#include "U_ThreadLeitura.h"

// Gives the production day of a moment by comparing HH:mm texts: with a day start of 06:00, 05:59
// still belongs to the previous date and 06:00 to the new one. A blank start keeps the calendar
// date.
QDate TThreadLeitura::DiaProducao(const QDateTime& agora, const QString& horaInicioDia) {
    const QString hora = agora.time().toString(QStringLiteral("HH:mm"));
    if (!horaInicioDia.trimmed().isEmpty() && hora < horaInicioDia.trimmed()) return agora.date().addDays(-1);
    return agora.date();
}

void TThreadLeitura::CarregarOrdemProducao(const QString&) {}
void TThreadLeitura::SelecionarOrdemProducao(const QString&) {}
void TThreadLeitura::RefazBuscaPrioridade() {}
void TThreadLeitura::DefinirDataProducao() {}
double TThreadLeitura::PecasRestantes(const QString&) {
    return 0;
}
