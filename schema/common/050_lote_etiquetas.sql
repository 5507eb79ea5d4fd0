-- What the label batches read and write besides the layouts: the production lot's own columns,
-- second copies, internal labels, slaughter lots of a box, shelves, slaughter registrations, the
-- lot's stock movements, the reasons a box was undone, and what the label checks read (orders
-- and their items, lot parameters, product descriptions per language, stock parameters,
-- traceability of the raw material and the return balances).
-- Tables that the order resolution reads too are created only when missing.

ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN id_lote_anterior NUMERIC;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN data_congelamento TIMESTAMP;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN id_local_producao NUMERIC;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN id_pallet NUMERIC;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN agruparprocesso VARCHAR(30);
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN id_recipiente_industrial NUMERIC;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN id_recepcao_origem NUMERIC;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN id_rastreio_origem NUMERIC;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN cancelado INTEGER DEFAULT 0;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN id_item_recepcao_produto NUMERIC;
ALTER TABLE zelta_pcp.lote_entrada ADD COLUMN id_item_lote_devolucao NUMERIC;

ALTER TABLE zelta_ven.produto ADD COLUMN codigo_almoxarifado INTEGER;
ALTER TABLE zelta_ven.produto ADD COLUMN codigo_material NUMERIC;
ALTER TABLE zelta_ven.produto ADD COLUMN id_grupo NUMERIC;
ALTER TABLE zelta_ven.produto ADD COLUMN codigo_unidade_medida VARCHAR(6);
ALTER TABLE zelta_ven.produto ADD COLUMN tipo_peca VARCHAR(10);
ALTER TABLE zelta_ven.produto ADD COLUMN tara_peca NUMERIC DEFAULT 0;

CREATE TABLE zelta_pcp.segunda_via (
  id_lote_entrada NUMERIC,
  id_motivo_segunda_via NUMERIC,
  estacao VARCHAR(100)
);

CREATE TABLE zelta_pcp.etiqueta_interna (
  id_etiqueta_interna NUMERIC PRIMARY KEY,
  id_lote_entrada NUMERIC,
  codigo_barras VARCHAR(100)
);

CREATE TABLE zelta_pcp.lote_entrada_lote_abate (
  id_lote_entrada_lote_abate NUMERIC PRIMARY KEY,
  id_lote_entrada NUMERIC NOT NULL,
  id_lote_abate NUMERIC NOT NULL,
  quantidade_peca NUMERIC
);

CREATE TABLE zelta_pcp.prateleira (
  id_prateleira NUMERIC PRIMARY KEY,
  numero_prateleira INTEGER,
  corredor INTEGER,
  sequencial_produto NUMERIC
);

CREATE TABLE zelta_pcp.item_prateleira (
  id_item_prateleira NUMERIC PRIMARY KEY,
  id_prateleira NUMERIC NOT NULL,
  ordem INTEGER NOT NULL,
  id_lote_entrada NUMERIC
);

CREATE TABLE zelta_pec.registro_abate (
  id_registro_abate NUMERIC PRIMARY KEY,
  cracha VARCHAR(30),
  data_abate TIMESTAMP,
  codigo_empresa INTEGER,
  imprimiu INTEGER DEFAULT 0,
  segunda_via INTEGER DEFAULT 0,
  usuario_segunda_via VARCHAR(30)
);

-- Stock movements of a production lot ('E' in, 'S' out).
CREATE TABLE zelta_pcp.conta_corrente_lote (
  id_conta_corrente_lote NUMERIC PRIMARY KEY,
  id_lote_entrada NUMERIC,
  id_documento_1 NUMERIC,
  id_documento_2 NUMERIC,
  id_documento_3 NUMERIC,
  id_documento_4 NUMERIC,
  id_documento_5 NUMERIC,
  sequencial_produto NUMERIC,
  codigo_almoxarifado INTEGER,
  numero_caixa VARCHAR(30),
  data_producao TIMESTAMP,
  peso NUMERIC,
  id_lote_entrada_movimento NUMERIC,
  tipo_movimento INTEGER,
  especie_movimento VARCHAR(10),
  observacao VARCHAR(400),
  entrada_saida VARCHAR(1),
  estorno INTEGER DEFAULT 0,
  data_criacao TIMESTAMP,
  usuario_criacao VARCHAR(30)
);
{SEQUENCE zelta_pcp.sq_conta_corrente_lote};

-- Why a label batch deleted a production lot it had recorded (a print or a placement failed):
-- written by the database whenever a lot is deleted while a cancellation is under way.
CREATE TABLE zelta_pcp.lote_entrada_nao_impresso (
  id_lote_entrada NUMERIC,
  numero_caixa VARCHAR(30),
  motivo VARCHAR(4000),
  data_criacao TIMESTAMP,
  usuario_criacao VARCHAR(30)
);

-- Production orders, their items and lot parameters.
CREATE TABLE IF NOT EXISTS zelta_pcp.tabela_pcp (
  id_tabela_pcp NUMERIC PRIMARY KEY,
  codigo_empresa INTEGER,
  data_programada TIMESTAMP,
  id_linha_producao NUMERIC
);

