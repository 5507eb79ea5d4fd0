// The host program end to end: good runs open the station, with or without a display; bad
// options, settings and databases end with one clear line and their exit code, never a crash;
// the session parameters a host leaves for the module are its own.
#include "PaTestDb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The demo plant's role password (schema/demo).
const char* const kPlanta =
    "[Database]\nDriver=QSQLITE\nName=%1/planta\nUser=ZELTA_DEMO\nRolePassword=demo-role\n";

// The environment variable, when set, takes the place of the path compiled in through the macro of
// the same name.
QString erpHost() {
    return qEnvironmentVariable("PA_ERP_HOST", QStringLiteral(PA_ERP_HOST));
}

// The host checks a database against the scripts the test databases were made from.
QStringList schemaDosTestes() {
    // With an empty list no --schema option reaches the host.
    if (qEnvironmentVariableIsEmpty("PA_SOURCE_DIR")) return {};
    return {"--schema", pa::test::schemaRoot()};
}

// The surroundings of a host run: those of the test itself, less two variables that could change
// what the host logs or is configured with. Tests that need other surroundings start from this
// copy and change it.
QProcessEnvironment ambiente() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_LOGGING_RULES");
    env.remove("PRODUCAO_AUTOMATIZADA_CONFIG");
    return env;
}

// What one finished run left behind. The two output streams are kept apart because the tests
// expect normal messages in out and the host's complaints in err.
struct Resultado {
    int codigo;
    QProcess::ExitStatus status;
    QString out, err;
    // What the host itself said; Qt and the drivers may add lines of their own.
    QStringList linhasHost() const { return err.split('\n', Qt::SkipEmptyParts).filter("erp-host:"); }
};

