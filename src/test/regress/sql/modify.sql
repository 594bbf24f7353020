--
-- INSERT, UPDATE and DELETE, with RETURNING
--
CREATE TABLE acct (id int4, owner text, bal numeric(10,2) DEFAULT 0);
INSERT INTO acct VALUES (1, 'ann', 100.00);
INSERT INTO acct (id, owner) VALUES (2, 'bob') RETURNING *;
INSERT INTO acct VALUES (3, 'cy', 7.5) RETURNING id, bal * 2 AS doubled;
INSERT INTO acct VALUES (5, 'eve', 'lots');
INSERT INTO acct (id, nosuch) VALUES (6, 1);
INSERT INTO acct VALUES (6, 'fay', 1, 'extra');
SELECT * FROM acct;
UPDATE acct SET bal = bal + 10 WHERE id > 2 RETURNING id, bal;
UPDATE acct SET bal = DEFAULT WHERE owner = 'ann' RETURNING owner, bal;
UPDATE acct SET bal = bal WHERE false RETURNING *;
UPDATE acct SET nosuch = 1;
UPDATE acct SET bal = 'x';
DELETE FROM acct WHERE bal = 0 RETURNING id, owner;
DELETE FROM acct WHERE id = 99 RETURNING *;
SELECT * FROM acct;
DELETE FROM acct;
SELECT * FROM acct;
--
-- Multi-row VALUES: rows of constants beside rows that need evaluation, and
-- calls over constants folded once per row
--
CREATE TABLE mrv (a int4, b varchar(5), c int8);
INSERT INTO mrv VALUES (1, 'one', 10), (2, NULL, 2147483648), (3, 'thr' || 'ee', -1), (4, upper('four'), NULL),
  (5, 'five   ', abs(-5)), (6, 'six', (SELECT max(a) FROM mrv));
SELECT * FROM mrv ORDER BY a;
INSERT INTO mrv VALUES (7, 'seven', 7), (8, 'eightt', 8);
INSERT INTO mrv VALUES (7, 'seven', 7), (8, 'eight', 'x');
SELECT count(*) FROM mrv;
CREATE FUNCTION mrv_abs(int4) RETURNS int4 AS 'int4abs' LANGUAGE internal IMMUTABLE STRICT;
REVOKE EXECUTE ON FUNCTION mrv_abs(int4) FROM PUBLIC;
CREATE ROLE mrv_user;
GRANT INSERT, SELECT ON mrv TO mrv_user;
SET SESSION AUTHORIZATION mrv_user;
INSERT INTO mrv VALUES (11, 'a', mrv_abs(-11)), (12, 'b', mrv_abs(-12));
RESET SESSION AUTHORIZATION;
GRANT EXECUTE ON FUNCTION mrv_abs(int4) TO mrv_user;
SET SESSION AUTHORIZATION mrv_user;
INSERT INTO mrv VALUES (11, 'a', mrv_abs(-11)), (12, 'b', mrv_abs(-12)), (13, 'c', mrv_abs(NULL));
RESET SESSION AUTHORIZATION;
SELECT * FROM mrv WHERE a > 10 ORDER BY a;
CREATE TABLE mrv2 (v varchar(3), n numeric(5,2), a varchar(2)[]);
INSERT INTO mrv2 VALUES ('ab', 1.005, '{x,yy}'), ('abcd'::varchar(2), 123.456, ARRAY['zz']), ('a    ', '2.5', '{}');
SELECT * FROM mrv2;
INSERT INTO mrv2 VALUES ('ab', 1, '{x}'), ('ab', 1, '{xyz}');
INSERT INTO mrv2 VALUES ('ab', 999.99, '{x}'), ('ab', 1000, '{x}');
SELECT count(*) FROM mrv2;
-- more column types with a length than one query level keeps lookups for
CREATE TABLE mrv3 (a varchar(2), b char(2), c numeric(3,1), d bit(2), e varbit(2), f timestamp(0),
  g timestamptz(0), h time(0), i timetz(0), j interval(0), k varchar(2)[], l char(2)[]);
INSERT INTO mrv3 VALUES
  ('ab', 'a', 1.25, B'10', B'1', '2026-01-02 03:04:05.6', '2026-01-02 03:04:05.4+00', '03:04:05.6',
   '03:04:05.4+01', '1.6 seconds', '{ab}', '{a}'),
  ('c ', 'cd', 99.94, B'01', B'11', '2026-01-02 03:04:05.4', '2026-01-02 03:04:05.6+00', '03:04:05.4',
   '03:04:05.6+01', '2.4 seconds', '{"d  "}', '{cd}');
