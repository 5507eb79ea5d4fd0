// The SQL texts of the station's queries, each named after the query that runs it.
#include "U_ConsultasEstacao.h"
#include "U_DiarioOffline.h"
#include "U_Fornecedor.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ProducaoAutomatizada_Grade.h"

#include <QStringList>

namespace {
// Active automated lines of a permitted company that the session's user is assigned to.
const char* const kFiltroLinhas =
    "   WHERE lp.ativa = 1\n"
    "     AND lp.utiliza_esteira_automatizada = 1\n"
    "     AND lp.codigo_empresa IN (SELECT ep.codigo_empresa FROM zelta.empresas_permitidas ep)\n"
    "     AND EXISTS (SELECT 1 FROM zelta_pcp.usuario_linha_producao ul\n"
    "                  WHERE ul.id_linha_producao = lp.id_linha_producao\n"
    "                    AND ul.usuario = TRIM({USER}))\n";

// The grid's two kinds of rows, each narrowed by `filtro` (conditions on pa, one per line), newest
// first when `ordenar`. A refresh's rows take their place in the grid by key, and without an order
// SQLite does not read a whole index in key order to spare itself the sort.
QString sqlGrade(const QString& filtro, bool ordenar) {
    // Both halves must keep the same 14 columns in the same order, so the second pads with NULLs.
    // They cannot overlap: the first needs a matching pre-label, the second needs none, which is
    // why UNION ALL adds no duplicates. `filtro` goes into both, so its placeholders occur twice,
    // and it has to start with AND and end with a line break to fit between the pieces. With net
    // weight 20, tara_producao 0 and tara_total 1.5, tara is 1.5 and peso is 21.5. Without a
    // lote_entrada row, the net weight and order come from the pre-label and the status row.
    return QStringLiteral(
               "SELECT pa.id_producao_automatica, CAST(pa.id_pre_etiqueta AS VARCHAR(20)) AS "
               "id_pre_etiqueta,\n"
               "       pa.id_linha_producao, pa.data_criacao, pa.mensagem_erro AS mensagem,\n"
               "       le.data_etiqueta, COALESCE(le.id_tabela_pcp, pa.id_tabela_pcp) AS op,\n"
               "       le.numero_caixa,\n"
               "       CASE WHEN p.tara_producao = 0 THEN le.tara_total ELSE p.tara_producao END AS tara,\n"
               "       le.peso + CASE WHEN p.tara_producao = 0 THEN le.tara_total ELSE p.tara_producao END "
               "AS "
               "peso,\n"
               "       COALESCE(le.peso, pe.peso_liquido) AS peso_liquido,\n"
               "       p.codigo_produto, p.descricao AS descproduto, le.quantidade AS qtd_pecas\n"
               "  FROM zelta_pcp.producao_automatica pa\n"
               "  JOIN zelta_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = pa.id_pre_etiqueta\n"
               "  JOIN zelta_ven.produto p ON p.sequencial_produto = pe.sequencial_produto\n"
               "  LEFT JOIN zelta_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada\n"
               " WHERE pa.origem_automatica = 1\n") +
           filtro +
           QStringLiteral("UNION ALL\n"
                          "SELECT pa.id_producao_automatica, CAST(NULL AS VARCHAR(20)) AS id_pre_etiqueta,\n"
                          "       pa.id_linha_producao, pa.data_criacao, pa.mensagem_erro AS mensagem,\n"
                          "       NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL\n"
                          "  FROM zelta_pcp.producao_automatica pa\n"
                          // An error row naming a pre-label that does not exist is listed too.
                          " WHERE (pa.id_pre_etiqueta IS NULL\n"
                          "        OR NOT EXISTS (SELECT 1 FROM zelta_pcp.pre_etiqueta pe\n"
                          "                        WHERE pe.id_pre_etiqueta = pa.id_pre_etiqueta))\n") +
           filtro + (ordenar ? QStringLiteral("ORDER BY 1 DESC") : QString());
}

// Turns a C string into a quoted SQL text constant for ListError, which embeds its values in the
// text instead of binding them. The bytes are read as UTF-8, so accented descriptions survive.
QString literal(const char* texto) {
    QString t = QString::fromUtf8(texto);
    // An apostrophe inside the text would end the SQL constant early, so each is doubled: d'agua
    // becomes 'd''agua'.
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}
// The station's scale ports: a serial port name, or the IP address and port of a network
// scale; an item without its own port takes the station's. Each distinct port has an index
// from 0 in the order port, IP port, IP.
QString portasDaEstacao() {
    // Yields only the WITH clause, so a caller must append a SELECT over `itens` or `portas`. The
    // COALESCEs turn missing ports and addresses into '' and 0, because Balanca joins the two sets
    // by equality and NULL never equals NULL. Grouping leaves one row per distinct port before the
    // rank is taken, so the indexes have no gaps: items on COM1, COM1 and COM3 give COM1 index 0
    // and COM3 index 1, each with the lowest item id on that port.
    return QStringLiteral(
        "WITH itens AS (\n"
        "  SELECT i.id_parametro_balanca_item, i.id_balanca, i.descricao, i.padrao, "
        "pb.id_parametro_balanca,\n"
        "         pb.codigo_empresa, COALESCE(i.porta, pb.porta, '') AS porta,\n"
        "         COALESCE(i.ip_porta, 0) AS ip_porta, COALESCE(i.ip, '') AS ip\n"
        "    FROM zelta_pcp.parametro_balanca_item i\n"
        "    JOIN zelta_pcp.parametro_balanca pb ON pb.id_parametro_balanca = i.id_parametro_balanca\n"
        "   WHERE pb.codigo_empresa = :CODIGO_EMPRESA\n"
        "     AND pb.estacao = :NOME_ESTACAO),\n"
        "portas AS (\n"
        "  SELECT porta, ip_porta, ip, MIN(id_parametro_balanca_item) AS id_parametro_balanca_item,\n"
        "         DENSE_RANK() OVER (ORDER BY porta, ip_porta, ip) - 1 AS indice\n"
        "    FROM itens\n"
        "   GROUP BY porta, ip_porta, ip)\n");
}
} // namespace

// Chooses the condition that sqlGrade puts into both halves of the grid query. The two day forms
// load a whole list and are ordered newest first; the other three fetch rows for a refresh and
// come back in no promised order. Each form has its own placeholders, so the caller must bind the
// set that belongs to the filter it asked for.
QString SqlGrade(TFiltroGrade filtro) {
    // The day runs from :data_criacao (midnight) to :data_criacao_fim (the next midnight). Line 0
    // takes every line and a row without a line counts as line 0, so one line is an equality on
    // the column: each form has an index of its own.
    const QString dia = QStringLiteral("   AND pa.data_criacao >= :data_criacao\n"
                                       "   AND pa.data_criacao < :data_criacao_fim\n");
    switch (filtro) {
    case TFiltroGrade::DiaTodasLinhas:
        return sqlGrade(dia, true);
    // Adds an equality on the line to the same day range, so :id_linha_producao has to be bound
    // besides the two day limits. DiaTodasLinhas has no such placeholder.
    case TFiltroGrade::DiaDaLinha:
        return sqlGrade(
            QStringLiteral("   AND pa.id_linha_producao = CAST(:id_linha_producao AS NUMERIC)\n") + dia,
            true);
    // The comparison is strict, so passing the highest key already held brings just the newer
    // rows: with :chave 500, the lowest key that can come back is 501.
    case TFiltroGrade::ChaveAcima:
        return sqlGrade(QStringLiteral("   AND pa.id_producao_automatica > CAST(:chave AS NUMERIC)\n"),
                        false);
    // The limit is inclusive: a row changed at exactly :desde is read again rather than missed
    // when several changes share one instant. The reader must therefore accept rows it already
    // has, replacing them by key.
    case TFiltroGrade::AlteradasDesde:
        return sqlGrade(QStringLiteral("   AND pa.data_alteracao >= :desde\n"), false);
    // The text holds kChavesPorLeitura placeholders however many keys are wanted, so it stays the
    // same from one read to the next. Every placeholder needs a value; a spare one can be NULL,
    // which matches no row in an IN list, or can repeat a key, which does not repeat the row.
    case TFiltroGrade::Chaves: {
        QStringList chaves;
        for (int i = 1; i <= kChavesPorLeitura; ++i)
            chaves << QStringLiteral("CAST(:chave_%1 AS NUMERIC)").arg(i);
        // The numbered names are already filled in when the list is joined, so this %1 is the one
        // marker left to replace. A list of three would read :chave_1, :chave_2, :chave_3, each
        // inside its CAST.
        return sqlGrade(QStringLiteral("   AND pa.id_producao_automatica IN (%1)\n")
                            .arg(chaves.join(QStringLiteral(", "))),
                        false);
    }
    }
    // Reached just for a value outside the listed filters; the caller then gets an empty text, not
    // a query.
    return {};
}