// Runs the host to its end and collects everything it printed. The schema option goes ahead of the
// test's own arguments. A run that does not finish gives code -1 and CrashExit, so a check for a
// normal exit or for any expected code fails on it.
Resultado executar(const QStringList& args, const QProcessEnvironment& env = ambiente()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(erpHost(), schemaDosTestes() + args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits again after the kill, so that the QProcess is not destroyed with its child still
        // running.
        p.waitForFinished();
        return {-1, QProcess::CrashExit, "", "erp-host: did not end within two minutes"};
    }
    return {p.exitCode(), p.exitStatus(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The single line a failing run prints, checked for its text and for secrets.
void verificarFalha(const Resultado& r, int codigo, const QString& mensagem) {
    // The macros return from this helper only, not from the test that called it. A caller with
    // further checks has to ask QTest::currentTestFailed() first.
    QCOMPARE(r.status, QProcess::NormalExit);
    QVERIFY2(r.codigo == codigo, qPrintable(QStringLiteral("exit %1: %2").arg(r.codigo).arg(r.err)));
    const QStringList linhas = r.linhasHost();
    // Exactly one line: a second message fails the run just as silence does.
    QVERIFY2(linhas.size() == 1, qPrintable(r.err));
    QVERIFY2(linhas.first().contains(mensagem), qPrintable(r.err));
    // The settings in the test data use this password on purpose, so a message that quotes a
    // setting's value is caught in either stream.
    QVERIFY2(!r.err.contains("segredo-xyz") && !r.out.contains("segredo-xyz"), "the password was printed");
}

// Turns an open test database into settings the host can read. SQLite needs only the name and the
// role; PostgreSQL also needs host, port and the server's user. The role password is the same for
// both.
QString iniDe(const pa::test::TestDb& t) {
    if (!t.isPostgres())
        return QStringLiteral(
                   "[Database]\nDriver=QSQLITE\nName=%1\nUser=ZELTA_DEMO\nRolePassword=demo-role\n")
            .arg(t.spec.database);
    // The last arg() call fills %3 and %4 together, so a percent sign in the database name is not
    // taken for a marker.
    return QStringLiteral(
               "[Database]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\nRolePassword=demo-role\n")
        .arg(t.spec.host)
        .arg(t.spec.port)
        .arg(t.spec.database, t.spec.user);
}

// Runs one statement on the administration database. Creating and dropping databases has to be
// done from a connection to another database, which is why the tests' own connections do not serve
// here.
void adminPg(const QString& sql) {
    const pa::ConnectionSpec a = pa::test::postgresAdminSpec();
    {
        // The block ends the life of db and q before removeDatabase(); Qt warns of a connection
        // still in use otherwise. Removing it lets the next call use the same name again.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "tst_erphost_admin");
        db.setHostName(a.host);
        db.setPort(a.port);
        db.setUserName(a.user);
        db.setDatabaseName(a.database);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase("tst_erphost_admin");
}

// Every session parameter row in the database, whoever wrote it (the table behind the view).
int linhasSessao(const pa::test::TestDb& t) {
    QSqlQuery q(t.db());
    bool ok = q.exec("SELECT COUNT(*) FROM zelta.zelta_session_dados");
    // A database from before the rows were kept per session has one shared table.
    if (!ok) ok = q.exec("SELECT COUNT(*) FROM zelta.zelta_session");
    // An error gives -1, which no count can be, so a comparison with 0 or 4 fails instead of
    // passing by chance.
    if (!ok || !q.next()) {
        qWarning() << q.lastError().text();
        return -1;
    }
    return q.value(0).toInt();
}

} // namespace

// Starts the real host program as a child process and judges it by exit code and output.
// initTestCase() runs first and installs the demo plant in m_dir, which the settings in kPlanta
// point to; tests that need a database in another state make their own. A test writes its settings
// with escreverIni(), runs the host through rodar() or executar(), and checks the Resultado
// directly or with verificarFalha(). There is one settings file for all, so a path from
// escreverIni() is good only until its next call.
class TstErpHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void failures_data();
    void failures();
    void badSettingsFile_data();
    void badSettingsFile();
    void withoutDisplay_data();
    void withoutDisplay();
    void schemaMissing_data();
    void schemaMissing();
    void sessionRowsStayWithTheirHost_data();
    void sessionRowsStayWithTheirHost();
    void headlessDemoRun();
    void headlessStationStartedAndStopped();
    void freshInstallOpens_data() { pa::test::addDialectRows(); }
    void freshInstallOpens();
    void stationNameSaid_data();
    void stationNameSaid();

private:
    QString escreverIni(const QString& ini);
    // For runs with --headless and the inherited surroundings. Tests that leave out that option or
    // change the environment call executar() themselves.
    Resultado rodar(const QString& ini, const QStringList& args) {
        return executar(QStringList{"--config", escreverIni(ini), "--headless"} + args);
    }
    // Holds the settings file, the plants made from %1 and the named pipe, and removes them all
    // when the test object goes.
    QTemporaryDir m_dir;
};

// Writes the settings over those of the previous call and returns their path. The file is closed
// when f goes out of scope at the return, so the host finds it complete.
QString TstErpHost::escreverIni(const QString& ini) {
    const QString cfg = m_dir.filePath("host.ini");
    QFile f(cfg);
    // QVERIFY cannot be used in a function that returns a value, so a file that cannot be written
    // ends the whole program.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(cfg));
    // Puts the temporary folder in place of %1: Name=%1/planta becomes a plant folder inside
    // m_dir. Text without the marker is left alone, because arg() would warn about it.
    f.write((ini.contains("%1") ? ini.arg(m_dir.path()) : ini).toUtf8());
    return cfg;
}

void TstErpHost::initTestCase() {
    // One demo plant serves every run that needs a working database.
    const Resultado r = rodar(kPlanta, {"--install-schema", "--demo", "--no-station"});
    // When this fails, QtTest skips the test functions, which spares a long list of errors with
    // one cause.
    QVERIFY2(r.codigo == 0, qPrintable(r.err));
}

// Each row gives settings, further arguments, the exit code and a part of the message. In these
// rows 2 stands for a bad option or setting, 3 for a database that cannot be used and 4 for a
// module that cannot be used.
void TstErpHost::failures_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("mensagem");
    const QString planta = kPlanta;
    const QString sqlite = "[Database]\nDriver=QSQLITE\nName=%1/planta\nPassword=segredo-xyz\n";
    // Has no Port line, so that each row can append its own.
    const QString pg =
        "[Database]\nDriver=QPSQL\nHost=127.0.0.1\nName=planta\nUser=zelta\nPassword=segredo-xyz\n";

    QTest::newRow("unknown driver") << "[Database]\nDriver=QOCI\nName=x\nPassword=segredo-xyz\n"
                                    << QStringList{} << 2 << "Database/Driver deve ser QSQLITE ou QPSQL";
    // Port 1 on the local machine is a valid number where no server is expected, so the settings
    // pass and the connection fails: code 3 and not 2.
    QTest::newRow("unreachable server") << pg + "Port=1\n"
                                        << QStringList{} << 3 << "banco de dados indisponível";
    // Settings are checked before anything is opened, by one rule whatever the driver.
    QTest::newRow("port not a number") << pg + "Port=abc\n" << QStringList{} << 2 << "Database/Port";
    QTest::newRow("port zero") << pg + "Port=0\n" << QStringList{} << 2 << "Database/Port";
    QTest::newRow("port negative") << sqlite + "Port=-5\n" << QStringList{} << 2 << "Database/Port";
    // A primary and its standby: one port per server, each a port.
    QTest::newRow("a server's port not a number") << pg + "Port=\"5432,abc\"\n"
                                                  << QStringList{} << 2 << "Database/Port";
    // The quotes keep QSettings from splitting the values at the comma. Both ports are valid, so
    // the run gets as far as trying the servers.
    QTest::newRow("two servers, neither reachable")
        << "[Database]\nDriver=QPSQL\nHost=\"127.0.0.1,127.0.0.1\"\nPort=\"1,2\"\nName=planta\nUser=zelta\n"
           "Password=segredo-xyz\n"
        << QStringList{} << 3 << "banco de dados indisponível";
    QTest::newRow("unknown zone, SQLite") << sqlite + "TimeZone=garbage\n"
                                          << QStringList{} << 2 << "Database/TimeZone";
    // The server in these settings cannot be reached. Code 2 instead of 3 therefore shows that the
    // zone was refused before any connection was tried.
    QTest::newRow("unknown zone, PostgreSQL") << pg + "Port=1\nTimeZone=garbage\n"
                                              << QStringList{} << 2 << "Database/TimeZone";
    // Qt reads "UTC+03:00" as three hours east, PostgreSQL as three hours west.
    QTest::newRow("zone whose sign the drivers read apart") << sqlite + "TimeZone=UTC+03:00\n"
                                                            << QStringList{} << 2 << "Database/TimeZone";
    // The offset is in seconds: 14 hours are 50400, and 99999 is more than 27 hours.
    QTest::newRow("offset beyond 14 hours") << sqlite + "TimeZone=99999\n"
                                            << QStringList{} << 2 << "Database/TimeZone";
    // PostgreSQL refuses a session zone that is not whole minutes: told before any connection.
    QTest::newRow("offset not whole minutes, PostgreSQL")
        << pg + "Port=1\nTimeZone=-10830\n"
        << QStringList{} << 2 << "segundos não são minutos inteiros";
    // 3601 seconds are 60 minutes and one second; the -10830 of the row above is 180 minutes and
    // 30 seconds, to the west.
    QTest::newRow("offset not whole minutes, SQLite")
        << sqlite + "TimeZone=3601\n"
        << QStringList{} << 2 << "segundos não são minutos inteiros";
    // QSettings reads these as a list and as a value running into the next lines.
    QTest::newRow("comma in a password")
        << "[Database]\nDriver=QSQLITE\nName=%1/planta\nPassword=segredo-xyz,1\n"
        << QStringList{} << 2 << "Database/Password";
    // Password stands before Name here, so the unclosed value runs into the Name line. The message
    // must still name the password and not a missing database name.
    QTest::newRow("unclosed quote in a password")
        << "[Database]\nDriver=QSQLITE\nPassword=segredo-xyz\"1\nName=%1/planta\n"
        << QStringList{} << 2 << "Database/Password";
    // The added line repeats a key that planta already sets to the right password; the later value
    // is the one that counts.
    QTest::newRow("role password refused")
        << planta + "RolePassword=segredo-xyz\n"
        << QStringList{} << 3 << "Database/RolePassword recusada pelo banco";
    QTest::newRow("quit-after negative")
        << planta << QStringList{"--quit-after", "-1"} << 2 << "--quit-after";
    // Already above 2147483647, the largest interval an int of milliseconds can hold.
    QTest::newRow("quit-after beyond a timer")
        << planta << QStringList{"--quit-after", "1e10"} << 2 << "--quit-after";
    QTest::newRow("quit-after not a number")
        << planta << QStringList{"--quit-after", "abc"} << 2 << "--quit-after";
    QTest::newRow("company not a number") << planta << QStringList{"--company", "abc"} << 2 << "--company";
    QTest::newRow("company negative") << planta << QStringList{"--company", "-3"} << 2 << "--company";
    QTest::newRow("language not one of three")
        << planta << QStringList{"--language", "7"} << 2 << "--language";
    QTest::newRow("line not a number") << planta << QStringList{"--line", "abc"} << 2 << "--line";
    // A well-formed number, so only a look into the plant's database can refuse it. The code is
    // still 2, because the fault lies in the option.
    QTest::newRow("line that does not exist")
        << planta << QStringList{"--line", "999"} << 2 << "--line: a linha 999 não existe";
    // Has the right day/month/year form but is no day of the calendar, so checking the form alone
    // would let it through.
    QTest::newRow("date not a date") << planta << QStringList{"--date", "31/02/2026"} << 2 << "--date";
    QTest::newRow("start without a line") << planta << QStringList{"--start"} << 2 << "--start";
    QTest::newRow("unknown option") << planta << QStringList{"--bogus"} << 2 << "bogus";
    QTest::newRow("stray argument") << planta << QStringList{"host.ini"} << 2 << "argumento inesperado";
    QTest::newRow("missing module") << planta << QStringList{"--module", "/nao/existe.so"} << 4
                                    << "módulo não carregado";
    // A real shared library: it loads, unlike the path in the row above, and is refused only when
    // the entry points are looked up.
    QTest::newRow("not a module") << planta << QStringList{"--module", "/lib/x86_64-linux-gnu/libz.so.1"} << 4
                                  << "módulo sem os pontos de entrada";
}

void TstErpHost::failures() {
    QFETCH(QString, ini);
    QFETCH(QStringList, args);
    QFETCH(int, codigo);
    QFETCH(QString, mensagem);
    verificarFalha(rodar(ini, args), codigo, mensagem);
}

void TstErpHost::badSettingsFile_data() {
    QTest::addColumn<QByteArray>("conteudo"); // "<folder>", "<none>" or the file's bytes
    QTest::addColumn<bool>("ilegivel");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("missing") << QByteArray("<none>") << false << "arquivo de configuração não encontrado";
    QTest::newRow("a folder") << QByteArray("<folder>") << false << "é uma pasta";
    QTest::newRow("unreadable") << QByteArray("[Database]\nName=x\n") << true << "não pode ser lido";
    // The length is given because the data contains zero bytes. Without it QByteArray would stop
    // at the first one and keep 8 of the 16 bytes.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false << "conteúdo binário";
    QTest::newRow("text, not INI") << QByteArray("{\"Database\": {\"Name\": \"x\"}}\n") << false
                                   << "formato INI";
    QTest::newRow("no database name")
        << QByteArray("[Database]\nDriver=QSQLITE\n") << false << "Database/Name não configurado";
    // Read, a pipe would hang the host and a device would never end.
    QTest::newRow("a pipe") << QByteArray("<fifo>") << false << "não é um arquivo comum";
    QTest::newRow("a device") << QByteArray("</dev/zero>") << false << "não é um arquivo comum";
    QTest::newRow("too large") << QByteArray("<large>") << false << "grande demais";
}

// Makes the file that conteudo describes, gives it to the host and expects code 2 with a message
// that names the path. Words in angle brackets stand for things that cannot be written as plain
// bytes; anything else is the file's content.
void TstErpHost::badSettingsFile() {
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, ilegivel);
    QFETCH(QString, mensagem);
    QTemporaryDir dir;
    QString cfg = dir.filePath("estacao.ini");
    if (conteudo == "<folder>") {
        QVERIFY(QDir().mkdir(cfg));
    } else if (conteudo == "<fifo>") {
        // Nobody opens the other end, so a host that tried to read it would wait until the time
        // limit of executar().
        QVERIFY(::mkfifo(QFile::encodeName(cfg).constData(), 0600) == 0);
    } else if (conteudo == "</dev/zero>") {
        cfg = QStringLiteral("/dev/zero");
    } else if (conteudo == "<large>") {
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray linha("; comentario de preenchimento\n");
        // The line has 30 bytes, so 2097152 / 30 + 1 gives 69906 lines, or 2097180 bytes: just
        // over 2 MiB. All of them are INI comments, so size is the only thing to object to.
        for (int i = 0; i < 2 * 1024 * 1024 / linha.size() + 1; ++i)
            f.write(linha);
    } else if (conteudo != "<none>") {
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
        // Closed so that the content is on disk and the same object can be opened again below.
        f.close();
        if (ilegivel) {
            QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
            // Root reads files whatever their permissions say. Opening the file here finds that
            // out, and the row is skipped because the host would read it too.
            if (f.open(QIODevice::ReadOnly)) QSKIP("the file stays readable to this user (root)");
        }
    }
    // Not through rodar(), which would write a settings file of its own and pass that one.
    const Resultado r = executar({"--config", cfg, "--headless"});
    verificarFalha(r, 2, mensagem);
    // After a failed check the list of lines may be empty, and first() must not be called on an
    // empty list.
    if (QTest::currentTestFailed()) return;
    QVERIFY2(r.linhasHost().first().contains(cfg), "the message does not name the file");
}

