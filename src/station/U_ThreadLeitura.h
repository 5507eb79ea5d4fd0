#pragma once
// The station's reading thread: set up on the user-interface thread for the selected line (the
// conveyor's sockets, the reader and scales, or the PLC link), then a worker that takes one box
// after another from the line's equipment and records what becomes of each.
//
// The worker never touches a device or a widget: every device and window step goes to the
// user-interface thread through pa::callOnUi, bound to the line's window (U_LinhaEstacao.h). What
// the worker needs of the window's queries is copied from the line when the thread is built.
#include "P_Query.h"
#include "P_ThreadRegistry.h"
#include "Rotinas.h"
#include "U_RotinaBalanca.h"

#include "U_CicloCaixa.h"
#include "U_DiarioOffline.h"
#include "U_FilaEntrada.h"
#include "U_Fornecedor.h"
#include "U_LinhaEstacao.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVariantHash>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QSerialPort;
class QTcpServer;
class QTcpSocket;
class TComDataPacket;
class TLigacaoOPC;

// The start was given up during set-up (a warning was shown already): the station stays stopped.
class EAbortarInicio : public std::exception {
public:
    const char* what() const noexcept override { return "start abandoned"; }
};

class TThreadLeitura : public QThread, public ILeituraPesagem, public TCicloCaixa {
    Q_OBJECT
public:
    // Builds the thread for the line's selected values and sets up its devices (user-interface
    // thread; the line's window may show modal boxes). Throws EAbortarInicio when the start is
    // given up.
    explicit TThreadLeitura(TLinhaEstacao& linha);
    // User-interface thread, after the thread has ended.
    ~TThreadLeitura() override;

    // What a valid line string leads to: the checks and the recording of the box. It runs on
    // the worker with `vERRO` empty and `FRetorno` set, and leaves `vERRO` set when the box
    // failed. Until it is given, a box ends once its string was taken.
    std::function<void(TThreadLeitura&)> ProcessarCaixa;
    // What every new thread takes as its ProcessarCaixa (set before the station starts).
    static std::function<void(TThreadLeitura&)> ProcessarCaixaPadrao;

    // Shared completion of the run, handed out before the thread starts (P_ThreadRegistry.h).
    std::shared_ptr<pa::Completion> Conclusao() const { return m_conclusao; }
    // Asks the run to end (any thread): waiting steps notice at once.
    void PedirParada();
    bool Parando() const;
    // The set-up failed in a way that leaves the run without its equipment (PLC link).
    bool FalhaPreparacao() const { return m_falhaPreparacao; }

    // User-interface thread: closes the line devices or the PLC link.
    void DesconectarThread();
    // User-interface thread: the PLC write step (serialised with the worker's reads).
    void EscreveItemOPC(int N, const QString& valor);
    // A new box in hand, on the line of the last one (called at the start of each box, and by the
    // line before its run starts).
    void LimpaVariaveis();

    // Main-thread steps the cycle queues.
    void Aguardando();
    void Sincronizar();
    void ExecutaBotaoAtualizar();

    static QString PreencheZeros(const QString& texto, int largura);
    // How long the cycle waits after the first failed read of the PLC's identifier before trying
    // again, and the longest such wait.
    static constexpr int kPausaFalhaOPCMs = 500;
    static constexpr int kPausaFalhaOPCMaxMs = 30000;

    // --- the run's fields (the box in hand is the TCaixa base, its rules TCicloCaixa's) ---
    QString FStringAnterior;
    QString vEsteira; // the line's supplier text, for the monitor
    TFornecedor m_fornecedor = TFornecedor::Serial;
    void DefinirEsteira(const QString& texto) {
        vEsteira = texto;
        m_fornecedor = FornecedorDoTexto(texto);
    }
    TFornecedor Fornecedor() const { return m_fornecedor; }
    std::atomic_bool pesagemAtiva{false};
    // Read once per run (the window sets them at the start).
    QVariant utiliza_rendimento;
    double idioma = 0;

