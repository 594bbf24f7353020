--
-- PL/qxSQL set-returning functions: RETURN NEXT, RETURN QUERY, SETOF and TABLE
--
CREATE TABLE srf_t (id int, name text);
INSERT INTO srf_t VALUES (1, 'a'), (2, 'b'), (3, 'c');

CREATE FUNCTION srf_ints(n int) RETURNS SETOF int AS $$
BEGIN
    FOR i IN 1..n LOOP
        RETURN NEXT i * i;
    END LOOP;
    RETURN NEXT NULL;
    RETURN;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_ints(4);
SELECT srf_ints(2);
-- No row at all is an empty set.
SELECT count(*) FROM srf_ints(0);

-- SETOF a table's row type: RETURN NEXT of a row variable and RETURN QUERY, mixed.
CREATE FUNCTION srf_rows(k int) RETURNS SETOF srf_t AS $$
DECLARE r srf_t%ROWTYPE;
BEGIN
    FOR r IN SELECT * FROM srf_t WHERE id <= k ORDER BY id LOOP
        r.name := upper(r.name);
        RETURN NEXT r;
    END LOOP;
    RETURN QUERY SELECT id + 10, name FROM srf_t WHERE id > k ORDER BY id;
    RETURN QUERY SELECT 99, 'found was ' || found;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_rows(2);

-- RETURNS TABLE: the columns are OUT parameters, RETURN NEXT without an expression.
CREATE FUNCTION srf_table(n int) RETURNS TABLE (k int, sq bigint, label text) AS $$
BEGIN
    FOR i IN 1..n LOOP
        k := i;
        sq := i * i;
        label := 'row ' || i;
        RETURN NEXT;
    END LOOP;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_table(3);
SELECT label FROM srf_table(5) WHERE sq > 10;

-- SETOF record with a column list at the call.
CREATE FUNCTION srf_record() RETURNS SETOF record AS $$
BEGIN
    RETURN QUERY SELECT id, name FROM srf_t ORDER BY id DESC;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_record() AS (id int, name text);

-- A query of the wrong shape is an error; RETURN NEXT outside a set function is refused at CREATE.
CREATE FUNCTION srf_badshape() RETURNS SETOF srf_t AS $$
BEGIN
    RETURN QUERY SELECT 1;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_badshape();
CREATE FUNCTION srf_notset() RETURNS int AS $$ BEGIN RETURN NEXT 1; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION srf_retvalue() RETURNS SETOF int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plqxsql;

-- RETURN QUERY takes the query's columns as they are: each must have the
-- result column's type (a type modifier must match too, unless the result
-- column has none), else the statement fails; nothing is cast or rounded.
CREATE FUNCTION srf_round() RETURNS TABLE (n int) AS $$
BEGIN
    RETURN QUERY SELECT 1.7::numeric;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_round();
-- The shape checker: the query runs in a function of (int, bigint, varchar)
-- and the outcome is the rows or the error's code, message and detail.
CREATE FUNCTION srf_typed(q text) RETURNS TABLE (n int, b bigint, v varchar) AS $$
BEGIN
    RETURN QUERY EXECUTE q;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION srf_try(q text) RETURNS text AS $$
DECLARE
    st text;
    msg text;
    det text;
BEGIN
    RETURN (SELECT coalesce(string_agg(t::text, ' '), 'no rows') FROM srf_typed(q) t);
EXCEPTION WHEN others THEN
    GET STACKED DIAGNOSTICS st = RETURNED_SQLSTATE, msg = MESSAGE_TEXT, det = DETAIL_TEXT;
    RETURN st || ' ' || msg || ': ' || det;
END;
$$ LANGUAGE plqxsql;
SELECT q, srf_try(q) FROM (VALUES
    ('SELECT 1, 2::bigint, ''x''::varchar'),
    ('SELECT 1, 2::bigint, ''abc''::varchar(3)'),
    ('SELECT NULL::int, NULL::bigint, NULL::varchar'),
    ('SELECT 1, 2::bigint, ''x''::varchar WHERE false'),
    ('SELECT 1.7::numeric, 2::bigint, ''x''::varchar'),
    ('SELECT ''5''::text, 2::bigint, ''x''::varchar'),
    ('SELECT 1, 2, ''x''::varchar'),
    ('SELECT 1, 2::bigint, ''x''::text'),
    ('SELECT 1, 2::bigint, ''x''::varchar, 4'),
    ('SELECT 1, 2::bigint'),
    ('SELECT 1.5, 2::bigint, ''x''::varchar WHERE false')
) AS c(q);
-- A result column with a modifier takes only that modifier; a table's
-- dropped column is skipped on the result's side and comes out as nothing.
CREATE TABLE srf_mod (id int, gone text, code varchar(3));
ALTER TABLE srf_mod DROP COLUMN gone;
INSERT INTO srf_mod VALUES (1, 'abc');
CREATE FUNCTION srf_mod_rows(wide boolean) RETURNS SETOF srf_mod AS $$
BEGIN
    RETURN QUERY SELECT * FROM srf_mod;
    RETURN QUERY SELECT 2, 'de'::varchar(3);
    IF wide THEN
        RETURN QUERY SELECT 3, 'fghi'::varchar(4);
    END IF;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_mod_rows(false);
SELECT * FROM srf_mod_rows(true);
-- A set of scalars: the query's one column must be of the set's type.
CREATE FUNCTION srf_bigints() RETURNS SETOF bigint AS $$
BEGIN
    RETURN QUERY SELECT 7::bigint;
    RETURN QUERY SELECT 8;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_bigints();
-- RETURN NEXT of a record follows the same rule, for a record variable and
-- for a row expression; a row variable is of the result's type already.
CREATE FUNCTION srf_next(k int) RETURNS SETOF srf_t AS $$
DECLARE
    r record;
    t srf_t;
BEGIN
    SELECT 1 AS id, 'one'::text AS name INTO r;
    RETURN NEXT r;
    t := ROW(2, 'two');
    RETURN NEXT t;
    RETURN NEXT ROW(3, 'three'::text);
    IF k = 1 THEN
        SELECT 4 AS id, 'four'::varchar AS name INTO r;
        RETURN NEXT r;
    ELSIF k = 2 THEN
        RETURN NEXT ROW(5::bigint, 'five'::text);
    ELSIF k = 3 THEN
        SELECT 6 AS id, 'six'::text AS name, 0 AS extra INTO r;
        RETURN NEXT r;
    END IF;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM srf_next(0);
SELECT * FROM srf_next(1);
SELECT * FROM srf_next(2);
SELECT * FROM srf_next(3);

-- A set function in the target list, called once per row.
SELECT id, srf_ints(id) FROM srf_t ORDER BY 1, 2;

DROP FUNCTION srf_ints(int);
DROP FUNCTION srf_rows(int);
DROP FUNCTION srf_table(int);
DROP FUNCTION srf_record();
DROP FUNCTION srf_badshape();
DROP FUNCTION srf_round();
DROP FUNCTION srf_try(text);
DROP FUNCTION srf_typed(text);
DROP FUNCTION srf_mod_rows(boolean);
DROP FUNCTION srf_bigints();
DROP FUNCTION srf_next(int);
DROP TABLE srf_mod;
DROP TABLE srf_t;