SELECT a, b, c, d, e, f, g AT TIME ZONE 'UTC' AS g, h, i, j, k, l FROM mrv3 ORDER BY c;
INSERT INTO mrv3 (a, l) VALUES ('ab', '{ab}'), ('ab', '{abc}');
SELECT count(*) FROM mrv3;
DROP TABLE mrv, mrv2, mrv3;
DROP FUNCTION mrv_abs(int4);
DROP ROLE mrv_user;
--
-- Multi-row VALUES beside the constants: DEFAULT, NULL, domains with a check,
-- parameters, sub-queries, and a VALUES list inside a sub-query that refers
-- to the outer row
--
CREATE DOMAIN mrv_pos AS int4 CHECK (VALUE > 0);
CREATE TABLE mrv4 (a int4, d mrv_pos DEFAULT 9, v varchar(3) DEFAULT 'dv', n numeric(5,2), t int4[]);
INSERT INTO mrv4 VALUES (1, 1, 'a', 1.005, '{1}'), (2, DEFAULT, DEFAULT, NULL, NULL), (3, NULL, 'abc   ', '7', ARRAY[3]),
  (4, 2 + 2, 'b' || 'c', 2.5 * 2, '{}'), (5, (SELECT 5), (SELECT 'x'), (SELECT 0.125), ARRAY[(SELECT 5)]),
  (6, CASE WHEN 6 IN (SELECT 6) THEN 6 END, NULL, -999.994, '{6,NULL}');
SELECT * FROM mrv4 ORDER BY a;
INSERT INTO mrv4 VALUES (7, 1, 'a', 1, '{}'), (8, 0, 'a', 1, '{}');
INSERT INTO mrv4 VALUES (7, 1, 'a', 1, '{}'), (8, 1, 'abcd', 1, '{}');
INSERT INTO mrv4 VALUES (7, 1, 'a', 1, '{}'), (8, 1, 'a', 1, '{x}');
PREPARE mrv_ins(int4, text, numeric) AS INSERT INTO mrv4 (a, d, v, n) VALUES ($1, $1, $2, $3), ($1 + 1, 1, 'p', $3 * 2);
EXECUTE mrv_ins(10, 'q', 1.234);
EXECUTE mrv_ins(12, 'qrst', 1);
EXECUTE mrv_ins(12, 'r', 1000);
SELECT a, d, v, n FROM mrv4 WHERE a >= 10 ORDER BY a;
SELECT a, (SELECT sum(x) FROM (VALUES (m.a), (10), (m.a * 100)) v(x)) AS s FROM mrv4 m WHERE a < 4 ORDER BY a;
-- not an INSERT's direct source: the column type is the rows' common type
SELECT x, qx_typeof(x) FROM (VALUES (1), (2.5), (NULL)) v(x) ORDER BY x;
INSERT INTO mrv4 (a, n) SELECT * FROM (VALUES (20, 1.005), (21, 2)) v(a, n);
SELECT a, n FROM mrv4 WHERE a >= 20 ORDER BY a;
-- a VALUES list planned once for each table of an inheritance tree
CREATE TABLE mrv_par (a int4, b text);
CREATE TABLE mrv_kid () INHERITS (mrv_par);
INSERT INTO mrv_par VALUES (1, 'p'), (2, 'p'), (3, 'p');
INSERT INTO mrv_kid VALUES (1, 'k'), (2, 'k'), (3, 'k');
UPDATE mrv_par SET b = b || v.s FROM (VALUES (1, 'x' || 'y'), (2, (SELECT 'z')), (3, 'w')) v(a, s)
  WHERE mrv_par.a = v.a RETURNING mrv_par.a, b;
SELECT * FROM mrv_par ORDER BY b, a;
DROP TABLE mrv_kid, mrv_par;
DEALLOCATE mrv_ins;
DROP TABLE mrv4;
DROP DOMAIN mrv_pos;
--
-- Multi-row VALUES of literals against the same rows one statement each:
-- stored values and errors agree for every column type, at a length or
-- precision and one past it
--
CREATE DOMAIN mrl_pos AS int4 CHECK (VALUE > 0);
CREATE TABLE mrl (k int4, s int2, b int8, n numeric, p numeric(5,2), q numeric(2,2), v varchar(3), c char(3),
  t text, f bool, d date, ts timestamp, iv interval, a int4[], m mrl_pos DEFAULT 1, cc text COLLATE "C");
