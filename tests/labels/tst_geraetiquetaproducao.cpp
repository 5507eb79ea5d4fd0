// The label record, the print lock, the window steps of a label batch, print files sent to ports
// and the print system, and printing a label with template and field layouts of the database.
#include "LabelTestSupport.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "P_UiCall.h"
#include "PaTestDb.h"
#include "U_EtiquetaZPL.h"
#include "U_GeraEtiquetaProducao.h"
#include "U_SaidaImpressora.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cups/cups.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pa;

namespace {

// A snapshot of one message taken while it is announced. The batch keeps just its latest message
// in its own fields, so the text, the font size and the error-sound flag are copied out together
// for the tests to compare later.
struct Mensagem {
    QString texto;
    int fonte;
    bool som;
};

// A label batch as the steps see it; the database steps that undo or mark a box only record
// that they were asked for.
class EtiquetaTeste : public TGeraEtiquetaTesteiraBase {
public:
    QList<Mensagem> mensagens;
    // The reasons handed to cancelarImpressao, in order. The tests compare the two-digit prefixes
    // as well: a layout error, for example, leaves a "03-" entry with the message shown, followed
    // by "04-Falha na impressão".
    QStringList cancelamentos;
    int marcacoes = 0;
    // The message is recorded before the base class handles it, so it counts even when the base
    // has no window left to show it on. passosSemJanela depends on this order. The list has no
    // lock: when a worker runs the batch, read it only after the worker's completion has been
    // waited for.
    void mostrarMensagem() override {
        mensagens << Mensagem{mensagemSincronizada, tamanhoFonteMsg, disparaSomErro};
        TGeraEtiquetaTesteiraBase::mostrarMensagem();
    }
    QStringList textos() const {
        QStringList t;
        for (const Mensagem& m : mensagens)
            t << m.texto;
        return t;
    }

protected:
    // Keeps just the reason, so a failing label leaves the test database as the fixture made it
    // and the tests can count how many cancellations one label asks for.
    void cancelarImpressao(const QString& motivo) override { cancelamentos << motivo; }
    void marcarRegistroAbate() override { ++marcacoes; }
};

// A file that cannot be opened gives the same empty array as an empty file. Tests that must tell
// the two apart, such as arquivoParaPorta, ask QFile::exists as well.
QByteArray lerArquivo(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, so rows of a data-driven test can reuse one file name without leftovers from a longer
// earlier content. QVERIFY returns from this helper alone: after a failed open the test is marked
// as failed, but the calling test function continues.
void escreverArquivo(const QString& caminho, const QByteArray& dados) {
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dados);
}

void executar(const QString& sql) {
    TQuery q;
    q.SQL.SetText(sql);
    q.ExecSQL();
}

// Adds one record, meaning one output line of a field layout, printed in the order of ordem for
// every data row. With fixo 1 the fields are padded to their tamanho; with 0 they follow each
// other at their natural length. The arguments are plain integers, so they are put straight into
// the statement.
void registro(int id, int layout, int ordem, int fixo) {
    executar(QStringLiteral(
                 "INSERT INTO zelta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, "
                 "fixo) VALUES (%1, %2, %3, %4)")
                 .arg(id)
                 .arg(layout)
                 .arg(ordem)
                 .arg(fixo));
}

// Adds one field to a record. For tipo "C" conteudo is the literal text to print; for "V" and "U"
// it is the name of a column of the layout's query, "U" being hexadecimal text. The fixture sets
// elimina to 1 on fields whose value is to be printed without surrounding blanks.
void campo(int id, int reg, int ordem, const QString& tipo, const QVariant& formato, const QVariant& tamanho,
           const QString& conteudo, int elimina) {
    TQuery q;
    q.SQL.Add(
        "INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, "
        "formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (:id, :reg, :ordem, :tipo, :formato, "
        ":tamanho, :conteudo, 'campo', :elimina)");
    q.ParamByName("id").setAsInteger(id);
    q.ParamByName("reg").setAsInteger(reg);
    q.ParamByName("ordem").setAsInteger(ordem);
    q.ParamByName("tipo").setAsString(tipo);
    // formato and tamanho may be null variants, which say nothing about the column they are meant
    // for. The type is therefore declared before the value is set, and a null is still bound as
    // text or as an integer.
    q.ParamByName("formato").setDataType(ftString).setValue(formato);
    q.ParamByName("tamanho").setDataType(ftInteger).setValue(tamanho);
    q.ParamByName("conteudo").setAsString(conteudo);
    q.ParamByName("elimina").setAsInteger(elimina);
    q.ExecSQL();
}

// Adds a field layout: novo_layout stays NULL, in contrast to the template layout 9505, which sets
// it to 1. The description matters to the tests, because error messages quote it after the number,
// as in "9503 - Inativa!". ativo is a variant so that a layout can also be stored with the column
// left null.
void layout(int id, const QString& descricao, const QString& sql, const QVariant& ativo) {
    TQuery q;
    q.SQL.Add("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout) "
              "VALUES (:id, :descricao, :sql, :ativo, NULL)");
    q.ParamByName("id").setAsInteger(id);
    q.ParamByName("descricao").setAsString(descricao);
    q.ParamByName("sql").setAsString(sql);
    q.ParamByName("ativo").setDataType(ftInteger).setValue(ativo);
    q.ExecSQL();
}

// Boxes of two rows and the field layouts of the tests.
void fixtureCampos() {
    // The column ordem is not printed. It exists for the ORDER BY of the base query, so that CX1
    // comes out before CX2 on both databases and the output can be compared byte for byte.
    executar("CREATE TABLE zelta_ven.tst_etiqueta (caixa VARCHAR(20), produto VARCHAR(40), peso NUMERIC, "
             "data_prod TIMESTAMP, texto_hex VARCHAR(200), ordem INTEGER)");
    executar("INSERT INTO zelta_ven.tst_etiqueta VALUES ('CX1', 'Picanha', 12.5, '2026-12-15 08:00:00', "
             "'41004300', 1)");
    executar("INSERT INTO zelta_ven.tst_etiqueta VALUES ('CX2', 'Alcatra', 0.25, '2026-12-16 09:00:00', "
             "'F45D7F89', 2)");
    // The box number is matched with LIKE, so one query serves three kinds of test: "CX%" selects
    // both rows, "CX1" a single one and "NADA" none.
    const QString base =
        QStringLiteral("SELECT caixa, produto, peso, data_prod, texto_hex FROM zelta_ven.tst_etiqueta "
                       "WHERE caixa LIKE :NUMERO_CAIXA ORDER BY ordem");
    // 9501: a fixed-width record and a free record per row.
    layout(9501, "Campos", base, 1);
    registro(950101, 9501, 1, 1);
    registro(950102, 9501, 2, 0);
    // Worked through for CX1: "Picanha" is padded to 12 characters, 12.5 becomes "12,500" by the
    // format 990D000 and is padded to 8, then "|" follows, giving "Picanha     12,500  |".
    // Changing a width here also changes kLinhasCampos.
    campo(1, 950101, 1, "V", QVariant(), 12, "PRODUTO", 0);
    campo(2, 950101, 2, "V", "990D000", 8, "PESO", 0);
    campo(3, 950101, 3, "C", QVariant(), 1, "|", 0);
    campo(4, 950102, 1, "C", QVariant(), QVariant(), "Caixa: ", 0);
    // This record has no widths, so the blank at the end of "Caixa: " and the single blank of
    // field 6 must survive as they are: the line reads "Caixa: CX1 15/12/2026". The next field
    // names its column in lower case while others use capitals, so the lookup has to ignore case.
    campo(5, 950102, 2, "V", QVariant(), QVariant(), "caixa", 1);
    campo(6, 950102, 3, "C", QVariant(), QVariant(), " ", 0);
    campo(7, 950102, 4, "V", "DD/MM/YYYY", QVariant(), "DATA_PROD", 0);
    // 9502: one text, with a field of hexadecimal UTF-16 text.
    layout(9502, "Texto unico", base, 1);
    registro(950201, 9502, 1, 0);
    campo(11, 950201, 1, "C", QVariant(), QVariant(), "^XA", 0);
    // The hexadecimal digits are UTF-16 units with the low byte first: 41004300 is 0041 and 0043,
    // printed as "AC". With the box number and the two literals the first row becomes
    // "^XAACCX1^XZ".
    campo(12, 950201, 2, "U", QVariant(), QVariant(), "TEXTO_HEX", 0);
    campo(13, 950201, 3, "V", QVariant(), QVariant(), "CAIXA", 1);
    campo(14, 950201, 4, "C", QVariant(), QVariant(), "^XZ", 0);
    // 9503: inactive; 9504: no row; 9506: a column whose name holds a double quote; 9507: ATIVO
    // never set.
    layout(9503, "Inativa", base, 0);
    layout(9507, "Sem situacao", base, QVariant());
    // This query is able to return rows. It comes out empty because layoutCamposFalhas asks for
    // box "NADA", which no row matches; another box number would make the layout print.
    layout(9504, "Vazia", base + QStringLiteral(" "), 1);
    // Inside a quoted SQL identifier two double quotes stand for one, so the column is really
    // called A"B, which is the name that field 21 asks for.
    layout(9506, "Aspas", QStringLiteral("SELECT caixa AS \"A\"\"B\" FROM zelta_ven.tst_etiqueta"), 1);
    registro(950601, 9506, 1, 0);
    campo(21, 950601, 1, "V", QVariant(), QVariant(), "A\"B", 0);
    // ZPL from the product column, through a print file (9508) and as one text (9509).
    layout(9508, "ZPL arquivo", base, 1);
    // Layouts 9508 and 9509 build the same ZPL around the product, but 9509 also has a "U" field.
    // They give layoutCamposValoresHostis both ways of printing, through a print file and as one
    // text, with the same product value.
    registro(950801, 9508, 1, 0);
    campo(31, 950801, 1, "C", QVariant(), QVariant(), "^XA^FO10,10^FD", 0);
    campo(32, 950801, 2, "V", QVariant(), QVariant(), "PRODUTO", 1);
    campo(33, 950801, 3, "C", QVariant(), QVariant(), "^FS^XZ", 0);
    layout(9509, "ZPL texto", base, 1);
    registro(950901, 9509, 1, 0);
    campo(41, 950901, 1, "C", QVariant(), QVariant(), "^XA^FO10,10^FD", 0);
    campo(42, 950901, 2, "V", QVariant(), QVariant(), "PRODUTO", 1);
    campo(43, 950901, 3, "U", QVariant(), QVariant(), "TEXTO_HEX", 0);
    campo(44, 950901, 4, "C", QVariant(), QVariant(), "^FS^XZ", 0);
    // A template layout whose data query is blank.
    executar("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
             "layout_etiqueta) "
             "VALUES (9505, 'Modelo sem SQL', ' ', 1, 1, '^XA^XZ')");
}

// Removes a file, a link (not what it points to) or a folder with its content.
void removerCaminho(const QString& caminho) {
    const QFileInfo fi(caminho);
    // The link test has to come first. isFile and isDir look at what a link points to, so a link
    // to a folder would otherwise have that folder's content removed, and a dangling link, being
    // neither, would stay behind. A path that does not exist is ignored.
    if (fi.isSymLink() || fi.isFile())
        QFile::remove(caminho);
    else if (fi.isDir())
        QDir(caminho).removeRecursively();
}

// Mode bits of a file or folder itself (a link is not followed); -1 when there is none.
int modo(const QString& caminho) {
    // lstat is used because a planted link would otherwise report the mode of its target. The mask
    // 07777 keeps the set-id and sticky bits besides the permissions, so a comparison with 0700
    // also demands that none of those is set.
    struct stat st {};
    return ::lstat(QFile::encodeName(caminho).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Everything under a folder, links not followed: names, kinds, content and modification times
// (to the nanosecond), so that a file written there and removed again shows too.
QStringList retrato(const QString& pasta) {
    // Two portraits are equal when nothing under the folder changed between them. A folder that
    // does not exist gives an empty list, so "still absent" compares as equal too.
    QStringList r;
    const auto uma = [&](const QString& caminho) {
        struct stat st {};
        if (::lstat(QFile::encodeName(caminho).constData(), &st) != 0) return;
        QString linha =
            QDir(pasta).relativeFilePath(caminho) +
            QStringLiteral(" %1 %2.%3").arg(st.st_mode).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
        // Only regular files are hashed. Reading a link by its name would open its target, and a
        // folder has no bytes of its own to read.
        if (S_ISREG(st.st_mode))
            linha += QLatin1Char(' ') +
                     QCryptographicHash::hash(lerArquivo(caminho), QCryptographicHash::Sha1).toHex();
        r << linha;
    };
    // The folder itself is part of the portrait. Creating and removing an entry directly inside it
    // changes its modification time, which is how a file that is already gone again can still be
    // noticed.
    uma(pasta);
    // Links are not followed, because the FollowSymlinks flag is absent. The Hidden and System
    // flags are needed so that dot files and dangling links are listed as well.
    QDirIterator it(pasta, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        uma(it.next());
    // QDirIterator promises no particular order, so the lines are sorted to make two portraits
    // comparable.
    r.sort();
    return r;
}

// What the print folder holds, hidden entries included.
QStringList conteudo(const QString& pasta) {
    // QDir::System is what makes dangling links appear. Without it the row of arquivosPlantados
    // that plants one would see an empty folder.
    return QDir(pasta).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                 QDir::Name);
}

// The print file of layout 9501 for both boxes: four lines of 21 characters, each with its line
// end, 92 bytes in all. The spooler receives it exactly like this. The port tests strip the line
// ends and add one at the very end, because enviarArquivoPorta joins the lines.
const QByteArray kLinhasCampos = "Picanha     12,500  |\r\nCaixa: CX1 15/12/2026\r\n"
                                 "Alcatra     0,250   |\r\nCaixa: CX2 16/12/2026\r\n";

} // namespace

// Qt Test runs the slots in the order declared here and pairs each test with the slot of the same
// name plus _data. The tests share the temporary folders and the print folder inside them, so a
// test that puts files in the print folder has to take them out again: others compare its content
// with an empty list.
class TstGeraEtiquetaProducao : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void copiaDaEtiqueta();
    void isento_data();
    void isento();
    void valorInformado_data();
    void valorInformado();
    void travaImpressao();
    void passosDaJanela();
    void passosSemJanela_data();
    void passosSemJanela();
    void passosAusentes();
    void copiaDasConsultas();
    void arquivoParaPorta_data();
    void arquivoParaPorta();
    void arquivoParaPortaFalhas_data();
    void arquivoParaPortaFalhas();
    void arquivoParaRede();
    void arquivoPorCups();
    void arquivoSpool();
    void nomeArquivoImpressao();
    void arquivosPlantados_data();
    void arquivosPlantados();
    void pastaConfigurada();
    // The rows supply the column "db", which the test fetches to choose the database it opens. The
    // tests that call this therefore run once for each of those rows.
    void layoutCampos_data() { test::addDialectRows(); }
    void layoutCampos();
    void layoutNaThreadDeEtiqueta_data() { test::addDialectRows(); }
    void layoutNaThreadDeEtiqueta();
    void layoutCamposSemArquivo_data() { test::addDialectRows(); }
    void layoutCamposSemArquivo();
    void layoutCamposFalhas_data();
    void layoutCamposFalhas();
    void layoutCamposEnvioFalha();
    void layoutCamposValoresHostis_data();
    void layoutCamposValoresHostis();
    void layoutCamposArquivoIncompleto();
    void layoutCamposSemNomeLivre();
    void layoutCamposSpool();
    void layoutModelo_data() { test::addDialectRows(); }
    void layoutModelo();
    void layoutsDeDemonstracao_data() { test::addDialectRows(); }
    void layoutsDeDemonstracao();
    void layoutInexistenteEncerraLote();
    void segundoLayoutAusente_data();
    void segundoLayoutAusente();
    void parametrosInternos();

private:
    // Holds the output files, the print files written by hand and the configured folder of
    // pastaConfigurada. Its content stays between tests, which is why they remove an old
    // destination file before printing.
    QTemporaryDir m_dir;
    // Stands in for the system's temporary folder. It is a member so that it outlives all tests:
    // the folder is deleted when the object is destroyed.
    QTemporaryDir m_temp;
    TEtiqueta etiquetaCampos(const QString& destino) const;
};

void TstGeraEtiquetaProducao::initTestCase() {
    QVERIFY(pa::test::ownSettingsFile());
    setHeadless(true);
    QVERIFY(m_dir.isValid());
    QVERIFY(m_temp.isValid());
    // Print files go to the system's temporary folder: a private one here.
    qputenv("TMPDIR", m_temp.path().toLocal8Bit());
    // Proves that Qt took the variable up. If initTestCase fails, Qt Test runs none of the tests,
    // and that matters here because some of them delete and plant entries called ZELTA under
    // QDir::tempPath().
    QCOMPARE(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());
}

TEtiqueta TstGeraEtiquetaProducao::etiquetaCampos(const QString& destino) const {
    TEtiqueta e;
    // The box number does two jobs. As a LIKE pattern it selects both fixture rows, and it also
    // names the print file, "etiqueta_CX%", which the tests for planted links, taken names and the
    // job title rely on.
    e.numeroCaixa = QStringLiteral("CX%");
    e.portaImpressora = destino;
    e.idLayoutImpressao = 9501;
    return e;
}

void TstGeraEtiquetaProducao::copiaDaEtiqueta() {
    TEtiqueta e;
    e.qtdEtiquetas = 5;
    e.etiquetaInterna = true;
    e.atualizarQuantidadeEtiquetasInternasImpressas = true;
    e.parametrosAdicionais = QList<TParametroAdicional>{{"LINHA", "L1"}};
    e.dataBaseName = QStringLiteral("   ");
    e.numeroCaixa = QStringLiteral("123");
    e.listaLoteAbate = std::make_shared<TListaLoteAbate>();

    EtiquetaTeste caixa;
    // With false the record becomes a box batch. It keeps its quantity of 5, but the
    // internal-label flags are switched off and the additional parameters dropped, although the
    // record asked for them. A database name made of blanks gives the default "data_base".
    caixa.copiarEtiqueta(e, false);
    QCOMPARE(caixa.etiqueta.qtdEtiquetas, 5);
    QVERIFY(!caixa.etiqueta.etiquetaInterna);
    QVERIFY(!caixa.etiqueta.atualizarQuantidadeEtiquetasInternasImpressas);
    QVERIFY(!caixa.etiqueta.parametrosAdicionais);
    QCOMPARE(caixa.dataBaseNameThread, QString("data_base"));
    QCOMPARE(caixa.etiqueta.listaLoteAbate, e.listaLoteAbate); // handed over, not copied

    e.dataBaseName = QStringLiteral("  Outro ");
    EtiquetaTeste interna;
    // With true the quantity moves: the 5 goes to quantidadeEtiquetasInternas and the record's own
    // count becomes 1. The additional parameters are kept, and the database name is trimmed from "
    // Outro " to "Outro".
    interna.copiarEtiqueta(e, true);
    QCOMPARE(interna.etiqueta.qtdEtiquetas, 1);
    QCOMPARE(interna.quantidadeEtiquetasInternas, 5);
    QVERIFY(interna.etiqueta.etiquetaInterna);
    QVERIFY(interna.etiqueta.parametrosAdicionais);
    QCOMPARE(interna.etiqueta.parametrosAdicionais->value(0).valor, QString("L1"));
    QCOMPARE(interna.dataBaseNameThread, QString("Outro"));

    // The batch works on its own copy.
    e.numeroCaixa = QStringLiteral("999");
    QCOMPARE(caixa.etiqueta.numeroCaixa, QString("123"));
    QVERIFY(!caixa.processoTerminado());
}

void TstGeraEtiquetaProducao::isento_data() {
    QTest::addColumn<QString>("numero");
    QTest::addColumn<bool>("isento");
    QTest::newRow("upper") << "ISENTO" << true;
    QTest::newRow("lower") << "isento" << true;
    QTest::newRow("mixed") << "IsEnTo" << true;
    // The comparison ignores case but takes the whole text as it stands: a leading blank or one
    // more letter makes it an ordinary box number.
    QTest::newRow("blank around") << " ISENTO" << false;
    QTest::newRow("longer") << "ISENTOS" << false;
    QTest::newRow("empty") << "" << false;
}

void TstGeraEtiquetaProducao::isento() {
    QFETCH(QString, numero);
    QFETCH(bool, isento);
    QCOMPARE(NumeroCaixaIsento(numero), isento);
}

void TstGeraEtiquetaProducao::valorInformado_data() {
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<bool>("informado");
    // A value counts as given when it is neither null nor zero, and zero is recognised both as a
    // number and as the text "0". The typed null makes sure that the value's nullness is asked
    // for, not just whether the variant has a type.
    QTest::newRow("null") << QVariant() << false;
    QTest::newRow("typed null") << QVariant(QMetaType::fromType<double>()) << false;
    QTest::newRow("zero") << QVariant(0.0) << false;
    QTest::newRow("zero text") << QVariant("0") << false;
    QTest::newRow("number") << QVariant(12) << true;
    QTest::newRow("text") << QVariant("M") << true;
    QTest::newRow("date") << QVariant(QDate(2026, 1, 1)) << true;
}

void TstGeraEtiquetaProducao::valorInformado() {
    QFETCH(QVariant, valor);
    QFETCH(bool, informado);
    QCOMPARE(ValorInformado(valor), informado);
}

void TstGeraEtiquetaProducao::travaImpressao() {
    TFixCriticalSection& a = TFixCriticalSection::Instancia();
    QCOMPARE(&a, &TFixCriticalSection::Instancia());
    QVERIFY(sizeof(TFixCriticalSection) >= 96);
    // Starts as true, the opposite of what is expected, so the check below cannot pass merely
    // because the thread never reached its TryEnter.
    std::atomic_bool outroConseguiu{true};
    {
        std::lock_guard<TFixCriticalSection> g(a);
        std::unique_ptr<QThread> t(
            QThread::create([&] { outroConseguiu = TFixCriticalSection::Instancia().TryEnter(); }));
        t->start();
        QVERIFY(t->wait(10000));
    }
    QVERIFY(!outroConseguiu);
    // Once the guard's block has ended the lock must be free again. It is released by hand because
    // TryEnter was called without a guard; a lock left held here would block whoever prints next
    // in this process.
    QVERIFY(a.TryEnter());
    a.Release();
}

// From a worker, every step runs on the user-interface thread, in the order asked, and the
// worker waits for it; only the pallet query's failure reaches the operator.
void TstGeraEtiquetaProducao::passosDaJanela() {
    QStringList ordem;
    bool sempreNaJanela = true;
    QThread* janela = QThread::currentThread();
    // Every step passes through here. The flag can only go from true to false, so a single step on
    // a wrong thread is remembered until the end. The list needs no lock, since the steps are
    // expected on one thread, one after the other.
    const auto passo = [&](const QString& nome) {
        sempreNaJanela = sempreNaJanela && QThread::currentThread() == janela;
        ordem << nome;
    };
    QObject estacao;
    EtiquetaTeste t;
    TEtiqueta e;
    e.qtdEtiquetas = 3;
    // Ties the steps to a station object that lives on this thread, which decides where they run.
    // In passosSemJanela the same kind of context is what reveals that the station is gone.
    e.janela.contexto = UiContext(&estacao);
    e.janela.iniciarProgresso = [&](int max) { passo(QStringLiteral("progresso %1").arg(max)); };
    e.janela.avancarProgresso = [&] { passo("avanca"); };
    e.janela.textoStatus = [&](const QString& s) { passo(s); };
    e.janela.reabrirRastreabilidade = [&] { passo("rastreabilidade"); };
    // This step and the pallet step both throw, to show that they are treated differently. The
    // failure here is swallowed and the next step still runs; the pallet failure becomes a message
    // for the operator. Neither may end the worker.
    e.janela.reabrirResumo = [&] {
        passo("resumo");
        throw pa::Exception("resumo falhou");
    };
    e.janela.reabrirBuscaPallet = [&] {
        passo("pallet");
        throw pa::Exception("pallet falhou");
    };
    e.janela.atualizarSaldoProducao = [&] { passo("saldo"); };
    e.janela.confirmaPesagem = [&](bool v) { passo(v ? "painel visivel" : "painel oculto"); };
    t.copiarEtiqueta(e, false);

    // The end is announced through a completion: what the worker wrote is then visible here.
    const auto fim = std::make_shared<Completion>();
    // The completion is captured by value, so the worker holds its own reference to it. The guard
    // is the first object created and is destroyed last, so the end is announced after all steps,
    // and also when one of them throws.
    std::unique_ptr<QThread> w(QThread::create([&, fim] {
        Completion::Guard g(fim);
        t.iniciarProgresso();
        t.mostrarStatus(QStringLiteral("Etiquetas : 1 de 3"));
        t.avancarProgresso();
        t.reabrirRastreabilidade();
        t.reabrirResumo();
        t.reabrirBuscaPallet();
        t.atualizarSaldoProducao();
        t.mostrarConfirmacaoPesagem(true);
        t.mostrarConfirmacaoPesagem(false);
    }));
    w->start();
    // This wait has to keep serving user-interface calls, because the worker stands still at each
    // step until this thread has run it. A plain blocking wait would leave both threads waiting
    // for each other.
    QVERIFY(ThreadRegistry::waitFor(fim, 20000));
    QVERIFY(w->wait(20000));
    QVERIFY(sempreNaJanela);
    QCOMPARE(ordem, (QStringList{"progresso 3", "Etiquetas : 1 de 3", "avanca", "rastreabilidade", "resumo",
                                 "pallet", "saldo", "painel visivel", "painel oculto"}));
    // One message for two failing steps. Its text is a fixed sentence; the exception's own "pallet
    // falhou" does not appear in it.
    QCOMPARE(t.textos(), QStringList{"Problemas com a impressão da Etiqueta Pallet!"});
    QCOMPARE(t.mensagens[0].fonte, 20);
    QVERIFY(t.mensagens[0].som);
}

// A closed or freed station, or steps given without their window: no step runs, nothing is shown,
// and the worker goes on at once.
void TstGeraEtiquetaProducao::passosSemJanela_data() {
    QTest::addColumn<QString>("janela");
    QTest::newRow("freed") << "freed";
    QTest::newRow("closing") << "closing";
    QTest::newRow("no window given") << "none";
}

void TstGeraEtiquetaProducao::passosSemJanela() {
    QFETCH(QString, janela);
    // Atomic, because a step that ran by mistake could run on either thread. The expected value at
    // the end is zero.
    std::atomic_int chamados{0};
    auto estacao = std::make_unique<QObject>();
    TEtiqueta e;
    // For "none" the steps are filled in but the context keeps its default. The batch must then
    // treat them as absent instead of running them on the worker.
    if (janela != "none") e.janela.contexto = UiContext(estacao.get());
    e.janela.iniciarProgresso = [&](int) { ++chamados; };
    e.janela.textoStatus = [&](const QString&) { ++chamados; };
    e.janela.reabrirBuscaPallet = [&] {
        ++chamados;
        throw pa::Exception("pallet falhou");
    };
    e.janela.confirmaPesagem = [&](bool) { ++chamados; };
    EtiquetaTeste t;
    t.copiarEtiqueta(e, false);
    // The station disappears after copiarEtiqueta, so the batch already holds copies of the steps
    // and the context. In the first case the object is destroyed; in the second it still exists
    // but its context has been closed.
    if (janela == "freed")
        estacao.reset();
    else if (janela == "closing")
        closeUiContext(estacao.get());
    // The worker is waited for without running the event loop: a step waiting for this thread
    // would hang here. Its end is announced through a completion, so what it wrote is visible.
    const auto fim = std::make_shared<Completion>();
    std::unique_ptr<QThread> w(QThread::create([&, fim] {
        Completion::Guard g(fim);
        t.iniciarProgresso();
        t.mostrarStatus("x");
        t.reabrirBuscaPallet();
        t.mostrarConfirmacaoPesagem(true);
        // Without a window a message belongs to the module and would wait for this thread.
        if (janela != "none")
            t.TGeraEtiquetaTesteiraBase::mostrarMensagem("para a estacao fechada", 20, true);
    }));
    w->start();
    // Deliberately a different wait from ThreadRegistry::waitFor in the test before: this one
    // blocks the thread. If a step were still sent to it, the completion would not arrive within
    // the 20 seconds and the check would fail.
    QVERIFY(fim->wait(20000));
    QVERIFY(w->wait(20000));
    QCOMPARE(chamados.load(), 0);
    // Recorded by the batch, shown nowhere: the station is gone.
    QCOMPARE(t.textos(), janela == "none" ? QStringList() : QStringList{"para a estacao fechada"});
    // Not running the steps is not enough. None may be left in the queue either, where it would
    // run later against variables of this function that no longer exist.
    QCOMPARE(pendingUiCalls(), 0);
}

void TstGeraEtiquetaProducao::passosAusentes() {
    EtiquetaTeste t;
    // A default record has neither steps nor a window. Each call must then return without doing
    // anything, including the pallet step, which reports no failure when there is nothing to run.
    t.copiarEtiqueta(TEtiqueta{}, false);
    // The end is announced through a completion: what the worker wrote is then visible here.
    const auto fim = std::make_shared<Completion>();
    std::unique_ptr<QThread> w(QThread::create([&, fim] {
        Completion::Guard g(fim);
        t.iniciarProgresso();
        t.avancarProgresso();
        t.mostrarStatus("x");
        t.reabrirRastreabilidade();
        t.reabrirResumo();
        t.reabrirBuscaPallet();
        t.atualizarSaldoProducao();
        t.mostrarConfirmacaoPesagem(true);
    }));
    w->start();
    QVERIFY(ThreadRegistry::waitFor(fim, 20000));
    QVERIFY(w->wait(20000));
    QVERIFY(t.mensagens.isEmpty());
}

void TstGeraEtiquetaProducao::arquivoParaPorta_data() {
    QTest::addColumn<QByteArray>("arquivo");
    QTest::addColumn<QByteArray>("esperado"); // "" = nothing written
    // The lines are joined without their ends and a single line end is added at the very end. The
    // byte \xe7 comes out as it went in: the way to a port does not re-encode the text, unlike the
    // print system in arquivoPorCups.
    QTest::newRow("three lines become one")
        << QByteArray("Linha 1\r\nLinha \xe7\r\nLinha 3\r\n") << QByteArray("Linha 1Linha \xe7Linha 3\r\n");
    QTest::newRow("line feeds only") << QByteArray("A\nB\n") << QByteArray("AB\r\n");
    QTest::newRow("inner blanks stay") << QByteArray("  A  \r\n") << QByteArray("  A  \r\n");
    QTest::newRow("empty file sends nothing") << QByteArray() << QByteArray();
    // After the line ends are dropped nothing is left, which is treated like an empty file: the
    // destination is not even created, so no lone line end is sent.
    QTest::newRow("only line ends send nothing") << QByteArray("\r\n\r\n") << QByteArray();
}

void TstGeraEtiquetaProducao::arquivoParaPorta() {
    QFETCH(QByteArray, arquivo);
    QFETCH(QByteArray, esperado);
    const QString origem = m_dir.filePath("impressao.txt");
    const QString destino = m_dir.filePath("porta.out");
    // The rows share one destination. Without removing it, the output of an earlier row could
    // satisfy this one, and the check that nothing was written would fail for no reason.
    QFile::remove(destino);
    escreverArquivo(origem, arquivo);
    EtiquetaTeste t;
    // The result is a failure flag: false means that the file was sent or that there was nothing
    // to send, true means that it was not. arquivoParaPortaFalhas expects true throughout.
    QCOMPARE(t.enviarArquivoPorta(origem, destino), false);
    QVERIFY(t.mensagens.isEmpty());
    if (esperado.isEmpty())
        QVERIFY(!QFile::exists(destino));
    else
        QCOMPARE(lerArquivo(destino), esperado);
}

void TstGeraEtiquetaProducao::arquivoParaPortaFalhas_data() {
    QTest::addColumn<QString>("origem"); // "*" = a readable print file
    QTest::addColumn<QString>("destino");
    QTest::addColumn<QString>("mensagem"); // "" = none
    // A print file that does not exist is reported to the caller through the result alone; the
    // operator sees no message. A file that exists but cannot be read does produce one.
    QTest::newRow("missing print file") << "/nonexistent/etiqueta_1"
                                        << "/dev/null"
                                        << "";
    QTest::newRow("print file that cannot be read") << "dir"
                                                    << "/dev/null"
                                                    << "Problemas ao acessar o arquivo de impressão \"%1\"!";
    // Opens, then fails on the first read (address 0 of the process is never mapped).
    QTest::newRow("print file that fails while reading")
        << "/proc/self/mem"
        << "/dev/null" << QString::fromUtf8("Problemas ao ler o arquivo de impressão \"/proc/self/mem\"!");
    QTest::newRow("destination cannot be opened")
        << "*"
        << "/nonexistent/folder/lpt1"
        << "Problemas ao abrir a porta /nonexistent/folder/lpt1 da impressora !";
    // On Linux /dev/full opens normally and refuses each write as if the disk were full. The error
    // therefore comes up while sending and not while opening, which has a message of its own.
    QTest::newRow("destination refuses the data") << "*"
                                                  << "/dev/full"
                                                  << "Problemas ao enviar dados para a impressora !";
    const QString fechada = QStringLiteral("tcp://127.0.0.1:%1").arg(labeltest::portaFechada());
    QTest::newRow("network printer not listening")
        << "*" << fechada << "Problemas ao abrir a porta " + fechada + " da impressora !";
}

void TstGeraEtiquetaProducao::arquivoParaPortaFalhas() {
    QFETCH(QString, origem);
    QFETCH(QString, destino);
    QFETCH(QString, mensagem);
    if (origem == "*") {
        origem = m_dir.filePath("legivel.txt");
        escreverArquivo(origem, "A\r\n");
    } else if (origem == "dir") {
        origem = m_dir.filePath("uma-pasta");
        QVERIFY(QDir().mkpath(origem));
        // The folder's path is known only at run time, so the expected text carries a %1 that is
        // filled in here. A folder is used because it exists and yet cannot be opened as a file to
        // read.
        mensagem = mensagem.arg(origem);
    }
    EtiquetaTeste t;
    QCOMPARE(t.enviarArquivoPorta(origem, destino), true);
    if (mensagem.isEmpty()) {
        QVERIFY(t.mensagens.isEmpty());
    } else {
        QCOMPARE(t.textos(), QStringList{mensagem});
        QCOMPARE(t.mensagens[0].fonte, 20);
        QVERIFY(t.mensagens[0].som);
    }
}

void TstGeraEtiquetaProducao::arquivoParaRede() {
    labeltest::ImpressoraSimulada imp;
    QVERIFY(imp.iniciar());
    const QString origem = m_dir.filePath("rede.txt");
    escreverArquivo(origem, "L1\r\nL\xe9\r\n");
    EtiquetaTeste t;
    QCOMPARE(t.enviarArquivoPorta(origem, imp.destino()), false);
    QCOMPARE(imp.esperar(7), QByteArray("L1L\xe9\r\n"));
}

void TstGeraEtiquetaProducao::arquivoPorCups() {
    PA_REQUIRE_CUPS();
    PA_START_CUPS_PRINTER(imp);
    // Both sends below depend on this choice: "Generic" and "PRN" name a way of printing, not a
    // queue, so the queue has to be selected beforehand.
    saida::SelecionarImpressora(labeltest::filaCups());
    const QString origem = m_dir.filePath("cups.txt");
    escreverArquivo(origem, "A1\r\nB\xe7\r\n");
    EtiquetaTeste t;
    // "GENERIC": a raw job of the joined text (UTF-8, nothing added).
    QCOMPARE(t.enviarArquivoPorta(origem, QStringLiteral("Generic")), false);
    // The file holds the single byte \xe7, and the printer receives the two bytes C3 A7: on this
    // way the text is decoded and sent again as UTF-8. The joined text is 5 bytes long, without a
    // line end.
    QCOMPARE(imp.esperar(5), QByteArray("A1B\xc3\xa7"));
    // "PRN": a text document of the current printer.
    QCOMPARE(t.enviarArquivoPorta(origem, QStringLiteral("PRN")), false);
    // The simulated printer keeps what it received before, so the expected data contain both jobs:
    // 5 bytes from the first and 7 from the second, which ends with a line end, 12 together.
    QCOMPARE(imp.esperar(12), QByteArray("A1B\xc3\xa7") + QByteArray("A1B\xc3\xa7\r\n"));
    QVERIFY(t.mensagens.isEmpty());
}

void TstGeraEtiquetaProducao::arquivoSpool() {
    PA_REQUIRE_CUPS();
    PA_START_CUPS_PRINTER(imp);
    saida::SelecionarImpressora(labeltest::filaCups());
    const QString origem = m_dir.filePath("spool.txt");
    escreverArquivo(origem, "Linha 1\r\nLinha 2\r\n");
    EtiquetaTeste t;
    // Here the result is a number, 0 for success and an error code otherwise, unlike the yes-or-no
    // result of enviarArquivoPorta. The file goes out unchanged, its line ends included.
    QCOMPARE(t.enviarArquivoSpool(origem, QString()), 0);
    QCOMPARE(imp.esperar(18), QByteArray("Linha 1\r\nLinha 2\r\n"));
    QVERIFY(t.mensagens.isEmpty());

    QVERIFY(t.enviarArquivoSpool(origem, QStringLiteral("NoSuchQueue")) != 0);
    QCOMPARE(t.textos().value(0),
             QString::fromUtf8(
                 "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou use "
                 "impressão diretamente para porta da Impressora selecionando por exemplo a porta "
                 "\"LPT1\"!"));
    QCOMPARE(t.mensagens[0].fonte, 9);

    // The code depends on the system, so only the beginning of the message is compared.
    QVERIFY(t.enviarArquivoSpool(m_dir.filePath("nao-existe.txt"), labeltest::filaCups()) != 0);
    QVERIFY(t.textos().value(1).startsWith(QString::fromUtf8(
        "Problemas ao transferir dados da impressão para fila de Impressão!\r\rCódigo Técnico do Erro => ")));

    // The name of a queue that refuses jobs is supplied by the environment of the test run.
    // Without it the test stops here instead of trying a queue with no name.
    const QString rejeita = QString::fromLocal8Bit(qgetenv("PA_CUPS_REJECTING_QUEUE"));
    QVERIFY(!rejeita.isEmpty());
    const int codigo = t.enviarArquivoSpool(origem, rejeita);
    QVERIFY(codigo != 0);
    // The code returned to the caller and the code shown to the operator must be the same number,
    // so the expected text is built from the result of the call.
    QCOMPARE(t.textos().value(2),
             QString::fromUtf8("Problemas ao adicionar a impressão na fila de Impressão!\r\r"
                               "Código Técnico do Erro => ") +
                 QString::number(codigo));
    QCOMPARE(t.mensagens.size(), 3);
}

// Print files live in a folder of the station's own, owner only; each gets a folder of its own whose
// name cannot be foretold, and inside it the name the printer is shown: "etiqueta_" + box number,
// renamed while that name is in use.
void TstGeraEtiquetaProducao::nomeArquivoImpressao() {
    const QString pasta = TGeraEtiquetaTesteiraBase::pastaImpressao();
    // The path ends with a slash, and the tests below rely on that when they append file names to
    // it directly.
    QCOMPARE(pasta, QDir(QDir::tempPath()).filePath("ZELTA") + "/");
    QCOMPARE(modo(pasta), 0700);
    // Only a name is returned, but the private folder around it already exists when the call
    // returns. That folder is what reserves the name: the second call for box 123 finds it in use
    // although no file has been written yet.
    const QString a = TGeraEtiquetaTesteiraBase::nomeArquivoImpressao(pasta, "123");
    QCOMPARE(QFileInfo(a).fileName(), QString("etiqueta_123"));
    QVERIFY(a.startsWith(pasta));
    QCOMPARE(modo(QFileInfo(a).path()), 0700);
    QVERIFY(!QFileInfo(a).exists()); // made only when the label is written
    // The same box again while the first is in use: renamed, in another folder.
    const QString b = TGeraEtiquetaTesteiraBase::nomeArquivoImpressao(pasta, "123");
    QVERIFY2(QFileInfo(b).fileName().startsWith("etiqueta_123"), qPrintable(b));
    QVERIFY(QFileInfo(b).fileName() != "etiqueta_123");
    QVERIFY(QFileInfo(a).path() != QFileInfo(b).path());
    // The folder's name cannot be foretold: the same name once it is free gets another folder.
    QVERIFY(QDir(QFileInfo(a).path()).removeRecursively());
    const QString c = TGeraEtiquetaTesteiraBase::nomeArquivoImpressao(pasta, "123");
    QCOMPARE(QFileInfo(c).fileName(), QString("etiqueta_123"));
    QVERIFY(QFileInfo(c).path() != QFileInfo(a).path());
    // A box number never leaves the folder.
    const QString d = TGeraEtiquetaTesteiraBase::nomeArquivoImpressao(pasta, "../../x");
    // Each slash of the box number becomes an underscore while the dots stay, so "../../x" turns
    // into the plain file name ".._.._x" behind the prefix.
    QCOMPARE(QFileInfo(d).fileName(), QString("etiqueta_.._.._x"));
    QVERIFY(d.startsWith(pasta));
    // A leftover of that name counts as in use too; every renaming within the same second gives the
    // same taken name: the label stops.
    escreverArquivo(pasta + "etiqueta_55", "x");
    QVERIFY(QFileInfo(TGeraEtiquetaTesteiraBase::nomeArquivoImpressao(pasta, "55")).fileName() !=
            "etiqueta_55");
    // A renamed file gets the current time, to the second, after its name. Both this second and
    // the next are occupied, so the call meets a taken name even when the clock moves on between
    // here and the call.
    const QString agora = QDateTime::currentDateTime().toString("ddMMyy_HH_mm_ss");
    const QString segundo = QDateTime::currentDateTime().addSecs(1).toString("ddMMyy_HH_mm_ss");
    escreverArquivo(pasta + "etiqueta_56", "x");
    escreverArquivo(pasta + "etiqueta_56" + agora, "x");
    escreverArquivo(pasta + "etiqueta_56" + segundo, "x");
    QVERIFY_THROWS_EXCEPTION(EAbort, TGeraEtiquetaTesteiraBase::nomeArquivoImpressao(pasta, "56"));
    // Empties the print folder, since later tests expect to find nothing in it but what they put
    // there themselves.
    for (const QString& f : conteudo(pasta))
        removerCaminho(pasta + f);
}

// Someone plants something at the predictable place of the print files (the station runs with
// more rights than they have): the label still prints, nothing is written through a link or
// outside the station's folder, and that folder ends up a folder of ours that only we can enter.
void TstGeraEtiquetaProducao::arquivosPlantados_data() {
    QTest::addColumn<QString>("plantio");
    QTest::newRow("dangling link at the print file's name") << "link-arquivo-pendente";
    QTest::newRow("link to a file at the print file's name") << "link-arquivo";
    QTest::newRow("the folder is a dangling link") << "link-pasta-pendente";
    QTest::newRow("the folder is a link to another folder") << "link-pasta";
    QTest::newRow("the folder is open to everyone") << "pasta-aberta";
    QTest::newRow("a file in the folder's place") << "arquivo-no-lugar";
    QTest::newRow("the folder is someone else's") << "pasta-alheia";
}

void TstGeraEtiquetaProducao::arquivosPlantados() {
    QFETCH(QString, plantio);
    PA_OPEN_TEST_DB(t, "sqlite", false);
    fixtureCampos();
    const QString temp = QDir::tempPath();
    const QString zelta = temp + "/ZELTA";
    // Each row plants its own thing in this place, so whatever an earlier test or row left there
    // goes first.
    removerCaminho(zelta);
    QTemporaryDir fora; // where the links point
    QVERIFY(fora.isValid());
    const QString alvo = fora.filePath("alvo");
    QStringList plantados; // what the print folder holds that is not the station's
    if (plantio.startsWith("link-arquivo")) {
        QVERIFY(QDir().mkdir(zelta));
        if (plantio == "link-arquivo") escreverArquivo(alvo, "original");
        // The link carries the name that the label of etiquetaCampos would take, for its box
        // number "CX%". For the dangling case the target is not created, so a write through the
        // link would make a new file in fora, which the portraits would show.
        QVERIFY(QFile::link(alvo, zelta + "/etiqueta_CX%"));
        // The link itself must survive: the label takes another name, and afterwards the folder
        // holds this entry and no print file.
        plantados << "etiqueta_CX%";
    } else if (plantio == "link-pasta-pendente") {
        QVERIFY(QFile::link(fora.filePath("pasta"), zelta));
    } else if (plantio == "link-pasta") {
        QVERIFY(QDir().mkdir(fora.filePath("pasta")));
        QVERIFY(QFile::link(fora.filePath("pasta"), zelta));
    } else if (plantio == "pasta-aberta") {
        QVERIFY(QDir().mkdir(zelta));
        QVERIFY(::chmod(QFile::encodeName(zelta).constData(), 0777) == 0);
    } else if (plantio == "arquivo-no-lugar") {
        escreverArquivo(zelta, "x");
    } else if (plantio == "pasta-alheia") {
        // Giving a folder to another user needs root, so without it this one row is skipped while
        // the others still run.
        if (::geteuid() != 0) QSKIP("only root can make a folder of another user");
        QVERIFY(QDir().mkdir(zelta));
        escreverArquivo(zelta + "/deles", "deles");
        QVERIFY(::chown(QFile::encodeName(zelta + "/deles").constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(zelta).constData(), 65534, 65534) == 0);
    }
    // Taken after everything has been planted and before printing. Equality afterwards means that
    // nothing was created, changed or removed at the places the links point to.
    const QStringList foraAntes = retrato(fora.path());

    const QString destino = m_dir.filePath("plantado.out");
    QFile::remove(destino);
    EtiquetaTeste e;
    e.copiarEtiqueta(etiquetaCampos(destino), false);
    QVERIFY(e.imprimirLayout(false));
    QVERIFY2(e.mensagens.isEmpty(), qPrintable(e.textos().join(" / ")));
    QByteArray esperado = kLinhasCampos;
    // The destination is a port, so the lines arrive joined. Comparing the full text shows that
    // the label did not just survive the planted entry but printed completely.
    esperado.replace("\r\n", "");
    QCOMPARE(lerArquivo(destino), esperado + "\r\n");

    QCOMPARE(retrato(fora.path()), foraAntes);
    const QFileInfo pasta(zelta);
    QVERIFY(!pasta.isSymLink());
    QVERIFY(pasta.isDir());
    QCOMPARE(pasta.ownerId(), uint(::geteuid()));
    QCOMPARE(modo(zelta), 0700);
    QCOMPARE(conteudo(zelta), plantados);
    if (plantio == "pasta-alheia") {
        // Set aside whole, not entered.
        const QStringList aParte = QDir(temp).entryList({"ZELTA?*"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(aParte.size(), 1);
        QCOMPARE(lerArquivo(temp + "/" + aParte[0] + "/deles"), QByteArray("deles"));
        QCOMPARE(QFileInfo(temp + "/" + aParte[0]).ownerId(), 65534u);
    }
    // The pattern asks for at least one character after ZELTA, so it finds what was set aside but
    // not the station's folder itself. Clearing these entries keeps the count of one in the last
    // row correct.
    for (const QString& f : QDir(temp).entryList({"ZELTA?*"}, QDir::AllEntries | QDir::System | QDir::Hidden))
        removerCaminho(temp + "/" + f);
    for (const QString& f : plantados)
        removerCaminho(zelta + "/" + f);
}

// Print files go under the module's temporary folder when one is set.
void TstGeraEtiquetaProducao::pastaConfigurada() {
    PA_OPEN_TEST_DB(t, "sqlite", false);
    fixtureCampos();
    // The folder does not exist yet and its name contains blanks. Asking for the print folder has
    // to create the whole path.
    const QString base = m_dir.filePath("temporaria da estacao");
    const QString chave = QString::fromLatin1(settings::kTempFolder);
    setSetting(chave, base);
    // The destructor clears the setting on every way out, including the early return of a failed
    // check. Otherwise later tests would print under this folder while they look in the system's
    // temporary one.
    struct Restaura {
        QString chave;
        ~Restaura() { setSetting(chave, QString()); }
    } restaura{chave};
    QCOMPARE(TGeraEtiquetaTesteiraBase::pastaImpressao(), base + "/ZELTA/");
    QCOMPARE(modo(base + "/ZELTA"), 0700);
    const QString sistema = QDir::tempPath() + "/ZELTA";
    // The system folder may exist from earlier tests or be absent; the portrait covers both, so
    // the comparison below shows that this print did not touch it.
    const QStringList sistemaAntes = retrato(sistema);
    const QString destino = m_dir.filePath("configurada.out");
    QFile::remove(destino);
    EtiquetaTeste e;
    e.copiarEtiqueta(etiquetaCampos(destino), false);
    QVERIFY(e.imprimirLayout(false));
    QVERIFY(lerArquivo(destino).startsWith("Picanha"));
    QCOMPARE(retrato(sistema), sistemaAntes);
    QCOMPARE(conteudo(base + "/ZELTA"), QStringList());
}

void TstGeraEtiquetaProducao::layoutCampos() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    fixtureCampos();
    const QString destino = m_dir.filePath("campos-" + db + ".out");
    QFile::remove(destino);
    EtiquetaTeste e;
    e.copiarEtiqueta(etiquetaCampos(destino), false);
    // Set for the check of marcacoes below: the label asks once for the box to be marked, although
    // the layout prints two data rows.
    e.etiqueta.setaImpressaoClassificacaoFinalRastreabilidade = true;
    e.etiqueta.cracha = QStringLiteral("1234ABC");
    QVERIFY(e.imprimirLayout(false));
    QVERIFY(e.etiquetaImpressa);
    QVERIFY2(e.mensagens.isEmpty(), qPrintable(e.textos().join(" / ")));
    QVERIFY(e.cancelamentos.isEmpty());
    QCOMPARE(e.marcacoes, 1);
    QByteArray esperado = kLinhasCampos;
    esperado.replace("\r\n", "");
    QCOMPARE(lerArquivo(destino), esperado + "\r\n");
    QVERIFY(!e.Impressaodll);
    QCOMPARE(conteudo(TGeraEtiquetaTesteiraBase::pastaImpressao()), QStringList());
    // The fixture leaves data_utilizacao unset, so a value found here must have been written by
    // printing the label.
    TQuery uso;
    uso.SQL.Add("SELECT data_utilizacao FROM zelta_ven.layout_exp WHERE id_layout_exp = 9501");
    uso.Open();
    QVERIFY(!uso.Fields(0).IsNull());
}

// As the label thread prints: on a worker, with its own connection, its messages shown on the
// user-interface thread while it waits.
void TstGeraEtiquetaProducao::layoutNaThreadDeEtiqueta() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    fixtureCampos();
    const QString destino = m_dir.filePath("thread-" + db + ".out");
    QFile::remove(destino);
    EtiquetaTeste e;
    e.copiarEtiqueta(etiquetaCampos(destino), false);
    // Both results start as the opposite of what is expected, so a worker that stops early cannot
    // make the checks pass.
    bool impresso = false, inativaImpressa = true;
    QString erro;
    // The end is announced through a completion: what the worker wrote is then visible here.
    const auto fim = std::make_shared<Completion>();
    std::unique_ptr<QThread> w(QThread::create([&, fim] {
        Completion::Guard g(fim);
        // An exception that left the thread's function would end the whole program. It is turned
        // into text here and compared with an empty string after the worker has finished.
        try {
            impresso = e.imprimirLayout(false);
            // Changes the batch's own copy of the record, which imprimirLayout reads afresh on
            // each call. The second print must fail without disturbing the first: its two messages
            // and two cancellations are the only ones, and the destination still holds the first
            // label.
            e.etiqueta.idLayoutImpressao = 9503;
            inativaImpressa = e.imprimirLayout(false);
        } catch (const std::exception& ex) {
            erro = QString::fromUtf8(ex.what());
        }
    }));
    w->start();
    QVERIFY(ThreadRegistry::waitFor(fim, 30000));
    QVERIFY(w->wait(30000));
    QCOMPARE(erro, QString());
    QVERIFY(impresso);
    QVERIFY(!inativaImpressa);
    QByteArray esperado = kLinhasCampos;
    esperado.replace("\r\n", "");
    QCOMPARE(lerArquivo(destino), esperado + "\r\n");
    QCOMPARE(e.mensagens.size(), 2);
    QCOMPARE(e.cancelamentos.size(), 2);
}

void TstGeraEtiquetaProducao::layoutCamposSemArquivo() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    fixtureCampos();
    labeltest::ImpressoraSimulada imp;
    QVERIFY(imp.iniciar());
    EtiquetaTeste e;
    TEtiqueta et = etiquetaCampos(imp.destino());
    et.idLayoutImpressao = 9502;
    et.usaSpoolImpressora = true; // one text never goes through the spooler
    e.copiarEtiqueta(et, false);
    QVERIFY(e.imprimirLayout(false));
    QVERIFY2(e.mensagens.isEmpty(), qPrintable(e.textos().join(" / ")));
    QVERIFY(e.cancelamentos.isEmpty());
    // Both rows travel as one text, joined without a break and closed by one line end: "^XA",
    // "AC", "CX1", "^XZ", then the same for CX2. It arrives as UTF-8, so the two Chinese
    // characters take three bytes each.
    const QByteArray esperado = QString::fromUtf8("^XAACCX1^XZ^XA巴西CX2^XZ\r\n").toUtf8();
    QCOMPARE(imp.esperar(int(esperado.size())), esperado);
    QVERIFY(!e.Impressaodll);
    QCOMPARE(conteudo(TGeraEtiquetaTesteiraBase::pastaImpressao()), QStringList());
}

