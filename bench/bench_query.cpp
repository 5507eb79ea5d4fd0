// Statements per second of TQuery, with statements prepared on every execution (as before the
// per-connection statement cache) and kept prepared, on SQLite and, when the test server runs
// (PA_PG_HOST), on PostgreSQL. Three loads: one insert and one select by key per round in
// autocommit (each insert a commit), the same inside one transaction per 100 rounds (what a box
// does), and selects by key alone.
#include "P_Query.h"
#include "P_Transaction.h"
#include "PaTestDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>

using namespace pa;

namespace {

// Compares statement throughput with the statement cache off and on, for three loads over one
// small table. For each load, measure switches the cache, calls run for the same number of rounds,
// and prints the rate, the prepares counted in between and the ratio of the two rates. The order
// of the loads matters: the inserting ones come first and leave the rows that the select load
// reads.
enum class Load { Autocommit, Transactions, Selects };

// Returns statements per second. A round counts two statements, or one for Selects, so 2000 rounds
// are 4000 or 2000. Starting and committing transactions takes time on the clock but is not
// counted. The keys from base to base + rounds - 1 must be unused when the load inserts.
double run(Load load, int rounds, int base) {
    TQuery ins;
    ins.SQL.Add("INSERT INTO zelta.bench (id, texto, valor, quando) VALUES (:ID, :TEXTO, :VALOR, :QUANDO)");
    TQuery sel;
    sel.SQL.Add("SELECT texto, valor, quando FROM zelta.bench WHERE id = :ID");
    const QDateTime agora = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<Transaction> tx;
    int statements = 0;
    for (int i = 0; i < rounds; ++i) {
        if (load == Load::Transactions && i % 100 == 0) {
            // The commit must come before make_unique, which starts the new transaction while the
            // old object still exists. With 250 rounds the commits fall at 100, at 200 and after
            // the loop.
            if (tx) tx->Commit();
            tx = std::make_unique<Transaction>();
        }
        if (load != Load::Selects) {
            // Only the values change between rounds; the SQL text stays the same, which is what
            // lets a prepared statement be reused.
            ins.ParamByName("ID").setAsInteger(base + i);
            ins.ParamByName("TEXTO").setAsString(QStringLiteral("CAIXA %1").arg(i));
            ins.ParamByName("VALOR").setAsFloat(i * 0.125);
            ins.ParamByName("QUANDO").setAsDateTime(agora);
            ins.ExecSQL();
            ++statements;
        }
        sel.ParamByName("ID").setAsInteger(load == Load::Selects ? i : base + i);
        sel.Open();
        ++statements;
    }
    // Closes the last group, full or not, before the clock is read, so its commit is part of the
    // time.
    if (tx) tx->Commit();
    return statements / (clock.nsecsElapsed() / 1e9);
}

// Needs a database without this table, since the CREATE has no existence check.
void measure(const char* name, int rounds) {
    TQuery ddl;
    ddl.SQL.Add("CREATE TABLE zelta.bench (id INTEGER PRIMARY KEY, texto VARCHAR(60), valor NUMERIC, quando "
                "TIMESTAMP)");
    ddl.ExecSQL();
    const struct {
        Load load;
        const char* what;
    } loads[] = {{Load::Autocommit, "insert+select, autocommit"},
                 {Load::Transactions, "insert+select, 100 rounds per transaction"},
                 {Load::Selects, "select by key"}};
    // First unused key. Each inserting run moves it on by rounds, so with 2000 it goes 0, 2000,
    // 4000, 6000 and ends at 8000; otherwise the second run would break the primary key. Selects
    // read keys 0 to 1999, written by the very first run.
    int base = 0;
    for (const auto& l : loads) {
        double perSecond[2];
        for (int cached = 0; cached < 2; ++cached) {
            setStatementCacheEnabled(cached == 1);
            // The counters are running totals, so the prepares of one run are the difference
            // between two readings.
            const StatementCounters before = statementCounters();
            perSecond[cached] = run(l.load, rounds, base);
            const StatementCounters after = statementCounters();
            if (l.load != Load::Selects) base += rounds;
            std::printf("%-10s %-44s %-22s %8.0f statements/s (%.3f ms each), %llu prepares\n", name, l.what,
                        cached ? "kept prepared" : "prepared each time", perSecond[cached],
                        1000 / perSecond[cached],
                        static_cast<unsigned long long>(after.prepares - before.prepares));
        }
        std::printf("%-10s %-44s %-22s %8.2fx\n", name, l.what, "gain", perSecond[1] / perSecond[0]);
    }
    setStatementCacheEnabled(true);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    {
        // Not used by name, but it keeps the database alive during the measure; the block ends it
        // before the PostgreSQL one is created.
        auto t = test::createSqlite(false);
        measure("SQLite", rounds);
    }
    if (test::postgresAvailable()) {
        auto t = test::createPostgres(false);
        measure("PostgreSQL", rounds);
    } else {
        std::printf("PostgreSQL: PA_PG_HOST not set, skipped\n");
    }
    return 0;
}
