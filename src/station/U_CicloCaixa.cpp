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