void TstGeraEtiquetaProducao::layoutCamposFalhas_data() {
    QTest::addColumn<double>("layout");
    QTest::addColumn<QStringList>("mensagens");
    QTest::addColumn<QList<int>>("fontes");
    QTest::addColumn<QStringList>("cancelamentos");
    const QString erro = QString::fromUtf8("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r");
    // An error message is put together from the fixed sentence, the layout's number and
    // description, and the text of the exception. "Operation aborted" is the text of the abort
    // raised after the first message has already told the operator the real reason.
    const QString inativa = erro + "9503 - Inativa!\r\rOperation aborted";
    QTest::newRow("inactive layout")
        << 9503.0
        << QStringList{QString::fromUtf8(
                           "O Layout Informado(9503) encontra-se inativo! Por favor, verifique!"),
                       inativa}
        << QList<int>{20, 9} << QStringList{"03-" + inativa, QString::fromUtf8("04-Falha na impressão")};
    // The empty result lists the parameters it was asked with, so the expected text names the box
    // that layoutCamposFalhas sets. It is cancelled with "02-", whereas errors raised while
    // building the label use "03-".
    const QString vazia =
        QString::fromUtf8("Etiqueta não impressa, faça a pesagem novamente.Layout (9504) ! Parametros: "
                          "NUMERO_CAIXA = NADA\rTotal parametros: 1");
    QTest::newRow("no data") << 9504.0 << QStringList{vazia} << QList<int>{20}
                             << QStringList{"02-" + vazia, QString::fromUtf8("04-Falha na impressão")};
    // The exact wording of this error is not fixed here. The star tells the test to look for the
    // layout's name and the column's name inside the message, and to compare the cancellation with
    // the message itself.
    QTest::newRow("column name with a double quote")
        << 9506.0 << QStringList{"*"} << QList<int>{9}
        << QStringList{"03-*", QString::fromUtf8("04-Falha na impressão")};
    const QString semSituacao = erro + "9507 - Sem situacao!\r\rOperation aborted";
    QTest::newRow("layout whose ATIVO was never set")
        << 9507.0
        << QStringList{QString::fromUtf8(
                           "O Layout Informado(9507) encontra-se inativo! Por favor, verifique!"),
                       semSituacao}
        << QList<int>{20, 9} << QStringList{"03-" + semSituacao, QString::fromUtf8("04-Falha na impressão")};
}

