-- Label layouts: template layouts (printer command text per printer resolution, filled from the
-- rows of their data query) and field layouts (record and field definitions that build the lines
-- of a print file around their data query).

CREATE TABLE zelta_ven.layout_exp (
  id_layout_exp NUMERIC NOT NULL PRIMARY KEY,
  descricao VARCHAR(200),
  prefixo VARCHAR(50),
  extensao VARCHAR(10),
  tipo VARCHAR(10),
  id_idioma NUMERIC,
  sql TEXT,
  ativo INTEGER DEFAULT 1,
  novo_layout INTEGER,
  layout_etiqueta TEXT,
  layout_etiqueta_300dpi TEXT,
  layout_etiqueta_600dpi TEXT,
  data_utilizacao TIMESTAMP
);

CREATE TABLE zelta_ven.layout_exp_registro (
  id_layout_exp_registro NUMERIC NOT NULL PRIMARY KEY,
  id_layout_exp NUMERIC NOT NULL,
  ordem INTEGER NOT NULL,
  fixo INTEGER DEFAULT 0,
  descricao VARCHAR(100)
);

CREATE TABLE zelta_ven.layout_exp_campo (
  id_layout_exp_campo NUMERIC NOT NULL PRIMARY KEY,
  id_layout_exp_registro NUMERIC NOT NULL,
  ordem INTEGER NOT NULL,
  tipo VARCHAR(1),
  formato VARCHAR(100),
  tamanho INTEGER,
  conteudo VARCHAR(4000),
  nome VARCHAR(100),
  elimina_espaco_vazio INTEGER DEFAULT 0
);

-- Resolution of the station's Zebra printers: '1' 203 dpi, '2' 300 dpi, '3' 600 dpi.
ALTER TABLE zelta_pcp.parametro_balanca ADD COLUMN resolucao_impressora_zebra VARCHAR(1);
