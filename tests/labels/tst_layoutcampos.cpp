// Field layouts: the select-list expression of every kind of field, the wrapping select, the line
// grouping of a print file, and the SQL functions those selects rely on, on SQLite and PostgreSQL.
#include "P_Query.h"
#include "P_Settings.h"
#include "P_Sql.h"
#include "PaTestDb.h"
#include "U_LayoutCampos.h"

#include <QTest>

using namespace pa;

namespace {
// SQL text that follows a TO_CHAR format literal directly, so it brings its own leading comma.
// Inside the SQL quotes each doubled quote stands for one, giving NLS_NUMERIC_CHARACTERS=',.':
// comma as decimal mark, point as group separator.
const QString NLS = QStringLiteral(", 'NLS_NUMERIC_CHARACTERS='',.'''");

// Columns the base query is taken to return, one or more for each type the builder treats
// differently. FOTO is of type Outro, for which no expression is made. The last name holds a
// double quote and is listed here on purpose, so its refusal cannot be put down to an unknown
// column.
QList<TColunaBase> colunasFixture() {
    return {
        {QStringLiteral("CODIGO"), TTipoColuna::Texto}, {QStringLiteral("PESO"), TTipoColuna::Real},
        {QStringLiteral("QTD"), TTipoColuna::Inteiro},  {QStringLiteral("DATA_PROD"), TTipoColuna::DataHora},
        {QStringLiteral("FOTO"), TTipoColuna::Outro},   {QStringLiteral("EVIL\"NAME"), TTipoColuna::Texto}};
}
} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row added
// there. The tests go from single expressions to the wrapping select, then the line grouping and
// the SQL functions, and the last one joins them all on a database.
class TstLayoutCampos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void expressao_data();
    void expressao();
    void expressaoRecusada_data();
    void expressaoRecusada();
    void tipoDeValores_data();
    void tipoDeValores();
    void selectLayout();
    void linhas_data();
    void linhas();
    void funcoesSql_data();
    void funcoesSql();
    // These rows supply the db column that the test fetches, so the end-to-end check runs once per
    // database row.
    void selectGeradoExecuta_data() { test::addDialectRows(); }
    void selectGeradoExecuta();
};

// Qt Test calls this once before the other slots; if the check fails, none of them run.
void TstLayoutCampos::initTestCase() {
    QVERIFY(pa::test::ownSettingsFile());
}

