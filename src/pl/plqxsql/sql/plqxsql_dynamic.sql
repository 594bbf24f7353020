--
-- PL/qxSQL dynamic SQL: EXECUTE with INTO and USING, FOR ... IN EXECUTE, RETURN QUERY EXECUTE
--
CREATE TABLE dyn_t (id int, name text);
INSERT INTO dyn_t VALUES (1, 'one'), (2, 'two'), (3, 'three');
-- Texts built with the quoting functions; the values bound through USING; INTO [STRICT].
CREATE FUNCTION dyn_basic(tbl text, k int) RETURNS text AS $$
DECLARE
    n text;
    c bigint;
    r record;
BEGIN
    EXECUTE 'SELECT name FROM ' || quote_ident(tbl) || ' WHERE id = $1' INTO n USING k;
    EXECUTE format('SELECT count(*) FROM %I WHERE id > $1 AND name <> $2', tbl) USING k, 'x' INTO c;
    EXECUTE 'SELECT * FROM ' || quote_ident(tbl) || ' WHERE id = ' || k INTO STRICT r;
    RETURN n || ' ' || c || ' ' || r.name || ' ' || found;
END;
$$ LANGUAGE plqxsql;
SELECT dyn_basic('dyn_t', 2);
-- STRICT with no row or many rows; a null text is an error; a SELECT without INTO is thrown away.
CREATE FUNCTION dyn_strict(q text) RETURNS int AS $$
DECLARE v int;
BEGIN
    EXECUTE q INTO STRICT v;
    RETURN v;
END;
$$ LANGUAGE plqxsql;
SELECT dyn_strict('SELECT id FROM dyn_t WHERE id = 3');
SELECT dyn_strict('SELECT id FROM dyn_t WHERE id > 5');
SELECT dyn_strict('SELECT id FROM dyn_t');
SELECT dyn_strict(NULL);
DO $$ BEGIN EXECUTE 'SELECT * FROM dyn_t'; END $$;
-- Statements that change rows set FOUND and ROW_COUNT; DDL runs too.
CREATE FUNCTION dyn_dml() RETURNS text AS $$
DECLARE
    c bigint;
    r text := '';
    names text;
BEGIN
    EXECUTE 'CREATE TEMP TABLE dyn_tmp AS SELECT * FROM dyn_t';
    EXECUTE 'UPDATE dyn_tmp SET name = upper(name) WHERE id >= $1' USING 2;
    GET DIAGNOSTICS c = ROW_COUNT;
    r := c || ' ' || found;
    EXECUTE 'DELETE FROM dyn_tmp WHERE id > 100';
    GET DIAGNOSTICS c = ROW_COUNT;
    r := r || ' ' || c || ' ' || found;
    EXECUTE 'SELECT string_agg(name, '','' ORDER BY id) FROM dyn_tmp' INTO names;
    EXECUTE 'DROP TABLE dyn_tmp';
    RETURN r || ' ' || names;
END;
$$ LANGUAGE plqxsql;
SELECT dyn_dml();
-- Injection attempts through USING stay values: the table survives.
CREATE FUNCTION dyn_lookup(v text) RETURNS bigint AS $$
DECLARE c bigint;
BEGIN
    EXECUTE 'SELECT count(*) FROM dyn_t WHERE name = $1' INTO c USING v;
    RETURN c;
END;
$$ LANGUAGE plqxsql;
SELECT dyn_lookup('one'), dyn_lookup('x''; DROP TABLE dyn_t; --'), dyn_lookup('one'' OR ''1''=''1');
SELECT count(*) FROM dyn_t;
-- The quoting functions keep a name or a value one token.
CREATE FUNCTION dyn_quoted(v text) RETURNS bigint AS $$
DECLARE c bigint;
BEGIN
    EXECUTE 'SELECT count(*) FROM dyn_t WHERE name = ' || quote_literal(v) INTO c;
    RETURN c;
END;
$$ LANGUAGE plqxsql;
SELECT dyn_quoted('two'), dyn_quoted('x''; DROP TABLE dyn_t; --');
SELECT count(*) FROM dyn_t;
SELECT quote_nullable(NULL::text), format('%I.%L', 'Odd Name', 'it''s');
-- FOR over a dynamic query, RETURN QUERY EXECUTE.
CREATE FUNCTION dyn_loop(minid int) RETURNS text AS $$
DECLARE
    r record;
    s text := '';
BEGIN
    FOR r IN EXECUTE 'SELECT id, name FROM dyn_t WHERE id >= $1 ORDER BY id' USING minid LOOP
        s := s || r.id || r.name || ' ';
    END LOOP;
    RETURN s || found;
END;
$$ LANGUAGE plqxsql;
SELECT dyn_loop(2), dyn_loop(10);
CREATE FUNCTION dyn_rows(col text) RETURNS SETOF text AS $$
BEGIN
    RETURN QUERY EXECUTE format('SELECT %I::text FROM dyn_t ORDER BY id DESC', col);
END;
$$ LANGUAGE plqxsql;
SELECT * FROM dyn_rows('name');
SELECT * FROM dyn_rows('no_such_column');
DROP FUNCTION dyn_basic(text, int);
DROP FUNCTION dyn_strict(text);
DROP FUNCTION dyn_dml();
DROP FUNCTION dyn_lookup(text);
DROP FUNCTION dyn_quoted(text);
DROP FUNCTION dyn_loop(int);
DROP FUNCTION dyn_rows(text);
DROP TABLE dyn_t;
