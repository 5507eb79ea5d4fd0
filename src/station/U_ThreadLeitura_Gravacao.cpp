// What recording a box needs besides its rows: its tares, the closing of its order item once the
// planned quantity is produced, and its label.
#include "P_Database.h"
#include "P_Exception.h"
#include "P_Transaction.h"
#include "Rotinas.h"
#include "U_Datamodule_Library.h"
#include "U_EtiquetaErro.h"
#include "U_GeraEtiquetaProducao.h"
#include "U_ThreadLeitura.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <cmath>

// Works from the queries and fields the thread has already filled for the current box, and leaves
// its results in members of the thread. CalcularTara sets the tare fields that GerarEtiquetaCaixa
// reads, so it has to run for the same box before the label is built. Tares and layouts go through
// Constante under a text key made of the inputs they depend on. The closing of an order item
// counts stored rows, so the box's own row must be inserted first to be included.
Q_LOGGING_CATEGORY(lcGravacao, "pa.station.recording")

namespace {
// Lower-cases the name before the look-up, so only hashes whose keys are stored in lower case can
// be read through it; a missing key comes back as an invalid variant.
QVariant valorHash(const QVariantHash& linha, const char* campo) {
    return linha.value(QString::fromLatin1(campo).toLower());
}
// Gives an invalid variant when the query is closed, empty, past its last row or has no such
// column, so optional columns can be read without an exception and the caller picks the fallback.
QVariant campo(const pa::TQuery& q, const char* nome) {
    if (!q.Active() || q.IsEmpty() || q.Eof() || !q.FindField(QLatin1String(nome))) return {};
    return q.FieldByName(QLatin1String(nome)).AsVariant();
}
// Null and missing values become 0, as does text that is no number. Where 0 and no value must be
// told apart, informado is asked first.
double numero(const QVariant& v) {
    return v.isNull() || !v.isValid() ? 0.0 : v.toDouble();
}
bool informado(const QVariant& v) {
    return v.isValid() && !v.isNull();
}
QVariant parametro(pa::TQuery& q, const char* nome) {
    return q.HasParam(QLatin1String(nome)) ? q.ParamByName(QLatin1String(nome)).Value : QVariant();
}
} // namespace

double TThreadLeitura::ArredondaTara(double valor) {
    // To the gram, halves away from zero; the small offset keeps binary fractions such as
    // 1.2345 (stored as 1.23449999...) on the side their decimal text is on.
    const double escalado = valor * 1000.0;
    // 1.2345 scales to about 1234.5, the offset lifts it just over the half and the result is
    // 1.235; -1.2345 gives -1.235 because the offset takes the value's sign. 1.2344 still gives
    // 1.234.
    const double r = std::round(escalado + (escalado >= 0 ? 1e-7 : -1e-7));
    return r / 1000.0;
}

// Takes the carretilha, gancheira and agregado weights off the tare and adds agregada, rounding
// each operand and each partial result, so the figure equals the sum of the rounded parts. A tare
// of 1.0004 less an agregado of 0.0006 is 1.000 - 0.001 = 0.999, where rounding only at the end
// would give 1.000.
double TThreadLeitura::TaraEtiqueta(double tara, double carretilha, double gancheira, double agregado,
                                    double agregada) {
    double t = ArredondaTara(tara) - ArredondaTara(carretilha);
    t = ArredondaTara(t) - ArredondaTara(gancheira);
    t = ArredondaTara(t) - ArredondaTara(agregado);
    return ArredondaTara(ArredondaTara(t) + ArredondaTara(agregada));
}

