--
-- PL/qxSQL: SQL statements in functions, INTO [STRICT], PERFORM, FOUND, GET DIAGNOSTICS
--
CREATE TABLE sql_t (id int PRIMARY KEY, name text, n int DEFAULT 0);
INSERT INTO sql_t VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', 30);

-- SELECT INTO takes the first row; no row sets the targets to null; FOUND tells which.
CREATE FUNCTION sql_into(k int) RETURNS text AS $$
DECLARE
    nm text := 'unset';
    v int;
BEGIN
    SELECT name, n INTO nm, v FROM sql_t WHERE id >= k ORDER BY id;
    RETURN coalesce(nm, 'null') || ' ' || coalesce(v::text, 'null') || ' ' || found;
END;
$$ LANGUAGE plqxsql;
SELECT sql_into(2), sql_into(99);

-- STRICT: exactly one row, else P0002 or P0003.
CREATE FUNCTION sql_strict(lo int) RETURNS text AS $$
DECLARE nm text;
BEGIN
    SELECT name INTO STRICT nm FROM sql_t WHERE id >= lo;
    RETURN nm;
END;
$$ LANGUAGE plqxsql;
SELECT sql_strict(3);
SELECT sql_strict(4);
SELECT sql_strict(1);

-- INTO may stand at the end; values are converted to the targets' types.
CREATE FUNCTION sql_into_end() RETURNS text AS $$
DECLARE
    t text;
    i bigint;
BEGIN
    SELECT n, id FROM sql_t WHERE id = 1 INTO t, i;
    RETURN t || '/' || i;
END;
$$ LANGUAGE plqxsql;
SELECT sql_into_end();

-- INSERT/UPDATE/DELETE with RETURNING INTO, FOUND and ROW_COUNT.
CREATE FUNCTION sql_dml() RETURNS text AS $$
DECLARE
    r text := '';
    newid int;
    cnt bigint;
    rec record;
BEGIN
    INSERT INTO sql_t (id, name) VALUES (4, 'four') RETURNING id INTO newid;
    GET DIAGNOSTICS cnt = ROW_COUNT;
    r := r || 'ins ' || newid || ' ' || cnt || ' ' || found || '; ';
    UPDATE sql_t SET n = n + 1 WHERE id > 1;
    GET DIAGNOSTICS cnt = ROW_COUNT;
    r := r || 'upd ' || cnt || ' ' || found || '; ';
    UPDATE sql_t SET n = 0 WHERE id > 100;
    GET DIAGNOSTICS cnt := ROW_COUNT;
    r := r || 'upd none ' || cnt || ' ' || found || '; ';
    DELETE FROM sql_t WHERE id = 4 RETURNING * INTO rec;
    r := r || 'del ' || rec.name || ' ' || found || '; ';
    DELETE FROM sql_t WHERE id = 4;
    r := r || 'del again ' || found;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT sql_dml();
SELECT * FROM sql_t ORDER BY id;

-- An UPDATE with RETURNING INTO changes every row it matches (the target takes the first);
-- with STRICT more than one row is an error that undoes the statement.
CREATE TABLE sql_many (id int, x int);
INSERT INTO sql_many SELECT g, 0 FROM generate_series(1, 5) g;
CREATE FUNCTION sql_returning_all(strict_one bool) RETURNS text AS $$
DECLARE
    v int;
    c bigint;
BEGIN
    IF strict_one THEN
        UPDATE sql_many SET x = x + 10 RETURNING id INTO STRICT v;
    ELSE
        UPDATE sql_many SET x = x + 1 RETURNING id INTO v;
    END IF;
    GET DIAGNOSTICS c = ROW_COUNT;
    RETURN (v IS NOT NULL) || ' ' || c;
END;
$$ LANGUAGE plqxsql;
SELECT sql_returning_all(false);
SELECT sql_returning_all(true);
SELECT x, count(*) FROM sql_many GROUP BY x;
DROP TABLE sql_many;
DROP FUNCTION sql_returning_all(bool);
-- RESULT_OID is the inserted row's OID in a table that has them, 0 otherwise.
CREATE TABLE sql_oids (x int) WITH OIDS;
CREATE FUNCTION sql_result_oid() RETURNS text AS $$
DECLARE
    o oid;
    o2 oid;
    c int;
