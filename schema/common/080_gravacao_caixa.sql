-- What recording a box at the station reads: packaging and its plastic bag, the box tares of an
-- order item, hook and hanger tares, the label layouts of an order item and of a material, and
-- the movement kinds of reprocessing and reclassification.

CREATE TABLE zelta_ven.embalagem (
  codigo_embalagem NUMERIC PRIMARY KEY,
  descricao VARCHAR(100),
  peso NUMERIC,
  utiliza_embalagem_plastica INTEGER DEFAULT 0,
  peso_embalagem_plastica NUMERIC,
  quantidade_embalagem NUMERIC,
  embalagem_individual INTEGER DEFAULT 0,
  embalagem_coletiva INTEGER DEFAULT 0
);

CREATE TABLE zelta_mat.tipo_movimentacao (
  codigo_tipo_movimentacao INTEGER PRIMARY KEY,
  descricao VARCHAR(100),
  codigo_especie VARCHAR(10)
);

ALTER TABLE zelta_ven.produto ADD COLUMN codigo_embalagem NUMERIC;
ALTER TABLE zelta_ven.produto ADD COLUMN tipo_classificacao VARCHAR(10);
ALTER TABLE zelta_ven.produto ADD COLUMN utiliza_gancheira INTEGER DEFAULT 0;
ALTER TABLE zelta_ven.produto ADD COLUMN tara_gancheira NUMERIC DEFAULT 0;
ALTER TABLE zelta_ven.produto ADD COLUMN tara_carretilha NUMERIC DEFAULT 0;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN tara_ordem_producao NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN tara_embalagem NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN id_layout_exp NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN id_layout_exp_reprocesso NUMERIC;
ALTER TABLE zelta_mat.material ADD COLUMN id_layout_exp NUMERIC;
ALTER TABLE zelta_pcp.parametros ADD COLUMN tara_carretilha NUMERIC DEFAULT 0;
ALTER TABLE zelta_pcp.parametros ADD COLUMN tara_gancheira NUMERIC DEFAULT 0;
ALTER TABLE zelta_pcp.parametros ADD COLUMN informar_layout_reprocesso INTEGER DEFAULT 0;
ALTER TABLE zelta_pcp.parametros ADD COLUMN reprocessamento INTEGER;
ALTER TABLE zelta_pcp.parametros ADD COLUMN reclassificacao INTEGER;