// Computes the box's tare into p_tara and keeps its components in their own members, because the
// label needs them one by one. The packaging's tare comes from Q_Tara, the carretilha and
// gancheira from the product or, failing that, the box's parameters.
void TThreadLeitura::CalcularTara() {
    // Cleared ahead of the early return, so a box without open product details is left with zero
    // weights, not the previous box's.
    p_tara = p_pesoCarretilha = p_pesoGancheira = 0;
    peso_embalagem_externa = tara_embalagem = taraAgregada = peso_embalagem_agregado = 0;
    Q_Tara.Close();
    if (!Q_DetalhesProduto.Active()) return;

    // A box without a count is weighed as a box of no pieces, never as the previous box's.
    const double pecas = FPecas.isEmpty() || FPecas == QLatin1String("0") ? 0.0 : TextoParaNumero(FPecas, 0);
    const QString produto = campo(Q_DetalhesProduto, "codigo_produto").toString();
    // An absent item stays an invalid variant, so the key below has an empty part for it and is
    // not taken for item 0.
    const QVariant item = informado(campo(Q_OrdemProducao, "id_item_tabela_pcp"))
                              ? QVariant(numero(campo(Q_OrdemProducao, "id_item_tabela_pcp")))
                              : QVariant();
    // The packaging's tares of a product, item and piece count are kept rows of the run.
    const QVariantHash tara =
        Constante(QStringLiteral("tara:%1|%2|%3").arg(produto, item.toString()).arg(pecas), [&] {
            Q_Tara.Close();
            // The count, product and item bound here are the same three values that form the key;
            // an input added to the query but not to the key would give one box the tares kept for
            // another.
            Q_Tara.ParamByName(QStringLiteral("p_qtd_pc")).setAsFloat(pecas);
            Q_Tara.ParamByName(QStringLiteral("codigo_produto")).setAsString(produto);
            Q_Tara.ParamByName(QStringLiteral("id_item_tabela_pcp")).setDataType(pa::ftFloat).setValue(item);
            Q_Tara.Open();
            // If the query finds no row, campo and numero turn each column into 0, and those zeros
            // are the result.
            QVariantHash r;
            for (const char* c : {"utiliza_embalagem_plastica", "peso_embalagem", "tara_embalagem",
                                  "peso_embalagem_plastica", "tara_embalagem_prg", "tara_total"})
                r.insert(QLatin1String(c), numero(campo(Q_Tara, c)));
            Q_Tara.Close();
            return r;
        });
    const auto valor = [&tara](const char* c) { return tara.value(QLatin1String(c)).toDouble(); };

    vUtilizaEmbalagemPlastica = valor("utiliza_embalagem_plastica");
    peso_embalagem_externa = valor("peso_embalagem");
    tara_embalagem = valor("tara_embalagem");
    // With plastic packaging the difference between the two packagings comes off the tare. For
    // peso_embalagem 0.5, peso_embalagem_plastica 0.1 and a base tare of 1.2, deducao is 0.4 and
    // p_tara 0.8. Otherwise deducao, taraAgregada and peso_embalagem_agregado all stay 0.
    double deducao = 0;
    if (vUtilizaEmbalagemPlastica == 1) {
        peso_embalagem_agregado = valor("peso_embalagem_plastica");
        taraAgregada = peso_embalagem_externa;
        deducao = peso_embalagem_externa - peso_embalagem_agregado;
    }
    const double prg = valor("tara_embalagem_prg");
    // tara_embalagem_prg wins whenever it is above 0; tara_total is used when it is 0 or null.
    p_tara = (prg > 0 ? prg : valor("tara_total")) - deducao;

    if (campo(Q_DetalhesProduto, "tipo_classificacao").toString() == QLatin1String("CCO")) {
        const double carretilhaProduto = numero(campo(Q_DetalhesProduto, "tara_carretilha"));
        // A product value of 0 or null means none given: 0 on the product and 2.5 in the box's
        // parameters yields 2.5. The gancheira below follows the same rule once its flag is 1.
        p_pesoCarretilha = carretilhaProduto > 0 ? carretilhaProduto
                                                 : numero(valorHash(ParametrosDaCaixa(), "tara_carretilha"));
        if (numero(campo(Q_DetalhesProduto, "utiliza_gancheira")) == 1) {
            const double gancheiraProduto = numero(campo(Q_DetalhesProduto, "tara_gancheira"));
            p_pesoGancheira = gancheiraProduto > 0 ? gancheiraProduto
                                                   : numero(valorHash(ParametrosDaCaixa(), "tara_gancheira"));
        }
    }
    p_tara = p_tara + p_pesoCarretilha + p_pesoGancheira;
}

