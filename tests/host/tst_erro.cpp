// The error window, the accounting inconsistency list and the standard message dialog.
#include "P_Dialogs.h"
#include "P_Guard.h"
#include "P_Settings.h"
#include "PaTestDb.h"
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "U_MensagemPadrao.h"
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

using namespace pa;

namespace {
// Filled by hook and emptied by init before each test row, so a size check counts the windows of
// that row alone.
QStringList g_vistos; // "title|text" of every box and dialog shown
QList<QThread*> g_threads;
// Both lists grow in step, so entry i of one belongs to entry i of the other. There is no lock:
// mensagemPadraoDeOutraThread reads them after joining its worker.
void hook(const QString& title, const QString& text) {
    g_vistos << title + "|" + text;
    g_threads << QThread::currentThread();
}

// Company 1 is the company the tests select with SetEmpresa(1). Apart from the description the
// values are fixed, so two calls give rows that differ in that column only.
void inserirInconsistencia(const QString& descricao) {
    TQuery q;
    q.SQL.Add("INSERT INTO zelta_fis.inconsistencia_contabilizacao (codigo_empresa, data, chave, especie, "
              "documento, "
              "descricao_erro) VALUES (1, :DATA, 'NF-123', 'NFE', '000123', :D)");
    q.ParamByName("DATA").setAsDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    q.ParamByName("D").setAsString(descricao);
    q.ExecSQL();
}

// Counts the whole table, whatever the company or date, so a row left behind by another test would
// show up here.
qint64 contarInconsistencias() {
    TQuery q;
    q.SQL.Add("SELECT COUNT(*) AS n FROM zelta_fis.inconsistencia_contabilizacao");
    q.Open();
    return q.FieldByName("n").AsInteger();
}
} // namespace

// The tests share one F_Erro, and its sMensagemTecnica survives from one test to the next. That is
// why the accounting tests remember the old value and compare with it, instead of expecting an
// empty text.
class TstErro : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() {
        g_vistos.clear();
        g_threads.clear();
    }
    void translate_data();
    void translate();
    void translationFailureShowsRawMessage();
    void guardNeverLoops();
    void copiaInformacoesTecnicas();
    void enterFecha_data();
    void enterFecha();
    void contabilizacao_data() { test::addDialectRows(); }
    void contabilizacao();
    void contabilizacaoDeixaTransacaoDoHost_data();
    void contabilizacaoDeixaTransacaoDoHost();
    void relatorioInconsistencias();
    void mensagemPadrao();
    void mensagemPadraoDeOutraThread();
    void somDeErro();

private:
    // Lives as long as the test object: its connection name is what Database1 is set back to after
    // a test has pointed it elsewhere.
    std::unique_ptr<test::TestDb> m_db;
};

void TstErro::initTestCase() {
    // Comes before the module's objects are built; when it fails, Qt Test runs none of the test
    // functions.
    QVERIFY(pa::test::ownSettingsFile());
    DataModule_Library = new TDataModule_Library(this);
    F_Erro = new TF_Erro;
    // Routes what guard catches to the error window. The lambda captures nothing and reads F_Erro
    // at the time of the call.
    setApplicationExceptionHandler([](QObject* s, const Exception& e) { F_Erro->Translate(s, e); });
    setMessageHook(hook);
    m_db = test::createSqlite(true);
    DataModule_Library->SetEmpresa(1);
}

void TstErro::translate_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("worded") << "UNIQUE constraint failed: zelta.x.id"
                            << QString::fromUtf8("Registro já existente. Verifique os dados informados.");
    QTest::newRow("unknown returned as is") << "algo inesperado"
                                            << "algo inesperado";
    // The recognised words stand at the end of the second line, yet one sentence replaces both
    // lines.
    QTest::newRow("several lines") << "linha 1\nlinha 2 no such table: t"
                                   << QString::fromUtf8(
                                          "Objeto do banco de dados inexistente. Avise o suporte.");
}

void TstErro::translate() {
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    // guard catches the exception and passes it to the handler of initTestCase, which calls
    // Translate. Memo1 then holds the wording for the operator and sMensagemTecnica the untouched
    // original, also where the two are equal.
    guard(this, [&] { throw EDatabaseError(raw); });
    QCOMPARE(F_Erro->Memo1->toPlainText(), shown);
    QCOMPARE(F_Erro->sMensagemTecnica, raw);
    QCOMPARE(g_vistos.size(), 1);
}

