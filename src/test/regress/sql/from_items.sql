--
-- FROM items other than tables: functions, VALUES lists and subqueries
--
--
-- Functions in FROM
--
SELECT * FROM generate_series(1, 3);
SELECT g + 1 AS next FROM generate_series(1, 3) g;
SELECT x FROM generate_series(4, 1, -1) AS s(x) WHERE x % 2 = 0;
SELECT * FROM generate_series(1, 0);
SELECT * FROM abs(-5);
CREATE FUNCTION fi_pairs() RETURNS SETOF record AS $$ SELECT 1, 'one'::text UNION ALL SELECT 2, 'two'::text $$ LANGUAGE sql;
SELECT * FROM fi_pairs() AS p(n int4, name text);
SELECT name, n * 10 AS tens FROM fi_pairs() AS p(n int4, name text) WHERE n > 1;
CREATE TABLE fi_pt (id int4, label text);
CREATE FUNCTION fi_pt_rows() RETURNS SETOF fi_pt AS $$ SELECT 7, 'seven'::text UNION ALL SELECT 8, NULL::text $$ LANGUAGE sql;
SELECT * FROM fi_pt_rows();
SELECT label IS NULL AS missing, id FROM fi_pt_rows() r;
--
-- VALUES lists
--
SELECT * FROM (VALUES (1), (2), (3)) AS v(x);
SELECT * FROM (VALUES (1, 'a'), (2, NULL), (NULL, 'c')) AS v(n, s);
SELECT s, n + 1 AS m FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) AS v(n, s) WHERE n <> 2;
VALUES (1, 'one'), (2, 'two');
SELECT * FROM (VALUES (1 / 1), (2 / 1)) AS v(x);
SELECT * FROM (VALUES (1), (1 / 0)) AS v(x);
-- A sub-select in a VALUES row still runs
SELECT * FROM (VALUES ((SELECT 1)), (2)) v(x);
CREATE TABLE fi_vt (a int4, b text);
INSERT INTO fi_vt VALUES (1, 'x'), (2, 'y'), (3, 'z');
SELECT * FROM fi_vt;
SELECT * FROM (VALUES ((SELECT a FROM fi_vt WHERE a = 3)), ((SELECT a FROM fi_vt WHERE a > 3)), (4)) v(x);
--
-- Subqueries in FROM
--
SELECT * FROM (SELECT generate_series(1, 4) AS g) s WHERE g > 2;
SELECT g * 2 AS twice FROM (SELECT generate_series(1, 3) AS g) s;
SELECT (s).k, (s).g FROM (SELECT generate_series(1, 2) AS g, 'k'::text AS k) s;
