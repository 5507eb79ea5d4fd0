// Whether the current box may be recorded and printed: the order and its item, the product's
// parameters, stock dates, yield control, the traceability balances of the raw material and, for
// raw material returned to stock, the return balance. The first failure is shown to the operator;
// later checks that depend on a valid label are skipped.
#include "P_Transaction.h"
#include "U_Datamodule_Library.h"
#include "U_GeraEtiquetaProducao.h"

#include <QLocale>
#include <QLoggingCategory>
#include <cmath>

// Runs an ordered chain of checks over one box record, with validouEtq as the running verdict.
// Helpers turn numbers, dates and tolerated look-up failures into message text or null values, and
// two query routines work out how many pieces and how much weight remain. A check that fails goes
// through falhar, which lowers the verdict and tells the operator, and the later guarded checks
// read that verdict before doing any work. The chain lowers the verdict but does not raise it, so
// it must be true on entry. It also writes: an item of a generic order that passes its programmed
// quantity is closed on the way.
Q_LOGGING_CATEGORY(lcValidaEtiqueta, "pa.labels.valida")

namespace {

// Line break placed inside the operator messages.
const QString CR = QStringLiteral("\r");

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 reads as 0.3, and trailing zeros are
// dropped. QString::number writes a point whatever the locale, hence the swap: 1234.5 becomes
// "1234,5" under a comma locale. From 1e15 upwards the text turns to exponent form.
QString numeroSimples(double v) {
    return QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// For identifiers held as variants. Content that does not convert to a number is shown as its own
// text, and an invalid variant gives an empty string.
QString numeroSimples(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? numeroSimples(d) : v.toString();
}

// An invalid date yields empty text, so a message about a missing expiry date shows empty
// parentheses.
QString dataCurta(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Decimals fixed, no group separator ("0.000", "#####0.00").
QString decimais(double v, int casas) {
    // Pads or rounds to exactly the given number of places: 12.5 with three places becomes
    // "12,500" under a comma locale.
    return QString::number(v, 'f', casas).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// "#,##0.000": group separators and three decimals.
QString comMilhares(double v) {
    QLocale l;
    // A default-built locale inherits the number options of the application's default locale.
    // Resetting them keeps the grouping even if that default omits it, so 1234.5 reads "1.234,500"
    // in Brazilian format.
    l.setNumberOptions(QLocale::DefaultNumberOptions);
    return l.toString(v, 'f', 3);
}

// A look-up whose failure counts as "nothing found"; it never spoils an open transaction.
template <class F> QVariant semErro(const QString& alias, F&& f) {
    // The savepoint confines a failed statement to this look-up, so the caller can go on querying.
    // Null is the result on failure, and its meaning belongs to the caller: a null order, lot,
    // language description or yield parameter rejects the label, while a null order state,
    // future-days limit or return balance lets it pass. Keep that difference in mind when adding a
    // look-up.
    try {
        return pa::withSavepoint(alias, std::forward<F>(f));
    } catch (const std::exception& e) {
        // Within a unit whose connection was lost nothing is "none": the whole unit failed.
        if (pa::transactionLost(alias)) throw;
        // Logged at debug level, since the caller goes on with null as a normal answer.
        qCDebug(lcValidaEtiqueta) << "look-up failed (taken as none):" << e.what();
        return QVariant();
    }
}

} // namespace

// Weighs what one traced receiving item brought in against what was produced from it. Lots tied to
// a receiving item count as received; lots without one count as produced if they belong to an
// order and are not returns; other lots add zero. With 500 received and lots of 300 and 50
// produced, the balance is 150. Database errors are passed on to the caller.
TRastreioOrigem buscarRastreioOrigem(double id, const QString& databaseName) {
    pa::TQuery q(databaseName);
    q.SQL.Add(
        "SELECT r.id_recepcao_produto id_ordemRecebimento, i.id_recepcao_item_rastreado, r.data_recepcao, "
        "SUM(CASE WHEN l.id_item_recepcao_produto IS NOT NULL THEN l.peso ELSE 0 END) Recepcionado, "
        "SUM(CASE WHEN l.id_item_recepcao_produto IS NULL AND l.id_tabela_pcp IS NOT NULL "
        "AND l.id_item_lote_devolucao IS NULL THEN l.peso ELSE 0 END) Produzido, "
        "SUM(CASE WHEN l.id_item_recepcao_produto IS NOT NULL THEN l.peso ELSE 0 END) - "
        "SUM(CASE WHEN l.id_item_recepcao_produto IS NULL AND l.id_tabela_pcp IS NOT NULL "
        "AND l.id_item_lote_devolucao IS NULL THEN l.peso ELSE 0 END) Saldo, pr.codigo_unidade_medida "
        "FROM zelta_pcp.recepcao_item_rastreado i "
        "JOIN zelta_ven.recepcao_produto r ON r.id_recepcao_produto = i.id_recepcao_produto "
        "JOIN zelta_ven.produto pr ON pr.sequencial_produto = r.sequencial_produto "
        "JOIN zelta_pcp.lote_entrada l ON l.id_rastreio_origem = i.id_recepcao_item_rastreado "
        "WHERE i.id_recepcao_item_rastreado = :id_recepcao_item_rastreado AND COALESCE(i.ignorar_recepcao, "
        "0) = 0 "
        "GROUP BY r.id_recepcao_produto, i.id_recepcao_item_rastreado, r.data_recepcao, "
        "pr.codigo_unidade_medida");
    q.ParamByName(QStringLiteral("id_recepcao_item_rastreado")).setAsFloat(id);
    q.Open();
    TRastreioOrigem r;
    // No row comes back when the item is unknown, is flagged to be ignored or has no lots, because
    // the lots are inner joined. The result then stays default-built, and validarEtiqueta tests
    // the balance just for a unit of KG.
    if (q.IsEmpty()) return r;
    r.idOrdemRecebimento = q.FieldByName(QStringLiteral("id_ordemRecebimento")).AsFloat();
    r.idRastreioOrigem = q.FieldByName(QStringLiteral("id_recepcao_item_rastreado")).AsFloat();
    r.dataRecebimento = q.FieldByName(QStringLiteral("data_recepcao")).AsDateTime();
    r.pesoRecepcionado = q.FieldByName(QStringLiteral("Recepcionado")).AsFloat();
    r.pesoProduzido = q.FieldByName(QStringLiteral("Produzido")).AsFloat();
    r.saldoProduzir = q.FieldByName(QStringLiteral("Saldo")).AsFloat();
    r.unidadeMedida = q.FieldByName(QStringLiteral("codigo_unidade_medida")).AsString();
    return r;
}

// Computes the remaining pieces in a single statement: what the heads allow, less the pieces
// already recorded for the product, its group and its compositions. With a factor of 1, 10 heads,
// 4 pieces of this product and 3 of others in the group leave 3. The first two head counts split
// deboning weighings by whether the material belongs to the group, so a weighing lands in exactly
// one of them. Database errors reach the caller, which must treat them as a failed check.
double TGeraEtiquetaTesteira::quantidadePecasRestante() {
    // Heads that entered the order: deboning weighings of its production orders on deboning lines
    // (raw material of the product's group, and the others), carcass weighings of its slaughter
    // day on slaughter lines for an item with a sales order (by the destination's traceability
    // model and the carcass's classification), and for an item without one, once per
    // home-market slaughter destination.
    static const char* cabecas =
        "(SELECT COUNT(1) FROM zelta_pec.pesagem_desossa PD "
        " JOIN zelta_pcp.ordem_producao OP ON OP.ID_ORDEM_PRODUCAO = PD.ID_ORDEM_PRODUCAO "
        " JOIN zelta_pcp.linha_producao LP ON LP.ID_LINHA_PRODUCAO = OP.ID_LINHA_PRODUCAO "
        " WHERE OP.ID_TABELA_PCP = I.ID_TABELA_PCP AND LP.TIPO_PROCESSO = 'D' AND EXISTS (SELECT 1 FROM "
        " zelta_pcp.grupo_materia_prima GM WHERE GM.ID_GRUPO = P.ID_GRUPO AND GM.CODIGO_MATERIAL = "
        "PD.CODIGO_MATERIAL)) "
        "+ (SELECT COUNT(1) FROM zelta_pec.pesagem_desossa PD "
        " JOIN zelta_pcp.ordem_producao OP ON OP.ID_ORDEM_PRODUCAO = PD.ID_ORDEM_PRODUCAO "
        " JOIN zelta_pcp.linha_producao LP ON LP.ID_LINHA_PRODUCAO = OP.ID_LINHA_PRODUCAO "
        " WHERE OP.ID_TABELA_PCP = I.ID_TABELA_PCP AND LP.TIPO_PROCESSO = 'D' AND NOT EXISTS (SELECT 1 FROM "
        " zelta_pcp.grupo_materia_prima GM WHERE GM.ID_GRUPO = P.ID_GRUPO AND GM.CODIGO_MATERIAL = "
        "PD.CODIGO_MATERIAL)) "
        "+ (SELECT COUNT(1) FROM zelta_pec.carcaca_pesagem CP "
        " JOIN zelta_pcp.tabela_pcp T ON T.ID_TABELA_PCP = I.ID_TABELA_PCP "
        " JOIN zelta_pcp.linha_producao LC ON LC.ID_LINHA_PRODUCAO = CP.ID_LINHA_PRODUCAO "
        " JOIN zelta_ven.ordem_venda OV ON OV.ID_ORDEM_VENDA = I.ID_ORDEM_VENDA "
        " JOIN zelta_pec.destino_abate DA ON DA.ID_DESTINO_ABATE = OV.ID_DESTINO_ABATE "
        " WHERE CP.CODIGO_EMPRESA = T.CODIGO_EMPRESA AND CP.DATA_ABATE = T.DATA_PROGRAMADA "
        " AND LC.TIPO_PROCESSO = 'M' AND ((DA.MODELO_RASTREABILIDADE = 'N' AND CP.RESULTADO_CLASSIFICACAO IN "
        " ('EX', 'NR')) OR (DA.MODELO_RASTREABILIDADE IN ('S', 'B') AND CP.RESULTADO_CLASSIFICACAO = 'EX'))) "
        "+ (SELECT COUNT(1) FROM zelta_pec.carcaca_pesagem CP "
        " JOIN zelta_pcp.tabela_pcp T ON T.ID_TABELA_PCP = I.ID_TABELA_PCP "
        " JOIN zelta_pcp.linha_producao LC ON LC.ID_LINHA_PRODUCAO = CP.ID_LINHA_PRODUCAO "
        " CROSS JOIN zelta_pec.destino_abate DA "
        " WHERE I.ID_ORDEM_VENDA IS NULL AND CP.CODIGO_EMPRESA = T.CODIGO_EMPRESA "
        " AND CP.DATA_ABATE = T.DATA_PROGRAMADA AND LC.TIPO_PROCESSO = 'M' AND DA.MERCADO_INTERNO = 1 "
        " AND DA.TIPO_DESTINO = 'D')";
    // Pieces of this very product already recorded in the order; COALESCE turns the sum over no
    // lots into 0, as a null would wipe out the whole subtraction.
    static const char* doProduto = "COALESCE((SELECT SUM(L.QUANTIDADE) FROM zelta_pcp.lote_entrada L WHERE "
                                   "L.ID_TABELA_PCP = I.ID_TABELA_PCP "
                                   " AND L.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO), 0)";
    // Pieces of the other products in the same group, converted to this item's measure. Dividing
    // by the other item's factor gives heads, and multiplying by this item's factor gives pieces
    // again: 6 pieces at factor 2 are 3 heads, which at factor 4 count as 12 pieces. A missing
    // factor counts as 1, and a factor of 0 leaves the quantity undivided to avoid a division by
    // zero. The product itself is excluded here because the previous term has it.
    static const char* doGrupo =
        "ROUND(COALESCE((SELECT SUM(CASE WHEN COALESCE(IL.FATOR_RASTREABILIDADE_DESOSSA, 1) = 0 THEN "
        "L.QUANTIDADE "
        " ELSE L.QUANTIDADE / COALESCE(IL.FATOR_RASTREABILIDADE_DESOSSA, 1) END) "
        " FROM zelta_pcp.lote_entrada L JOIN zelta_ven.produto PL ON PL.SEQUENCIAL_PRODUTO = "
        "L.SEQUENCIAL_PRODUTO "
        " LEFT JOIN zelta_pcp.item_tabela_pcp IL ON IL.ID_ITEM_TABELA_PCP = L.ID_ITEM_TABELA_PCP "
        " WHERE L.ID_TABELA_PCP = I.ID_TABELA_PCP AND PL.ID_GRUPO = P.ID_GRUPO "
        " AND L.SEQUENCIAL_PRODUTO <> P.SEQUENCIAL_PRODUTO), 0) * COALESCE(I.FATOR_RASTREABILIDADE_DESOSSA, "
        "1), 2)";
    // Covers compositions in both directions. For products in the groups that make up this one,
    // the largest total per product is taken, not the sum: 5 of one and 8 of another count as 8.
    // For products whose own composition includes this product's group, the quantities are added
    // up.
    static const char* composicoes =
        "COALESCE((SELECT MAX(S.Q) FROM (SELECT SUM(L.QUANTIDADE) Q FROM zelta_pcp.lote_entrada L "
        " JOIN zelta_ven.produto PX ON PX.SEQUENCIAL_PRODUTO = L.SEQUENCIAL_PRODUTO "
        " WHERE L.ID_TABELA_PCP = I.ID_TABELA_PCP AND PX.ID_GRUPO IN (SELECT FC.ID_GRUPO FROM "
        " zelta_pcp.familia_composicao_produto FC WHERE FC.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO) "
        " GROUP BY L.SEQUENCIAL_PRODUTO) S), 0) "
        "+ COALESCE((SELECT SUM(L.QUANTIDADE) FROM zelta_pcp.lote_entrada L WHERE L.ID_TABELA_PCP = "
        "I.ID_TABELA_PCP "
        " AND EXISTS (SELECT 1 FROM zelta_pcp.familia_composicao_produto FC WHERE FC.SEQUENCIAL_PRODUTO = "
        " L.SEQUENCIAL_PRODUTO AND FC.ID_GRUPO = P.ID_GRUPO)), 0)";
    pa::TQuery q(dataBaseNameThread);
    q.SQL.Add(QStringLiteral(
                  "SELECT ROUND(%1 * COALESCE(I.FATOR_RASTREABILIDADE_DESOSSA, 1) - (%2 + %3 + %4), 2) "
                  "QUANTIDADE_PC_RESTANTE FROM zelta_pcp.item_tabela_pcp I "
                  "JOIN zelta_ven.produto P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO "
                  "WHERE I.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP AND P.CODIGO_PRODUTO = :CODIGO_PRODUTO")
                  .arg(QLatin1String(cabecas), QLatin1String(doProduto), QLatin1String(doGrupo),
                       QLatin1String(composicoes)));
    q.ParamByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(etiqueta.codigoProduto);
    q.ParamByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
        .setDataType(pa::ftFloat)
        .setValue(etiqueta.idItemTabelaPcp);
    q.Open();
    // An item that does not match the product gives 0 pieces left, so a box with a positive piece
    // count is then refused.
    return q.IsEmpty() ? 0 : q.Fields(0).AsFloat();
}

// Common exit for a failed check. Lowering the flag is what makes the later guarded checks skip
// themselves, so a message shown without it would let the label go on.
void TGeraEtiquetaTesteira::falhar(const QString& mensagem, int tamanhoFonte) {
    validouEtq = false;
    mostrarMensagem(mensagem, tamanhoFonte, true);
}

// Asks the database for the order's current state and reports a failure itself. Both calls in
// validarEtiqueta ignore the returned value and rely on validouEtq instead.
bool TGeraEtiquetaTesteira::verificarOrdemIniciada() {
    const QVariant situacao = semErro(dataBaseNameThread, [&] {
        pa::TQuery q(dataBaseNameThread);
        q.SQL.Add("SELECT SUBSTR({FN "
                  "zelta_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp}(:id_tabela_pcp), "
                  "1, 30) situacao FROM dual");
        q.ParamByName(QStringLiteral("id_tabela_pcp"))
            .setDataType(pa::ftFloat)
            .setValue(etiqueta.idTabelaPcp);
        q.Open();
        // A failed look-up fails nothing: only a situation read and not "Iniciada" does.
        return q.IsEmpty() ? QVariant(QString()) : QVariant(q.Fields(0).AsString());
    });
    // The comparison is exact, including case. Null means the look-up failed, and that does not
    // block the label.
    if (!situacao.isNull() && situacao.toString() != QLatin1String("Iniciada")) {
        falhar(QStringLiteral("Ordem de Produção não Iniciada pelo Controle de Produção!"), 25);
        return false;
    }
    return true;
}

// Works through the numbered steps in order on the current etiqueta. The caller reads the outcome
// in validouEtq, which has to be true beforehand. Steps 2 to 9 look at the flag before they
// report, so one failure silences the rest of them; step 10 does not look at it. An exception may
// leave this method when the connection is lost inside a semErro look-up or when step 8 cannot
// read its balance, so a normal return is needed before the flag means anything.
void TGeraEtiquetaTesteira::validarEtiqueta() {
    TEtiqueta& e = etiqueta;
    const bool retorno = e.etiquetaRetornoMateriaPrima;
    // Read once from the server, so the future-days limit and the expiry test below compare
    // against the same moment and do not depend on the workstation clock.
    const QDateTime agora = DataHoraServidor();
    const QString& alias = dataBaseNameThread;

    // 1. Pieces that the raw material which entered the order still allows.
    if (e.validaPcPrdRastreabilidade) {
        try {
            // Uses withSavepoint directly instead of semErro, because a count that cannot be read
            // must reject the label here and not pass as "none".
            const double restante = pa::withSavepoint(alias, [&] { return quantidadePecasRestante(); });
            // Takes the count as an argument because the offending number is either the labels or
            // the pieces.
            const auto mensagem = [&](int pecas) {
                return QStringLiteral("Rastreabilidade Ativada para esta OP!") + CR + CR +
                       QStringLiteral("Quantidade de Peças informada (") + QString::number(pecas) +
                       QStringLiteral(") ultrapassou a quantidade restante possível(") +
                       numeroSimples(restante) +
                       QStringLiteral(") em Relação a Matéria Prima que Entrou na Produção!");
            };
            // A return is measured by its number of labels first, and if that fits, the piece
            // count is still compared. With 3 remaining, 5 labels fail and report 5; 2 labels with
            // 4 pieces fail and report 4. A count equal to the remainder passes.
            if (retorno && restante < e.qtdEtiquetas)
                falhar(mensagem(e.qtdEtiquetas), 18);
            else if (restante < e.qtdPC)
                falhar(mensagem(e.qtdPC), 18);
        } catch (const std::exception& ex) {
            qCWarning(lcValidaEtiqueta) << "remaining pieces not read:" << ex.what();
            // The label is refused without an operator message; the reason goes to the log alone.
            validouEtq = false;
        }
    }

    // Operations RE and RP skip the order, lot and box checks of step 3, yet still meet the later
    // steps. On lines of process T, step 2 takes the place of step 3 whatever the operation is.
    const QString op = e.operacaoProcessoTela;
    if (e.origemProcessoLinha == QLatin1String("T")) {
        // 2. Lines of this process print the plant code in the barcode.
        if (validouEtq && e.imprimeCodigoFabricaCodBar && e.codigoFabricaCodBar.isEmpty())
            falhar(QStringLiteral(
                       "É necessário parametrizar o Código de Fábrica no Cadastro de Linhas de Produção! "
                       "Linha código => ") +
                       numeroSimples(e.idLinhaProducao),
                   20);
    } else if (op != QLatin1String("RE") && op != QLatin1String("RP")) {
        // 3. The order, the lot, the box's own data and the order item.
        const QVariant ordem = semErro(alias, [&] {
            // The key is passed as text. numeroSimples writes the locale's decimal sign, so a
            // comma is turned back into the point that SQL expects.
            return BuscaCampo(QStringLiteral("ZELTA_PCP.TABELA_PCP"), QStringLiteral("ID_TABELA_PCP"),
                              QStringLiteral("ID_TABELA_PCP"), QString(),
                              numeroSimples(e.idTabelaPcp).replace(',', '.'));
        });
        const QVariant lote = semErro(alias, [&] {
            // QString::number does not follow the locale, so this key needs no such correction.
            return BuscaCampo(QStringLiteral("ZELTA_PCP.PARAMETRO_LOTE"), QStringLiteral("Numero_Lote"),
                              QStringLiteral("Numero_Lote"), QString(),
                              QString::number(e.numeroLote, 'g', 15));
        });
        if (validouEtq && ordem.isNull())
            falhar(QStringLiteral("Ordem de Produção não informada!") + CR +
                       QStringLiteral("É necessário Informar!"),
                   24);
        // The checks from here on run from the most basic input to the most specific, and the
        // first one that fails decides which message the operator sees.
        if (validouEtq && lote.isNull()) falhar(QStringLiteral("Informe o Lote!"), 35);
        if (validouEtq && e.codigoProduto.trimmed().isEmpty())
            falhar(QStringLiteral("Informe o Produto!"), 35);
        // Comes before the minimum and maximum checks, which depend on flags, so an empty piece
        // count is refused even with both switched off.
        if (validouEtq && e.qtdPC == 0) falhar(QStringLiteral("Informe a Quantidade de Peças!"), 35);
        if (validouEtq && e.validaTara && e.tara < 0)
            falhar(QStringLiteral("Tara inválida, não pode ser negativa!"), 30);
        if (validouEtq && e.validaPeso && e.pesoLiquido == 0)
            falhar(QStringLiteral("Peso inválido!") + CR + QStringLiteral("Peso 0(zerado)!"), 30);
        if (validouEtq && e.validaQtdMinima && e.qtdPC < e.qtdPcMinima)
            falhar(QStringLiteral("Quantidade inferior à quantidade mínima exigida para cada caixa!") + CR +
                       QStringLiteral("( Mínimo: ") + QString::number(e.qtdPcMinima) + QStringLiteral(" )"),
                   20);
        if (validouEtq && e.validaQtdMaxima && e.qtdPC > e.qtdPcMaxima)
            falhar(QStringLiteral(
                       "Quantidade superior à quantidade máxima permitida para cada caixa! ( Máximo: ") +
                       QString::number(e.qtdPcMaxima) + QStringLiteral(" )"),
                   20);
        // Needs its own query because the item's state may change between boxes: the generic order
        // step below can set it to 'C', and the next box is then stopped here.
        if (validouEtq) {
            try {
                pa::withSavepoint(alias, [&] {
                    pa::TQuery q(alias);
                    q.SQL.Add("SELECT i.situacao, i.quantidade_produzida FROM zelta_pcp.item_tabela_pcp i "
                              "JOIN zelta_ven.produto p ON p.sequencial_produto = i.sequencial_produto "
                              "WHERE i.id_item_tabela_pcp = :id_item_tabela_pcp AND p.codigo_produto = "
                              ":codigo_produto");
                    q.ParamByName(QStringLiteral("id_item_tabela_pcp"))
                        .setDataType(pa::ftFloat)
                        .setValue(e.idItemTabelaPcp);
                    q.ParamByName(QStringLiteral("codigo_produto")).setAsString(e.codigoProduto);
                    q.Open();
                    // Finding no row for this item and product raises no failure; the return
                    // leaves the lambda, not the method.
                    if (q.IsEmpty()) return;
                    // One message at most comes out of this chain. Pause and completion are tested
                    // before manual production, which is refused as soon as its quantity is above
                    // zero.
                    const QString situacao = q.FieldByName(QStringLiteral("situacao")).AsString();
                    if (situacao == QLatin1String("P"))
                        falhar(QStringLiteral("Item em Pausa!"), 35);
                    else if (situacao == QLatin1String("C"))
                        falhar(QStringLiteral("Item já concluído!"), 35);
                    else if (q.FieldByName(QStringLiteral("quantidade_produzida")).AsFloat() > 0)
                        falhar(QStringLiteral(
                                   "Operação não permitida! Já existe lançamento de produção manual para "
                                   "este produto ") +
                                   e.codigoProduto + QStringLiteral(" e OP ") + numeroSimples(e.idTabelaPcp) +
                                   QStringLiteral(" !"),
                               18);
                });
            } catch (const std::exception& ex) {
                // Unlike the generic order step, an error here refuses the label and shows the
                // database text.
                falhar(textoDoErro(ex), 12);
            }
        }
        // Stops a generic order from running past its programmed amount by adding this box to what
        // is already recorded and closing the item once the limit is exceeded.
        if (validouEtq && e.OrdemProducaoGenerica) {
            try {
                pa::withSavepoint(alias, [&] {
                    pa::TQuery q(alias);
                    // The limit includes the tolerance as a percentage: 1000 programmed with a
                    // tolerance of 5 gives 1050, and a missing tolerance counts as 0. Thanks to
                    // GROUP BY, an item without recorded lots gives no row instead of a row of
                    // zeros.
                    q.SQL.Add(
                        "SELECT COUNT(1) quantidade, SUM(l.peso) peso, i.situacao, "
                        "i.quantidade_produzir + ((i.quantidade_produzir * COALESCE(i.tolerancia, 0)) / 100) "
                        "quantidade_produzir FROM zelta_ven.produto p "
                        "JOIN zelta_pcp.lote_entrada l ON l.sequencial_produto = p.sequencial_produto "
                        "JOIN zelta_pcp.item_tabela_pcp i ON i.id_tabela_pcp = l.id_tabela_pcp "
                        "AND i.sequencial_produto = p.sequencial_produto "
                        "WHERE l.id_tabela_pcp = :id_tabela_pcp AND p.codigo_produto = :codigo_produto "
                        "AND l.id_item_tabela_pcp = :id_item_tabela_pcp AND i.id_item_tabela_pcp = "
                        ":id_item_tabela_pcp "
                        "GROUP BY i.situacao, i.quantidade_produzir, i.tolerancia");
                    q.ParamByName(QStringLiteral("id_tabela_pcp"))
                        .setDataType(pa::ftFloat)
                        .setValue(e.idTabelaPcp);
                    q.ParamByName(QStringLiteral("codigo_produto")).setAsString(e.codigoProduto);
                    q.ParamByName(QStringLiteral("id_item_tabela_pcp"))
                        .setDataType(pa::ftFloat)
                        .setValue(e.idItemTabelaPcp);
                    q.Open();
                    // Nothing is closed before a first lot has been recorded, nor when the item is
                    // in a state other than 'A'.
                    if (q.IsEmpty() ||
                        q.FieldByName(QStringLiteral("situacao")).AsString() != QLatin1String("A"))
                        return;
                    // Unit U is measured in recorded lots, where a return adds its number of
                    // labels and a normal box adds 1. Other units are measured by weight, with the
                    // return weight or the net weight of this box.
                    const bool unidades = e.unidadeMedidaProduto == QLatin1String("U");
                    const double total = unidades ? q.FieldByName(QStringLiteral("quantidade")).AsFloat() +
                                                        (retorno ? e.qtdEtiquetas : 1)
                                                  : q.FieldByName(QStringLiteral("peso")).AsFloat() +
                                                        (retorno ? e.pesoRetornoMateriaPrima : e.pesoLiquido);
                    // Reaching the limit exactly keeps the item open. With a limit of 1050 and
                    // 1040 recorded, a box of 10 changes nothing, while a box of 15 makes 1055 and
                    // closes the item.
                    if (q.FieldByName(QStringLiteral("quantidade_produzir")).AsFloat() < total) {
                        pa::TQuery u(alias);
                        u.SQL.Add("UPDATE zelta_pcp.item_tabela_pcp SET situacao = 'C' "
                                  "WHERE id_item_tabela_pcp = :id_item_tabela_pcp AND sequencial_produto = "
                                  ":sequencial_produto");
                        u.ParamByName(QStringLiteral("id_item_tabela_pcp"))
                            .setDataType(pa::ftFloat)
                            .setValue(e.idItemTabelaPcp);
                        u.ParamByName(QStringLiteral("sequencial_produto")).setAsFloat(e.sequencialProduto);
                        u.ExecSQL();
                        // The item is closed in both cases, but just a return is refused. A normal
                        // box that crosses the limit stays valid, and the item check above stops
                        // the one after it.
                        if (retorno)
                            falhar(QStringLiteral(
                                       "Peso do retorno Matéria-Prima, ultrapassou o item programado na OP!"),
                                   35);
                    }
                });
            } catch (const std::exception& ex) {
                // A failure here leaves the verdict as it was, so the label may still go ahead.
                qCWarning(lcValidaEtiqueta) << "generic order item not checked:" << ex.what();
            }
        }
        if (validouEtq && e.validaIdiomaProduto) {
            // The language is bound, never spliced into the condition.
            const QVariant descricao = semErro(alias, [&] {
                pa::TQuery q(alias);
                q.SQL.Add("SELECT DESCRICAO FROM ZELTA_VEN.PRODUTO_PCP WHERE SEQUENCIAL_PRODUTO = "
                          ":SEQUENCIAL_PRODUTO "
                          "AND ID_IDIOMA = :ID_IDIOMA");
                q.ParamByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(e.sequencialProduto);
                q.ParamByName(QStringLiteral("ID_IDIOMA")).setDataType(pa::ftFloat).setValue(e.idIdioma);
                q.Open();
                return q.IsEmpty() ? QVariant() : q.Fields(0).AsVariant();
            });
            // A missing translation and a failed look-up both arrive as null and refuse the label.
            if (descricao.isNull())
                falhar(QStringLiteral("Idioma não cadastrado para o produto selecionado!"), 20);
        }
        if (validouEtq && e.validaPesoMinimoMaximo &&
            (e.pesoLiquido > e.pesoMaximo || e.pesoLiquido < e.pesoMinimo))
            falhar(QStringLiteral("Peso inválido!") + CR + QStringLiteral("Deve estar entre ") +
                       decimais(e.pesoMinimo, 3) + QStringLiteral(" Kg e ") + decimais(e.pesoMaximo, 3) +
                       QStringLiteral(" Kg"),
                   23);
    }

    // 4. Production date within the stock's future days.
    if (validouEtq && e.validarDataValidade) {
        // Finds the materials parameter through the product's warehouse and that warehouse's
        // company. A parameter left null counts as 0 days, so a production date after today is
        // refused.
        const QVariant dias = semErro(alias, [&] {
            pa::TQuery q(alias);
            q.SQL.Add(
                "SELECT COALESCE(p.dias_futuros_estoque, 0) dias FROM zelta_ven.produto pr, "
                "zelta_mat.almoxarifado a, zelta_mat.parametro_materiais p WHERE p.codigo_empresa = "
                "a.codigo_empresa "
                "AND a.codigo_almoxarifado = pr.codigo_almoxarifado AND pr.codigo_produto = :codigo_produto");
            q.ParamByName(QStringLiteral("codigo_produto")).setAsString(e.codigoProduto);
            q.Open();
            return q.IsEmpty() ? QVariant() : QVariant(q.Fields(0).AsInteger());
        });
        // With no parameter row, or after a failed look-up, there is no limit to apply and the
        // step is skipped.
        if (!dias.isNull()) {
            // The limit day itself is accepted, since whole dates are compared: with today the
            // 10th and 5 days allowed, the 15th passes and the 16th fails.
            const QDate limite = agora.date().addDays(dias.toLongLong());
            if (e.dataProducao.date() > limite)
                falhar(QStringLiteral("Data de Produção(") + dataCurta(e.dataProducao.date()) +
                           QStringLiteral(") inválida!!") + CR +
                           QStringLiteral(
                               "A maior data possível setada nos parâmetros de Materiais (parâmetro \"Dias "
                               "Futuro Estoque\") é ") +
                           dataCurta(limite) + QStringLiteral(".") + CR +
                           QStringLiteral(
                               "Altere o parâmetro ou modifique a data de produção na Ordem de Produção."),
                       20);
        }
    }
    // 5. Expired (a missing expiry date counts as expired).
    if (validouEtq && (!e.dataValidade.isValid() || e.dataValidade < agora))
        falhar(QStringLiteral("Data de Validade(") + dataCurta(e.dataValidade.date()) +
                   QStringLiteral(") inválida!!"),
               20);
    // 6. Yield control: the order must be running.
    if (validouEtq && e.utilizaRendimento && e.origemProcessoLinha == QLatin1String("D") &&
        op != QLatin1String("RE"))
        verificarOrdemIniciada();
    // 7. Yield control: the product needs a yield parameter (a raw material of its family).
    if (validouEtq && e.utilizaRendimento && e.origemProcessoLinha == QLatin1String("D") && e.producao == 1) {
        // Follows the product through its group and family to the family's raw materials, and
        // counts those that are registered as products themselves. A raw material without a
        // matching product does not satisfy the check.
        const QVariant achou = semErro(alias, [&] {
            pa::TQuery q(alias);
            q.SQL.Add(
                "SELECT COUNT(1) FROM zelta_ven.produto p JOIN zelta_pcp.grupo g ON g.id_grupo = p.id_grupo "
                "JOIN zelta_pcp.familia f ON f.id_familia = g.id_familia "
                "JOIN zelta_pcp.familia_materia_prima mp ON mp.id_familia = f.id_familia "
                "JOIN zelta_mat.material m ON m.codigo_material = mp.codigo_material "
                "JOIN zelta_ven.produto pmp ON pmp.codigo_material = m.codigo_material "
                "WHERE p.sequencial_produto = :sequencial_produto");
            q.ParamByName(QStringLiteral("sequencial_produto")).setAsFloat(e.sequencialProduto);
            q.Open();
            // A COUNT without GROUP BY returns one row even when nothing matches, so no test for
            // an empty result is needed.
            return QVariant(q.Fields(0).AsInteger());
        });
        // A failed look-up is treated like a count of 0: under yield control the label may not
        // pass unless the parameter was seen.
        if (achou.isNull() || achou.toLongLong() == 0)
            falhar(QStringLiteral("Rendimento ativado!!!") + CR + QStringLiteral("Produto ") +
                       e.codigoProduto.trimmed() +
                       QStringLiteral(" não possui \"parâmetro de rendimento\" cadastrado.") + CR +
                       QStringLiteral("Processo abortado!"),
                   25);
    }
    // 8. Balance of the traced receiving item (its errors end the batch).
    if (validouEtq && e.idRastreioOrigem.isValid() && !e.idRastreioOrigem.isNull()) {
        // Not wrapped in semErro, so a balance that cannot be read does not pass for a missing
        // one.
        const TRastreioOrigem r = buscarRastreioOrigem(e.idRastreioOrigem.toDouble(), alias);
        // Units other than KG are not compared, because the balance is a sum of weights. A return
        // is measured by its own weight, a normal box by its net weight. Using up the balance
        // exactly is allowed: with 150 left, 150 passes and 150.5 fails.
        if (r.unidadeMedida.toUpper() == QLatin1String("KG") &&
            (retorno ? r.saldoProduzir < e.pesoRetornoMateriaPrima : e.pesoLiquido > r.saldoProduzir))
            falhar(QStringLiteral("Atenção! Saldo a produzir insuficiente! Quantidade recepcionada: ") +
                       decimais(r.pesoRecepcionado, 2) + QStringLiteral(" Kg, Quantidade Produzida ") +
                       decimais(r.pesoProduzido, 2) + QStringLiteral(" Kg. Ordem de Recebimento ") +
                       numeroSimples(r.idOrdemRecebimento) + QStringLiteral(" de ") +
                       dataCurta(r.dataRecebimento.date()) + QStringLiteral(" ID. Rastreio: ") +
                       numeroSimples(r.idRastreioOrigem),
                   18);
    }
    // 9. Raw material goes back only to a running order.
    if (validouEtq && retorno) verificarOrdemIniciada();
    // 10. The return balance, whatever happened above.
    if (retorno) {
        // For the production orders under this order, takes the deboning weight of the piece type
        // configured for returns, less the weight already returned. The descending sort makes the
        // first row the largest balance: orders with 200 - 50 and 80 - 0 give 150. If no return
        // piece type is configured for the product, the weighed sum matches nothing and counts as
        // 0.
        const QVariant saldo = semErro(alias, [&] {
            pa::TQuery q(alias);
            q.SQL.Add(
                "SELECT (COALESCE((SELECT SUM(PD.PESO) FROM ZELTA_PEC.PESAGEM_DESOSSA PD "
                "JOIN ZELTA_VEN.PRODUTO PP ON PP.SEQUENCIAL_PRODUTO = PD.SEQUENCIAL_PRODUTO "
                "WHERE PD.ID_ORDEM_PRODUCAO = OP.ID_ORDEM_PRODUCAO AND PP.TIPO_PECA = (SELECT "
                "MAX(R.TIPO_PECA_RETORNO) "
                "FROM ZELTA_PCP.PARAMETROS_PRODUTO_RETORNO R WHERE R.SEQUENCIAL_PRODUTO = "
                ":SEQUENCIAL_PRODUTO "
                "AND R.CODIGO_EMPRESA = OP.CODIGO_EMPRESA)), 0) - COALESCE((SELECT SUM(EDR.PESO_RETORNO) "
                "FROM ZELTA_PEC.ENTRADA_DESOSSA_RETORNO EDR WHERE EDR.ID_ORDEM_PRODUCAO = "
                "OP.ID_ORDEM_PRODUCAO), 0)) "
                "SALDO_RETORNO FROM ZELTA_PCP.ORDEM_PRODUCAO OP WHERE OP.ID_TABELA_PCP = :ID_TABELA_PCP "
                "ORDER BY 1 DESC");
            q.ParamByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(e.sequencialProduto);
            q.ParamByName(QStringLiteral("ID_TABELA_PCP")).setDataType(pa::ftFloat).setValue(e.idTabelaPcp);
            q.Open();
            return q.IsEmpty() ? QVariant() : QVariant(q.Fields(0).AsFloat());
        });
        // No production order, or a failed look-up, leaves the earlier verdict untouched.
        if (!saldo.isNull()) {
            // Negative when the return asks for more than the balance holds: 100 available against
            // 120.5 gives -20.5. The message shows that shortfall with its sign reversed, not the
            // total needed. As this step ignores the flag, its message can follow one from an
            // earlier check.
            const double falta = saldo.toDouble() - e.pesoRetornoMateriaPrima;
            if (falta < 0)
                falhar(QStringLiteral(
                           "Atenção! Não há saldo para realizar o Retorno de Estoque. Para esta operação é "
                           "necessário que exista ao menos ") +
                           comMilhares(-falta) + QStringLiteral("Kg lançados na Entrada da Produção !"),
                       25);
        }
    }
}
