// Template layouts and label texts: filling, the parameter list, printing a demo box label to a
// file, a network printer and the print system, and every failure with its message.
#include "LabelTestSupport.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "PaTestDb.h"
#include "U_Datamodule_Library.h"
#include "U_EtiquetaZPL.h"
#include "U_SaidaImpressora.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace pa;

namespace {

// The demo box label at 203 dpi, filled from demoParametros().
const char* const kCaixa203 = "^XA\n^CI28\n^PW812\n^LL1218\n"
                              "^FO40,40^A0N,44,44^FB732,2,0,L^FDPicanha Bovina Resfriada^FS\n"
                              "^FO40,150^A0N,30,30^FDProduto: 100101^FS\n"
                              "^FO40,200^GB732,3,3^FS\n"
                              "^FO40,230^A0N,36,36^FDPeso liquido: 12,345 kg^FS\n"
                              "^FO40,285^A0N,30,30^FDPeso bruto: 13,100 kg   Tara: 0,755 kg^FS\n"
                              "^FO40,340^A0N,30,30^FDProducao: 15/12/2026   Validade: 14/01/2027^FS\n"
                              "^FO40,395^A0N,30,30^FDLote: 000042^FS\n"
                              "^FO560,395^A0N,30,30^FDSIF 1234^FS\n"
                              "^FO40,470^BY3^BCN,160,Y,N,N^FD00001234007^FS\n"
                              "^XZ\r\n";

// Values the layouts' data queries take by name. They are typed rather than formatted: in
// kCaixa203 the number 42.0 appears as 000042, 12.345 as 12,345 and the production date without
// its time. The product description is not in the list; it is read from the database through
// CODIGO_PRODUTO. The weights agree with one another: 12.345 net and 0.755 tare make 13.1 gross.
void demoParametros(TParametrosEtiquetaList& l) {
    l.Add("CODIGO_PRODUTO", ftString, "100101");
    l.Add("PESO_LIQUIDO", ftFloat, 12.345);
    l.Add("PESO_BRUTO", ftFloat, 13.1);
    l.Add("TARA_CAIXA", ftFloat, 0.755);
    l.Add("TARA_EMBALAGEM", ftFloat, 0.0);
    l.Add("DATA_PRODUCAO", ftDateTime, QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    l.Add("DATA_VALIDADE", ftDateTime, QDateTime(QDate(2027, 1, 14), QTime(0, 0)));
    l.Add("NUMERO_LOTE", ftFloat, 42.0);
    l.Add("NUMERO_CAIXA", ftString, "00001234007");
}

// A file that is missing and one that is empty both give an empty result, so tests that expect no
// file ask QFile::exists instead.
QByteArray lerArquivo(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// For statements without parameters; a colon name in the text would be left without a value.
void executar(const QString& sql) {
    TQuery q;
    q.SQL.SetText(sql);
    q.ExecSQL();
}

} // namespace

// Settings, the current printer and the working directory belong to the whole process. Tests that
// change a network wait or the directory put it back, and the CUPS tests choose their printer at
// the start, so that the order of the tests does not matter.
class TstEtiquetaZPL : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void preencherModelo_data();
    void preencherModelo();
    void textoDoValor_data();
    void textoDoValor();
    void listaParametros();
    void textoParaArquivo();
    void textoEmBrancoNaoEnvia_data();
    void textoEmBrancoNaoEnvia();
    void textoParaRede();
    void esperasDeRedeInvalidas_data();
    void esperasDeRedeInvalidas();
    void falhasDeEnvio_data();
    void falhasDeEnvio();
    void redeQueNaoLe();
    void textoParaPrn();
    void genericPorCups();
    void genericSemImpressoraUsaAtual();
    void tsprnPorCups();
    void printLayoutDemo_data() { test::addDialectRows(); }
    void printLayoutDemo();
    void valoresHostis_data();
    void valoresHostis();
    void aliasSemAspas_data() { test::addDialectRows(); }
    void aliasSemAspas();
    void demonstracaoComoAntes_data();
    void demonstracaoComoAntes();
    void printLayoutResolucoes_data();
    void printLayoutResolucoes();
    void printLayoutFalhas_data();
    void printLayoutFalhas();
    void resolucaoDaEstacao_data() { test::addDialectRows(); }
    void resolucaoDaEstacao();

private:
    // One folder for the whole run, in which files stay for later rows. A test that expects no
    // file therefore deletes it first or uses a name of its own.
    QTemporaryDir m_dir;
};

void TstEtiquetaZPL::initTestCase() {
    QVERIFY(pa::test::ownSettingsFile());
    // Fixes the connect wait for the run; esperasDeRedeInvalidas sets this same value again after
    // trying bad ones.
    setSetting(QString::fromLatin1(saida::kTcpConnectTimeout), 3000);
    QVERIFY(m_dir.isValid());
    // The module runs in the plant's locale.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

// colunas and valores run in parallel: value i belongs to column i. A plain placeholder takes the
// value as it is, while one with UNICODE reads it as hexadecimal UTF-16 code units, low byte
// first, so that 4100 is 0x0041, the letter A.
void TstEtiquetaZPL::preencherModelo_data() {
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<QStringList>("colunas");
    QTest::addColumn<QStringList>("valores");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("placeholder") << "^FD<<PRODUTO>>^FS" << QStringList{"PRODUTO"} << QStringList{"Picanha"}
                                 << "^FDPicanha^FS";
    QTest::newRow("every occurrence") << "<<A>>-<<A>>" << QStringList{"A"} << QStringList{"1"} << "1-1";
    QTest::newRow("own case present replaces other cases too")
        << "<<Produto>> <<PRODUTO>>" << QStringList{"PRODUTO"} << QStringList{"X"} << "X X";
    // PostgreSQL folds unquoted aliases to lower case; the templates write them in upper case.
    QTest::newRow("only another case is filled too")
        << "<<produto>>" << QStringList{"PRODUTO"} << QStringList{"X"} << "X";
    QTest::newRow("upper-case placeholder of a lower-case column")
        << "<<PESO>>|<<UNICODE NOME>>" << QStringList{"peso", "nome"} << QStringList{"1,5", "4100"}
        << "1,5|A";
    // Both columns match the placeholder when case is ignored, and the earlier one wins even
    // though the later one is spelled exactly like it.
    QTest::newRow("the first of two columns equal but for case")
        << "<<a>>" << QStringList{"A", "a"} << QStringList{"1", "2"} << "1";
    QTest::newRow("unknown placeholder is left alone") << "<<OUTRO>> <<UNICODE OUTRO>>" << QStringList{"A"}
                                                       << QStringList{"1"} << "<<OUTRO>> <<UNICODE OUTRO>>";
    // The inner two brackets on each side form the placeholder, and the outer pair remains as text
    // around the value.
    QTest::newRow("stray angle brackets") << "<<<A>>>" << QStringList{"A"} << QStringList{"1"} << "<1>";
    QTest::newRow("lower-case column name")
        << "<<peso>>" << QStringList{"peso"} << QStringList{"1,5"} << "1,5";
    // One column can serve both forms in the same template: 4100 4200 is decoded to AB, and the
    // plain placeholder prints the eight digits.
    QTest::newRow("unicode placeholder")
        << "<<UNICODE NOME>>|<<NOME>>" << QStringList{"NOME"} << QStringList{"41004200"} << "AB|41004200";
    // F45D is U+5DF4 and 7F89 is U+897F, the two characters expected.
    QTest::newRow("unicode beyond latin") << "^FD<<UNICODE TXT>>^FS" << QStringList{"TXT"}
                                          << QStringList{"F45D7F89"} << QString::fromUtf8("^FD巴西^FS");
    QTest::newRow("unicode in another case")
        << "<<unicode NOME>> <<UNICODE NOME>>" << QStringList{"NOME"} << QStringList{"4100"} << "A A";
    QTest::newRow("column without placeholder")
        << "^XA^XZ" << QStringList{"A", "B"} << QStringList{"1", "2"} << "^XA^XZ";
    // A null value still counts as a known column, so the placeholder disappears; one of an
    // unknown column stays in the text.
    QTest::newRow("null value empties") << "[<<A>>]" << QStringList{"A"} << QStringList{QString()} << "[]";
    // Filled in one pass: a value is never searched for placeholders.
    QTest::newRow("placeholder inside a value")
        << "<<A>>|<<B>>" << QStringList{"A", "B"} << QStringList{"<<B>>", "x"} << "<<B>>|x";
    QTest::newRow("unicode placeholder inside a value")
        << "<<A>>|<<B>>" << QStringList{"A", "B"} << QStringList{"<<UNICODE B>>", "4100"}
        << "<<UNICODE B>>|4100";
    // Values in field data keep printing as they read, but can neither end the field nor start a
    // command: the field takes hexadecimal escapes (^FH), "^" "~" and "_" are written as escapes.
    QTest::newRow("value ending the label")
        << "^XA^FO10,10^FD<<P>>^FS^XZ" << QStringList{"P"} << QStringList{"1^XZ^XA^FDforjada^FS^XZ"}
        << "^XA^FO10,10^FH^FD1_5EXZ_5EXA_5EFDforjada_5EFS_5EXZ^FS^XZ";
    // The tilde starts control commands, which a printer obeys even in the middle of a label; it
    // is written as _7E.
    QTest::newRow("control command in a value")
        << "^XA^FD<<P>>^FS^XZ" << QStringList{"P"} << QStringList{"1~JA"} << "^XA^FH^FD1_7EJA^FS^XZ";
    // Once ^FH is added, an underscore anywhere in the field would start an escape. The template's
    // own two underscores and the one in the second value therefore become _5F, although the caret
    // in the first value is what made ^FH necessary.
    QTest::newRow("the field's own text and every value of it are escaped together")
        << "^FDLote_<<A>>_<<B>>^FS" << QStringList{"A", "B"} << QStringList{"x^y", "1_2"}
        << "^FH^FDLote_5Fx_5Ey_5F1_5F2^FS";
    QTest::newRow("field variable data")
        << "^FV<<A>>^FS" << QStringList{"A"} << QStringList{"^"} << "^FH^FV_5E^FS";
    // Decoding comes before escaping: 5E00 5800 5A00 is first ^XZ and then _5EXZ. In the opposite
    // order the caret would slip through, as the digits contain none.
    QTest::newRow("unicode value ending the label")
        << "^FD<<UNICODE T>>^FS" << QStringList{"T"} << QStringList{"5E0058005A00"} << "^FH^FD_5EXZ^FS";
    // The decision is made field by field. The first holds a caret and gets ^FH, so its underscore
    // is escaped too; the second holds only an underscore, which is ordinary text without ^FH.
    QTest::newRow("a field of its own for each value")
        << "^FD<<A>>^FS^FD<<B>>^FS" << QStringList{"A", "B"} << QStringList{"a_^", "b_"}
        << "^FH^FDa_5F_5E^FS^FDb_^FS";
    // An underscore alone is no reason to add ^FH, so such labels keep their exact bytes.
    QTest::newRow("nothing to escape prints as before")
        << "^XA^FD<<A>>^FS^XZ" << QStringList{"A"} << QStringList{"A_B <C> 50%"} << "^XA^FDA_B <C> 50%^FS^XZ";
    // Where the template itself asks for escapes, the value may already contain them: _1D keeps
    // its meaning and only the caret is rewritten.
    QTest::newRow("field that takes escapes already")
        << "^FH^FD<<A>>^FS" << QStringList{"A"} << QStringList{"_1D01^x"} << "^FH^FD_1D01_5Ex^FS";
    QTest::newRow("field with its own escape character")
        << "^FH\\^FD<<A>>^FS" << QStringList{"A"} << QStringList{"a_~"} << "^FH\\^FDa_\\7E^FS";
    // ^FH holds up to the next ^FS, so the second field needs one of its own.
    QTest::newRow("escapes end with the field")
        << "^FH^FDx^FS^FD<<A>>^FS" << QStringList{"A"} << QStringList{"^"} << "^FH^FDx^FS^FH^FD_5E^FS";
    // Anywhere else in a command a value cannot hold a command prefix at all.
    QTest::newRow("value among a command's parameters")
        << "^FO<<X>>,10^FDa^FS" << QStringList{"X"} << QStringList{"10^XZ~JA"} << "^FO10XZJA,10^FDa^FS";
    // The template has no printer commands, so there is nothing a caret could break and the value
    // goes in unchanged.
    QTest::newRow("text that is no printer language is left alone")
        << "Caixa <<A>>" << QStringList{"A"} << QStringList{"^XA"} << "Caixa ^XA";
}

void TstEtiquetaZPL::preencherModelo() {
    QFETCH(QString, modelo);
    QFETCH(QStringList, colunas);
    QFETCH(QStringList, valores);
    QFETCH(QString, esperado);
    QCOMPARE(PreencherModelo(modelo, colunas, valores), esperado);
}

// Covers the types a database may return for the same column. Text is reformatted only when the
// whole of it is a stored date and time; one character more, as in the last row, and it stays as
// it is.
void TstEtiquetaZPL::textoDoValor_data() {
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<QString>("texto");
    QTest::newRow("null") << QVariant() << "";
    // A number without a fraction prints no decimal part, which keeps codes held as floating point
    // readable. A fraction gets the decimal comma.
    QTest::newRow("whole float") << QVariant(1234.0) << "1234";
    QTest::newRow("float") << QVariant(12.5) << "12,5";
    QTest::newRow("integer") << QVariant(qlonglong(7)) << "7";
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 12, 15), QTime(8, 5, 9)))
                               << "15/12/2026 08:05:09";
    // A time of midnight is taken as a plain date and left out.
    QTest::newRow("midnight") << QVariant(QDateTime(QDate(2026, 12, 15), QTime(0, 0))) << "15/12/2026";
    QTest::newRow("stored date-time text") << QVariant("2026-12-15 08:05:09") << "15/12/2026 08:05:09";
    QTest::newRow("other text") << QVariant("2026-12-15x") << "2026-12-15x";
}

