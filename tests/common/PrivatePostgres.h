#pragma once
// A PostgreSQL cluster of one test's own, in a temporary folder on a free port, so that stopping,
// killing or restarting it disturbs no other test. Trust authentication, fsync off. Under root the
// server's tools run as the postgres user.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pa::test {

class PrivatePostgres {
public:
    PrivatePostgres() = default;
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;
    // Stops the server at once (immediate) when it is still running.
    ~PrivatePostgres();

    // Server options added to every start ("-c max_connections=3"); set before start.
    void setServerOptions(const QString& options) { m_options = options; }
    // Creates the cluster (PA_PG_BINDIR's tools) and starts it; `why` says what failed.
    bool start(QString* why);
    // A streaming standby of `primary` (a base backup of it, made now) on a port of its own,
    // started; `why` says what failed.
    bool startStandbyOf(const PrivatePostgres& primary, QString* why);
    // The standby becomes a primary (waits until it takes writes).
    bool promote();
    // Fast stop, and start again on the same port and data.
    bool stop();
    bool resume();
    bool restart();
    int port() const { return m_port; }
    bool running() const { return m_running; }

private:
    QString data() const;
    bool prepare(QString* why);
    bool ctl(const QString& action);
    bool pg(const QString& tool, const QStringList& args);

    QTemporaryDir m_dir;
    QString m_bin;
    int m_port = 0;
    bool m_running = false;
    QString m_options;
};

} // namespace pa::test
