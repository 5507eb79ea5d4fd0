-- Keeps zelta_pcp.producao_automatica.data_alteracao: the database clock (local time, the text
-- form every date takes here) when a status row, its production lot or its pre-label changed.
-- The triggers use SQLite's own clock function, so any program that writes these tables keeps
-- the column, not only this module. A trigger body is written on one line up to its END: a
-- statement of these files ends at a semicolon that closes its line.

CREATE INDEX IF NOT EXISTS zelta_pcp.ix_producao_automatica_alteracao ON producao_automatica (data_alteracao);

CREATE TRIGGER IF NOT EXISTS zelta_pcp.tg_producao_automatica_grade
  AFTER UPDATE OF id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_criacao, mensagem_erro,
    id_tabela_pcp, origem_automatica ON producao_automatica
  BEGIN UPDATE producao_automatica SET data_alteracao = datetime('now', 'localtime') WHERE id_producao_automatica = NEW.id_producao_automatica; END;

CREATE TRIGGER IF NOT EXISTS zelta_pcp.tg_lote_entrada_grade_inclusao AFTER INSERT ON lote_entrada
  BEGIN UPDATE producao_automatica SET data_alteracao = datetime('now', 'localtime') WHERE id_lote_entrada = NEW.id_lote_entrada; END;

CREATE TRIGGER IF NOT EXISTS zelta_pcp.tg_lote_entrada_grade_alteracao AFTER UPDATE ON lote_entrada
  BEGIN UPDATE producao_automatica SET data_alteracao = datetime('now', 'localtime') WHERE id_lote_entrada IN (OLD.id_lote_entrada, NEW.id_lote_entrada); END;

CREATE TRIGGER IF NOT EXISTS zelta_pcp.tg_lote_entrada_grade_exclusao AFTER DELETE ON lote_entrada
  BEGIN UPDATE producao_automatica SET data_alteracao = datetime('now', 'localtime') WHERE id_lote_entrada = OLD.id_lote_entrada; END;

CREATE TRIGGER IF NOT EXISTS zelta_pcp.tg_pre_etiqueta_grade_inclusao AFTER INSERT ON pre_etiqueta
  BEGIN UPDATE producao_automatica SET data_alteracao = datetime('now', 'localtime') WHERE id_pre_etiqueta = NEW.id_pre_etiqueta; END;

CREATE TRIGGER IF NOT EXISTS zelta_pcp.tg_pre_etiqueta_grade_alteracao
  AFTER UPDATE OF id_pre_etiqueta, sequencial_produto, peso_liquido ON pre_etiqueta
  WHEN OLD.id_pre_etiqueta IS NOT NEW.id_pre_etiqueta OR OLD.sequencial_produto IS NOT NEW.sequencial_produto
    OR OLD.peso_liquido IS NOT NEW.peso_liquido
  BEGIN UPDATE producao_automatica SET data_alteracao = datetime('now', 'localtime') WHERE id_pre_etiqueta IN (OLD.id_pre_etiqueta, NEW.id_pre_etiqueta); END;

CREATE TRIGGER IF NOT EXISTS zelta_pcp.tg_pre_etiqueta_grade_exclusao AFTER DELETE ON pre_etiqueta
  BEGIN UPDATE producao_automatica SET data_alteracao = datetime('now', 'localtime') WHERE id_pre_etiqueta = OLD.id_pre_etiqueta; END;
