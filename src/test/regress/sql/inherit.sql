--
-- INHERIT, NO INHERIT, OF, NOT OF
--
CREATE TABLE inh_p1 (a int NOT NULL, b text, CONSTRAINT inh_ck CHECK (a > 0));
CREATE TABLE inh_p2 (a int, c int);

-- The child must already have the parent's columns and CHECK constraints; extra columns,
-- other defaults and a NOT NULL the parent lacks are fine. The CHECK expression matches
-- when it deparses to the same text, whatever its spacing or parentheses.
CREATE TABLE inh_c (a int NOT NULL, b text DEFAULT 'x', c int NOT NULL, d int,
                    CONSTRAINT inh_ck CHECK (((a)>0)));
ALTER TABLE inh_c INHERIT inh_p1;
ALTER TABLE inh_c INHERIT inh_p2;
SELECT attname, attinhcount, attislocal FROM qx_attribute
  WHERE attrelid = 'inh_c'::regclass AND attnum > 0 ORDER BY attnum;
SELECT conname, coninheritedcount, conislocal FROM qx_constraint WHERE conrelid = 'inh_c'::regclass;
SELECT inhparent::regclass, inhseqno FROM qx_inherits WHERE inhrelid = 'inh_c'::regclass ORDER BY inhseqno;
INSERT INTO inh_c VALUES (1, 'one', 2, 3);
SELECT * FROM inh_p1;
SELECT * FROM ONLY inh_p1;

-- Refusals: twice the same parent, circles, mismatching columns and constraints.
ALTER TABLE inh_c INHERIT inh_p1;
ALTER TABLE inh_c INHERIT inh_c;
CREATE TABLE inh_gc (a int NOT NULL, b text, c int NOT NULL, d int, CONSTRAINT inh_ck CHECK (a > 0));
ALTER TABLE inh_gc INHERIT inh_c;
ALTER TABLE inh_p1 INHERIT inh_gc;
CREATE TABLE inh_bad (a int, b text, CONSTRAINT inh_ck CHECK (a > 0));
ALTER TABLE inh_bad INHERIT inh_p1;
ALTER TABLE inh_bad ALTER COLUMN a SET NOT NULL;
ALTER TABLE inh_bad INHERIT inh_p1;
ALTER TABLE inh_bad NO INHERIT inh_p1;
CREATE TABLE inh_cases (a int NOT NULL, b text);
ALTER TABLE inh_cases INHERIT inh_p1;
CREATE TABLE inh_cases2 (a int NOT NULL, b text, CONSTRAINT inh_ck CHECK (a > 1));
ALTER TABLE inh_cases2 INHERIT inh_p1;
CREATE TABLE inh_cases3 (a int NOT NULL, CONSTRAINT inh_ck CHECK (a > 0));
ALTER TABLE inh_cases3 INHERIT inh_p1;
CREATE TABLE inh_cases4 (a int8 NOT NULL, b text, CONSTRAINT inh_ck CHECK (a > 0));
ALTER TABLE inh_cases4 INHERIT inh_p1;
CREATE TABLE inh_cases5 (a int NOT NULL, b text COLLATE "C", CONSTRAINT inh_ck CHECK (a > 0));
ALTER TABLE inh_cases5 INHERIT inh_p1;
CREATE TABLE inh_cases6 (a int NOT NULL, b text, CONSTRAINT inh_ck CHECK (a > 0) NO INHERIT);
ALTER TABLE inh_cases6 INHERIT inh_p1;
CREATE TABLE inh_oids (a int) WITH (OIDS);
CREATE TABLE inh_nooids (a int);
ALTER TABLE inh_nooids INHERIT inh_oids;
CREATE TEMP TABLE inh_tmp (a int);
ALTER TABLE inh_nooids INHERIT inh_tmp;
ALTER TABLE inh_nooids INHERIT inh_nosuch;
CREATE VIEW inh_v AS SELECT 1 AS a;
ALTER TABLE inh_nooids INHERIT inh_v;

-- NO INHERIT: what came only from that parent becomes the child's own.
CREATE TABLE inh_only () INHERITS (inh_p1, inh_p2);
SELECT attname, attinhcount, attislocal FROM qx_attribute
  WHERE attrelid = 'inh_only'::regclass AND attnum > 0 ORDER BY attnum;