// Marks the item 'C' once what was recorded for it reaches the planned quantity. It looks only at
// stored rows with producao = 1, so called before the box's row is inserted it would come out one
// box short.
void TThreadLeitura::VerificaQuantidadeProduzida() {
    const QVariant item = campo(Q_DetalhesProduto, "id_item_tabela_pcp");
    if (!informado(item)) return;
    // Unit products are measured by the number of rows, others by the sum of their weights: three
    // boxes of 10.5 count as 3 for unit U and as 31.5 otherwise.
    const bool porUnidade = campo(Q_DetalhesProduto, "tipo_unidade_medida").toString() == QLatin1String("U");
    // Boxes of one item recorded at once by several stations each count only their own row among
    // the uncommitted ones, and the box that completes the plan could close nothing. The item's
    // row is locked first (in the box's transaction), so the count below, a statement of its own,
    // sees every box committed before. A key-share lock (the production row's reference to the
    // item) does not conflict with it. SQLite's writer already holds the database.
    if (pa::inTransaction()) {
        pa::TDatabase* banco = pa::findDatabase(QStringLiteral("Data_Base"));
        if (banco && banco->dialect() == pa::Dialect::PostgreSQL) {
            pa::TQuery trava;
            trava.SQL.SetText(QStringLiteral("SELECT id_item_tabela_pcp FROM zelta_pcp.item_tabela_pcp\n"
                                             " WHERE id_item_tabela_pcp = :id_item_tabela_pcp\n"
                                             "   FOR NO KEY UPDATE"));
            trava.ParamByName(QStringLiteral("id_item_tabela_pcp")).setAsFloat(item.toDouble());
            // The row's content is not used; opening the query takes the lock, which PostgreSQL
            // holds until the transaction ends. Outside a transaction it would be released at
            // once, hence the condition above.
            trava.Open();
        }
    }
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT COALESCE(i.quantidade_produzir, 0) AS quantidade_produzir,\n"
                                 "       (SELECT CASE WHEN CAST(:por_unidade AS INTEGER) = 1 THEN COUNT(*)\n"
                                 "                    ELSE COALESCE(SUM(le.peso), 0) END\n"
                                 "          FROM zelta_pcp.lote_entrada le\n"
                                 "         WHERE le.id_item_tabela_pcp = i.id_item_tabela_pcp\n"
                                 "           AND le.producao = 1) AS quantidade_produzida,\n"
                                 "       i.sequencial_produto\n"
                                 "  FROM zelta_pcp.item_tabela_pcp i\n"
                                 "  JOIN zelta_ven.produto p ON p.sequencial_produto = i.sequencial_produto\n"
                                 " WHERE i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
                                 "   AND p.codigo_produto = :codigo_produto"));
    q.ParamByName(QStringLiteral("por_unidade")).setAsInteger(porUnidade ? 1 : 0);
    q.ParamByName(QStringLiteral("id_item_tabela_pcp")).setAsFloat(item.toDouble());
    q.ParamByName(QStringLiteral("codigo_produto")).setAsString(FCodigoProduto);
    q.Open();
    // The join also demands the current product code, so an item that belongs to another product
    // finds no row and is left as it is.
    if (q.IsEmpty()) return;
    const double planejada = q.FieldByName(QStringLiteral("quantidade_produzir")).AsFloat();
    // With a plan of 100, a sum of 99.9999999999 passes the comparison below and closes the item,
    // while 99.99 does not. A null or zero plan counts as reached by any quantity.
    const double produzida = q.FieldByName(QStringLiteral("quantidade_produzida")).AsFloat();
    // Weights are sums of decimals: a sum a hair under the plan has reached it.
    if (planejada > produzida + 1e-9) return;
    pa::TQuery u;
    u.SQL.SetText(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET situacao = 'C'\n"
                                 " WHERE id_item_tabela_pcp = :id_item_tabela_pcp\n"
                                 "   AND sequencial_produto = :sequencial_produto"));
    u.ParamByName(QStringLiteral("id_item_tabela_pcp")).setAsFloat(item.toDouble());
    u.ParamByName(QStringLiteral("sequencial_produto"))
        .setAsFloat(numero(campo(Q_DetalhesProduto, "sequencial_produto")));
    u.ExecSQL();
    Monitorar(QStringLiteral("Item da ordem concluído: ") + item.toString());
}

