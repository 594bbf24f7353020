--
-- PL/qxSQL and the statements it runs: what expressions see of the
-- function's own writes, cursors declared by SQL, statements that cannot
-- run inside a function, CASE on an untyped value, RAISE's codes
--
-- An expression evaluated directly sees the function's writes before it,
-- as the same expression run as a query does, in every place an expression
-- goes; with a STABLE SQL helper and a VOLATILE PL/qxSQL one.
CREATE TABLE vis_lines (order_id int, line_no int, amount int);
CREATE FUNCTION vis_total_sql(o int) RETURNS int LANGUAGE sql STABLE AS $$
SELECT coalesce(sum(amount), 0)::int FROM vis_lines WHERE order_id = $1
$$;
CREATE FUNCTION vis_total_pl(o int) RETURNS int LANGUAGE plqxsql VOLATILE AS $$
BEGIN
    RETURN (SELECT coalesce(sum(amount), 0)::int FROM vis_lines WHERE order_id = o);
END
$$;
-- One function per helper (HELPER in the template): each context
-- evaluates the helper directly right after a change, with no statement
-- between them, and then the same call as a query; the results as
-- "context:direct/query".
CREATE TABLE vis_template (body text);
INSERT INTO vis_template VALUES ($body$
DECLARE
    before int;
    direct int;
    query int;
    seen text;
    out text := '';
BEGIN
    DELETE FROM vis_lines;
    INSERT INTO vis_lines SELECT 1, g, 5 FROM generate_series(1, 10) g;
    FOR k IN 1..6 LOOP
        before := (SELECT HELPER(1));
        IF k < 6 THEN
            IF change = 'insert' THEN
                INSERT INTO vis_lines VALUES (1, 10 + k, 5);
            ELSIF change = 'update' THEN
                UPDATE vis_lines SET amount = amount + 1 WHERE line_no = k;
            ELSE
                DELETE FROM vis_lines WHERE line_no = k;
            END IF;
        END IF;
        IF k = 1 THEN
            direct := HELPER(1);
            seen := 'assign';
        ELSIF k = 2 THEN
            IF HELPER(1) = before THEN
                direct := before;
            ELSE
                direct := (SELECT HELPER(1));
            END IF;
            seen := 'if';
        ELSIF k = 3 THEN
            direct := 0;
            WHILE direct < HELPER(1) LOOP
                direct := direct + 1;
            END LOOP;
            seen := 'while';
        ELSIF k = 4 THEN
            direct := 0;
            FOR j IN 1..HELPER(1) LOOP
                direct := direct + 1;
            END LOOP;
            seen := 'for';
        ELSIF k = 5 THEN
            BEGIN
                RAISE EXCEPTION '%', HELPER(1);
            EXCEPTION WHEN raise_exception THEN
                direct := SQLERRM::int;
            END;
            seen := 'raise';
        ELSE
            direct := vis_return_HELPER(change);
            seen := 'return';
        END IF;
        query := (SELECT HELPER(1));
        out := out || seen || ':' || direct || '/' || query || ' ';
    END LOOP;
    RETURN out;
END
$body$);
DO $do$
DECLARE
    helper text;
BEGIN
    FOREACH helper IN ARRAY ARRAY['vis_total_sql', 'vis_total_pl'] LOOP
        -- RETURN's expression, after a change in a function of its own.
        EXECUTE format($f$CREATE FUNCTION vis_return_%s(change text) RETURNS int LANGUAGE plqxsql AS $r$
BEGIN
    IF change = 'insert' THEN
        INSERT INTO vis_lines VALUES (1, 100, 5);
    ELSIF change = 'update' THEN
        UPDATE vis_lines SET amount = amount + 1 WHERE line_no = 10;
    ELSE
        DELETE FROM vis_lines WHERE line_no = 10;
    END IF;
    RETURN %s(1);
END
$r$$f$, helper, helper);
        EXECUTE format('CREATE FUNCTION vis_contexts_%s(change text) RETURNS text LANGUAGE plqxsql AS %L', helper,
                       (SELECT replace(body, 'HELPER', helper) FROM vis_template));
    END LOOP;
END
$do$;
SELECT change, vis_contexts_vis_total_sql(change) AS stable_sql, vis_contexts_vis_total_pl(change) AS volatile_plqxsql
FROM unnest(ARRAY['insert', 'update', 'delete']) change
ORDER BY change;
-- A write by a function that an expression calls is seen by the next expression.
CREATE FUNCTION vis_add_sql(o int, a int) RETURNS int LANGUAGE sql VOLATILE AS $$
INSERT INTO vis_lines VALUES ($1, 99, $2) RETURNING $2
$$;
CREATE FUNCTION vis_after_call() RETURNS text LANGUAGE plqxsql AS $$
DECLARE
    added int;
    direct int;
BEGIN
    added := vis_add_sql(1, 7);
    direct := vis_total_sql(1);
    RETURN direct || '/' || (SELECT vis_total_sql(1));
END
$$;
SELECT vis_after_call();
DROP FUNCTION vis_after_call();
DROP FUNCTION vis_add_sql(int, int);
-- A STABLE function's own expressions read its caller's snapshot, as its
-- queries do: every row of an UPDATE adds the total from before it.
CREATE FUNCTION vis_stable() RETURNS int LANGUAGE plqxsql STABLE AS $$
BEGIN
    RETURN vis_total_sql(1);