// Each row gives one field and the exact SQL expected, blanks included: most forms start with a
// blank, the plain constant does not. The record order 3 and width 12 are set in expressao(),
// which is where X3 and the 12 in RPAD come from.
void TstLayoutCampos::expressao_data() {
    QTest::addColumn<bool>("fixo");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("conteudo");
    QTest::addColumn<QString>("formato");
    QTest::addColumn<bool>("elimina");
    QTest::addColumn<QString>("esperado");
    QTest::addColumn<bool>("unicode");

    // The quote inside the constant must come out doubled, A'B becoming 'A''B', or it would end
    // the SQL literal early.
    const QString c = QStringLiteral("A'B");
    QTest::newRow("fixed constant") << true << "C" << c << "" << false << " RPAD('A''B', 12) AS X3" << false;
    // With elimina set, a fixed field is trimmed and not padded, so its width does not appear in
    // the SQL.
    QTest::newRow("fixed constant trimmed")
        << true << "C" << c << "" << true << " TRIM('A''B') AS X3" << false;
    // TO_CHAR pads a number with blanks on the left, so the value is trimmed before RPAD;
    // otherwise those blanks would take up part of the 12 characters and push digits out of place.
    QTest::newRow("fixed float") << true << "V"
                                 << "PESO"
                                 << "990D00" << false
                                 << " RPAD(TRIM(TO_CHAR(\"PESO\", '990D00'" + NLS + ")), 12) AS X3" << false;
    QTest::newRow("fixed float trimmed")
        << true << "V"
        << "PESO"
        << "990D00" << true << " TRIM(TO_CHAR(\"PESO\", '990D00'" + NLS + ")) AS X3" << false;
    QTest::newRow("fixed integer") << true << "V"
                                   << "QTD"
                                   << "FM00" << false
                                   << " RPAD(TRIM(TO_CHAR(\"QTD\", 'FM00'" + NLS + ")), 12) AS X3" << false;
    // Dates get neither the inner TRIM nor the NLS argument, which concerns number formatting.
    QTest::newRow("fixed date") << true << "V"
                                << "DATA_PROD"
                                << "DD/MM/YYYY" << false
                                << " RPAD(TO_CHAR(\"DATA_PROD\" , 'DD/MM/YYYY'), 12) AS X3" << false;
    QTest::newRow("fixed date trimmed")
        << true << "V"
        << "DATA_PROD"
        << "DD/MM/YYYY" << true << " TRIM(TO_CHAR(\"DATA_PROD\" , 'DD/MM/YYYY')) AS X3" << false;
    QTest::newRow("fixed text") << true << "V"
                                << "CODIGO"
                                << "" << false << " RPAD(\"CODIGO\", 12) AS X3" << false;
    QTest::newRow("fixed text trimmed") << true << "V"
                                        << "CODIGO"
                                        << "" << true << " TRIM(\"CODIGO\") AS X3" << false;
    QTest::newRow("constant") << false << "C" << c << "" << false << "'A''B' AS X3" << false;
    // Type X gives the same kind of constant expression as type C.
    QTest::newRow("constant trimmed") << false << "X" << c << "" << true << " TRIM('A''B') AS X3" << false;
    QTest::newRow("float") << false << "V"
                           << "PESO"
                           << "9G990D000" << false << " TO_CHAR(\"PESO\", '9G990D000'" + NLS + ") AS X3"
                           << false;
    QTest::newRow("float trimmed") << false << "V"
                                   << "PESO"
                                   << "9G990D000" << true
                                   << " TRIM( TO_CHAR(\"PESO\", '9G990D000'" + NLS + ")) AS X3" << false;
    QTest::newRow("date") << false << "V"
                          << "DATA_PROD"
                          << "DDMMYY" << false << " TO_CHAR(\"DATA_PROD\" , 'DDMMYY') AS X3" << false;
    QTest::newRow("date trimmed") << false << "V"
                                  << "DATA_PROD"
                                  << "DDMMYY" << true << " TRIM( TO_CHAR(\"DATA_PROD\" , 'DDMMYY')) AS X3"
                                  << false;
    QTest::newRow("text") << false << "V"
                          << "CODIGO"
                          << "" << false << " \"CODIGO\" AS X3" << false;
    QTest::newRow("text trimmed") << false << "V"
                                  << "CODIGO"
                                  << "" << true << " TRIM(\"CODIGO\") AS X3" << false;
    // Both the type letter and the column name match in any case; the SQL still carries the quoted
    // CODIGO as spelt in the column list.
    QTest::newRow("column name in another case") << false << "v"
                                                 << "codigo"
                                                 << "" << false << " \"CODIGO\" AS X3" << false;
    // Type U uses the same expression as V but adds UNICODE to the alias and sets the output flag.
    QTest::newRow("hexadecimal text") << false << "U"
                                      << "CODIGO"
                                      << "" << false << " \"CODIGO\" AS X3UNICODE" << true;
    QTest::newRow("fixed hexadecimal float")
        << true << "U"
        << "PESO"
        << "990D00" << true << " TRIM(TO_CHAR(\"PESO\", '990D00'" + NLS + ")) AS X3UNICODE" << true;
    // A format is quoted like a constant: the single quote within DD"'"MM is doubled, while its
    // double quotes pass unchanged.
    QTest::newRow("format with a quote")
        << false << "V"
        << "DATA_PROD"
        << "DD\"'\"MM" << false << " TO_CHAR(\"DATA_PROD\" , 'DD\"''\"MM') AS X3" << false;
    // A column of type Outro gives an empty string instead of an exception, and montarSelectLayout
    // later leaves empty expressions out.
    QTest::newRow("column of another type adds nothing") << false << "V"
                                                         << "FOTO"
                                                         << "" << false << "" << false;
    // The flag stays false even for type U when no expression is made.
    QTest::newRow("hexadecimal of another type adds nothing") << true << "U"
                                                              << "FOTO"
                                                              << "" << false << "" << false;
}

