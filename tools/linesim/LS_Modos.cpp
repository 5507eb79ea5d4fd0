#include "LS_Equipamentos.h"
#include "LS_Impressora.h"
#include "LS_Modo.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The label renderer installed beside the program (bin/../share), else the source tree's.
QString rendererPadrao() {
    // Needs a live QCoreApplication, because the path is taken from the program's own folder. The
    // printer's declararOpcoes calls this while it declares its options, so the application object
    // must exist before the options do.
    const QString instalado =
        QDir::cleanPath(QCoreApplication::applicationDirPath() +
                        QStringLiteral("/../share/producao-automatizada/zplrender/render.js"));
    // The fallback is returned without a look at the disk; LsDesenhista::iniciar is what refuses a
    // script that is not there, and only when pictures are asked for. The macro must expand to a
    // string literal for QStringLiteral to accept it.
    return QFileInfo::exists(instalado) ? instalado : QStringLiteral(PA_ZPLRENDER_SCRIPT);
}

// Whether the option takes a value hangs on `valor`, the name of that value in the help text: left
// empty, the option is a plain switch and `padrao` is ignored. An option with a default must
// therefore also name its value.
QCommandLineOption opcao(const QString& nome, const QString& descricao, const QString& valor = QString(),
                         const QString& padrao = QString()) {
    return valor.isEmpty() ? QCommandLineOption(nome, descricao)
                           : QCommandLineOption(nome, descricao, valor, padrao);
}

// Accepts 0 to 65535 and leaves `porta` untouched on failure. An empty text or a negative number
// fails in toUInt. Zero passes, since a listener takes it as any free port; a caller that needs a
// real port has to refuse it itself.
bool lerPorta(const QString& texto, quint16* porta) {
    bool ok = false;
    const uint p = texto.toUInt(&ok);
    // The range is tested before the cast, which would otherwise wrap: 65536 would turn into 0 and
    // quietly mean any free port.
    if (!ok || p > 65535) return false;
    *porta = quint16(p);
    return true;
}

// Only the lower bound is checked here, so a caller with an upper limit tests it afterwards. On
// failure `valor` keeps what it held, and an option that is neither given nor has a default reads
// as empty text and fails too.
bool lerInteiro(const QCommandLineParser& parser, const QString& nome, int minimo, int* valor,
                QString* erro) {
    bool ok = false;
    const int v = parser.value(nome).toInt(&ok);
    if (!ok || v < minimo) {
        *erro = QStringLiteral("--%1 needs a number of at least %2").arg(nome).arg(minimo);
        return false;
    }
    *valor = v;
    return true;
}

// The options every playing mode has: --M-script, --M-interval.
void declararReproducao(QCommandLineParser& parser, const QString& modo, const QString& quem,
                        int intervaloPadrao) {
    // Declared without a default, so that configurarReproducao can tell an option given for this
    // mode from one left to the general --script.
    parser.addOption(opcao(modo + QStringLiteral("-script"),
                           QStringLiteral("%1: events from FILE, or db:FOLDER[:LINE] for the demo database's "
                                          "pre-labels (default: --script).")
                               .arg(quem),
                           QStringLiteral("source")));
    // `intervaloPadrao` only shapes the help text here; the option itself carries no default. The
    // number that takes effect is the one passed to configurarReproducao, so a mode must give both
    // calls the same value or its help will be wrong.
    parser.addOption(opcao(
        modo + QStringLiteral("-interval"),
        intervaloPadrao == 0 ? QStringLiteral("%1: a message every MS ms (default: closed loop, the next box "
                                              "after the station's answer).")
                                   .arg(quem)
                             : QStringLiteral("%1: a message every MS ms (default %2; 0 = closed loop).")
                                   .arg(quem)
                                   .arg(intervaloPadrao),
        QStringLiteral("ms")));
}