// Gives the id of the layout to print with: the order's layout first, skipped for operation RE,
// then the product's own, and 0 when the product has no active one.
double TThreadLeitura::DefinirLayoutEtiqueta() {
    Q_Layout_Ordem.Close();
    Q_Layout.Close();
    const bool aberto = Q_DetalhesProduto.Active();
    const bool reprocesso = numero(valorHash(ParametrosDaCaixa(), "informar_layout_reprocesso")) == 1 &&
                            Operacao == QLatin1String("RP");
    const QVariant produto = aberto ? campo(Q_DetalhesProduto, "codigo_produto") : QVariant();
    const QVariant ordem = aberto && informado(campo(Q_DetalhesProduto, "id_tabela_pcp"))
                               ? QVariant(numero(campo(Q_DetalhesProduto, "id_tabela_pcp")))
                               : QVariant();
    const QString codigoMaterial = aberto ? produto.toString() : FCodigoProduto;
    // The layout of a product on an order is one of the run's kept rows: the boxes of an order
    // ask for it one after another.
    const QString chave = QStringLiteral("layout:%1|%2|%3|%4|%5")
                              .arg(Operacao, reprocesso ? QStringLiteral("S") : QStringLiteral("N"),
                                   produto.toString(), ordem.toString(), codigoMaterial);
    // The key holds the values the lambda's queries depend on, Operacao included because it
    // decides whether the order's layout is tried at all.
    return Constante(
               chave,
               [&] {
                   QVariantHash r;
                   if (Operacao != QLatin1String("RE")) {
                       Q_Layout_Ordem.ParamByName(QStringLiteral("layout_reprocesso"))
                           .setAsString(reprocesso ? QStringLiteral("S") : QStringLiteral("N"));
                       Q_Layout_Ordem.ParamByName(QStringLiteral("codigo_produto"))
                           .setDataType(pa::ftString)
                           .setValue(produto);
                       Q_Layout_Ordem.ParamByName(QStringLiteral("id_tabela_pcp"))
                           .setDataType(pa::ftFloat)
                           .setValue(ordem);
                       Q_Layout_Ordem.Open();
                       // Remembered before Close, after which the query can no longer be asked. A
                       // row found settles the matter even if its id is null, in which case numero
                       // makes it 0.
                       const bool achado = !Q_Layout_Ordem.IsEmpty();
                       if (achado)
                           r.insert(QStringLiteral("id"), numero(campo(Q_Layout_Ordem, "id_layout_exp")));
                       Q_Layout_Ordem.Close();
                       if (achado) return r;
                   }
                   Q_Layout.ParamByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(codigoMaterial);
                   Q_Layout.Open();
                   // A layout whose ATIVO is 0 or null is treated like no layout.
                   r.insert(QStringLiteral("id"), Q_Layout.IsEmpty() || numero(campo(Q_Layout, "ATIVO")) == 0
                                                      ? 0.0
                                                      : numero(campo(Q_Layout, "ID_LAYOUT_EXP")));
                   Q_Layout.Close();
                   return r;
               })
        .value(QStringLiteral("id"))
        .toDouble();
}

