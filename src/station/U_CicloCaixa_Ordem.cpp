// The production order, item and dates of a box.
#include "U_CicloCaixa.h"
#include "U_ConsultasEstacao.h"
#include "U_Datamodule_Library.h"
#include "U_ProducaoAutomatizada_Erros.h"

#include <QLoggingCategory>

#include "P_Transaction.h"

// Finds the production order for a box and loads from it the item's weight and piece limits, lot
// parameters, dates and piece control. CarregarOrdemProducao drives the work:
// SelecionarOrdemProducao leaves the candidate orders in Q_OrdemProducao, the first one with an
// item opens Q_DetalhesProduto, and DefinirDataProducao derives the dates from those details. The
// steps share member fields and open queries, so their order matters; PecasRestantes, for one,
// reads the item from the details left open. A refusal is reported as text in vERRO, while a
// transient database error while reading the destination is thrown on to the caller.
Q_LOGGING_CATEGORY(lcOrdemProducao, "pa.station.ordem")

namespace {
// The scratch key list of the candidate orders.
constexpr int kListaOrdens = 9;

// Lowers the name because linhaDe stores its keys in lower case. A column that is absent gives a
// null QVariant, which callers read as 0 or as empty text.
QVariant valorLinha(const QVariantHash& linha, const char* campo) {
    return linha.value(QString::fromLatin1(campo).toLower());
}

// Copies the current record only. A closed or empty query, or one past its end, gives an empty
// hash, so callers need no check of their own.
QVariantHash linhaDe(const pa::TQuery& q) {
    QVariantHash r;
    if (!q.Active() || q.IsEmpty() || q.Eof()) return r;
    for (const QString& campo : q.FieldNames())
        r.insert(campo.toLower(), q.Value(q.RecNo(), campo));
    return r;
}
} // namespace

// Before the day's start hour the box still belongs to the previous day: with a start of "05:00",
// 03:20 counts as yesterday and 05:00 itself as today. An empty start means the calendar day. The
// text comparison needs two-digit hours, since "5:00" would sort after "12:00".
QDate TCicloCaixa::DiaProducao(const QDateTime& agora, const QString& horaInicioDia) {
    // "HH:MM" texts sort as times do.
    const QString hora = agora.time().toString(QStringLiteral("HH:mm"));
    const QString inicio = horaInicioDia.trimmed();
    if (!inicio.isEmpty() && hora < inicio) return agora.date().addDays(-1);
    return agora.date();
}

// Uses the server's clock, so stations agree on the day whatever their own clocks say.
// ParametrosEmpresa has to be loaded first; without it the start hour is empty and the calendar
// day results.
QDate TCicloCaixa::DiaProducaoAtual() {
    return DiaProducao(DataHoraServidor(), valorLinha(ParametrosEmpresa, "hora_inicio_dia").toString());
}

void TCicloCaixa::CarregarParametrosEmpresa() {
    // The key carries the company, so another vEmpresa never gets this company's row. The left
    // joins keep the parameters even when the company has no label-number format or no company
    // row.
    ParametrosEmpresa = Constante(QStringLiteral("parametros:%1").arg(vEmpresa, 0, 'f', 0), [this] {
        pa::TQuery q;
        q.SQL.SetText(QStringLiteral(
            "SELECT p.*, pne.formato_numero_caixa, pne.imprime_empresa, e.sif\n"
            "  FROM zelta_pcp.parametros p\n"
            "  LEFT JOIN zelta_pcp.parametro_numero_etiqueta pne ON pne.codigo_empresa = p.codigo_empresa\n"
            "  LEFT JOIN zelta_fis.empresa e ON e.codigo_empresa = p.codigo_empresa\n"
            " WHERE p.codigo_empresa = :codigo_empresa"));
        q.ParamByName(QStringLiteral("codigo_empresa")).setAsFloat(vEmpresa);
        q.Open();
        return linhaDe(q);
    });
}

