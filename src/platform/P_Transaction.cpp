#include "P_Transaction.h"

#include "P_Database.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcTransaction, "pa.platform.transaction")

namespace pa {

namespace {

// Nesting depth of the transaction opened here, per connection of the calling thread. A
// connection belongs to one thread, so the count needs no lock.
QHash<QString, int>& depths() {
    thread_local QHash<QString, int> d;
    return d;
}

QSqlDatabase connectionOf(const QString& alias) {
    TDatabase* database = findDatabase(alias);
    if (!database) throw EDatabaseError(QStringLiteral("Banco de dados '%1' não encontrado").arg(alias));
    return database->connection();
}

void run(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        EDatabaseError e = databaseError(q.lastError(), db);
        if (e.Kind() == DbErrorKind::ConnectionLost) {
            depths().remove(db.connectionName());
            markConnectionLost(db.connectionName());
        }
        throw e;
    }
}

QString savepointName(int depth) {
    return QStringLiteral("pa_sp_%1").arg(depth);
}

} // namespace

namespace detail {

QString beginTransaction(const QString& alias, bool savepointOnly) {
    QSqlDatabase db = connectionOf(alias);
    const QString name = db.connectionName();
    int& depth = depths()[name];
    if (depth == 0) {
        if (savepointOnly) return {};
        // IMMEDIATE takes the write lock now, waiting through the busy timeout, instead of
        // failing at the first write because another connection committed since our first read.
        run(db,
            dialectOf(db) == Dialect::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    } else {
        run(db, QStringLiteral("SAVEPOINT ") + savepointName(depth));
    }
    ++depth;
    return name;
}

void endTransaction(const QString& alias, const QString& connection, bool commit) {
    QSqlDatabase db = connectionOf(alias);
    if (db.connectionName() != connection) {
        // The connection was lost and reopened: what it held is gone with it.
        if (commit)
            throw EDatabaseError(QStringLiteral("A conexão foi perdida durante a transação"),
                                 DbErrorKind::ConnectionLost);
        return;
    }
    auto it = depths().find(connection);
    if (it == depths().end() || it.value() <= 0) {
        if (commit)
            throw EDatabaseError(QStringLiteral("A conexão foi perdida durante a transação"),
                                 DbErrorKind::ConnectionLost);
        return;
    }
    const int level = it.value() - 1;
    if (level == 0) {
        run(db, commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    } else if (commit) {
        run(db, QStringLiteral("RELEASE SAVEPOINT ") + savepointName(level));
    } else {
        run(db, QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepointName(level));
        run(db, QStringLiteral("RELEASE SAVEPOINT ") + savepointName(level));
    }
    // `run` may have dropped the entry when the connection went away.
    auto again = depths().find(connection);
    if (again != depths().end()) {
        if (level == 0)
            depths().erase(again);
        else
            again.value() = level;
    }
}

void forgetTransactions(const QString& connection) {
    depths().remove(connection);
}

} // namespace detail

bool inTransaction(const QString& alias) {
    TDatabase* database = findDatabase(alias);
    if (!database || !database->Connected()) return false;
    return depths().value(database->connectionName(), 0) > 0;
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
