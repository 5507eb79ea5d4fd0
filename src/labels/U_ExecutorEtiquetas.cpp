#include "U_ExecutorEtiquetas.h"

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
        QThread* t = QThread::create([this, fim] {
            pa::Completion::Guard g(fim);
            trabalhar();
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
            m_cv.notify_one();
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

void TExecutorEtiquetas::trabalhar() {
    for (;;) {
        TItem item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_parando || !m_fila.empty(); });
            if (m_parando) return;
            item = std::move(m_fila.front());
            m_fila.pop_front();
        }
        executar(std::move(item));
    }
}

void TExecutorEtiquetas::executar(TItem item) {
    // Announced last: after the work, and after whatever it owned has been freed on this thread.
    pa::Completion::Guard fim(item.estado);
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
