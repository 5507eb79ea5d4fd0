-- Host package routines of the scale parameters.

CREATE OR REPLACE FUNCTION zelta_pcp.pkg_parametro_balanca_item__setar_porta_serial_balanca(
  p_id_parametro_balanca_item NUMERIC, p_porta VARCHAR) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  UPDATE zelta_pcp.parametro_balanca_item
     SET porta = p_porta
   WHERE id_parametro_balanca_item = p_id_parametro_balanca_item;
END
$$;
