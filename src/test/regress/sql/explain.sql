--
-- EXPLAIN: plan rendering in text and the other formats, the options and
-- their errors, ANALYZE runs (rows and loops without times; the total
-- runtime and trigger times are masked), EXPLAIN EXECUTE and utility
-- statements.
--
CREATE TABLE ex_a (a int4 PRIMARY KEY, b int4, c text);
CREATE TABLE ex_b (a int4, d text);
INSERT INTO ex_a SELECT g, g % 10, 'c' || g::text FROM generate_series(1, 200) g;
INSERT INTO ex_b SELECT g, 'd' || g::text FROM generate_series(1, 50) g;
ANALYZE ex_a;
ANALYZE ex_b;

-- A join, a sort, an aggregate and an init plan, without costs
EXPLAIN (COSTS off)
SELECT ex_a.b, count(*) FROM ex_a JOIN ex_b ON ex_a.a = ex_b.a
 WHERE ex_a.c <> (SELECT max(d) FROM ex_b) GROUP BY ex_a.b ORDER BY ex_a.b;

-- COSTS off drops the costs in every format
EXPLAIN (COSTS off, FORMAT json) SELECT * FROM ex_b WHERE a = 1;
EXPLAIN (COSTS off, FORMAT xml) SELECT * FROM ex_b WHERE a = 1;
EXPLAIN (COSTS off, FORMAT yaml) SELECT * FROM ex_b WHERE a = 1;

-- ANALYZE with TIMING off: actual rows and loops, no times; the filter count
-- appears only when rows were removed in text, always in JSON
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/' -e 's/"Total Runtime": [0-9.]* */"Total Runtime": N /'
EXPLAIN (ANALYZE, TIMING off, COSTS off) SELECT * FROM ex_b WHERE a > 45;
EXPLAIN (ANALYZE, TIMING off, COSTS off) SELECT * FROM ex_b WHERE a > 0;
EXPLAIN (ANALYZE, TIMING off, COSTS off, FORMAT json) SELECT * FROM ex_b WHERE a > 0;
\o

-- A backward index scan, and scan aliases
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS off) SELECT * FROM ex_a ORDER BY a DESC LIMIT 2;
EXPLAIN (COSTS off) SELECT * FROM ex_a x WHERE x.a = 3;
RESET enable_seqscan;
RESET enable_bitmapscan;

-- VERBOSE: schema-qualified targets and Output lines, none on Append
EXPLAIN (VERBOSE, COSTS off) SELECT a FROM ex_b WHERE a = 1 UNION ALL SELECT a FROM ex_b WHERE a = 2;

-- A table in two query levels: both sides of a condition between them are
-- qualified alike, also when the inner one's alias is its own name
EXPLAIN (COSTS off) SELECT * FROM ex_b WHERE d IN (SELECT d FROM ex_b ex_b WHERE a > 10);
EXPLAIN (COSTS off) SELECT * FROM ex_b WHERE d IN (SELECT d FROM ex_b WHERE a > 10);
EXPLAIN (COSTS off) SELECT * FROM ex_b x WHERE d IN (SELECT d FROM ex_b WHERE a > 10);

-- An init plan that never ran (no row passes the test before it), a constant
-- qualification, and the sort and hash statistics
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/'
EXPLAIN (ANALYZE, TIMING off, COSTS off) SELECT * FROM ex_b WHERE a > 1000 AND a = (SELECT max(a) FROM ex_a);
\o
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/'
EXPLAIN (ANALYZE, TIMING off, COSTS off) SELECT * FROM ex_b WHERE false;
\o
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/'
EXPLAIN (ANALYZE, TIMING off, COSTS off) SELECT ex_a.c FROM ex_a JOIN ex_b USING (a) ORDER BY ex_a.c DESC LIMIT 3;
\o

-- The join counters: rows removed by the join filter and by the filter above the join
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/'
EXPLAIN (ANALYZE, TIMING off, COSTS off)
SELECT ex_a.a FROM ex_a LEFT JOIN ex_b ON ex_a.a = ex_b.a AND ex_b.a > 10
 WHERE coalesce(ex_b.d, 'none') <> 'd20' AND ex_a.a <= 30;
\o

-- BUFFERS of a plan that touches no table: only temporary-file traffic
SET work_mem = 64;
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/'
EXPLAIN (ANALYZE, BUFFERS, TIMING off, COSTS off) SELECT g FROM generate_series(1, 20000) g ORDER BY g DESC;
\o
RESET work_mem;

