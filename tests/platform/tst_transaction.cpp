// Transactions, error kinds, kept statements and sequences of the database layer, one thread at
// a time, against real SQLite files and the real PostgreSQL server.
#include "P_Database.h"
#include "P_Query.h"
#include "P_Sequences.h"
#include "P_Transaction.h"
#include "PaTestDb.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <set>

using namespace pa;

class TstTransaction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void guardCommitsOrRollsBack_data();
    void guardCommitsOrRollsBack();
    void failedLookupInSavepointKeepsTransaction_data() { test::addDialectRows(); }
    void failedLookupInSavepointKeepsTransaction();
    void errorsKeepTheirKind_data();
    void errorsKeepTheirKind();
    void lostServerConnectionIsReopened();
    void connectionLostInsideUnitLosesWholeUnit();
    void statementsArePreparedOncePerConnection_data() { test::addDialectRows(); }
    void statementsArePreparedOncePerConnection();
    void failedStatementKeepsPreviousResult_data() { test::addDialectRows(); }
    void failedStatementKeepsPreviousResult();
    void sequenceNumbersSurviveRollback_data() { test::addDialectRows(); }
    void sequenceNumbersSurviveRollback();
    void sequenceBlocksAreGivenBack();
    void undeclaredSequenceIsMissingNotBusy_data() { test::addDialectRows(); }
    void undeclaredSequenceIsMissingNotBusy();
};

namespace {

void exec(const QString& sql) {
    TQuery q;
    q.SQL.Add(sql);
    q.ExecSQL();
}

void createScratch() {
    exec(QStringLiteral("CREATE TABLE zelta.scratch (id INTEGER PRIMARY KEY, texto VARCHAR(40))"));
}

void insert(int id) {
    TQuery q;
    q.SQL.Add("INSERT INTO zelta.scratch (id, texto) VALUES (:ID, 'x')");
    q.ParamByName("ID").setAsInteger(id);
    q.ExecSQL();
}

QList<qint64> ids() {
    TQuery q;
    q.SQL.Add("SELECT id FROM zelta.scratch ORDER BY id");
    q.Open();
    QList<qint64> r;
    for (; !q.Eof(); q.Next())
        r << q.FieldByName("id").AsInteger();
    return r;
}

qint64 draw() {
    TQuery q;
    q.SQL.Add("SELECT {NEXTVAL zelta_pcp.sq_numero_caixa} AS n FROM dual");
    q.Open();
    return q.FieldByName("n").AsInteger();
}

} // namespace

void TstTransaction::guardCommitsOrRollsBack_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    // Steps: 1-9 insert that id; [ ] an outer guard; ( ) a nested guard; c commit the innermost;
    // x throw out of the innermost (its destructor rolls back).
    const struct {
        const char* name;
        const char* steps;
        const char* expected;
    } cases[] = {
        {"committed", "[1 2 c]", "1,2"},
        {"exception rolls back", "[1 2 x]", ""},
        {"not committed rolls back", "[1 2]", ""},
        {"inner rollback keeps outer work", "[1 (2 x) 3 c]", "1,3"},
        {"inner commit lives with outer commit", "[1 (2 c) 3 c]", "1,2,3"},
        {"inner commit dies with outer rollback", "[1 (2 c) 3 x]", ""},
    };
    for (const char* kind : {"sqlite", "postgres"})
        for (const auto& c : cases)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(kind, c.name)))
                << QString::fromLatin1(kind) << QString::fromLatin1(c.steps)
                << QString::fromLatin1(c.expected);
}

void TstTransaction::guardCommitsOrRollsBack() {
    QFETCH(QString, db);
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    struct Thrown {};
    int pos = 0;
    // Runs the steps of one bracket level inside its own guard.
    std::function<void()> level = [&] {
        Transaction tx;
        while (pos < steps.size()) {
            const QChar c = steps[pos++];
            if (c.isDigit()) {
                insert(c.digitValue());
            } else if (c == '[' || c == '(') {
                try {
                    level();
                } catch (const Thrown&) {
                }
            } else if (c == 'c') {
                tx.Commit();
            } else if (c == 'x') {
                // Skip to the end of this level, then leave by an exception.
                while (pos < steps.size() && steps[pos] != ']' && steps[pos] != ')')
                    ++pos;
                ++pos;
                throw Thrown{};
            } else if (c == ']' || c == ')') {
                return;
            }
        }
    };
    try {
        QCOMPARE(steps[pos++], QChar('['));
        level();
    } catch (const Thrown&) {
    }
    QVERIFY(!inTransaction());
    QStringList got;
    for (qint64 id : ids())
        got << QString::number(id);
    QCOMPARE(got.join(','), expected);
}

