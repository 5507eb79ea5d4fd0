/*
 * Fills a label template from one row and rewrites the values so that the printer reads them as
 * data. PreencherModelo cuts the template into pieces, marking which are layout text and which are
 * values, and ProtegerValoresZpl decides how to write each value from the place where it lands.
 * That place is tracked by TLeitorZpl, which is fed with layout text only, so a value can never
 * move the reader to another state. The protection walks the pieces twice, and both walks must
 * meet the same fields in the same order.
 */
#include "U_ModeloEtiqueta.h"

#include "U_TextoHex.h"

#include <vector>

namespace {

enum class TContextoZpl { Texto, Parametro, Dados };

// Where the layout's text has got to, read as ZPL: what a value placed at this point would be.
struct TLeitorZpl {
    // Texto holds only until the first command. From then on the reader is in Dados after ^FD or
    // ^FV, and in Parametro after any other command.
    TContextoZpl contexto = TContextoZpl::Texto;
    bool fhNoCampo = false; // ^FH given since the field began
    QChar indicador = QLatin1Char('_');

    static bool prefixo(QChar c) { return c == QLatin1Char('^') || c == QLatin1Char('~'); }

    // `texto[i]` is a command prefix: reads the command; true when field data starts after it.
    bool comando(const QString& texto, qsizetype i) {
        const QString nome = texto.mid(i + 1, 2).toUpper();
        if (nome == QLatin1String("FD") || nome == QLatin1String("FV")) {
            contexto = TContextoZpl::Dados;
            return true;
        }
        contexto = TContextoZpl::Parametro;
        if (nome == QLatin1String("FH")) {
            fhNoCampo = true;
            // The character right after ^FH, if there is one, replaces "_" as the escape mark:
            // "^FH\^FD" gives "\", while "^FH^FD" keeps "_" because the next character already
            // starts a command.
            const QChar c = i + 3 < texto.size() ? texto[i + 3] : QChar();
            indicador = c.isNull() || prefixo(c) || c.isSpace() ? QLatin1Char('_') : c;
        } else if (nome == QLatin1String("FS") || nome == QLatin1String("XA") ||
                   nome == QLatin1String("XZ")) {
            // ^FH lasts for one field, so the end of a field or a label boundary puts the default
            // back; otherwise the next field would be taken to have escapes it never asked for.
            fhNoCampo = false;
            indicador = QLatin1Char('_');
        }
        return false;
    }
};

// A field's data as ZPL reads it.
struct TCampoZpl {
    bool fhDoLayout = false;
    QChar indicador = QLatin1Char('_');
    bool precisaFh = false; // a value holds a prefix and the layout gave no ^FH
};

bool temPrefixo(const QString& t) {
    return t.contains(QLatin1Char('^')) || t.contains(QLatin1Char('~'));
}

QString escapar(const QString& valor, QChar indicador, bool tambemIndicador) {
    QString r;
    r.reserve(valor.size() + 8);
    for (const QChar c : valor) {
        // Writes the mark and the character's code in hex: with "_", "^" becomes _5E and "~"
        // becomes _7E. When the mark itself is to be escaped, "_" becomes _5F, so that a plain
        // "_41" in the data is not printed as "A".
        if (TLeitorZpl::prefixo(c) || (tambemIndicador && c == indicador))
            r += indicador + QString::number(c.unicode(), 16).toUpper();
        else
            r += c;
    }
    return r;
}

} // namespace

