--
-- Cursors: DECLARE, FETCH and MOVE in every direction, CLOSE, scrollability,
-- WITH HOLD across commit, and the listing of open cursors.
--
CREATE TABLE po_t (a int4);
INSERT INTO po_t SELECT g FROM generate_series(1, 10) g;

-- outside a transaction block only a holdable cursor may be declared
DECLARE po_c CURSOR FOR SELECT a FROM po_t;
SELECT count(*) FROM qx_cursor();

BEGIN;
DECLARE po_c SCROLL CURSOR FOR SELECT a FROM po_t ORDER BY a;
FETCH 3 FROM po_c;
FETCH NEXT FROM po_c;
FETCH PRIOR FROM po_c;
FETCH FIRST FROM po_c;
FETCH LAST FROM po_c;
FETCH ABSOLUTE 2 FROM po_c;
FETCH ABSOLUTE -2 FROM po_c;
FETCH RELATIVE 2 FROM po_c;
FETCH RELATIVE -3 FROM po_c;
FETCH RELATIVE 0 FROM po_c;
FETCH FORWARD 0 FROM po_c;
FETCH BACKWARD 2 FROM po_c;
FETCH FORWARD ALL FROM po_c;
FETCH 1 FROM po_c;
FETCH BACKWARD ALL FROM po_c;
MOVE 5 IN po_c;
MOVE BACKWARD 2 IN po_c;
FETCH 1 FROM po_c;
MOVE FORWARD ALL IN po_c;
FETCH ABSOLUTE 100 FROM po_c;
FETCH ABSOLUTE 0 FROM po_c;
FETCH 2147483647 FROM po_c;
MOVE BACKWARD 2147483647 IN po_c;
FETCH -1 FROM po_c;
FETCH 1 FROM po_c;
FETCH -2147483647 FROM po_c;
SELECT name, statement, is_holdable, is_binary, is_scrollable FROM qx_cursor() ORDER BY name;
COMMIT;
SELECT count(*) FROM qx_cursor();

-- a name in use: the first cursor still works once the failure is rolled back
BEGIN;
DECLARE po_d CURSOR FOR SELECT a FROM po_t ORDER BY a;
SAVEPOINT s;
DECLARE po_d CURSOR FOR SELECT 1;
ROLLBACK TO SAVEPOINT s;
FETCH 2 FROM po_d;
-- a failed DECLARE leaves no portal behind
SAVEPOINT s2;
DECLARE po_e CURSOR FOR SELECT a / 0 FROM po_t;
FETCH 1 FROM po_e;
ROLLBACK TO SAVEPOINT s2;
SAVEPOINT s3;
DECLARE po_f CURSOR FOR SELECT nosuchcolumn FROM po_t;
ROLLBACK TO SAVEPOINT s3;
SELECT name FROM qx_cursor() ORDER BY name;
COMMIT;

-- unknown cursors, CLOSE and CLOSE ALL
FETCH 1 FROM po_none;
CLOSE po_none;
CLOSE ALL;
BEGIN;
DECLARE po_g CURSOR FOR SELECT 1;
DECLARE po_h CURSOR FOR SELECT 2;
CLOSE po_g;
SELECT name FROM qx_cursor();
CLOSE ALL;
SELECT count(*) FROM qx_cursor();
FETCH 1 FROM po_g;
COMMIT;

-- FOR UPDATE makes the cursor NO SCROLL; so does NO SCROLL itself
BEGIN;
DECLARE po_u CURSOR FOR SELECT a FROM po_t WHERE a < 3 ORDER BY a FOR UPDATE;
FETCH 1 FROM po_u;
FETCH BACKWARD 1 FROM po_u;
ROLLBACK;
BEGIN;
DECLARE po_n NO SCROLL CURSOR FOR SELECT a FROM po_t ORDER BY a;
FETCH 2 FROM po_n;
FETCH PRIOR FROM po_n;
ROLLBACK;
BEGIN;
DECLARE po_s SCROLL CURSOR FOR SELECT a FROM po_t FOR UPDATE;
ROLLBACK;

