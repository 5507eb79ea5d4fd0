// The host's commissioning tools end to end: the report (--check) of a demo plant whose every line
// has its equipment, with one fault at a time, and a label batch run by the host (--print-label)
// on both databases.
#include "PaTestDb.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <memory>

#include <pty.h>
#include <unistd.h>

namespace {

// Outcome of one run of the host. The code stays at -1 unless the process ended by itself, so a
// crash or a timeout can't be taken for the 0 or 1 the cases expect.
struct Execucao {
    int codigo = -1;
    QString out, err;
    // The filter tests each line of the split list on its own, so the ^ anchors at the start of a
    // report line without a multiline option.
    QStringList falhas() const {
        return out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^FAIL "));
    }
};

// Runs the host as a child process and blocks until it ends. The schema folder always goes in
// front of the caller's arguments, and the station name travels in the ClientName variable rather
// than as an argument.
Execucao erpHost(const QStringList& args, const QString& estacao = QStringLiteral("ESTACAO-DEMO")) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These two are dropped so that settings exported in the shell that runs the tests don't reach
    // the child; each run names its configuration with --config.
    env.remove("QT_LOGGING_RULES");
    env.remove("PRODUCAO_AUTOMATIZADA_CONFIG");
    env.insert("ClientName", estacao);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PA_ERP_HOST), QStringList{"--schema", pa::test::schemaRoot()} + args);
    // The wait also returns false when the program could not be started, so that case comes back
    // through this same branch.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, "erp-host did not end within two minutes"};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Replaces the whole file with the text in UTF-8. The QFile closes on return, so the content is on
// disk before the host is started. It aborts on failure because the QTest macros can only leave
// the function they stand in.
void escrever(const QString& caminho, const QString& texto) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(caminho));
    f.write(texto.toUtf8());
}

// A port nobody listens on (a listener's, closed again).
quint16 portaFechada() {
    // Port 0 lets the system choose a free one. The number is read while the listener is still
    // open; its destructor then releases the port on return.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Statements on a plant's database through the project's own connection (schemas attached).
void sql(const pa::ConnectionSpec& spec, const QStringList& comandos) {
    // Qt identifies connections by name and replaces one that is added again under the same name,
    // so the counter gives each call its own.
    static int n = 0;
    const QString nome = QStringLiteral("tst_comissionamento_%1").arg(++n);
    {
        // The handles live in this inner block so that they are destroyed before closeConnection
        // below; Qt expects no query or database object to be left when a connection is removed.
        QSqlDatabase db = pa::openConnection(nome, spec);
        for (const QString& c : comandos) {
            QSqlQuery q(db);
            // A statement that fails here ends the program: a fault that was not really planted
            // would make the result of the case meaningless.
            if (!q.exec(c)) qFatal("%s: %s", qPrintable(c), qPrintable(q.lastError().text()));
        }
    }
    pa::closeConnection(nome);
}

// Returns the error text, empty on success, and writes *valor only on success. Callers compare the
// result with an empty string, so a failing query shows its own message in the test log.
QString contarLotes(const pa::ConnectionSpec& spec, QVariant* valor) {
    static int n = 0;
    const QString nome = QStringLiteral("tst_comissionamento_c%1").arg(++n);
    QString erro;
    {
        QSqlDatabase db = pa::openConnection(nome, spec);
        QSqlQuery q(db);
        if (!q.exec("SELECT COUNT(*) FROM zelta_pcp.lote_entrada") || !q.next())
            erro = q.lastError().text();
        else
            *valor = q.value(0);
    }
    pa::closeConnection(nome);
    return erro;
}

} // namespace

// initTestCase builds one healthy SQLite plant; each row of verificacao copies it and damages only
// the copy, so the rows don't depend on their order. The label cases don't use that plant: they
// open a test database of their own and share only the temporary folder.
class TstErpHostComissionamento : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void verificacao_data();
    void verificacao();
    void etiqueta_data();
    void etiqueta();

