--
-- ALTER TABLE: column subcommands, constraints, and when the rows are rewritten
--
CREATE TABLE at_files (tag text, node oid);
CREATE TABLE at_t (a int4, b text);
INSERT INTO at_t VALUES (1, 'one'), (2, NULL);
INSERT INTO at_files SELECT 'start', relfilenode FROM qx_class WHERE relname = 'at_t';

-- A column without a default keeps the file; old rows read null.
ALTER TABLE at_t ADD COLUMN c int4;
SELECT relfilenode = (SELECT node FROM at_files WHERE tag = 'start') AS same_file
  FROM qx_class WHERE relname = 'at_t';
SELECT * FROM at_t ORDER BY a;

-- NOT NULL without a default fails on the existing rows, and nothing stays.
ALTER TABLE at_t ADD COLUMN d int4 NOT NULL;
SELECT count(*) FROM qx_attribute WHERE attrelid = 'at_t'::regclass AND attname = 'd';

-- Two subcommands that rewrite copy the table once: one new file.
ALTER TABLE at_t ADD COLUMN d int4 DEFAULT 7, ADD COLUMN e text DEFAULT 'e';
INSERT INTO at_files SELECT 'two', relfilenode FROM qx_class WHERE relname = 'at_t';
SELECT count(DISTINCT node) AS files FROM at_files;
SELECT relfilenode = (SELECT node FROM at_files WHERE tag = 'two') AS same_as_two
  FROM qx_class WHERE relname = 'at_t';
SELECT * FROM at_t ORDER BY a;
-- The TOAST table came with the new file and takes the table's names.
SELECT t.relname = 'qx_toast_' || c.oid::text AS toast_name,
       i.relname = 'qx_toast_' || c.oid::text || '_index' AS index_name
  FROM qx_class c JOIN qx_class t ON t.oid = c.reltoastrelid JOIN qx_class i ON i.oid = t.reltoastidxid
  WHERE c.relname = 'at_t';

-- CHECK plus SET NOT NULL only verifies: the file stays.
ALTER TABLE at_t ADD CHECK (a > 0), ALTER COLUMN a SET NOT NULL;
SELECT relfilenode = (SELECT node FROM at_files WHERE tag = 'two') AS same_file
  FROM qx_class WHERE relname = 'at_t';
ALTER TABLE at_t ADD CHECK (a < 2);
ALTER TABLE at_t ALTER COLUMN c SET NOT NULL;
-- A CHECK that yields null passes.
ALTER TABLE at_t ADD CONSTRAINT b_not_x CHECK (b <> 'x');
SELECT conname, contype, convalidated FROM qx_constraint
  WHERE conrelid = 'at_t'::regclass ORDER BY conname;
INSERT INTO at_t (a, b) VALUES (3, 'x');

-- Defaults change only later inserts.
ALTER TABLE at_t ALTER COLUMN e DROP DEFAULT, ALTER COLUMN d SET DEFAULT 99;
INSERT INTO at_t (a) VALUES (5);
SELECT * FROM at_t ORDER BY a;
ALTER TABLE at_t ALTER COLUMN zz SET DEFAULT 1;
ALTER TABLE at_t ALTER COLUMN xmin DROP DEFAULT;

-- Column name conflicts.
ALTER TABLE at_t ADD COLUMN b int4;
ALTER TABLE at_t ADD COLUMN ctid int4;

-- Statistics targets: -1 is the default, below is refused, above 10000 is lowered.
ALTER TABLE at_t ALTER COLUMN a SET STATISTICS -1;
ALTER TABLE at_t ALTER COLUMN a SET STATISTICS -2;
ALTER TABLE at_t ALTER COLUMN a SET STATISTICS 10000;
ALTER TABLE at_t ALTER COLUMN b SET STATISTICS 20000;
SELECT attname, attstattarget FROM qx_attribute
  WHERE attrelid = 'at_t'::regclass AND attname IN ('a', 'b') ORDER BY attname;

-- Storage: a plain type stays plain; the keyword is not case-sensitive.
ALTER TABLE at_t ALTER COLUMN a SET STORAGE main;
ALTER TABLE at_t ALTER COLUMN a SET STORAGE PLAIN;
ALTER TABLE at_t ALTER COLUMN b SET STORAGE Main;
ALTER TABLE at_t ALTER COLUMN b SET STORAGE compressed;
SELECT attname, attstorage FROM qx_attribute
  WHERE attrelid = 'at_t'::regclass AND attname IN ('a', 'b') ORDER BY attname;

