--
-- VACUUM: the driver's refusals and skips, the lazy vacuum's reports,
-- truncation of empty tail pages and the counts stored in qx_class
--
\set VERBOSITY terse
CREATE TABLE vac_t (a int, b int);
INSERT INTO vac_t SELECT g, g % 7 FROM generate_series(1, 1000) g;
-- Refused inside a transaction block before anything is done.
BEGIN;
VACUUM vac_t;
ROLLBACK;
SELECT relpages, reltuples FROM qx_class WHERE relname = 'vac_t';
-- The first VACUUM marks every page of the unchanged table all-visible.
VACUUM vac_t;
SELECT relpages, reltuples, relallvisible = relpages AS all_visible FROM qx_class WHERE relname = 'vac_t';
-- Without indexes one pass removes the 100 deleted rows page by page.
DELETE FROM vac_t WHERE a <= 100;
VACUUM VERBOSE vac_t;
SELECT relpages, reltuples FROM qx_class WHERE relname = 'vac_t';
SELECT count(*), min(a) FROM vac_t;

-- A row deleted while an older transaction is still open stays until it ends.
CREATE TABLE vac_hold (a int);
BEGIN;
INSERT INTO vac_hold VALUES (1);
PREPARE TRANSACTION 'vac_hold';
DELETE FROM vac_t WHERE a <= 110;
VACUUM VERBOSE vac_t;
COMMIT PREPARED 'vac_hold';
VACUUM VERBOSE vac_t;
-- A delete still in progress leaves its rows nonremovable.
BEGIN;
DELETE FROM vac_t WHERE a <= 120;
PREPARE TRANSACTION 'vac_del';
VACUUM VERBOSE vac_t;
ROLLBACK PREPARED 'vac_del';
SELECT count(*) FROM vac_t;

-- Tail truncation: 70 empty pages of 1000 are cut off (70 >= 1000 / 16), 10 are not.
-- (Never vacuumed before, so every page is scanned and the non-empty end is known.)
CREATE TABLE vac_tail70 (a int) WITH (fillfactor = 10);
INSERT INTO vac_tail70 SELECT g FROM generate_series(1, 22000) g;
CREATE TABLE vac_tail10 (a int) WITH (fillfactor = 10);
INSERT INTO vac_tail10 SELECT g FROM generate_series(1, 22000) g;
DELETE FROM vac_tail70 WHERE a > 22 * 930;
DELETE FROM vac_tail10 WHERE a > 22 * 990;
VACUUM VERBOSE vac_tail70;
VACUUM vac_tail10;
SELECT relname, relpages, reltuples FROM qx_class WHERE relname LIKE 'vac_tail%' ORDER BY relname;
SELECT count(*), max(a) FROM vac_tail70;

-- With the smallest maintenance_work_mem the dead rows of 772 pages fill the array: a round of
-- the index, then of the heap, in the middle of the scan, and one at its end.
CREATE TABLE vac_rounds (a int PRIMARY KEY);
INSERT INTO vac_rounds SELECT g FROM generate_series(1, 226000) g;
DELETE FROM vac_rounds;
-- Every page clean first: a page the background writer holds while writing it would be skipped.
CHECKPOINT;
SET maintenance_work_mem = 1024;
VACUUM VERBOSE vac_rounds;
RESET maintenance_work_mem;
SELECT relpages, reltuples FROM qx_class WHERE relname = 'vac_rounds';
INSERT INTO vac_rounds VALUES (7);
SELECT count(*) FROM vac_rounds WHERE a = 7;

-- VACUUM FREEZE advances relfrozenxid; a stored value ahead of the limit never moves back.
CREATE TABLE vac_frz (a int);
INSERT INTO vac_frz VALUES (1);
CREATE TEMP TABLE vac_xids (before int8);
INSERT INTO vac_xids SELECT relfrozenxid::text::int8 FROM qx_class WHERE relname = 'vac_frz';
VACUUM FREEZE vac_frz;
SELECT relfrozenxid::text::int8 > before AS advanced FROM qx_class, vac_xids WHERE relname = 'vac_frz';
UPDATE qx_class SET relfrozenxid = (txid_current() % 4294967296 + 1000000)::text::xid WHERE relname = 'vac_frz';
UPDATE vac_xids SET before = (SELECT relfrozenxid::text::int8 FROM qx_class WHERE relname = 'vac_frz');
VACUUM FREEZE vac_frz;
SELECT relfrozenxid::text::int8 = before AS kept FROM qx_class, vac_xids WHERE relname = 'vac_frz';
-- datfrozenxid never moves back either: a second VACUUM leaves it where the first put it.
CREATE TEMP TABLE vac_dat (d int8);
INSERT INTO vac_dat SELECT datfrozenxid::text::int8 FROM qx_database WHERE datname = current_database();
VACUUM vac_frz;
SELECT datfrozenxid::text::int8 >= d AS not_back FROM qx_database, vac_dat WHERE datname = current_database();

-- Skips: another role's table, relations that are not tables; FULL is not there yet.
-- (the role row is written directly: CREATE ROLE comes with the role commands)
INSERT INTO qx_authid VALUES ('vac_plain', false, true, false, false, false, true, false, -1, NULL, NULL);
CREATE TABLE vac_owned (a int);
CREATE TYPE vac_comp AS (x int);
SET SESSION AUTHORIZATION vac_plain;
VACUUM vac_owned;
VACUUM ANALYZE vac_owned;
ANALYZE vac_owned;
RESET SESSION AUTHORIZATION;
VACUUM vac_comp;
VACUUM qx_class_oid_index;
VACUUM FULL vac_owned;
VACUUM vac_missing;

-- Runs of all-visible pages are skipped: from the start when the first page to read is page 32
-- or later, and between two pages to read when more than 32 lie between them (22 rows a page:
-- row 22p+1 is on page p of 91). A plain VACUUM after each marks the cleaned pages all-visible
-- again; FREEZE reads every page.
CREATE TABLE vac_skip (a int) WITH (fillfactor = 10);
INSERT INTO vac_skip SELECT g FROM generate_series(1, 2000) g;
VACUUM vac_skip;
SELECT relpages, relallvisible FROM qx_class WHERE relname = 'vac_skip';
-- page 32 first: 0 to 31 are skipped, then the 58 after it
DELETE FROM vac_skip WHERE a = 22 * 32 + 1;
VACUUM VERBOSE vac_skip;
VACUUM vac_skip;
-- page 31 first: 0 to 31 are read
DELETE FROM vac_skip WHERE a = 22 * 31 + 1;
VACUUM VERBOSE vac_skip;
VACUUM vac_skip;
-- pages 40 and 73: the 32 between them are skipped, the 17 after them read
DELETE FROM vac_skip WHERE a IN (22 * 40 + 1, 22 * 73 + 1);
VACUUM VERBOSE vac_skip;
VACUUM vac_skip;
-- pages 40 and 72: the 31 between them are read
DELETE FROM vac_skip WHERE a IN (22 * 40 + 2, 22 * 72 + 1);
VACUUM VERBOSE vac_skip;
VACUUM vac_skip;
VACUUM FREEZE VERBOSE vac_skip;
SELECT relpages, relallvisible, reltuples FROM qx_class WHERE relname = 'vac_skip';
DROP TABLE vac_skip;
