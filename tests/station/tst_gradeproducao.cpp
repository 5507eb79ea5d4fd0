// The station grid's refresh on the demo plant: many requests from another thread make one load;
// rows created after the last load come in without reloading the day (also when committed out of
// key order, or created at the start of a long transaction), rows changed after the last load
// (cancelled lot, late lot, new message, pre-label weight) change in place or leave, rows of other
// lines and days stay out, and a new day or line reloads everything. After every refresh the grid
// holds exactly what a full reload would show. The grid's query and the per-box look-ups run on
// indexes on a table of many rows.
#include "GradeTestSupport.h"
#include "P_Database.h"
#include "P_Guard.h"
#include "P_Query.h"
#include "P_Sql.h"
#include "PaTestDb.h"
#include "U_DiarioOffline.h"
#include "U_ModeloConsulta.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Grade.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <functional>
#include <mutex>

namespace {
using Linhas = QVector<QVector<QVariant>>;

// Reads the clock of the database, not of the computer running the test: the rows inserted below
// are stamped with it, so "now" means the same to them as to a query that asks the server for the
// time.
QDateTime agoraNoBanco() {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT {SYSDATE} AS agora FROM dual"));
    q.Open();
    return q.FieldByName(QStringLiteral("agora")).AsDateTime();
}

// Runs one statement through the program's own query class, so placeholders such as {USER} work
// here too. `id` is bound when the text contains ":id" and ignored otherwise; the test is a plain
// substring search, so a parameter whose name merely begins with id would also take that branch.
void executar(const QString& sql, double id = 0) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    if (sql.contains(QLatin1String(":id"))) q.ParamByName(QStringLiteral("id")).setAsFloat(id);
    q.ExecSQL();
}

// One box: its pre-label (and its lot when asked) and its status row, all with the same id.
// A null line leaves the row without one; `semPreEtiqueta` writes an error row without pre-label.
void inserirCaixa(double id, const QVariant& linha, const QDateTime& criacao, bool comLote,
                  bool semPreEtiqueta = false) {
    if (!semPreEtiqueta) {
        pa::TQuery pe;
        pe.SQL.SetText(QStringLiteral(
            "INSERT INTO zelta_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
            "peso_liquido, pecas, amostra, data_criacao) VALUES (:id, 1, 2, 21.5, 4, 'N', :quando)"));
        pe.ParamByName(QStringLiteral("id")).setAsFloat(id);
        pe.ParamByName(QStringLiteral("quando")).setAsDateTime(criacao);
        pe.ExecSQL();
    }
    // The lot weighs 20.25 and the pre-label 21.5, so the weight in the grid tells which of the
    // two rows it was taken from.
    if (comLote) {
        pa::TQuery le;
        le.SQL.SetText(QStringLiteral(
            "INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, "
            "quantidade, tara_total, data_etiqueta, id_tabela_pcp) VALUES (:id, :caixa, 2, 20.25, 4, 0.5, "
            ":quando, 5501)"));
        le.ParamByName(QStringLiteral("id")).setAsFloat(id);
        le.ParamByName(QStringLiteral("caixa")).setAsString(QStringLiteral("CX%1").arg(qint64(id)));
        le.ParamByName(QStringLiteral("quando")).setAsDateTime(criacao);
        le.ExecSQL();
    }
    pa::TQuery pa;
    pa.SQL.SetText(QStringLiteral(
        "INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
        "id_pre_etiqueta, "
        "id_lote_entrada, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp, "
        "origem_automatica) VALUES (:id, :linha, :pre, :lote, :quando, 'TESTE', 'X', :mensagem, 5501, 1)"));
    pa.ParamByName(QStringLiteral("id")).setAsFloat(id);
    // The type is stated because the value may be null, and a null QVariant says nothing about the
    // column being numeric.
    pa.ParamByName(QStringLiteral("linha")).setDataType(pa::ftFloat).setValue(linha);
    pa.ParamByName(QStringLiteral("pre"))
        .setDataType(pa::ftFloat)
        .setValue(semPreEtiqueta ? QVariant() : QVariant(id));
    // The lot id is written even when no lot row was inserted. The case "lot recorded after its
    // row" depends on it: inserting a lot with the same id later is enough to join it to this row.
    pa.ParamByName(QStringLiteral("lote")).setAsFloat(id);
    pa.ParamByName(QStringLiteral("quando")).setAsDateTime(criacao);
    pa.ParamByName(QStringLiteral("mensagem"))
        .setAsString(comLote ? QStringLiteral("Gerado Lote Entrada")
                             : QStringLiteral("ERROR_0009: Peso acima do permitido"));
    pa.ExecSQL();
}
} // namespace