// Searches in two stages: the day's default orders first, then the priority search when those give
// nothing usable. Every order found becomes a candidate, and Q_OrdemProducao is opened on the
// candidates for CarregarOrdemProducao to choose from.
void TCicloCaixa::SelecionarOrdemProducao(const QString& codigo) {
    // Set before the "RE" return, so -1 stands for no order chosen there too. That return leaves
    // Q_OrdemProducao untouched, and the caller goes on with the rows it already holds.
    vIdTabelaPcP = -1;
    if (Operacao == QLatin1String("RE")) return;

    Q_Prioridade_OP.Close();
    Q_OrdemProducaoDefault.Close();
    // Has to precede DiaProducaoAtual, which takes hora_inicio_dia from these parameters.
    CarregarParametrosEmpresa();

    const QDate dia = DiaProducaoAtual();
    const double processo = valorLinha(ProcessoAtual, "id_processo").toDouble();
    // "0" goes to the search when either the argument or FCodigoProduto is empty, even though it
    // is the argument that is sent otherwise.
    const QString produto = (codigo.isEmpty() || FCodigoProduto.isEmpty()) ? QStringLiteral("0") : codigo;

    Q_OrdemProducaoDefault.ParamByName(QStringLiteral("codigo_empresa"))
        .setAsFloat(valorLinha(LinhaSelecionada, "codigo_empresa").toDouble());
    Q_OrdemProducaoDefault.ParamByName(QStringLiteral("codigo_produto")).setAsString(produto);
    Q_OrdemProducaoDefault.ParamByName(QStringLiteral("data")).setAsDate(dia);
    Q_OrdemProducaoDefault.ParamByName(QStringLiteral("data_fim")).setAsDate(dia.addDays(1));
    Q_OrdemProducaoDefault.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
    Q_OrdemProducaoDefault.ParamByName(QStringLiteral("id_processo")).setAsFloat(processo);
    Q_OrdemProducaoDefault.Open();

    // On a line of type "I" the default orders are ignored even when found, and the priority
    // search decides.
    const bool processoI = TipoProcessoLinha() == QLatin1String("I");
    QList<double> candidatas;
    Q_OrdemProducaoDefault.First();
    if (!Q_OrdemProducaoDefault.IsEmpty() &&
        !Q_OrdemProducaoDefault.FieldByName(QStringLiteral("id_tabela_pcp")).IsNull() && !processoI) {
        generica = int(Q_OrdemProducaoDefault.FieldByName(QStringLiteral("generica")).AsInteger());
        vIdTabelaPcP = Q_OrdemProducaoDefault.FieldByName(QStringLiteral("id_tabela_pcp")).AsFloat();
        data_etiqueta_informada_op =
            !Q_OrdemProducaoDefault.FieldByName(QStringLiteral("data_etiqueta")).IsNull();
        // The first row has already given vIdTabelaPcP; the loop collects it again together with
        // the others, because the final choice may fall on a later candidate that has an item.
        for (Q_OrdemProducaoDefault.First(); !Q_OrdemProducaoDefault.Eof(); Q_OrdemProducaoDefault.Next())
            candidatas << Q_OrdemProducaoDefault.FieldByName(QStringLiteral("id_tabela_pcp")).AsFloat();
        Q_OrdemProducaoDefault.First();
    } else {
        Q_Prioridade_OP.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
        Q_Prioridade_OP.ParamByName(QStringLiteral("codigo_produto")).setAsString(FCodigoProduto);
        Q_Prioridade_OP.ParamByName(QStringLiteral("id_processo")).setAsFloat(processo);
        Q_Prioridade_OP.Open();
        if (!Q_Prioridade_OP.IsEmpty()) {
            generica = int(Q_Prioridade_OP.FieldByName(QStringLiteral("generica")).AsInteger());
            vIdTabelaPcP = Q_Prioridade_OP.FieldByName(QStringLiteral("id_tabela_pcp")).AsFloat();
            data_etiqueta_informada_op =
                !Q_Prioridade_OP.FieldByName(QStringLiteral("data_etiqueta")).IsNull();
        } else {
            // Reopens the same query with the trimmed code, so the loop below collects whatever
            // the second attempt found. If that is empty too, the candidate list stays empty.
            RefazBuscaPrioridade();
        }
        for (Q_Prioridade_OP.First(); !Q_Prioridade_OP.Eof(); Q_Prioridade_OP.Next())
            candidatas << Q_Prioridade_OP.FieldByName(QStringLiteral("id_tabela_pcp")).AsFloat();
        Q_Prioridade_OP.First();
    }

    Q_OrdemProducao.Close();
    if (candidatas.size() <= consultas::kOrdensCandidatas) {
        // The usual few candidates go as the query's own values: no scratch list, no transaction.
        if (Q_OrdemProducao.SQL.Text() != consultas::OrdemProducaoCandidatas())
            Q_OrdemProducao.SQL.SetText(consultas::OrdemProducaoCandidatas());
        // Every placeholder is bound on every call, the spare ones to a typed null, so no
        // candidate of the previous box stays behind. With two orders, candidata_1 and candidata_2
        // get their ids and any further ones get null.
        for (int i = 0; i < consultas::kOrdensCandidatas; ++i) {
            pa::TParam& p = Q_OrdemProducao.ParamByName(QStringLiteral("candidata_%1").arg(i + 1));
            p.setDataType(pa::ftFloat).setValue(i < candidatas.size() ? QVariant(candidatas[i]) : QVariant());
        }
        Q_OrdemProducao.ParamByName(QStringLiteral("codigo_produto")).setAsString(FCodigoProduto.trimmed());
        Q_OrdemProducao.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
        Q_OrdemProducao.Open();
    } else {
        // More go through the key list, scratch of this one look-up: written and read inside a
        // transaction that is rolled back, so stations sharing the database never see each
        // other's candidates.
        if (Q_OrdemProducao.SQL.Text() != consultas::OrdemProducao())
            Q_OrdemProducao.SQL.SetText(consultas::OrdemProducao());
        pa::Transaction lista;
        // Keys left in the list by an earlier use would otherwise count as candidates of this box.
        ApagaClausulaIn(kListaOrdens);
        for (double id : candidatas)
            InsereClausulaIn(kListaOrdens, id);
        Q_OrdemProducao.ParamByName(QStringLiteral("codigo_produto")).setAsString(FCodigoProduto.trimmed());
        Q_OrdemProducao.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
        Q_OrdemProducao.Open();
        // Comes after Open because the rollback also removes the keys the query selects by. The
        // rows are still read after this point, here and in CarregarOrdemProducao.
        lista.Rollback();
    }

    Q_OrdemProducao.First();
    if (Q_OrdemProducao.IsEmpty() ||
        Q_OrdemProducao.FieldByName(QStringLiteral("ID_TABELA_PCP")).AsFloat() == 0)
        vERRO = TextoErro(QStringLiteral("ERROR_0006"));
}

