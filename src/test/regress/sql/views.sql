--
-- CREATE [OR REPLACE] VIEW
--
CREATE TABLE vw_base (a int, b text, c varchar(10));
INSERT INTO vw_base VALUES (1, 'one', 'x'), (2, 'two', 'y'), (3, 'three', 'z');

-- Column names: more names than columns fail, fewer leave the rest as they are.
CREATE VIEW vw_toomany (a, b) AS SELECT 1;
CREATE VIEW vw_names (a) AS SELECT 1 AS x, 2 AS y;
SELECT attname, attnum FROM qx_attribute WHERE attrelid = 'vw_names'::regclass ORDER BY attnum;
CREATE VIEW vw_exact (p, q) AS SELECT 1 AS x, 2 AS y;
SELECT * FROM vw_exact;

-- The view is a relation of kind v with its ON SELECT rule, and returns the base rows.
CREATE VIEW vw_sel AS SELECT a, b FROM vw_base WHERE a >= 2;
SELECT relkind, relhasoids FROM qx_class WHERE relname = 'vw_sel';
SELECT rulename, ev_type, is_instead FROM qx_rewrite WHERE ev_class = 'vw_sel'::regclass;
SELECT * FROM vw_sel ORDER BY a;
INSERT INTO vw_base VALUES (4, 'four', 'w');
SELECT count(*) FROM vw_sel;

-- OR REPLACE: a new column at the end is added; dropping, renaming or retyping one is refused.
CREATE OR REPLACE VIEW vw_sel AS SELECT a, b, a * 10 AS a10 FROM vw_base WHERE a >= 2;
SELECT * FROM vw_sel ORDER BY a;
CREATE OR REPLACE VIEW vw_sel AS SELECT a FROM vw_base;
CREATE OR REPLACE VIEW vw_sel AS SELECT a, b AS bb, a * 10 AS a10 FROM vw_base;
CREATE OR REPLACE VIEW vw_sel AS SELECT a, b, (a * 10)::int8 AS a10 FROM vw_base;
CREATE VIEW vw_typmod AS SELECT c FROM vw_base;
CREATE OR REPLACE VIEW vw_typmod AS SELECT c::varchar(20) AS c FROM vw_base;
CREATE OR REPLACE VIEW vw_typmod AS SELECT c::varchar(10) AS c FROM vw_base;
-- Without OR REPLACE the name is taken; OR REPLACE on a table names the kind.
CREATE VIEW vw_sel AS SELECT 1 AS a;
CREATE OR REPLACE VIEW vw_base AS SELECT 1 AS a;

-- Storage options replace the old ones as a whole.
CREATE OR REPLACE VIEW vw_typmod WITH (security_barrier = true) AS SELECT c::varchar(10) AS c FROM vw_base;
SELECT reloptions FROM qx_class WHERE relname = 'vw_typmod';
CREATE OR REPLACE VIEW vw_typmod AS SELECT c::varchar(10) AS c FROM vw_base;
SELECT reloptions FROM qx_class WHERE relname = 'vw_typmod';

-- Refused forms.
CREATE UNLOGGED VIEW vw_unlogged AS SELECT 1 AS a;
CREATE VIEW vw_into AS SELECT 1 AS a INTO vw_into_t;
-- Implicit collations in conflict leave the column without one.
CREATE TABLE vw_colls (x text COLLATE "C", y text COLLATE "POSIX");
CREATE VIEW vw_coll AS SELECT x || y AS xy FROM vw_colls;
CREATE VIEW vw_coll AS SELECT x || y COLLATE "C" AS xy FROM vw_colls;
SELECT collname FROM qx_collation WHERE oid = (SELECT attcollation FROM qx_attribute
  WHERE attrelid = 'vw_coll'::regclass AND attname = 'xy');

-- A view over a temporary table is temporary, with a notice unless TEMP was written.
CREATE TEMP TABLE vw_tmp (x int);
CREATE VIEW vw_ontemp AS SELECT x FROM vw_tmp;
CREATE TEMP VIEW vw_ontemp2 AS SELECT x FROM vw_tmp;
CREATE VIEW vw_onsub AS SELECT 1 AS y WHERE EXISTS (SELECT 1 FROM vw_tmp);
SELECT relname, relpersistence FROM qx_class WHERE relname LIKE 'vw\_on%' ORDER BY relname;
\c
SELECT * FROM vw_ontemp;
SELECT * FROM vw_onsub;

-- \d+ of a view: its definition, then its rules other than the one that makes it a view, by name;
-- without + only the columns. A view with no other rule gets no "Rules:" heading.
CREATE VIEW vw_ruled AS SELECT a, b FROM vw_base;
CREATE RULE vw_r_upd AS ON UPDATE TO vw_ruled DO INSTEAD UPDATE vw_base SET b = new.b WHERE a = old.a;
CREATE RULE vw_r_ins AS ON INSERT TO vw_ruled DO INSTEAD INSERT INTO vw_base (a, b) VALUES (new.a, new.b);
\d+ vw_ruled
\d vw_ruled
\d+ vw_exact
DROP VIEW vw_ruled;

DROP VIEW vw_names, vw_exact, vw_sel, vw_typmod, vw_coll;
DROP TABLE vw_colls;
DROP TABLE vw_base;

-- System views made at cluster creation: roles without their passwords, and the locks.
CREATE ROLE vw_role PASSWORD 'secret' DBADD CONNECTION LIMIT 3;
ALTER ROLE vw_role SET work_mem = '2MB';
SELECT rolname, rolpassword, rolcreatedb, rolconnlimit, rolconfig FROM qx_roles WHERE rolname = 'vw_role';
SET SESSION AUTHORIZATION vw_role;
SELECT count(*) FROM qx_roles WHERE rolname = 'vw_role';
SELECT count(*) > 0 AS has_own_lock FROM qx_locks WHERE pid = qx_backend_pid() AND locktype = 'virtualxid';
RESET SESSION AUTHORIZATION;
DROP ROLE vw_role;
