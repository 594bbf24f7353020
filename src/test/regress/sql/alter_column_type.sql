--
-- ALTER COLUMN TYPE: the rewrite decision, rebuilt indexes and constraints,
-- defaults, refusals
--
CREATE TABLE act_t (a int4 PRIMARY KEY, b int4 DEFAULT 7, c text);
CREATE INDEX act_t_b ON act_t (b);
INSERT INTO act_t VALUES (1, 2, 'xx'), (2, 3, 'yyy');
CREATE TABLE act_snap (relname name, relfilenode oid);
CREATE FUNCTION act_take() RETURNS void LANGUAGE sql AS $$
  DELETE FROM act_snap;
  INSERT INTO act_snap SELECT relname, relfilenode FROM qx_class WHERE relname IN ('act_t', 'act_t_pkey', 'act_t_b');
$$;
CREATE FUNCTION act_kept() RETURNS TABLE (relname name, kept bool) LANGUAGE sql AS $$
  SELECT s.relname, s.relfilenode = c.relfilenode FROM act_snap s JOIN qx_class c ON c.relname = s.relname
  ORDER BY 1;
$$;
-- A binary-compatible type keeps the file and the compatible indexes
SELECT act_take();
ALTER TABLE act_t ALTER COLUMN b TYPE oid;
SELECT * FROM act_kept();
-- Between types sharing an operator class every index is kept too
ALTER TABLE act_t ADD COLUMN v varchar(10);
CREATE INDEX act_t_v ON act_t (v);
SELECT act_take();
INSERT INTO act_snap SELECT relname, relfilenode FROM qx_class WHERE relname = 'act_t_v';
ALTER TABLE act_t ALTER COLUMN v TYPE text;
SELECT * FROM act_kept();
ALTER TABLE act_t DROP COLUMN v;
-- A domain with a CHECK rewrites, and its check runs on every row
CREATE DOMAIN act_pos AS oid CHECK (VALUE > 2);
SELECT act_take();
ALTER TABLE act_t ALTER COLUMN b TYPE act_pos;
UPDATE act_t SET b = 5 WHERE b = 2;
ALTER TABLE act_t ALTER COLUMN b TYPE act_pos;
SELECT * FROM act_kept();
-- A domain without constraints is only a relabeling
CREATE DOMAIN act_plain AS oid;
SELECT act_take();
ALTER TABLE act_t ALTER COLUMN b TYPE act_plain;
SELECT * FROM act_kept();
-- USING that reads another column rewrites, even to the same type
SELECT act_take();
ALTER TABLE act_t ALTER COLUMN a TYPE int4 USING a + length(c);
SELECT * FROM act_kept();
SELECT a, b, c FROM act_t ORDER BY a;
-- A change of type rewrites and rebuilds the index
SELECT act_take();
ALTER TABLE act_t ALTER COLUMN a TYPE int8;
SELECT * FROM act_kept();
SELECT format_type(atttypid, atttypmod) FROM qx_attribute WHERE attrelid = 'act_t_pkey'::regclass;
INSERT INTO act_t VALUES (3, 9, 'z');
-- No cast: the hint; USING errors in their order
ALTER TABLE act_t ALTER COLUMN c TYPE int4;
ALTER TABLE act_t ALTER COLUMN c TYPE int4 USING generate_series(1, 2);
ALTER TABLE act_t ALTER COLUMN c TYPE int4 USING (SELECT 1);
ALTER TABLE act_t ALTER COLUMN c TYPE int4 USING count(*);
ALTER TABLE act_t ALTER COLUMN c TYPE int4 USING length(c);
SELECT a, c FROM act_t ORDER BY a;
-- The same column twice in one command
ALTER TABLE act_t ALTER COLUMN c TYPE int8, ALTER COLUMN c TYPE int2;
-- Defaults: converted and stored again, or refused
SELECT qx_get_expr(adbin, adrelid) FROM qx_attrdef WHERE adrelid = 'act_t'::regclass;
ALTER TABLE act_t ALTER COLUMN b TYPE int8;
SELECT qx_get_expr(adbin, adrelid) FROM qx_attrdef WHERE adrelid = 'act_t'::regclass;
ALTER TABLE act_t ADD COLUMN d text DEFAULT 'abc';
ALTER TABLE act_t ALTER COLUMN d TYPE int4 USING length(d);
ALTER TABLE act_t ALTER COLUMN d DROP DEFAULT;
ALTER TABLE act_t ALTER COLUMN d TYPE int4 USING length(d);
-- System columns and missing columns
ALTER TABLE act_t ALTER COLUMN xmin TYPE int8;
ALTER TABLE act_t ALTER COLUMN nosuch TYPE int8;
-- A column in a trigger's WHEN condition is refused with the trigger named
CREATE TRIGGER act_trig BEFORE UPDATE ON act_t FOR EACH ROW WHEN (OLD.c IS DISTINCT FROM NEW.c)
  EXECUTE PROCEDURE suppress_redundant_updates_trigger();
