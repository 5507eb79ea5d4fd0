/*
 * Looks up the error layout of a line and prints error labels by filling in a label request for
 * the shared label generator. Printing blocks the calling thread until the batch is over. Failures
 * that surface as a std::exception are turned into false here and do not reach the caller.
 */
#include "U_EtiquetaErro.h"

#include "P_Query.h"
#include "P_ThreadRegistry.h"
#include "U_Datamodule_Library.h"
#include "U_GeraEtiquetaProducao.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEtiquetaErro, "pa.station.etiqueta_erro")

double LayoutErroDaLinha(double idLinha) {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT id_layout_pre_etq_erro FROM zelta_pcp.linha_producao\n"
                                 " WHERE id_linha_producao = :id_linha_producao"));
    q.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(idLinha);
    q.Open();
    // Without a row there is no field to read, so emptiness is tested before Fields(0) is touched.
    return q.IsEmpty() ? 0 : q.Fields(0).AsFloat();
}

bool ImprimirEtiquetasErro(const TDestinoEtiquetaErro& destino, int qtd, double idioma,
                           const QString& numeroCaixa) {
    try {
        TEtiqueta e;
        e.janela.contexto = pa::UiContext(destino.contexto);
        e.imprimeTesteira = true;
        e.geraLoteEntrada = e.validaTesteira = e.atualizaPrateleira = e.validaPeso = false;
        e.validaPcPrdRastreabilidade = false;
        e.atualizaLoteAbate = 0;
        e.sqlFixaImpressao.clear();
        e.portaImpressora = destino.portaImpressora;
        e.idLayoutImpressao = destino.idLayout;
        e.nomeTerminal = destino.nomeTerminal;
        e.idLayoutImpressaoSecundaria = 0;
        e.codigoEmpresa = EmpresaAtual();
        // An idioma of 0 is replaced by 14; another value, such as 3, goes through unchanged.
        e.idIdioma = idioma != 0 ? idioma : 14.0;
        e.qtdEtiquetas = qtd;
        e.usaSpoolImpressora = true;
        e.numeroCaixa = numeroCaixa;
        e.dataBaseName = QStringLiteral("data_base");
        const std::shared_ptr<pa::Completion> lote = TGeraEtiquetaTesteira::CriarEtq(e, false);
        // No Completion means there is no batch to wait for.
        if (!lote) return false;
        pa::ThreadRegistry::waitFor(lote, -1);
        return true;
    } catch (const std::exception& ex) {
        qCWarning(lcEtiquetaErro) << "error label of" << numeroCaixa << "not printed:" << ex.what();
        return false;
    }
}
