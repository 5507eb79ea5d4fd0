#pragma once
// One box as it goes through the cycle, as a value: what its reading gave, what its checks found
// (product, pre-label, pieces, weights and tares), its order and item, its dates, its lot plan, its
// ids and its error. The field names are the cycle's own (Delphi-style, as the steps name them).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantHash>
#include <optional>

// The lot writes decided for a box, written inside its transaction.
struct TPlanoLote {
    bool novoLote = false;
    double idLoteAnterior = 0; // the lot closed (new lot) or continued
    double idLote = 0;
    bool fecharLote = false;
    double peso = 0;
    // New lot's row, and the places drawn as its random samples.
    double sequenciaLote = 0, pesoLimite = 0, totalAmostras = 0;
    QDateTime dataLote;
    QList<int> amostrasSorteadas;
    // Pre-label update.
    QVariantHash preEtiqueta;
};

struct TCaixa {
    // ---- What the reading gave, and the line the box came on ----
    QString FRetorno; // the line string
    QString vERRO;    // the box's error text (empty: none so far)
    // The box's line (the pre-label's once read) and the limits of the line read with it; a new
    // box starts from the previous box's line until its own is read.
    int vLinhaProducao = 0;
    int vLimite = 0;
    int vImprimiEtiquetaErro = 0;

    // ---- Fields of the line string and the box's company ----
    double vEmpresa = 0;
    QString FCodigoProduto, FNumeroCaixa, FTemperatura, FTipoLinha, FPecas, FPeso, FPesoUN;
    double Peso_Gravar = 0;
    // The pre-label a refused reading carried (its row keeps it while the box waits for the
    // database) and whether the message was not a box of the equipment at all.
    QString m_preEtiquetaLeitura;
    bool m_mensagemMalformada = false;

    // ---- Order, item, dates and limits ----
    QString FSequencialProduto, Operacao, v_origem, Origem, numero_op, numero_lote, operacao_lote, sexo,
        v_especieMovimento;
    QVariant data_producao, data_impressa, data_Validade, data_abate;
    double idioma_padrao = 0, parametro_lote = 0, codigo_almoxarifado = 0, tara_embalagem = 0,
           peso_embalagem_externa = 0, vPesoPadraoReal = 0, pesopadraoMinimo = 0, pesopadraoMaximo = 0,
           vIdProcesso = 0, peca_minima = 0, peca_maxima = 0, peso_minimo = 0, peso_maximo = 0, p_tara = 0;
    bool producao = false, reprocessa = false, reimpressao = false, layout_padrao = true,
         utilizaControlePC = false;
    double vIdTabelaPcP = -1;
    int generica = 0;
    bool data_etiqueta_informada_op = false;
    bool DataProducaoDataAbate = false;
    QVariant tipo_movimento;
    double p_data = 0;
    // The box's company parameters, read with its order.
    QVariantHash ParametrosEmpresa;
    // The line turns piece control off (read with the destination's piece control).
    bool m_desativarControlePc = false;

    // ---- Tares ----
    double vUtilizaEmbalagemPlastica = 0, peso_embalagem_agregado = 0, taraAgregada = 0, p_pesoCarretilha = 0,
           p_pesoGancheira = 0;
    bool validaPesoMinimoMaximo = true;
    QString v_especieReprocessamento, v_especieReclassificacao;

    // ---- Lot ----
    QList<int> vAmostrasSorteadas; // random sample places of the box's lot (kept with the lot)
    bool vFechaLote = false;       // the box closes its lot
    std::optional<TPlanoLote> m_planoLote;

    // ---- Rows ----
    double vIdLoteEntrada = 0;
    QString vNumeroCaixaGerado; // box number of the box being recorded
    // The status row of a box the lot step turned away, committed with its lot changes.
    double m_idErroGravado = 0;

    // The next box: nothing of this one but the line it came on.
    TCaixa Seguinte() const {
        TCaixa c;
        c.vLinhaProducao = vLinhaProducao;
        c.vLimite = vLimite;
        c.vImprimiEtiquetaErro = vImprimiEtiquetaErro;
        return c;
    }
    // This box's reading as a new box: its checks are all made again.
    TCaixa DaMesmaLeitura() const {
        TCaixa c = Seguinte();
        c.FRetorno = FRetorno;
        c.vERRO = vERRO;
        c.m_preEtiquetaLeitura = m_preEtiquetaLeitura;
        c.m_mensagemMalformada = m_mensagemMalformada;
        return c;
    }
};
