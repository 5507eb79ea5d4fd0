#pragma once
// The module's label executor: a small, fixed set of worker threads that live as long as the
// module and run label batches one after another. A batch therefore opens no thread and no
// database connection of its own. The first worker opens its connection on first use and keeps it
// until the module stops the worker (the unload), when it is closed with the thread. The others
// are spares: a spare takes work only while every worker before it is busy (a reprint while a
// box's label prints), and closes its connection when its work is done. A station's labels, one
// batch at a time, thus hold one connection of a shared server, not one per worker.
//
// Every batch and every worker is registered with pa::ThreadRegistry: closing the station stops
// and waits for the station's batches, unloading the module stops and joins the workers.
#include "P_ThreadRegistry.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class TGeraEtiquetaTesteiraBase;

class TExecutorEtiquetas {
public:
    static constexpr int kTrabalhadores = 2;
    // A unit of work; `estado` carries the request to stop, honoured between labels.
    using TTrabalho = std::function<void(const pa::Completion& estado)>;

    // The module's executor, created with its workers on first use (on any thread); null while the
    // module is shutting down.
    static std::shared_ptr<TExecutorEtiquetas> Instancia();

    // Queues a unit of work of `dono` (the window it belongs to, for identity only; nullptr: none).
    // Returns its completion (`estado`, or a new one), which exists before the work can start and
    // is finished when the work has ended however it ended, an exception included (logged, never
    // the end of the process). Work of a stopped executor, or asked to stop before its turn,
    // never runs: its completion is finished at once.
    std::shared_ptr<pa::Completion> Submeter(const QString& nome, const void* dono, TTrabalho trabalho,
                                             std::shared_ptr<pa::Completion> estado = nullptr);

    // A label batch: its Execute runs on a worker, which then frees it. The completion is the
    // batch's own (processoTerminado), handed out before it starts. The batch belongs to the
    // window of its window steps unless `dono` is given. While the module is shutting down the
    // batch is freed unrun and the completion is finished at once.
    static std::shared_ptr<pa::Completion> IniciarLote(std::unique_ptr<TGeraEtiquetaTesteiraBase> lote);
    static std::shared_ptr<pa::Completion> IniciarLote(std::unique_ptr<TGeraEtiquetaTesteiraBase> lote,
                                                       const void* dono);

    int Trabalhadores() const { return int(m_threads.size()); }

    ~TExecutorEtiquetas();
    TExecutorEtiquetas(const TExecutorEtiquetas&) = delete;
    TExecutorEtiquetas& operator=(const TExecutorEtiquetas&) = delete;

private:
    struct TItem {
        TTrabalho trabalho;
        std::shared_ptr<pa::Completion> estado;
        QString nome;
    };

    TExecutorEtiquetas() = default;
    void iniciar(const std::shared_ptr<TExecutorEtiquetas>& eu, int trabalhadores);
    void trabalhar(int indice);
    void executar(TItem item, int indice);
    // Stops taking work: queued work is dropped unrun, the workers end after their current unit.
    void parar();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<TItem> m_fila;
    bool m_parando = false;
    int m_ocupados = 0; // workers running a unit of work
    std::vector<QThread*> m_threads;
};
