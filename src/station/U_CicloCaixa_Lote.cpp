// Separation lots and their sample boxes: the box's lot is decided and written inside the box's
// transaction, under a lock that stations sharing the database take in turn.
#include "P_Database.h"
#include "P_Transaction.h"
#include "Rotinas.h"
#include "U_CicloCaixa.h"
#include "U_Datamodule_Library.h"
#include "U_ProducaoAutomatizada_Erros.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcLoteSeparacao, "pa.station.lote")

namespace {
double num(const pa::TQuery& q, const char* campo) {
    return q.FieldByName(QString::fromLatin1(campo)).AsFloat();
}

// Lots, their places and the day's lot numbers are shared by every station on the database, so a
// box decides and writes its lot while holding a lock, released with its transaction: a second
// station reads the lot only after the first box's rows are committed. On SQLite the
// transaction's BEGIN IMMEDIATE is that lock already. On PostgreSQL it is an advisory lock of
// the product and day the box reads (a row lock would need a row that exists before the day's
// first lot), so stations on other products never wait on it; the day's lot numbering has a lock
// of its own, taken only by a box that opens a lot, always after the product's.
constexpr qint64 kChaveNumeracao = 0x4c6f7465;

bool servidor() {
    if (!pa::inTransaction()) return false;
    pa::TDatabase* banco = pa::findDatabase(QStringLiteral("Data_Base"));
    return banco && banco->dialect() == pa::Dialect::PostgreSQL;
}

void travar(qint64 chave) {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT COUNT(*) AS travado FROM\n"
                                 "  (SELECT pg_advisory_xact_lock(CAST(:chave AS BIGINT))) t"));
    q.ParamByName(QStringLiteral("chave")).setAsInteger(chave);
    q.Open();
}

// The day (high half) and the product (low half): distinct from the numbering's keys, whose high
// half is far above any day number.
void travarLotes(double produto, const QDate& dia) {
    if (servidor()) travar((qint64(dia.toJulianDay()) << 32) | (qint64(produto) & 0xffffffffLL));
}

void travarNumeracao(const QDate& dia) {
    if (servidor()) travar((kChaveNumeracao << 32) | (qint64(dia.toJulianDay()) & 0xffffffffLL));
}
} // namespace

QList<int> TCicloCaixa::SortearPosicoes(int caixas, int amostras, bool primeiraCaixa) {
    // Without boxes or samples there is nothing to draw (and no stretch to divide into).
    if (caixas <= 0 || amostras <= 0) return {};
    const int passo = caixas / amostras;
    QList<int> r;
    int lo = (primeiraCaixa ? 1 : 0) + 1;
    for (int i = 0; i < amostras; ++i) {
        const int p = passo > 0 ? lo + int(QRandomGenerator::global()->bounded(passo)) : lo;
        r << p;
        lo = p + 2;
    }
    return r;
}

bool TCicloCaixa::CaixaSorteada(int sequencia) const {
    return vAmostrasSorteadas.contains(sequencia);
}

QList<int> TCicloCaixa::AmostrasDoLote(double idLote) {
    // Drawn once, when the lot is opened: kept with the run's rows for its next boxes.
    const QVariantList posicoes =
        Constante(QStringLiteral("amostras:%1").arg(idLote, 0, 'f', 0),
                  [idLote] {
                      pa::TQuery q;
                      q.SQL.SetText(
                          QStringLiteral("SELECT sequencia_etiqueta FROM zelta_pcp.lote_separacao_amostra\n"
                                         " WHERE id_lote_separacao = :id_lote_separacao"));
                      q.ParamByName(QStringLiteral("id_lote_separacao")).setAsFloat(idLote);
                      q.Open();
                      QVariantList lidas;
                      for (q.First(); !q.Eof(); q.Next())
                          lidas << int(q.Fields(0).AsInteger());
                      QVariantHash h;
                      h.insert(QStringLiteral("posicoes"), lidas);
                      return h;
                  })
            .value(QStringLiteral("posicoes"))
            .toList();
    QList<int> r;
    for (const QVariant& v : posicoes)
        r << v.toInt();
    return r;
}

