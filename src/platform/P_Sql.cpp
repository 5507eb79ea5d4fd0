/*
 * Renders portable SQL for one dialect, and takes SQL text apart into parameters or statements.
 * renderSql, parseParameters and splitScript each scan the text once from left to right and share
 * skippable, which lets them copy literals and comments whole, so that a brace, colon or semicolon
 * inside one has no effect. renderEscape checks sequence and routine names with isSqlIdentifier
 * before splicing them in, and routineName flattens package names for dialects without packages. A
 * malformed escape throws, so no partly rendered text is returned.
 */
#include "P_Sql.h"

#include "P_Exception.h"

#include <QRegularExpression>

namespace pa {

namespace {

// Length of the quoted literal, comment or dollar-quoted body starting at `i`, or 0 when none
// starts there. Unterminated ones run to the end of the text.
int skippable(const QString& s, int i, bool dollarQuotes) {
    const int n = int(s.size());
    const QChar c = s[i];
    if (c == '\'' || c == '"') {
        int j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                // A doubled quote is a quote inside the literal, not its end: for 'it''s' the scan
                // jumps from index 3 to 5, meets the closing quote at 6 and returns 7.
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        return n - i;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        // The newline is left out of the length, so callers copy it as ordinary text and the next
        // line stays separate from the comment.
        int j = int(s.indexOf('\n', i));
        return (j < 0 ? n : j) - i;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        int j = int(s.indexOf(QLatin1String("*/"), i + 2));
        return (j < 0 ? n : j + 2) - i;
    }
    if (dollarQuotes && c == '$') {
        // \G ties the match to position `i`; without it a tag further along would match and the
        // wrong stretch would be skipped.
        static const QRegularExpression tagRe(QStringLiteral("\\G\\$[A-Za-z_]*\\$"));
        const auto m = tagRe.match(s, i);
        if (m.hasMatch()) {
            const QString tag = m.captured(0);
            // Only the same tag closes the body, so "$$" inside a $body$ block does not end it.
            int j = int(s.indexOf(tag, i + tag.size()));
            return (j < 0 ? n : j + int(tag.size())) - i;
        }
    }
    return 0;
}

bool isParamChar(QChar c) {
    return c.isLetterOrNumber() || c == '_';
}

// `body` is the text between the braces and `after` a short look at what follows them. The keyword
// ends at the first space or parenthesis and ignores case; a keyword that takes no argument but
// has one falls through to the final throw.
QString renderEscape(const QString& body, Dialect d, const QString& after) {
    const QString t = body.trimmed();
    const int sp = int(t.indexOf(QRegularExpression(QStringLiteral("[\\s(]"))));
    const QString word = (sp < 0 ? t : t.left(sp)).toUpper();
    const QString rest = sp < 0 ? QString() : t.mid(sp).trimmed();

    if (word == QLatin1String("SYSDATE") && rest.isEmpty()) {
        switch (d) {
        case Dialect::Oracle:
            return QStringLiteral("SYSDATE");
        case Dialect::PostgreSQL:
            return QStringLiteral("LOCALTIMESTAMP(0)");
        case Dialect::SQLite:
            return QStringLiteral("zelta_sysdate()");
        }
    }
    if (word == QLatin1String("USER") && rest.isEmpty()) {
        switch (d) {
        case Dialect::Oracle:
            return QStringLiteral("USER");
        case Dialect::PostgreSQL:
            return QStringLiteral("UPPER(CAST(SESSION_USER AS VARCHAR))");
        case Dialect::SQLite:
            return QStringLiteral("zelta_user()");
        }
    }
    if (word == QLatin1String("BLOB") && rest.isEmpty())
        return d == Dialect::PostgreSQL ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    if (word == QLatin1String("NEXTVAL") || word == QLatin1String("SEQUENCE")) {
        if (!isSqlIdentifier(rest, 2))
            throw Exception(QStringLiteral("Nome de sequência inválido: %1").arg(rest));
        // Sequence names are lower-cased so that declaration and use agree whatever their
        // spelling; fnNextval in the SQLite functions lower-cases its argument too.
        const QString lower = rest.toLower();
        if (word == QLatin1String("NEXTVAL")) {
            switch (d) {
            case Dialect::Oracle:
                return rest + QStringLiteral(".NEXTVAL");
            case Dialect::PostgreSQL:
                return QStringLiteral("nextval('%1')").arg(lower);
            case Dialect::SQLite:
                return QStringLiteral("zelta_nextval('%1')").arg(lower);
            }
        }
        switch (d) {
        case Dialect::Oracle:
            return QStringLiteral("CREATE SEQUENCE ") + rest;
        case Dialect::PostgreSQL:
            return QStringLiteral("CREATE SEQUENCE IF NOT EXISTS ") + lower;
        case Dialect::SQLite:
            // On SQLite a sequence is a row starting at 0. OR IGNORE skips a row that would break
            // a uniqueness constraint instead of failing the script.
            return QStringLiteral("INSERT OR IGNORE INTO main.zelta_sequences(name, value) VALUES ('%1', 0)")
                .arg(lower);
        }
    }
    if (word == QLatin1String("FN")) {
        if (!isSqlIdentifier(rest, 3))
            throw Exception(QStringLiteral("Nome de função inválido: %1").arg(rest));
        if (d == Dialect::Oracle) return rest;
        // When the caller already wrote an argument list after the escape, adding "()" would make
        // a second one.
        const bool hasArgs = after.trimmed().startsWith('(');
        return routineName(rest, d) + (hasArgs ? QString() : QStringLiteral("()"));
    }
    if (word == QLatin1String("CALL")) {
        const int paren = int(rest.indexOf('('));
        const QString name = (paren < 0 ? rest : rest.left(paren)).trimmed();
        // A missing list becomes "()", which passes the check below and completes the SELECT;
        // Oracle's form leaves it out. For example, {CALL z.p.f(:a)} gives "BEGIN z.p.f(:a); END;"
        // on Oracle, "SELECT z.p__f(:a)" on PostgreSQL and "SELECT z__p__f(:a)" on SQLite.
        QString args = paren < 0 ? QStringLiteral("()") : rest.mid(paren).trimmed();
        if (!isSqlIdentifier(name, 3) || !args.startsWith('(') || !args.endsWith(')'))
            throw Exception(QStringLiteral("Chamada de procedimento inválida: %1").arg(rest));
        if (d == Dialect::Oracle)
            return QStringLiteral("BEGIN ") + name + (paren < 0 ? QString() : args) +
                   QStringLiteral("; END;");
        return QStringLiteral("SELECT ") + routineName(name, d) + args;
    }
    throw Exception(QStringLiteral("Escape SQL desconhecido: {%1}").arg(body));
}

} // namespace

QString dialectName(Dialect d) {
    switch (d) {
    case Dialect::SQLite:
        return QStringLiteral("sqlite");
    case Dialect::PostgreSQL:
        return QStringLiteral("postgresql");
    case Dialect::Oracle:
        return QStringLiteral("oracle");
    }
    return {};
}

bool isSqlIdentifier(const QString& name, int maxParts) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    // Empty parts are kept and fail the pattern, so "", "a..b" and ".a" are all refused.
    const QStringList parts = name.split('.');
    if (parts.isEmpty() || parts.size() > maxParts) return false;
    for (const QString& p : parts)
        if (p.size() > 128 || !re.match(p).hasMatch()) return false;
    return true;
}

