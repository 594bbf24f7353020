--
-- ANALYZE: the sample, the counts in qx_class and the standard column
-- statistics in qx_statistic
--
\set VERBOSITY terse
CREATE TABLE anl_t (two int, uniq int, nul text, wide text);
INSERT INTO anl_t SELECT g % 2, g, NULL, 'w' || (g % 3)::text FROM generate_series(1, 1000) g;
INSERT INTO anl_t SELECT 0, 1000 + g, NULL, (SELECT string_agg(md5(h::text), '') FROM generate_series(1, 63) h)
  FROM generate_series(1, 1) g;
-- An unknown column is refused before anything is sampled.
ANALYZE anl_t (two, nope);
SELECT reltuples FROM qx_class WHERE relname = 'anl_t';
-- Inside a transaction block ANALYZE runs in it: its rows go with a rollback, the counts in
-- qx_class are written in place and stay.
BEGIN;
ANALYZE anl_t;
SELECT count(*) FROM qx_statistic WHERE starelid = 'anl_t'::regclass;
ROLLBACK;
SELECT count(*) FROM qx_statistic WHERE starelid = 'anl_t'::regclass;
SELECT relpages > 0 AS has_pages, reltuples FROM qx_class WHERE relname = 'anl_t';
-- A table smaller than the sample is read whole.
ANALYZE VERBOSE anl_t;
-- Per column: two values, all distinct, all null, one value too wide to compare.
SELECT staattnum, stainherit, stanullfrac, stawidth, stadistinct,
       stakind1, stakind2, stakind3, stakind4, stakind5,
       staop1 = '=(int4,int4)'::regoperator::oid OR staop1 = '=(text,text)'::regoperator::oid AS eq1
  FROM qx_statistic WHERE starelid = 'anl_t'::regclass ORDER BY staattnum;
SELECT stavalues1, stanumbers1 FROM qx_statistic WHERE starelid = 'anl_t'::regclass AND staattnum = 1;
-- all distinct: a histogram of target + 1 bounds from the smallest to the largest, and the
-- correlation of a column stored in its own order
SELECT array_length(stavalues1, 1) AS bounds, (stavalues1::text::int4[])[1] AS lo,
       (stavalues1::text::int4[])[101] AS hi, stanumbers2
  FROM qx_statistic WHERE starelid = 'anl_t'::regclass AND staattnum = 2;
-- the wide value counts in the width only; the three short ones are the most common values
SELECT stavalues1, stanumbers1 FROM qx_statistic WHERE starelid = 'anl_t'::regclass AND staattnum = 4;
-- A 1120-byte value (random bytes, stored as they are) in a small table: the width rises,
-- the lists leave it out.
CREATE TABLE anl_wide (t bytea);
INSERT INTO anl_wide VALUES ('a'), ('a'), ('b');
INSERT INTO anl_wide SELECT decode(string_agg(md5(h::text), ''), 'hex') FROM generate_series(1, 70) h;
ANALYZE anl_wide;
SELECT stawidth, stadistinct, stakind1, stavalues1, stanumbers1, stakind2, stavalues2
  FROM qx_statistic WHERE starelid = 'anl_wide'::regclass;
-- A column list analyses those columns only; the other rows stay.
UPDATE anl_t SET two = 5 WHERE uniq <= 10;
ANALYZE anl_t (two);
SELECT staattnum, stadistinct FROM qx_statistic WHERE starelid = 'anl_t'::regclass ORDER BY staattnum;

-- Statistics target 0 on every column: no rows, but the counts.
CREATE TABLE anl_zero (a int, b text);
INSERT INTO anl_zero SELECT g, 'z' FROM generate_series(1, 50) g;
UPDATE qx_attribute SET attstattarget = 0 WHERE attrelid = 'anl_zero'::regclass AND attnum > 0;
ANALYZE anl_zero;
SELECT count(*) FROM qx_statistic WHERE starelid = 'anl_zero'::regclass;
SELECT reltuples FROM qx_class WHERE relname = 'anl_zero';
-- Target 1: at most one most-common value and a histogram of two bounds.
CREATE TABLE anl_one (a int);
INSERT INTO anl_one SELECT g % 10 FROM generate_series(1, 100) g;
INSERT INTO anl_one SELECT 3 FROM generate_series(1, 20) g;
UPDATE qx_attribute SET attstattarget = 1 WHERE attrelid = 'anl_one'::regclass AND attnum = 1;
ANALYZE anl_one;
SELECT stadistinct, stakind1, stavalues1, stanumbers1, stakind2, stavalues2
  FROM qx_statistic WHERE starelid = 'anl_one'::regclass;

-- An empty table: no rows, reltuples 0.
CREATE TABLE anl_empty (a int);
ANALYZE VERBOSE anl_empty;
SELECT count(*) FROM qx_statistic WHERE starelid = 'anl_empty'::regclass;
SELECT relpages, reltuples FROM qx_class WHERE relname = 'anl_empty';

-- An inheritance parent gets a second set of rows for the whole tree.
CREATE TABLE anl_parent (a int);
CREATE TABLE anl_child (b int) INHERITS (anl_parent);
INSERT INTO anl_parent SELECT 1 FROM generate_series(1, 10);
INSERT INTO anl_child SELECT 2, g FROM generate_series(1, 30) g;
ANALYZE anl_parent;
SELECT staattnum, stainherit, stadistinct, stavalues1, stanumbers1
  FROM qx_statistic WHERE starelid = 'anl_parent'::regclass ORDER BY stainherit;

-- VACUUM ANALYZE does both; ANALYZE of the statistics catalog itself does nothing.
CREATE TABLE anl_va (a int);
INSERT INTO anl_va SELECT g FROM generate_series(1, 100) g;
DELETE FROM anl_va WHERE a > 50;
VACUUM ANALYZE anl_va;
SELECT relpages, reltuples FROM qx_class WHERE relname = 'anl_va';
SELECT staattnum, stadistinct FROM qx_statistic WHERE starelid = 'anl_va'::regclass;
ANALYZE VERBOSE qx_statistic;
CREATE TYPE anl_comp AS (x int);
ANALYZE anl_comp;
