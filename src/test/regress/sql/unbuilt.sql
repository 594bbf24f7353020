--
-- Valid queries of kinds the executor does not run yet are refused as such, never as internal errors
--
CREATE TABLE nums (n int4);
INSERT INTO nums VALUES (3);
SELECT n FROM nums WHERE n = (SELECT 3);
SELECT n FROM nums;
