--
-- Window functions over a window without partitions or ordering, and the frame offsets' checks
--
CREATE TABLE win_empty (a int4);
CREATE TABLE win_t (a int4, b int4);
INSERT INTO win_t VALUES (1, 10);
INSERT INTO win_t VALUES (2, NULL);
INSERT INTO win_t VALUES (3, 30);
INSERT INTO win_t VALUES (4, 40);
-- no rows in, none out
SELECT a, row_number() OVER () FROM win_empty;
-- without ORDER BY every row is a peer: the default frame is the whole partition
SELECT a, sum(a) OVER (), count(b) OVER (), rank() OVER (), dense_rank() OVER (),
       percent_rank() OVER (), cume_dist() OVER () FROM win_t;
SELECT a, row_number() OVER (), ntile(3) OVER (), ntile(5) OVER () FROM win_t;
-- lag and lead: outside the partition null, or the default; a null offset gives null; offset 0 is the row itself
SELECT a, lag(a) OVER (), lag(a, 2, -1) OVER (), lead(a) OVER (), lead(a, 0) OVER (), lag(a, NULL) OVER () FROM win_t;
SELECT a, lag(a, -1) OVER (), lead(a, -1, 0) OVER () FROM win_t;
-- frames in ROWS mode clamp at the partition's edges
SELECT a, sum(a) OVER (ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING),
       count(a) OVER (ROWS BETWEEN 1 PRECEDING AND 1 PRECEDING),
       sum(a) OVER (ROWS BETWEEN 1 PRECEDING AND 1 PRECEDING) FROM win_t;
-- the largest offsets reach the partition's ends without overflowing
SELECT a, sum(a) OVER (ROWS BETWEEN CURRENT ROW AND 9223372036854775807 FOLLOWING),
       sum(a) OVER (ROWS BETWEEN 9223372036854775807 PRECEDING AND CURRENT ROW),
       count(a) OVER (ROWS BETWEEN 9223372036854775807 FOLLOWING AND UNBOUNDED FOLLOWING) FROM win_t;
-- first, last and n-th values of the frame
SELECT a, first_value(b) OVER (), last_value(b) OVER (), nth_value(b, 3) OVER (), nth_value(b, 5) OVER () FROM win_t;
SELECT a, nth_value(a, 2) OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW),
       first_value(a) OVER (ROWS BETWEEN 1 FOLLOWING AND 2 FOLLOWING),
       last_value(a) OVER (ROWS BETWEEN 1 FOLLOWING AND 2 FOLLOWING) FROM win_t;
-- a frame ending before the current row: on the second row it holds only the first
SELECT a, last_value(a) OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING),
       first_value(a) OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) FROM win_t;
-- argument checks
SELECT ntile(0) OVER () FROM win_t;
SELECT ntile(NULL) OVER () FROM win_t;
SELECT nth_value(a, 0) OVER () FROM win_t;
-- offsets are checked at the first fetch, even over no rows
SELECT count(a) OVER (ROWS BETWEEN -1 PRECEDING AND CURRENT ROW) FROM win_t;
SELECT count(a) OVER (ROWS BETWEEN -1 PRECEDING AND CURRENT ROW) FROM win_empty;
SELECT count(a) OVER (ROWS BETWEEN CURRENT ROW AND -1 FOLLOWING) FROM win_t;
SELECT count(a) OVER (ROWS BETWEEN CURRENT ROW AND NULL FOLLOWING) FROM win_t;
SELECT count(a) OVER (ROWS BETWEEN NULL PRECEDING AND CURRENT ROW) FROM win_empty;
--
-- Partitions and ordering
--
CREATE TABLE win_p (p int4, o int4, a int4);
INSERT INTO win_p VALUES (1, 10, 1), (1, 10, 2), (1, 30, 3), (1, 40, 4), (1, 50, 5);
INSERT INTO win_p VALUES (2, 5, 10), (2, 6, NULL), (3, 1, 7);
-- ties share a rank; a one-row partition has percent_rank 0 and cume_dist 1
SELECT p, o, rank() OVER w, dense_rank() OVER w, percent_rank() OVER w, cume_dist() OVER w
  FROM win_p WINDOW w AS (PARTITION BY p ORDER BY o) ORDER BY p, o, a;
-- without ORDER BY a partition's total on each row; with it the frame ends at the last peer
SELECT p, o, a, sum(a) OVER (PARTITION BY p), sum(a) OVER (PARTITION BY p ORDER BY o),
       nth_value(o, 2) OVER (PARTITION BY p ORDER BY o), nth_value(o, 3) OVER (PARTITION BY p ORDER BY o)
  FROM win_p ORDER BY p, o, a;
-- ROWS frames clamp at both edges of each partition; a frame of only the row before is empty on the first row
SELECT p, a, sum(a) OVER (PARTITION BY p ORDER BY o, a ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING),
       count(a) OVER (PARTITION BY p ORDER BY o, a ROWS BETWEEN 1 PRECEDING AND 1 PRECEDING),
       count(*) OVER (PARTITION BY p ORDER BY o, a ROWS BETWEEN 1 PRECEDING AND 1 PRECEDING),
       sum(a) OVER (PARTITION BY p ORDER BY o, a ROWS BETWEEN 1 PRECEDING AND 1 PRECEDING)
  FROM win_p ORDER BY p, o, a;
-- buckets and neighbours start again in each partition; the default is only for rows outside it
SELECT p, a, ntile(2) OVER w, ntile(3) OVER w, lag(a) OVER w, lag(a, 1, -1) OVER w,
       lead(a, 1, 0) OVER w, lead(a, 2, 0) OVER w
  FROM win_p WINDOW w AS (PARTITION BY p ORDER BY o, a) ORDER BY p, o, a;
-- ntile: the first buckets take the remainder; more buckets than rows gives one row each
SELECT p, n, ntile(3) OVER w, ntile(5) OVER w
  FROM (SELECT 1 AS p, n FROM generate_series(1, 10) AS n UNION ALL SELECT 2, n FROM generate_series(1, 2) AS n) AS s
  WINDOW w AS (PARTITION BY p ORDER BY n) ORDER BY p, n;
-- what a call of a window function, or of an aggregate used as one, refuses
SELECT row_number() FROM win_p;
SELECT abs(a) OVER () FROM win_p;
SELECT sum(DISTINCT a) OVER () FROM win_p;
SELECT count() OVER () FROM win_p;
SELECT count(*) OVER (), count(a) OVER () FROM win_p LIMIT 1;