// The script and pacing of a playing mode.
bool configurarReproducao(const QCommandLineParser& parser, const QString& modo, int intervaloPadrao,
                          LsReprodutor& r, QString* erro, bool* temRoteiro = nullptr) {
    // The mode's own script wins over the general one. With neither, the source is empty, nothing
    // is loaded and the player is configured with an empty list of events, which is not an error.
    const QString propria = modo + QStringLiteral("-script");
    const QString fonte =
        parser.isSet(propria) ? parser.value(propria) : parser.value(QStringLiteral("script"));
    if (temRoteiro) *temRoteiro = !fonte.isEmpty();
    QList<LsEvento> eventos;
    if (!fonte.isEmpty() && !LsLerFonte(fonte, &eventos, erro)) return false;
    LsReprodutor::Ritmo ritmo;
    ritmo.intervaloMs = intervaloPadrao;
    // The pace is looked up in three steps: the mode's own option, then the general --interval,
    // then the default already in `ritmo`. With --interval 500 --plc-interval 0, the PLC runs in
    // closed loop while a mode without its own interval sends every 500 ms.
    const QString intervalo = modo + QStringLiteral("-interval");
    const QString nomeIntervalo = parser.isSet(intervalo)                    ? intervalo
                                  : parser.isSet(QStringLiteral("interval")) ? QStringLiteral("interval")
                                                                             : QString();
    if (!nomeIntervalo.isEmpty() && !lerInteiro(parser, nomeIntervalo, 0, &ritmo.intervaloMs, erro))
        return false;
    // Read without asking isSet, because DeclararOpcoesGerais gives the option a default. At least
    // 1 ms is required, while the interval above may be 0, which stands for closed loop.
    if (!lerInteiro(parser, QStringLiteral("reply-timeout"), 1, &ritmo.limiteRespostaMs, erro)) return false;
    ritmo.repetirRoteiro = parser.isSet(QStringLiteral("loop"));
    // The player is touched only after every value has been read, so a failure above leaves it as
    // it was.
    r.configurar(eventos, ritmo);
    return true;
}

void declararMoldura(QCommandLineParser& parser, const QString& modo, const QString& quem) {
    // The default lives in the option itself, so lerMoldura needs no case of its own for an option
    // that was not given: it simply reads "crlf".
    parser.addOption(
        opcao(modo + QStringLiteral("-frame"),
              QStringLiteral("%1: how a message ends: crlf (default), cr, lf, stx-etx, none.").arg(quem),
              QStringLiteral("kind"), QStringLiteral("crlf")));
}

bool lerMoldura(const QCommandLineParser& parser, const QString& modo, LsMoldura* moldura, QString* erro) {
    if (LsAnalisarMoldura(parser.value(modo + QStringLiteral("-frame")), moldura)) return true;
    *erro = QStringLiteral("--%1-frame: crlf, cr, lf, stx-etx or none").arg(modo);
    return false;
}