void TstLayoutCampos::expressao() {
    QFETCH(bool, fixo);
    QFETCH(QString, tipo);
    QFETCH(QString, conteudo);
    QFETCH(QString, formato);
    QFETCH(bool, elimina);
    QFETCH(QString, esperado);
    QFETCH(bool, unicode);
    TCampoLayout campo;
    campo.ordemRegistro = 3.0;
    campo.tipo = tipo;
    campo.formato = formato;
    campo.tamanho = 12.0;
    campo.conteudo = conteudo;
    campo.eliminaEspacoVazio = elimina;
    campo.fixo = fixo;
    // Starts false, so a row expecting true passes only if the call sets it.
    bool u = false;
    QCOMPARE(montarColunaLayout(campo, colunasFixture(), &u), esperado);
    QCOMPARE(u, unicode);
}

// Width and order are QVariant columns here so that text, null and fractions can be passed in.
// These values go into the SQL as bare numbers, not quoted literals, so anything but a whole
// number has to be refused.
void TstLayoutCampos::expressaoRecusada_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("conteudo");
    QTest::addColumn<QVariant>("tamanho");
    QTest::addColumn<QVariant>("ordem");
    QTest::addColumn<bool>("fixo");
    // Column names are written between double quotes, so a name containing one would end the
    // identifier early.
    QTest::newRow("column holding a double quote") << "V"
                                                   << "EVIL\"NAME" << QVariant(5) << QVariant(1) << false;
    QTest::newRow("column the query does not return") << "V"
                                                      << "NAO_EXISTE" << QVariant(5) << QVariant(1) << false;
    // Placed unchecked in RPAD, this text would close the call and add a second column to the
    // select.
    QTest::newRow("fixed width not a number")
        << "V"
        << "CODIGO" << QVariant("5) AS X, (SELECT 1") << QVariant(1) << true;
    QTest::newRow("fixed width missing") << "C"
                                         << "x" << QVariant() << QVariant(1) << true;
    // 5.5 is refused, although the 12.0 used in expressao() is accepted: a floating-point value is
    // fine as long as it is whole.
    QTest::newRow("fractional width") << "V"
                                      << "CODIGO" << QVariant(5.5) << QVariant(1) << true;
    // The order becomes part of the alias, where this text would turn the rest of the SQL line
    // into a comment.
    QTest::newRow("record order not a number") << "C"
                                               << "x" << QVariant(5) << QVariant("1 --") << false;
}

void TstLayoutCampos::expressaoRecusada() {
    QFETCH(QString, tipo);
    QFETCH(QString, conteudo);
    QFETCH(QVariant, tamanho);
    QFETCH(QVariant, ordem);
    QFETCH(bool, fixo);
    TCampoLayout campo;
    campo.ordemRegistro = ordem;
    campo.tipo = tipo;
    campo.tamanho = tamanho;
    campo.conteudo = conteudo;
    campo.fixo = fixo;
    bool u = false;
    // Only pa::Exception, or a type derived from it, passes; a returned string or another kind of
    // exception fails the row.
    QVERIFY_THROWS_EXCEPTION(pa::Exception, montarColunaLayout(campo, colunasFixture(), &u));
}

// A column's type is worked out from its fetched values. Leading nulls are skipped, and a column
// with nothing but nulls counts as text.
void TstLayoutCampos::tipoDeValores_data() {
    QTest::addColumn<QVariantList>("valores");
    QTest::addColumn<int>("tipo");
    QTest::newRow("integer") << QVariantList{QVariant(qlonglong(3))} << int(TTipoColuna::Inteiro);
    QTest::newRow("float after nulls") << QVariantList{QVariant(), QVariant(2.5)} << int(TTipoColuna::Real);
    QTest::newRow("date-time") << QVariantList{QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4)))}
                               << int(TTipoColuna::DataHora);
    // SQLite has no date type of its own, so dates can arrive as text and must still be recognised
    // as date-time.
    QTest::newRow("stored date-time text")
        << QVariantList{QVariant("2026-12-15 10:11:12")} << int(TTipoColuna::DataHora);
    QTest::newRow("stored date text") << QVariantList{QVariant("2026-12-15")} << int(TTipoColuna::DataHora);
    // A date at the start is not enough: the text after it makes the whole value plain text.
    QTest::newRow("text") << QVariantList{QVariant("2026-12-15 caixa")} << int(TTipoColuna::Texto);
    QTest::newRow("all null") << QVariantList{QVariant(), QVariant()} << int(TTipoColuna::Texto);
    QTest::newRow("bytes") << QVariantList{QVariant(QByteArray("\x01\x02"))} << int(TTipoColuna::Outro);
}

