--
-- A caught error leaves the same state however it reached its handler:
-- the block's changes rolled back, the variables as the error left them
-- (FOUND and a loop's variable included), the report whole for SQLSTATE,
-- SQLERRM and GET STACKED DIAGNOSTICS, the statements after the raise not
-- run, and an error the handlers do not take passed on.
--
CREATE TABLE cgt_rows (k int PRIMARY KEY, v text);
-- A RAISE directly in the block, in an IF, in loops of each kind and in a plain inner block.
CREATE FUNCTION cgt_where(how text) RETURNS text AS $$
DECLARE
    n int := 0;
    last int;
    r record;
    st text; msg text; det text; hnt text; ctx text;
BEGIN
    BEGIN
        INSERT INTO cgt_rows VALUES (1, how);
        n := 1;
        PERFORM 1 WHERE false;
        IF how = 'direct' THEN
            RAISE EXCEPTION 'direct % raise', n USING DETAIL = 'the detail', HINT = 'the hint';
        ELSIF how = 'if' THEN
            IF n = 1 THEN
                n := 2;
                RAISE 'in an IF' USING ERRCODE = 'P0004';
            END IF;
        ELSIF how = 'fori' THEN
            FOR i IN 1..5 LOOP
                last := i;
                INSERT INTO cgt_rows VALUES (i + 10, 'fori');
                PERFORM 1 WHERE false;
                IF i = 3 THEN
                    RAISE 'at % of the FOR loop', i USING ERRCODE = 'division_by_zero';
                END IF;
            END LOOP;
        ELSIF how = 'forquery' THEN
            FOR r IN SELECT g FROM generate_series(1, 5) g LOOP
                last := r.g;
                IF r.g = 2 THEN
                    RAISE 'at row %', r.g;
                END IF;
            END LOOP;
        ELSIF how = 'while' THEN
            WHILE n < 10 LOOP
                n := n + 1;
                IF n = 4 THEN
                    RAISE 'in a WHILE at %', n;
                END IF;
            END LOOP;
        ELSIF how = 'loop' THEN
            LOOP
                n := n + 1;
                EXIT WHEN n > 100;
                CONTINUE WHEN n < 5;
                RAISE 'in a LOOP at %', n;
            END LOOP;
        ELSIF how = 'case' THEN
            CASE n WHEN 1 THEN RAISE 'in a CASE'; ELSE NULL; END CASE;
        ELSIF how = 'inner' THEN
            DECLARE inner_n int := 7;
            BEGIN
                n := inner_n;
                RAISE 'in an inner block with %', inner_n;
            END;
        ELSIF how = 'foreach' THEN
            FOREACH last IN ARRAY ARRAY[1, 2, 3] LOOP
                IF last = 2 THEN
                    RAISE 'in a FOREACH at %', last;
                END IF;
            END LOOP;
        ELSIF how = 'unmatched' THEN
            BEGIN
                RAISE 'past the inner handlers' USING ERRCODE = 'unique_violation';
            EXCEPTION WHEN division_by_zero OR no_data_found THEN
                RETURN 'wrong handler';
            END;
        END IF;
        n := -1;
        RETURN 'not raised';
    EXCEPTION WHEN OTHERS THEN
        GET STACKED DIAGNOSTICS st = RETURNED_SQLSTATE, msg = MESSAGE_TEXT, det = DETAIL_TEXT, hnt = HINT_TEXT,
            ctx = CONTEXT_TEXT;
        RETURN format('%s %s | %s | %s | %s | n=%s last=%s found=%s | rows %s | %s', sqlstate, sqlerrm, st, det, hnt,
                      n, last, found, (SELECT string_agg(k || ':' || v, ',' ORDER BY k) FROM cgt_rows),
                      replace(ctx, E'\n', ' / '));
    END;
END;
$$ LANGUAGE plqxsql;
INSERT INTO cgt_rows VALUES (0, 'kept');
SELECT how, cgt_where(how) FROM unnest(ARRAY['direct', 'if', 'fori', 'forquery', 'while', 'loop', 'case', 'inner',
                                             'foreach', 'unmatched', 'none']) how;
SELECT * FROM cgt_rows ORDER BY k;
-- A caught duplicate key: the row stays out, and so does everything else the block inserted.
CREATE FUNCTION cgt_dup(n int) RETURNS text AS $$
DECLARE caught int := 0;
BEGIN
    FOR i IN 1..n LOOP
        BEGIN
            INSERT INTO cgt_rows VALUES (100 + i, 'new');
            INSERT INTO cgt_rows VALUES (0, 'duplicate');
        EXCEPTION WHEN unique_violation THEN
            caught := caught + 1;
        END;
    END LOOP;
    RETURN caught || ' caught, ' || (SELECT count(*) FROM cgt_rows) || ' rows';
END;
$$ LANGUAGE plqxsql;
SELECT cgt_dup(50);
-- Nested blocks: each RAISE goes to the innermost block that takes it; one in a handler goes outward.
CREATE FUNCTION cgt_nested() RETURNS text AS $$
DECLARE trail text := '';
BEGIN
    BEGIN
        BEGIN
            trail := trail || 'a';
            RAISE 'first' USING ERRCODE = 'P0002';
        EXCEPTION WHEN no_data_found THEN
            trail := trail || ' inner:' || sqlerrm;
            RAISE 'second';
        END;
    EXCEPTION WHEN raise_exception THEN
        trail := trail || ' outer:' || sqlerrm;
        BEGIN
            RAISE 'third';
        EXCEPTION WHEN OTHERS THEN
            trail := trail || ' again:' || sqlerrm;
        END;
    END;
    RETURN trail;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_nested();
-- Many caught errors in one call leave nothing behind: the next statement sees a clean state.
CREATE FUNCTION cgt_many(n int) RETURNS int AS $$
DECLARE k int := 0;
BEGIN
    FOR i IN 1..n LOOP
        BEGIN
            RAISE 'failed %', i;
        EXCEPTION WHEN raise_exception THEN
            k := k + 1;
        END;
    END LOOP;
    RETURN k;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_many(1000);
SELECT 1 / 0;
SELECT cgt_many(3);
-- An error caught inside a function called from an expression: the expression goes on with its own values.
CREATE FUNCTION cgt_inner(z int) RETURNS int AS $$
DECLARE v int;
BEGIN
    BEGIN
        v := 100 / z;
    EXCEPTION WHEN division_by_zero THEN
        v := -1;
    END;
    IF z > 1 THEN
        RAISE 'too big: %', z;
    END IF;
    RETURN v;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION cgt_outer(k int) RETURNS text AS $$
DECLARE x int; y int := 5; trail text := '';
BEGIN
    FOR i IN -1..3 LOOP
        BEGIN
            x := cgt_inner(i) * 1000 + k * 10 + y;
            trail := trail || x || ' ';
        EXCEPTION WHEN raise_exception THEN
            trail := trail || '(' || sqlerrm || ', k=' || k || ', y=' || y || ') ';
        END;
        y := y + 1;
    END LOOP;
    RETURN trail;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_outer(7);
SELECT cgt_outer(8);
-- A labelled EXIT of the outermost block ends the body as a RETURN would, in a function and a DO block.
CREATE FUNCTION cgt_exit_top(n int) RETURNS void AS $$
<<top>>
BEGIN
    RAISE NOTICE 'before %', n;
    IF n > 0 THEN
        EXIT top;
    END IF;
    RAISE NOTICE 'after %', n;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_exit_top(1);
SELECT cgt_exit_top(0);
DO $$
<<top>>
BEGIN
    RAISE NOTICE 'in the block';
    EXIT top;
    RAISE NOTICE 'not reached';
END
$$;
-- An uncaught RAISE and a handler that does not match still reach the client, with their context.
CREATE FUNCTION cgt_uncaught() RETURNS void AS $$
BEGIN
    BEGIN
        RAISE 'not for these handlers';
    EXCEPTION WHEN division_by_zero THEN
        NULL;
    END;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_uncaught();
-- In a transaction block: the caught error leaves the transaction usable.
DELETE FROM cgt_rows WHERE k = 1;
BEGIN;
SELECT cgt_where('fori');
SELECT count(*) FROM cgt_rows;
COMMIT;
-- A caught duplicate's detail names the key columns as they are now: quoted where they must be, after a
-- rename, several of them, and an expression key.
CREATE TABLE cgt_keys (id int PRIMARY KEY, "Mixed Col" int UNIQUE, a int, b int, t text, UNIQUE (a, b));
CREATE UNIQUE INDEX cgt_keys_lower ON cgt_keys (lower(t));
INSERT INTO cgt_keys VALUES (1, 10, 1, 2, 'x');
CREATE FUNCTION cgt_dup_detail(stmt text) RETURNS text AS $$
DECLARE
    d text;
    m text;
BEGIN
    EXECUTE stmt;
    RETURN 'inserted';
EXCEPTION WHEN unique_violation THEN
    GET STACKED DIAGNOSTICS d = DETAIL_TEXT, m = MESSAGE_TEXT;
    RETURN m || ' / ' || d;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_dup_detail('INSERT INTO cgt_keys VALUES (1, 11, 3, 4, ''y'')');
SELECT cgt_dup_detail('INSERT INTO cgt_keys VALUES (2, 10, 3, 4, ''y'')');
SELECT cgt_dup_detail('INSERT INTO cgt_keys VALUES (2, 11, 1, 2, ''y'')');
SELECT cgt_dup_detail('INSERT INTO cgt_keys VALUES (2, 11, 3, 4, ''X'')');
ALTER TABLE cgt_keys RENAME COLUMN id TO "Key Id";
SELECT cgt_dup_detail('INSERT INTO cgt_keys VALUES (1, 11, 3, 4, ''y'')');
SELECT cgt_dup_detail('INSERT INTO cgt_keys VALUES (2, 11, 3, 4, ''y'')');
DROP FUNCTION cgt_dup_detail(text);
DROP TABLE cgt_keys;
-- An error that leaves calls of functions that are to be freed (DO blocks, a function replaced while it
-- runs): caught outside them, more of them at once than are kept for later, each call after works.
CREATE FUNCTION cgt_nested_do(n int) RETURNS void AS $$
BEGIN
    IF n = 0 THEN
        RAISE 'at the bottom';
    END IF;
    EXECUTE format('DO $d$ BEGIN PERFORM cgt_nested_do(%s); END $d$', n - 1);
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION cgt_catch_nested(n int) RETURNS text AS $$
BEGIN
    PERFORM cgt_nested_do(n);
    RETURN 'not caught';
EXCEPTION WHEN raise_exception THEN
    RETURN sqlerrm;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_catch_nested(3), cgt_catch_nested(20), cgt_catch_nested(20);
DO $$ BEGIN RAISE NOTICE 'a DO block after them'; END $$;
-- The inner call finds the function replaced: the running one is to be freed when the error leaves it;
-- the rollback takes the new body back.
CREATE FUNCTION cgt_replaced(depth int) RETURNS text AS $$
BEGIN
    IF depth > 0 THEN
        RETURN 'first body';
    END IF;
    EXECUTE 'CREATE OR REPLACE FUNCTION cgt_replaced(depth int) RETURNS text AS $b$ BEGIN RETURN ''second body''; '
            'END; $b$ LANGUAGE plqxsql';
    RAISE 'first body, after a call of %', cgt_replaced(1);
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION cgt_call_replaced() RETURNS text AS $$
BEGIN
    RETURN cgt_replaced(0);
EXCEPTION WHEN raise_exception THEN
    RETURN sqlerrm || ', then ' || cgt_replaced(1);
END;
$$ LANGUAGE plqxsql;
SELECT cgt_call_replaced();
SELECT cgt_call_replaced();
DROP FUNCTION cgt_call_replaced();
DROP FUNCTION cgt_replaced(int);
DROP FUNCTION cgt_catch_nested(int);
DROP FUNCTION cgt_nested_do(int);
DROP FUNCTION cgt_exit_top(int);
DROP FUNCTION cgt_outer(int);
DROP FUNCTION cgt_inner(int);
DROP FUNCTION cgt_uncaught();
DROP FUNCTION cgt_many(int);
DROP FUNCTION cgt_nested();
DROP FUNCTION cgt_dup(int);
DROP FUNCTION cgt_where(text);
DROP TABLE cgt_rows;
-- Caught unique violations from an UPDATE, from a DELETE feeding an INSERT, and from the second row of an
-- INSERT ... RETURNING: the rows and the indexes are as before each, and the statements after them (a
-- RETURNING INSERT of several rows among them) write the right table and its indexes.
CREATE TABLE cgt_mod (id int PRIMARY KEY, v int UNIQUE);
CREATE TABLE cgt_log (id int PRIMARY KEY, what text);
INSERT INTO cgt_mod VALUES (1, 10), (2, 20), (3, 30);
CREATE FUNCTION cgt_mods() RETURNS text AS $$
DECLARE
    out text := '';
    n int;
BEGIN
    BEGIN
        UPDATE cgt_mod SET v = 20 WHERE id = 1;
    EXCEPTION WHEN unique_violation THEN
        out := out || 'update: ' || sqlerrm || '; ';
    END;
    BEGIN
        EXECUTE 'WITH moved AS (DELETE FROM cgt_mod WHERE id = 3 RETURNING id, v) '
                'INSERT INTO cgt_mod SELECT id - 1, v FROM moved';
    EXCEPTION WHEN unique_violation THEN
        out := out || 'moved: ' || sqlerrm || '; ';
    END;
    BEGIN
        INSERT INTO cgt_log VALUES (7, 'first'), (7, 'second') RETURNING id INTO n;
    EXCEPTION WHEN unique_violation THEN
        out := out || 'returning: ' || sqlerrm || '; ';
    END;
    INSERT INTO cgt_log SELECT id, 'row ' || v FROM cgt_mod;
    UPDATE cgt_mod SET v = v + 1;
    RETURN out;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_mods();
INSERT INTO cgt_log SELECT id + 10, what FROM cgt_log RETURNING id, what;
SET enable_seqscan = off;
SELECT * FROM cgt_mod WHERE v = 21;
SELECT * FROM cgt_log WHERE id = 12;
RESET enable_seqscan;
SELECT * FROM cgt_mod ORDER BY id;
INSERT INTO cgt_log VALUES (13, 'again');
UPDATE cgt_mod SET v = 31 WHERE id = 1;
DROP FUNCTION cgt_mods();
DROP TABLE cgt_log;
DROP TABLE cgt_mod;

-- An error caught a call further out is cleaned up by the catching block:
-- each level of a recursion catches the one below, then plans its first
-- statements after the catch (their record fields resolve against its own
-- call), evaluates an expression that calls a function (the simple path is
-- free again), and raises again from a nested call and an argument's call.
CREATE FUNCTION cgt_rec(n int) RETURNS text AS $$
DECLARE
    r record;
    t text := '';
BEGIN
    IF n = 0 THEN
        RAISE EXCEPTION 'bottom';
    END IF;
    BEGIN
        t := 'got ' || cgt_rec(n - 1);
    EXCEPTION WHEN raise_exception THEN
        t := 'caught ' || sqlerrm;
    END;
    SELECT n AS a, 'level ' || n AS b INTO r;
    t := t || ' / ' || r.b || ' / ' || length(r.b || r.a);
    IF n = 2 THEN
        RAISE EXCEPTION 'from two: %', t;
    END IF;
    RETURN t;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION cgt_twice(s text) RETURNS text AS $$
BEGIN
    RAISE EXCEPTION 'argument %', s;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION cgt_rec_outer() RETURNS text AS $$
DECLARE
    out text := '';
BEGIN
    FOR i IN 1..3 LOOP
        BEGIN
            out := out || cgt_rec(i) || '; ';
        EXCEPTION WHEN raise_exception THEN
            out := out || 'outer caught ' || sqlerrm || '; ';
        END;
        BEGIN
            out := out || upper(cgt_twice('x' || i));
        EXCEPTION WHEN raise_exception THEN
            out := out || sqlerrm || '; ';
        END;
    END LOOP;
    RETURN out;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_rec_outer();
SELECT cgt_rec(1);
SELECT cgt_rec(3);
DROP FUNCTION cgt_rec_outer();
DROP FUNCTION cgt_twice(text);
DROP FUNCTION cgt_rec(int);
-- A handler left by an error that a block inside the enclosing handler
-- catches: the error being handled there is the enclosing one again, so a
-- bare RAISE and SQLERRM see it, not the inner handler's.
CREATE FUNCTION cgt_handler_left() RETURNS text AS $$
DECLARE
    seen text := '';
BEGIN
    BEGIN
        RAISE EXCEPTION 'outer';
    EXCEPTION WHEN raise_exception THEN
        BEGIN
            BEGIN
                RAISE EXCEPTION 'inner';
            EXCEPTION WHEN raise_exception THEN
                seen := seen || 'handling ' || sqlerrm || '; ';
                RAISE EXCEPTION 'from the inner handler';
            END;
        EXCEPTION WHEN raise_exception THEN
            seen := seen || 'caught ' || sqlerrm || '; ';
        END;
        seen := seen || 'back in ' || sqlerrm || '; ';
        RAISE;
    END;
    RETURN 'not reached';
EXCEPTION WHEN raise_exception THEN
    RETURN seen || 're-raised ' || sqlerrm;
END;
$$ LANGUAGE plqxsql;
SELECT cgt_handler_left();
DROP FUNCTION cgt_handler_left();
-- An error leaving functions through a RETURN expression, a PERFORM and an
-- assignment, one to three calls down, a RAISE and a duplicate key: the
-- catching block gets it with the relays' rows rolled back and their
-- statements after the call not run; the function works again after each,
-- and an uncaught one afterwards names every call it left, line by line.
CREATE TABLE cgt_marks (d int);
CREATE TABLE cgt_uniq (k int PRIMARY KEY);
INSERT INTO cgt_uniq VALUES (1);
CREATE FUNCTION cgt_down(kind text, relay text, d int) RETURNS int AS $$
DECLARE
    r int;
BEGIN
    INSERT INTO cgt_marks VALUES (d);
    IF d = 0 THEN
        IF kind = 'raise' THEN
            RAISE EXCEPTION 'bottom of %', relay;
        END IF;
        INSERT INTO cgt_uniq VALUES (1);
        RETURN 0;
    END IF;
    IF relay = 'perform' THEN
        PERFORM cgt_down(kind, relay, d - 1);
        INSERT INTO cgt_marks VALUES (-d);
        RETURN -1;
    ELSIF relay = 'assign' THEN
        r := cgt_down(kind, relay, d - 1);
        INSERT INTO cgt_marks VALUES (-d);
        RETURN r;
    END IF;
    RETURN cgt_down(kind, relay, d - 1) + 1;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION cgt_catch_down() RETURNS SETOF text AS $$
DECLARE
    kind text;
    relay text;
    v int;
    n int;
BEGIN
    FOREACH kind IN ARRAY ARRAY['raise', 'dup'] LOOP
        FOREACH relay IN ARRAY ARRAY['return', 'perform', 'assign'] LOOP
            FOR d IN 1..3 LOOP
                v := -100;
                BEGIN
                    v := cgt_down(kind, relay, d);
                    RETURN NEXT 'not caught';
                EXCEPTION WHEN raise_exception OR unique_violation THEN
                    SELECT count(*) INTO n FROM cgt_marks;
                    RETURN NEXT format('%s %s %s: %s %s, v %s, %s marks', kind, relay, d, sqlstate, sqlerrm, v, n);
                END;
            END LOOP;
        END LOOP;
    END LOOP;
    DELETE FROM cgt_uniq;
    v := cgt_down('dup', 'return', 3);
    SELECT count(*) INTO n FROM cgt_marks;
    RETURN NEXT format('then %s, %s marks', v, n);
END;
$$ LANGUAGE plqxsql;
SELECT * FROM cgt_catch_down();
TRUNCATE cgt_marks;
SELECT cgt_down('raise', 'return', 2);
SELECT cgt_down('dup', 'perform', 1);
SELECT cgt_down('raise', 'assign', 1);
SELECT count(*) FROM cgt_marks;
DROP FUNCTION cgt_catch_down();
DROP FUNCTION cgt_down(text, text, int);
DROP TABLE cgt_marks, cgt_uniq;
