--
-- PL/qxSQL RAISE: levels, formats, conditions and USING options
--
-- Each level below ERROR is a message; % takes the next argument, %% is a percent sign, a null shows as <NULL>.
DO $$
DECLARE
    n int := 42;
    t text;
BEGIN
    RAISE NOTICE 'n is %, t is %, 100%% done', n, t;
    RAISE WARNING 'a warning with a row: %', ROW(1, 'x');
    RAISE INFO 'info % %', n + 1, 'two';
    RAISE LOG 'only in the log';
    RAISE DEBUG 'not sent at the default client_min_messages';
END
$$;
-- The level decides what the client gets.
SET client_min_messages = warning;
DO $$ BEGIN RAISE NOTICE 'not sent'; RAISE WARNING 'sent'; END $$;
RESET client_min_messages;
SET client_min_messages = debug1;
DO $$ BEGIN RAISE DEBUG 'now sent'; END $$;
RESET client_min_messages;
-- EXCEPTION (the default level) is an error, P0001 unless the code is given (the codes are checked by handlers in plqxsql_exception).
CREATE FUNCTION raise_err(kind int) RETURNS int AS $$
BEGIN
    CASE kind
        WHEN 1 THEN RAISE 'plain %', kind;
        WHEN 2 THEN RAISE EXCEPTION 'with detail' USING DETAIL = 'the detail', HINT = 'the hint';
        WHEN 3 THEN RAISE division_by_zero;
        WHEN 4 THEN RAISE SQLSTATE '22003';
        WHEN 5 THEN RAISE EXCEPTION USING MESSAGE = 'message ' || kind, ERRCODE = 'unique_violation';
        WHEN 6 THEN RAISE 'own code' USING ERRCODE = 'QX123';
        WHEN 7 THEN RAISE USING ERRCODE = 'no_such_condition';
        WHEN 8 THEN RAISE 'null option' USING DETAIL = NULL;
        ELSE RAISE;
    END CASE;
    RETURN 0;
END;
$$ LANGUAGE plqxsql;

SELECT raise_err(1);
SELECT raise_err(2);
SELECT raise_err(3);
SELECT raise_err(4);
SELECT raise_err(5);
SELECT raise_err(6);
SELECT raise_err(7);
SELECT raise_err(8);
SELECT raise_err(9);

-- One RAISE argument whose type changes from one run to the next: each value is shown by its own type's output.
CREATE FUNCTION raise_changing_types() RETURNS text AS $$
DECLARE
    r record;
    out text := '';
BEGIN
    FOR i IN 1..5 LOOP
        IF i % 2 = 1 THEN
            SELECT i * 10 AS f INTO r;
        ELSIF i = 2 THEN
            SELECT 'text ' || i AS f INTO r;
        ELSE
            SELECT date '2024-02-29' + i AS f INTO r;
        END IF;
        BEGIN
            RAISE EXCEPTION 'value %', r.f;
        EXCEPTION WHEN raise_exception THEN
            out := out || sqlerrm || '; ';
        END;
    END LOOP;
    RETURN out;
END;
$$ LANGUAGE plqxsql;
SELECT raise_changing_types();
DROP FUNCTION raise_changing_types();
-- Below the error level, a RAISE inside a block with handlers is reported and the block goes on: no handler runs.
DO $$
BEGIN
    BEGIN
        RAISE NOTICE 'notice in a guarded block';
        RAISE WARNING 'warning in a guarded block';
        RAISE NOTICE 'after them';
    EXCEPTION WHEN OTHERS THEN
        RAISE NOTICE 'handler ran: %', sqlerrm;
    END;
END $$;
-- A message that looks like a format is shown as it is.
DO $$ DECLARE s text := '%s %d %n'; BEGIN RAISE NOTICE '%', s; END $$;
-- Compile-time checks: argument counts, options, condition names.
CREATE FUNCTION raise_bad1() RETURNS void AS $$ BEGIN RAISE NOTICE '% %', 1; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION raise_bad2() RETURNS void AS $$ BEGIN RAISE NOTICE '%', 1, 2; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION raise_bad3() RETURNS void AS $$ BEGIN RAISE 'x' USING HINT = 'a', HINT = 'b'; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION raise_bad4() RETURNS void AS $$ BEGIN RAISE 'x' USING COLOR = 'red'; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION raise_bad5() RETURNS void AS $$ BEGIN RAISE no_such_condition; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION raise_bad6() RETURNS void AS $$ BEGIN RAISE SQLSTATE '2200'; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION raise_bad7() RETURNS void AS $$ BEGIN RAISE 'x' USING MESSAGE = 'y'; END; $$ LANGUAGE plqxsql;
DROP FUNCTION raise_err(int);
