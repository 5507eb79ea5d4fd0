// linesim: the plant's equipment, simulated for commissioning and tests. Each piece of equipment
// is one mode with its own options (see LS_Modos.cpp); any number of modes run together in one
// process. When every selected mode is listening, one line per mode is printed on standard output
// ("printer 127.0.0.1:PORT"), so that a caller that asked for port 0 learns the port. A stop
// request (SIGTERM, SIGINT) ends the event loop, so that every mode writes out what it holds.
#include "LS_Modo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_avisoParada[2] = {-1, -1};

void aoPedirParada(int) {
    const char c = 1;
    const ssize_t r = ::write(g_avisoParada[1], &c, 1);
    (void)r;
}

// The stop signals reach the event loop through a pipe (nothing else is safe in a handler).
void pararNoSinal(QCoreApplication& app) {
    if (::pipe2(g_avisoParada, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* aviso = new QSocketNotifier(g_avisoParada[0], QSocketNotifier::Read, &app);
    QObject::connect(aviso, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction sa = {};
    sa.sa_handler = aoPedirParada;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linesim"));
    pararNoSinal(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Equipment simulator of the automated production line."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("bind"),
                      QStringLiteral("Address every listener binds to (default 127.0.0.1)."),
                      QStringLiteral("address"), QStringLiteral("127.0.0.1")});
    auto modos = TodosOsModos();
    for (const auto& m : modos)
        m->declararOpcoes(parser);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QHostAddress endereco(parser.value(QStringLiteral("bind")));
    if (endereco.isNull()) {
        err << "linesim: invalid --bind address\n";
        return 2;
    }

    QStringList anuncios;
    for (const auto& m : modos) {
        if (!parser.isSet(m->nome())) continue;
        QString erro;
        const QString anuncio = m->iniciar(parser, endereco, &erro);
        if (anuncio.isEmpty()) {
            err << "linesim: " << m->nome() << ": " << erro << "\n";
            return 1;
        }
        anuncios << anuncio;
    }
    if (anuncios.isEmpty()) {
        err << "linesim: no equipment selected (see --help)\n";
        return 2;
    }
    for (const QString& a : anuncios)
        out << a << "\n";
    out.flush();
    return app.exec();
}