-- WITH HOLD: the position survives commit; at the end it stays at the end
BEGIN;
DECLARE po_h1 CURSOR WITH HOLD FOR SELECT a FROM po_t ORDER BY a;
FETCH 3 FROM po_h1;
DECLARE po_h2 CURSOR WITH HOLD FOR SELECT a FROM po_t WHERE a > 8 ORDER BY a;
FETCH ALL FROM po_h2;
DECLARE po_h3 CURSOR WITH HOLD FOR SELECT a FROM po_t ORDER BY a;
COMMIT;
FETCH 1 FROM po_h1;
FETCH 1 FROM po_h2;
FETCH BACKWARD 1 FROM po_h2;
FETCH 2 FROM po_h3;
SELECT name, is_holdable FROM qx_cursor() ORDER BY name;
CLOSE po_h1;
CLOSE ALL;
-- a holdable cursor of a transaction that aborts is gone
BEGIN;
DECLARE po_h4 CURSOR WITH HOLD FOR SELECT a FROM po_t;
ROLLBACK;
FETCH 1 FROM po_h4;
-- an error while the cursor is materialised aborts the COMMIT
BEGIN;
DECLARE po_h5 CURSOR WITH HOLD FOR SELECT 10 / (a - 5) FROM po_t;
FETCH 2 FROM po_h5;
COMMIT;
FETCH 1 FROM po_h5;
SELECT count(*) FROM qx_cursor();

-- a holdable cursor declared outside a block is usable after its statement
DECLARE po_top CURSOR WITH HOLD FOR SELECT a FROM po_t ORDER BY a;
FETCH 2 FROM po_top;
CLOSE po_top;

-- BINARY is passed on to the cursor's options
BEGIN;
DECLARE po_b BINARY CURSOR FOR SELECT 1;
SELECT name, is_binary FROM qx_cursor();
ROLLBACK;

-- counts beyond 32 bits count that many rows: cut to 32 bits, 4294967297
-- would be 1, 4294967298 2, -4294967295 1, 4294967300 4, -4294967297 -1 and
-- 3000000000 negative
BEGIN;
DECLARE po_big SCROLL CURSOR FOR SELECT g FROM generate_series(1, 10) g;
FETCH 4294967297 FROM po_big;
FETCH BACKWARD 3000000000 FROM po_big;
FETCH FORWARD 3000000000 FROM po_big;
FETCH ABSOLUTE 4294967298 FROM po_big;
FETCH ABSOLUTE -4294967295 FROM po_big;
FETCH RELATIVE 4294967300 FROM po_big;
FETCH RELATIVE -4294967297 FROM po_big;
FETCH ABSOLUTE 9 FROM po_big;
FETCH -3000000000 FROM po_big;
FETCH +3000000000 FROM po_big;
FETCH 9223372036854775807 FROM po_big;
FETCH -9223372036854775807 FROM po_big;
SAVEPOINT s;
FETCH 9223372036854775808 FROM po_big;
ROLLBACK TO SAVEPOINT s;
FETCH -9223372036854775808 FROM po_big;
ROLLBACK TO SAVEPOINT s;
FETCH 1.5 FROM po_big;
ROLLBACK TO SAVEPOINT s;
FETCH 2e3 FROM po_big;
ROLLBACK;

