/*
 * Prints one label from a JSON record and returns an exit code. Station and database defaults fill
 * a TEtiqueta first, then a name-to-setter table writes the record's fields over them, so the
 * record wins. The filled label goes to a batch that runs on another thread, while the caller
 * waits on a completion object. The two sides meet only in a mutex-guarded result that both own,
 * which the batch completes in its destructor. One line then reports the outcome: 0 for printed, 1
 * for not printed, 2 for bad input or no printer, 3 for a database error.
 */
#include "EH_ImpressaoEtiqueta.h"

#include "EH_Sessao.h"
#include "P_Query.h"
#include "P_ThreadRegistry.h"
#include "U_Datamodule_Library.h"
#include "U_EtiquetaZPL.h"
#include "U_GeraEtiquetaProducao.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcImpressaoEtiqueta, "pa.erphost.impressaoetiqueta")

namespace erphost {

namespace {

// Returns the code it is given, so a caller can report on stderr and leave in a single return
// statement.
int falha(int codigo, const QString& mensagem) {
    std::fprintf(stderr, "erp-host: %s\n", mensagem.toUtf8().constData());
    return codigo;
}

// ---- the record's fields by their names -----------------------------------------------------

using Atribuir = std::function<bool(TEtiqueta&, const QJsonValue&)>;

// Takes 0 and 1 as well as true and false. A 2 or the text "true" is refused and leaves the field
// as it was.
bool lerValor(const QJsonValue& v, bool& destino) {
    if (v.isBool())
        destino = v.toBool();
    else if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1))
        destino = v.toDouble() == 1;
    else
        return false;
    return true;
}
bool lerValor(const QJsonValue& v, double& destino) {
    if (!v.isDouble()) return false;
    destino = v.toDouble();
    return true;
}
// The range is checked before the cast because converting an out-of-range double to an integer is
// undefined behaviour. For an int, 3.0 is stored as 3, while 2.5 and 3000000000 are refused rather
// than rounded or wrapped.
template <class I> bool lerInteiro(const QJsonValue& v, I& destino) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (d != std::trunc(d) || d < double(std::numeric_limits<I>::min()) ||
        d > double(std::numeric_limits<I>::max()))
        return false;
    destino = I(d);
    return true;
}
bool lerValor(const QJsonValue& v, int& destino) {
    return lerInteiro(v, destino);
}
// Identifiers may arrive as JSON numbers even though the field is text, so numbers are converted.
// Null empties the text, which also wipes a default set earlier.
bool lerValor(const QJsonValue& v, QString& destino) {
    if (v.isString())
        destino = v.toString();
    else if (v.isDouble())
        destino = TextoIdentificador(v.toDouble());
    else if (v.isNull())
        destino.clear();
    else
        return false;
    return true;
}
// The first format that fits the whole text wins. "2024-05-10" fails both formats with a time and
// matches the third, giving midnight; "03/04/2024" is read day first, as 3 April. Text that fits
// none gives an invalid QDateTime, which the caller must test.
QDateTime lerData(const QString& texto) {
    for (const char* formato :
         {"yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy"}) {
        const QDateTime d = QDateTime::fromString(texto.trimmed(), QString::fromLatin1(formato));
        if (d.isValid()) return d;
    }
    return {};
}
// Null is the way to clear a date. An empty string fits no format and is refused.
bool lerValor(const QJsonValue& v, QDateTime& destino) {
    if (v.isNull()) {
        destino = QDateTime();
        return true;
    }
    if (!v.isString()) return false;
    destino = lerData(v.toString());
    return destino.isValid();
}
// A nullable value: null, a number, a text (a date as text stays a text: the layouts bind it by
// its parameter's type).
bool lerValor(const QJsonValue& v, QVariant& destino) {
    if (v.isNull())
        destino = QVariant();
    else if (v.isDouble())
        destino = v.toDouble();
    else if (v.isString())
        destino = v.toString();
    else if (v.isBool())
        destino = v.toBool() ? 1 : 0;
    else
        return false;
    return true;
}

// Binds a member pointer into a setter, and the member's type picks the lerValor overload at
// compile time. A field of a type without an overload does not compile, because a non-const
// reference cannot bind through a conversion. A new overload has to be declared above this
// template to be found.
template <class T> Atribuir campo(T TEtiqueta::*membro) {
    return [membro](TEtiqueta& e, const QJsonValue& v) { return lerValor(v, e.*membro); };
}

