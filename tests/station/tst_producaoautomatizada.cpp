// The station window on the demo plant: first state and start button colours, line choice,
// grid refresh for all lines and for one, row colours, monitor log, status colour, F10, the
// device mailboxes fed by real sockets, and the error table preview.
#include "C_ComDataPacket.h"
#include "NumEdit.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "PaTestDb.h"
#include "U_Datamodule_Library.h"
#include "U_ModeloConsulta.h"
#include "U_Preview.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_TabelaErros.h"

#include <QTableView>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {
// The single day the grid tests load. The counts in atualizar spell the same day out as SQL text,
// so a change here has to be made there too.
const QDate kDiaDemo(2026, 12, 14);

// Reads the first field of the first row, so the statement has to return a row. A COUNT does so
// even when nothing matches. It gives the tests a figure from the tables that does not pass
// through the window.
int contar(const QString& sql) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    q.Open();
    return int(q.Fields(0).AsInteger());
}

// Looks the entry up by its text, so the tests do not depend on the order of the list. A
// description that is not there gives -1, the same as no choice.
int indiceDaLinha(TF_ProducaoAutomatizada& f, const QString& descricao) {
    return f.DBLookupComboBox1->findText(descricao);
}
} // namespace

// With a display or without one (the tests run on the offscreen platform, which has none) for the
// scope, and without one again afterwards.
struct Tela {
    // The flag has the opposite sense of the argument. Both tests that use this declare it before
    // abrir, so the window is built and shown in the chosen mode. The destructor also runs when a
    // failed check returns early from the test.
    explicit Tela(bool comTela) { pa::setHeadless(!comTela); }
    ~Tela() { pa::setHeadless(true); }
};
// Shared by the two monitor tests, which therefore run once in each mode.
void tela() {
    QTest::addColumn<bool>("comTela");
    QTest::newRow("with a display") << true;
    QTest::newRow("headless") << false;
}

