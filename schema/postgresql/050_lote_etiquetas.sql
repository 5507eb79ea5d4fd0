-- Routines and triggers of the label batches' recording. Packages become name prefixes:
-- zelta_pcp.pkg_x.proc -> zelta_pcp.pkg_x__proc. Package variables of a session are settings of
-- the transaction that sets them (set_config(..., true)): they fall back to their default when
-- it ends, committed or not, so a failed cancellation never leaves them set.

-- The cancellation under way on this session, and why (pkg_lote_entrada.v_cancelando_impressao,
-- v_motivo_nao_impressao).
CREATE OR REPLACE FUNCTION zelta_pcp.pkg_lote_entrada__cancelando_impressao(p_cancelando NUMERIC, p_motivo TEXT)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('pkg_lote_entrada.v_cancelando_impressao', COALESCE(p_cancelando, 0)::text, true);
  PERFORM set_config('pkg_lote_entrada.v_motivo_nao_impressao', COALESCE(p_motivo, ''), true);
END
$$;

CREATE OR REPLACE FUNCTION zelta_pcp.pkg_lote_entrada__v_cancelando_impressao() RETURNS INTEGER
LANGUAGE sql STABLE AS $$
  SELECT COALESCE(NULLIF(current_setting('pkg_lote_entrada.v_cancelando_impressao', true), ''), '0')::integer
$$;

CREATE OR REPLACE FUNCTION zelta_pcp.pkg_lote_entrada__v_motivo_nao_impressao() RETURNS TEXT
LANGUAGE sql STABLE AS $$
  SELECT NULLIF(current_setting('pkg_lote_entrada.v_motivo_nao_impressao', true), '')
$$;

CREATE OR REPLACE FUNCTION zelta_pcp.lote_entrada_nao_impresso() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF zelta_pcp.pkg_lote_entrada__v_cancelando_impressao() = 1 THEN
    INSERT INTO zelta_pcp.lote_entrada_nao_impresso (id_lote_entrada, numero_caixa, motivo, data_criacao,
                                                     usuario_criacao)
    VALUES (OLD.id_lote_entrada, OLD.numero_caixa, zelta_pcp.pkg_lote_entrada__v_motivo_nao_impressao(),
            LOCALTIMESTAMP(0), UPPER(CAST(SESSION_USER AS VARCHAR)));
  END IF;
  RETURN OLD;
END
$$;

CREATE TRIGGER tg_lote_entrada_nao_impresso BEFORE DELETE ON zelta_pcp.lote_entrada
  FOR EACH ROW EXECUTE FUNCTION zelta_pcp.lote_entrada_nao_impresso();

-- One stock movement of a production lot.
CREATE OR REPLACE FUNCTION zelta_pcp.pkg_conta_corrente_lote__incluir(
  p_id_lote_entrada NUMERIC, p_id_documento_1 NUMERIC, p_id_documento_2 NUMERIC, p_id_documento_3 NUMERIC,
  p_id_documento_4 NUMERIC, p_id_documento_5 NUMERIC, p_sequencial_produto NUMERIC,
  p_codigo_almoxarifado NUMERIC, p_numero_caixa TEXT, p_data_producao TIMESTAMP, p_peso NUMERIC,
  p_id_lote_entrada_movimento NUMERIC, p_tipo_movimento NUMERIC, p_especie_movimento TEXT,
  p_observacao TEXT, p_entrada_saida TEXT, p_estorno NUMERIC)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO zelta_pcp.conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, id_documento_1,
    id_documento_2, id_documento_3, id_documento_4, id_documento_5, sequencial_produto, codigo_almoxarifado,
    numero_caixa, data_producao, peso, id_lote_entrada_movimento, tipo_movimento, especie_movimento,
    observacao, entrada_saida, estorno, data_criacao, usuario_criacao)
  VALUES (nextval('zelta_pcp.sq_conta_corrente_lote'), p_id_lote_entrada, p_id_documento_1, p_id_documento_2,
    p_id_documento_3, p_id_documento_4, p_id_documento_5, p_sequencial_produto, p_codigo_almoxarifado,
    p_numero_caixa, p_data_producao, p_peso, p_id_lote_entrada_movimento, p_tipo_movimento,
    p_especie_movimento, p_observacao, p_entrada_saida, COALESCE(p_estorno, 0), LOCALTIMESTAMP(0),
    UPPER(CAST(SESSION_USER AS VARCHAR)));
END
$$;

-- The state of an order's production: 'Iniciada' while a start has no stop, 'Parada' once every
-- start was stopped, 'Não Iniciada' before the first start.
CREATE OR REPLACE FUNCTION zelta_pcp.pkg_historico_horas_tabela_pcp__situacao_tabela_pcp(p_id_tabela_pcp NUMERIC)
RETURNS TEXT LANGUAGE sql STABLE AS $$
  SELECT CASE
    WHEN EXISTS (SELECT 1 FROM zelta_pcp.historico_horas_tabela_pcp h
                  WHERE h.id_tabela_pcp = p_id_tabela_pcp AND h.data_fim IS NULL) THEN 'Iniciada'
    WHEN EXISTS (SELECT 1 FROM zelta_pcp.historico_horas_tabela_pcp h
                  WHERE h.id_tabela_pcp = p_id_tabela_pcp) THEN 'Parada'
    ELSE 'Não Iniciada' END
$$;

-- The tare of a box of p_quantidade_pecas pieces of a product, in kg: the product's box tare, the
-- tare of each piece, and the extra tare given (an order's own). The second and fourth arguments
-- are kept for the callers' signature and not used.
CREATE OR REPLACE FUNCTION zelta_ven.peso_bruto_produto(p_sequencial_produto NUMERIC, p_peso NUMERIC,
  p_quantidade_pecas NUMERIC, p_caixas NUMERIC, p_tara_adicional NUMERIC)
RETURNS NUMERIC LANGUAGE sql STABLE AS $$
  SELECT COALESCE((SELECT COALESCE(p.tara_producao, 0) + COALESCE(p_quantidade_pecas, 0) * COALESCE(p.tara_peca, 0)
                     FROM zelta_ven.produto p WHERE p.sequencial_produto = p_sequencial_produto), 0)
         + COALESCE(p_tara_adicional, 0)
$$;

CREATE INDEX IF NOT EXISTS ix_item_prateleira_prateleira ON zelta_pcp.item_prateleira (id_prateleira, ordem);
CREATE INDEX IF NOT EXISTS ix_item_prateleira_lote ON zelta_pcp.item_prateleira (id_lote_entrada);
CREATE INDEX IF NOT EXISTS ix_lote_entrada_lote_abate ON zelta_pcp.lote_entrada_lote_abate (id_lote_entrada, id_lote_abate);
CREATE INDEX IF NOT EXISTS ix_conta_corrente_lote ON zelta_pcp.conta_corrente_lote (id_lote_entrada, data_criacao);
CREATE INDEX IF NOT EXISTS ix_registro_abate_data ON zelta_pec.registro_abate (data_abate, codigo_empresa);
CREATE INDEX IF NOT EXISTS ix_lote_entrada_rastreio ON zelta_pcp.lote_entrada (id_rastreio_origem);
