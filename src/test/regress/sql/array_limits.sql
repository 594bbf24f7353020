--
-- Array assignment at and past the limits of int4 subscripts and of the
-- element count: the new bounds are computed without wrapping, a result that
-- does not fit is refused, and the session goes on.
--
CREATE TABLE arrlim (a int4[]);
INSERT INTO arrlim VALUES ('{1,2,3}');
-- Far below the lower bound, element and slice; far past both ends at once.
UPDATE arrlim SET a[-2147483648] = 7;
UPDATE arrlim SET a[-2147483647] = 7;
UPDATE arrlim SET a[-2147483646] = 7;
UPDATE arrlim SET a[-2147483648:-2147483647] = '{1,2}';
UPDATE arrlim SET a[-2147483648:2147483647] = '{1,2}';
SELECT a, array_dims(a) FROM arrlim;

-- One assignment to a stored array, by SQL: the new dimensions or the error.
CREATE FUNCTION arrlim_try(base int4[], target text, val text) RETURNS text LANGUAGE plqxsql AS $$
DECLARE
    result text;
BEGIN
    UPDATE arrlim SET a = base;
    EXECUTE 'UPDATE arrlim SET a' || target || ' = ' || quote_literal(val);
    SELECT array_dims(a) || ' ' || CASE WHEN array_ndims(a) = 1 THEN a[array_upper(a, 1)]::text ELSE a::text END
    INTO result FROM arrlim;
    RETURN result;
EXCEPTION WHEN others THEN
    RETURN SQLSTATE || ' ' || SQLERRM;
END $$;

-- The result gives the new dimensions and the last element (the whole value for
-- two dimensions).
SELECT base, target, val, arrlim_try(base::int4[], target, val) AS result
FROM (VALUES
    -- one dimension, one element
    ('{1,2,3}', '[-2147483648]', '7'),
    ('{1,2,3}', '[-2147483647]', '7'),
    ('{1,2,3}', '[-2147483646]', '7'),
    ('{1,2,3}', '[2147483647]', '7'),
    ('{1,2,3}', '[2147483646]', '7'),
    ('[-2147483648:-2147483646]={1,2,3}', '[-2147483648]', '7'),
    ('[-2147483648:-2147483646]={1,2,3}', '[-2147483645]', '7'),
    ('[-2147483648:-2147483646]={1,2,3}', '[2147483647]', '7'),
    ('[2147483645:2147483647]={1,2,3}', '[2147483647]', '7'),
    ('[2147483645:2147483647]={1,2,3}', '[2147483644]', '7'),
    ('[2147483645:2147483647]={1,2,3}', '[-2147483648]', '7'),
    ('{}', '[-2147483648]', '7'),
    ('{}', '[2147483647]', '7'),
    -- one dimension, a slice
    ('{1,2,3}', '[-2147483648:-2147483647]', '{8,9}'),
    ('{1,2,3}', '[-2147483648:2147483647]', '{8,9}'),
    ('{1,2,3}', '[2147483646:2147483647]', '{8,9}'),
    ('{1,2,3}', '[-2147483647:-2147483648]', '{8,9}'),
    ('{1,2,3}', '[134217726:134217727]', '{8,9}'),
    ('{1,2,3}', '[134217727:134217728]', '{8,9}'),
    ('{1,2,3}', '[-134217723:-134217722]', '{8,9}'),
    ('{1,2,3}', '[-134217724:-134217723]', '{8,9}'),
    ('[-2147483648:-2147483646]={1,2,3}', '[-2147483648:-2147483647]', '{8,9}'),
    ('[-2147483648:-2147483646]={1,2,3}', '[-2147483645:-2147483644]', '{8,9}'),
    ('[2147483645:2147483647]={1,2,3}', '[2147483646:2147483647]', '{8,9}'),
    ('[2147483645:2147483647]={1,2,3}', '[2147483643:2147483644]', '{8,9}'),
    ('[2147483645:2147483647]={1,2,3}', '[-2147483648:-2147483647]', '{8,9}'),
    ('{}', '[-2147483648:-2147483647]', '{8,9}'),
    ('{}', '[2147483646:2147483647]', '{8,9}'),
    ('{}', '[-2147483648:2147483647]', '{8,9}'),
    ('{}', '[2147483647:2147483647]', '{8,9}'),
    ('{}', '[1:3]', '{8,9}'),
    -- two dimensions, which cannot grow
    ('[2147483646:2147483647][1:2]={{1,2},{3,4}}', '[2147483647][2]', '9'),
    ('[2147483646:2147483647][1:2]={{1,2},{3,4}}', '[2147483647][3]', '9'),
    ('[-2147483648:-2147483647][1:2]={{1,2},{3,4}}', '[-2147483648][1]', '9'),
    ('[-2147483648:-2147483647][1:2]={{1,2},{3,4}}', '[2147483647][1]', '9'),
    ('[2147483646:2147483647][1:2]={{1,2},{3,4}}', '[2147483647:2147483647][1:2]', '{8,9}'),
    ('[2147483646:2147483647][1:2]={{1,2},{3,4}}', '[2147483647:2147483647][2:3]', '{8,9}'),
    ('[1:2][2147483646:2147483647]={{1,2},{3,4}}', '[2:2]', '{8,9}'),
    ('[1:2][-2147483648:-2147483647]={{1,2},{3,4}}', '[1:1][-2147483648:-2147483648]', '{8}')
) AS cases (base, target, val);

