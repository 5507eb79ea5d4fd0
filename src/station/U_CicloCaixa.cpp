#include "U_CicloCaixa.h"

#include "U_ConsultasEstacao.h"
#include "U_DiarioOffline.h"

void TContextoCaixa::CriaQuerys() {
    // Q_Aux takes a text per use.
    Q_DetalhesProduto.SQL.SetText(consultas::DetalhesProduto());
    Q_OrdemProducao.SQL.SetText(consultas::OrdemProducao());
    Q_Prioridade_OP.SQL.SetText(consultas::Prioridade_OP());
    Q_OrdemProducaoDefault.SQL.SetText(consultas::OrdemProducaoDefault());
    Q_InsereLoteEntrada.SQL.SetText(consultas::InsereLoteEntrada());
    Q_Tara.SQL.SetText(consultas::Tara());
    Q_InsereProducao_Automatica.SQL.SetText(SqlInsereProducaoAutomatica(false));
    Q_Layout_Ordem.SQL.SetText(consultas::Layout_Ordem());
    Q_Layout.SQL.SetText(consultas::Layout());
    Q_Balanca.SQL.SetText(consultas::Balanca());
    Q_ListaBalanca.SQL.SetText(consultas::ListaBalanca());
    Q_LinhaProducao.SQL.SetText(consultas::LinhaProducao());
    Q_ParametrosPLC.SQL.SetText(consultas::ParametrosPLC());
    Q_ValidarEtiqueta.SQL.SetText(consultas::ValidarEtiqueta());
    Q_DestinoOP.SQL.SetText(consultas::DestinoOP());
    Q_LoteSeparacao.SQL.SetText(consultas::LoteSeparacao());
    Q_PreEtiquetaQtdAmostra.SQL.SetText(consultas::PreEtiquetaQtdAmostra());
    Q_PreEtiqueta.SQL.SetText(consultas::PreEtiqueta());
    Q_BuscaOPAtiva.SQL.SetText(consultas::BuscaOPAtiva());
    Q_InsereLoteSeparacao.SQL.SetText(consultas::InsereLoteSeparacao());
    Q_AlteraPreEtiqueta.SQL.SetText(consultas::AlteraPreEtiqueta());
}

namespace {
// How long a kept row is trusted: an edit of the line or the company reaches the running line
// within it.
constexpr qint64 kValidadeConstantesMs = 60 * 1000;
// Rows kept at most: a line keeps a few dozen (its line, company, products' tares and layouts) and
// one per lot it fills; a fast line opens lots by the hundred in a minute, each kept for nothing
// once filled. Past it, all are read again.
constexpr int kMaxConstantes = 128;
} // namespace

void TContextoCaixa::VerificarIdadeConstantes() {
    if (m_idadeConstantes.isValid() && m_idadeConstantes.elapsed() < kValidadeConstantesMs) return;
    EsquecerConstantes();
}

void TContextoCaixa::EsquecerConstantes() {
    m_constantes.clear();
    ++m_geracaoConstantes;
    m_idadeConstantes.start();
}

std::optional<QVariantHash> TContextoCaixa::ConstanteGuardada(const QString& chave) {
    VerificarIdadeConstantes();
    const auto it = m_constantes.constFind(chave);
    if (it == m_constantes.constEnd()) return std::nullopt;
    return *it;
}

void TContextoCaixa::GuardarConstante(const QString& chave, const QVariantHash& linha) {
    VerificarIdadeConstantes();
    if (m_constantes.size() >= kMaxConstantes && !m_constantes.contains(chave)) EsquecerConstantes();
    m_constantes.insert(chave, linha);
}

QVariantHash TContextoCaixa::Constante(const QString& chave, const std::function<QVariantHash()>& ler) {
    if (std::optional<QVariantHash> guardada = ConstanteGuardada(chave)) return *guardada;
    const QVariantHash linha = ler();
    GuardarConstante(chave, linha);
    return linha;
}

bool TContextoCaixa::AbrirLinhaProducao(double idLinha) {
    VerificarIdadeConstantes();
    const QString parametro = QStringLiteral("id_linha_producao");
    if (!Q_LinhaProducao.Active() || m_geracaoLinhaAberta != m_geracaoConstantes ||
        Q_LinhaProducao.ParamByName(parametro).Value.toDouble() != idLinha) {
        Q_LinhaProducao.Close();
        Q_LinhaProducao.ParamByName(parametro).setAsFloat(idLinha);
        Q_LinhaProducao.Open();
        m_geracaoLinhaAberta = m_geracaoConstantes;
    }
    Q_LinhaProducao.First();
    return !Q_LinhaProducao.IsEmpty();
}