    TParametrizacaoPeriferico parametroPeriferico;
    bool parametrizado = false;
    bool vHabilitado_UE = false;
    TBalanca objBalanca;
    // Devices of the run (objects of the window; the scale list's are made for this run).
    QList<QObject*> FListaDeBalanca;
    QPointer<QSerialPort> ComPortLeitor;
    QPointer<TComDataPacket> DataPacketLeitor;
    QPointer<QSerialPort> ComPortBalanca;
    QPointer<TComDataPacket> DataPacketBalanca;
    QPointer<QTcpSocket> ssClientBalanca;
    QPointer<QTcpSocket> ssClientAutomatizacao;
    QPointer<QTcpServer> ssServerAutomatizacao;

    // PLC link.
    QString TagServer, TagIdent, TagRead, TagWrite;
    int QtdeTagLeitura = 31;
    int myconnectionhandle = -1;
    int mygrouphandle = 0;
    int mynumselecteditems = 0;
    int myrate = 0;
    float mydeadband = 0;
    bool myenablebuf = true;
    int mybuffer = 100;
    int myquality = 0;
    double mytimestamp = 0;
    // Item handles by tag number (0..31 read tags, 98 write tag, 99 identifier), each at the
    // slot of the order in which its item was added; every other slot holds 0.
    std::array<std::array<int, 101>, 100> myitemhandle{};
    std::array<QString, 100> myitemdata;
    QStringList myitemlist;

    // The line's values as they were when the thread was built (TValoresLinha); the rest of them
    // are the context's (TContextoCaixa).
    QVariantHash TodasAplipack, TodasTorfresma, TodasWRAutomacao; // first rows (empty: none)
    QString NomeEstacaoForm;                                      // the window's station text

    // ---- Checks, recording and label of a box (U_ThreadLeitura_Ciclo.cpp, _Gravacao.cpp) ----
    // What new threads take as ProcessarCaixa: the checks of the box in order (the first failure
    // sets vERRO and skips the rest), then the box's rows in one short transaction, committed
    // before its label batch starts. Reads and checks run in autocommit.
    static void ProcessarCaixaEstacao(TThreadLeitura& t);
    void ProcessarCaixaCiclo();
    // The production row, the order item's closing, the lot change and the success row, in one
    // transaction; then the label and the reply.
    void GravarCaixa();
    // The box number of a production row from the company's mask and the line's plant code:
    // `numeroSorteado`, drawn with the box's ids, or drawn here when it was not; empty when the
    // parameters or the sequence cannot be read.
    QString NovoNumeroCaixa(std::optional<qint64> numeroSorteado);
    // Tares of the box from Q_TARA (Q_DetalhesProduto's product and item, the box's pieces).
    void CalcularTara();
    // Closes the box's order item once its planned quantity is produced (inside the box's
    // transaction: the item closes with the row that reaches the quantity, or not at all).
    void VerificaQuantidadeProduzida();
    // Fills the box's label record, starts its batch and waits for the batch's end. On a failure
    // before the batch starts, vERRO is set (ERROR_9992) and the cycle's error branch records it.
    void GerarEtiquetaCaixa(int qtdEtiquetas, const QString& numeroCaixa);
    double DefinirLayoutEtiqueta();
    // The label's tare: the packaging tare without the hook and hanger tares, to the gram.
    static double ArredondaTara(double valor);
    static double TaraEtiqueta(double tara, double carretilha, double gancheira, double agregado,
                               double agregada);
    // What the checks must find clear also when ProcessarCaixa runs on its own (tests): the fields
    // order resolution sets in some branches only, and the tare query's bound pieces.
    void LimpaVariaveisCaixa();

    std::shared_ptr<pa::Completion> v_gera_etiqueta; // the last box's label batch
    // ---- end of the box checks and recording block ----

    // ILeituraPesagem.
    bool PesagemAtiva() const override { return pesagemAtiva.load(); }
    void DefinirPesoGravar(double peso) override { Peso_Gravar = peso; }
    int TempoEsperaPesagem() const override { return parametroPeriferico.TempoEspera; }