// On PostgreSQL a failed statement aborts the whole transaction; a look-up whose failure is
// ignored runs inside a savepoint so that the box's rows can still be written.
void TstTransaction::failedLookupInSavepointKeepsTransaction() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    Transaction tx;
    insert(1);
    bool failed = false;
    try {
        withSavepoint(QStringLiteral("Data_Base"),
                      [] { exec(QStringLiteral("SELECT nada FROM zelta.nao_existe")); });
    } catch (const EDatabaseError& e) {
        failed = true;
        QCOMPARE(int(e.Kind()), int(DbErrorKind::Statement));
    }
    QVERIFY(failed);
    insert(2);
    tx.Commit();
    QCOMPARE(ids(), (QList<qint64>{1, 2}));
}

void TstTransaction::errorsKeepTheirKind_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("code"); // a regular expression for the native code
    for (const char* kind : {"sqlite", "postgres"}) {
        const bool pg = QByteArray(kind) == "postgres";
        QTest::newRow(qPrintable(QStringLiteral("%1: unknown table").arg(kind)))
            << kind << "SELECT * FROM zelta.nao_existe" << int(DbErrorKind::Statement)
            << (pg ? "^42P01$" : "^1$");
        QTest::newRow(qPrintable(QStringLiteral("%1: duplicate key").arg(kind)))
            << kind << "INSERT INTO zelta.scratch (id, texto) VALUES (1, 'b')" << int(DbErrorKind::Constraint)
            << (pg ? "^23505$" : "^(19|1555|2067)$");
        QTest::newRow(qPrintable(QStringLiteral("%1: syntax").arg(kind)))
            << kind << "SELEC 1" << int(DbErrorKind::Statement) << (pg ? "^42601$" : "^1$");
    }
}

void TstTransaction::errorsKeepTheirKind() {
    QFETCH(QString, db);
    QFETCH(QString, sql);
    QFETCH(int, kind);
    QFETCH(QString, code);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    insert(1);
    try {
        exec(sql);
        QFAIL("the statement should have failed");
    } catch (const EDatabaseError& e) {
        QCOMPARE(int(e.Kind()), kind);
        QVERIFY2(QRegularExpression(code).match(e.NativeCode()).hasMatch(), qPrintable(e.NativeCode()));
        QVERIFY(!e.Transient());
    }
}

// The server ends our session (as a restart or a network cut would): a read is sent again on a
// new connection, a write reports the lost connection, and the next statement works.
void TstTransaction::lostServerConnectionIsReopened() {
    PA_OPEN_TEST_DB(t, QStringLiteral("postgres"), false);
    // A connection of the component's own, so that the component may reopen it.
    TDatabase* alias = findDatabase(QStringLiteral("Data_Base"));
    alias->SetHandle(QString());
    alias->SetParams({});
    const ConnectionSpec spec = t->spec;
    const QString name = QStringLiteral("pa_test_own");
    openConnection(name, spec);
    alias->SetHandle(name);
    createScratch();
    auto kill = [&] {
        TQuery pid;
        pid.SQL.Add("SELECT pg_backend_pid() AS pid FROM dual");
        pid.Open();
        QSqlDatabase admin = t->db();
        QSqlQuery q(admin);
        QVERIFY(q.exec(
            QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid.FieldByName("pid").AsInteger())));
    };
    const int before = alias->Reconnections();
    kill();
    QCOMPARE(ids(), QList<qint64>{});
    QCOMPARE(alias->Reconnections(), before + 1);

    kill();
    try {
        insert(7);
        QFAIL("a write on a lost connection must not be reported as done");
    } catch (const EDatabaseError& e) {
        QCOMPARE(int(e.Kind()), int(DbErrorKind::ConnectionLost));
        QVERIFY(e.Transient());
    }
    insert(8);
    QCOMPARE(ids(), QList<qint64>{8});
    alias->SetHandle(QString());
    closeConnection(name);
    alias->SetHandle(t->connectionName);
}

