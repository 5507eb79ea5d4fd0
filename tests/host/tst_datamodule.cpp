// The shared data module and its database routines, on SQLite and PostgreSQL.
#include "P_Settings.h"
#include "PaTestDb.h"
#include "U_Datamodule_Library.h"
#include "U_HostSql.h"
#include "U_NomeEstacao.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTest>
#include <QUuid>

using namespace pa;

// The tests share one data module, and those run per dialect open a database for each row through
// PA_OPEN_TEST_DB. Tests that make Database1 open its own connection detach the handle first and
// give it back at the end, because later tests reach the database through the same object.
class TstDataModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nomeEstacao_data();
    void nomeEstacao();
    void hexParaTexto_data();
    void hexParaTexto();
    void routines_data() { test::addDialectRows(); }
    void routines();
    void sessaoLidaUmaVez_data() { test::addDialectRows(); }
    void sessaoLidaUmaVez();
    void clausulaIn_data() { test::addDialectRows(); }
    void clausulaIn();
    void clausulaInTipoInvalido_data();
    void clausulaInTipoInvalido();
    void proximoSequencial_data() { test::addDialectRows(); }
    void proximoSequencial();
    void logotipo_data() { test::addDialectRows(); }
    void logotipo();
    void ownConnectionRunsAfterConnect_data() { test::addDialectRows(); }
    void ownConnectionRunsAfterConnect();
    void afterConnectFailureRaises();
    void rolePasswordNeverInServerLog();
    void oracleRendering_data();
    void oracleRendering();
    void localizer();
};

void TstDataModule::initTestCase() {
    // Comes before the data module is built, since several tests write settings. A failure here
    // makes QtTest skip all the test functions.
    QVERIFY(pa::test::ownSettingsFile());
    // The data module registers "Data_Base" for the whole test.
    DataModule_Library = new TDataModule_Library(this);
}

// Expected fallback name: the host name up to its first dot, cut to 15 characters and upper-cased,
// so "estacao-producao-07.rede" gives "ESTACAO-PRODUCA".
static QString computador() {
    return QSysInfo::machineHostName().section('.', 0, 0).left(15).toUpper();
}

// The rows fix the precedence: a usable ClientName, then Station/Name, then the computer name. A
// client is refused when it is exactly "Console" or "MS Sans Serif", holds a question mark or ÿ,
// or has fewer than four characters once trimmed. A null setting stands for no setting at all.
void TstDataModule::nomeEstacao_data() {
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("unset");
    QTest::addColumn<QString>("expected"); // "*" = the computer name
    QTest::addColumn<QString>("setting");  // Station/Name
    QTest::newRow("no client") << "" << true << "*" << QString();
    QTest::newRow("empty") << "" << false << "*" << QString();
    QTest::newRow("blanks") << "   " << false << "*" << QString();
    QTest::newRow("Console") << "Console" << false << "*" << QString();
    QTest::newRow("console is case-sensitive") << "console" << false << "CONSOLE" << QString();
    QTest::newRow("MS Sans Serif") << "MS Sans Serif" << false << "*" << QString();
    QTest::newRow("three characters") << "PC1" << false << "*" << QString();
    QTest::newRow("four characters") << "pc12" << false << "PC12" << QString();
    QTest::newRow("question mark") << "TERM?NAL" << false << "*" << QString();
    QTest::newRow("y diaeresis") << QString::fromUtf8("TERMÿ01") << false << "*" << QString();
    // Trimming serves only to judge the length; the accepted name keeps its blanks, whereas the
    // setting is returned trimmed.
    QTest::newRow("blanks kept when acceptable") << "  caixa07 " << false << "  CAIXA07 " << QString();
    QTest::newRow("setting when no client") << "" << true << "ESTACAO-LINHA-03"
                                            << " estacao-linha-03 ";
    QTest::newRow("setting when client unusable") << "PC1" << false << "ESTACAO-LINHA-03"
                                                  << "Estacao-Linha-03";
    QTest::newRow("client wins over setting") << "pc12" << false << "PC12"
                                              << "ESTACAO-LINHA-03";
    QTest::newRow("short after trim") << "  ab  " << false << "*" << QString();
}

