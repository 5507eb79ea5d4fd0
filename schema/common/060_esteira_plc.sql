-- The PLC of an "Asuan" line is reached through the OPC client library: its server name and the
-- station's three tags (a write tag, an identifier tag and the array of 32 read tags) are kept
-- with the station's parameters. Aplipack equipment names a pre-label by its alphanumeric id.

ALTER TABLE zelta_pcp.parametro_balanca ADD COLUMN plc_comunicacao INTEGER;
ALTER TABLE zelta_pcp.parametro_balanca ADD COLUMN plc_tag_server VARCHAR(100);
ALTER TABLE zelta_pcp.parametro_balanca ADD COLUMN plc_tag_identificador VARCHAR(100);
ALTER TABLE zelta_pcp.parametro_balanca ADD COLUMN plc_tag_read_item1 VARCHAR(100);
ALTER TABLE zelta_pcp.parametro_balanca ADD COLUMN plc_tag_write_item1 VARCHAR(100);

ALTER TABLE zelta_pcp.pre_etiqueta ADD COLUMN id_alfa VARCHAR(20);
