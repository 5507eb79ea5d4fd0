-- Aplipack boxes find their pre-label by its alphanumeric id.
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_pre_etiqueta_id_alfa ON pre_etiqueta (id_alfa);
