-- Sequences live in one table of the main file; {NEXTVAL} and {SEQUENCE} render onto it.
CREATE TABLE IF NOT EXISTS main.zelta_sequences (
  name VARCHAR(128) PRIMARY KEY,
  value INTEGER NOT NULL
);