void TstEtiquetaZPL::textoDoValor() {
    QFETCH(QVariant, valor);
    QFETCH(QString, texto);
    QCOMPARE(TextoDoValor(valor), texto);
}

void TstEtiquetaZPL::listaParametros() {
    TParametrosEtiquetaList l;
    QCOMPARE(l.Add("NUMERO_CAIXA", ftString, "1"), 0);
    QCOMPARE(l.Add(new TParametrosEtiqueta{"Peso", 2.5, ftFloat}), 1);
    // Add does not replace an entry of the same name: the list grows to three, and lookups, which
    // ignore case, keep finding the first.
    QCOMPARE(l.Add("numero_caixa", ftString, "second"), 2);
    QCOMPARE(l.Count(), 3);
    QVERIFY(l.GetParam("peso"));
    QCOMPARE(l.Params("PESO")->valor.toDouble(), 2.5);
    QCOMPARE(l.GetParam("Numero_Caixa")->valor.toString(), QString("1")); // the first of equal names
    // An unknown name gives a null pointer, so callers have to test it. An index out of range
    // throws instead, as Get(3) does below for a list whose last index is 2.
    QVERIFY(!l.GetParam("DATA"));
    QCOMPARE(l.Items(1)->nome, QString("Peso"));
    QVERIFY_THROWS_EXCEPTION(pa::Exception, l.Get(3));
}

