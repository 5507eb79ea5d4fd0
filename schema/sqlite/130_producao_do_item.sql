-- What an order item has produced is summed for every box recorded on it (its weight, or its
-- boxes, against the plan): read from an index that carries the weight and the pieces, the sum
-- reads a few index pages instead of every production row of the item, so a box at the end of a
-- long day costs what it cost at its start.
CREATE INDEX IF NOT EXISTS zelta_pcp.ix_lote_entrada_item_producao ON lote_entrada (id_item_tabela_pcp, producao, peso, quantidade);
