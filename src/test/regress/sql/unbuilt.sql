--
-- Valid queries of kinds the executor does not run yet are refused as such, never as internal errors
--
CREATE TABLE nums (n int4);
INSERT INTO nums VALUES (3);
SELECT count(*) FROM nums;
SELECT n FROM nums ORDER BY n;
SELECT n FROM nums LIMIT 1;
SELECT n FROM nums UNION SELECT 1;
SELECT DISTINCT n FROM nums;
SELECT * FROM (VALUES (1), (2)) AS v(x);
SELECT a.n FROM nums a, nums b;
SELECT n FROM nums WHERE n IN (SELECT n FROM nums);
SELECT n FROM nums;
