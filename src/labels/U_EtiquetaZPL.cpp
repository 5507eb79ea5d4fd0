/*
 * Prints labels by filling a ZPL template from the rows of a query and sending each filled text to
 * a printer. The caller collects named values in a TParametrosEtiquetaList; PrintLayout binds them
 * to the parameters found in the SQL, turns every field into text with TextoDoValor and passes the
 * result to enviarTextoPorta, one label per row. The shorter PrintLayout first reads the SQL and
 * the three templates from the database, then calls the one that takes them ready. Failures
 * surface as exceptions, not as a false result. The last text sent is kept per thread for
 * TomarUltimoZplEnviado.
 */
#include "U_EtiquetaZPL.h"

#include "P_Sql.h"
#include "U_Datamodule_Library.h"
#include "U_SaidaImpressora.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcEtiquetaZPL, "pa.labels.etiquetazpl")

namespace {

const QString kBancoPrincipal = QStringLiteral("Data_Base");

} // namespace

// Gives the user's message for the stage at which output failed. Outra leaves the switch and gets
// the general connection message; the write and close messages do not name the port.
QString MensagemFalhaSaida(TEtapaSaida etapa, const QString& porta) {
    switch (etapa) {
    case TEtapaSaida::Abertura:
        return QStringLiteral("Problemas ao abrir a porta %1 da impressora !").arg(porta);
    case TEtapaSaida::Escrita:
        return QStringLiteral("Problemas ao enviar dados para a impressora !");
    case TEtapaSaida::Fechamento:
        return QStringLiteral("Problemas ao fechar a conexão com a impressora !");
    case TEtapaSaida::Outra:
        break;
    }
    return QStringLiteral("Problemas ao abrir conexão com a porta %1 da impressora !").arg(porta);
}

QString TextoDoValor(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return {};
    // A time of exactly midnight counts as no time, so only the date is printed.
    const auto data = [](const QDateTime& dt) {
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                        : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Whole numbers below 1e15 are held exactly by a double and fit qint64, so they print
        // without decimals or exponent.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15) return QString::number(qint64(d));
        return QString::number(d, 'g', 15).replace(QLatin1Char('.'), QLocale().decimalPoint());
    }
    case QMetaType::QDateTime:
        return data(v.toDateTime());
    case QMetaType::QDate:
        return data(QDateTime(v.toDate(), QTime(0, 0)));
    case QMetaType::QString: {
        // SQLite hands date-times back in their stored text form.
        static const QRegularExpression armazenada(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2}:\\d{2})?$"));
        const QString t = v.toString();
        // "2024-03-05 00:00:00" becomes "05/03/2024". The pattern must cover the whole text, and a
        // match that does not parse to a valid date is returned unchanged.
        if (armazenada.match(t).hasMatch()) {
            const QDateTime dt = pa::parseDateTimeText(t);
            if (dt.isValid()) return data(dt);
        }
        return t;
    }
    default:
        break;
    }
    return pa::TField(QString(), v).AsString();
}

// ---------------------------------------------------------------------------------------------

TParametrosEtiquetaList::TParametrosEtiquetaList() = default;
TParametrosEtiquetaList::~TParametrosEtiquetaList() = default;

// The list takes ownership of Value, so the caller must not delete it. Returns the new index;
// duplicate names are accepted.
int TParametrosEtiquetaList::Add(TParametrosEtiqueta* Value) {
    m_itens.emplace_back(Value);
    return int(m_itens.size()) - 1;
}

int TParametrosEtiquetaList::Add(const QString& nome, pa::TFieldType tipo, const QVariant& valor) {
    // The structure holds the value before the type, the reverse of this method's arguments.
    return Add(new TParametrosEtiqueta{nome, valor, tipo});
}

// Throws for an index outside the list; the check comes before the cast to size_t, which would
// turn a negative index into a huge one. The list still owns the result.
TParametrosEtiqueta* TParametrosEtiquetaList::Get(int Index) const {
    if (Index < 0 || Index >= Count())
        throw pa::Exception(QStringLiteral("Índice de lista fora dos limites (%1)").arg(Index));
    return m_itens[size_t(Index)].get();
}

