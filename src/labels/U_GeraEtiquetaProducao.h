#pragma once
// The label record handed to a label batch, the print lock, and the state and steps that every
// step of a label batch shares: its own copy of the record, the message it shows on the station,
// the window steps it runs on the user-interface thread, and the printing of a label with a
// layout of the database.
#include "P_Exception.h"
#include "P_Query.h"
#include "P_ThreadRegistry.h"
#include "P_UiCall.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TParametrosEtiquetaList;

// One slaughter lot of a box.
class TLoteAbate {
public:
    QVariant idLoteAbate;
    QVariant quantidadePeca; // pieces of the box that come from this lot
};

// The slaughter lots of a box: once the record has been handed to a label batch, the list and its
// lots belong to the batch, which releases them as it records them.
using TListaLoteAbate = std::vector<std::unique_ptr<TLoteAbate>>;

// The station window as a label batch sees it. Each step runs on the user-interface thread (the
// batch waits until it has run) and is skipped when absent. The steps stand for the station's
// gauge, status bar, traceability, summary, pallet and production-balance queries and its
// confirmation panel; they capture whatever widgets they need.
struct TPassosJanela {
    // The window the steps work on (a guard on it, made on the user-interface thread). Steps run
    // only while it is open: once it closes or is freed they do nothing, and steps given without
    // a window never run. The batch's messages go through it too (without a window they belong to
    // the module).
    pa::UiContext contexto;
    std::function<void(int maximo)> iniciarProgresso;      // gauge: maximum, position 0
    std::function<void()> avancarProgresso;                // gauge: position + 1
    std::function<void(const QString& texto)> textoStatus; // status bar, one simple panel
    std::function<void()> reabrirRastreabilidade;          // errors are ignored
    std::function<void()> reabrirResumo;                   // errors are ignored
    std::function<void()> reabrirBuscaPallet;              // a failure is reported to the operator
    std::function<void()> atualizarSaldoProducao;          // keeps the current product; errors ignored
    std::function<void(bool visivel)> confirmaPesagem;     // the confirmation panel
    // The caller's internal-label query, closed and opened again once a batch has linked its
    // rows to the new production lot; errors are ignored.
    std::function<void()> reabrirEtiquetaInterna;
};

// One row of the additional layout parameters of an internal-label batch.
struct TParametroAdicional {
    QString parametro;
    QString valor;
};

// Everything needed to validate, record and print the labels of one box. A value: copying it
// copies every text and value; the window steps are shared references.
struct TEtiqueta {
    TPassosJanela janela;