void TstDataModule::nomeEstacao() {
    QFETCH(QString, client);
    QFETCH(bool, unset);
    QFETCH(QString, expected);
    QFETCH(QString, setting);
    pa::setSetting(QStringLiteral("Station/Name"), setting.isNull() ? QVariant() : setting);
    if (unset)
        qunsetenv("ClientName");
    else
        qputenv("ClientName", client.toUtf8());
    QCOMPARE(NomeEstacao(), expected == "*" ? computador() : expected);
    // The origin is worked out from the expected name: "*" means the machine, a match with the
    // trimmed, upper-cased setting means Station/Name, and the rest ClientName. In the "client
    // wins" row PC12 differs from ESTACAO-LINHA-03, so ClientName is expected.
    const QString origem = NomeEstacaoComOrigem().second;
    QCOMPARE(origem, expected == "*" ? QStringLiteral("nome da máquina")
                     : !setting.isNull() && expected == setting.trimmed().toUpper()
                         ? QStringLiteral("Station/Name")
                         : QStringLiteral("ClientName"));
    qunsetenv("ClientName");
    pa::setSetting(QStringLiteral("Station/Name"), QVariant());
}

// Four digits make one UTF-16 unit with the low byte first: "4100" is the bytes 41 00, hence
// U+0041, and "2e20ac20" gives U+202E and U+20AC.
void TstDataModule::hexParaTexto_data() {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    QTest::newRow("A") << "4100"
                       << "A";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("two characters") << "41004200"
                                    << "AB";
    QTest::newRow("lower case digits") << "e900" << QString::fromUtf8("é");
    QTest::newRow("non-latin") << "2e20ac20" << QString::fromUtf8("\u202e\u20ac");
    QTest::newRow("odd trailing byte dropped") << "410042"
                                               << "A";
    QTest::newRow("odd trailing digit dropped") << "41004"
                                                << "A";
    // The bytes become 41 00 00 00. The zero character is appended as a QChar because a plain
    // literal would end at it.
    QTest::newRow("non-hex pair is a zero byte") << "4100zz00" << QString("A") + QChar(0);
    // A lenient number parser would read "+1" as 1 and yield U+0001; here the pair counts as a
    // zero byte.
    QTest::newRow("sign is not a digit") << "+1004100" << QString(QChar(0)) + "A";
}

void TstDataModule::hexParaTexto() {
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QCOMPARE(HexParaTexto(hex), text);
}