-- Reading at the top subscript of an array that ends there.
SELECT ('[2147483646:2147483647]={1,2}'::int4[])[2147483647] AS top,
       ('[2147483646:2147483647]={1,2}'::int4[])[2147483646:2147483647] AS top_slice,
       ('[1:2][2147483646:2147483647]={{1,2},{3,4}}'::int4[])[2][2147483647] AS top_cell;

-- The same through the procedural language's element assignment. The element
-- count is limited to 134217727 (here and for the slices above): the exact
-- limit in either direction is accepted, one past it refused.
DO $$
DECLARE
    a int4[];
    sub int4;
BEGIN
    FOREACH sub IN ARRAY ARRAY[-2147483648, -2147483647, -2147483646, 2147483647,
                               134217727, 134217728, -134217723, -134217724] LOOP
        a := '{1,2,3}';
        BEGIN
            a[sub] := 7;
            RAISE NOTICE 'a[%] := 7 gives %, length %', sub, array_dims(a), array_length(a, 1);
        EXCEPTION WHEN others THEN
            RAISE NOTICE 'a[%] := 7: % %', sub, SQLSTATE, SQLERRM;
        END;
    END LOOP;
END $$;

-- A fixed-length array (a point is two float8 elements, subscripts 0 and 1):
-- a subscript whose byte offset passes int4 is out of range, not wrapped.
CREATE TABLE arrlim_point (p point);
INSERT INTO arrlim_point VALUES ('(1,2)');
UPDATE arrlim_point SET p[1] = 5;
UPDATE arrlim_point SET p[2] = 5;
UPDATE arrlim_point SET p[536870912] = 5;
UPDATE arrlim_point SET p[1073741824] = 5;
UPDATE arrlim_point SET p[2147483647] = 5;
UPDATE arrlim_point SET p[-1] = 5;
SELECT p FROM arrlim_point;
DROP TABLE arrlim_point;

-- Arrays built from bounds that are given or computed: the last subscript of
-- every dimension (lower bound + length - 1) must be an int4. A result that
-- ends exactly at 2147483647 is built, reads back from its text and has its
-- subscripts; one that would end past it is refused with 22003, as appending
-- past the top is.
CREATE FUNCTION arrlim_build(expr text) RETURNS text LANGUAGE plqxsql AS $$
DECLARE
    a int4[];
    subs text;
