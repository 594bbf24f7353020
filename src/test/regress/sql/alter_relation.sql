--
-- Relation subcommands: OWNER TO, storage options, the clustering mark,
-- ENABLE/DISABLE RULE, SET SCHEMA, ON COMMIT actions
--
CREATE ROLE ar_owner1;
CREATE ROLE ar_owner2;
CREATE ROLE ar_reader;

-- OWNER TO: the table's indexes, TOAST table, row type and serial sequence follow it,
-- and the old owner's entries in the privilege lists become the new owner's.
CREATE TABLE ar_t (id serial, payload text);
CREATE INDEX ar_t_payload ON ar_t (payload);
GRANT SELECT ON ar_t TO ar_reader;
GRANT UPDATE (payload) ON ar_t TO ar_reader;
ALTER TABLE ar_t OWNER TO ar_owner1;
SELECT c.relname, r.rolname FROM qx_class c JOIN qx_roles r ON r.oid = c.relowner
  WHERE c.relname IN ('ar_t', 'ar_t_payload', 'ar_t_id_seq') ORDER BY 1;
SELECT r.rolname AS toast_owner FROM qx_class c JOIN qx_roles r ON r.oid = c.relowner
  WHERE c.oid = (SELECT reltoastrelid FROM qx_class WHERE relname = 'ar_t');
SELECT r.rolname AS type_owner FROM qx_type t JOIN qx_roles r ON r.oid = t.typowner WHERE t.typname = 'ar_t';
SELECT relacl FROM qx_class WHERE relname = 'ar_t';
SELECT attacl FROM qx_attribute WHERE attrelid = 'ar_t'::regclass AND attname = 'payload';
-- An index only warns and keeps its owner; to the owner it already has it says nothing.
ALTER INDEX ar_t_payload OWNER TO ar_owner2;
ALTER INDEX ar_t_payload OWNER TO ar_owner1;
SELECT r.rolname FROM qx_class c JOIN qx_roles r ON r.oid = c.relowner WHERE c.relname = 'ar_t_payload';
-- A sequence linked to a column moves only with its table.
ALTER SEQUENCE ar_t_id_seq OWNER TO ar_owner2;
ALTER TABLE ar_t_id_seq OWNER TO ar_owner1;
-- Other kinds.
CREATE TYPE ar_ct AS (x int);
ALTER TABLE ar_ct OWNER TO ar_owner1;
ALTER TABLE ar_t OWNER TO ar_nosuch;
-- Rights: the owner needs membership in the new role, which needs CREATE on the schema.
CREATE SCHEMA ar_locked;
CREATE TABLE ar_locked.lt (a int);
ALTER TABLE ar_locked.lt OWNER TO ar_owner1;
GRANT USAGE ON SCHEMA ar_locked TO ar_owner1;
SET SESSION AUTHORIZATION ar_owner1;
ALTER TABLE ar_locked.lt OWNER TO ar_owner2;
RESET SESSION AUTHORIZATION;
GRANT ar_owner2 TO ar_owner1;
SET SESSION AUTHORIZATION ar_owner1;
ALTER TABLE ar_locked.lt OWNER TO ar_owner2;
RESET SESSION AUTHORIZATION;
GRANT CREATE ON SCHEMA ar_locked TO ar_owner2;
SET SESSION AUTHORIZATION ar_owner1;
ALTER TABLE ar_locked.lt OWNER TO ar_owner2;
ALTER TABLE ar_locked.lt OWNER TO ar_owner1;
RESET SESSION AUTHORIZATION;
SELECT r.rolname FROM qx_class c JOIN qx_roles r ON r.oid = c.relowner WHERE c.relname = 'lt';

-- Storage options: toast.* options change only the TOAST table.
ALTER TABLE ar_t SET (toast.autovacuum_enabled = false);
SELECT c.reloptions AS table_options, t.reloptions AS toast_options
  FROM qx_class c JOIN qx_class t ON t.oid = c.reltoastrelid WHERE c.relname = 'ar_t';
