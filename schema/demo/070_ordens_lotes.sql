-- Demo orders: one open order on each automated line with an item of every product (no
-- programming date, so the priority search finds them on any day), the home market and an export
-- destination whose boxes are separated into lots with sampling (line 3's order), and pre-labels
-- for a long run on every line.
INSERT INTO zelta_ven.linha (id_linha, descricao, origem) VALUES (1, 'Bovinos', 'P');
UPDATE zelta_ven.produto SET id_linha = 1, peso_bruto = COALESCE(peso_liquido, 20), dias_validade = 30;

INSERT INTO zelta_pec.destino_abate (id_destino_abate, descricao, modelo_rastreabilidade, mercado_interno, tipo_destino, utiliza_controle_peca, data_producao_data_abate, exige_etiqueta_interna, utiliza_separacao_lote, qtde_maxima_kg_lote, tempo_parada_lote, coleta_primeira_caixa_lote, coleta_aleatoria_caixa_lote, qtde_caixa_coleta_lote, coleta_ultima_caixa_lote, utiliza_coleta_lote, controle_lote_por_op) VALUES (1, 'Mercado Interno', 'N', 1, 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
INSERT INTO zelta_pec.destino_abate (id_destino_abate, descricao, modelo_rastreabilidade, mercado_interno, tipo_destino, utiliza_controle_peca, data_producao_data_abate, exige_etiqueta_interna, utiliza_separacao_lote, qtde_maxima_kg_lote, tempo_parada_lote, coleta_primeira_caixa_lote, coleta_aleatoria_caixa_lote, qtde_caixa_coleta_lote, coleta_ultima_caixa_lote, utiliza_coleta_lote, controle_lote_por_op) VALUES (2, 'Exportação União Europeia', 'S', 0, 'E', 0, 0, 0, 1, 500, 0.0208333, 1, 1, 2, 0, 1, 0);
INSERT INTO zelta_ven.ordem_venda (id_ordem_venda, id_destino_abate) VALUES (1, 2);

INSERT INTO zelta_pcp.parametro_lote (id_parametro_lote, numero_lote, operacao_lote) VALUES (1, 1, 'RP');

INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, origem, operacao, id_ordem_venda) VALUES (5501, 1, 1, 'Desossa dianteiro', 'A', NULL, 1, 'P', 'P', NULL);
INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, origem, operacao, id_ordem_venda) VALUES (5502, 1, 2, 'Desossa traseiro', 'A', NULL, 1, 'P', 'P', NULL);
INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, origem, operacao, id_ordem_venda) VALUES (5503, 1, 3, 'Cortes especiais exportação', 'A', NULL, 1, 'P', 'P', 1);
INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, origem, operacao, id_ordem_venda) VALUES (5504, 1, 4, 'Miúdos', 'A', NULL, 1, 'M', 'P', NULL);
INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, data_programacao, prioridade, origem, operacao, id_ordem_venda) VALUES (5505, 1, 5, 'Embalagem', 'A', NULL, 1, 'E', 'P', NULL);

-- Item ids: order * 10 + product.
INSERT INTO zelta_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, quantidade_produzida, quantidade_produzir, tolerancia, fator_rastreabilidade_desossa, prioridade_producao, qtd_minima_pecas, qtd_maxima_pecas, tipo_unidade_medida, limite_minimo_peso, limite_maximo_peso, id_parametro_lote, dias_validade, sexo)
  SELECT t.id_tabela_pcp * 10 + p.sequencial_produto, t.id_tabela_pcp, p.sequencial_produto, 'A', 0, 100000, 0, 1, 1, 0, 99, 'P', 0.5, 60, 1, 30, 'M'
    FROM zelta_pcp.tabela_pcp t, zelta_ven.produto p
   WHERE t.id_tabela_pcp BETWEEN 5501 AND 5505;

-- 3000 pre-labels per line (lines 1 to 5), products in turn.
INSERT INTO zelta_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, pecas, id_tabela_pcp, amostra, data_criacao)
  WITH RECURSIVE n (i) AS (SELECT 1 FROM dual UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
  SELECT CAST(2612200000 AS NUMERIC) + l.id_linha_producao * 100000 + n.i, l.id_linha_producao,
         n.i - (n.i / 8) * 8 + 1, 4, 5500 + l.id_linha_producao, 'N', NULL
    FROM n, zelta_pcp.linha_producao l
   WHERE l.id_linha_producao BETWEEN 1 AND 5;