ALTER TABLE inh_only NO INHERIT inh_p1;
SELECT attname, attinhcount, attislocal FROM qx_attribute
  WHERE attrelid = 'inh_only'::regclass AND attnum > 0 ORDER BY attnum;
SELECT conname, coninheritedcount, conislocal FROM qx_constraint WHERE conrelid = 'inh_only'::regclass;
ALTER TABLE inh_only NO INHERIT inh_p1;
ALTER TABLE inh_c NO INHERIT inh_p1;
SELECT count(*) FROM inh_p1;
SELECT inhparent::regclass, inhseqno FROM qx_inherits WHERE inhrelid = 'inh_c'::regclass;
-- The dependency on the parent is gone with the link.
DROP TABLE inh_p1;
-- A no-inherit CHECK of the parent leaves the child's same-named constraint alone.
CREATE TABLE inh_ni (a int, CONSTRAINT inh_ni_ck CHECK (a > 0) NO INHERIT);
CREATE TABLE inh_ni_c (a int, CONSTRAINT inh_ni_ck CHECK (a > 5));
ALTER TABLE inh_ni_c INHERIT inh_ni;
ALTER TABLE inh_ni_c NO INHERIT inh_ni;
SELECT conname, coninheritedcount, conislocal FROM qx_constraint WHERE conrelid = 'inh_ni_c'::regclass;

-- OF type: column for column, in order; dropped columns are skipped.
CREATE TYPE inh_type AS (x int, y text);
CREATE TABLE inh_typed (x int, y text);
ALTER TABLE inh_typed OF inh_type;
SELECT reloftype::regtype FROM qx_class WHERE relname = 'inh_typed';
ALTER TABLE inh_typed INHERIT inh_p2;
DROP TYPE inh_type;
ALTER TABLE inh_typed NOT OF;
SELECT reloftype FROM qx_class WHERE relname = 'inh_typed';
ALTER TABLE inh_typed NOT OF;
CREATE TABLE inh_dropped (w int, x int, y text, z int);
ALTER TABLE inh_dropped DROP COLUMN w;
ALTER TABLE inh_dropped DROP COLUMN z;
ALTER TABLE inh_dropped OF inh_type;
CREATE TABLE inh_order (y text, x int);
ALTER TABLE inh_order OF inh_type;
CREATE TABLE inh_short (x int);
ALTER TABLE inh_short OF inh_type;
CREATE TABLE inh_long (x int, y text, z int);
ALTER TABLE inh_long OF inh_type;
CREATE TABLE inh_wrongtype (x int, y varchar);
ALTER TABLE inh_wrongtype OF inh_type;
ALTER TABLE inh_c OF inh_type;
ALTER TABLE inh_typed OF inh_p2;
ALTER TABLE inh_typed OF int4;

-- A CHECK constraint that is the child's own and inherited stays both through
-- a column type change, and stays the child's after NO INHERIT.
CREATE TABLE inh_lc_p (a int CONSTRAINT inh_lc_ck CHECK (a > 0));
CREATE TABLE inh_lc_c (a int CONSTRAINT inh_lc_ck CHECK (a > 0)) INHERITS (inh_lc_p);
CREATE TABLE inh_lc_g () INHERITS (inh_lc_c);
SELECT conrelid::regclass::text AS rel, conislocal, coninheritedcount FROM qx_constraint WHERE conname = 'inh_lc_ck' ORDER BY 1;
ALTER TABLE inh_lc_p ALTER COLUMN a TYPE bigint;
SELECT conrelid::regclass::text AS rel, conislocal, coninheritedcount FROM qx_constraint WHERE conname = 'inh_lc_ck' ORDER BY 1;
ALTER TABLE inh_lc_c NO INHERIT inh_lc_p;
SELECT conrelid::regclass::text AS rel, conislocal, coninheritedcount FROM qx_constraint WHERE conname = 'inh_lc_ck' ORDER BY 1;
INSERT INTO inh_lc_c VALUES (0);
DROP TABLE inh_lc_p, inh_lc_g, inh_lc_c;

DROP TABLE inh_c, inh_gc, inh_bad, inh_cases, inh_cases2, inh_cases3, inh_cases4, inh_cases5, inh_cases6,
  inh_oids, inh_nooids, inh_only, inh_ni, inh_ni_c, inh_typed, inh_dropped, inh_order, inh_short, inh_long,
  inh_wrongtype, inh_p2;
DROP VIEW inh_v;
DROP TYPE inh_type;