BEGIN
    EXECUTE 'SELECT ' || expr INTO a;
    SELECT string_agg(s::text, ',') INTO subs FROM generate_subscripts(a, 1) s;
    RETURN a::text || ' reads back ' || (a::text::int4[] = a)::text || ', subscripts ' || coalesce(subs, '-');
EXCEPTION WHEN others THEN
    RETURN SQLSTATE || ' ' || SQLERRM;
END $$;

SELECT expr, arrlim_build(expr) AS result
FROM (VALUES
    ('array_fill(7, ARRAY[1], ARRAY[2147483647])'),
    ('array_fill(7, ARRAY[2], ARRAY[2147483646])'),
    ('array_fill(7, ARRAY[2], ARRAY[2147483647])'),
    ('array_fill(NULL::int4, ARRAY[2], ARRAY[2147483647])'),
    ('array_fill(7, ARRAY[2, 1], ARRAY[1, 2147483647])'),
    ('array_fill(7, ARRAY[1, 2], ARRAY[1, 2147483647])'),
    ('array_fill(7, ARRAY[2], ARRAY[-2147483648])'),
    ('array_cat(''[2147483646:2147483646]={1}''::int4[], ''{2}'')'),
    ('array_cat(''[2147483647:2147483647]={1}''::int4[], ''{2}'')'),
    ('''[2147483647:2147483647]={1}''::int4[] || ''{2}''::int4[]'),
    ('''{1}''::int4[] || ''[2147483647:2147483647]={2}''::int4[]'),
    ('array_cat(''{1,2}''::int4[], ''[2147483647:2147483647][1:2]={{3,4}}'')'),
    ('array_cat(''[2147483647:2147483647][1:2]={{3,4}}''::int4[], ''{1,2}'')'),
    ('array_cat(''[2147483646:2147483646][1:2]={{3,4}}''::int4[], ''{1,2}'')'),
    ('array_prepend(0, ''[2147483646:2147483646]={1}'')'),
    ('array_prepend(0, ''[2147483647:2147483647]={1}'')'),
    ('0 || ''[2147483647:2147483647]={1}''::int4[]'),
    ('array_append(''[2147483646:2147483646]={1}'', 2)'),
    ('array_append(''[2147483647:2147483647]={1}'', 2)'),
    ('array_prepend(0, ''[-2147483648:-2147483648]={1}'')'),
    -- a bound in the text form that is no int4 is refused, not wrapped
    ('''[2147483647:2147483647]={1}''::int4[]'),
    ('''[2147483648:2147483648]={1}''::int4[]'),
    ('''[1:2147483648]={1}''::int4[]'),
    ('''[-2147483648:-2147483648]={1}''::int4[]'),
    ('''[-2147483649:-2147483649]={1}''::int4[]'),
    ('''[99999999999999999999:1]={1}''::int4[]')
) AS cases (expr);
DROP FUNCTION arrlim_build(text);
-- A dimension of length 0 has no last subscript: any lower bound will do.
SELECT array_fill(7, ARRAY[0], ARRAY[2147483647]) AS zero_length;

-- Slice assignment to an empty array: a source too small for the slice is
-- refused as such (2202E) before the slice's size meets the element limit,
-- at the limit and past it, in one dimension or two.
CREATE TABLE arrlim_empty (z int4[]);
INSERT INTO arrlim_empty VALUES ('{}');
UPDATE arrlim_empty SET z[1:134217727] = '{1,2}';
UPDATE arrlim_empty SET z[1:134217728] = '{1,2}';
UPDATE arrlim_empty SET z[-2147483648:2147483647] = '{1,2}';
UPDATE arrlim_empty SET z[1:2][1:134217728] = '{1,2}';
UPDATE arrlim_empty SET z[1:1][1:2] = '{1,2}';
SELECT z, array_dims(z) FROM arrlim_empty;
DROP TABLE arrlim_empty;

-- The session, and the server, are still there.
SELECT a FROM arrlim;
DROP FUNCTION arrlim_try(int4[], text, text);
DROP TABLE arrlim;
