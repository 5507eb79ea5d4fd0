// SQL functions that label layouts use and SQLite lacks: Oracle's TO_CHAR (number and date
// format models, with the optional NLS argument) and RPAD, and the host routine that records a
// layout's date of use.
#include "P_SqliteFunctions.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <optional>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcSqlEtiquetas, "pa.platform.sqlite.etiquetas")

namespace pa {

namespace {

// Text of an argument, or a null QString for SQL NULL. The text is fetched before the byte count,
// so that the count refers to the UTF-8 form.
QString textArg(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? QString::fromUtf8(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context* ctx, const QString& s) {
    const QByteArray b = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the byte array dies
    // when this function returns.
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

// --- number format models ----------------------------------------------------------------------

std::optional<QString> formatarNumero(double valor, const QString& formato, QChar decimal, QChar grupo) {
    // The model is peeled from the outside in (FM, then sign, then $) until only digit positions,
    // group marks and one decimal mark remain. Anything else gives nullopt, which toChar turns
    // into an SQL error.
    QString fmt = formato;
    bool fm = false;
    if (fmt.startsWith(QLatin1String("FM"), Qt::CaseInsensitive)) {
        fm = true;
        fmt = fmt.mid(2);
    }
    // Width of the # filling for a number that does not fit: the model without FM, plus one place
    // for the sign. 1000 under "999" gives "####".
    const int largura = int(fmt.size()) + 1;
    enum { SemSinal, SinalInicio, SinalFim, Menos } sinal = SemSinal;
    if (fmt.startsWith(QLatin1Char('S'), Qt::CaseInsensitive)) {
        sinal = SinalInicio;
        fmt = fmt.mid(1);
    } else if (fmt.endsWith(QLatin1String("MI"), Qt::CaseInsensitive)) {
        sinal = Menos;
        fmt.chop(2);
    } else if (fmt.endsWith(QLatin1Char('S'), Qt::CaseInsensitive)) {
        sinal = SinalFim;
        fmt.chop(1);
    }
    // The dollar sign may stand at any place in the model. It is taken out here and put back in
    // front of the first visible character.
    const bool dolar = fmt.contains(QLatin1Char('$'));
    fmt.remove(QLatin1Char('$'));

    int posDecimal = -1;
    for (int i = 0; i < fmt.size(); ++i)
        if (fmt[i] == QLatin1Char('.') || fmt[i].toUpper() == QLatin1Char('D')) {
            posDecimal = i;
            break;
        }
    const QString fmtInteiro = posDecimal < 0 ? fmt : fmt.left(posDecimal);
    const QString fmtDecimal = posDecimal < 0 ? QString() : fmt.mid(posDecimal + 1);
    // A point in the model is printed as a point, while D prints the decimal character of the NLS
    // argument.
    const QChar separadorDecimal =
        posDecimal < 0 ? QChar() : (fmt[posDecimal] == QLatin1Char('.') ? QLatin1Char('.') : decimal);
    int digitosInteiros = 0;
    for (QChar c : fmtInteiro) {
        const QChar u = c.toUpper();
        if (u == QLatin1Char('9') || u == QLatin1Char('0'))
            ++digitosInteiros;
        else if (u != QLatin1Char('G') && u != QLatin1Char(','))
            return std::nullopt;
    }
    // Group marks are accepted in the integer part only; after the decimal mark each character
    // must be 9 or 0.
    for (QChar c : fmtDecimal)
        if (c != QLatin1Char('9') && c != QLatin1Char('0')) return std::nullopt;
    const int digitosDecimais = int(fmtDecimal.size());

    const bool negativo = valor < 0;
    // Rounded as a decimal number, as the database's NUMBER would be (2.345 gives 2.35).
    const double escala = std::pow(10.0, digitosDecimais);
    // Fifteen significant digits remove the binary noise of the multiplication. 1.005 * 100 is
    // held as 100.49999999999999, becomes 100.5 here and rounds to 101, so two decimals give 1.01
    // and not 1.00.
    const double escalado = QString::number(std::fabs(valor) * escala, 'g', 15).toDouble();
    QString texto = QString::number(std::round(escalado) / escala, 'f', digitosDecimais);
    const int ponto = int(texto.indexOf(QLatin1Char('.')));
    QString parteInteira = ponto < 0 ? texto : texto.left(ponto);
    const QString parteDecimal = ponto < 0 ? QString() : texto.mid(ponto + 1);
    // Tested on the rounded text, so 0.004 with two decimals counts as zero too.
    const bool zero = parteInteira == QLatin1String("0") &&
                      !parteDecimal.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // A lone integer zero takes no digit position. Thus 0.5 fits a model such as ".99", and
    // "99.99" prints it as ".50" after the blanks.
    if (parteInteira == QLatin1String("0")) parteInteira.clear();
    if (parteInteira.size() > digitosInteiros) return QString(largura, QLatin1Char('#'));

    // Integer positions, right to left; leading positions are blank unless a 0 element stands at
    // or before them, and a zero value keeps one zero.
    QString inteiro(fmtInteiro.size(), QLatin1Char(' '));
    int resta = int(parteInteira.size()) - 1;
    int ultimaDigito = -1;
    for (int p = int(fmtInteiro.size()) - 1; p >= 0; --p) {
        const QChar u = fmtInteiro[p].toUpper();
        if (u != QLatin1Char('9') && u != QLatin1Char('0')) continue;
        if (ultimaDigito < 0) ultimaDigito = p;
        if (resta >= 0) {
            inteiro[p] = parteInteira[resta--];
        } else {
            // With 12, "9099" gives " 012": position 1 has a 0 at or before it and is filled,
            // position 0 has none and stays blank.
            const bool zeroAntes = fmtInteiro.left(p + 1).contains(QLatin1Char('0'));
            inteiro[p] = zeroAntes ? QLatin1Char('0') : QLatin1Char(' ');
        }
    }
    if (zero && ultimaDigito >= 0) inteiro[ultimaDigito] = QLatin1Char('0');
    for (int p = 0; p < fmtInteiro.size(); ++p) {
        const QChar u = fmtInteiro[p].toUpper();
        if (u != QLatin1Char('G') && u != QLatin1Char(',')) continue;
        // A group mark shows only when a digit stands to its left; otherwise it becomes a blank
        // and the width is kept. 12 under "9G999" leaves three blanks before the 12, and 1234
        // gives 1, the group character and 234.
        bool digitoAntes = false;
        for (int q = 0; q < p; ++q)
            if (inteiro[q].isDigit()) digitoAntes = true;
        inteiro[p] = digitoAntes ? (u == QLatin1Char('G') ? grupo : QLatin1Char(',')) : QLatin1Char(' ');
    }

    QString decimais = parteDecimal;
    // FM drops trailing zeros, but only at 9 positions: 1.5 is "1.5" under "FM990.99" and "1.50"
    // under "FM990.00". The decimal mark itself stays, so 2 under "FM990.99" gives "2.".
    if (fm)
        for (int p = int(decimais.size()) - 1;
             p >= 0 && fmtDecimal[p] == QLatin1Char('9') && decimais[p] == QLatin1Char('0'); --p)
            decimais.chop(1);
    QString corpo = inteiro + (posDecimal < 0 ? QString() : QString(separadorDecimal) + decimais);
    // Index of the first character that is not blank, where both $ and a leading sign are
    // inserted. The $ goes in first and the sign is then put before it: -12 under "$990.00" gives
    // " -$12.00".
    int primeiro = 0;
    while (primeiro < corpo.size() && corpo[primeiro] == QLatin1Char(' '))
        ++primeiro;
    if (dolar) corpo.insert(primeiro, QLatin1Char('$'));

    QString r;
    switch (sinal) {
    case SemSinal:
        // Without a sign element a positive number gets a blank where the minus would be, so both
        // signs yield the same width and columns line up.
        r = negativo ? corpo.left(primeiro) + QLatin1Char('-') + corpo.mid(primeiro)
                     : QLatin1Char(' ') + corpo;
        break;
    case SinalInicio:
        r = corpo.left(primeiro) + (negativo ? QLatin1Char('-') : QLatin1Char('+')) + corpo.mid(primeiro);
        break;
    case SinalFim:
        r = corpo + (negativo ? QLatin1Char('-') : QLatin1Char('+'));
        break;
    case Menos:
        r = corpo + (negativo ? QLatin1Char('-') : QLatin1Char(' '));
        break;
    }
    // FM also removes the padding blanks, including the one that stands for a positive sign.
    if (fm) {
        while (r.startsWith(QLatin1Char(' ')))
            r.remove(0, 1);
        while (r.endsWith(QLatin1Char(' ')))
            r.chop(1);
    }
    return r;
}

// --- date format models (Brazilian Portuguese names, as the plants' sessions use) --------------

const char* const kMeses[12] = {"JANEIRO", "FEVEREIRO", "MARÇO",    "ABRIL",   "MAIO",     "JUNHO",
                                "JULHO",   "AGOSTO",    "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};
const char* const kMesesAbrev[12] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                     "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
// Index 0 is Sunday, to match dayOfWeek() % 7: Qt counts Monday as 1 and Sunday as 7. The D
// element adds one to the same index, so Sunday prints 1 and Saturday 7.
const char* const kDias[7] = {"DOMINGO",      "SEGUNDA-FEIRA", "TERÇA-FEIRA", "QUARTA-FEIRA",
                              "QUINTA-FEIRA", "SEXTA-FEIRA",   "SÁBADO"};
const char* const kDiasAbrev[7] = {"DOM", "SEG", "TER", "QUA", "QUI", "SEX", "SAB"};

// A name in the case the format element was written in: "MON" upper, "Mon" capitalised, "mon" lower.
QString caixaNome(const QString& nome, const QString& elemento) {
    if (elemento.size() > 1 && elemento[0].isUpper() && elemento[1].isLower())
        return nome.left(1) + nome.mid(1).toLower();
    if (elemento[0].isLower()) return nome.toLower();
    return nome;
}

// Reads the model from left to right: quoted text is copied without its quotes, other characters
// that are not letters are copied as they are, and letters must begin a known element. An unclosed
// quote or an unknown letter gives nullopt. The date must be valid, since month and weekday index
// the name tables; toChar checks this before calling.
std::optional<QString> formatarData(const QDateTime& dt, const QString& formato) {
    // The first match wins, so an element must stand before any shorter one that begins it:
    // "MONTH" before "MON", "SSSSS" before "SS", "DDD" before "DD" and "D" after all that start
    // with it.
    static const char* const elementos[] = {
        "HH24", "HH12", "YYYY", "RRRR", "MONTH", "SSSSS", "A.M.", "P.M.", "YYY", "DDD", "MON", "DAY", "YY",
        "RR",   "MM",   "DD",   "DY",   "HH",    "MI",    "SS",   "AM",   "PM",  "FM",  "Y",   "D",   "Q"};
    const QDate d = dt.date();
    const QTime t = dt.time();
    bool fm = false;
    QString r;
    int i = 0;
    while (i < formato.size()) {
        const QChar c = formato[i];
        if (c == QLatin1Char('"')) {
            const int fim = int(formato.indexOf(QLatin1Char('"'), i + 1));
            if (fim < 0) return std::nullopt;
            r += formato.mid(i + 1, fim - i - 1);
            i = fim + 1;
            continue;
        }
        if (!c.isLetter()) {
            r += c;
            ++i;
            continue;
        }
        QString elemento;
        for (const char* e : elementos) {
            const int n = int(qstrlen(e));
            if (formato.mid(i, n).compare(QLatin1String(e), Qt::CaseInsensitive) == 0) {
                // Keeps the spelling used in the model rather than the table's, because caixaNome
                // takes the case of the output from it.
                elemento = formato.mid(i, n);
                break;
            }
        }
        if (elemento.isEmpty()) return std::nullopt;
        i += int(elemento.size());
        const QString e = elemento.toUpper();
        // Reads the current state of fm: day 5 is "05" under DD and "5" once FM has been met.
        const auto num = [&](int v, int digitos) {
            return fm ? QString::number(v) : QStringLiteral("%1").arg(v, digitos, 10, QLatin1Char('0'));
        };
        // Outside FM a name is padded to the longest of its kind, 9 characters for months and 13
        // for weekdays, so MAIO is followed by five blanks. Decoding from UTF-8 first makes Ç
        // count as one character.
        const auto nome = [&](const char* texto, int largura) {
            QString n = caixaNome(QString::fromUtf8(texto), elemento);
            if (!fm && n.size() < largura) n += QString(largura - n.size(), QLatin1Char(' '));
            return n;
        };
        // Hours 0 and 12 both read 12 on the twelve-hour clock; 13 becomes 1.
        const int hora12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
        // FM prints nothing and works as a switch, so a second FM in the same model brings the
        // padding back.
        if (e == QLatin1String("FM"))
            fm = !fm;
        else if (e == QLatin1String("YYYY") || e == QLatin1String("RRRR"))
            r += num(d.year(), 4);
        else if (e == QLatin1String("YYY"))
            r += num(d.year() % 1000, 3);
        else if (e == QLatin1String("YY") || e == QLatin1String("RR"))
            r += num(d.year() % 100, 2);
        else if (e == QLatin1String("Y"))
            r += QString::number(d.year() % 10);
        else if (e == QLatin1String("MONTH"))
            r += nome(kMeses[d.month() - 1], 9);
        else if (e == QLatin1String("MON"))
            r += nome(kMesesAbrev[d.month() - 1], 3);
        else if (e == QLatin1String("MM"))
            r += num(d.month(), 2);
        else if (e == QLatin1String("DDD"))
            r += num(d.dayOfYear(), 3);
        else if (e == QLatin1String("DD"))
            r += num(d.day(), 2);
        else if (e == QLatin1String("DAY"))
            r += nome(kDias[d.dayOfWeek() % 7], 13);
        else if (e == QLatin1String("DY"))
            r += nome(kDiasAbrev[d.dayOfWeek() % 7], 3);
        else if (e == QLatin1String("D"))
            r += QString::number(d.dayOfWeek() % 7 + 1);
        else if (e == QLatin1String("Q"))
            r += QString::number((d.month() - 1) / 3 + 1);
        else if (e == QLatin1String("HH24"))
            r += num(t.hour(), 2);
        else if (e == QLatin1String("HH12") || e == QLatin1String("HH"))
            r += num(hora12, 2);
        else if (e == QLatin1String("MI"))
            r += num(t.minute(), 2);
        else if (e == QLatin1String("SSSSS"))
            r += num(t.msecsSinceStartOfDay() / 1000, 5);
        else if (e == QLatin1String("SS"))
            r += num(t.second(), 2);
        else if (e == QLatin1String("AM") || e == QLatin1String("PM"))
            r += caixaNome(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"), elemento);
        else if (e == QLatin1String("A.M.") || e == QLatin1String("P.M."))
            r += caixaNome(t.hour() < 12 ? QStringLiteral("A.M.") : QStringLiteral("P.M."), elemento);
    }
    return r;
}

// Reads a date stored as text. The whole trimmed text must match one of the formats, and a date
// alone stands for midnight. An invalid result means "not a date", which toChar takes as a cue to
// try a number.
QDateTime comoData(const QString& texto) {
    const QString t = texto.trimmed();
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                          "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd HH:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) return dt;
    }
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

// The storage class decides first: INTEGER and REAL are numbers. Other values are read as text and
// tried as a date, then as a number, so '2024-01-05' is a date and '12.5' a number. A NULL value
// gives NULL whatever the other arguments are.
void toChar(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // A NULL format counts as an absent one and selects the default output.
    const bool temFormato = argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL;
    const QString formato = temFormato ? textArg(argv[1]) : QString();
    QChar decimal = QLatin1Char('.'), grupo = QLatin1Char(',');
    if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
        // The first quoted character is the decimal mark and the second the group mark:
        // NLS_NUMERIC_CHARACTERS = ',.' prints 1234.5 under "9G999D9" as 1.234,5. The pattern is
        // not anchored, so other settings in the argument are ignored.
        static const QRegularExpression nls(QStringLiteral("NLS_NUMERIC_CHARACTERS\\s*=\\s*'(.)(.)'"),
                                            QRegularExpression::CaseInsensitiveOption);
        const auto m = nls.match(textArg(argv[2]));
        if (!m.hasMatch()) {
            sqlite3_result_error(ctx, "TO_CHAR: parâmetro NLS inválido", -1);
            return;
        }
        decimal = m.captured(1).at(0);
        grupo = m.captured(2).at(0);
    }

    const int tipo = sqlite3_value_type(argv[0]);
    std::optional<double> numero;
    QDateTime data;
    if (tipo == SQLITE_INTEGER || tipo == SQLITE_FLOAT) {
        numero = sqlite3_value_double(argv[0]);
    } else {
        const QString texto = textArg(argv[0]);
        data = comoData(texto);
        if (!data.isValid()) {
            bool ok = false;
            const double v = texto.trimmed().toDouble(&ok);
            if (ok)
                numero = v;
            else if (!temFormato) {
                // Plain text without a format passes through unchanged. With a format it leaves
                // both numero and data unset and ends in the error below.
                resultText(ctx, texto);
                return;
            }
        }
    }
    if (!temFormato) {
        if (numero) {
            // Whole numbers below 1e15 go through qint64 and print all their digits without an
            // exponent. Other values keep 15 significant digits, which hides binary noise: 0.1 +
            // 0.2 prints as 0.3.
            const double v = *numero;
            resultText(ctx, v == std::floor(v) && std::fabs(v) < 1e15
                                ? QString::number(qint64(v))
                                : QString::number(v, 'g', 15).replace(QLatin1Char('.'), decimal));
        } else {
            // The default date output drops the time of day: 2024-03-05 10:00:00 gives 05/03/24.
            resultText(ctx, data.toString(QStringLiteral("dd/MM/yy")));
        }
        return;
    }
    std::optional<QString> r;
    if (numero)
        r = formatarNumero(*numero, formato, decimal, grupo);
    else if (data.isValid())
        r = formatarData(data, formato);
    // Empty either because a formatter refused the model or because the value was neither a date
    // nor a number.
    if (!r) {
        const QByteArray msg =
            QStringLiteral("TO_CHAR: formato inválido ou valor não numérico: %1").arg(formato).toUtf8();
        sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
        return;
    }
    resultText(ctx, *r);
}

// Oracle's RPAD: pads on the right or cuts to the width; NULL for a NULL text or a width below 1.
void rpad(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const sqlite3_int64 largura = sqlite3_value_int64(argv[1]);
    // A width above 100000 gives NULL as well, which bounds the size of the result and keeps the
    // int conversions below in range.
    if (largura < 1 || largura > 100000) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString texto = textArg(argv[0]);
    const QString preenchimento = argc > 2 ? textArg(argv[2]) : QStringLiteral(" ");
    // An empty or NULL pad must leave here, because the loop below would add nothing and never
    // end. It gives NULL even when the text already fills the width.
    if (preenchimento.isEmpty() && argc > 2) {
        sqlite3_result_null(ctx);
        return;
    }
    QString r = texto.left(int(largura));
    // The last copy of the pad is cut to fit: 'ab' to width 7 with 'xyz' gives 'abxyzxy'. Widths
    // count QString characters, not bytes.
    while (r.size() < largura)
        r += preenchimento.left(int(largura - r.size()));
    resultText(ctx, r);
}

// zelta_ven.pkg_layout_exp.setar_data_utilizacao(id_layout_exp): the layout's date of last use.
void setarDataUtilizacao(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* stmt = nullptr;
    const char* sql = "UPDATE zelta_ven.layout_exp SET data_utilizacao = ?1 WHERE id_layout_exp = ?2";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        return;
    }
    // Local time of the host, written as text in the first format comoData tries, so TO_CHAR can
    // format the stored value.
    const QByteArray agora =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    sqlite3_bind_text(stmt, 1, agora.constData(), int(agora.size()), SQLITE_TRANSIENT);
    sqlite3_bind_value(stmt, 2, argv[0]);
    const int rc = sqlite3_step(stmt);
    // An id without a row still ends in SQLITE_DONE, so the routine then returns NULL and changes
    // nothing.
    if (rc != SQLITE_DONE) {
        const QByteArray erro = QByteArray(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        sqlite3_result_error(ctx, erro.constData(), int(erro.size()));
        return;
    }
    sqlite3_finalize(stmt);
    sqlite3_result_null(ctx);
}

} // namespace

void registerSqliteFunctionsEtiquetas(sqlite3* db) {
    // to_char and rpad depend on their arguments alone, so SQLite may reuse a result within a
    // statement. The routine that records the date writes a row and reads the clock, so it is
    // registered without this flag.
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // One registration for each accepted argument count: SQLite rejects other counts itself, and
    // the functions need to test argc only for the optional arguments.
    for (int n = 1; n <= 3; ++n)
        sqlite3_create_function_v2(db, "to_char", n, det, nullptr, toChar, nullptr, nullptr, nullptr);
    for (int n = 2; n <= 3; ++n)
        sqlite3_create_function_v2(db, "rpad", n, det, nullptr, rpad, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "zelta_ven__pkg_layout_exp__setar_data_utilizacao", 1, SQLITE_UTF8,
                               nullptr, setarDataUtilizacao, nullptr, nullptr, nullptr);
}

} // namespace pa
