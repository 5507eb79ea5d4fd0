-- Indexes of the station's look-ups: the grid's day (every line, or one line), what each box
-- reads before it is recorded, and the parameter and layout reads by station or by parent row.
-- SQLite names the index's schema and leaves the table unqualified (the table lives in that
-- schema); PostgreSQL does the opposite, so this file has a twin of the same name there.

-- The grid: the day of every line, and the day of one line.
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_producao_automatica_dia ON producao_automatica (data_criacao);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_producao_automatica_linha_dia
  ON producao_automatica (id_linha_producao, data_criacao);
-- Box already used: the status rows of a pre-label that have a production lot. Rows without a
-- pre-label stay out of it, so the grid's "rows without pre-label" of a day are found by the day.
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_producao_automatica_pre_etiqueta
  ON producao_automatica (id_pre_etiqueta, id_lote_entrada) WHERE id_pre_etiqueta IS NOT NULL;
-- The status rows of a production lot (a lot changed or cancelled touches its rows).
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_producao_automatica_lote ON producao_automatica (id_lote_entrada);

-- Production lots by box number (shelf placement), by order item (produced quantity) and by
-- order and product (pieces still allowed).
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_lote_entrada_numero_caixa ON lote_entrada (numero_caixa);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_lote_entrada_item ON lote_entrada (id_item_tabela_pcp);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_lote_entrada_ordem ON lote_entrada (id_tabela_pcp, sequencial_produto);

-- Pre-labels of a separation lot, and of a product by creation date.
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_pre_etiqueta_lote_separacao ON pre_etiqueta (id_lote_separacao);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_pre_etiqueta_produto_data ON pre_etiqueta (sequencial_produto, data_criacao);

-- Lines of the session's user, processes of a line, station parameters and scales.
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_usuario_linha_producao ON usuario_linha_producao (id_linha_producao, usuario);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_linha_producao_processo ON linha_producao_processo (id_linha_producao);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_parametro_balanca_estacao ON parametro_balanca (codigo_empresa, estacao);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_parametro_balanca_item_parametro
  ON parametro_balanca_item (id_parametro_balanca);

-- Products by code; layout records and fields by their parent.
CREATE INDEX IF NOT EXISTS zelta_ven.ix_produto_codigo ON produto (codigo_produto);
CREATE INDEX IF NOT EXISTS zelta_ven.ix_layout_exp_registro_layout ON layout_exp_registro (id_layout_exp);
CREATE INDEX IF NOT EXISTS zelta_ven.ix_layout_exp_campo_registro ON layout_exp_campo (id_layout_exp_registro);

-- Scratch key lists and permitted companies.
CREATE INDEX IF NOT EXISTS zelta.ix_clausula_in_chave ON clausula_in (chave);
CREATE INDEX IF NOT EXISTS zelta.ix_empresas_permitidas ON empresas_permitidas (codigo_empresa);
