/*
 * Gives a label batch the steps that do not depend on its database work: copying the caller's
 * record, running window steps on the user-interface thread, showing messages and sending finished
 * print files. A batch first takes its own copy of the record through copiarEtiqueta, and the
 * later steps read that copy. Window steps pass through executarNaJanela, while messages call the
 * user-interface thread directly and so also work without a window. Output failures become an
 * operator message plus a return value, so the caller decides whether the batch goes on. The base
 * Execute and database hooks are placeholders for a derived batch to override.
 */
#include "U_GeraEtiquetaProducao.h"

#include "U_ArquivoImpressao.h"
#include "U_EtiquetaZPL.h"
#include "U_MensagemPadrao.h"
#include "U_SaidaImpressora.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGeraEtiqueta, "pa.labels.geraetiqueta")

QString textoDoErro(const std::exception& e) {
    // A pa::Exception carries its text as a QString, so the cast takes it without a detour through
    // bytes. The what() of other exceptions is read as UTF-8.
    const auto* erro = dynamic_cast<const pa::Exception*>(&e);
    return erro ? erro->Message() : QString::fromUtf8(e.what());
}

// The whole text must match: "isento" is exempt, but " ISENTO" with a space is not, because
// nothing is trimmed here. An empty number is not exempt either; it asks for a generated one.
bool NumeroCaixaIsento(const QString& numeroCaixa) {
    return numeroCaixa.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0;
}

// Only a value that converts to the number zero is refused, so 0 and the text "0" are not given.
// Text that is no number, such as "A1", fails the conversion and counts as given, and so does an
// empty text that is not Null.
bool ValorInformado(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return !(ok && d == 0);
}

void TEtiqueta::copiarEtiquetaInterna(const pa::TQuery* Q_EtiquetaInterna) {
    // Cleared first, so that a closed query or a missing field cannot leave rows of an earlier
    // copy behind. An open query without rows ends as a present but empty list, which differs from
    // an absent one.
    idsEtiquetaInterna.reset();
    if (!Q_EtiquetaInterna || !Q_EtiquetaInterna->Active()) return;
    if (!Q_EtiquetaInterna->FindField(QStringLiteral("ID")))
        throw pa::Exception(QStringLiteral("Campo 'ID' não encontrado"));
    QList<QVariant> ids;
    for (int r = 0; r < Q_EtiquetaInterna->RecordCount(); ++r)
        ids << Q_EtiquetaInterna->Value(r, QStringLiteral("ID"));
    idsEtiquetaInterna = ids;
}

void TEtiqueta::copiarParametrosAdicionais(const pa::TQuery* Q_ParametrosAdicionais) {
    parametrosAdicionais.reset();
    if (!Q_ParametrosAdicionais || !Q_ParametrosAdicionais->Active()) return;
    // Both fields are checked before a row is read, so an open query that lacks one is refused
    // even when it has no rows.
    for (const char* campo : {"parametro", "valor"})
        if (!Q_ParametrosAdicionais->FindField(QLatin1String(campo)))
            throw pa::Exception(QStringLiteral("Campo '%1' não encontrado").arg(QLatin1String(campo)));
    QList<TParametroAdicional> linhas;
    for (int r = 0; r < Q_ParametrosAdicionais->RecordCount(); ++r)
        linhas << TParametroAdicional{
            Q_ParametrosAdicionais->Value(r, QStringLiteral("parametro")).toString(),
            Q_ParametrosAdicionais->Value(r, QStringLiteral("valor")).toString()};
    parametrosAdicionais = linhas;
}

// The language guarantees that concurrent first calls construct a single object, so batches on
// different threads share the same lock.
TFixCriticalSection& TFixCriticalSection::Instancia() {
    // Created on first use and kept until the module is unloaded.
    static TFixCriticalSection instancia;
    return instancia;
}

// ---------------------------------------------------------------------------------------------

TGeraEtiquetaTesteiraBase::TGeraEtiquetaTesteiraBase()
    : FprocessoTerminado(std::make_shared<pa::Completion>()) {}

TGeraEtiquetaTesteiraBase::~TGeraEtiquetaTesteiraBase() = default;