// The server ends our session while a unit is open: the server rolled the unit back, so nothing
// of it may be sent again on a new connection in autocommit (a read included), nested guards and
// the commit fail as lost, asking whether a unit is open reopens nothing, and the next unit runs
// on a reopened connection.
void TstTransaction::connectionLostInsideUnitLosesWholeUnit() {
    PA_OPEN_TEST_DB(t, QStringLiteral("postgres"), false);
    TDatabase* alias = findDatabase(QStringLiteral("Data_Base"));
    alias->SetHandle(QString());
    alias->SetParams({});
    const QString name = QStringLiteral("pa_test_own_unit");
    openConnection(name, t->spec);
    alias->SetHandle(name);
    createScratch();
    auto kill = [&] {
        TQuery pid;
        pid.SQL.Add("SELECT pg_backend_pid() AS pid FROM dual");
        pid.Open();
        QSqlQuery q(t->db());
        QVERIFY(q.exec(
            QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid.FieldByName("pid").AsInteger())));
    };
    const auto perdida = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EDatabaseError& e) {
            return e.Kind() == DbErrorKind::ConnectionLost && e.Transient();
        }
        return false;
    };
    {
        Transaction tr;
        insert(1);
        kill();
        const int reconexoes = alias->Reconnections();
        // The read meets the lost connection: it is not read again elsewhere.
        QVERIFY(perdida([] { ids(); }));
        QVERIFY(inTransaction());
        QVERIFY(transactionLost());
        QCOMPARE(alias->Reconnections(), reconexoes);
        // Nothing later of the unit goes out, on any connection.
        QVERIFY(perdida([] { insert(2); }));
        QVERIFY(perdida([] { Savepoint sp; }));
        QVERIFY(perdida([] { Transaction dentro; }));
        QCOMPARE(alias->Reconnections(), reconexoes);
        QVERIFY(perdida([&] { tr.Commit(); }));
    }
    QVERIFY(!inTransaction());
    QVERIFY(!transactionLost());
    // Neither the write before the loss nor any after it was kept.
    QCOMPARE(ids(), QList<qint64>{});
    {
        Transaction tr;
        insert(3);
        tr.Commit();
    }
    QCOMPARE(ids(), QList<qint64>{3});

    // A loss met by a write, with the guard left by an exception: the destructor sends nothing.
    try {
        Transaction tr;
        insert(4);
        kill();
        insert(5);
        QFAIL("a write on a lost connection must not be reported as done");
    } catch (const EDatabaseError& e) {
        QCOMPARE(int(e.Kind()), int(DbErrorKind::ConnectionLost));
    }
    QVERIFY(!inTransaction());
    QCOMPARE(ids(), QList<qint64>{3});

    // Lost with nothing sent after it: the commit itself meets the loss, reports it, and the
    // thread's next unit starts afresh.
    {
        Transaction tr;
        insert(6);
        kill();
        QVERIFY(perdida([&] { tr.Commit(); }));
    }
    QVERIFY(!inTransaction());
    QCOMPARE(ids(), QList<qint64>{3});
    {
        Transaction tr;
        insert(7);
        tr.Commit();
    }
    QCOMPARE(ids(), (QList<qint64>{3, 7}));
    alias->SetHandle(QString());
    closeConnection(name);
    alias->SetHandle(t->connectionName);
}

