// linesim: the plant's equipment, simulated for commissioning and tests. Each piece of equipment
// is one mode with its own options; any number of modes run together in one process. When every
// mode is listening, one line per mode is printed on standard output ("printer 127.0.0.1:PORT"),
// so that a caller that asked for port 0 learns the port.
#include "LS_Impressora.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <memory>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Equipment simulator of the automated production line."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("bind"),
                      QStringLiteral("Address every listener binds to (default 127.0.0.1)."),
                      QStringLiteral("address"), QStringLiteral("127.0.0.1")});
    // Raw label printer.
    parser.addOption({QStringLiteral("printer"),
                      QStringLiteral("Raw label printer: listen on PORT (0 = any)."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("printer-out"),
                      QStringLiteral("Raw label printer: append every received byte to FILE."),
                      QStringLiteral("file")});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QHostAddress endereco(parser.value(QStringLiteral("bind")));
    if (endereco.isNull()) {
        err << "linesim: invalid --bind address\n";
        return 2;
    }

    int modos = 0;
    std::unique_ptr<LsImpressora> impressora;
    if (parser.isSet(QStringLiteral("printer"))) {
        bool ok = false;
        const uint porta = parser.value(QStringLiteral("printer")).toUInt(&ok);
        if (!ok || porta > 65535 || !parser.isSet(QStringLiteral("printer-out"))) {
            err << "linesim: --printer needs a port (0-65535) and --printer-out FILE\n";
            return 2;
        }
        impressora = std::make_unique<LsImpressora>();
        QString erro;
        if (!impressora->iniciar(endereco, quint16(porta), parser.value(QStringLiteral("printer-out")),
                                 &erro)) {
            err << "linesim: printer: " << erro << "\n";
            return 1;
        }
        out << "printer " << endereco.toString() << ":" << impressora->porta() << "\n";
        ++modos;
    }
    if (modos == 0) {
        err << "linesim: no equipment selected (see --help)\n";
        return 2;
    }
    out.flush();
    return app.exec();
}
