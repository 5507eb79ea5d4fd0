#pragma once
// The box's order and lot rules, apart from any thread or window: the box in hand (TCaixa) and the
// narrow context its rules read (the line's values taken at the start, and the queries). The
// reading thread is one; a test builds one on a database alone.
#include "P_Query.h"

#include "U_Caixa.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantHash>
#include <functional>
#include <optional>

// What the rules read besides the box: the line's values as they were at the start, and the
// queries the cycle runs (their texts: U_ConsultasEstacao.h).
struct TContextoCaixa {
    QVariantHash LinhaSelecionada;   // the selected line's row (keys in lower case)
    QVariantHash Parametros;         // the station's company's parameters
    QVariantHash ParametrosProducao; // the station's row
    QVariantHash ProcessoAtual;      // the line's current process

    pa::TQuery Q_DetalhesProduto, Q_OrdemProducao, Q_Prioridade_OP, Q_OrdemProducaoDefault,
        Q_InsereLoteEntrada, Q_Tara, Q_Aux, Q_InsereProducao_Automatica, Q_Layout_Ordem, Q_Layout, Q_Balanca,
        Q_ListaBalanca, Q_LinhaProducao, Q_ParametrosPLC, Q_ValidarEtiqueta, Q_DestinoOP, Q_LoteSeparacao,
        Q_PreEtiquetaQtdAmostra, Q_PreEtiqueta, Q_BuscaOPAtiva, Q_InsereLoteSeparacao, Q_AlteraPreEtiqueta;
    // Each query's text (Q_Aux takes a text per use).
    void CriaQuerys();

    // Rows a run reads for box after box though only an edit changes them (a line, a company's
    // parameters, a code's look-up): read once and kept a minute, then read again; a new run
    // starts without them. A failed read keeps nothing.
    std::optional<QVariantHash> ConstanteGuardada(const QString& chave);
    QVariantHash Constante(const QString& chave, const std::function<QVariantHash()>& ler);
    void GuardarConstante(const QString& chave, const QVariantHash& linha);
    // Forgets the kept rows: the next box reads them again.
    void EsquecerConstantes();
    // The line's row in Q_LinhaProducao, opened again only when it is another line's or older
    // than the kept rows; false when the line has no row.
    bool AbrirLinhaProducao(double idLinha);

private:
    void VerificarIdadeConstantes();
    QHash<QString, QVariantHash> m_constantes;
    QElapsedTimer m_idadeConstantes;
    int m_geracaoConstantes = 0;
    int m_geracaoLinhaAberta = -1;
};

class TCicloCaixa : public TContextoCaixa, public TCaixa {
public:
    // The box in hand, as a value.
    TCaixa& Caixa() { return *this; }
    const TCaixa& Caixa() const { return *this; }

    // ---- Production order (U_CicloCaixa_Ordem.cpp) ----
    // Reads FCodigoProduto, Operacao, v_origem, Origem, vLinhaProducao, vEmpresa, LinhaSelecionada,
    // ProcessoAtual. Sets vERRO (ERROR_0006 / ERROR_0016, cleared when an order is found),
    // numero_op, vIdTabelaPcP, generica, data_etiqueta_informada_op, vIdProcesso, idioma_padrao,
    // FSequencialProduto, parametro_lote, operacao_lote, numero_lote, peso_minimo, peso_maximo,
    // peca_minima, peca_maxima, tipo_movimento, data_producao, data_abate, data_impressa, p_data,
    // data_Validade, sexo, utilizaControlePC, DataProducaoDataAbate, and ParametrosEmpresa.
    // Leaves Q_OrdemProducao and Q_DetalhesProduto open on the chosen order and item (its
    // ORDEM_PRODUCAO and ID_ITEM_TABELA_PCP parameters are the box's order and item). Runs the
    // tare step through CalcularTaraOrdem when it is set. Reads only (autocommit); database errors
    // raise. Does nothing for an empty or "0" code.
    void CarregarOrdemProducao(const QString& codigo);
    // Q_OrdemProducao opened on the candidate orders (given as its values, or through key list 9
    // when there are more than consultas::kOrdensCandidatas); sets vIdTabelaPcP,
    // generica, data_etiqueta_informada_op, and vERRO (ERROR_0006) when there is none.
    void SelecionarOrdemProducao(const QString& codigo);
    // The priority search again with the product code trimmed.
    void RefazBuscaPrioridade();
    // tipo_movimento, data_producao, data_abate, data_impressa and p_data of the box.
    void DefinirDataProducao();
    // The production day: before the company's day-start time ("HH:MM") the day before `agora`'s.
    static QDate DiaProducao(const QDateTime& agora, const QString& horaInicioDia);
    // The piece check of the order: pieces left on Q_DetalhesProduto's item for the product
    // (Q_ValidarEtiqueta's QUANTIDADE_PC_RESTANTE).
    double PecasRestantes(const QString& codigo);
    // The tare of the box (set by whoever builds the tare step; called at its place in
    // CarregarOrdemProducao when set).
    std::function<void()> CalcularTaraOrdem;
    void CarregarParametrosEmpresa();
    // The parameters of the box's company (its line's), as its order was resolved with them; the
    // station's company's only when that company has none.
    const QVariantHash& ParametrosDaCaixa() const {
        return ParametrosEmpresa.isEmpty() ? Parametros : ParametrosEmpresa;
    }
    // The production day now, by the company's day-start time.
    QDate DiaProducaoAtual();
    // The line's process type (also reads whether the line turns piece control off).
    QString TipoProcessoLinha();

    // ---- Lot separation (U_CicloCaixa_Lote.cpp) ----
    // In two steps. SepararLote reads and decides; inside a transaction it first takes the lot
    // lock of the box's product and day (held until the transaction ends), so call it inside the
    // box's transaction when other stations may write lots. It reads Peso_Gravar, p_tara, FPecas,
    // FNumeroCaixa, FSequencialProduto (else Q_DetalhesProduto's), data_producao, vLinhaProducao,
    // vEmpresa and Q_DetalhesProduto's ORDEM_PRODUCAO; it may set vERRO (ERROR_0021, ERROR_0022
    // text, ERROR_0020 sample, ERROR_0018), draws the sample positions of a new lot (the new lot's
    // id is drawn here, from its own sequence) and keeps the planned writes in m_planoLote. It does
    // nothing when vERRO is set on entry or the order's destination does not separate lots.
    // GravarLoteSeparacao writes the planned lot change and the pre-label update; call it inside
    // the box's transaction whenever SepararLote ran, also when SepararLote set vERRO (the
    // pre-label is updated in every case). Without a plan it does nothing.
    void SepararLote();
    void GravarLoteSeparacao();
    bool LoteSeparacaoPendente() const { return m_planoLote.has_value(); }
    // True when the box at `sequencia` of the lot opened last is one of the drawn samples.
    bool CaixaSorteada(int sequencia) const;
    QList<int> AmostrasDoLote(double idLote); // the random sample places kept with a lot
    // Sample positions of a lot of `caixas` boxes: `amostras` rising positions, one per stretch,
    // at least two apart, never position 1 when the first box is sampled anyway. Empty when
    // there are no boxes or no samples.
    static QList<int> SortearPosicoes(int caixas, int amostras, bool primeiraCaixa);
    // A weight in the operator's number format, two decimals with thousands separators.
    static QString FormatarPeso(double kg);
};