void TstTransaction::statementsArePreparedOncePerConnection() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    // Closing a connection while a kept statement still refers to it would leave it in use.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
    const StatementCounters before = statementCounters();
    for (int i = 0; i < 50; ++i) {
        TQuery q; // a new object each time, as the callers create them
        q.SQL.Add("INSERT INTO zelta.scratch (id, texto) VALUES (:ID, :T)");
        q.ParamByName("ID").setAsInteger(i);
        q.ParamByName("T").setAsString(QStringLiteral("caixa %1").arg(i));
        q.ExecSQL();
    }
    for (int i = 0; i < 50; ++i) {
        TQuery q;
        q.SQL.Add("SELECT texto FROM zelta.scratch WHERE id = :ID");
        q.ParamByName("ID").setAsInteger(i);
        q.Open();
        QCOMPARE(q.FieldByName("texto").AsString(), QStringLiteral("caixa %1").arg(i));
    }
    const StatementCounters after = statementCounters();
    QCOMPARE(after.prepares - before.prepares, quint64(2));
    QCOMPARE(after.executions - before.executions, quint64(100));
    // A kept statement whose table changed under it is prepared again.
    TQuery q;
    q.SQL.Add("SELECT * FROM zelta.scratch WHERE id = :ID");
    q.ParamByName("ID").setAsInteger(1);
    q.Open();
    QVERIFY(!q.FindField("extra"));
    exec(QStringLiteral("ALTER TABLE zelta.scratch ADD COLUMN extra INTEGER"));
    q.Open();
    QVERIFY(q.FindField("extra"));
    QCOMPARE(q.RecordCount(), 1);
}

// A search dialog keeps showing the last good result when a search fails: the query must keep
// its fields and rows so that sorting, filtering and choosing a row still work.
void TstTransaction::failedStatementKeepsPreviousResult() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    createScratch();
    insert(1);
    insert(2);
    TQuery q;
    q.SQL.Add("SELECT id, texto FROM zelta.scratch WHERE id >= :ID ORDER BY id");
    q.ParamByName("ID").setAsInteger(1);
    q.Open();
    q.Next();
    q.SQL.Clear();
    q.SQL.Add("SELECT id, texto FROM zelta.scratch WHERE id >= :ID AND coluna_errada = 1");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
    QCOMPARE(q.FieldNames(), (QStringList{"id", "texto"}));
    QCOMPARE(q.RecordCount(), 2);
    QVERIFY(q.Active());
    QCOMPARE(q.FieldByName("id").AsInteger(), 2);
}

void TstTransaction::sequenceNumbersSurviveRollback() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    std::set<qint64> seen;
    for (int round = 0; round < 20; ++round) {
        Transaction tx;
        const qint64 n = draw();
        QVERIFY2(seen.insert(n).second, qPrintable(QStringLiteral("number %1 handed out twice").arg(n)));
        if (round % 2) tx.Commit(); // the others roll back
    }
    // Consecutive within one process.
    QCOMPARE(*seen.rbegin() - *seen.begin(), qint64(seen.size() - 1));
}

// An orderly stop gives back what is left of a block, so the next process goes on without a gap.
void TstTransaction::sequenceBlocksAreGivenBack() {
    PA_OPEN_TEST_DB(t, QStringLiteral("sqlite"), false);
    const qint64 a = draw();
    releaseSequenceBlocks();
    QCOMPARE(draw(), a + 1);
    // Another process took the next block meanwhile: ours is not given back over it.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(t->spec.database + QStringLiteral("/sequences.db"));
    QVERIFY(other.open());
    {
        QSqlQuery q(other);
        QVERIFY(q.exec(
            QStringLiteral("UPDATE seq SET next = next + 100 WHERE name = 'zelta_pcp.sq_numero_caixa'")));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    releaseSequenceBlocks();
    QVERIFY(draw() > a + 100);
}

void TstTransaction::undeclaredSequenceIsMissingNotBusy() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    try {
        TQuery q;
        q.SQL.Add("SELECT {NEXTVAL zelta_pcp.sq_nao_declarada} AS n FROM dual");
        q.Open();
        QFAIL("an undeclared sequence must fail");
    } catch (const EDatabaseError& e) {
        QCOMPARE(int(e.Kind()), int(DbErrorKind::Statement));
        QVERIFY2(e.Message().contains(QLatin1String("does not exist")), qPrintable(e.Message()));
    }
}

QTEST_GUILESS_MAIN(TstTransaction)
#include "tst_transaction.moc"