void TstDataModule::routines() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    // Zero and negative codes stand for all companies; an unknown positive code gives empty text,
    // not an error.
    QCOMPARE(NomeEmpresa(0), QString("<Todas>"));
    QCOMPARE(NomeEmpresa(-3), QString("<Todas>"));
    QCOMPARE(NomeEmpresa(1), QString::fromUtf8("FRIGORÍFICO VALE VERDE LTDA"));
    QCOMPARE(NomeEmpresa(99), QString());

    DataModule_Library->SetEmpresa(2);
    QCOMPARE(EmpresaAtual(), QVariant(2));
    // The type is checked separately because QVariant treats equal numbers of different integer
    // types as equal.
    QCOMPARE(EmpresaAtual().typeId(), QMetaType::Int);
    DataModule_Library->SetEmpresa(1);

    QVERIFY(!UsuarioBanco().isEmpty());
    QCOMPARE(UsuarioBanco(), UsuarioBanco().toUpper());

    QCOMPARE(BuscaCampo("zelta_fis.empresa", "razao_social", "codigo_empresa", "", "2").toString(),
             QString("Vale Verde Alimentos S.A."));
    QVERIFY(BuscaCampo("zelta_fis.empresa", "razao_social", "codigo_empresa", "", "77").isNull());
    // The fourth argument is a further condition on top of the key: company 2 exists, but 2 > 5 is
    // false, so nothing is found.
    QVERIFY(BuscaCampo("zelta_fis.empresa", "razao_social", "codigo_empresa", "codigo_empresa > 5", "2")
                .isNull());
    // A hostile key stays a value: no row on SQLite, a type error on PostgreSQL, never every row.
    try {
        QVERIFY(
            BuscaCampo("zelta_fis.empresa", "razao_social", "codigo_empresa", "", "2' OR '1'='1").isNull());
    } catch (const EDatabaseError& e) {
        QVERIFY2(t->isPostgres() && e.Message().contains("invalid input"), qPrintable(e.Message()));
    }
    // A table name cannot be sent as a bound value in SQL, so a malformed one has to end in an
    // exception.
    QVERIFY_THROWS_EXCEPTION(Exception,
                             BuscaCampo("zelta_fis.empresa x; --", "1", "codigo_empresa", "", "1"));

    QCOMPARE(LeConfiguracao("utiliza_rendimento").toInt(), 0);
    {
        TQuery q;
        q.SQL.Add("DELETE FROM zelta.config_zelta");
        q.ExecSQL();
    }
    // Tested with isNull() because toInt() would turn a missing row into 0, the same as the stored
    // value above.
    QVERIFY(LeConfiguracao("utiliza_rendimento").isNull());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, LeConfiguracao("coluna_inexistente"));

    const QDateTime agora = DataHoraServidor();
    QVERIFY(agora.isValid());
    QCOMPARE(agora.time().msec(), 0);
}

// What a session holds (its company, its user, the server's clock, a value asked for often) is
// read once per connection: asked again it costs no statement, and a company set anew, a value
// forgotten or another connection reads it again.
void TstDataModule::sessaoLidaUmaVez() {
    QFETCH(QString, db);
    // The running count of executed statements: unchanged between two points means that nothing
    // was asked of the database.
    const auto execucoes = [] { return pa::statementCounters().executions; };
    {
        PA_OPEN_TEST_DB(t, db, true);
        DataModule_Library->SetEmpresa(2);
        QCOMPARE(EmpresaAtual(), QVariant(2));
        QDateTime antes = DataHoraServidor();
        const QString usuario = UsuarioBanco();
        // Taken after company, clock and user have each been read once, so all the calls up to the
        // comparison with n must be answered from what is already known.
        quint64 n = execucoes();
        QCOMPARE(EmpresaAtual(), QVariant(2));
        QCOMPARE(EmpresaAtual().typeId(), QMetaType::Int);
        QCOMPARE(UsuarioBancoDaSessao(), usuario);
        for (int i = 0; i < 3; ++i) {
            const QDateTime agora = DataHoraServidor();
            // Not strictly greater, because calls within the same second return the same time.
            QVERIFY(agora >= antes);
            QCOMPARE(agora.time().msec(), 0);
            antes = agora;
        }
        QCOMPARE(execucoes(), n);

        DataModule_Library->SetEmpresa(1);
        QCOMPARE(EmpresaAtual(), QVariant(1));

        // A value of the session: read once, again once forgotten; a failed read keeps nothing.
        int leituras = 0;
        // Each real read returns the next number, so the value shows which read it came from: 1 is
        // kept, a limit of 0 forces 2, forgetting gives 3.
        const auto ler = [&leituras] { return QVariant(++leituras); };
        QCOMPARE(ValorDaSessao("valor", 60000, ler), QVariant(1));
        QCOMPARE(ValorDaSessao("valor", 60000, ler), QVariant(1));
        QCOMPARE(ValorDaSessao("valor", 0, ler), QVariant(2));
        EsquecerSessaoConhecida();
        QCOMPARE(ValorDaSessao("valor", 60000, ler), QVariant(3));
        QVERIFY_THROWS_EXCEPTION(Exception, ValorDaSessao("falha", 60000, []() -> QVariant {
                                     throw Exception(QStringLiteral("falhou"));
                                 }));
        // The exception left no entry for this key, so the reader runs and the counter reaches 4.
        QCOMPARE(ValorDaSessao("falha", 60000, ler), QVariant(4));
    }
    // Another connection is another session.
    PA_OPEN_TEST_DB(t, db, true);
    // New baseline for the second connection: the company known from the first must not answer
    // this call.
    const quint64 n = execucoes();
    EmpresaAtual();
    QVERIFY(execucoes() > n);
}

