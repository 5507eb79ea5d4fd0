/*
 * Runs a private PostgreSQL server by calling its command-line tools. Both ways to start pass
 * through prepare, which picks the port and the folders; then initdb or pg_basebackup fills the
 * data folder and resume starts the server. Each tool call goes through pg, which switches user
 * under root, and then run, which waits for the result. m_running follows the last start, stop or
 * restart and decides whether the destructor has a server to stop.
 */
#include "PrivatePostgres.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <unistd.h>

namespace pa::test {

namespace {
// Returns false so that a caller can report and leave in one statement; `why` may be null.
bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Also false when the program could not be started at all; otherwise it gives up after two
    // minutes.
    if (!p.waitForFinished(120000)) return false;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(QLatin1Char(' ')) << "failed:" << p.readAll();
        return false;
    }
    return true;
}
} // namespace

PrivatePostgres::~PrivatePostgres() {
    if (m_running)
        pg(QStringLiteral("pg_ctl"),
           {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("immediate"),
            QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PrivatePostgres::prepare(QString* why) {
    m_bin = QString::fromLocal8Bit(qgetenv("PA_PG_BINDIR"));
    if (m_bin.isEmpty()) return fail(why, QStringLiteral("PA_PG_BINDIR unset"));
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of this block,
        // which frees the port for the server to bind.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    // QTemporaryDir makes its folder for the owner only; the wider rights let another user pass
    // through to data.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                            QFile::ExeGroup);
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    // PostgreSQL refuses to start on a data folder that others can enter.
    QFile::setPermissions(data(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (geteuid() == 0 && !run(QStringLiteral("chown"), {QStringLiteral("postgres:"), data(), m_dir.path()}))
        return fail(why, QStringLiteral("chown failed"));
    return true;
}

bool PrivatePostgres::start(QString* why) {
    if (!prepare(why)) return false;
    if (!pg(QStringLiteral("initdb"),
            {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("postgres"),
             QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-N")}))
        return fail(why, QStringLiteral("initdb failed"));
    if (!resume()) return fail(why, QStringLiteral("pg_ctl start failed"));
    return true;
}

bool PrivatePostgres::startStandbyOf(const PrivatePostgres& primary, QString* why) {
    if (!prepare(why)) return false;
    // -R writes the standby's signal file and how it reaches the primary; a fast checkpoint
    // starts the copy at once.
    if (!pg(QStringLiteral("pg_basebackup"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(primary.port()), QStringLiteral("-U"), QStringLiteral("postgres"),
             QStringLiteral("-D"), data(), QStringLiteral("-R"), QStringLiteral("-X"),
             QStringLiteral("stream"), QStringLiteral("-c"), QStringLiteral("fast")}))
        return fail(why, QStringLiteral("pg_basebackup failed"));
    if (!resume()) return fail(why, QStringLiteral("pg_ctl start of the standby failed"));
    return true;
}

bool PrivatePostgres::promote() {
    return pg(QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), data(), QStringLiteral("-w"), QStringLiteral("promote")});
}

bool PrivatePostgres::stop() {
    const bool ok = ctl(QStringLiteral("stop"));
    // A failed stop leaves m_running set, so the destructor still tries to stop the server.
    if (ok) m_running = false;
    return ok;
}

bool PrivatePostgres::resume() {
    m_running = ctl(QStringLiteral("start"));
    return m_running;
}

bool PrivatePostgres::restart() {
    m_running = ctl(QStringLiteral("restart"));
    return m_running;
}

QString PrivatePostgres::data() const {
    return m_dir.filePath(QStringLiteral("data"));
}

bool PrivatePostgres::ctl(const QString& action) {
    // The -o text is handed to the server on start and restart: -k puts its Unix socket in the
    // temporary folder, and m_options comes last. The two-argument arg() fills both places in one
    // pass, so a percent sign in the path is not taken for a placeholder.
    return pg(QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), data(), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")),
               QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-o"),
               QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off %3")
                   .arg(m_port)
                   .arg(m_dir.path(), m_options),
               action});
}

bool PrivatePostgres::pg(const QString& tool, const QStringList& args) {
    const QString exe = QDir(m_bin).filePath(tool);
    // The PostgreSQL server refuses to run as root. The "--" keeps runuser from reading the tool's
    // own options.
    if (geteuid() == 0)
        return run(QStringLiteral("runuser"),
                   QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), exe} +
                       args);
    return run(exe, args);
}

} // namespace pa::test
