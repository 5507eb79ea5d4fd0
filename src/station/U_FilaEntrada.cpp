/*
 * Passes device messages between threads through one deque under one mutex, with a condition
 * variable for readers that wait. Producers append at the back; a full queue either drops from its
 * front or gathers refusals in an entry at its back. Readers take from the front, at once or
 * within a deadline, and a wake counter lets a waiting reader leave empty-handed. The answer
 * totals are separate: process-wide atomics that do not use the mutex.
 */
#include "U_FilaEntrada.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <atomic>
#include <chrono>

Q_LOGGING_CATEGORY(lcFilaEntrada, "pa.station.fila")

TFilaEntrada::TFilaEntrada(const char* nome, int capacidade, TQuandoCheia quandoCheia)
    : m_nome(nome), m_quandoCheia(quandoCheia), m_capacidade(qMax(1, capacidade)) {}

bool TFilaEntrada::Gravar(const QString& texto, int conexao) {
    TMensagemEntrada m;
    m.texto = texto;
    m.conexao = conexao;
    return gravar(std::move(m));
}

bool TFilaEntrada::GravarQuadroLongo(const QString& inicio, int conexao) {
    TMensagemEntrada m;
    m.tipo = TMensagemEntrada::QuadroLongo;
    m.texto = inicio;
    m.conexao = conexao;
    return gravar(std::move(m));
}

qint64 TFilaEntrada::Agora() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
std::atomic<quint64> g_respostas{0};
std::atomic<quint64> g_nanossegundosResposta{0};
} // namespace

void TFilaEntrada::ContarResposta(qint64 chegada) {
    // A chegada later than now counts as 0, because a negative difference cast to quint64 would
    // become a huge total.
    g_nanossegundosResposta.fetch_add(quint64(qMax<qint64>(0, Agora() - chegada)), std::memory_order_relaxed);
    g_respostas.fetch_add(1, std::memory_order_relaxed);
}

TRespostasContadas TFilaEntrada::RespostasContadas() {
    return {g_respostas.load(std::memory_order_relaxed),
            g_nanossegundosResposta.load(std::memory_order_relaxed)};
}

bool TFilaEntrada::gravar(TMensagemEntrada m) {
    if (m.chegada == 0) m.chegada = Agora();
    QMutexLocker l(&m_mutex);
    bool aceita = true;
    if (qsizetype(m_fila.size()) < m_capacidade) {
        m_fila.push_back(std::move(m));
    } else if (m_quandoCheia == TQuandoCheia::DescartarAntigas) {
        // The capacity may have been lowered since the last message: with 2000 waiting and a new
        // limit of 1500, 501 entries go and the new message makes it 1500 again.
        while (qsizetype(m_fila.size()) >= m_capacidade) {
            m_fila.pop_front();
            ++m_descartadas;
        }
        m_fila.push_back(std::move(m));
        qCDebug(lcFilaEntrada) << m_nome << "full: oldest reading dropped";
    } else {
        // The refusal stands where the message would have stood, so the reader meets it in
        // order. One entry gathers a run of refusals; its list of texts is bounded.
        aceita = false;
        ++m_recusadas;
        // With capacity 2 and A, B waiting, refusing C and D leaves A, B and a Transbordo of 2,
        // one entry over capacity. After A is taken two entries remain, so E joins the same
        // Transbordo; after B is taken too, F is accepted behind it.
        if (m_fila.empty() || m_fila.back().tipo != TMensagemEntrada::Transbordo) {
            TMensagemEntrada t;
            t.tipo = TMensagemEntrada::Transbordo;
            t.conexao = m.conexao;
            m_fila.push_back(std::move(t));
            qCWarning(lcFilaEntrada) << m_nome << "intake full (" << m_capacidade
                                     << "messages): refusing messages until the reading side catches up";
        }
        TMensagemEntrada& t = m_fila.back();
        ++t.perdidas;
        // Each refused message gets its own row, so its text is kept even when the queue is
        // small; a bound still holds against a flood.
        if (t.recusadas.size() < qMax(m_capacidade, kRecusadasGuardadas)) t.recusadas.append(m.texto);
        qCDebug(lcFilaEntrada) << m_nome << "refused:" << m.texto;
    }
    l.unlock();
    m_chegou.wakeAll();
    return aceita;
}

// The caller must already hold m_mutex; locking it again here would deadlock, as a QMutex is not
// recursive.
std::optional<TMensagemEntrada> TFilaEntrada::tirar() {
    if (m_fila.empty()) return std::nullopt;
    TMensagemEntrada m = std::move(m_fila.front());
    m_fila.pop_front();
    return m;
}

std::optional<TMensagemEntrada> TFilaEntrada::Retirar() {
    QMutexLocker l(&m_mutex);
    return tirar();
}

std::optional<TMensagemEntrada> TFilaEntrada::Retirar(int esperaMs) {
    QMutexLocker l(&m_mutex);
    // A negative wait becomes 0, since -1 would make a QDeadlineTimer that never expires.
    const QDeadlineTimer prazo(qMax(0, esperaMs));
    // Only an Acordar made after this copy ends the wait. An earlier one is not remembered, so a
    // looping caller must test its own stop condition before each call.
    const quint64 despertares = m_despertares;
    while (m_fila.empty() && despertares == m_despertares && !prazo.hasExpired())
        m_chegou.wait(&m_mutex, prazo);
    return tirar();
}

std::optional<TMensagemEntrada> TFilaEntrada::RetirarChegadaAte(qint64 ate, int esperaMs, bool* posterior) {
    if (posterior) *posterior = false;
    QMutexLocker l(&m_mutex);
    const QDeadlineTimer prazo(qMax(0, esperaMs));
    const quint64 despertares = m_despertares;
    while (m_fila.empty() && despertares == m_despertares && !prazo.hasExpired())
        m_chegou.wait(&m_mutex, prazo);
    // Only the front entry is compared with ate. An empty result with posterior false means that
    // the time ran out or Acordar was called.
    if (!m_fila.empty() && m_fila.front().chegada > ate) {
        if (posterior) *posterior = true;
        return std::nullopt;
    }
    return tirar();
}

QString TFilaEntrada::Ler() const {
    QMutexLocker l(&m_mutex);
    return m_fila.empty() ? QString() : m_fila.front().texto;
}

QList<TMensagemEntrada> TFilaEntrada::Limpar() {
    QMutexLocker l(&m_mutex);
    QList<TMensagemEntrada> tirados;
    tirados.reserve(qsizetype(m_fila.size()));
    for (TMensagemEntrada& m : m_fila)
        tirados.append(std::move(m));
    m_fila.clear();
    return tirados;
}

void TFilaEntrada::Acordar() {
    {
        // Counted under the mutex, so a reader between its test and its wait cannot miss the wake.
        QMutexLocker l(&m_mutex);
        ++m_despertares;
    }
    m_chegou.wakeAll();
}

int TFilaEntrada::Capacidade() const {
    QMutexLocker l(&m_mutex);
    return m_capacidade;
}

void TFilaEntrada::DefinirCapacidade(int capacidade) {
    QMutexLocker l(&m_mutex);
    m_capacidade = qMax(1, capacidade);
}

qsizetype TFilaEntrada::Tamanho() const {
    QMutexLocker l(&m_mutex);
    return qsizetype(m_fila.size());
}

qint64 TFilaEntrada::Recusadas() const {
    QMutexLocker l(&m_mutex);
    return m_recusadas;
}

qint64 TFilaEntrada::Descartadas() const {
    QMutexLocker l(&m_mutex);
    return m_descartadas;
}