// Each test opens a new database and window with abrir(), inserts boxes behind the grid's back,
// makes it refresh, and compares linhasDoModelo() with cargaCompleta(). The counters
// CargasCompletas() and CargasParciais() tell how the rows came in, which equal contents alone
// would not show.
class TstGradeProducao : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    // Declared after `base` so that it is destroyed before it: members go in reverse order, and
    // the window works on that database.
    std::unique_ptr<TF_ProducaoAutomatizada> form;
    // The database's time when the test last read it; antes() counts back from it. A test reads it
    // again before inserting rows meant to be newer than the last load.
    QDateTime agora;
    // The day the window shows at first, set once by abrir().
    QDate hoje;

    // Prepares database, user rights, window and day, in that order. Returns false when the
    // database cannot be created or the window does not appear; the caller decides whether that is
    // a failure or a skip.
    bool abrir(const QString& tipo) {
        base = pa::test::create(tipo, true);
        if (!base) return false;
        // Gives the database user every production line. This comes before the window is created,
        // so the lines are there whenever it reads its list, from which escolherLinha() picks.
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        form = std::make_unique<TF_ProducaoAutomatizada>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return false;
        agora = agoraNoBanco();
        hoje = agora.date();
        // The day comes from the database's clock, so boxes stamped with `agora` fall on the day
        // shown even if the computer's date differs.
        form->cxDateEdit1->setDate(hoje);
        return true;
    }
    // A time of today at least `segundos` before now (the start of the day when now is earlier).
    QDateTime antes(int segundos) const {
        // With now at 15:00:00, antes(7200) is 13:00:00. With now at 00:10:00 it would be 22:10 of
        // the day before, which the grid of today does not list, so the later value 00:00:01 is
        // taken; several boxes may then share one creation time.
        return std::max(QDateTime(hoje, QTime(0, 0, 1)), agora.addSecs(-segundos));
    }
    void escolherLinha(double linha) {
        for (int i = 0; i < form->Q_Empresa.RecordCount(); ++i)
            if (form->Q_Empresa.Value(i, QStringLiteral("id_linha_producao")).toDouble() == linha) {
                form->SelecionarLinha(i);
                return;
            }
        // QFAIL marks the test as failed and returns from this helper, not from the test that
        // called it.
        QFAIL("line not offered");
    }
    // Shortcuts into the window; they may be used between a successful abrir() and cleanup(),
    // while `form` exists.
    TGradeProducao& grade() { return *form->GradeProducao; }
    TModeloConsulta& modelo() { return *form->DS_MainTable; }
    // Copies every field of every row, including fields the view may not show, so the result stays
    // as it was while later refreshes change the model.
    Linhas linhasDoModelo() {
        Linhas r;
        for (int l = 0; l < modelo().Linhas(); ++l) {
            QVector<QVariant> linha;
            for (int c = 0; c < modelo().Campos().size(); ++c)
                linha << modelo().Valor(l, c);
            r << linha;
        }
        return r;
    }
    // What a full reload of the window's day and line shows now.
    Linhas cargaCompleta() {
        // The line and day are read from the window at the time of the call, so a test that
        // switches either one compares with the new choice without passing it along.
        const double linha = form->Q_Empresa.FieldByName(QStringLiteral("id_linha_producao")).AsFloat();
        pa::TQuery q;
        q.SQL.SetText(SqlGrade(linha == 0 ? TFiltroGrade::DiaTodasLinhas : TFiltroGrade::DiaDaLinha));
        // The day goes from its midnight to the next one: for 5 March the two parameters are 5
        // March 00:00 and 6 March 00:00.
        const QDateTime inicio(form->cxDateEdit1->date(), QTime(0, 0));
        q.ParamByName(QStringLiteral("data_criacao")).setAsDateTime(inicio);
        q.ParamByName(QStringLiteral("data_criacao_fim")).setAsDateTime(inicio.addDays(1));
        q.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(linha);
        q.Open();
        // The rows pass through the model's own conversion, so both sides of the comparison hold
        // values in the same form. The query is separate from the grid's, and the load counters do
        // not move.
        return modelo().LinhasDaConsulta(q);
    }
    // Same rows in the same order, with the first difference in m_diferenca.
    QString m_diferenca;
    // Runs to the longer of the two lists, so a missing or extra row at the end counts as a
    // difference. With 5 rows in the grid and 6 expected, the first five equal, it stops at r = 5
    // and the grid's side reads "(none)". When the result is true, m_diferenca keeps whatever an
    // earlier call left.
    bool mesmas(const Linhas& grade, const Linhas& esperadas) {
        for (int r = 0; r < std::max(grade.size(), esperadas.size()); ++r) {
            if (r < grade.size() && r < esperadas.size() && grade.at(r) == esperadas.at(r)) continue;
            const auto texto = [](const Linhas& l, int r) {
                if (r >= l.size()) return QStringLiteral("(none)");
                QStringList v;
                for (const QVariant& c : l.at(r))
                    v << c.toString();
                return v.join(QLatin1Char('|'));
            };
            m_diferenca = QStringLiteral("row %1 of %2/%3: grid %4, full reload %5")
                              .arg(r)
                              .arg(grade.size())
                              .arg(esperadas.size())
                              .arg(texto(grade, r), texto(esperadas, r));
            return false;
        }
        return true;
    }
    // Asks the model, not the view, so a row scrolled out of sight counts as shown. A negative
    // position means the key is not there.
    bool mostra(double id) { return modelo().LinhaDaChave(id) >= 0; }
    // Returns the key of the selected row, or -1 unless exactly one row is selected. The view's
    // row number is used directly as the model's, so this holds while no sorting or filtering
    // model stands between them.
    double chaveSelecionada() {
        const QModelIndexList s = form->cxGrid1DBTableView1->selectionModel()->selectedRows();
        return s.size() == 1
                   ? modelo().Valor(s.first().row(), QStringLiteral("id_producao_automatica")).toDouble()
                   : -1;
    }
    // Selects by position but checks by key. Refreshes insert and remove rows above the selected
    // one, so its position may change while the key must stay the same.
    void selecionar(double id) {
        const int r = modelo().LinhaDaChave(id);
        QVERIFY(r >= 0);
        form->cxGrid1DBTableView1->selectRow(r);
        QCOMPARE(chaveSelecionada(), id);
    }

