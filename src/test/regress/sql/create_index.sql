--
-- CREATE INDEX: columns, expressions, predicates, options, generated names,
-- ordering options, and REINDEX
--
CREATE TABLE ci_t (a int, b text, c int);
INSERT INTO ci_t SELECT g, 'v' || g::text, g % 7 FROM generate_series(1, 500) g;
-- Generated names count up from the first free one
CREATE INDEX ON ci_t (a);
CREATE INDEX ON ci_t (a);
CREATE INDEX ON ci_t (a);
CREATE INDEX ON ci_t ((a + 1), (c * 2));
CREATE INDEX ON ci_t ((a > 1), (b || 'x'), (a > 2));
SELECT relname FROM qx_class WHERE relname LIKE 'ci\_t\_%' ORDER BY 1;
SELECT attname FROM qx_attribute WHERE attrelid = 'ci_t_expr_expr1_expr2_idx'::regclass ORDER BY attnum;
-- Long names are cut longer part first; the label is never cut
CREATE TABLE ci_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa (bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb int);
CREATE INDEX ON ci_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa (bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb);
CREATE TABLE ci_s (bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb int);
CREATE INDEX ON ci_s (bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb);
CREATE INDEX ON ci_s (bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb);
SELECT relname, length(relname) FROM qx_class WHERE relname LIKE 'ci\_aaa%' OR relname LIKE 'ci\_s\_%' ORDER BY 1;
-- Ordering options: 1 descending, 2 nulls first
CREATE INDEX ci_order ON ci_t (a DESC, b DESC NULLS LAST, c ASC NULLS FIRST, a ASC, a NULLS FIRST);
SELECT indoption FROM qx_index WHERE indexrelid = 'ci_order'::regclass;
CREATE INDEX ON ci_t USING hash (a ASC);
CREATE INDEX ON ci_t USING hash (a NULLS LAST);
-- The column limit: 32 pass, 33 do not
CREATE TABLE ci_wide (c1 int, c2 int, c3 int, c4 int, c5 int, c6 int, c7 int, c8 int, c9 int, c10 int, c11 int, c12 int, c13 int, c14 int, c15 int, c16 int, c17 int, c18 int, c19 int, c20 int, c21 int, c22 int, c23 int, c24 int, c25 int, c26 int, c27 int, c28 int, c29 int, c30 int, c31 int, c32 int, c33 int);
CREATE INDEX ci_wide32 ON ci_wide (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32);
CREATE INDEX ci_wide33 ON ci_wide (c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32, c33);
-- What an index may contain
CREATE INDEX ON ci_t ((a + (SELECT 1)));
CREATE INDEX ON ci_t ((sum(a)));
CREATE INDEX ON ci_t ((now() > '2000-01-01'));
CREATE INDEX ON ci_t (a) WHERE a IN (SELECT 1);
CREATE INDEX ON ci_t (a) WHERE sum(a) > 1;
CREATE INDEX ON ci_t (a) WHERE now() IS NOT NULL;
CREATE INDEX ON ci_t (nosuch);
-- Methods, operator classes, collations and options
CREATE INDEX ON ci_t USING nosuch (a);
-- Only tables take indexes; rtree is read as gist; qx_global holds only shared relations
CREATE VIEW ci_v AS SELECT a FROM ci_t;
CREATE INDEX ON ci_v (a);
CREATE SEQUENCE ci_seq;
CREATE INDEX ON ci_seq (last_value);
CREATE TABLE ci_box (b box);
CREATE INDEX ci_box_rtree ON ci_box USING rtree (b);
SELECT amname FROM qx_class c JOIN qx_am a ON a.oid = c.relam WHERE relname = 'ci_box_rtree';
CREATE INDEX ON ci_t (a) TABLESPACE qx_global;
CREATE INDEX ON ci_t (a) TABLESPACE ci_nosuch;
DROP VIEW ci_v;
DROP SEQUENCE ci_seq;
DROP TABLE ci_box;
CREATE UNIQUE INDEX ON ci_t USING hash (a);
CREATE INDEX ON ci_t USING hash (a, c);
CREATE INDEX ON ci_t (a text_ops);
CREATE INDEX ON ci_t (a nosuch_ops);
CREATE INDEX ON ci_t (a COLLATE "C");
CREATE INDEX ci_coll ON ci_t (b COLLATE "C");
CREATE INDEX ci_ff ON ci_t (a) WITH (fillfactor = 50);
CREATE INDEX ON ci_t (a) WITH (nosuch = 1);
SELECT relname, reloptions FROM qx_class WHERE relname = 'ci_ff';
-- An expression index depends on its function; a temporary table takes indexes too
CREATE FUNCTION ci_twice(int) RETURNS int AS 'SELECT $1 * 2' LANGUAGE sql IMMUTABLE;
CREATE INDEX ci_fn ON ci_t (ci_twice(a));
DROP FUNCTION ci_twice(int);
CREATE TEMP TABLE ci_tmp (a int);
CREATE INDEX ci_tmp_a ON ci_tmp (a);
SELECT relpersistence FROM qx_class WHERE relname = 'ci_tmp_a';
-- Exclusion constraints: the operator must commute and belong to the class's family
CREATE TABLE ci_ex (a int, b int, EXCLUDE USING btree (a WITH =, b WITH =));
INSERT INTO ci_ex VALUES (1, 1), (1, 2);
INSERT INTO ci_ex VALUES (1, 1);
CREATE TABLE ci_ex2 (a int, EXCLUDE USING btree (a WITH <));
CREATE TABLE ci_ex2 (a int, EXCLUDE USING btree (a WITH <>));
CREATE TABLE ci_ex2 (a int, EXCLUDE USING gin (a WITH =));
-- Exclusion constraints over expressions, one partial: made by CREATE TABLE
-- (also as an element of CREATE SCHEMA), by ALTER TABLE ADD, and copied by LIKE
-- INCLUDING INDEXES with an expression index, they have the same definitions and
-- refuse the same rows; CREATE INDEX over the same expressions, and PRIMARY KEY
-- and UNIQUE, refuse theirs with 23505 (and 23502 for a null key)
CREATE TABLE ci_xc (f int, t int, EXCLUDE USING gist (int4range(f, t) WITH &&),
                    EXCLUDE USING btree ((f + t) WITH =) WHERE (f > 0));
