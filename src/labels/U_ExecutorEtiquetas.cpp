#include "U_ExecutorEtiquetas.h"

#include "P_Database.h"
#include "U_GeraEtiquetaProducao.h"

#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcExecutor, "pa.labels.executor")

namespace {

std::mutex g_instanciaMutex;
// Never freed by static destruction: a process that ends without unloading the module must not
// wait for (or free under) workers that may still run at that point.
std::shared_ptr<TExecutorEtiquetas>& instancia() {
    static auto* p = new std::shared_ptr<TExecutorEtiquetas>;
    return *p;
}

void registrarFalha(const QString& nome, const char* texto) {
    qCWarning(lcExecutor).noquote() << nome << "failed:" << texto;
}

} // namespace

std::shared_ptr<TExecutorEtiquetas> TExecutorEtiquetas::Instancia() {
    std::lock_guard<std::mutex> lock(g_instanciaMutex);
    if (pa::ThreadRegistry::shuttingDown()) return nullptr;
    std::shared_ptr<TExecutorEtiquetas>& atual = instancia();
    if (!atual) {
        std::shared_ptr<TExecutorEtiquetas> novo(new TExecutorEtiquetas);
        novo->iniciar(novo, kTrabalhadores);
        atual = novo;
    }
    return atual;
}

void TExecutorEtiquetas::iniciar(const std::shared_ptr<TExecutorEtiquetas>& eu, int trabalhadores) {
    const std::weak_ptr<TExecutorEtiquetas> fraco = eu;
    for (int i = 0; i < trabalhadores; ++i) {
        auto fim = std::make_shared<pa::Completion>();
        QThread* t = QThread::create([this, fim, i] {
            pa::Completion::Guard g(fim);
            trabalhar(i);
        });
        t->setObjectName(QStringLiteral("pa-etiquetas-%1").arg(i + 1));
        m_threads.push_back(t);
        // The entry keeps the executor (and its thread objects) until the worker has been joined.
        pa::ThreadRegistry::add(
            t->objectName(), nullptr,
            [fraco] {
                if (auto e = fraco.lock()) e->parar();
            },
            [eu, t] { t->wait(); }, fim);
        t->start();
    }
    qCDebug(lcExecutor) << "label executor started with" << trabalhadores << "workers";
}

TExecutorEtiquetas::~TExecutorEtiquetas() {
    parar();
    for (QThread* t : m_threads) {
        if (t == QThread::currentThread()) {
            // Freed by its own worker: that thread is ending anyway and cannot wait for itself.
            qCWarning(lcExecutor) << "label executor freed by its own worker";
            continue;
        }
        t->wait();
        delete t;
    }
}

std::shared_ptr<pa::Completion> TExecutorEtiquetas::Submeter(const QString& nome, const void* dono,
                                                             TTrabalho trabalho,
                                                             std::shared_ptr<pa::Completion> estado) {
    if (!estado) estado = std::make_shared<pa::Completion>();
    // Registered before it can start, so that closing its window always finds it.
    pa::ThreadRegistry::add(nome, dono, {}, {}, estado);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_parando) {
            m_fila.push_back(TItem{std::move(trabalho), estado, nome});
            // Every worker looks: the first free one in order takes it.
            m_cv.notify_all();
            return estado;
        }
    }
    qCWarning(lcExecutor).noquote() << nome << "not run: the label executor has stopped";
    trabalho = nullptr;
    estado->finish();
    return estado;
}

std::shared_ptr<pa::Completion>
TExecutorEtiquetas::IniciarLote(std::unique_ptr<TGeraEtiquetaTesteiraBase> lote) {
    const void* dono = lote ? lote->etiqueta.janela.contexto.identity() : nullptr;
    return IniciarLote(std::move(lote), dono);
}

std::shared_ptr<pa::Completion>
TExecutorEtiquetas::IniciarLote(std::unique_ptr<TGeraEtiquetaTesteiraBase> lote, const void* dono) {
    if (!lote) return nullptr;
    std::shared_ptr<pa::Completion> estado = lote->FprocessoTerminado;
    const QString nome = QStringLiteral("lote de etiquetas %1").arg(lote->etiqueta.numeroCaixa);
    const std::shared_ptr<TExecutorEtiquetas> executor = Instancia();
    if (!executor) {
        qCWarning(lcExecutor).noquote() << nome << "not run: the module is shutting down";
        lote.reset();
        estado->finish();
        return estado;
    }
    std::shared_ptr<TGeraEtiquetaTesteiraBase> l(std::move(lote));
    return executor->Submeter(
        nome, dono, [l = std::move(l)](const pa::Completion&) { l->Execute(); }, estado);
}

void TExecutorEtiquetas::trabalhar(int indice) {
    for (;;) {
        TItem item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A spare (indice > 0) waits until every worker before it is busy.
            m_cv.wait(lock,
                      [this, indice] { return m_parando || (!m_fila.empty() && m_ocupados >= indice); });
            if (m_parando) return;
            item = std::move(m_fila.front());
            m_fila.pop_front();
            ++m_ocupados;
            // Work left waiting is now a spare's to take.
            if (!m_fila.empty()) m_cv.notify_all();
        }
        executar(std::move(item), indice);
    }
}

void TExecutorEtiquetas::executar(TItem item, int indice) {
    // Announced last: after the work, and after whatever it owned has been freed on this thread.
    pa::Completion::Guard fim(item.estado);
    // Before that, the worker is free again (a batch that waited for this one goes to the same
    // worker), and a spare has given its server connection back until it is needed again.
    struct TLivre {
        TExecutorEtiquetas* executor;
        int indice;
        ~TLivre() {
            if (indice > 0) pa::closeThreadConnections();
            std::lock_guard<std::mutex> lock(executor->m_mutex);
            --executor->m_ocupados;
        }
    } livre{this, indice};
    TTrabalho trabalho = std::move(item.trabalho);
    item.trabalho = nullptr;
    if (item.estado->stopRequested()) {
        qCDebug(lcExecutor).noquote() << item.nome << "not started: stop requested";
        return;
    }
    try {
        trabalho(*item.estado);
    } catch (const pa::Exception& e) {
        registrarFalha(item.nome, e.what());
    } catch (const std::exception& e) {
        registrarFalha(item.nome, e.what());
    } catch (...) {
        registrarFalha(item.nome, "unknown error");
    }
}

void TExecutorEtiquetas::parar() {
    std::deque<TItem> descartados;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_parando) return;
        m_parando = true;
        descartados.swap(m_fila);
    }
    m_cv.notify_all();
    // The next use after the module is set up again starts a new executor. Released outside the
    // lock, in case it is the last owner.
    std::shared_ptr<TExecutorEtiquetas> antigo;
    {
        std::lock_guard<std::mutex> lock(g_instanciaMutex);
        if (instancia().get() == this) antigo.swap(instancia());
    }
    for (TItem& item : descartados) {
        qCWarning(lcExecutor).noquote() << item.nome << "dropped unrun: the label executor stopped";
        item.trabalho = nullptr;
        item.estado->finish();
    }
}