// The key is the member's own name turned into text, so JSON keys are case-sensitive and renaming
// a member in TEtiqueta renames the key that records must use.
#define PA_CAMPO(nome)                                                                                       \
    { QStringLiteral(#nome), campo(&TEtiqueta::nome) }

// Built on the first call and shared afterwards. It is also the list of what a record may set: a
// TEtiqueta member left out, such as idLoteEntradaGerado, is rejected as an unknown key.
const std::map<QString, Atribuir>& campos() {
    static const std::map<QString, Atribuir> tabela{
        PA_CAMPO(geraLoteEntrada),
        PA_CAMPO(geraProducaoAutomatica),
        PA_CAMPO(validaTesteira),
        PA_CAMPO(seta2ViaImpressa),
        PA_CAMPO(idMotivoSegundaVia),
        PA_CAMPO(validaPcPrdRastreabilidade),
        PA_CAMPO(atualizaPrateleira),
        PA_CAMPO(usaSpoolImpressora),
        PA_CAMPO(imprimeTesteira),
        PA_CAMPO(utilizaRendimento),
        PA_CAMPO(OrdemProducaoGenerica),
        PA_CAMPO(qtdEtiquetas),
        PA_CAMPO(validaQtdMinima),
        PA_CAMPO(qtdPcMinima),
        PA_CAMPO(validaQtdMaxima),
        PA_CAMPO(qtdPcMaxima),
        PA_CAMPO(validaPesoMinimoMaximo),
        PA_CAMPO(pesoMinimo),
        PA_CAMPO(pesoMaximo),
        PA_CAMPO(ImprimePallet),
        PA_CAMPO(PreEtiquetaID),
        PA_CAMPO(PreEtiquetaQtdePecas),
        PA_CAMPO(PreEtiquetasLeitura),
        PA_CAMPO(origemProcessoLinha),
        PA_CAMPO(operacaoProcessoTela),
        PA_CAMPO(sequencialProduto),
        PA_CAMPO(codigoProduto),
        PA_CAMPO(unidadeMedidaProduto),
        PA_CAMPO(tipoPrateleira),
        PA_CAMPO(portaImpressora),
        PA_CAMPO(qtdPC),
        PA_CAMPO(validaTara),
        PA_CAMPO(tara),
        PA_CAMPO(taraEmbalagem),
        PA_CAMPO(taraCaixa),
        PA_CAMPO(validaPeso),
        PA_CAMPO(pesoLiquido),
        PA_CAMPO(pesoBruto),
        PA_CAMPO(dataProducao),
        PA_CAMPO(dataImpressa),
        PA_CAMPO(validarDataValidade),
        PA_CAMPO(dataValidade),
        PA_CAMPO(dataAbate),
        PA_CAMPO(dataCongelamento),
        PA_CAMPO(sexo),
        PA_CAMPO(producao),
        PA_CAMPO(reimpressao),
        PA_CAMPO(reprocessamento),
        PA_CAMPO(reclassificacao),
        PA_CAMPO(tipoMovimento),
        PA_CAMPO(especieMovimento),
        PA_CAMPO(numeroCaixa),
        PA_CAMPO(codigoSif),
        PA_CAMPO(numeroLote),
        PA_CAMPO(idParametroLote),
        PA_CAMPO(idLocalProducao),
        PA_CAMPO(tipoEmbalagem),
        PA_CAMPO(idOrdemVenda),
        PA_CAMPO(idTabelaPcp),
        PA_CAMPO(idItemTabelaPcp),
        PA_CAMPO(idLoteAnteriorRep),
        PA_CAMPO(cracha),
        PA_CAMPO(idCarcacaPesagem),
        PA_CAMPO(idLoteEntrada),
        PA_CAMPO(banda),
        PA_CAMPO(idLinhaProducao),
        PA_CAMPO(codigoEmpresa),
        PA_CAMPO(validaIdiomaProduto),
        PA_CAMPO(idIdioma),
        PA_CAMPO(idLayoutImpressao),
        PA_CAMPO(idLayoutImpressaoSecundaria),
        PA_CAMPO(imprimeCodigoFabricaCodBar),
        PA_CAMPO(codigoFabricaCodBar),
        PA_CAMPO(sqlFixaImpressao),
        PA_CAMPO(codigoCliente),
        PA_CAMPO(codigoProdutoSimilar),
        PA_CAMPO(sequencialProdutoSimilar),
        PA_CAMPO(idPallet),
        PA_CAMPO(idGancheira),
        PA_CAMPO(nomeTerminal),
        PA_CAMPO(pesoPadraoReal),
        PA_CAMPO(utilizaProcessoProducao),
        PA_CAMPO(idProcesso),
        PA_CAMPO(agruparProcesso),
        PA_CAMPO(qtdeVara),
        PA_CAMPO(idRecipienteIndustrial),
        PA_CAMPO(taraTotalVara),
        PA_CAMPO(pesoRecipiente),
        PA_CAMPO(rastreabilidade),
        PA_CAMPO(setaImpressaoClassificacaoFinalRastreabilidade),
        PA_CAMPO(codigoBarrasEtiquetaInterna),
        PA_CAMPO(idRecepcaoOrigem),
        PA_CAMPO(idRastreioOrigem),
        PA_CAMPO(etiquetaRetornoMateriaPrima),
        PA_CAMPO(pesoRetornoMateriaPrima),
        PA_CAMPO(qtdeEtiquetaRetorno),
    };
    return tabela;
}

#undef PA_CAMPO

// ---- the batch --------------------------------------------------------------------------------

struct Resultado {
    std::mutex mutex;
    QStringList mensagens;
    QStringList cancelamentos;
    QString numeroCaixa;
    QVariant idLoteEntrada;
    bool validou = false;
    // Also true when the label was told not to print (imprimeTesteira false), so such a batch can
    // still count as a success.
    bool impresso = false;
    bool executou = false;
    std::shared_ptr<pa::Completion> fim = std::make_shared<pa::Completion>();
};

// The batch frees itself on the label thread once it has ended; what the host reports is handed
// over as it goes, so the host never reads the freed batch.
class LoteDoHost : public TGeraEtiquetaTesteira {
public:
    explicit LoteDoHost(std::shared_ptr<Resultado> r) : m_r(std::move(r)) {}
    // The outcome is copied here because the base class members still exist at this point and are
    // gone once the base destructor has run. The inner block releases the mutex before finish()
    // wakes the waiter, which locks it next. Since finish() is called from the destructor, the
    // wait also ends for a batch destroyed without ever executing.
    ~LoteDoHost() override {
        {
            std::lock_guard<std::mutex> l(m_r->mutex);
            m_r->numeroCaixa = etiqueta.numeroCaixa;
            m_r->idLoteEntrada = etiqueta.idLoteEntradaGerado;
            m_r->validou = validouEtq;
            m_r->impresso = etiquetaImpressa || !etiqueta.imprimeTesteira;
        }
        m_r->fim->finish();
    }
    // The lock covers only the flag. Held across the base call, it would block the overrides
    // below, which take the same non-recursive mutex while the batch runs.
    void Execute() override {
        {
            std::lock_guard<std::mutex> l(m_r->mutex);
            m_r->executou = true;
        }
        TGeraEtiquetaTesteira::Execute();
    }
    // Shown as the headless station shows its message boxes, and kept for the result line.
    void mostrarMensagem() override {
        {
            std::lock_guard<std::mutex> l(m_r->mutex);
            m_r->mensagens << mensagemSincronizada;
        }
        TGeraEtiquetaTesteiraBase::mostrarMensagem();
    }
    void cancelarImpressao(const QString& motivo) override {
        {
            std::lock_guard<std::mutex> l(m_r->mutex);
            m_r->cancelamentos << motivo;
        }
        TGeraEtiquetaTesteira::cancelarImpressao(motivo);
    }

private:
    std::shared_ptr<Resultado> m_r;
};

// Keeps a result on one output line: "a\r\n  b" becomes "a b".
QString umaLinha(QString texto) {
    return texto.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .simplified();
}

} // namespace

int ImprimirEtiqueta(const QString& arquivo, const QString& conexao, double empresa) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return falha(2,
                     QStringLiteral("--print-label: %1 não pode ser lido: %2").arg(arquivo, f.errorString()));
    QJsonParseError erroJson{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &erroJson);
    // Valid JSON that is not an object, such as [1], has no parser error text, so the message says
    // "outro valor" instead.
    if (erroJson.error != QJsonParseError::NoError || !doc.isObject())
        return falha(2, QStringLiteral("--print-label: %1 não é um objeto JSON (%2, posição %3)")
                            .arg(arquivo, erroJson.error != QJsonParseError::NoError
                                              ? erroJson.errorString()
                                              : QStringLiteral("outro valor"))
                            .arg(erroJson.offset));

    // Opened only after the file has parsed, so a malformed file is reported without a session. As
    // a local of this function it lasts until the batch has ended.
    SessaoModulo sessao(conexao, empresa);
    TEtiqueta e;
    QString estacaoSemLinha;
    try {
        // What the ERP's own screens fill in when the record does not say otherwise: one label, on
        // this station's printer, in the host session's company, dated by the database's clock.
        e.imprimeTesteira = true;
        e.qtdEtiquetas = 1;
        e.nomeTerminal = NomeEstacao();
        e.codigoEmpresa = empresa;
        e.dataProducao = e.dataImpressa = DataHoraServidor();
        // The default printer is looked up before the record is applied, with the host's own
        // station and company. A nomeTerminal or codigoEmpresa in the record therefore does not
        // change which row is read.
        pa::TQuery q;
        q.SQL.SetText(QStringLiteral("SELECT porta_impressora_1 FROM zelta_pcp.parametro_balanca\n"
                                     " WHERE estacao = :estacao AND codigo_empresa = :empresa"));
        q.ParamByName(QStringLiteral("estacao")).setAsString(e.nomeTerminal);
        q.ParamByName(QStringLiteral("empresa")).setAsFloat(empresa);
        q.Open();
        // A station without a row is not an error yet, because the record may name portaImpressora
        // itself. The name is kept only to choose the message further down.
        if (!q.IsEmpty())
            e.portaImpressora = q.Fields(0).AsString().trimmed();
        else
            estacaoSemLinha = e.nomeTerminal;
    } catch (const pa::Exception& ex) {
        return falha(3, QStringLiteral("banco de dados indisponível: %1").arg(umaLinha(ex.Message())));
    }
    const QJsonObject obj = doc.object();
    // The first unknown key or unusable value ends the run before any batch exists, so a misspelt
    // field cannot be silently ignored.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const auto c = campos().find(it.key());
        if (c == campos().end())
            return falha(
                2,
                QStringLiteral("--print-label: \"%1\" não é um campo do registro da etiqueta").arg(it.key()));
        if (!c->second(e, it.value()))
            return falha(2, QStringLiteral("--print-label: valor inválido para \"%1\"").arg(it.key()));
    }
    // Tested after the record is applied, since the record can supply the printer or blank out the
    // station's.
    if (e.portaImpressora.trimmed().isEmpty())
        return falha(2,
                     estacaoSemLinha.isEmpty()
                         ? QStringLiteral("--print-label: a estação não tem impressora (porta_impressora_1)")
                         : QStringLiteral("--print-label: a estação \"%1\" não tem parâmetros em "
                                          "zelta_pcp.parametro_balanca; informe portaImpressora")
                               .arg(estacaoSemLinha));

    auto r = std::make_shared<Resultado>();
    {
        auto lote = std::make_unique<LoteDoHost>(r);
        lote->copiarEtiqueta(e, false);
        // Ownership moves to the batch machinery here. From this point the host reads only r,
        // never the batch.
        TGeraEtiquetaTesteira::Iniciar(std::move(lote));
    }
    // The batch's messages are shown on this thread: its event loop runs while it waits.
    pa::ThreadRegistry::waitFor(r->fim, -1);

    std::lock_guard<std::mutex> l(r->mutex);
    // Tells a batch destroyed without running from one that ran and failed.
    if (!r->executou) return falha(1, QStringLiteral("--print-label: o lote de etiquetas não foi executado"));
    const QString lote = r->idLoteEntrada.isNull() || !r->idLoteEntrada.isValid()
                             ? QStringLiteral("nenhum")
                             : TextoIdentificador(r->idLoteEntrada.toDouble());
    // All three conditions are needed: a single cancellation makes the result a failure even if a
    // label was printed. Messages alone do not, so a batch that showed a warning and printed still
    // returns 0.
    if (r->validou && r->impresso && r->cancelamentos.isEmpty()) {
        std::printf("%s\n",
                    QStringLiteral("Etiqueta impressa: caixa %1, lote_entrada %2")
                        .arg(r->numeroCaixa.isEmpty() ? QStringLiteral("(sem número)") : r->numeroCaixa, lote)
                        .toUtf8()
                        .constData());
        std::fflush(stdout);
        return 0;
    }
    // Only the first message and the first cancellation reason are reported. This line goes to
    // stdout like the success line, whereas falha writes to stderr.
    const QString mensagem =
        r->mensagens.isEmpty() ? QStringLiteral("(sem mensagem)") : umaLinha(r->mensagens.first());
    const QString motivo =
        r->cancelamentos.isEmpty() ? QStringLiteral("nenhum") : umaLinha(r->cancelamentos.first());
    std::printf("%s\n", QStringLiteral("Etiqueta não impressa: caixa %1: %2 (cancelamento: %3)")
                            .arg(r->numeroCaixa.isEmpty() ? QStringLiteral("(sem número)") : r->numeroCaixa,
                                 mensagem, motivo)
                            .toUtf8()
                            .constData());
    std::fflush(stdout);
    return 1;
}

} // namespace erphost
