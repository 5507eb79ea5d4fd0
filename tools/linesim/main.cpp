// linesim: the plant's equipment, simulated for commissioning and tests. Each piece of equipment
// is one mode with its own options (see LS_Modos.cpp); any number of modes run together in one
// process. When every selected mode is listening, one line per mode is printed on standard output
// ("printer 127.0.0.1:PORT"), so that a caller that asked for port 0 learns the port. A stop
// request (SIGTERM, SIGINT) ends the event loop, so that every mode writes out what it holds.
#include "LS_Equipamentos.h"
#include "LS_Modo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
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
    DeclararOpcoesGerais(parser);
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

    LsContexto contexto;
    {
        QString erro;
        if (!contexto.registro.abrir(parser.value(QStringLiteral("log")), &erro)) {
            err << "linesim: " << erro << "\n";
            return 1;
        }
    }
    bool ok = false;
    const int atrasoInicial = parser.value(QStringLiteral("start-delay")).toInt(&ok);
    if (!ok || atrasoInicial < 0) {
        err << "linesim: --start-delay needs milliseconds (0 or more)\n";
        return 2;
    }

    QStringList anuncios;
    for (const auto& m : modos) {
        if (!parser.isSet(m->nome())) continue;
        QString erro;
        const QString anuncio = m->iniciar(parser, endereco, contexto, &erro);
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
    contexto.registro.liberar();

    if (contexto.leitor)
        for (LsBalanca* b : contexto.balancasSeguidoras)
            contexto.leitor->seguir(b);
    const bool sairAoConcluir = parser.isSet(QStringLiteral("exit-when-done"));
    const auto talvezSair = [&contexto, sairAoConcluir] {
        if (!sairAoConcluir) return;
        for (const LsReprodutor* r : std::as_const(contexto.reprodutores))
            if (!r->concluido()) return;
        // A moment for what was written to leave the sockets.
        QTimer::singleShot(200, QCoreApplication::instance(), &QCoreApplication::quit);
    };
    for (LsReprodutor* r : std::as_const(contexto.reprodutores))
        QObject::connect(r, &LsReprodutor::terminou, &app, talvezSair);
    if (contexto.reprodutores.isEmpty()) talvezSair();
    QTimer::singleShot(atrasoInicial, &app, [&contexto] {
        for (LsReprodutor* r : std::as_const(contexto.reprodutores))
            r->comecar();
    });
    const int r = app.exec();
    // The modes go before the context they log to.
    modos.clear();
    return r;
}
