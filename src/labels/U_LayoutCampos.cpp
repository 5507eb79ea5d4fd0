/*
 * Turns field definitions into the SQL select list wrapped around a data query, and cuts each row
 * of the result into print lines. TipoDeValores derives a column's type from sample values, and
 * montarColunaLayout chooses the SQL conversion of a field by that type. montarSelectLayout then
 * joins the expressions, passing over the empty ones, and LinhasDaLinha groups the resulting
 * columns again by the start of their names. Nothing is kept between calls, and a definition that
 * cannot become valid SQL ends in pa::Exception.
 */
#include "U_LayoutCampos.h"

#include "P_Exception.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <cmath>

Q_LOGGING_CATEGORY(lcLayoutCampos, "pa.labels.layoutcampos")

namespace {

QString literal(const QString& texto) {
    QString t = texto;
    // A quote inside the text is doubled so that it cannot end the literal: D'OURO becomes
    // 'D''OURO'.
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// Widths and record orders are numbers of the database; only whole numbers reach the SQL.
QString inteiro(const QVariant& v, const QString& oque) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    // The null test stands apart from the conversion so that a missing number is refused, not read
    // as 0. 40 and "40" both give 40, while 40.5, "abc" and anything beyond 1e9 either way throw.
    if (v.isNull() || !ok || !std::isfinite(d) || d != std::floor(d) || std::abs(d) > 1e9)
        throw pa::Exception(QStringLiteral("Valor inválido em %1 do layout: \"%2\"").arg(oque, v.toString()));
    // Going through qint64 keeps a large number in plain digits; a double could be written with an
    // exponent.
    return QString::number(qint64(d));
}

// In SQL this reads as the third TO_CHAR argument, with a comma for decimals and a dot for groups,
// so the printed number does not follow the session's own settings.
const QString kNls = QStringLiteral(", 'NLS_NUMERIC_CHARACTERS='',.'''");

} // namespace

TTipoColuna TipoDeValores(const QList<QVariant>& valores) {
    // Matches "2024-01-31", "2024-01-31 10:20" and "2024-01-31 10:20:30.123"; text with a "T"
    // between date and time stays Texto.
    static const QRegularExpression dataTexto(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?)?$"));
    // The first value that is not null decides and the rest are not looked at; a column with
    // nothing but nulls, or with no rows, falls through to Texto.
    for (const QVariant& v : valores) {
        if (v.isNull()) continue;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool:
            return TTipoColuna::Inteiro;
        case QMetaType::Double:
        case QMetaType::Float:
            return TTipoColuna::Real;
        case QMetaType::QDate:
        case QMetaType::QDateTime:
            return TTipoColuna::DataHora;
        case QMetaType::QString:
            return dataTexto.match(v.toString()).hasMatch() ? TTipoColuna::DataHora : TTipoColuna::Texto;
        default:
            return TTipoColuna::Outro;
        }
    }
    return TTipoColuna::Texto;
}