CREATE TABLE mrl_one (k int4, s int2, b int8, n numeric, p numeric(5,2), q numeric(2,2), v varchar(3), c char(3),
  t text, f bool, d date, ts timestamp, iv interval, a int4[], m mrl_pos DEFAULT 1, cc text COLLATE "C");
INSERT INTO mrl VALUES
  (1, 32767, 9223372036854775807, 1.125, 99.995, 0.994, 'abc', 'abc', 'x', 't', '2024-02-29',
  '2024-02-29 23:59:59.5', '1 day 02:00', '{1,2}', 5, 'Zz'),
  (2, -32768, -9223372036854775808, -0.5, -999.994, -0.005, 'a  ', 'a', '', 'no', '1999-12-31',
  '1999-12-31 00:00', '-1 mon', '{}', DEFAULT, 'aa'),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (4, '12', '-34', '1.50', '12.345', '.5', 'ab  ', 'abc ', 'text', 'on', 'Feb 1 2020', '2020-01-01 10:00',
  '1h', '{3,NULL}', '7', 'b'),
  (5, 0, 0, 0, 0.005, 0.005, '', '', ' ', 'false', 'infinity', 'infinity', '0', '{{1},{2}}', DEFAULT, 'ZZ'),
  (6, 1::int2, 2::int8, 3.5::numeric(3,1), 1.005::numeric, 0.5::numeric(2,1), 'abcd'::varchar(3), 'abcd'::char(3), 'y' || 'z',
  true, date '2000-01-01', NULL, interval '1 day', ARRAY[6], 6, 'c' COLLATE "C"),
  (7, 7, 7, 7.0, 7, 0, 7, 7, 7, 'yes', '2007-07-07', '2007-07-07', '7 days', '{7}', '7', 'd');
INSERT INTO mrl_one VALUES (1, 32767, 9223372036854775807, 1.125, 99.995, 0.994, 'abc', 'abc', 'x', 't', '2024-02-29',
  '2024-02-29 23:59:59.5', '1 day 02:00', '{1,2}', 5, 'Zz');
INSERT INTO mrl_one VALUES (2, -32768, -9223372036854775808, -0.5, -999.994, -0.005, 'a  ', 'a', '', 'no', '1999-12-31',
  '1999-12-31 00:00', '-1 mon', '{}', DEFAULT, 'aa');
INSERT INTO mrl_one VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO mrl_one VALUES (4, '12', '-34', '1.50', '12.345', '.5', 'ab  ', 'abc ', 'text', 'on', 'Feb 1 2020', '2020-01-01 10:00',
  '1h', '{3,NULL}', '7', 'b');
INSERT INTO mrl_one VALUES (5, 0, 0, 0, 0.005, 0.005, '', '', ' ', 'false', 'infinity', 'infinity', '0', '{{1},{2}}', DEFAULT, 'ZZ');
INSERT INTO mrl_one VALUES (6, 1::int2, 2::int8, 3.5::numeric(3,1), 1.005::numeric, 0.5::numeric(2,1), 'abcd'::varchar(3), 'abcd'::char(3), 'y' || 'z',
  true, date '2000-01-01', NULL, interval '1 day', ARRAY[6], 6, 'c' COLLATE "C");