void TstErro::translationFailureShowsRawMessage() {
    TDatabase& d = DataModule_Library->Database1;
    // No connection has this name, so whatever Translate asks of the database fails while it is
    // handling an error. The original message must still be shown, and in one window, not a second
    // one about the connection.
    d.SetHandle("conexao_que_nao_existe");
    guard(this, [] { throw Exception("Falha ao gravar caixa 123"); });
    // Put back before the checks: a failing QCOMPARE leaves the function at once, and later tests
    // would inherit the dead connection.
    d.SetHandle(m_db->connectionName);
    QCOMPARE(F_Erro->Memo1->toPlainText(), QString("Falha ao gravar caixa 123"));
    QCOMPARE(F_Erro->sMensagemTecnica, QString("Falha ao gravar caixa 123"));
    QCOMPARE(g_vistos.size(), 1);
}

// The handler fails in both possible ways: inside a nested guard, and by throwing out of itself.
// Neither may call it again, so two outer errors give exactly two calls; a nested call would raise
// the count and recurse.
void TstErro::guardNeverLoops() {
    int chamadas = 0;
    setApplicationExceptionHandler([&](QObject*, const Exception&) {
        ++chamadas;
        guard(nullptr, [] { throw Exception("falha dentro do tratador"); });
        throw Exception("o tratador falhou");
    });
    guard(this, [] { throw std::runtime_error("primeira"); });
    // An int is no std::exception, but it has to reach the handler as well, or the count would
    // stop at 1.
    guard(this, [] { throw 42; });
    QCOMPARE(chamadas, 2);
    // Later tests read their results from F_Erro, so the handler that fills it is installed again.
    setApplicationExceptionHandler([](QObject* s, const Exception& e) { F_Erro->Translate(s, e); });
}

// The text has two headed sections, the translated sentence and the raw message with its own line
// breaks, and ends with a line feed. The Oracle wording here leads to the same sentence as the
// SQLite wording in translate_data.
void TstErro::copiaInformacoesTecnicas() {
    guard(this, [] { throw Exception("ORA-00001: unique constraint\nlinha dois\nlinha três"); });
    F_Erro->Copiarinformaestcnicas1Click();
    const QString esperado =
        QString::fromUtf8("****** Mensagem Exibida ******\nRegistro já existente. Verifique os dados "
                          "informados.\n\n****** Mensagem Técnica ******\nORA-00001: unique "
                          "constraint\nlinha dois\nlinha três\n");
    QCOMPARE(F_Erro->InformacoesTecnicas(), esperado);
    QCOMPARE(QGuiApplication::clipboard()->text(), esperado);
}

// Enter closes the error window as its OK button does, whichever of its parts has the focus.
void TstErro::enterFecha_data() {
    QTest::addColumn<int>("tecla");
    QTest::addColumn<bool>("noBotao");
    QTest::newRow("Return on the message") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter on the message") << int(Qt::Key_Enter) << false;
    QTest::newRow("Return on the OK button") << int(Qt::Key_Return) << true;
}

void TstErro::enterFecha() {
    QFETCH(int, tecla);
    QFETCH(bool, noBotao);
    TF_Erro janela;
    janela.Memo1->setPlainText(QStringLiteral("Registro já existente."));
    bool ativa = false, fechouComEnter = false;
    // exec() blocks in an event loop of its own, so the key press is queued beforehand and runs
    // once that loop turns. The lambda stores its findings in flags that are checked after exec()
    // returns, because a QVERIFY in here would leave the lambda and not the test.
    QTimer::singleShot(0, &janela, [&] {
        janela.activateWindow();
        ativa = QTest::qWaitForWindowActive(&janela);
        QWidget* alvo = noBotao ? static_cast<QWidget*>(janela.SpeedButton1) : janela.Memo1;
        alvo->setFocus();
        // The key goes straight to the chosen widget, so the message box must let Enter through to
        // the window instead of keeping it.
        QTest::keyClick(alvo, Qt::Key(tecla));
        fechouComEnter = !janela.isVisible();
        // Still open: closed some other way so that the test goes on.
        if (!fechouComEnter) janela.reject();
    });
    const int resultado = janela.exec();
    QVERIFY(ativa);
    QVERIFY(fechouComEnter);
    // Enter has to give the result of the OK button; the fallback reject() would give Rejected.
    QCOMPARE(resultado, int(QDialog::Accepted));
}