END
$$;
DELETE FROM vis_lines;
INSERT INTO vis_lines SELECT 1, g, 5 FROM generate_series(1, 3) g;
UPDATE vis_lines SET amount = amount + vis_stable();
SELECT line_no, amount FROM vis_lines ORDER BY line_no;
DROP FUNCTION vis_stable();
DROP FUNCTION vis_contexts_vis_total_sql(text);
DROP FUNCTION vis_contexts_vis_total_pl(text);
DROP FUNCTION vis_return_vis_total_sql(text);
DROP FUNCTION vis_return_vis_total_pl(text);
DROP FUNCTION vis_total_pl(int);
DROP FUNCTION vis_total_sql(int);
DROP TABLE vis_template;
DROP TABLE vis_lines;
-- DECLARE CURSOR through EXECUTE and as the body of an SQL function: the
-- cursor is open afterwards in the same transaction.
BEGIN;
DO $$BEGIN EXECUTE 'DECLARE spi_c1 CURSOR FOR SELECT g FROM generate_series(1, 3) g'; END$$;
FETCH ALL FROM spi_c1;
CREATE FUNCTION spi_declare() RETURNS void LANGUAGE sql AS
    'DECLARE spi_c2 SCROLL CURSOR FOR SELECT g * 10 AS tens FROM generate_series(1, 3) g';
SELECT spi_declare();
FETCH 2 FROM spi_c2;
FETCH PRIOR FROM spi_c2;
CREATE FUNCTION spi_declare_pl(k int) RETURNS void LANGUAGE plqxsql AS $$
BEGIN
    EXECUTE 'DECLARE spi_c3 CURSOR FOR SELECT $1 * 2 AS doubled' USING k;
END
$$;
SELECT spi_declare_pl(21);
FETCH FROM spi_c3;
COMMIT;
DROP FUNCTION spi_declare();
DROP FUNCTION spi_declare_pl(int);
-- Transaction control and COPY to or from the client cannot run in a
-- function, written as a statement or through EXECUTE.
CREATE TABLE spi_copy (a int);
CREATE FUNCTION spi_refused(stmt text, dynamic bool) RETURNS text LANGUAGE plqxsql AS $$
DECLARE
    hint text;
BEGIN
    IF dynamic THEN
        EXECUTE format('DO %L', 'BEGIN EXECUTE ' || quote_literal(stmt) || '; END');
    ELSE
        EXECUTE format('DO %L', 'BEGIN ' || stmt || '; END');
    END IF;
    RETURN 'ran';
EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS hint = HINT_TEXT;
    RETURN SQLSTATE || ' ' || SQLERRM || coalesce(' HINT: ' || nullif(hint, ''), '');
END
$$;
SELECT stmt, dynamic, spi_refused(stmt, dynamic)
FROM unnest(ARRAY['COMMIT', 'ROLLBACK', 'SAVEPOINT s', 'RELEASE s', 'ROLLBACK TO s', 'START TRANSACTION',
                  'BEGIN', 'END', 'COPY spi_copy FROM STDIN', 'COPY spi_copy TO STDOUT',
                  'COPY (SELECT 1) TO STDOUT']) stmt,
     unnest(ARRAY[false, true]) dynamic
WHERE dynamic OR stmt NOT IN ('BEGIN', 'END')
ORDER BY stmt, dynamic;
-- The same statement in a function: the message and SQLSTATE reach the client.
CREATE FUNCTION spi_commit() RETURNS void LANGUAGE plqxsql AS $$BEGIN COMMIT; END$$;
SELECT spi_commit();
DROP FUNCTION spi_commit();
DROP FUNCTION spi_refused(text, bool);
DROP TABLE spi_copy;
-- CASE on an untyped value: the value is text.
DO $$BEGIN CASE 'a' WHEN 'a' THEN RAISE NOTICE 'matched a'; ELSE RAISE NOTICE 'else'; END CASE; END$$;
DO $$BEGIN CASE NULL WHEN 'a' THEN RAISE NOTICE 'matched'; ELSE RAISE NOTICE 'null goes to else'; END CASE; END$$;
DO $$BEGIN CASE 'a' WHEN 'b', 'a' THEN RAISE NOTICE 'in list'; END CASE; END$$;
-- Text against an integer has no operator: the SQLSTATE of that, not an internal error.
DO $$BEGIN CASE NULL WHEN 1 THEN NULL; ELSE NULL; END CASE; END$$;
DO $$BEGIN CASE 'a' WHEN 1 THEN NULL; ELSE NULL; END CASE; END$$;
-- A typed test value keeps its type.
DO $$BEGIN CASE 2 WHEN 1 THEN RAISE NOTICE 'one'; WHEN 2 THEN RAISE NOTICE 'two'; END CASE; END$$;
-- A code of class 00 (successful completion) is not an error's: a literal
-- one is refused when the body is compiled, a computed one raises P0001.
DO $$BEGIN RAISE EXCEPTION 'done' USING ERRCODE = '00000'; END$$;
DO $$BEGIN RAISE EXCEPTION USING ERRCODE = '00123'; END$$;
DO $$BEGIN RAISE SQLSTATE '00000'; END$$;
DO $$BEGIN RAISE successful_completion; END$$;
CREATE FUNCTION spi_raise_code(code text) RETURNS text LANGUAGE plqxsql AS $$
BEGIN
    RAISE EXCEPTION 'raised with %', code USING ERRCODE = code;
EXCEPTION WHEN OTHERS THEN
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;
SELECT code, spi_raise_code(code) FROM unnest(ARRAY['00000', '00999', '01000', '22012', 'P0001']) code ORDER BY code;
-- Below the error level a class-00 code is accepted.
DO $$BEGIN RAISE NOTICE 'fine' USING ERRCODE = '00000'; END$$;
DROP FUNCTION spi_raise_code(text);