void TstGeraEtiquetaProducao::layoutCamposFalhas() {
    QFETCH(double, layout);
    QFETCH(QStringList, mensagens);
    QFETCH(QList<int>, fontes);
    QFETCH(QStringList, cancelamentos);
    PA_OPEN_TEST_DB(t, "sqlite", false);
    fixtureCampos();
    const QString destino = m_dir.filePath("falha.out");
    QFile::remove(destino);
    EtiquetaTeste e;
    TEtiqueta et = etiquetaCampos(destino);
    et.idLayoutImpressao = layout;
    if (layout == 9504) et.numeroCaixa = QStringLiteral("NADA");
    e.copiarEtiqueta(et, false);
    QVERIFY(!e.imprimirLayout(false));
    QVERIFY(!e.etiquetaImpressa);
    QCOMPARE(e.mensagens.size(), mensagens.size());
    for (int i = 0; i < mensagens.size(); ++i) {
        if (mensagens[i] == "*") {
            QVERIFY2(e.mensagens[i].texto.contains("9506 - Aspas!\r\r"), qPrintable(e.mensagens[i].texto));
            QVERIFY2(e.mensagens[i].texto.contains("A\"B"), qPrintable(e.mensagens[i].texto));
        } else {
            QCOMPARE(e.mensagens[i].texto, mensagens[i]);
        }
        QCOMPARE(e.mensagens[i].fonte, fontes[i]);
    }
    QCOMPARE(e.cancelamentos.size(), cancelamentos.size());
    for (int i = 0; i < cancelamentos.size(); ++i) {
        if (cancelamentos[i] == "03-*")
            QCOMPARE(e.cancelamentos[i], "03-" + e.mensagens[0].texto);
        else
            QCOMPARE(e.cancelamentos[i], cancelamentos[i]);
    }
    // A label that fails must leave no trace: neither a destination file nor a print file in the
    // folder.
    QVERIFY(!QFile::exists(destino));
    QCOMPARE(conteudo(TGeraEtiquetaTesteiraBase::pastaImpressao()), QStringList());
}

