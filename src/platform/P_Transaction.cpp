#include "P_Transaction.h"

#include "P_Database.h"
#include "P_Query.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcTransaction, "pa.platform.transaction")

namespace pa {

namespace {

// Levels opened here, per connection of the calling thread. When the connection was already
// inside a transaction that someone else opened (the host's, on its adopted connection), even the
// outermost level is a savepoint, so that what we do never commits or rolls back their work. A
// connection belongs to one thread, so the count needs no lock.
struct Levels {
    int depth = 0;
    bool foreign = false; // the outermost level is a savepoint inside someone else's transaction
    // The connection went away inside the unit: the server rolled it back, and nothing more of it
    // may run (least of all on a new connection, in autocommit). The guards still open unwind
    // without sending anything; the next unit starts on a reopened connection.
    bool lost = false;
};
QHash<QString, Levels>& levels() {
    thread_local QHash<QString, Levels> d;
    return d;
}

QSqlDatabase connectionOf(const QString& alias) {
    TDatabase* database = findDatabase(alias);
    if (!database) throw EDatabaseError(QStringLiteral("Banco de dados '%1' não encontrado").arg(alias));
    return database->connection();
}

void run(QSqlDatabase& db, const QString& sql, bool commit = false) {
    QSqlQuery q(db);
    QElapsedTimer relogio;
    relogio.start();
    const bool ok = q.exec(sql);
    detail::countTransactionStatement(relogio.nsecsElapsed(), ok && commit);
    if (!ok) {
        EDatabaseError e = databaseError(q.lastError(), db);
        if (e.Kind() == DbErrorKind::ConnectionLost) {
            detail::unitLost(db.connectionName());
            markConnectionLost(db.connectionName());
        }
        throw e;
    }
}

QString savepointName(int depth) {
    return QStringLiteral("pa_sp_%1").arg(depth);
}

EDatabaseError unidadePerdida() {
    return EDatabaseError(QStringLiteral("A conexão foi perdida durante a transação"),
                          DbErrorKind::ConnectionLost);
}

// The calling thread's connection name for an alias, without opening or reopening anything.
QString nomeDaConexao(const QString& alias) {
    TDatabase* database = findDatabase(alias);
    return database ? database->currentConnectionName() : QString();
}

} // namespace

namespace detail {

QString beginTransaction(const QString& alias, bool savepointOnly) {
    // A guard opened inside a unit already lost is part of that unit: it fails as the unit did.
    if (unitLostOn(nomeDaConexao(alias))) throw unidadePerdida();
    QSqlDatabase db = connectionOf(alias);
    const QString name = db.connectionName();
    Levels l = levels().value(name);
    if (l.depth == 0) {
        l.foreign = connectionInTransaction(db);
        if (savepointOnly && !l.foreign) return {};
    }
    if (l.depth == 0 && !l.foreign) {
        // IMMEDIATE takes the write lock now, waiting through the busy timeout, instead of
        // failing at the first write because another connection committed since our first read.
        run(db,
            dialectOf(db) == Dialect::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    } else {
        try {
            run(db, QStringLiteral("SAVEPOINT ") + savepointName(l.depth));
        } catch (const EDatabaseError& e) {
            // 25P01: no transaction after all (the connection was only busy with a result).
            if (l.depth > 0 || e.NativeCode() != QLatin1String("25P01")) throw;
            if (savepointOnly) return {};
            l.foreign = false;
            run(db, QStringLiteral("BEGIN"));
        }
    }
    ++l.depth;
    levels().insert(name, l);
    return name;
}

void endTransaction(const QString& alias, const QString& connection, bool commit) {
    auto it = levels().find(connection);
    if (it == levels().end() || it.value().depth <= 0) {
        if (commit) throw unidadePerdida();
        return;
    }
    const int level = it.value().depth - 1;
    // The level ends here whatever happens to a lost unit: its guards end one by one, the
    // outermost closes the unit, and only then may the thread use a (reopened) connection again.
    const auto encerrarNivel = [&] {
        auto i = levels().find(connection);
        if (i == levels().end()) return;
        if (level == 0)
            levels().erase(i);
        else
            i.value().depth = level;
    };
    // Nothing is sent for a lost unit: the server already rolled it back.
    const auto perdida = [&] {
        encerrarNivel();
        if (commit) throw unidadePerdida();
    };
    if (it.value().lost) return perdida();
    // Finding the connection may reopen it (found broken meanwhile): the unit is then lost too,
    // and nothing may be sent on the new connection in its name.
    QSqlDatabase db;
    try {
        db = connectionOf(alias);
    } catch (...) {
        encerrarNivel();
        throw;
    }
    if (unitLostOn(connection) || db.connectionName() != connection) return perdida();
    const bool foreign = it.value().foreign;
    try {
        if (level == 0 && !foreign) {
            run(db, commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), commit);
        } else if (commit) {
            run(db, QStringLiteral("RELEASE SAVEPOINT ") + savepointName(level));
        } else {
            run(db, QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepointName(level));
            run(db, QStringLiteral("RELEASE SAVEPOINT ") + savepointName(level));
        }
    } catch (const EDatabaseError&) {
        // A failure that lost the connection ends the level; any other leaves it for the guard's
        // rollback (a commit the database refused is still open).
        if (unitLostOn(connection)) encerrarNivel();
        throw;
    }
    encerrarNivel();
}

void forgetTransactions(const QString& connection) {
    // Closed or reopened under open guards: their unit is lost, and they still unwind it.
    auto it = levels().find(connection);
    if (it == levels().end()) return;
    if (it.value().depth > 0)
        it.value().lost = true;
    else
        levels().erase(it);
}

void unitLost(const QString& connection) {
    auto it = levels().find(connection);
    if (it != levels().end() && it.value().depth > 0) it.value().lost = true;
}

bool unitLostOn(const QString& connection) {
    if (connection.isEmpty()) return false;
    auto it = levels().constFind(connection);
    return it != levels().constEnd() && it.value().depth > 0 && it.value().lost;
}

} // namespace detail

bool inTransaction(const QString& alias) {
    // Only looks: asking never opens, closes or reopens a connection. A unit whose connection
    // was lost is still open until its guards unwind.
    const QString nome = nomeDaConexao(alias);
    return !nome.isEmpty() && levels().value(nome).depth > 0;
}

bool transactionLost(const QString& alias) {
    return detail::unitLostOn(nomeDaConexao(alias));
}

// ---------------------------------------------------------------------------------------------

Transaction::Transaction(const QString& alias) : m_alias(alias) {
    m_connection = detail::beginTransaction(alias, false);
    m_active = true;
}

Transaction::~Transaction() {
    if (!m_active) return;
    try {
        detail::endTransaction(m_alias, m_connection, false);
    } catch (const std::exception& e) {
        qCWarning(lcTransaction) << "rollback failed:" << e.what();
    }
}

void Transaction::Commit() {
    if (!m_active) throw EDatabaseError(QStringLiteral("Transação já encerrada"));
    detail::endTransaction(m_alias, m_connection, true);
    m_active = false;
}

void Transaction::Rollback() {
    if (!m_active) return;
    m_active = false;
    detail::endTransaction(m_alias, m_connection, false);
}

Savepoint::Savepoint(const QString& alias) : m_alias(alias) {
    m_connection = detail::beginTransaction(alias, true);
    m_active = !m_connection.isEmpty();
}

Savepoint::~Savepoint() {
    if (!m_active) return;
    try {
        detail::endTransaction(m_alias, m_connection, false);
    } catch (const std::exception& e) {
        qCWarning(lcTransaction) << "rollback to savepoint failed:" << e.what();
    }
}

void Savepoint::Release() {
    if (!m_active) return;
    m_active = false;
    detail::endTransaction(m_alias, m_connection, true);
}

void Savepoint::Rollback() {
    if (!m_active) return;
    m_active = false;
    detail::endTransaction(m_alias, m_connection, false);
}

} // namespace pa