-- Column options.
ALTER TABLE at_t ALTER COLUMN a SET (n_distinct = 2);
SELECT attoptions FROM qx_attribute WHERE attrelid = 'at_t'::regclass AND attname = 'a';
ALTER TABLE at_t ALTER COLUMN a RESET (n_distinct);
SELECT attoptions IS NULL AS no_options FROM qx_attribute
  WHERE attrelid = 'at_t'::regclass AND attname = 'a';

-- DROP COLUMN.
ALTER TABLE at_t DROP COLUMN c;
ALTER TABLE at_t DROP COLUMN IF EXISTS c;
ALTER TABLE at_t DROP COLUMN c;
ALTER TABLE at_t DROP COLUMN xmin;
SELECT * FROM at_t ORDER BY a;

-- A primary key makes its columns NOT NULL, checking the rows; DROP NOT NULL then refuses.
ALTER TABLE at_t ADD COLUMN k int4;
ALTER TABLE at_t ADD PRIMARY KEY (k);
UPDATE at_t SET k = a;
ALTER TABLE at_t ADD PRIMARY KEY (k);
SELECT attnotnull FROM qx_attribute WHERE attrelid = 'at_t'::regclass AND attname = 'k';
ALTER TABLE at_t ALTER COLUMN k DROP NOT NULL;
ALTER TABLE at_t ALTER COLUMN d DROP NOT NULL;

-- Kinds: a composite type and an index are not tables.
CREATE TYPE at_ct AS (x int4, y text);
ALTER TABLE at_ct ALTER COLUMN x SET NOT NULL;
ALTER TABLE at_ct ALTER COLUMN x SET (n_distinct = 1);
ALTER TABLE at_t_pkey ALTER COLUMN k SET STORAGE plain;
ALTER TABLE qx_class ADD COLUMN zz int4;
ALTER TABLE IF EXISTS at_missing ADD COLUMN q int4;
ALTER TABLE at_missing ADD COLUMN q int4;

-- A table whose row type is stored elsewhere cannot be rewritten.
CREATE TABLE at_u (c at_t);
ALTER TABLE at_t ADD COLUMN f int4 DEFAULT 1;
ALTER TABLE at_t ADD COLUMN f int4;

-- A rewrite keeps every OID; SET WITHOUT OIDS drops them.
CREATE TABLE at_w (a int4) WITH OIDS;
INSERT INTO at_w VALUES (1), (2), (3);
CREATE TABLE at_w_oids (o oid);
INSERT INTO at_w_oids SELECT oid FROM at_w;
ALTER TABLE at_w ADD COLUMN b int4 DEFAULT 5;
SELECT count(*) AS kept FROM at_w JOIN at_w_oids ON at_w.oid = at_w_oids.o;
ALTER TABLE at_w SET WITHOUT OIDS;
SELECT relhasoids FROM qx_class WHERE relname = 'at_w';
ALTER TABLE at_w SET WITHOUT OIDS;
ALTER TABLE at_w SET WITH OIDS;
SELECT count(DISTINCT oid) AS oids, count(*) AS nonzero FROM at_w WHERE oid <> 0;
SELECT * FROM at_w ORDER BY a;

-- A domain with constraints is checked on the old rows.
CREATE DOMAIN at_pos AS int4 CHECK (VALUE > 0);
CREATE DOMAIN at_nn AS int4 NOT NULL;
ALTER TABLE at_w ADD COLUMN p at_pos;
ALTER TABLE at_w ADD COLUMN n at_nn;

-- Inheritance: ONLY does not reach the children.
CREATE TABLE at_p (a int4);
CREATE TABLE at_c1 () INHERITS (at_p);
CREATE TABLE at_c2 (x int4) INHERITS (at_c1);
INSERT INTO at_c2 VALUES (1, 1);
ALTER TABLE ONLY at_p ADD COLUMN x int4;
ALTER TABLE at_p ADD COLUMN x int4;
SELECT attrelid::regclass, attinhcount, attislocal FROM qx_attribute
  WHERE attname = 'x' AND attrelid IN ('at_p'::regclass, 'at_c1'::regclass, 'at_c2'::regclass)
  ORDER BY attrelid::regclass::text;
ALTER TABLE at_p ALTER COLUMN a SET NOT NULL;
ALTER TABLE ONLY at_p ALTER COLUMN a DROP NOT NULL;
SELECT attrelid::regclass, attnotnull FROM qx_attribute
  WHERE attname = 'a' AND attrelid IN ('at_p'::regclass, 'at_c1'::regclass, 'at_c2'::regclass)
  ORDER BY attrelid::regclass::text;