namespace {
// The grid's two kinds of rows, on the status row `pa` alone: a box of the automated flow with its
// pre-label, or a row whose pre-label is missing.
const char* const kLinhaDaGrade = "   AND (pa.origem_automatica = 1 OR pa.id_pre_etiqueta IS NULL\n"
                                  "        OR NOT EXISTS (SELECT 1 FROM zelta_pcp.pre_etiqueta pe\n"
                                  "                        WHERE pe.id_pre_etiqueta = pa.id_pre_etiqueta))\n";
} // namespace

// Finds the lowest grid key of a period and counts the grid rows from that key up to a second
// limit, without joining the product or box tables. The period that sets the lowest key
// (:data_criacao to :data_criacao_fim) and the day that bounds the count (:inicio_dia to :fim_dia)
// are bound separately, as are the key limits :maior and :maior_faixa.
QString SqlFaixaDaJanela(bool umaLinha) {
    // The same condition goes into the search for the lowest key and into the count, so both look
    // at one line. Without it the text has no :id_linha_producao placeholder at all.
    const QString linha =
        umaLinha ? QStringLiteral("   AND pa.id_linha_producao = CAST(:id_linha_producao AS NUMERIC)\n")
                 : QString();
    // The inner MIN has no GROUP BY, so exactly one row comes back. If the period has rows 104 to
    // 110 and :maior is 108, menor is 104; with :maior_faixa 106 and all those rows in the day,
    // linhas is 3. In a period without rows menor is NULL, no comparison with it holds, and linhas
    // is 0.
    return QStringLiteral("SELECT j.menor,\n"
                          "       (SELECT COUNT(*) FROM zelta_pcp.producao_automatica pa\n"
                          "         WHERE pa.id_producao_automatica >= j.menor\n"
                          "           AND pa.id_producao_automatica <= CAST(:maior_faixa AS NUMERIC)\n"
                          "           AND pa.data_criacao >= :inicio_dia AND pa.data_criacao < :fim_dia\n") +
           linha + QLatin1String(kLinhaDaGrade) +
           QStringLiteral(
               "       ) AS linhas\n"
               "  FROM (SELECT MIN(pa.id_producao_automatica) AS menor\n"
               "          FROM zelta_pcp.producao_automatica pa\n"
               "         WHERE pa.data_criacao >= :data_criacao AND pa.data_criacao < :data_criacao_fim\n"
               "           AND pa.id_producao_automatica <= CAST(:maior AS NUMERIC)\n") +
           linha + QLatin1String(kLinhaDaGrade) + QStringLiteral("       ) j");
}

// Reads just the keys of the grid rows in a period, in no promised order, by the same row test as
// SqlFaixaDaJanela. The end is exclusive, so a row created exactly at midnight belongs to the day
// that starts there and is not listed in two days.
QString SqlChavesDoPeriodo(bool umaLinha) {
    return QStringLiteral("SELECT pa.id_producao_automatica FROM zelta_pcp.producao_automatica pa\n"
                          " WHERE pa.data_criacao >= :data_criacao\n"
                          "   AND pa.data_criacao < :data_criacao_fim\n") +
           (umaLinha ? QStringLiteral("   AND pa.id_linha_producao = CAST(:id_linha_producao AS NUMERIC)\n")
                     : QString()) +
           QLatin1String(kLinhaDaGrade);
}

