-- Production lines, their users, the company's production parameters, products, pre-labels,
-- production lots and the station's status rows.

ALTER TABLE zelta_fis.empresa ADD COLUMN sif INTEGER;

CREATE TABLE zelta.empresas_permitidas (
  codigo_empresa INTEGER NOT NULL
);

CREATE TABLE zelta_pcp.linha_producao (
  id_linha_producao NUMERIC PRIMARY KEY,
  codigo_empresa INTEGER NOT NULL,
  descricao VARCHAR(100) NOT NULL,
  ativa INTEGER DEFAULT 1 NOT NULL,
  codigo_almoxarifado_producao INTEGER,
  fornecedor_esteira_automat VARCHAR(30),
  utiliza_esteira_automatizada INTEGER DEFAULT 0 NOT NULL,
  id_layout_pre_etq_produto NUMERIC,
  layout_pre_etq_quantidade INTEGER,
  tipo_processo VARCHAR(1),
  codigo_fabrica INTEGER,
  desativar_controle_pc_produz INTEGER DEFAULT 0,
  permite_selecionar_op INTEGER DEFAULT 0,
  lote_abate_etiqueta_op_destino INTEGER DEFAULT 0,
  informar_qtde_pecas INTEGER DEFAULT 0,
  possui_etapas_producao INTEGER DEFAULT 0,
  localiza_op_said_prod_codbarra INTEGER DEFAULT 0,
  identifica_produto_produzir INTEGER DEFAULT 0,
  permite_alt_dt_impres_sd_prd INTEGER DEFAULT 0,
  id_layout_etq_entrada_desossa NUMERIC,
  id_layout_pre_etq_erro NUMERIC,
  imprime_etiqueta_erro INTEGER DEFAULT 0,
  timeout_pesagem INTEGER,
  host_automatizacao VARCHAR(100),
  port_automatizacao INTEGER
);

CREATE TABLE zelta_pcp.usuario_linha_producao (
  usuario VARCHAR(30) NOT NULL,
  id_linha_producao NUMERIC NOT NULL
);

CREATE TABLE zelta_pcp.parametros (
  codigo_empresa INTEGER PRIMARY KEY,
  producao INTEGER,
  hora_inicio_dia VARCHAR(5),
  habilitado_ue INTEGER DEFAULT 0
);

CREATE TABLE zelta_pcp.parametro_numero_etiqueta (
  codigo_empresa INTEGER PRIMARY KEY,
  formato_numero_caixa VARCHAR(30),
  imprime_empresa INTEGER DEFAULT 0
);

CREATE TABLE zelta_pcp.processo (
  id_processo NUMERIC PRIMARY KEY,
  descricao VARCHAR(100),
  pesagem_saida VARCHAR(1),
  codigo_almoxarifado INTEGER
);

CREATE TABLE zelta_pcp.linha_producao_processo (
  id_linha_producao NUMERIC NOT NULL,
  id_processo NUMERIC NOT NULL,
  sequencia INTEGER
);

CREATE TABLE zelta_ven.produto (
  sequencial_produto NUMERIC PRIMARY KEY,
  codigo_produto VARCHAR(20) NOT NULL,
  descricao VARCHAR(200),
  codigo_empresa INTEGER,
  tara_producao NUMERIC DEFAULT 0,
  peso_liquido NUMERIC,
  permite_peso_padrao INTEGER DEFAULT 0,
  tipo_peso_padrao VARCHAR(1),
  variacao_peso_padrao_minimo NUMERIC,
  variacao_peso_padrao_maximo NUMERIC,
  ativo INTEGER DEFAULT 1
);

CREATE TABLE zelta_pcp.pre_etiqueta (
  id_pre_etiqueta NUMERIC PRIMARY KEY,
  id_linha_producao NUMERIC,
  sequencial_produto NUMERIC,
  peso_liquido NUMERIC,
  pecas INTEGER,
  id_tabela_pcp NUMERIC,
  amostra VARCHAR(1),
  data_coleta_amostra TIMESTAMP,
  id_lote_separacao NUMERIC,
  sequencia_lote INTEGER,
  data_criacao TIMESTAMP
);

CREATE TABLE zelta_pcp.lote_entrada (
  id_lote_entrada NUMERIC PRIMARY KEY,
  numero_caixa VARCHAR(30),
  data_producao TIMESTAMP,
  sequencial_produto NUMERIC,
  peso NUMERIC,
  tipo_movimento INTEGER,
  especie_movimento VARCHAR(10),
  data_validade TIMESTAMP,
  quantidade NUMERIC,
  tipo_embalagem VARCHAR(2),
  tara_total NUMERIC,
  reprocessamento INTEGER DEFAULT 0,
  reimpressao INTEGER DEFAULT 0,
  codigo_almoxarifado INTEGER,
  tara_embalagem NUMERIC,
  tara_caixa NUMERIC,
  data_etiqueta TIMESTAMP,
  id_idioma NUMERIC,
  data_impressa TIMESTAMP,
  sexo VARCHAR(1),
  origem VARCHAR(1),
  nome_terminal VARCHAR(100),
  id_tabela_pcp NUMERIC,
  id_item_tabela_pcp NUMERIC,
  id_parametro_lote NUMERIC,
  id_linha_producao NUMERIC,
  codigo_sif INTEGER,
  id_ordem_venda NUMERIC,
  data_abate TIMESTAMP,
  peso_padrao_real NUMERIC,
  id_processo NUMERIC,
  estorno INTEGER DEFAULT 0,
  segunda_via INTEGER DEFAULT 0,
  producao INTEGER DEFAULT 1,
  liberado INTEGER DEFAULT 0,
  usuario_criacao VARCHAR(30),
  utiliza_processo_producao INTEGER DEFAULT 0,
  peso_recipiente NUMERIC DEFAULT 0,
  qtde_vara NUMERIC DEFAULT 0,
  tara_total_vara NUMERIC DEFAULT 0
);

CREATE TABLE zelta_pcp.producao_automatica (
  id_producao_automatica NUMERIC PRIMARY KEY,
  id_linha_producao NUMERIC,
  id_pre_etiqueta NUMERIC,
  id_lote_entrada NUMERIC,
  data_producao TIMESTAMP,
  data_criacao TIMESTAMP NOT NULL,
  usuario_criacao VARCHAR(30),
  string_plc VARCHAR(400),
  mensagem_erro VARCHAR(4000),
  id_tabela_pcp NUMERIC,
  origem_automatica INTEGER DEFAULT 1
);

{SEQUENCE zelta_pcp.sq_producao_automatica};