void TstLayoutCampos::tipoDeValores() {
    QFETCH(QVariantList, valores);
    QFETCH(int, tipo);
    QCOMPARE(int(TipoDeValores(valores)), tipo);
}

void TstLayoutCampos::selectLayout() {
    // The empty second expression leaves no stray comma behind. The two blanks after SELECT are
    // the separator and the first expression's own leading blank. The repeated alias X1 is kept,
    // since it is what puts both fields on the same printed line.
    QCOMPARE(montarSelectLayout({QStringLiteral(" \"A\" AS X1"), QString(), QStringLiteral("'b' AS X1")},
                                QStringLiteral("SELECT 1 A FROM dual")),
             QStringLiteral("SELECT  \"A\" AS X1, \r'b' AS X1   FROM (SELECT 1 A FROM dual) LAYOUT"));
    // Without fields the select still has one column, LINHA, so each base record gives a row;
    // linhas_data() shows that such a row becomes one empty line.
    QCOMPARE(montarSelectLayout({}, QStringLiteral("SELECT 1 A FROM dual")),
             QStringLiteral("SELECT NULL LINHA FROM (SELECT 1 A FROM dual) LAYOUT"));
    // Nothing in the generated text is left for a dialect to rewrite: Oracle gets it as built.
    const QString sql =
        montarSelectLayout({QStringLiteral(" RPAD(\"A\", 3) AS X1")}, QStringLiteral("SELECT 1 A FROM dual"));
    QCOMPARE(renderSql(sql, Dialect::Oracle), sql);
}

// Values whose alias has the same base name are joined into one line in column order. Blanks at
// the two ends of the joined line are dropped, those between values stay.
void TstLayoutCampos::linhas_data() {
    QTest::addColumn<QStringList>("nomes");
    QTest::addColumn<QStringList>("valores");
    QTest::addColumn<QStringList>("esperado");
    // A suffix such as _1 tells repeated aliases apart and is ignored when grouping. For X1, " a",
    // "b " and " c " join to " ab  c ", which trims to "ab  c".
    QTest::newRow("repeated aliases named by the data layer")
        << QStringList{"X1", "X1_1", "X1_2", "X2", "X2_1"} << QStringList{" a", "b ", " c ", "d", "e  "}
        << QStringList{"ab  c", "de"};
    QTest::newRow("repeated aliases as returned")
        << QStringList{"X1", "X1", "X2"} << QStringList{"ab   ", "c  ", "d"} << QStringList{"ab   c", "d"};
    QTest::newRow("padding inside a line stays")
        << QStringList{"X1", "X1_1"} << QStringList{"AB   ", "CD   "} << QStringList{"AB   CD"};
    // x10 must begin a new line: comparing by prefix alone would wrongly add it to x1.
    QTest::newRow("lower-case aliases")
        << QStringList{"x1", "x1_1", "x10"} << QStringList{"a", "b", "c"} << QStringList{"ab", "c"};
    QTest::newRow("one empty line") << QStringList{"LINHA"} << QStringList{""} << QStringList{""};
}

void TstLayoutCampos::linhas() {
    QFETCH(QStringList, nomes);
    QFETCH(QStringList, valores);
    QFETCH(QStringList, esperado);
    QCOMPARE(LinhasDaLinha(nomes, valores), esperado);
}