    int iteracaoEtiquetas = 0;
    bool geraLoteEntrada = false;
    bool geraProducaoAutomatica = false;
    bool validaTesteira = false;
    bool seta2ViaImpressa = false;
    QVariant idMotivoSegundaVia;
    bool validaPcPrdRastreabilidade = false;
    bool atualizaPrateleira = false;
    bool usaSpoolImpressora = false;
    bool imprimeTesteira = false;
    bool utilizaRendimento = false;
    bool OrdemProducaoGenerica = false;
    bool retornoValidacaoTesteira = false;
    int qtdEtiquetas = 0;
    bool validaQtdMinima = false;
    int qtdPcMinima = 0;
    bool validaQtdMaxima = false;
    int qtdPcMaxima = 0;
    bool validaPesoMinimoMaximo = false;
    double pesoMinimo = 0;
    double pesoMaximo = 0;
    bool ImprimePallet = false;
    double PreEtiquetaID = 0;
    double PreEtiquetaQtdePecas = 0;
    QString PreEtiquetasLeitura;
    QVariant idLoteEntradaGerado;
    QString origemProcessoLinha;
    QString operacaoProcessoTela;
    double sequencialProduto = 0;
    QString codigoProduto;
    QString unidadeMedidaProduto;
    QString tipoPrateleira;
    QString portaImpressora;
    int qtdPC = 0;
    bool validaTara = false;
    double tara = 0;
    double taraEmbalagem = 0;
    double taraCaixa = 0;
    bool validaPeso = false;
    double pesoLiquido = 0;
    double pesoBruto = 0;
    QDateTime dataProducao;
    QDateTime dataImpressa;
    bool validarDataValidade = false;
    QDateTime dataValidade;
    QVariant dataAbate;
    QVariant dataCongelamento;
    QVariant sexo;
    int producao = 0;
    int reimpressao = 0;
    int reprocessamento = 0;
    int reclassificacao = 0;
    double tipoMovimento = 0;
    QString especieMovimento;
    QString numeroCaixa; // empty = generate one; "ISENTO" in any case = no box number
    QString codigoSif;
    double numeroLote = 0;
    double idParametroLote = 0;
    QVariant idLocalProducao;
    QVariant tipoEmbalagem;
    QVariant idOrdemVenda;
    QVariant idTabelaPcp;
    QVariant idItemTabelaPcp;
    QVariant idLoteAnteriorRep;
    QString cracha;
    QVariant idCarcacaPesagem;
    QVariant idLoteEntrada;
    int banda = 0;
    double idLinhaProducao = 0;
    QVariant codigoEmpresa;
    bool validaIdiomaProduto = false;
    QVariant idIdioma;
    double idLayoutImpressao = 0;
    double idLayoutImpressaoSecundaria = 0;
    bool imprimeCodigoFabricaCodBar = false;
    QString codigoFabricaCodBar;
    QString sqlFixaImpressao;
    QVariant codigoCliente;
    QVariant codigoProdutoSimilar;
    QVariant sequencialProdutoSimilar;
    QVariant idPallet;
    QVariant idGancheira;
    qint16 atualizaLoteAbate = 0;
    QString nomeTerminal;
    std::shared_ptr<TListaLoteAbate> listaLoteAbate;
    double pesoPadraoReal = 0;
    bool utilizaProcessoProducao = false;
    double idProcesso = 0;
    QString agruparProcesso;
    double qtdeVara = 0;
    double idRecipienteIndustrial = 0;
    double taraTotalVara = 0;
    double pesoRecipiente = 0;
    // Rows of the caller's queries that the batch needs, copied on the caller's thread when the
    // record is filled: a batch never reads or moves the cursor of another thread's query.
    // Absent when the caller's query is absent or closed.
    std::optional<QList<QVariant>> idsEtiquetaInterna; // field ID of the internal-label query
    QString rastreabilidade;
    std::optional<QList<TParametroAdicional>> parametrosAdicionais; // fields parametro, valor

    // Take those copies (on the thread that owns the query; a null or closed query leaves the
    // copy absent). The cursor of the query is not moved. Throws pa::Exception when the query
    // lacks a field.
    void copiarEtiquetaInterna(const pa::TQuery* Q_EtiquetaInterna);
    void copiarParametrosAdicionais(const pa::TQuery* Q_ParametrosAdicionais);
    bool etiquetaInterna = false;
    bool atualizarQuantidadeEtiquetasInternasImpressas = false;
    QString dataBaseName;
    bool setaImpressaoClassificacaoFinalRastreabilidade = false;
    QString codigoBarrasEtiquetaInterna;
    QVariant idRecepcaoOrigem;
    QVariant idRastreioOrigem;
    bool etiquetaRetornoMateriaPrima = false;
    double pesoRetornoMateriaPrima = 0;
    double qtdeEtiquetaRetorno = 0;
};

// The message an error carries, as the operator reads it.
QString textoDoErro(const std::exception& e);

// "ISENTO" in any mix of upper and lower case: the box carries no box number.
bool NumeroCaixaIsento(const QString& numeroCaixa);

// A nullable value counts as given when it is neither Null nor 0.
bool ValorInformado(const QVariant& v);

// The lock class of the print lock. The padding keeps the lock alone on its cache line.
class TFixCriticalSection {
public:
    // The module's one print lock, taken by label batches that do not use the spooler for their
    // whole batch so that their port writes never interleave.
    static TFixCriticalSection& Instancia();

    void Acquire() { m_mutex.lock(); }
    void Release() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.tryLock(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { Acquire(); }
    void unlock() { Release(); }

    TFixCriticalSection(const TFixCriticalSection&) = delete;
    TFixCriticalSection& operator=(const TFixCriticalSection&) = delete;

private:
    TFixCriticalSection() = default;
    QMutex m_mutex;
    [[maybe_unused]] char FDummy[96] = {};
};

// Raised by a step when the whole batch must end (the remaining labels are not produced); the
// message has already been shown on the station.
class ELoteEncerrado : public pa::Exception {
public:
    using pa::Exception::Exception;
};

// The platform's silent stop: ends a step without a message of its own.
class EAbort : public pa::Exception {
public:
    EAbort() : pa::Exception(QStringLiteral("Operation aborted")) {}
};

// State and steps shared by every step of a label batch. The batch thread derives from it and
// fills in the database steps that undo or mark a box (cancelarImpressao, marcarRegistroAbate).
class TGeraEtiquetaTesteiraBase {
public:
    TGeraEtiquetaTesteiraBase();
    virtual ~TGeraEtiquetaTesteiraBase();
    TGeraEtiquetaTesteiraBase(const TGeraEtiquetaTesteiraBase&) = delete;
    TGeraEtiquetaTesteiraBase& operator=(const TGeraEtiquetaTesteiraBase&) = delete;

