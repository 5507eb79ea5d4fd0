#include "U_SaidaEtiquetas.h"

#include <QCoreApplication>
#include <QMetaObject>

TSaidaEtiquetas::TSaidaEtiquetas() {
    // Made on whichever thread records first; its notices belong to the user-interface thread.
    if (QCoreApplication::instance()) moveToThread(QCoreApplication::instance()->thread());
}

TSaidaEtiquetas& TSaidaEtiquetas::Instancia() {
    static TSaidaEtiquetas* instancia = new TSaidaEtiquetas; // lives as long as the process
    return *instancia;
}

void TSaidaEtiquetas::Registrar(const TEtiquetaEnviada& etiqueta) {
    {
        QMutexLocker l(&m_mutex);
        m_resumo.ultima = etiqueta;
        if (etiqueta.deCaixa) m_resumo.ultimaCaixa = etiqueta;
        if (etiqueta.impressa) {
            ++m_resumo.enviadas;
        } else {
            ++m_resumo.falhas;
            m_resumo.ultimaFalha = etiqueta.quando;
            m_resumo.textoUltimaFalha = etiqueta.falha;
        }
    }
    // One notice on its way at a time: what is recorded before it runs is read by it.
    if (m_avisoPendente.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_avisoPendente = false;
            Q_EMIT Mudou();
        },
        Qt::QueuedConnection);
}

TSaidaEtiquetas::TResumo TSaidaEtiquetas::Resumo() const {
    QMutexLocker l(&m_mutex);
    return m_resumo;
}
