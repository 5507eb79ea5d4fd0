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

// A failure reported by the database (or by the connection layer in front of it).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

} // namespace pa