// Expected texts include the blanks TO_CHAR writes. With 99990D000, 12.5 takes ten characters: one
// for the sign, five integer places, the comma and three decimals, hence four blanks before
// 12,500. The FM prefix removes that padding.
void TstLayoutCampos::funcoesSql_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("esperado");
    const struct {
        const char* nome;
        const char* expr;
        const char* esperado;
        // True when the same result is expected on PostgreSQL too; otherwise the case gets a
        // SQLite row alone. The overflow case is one of these: its four signs cover three digits
        // and the sign position.
        bool ambos;
    } casos[] = {
        {"number with decimal comma", "TO_CHAR(12.5, '99990D000', 'NLS_NUMERIC_CHARACTERS='',.''')",
         "    12,500", true},
        {"group separator", "TO_CHAR(1234.5, '9G990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", " 1.234,50",
         true},
        {"fill mode negative", "TO_CHAR(-3.14159, 'FM990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "-3,14",
         true},
        {"fill mode drops optional zeros", "TO_CHAR(1.5, 'FM990D999', 'NLS_NUMERIC_CHARACTERS='',.''')",
         "1,5", true},
        {"leading zeros", "TO_CHAR(7, 'FM000')", "007", true},
        {"zero before the point", "TO_CHAR(0.5, '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "   0,50", true},
        {"without nls", "TO_CHAR(2.25, '90D00')", "  2.25", true},
        {"rounding", "TO_CHAR(2.345, 'FM90D00')", "2.35", true},
        {"overflow", "TO_CHAR(123456, '999')", "####", false},
        {"date and time", "TO_CHAR('2026-12-15 08:05:09', 'DD/MM/YYYY HH24:MI:SS')", "15/12/2026 08:05:09",
         true},
        {"compact date", "TO_CHAR('2026-03-04 00:00:00', 'DDMMYY')", "040326", true},
        {"twelve-hour clock", "TO_CHAR('2026-03-04 15:07:00', 'HH12:MI')", "03:07", true},
        {"pad", "RPAD('ab', 5) || '|'", "ab   |", true},
        {"pad cuts", "RPAD('abcdef', 3)", "abc", true},
        {"pad trimmed number",
         "RPAD(TRIM(TO_CHAR(3.5, '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')), 6) || '|'", "3,50  |", true},
        {"trim", "TRIM('  a b  ') || '|'", "a b|", true},
    };
    for (const auto& c : casos) {
        QTest::addRow("sqlite: %s", c.nome) << "sqlite" << c.expr << c.esperado;
        if (c.ambos) QTest::addRow("postgres: %s", c.nome) << "postgres" << c.expr << c.esperado;
    }
}

void TstLayoutCampos::funcoesSql() {
    QFETCH(QString, db);
    QFETCH(QString, expr);
    QFETCH(QString, esperado);
    PA_OPEN_TEST_DB(t, db, false);
    TQuery q;
    // The expression is inserted as SQL text, since a bound parameter would be returned as a
    // string instead of evaluated.
    q.SQL.Add(QStringLiteral("SELECT %1 AS R FROM dual").arg(expr));
    q.Open();
    QCOMPARE(q.Fields(0).AsString(), esperado);
}

