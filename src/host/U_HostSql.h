/*
 * Holds the SQL text that the host routines hand to their queries. A :NAME is a value bound at
 * execution, while %1 is a piece of the statement itself and must be filled in with QString::arg
 * before the text reaches a query. Column aliases are part of the contract, because callers fetch
 * fields by those names.
 */
#pragma once
// Statements of the host routines, in the module's portable SQL.
#include <QString>

namespace hostsql {
inline const QString kSetRole = QStringLiteral("{CALL zelta.enable_role(:ROLE, :SENHA)}");
inline const QString kDesafioRole = QStringLiteral("SELECT {FN zelta.desafio_role} AS desafio FROM dual");
inline const QString kSetRoleResposta = QStringLiteral("{CALL zelta.enable_role_resposta(:ROLE, :RESPOSTA)}");
inline const QString kSetRoleOracle = QStringLiteral("SET ROLE ZELTA_USER IDENTIFIED BY \"%1\"");
inline const QString kSetNlsParameters = QStringLiteral("{CALL ZELTA.SET_NLS_PARAMETERS}");
inline const QString kSetEmpresa = QStringLiteral("{CALL ZELTA.PKG_ZELTA.SET_EMPRESA(:empresa)}");
inline const QString kNomeEmpresa =
    QStringLiteral("SELECT RAZAO_SOCIAL AS NOME FROM ZELTA_FIS.EMPRESA WHERE Codigo_Empresa = :empresa");
inline const QString kLogotipoEmpresa = QStringLiteral(
    "SELECT LOGOTIPO FROM ZELTA_FIS.EMPRESA WHERE CODIGO_EMPRESA = {FN ZELTA.PKG_ZELTA.GET_EMPRESA}");
// USER is a reserved word in Oracle, so the alias is accepted only in quotes.
inline const QString kUsuarioBanco = QStringLiteral("SELECT {USER} AS \"USER\" FROM dual");
inline const QString kEmpresaAtual =
    QStringLiteral("SELECT {FN ZELTA.PKG_ZELTA.Get_Empresa} AS EMPRESA FROM dual");
// A sequence name cannot be bound, hence %1: arg("SEQ_X") gives SELECT {NEXTVAL SEQ_X} AS
// SEQUENCIAL FROM dual.
inline const QString kProximoSequencial = QStringLiteral("SELECT {NEXTVAL %1} AS SEQUENCIAL FROM dual");
inline const QString kDataHoraServidor = QStringLiteral("SELECT {SYSDATE} AS \"Data\" FROM dual");
inline const QString kApagaClausulaIn = QStringLiteral("DELETE FROM ZELTA.CLAUSULA_IN WHERE CHAVE = :Chave");
inline const QString kInsereClausulaIn =
    QStringLiteral("INSERT INTO ZELTA.CLAUSULA_IN (CHAVE, %1) VALUES (:CHAVE, :DADOS)");
inline const QString kAtualizaDataUtilizacaoLayout =
    QStringLiteral("{CALL zelta_ven.pkg_layout_exp.setar_data_utilizacao(:ID_LAYOUT_EXP)}");
// LIKE treats % and _ in :NOME as wildcards, so "A_B" also matches "AXB". The delete below uses
// the same condition and therefore covers the same names.
inline const QString kLeParametrosSessao =
    QStringLiteral("SELECT name, c_value FROM zelta.zelta_session WHERE name LIKE :NOME ORDER BY n_value");
inline const QString kApagaParametrosSessao =
    QStringLiteral("DELETE FROM zelta.zelta_session WHERE name LIKE :NOME");
// The parameter is literally named 1; TF_Erro::Translate binds it under that name and reads the
// column mensagem.
inline const QString kMensagemErro =
    QStringLiteral("SELECT {FN zelta.pkg_erro.mensagem_erro}(:1) AS mensagem FROM dual");
inline const QString kGravaInconsistencia =
    QStringLiteral("{CALL ZELTA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia}");
inline const QString kZeraInconsistencia =
    QStringLiteral("{CALL ZELTA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia}");
inline const QString kApagaInconsistencias =
    QStringLiteral("DELETE FROM ZELTA_FIS.INCONSISTENCIA_CONTABILIZACAO");
// A descricao_erro of 400 characters arrives whole through i.* and cut to its first 250 as
// descricao.
inline const QString kInconsistencias =
    QStringLiteral("SELECT i.*, SUBSTR(i.descricao_erro, 1, 250) AS descricao FROM "
                   "zelta_fis.inconsistencia_contabilizacao i "
                   "ORDER BY i.data, i.especie");
} // namespace hostsql