BEGIN
    INSERT INTO sql_oids VALUES (1);
    GET DIAGNOSTICS o = RESULT_OID, c = ROW_COUNT;
    INSERT INTO sql_t (id, name) VALUES (5, 'five');
    GET DIAGNOSTICS o2 = RESULT_OID;
    DELETE FROM sql_t WHERE id = 5;
    RETURN (o = (SELECT oid FROM sql_oids)) || ' ' || c || ' ' || o2;
END;
$$ LANGUAGE plqxsql;
SELECT sql_result_oid();
-- One INTO per statement.
CREATE FUNCTION sql_two_into() RETURNS int AS $$
DECLARE a int; b int;
BEGIN
    SELECT 1 INTO a FROM sql_t INTO b;
    RETURN a;
END;
$$ LANGUAGE plqxsql;

-- PERFORM throws the rows away and sets FOUND; a SELECT without INTO has nowhere to go.
CREATE FUNCTION sql_perform(k int) RETURNS bool AS $$
BEGIN
    PERFORM * FROM sql_t WHERE id = k;
    RETURN found;
END;
$$ LANGUAGE plqxsql;
SELECT sql_perform(1), sql_perform(99);
CREATE FUNCTION sql_nodest() RETURNS int AS $$
BEGIN
    SELECT 1;
    RETURN 0;
END;
$$ LANGUAGE plqxsql;
SELECT sql_nodest();

-- Variables are bound as values, never spliced into the text.
CREATE FUNCTION sql_binding(v text) RETURNS int AS $$
DECLARE c int;
BEGIN
    SELECT count(*) INTO c FROM sql_t WHERE name = v;
    RETURN c;
END;
$$ LANGUAGE plqxsql;
SELECT sql_binding('one'), sql_binding('x'' OR ''1''=''1');

-- Utility statements run too; the new table is used by the same function.
CREATE FUNCTION sql_utility() RETURNS int AS $$
DECLARE c int;
BEGIN
    CREATE TEMP TABLE sql_tmp (x int);
    INSERT INTO sql_tmp SELECT generate_series(1, 5);
    SELECT sum(x) INTO c FROM sql_tmp;
    DROP TABLE sql_tmp;
    RETURN c;
END;
$$ LANGUAGE plqxsql;
SELECT sql_utility(), sql_utility();

-- A function sees the rows its own statements changed; a stable function may not change any.
CREATE FUNCTION sql_readonly() RETURNS int STABLE AS $$
BEGIN
    UPDATE sql_t SET n = 0;
    RETURN 1;
END;
$$ LANGUAGE plqxsql;
SELECT sql_readonly();

-- The caller's privileges apply: a table the user may not read stays closed.
CREATE ROLE sql_user;
CREATE TABLE sql_secret (x int);
INSERT INTO sql_secret VALUES (42);
CREATE FUNCTION sql_peek() RETURNS int AS $$
DECLARE v int;
BEGIN
    SELECT x INTO v FROM sql_secret;
    RETURN v;
END;
$$ LANGUAGE plqxsql;
SET ROLE sql_user;
SELECT sql_peek();
RESET ROLE;
SELECT sql_peek();

DROP TABLE sql_t, sql_secret, sql_oids;
DROP FUNCTION sql_result_oid();
DROP FUNCTION sql_into(int);
DROP FUNCTION sql_strict(int);
DROP FUNCTION sql_into_end();
DROP FUNCTION sql_dml();
DROP FUNCTION sql_perform(int);
DROP FUNCTION sql_nodest();
DROP FUNCTION sql_binding(text);
DROP FUNCTION sql_utility();
DROP FUNCTION sql_readonly();
DROP FUNCTION sql_peek();
DROP ROLE sql_user;
-- An expression evaluated without the executor is made again when what its plan used changes
-- meanwhile: here the SQL function inlined into it, replaced between two evaluations of one call.
CREATE FUNCTION sql_k() RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT 1';
CREATE FUNCTION sql_replanned() RETURNS text AS $$
DECLARE
    seen text := '';
BEGIN
    FOR i IN 1..3 LOOP
        seen := seen || sql_k() || ' ';
        EXECUTE format('CREATE OR REPLACE FUNCTION sql_k() RETURNS int LANGUAGE sql IMMUTABLE AS %L',
                       'SELECT ' || (i + 1));
    END LOOP;
    RETURN seen;
END;
$$ LANGUAGE plqxsql;
SELECT sql_replanned();
DROP FUNCTION sql_replanned();
DROP FUNCTION sql_k();