    bool validouEtq = false;
    bool etiquetaImpressa = false;
    bool Impressaodll = false;
    QString mensagemSincronizada;
    int tamanhoFonteMsg = 0;
    bool disparaSomErro = false;
    int quantidadeEtiquetasInternas = 0;
    TEtiqueta etiqueta;
    QString dataBaseNameThread;
    // The end of the batch, made with the batch and shared, so that a caller may keep waiting on
    // it after the batch has released itself. It also carries the request to stop.
    std::shared_ptr<pa::Completion> FprocessoTerminado;

    bool processoTerminado() const { return FprocessoTerminado->done(); }
    // The end is announced once: setting it back to false does nothing.
    void setProcessoTerminado(bool v) {
        if (v) FprocessoTerminado->finish();
    }
    // Waits for the end of the batch for up to `ms` (below zero: no limit); true when it ended. On
    // the user-interface thread the event loop runs meanwhile: the batch's window steps need it.
    bool aguardarTermino(int ms) const { return pa::ThreadRegistry::waitFor(FprocessoTerminado, ms); }
    // The station closes or the module unloads: honoured between labels.
    bool pararSolicitado() const { return FprocessoTerminado->stopRequested(); }

    // The batch, run on a worker of the label executor (TExecutorEtiquetas::IniciarLote). The
    // batch thread overrides it.
    virtual void Execute();

    // The copy rules of the batch constructor: the record is copied whole; an internal-label
    // batch prints one label and keeps the count it was given for its layouts; a box batch
    // forgets the additional parameters. The database alias is the trimmed dataBaseName, or
    // "data_base" when that is blank.
    void copiarEtiqueta(const TEtiqueta& etq, bool etqInterna);

    // --- window steps (user-interface thread, skipped when absent) ---
    virtual void mostrarMensagem(); // mensagemSincronizada / tamanhoFonteMsg / disparaSomErro
    void mostrarMensagem(const QString& texto, int tamanhoFonte, bool somErro = true);
    void iniciarProgresso();
    void avancarProgresso();
    void mostrarStatus(const QString& texto);
    void reabrirRastreabilidade();
    void reabrirResumo();
    void reabrirBuscaPallet();
    void atualizarSaldoProducao();
    void mostrarConfirmacaoPesagem(bool visivel);

    // --- printing ---
    // Prints the current label with the main layout (idLayoutImpressao) or the second one
    // (idLayoutImpressaoSecundaria, used only when its whole part is above 0; otherwise true at
    // once). Returns whether the label was printed and keeps it in etiquetaImpressa. Failures of
    // the layout are shown on the station and, for field layouts, cancel the box with their
    // reason ("02-", "03-", "04-"). Throws ELoteEncerrado (message already shown) when the layout
    // does not exist; errors of cancelarImpressao, marcarRegistroAbate and of recording the
    // layout's date of use pass to the caller, as failures that end the batch.
    bool imprimirLayout(bool secundaria);
    // Sends a print file to a port, device, file or printer; returns the error flag (false = sent).
    bool enviarArquivoPorta(const QString& arquivo, const QString& porta);
    // Queues a print file on a printer (empty = the module's current printer); 0 when queued.
    int enviarArquivoSpool(const QString& arquivo, const QString& impressora);

    // The data-query parameters of the current label, for a template or a field layout.
    void montarParametros(TParametrosEtiquetaList& lista, const QStringList& nomesConsulta, bool modelo);

    // The station's private folder of print files ("ZELTA" in the module's temporary folder), with
    // a trailing separator (arquivoimpressao::PastaPrivada).
    static QString pastaImpressao();
    // Reserves a print file for box `numeroCaixa` (arquivoimpressao::Reservar) and returns its
    // path; throws EAbort when no name is free.
    static QString nomeArquivoImpressao(const QString& pasta, const QString& numeroCaixa);

protected:
    // Database steps of the batch, filled in by the batch thread. Errors pass to the caller.
    virtual void cancelarImpressao(const QString& motivo);
    virtual void marcarRegistroAbate();

