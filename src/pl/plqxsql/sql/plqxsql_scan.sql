--
-- How a body is cut into tokens: backslashes in string constants under
-- standard_conforming_strings, and shift and containment operators next to
-- block and loop labels
--
-- The setting on: a plain constant keeps its backslash, E'...' escapes.
SET standard_conforming_strings = on;
CREATE FUNCTION scan_str() RETURNS text AS $$
DECLARE
    plain text;
    esc text;
BEGIN
    BEGIN
        RAISE EXCEPTION 'a\nb';
    EXCEPTION WHEN raise_exception THEN
        plain := SQLERRM;
    END;
    BEGIN
        RAISE EXCEPTION E'a\nb';
    EXCEPTION WHEN raise_exception THEN
        esc := SQLERRM;
    END;
    RETURN length(plain) || ' ' || length(esc) || ' ' || plain || ' ' || (esc = E'a\nb') || ' '
        || length('a\nb');
END;
$$ LANGUAGE plqxsql;
SELECT scan_str();
-- The setting off: a plain constant escapes too, and \' does not end it.
SET standard_conforming_strings = off;
SET escape_string_warning = off;
CREATE FUNCTION scan_str_off() RETURNS text AS $$
DECLARE
    plain text;
    q text := 'x\';y';
BEGIN
    BEGIN
        RAISE EXCEPTION 'a\nb\'c';
    EXCEPTION WHEN raise_exception THEN
        plain := SQLERRM;
    END;
    RETURN length(plain) || ' ' || (plain = E'a\nb''c') || ' ' || q || ' ' || length(q);
END;
$$ LANGUAGE plqxsql;
SELECT scan_str_off();
RESET escape_string_warning;
RESET standard_conforming_strings;
-- <<, >>, <<=, >>= and <<| in expressions, beside real labels.
CREATE FUNCTION scan_ops(a inet, b int) RETURNS text AS $$
<<blk>>
DECLARE
    r text := '';
    n int := b<<2;
BEGIN
    <<lp>>
    FOR i IN 1..b>>1 LOOP
        r := r || (a << inet '10.0.0.0/8')::text || (a <<= inet '10.1.0.0/16')::text
               || (inet '10.0.0.0/8' >> a)::text || (inet '10.1.0.0/16'>>=a)::text || ',';
        r := r || (blk.n >> 1)::text || ',' || (b<<1)::text || ',' || (B'0011' << 1)::text || ',';
        r := r || (box '((0,0),(1,1))' <<| box '((0,2),(1,3))')::text || (point '(0,5)'<<|point '(0,1)')::text;
        EXIT lp WHEN i<<1 >= 2;
    END LOOP lp;
    <<inner>>
    BEGIN
        IF n>>1 >= b THEN
            r := r || ',' || (inet '10.0.0.0/8'>>=inet '10.0.0.0/8')::text;
        END IF;
    END inner;
    RETURN r;
END blk;
$$ LANGUAGE plqxsql;
SELECT scan_ops('10.1.2.3', 4);
SELECT scan_ops('192.168.0.1', 2);
-- A shift operator where a statement begins is no label.
CREATE FUNCTION scan_not_label() RETURNS void AS $$
BEGIN
    <<= 1;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION scan_not_label() RETURNS void AS $$
BEGIN
    >>= 1;
END;
$$ LANGUAGE plqxsql;
-- A quoted name keeps its case, is never a keyword, and its doubled quotes
-- stand for one: the same name where the SQL of a statement uses it.
CREATE FUNCTION scan_quoted_names() RETURNS text AS $$
DECLARE
    "say ""hi""" text := 'quoted';
    "Begin" int := 2;
    "x""" int := 3;
BEGIN
    RETURN "say ""hi""" || ' ' || "Begin" * "x""";
END;
$$ LANGUAGE plqxsql;
SELECT scan_quoted_names();
-- A dollar quote whose closing tag ends the body is closed; one a character
-- short of its tag is not.
DO $body$BEGIN PERFORM $q$x$q$$body$;
DO $body$BEGIN PERFORM $q$x$q$body$;
-- Numbers with a fraction or an exponent, and a range between numbers
-- ("1..3" is no "1." before ".3").
CREATE FUNCTION scan_numbers() RETURNS text AS $$
DECLARE
    r text := '';
BEGIN
    FOR i IN 1..3 LOOP
        r := r || i || ',';
    END LOOP;
    RETURN r || (1.5e2 + 2E-1 + .5 + 3.)::text || ',' || 1e+1;
END;
$$ LANGUAGE plqxsql;
SELECT scan_numbers();
-- Block comments nest ("/*/" opens one); text right after the outer end is
-- the next token.
CREATE FUNCTION scan_comments() RETURNS text AS $$
DECLARE
    x int := 5;
BEGIN
    RETURN /* a /* b */ c */x/* d */+/* e /* f */*/1 || /**/'|'/* g
    /* h */ i */|| x;
/*/ j */END;
$$ LANGUAGE plqxsql;
SELECT scan_comments();
DO $$BEGIN /* a /* b */ c */PERFORM 1; END$$;
DO $$BEGIN /* a /* b */ END$$;
-- "<<" and ">>" as the very last characters of a body.
DO $$BEGIN PERFORM 1 <<$$;
DO $$BEGIN PERFORM 1 >>$$;
DO $$BEGIN END;<<$$;
DO $$BEGIN END;>>$$;
DO $$<<lbl>>$$;
DO $$<<$$;
DO $$>>$$;
DO $$BEGIN PERFORM 1 <<=$$;
DO $$BEGIN PERFORM 1 >>=$$;
DROP FUNCTION scan_str();
DROP FUNCTION scan_str_off();
DROP FUNCTION scan_ops(inet, int);
DROP FUNCTION scan_quoted_names();
DROP FUNCTION scan_numbers();
DROP FUNCTION scan_comments();