// Changes only the product code: the line and process stay bound from SelecionarOrdemProducao,
// which must have set them before. When nothing is found it returns with vIdTabelaPcP unchanged,
// at -1.
void TCicloCaixa::RefazBuscaPrioridade() {
    const QString codigo = FCodigoProduto.trimmed();
    Q_Prioridade_OP.Close();
    Q_Prioridade_OP.ParamByName(QStringLiteral("codigo_produto")).setAsString(codigo);
    Q_Prioridade_OP.Open();
    if (Q_Prioridade_OP.IsEmpty() || Q_Prioridade_OP.FieldByName(QStringLiteral("id_tabela_pcp")).IsNull())
        return;
    generica = int(Q_Prioridade_OP.FieldByName(QStringLiteral("generica")).AsInteger());
    vIdTabelaPcP = Q_Prioridade_OP.FieldByName(QStringLiteral("id_tabela_pcp")).AsFloat();
    data_etiqueta_informada_op = !Q_Prioridade_OP.FieldByName(QStringLiteral("data_etiqueta")).IsNull();
    // The details follow the order actually chosen (CarregarOrdemProducao reopens them anyway).
    if (Q_OrdemProducao.Active() && !Q_OrdemProducao.IsEmpty()) {
        Q_DetalhesProduto.Close();
        Q_DetalhesProduto.ParamByName(QStringLiteral("ordem_producao"))
            .setAsFloat(Q_OrdemProducao.FieldByName(QStringLiteral("ID_TABELA_PCP")).AsFloat());
        Q_DetalhesProduto.ParamByName(QStringLiteral("id_item_tabela_pcp"))
            .setAsFloat(Q_Prioridade_OP.FieldByName(QStringLiteral("id_item_tabela_pcp")).AsFloat());
        Q_DetalhesProduto.ParamByName(QStringLiteral("codigo_produto")).setAsString(codigo);
        Q_DetalhesProduto.ParamByName(QStringLiteral("origem")).setAsString(Origem);
        Q_DetalhesProduto.Open();
    }
}

