--
-- Renames of tables, indexes, columns and constraints
--
CREATE TABLE rn_t (a int PRIMARY KEY, b int, c int CHECK (c > 0));
-- A table rename renames its row type
ALTER TABLE rn_t RENAME TO rn_t2;
SELECT typname FROM qx_type WHERE typname IN ('rn_t', 'rn_t2') ORDER BY 1;
ALTER TABLE rn_t2 RENAME TO rn_t2;
ALTER TABLE IF EXISTS rn_missing RENAME TO rn_x;
ALTER TABLE rn_missing RENAME TO rn_x;
-- Columns
ALTER TABLE rn_t2 RENAME COLUMN b TO c;
ALTER TABLE rn_t2 RENAME COLUMN b TO ctid;
ALTER TABLE rn_t2 RENAME COLUMN xmin TO x;
ALTER TABLE rn_t2 RENAME COLUMN nosuch TO x;
ALTER TABLE rn_t2 RENAME COLUMN b TO bb;
-- Without OIDs, oid is an ordinary column name
ALTER TABLE rn_t2 RENAME COLUMN bb TO oid;
ALTER TABLE IF EXISTS rn_missing RENAME COLUMN a TO b;
SELECT attname FROM qx_attribute WHERE attrelid = 'rn_t2'::regclass AND attnum > 0 ORDER BY attnum;
-- A key constraint and its index keep one name
ALTER TABLE rn_t2 RENAME CONSTRAINT rn_t_pkey TO rn_pk;
SELECT conname, conindid::regclass FROM qx_constraint WHERE conrelid = 'rn_t2'::regclass AND contype = 'p';
ALTER INDEX rn_pk RENAME TO rn_pk2;
SELECT conname, conindid::regclass FROM qx_constraint WHERE conrelid = 'rn_t2'::regclass AND contype = 'p';
ALTER TABLE rn_t2 RENAME CONSTRAINT rn_t_c_check TO rn_c_positive;
SELECT conname FROM qx_constraint WHERE conrelid = 'rn_t2'::regclass ORDER BY 1;
ALTER TABLE rn_t2 RENAME CONSTRAINT nosuch TO x;
-- Inheritance: ONLY refuses when there are children; without it the tree follows
CREATE TABLE rn_p (a int, b int CHECK (b > 0));
CREATE TABLE rn_c () INHERITS (rn_p);
ALTER TABLE ONLY rn_p RENAME COLUMN a TO aa;
ALTER TABLE rn_c RENAME COLUMN a TO aa;
ALTER TABLE rn_p RENAME COLUMN a TO aa;
SELECT attrelid::regclass, attname FROM qx_attribute WHERE attrelid IN ('rn_p'::regclass, 'rn_c'::regclass)
  AND attnum = 1 ORDER BY 1;
ALTER TABLE ONLY rn_p RENAME CONSTRAINT rn_p_b_check TO rn_b_positive;
ALTER TABLE rn_p RENAME CONSTRAINT rn_p_b_check TO rn_b_positive;
SELECT conrelid::regclass, conname FROM qx_constraint WHERE conrelid IN ('rn_p'::regclass, 'rn_c'::regclass) ORDER BY 1;
-- ALTER INDEX ... RENAME may name a table; ALTER TABLE ... RENAME an index
ALTER INDEX rn_t2 RENAME TO rn_x;
ALTER TABLE rn_x RENAME TO rn_t2;
ALTER TABLE rn_pk2 RENAME TO rn_pk3;
SELECT relname FROM qx_class WHERE relname LIKE 'rn\_pk%';
ALTER TABLE qx_class RENAME TO x;
ALTER TABLE qx_class RENAME COLUMN relname TO x;
CREATE TYPE rn_comp AS (x int);
ALTER TABLE rn_comp RENAME TO rn_comp2;
DROP TABLE rn_t2, rn_p, rn_c;
DROP TYPE rn_comp;
