--
-- PL/qxSQL: OUT and INOUT parameters, VARIADIC, defaults, polymorphic types
--
CREATE FUNCTION poly_out(a int, OUT doubled int, OUT label text) AS $$
BEGIN
    doubled := a * 2;
    label := 'n' || a;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM poly_out(21);
SELECT (poly_out(5)).label;

CREATE FUNCTION poly_one_out(a int, OUT r text) AS $$
BEGIN
    r := repeat('x', a);
    RETURN;
END;
$$ LANGUAGE plqxsql;
SELECT poly_one_out(3);
-- The OUT parameter may come first, and a bare RETURN returns it.
CREATE FUNCTION poly_out_first(OUT r int, a int) AS $$
BEGIN
    r := a + 1;
    RETURN;
    r := 0;
END;
$$ LANGUAGE plqxsql;
SELECT poly_out_first(41);

CREATE FUNCTION poly_inout(INOUT x int, INOUT y text) AS $$
BEGIN
    x := x + 1;
    y := y || '!';
END;
$$ LANGUAGE plqxsql;
SELECT * FROM poly_inout(1, 'hi');
-- RETURN with a value in a function with OUT parameters is refused.
CREATE FUNCTION poly_out_bad(OUT x int) AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plqxsql;

-- Defaults and named notation.
CREATE FUNCTION poly_defaults(a int, b int DEFAULT 10, c text DEFAULT 'c') RETURNS text AS $$
BEGIN
    RETURN a || ' ' || b || ' ' || c;
END;
$$ LANGUAGE plqxsql;
SELECT poly_defaults(1), poly_defaults(1, 2), poly_defaults(1, 2, 'z');

-- VARIADIC: the arguments arrive as an array.
CREATE FUNCTION poly_sum(VARIADIC nums numeric[]) RETURNS numeric AS $$
DECLARE
    s numeric := 0;
    x numeric;
BEGIN
    FOREACH x IN ARRAY nums LOOP
        s := s + x;
    END LOOP;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT poly_sum(1, 2, 3.5), poly_sum(VARIADIC ARRAY[10, 20]);

-- Polymorphic types, resolved per call: one compiled form per actual type.
CREATE FUNCTION poly_first(a anyarray) RETURNS anyelement AS $$
DECLARE
    v a%TYPE;
BEGIN
    v := a;
    RETURN v[array_lower(v, 1)];
END;
$$ LANGUAGE plqxsql;
SELECT poly_first(ARRAY[3, 2, 1]), poly_first(ARRAY['x', 'y']), poly_first(ARRAY[1.5, 2.5]);
CREATE FUNCTION poly_pair(a anyelement, b anyelement) RETURNS anyarray AS $$
DECLARE t text := qx_typeof(a)::text;
BEGIN
    RETURN ARRAY[a, b];
END;
$$ LANGUAGE plqxsql;
SELECT poly_pair(1, 2), poly_pair('a'::text, 'b'), poly_pair(true, false);
-- The same session alternates between the types.
SELECT poly_first(ARRAY[7]), poly_first(ARRAY['seven'::text]), poly_first(ARRAY[8]);
CREATE FUNCTION poly_out_any(a anyelement, OUT same anyelement, OUT kind text) AS $$
BEGIN
    same := a;
    kind := qx_typeof(a)::text;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM poly_out_any(4.5::numeric);
SELECT * FROM poly_out_any('t'::text);

-- Row results: a composite type and a RECORD.
CREATE TYPE poly_pt AS (x int, y int);
CREATE FUNCTION poly_mkpt(a int) RETURNS poly_pt AS $$
DECLARE p poly_pt;
BEGIN
    p.x := a;
    p.y := a * 2;
    RETURN p;
END;
$$ LANGUAGE plqxsql;
SELECT poly_mkpt(3), (poly_mkpt(4)).y;
CREATE FUNCTION poly_rec() RETURNS record AS $$
DECLARE r record;
BEGIN
    SELECT 1 AS a, 'b'::text AS b INTO r;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM poly_rec() AS (a int, b text);
CREATE FUNCTION poly_badrow() RETURNS poly_pt AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plqxsql;
SELECT poly_badrow();

DROP FUNCTION poly_out(int);
DROP FUNCTION poly_one_out(int);
DROP FUNCTION poly_out_first(int);
DROP FUNCTION poly_inout(int, text);
DROP FUNCTION poly_defaults(int, int, text);
DROP FUNCTION poly_sum(numeric[]);
DROP FUNCTION poly_first(anyarray);
DROP FUNCTION poly_pair(anyelement, anyelement);
DROP FUNCTION poly_out_any(anyelement);
DROP FUNCTION poly_mkpt(int);
DROP FUNCTION poly_rec();
DROP FUNCTION poly_badrow();
DROP TYPE poly_pt;