// Copies the box's state into a TEtiqueta, starts its label batch and waits for the end of it. The
// tares, weights and dates must already be set for this box. A blank box number prints nothing.
void TThreadLeitura::GerarEtiquetaCaixa(int qtdEtiquetas, const QString& numeroCaixa) {
    if (numeroCaixa.trimmed().isEmpty()) return;
    std::shared_ptr<pa::Completion> lote;
    try {
        const QDateTime producao = data_producao.toDateTime();
        // Without an item, that is for operation RE or origin T, the label gets no dataAbate,
        // dataCongelamento or sexo, and its expiry is counted from dias_validade alone.
        const bool comItem = Operacao != QLatin1String("RE") && Origem != QLatin1String("T");
        TEtiqueta e;
        e.janela.contexto = pa::UiContext(m_linha.Janela().ContextoUi());
        e.geraLoteEntrada = false;
        e.validaTesteira = false;
        e.imprimeTesteira = true;
        e.qtdEtiquetas = qtdEtiquetas;
        e.numeroCaixa = numeroCaixa;
        e.usaSpoolImpressora = false;
        e.atualizaPrateleira = false;
        e.sqlFixaImpressao.clear();
        e.dataBaseName.clear();
        e.imprimeCodigoFabricaCodBar = numero(valorHash(ParametrosDaCaixa(), "imprime_empresa")) == 1;
        e.codigoFabricaCodBar = campo(Q_LinhaProducao, "codigo_fabrica").toString();
        e.codigoCliente = e.codigoProdutoSimilar = e.sequencialProdutoSimilar = e.idLocalProducao =
            QVariant();
        e.dataProducao = producao;
        e.dataImpressa = producao;
        e.OrdemProducaoGenerica = generica == 0;
        e.utilizaRendimento = numero(utiliza_rendimento) == 1;
        e.origemProcessoLinha = v_origem;
        e.operacaoProcessoTela = Operacao;
        bool ok = false;
        const double lote_ = numero_lote.trimmed().toDouble(&ok);
        e.numeroLote = ok ? lote_ : 0;
        e.validaPeso = e.validaTara = e.validaPesoMinimoMaximo = e.validaQtdMinima = e.validaQtdMaxima =
            false;
        e.pesoLiquido = Peso_Gravar;
        e.pesoPadraoReal = vPesoPadraoReal;
        e.pesoBruto = Peso_Gravar + taraAgregada;
        e.qtdPcMinima = int(numero(campo(Q_DetalhesProduto, "qtd_minima_pecas")));
        e.qtdPcMaxima = int(numero(campo(Q_DetalhesProduto, "qtd_maxima_pecas")));
        e.unidadeMedidaProduto = campo(Q_DetalhesProduto, "tipo_unidade_medida").toString();
        e.idIdioma = idioma != 0 ? idioma : idioma_padrao;
        e.idLayoutImpressao = DefinirLayoutEtiqueta();
        e.portaImpressora = valorHash(ParametrosProducao, "porta_impressora_1").toString();
        e.pesoMinimo = peso_minimo;
        e.pesoMaximo = peso_maximo;
        e.codigoSif = QString::number(int(m_linha.codigoSIF));
        e.idParametroLote = parametro_lote;
        e.tipoEmbalagem = 1;

        // The defaults are written to the members themselves, so they stay in force for the boxes
        // that follow.
        if (v_especieReprocessamento.isEmpty()) v_especieReprocessamento = QStringLiteral("REP");
        if (v_especieReclassificacao.isEmpty()) v_especieReclassificacao = QStringLiteral("RCL");
        const QVariant movimento =
            informado(tipo_movimento) ? tipo_movimento : valorHash(ParametrosDaCaixa(), "producao");
        // The movement follows operacao_lote, not the Operacao used for the layout and the dates.
        // A special movement whose own parameter is not set falls back on movimento.
        if (operacao_lote == QLatin1String("RP")) {
            e.especieMovimento = v_especieReprocessamento;
            const QVariant rep = valorHash(ParametrosDaCaixa(), "reprocessamento");
            e.tipoMovimento = numero(informado(rep) ? rep : movimento);
        } else if (operacao_lote == QLatin1String("RC")) {
            e.especieMovimento = v_especieReclassificacao;
            const QVariant rcl = valorHash(ParametrosDaCaixa(), "reclassificacao");
            e.tipoMovimento = numero(informado(rcl) ? rcl : movimento);
        } else {
            e.especieMovimento = v_especieMovimento;
            e.tipoMovimento = numero(movimento);
        }
        // This undoes the deduction made in CalcularTara and drops the carretilha and gancheira:
        // with the figures used there, 0.8 - 0.1 + 0.5 brings back the base tare of 1.2.
        e.tara =
            TaraEtiqueta(p_tara, p_pesoCarretilha, p_pesoGancheira, peso_embalagem_agregado, taraAgregada);
        e.taraEmbalagem = tara_embalagem;
        e.taraCaixa = peso_embalagem_externa;
        e.idLinhaProducao = vLinhaProducao;
        e.producao = e.reimpressao = e.reprocessamento = e.reclassificacao = 0;
        e.idLoteAnteriorRep = QVariant();

        // Expiry: the order's rule as order resolution applied it; the item's days otherwise.
        const double diasValidade = numero(campo(Q_DetalhesProduto, "dias_validade"));
        // The first value present wins: the item's own date, data_Validade, dias_validade, and
        // last the days in the product table. Thirty days on a box produced on 1 March give 31
        // March.
        if (comItem) {
            const QVariant validadeItem = campo(Q_DetalhesProduto, "data_validade");
            if (informado(validadeItem))
                e.dataValidade = validadeItem.toDateTime();
            else if (informado(data_Validade))
                e.dataValidade = data_Validade.toDateTime();
            else if (diasValidade > 0)
                e.dataValidade = producao.addDays(qint64(diasValidade));
            else
                e.dataValidade = producao.addDays(qint64(
                    numero(BuscaCampo(QStringLiteral("ZELTA_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                      QStringLiteral("CODIGO_PRODUTO"), QString(), FCodigoProduto))));
        } else {
            e.dataValidade = producao.addDays(qint64(diasValidade));
        }
        const QVariant abate = campo(Q_DetalhesProduto, "data_abate");
        e.dataAbate = comItem && informado(abate) ? abate : QVariant();
        const double congelamento = numero(campo(Q_DetalhesProduto, "dias_congelamento"));
        e.dataCongelamento =
            comItem && congelamento > 0 ? QVariant(producao.addDays(qint64(congelamento))) : QVariant();
        e.sexo = comItem ? campo(Q_DetalhesProduto, "sexo") : QVariant();
        if (e.sexo.isValid() && !e.sexo.isNull()) e.sexo = e.sexo.toString();
        e.idOrdemVenda = campo(Q_DetalhesProduto, "id_ordem_venda");
        // If the row has no order, the value the query was bound with is used; the item id below
        // follows the same rule.
        e.idTabelaPcp = informado(campo(Q_DetalhesProduto, "id_tabela_pcp"))
                            ? campo(Q_DetalhesProduto, "id_tabela_pcp")
                            : parametro(Q_DetalhesProduto, "ORDEM_PRODUCAO");
        e.idItemTabelaPcp = informado(campo(Q_DetalhesProduto, "id_item_tabela_pcp"))
                                ? campo(Q_DetalhesProduto, "id_item_tabela_pcp")
                                : parametro(Q_DetalhesProduto, "ID_ITEM_TABELA_PCP");
        e.sequencialProduto = numero(campo(Q_DetalhesProduto, "sequencial_produto"));
        if (e.sequencialProduto == 0) e.sequencialProduto = TextoParaNumero(FSequencialProduto, 0);
        e.codigoProduto = campo(Q_DetalhesProduto, "codigo_produto").toString();
        if (e.codigoProduto.isEmpty()) e.codigoProduto = FCodigoProduto;
        e.qtdPC = int(TextoParaNumero(FPecas, 0));
        e.validaPcPrdRastreabilidade = utilizaControlePC;
        e.nomeTerminal = NomeEstacaoForm;
        e.idProcesso = numero(valorHash(ProcessoAtual, "id_processo"));
        e.agruparProcesso = valorHash(ProcessoAtual, "agrupar").toString();
        e.utilizaProcessoProducao = numero(valorHash(ProcessoAtual, "possui_processo_irmao")) > 1;

        validaPesoMinimoMaximo = false;
        Monitorar(QStringLiteral("Inicio TGeraEtiquetaTesteira.CriarEtq(etq)"));
        // A batch that cannot be started is only logged and leaves vERRO as it was, unlike a
        // failure while the label's data are gathered, which the outer catch reports there.
        try {
            lote = TGeraEtiquetaTesteira::CriarEtq(e, false);
        } catch (const std::exception& ex) {
            qCWarning(lcGravacao) << "label batch of box" << numeroCaixa << "not started:" << ex.what();
            lote.reset();
        }
        // Assigned even when null, so the member does not keep the previous box's batch.
        v_gera_etiqueta = lote;
        Monitorar(QStringLiteral("Fim TGeraEtiquetaTesteira.CriarEtq(etq)"));
    } catch (const std::exception& ex) {
        qCWarning(lcGravacao) << "label of box" << numeroCaixa << "failed:" << ex.what();
        vERRO = QStringLiteral("ERROR_9992: Erro na impressão da etiqueta testeira");
        return;
    }
    // The next box is read once this box's label is out; the batch's end is a state shared with
    // it, so nothing of the batch is touched once it has freed itself.
    if (lote) pa::ThreadRegistry::waitFor(lote, -1);
}

// Prints one error label in the language of idioma_padrao. It returns false if the printer or
// layout cannot be determined, otherwise what ImprimirEtiquetasErro answers.
bool TThreadLeitura::ImprimirEtiquetaErro(const QString& numeroCaixa) {
    TDestinoEtiquetaErro d;
    d.contexto = m_linha.Janela().ContextoUi();
    try {
        d.portaImpressora =
            ParametrosProducao.value(QStringLiteral("porta_impressora_1")).toString().trimmed();
        if (Q_LinhaProducao.Active() && !Q_LinhaProducao.IsEmpty() &&
            Q_LinhaProducao.FindField(QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO")))
            d.idLayout = Q_LinhaProducao.FieldByName(QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO")).AsFloat();
        else
            // A box refused before its line was read (a pre-label already produced, say) gets the
            // error layout of the station's line, not layout 0 and a message per box.
            d.idLayout = LayoutErroDaLinha(vLinhaProducao != 0 ? double(vLinhaProducao)
                                                               : double(m_idLinhaSelecionada));
        d.nomeTerminal = NomeEstacaoForm;
    } catch (const std::exception& ex) {
        qCWarning(lcGravacao) << "error label of" << numeroCaixa << "not printed:" << ex.what();
        return false;
    }
    return ImprimirEtiquetasErro(d, 1, idioma_padrao, numeroCaixa);
}
