--
-- PL/qxSQL exception blocks: subtransactions, conditions, SQLSTATE/SQLERRM,
-- GET STACKED DIAGNOSTICS, re-raising
--
CREATE TABLE exc_t (id int PRIMARY KEY, note text);
-- The block's changes are undone, the variables keep their values, the first matching handler runs.
CREATE FUNCTION exc_basic(k int) RETURNS text AS $$
DECLARE
    v int := 1;
    r text := '';
BEGIN
    INSERT INTO exc_t VALUES (100 + k, 'outside the block');
    BEGIN
        v := 2;
        INSERT INTO exc_t VALUES (k, 'inside');
        INSERT INTO exc_t VALUES (k, 'again');
        r := 'not reached';
    EXCEPTION
        WHEN division_by_zero THEN
            r := 'wrong handler';
        WHEN unique_violation OR not_null_violation THEN
            r := 'caught ' || sqlstate || ': ' || sqlerrm || ', v = ' || v;
        WHEN OTHERS THEN
            r := 'too late';
    END;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT exc_basic(1);
SELECT * FROM exc_t ORDER BY id;
-- Without an error the block's work stays; a RETURN inside it leaves it normally.
CREATE FUNCTION exc_ok(k int) RETURNS int AS $$
BEGIN
    BEGIN
        INSERT INTO exc_t VALUES (k, 'kept');
        RETURN k;
    EXCEPTION WHEN OTHERS THEN
        RETURN -1;
    END;
END;
$$ LANGUAGE plqxsql;
SELECT exc_ok(2);
SELECT * FROM exc_t WHERE id = 2;
-- No matching handler: the error goes on, and the whole statement is undone.
CREATE FUNCTION exc_nomatch() RETURNS void AS $$
BEGIN
    INSERT INTO exc_t VALUES (3, 'undone with the statement');
    BEGIN
        PERFORM 1 / 0;
    EXCEPTION WHEN unique_violation THEN
        NULL;
    END;
END;
$$ LANGUAGE plqxsql;
SELECT exc_nomatch();
SELECT count(*) FROM exc_t WHERE id = 3;
-- Codes and classes: SQLSTATE 'xxxxx', a class code, the codes RAISE and STRICT give.
CREATE FUNCTION exc_code(kind int) RETURNS text AS $$
DECLARE x int;
BEGIN
    BEGIN
        CASE kind
            WHEN 1 THEN RAISE 'plain';
            WHEN 2 THEN RAISE division_by_zero;
            WHEN 3 THEN RAISE SQLSTATE '22003';
            WHEN 4 THEN RAISE 'coded' USING ERRCODE = 'unique_violation';
            WHEN 5 THEN RAISE 'own' USING ERRCODE = 'QX123';
            WHEN 6 THEN SELECT id INTO STRICT x FROM exc_t WHERE id < 0;
            WHEN 7 THEN SELECT id INTO STRICT x FROM exc_t;
            WHEN 8 THEN x := 'abc';
            ELSE x := 1 / 0;
        END CASE;
    EXCEPTION
        WHEN SQLSTATE 'QX123' THEN
            RETURN 'by code: ' || sqlstate || ' ' || sqlerrm;
        WHEN no_data_found OR too_many_rows THEN
            RETURN 'strict: ' || sqlstate || ' ' || sqlerrm;
        WHEN SQLSTATE '22000' THEN
            RETURN 'data exception class: ' || sqlstate || ' ' || sqlerrm;
        WHEN OTHERS THEN
            RETURN 'others: ' || sqlstate || ' ' || sqlerrm;
    END;
    RETURN 'no error';
END;
$$ LANGUAGE plqxsql;
SELECT k, exc_code(k) FROM generate_series(1, 9) k;
-- GET STACKED DIAGNOSTICS reads the rest of the report.
CREATE FUNCTION exc_diag() RETURNS text AS $$
DECLARE
    st text;
    msg text;
    det text;
    hnt text;
    ctx text;
BEGIN
    RAISE 'the message' USING DETAIL = 'the detail', HINT = 'the hint', ERRCODE = 'P0004';
EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS st = RETURNED_SQLSTATE, msg = MESSAGE_TEXT, det = DETAIL_TEXT, hnt = HINT_TEXT,
        ctx = CONTEXT_TEXT;
    RETURN st || ' | ' || msg || ' | ' || det || ' | ' || hnt || ' | ' || ctx;
