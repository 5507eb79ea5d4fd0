-- Demo plant: the PLC of the Asuan line (line 2) answers at 127.0.0.1:4850 (linesim --plc 4850)
-- with the write tag DSR, the identifier tag DTR and the read tags DADOS[0] to DADOS[31]; the
-- Aplipack equipment names each pre-label by the last seven digits of its id.
UPDATE zelta_pcp.parametro_balanca SET plc_comunicacao = 1, plc_tag_server = '127.0.0.1:4850', plc_tag_identificador = 'DTR', plc_tag_read_item1 = 'DADOS', plc_tag_write_item1 = 'DSR' WHERE id_parametro_balanca = 1;
UPDATE zelta_pcp.pre_etiqueta SET id_alfa = SUBSTR(CAST(id_pre_etiqueta AS VARCHAR(20)), 4, 7);