    // Runs a window step on the user-interface thread and waits for it (directly when already
    // there). False when it did not run: no window, the window closed or freed, or the module
    // shutting down. A failure of the step is thrown here, on the batch's thread.
    bool executarNaJanela(const std::function<void()>& passo);
    // The same for the steps whose failures are ignored.
    void executarNaJanelaIgnorandoErros(const char* nome, const std::function<void()>& passo);

private:
    bool imprimirLayoutCampos(double idLayout, const QString& descricao, const QString& sqlLayout, int ativo);
};

// The balance of a traced receiving item: what was received, what was produced from it.
struct TRastreioOrigem {
    double idOrdemRecebimento = 0;
    QDateTime dataRecebimento;
    double idRastreioOrigem = 0;
    double pesoRecepcionado = 0;
    double pesoProduzido = 0;
    double saldoProduzir = 0;
    QString unidadeMedida;
};

// The balance of traced receiving item `id`; zeros and an empty unit when it has none. Database
// errors pass to the caller.
TRastreioOrigem buscarRastreioOrigem(double id, const QString& databaseName = QStringLiteral("Data_Base"));

// A box number drawn from the sequence value `valor` with the mask of the company's box numbers:
// "0" is a digit that is always written (zero-padded), "#" a digit written only when significant,
// text in quotes and any other character is written as it is. An empty mask is "00000000".
QString FormatarNumeroCaixa(qint64 valor, const QString& mascara);

// A label batch: numbering, validation, recording, slaughter lots, shelf, second copies,
// printing and the window steps, label after label, on a worker of the module's label executor.
class TGeraEtiquetaTesteira : public TGeraEtiquetaTesteiraBase {
public:
    // Starts a batch for a copy of `etq` and returns its end (processoTerminado), handed out
    // before the batch can start: a caller waits on it (pa::ThreadRegistry::waitFor), never on
    // the batch, which frees itself when it ends.
    static std::shared_ptr<pa::Completion> CriarEtq(const TEtiqueta& etq, bool etqInterna);
    // The same for a batch already made (a derived batch); its record must have been copied.
    // Batches that do not spool wait for their turn at the printer before they take a worker, so
    // that a batch waiting for the print lock never keeps a spooling batch from running.
    static std::shared_ptr<pa::Completion> Iniciar(std::unique_ptr<TGeraEtiquetaTesteira> lote);

    TGeraEtiquetaTesteira();
    ~TGeraEtiquetaTesteira() override;

    void Execute() override;

    // Steps of the batch (run on its worker).
    void prepararLote();
    QString gerarNumeroCaixa();
    void validarEtiqueta();
    // Records the label as a production lot; a failure is shown, cancels the box ("05-") and
    // throws ELoteEncerrado.
    void gravarLoteEntrada();
    // Adds the box's pieces to its slaughter lots once per batch; a failure is shown, cancels the
    // box ("06-") and throws ELoteEncerrado.
    void somarLoteAbate();
    // Places the box in a shelf slot; a failure cancels the box ("01-") and returns false.
    bool ocuparPrateleira();
    void cancelarImpressao(const QString& motivo) override;
    void marcarRegistroAbate() override;

    // The remaining pieces that traceability still allows for the current label's order item.
    double quantidadePecasRestante();

    // Pause of the confirmation panel after a label, for a station that shows the panel.
    static constexpr int kPausaConfirmacaoMs = 800;

private:
    struct TVezImpressora;
    static std::shared_ptr<pa::Completion> enviar(std::unique_ptr<TGeraEtiquetaTesteira> lote,
                                                  const void* dono);
    static void proximoDaFila();

    void marcarSegundaVia(int valor);
    // The box label just printed or failed, for the station's view of the label output.
    void registrarSaida(bool impresso);
    void confirmarPesagem();
    bool verificarOrdemIniciada();
    void falhar(const QString& mensagem, int tamanhoFonte);

    // The lot replaced by the current label was marked as reprocessed by this batch: only then
    // does undoing the label restore it and remove its stock movement.
    bool m_reprocessamentoAplicado = false;
    std::unique_ptr<TVezImpressora> m_vez;
};
