// The label batch: one box number per label, validation, recording, slaughter lots, shelf, second
// copies, printing and the window steps, on a worker of the module's label executor.
#include "P_Settings.h"
#include "P_Transaction.h"
#include "U_Datamodule_Library.h"
#include "U_EtiquetaZPL.h"
#include "U_ExecutorEtiquetas.h"
#include "U_GeraEtiquetaProducao.h"
#include "U_SaidaEtiquetas.h"

#include <QLoggingCategory>
#include <QThread>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

// Starts label batches and runs them one label at a time. CriarEtq copies the label into a batch
// and Iniciar sends it to the executor at once if it spools; otherwise the batch needs the
// printer's turn, which passes from batch to batch through a queue guarded by a mutex. Execute
// then numbers, validates, records and prints each label, with etiqueta and validouEtq carrying
// the state from step to step. Whatever a batch that holds the turn ends with, freeing it calls
// proximoDaFila, so the queue moves on.
Q_LOGGING_CATEGORY(lcLoteEtiquetas, "pa.labels.lote")

// --- box numbers -----------------------------------------------------------------------------------

QString FormatarNumeroCaixa(qint64 valor, const QString& mascara) {
    // An empty mask means eight digits with leading zeros: 123 becomes "00000123".
    const QString m = mascara.isEmpty() ? QStringLiteral("00000000") : mascara;
    // The mask as literal texts and digit places.
    struct TParte {
        bool lugar;
        QString texto;
    };
    std::vector<TParte> partes;
    int lugares = 0;
    int primeiroZero = -1;
    for (int i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        // Quoted text is taken literally, so a 0 or # inside it is no digit place: the mask 'L'000
        // turns 45 into "L045". A quote left open runs to the end of the mask.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int fim = int(m.indexOf(c, i + 1));
            partes.push_back({false, m.mid(i + 1, (fim < 0 ? m.size() : fim) - i - 1)});
            i = fim < 0 ? int(m.size()) : fim;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (c == QLatin1Char('0') && primeiroZero < 0) primeiroZero = lugares;
            partes.push_back({true, QString()});
            ++lugares;
        } else {
            partes.push_back({false, QString(c)});
        }
    }
    // Every place from the first "0" on is written; "#" places before it only when significant.
    QString digitos = valor == 0 ? QString() : QString::number(valor < 0 ? -valor : valor);
    // In "##0" there are three places and the first "0" is the third, so at least 3 - 2 = 1 digit
    // is written.
    const int minimo = primeiroZero < 0 ? 0 : lugares - primeiroZero;
    if (digitos.size() < minimo) digitos.prepend(QString(minimo - digitos.size(), QLatin1Char('0')));
    // Right-aligned on the places; digits beyond the places go with the first one.
    const int excesso = std::max(0, int(digitos.size()) - lugares);
    QString r;
    int lugar = 0;
    for (const TParte& p : partes) {
        if (!p.lugar) {
            r += p.texto;
            continue;
        }
        // A number longer than its mask isn't cut: 12345 on "000" has two digits too many, so "12"
        // goes in front of the first place and 3, 4 and 5 fill the places.
        if (lugar == 0 && excesso > 0) r += digitos.left(excesso);
        // The digit that belongs to this place, counted from the right. It is negative for a "#"
        // place with no digit, which then writes nothing: 7 on "##0" gives -2, -1 and 0, and only
        // the last one writes.
        const int indice = int(digitos.size()) - (lugares - lugar);
        if (indice >= excesso) r += digitos.at(indice);
        ++lugar;
    }
    if (valor < 0) r.prepend(QLatin1Char('-'));
    return r;
}