// A label stock "WxH" in millimetres, or "WxHin" in inches.
bool lerTamanhoEtiqueta(const QString& texto, double* larguraMm, double* alturaMm) {
    // The unit is written once, at the end, and holds for both sides: "4x6in" matches, "4inx6in"
    // does not. Decimals need a point, spaces may stand around the x, and upper case is accepted.
    // Being static, the expression is built only once.
    static const QRegularExpression formato(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*x\\s*(\\d+(?:\\.\\d+)?)\\s*(mm|in)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = formato.match(texto);
    if (!m.hasMatch()) return false;
    // No unit leaves the third capture empty, which counts as millimetres. "4x6in" gives 4 * 25.4
    // = 101.6 and 6 * 25.4 = 152.4, the same stock as the default; plain "4x6" means 4 mm by 6 mm
    // and fails the range below, its width being under 5.
    const double unidade = m.captured(3).compare(QLatin1String("in"), Qt::CaseInsensitive) == 0 ? 25.4 : 1.0;
    *larguraMm = m.captured(1).toDouble() * unidade;
    *alturaMm = m.captured(2).toDouble() * unidade;
    // The results are already written when the range is tested, so a caller must not use them
    // after a false.
    return *larguraMm >= 5 && *larguraMm <= 400 && *alturaMm >= 5 && *alturaMm <= 2000;
}

// The raw label printer: --printer PORT --printer-out FILE [--printer-max-connections N], and the
// pictures of its labels: [--printer-png DIR [--printer-dpi N] [--printer-size WxH] ...].
class ModoImpressora : public LsModo {
public:
    // The name doubles as the option that selects the mode, and its value is the port that iniciar
    // reads back.
    QString nome() const override { return QStringLiteral("printer"); }
    void declararOpcoes(QCommandLineParser& parser) const override {
        parser.addOption({QStringLiteral("printer"),
                          QStringLiteral("Raw label printer: listen on PORT (0 = any)."),
                          QStringLiteral("port")});
        parser.addOption({QStringLiteral("printer-out"),
                          QStringLiteral("Raw label printer: append every received byte to FILE."),
                          QStringLiteral("file")});
        parser.addOption({QStringLiteral("printer-max-connections"),
                          QStringLiteral("Raw label printer: connections open at once (default %1); "
                                         "further ones wait until one closes.")
                              .arg(LsImpressora::kMaxConexoesPadrao),
                          QStringLiteral("n"), QString::number(LsImpressora::kMaxConexoesPadrao)});
        // This option switches the pictures on. The resolution, size, queue and renderer options
        // below have defaults, but iniciar reads them only when a folder is given here.
        parser.addOption(
            {QStringLiteral("printer-png"),
             QStringLiteral("Raw label printer: keep each ZPL job in DIR as label-NNNNNN.zpl and draw "
                            "it beside as label-NNNNNN.png (needs the renderer scripts/setup "
                            "installs)."),
             QStringLiteral("dir")});
        parser.addOption({QStringLiteral("printer-dpi"),
                          QStringLiteral("Label pictures: the printer's resolution, 203, 300 or 600 (any "
                                         "100-1200; default 203)."),
                          QStringLiteral("dpi"), QStringLiteral("203")});
        parser.addOption(
            {QStringLiteral("printer-size"),
             QStringLiteral("Label pictures: the label stock, WxH in millimetres or WxHin in inches "
                            "(default 101.6x152.4, the demo box label's 4x6in)."),
             QStringLiteral("size"), QStringLiteral("101.6x152.4")});
        parser.addOption(
            {QStringLiteral("printer-png-queue"),
             QStringLiteral("Label pictures: jobs waiting for their picture at most (default %1); "
                            "beyond that a job keeps its .zpl but gets no picture.")
                 .arg(LsFigurasEtiqueta::kFilaPadrao),
             QStringLiteral("n"), QString::number(LsFigurasEtiqueta::kFilaPadrao)});
        // The default path is worked out while the options are being declared, so the help shows
        // the script that would really be used on this machine.
        parser.addOption(
            {QStringLiteral("printer-renderer"),
             QStringLiteral("Label pictures: the renderer script (default %1).").arg(rendererPadrao()),
             QStringLiteral("file"), rendererPadrao()});
    }
    // Option values are checked before the printer is built, so a wrong one opens neither the
    // output file nor the port. The renderer and the picture folder are checked last, by desenhar,
    // once the printer is listening.
    QString iniciar(const QCommandLineParser& parser, const QHostAddress& endereco, LsContexto& ctx,
                    QString* erro) override {
        bool ok = false;
        const uint porta = parser.value(QStringLiteral("printer")).toUInt(&ok);
        // The output file is mandatory: the port alone is refused, because each job is appended to
        // that file whether or not pictures are drawn.
        if (!ok || porta > 65535 || !parser.isSet(QStringLiteral("printer-out"))) {
            *erro = QStringLiteral("--printer needs a port (0-65535) and --printer-out FILE");
            return {};
        }
        const int maxConexoes = parser.value(QStringLiteral("printer-max-connections")).toInt(&ok);
        if (!ok || maxConexoes < 1) {
            *erro = QStringLiteral("--printer-max-connections needs a number of at least 1");
            return {};
        }
        // An empty `pasta` marks that no pictures are wanted; the test before desenhar relies on
        // it.
        LsFigurasEtiqueta figuras;
        if (parser.isSet(QStringLiteral("printer-png"))) {
            figuras.pasta = parser.value(QStringLiteral("printer-png"));
            figuras.dpi = parser.value(QStringLiteral("printer-dpi")).toInt(&ok);
            if (!ok || figuras.dpi < 100 || figuras.dpi > 1200) {
                *erro = QStringLiteral("--printer-dpi needs a resolution of 100-1200 (203, 300, 600)");
                return {};
            }
            if (!lerTamanhoEtiqueta(parser.value(QStringLiteral("printer-size")), &figuras.larguraMm,
                                    &figuras.alturaMm)) {
                *erro = QStringLiteral("--printer-size needs WxH in millimetres or WxHin in inches "
                                       "(5-400 mm wide, 5-2000 mm long)");
                return {};
            }
            // Zero is allowed and does not turn the pictures off: LsDesenhista drops a job only
            // while a renderer is running and the queue is full. With 0, a job that arrives while
            // the renderer is idle is drawn, and one that arrives during a drawing keeps only its
            // .zpl.
            figuras.fila = parser.value(QStringLiteral("printer-png-queue")).toInt(&ok);
            if (!ok || figuras.fila < 0) {
                *erro = QStringLiteral("--printer-png-queue needs a number of at least 0");
                return {};
            }
            figuras.script = parser.value(QStringLiteral("printer-renderer"));
        }
        m_impressora = std::make_unique<LsImpressora>();
        if (!m_impressora->iniciar(endereco, quint16(porta), parser.value(QStringLiteral("printer-out")),
                                   maxConexoes, erro))
            return {};
        // Each job is logged; a reader playing in closed loop takes a label as the station's answer
        // (the reader itself hears nothing back).
        LsContexto* contexto = &ctx;
        // The callback keeps a pointer to the context for the printer's whole life. LsImpressora's
        // destructor still writes the jobs of open connections and calls it for them, so the
        // context, and the reader it points to, must still exist when the printer is destroyed.
        m_impressora->aoReceberTrabalho = [contexto](qsizetype bytes) {
            contexto->registro.registrar(QStringLiteral("printer"), QStringLiteral("job"),
                                         QStringLiteral("%1 bytes").arg(bytes));
            if (contexto->leitor) contexto->leitor->respostaDeOutroModo();
        };
        // No job can slip by between the start of listening and this call: connections are taken
        // from a socket notifier, which fires only once the event loop runs.
        if (!figuras.pasta.isEmpty() && !m_impressora->desenhar(figuras, erro)) return {};
        // The port is asked of the listener, not of the option, so that with --printer 0 the
        // announcement shows the port the system chose.
        return QStringLiteral("printer %1:%2").arg(endereco.toString()).arg(m_impressora->porta());
    }

private:
    std::unique_ptr<LsImpressora> m_impressora;
};

// Pause between messages for Aplipack and WR unless an interval is given. Torfresma does not use
// it: its default is 0, closed loop.
constexpr int kIntervaloEsteiraMs = 2000;
// Longer than a station's weighing window, so each box is weighed before the next is read.
constexpr int kIntervaloLeitorMs = 8000;

// The Aplipack server: --aplipack PORT.
class ModoAplipack : public LsModo {
public:
    QString nome() const override { return QStringLiteral("aplipack"); }
    void declararOpcoes(QCommandLineParser& parser) const override {
        parser.addOption(opcao(nome(),
                               QStringLiteral("Aplipack server: listen on PORT (0 = any) for the station."),
                               QStringLiteral("port")));
        declararReproducao(parser, nome(), QStringLiteral("Aplipack"), kIntervaloEsteiraMs);
        declararMoldura(parser, nome(), QStringLiteral("Aplipack"));
    }
    // The events and the pace are set before the port is opened, so a station that connects finds
    // the player ready.
    QString iniciar(const QCommandLineParser& parser, const QHostAddress& endereco, LsContexto& ctx,
                    QString* erro) override {
        quint16 porta = 0;
        LsMoldura moldura{};
        if (!lerPorta(parser.value(nome()), &porta)) {
            *erro = QStringLiteral("--aplipack needs a port (0-65535)");
            return {};
        }
        if (!lerMoldura(parser, nome(), &moldura, erro)) return {};
        m_servidor = std::make_unique<LsAplipack>(ctx.registro, moldura);
        if (!configurarReproducao(parser, nome(), kIntervaloEsteiraMs, *m_servidor, erro)) return {};
        if (!m_servidor->escutar(endereco, porta, erro)) return {};
        // The player joins the shared list only after everything above has succeeded. The list
        // does not own it: m_servidor does, and starting this mode a second time would destroy the
        // player the list still points to.
        ctx.reprodutores << m_servidor.get();
        return QStringLiteral("aplipack %1:%2").arg(endereco.toString()).arg(m_servidor->porta());
    }

private:
    std::unique_ptr<LsAplipack> m_servidor;
};

// Torfresma (--torfresma HOST:PORT) and WR Automação (--wr HOST:PORT) equipment.
class ModoCliente : public LsModo {
public:
    // One class serves both makes, which differ only in option prefix, the name shown in the help
    // and the default interval. The name also goes to the client object and starts the
    // announcement.
    ModoCliente(QString nome, QString quem, int intervaloPadrao)
        : m_nome(std::move(nome)), m_quem(std::move(quem)), m_intervaloPadrao(intervaloPadrao) {}
    QString nome() const override { return m_nome; }
    void declararOpcoes(QCommandLineParser& parser) const override {
        parser.addOption(
            opcao(nome(),
                  QStringLiteral("%1 equipment: connect to the station at HOST:PORT (retrying until "
                                 "it listens), send line strings, log its replies.")
                      .arg(m_quem),
                  QStringLiteral("host:port")));
        declararReproducao(parser, nome(), m_quem, m_intervaloPadrao);
        declararMoldura(parser, nome(), m_quem);
    }
    // The listening address goes unused, because this equipment connects out to the station. A
    // successful start therefore says only that the options were good and connecting has begun,
    // not that the station has answered.
    QString iniciar(const QCommandLineParser& parser, const QHostAddress&, LsContexto& ctx,
                    QString* erro) override {
        const QString alvo = parser.value(nome());
        // The last colon separates the port, so that an IPv6 address may hold colons of its own:
        // in "[::1]:9100" it is at index 5, which leaves "[::1]" as the host and "9100" as the
        // port.
        const qsizetype dois = alvo.lastIndexOf(QLatin1Char(':'));
        quint16 porta = 0;
        // An index of -1 means there is no colon and 0 means the host is empty. Port 0, which a
        // listener accepts, is refused here because there is nothing to connect to.
        if (dois <= 0 || !lerPorta(alvo.mid(dois + 1), &porta) || porta == 0) {
            *erro = QStringLiteral("--%1 needs HOST:PORT").arg(nome());
            return {};
        }
        QString host = alvo.left(dois);
        // The brackets only serve to set the address apart from the port, so "[::1]" is handed on
        // as "::1". The announcement below keeps the target as it was typed.
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        LsMoldura moldura{};
        if (!lerMoldura(parser, nome(), &moldura, erro)) return {};
        m_cliente = std::make_unique<LsClienteEsteira>(nome(), ctx.registro, moldura, host, porta);
        if (!configurarReproducao(parser, nome(), m_intervaloPadrao, *m_cliente, erro)) return {};
        int silencio = 0;
        if (!lerInteiro(parser, QStringLiteral("reply-quiet"), 1, &silencio, erro)) return {};
        // Script, pace and quiet time are all in place before conectar, so that the connection
        // never runs with half of its settings.
        m_cliente->definirSilencio(silencio);
        m_cliente->conectar();
        ctx.reprodutores << m_cliente.get();
        return QStringLiteral("%1 %2").arg(nome(), alvo);
    }

private:
    QString m_nome, m_quem;
    int m_intervaloPadrao;
    std::unique_ptr<LsClienteEsteira> m_cliente;
};

// The serial barcode reader: --reader.
class ModoLeitor : public LsModo {
public:
    QString nome() const override { return QStringLiteral("reader"); }
    void declararOpcoes(QCommandLineParser& parser) const override {
        // A switch without a value: the path of the pseudo-terminal is known only after abrir, and
        // is reported in the announcement.
        parser.addOption(
            opcao(nome(), QStringLiteral("Serial barcode reader on a pseudo-terminal (its path is "
                                         "printed): positions 1-25 of each box's line string.")));
        parser.addOption(opcao(
            QStringLiteral("reader-prefix"),
            QStringLiteral("Reader: text before each string (escapes \\r \\n \\t \\xHH; default none)."),
            QStringLiteral("text")));
        // The default is the two characters backslash and r, not a carriage return. It goes
        // through LsDesescapar like a text typed by the user, and the help can show it as it would
        // be typed.
        parser.addOption(opcao(QStringLiteral("reader-suffix"),
                               QStringLiteral("Reader: text after each string (default \\r)."),
                               QStringLiteral("text"), QStringLiteral("\\r")));
        declararReproducao(parser, nome(), QStringLiteral("Reader"), kIntervaloLeitorMs);
    }
    QString iniciar(const QCommandLineParser& parser, const QHostAddress&, LsContexto& ctx,
                    QString* erro) override {
        const auto prefixo = LsDesescapar(parser.value(QStringLiteral("reader-prefix")), erro);
        // This tests whether the unescaping failed, not whether the text is empty: an empty prefix
        // is the normal case and goes on.
        if (!prefixo) return {};
        const auto sufixo = LsDesescapar(parser.value(QStringLiteral("reader-suffix")), erro);
        if (!sufixo) return {};
        m_leitor = std::make_unique<LsLeitor>(ctx.registro, *prefixo, *sufixo);
        if (!configurarReproducao(parser, nome(), kIntervaloLeitorMs, *m_leitor, erro)) return {};
        if (!m_leitor->abrir(erro)) return {};
        ctx.reprodutores << m_leitor.get();
        // Besides joining the players, the reader is made known to the other modes: the printer's
        // callback uses this pointer to pass on a label as the station's answer.
        ctx.leitor = m_leitor.get();
        return QStringLiteral("reader %1").arg(m_leitor->caminho());
    }

private:
    std::unique_ptr<LsLeitor> m_leitor;
};

// The scales: --scale (serial, on a pseudo-terminal) and --netscale PORT (TCP server). They share
// the reading's format options.
class ModoBalanca : public LsModo {
public:
    // `rede` chooses between the two kinds of scale. It decides the mode's name, and with it the
    // prefix of its script and interval options, as well as which options are declared and what is
    // opened at the start.
    explicit ModoBalanca(bool rede) : m_rede(rede) {}
    QString nome() const override { return m_rede ? QStringLiteral("netscale") : QStringLiteral("scale"); }
    void declararOpcoes(QCommandLineParser& parser) const override {
        // The format options are declared by the serial scale alone, since a parser takes an
        // option name only once. The network scale reads them too, so both kinds must be declared
        // on the parser even if only --netscale is used.
        if (m_rede) {
            parser.addOption(opcao(nome(),
                                   QStringLiteral("Network scale: listen on PORT (0 = any) and send the "
                                                  "reading to every client."),
                                   QStringLiteral("port")));
        } else {
            parser.addOption(
                opcao(nome(), QStringLiteral("Serial scale on a pseudo-terminal (its path is printed). "
                                             "Without a script of its own a scale shows the weight of "
                                             "each box the reader sends.")));
            parser.addOption(
                opcao(QStringLiteral("scale-start"),
                      QStringLiteral("Scales: code of the reading's start character (default 2, 0 = none)."),
                      QStringLiteral("code"), QStringLiteral("2")));
            parser.addOption(
                opcao(QStringLiteral("scale-end"),
                      QStringLiteral("Scales: code of the reading's end character (default 13, 0 = none)."),
                      QStringLiteral("code"), QStringLiteral("13")));
            parser.addOption(
                opcao(QStringLiteral("scale-stable"),
                      QStringLiteral("Scales: stability character before the weight (default E)."),
                      QStringLiteral("char"), QStringLiteral("E")));
            parser.addOption(opcao(QStringLiteral("scale-digits"),
                                   QStringLiteral("Scales: digits of the weight, zero-padded (default 6)."),
                                   QStringLiteral("n"), QStringLiteral("6")));
            parser.addOption(
                opcao(QStringLiteral("scale-decimals"),
                      QStringLiteral("Scales: implied decimals of the weight in kg (default 3)."),
                      QStringLiteral("n"), QStringLiteral("3")));
            parser.addOption(opcao(QStringLiteral("scale-period"),
                                   QStringLiteral("Scales: a reading every MS ms (default 200)."),
                                   QStringLiteral("ms"), QStringLiteral("200")));
        }
        declararReproducao(parser, nome(),
                           m_rede ? QStringLiteral("Network scale") : QStringLiteral("Serial scale"),
                           kIntervaloLeitorMs);
    }
    QString iniciar(const QCommandLineParser& parser, const QHostAddress& endereco, LsContexto& ctx,
                    QString* erro) override {
        LsBalanca::Formato f;
        // The chain stops at the first bad value, so `erro` names that option. These calls check
        // lower bounds only; the upper ones follow below.
        if (!lerInteiro(parser, QStringLiteral("scale-start"), 0, &f.inicio, erro) ||
            !lerInteiro(parser, QStringLiteral("scale-end"), 0, &f.fim, erro) ||
            !lerInteiro(parser, QStringLiteral("scale-digits"), 1, &f.digitos, erro) ||
            !lerInteiro(parser, QStringLiteral("scale-decimals"), 0, &f.decimais, erro) ||
            !lerInteiro(parser, QStringLiteral("scale-period"), 1, &f.periodoMs, erro))
            return {};
        const QString estavel = parser.value(QStringLiteral("scale-stable"));
        // Start and end must fit in one byte. The stability character must be a single one no
        // higher than 0x7E, so the conversion to char below loses nothing.
        if (f.inicio > 255 || f.fim > 255 || f.decimais > 9 || estavel.size() != 1 ||
            estavel.at(0).unicode() > 0x7E) {
            *erro = QStringLiteral(
                "scale format: character codes 0-255, at most 9 decimals, one stability character");
            return {};
        }
        f.estavel = char(estavel.at(0).unicode());
        m_balanca = std::make_unique<LsBalanca>(nome(), ctx.registro, f);
        // Only a scale's own script counts here: the general --script belongs to the reader.
        const QString propria = nome() + QStringLiteral("-script");
        // With a script of its own the scale becomes a player and is paced like the others, the
        // general --interval included. Without one it is put among the followers and not in the
        // list of players, even when the general --script is given.
        if (parser.isSet(propria)) {
            if (!configurarReproducao(parser, nome(), kIntervaloLeitorMs, *m_balanca, erro)) return {};
            ctx.reprodutores << m_balanca.get();
        } else {
            ctx.balancasSeguidoras << m_balanca.get();
        }
        if (m_rede) {
            quint16 porta = 0;
            if (!lerPorta(parser.value(nome()), &porta)) {
                *erro = QStringLiteral("--netscale needs a port (0-65535)");
                return {};
            }
            if (!m_balanca->escutar(endereco, porta, erro)) return {};
        } else if (!m_balanca->abrirSerial(erro)) {
            return {};
        }
        // Asked for only after the port or pseudo-terminal is open, because the text tells where
        // the scale can be reached.
        return QStringLiteral("%1 %2").arg(nome(), m_balanca->anuncio());
    }

private:
    bool m_rede;
    std::unique_ptr<LsBalanca> m_balanca;
};

// The Asuan PLC: --plc PORT.
class ModoPlc : public LsModo {
public:
    QString nome() const override { return QStringLiteral("plc"); }
    void declararOpcoes(QCommandLineParser& parser) const override {
        // A default-made set of tags supplies both the help texts and the option defaults, so a
        // name changed in LsPlc::Tags is followed here without further edits.
        const LsPlc::Tags padrao;
        parser.addOption(opcao(nome(), QStringLiteral("Asuan PLC: serve libWTClient on PORT (0 = any)."),
                               QStringLiteral("port")));
        parser.addOption(opcao(QStringLiteral("plc-server"),
                               QStringLiteral("PLC: the OPC server name it answers to (default: any)."),
                               QStringLiteral("name")));
        parser.addOption(
            opcao(QStringLiteral("plc-tag-write"),
                  QStringLiteral("PLC: the station's write tag (default %1).").arg(padrao.escrita),
                  QStringLiteral("name"), padrao.escrita));
        parser.addOption(
            opcao(QStringLiteral("plc-tag-ident"),
                  QStringLiteral("PLC: the identifier tag (default %1).").arg(padrao.identificador),
                  QStringLiteral("name"), padrao.identificador));
        parser.addOption(
            opcao(QStringLiteral("plc-tag-read"),
                  QStringLiteral("PLC: the read tag array, items NAME[0]..NAME[31] (default %1).")
                      .arg(padrao.leitura),
                  QStringLiteral("name"), padrao.leitura));
        // The 0 makes closed loop the default and must match the one given to configurarReproducao
        // in iniciar.
        declararReproducao(parser, nome(), QStringLiteral("PLC"), 0);
    }
    QString iniciar(const QCommandLineParser& parser, const QHostAddress& endereco, LsContexto& ctx,
                    QString* erro) override {
        quint16 porta = 0;
        if (!lerPorta(parser.value(nome()), &porta)) {
            *erro = QStringLiteral("--plc needs a port (0-65535)");
            return {};
        }
        LsPlc::Tags tags;
        tags.escrita = parser.value(QStringLiteral("plc-tag-write"));
        tags.identificador = parser.value(QStringLiteral("plc-tag-ident"));
        tags.leitura = parser.value(QStringLiteral("plc-tag-read"));
        // The defaults do not make the test for empty names needless: an option written as
        // --plc-tag-write= yields an empty text in place of its default.
        for (const QString& t : {tags.escrita, tags.identificador, tags.leitura}) {
            if (t.isEmpty() || t.contains(QLatin1Char('\t')) || t.contains(QLatin1Char('\n'))) {
                *erro = QStringLiteral("PLC tag names must be non-empty, without tabs or line ends");
                return {};
            }
        }
        m_plc = std::make_unique<LsPlc>(ctx.registro, tags, parser.value(QStringLiteral("plc-server")));
        if (!configurarReproducao(parser, nome(), 0, *m_plc, erro)) return {};
        if (!m_plc->escutar(endereco, porta, erro)) return {};
        ctx.reprodutores << m_plc.get();
        return QStringLiteral("plc %1:%2").arg(endereco.toString()).arg(m_plc->porta());
    }

private:
    std::unique_ptr<LsPlc> m_plc;
};

} // namespace