QString TCicloCaixa::TipoProcessoLinha() {
    // Both settings of the line are read together and kept under the line's id, so repeated calls
    // for a box need no new query.
    const QVariantHash linha = Constante(QStringLiteral("tipo_processo:%1").arg(vLinhaProducao), [this] {
        pa::TQuery q;
        q.SQL.SetText(QStringLiteral("SELECT lp.tipo_processo, lp.desativar_controle_pc_produz\n"
                                     "  FROM zelta_pcp.linha_producao lp WHERE lp.id_linha_producao = :id"));
        q.ParamByName(QStringLiteral("id")).setAsFloat(vLinhaProducao);
        q.Open();
        QVariantHash r;
        r.insert(QStringLiteral("desativar"),
                 q.FieldByName(QStringLiteral("desativar_controle_pc_produz")).AsInteger() != 0);
        r.insert(QStringLiteral("tipo_processo"), q.FieldByName(QStringLiteral("tipo_processo")).AsString());
        return r;
    });
    // A side effect callers rely on: the member is refreshed on every call, also when the row
    // comes from the kept constants. CarregarOrdemProducao calls this method for that alone before
    // it decides on piece control.
    m_desativarControlePc = linha.value(QStringLiteral("desativar")).toBool();
    return linha.value(QStringLiteral("tipo_processo")).toString();
}

// Works with or without product details. Each date has its own fallback, and the parameters in
// ParametrosEmpresa supply the start hour of the day.
void TCicloCaixa::DefinirDataProducao() {
    tipo_movimento = valorLinha(ParametrosEmpresa, "producao");
    const bool detalhes = Q_DetalhesProduto.Active() && !Q_DetalhesProduto.IsEmpty();
    // Without details an empty field takes the place of the real one, so the null tests below lead
    // to the day's dates instead of reading a closed query.
    auto campo = [&](const char* nome) {
        return detalhes ? Q_DetalhesProduto.FieldByName(QString::fromLatin1(nome))
                        : pa::TField(QString(), {});
    };
    const QDateTime agora = DataHoraServidor();
    // The default is midnight of the production day, which can be yesterday before the start hour;
    // a production date on the item replaces it.
    QDateTime producao(DiaProducao(agora, valorLinha(ParametrosEmpresa, "hora_inicio_dia").toString()),
                       QTime(0, 0));
    if (!campo("data_producao").IsNull()) producao = campo("data_producao").AsDateTime();
    data_producao = producao;
    // Unlike the production date, this fallback is the server's current moment, time of day
    // included.
    data_abate = campo("data_abate").IsNull() ? QVariant(agora) : QVariant(campo("data_abate").AsDateTime());
    // The printed date is the item's label date if it has one, then its production date, and last
    // the production day worked out above.
    if (!campo("data_etiqueta").IsNull())
        data_impressa = campo("data_etiqueta").AsDateTime();
    else if (!campo("data_producao").IsNull())
        data_impressa = campo("data_producao").AsDateTime();
    else
        data_impressa = producao;
    // The date as the days since 30/12/1899, as the recording expects it.
    p_data = double(QDate(1899, 12, 30).daysTo(producao.date()));
}

