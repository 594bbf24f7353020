--
-- PL/qxSQL bodies at the limits: nesting as deep as the stack allows, and
-- bodies long enough that compiling them must heed a statement timeout
--
-- n levels of one construct around an empty innermost body.
CREATE FUNCTION nest_body(kind text, n int) RETURNS text LANGUAGE sql IMMUTABLE AS $$
SELECT CASE $1
    WHEN 'block' THEN repeat('BEGIN ', $2) || repeat('END; ', $2)
    WHEN 'declare' THEN repeat('DECLARE v int := 1; BEGIN ', $2) || repeat('END; ', $2)
    WHEN 'if' THEN repeat('IF true THEN ', $2) || repeat('END IF; ', $2)
    WHEN 'case' THEN repeat('CASE WHEN true THEN ', $2) || repeat('END CASE; ', $2)
    WHEN 'for' THEN repeat('FOR i IN 1..1 LOOP ', $2) || repeat('END LOOP; ', $2)
    WHEN 'while' THEN repeat('WHILE true LOOP ', $2) || 'RETURN; ' || repeat('END LOOP; ', $2)
    WHEN 'exception' THEN repeat('BEGIN ', $2) || repeat('EXCEPTION WHEN division_by_zero THEN NULL; END; ', $2)
    WHEN 'label' THEN (SELECT string_agg(format('<<l%s>> LOOP ', g), '' ORDER BY g) || 'EXIT l1; ' ||
                              string_agg(format('END LOOP l%s; ', g), '' ORDER BY g DESC)
                       FROM generate_series(1, $2) g)
END
$$;
-- Runs the body as a DO block, or creates it as a function (validated), or
-- creates it unvalidated and calls it; the outcome as SQLSTATE and message,
-- and whether the stack error carries its hint.
CREATE FUNCTION nest_try(kind text, n int, how text) RETURNS text LANGUAGE plqxsql AS $$
DECLARE
    body text := 'BEGIN ' || nest_body(kind, n) || ' END';
    hint text;
BEGIN
    IF how = 'do' THEN
        EXECUTE 'DO ' || quote_literal(body);
    ELSIF how = 'create' THEN
        EXECUTE format('CREATE OR REPLACE FUNCTION nest_f() RETURNS void LANGUAGE plqxsql AS %L', body);
        PERFORM nest_f();
    ELSE
        PERFORM set_config('check_function_bodies', 'off', true);
        EXECUTE format('CREATE OR REPLACE FUNCTION nest_f() RETURNS void LANGUAGE plqxsql AS %L', body);
        PERFORM set_config('check_function_bodies', 'on', true);
        PERFORM nest_f();
    END IF;
    RETURN 'ran';
EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS hint = HINT_TEXT;
    RETURN SQLSTATE || ' ' || SQLERRM ||
           CASE WHEN hint LIKE 'Increase the configuration parameter "max_stack_depth"%' THEN ' (with hint)' ELSE '' END;
END
$$;
-- 100,000 levels of every construct are refused with 54001, whichever way the body runs.
SELECT kind, how, nest_try(kind, 100000, how)
FROM unnest(ARRAY['block', 'declare', 'if', 'case', 'for', 'while', 'exception', 'label']) kind,
     unnest(ARRAY['do', 'create', 'call']) how
ORDER BY kind, how;
-- 2,000 levels run (deeper needs a larger max_stack_depth).
SELECT kind, how, nest_try(kind, 2000, how)
FROM unnest(ARRAY['block', 'declare', 'if', 'case', 'for', 'while', 'exception', 'label']) kind,
     unnest(ARRAY['do', 'create', 'call']) how
ORDER BY kind, how;
-- The error reaches the client as itself, and the session goes on.
\set VERBOSITY terse
DO $$BEGIN EXECUTE 'DO ' || quote_literal('BEGIN ' || nest_body('if', 100000) || ' END'); END$$;
\set VERBOSITY default
SELECT 'still here' AS session;
-- A long body's compilation stops at the statement timeout (set well below the
-- time its compilation takes): a body of
-- 200,000 statements whose syntax error at the very end is never reached.
SET statement_timeout = '100ms';
DO $$
BEGIN
    EXECUTE 'DO ' || quote_literal('DECLARE x int; BEGIN ' ||
                                   repeat('x := x + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9; ', 200000) || 'x := ; END');
EXCEPTION WHEN query_canceled THEN
    RAISE NOTICE 'canceled: %', SQLSTATE;
END
$$;
RESET statement_timeout;
-- The same body without the timeout: the syntax error, from the same compiler.
DO $$
BEGIN
    EXECUTE 'DO ' || quote_literal('DECLARE x int; BEGIN ' || repeat('x := 1; ', 2000) || 'x := ; END');
EXCEPTION WHEN syntax_error THEN
    RAISE NOTICE 'syntax error: %', SQLSTATE;
END
$$;
DROP FUNCTION nest_f();
DROP FUNCTION nest_try(text, int, text);
DROP FUNCTION nest_body(text, int);
