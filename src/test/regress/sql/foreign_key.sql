--
-- Foreign keys: definition, the referencing-side check, the referenced-side
-- actions, the check of existing rows, TRUNCATE
--
-- Definition: finding the referenced key
CREATE TABLE fk_nopk (a int);
CREATE TABLE fk_r1 (a int REFERENCES fk_nopk);
CREATE TABLE fk_defpk (a int PRIMARY KEY DEFERRABLE);
CREATE UNIQUE INDEX fk_defpk_u ON fk_defpk (a);
CREATE TABLE fk_r1 (a int REFERENCES fk_defpk);
CREATE TABLE fk_defu (a int UNIQUE DEFERRABLE);
CREATE TABLE fk_r1 (a int REFERENCES fk_defu (a));
CREATE TABLE fk_nou (a int, b int);
CREATE TABLE fk_r1 (a int REFERENCES fk_nou (a));
-- A partial or an expression unique index never matches
CREATE UNIQUE INDEX fk_nou_part ON fk_nou (a) WHERE a > 0;
CREATE UNIQUE INDEX fk_nou_expr ON fk_nou ((a + 0));
CREATE TABLE fk_r1 (a int REFERENCES fk_nou (a));
-- Columns in another order than the index still match it
CREATE TABLE fk_p2 (a int, b text, UNIQUE (a, b));
CREATE TABLE fk_r2 (x text, y int, FOREIGN KEY (x, y) REFERENCES fk_p2 (b, a));
INSERT INTO fk_p2 VALUES (1, 'one');
INSERT INTO fk_r2 VALUES ('one', 1);
INSERT INTO fk_r2 VALUES ('one', 2);
-- Column lists: a missing name fails before the count
CREATE TABLE fk_r3 (a int REFERENCES fk_p2 (nosuch));
CREATE TABLE fk_r3 (nosuch2 int, FOREIGN KEY (nosuch) REFERENCES fk_p2 (a));
CREATE TABLE fk_r3 (a int, FOREIGN KEY (a) REFERENCES fk_p2 (a, b));
-- 32 key columns are accepted, 33 are refused
CREATE TABLE fk_wide (c1 int, c2 int, c3 int, c4 int, c5 int, c6 int, c7 int, c8 int, c9 int, c10 int, c11 int, c12 int, c13 int, c14 int, c15 int, c16 int, c17 int, c18 int, c19 int, c20 int, c21 int, c22 int, c23 int, c24 int, c25 int, c26 int, c27 int, c28 int, c29 int, c30 int, c31 int, c32 int, UNIQUE (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32));
CREATE TABLE fk_wide_r (c1 int, c2 int, c3 int, c4 int, c5 int, c6 int, c7 int, c8 int, c9 int, c10 int, c11 int, c12 int, c13 int, c14 int, c15 int, c16 int, c17 int, c18 int, c19 int, c20 int, c21 int, c22 int, c23 int, c24 int, c25 int, c26 int, c27 int, c28 int, c29 int, c30 int, c31 int, c32 int, FOREIGN KEY (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32) REFERENCES fk_wide (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32));
ALTER TABLE fk_wide_r ADD COLUMN c33 int;
ALTER TABLE fk_wide_r ADD FOREIGN KEY (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32, c33) REFERENCES fk_wide (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32, c1);
-- Persistence of the two tables
CREATE TABLE fk_perm (a int PRIMARY KEY);
CREATE TEMP TABLE fk_temp (a int PRIMARY KEY);
CREATE UNLOGGED TABLE fk_unl (a int PRIMARY KEY);
CREATE TEMP TABLE fk_t1 (a int REFERENCES fk_perm);
CREATE TEMP TABLE fk_t1 (a int REFERENCES fk_temp);
CREATE TABLE fk_p1 (a int REFERENCES fk_temp);
CREATE TABLE fk_p1 (a int REFERENCES fk_unl);
CREATE UNLOGGED TABLE fk_u1 (a int REFERENCES fk_perm);
CREATE UNLOGGED TABLE fk_u2 (a int REFERENCES fk_unl);
CREATE UNLOGGED TABLE fk_u3 (a int REFERENCES fk_temp);
-- Types: int4 referencing int8 compares with a cast on the mismatched side
CREATE TABLE fk_big (a int8 PRIMARY KEY);
CREATE TABLE fk_small (a int4 REFERENCES fk_big);
INSERT INTO fk_big VALUES (5000000000), (7);
INSERT INTO fk_small VALUES (7);
INSERT INTO fk_small VALUES (8);
SELECT conpfeqop[1]::regoperator AS pf, conppeqop[1]::regoperator AS pp, conffeqop[1]::regoperator AS ff FROM qx_constraint WHERE conname = 'fk_small_a_fkey';
CREATE TABLE fk_bad (a inet REFERENCES fk_big);
CREATE DOMAIN fk_dom AS int8;
CREATE TABLE fk_domr (a fk_dom REFERENCES fk_big);
INSERT INTO fk_domr VALUES (5000000000);
INSERT INTO fk_domr VALUES (1);
-- The four triggers: two on each table, internal
SELECT tgrelid::regclass, tgfoid::regproc, tgtype, tgisinternal, tgconstrrelid::regclass
  FROM qx_trigger WHERE tgconstraint = (SELECT oid FROM qx_constraint WHERE conname = 'fk_small_a_fkey')
  ORDER BY tgrelid::regclass::text, tgfoid;
