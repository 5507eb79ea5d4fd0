-- Routines of production order resolution. Packages become name prefixes:
-- zelta_pcp.pkg_x.proc -> zelta_pcp.pkg_x__proc.

-- Whether an order may be produced now on a line: 1 when it has no shift there or the clock is
-- inside one of them (a shift whose end comes before its start runs past midnight).
CREATE OR REPLACE FUNCTION zelta_pcp.pkg_linha_producao__visualizaopturno(p_id_tabela_pcp NUMERIC,
  p_id_linha_producao NUMERIC, p_tipo TEXT)
RETURNS INTEGER LANGUAGE sql STABLE AS $$
  SELECT CASE
    WHEN NOT EXISTS (SELECT 1 FROM zelta_pcp.turno_tabela_pcp t
                      WHERE t.id_tabela_pcp = p_id_tabela_pcp
                        AND (t.id_linha_producao IS NULL OR t.id_linha_producao = p_id_linha_producao)) THEN 1
    WHEN EXISTS (SELECT 1 FROM zelta_pcp.turno_tabela_pcp t
                  WHERE t.id_tabela_pcp = p_id_tabela_pcp
                    AND (t.id_linha_producao IS NULL OR t.id_linha_producao = p_id_linha_producao)
                    AND ((t.hora_inicio <= t.hora_fim
                          AND to_char(LOCALTIMESTAMP, 'HH24:MI') >= t.hora_inicio
                          AND to_char(LOCALTIMESTAMP, 'HH24:MI') < t.hora_fim)
                      OR (t.hora_inicio > t.hora_fim
                          AND (to_char(LOCALTIMESTAMP, 'HH24:MI') >= t.hora_inicio
                               OR to_char(LOCALTIMESTAMP, 'HH24:MI') < t.hora_fim)))) THEN 1
    ELSE 0 END
$$;

-- The state of an order's production history: 'S' while a start has no stop, 'A' when every
-- start was stopped, 'N' before the first start.
CREATE OR REPLACE FUNCTION zelta_pcp.pkg_historico_horas_tabela_pcp__situacao_historico(p_id_tabela_pcp NUMERIC)
RETURNS TEXT LANGUAGE sql STABLE AS $$
  SELECT CASE
    WHEN EXISTS (SELECT 1 FROM zelta_pcp.historico_horas_tabela_pcp h
                  WHERE h.id_tabela_pcp = p_id_tabela_pcp AND h.data_fim IS NULL) THEN 'S'
    WHEN EXISTS (SELECT 1 FROM zelta_pcp.historico_horas_tabela_pcp h
                  WHERE h.id_tabela_pcp = p_id_tabela_pcp) THEN 'A'
    ELSE 'N' END
$$;

CREATE INDEX IF NOT EXISTS ix_lote_separacao_data ON zelta_pcp.lote_separacao (data_lote, sequencial_produto);
CREATE INDEX IF NOT EXISTS ix_item_tabela_pcp_tabela ON zelta_pcp.item_tabela_pcp (id_tabela_pcp, sequencial_produto);
CREATE INDEX IF NOT EXISTS ix_turno_tabela_pcp ON zelta_pcp.turno_tabela_pcp (id_tabela_pcp);