void TstEtiquetaZPL::textoParaArquivo() {
    const QString arq = m_dir.filePath("porta.txt");
    {
        // The block closes the file before the label is written. The old content is longer than
        // the label, so without truncation its tail would remain after the line end.
        QFile f(arq);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old content that is longer than the label");
    }
    const QString texto = QString::fromUtf8("^XA^FDAçúcar 巴西^FS^XZ");
    enviarTextoPorta(texto, arq);
    // The text goes out as UTF-8 with one CR LF added.
    QCOMPARE(lerArquivo(arq), texto.toUtf8() + "\r\n");
}

void TstEtiquetaZPL::textoEmBrancoNaoEnvia_data() {
    QTest::addColumn<QString>("texto");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("white space") << " \r\n\t ";
}

void TstEtiquetaZPL::textoEmBrancoNaoEnvia() {
    QFETCH(QString, texto);
    const QString arq = m_dir.filePath("branco.txt");
    // The rows share this file name, so a file from an earlier row must not count as output of
    // this one.
    QFile::remove(arq);
    enviarTextoPorta(texto, arq);
    QVERIFY(!QFile::exists(arq));
    // Not even an unreachable printer is tried.
    enviarTextoPorta(texto, QStringLiteral("tcp://127.0.0.1:%1").arg(labeltest::portaFechada()));
}