ALTER TABLE ONLY at_p ADD CHECK (a > 0);
ALTER TABLE at_p ADD CHECK (a > 0);
ALTER TABLE ONLY at_p ADD CONSTRAINT at_p_lim CHECK (a < 100) NO INHERIT;
SELECT conrelid::regclass, conname, conislocal, coninheritedcount FROM qx_constraint
  WHERE conrelid IN ('at_p'::regclass, 'at_c1'::regclass, 'at_c2'::regclass)
  ORDER BY conrelid::regclass::text, conname;
ALTER TABLE at_c1 DROP COLUMN x;
ALTER TABLE ONLY at_p DROP COLUMN x;
SELECT attrelid::regclass, attinhcount, attislocal FROM qx_attribute
  WHERE attname = 'x' AND attrelid IN ('at_p'::regclass, 'at_c1'::regclass, 'at_c2'::regclass)
  ORDER BY attrelid::regclass::text;
ALTER TABLE at_p DROP COLUMN a;
SELECT count(*) FROM qx_attribute
  WHERE attname = 'a' AND NOT attisdropped
    AND attrelid IN ('at_p'::regclass, 'at_c1'::regclass, 'at_c2'::regclass);

-- A merged child column must agree in type.
CREATE TABLE at_m (a int4);
CREATE TABLE at_mc (x text) INHERITS (at_m);
ALTER TABLE at_m ADD COLUMN x int4;

-- NOT VALID stores the constraint without looking at the rows.
INSERT INTO at_mc VALUES (5, 'five');
ALTER TABLE at_m ADD CONSTRAINT at_m_nv CHECK (a < 0) NOT VALID;
ALTER TABLE at_m ADD CONSTRAINT at_m_v CHECK (a < 0);
SELECT conrelid::regclass, conname, convalidated FROM qx_constraint
  WHERE conrelid IN ('at_m'::regclass, 'at_mc'::regclass) ORDER BY conrelid::regclass::text, conname;

-- Typed tables follow their composite type, with CASCADE only.
CREATE TYPE at_tc AS (x int4, y text);
CREATE TABLE at_tt OF at_tc;
INSERT INTO at_tt VALUES (1, 'a');
ALTER TYPE at_tc ADD ATTRIBUTE z int4;
ALTER TYPE at_tc ADD ATTRIBUTE z int4 CASCADE;
ALTER TABLE at_tt ADD COLUMN q int4;
ALTER TABLE at_tt DROP COLUMN x;
ALTER TYPE at_tc DROP ATTRIBUTE y CASCADE;
SELECT * FROM at_tt;
-- An attribute rename reaches the typed tables under CASCADE; their own
-- columns cannot be renamed.
ALTER TYPE at_tc RENAME ATTRIBUTE x TO xx;
ALTER TYPE at_tc RENAME ATTRIBUTE x TO xx CASCADE;
ALTER TABLE at_tt RENAME COLUMN xx TO x3;
ALTER TYPE at_tc RENAME ATTRIBUTE nosuch TO n CASCADE;
SELECT attrelid::regclass, attname FROM qx_attribute
  WHERE attrelid IN ('at_tc'::regclass, 'at_tt'::regclass) AND attnum > 0 AND NOT attisdropped
  ORDER BY attrelid::regclass::text, attnum;
SELECT xx FROM at_tt;

-- The table phase reads a table once per statement: one verification scan, or one copy.
CREATE TABLE at_once (a int4, b int4);
INSERT INTO at_once VALUES (1, 1);
SET client_min_messages = debug1;
ALTER TABLE at_once ADD CHECK (a > 0), ALTER COLUMN b SET NOT NULL;
ALTER TABLE at_once ADD COLUMN c int4 DEFAULT 1, ADD COLUMN d int4 DEFAULT 2, ADD CHECK (c = 1);
ALTER TABLE at_once ADD COLUMN e int4;
RESET client_min_messages;
SELECT * FROM at_once;

-- A rewrite rebuilds the indexes; an index added with it is built by the rewrite.
CREATE TABLE at_ix (a int4, b int4);
INSERT INTO at_ix VALUES (1, 1), (2, 1), (3, 2);
ALTER TABLE at_ix ADD PRIMARY KEY (a);
ALTER TABLE at_ix ADD COLUMN c int4 DEFAULT 0;
INSERT INTO at_ix VALUES (1, 9);
ALTER TABLE at_ix ADD COLUMN d int4 DEFAULT 0, ADD UNIQUE (b);
CREATE TABLE at_ix2 (a int4);
INSERT INTO at_ix2 VALUES (1), (2), (3);
ALTER TABLE at_ix2 ADD COLUMN d int4 DEFAULT 0, ADD UNIQUE (a);
INSERT INTO at_ix2 VALUES (2);
SELECT count(*) AS transient_left FROM qx_class WHERE relname LIKE 'qx\_temp\_%';

