// Host routines of production order resolution that SQLite cannot hold as stored code: whether
// an order may be produced in the current shift, and the state of its production history.
#include "P_SqliteFunctions.h"

#include <QByteArray>
#include <sqlite3.h>

namespace pa {

namespace {

// Runs one statement with the routine's arguments bound in order; its first column is the result.
void resultadoDe(sqlite3_context* ctx, const char* sql, int argc, sqlite3_value** argv) {
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        const QByteArray erro(sqlite3_errmsg(db));
        sqlite3_result_error(ctx, erro.constData(), int(erro.size()));
        return;
    }
    for (int i = 0; i < argc; ++i)
        sqlite3_bind_value(st, i + 1, argv[i]);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
    else if (rc == SQLITE_DONE)
        sqlite3_result_null(ctx);
    else {
        const QByteArray erro(sqlite3_errmsg(db));
        sqlite3_result_error(ctx, erro.constData(), int(erro.size()));
    }
    sqlite3_finalize(st);
}

// pkg_linha_producao.visualizaOpTurno(id_tabela_pcp, id_linha_producao, tipo): 1 when the order
// has no shift on the line or the database clock is inside one of them (a shift whose end sorts
// before its start runs past midnight), else 0.
void fnVisualizaOpTurno(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const char* sql =
        "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM zelta_pcp.turno_tabela_pcp t WHERE t.id_tabela_pcp = ?1 "
        "AND (t.id_linha_producao IS NULL OR t.id_linha_producao = ?2)) THEN 1 "
        "WHEN EXISTS (SELECT 1 FROM zelta_pcp.turno_tabela_pcp t WHERE t.id_tabela_pcp = ?1 "
        "AND (t.id_linha_producao IS NULL OR t.id_linha_producao = ?2) AND ((t.hora_inicio <= t.hora_fim "
        "AND substr(zelta_sysdate(), 12, 5) >= t.hora_inicio AND substr(zelta_sysdate(), 12, 5) < "
        "t.hora_fim) "
        "OR (t.hora_inicio > t.hora_fim AND (substr(zelta_sysdate(), 12, 5) >= t.hora_inicio "
        "OR substr(zelta_sysdate(), 12, 5) < t.hora_fim)))) THEN 1 ELSE 0 END";
    resultadoDe(ctx, sql, argc, argv);
}

// pkg_historico_horas_tabela_pcp.situacao_historico(id_tabela_pcp): 'S' while a start has no
// stop, 'A' when every start was stopped, 'N' before the first start.
void fnSituacaoHistorico(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const char* sql =
        "SELECT CASE WHEN EXISTS (SELECT 1 FROM zelta_pcp.historico_horas_tabela_pcp h WHERE h.id_tabela_pcp "
        "= ?1 "
        "AND h.data_fim IS NULL) THEN 'S' WHEN EXISTS (SELECT 1 FROM zelta_pcp.historico_horas_tabela_pcp h "
        "WHERE h.id_tabela_pcp = ?1) THEN 'A' ELSE 'N' END";
    resultadoDe(ctx, sql, argc, argv);
}

} // namespace

void registerSqliteFunctionsOrdem(sqlite3* db) {
    sqlite3_create_function_v2(db, "zelta_pcp__pkg_linha_producao__visualizaopturno", 3, SQLITE_UTF8, nullptr,
                               fnVisualizaOpTurno, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "zelta_pcp__pkg_historico_horas_tabela_pcp__situacao_historico", 1,
                               SQLITE_UTF8, nullptr, fnSituacaoHistorico, nullptr, nullptr, nullptr);
}

} // namespace pa
