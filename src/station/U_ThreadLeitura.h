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

#include "U_DiarioOffline.h"
#include "U_FilaEntrada.h"
#include "U_Fornecedor.h"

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
    QString vEsteira; // the line's supplier text, for the monitor
    TFornecedor m_fornecedor = TFornecedor::Serial;
    void DefinirEsteira(const QString& texto) {
        vEsteira = texto;
        m_fornecedor = FornecedorDoTexto(texto);
    }
    TFornecedor Fornecedor() const { return m_fornecedor; }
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

    // ---- Checks, recording and label of a box (U_ThreadLeitura_Ciclo.cpp, _Gravacao.cpp) ----
    // What new threads take as ProcessarCaixa: the checks of the box in order (the first failure
    // sets vERRO and skips the rest), then the box's rows in one short transaction, committed
    // before its label batch starts. Reads and checks run in autocommit.
    static void ProcessarCaixaEstacao(TThreadLeitura& t);
    void ProcessarCaixaCiclo();
    // The production row, the order item's closing, the lot change and the success row, in one
    // transaction; then the label and the reply.
    void GravarCaixa();
    // The box number of a production row from the company's mask and the line's plant code;
    // empty when the parameters or the sequence cannot be read.
    QString NovoNumeroCaixa();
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
    // Per-box fields the window's clearing does not know of (cleared at the start of each box).
    void LimpaVariaveisCaixa();

    double vUtilizaEmbalagemPlastica = 0, peso_embalagem_agregado = 0, taraAgregada = 0, p_pesoCarretilha = 0,
           p_pesoGancheira = 0;
    std::shared_ptr<pa::Completion> v_gera_etiqueta; // the last box's label batch
    QString v_especieReprocessamento, v_especieReclassificacao;
    bool validaPesoMinimoMaximo = true;
    QString vNumeroCaixaGerado; // box number of the box being recorded
    // ---- end of the box checks and recording block ----

    // ILeituraPesagem.
    bool PesagemAtiva() const override { return pesagemAtiva.load(); }
    void DefinirPesoGravar(double peso) override { Peso_Gravar = peso; }
    int TempoEsperaPesagem() const override { return parametroPeriferico.TempoEspera; }

    // ---- Production order and lot separation of a box (U_ThreadLeitura_Ordem.cpp, _Lote.cpp) ----
    // Reads FCodigoProduto, Operacao, v_origem, Origem, vLinhaProducao, vEmpresa, LinhaSelecionada,
    // ProcessoAtual. Sets vERRO (ERROR_0006 / ERROR_0016, cleared when an order is found),
    // numero_op, vIdTabelaPcP, generica, data_etiqueta_informada_op, vIdProcesso, idioma_padrao,
    // FSequencialProduto, parametro_lote, operacao_lote, numero_lote, peso_minimo, peso_maximo,
    // peca_minima, peca_maxima, tipo_movimento, data_producao, data_abate, data_impressa, p_data,
    // data_Validade, sexo, utilizaControlePC, DataProducaoDataAbate, and reloads Parametros.
    // Leaves Q_OrdemProducao and Q_DetalhesProduto open on the chosen order and item (its
    // ORDEM_PRODUCAO and ID_ITEM_TABELA_PCP parameters are the box's order and item). Runs the
    // tare step through CalcularTaraOrdem when it is set. Reads only (autocommit); database errors
    // raise. Does nothing for an empty or "0" code.
    void CarregarOrdemProducao(const QString& codigo);
    // Candidate orders into key list 9 and Q_OrdemProducao opened on them; sets vIdTabelaPcP,
    // generica, data_etiqueta_informada_op, and vERRO (ERROR_0006) when there is none.
    void SelecionarOrdemProducao(const QString& codigo);
    // The priority search again with the product code trimmed.
    void RefazBuscaPrioridade();
    // tipo_movimento, data_producao, data_abate, data_impressa and p_data of the box.
    void DefinirDataProducao();
    // The production day: before the company's day-start time ("HH:MM") the day before `agora`'s.
    static QDate DiaProducao(const QDateTime& agora, const QString& horaInicioDia);
    // The piece check of the order: pieces left on Q_DetalhesProduto's item for the product
    // (Q_ValidarEtiqueta's QUANTIDADE_PC_RESTANTE).
    double PecasRestantes(const QString& codigo);
    // The tare of the box (set by whoever builds the tare step; called at its place in
    // CarregarOrdemProducao when set).
    std::function<void(TThreadLeitura&)> CalcularTaraOrdem;

    // Lot separation, in two steps. SepararLote reads and decides; inside a transaction it first
    // takes the company's lot lock (held until the transaction ends), so call it inside the box's
    // transaction when other stations may write lots. It reads
    // Peso_Gravar, p_tara, FPecas, FNumeroCaixa, FSequencialProduto (else Q_DetalhesProduto's),
    // data_producao, vLinhaProducao, vEmpresa and Q_DetalhesProduto's ORDEM_PRODUCAO; it may set
    // vERRO (ERROR_0021, ERROR_0022 text, ERROR_0020 sample, ERROR_0018), draws the sample
    // positions of a new lot (the new lot's id is drawn here, from its own sequence) and keeps the
    // planned writes. It does nothing when vERRO is set on entry or the order's destination does
    // not separate lots. GravarLoteSeparacao writes the planned lot change and the pre-label
    // update; call it inside the box's transaction whenever SepararLote ran, also when SepararLote
    // set vERRO (the pre-label is updated in every case). Without a plan it does nothing.
    void SepararLote();
    void GravarLoteSeparacao();
    bool LoteSeparacaoPendente() const { return m_planoLote.has_value(); }
    // True when the box at `sequencia` of the lot opened last is one of the drawn samples.
    bool CaixaSorteada(int sequencia) const;
    QList<int> AmostrasDoLote(double idLote); // the random sample places kept with a lot
    // Sample positions of a lot of `caixas` boxes: `amostras` rising positions, one per stretch,
    // at least two apart, never position 1 when the first box is sampled anyway. Empty when
    // there are no boxes or no samples.
    static QList<int> SortearPosicoes(int caixas, int amostras, bool primeiraCaixa);

    double vIdTabelaPcP = -1;
    int generica = 0;
    bool data_etiqueta_informada_op = false;
    bool DataProducaoDataAbate = false;
    QVariant tipo_movimento;
    double p_data = 0;
    QList<int> vAmostrasSorteadas; // random sample places of the box's lot (kept with the lot)
    bool vFechaLote = false;       // the box closes its lot
    // The box's company parameters (zelta_pcp.parametros of vEmpresa), reloaded per order look-up.
    QVariantHash ParametrosEmpresa;
    void CarregarParametrosEmpresa();
    // The parameters of the box's company (its line's), as its order was resolved with them; the
    // window's company's only when that company has none.
    const QVariantHash& ParametrosDaCaixa() const {
        return ParametrosEmpresa.isEmpty() ? Parametros : ParametrosEmpresa;
    }
    // The production day now, by the company's day-start time.
    QDate DiaProducaoAtual();
    // The line's process type (also reads whether the line turns piece control off).
    QString TipoProcessoLinha();
    // A weight in the operator's number format, two decimals with thousands separators.
    static QString FormatarPeso(double kg);
    // ---- end of the production order and lot separation block ----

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
    void CriaQuerys();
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

    TF_ProducaoAutomatizada* m_form;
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
    // The box in hand was refused because its message is malformed (not a box of the equipment).
    bool m_mensagemMalformada = false;
    // The pre-label a refused reading carried (kept for its row while the box waits for the
    // database; a new reading clears it).
    QString m_preEtiquetaLeitura;
    // Error labels printed for malformed messages in the current minute, and labels left out.
    QElapsedTimer m_minutoEtiquetasMalformadas;
    int m_etiquetasMalformadas = 0;
    int m_etiquetasMalformadasOmitidas = 0;
    QString m_ultimoDtr;
    // Paced retries of a PLC whose identifier cannot be read.
    int m_pausaFalhaOPC = 0;
    bool m_falhaOPCRegistrada = false;
    TBalanca m_balancaModelo;
    // Lot writes decided by SepararLote for the current box (U_ThreadLeitura_Lote.cpp).
    struct TPlanoLote {
        bool novoLote = false;
        double idLoteAnterior = 0; // the lot closed (new lot) or continued
        double idLote = 0;
        bool fecharLote = false;
        double peso = 0;
        // New lot's row, and the places drawn as its random samples.
        double sequenciaLote = 0, pesoLimite = 0, totalAmostras = 0;
        QDateTime dataLote;
        QList<int> amostrasSorteadas;
        // Pre-label update.
        QVariantHash preEtiqueta;
    };
    std::optional<TPlanoLote> m_planoLote;
    // The status row of a box the lot step turned away, committed with its lot changes.
    double m_idErroGravado = 0;
    bool m_desativarControlePc = false;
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
    // Serial line, on the intake's steady clock: where the previous reader string's weighing
    // window ended (its arrival plus the line's timeout) and when the ports were last cleared
    // (the end of that box's reading). Scale readings from before them belong to earlier boxes.
    qint64 m_fimJanelaBalanca = 0;
    qint64 m_balancaLimpa = 0;
};

// The running thread (user-interface thread's view; cleared when its end notice has run).
extern TThreadLeitura* ThreadLeitura;
