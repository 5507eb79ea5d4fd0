// Host routines of production lot recording that SQLite cannot hold as stored code: the stock
// movement of a lot, the state of an order's production, the tare of a box, and the package
// variables of zelta_pcp.pkg_lote_entrada, which belong to one connection (a session) as they do
// on the server.
#include "P_SqliteFunctions.h"

#include <QString>
#include <sqlite3.h>

namespace pa {

namespace {

// The package variables of one connection.
struct TVariaveisLoteEntrada {
    qint64 cancelandoImpressao = 0;
    QByteArray motivoNaoImpressao;
    bool temMotivo = false;
};

TVariaveisLoteEntrada* variaveis(sqlite3_context* ctx) {
    return static_cast<TVariaveisLoteEntrada*>(sqlite3_user_data(ctx));
}

void liberarVariaveis(void* p) {
    delete static_cast<TVariaveisLoteEntrada*>(p);
}

void resultadoErro(sqlite3_context* ctx, sqlite3* db) {
    const QByteArray erro(sqlite3_errmsg(db));
    sqlite3_result_error(ctx, erro.constData(), int(erro.size()));
}

// Runs one statement of the routine with the routine's own arguments bound in order.
bool executar(sqlite3_context* ctx, const char* sql, int argc, sqlite3_value** argv, sqlite3_value** saida) {
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        resultadoErro(ctx, db);
        return false;
    }
    for (int i = 0; i < argc; ++i)
        sqlite3_bind_value(st, i + 1, argv[i]);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        resultadoErro(ctx, db);
        sqlite3_finalize(st);
        return false;
    }
    if (saida) {
        if (rc == SQLITE_ROW)
            sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
        else
            sqlite3_result_null(ctx);
    }
    sqlite3_finalize(st);
    return true;
}

// pkg_lote_entrada.cancelando_impressao(cancelando, motivo): sets both variables.
void fnCancelandoImpressao(sqlite3_context* ctx, int, sqlite3_value** argv) {
    TVariaveisLoteEntrada* v = variaveis(ctx);
    v->cancelandoImpressao = sqlite3_value_type(argv[0]) == SQLITE_NULL ? 0 : sqlite3_value_int64(argv[0]);
    v->temMotivo = sqlite3_value_type(argv[1]) != SQLITE_NULL;
    v->motivoNaoImpressao = v->temMotivo
                                ? QByteArray(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                                             sqlite3_value_bytes(argv[1]))
                                : QByteArray();
    sqlite3_result_null(ctx);
}

void fnVCancelandoImpressao(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_int64(ctx, variaveis(ctx)->cancelandoImpressao);
}

void fnVMotivoNaoImpressao(sqlite3_context* ctx, int, sqlite3_value**) {
    const TVariaveisLoteEntrada* v = variaveis(ctx);
    if (!v->temMotivo) return sqlite3_result_null(ctx);
    sqlite3_result_text(ctx, v->motivoNaoImpressao.constData(), int(v->motivoNaoImpressao.size()),
                        SQLITE_TRANSIENT);
}

// pkg_conta_corrente_lote.incluir: one stock movement of a production lot (17 arguments, in the
// column order below).
void fnIncluirContaCorrente(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const char* sql =
        "INSERT INTO zelta_pcp.conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, id_documento_1, "
        "id_documento_2, id_documento_3, id_documento_4, id_documento_5, sequencial_produto, "
        "codigo_almoxarifado, numero_caixa, data_producao, peso, id_lote_entrada_movimento, tipo_movimento, "
        "especie_movimento, observacao, entrada_saida, estorno, data_criacao, usuario_criacao) VALUES "
        "(zelta_nextval('zelta_pcp.sq_conta_corrente_lote'), ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, "
        "?13, ?14, ?15, ?16, coalesce(?17, 0), zelta_sysdate(), zelta_user())";
    if (executar(ctx, sql, argc, argv, nullptr)) sqlite3_result_null(ctx);
}

// pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(id_tabela_pcp).
void fnSituacaoTabelaPcp(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const char* sql = "SELECT CASE WHEN EXISTS (SELECT 1 FROM zelta_pcp.historico_horas_tabela_pcp h "
                             "WHERE h.id_tabela_pcp = ?1 "
                             "AND h.data_fim IS NULL) THEN 'Iniciada' WHEN EXISTS (SELECT 1 FROM "
                             "zelta_pcp.historico_horas_tabela_pcp "
                             "h WHERE h.id_tabela_pcp = ?1) THEN 'Parada' ELSE 'Não Iniciada' END";
    sqlite3_value* saida = nullptr;
    executar(ctx, sql, argc, argv, &saida);
}

// zelta_ven.peso_bruto_produto(sequencial_produto, peso, quantidade_pecas, caixas, tara_adicional):
// the box tare of the product, the tare of each piece and the extra tare, in kg.
void fnPesoBrutoProduto(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const char* sql =
        "SELECT coalesce((SELECT coalesce(p.tara_producao, 0) + coalesce(?3, 0) * coalesce(p.tara_peca, 0) "
        "FROM zelta_ven.produto p WHERE p.sequencial_produto = ?1), 0) + coalesce(?5, 0)";
    sqlite3_value* saida = nullptr;
    executar(ctx, sql, argc, argv, &saida);
}

} // namespace

void registerSqliteFunctionsLote(sqlite3* db) {
    auto* v = new TVariaveisLoteEntrada;
    // The first registration owns the variables and frees them with the connection.
    sqlite3_create_function_v2(db, "zelta_pcp__pkg_lote_entrada__cancelando_impressao", 2, SQLITE_UTF8, v,
                               fnCancelandoImpressao, nullptr, nullptr, liberarVariaveis);
    // Read by a trigger: innocuous, so they run there whatever the connection's trusted_schema.
    sqlite3_create_function_v2(db, "zelta_pcp__pkg_lote_entrada__v_cancelando_impressao", 0,
                               SQLITE_UTF8 | SQLITE_INNOCUOUS, v, fnVCancelandoImpressao, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "zelta_pcp__pkg_lote_entrada__v_motivo_nao_impressao", 0,
                               SQLITE_UTF8 | SQLITE_INNOCUOUS, v, fnVMotivoNaoImpressao, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "zelta_pcp__pkg_conta_corrente_lote__incluir", 17, SQLITE_UTF8, nullptr,
                               fnIncluirContaCorrente, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "zelta_pcp__pkg_historico_horas_tabela_pcp__situacao_tabela_pcp", 1,
                               SQLITE_UTF8, nullptr, fnSituacaoTabelaPcp, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "zelta_ven__peso_bruto_produto", 5, SQLITE_UTF8, nullptr,
                               fnPesoBrutoProduto, nullptr, nullptr, nullptr);
}

} // namespace pa