-- WHERE CURRENT OF: UPDATE and DELETE of the row a cursor stands on
CREATE TABLE po_w (a int4, b text);
INSERT INTO po_w SELECT g, 'w' || g::text FROM generate_series(1, 5) g;
CREATE TABLE po_j (a int4);
INSERT INTO po_j VALUES (1), (2), (3);
BEGIN;
DECLARE po_w1 CURSOR FOR SELECT a, b FROM po_w;
FETCH 2 FROM po_w1;
EXPLAIN (COSTS off) UPDATE po_w SET b = 'x' WHERE CURRENT OF po_w1;
UPDATE po_w SET b = 'changed' WHERE CURRENT OF po_w1 RETURNING a, b;
-- the cursor still holds the version it read: the newest one is changed
UPDATE po_w SET b = b || ' twice' WHERE CURRENT OF po_w1 RETURNING a, b;
FETCH 1 FROM po_w1;
DELETE FROM po_w WHERE CURRENT OF po_w1 RETURNING a, b;
-- a deleted row is not found again
DELETE FROM po_w WHERE CURRENT OF po_w1 RETURNING a, b;
SELECT a, b FROM po_w ORDER BY a;
COMMIT;
-- FOR UPDATE: the locked row, through the row mark
BEGIN;
DECLARE po_w2 CURSOR FOR SELECT a FROM po_w WHERE a > 3 ORDER BY a FOR UPDATE;
FETCH 1 FROM po_w2;
UPDATE po_w SET b = 'locked' WHERE CURRENT OF po_w2 RETURNING a, b;
UPDATE po_w SET b = b || ' again' WHERE CURRENT OF po_w2 RETURNING a, b;
COMMIT;
-- a join with FOR UPDATE of one table: that table only
BEGIN;
DECLARE po_w3 CURSOR FOR SELECT po_w.a, po_j.a FROM po_w JOIN po_j ON po_w.a = po_j.a ORDER BY po_w.a
    FOR UPDATE OF po_w;
FETCH 1 FROM po_w3;
UPDATE po_w SET b = 'joined' WHERE CURRENT OF po_w3 RETURNING a, b;
UPDATE po_j SET a = 0 WHERE CURRENT OF po_w3;
ROLLBACK;
-- a scan under a Limit is still a plain scan of the table
BEGIN;
DECLARE po_w4 CURSOR FOR SELECT a, b FROM po_w LIMIT 2;
FETCH 1 FROM po_w4;
DELETE FROM po_w WHERE CURRENT OF po_w4 RETURNING a;
ROLLBACK;
-- index, index-only and bitmap scans stand on their heap row too; the table
-- is rewritten first, since the updates above left HOT chains, and an index
-- built over a chain whose old row a snapshot of a test running alongside may
-- still see is left out of plans until that snapshot is gone
VACUUM FULL po_w;
CREATE INDEX po_w_a ON po_w (a);
VACUUM ANALYZE po_w;
BEGIN;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_bitmapscan = off;
EXPLAIN (COSTS off) SELECT a FROM po_w WHERE a = 4;
DECLARE po_i1 CURSOR FOR SELECT a FROM po_w WHERE a = 4;
FETCH 1 FROM po_i1;
UPDATE po_w SET b = 'by index only' WHERE CURRENT OF po_i1 RETURNING a, b;
EXPLAIN (COSTS off) SELECT a, b FROM po_w WHERE a = 5;
DECLARE po_i2 CURSOR FOR SELECT a, b FROM po_w WHERE a = 5;
FETCH 1 FROM po_i2;
UPDATE po_w SET b = 'by index' WHERE CURRENT OF po_i2 RETURNING a, b;
SET LOCAL enable_indexscan = off;
SET LOCAL enable_bitmapscan = on;
EXPLAIN (COSTS off) SELECT a, b FROM po_w WHERE a = 1;
DECLARE po_i3 CURSOR FOR SELECT a, b FROM po_w WHERE a = 1;
FETCH 1 FROM po_i3;
UPDATE po_w SET b = 'by bitmap' WHERE CURRENT OF po_i3 RETURNING a, b;
ROLLBACK;
DROP INDEX po_w_a;
-- the cursor named by a refcursor parameter of a SQL function
CREATE FUNCTION po_mark(c refcursor, v text) RETURNS SETOF int4 LANGUAGE sql
    AS $$ UPDATE po_w SET b = v WHERE CURRENT OF c RETURNING a $$;
