#pragma once
// What the label output last did, for whoever shows the station: the last label of a box sent or
// failed (its fields as printed), and the count of labels sent and failed since the module loaded.
// Label batches record here from their workers; the notice reaches the user-interface thread once
// however many labels were recorded meanwhile, so a busy line costs the window one update.
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>

struct TEtiquetaEnviada {
    QDateTime quando; // when the batch was done with it (local time)
    bool impressa = false;
    QString falha; // the message the batch showed, when it failed
    QString destino;
    // A box's label (an error label carries no product).
    bool deCaixa = false;
    QString numeroCaixa;
    QString codigoProduto;
    double pesoLiquido = 0;
    double pesoBruto = 0;
    QDateTime dataProducao;
    QDateTime dataValidade;
    double numeroLote = 0; // the box's lot (0: none)
    double idLinhaProducao = 0;
    QString zpl; // the label as sent, when it was a template (ZPL) label
};

class TSaidaEtiquetas : public QObject {
    Q_OBJECT
public:
    // The module's one record, living on the user-interface thread.
    static TSaidaEtiquetas& Instancia();

    struct TResumo {
        TEtiquetaEnviada ultima;      // any label; empty `quando`: none yet
        TEtiquetaEnviada ultimaCaixa; // the last box label
        qint64 enviadas = 0;
        qint64 falhas = 0;
        QDateTime ultimaFalha;
        QString textoUltimaFalha;
    };

    // Any thread.
    void Registrar(const TEtiquetaEnviada& etiqueta);
    TResumo Resumo() const;

Q_SIGNALS:
    // Something was recorded since the last notice (user-interface thread).
    void Mudou();

private:
    TSaidaEtiquetas();
    mutable QMutex m_mutex;
    TResumo m_resumo;
    std::atomic_bool m_avisoPendente{false};
};