private Q_SLOTS:
    // Runs once before the first window is created, so every window starts with the same number
    // and date formats and the same station name.
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        qputenv("ClientName", "ESTACAO-DEMO");
    }
    // Runs after every data row, also a failed or skipped one, when either pointer may still be
    // null. The window goes first because it uses the database.
    void cleanup() {
        form.reset();
        base.reset();
    }

    void novasLinhas_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<double>("linha");
        for (const char* db : {"sqlite", "postgres"}) {
            QTest::addRow("%s, line 1", db) << QString::fromLatin1(db) << 1.0;
            QTest::addRow("%s, every line", db) << QString::fromLatin1(db) << 0.0;
        }
    }
    void novasLinhas() {
        QFETCH(QString, db);
        QFETCH(double, linha);
        if (!abrir(db)) {
            // SQLite needs no server, so its absence is a failure everywhere. A missing PostgreSQL
            // server is a failure under CI and a skip elsewhere. The other tests follow the same
            // rule.
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        escolherLinha(linha);
        // Keys 800001 to 800005, created one second apart with the highest key newest; the odd
        // keys have a lot, the even ones are error rows.
        for (int i = 0; i < 5; ++i)
            inserirCaixa(800001 + i, 1, antes(7200 - i), i % 2 == 0);
        inserirCaixa(800006, 3, antes(7000), true);
        form->btnatualizarClick();
        // The count is 1 after the first click, so neither opening the window nor choosing the
        // line had loaded the grid through this path.
        QCOMPARE(grade().CargasCompletas(), 1);
        QVERIFY2(mesmas(linhasDoModelo(), cargaCompleta()), qPrintable(m_diferenca));
        // The day's rows are kept compact: a 20,000-box day takes a few megabytes (the texts kept
        // once for all rows, a day's few messages and product names, aside).
        QVERIFY2(modelo().BytesDasLinhas() <= 300 * modelo().Linhas() + 4 * 1024,
                 qPrintable(QStringLiteral("%1 bytes for %2 rows")
                                .arg(modelo().BytesDasLinhas())
                                .arg(modelo().Linhas())));
        selecionar(800003);

        // The demo rows have keys far above the sequences': 9500000 and up are above them.
        agora = agoraNoBanco();
        inserirCaixa(9500001, 1, agora, true);       // newest key, now
        // Its key is far below the highest one already read, so asking for keys above that one
        // would miss it; it has to be found as a row changed lately.
        inserirCaixa(800010, 1, agora, true);        // committed after a higher key
        // The opposite case: its creation time lies before the last load, yet it has to come in
        // because it was committed after it.
        inserirCaixa(9500002, 1, antes(600), false); // long transaction
        inserirCaixa(9500003, 3, agora, true);       // another line
        inserirCaixa(9500004, 1, QDateTime(hoje.addDays(-1), QTime(12, 0)), true); // another day
        inserirCaixa(800011, QVariant(), agora, false, true);                      // no line, no pre-label
        form->SolicitarAtualizacao();
        // The request returns at once and the load happens in the event loop, which QTRY_COMPARE
        // keeps running. One request must give exactly one partial load for all six rows.
        QTRY_COMPARE(grade().CargasParciais(), 1);

        QCOMPARE(grade().CargasCompletas(), 1);
        QVERIFY(mostra(9500001));
        QVERIFY(mostra(800010));
        QVERIFY(mostra(9500002));
        QCOMPARE(mostra(9500003), linha == 0);
        QVERIFY(!mostra(9500004));
        QCOMPARE(mostra(800011), linha == 0);
        QVERIFY2(mesmas(linhasDoModelo(), cargaCompleta()),
                 qPrintable(m_diferenca)); // contents and newest-first order
        // The new rows came in above the selected box and moved it down, but the selection still
        // holds the same key.
        QCOMPARE(chaveSelecionada(), 800003.0);

        // Rows committed late under the highest key, more than one read by keys takes (the
        // window finds their keys and reads them in groups; the last group only partly full).
        agora = agoraNoBanco();
        for (int i = 0; i < 11; ++i)
            inserirCaixa(800020 + i, i == 5 ? 3 : 1, agora, i % 3 != 0);
        // Called directly, the refresh is finished when it returns, so the checks below need no
        // waiting.
        grade().Atualizar();
        for (int i = 0; i < 11; ++i)
            QCOMPARE(mostra(800020 + i), i != 5 || linha == 0);
        QVERIFY2(mesmas(linhasDoModelo(), cargaCompleta()), qPrintable(m_diferenca));

        // Nothing new: a refresh changes nothing.
        const Linhas antesDoRefresh = linhasDoModelo();
        grade().Atualizar();
        // One load from the request and two from the direct calls: a refresh that finds nothing is
        // counted as well.
        QCOMPARE(grade().CargasParciais(), 3);
        QVERIFY2(mesmas(linhasDoModelo(), antesDoRefresh), qPrintable(m_diferenca));
    }

    // The database turning the refresh away (a table held by another session): the grid keeps
    // its rows and tries again by itself, without an error window per refresh, and shows the
    // new rows once the database answers again.
    void bancoIndisponivel() {
        // PostgreSQL only, because the test depends on table locks between sessions and on
        // lock_timeout.
        if (!abrir(QStringLiteral("postgres"))) {
            if (pa::test::underCi()) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        escolherLinha(1);
        form->btnatualizarClick();
        // Inserted before the table is locked, so from here on the lock is the one thing that
        // keeps the box out of the grid.
        inserirCaixa(9500001, 1, agora, true);
        QStringList erros;
        // Collects exceptions that reach the application's handler, the ones a user would see as
        // error windows. The list must still be empty at the end.
        pa::setApplicationExceptionHandler([&](QObject*, const pa::Exception& e) { erros << e.Message(); });
        // The value is in milliseconds. Without it the refresh would wait for the lock with no
        // limit, on the same thread that has to release it further down, and the test would hang.
        executar(QStringLiteral("SET lock_timeout = 200"));
        // The lock needs a session of its own, since a session is not held up by locks it holds
        // itself.
        QSqlDatabase outra = pa::openConnection(QStringLiteral("tst_grade_trava"), base->spec);
        QSqlQuery trava(outra);
        QVERIFY(trava.exec(QStringLiteral("BEGIN")));
        // ACCESS EXCLUSIVE is the PostgreSQL mode that also blocks a plain SELECT; a weaker lock
        // would let the grid's query through.
        QVERIFY(
            trava.exec(QStringLiteral("LOCK TABLE zelta_pcp.producao_automatica IN ACCESS EXCLUSIVE MODE")));
        const int parciais = grade().CargasParciais();
        form->SolicitarAtualizacao();
        // Two refreshes turned away (the first and the one tried again).
        QTest::qWait(3000);
        // A refresh that was turned away does not count as a partial load, and the new box is not
        // in the grid yet.
        QCOMPARE(grade().CargasParciais(), parciais);
        QVERIFY(!mostra(9500001));
        // Ends the transaction and with it the lock. No new request is made after this, so the box
        // can appear only through the grid's own further attempt.
        QVERIFY(trava.exec(QStringLiteral("ROLLBACK")));
        QTRY_VERIFY_WITH_TIMEOUT(mostra(9500001), 10000);
        pa::setApplicationExceptionHandler({});
        QVERIFY2(erros.isEmpty(), qPrintable(erros.join(QLatin1Char('|'))));
        // Qt expects no query or database handle to be in use when a connection is removed, so
        // both are emptied before it is closed, the query first.
        trava = QSqlQuery();
        outra = QSqlDatabase();
        pa::closeConnection(QStringLiteral("tst_grade_trava"));
    }

    // Each case changes one box that is already listed and names the field where the change must
    // show. The cases cover all three tables a grid row is built from: status row, lot and
    // pre-label.
    void linhaAlteradaNoLugar_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("comLote");
        QTest::addColumn<QString>("mudanca"); // :id is the box
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QVariant>("esperado"); // invalid: the row leaves the grid
        // Holds a case as it is written in the table below, once for both databases; the loop at
        // the end turns it into test rows.
        struct Caso {
            const char* nome;
            bool comLote;
            const char* mudanca;
            const char* campo;
            QVariant esperado;
        };
        // In "lot cancelled" the expected value is an empty string, which is a valid QVariant: the
        // row stays and loses its box number. The bare QVariant() of "moved to another line" is
        // invalid and means the row must go.
        const Caso casos[] = {
            {"lot cancelled", true, "DELETE FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = :id",
             "numero_caixa", QVariant(QString())},
            {"lot weight corrected", true,
             "UPDATE zelta_pcp.lote_entrada SET peso = 19.75 WHERE id_lote_entrada = :id", "peso_liquido",
             19.75},
            {"lot recorded after its row", false,
             "INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, "
             "quantidade, tara_total) VALUES (:id, 'TARDIA', 2, 20, 4, 0.5)",
             "numero_caixa", QStringLiteral("TARDIA")},
            {"message changed", true,
             "UPDATE zelta_pcp.producao_automatica SET mensagem_erro = 'ERROR_0005: Código com etiqueta de "
             "caixa "
             "gerada (Caixa já utilizada)' WHERE id_producao_automatica = :id",
             "mensagem",
             QStringLiteral("ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)")},
            {"pre-label weight", false,
             "UPDATE zelta_pcp.pre_etiqueta SET peso_liquido = 31.5 WHERE id_pre_etiqueta = :id",
             "peso_liquido", 31.5},
            {"moved to another line", true,
             "UPDATE zelta_pcp.producao_automatica SET id_linha_producao = 3 WHERE id_producao_automatica = "
             ":id",
             "", QVariant()},
            // An error row stays listed without its pre-label, without the product.
            {"pre-label removed", false, "DELETE FROM zelta_pcp.pre_etiqueta WHERE id_pre_etiqueta = :id",
             "codigo_produto", QString()},
        };
        // Seven cases on two databases give 14 rows. The statements are converted as UTF-8 because
        // the messages contain accented letters.
        for (const char* db : {"sqlite", "postgres"})
            for (const Caso& c : casos)
                QTest::addRow("%s, %s", db, c.nome)
                    << QString::fromLatin1(db) << c.comLote << QString::fromUtf8(c.mudanca)
                    << QString::fromLatin1(c.campo) << c.esperado;
    }
    void linhaAlteradaNoLugar() {
        QFETCH(QString, db);
        QFETCH(bool, comLote);
        QFETCH(QString, mudanca);
        QFETCH(QString, campo);
        QFETCH(QVariant, esperado);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        escolherLinha(1);
        // Rows created long before the change: only their change brings them back.
        for (int i = 0; i < 5; ++i)
            inserirCaixa(800001 + i, 1, antes(7200 - i), comLote);
        form->btnatualizarClick();
        // Row count and position before the change: a row updated in place must keep both.
        const int linhas = modelo().Linhas();
        const int posicao = modelo().LinhaDaChave(800003);
        QVERIFY(posicao >= 0);
        // The neighbour of the box about to change is selected, to see that the selection is not
        // disturbed.
        selecionar(800002);

        agora = agoraNoBanco();
        // Goes straight to the database; the window is not told, so the refresh has to discover by
        // itself which row changed.
        executar(mudanca, 800003);
        // The refresh itself (the way requests reach it is the business of the other tests).
        grade().Atualizar();
        QCOMPARE(grade().CargasParciais(), 1);

        QCOMPARE(grade().CargasCompletas(), 1);
        if (!esperado.isValid()) {
            QVERIFY(!mostra(800003));
            QCOMPARE(modelo().Linhas(), linhas - 1);
        } else {
            // The change does not touch the creation time that orders the grid, so the row must be
            // found exactly where it was.
            QCOMPARE(modelo().LinhaDaChave(800003), posicao);
            QCOMPARE(modelo().Linhas(), linhas);
            const QVariant v = modelo().Valor(posicao, campo);
            // Numbers are compared as numbers because their text may differ between databases.
            // Everything else is compared as text, where a null field and an empty one are equal,
            // as the cancelled lot needs.
            if (esperado.typeId() == QMetaType::Double)
                QCOMPARE(v.toDouble(), esperado.toDouble());
            else
                QCOMPARE(v.toString(), esperado.toString());
        }
        QVERIFY2(mesmas(linhasDoModelo(), cargaCompleta()), qPrintable(m_diferenca));
        // The grid lists newest first, so 800003 stands above 800002. When 800003 leaves, the
        // selected box moves up one row and must still be the one selected.
        QCOMPARE(chaveSelecionada(), 800002.0);
    }

    void diaOuLinhaRecarregam_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("mudanca");
        for (const char* db : {"sqlite", "postgres"})
            for (const char* m : {"day", "line", "button"})
                QTest::addRow("%s, %s", db, m) << QString::fromLatin1(db) << QString::fromLatin1(m);
    }
    // A partial refresh can only extend the list on screen, so another day or line needs a full
    // load, and so does the button even when nothing changed.
    void diaOuLinhaRecarregam() {
        QFETCH(QString, db);
        QFETCH(QString, mudanca);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        escolherLinha(1);
        inserirCaixa(800001, 1, antes(7200), true);
        inserirCaixa(800002, 3, antes(7200), true);
        inserirCaixa(800003, 1, QDateTime(hoje.addDays(-1), QTime(10, 0)), true);
        form->btnatualizarClick();
        QVERIFY(mostra(800001) && !mostra(800002) && !mostra(800003));

        if (mudanca == QLatin1String("day")) {
            form->cxDateEdit1->setDate(hoje.addDays(-1));
            form->SolicitarAtualizacao();
        } else if (mudanca == QLatin1String("line")) {
            escolherLinha(3);
            form->SolicitarAtualizacao();
        } else {
            form->btnatualizarClick();
        }
        // The first click made one full load, the change makes the second. The partial count of 0
        // below shows that no partial refresh was tried on the old list first.
        QTRY_COMPARE(grade().CargasCompletas(), 2);
        QCOMPARE(grade().CargasParciais(), 0);
        QCOMPARE(mostra(800001), mudanca == QLatin1String("button"));
        QCOMPARE(mostra(800002), mudanca == QLatin1String("line"));
        QCOMPARE(mostra(800003), mudanca == QLatin1String("day"));
        QVERIFY2(mesmas(linhasDoModelo(), cargaCompleta()), qPrintable(m_diferenca));
    }

    void pedidosDeOutraThread_data() { pa::test::addDialectRows(); }
    void pedidosDeOutraThread() {
        QFETCH(QString, db);
        if (!abrir(db)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        escolherLinha(1);
        form->btnatualizarClick();

        // Each thread's work is ordered before what follows it by a standard mutex, which the
        // thread sanitizer sees (QThread's own end is invisible to it).
        std::mutex fimDaThread;
        // Each thread function holds the mutex for its whole run, so locking it here, even with
        // nothing to do inside, orders everything the thread wrote before what this thread reads
        // next.
        const auto terminou = [&] { const std::lock_guard<std::mutex> l(fimDaThread); };
        // A plain pointer for the threads to copy; `form` keeps ownership and outlives both
        // threads.
        TF_ProducaoAutomatizada* const janela = form.get();

        // Requests made while the window's thread is busy become one load.
        QThread* pedinte = QThread::create([&, janela] {
            const std::lock_guard<std::mutex> l(fimDaThread);
            for (int i = 0; i < 1000; ++i)
                janela->SolicitarAtualizacao();
        });
        pedinte->start();
        // wait() blocks the window's thread without running its event loop, so all 1000 requests
        // are made before the first can be served.
        QVERIFY(pedinte->wait(60000));
        terminou();
        delete pedinte;
        QTRY_COMPARE(grade().CargasParciais(), 1);
        // One more round of events gives any surplus request the chance to load before the count
        // is checked again; otherwise a second load could come after the test had looked.
        QCoreApplication::processEvents();
        QVERIFY(!grade().RefreshPendente());
        QCOMPARE(grade().CargasParciais(), 1);
        QCOMPARE(grade().CargasCompletas(), 1);

        // A reading thread recording boxes and asking for a refresh after each, while the window
        // keeps running: every box shows up, in far fewer loads than requests.
        const QString insercao = SqlInsereProducaoAutomatica(false);
        constexpr int kCaixas = 60;
        // Written by the reading thread and read here after terminou().
        QString erro;
        QThread* leitura = QThread::create([&, janela] {
            const std::lock_guard<std::mutex> l(fimDaThread);
            // An exception leaving the thread function would end the program, so its message is
            // carried over to the test's thread and checked there.
            try {
                // Created and destroyed inside the thread, because a Qt SQL connection belongs to
                // the thread that uses it.
                pa::TQuery ins;
                ins.SQL.SetText(insercao);
                for (int i = 0; i < kCaixas; ++i) {
                    ins.ParamByName(QStringLiteral("id_producao_automatica")).setAsFloat(810000 + i);
                    ins.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(1);
                    // These boxes have no pre-label and no lot; the type is given so that the null
                    // is bound as a number.
                    ins.ParamByName(QStringLiteral("id_pre_etiqueta")).setDataType(pa::ftFloat).Clear();
                    ins.ParamByName(QStringLiteral("id_lote_entrada")).setDataType(pa::ftFloat).Clear();
                    ins.ParamByName(QStringLiteral("data_producao")).setDataType(pa::ftDateTime).Clear();
                    ins.ParamByName(QStringLiteral("string_plc")).setAsString(QStringLiteral("0000"));
                    ins.ParamByName(QStringLiteral("mensagem_erro"))
                        .setAsString(QStringLiteral("ERROR_0001: Não leitura de pré-etiqueta na balança"));
                    ins.ParamByName(QStringLiteral("id_tabela_pcp")).setDataType(pa::ftFloat).Clear();
                    ins.ExecSQL();
                    // Asked after the insert, so that a refresh started by this request can
                    // already find the box.
                    janela->SolicitarAtualizacao();
                }
            } catch (const pa::Exception& e) {
                erro = e.Message();
            }
        });
        leitura->start();
        // Polls instead of calling wait(), which keeps the event loop running: refreshes take
        // place while boxes are still being recorded.
        QTRY_VERIFY_WITH_TIMEOUT(leitura->isFinished(), 60000);
        terminou();
        delete leitura;
        QCOMPARE(erro, QString());
        // The last request may still be waiting when the thread ends, so the grid gets time to
        // catch up before every box is checked.
        QTRY_VERIFY_WITH_TIMEOUT(mostra(810000 + kCaixas - 1) && mostra(810000), 30000);
        for (int i = 0; i < kCaixas; ++i)
            QVERIFY2(mostra(810000 + i), qPrintable(QString::number(810000 + i)));
        // The count includes the one load of the first part, so the 60 boxes must have come in
        // with fewer than 59 further loads.
        QVERIFY2(grade().CargasParciais() < kCaixas, qPrintable(QString::number(grade().CargasParciais())));
        QCOMPARE(grade().CargasCompletas(), 1);
        QVERIFY2(mesmas(linhasDoModelo(), cargaCompleta()), qPrintable(m_diferenca));
    }

    // Rows in view grow to their wrapped message, also rows a refresh brings in.
    void alturaDasLinhasSegueOTexto() {
        QVERIFY(abrir("sqlite"));
        escolherLinha(1);
        inserirCaixa(800001, 1, antes(7200), true);
        form->btnatualizarClick();
        QTableView* vista = form->cxGrid1DBTableView1;
        // With the stretch off, the widths stay as set, and 60 pixels in column 10 are narrow
        // enough to make a long message wrap.
        vista->horizontalHeader()->setStretchLastSection(false);
        vista->setColumnWidth(10, 60);
        const int curta = modelo().LinhaDaChave(800001);
        QTRY_VERIFY(vista->rowHeight(curta) > 0);

        inserirCaixa(9500001, 1, agoraNoBanco(), false);
        // Replaces the message inserirCaixa() wrote with a longer one before the grid has seen the
        // row, so the row arrives with the long text.
        executar(QStringLiteral(
            "UPDATE zelta_pcp.producao_automatica SET mensagem_erro = 'ERROR_0017: Quantidade de "
            "peça informada ultrapassou a quantidade restante possível' WHERE "
            "id_producao_automatica = 9500001"));
        grade().Atualizar();
        const int longa = modelo().LinhaDaChave(9500001);
        QVERIFY(longa >= 0);
        // The position of 800001 is looked up again because the new box came in above it. Heights
        // are adjusted after the refresh, hence the waiting.
        QTRY_VERIFY(vista->rowHeight(longa) > 2 * vista->rowHeight(modelo().LinhaDaChave(800001)));
    }

    // Look-ups of the grid and of each box, on tables of many rows: none reads a whole table.
    void indices_data() { pa::test::addDialectRows(); }
    // Asks the database for the plan of each query and fails if the plan reads one of the listed
    // tables from end to end. The queries are explained, not run, so the test does not depend on
    // timing.
    void indices() {
        QFETCH(QString, db);
        PA_OPEN_TEST_DB(t, db, false);
        pa::test::criarProdutos(500);
        pa::test::Povoamento p;
        // The tables must be large: on small ones PostgreSQL prefers reading everything even when
        // a suitable index exists. 40000 boxes over 20 days are about 2000 a day, so a query for
        // one day wants a small part of the table. The literal values further down are chosen
        // within these keys and dates.
        p.primeiroId = 1000000;
        p.quantidade = 40000;
        p.inicio = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
        p.dias = 20;
        p.linhas = 4;
        p.produtos = 500;
        pa::test::povoarProducao(t->dialect(), p);
        QSqlQuery q(t->db());
        // A server keeps its statistics current; an embedded file has none, and needs none here.
        if (t->isPostgres()) QVERIFY(q.exec(QStringLiteral("ANALYZE")));

        // Values stand in for the parameters as literals, the way an untyped bound value reaches
        // the planner.
        const QHash<QString, QString> valores = {
            {"data_criacao", "'2026-03-05 00:00:00'"},
            {"data_criacao_fim", "'2026-03-06 00:00:00'"},
            {"id_linha_producao", "2"},
            {"chave", "1039990"},
            {"desde", "'2026-03-20 23:59:30'"},
            {"id_pre_etiqueta", "1012345"},
            {"id_lote_entrada", "1012345"},
            {"numero_caixa", "'1012345'"},
            {"id_item_tabela_pcp", "7123"},
            {"id_tabela_pcp", "5012"},
            {"sequencial_produto", "17"},
            {"id_lote_separacao", "321"},
            {"codigo_produto", "'900017'"},
        };
        // One query to explain, written with the same placeholders and named parameters the
        // program uses.
        struct Consulta {
            const char* nome;
            QString sql;
            QStringList tabelas; // big tables it reads, as "table alias"
        };
        // For refresh queries, which return few rows, all three tables must be reached through an
        // index. The two queries for a whole day list the status table alone: with a day's rows to
        // join, a plan that reads the other two in full is accepted.
        const QStringList grade = {"producao_automatica pa", "pre_etiqueta pe", "lote_entrada le"};
        const QList<Consulta> consultas = {
            {"grid, day of every line", SqlGrade(TFiltroGrade::DiaTodasLinhas), {"producao_automatica pa"}},
            {"grid, day of one line", SqlGrade(TFiltroGrade::DiaDaLinha), {"producao_automatica pa"}},
            {"grid, keys above the last read", SqlGrade(TFiltroGrade::ChaveAcima), grade},
            {"grid, rows changed lately", SqlGrade(TFiltroGrade::AlteradasDesde), grade},
            {"grid, keys of rows changed lately", SqlChavesAlteradas(), {"producao_automatica pa"}},
            {"box already used",
             "SELECT id_lote_entrada FROM zelta_pcp.producao_automatica pa WHERE pa.id_pre_etiqueta = "
             ":id_pre_etiqueta "
             "AND pa.id_lote_entrada IS NOT NULL",
             {"producao_automatica pa"}},
            {"pre-label of the box",
             "SELECT pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, "
             "lp.codigo_empresa "
             "FROM zelta_pcp.pre_etiqueta pe JOIN zelta_pcp.linha_producao lp ON lp.id_linha_producao = "
             "pe.id_linha_producao WHERE pe.id_pre_etiqueta = :id_pre_etiqueta",
             {"pre_etiqueta pe"}},
            {"status rows of a lot (change tracking)",
             "SELECT pa.id_producao_automatica FROM zelta_pcp.producao_automatica pa WHERE "
             "pa.id_lote_entrada = "
             ":id_lote_entrada",
             {"producao_automatica pa"}},
            {"lot by box number",
             "SELECT le.id_lote_entrada FROM zelta_pcp.lote_entrada le WHERE le.numero_caixa = :numero_caixa",
             {"lote_entrada le"}},
            {"produced quantity of an order item",
             "SELECT COUNT(*), SUM(le.peso) FROM zelta_pcp.lote_entrada le WHERE le.id_item_tabela_pcp = "
             ":id_item_tabela_pcp AND le.producao = 1",
             {"lote_entrada le"}},
            {"pieces of an order's product",
             "SELECT SUM(le.quantidade) FROM zelta_pcp.lote_entrada le WHERE le.id_tabela_pcp = "
             ":id_tabela_pcp AND "
             "le.sequencial_produto = :sequencial_produto",
             {"lote_entrada le"}},
            {"samples of a separation lot",
             "SELECT COUNT(*) FROM zelta_pcp.pre_etiqueta pe WHERE pe.id_lote_separacao = :id_lote_separacao "
             "AND "
             "pe.amostra = 'S'",
             {"pre_etiqueta pe"}},
            {"product by code",
             "SELECT p.sequencial_produto FROM zelta_ven.produto p WHERE p.codigo_produto = :codigo_produto",
             {"produto p"}},
        };
        for (const Consulta& c : consultas) {
            // Placeholders are rendered first, then the parameters are replaced in the finished
            // text.
            QString sql = pa::renderSql(c.sql, t->dialect());
            for (auto it = valores.begin(); it != valores.end(); ++it)
                sql.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(it.key())), it.value());
            // The \b above keeps :data_criacao from matching inside :data_criacao_fim, since the
            // underscore counts as a letter of the word; the order of the hash therefore does not
            // matter. This check catches a parameter without a value in the table. Times such as
            // '00:00:00' pass because a digit follows the colon.
            QVERIFY2(!sql.contains(QRegularExpression(QStringLiteral(":[A-Za-z_]"))), qPrintable(sql));
            QVERIFY2(q.exec((t->isPostgres() ? QStringLiteral("EXPLAIN ")
                                             : QStringLiteral("EXPLAIN QUERY PLAN ")) +
                            sql),
                     qPrintable(c.nome));
            QStringList plano;
            // PostgreSQL returns the plan as one text column; SQLite puts its description in the
            // fourth.
            while (q.next())
                plano << q.value(t->isPostgres() ? 0 : 3).toString();
            const QString texto = plano.join(QLatin1Char('\n'));
            for (const QString& tabela : c.tabelas) {
                // "producao_automatica pa" splits into table name and alias. SQLite's plan may use
                // either, so the pattern accepts both.
                const QString nome = tabela.section(QLatin1Char(' '), 0, 0);
                const QString apelido = tabela.section(QLatin1Char(' '), 1, 1);
                // SQLite: "SCAN pa" reads every row (or every index entry), "AUTOMATIC" builds a
                // missing index on the fly.
                const QRegularExpression completa(
                    t->isPostgres()
                        ? QStringLiteral("Seq Scan on %1\\b").arg(nome)
                        : QStringLiteral("^(SCAN (%1|%2)\\b|.*\\b(%1|%2)\\b.*AUTOMATIC)").arg(nome, apelido),
                    QRegularExpression::MultilineOption);
                // The whole plan goes into the failure text, so the missing index can be found
                // without repeating the query by hand.
                QVERIFY2(!completa.match(texto).hasMatch(),
                         qPrintable(QStringLiteral("%1 reads all of %2:\n%3")
                                        .arg(QString::fromUtf8(c.nome), nome, texto)));
            }
            q.finish();
        }
    }
};

// The full QTEST_MAIN is needed here because the tests show real widgets, which require a
// QApplication.
QTEST_MAIN(TstGradeProducao)
#include "tst_gradeproducao.moc"