    // Prints the error label of the status row `numeroCaixa` in the error layout of the box's line
    // (of the station's line when the box got no line) and waits for the job; false when it could
    // not be made or sent.
    bool ImprimirEtiquetaErro(const QString& numeroCaixa);
    // Records an error row for the current box (the error branch's row) and answers the line.
    void RegistrarErroCaixa();
    TLinhaStatus LinhaStatusDaCaixa() const; // the row a refused box leaves
    void ResumoCaixaSemJanela();
    // The set-up error row (id of the line given).
    void RegistrarErroPreparacao(int idLinha);
    // Reply to the first client of the conveyor server socket (queued to the main thread).
    void ResponderEsteira(const QString& texto);
    void Monitorar(const QString& msg);

    // ---- Database outages and the local journal (U_ThreadLeitura_Diario.cpp) ----
    // Writes a status row with a new id and returns the id. A row decided without the database
    // (`semBanco`) goes to the local journal when the database cannot be reached or earlier
    // journal rows still wait (0 is returned); any other row throws the database's error then,
    // its id left in m_idStatusIncerto when its insert was sent but not confirmed.
    double GravarLinhaStatus(TLinhaStatus linha, bool semBanco);
    // The error text was decided from what the equipment sent alone.
    static bool ErroSemBanco(const QString& erro);
    // One box from its reading to its row and answer. While the database cannot be reached (a
    // busy or lost connection) the box is kept, the operator told, and the box checked again
    // from the start after a growing pause, until the database answers or the station stops.
    void ProcessarCaixaComRetentativa();
    // The box in hand becomes a new box from `leitura`'s reading.
    void NovaCaixaDaLeitura(const TCaixa& leitura);
    // Writes the journal's waiting rows; true when none waits any more (a failure that may pass
    // leaves them for the next try, after a growing pause).
    bool ReproduzirDiario();
    // Between boxes and while waiting for one: the journal tried again once its pause is over.
    void ManterDiario();
    // Before a box's rows are written: the journal's rows go first. Throws a connection-lost
    // error while they cannot be written.
    void ExigirDiarioVazio();
    bool DiarioPendente();
    // Tells the operator that the database is away, then waits (doubling 0.5 s up to 10 s).
    void EsperarBanco(const pa::EDatabaseError& e);
    void BancoRespondeu();
    // The box whose rows were committed goes on from its label and answer.
    void ConcluirCaixaGravada(double idSucesso);
    // The error row exists: the error label and the answer.
    void ConcluirErroCaixa(double id);
    // Stopped while the box waited for the database: its row (a general failure) goes to the
    // journal and the line hears it.
    void AbandonarCaixa(const QString& motivo, const QString& textoRecebido);
    QString SemSegredos(QString texto) const;
    TDiarioOffline& Diario();
    static constexpr int kPausaBancoMinMs = 500;
    static constexpr int kPausaBancoMaxMs = 10000;
    // A status row whose insert or commit was cut off (0: none); a success row or an error row.
    double m_idStatusIncerto = 0;
    bool m_statusIncertoSucesso = false;
    // ---- end of the outage block ----

protected:
    void run() override; // Execute

private:
    void Execute();
    // The end of a run: the journal, the devices and the references of this run released.
    void EncerrarExecucao();
    void CopiarValoresForm();
    void VerificarPerifericos();
    void CriaListaBalanca();
    // Who may connect to the conveyor port, how many and for how long (settings, else the
    // line's equipment host).
    void PrepararPortaEquipamentos(const QString& hostEquipamento);
    void SetarConfiguracaoLeitor();
    void SetarConfiguracaoBalanca();
    void SetarConfiguracaoBalancaGenerica();
    void PrepararOPC();
    void ConectaServidorOPC(const QString& server);
    void AdicionaItemOPC(const QString& name, int N);
    QString LeItemOPC(int N);
    void DesconectarOPC();
    void LiberaQuerys();
    QObject* BalancaDaLista(int Index) const;
    void FecharDispositivosNaUi();
    double ProximoIdProducaoAutomatica();
    void InserirProducaoAutomatica(double id, const QVariant& idLinha, const QVariant& idPreEtiqueta,
                                   const QVariant& idLoteEntrada, const QVariant& dataProducao,
                                   const QVariant& stringPlc, const QString& mensagem,
                                   const QVariant& idTabelaPcp);
    void FalhaGeral(const QString& excecao);
    void Pausar(int ms);

