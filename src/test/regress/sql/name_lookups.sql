--
-- Lookups of objects by name: names of every length, names that share a
-- beginning, one name in two schemas, and lookups after creations, renames
-- and drops
--
CREATE TABLE "q" (x int);
CREATE TABLE nl_ab (x int);
CREATE TABLE nl_abcdefgh (x int);
CREATE TABLE nl_abcdefghi (x int);
CREATE TABLE nl_abcdefghij (x int);
CREATE TABLE nl_abcdefghik (x int);
SELECT relname FROM qx_class WHERE oid IN ('q'::regclass, 'nl_ab'::regclass, 'nl_abcdefgh'::regclass,
    'nl_abcdefghi'::regclass, 'nl_abcdefghij'::regclass, 'nl_abcdefghik'::regclass) ORDER BY 1;
-- A beginning or an extension of a name is another name
SELECT 'nl_a'::regclass;
SELECT 'nl_abcdefghijk'::regclass;
SELECT 'nl_abcdefgh'::regclass = 'nl_abcdefghi'::regclass AS same;
-- The longest name, and longer identifiers that are cut to it
CREATE TABLE nl_llllllllllllllllllllllllllllllllllllllllllllllllllllllllllll (x int);
SELECT length(relname) FROM qx_class WHERE oid = 'nl_llllllllllllllllllllllllllllllllllllllllllllllllllllllllllll'::regclass;
SELECT count(*) FROM nl_lllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllll;
SELECT 'nl_lllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllll'::regclass = 'nl_llllllllllllllllllllllllllllllllllllllllllllllllllllllllllll'::regclass AS same;
CREATE TABLE nl_lllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllll (y int);
-- One name in two schemas
CREATE SCHEMA nl_s;
CREATE TABLE nl_s.nl_ab (w int);
SELECT 'nl_s.nl_ab'::regclass = 'nl_ab'::regclass AS same;
SELECT attname FROM qx_attribute WHERE attrelid = 'nl_s.nl_ab'::regclass AND attnum > 0;
-- A lookup that found nothing, then the table is made
SELECT 'nl_later'::regclass;
CREATE TABLE nl_later (z int);
SELECT attname FROM qx_attribute WHERE attrelid = 'nl_later'::regclass AND attnum > 0;
-- Renamed: the old name is gone, the new one finds the table
ALTER TABLE nl_ab RENAME TO nl_ab2;
SELECT 'nl_ab'::regclass;
SELECT * FROM nl_ab;
SELECT count(*) FROM nl_ab2;
ALTER TABLE nl_ab2 RENAME TO nl_ab;
SELECT 'nl_ab2'::regclass;
SELECT count(*) FROM nl_ab;
-- Dropped, then made again under the same name: the new table is found
DROP TABLE nl_abcdefghij;
SELECT 'nl_abcdefghij'::regclass;
SELECT count(*) FROM nl_abcdefghik;
CREATE TABLE nl_abcdefghij (other text);
SELECT attname FROM qx_attribute WHERE attrelid = 'nl_abcdefghij'::regclass AND attnum > 0;
-- Types and functions by name
CREATE TYPE nl_pair AS (a int, b int);
SELECT 'nl_pair'::regtype;
ALTER TYPE nl_pair RENAME TO nl_pair2;
SELECT 'nl_pair'::regtype;
SELECT 'nl_pair2'::regtype;
CREATE FUNCTION nl_f() RETURNS int LANGUAGE sql AS 'SELECT 1';
SELECT nl_f();
ALTER FUNCTION nl_f() RENAME TO nl_g;
SELECT nl_f();
SELECT nl_g();
DROP FUNCTION nl_g();
SELECT nl_g();
-- Schemas by name
ALTER SCHEMA nl_s RENAME TO nl_s2;
SELECT count(*) FROM nl_s.nl_ab;
SELECT count(*) FROM nl_s2.nl_ab;
DROP SCHEMA nl_s2 CASCADE;
SELECT 'nl_s2.nl_ab'::regclass;
DROP TABLE "q", nl_ab, nl_abcdefgh, nl_abcdefghi, nl_abcdefghij, nl_abcdefghik, nl_llllllllllllllllllllllllllllllllllllllllllllllllllllllllllll, nl_later;
DROP TYPE nl_pair2;
