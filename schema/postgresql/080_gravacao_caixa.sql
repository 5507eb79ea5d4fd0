-- Classification types are codes of up to three letters ("CCO": carcass on a hook).
ALTER TABLE zelta_ven.produto ALTER COLUMN tipo_classificacao TYPE VARCHAR(10);