// Tests of the station window, each run on its own demo database and window. abrir builds the
// pair, cleanup takes it down after every data row, and so no test relies on what another left
// behind. The tests read and set the public widgets, queries and mailboxes of the window directly.
class TstProducaoAutomatizada : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    // Declared after the database, so that it is also destroyed before it: members go in reverse
    // order.
    std::unique_ptr<TF_ProducaoAutomatizada> form;

    // Gives false when the database cannot be created or the window is not exposed in time; the
    // caller decides between failing and skipping. The user's lines have to be inserted before the
    // window exists, because its line list is limited to them.
    bool abrir(const QString& tipo) {
        base = pa::test::create(tipo, true);
        if (!base) return false;
        // The session's user (the server's own user on PostgreSQL) works on every demo line.
        pa::TQuery q;
        // One row for each demo line, the inactive and the manual one included. The window's own
        // filter then has to leave those two out, which primeiroEstado checks.
        q.SQL.SetText(
            QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                           "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        q.ExecSQL();
        form = std::make_unique<TF_ProducaoAutomatizada>();
        form->show();
        // Waits for the window system, since the first state the tests expect is the one after
        // showing, not the one after construction.
        return QTest::qWaitForWindowExposed(form.get());
    }

private Q_SLOTS:
    void initTestCase() {
        // Decimal comma and thousands dot whatever the machine's locale, matching the weight
        // pattern in atualizar, such as 1.234,567.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // Has to be set before a window opens: primeiroEstado expects this name in the station
        // field.
        qputenv("ClientName", "ESTACAO-DEMO");
    }
    // QtTest calls this after every data row, also after a failed one. The window goes first
    // because it holds open queries on the database.
    void cleanup() {
        form.reset();
        base.reset();
    }

    void primeiroEstado_data() { pa::test::addDialectRows(); }
    void primeiroEstado() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            // SQLite needs no server, so its absence is an error anywhere, and under CI so is that
            // of PostgreSQL. Elsewhere a missing server just skips the row.
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        // The window registers itself in this global variable; destrutorLimpaAVariavel covers the
        // way back.
        QCOMPARE(F_ProducaoAutomatizada, form.get());
        // Text set by showing the window. One that is only constructed says "Parado", see
        // statusAntesDeMostrar.
        QCOMPARE(form->edtprogresso->text(), QStringLiteral("Aguardando iniciar o processo..."));
        QCOMPARE(form->btnInicio->text(), QStringLiteral("Iniciar"));
        // A station name alone is not enough: with no line picked the start panel stays disabled
        // and grey.
        QCOMPARE(form->DBLookupComboBox1->currentIndex(), -1);
        QVERIFY(!form->pnInicio->isEnabled());
        QCOMPARE(TF_ProducaoAutomatizada::CorPainel(form->pnInicio), QColor(160, 160, 164));
        QCOMPARE(form->edtestacao->text(), QStringLiteral("ESTACAO-DEMO"));
        QVERIFY(!form->edtestacao->isEnabled());
        QCOMPARE(form->cxDateEdit1->date(), DataHoraServidor().date());
        QVERIFY(form->cbMonitorar->isChecked());
        QVERIFY(form->pnlLog->isVisible() && form->mmMonitorar->isVisible());
        QVERIFY(!form->TimerThread->isActive());
        // In milliseconds: 1,500,000 is 25 minutes.
        QCOMPARE(form->TimerThread->interval(), 1500000);
        QCOMPARE(form->codControleConexao, 10);
        QCOMPARE(form->windowTitle(), QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
        QVERIFY(form->windowFlags() & Qt::WindowSystemMenuHint);
        QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(form->Q_Parametros.Active() && form->Q_Parametros.RecordCount() == 1);
        QCOMPARE(form->Q_Parametros.FieldByName("sif").AsInteger(), 1234);
        QVERIFY(form->Q_ParametrosProducao.Active());
        // Lines of the user: the five active automated demo lines and "TODAS"; no inactive or
        // manual line.
        QStringList linhas;
        for (int i = 0; i < form->DBLookupComboBox1->count(); ++i)
            linhas << form->DBLookupComboBox1->itemText(i);
        QCOMPARE(linhas.size(), 6);
        QVERIFY(linhas.contains("TODAS"));
        QVERIFY(!linhas.contains("Linha 06 - Desativada"));
        QVERIFY(!linhas.contains("Linha 07 - Embalagem Manual"));
        QCOMPARE(form->Q_ValidaTodasLinhasAplipack.RecordCount(), 1);
        QCOMPARE(form->Q_ValidaTodasLinhasTorfresma.RecordCount(), 1);
        QCOMPARE(form->Q_ValidaTodasLinhasWRAutomacao.RecordCount(), 1);
        QCOMPARE(form->DS_MainTable->Linhas(), 0); // empty until the first refresh
    }

    // Without a line or without a station the panel is grey and disabled. With both, the caption
    // decides: "Iniciar" gives green, "Parar" gives red, and red has to stay enabled so that a
    // running station can be stopped.
    void botaoInicio_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("escolheLinha");
        QTest::addColumn<QString>("estacao");
        QTest::addColumn<QString>("legenda");
        QTest::addColumn<QColor>("cor");
        QTest::addColumn<bool>("habilitado");
        QTest::newRow("line picked: ready, green") << "sqlite" << true << "ESTACAO-DEMO"
                                                   << "Iniciar" << QColor(0, 128, 0) << true;
        QTest::newRow("running: red, stays enabled") << "sqlite" << true << "ESTACAO-DEMO"
                                                     << "Parar" << QColor(204, 0, 0) << true;
        QTest::newRow("no station: grey") << "sqlite" << true << ""
                                          << "Iniciar" << QColor(160, 160, 164) << false;
        QTest::newRow("no line: grey") << "sqlite" << false << "ESTACAO-DEMO"
                                       << "Iniciar" << QColor(160, 160, 164) << false;
    }
    void botaoInicio() {
        QFETCH(QString, db);
        QFETCH(bool, escolheLinha);
        QFETCH(QString, estacao);
        QFETCH(QString, legenda);
        QFETCH(QColor, cor);
        QFETCH(bool, habilitado);
        QVERIFY(abrir(db));
        // When skipped, the combo box stays at -1, as the window opens.
        if (escolheLinha) form->SelecionarLinha(indiceDaLinha(*form, "Linha 01 - Desossa Dianteiro"));
        form->edtestacao->setText(estacao);
        // The caption carries the running state, so setting it by hand brings out the red panel
        // without starting a process.
        form->btnInicio->setText(legenda);
        form->cxDateEdit1->setDate(kDiaDemo); // any change re-evaluates the button
        QCOMPARE(TF_ProducaoAutomatizada::CorPainel(form->pnInicio), cor);
        QCOMPARE(form->pnInicio->isEnabled(), habilitado);
        QCOMPARE(form->btnInicio->text(), legenda);
    }

    // The first choice goes through the combo box itself, the second through SelecionarLinha. Both
    // ways have to move Q_Empresa to the chosen line.
    void escolhaDeLinhaMoveAConsulta() {
        QVERIFY(abrir("sqlite"));
        const int i = indiceDaLinha(*form, "Linha 03 - Cortes Especiais");
        form->DBLookupComboBox1->setCurrentIndex(i);
        QCOMPARE(form->Q_Empresa.FieldByName("FORNECEDOR_ESTEIRA_AUTOMAT").AsString(),
                 QStringLiteral("Torfresma"));
        QCOMPARE(form->Q_Empresa.FieldByName("id_linha_producao").AsInteger(), 3);
        QVERIFY(form->Q_Processo.Active());
        QCOMPARE(form->Q_Processo.RecordCount(), 1); // only the manual-weighing process
        QCOMPARE(form->Q_Processo.FieldByName("CODIGO_ALMOXARIFADO").AsInteger(), 12);
        QCOMPARE(TF_ProducaoAutomatizada::CorPainel(form->pnInicio), QColor(0, 128, 0));
        form->SelecionarLinha(indiceDaLinha(*form, "TODAS"));
        // "TODAS" is a record of its own, with id 0, its own weighing timeout and no conveyor
        // supplier. Code that reads the supplier has to cope with null here.
        QCOMPARE(form->Q_Empresa.FieldByName("id_linha_producao").AsInteger(), 0);
        QCOMPARE(form->Q_Empresa.FieldByName("timeout_pesagem").AsInteger(), 7000);
        QVERIFY(form->Q_Empresa.FieldByName("FORNECEDOR_ESTEIRA_AUTOMAT").IsNull());
    }

    void atualizar_data() { pa::test::addDialectRows(); }
    void atualizar() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        form->cxDateEdit1->setDate(kDiaDemo);
        form->SelecionarLinha(indiceDaLinha(*form, "TODAS"));
        form->btnatualizarClick();
        // Half-open range, from midnight up to but not including the next midnight, so the last
        // second of the day counts and the next day's first does not.
        const int doDia =
            contar("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                   "WHERE data_criacao >= '2026-12-14 00:00:00' AND data_criacao < '2026-12-15 00:00:00'");
        // Makes sure there is data, since two empty results would also compare equal.
        QVERIFY(doDia > 60);
        QCOMPARE(form->DS_MainTable->Linhas(), doDia);
        // With "TODAS" the grid also has to show records that belong to no line. A query that
        // joined or filtered strictly on the line would lose them.
        bool semLinha = false;
        for (int r = 0; r < form->DS_MainTable->Linhas(); ++r)
            semLinha |= form->DS_MainTable->Valor(r, "id_linha_producao").isNull();
        QVERIFY(semLinha);
        // Newest first.
        QVERIFY(form->DS_MainTable->Valor(0, "id_producao_automatica").toDouble() >
                form->DS_MainTable->Valor(1, "id_producao_automatica").toDouble());

        form->SelecionarLinha(indiceDaLinha(*form, "Linha 01 - Desossa Dianteiro"));
        form->btnatualizarClick();
        // The count alone could match by chance, so the loop below also checks the line of each
        // row. A null id reads as 0 there and fails too.
        const int daLinha =
            contar("SELECT COUNT(*) FROM zelta_pcp.producao_automatica WHERE id_linha_producao = 1 "
                   "AND data_criacao >= '2026-12-14 00:00:00' AND data_criacao < '2026-12-15 00:00:00'");
        QCOMPARE(form->DS_MainTable->Linhas(), daLinha);
        for (int r = 0; r < form->DS_MainTable->Linhas(); ++r)
            QCOMPARE(form->DS_MainTable->Valor(r, "id_linha_producao").toInt(), 1);

        // A success row: weights in the plant's format, gross = net + tare.
        int sucesso = -1;
        // Stops at the first match; -1 means none was found.
        for (int r = 0; r < form->DS_MainTable->Linhas() && sucesso < 0; ++r)
            if (form->DS_MainTable->Valor(r, "mensagem").toString() == QLatin1String("Gerado Lote Entrada"))
                sucesso = r;
        QVERIFY(sucesso >= 0);
        const double liquido = form->DS_MainTable->Valor(sucesso, "peso_liquido").toDouble();
        const double tara = form->DS_MainTable->Valor(sucesso, "tara").toDouble();
        // QCOMPARE on doubles allows a tiny relative difference, so rounding in the sum does not
        // fail the test.
        QCOMPARE(form->DS_MainTable->Valor(sucesso, "peso").toDouble(), liquido + tara);
        const QString liquidoTexto = form->DS_MainTable->index(sucesso, 6).data().toString();
        // Groups of three with dots, then a comma and exactly three decimals: "12,345" and
        // "1.234,567" pass, "1234,567" does not.
        QVERIFY2(QRegularExpression("^\\d{1,3}(\\.\\d{3})*,\\d{3}$").match(liquidoTexto).hasMatch(),
                 qPrintable(liquidoTexto));
        // Shown as a number, the label could lose leading zeros or gain separators, and its length
        // would change.
        QCOMPARE(form->DS_MainTable->index(sucesso, 1).data().toString().size(), 10); // pre-label as text
        // An invalid colour means the row keeps the grid's normal background.
        QVERIFY(!form->CorDaLinha(sucesso).isValid());

        // The other day holds nothing.
        form->cxDateEdit1->setDate(kDiaDemo.addDays(1));
        form->btnatualizarClick();
        QCOMPARE(form->DS_MainTable->Linhas(), 0);
    }

    void coresDasLinhasVemDasLegendas() {
        QVERIFY(abrir("sqlite"));
        form->cxDateEdit1->setDate(kDiaDemo);
        form->SelecionarLinha(indiceDaLinha(*form, "TODAS"));
        form->btnatualizarClick();
        // Counted so that the test cannot pass on a grid without error rows, where no colour would
        // have been compared.
        int amarelas = 0, vermelhas = 0;
        for (int r = 0; r < form->DS_MainTable->Linhas(); ++r) {
            const QString m = form->DS_MainTable->Valor(r, "mensagem").toString();
            const QColor c = form->DS_MainTable->index(r, 3).data(Qt::BackgroundRole).value<QColor>();
            // Has to be tested before the general prefix, because "ERROR_0005" also starts with
            // "ERROR_".
            if (m.startsWith("ERROR_0005")) {
                QCOMPARE(c, QColor(255, 255, 128));
                ++amarelas;
            } else if (m.startsWith("ERROR_")) {
                QCOMPARE(c, QColor(255, 117, 117));
                ++vermelhas;
            }
        }
        QVERIFY(amarelas > 0 && vermelhas > 0);
        // The grid follows the swatch.
        QPalette pal = form->pnERROR_0005->palette();
        // No refresh follows, so the grid has to take the colour from the swatch when asked for
        // it, not from a copy made while loading.
        pal.setColor(QPalette::Window, Qt::cyan);
        form->pnERROR_0005->setPalette(pal);
        for (int r = 0; r < form->DS_MainTable->Linhas(); ++r)
            if (form->DS_MainTable->Valor(r, "mensagem").toString().startsWith("ERROR_0005"))
                QCOMPARE(form->DS_MainTable->index(r, 0).data(Qt::BackgroundRole).value<QColor>(),
                         QColor(Qt::cyan));
    }

    // The monitor log, with a display (the widget) and without one (kept as text, no layout work).
    void monitoragem_data() { tela(); }
    void monitoragem() {
        QFETCH(bool, comTela);
        const Tela t(comTela);
        QVERIFY(abrir("sqlite"));
        // Removes whatever opening the window may have logged, so that the text is exactly the one
        // line written next.
        form->LimparMonitor();
        form->Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: 123"));
        const QString linha = form->TextoMonitor();
        // Day first, and a colon before the milliseconds too, as in "14/12/2026 08:05:09:042: ".
        QVERIFY2(QRegularExpression(
                     "^\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}:\\d{2}:\\d{3}: Valor Retorno GetValue\\(PLC\\) "
                     "valido: 123$")
                     .match(linha)
                     .hasMatch(),
                 qPrintable(linha));
        // Headless, the widget stays empty while TextoMonitor still returns the line.
        QCOMPARE(form->mmMonitorar->toPlainText(), comTela ? linha : QString());
        // From another thread: handed over and appended on the window's thread, a burst of lines
        // as one hand-over; a line the window writes before that hand-over ran comes after them,
        // and each line is a line of its own.
        QThread* th = QThread::create([this] {
            for (int i = 1; i <= 50; ++i)
                form->Monitoragem(QStringLiteral("do leitor %1").arg(i));
        });
        th->start();
        // Blocks without running the event loop, so the thread's lines are still waiting when the
        // window writes its own. That is the case in which the order could go wrong.
        QVERIFY(th->wait(5000));
        delete th;
        form->Monitoragem(QStringLiteral("da janela"));
        // 1 line from before, 50 from the thread and 1 from the window. The retry runs the event
        // loop, which a pending hand-over needs.
        QTRY_COMPARE(form->LinhasMonitor(), 52);
        const QStringList linhas = form->TextoMonitor().split(QLatin1Char('\n'));
        QCOMPARE(linhas.size(), 52);
        // Index 0 holds the line written before the thread started, so the thread's line i sits at
        // index i.
        for (int i = 1; i <= 50; ++i)
            QVERIFY2(linhas.at(i).endsWith(QStringLiteral(": do leitor %1").arg(i)),
                     qPrintable(linhas.at(i)));
        QVERIFY(linhas.last().endsWith(": da janela"));

        form->cbMonitorar->setChecked(false);
        QVERIFY(!form->pnlLog->isVisible() && !form->mmMonitorar->isVisible());
        // With the box unchecked the line is dropped, not kept for later.
        form->Monitoragem(QStringLiteral("ignorada"));
        QVERIFY(!form->TextoMonitor().contains("ignorada"));
        form->cbMonitorar->setChecked(true);
        QVERIFY(form->pnlLog->isVisible());
        QCOMPARE(form->TextoMonitor(), QString()); // checking again clears the log
    }

    void limiteDoMonitor_data() { tela(); }
    void limiteDoMonitor() {
        QFETCH(bool, comTela);
        const Tela t(comTela);
        // Set before the window opens and withdrawn right after, yet it has to hold for the lines
        // below: the window takes the limit in while opening.
        pa::setSetting(QLatin1String(pa::settings::kMonitorMaxLines), 5);
        QVERIFY(abrir("sqlite"));
        pa::setSetting(QLatin1String(pa::settings::kMonitorMaxLines), QVariant());
        for (int i = 1; i <= 8; ++i)
            form->Monitoragem(QStringLiteral("linha %1").arg(i));
        // Of 8 lines the oldest go and 4 to 8 remain, in both modes.
        QCOMPARE(form->LinhasMonitor(), 5);
        QVERIFY(form->TextoMonitor().endsWith(": linha 8"));
        QVERIFY(!form->TextoMonitor().contains(": linha 3\n"));
    }

    // Runs without abrir and never shows the window, so this is the state the constructor alone
    // leaves.
    void statusAntesDeMostrar() {
        TF_ProducaoAutomatizada janela;
        QCOMPARE(janela.edtprogresso->text(), QStringLiteral("Parado"));
        QCOMPARE(janela.edtprogresso->palette().color(QPalette::Text), QColor(Qt::red));
    }

    // Red is tied to the exact text "Parado". A trailing blank or a small first letter is enough
    // for black, so code that sets the status must write it exactly.
    void corDoStatus_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QColor>("cor");
        QTest::newRow("stopped") << "Parado" << QColor(Qt::red);
        QTest::newRow("trailing blank stays black") << "Parado " << QColor(Qt::black);
        QTest::newRow("running") << "Aguardando a pesagem..." << QColor(Qt::black);
        QTest::newRow("lower case") << "parado" << QColor(Qt::black);
    }
    void corDoStatus() {
        QFETCH(QString, texto);
        QFETCH(QColor, cor);
        if (!form) QVERIFY(abrir("sqlite"));
        form->edtprogresso->setText(texto);
        QCOMPARE(form->edtprogresso->palette().color(QPalette::Text), cor);
    }

    void f10() {
        QVERIFY(abrir("sqlite"));
        // Counts the signal, so the key can be checked without depending on what starting does.
        QSignalSpy acionado(form.get(), &TF_ProducaoAutomatizada::btnInicioAcionado);
        QTest::keyClick(form->cxGrid1DBTableView1, Qt::Key_F10); // grey button: nothing
        QCOMPARE(acionado.count(), 0);
        // Any line will do here; picking one enables the panel, and with it the key.
        form->SelecionarLinha(0);
        QVERIFY(form->pnInicio->isEnabled());
        QTest::keyClick(form->cxGrid1DBTableView1, Qt::Key_F10); // seen by the form before the grid
        QCOMPARE(acionado.count(), 1);
        QTest::keyClick(form.get(), Qt::Key_F9);
        QCOMPARE(acionado.count(), 1);
        // An error label without a layout still runs its label job (which reports the layout).
        QVERIFY(form->ImpressaoErro(1, 1, QStringLiteral("123")));
    }

    // Changing the title-bar buttons re-shows the window; that is not a new showing of the station.
    void botoesDaBarraNaoRecarregamAJanela() {
        QVERIFY(abrir("sqlite"));
        form->SelecionarLinha(indiceDaLinha(*form, "Linha 01 - Desossa Dianteiro"));
        // Serves as a marker: a new showing would replace it with the waiting text that
        // primeiroEstado expects.
        form->edtprogresso->setText(QStringLiteral("Parado"));
        for (const bool menuSistema : {false, true}) {
            // Qt hides a window when its flags change, so this method has to show it again and
            // still keep the status, the line and the button colour.
            form->BotoesBarraTitulo(menuSistema);
            QVERIFY(form->isVisible());
            QCOMPARE(bool(form->windowFlags() & Qt::WindowCloseButtonHint), menuSistema);
            QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
            QCOMPARE(form->edtprogresso->text(), QStringLiteral("Parado"));
            QCOMPARE(form->DBLookupComboBox1->currentText(), QStringLiteral("Linha 01 - Desossa Dianteiro"));
            QCOMPARE(TF_ProducaoAutomatizada::CorPainel(form->pnInicio), QColor(0, 128, 0));
        }
    }

    // Feeds each device's mailbox by its own route and checks how the text arrives. Serial and
    // client text is trimmed, while text from the conveyor that connects to the station keeps its
    // blanks.
    void caixasPostaisDosDispositivos() {
        QVERIFY(abrir("sqlite"));
        // Serial packets (through the splitter) are trimmed.
        form->DataPacketLeitor->setStartString(QString());
        // With no start string, a packet is simply everything up to the carriage return.
        form->DataPacketLeitor->setStopString(QStringLiteral("\r"));
        form->DataPacketLeitor->receber(QByteArray("  0001001012612140001 \r"));
        QCOMPARE(form->Linha.vRetornoComPortLeitor.Ler(), QStringLiteral("0001001012612140001"));
        // Handed straight to the packet handler, past the splitter. The control characters around
        // the weight have to go as well as the blanks.
        form->DataPacketBalancaPacket(QStringLiteral("\x02 12,345 kg \x03"));
        // Retirar takes the message out, which is why the next read finds the box empty. An empty
        // box here gives an empty text and a failed comparison.
        QCOMPARE(form->Linha.vRetornoComPortBalanca.Retirar().value_or(TMensagemEntrada()).texto,
                 QStringLiteral("12,345 kg"));
        QCOMPARE(form->Linha.vRetornoComPortBalanca.Ler(), QString());

        // The conveyor that connects to the station: text kept as received (Latin-1 from the line),
        // the message end aside.
        QVERIFY(form->ssServerAutomatizacao->listen(QHostAddress::LocalHost, 0));
        QTcpSocket linha;
        // The server listens on port 0, which lets the system pick a free port, so the real one
        // has to be asked for.
        linha.connectToHost(QHostAddress::LocalHost, form->ssServerAutomatizacao->serverPort());
        QVERIFY(linha.waitForConnected(3000));
        // The bytes E7 and E3 are ç and ã in Latin-1; read as UTF-8 they would be invalid. Only
        // the line end is cut, so the blanks at both ends remain.
        linha.write(QByteArray(" 100101\xe7\xe3o%12345g \r\n"));
        linha.flush();
        // QTRY_COMPARE evaluates its expression more than once, so the read must leave the message
        // in place: Ler works here, Retirar would not.
        QTRY_COMPARE(form->Linha.vRetornossServerAutomatizacao.Ler(), QStringLiteral(" 100101ção%12345g "));

        // The station as client of the conveyor: trimmed; socket errors raise nothing.
        QTcpServer servidor;
        QVERIFY(servidor.listen(QHostAddress::LocalHost, 0));
        form->ssClientAutomatizacao->connectToHost(QHostAddress::LocalHost, servidor.serverPort());
        QTRY_VERIFY(servidor.hasPendingConnections());
        QTcpSocket* esteira = servidor.nextPendingConnection();
        esteira->write(" STATUS;1 \n");
        // Unlike the server side above, the blanks around the text are removed.
        QTRY_COMPARE(form->Linha.vRetornossClientAutomatizacao.Ler(), QStringLiteral("STATUS;1"));
        // Closes the conveyor's end, after which the station's socket has to return to unconnected
        // by itself.
        delete esteira;
        servidor.close();
        QTRY_VERIFY(form->ssClientAutomatizacao->state() == QAbstractSocket::UnconnectedState);
        form->ssClientBalanca->connectToHost(QHostAddress::LocalHost, 1); // refused: swallowed
        QTRY_VERIFY(form->ssClientBalanca->state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(form->Linha.vRetornossClientBalanca.Ler(), QString());
    }

    // One thread writes two long texts in turn while this one takes them out. Each text repeats a
    // single letter, so a mixture of two writes or a cut one would match neither.
    void caixaPostalNuncaMeiaEscrita() {
        TCaixaTexto caixa;
        const QString a(4000, QLatin1Char('a')), b(4000, QLatin1Char('b'));
        std::atomic_bool parar{false};
        QThread* escritor = QThread::create([&] {
            while (!parar) {
                caixa.Gravar(a);
                caixa.Gravar(b);
            }
        });
        escritor->start();
        int vistos = 0;
        QElapsedTimer relogio;
        relogio.start();
        // Ends after 200 messages or 5 seconds, so a slow machine does less work instead of
        // hanging.
        while (vistos < 200 && relogio.elapsed() < 5000) {
            const QString t = caixa.Retirar();
            // Empty is allowed, because the reader may come back before the next write.
            QVERIFY(t.isEmpty() || t == a || t == b);
            vistos += t.isEmpty() ? 0 : 1;
        }
        // The thread uses the mailbox, the texts and the flag by reference, so it has to end
        // before these locals go out of scope.
        parar = true;
        escritor->wait();
        delete escritor;
        // Rules out a pass in which the reader found nothing but an empty box.
        QVERIFY(vistos > 0);
    }

    void tabelaDeErrosNaVisualizacao() {
        QVERIFY(abrir("sqlite"));
        bool visto = false;
        int paginas = 0;
        // The preview is modal, so btnTabelaErrosClick does not return until it closes. The checks
        // are therefore queued beforehand and run inside the preview's own event loop.
        QTimer::singleShot(0, form.get(), [&] {
            auto* preview = form->findChild<TF_Preview*>();
            // Leaves visto false, so a preview that was not found fails the test after the click
            // returns.
            if (!preview) return;
            visto = preview->isVisible() && preview->isModal();
            // Waits for the pages, which may not be ready when the window appears.
            QTRY_VERIFY(preview->TotalPaginas() > 0);
            paginas = preview->TotalPaginas();
            // Closes the preview; without this the click below would stay blocked.
            preview->B_SairClick();
        });
        form->btnTabelaErrosClick();
        QVERIFY(visto);
        QVERIFY(paginas >= 1);
        QCOMPARE(form->ppRListError->Linhas.size(), 30);
        QVERIFY(!form->findChild<TF_Preview*>()); // released after use
        QCOMPARE(form->ppRListError->DeviceType, QStringLiteral("Screen"));
    }

    void destrutorLimpaAVariavel() {
        QVERIFY(abrir("sqlite"));
        // Destroyed here, ahead of cleanup, whose own reset then finds an empty pointer and does
        // nothing.
        form.reset();
        QCOMPARE(F_ProducaoAutomatizada, nullptr);
    }
};

QTEST_MAIN(TstProducaoAutomatizada)
#include "tst_producaoautomatizada.moc"