// These runs go without --headless, so the host has to find out for itself that there is no
// display. Code 0 together with a line on standard error means a notice and not a failure.
void TstErpHost::withoutDisplay_data() {
    QTest::addColumn<QStringList>("args"); // "%cfg": a settings file of the demo plant
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("saida");    // in standard output
    QTest::addColumn<QString>("mensagem"); // the host's one line on standard error; empty: none
    QTest::addColumn<QString>("display");  // DISPLAY; empty: unset
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--quit-after"
                          << ""
                          << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "bogus"
                                    << "";
    QTest::newRow("option without its value") << QStringList{"--config"} << 2 << ""
                                              << "--config"
                                              << "";
    QTest::newRow("no settings file") << QStringList{} << 2 << ""
                                      << "arquivo de configuração não encontrado"
                                      << "";
    // The station's waiting message in saida proves that the host went on after the notice and
    // opened the station.
    QTest::newRow("normal start") << QStringList{"--config", "%cfg", "--quit-after", "1"} << 0
                                  << "Aguardando iniciar o processo..."
                                  << "sem display"
                                  << "";
    QTest::newRow("a display that does not exist")
        << QStringList{"--config", "%cfg", "--quit-after", "1"} << 0 << "Aguardando iniciar o processo..."
        << "não pôde ser aberto"
        << ":93";
}

