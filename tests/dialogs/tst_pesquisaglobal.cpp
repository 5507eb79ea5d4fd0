// The look-up dialogs on a real database: searches by every operator and case mode, quotes and
// SQL text in the search box found literally, column sorts, the multi-select member, and the
// load-time creation and tear-down of the four dialogs.
#include "C_PesquisaGlobal.h"
#include "C_PesquisaGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "C_PesquisaGlobal5Report.h"
#include "P_Dialogs.h"
#include "PaTestDb.h"
#include "U_ModeloConsulta.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <memory>

namespace {
// The id of a name is its index plus one, so the expected id lists can be read off this order:
// "Pão D'Água" is id 3. Changing the order or the wording changes the results of most tests below.
const QStringList kNomes = {
    QStringLiteral("Picanha Bovina"),
    QStringLiteral("Contrafilé Bovino"),
    QStringLiteral("Pão D'Água"),
    QStringLiteral("x' OR '1'='1"),
    QStringLiteral("'); DELETE FROM zelta.teste_pesquisa; --"),
    QStringLiteral("Costela Suína"),
};

// QFAIL marks the test as failed but returns from this function alone, so the caller runs on. That
// is why ABRIR asks for a failure after filling the table.
void executar(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) QFAIL(qPrintable(q.lastError().text()));
}

// The count tells whether searched text was ever run as a statement. A failed query gives -1,
// which cannot match an expected count.
int contarLinhas(QSqlDatabase db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM zelta.teste_pesquisa")) || !q.next()) return -1;
    return q.value(0).toInt();
}

// The look-up table and its rows: six names, quotes and statement text among them, and one null.
void preencher(QSqlDatabase c) {
    executar(c, QStringLiteral(
                    "CREATE TABLE zelta.teste_pesquisa (id INTEGER, nome VARCHAR(100), ativo INTEGER)"));
    QSqlQuery q(c);
    for (int i = 0; i < kNomes.size(); ++i) {
        q.prepare(QStringLiteral("INSERT INTO zelta.teste_pesquisa (id, nome, ativo) VALUES (?, ?, ?)"));
        // Bound values carry the quotes in the names unchanged. Even indexes are flagged active,
        // so ids 1, 3 and 5 are active and 2, 4 and 6 are not.
        q.addBindValue(i + 1);
        q.addBindValue(kNomes.at(i));
        q.addBindValue(i % 2 == 0 ? 1 : 0);
        if (!q.exec()) QFAIL(qPrintable(q.lastError().text()));
    }
    // The row without a name is active too. A LIKE on null is never true, so it shows in an
    // unfiltered list but drops out of a search by name, even an empty one.
    executar(c, QStringLiteral("INSERT INTO zelta.teste_pesquisa (id, nome, ativo) VALUES (7, NULL, 1)"));
}

// A fresh database of `tipo` with the look-up table (skipped without a PostgreSQL server, failed
// under CI).
#define ABRIR(base, tipo)                                                                                    \
    PA_OPEN_TEST_DB(base, tipo, false);                                                                      \
    preencher(base->db());                                                                                   \
    if (QTest::currentTestFailed()) return

const QString kSql = QStringLiteral("SELECT id, nome, ativo FROM zelta.teste_pesquisa");

// Outlives the single test, so the tests that install the hook clear it first.
QStringList g_mensagens;
void guardarMensagem(const QString&, const QString& texto) {
    g_mensagens << texto;
}
} // namespace