void TstErro::contabilizacao() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    DataModule_Library->SetEmpresa(1);
    // Compared again after the guarded error: an unchanged text shows that the ordinary error
    // window took no part.
    const QString antes = F_Erro->sMensagemTecnica;
    // Rows: the list is shown, then emptied.
    inserirInconsistencia("Conta contábil não encontrada");
    inserirInconsistencia("Centro de custo inativo");
    // The marker CTB_ONLINE inside the message selects the inconsistency list instead of the error
    // window. Two rows are waiting, but they are shown in one window.
    guard(this, [] { throw EDatabaseError("ORA-20100: falha na integração CTB_ONLINE: documento 123"); });
    QCOMPARE(g_vistos, QStringList{QString::fromUtf8(
                           "Inconsistências Contábeis|F_ProcessarContabilizacaoInconsistencia")});
    QCOMPARE(contarInconsistencias(), 0);
    QCOMPARE(F_Erro->sMensagemTecnica, antes);
    QVERIFY(!F_ProcessarContabilizacaoInconsistencia);
    // No rows: nothing is shown, and the clean-up still runs.
    g_vistos.clear();
    // The marker alone, without an Oracle code or other text, is enough to take the same path.
    guard(this, [] { throw EDatabaseError("CTB_ONLINE"); });
    QVERIFY(g_vistos.isEmpty());
    QCOMPARE(contarInconsistencias(), 0);
    // Tests that open no database of their own depend on the connection made in initTestCase.
    DataModule_Library->Database1.SetHandle(m_db->connectionName);
}

void TstErro::contabilizacaoDeixaTransacaoDoHost_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<bool>("hostCommits");
    // Two databases and two ways for the host to finish make four rows.
    for (const char* kind : {"sqlite", "postgres"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, host commits").arg(kind))) << kind << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, host rolls back").arg(kind))) << kind << false;
    }
}

// The error arrives while the host has work pending in a transaction of its connection: the
// clean-up must neither commit nor roll back that work, nor fail and replace the error shown.
void TstErro::contabilizacaoDeixaTransacaoDoHost() {
    QFETCH(QString, db);
    QFETCH(bool, hostCommits);
    PA_OPEN_TEST_DB(t, db, true);
    DataModule_Library->SetEmpresa(1);
    // Stored before the host's transaction starts, so a rollback does not remove the row itself,
    // only its deletion. This is what makes the last count 1 after a rollback.
    inserirInconsistencia("Conta contábil não encontrada");
    QSqlDatabase host = t->db();
    QVERIFY(host.transaction());
    {
        QSqlQuery q(host);
        QVERIFY(q.exec("INSERT INTO zelta.clausula_in (chave, numero) VALUES (4242, 1)"));
    }
    const QString antes = F_Erro->sMensagemTecnica;
    guard(this, [] { throw EDatabaseError("ORA-20100: falha na integração CTB_ONLINE"); });
    QCOMPARE(F_Erro->sMensagemTecnica, antes);
    QCOMPARE(g_vistos, QStringList{QString::fromUtf8(
                           "Inconsistências Contábeis|F_ProcessarContabilizacaoInconsistencia")});
    // Already zero while the transaction is open, since the deletion is visible on the connection
    // that made it.
    QCOMPARE(contarInconsistencias(), 0);
    // A commit or rollback done by the clean-up would have ended the transaction, and the host's
    // own call on the next line would have nothing left to finish.
    QVERIFY(connectionInTransaction(host));
    QVERIFY(hostCommits ? host.commit() : host.rollback());
    QSqlQuery q(host);
    QVERIFY(q.exec("SELECT COUNT(*) FROM zelta.clausula_in WHERE chave = 4242"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), hostCommits ? 1 : 0);
    // The clean-up went with the host's transaction.
    QCOMPARE(contarInconsistencias(), hostCommits ? 0 : 1);
    DataModule_Library->Database1.SetHandle(m_db->connectionName);
}

