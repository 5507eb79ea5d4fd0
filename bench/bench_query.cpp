// Statements per second of TQuery: one insert and one select by key per round, on SQLite and,
// when the test server runs (PA_PG_HOST), on PostgreSQL.
#include "P_Query.h"
#include "PaTestDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace pa;

static void medir(const char* nome, test::TestDb& t, int rodadas) {
    TQuery ddl;
    ddl.SQL.Add("CREATE TABLE zelta.bench (id INTEGER PRIMARY KEY, texto VARCHAR(60), valor NUMERIC, quando "
                "TIMESTAMP)");
    ddl.ExecSQL();
    TQuery ins;
    ins.SQL.Add("INSERT INTO zelta.bench (id, texto, valor, quando) VALUES (:ID, :TEXTO, :VALOR, :QUANDO)");
    TQuery sel;
    sel.SQL.Add("SELECT texto, valor, quando FROM zelta.bench WHERE id = :ID");
    const QDateTime agora = QDateTime::currentDateTime();
    QElapsedTimer relogio;
    relogio.start();
    double soma = 0;
    for (int i = 0; i < rodadas; ++i) {
        ins.ParamByName("ID").setAsInteger(i);
        ins.ParamByName("TEXTO").setAsString(QStringLiteral("CAIXA %1").arg(i));
        ins.ParamByName("VALOR").setAsFloat(i * 0.125);
        ins.ParamByName("QUANDO").setAsDateTime(agora);
        ins.ExecSQL();
        sel.ParamByName("ID").setAsInteger(i);
        sel.Open();
        soma += sel.FieldByName("valor").AsFloat();
    }
    const double s = relogio.nsecsElapsed() / 1e9;
    std::printf(
        "TQuery insert+select on %s: %d rounds, %.0f statements/s (%.3f ms per statement, check %.1f)\n",
        nome, rodadas, 2 * rodadas / s, 1000 * s / (2 * rodadas), soma);
    Q_UNUSED(t);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::atoi(argv[1]) : 2000;
    {
        auto t = test::createSqlite(false);
        medir("SQLite (WAL, autocommit)", *t, rodadas);
    }
    if (test::postgresAvailable()) {
        auto t = test::createPostgres(false);
        medir("PostgreSQL (loopback, autocommit)", *t, rodadas);
    } else {
        std::printf("PostgreSQL: PA_PG_HOST not set, skipped\n");
    }
    return 0;
}