ALTER TABLE ar_t SET (fillfactor = 70, autovacuum_enabled = true);
SELECT c.reloptions AS table_options, t.reloptions AS toast_options
  FROM qx_class c JOIN qx_class t ON t.oid = c.reltoastrelid WHERE c.relname = 'ar_t';
-- RESET of an option never set is accepted; the last one reset leaves no options.
ALTER TABLE ar_t RESET (fillfactor, autovacuum_enabled, toast.autovacuum_enabled, toast.autovacuum_freeze_max_age);
SELECT c.reloptions AS table_options, t.reloptions AS toast_options
  FROM qx_class c JOIN qx_class t ON t.oid = c.reltoastrelid WHERE c.relname = 'ar_t';
-- Limits of fillfactor: 10 and 100 pass, 9 and 101 fail.
ALTER TABLE ar_t SET (fillfactor = 10);
ALTER TABLE ar_t SET (fillfactor = 100);
ALTER TABLE ar_t SET (fillfactor = 9);
ALTER TABLE ar_t SET (fillfactor = 101);
ALTER TABLE ar_t SET (no_such_option = 1);
ALTER TABLE ar_t SET (other.fillfactor = 50);
ALTER INDEX ar_t_payload SET (fillfactor = 60);
SELECT reloptions FROM qx_class WHERE relname = 'ar_t_payload';
ALTER TABLE ar_t_id_seq SET (fillfactor = 50);

-- CLUSTER ON marks one index; a second clears the first; SET WITHOUT CLUSTER clears all.
CREATE INDEX ar_t_i1 ON ar_t (id);
CREATE INDEX ar_t_i2 ON ar_t (payload, id);
CREATE INDEX ar_t_part ON ar_t (id) WHERE id > 10;
ALTER TABLE ar_t CLUSTER ON ar_t_i1;
ALTER TABLE ar_t CLUSTER ON ar_t_i2;
SELECT c.relname, i.indisclustered FROM qx_index i JOIN qx_class c ON c.oid = i.indexrelid
  WHERE i.indrelid = 'ar_t'::regclass ORDER BY 1;
ALTER TABLE ar_t CLUSTER ON ar_t_part;
ALTER TABLE ar_t CLUSTER ON ar_nosuch;
CREATE TABLE ar_other (a int);
CREATE INDEX ar_other_a ON ar_other (a);
ALTER TABLE ar_t CLUSTER ON ar_other_a;
ALTER TABLE ar_t SET WITHOUT CLUSTER;
SELECT count(*) AS marked FROM qx_index WHERE indrelid = 'ar_t'::regclass AND indisclustered;

-- ENABLE / DISABLE RULE set the rule's firing state.
CREATE TABLE ar_log (msg text);
CREATE RULE ar_rule AS ON INSERT TO ar_other DO ALSO INSERT INTO ar_log VALUES ('fired');
ALTER TABLE ar_other DISABLE RULE ar_rule;
INSERT INTO ar_other VALUES (1);
ALTER TABLE ar_other ENABLE RULE ar_rule;
INSERT INTO ar_other VALUES (2);
SELECT count(*) AS fired FROM ar_log;
ALTER TABLE ar_other ENABLE REPLICA RULE ar_rule;
SELECT ev_enabled FROM qx_rewrite WHERE rulename = 'ar_rule';
ALTER TABLE ar_other ENABLE ALWAYS RULE ar_rule;
SELECT ev_enabled FROM qx_rewrite WHERE rulename = 'ar_rule';
ALTER TABLE ar_other DISABLE RULE ar_nosuch;

-- SET SCHEMA: the table takes its indexes, serial sequence, constraints and row type along.
CREATE SCHEMA ar_s2;
ALTER TABLE ar_t ADD CONSTRAINT ar_t_id_pos CHECK (id > 0);
CREATE TABLE ar_s2.ar_t (x int);
ALTER TABLE ar_t SET SCHEMA ar_s2;
DROP TABLE ar_s2.ar_t;
ALTER TABLE ar_t SET SCHEMA ar_s2;
SELECT c.relname, n.nspname FROM qx_class c JOIN qx_namespace n ON n.oid = c.relnamespace
  WHERE c.relname IN ('ar_t', 'ar_t_payload', 'ar_t_i1', 'ar_t_id_seq') ORDER BY 1;
