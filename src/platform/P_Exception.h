#pragma once
// Exceptions of the module. Every failure of a window or set-up step is raised as one of these,
// carrying the database's own message where there is one.
#include <QString>
#include <exception>

namespace pa {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// What a database failure means for the caller.
enum class DbErrorKind {
    Statement,      // the statement or its data is wrong: retrying will not help
    Busy,           // another connection holds a lock (SQLite busy/locked, a lock or statement timeout)
    ConnectionLost, // the server went away: reopen the connection, then retry
    Constraint,     // a key or check constraint refused the row
};

// A failure reported by the database (or by the connection layer in front of it). Besides the
// text it keeps the driver's native code (SQLite extended result code, PostgreSQL SQLSTATE), so
// that "busy, retry", "connection lost, reopen" and "wrong statement" can be told apart.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(QString message, DbErrorKind kind = DbErrorKind::Statement,
                            QString nativeCode = {})
        : Exception(std::move(message)), m_kind(kind), m_nativeCode(std::move(nativeCode)) {}
    DbErrorKind Kind() const noexcept { return m_kind; }
    const QString& NativeCode() const noexcept { return m_nativeCode; }
    // Busy or connection lost: the same work may succeed when tried again.
    bool Transient() const noexcept {
        return m_kind == DbErrorKind::Busy || m_kind == DbErrorKind::ConnectionLost;
    }

private:
    DbErrorKind m_kind;
    QString m_nativeCode;
};

} // namespace pa