-- Subcommands that later work builds are refused by name.
ALTER TABLE at_t ALTER COLUMN a TYPE int8;
ALTER TABLE at_t OWNER TO nobody;
ALTER TABLE at_t ENABLE TRIGGER ALL;
ALTER TABLE at_t INHERIT at_p;
ALTER TABLE at_t SET TABLESPACE qx_default;
ALTER TABLE at_t ADD CONSTRAINT at_fk FOREIGN KEY (k) REFERENCES at_t (k);
ALTER TABLE at_t DROP CONSTRAINT b_not_x;

DROP TYPE at_ct;
DROP DOMAIN at_nn;

-- Each subcommand given a sequence names the relation kinds it accepts.
CREATE SEQUENCE at_kind_s;
CREATE TABLE at_kind_t (x int4);
CREATE INDEX at_kind_i ON at_kind_t (x);
CREATE TYPE at_kind_ct AS (x int4);
ALTER TABLE at_kind_s ADD COLUMN x int4;
ALTER TABLE at_kind_s ALTER COLUMN x SET DEFAULT 1;
ALTER TABLE at_kind_s ALTER COLUMN x DROP DEFAULT;
ALTER TABLE at_kind_s ALTER COLUMN x DROP NOT NULL;
ALTER TABLE at_kind_s ALTER COLUMN x SET NOT NULL;
ALTER TABLE at_kind_s ALTER COLUMN x SET STATISTICS 5;
ALTER TABLE at_kind_s ALTER COLUMN x SET (n_distinct = 1);
ALTER TABLE at_kind_s ALTER COLUMN x RESET (n_distinct);
ALTER TABLE at_kind_s ALTER COLUMN x SET STORAGE plain;
ALTER TABLE at_kind_s DROP COLUMN x;
ALTER TABLE at_kind_s ADD CONSTRAINT at_kind_c CHECK (true);
ALTER TABLE at_kind_s ADD UNIQUE (x);
ALTER TABLE at_kind_s ADD CONSTRAINT at_kind_u UNIQUE USING INDEX at_kind_i;
ALTER TABLE at_kind_s VALIDATE CONSTRAINT at_kind_c;
ALTER TABLE at_kind_s DROP CONSTRAINT at_kind_c;
ALTER TABLE at_kind_s ALTER COLUMN x TYPE int8;
ALTER TABLE at_kind_s ALTER COLUMN x OPTIONS (a 'b');
ALTER TABLE at_kind_s CLUSTER ON at_kind_i;
ALTER TABLE at_kind_s SET WITHOUT CLUSTER;
ALTER TABLE at_kind_s SET WITH OIDS;
ALTER TABLE at_kind_s SET WITHOUT OIDS;
ALTER TABLE at_kind_s SET TABLESPACE qx_default;
ALTER TABLE at_kind_s RESET (fillfactor);
ALTER TABLE at_kind_s ENABLE TRIGGER at_kind_tr;
ALTER TABLE at_kind_s ENABLE ALWAYS TRIGGER at_kind_tr;
ALTER TABLE at_kind_s ENABLE REPLICA TRIGGER at_kind_tr;
ALTER TABLE at_kind_s DISABLE TRIGGER at_kind_tr;
ALTER TABLE at_kind_s ENABLE TRIGGER ALL;
ALTER TABLE at_kind_s DISABLE TRIGGER ALL;
ALTER TABLE at_kind_s ENABLE TRIGGER USER;
ALTER TABLE at_kind_s DISABLE TRIGGER USER;
ALTER TABLE at_kind_s ENABLE RULE at_kind_r;
ALTER TABLE at_kind_s ENABLE ALWAYS RULE at_kind_r;
ALTER TABLE at_kind_s ENABLE REPLICA RULE at_kind_r;
ALTER TABLE at_kind_s DISABLE RULE at_kind_r;
ALTER TABLE at_kind_s INHERIT at_t;
ALTER TABLE at_kind_s NO INHERIT at_t;
ALTER TABLE at_kind_s OF at_kind_ct;
ALTER TABLE at_kind_s NOT OF;
ALTER TABLE at_kind_s OPTIONS (a 'b');
-- OWNER TO makes its own checks, which a sequence passes.
ALTER TABLE at_kind_s OWNER TO corvex;
-- The kinds a subcommand accepts besides a table.
CREATE VIEW at_kind_v AS SELECT 1 AS x;
ALTER TABLE at_kind_v ALTER COLUMN x SET DEFAULT 2;
ALTER TABLE at_kind_v ALTER COLUMN x DROP DEFAULT;
ALTER TABLE at_kind_v SET (fillfactor = 50);
ALTER TABLE at_kind_v ADD COLUMN y int4;
ALTER TABLE at_kind_v ALTER COLUMN x SET NOT NULL;
ALTER TABLE at_kind_i SET (fillfactor = 50);
ALTER TABLE at_kind_i RESET (fillfactor);
ALTER TABLE at_kind_i SET TABLESPACE qx_default;
ALTER TABLE at_kind_i ALTER COLUMN x SET (n_distinct = 1);
ALTER TABLE at_kind_i ALTER COLUMN x SET STATISTICS 5;
ALTER TABLE at_kind_i ALTER COLUMN x SET DEFAULT 1;
ALTER TABLE at_kind_i ADD COLUMN y int4;
ALTER TYPE at_kind_ct ADD ATTRIBUTE y int4;
ALTER TYPE at_kind_ct ALTER ATTRIBUTE y TYPE int8, DROP ATTRIBUTE x;
ALTER TABLE at_kind_ct ALTER COLUMN y SET NOT NULL;
SELECT attname, atttypid::regtype FROM qx_attribute
  WHERE attrelid = 'at_kind_ct'::regclass AND attnum > 0 AND NOT attisdropped;