private:
    // The extra text lands inside the [Database] section, so it must be made of whole key lines,
    // each with its line end.
    QString iniSqlite(const QString& pasta, const QString& extra = {}) const;
    QTemporaryDir m_dir;
    QString m_modelo; // the healthy plant, copied for each case
    // The line's equipment and printer: listeners the report connects to, terminals it opens.
    QTcpServer m_aplipack, m_plc, m_impressora;
    // Both ends of each pseudo terminal, master first. They stay open for the whole run because
    // the device names in m_pts are only good while the pair exists.
    int m_pty[2][2] = {{-1, -1}, {-1, -1}};
    QString m_pts[2];
    quint16 m_torfresma = 0, m_wr = 0;
};

// With "RolePassword=errada" as extra the file holds two RolePassword lines, and the wrong
// password case relies on the later one counting. The {n} is left for the host to fill in: port 3
// becomes COM3 in the case's folder, where verificacao puts a link.
QString TstErpHostComissionamento::iniSqlite(const QString& pasta, const QString& extra) const {
    return QStringLiteral(
               "[Database]\nDriver=QSQLITE\nName=%1/db\nUser=ZELTA_DEMO\nRolePassword=demo-role\n%2"
               "[Station]\nTempFolder=%1/tmp\n[Devices]\nComPortPattern=%1/COM{n}\n[Opc]\nLibrary=%3\n")
        .arg(pasta, extra, QStringLiteral(PA_WTCLIENT));
}

void TstErpHostComissionamento::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Nothing here accepts connections, and the test thread is blocked while the host runs. A
    // connection still succeeds because the system completes it in the listener's queue, which is
    // enough for a reachability check.
    QVERIFY(m_aplipack.listen(QHostAddress::LocalHost, 0));
    QVERIFY(m_plc.listen(QHostAddress::LocalHost, 0));
    QVERIFY(m_impressora.listen(QHostAddress::LocalHost, 0));
    for (int i = 0; i < 2; ++i) {
        char nome[256] = {};
        QVERIFY(::openpty(&m_pty[i][0], &m_pty[i][1], nome, nullptr, nullptr) == 0);
        m_pts[i] = QString::fromLocal8Bit(nome);
    }
    m_torfresma = portaFechada();
    m_wr = portaFechada();

    m_modelo = m_dir.filePath("modelo");
    QVERIFY(QDir().mkpath(m_modelo + "/tmp"));
    escrever(m_modelo + "/p.ini", iniSqlite(m_modelo));
    // The host itself creates the plant with its demo data, so a broken installation stops here
    // and not in each case.
    const Execucao r =
        erpHost({"--config", m_modelo + "/p.ini", "--install-schema", "--demo", "--no-station"});
    QVERIFY2(r.codigo == 0, qPrintable(r.err));
    pa::ConnectionSpec spec;
    spec.driver = "QSQLITE";
    spec.database = m_modelo + "/db";
    sql(spec, {QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                              "port_automatizacao = %1 WHERE id_linha_producao = 1")
                   .arg(m_aplipack.serverPort()),
               QStringLiteral(
                   "UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 WHERE id_linha_producao = 3")
                   .arg(m_torfresma),
               QStringLiteral(
                   "UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 WHERE id_linha_producao = 4")
                   .arg(m_wr),
               QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET plc_tag_server = '127.0.0.1:%1', "
                              "porta_impressora_1 = 'tcp://127.0.0.1:%2'")
                   .arg(m_plc.serverPort())
                   .arg(m_impressora.serverPort())});
}

