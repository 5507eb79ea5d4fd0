-- Why a label batch deleted a production lot it had recorded: the session's cancellation state
-- (the package variables of zelta_pcp.pkg_lote_entrada) is kept per connection by functions the
-- module registers; the trigger records the reason of a deletion made while it is set. A
-- trigger body is written on one line up to its END: a statement of these files ends at a
-- semicolon that closes its line.

CREATE TRIGGER IF NOT EXISTS zelta_pcp.tg_lote_entrada_nao_impresso BEFORE DELETE ON lote_entrada
  WHEN zelta_pcp__pkg_lote_entrada__v_cancelando_impressao() = 1
  BEGIN INSERT INTO lote_entrada_nao_impresso (id_lote_entrada, numero_caixa, motivo, data_criacao) VALUES (OLD.id_lote_entrada, OLD.numero_caixa, zelta_pcp__pkg_lote_entrada__v_motivo_nao_impressao(), datetime('now', 'localtime')); END;

CREATE INDEX IF NOT EXISTS zelta_pcp.ix_item_prateleira_prateleira ON item_prateleira (id_prateleira, ordem);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_item_prateleira_lote ON item_prateleira (id_lote_entrada);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_lote_entrada_lote_abate ON lote_entrada_lote_abate (id_lote_entrada, id_lote_abate);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_conta_corrente_lote ON conta_corrente_lote (id_lote_entrada, data_criacao);
CREATE INDEX IF NOT EXISTS zelta_pec.ix_registro_abate_data ON registro_abate (data_abate, codigo_empresa);
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_lote_entrada_rastreio ON lote_entrada (id_rastreio_origem);
