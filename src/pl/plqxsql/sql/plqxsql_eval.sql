--
-- PL/qxSQL expressions evaluated again and again: a call of one function over variables and
-- constants is made directly once the first evaluation made it, and must behave as the same
-- expression run as a query does, each time.
--

-- A strict function is not called for a null argument; one called on null input is.
CREATE FUNCTION ev_strict(a int, b int) RETURNS int STRICT AS $$
BEGIN
    RAISE NOTICE 'ev_strict(%, %) called', a, b;
    RETURN a + b;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION ev_lax(a int, b int) RETURNS int AS $$
BEGIN
    RETURN coalesce(a, -100) + coalesce(b, -1000);
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION ev_nulls() RETURNS text AS $$
DECLARE
    a int;
    s text := '';
    k int;
BEGIN
    FOR i IN 1..4 LOOP
        a := CASE WHEN i % 2 = 0 THEN NULL ELSE i END;
        k := ev_strict(a, 10);
        s := s || coalesce(k::text, 'null') || ':';
        k := ev_lax(a, 10);
        s := s || k || ' ';
        k := a + 5;
        s := s || coalesce(k::text, 'null') || ' ';
    END LOOP;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT ev_nulls();

-- The same expression in use one level up: the inner call evaluates it on its own.
CREATE FUNCTION ev_down(n int) RETURNS int AS $$
DECLARE m int := n - 1;
BEGIN
    IF n <= 0 THEN
        RETURN 0;
    END IF;
    m := ev_down(m);
    RETURN m + 10;
END;
$$ LANGUAGE plqxsql;
SELECT ev_down(1), ev_down(5), ev_down(5);

-- A function the expression calls writes rows and fails; its error, caught further out, rolls its
-- row back, and the expression evaluates as before after it.
CREATE TABLE ev_rows (i int);
CREATE FUNCTION ev_fail(i int) RETURNS int AS $$
BEGIN
    INSERT INTO ev_rows VALUES (i);
    IF i = 3 THEN
        RAISE EXCEPTION 'ev_fail %', i;
    END IF;
    RETURN i * 10;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION ev_catch(n int) RETURNS text AS $$
DECLARE
    j int;
    k int;
    s text := '';
BEGIN
    FOR i IN 1..n LOOP
        j := i % 4;
        BEGIN
            k := ev_fail(j);
            s := s || k || ' ';
        EXCEPTION WHEN raise_exception THEN
            s := s || '(' || SQLERRM || ') ';
        END;
    END LOOP;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT ev_catch(8);
SELECT i, count(*) FROM ev_rows GROUP BY i ORDER BY i;

-- Uncaught, the error leaves the call and the next call starts clean.
CREATE FUNCTION ev_uncaught(n int) RETURNS int AS $$
DECLARE j int; k int := 0;
BEGIN
    FOR i IN 1..n LOOP
        j := i;
        k := k + ev_fail(j);
        k := ev_lax(k, j);
    END LOOP;
    RETURN k;
END;
$$ LANGUAGE plqxsql;
SELECT ev_uncaught(5);
SELECT ev_uncaught(2);

-- A volatile function sees what the call wrote just before, each time.
CREATE FUNCTION ev_count(i int) RETURNS bigint AS $$
BEGIN
    RETURN (SELECT count(*) FROM ev_rows WHERE ev_rows.i = ev_count.i);
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION ev_seen() RETURNS text AS $$
DECLARE
    key int := 100;
    c bigint;
    s text := '';
BEGIN
    FOR i IN 1..3 LOOP
        INSERT INTO ev_rows VALUES (100);
        c := ev_count(key);
        s := s || c || ' ';
    END LOOP;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT ev_seen();

-- A function replaced between two evaluations of one call is the new one at the second.
CREATE FUNCTION ev_step(i int) RETURNS int AS $$ BEGIN RETURN i + 1; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION ev_replaced() RETURNS text AS $$
DECLARE
    k int := 0;
    s text := '';
BEGIN
    FOR i IN 1..3 LOOP
        k := ev_step(k);
        s := s || k || ' ';
        EXECUTE format('CREATE OR REPLACE FUNCTION ev_step(i int) RETURNS int AS %L LANGUAGE plqxsql',
                       'BEGIN RETURN i + ' || (i + 1) * 100 || '; END;');
    END LOOP;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT ev_replaced();

