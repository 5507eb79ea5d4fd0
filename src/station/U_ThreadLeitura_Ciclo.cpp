// The checks of one box and its recording: the line string taken apart and checked against the
// database, the production order, limits and lot of the box, then its rows.
//
// A box's reads and checks run in autocommit; its lot decision and its rows (production row, the
// order item's closing, the separation lot and the status row) go in one short transaction,
// committed before its label batch starts, so a box is recorded whole or not at all and no lock
// is held while the printer works.
#include "P_Exception.h"
#include "P_Transaction.h"
#include "Rotinas.h"
#include "U_Datamodule_Library.h"
#include "U_GeraEtiquetaProducao.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_StringLinha.h"
#include "U_ThreadLeitura.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <cmath>

Q_LOGGING_CATEGORY(lcCiclo, "pa.station.cycle")

namespace {
QVariant valorHash(const QVariantHash& linha, const char* campo) {
    return linha.value(QString::fromLatin1(campo).toLower());
}
bool vazioOuNulo(const QVariant& v) {
    return v.isNull() || v.toString().trimmed().isEmpty();
}
// A column of an open query's current row, or an invalid value when the query has no such row
// or column.
QVariant campo(const pa::TQuery& q, const char* nome) {
    if (!q.Active() || q.IsEmpty() || !q.FindField(QLatin1String(nome))) return {};
    return q.FieldByName(QLatin1String(nome)).AsVariant();
}
double numero(const QVariant& v) {
    return v.isNull() ? 0.0 : v.toDouble();
}
} // namespace

void TThreadLeitura::ProcessarCaixaEstacao(TThreadLeitura& t) {
    t.ProcessarCaixaCiclo();
}

void TThreadLeitura::LimpaVariaveisCaixa() {
    // What order resolution sets only when the order has it: another box's value would otherwise
    // be recorded against this one.
    parametro_lote = 0;
    operacao_lote.clear();
    numero_lote.clear();
    idioma_padrao = 0;
    sexo.clear();
    vIdTabelaPcP = -1;
    peso_minimo = peso_maximo = peca_minima = peca_maxima = 0;
    p_tara = p_pesoCarretilha = p_pesoGancheira = 0;
    tara_embalagem = peso_embalagem_externa = peso_embalagem_agregado = taraAgregada = 0;
    vUtilizaEmbalagemPlastica = 0;
    vNumeroCaixaGerado.clear();
    Peso_Gravar = 0;
    m_idErroGravado = 0;
}

