-- Demo label layouts: the box label (ZPL at 203, 300 and 600 dpi), the error label, and a field
-- layout that builds a ZPL label from fixed-width, trimmed and one hexadecimal UTF-16 field.
UPDATE zelta_pcp.parametro_balanca SET resolucao_impressora_zebra = '1';

INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi) VALUES (9001, 'Etiqueta de caixa - ZPL', 'CX', 'zpl', 'E', 14, 'SELECT p.codigo_produto AS "CODIGO", p.descricao AS "PRODUTO",
       TO_CHAR(:PESO_LIQUIDO, ''FM99990D000'', ''NLS_NUMERIC_CHARACTERS='''',.'''''') AS "PESO_LIQUIDO",
       TO_CHAR(:PESO_BRUTO, ''FM99990D000'', ''NLS_NUMERIC_CHARACTERS='''',.'''''') AS "PESO_BRUTO",
       TO_CHAR(:TARA_CAIXA, ''FM99990D000'', ''NLS_NUMERIC_CHARACTERS='''',.'''''') AS "TARA",
       TO_CHAR(:DATA_PRODUCAO, ''DD/MM/YYYY'') AS "DATA_PRODUCAO",
       TO_CHAR(:DATA_VALIDADE, ''DD/MM/YYYY'') AS "DATA_VALIDADE",
       TO_CHAR(:NUMERO_LOTE, ''FM000000'') AS "LOTE",
       :NUMERO_CAIXA AS "NUMERO_CAIXA",
       e.sif AS "SIF"
  FROM zelta_ven.produto p
  JOIN zelta_fis.empresa e ON e.codigo_empresa = p.codigo_empresa
 WHERE p.codigo_produto = :CODIGO_PRODUTO', 1, 1, '^XA
^CI28
^PW812
^LL1218
^FO40,40^A0N,44,44^FB732,2,0,L^FD<<PRODUTO>>^FS
^FO40,150^A0N,30,30^FDProduto: <<CODIGO>>^FS
^FO40,200^GB732,3,3^FS
^FO40,230^A0N,36,36^FDPeso liquido: <<PESO_LIQUIDO>> kg^FS
^FO40,285^A0N,30,30^FDPeso bruto: <<PESO_BRUTO>> kg   Tara: <<TARA>> kg^FS
^FO40,340^A0N,30,30^FDProducao: <<DATA_PRODUCAO>>   Validade: <<DATA_VALIDADE>>^FS
^FO40,395^A0N,30,30^FDLote: <<LOTE>>^FS
^FO560,395^A0N,30,30^FDSIF <<SIF>>^FS
^FO40,470^BY3^BCN,160,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ', '^XA
^CI28
^PW1218
^LL1827
^FO60,60^A0N,66,66^FB1098,2,0,L^FD<<PRODUTO>>^FS
^FO60,225^A0N,45,45^FDProduto: <<CODIGO>>^FS
^FO60,300^GB1098,4,4^FS
^FO60,345^A0N,54,54^FDPeso liquido: <<PESO_LIQUIDO>> kg^FS
^FO60,428^A0N,45,45^FDPeso bruto: <<PESO_BRUTO>> kg   Tara: <<TARA>> kg^FS
^FO60,510^A0N,45,45^FDProducao: <<DATA_PRODUCAO>>   Validade: <<DATA_VALIDADE>>^FS
^FO60,592^A0N,45,45^FDLote: <<LOTE>>^FS
^FO840,592^A0N,45,45^FDSIF <<SIF>>^FS
^FO60,705^BY4^BCN,240,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ', '^XA
^CI28
^PW2436
^LL3654
^FO120,120^A0N,132,132^FB2196,2,0,L^FD<<PRODUTO>>^FS
^FO120,450^A0N,90,90^FDProduto: <<CODIGO>>^FS
^FO120,600^GB2196,9,9^FS
^FO120,690^A0N,108,108^FDPeso liquido: <<PESO_LIQUIDO>> kg^FS
^FO120,855^A0N,90,90^FDPeso bruto: <<PESO_BRUTO>> kg   Tara: <<TARA>> kg^FS
^FO120,1020^A0N,90,90^FDProducao: <<DATA_PRODUCAO>>   Validade: <<DATA_VALIDADE>>^FS
^FO120,1185^A0N,90,90^FDLote: <<LOTE>>^FS
^FO1680,1185^A0N,90,90^FDSIF <<SIF>>^FS
^FO120,1410^BY9^BCN,480,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ');
INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi) VALUES (9002, 'Etiqueta de erro - ZPL', 'ER', 'zpl', 'E', 14, 'SELECT :NUMERO_CAIXA AS "NUMERO_CAIXA", TO_CHAR({SYSDATE}, ''DD/MM/YYYY HH24:MI:SS'') AS "DATA_HORA"
  FROM dual', 1, 1, '^XA
^CI28
^PW812
^LL609
^FO40,40^GB732,120,4^FS
^FO60,70^A0N,60,60^FDCAIXA COM ERRO^FS
^FO40,200^A0N,36,36^FDRetire a caixa da linha^FS
^FO40,260^A0N,30,30^FD<<DATA_HORA>>^FS
^FO40,320^BY2^BCN,120,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ', '^XA
^CI28
^PW1218
^LL914
^FO60,60^GB1098,180,6^FS
^FO90,105^A0N,90,90^FDCAIXA COM ERRO^FS
^FO60,300^A0N,54,54^FDRetire a caixa da linha^FS
^FO60,390^A0N,45,45^FD<<DATA_HORA>>^FS
^FO60,480^BY3^BCN,180,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ', '^XA
^CI28
^PW2436
^LL1827
^FO120,120^GB2196,360,12^FS
^FO180,210^A0N,180,180^FDCAIXA COM ERRO^FS
^FO120,600^A0N,108,108^FDRetire a caixa da linha^FS
^FO120,780^A0N,90,90^FD<<DATA_HORA>>^FS
^FO120,960^BY6^BCN,360,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ');
INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo, novo_layout) VALUES (9003, 'Etiqueta de caixa - campos', 'CC', 'txt', 'E', 14, 'SELECT p.codigo_produto AS codigo, p.descricao AS descricao, CAST(:PESO_LIQUIDO AS NUMERIC) AS peso,
       {SYSDATE} AS impresso_em, ''500072006F006400750074006F00200064006F002000420072006100730069006C0020002D002000F45D7F89A74EC154'' AS texto_unicode
  FROM zelta_ven.produto p
 WHERE p.codigo_produto = :CODIGO_PRODUTO', 1, 0);
INSERT INTO zelta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo, descricao) VALUES (900301, 9003, 1, 0, 'Registro 1');
INSERT INTO zelta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo, descricao) VALUES (900302, 9003, 2, 1, 'Registro 2');
INSERT INTO zelta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo, descricao) VALUES (900303, 9003, 3, 0, 'Registro 3');
INSERT INTO zelta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo, descricao) VALUES (900304, 9003, 4, 0, 'Registro 4');
INSERT INTO zelta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo, descricao) VALUES (900305, 9003, 5, 0, 'Registro 5');
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900301, 900301, 1, 'C', NULL, NULL, '^XA^CI28', 'inicio', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900302, 900302, 1, 'C', NULL, NULL, '^FO40,40^A0N,30,30^FD', 'posicao codigo', 1);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900303, 900302, 2, 'V', NULL, 10, 'CODIGO', 'codigo', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900304, 900302, 3, 'V', NULL, 40, 'DESCRICAO', 'descricao', 1);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900305, 900302, 4, 'C', NULL, 3, '^FS', 'fim codigo', 1);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900306, 900303, 1, 'C', NULL, NULL, '^FO40,90^A0N,30,30^FDPeso: ', 'posicao peso', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900307, 900303, 2, 'V', 'FM99990D000', NULL, 'PESO', 'peso', 1);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900308, 900303, 3, 'C', NULL, NULL, ' kg^FS', 'fim peso', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900309, 900304, 1, 'C', NULL, NULL, '^FO40,140^A0N,30,30^FDImpresso em ', 'posicao data', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900310, 900304, 2, 'V', 'DD/MM/YYYY HH24:MI', NULL, 'IMPRESSO_EM', 'data', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900311, 900304, 3, 'C', NULL, NULL, '^FS', 'fim data', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900312, 900305, 1, 'C', NULL, NULL, '^FO40,190^A0N,30,30^FD', 'posicao texto', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900313, 900305, 2, 'U', NULL, NULL, 'TEXTO_UNICODE', 'texto exportacao', 0);
INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) VALUES (900314, 900305, 3, 'C', NULL, NULL, '^FS^XZ', 'fim', 0);