ALTER TABLE act_t ALTER COLUMN c TYPE int8;
DROP TRIGGER act_trig ON act_t;
-- A view reading the column holds it too.
CREATE VIEW act_v AS SELECT c FROM act_t;
ALTER TABLE act_t ALTER COLUMN c TYPE int8;
DROP VIEW act_v;
ALTER TABLE act_t ALTER COLUMN c TYPE int8;
-- Inheritance: ONLY with children and a child's inherited column are refused
CREATE TABLE act_p (a int4, b int4);
CREATE TABLE act_c () INHERITS (act_p);
INSERT INTO act_c VALUES (1, 1);
ALTER TABLE ONLY act_p ALTER COLUMN a TYPE int8;
ALTER TABLE act_c ALTER COLUMN a TYPE int8;
ALTER TABLE act_p ALTER COLUMN a TYPE int8;
SELECT attrelid::regclass, format_type(atttypid, atttypmod) FROM qx_attribute
  WHERE attrelid IN ('act_p'::regclass, 'act_c'::regclass) AND attname = 'a' ORDER BY attrelid::regclass::text;
-- A CHECK constraint on the column is re-created and checked again
ALTER TABLE act_p ADD CONSTRAINT act_p_b CHECK (b > 0);
ALTER TABLE act_p ALTER COLUMN b TYPE numeric USING b - 5;
UPDATE act_c SET b = 6;
ALTER TABLE act_p ALTER COLUMN b TYPE numeric USING b - 5;
SELECT conrelid::regclass, conname, conislocal, coninheritedcount, qx_get_constraintdef(oid) FROM qx_constraint
  WHERE conname = 'act_p_b' ORDER BY conrelid::regclass::text;
ALTER TABLE act_c DROP CONSTRAINT act_p_b;
-- A foreign key on a changed key column is re-created; it is checked again only
-- when its comparison operator or cast changed
CREATE TABLE act_fp (k int4 PRIMARY KEY);
CREATE TABLE act_fc (k int4 REFERENCES act_fp);
INSERT INTO act_fp VALUES (1);
INSERT INTO act_fc VALUES (1);
ALTER TABLE act_fc DISABLE TRIGGER ALL;
INSERT INTO act_fc VALUES (2);
ALTER TABLE act_fc ENABLE TRIGGER ALL;
ALTER TABLE act_fp ALTER COLUMN k TYPE int4;
SELECT count(*) FROM qx_constraint WHERE conname = 'act_fc_k_fkey';
ALTER TABLE act_fp ALTER COLUMN k TYPE int8;
DELETE FROM act_fc WHERE k = 2;
ALTER TABLE act_fp ALTER COLUMN k TYPE int8;
SELECT conpfeqop[1]::regoperator FROM qx_constraint WHERE conname = 'act_fc_k_fkey';
INSERT INTO act_fc VALUES (3);
DELETE FROM act_fp;
