/*
 * Owns the reading thread's object from set-up to deletion and forwards the window's requests to
 * it. A run is set up, started, asked to stop and, once its thread has finished, freed by a step
 * queued to the window's thread. The held pointer has no lock, so these calls belong on that one
 * thread. With no run held, queries give neutral answers and requests do nothing.
 */
#include "U_LinhaEstacao.h"

#include "P_ThreadRegistry.h"
#include "U_ThreadLeitura.h"

#include <QSerialPort>

TLinhaEstacao::~TLinhaEstacao() {
    DescartarExecucao();
}

void TLinhaEstacao::DescartarExecucao() {
    TThreadLeitura* t = m_execucao;
    m_execucao = nullptr;
    // ThreadLeitura may already point to another run, so it is cleared only when it still names
    // this one.
    if (ThreadLeitura == t) ThreadLeitura = nullptr;
    delete t;
}

bool TLinhaEstacao::PrepararExecucao(std::function<void(bool)> fim, std::function<void()> liberada) {
    TThreadLeitura* t = nullptr;
    try {
        t = new TThreadLeitura(*this);
    } catch (const EAbortarInicio&) {
        return false;
    }
    m_execucao = t;
    ThreadLeitura = t;
    QObject* dono = m_janela.ContextoUi();
    pa::ThreadRegistry::add(
        QStringLiteral("TThreadLeitura"), dono, [t] { t->PedirParada(); }, {}, t->Conclusao());
    QObject::connect(
        t, &QThread::finished, dono,
        [this, t, fim = std::move(fim), liberada = std::move(liberada)] {
            // QThread emits finished just before the thread has fully ended, and deleting a
            // QThread that is still running aborts the program, so its end is awaited first.
            t->wait();
            const bool atual = m_execucao == t;
            fim(atual);
            // Tested afresh instead of relying on atual, because fim may have changed which run is
            // held.
            if (m_execucao == t) {
                m_execucao = nullptr;
                if (ThreadLeitura == t) ThreadLeitura = nullptr;
            }
            delete t;
            liberada();
        },
        Qt::QueuedConnection);
    return true;
}

std::shared_ptr<pa::Completion> TLinhaEstacao::Corrida() const {
    return m_execucao ? m_execucao->Conclusao() : nullptr;
}

bool TLinhaEstacao::FalhaPreparacao() const {
    return m_execucao && m_execucao->FalhaPreparacao();
}

TFornecedor TLinhaEstacao::FornecedorExecucao() const {
    // Without a run there is nothing of a line's to close: the serial line closes nothing.
    return m_execucao ? m_execucao->Fornecedor() : TFornecedor::Serial;
}

TDispositivosExecucao TLinhaEstacao::DispositivosExecucao() const {
    TDispositivosExecucao d;
    if (!m_execucao) return d;
    const TThreadLeitura& t = *m_execucao;
    d.leitor = t.ComPortLeitor.data();
    const QString balanca = t.parametroPeriferico.balancaComunicacao;
    if (balanca == QLatin1String("S")) d.balancaSerial = t.ComPortBalanca.data();
    d.balancaRede = balanca == QLatin1String("I");
    return d;
}

void TLinhaEstacao::IniciarExecucao(const QVariant& utilizaRendimento) {
    TThreadLeitura* t = m_execucao;
    if (!t) return;
    t->LimpaVariaveis();
    t->utiliza_rendimento = utilizaRendimento;
    t->idioma = 0;
    // A thread that has already run and ended is not started again while it waits to be freed.
    if (!t->isRunning() && !t->isFinished()) t->start();
}

bool TLinhaEstacao::Parando() const {
    return m_execucao && m_execucao->Parando();
}

void TLinhaEstacao::PedirParada() {
    if (m_execucao) m_execucao->PedirParada();
}

void TLinhaEstacao::PararExecucao() {
    if (!m_execucao || m_execucao->Parando()) return;
    // The stop is asked for before the devices close: a read that fails as they close is then the
    // stop's, never an equipment failure with a row of its own.
    m_execucao->PedirParada();
    m_execucao->DesconectarThread();
}

void TLinhaEstacao::EscreveItemOPC(int n, const QString& valor) {
    if (m_execucao) m_execucao->EscreveItemOPC(n, valor);
}
