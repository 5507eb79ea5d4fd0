#pragma once
// The running line between the station window and the reading thread: what the devices received
// (the intake queues), the devices themselves, the values of the line as they were at the start,
// and what the reading side asks of whoever shows the line. The window owns one and shows it; the
// thread reads it. Neither knows the other's class.
#include "U_FilaEntrada.h"
#include "U_Fornecedor.h"

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantHash>
#include <atomic>
#include <functional>
#include <memory>

namespace pa {
class Completion;
}

class QObject;
class QSerialPort;
class QTcpServer;
class QTcpSocket;
class TComDataPacket;
class TThreadLeitura;

// A text shared between the user-interface thread and the reading thread. Each write replaces the
// previous text; a reader sees a whole text or none.
class TCaixaTexto {
public:
    void Gravar(const QString& texto) {
        QMutexLocker l(&m_mutex);
        m_texto = texto;
    }
    QString Ler() const {
        QMutexLocker l(&m_mutex);
        return m_texto;
    }
    // Reads and clears in one step.
    QString Retirar() {
        QMutexLocker l(&m_mutex);
        QString t;
        t.swap(m_texto);
        return t;
    }
    void Limpar() { Gravar(QString()); }

private:
    mutable QMutex m_mutex;
    QString m_texto;
};

// What the reading side asks of the line's window. Unless said otherwise, each call is made on the
// user-interface thread.
class IJanelaLinha {
public:
    virtual ~IJanelaLinha() = default;
    // The object the reading side's user-interface calls are bound to: a call queued after it is
    // gone is dropped (P_UiCall.h). It also owns the devices a run makes for itself.
    virtual QObject* ContextoUi() = 0;
    // A line of the monitor log (any thread).
    virtual void Monitoragem(const QString& texto) = 0;
    // A refresh of the day's boxes (any thread; coalesced).
    virtual void SolicitarAtualizacao() = 0;
    // The status line's text.
    virtual void MostrarProgresso(const QString& texto) = 0;
    virtual void LimparMonitor() = 0;
    // A warning the operator must acknowledge (the start goes on or is given up afterwards).
    virtual void Advertir(const QString& texto) = 0;
    // The run is stopped as the stop button stops it.
    virtual void PararProcesso() = 0;
    // A reply to the conveyor equipment, on the connection `conexao` while it is open.
    virtual void ResponderClienteEsteira(const QString& texto, int conexao) = 0;
    // How the network scale's readings are framed (start character code, fixed length).
    virtual void ConfigurarEnquadramentoBalancaRede(int caracterInicio, int tamanhoBuffer) = 0;
};

// The line's device components. The window makes them (they live on its thread) and the reading
// thread configures, opens and closes them there.
struct TDispositivosLinha {
    QSerialPort* ComPortLeitor = nullptr;
    TComDataPacket* DataPacketLeitor = nullptr;
    QSerialPort* ComPortBalanca = nullptr;
    TComDataPacket* DataPacketBalanca = nullptr;
    QTcpSocket* ssClientBalanca = nullptr;
    QTcpSocket* ssClientAutomatizacao = nullptr;
    QTcpServer* ssServerAutomatizacao = nullptr;
};

// The devices a run set up that its window follows for losses (null: not used by the run).
struct TDispositivosExecucao {
    QSerialPort* leitor = nullptr;
    QSerialPort* balancaSerial = nullptr;
    bool balancaRede = false;
};

// The values of the window's queries a run works with, taken when the run is set up.
struct TValoresLinha {
    QVariantHash LinhaSelecionada;                                // the selected line's row
    QVariantHash Parametros;                                      // the company's parameters
    QVariantHash ParametrosProducao;                              // the station's row
    QVariantHash ProcessoAtual;                                   // the line's current process
    QVariantHash TodasAplipack, TodasTorfresma, TodasWRAutomacao; // first rows (empty: none)
    QString NomeEstacao;                                          // the station's name
};

class TLinhaEstacao {
public:
    explicit TLinhaEstacao(IJanelaLinha& janela) : m_janela(janela) {}
    // A run still held is freed (its thread has ended by then: the window waits for it).
    ~TLinhaEstacao();
    TLinhaEstacao(const TLinhaEstacao&) = delete;
    TLinhaEstacao& operator=(const TLinhaEstacao&) = delete;

    IJanelaLinha& Janela() const { return m_janela; }

    // What the devices received, one framed message per entry, in arrival order (U_FilaEntrada.h).
    // Reader and conveyors send boxes; scales stream readings, of which only the latest count.
    TFilaEntrada vRetornoComPortLeitor{"leitor"};
    TFilaEntrada vRetornoComPortBalanca{"balanca", TFilaEntrada::kCapacidadeBalanca,
                                        TQuandoCheia::DescartarAntigas};
    TFilaEntrada vRetornossClientBalanca{"balanca-rede", TFilaEntrada::kCapacidadeBalanca,
                                         TQuandoCheia::DescartarAntigas};
    TFilaEntrada vRetornossClientAutomatizacao{"esteira-cliente"};
    TFilaEntrada vRetornossServerAutomatizacao{"esteira-servidor"};
    // The last conveyor text the reading thread has handled: its own memory, not an intake.
    TCaixaTexto vControleValor;
    // The plant code of the box's company, as the last box's look-up found it.
    std::atomic_int codigoSIF{0};
    // The run ended on a failure of its equipment or set-up: the window stops the process.
    std::atomic_bool vErroThread{false};

    TDispositivosLinha Dispositivos;
    // Taken by the window before each run is set up (user-interface thread).
    TValoresLinha Valores;

    // ---- The line's run: its reading thread, which only this object's file knows ----
    // All on the user-interface thread. Sets up a run for the line's values (the window may show
    // modal boxes meanwhile); false when the start was given up. When the run's thread ends,
    // `fim` runs on the window's thread with the run still held (its argument: the run is still
    // the line's), then the run is freed and `liberada` runs.
    bool PrepararExecucao(std::function<void(bool atual)> fim, std::function<void()> liberada);
    bool TemExecucao() const { return m_execucao != nullptr; }
    // The run's completion (null: none): it tells a run from a later one at the same address.
    std::shared_ptr<pa::Completion> Corrida() const;
    bool FalhaPreparacao() const;
    TFornecedor FornecedorExecucao() const;
    TDispositivosExecucao DispositivosExecucao() const;
    // Starts the run's worker with the per-run values.
    void IniciarExecucao(const QVariant& utilizaRendimento);
    bool Parando() const;
    void PedirParada();
    // The run's devices closed (the stop asked for first).
    void PararExecucao();
    void EscreveItemOPC(int n, const QString& valor);
    // The window is going away: a run still held (its thread ended) is freed without its notice.
    void DescartarExecucao();

private:
    IJanelaLinha& m_janela;
    TThreadLeitura* m_execucao = nullptr;
};