// The falha column is a key that verificacao compares as text to plant the fault; a new key needs
// its branch there, or the plant stays healthy and the row fails.
void TstErpHostComissionamento::verificacao_data() {
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("linhasFail"); // what every FAIL line matches; empty: none expected
    QTest::newRow("healthy plant") << ""
                                   << "";
    QTest::newRow("wrong role password") << "papel"
                                         << "^FAIL papel ZELTA_USER: Database/RolePassword recusada";
    QTest::newRow("no row for this station") << "estacao"
                                             << "^FAIL estação: nenhuma linha .*\"SEM-CADASTRO\"";
    QTest::newRow("Torfresma port taken") << "porta"
                                          << "^FAIL linha 3 porta de escuta: a porta \\d+ está ocupada";
    QTest::newRow("serial path missing") << "serial"
                                         << "^FAIL linha 5 leitor serial: .*/COM2 \\(COM2\\) não existe";
    QTest::newRow("Aplipack server down") << "aplipack"
                                          << "^FAIL linha 1 servidor Aplipack: 127.0.0.1:\\d+ não responde";
    QTest::newRow("printer port refuses")
        << "impressora"
        << "^FAIL impressora: a impressora de rede tcp://127.0.0.1:\\d+ não aceita";
    // The line number is left open here, so the report may name the broken layout under any line
    // that uses it.
    QTest::newRow("layout SQL fails") << "layout"
                                      << "^FAIL linha \\d etiqueta: layout 9001 .*tabela_inexistente";
    QTest::newRow("server clock three hours off") << "relogio"
                                                  << "^FAIL relógio: .* em 3 h 00 min";
}

void TstErpHostComissionamento::verificacao() {
    QFETCH(QString, falha);
    QFETCH(QString, linhasFail);
    // Turns the row's name into a folder name, a run of spaces or commas becoming one dash: "wrong
    // role password" gives caso-wrong-role-password.
    const QString pasta = m_dir.filePath(
        QString("caso-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[ ,]+"), "-"));
    QVERIFY(QDir().mkpath(pasta + "/db"));
    QVERIFY(QDir().mkpath(pasta + "/tmp"));
    const QDir modelo(m_modelo + "/db");
    // The database name is a folder here, so the plant is copied file by file; subfolders would
    // not be taken along.
    for (const QString& f : modelo.entryList(QDir::Files))
        QVERIFY(QFile::copy(modelo.filePath(f), pasta + "/db/" + f));
    // The links stand in for the serial ports that ComPortPattern leads to. For the "serial" fault
    // COM2 is simply not created.
    QVERIFY(QFile::link(m_pts[0], pasta + "/COM3"));
    if (falha != "serial") QVERIFY(QFile::link(m_pts[1], pasta + "/COM2"));
    pa::ConnectionSpec spec;
    spec.driver = "QSQLITE";
    spec.database = pasta + "/db";

    QString extra;
    QString estacao = "ESTACAO-DEMO";
    // Declared out here so that the port stays taken until the host has run; inside the if it
    // would be released at once.
    QTcpServer ocupante;
    if (falha == "papel") extra = "RolePassword=errada\n";
    if (falha == "estacao") estacao = "SEM-CADASTRO";
    if (falha == "porta") QVERIFY(ocupante.listen(QHostAddress::Any, m_torfresma));
    if (falha == "aplipack")
        sql(spec,
            {QString(
                 "UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 WHERE id_linha_producao = 1")
                 .arg(portaFechada())});
    if (falha == "impressora")
        sql(spec, {QString("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = 'tcp://127.0.0.1:%1'")
                       .arg(portaFechada())});
    if (falha == "layout")
        sql(spec, {"UPDATE zelta_ven.layout_exp SET sql = 'SELECT nada FROM tabela_inexistente' "
                   "WHERE id_layout_exp = 9001"});
    if (falha == "relogio") {
        // The station's zone three hours east of this machine's: the database's wall clock is three
        // hours ahead of the one this machine shows.
        const int local = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime());
        // The value is in seconds east of UTC: on a machine at UTC-3, -10800 + 10800 gives
        // TimeZone=0.
        extra = QString("TimeZone=%1\n").arg(local + 3 * 3600);
    }
    // The report must leave the layouts as they were (their date of use is written when they print).
    sql(spec, {"UPDATE zelta_ven.layout_exp SET data_utilizacao = NULL"});
    // Written only now, since the faults above decide what goes into extra.
    escrever(pasta + "/p.ini", iniSqlite(pasta, extra));

    const Execucao r = erpHost({"--config", pasta + "/p.ini", "--check", "--line", "TODAS"}, estacao);
    const QString relato = r.out + r.err;
    if (linhasFail.isEmpty()) {
        QVERIFY2(r.codigo == 0, qPrintable(relato));
        QVERIFY2(r.falhas().isEmpty(), qPrintable(relato));
        // Every line of the station was looked at, with its equipment and its label layout.
        for (const char* item :
             {"OK   linha 1 servidor Aplipack", "OK   linha 2 biblioteca OPC", "OK   linha 2 CLP",
              "OK   linha 3 porta de escuta", "OK   linha 4 porta de escuta", "OK   linha 5 leitor serial",
              "OK   linha 5 balança", "OK   linha 5 etiqueta", "OK   impressora", "OK   relógio",
              "OK   papel ZELTA_USER"})
            QVERIFY2(r.out.contains(QString::fromUtf8(item)),
                     qPrintable(QString("%1 missing:\n%2").arg(QString::fromUtf8(item), relato)));
    } else {
        // Exactly 1, not merely nonzero, so a host that crashed or hung doesn't pass as one that
        // reported a fault.
        QVERIFY2(r.codigo == 1, qPrintable(relato));
        const QStringList falhas = r.falhas();
        // An empty list would get through the loop below unnoticed, and first() needs an element.
        QVERIFY2(!falhas.isEmpty(), qPrintable(relato));
        const QRegularExpression esperado(linhasFail);
        // Every FAIL line has to match, so one fault that also upsets the check of other equipment
        // fails the case.
        for (const QString& l : falhas)
            QVERIFY2(esperado.match(l).hasMatch(), qPrintable(QString("unexpected: %1\n%2").arg(l, relato)));
        QVERIFY2(falhas.first().contains(" -> "), "a FAIL line says what to do");
    }
    QVERIFY2(!relato.contains("demo-role") && !relato.contains("errada"), "a password was printed");
    if (falha != "papel") {
        QSqlQuery q(pa::openConnection("tst_comissionamento_uso", spec));
        QVERIFY(q.exec("SELECT COUNT(*) FROM zelta_ven.layout_exp WHERE data_utilizacao IS NOT NULL"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        // Lets go of the result and its connection before the connection is closed by name.
        q = QSqlQuery();
        pa::closeConnection("tst_comissionamento_uso");
    }
}

void TstErpHostComissionamento::etiqueta_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("caso");
    // Two databases by three cases give six rows, named like "sqlite, good label".
    for (const char* db : {"sqlite", "postgres"})
        for (const char* caso : {"good label", "validation refusal", "layout failure"})
            QTest::newRow(qPrintable(QString("%1, %2").arg(db, caso))) << QString(db) << QString(caso);
}

