#pragma once
// Intake of device messages. A device event on the user-interface thread puts each framed message
// here; the reading thread takes them in arrival order. Two boxes that arrive together stay two
// messages, and a box is never overwritten by the next one.
//
// The queue is bounded so a babbling device cannot eat the station's memory. What happens when it
// is full depends on what the device sends:
//  - boxes (readers, conveyors): a message that does not fit is refused, and the refusal waits in
//    the queue, in order, as one Transbordo entry carrying how many were refused and their texts,
//    so the reading side records them instead of losing them unseen;
//  - scales: they stream readings continuously and only the latest ones mean anything, so the
//    oldest reading gives way.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <deque>
#include <optional>

struct TMensagemEntrada {
    enum Tipo {
        Mensagem,    // one framed message from the device
        Transbordo,  // the queue was full here: `perdidas` messages were refused
        QuadroLongo, // a frame that outgrew the device's limit; `texto` is its beginning
    };
    Tipo tipo = Mensagem;
    QString texto;
    // Which connection sent it, when several devices share one intake (clients of a server
    // socket); 0 for a device that is alone on its intake.
    int conexao = 0;
    // Transbordo only: how many messages were refused, and the texts of the first of them.
    qint64 perdidas = 0;
    QStringList recusadas;
    // When the message entered the queue, on the steady clock (TFilaEntrada::Agora): a scale
    // reading belongs to the box whose weighing window holds its arrival, however late the
    // reading side takes it.
    qint64 chegada = 0;
};

// Messages the station answered, and their time in the station: from a message's arrival in its
// intake to its answer handed to the equipment's socket (database, checks, label and the hand-overs
// between threads; not the equipment's own time). Totals of the process, for its figures.
struct TRespostasContadas {
    quint64 respostas = 0;
    quint64 nanossegundos = 0;
};

enum class TQuandoCheia {
    Recusar,          // boxes: refuse, and leave a Transbordo entry in the queue
    DescartarAntigas, // streamed readings: the oldest entry gives way
};

class TFilaEntrada {
public:
    static constexpr int kCapacidadePadrao = 1000;
    // A scale sends tens of readings a second. A box is weighed with the readings that arrived in
    // its own window, even when the station takes it late (behind a busy database): a minute or
    // two of readings are kept for that.
    static constexpr int kCapacidadeBalanca = 2000;
    // Texts of refused messages a Transbordo entry keeps at least (beyond them only their number).
    static constexpr int kRecusadasGuardadas = 1000;

    explicit TFilaEntrada(const char* nome, int capacidade = kCapacidadePadrao,
                          TQuandoCheia quandoCheia = TQuandoCheia::Recusar);
    TFilaEntrada(const TFilaEntrada&) = delete;
    TFilaEntrada& operator=(const TFilaEntrada&) = delete;

    // Producer side. False when the message was refused because the queue is full.
    bool Gravar(const QString& texto, int conexao = 0);
    bool GravarQuadroLongo(const QString& inicio, int conexao = 0);

    // Consumer side. The next entry, or nothing when the queue is empty.
    std::optional<TMensagemEntrada> Retirar();
    // Waits up to `esperaMs` for an entry. It returns nothing earlier when Acordar is called, so a
    // reader that loops on it notices a stop request promptly.
    std::optional<TMensagemEntrada> Retirar(int esperaMs);
    // Like Retirar(esperaMs), but only an entry that arrived at or before `ate` (steady clock,
    // Agora): a later one stays first in the queue, and `posterior` says that one is waiting.
    std::optional<TMensagemEntrada> RetirarChegadaAte(qint64 ate, int esperaMs, bool* posterior = nullptr);
    // The steady clock the arrivals are stamped with, in nanoseconds.
    static qint64 Agora();
    // A message that arrived at `chegada` (Agora) was answered now; and the totals so far.
    static void ContarResposta(qint64 chegada);
    static TRespostasContadas RespostasContadas();
    // The text of the next entry without taking it (empty when there is none).
    QString Ler() const;
    // Empties the queue and hands back what was waiting, so a caller that throws boxes away can
    // still account for them. Meant for stale scale readings: a box queue is not emptied when a
    // new box starts, as what queued during the previous box is the next box.
    QList<TMensagemEntrada> Limpar();
    // Wakes every reader waiting in Retirar.
    void Acordar();

    const char* Nome() const { return m_nome; }
    int Capacidade() const;
    // Applies to the messages that arrive from now on; nothing already waiting is dropped.
    void DefinirCapacidade(int capacidade);
    TQuandoCheia QuandoCheia() const { return m_quandoCheia; }
    // Entries waiting, Transbordo entries included.
    qsizetype Tamanho() const;
    bool Vazia() const { return Tamanho() == 0; }
    // Totals since creation: messages refused, and readings that gave way.
    qint64 Recusadas() const;
    qint64 Descartadas() const;

private:
    bool gravar(TMensagemEntrada m);
    std::optional<TMensagemEntrada> tirar();

    const char* m_nome;
    const TQuandoCheia m_quandoCheia;
    mutable QMutex m_mutex;
    QWaitCondition m_chegou;
    std::deque<TMensagemEntrada> m_fila;
    int m_capacidade;
    quint64 m_despertares = 0;
    qint64 m_recusadas = 0;
    qint64 m_descartadas = 0;
};
