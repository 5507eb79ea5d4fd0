-- The demo box label prints its gross weight as what its reader expects beside the tare it
-- shows: the net weight plus that tare (the carton and the inner packaging).
UPDATE zelta_ven.layout_exp
   SET sql = REPLACE(REPLACE(sql, 'TO_CHAR(:PESO_BRUTO,', 'TO_CHAR(:PESO_LIQUIDO + :TARA_CAIXA + :TARA_EMBALAGEM,'),
                     'TO_CHAR(:TARA_CAIXA,', 'TO_CHAR(:TARA_CAIXA + :TARA_EMBALAGEM,')
 WHERE id_layout_exp = 9001;
