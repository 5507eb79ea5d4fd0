#pragma once
// Transactions on the calling thread's connection of an alias.
//
// Transaction opens a transaction in its constructor, commits with Commit() and rolls back in
// its destructor when it was not committed, so an exception between the two never leaves the
// connection inside a transaction. On SQLite it begins with BEGIN IMMEDIATE: the write lock is
// taken up front (waiting through the busy timeout), so a read followed by a write cannot fail
// with a busy snapshot because another thread committed in between. A Transaction opened while
// the thread's connection is already inside one becomes a savepoint of the outer transaction.
//
// Savepoint marks a point inside the current transaction: a statement that fails after it is
// undone back to it, and the outer transaction carries on. On PostgreSQL a failed statement
// aborts the whole transaction, so look-ups whose errors are ignored run inside one. Outside a
// transaction a Savepoint does nothing.
#include "P_Exception.h"

#include <QString>
#include <type_traits>

namespace pa {

namespace detail {
// Opens a transaction (or a savepoint inside the open one) on the calling thread's connection of
// `alias`; returns the connection's name, or an empty name when `savepointOnly` and no
// transaction is open.
QString beginTransaction(const QString& alias, bool savepointOnly);
// Commits or rolls back the innermost level opened by beginTransaction.
void endTransaction(const QString& alias, const QString& connection, bool commit);
// The connection was closed or reopened: nothing it held is open any more. Guards still open on
// it belong to a lost unit (see unitLost).
void forgetTransactions(const QString& connection);
// The connection was lost while a unit was open on it: every later statement, commit or nested
// guard of that unit fails as lost, nothing of it is sent again, until its outermost guard ends.
void unitLost(const QString& connection);
bool unitLostOn(const QString& connection);
} // namespace detail

class Transaction {
public:
    explicit Transaction(const QString& alias = QStringLiteral("Data_Base"));
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();
    void Rollback();
    bool Active() const { return m_active; }

private:
    QString m_alias;
    QString m_connection;
    bool m_active = false;
};

class Savepoint {
public:
    explicit Savepoint(const QString& alias = QStringLiteral("Data_Base"));
    ~Savepoint(); // releases it, or rolls back to it when Release() was not called
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void Release();  // keep what was done since the savepoint
    void Rollback(); // undo what was done since the savepoint

private:
    QString m_alias;
    QString m_connection; // empty outside a transaction
    bool m_active = false;
};

// Runs `fn` inside a savepoint; a database failure inside it is undone back to the savepoint and
// rethrown, leaving the outer transaction usable.
template <class F> auto withSavepoint(const QString& alias, F&& fn) -> decltype(fn()) {
    Savepoint sp(alias);
    if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        sp.Release();
    } else {
        auto r = fn();
        sp.Release();
        return r;
    }
}

// True while the calling thread's connection of `alias` is inside a transaction opened here
// (also when that unit was lost and its guards have not yet unwound). Never opens, closes or
// reopens a connection.
bool inTransaction(const QString& alias = QStringLiteral("Data_Base"));
// True while the calling thread's open unit on `alias` was lost with its connection.
bool transactionLost(const QString& alias = QStringLiteral("Data_Base"));

} // namespace pa