namespace consultas {

// Lists the lines the user may choose, plus a constant row 0, TODAS, that stands for all of them
// and is present even when the user has no line. The constant row gives the result its column
// names, and UNION matches columns by position, so a column added to one half must be added at the
// same place in the other. The sort is by description, so TODAS falls among the lines
// alphabetically and is not necessarily first.
QString Empresa() {
    return QStringLiteral(
               "SELECT 0 AS id_linha_producao, 1 AS codigo_empresa, 'TODAS' AS descricao,\n"
               "       NULL AS codigo_almoxarifado_producao, NULL AS FORNECEDOR_ESTEIRA_AUTOMAT,\n"
               "       1 AS UTILIZA_ESTEIRA_AUTOMATIZADA, NULL AS ID_LAYOUT_PRE_ETQ_PRODUTO,\n"
               "       NULL AS LAYOUT_PRE_ETQ_QUANTIDADE, NULL AS TIPO_PROCESSO, NULL AS CODIGO_FABRICA,\n"
               "       NULL AS DESATIVAR_CONTROLE_PC_PRODUZ, NULL AS PERMITE_SELECIONAR_OP,\n"
               "       NULL AS LOTE_ABATE_ETIQUETA_OP_DESTINO, NULL AS INFORMAR_QTDE_PECAS,\n"
               "       NULL AS POSSUI_ETAPAS_PRODUCAO, NULL AS LOCALIZA_OP_SAID_PROD_CODBARRA,\n"
               "       NULL AS IDENTIFICA_PRODUTO_PRODUZIR, NULL AS PERMITE_ALT_DT_IMPRES_SD_PRD,\n"
               "       NULL AS ID_LAYOUT_ETQ_ENTRADA_DESOSSA, NULL AS ID_LAYOUT_PRE_ETQ_ERRO,\n"
               "       1 AS IMPRIME_ETIQUETA_ERRO, 7000 AS timeout_pesagem,\n"
               "       NULL AS host_automatizacao, NULL AS port_automatizacao\n"
               "  FROM dual\n"
               "UNION\n"
               "  SELECT lp.id_linha_producao, lp.codigo_empresa, lp.descricao,\n"
               "         lp.codigo_almoxarifado_producao, lp.FORNECEDOR_ESTEIRA_AUTOMAT,\n"
               "         lp.UTILIZA_ESTEIRA_AUTOMATIZADA, lp.ID_LAYOUT_PRE_ETQ_PRODUTO,\n"
               "         lp.LAYOUT_PRE_ETQ_QUANTIDADE, lp.TIPO_PROCESSO, lp.CODIGO_FABRICA,\n"
               "         lp.DESATIVAR_CONTROLE_PC_PRODUZ, lp.PERMITE_SELECIONAR_OP,\n"
               "         lp.LOTE_ABATE_ETIQUETA_OP_DESTINO, lp.INFORMAR_QTDE_PECAS,\n"
               "         lp.POSSUI_ETAPAS_PRODUCAO, lp.LOCALIZA_OP_SAID_PROD_CODBARRA,\n"
               "         lp.IDENTIFICA_PRODUTO_PRODUZIR, lp.PERMITE_ALT_DT_IMPRES_SD_PRD,\n"
               "         lp.ID_LAYOUT_ETQ_ENTRADA_DESOSSA, lp.ID_LAYOUT_PRE_ETQ_ERRO,\n"
               "         lp.IMPRIME_ETIQUETA_ERRO, lp.timeout_pesagem,\n"
               "         lp.host_automatizacao, lp.port_automatizacao\n"
               "    FROM zelta_pcp.linha_producao lp\n") +
           QLatin1String(kFiltroLinhas) + QStringLiteral("ORDER BY descricao");
}

// kFiltroLinhas already holds the WHERE and ends with a line break, so a further condition is
// appended as an AND. The result has the user's lines of one supplier and no row for TODAS, unlike
// Empresa.
QString TodasLinhasDoFornecedor() {
    return QStringLiteral(
               "SELECT lp.id_linha_producao, lp.codigo_empresa, lp.descricao, lp.timeout_pesagem,\n"
               "       lp.host_automatizacao, lp.port_automatizacao\n"
               "  FROM zelta_pcp.linha_producao lp\n") +
           QLatin1String(kFiltroLinhas) +
           QStringLiteral("     AND lp.fornecedor_esteira_automat = :FORNECEDOR\n ORDER BY lp.descricao");
}

// hora_transacao is the database clock ("HH24:MI") at the time the parameters are read.
QString Parametros() {
    // The clock text is passed in and handed back as a column, so it travels with the parameters
    // it belongs to; five characters hold a value such as 14:05. Both LEFT JOINs keep the
    // company's parameter row, with NULLs, when it has no label number settings or no fiscal
    // record.
    return QStringLiteral(
        "SELECT p.*, pne.formato_numero_caixa, pne.imprime_empresa, e.sif,\n"
        "       CAST(:HORA_TRANSACAO AS VARCHAR(5)) AS hora_transacao\n"
        "  FROM zelta_pcp.parametros p\n"
        "  LEFT JOIN zelta_pcp.parametro_numero_etiqueta pne ON pne.codigo_empresa = p.codigo_empresa\n"
        "  LEFT JOIN zelta_fis.empresa e ON e.codigo_empresa = p.codigo_empresa\n"
        " WHERE p.codigo_empresa = :codigo_empresa");
}

// Company and station name together identify the station's settings, the same pair that
// portasDaEstacao filters on. A station that is not registered for the company gives no row.
QString ParametrosProducao() {
    return QStringLiteral("SELECT pb.*\n"
                          "  FROM zelta_pcp.parametro_balanca pb\n"
                          " WHERE pb.codigo_empresa = :CODIGO_EMPRESA\n"
                          "   AND pb.estacao = :NOME_ESTACAO");
}

// Only processes whose pesagem_saida is 'M' are listed, in the line's own sequence, so the first
// row is the earliest such step. A line without one gives an empty result, not an error.
QString Processo() {
    return QStringLiteral("SELECT lpp.id_linha_producao, lpp.id_processo, lpp.sequencia,\n"
                          "       pr.descricao, pr.pesagem_saida, pr.CODIGO_ALMOXARIFADO\n"
                          "  FROM ZELTA_PCP.LINHA_PRODUCAO_PROCESSO lpp\n"
                          "  JOIN ZELTA_PCP.PROCESSO pr ON pr.id_processo = lpp.id_processo\n"
                          " WHERE lpp.id_linha_producao = :ID_LINHA_PRODUCAO\n"
                          "   AND pr.PESAGEM_SAIDA = 'M'\n"
                          " ORDER BY lpp.SEQUENCIA");
}

// The error codes as constant rows, in the table's order.
QString ListError() {
    // Each entry of kTabelaErros becomes a SELECT of four constants, so the result behaves like a
    // table although no stored table is read. At least one entry is needed, since an empty list
    // would leave an ORDER BY with no SELECT.
    QStringList codigos;
    // The four values go through a single arg call, which replaces all markers in one pass. With
    // chained calls, a description containing something like %2 would be taken for a marker and
    // overwritten by the next value.
    for (const TCodigoErro& e : kTabelaErros)
        codigos << QStringLiteral(
                       "SELECT %1 AS CODIGO, %2 AS DESCRICAO, %3 AS LABEL1, %4 AS LABEL2 FROM dual")
                       .arg(literal(e.codigo), literal(e.descricao), literal(e.label1), literal(e.label2));
    // The database sorts the rows by CODIGO, whatever their position in kTabelaErros. The codes
    // are text constants, so they sort as text: a code '10' would come before '9'.
    return codigos.join(QStringLiteral("\nUNION ALL\n")) + QStringLiteral("\nORDER BY 1");
}

// Reads one line under the same filter as the lists, so a line that was deactivated, or that the
// user is no longer assigned to, gives no row even when its id is right. The constant row 0 of
// Empresa is not available here.
QString LinhaProducao() {
    return QStringLiteral(
               "SELECT lp.id_linha_producao, lp.codigo_empresa, lp.descricao,\n"
               "       lp.codigo_almoxarifado_producao, lp.fornecedor_esteira_automat, lp.tipo_processo,\n"
               "       lp.codigo_fabrica, lp.id_layout_pre_etq_erro, lp.imprime_etiqueta_erro,\n"
               "       lp.timeout_pesagem, lp.host_automatizacao, lp.port_automatizacao\n"
               "  FROM zelta_pcp.linha_producao lp\n") +
           QLatin1String(kFiltroLinhas) +
           QStringLiteral("     AND lp.id_linha_producao = :id_linha_producao");
}

// Reads the PLC columns of the same station row as ParametrosProducao, but the station placeholder
// is named :estacao here, not :NOME_ESTACAO.
QString ParametrosPLC() {
    return QStringLiteral("SELECT pb.plc_comunicacao, pb.plc_tag_server, pb.plc_tag_identificador,\n"
                          "       pb.plc_tag_read_item1, pb.plc_tag_write_item1\n"
                          "  FROM zelta_pcp.parametro_balanca pb\n"
                          " WHERE pb.codigo_empresa = :codigo_empresa\n"
                          "   AND pb.estacao = :estacao");
}

// Gives one row per distinct port, not per scale: two items on COM1 appear once, under the lower
// item id. The order makes the first row index 0, the next 1 and so on, so row position and INDICE
// agree.
QString ListaBalanca() {
    return portasDaEstacao() +
           QStringLiteral("SELECT p.indice AS INDICE, p.porta AS PORTA, p.ip AS IP,\n"
                          "       p.ip_porta AS IP_PORTA,\n"
                          "       p.id_parametro_balanca_item AS ID_PARAMETRO_BALANCA_ITEM\n"
                          "  FROM portas p\n"
                          " ORDER BY p.indice");
}

// Lists the default items, each with the index of its port. INDICE comes from the same WITH clause
// as in ListaBalanca, so the number points to the same port in both results: with ports COM1 and
// COM3, a default item on COM3 gets 1. Changing the ranking for one query alone would break that
// link. An item whose scale model is not registered is kept, with a NULL model name.
QString Balanca() {
    return portasDaEstacao() +
           QStringLiteral(
               "SELECT it.descricao AS DESCRICAO_BALANCA, it.id_balanca AS ID_BALANCA,\n"
               "       it.id_parametro_balanca_item AS ID_PARAMETRO_BALANCA_ITEM,\n"
               "       it.porta AS PORTA, it.id_parametro_balanca AS ID_PARAMETRO_BALANCA,\n"
               "       p.indice AS INDICE, it.padrao AS PADRAO,\n"
               "       it.codigo_empresa AS CODIGO_EMPRESA,\n"
               "       b.nome_modelo_balanca AS NOME_MODELO_BALANCA\n"
               "  FROM itens it\n"
               "  JOIN portas p ON p.porta = it.porta AND p.ip_porta = it.ip_porta AND p.ip = it.ip\n"
               "  LEFT JOIN zelta_pcp.balanca b ON b.id_balanca = it.id_balanca\n"
               " WHERE it.padrao = 1\n"
               " ORDER BY it.id_parametro_balanca_item");
}

// One production row per recorded box. Zero standard weight and process are stored as NULL.
QString InsereLoteEntrada() {
    // Columns and values are matched by position, 40 of each, so an addition must go to the same
    // place in both lists. The caller supplies the key. The last nine values are fixed for every
    // box: producao is 1, the creating user is the session's, and estorno, segunda_via, liberado
    // and the others are 0. The CASEs turn 0 into NULL for the standard weight and the process,
    // and a bound NULL stays NULL.
    return QStringLiteral(
        "INSERT INTO zelta_pcp.lote_entrada\n"
        "  (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso, tipo_movimento,\n"
        "   especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total, reprocessamento,\n"
        "   reimpressao, codigo_almoxarifado, tara_embalagem, tara_caixa, data_etiqueta, id_idioma,\n"
        "   data_impressa, sexo, origem, nome_terminal, id_tabela_pcp, id_item_tabela_pcp, "
        "id_parametro_lote,\n"
        "   id_linha_producao, codigo_sif, id_ordem_venda, data_abate, peso_padrao_real, id_processo,\n"
        "   estorno, segunda_via, producao, liberado, usuario_criacao, utiliza_processo_producao,\n"
        "   peso_recipiente, qtde_vara, tara_total_vara)\n"
        "VALUES\n"
        "  (:id_lote_entrada, :numero_caixa, :data_producao, :sequencial_produto, :peso, :tipo_movimento,\n"
        "   :especie_movimento, :data_validade, :quantidade, :tipo_embalagem, :tara_total, "
        ":reprocessamento,\n"
        "   :reimpressao, :codigo_almoxarifado, :tara_embalagem, :tara_caixa, :data_etiqueta, :id_idioma,\n"
        "   :data_impressa, :sexo, :origem, :nome_terminal, :id_tabela_pcp, :id_item_tabela_pcp,\n"
        "   :id_parametro_lote, :id_linha_producao, :codigo_sif, :id_ordem_venda, :data_abate,\n"
        "   CASE WHEN CAST(:peso_padrao_real AS NUMERIC) = 0 THEN NULL ELSE CAST(:peso_padrao_real AS "
        "NUMERIC) END,\n"
        "   CASE WHEN CAST(:id_processo AS NUMERIC) = 0 THEN NULL ELSE CAST(:id_processo AS NUMERIC) END,\n"
        "   0, 0, 1, 0, {USER}, 0, 0, 0, 0)");
}

// The tares of a box: the product's packaging and plastic bag, the order item's own tares,
// and the box tare of that many pieces. :p_qtd_pc is bound for every box.
QString Tara() {
    // An order tare of 0 counts as unset and gives way to the packaging weight, while an item
    // tara_embalagem of 0 is a real value and is used; only NULL falls through. In that case the
    // box tare is the function's result less the packaging: 1.8 less 0.3 gives 1.5. tara_total
    // calls the function with 0 for the order tare, so it ignores the item. The item must also
    // belong to the product: an id of another product's item behaves like no item.
    return QStringLiteral(
        "SELECT COALESCE(e.utiliza_embalagem_plastica, 0) AS utiliza_embalagem_plastica,\n"
        "       COALESCE(e.peso_embalagem_plastica, 0) AS peso_embalagem_plastica,\n"
        "       CASE WHEN COALESCE(i.tara_ordem_producao, 0) <> 0 THEN i.tara_ordem_producao\n"
        "            ELSE COALESCE(e.peso, 0) END AS peso_embalagem,\n"
        "       CASE WHEN i.tara_embalagem IS NOT NULL THEN i.tara_embalagem\n"
        "            ELSE {FN zelta_ven.peso_bruto_produto}(p.sequencial_produto, 0, CAST(:p_qtd_pc AS "
        "NUMERIC), 1,\n"
        "                                                 COALESCE(i.tara_ordem_producao, 0))\n"
        "                 - CASE WHEN COALESCE(i.tara_ordem_producao, 0) <> 0 THEN i.tara_ordem_producao\n"
        "                        ELSE COALESCE(e.peso, 0) END END AS tara_embalagem,\n"
        "       COALESCE(i.tara_embalagem, 0) + COALESCE(i.tara_ordem_producao, 0) AS tara_embalagem_prg,\n"
        "       {FN zelta_ven.peso_bruto_produto}(p.sequencial_produto, 0, CAST(:p_qtd_pc AS NUMERIC), 1, 0) "
        "AS tara_total,\n"
        "       e.quantidade_embalagem, e.embalagem_individual, e.embalagem_coletiva\n"
        "  FROM zelta_ven.produto p\n"
        "  LEFT JOIN zelta_ven.embalagem e ON e.codigo_embalagem = p.codigo_embalagem\n"
        "  LEFT JOIN zelta_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = CAST(:id_item_tabela_pcp AS "
        "NUMERIC)\n"
        "                                       AND i.sequencial_produto = p.sequencial_produto\n"
        " WHERE p.codigo_produto = :codigo_produto");
}

// The label layout of the product's item on the order (its reprocessing layout for "S").
QString Layout_Ordem() {
    // The same test on :layout_reprocesso appears in the column and in the join and must stay
    // identical, or the layout id would come with another layout's language and active flag. Any
    // value but 'S', NULL included, takes the normal layout. No row means the product is not on
    // the order; a row with a NULL id means its item has no layout.
    return QStringLiteral(
        "SELECT CASE WHEN CAST(:layout_reprocesso AS VARCHAR(1)) = 'S' THEN i.id_layout_exp_reprocesso\n"
        "            ELSE i.id_layout_exp END AS id_layout_exp,\n"
        "       l.id_idioma, i.id_layout_exp_reprocesso, l.ativo\n"
        "  FROM zelta_pcp.item_tabela_pcp i\n"
        "  JOIN zelta_ven.produto p ON p.sequencial_produto = i.sequencial_produto\n"
        "  LEFT JOIN zelta_ven.layout_exp l\n"
        "    ON l.id_layout_exp = CASE WHEN CAST(:layout_reprocesso AS VARCHAR(1)) = 'S'\n"
        "                              THEN i.id_layout_exp_reprocesso ELSE i.id_layout_exp END\n"
        " WHERE p.codigo_produto = :codigo_produto\n"
        "   AND i.id_tabela_pcp = CAST(:id_tabela_pcp AS NUMERIC)");
}

// The label layout of the product's material.
QString Layout() {
    // A product without a registered material gives no row, since that join is an inner one. A
    // material whose layout is not set or not found still gives a row, with a NULL language and
    // active flag.
    return QStringLiteral("SELECT m.id_layout_exp AS ID_LAYOUT_EXP, l.id_idioma AS ID_IDIOMA,\n"
                          "       l.ativo AS ATIVO\n"
                          "  FROM zelta_ven.produto p\n"
                          "  JOIN zelta_mat.material m ON m.codigo_material = p.codigo_material\n"
                          "  LEFT JOIN zelta_ven.layout_exp l ON l.id_layout_exp = m.id_layout_exp\n"
                          " WHERE p.codigo_produto = :CODIGO_PRODUTO");
}

// Sample boxes already drawn in a separation lot.
QString PreEtiquetaQtdAmostra() {
    // COUNT gives one row even for a lot with no samples, with 0 in it. A box that
    // AlteraPreEtiqueta puts in the lot with amostra 'S' is counted from then on.
    return QStringLiteral("SELECT COUNT(*) AS QTD_AMOSTRAS\n"
                          "  FROM zelta_pcp.pre_etiqueta pe\n"
                          " WHERE pe.id_lote_separacao = :id_lote_separacao\n"
                          "   AND pe.amostra = 'S'");
}

// ---- Production order resolution ----
// Whether an order may be produced under the company's production control: without it any
// order; with it only a running one (`historico` lists the history states accepted).
#define PA_CONTROLE_PRODUCAO(historico)                                                                      \
    "   AND (COALESCE(pa.utiliza_controle_producao, 0) <> 1\n"                                               \
    "        OR ({FN zelta_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp}(tp.id_tabela_pcp) = "     \
    "'Iniciada'\n"                                                                                           \
    "            AND {FN zelta_pcp.pkg_historico_horas_tabela_pcp.situacao_historico}(tp.id_tabela_pcp) "    \
    "IN " historico "))\n"
// An active item of the product (code "0": any product) and process (0, or an item without
// a process: any process).
static QString itemAtivo() {
    // A fragment for the end of a WHERE clause: the query around it must call the order item `it`
    // and bind :codigo_produto and :id_processo, each used more than once. The product code is
    // compared as text, so the value for any product is the string '0'. With process 7, items of
    // process 7 and items without a process pass, and those of process 8 do not.
    return QStringLiteral(
        "   AND it.situacao = 'A'\n"
        "   AND (:codigo_produto = '0'\n"
        "        OR it.sequencial_produto IN (SELECT p.sequencial_produto FROM zelta_ven.produto p\n"
        "                                      WHERE p.codigo_produto = :codigo_produto))\n"
        "   AND (CAST(:id_processo AS NUMERIC) = 0 OR it.id_processo IS NULL OR it.id_processo = "
        ":id_processo)\n");
}

// The company's default order first, then the line's orders programmed for the day.
QString OrdemProducaoDefault() {
    // `grupo` sorts first, so the company's default order comes ahead of the day's orders even
    // with a worse priority; the outer SELECT then drops the sort columns. The default order must
    // still be active and belong to the line. An order that is both default and programmed for the
    // day appears twice, first as the default. The first half accepts just history state 'S', the
    // second 'A' or 'S'. A company without a parameter row has no default order, and its day's
    // orders are treated as free of production control.
    return QStringLiteral("SELECT x.id_tabela_pcp, x.id_item_tabela_pcp, x.generica, x.id_linha_producao, "
                          "x.data_etiqueta\n"
                          "  FROM (\n"
                          "SELECT 0 AS grupo, tp.prioridade, it.prioridade_producao, tp.id_tabela_pcp,\n"
                          "       it.id_item_tabela_pcp,\n"
                          "       CASE WHEN tp.data_programacao IS NULL THEN 1 ELSE 0 END AS generica,\n"
                          "       tp.id_linha_producao, it.data_etiqueta\n"
                          "  FROM zelta_pcp.parametros pa\n"
                          "  JOIN zelta_pcp.tabela_pcp tp ON tp.id_tabela_pcp = pa.id_tabela_pcp\n"
                          "  JOIN zelta_pcp.item_tabela_pcp it ON it.id_tabela_pcp = tp.id_tabela_pcp\n"
                          " WHERE pa.codigo_empresa = :codigo_empresa\n"
                          "   AND tp.id_linha_producao = :id_linha_producao\n"
                          "   AND tp.situacao = 'A'\n") +
           itemAtivo() + QStringLiteral(PA_CONTROLE_PRODUCAO("('S')")) +
           QStringLiteral("UNION ALL\n"
                          "SELECT 1, tp.prioridade, it.prioridade_producao, tp.id_tabela_pcp, "
                          "it.id_item_tabela_pcp,\n"
                          "       CASE WHEN tp.data_programacao IS NULL THEN 1 ELSE 0 END,\n"
                          "       tp.id_linha_producao, it.data_etiqueta\n"
                          "  FROM zelta_pcp.tabela_pcp tp\n"
                          "  JOIN zelta_pcp.item_tabela_pcp it ON it.id_tabela_pcp = tp.id_tabela_pcp\n"
                          "  LEFT JOIN zelta_pcp.parametros pa ON pa.codigo_empresa = :codigo_empresa\n"
                          " WHERE tp.id_linha_producao = :id_linha_producao\n"
                          "   AND tp.situacao = 'A'\n"
                          "   AND tp.data_programacao >= :data AND tp.data_programacao < :data_fim\n") +
           itemAtivo() + QStringLiteral(PA_CONTROLE_PRODUCAO("('A', 'S')")) +
           QStringLiteral(") x\n ORDER BY x.grupo, x.prioridade, x.prioridade_producao, x.id_tabela_pcp");
}

// Active orders of the line by priority, within their shifts.
QString Prioridade_OP() {
    // Unlike OrdemProducaoDefault, this has no date condition, so orders without a programmed date
    // are found too, marked generica 1. The company's parameters come from the order itself, so
    // there is no :codigo_empresa to bind. A NULL answer from the shift function counts as
    // visible. An item without a label date sorts as if dated now, after one dated yesterday at
    // equal priorities, and the order id settles ties between orders.
    return QStringLiteral(
               "SELECT tp.id_tabela_pcp, it.id_item_tabela_pcp,\n"
               "       CASE WHEN tp.data_programacao IS NULL THEN 1 ELSE 0 END AS generica,\n"
               "       tp.id_linha_producao, it.data_etiqueta\n"
               "  FROM zelta_pcp.tabela_pcp tp\n"
               "  JOIN zelta_pcp.item_tabela_pcp it ON it.id_tabela_pcp = tp.id_tabela_pcp\n"
               "  LEFT JOIN zelta_pcp.parametros pa ON pa.codigo_empresa = tp.codigo_empresa\n"
               " WHERE tp.id_linha_producao = :id_linha_producao\n"
               "   AND tp.situacao = 'A'\n"
               "   AND COALESCE({FN zelta_pcp.pkg_linha_producao.visualizaOpTurno}(tp.id_tabela_pcp, "
               "tp.id_linha_producao, 'I'), 1) = 1\n") +
           itemAtivo() + QStringLiteral(PA_CONTROLE_PRODUCAO("('A', 'S')")) +
           QStringLiteral(
               " ORDER BY tp.prioridade, it.prioridade_producao, COALESCE(it.data_etiqueta, {SYSDATE}),\n"
               "          tp.id_tabela_pcp");
}

#undef PA_CONTROLE_PRODUCAO

// The candidate orders (key list 9) within their shifts, each with the product's item that is
// not concluded: the highest-priority one, or every one where the line lets the operator
// choose. Orders with an item come first.
namespace {
// `candidatas` is SQL, not data: it goes unchanged between the parentheses of an IN, as either a
// subquery or a list of placeholders. This keeps both public variants on one set of joins, rules
// and sort order.
QString OrdemProducaoEntre(const QString& candidatas) {
    // The item conditions sit in the join, not in the WHERE, so a candidate order without a
    // suitable item still comes back, with NULL item columns, and sorts last. Where the operator
    // may not choose, the item is the lowest id among those with the lowest priority number: of
    // items 10 (priority 2), 11 and 12 (both 1), item 11 is taken. A missing priority counts as 0
    // and so beats 1, and a missing status counts as active. An unknown line counts as one where
    // the operator may not choose.
    return QStringLiteral(
               "SELECT tp.id_tabela_pcp AS ID_TABELA_PCP,\n"
               "       CAST(tp.id_tabela_pcp AS VARCHAR(20)) || ' - ' || COALESCE(tp.descricao, '') AS "
               "descricao,\n"
               "       tp.operacao, it.id_item_tabela_pcp AS ID_ITEM_TABELA_PCP, it.situacao, "
               "p.codigo_produto,\n"
               "       it.prioridade_producao, m.codigo_almoxarifado, it.imprime_etiqueta_pallet,\n"
               "       it.id_layout_etiqueta_pallet, it.quantidade_produzida_pallet,\n"
               "       CASE WHEN it.unidade_produzida_pallet = 'C' THEN 'Cx' ELSE 'Kg' END AS "
               "unidade_produzida_pallet,\n"
               "       it.enderecar_automaticamente, it.id_endereco_almoxarifado, it.pallet_distinto,\n"
               "       da.exige_etiqueta_interna\n"
               "  FROM zelta_pcp.tabela_pcp tp\n"
               "  LEFT JOIN zelta_pcp.linha_producao lp ON lp.id_linha_producao = :id_linha_producao\n"
               "  LEFT JOIN zelta_pcp.item_tabela_pcp it\n"
               "    ON it.id_tabela_pcp = tp.id_tabela_pcp\n"
               "   AND COALESCE(it.situacao, 'A') <> 'C'\n"
               "   AND it.sequencial_produto IN (SELECT p1.sequencial_produto FROM zelta_ven.produto p1\n"
               "                                  WHERE p1.codigo_produto = :codigo_produto)\n"
               "   AND (COALESCE(lp.permite_selecionar_op, 0) = 1\n"
               "        OR it.id_item_tabela_pcp = (SELECT MIN(i2.id_item_tabela_pcp) FROM "
               "zelta_pcp.item_tabela_pcp i2\n"
               "                                     WHERE i2.id_tabela_pcp = tp.id_tabela_pcp\n"
               "                                       AND COALESCE(i2.situacao, 'A') <> 'C'\n"
               "                                       AND i2.sequencial_produto = it.sequencial_produto\n"
               "                                       AND COALESCE(i2.prioridade_producao, 0) =\n"
               "                                           (SELECT MIN(COALESCE(i3.prioridade_producao, 0))\n"
               "                                              FROM zelta_pcp.item_tabela_pcp i3\n"
               "                                             WHERE i3.id_tabela_pcp = tp.id_tabela_pcp\n"
               "                                               AND COALESCE(i3.situacao, 'A') <> 'C'\n"
               "                                               AND i3.sequencial_produto = "
               "it.sequencial_produto)))\n"
               "  LEFT JOIN zelta_ven.produto p ON p.sequencial_produto = it.sequencial_produto\n"
               "  LEFT JOIN zelta_mat.material m ON m.codigo_material = p.codigo_material\n"
               "  LEFT JOIN zelta_ven.ordem_venda ov ON ov.id_ordem_venda = COALESCE(tp.id_ordem_venda, "
               "it.id_ordem_venda)\n"
               "  LEFT JOIN zelta_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate\n"
               " WHERE tp.id_tabela_pcp IN (%1)\n"
               "   AND COALESCE({FN zelta_pcp.pkg_linha_producao.visualizaOpTurno}(tp.id_tabela_pcp, "
               ":id_linha_producao, 'I'), 1) = 1\n"
               " ORDER BY CASE WHEN it.id_item_tabela_pcp IS NULL THEN 1 ELSE 0 END, tp.prioridade,\n"
               "          it.prioridade_producao, tp.id_tabela_pcp")
        .arg(candidatas);
}
} // namespace

// Reads whatever numbers stand under key 9 of zelta.clausula_in when it runs, so the list must be
// written there beforehand; an empty list gives no rows.
QString OrdemProducao() {
    return OrdemProducaoEntre(
        QStringLiteral("SELECT ci.numero FROM zelta.clausula_in ci WHERE ci.chave = 9"));
}

// The same query with the candidates bound directly, so no list has to be stored first. There are
// kOrdensCandidatas placeholders however many orders there are; a spare one bound to NULL matches
// nothing.
QString OrdemProducaoCandidatas() {
    QStringList valores;
    for (int i = 1; i <= kOrdensCandidatas; ++i)
        valores << QStringLiteral(":candidata_%1").arg(i);
    return OrdemProducaoEntre(valores.join(QStringLiteral(", ")));
}

// The product with its line, material and layout, and the order's item when there is one, of
// the station's origin (the order's, else the product line's). The expiry is computed by the
// thread from base_validade (the label date, or the slaughter date when the product counts its
// validity from slaughter) and dias_validade.
QString DetalhesProduto() {
    // The order conditions are in the join, so a product without an order item still gives a row,
    // with the origin of its line. limite_peso takes the first case that fits: for a gross weight
    // of 20 it is 2 for origin 'T', the item's own minimum or, with a 5% variation, 19 when there
    // is an item, and 6 otherwise. A quantity of 100 with tolerance 5 becomes 105. p.* comes last
    // and repeats names such as dias_validade and peso_bruto; the earlier columns hold the item's
    // override or the default.
    return QStringLiteral(
        "SELECT p.sequencial_produto, p.codigo_produto, p.permite_peso_padrao, p.tipo_peso_padrao,\n"
        "       p.peso_liquido, COALESCE(p.peso_bruto, 0) AS peso_bruto, p.variacao_peso_padrao_minimo,\n"
        "       p.variacao_peso_padrao_maximo,\n"
        "       it.id_tabela_pcp, it.id_item_tabela_pcp,\n"
        "       COALESCE(tp.id_ordem_venda, it.id_ordem_venda) AS id_ordem_venda, it.data_producao,\n"
        "       tp.operacao AS OPERACAO, COALESCE(it.qtd_minima_pecas, 0) AS qtd_minima_pecas,\n"
        "       COALESCE(it.qtd_maxima_pecas, 0) AS qtd_maxima_pecas,\n"
        "       COALESCE(it.dias_validade, p.dias_validade) AS dias_validade,\n"
        "       COALESCE(it.tipo_unidade_medida, 'U') AS tipo_unidade_medida,\n"
        "       COALESCE(it.limite_minimo_peso, 0) AS limite_minimo_peso,\n"
        "       COALESCE(it.limite_maximo_peso, 0) AS limite_maximo_peso,\n"
        "       pl.numero_lote, pl.operacao_lote, it.id_parametro_lote,\n"
        "       COALESCE(it.id_idioma, le.id_idioma) AS id_idioma, it.data_etiqueta, it.data_abate,\n"
        "       it.situacao AS situacao_item, it.id_processo AS id_processo_item,\n"
        "       CASE WHEN it.id_item_tabela_pcp IS NULL THEN NULL\n"
        "            ELSE COALESCE(it.id_idioma, le.id_idioma) END AS id_idioma_item,\n"
        "       it.dias_congelamento, it.sexo, COALESCE(tp.origem, l.origem) AS ORIGEM,\n"
        "       CASE WHEN COALESCE(p.calcula_validade_sobre, 'E') = 'E' THEN it.data_etiqueta\n"
        "            ELSE it.data_abate END AS base_validade,\n"
        "       CASE WHEN COALESCE(p.peso_bruto, 0) = 0 THEN 0\n"
        "            WHEN COALESCE(tp.origem, l.origem) = 'T' THEN p.peso_bruto * 0.1\n"
        "            WHEN it.id_item_tabela_pcp IS NOT NULL\n"
        "              THEN COALESCE(it.limite_minimo_peso,\n"
        "                            p.peso_bruto - p.peso_bruto * "
        "COALESCE(it.percentual_variacao_embalagem, "
        "0) / 100)\n"
        "            ELSE p.peso_bruto * 0.3 END AS limite_peso,\n"
        "       it.quantidade_produzir + it.quantidade_produzir * COALESCE(it.tolerancia, 0) / 100\n"
        "         AS quantidade_produzir,\n"
        "       da.id_destino_abate, da.utiliza_controle_peca, da.data_producao_data_abate,\n"
        "       p.*\n"
        "  FROM zelta_ven.produto p\n"
        "  LEFT JOIN zelta_ven.linha l ON l.id_linha = p.id_linha\n"
        "  LEFT JOIN zelta_mat.material m ON m.codigo_material = p.codigo_material\n"
        "  LEFT JOIN zelta_ven.layout_exp le ON le.id_layout_exp = m.id_layout_exp\n"
        "  LEFT JOIN zelta_pcp.item_tabela_pcp it\n"
        "    ON it.sequencial_produto = p.sequencial_produto\n"
        "   AND it.id_tabela_pcp = :ordem_producao\n"
        "   AND it.id_item_tabela_pcp = :id_item_tabela_pcp\n"
        "  LEFT JOIN zelta_pcp.tabela_pcp tp ON tp.id_tabela_pcp = it.id_tabela_pcp\n"
        "  LEFT JOIN zelta_pcp.parametro_lote pl ON pl.id_parametro_lote = it.id_parametro_lote\n"
        "  LEFT JOIN zelta_ven.ordem_venda ov ON ov.id_ordem_venda = COALESCE(tp.id_ordem_venda, "
        "it.id_ordem_venda)\n"
        "  LEFT JOIN zelta_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate\n"
        " WHERE p.codigo_produto = :codigo_produto\n"
        "   AND COALESCE(tp.origem, l.origem) = :origem");
}

// Pieces left on an order item: the heads that entered its order less the pieces already
// produced of the product, of its group and of the products it is composed with (each
// divided by the item's traceability factor, a factor of 0 or none counting as 1).
QString ValidarEtiqueta() {
    // Adding 0.49999 before ROUND rounds up: 7 pieces at factor 2 are 3.5 and count as 4, while 6
    // are exactly 3. With 10 heads, those 7 pieces, 1.5 from the group and none from compositions,
    // 10 - (4 + 1.5 + 0) leaves 4.5. Multiplying by 1.0 avoids integer division. The totals a to
    // h3 are single rows that are 0 when nothing matches, so the final cross join gives one row,
    // or none if the item does not exist. h2 needs a sales order and h3 needs its absence, so at
    // most one of them adds heads.
    return QStringLiteral(
        "WITH i AS (\n"
        "  SELECT it.id_item_tabela_pcp, it.id_tabela_pcp, it.id_ordem_venda, tp.codigo_empresa,\n"
        "         SUBSTR(CAST(tp.data_programacao AS VARCHAR(30)), 1, 10) AS dia,\n"
        "         CASE WHEN COALESCE(it.fator_rastreabilidade_desossa, 0) = 0 THEN 1\n"
        "              ELSE it.fator_rastreabilidade_desossa END AS f\n"
        "    FROM zelta_pcp.item_tabela_pcp it\n"
        "    JOIN zelta_pcp.tabela_pcp tp ON tp.id_tabela_pcp = it.id_tabela_pcp\n"
        "   WHERE it.id_item_tabela_pcp = :ID_ITEM_TABELA_PCP),\n"
        "pr AS (SELECT p.sequencial_produto, p.id_grupo FROM zelta_ven.produto p\n"
        "        WHERE p.codigo_produto = :CODIGO_PRODUTO),\n"
        "lt AS (SELECT le.sequencial_produto, le.quantidade, le.id_item_tabela_pcp, p2.id_grupo\n"
        "         FROM zelta_pcp.lote_entrada le\n"
        "         JOIN i ON le.id_tabela_pcp = i.id_tabela_pcp\n"
        "         LEFT JOIN zelta_ven.produto p2 ON p2.sequencial_produto = le.sequencial_produto),\n"
        "a AS (SELECT COALESCE(SUM(lt.quantidade), 0) AS q FROM lt JOIN pr ON lt.sequencial_produto = "
        "pr.sequencial_produto),\n"
        "c1 AS (SELECT COALESCE(MAX(s.q), 0) AS q FROM (\n"
        "         SELECT SUM(lt.quantidade) AS q FROM lt, pr\n"
        "          WHERE lt.id_grupo IN (SELECT fc.id_grupo FROM zelta_pcp.familia_composicao_produto fc\n"
        "                                 WHERE fc.sequencial_produto = pr.sequencial_produto)\n"
        "          GROUP BY lt.sequencial_produto) s),\n"
        "c2 AS (SELECT COALESCE(SUM(lt.quantidade), 0) AS q FROM lt, pr\n"
        "        WHERE EXISTS (SELECT 1 FROM zelta_pcp.familia_composicao_produto fc\n"
        "                       WHERE fc.sequencial_produto = lt.sequencial_produto AND fc.id_grupo = "
        "pr.id_grupo)),\n"
        "g AS (SELECT COALESCE(SUM(lt.quantidade * 1.0 /\n"
        "                          CASE WHEN COALESCE(i2.fator_rastreabilidade_desossa, 0) = 0 THEN 1\n"
        "                               ELSE i2.fator_rastreabilidade_desossa END), 0) AS q\n"
        "        FROM lt JOIN pr ON lt.id_grupo = pr.id_grupo AND lt.sequencial_produto <> "
        "pr.sequencial_produto\n"
        "        LEFT JOIN zelta_pcp.item_tabela_pcp i2 ON i2.id_item_tabela_pcp = lt.id_item_tabela_pcp),\n"
        "h1 AS (SELECT COUNT(*) AS q FROM zelta_pec.pesagem_desossa pd\n"
        "         JOIN zelta_pcp.ordem_producao op ON op.id_ordem_producao = pd.id_ordem_producao\n"
        "         JOIN zelta_pcp.linha_producao lp ON lp.id_linha_producao = op.id_linha_producao\n"
        "         JOIN i ON op.id_tabela_pcp = i.id_tabela_pcp\n"
        "        WHERE lp.tipo_processo = 'D'),\n"
        "cc AS (SELECT cp.resultado_classificacao FROM zelta_pec.carcaca_pesagem cp\n"
        "         JOIN zelta_pcp.linha_producao lp ON lp.id_linha_producao = cp.id_linha_producao\n"
        "         JOIN i ON cp.codigo_empresa = i.codigo_empresa\n"
        "        WHERE lp.tipo_processo = 'M'\n"
        "          AND SUBSTR(CAST(cp.data_abate AS VARCHAR(30)), 1, 10) = i.dia),\n"
        "h2 AS (SELECT COUNT(*) AS q FROM cc, i\n"
        "         JOIN zelta_ven.ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda\n"
        "         JOIN zelta_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate\n"
        "        WHERE (da.modelo_rastreabilidade = 'N' AND cc.resultado_classificacao IN ('EX', 'NR'))\n"
        "           OR (da.modelo_rastreabilidade IN ('S', 'B') AND cc.resultado_classificacao = 'EX')),\n"
        "h3 AS (SELECT COUNT(*) AS q FROM cc, i, zelta_pec.destino_abate da\n"
        "        WHERE i.id_ordem_venda IS NULL AND da.mercado_interno = 1 AND da.tipo_destino = 'D')\n"
        "SELECT ROUND((h1.q + h2.q + h3.q)\n"
        "             - (ROUND(a.q * 1.0 / i.f + 0.49999)\n"
        "                + ROUND(g.q, 2)\n"
        "                + ROUND((c1.q + c2.q) * 1.0 / i.f + 0.49999)), 2) AS QUANTIDADE_PC_RESTANTE\n"
        "  FROM i, a, c1, c2, g, h1, h2, h3");
}

// ---- Lot separation and sampling ----
// The destination of an order's item for a product (through the sales order), with the
// quantity to produce in kg.
QString DestinoOP() {
    // The joins are inner, so an order with no sales order on itself or its item, or whose sales
    // order has no destination, gives no row. The order's sales order wins over the item's. A
    // quantity in unit 'P' is taken as it is; any other is multiplied by the net weight, so 50
    // units of 12.5 give 625. If the product has several items on the order, the first row is the
    // lowest item id.
    return QStringLiteral(
        "SELECT da.id_destino_abate AS ID_DESTINO_ABATE, da.utiliza_separacao_lote AS "
        "UTILIZA_SEPARACAO_LOTE,\n"
        "       da.qtde_maxima_kg_lote AS QTDE_MAXIMA_KG_LOTE, da.tempo_parada_lote AS TEMPO_PARADA_LOTE,\n"
        "       da.coleta_primeira_caixa_lote AS COLETA_PRIMEIRA_CAIXA_LOTE,\n"
        "       da.coleta_aleatoria_caixa_lote AS COLETA_ALEATORIA_CAIXA_LOTE,\n"
        "       da.qtde_caixa_coleta_lote AS QTDE_CAIXA_COLETA_LOTE,\n"
        "       da.coleta_ultima_caixa_lote AS COLETA_ULTIMA_CAIXA_LOTE,\n"
        "       da.utiliza_coleta_lote AS UTILIZA_COLETA_LOTE, da.controle_lote_por_op AS "
        "CONTROLE_LOTE_POR_OP,\n"
        "       CASE WHEN it.tipo_unidade_medida = 'P' THEN it.quantidade_produzir\n"
        "            ELSE it.quantidade_produzir * COALESCE(p.peso_liquido, 0) END AS QUANTIDADE_PRODUZIR,\n"
        "       COALESCE(p.peso_liquido, 0) AS PESO_LIQUIDO_PRODUTO\n"
        "  FROM zelta_pcp.item_tabela_pcp it\n"
        "  JOIN zelta_pcp.tabela_pcp tp ON tp.id_tabela_pcp = it.id_tabela_pcp\n"
        "  JOIN zelta_ven.produto p ON p.sequencial_produto = it.sequencial_produto\n"
        "  JOIN zelta_ven.ordem_venda ov ON ov.id_ordem_venda = COALESCE(tp.id_ordem_venda, "
        "it.id_ordem_venda)\n"
        "  JOIN zelta_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate\n"
        " WHERE it.id_tabela_pcp = :id_tabela_pcp\n"
        "   AND it.sequencial_produto = :sequencial_produto\n"
        " ORDER BY it.id_item_tabela_pcp");
}

// A separation lot: the given one, or (id 0) the newest of the product on the day.
QString LoteSeparacao() {
    // With a nonzero id, product and day are not checked. With 0, the newest lot is the one with
    // the highest id, not the highest sequencia_lote. If the day has no lot for the product, the
    // comparison is with NULL and no row comes back.
    return QStringLiteral(
        "SELECT ls.*\n"
        "  FROM zelta_pcp.lote_separacao ls\n"
        " WHERE ls.id_lote_separacao =\n"
        "       CASE WHEN CAST(:id_lote_separacao AS NUMERIC) <> 0 THEN CAST(:id_lote_separacao AS NUMERIC)\n"
        "            ELSE (SELECT MAX(l2.id_lote_separacao) FROM zelta_pcp.lote_separacao l2\n"
        "                   WHERE l2.data_lote >= :data_producao AND l2.data_lote < :data_producao_fim\n"
        "                     AND l2.sequencial_produto = :sequencial_produto) END");
}

// Pre-labels in the product's lots of the day (of one order, or any: 0), newest lot and
// sequence first, with their lot's totals; narrowed to one pre-label (0: all) after the
// totals. Only one lot is ever read (the pre-label's, or without one the newest): the totals
// are per lot, so the others are left out before them rather than summed and thrown away, and
// a box costs the same at the end of the day as at its start.
QString PreEtiqueta() {
    // The totals are computed inside and the pre-label is picked outside, so a single row still
    // shows its lot's full figures: weights 10, 12 and 14 give total 36 and average 12. A missing
    // weight counts as 0 and lowers the average. With an order given, the totals cover just that
    // order's boxes in the lot. The EXISTS skips lots that have no such box yet, such as one just
    // inserted. A pre-label not yet in a lot falls back to the newest lot and is then filtered
    // out, so the result is empty.
    return QStringLiteral(
        "SELECT x.* FROM (\n"
        "SELECT pe.id_pre_etiqueta AS ID_PRE_ETIQUETA, pe.id_lote_separacao AS ID_LOTE_SEPARACAO,\n"
        "       pe.sequencia_etiqueta AS SEQUENCIA_ETIQUETA, pe.data_criacao AS DATA_CRIACAO,\n"
        "       COALESCE(pe.amostra_automatica, 0) AS AMOSTRA_AUTOMATICA,\n"
        "       pe.data_separacao_amostra AS DATA_SEPARACAO_AMOSTRA,\n"
        "       pe.user_separacao_amostra AS USER_SEPARACAO_AMOSTRA,\n"
        "       SUM(COALESCE(pe.peso_liquido, 0)) OVER (PARTITION BY pe.id_lote_separacao) AS "
        "TOTAL_PESO_LIQUIDO,\n"
        "       MAX(COALESCE(pe.sequencia_etiqueta, 0)) OVER (PARTITION BY pe.id_lote_separacao) AS "
        "ULTIMA_SEQUENCIA,\n"
        "       SUM(COALESCE(pe.amostra_automatica, 0)) OVER (PARTITION BY pe.id_lote_separacao)\n"
        "         AS TOTAL_AMOSTRA_AUTOMATICA,\n"
        "       ROUND(AVG(COALESCE(pe.peso_liquido, 0)) OVER (PARTITION BY pe.id_lote_separacao), 2)\n"
        "         AS MEDIA_PESO_LIQUIDO\n"
        "  FROM zelta_pcp.pre_etiqueta pe\n"
        "  JOIN zelta_pcp.lote_separacao ls ON ls.id_lote_separacao = pe.id_lote_separacao\n"
        " WHERE ls.sequencial_produto = :SEQUENCIAL_PRODUTO\n"
        "   AND ls.data_lote >= :DATA_PRODUCAO AND ls.data_lote < :DATA_PRODUCAO_FIM\n"
        "   AND (CAST(:ID_TABELA_PCP AS NUMERIC) = 0 OR pe.id_tabela_pcp = :ID_TABELA_PCP)\n"
        "   AND pe.id_lote_separacao = COALESCE(\n"
        "         (SELECT p1.id_lote_separacao FROM zelta_pcp.pre_etiqueta p1\n"
        "           WHERE p1.id_pre_etiqueta = :ID_PRE_ETIQUETA),\n"
        "         (SELECT MAX(l2.id_lote_separacao) FROM zelta_pcp.lote_separacao l2\n"
        "           WHERE l2.sequencial_produto = :SEQUENCIAL_PRODUTO\n"
        "             AND l2.data_lote >= :DATA_PRODUCAO AND l2.data_lote < :DATA_PRODUCAO_FIM\n"
        "             AND EXISTS (SELECT 1 FROM zelta_pcp.pre_etiqueta p2\n"
        "                          WHERE p2.id_lote_separacao = l2.id_lote_separacao\n"
        "                            AND (CAST(:ID_TABELA_PCP AS NUMERIC) = 0\n"
        "                                 OR p2.id_tabela_pcp = :ID_TABELA_PCP))))) x\n"
        " WHERE CAST(:ID_PRE_ETIQUETA AS NUMERIC) = 0 OR x.ID_PRE_ETIQUETA = :ID_PRE_ETIQUETA\n"
        " ORDER BY x.ID_LOTE_SEPARACAO DESC, x.SEQUENCIA_ETIQUETA DESC");
}

// The line's orders of the day for a product and destination whose lots are not finished,
// with the weight already put in lots and what the destination's lot size leaves.
QString BuscaOPAtiva() {
    // The weight covers the order's boxes of this product in all its lots. With a lot size of 1000
    // and 940 already boxed, RESTANTE is 60; it turns negative once the weight passes the size,
    // and a missing size counts as 0. One pre-label flagged ultima_etiqueta_lote, which
    // AlteraPreEtiqueta can set, takes the whole order out of the list. The first row is the order
    // with the lowest priority number, then the lowest id.
    return QStringLiteral(
        "SELECT y.ID_TABELA_PCP, y.peso_liquido, y.qtde_maxima_kg_lote - y.peso_liquido AS RESTANTE\n"
        "  FROM (\n"
        "SELECT tp.id_tabela_pcp AS ID_TABELA_PCP, tp.prioridade, COALESCE(da.qtde_maxima_kg_lote, 0) AS "
        "qtde_maxima_kg_lote,\n"
        "       COALESCE((SELECT SUM(pe.peso_liquido) FROM zelta_pcp.pre_etiqueta pe\n"
        "                  WHERE pe.id_tabela_pcp = tp.id_tabela_pcp\n"
        "                    AND pe.sequencial_produto = it.sequencial_produto\n"
        "                    AND pe.id_lote_separacao IS NOT NULL), 0) AS peso_liquido\n"
        "  FROM zelta_pcp.tabela_pcp tp\n"
        "  JOIN zelta_pcp.item_tabela_pcp it ON it.id_tabela_pcp = tp.id_tabela_pcp\n"
        "  JOIN zelta_ven.ordem_venda ov ON ov.id_ordem_venda = COALESCE(tp.id_ordem_venda, "
        "it.id_ordem_venda)\n"
        "  JOIN zelta_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate\n"
        " WHERE tp.id_linha_producao = :id_linha_producao\n"
        "   AND it.sequencial_produto = :sequencial_produto\n"
        "   AND da.id_destino_abate = :id_destino_abate\n"
        "   AND tp.data_programacao >= :data_producao AND tp.data_programacao < :data_producao_fim\n"
        "   AND NOT EXISTS (SELECT 1 FROM zelta_pcp.pre_etiqueta pu\n"
        "                    WHERE pu.id_tabela_pcp = tp.id_tabela_pcp AND pu.ultima_etiqueta_lote = 1)) y\n"
        " ORDER BY y.prioridade, y.ID_TABELA_PCP");
}

// A new separation lot; its number follows the day's highest (any product), taken under the
// box's transaction.
QString InsereLoteSeparacao() {
    // The first lot of a day gets number 1, and after a highest of 4 the next is 5, whichever
    // company or product the others belong to. :dia_lote and :dia_lote_fim must enclose
    // :data_lote, or the number would follow another day's lots. The id is supplied by the caller.
    return QStringLiteral(
        "INSERT INTO zelta_pcp.lote_separacao\n"
        "  (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto, sequencia_lote,\n"
        "   peso_limite_lote, peso_produzido, total_amostras, situacao)\n"
        "VALUES\n"
        "  (:id_lote_separacao, :codigo_empresa, :data_lote, :sequencial_produto,\n"
        "   (SELECT COALESCE(MAX(l.sequencia_lote), 0) + 1 FROM zelta_pcp.lote_separacao l\n"
        "     WHERE l.data_lote >= :dia_lote AND l.data_lote < :dia_lote_fim),\n"
        "   :peso_limite_lote, :peso_produzido, :total_amostras, :situacao)");
}

// Every listed column is overwritten, so each value must be bound, including those meant to stay
// as they were; a NULL clears the column. These columns feed the other sampling queries: weight
// and sequence the totals of PreEtiqueta, weight and the last-label flag the orders of
// BuscaOPAtiva, and the sample mark the count of PreEtiquetaQtdAmostra. An unknown id changes no
// row and raises no error, so the number of affected rows is what tells.
QString AlteraPreEtiqueta() {
    return QStringLiteral(
        "UPDATE zelta_pcp.pre_etiqueta\n"
        "   SET peso_liquido = :peso_liquido, tara = :tara, pecas = :pecas,\n"
        "       id_lote_separacao = :id_lote_separacao, data_criacao = :data_criacao,\n"
        "       sequencia_etiqueta = :sequencia_etiqueta, amostra = :amostra,\n"
        "       amostra_automatica = :amostra_automatica, user_separacao_amostra = :user_separacao_amostra,\n"
        "       data_separacao_amostra = :data_separacao_amostra,\n"
        "       ultima_etiqueta_lote = :ultima_etiqueta_lote, id_tabela_pcp = :id_tabela_pcp\n"
        " WHERE id_pre_etiqueta = :id_pre_etiqueta");
}

} // namespace consultas
