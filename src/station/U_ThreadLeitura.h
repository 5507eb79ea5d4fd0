#pragma once
// The station's reading thread: set up on the user-interface thread for the selected line (the
// conveyor's sockets, the reader and scales, or the PLC link), then a worker that takes one box
// after another from the line's equipment and records what becomes of each.
//
// The worker never touches a device or a widget: every device and widget step goes to the
// user-interface thread through pa::callOnUi, bound to the station window. What the worker needs
// of the window's queries is copied when the thread is built.
#include "P_Query.h"
#include "P_ThreadRegistry.h"
#include "Rotinas.h"
#include "U_RotinaBalanca.h"

#include "U_FilaEntrada.h"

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

class QLineEdit;
class QObject;
class QSerialPort;
class QTcpServer;
class QTcpSocket;
class TComDataPacket;
class TF_ProducaoAutomatizada;
class TLigacaoOPC;

// The start was given up during set-up (a warning was shown already): the station stays stopped.
class EAbortarInicio : public std::exception {
public:
    const char* what() const noexcept override { return "start abandoned"; }
};

class TThreadLeitura : public QThread, public ILeituraPesagem {
    Q_OBJECT
public:
    // Builds the thread for the window's selected line and sets up its devices (user-interface
    // thread; modal boxes may be shown). Throws EAbortarInicio when the start is given up.
    TThreadLeitura(TF_ProducaoAutomatizada* form, QLineEdit* AEdit);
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
    // Per-box state cleared (called at the start of each box, and by the window before the start).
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

    // --- fields (names shared with the other steps of the cycle) ---
    QLineEdit* FEdit = nullptr;
    QString FRetorno;
    QString FStringAnterior;
    QString vEsteira;
    QString vERRO;
    int vLinhaProducao = 0;
    double vEmpresa = 0;
    int vLimite = 0;
    int vImprimiEtiquetaErro = 0;
    std::atomic_bool pesagemAtiva{false};
    QString FCodigoProduto, FNumeroCaixa, FTemperatura, FTipoLinha, FPecas, FPeso, FPesoUN;
    double Peso_Gravar = 0;
    double vIdLoteEntrada = 0;

    QString FSequencialProduto, Operacao, v_origem, Origem, numero_op, numero_lote, operacao_lote, sexo,
        v_especieMovimento;
    QVariant utiliza_rendimento, data_producao, data_impressa, data_Validade, data_abate;
    double idioma_padrao = 0, idioma = 0, parametro_lote = 0, codigo_almoxarifado = 0, tara_embalagem = 0,
           peso_embalagem_externa = 0, vPesoPadraoReal = 0, pesopadraoMinimo = 0, pesopadraoMaximo = 0,
           vIdProcesso = 0, peca_minima = 0, peca_maxima = 0, peso_minimo = 0, peso_maximo = 0, p_tara = 0;
    bool producao = false, reprocessa = false, reimpressao = false, layout_padrao = true,
         utilizaControlePC = false;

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

    // The thread's queries: copies of the window's templates.
    pa::TQuery Q_DetalhesProduto, Q_OrdemProducao, Q_Prioridade_OP, Q_OrdemProducaoDefault,
        Q_InsereLoteEntrada, Q_Tara, Q_Aux, Q_InsereProducao_Automatica, Q_Layout_Ordem, Q_Layout, Q_Balanca,
        Q_ListaBalanca, Q_LinhaProducao, Q_ValidarEtiqueta, Q_DestinoOP, Q_LoteSeparacao,
        Q_PreEtiquetaQtdAmostra, Q_PreEtiqueta, Q_BuscaOPAtiva, Q_InsereLoteSeparacao, Q_AlteraPreEtiqueta;

    // Values of the window's queries as they were when the thread was built.
    QVariantHash LinhaSelecionada;                                // Q_Empresa's current row
    QVariantHash Parametros;                                      // Q_Parametros' row
    QVariantHash ParametrosProducao;                              // Q_ParametrosProducao's row
    QVariantHash ProcessoAtual;                                   // Q_Processo's current row
    QVariantHash TodasAplipack, TodasTorfresma, TodasWRAutomacao; // first rows (empty: none)
    QString NomeEstacaoForm;                                      // the window's station text

    // ILeituraPesagem.
    bool PesagemAtiva() const override { return pesagemAtiva.load(); }
    void DefinirPesoGravar(double peso) override { Peso_Gravar = peso; }
    int TempoEsperaPesagem() const override { return parametroPeriferico.TempoEspera; }

    // Records an error row for the current box (the error branch's row) and answers the line.
    void RegistrarErroCaixa();
    // The set-up error row (id of the line given).
    void RegistrarErroPreparacao(int idLinha);
    // Reply to the first client of the conveyor server socket (queued to the main thread).
    void ResponderEsteira(const QString& texto);
    void Monitorar(const QString& msg);

protected:
    void run() override; // Execute

private:
    void Execute();
    void CriaQuerys();
    void CopiarValoresForm();
    void VerificarPerifericos();
    void CriaListaBalanca();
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
    void Status(const QString& texto);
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
    bool PreEtiquetaPorId(const QString& campo, const QVariant& valor, QString* idPreEtiqueta);
    bool LinhaDaCaixa();
    void LimparBuffersSerial();

    TF_ProducaoAutomatizada* m_form;
    std::shared_ptr<pa::Completion> m_conclusao;
    bool m_falhaPreparacao = false;
    int m_idLinhaSelecionada = 0;
    double m_empresaSelecionada = 0;
    std::unique_ptr<TLigacaoOPC> m_opc;
    // The PLC's repeated string already recorded once (see LerAsuan).
    bool m_repeticaoRegistrada = false;
    QString m_ultimoDtr;
    // Paced retries of a PLC whose identifier cannot be read.
    int m_pausaFalhaOPC = 0;
    bool m_falhaOPCRegistrada = false;
    TBalanca m_balancaModelo;
};

// The running thread (user-interface thread's view; cleared when its end notice has run).
extern TThreadLeitura* ThreadLeitura;
