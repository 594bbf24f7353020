-- Run on a server started with shared_preload_libraries = 'qx_stat_statements'.
CREATE EXTENSION qx_stat_statements;
-- The settings; the table size is fixed at server start.
SELECT name, setting, context, vartype, min_val, max_val, enumvals
  FROM show_all_settings() WHERE name LIKE 'qx_stat_statements.%' ORDER BY name;
SET qx_stat_statements.max = 2000;
SET qx_stat_statements.track = 'sometimes';
CREATE TABLE qxss_t (a int4, b text);
INSERT INTO qxss_t VALUES (1, 'one'), (2, 'two'), (3, 'three');
CREATE FUNCTION qxss_count() RETURNS int8 AS 'SELECT count(*) FROM qxss_t' LANGUAGE sql;
CREATE VIEW qxss_seen AS
  SELECT query, calls, rows FROM qx_stat_statements WHERE query NOT LIKE '%qx_stat_statements%';

-- Statements that differ only in constants share one entry with the normalised text;
-- rows are summed; a negative constant, an escaped quote and a cast constant become ?.
SELECT qx_stat_statements_reset();
SELECT a FROM qxss_t WHERE a > 0 ORDER BY a;
SELECT a FROM qxss_t WHERE a > 1 ORDER BY a;
SELECT a FROM qxss_t WHERE a > 2 ORDER BY a;
SELECT b FROM qxss_t WHERE a = -2;
SELECT b FROM qxss_t WHERE a = 1;
SELECT 'it''s' AS s, CAST('7' AS int4) AS n;
-- Descending order is another statement.
SELECT a FROM qxss_t WHERE a > 0 ORDER BY a DESC;
-- COPY records the rows it copied; other utility statements 0.
COPY qxss_t TO STDOUT;
CREATE TABLE qxss_u (x int4);
DROP TABLE qxss_u;
-- PREPARE and EXECUTE get no entries of their own: the prepared statement counts.
PREPARE qxss_p (int4) AS SELECT b FROM qxss_t WHERE a = $1;
EXECUTE qxss_p (1);
EXECUTE qxss_p (2);
SELECT * FROM qxss_seen ORDER BY query COLLATE "C";

-- track: "top" counts only the statement the client sent, "all" the function's
-- statement as well, "none" nothing.
SELECT qx_stat_statements_reset();
SELECT qxss_count();
SET qx_stat_statements.track = 'all';
SELECT qxss_count();
SET qx_stat_statements.track = 'none';
SELECT qxss_count();
SELECT a FROM qxss_t WHERE a = 5;
CREATE TABLE qxss_none (x int4);
RESET qx_stat_statements.track;
SELECT * FROM qxss_seen ORDER BY query COLLATE "C";

-- track: "all" also counts the statements a statement runs for itself: CREATE
-- TABLE's sequences and indexes (of its own keys and copied by LIKE), CREATE
-- SCHEMA's elements, and ALTER TABLE's sequences, under the text of the
-- statement; the indexes ALTER TABLE adds are part of its own run; "top" counts
-- the statement once.
SELECT qx_stat_statements_reset();
SET qx_stat_statements.track = 'all';
CREATE TABLE qxss_keys (a int4 PRIMARY KEY, b int4 UNIQUE, c serial);
CREATE TABLE qxss_like (LIKE qxss_keys INCLUDING INDEXES);
CREATE SCHEMA qxss_sch CREATE TABLE e (a int4 PRIMARY KEY) CREATE INDEX ON e ((a + 1));
ALTER TABLE qxss_like ADD COLUMN d serial;
ALTER TABLE qxss_like ADD UNIQUE (d);
RESET qx_stat_statements.track;
CREATE TABLE qxss_top (a int4 PRIMARY KEY, b serial);
SELECT * FROM qxss_seen ORDER BY query COLLATE "C";
DROP TABLE qxss_top;
DROP TABLE qxss_like;
DROP TABLE qxss_keys;
DROP SCHEMA qxss_sch CASCADE;