// Ignores case and returns the first match, so a later entry with the same name is never found.
// Returns null when there is none; the pointer stays owned by the list.
TParametrosEtiqueta* TParametrosEtiquetaList::GetParam(const QString& ParamName) const {
    const QString procurado = ParamName.toUpper();
    for (const auto& p : m_itens)
        if (p->nome.toUpper() == procurado) return p.get();
    return nullptr;
}

// Number of the data type as quoted in AtribuirParametro's error text; an unknown type gives 0.
int OrdinalTipoDados(pa::TFieldType tipo) {
    switch (tipo) {
    case pa::ftString:
        return 1;
    case pa::ftInteger:
        return 3;
    case pa::ftFloat:
        return 6;
    case pa::ftDate:
        return 9;
    case pa::ftDateTime:
        return 11;
    case pa::ftBlob:
        return 15;
    case pa::ftUnknown:
        break;
    }
    return 0;
}

// Writes an identifier for messages without an exponent: 1234567 stays "1234567", where QString's
// default six digits would give "1.23457e+06".
QString TextoIdentificador(double id) {
    if (std::isfinite(id) && id == std::floor(id) && std::abs(id) < 1e15) return QString::number(qint64(id));
    return QString::number(id, 'g', 15);
}

// Converts the value to its declared type before binding it. A null skips conversion and is bound
// as a null of that type; a value that does not convert throws before param is changed.
void AtribuirParametro(pa::TParam& param, const TParametrosEtiqueta& p) {
    bool ok = true;
    QVariant valor = p.valor;
    if (!valor.isNull()) {
        switch (p.tipoDados) {
        case pa::ftInteger: {
            const double d = valor.toDouble(&ok);
            // The bound lies just under the largest qint64, about 9.22e18, so llround cannot
            // overflow. Fractions are rounded, halves away from zero: 2.5 is bound as 3.
            ok = ok && std::isfinite(d) && std::abs(d) < 9.2e18;
            if (ok) valor = qint64(std::llround(d));
            break;
        }
        case pa::ftFloat: {
            const double d = valor.toDouble(&ok);
            // Text such as "nan" or "inf" can convert to a double, so ok alone is not enough.
            ok = ok && std::isfinite(d);
            if (ok) valor = d;
            break;
        }
        case pa::ftDate:
        case pa::ftDateTime:
            // Only text needs parsing; a date or date-time variant is checked as it is.
            if (valor.typeId() == QMetaType::QString) valor = pa::parseDateTimeText(valor.toString());
            ok = valor.toDateTime().isValid();
            break;
        // The remaining types, ftString and ftBlob among them, are bound as text.
        default:
            valor = valor.toString();
            break;
        }
    }
    if (!ok)
        throw pa::Exception(QStringLiteral("Atenção Problemas no parâmetro ") + p.nome +
                            QStringLiteral(" com valor ") + p.valor.toString() +
                            QStringLiteral(" e tipo de dados ") +
                            QString::number(OrdinalTipoDados(p.tipoDados)));
    param.setDataType(p.tipoDados).setValue(valor);
}

namespace {
// One copy per thread, so labels printed on different threads do not overwrite each other's text.
// It has to be read on the thread that printed.
thread_local QString t_ultimoZpl;
} // namespace

QString TomarUltimoZplEnviado() {
    // Reading also clears it: a second call returns an empty text until another label is sent.
    return std::exchange(t_ultimoZpl, QString());
}

