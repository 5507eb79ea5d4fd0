-- The role password is checked without ever travelling in a statement: the server hands out a
-- one-time challenge for the session, and the station answers with a hash of the challenge and of
-- the password's hash. What a server log may hold (challenge and answer) does not give the password.
CREATE OR REPLACE FUNCTION zelta.desafio_role() RETURNS TEXT LANGUAGE plpgsql AS $$
DECLARE
  v TEXT;
BEGIN
  v := replace(gen_random_uuid()::text, '-', '') || replace(gen_random_uuid()::text, '-', '');
  PERFORM set_config('zelta.desafio_role', v, false);
  RETURN v;
END
$$;

CREATE OR REPLACE FUNCTION zelta.enable_role_resposta(p_role TEXT, p_resposta TEXT) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v TEXT;
  d TEXT;
BEGIN
  d := current_setting('zelta.desafio_role', true);
  -- A challenge is answered once.
  PERFORM set_config('zelta.desafio_role', '', false);
  SELECT senha_hash INTO v FROM zelta.zelta_role WHERE role = upper(trim(p_role));
  IF d IS NULL OR d = '' OR v IS NULL OR p_resposta IS NULL
     OR lower(p_resposta) <> encode(sha256(convert_to(d || lower(v), 'UTF8')), 'hex') THEN
    RAISE EXCEPTION 'ORA-01979: senha ausente ou inválida para a função ''%''', upper(trim(p_role));
  END IF;
END
$$;
