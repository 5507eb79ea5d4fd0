// The reading thread's generic weighing step. It runs on the reading thread; its error box is
// shown on the user-interface thread, which the worker waits for.
#include "U_RotinaBalanca.h"

#include "P_Dialogs.h"

#include <QCoreApplication>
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
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        mostrar();
    else
        QMetaObject::invokeMethod(app, mostrar, Qt::BlockingQueuedConnection);
}

} // namespace

QString LeituraGenerica(ILeituraPesagem& leitura, TBalanca& balanca, const QVariant& stringBalanca) {
    QString resultado;
    try {
        if (!leitura.PesagemAtiva()) return resultado;
        leitura.DefinirPesoGravar(0);
        const int espera = leitura.TempoEsperaPesagem();
        if (espera > 0) QThread::msleep(static_cast<unsigned long>(espera));
        balanca.processarString(stringBalanca);
        leitura.DefinirPesoGravar(balanca.Peso());
        QLocale local;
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