void TstErro::relatorioInconsistencias() {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) QSKIP("pdftotext not installed");
    // Twenty times 16 characters, then a marker. Finding the marker in the PDF shows that a
    // description of 334 characters is wrapped and not cut.
    const QString longa = QString("Descrição longa ").repeated(20) + "FIMDADESCRICAO";
    inserirInconsistencia(longa);
    TF_ProcessarContabilizacaoInconsistencia f;
    f.Q_Inconsistencia_Reabrir();
    QCOMPARE(f.Rodape->text(), QString("Total: 1"));
    const QString hoje = DataHoraServidor().date().toString("dd/MM/yyyy");
    QCOMPARE(f.sPeriodoContabil, hoje + " a " + hoje);
    QCOMPARE(f.sEmpresaContabil, QString::fromUtf8("FRIGORÍFICO VALE VERDE LTDA"));
    QTemporaryDir dir;
    f.ArquivoSaida = dir.filePath("inconsistencias.pdf");
    f.B_ImprimeClick();
    QProcess p;
    // The dash sends the text to standard output, and -layout keeps words printed side by side on
    // one line, which the searches for a label with its value need.
    p.start("pdftotext", {"-layout", f.ArquivoSaida, "-"});
    QVERIFY(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    // The company name is sought only up to the letter before its accent.
    for (const QString& s :
         {QString::fromUtf8("Relação Inconsistências Contabilização"), QString("Empresa: FRIGOR"),
          QString(QString::fromUtf8("Período: ") + hoje + " a " + hoje), QString("NF-123"),
          QString("FIMDADESCRICAO"), QString::fromUtf8("Emissão:"), QString("Pag.: 1")})
        QVERIFY2(texto.contains(s), qPrintable(s + "\n---\n" + texto));
    // The row went into the database shared by the whole run.
    TQuery apaga;
    apaga.SQL.Add("DELETE FROM zelta_fis.inconsistencia_contabilizacao");
    apaga.ExecSQL();
}

void TstErro::mensagemPadrao() {
    // The caller owns the prepared dialog, which has not been shown yet. The blanks around the
    // text are expected to be gone.
    std::unique_ptr<TF_MensagemPadrao> f(
        PreparaMensagemPadrao("   Caixa recusada: etiqueta já impressa  ", 28, true));
    QCOMPARE(f->lblMsg->text(), QString::fromUtf8("Caixa recusada: etiqueta já impressa"));
    QCOMPARE(f->lblMsg->font().pointSize(), 28);
    QVERIFY(f->DisparaSomErro);
    // isHidden() tells whether a widget was hidden on purpose. isVisible() would be false for all
    // three buttons here, because the dialog itself is not on screen.
    QVERIFY(f->btnSim->isHidden());
    QVERIFY(f->btnNao->isHidden());
    QVERIFY(!f->btnOk->isHidden());
    QVERIFY(f->btnOk->isDefault());
    ExibeMensagemPadrao("  texto  ", 12, false);
    QCOMPARE(g_vistos, QStringList{"Mensagem|F_MensagemPadrao"});
}

void TstErro::mensagemPadraoDeOutraThread() {
    std::atomic_bool fim{false};
    QThread* t = QThread::create([&] {
        ExibeMensagemPadrao("da thread de etiquetas", 12, false);
        fim = true;
    });
    t->start();
    // Keeps this thread's event loop running while it waits. The dialog has to be shown by this
    // thread, so blocking in wait() straight away would leave both threads waiting for each other.
    QTRY_VERIFY_WITH_TIMEOUT(fim.load(), 30000);
    t->wait();
    delete t;
    QCOMPARE(g_vistos.size(), 1);
    QCOMPARE(g_threads.first(), QThread::currentThread());
}

void TstErro::somDeErro() {
    QTemporaryDir dir;
    TF_MensagemPadrao f;
    f.PlayerErroFileName = dir.filePath("nao_existe.wav");
    f.TocaSomErro();
    QVERIFY(!f.PlayerErroEnabled);
    QFile wav(dir.filePath("erro.wav"));
    QVERIFY(wav.open(QIODevice::WriteOnly));
    QByteArray dados(800, '\0');
    QByteArray h("RIFF");
    // Copies the number as it lies in memory, which gives the byte order WAV needs on a
    // little-endian machine.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out the first 8 bytes: 36 + 800 = 836 for a file of 844. The format is
    // PCM, one channel, 8000 samples a second, 8 bits each, so 800 bytes last a tenth of a second.
    h += le32(36 + dados.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) +
         le16(1) + le16(8) + "data" + le32(dados.size());
    wav.write(h + dados);
    wav.close();
    f.PlayerErroFileName = wav.fileName();
    // The same dialog was disabled by the missing file above, so a file that can be played must
    // enable it again.
    f.TocaSomErro();
    QVERIFY(f.PlayerErroEnabled);
}

QTEST_MAIN(TstErro)
#include "tst_erro.moc"