// An empty code or "0" returns before anything is cleared, so the previous box's values and vERRO
// stay as they were. Otherwise the method ends with an error in vERRO or with the details open and
// the limits and dates set.
void TCicloCaixa::CarregarOrdemProducao(const QString& codigo) {
    if (codigo.isEmpty() || codigo == QLatin1String("0")) return;
    // What only some branches set is cleared first, so no box inherits the previous one's.
    parametro_lote = 0;
    operacao_lote.clear();
    numero_lote.clear();
    utilizaControlePC = false;
    DataProducaoDataAbate = false;
    peso_minimo = peso_maximo = peca_minima = peca_maxima = 0;
    sexo.clear();
    data_Validade = QVariant();

    SelecionarOrdemProducao(codigo);

    // Closed before the candidates are examined, so a return without an order does not leave the
    // previous box's details open.
    Q_DetalhesProduto.Close();
    Q_OrdemProducao.First();
    // The first candidate that has an item of the product: an order offered without one would
    // record the box on the order with the product's bare limits.
    while (!Q_OrdemProducao.Eof() &&
           Q_OrdemProducao.FieldByName(QStringLiteral("ID_ITEM_TABELA_PCP")).IsNull())
        Q_OrdemProducao.Next();
    // Reaching the end means that no candidate has an item of the product, which is refused just
    // like finding no order at all.
    if (Q_OrdemProducao.IsEmpty() || Q_OrdemProducao.Eof() ||
        Q_OrdemProducao.FieldByName(QStringLiteral("ID_TABELA_PCP")).AsFloat() == 0) {
        Q_DetalhesProduto.ParamByName(QStringLiteral("ORDEM_PRODUCAO")).setAsFloat(0);
        vERRO = TextoErro(QStringLiteral("ERROR_0006"));
        return;
    }
    const double ordem = Q_OrdemProducao.FieldByName(QStringLiteral("ID_TABELA_PCP")).AsFloat();
    // The cast keeps all the digits: QString::number on the double 1234567 would give
    // "1.23457e+06".
    numero_op = QString::number(qint64(ordem));
    // SelecionarOrdemProducao judges only the first row, so its error may not hold for the
    // candidate chosen here.
    vERRO.clear();
    // SepararLote reads the box's order back from this parameter, so it must hold the chosen order
    // and not merely serve this query.
    Q_DetalhesProduto.ParamByName(QStringLiteral("ORDEM_PRODUCAO")).setAsFloat(ordem);
    Q_DetalhesProduto.ParamByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
        .setAsFloat(Q_OrdemProducao.FieldByName(QStringLiteral("ID_ITEM_TABELA_PCP")).AsFloat());
    // Blanks around the code would find no product (the order was found with the code trimmed).
    Q_DetalhesProduto.ParamByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(codigo.trimmed());
    Q_DetalhesProduto.ParamByName(QStringLiteral("ORIGEM")).setAsString(Origem);
    Q_DetalhesProduto.Open();

    // The item's state, process and language come with the details (its row joined there).
    if (Q_DetalhesProduto.FieldByName(QStringLiteral("situacao_item")).AsString() == QLatin1String("C")) {
        // Returns before limits and dates are worked out: the limits stay at the zeros set above,
        // and the date fields other than data_Validade keep their earlier values.
        vERRO = TextoErro(QStringLiteral("ERROR_0016"));
        return;
    }
    vIdProcesso = Q_DetalhesProduto.FieldByName(QStringLiteral("id_processo_item")).AsFloat();
    idioma_padrao = Q_DetalhesProduto.FieldByName(QStringLiteral("id_idioma_item")).AsFloat();
    FSequencialProduto = Q_DetalhesProduto.FieldByName(QStringLiteral("sequencial_produto")).AsString();

    if (!Q_DetalhesProduto.IsEmpty()) {
        auto campo = [&](const char* nome) {
            return Q_DetalhesProduto.FieldByName(QString::fromLatin1(nome));
        };
        // When the condition fails, the lot fields keep the cleared values from the start of the
        // method.
        if (Operacao != QLatin1String("RE") && v_origem != QLatin1String("T") &&
            !campo("id_parametro_lote").IsNull()) {
            parametro_lote = campo("id_parametro_lote").AsFloat();
            operacao_lote = campo("operacao_lote").AsString();
            numero_lote = campo("numero_lote").AsString();
        }
        // Each limit falls back on its own to a share of the gross weight. With a gross weight of
        // 20 and no limits set, the range is 14 to 34; with only a maximum of 25 set, it is 14 to
        // 25.
        const double bruto = campo("peso_bruto").AsFloat();
        peso_maximo =
            campo("limite_maximo_peso").AsFloat() > 0 ? campo("limite_maximo_peso").AsFloat() : bruto * 1.7;
        peso_minimo =
            campo("limite_minimo_peso").AsFloat() > 0 ? campo("limite_minimo_peso").AsFloat() : bruto * 0.7;
        peca_minima = campo("qtd_minima_pecas").AsFloat();
        peca_maxima = campo("qtd_maxima_pecas").AsFloat();
        DefinirDataProducao();
        // Turns the day number back into a date, so DefinirDataProducao must have run just before.
        // A p_data of 2 gives 01/01/1900.
        const QDate base = QDate(1899, 12, 30).addDays(qint64(p_data));
        const qint64 dias = campo("dias_validade").AsInteger();
        // The expiry date counts from the item's own base date when both base and days are filled
        // in, else from the production date with the item's days, else with the product's days.
        // With a production date of 01/01/1900 and 30 days it is 31/01/1900.
        if (Operacao != QLatin1String("RE") && Origem != QLatin1String("T")) {
            if (!campo("base_validade").IsNull() && !campo("dias_validade").IsNull())
                data_Validade = QDateTime(campo("base_validade").AsDate().addDays(dias), QTime(0, 0));
            else if (dias > 0)
                data_Validade = QDateTime(base.addDays(dias), QTime(0, 0));
            else {
                const QVariant diasProduto =
                    BuscaCampo(QStringLiteral("ZELTA_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                               QStringLiteral("CODIGO_PRODUTO"), QString(), codigo);
                // Only a null or blank value leaves the box without an expiry date; a stored 0
                // counts as a value and makes it the production date.
                data_Validade =
                    diasProduto.isNull() || diasProduto.toString().isEmpty()
                        ? QVariant()
                        : QVariant(QDateTime(base.addDays(diasProduto.toLongLong()), QTime(0, 0)));
            }
        } else {
            // Here the days always count from the production date, and 0 days gives that date
            // itself.
            data_Validade = QDateTime(base.addDays(dias), QTime(0, 0));
        }
        sexo = campo("sexo").AsString();
    } else {
        // A product of another origin than the station's: its dates are the day's, and without
        // limits it is not produced.
        DefinirDataProducao();
    }

    // An optional hook, skipped when unset. It runs after the details, limits and dates are in
    // place, and also for a product without details.
    if (CalcularTaraOrdem) CalcularTaraOrdem();

    // The destination's piece control; a failing look-up leaves it off.
    if (Q_DetalhesProduto.IsEmpty() ||
        Q_DetalhesProduto.FieldByName(QStringLiteral("OPERACAO")).AsString() != QLatin1String("P"))
        return;
    const bool semVenda = Q_DetalhesProduto.FieldByName(QStringLiteral("ID_ORDEM_VENDA")).IsNull();
    const double ordemVenda =
        semVenda ? 0 : Q_DetalhesProduto.FieldByName(QStringLiteral("ID_ORDEM_VENDA")).AsFloat();
    // Orders without a sale share the key "destino:0", since the same query answers for all of
    // them.
    const QString chaveDestino = QStringLiteral("destino:%1").arg(ordemVenda, 0, 'f', 0);
    std::optional<QVariantHash> destinoLido = ConstanteGuardada(chaveDestino);
    if (!destinoLido) {
        try {
            // On PostgreSQL a failed statement blocks the rest of its transaction; the savepoint
            // confines the failure to this look-up, so the box can go on.
            pa::Savepoint sp;
            pa::TQuery destino;
            if (semVenda) {
                // Only the first row is read, so the ORDER BY makes the lowest id_destino_abate
                // decide when several destinations match.
                destino.SQL.SetText(
                    QStringLiteral("SELECT da.utiliza_controle_peca, da.data_producao_data_abate\n"
                                   "  FROM zelta_pec.destino_abate da\n"
                                   " WHERE da.mercado_interno = 1 AND da.tipo_destino = 'D'\n"
                                   " ORDER BY da.id_destino_abate"));
            } else {
                destino.SQL.SetText(QStringLiteral(
                    "SELECT da.utiliza_controle_peca, da.data_producao_data_abate\n"
                    "  FROM zelta_pec.destino_abate da\n"
                    "  JOIN zelta_ven.ordem_venda ov ON ov.id_destino_abate = da.id_destino_abate\n"
                    " WHERE ov.id_ordem_venda = :ID_ORDEM_VENDA"));
                destino.ParamByName(QStringLiteral("ID_ORDEM_VENDA")).setAsFloat(ordemVenda);
            }
            destino.Open();
            QVariantHash r;
            // When no destination exists the hash stays empty and is kept all the same, so it is
            // not looked up again. That differs from destinoLido without a value, which means not
            // read.
            if (!destino.IsEmpty()) {
                r.insert(QStringLiteral("controle_peca"),
                         destino.FieldByName(QStringLiteral("utiliza_controle_peca")).AsInteger() == 1);
                r.insert(QStringLiteral("data_abate"),
                         destino.FieldByName(QStringLiteral("data_producao_data_abate")).AsInteger() == 1);
            }
            sp.Release();
            // Stored only after the read has succeeded. A failed one leaves nothing behind, and
            // the next box with this key tries again.
            GuardarConstante(chaveDestino, r);
            destinoLido = r;
        } catch (const pa::EDatabaseError& e) {
            // A database that is away is not a destination without piece control: the box waits.
            if (e.Transient()) throw;
            qCWarning(lcOrdemProducao) << "destination of the order not read:" << e.what();
        } catch (const std::exception& e) {
            qCWarning(lcOrdemProducao) << "destination of the order not read:" << e.what();
        }
    }
    // A failing look-up leaves both off.
    utilizaControlePC = false;
    DataProducaoDataAbate = false;
    if (destinoLido && !destinoLido->isEmpty()) {
        TipoProcessoLinha(); // whether the line turns piece control off
        // Both sides must agree: the destination asks for piece control and the line does not turn
        // it off. The line's switch has no effect on DataProducaoDataAbate.
        utilizaControlePC =
            destinoLido->value(QStringLiteral("controle_peca")).toBool() && !m_desativarControlePc;
        DataProducaoDataAbate = destinoLido->value(QStringLiteral("data_abate")).toBool();
    }
}

// Needs Q_DetalhesProduto open on the box's item, as CarregarOrdemProducao leaves it. The query is
// reopened on each call, so the count is read afresh and not kept from an earlier box.
double TCicloCaixa::PecasRestantes(const QString& codigo) {
    Q_ValidarEtiqueta.Close();
    Q_ValidarEtiqueta.ParamByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(codigo.trimmed());
    Q_ValidarEtiqueta.ParamByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
        .setAsFloat(Q_DetalhesProduto.FieldByName(QStringLiteral("id_item_tabela_pcp")).AsFloat());
    Q_ValidarEtiqueta.Open();
    return Q_ValidarEtiqueta.FieldByName(QStringLiteral("QUANTIDADE_PC_RESTANTE")).AsFloat();
}