// Draws the next box number and formats it by the company's mask. An error is logged and gives an
// empty text instead of an exception.
QString TGeraEtiquetaTesteira::gerarNumeroCaixa() {
    TEtiqueta& e = etiqueta;
    try {
        // This read may fail without stopping the number: the label keeps the plant code it had.
        // The savepoint keeps the failure apart from the statements that follow.
        pa::withSavepoint(dataBaseNameThread, [&] {
            pa::TQuery q(dataBaseNameThread);
            q.SQL.Add("SELECT lp.codigo_fabrica FROM zelta_pcp.linha_producao lp "
                      "WHERE lp.id_linha_producao = :id_linha_producao");
            q.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(e.idLinhaProducao);
            q.Open();
            if (!q.IsEmpty()) e.codigoFabricaCodBar = q.Fields(0).AsString();
        });
    } catch (const std::exception& ex) {
        qCDebug(lcLoteEtiquetas) << "plant code of line" << e.idLinhaProducao << "not read:" << ex.what();
    }
    try {
        QString mascara;
        bool imprimeEmpresa = false;
        {
            // The id is written with 15 digits because the default of 6 would turn 1234567 into
            // 1.23457e+06.
            const QVariant empresa = BuscaCampo(
                QStringLiteral("ZELTA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                QStringLiteral("ID_LINHA_PRODUCAO"), QString(), QString::number(e.idLinhaProducao, 'g', 15));
            pa::TQuery q(dataBaseNameThread);
            q.SQL.Add("SELECT p.formato_numero_caixa, p.imprime_empresa, e.sif "
                      "FROM zelta_pcp.parametro_numero_etiqueta p, zelta_fis.empresa e "
                      "WHERE p.codigo_empresa = e.codigo_empresa AND e.codigo_empresa = :codigo_empresa");
            q.ParamByName(QStringLiteral("codigo_empresa")).setDataType(pa::ftFloat).setValue(empresa);
            q.Open();
            // Without settings for the company, the mask stays empty and no plant code is added.
            if (!q.IsEmpty()) {
                mascara = q.FieldByName(QStringLiteral("formato_numero_caixa")).AsString();
                imprimeEmpresa = q.FieldByName(QStringLiteral("imprime_empresa")).AsInteger() == 1;
            }
        }
        // Drawn after the settings are read, so a failure in reading them uses up no number.
        const auto valor = qint64(ProximoSequencial(QStringLiteral("ZELTA_PCP.SQ_NUMERO_CAIXA")));
        QString numero = FormatarNumeroCaixa(valor, mascara);
        // The plant code follows in at least three digits: number 1234 with an empty mask and
        // plant "7" gives "00001234007". A code that isn't a number throws, and the handler below
        // returns the empty text.
        if (imprimeEmpresa) {
            bool ok = false;
            const double fabrica = e.codigoFabricaCodBar.trimmed().toDouble(&ok);
            if (!ok)
                throw pa::Exception(
                    QStringLiteral("Código de fábrica inválido: '%1'").arg(e.codigoFabricaCodBar));
            numero += FormatarNumeroCaixa(qint64(std::llround(fabrica)), QStringLiteral("000"));
        }
        return numero;
    } catch (const std::exception& ex) {
        qCWarning(lcLoteEtiquetas) << "box number not drawn:" << ex.what();
        return QString();
    }
}

// --- the batch -----------------------------------------------------------------------------------

namespace {

// Batches that do not spool, waiting for the one running at the printer.
struct TFilaImpressora {
    // Guards both members below. ocupada stays true while the turn passes from one batch to the
    // next, and falls back to false only when nobody is waiting.
    std::mutex mutex;
    bool ocupada = false;
    std::deque<std::unique_ptr<TGeraEtiquetaTesteira>> pendentes;
};

TFilaImpressora& filaImpressora() {
    // Never freed: batches may still end while the process exits.
    static auto* f = new TFilaImpressora;
    return *f;
}

QString nomeDoLote(const TGeraEtiquetaTesteira& l) {
    return QStringLiteral("lote de etiquetas %1").arg(l.etiqueta.numeroCaixa);
}

} // namespace

// The printer's turn of a batch that does not spool: freed with the batch (after it ran, or
// dropped unrun), it hands the turn to the next waiting batch.
struct TGeraEtiquetaTesteira::TVezImpressora {
    ~TVezImpressora() { TGeraEtiquetaTesteira::proximoDaFila(); }
};

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira() = default;
// Defined here, after TVezImpressora, because destroying m_vez needs the complete type.
TGeraEtiquetaTesteira::~TGeraEtiquetaTesteira() = default;

std::shared_ptr<pa::Completion> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta& etq, bool etqInterna) {
    auto lote = std::make_unique<TGeraEtiquetaTesteira>();
    lote->copiarEtiqueta(etq, etqInterna);
    return Iniciar(std::move(lote));
}

// Takes over the batch and returns the state by which the caller can follow its end, or null when
// no batch was given. Owner and state are read first, because the batch is moved away before this
// returns.
std::shared_ptr<pa::Completion> TGeraEtiquetaTesteira::Iniciar(std::unique_ptr<TGeraEtiquetaTesteira> lote) {
    if (!lote) return nullptr;
    const void* dono = lote->etiqueta.janela.contexto.identity();
    if (lote->etiqueta.usaSpoolImpressora) return TExecutorEtiquetas::IniciarLote(std::move(lote), dono);
    std::shared_ptr<pa::Completion> estado = lote->FprocessoTerminado;
    {
        TFilaImpressora& f = filaImpressora();
        std::unique_lock<std::mutex> trava(f.mutex);
        if (f.ocupada) {
            // Known to the registry while it waits, so that closing its window asks it to stop.
            pa::ThreadRegistry::add(nomeDoLote(*lote), dono, {}, {}, estado);
            f.pendentes.push_back(std::move(lote));
            return estado;
        }
        f.ocupada = true;
    }
    // Called with the mutex released: if the batch is dropped at once, its turn is destroyed and
    // proximoDaFila locks the same mutex, which can't be locked twice by one thread.
    return enviar(std::move(lote), dono);
}

std::shared_ptr<pa::Completion> TGeraEtiquetaTesteira::enviar(std::unique_ptr<TGeraEtiquetaTesteira> lote,
                                                              const void* dono) {
    // The turn is attached only when the batch is really sent. One still waiting in the queue
    // holds none, so freeing it doesn't advance the printer.
    lote->m_vez = std::make_unique<TVezImpressora>();
    return TExecutorEtiquetas::IniciarLote(std::move(lote), dono);
}

// Passes the turn to the batch that has waited longest. ocupada is left true meanwhile, so a batch
// arriving between the unlock and enviar joins the queue instead of overtaking.
void TGeraEtiquetaTesteira::proximoDaFila() {
    std::unique_ptr<TGeraEtiquetaTesteira> proximo;
    {
        TFilaImpressora& f = filaImpressora();
        std::lock_guard<std::mutex> trava(f.mutex);
        if (f.pendentes.empty()) {
            f.ocupada = false;
            return;
        }
        proximo = std::move(f.pendentes.front());
        f.pendentes.pop_front();
    }
    const void* dono = proximo->etiqueta.janela.contexto.identity();
    enviar(std::move(proximo), dono);
}

void TGeraEtiquetaTesteira::prepararLote() {
    etiqueta.iteracaoEtiquetas = 0;
    mostrarStatus(QStringLiteral("Etiquetas : 1 de ") + QString::number(etiqueta.qtdEtiquetas));
    // A quantity of zero or less prints one label. Execute reads its total after this call for
    // that reason.
    if (etiqueta.qtdEtiquetas <= 0) etiqueta.qtdEtiquetas = 1;
    iniciarProgresso();
}

void TGeraEtiquetaTesteira::marcarSegundaVia(int valor) {
    pa::TQuery q(dataBaseNameThread);
    q.SQL.Add(
        "UPDATE zelta_pcp.lote_entrada SET segunda_via = :segunda_via WHERE numero_caixa = :numero_caixa");
    q.ParamByName(QStringLiteral("segunda_via")).setAsInteger(valor);
    q.ParamByName(QStringLiteral("numero_caixa")).setAsString(etiqueta.numeroCaixa);
    q.ExecSQL();
}

// Shows the confirmation panel for a moment and hides it again. A panel that can't be shown is
// only logged, as the label is already done by then.
void TGeraEtiquetaTesteira::confirmarPesagem() {
    if (!etiqueta.janela.confirmaPesagem) return;
    bool mostrado = false;
    try {
        mostrado = executarNaJanela([this] { etiqueta.janela.confirmaPesagem(true); });
    } catch (const std::exception& e) {
        qCDebug(lcLoteEtiquetas) << "confirmation panel not shown:" << e.what();
    }
    // The pause lets the operator see the panel: nothing to see without a display.
    if (mostrado && !pa::isHeadless()) {
        // Waits in slices of 20 ms so that a stop request cuts the pause short.
        for (int ms = 0; ms < kPausaConfirmacaoMs && !pararSolicitado(); ms += 20)
            QThread::msleep(20);
    }
    mostrarConfirmacaoPesagem(false);
}

// Adds the print attempt, successful or not, to the output record; a failure without a message of
// its own gets a general text.
void TGeraEtiquetaTesteira::registrarSaida(bool impresso) {
    const TEtiqueta& e = etiqueta;
    TEtiquetaEnviada s;
    s.quando = QDateTime::currentDateTime();
    s.impressa = impresso;
    if (!impresso)
        s.falha = mensagemSincronizada.trimmed().isEmpty() ? QStringLiteral("Falha na impressão")
                                                           : mensagemSincronizada.trimmed();
    s.destino = e.portaImpressora;
    s.deCaixa = !e.codigoProduto.isEmpty() || e.sequencialProduto != 0;
    s.numeroCaixa = e.numeroCaixa;
    s.codigoProduto = e.codigoProduto;
    s.pesoLiquido = e.pesoLiquido;
    s.pesoBruto = e.pesoBruto;
    s.dataProducao = e.dataProducao;
    s.dataValidade = e.dataValidade;
    s.numeroLote = e.numeroLote;
    s.idLinhaProducao = e.idLinhaProducao;
    s.zpl = TomarUltimoZplEnviado();
    TSaidaEtiquetas::Instancia().Registrar(s);
}

// Runs the whole batch on the worker. The order for each label matters: number, validation, lot,
// slaughter lots, shelf, print, window. A standard exception ends the batch and is logged here, so
// it doesn't reach the executor.
void TGeraEtiquetaTesteira::Execute() {
    TEtiqueta& e = etiqueta;
    // Batches that don't spool hold this lock from the first label to the last; it is released
    // when the method returns, by whichever way.
    std::unique_lock<TFixCriticalSection> travaImpressao(TFixCriticalSection::Instancia(), std::defer_lock);
    if (!e.usaSpoolImpressora) travaImpressao.lock();
    try {
        prepararLote();
        const int total = e.qtdEtiquetas;
        for (int i = 0; i < total; ++i) {
            // A stop is looked at only between labels, so a label already begun runs through its
            // steps.
            if (pararSolicitado()) break;
            ++e.iteracaoEtiquetas;
            // Left from the previous label, this flag would let a cancellation of the current one
            // reverse a reprocessing that belongs to a finished box.
            m_reprocessamentoAplicado = false;
            etiquetaImpressa = false;
            // The first label keeps a number it came with, the later ones draw their own: of three
            // labels starting with "00000050", the second and third get new numbers. An exempt
            // number stays for the whole batch.
            if (!NumeroCaixaIsento(e.numeroCaixa) && (e.numeroCaixa.isEmpty() || e.iteracaoEtiquetas > 1))
                e.numeroCaixa = gerarNumeroCaixa();

            validouEtq = true;
            e.retornoValidacaoTesteira = true;
            if (e.validaTesteira) validarEtiqueta();
            // The weight and the count come down even for a label that failed validation; only
            // then does the batch stop. With 100 left and a label of 25, 75 remain.
            if (e.etiquetaRetornoMateriaPrima) {
                e.pesoRetornoMateriaPrima -= e.pesoLiquido;
                e.qtdeEtiquetaRetorno -= 1;
                if (!validouEtq) break;
            }
            if (validouEtq && e.geraLoteEntrada) {
                e.producao = 1;
                gravarLoteEntrada();
            }
            // Not tested for validity here because somarLoteAbate does that itself. It must follow
            // gravarLoteEntrada, whose new id it uses.
            if (e.atualizaLoteAbate == 1) somarLoteAbate();
            if (validouEtq && e.atualizaPrateleira) ocuparPrateleira();
            if (validouEtq && e.imprimeTesteira) {
                // The mark on the lot and the reason for the copy are committed together, before
                // the printer is used.
                if (e.seta2ViaImpressa) {
                    pa::Transaction t(dataBaseNameThread);
                    marcarSegundaVia(1);
                    pa::TQuery q(dataBaseNameThread);
                    q.SQL.Add(
                        "INSERT INTO ZELTA_PCP.SEGUNDA_VIA (ID_LOTE_ENTRADA, ID_MOTIVO_SEGUNDA_VIA, ESTACAO) "
                        "VALUES (:ID_LOTE_ENTRADA, :ID_MOTIVO_SEGUNDA_VIA, :ESTACAO)");
                    q.ParamByName(QStringLiteral("ID_LOTE_ENTRADA"))
                        .setDataType(pa::ftFloat)
                        .setValue(e.idLoteEntrada);
                    q.ParamByName(QStringLiteral("ID_MOTIVO_SEGUNDA_VIA"))
                        .setDataType(pa::ftFloat)
                        .setValue(e.idMotivoSegundaVia);
                    q.ParamByName(QStringLiteral("ESTACAO")).setAsString(e.nomeTerminal);
                    q.ExecSQL();
                    t.Commit();
                }
                bool impresso = false;
                try {
                    // The second layout is tried only when the first one succeeded, and both must
                    // print for the label to count as printed.
                    impresso = imprimirLayout(false) && imprimirLayout(true);
                } catch (...) {
                    // An exception also leaves a failed entry in the output record before it ends
                    // the batch.
                    registrarSaida(false);
                    throw;
                }
                registrarSaida(impresso);
                // The mark was committed before printing, so a print that failed has to take it
                // back with a statement of its own.
                if (!impresso && e.seta2ViaImpressa) marcarSegundaVia(0);
            }
            e.retornoValidacaoTesteira = validouEtq;

            avancarProgresso();
            mostrarStatus(
                QStringLiteral("Etiquetas Impressas: %1 de %2").arg(e.iteracaoEtiquetas).arg(e.qtdEtiquetas));
            reabrirRastreabilidade();
            reabrirResumo();
            reabrirBuscaPallet();
            atualizarSaldoProducao();

            if (validouEtq) {
                // A label that had to print but didn't shows no confirmation and reports a failed
                // result, even though its validation passed.
                if (etiquetaImpressa || !e.imprimeTesteira)
                    confirmarPesagem();
                else
                    e.retornoValidacaoTesteira = false;
            }
        }
    } catch (const ELoteEncerrado& ex) {
        // Logged as information only: the methods here that throw it have already shown the
        // message and cancelled the label.
        qCInfo(lcLoteEtiquetas).noquote()
            << "label batch of box" << e.numeroCaixa << "ended:" << ex.Message();
    } catch (const std::exception& ex) {
        qCWarning(lcLoteEtiquetas).noquote()
            << "label batch of box" << e.numeroCaixa << "ended by an error:" << ex.what();
    }
}