-- The option errors, the accepted TIMING off without ANALYZE, the last of a repeated option
EXPLAIN (nonsense) SELECT 1;
EXPLAIN (FORMAT html) SELECT 1;
EXPLAIN (FORMAT XML) SELECT 1;
EXPLAIN (BUFFERS) SELECT 1;
EXPLAIN (TIMING) SELECT 1;
EXPLAIN (TIMING on, ANALYZE off) SELECT 1;
EXPLAIN (ANALYZE maybe) SELECT 1;
EXPLAIN (TIMING off, COSTS off) SELECT 1;
EXPLAIN (COSTS off, COSTS on, COSTS off) SELECT 1;
EXPLAIN (FORMAT json, FORMAT text, COSTS off) SELECT 1;

-- A rule that removes the query, and one that adds a NOTIFY: one plan per query
CREATE TABLE ex_r (a int4);
CREATE RULE ex_r_nothing AS ON INSERT TO ex_r DO INSTEAD NOTHING;
EXPLAIN INSERT INTO ex_r VALUES (1);
EXPLAIN (FORMAT json) INSERT INTO ex_r VALUES (1);
CREATE TABLE ex_n (a int4);
CREATE RULE ex_n_notify AS ON INSERT TO ex_n DO ALSO NOTIFY ex_channel;
EXPLAIN (COSTS off) INSERT INTO ex_n VALUES (1);
EXPLAIN (COSTS off, FORMAT json) INSERT INTO ex_n VALUES (1);
EXPLAIN (COSTS off, FORMAT xml) INSERT INTO ex_n VALUES (1);

-- ANALYZE of an UPDATE with two fired triggers and one that never fires
CREATE FUNCTION ex_noop() RETURNS trigger AS 'suppress_redundant_updates_trigger' LANGUAGE internal;
CREATE TABLE ex_t (a int4, b int4);
INSERT INTO ex_t VALUES (1, 1), (2, 2);
CREATE TRIGGER ex_t_one BEFORE UPDATE ON ex_t FOR EACH ROW EXECUTE PROCEDURE ex_noop();
CREATE TRIGGER ex_t_two BEFORE UPDATE ON ex_t FOR EACH ROW EXECUTE PROCEDURE ex_noop();
CREATE TRIGGER ex_t_never BEFORE DELETE ON ex_t FOR EACH ROW EXECUTE PROCEDURE ex_noop();
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/' -e 's/time=[0-9.]* /time=N /'
EXPLAIN (ANALYZE, TIMING off, COSTS off) UPDATE ex_t SET b = b + 1;
\o
SELECT * FROM ex_t ORDER BY a;

-- ANALYZE of an INSERT really inserts; a rollback takes the row away again
BEGIN;
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/'
EXPLAIN (ANALYZE, TIMING off, COSTS off) INSERT INTO ex_b VALUES (100, 'new');
\o
SELECT count(*) FROM ex_b WHERE a = 100;
ROLLBACK;
SELECT count(*) FROM ex_b WHERE a = 100;

-- EXPLAIN EXECUTE plans for the given values
PREPARE ex_q(int4) AS SELECT * FROM ex_a WHERE a = $1;
EXPLAIN (COSTS off) EXECUTE ex_q(7);
EXPLAIN (COSTS off) EXECUTE ex_q(1, 2);
EXPLAIN (COSTS off) EXECUTE ex_missing(1);
DEALLOCATE ex_q;

-- CREATE TABLE AS: the plan of its query; with ANALYZE it makes the table, and WITH NO DATA reads no row
EXPLAIN (COSTS off) CREATE TABLE ex_ctas AS SELECT a FROM ex_b WHERE a < 3;
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/'
EXPLAIN (ANALYZE, COSTS off, TIMING off) CREATE TABLE ex_ctas AS SELECT a FROM ex_b WITH NO DATA;
\o
SELECT count(*) FROM ex_ctas;
DROP TABLE ex_ctas;

DROP TABLE ex_a, ex_b, ex_r, ex_n, ex_t;
DROP FUNCTION ex_noop();

-- The hooks of a loaded module: a display name for some indexes, the catalog
-- name for the others, and a property of its own before each plan
CREATE TABLE ex_h (a int4, b int4);
CREATE INDEX hk_ex_h_a ON ex_h (a);
CREATE INDEX ex_h_b ON ex_h (b);
LOAD 'regress_explain';
SET enable_seqscan = off;
EXPLAIN (COSTS off) SELECT * FROM ex_h WHERE a = 1 OR b = 2;
EXPLAIN (COSTS off, FORMAT json) SELECT * FROM ex_h WHERE a = 1;
EXPLAIN (COSTS off, FORMAT yaml) SELECT * FROM ex_h WHERE a = 1;
RESET enable_seqscan;
DROP TABLE ex_h;
