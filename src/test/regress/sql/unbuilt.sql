--
-- Valid queries of kinds the executor does not run yet are refused as such, never as internal errors
--
CREATE TABLE nums (n int4);
INSERT INTO nums VALUES (3);
SELECT a.n FROM nums a, nums b;
SELECT n FROM nums WHERE n = (SELECT 3);
SELECT n FROM nums WHERE n IN (SELECT n FROM nums);
SELECT n FROM nums;