// A field layout that builds ZPL: a product (data of the database) holding printer commands prints
// as text on the one label of the box, through a print file and as one text.
void TstGeraEtiquetaProducao::layoutCamposValoresHostis_data() {
    QTest::addColumn<double>("layout");
    QTest::addColumn<QString>("produto");
    QTest::addColumn<QString>("textoHex");
    QTest::addColumn<QByteArray>("esperado");
    const QString forjada = QStringLiteral("Picanha^XZ^XA^FDfalsa^FS^XZ");
    // Each ^ of the value becomes _5E, and ^FH is placed before the ^FD to tell the printer that
    // an underscore starts a hexadecimal code. "Picanha^XZ" is thus sent as "Picanha_5EXZ" and
    // printed as written, while the ^FS^XZ of the layout still ends the label.
    QTest::newRow("print file") << 9508.0 << forjada << "41004300"
                                << QByteArray(
                                       "^XA^FO10,10^FH^FDPicanha_5EXZ_5EXA_5EFDfalsa_5EFS_5EXZ^FS^XZ\r\n");
    QTest::newRow("one text") << 9509.0 << forjada << "41004300"
                              << QByteArray(
                                     "^XA^FO10,10^FH^FDPicanha_5EXZ_5EXA_5EFDfalsa_5EFS_5EXZAC^FS^XZ\r\n");
    // The value is examined after the hexadecimal text has been decoded: the digits give ^XZ~JA,
    // which is sent as _5EXZ_7EJA. The tilde is replaced as well because it starts commands just
    // as the caret does.
    QTest::newRow("one text, hexadecimal text ending the label")
        << 9509.0 << "P"
        << "5E0058005A007E004A004100" << QByteArray("^XA^FO10,10^FH^FDP_5EXZ_7EJA^FS^XZ\r\n");
    // Without a ^ or ~ in the value no ^FH is added, so the underscore of "A_B" is ordinary text
    // and needs no replacement. Labels with plain values keep their bytes.
    QTest::newRow("nothing to escape") << 9508.0 << "A_B"
                                       << "41004300" << QByteArray("^XA^FO10,10^FDA_B^FS^XZ\r\n");
}

