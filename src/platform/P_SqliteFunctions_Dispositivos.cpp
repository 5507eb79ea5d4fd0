// Host package routines of the scale parameters, for the embedded database.
#include "P_SqliteFunctions.h"

#include <sqlite3.h>
#include <string>

namespace pa {

namespace {

// zelta_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(p_id_parametro_balanca_item, p_porta):
// stores the serial port found for a scale item.
void fnSetarPortaSerialBalanca(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "UPDATE zelta_pcp.parametro_balanca_item SET porta = ?1 "
                                "WHERE id_parametro_balanca_item = ?2",
                                -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        // The parameter numbers run opposite to the argument order: ?1 takes the port from
        // argv[1], ?2 the item id from argv[0].
        sqlite3_bind_value(st, 1, argv[1]);
        sqlite3_bind_value(st, 2, argv[0]);
        rc = sqlite3_step(st);
        // An UPDATE returns no rows, so success is SQLITE_DONE. Mapping it to SQLITE_OK lets one
        // test below cover both prepare and step. An id that matches no row also ends here,
        // without an error.
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    // Copied before the finalize, because a later call on the connection may overwrite SQLite's
    // message buffer.
    const std::string erro = rc == SQLITE_OK ? std::string() : std::string(sqlite3_errmsg(db));
    // Finalizing a null statement does nothing, so a failed prepare can pass through here too.
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        sqlite3_result_error(ctx, erro.c_str(), -1);
        return;
    }
    sqlite3_result_null(ctx);
}

} // namespace

void registerSqliteFunctionsDispositivos(sqlite3* db) {
    sqlite3_create_function_v2(db, "zelta_pcp__pkg_parametro_balanca_item__setar_porta_serial_balanca", 2,
                               SQLITE_UTF8, nullptr, fnSetarPortaSerialBalanca, nullptr, nullptr, nullptr);
}

} // namespace pa