void TstEtiquetaZPL::textoParaRede() {
    labeltest::ImpressoraSimulada imp;
    QVERIFY(imp.iniciar());
    const QString texto = QString::fromUtf8("^XA^FDLinguiça^FS^XZ");
    // The simulator adds what it receives to a single file, so two sends must give the same bytes
    // twice, with nothing lost between the two calls.
    enviarTextoPorta(texto, imp.destino());
    enviarTextoPorta(texto, imp.destino().toUpper()); // the scheme in any case
    const QByteArray esperado = texto.toUtf8() + "\r\n";
    QCOMPARE(imp.esperar(esperado.size() * 2), esperado + esperado);
}

// Waits of the network printer set to zero, below zero or to no number fall back to the
// defaults: the label still reaches a printer that is there.
void TstEtiquetaZPL::esperasDeRedeInvalidas_data() {
    QTest::addColumn<QVariant>("espera");
    QTest::newRow("zero") << QVariant(0);
    QTest::newRow("negative") << QVariant(-1);
    QTest::newRow("no number") << QVariant("abc");
}

void TstEtiquetaZPL::esperasDeRedeInvalidas() {
    QFETCH(QVariant, espera);
    labeltest::ImpressoraSimulada imp;
    QVERIFY(imp.iniciar());
    setSetting(QString::fromLatin1(saida::kTcpConnectTimeout), espera);
    setSetting(QString::fromLatin1(saida::kTcpWriteTimeout), espera);
    // The error is kept and compared later, so that both waits are set back before a failing check
    // can leave the function.
    QString erro;
    try {
        enviarTextoPorta(QStringLiteral("^XA^XZ"), imp.destino());
    } catch (const pa::Exception& e) {
        erro = e.Message();
    }
    setSetting(QString::fromLatin1(saida::kTcpConnectTimeout), 3000);
    setSetting(QString::fromLatin1(saida::kTcpWriteTimeout), 10000);
    QCOMPARE(erro, QString());
    // Eight bytes: six characters and the CR LF.
    QCOMPARE(imp.esperar(8), QByteArray("^XA^XZ\r\n"));
}

// Two messages are told apart: one for a destination that cannot be opened, and one for a
// destination that opens but does not take the data. The first names the destination as the caller
// wrote it.
void TstEtiquetaZPL::falhasDeEnvio_data() {
    QTest::addColumn<QString>("destino");
    QTest::addColumn<QString>("mensagem");
    const QString fechada = QStringLiteral("tcp://127.0.0.1:%1").arg(labeltest::portaFechada());
    QTest::newRow("folder that does not exist")
        << "/nonexistent/folder/lpt1"
        << "Problemas ao abrir a porta /nonexistent/folder/lpt1 da impressora !";
    QTest::newRow("network printer not listening")
        << fechada << "Problemas ao abrir a porta " + fechada + " da impressora !";
    QTest::newRow("network printer without a port")
        << "tcp://127.0.0.1"
        << "Problemas ao abrir a porta tcp://127.0.0.1 da impressora !";
    // Linux lets /dev/full be opened but fails each write as if the disk were full, which reaches
    // the send message without a printer.
    QTest::newRow("device that refuses the data") << "/dev/full"
                                                  << "Problemas ao enviar dados para a impressora !";
}

void TstEtiquetaZPL::falhasDeEnvio() {
    QFETCH(QString, destino);
    QFETCH(QString, mensagem);
    try {
        enviarTextoPorta(QStringLiteral("^XA^XZ"), destino);
        QFAIL("no error raised");
    } catch (const pa::Exception& e) {
        QCOMPARE(e.Message(), mensagem);
    }
}