SELECT n.nspname FROM qx_type t JOIN qx_namespace n ON n.oid = t.typnamespace WHERE t.typname = 'ar_t';
SELECT n.nspname FROM qx_constraint c JOIN qx_namespace n ON n.oid = c.connamespace WHERE c.conname = 'ar_t_id_pos';
INSERT INTO ar_s2.ar_t (payload) VALUES ('after move');
SELECT id, payload FROM ar_s2.ar_t;
-- An owned sequence alone, an index, a missing table, a composite type.
ALTER SEQUENCE ar_s2.ar_t_id_seq SET SCHEMA public;
ALTER TABLE ar_s2.ar_t_i1 SET SCHEMA public;
ALTER TABLE IF EXISTS ar_nosuch SET SCHEMA ar_s2;
ALTER TABLE ar_nosuch SET SCHEMA ar_s2;
ALTER TABLE ar_ct SET SCHEMA ar_s2;
ALTER TABLE ar_other SET SCHEMA ar_nosuch_schema;
-- The kind the statement names must match.
CREATE VIEW ar_v AS SELECT 1 AS a;
CREATE SEQUENCE ar_seq;
ALTER VIEW ar_other SET SCHEMA ar_s2;
ALTER SEQUENCE ar_v SET SCHEMA ar_s2;
ALTER VIEW ar_v SET SCHEMA ar_s2;
ALTER SEQUENCE ar_seq SET SCHEMA ar_s2;
SELECT c.relname, n.nspname FROM qx_class c JOIN qx_namespace n ON n.oid = c.relnamespace
  WHERE c.relname IN ('ar_v', 'ar_seq') ORDER BY 1;
ALTER VIEW ar_s2.ar_v RENAME TO ar_v2;
ALTER SEQUENCE ar_s2.ar_v2 RENAME TO ar_v3;
ALTER TABLE qx_class SET SCHEMA public;
SET SESSION AUTHORIZATION ar_reader;
ALTER TABLE ar_other SET SCHEMA ar_s2;
RESET SESSION AUTHORIZATION;

-- ALTER TYPE of a composite type changes its relation too, and the dependencies move.
CREATE TYPE ar_comp AS (x int, y text);
ALTER TYPE ar_comp OWNER TO ar_owner1;
SELECT c.relname, r.rolname FROM qx_class c JOIN qx_roles r ON r.oid = c.relowner WHERE c.relname = 'ar_comp';
SELECT t.typname, r.rolname FROM qx_type t JOIN qx_roles r ON r.oid = t.typowner
  WHERE t.typname IN ('ar_comp', '_ar_comp') ORDER BY 1;
ALTER TYPE ar_comp RENAME TO ar_comp2;
SELECT relname FROM qx_class WHERE oid = (SELECT typrelid FROM qx_type WHERE typname = 'ar_comp2');
ALTER TYPE ar_comp2 SET SCHEMA ar_s2;
SELECT c.relname, n.nspname FROM qx_class c JOIN qx_namespace n ON n.oid = c.relnamespace WHERE c.relname = 'ar_comp2';
SELECT t.typname, n.nspname FROM qx_type t JOIN qx_namespace n ON n.oid = t.typnamespace
  WHERE t.typname IN ('ar_comp2', '_ar_comp2') ORDER BY 1;
SELECT n.nspname FROM qx_depend d JOIN qx_namespace n ON n.oid = d.refobjid
  WHERE d.classid = 'qx_type'::regclass AND d.objid = 'ar_s2.ar_comp2'::regtype AND d.refclassid = 'qx_namespace'::regclass;
SELECT r.rolname FROM qx_shdepend d JOIN qx_roles r ON r.oid = d.refobjid
  WHERE d.classid = 'qx_type'::regclass AND d.objid = 'ar_s2.ar_comp2'::regtype AND d.deptype = 'o';
