-- The Aplipack equipment names each pre-label by the last seven digits of its id: the long-run
-- pre-labels get that name too.
UPDATE zelta_pcp.pre_etiqueta SET id_alfa = SUBSTR(CAST(id_pre_etiqueta AS VARCHAR(20)), 4, 7) WHERE id_alfa IS NULL;
