--
-- VALIDATE CONSTRAINT and DROP CONSTRAINT, with inheritance counts
--
CREATE TABLE con_p (a int, CONSTRAINT con_pos CHECK (a > 0));
CREATE TABLE con_c () INHERITS (con_p);
INSERT INTO con_p VALUES (5);
INSERT INTO con_c VALUES (50), (NULL);
ALTER TABLE con_p ADD CONSTRAINT con_lt CHECK (a < 40) NOT VALID;
SELECT conrelid::regclass, convalidated, conislocal, coninheritedcount FROM qx_constraint
  WHERE conname = 'con_lt' ORDER BY conrelid::regclass::text;
-- ONLY with children is refused; a child row failing fails the parent's validation
ALTER TABLE ONLY con_p VALIDATE CONSTRAINT con_lt;
ALTER TABLE con_p VALIDATE CONSTRAINT con_lt;
-- A null result passes
DELETE FROM con_c WHERE a = 50;
ALTER TABLE con_p VALIDATE CONSTRAINT con_lt;
SELECT conrelid::regclass, convalidated FROM qx_constraint WHERE conname = 'con_lt' ORDER BY conrelid::regclass::text;
-- A validated constraint is not checked again: a row that slipped past it stays unseen
CREATE TABLE con_fp (a int PRIMARY KEY);
CREATE TABLE con_fc (a int REFERENCES con_fp);
ALTER TABLE con_fc DISABLE TRIGGER ALL;
INSERT INTO con_fc VALUES (1);
ALTER TABLE con_fc ENABLE TRIGGER ALL;
ALTER TABLE con_fc VALIDATE CONSTRAINT con_fc_a_fkey;
UPDATE qx_constraint SET convalidated = false WHERE conname = 'con_fc_a_fkey';
ALTER TABLE con_fc VALIDATE CONSTRAINT con_fc_a_fkey;
-- Without children ONLY validates
CREATE TABLE con_solo (a int);
INSERT INTO con_solo VALUES (100);
ALTER TABLE con_solo ADD CONSTRAINT con_solo_lt CHECK (a < 10) NOT VALID;
ALTER TABLE ONLY con_solo VALIDATE CONSTRAINT con_solo_lt;
UPDATE con_solo SET a = 1;
ALTER TABLE ONLY con_solo VALIDATE CONSTRAINT con_solo_lt;
ALTER TABLE con_solo VALIDATE CONSTRAINT con_solo_lt;
-- Kinds and names
CREATE TABLE con_k (a int PRIMARY KEY, b int UNIQUE);
ALTER TABLE con_k VALIDATE CONSTRAINT con_k_pkey;
ALTER TABLE con_k VALIDATE CONSTRAINT con_k_b_key;
ALTER TABLE con_k VALIDATE CONSTRAINT con_missing;
ALTER TABLE con_k DROP CONSTRAINT con_missing;
ALTER TABLE con_k DROP CONSTRAINT IF EXISTS con_missing;
-- Dropping a primary key drops its index; a foreign key on it blocks that under RESTRICT
CREATE TABLE con_ref (a int REFERENCES con_k);
ALTER TABLE con_k DROP CONSTRAINT con_k_pkey;
ALTER TABLE con_k DROP CONSTRAINT con_k_pkey CASCADE;
SELECT conname FROM qx_constraint WHERE conrelid IN ('con_k'::regclass, 'con_ref'::regclass) ORDER BY 1;
SELECT count(*) FROM qx_class WHERE relname = 'con_k_pkey';
-- An inherited constraint cannot be dropped from the child
ALTER TABLE con_c DROP CONSTRAINT con_pos;
-- Parent drop: a child inheriting only from it loses the constraint;
-- one inheriting it twice, or also defining it locally, keeps it with a lower count
CREATE TABLE con_p2 (a int, CONSTRAINT con_pos CHECK (a > 0));
CREATE TABLE con_twice () INHERITS (con_p, con_p2);
CREATE TABLE con_local2 (CONSTRAINT con_pos CHECK (a > 0)) INHERITS (con_p);
CREATE TABLE con_grand () INHERITS (con_c);
SELECT conrelid::regclass, conislocal, coninheritedcount FROM qx_constraint WHERE conname = 'con_pos' ORDER BY conrelid::regclass::text;
ALTER TABLE con_p DROP CONSTRAINT con_pos;
SELECT conrelid::regclass, conislocal, coninheritedcount FROM qx_constraint WHERE conname = 'con_pos' ORDER BY conrelid::regclass::text;
-- With ONLY every child keeps it, marked local
ALTER TABLE ONLY con_p2 DROP CONSTRAINT con_pos;
SELECT conrelid::regclass, conislocal, coninheritedcount FROM qx_constraint WHERE conname = 'con_pos' ORDER BY conrelid::regclass::text;
ALTER TABLE ONLY con_p DROP CONSTRAINT con_lt;
SELECT conrelid::regclass, conislocal, coninheritedcount FROM qx_constraint WHERE conname = 'con_lt' ORDER BY conrelid::regclass::text;
-- A NO INHERIT constraint is not looked for in children
ALTER TABLE con_p ADD CONSTRAINT con_ni CHECK (a <> 7) NO INHERIT;
ALTER TABLE con_p DROP CONSTRAINT con_ni;
-- A child missing its copy makes the parent's drop fail naming the child
CREATE TABLE con_q (a int, CONSTRAINT con_q_c CHECK (a > 1));
CREATE TABLE con_qc () INHERITS (con_q);
UPDATE qx_constraint SET conname = 'con_q_renamed' WHERE conrelid = 'con_qc'::regclass;
ALTER TABLE con_q DROP CONSTRAINT con_q_c;