-- An RI function fired BEFORE is refused by the name of the check
CREATE TABLE fk_bt (a int);
CREATE TRIGGER fk_bt_trig BEFORE INSERT ON fk_bt FOR EACH ROW EXECUTE PROCEDURE "RI_FKey_check_ins"();
INSERT INTO fk_bt VALUES (1);
DROP TRIGGER fk_bt_trig ON fk_bt;
CREATE TRIGGER fk_bt_trig AFTER INSERT ON fk_bt FOR EACH STATEMENT EXECUTE PROCEDURE "RI_FKey_noaction_del"();
INSERT INTO fk_bt VALUES (1);
DROP TRIGGER fk_bt_trig ON fk_bt;
CREATE TRIGGER fk_bt_trig AFTER INSERT ON fk_bt FOR EACH ROW EXECUTE PROCEDURE "RI_FKey_cascade_upd"();
INSERT INTO fk_bt VALUES (1);
DROP TRIGGER fk_bt_trig ON fk_bt;
CREATE TRIGGER fk_bt_trig AFTER INSERT ON fk_bt FOR EACH ROW EXECUTE PROCEDURE "RI_FKey_check_upd"();
INSERT INTO fk_bt VALUES (1);
SELECT "RI_FKey_check_ins"();

-- Referencing side: null keys under both match types
CREATE TABLE fk_pk2 (a int, b int, PRIMARY KEY (a, b));
INSERT INTO fk_pk2 VALUES (1, 1), (1, 2), (2, 2);
CREATE TABLE fk_simple (a int, b int, FOREIGN KEY (a, b) REFERENCES fk_pk2);
CREATE TABLE fk_full (a int, b int, FOREIGN KEY (a, b) REFERENCES fk_pk2 MATCH FULL);
INSERT INTO fk_simple VALUES (NULL, NULL), (NULL, 9), (9, NULL), (1, 2);
INSERT INTO fk_full VALUES (NULL, NULL), (1, 2);
INSERT INTO fk_full VALUES (NULL, 9);
INSERT INTO fk_full VALUES (1, NULL);
INSERT INTO fk_simple VALUES (3, 3);
-- A row inserted and deleted before its deferred check leaves nothing to check
CREATE TABLE fk_def (a int REFERENCES fk_perm DEFERRABLE INITIALLY DEFERRED);
BEGIN;
INSERT INTO fk_def VALUES (42);
DELETE FROM fk_def;
COMMIT;
BEGIN;
INSERT INTO fk_def VALUES (42);
COMMIT;
-- SET CONSTRAINTS ALL IMMEDIATE runs the pending check at once
BEGIN;
INSERT INTO fk_def VALUES (43);
SET CONSTRAINTS ALL IMMEDIATE;
ROLLBACK;