void TstErpHost::withoutDisplay() {
    QFETCH(QStringList, args);
    QFETCH(int, codigo);
    QFETCH(QString, saida);
    QFETCH(QString, mensagem);
    QFETCH(QString, display);
    // Without arguments the host may pick up a settings file from its own folder, and the row that
    // expects none would then fail for no fault of the host.
    if (args.isEmpty() && QFile::exists(QFileInfo(erpHost()).dir().filePath("producao_automatizada.ini")))
        QSKIP("a settings file lies beside erp-host");
    // The demo settings are written for every row, but only those with the marker use them.
    args.replaceInStrings("%cfg", escreverIni(kPlanta));
    QProcessEnvironment env = ambiente();
    // Each of these can lead Qt to a display or a platform plugin. The test run may have them set,
    // and they would pass to the host.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(v);
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    const Resultado r = executar(args, env);
    QCOMPARE(r.status, QProcess::NormalExit);
    QVERIFY2(r.codigo == codigo, qPrintable(QStringLiteral("exit %1: %2").arg(r.codigo).arg(r.err)));
    // Every string contains the empty one, so rows without an expected output pass here.
    QVERIFY2(r.out.contains(saida), qPrintable(r.out));
    const QStringList linhas = r.linhasHost();
    QVERIFY2(linhas.size() == (mensagem.isEmpty() ? 0 : 1), qPrintable(r.err));
    if (!mensagem.isEmpty()) QVERIFY2(linhas.first().contains(mensagem), qPrintable(r.err));
}