QString ResolucaoImpressoraZebra() {
    // The station's row, read once a minute per session: a label per box would otherwise read it
    // for every box.
    const QVariant empresa = EmpresaAtual();
    const QString estacao = NomeEstacao();
    // Company and station are part of the key, so changing either does not reuse the other's
    // resolution. An edit to the row may take up to a minute to be seen.
    return ValorDaSessao(
               QStringLiteral("resolucao_zebra|%1|%2").arg(empresa.toString(), estacao), 60 * 1000,
               [&] {
                   pa::TQuery q(kBancoPrincipal);
                   q.SQL.Add(QStringLiteral(
                       "SELECT p.resolucao_impressora_zebra FROM zelta_pcp.parametro_balanca p"));
                   q.SQL.Add(
                       QStringLiteral(" WHERE p.codigo_empresa = :codigo_empresa AND p.estacao = :estacao"));
                   q.ParamByName(QStringLiteral("codigo_empresa")).setAsFloat(empresa.toDouble());
                   q.ParamByName(QStringLiteral("estacao")).setAsString(estacao);
                   q.Open();
                   // A station row that never had its resolution set prints at 203 dpi, like a
                   // station without a row, instead of silently printing nothing.
                   const QString codigo =
                       q.IsEmpty()
                           ? QString()
                           : q.FieldByName(QStringLiteral("resolucao_impressora_zebra")).AsString().trimmed();
                   return QVariant(codigo.isEmpty() ? QStringLiteral("1") : codigo);
               })
        .toString();
}

// Loads the layout and delegates to the overload below, which checks for blank SQL or templates. A
// layout without NOVO_LAYOUT = 1 is reported as not found, just like a missing identifier.
bool TParametrosEtiquetaList::PrintLayout(const QString& portaImpressora, const QString& sqlFixa,
                                          const QString& resolucao, double idLayout) {
    pa::TQuery layout(kBancoPrincipal);
    layout.SQL.Add(QStringLiteral(
        "SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi"));
    layout.SQL.Add(QStringLiteral("  FROM ZELTA_VEN.LAYOUT_EXP L"));
    layout.SQL.Add(QStringLiteral(" WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP AND L.NOVO_LAYOUT = 1"));
    layout.ParamByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(idLayout);
    layout.Open();
    if (layout.IsEmpty())
        throw pa::Exception(QStringLiteral("Layout Etiqueta (%1) não localizado. Por favor verifique.")
                                .arg(TextoIdentificador(idLayout)));
    TModelos modelos;
    // Fields are read by position: the SQL first, then the 203, 300 and 600 dpi templates into
    // indexes 0 to 2. The SELECT must keep that order.
    modelos.sql = layout.Fields(0).AsString();
    for (int i = 0; i < 3; ++i)
        modelos.porResolucao[i] = layout.Fields(1 + i).AsString();
    return PrintLayout(portaImpressora, sqlFixa, resolucao, idLayout, modelos);
}

