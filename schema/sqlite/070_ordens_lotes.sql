-- Indexes of the per-box order and lot look-ups (the routines are registered by the module).
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_lote_separacao_data ON lote_separacao (data_lote, sequencial_produto);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_item_tabela_pcp_tabela ON item_tabela_pcp (id_tabela_pcp, sequencial_produto);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_turno_tabela_pcp ON turno_tabela_pcp (id_tabela_pcp);
