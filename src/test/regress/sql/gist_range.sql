--
-- GiST indexes over range types
--
-- Ranges of int4 with empty ranges, infinite and half-infinite bounds,
-- duplicates and nulls.
CREATE TABLE gist_rng_tbl (id int4, r int4range);
INSERT INTO gist_rng_tbl
  SELECT i, CASE WHEN i % 89 = 0 THEN NULL
                 WHEN i % 61 = 0 THEN 'empty'::int4range
                 WHEN i % 53 = 0 THEN int4range(NULL, (i * 7919) % 1000)
                 WHEN i % 47 = 0 THEN int4range((i * 7919) % 1000, NULL)
                 WHEN i % 401 = 0 THEN int4range(NULL, NULL)
                 ELSE int4range((i * 7919) % 1000, (i * 7919) % 1000 + (i % 37) + 1) END
  FROM generate_series(1, 7000) i;
INSERT INTO gist_rng_tbl SELECT id + 10000, r FROM gist_rng_tbl WHERE id < 300;
CREATE INDEX gist_rng_idx ON gist_rng_tbl USING gist (r);

SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM gist_rng_tbl WHERE r && int4range(100, 110);
EXPLAIN (COSTS OFF) SELECT id FROM gist_rng_tbl WHERE r @> 42;
RESET enable_seqscan;

CREATE TABLE gist_rng_res (mode text, op text, n int8, s int8);
CREATE FUNCTION gist_rng_fill(m text) RETURNS void LANGUAGE sql AS $$
  INSERT INTO gist_rng_res SELECT m, '<<', count(*), sum(id) FROM gist_rng_tbl WHERE r << int4range(300, 400);
  INSERT INTO gist_rng_res SELECT m, '&<', count(*), sum(id) FROM gist_rng_tbl WHERE r &< int4range(300, 400);
  INSERT INTO gist_rng_res SELECT m, '&&', count(*), sum(id) FROM gist_rng_tbl WHERE r && int4range(300, 400);
  INSERT INTO gist_rng_res SELECT m, '&>', count(*), sum(id) FROM gist_rng_tbl WHERE r &> int4range(300, 400);
  INSERT INTO gist_rng_res SELECT m, '>>', count(*), sum(id) FROM gist_rng_tbl WHERE r >> int4range(300, 400);
  INSERT INTO gist_rng_res SELECT m, '-|-', count(*), sum(id) FROM gist_rng_tbl WHERE r -|- int4range(300, 400);
  INSERT INTO gist_rng_res SELECT m, '@>', count(*), sum(id) FROM gist_rng_tbl WHERE r @> int4range(500, 502);
  INSERT INTO gist_rng_res SELECT m, '<@', count(*), sum(id) FROM gist_rng_tbl WHERE r <@ int4range(300, 400);
  INSERT INTO gist_rng_res SELECT m, '@>elem', count(*), sum(id) FROM gist_rng_tbl WHERE r @> 777;
  INSERT INTO gist_rng_res SELECT m, '=', count(*), sum(id) FROM gist_rng_tbl WHERE r = int4range(919, 921);
  INSERT INTO gist_rng_res SELECT m, '=empty', count(*), sum(id) FROM gist_rng_tbl WHERE r = 'empty'::int4range;
  INSERT INTO gist_rng_res SELECT m, '<@empty', count(*), sum(id) FROM gist_rng_tbl WHERE r <@ 'empty'::int4range;
  INSERT INTO gist_rng_res SELECT m, '@>empty', count(*), sum(id) FROM gist_rng_tbl WHERE r @> 'empty'::int4range;
  INSERT INTO gist_rng_res SELECT m, '&&inf', count(*), sum(id) FROM gist_rng_tbl WHERE r && int4range(990, NULL);
  INSERT INTO gist_rng_res SELECT m, '<@inf', count(*), sum(id) FROM gist_rng_tbl WHERE r <@ int4range(NULL, 50);
  INSERT INTO gist_rng_res SELECT m, 'null', count(*), sum(id) FROM gist_rng_tbl WHERE r IS NULL;
$$;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT gist_rng_fill('seq');
RESET enable_indexscan;
SET enable_seqscan = off;
SELECT gist_rng_fill('idx');
RESET enable_bitmapscan;
SELECT gist_rng_fill('bitmap');
RESET enable_seqscan;
SELECT op, n FROM gist_rng_res WHERE mode = 'seq' ORDER BY op;
SELECT r.mode, r.op FROM gist_rng_res r JOIN gist_rng_res s ON s.mode = 'seq' AND s.op = r.op
  WHERE r.n <> s.n OR r.s IS DISTINCT FROM s.s;
SELECT count(*) FROM gist_rng_res;

-- Changes after the build.
INSERT INTO gist_rng_tbl SELECT 20000 + i, int4range(i, i + 3) FROM generate_series(1, 2000) i;
INSERT INTO gist_rng_tbl SELECT 30000 + i, 'empty' FROM generate_series(1, 50) i;
DELETE FROM gist_rng_tbl WHERE id % 5 = 0;
VACUUM gist_rng_tbl;
CREATE FUNCTION gist_range_tree_check(regclass) RETURNS text AS 'regress_gist', 'gist_tree_check' LANGUAGE C STRICT;
-- Vacuum leaves the rows a concurrent snapshot may still see: only the verdict is stable.
SELECT split_part(gist_range_tree_check('gist_rng_idx'), ',', 1);
DROP FUNCTION gist_range_tree_check(regclass);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT count(*), sum(id) FROM gist_rng_tbl WHERE r && int4range(100, 200);
SELECT count(*), sum(id) FROM gist_rng_tbl WHERE r = 'empty';
RESET enable_seqscan;
RESET enable_bitmapscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT count(*), sum(id) FROM gist_rng_tbl WHERE r && int4range(100, 200);
SELECT count(*), sum(id) FROM gist_rng_tbl WHERE r = 'empty';
RESET enable_indexscan;
RESET enable_bitmapscan;

-- A range type whose subtype has a difference function of its own, and one of a built-in type without.
CREATE TABLE gist_numrng_tbl (r numrange);
INSERT INTO gist_numrng_tbl SELECT numrange(i / 10.0, i / 10.0 + (i % 7)) FROM generate_series(1, 3000) i;
CREATE INDEX gist_numrng_idx ON gist_numrng_tbl USING gist (r);
SET enable_seqscan = off;
SELECT count(*) FROM gist_numrng_tbl WHERE r @> 55.55;
RESET enable_seqscan;
SELECT count(*) FROM gist_numrng_tbl WHERE r @> 55.55;

-- One key too wide for any page is refused before the index changes; the largest that fits
-- is accepted.
CREATE TABLE gist_wide_rng (r numrange);
CREATE INDEX gist_wide_rng_idx ON gist_wide_rng USING gist (r);
CREATE TABLE gist_digits AS
  SELECT n, left(string_agg(translate(md5(i::text), 'abcdef', '314159'), '' ORDER BY i), n) AS d
  FROM generate_series(1, 600) i, (VALUES (16220), (16240)) ns(n) GROUP BY n;
INSERT INTO gist_wide_rng SELECT numrange(0, d::numeric) FROM gist_digits WHERE n = 16240;
INSERT INTO gist_wide_rng SELECT numrange(0, d::numeric) FROM gist_digits WHERE n = 16220;
SELECT count(*) FROM gist_wide_rng WHERE r && numrange(0, 10);

DROP TABLE gist_rng_tbl, gist_rng_res, gist_numrng_tbl, gist_wide_rng, gist_digits;
DROP FUNCTION gist_rng_fill(text);