// The tests that need rows open their own database through ABRIR, which declares the base variable
// in the test and returns early if the filling failed. They then either call Preparar and the
// click handlers directly, without a modal loop, or call Open and act on the dialog from a timer.
// The first way allows checks between the steps; the second also covers closing and handing back
// the result.
class TstPesquisaGlobal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The modes are 0 for upper case, 1 for lower case and 2 for the text as typed. In mode 0
    // "bovin" is compared in upper case with upper-cased names and finds ids 1 and 2; in mode 2 it
    // finds nothing, because the names hold "Bovin".
    void filtro_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("operador");
        QTest::addColumn<int>("modo");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QList<int>>("ids");
        for (const char* tipo : {"sqlite", "postgres"}) {
            // Starts a row with the database column already filled and returns its address, so
            // that the caller can stream in the other columns. The database type in the row name
            // keeps the two sets apart.
            const auto linha = [&](const char* nome) {
                return &(QTest::addRow("%s: %s", tipo, nome) << QString::fromLatin1(tipo));
            };
            *linha("single quote, containing") << "Contendo" << 2 << "'" << QList<int>{3, 4, 5};
            *linha("quote and OR text found literally") << "=" << 2 << "x' OR '1'='1" << QList<int>{4};
            *linha("statement text found literally") << "Iniciado" << 2 << "'); DELETE" << QList<int>{5};
            *linha("upper case mode") << "Contendo" << 0 << "bovin" << QList<int>{1, 2};
            *linha("lower case mode") << "Iniciado" << 1 << "COSTELA" << QList<int>{6};
            *linha("identical mode keeps the case") << "Contendo" << 2 << "Bovin" << QList<int>{1, 2};
            *linha("identical mode is case sensitive") << "Contendo" << 2 << "bovin" << QList<int>{};
            *linha("ending with") << "Finalizado" << 0 << "bovino" << QList<int>{2};
            *linha("empty containing skips null fields")
                << "Contendo" << 0 << "" << QList<int>{1, 2, 3, 4, 5, 6};
            *linha("no match") << "=" << 0 << "nada" << QList<int>{};
        }
    }
    void filtro() {
        QFETCH(QString, db);
        QFETCH(QString, operador);
        QFETCH(int, modo);
        QFETCH(QString, texto);
        QFETCH(QList<int>, ids);
        ABRIR(base, db);
        QSqlDatabase c = base->db();

        TF_PesquisaGlobal2 dlg; // no automatic choice, so every search leaves its rows on show
        dlg.Preparar(kSql, 1, 2, 1, pgWordSearch);
        // Before a search there is no filter, so the row with the null name is counted as well.
        QCOMPARE(dlg.Modelo->Linhas(), 7);
        dlg.ComboBox2->setCurrentText(operador);
        // A fixed list ignores a text it does not hold and keeps the old choice. This check stops
        // a misspelt operator from testing the wrong one.
        QCOMPARE(dlg.ComboBox2->currentText(), operador);
        (modo == 0   ? dlg.RadioMaiuscula
         : modo == 1 ? dlg.RadioMinuscula
                     : dlg.RadioIdentico)
            ->setChecked(true);
        dlg.Word_Search->setText(texto);
        dlg.B_PesquisaClick();
        QList<int> achados;
        for (int i = 0; i < dlg.Modelo->Linhas(); ++i)
            achados << dlg.Modelo->Valor(i, 0).toInt();
        // The query has no ORDER BY, so the database may return the rows in any order.
        std::sort(achados.begin(), achados.end());
        QCOMPARE(achados, ids);
        // The word must travel as a bound value and not inside the statement. Every string
        // contains the empty one, so for an empty search a character that the statement does not
        // hold takes its place.
        QVERIFY(!dlg.Query.SQL.Text().contains(texto.isEmpty() ? QStringLiteral("§") : texto));
        QCOMPARE(contarLinhas(c), 7);
        // A second search replaces the filter line instead of adding one.
        dlg.Word_Search->setText(QStringLiteral("Picanha"));
        dlg.ComboBox2->setCurrentText(QStringLiteral("Iniciado"));
        dlg.RadioMaiuscula->setChecked(true);
        dlg.B_PesquisaClick();
        // A filter left over from the first search would cut this result down: "nada" and
        // "Picanha" together match no row.
        QCOMPARE(dlg.Modelo->Linhas(), 1);
        QCOMPARE(dlg.Query.SQL.Text().count(QStringLiteral("LIKE")), 1);
    }

    // A field name cannot be bound like a value, it becomes part of the statement. It therefore
    // has to be one of the listed fields, and anything else throws before a line is built.
    void campoForaDaConsultaRecusado() {
        QString valor;
        QVERIFY_THROWS_EXCEPTION(pa::Exception, TF_PesquisaBase::MontaLinhaFiltro(
                                                    {"ID", "NOME"}, "NOME\" OR 1=1 --", "=", 2, "x", &valor));
        const QString linha =
            TF_PesquisaBase::MontaLinhaFiltro({"ID", "NOME"}, "NOME", "Contendo", 0, " ab ", &valor);
        // The word is trimmed, put in upper case for mode 0 and wrapped for "Contendo": " ab "
        // becomes %AB%. It comes back through the last argument, and the line itself does not
        // contain it.
        QCOMPARE(valor, QStringLiteral("%AB%"));
        QVERIFY(linha.contains(QStringLiteral("\"NOME\"")));
        QVERIFY(!linha.contains(QStringLiteral("AB")));
    }

    void global5UmaLinhaFechaERetorna_data() { pa::test::addDialectRows(); }
    // A search that finds exactly one row accepts the dialog by itself. The dialog is shown first
    // so that there is something to close, and after the result has been handed over the query is
    // closed.
    void global5UmaLinhaFechaERetorna() {
        QFETCH(QString, db);
        ABRIR(base, db);
        TF_PesquisaGlobal5 dlg;
        dlg.Preparar(kSql, 2, 2, 3, pgWordSearch, QStringLiteral("id"));
        QCOMPARE(dlg.ComboBox2->currentText(), QStringLiteral("Contendo"));
        QCOMPARE(dlg.ComboBox1->currentText().toLower(), QStringLiteral("nome"));
        // The search button is disabled while the search text is empty; typing enables it.
        QVERIFY(!dlg.B_Localiza->isEnabled());
        dlg.show();
        // Lower case "d'água" has to find "D'Água", so the default case mode must also cope with
        // the accented letter.
        dlg.Word_Search->setText(QStringLiteral("d'água"));
        QVERIFY(dlg.B_Localiza->isEnabled());
        dlg.B_LocalizaClick();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.Resultado(dlg.result()).toString(), QStringLiteral("Pão D'Água"));
        QVERIFY(!dlg.Query.Active());
    }

    void global5OcultaRowid_data() { pa::test::addDialectRows(); }
    // The column named ROWID is hidden by its whole name: rowid_x, which merely starts the same
    // way, stays visible and searchable.
    void global5OcultaRowid() {
        QFETCH(QString, db);
        ABRIR(base, db);
        TF_PesquisaGlobal5 dlg;
        dlg.Preparar(QStringLiteral("SELECT id AS rowid_x, id AS \"ROWID\", nome FROM zelta.teste_pesquisa"),
                     1, 1, 3, pgWordSearch, QString());
        int ocultas = 0;
        for (int c = 0; c < dlg.Modelo->columnCount(); ++c)
            ocultas += dlg.DBGrid1->isColumnHidden(c) ? 1 : 0;
        QCOMPARE(ocultas, 1);
        QCOMPARE(dlg.ComboBox1->count(), 2); // ROWID is not offered for searching
        // Preparing the same dialog again with another query must not leave a column hidden from
        // the first one.
        dlg.Preparar(kSql, 1, 1, 3, pgSingle, QString());
        for (int c = 0; c < dlg.Modelo->columnCount(); ++c)
            QVERIFY(!dlg.DBGrid1->isColumnHidden(c));
        // The dialog is not shown here, so isVisible would be false in any case; isVisibleTo tells
        // whether the panel would appear with it.
        QVERIFY(!dlg.PanelPesquisa->isVisibleTo(&dlg));
        QCOMPARE(dlg.Resultado(QDialog::Rejected), QVariant());
    }

    void ordenacaoPorColuna_data() { pa::test::addDialectRows(); }
    void ordenacaoPorColuna() {
        QFETCH(QString, db);
        ABRIR(base, db);
        TF_PesquisaGlobal5 dlg;
        dlg.Preparar(kSql, 1, 2, 3, pgWordSearch, QString());
        dlg.DBGrid1TitleClick(0);
        QCOMPARE(dlg.Modelo->Valor(0, 0).toInt(), 1);
        dlg.DBGrid1TitleClick(0);
        // The second click has to replace the sort of the first. An appended one would make the
        // count 2 and the statement invalid.
        QCOMPARE(dlg.Query.SQL.Text().count(QStringLiteral("ORDER BY \"")), 1);
    }

    // The sorted text ends with a comment that records the direction, and the next call reads the
    // text it is given to choose the other one. Three calls in a row therefore give ascending,
    // descending and ascending again, with a single order by in the text.
    void globalOrdenaAscDepoisDesc() {
        const QString base = QStringLiteral("SELECT * FROM t where nome LIKE :WordSearch\n");
        const QString asc = TF_PesquisaGlobal::TextoOrdenado(base, QStringLiteral("\"NOME\""));
        QCOMPARE(asc,
                 QStringLiteral(
                     "SELECT * FROM t  where nome LIKE :WordSearch order by \"NOME\" ASC /* ORDER ASC */"));
        const QString desc = TF_PesquisaGlobal::TextoOrdenado(asc, QStringLiteral("\"NOME\""));
        QCOMPARE(desc.simplified(),
                 QStringLiteral(
                     "SELECT * FROM t where nome LIKE :WordSearch order by \"NOME\" DESC /* ORDER DESC */"));
        QCOMPARE(TF_PesquisaGlobal::TextoOrdenado(desc, QStringLiteral("\"NOME\"")).simplified(),
                 asc.simplified());
    }

    void globalPesquisaPorParametro_data() { pa::test::addDialectRows(); }
    // Here the caller writes the whole statement and the dialog supplies the :WordSearch value.
    // The statement compares UPPER(nome), so the typed "c" matches only because the word is put in
    // upper case too.
    void globalPesquisaPorParametro() {
        QFETCH(QString, db);
        ABRIR(base, db);
        TF_PesquisaGlobal dlg;
        dlg.Query.SQL.SetText(QStringLiteral(
            "SELECT id, nome FROM zelta.teste_pesquisa where UPPER(nome) LIKE :WordSearch order by id"));
        dlg.ResultField = 2;
        dlg.WordSearch = true;
        dlg.show();
        // Showing the dialog runs a search with an empty word, which matches all names but not the
        // null one.
        QCOMPARE(dlg.Modelo->Linhas(), 6); // all rows with a name
        dlg.Word_Search->setText(QStringLiteral("' OR"));
        dlg.B_PesquisaClick();
        // The text "' OR" occurs in id 4 alone, so one row proves it was looked up as plain text.
        QCOMPARE(dlg.Modelo->Linhas(), 1);
        dlg.RadioIniciado->setChecked(true);
        dlg.Word_Search->setText(QStringLiteral("c"));
        dlg.B_PesquisaClick();
        // "Starts with C" fits Contrafilé and Costela.
        QCOMPARE(dlg.Modelo->Linhas(), 2);
        dlg.OrdenaGradePorColuna(1);
        dlg.SelecionarLinha(0);
        QCOMPARE(dlg.Resultado(QDialog::Accepted).toString(), QStringLiteral("Contrafilé Bovino"));
        // Result fields count from 1 in this dialog: field 1 is the id and field 2, set above as
        // ResultField, the name.
        QCOMPARE(dlg.GetResults(1).toInt(), 2);
        QCOMPARE(contarLinhas(base->db()), 7);
    }

    void report5SelecaoMultipla_data() { pa::test::addDialectRows(); }
    // The SEL column holds the marks, "0" for a row not marked. The field numbers count from 0
    // here, unlike the look-ups above, because SEL takes position 0.
    void report5SelecaoMultipla() {
        QFETCH(QString, db);
        ABRIR(base, db);
        TF_PesquisaGlobal5Report dlg;
        dlg.parametrosPesquisa.Sql = QStringLiteral(
            "SELECT '0' AS SEL, id, nome, ativo FROM zelta.teste_pesquisa WHERE nome IS NOT NULL");
        dlg.parametrosPesquisa.utilizaMultiplasSelecao = true;
        dlg.parametrosPesquisa.DefaultField = 1;
        dlg.parametrosPesquisa.ResultField = 2; // nome (SEL is field 0)
        dlg.Preparar();
        QVERIFY(dlg.pnlAtivo->isVisibleTo(&dlg));
        QVERIFY(dlg.pnlMultiplasSelecao->isVisibleTo(&dlg));
        QCOMPARE(dlg.ComboBox1->count(), 2); // SEL and the flag column are not searchable
        dlg.Word_Search->clear();
        dlg.B_LocalizaClick(); // "Ativos" only
        // Ids 1, 3 and 5 are active. Id 7 is active too, but the statement leaves out null names.
        QCOMPARE(dlg.Modelo->Linhas(), 3);
        dlg.chkInativos->setChecked(true);
        dlg.B_LocalizaClick();
        // Ticking the box for inactive rows adds ids 2, 4 and 6 to the active ones instead of
        // replacing them.
        QCOMPARE(dlg.Modelo->Linhas(), 6);
        dlg.SelecionarTodos();
        dlg.Modelo->SetValor(1, QStringLiteral("SEL"), QStringLiteral("0"));
        // After all rows but row 1 are marked, one inversion leaves row 1 alone marked and the
        // second restores the marks. The expected list is therefore every name except that of row
        // 1.
        dlg.InverterSelecao();
        dlg.InverterSelecao();
        QStringList marcados;
        for (int l = 0; l < dlg.Modelo->Linhas(); ++l)
            if (l != 1) marcados << dlg.Modelo->Valor(l, QStringLiteral("nome")).toString();
        const auto r = dlg.Resultado(QDialog::Accepted);
        QVERIFY(r);
        QCOMPARE(*r, marcados); // the names of the marked rows, in row order
        // Parameters are reset after a look-up.
        QCOMPARE(dlg.parametrosPesquisa.DefaultField.toInt(), 2);
        QVERIFY(!dlg.parametrosPesquisa.utilizaMultiplasSelecao);
    }

    // A search the database refuses (a word compared as is with a number column) used to empty
    // the query's field list: every later search then failed with an unknown field, and a sort
    // did nothing.
    void pesquisaRecusadaNaoQuebraAsSeguintes() {
        // PostgreSQL is needed here: it refuses to compare an integer column with "abc", while
        // SQLite compares them without an error.
        ABRIR(base, QStringLiteral("postgres"));
        g_mensagens.clear();
        pa::setMessageHook(&guardarMensagem);
        TF_PesquisaGlobal2 dlg;
        dlg.Preparar(kSql, 1, 2, 1, pgWordSearch);
        dlg.ComboBox1->setCurrentIndex(0); // id
        dlg.ComboBox2->setCurrentText(QStringLiteral("="));
        dlg.RadioIdentico->setChecked(true);
        dlg.Word_Search->setText(QStringLiteral("abc"));
        // Whether the refusal comes out as an exception or as a message does not matter; what
        // counts is the state of the dialog afterwards.
        try {
            dlg.B_PesquisaClick();
        } catch (const std::exception&) {
        }
        // The searches and sorts that follow look fields up by name, so the list has to survive
        // the refused search.
        QCOMPARE(dlg.Query.FieldNames(), (QStringList{"id", "nome", "ativo"}));
        dlg.ComboBox1->setCurrentIndex(1); // nome
        dlg.ComboBox2->setCurrentText(QStringLiteral("Iniciado"));
        dlg.RadioMaiuscula->setChecked(true);
        dlg.Word_Search->setText(QStringLiteral("c"));
        dlg.B_PesquisaClick();
        pa::setMessageHook(nullptr);
        // The same dialog has to search normally again: names starting with C are ids 2 and 6.
        QCOMPARE(dlg.Modelo->Linhas(), 2);
        dlg.DBGrid1TitleClick(1);
        QCOMPARE(dlg.Modelo->Valor(0, 1).toString(), QStringLiteral("Contrafilé Bovino"));
        dlg.SelecionarLinha(1);
        QCOMPARE(dlg.Modelo->Valor(dlg.LinhaAtual(), 1).toString(), QStringLiteral("Costela Suína"));
        QVERIFY(!g_mensagens.join('|').contains(QStringLiteral("desconhecido")));
    }

    void globalFiltroQuebradoVoltaAoTextoAnterior() {
        ABRIR(base, QStringLiteral("sqlite"));
        g_mensagens.clear();
        pa::setMessageHook(&guardarMensagem);
        TF_PesquisaGlobal dlg;
        // An "order by" inside a quoted name cuts the text in the wrong place: the sort cannot run.
        const QString sql = QStringLiteral(
            "SELECT id, nome AS \"order by\" FROM zelta.teste_pesquisa WHERE nome LIKE :WordSearch");
        dlg.Query.SQL.SetText(sql);
        dlg.WordSearch = true;
        dlg.show();
        // The statement itself is valid and opens with the six names; only the sort below breaks
        // it.
        QCOMPARE(dlg.Modelo->Linhas(), 6);
        dlg.OrdenaGradePorColuna(1);
        pa::setMessageHook(nullptr);
        // The failed sort reports one message, then puts the former text back and opens it again,
        // so the user keeps the rows that were on show.
        QCOMPARE(g_mensagens, QStringList{QStringLiteral("Erro no filtro!")});
        QCOMPARE(dlg.Query.SQL.Text(), sql);
        QVERIFY(dlg.Query.Active());
        QCOMPARE(dlg.Modelo->Linhas(), 6);
    }

    void openModalDevolveOCampoEscolhido() {
        ABRIR(base, QStringLiteral("sqlite"));
        TF_PesquisaGlobal5 dlg;
        // Open blocks in its own event loop, so the click has to be queued beforehand. A zero
        // timer fires once that loop runs, when the dialog has already been prepared.
        QTimer::singleShot(0, &dlg, [&] {
            dlg.SelecionarLinha(2);
            dlg.B_OK->click();
        });
        const QVariant r = dlg.Open(kSql, 2, 2, 3, pgSingle, QStringLiteral("id"));
        // Field 2 is nome, and the selected row counts from 0, so row 2 is the third name.
        QCOMPARE(r.toString(), kNomes.at(2));
        QVERIFY(!dlg.Query.Active());
        QTimer::singleShot(0, &dlg, [&] { dlg.B_Cancela->click(); });
        // Cancelling gives a null value, even though the same dialog returned a name just before.
        QVERIFY(dlg.Open(kSql, 2, 2, 3, pgSingle, QString()).isNull());

        TF_PesquisaGlobal5Report rel;
        rel.parametrosPesquisa.Sql = kSql;
        rel.parametrosPesquisa.nomeCampoAtivo = QStringLiteral("ativo");
        int mostradas = -1;
        QTimer::singleShot(0, &rel, [&] {
            // Read while the look-up is open, because Open resets the parameters before it
            // returns.
            mostradas = rel.Modelo->Linhas();
            rel.SelecionarLinha(1);
            rel.B_OK->click();
        });
        const auto lista = rel.Open();
        QCOMPARE(mostradas, 3); // shown with "Ativos" only, and the empty search skips null names
        QVERIFY(lista);
        // No ResultField is set here, so the list holds id, nome and ativo instead of one field
        // per marked row.
        QCOMPARE(lista->size(), 3); // every field of the chosen row
        QCOMPARE(rel.parametrosPesquisa.Sql, QString());
    }

    // The search that runs as the multi-select look-up opens finds one row: the look-up returns
    // it at once instead of waiting, hidden, for a choice that never comes.
    void report5UmaLinhaAoAbrirDevolveNaHora() {
        ABRIR(base, QStringLiteral("sqlite"));
        TF_PesquisaGlobal5Report rel;
        rel.parametrosPesquisa.Sql = QStringLiteral("SELECT id, nome FROM zelta.teste_pesquisa WHERE id = 3");
        bool travado = false;
        // A guard against a test that never ends. If Open is still waiting after three seconds
        // with the window hidden, the flag records it and showing the window again lets Open
        // return, so the test fails instead of hanging. The timer belongs to the dialog and goes
        // away with it.
        QTimer::singleShot(3000, &rel, [&] {
            if (rel.isVisible()) return;
            travado = true;
            rel.show(); // shown again, its search closes the running look-up
        });
        const auto lista = rel.Open();
        QVERIFY(!travado);
        QVERIFY(lista);
        // The values come back as text, the number included, in the order of the SELECT.
        QCOMPARE(*lista, QStringList({QStringLiteral("3"), kNomes.at(2)}));
    }

    // A window restored by the window system (a spontaneous show) keeps the search on show: only a
    // new opening starts the look-up afresh.
    void reexibicaoPeloSistemaMantemAPesquisa() {
        ABRIR(base, QStringLiteral("sqlite"));
        // Sends a show event marked as coming from the window system, which a plain show() cannot
        // do. The cast is needed because event() is protected in QDialog but public in QObject;
        // the call is virtual and still reaches the dialog.
        const auto reexibir = [](QDialog& d) {
            QShowEvent ev;
            QSpontaneKeyEvent::setSpontaneous(&ev);
            static_cast<QObject&>(d).event(&ev);
        };
        TF_PesquisaGlobal dlg;
        dlg.Query.SQL.SetText(
            QStringLiteral("SELECT id, nome FROM zelta.teste_pesquisa WHERE UPPER(nome) LIKE :WordSearch"));
        dlg.WordSearch = true;
        dlg.show();
        dlg.Word_Search->setText(QStringLiteral("bovin"));
        dlg.B_PesquisaClick();
        QCOMPARE(dlg.Modelo->Linhas(), 2);
        reexibir(dlg);
        QCOMPARE(dlg.Word_Search->text(), QStringLiteral("bovin"));
        // A fresh start would have emptied the search text and listed six rows again.
        QCOMPARE(dlg.Modelo->Linhas(), 2);

        TF_PesquisaGlobal5Report rel;
        rel.parametrosPesquisa.Sql = kSql;
        rel.parametrosPesquisa.nomeCampoAtivo = QStringLiteral("ativo");
        rel.Preparar();
        rel.show();
        QCOMPARE(rel.Modelo->Linhas(), 3); // "Ativos" only
        rel.chkInativos->setChecked(true);
        rel.B_LocalizaClick();
        QCOMPARE(rel.Modelo->Linhas(), 6);
        reexibir(rel);
        QVERIFY(rel.chkInativos->isChecked());
        // A fresh start would have gone back to the active rows, so 3 instead of 6.
        QCOMPARE(rel.Modelo->Linhas(), 6);
    }

    // Enter on the grid chooses the current row in every member; Enter in the search text searches
    // instead (and, in the free-SQL member, moves to the grid), so a second Enter there chooses.
    void enterNaGradeEscolhe_data() {
        QTest::addColumn<QString>("dialogo");
        QTest::addColumn<int>("tecla");
        QTest::addColumn<bool>("pesquisarAntes");
        for (const char* d : {"Global", "Global2", "Global5", "Global5Report"}) {
            QTest::addRow("%s: Return on the grid", d)
                << QString::fromLatin1(d) << int(Qt::Key_Return) << false;
            QTest::addRow("%s: keypad Enter on the grid", d)
                << QString::fromLatin1(d) << int(Qt::Key_Enter) << false;
            QTest::addRow("%s: Return in the search text, then on the grid", d)
                << QString::fromLatin1(d) << int(Qt::Key_Return) << true;
        }
    }
    // The four dialogs open with different arguments and return different types, so abrir hides
    // this behind one function that gives the chosen name. The key presses run from a timer inside
    // the modal loop of Open, and the checks wait until it has returned.
    void enterNaGradeEscolhe() {
        QFETCH(QString, dialogo);
        QFETCH(int, tecla);
        QFETCH(bool, pesquisarAntes);
        ABRIR(base, QStringLiteral("sqlite"));
        const QString sql = QStringLiteral("SELECT id, nome FROM zelta.teste_pesquisa");
        // Owns the dialog through the common base. The plain pointer captured by abrir stays valid
        // because this one lives until the end of the test.
        std::unique_ptr<TF_PesquisaBase> dlg;
        std::function<QString()> abrir;
        if (dialogo == QLatin1String("Global")) {
            auto* d = new TF_PesquisaGlobal;
            dlg.reset(d);
            d->Query.SQL.SetText(sql + QStringLiteral(" WHERE UPPER(nome) LIKE :WordSearch ORDER BY id"));
            d->ResultField = 2;
            d->WordSearch = true;
            abrir = [d] { return d->Open().toString(); };
        } else if (dialogo == QLatin1String("Global2")) {
            auto* d = new TF_PesquisaGlobal2;
            dlg.reset(d);
            abrir = [d, sql] { return d->Open(sql, 2, 2, 1, pgWordSearch).toString(); };
        } else if (dialogo == QLatin1String("Global5")) {
            auto* d = new TF_PesquisaGlobal5;
            dlg.reset(d);
            abrir = [d, sql] { return d->Open(sql, 2, 2, 3, pgWordSearch, QStringLiteral("id")).toString(); };
        } else {
            auto* d = new TF_PesquisaGlobal5Report;
            dlg.reset(d);
            d->parametrosPesquisa.Sql = sql;
            abrir = [d] {
                const auto lista = d->Open();
                // This look-up returns the whole row, id and nome. Any other shape gives an empty
                // name, which fails the comparison at the end.
                return lista && lista->size() == 2 ? lista->at(1) : QString();
            };
        }

        QString esperado;
        // Filled in by the timer and checked after Open. A failing check inside the lambda would
        // leave the lambda alone and the look-up still open.
        bool ativa = false, abertaAposPesquisa = false, gradeComFoco = false;
        int linhasAposPesquisa = -1;
        QTimer::singleShot(0, dlg.get(), [&] {
            dlg->activateWindow();
            ativa = QTest::qWaitForWindowActive(dlg.get());
            // Without an active window the keys may not arrive, so the look-up is cancelled and
            // Open can return.
            if (!ativa) return dlg->reject();
            if (pesquisarAntes) {
                dlg->Word_Search->setFocus();
                // This word finds two rows on purpose: a single match could close the look-up
                // before the second key press.
                QTest::keyClicks(dlg->Word_Search, QStringLiteral("bovin"));
                QTest::keyClick(dlg->Word_Search, Qt::Key(tecla));
                abertaAposPesquisa = dlg->isVisible();
                linhasAposPesquisa = dlg->Modelo->Linhas();
                gradeComFoco = dlg->DBGrid1->hasFocus();
                if (!abertaAposPesquisa) return;
            } else {
                // Row 1 and not row 0, so a dialog that always returned the first row would fail.
                dlg->SelecionarLinha(1);
            }
            dlg->DBGrid1->setFocus();
            // Read before the key press, since choosing a row ends the look-up.
            esperado = dlg->Modelo->Valor(dlg->LinhaAtual(), QStringLiteral("nome")).toString();
            QTest::keyClick(dlg->DBGrid1, Qt::Key(tecla));
            // Nothing chosen: the look-up is still open and is cancelled so that the test ends.
            if (dlg->isVisible()) dlg->reject();
        });
        const QString escolhido = abrir();
        QVERIFY(ativa);
        if (pesquisarAntes) {
            QVERIFY(abertaAposPesquisa);
            QCOMPARE(linhasAposPesquisa, 2);
            if (dialogo == QLatin1String("Global")) QVERIFY(gradeComFoco);
        }
        // A cancelled look-up gives an empty name, which an empty expected name would match, so
        // this is ruled out first.
        QVERIFY(!esperado.isEmpty());
        QCOMPARE(escolhido, esperado);
    }

    // No database is opened here: creating the four dialogs must work without one. Destroying them
    // also sets the global pointers to null, which is what makes the second call harmless.
    void criarEDestruirDialogos() {
        CriarDialogosPesquisa();
        QVERIFY(F_PesquisaGlobal && F_PesquisaGlobal2 && F_PesquisaGlobal5 && F_PesquisaGlobal5Report);
        QCOMPARE(F_PesquisaGlobal->windowTitle(), QStringLiteral("Pesquisa "));
        DestruirDialogosPesquisa();
        QVERIFY(!F_PesquisaGlobal && !F_PesquisaGlobal2 && !F_PesquisaGlobal5 && !F_PesquisaGlobal5Report);
        DestruirDialogosPesquisa(); // nothing left: nothing happens
    }
};

// Provides a main with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstPesquisaGlobal)
#include "tst_pesquisaglobal.moc"
