-- Host package routines. Packages become name prefixes: zelta.pkg_x.proc -> zelta.pkg_x__proc.

-- Session parameters are private to the database session that wrote them: many stations share
-- one server, and a station must never consume another one's rows.
CREATE TABLE zelta.zelta_session_dados (
  sessao INTEGER DEFAULT pg_backend_pid() NOT NULL,
  name VARCHAR(200) NOT NULL,
  c_value VARCHAR(4000),
  n_value NUMERIC
);
CREATE VIEW zelta.zelta_session AS
  SELECT name, c_value, n_value FROM zelta.zelta_session_dados WHERE sessao = pg_backend_pid();

CREATE OR REPLACE FUNCTION zelta.set_nls_parameters() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('DateStyle', 'ISO, DMY', false);
END
$$;

CREATE OR REPLACE FUNCTION zelta.pkg_zelta__set_empresa(empresa NUMERIC) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('zelta.empresa', COALESCE(empresa::text, ''), false);
END
$$;

CREATE OR REPLACE FUNCTION zelta.pkg_zelta__get_empresa() RETURNS NUMERIC LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN NULLIF(current_setting('zelta.empresa', true), '')::numeric;
END
$$;

CREATE OR REPLACE FUNCTION zelta.pkg_erro__mensagem_erro(p_mensagem TEXT) RETURNS TEXT LANGUAGE plpgsql STABLE AS $$
DECLARE
  v TEXT;
BEGIN
  SELECT e.mensagem INTO v FROM zelta.erro_mensagem e
   WHERE position(e.trecho IN p_mensagem) > 0
   ORDER BY e.prioridade, length(e.trecho) DESC
   LIMIT 1;
  RETURN COALESCE(v, p_mensagem);
END
$$;

CREATE OR REPLACE FUNCTION zelta.enable_role(p_role TEXT, p_senha TEXT) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  v TEXT;
BEGIN
  SELECT senha_hash INTO v FROM zelta.zelta_role WHERE role = upper(trim(p_role));
  IF v IS NULL OR lower(v) <> encode(sha256(convert_to(COALESCE(p_senha, ''), 'UTF8')), 'hex') THEN
    RAISE EXCEPTION 'ORA-01979: senha ausente ou inválida para a função ''%''', upper(trim(p_role));
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION zelta_fis.pkg_inconsistencia_contabil__grava_inconsistencia() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  -- The accounting run records its inconsistencies itself; nothing is pending here.
  RETURN;
END
$$;

CREATE OR REPLACE FUNCTION zelta_fis.pkg_inconsistencia_contabil__zera_inconsistencia() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  RETURN;
END
$$;
