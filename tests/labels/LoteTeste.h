#pragma once
// A label batch as the batch thread runs it, for the tests of the executor and of the module's
// shutdown: the print lock unless it spools, then per label a stop check, a box number drawn from
// the database, the label printed with its layout, and the window steps.
#include "U_Datamodule_Library.h"
#include "U_GeraEtiquetaProducao.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace labeltest {

// Threads of this process whose name starts with `prefixo`.
inline int threadsChamadas(const QByteArray& prefixo) {
    int n = 0;
    const QDir tarefas(QStringLiteral("/proc/self/task"));
    for (const QString& t : tarefas.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tarefas.filePath(t + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefixo)) ++n;
    }
    return n;
}

// What the batches of a test report back, from their workers.
struct RelatorioLotes {
    std::mutex mutex;
    QStringList mensagens;
    QList<QThread*> threads;
    QStringList conexoes;
    std::atomic_int etiquetas{0};
    std::atomic_int liberados{0};
    std::atomic<QThread*> threadDoFim{nullptr};

    QStringList Mensagens() {
        std::lock_guard<std::mutex> l(mutex);
        return mensagens;
    }
};

class LoteTeste : public TGeraEtiquetaTesteiraBase {
public:
    enum class Trabalho { Layout, Contagem, Porta };

    explicit LoteTeste(std::shared_ptr<RelatorioLotes> r, Trabalho t = Trabalho::Layout)
        : relatorio(std::move(r)), trabalho(t) {}
    ~LoteTeste() override {
        relatorio->threadDoFim = QThread::currentThread();
        ++relatorio->liberados;
    }

    std::shared_ptr<RelatorioLotes> relatorio;
    Trabalho trabalho;
    int pausaMs = 0;
    // Porta: the print file sent as it is.
    QString arquivoPorta;
    // Run before the first label, on the worker.
    std::function<void()> antes;

    void mostrarMensagem() override {
        {
            std::lock_guard<std::mutex> l(relatorio->mutex);
            relatorio->mensagens << mensagemSincronizada;
        }
        TGeraEtiquetaTesteiraBase::mostrarMensagem();
    }

    void Execute() override {
        std::unique_lock<TFixCriticalSection> trava(TFixCriticalSection::Instancia(), std::defer_lock);
        if (!etiqueta.usaSpoolImpressora) trava.lock();
        {
            std::lock_guard<std::mutex> l(relatorio->mutex);
            relatorio->threads << QThread::currentThread();
        }
        if (antes) antes();
        if (etiqueta.qtdEtiquetas <= 0) etiqueta.qtdEtiquetas = 1;
        iniciarProgresso();
        for (int i = 0; i < etiqueta.qtdEtiquetas; ++i) {
            if (pararSolicitado()) break;
            ++etiqueta.iteracaoEtiquetas;
            switch (trabalho) {
            case Trabalho::Layout: {
                etiqueta.numeroCaixa =
                    QString::number(qint64(ProximoSequencial(QStringLiteral("ZELTA_PCP.SQ_NUMERO_CAIXA"))));
                imprimirLayout(false);
                const QString conexao = pa::findDatabase(dataBaseNameThread)->connectionName();
                std::lock_guard<std::mutex> l(relatorio->mutex);
                if (!relatorio->conexoes.contains(conexao)) relatorio->conexoes << conexao;
                break;
            }
            case Trabalho::Porta:
                enviarArquivoPorta(arquivoPorta, etiqueta.portaImpressora);
                break;
            case Trabalho::Contagem:
                break;
            }
            ++relatorio->etiquetas;
            avancarProgresso();
            mostrarStatus(QStringLiteral("Etiquetas Impressas: %1 de %2")
                              .arg(etiqueta.iteracaoEtiquetas)
                              .arg(etiqueta.qtdEtiquetas));
            if (pausaMs > 0) QThread::msleep(static_cast<unsigned long>(pausaMs));
        }
    }
};

} // namespace labeltest