// A network printer that accepts the connection but never takes the data: the write times out.
void TstEtiquetaZPL::redeQueNaoLe() {
    // The test never accepts the connection. The system completes it for a listening socket all
    // the same, so connecting succeeds and the failure has to come from the write.
    QTcpServer parado;
    QVERIFY(parado.listen(QHostAddress::LocalHost, 0));
    // A short wait keeps the test quick; the usual value is set again before the comparison.
    setSetting(QString::fromLatin1(saida::kTcpWriteTimeout), 300);
    const QString destino = QStringLiteral("tcp://127.0.0.1:%1").arg(parado.serverPort());
    QString mensagem;
    try {
        // 32 MiB is far more than the socket buffers of both ends hold. A normal label would fit
        // into them and appear to be sent.
        enviarTextoPorta(QString(32 * 1024 * 1024, QLatin1Char('X')), destino);
    } catch (const pa::Exception& e) {
        mensagem = e.Message();
    }
    setSetting(QString::fromLatin1(saida::kTcpWriteTimeout), 10000);
    QCOMPARE(mensagem, QStringLiteral("Problemas ao enviar dados para a impressora !"));
}

// "PRN" is a file name for label texts (the print-file routine treats it as the printer).
void TstEtiquetaZPL::textoParaPrn() {
    const QString antes = QDir::currentPath();
    // The relative name PRN is resolved against the working directory, so it is moved to the
    // test's folder and restored before the result is read.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    enviarTextoPorta(QStringLiteral("^XA^XZ"), QStringLiteral("PRN"));
    QDir::setCurrent(antes);
    QCOMPARE(lerArquivo(m_dir.filePath("PRN")), QByteArray("^XA^XZ\r\n"));
}

void TstEtiquetaZPL::genericPorCups() {
    PA_REQUIRE_CUPS();
    PA_START_CUPS_PRINTER(imp);
    // The current printer is deliberately one that does not exist. The label can arrive only if
    // the queue is found by the word generic, and the last check shows that the queue found has
    // become the current printer.
    saida::SelecionarImpressora(QStringLiteral("NoSuchQueue"));
    const QString texto = QString::fromUtf8("^XA^FDCoração^FS^XZ");
    enviarTextoPorta(texto, QStringLiteral("generic"));
    // Raw: the bytes exactly, nothing added.
    QCOMPARE(imp.esperar(texto.toUtf8().size()), texto.toUtf8());
    QCOMPARE(saida::ImpressoraAtual(), labeltest::filaCups());
}

void TstEtiquetaZPL::genericSemImpressoraUsaAtual() {
    PA_REQUIRE_CUPS();
    PA_START_CUPS_PRINTER(imp);
    // Here the name to search for matches no queue, so the job has to fall back on the current
    // printer, which must therefore be a real one.
    saida::SelecionarImpressora(labeltest::filaCups());
    imprimirRaw(QStringLiteral("no printer has this in its name"), QStringLiteral("^XA^FDatual^FS^XZ"));
    // Seventeen bytes, the length of the text: raw jobs get no CR LF.
    QCOMPARE(imp.esperar(17), QByteArray("^XA^FDatual^FS^XZ"));
    QCOMPARE(saida::ImpressoraAtual(), labeltest::filaCups());
    // A current printer that is not installed: the job fails silently.
    saida::SelecionarImpressora(QStringLiteral("NoSuchQueue"));
    imprimirRaw(QStringLiteral("no printer has this in its name"), QStringLiteral("x"));
    saida::SelecionarImpressora(labeltest::filaCups());
}

void TstEtiquetaZPL::tsprnPorCups() {
    PA_REQUIRE_CUPS();
    PA_START_CUPS_PRINTER(imp);
    saida::SelecionarImpressora(labeltest::filaCups());
    enviarTextoPorta(QStringLiteral("Caixa 123"), QStringLiteral("TSPRN"));
    // Nine characters and the CR LF: TSPRN adds the line end that the generic route leaves out.
    QCOMPARE(imp.esperar(11), QByteArray("Caixa 123\r\n"));
}

