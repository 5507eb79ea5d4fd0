-- Production orders as the station resolves them (default order, programmed orders, priorities,
-- production control and shifts), product lines, the slaughter destinations' piece, lot and
-- sampling rules, separation lots and the pre-labels' lot columns.

ALTER TABLE zelta_pcp.tabela_pcp ADD COLUMN descricao VARCHAR(200);
ALTER TABLE zelta_pcp.tabela_pcp ADD COLUMN situacao VARCHAR(1);
ALTER TABLE zelta_pcp.tabela_pcp ADD COLUMN data_programacao TIMESTAMP;
ALTER TABLE zelta_pcp.tabela_pcp ADD COLUMN prioridade INTEGER DEFAULT 0;
ALTER TABLE zelta_pcp.tabela_pcp ADD COLUMN origem VARCHAR(1);
ALTER TABLE zelta_pcp.tabela_pcp ADD COLUMN operacao VARCHAR(2);
ALTER TABLE zelta_pcp.tabela_pcp ADD COLUMN id_ordem_venda NUMERIC;

ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN prioridade_producao INTEGER DEFAULT 0;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN id_processo NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN data_producao TIMESTAMP;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN data_etiqueta TIMESTAMP;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN data_abate TIMESTAMP;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN qtd_minima_pecas INTEGER;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN qtd_maxima_pecas INTEGER;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN dias_validade INTEGER;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN tipo_unidade_medida VARCHAR(1);
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN limite_minimo_peso NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN limite_maximo_peso NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN percentual_variacao_embalagem NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN id_parametro_lote NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN id_idioma NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN dias_congelamento INTEGER;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN sexo VARCHAR(1);
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN imprime_etiqueta_pallet INTEGER DEFAULT 0;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN id_layout_etiqueta_pallet NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN quantidade_produzida_pallet NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN unidade_produzida_pallet VARCHAR(1);
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN enderecar_automaticamente INTEGER DEFAULT 0;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN id_endereco_almoxarifado NUMERIC;
ALTER TABLE zelta_pcp.item_tabela_pcp ADD COLUMN pallet_distinto INTEGER DEFAULT 0;

ALTER TABLE zelta_pcp.parametro_lote ADD COLUMN operacao_lote VARCHAR(2);

ALTER TABLE zelta_pcp.parametros ADD COLUMN id_tabela_pcp NUMERIC;
ALTER TABLE zelta_pcp.parametros ADD COLUMN utiliza_controle_producao INTEGER DEFAULT 0;

-- Products: product line, gross weight and validity.
ALTER TABLE zelta_ven.produto ADD COLUMN id_linha NUMERIC;
ALTER TABLE zelta_ven.produto ADD COLUMN peso_bruto NUMERIC;
ALTER TABLE zelta_ven.produto ADD COLUMN dias_validade INTEGER;
ALTER TABLE zelta_ven.produto ADD COLUMN calcula_validade_sobre VARCHAR(1);

CREATE TABLE zelta_ven.linha (
  id_linha NUMERIC PRIMARY KEY,
  descricao VARCHAR(100),
  origem VARCHAR(1)
);

ALTER TABLE zelta_mat.material ADD COLUMN id_layout_exp NUMERIC;

-- What a destination asks of the station: piece control, lot separation and sampling.
ALTER TABLE zelta_pec.destino_abate ADD COLUMN descricao VARCHAR(100);
ALTER TABLE zelta_pec.destino_abate ADD COLUMN utiliza_controle_peca INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN data_producao_data_abate INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN exige_etiqueta_interna INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN utiliza_separacao_lote INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN qtde_maxima_kg_lote NUMERIC DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN tempo_parada_lote NUMERIC DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN coleta_primeira_caixa_lote INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN coleta_aleatoria_caixa_lote INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN qtde_caixa_coleta_lote INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN coleta_ultima_caixa_lote INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN utiliza_coleta_lote INTEGER DEFAULT 0;
ALTER TABLE zelta_pec.destino_abate ADD COLUMN controle_lote_por_op INTEGER DEFAULT 0;

-- Shifts in which an order may be produced on a line (none: any time).
CREATE TABLE zelta_pcp.turno_tabela_pcp (
  id_tabela_pcp NUMERIC NOT NULL,
  id_linha_producao NUMERIC,
  hora_inicio VARCHAR(5) NOT NULL,
  hora_fim VARCHAR(5) NOT NULL
);

-- Separation lots ('A' open, 'F' closed).
CREATE TABLE zelta_pcp.lote_separacao (
  id_lote_separacao NUMERIC PRIMARY KEY,
  codigo_empresa INTEGER,
  data_lote TIMESTAMP,
  sequencial_produto NUMERIC,
  sequencia_lote INTEGER,
  peso_limite_lote NUMERIC,
  peso_produzido NUMERIC DEFAULT 0,
  total_amostras INTEGER DEFAULT 0,
  situacao VARCHAR(1)
);

ALTER TABLE zelta_pcp.pre_etiqueta ADD COLUMN tara NUMERIC;
ALTER TABLE zelta_pcp.pre_etiqueta ADD COLUMN sequencia_etiqueta INTEGER;
ALTER TABLE zelta_pcp.pre_etiqueta ADD COLUMN amostra_automatica INTEGER DEFAULT 0;
ALTER TABLE zelta_pcp.pre_etiqueta ADD COLUMN user_separacao_amostra VARCHAR(30);
ALTER TABLE zelta_pcp.pre_etiqueta ADD COLUMN data_separacao_amostra TIMESTAMP;
ALTER TABLE zelta_pcp.pre_etiqueta ADD COLUMN ultima_etiqueta_lote INTEGER DEFAULT 0;