-- A statement that fails in the executor's run, in its finish (a deferred
-- foreign key check) or in a utility command leaves the client's next
-- statement counted as the top-level statement it is.
CREATE TABLE qxss_pk (a int4 PRIMARY KEY);
CREATE TABLE qxss_fk (a int4 REFERENCES qxss_pk);
SELECT qx_stat_statements_reset();
SELECT a / 0 FROM qxss_t;
SELECT a FROM qxss_t WHERE a = 1 AND b = 'after run';
INSERT INTO qxss_fk VALUES (9);
SELECT a FROM qxss_t WHERE a = 2 AND b <> 'after finish';
CREATE TABLE qxss_t (a int4);
SELECT b FROM qxss_t WHERE b = 'after utility';
SELECT * FROM qxss_seen ORDER BY query COLLATE "C";
DROP TABLE qxss_fk;
DROP TABLE qxss_pk;

-- track_utility off drops utility statements.
SELECT qx_stat_statements_reset();
SET qx_stat_statements.track_utility = off;
CREATE TABLE qxss_u (x int4);
DROP TABLE qxss_u;
SELECT 1 AS one;
RESET qx_stat_statements.track_utility;
SELECT * FROM qxss_seen ORDER BY query COLLATE "C";

-- Passwords are never stored: the statement is recorded with its literals as ?.
CREATE ROLE regress_qxss_user PASSWORD 'secret0';
ALTER ROLE regress_qxss_user PASSWORD 'secret1';
CREATE FOREIGN DATA WRAPPER qxss_w;
CREATE SERVER qxss_s FOREIGN DATA WRAPPER qxss_w;
CREATE USER MAPPING FOR regress_qxss_user SERVER qxss_s OPTIONS (user 'bob', password 'secret2');
ALTER USER MAPPING FOR regress_qxss_user SERVER qxss_s OPTIONS (SET password 'secret3');
SELECT count(*) AS with_secret FROM qx_stat_statements WHERE query LIKE '%secret%';
SELECT query FROM qx_stat_statements
 WHERE query LIKE '%ROLE regress_qxss_user%' OR query LIKE '%USER MAPPING%' ORDER BY query COLLATE "C";
-- Without a password the text stays as written.
ALTER ROLE regress_qxss_user CONNECTION LIMIT 5;
SELECT query FROM qx_stat_statements WHERE query LIKE '%CONNECTION LIMIT%';

-- Another role sees its own texts in full, other users' as "<insufficient privilege>",
-- and may not empty the table.
GRANT SELECT ON qxss_t, qxss_seen TO regress_qxss_user;
SELECT qx_stat_statements_reset();
SELECT a FROM qxss_t WHERE a = 1;
SET ROLE regress_qxss_user;
SELECT b FROM qxss_t WHERE a = 2;
SELECT a FROM qxss_t WHERE a = 3;
SELECT query, calls FROM qxss_seen WHERE query <> '<insufficient privilege>' ORDER BY query COLLATE "C";
SELECT count(*) AS hidden FROM qxss_seen WHERE query = '<insufficient privilege>';
SELECT qx_stat_statements_reset();
RESET ROLE;
-- The same statement run by two roles has an entry for each.
SELECT query, calls FROM qxss_seen WHERE query LIKE 'SELECT a FROM%' ORDER BY query COLLATE "C";

-- The 14-column form leaves out the dirtied counts and the block times.
CREATE FUNCTION qxss_short(OUT userid oid, OUT dbid oid, OUT query text, OUT calls int8, OUT total_time float8,
    OUT rows int8, OUT shared_blks_hit int8, OUT shared_blks_read int8, OUT shared_blks_written int8,
    OUT local_blks_hit int8, OUT local_blks_read int8, OUT local_blks_written int8,
    OUT temp_blks_read int8, OUT temp_blks_written int8) RETURNS SETOF record
  AS '$libdir/qx_stat_statements', 'qx_stat_statements' LANGUAGE C;
SELECT qx_stat_statements_reset();
SELECT a FROM qxss_t WHERE a = 3;
SELECT query, calls, rows FROM qxss_short() WHERE query LIKE 'SELECT a FROM%';

-- The reset function empties the view.
SELECT qx_stat_statements_reset();
SELECT count(*) FROM qx_stat_statements WHERE query NOT LIKE '%qx_stat_statements%';

DROP FUNCTION qxss_short();
DROP USER MAPPING FOR regress_qxss_user SERVER qxss_s;
DROP SERVER qxss_s;
DROP FOREIGN DATA WRAPPER qxss_w;
DROP OWNED BY regress_qxss_user;
DROP ROLE regress_qxss_user;
DROP TABLE qxss_none;
DROP VIEW qxss_seen;
DROP FUNCTION qxss_count();
DROP TABLE qxss_t;
DROP EXTENSION qx_stat_statements;
