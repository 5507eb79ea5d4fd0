// Keys on the station window: every key but F10 belongs to the control that has the focus.
// Enter in the date, the line list or the grid never starts or stops the station, Escape never
// closes it, and F10 starts it from any of them.
#include "P_Query.h"
#include "PaTestDb.h"
#include "U_ModeloConsulta.h"
#include "U_ProducaoAutomatizada.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <memory>

namespace {
const QDate kDiaDemo(2026, 12, 14);
}

class TstProducaoAutomatizadaTeclas : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TF_ProducaoAutomatizada> form;

    // The demo plant's station, shown and active, with every line picked and the day's records
    // loaded, so that the start button is armed.
    bool abrir() {
        base = pa::test::create(QStringLiteral("sqlite"), true);
        if (!base) return false;
        pa::TQuery q;
        q.SQL.SetText(
            QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                           "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        q.ExecSQL();
        form = std::make_unique<TF_ProducaoAutomatizada>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return false;
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get())) return false;
        form->cxDateEdit1->setDate(kDiaDemo);
        form->SelecionarLinha(form->DBLookupComboBox1->findText(QStringLiteral("TODAS")));
        form->btnatualizarClick();
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        qputenv("ClientName", "ESTACAO-DEMO");
    }
    void cleanup() {
        form.reset();
        base.reset();
    }

    void teclaNoControleComFoco_data() {
        QTest::addColumn<QString>("controle");
        QTest::addColumn<int>("tecla");
        // What the control does with the key itself ("" when nothing that can be observed).
        QTest::addColumn<QString>("reacao");
        QTest::addColumn<int>("acionamentos");
        const struct {
            const char* controle;
            const char* reacaoAoEnter;
        } controles[] = {
            {"cxDateEdit1", "editingFinished"},
            {"DBLookupComboBox1", ""},
            {"cxGrid1DBTableView1", "activated"},
        };
        for (const auto& c : controles) {
            const QString nome = QString::fromLatin1(c.controle);
            const QString enter = QString::fromLatin1(c.reacaoAoEnter);
            QTest::addRow("%s: Return", c.controle) << nome << int(Qt::Key_Return) << enter << 0;
            QTest::addRow("%s: keypad Enter", c.controle) << nome << int(Qt::Key_Enter) << enter << 0;
            QTest::addRow("%s: Escape", c.controle) << nome << int(Qt::Key_Escape) << QString() << 0;
            QTest::addRow("%s: F10 starts", c.controle) << nome << int(Qt::Key_F10) << QString() << 1;
        }
    }
    void teclaNoControleComFoco() {
        QFETCH(QString, controle);
        QFETCH(int, tecla);
        QFETCH(QString, reacao);
        QFETCH(int, acionamentos);
        QVERIFY(abrir());
        QVERIFY(form->pnInicio->isEnabled());
        QTRY_VERIFY(form->DS_MainTable->Linhas() > 0);
        form->cxGrid1DBTableView1->setCurrentIndex(form->DS_MainTable->index(0, 0));

        auto* alvo = form->findChild<QWidget*>(controle);
        QVERIFY(alvo);
        alvo->setFocus();
        QWidget* foco = QApplication::focusWidget();
        QVERIFY(foco && (foco == alvo || alvo->isAncestorOf(foco)));

        QSignalSpy acionado(form.get(), &TF_ProducaoAutomatizada::btnInicioAcionado);
        std::unique_ptr<QSignalSpy> reagiu;
        if (reacao == QLatin1String("editingFinished"))
            reagiu = std::make_unique<QSignalSpy>(form->cxDateEdit1, &QDateEdit::editingFinished);
        else if (reacao == QLatin1String("activated"))
            reagiu = std::make_unique<QSignalSpy>(form->cxGrid1DBTableView1, &QTableView::activated);

        QTest::keyClick(foco, Qt::Key(tecla));
        QCOMPARE(acionado.count(), acionamentos);
        QVERIFY(form->isVisible());
        QCOMPARE(form->result(), 0);
        if (reagiu) QCOMPARE(reagiu->count(), 1);
        // F10 really starts the station (its reading thread waits for a conveyor that is not there).
        QCOMPARE(form->btnInicio->text(), acionamentos ? QStringLiteral("Parar") : QStringLiteral("Iniciar"));
    }

    // The title bar still closes the station.
    void fechaPelaBarraDeTitulo() {
        QVERIFY(abrir());
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
    }
};

QTEST_MAIN(TstProducaoAutomatizadaTeclas)
#include "tst_producaoautomatizada_teclas.moc"