// A missing schema is tried in two forms: nothing installed at all, and a database that is
// complete but for the record of one script.
void TstErpHost::schemaMissing_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("faltando"); // a script the database has not applied; empty: none at all
    QTest::newRow("sqlite, empty folder") << "sqlite"
                                          << "";
    QTest::newRow("postgres, empty database") << "postgres"
                                              << "";
    QTest::newRow("sqlite, one script not applied") << "sqlite"
                                                    << "sqlite/015_session.sql";
    QTest::newRow("postgres, one script not applied") << "postgres"
                                                      << "common/040_labels.sql";
}

// Prepares one of three databases: a full one with a script's record removed, an empty folder for
// SQLite, or a new empty database on the PostgreSQL server. The host must refuse each with code 3
// and point to --install-schema.
void TstErpHost::schemaMissing() {
    QFETCH(QString, db);
    QFETCH(QString, faltando);
    QString ini;
    std::unique_ptr<pa::test::TestDb> t;
    QTemporaryDir pasta;
    // The process number keeps test runs that share a server from dropping each other's database.
    const QString pgVazio = QStringLiteral("tst_erphost_vazio_%1").arg(QCoreApplication::applicationPid());
    if (!faltando.isEmpty()) {
        PA_OPEN_TEST_DB(criado, db, false);
        // Moved out of the block, so that the test database still exists when the host runs.
        t = std::move(criado);
        QSqlQuery q(t->db());
        // Only the record goes; what the script created stays. The host must therefore go by
        // schema_files and not by the tables it finds.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM schema_files WHERE file = '%1'").arg(faltando)));
        // Exactly one row: a script name that is not recorded would leave the database complete
        // and the test without a subject.
        QCOMPARE(q.numRowsAffected(), 1);
        ini = iniDe(*t);
    } else if (db == "sqlite") {
        ini = QStringLiteral("[Database]\nDriver=QSQLITE\nName=%1\n").arg(pasta.path());
    } else {
        if (!pa::test::postgresAvailable()) {
            // Under CI a missing server is a failure, so that these rows cannot drop out
            // unnoticed; elsewhere they are skipped.
            if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
            QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
        }
        // A run that broke off may have left a database of this name, and CREATE DATABASE would
        // then fail.
        adminPg(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(pgVazio));
        adminPg(QStringLiteral("CREATE DATABASE %1").arg(pgVazio));
        const pa::ConnectionSpec a = pa::test::postgresAdminSpec();
        ini = QStringLiteral("[Database]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\n")
                  .arg(a.host)
                  .arg(a.port)
                  .arg(pgVazio, a.user);
    }
    const Resultado r = rodar(ini, {});
    // Dropped before the result is checked, because a failed check leaves the test early. FORCE
    // ends connections that are still open, which would otherwise block the drop.
    if (db == "postgres" && faltando.isEmpty())
        adminPg(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(pgVazio));
    verificarFalha(r, 3, "execute com --install-schema");
    if (QTest::currentTestFailed()) return;
    // With a single script missing, the message has to say which one.
    if (!faltando.isEmpty()) QVERIFY2(r.linhasHost().first().contains(faltando), qPrintable(r.err));
    // Nothing is created in a folder without the schema.
    if (db == "sqlite" && faltando.isEmpty())
        QCOMPARE(QDir(pasta.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TstErpHost::sessionRowsStayWithTheirHost_data() {
    pa::test::addDialectRows();
}

// Two hosts start on one database. The first is held inside its module load, after writing its
// session parameters, by a module path that is a named pipe; the second runs whole meanwhile.
void TstErpHost::sessionRowsStayWithTheirHost() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    const QString cfg = escreverIni(iniDe(*t));
    const QString pipe = m_dir.filePath("modulo-retido.so");
    // The test runs once for each database in the same folder, and mkfifo() fails on a name that
    // already exists.
    QFile::remove(pipe);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Starting from zero, the counts below are made up of the hosts' rows alone.
    QCOMPARE(linhasSessao(*t), 0);

    // Not through executar(), which returns only when the host has ended; this one has to stay
    // alive while the second runs.
    QProcess primeiro;
    primeiro.setProcessEnvironment(ambiente());
    primeiro.start(erpHost(), schemaDosTestes() + QStringList{"--config", cfg, "--headless", "--module", pipe,
                                                              "--language", "2"});
    // The pipe opens for writing once the first host is reading it: its rows are written by then.
    struct Escrita {
        // Closes the pipe even when a failed check leaves the test early. -1 means that nothing is
        // open.
        int fd = -1;
        ~Escrita() {
            if (fd >= 0) ::close(fd);
        }
    } escrita;
    const QDeadlineTimer prazo(60000);
    // Opening a pipe for writing with O_NONBLOCK fails as long as nobody reads it, so the loop
    // tries again every 20 ms. It ends when the host has opened the pipe, when the host has ended
    // or after 60 seconds; the check below tells success from the other two.
    while ((escrita.fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK)) < 0 &&
           primeiro.state() != QProcess::NotRunning && !prazo.hasExpired())
        QTest::qWait(20);
    QVERIFY2(escrita.fd >= 0, primeiro.readAllStandardError().constData());
    // One host leaves four rows, and the first is now held with its rows written and not yet used.
    QCOMPARE(linhasSessao(*t), 4);

    const Resultado segundo =
        executar({"--config", cfg, "--headless", "--quit-after", "1", "--language", "3"}, ambiente());
    QVERIFY2(segundo.codigo == 0, qPrintable(segundo.err));
    // The second host consumed its own four rows and left the first one's alone.
    QCOMPARE(linhasSessao(*t), 4);

    // End of file on the pipe: the first host cannot load its module and takes its rows back.
    ::close(escrita.fd);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another file.
    escrita.fd = -1;
    QVERIFY(primeiro.waitForFinished(60000));
    // The code for a module that cannot be loaded, so the host ended in an orderly way and had the
    // chance to remove its rows.
    QCOMPARE(primeiro.exitCode(), 4);
    QVERIFY(QString::fromUtf8(primeiro.readAllStandardError()).contains("módulo não carregado"));
    QCOMPARE(linhasSessao(*t), 0);
}

// Installs the schema and the demo data and opens the station in a single run, on a plant of its
// own. initTestCase() covers the installation only, since it passes --no-station.
void TstErpHost::headlessDemoRun() {
    const Resultado r =
        rodar("[Database]\nDriver=QSQLITE\nName=%1/demo\nUser=ZELTA_DEMO\nRolePassword=demo-role\n",
              {"--install-schema", "--demo", "--quit-after", "2"});
    QCOMPARE(r.status, QProcess::NormalExit);
    QVERIFY2(r.codigo == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains("Aguardando iniciar o processo..."), qPrintable(r.out));
}

// The station driven without a person: the line and date picked, start pressed; --quit-after
// stops it as the stop button does and the host ends only after the reading thread has.
void TstErpHost::headlessStationStartedAndStopped() {
    const Resultado r =
        rodar(kPlanta, {"--line", "3", "--date", "14/12/2026", "--start", "--quit-after", "2"});
    QCOMPARE(r.status, QProcess::NormalExit);
    QVERIFY2(r.codigo == 0, qPrintable(r.err + r.out));
    const qsizetype rodando = r.out.indexOf("Aguardando a pesagem...");
    const qsizetype parado = r.out.indexOf("Finalizando Processo");
    const qsizetype fim = r.out.indexOf("Finally do execute \"Terminate\"");
    // indexOf() gives -1 for a missing text. The first must be found and each of the others must
    // lie behind it, so one condition proves that all three were printed and in this order.
    QVERIFY2(rodando >= 0 && parado > rodando && fim > parado, qPrintable(r.out));
}

// A plant installed afresh opens the station with no further step: the installer keeps the
// settings' role password for a role that has none (never an empty one), and never replaces one
// the plant already has. The user without lines is told at start.
void TstErpHost::freshInstallOpens() {
    // Four runs on one new database, each building on the one before: an installation without a
    // role password is refused, one with a password sets it, the station opens, and another
    // password is refused.
    QFETCH(QString, db);
    QString ini, nomePg;
    if (db == QLatin1String("postgres")) {
        if (qEnvironmentVariableIsEmpty("PA_PG_HOST")) {
            if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
            QSKIP("PostgreSQL test server not running (PA_PG_HOST unset)");
        }
        const pa::ConnectionSpec a = pa::test::postgresAdminSpec();
        nomePg = QStringLiteral("pa_erphost_nova_%1").arg(QCoreApplication::applicationPid());
        adminPg("DROP DATABASE IF EXISTS " + nomePg);
        adminPg("CREATE DATABASE " + nomePg);
        // Leaves out RolePassword, which the steps below add or omit as they need.
        ini = QStringLiteral("[Database]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\n")
                  .arg(a.host)
                  .arg(a.port)
                  .arg(nomePg, a.user);
    } else {
        ini = QStringLiteral("[Database]\nDriver=QSQLITE\nName=%1/nova\nUser=ZELTA_DEMO\n");
    }
    // This run does not succeed, yet the next one must be able to carry on from whatever it
    // installed.
    verificarFalha(rodar(ini, {"--install-schema", "--no-station"}), 3, "Database/RolePassword vazia");
    const QString comSenha = ini + QStringLiteral("RolePassword=senha-da-planta\n");
    Resultado r = rodar(comSenha, {"--install-schema", "--no-station"});
    QVERIFY2(r.codigo == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("senha definida com Database/RolePassword"), qPrintable(r.err));
    // No --install-schema this time: what the run before left must be enough to open the station.
    r = rodar(comSenha, {"--quit-after", "1"});
    QVERIFY2(r.codigo == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains("Aguardando iniciar o processo..."), qPrintable(r.out));
    const QStringList linhas = r.linhasHost();
    // The notice about the lines is the only one allowed, and it does not change the exit code of
    // 0.
    QVERIFY2(linhas.size() == 1 && linhas.first().contains("(Database/User) não tem linhas em "
                                                           "zelta_pcp.usuario_linha_producao"),
             qPrintable(r.err));
    // The plant's password stays the plant's.
    verificarFalha(
        rodar(ini + QStringLiteral("RolePassword=segredo-xyz\n"), {"--install-schema", "--no-station"}), 3,
        "Database/RolePassword recusada pelo banco");
    // The name is empty for SQLite, whose files go with the temporary folder.
    if (!nomePg.isEmpty()) adminPg("DROP DATABASE IF EXISTS " + nomePg + " WITH (FORCE)");
}

void TstErpHost::stationNameSaid_data() {
    QTest::addColumn<QString>("cliente"); // ClientName; empty: unset
    QTest::addColumn<QString>("nome");    // Station/Name
    QTest::addColumn<QString>("saida");
    // The setting is written in small letters and reported in capitals.
    QTest::newRow("setting") << ""
                             << "estacao-demo"
                             << "estação \"ESTACAO-DEMO\" (Station/Name)";
    // Both sources are set and differ, so the output shows which one was used.
    QTest::newRow("ClientName wins") << "ESTACAO-DEMO"
                                     << "OUTRA"
                                     << "estação \"ESTACAO-DEMO\" (ClientName)";
}

void TstErpHost::stationNameSaid() {
    QFETCH(QString, cliente);
    QFETCH(QString, nome);
    QFETCH(QString, saida);
    QProcessEnvironment env = ambiente();
    // A ClientName inherited from the machine that runs the tests would win over the setting under
    // test.
    env.remove("ClientName");
    if (!cliente.isEmpty()) env.insert("ClientName", cliente);
    // kPlanta ends with a line break, so the new section can follow directly. It is made a QString
    // first because two C strings cannot be joined with +.
    const QString cfg = escreverIni(QString::fromLatin1(kPlanta) + "[Station]\nName=" + nome + "\n");
    const Resultado r = executar({"--config", cfg, "--headless", "--quit-after", "1"}, env);
    QVERIFY2(r.codigo == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains(saida), qPrintable(r.out));
    // The demo plant's user has its lines: nothing to tell.
    QVERIFY2(r.linhasHost().isEmpty(), qPrintable(r.err));
}

// Creates a QCoreApplication, which serves the child processes and the waiting and needs no
// display for the test program itself.
QTEST_GUILESS_MAIN(TstErpHost)
#include "tst_erphost.moc"