INSERT INTO mrl_one VALUES (7, 7, 7, 7.0, 7, 0, 7, 7, 7, 'yes', '2007-07-07', '2007-07-07', '7 days', '{7}', '7', 'd');
SELECT * FROM mrl ORDER BY k;
SELECT x.k, x::text = y::text AS same FROM mrl x JOIN mrl_one y USING (k) ORDER BY k;
SELECT k, p, qx_typeof(p) FROM mrl WHERE k IN (1, 4, 5) ORDER BY k;
SELECT cc FROM mrl WHERE cc IS NOT NULL ORDER BY cc;
-- without a column list a row may end early: the rest take their defaults
INSERT INTO mrl VALUES (8, 8), (9, 9);
SELECT k, s, m FROM mrl WHERE k > 7 ORDER BY k;
-- a length coercion that fails does so at planning, in one row as in many
INSERT INTO mrl (k, p) VALUES (1, 1), (2, 999.995);
INSERT INTO mrl (k, p) VALUES (2, 999.995);
INSERT INTO mrl (k, p) VALUES (1, 1), (2, '-999.995');
INSERT INTO mrl (k, q) VALUES (1, 0.5), (2, 0.995);
INSERT INTO mrl (k, q) VALUES (2, 0.995);
INSERT INTO mrl (k, v) VALUES (1, 'abc'), (2, 'abcd');
INSERT INTO mrl (k, v) VALUES (2, 'abcd');
INSERT INTO mrl (k, c) VALUES (1, 'abc'), (2, 'abcd');
INSERT INTO mrl (k, c) VALUES (2, 'abcd');
INSERT INTO mrl (k, s) VALUES (1, 1), (2, 32768);
INSERT INTO mrl (k, s) VALUES (1, 1), (2, '32768');
INSERT INTO mrl (k, d) VALUES (1, '2024-02-29'), (2, '2023-02-29');
INSERT INTO mrl (k, a) VALUES (1, '{1}'), (2, '{1,x}');
INSERT INTO mrl (k, f) VALUES (1, 't'), (2, 'maybe');
INSERT INTO mrl (k, m) VALUES (1, 1), (2, 0);
-- a bad literal of a later row is reported before an earlier row's failing length
INSERT INTO mrl (k, v, d) VALUES (1, 'abcd', '2024-01-01'), (2, 'a', 'bad');
-- in one row, the numerals are read before the literals are assigned
INSERT INTO mrl (k, d, n) VALUES (1, '2024-01-01', 1), (2, 'bad', 1e999999);
-- rows of a length that does not fit
INSERT INTO mrl (k, v) VALUES (1, 'a'), (2, 'b', 'c');
INSERT INTO mrl (k, v) VALUES (1, 'a', 'x'), (2, 'b', 'y');
INSERT INTO mrl (k, v) VALUES (1), (2);
SELECT count(*) FROM mrl;
-- a rule's action keeps the coercions it was written with
CREATE TABLE mrl_src (k int4);
CREATE RULE mrl_r AS ON INSERT TO mrl_src DO ALSO INSERT INTO mrl (k, p, v) VALUES (10, 1.005, 'ab'), (0, 2.5, 'cd');
SELECT qx_get_ruledef(oid) FROM qx_rewrite WHERE rulename = 'mrl_r';
INSERT INTO mrl_src VALUES (10);
SELECT k, p, v FROM mrl WHERE k IN (0, 10) ORDER BY k;
DROP TABLE mrl_src, mrl, mrl_one;
DROP DOMAIN mrl_pos;
--
-- Multi-row VALUES into a table with a key, constraints and a wide column:
-- the first failing row is the one reported, whatever fails in a later row,
-- and a failed statement leaves no row behind
--
CREATE TABLE mrb (id int4 PRIMARY KEY, v text NOT NULL, n int4 CHECK (n >= 0), w text);
INSERT INTO mrb VALUES (1, 'a', 1, NULL), (2, 'b', 2, repeat('x', 3000)), (3, 'c', 3, NULL);
INSERT INTO mrb VALUES (4, 'd', 4, NULL), (1, 'x', 0, NULL), (5, 'e', -5, NULL);
INSERT INTO mrb VALUES (4, 'd', 4, NULL), (5, 'e', -5, NULL), (1, 'x', 0, NULL);
INSERT INTO mrb VALUES (4, 'd', 4, NULL), (5, NULL, 5, NULL), (1, 'x', 0, NULL);
INSERT INTO mrb VALUES (4, 'd', 4, NULL), (4, 'x', 0, repeat('y', 3000));
INSERT INTO mrb VALUES (4, 'd', 4, repeat('y', 3000)), (1, 'x', 0, NULL);
INSERT INTO mrb VALUES (7, 'g', 7, NULL), (8, 'h', 'eight', NULL);
INSERT INTO mrb VALUES (4, 'd', 4, NULL), (5, 'e', 5, repeat('z', 2500)), (6, 'f', 6, 'w') RETURNING id, length(w);
SELECT id, v, n, length(w) FROM mrb ORDER BY id;
SET enable_seqscan = off;
SELECT id FROM mrb WHERE id > 0;
RESET enable_seqscan;
-- a foreign key is checked at the statement's end, when every row is there
CREATE TABLE mrb_ref (id int4 PRIMARY KEY, up int4 REFERENCES mrb_ref);
INSERT INTO mrb_ref VALUES (2, 1), (1, NULL), (3, 2);
INSERT INTO mrb_ref VALUES (4, 3), (5, 9), (6, 4);
SELECT * FROM mrb_ref ORDER BY id;
DROP TABLE mrb_ref, mrb;
--
-- An UPDATE of every row of a keyed table: the new versions go to other
-- pages and each key's second entry goes next to its first, leaf after
-- leaf. Rolled back it leaves the old rows, committed the new ones, and the
-- index finds every row once, by key and by range; a changed key that meets
-- a live one in the middle of the run is refused and changes nothing.
-- Which taken key it meets first depends on where the new versions went,
-- which other sessions' snapshots decide: only the error itself is shown
--
CREATE TABLE mru (id int4 PRIMARY KEY, k int4, pad text);
INSERT INTO mru SELECT i, i, repeat('p', 100) FROM generate_series(1, 20000) i;
BEGIN;
UPDATE mru SET k = k + 1;
SELECT count(*), sum(k) FROM mru;
ROLLBACK;
SELECT count(*), sum(k) FROM mru;
UPDATE mru SET k = k + 1;
SET enable_seqscan = off;
SELECT count(*), sum(k), min(id), max(id) FROM mru WHERE id BETWEEN 1 AND 20000;
SELECT id, k FROM mru WHERE id IN (1, 300, 301, 10000, 19999, 20000) ORDER BY id;
SELECT count(*) FROM mru WHERE id > 19990;
RESET enable_seqscan;
\set VERBOSITY terse
UPDATE mru SET id = id + 1 WHERE id >= 15000;
\set VERBOSITY default
SELECT count(*), sum(id), sum(k) FROM mru WHERE id >= 15000;
DROP TABLE mru;
--
-- A new version that fits on its page leaves the indexes alone only while
-- no indexed column changes: alike for the first update after the index was
-- made, before anything about the indexed columns is known, and the later ones
--
CREATE TABLE mhot (a int4, b int4);
INSERT INTO mhot VALUES (1, 1);
CREATE INDEX mhot_a ON mhot (a);
UPDATE mhot SET a = 2;
UPDATE mhot SET b = 2;
UPDATE mhot SET a = 3;
SET enable_seqscan = off;
SELECT a, b FROM mhot WHERE a = 3;
SELECT count(*) FROM mhot WHERE a < 3;
RESET enable_seqscan;
DROP TABLE mhot;
--
-- UPDATE of every row of full pages puts the new versions on other pages:
-- those of each table of an inheritance tree on its own, a table's pages
-- being numbered like another's; the same after an UPDATE that failed part
-- way, and in one that is run again in the same transaction
--
CREATE TABLE mpg (a int4, pad text);
CREATE TABLE mpg_c () INHERITS (mpg);
INSERT INTO mpg SELECT i, repeat('p', 1000) FROM generate_series(1, 8) i;
INSERT INTO mpg_c SELECT i, repeat('c', 1000) FROM generate_series(101, 121) i;
UPDATE mpg SET a = a + 1000;
SELECT ctid, a, pad = repeat('p', 1000) AS pad_kept FROM ONLY mpg ORDER BY a;
SELECT count(*), min(a), max(a), bool_and(pad = repeat('c', 1000)) AS pad_kept FROM ONLY mpg_c;
SELECT ctid, a FROM ONLY mpg_c WHERE a IN (1101, 1106, 1107, 1121) ORDER BY a;
UPDATE mpg SET a = a + 1 / (a - 1110);
BEGIN;
UPDATE mpg SET a = a - 1000;
UPDATE mpg SET a = a + 10;
COMMIT;
SELECT count(*), sum(a) FROM ONLY mpg;
SELECT count(*), sum(a), bool_and(pad = repeat('c', 1000)) AS pad_kept FROM ONLY mpg_c;
CREATE TABLE mpk (id int4 PRIMARY KEY, pad text);
INSERT INTO mpk SELECT i, repeat('k', 1000) FROM generate_series(1, 15) i;
UPDATE mpk SET id = CASE WHEN id = 10 THEN 15 ELSE id + 100 END;
UPDATE mpk SET id = id + 100;
SET enable_seqscan = off;
SELECT id, ctid FROM mpk WHERE id IN (101, 108, 115) ORDER BY id;
RESET enable_seqscan;
SELECT count(*), min(id), max(id) FROM mpk;
DROP TABLE mpg CASCADE;
DROP TABLE mpk;