-- An update leaving the key unchanged queues no event: a referencing row whose
-- referenced row went away unseen stays updatable until its key changes
CREATE TABLE fk_ev_p (a int PRIMARY KEY, note text);
CREATE TABLE fk_ev_c (a int REFERENCES fk_ev_p ON UPDATE RESTRICT, note text);
INSERT INTO fk_ev_p VALUES (1, 'x'), (2, 'x');
INSERT INTO fk_ev_c VALUES (1, 'x');
UPDATE fk_ev_p SET note = 'y';
UPDATE fk_ev_p SET a = 1 WHERE a = 1;
UPDATE fk_ev_p SET a = 3 WHERE a = 1;
ALTER TABLE fk_ev_p DISABLE TRIGGER ALL;
DELETE FROM fk_ev_p WHERE a = 1;
ALTER TABLE fk_ev_p ENABLE TRIGGER ALL;
UPDATE fk_ev_c SET note = 'y';
UPDATE fk_ev_c SET a = 1;
UPDATE fk_ev_c SET a = 2;
UPDATE fk_ev_c SET a = 1;
-- A row inserted by the same transaction keeps its deferred check through an update
CREATE TABLE fk_ev_d (a int REFERENCES fk_ev_p DEFERRABLE INITIALLY DEFERRED, note text);
BEGIN;
INSERT INTO fk_ev_d VALUES (9, 'x');
UPDATE fk_ev_d SET note = 'y';
SET CONSTRAINTS ALL IMMEDIATE;
ROLLBACK;
-- NO ACTION passes when a row with the old key was inserted again before the deferred check; RESTRICT fails
CREATE TABLE fk_na_p (a int UNIQUE);
CREATE TABLE fk_na_c (a int REFERENCES fk_na_p (a) DEFERRABLE INITIALLY DEFERRED);
CREATE TABLE fk_re_c (a int REFERENCES fk_na_p (a) ON DELETE RESTRICT);
INSERT INTO fk_na_p VALUES (1), (2);
INSERT INTO fk_na_c VALUES (1);
INSERT INTO fk_re_c VALUES (2);
BEGIN;
DELETE FROM fk_na_p WHERE a = 1;
INSERT INTO fk_na_p VALUES (1);
COMMIT;
BEGIN;
DELETE FROM fk_na_p WHERE a = 1;
COMMIT;
BEGIN;
DELETE FROM fk_na_p WHERE a = 2;
ROLLBACK;
-- ON UPDATE CASCADE of a two-column key changes both columns; ON DELETE CASCADE deletes
CREATE TABLE fk_cas (x int, a int, b int, FOREIGN KEY (a, b) REFERENCES fk_pk2 ON UPDATE CASCADE ON DELETE CASCADE);
INSERT INTO fk_cas VALUES (1, 1, 1), (2, 1, 2), (3, 2, 2);
UPDATE fk_pk2 SET a = 10, b = 20 WHERE a = 1 AND b = 1;
SELECT * FROM fk_cas ORDER BY x;
DELETE FROM fk_pk2 WHERE a = 2;
SELECT * FROM fk_cas ORDER BY x;
DELETE FROM fk_simple;
DELETE FROM fk_full;
-- ON UPDATE SET NULL: MATCH SIMPLE nulls only the changed column, MATCH FULL both
CREATE TABLE fk_sn_s (a int, b int, FOREIGN KEY (a, b) REFERENCES fk_pk2 ON UPDATE SET NULL ON DELETE SET NULL);
CREATE TABLE fk_sn_f (a int, b int, FOREIGN KEY (a, b) REFERENCES fk_pk2 MATCH FULL ON UPDATE SET NULL);
INSERT INTO fk_sn_s VALUES (10, 20);
INSERT INTO fk_sn_f VALUES (10, 20);
DELETE FROM fk_cas;
UPDATE fk_pk2 SET a = 11 WHERE a = 10;
SELECT * FROM fk_sn_s;
SELECT * FROM fk_sn_f;
INSERT INTO fk_sn_s VALUES (11, 20);
DELETE FROM fk_pk2 WHERE a = 11;
SELECT * FROM fk_sn_s;
-- ON DELETE SET DEFAULT: a default equal to the deleted key raises the NO ACTION violation
CREATE TABLE fk_sd_p (a int PRIMARY KEY);
INSERT INTO fk_sd_p VALUES (0), (1), (2);
CREATE TABLE fk_sd_c (a int DEFAULT 0 REFERENCES fk_sd_p ON DELETE SET DEFAULT ON UPDATE SET DEFAULT);
INSERT INTO fk_sd_c VALUES (1), (2);
DELETE FROM fk_sd_p WHERE a = 1;
UPDATE fk_sd_p SET a = 5 WHERE a = 2;
SELECT * FROM fk_sd_c;
DELETE FROM fk_sd_p WHERE a = 0;
-- The initial check under MATCH FULL reports a partly null key
CREATE TABLE fk_n_p (a int, b int, UNIQUE (a, b));
INSERT INTO fk_n_p VALUES (1, NULL);
CREATE TABLE fk_n_c (a int, b int);
INSERT INTO fk_n_c VALUES (1, NULL), (2, 3);
ALTER TABLE fk_n_c ADD FOREIGN KEY (a, b) REFERENCES fk_n_p (a, b) MATCH FULL;
DELETE FROM fk_n_c WHERE a = 1;
CREATE TABLE fk_n_r (a int REFERENCES fk_n_p (a, b));
CREATE UNIQUE INDEX fk_n_p_a ON fk_n_p (a);
CREATE TABLE fk_n_r (a int REFERENCES fk_n_p (a) ON DELETE RESTRICT);
INSERT INTO fk_n_r VALUES (1);
DELETE FROM fk_n_p;