-- An operator's function replaced: the operator's next use calls the new one.
CREATE FUNCTION ev_opf(a int, b int) RETURNS int LANGUAGE plqxsql AS $$ BEGIN RETURN a * b; END; $$;
CREATE OPERATOR #*# (LEFTARG = int, RIGHTARG = int, PROCEDURE = ev_opf);
CREATE FUNCTION ev_op() RETURNS text AS $$
DECLARE
    k int := 3;
    s text := '';
BEGIN
    FOR i IN 1..2 LOOP
        k := k #*# k;
        s := s || k || ' ';
        CREATE OR REPLACE FUNCTION ev_opf(a int, b int) RETURNS int LANGUAGE plqxsql AS $f$ BEGIN RETURN a - b - 1; END; $f$;
    END LOOP;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT ev_op();

-- Calls of a PL function made from an expression are counted when the setting asks for them.
CREATE FUNCTION ev_counted(i int) RETURNS int AS $$ BEGIN RETURN i; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION ev_calls(n int) RETURNS int AS $$
DECLARE k int := 0;
BEGIN
    FOR i IN 1..n LOOP
        k := ev_counted(i);
    END LOOP;
    RETURN k;
END;
$$ LANGUAGE plqxsql;
BEGIN;
SET LOCAL track_functions = 'none';
SELECT ev_calls(3);
SET LOCAL track_functions = 'pl';
SELECT ev_calls(4);
SELECT funcname, calls FROM qx_stat_xact_user_functions WHERE funcname = 'ev_counted';
COMMIT;

-- A simple CASE's test variable changes its type between two calls: the WHEN comparisons follow.
CREATE FUNCTION ev_case(v anyelement) RETURNS text AS $$
BEGIN
    CASE v
        WHEN 1 THEN RETURN 'one';
        WHEN 2 THEN RETURN 'two';
        ELSE RETURN 'other';
    END CASE;
END;
$$ LANGUAGE plqxsql;
SELECT ev_case(1), ev_case(2.0), ev_case(2::bigint), ev_case(1), ev_case(3::smallint);

-- An assignment stores a value of the variable's own type as it is, and converts any other:
-- a modifier of the variable's (length, scale) applies to a value of its type with another one.
CREATE TYPE ev_pair AS (a int, b text);
CREATE FUNCTION ev_assign() RETURNS text AS $$
DECLARE
    i int;
    n numeric(6,2);
    wide numeric(10,4) := 3.14159;
    v varchar(3);
    w varchar(10) := 'abcd';
    t text;
    p ev_pair;
    q ev_pair := ROW(7, 'seven');
    s text := '';
BEGIN
    FOR k IN 1..2 LOOP
        i := wide;
        n := wide;
        t := i;
        p := q;
        s := s || i || ' ' || n || ' ' || t || ' ' || p.a || ' ' || p.b || ' ' || p::text || '; ';
        q.a := q.a + 1;
    END LOOP;
    v := t;
    BEGIN
        t := 'abcd';
        v := t;
    EXCEPTION WHEN string_data_right_truncation THEN
        s := s || 'too long; ';
    END;
    BEGIN
        v := w;
    EXCEPTION WHEN string_data_right_truncation THEN
        s := s || 'too long again; ';
    END;
    BEGIN
        i := 3000000000::bigint;
    EXCEPTION WHEN numeric_value_out_of_range THEN
        s := s || 'out of range; ';
    END;
    RETURN s || v;
END;
$$ LANGUAGE plqxsql;
SELECT ev_assign();

-- An assignment to a variable of a domain checks the domain's constraints as they are now: each
-- kind of conversion (a cast to the domain, one by function to its base type, one through text)
-- after a constraint or NOT NULL is added or dropped, between calls and within one.
CREATE DOMAIN ev_dom AS int;
CREATE FUNCTION ev_dom_assign() RETURNS text AS $$
DECLARE
    d ev_dom;
    t text;
    n numeric;
    s text := '';
BEGIN
    FOREACH t IN ARRAY ARRAY['5', '6', NULL] LOOP
        n := t::numeric + 0.25;
        BEGIN
            d := t::int;
            s := s || coalesce(d::text, 'NULL') || ' ';
        EXCEPTION WHEN OTHERS THEN
            s := s || SQLSTATE || ' ';
        END;
        BEGIN
            d := n;
            s := s || coalesce(d::text, 'NULL') || ' ';
        EXCEPTION WHEN OTHERS THEN
            s := s || SQLSTATE || ' ';
        END;
        BEGIN
            d := t;
            s := s || coalesce(d::text, 'NULL') || '; ';
        EXCEPTION WHEN OTHERS THEN
            s := s || SQLSTATE || '; ';
        END;
    END LOOP;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT ev_dom_assign();
