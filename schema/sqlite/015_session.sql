-- Session parameters belong to the process that wrote them, as on PostgreSQL: several hosts may
-- open one folder, and a host must never read or delete another one's rows. zelta_sessao() is
-- the writing process's id (registered on every connection). Rows left in the old shared table
-- were written by hosts that have ended: nobody can read them any more.
DROP TABLE zelta.zelta_session;

CREATE TABLE zelta.zelta_session_dados (
  sessao INTEGER DEFAULT (zelta_sessao()) NOT NULL,
  name VARCHAR(200) NOT NULL,
  c_value VARCHAR(4000),
  n_value NUMERIC
);
CREATE INDEX zelta.zelta_session_dados_sessao ON zelta_session_dados (sessao, name);

CREATE VIEW zelta.zelta_session AS
  SELECT name, c_value, n_value FROM zelta_session_dados WHERE sessao = zelta_sessao();

-- A trigger's statements stay on its BEGIN line: the script splitter ends a statement at a
-- semicolon that ends a line.
CREATE TRIGGER zelta.zelta_session_insert INSTEAD OF INSERT ON zelta_session
BEGIN INSERT INTO zelta_session_dados (name, c_value, n_value) VALUES (NEW.name, NEW.c_value, NEW.n_value); END;

CREATE TRIGGER zelta.zelta_session_delete INSTEAD OF DELETE ON zelta_session
BEGIN DELETE FROM zelta_session_dados WHERE sessao = zelta_sessao() AND name = OLD.name AND c_value IS OLD.c_value AND n_value IS OLD.n_value; END;
