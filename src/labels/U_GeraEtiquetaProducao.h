#pragma once
// The label record handed to a label batch, the print lock, and the state and steps that every
// step of a label batch shares: its own copy of the record, the message it shows on the station,
// the window steps it runs on the user-interface thread, and the printing of a label with a
// layout of the database.
#include "P_Exception.h"
#include "P_Query.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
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
    std::function<void(int maximo)> iniciarProgresso;      // gauge: maximum, position 0
    std::function<void()> avancarProgresso;                // gauge: position + 1
    std::function<void(const QString& texto)> textoStatus; // status bar, one simple panel
    std::function<void()> reabrirRastreabilidade;          // errors are ignored
    std::function<void()> reabrirResumo;                   // errors are ignored
    std::function<void()> reabrirBuscaPallet;              // a failure is reported to the operator
    std::function<void()> atualizarSaldoProducao;          // keeps the current product; errors ignored
    std::function<void(bool visivel)> confirmaPesagem;     // the confirmation panel
};

// Everything needed to validate, record and print the labels of one box. A value: copying it
// copies every text and value; the window steps and the queries are shared references.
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
    // Open queries of the caller, walked by the batch on its own thread; the caller keeps them
    // alive and leaves them alone while the batch runs.
    pa::TQuery* Q_EtiquetaInterna = nullptr; // field ID
    QString rastreabilidade;
    pa::TQuery* Q_ParametrosAdicionais = nullptr; // fields parametro, valor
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
    // Shared, so that a caller may keep waiting on it after the batch has released itself.
    std::shared_ptr<std::atomic_bool> FprocessoTerminado;

    bool processoTerminado() const { return FprocessoTerminado->load(); }
    void setProcessoTerminado(bool v) { FprocessoTerminado->store(v); }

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

    // The folder of the print files ("ZELTA" in the system's temporary folder), with a trailing
    // separator; created when missing.
    static QString pastaImpressao();
    // A free print file name for box `numeroCaixa`; throws EAbort when none is found.
    static QString nomeArquivoImpressao(const QString& pasta, const QString& numeroCaixa);

protected:
    // Database steps of the batch, filled in by the batch thread. Errors pass to the caller.
    virtual void cancelarImpressao(const QString& motivo);
    virtual void marcarRegistroAbate();

    // Runs `passo` on the user-interface thread and waits for it; directly when already there.
    static void executarNaJanela(const std::function<void()>& passo);

private:
    bool imprimirLayoutCampos(double idLayout, const QString& descricao, const QString& sqlLayout, int ativo);
};
