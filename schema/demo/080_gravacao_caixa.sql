-- Demo recording: every order item prints the ZPL box label, the company's production movement
-- is of kind "PRD", boxes of products 2 to 7 go into a 0.30 kg carton (product 1 keeps none),
-- and the company's hook and hanger tares for carcasses on a hook.
UPDATE zelta_pcp.item_tabela_pcp SET id_layout_exp = 9001;
INSERT INTO zelta_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie) VALUES (101, 'Produção', 'PRD');
INSERT INTO zelta_ven.embalagem (codigo_embalagem, descricao, peso, utiliza_embalagem_plastica, peso_embalagem_plastica, quantidade_embalagem, embalagem_individual, embalagem_coletiva) VALUES (10, 'Caixa de papelão 30 kg', 0.30, 0, 0, 1, 0, 1);
UPDATE zelta_ven.produto SET codigo_embalagem = 10 WHERE sequencial_produto BETWEEN 2 AND 7;
UPDATE zelta_pcp.parametros SET tara_carretilha = 0.5, tara_gancheira = 0.25;