END;
$$ LANGUAGE plqxsql;
SELECT exc_diag();
CREATE FUNCTION exc_diag_outside() RETURNS void AS $$
DECLARE s text;
BEGIN
    GET STACKED DIAGNOSTICS s = MESSAGE_TEXT;
END;
$$ LANGUAGE plqxsql;
-- A bare RAISE re-raises the error being handled; an error in a handler goes to the enclosing block.
CREATE FUNCTION exc_reraise(k int) RETURNS text AS $$
BEGIN
    BEGIN
        BEGIN
            PERFORM 1 / k;
        EXCEPTION WHEN division_by_zero THEN
            IF k = 0 THEN
                RAISE;
            END IF;
        END;
    EXCEPTION WHEN division_by_zero THEN
        RETURN 'outer caught ' || sqlerrm;
    END;
    RETURN 'fine';
END;
$$ LANGUAGE plqxsql;
SELECT exc_reraise(0), exc_reraise(1);
CREATE FUNCTION exc_in_handler() RETURNS text AS $$
BEGIN
    BEGIN
        PERFORM 1 / 0;
    EXCEPTION WHEN division_by_zero THEN
        INSERT INTO exc_t VALUES (NULL, 'null key in the handler');
    END;
    RETURN 'not reached';
EXCEPTION WHEN not_null_violation THEN
    RETURN 'outer: ' || sqlstate;
END;
$$ LANGUAGE plqxsql;
SELECT exc_in_handler();
-- An error inside a called function is caught by the caller's block; EXIT leaves a block with handlers.
CREATE FUNCTION exc_fails(k int) RETURNS int AS $$
BEGIN
    INSERT INTO exc_t VALUES (k, 'by the callee');
    RETURN 10 / (k - k);
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION exc_caller() RETURNS text AS $$
DECLARE r text := '';
BEGIN
    FOR i IN 1..5 LOOP
        BEGIN
            EXIT WHEN i = 4;
            PERFORM exc_fails(200 + i);
        EXCEPTION WHEN division_by_zero THEN
            r := r || i;
        END;
    END LOOP;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT exc_caller();
SELECT count(*) FROM exc_t WHERE id > 200;
-- 10,000 subtransactions in one call: each unique_violation is caught, nothing runs out.
CREATE FUNCTION exc_many(n int) RETURNS int AS $$
DECLARE caught int := 0;
BEGIN
    FOR i IN 1..n LOOP
        BEGIN
            INSERT INTO exc_t VALUES (2, 'duplicate of the row exc_ok kept');
        EXCEPTION WHEN unique_violation THEN
            caught := caught + 1;
        END;
    END LOOP;
    RETURN caught;
END;
$$ LANGUAGE plqxsql;
SELECT exc_many(10000);
-- OTHERS does not catch a cancel: the statement timeout ends the loop, and the session goes on.
CREATE FUNCTION exc_spin() RETURNS text AS $$
BEGIN
    LOOP
        NULL;
    END LOOP;
EXCEPTION WHEN OTHERS THEN
    RETURN 'caught a cancel';
END;
$$ LANGUAGE plqxsql;
SET statement_timeout = '200ms';
-- Terse: the statement the cancel lands in (the loop or its body) varies from run to run.
\set VERBOSITY terse
SELECT exc_spin();
\set VERBOSITY default
RESET statement_timeout;
SELECT 1 AS session_alive;
-- Unknown conditions are refused at CREATE FUNCTION.
CREATE FUNCTION exc_badcond() RETURNS void AS $$
BEGIN
    NULL;
EXCEPTION WHEN no_such_thing THEN
    NULL;
END;
$$ LANGUAGE plqxsql;
DROP TABLE exc_t;
DROP FUNCTION exc_basic(int);
DROP FUNCTION exc_ok(int);
DROP FUNCTION exc_nomatch();
DROP FUNCTION exc_code(int);
DROP FUNCTION exc_diag();
DROP FUNCTION exc_reraise(int);
DROP FUNCTION exc_in_handler();
DROP FUNCTION exc_caller();
DROP FUNCTION exc_fails(int);
DROP FUNCTION exc_many(int);
DROP FUNCTION exc_spin();
