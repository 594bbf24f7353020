--
-- Index scans, bitmap scans and index-only scans: each query runs with
-- sequential scans off (index scans), then with index scans off too (bitmap
-- scans), then with everything on, and gives the same rows every time.
-- The rows lie in the heap in the order of a, so no ORDER BY is needed.
--
CREATE TABLE iscan_t (a int4 PRIMARY KEY, b int4 UNIQUE, c text);
-- rows 1 .. 300, b = 2a except that every tenth b is null
INSERT INTO iscan_t VALUES (1, 2, '1');
INSERT INTO iscan_t SELECT a + 1, CASE WHEN (a + 1) % 10 = 0 THEN NULL ELSE (a + 1) * 2 END, (a + 1)::text FROM iscan_t;
INSERT INTO iscan_t SELECT a + 2, CASE WHEN (a + 2) % 10 = 0 THEN NULL ELSE (a + 2) * 2 END, (a + 2)::text FROM iscan_t;
INSERT INTO iscan_t SELECT a + 4, CASE WHEN (a + 4) % 10 = 0 THEN NULL ELSE (a + 4) * 2 END, (a + 4)::text FROM iscan_t;
INSERT INTO iscan_t SELECT a + 8, CASE WHEN (a + 8) % 10 = 0 THEN NULL ELSE (a + 8) * 2 END, (a + 8)::text FROM iscan_t;
INSERT INTO iscan_t SELECT a + 16, CASE WHEN (a + 16) % 10 = 0 THEN NULL ELSE (a + 16) * 2 END, (a + 16)::text FROM iscan_t;
INSERT INTO iscan_t SELECT a + 32, CASE WHEN (a + 32) % 10 = 0 THEN NULL ELSE (a + 32) * 2 END, (a + 32)::text FROM iscan_t;
INSERT INTO iscan_t SELECT a + 64, CASE WHEN (a + 64) % 10 = 0 THEN NULL ELSE (a + 64) * 2 END, (a + 64)::text FROM iscan_t;
INSERT INTO iscan_t SELECT a + 128, CASE WHEN (a + 128) % 10 = 0 THEN NULL ELSE (a + 128) * 2 END, (a + 128)::text FROM iscan_t;
INSERT INTO iscan_t SELECT a + 256, CASE WHEN (a + 256) % 10 = 0 THEN NULL ELSE (a + 256) * 2 END, (a + 256)::text FROM iscan_t;
DELETE FROM iscan_t WHERE a > 300;

SET enable_seqscan = off;
SELECT * FROM iscan_t WHERE a = 5;
SELECT a, b FROM iscan_t WHERE a BETWEEN 10 AND 20;
SELECT a, b FROM iscan_t WHERE (a, b) >= (298, 2);
SELECT a, b FROM iscan_t WHERE (a, b) >= (299, 600);
SELECT a, c FROM iscan_t WHERE a = ANY('{3,1,3}');
SELECT a FROM iscan_t WHERE b IS NULL AND a < 60;
SELECT a FROM iscan_t WHERE a = 301;
SELECT a FROM iscan_t WHERE a = NULL::int4;
SELECT a FROM iscan_t WHERE a = ANY('{}');
SELECT b FROM iscan_t WHERE b > 590;

SET enable_indexscan = off;
SELECT * FROM iscan_t WHERE a = 5;
SELECT a, b FROM iscan_t WHERE a BETWEEN 10 AND 20;
SELECT a, b FROM iscan_t WHERE (a, b) >= (298, 2);
SELECT a, b FROM iscan_t WHERE (a, b) >= (299, 600);
SELECT a, c FROM iscan_t WHERE a = ANY('{3,1,3}');
SELECT a FROM iscan_t WHERE b IS NULL AND a < 60;
SELECT a FROM iscan_t WHERE a = 301;
SELECT a FROM iscan_t WHERE a = NULL::int4;
SELECT a FROM iscan_t WHERE a = ANY('{}');
SELECT b FROM iscan_t WHERE b > 590;
-- two conditions on two indexes: both bitmaps combined
SELECT a, b FROM iscan_t WHERE a < 8 AND b > 10;
SELECT a, b FROM iscan_t WHERE a = 2 OR b = 8 OR a = 299;

RESET enable_indexscan;
RESET enable_seqscan;
SELECT * FROM iscan_t WHERE a = 5;
SELECT a, b FROM iscan_t WHERE a BETWEEN 10 AND 20;
SELECT a, b FROM iscan_t WHERE (a, b) >= (298, 2);
SELECT a, b FROM iscan_t WHERE (a, b) >= (299, 600);
SELECT a, c FROM iscan_t WHERE a = ANY('{3,1,3}');
SELECT a FROM iscan_t WHERE b IS NULL AND a < 60;
SELECT a FROM iscan_t WHERE a = 301;
SELECT a FROM iscan_t WHERE a = NULL::int4;
SELECT a FROM iscan_t WHERE a = ANY('{}');
SELECT b FROM iscan_t WHERE b > 590;
SELECT a, b FROM iscan_t WHERE a < 8 AND b > 10;
SELECT a, b FROM iscan_t WHERE a = 2 OR b = 8 OR a = 299;

-- a changed row is found through its new index entry, never twice
SET enable_seqscan = off;
UPDATE iscan_t SET b = 1000 WHERE a = 7;
SELECT a, b FROM iscan_t WHERE a = 7;
SELECT a, b FROM iscan_t WHERE b = 14;
SELECT a, b FROM iscan_t WHERE b = 1000;
DELETE FROM iscan_t WHERE a = 7;
SELECT a, b FROM iscan_t WHERE a = 7;
RESET enable_seqscan;

