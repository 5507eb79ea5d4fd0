// Rendering of the portable SQL for each dialect, parameter parsing and script splitting.
#include "P_Exception.h"
#include "P_Sql.h"

#include <QTest>

using pa::Dialect;

// Checks the text functions that turn portable SQL into each database's own form, without opening
// a database. Rows from the _data slots feed render, renderRejects, parameters and identifiers,
// while split works on one fixed script. The common thread is that quoted text and comments must
// pass through untouched, and that malformed escapes must be refused before any SQL is produced.
class TstSql : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void render_data();
    void render();
    void renderRejects_data();
    void renderRejects();
    void parameters_data();
    void parameters();
    void split();
    void identifiers_data();
    void identifiers();
};

void TstSql::render_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("oracle");
    QTest::addColumn<QString>("postgres");
    QTest::addColumn<QString>("sqlite");
    QTest::newRow("sysdate") << "SELECT {SYSDATE} AS \"Data\" FROM dual"
                             << "SELECT SYSDATE AS \"Data\" FROM dual"
                             << "SELECT LOCALTIMESTAMP(0) AS \"Data\" FROM dual"
                             << "SELECT zelta_sysdate() AS \"Data\" FROM dual";
    QTest::newRow("user") << "select {USER} as \"USER\" from dual"
                          << "select USER as \"USER\" from dual"
                          << "select UPPER(CAST(SESSION_USER AS VARCHAR)) as \"USER\" from dual"
                          << "select zelta_user() as \"USER\" from dual";
    // Oracle keeps the name as written, while the other two get it in lower case inside a string
    // literal, so differently cased spellings reach the same sequence.
    QTest::newRow("nextval") << "SELECT {NEXTVAL ZELTA_PCP.SQ_NUMERO_CAIXA} AS SEQUENCIAL FROM dual"
                             << "SELECT ZELTA_PCP.SQ_NUMERO_CAIXA.NEXTVAL AS SEQUENCIAL FROM dual"
                             << "SELECT nextval('zelta_pcp.sq_numero_caixa') AS SEQUENCIAL FROM dual"
                             << "SELECT zelta_nextval('zelta_pcp.sq_numero_caixa') AS SEQUENCIAL FROM dual";
    // PostgreSQL has no packages, so only the dot after the package becomes "__" and the schema
    // stays in front. The SQLite name has no schema part either, so both dots are replaced. Oracle
    // calls a function without arguments with no parentheses; the others need "()".
    QTest::newRow("function without arguments")
        << "SELECT {FN ZELTA.PKG_ZELTA.Get_Empresa} AS EMPRESA FROM dual"
        << "SELECT ZELTA.PKG_ZELTA.Get_Empresa AS EMPRESA FROM dual"
        << "SELECT zelta.pkg_zelta__get_empresa() AS EMPRESA FROM dual"
        << "SELECT zelta__pkg_zelta__get_empresa() AS EMPRESA FROM dual";
    // Here the arguments follow the closing brace, so the renderer must not add "()" of its own.
    QTest::newRow("function with arguments")
        << "select {FN zelta.pkg_erro.mensagem_erro}(:1) mensagem from dual"
        << "select zelta.pkg_erro.mensagem_erro(:1) mensagem from dual"
        << "select zelta.pkg_erro__mensagem_erro(:1) mensagem from dual"
        << "select zelta__pkg_erro__mensagem_erro(:1) mensagem from dual";
    QTest::newRow("procedure") << "{CALL zelta_ven.pkg_layout_exp.setar_data_utilizacao(:ID_LAYOUT_EXP)}"
                               << "BEGIN zelta_ven.pkg_layout_exp.setar_data_utilizacao(:ID_LAYOUT_EXP); END;"
                               << "SELECT zelta_ven.pkg_layout_exp__setar_data_utilizacao(:ID_LAYOUT_EXP)"
                               << "SELECT zelta_ven__pkg_layout_exp__setar_data_utilizacao(:ID_LAYOUT_EXP)";
    // With a two-part name PostgreSQL keeps the only dot, as it separates the schema, while SQLite
    // still turns it into "__".
    QTest::newRow("procedure without arguments") << "{CALL ZELTA.SET_NLS_PARAMETERS}"
                                                 << "BEGIN ZELTA.SET_NLS_PARAMETERS; END;"
                                                 << "SELECT zelta.set_nls_parameters()"
                                                 << "SELECT zelta__set_nls_parameters()";
    // Text in quotes is data, so an escape there must reach the database unchanged in every
    // dialect.
    QTest::newRow("escape inside literal kept") << "SELECT '{SYSDATE}' FROM dual"
                                                << "SELECT '{SYSDATE}' FROM dual"
                                                << "SELECT '{SYSDATE}' FROM dual"
                                                << "SELECT '{SYSDATE}' FROM dual";
    QTest::newRow("escape inside comment kept") << "SELECT 1 /* {USER} */ FROM dual -- {SYSDATE}"
                                                << "SELECT 1 /* {USER} */ FROM dual -- {SYSDATE}"
                                                << "SELECT 1 /* {USER} */ FROM dual -- {SYSDATE}"
                                                << "SELECT 1 /* {USER} */ FROM dual -- {SYSDATE}";
    QTest::newRow("blob type") << "logotipo {BLOB}"
                               << "logotipo BLOB"
                               << "logotipo BYTEA"
                               << "logotipo BLOB";
    // On PostgreSQL and SQLite the declaration can run again without an error or a reset counter:
    // an existing sequence, or an existing row in zelta_sequences, is left as it is. The Oracle
    // form has no such clause.
    QTest::newRow("sequence declaration")
        << "{SEQUENCE zelta_pcp.sq_lote_entrada}"
        << "CREATE SEQUENCE zelta_pcp.sq_lote_entrada"
        << "CREATE SEQUENCE IF NOT EXISTS zelta_pcp.sq_lote_entrada"
        << "INSERT OR IGNORE INTO main.zelta_sequences(name, value) VALUES ('zelta_pcp.sq_lote_entrada', 0)";
}