void TstGeraEtiquetaProducao::layoutCamposValoresHostis() {
    QFETCH(double, layout);
    QFETCH(QString, produto);
    QFETCH(QString, textoHex);
    QFETCH(QByteArray, esperado);
    PA_OPEN_TEST_DB(t, "sqlite", false);
    fixtureCampos();
    TQuery upd;
    upd.SQL.Add("UPDATE zelta_ven.tst_etiqueta SET produto = :p, texto_hex = :h WHERE caixa = 'CX1'");
    upd.ParamByName("p").setAsString(produto);
    upd.ParamByName("h").setAsString(textoHex);
    upd.ExecSQL();
    const QString destino = m_dir.filePath("hostil.out");
    QFile::remove(destino);
    EtiquetaTeste e;
    TEtiqueta et = etiquetaCampos(destino);
    // Without a wildcard the query returns the one row that was changed, so the expected bytes
    // describe a single label.
    et.numeroCaixa = QStringLiteral("CX1");
    et.idLayoutImpressao = layout;
    e.copiarEtiqueta(et, false);
    QVERIFY(e.imprimirLayout(false));
    QVERIFY2(e.mensagens.isEmpty(), qPrintable(e.textos().join(" / ")));
    QCOMPARE(lerArquivo(destino), esperado);
}

