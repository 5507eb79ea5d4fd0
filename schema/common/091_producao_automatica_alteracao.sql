-- When a status row last changed in what the station grid shows of it: its own columns, its
-- production lot (changed, cancelled, or recorded after the row) or its pre-label. The grid
-- re-reads the rows changed lately instead of the whole day; the dialect files of the same name
-- keep the column up to date and index it.
ALTER TABLE zelta_pcp.producao_automatica ADD COLUMN data_alteracao TIMESTAMP;