void TstDataModule::clausulaIn() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    // Numbers go to the column numero, text to caracter and dates to data; the type held by the
    // QVariant decides.
    InsereClausulaIn(9, QVariant(int(42)));
    InsereClausulaIn(9, QVariant(12.5));
    InsereClausulaIn(9, QVariant(short(3)));
    InsereClausulaIn(9, QVariant::fromValue<uchar>(7));
    InsereClausulaIn(9, QVariant(QString::fromUtf8("texto 'com' aspas")));
    InsereClausulaIn(9, QVariant(QDateTime(QDate(2026, 12, 15), QTime(6, 30))));
    // A row under another key, to show that reading and deleting by key 9 leave it alone.
    InsereClausulaIn(8, QVariant(int(1)));
    TQuery q;
    q.SQL.Add(
        "SELECT numero FROM zelta.clausula_in WHERE chave = :CHAVE AND numero IS NOT NULL ORDER BY numero");
    q.ParamByName("CHAVE").setAsInteger(9);
    q.Open();
    QList<double> numeros;
    for (; !q.Eof(); q.Next())
        numeros << q.FieldByName("numero").AsFloat();
    QCOMPARE(numeros, (QList<double>{3, 7, 12.5, 42}));
    TQuery outros;
    // The date row has no text, so COALESCE labels it 'data', which sorts before 'texto...' and
    // makes the date the first of the two rows.
    outros.SQL.Add("SELECT COALESCE(caracter, 'data') AS tipo, caracter, data FROM zelta.clausula_in "
                   "WHERE chave = 9 AND numero IS NULL ORDER BY tipo");
    outros.Open();
    QCOMPARE(outros.RecordCount(), 2);
    QCOMPARE(outros.FieldByName("data").AsDateTime(), QDateTime(QDate(2026, 12, 15), QTime(6, 30)));
    outros.Next();
    QCOMPARE(outros.FieldByName("caracter").AsString(), QString::fromUtf8("texto 'com' aspas"));

    ApagaClausulaIn(9);
    TQuery n;
    n.SQL.Add("SELECT COUNT(*) AS n FROM zelta.clausula_in");
    n.Open();
    // Of the seven rows inserted only the one under key 8 is left.
    QCOMPARE(n.FieldByName("n").AsInteger(), 1);
}

// Only the numeric kinds the list column was made for (signed 16 and 32 bits, unsigned 8 bits,
// floating point), dates and text reach the table; anything else is refused before any statement.
void TstDataModule::clausulaInTipoInvalido_data() {
    QTest::addColumn<QVariant>("valor");
    QTest::newRow("signed 8-bit") << QVariant::fromValue<signed char>(-5);
    // In C++ char, signed char and unsigned char are three distinct types; of these only the
    // unsigned one is accepted.
    QTest::newRow("plain char") << QVariant::fromValue<char>('a');
    // The value 1 would fit an int; the type alone leads to the refusal.
    QTest::newRow("64-bit") << QVariant(qlonglong(1));
    QTest::newRow("unsigned 64-bit") << QVariant(qulonglong(1));
    QTest::newRow("unsigned 16-bit") << QVariant::fromValue<ushort>(1);
    QTest::newRow("unsigned 32-bit") << QVariant::fromValue<uint>(1);
    QTest::newRow("null") << QVariant();
    QTest::newRow("string list") << QVariant(QStringList{"a"});
    QTest::newRow("byte array") << QVariant(QByteArray("x"));
}