// A select built from every kind of field runs on the database and gives the lines expected.
void TstLayoutCampos::selectGeradoExecuta() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    {
        TQuery ddl;
        ddl.SQL.Add(
            QStringLiteral("CREATE TABLE zelta_ven.tst_caixa (codigo VARCHAR(20), peso NUMERIC, qtd INTEGER, "
                           "data_prod TIMESTAMP, ordem INTEGER)"));
        ddl.ExecSQL();
        TQuery ins;
        ins.SQL.Add(QStringLiteral("INSERT INTO zelta_ven.tst_caixa VALUES (:c, :p, :q, :d, :o)"));
        ins.ParamByName("c").setAsString("100101");
        ins.ParamByName("p").setAsFloat(12.5);
        ins.ParamByName("q").setAsInteger(3);
        // Set once and not again before the second insert, which reuses this query; the parameter
        // keeps its value, so both records carry 15/12/2026 08:30.
        ins.ParamByName("d").setAsDateTime(QDateTime(QDate(2026, 12, 15), QTime(8, 30)));
        ins.ParamByName("o").setAsInteger(1);
        ins.ExecSQL();
        ins.ParamByName("c").setAsString("7");
        ins.ParamByName("p").setAsFloat(0.25);
        ins.ParamByName("q").setAsInteger(12);
        ins.ParamByName("o").setAsInteger(2);
        ins.ExecSQL();
    }
    // The base query keeps a named parameter to show that it still binds once nested in the layout
    // select, which is why minimo is set on both queries. The ORDER BY also sits inside, and the
    // wrapping select adds none of its own.
    const QString base =
        QStringLiteral("SELECT codigo, peso, qtd, data_prod FROM zelta_ven.tst_caixa WHERE qtd > :minimo "
                       "ORDER BY ordem");
    TQuery q;
    q.SQL.SetText(base);
    q.ParamByName("minimo").setAsInteger(0);
    q.Open();
    // Names and types are taken from the real result, so the builder gets what each database
    // returned instead of a fixed list. All records of a column are collected before its type is
    // decided.
    QList<TColunaBase> colunas;
    for (int c = 0; c < q.FieldCount(); ++c) {
        QList<QVariant> valores;
        for (int r = 0; r < q.RecordCount(); ++r)
            valores << q.Value(r, q.FieldNames()[c]);
        colunas << TColunaBase{q.FieldNames()[c], TipoDeValores(valores)};
    }
    // The arguments are record order, type, content, format, width, trim and fixed, in that order.
    // The order number decides on which printed line the field lands.
    const auto campo = [](int ordem, const char* tipo, const char* conteudo, const char* formato, int tamanho,
                          bool elimina, bool fixo) {
        TCampoLayout c;
        c.ordemRegistro = ordem;
        c.tipo = QLatin1String(tipo);
        c.conteudo = QLatin1String(conteudo);
        c.formato = QLatin1String(formato);
        c.tamanho = tamanho;
        c.eliminaEspacoVazio = elimina;
        c.fixo = fixo;
        return c;
    };
    // Order 1 builds a fixed-width line and order 2 a free one. Width 0 appears where the field is
    // trimmed or not fixed, so no RPAD uses it.
    const QList<TCampoLayout> campos = {
        campo(1, "V", "CODIGO", "", 8, false, true),
        campo(1, "V", "PESO", "990D000", 9, false, true),
        campo(1, "C", "kg", "", 4, false, true),
        campo(1, "V", "QTD", "FM00", 0, true, true),
        campo(2, "C", " data ", "", 0, false, false),
        campo(2, "V", "DATA_PROD", "DD/MM/YYYY HH24:MI", 0, false, false),
        campo(2, "V", "CODIGO", "", 0, true, false),
    };
    // Expressions keep the order of campos, which becomes the order of the values within a line.
    QStringList exprs;
    for (const TCampoLayout& c : campos) {
        bool u = false;
        exprs << montarColunaLayout(c, colunas, &u);
    }
    TQuery final;
    final.SQL.SetText(montarSelectLayout(exprs, base));
    final.ParamByName("minimo").setAsInteger(0);
    final.Open();
    QStringList linhas;
    // Each record yields two lines here, one per record order, so two records give four entries.
    for (final.First(); !final.Eof(); final.Next()) {
        QStringList valores;
        for (int c = 0; c < final.FieldCount(); ++c)
            valores << final.Fields(c).AsString();
        linhas << LinhasDaLinha(final.FieldNames(), valores);
    }
    // First line: 100101 padded to 8, 12,500 to 9, kg to 4, then 03 unpadded. In the second, the
    // blank before data is lost because it starts the line, while the one after it stays; the code
    // follows the time with no gap. The extra parentheses keep the commas in the braces from
    // splitting the macro's arguments.
    QCOMPARE(linhas, (QStringList{"100101  12,500   kg  03", "data 15/12/2026 08:30100101",
                                  "7       0,250    kg  12", "data 15/12/2026 08:307"}));
}

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in
// this source and not in a header.
QTEST_MAIN(TstLayoutCampos)
#include "tst_layoutcampos.moc"