void TCicloCaixa::SepararLote() {
    m_planoLote.reset();
    if (!vERRO.isEmpty()) return;

    const double ordem = Q_DetalhesProduto.ParamByName(QStringLiteral("ORDEM_PRODUCAO")).Value.toDouble();
    double produto = FSequencialProduto.toDouble();
    if (produto == 0 && Q_DetalhesProduto.Active() && !Q_DetalhesProduto.IsEmpty())
        produto = num(Q_DetalhesProduto, "sequencial_produto");
    const QDate dia = data_producao.toDateTime().date();

    Q_DestinoOP.Close();
    Q_DestinoOP.ParamByName(QStringLiteral("id_tabela_pcp")).setAsFloat(ordem);
    Q_DestinoOP.ParamByName(QStringLiteral("sequencial_produto")).setAsFloat(produto);
    Q_DestinoOP.Open();
    if (Q_DestinoOP.IsEmpty() ||
        Q_DestinoOP.FieldByName(QStringLiteral("UTILIZA_SEPARACAO_LOTE")).AsInteger() != 1)
        return;
    travarLotes(produto, dia);
    const double idDestino = num(Q_DestinoOP, "ID_DESTINO_ABATE");
    const double maximoKgLote = num(Q_DestinoOP, "QTDE_MAXIMA_KG_LOTE");
    const double tempoParada = num(Q_DestinoOP, "TEMPO_PARADA_LOTE");
    const bool primeira =
        Q_DestinoOP.FieldByName(QStringLiteral("COLETA_PRIMEIRA_CAIXA_LOTE")).AsInteger() == 1;
    const bool ultima = Q_DestinoOP.FieldByName(QStringLiteral("COLETA_ULTIMA_CAIXA_LOTE")).AsInteger() == 1;
    const bool aleatoria =
        Q_DestinoOP.FieldByName(QStringLiteral("COLETA_ALEATORIA_CAIXA_LOTE")).AsInteger() == 1;
    const int caixasColeta =
        int(Q_DestinoOP.FieldByName(QStringLiteral("QTDE_CAIXA_COLETA_LOTE")).AsInteger());
    const bool coleta = Q_DestinoOP.FieldByName(QStringLiteral("UTILIZA_COLETA_LOTE")).AsInteger() == 1;
    const bool porOrdem = Q_DestinoOP.FieldByName(QStringLiteral("CONTROLE_LOTE_POR_OP")).AsInteger() == 1;
    const double produzir = num(Q_DestinoOP, "QUANTIDADE_PRODUZIR");
    const double liquidoProduto = num(Q_DestinoOP, "PESO_LIQUIDO_PRODUTO");

    // 1. The product's current lot of the day and the order's newest pre-labels in it.
    auto abrirLote = [&](double id) {
        Q_LoteSeparacao.Close();
        Q_LoteSeparacao.ParamByName(QStringLiteral("data_producao")).setAsDate(dia);
        Q_LoteSeparacao.ParamByName(QStringLiteral("data_producao_fim")).setAsDate(dia.addDays(1));
        Q_LoteSeparacao.ParamByName(QStringLiteral("sequencial_produto")).setAsFloat(produto);
        Q_LoteSeparacao.ParamByName(QStringLiteral("id_lote_separacao")).setAsFloat(id);
        Q_LoteSeparacao.Open();
    };
    auto abrirPreEtiquetas = [&](double idPreEtiqueta, double idOrdem) {
        Q_PreEtiqueta.Close();
        Q_PreEtiqueta.ParamByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(produto);
        Q_PreEtiqueta.ParamByName(QStringLiteral("ID_PRE_ETIQUETA")).setAsFloat(idPreEtiqueta);
        Q_PreEtiqueta.ParamByName(QStringLiteral("ID_TABELA_PCP")).setAsFloat(idOrdem);
        Q_PreEtiqueta.ParamByName(QStringLiteral("DATA_PRODUCAO")).setAsDate(dia);
        Q_PreEtiqueta.ParamByName(QStringLiteral("DATA_PRODUCAO_FIM")).setAsDate(dia.addDays(1));
        Q_PreEtiqueta.Open();
        Q_PreEtiqueta.First();
    };
    // Without control per order the lot is the product's and day's: any order's box continues
    // it, with the lot's own last place, weight and time. With it the lot is the order's (its
    // limit is the order's quantity): the box continues its order's newest lot while it is open.
    double idLoteAtual = 0;
    bool loteAberto = true;
    if (porOrdem) {
        abrirPreEtiquetas(0, ordem);
        idLoteAtual = num(Q_PreEtiqueta, "ID_LOTE_SEPARACAO");
        if (idLoteAtual != 0) {
            abrirLote(idLoteAtual);
            // A closed lot of the order still counts for the order's weight, but is not continued.
            loteAberto =
                Q_LoteSeparacao.FieldByName(QStringLiteral("SITUACAO")).AsString() != QLatin1String("F");
        }
    } else {
        abrirLote(0);
        idLoteAtual = num(Q_LoteSeparacao, "ID_LOTE_SEPARACAO");
        abrirPreEtiquetas(0, 0);
    }
    Q_PreEtiquetaQtdAmostra.Close();
    Q_PreEtiquetaQtdAmostra.ParamByName(QStringLiteral("id_lote_separacao")).setAsFloat(idLoteAtual);
    Q_PreEtiquetaQtdAmostra.Open();
    const double qtdAmostras = num(Q_PreEtiquetaQtdAmostra, "QTD_AMOSTRAS");
    const double totalPeso = num(Q_PreEtiqueta, "TOTAL_PESO_LIQUIDO");
    const double ultimaSequencia = num(Q_PreEtiqueta, "ULTIMA_SEQUENCIA");
    const double media = num(Q_PreEtiqueta, "MEDIA_PESO_LIQUIDO");
    const QDateTime criacao = Q_PreEtiqueta.FieldByName(QStringLiteral("DATA_CRIACAO")).AsDateTime();
    // The figures speak for the current lot only when they are its own (a lot is written with its
    // first pre-label, so its newest pre-labels are in it).
    const bool noLoteAtual = num(Q_PreEtiqueta, "ID_LOTE_SEPARACAO") == idLoteAtual && loteAberto;

    // 2. Orders controlled per lot: the order's own weight, then no second order of the
    // destination before the first is complete.
    if (porOrdem) {
        if (idLoteAtual != 0 && totalPeso + Peso_Gravar > produzir)
            vERRO = TextoErro(QStringLiteral("ERROR_0021"));
        if (vERRO.isEmpty()) {
            Q_BuscaOPAtiva.Close();
            Q_BuscaOPAtiva.ParamByName(QStringLiteral("id_destino_abate")).setAsFloat(idDestino);
            Q_BuscaOPAtiva.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
            Q_BuscaOPAtiva.ParamByName(QStringLiteral("sequencial_produto")).setAsFloat(produto);
            Q_BuscaOPAtiva.ParamByName(QStringLiteral("data_producao")).setAsDate(dia);
            Q_BuscaOPAtiva.ParamByName(QStringLiteral("data_producao_fim")).setAsDate(dia.addDays(1));
            Q_BuscaOPAtiva.Open();
            for (Q_BuscaOPAtiva.First(); !Q_BuscaOPAtiva.Eof(); Q_BuscaOPAtiva.Next())
                if (num(Q_BuscaOPAtiva, "ID_TABELA_PCP") == ordem &&
                    num(Q_BuscaOPAtiva, "RESTANTE") - Peso_Gravar < 0) {
                    vERRO = TextoErro(QStringLiteral("ERROR_0021"));
                    break;
                }
        }
        if (vERRO.isEmpty()) {
            for (Q_BuscaOPAtiva.First(); !Q_BuscaOPAtiva.Eof(); Q_BuscaOPAtiva.Next()) {
                const double restante = num(Q_BuscaOPAtiva, "RESTANTE");
                if (restante - media > 0 && num(Q_BuscaOPAtiva, "peso_liquido") > 0 &&
                    num(Q_BuscaOPAtiva, "ID_TABELA_PCP") != ordem) {
                    vERRO = QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( ") +
                            QString::number(qint64(num(Q_BuscaOPAtiva, "ID_TABELA_PCP"))) +
                            QStringLiteral(" ), falta pesar ") + FormatarPeso(restante) +
                            QStringLiteral(" Kg, é necessário concluir a mesma!");
                    break;
                }
            }
        }
    }
    if (!vERRO.isEmpty()) return;

    // 3. Continue the lot, or open a new one (full, or the line stopped longer than allowed).
    const QDateTime agora = DataHoraServidor();
    const double total = totalPeso + Peso_Gravar;
    const double diasParado = criacao.isValid() ? double(criacao.secsTo(agora)) / 86400.0 : 1e9;
    const double limiteAtual = idLoteAtual != 0 ? num(Q_LoteSeparacao, "PESO_LIMITE_LOTE") : 0;
    TPlanoLote plano;
    plano.peso = Peso_Gravar;
    int sequencia = 1;
    double loteProduzido = 0, loteLimite = 0, loteAmostras = 0;
    if (idLoteAtual != 0 && noLoteAtual && total < limiteAtual && diasParado <= tempoParada) {
        plano.idLote = idLoteAtual;
        sequencia = int(ultimaSequencia) + 1;
        vFechaLote = totalPeso + Peso_Gravar + media > limiteAtual;
        plano.fecharLote = vFechaLote;
        loteProduzido = num(Q_LoteSeparacao, "PESO_PRODUZIDO");
        loteLimite = limiteAtual;
        loteAmostras = num(Q_LoteSeparacao, "TOTAL_AMOSTRAS");
        vAmostrasSorteadas = coleta && aleatoria ? AmostrasDoLote(plano.idLote) : QList<int>();
    } else {
        travarNumeracao(dia);
        plano.novoLote = true;
        plano.idLoteAnterior = idLoteAtual;
        plano.idLote = ProximoSequencial(QStringLiteral("ZELTA_PCP.SQ_LOTE_SEPARACAO"));
        plano.dataLote = data_producao.toDateTime();
        plano.pesoLimite = porOrdem ? produzir : maximoKgLote;
        plano.totalAmostras = (primeira ? 1 : 0) + (ultima ? 1 : 0) + caixasColeta;
        loteProduzido = Peso_Gravar;
        loteLimite = plano.pesoLimite;
        loteAmostras = plano.totalAmostras;
        // A lot that one more box of average weight would overflow is closed by this box too.
        vFechaLote = Peso_Gravar + media > loteLimite;
        const int caixas = liquidoProduto > 0 ? int(loteLimite / liquidoProduto) : 0;
        vAmostrasSorteadas = SortearPosicoes(caixas, caixasColeta, primeira);
        plano.amostrasSorteadas = vAmostrasSorteadas;
    }

    // 4. The pre-label's place in the lot, and what it carried of an earlier sampling.
    const double idPreEtiqueta = TextoParaNumero(FNumeroCaixa, 0);
    abrirPreEtiquetas(idPreEtiqueta, 0);
    const double pesoAnterior = num(Q_PreEtiqueta, "TOTAL_PESO_LIQUIDO");
    QVariantHash pe;
    pe.insert(QStringLiteral("peso_liquido"), Peso_Gravar);
    pe.insert(QStringLiteral("tara"), p_tara);
    pe.insert(QStringLiteral("pecas"), TextoParaNumero(FPecas, 0));
    pe.insert(QStringLiteral("id_lote_separacao"), plano.idLote);
    pe.insert(QStringLiteral("data_criacao"), agora);
    pe.insert(QStringLiteral("sequencia_etiqueta"), sequencia);
    pe.insert(QStringLiteral("id_tabela_pcp"), ordem);
    pe.insert(QStringLiteral("amostra"), QStringLiteral("N"));
    pe.insert(QStringLiteral("amostra_automatica"), num(Q_PreEtiqueta, "AMOSTRA_AUTOMATICA"));
    pe.insert(QStringLiteral("data_separacao_amostra"),
              Q_PreEtiqueta.FieldByName(QStringLiteral("DATA_SEPARACAO_AMOSTRA")).AsVariant());
    pe.insert(QStringLiteral("user_separacao_amostra"),
              Q_PreEtiqueta.FieldByName(QStringLiteral("USER_SEPARACAO_AMOSTRA")).AsVariant());

    // 5. Samples: the fixed positions, the order about to be complete, or a drawn position. A
    // box that is none of these is produced.
    const bool ordemCompleta = produzir > 0 && loteProduzido + media >= produzir;
    if (coleta) {
        const bool fixa = (primeira && sequencia == 1) || (ultima && vFechaLote) || ordemCompleta;
        if (fixa || (aleatoria && CaixaSorteada(sequencia))) {
            pe.insert(QStringLiteral("amostra"), QStringLiteral("S"));
            pe.insert(QStringLiteral("amostra_automatica"), 1);
            pe.insert(QStringLiteral("data_separacao_amostra"), agora);
            pe.insert(QStringLiteral("user_separacao_amostra"), UsuarioBancoDaSessao());
            vERRO = TextoErro(QStringLiteral("ERROR_0020"));
        }
    }

    // 6. The last label of its lot ends the order's part in the per-order search. A lot without
    // samples to take is not finished by its sample count.
    const bool faltamAmostras = loteAmostras <= 0 || loteAmostras > qtdAmostras;
    const bool ultimaEtiqueta =
        !(faltamAmostras && !ordemCompleta && pesoAnterior + Peso_Gravar <= loteLimite);
    pe.insert(QStringLiteral("ultima_etiqueta_lote"), ultimaEtiqueta ? 1 : 0);
    pe.insert(QStringLiteral("id_pre_etiqueta"), idPreEtiqueta);
    pe.insert(QStringLiteral("sequencial_produto"), produto);
    plano.preEtiqueta = pe;
    m_planoLote = plano;
}

QString TCicloCaixa::FormatarPeso(double kg) {
    return QLocale().toString(kg, 'f', 2);
}

void TCicloCaixa::GravarLoteSeparacao() {
    if (!m_planoLote) return;
    const TPlanoLote plano = *m_planoLote;
    m_planoLote.reset();
    if (plano.novoLote) {
        if (plano.idLoteAnterior != 0) {
            Q_Aux.Close();
            Q_Aux.SQL.SetText(QStringLiteral("UPDATE zelta_pcp.lote_separacao SET situacao = 'F' WHERE "
                                             "id_lote_separacao = :id_lote_separacao"));
            Q_Aux.ParamByName(QStringLiteral("id_lote_separacao")).setAsFloat(plano.idLoteAnterior);
            Q_Aux.ExecSQL();
        }
        const QDate dia = plano.dataLote.date();
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("id_lote_separacao")).setAsFloat(plano.idLote);
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("codigo_empresa")).setAsFloat(vEmpresa);
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("data_lote")).setAsDateTime(plano.dataLote);
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("dia_lote")).setAsDate(dia);
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("dia_lote_fim")).setAsDate(dia.addDays(1));
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("sequencial_produto"))
            .setAsFloat(
                plano.preEtiqueta.value(QStringLiteral("sequencial_produto"), FSequencialProduto.toDouble())
                    .toDouble());
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("peso_limite_lote")).setAsFloat(plano.pesoLimite);
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("peso_produzido")).setAsFloat(plano.peso);
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("total_amostras")).setAsFloat(plano.totalAmostras);
        Q_InsereLoteSeparacao.ParamByName(QStringLiteral("situacao")).setAsString(QStringLiteral("A"));
        Q_InsereLoteSeparacao.ExecSQL();
        if (!plano.amostrasSorteadas.isEmpty()) {
            pa::TQuery q;
            q.SQL.SetText(QStringLiteral(
                "INSERT INTO zelta_pcp.lote_separacao_amostra (id_lote_separacao, sequencia_etiqueta)\n"
                "VALUES (:id_lote_separacao, :sequencia_etiqueta)"));
            q.ParamByName(QStringLiteral("id_lote_separacao")).setAsFloat(plano.idLote);
            for (int posicao : plano.amostrasSorteadas) {
                q.ParamByName(QStringLiteral("sequencia_etiqueta")).setAsInteger(posicao);
                q.ExecSQL();
            }
        }
    } else {
        Q_Aux.Close();
        Q_Aux.SQL.SetText(QStringLiteral("UPDATE zelta_pcp.lote_separacao\n"
                                         "   SET peso_produzido = COALESCE(peso_produzido, 0) + :peso,\n"
                                         "       situacao = :situacao\n"
                                         " WHERE id_lote_separacao = :id_lote_separacao"));
        Q_Aux.ParamByName(QStringLiteral("peso")).setAsFloat(plano.peso);
        Q_Aux.ParamByName(QStringLiteral("situacao"))
            .setAsString(plano.fecharLote ? QStringLiteral("F") : QStringLiteral("A"));
        Q_Aux.ParamByName(QStringLiteral("id_lote_separacao")).setAsFloat(plano.idLote);
        Q_Aux.ExecSQL();
    }
    const QVariantHash& pe = plano.preEtiqueta;
    auto f = [&](const char* nome) { return pe.value(QString::fromLatin1(nome)); };
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("peso_liquido")).setAsFloat(f("peso_liquido").toDouble());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("tara")).setAsFloat(f("tara").toDouble());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("pecas")).setAsFloat(f("pecas").toDouble());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("id_lote_separacao"))
        .setAsFloat(f("id_lote_separacao").toDouble());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("data_criacao"))
        .setAsDateTime(f("data_criacao").toDateTime());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("sequencia_etiqueta"))
        .setAsInteger(f("sequencia_etiqueta").toLongLong());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("amostra")).setAsString(f("amostra").toString());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("amostra_automatica"))
        .setAsInteger(f("amostra_automatica").toLongLong());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("user_separacao_amostra"))
        .setDataType(pa::ftString)
        .setValue(f("user_separacao_amostra").isNull() ? QVariant(QMetaType::fromType<QString>())
                                                       : QVariant(f("user_separacao_amostra").toString()));
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("data_separacao_amostra"))
        .setDataType(pa::ftDateTime)
        .setValue(f("data_separacao_amostra").isNull() ? QVariant()
                                                       : QVariant(f("data_separacao_amostra").toDateTime()));
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("ultima_etiqueta_lote"))
        .setAsInteger(f("ultima_etiqueta_lote").toLongLong());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("id_tabela_pcp"))
        .setAsFloat(f("id_tabela_pcp").toDouble());
    Q_AlteraPreEtiqueta.ParamByName(QStringLiteral("id_pre_etiqueta"))
        .setAsFloat(f("id_pre_etiqueta").toDouble());
    Q_AlteraPreEtiqueta.ExecSQL();
    qCDebug(lcLoteSeparacao) << "pre-label" << f("id_pre_etiqueta").toDouble() << "in lot" << plano.idLote;
}