CREATE TABLE IF NOT EXISTS zelta_pcp.item_tabela_pcp (
  id_item_tabela_pcp NUMERIC PRIMARY KEY,
  id_tabela_pcp NUMERIC NOT NULL,
  sequencial_produto NUMERIC NOT NULL
);
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN situacao VARCHAR(1);
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN quantidade_produzida NUMERIC DEFAULT 0;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN quantidade_produzir NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN tolerancia NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN fator_rastreabilidade_desossa NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN id_ordem_venda NUMERIC;

CREATE TABLE IF NOT EXISTS zelta_pcp.parametro_lote (
  id_parametro_lote NUMERIC PRIMARY KEY,
  numero_lote NUMERIC
);

-- Start and stop of an order's production: an open row means the order is running.
CREATE TABLE zelta_pcp.historico_horas_tabela_pcp (
  id_historico_horas_tabela_pcp NUMERIC PRIMARY KEY,
  id_tabela_pcp NUMERIC NOT NULL,
  data_inicio TIMESTAMP NOT NULL,
  data_fim TIMESTAMP
);

CREATE TABLE zelta_pcp.ordem_producao (
  id_ordem_producao NUMERIC PRIMARY KEY,
  id_tabela_pcp NUMERIC NOT NULL,
  id_linha_producao NUMERIC,
  codigo_empresa INTEGER
);

-- Product descriptions per label language, stock parameters.
CREATE TABLE zelta_ven.produto_pcp (
  sequencial_produto NUMERIC NOT NULL,
  id_idioma NUMERIC NOT NULL,
  descricao VARCHAR(200)
);

CREATE TABLE zelta_mat.almoxarifado (
  codigo_almoxarifado INTEGER PRIMARY KEY,
  codigo_empresa INTEGER
);

CREATE TABLE zelta_mat.parametro_materiais (
  codigo_empresa INTEGER PRIMARY KEY,
  dias_futuros_estoque INTEGER
);

CREATE TABLE zelta_mat.material (
  codigo_material NUMERIC PRIMARY KEY,
  codigo_almoxarifado INTEGER
);

-- Product groups and families, the raw materials of a family (yield control), the raw materials
-- of a group and the composition groups of a product (traceability of deboning).
CREATE TABLE zelta_pcp.grupo (
  id_grupo NUMERIC PRIMARY KEY,
  id_familia NUMERIC
);

CREATE TABLE zelta_pcp.familia (
  id_familia NUMERIC PRIMARY KEY
);

CREATE TABLE zelta_pcp.familia_materia_prima (
  id_familia NUMERIC NOT NULL,
  codigo_material NUMERIC NOT NULL
);

CREATE TABLE zelta_pcp.grupo_materia_prima (
  id_grupo NUMERIC NOT NULL,
  codigo_material NUMERIC NOT NULL
);

CREATE TABLE zelta_pcp.familia_composicao_produto (
  sequencial_produto NUMERIC NOT NULL,
  id_grupo NUMERIC NOT NULL
);

-- Deboning and carcass weighings, slaughter destinations of sales orders.
CREATE TABLE zelta_pec.pesagem_desossa (
  id_pesagem_desossa NUMERIC PRIMARY KEY,
  id_ordem_producao NUMERIC NOT NULL,
  codigo_material NUMERIC,
  sequencial_produto NUMERIC,
  peso NUMERIC
);

CREATE TABLE zelta_pec.carcaca_pesagem (
  id_carcaca_pesagem NUMERIC PRIMARY KEY,
  id_lote_abate NUMERIC,
  id_registro_abate NUMERIC,
  codigo_empresa INTEGER,
  data_abate TIMESTAMP,
  id_linha_producao NUMERIC,
  resultado_classificacao VARCHAR(2)
);

CREATE TABLE zelta_ven.ordem_venda (
  id_ordem_venda NUMERIC PRIMARY KEY,
  id_destino_abate NUMERIC
);

CREATE TABLE zelta_pec.destino_abate (
  id_destino_abate NUMERIC PRIMARY KEY,
  modelo_rastreabilidade VARCHAR(1),
  mercado_interno INTEGER DEFAULT 0,
  tipo_destino VARCHAR(1)
);

-- Raw material returned to stock: the piece kind a product returns as, and what was returned.
CREATE TABLE zelta_pcp.parametros_produto_retorno (
  sequencial_produto NUMERIC NOT NULL,
  codigo_empresa INTEGER NOT NULL,
  tipo_peca_retorno VARCHAR(10)
);

CREATE TABLE zelta_pec.entrada_desossa_retorno (
  id_entrada_desossa_retorno NUMERIC PRIMARY KEY,
  id_ordem_producao NUMERIC NOT NULL,
  peso_retorno NUMERIC
);

-- Traced receiving: received products and their traced items.
CREATE TABLE zelta_ven.recepcao_produto (
  id_recepcao_produto NUMERIC PRIMARY KEY,
  data_recepcao TIMESTAMP,
  sequencial_produto NUMERIC
);

CREATE TABLE zelta_pcp.recepcao_item_rastreado (
  id_recepcao_item_rastreado NUMERIC PRIMARY KEY,
  id_recepcao_produto NUMERIC NOT NULL,
  ignorar_recepcao INTEGER DEFAULT 0
);
