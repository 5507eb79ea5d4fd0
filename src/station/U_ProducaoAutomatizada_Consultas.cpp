// The SQL of the station window's queries.
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ProducaoAutomatizada_Grade.h"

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
    // The two halves cannot return the same row: the inner join on id_pre_etiqueta drops rows
    // where it is NULL, and the second half takes just those, so UNION ALL needs no duplicate
    // check. Both must keep the same 14 columns in the same order, hence the nine NULLs. `filtro`
    // goes into both halves, so it may name only pa, must start with AND and end with a line
    // break. The gross weight adds the product's tare, or the lot's when the product's is 0: net
    // 20 with tare 0 and lot tare 1.5 gives 21.5. Without a lot row, peso is NULL and peso_liquido
    // falls back to the pre-label's.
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
                          " WHERE pa.id_pre_etiqueta IS NULL\n") +
           filtro + (ordenar ? QStringLiteral("ORDER BY 1 DESC") : QString());
}

// Turns a UTF-8 text into a quoted SQL string constant, for the rows that criarConsultas writes
// straight into a statement instead of binding: d'água becomes 'd''água'.
QString literal(const char* texto) {
    QString t = QString::fromUtf8(texto);
    // The inner quotes are doubled before the outer pair is added; the other way round the
    // enclosing quotes would be doubled too and the constant would be broken.
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}
} // namespace

// Builds the grid's statement for one way of loading it. The choice also decides which parameters
// the caller has to bind: both day forms need data_criacao and data_criacao_fim, DiaDaLinha needs
// id_linha_producao as well, ChaveAcima needs only chave and AlteradasDesde only desde. The end of
// the day is exclusive, so a row created on the 5th at 23:59:59 belongs to the 5th and one created
// at 00:00:00 on the 6th does not.
QString SqlGrade(TFiltroGrade filtro) {
    // The day runs from :data_criacao (midnight) to :data_criacao_fim (the next midnight). Line 0
    // takes every line and a row without a line counts as line 0, so one line is an equality on
    // the column: each form has an index of its own.
    const QString dia = QStringLiteral("   AND pa.data_criacao >= :data_criacao\n"
                                       "   AND pa.data_criacao < :data_criacao_fim\n");
    switch (filtro) {
    case TFiltroGrade::DiaTodasLinhas:
        return sqlGrade(dia, true);
    case TFiltroGrade::DiaDaLinha:
        // The cast is applied to the bound value and not to the column: the value compares as a
        // number however it was bound, while the bare column can still be looked up in its index.
        return sqlGrade(
            QStringLiteral("   AND pa.id_linha_producao = CAST(:id_linha_producao AS NUMERIC)\n") + dia,
            true);
    case TFiltroGrade::ChaveAcima:
        // Strictly greater, so the row that holds the key itself does not come back: with chave
        // 120 the first possible row is 121. There is no day or line condition here, so rows of
        // other days and lines can be in the result.
        return sqlGrade(QStringLiteral("   AND pa.id_producao_automatica > CAST(:chave AS NUMERIC)\n"),
                        false);
    case TFiltroGrade::AlteradasDesde:
        // The limit is inclusive, so a row changed at exactly that instant is read again rather
        // than missed. The reader must therefore cope with rows it already has. Rows whose
        // data_alteracao is NULL never match, and as above neither the day nor the line narrows
        // the result.
        return sqlGrade(QStringLiteral("   AND pa.data_alteracao >= :desde\n"), false);
    }
    // Reached only for a value that matches none of the cases; the result is then a null string
    // and not a statement that can be run.
    return {};
}

