-- Label layout routines. Packages become name prefixes: zelta_ven.pkg_layout_exp.proc ->
-- zelta_ven.pkg_layout_exp__proc.

CREATE OR REPLACE FUNCTION zelta_ven.pkg_layout_exp__setar_data_utilizacao(p_id_layout_exp NUMERIC) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE zelta_ven.layout_exp SET data_utilizacao = LOCALTIMESTAMP(0) WHERE id_layout_exp = p_id_layout_exp;
END
$$;

-- Oracle's TO_CHAR(number, format, nls): only NLS_NUMERIC_CHARACTERS is honoured. The format's
-- D and G elements take the characters it names; formats written with the fixed "." and ","
-- elements keep them.
CREATE OR REPLACE FUNCTION public.to_char(p_valor NUMERIC, p_formato TEXT, p_nls TEXT) RETURNS TEXT
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_chars TEXT;
  v_formato TEXT;
BEGIN
  IF p_valor IS NULL OR p_formato IS NULL THEN
    RETURN NULL;
  END IF;
  v_chars := substring(p_nls FROM '(?i)NLS_NUMERIC_CHARACTERS\s*=\s*''(..)''');
  IF v_chars IS NULL OR position('.' IN p_formato) > 0 OR position(',' IN p_formato) > 0 THEN
    RETURN pg_catalog.to_char(p_valor, p_formato);
  END IF;
  v_formato := translate(p_formato, 'DdGg', '..,,');
  RETURN translate(pg_catalog.to_char(p_valor, v_formato), '.,', v_chars);
END
$$;

CREATE OR REPLACE FUNCTION public.to_char(p_valor DOUBLE PRECISION, p_formato TEXT, p_nls TEXT) RETURNS TEXT
LANGUAGE sql IMMUTABLE AS $$
  SELECT public.to_char(p_valor::numeric, p_formato, p_nls)
$$;

-- Values bound from the module arrive without a type (dates travel as their text form): a text
-- that reads as a number is formatted as one, any other as a date-time, as Oracle would do with
-- the bound value's own type.
CREATE OR REPLACE FUNCTION public.pa_texto_numerico(p_valor TEXT) RETURNS BOOLEAN
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_valor ~ '^\s*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?\s*$'
$$;

CREATE OR REPLACE FUNCTION public.to_char(p_valor TEXT, p_formato TEXT) RETURNS TEXT
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_valor IS NULL THEN
    RETURN NULL;
  END IF;
  IF public.pa_texto_numerico(p_valor) THEN
    RETURN pg_catalog.to_char(p_valor::numeric, p_formato);
  END IF;
  RETURN pg_catalog.to_char(p_valor::timestamp, p_formato);
END
$$;

CREATE OR REPLACE FUNCTION public.to_char(p_valor TEXT, p_formato TEXT, p_nls TEXT) RETURNS TEXT
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_valor IS NULL THEN
    RETURN NULL;
  END IF;
  IF public.pa_texto_numerico(p_valor) THEN
    RETURN public.to_char(p_valor::numeric, p_formato, p_nls);
  END IF;
  RETURN pg_catalog.to_char(p_valor::timestamp, p_formato);
END
$$;
