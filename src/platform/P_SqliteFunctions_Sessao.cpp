// The embedded database is one folder that several processes may open at once. Session parameter
// rows carry the id of the process that wrote them, as PostgreSQL's carry the backend's, so that a
// host reads and deletes only its own (schema/sqlite/015_session.sql).
#include "P_SqliteFunctions.h"

#include <QRandomGenerator>
#include <sqlite3.h>

namespace pa {

namespace {

// Drawn once per process: unlike a process id it is never handed to a later process, so rows a
// killed host left behind stay invisible to everyone.
qint64 sessaoDoProcesso() {
    static const qint64 id = [] {
        qint64 v = 0;
        while (v == 0)
            v = qint64(QRandomGenerator::system()->generate64() >> 1);
        return v;
    }();
    return id;
}

void fnSessao(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_int64(ctx, sessaoDoProcesso());
}

} // namespace

void registerSqliteFunctionsSessao(sqlite3* db) {
    // Used by a column default, a view and triggers: innocuous, so it runs there whatever the
    // connection's trusted_schema setting.
    sqlite3_create_function_v2(db, "zelta_sessao", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, fnSessao,
                               nullptr, nullptr, nullptr);
}

} // namespace pa