// Gives the queries their text; nothing is opened here. Some of them are the window's own members,
// others are the reading thread's templates. Names with a colon are parameters bound later, apart
// from FORNECEDOR, which is fixed here. {USER} and {SYSDATE} are neither SQL nor parameters and
// have to be replaced before the text reaches the database. The grid object is created last, when
// MainTable already has its statement.
void TF_ProducaoAutomatizada::criarConsultas() {
    Q_Empresa.SQL.SetText(
        QStringLiteral(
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
        QLatin1String(kFiltroLinhas) + QStringLiteral("ORDER BY descricao"));

    // One text serves the three supplier queries, which differ only in the value of FORNECEDOR.
    // The further condition can simply be appended because kFiltroLinhas already opens the WHERE
    // and ends with a line break.
    const QString todasDoFornecedor =
        QStringLiteral("SELECT lp.id_linha_producao, lp.codigo_empresa, lp.descricao, lp.timeout_pesagem,\n"
                       "       lp.host_automatizacao, lp.port_automatizacao\n"
                       "  FROM zelta_pcp.linha_producao lp\n") +
        QLatin1String(kFiltroLinhas) +
        QStringLiteral("     AND lp.fornecedor_esteira_automat = :FORNECEDOR\n ORDER BY lp.descricao");
    Q_ValidaTodasLinhasAplipack.SQL.SetText(todasDoFornecedor);
    Q_ValidaTodasLinhasAplipack.ParamByName(QStringLiteral("FORNECEDOR"))
        .setAsString(QStringLiteral("Aplipack"));
    Q_ValidaTodasLinhasTorfresma.SQL.SetText(todasDoFornecedor);
    Q_ValidaTodasLinhasTorfresma.ParamByName(QStringLiteral("FORNECEDOR"))
        .setAsString(QStringLiteral("Torfresma"));
    Q_ValidaTodasLinhasWRAutomacao.SQL.SetText(todasDoFornecedor);
    // The value is compared with the stored supplier name by equality, accents included, so this
    // source has to be compiled as UTF-8 for the two accented letters to match.
    Q_ValidaTodasLinhasWRAutomacao.ParamByName(QStringLiteral("FORNECEDOR"))
        .setAsString(QStringLiteral("WR Automação"));

    // hora_transacao is the database clock ("HH24:MI") at the time the parameters are read.
    Q_Parametros.SQL.SetText(QStringLiteral(
        "SELECT p.*, pne.formato_numero_caixa, pne.imprime_empresa, e.sif,\n"
        "       CAST(:HORA_TRANSACAO AS VARCHAR(5)) AS hora_transacao\n"
        "  FROM zelta_pcp.parametros p\n"
        "  LEFT JOIN zelta_pcp.parametro_numero_etiqueta pne ON pne.codigo_empresa = p.codigo_empresa\n"
        "  LEFT JOIN zelta_fis.empresa e ON e.codigo_empresa = p.codigo_empresa\n"
        " WHERE p.codigo_empresa = :codigo_empresa"));

    // The station is found by company and station name together, the same pair that selects the
    // PLC tags and the scale ports below. A station without a row in parametro_balanca gives an
    // empty result.
    Q_ParametrosProducao.SQL.SetText(QStringLiteral("SELECT pb.*\n"
                                                    "  FROM zelta_pcp.parametro_balanca pb\n"
                                                    " WHERE pb.codigo_empresa = :CODIGO_EMPRESA\n"
                                                    "   AND pb.estacao = :NOME_ESTACAO"));

    // Only the line's processes with PESAGEM_SAIDA 'M' are listed, in the order of the line's
    // sequence. With steps 10, 20 and 30 where 20 is not 'M', the rows are 10 and 30, so the
    // sequence can have gaps.
    Q_Processo.SQL.SetText(QStringLiteral("SELECT lpp.id_linha_producao, lpp.id_processo, lpp.sequencia,\n"
                                          "       pr.descricao, pr.pesagem_saida, pr.CODIGO_ALMOXARIFADO\n"
                                          "  FROM ZELTA_PCP.LINHA_PRODUCAO_PROCESSO lpp\n"
                                          "  JOIN ZELTA_PCP.PROCESSO pr ON pr.id_processo = lpp.id_processo\n"
                                          " WHERE lpp.id_linha_producao = :ID_LINHA_PRODUCAO\n"
                                          "   AND pr.PESAGEM_SAIDA = 'M'\n"
                                          " ORDER BY lpp.SEQUENCIA"));

    // The window starts with the form for all lines, which has no id_linha_producao parameter.
    // Narrowing to one line takes the DiaDaLinha text, not just another value.
    MainTable.SQL.SetText(SqlGrade(TFiltroGrade::DiaTodasLinhas));

    // The error codes as constant rows, in the table's order.
    QStringList codigos;
    // All four texts are passed to a single arg call, which replaces the markers in one pass. With
    // chained calls, a description that happened to contain %3 would be filled in by a later
    // argument.
    for (const TCodigoErro& e : kTabelaErros)
        codigos << QStringLiteral(
                       "SELECT %1 AS CODIGO, %2 AS DESCRICAO, %3 AS LABEL1, %4 AS LABEL2 FROM dual")
                       .arg(literal(e.codigo), literal(e.descricao), literal(e.label1), literal(e.label2));
    // Joining puts UNION ALL only between the rows, so none is left over at the end. ORDER BY 1
    // compares the codes as text, where '10' comes before '9'; numeric order holds only while the
    // codes have the same width.
    Q_ListError.SQL.SetText(codigos.join(QStringLiteral("\nUNION ALL\n")) + QStringLiteral("\nORDER BY 1"));

    // Templates of the reading thread (the ones whose text this window fixes).
    Q_LinhaProducao.SQL.SetText(
        QStringLiteral(
            "SELECT lp.id_linha_producao, lp.codigo_empresa, lp.descricao,\n"
            "       lp.codigo_almoxarifado_producao, lp.fornecedor_esteira_automat, lp.tipo_processo,\n"
            "       lp.codigo_fabrica, lp.id_layout_pre_etq_erro, lp.imprime_etiqueta_erro,\n"
            "       lp.timeout_pesagem, lp.host_automatizacao, lp.port_automatizacao\n"
            "  FROM zelta_pcp.linha_producao lp\n") +
        QLatin1String(kFiltroLinhas) + QStringLiteral("     AND lp.id_linha_producao = :id_linha_producao"));
    // The caller supplies the key, while the creation time and user come from the marks in braces.
    // A row written with a NULL id_pre_etiqueta appears through the second half of the grid's
    // statement. origem_automatica and data_alteracao are not set here although the grid's
    // statements filter on them, so their values depend on the table itself.
    Q_InsereProducao_Automatica.SQL.SetText(QStringLiteral(
        "INSERT INTO zelta_pcp.producao_automatica\n"
        "  (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_producao,\n"
        "   data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)\n"
        "VALUES\n"
        "  (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, "
        ":data_producao,\n"
        "   {SYSDATE}, {USER}, :string_plc, :mensagem_erro, :id_tabela_pcp)"));
    // Reads the same station row as Q_ParametrosProducao, but the station parameter is called
    // estacao here and NOME_ESTACAO there, so the binding code cannot be shared unchanged.
    Q_ParametrosPLC.SQL.SetText(
        QStringLiteral("SELECT pb.plc_comunicacao, pb.plc_tag_server, pb.plc_tag_identificador,\n"
                       "       pb.plc_tag_read_item1, pb.plc_tag_write_item1\n"
                       "  FROM zelta_pcp.parametro_balanca pb\n"
                       " WHERE pb.codigo_empresa = :codigo_empresa\n"
                       "   AND pb.estacao = :estacao"));

    // The station's scale ports: a serial port name, or the IP address and port of a network
    // scale; an item without its own port takes the station's. Each distinct port has an index
    // from 0 in the order port, IP port, IP.
    const QString portasDaEstacao = QStringLiteral(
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
    // One row for each distinct port, however many scales share it. Items 1 and 2 on COM1 and item
    // 3 on COM3, none with an IP, give index 0 with item 1 and index 1 with item 3: the grouping
    // comes first, then DENSE_RANK numbers the groups from 1 and the subtraction makes them start
    // at 0.
    Q_ListaBalanca.SQL.SetText(
        portasDaEstacao + QStringLiteral("SELECT p.indice AS INDICE, p.porta AS PORTA, p.ip AS IP,\n"
                                         "       p.ip_porta AS IP_PORTA,\n"
                                         "       p.id_parametro_balanca_item AS ID_PARAMETRO_BALANCA_ITEM\n"
                                         "  FROM portas p\n"
                                         " ORDER BY p.indice"));
    // Uses the same common part as Q_ListaBalanca, so INDICE means the same port in both results.
    // The padrao filter stands outside that part on purpose: the ports are numbered over all the
    // station's items, and in the example above a default item on COM3 keeps index 1 even when
    // nothing on COM1 is a default. Moving the filter inside would renumber it to 0. A scale
    // missing from the balanca table still gives a row, with a NULL model name.
    Q_Balanca.SQL.SetText(
        portasDaEstacao +
        QStringLiteral("SELECT it.descricao AS DESCRICAO_BALANCA, it.id_balanca AS ID_BALANCA,\n"
                       "       it.id_parametro_balanca_item AS ID_PARAMETRO_BALANCA_ITEM,\n"
                       "       it.porta AS PORTA, it.id_parametro_balanca AS ID_PARAMETRO_BALANCA,\n"
                       "       p.indice AS INDICE, it.padrao AS PADRAO,\n"
                       "       it.codigo_empresa AS CODIGO_EMPRESA,\n"
                       "       b.nome_modelo_balanca AS NOME_MODELO_BALANCA\n"
                       "  FROM itens it\n"
                       "  JOIN portas p ON p.porta = it.porta AND p.ip_porta = it.ip_porta AND p.ip = it.ip\n"
                       "  LEFT JOIN zelta_pcp.balanca b ON b.id_balanca = it.id_balanca\n"
                       " WHERE it.padrao = 1\n"
                       " ORDER BY it.id_parametro_balanca_item"));

    // One production row per recorded box. Zero standard weight and process are stored as NULL.
    Q_InsereLoteEntrada.SQL.SetText(QStringLiteral(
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
        "   CASE WHEN CAST(:peso_padrao_real AS NUMERIC) = 0 THEN NULL ELSE :peso_padrao_real END,\n"
        "   CASE WHEN CAST(:id_processo AS NUMERIC) = 0 THEN NULL ELSE :id_processo END,\n"
        "   0, 0, 1, 0, {USER}, 0, 0, 0, 0)"));
    // Sample boxes already drawn in a separation lot.
    Q_PreEtiquetaQtdAmostra.SQL.SetText(QStringLiteral("SELECT COUNT(*) AS QTD_AMOSTRAS\n"
                                                       "  FROM zelta_pcp.pre_etiqueta pe\n"
                                                       " WHERE pe.id_lote_separacao = :id_lote_separacao\n"
                                                       "   AND pe.amostra = 'S'"));

    // The grid's loads and refreshes, on MainTable and queries of their own.
    GradeProducao = new TGradeProducao(this);
}
