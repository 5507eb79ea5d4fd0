/*
 * Reads the automatic production table through a TQuery, in ascending id order, and turns each row
 * into one Status. An empty table gives an empty list. A limit above 0 adds an id filter to the
 * SQL text; 0 or a negative value reads the whole table.
 */
#include "LinhasStatus.h"

#include "P_Query.h"

namespace pa::test {

QList<Status> linhasDeStatus(double abaixoDe) {
    pa::TQuery q;
    q.SQL.SetText(
        QStringLiteral("SELECT mensagem_erro, string_plc, data_producao, id_pre_etiqueta,\n"
                       "       id_lote_entrada, id_linha_producao, id_tabela_pcp, origem_automatica\n"
                       "  FROM zelta_pcp.producao_automatica\n") +
        (abaixoDe > 0 ? QStringLiteral(" WHERE id_producao_automatica < :abaixo\n") : QString()) +
        QStringLiteral(" ORDER BY id_producao_automatica"));
    // The text holds :abaixo only under this same condition, so the two tests must stay alike.
    if (abaixoDe > 0) q.ParamByName(QStringLiteral("abaixo")).setAsFloat(abaixoDe);
    q.Open();
    QList<Status> r;
    for (q.First(); !q.Eof(); q.Next())
        r << Status{
            q.FieldByName("mensagem_erro").AsString(),    q.FieldByName("string_plc").AsString(),
            q.FieldByName("data_producao").AsVariant(),   q.FieldByName("id_pre_etiqueta").AsVariant(),
            q.FieldByName("id_lote_entrada").AsVariant(), q.FieldByName("id_linha_producao").AsVariant(),
            q.FieldByName("id_tabela_pcp").AsVariant(),   q.FieldByName("origem_automatica").AsVariant()};
    return r;
}

} // namespace pa::test
