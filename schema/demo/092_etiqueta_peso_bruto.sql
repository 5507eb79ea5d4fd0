-- The demo box label prints its gross weight as what its reader expects beside the tare it
-- shows: the net weight plus that tare (the carton and the inner packaging).
UPDATE zelta_ven.layout_exp
   SET sql = REPLACE(REPLACE(sql, 'TO_CHAR(:PESO_BRUTO,',
                             'TO_CHAR(CAST(:PESO_LIQUIDO AS NUMERIC) + CAST(:TARA_CAIXA AS NUMERIC) + CAST(:TARA_EMBALAGEM AS NUMERIC),'),
                     'TO_CHAR(:TARA_CAIXA,', 'TO_CHAR(CAST(:TARA_CAIXA AS NUMERIC) + CAST(:TARA_EMBALAGEM AS NUMERIC),')
 WHERE id_layout_exp = 9001;
