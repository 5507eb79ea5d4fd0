#pragma once
// The SQL texts of the station's queries, each named after the query that runs it (the window's
// and the reading thread's queries take their text from here).
#include <QString>

namespace consultas {
QString Empresa();
QString TodasLinhasDoFornecedor();
QString Parametros();
QString ParametrosProducao();
QString Processo();
QString ListError();
QString LinhaProducao();
QString ParametrosPLC();
QString ListaBalanca();
QString Balanca();
QString InsereLoteEntrada();
QString Tara();
QString Layout_Ordem();
QString Layout();
QString PreEtiquetaQtdAmostra();
QString OrdemProducaoDefault();
QString Prioridade_OP();
QString OrdemProducao();
// The same for up to kOrdensCandidatas candidates given as its values :candidata_1 … (the unused
// ones null).
constexpr int kOrdensCandidatas = 8;
QString OrdemProducaoCandidatas();
QString DetalhesProduto();
QString ValidarEtiqueta();
QString DestinoOP();
QString LoteSeparacao();
QString PreEtiqueta();
QString BuscaOPAtiva();
QString InsereLoteSeparacao();
QString AlteraPreEtiqueta();
} // namespace consultas