DROP TYPE ar_s2.ar_comp2;

-- REASSIGN OWNED moves a table with its sequence and indexes as OWNER TO does.
CREATE ROLE ar_old;
CREATE TABLE ar_reassign (id serial PRIMARY KEY);
ALTER TABLE ar_reassign OWNER TO ar_old;
REASSIGN OWNED BY ar_old TO ar_owner2;
SELECT c.relname, r.rolname FROM qx_class c JOIN qx_roles r ON r.oid = c.relowner
  WHERE c.relname LIKE 'ar\_reassign%' ORDER BY 1;
DROP ROLE ar_old;
DROP TABLE ar_reassign;

-- ON COMMIT: DELETE ROWS tables are emptied at every commit; DROP tables go at commit.
CREATE TEMP TABLE ar_keep (a int) ON COMMIT PRESERVE ROWS;
CREATE TEMP TABLE ar_del1 (a int) ON COMMIT DELETE ROWS;
CREATE TEMP TABLE ar_del2 (a int) ON COMMIT DELETE ROWS;
BEGIN;
INSERT INTO ar_keep VALUES (1);
INSERT INTO ar_del1 VALUES (1), (2);
INSERT INTO ar_del2 VALUES (3);
SELECT (SELECT count(*) FROM ar_del1) AS del1, (SELECT count(*) FROM ar_del2) AS del2;
COMMIT;
SELECT (SELECT count(*) FROM ar_keep) AS keep, (SELECT count(*) FROM ar_del1) AS del1,
       (SELECT count(*) FROM ar_del2) AS del2;
-- A DELETE ROWS table dropped in the transaction is skipped.
BEGIN;
INSERT INTO ar_del1 VALUES (1);
DROP TABLE ar_del2;
COMMIT;
SELECT count(*) FROM ar_del1;
-- A rolled-back drop keeps the action.
BEGIN;
INSERT INTO ar_del1 VALUES (1);
SAVEPOINT sp;
DROP TABLE ar_del1;
ROLLBACK TO sp;
COMMIT;
SELECT count(*) FROM ar_del1;
BEGIN;
CREATE TEMP TABLE ar_drop (a int) ON COMMIT DROP;
INSERT INTO ar_drop VALUES (1);
SELECT count(*) FROM ar_drop;
COMMIT;
SELECT count(*) FROM qx_class WHERE relname = 'ar_drop';
-- Made in a rolled-back subtransaction: nothing is left to drop.
BEGIN;
SAVEPOINT sp;
CREATE TEMP TABLE ar_drop_sub (a int) ON COMMIT DROP;
ROLLBACK TO sp;
COMMIT;
-- Made in a committed subtransaction: dropped at the top commit.
BEGIN;
SAVEPOINT sp;
CREATE TEMP TABLE ar_drop_sub2 (a int) ON COMMIT DROP;
RELEASE SAVEPOINT sp;
COMMIT;
SELECT count(*) FROM qx_class WHERE relname LIKE 'ar\_drop%';
-- Dropped explicitly before commit: not dropped again.
BEGIN;
CREATE TEMP TABLE ar_drop2 (a int) ON COMMIT DROP;
DROP TABLE ar_drop2;
COMMIT;
-- A rolled-back top transaction forgets its table.
BEGIN;
CREATE TEMP TABLE ar_drop3 (a int) ON COMMIT DROP;
ROLLBACK;
SELECT 1 AS still_fine;
CREATE TABLE ar_perm (a int) ON COMMIT DELETE ROWS;

DROP TABLE ar_other, ar_log, ar_locked.lt, ar_s2.ar_t;
DROP VIEW ar_s2.ar_v2;
DROP SEQUENCE ar_s2.ar_seq;
DROP TYPE ar_ct;
DROP SCHEMA ar_locked;
DROP SCHEMA ar_s2;
DROP ROLE ar_owner1;
DROP ROLE ar_owner2;
DROP ROLE ar_reader;