QString montarColunaLayout(const TCampoLayout& campo, const QList<TColunaBase>& colunas, bool* unicode) {
    const QString O = inteiro(campo.ordemRegistro, QStringLiteral("ordem do registro"));
    const bool E = campo.eliminaEspacoVazio;
    const QString tipo = campo.tipo.trimmed().toUpper();
    const bool ehColuna = tipo == QLatin1String("V") || tipo == QLatin1String("U");
    const QString alias = QStringLiteral("X") + O;

    // Constants need no column, so they leave before the lookup. Trimming wins over padding: with
    // both flags set the width is not even read.
    if (!ehColuna) {
        const QString Q = literal(campo.conteudo);
        if (E) return QStringLiteral(" TRIM(") + Q + QStringLiteral(") AS ") + alias;
        if (campo.fixo)
            return QStringLiteral(" RPAD(") + Q + QStringLiteral(", ") +
                   inteiro(campo.tamanho, QStringLiteral("tamanho")) + QStringLiteral(") AS ") + alias;
        return Q + QStringLiteral(" AS ") + alias;
    }

    const TColunaBase* coluna = nullptr;
    // The lookup ignores case, but the SQL uses the name as the query returned it, because a
    // quoted identifier is matched exactly: a field "peso " finds PESO and is written "PESO" in
    // quotes.
    for (const TColunaBase& c : colunas)
        if (c.nome.compare(campo.conteudo.trimmed(), Qt::CaseInsensitive) == 0) {
            coluna = &c;
            break;
        }
    if (!coluna) throw pa::Exception(QStringLiteral("Campo '%1' não encontrado").arg(campo.conteudo));
    if (coluna->nome.contains(QLatin1Char('"')) || coluna->nome.isEmpty())
        throw pa::Exception(QStringLiteral("Nome de coluna inválido no layout: %1").arg(coluna->nome));

    const QString C = QLatin1Char('"') + coluna->nome + QLatin1Char('"');
    const QString F = literal(campo.formato);
    const QString aliasS = alias + (tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString());
    // Evaluated only where an RPAD needs it, so an unusable width does not stop a field that is
    // trimmed or not fixed.
    const auto T = [&] { return inteiro(campo.tamanho, QStringLiteral("tamanho")); };

    QString expr;
    switch (coluna->tipo) {
    case TTipoColuna::Inteiro:
    case TTipoColuna::Real:
        // TO_CHAR leaves a leading blank for the sign, so the inner TRIM comes before the RPAD and
        // the digits start at the left edge. The texts go into one arg() call, which does not look
        // for place markers inside what it has just inserted.
        if (campo.fixo)
            expr = E ? QStringLiteral(" TRIM(TO_CHAR(%1, %2%3))").arg(C, F, kNls)
                     : QStringLiteral(" RPAD(TRIM(TO_CHAR(%1, %2%3)), %4)").arg(C, F, kNls, T());
        else
            expr = E ? QStringLiteral(" TRIM( TO_CHAR(%1, %2%3))").arg(C, F, kNls)
                     : QStringLiteral(" TO_CHAR(%1, %2%3)").arg(C, F, kNls);
        break;
    case TTipoColuna::DataHora:
        if (campo.fixo)
            expr = E ? QStringLiteral(" TRIM(TO_CHAR(%1 , %2))").arg(C, F)
                     : QStringLiteral(" RPAD(TO_CHAR(%1 , %2), %3)").arg(C, F, T());
        else
            expr = E ? QStringLiteral(" TRIM( TO_CHAR(%1 , %2))").arg(C, F)
                     : QStringLiteral(" TO_CHAR(%1 , %2)").arg(C, F);
        break;
    case TTipoColuna::Texto:
        if (campo.fixo)
            expr = E ? QStringLiteral(" TRIM(%1)").arg(C) : QStringLiteral(" RPAD(%1, %2)").arg(C, T());
        else
            expr = E ? QStringLiteral(" TRIM(%1)").arg(C) : QStringLiteral(" %1").arg(C);
        break;
    case TTipoColuna::Outro:
        return {};
    }
    // Set only here, after the switch, so a skipped column does not raise it. It is never cleared,
    // so one flag can serve a whole list of fields if the caller starts it as false.
    if (tipo == QLatin1String("U") && unicode) *unicode = true;
    return expr + QStringLiteral(" AS ") + aliasS;
}

QString montarSelectLayout(const QStringList& expressoes, const QString& sqlBase) {
    QString lista;
    for (const QString& e : expressoes) {
        if (e.trimmed().isEmpty()) continue;
        lista += lista.isEmpty() ? QStringLiteral("SELECT ") + e : QStringLiteral(", \r") + e;
    }
    // The derived table gets a name: PostgreSQL requires one, the other dialects accept it.
    if (lista.isEmpty())
        return QStringLiteral("SELECT NULL LINHA FROM (") + sqlBase + QStringLiteral(") LAYOUT");
    return lista + QStringLiteral("   FROM (") + sqlBase + QStringLiteral(") LAYOUT");
}

QString GrupoColuna(const QString& nome) {
    // "X3_1" gives "X3"; a name with no "_" is its own group, and "_A" gives an empty one.
    const int i = int(nome.indexOf(QLatin1Char('_')));
    return i < 0 ? nome : nome.left(i);
}

QStringList LinhasDaLinha(const QStringList& nomes, const QStringList& valores) {
    QStringList linhas;
    QString pendente;
    for (int i = 0; i < nomes.size(); ++i) {
        // Only neighbours are compared, so a group that comes back after another one starts a new
        // line. X1_A, X1_B, X2 with "ab ", "c", " d" give "ab c" and "d": blanks between columns
        // of one line survive, those at its ends do not.
        if (i > 0 && GrupoColuna(nomes[i]).compare(GrupoColuna(nomes[i - 1]), Qt::CaseInsensitive) != 0) {
            linhas << pendente.trimmed();
            pendente.clear();
        }
        pendente += i < valores.size() ? valores[i] : QString();
    }
    // The last group has no successor to close it; for a row without columns this adds one empty
    // line.
    linhas << pendente.trimmed();
    return linhas;
}