void TThreadLeitura::ProcessarCaixaCiclo() {
    LimpaVariaveisCaixa();
    const QString& r = FRetorno;

    // Product code. A text whose product field is no number (noise, a stray message, a peer that
    // is no equipment) is a box refused for it, with its own row, and the line goes on: one bad
    // message must not stop production. Its row keeps the pre-label when that field is readable.
    {
        const std::optional<qlonglong> codigo = linha::CodigoProduto(r);
        if (!codigo) {
            m_mensagemMalformada = true;
            if (linha::PreEtiquetaLegivel(r)) FNumeroCaixa = linha::PreEtiqueta(r);
            vERRO = TextoErro(QStringLiteral("ERROR_0001"));
            Monitorar(QStringLiteral("Código de produto ilegível: ") + r.left(9));
        } else {
            FCodigoProduto = QString::number(*codigo);
            if (FCodigoProduto.isEmpty() || FCodigoProduto == QLatin1String("0"))
                vERRO = TextoErro(QStringLiteral("ERROR_0001"));
        }
    }

    // Pre-label: ten digits, or no box can be told by it.
    if (vERRO.isEmpty()) {
        FNumeroCaixa = linha::PreEtiqueta(r);
        if (linha::PreEtiquetaAusente(FNumeroCaixa)) {
            vERRO = TextoErro(QStringLiteral("ERROR_0001"));
        } else if (!linha::PreEtiquetaLegivel(r)) {
            m_mensagemMalformada = true;
            vERRO = TextoErro(QStringLiteral("ERROR_0001"));
        }
    }

    // The pre-label: whether it is already production, its line and company, the line's state
    // and the sample still to be taken, in one read.
    if (vERRO.isEmpty()) {
        Q_Aux.Close();
        Q_Aux.SQL.SetText(QStringLiteral(
            "SELECT (SELECT MAX(pa.id_lote_entrada) FROM zelta_pcp.producao_automatica pa\n"
            "         WHERE pa.id_pre_etiqueta = :id_pre_etiqueta\n"
            "           AND pa.id_lote_entrada IS NOT NULL) AS id_lote_produzido,\n"
            "       pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra,\n"
            "       lp.codigo_empresa, lp.id_linha_producao AS linha_existente\n"
            "  FROM dual\n"
            "  LEFT JOIN zelta_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = :id_pre_etiqueta\n"
            "  LEFT JOIN zelta_pcp.linha_producao lp ON lp.id_linha_producao = pe.id_linha_producao"));
        Q_Aux.ParamByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(TextoParaNumero(FNumeroCaixa, 0));
        Q_Aux.Open();
        if (!Q_Aux.FieldByName(QStringLiteral("id_lote_produzido")).IsNull()) {
            vERRO = TextoErro(QStringLiteral("ERROR_0005"));
        } else if (Q_Aux.FieldByName(QStringLiteral("linha_existente")).IsNull()) {
            vERRO = TextoErro(QStringLiteral("ERROR_0004"));
        } else {
            vLinhaProducao = int(Q_Aux.FieldByName(QStringLiteral("id_linha_producao")).AsInteger());
            vEmpresa = Q_Aux.FieldByName(QStringLiteral("codigo_empresa")).AsFloat();
            const bool amostraPendente =
                Q_Aux.FieldByName(QStringLiteral("amostra")).AsString() == QLatin1String("S") &&
                Q_Aux.FieldByName(QStringLiteral("data_coleta_amostra")).IsNull();
            if (!AbrirLinhaProducao(vLinhaProducao))
                vERRO = TextoErro(QStringLiteral("ERROR_0014"));
            else
                vImprimiEtiquetaErro =
                    int(Q_LinhaProducao.FieldByName(QStringLiteral("imprime_etiqueta_erro")).AsInteger());
            if (amostraPendente) vERRO = TextoErro(QStringLiteral("ERROR_0018"));
        }
        Q_Aux.Close();
    }

    // The company's inspection number (the label's).
    if (vERRO.isEmpty()) {
        const double empresa = FNumeroCaixa.isEmpty() ? 0 : vEmpresa;
        const QVariantHash sif = Constante(QStringLiteral("sif:%1").arg(empresa, 0, 'f', 0), [&] {
            pa::TQuery q;
            q.SQL.SetText(QStringLiteral(
                "SELECT e.sif FROM zelta_fis.empresa e WHERE e.codigo_empresa = :codigo_empresa"));
            q.ParamByName(QStringLiteral("codigo_empresa")).setAsFloat(empresa);
            q.Open();
            QVariantHash r;
            if (!q.IsEmpty())
                r.insert(QStringLiteral("sif"), q.FieldByName(QStringLiteral("sif")).AsInteger());
            return r;
        });
        m_linha.codigoSIF = sif.value(QStringLiteral("sif"), 0).toInt();
    }

    // Gross weight in grams.
    if (vERRO.isEmpty()) {
        FTemperatura = r.mid(19, 1);
        FTipoLinha = r.mid(20, 1);
        const linha::TPesoBruto peso = linha::PesoBruto(r);
        FPeso = peso.texto;
        Peso_Gravar = peso.kg;
        if (!peso.valido) {
            vERRO = TextoErro(QStringLiteral("ERROR_0002"));
            // Zero grams is a reading; a weight field that is no number is a malformed message.
            bool numero = false;
            peso.texto.trimmed().toDouble(&numero);
            if (!numero) m_mensagemMalformada = true;
        }
    }

    // Pieces (a PLC box must carry its count).
    if (vERRO.isEmpty()) {
        FPecas = linha::Pecas(r);
        if (m_fornecedor == TFornecedor::Asuan && linha::PecasAusentes(FPecas))
            vERRO = TextoErro(QStringLiteral("ERROR_0010"));
    }

    // Order context and the box's order.
    if (vERRO.isEmpty()) {
        Operacao = campo(Q_LinhaProducao, "tipo_processo").toString();
        v_origem = Operacao;
        if (Operacao == QLatin1String("D"))
            Origem = QStringLiteral("P");
        else if (Operacao == QLatin1String("E") || Operacao == QLatin1String("M") ||
                 Operacao == QLatin1String("I") || Operacao == QLatin1String("T"))
            Origem = Operacao;
        const double almoxarifadoProcesso = numero(valorHash(ProcessoAtual, "codigo_almoxarifado"));
        const QVariant almoxarifadoLinha = campo(Q_LinhaProducao, "codigo_almoxarifado_producao");
        if (almoxarifadoProcesso > 0)
            codigo_almoxarifado = almoxarifadoProcesso;
        else if (!almoxarifadoLinha.isNull() && almoxarifadoLinha.isValid())
            codigo_almoxarifado = almoxarifadoLinha.toDouble();
        else
            codigo_almoxarifado = numero(campo(Q_OrdemProducao, "codigo_almoxarifado"));
        producao = reprocessa = reimpressao = false;
        if (vazioOuNulo(utiliza_rendimento)) {
            const QVariant rendimento = LeConfiguracao(QStringLiteral("utiliza_rendimento"));
            utiliza_rendimento = rendimento.isNull() ? QVariant(0) : rendimento;
        }
        CalcularTaraOrdem = [this] { CalcularTara(); };
        CarregarOrdemProducao(FCodigoProduto);
    }

    const double pecas = TextoParaNumero(FPecas, 0);
    if (vERRO.isEmpty()) {
        if (pecas < peca_minima)
            vERRO = TextoErro(QStringLiteral("ERROR_0011"));
        else if (pecas > peca_maxima)
            vERRO = TextoErro(QStringLiteral("ERROR_0012"));
    }

    // Net weight, and the standard weight of products sold by a fixed weight.
    if (vERRO.isEmpty()) {
        Peso_Gravar = Peso_Gravar - p_tara;
        const bool pesoPadrao = numero(campo(Q_DetalhesProduto, "permite_peso_padrao")) == 1 &&
                                campo(Q_DetalhesProduto, "tipo_peso_padrao").toString() == QLatin1String("V");
        if (pesoPadrao) {
            const double liquido = numero(campo(Q_DetalhesProduto, "peso_liquido"));
            vPesoPadraoReal = Peso_Gravar;
            pesopadraoMinimo = liquido - numero(campo(Q_DetalhesProduto, "variacao_peso_padrao_minimo"));
            pesopadraoMaximo = liquido + numero(campo(Q_DetalhesProduto, "variacao_peso_padrao_maximo"));
            if (Peso_Gravar < pesopadraoMinimo || Peso_Gravar > pesopadraoMaximo)
                vERRO = TextoErro(QStringLiteral("ERROR_0015"));
            else
                Peso_Gravar = liquido;
        } else if (Peso_Gravar < peso_minimo) {
            vERRO = TextoErro(QStringLiteral("ERROR_0008"));
        } else if (Peso_Gravar > peso_maximo) {
            vERRO = TextoErro(QStringLiteral("ERROR_0009"));
        }
    }

    // Pieces left on the order item when the destination counts them.
    if (vERRO.isEmpty() && !FCodigoProduto.trimmed().isEmpty() && utilizaControlePC) {
        if (pecas > PecasRestantes(FCodigoProduto.trimmed())) vERRO = TextoErro(QStringLiteral("ERROR_0017"));
    }

    // The lot is decided inside the box's transaction (GravarCaixa).
    if (vERRO.isEmpty()) GravarCaixa();
}