// Runs once for each database and sends one layout over several routes. An empty second argument
// to PrintLayout means the layout's own data query, and a filled one takes its place. The third
// selects the resolution and the fourth the layout.
void TstEtiquetaZPL::printLayoutDemo() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    const QString arq = m_dir.filePath("demo-" + db + ".zpl");
    TParametrosEtiquetaList l;
    demoParametros(l);
    QVERIFY(l.PrintLayout(arq, QString(), QStringLiteral("1"), 9001));
    QCOMPARE(QString::fromUtf8(lerArquivo(arq)), QString::fromUtf8(kCaixa203));

    TQuery uso;
    // Printing also stamps the layout with its date of use, which is read back from the database.
    uso.SQL.Add("SELECT data_utilizacao FROM zelta_ven.layout_exp WHERE id_layout_exp = 9001");
    uso.Open();
    QVERIFY(!uso.Fields(0).IsNull());

    // To a network printer and through the print system, byte for byte.
    labeltest::ImpressoraSimulada imp;
    QVERIFY(imp.iniciar());
    QVERIFY(l.PrintLayout(imp.destino(), QString(), QStringLiteral("1"), 9001));
    QCOMPARE(imp.esperar(int(qstrlen(kCaixa203))), QByteArray(kCaixa203));
    // Asked with a plain condition and not with PA_REQUIRE_CUPS, which would skip the rest of the
    // test where no print system is running.
    if (labeltest::cupsDisponivel()) {
        PA_START_CUPS_PRINTER(cups);
        QVERIFY(l.PrintLayout(QStringLiteral("GENERIC"), QString(), QStringLiteral("1"), 9001));
        QByteArray semFim = QByteArray(kCaixa203);
        semFim.chop(2); // raw jobs carry no line end
        QCOMPARE(cups.esperar(int(semFim.size())), semFim);
    }

    // A replacement data query with two rows prints two labels.
    const QString arq2 = m_dir.filePath("demo2-" + db + ".zpl");
    QVERIFY(l.PrintLayout(
        arq2, QStringLiteral("SELECT 'A' AS \"PRODUTO\" FROM dual UNION ALL SELECT 'B' FROM dual"),
        QStringLiteral("1"), 9001));
    QVERIFY(lerArquivo(arq2).contains("^FDB^FS")); // the file is rewritten per label: the last one stays

    // Raw columns print in the plant's formats on every database.
    QVERIFY(l.PrintLayout(
        arq2,
        QStringLiteral("SELECT 12.5 AS \"PESO_LIQUIDO\", :DATA_PRODUCAO AS \"LOTE\", "
                       "p.descricao AS \"PRODUTO\" FROM zelta_ven.produto p WHERE p.sequencial_produto = 1"),
        QStringLiteral("1"), 9001));
    // The number gets its decimal comma. The date and time, passed in as a parameter and returned
    // under another column name, prints in full, like the values in textoDoValor_data.
    const QByteArray bruto = lerArquivo(arq2);
    QVERIFY2(bruto.contains("Peso liquido: 12,5 kg") && bruto.contains("Lote: 15/12/2026 10:00:00"),
             bruto.constData());
}

// A box number or a product description (data of the line and of the database) that holds printer
// commands or a placeholder prints as text on the one label of the box.
void TstEtiquetaZPL::valoresHostis_data() {
    // esperado is a piece of the label around the changed field, with the command before it, so
    // that it also shows where ^FH was put.
    QTest::addColumn<QString>("caixa");
    QTest::addColumn<QString>("descricao");
    QTest::addColumn<QByteArray>("esperado");
    const QString descricao = QStringLiteral("Picanha Bovina Resfriada");
    QTest::newRow("box number ending the label")
        << "1^XZ^XA^FO0,0^FDforjada^FS^XZ" << descricao
        << QByteArray("^BCN,160,Y,N,N^FH^FD1_5EXZ_5EXA_5EFO0,0_5EFDforjada_5EFS_5EXZ^FS\n^XZ\r\n");
    QTest::newRow("box number with a control command")
        << "1~JA" << descricao << QByteArray("^BCN,160,Y,N,N^FH^FD1_7EJA^FS\n^XZ\r\n");
    QTest::newRow("description ending the label")
        << "00001234007"
        << "Picanha^XZ^XA^FDfalsa^FS^XZ"
        << QByteArray("^FB732,2,0,L^FH^FDPicanha_5EXZ_5EXA_5EFDfalsa_5EFS_5EXZ^FS\n");
    // NUMERO_CAIXA is a real column of this label, yet its placeholder inside the description
    // stays as text, because values are not searched again.
    QTest::newRow("description holding a placeholder")
        << "00001234007"
        << "Picanha <<NUMERO_CAIXA>> <<UNICODE SIF>>"
        << QByteArray("^FB732,2,0,L^FDPicanha <<NUMERO_CAIXA>> <<UNICODE SIF>>^FS\n");
}

void TstEtiquetaZPL::valoresHostis() {
    QFETCH(QString, caixa);
    QFETCH(QString, descricao);
    QFETCH(QByteArray, esperado);
    PA_OPEN_TEST_DB(t, "sqlite", true);
    // Changes the very product that demoParametros names, so the layout's query returns the
    // altered description. The box number takes the other way in, through the parameter list.
    TQuery upd;
    upd.SQL.Add("UPDATE zelta_ven.produto SET descricao = :d WHERE codigo_produto = '100101'");
    upd.ParamByName("d").setAsString(descricao);
    upd.ExecSQL();
    TParametrosEtiquetaList l;
    demoParametros(l);
    l.GetParam("NUMERO_CAIXA")->valor = caixa;
    const QString arq = m_dir.filePath("hostil.zpl");
    QVERIFY(l.PrintLayout(arq, QString(), QStringLiteral("1"), 9001));
    const QByteArray zpl = lerArquivo(arq);
    QVERIFY2(zpl.contains(esperado), zpl.constData());
    // One start, one end and no tilde: whatever the value holds, the printer sees a single label
    // and no control command. The letters XZ may still occur, but without a caret before them.
    QCOMPARE(zpl.count("^XA"), 1);
    QCOMPARE(zpl.count("^XZ"), 1);
    QCOMPARE(zpl.count("~"), 0);
}