void TstErpHostComissionamento::etiqueta() {
    QFETCH(QString, db);
    QFETCH(QString, caso);
    PA_OPEN_TEST_DB(t, db, true);
    const QString pasta = m_dir.filePath(
        QString("etiqueta-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[ ,]+"), "-"));
    QVERIFY(QDir().mkpath(pasta + "/tmp"));
    const QString saida = pasta + "/etiquetas.prn";
    sql(t->spec, {QString("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = '%1'").arg(saida)});
    // Layout 9003 is broken here and chosen by the record further down; the two places must name
    // the same layout for the failure to happen.
    if (caso == "layout failure")
        sql(t->spec, {"UPDATE zelta_ven.layout_exp SET sql = 'SELECT nada FROM tabela_inexistente "
                      "WHERE :CODIGO_PRODUTO IS NOT NULL' WHERE id_layout_exp = 9003"});
    const QString ini =
        t->isPostgres()
            ? QString(
                  "[Database]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\nRolePassword=demo-role\n")
                  .arg(t->spec.host)
                  .arg(t->spec.port)
                  .arg(t->spec.database, t->spec.user)
            : QString("[Database]\nDriver=QSQLITE\nName=%1\nUser=ZELTA_DEMO\nRolePassword=demo-role\n")
                  .arg(t->spec.database);
    escrever(pasta + "/p.ini", ini + QString("[Station]\nTempFolder=%1/tmp\n").arg(pasta));

    // The documented example of the package, as the demo plant takes it.
    QFile exemplo(QString::fromLocal8Bit(qgetenv("PA_SOURCE_DIR")) + "/packaging/exemplo-etiqueta.json");
    // PA_SOURCE_DIR is read from the environment when the test runs, not fixed at build time. If
    // it is unset the path begins at /packaging and this check normally stops the case.
    QVERIFY(exemplo.open(QIODevice::ReadOnly));
    QJsonObject registro = QJsonDocument::fromJson(exemplo.readAll()).object();
    // Text that isn't valid JSON also ends up as an empty object, so this catches a damaged
    // example as well.
    QVERIFY(!registro.isEmpty());
    if (caso == "validation refusal") registro["pesoLiquido"] = 0;
    if (caso == "layout failure") registro["idLayoutImpressao"] = 9003;
    const QString arquivo = pasta + "/registro.json";
    escrever(arquivo, QString::fromUtf8(QJsonDocument(registro).toJson()));

    QVariant antes, depois;
    // Counted right before and right after the run, so the difference is what this one label did
    // to the production table.
    QCOMPARE(contarLotes(t->spec, &antes), QString());
    const Execucao r = erpHost({"--config", pasta + "/p.ini", "--print-label", arquivo});
    QCOMPARE(contarLotes(t->spec, &depois), QString());
    const QString relato = r.out + r.err;
    const QStringList resultado =
        r.out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^Etiqueta "));
    // One record must give one result line; success and failure both begin with "Etiqueta ", so
    // either is found here.
    QVERIFY2(resultado.size() == 1, qPrintable(relato));
    if (caso == "good label") {
        QVERIFY2(r.codigo == 0, qPrintable(relato));
        // Captures the box number and the row id, which are then followed into the printed label
        // and the database.
        const QRegularExpressionMatch m =
            QRegularExpression("^Etiqueta impressa: caixa (\\d+), lote_entrada (\\d+)$")
                .match(resultado.first());
        QVERIFY2(m.hasMatch(), qPrintable(relato));
        QCOMPARE(depois.toInt(), antes.toInt() + 1);
        QFile label(saida);
        QVERIFY(label.open(QIODevice::ReadOnly));
        const QByteArray zpl = label.readAll();
        // ^XA opens a label in ZPL. The box number from the result line must also appear in what
        // was printed.
        QVERIFY2(zpl.contains("^XA") && zpl.contains(m.captured(1).toLatin1()), zpl.constData());
        QSqlQuery q(t->db());
        QVERIFY(q.exec(QString("SELECT numero_caixa FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = %1")
                           .arg(m.captured(2))));
        QVERIFY2(q.next(), "the lote_entrada row the result names");
        QCOMPARE(q.value(0).toString(), m.captured(1));
    } else {
        QVERIFY2(r.codigo == 1, qPrintable(relato));
        QVERIFY2(resultado.first().startsWith("Etiqueta não impressa: caixa "), qPrintable(relato));
        // Neither a refused label nor a cancelled one leaves its production row.
        QCOMPARE(depois.toInt(), antes.toInt());
        // Both a file that was never created and one left empty count as nothing printed.
        QVERIFY2(!QFile::exists(saida) || QFile(saida).size() == 0, "nothing reached the printer");
        // The two failures differ in the cancellation part of the message: a refused record has
        // none, while a layout that fails carries reason 03 and the database's own error,
        // recognised by the missing table's name.
        if (caso == "validation refusal") {
            QVERIFY2(resultado.first().contains("Peso inválido!") &&
                         resultado.first().endsWith("(cancelamento: nenhum)"),
                     qPrintable(relato));
        } else {
            QVERIFY2(resultado.first().contains("(cancelamento: 03-Erro ao Imprimir Etiqueta"),
                     qPrintable(relato));
            QVERIFY2(resultado.first().contains("tabela_inexistente"), qPrintable(relato));
        }
        // The batch's message was printed as the headless station prints its message boxes.
        QVERIFY2(r.out.contains("[Mensagem] "), qPrintable(relato));
    }
}

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TstErpHostComissionamento)
#include "tst_erphost_comissionamento.moc"
