// The reading thread's generic weighing step. It runs on the reading thread; its error box is
// shown on the user-interface thread, which the worker waits for.
#include "U_RotinaBalanca.h"

#include "P_Dialogs.h"
#include "P_UiCall.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcRotinaBalanca)

namespace {

void mostrarErro(const QString& texto) {
    auto mostrar = [texto] {
        pa::messageBox(QMessageBox::Critical, QStringLiteral("Erro"), texto, QMessageBox::Ok,
                       QMessageBox::Ok);
    };
    // The flag stays false both when callOnUi reports failure and when it throws, so in either
    // case the text still reaches the log.
    bool mostrado = false;
    try {
        mostrado = pa::callOnUi(pa::UiContext::module(), mostrar);
    } catch (const std::exception& e) {
        qCWarning(lcRotinaBalanca) << "error box failed:" << e.what();
    }
    if (!mostrado) qCWarning(lcRotinaBalanca).noquote() << "error box not shown:" << texto;
}

} // namespace

QString LeituraGenerica(ILeituraPesagem& leitura, TBalanca& balanca, const QVariant& stringBalanca) {
    QString resultado;
    try {
        if (!leitura.PesagemAtiva()) return resultado;
        // Zeroed before the wait and the parsing, so that if processarString throws, the weight to
        // record is 0 and not the one from an earlier string.
        leitura.DefinirPesoGravar(0);
        const int espera = leitura.TempoEsperaPesagem();
        // A wait of zero or less is skipped; a negative number cast to unsigned long would become
        // an enormous sleep.
        if (espera > 0) QThread::msleep(static_cast<unsigned long>(espera));
        balanca.processarString(stringBalanca);
        leitura.DefinirPesoGravar(balanca.Peso());
        QLocale local;
        // Without group separators and with the shortest exact decimals, 1234.5 gives "1234.5" in
        // an English locale, neither "1,234.5" nor "1234.500000".
        local.setNumberOptions(QLocale::OmitGroupSeparator);
        resultado = local.toString(balanca.Peso(), 'f', QLocale::FloatingPointShortest);
    } catch (const std::exception& e) {
        qCWarning(lcRotinaBalanca) << "generic weighing failed:" << e.what();
        mostrarErro(QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:") +
                    QString::fromUtf8(e.what()));
        resultado.clear();
    }
    return resultado;
}