CREATE INDEX ci_xc_case ON ci_xc ((CASE f WHEN 1 THEN 'one' ELSE 'other' END), lower(t::text), ((f, t) < (1, 2)))
    WHERE t > f;
CREATE TABLE ci_xa (f int, t int);
ALTER TABLE ci_xa ADD EXCLUDE USING gist (int4range(f, t) WITH &&),
                  ADD EXCLUDE USING btree ((f + t) WITH =) WHERE (f > 0);
CREATE SCHEMA ci_xs
    CREATE TABLE ci_xc (f int, t int, EXCLUDE USING gist (int4range(f, t) WITH &&),
                        EXCLUDE USING btree ((f + t) WITH =) WHERE (f > 0));
CREATE TABLE ci_xl (LIKE ci_xc INCLUDING INDEXES);
CREATE TABLE ci_xi (f int, t int);
CREATE INDEX ci_xi_range ON ci_xi USING gist (int4range(f, t));
CREATE UNIQUE INDEX ci_xi_sum ON ci_xi ((f + t)) WHERE f > 0;
CREATE TABLE ci_pk (f int PRIMARY KEY, t int UNIQUE);
CREATE TABLE ci_pkl (LIKE ci_pk INCLUDING INDEXES);
SELECT conrelid::regclass AS rel, contype, qx_get_constraintdef(oid)
  FROM qx_constraint WHERE conrelid::regclass::text IN ('ci_xc', 'ci_xa', 'ci_xs.ci_xc', 'ci_xl', 'ci_pk', 'ci_pkl')
 ORDER BY conrelid::regclass::text, 3;
SELECT indrelid::regclass AS rel, indisprimary, indisunique, indisexclusion,
       replace(qx_get_indexdef(indexrelid), indrelid::regclass::text || ' ', '') AS def
  FROM qx_index WHERE indrelid::regclass::text IN ('ci_xc', 'ci_xl')
 ORDER BY indrelid::regclass::text, 5;
-- Each string: the outcome of the rows in order, ok or the SQLSTATE: adjacent
-- ranges pass, overlapping ones do not; equal sums pass only where f is not above 0
CREATE FUNCTION ci_fill(tbl text, vals text[]) RETURNS text LANGUAGE plqxsql AS $$
DECLARE
    res text := '';
BEGIN
    FOR i IN 1 .. array_length(vals, 1) LOOP
        BEGIN
            EXECUTE 'INSERT INTO ' || tbl || ' VALUES (' || vals[i] || ')';
            res := res || ' ok';
        EXCEPTION WHEN OTHERS THEN
            res := res || ' ' || SQLSTATE;
        END;
    END LOOP;
    RETURN res;
END $$;
SELECT tbl, ci_fill(tbl, ARRAY['1, 3', '3, 5', '2, 4', '0, 0', '0, 0', '1, 1', '1, 1'])
  FROM (VALUES ('ci_xc'), ('ci_xa'), ('ci_xs.ci_xc'), ('ci_xl'), ('ci_xi')) AS v(tbl);