void TstSql::render() {
    QFETCH(QString, sql);
    QFETCH(QString, oracle);
    QFETCH(QString, postgres);
    QFETCH(QString, sqlite);
    QCOMPARE(pa::renderSql(sql, Dialect::Oracle), oracle);
    QCOMPARE(pa::renderSql(sql, Dialect::PostgreSQL), postgres);
    QCOMPARE(pa::renderSql(sql, Dialect::SQLite), sqlite);
}

void TstSql::renderRejects_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("unknown escape") << "SELECT {ROWID} FROM dual";
    QTest::newRow("unterminated") << "SELECT {SYSDATE FROM dual";
    // The name ends up between single quotes in the SQLite form, so a quote inside it would close
    // that literal early and turn the rest into SQL.
    QTest::newRow("sequence with quote") << "SELECT {NEXTVAL a'; drop table x; --} FROM dual";
    QTest::newRow("function with space") << "SELECT {FN a.b c} FROM dual";
    // Only a name and its argument list may stand between the braces; a second statement after the
    // parenthesis must not be passed on.
    QTest::newRow("call with injected text") << "{CALL a.b(:X); DELETE FROM t}";
}

void TstSql::renderRejects() {
    QFETCH(QString, sql);
    QVERIFY_THROWS_EXCEPTION(pa::Exception, pa::renderSql(sql, Dialect::SQLite));
}

void TstSql::parameters_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("positional");
    QTest::newRow("named") << "SELECT * FROM t WHERE a = :A AND b = :bee_2" << QStringList{"A", "bee_2"}
                           << "SELECT * FROM t WHERE a = ? AND b = ?";
    QTest::newRow("numeric name") << "WHERE chave = :1" << QStringList{"1"} << "WHERE chave = ?";
    // A name is listed once per occurrence, not once per statement, because each "?" takes its own
    // value by position: two uses of :X need two binds.
    QTest::newRow("repeated") << ":X + :X" << QStringList{"X", "X"} << "? + ?";
    // The double colon is PostgreSQL's cast, so "text" must not be taken for a parameter name.
    QTest::newRow("cast kept") << "SELECT :A::text" << QStringList{"A"} << "SELECT ?::text";
    QTest::newRow("literal kept") << "SELECT ':A', \":B\" FROM t WHERE c = :C" << QStringList{"C"}
                                  << "SELECT ':A', \":B\" FROM t WHERE c = ?";
    QTest::newRow("comments kept") << "SELECT 1 -- :A\n/* :B */ FROM t" << QStringList{}
                                   << "SELECT 1 -- :A\n/* :B */ FROM t";
    // The doubled quote belongs to the literal, so :A is still inside it and only :B counts.
    QTest::newRow("doubled quote in literal")
        << "SELECT 'it''s :A' , :B" << QStringList{"B"} << "SELECT 'it''s :A' , ?";
}

void TstSql::parameters() {
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QFETCH(QString, positional);
    QString out;
    QCOMPARE(pa::parseParameters(sql, &out), names);
    QCOMPARE(out, positional);
}

void TstSql::split() {
    // Six semicolons, of which three end a statement. The others stand in a default value, in a
    // function body between $$ marks and in a literal that runs over a line break. The closing
    // comment must not become a fourth statement.
    const QString script = "-- heading\nCREATE TABLE a (x VARCHAR(3) DEFAULT ';');\n"
                           "CREATE FUNCTION f() RETURNS void AS $$\nBEGIN\n  PERFORM 1;\nEND\n$$;\n"
                           "INSERT INTO a VALUES ('x;\ny');\n-- trailing comment only\n";
    const QStringList s = pa::splitScript(script);
    // Checked first because a failed QCOMPARE leaves the function, which keeps the indexes below
    // within range.
    QCOMPARE(s.size(), 3);
    // The terminating semicolon is removed while the quoted one stays. Only the end is compared,
    // so the test does not settle whether the heading comment is kept.
    QVERIFY(s[0].endsWith("DEFAULT ';')"));
    QVERIFY(s[1].contains("PERFORM 1;"));
    QCOMPARE(s[2], QString("INSERT INTO a VALUES ('x;\ny')"));
}

void TstSql::identifiers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "produto" << true;
    QTest::newRow("qualified") << "zelta_ven.produto" << true;
    // One dot, between schema and table, is the limit.
    QTest::newRow("three parts") << "a.b.c" << false;
    QTest::newRow("quote") << "produto\"" << false;
    QTest::newRow("space") << "produto x" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading digit") << "1abc" << false;
}

void TstSql::identifiers() {
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QCOMPARE(pa::isSqlIdentifier(name), ok);
}

// No application object is created; these string functions need neither an event loop nor a
// database driver.
QTEST_APPLESS_MAIN(TstSql)
#include "tst_sql.moc"