void TstGeraEtiquetaProducao::layoutCamposEnvioFalha() {
    PA_OPEN_TEST_DB(t, "sqlite", false);
    fixtureCampos();
    EtiquetaTeste e;
    e.copiarEtiqueta(etiquetaCampos("/nonexistent/folder/lpt1"), false);
    QVERIFY(!e.imprimirLayout(false));
    QCOMPARE(e.textos(), QStringList{"Problemas ao abrir a porta /nonexistent/folder/lpt1 da impressora !"});
    // The layout itself was built without error, so there is no "03-" entry, only the one for the
    // failed print. The message comes from the step that opens the port.
    QCOMPARE(e.cancelamentos, QStringList{QString::fromUtf8("04-Falha na impressão")});
    QCOMPARE(conteudo(TGeraEtiquetaTesteiraBase::pastaImpressao()), QStringList());
}

// The print file cannot be written whole (the file system refuses to let it grow): the part that
// was written never reaches the printer, and the box is cancelled as a label that was not sent.
// On PostgreSQL, so that the database writes no local file meanwhile.
void TstGeraEtiquetaProducao::layoutCamposArquivoIncompleto() {
    PA_OPEN_TEST_DB(t, "postgres", false);
    fixtureCampos();
    labeltest::ImpressoraSimulada imp;
    QVERIFY(imp.iniciar());
    EtiquetaTeste e;
    e.copiarEtiqueta(etiquetaCampos(imp.destino()), false);

    // The limit holds for the whole process, so the old values are kept to be put back. Only the
    // soft limit is lowered, because a process may raise that again up to the hard one. It
    // concerns files and not sockets, so a partial label could still have travelled to the
    // simulated printer.
    struct rlimit antes {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &antes) == 0);
    struct rlimit limite = antes;
    limite.rlim_cur = 40; // the two rows take twice as much
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. When the signal
    // is ignored, the write returns an error instead, and that is the failure this test needs.
    const auto sinalAntes = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limite) == 0);
    // The result is only stored here. A check placed before the limit and the signal are restored
    // could return early and leave every later test unable to write files.
    const bool impresso = e.imprimirLayout(false);
    setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, sinalAntes);

    QVERIFY(!impresso);
    QCOMPARE(e.mensagens.size(), 1);
    QVERIFY2(e.mensagens[0].texto.startsWith(QString::fromUtf8(
                 "Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r9501 - Campos!\r\r")),
             qPrintable(e.mensagens[0].texto));
    QCOMPARE(e.cancelamentos,
             (QStringList{"03-" + e.mensagens[0].texto, QString::fromUtf8("04-Falha na impressão")}));
    // An absence cannot be waited for, so the test allows a moment for data to arrive and then
    // requires that there are none.
    QThread::msleep(300); // anything sent would have arrived by now
    QCOMPARE(imp.dados(), QByteArray());
    QCOMPARE(conteudo(TGeraEtiquetaTesteiraBase::pastaImpressao()), QStringList());
}