SELECT tbl, ci_fill(tbl, ARRAY['1, 1', '2, 2', '1, 3', '3, 2', 'NULL, 4'])
  FROM (VALUES ('ci_pk'), ('ci_pkl')) AS v(tbl);
SELECT count(*) FROM ci_xl WHERE CASE f WHEN 1 THEN 'one' ELSE 'other' END = 'one';
DROP FUNCTION ci_fill(text, text[]);
DROP TABLE ci_xc, ci_xa, ci_xl, ci_xi, ci_pk, ci_pkl;
DROP SCHEMA ci_xs CASCADE;
-- Not a table
CREATE INDEX ON ci_order (a);
CREATE TYPE ci_comp AS (x int);
CREATE INDEX ON ci_comp (x);
-- A partial expression index holds only its rows and is read back as built
CREATE INDEX ci_part ON ci_t ((c * 10)) WHERE c > 3;
SELECT indexprs IS NOT NULL AS has_exprs, indpred IS NOT NULL AS has_pred FROM qx_index WHERE indexrelid = 'ci_part'::regclass;
SELECT reltuples FROM qx_class WHERE relname = 'ci_part';
SET enable_seqscan = off;
SELECT count(*) FROM ci_t WHERE c * 10 = 50 AND c > 3;
SELECT count(*) FROM ci_t WHERE a BETWEEN 10 AND 19;
RESET enable_seqscan;
-- CONCURRENTLY: not in a transaction block; ends valid and ready
BEGIN;
CREATE INDEX CONCURRENTLY ci_conc ON ci_t (c);
ROLLBACK;
CREATE UNIQUE INDEX CONCURRENTLY ci_conc ON ci_t (a);
SELECT indisvalid, indisready FROM qx_index WHERE indexrelid = 'ci_conc'::regclass;
INSERT INTO ci_t VALUES (1, 'dup', 1);
DROP INDEX CONCURRENTLY ci_conc;
SELECT count(*) FROM qx_class WHERE relname = 'ci_conc';
-- REINDEX
REINDEX INDEX ci_t;
REINDEX INDEX ci_order;
REINDEX TABLE ci_t;
REINDEX TABLE ci_order;
REINDEX TABLE ci_comp;
CREATE TABLE ci_noidx (a int);
REINDEX TABLE ci_noidx;
REINDEX DATABASE other;
BEGIN;
REINDEX DATABASE regression;
ROLLBACK;
DROP TABLE ci_t, ci_wide, ci_noidx, ci_s, ci_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;
DROP TABLE ci_ex;
DROP TYPE ci_comp;
DROP FUNCTION ci_twice(int) CASCADE;
-- A unique violation shows the existing key only to a user who may read every key column
CREATE TABLE ci_keys (a int, b int, c int);
CREATE UNIQUE INDEX ci_keys_ab ON ci_keys (a, b);
CREATE UNIQUE INDEX ci_keys_expr ON ci_keys ((c + 0));
INSERT INTO ci_keys VALUES (1, 2, 3);
CREATE ROLE ci_partial;
CREATE ROLE ci_columns;
GRANT INSERT ON ci_keys TO ci_partial, ci_columns;
GRANT SELECT (a, c) ON ci_keys TO ci_partial;
GRANT SELECT (a, b, c) ON ci_keys TO ci_columns;
SET ROLE ci_partial;
INSERT INTO ci_keys VALUES (1, 2, 4);
RESET ROLE;
SET ROLE ci_columns;
INSERT INTO ci_keys VALUES (1, 2, 4);
-- an expression column needs SELECT on the table
INSERT INTO ci_keys VALUES (5, 6, 3);
RESET ROLE;
GRANT SELECT ON ci_keys TO ci_partial;
SET ROLE ci_partial;
INSERT INTO ci_keys VALUES (1, 2, 4);
INSERT INTO ci_keys VALUES (5, 6, 3);
RESET ROLE;
DROP TABLE ci_keys;
DROP ROLE ci_partial;
DROP ROLE ci_columns;
-- A GIN build counts the index's entries, not the table's rows: a null array
-- and an empty one each leave one placeholder entry
CREATE TABLE ci_gin (a int[]);
INSERT INTO ci_gin VALUES ('{1,2,3}'), ('{4}'), ('{4,5}'), (NULL), ('{}');
CREATE INDEX ci_gin_a ON ci_gin USING gin (a);
SELECT reltuples FROM qx_class WHERE relname = 'ci_gin_a';
DROP TABLE ci_gin;
