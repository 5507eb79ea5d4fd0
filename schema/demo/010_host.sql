-- Demo plant: the company and its parameters.
INSERT INTO zelta_fis.empresa (codigo_empresa, razao_social) VALUES (1, 'Frigorífico Vale Verde Ltda');
INSERT INTO zelta_fis.empresa (codigo_empresa, razao_social) VALUES (2, 'Vale Verde Alimentos S.A.');
INSERT INTO zelta.config_zelta (utiliza_rendimento) VALUES (0);
INSERT INTO zelta.erro_mensagem (trecho, mensagem, prioridade) VALUES ('UNIQUE constraint failed', 'Registro já existente. Verifique os dados informados.', 0);
INSERT INTO zelta.erro_mensagem (trecho, mensagem, prioridade) VALUES ('duplicate key value', 'Registro já existente. Verifique os dados informados.', 0);
INSERT INTO zelta.erro_mensagem (trecho, mensagem, prioridade) VALUES ('ORA-00001', 'Registro já existente. Verifique os dados informados.', 0);
INSERT INTO zelta.erro_mensagem (trecho, mensagem, prioridade) VALUES ('no such table', 'Objeto do banco de dados inexistente. Avise o suporte.', 1);
INSERT INTO zelta.erro_mensagem (trecho, mensagem, prioridade) VALUES ('does not exist', 'Objeto do banco de dados inexistente. Avise o suporte.', 1);
-- Role password of the demo database: "demo-role" (the station reads it from its settings file).
INSERT INTO zelta.zelta_role (role, senha_hash) VALUES ('ZELTA_USER', '8ba0b76841458b7d80392bf2bda736362174b0bb0280196446103447aca4b477');
