CREATE EXTENSION gist_scalar;
SELECT int2_dist(3, 5);
CREATE TABLE t4 (v int4);
INSERT INTO t4 SELECT g FROM generate_series(1, 2000) g;
CREATE INDEX t4_idx ON t4 USING gist (v);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM t4 WHERE v < 10;
SELECT count(*) FROM t4 WHERE v < 10;
SELECT v FROM t4 ORDER BY v <-> 1000 LIMIT 3;
