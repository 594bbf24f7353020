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
--
-- Untyped literals of many rows into many column types: each converted by
-- its own column's type, and a bad one reported where it stands
--
CREATE TABLE fi_types (a int2, b int4, c int8, d float4, e float8, f numeric(5,2), g varchar(3), h date, i bool, j text, k int4[]);
INSERT INTO fi_types VALUES
  ('1', '2', '3', '4.5', '6.5', '7.255', 'abc', '2020-01-02', 't', 'x', '{1,2}'),
  ('-1', '-2', '-3', '-4.5', '-6.5', '-7.25', 'de', '2021-03-04', 'f', 'y', '{}'),
  ('2', '3', '4', '5', '6', '7', 'f', '2022-05-06', 'yes', 'z', '{3}');
SELECT * FROM fi_types ORDER BY a;
INSERT INTO fi_types (a, h, b) VALUES ('1', '2020-01-01', '1'), ('2', '2020-02-30', '2');
INSERT INTO fi_types (a, k) VALUES ('1', '{1}'), ('2', '{x}');
INSERT INTO fi_types (g) VALUES ('ab'), ('abcd');
SELECT count(*) FROM fi_types;
--
-- Set-returning functions are planned with the estimate of a function
-- created without ROWS, so two of them join by hashing
--
SELECT proname, prorows, procost FROM qx_proc WHERE oid IN (1067, 2331, 1384, 177) ORDER BY oid;
EXPLAIN (COSTS OFF) SELECT count(*) FROM generate_series(1, 100000) a WHERE a IN (SELECT generate_series(1, 100000));
