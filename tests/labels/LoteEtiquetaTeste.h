#pragma once
// A label batch started from a record without the station (the station itself never asks for
// validation or recording): what the batch showed the operator and why it undid boxes is
// reported back to the test or the bench.
#include "U_GeraEtiquetaProducao.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace labeltest {

struct MensagemLote {
    QString texto;
    int fonte = 0;
    bool som = false;
};

struct RelatorioEtiquetas {
    std::mutex mutex;
    QList<MensagemLote> mensagens;
    QStringList cancelamentos;

    // "font|text" of each message, in order.
    QStringList Mensagens() {
        std::lock_guard<std::mutex> l(mutex);
        QStringList r;
        for (const MensagemLote& m : mensagens)
            r << QString::number(m.fonte) + QLatin1Char('|') + m.texto;
        return r;
    }
    QStringList Cancelamentos() {
        std::lock_guard<std::mutex> l(mutex);
        return cancelamentos;
    }
};

class LoteEtiquetaTeste : public TGeraEtiquetaTesteira {
public:
    explicit LoteEtiquetaTeste(std::shared_ptr<RelatorioEtiquetas> r) : relatorio(std::move(r)) {}
    std::shared_ptr<RelatorioEtiquetas> relatorio;

    // Messages are reported instead of shown: no test waits for a box nobody answers.
    void mostrarMensagem() override {
        std::lock_guard<std::mutex> l(relatorio->mutex);
        relatorio->mensagens << MensagemLote{mensagemSincronizada, tamanhoFonteMsg, disparaSomErro};
    }
    void cancelarImpressao(const QString& motivo) override {
        {
            std::lock_guard<std::mutex> l(relatorio->mutex);
            relatorio->cancelamentos << motivo;
        }
        TGeraEtiquetaTesteira::cancelarImpressao(motivo);
    }
};

// Starts a batch for a copy of `e` on the module's label executor; returns its end.
inline std::shared_ptr<pa::Completion>
iniciarLote(const TEtiqueta& e, const std::shared_ptr<RelatorioEtiquetas>& r, bool etqInterna = false) {
    auto l = std::make_unique<LoteEtiquetaTeste>(r);
    l->copiarEtiqueta(e, etqInterna);
    return TGeraEtiquetaTesteira::Iniciar(std::move(l));
}

} // namespace labeltest