-- The passes run in their order, not the statement's: drops, type changes, then additions.
ALTER TYPE at_kind_ct ADD ATTRIBUTE z int4, ALTER ATTRIBUTE z TYPE int8;
ALTER TABLE at_kind_t ADD COLUMN y int4, DROP COLUMN y;
ALTER TABLE at_kind_t ALTER COLUMN x SET NOT NULL, ALTER COLUMN x DROP NOT NULL;
ALTER TABLE at_kind_t ALTER COLUMN x SET DEFAULT 5, ALTER COLUMN x DROP DEFAULT;
ALTER TABLE at_kind_t ADD CHECK (x::text <> ''), ALTER COLUMN x TYPE text;
SELECT attnotnull, atthasdef, atttypid::regtype FROM qx_attribute
  WHERE attrelid = 'at_kind_t'::regclass AND attname = 'x';
SELECT consrc FROM qx_constraint WHERE conrelid = 'at_kind_t'::regclass;

-- Without ONLY a subcommand reaches the descendants, whether the prepare
-- phase queues it for them or its execution walks them.
CREATE TABLE at_kind_p (a int4, b text, d text);
CREATE TABLE at_kind_p1 () INHERITS (at_kind_p);
ALTER TABLE at_kind_p ALTER COLUMN b SET STORAGE main, ALTER COLUMN a SET NOT NULL, ADD CHECK (a > 0);
ALTER TABLE ONLY at_kind_p ALTER COLUMN d SET STORAGE main, ALTER COLUMN d SET NOT NULL;
ALTER TABLE ONLY at_kind_p ADD CONSTRAINT at_kind_only CHECK (a < 100);
ALTER TABLE at_kind_p ADD COLUMN c int4, ALTER COLUMN a TYPE int8;
SELECT attrelid::regclass, attname, attstorage, attnotnull, atttypid::regtype FROM qx_attribute
  WHERE attrelid IN ('at_kind_p'::regclass, 'at_kind_p1'::regclass) AND attnum > 0 ORDER BY 1, 2;
SELECT conrelid::regclass, conname FROM qx_constraint
  WHERE conrelid IN ('at_kind_p'::regclass, 'at_kind_p1'::regclass) ORDER BY 1, 2;
ALTER TABLE at_kind_p DROP CONSTRAINT at_kind_p_a_check, DROP COLUMN c;
SELECT conrelid::regclass, conname FROM qx_constraint
  WHERE conrelid IN ('at_kind_p'::regclass, 'at_kind_p1'::regclass) ORDER BY 1, 2;
SELECT attrelid::regclass, attname FROM qx_attribute
  WHERE attrelid = 'at_kind_p1'::regclass AND attname = 'c';
DROP TABLE at_kind_p, at_kind_p1, at_kind_t;
DROP VIEW at_kind_v;
DROP TYPE at_kind_ct;
DROP SEQUENCE at_kind_s;