// For an internal batch given qtdEtiquetas = 5, quantidadeEtiquetasInternas becomes 5 and the
// copy's qtdEtiquetas becomes 1, so one label stands for five. The copy must come first because
// the branches then overwrite its fields. listaLoteAbate is a shared pointer: the copy refers to
// the same lots as the caller's record.
void TGeraEtiquetaTesteiraBase::copiarEtiqueta(const TEtiqueta& etq, bool etqInterna) {
    etiqueta = etq;
    if (etqInterna) {
        etiqueta.etiquetaInterna = true;
        quantidadeEtiquetasInternas = etq.qtdEtiquetas;
        etiqueta.qtdEtiquetas = 1;
    } else {
        etiqueta.etiquetaInterna = false;
        etiqueta.atualizarQuantidadeEtiquetasInternasImpressas = false;
        etiqueta.parametrosAdicionais.reset();
    }
    const QString alias = etq.dataBaseName.trimmed();
    dataBaseNameThread = alias.isEmpty() ? QStringLiteral("data_base") : alias;
}

// The base has no database to undo anything in, so it only logs the reason; the batch class
// overrides this.
void TGeraEtiquetaTesteiraBase::cancelarImpressao(const QString& motivo) {
    qCDebug(lcGeraEtiqueta) << "cancel requested without a recording step:" << motivo;
}

void TGeraEtiquetaTesteiraBase::marcarRegistroAbate() {}

// Reached only when a derived class does not override it. It returns normally, so the executor
// still finishes the batch's completion.
void TGeraEtiquetaTesteiraBase::Execute() {
    qCWarning(lcGeraEtiqueta) << "label batch without a batch step: nothing done for box"
                              << etiqueta.numeroCaixa;
}

// --- window steps ------------------------------------------------------------------------------

bool TGeraEtiquetaTesteiraBase::executarNaJanela(const std::function<void()>& passo) {
    // Steps capture the window's widgets: without the window's guard they could outlive it.
    if (etiqueta.janela.contexto.isModule()) {
        qCWarning(lcGeraEtiqueta) << "window step given without its window: skipped";
        return false;
    }
    // Blocking keeps this thread here until the step has run or been refused, so a step may
    // capture the batch by its bare pointer.
    const bool executado = pa::callOnUi(etiqueta.janela.contexto, passo, pa::UiCallMode::Blocking);
    if (!executado) qCDebug(lcGeraEtiqueta) << "window step skipped: the station is closed";
    return executado;
}

// For steps that only refresh the display: a failed gauge or query is logged and must not end a
// batch whose label may already be recorded. The result is dropped too, so a closed window counts
// as nothing to do.
void TGeraEtiquetaTesteiraBase::executarNaJanelaIgnorandoErros(const char* nome,
                                                               const std::function<void()>& passo) {
    try {
        executarNaJanela(passo);
    } catch (const std::exception& e) {
        qCWarning(lcGeraEtiqueta) << "window step" << nome << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcGeraEtiqueta) << "window step" << nome << "failed";
    }
}

void TGeraEtiquetaTesteiraBase::mostrarMensagem() {
    // Copied to locals so that the lambda holds its own values and does not touch the batch's
    // fields from the user-interface thread.
    const QString texto = mensagemSincronizada;
    const int fonte = tamanhoFonteMsg;
    const bool som = disparaSomErro;
    bool mostrada = false;
    try {
        mostrada = pa::callOnUi(etiqueta.janela.contexto, [=] { ExibeMensagemPadrao(texto, fonte, som); });
    } catch (const std::exception& e) {
        qCWarning(lcGeraEtiqueta) << "message box failed:" << e.what();
        // The failure has just been logged, so the warning below is kept for a box that was
        // refused because its window or the module is gone.
        mostrada = true;
    }
    // Nobody is left to read it (station closed, module unloading): the log keeps it.
    if (!mostrada) qCWarning(lcGeraEtiqueta).noquote() << "message not shown:" << texto;
}

// Goes through the fields and the virtual overload, so a derived class that overrides the one
// without arguments receives these messages as well.
void TGeraEtiquetaTesteiraBase::mostrarMensagem(const QString& texto, int tamanhoFonte, bool somErro) {
    mensagemSincronizada = texto;
    tamanhoFonteMsg = tamanhoFonte;
    disparaSomErro = somErro;
    mostrarMensagem();
}