QString TThreadLeitura::NovoNumeroCaixa(std::optional<qint64> numeroSorteado) {
    // The line's plant code and its company's box number format are kept rows of the run. Read,
    // they run inside the box's transaction and their failures are ignored: each read runs in a
    // savepoint, so that on PostgreSQL a failed one does not abort the box's unit.
    const QString chaveFabrica = QStringLiteral("fabrica:%1").arg(vLinhaProducao);
    std::optional<QVariantHash> fabrica = ConstanteGuardada(chaveFabrica);
    if (!fabrica) {
        try {
            pa::Savepoint sp;
            Q_Aux.Close();
            Q_Aux.SQL.SetText(QStringLiteral("SELECT lp.codigo_fabrica FROM zelta_pcp.linha_producao lp\n"
                                             " WHERE lp.id_linha_producao = :id_linha_producao"));
            Q_Aux.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
            Q_Aux.Open();
            QVariantHash r;
            if (!Q_Aux.IsEmpty())
                r.insert(QStringLiteral("codigo_fabrica"),
                         Q_Aux.FieldByName(QStringLiteral("codigo_fabrica")).AsString());
            Q_Aux.Close();
            sp.Release();
            GuardarConstante(chaveFabrica, r);
            fabrica = r;
        } catch (const pa::EDatabaseError& e) {
            // A database that is away is not a line without a plant code: the box waits for it.
            if (e.Transient()) throw;
            qCInfo(lcCiclo) << "plant code of line" << vLinhaProducao << "not read:" << e.what();
        } catch (const std::exception& e) {
            qCInfo(lcCiclo) << "plant code of line" << vLinhaProducao << "not read:" << e.what();
        }
    }
    const QString codigoFabrica =
        fabrica ? fabrica->value(QStringLiteral("codigo_fabrica")).toString() : QString();
    try {
        const QString chaveFormato = QStringLiteral("formato_caixa:%1").arg(vLinhaProducao);
        std::optional<QVariantHash> formatoLido = ConstanteGuardada(chaveFormato);
        // Only a read or a draw here needs its savepoint.
        std::optional<pa::Savepoint> sp;
        if (!formatoLido || !numeroSorteado) sp.emplace();
        if (!formatoLido) {
            const QVariant empresa =
                BuscaCampo(QStringLiteral("ZELTA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                           QStringLiteral("ID_LINHA_PRODUCAO"), QString(), QString::number(vLinhaProducao));
            pa::TQuery q;
            q.SQL.SetText(
                QStringLiteral("SELECT pne.*, e.sif\n"
                               "  FROM zelta_pcp.parametro_numero_etiqueta pne\n"
                               "  JOIN zelta_fis.empresa e ON e.codigo_empresa = pne.codigo_empresa\n"
                               " WHERE pne.codigo_empresa = :codigo_empresa"));
            q.ParamByName(QStringLiteral("codigo_empresa")).setDataType(pa::ftFloat).setValue(empresa);
            q.Open();
            QVariantHash r;
            if (!q.IsEmpty()) {
                r.insert(QStringLiteral("formato"),
                         q.FieldByName(QStringLiteral("formato_numero_caixa")).AsString());
                r.insert(QStringLiteral("imprime_empresa"),
                         q.FieldByName(QStringLiteral("imprime_empresa")).AsInteger() == 1);
            }
            formatoLido = r;
        }
        QString formato = formatoLido->value(QStringLiteral("formato")).toString();
        const bool imprimeEmpresa = formatoLido->value(QStringLiteral("imprime_empresa")).toBool();
        if (formato.trimmed().isEmpty()) formato = QStringLiteral("00000000");
        const qint64 n = numeroSorteado
                             ? *numeroSorteado
                             : qint64(ProximoSequencial(QStringLiteral("ZELTA_PCP.SQ_NUMERO_CAIXA")));
        QString resultado = FormatarNumeroCaixa(n, formato);
        if (imprimeEmpresa) {
            bool ok = false;
            const double fabricaNumero = codigoFabrica.trimmed().toDouble(&ok);
            if (!ok)
                throw pa::Exception(QStringLiteral("'%1' is not a valid integer value").arg(codigoFabrica));
            resultado += FormatarNumeroCaixa(qint64(std::llround(fabricaNumero)), QStringLiteral("000"));
        }
        if (sp) sp->Release();
        GuardarConstante(chaveFormato, *formatoLido);
        return resultado;
    } catch (const pa::EDatabaseError& e) {
        // Nor is it a company without a box number: a box recorded meanwhile would have none.
        if (e.Transient()) throw;
        qCWarning(lcCiclo) << "box number not made for line" << vLinhaProducao << ":" << e.what();
        return {};
    } catch (const std::exception& e) {
        qCWarning(lcCiclo) << "box number not made for line" << vLinhaProducao << ":" << e.what();
        return {};
    }
}

void TThreadLeitura::GravarCaixa() {
    // Rows waiting in the local journal belong to earlier boxes: they are written first.
    ExigirDiarioVazio();
    // The box's lot is decided and written in the same transaction, under the lot lock, so that
    // stations sharing the database never give two boxes one lot position. A box the lot step
    // turns away (a sample, an order's limit) has its pre-label updated and draws no numbers.
    pa::Transaction tr;
    SepararLote();
    if (!vERRO.isEmpty()) {
        // Its pre-label's place and sample marks and its status row are one unit: a stop or a
        // lost connection between them would leave a sample without its row, and its retry would
        // then find a sample not yet collected instead.
        const double idErro = ProximoIdProducaoAutomatica();
        if (LoteSeparacaoPendente()) GravarLoteSeparacao();
        const TLinhaStatus l = LinhaStatusDaCaixa();
        InserirProducaoAutomatica(idErro, l.idLinha, l.idPreEtiqueta, l.idLoteEntrada, l.dataProducao,
                                  l.stringPlc, l.mensagem, l.idTabelaPcp);
        try {
            tr.Commit();
        } catch (const pa::EDatabaseError& e) {
            // Lost at the commit: the row's id tells, once the database answers, what happened.
            if (e.Transient()) {
                m_idStatusIncerto = idErro;
                m_statusIncertoSucesso = false;
            }
            throw;
        }
        m_idErroGravado = idErro;
        return;
    }
    // A draw is never taken back: a box that fails below leaves a gap, never a number handed out
    // twice. The production row's id, the status row's and the box number are one draw; in a
    // savepoint, so that a database without the box numbers' sequence still records the box (the
    // box number's own step then says why it has none).
    const auto sortear = [this](bool comNumero) {
        Q_Aux.Close();
        Q_Aux.SQL.SetText(
            QStringLiteral("SELECT {NEXTVAL zelta_pcp.sq_lote_entrada} AS id_lote_entrada,\n"
                           "       {NEXTVAL zelta_pcp.sq_producao_automatica} AS id_producao_automatica") +
            (comNumero ? QStringLiteral(",\n       {NEXTVAL zelta_pcp.sq_numero_caixa} AS numero_caixa")
                       : QString()) +
            QStringLiteral("\n  FROM dual"));
        Q_Aux.Open();
    };
    std::optional<qint64> numeroSorteado;
    try {
        pa::Savepoint sp;
        sortear(true);
        numeroSorteado = qint64(Q_Aux.FieldByName(QStringLiteral("numero_caixa")).AsFloat());
        sp.Release();
    } catch (const pa::EDatabaseError& e) {
        if (e.Transient()) throw;
        qCWarning(lcCiclo) << "box number not drawn with the box's ids:" << e.what();
        sortear(false);
    }
    const double idLote = Q_Aux.FieldByName(QStringLiteral("id_lote_entrada")).AsFloat();
    const double idSucesso = Q_Aux.FieldByName(QStringLiteral("id_producao_automatica")).AsFloat();
    Q_Aux.Close();
    {
        const QString tipo = valorHash(ParametrosDaCaixa(), "producao").toString();
        v_especieMovimento =
            Constante(QStringLiteral("especie:") + tipo,
                      [&] {
                          QVariantHash r;
                          r.insert(QStringLiteral("especie"),
                                   BuscaCampo(QStringLiteral("ZELTA_MAT.TIPO_MOVIMENTACAO"),
                                              QStringLiteral("CODIGO_ESPECIE"),
                                              QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"), QString(), tipo));
                          return r;
                      })
                .value(QStringLiteral("especie"))
                .toString();
    }
    Monitorar(QStringLiteral("Gerando Numero Caixa"));
    vNumeroCaixaGerado = NovoNumeroCaixa(numeroSorteado);
    Monitorar(QStringLiteral("Gerado Numero Caixa:") + vNumeroCaixaGerado);
    const QDateTime dataEtiqueta = DataHoraServidor();

    pa::TQuery& q = Q_InsereLoteEntrada;
    const auto real = [&q](const char* nome, const QVariant& v) {
        q.ParamByName(QLatin1String(nome))
            .setDataType(pa::ftFloat)
            .setValue(v.isNull() || !v.isValid() ? QVariant() : QVariant(v.toDouble()));
    };
    const auto texto = [&q](const char* nome, const QVariant& v) {
        q.ParamByName(QLatin1String(nome))
            .setDataType(pa::ftString)
            .setValue(v.isNull() || !v.isValid() ? QVariant() : QVariant(v.toString()));
    };
    const auto dataHora = [&q](const char* nome, const QVariant& v) {
        q.ParamByName(QLatin1String(nome))
            .setDataType(pa::ftDateTime)
            .setValue(v.isNull() || !v.isValid() ? QVariant() : QVariant(v.toDateTime()));
    };
    const QVariant ordem = Q_DetalhesProduto.HasParam(QStringLiteral("ORDEM_PRODUCAO"))
                               ? Q_DetalhesProduto.ParamByName(QStringLiteral("ORDEM_PRODUCAO")).Value
                               : QVariant();
    const QVariant item = Q_DetalhesProduto.HasParam(QStringLiteral("ID_ITEM_TABELA_PCP"))
                              ? Q_DetalhesProduto.ParamByName(QStringLiteral("ID_ITEM_TABELA_PCP")).Value
                              : QVariant();
    real("id_lote_entrada", idLote);
    texto("numero_caixa", vNumeroCaixaGerado);
    dataHora("data_producao", data_producao);
    real("sequencial_produto", TextoParaNumero(FSequencialProduto, 0));
    real("peso", Peso_Gravar);
    real("tipo_movimento", valorHash(ParametrosDaCaixa(), "producao"));
    texto("especie_movimento", v_especieMovimento);
    dataHora("data_validade", data_Validade);
    real("quantidade", TextoParaNumero(FPecas, 0));
    texto("tipo_embalagem", QStringLiteral("1"));
    real("tara_total", p_tara);
    real("reprocessamento", reprocessa ? 1 : 0);
    real("reimpressao", reimpressao ? 1 : 0);
    real("codigo_almoxarifado", codigo_almoxarifado);
    real("tara_embalagem", tara_embalagem);
    real("tara_caixa", peso_embalagem_externa);
    dataHora("data_etiqueta", dataEtiqueta);
    real("id_idioma", idioma != 0 ? idioma : idioma_padrao);
    dataHora("data_impressa", data_impressa);
    texto("sexo", sexo.isEmpty() ? QVariant() : QVariant(sexo));
    texto("origem", Origem);
    texto("nome_terminal", NomeEstacaoForm);
    real("id_tabela_pcp", ordem);
    real("id_item_tabela_pcp", item);
    real("id_parametro_lote", parametro_lote != 0 ? QVariant(parametro_lote) : QVariant());
    real("id_linha_producao", vLinhaProducao);
    real("codigo_sif", int(m_linha.codigoSIF));
    real("id_ordem_venda", campo(Q_DetalhesProduto, "id_ordem_venda"));
    q.ParamByName(QStringLiteral("data_abate"))
        .setDataType(pa::ftDate)
        .setValue(data_abate.isNull() || !data_abate.isValid() ? QVariant()
                                                               : QVariant(data_abate.toDateTime().date()));
    real("peso_padrao_real", vPesoPadraoReal);
    real("id_processo", vIdProcesso);

    try {
        vIdLoteEntrada = idLote;
        q.ExecSQL();
        VerificaQuantidadeProduzida();
        if (LoteSeparacaoPendente()) GravarLoteSeparacao();
        InserirProducaoAutomatica(idSucesso, vLinhaProducao, TextoParaNumero(FNumeroCaixa, 0), vIdLoteEntrada,
                                  data_producao, FRetorno, QStringLiteral("Gerado Lote Entrada"),
                                  numero_op.isEmpty() ? QVariant() : QVariant(numero_op.toDouble()));
        tr.Commit();
    } catch (const pa::EDatabaseError& e) {
        // A connection lost during the commit leaves the outcome unknown: the success row's id
        // tells, once the database answers, whether the box is recorded (it then goes on from
        // its label) or is to be checked and recorded again.
        if (e.Transient()) {
            m_idStatusIncerto = idSucesso;
            m_statusIncertoSucesso = true;
        }
        vIdLoteEntrada = 0;
        throw;
    } catch (...) {
        // Rolled back: no row of this box names a production row that does not exist.
        vIdLoteEntrada = 0;
        throw;
    }
    ConcluirCaixaGravada(idSucesso);
}

void TThreadLeitura::ConcluirCaixaGravada(double idSucesso) {
    GerarEtiquetaCaixa(1, vNumeroCaixaGerado);
    if (!vERRO.isEmpty()) {
        // The box is recorded and has its row: the label's failure goes into that row (one row
        // per box, its production kept) and the line hears it once, as an error.
        const QString falha = vERRO;
        // The row must say what the line hears: the update waits for the database as any write
        // of a box does. Only a station stopped meanwhile answers without it (and says so).
        for (;;) {
            try {
                pa::TQuery u;
                u.SQL.SetText(
                    QStringLiteral("UPDATE zelta_pcp.producao_automatica\n"
                                   "   SET mensagem_erro = :mensagem_erro, data_alteracao = {SYSDATE}\n"
                                   " WHERE id_producao_automatica = :id_producao_automatica"));
                u.ParamByName(QStringLiteral("mensagem_erro")).setAsString(falha);
                u.ParamByName(QStringLiteral("id_producao_automatica")).setAsFloat(idSucesso);
                u.ExecSQL();
                BancoRespondeu();
                break;
            } catch (const pa::EDatabaseError& e) {
                if (!e.Transient()) {
                    qCWarning(lcCiclo)
                        << "label failure of box" << vNumeroCaixaGerado << "not recorded:" << e.what();
                    break;
                }
                EsperarBanco(e);
                if (Parando()) {
                    Monitorar(
                        QStringLiteral("Falha da etiqueta da caixa %1 não registrada no banco de dados: %2")
                            .arg(vNumeroCaixaGerado, SemSegredos(e.Message())));
                    qCWarning(lcCiclo)
                        << "label failure of box" << vNumeroCaixaGerado << "not recorded:" << e.what();
                    break;
                }
            }
        }
        if (vImprimiEtiquetaErro == 1) ImprimirEtiquetaErro(QString::number(qint64(idSucesso)));
        if (Perfil(m_fornecedor).ouveRecusa) ResponderEsteira(QStringLiteral("400: ") + falha);
        vERRO.clear();
        return;
    }
    if (Perfil(m_fornecedor).ouveSucesso) ResponderEsteira(QStringLiteral("200: Transação OK"));
}