BEGIN;
DECLARE po_w5 CURSOR FOR SELECT a FROM po_w;
FETCH 2 FROM po_w5;
SELECT po_mark('po_w5', 'by name');
SELECT a, b FROM po_w WHERE b = 'by name';
SAVEPOINT s;
SELECT po_mark(NULL, 'no cursor');
ROLLBACK TO SAVEPOINT s;
SELECT po_mark('po_none', 'no cursor');
ROLLBACK;
DROP FUNCTION po_mark(refcursor, text);
-- an inheritance parent: the child whose row the cursor stands on is changed
CREATE TABLE po_child (c int4) INHERITS (po_w);
INSERT INTO po_child VALUES (10, 'child', 1);
BEGIN;
DECLARE po_w6 CURSOR FOR SELECT a FROM po_w WHERE a >= 5;
FETCH 2 FROM po_w6;
UPDATE po_w SET b = 'child changed' WHERE CURRENT OF po_w6 RETURNING a, b;
SELECT a, b FROM po_w WHERE a >= 5 ORDER BY a;
ROLLBACK;
DROP TABLE po_child;

-- WHERE CURRENT OF refused: each cursor state that names no row of the table
BEGIN;
SAVEPOINT s;
UPDATE po_w SET b = 'x' WHERE CURRENT OF po_none;
ROLLBACK TO SAVEPOINT s;
-- not fetched yet, then fetched past the end
DECLARE po_e1 CURSOR FOR SELECT a FROM po_w;
DELETE FROM po_w WHERE CURRENT OF po_e1;
ROLLBACK TO SAVEPOINT s;
DECLARE po_e1 CURSOR FOR SELECT a FROM po_w;
FETCH ALL FROM po_e1;
DELETE FROM po_w WHERE CURRENT OF po_e1;
ROLLBACK TO SAVEPOINT s;
DECLARE po_e2 CURSOR FOR SELECT a FROM po_w FOR UPDATE;
FETCH ALL FROM po_e2;
DELETE FROM po_w WHERE CURRENT OF po_e2;
ROLLBACK TO SAVEPOINT s;
-- a join, a sort, another table
DECLARE po_e3 CURSOR FOR SELECT po_w.a FROM po_w, po_j WHERE po_w.a = po_j.a;
FETCH 1 FROM po_e3;
UPDATE po_w SET b = 'x' WHERE CURRENT OF po_e3;
ROLLBACK TO SAVEPOINT s;
DECLARE po_e4 CURSOR FOR SELECT a FROM po_w ORDER BY a;
FETCH 1 FROM po_e4;
UPDATE po_w SET b = 'x' WHERE CURRENT OF po_e4;
ROLLBACK TO SAVEPOINT s;
DECLARE po_e5 CURSOR FOR SELECT a FROM po_j;
FETCH 1 FROM po_e5;
UPDATE po_w SET b = 'x' WHERE CURRENT OF po_e5;
ROLLBACK TO SAVEPOINT s;
-- FOR UPDATE of the other table, or of the table twice
DECLARE po_e6 CURSOR FOR SELECT po_j.a FROM po_j FOR UPDATE;
FETCH 1 FROM po_e6;
UPDATE po_w SET b = 'x' WHERE CURRENT OF po_e6;
ROLLBACK TO SAVEPOINT s;
DECLARE po_e7 CURSOR FOR SELECT x.a FROM po_w x, po_w y WHERE x.a = y.a FOR UPDATE;
FETCH 1 FROM po_e7;
UPDATE po_w SET b = 'x' WHERE CURRENT OF po_e7;
ROLLBACK;
-- a cursor held past its transaction has no executor state left
BEGIN;
DECLARE po_e8 CURSOR WITH HOLD FOR SELECT a FROM po_w;
FETCH 1 FROM po_e8;
COMMIT;
UPDATE po_w SET b = 'x' WHERE CURRENT OF po_e8;
CLOSE po_e8;
-- WHERE CURRENT OF through a view is refused
CREATE VIEW po_v AS SELECT a, b FROM po_w;
BEGIN;
DECLARE po_e9 CURSOR FOR SELECT a FROM po_w;
FETCH 1 FROM po_e9;
UPDATE po_v SET b = 'x' WHERE CURRENT OF po_e9;
ROLLBACK;
DROP VIEW po_v;
DROP TABLE po_w, po_j;

DROP TABLE po_t;