QStringList ProtegerValoresZpl(const QList<TPedacoEtiqueta>& pedacos) {
    // First which fields need escapes given to them (that is decided by every value of the
    // field, and the ^FH goes before its ^FD), then the texts.
    std::vector<TCampoZpl> campos;
    {
        TLeitorZpl leitor;
        for (const TPedacoEtiqueta& p : pedacos) {
            if (p.valor) {
                // back() is valid here: the reader enters Dados only through a command that
                // returns true, and the loop below adds a field for each of those.
                if (leitor.contexto == TContextoZpl::Dados && !campos.back().fhDoLayout &&
                    temPrefixo(p.texto))
                    campos.back().precisaFh = true;
                continue;
            }
            for (qsizetype i = 0; i < p.texto.size(); ++i)
                if (TLeitorZpl::prefixo(p.texto[i]) && leitor.comando(p.texto, i))
                    campos.push_back({leitor.fhNoCampo, leitor.indicador, false});
        }
    }

    QStringList textos;
    textos.reserve(pedacos.size());
    // A fresh reader repeats the first walk, so `campo` counts up to the entry made for the same
    // ^FD. A change to when one walk calls comando() has to be made in the other too.
    TLeitorZpl leitor;
    qsizetype campo = -1;
    for (const TPedacoEtiqueta& p : pedacos) {
        if (p.valor) {
            switch (leitor.contexto) {
            case TContextoZpl::Texto:
                textos << p.texto;
                break;
            case TContextoZpl::Parametro: {
                QString t = p.texto;
                // Hex escapes work only in field data, so among parameters the prefixes are
                // dropped: "10^XZ" becomes "10XZ".
                t.remove(QLatin1Char('^'));
                t.remove(QLatin1Char('~'));
                textos << t;
                break;
            }
            case TContextoZpl::Dados: {
                const TCampoZpl& c = campos[size_t(campo)];
                // Once the field is given ^FH, its values without a prefix need the escapes as
                // well, for their "_" would now be read as a mark.
                textos << (c.precisaFh                           ? escapar(p.texto, QLatin1Char('_'), true)
                           : c.fhDoLayout && temPrefixo(p.texto) ? escapar(p.texto, c.indicador, false)
                                                                 : p.texto);
                break;
            }
            }
            continue;
        }
        QString t;
        t.reserve(p.texto.size());
        for (qsizetype i = 0; i < p.texto.size(); ++i) {
            const QChar c = p.texto[i];
            if (TLeitorZpl::prefixo(c)) {
                if (leitor.comando(p.texto, i)) {
                    ++campo;
                    // Goes in before the "^" of the ^FD is copied. "^FD<<X>>_1^FS" with X = "A^B"
                    // comes out as "^FH^FDA_5EB_5F1^FS". The reader does not see the added
                    // command, so its state still matches the first walk.
                    if (campos[size_t(campo)].precisaFh) t += QLatin1String("^FH");
                }
                t += c;
            } else if (leitor.contexto == TContextoZpl::Dados && campos[size_t(campo)].precisaFh &&
                       c == QLatin1Char('_')) {
                t += QLatin1String("_5F");
            } else {
                t += c;
            }
        }
        textos << t;
    }
    return textos;
}

QString PreencherModelo(const QString& modelo, const QStringList& colunas, const QStringList& valores) {
    const auto coluna = [&](QStringView nome) -> qsizetype {
        for (qsizetype i = 0; i < colunas.size(); ++i)
            if (nome.compare(colunas[i], Qt::CaseInsensitive) == 0) return i;
        return -1;
    };
    static const QString unicode = QStringLiteral("UNICODE ");
    QList<TPedacoEtiqueta> pedacos;
    QString literal;
    qsizetype i = 0;
    while (i < modelo.size()) {
        if (modelo[i] == QLatin1Char('<') && i + 1 < modelo.size() && modelo[i + 1] == QLatin1Char('<')) {
            const qsizetype fim = modelo.indexOf(QLatin1String(">>"), i + 2);
            if (fim >= 0) {
                const QStringView nome = QStringView(modelo).mid(i + 2, fim - i - 2);
                qsizetype c = coluna(nome);
                bool hex = false;
                // The full name is tried first, so a column really called "UNICODE X" is used as
                // it is; only when there is none does the prefix ask for decoding of column X.
                if (c < 0 && nome.startsWith(unicode, Qt::CaseInsensitive)) {
                    c = coluna(nome.mid(unicode.size()));
                    hex = c >= 0;
                }
                if (c >= 0) {
                    // The text gathered so far must go in ahead of the value, since the order of
                    // the pieces is the order of the label.
                    if (!literal.isEmpty()) pedacos.append({literal, false});
                    literal.clear();
                    const QString valor = c < valores.size() ? valores[c] : QString();
                    pedacos.append({hex ? HexParaTexto(valor) : valor, true});
                    i = fim + 2;
                    continue;
                }
            }
        }
        // An unknown name gives up one character, not the whole placeholder, so the search resumes
        // at the next one: in "<<<NOME>>" the first "<" stays as text and <<NOME>> is still
        // filled.
        literal += modelo[i];
        ++i;
    }
    if (!literal.isEmpty()) pedacos.append({literal, false});
    return ProtegerValoresZpl(pedacos).join(QString());
}