    // Line protocols.
    QString LeRetornoEsteira();
    QString LerAplipack();
    QString LerAsuan();
    QString LerServidorEsteira();
    QString LerSerial();
    // The next message of an intake queue, waiting in short steps until one arrives or the run
    // is stopped. Overflow and oversized entries are recorded as errors on the way.
    std::optional<TMensagemEntrada> ProximaMensagem(TFilaEntrada& fila);
    void RegistrarTransbordo(const TMensagemEntrada& m);
    // A frame too long to be any message of the equipment: sets vERRO (ERROR_0019) and says true.
    bool RecusarQuadroLongo(const TMensagemEntrada& m);
    // Whether an error label may be printed for one more malformed message this minute.
    bool EtiquetaMalformadaPermitida();
    bool PreEtiquetaPorId(const QString& campo, const QVariant& valor, QString* idPreEtiqueta);
    bool LinhaDaCaixa();
    void LimparBuffersSerial();
    QString PesarCaixaSerial(const TMensagemEntrada& leitura);

    TLinhaEstacao& m_linha;
    std::shared_ptr<pa::Completion> m_conclusao;
    bool m_falhaPreparacao = false;
    int m_idLinhaSelecionada = 0;
    double m_empresaSelecionada = 0;
    std::unique_ptr<TLigacaoOPC> m_opc;
    // The PLC's repeated string already recorded once (see LerAsuan).
    bool m_repeticaoRegistrada = false;
    // The read tags' failure already recorded while the identifier stays up: the tags' texts
    // and the reason (see LerAsuan).
    QString m_falhaDadosRegistrada;
    // The server-socket connection the box in hand came on: its reply goes back there.
    int m_conexaoEsteira = 0;
    // Error labels printed for malformed messages in the current minute, and labels left out.
    QElapsedTimer m_minutoEtiquetasMalformadas;
    int m_etiquetasMalformadas = 0;
    int m_etiquetasMalformadasOmitidas = 0;
    QString m_ultimoDtr;
    // Paced retries of a PLC whose identifier cannot be read.
    int m_pausaFalhaOPC = 0;
    bool m_falhaOPCRegistrada = false;
    TBalanca m_balancaModelo;
    // Outages (U_ThreadLeitura_Diario.cpp).
    void MostrarStatus(const QString& texto);
    void RegistrarNoDiario(TLinhaStatus linha, const QString& motivo);
    bool StatusIncertoGravado();
    bool DiarioEmPausa() const;    // the journal's last try failed and its pause is not over
    void VerificarPastaDados();    // at the start: the data folder can hold a journal
    void InformarDiarioAfastado(); // a damaged journal was set aside: status, monitor, row
    bool m_pastaDadosVerificada = false;
    bool m_informarDiarioAfastado = false;
    std::unique_ptr<TDiarioOffline> m_diario; // opened on the worker, closed when the run ends
    int m_pendentesDiario = -1;               // -1: not known yet
    int m_pausaDiario = 0;
    QElapsedTimer m_relogioDiario;
    int m_pausaBanco = 0;
    bool m_bancoAusente = false;
    bool m_caixaNoDiario = false; // the box in hand went to the journal
    // The intake message being read, and one to read again (its box waited for the database).
    std::optional<TMensagemEntrada> m_ultimaMensagem, m_mensagemRepetir;
    bool m_releitura = false; // the message in hand is m_mensagemRepetir read again
    // When the message in hand arrived, until its first answer is handed over (0: answered, or
    // no message), for the station's figures of its time per answered message.
    qint64 m_chegadaSemResposta = 0;
    // Serial line, on the intake's steady clock: where the previous reader string's weighing
    // window ended (its arrival plus the line's timeout) and when the ports were last cleared
    // (the end of that box's reading). Scale readings from before them belong to earlier boxes.
    qint64 m_fimJanelaBalanca = 0;
    qint64 m_balancaLimpa = 0;
};

// The running thread (user-interface thread's view; cleared when its end notice has run).
extern TThreadLeitura* ThreadLeitura;