ALTER DOMAIN ev_dom ADD CONSTRAINT ev_dom_big CHECK (VALUE > 5);
SELECT 5::ev_dom;
SELECT ev_dom_assign();
ALTER DOMAIN ev_dom SET NOT NULL;
SELECT ev_dom_assign();
ALTER DOMAIN ev_dom DROP CONSTRAINT ev_dom_big;
SELECT ev_dom_assign();
ALTER DOMAIN ev_dom DROP NOT NULL;
SELECT ev_dom_assign();
-- Within one call: the constraint added after the first assignment refuses the second; the
-- error undoes it, and the next assignment is free again.
DO $$
DECLARE
    d ev_dom;
BEGIN
    d := 5;
    ALTER DOMAIN ev_dom ADD CONSTRAINT ev_dom_big CHECK (VALUE > 5);
    d := 5;
END;
$$;
SELECT ev_dom_assign();
-- A domain's check that changes the types and assigns to a domain itself: the casts dropped then,
-- the one running included, are made again, and the running one goes on to its next check.
CREATE DOMAIN ev_inner AS int CONSTRAINT ev_inner_12 CHECK (VALUE <> 12);
CREATE FUNCTION ev_dom_seen(v int) RETURNS bool AS $$
DECLARE
    e ev_inner;
BEGIN
    CREATE TEMP TABLE ev_seen (i int);
    DROP TABLE ev_seen;
    e := v;
    RETURN v <> 13;
END;
$$ LANGUAGE plqxsql;
CREATE DOMAIN ev_outer AS int CONSTRAINT ev_outer_seen CHECK (ev_dom_seen(VALUE))
    CONSTRAINT ev_outer_11 CHECK (VALUE <> 11);
DO $$
DECLARE
    d ev_outer;
    k int;
    s text := '';
BEGIN
    FOREACH k IN ARRAY ARRAY[10, 11, 12, 13, 10] LOOP
        BEGIN
            d := k;
            s := s || d || '; ';
        EXCEPTION WHEN check_violation THEN
            s := s || SQLERRM || '; ';
        END;
    END LOOP;
    RAISE NOTICE '%', s;
END;
$$;
-- An assignment cast of the user's own, itself a PL/qxSQL function, alone and for each element of an array.
CREATE FUNCTION ev_pair_int(p ev_pair) RETURNS int AS $$
BEGIN
    RETURN p.a * 10;
END;
$$ LANGUAGE plqxsql;
CREATE CAST (ev_pair AS int) WITH FUNCTION ev_pair_int(ev_pair) AS ASSIGNMENT;
DO $$
DECLARE
    i int;
    p ev_pair := ROW(4, 'four');
    arr int[];
    parr ev_pair[] := ARRAY[ROW(1, 'one'), ROW(2, 'two')]::ev_pair[];
BEGIN
    i := p;
    arr := parr;
    RAISE NOTICE '% %', i, arr;
END;
$$;
DROP CAST (ev_pair AS int);
DROP FUNCTION ev_pair_int(ev_pair);

DROP FUNCTION ev_nulls();
DROP FUNCTION ev_strict(int, int);
DROP FUNCTION ev_down(int);
DROP FUNCTION ev_catch(int);
DROP FUNCTION ev_uncaught(int);
DROP FUNCTION ev_lax(int, int);
DROP FUNCTION ev_fail(int);
DROP FUNCTION ev_seen();
DROP FUNCTION ev_count(int);
DROP FUNCTION ev_replaced();
DROP FUNCTION ev_step(int);
DROP FUNCTION ev_op();
DROP OPERATOR #*# (int, int);
DROP FUNCTION ev_opf(int, int);
DROP FUNCTION ev_calls(int);
DROP FUNCTION ev_counted(int);
DROP FUNCTION ev_case(anyelement);
DROP FUNCTION ev_assign();
DROP TYPE ev_pair;
DROP FUNCTION ev_dom_assign();
DROP DOMAIN ev_dom;
DROP DOMAIN ev_outer;
DROP FUNCTION ev_dom_seen(int);
DROP DOMAIN ev_inner;
DROP TABLE ev_rows;
