// Recording a label as a production lot, its slaughter lots and shelf slot, undoing all of that
// when the label cannot be finished, and marking the animal's slaughter registration as printed.
// Statements that belong together run in one transaction of the batch's connection, so a box is
// never left half recorded or half undone.
#include "P_Transaction.h"
#include "U_Datamodule_Library.h"
#include "U_GeraEtiquetaProducao.h"

#include <QLocale>
#include <QLoggingCategory>

// Writes and takes back the database records of one label, working on the shared etiqueta. The lot
// id drawn by gravarLoteEntrada stays in idLoteEntradaGerado, and somarLoteAbate and
// cancelarImpressao work from it, so the lot has to be recorded before slaughter lots or a shelf
// slot are attached. A recording step that fails calls cancelarImpressao with a numbered reason;
// the lot and slaughter-lot steps then end the batch through ELoteEncerrado, while
// ocuparPrateleira answers false. The flag m_reprocessamentoAplicado tells the undo whether an
// earlier lot was really changed. marcarRegistroAbate stands apart and touches only the slaughter
// registration.
Q_LOGGING_CATEGORY(lcGravaLote, "pa.labels.gravalote")

namespace {

// Parts the fixed heading from the error's own text, both in the message shown and in the reason
// handed to cancelarImpressao.
const QString CR = QStringLiteral("\r");

// Cuts a moment down to midnight of its day, so 14:30 is stored as 00:00 of the same date. An
// invalid date gives a null variant, which reaches the column as NULL.
QVariant dataSemHora(const QDateTime& dt) {
    return dt.isValid() ? QVariant(QDateTime(dt.date(), QTime(0, 0))) : QVariant();
}

// 0 stands for "none" in these columns.
QVariant nuloSeZero(double v) {
    return v == 0 ? QVariant() : QVariant(v);
}

// A number as the operator writes it: no group separator, decimals only when it has any, the
// current decimal separator.
QString numeroSimples(double v) {
    // Fifteen significant digits hide the binary tail of a double, and the 'g' format drops
    // trailing zeros: 2.0 gives "2", and 12.50 gives "12,5" where the decimal separator is a
    // comma.
    return QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

} // namespace

// Inserts the lot and everything that must exist with it: the cancelled earlier lot, the link to
// internal labels and the automatic production row. All of it goes through one transaction, so one
// failing statement takes the others back. On failure the operator sees the message, the label is
// cancelled and ELoteEncerrado leaves the method, which ends the whole batch.
void TGeraEtiquetaTesteira::gravarLoteEntrada() {
    TEtiqueta& e = etiqueta;
    // A failed draw must never leave the previous label's lot here to be undone.
    e.idLoteEntradaGerado = QVariant();
    try {
        // The id is put in the label before anything is written, because the insert, the later
        // steps and the undo all take it from there. If the draw throws, the null set above
        // remains, and a delete comparing against NULL matches no row.
        e.idLoteEntradaGerado = ProximoSequencial(QStringLiteral("zelta_pcp.sq_lote_entrada"));
        // Drawn before the transaction opens, and only when a row will use it, so labels without
        // automatic production use up no number of this sequence.
        const QVariant idProducaoAutomatica =
            e.geraProducaoAutomatica
                ? QVariant(ProximoSequencial(QStringLiteral("zelta_pcp.sq_producao_automatica")))
                : QVariant();

        // Undoes its statements when it is destroyed without Commit. It lives inside the try, so
        // by the time the catch runs the rollback is done and cancelarImpressao can open
        // transactions of its own.
        pa::Transaction t(dataBaseNameThread);
        {
            pa::TQuery q(dataBaseNameThread);
            q.SQL.Add(
                "INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, "
                "sequencial_produto, "
                "peso, tipo_movimento, especie_movimento, id_parametro_lote, data_validade, quantidade, "
                "tipo_embalagem, "
                "tara_total, reimpressao, producao, reprocessamento, tara_embalagem, tara_caixa, "
                "id_tabela_pcp, "
                "id_idioma, id_item_tabela_pcp, data_impressa, data_abate, id_lote_anterior, "
                "data_congelamento, sexo, "
                "codigo_sif, id_local_producao, id_linha_producao, id_ordem_venda, id_pallet, nome_terminal, "
                "peso_padrao_real, ID_PROCESSO, AGRUPARPROCESSO, UTILIZA_PROCESSO_PRODUCAO, QTDE_VARA, "
                "ID_RECIPIENTE_INDUSTRIAL, TARA_TOTAL_VARA, PESO_RECIPIENTE, ID_RECEPCAO_ORIGEM, "
                "ID_RASTREIO_ORIGEM) "
                "VALUES (:id_lote_entrada, :numero_caixa, :data_producao, :sequencial_produto, :peso, "
                ":tipo_movimento, "
                ":especie_movimento, :id_parametro_lote, :data_validade, :quantidade, :tipo_embalagem, "
                ":tara_total, "
                ":reimpressao, :producao, :reprocessamento, :tara_embalagem, :tara_caixa, :id_tabela_pcp, "
                ":id_idioma, "
                ":id_item_tabela_pcp, :data_impressa, :data_abate, :id_lote_anterior, :data_congelamento, "
                ":sexo, "
                ":codigo_sif, :id_local_producao, :id_linha_producao, :id_ordem_venda, :id_pallet, "
                ":nome_terminal, "
                ":peso_padrao_real, :ID_PROCESSO, :AGRUPARPROCESSO, :UTILIZA_PROCESSO_PRODUCAO, :QTDE_VARA, "
                ":ID_RECIPIENTE_INDUSTRIAL, :TARA_TOTAL_VARA, :PESO_RECIPIENTE, :ID_RECEPCAO_ORIGEM, "
                ":ID_RASTREIO_ORIGEM)");
            // Sets type and value together, so that a parameter holding NULL still carries a
            // declared type. Many of the values below may be null.
            const auto p = [&](const char* nome, pa::TFieldType tipo, const QVariant& valor) {
                q.ParamByName(QLatin1String(nome)).setDataType(tipo).setValue(valor);
            };
            p("id_lote_entrada", pa::ftFloat, e.idLoteEntradaGerado);
            p("numero_caixa", pa::ftString, e.numeroCaixa);
            p("data_producao", pa::ftDateTime, dataSemHora(e.dataProducao));
            p("sequencial_produto", pa::ftFloat, e.sequencialProduto);
            p("peso", pa::ftFloat, e.pesoLiquido);
            p("tipo_movimento", pa::ftFloat, e.tipoMovimento);
            p("especie_movimento", pa::ftString, e.especieMovimento);
            p("id_parametro_lote", pa::ftFloat, e.idParametroLote);
            p("data_validade", pa::ftDateTime, dataSemHora(e.dataValidade));
            p("quantidade", pa::ftInteger, e.qtdPC);
            // A packaging type is a short code: written as its whole number when it is one.
            const QVariant embalagem =
                e.tipoEmbalagem.isNull() ? QVariant() : QVariant(numeroSimples(e.tipoEmbalagem.toDouble()));
            p("tipo_embalagem", pa::ftString, embalagem);
            p("tara_total", pa::ftFloat, e.tara);
            p("reimpressao", pa::ftInteger, e.reimpressao);
            p("producao", pa::ftInteger, e.producao);
            p("reprocessamento", pa::ftInteger, e.reprocessamento);
            p("tara_embalagem", pa::ftFloat, e.taraEmbalagem);
            p("tara_caixa", pa::ftFloat, e.taraCaixa);
            p("id_tabela_pcp", pa::ftFloat, e.idTabelaPcp);
            q.ParamByName(QStringLiteral("id_idioma")).setValue(e.idIdioma);
            p("id_item_tabela_pcp", pa::ftFloat, e.idItemTabelaPcp);
            p("data_impressa", pa::ftDateTime, dataSemHora(e.dataImpressa));
            p("data_abate", pa::ftDate, e.dataAbate);
            p("id_lote_anterior", pa::ftFloat, e.idLoteAnteriorRep);
            p("data_congelamento", pa::ftDate, e.dataCongelamento);
            p("sexo", pa::ftString, e.sexo);
            // The inspection code is a number: an empty one is none.
            p("codigo_sif", pa::ftString,
              e.codigoSif.trimmed().isEmpty() ? QVariant() : QVariant(e.codigoSif.trimmed()));
            p("id_local_producao", pa::ftFloat, e.idLocalProducao);
            p("id_linha_producao", pa::ftFloat, e.idLinhaProducao);
            p("id_ordem_venda", pa::ftFloat, e.idOrdemVenda);
            p("id_pallet", pa::ftFloat, e.idPallet);
            p("nome_terminal", pa::ftString, e.nomeTerminal);
            // Zero means "none" for this weight and for the ids sent through the same helper. The
            // tares and the other weights go as they are, since zero is a real value there.
            p("peso_padrao_real", pa::ftFloat, nuloSeZero(e.pesoPadraoReal));
            p("ID_PROCESSO", pa::ftFloat, nuloSeZero(e.idProcesso));
            p("AGRUPARPROCESSO", pa::ftString, e.agruparProcesso);
            p("UTILIZA_PROCESSO_PRODUCAO", pa::ftFloat, e.utilizaProcessoProducao ? 1.0 : 0.0);
            p("QTDE_VARA", pa::ftFloat, e.qtdeVara);
            p("ID_RECIPIENTE_INDUSTRIAL", pa::ftFloat, nuloSeZero(e.idRecipienteIndustrial));
            p("TARA_TOTAL_VARA", pa::ftFloat, e.taraTotalVara);
            p("PESO_RECIPIENTE", pa::ftFloat, e.pesoRecipiente);
            p("ID_RECEPCAO_ORIGEM", pa::ftFloat,
              ValorInformado(e.idRecepcaoOrigem) ? e.idRecepcaoOrigem : QVariant());
            p("ID_RASTREIO_ORIGEM", pa::ftFloat,
              ValorInformado(e.idRastreioOrigem) ? e.idRastreioOrigem : QVariant());
            q.ExecSQL();
        }

        // Kept in a local variable until the commit. Setting the member here would make the catch
        // undo a change to the earlier lot that the rollback had already taken back.
        bool reprocessou = false;
        // Reprocessing replaces an earlier lot: that lot is flagged as reprocessed and cancelled,
        // and a movement is added to its running account. If the earlier lot isn't found, the new
        // one is still recorded and reprocessou stays false, so a later undo leaves the earlier id
        // alone.
        if (e.reprocessamento == 1) {
            pa::TQuery l(dataBaseNameThread);
            // The lot's own warehouse wins; the one of the product's material fills in when the
            // lot has none. The joins are outer joins, so a lot whose product or material is
            // missing is still returned.
            l.SQL.Add(
                "SELECT l.id_lote_entrada, l.sequencial_produto, "
                "COALESCE(l.codigo_almoxarifado, m.codigo_almoxarifado) codigo_almoxarifado, l.numero_caixa, "
                "l.data_producao, l.peso, l.tipo_movimento, l.especie_movimento "
                "FROM zelta_pcp.lote_entrada l "
                "LEFT JOIN zelta_ven.produto p ON p.sequencial_produto = l.sequencial_produto "
                "LEFT JOIN zelta_mat.material m ON m.codigo_material = p.codigo_material "
                "WHERE l.id_lote_entrada = :id_lote_entrada");
            l.ParamByName(QStringLiteral("id_lote_entrada"))
                .setDataType(pa::ftFloat)
                .setValue(e.idLoteAnteriorRep);
            l.Open();
            if (!l.IsEmpty()) {
                pa::TQuery u(dataBaseNameThread);
                u.SQL.Add("UPDATE zelta_pcp.lote_entrada SET REPROCESSAMENTO = 1, CANCELADO = 1 "
                          "WHERE id_lote_entrada = :id_lote_entrada");
                u.ParamByName(QStringLiteral("id_lote_entrada"))
                    .setDataType(pa::ftFloat)
                    .setValue(e.idLoteAnteriorRep);
                u.ExecSQL();
                pa::TQuery c(dataBaseNameThread);
                // The movement repeats the data of the earlier lot, not of the new label. The
                // earlier lot's id is passed twice, under two parameter names, because the
                // procedure takes it in two positions.
                c.SQL.Add(
                    "{CALL zelta_pcp.pkg_conta_corrente_lote.incluir(:id_lote_entrada, NULL, NULL, NULL, "
                    "NULL, "
                    "NULL, :sequencial_produto, :codigo_almoxarifado, :numero_caixa, :data_producao, :peso, "
                    ":id_lote_entrada_2, :tipo_movimento, :especie_movimento, NULL, 'S', 0)}");
                const auto campo = [&](const char* n) { return l.FieldByName(QLatin1String(n)).AsVariant(); };
                c.ParamByName(QStringLiteral("id_lote_entrada"))
                    .setDataType(pa::ftFloat)
                    .setValue(campo("id_lote_entrada"));
                c.ParamByName(QStringLiteral("sequencial_produto"))
                    .setDataType(pa::ftFloat)
                    .setValue(campo("sequencial_produto"));
                c.ParamByName(QStringLiteral("codigo_almoxarifado"))
                    .setDataType(pa::ftFloat)
                    .setValue(campo("codigo_almoxarifado"));
                c.ParamByName(QStringLiteral("numero_caixa"))
                    .setDataType(pa::ftString)
                    .setValue(campo("numero_caixa"));
                c.ParamByName(QStringLiteral("data_producao"))
                    .setDataType(pa::ftDateTime)
                    .setValue(campo("data_producao"));
                c.ParamByName(QStringLiteral("peso")).setDataType(pa::ftFloat).setValue(campo("peso"));
                c.ParamByName(QStringLiteral("id_lote_entrada_2"))
                    .setDataType(pa::ftFloat)
                    .setValue(campo("id_lote_entrada"));
                c.ParamByName(QStringLiteral("tipo_movimento"))
                    .setDataType(pa::ftFloat)
                    .setValue(campo("tipo_movimento"));
                c.ParamByName(QStringLiteral("especie_movimento"))
                    .setDataType(pa::ftString)
                    .setValue(campo("especie_movimento"));
                c.ExecSQL();
                reprocessou = true;
            }
        }

        // Nothing is linked when the label carries no list. The lot parameter is set once and
        // kept, while the loop changes only the internal label's id before each execution.
        if (e.idsEtiquetaInterna) {
            pa::TQuery q(dataBaseNameThread);
            q.SQL.Add("UPDATE ZELTA_PCP.ETIQUETA_INTERNA SET ID_LOTE_ENTRADA = :ID_LOTE_ENTRADA "
                      "WHERE ID_ETIQUETA_INTERNA = :ID_ETIQUETA_INTERNA");
            q.ParamByName(QStringLiteral("ID_LOTE_ENTRADA"))
                .setDataType(pa::ftFloat)
                .setValue(e.idLoteEntradaGerado);
            for (const QVariant& id : *e.idsEtiquetaInterna) {
                q.ParamByName(QStringLiteral("ID_ETIQUETA_INTERNA")).setDataType(pa::ftFloat).setValue(id);
                q.ExecSQL();
            }
        }

        if (e.geraProducaoAutomatica) {
            // Builds the text from the reading, the piece count in at least two digits and the net
            // weight times 1000, parted by percent signs. A reading "X" with 5 pieces and a weight
            // of 12.5 gives "X%05%12500g". A count of 120 is written whole, as "120", because the
            // mask doesn't cut digits.
            const QString stringPlc =
                e.PreEtiquetasLeitura + QLatin1Char('%') +
                FormatarNumeroCaixa(qint64(std::llround(e.PreEtiquetaQtdePecas)), QStringLiteral("00")) +
                QLatin1Char('%') + numeroSimples(e.pesoLiquido * 1000) + QLatin1Char('g');
            pa::TQuery q(dataBaseNameThread);
            q.SQL.Add(
                "INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
                "id_pre_etiqueta, id_lote_entrada, data_producao, data_criacao, usuario_criacao, string_plc, "
                "mensagem_erro, id_tabela_pcp, origem_automatica) VALUES (:id_producao_automatica, "
                ":id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, :data_producao, {SYSDATE}, {USER}, "
                ":string_plc, :mensagem_erro, :id_tabela_pcp, 0)");
            q.ParamByName(QStringLiteral("id_producao_automatica"))
                .setDataType(pa::ftFloat)
                .setValue(idProducaoAutomatica);
            q.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(e.idLinhaProducao);
            q.ParamByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(e.PreEtiquetaID);
            q.ParamByName(QStringLiteral("id_lote_entrada"))
                .setDataType(pa::ftFloat)
                .setValue(e.idLoteEntradaGerado);
            // Here the production moment keeps its time of day, unlike the lot's data_producao,
            // which was cut to midnight above. An invalid date becomes NULL in both.
            q.ParamByName(QStringLiteral("data_producao"))
                .setDataType(pa::ftDateTime)
                .setValue(e.dataProducao.isValid() ? QVariant(e.dataProducao) : QVariant());
            q.ParamByName(QStringLiteral("string_plc")).setAsString(stringPlc);
            q.ParamByName(QStringLiteral("mensagem_erro"))
                .setAsString(QStringLiteral("Gerado Lote Entrada (Saída de Produção)"));
            q.ParamByName(QStringLiteral("id_tabela_pcp")).setDataType(pa::ftFloat).setValue(e.idTabelaPcp);
            q.ExecSQL();
        }
        t.Commit();
        // Only now is the change to the earlier lot permanent, so only from here on may
        // cancelarImpressao reverse it, for instance when the slaughter lots or the shelf fail
        // later for this same label.
        m_reprocessamentoAplicado = reprocessou;
        // The window is refreshed after the commit, so it can read the new links. This still
        // stands inside the try: an exception leaving it would reach the catch and cancel a lot
        // already committed.
        if (e.idsEtiquetaInterna && e.janela.reabrirEtiquetaInterna)
            executarNaJanelaIgnorandoErros("internal labels",
                                           [this] { etiqueta.janela.reabrirEtiquetaInterna(); });
    } catch (const std::exception& ex) {
        const QString msg = QStringLiteral("Problemas ao gerar Etiqueta Testeira! ") + CR + textoDoErro(ex);
        mostrarMensagem(msg, 12, true);
        // After a rollback there is no lot row left, so the delete in the undo finds nothing, and
        // m_reprocessamentoAplicado is still false from the start of the label. The prefix tells
        // which step failed: 05 for the lot, 06 for slaughter lots, 01 for the shelf.
        cancelarImpressao(QStringLiteral("05-") + msg);
        throw ELoteEncerrado(msg);
    }
}

// Adds the pieces of each slaughter lot to the recorded lot, keeping one running count per pair of
// lots. An invalid label returns before the list is taken, so the list stays for the next valid
// label of the batch. As in gravarLoteEntrada, a failure cancels the label and ends the batch.
void TGeraEtiquetaTesteira::somarLoteAbate() {
    TEtiqueta& e = etiqueta;
    if (!validouEtq || !e.listaLoteAbate) return;
    // The batch lets go of the list however this ends: later labels add nothing.
    const std::shared_ptr<TListaLoteAbate> lista = std::move(e.listaLoteAbate);
    e.listaLoteAbate.reset();
    try {
        // One id per list entry, drawn before the first transaction and matched by position. An
        // entry that is null or only updates an existing row leaves its id unused, so gaps in this
        // sequence are normal.
        QList<double> ids;
        for (size_t i = 0; i < lista->size(); ++i)
            ids << ProximoSequencial(QStringLiteral("ZELTA_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE"));
        for (size_t i = 0; i < lista->size(); ++i) {
            const TLoteAbate* lote = (*lista)[i].get();
            if (!lote) continue;
            // The update and the insert that may follow it belong to one transaction, opened anew
            // for each entry.
            pa::Transaction t(dataBaseNameThread);
            pa::TQuery u(dataBaseNameThread);
            // Adds to an existing row first, and the insert below runs only when no row was there.
            // If the list names the same slaughter lot twice, with 3 and then 2 pieces, the first
            // entry inserts 3 and the second raises it to 5.
            u.SQL.Add("UPDATE zelta_pcp.lote_entrada_lote_abate SET quantidade_peca = quantidade_peca + "
                      ":quantidade_peca "
                      "WHERE id_lote_entrada = :id_lote_entrada AND id_lote_abate = :id_lote_abate");
            u.ParamByName(QStringLiteral("quantidade_peca"))
                .setDataType(pa::ftFloat)
                .setValue(lote->quantidadePeca);
            u.ParamByName(QStringLiteral("id_lote_entrada"))
                .setDataType(pa::ftFloat)
                .setValue(e.idLoteEntradaGerado);
            u.ParamByName(QStringLiteral("id_lote_abate"))
                .setDataType(pa::ftFloat)
                .setValue(lote->idLoteAbate);
            u.ExecSQL();
            if (u.RowsAffected() == 0) {
                pa::TQuery q(dataBaseNameThread);
                q.SQL.Add(
                    "INSERT INTO zelta_pcp.lote_entrada_lote_abate (quantidade_peca, "
                    "id_lote_entrada_lote_abate, "
                    "id_lote_entrada, id_lote_abate) VALUES (:quantidade_peca, :id_lote_entrada_lote_abate, "
                    ":id_lote_entrada, :id_lote_abate)");
                q.ParamByName(QStringLiteral("quantidade_peca"))
                    .setDataType(pa::ftFloat)
                    .setValue(lote->quantidadePeca);
                q.ParamByName(QStringLiteral("id_lote_entrada_lote_abate")).setAsFloat(ids[int(i)]);
                q.ParamByName(QStringLiteral("id_lote_entrada"))
                    .setDataType(pa::ftFloat)
                    .setValue(e.idLoteEntradaGerado);
                q.ParamByName(QStringLiteral("id_lote_abate"))
                    .setDataType(pa::ftFloat)
                    .setValue(lote->idLoteAbate);
                q.ExecSQL();
            }
            t.Commit();
        }
    } catch (const std::exception& ex) {
        const QString msg = QStringLiteral("Problemas ao gerar Etiqueta Testeira! ") + CR + textoDoErro(ex);
        mostrarMensagem(msg, 12, true);
        cancelarImpressao(QStringLiteral("06-") + msg);
        throw ELoteEncerrado(msg);
    }
}

// Looks for a free slot for the box and writes its lot there. The answer is true when a slot was
// taken, but also when the label's shelf type is neither of the two handled or no slot is free,
// since a box may go without a shelf. It is false only after an error, once the label has been
// cancelled; no ELoteEncerrado is thrown here.
bool TGeraEtiquetaTesteira::ocuparPrateleira() {
    const TEtiqueta& e = etiqueta;
    // Candidate shelves: the product's own, or the loose ones. Only these two texts are spliced.
    QString candidata;
    if (e.tipoPrateleira == QLatin1String("P"))
        candidata = QStringLiteral("%1.sequencial_produto = :sequencial_produto");
    else if (e.tipoPrateleira == QLatin1String("A"))
        candidata = QStringLiteral("%1.sequencial_produto IS NULL");
    else
        return true;
    // The same condition is needed twice in each query, on the outer shelf as p and on the shelf
    // of the subquery as p2. The %1 in the text is the place of that alias.
    const QString c1 = candidata.arg(QStringLiteral("p"));
    const QString c2 = candidata.arg(QStringLiteral("p2"));
    const auto parametros = [&](pa::TQuery& q) {
        q.ParamByName(QStringLiteral("sequencial_produto")).setAsFloat(e.sequencialProduto);
    };
    try {
        // Another station may take the chosen slot first: the slot is written only while empty,
        // and chosen again when it was not.
        for (int tentativa = 0; tentativa < 5; ++tentativa) {
            // Each attempt reads and writes in a new transaction and repeats both queries, so a
            // retry chooses from what the other stations have committed by then.
            pa::Transaction t(dataBaseNameThread);
            pa::TQuery cheia(dataBaseNameThread);
            // Asks whether any candidate shelf has its last slot, the one with the highest id,
            // already taken. Such a shelf was filled to the end once, and slots emptied since then
            // can be behind that last one. The answer picks one of the two ways of choosing below.
            cheia.SQL.Add(
                QStringLiteral("SELECT COUNT(1) FROM zelta_pcp.item_prateleira i "
                               "JOIN zelta_pcp.prateleira p ON p.id_prateleira = i.id_prateleira "
                               "WHERE %1 AND i.id_lote_entrada IS NOT NULL AND i.id_item_prateleira = "
                               "(SELECT MAX(i2.id_item_prateleira) FROM zelta_pcp.item_prateleira i2 "
                               "JOIN zelta_pcp.prateleira p2 ON p2.id_prateleira = i2.id_prateleira "
                               "WHERE %2 AND p2.numero_prateleira = p.numero_prateleira)")
                    .arg(c1, c2));
            parametros(cheia);
            cheia.Open();
            const bool cheias = cheia.Fields(0).AsInteger() > 0;

            pa::TQuery escolha(dataBaseNameThread);
            if (cheias) {
                // Once an end has been reached, gaps are reused: the free slot with the lowest
                // order of its shelf number is taken. With orders 1, 2 and 4 occupied and 3 free,
                // the box goes to 3. Corridor, shelf number and slot id settle the choice between
                // shelves.
                escolha.SQL.Add(
                    QStringLiteral("SELECT i.id_item_prateleira FROM zelta_pcp.item_prateleira i "
                                   "JOIN zelta_pcp.prateleira p ON p.id_prateleira = i.id_prateleira "
                                   "WHERE %1 AND i.id_lote_entrada IS NULL AND i.ordem = "
                                   "(SELECT MIN(i2.ordem) FROM zelta_pcp.item_prateleira i2 "
                                   "JOIN zelta_pcp.prateleira p2 ON p2.id_prateleira = i2.id_prateleira "
                                   "WHERE %2 AND i2.id_lote_entrada IS NULL AND p2.numero_prateleira = "
                                   "p.numero_prateleira) "
                                   "ORDER BY p.corredor, p.numero_prateleira, i.id_item_prateleira")
                        .arg(c1, c2));
            } else {
                // Until then the boxes move forward: the slot's order must be one above the
                // highest occupied order among all candidate shelves. If that is 4, only free
                // slots of order 5 qualify, even if 2 has been emptied; with nothing occupied,
                // COALESCE gives 0 and the search starts at order 1.
                escolha.SQL.Add(
                    QStringLiteral("SELECT i.id_item_prateleira FROM zelta_pcp.item_prateleira i "
                                   "JOIN zelta_pcp.prateleira p ON p.id_prateleira = i.id_prateleira "
                                   "WHERE %1 AND i.id_lote_entrada IS NULL AND i.ordem = "
                                   "(SELECT COALESCE(MAX(i2.ordem), 0) + 1 FROM zelta_pcp.item_prateleira i2 "
                                   "JOIN zelta_pcp.prateleira p2 ON p2.id_prateleira = i2.id_prateleira "
                                   "WHERE %2 AND i2.id_lote_entrada IS NOT NULL) "
                                   "ORDER BY p.corredor, p.numero_prateleira, i.id_item_prateleira")
                        .arg(c1, c2));
            }
            parametros(escolha);
            escolha.Open();
            // Nothing was written, so the commit merely closes the transaction. Having no slot is
            // not an error, and the label goes on.
            if (escolha.IsEmpty()) {
                t.Commit();
                return true;
            }
            pa::TQuery u(dataBaseNameThread);
            // The lot is looked up by box number, and the highest id wins when several lots carry
            // that number. The IS NULL test in the WHERE is what keeps a slot just taken by
            // another station from being overwritten; the update then affects no row and the loop
            // tries again.
            u.SQL.Add("UPDATE zelta_pcp.item_prateleira SET id_lote_entrada = (SELECT MAX(l.id_lote_entrada) "
                      "FROM zelta_pcp.lote_entrada l WHERE l.numero_caixa = :numero_caixa) "
                      "WHERE id_item_prateleira = :id_item_prateleira AND id_lote_entrada IS NULL");
            u.ParamByName(QStringLiteral("numero_caixa")).setAsString(e.numeroCaixa);
            u.ParamByName(QStringLiteral("id_item_prateleira")).setAsFloat(escolha.Fields(0).AsFloat());
            u.ExecSQL();
            t.Commit();
            if (u.RowsAffected() > 0) return true;
        }
        // Reached after five attempts that each lost their slot. The catch just below receives it,
        // so it cancels the label like a database error would.
        throw pa::Exception(QStringLiteral("Nenhuma posição livre pôde ser ocupada na prateleira."));
    } catch (const std::exception& ex) {
        qCWarning(lcGravaLote) << "box" << e.numeroCaixa << "not placed on a shelf:" << ex.what();
        cancelarImpressao(QStringLiteral("01-") + textoDoErro(ex));
        return false;
    }
}

// Takes back what the label has written, guided by its flags: the shelf slot, then the lot, then
// the change to the reprocessed earlier lot. It may be called before some of this exists;
// statements for rows not yet written match nothing. Errors are not swallowed here, they go on to
// the caller.
void TGeraEtiquetaTesteira::cancelarImpressao(const QString& motivo) {
    const TEtiqueta& e = etiqueta;
    qCInfo(lcGravaLote).noquote() << "box" << e.numeroCaixa << "undone:" << motivo;
    // The slot holds the lot's id, so it is emptied before the lot itself is deleted.
    if (e.atualizaPrateleira) {
        pa::TQuery q(dataBaseNameThread);
        q.SQL.Add("UPDATE zelta_pcp.item_prateleira SET id_lote_entrada = NULL WHERE id_lote_entrada = "
                  ":id_lote_entrada");
        q.ParamByName(QStringLiteral("id_lote_entrada"))
            .setDataType(pa::ftFloat)
            .setValue(e.idLoteEntradaGerado);
        q.ExecSQL();
    }
    if (e.geraLoteEntrada) {
        // Tells the database package that a cancellation is starting, with 1 and the reason, or
        // that it is over, with 0 and no text. The delete must stand between the two calls.
        const auto definir = [&](int cancelando, const QVariant& texto) {
            pa::TQuery q(dataBaseNameThread);
            q.SQL.Add("{CALL zelta_pcp.pkg_lote_entrada.cancelando_impressao(:cancelando, :motivo)}");
            q.ParamByName(QStringLiteral("cancelando")).setAsInteger(cancelando);
            q.ParamByName(QStringLiteral("motivo")).setDataType(pa::ftString).setValue(texto);
            q.ExecSQL();
        };
        try {
            // Declared inside the try so that it is gone, and rolled back, before the handler
            // below makes its own call.
            pa::Transaction t(dataBaseNameThread);
            definir(1, motivo);
            pa::TQuery d(dataBaseNameThread);
            d.SQL.Add("DELETE FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = :id_lote_entrada");
            d.ParamByName(QStringLiteral("id_lote_entrada"))
                .setDataType(pa::ftFloat)
                .setValue(e.idLoteEntradaGerado);
            d.ExecSQL();
            definir(0, QVariant());
            t.Commit();
        } catch (...) {
            // The transaction is rolled back by now; the session must not stay in a cancellation.
            try {
                // The package state is cleared again outside the failed transaction. A second
                // error is only logged, so that the rethrow below passes on the first one, which
                // tells why the cancellation failed.
                definir(0, QVariant());
            } catch (const std::exception& ex) {
                qCWarning(lcGravaLote) << "cancellation state not cleared:" << ex.what();
            }
            throw;
        }
    }
    // Both conditions are needed: the label asks for reprocessing, and gravarLoteEntrada has
    // committed it. Without the flag, a label that failed earlier would reactivate a lot that it
    // hadn't cancelled.
    if (e.reprocessamento == 1 && m_reprocessamentoAplicado) {
        // The day comes from the server rather than the station, because it is compared with
        // data_criacao in the database.
        const QDate hoje = DataHoraServidor().date();
        pa::Transaction t(dataBaseNameThread);
        pa::TQuery u(dataBaseNameThread);
        u.SQL.Add("UPDATE zelta_pcp.lote_entrada SET REPROCESSAMENTO = 0, CANCELADO = 0 "
                  "WHERE id_lote_entrada = :id_lote_entrada");
        u.ParamByName(QStringLiteral("id_lote_entrada"))
            .setDataType(pa::ftFloat)
            .setValue(e.idLoteAnteriorRep);
        u.ExecSQL();
        pa::TQuery d(dataBaseNameThread);
        // Removes a single movement, the newest one created today for the earlier lot. With ids 70
        // from yesterday and 81 and 85 from today, only 85 goes. The date limits keep older
        // movements out of reach when today has none.
        d.SQL.Add("DELETE FROM zelta_pcp.conta_corrente_lote WHERE id_conta_corrente_lote = "
                  "(SELECT MAX(c.id_conta_corrente_lote) FROM zelta_pcp.conta_corrente_lote c "
                  "WHERE c.id_lote_entrada = :id_lote_entrada AND c.data_criacao BETWEEN :inicio AND :fim)");
        d.ParamByName(QStringLiteral("id_lote_entrada"))
            .setDataType(pa::ftFloat)
            .setValue(e.idLoteAnteriorRep);
        d.ParamByName(QStringLiteral("inicio")).setAsDateTime(QDateTime(hoje, QTime(0, 0)));
        d.ParamByName(QStringLiteral("fim")).setAsDateTime(QDateTime(hoje, QTime(23, 59, 59)));
        d.ExecSQL();
        t.Commit();
        // Cleared after the commit, so that cancelling the same label a second time doesn't delete
        // one more movement from the earlier lot's account.
        m_reprocessamentoAplicado = false;
    }
}

// Marks a registration either as a second copy or as printed. Errors are not caught here: the
// transaction rolls back and the caller receives them.
void TGeraEtiquetaTesteira::marcarRegistroAbate() {
    const TEtiqueta& e = etiqueta;
    // Shared by both updates, so they address the same animal. Only the first four characters of
    // the badge count: "1234A" and "1234B" match the same rows if date and company agree.
    const QString onde =
        QStringLiteral(" WHERE SUBSTR(CRACHA, 1, 4) = SUBSTR(:CRACHA, 1, 4) AND DATA_ABATE = :DATA_ABATE "
                       "AND CODIGO_EMPRESA = :CODIGO_EMPRESA");
    const auto parametros = [&](pa::TQuery& q) {
        q.ParamByName(QStringLiteral("CRACHA")).setAsString(e.cracha);
        q.ParamByName(QStringLiteral("DATA_ABATE")).setDataType(pa::ftDate).setValue(e.dataAbate);
        q.ParamByName(QStringLiteral("CODIGO_EMPRESA")).setDataType(pa::ftFloat).setValue(e.codigoEmpresa);
    };
    pa::Transaction t(dataBaseNameThread);
    bool marcado = false;
    // A second copy is recorded only on a registration that was printed before, with a null
    // IMPRIMIU counting as not printed.
    if (e.seta2ViaImpressa) {
        pa::TQuery q(dataBaseNameThread);
        q.SQL.Add(
            QStringLiteral(
                "UPDATE ZELTA_PEC.REGISTRO_ABATE SET SEGUNDA_VIA = 1, USUARIO_SEGUNDA_VIA = TRIM({USER})") +
            onde + QStringLiteral(" AND COALESCE(IMPRIMIU, 0) = 1"));
        parametros(q);
        q.ExecSQL();
        marcado = q.RowsAffected() > 0;
    }
    // Also the way out for a second copy that found no printed registration: this copy then counts
    // as the first print. For example, with IMPRIMIU at 0 the update above affects no row and this
    // one sets it to 1.
    if (!marcado) {
        pa::TQuery q(dataBaseNameThread);
        q.SQL.Add(QStringLiteral("UPDATE ZELTA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1") + onde);
        parametros(q);
        q.ExecSQL();
    }
    t.Commit();
}