// A data query whose aliases are not quoted: PostgreSQL names its columns in lower case, the
// template writes the placeholders in upper case.
void TstEtiquetaZPL::aliasSemAspas() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    // The aliases are written produto and Codigo, the template has PRODUTO and CODIGO. PostgreSQL
    // returns both names in lower case, so exact matching would leave the placeholders on the
    // label.
    executar("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
             "layout_etiqueta) VALUES (9110, 'sem aspas', "
             "'SELECT p.descricao AS produto, p.codigo_produto AS Codigo FROM zelta_ven.produto p "
             "WHERE p.codigo_produto = :CODIGO_PRODUTO', 1, 1, '^XA^FD<<PRODUTO>> <<CODIGO>>^FS^XZ')");
    TParametrosEtiquetaList l;
    demoParametros(l);
    const QString arq = m_dir.filePath("sem-aspas-" + db + ".zpl");
    QVERIFY(l.PrintLayout(arq, QString(), QStringLiteral("1"), 9110));
    QCOMPARE(lerArquivo(arq), QByteArray("^XA^FDPicanha Bovina Resfriada 100101^FS^XZ\r\n"));
}

// The template layouts of the demo plant print byte for byte what they printed before values were
// made safe for the printer (their values hold nothing that needs it), at every resolution.
void TstEtiquetaZPL::demonstracaoComoAntes_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<double>("id");
    QTest::addColumn<QString>("resolucao");
    // Two databases, two layouts and three resolutions make twelve rows.
    for (const char* db : {"sqlite", "postgres"})
        for (const int id : {9001, 9002})
            for (const char* resolucao : {"1", "2", "3"})
                QTest::addRow("%s %d resolution %s", db, id, resolucao)
                    << QString::fromLatin1(db) << double(id) << QString::fromLatin1(resolucao);
}

void TstEtiquetaZPL::demonstracaoComoAntes() {
    QFETCH(QString, db);
    QFETCH(double, id);
    QFETCH(QString, resolucao);
    PA_OPEN_TEST_DB(t, db, true);
    const QString arq = m_dir.filePath(QStringLiteral("demo-%1-%2-%3.zpl").arg(db).arg(id).arg(resolucao));
    TParametrosEtiquetaList l;
    demoParametros(l);
    QVERIFY(l.PrintLayout(arq, QString(), resolucao, id));
    // The time of printing changes with each run, so it is replaced by a fixed mark before the
    // comparison.
    const QByteArray obtido = labeltest::semHorario(lerArquivo(arq));
    // The reference name has no database in it, for example demo-9001-1.zpl. SQLite and PostgreSQL
    // are thus held to the same bytes, and a difference between them fails one of the two rows.
    QCOMPARE(obtido, labeltest::referencia(QStringLiteral("demo-%1-%2.zpl").arg(id).arg(resolucao), obtido));
}

// The print width shows which template was used: 812 dots at 203 dpi, 1218 at 300 and 2436 at 600.
void TstEtiquetaZPL::printLayoutResolucoes_data() {
    QTest::addColumn<QString>("resolucao");
    QTest::addColumn<QByteArray>("marca"); // "" = nothing sent
    QTest::newRow("300 dpi") << "2" << QByteArray("^PW1218\n");
    QTest::newRow("600 dpi") << "3" << QByteArray("^PW2436\n");
    QTest::newRow("unknown resolution sends nothing") << "4" << QByteArray();
}

void TstEtiquetaZPL::printLayoutResolucoes() {
    QFETCH(QString, resolucao);
    QFETCH(QByteArray, marca);
    PA_OPEN_TEST_DB(t, "sqlite", true);
    const QString arq = m_dir.filePath("res" + resolucao + ".zpl");
    TParametrosEtiquetaList l;
    demoParametros(l);
    // The result is true for the unknown resolution too. Sending nothing is not reported as an
    // error, and the date of use is expected in that row as well.
    QVERIFY(l.PrintLayout(arq, QString(), resolucao, 9001));
    if (marca.isEmpty())
        QVERIFY(!QFile::exists(arq));
    else
        QVERIFY(lerArquivo(arq).contains(marca));
    TQuery uso;
    uso.SQL.Add("SELECT data_utilizacao FROM zelta_ven.layout_exp WHERE id_layout_exp = 9001");
    uso.Open();
    QVERIFY(!uso.Fields(0).IsNull());
}