bool TParametrosEtiquetaList::PrintLayout(const QString& portaImpressora, const QString& sqlFixa,
                                          const QString& resolucao, double idLayout,
                                          const TModelos& modelos) {
    const QString id = TextoIdentificador(idLayout);
    // An empty resolution means the station's own setting.
    const QString codigoResolucao = resolucao.isEmpty() ? ResolucaoImpressoraZebra() : resolucao;
    const QString& sqlLayout = modelos.sql;
    // Required even when sqlFixa is given and will run in its place.
    if (sqlLayout.trimmed().isEmpty())
        throw pa::Exception(
            QStringLiteral("O campo Comando SQL do Layout Etiqueta (%1) está vazio. Por favor verifique.")
                .arg(id));
    static const QStringList dpis = {QStringLiteral("203 dpi"), QStringLiteral("300 dpi"),
                                     QStringLiteral("600 dpi")};
    QString modelo;
    // Codes "1", "2" and "3" choose the 203, 300 and 600 dpi templates. Any other code gives -1,
    // which leaves the template empty without raising an error.
    const int indice = codigoResolucao == QLatin1String("1")   ? 0
                       : codigoResolucao == QLatin1String("2") ? 1
                       : codigoResolucao == QLatin1String("3") ? 2
                                                               : -1;
    if (indice >= 0) {
        modelo = modelos.porResolucao[indice];
        if (modelo.trimmed().isEmpty())
            throw pa::Exception(
                QStringLiteral(
                    "O campo Código ZPL %1 do Layout Etiqueta (%2) está vazio. Por favor verifique.")
                    .arg(dpis[indice], id));
    }

    pa::TQuery dados(kBancoPrincipal);
    dados.SQL.SetText(sqlFixa.isEmpty() ? sqlLayout : sqlFixa);
    QStringList vistos;
    for (const QString& nome : pa::parseParameters(dados.SQL.Text())) {
        // A parameter used twice, even as :ID and :id, is bound once.
        if (vistos.contains(nome.toUpper())) continue;
        vistos << nome.toUpper();
        // Each parameter in the SQL must be in the list, or printing stops before the query runs;
        // list entries the SQL does not use are ignored.
        const TParametrosEtiqueta* p = GetParam(nome.toUpper());
        if (!p)
            throw pa::Exception(
                QStringLiteral("Parâmetro (%1) informado no SQL do Layout de Etiqueta (%2) não "
                               "previsto na Rotina de Impressão")
                    .arg(nome, id));
        // Works on a copy, so an error quotes the name as the SQL spells it and the list entry
        // keeps its own.
        TParametrosEtiqueta comNome = *p;
        comNome.nome = nome;
        AtribuirParametro(dados.ParamByName(nome), comNome);
    }
    dados.Open();
    const QStringList colunas = dados.FieldNames();
    // No rows means nothing is sent and the result is still true. If sending fails on a later row,
    // the labels before it have already gone out.
    for (dados.First(); !dados.Eof(); dados.Next()) {
        QStringList valores;
        valores.reserve(colunas.size());
        for (int i = 0; i < colunas.size(); ++i)
            valores << TextoDoValor(dados.Fields(i).AsVariant());
        const QString texto = PreencherModelo(modelo, colunas, valores);
        enviarTextoPorta(texto, portaImpressora);
        // Stored after sending, so a text whose sending threw is not kept. With several rows the
        // last one remains.
        t_ultimoZpl = texto;
        AtualizaDataUtilizacaoLayout(kBancoPrincipal, idLayout);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

void imprimirRaw(const QString& nome, const QString& texto) {
    // Must come first: the job goes to the printer that ImpressoraAtual returns after this
    // selection.
    saida::SelecionarImpressoraPorParte(nome);
    saida::TrabalhoRaw(saida::ImpressoraAtual(), texto.toUtf8());
}

// Chooses the route from the port name: GENERIC in any case is a raw job, TSPRN in exactly that
// spelling is a text document on the current printer, and anything else is written to as a
// destination.
void enviarTextoPorta(const QString& texto, const QString& porta) {
    // A blank text returns before any printer is touched.
    if (texto.trimmed().isEmpty()) return;
    // This route is outside the try block, so its exceptions reach the caller untranslated, and no
    // line break is appended to the text.
    if (porta.toUpper() == QLatin1String("GENERIC")) {
        imprimirRaw(QStringLiteral("Generic"), texto);
        return;
    }
    try {
        const QByteArray dados = (texto + QStringLiteral("\r\n")).toUtf8();
        if (porta == QLatin1String("TSPRN"))
            saida::DocumentoTexto(saida::ImpressoraAtual(), texto + QStringLiteral("\r\n"));
        else
            saida::EscreverDestino(porta, dados);
    } catch (const ESaidaImpressora& e) {
        // The original cause goes to the log because the user's message carries only the stage
        // and, for some stages, the port. This handler precedes the general one, which has no
        // stage to report and uses Outra.
        qCWarning(lcEtiquetaZPL) << "sending to" << porta << "failed:" << e.Message();
        throw pa::Exception(MensagemFalhaSaida(e.Etapa(), porta));
    } catch (const std::exception& e) {
        qCWarning(lcEtiquetaZPL) << "sending to" << porta << "failed:" << e.what();
        throw pa::Exception(MensagemFalhaSaida(TEtapaSaida::Outra, porta));
    }
}