void TstDataModule::clausulaInTipoInvalido() {
    QFETCH(QVariant, valor);
    PA_OPEN_TEST_DB(t, QStringLiteral("sqlite"), false);
    try {
        InsereClausulaIn(9, valor);
        QFAIL(qPrintable(QString("accepted %1").arg(valor.typeName())));
    } catch (const Exception& e) {
        QCOMPARE(e.Message(), QString::fromUtf8("Tipo de dado inválido!"));
    }
    TQuery n;
    n.SQL.Add("SELECT COUNT(*) AS n FROM zelta.clausula_in");
    n.Open();
    QCOMPARE(n.FieldByName("n").AsInteger(), 0);
}

void TstDataModule::proximoSequencial() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    // The starting number is not assumed, only the step. The second call names the same sequence
    // in lower case with blanks around it, so it must give a + 1.
    const double a = ProximoSequencial("ZELTA_PCP.SQ_NUMERO_CAIXA");
    QCOMPARE(ProximoSequencial("  zelta_pcp.sq_numero_caixa  "), a + 1);
    QCOMPARE(ProximoSequencial("zelta_pcp.sq_lote_entrada"), 1.0);
    for (const QString& nome : {QString("  zelta_pcp.sq_nao_existe "), QString("x'; drop table dual; --")}) {
        try {
            ProximoSequencial(nome);
            QFAIL("no failure");
        } catch (const Exception& e) {
            // The message quotes the name trimmed but otherwise as given, and the second name must
            // be reported as missing and not run as SQL.
            QCOMPARE(e.Message(), QString::fromUtf8("Sequence %1 não existe!").arg(nome.trimmed()));
        }
    }
}

void TstDataModule::logotipo() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    DataModule_Library->SetEmpresa(1);
    QVERIFY(!LogotipoEmpresa()); // null column
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    TQuery q;
    q.SQL.Add("UPDATE zelta_fis.empresa SET logotipo = :L WHERE codigo_empresa = 1");
    q.ParamByName("L").setAsBlob(png);
    q.ExecSQL();
    auto logo = LogotipoEmpresa();
    QVERIFY(logo);
    QCOMPARE(logo->size(), QSize(20, 10));
    DataModule_Library->SetEmpresa(5);
    QVERIFY(!LogotipoEmpresa()); // no row
    // Last step because the table is gone afterwards; the query now fails and the routine has to
    // return null without raising.
    TQuery drop;
    drop.SQL.Add("DROP TABLE zelta_fis.empresa");
    drop.ExecSQL();
    QVERIFY(!LogotipoEmpresa()); // failures are swallowed
}

void TstDataModule::ownConnectionRunsAfterConnect() {
    QFETCH(QString, db);
    // A database prepared by the host, then the module opening a connection of its own to it.
    PA_OPEN_TEST_DB(t, db, true);
    TDatabase& d = DataModule_Library->Database1;
    // Without a handle the module no longer uses the host's connection and opens its own from the
    // settings and parameters below.
    d.SetHandle(QString());
    setSetting(settings::kDbDriver, t->spec.driver);
    setSetting(settings::kDbName, t->spec.database);
    setSetting(settings::kDbHost, t->spec.host);
    setSetting(settings::kDbPort, t->spec.port);
    setSetting(settings::kDbUser, t->spec.user);
    setSetting(settings::kDbRolePassword, "demo-role");
    QStringList params = TDataModule_Library::DesignTimeParams();
    // Parameters are NAME=value lines; only the company line is rewritten, so the 2 read below
    // comes from this list.
    params.replaceInStrings(QRegularExpression("^DEFAULT COMPANY=.*"), "DEFAULT COMPANY=2");
    d.SetParams(params);
    // No explicit open: the first query opens the connection, and the company must already be set
    // by the time it is answered.
    QCOMPARE(EmpresaAtual(), QVariant(2));
    QVERIFY(d.connectionName().endsWith("#own"));
    // Closed before the parameters change, so the next query opens a new connection with them.
    d.Close();
    // Without a company parameter, company 1.
    params.removeIf([](const QString& l) { return l.startsWith("DEFAULT COMPANY"); });
    d.SetParams(params);
    QCOMPARE(EmpresaAtual(), QVariant(1));
    d.Close();
    d.SetHandle(t->connectionName);
}

