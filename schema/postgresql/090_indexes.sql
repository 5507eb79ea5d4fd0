-- Indexes of the station's look-ups: the grid's day (every line, or one line), what each box
-- reads before it is recorded, and the parameter and layout reads by station or by parent row.
-- PostgreSQL qualifies the table and places the index in the table's schema; SQLite does the
-- opposite, so this file has a twin of the same name there.

-- The grid: the day of every line, and the day of one line.
CREATE INDEX IF NOT EXISTS ix_producao_automatica_dia ON zelta_pcp.producao_automatica (data_criacao);
CREATE INDEX IF NOT EXISTS ix_producao_automatica_linha_dia
  ON zelta_pcp.producao_automatica (id_linha_producao, data_criacao);
-- Box already used: the status rows of a pre-label that have a production lot. Rows without a
-- pre-label stay out of it, so the grid's "rows without pre-label" of a day are found by the day.
CREATE INDEX IF NOT EXISTS ix_producao_automatica_pre_etiqueta
  ON zelta_pcp.producao_automatica (id_pre_etiqueta, id_lote_entrada) WHERE id_pre_etiqueta IS NOT NULL;
-- The status rows of a production lot (a lot changed or cancelled touches its rows).
CREATE INDEX IF NOT EXISTS ix_producao_automatica_lote ON zelta_pcp.producao_automatica (id_lote_entrada);

-- Production lots by box number (shelf placement), by order item (produced quantity) and by
-- order and product (pieces still allowed).
CREATE INDEX IF NOT EXISTS ix_lote_entrada_numero_caixa ON zelta_pcp.lote_entrada (numero_caixa);
CREATE INDEX IF NOT EXISTS ix_lote_entrada_item ON zelta_pcp.lote_entrada (id_item_tabela_pcp);
CREATE INDEX IF NOT EXISTS ix_lote_entrada_ordem ON zelta_pcp.lote_entrada (id_tabela_pcp, sequencial_produto);

-- Pre-labels of a separation lot, and of a product by creation date.
CREATE INDEX IF NOT EXISTS ix_pre_etiqueta_lote_separacao ON zelta_pcp.pre_etiqueta (id_lote_separacao);
CREATE INDEX IF NOT EXISTS ix_pre_etiqueta_produto_data ON zelta_pcp.pre_etiqueta (sequencial_produto, data_criacao);

-- Lines of the session's user, processes of a line, station parameters and scales.
CREATE INDEX IF NOT EXISTS ix_usuario_linha_producao
  ON zelta_pcp.usuario_linha_producao (id_linha_producao, usuario);
CREATE INDEX IF NOT EXISTS ix_linha_producao_processo ON zelta_pcp.linha_producao_processo (id_linha_producao);
CREATE INDEX IF NOT EXISTS ix_parametro_balanca_estacao ON zelta_pcp.parametro_balanca (codigo_empresa, estacao);
CREATE INDEX IF NOT EXISTS ix_parametro_balanca_item_parametro
  ON zelta_pcp.parametro_balanca_item (id_parametro_balanca);

-- Products by code; layout records and fields by their parent.
CREATE INDEX IF NOT EXISTS ix_produto_codigo ON zelta_ven.produto (codigo_produto);
CREATE INDEX IF NOT EXISTS ix_layout_exp_registro_layout ON zelta_ven.layout_exp_registro (id_layout_exp);
CREATE INDEX IF NOT EXISTS ix_layout_exp_campo_registro ON zelta_ven.layout_exp_campo (id_layout_exp_registro);

-- Scratch key lists and permitted companies.
CREATE INDEX IF NOT EXISTS ix_clausula_in_chave ON zelta.clausula_in (chave);
CREATE INDEX IF NOT EXISTS ix_empresas_permitidas ON zelta.empresas_permitidas (codigo_empresa);