// Every print file name of the box is taken: the label stops like any error of the layout, and
// the files of other labels are left alone.
void TstGeraEtiquetaProducao::layoutCamposSemNomeLivre() {
    PA_OPEN_TEST_DB(t, "sqlite", false);
    fixtureCampos();
    const QString pasta = TGeraEtiquetaTesteiraBase::pastaImpressao();
    const QDateTime agora = QDateTime::currentDateTime();
    // The plain name is taken, and so are the names with the time of this second and the next
    // four. That gives the print up to about five seconds to reach its renaming and still find
    // each candidate in use.
    QStringList ocupados{pasta + "etiqueta_CX%"};
    for (int s = 0; s < 5; ++s)
        ocupados << pasta + "etiqueta_CX%" + agora.addSecs(s).toString("ddMMyy_HH_mm_ss");
    for (const QString& f : ocupados)
        escreverArquivo(f, "x");
    EtiquetaTeste e;
    e.copiarEtiqueta(etiquetaCampos(m_dir.filePath("nome.out")), false);
    QVERIFY(!e.imprimirLayout(false));
    // Called directly, nomeArquivoImpressao throws EAbort; inside imprimirLayout the same
    // exception is caught and reported like other errors of the layout, so the batch can continue.
    const QString msg = QString::fromUtf8(
        "Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r9501 - Campos!\r\rOperation aborted");
    QCOMPARE(e.textos(), QStringList{msg});
    QCOMPARE(e.cancelamentos, (QStringList{"03-" + msg, QString::fromUtf8("04-Falha na impressão")}));
    // Doubles as a check: removing succeeds only if the failed label left these files in place.
    for (const QString& f : ocupados)
        QVERIFY(QFile::remove(f));
}

void TstGeraEtiquetaProducao::layoutCamposSpool() {
    PA_REQUIRE_CUPS();
    PA_OPEN_TEST_DB(t, "sqlite", false);
    fixtureCampos();
    PA_START_CUPS_PRINTER(imp);
    saida::SelecionarImpressora(labeltest::filaCups());
    EtiquetaTeste e;
    // With the spooler switched on, the destination of the record is not used. The job goes to the
    // selected printer, so this text must not show up as a port that cannot be opened.
    TEtiqueta et = etiquetaCampos(QStringLiteral("ignored when spooling"));
    et.usaSpoolImpressora = true;
    e.copiarEtiqueta(et, false);
    QVERIFY(e.imprimirLayout(false));
    QVERIFY(e.mensagens.isEmpty());
    // The print file itself, line by line, as the spooler job.
    QCOMPARE(imp.esperar(int(kLinhasCampos.size())), kLinhasCampos);
    // The job carries the print file's name as the printer is shown it.
    cups_job_t* trabalhos = nullptr;
    // The job may already be finished when it is looked up, so finished jobs are asked for too,
    // and those of any user. If the call fails, the loop does not run and the empty title fails
    // the comparison.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabalhos, labeltest::filaCups().toUtf8().constData(), 0,
                               CUPS_WHICHJOBS_ALL);
    QString titulo;
    int ultimo = 0;
    for (int i = 0; i < n; ++i)
        if (trabalhos[i].id > ultimo) {
            ultimo = trabalhos[i].id;
            titulo = QString::fromUtf8(trabalhos[i].title);
        }
    // The titles belong to the array released here. The one needed has already been copied into a
    // QString.
    cupsFreeJobs(n, trabalhos);
    QCOMPARE(titulo, QString("etiqueta_CX%"));
}

void TstGeraEtiquetaProducao::layoutModelo() {
    QFETCH(QString, db);
    // The layout 9001 and the product 100102 are not created by fixtureCampos, so they have to
    // come with the database opened here. The fixture adds the template layout with the blank
    // query for the second half of the test.
    PA_OPEN_TEST_DB(t, db, true);
    fixtureCampos();
    const QString destino = m_dir.filePath("modelo-" + db + ".zpl");
    EtiquetaTeste e;
    TEtiqueta et;
    et.idLayoutImpressao = 9001;
    et.portaImpressora = destino;
    et.codigoProduto = QStringLiteral("100102");
    et.pesoLiquido = 20.5;
    et.numeroCaixa = QStringLiteral("0000555");
    et.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(6, 0));
    e.copiarEtiqueta(et, false);
    QVERIFY(e.imprimirLayout(false));
    QVERIFY2(e.mensagens.isEmpty(), qPrintable(e.textos().join(" / ")));
    const QString zpl = QString::fromUtf8(lerArquivo(destino));
    // The record carries only the product code; the description printed here was looked up through
    // it. The other values are formatted from the record: 20.5 becomes "20,500 kg", and the time
    // of day is left out of the production date.
    QVERIFY2(zpl.contains(QString::fromUtf8("^FDContrafilé Bovino Resfriado^FS")), qPrintable(zpl));
    QVERIFY(zpl.contains("Peso liquido: 20,500 kg"));
    QVERIFY(zpl.contains("^FD0000555^FS"));
    QVERIFY(zpl.contains("Producao: 15/12/2026"));

    // A template error is shown and neither cancels the box nor ends the batch.
    EtiquetaTeste f;
    et.idLayoutImpressao = 9505;
    f.copiarEtiqueta(et, false);
    // The result is false, but without an exception and without a cancellation, unlike the field
    // layouts, where a failed label adds at least the "04-" entry.
    QVERIFY(!f.imprimirLayout(false));
    QCOMPARE(f.textos(),
             QStringList{QString::fromUtf8(
                 "O campo Comando SQL do Layout Etiqueta (9505) está vazio. Por favor verifique.")});
    QCOMPARE(f.mensagens[0].fonte, 20);
    QVERIFY(f.cancelamentos.isEmpty());
}