// --script and --interval have no default on purpose: configurarReproducao must see that they were
// not given in order to fall back on no events or on the mode's own pace. The two reply options do
// have one, because they are read without that check and an empty text would be refused as a
// number.
void DeclararOpcoesGerais(QCommandLineParser& parser) {
    parser.addOption(
        opcao(QStringLiteral("script"),
              QStringLiteral("Events for every mode without a script of its own: FILE, or "
                             "db:FOLDER[:LINE] for the pre-labels of a demo database (SQLite folder)."),
              QStringLiteral("source")));
    parser.addOption(
        opcao(QStringLiteral("interval"),
              QStringLiteral("A message every MS ms in every mode without an interval of its own "
                             "(0 = closed loop)."),
              QStringLiteral("ms")));
    parser.addOption(
        opcao(QStringLiteral("reply-timeout"),
              QStringLiteral("Closed loop: how long the station's answer is awaited (default 15000)."),
              QStringLiteral("ms"), QStringLiteral("15000")));
    // Only ModoCliente reads this one, and it asks for at least 1 ms.
    parser.addOption(
        opcao(QStringLiteral("reply-quiet"),
              QStringLiteral("Torfresma and WR Automação: a reply ends after MS ms without more bytes "
                             "(default 50; the station's replies carry no end of their own)."),
              QStringLiteral("ms"), QStringLiteral("50")));
    parser.addOption(opcao(QStringLiteral("start-delay"),
                           QStringLiteral("Wait MS ms after start-up before the first event (default 0)."),
                           QStringLiteral("ms"), QStringLiteral("0")));
    parser.addOption(opcao(QStringLiteral("loop"), QStringLiteral("Play the scripts again and again.")));
    parser.addOption(
        opcao(QStringLiteral("exit-when-done"),
              QStringLiteral("End once every mode has played its script and got its last answer.")));
    parser.addOption(
        opcao(QStringLiteral("log"),
              QStringLiteral("Log every message sent, reply, PLC write and connection change to FILE "
                             "(default: standard output, after the ready lines)."),
              QStringLiteral("file")));
}

// Creating a mode opens nothing; its device is built in iniciar. A new mode has to be added here
// to be known, and its place decides where it is announced.
std::vector<std::unique_ptr<LsModo>> TodosOsModos() {
    std::vector<std::unique_ptr<LsModo>> modos;
    modos.push_back(std::make_unique<ModoImpressora>());
    modos.push_back(std::make_unique<ModoAplipack>());
    // Torfresma waits for the station's answer before the next message, while WR below sends one
    // every 2000 ms.
    modos.push_back(
        std::make_unique<ModoCliente>(QStringLiteral("torfresma"), QStringLiteral("Torfresma"), 0));
    modos.push_back(std::make_unique<ModoCliente>(QStringLiteral("wr"), QStringLiteral("WR Automação"),
                                                  kIntervaloEsteiraMs));
    modos.push_back(std::make_unique<ModoLeitor>());
    // The serial scale and the network scale are separate modes, so both can run in one process,
    // with the same reading format but each with its own script.
    modos.push_back(std::make_unique<ModoBalanca>(false));
    modos.push_back(std::make_unique<ModoBalanca>(true));
    modos.push_back(std::make_unique<ModoPlc>());
    return modos;
}