-- Adding and checking: one outer-join query over violating data
CREATE TABLE fk_add_p (a int PRIMARY KEY);
INSERT INTO fk_add_p VALUES (1), (2);
CREATE TABLE fk_add_c (a int, b int);
INSERT INTO fk_add_c VALUES (1, 1), (NULL, 2), (3, 3);
ALTER TABLE fk_add_c ADD CONSTRAINT fk_add FOREIGN KEY (a) REFERENCES fk_add_p;
ALTER TABLE fk_add_c ADD CONSTRAINT fk_add FOREIGN KEY (a) REFERENCES fk_add_p NOT VALID;
SELECT convalidated FROM qx_constraint WHERE conname = 'fk_add';
INSERT INTO fk_add_c VALUES (4, 4);
ALTER TABLE fk_add_c ADD CONSTRAINT fk_add FOREIGN KEY (b) REFERENCES fk_add_p;
ALTER TABLE fk_add_c VALIDATE CONSTRAINT fk_add;
DELETE FROM fk_add_c WHERE a = 3;
ALTER TABLE fk_add_c VALIDATE CONSTRAINT fk_add;
SELECT convalidated FROM qx_constraint WHERE conname = 'fk_add';
-- A user without SELECT on a key column gets the same result row by row
CREATE ROLE fk_user;
CREATE TABLE fk_priv_p (a int PRIMARY KEY);
INSERT INTO fk_priv_p VALUES (1);
GRANT REFERENCES ON fk_priv_p TO fk_user;
SET ROLE fk_user;
CREATE TABLE fk_priv_c (a int);
INSERT INTO fk_priv_c VALUES (1), (5);
SELECT * FROM fk_priv_p;
ALTER TABLE fk_priv_c ADD FOREIGN KEY (a) REFERENCES fk_priv_p;
DELETE FROM fk_priv_c WHERE a = 5;
ALTER TABLE fk_priv_c ADD FOREIGN KEY (a) REFERENCES fk_priv_p;
-- The checks run as the referenced table's owner: no SELECT needed
INSERT INTO fk_priv_c VALUES (1);
INSERT INTO fk_priv_c VALUES (6);
RESET ROLE;
DROP TABLE fk_priv_c;
REVOKE ALL ON fk_priv_p FROM fk_user;
DROP ROLE fk_user;
-- Names holding a double quote are quoted in the queries
CREATE TABLE "fk""p" ("k""1" int PRIMARY KEY);
CREATE TABLE "fk""c" ("r""1" int REFERENCES "fk""p");
INSERT INTO "fk""p" VALUES (1);
INSERT INTO "fk""c" VALUES (1);
INSERT INTO "fk""c" VALUES (2);
DELETE FROM "fk""p";
ALTER TABLE "fk""c" ADD FOREIGN KEY ("r""1") REFERENCES "fk""p" ON DELETE CASCADE;
-- A cached plan invalidated by ALTER TABLE of the referencing table is replaced
CREATE TABLE fk_inv_p (a int PRIMARY KEY);
CREATE TABLE fk_inv_c (x int, a int REFERENCES fk_inv_p ON DELETE CASCADE);
INSERT INTO fk_inv_p VALUES (1), (2), (3);
INSERT INTO fk_inv_c VALUES (0, 1), (0, 2), (0, 3);
DELETE FROM fk_inv_p WHERE a = 1;
ALTER TABLE fk_inv_c DROP COLUMN x;
DELETE FROM fk_inv_p WHERE a = 2;
SELECT * FROM fk_inv_c;
-- TRUNCATE: a referenced table alone fails under RESTRICT, CASCADE takes the referencing one too
CREATE TABLE fk_tr_p (a int PRIMARY KEY);
CREATE TABLE fk_tr_c (a int REFERENCES fk_tr_p);
INSERT INTO fk_tr_p VALUES (1);
INSERT INTO fk_tr_c VALUES (1);
TRUNCATE fk_tr_p;
TRUNCATE fk_tr_p, fk_tr_c;
INSERT INTO fk_tr_p VALUES (1);
INSERT INTO fk_tr_c VALUES (1);
TRUNCATE fk_tr_p CASCADE;
SELECT (SELECT count(*) FROM fk_tr_p) AS p, (SELECT count(*) FROM fk_tr_c) AS c;
TRUNCATE fk_tr_c;
-- DROP CONSTRAINT removes the triggers with the key
ALTER TABLE fk_tr_c DROP CONSTRAINT fk_tr_c_a_fkey;
SELECT count(*) FROM qx_trigger WHERE tgrelid IN ('fk_tr_p'::regclass, 'fk_tr_c'::regclass);
TRUNCATE fk_tr_p;
-- Old-style RI trigger groups become one foreign key once all three triggers are there
CREATE TABLE fk_old_p (k int PRIMARY KEY);
CREATE TABLE fk_old_c (r int);
CREATE CONSTRAINT TRIGGER fk_old_1 AFTER INSERT OR UPDATE ON fk_old_c FROM fk_old_p FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_check_ins"('fk_old', 'fk_old_c', 'fk_old_p', 'UNSPECIFIED', 'r', 'k');
CREATE CONSTRAINT TRIGGER fk_old_2 AFTER DELETE ON fk_old_p FROM fk_old_c FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_cascade_del"('fk_old', 'fk_old_c', 'fk_old_p', 'UNSPECIFIED', 'r', 'k');
SELECT count(*) FROM qx_trigger WHERE tgrelid IN ('fk_old_p'::regclass, 'fk_old_c'::regclass);
CREATE CONSTRAINT TRIGGER fk_old_3 AFTER UPDATE ON fk_old_p FROM fk_old_c FOR EACH ROW
  EXECUTE PROCEDURE "RI_FKey_noaction_upd"('fk_old', 'fk_old_c', 'fk_old_p', 'UNSPECIFIED', 'r', 'k');