QString routineName(const QString& qualified, Dialect d) {
    const QStringList p = qualified.toLower().split('.');
    if (d == Dialect::Oracle) return qualified;
    if (d == Dialect::SQLite) return p.join(QStringLiteral("__"));
    // Only the package and routine are joined, leaving the schema as a real qualifier; a two-part
    // name keeps its dot.
    if (p.size() == 3) return p[0] + '.' + p[1] + QStringLiteral("__") + p[2];
    return p.join('.');
}

QString renderSql(const QString& sql, Dialect d) {
    QString out;
    out.reserve(sql.size() + 32);
    const int n = int(sql.size());
    for (int i = 0; i < n;) {
        // Dollar quotes are not skipped here, unlike in the two scans below, so escapes inside a
        // $$ body are rendered.
        if (int k = skippable(sql, i, false)) {
            out += QStringView(sql).mid(i, k);
            i += k;
            continue;
        }
        if (sql[i] == '{') {
            // The first closing brace ends the escape, even one inside a quoted argument, so an
            // argument cannot contain a brace.
            const int close = int(sql.indexOf('}', i + 1));
            if (close < 0) throw Exception(QStringLiteral("Escape SQL sem fechamento: %1").arg(sql.mid(i)));
            out += renderEscape(sql.mid(i + 1, close - i - 1), d, sql.mid(close + 1, 8));
            i = close + 1;
            continue;
        }
        out += sql[i++];
    }
    return out;
}

QStringList parseParameters(const QString& sql, QString* positional) {
    QStringList names;
    QString out;
    const int n = int(sql.size());
    for (int i = 0; i < n;) {
        if (int k = skippable(sql, i, true)) {
            if (positional) out += QStringView(sql).mid(i, k);
            i += k;
            continue;
        }
        const QChar c = sql[i];
        // Both colons of "x::int" are passed over: the first is not followed by a name character,
        // and the second is preceded by a colon.
        if (c == ':' && i + 1 < n && isParamChar(sql[i + 1]) && (i == 0 || sql[i - 1] != ':')) {
            int j = i + 1;
            while (j < n && isParamChar(sql[j]))
                ++j;
            // Repeated names are kept, so entry k of the list belongs to the k-th "?": "a = :id OR
            // b = :id" gives id twice.
            names << sql.mid(i + 1, j - i - 1);
            if (positional) out += '?';
            i = j;
            continue;
        }
        if (positional) out += c;
        ++i;
    }
    if (positional) *positional = out;
    return names;
}

QStringList splitScript(const QString& script) {
    QStringList statements;
    QString current;
    bool meaningful = false;
    const int n = int(script.size());
    for (int i = 0; i < n;) {
        const QChar c = script[i];
        if (int k = skippable(script, i, true)) {
            // skippable returned a length, so a leading '-' or '/' can only be a comment here.
            // Comments stay in the text but do not make a statement by themselves.
            const bool comment = (c == '-' || c == '/');
            current += QStringView(script).mid(i, k);
            meaningful = meaningful || !comment;
            i += k;
            continue;
        }
        if (c == ';') {
            int j = i + 1;
            while (j < n && (script[j] == ' ' || script[j] == '\t' || script[j] == '\r'))
                ++j;
            // A semicolon with more text after it on the line does not split: "A;\nB; C;\n" gives
            // "A" and "B; C".
            if (j >= n || script[j] == '\n') {
                if (meaningful) statements << current.trimmed();
                current.clear();
                meaningful = false;
                i = j;
                continue;
            }
        }
        if (!c.isSpace()) meaningful = true;
        current += c;
        ++i;
    }
    // The last statement may lack its semicolon; trailing blanks or comments alone add nothing.
    if (meaningful && !current.trimmed().isEmpty()) statements << current.trimmed();
    return statements;
}

} // namespace pa
