-- Host objects the module's session, shared routines and error window rely on.

CREATE TABLE dual (
  dummy VARCHAR(1)
);
INSERT INTO dual (dummy) VALUES ('X');

-- Scratch lists handed from one statement to a later one, grouped by key.
CREATE TABLE zelta.clausula_in (
  chave INTEGER NOT NULL,
  numero NUMERIC,
  data TIMESTAMP,
  caracter VARCHAR(4000)
);

CREATE TABLE zelta.config_zelta (
  utiliza_rendimento INTEGER
);

CREATE TABLE zelta_fis.empresa (
  codigo_empresa INTEGER PRIMARY KEY,
  razao_social VARCHAR(200),
  logotipo {BLOB}
);

CREATE TABLE zelta_fis.inconsistencia_contabilizacao (
  codigo_empresa INTEGER,
  data TIMESTAMP,
  chave VARCHAR(100),
  especie VARCHAR(20),
  documento VARCHAR(50),
  descricao_erro VARCHAR(4000)
);

-- User wordings of raw database messages: the most specific fragment found in a message wins.
CREATE TABLE zelta.erro_mensagem (
  trecho VARCHAR(400) NOT NULL,
  mensagem VARCHAR(4000) NOT NULL,
  prioridade INTEGER DEFAULT 0 NOT NULL
);

-- Password-protected roles (SHA-256 of the password, hexadecimal).
CREATE TABLE zelta.zelta_role (
  role VARCHAR(30) PRIMARY KEY,
  senha_hash VARCHAR(64) NOT NULL
);

{SEQUENCE zelta_pcp.sq_numero_caixa};
{SEQUENCE zelta_pcp.sq_lote_separacao};
{SEQUENCE zelta_pcp.sq_lote_entrada};
{SEQUENCE zelta_pcp.sq_lote_entrada_lote_abate};
