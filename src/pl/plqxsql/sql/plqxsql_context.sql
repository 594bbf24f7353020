--
-- The context text of an error: one line per level it was raised through,
-- innermost first, the same whether the error reaches the client, is read
-- by GET STACKED DIAGNOSTICS or is raised again.
--
-- Uncaught, from nested calls of several depths.
CREATE FUNCTION ctx_deep(n int) RETURNS int AS $$
BEGIN
    IF n > 0 THEN
        RETURN ctx_deep(n - 1) + 1;
    END IF;
    RETURN 1 / n;
END;
$$ LANGUAGE plqxsql;
SELECT ctx_deep(0);
SELECT ctx_deep(1);
SELECT ctx_deep(3);
-- Through a second function.
CREATE FUNCTION ctx_outer(n int) RETURNS int AS $$
DECLARE r int;
BEGIN
    PERFORM 1;
    r := ctx_deep(n);
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT ctx_outer(2);
-- Read in a handler: the text of every level below and above the block.
CREATE FUNCTION ctx_caught(n int) RETURNS text AS $$
DECLARE ctx text;
BEGIN
    BEGIN
        PERFORM ctx_deep(n);
    EXCEPTION WHEN division_by_zero THEN
        GET STACKED DIAGNOSTICS ctx = CONTEXT_TEXT;
        RETURN ctx;
    END;
    RETURN 'no error';
END;
$$ LANGUAGE plqxsql;
SELECT ctx_caught(0);
SELECT ctx_caught(2);
CREATE FUNCTION ctx_caller(n int) RETURNS text AS $$
BEGIN
    RETURN ctx_caught(n);
END;
$$ LANGUAGE plqxsql;
SELECT ctx_caller(1);
-- Deep: the text of 300 levels, two lines each, counted and summed up.
CREATE FUNCTION ctx_summary(n int) RETURNS text AS $$
DECLARE ctx text;
BEGIN
    ctx := ctx_caught(n);
    RETURN array_length(string_to_array(ctx, E'\n'), 1) || ' lines, ' || length(ctx) || ' characters, md5 '
        || md5(ctx);
END;
$$ LANGUAGE plqxsql;
SELECT ctx_summary(300);
-- A caught error at every level of a recursion leaves each level's own text.
CREATE FUNCTION ctx_each(n int) RETURNS text AS $$
DECLARE ctx text; below text := '';
BEGIN
    IF n > 0 THEN
        below := ctx_each(n - 1);
    END IF;
    BEGIN
        PERFORM 1 / 0;
    EXCEPTION WHEN others THEN
        GET STACKED DIAGNOSTICS ctx = CONTEXT_TEXT;
    END;
    RETURN below || n || ': ' || array_length(string_to_array(ctx, E'\n'), 1) || E' lines\n';
END;
$$ LANGUAGE plqxsql;
SELECT ctx_each(4);
-- Raised again with RAISE: the client sees the text of the first raise.
CREATE FUNCTION ctx_reraise(n int) RETURNS int AS $$
BEGIN
    BEGIN
        RETURN ctx_deep(n);
    EXCEPTION WHEN division_by_zero THEN
        RAISE NOTICE 'handling %', sqlerrm;
        RAISE;
    END;
END;
$$ LANGUAGE plqxsql;
SELECT ctx_reraise(1);
-- DO blocks, caught and uncaught.
DO $$
DECLARE ctx text;
BEGIN
    PERFORM ctx_deep(1);
EXCEPTION WHEN division_by_zero THEN
    GET STACKED DIAGNOSTICS ctx = CONTEXT_TEXT;
    RAISE NOTICE 'caught: %', ctx;
END
$$;
DO $$
BEGIN
    PERFORM ctx_deep(1);
END
$$;
-- Triggers: an error of a row trigger, uncaught and caught by the function whose INSERT fired it.
CREATE TABLE ctx_rows (k int);
CREATE FUNCTION ctx_trig() RETURNS trigger AS $$
BEGIN
    NEW.k := ctx_deep(NEW.k);
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER ctx_trig BEFORE INSERT ON ctx_rows FOR EACH ROW EXECUTE PROCEDURE ctx_trig();
INSERT INTO ctx_rows VALUES (1);
CREATE FUNCTION ctx_insert(n int) RETURNS text AS $$
DECLARE ctx text;
BEGIN
    INSERT INTO ctx_rows VALUES (n);
    RETURN 'inserted';
EXCEPTION WHEN division_by_zero THEN
    GET STACKED DIAGNOSTICS ctx = CONTEXT_TEXT;
    RETURN ctx;
