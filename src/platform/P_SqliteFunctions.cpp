/*
 * Gives an SQLite connection the SQL functions that rendered statements call: clock, user,
 * sequence values, case conversion for accented letters, and package routines under flattened
 * names. registerSqliteFunctions is the entry point; it ties a SqliteSession to the connection and
 * then runs the registration of each group. SQLite later calls the functions with a context,
 * through which they reach the session and hand back a result or an error. The company number
 * lives in that session, so a value set by one statement is seen by later ones on the same
 * connection.
 */
#include "P_SqliteFunctions.h"

#include "P_Sequences.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <sqlite3.h>

namespace pa {

namespace {

QString argText(sqlite3_value* v) {
    // The text is fetched before its size because this call may convert the value to UTF-8, and
    // the byte count must describe the converted form. SQL NULL becomes a null QString.
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return t ? QString::fromUtf8(t, sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context* ctx, const QString& s) {
    const QByteArray b = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes now; `b` is gone when this function returns.
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

void resultError(sqlite3_context* ctx, const QString& s) {
    const QByteArray b = s.toUtf8();
    sqlite3_result_error(ctx, b.constData(), int(b.size()));
}

// Runs `sql` on the connection of `ctx` with text arguments; returns the SQLite result code and
// the first column of the first row in `out`.
int runScalar(sqlite3_context* ctx, const char* sql, const QStringList& args, QVariant* out = nullptr) {
    // Using the caller's own connection lets the query see its uncommitted changes and attached
    // databases.
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    for (int i = 0; i < args.size(); ++i) {
        const QByteArray b = args[i].toUtf8();
        // SQLite numbers parameters from 1, while the list starts at 0.
        sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    // One step is enough for a single value. When there is no row, `out` keeps what the caller put
    // in it.
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && out) {
        switch (sqlite3_column_type(st, 0)) {
        case SQLITE_INTEGER:
            *out = qlonglong(sqlite3_column_int64(st, 0));
            break;
        case SQLITE_FLOAT:
            *out = sqlite3_column_double(st, 0);
            break;
        case SQLITE_NULL:
            *out = QVariant();
            break;
        default:
            *out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                     sqlite3_column_bytes(st, 0));
        }
    }
    // Finding a row and finding none both count as success, so callers compare with SQLITE_OK
    // alone and tell the two apart by `out`.
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_finalize(st);
    return rc;
}

// Works only for functions registered with the session as user data; for the others the pointer is
// null.
SqliteSession* session(sqlite3_context* ctx) {
    return static_cast<SqliteSession*>(sqlite3_user_data(ctx));
}

void fnSysdate(sqlite3_context* ctx, int, sqlite3_value**) {
    // Fixed-width fields from year to second make the texts sort in time order.
    resultText(ctx, stationNow(session(ctx)->timeZone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void fnUser(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, session(ctx)->user);
}

// Drawn from the process's sequence allocator, never by a write on this connection: a write
// nested in a SELECT cannot wait for a lock, and it would roll back with the caller.
void fnNextval(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString name = argText(argv[0]).trimmed().toLower();
    // A C++ exception must not unwind through SQLite's C code, so a database error is turned into
    // an SQL error.
    try {
        sqlite3_result_int64(ctx, nextSequenceValue(session(ctx)->folder, name));
    } catch (const EDatabaseError& e) {
        resultError(ctx, e.Message());
        bool ok = false;
        const int rc = e.NativeCode().toInt(&ok);
        // The code is set after the text because sqlite3_result_error resets it to SQLITE_ERROR. A
        // native code of "5" thus reaches the caller as SQLITE_BUSY with the message kept.
        if (ok && rc != SQLITE_ERROR) sqlite3_result_error_code(ctx, rc);
    }
}

void fnNoop(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_null(ctx);
}

// SQLite's own UPPER/LOWER change ASCII letters only; plant texts carry accents.
void fnUpper(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NULL stays NULL, as with the built-in function, instead of becoming an empty text.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    resultText(ctx, argText(argv[0]).toUpper());
}

void fnLower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    resultText(ctx, argText(argv[0]).toLower());
}

void fnSetEmpresa(sqlite3_context* ctx, int, sqlite3_value** argv) {
    SqliteSession* s = session(ctx);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        // NULL clears the company. The old number stays in the field, so readers must test
        // haveEmpresa first.
        s->haveEmpresa = false;
    } else {
        s->haveEmpresa = true;
        s->empresa = sqlite3_value_double(argv[0]);
    }
    sqlite3_result_null(ctx);
}

void fnGetEmpresa(sqlite3_context* ctx, int, sqlite3_value**) {
    SqliteSession* s = session(ctx);
    if (!s->haveEmpresa) return sqlite3_result_null(ctx);
    // A whole number goes back as an integer, so 12 reads as "12" and not "12.0" when turned into
    // text; 12.5 stays a real.
    if (s->empresa == double(qint64(s->empresa))) return sqlite3_result_int64(ctx, qint64(s->empresa));
    sqlite3_result_double(ctx, s->empresa);
}

// The user's wording of a raw message: the most specific stored fragment found in it wins;
// a message nobody has worded is returned as it came.
void fnMensagemErro(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString raw = argText(argv[0]);
    QVariant v;
    // The lowest prioridade wins, and among equals the longest trecho: "UNIQUE constraint" beats
    // "UNIQUE". instr compares case-sensitively.
    const int rc = runScalar(ctx,
                             "SELECT mensagem FROM zelta.erro_mensagem WHERE instr(?1, trecho) > 0 "
                             "ORDER BY prioridade, length(trecho) DESC LIMIT 1",
                             {raw}, &v);
    if (rc != SQLITE_OK)
        return resultError(ctx, QString::fromUtf8(sqlite3_errmsg(sqlite3_context_db_handle(ctx))));
    resultText(ctx, v.isNull() ? raw : v.toString());
}

// Enables a role when the password matches the one the database keeps (as a SHA-256 digest).
void fnEnableRole(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString role = argText(argv[0]).trimmed().toUpper();
    const QString senha = argText(argv[1]);
    QVariant stored;
    const int rc = runScalar(ctx, "SELECT senha_hash FROM zelta.zelta_role WHERE role = ?", {role}, &stored);
    if (rc != SQLITE_OK)
        return resultError(ctx, QString::fromUtf8(sqlite3_errmsg(sqlite3_context_db_handle(ctx))));
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(senha.toUtf8(), QCryptographicHash::Sha256).toHex());
    // A role without a row and one with a NULL digest both leave `stored` null and fail like a
    // wrong password. Case is ignored because hex digits may be stored in either case.
    if (stored.isNull() || stored.toString().compare(digest, Qt::CaseInsensitive) != 0)
        return resultError(
            ctx, QStringLiteral("ORA-01979: senha ausente ou inválida para a função '%1'").arg(role));
    sqlite3_result_null(ctx);
}

void fnZeraInconsistencia(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_null(ctx);
}

void destroySession(void* p) {
    delete static_cast<SqliteSession*>(p);
}

// SQLite looks a function up by name and argument count, so `args` must match the calls. Leave
// `deterministic` off for anything that depends on the clock, the session or a table, since SQLite
// may reuse the result of a deterministic function.
void add(sqlite3* db, const char* name, int args, void (*fn)(sqlite3_context*, int, sqlite3_value**),
         void* user = nullptr, void (*destroy)(void*) = nullptr, bool deterministic = false) {
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    sqlite3_create_function_v2(db, name, args, flags, user, fn, nullptr, nullptr, destroy);
}

} // namespace

QDateTime stationNow(const QString& timeZone) {
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    // An empty zone, like one Qt does not know further down, falls back to the machine's local
    // time instead of failing.
    if (timeZone.isEmpty()) return utc.toLocalTime();
    static const QRegularExpression offsetRe(QStringLiteral("^[+-]?\\d{1,6}$"));
    // Signed digits are seconds east of UTC, anything else a zone name: with "-10800", 15:00 UTC
    // becomes 12:00.
    QTimeZone tz =
        offsetRe.match(timeZone).hasMatch() ? QTimeZone(timeZone.toInt()) : QTimeZone(timeZone.toUtf8());
    if (!tz.isValid()) return utc.toLocalTime();
    const QDateTime there = utc.toTimeZone(tz);
    // Plant time is wall-clock time: keep the fields, drop the zone.
    return QDateTime(there.date(), there.time());
}

// The names must equal what routineName yields for SQLite: "zelta.pkg_zelta.get_empresa" is looked
// up as "zelta__pkg_zelta__get_empresa".
void registerSqliteFunctionsHost(sqlite3* db, SqliteSession* s) {
    add(db, "zelta__set_nls_parameters", 0, fnNoop);
    add(db, "zelta__pkg_zelta__set_empresa", 1, fnSetEmpresa, s);
    add(db, "zelta__pkg_zelta__get_empresa", 0, fnGetEmpresa, s);
    add(db, "zelta__pkg_erro__mensagem_erro", 1, fnMensagemErro);
    add(db, "zelta__enable_role", 2, fnEnableRole);
    add(db, "zelta_fis__pkg_inconsistencia_contabil__grava_inconsistencia", 0, fnNoop);
    add(db, "zelta_fis__pkg_inconsistencia_contabil__zera_inconsistencia", 0, fnZeraInconsistencia);
}

// `s` must have been created with new, because destroySession deletes it; the caller must not free
// it as well.
void registerSqliteFunctions(sqlite3* db, SqliteSession* s) {
    // The first registration owns the session and frees it when the connection closes.
    add(db, "zelta_sysdate", 0, fnSysdate, s, destroySession);
    // Registered without a destructor, as are the other uses of `s`; a second one would free the
    // session twice.
    add(db, "zelta_user", 0, fnUser, s);
    add(db, "zelta_nextval", 1, fnNextval, s);
    // Same name and argument count as the built-in, so this replaces it on the connection. Marked
    // deterministic because the result depends on the argument alone, which also lets SQLite
    // accept it in index expressions.
    add(db, "upper", 1, fnUpper, nullptr, nullptr, true);
    add(db, "lower", 1, fnLower, nullptr, nullptr, true);
    registerSqliteFunctionsHost(db, s);
    registerSqliteFunctionsDispositivos(db);
    registerSqliteFunctionsEtiquetas(db);
    registerSqliteFunctionsLote(db);
    registerSqliteFunctionsSessao(db);
    registerSqliteFunctionsOrdem(db);
}

} // namespace pa
