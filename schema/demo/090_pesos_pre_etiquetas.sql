-- Demo weights: the long-run pre-labels of the automated lines carry a net weight between 18 and
-- 23.1 kg, so that the simulated equipment (which weighs a box as its pre-label's net weight plus
-- the product's tare) sends boxes the orders accept. The standard-weight product's boxes stay
-- outside its band and are refused, as on a real line with a wrongly packed box.
UPDATE zelta_pcp.pre_etiqueta
   SET peso_liquido = 18 + (CAST(id_pre_etiqueta AS BIGINT) - (CAST(id_pre_etiqueta AS BIGINT) / 7) * 7) * 0.85
 WHERE peso_liquido IS NULL
   AND id_pre_etiqueta > 2612200000;