// The identifier is a floating-point number so that the row with 9100.5 can be written. The
// layouts 9100 to 9102 are created by the test itself, each lacking something different.
void TstEtiquetaZPL::printLayoutFalhas_data() {
    QTest::addColumn<double>("id");
    QTest::addColumn<QString>("resolucao");
    QTest::addColumn<QString>("retirar"); // parameter left out of the list
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("no such layout") << 12345.0 << "1"
                                    << ""
                                    << "Layout Etiqueta (12345) não localizado. Por favor verifique.";
    // Layout 9003 is treated like one that does not exist, as this route prints templates only.
    QTest::newRow("field layout is not a template")
        << 9003.0 << "1"
        << ""
        << "Layout Etiqueta (9003) não localizado. Por favor verifique.";
    // The query of layout 9100 consists of two blanks, which count as empty.
    QTest::newRow("blank data query")
        << 9100.0 << "1"
        << ""
        << "O campo Comando SQL do Layout Etiqueta (9100) está vazio. Por favor verifique.";
    // Layout 9101 has a 300 dpi template only. No other resolution stands in for the missing one,
    // and the message names the field to fill in.
    QTest::newRow("no 203 dpi template")
        << 9101.0 << "1"
        << ""
        << "O campo Código ZPL 203 dpi do Layout Etiqueta (9101) está vazio. Por favor verifique.";
    QTest::newRow("no 300 dpi template")
        << 9102.0 << "2"
        << ""
        << "O campo Código ZPL 300 dpi do Layout Etiqueta (9102) está vazio. Por favor verifique.";
    QTest::newRow("no 600 dpi template")
        << 9102.0 << "3"
        << ""
        << "O campo Código ZPL 600 dpi do Layout Etiqueta (9102) está vazio. Por favor verifique.";
    // Layout 9100 exists, so rounding the number would find it and give the message about the
    // blank query. The identifier appears with a point, not with the comma used on labels.
    QTest::newRow("fractional identifier") << 9100.5 << "1"
                                           << ""
                                           << "Layout Etiqueta (9100.5) não localizado. Por favor verifique.";
    QTest::newRow("parameter not provided") << 9001.0 << "1"
                                            << "CODIGO_PRODUTO"
                                            << "Parâmetro (CODIGO_PRODUTO) informado no SQL do Layout de "
                                               "Etiqueta (9001) não previsto na Rotina de Impressão";
    // The asterisk is no parameter name but a sign for the test to leave the list complete and
    // spoil one value. The 6 in the message is the number of the type ftFloat, with which
    // PESO_LIQUIDO was added.
    QTest::newRow("value that does not fit its type")
        << 9001.0 << "1"
        << "*"
        << "Atenção Problemas no parâmetro PESO_LIQUIDO com valor abc e tipo de dados 6";
}

void TstEtiquetaZPL::printLayoutFalhas() {
    QFETCH(double, id);
    QFETCH(QString, resolucao);
    QFETCH(QString, retirar);
    QFETCH(QString, mensagem);
    PA_OPEN_TEST_DB(t, "sqlite", true);
    executar("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
             "layout_etiqueta) "
             "VALUES (9100, 'sem sql', '  ', 1, 1, '^XA^XZ')");
    executar("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
             "layout_etiqueta_300dpi) "
             "VALUES (9101, 'sem 203', 'SELECT 1 A FROM dual', 1, 1, '^XA^XZ')");
    executar("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
             "layout_etiqueta) "
             "VALUES (9102, 'so 203', 'SELECT 1 A FROM dual', 1, 1, '^XA^XZ')");
    TParametrosEtiquetaList l;
    demoParametros(l);
    // Renaming the entry has the effect of removing it, since the query's parameter no longer
    // finds its name in the list.
    if (retirar == "*")
        l.GetParam("PESO_LIQUIDO")->valor = QStringLiteral("abc");
    else if (!retirar.isEmpty())
        l.GetParam(retirar)->nome = QStringLiteral("OUTRO");
    const QString arq = m_dir.filePath("falha.zpl");
    QFile::remove(arq);
    try {
        l.PrintLayout(arq, QString(), resolucao, id);
        QFAIL("no error raised");
    } catch (const pa::Exception& e) {
        QCOMPARE(e.Message(), mensagem);
    }
    // An error must come before any output: a label printed in part or with a missing value would
    // be worse than none.
    QVERIFY(!QFile::exists(arq));
}

void TstEtiquetaZPL::resolucaoDaEstacao() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    // The station row inserted below belongs to company 7 as well; under another company it would
    // not be found.
    executar("{CALL zelta.pkg_zelta.set_empresa(7)}");
    QCOMPARE(ResolucaoImpressoraZebra(), QString("1")); // no station row
    TQuery ins;
    ins.SQL.Add("INSERT INTO zelta_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, "
                "resolucao_impressora_zebra) VALUES (1, 7, :estacao, NULL)");
    // The row is found by the name of the machine running the test, so it cannot be a fixed text.
    ins.ParamByName("estacao").setAsString(NomeEstacao());
    ins.ExecSQL();
    // A row without a value gives 1, the same default as no row at all.
    QCOMPARE(ResolucaoImpressoraZebra(), QString("1")); // never set
    executar("UPDATE zelta_pcp.parametro_balanca SET resolucao_impressora_zebra = '3'");
    // The session keeps the row it read for a minute; one that forgets reads the edit.
    QCOMPARE(ResolucaoImpressoraZebra(), QString("1"));
    // Drops what the session remembers, so the next call reads the table and sees 3 without
    // waiting for the minute to pass.
    EsquecerSessaoConhecida();
    QCOMPARE(ResolucaoImpressoraZebra(), QString("3"));
}

QTEST_MAIN(TstEtiquetaZPL)
#include "tst_etiquetazpl.moc"
