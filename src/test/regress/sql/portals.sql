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

DROP TABLE po_t;
