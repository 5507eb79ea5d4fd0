-- Keeps zelta_pcp.producao_automatica.data_alteracao: the database clock (the session's local
-- time, as every date of the module) when a status row, its production lot or its pre-label
-- changed. The time is taken when the change is made, not when its transaction began, so a row
-- changed late in a long transaction still counts as changed lately once it is committed.

CREATE INDEX IF NOT EXISTS ix_producao_automatica_alteracao ON zelta_pcp.producao_automatica (data_alteracao);

CREATE OR REPLACE FUNCTION zelta_pcp.producao_automatica_grade() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW.data_alteracao := CAST(clock_timestamp() AS TIMESTAMP(0));
  RETURN NEW;
END
$$;

CREATE TRIGGER tg_producao_automatica_grade
  BEFORE UPDATE OF id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_criacao, mensagem_erro,
    id_tabela_pcp, origem_automatica ON zelta_pcp.producao_automatica
  FOR EACH ROW EXECUTE FUNCTION zelta_pcp.producao_automatica_grade();

CREATE OR REPLACE FUNCTION zelta_pcp.lote_entrada_grade() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP IN ('UPDATE', 'DELETE') THEN
    UPDATE zelta_pcp.producao_automatica SET data_alteracao = CAST(clock_timestamp() AS TIMESTAMP(0))
     WHERE id_lote_entrada = OLD.id_lote_entrada;
  END IF;
  IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.id_lote_entrada IS DISTINCT FROM OLD.id_lote_entrada) THEN
    UPDATE zelta_pcp.producao_automatica SET data_alteracao = CAST(clock_timestamp() AS TIMESTAMP(0))
     WHERE id_lote_entrada = NEW.id_lote_entrada;
  END IF;
  RETURN NULL;
END
$$;

CREATE TRIGGER tg_lote_entrada_grade AFTER INSERT OR UPDATE OR DELETE ON zelta_pcp.lote_entrada
  FOR EACH ROW EXECUTE FUNCTION zelta_pcp.lote_entrada_grade();

CREATE OR REPLACE FUNCTION zelta_pcp.pre_etiqueta_grade() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.id_pre_etiqueta IS NOT DISTINCT FROM OLD.id_pre_etiqueta
     AND NEW.sequencial_produto IS NOT DISTINCT FROM OLD.sequencial_produto
     AND NEW.peso_liquido IS NOT DISTINCT FROM OLD.peso_liquido THEN
    RETURN NULL;
  END IF;
  IF TG_OP IN ('UPDATE', 'DELETE') THEN
    UPDATE zelta_pcp.producao_automatica SET data_alteracao = CAST(clock_timestamp() AS TIMESTAMP(0))
     WHERE id_pre_etiqueta = OLD.id_pre_etiqueta;
  END IF;
  IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.id_pre_etiqueta IS DISTINCT FROM OLD.id_pre_etiqueta) THEN
    UPDATE zelta_pcp.producao_automatica SET data_alteracao = CAST(clock_timestamp() AS TIMESTAMP(0))
     WHERE id_pre_etiqueta = NEW.id_pre_etiqueta;
  END IF;
  RETURN NULL;
END
$$;

CREATE TRIGGER tg_pre_etiqueta_grade AFTER INSERT OR UPDATE OR DELETE ON zelta_pcp.pre_etiqueta
  FOR EACH ROW EXECUTE FUNCTION zelta_pcp.pre_etiqueta_grade();