void TGeraEtiquetaTesteiraBase::iniciarProgresso() {
    // Calling an empty std::function would throw; testing it first also spares the switch to the
    // user-interface thread. The other window steps do the same.
    if (!etiqueta.janela.iniciarProgresso) return;
    const int maximo = etiqueta.qtdEtiquetas;
    executarNaJanelaIgnorandoErros("progress", [this, maximo] { etiqueta.janela.iniciarProgresso(maximo); });
}

void TGeraEtiquetaTesteiraBase::avancarProgresso() {
    if (!etiqueta.janela.avancarProgresso) return;
    executarNaJanelaIgnorandoErros("progress step", [this] { etiqueta.janela.avancarProgresso(); });
}

void TGeraEtiquetaTesteiraBase::mostrarStatus(const QString& texto) {
    if (!etiqueta.janela.textoStatus) return;
    executarNaJanelaIgnorandoErros("status", [this, texto] { etiqueta.janela.textoStatus(texto); });
}

void TGeraEtiquetaTesteiraBase::reabrirRastreabilidade() {
    if (!etiqueta.janela.reabrirRastreabilidade) return;
    executarNaJanelaIgnorandoErros("traceability", [this] { etiqueta.janela.reabrirRastreabilidade(); });
}

void TGeraEtiquetaTesteiraBase::reabrirResumo() {
    if (!etiqueta.janela.reabrirResumo) return;
    executarNaJanelaIgnorandoErros("summary", [this] { etiqueta.janela.reabrirResumo(); });
}

// Unlike the other reopening steps, a failure here reaches the operator. The message is raised
// after the handlers have ended, and only for an exception: a step skipped because the window
// closed leaves falhou false.
void TGeraEtiquetaTesteiraBase::reabrirBuscaPallet() {
    if (!etiqueta.janela.reabrirBuscaPallet) return;
    bool falhou = false;
    try {
        executarNaJanela([this] { etiqueta.janela.reabrirBuscaPallet(); });
    } catch (const std::exception& e) {
        qCWarning(lcGeraEtiqueta) << "pallet query not reopened:" << e.what();
        falhou = true;
    } catch (...) {
        falhou = true;
    }
    if (falhou) mostrarMensagem(QStringLiteral("Problemas com a impressão da Etiqueta Pallet!"), 20, true);
}

void TGeraEtiquetaTesteiraBase::atualizarSaldoProducao() {
    if (!etiqueta.janela.atualizarSaldoProducao) return;
    executarNaJanelaIgnorandoErros("production balance",
                                   [this] { etiqueta.janela.atualizarSaldoProducao(); });
}

void TGeraEtiquetaTesteiraBase::mostrarConfirmacaoPesagem(bool visivel) {
    if (!etiqueta.janela.confirmaPesagem) return;
    executarNaJanelaIgnorandoErros("confirmation panel",
                                   [this, visivel] { etiqueta.janela.confirmaPesagem(visivel); });
}

// --- output of print files ---------------------------------------------------------------------

