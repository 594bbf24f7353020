--
-- The end of a subtransaction level undoes or hands up what the level did
-- in each subsystem: a setting, the temporary schema, a cursor, a catalog
-- change; what an enclosing level did stays. Each case goes through a
-- level that did it, one whose committed child did it, and a PL/qxSQL block.
--

-- The temporary schema made in a level that is rolled back is forgotten with it.
BEGIN;
SAVEPOINT a;
SAVEPOINT b;
CREATE TEMP TABLE se_tmp (x int);
RELEASE b;
SELECT qx_my_temp_schema() <> 0 AS has_temp_schema;
ROLLBACK TO a;
SELECT qx_my_temp_schema() = 0 AS forgotten;
CREATE TEMP TABLE se_tmp2 (x int);
INSERT INTO se_tmp2 VALUES (1);
SELECT * FROM se_tmp2;
COMMIT;
SELECT * FROM se_tmp2;

-- Settings.
SET work_mem = '1MB';
BEGIN;
SAVEPOINT a;
SET LOCAL work_mem = '2MB';
ROLLBACK TO a;
SHOW work_mem;
SAVEPOINT b;
SAVEPOINT c;
SET LOCAL work_mem = '3MB';
RELEASE c;
SHOW work_mem;
ROLLBACK TO b;
SHOW work_mem;
SAVEPOINT d;
SET LOCAL work_mem = '5MB';
RELEASE d;
SHOW work_mem;
COMMIT;
SHOW work_mem;
DO $$
BEGIN
    BEGIN
        PERFORM set_config('work_mem', '4MB', true);
        RAISE EXCEPTION 'undo';
    EXCEPTION WHEN raise_exception THEN
        RAISE NOTICE 'after the caught error: %', current_setting('work_mem');
    END;
    BEGIN
        PERFORM set_config('work_mem', '6MB', true);
    EXCEPTION WHEN others THEN
        NULL;
    END;
    RAISE NOTICE 'after the block: %', current_setting('work_mem');
END
$$;
RESET work_mem;

-- Cursors.
BEGIN;
SAVEPOINT a;
DECLARE se_cur1 CURSOR FOR SELECT 1;
ROLLBACK TO a;
FETCH se_cur1;
ROLLBACK;
BEGIN;
SAVEPOINT a;
SAVEPOINT b;
DECLARE se_cur2 CURSOR FOR SELECT 2;
RELEASE b;
FETCH se_cur2;
ROLLBACK TO a;
FETCH se_cur2;
ROLLBACK;
BEGIN;
SAVEPOINT a;
DECLARE se_cur3 CURSOR FOR SELECT 3;
RELEASE a;
FETCH se_cur3;
COMMIT;

-- Temporary tables with an action at commit: one made in a rolled-back level has none left.
BEGIN;
SAVEPOINT a;
CREATE TEMP TABLE se_rows (x int) ON COMMIT DELETE ROWS;
ROLLBACK TO a;
SAVEPOINT b;
SAVEPOINT c;
CREATE TEMP TABLE se_gone (x int) ON COMMIT DROP;
RELEASE c;
ROLLBACK TO b;
CREATE TEMP TABLE se_kept (x int) ON COMMIT DELETE ROWS;
INSERT INTO se_kept VALUES (1);
COMMIT;
SELECT count(*) FROM se_kept;
SELECT count(*) FROM qx_class WHERE relname IN ('se_rows', 'se_gone');

-- Catalog changes: the caches forget what a rolled-back level changed.
CREATE TABLE se_inval (a int);
INSERT INTO se_inval VALUES (1);
BEGIN;
SAVEPOINT a;
ALTER TABLE se_inval ADD COLUMN b int;
ROLLBACK TO a;
SELECT * FROM se_inval;
SAVEPOINT b;
SAVEPOINT c;
ALTER TABLE se_inval ADD COLUMN c int;
RELEASE c;
SELECT * FROM se_inval;
ROLLBACK TO b;
SELECT * FROM se_inval;
SAVEPOINT d;
ALTER TABLE se_inval ADD COLUMN d1 int;
SAVEPOINT e;
ALTER TABLE se_inval ADD COLUMN d2 int;
RELEASE e;
SELECT * FROM se_inval;
ROLLBACK TO d;
SELECT * FROM se_inval;
SAVEPOINT f;
ALTER TABLE se_inval ADD COLUMN kept int;
RELEASE f;
COMMIT;
SELECT * FROM se_inval;
DO $$
DECLARE
    n int;
BEGIN
    BEGIN
        ALTER TABLE se_inval ADD COLUMN gone int;
        RAISE EXCEPTION 'undo';
    EXCEPTION WHEN raise_exception THEN
        NULL;
    END;
    SELECT count(*) INTO n FROM qx_attribute WHERE attrelid = 'se_inval'::regclass AND attnum > 0;
    RAISE NOTICE 'columns: %', n;
END
$$;
SELECT * FROM se_inval;
DROP TABLE se_inval;
