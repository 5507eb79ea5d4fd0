-- Aplipack boxes find their pre-label by its alphanumeric id.
CREATE INDEX IF NOT EXISTS ix_pre_etiqueta_id_alfa ON zelta_pcp.pre_etiqueta (id_alfa);