void TstDataModule::afterConnectFailureRaises() {
    auto t = test::createSqlite(true);
    TDatabase& d = DataModule_Library->Database1;
    d.SetHandle(QString());
    setSetting(settings::kDbDriver, "QSQLITE");
    setSetting(settings::kDbName, t->spec.database);
    setSetting(settings::kDbRolePassword, "senha-errada");
    d.SetParams(TDataModule_Library::DesignTimeParams());
    try {
        // The connection opens on this first query, and with it the role password is checked.
        UsuarioBanco();
        QFAIL("a wrong role password opened the connection");
    } catch (const EDatabaseError& e) {
        // The Oracle error code for a wrong role password is expected although the database is
        // SQLite.
        QVERIFY2(e.Message().contains("ORA-01979"), qPrintable(e.Message()));
    }
    // A failure after connecting must not leave a half-prepared connection open. Being closed, it
    // is opened again by the next query, now with the right password.
    QVERIFY(!d.Connected());
    setSetting(settings::kDbRolePassword, "demo-role");
    QVERIFY(!UsuarioBanco().isEmpty());
    d.Close();
    d.SetHandle(t->connectionName);
}

// Pairs host statements with the exact Oracle text they must turn into; only the texts are
// compared, without a database. Placeholders such as %1 are filled by arg() before rendering.
void TstDataModule::oracleRendering_data() {
    QTest::addColumn<QString>("portable");
    QTest::addColumn<QString>("oracle");
    QTest::newRow("role") << hostsql::kSetRoleOracle.arg("x") << "SET ROLE ZELTA_USER IDENTIFIED BY \"x\"";
    QTest::newRow("nls") << hostsql::kSetNlsParameters << "BEGIN ZELTA.SET_NLS_PARAMETERS; END;";
    QTest::newRow("set empresa") << hostsql::kSetEmpresa
                                 << "BEGIN ZELTA.PKG_ZELTA.SET_EMPRESA(:empresa); END;";
    QTest::newRow("nome empresa")
        << hostsql::kNomeEmpresa
        << "SELECT RAZAO_SOCIAL AS NOME FROM ZELTA_FIS.EMPRESA WHERE Codigo_Empresa = :empresa";
    QTest::newRow("logotipo")
        << hostsql::kLogotipoEmpresa
        << "SELECT LOGOTIPO FROM ZELTA_FIS.EMPRESA WHERE CODIGO_EMPRESA = ZELTA.PKG_ZELTA.GET_EMPRESA";
    // USER is a reserved word in Oracle, so the alias needs its quotes.
    QTest::newRow("usuario") << hostsql::kUsuarioBanco << "SELECT USER AS \"USER\" FROM dual";
    QTest::newRow("empresa atual") << hostsql::kEmpresaAtual
                                   << "SELECT ZELTA.PKG_ZELTA.Get_Empresa AS EMPRESA FROM dual";
    QTest::newRow("sequencial") << hostsql::kProximoSequencial.arg("ZELTA_PCP.SQ_NUMERO_CAIXA")
                                << "SELECT ZELTA_PCP.SQ_NUMERO_CAIXA.NEXTVAL AS SEQUENCIAL FROM dual";
    QTest::newRow("data hora") << hostsql::kDataHoraServidor << "SELECT SYSDATE AS \"Data\" FROM dual";
    QTest::newRow("apaga clausula") << hostsql::kApagaClausulaIn
                                    << "DELETE FROM ZELTA.CLAUSULA_IN WHERE CHAVE = :Chave";
    QTest::newRow("insere clausula")
        << hostsql::kInsereClausulaIn.arg("NUMERO")
        << "INSERT INTO ZELTA.CLAUSULA_IN (CHAVE, NUMERO) VALUES (:CHAVE, :DADOS)";
    QTest::newRow("layout") << hostsql::kAtualizaDataUtilizacaoLayout
                            << "BEGIN zelta_ven.pkg_layout_exp.setar_data_utilizacao(:ID_LAYOUT_EXP); END;";
    QTest::newRow("sessao")
        << hostsql::kLeParametrosSessao
        << "SELECT name, c_value FROM zelta.zelta_session WHERE name LIKE :NOME ORDER BY n_value";
    QTest::newRow("apaga sessao") << hostsql::kApagaParametrosSessao
                                  << "DELETE FROM zelta.zelta_session WHERE name LIKE :NOME";
    QTest::newRow("mensagem erro") << hostsql::kMensagemErro
                                   << "SELECT zelta.pkg_erro.mensagem_erro(:1) AS mensagem FROM dual";
    QTest::newRow("grava inconsistencia")
        << hostsql::kGravaInconsistencia
        << "BEGIN ZELTA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;";
    QTest::newRow("zera inconsistencia")
        << hostsql::kZeraInconsistencia
        << "BEGIN ZELTA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia; END;";
    QTest::newRow("apaga inconsistencias")
        << hostsql::kApagaInconsistencias << "DELETE FROM ZELTA_FIS.INCONSISTENCIA_CONTABILIZACAO";
    // The same constant on both sides: this statement must pass through unchanged.
    QTest::newRow("inconsistencias") << hostsql::kInconsistencias << hostsql::kInconsistencias;
}