bool TGeraEtiquetaTesteiraBase::enviarArquivoPorta(const QString& arquivo, const QString& porta) {
    bool erro = false;
    // True means failure throughout this method. An empty name or a missing file is reported by
    // the result alone, with no message.
    if (arquivo.isEmpty() || !QFile::exists(arquivo)) return true;

    QByteArray bruto;
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly)) {
            mostrarMensagem(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + arquivo +
                                QStringLiteral("\"!"),
                            20, true);
            return true;
        }
        // Whatever was read before a reading failure is still sent; the result is a failure.
        char buffer[16384];
        for (;;) {
            // read gives the number of bytes, 0 at the end and a negative value on error. A file
            // of 40000 bytes would come in as 16384, 16384 and 7232 when each read is full.
            const qint64 n = f.read(buffer, sizeof buffer);
            if (n < 0) {
                erro = true;
                mostrarMensagem(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo +
                                    QStringLiteral("\"!"),
                                20, true);
                break;
            }
            if (n == 0) break;
            bruto.append(buffer, n);
        }
    }
    // The lines are joined into one text: the line ends are dropped.
    QString texto = DePaginaCodigo(bruto);
    // "^XA\r\n^XZ\r\n" becomes "^XA^XZ". The destinations below, except GENERIC, then get a single
    // CR LF at the end.
    texto.remove(QLatin1Char('\r'));
    texto.remove(QLatin1Char('\n'));
    // A file with nothing but line ends sends nothing and counts as sent, unless reading it
    // failed.
    if (texto.isEmpty()) return erro;

    try {
        // GENERIC matches in any case, but TSPRN and PRN only in capitals; "prn" would go on to
        // EscreverDestino as a destination name. imprimirRaw reports no failure, so that branch
        // leaves the flag as it was. Only EscreverDestino receives bytes in the code page.
        if (porta.toUpper() == QLatin1String("GENERIC"))
            imprimirRaw(porta, texto);
        else if (porta == QLatin1String("TSPRN") || porta == QLatin1String("PRN"))
            saida::DocumentoTexto(saida::ImpressoraAtual(), texto + QStringLiteral("\r\n"));
        else
            saida::EscreverDestino(porta, ParaPaginaCodigo(texto + QStringLiteral("\r\n")));
    } catch (const ESaidaImpressora& e) {
        erro = true;
        qCWarning(lcGeraEtiqueta) << "print file to" << porta << "failed:" << e.Message();
        mostrarMensagem(MensagemFalhaSaida(e.Etapa(), porta), 20, true);
    } catch (const std::exception& e) {
        erro = true;
        qCWarning(lcGeraEtiqueta) << "print file to" << porta << "failed:" << e.what();
        // This kind of error does not say which stage failed, so the message is built for the
        // general stage.
        mostrarMensagem(MensagemFalhaSaida(TEtapaSaida::Outra, porta), 20, true);
    }
    return erro;
}

// Every failure shows one message and returns a value other than 0, since callers read 0 as
// queued.
int TGeraEtiquetaTesteiraBase::enviarArquivoSpool(const QString& arquivo, const QString& impressora) {
    const saida::TResultadoSpool r = saida::EnviarArquivoSpool(impressora, arquivo);
    if (r.etapa == saida::TEtapaSpool::Concluido) return 0;
    qCWarning(lcGeraEtiqueta) << "spool job of" << arquivo << "failed:" << r.detalhe;
    const QString codigo = QStringLiteral("\r\rCódigo Técnico do Erro => ") + QString::number(r.codigo);
    QString msg;
    switch (r.etapa) {
    case saida::TEtapaSpool::AbrirImpressora:
        msg = QStringLiteral(
            "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou "
            "use impressão diretamente para porta da Impressora selecionando por exemplo a porta "
            "\"LPT1\"!");
        break;
    case saida::TEtapaSpool::AdicionarTrabalho:
        msg = QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!") + codigo;
        break;
    case saida::TEtapaSpool::CopiarArquivo:
        msg = QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!") + codigo;
        break;
    case saida::TEtapaSpool::Escalonar:
        msg = QStringLiteral("Problemas ao escalonar impressão na fila de Impressão!") + codigo;
        break;
    // Already returned above; the case only completes the switch.
    case saida::TEtapaSpool::Concluido:
        break;
    }
    mostrarMensagem(msg, 9, true);
    // A failure may carry code 0, which would read as success, so it becomes 1; a code of 5 is
    // returned as 5.
    return r.codigo != 0 ? r.codigo : 1;
}

// --- print files -------------------------------------------------------------------------------

QString TGeraEtiquetaTesteiraBase::pastaImpressao() {
    return arquivoimpressao::PastaPrivada();
}

QString TGeraEtiquetaTesteiraBase::nomeArquivoImpressao(const QString& pasta, const QString& numeroCaixa) {
    const QString nome = arquivoimpressao::Reservar(pasta, numeroCaixa);
    // An empty name must not travel on as a path. EAbort ends the step without showing a message
    // here, so telling the operator is left to whoever catches it.
    if (nome.isEmpty()) throw EAbort();
    return nome;
}