SELECT conname, qx_get_constraintdef(oid) FROM qx_constraint WHERE conrelid = 'fk_old_c'::regclass;
INSERT INTO fk_old_p VALUES (1);
INSERT INTO fk_old_c VALUES (1);
INSERT INTO fk_old_c VALUES (2);
DELETE FROM fk_old_p;
SELECT count(*) FROM fk_old_c;
-- The referencing-side check, case by case: the answer by the referenced
-- unique index must be the check query's answer, with its errors
CREATE TABLE fkc_p (a int4 PRIMARY KEY, b text);
CREATE TABLE fkc_c (a int4 REFERENCES fkc_p);
INSERT INTO fkc_p SELECT g, 'p' || g FROM generate_series(1, 5) g;
INSERT INTO fkc_c VALUES (1), (5), (NULL);
INSERT INTO fkc_c VALUES (0);
INSERT INTO fkc_c VALUES (6);
INSERT INTO fkc_c SELECT g FROM generate_series(3, 7) g;
-- a referenced row inserted earlier in the transaction is seen
BEGIN;
INSERT INTO fkc_p VALUES (6);
INSERT INTO fkc_c VALUES (6);
COMMIT;
-- and one inserted by the same statement
WITH i AS (INSERT INTO fkc_p VALUES (10) RETURNING a) INSERT INTO fkc_c SELECT a FROM i;
-- one deleted earlier in the transaction is not
BEGIN;
DELETE FROM fkc_p WHERE a = 4;
INSERT INTO fkc_c VALUES (4);
ROLLBACK;
-- a key changed earlier: the old value is gone, the new one is there
BEGIN;
UPDATE fkc_p SET a = 40 WHERE a = 4;
INSERT INTO fkc_c VALUES (40);
INSERT INTO fkc_c VALUES (4);
ROLLBACK;
-- a row that is only updated keeps its key
BEGIN;
UPDATE fkc_p SET b = 'changed' WHERE a = 3;
INSERT INTO fkc_c VALUES (3);
COMMIT;
-- a referenced row deleted by the same statement, before its end checks the rows
WITH d AS (DELETE FROM fkc_p WHERE a = 2 RETURNING a) INSERT INTO fkc_c SELECT a FROM d;
SELECT count(*) FROM fkc_p WHERE a = 2;
-- under repeatable read and serializable alike
BEGIN ISOLATION LEVEL REPEATABLE READ;
INSERT INTO fkc_c VALUES (2);
INSERT INTO fkc_c VALUES (99);
ROLLBACK;
BEGIN ISOLATION LEVEL SERIALIZABLE;
INSERT INTO fkc_c VALUES (2);
INSERT INTO fkc_c VALUES (99);
ROLLBACK;
-- an update of the referencing key is checked, one leaving it alone is not
UPDATE fkc_c SET a = 98 WHERE a = 1;
UPDATE fkc_c SET a = 2 WHERE a = 1;
SELECT a, count(*) FROM fkc_c GROUP BY a ORDER BY a;
-- deferred: the referenced row may come later in the transaction, the check runs at commit
CREATE TABLE fkc_d (a int4 REFERENCES fkc_p DEFERRABLE INITIALLY DEFERRED);
BEGIN;
INSERT INTO fkc_d VALUES (7);
INSERT INTO fkc_p VALUES (7);
COMMIT;
BEGIN;
INSERT INTO fkc_d VALUES (8);
COMMIT;
BEGIN;
INSERT INTO fkc_d VALUES (9);
SET CONSTRAINTS ALL IMMEDIATE;
ROLLBACK;
-- a referenced row deleted after the deferred insert, before the commit
BEGIN;
INSERT INTO fkc_d VALUES (6);
DELETE FROM fkc_c WHERE a = 6;
DELETE FROM fkc_p WHERE a = 6;
COMMIT;
SELECT * FROM fkc_d ORDER BY a;
-- a key of two columns under MATCH SIMPLE and MATCH FULL, with nulls
CREATE TABLE fkc_p2 (x int4, y text, PRIMARY KEY (y, x));
INSERT INTO fkc_p2 VALUES (1, 'one'), (2, 'two');
CREATE TABLE fkc_s (x int4, y text, FOREIGN KEY (x, y) REFERENCES fkc_p2 (x, y) MATCH SIMPLE);
CREATE TABLE fkc_f (x int4, y text, FOREIGN KEY (x, y) REFERENCES fkc_p2 (x, y) MATCH FULL);
INSERT INTO fkc_s VALUES (1, 'one'), (1, NULL), (NULL, 'nothing'), (NULL, NULL);
INSERT INTO fkc_s VALUES (1, 'two');
INSERT INTO fkc_f VALUES (2, 'two'), (NULL, NULL);
INSERT INTO fkc_f VALUES (2, NULL);
INSERT INTO fkc_f VALUES (NULL, 'two');
INSERT INTO fkc_f VALUES (3, 'three');
SELECT * FROM fkc_s ORDER BY x, y;
SELECT * FROM fkc_f ORDER BY x, y;
-- types that differ (int4 referencing int8) compare through a cast
CREATE TABLE fkc_p8 (a int8 PRIMARY KEY);
INSERT INTO fkc_p8 VALUES (1), (4294967296);
CREATE TABLE fkc_c4 (a int4 REFERENCES fkc_p8);
INSERT INTO fkc_c4 VALUES (1);
INSERT INTO fkc_c4 VALUES (2);
CREATE TABLE fkc_c8 (a int8 REFERENCES fkc_p8);
INSERT INTO fkc_c8 VALUES (4294967296);
INSERT INTO fkc_c8 VALUES (4294967297);
-- names in the reports follow renames of the constraint and the tables
ALTER TABLE fkc_c RENAME CONSTRAINT fkc_c_a_fkey TO fkc_c_renamed;
ALTER TABLE fkc_p RENAME TO fkc_p_renamed;
INSERT INTO fkc_c VALUES (97);
ALTER TABLE fkc_p_renamed RENAME TO fkc_p;
-- a rule on the referenced table
CREATE TABLE fkc_log (a int4);
CREATE RULE fkc_p_log AS ON INSERT TO fkc_p DO ALSO INSERT INTO fkc_log VALUES (NEW.a);
INSERT INTO fkc_c VALUES (3);
INSERT INTO fkc_c VALUES (96);
DROP RULE fkc_p_log ON fkc_p;
-- the check runs as the referenced table's owner, with the owner's privileges
CREATE ROLE fkc_owner;
ALTER TABLE fkc_p OWNER TO fkc_owner;
INSERT INTO fkc_c VALUES (3);
REVOKE UPDATE ON fkc_p FROM fkc_owner;
INSERT INTO fkc_c VALUES (3);
GRANT UPDATE ON fkc_p TO fkc_owner;
INSERT INTO fkc_c VALUES (3);
-- or through a role the owner is a member of, for as long as it is one
CREATE ROLE fkc_group;
GRANT UPDATE ON fkc_p TO fkc_group;
REVOKE UPDATE ON fkc_p FROM fkc_owner;
GRANT fkc_group TO fkc_owner;
INSERT INTO fkc_c VALUES (3);
REVOKE fkc_group FROM fkc_owner;
INSERT INTO fkc_c VALUES (3);
-- temporary tables in a read-only transaction
CREATE TEMP TABLE fkc_tp (a int4 PRIMARY KEY);
CREATE TEMP TABLE fkc_tc (a int4 REFERENCES fkc_tp);
INSERT INTO fkc_tp VALUES (1);
BEGIN READ ONLY;
INSERT INTO fkc_tc VALUES (1);
INSERT INTO fkc_tc VALUES (2);
ROLLBACK;
DROP TABLE fkc_c, fkc_d, fkc_s, fkc_f, fkc_c4, fkc_c8, fkc_log, fkc_tc;
DROP TABLE fkc_p, fkc_p2, fkc_p8, fkc_tp;
DROP ROLE fkc_owner;
DROP ROLE fkc_group;
-- A session that has checked foreign keys keeps room for every other cache's
-- callbacks: text search, role membership and predicate proofs after them.
CREATE TABLE fkcb_p (a int PRIMARY KEY);
CREATE TABLE fkcb_c (a int REFERENCES fkcb_p);
INSERT INTO fkcb_p VALUES (1);
INSERT INTO fkcb_c VALUES (1);
CREATE INDEX fkcb_part ON fkcb_p (a) WHERE a > 0;
SET enable_seqscan = off;
SELECT count(*) FROM fkcb_p WHERE a > 5;
RESET enable_seqscan;
SELECT to_tsvector('english', 'cats and dogs') AS doc, plainto_tsquery('simple', 'x') AS query;
CREATE ROLE fkcb_r;
SELECT has_table_privilege('fkcb_r', 'fkcb_p', 'SELECT') AS may_read;
DROP ROLE fkcb_r;
DROP TABLE fkcb_c, fkcb_p;