void TstDataModule::oracleRendering() {
    QFETCH(QString, portable);
    QFETCH(QString, oracle);
    QCOMPARE(renderSql(portable, Dialect::Oracle), oracle);
}

void TstDataModule::localizer() {
    QTemporaryDir dir;
    setSetting(settings::kHostProgramDir, dir.path());
    // The translation file is looked for while the module is being built, so one module is created
    // before the file exists and another after it.
    TDataModule_Library semArquivo;
    QVERIFY(!semArquivo.cxLocalizer.Active());
    QFile f(dir.filePath("traducaodevexpress.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[English]\nsGridNoDataInfo=No data\n[Portuguese]\nsGridNoDataInfo=Sem dados\n");
    // Closing flushes the text to disk; otherwise the second module could read an empty file.
    f.close();
    TDataModule_Library comArquivo;
    QVERIFY(comArquivo.cxLocalizer.Active());
    QCOMPARE(comArquivo.cxLocalizer.LanguageIndex(), 1);
    QCOMPARE(comArquivo.cxLocalizer.Translate("sGridNoDataInfo", "?"), QString("Sem dados"));
    setSetting(settings::kHostProgramDir, QString());
}

QTEST_MAIN(TstDataModule)
#include "tst_datamodule.moc"

namespace {
// A statement of the test server's administrator (settings of the whole server).
bool administrar(const QString& sql) {
    // Opens a short-lived connection of its own as administrator and runs one statement; false
    // means that either the opening or the statement failed. Running outside a transaction
    // matters, because ALTER SYSTEM is refused inside one.
    const ConnectionSpec a = test::postgresAdminSpec();
    const QString nome = QStringLiteral("tst_datamodule_admin");
    bool ok = false;
    {
        // The inner block destroys the query and the handle before removeDatabase(), which
        // otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nome);
        db.setHostName(a.host);
        db.setPort(a.port);
        db.setUserName(a.user);
        db.setDatabaseName(a.database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok) qWarning() << q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(nome);
    return ok;
}
} // namespace

// The role password opens the module's own connection on the server and is refused when wrong,
// and neither the right one nor a mistyped one reaches the server's log in the clear, even with
// every statement logged.
void TstDataModule::rolePasswordNeverInServerLog() {
    PA_OPEN_TEST_DB(t, QStringLiteral("postgres"), true);
    const QString arquivoLog = qEnvironmentVariable("PA_PG_DIR") + QStringLiteral("/log");
    if (!QFile::exists(arquivoLog)) QSKIP("the test server's log file is not known (PA_PG_DIR)");
    // Random for each run, so a match in the log can only come from this run and not from an
    // earlier one.
    const QString certa = QStringLiteral("papel-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString errada = QStringLiteral("errada-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // Only the SHA-256 of the password is stored, in hexadecimal, so this update does not
        // itself put the clear text in the log.
        TQuery q;
        q.SQL.Add(QStringLiteral("UPDATE zelta.zelta_role SET senha_hash = :h WHERE role = 'ZELTA_USER'"));
        q.ParamByName(QStringLiteral("h"))
            .setAsString(QString::fromLatin1(
                QCryptographicHash::hash(certa.toUtf8(), QCryptographicHash::Sha256).toHex()));
        q.ExecSQL();
    }
    QVERIFY(administrar(QStringLiteral("ALTER SYSTEM SET log_statement = 'all'")));
    // With -1 PostgreSQL logs bound values in full when a statement fails, which would expose a
    // mistyped password bound to a failing statement.
    QVERIFY(administrar(QStringLiteral("ALTER SYSTEM SET log_parameter_max_length_on_error = -1")));
    QVERIFY(administrar(QStringLiteral("SELECT pg_reload_conf()")));
    // The reload only signals the server, which takes up the new settings a little later.
    QTest::qWait(300);
    TDatabase& d = DataModule_Library->Database1;
    d.SetHandle(QString());
    setSetting(settings::kDbDriver, t->spec.driver);
    setSetting(settings::kDbName, t->spec.database);
    setSetting(settings::kDbHost, t->spec.host);
    setSetting(settings::kDbPort, t->spec.port);
    setSetting(settings::kDbUser, t->spec.user);
    // Kept in a flag and judged only after the server's logging is back to normal, because a
    // failed check would leave the function at once.
    bool abriuComErrada = false;
    setSetting(settings::kDbRolePassword, errada);
    d.SetParams(TDataModule_Library::DesignTimeParams());
    try {
        UsuarioBanco();
        abriuComErrada = true;
    } catch (const EDatabaseError& e) {
        QVERIFY2(e.Message().contains(QLatin1String("ORA-01979")), qPrintable(e.Message()));
    }
    d.Close();
    setSetting(settings::kDbRolePassword, certa);
    d.SetParams(TDataModule_Library::DesignTimeParams());
    const QString usuario = UsuarioBanco();
    d.Close();
    setSetting(settings::kDbRolePassword, QStringLiteral("demo-role"));
    d.SetHandle(t->connectionName);
    // Not wrapped in QVERIFY, so a failure in one reset does not keep the others from running.
    administrar(QStringLiteral("ALTER SYSTEM RESET log_statement"));
    administrar(QStringLiteral("ALTER SYSTEM RESET log_parameter_max_length_on_error"));
    administrar(QStringLiteral("SELECT pg_reload_conf()"));
    QVERIFY2(!abriuComErrada, "a wrong role password opened the connection");
    QVERIFY(!usuario.isEmpty());
    QFile log(arquivoLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray texto = log.readAll();
    QVERIFY2(!texto.contains(certa.toUtf8()), "the role password is in the server's log");
    QVERIFY2(!texto.contains(errada.toUtf8()), "a mistyped role password is in the server's log");
    // Without this check the two searches above would also succeed on a log that recorded nothing.
    QVERIFY2(texto.contains("enable_role"), "the statements were not logged");
}
