// linesim: the plant's equipment, simulated for commissioning and tests. Each piece of equipment
// is one mode with its own options (see LS_Modos.cpp); any number of modes run together in one
// process. When every selected mode is listening, one line per mode is printed on standard output
// ("printer 127.0.0.1:PORT"), so that a caller that asked for port 0 learns the port.
#include "LS_Modo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linesim"));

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
