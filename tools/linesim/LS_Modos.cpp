#include "LS_Impressora.h"
#include "LS_Modo.h"

namespace {

// The raw label printer: --printer PORT --printer-out FILE [--printer-max-connections N].
class ModoImpressora : public LsModo {
public:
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
    }
    QString iniciar(const QCommandLineParser& parser, const QHostAddress& endereco, QString* erro) override {
        bool ok = false;
        const uint porta = parser.value(QStringLiteral("printer")).toUInt(&ok);
        if (!ok || porta > 65535 || !parser.isSet(QStringLiteral("printer-out"))) {
            *erro = QStringLiteral("--printer needs a port (0-65535) and --printer-out FILE");
            return {};
        }
        const int maxConexoes = parser.value(QStringLiteral("printer-max-connections")).toInt(&ok);
        if (!ok || maxConexoes < 1) {
            *erro = QStringLiteral("--printer-max-connections needs a number of at least 1");
            return {};
        }
        m_impressora = std::make_unique<LsImpressora>();
        if (!m_impressora->iniciar(endereco, quint16(porta), parser.value(QStringLiteral("printer-out")),
                                   maxConexoes, erro))
            return {};
        return QStringLiteral("printer %1:%2").arg(endereco.toString()).arg(m_impressora->porta());
    }

private:
    std::unique_ptr<LsImpressora> m_impressora;
};

} // namespace

std::vector<std::unique_ptr<LsModo>> TodosOsModos() {
    std::vector<std::unique_ptr<LsModo>> modos;
    modos.push_back(std::make_unique<ModoImpressora>());
    return modos;
}
