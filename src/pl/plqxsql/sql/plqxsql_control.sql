--
-- PL/qxSQL control flow: IF, CASE, RETURN
--
CREATE FUNCTION ctl_if(n int) RETURNS text AS $$
BEGIN
    IF n IS NULL THEN
        RETURN 'null';
    ELSIF n < 0 THEN
        RETURN 'negative';
    ELSEIF n = 0 THEN
        RETURN 'zero';
    ELSE
        IF n > 100 THEN
            RETURN 'big';
        END IF;
    END IF;
    RETURN 'positive';
END;
$$ LANGUAGE plqxsql;
SELECT n, ctl_if(n) FROM (VALUES (NULL::int), (-5), (0), (7), (1000)) v(n);

-- Searched and simple CASE; a simple CASE's WHEN takes a list; CASE expressions inside conditions.
CREATE FUNCTION ctl_case(n int) RETURNS text AS $$
DECLARE r text;
BEGIN
    CASE n % 3
        WHEN 0 THEN r := 'three';
        WHEN 1, 2 THEN r := 'other';
    END CASE;
    CASE
        WHEN n > 10 THEN r := r || ' large';
        WHEN CASE WHEN n = 5 THEN true ELSE false END THEN r := r || ' five';
        ELSE r := r || ' small';
    END CASE;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT n, ctl_case(n) FROM (VALUES (3), (5), (11), (1)) v(n);

-- No branch and no ELSE: 20000 "case not found".
CREATE FUNCTION ctl_case_missing(s text) RETURNS int AS $$
BEGIN
    CASE s WHEN 'a' THEN RETURN 1; WHEN 'b' THEN RETURN 2; END CASE;
    RETURN 0;
END;
$$ LANGUAGE plqxsql;
SELECT ctl_case_missing('b');
SELECT ctl_case_missing('z');
SELECT ctl_case_missing(NULL);

-- Falling off the end of a function that returns a value is an error (2F005).
CREATE FUNCTION ctl_noreturn(b bool) RETURNS int AS $$
BEGIN
    IF b THEN
        RETURN 1;
    END IF;
END;
$$ LANGUAGE plqxsql;
SELECT ctl_noreturn(true);
SELECT ctl_noreturn(false);

-- RETURN in a void function, and a value converted to the result type by its assignment cast.
CREATE TABLE ctl_log (msg text);
CREATE FUNCTION ctl_void(t text) RETURNS void AS $$
BEGIN
    IF t IS NULL THEN
        RETURN;
    END IF;
    INSERT INTO ctl_log VALUES (t);
END;
$$ LANGUAGE plqxsql;
SELECT ctl_void('a'), ctl_void(NULL), ctl_void('b');
SELECT * FROM ctl_log ORDER BY msg;
CREATE FUNCTION ctl_cast() RETURNS int AS $$
BEGIN
    RETURN 2.6;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION ctl_text_to_int() RETURNS int AS $$
DECLARE t text := '42';
BEGIN
    RETURN t;
END;
$$ LANGUAGE plqxsql;
SELECT ctl_cast(), ctl_text_to_int();

-- Strict functions are not called with a null; NULL; is a statement.
CREATE FUNCTION ctl_strict(a int) RETURNS int STRICT AS $$
BEGIN
    NULL;
    RETURN a * 2;
END;
$$ LANGUAGE plqxsql;
SELECT ctl_strict(4), ctl_strict(NULL) IS NULL AS is_null;

-- Comments of both kinds (nested), case-insensitive keywords, quoted identifiers.
CREATE FUNCTION ctl_lexical() RETURNS text AS $$
/* a comment /* nested */ still a comment */
DeClArE
    "Mixed" text := 'm'; -- a line comment
    s text := 'it''s; -- not a comment';
BeGiN
    ReTuRn "Mixed" || ' ' || s || ' ' || $q$dollar; quoted$q$;
EnD;
$$ LANGUAGE plqxsql;
SELECT ctl_lexical();
-- A simple CASE's test takes the type its value has each time: int, then text
-- in one call, and again in the next call of the same function.
CREATE FUNCTION ctl_case_types() RETURNS text AS $$
DECLARE
    r record;
    res text := '';
BEGIN
    FOR i IN 1..2 LOOP
        IF i = 1 THEN
            SELECT 2 AS v INTO r;
        ELSE
            SELECT 'b'::text AS v INTO r;
        END IF;
        CASE r.v
            WHEN '2' THEN res := res || 'int two;';
            WHEN 'b' THEN res := res || 'text b;';
        END CASE;
    END LOOP;
    RETURN res;
END;
$$ LANGUAGE plqxsql;
SELECT ctl_case_types();
SELECT ctl_case_types();

-- A recursive call whose test value has another type makes the WHEN plans for
-- its type; the outer call's next CASE makes them again for its own.
CREATE FUNCTION ctl_case_rec(depth int) RETURNS text AS $$
DECLARE
    r record;
    res text := '';
BEGIN
    FOR i IN 1..2 LOOP
        IF depth % 2 = 1 THEN
            SELECT 1 AS v INTO r;
        ELSE
            SELECT '1'::text AS v INTO r;
        END IF;
        CASE r.v
            WHEN '1' THEN res := res || 'one;';
            ELSE res := res || 'other;';
        END CASE;
        IF depth > 0 THEN
            res := res || '(' || ctl_case_rec(depth - 1) || ')';
        END IF;
    END LOOP;
    RETURN res;
END;
$$ LANGUAGE plqxsql;
SELECT ctl_case_rec(1);
SELECT ctl_case_rec(2);

DROP TABLE ctl_log;
DROP FUNCTION ctl_if(int);
DROP FUNCTION ctl_case(int);
DROP FUNCTION ctl_case_missing(text);
DROP FUNCTION ctl_case_types();
DROP FUNCTION ctl_case_rec(int);
DROP FUNCTION ctl_noreturn(bool);
DROP FUNCTION ctl_void(text);
DROP FUNCTION ctl_cast();
DROP FUNCTION ctl_text_to_int();
DROP FUNCTION ctl_strict(int);
DROP FUNCTION ctl_lexical();