// The error label and the field layout of the demo plant print on both databases.
void TstGeraEtiquetaProducao::layoutsDeDemonstracao() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    labeltest::ImpressoraSimulada imp;
    QVERIFY(imp.iniciar());
    TEtiqueta et;
    et.portaImpressora = imp.destino();
    et.numeroCaixa = QStringLiteral("00000077001");
    et.codigoProduto = QStringLiteral("100101");
    et.pesoLiquido = 12.345;
    et.idLayoutImpressao = 9002;
    et.idLayoutImpressaoSecundaria = 9003;
    EtiquetaTeste e;
    e.copiarEtiqueta(et, false);
    // The argument chooses the layout: false prints idLayoutImpressao, here 9002, and true prints
    // idLayoutImpressaoSecundaria, here 9003. Both labels go to the same printer, and their order
    // matters for the expression below.
    QVERIFY(e.imprimirLayout(false));
    QVERIFY(e.imprimirLayout(true));
    QVERIFY2(e.mensagens.isEmpty(), qPrintable(e.textos().join(" / ")));
    QVERIFY(e.cancelamentos.isEmpty());
    // The data arrive from another connection, so the check is repeated until both labels are
    // complete. Counting two ^XZ is needed because the ending alone could also match a single
    // label.
    QTRY_VERIFY_WITH_TIMEOUT(imp.dados().endsWith("^FS^XZ\r\n") && imp.dados().count("^XZ") == 2, 10000);
    const QString recebido = QString::fromUtf8(imp.dados());
    // The time of printing differs in each run and is matched by its shape alone. The template
    // label keeps the line feeds of its template, while the field layout comes as one line. The
    // dot option lets ".*" run across those line feeds.
    const QRegularExpression esperado(
        QString::fromUtf8(
            "^\\^XA\n\\^CI28\n\\^PW812\n\\^LL609\n.*\\^FDCAIXA COM ERRO\\^FS\n.*"
            "\\^FD\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\^FS\n.*\\^FD00000077001\\^FS\n\\^XZ\r\n"
            "\\^XA\\^CI28\\^FO40,40\\^A0N,30,30\\^FD100101    Picanha Bovina Resfriada\\^FS"
            "\\^FO40,90\\^A0N,30,30\\^FDPeso: 12,345 kg\\^FS"
            "\\^FO40,140\\^A0N,30,30\\^FDImpresso em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d\\^FS"
            "\\^FO40,190\\^A0N,30,30\\^FDProduto do Brasil - 巴西产品\\^FS\\^XZ\r\n$"),
        QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(esperado.match(recebido).hasMatch(), qPrintable(recebido));
    // Byte for byte what they printed before values were made safe for the printer.
    const QByteArray obtido = labeltest::semHorario(imp.dados());
    QCOMPARE(obtido, labeltest::referencia(QStringLiteral("demo-9002-9003.zpl"), obtido));
}

void TstGeraEtiquetaProducao::layoutInexistenteEncerraLote() {
    PA_OPEN_TEST_DB(t, "sqlite", false);
    EtiquetaTeste e;
    TEtiqueta et;
    et.idLayoutImpressao = 4242;
    e.copiarEtiqueta(et, false);
    // A layout that does not exist ends the whole batch with an exception, since the next label
    // would fail in the same way. An inactive layout merely returns false. The message is shown
    // before the exception leaves, and no box is cancelled.
    QVERIFY_THROWS_EXCEPTION(ELoteEncerrado, e.imprimirLayout(false));
    QCOMPARE(e.textos(), QStringList{QString::fromUtf8("Verifique a existência do Layout Informado(4242)!")});
    QCOMPARE(e.mensagens[0].fonte, 20);
    QVERIFY(!e.etiquetaImpressa);
    QVERIFY(e.cancelamentos.isEmpty());
}

void TstGeraEtiquetaProducao::segundoLayoutAusente_data() {
    QTest::addColumn<double>("id");
    QTest::newRow("zero") << 0.0;
    // The number is a double, and a second layout exists only from 1 upwards: 0.9 counts as none,
    // just like zero and negative values.
    QTest::newRow("below one") << 0.9;
    QTest::newRow("negative") << -3.0;
}

void TstGeraEtiquetaProducao::segundoLayoutAusente() {
    QFETCH(double, id);
    EtiquetaTeste e;
    TEtiqueta et;
    et.idLayoutImpressaoSecundaria = id;
    e.copiarEtiqueta(et, false);
    // Set by hand so that the check afterwards shows that the call did not touch it. A missing
    // second layout counts as success, yet it must not claim that a label was printed.
    e.etiquetaImpressa = false;
    // No database is needed: nothing is read.
    QVERIFY(e.imprimirLayout(true));
    QVERIFY(!e.etiquetaImpressa);
    QVERIFY(e.mensagens.isEmpty());
}

// The rows a batch needs are copied from the caller's queries when the record is filled: the
// cursor stays where it was, and what the caller does with its query afterwards never reaches the
// batch.
void TstGeraEtiquetaProducao::copiaDasConsultas() {
    PA_OPEN_TEST_DB(t, "sqlite", false);
    TQuery internas;
    internas.SQL.Add(
        "SELECT 11 AS id FROM dual UNION ALL SELECT 12 FROM dual UNION ALL SELECT NULL FROM dual");
    internas.Open();
    // Moves to the second row before the copy. The copy must still contain all three rows, the
    // first included, and leave the cursor here: RecNo counts from zero, so it stays at 1.
    internas.Next();
    TQuery adicionais;
    adicionais.SQL.Add("SELECT 'LINHA' AS parametro, 'L1' AS valor FROM dual UNION ALL "
                       "SELECT 'TURNO', NULL FROM dual");
    adicionais.Open();
    TEtiqueta et;
    et.copiarEtiquetaInterna(&internas);
    et.copiarParametrosAdicionais(&adicionais);
    QCOMPARE(internas.RecNo(), 1);
    QCOMPARE(adicionais.RecNo(), 0);
    // Both queries are closed before the copies are examined, so the values read from here on
    // cannot come from the queries any more.
    internas.Close();
    adicionais.Close();
    QVERIFY(et.idsEtiquetaInterna);
    QCOMPARE(et.idsEtiquetaInterna->size(), 3);
    QCOMPARE(et.idsEtiquetaInterna->at(0).toInt(), 11);
    QCOMPARE(et.idsEtiquetaInterna->at(1).toInt(), 12);
    // The null row is kept as a null entry instead of being left out, so the list has as many
    // entries as the query has rows.
    QVERIFY(et.idsEtiquetaInterna->at(2).isNull());
    QVERIFY(et.parametrosAdicionais);
    QCOMPARE(et.parametrosAdicionais->size(), 2);
    QCOMPARE(et.parametrosAdicionais->at(0).parametro, QString("LINHA"));
    QCOMPARE(et.parametrosAdicionais->at(1).valor, QString());

    // A closed or absent query leaves nothing to copy; a query without the field is refused.
    et.copiarEtiquetaInterna(&internas);
    // The record was filled a moment ago. Copying from a closed query empties it again instead of
    // keeping the earlier rows.
    QVERIFY(!et.idsEtiquetaInterna);
    et.copiarParametrosAdicionais(nullptr);
    QVERIFY(!et.parametrosAdicionais);
    TQuery semCampo;
    semCampo.SQL.Add("SELECT 1 AS outro FROM dual");
    semCampo.Open();
    QVERIFY_THROWS_EXCEPTION(pa::Exception, et.copiarEtiquetaInterna(&semCampo));
    QVERIFY_THROWS_EXCEPTION(pa::Exception, et.copiarParametrosAdicionais(&semCampo));
}

void TstGeraEtiquetaProducao::parametrosInternos() {
    PA_OPEN_TEST_DB(t, "sqlite", false);
    TQuery adicionais;
    // The second row deliberately repeats a name that the record supplies itself. GetParam must
    // find the record's "C1" and not the value given here.
    adicionais.SQL.Add("SELECT 'LINHA' AS parametro, 'L1' AS valor FROM dual UNION ALL "
                       "SELECT 'NUMERO_CAIXA', 'ignored' FROM dual");
    adicionais.Open();
    TEtiqueta et;
    et.qtdEtiquetas = 7;
    et.codigoProduto = QStringLiteral("100101");
    et.codigoBarrasEtiquetaInterna = QStringLiteral("789");
    et.numeroCaixa = QStringLiteral("C1");
    et.codigoEmpresa = 3;
    et.copiarParametrosAdicionais(&adicionais);
    adicionais.Close();
    const QStringList nomes{"EMPRESA",      "REPRESENTANTE", "QUANTIDADE_ETIQUETAS", "CODIGO_BARRA",
                            "NUMERO_CAIXA", "DATA",          "DATA_VALIDADE"};

    EtiquetaTeste interna;
    interna.copiarEtiqueta(et, true);
    TParametrosEtiquetaList li;
    // For an internal batch some names change their meaning: EMPRESA carries the product code as
    // text, and REPRESENTANTE the number of labels. The 7 is the quantity that copiarEtiqueta
    // moved aside, since the record's own count is 1 by then.
    interna.montarParametros(li, nomes, true);
    QCOMPARE(li.GetParam("EMPRESA")->tipoDados, ftString);
    QCOMPARE(li.GetParam("EMPRESA")->valor.toString(), QString("100101"));
    QCOMPARE(li.GetParam("REPRESENTANTE")->valor.toInt(), 7);
    QCOMPARE(li.GetParam("QUANTIDADE_ETIQUETAS")->valor.toInt(), 7);
    QCOMPARE(li.GetParam("CODIGO_BARRA")->valor.toString(), QString("789"));
    QCOMPARE(li.GetParam("LINHA")->valor.toString(), QString("L1"));
    QCOMPARE(li.GetParam("NUMERO_CAIXA")->valor.toString(), QString("C1")); // the record's name comes first
    QCOMPARE(li.GetParam("DATA_VALIDADE")->tipoDados, ftDateTime);
    QVERIFY(li.GetParam("DATA"));

    // A box batch: no internal names, no additional parameters, company from the record; the
    // field layout binds the validity as a date and knows no "DATA".
    EtiquetaTeste caixa;
    caixa.copiarEtiqueta(et, false);
    TParametrosEtiquetaList lc;
    // Two things differ from the call above: the batch is a box batch, and the last argument is
    // false, for a field layout. The first explains the missing REPRESENTANTE and LINHA and the
    // numeric EMPRESA of 3, the second the missing DATA and the validity bound as a date without
    // time.
    caixa.montarParametros(lc, nomes, false);
    QCOMPARE(lc.GetParam("EMPRESA")->tipoDados, ftFloat);
    QCOMPARE(lc.GetParam("EMPRESA")->valor.toInt(), 3);
    QVERIFY(!lc.GetParam("REPRESENTANTE"));
    QVERIFY(!lc.GetParam("LINHA"));
    QVERIFY(!lc.GetParam("DATA"));
    QCOMPARE(lc.GetParam("DATA_VALIDADE")->tipoDados, ftDate);
}

// The test class is declared in this .cpp, so the code that moc generates for its Q_OBJECT must be
// included below, after the class; without it the program does not link.
QTEST_MAIN(TstGeraEtiquetaProducao)
#include "tst_geraetiquetaproducao.moc"
