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

-- Deferred checks: one queued in a rolled-back level is forgotten with it, one
-- queued in a released level runs at commit; constraint modes set in a level
-- go back with its rollback and stay with its release.
CREATE TABLE se_pk (a int PRIMARY KEY);
CREATE TABLE se_fk (a int REFERENCES se_pk DEFERRABLE INITIALLY DEFERRED);
BEGIN;
SAVEPOINT a;
INSERT INTO se_fk VALUES (1);
ROLLBACK TO a;
SAVEPOINT b;
SAVEPOINT c;
INSERT INTO se_fk VALUES (2);
RELEASE c;
ROLLBACK TO b;
COMMIT;
BEGIN;
SAVEPOINT a;
INSERT INTO se_fk VALUES (3);
RELEASE a;
COMMIT;
BEGIN;
SAVEPOINT a;
SET CONSTRAINTS ALL IMMEDIATE;
ROLLBACK TO a;
INSERT INTO se_fk VALUES (4);
SELECT count(*) FROM se_fk;
ROLLBACK;
-- Set twice in the level: its rollback goes back to the mode before the first.
BEGIN;
SAVEPOINT a;
SET CONSTRAINTS ALL IMMEDIATE;
SET CONSTRAINTS ALL DEFERRED;
ROLLBACK TO a;
INSERT INTO se_fk VALUES (4);
SELECT count(*) FROM se_fk;
ROLLBACK;
BEGIN;
SAVEPOINT a;
SET CONSTRAINTS ALL IMMEDIATE;
RELEASE a;
INSERT INTO se_fk VALUES (5);
ROLLBACK;
DO $$
BEGIN
    BEGIN
        INSERT INTO se_fk VALUES (6);
        RAISE EXCEPTION 'undo';
    EXCEPTION WHEN raise_exception THEN
        NULL;
    END;
    BEGIN
        INSERT INTO se_pk VALUES (7);
        INSERT INTO se_fk VALUES (7);
    EXCEPTION WHEN others THEN
        NULL;
    END;
END
$$;
SELECT * FROM se_fk;
DROP TABLE se_fk, se_pk;
-- A deferred trigger's event queued in a rolled-back level does not fire; one
-- queued before the level does.
CREATE TABLE se_tr (a int);
CREATE FUNCTION se_note() RETURNS trigger LANGUAGE plqxsql AS $$
BEGIN
    RAISE NOTICE 'deferred trigger for %', NEW.a;
    RETURN NULL;
END
$$;
CREATE CONSTRAINT TRIGGER se_note AFTER INSERT ON se_tr DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE PROCEDURE se_note();
BEGIN;
INSERT INTO se_tr VALUES (0);
SAVEPOINT a;
INSERT INTO se_tr VALUES (1);
ROLLBACK TO a;
SAVEPOINT b;
SAVEPOINT c;
INSERT INTO se_tr VALUES (2);
RELEASE c;
ROLLBACK TO b;
SAVEPOINT d;
INSERT INTO se_tr VALUES (3);
RELEASE d;
COMMIT;
DO $$
BEGIN
    BEGIN
        INSERT INTO se_tr VALUES (4);
        RAISE EXCEPTION 'undo';
    EXCEPTION WHEN raise_exception THEN
        NULL;
    END;
    BEGIN
        INSERT INTO se_tr VALUES (5);
    EXCEPTION WHEN others THEN
        NULL;
    END;
END
$$;
SELECT * FROM se_tr;
-- The same twenty levels down: the event queued at the bottom goes with the
-- level rolled back above it, the one queued higher up fires.
TRUNCATE se_tr;
CREATE FUNCTION se_deep(n int) RETURNS void LANGUAGE plqxsql AS $$
BEGIN
    BEGIN
        IF n > 0 THEN
            PERFORM se_deep(n - 1);
        END IF;
        IF n IN (0, 12) THEN
            INSERT INTO se_tr VALUES (n);
        END IF;
        IF n = 5 THEN
            RAISE EXCEPTION 'undo';
        END IF;
    EXCEPTION WHEN raise_exception THEN
        NULL;
    END;
END
$$;
SELECT se_deep(20);
SELECT * FROM se_tr;
DROP FUNCTION se_deep(int);
DROP TABLE se_tr;
DROP FUNCTION se_note();
