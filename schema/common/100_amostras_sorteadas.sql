-- The places drawn as random samples of a separation lot. Every station that adds a box to the
-- lot tests the box's place against these rows, so they are written with the lot, in the
-- transaction that opens it, and no station keeps them in its own memory.
CREATE TABLE zelta_pcp.lote_separacao_amostra (
  id_lote_separacao NUMERIC NOT NULL,
  sequencia_etiqueta INTEGER NOT NULL,
  PRIMARY KEY (id_lote_separacao, sequencia_etiqueta)
);
