--
-- CREATE TABLE AS and SELECT INTO
--
CREATE TABLE ctas_src (a int, b text, c varchar(7));
INSERT INTO ctas_src VALUES (1, 'one', 'x'), (2, 'two', 'y'), (3, 'three', 'z');

-- Column names: fewer names than columns leave the rest, more fail.
CREATE TABLE ctas_names (a) AS SELECT 1 AS x, 2 AS y;
SELECT attname FROM qx_attribute WHERE attrelid = 'ctas_names'::regclass AND attnum > 0 ORDER BY attnum;
CREATE TABLE ctas_exact (p, q) AS SELECT 1 AS x, 2 AS y;
SELECT * FROM ctas_exact;
CREATE TABLE ctas_toomany (a, b, c) AS SELECT 1, 2;
SELECT count(*) FROM qx_class WHERE relname = 'ctas_toomany';

-- The new columns carry the query's types and modifiers; the rows come along.
CREATE TABLE ctas_copy AS SELECT a, c, a * 2 AS a2 FROM ctas_src WHERE a > 1;
SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM qx_attribute a
  WHERE a.attrelid = 'ctas_copy'::regclass AND a.attnum > 0 ORDER BY a.attnum;
SELECT * FROM ctas_copy ORDER BY a;

-- WITH NO DATA: the columns, no rows.
CREATE TABLE ctas_nodata AS SELECT * FROM ctas_src WITH NO DATA;
SELECT count(*) FROM ctas_nodata;
SELECT attname FROM qx_attribute WHERE attrelid = 'ctas_nodata'::regclass AND attnum > 0 ORDER BY attnum;

-- SELECT INTO makes the same table.
SELECT a, b INTO ctas_into FROM ctas_src WHERE a <> 2;
SELECT * FROM ctas_into ORDER BY a;
SELECT relkind FROM qx_class WHERE relname = 'ctas_into';

-- WITH (OIDS): every row gets a new OID, none copied from the source.
CREATE TABLE ctas_oids_src WITH (OIDS) AS SELECT a FROM ctas_src;
CREATE TABLE ctas_oids WITH (OIDS) AS SELECT oid AS old_oid, a FROM ctas_oids_src;
SELECT relhasoids FROM qx_class WHERE relname = 'ctas_oids';
SELECT count(DISTINCT oid) AS distinct_oids, sum(CASE WHEN oid = old_oid THEN 1 ELSE 0 END) AS copied FROM ctas_oids;
CREATE TABLE ctas_nooids AS SELECT a FROM ctas_src;
SELECT relhasoids FROM qx_class WHERE relname = 'ctas_nooids';

-- A collatable column without a derived collation is refused before the table exists.
CREATE TABLE ctas_colls (x text COLLATE "C", y text COLLATE "POSIX");
INSERT INTO ctas_colls VALUES ('a', 'b');
CREATE TABLE ctas_coll AS SELECT x || y AS xy FROM ctas_colls;
SELECT count(*) FROM qx_class WHERE relname = 'ctas_coll';
CREATE TABLE ctas_coll AS SELECT x || y COLLATE "POSIX" AS xy FROM ctas_colls;
SELECT c.collname, t.xy FROM ctas_coll t, qx_collation c WHERE c.oid = (SELECT attcollation FROM qx_attribute
  WHERE attrelid = 'ctas_coll'::regclass AND attname = 'xy');

-- The creator needs INSERT on the new table: default privileges may withhold it.
CREATE ROLE ctas_user;
GRANT CREATE ON SCHEMA public TO ctas_user;
ALTER DEFAULT PRIVILEGES FOR ROLE ctas_user REVOKE INSERT ON TABLES FROM ctas_user;
SET SESSION AUTHORIZATION ctas_user;
CREATE TABLE ctas_denied AS SELECT 1 AS a;
CREATE TABLE ctas_denied_empty AS SELECT 1 AS a WITH NO DATA;
RESET SESSION AUTHORIZATION;
SELECT count(*) FROM qx_class WHERE relname LIKE 'ctas\_denied%';
ALTER DEFAULT PRIVILEGES FOR ROLE ctas_user GRANT INSERT ON TABLES TO ctas_user;
REVOKE CREATE ON SCHEMA public FROM ctas_user;
DROP ROLE ctas_user;

-- Temporary tables with ON COMMIT.
CREATE TEMP TABLE ctas_oncommit ON COMMIT DELETE ROWS AS SELECT a FROM ctas_src;
SELECT count(*) FROM ctas_oncommit;
CREATE TABLE ctas_notemp ON COMMIT DELETE ROWS AS SELECT 1 AS a;

-- The prepared-statement form: the plan runs with its parameter into the table; WITH NO DATA keeps it empty.
CREATE TABLE ctas_exec AS EXECUTE nosuch;
PREPARE ctas_p(int) AS SELECT a, b FROM ctas_src WHERE a >= $1;
CREATE TABLE ctas_exec (x, y) AS EXECUTE ctas_p(2);
SELECT * FROM ctas_exec ORDER BY x;
CREATE TABLE ctas_exec_nodata AS EXECUTE ctas_p(1) WITH NO DATA;
SELECT count(*) FROM ctas_exec_nodata;
PREPARE ctas_notselect AS INSERT INTO ctas_src VALUES (9, 'nine', 'n');
CREATE TABLE ctas_exec_ins AS EXECUTE ctas_notselect;
DEALLOCATE ctas_p;
DEALLOCATE ctas_notselect;
DROP TABLE ctas_exec, ctas_exec_nodata;

DROP TABLE ctas_names, ctas_exact, ctas_copy, ctas_nodata, ctas_into, ctas_oids_src, ctas_oids, ctas_nooids,
  ctas_colls, ctas_coll;
DROP TABLE ctas_src;