END;
$$ LANGUAGE plqxsql;
SELECT ctx_insert(0);
SELECT ctx_insert(2);
SELECT count(*) FROM ctx_rows;
-- Read after the function that raised it was replaced by another body (which raises elsewhere), or dropped and
-- made again with other arguments: the text names the function, the line and the statement as they were at
-- the error.
CREATE FUNCTION ctx_gone(n int) RETURNS int AS $$
BEGIN
    RETURN 10 / n;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION ctx_after(how text) RETURNS text AS $$
DECLARE ctx text;
BEGIN
    PERFORM ctx_gone(0);
    RETURN 'no error';
EXCEPTION WHEN division_by_zero THEN
    IF how = 'replaced' THEN
        CREATE OR REPLACE FUNCTION ctx_gone(n int) RETURNS int AS $body$
        DECLARE
            pad int := 0;
        BEGIN
            pad := pad + 1;
            PERFORM pad;
            RETURN pad / n;
        END;
        $body$ LANGUAGE plqxsql;
        PERFORM ctx_gone(1);
    ELSIF how = 'dropped' THEN
        DROP FUNCTION ctx_gone(int);
        CREATE FUNCTION ctx_gone(n bigint, m bigint) RETURNS bigint AS $body$ BEGIN RETURN n; END; $body$
            LANGUAGE plqxsql;
        PERFORM ctx_gone(1, 2);
        DROP FUNCTION ctx_gone(bigint, bigint);
        CREATE FUNCTION ctx_gone(n int) RETURNS int AS $body$
        BEGIN
            RETURN 10 / n;
        END;
        $body$ LANGUAGE plqxsql;
    END IF;
    GET STACKED DIAGNOSTICS ctx = CONTEXT_TEXT;
    RETURN ctx;
END;
$$ LANGUAGE plqxsql;
SELECT ctx_after('kept');
SELECT ctx_after('replaced');
SELECT ctx_gone(0);
SELECT ctx_after('dropped');
-- Handled and raised again by a handler that replaced it first: the client sees the text of the raise.
CREATE FUNCTION ctx_replace_reraise() RETURNS int AS $$
BEGIN
    RETURN ctx_gone(0);
EXCEPTION WHEN division_by_zero THEN
    CREATE OR REPLACE FUNCTION ctx_gone(n int) RETURNS int AS $body$ BEGIN PERFORM n / n; RETURN 0; END; $body$
        LANGUAGE plqxsql;
    RAISE;
END;
$$ LANGUAGE plqxsql;
SELECT ctx_replace_reraise();
SELECT ctx_gone(0);
-- Each kind of line: at a statement, in a block's declarations, at the cast of the result and the function
-- alone; raised and caught at once and read, read a call further out, and uncaught.
CREATE FUNCTION ctx_kind(k int) RETURNS int AS $$
DECLARE r int;
BEGIN
    IF k = 1 THEN
        r := 1 / 0;
    ELSIF k = 2 THEN
        DECLARE d int := 1 / 0;
        BEGIN
            r := d;
        END;
    ELSIF k = 3 THEN
        RETURN 'not a number'::text;
    END IF;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION ctx_kind_caught(k int) RETURNS text AS $$
DECLARE ctx text;
BEGIN
    PERFORM ctx_kind(k);
    RETURN 'no error';
EXCEPTION WHEN others THEN
    GET STACKED DIAGNOSTICS ctx = CONTEXT_TEXT;
    RETURN sqlerrm || E'\n' || ctx;
END;
$$ LANGUAGE plqxsql;
SELECT k, ctx_kind_caught(k) FROM generate_series(1, 3) k;
SELECT ctx_kind(1);
SELECT ctx_kind(2);
SELECT ctx_kind(3);
-- A notice of a nested call, and an error raised after a notice read its own lines.
CREATE FUNCTION ctx_noisy(n int) RETURNS int AS $$
BEGIN
    IF n > 0 THEN
        RETURN ctx_noisy(n - 1);
    END IF;
    RAISE NOTICE 'at the bottom';
    RETURN 1 / n;
END;
$$ LANGUAGE plqxsql;
SELECT ctx_noisy(2);
DROP FUNCTION ctx_noisy(int);
DROP FUNCTION ctx_kind_caught(int);
DROP FUNCTION ctx_kind(int);
DROP FUNCTION ctx_replace_reraise();
DROP FUNCTION ctx_after(text);
DROP FUNCTION ctx_gone(int);
DROP TABLE ctx_rows;
DROP FUNCTION ctx_trig();
DROP FUNCTION ctx_insert(int);
DROP FUNCTION ctx_reraise(int);
DROP FUNCTION ctx_each(int);
DROP FUNCTION ctx_summary(int);
DROP FUNCTION ctx_caller(int);
DROP FUNCTION ctx_caught(int);
DROP FUNCTION ctx_outer(int);
DROP FUNCTION ctx_deep(int);
