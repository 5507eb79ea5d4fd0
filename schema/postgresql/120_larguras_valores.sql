-- Widths and types for the values the station gives a meaning to, where the first scripts were too
-- narrow for them (SQLite keeps any value whatever the declared width; PostgreSQL refuses it, and
-- a refused status row would lose the box's record):
-- - a line's process type "RE" and "RP" (reprocessing) is two letters;
-- - a plant's code on the box number is a text in many plants (the station then makes no box
--   number, as for any code that is not a number);
-- - PLC tag names are kept as the plant wrote them: the station passes at most 100 characters of
--   each to the OPC library;
-- - a box number of a 30-character format followed by the three digits of the plant's code;
-- - the equipment's text of a box, as framed (up to 1024 characters);
-- - the database user, recorded on every row, as long as the server allows (PostgreSQL 63,
--   Oracle 128 characters).

ALTER TABLE zelta_pcp.linha_producao ALTER COLUMN tipo_processo TYPE VARCHAR(2);
ALTER TABLE zelta_pcp.linha_producao ALTER COLUMN codigo_fabrica TYPE VARCHAR(10)
  USING CAST(codigo_fabrica AS VARCHAR(10));

ALTER TABLE zelta_pcp.parametro_balanca ALTER COLUMN plc_tag_server TYPE VARCHAR(255);
ALTER TABLE zelta_pcp.parametro_balanca ALTER COLUMN plc_tag_identificador TYPE VARCHAR(255);
ALTER TABLE zelta_pcp.parametro_balanca ALTER COLUMN plc_tag_read_item1 TYPE VARCHAR(255);
ALTER TABLE zelta_pcp.parametro_balanca ALTER COLUMN plc_tag_write_item1 TYPE VARCHAR(255);

ALTER TABLE zelta_pcp.lote_entrada ALTER COLUMN numero_caixa TYPE VARCHAR(40);
ALTER TABLE zelta_pcp.conta_corrente_lote ALTER COLUMN numero_caixa TYPE VARCHAR(40);
ALTER TABLE zelta_pcp.lote_entrada_nao_impresso ALTER COLUMN numero_caixa TYPE VARCHAR(40);

ALTER TABLE zelta_pcp.producao_automatica ALTER COLUMN string_plc TYPE VARCHAR(4000);

ALTER TABLE zelta_pcp.usuario_linha_producao ALTER COLUMN usuario TYPE VARCHAR(128);
ALTER TABLE zelta_pcp.lote_entrada ALTER COLUMN usuario_criacao TYPE VARCHAR(128);
ALTER TABLE zelta_pcp.producao_automatica ALTER COLUMN usuario_criacao TYPE VARCHAR(128);
ALTER TABLE zelta_pcp.conta_corrente_lote ALTER COLUMN usuario_criacao TYPE VARCHAR(128);
ALTER TABLE zelta_pcp.lote_entrada_nao_impresso ALTER COLUMN usuario_criacao TYPE VARCHAR(128);
ALTER TABLE zelta_pec.registro_abate ALTER COLUMN usuario_segunda_via TYPE VARCHAR(128);
