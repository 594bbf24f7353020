--
-- PL/qxSQL error contexts: the function with its argument types, the line and the statement
--
CREATE TABLE err_t (id int PRIMARY KEY);
CREATE FUNCTION err_assign(a int) RETURNS int AS $$
DECLARE
    x int;
BEGIN
    x := a / 0;
    RETURN x;
END;
$$ LANGUAGE plqxsql;
SELECT err_assign(1);
-- An SQL statement's own error shows the statement.
CREATE FUNCTION err_sql(k int) RETURNS void AS $$
BEGIN
    INSERT INTO err_t VALUES (k);
    INSERT INTO err_t VALUES (k);
END;
$$ LANGUAGE plqxsql;
SELECT err_sql(1);
SELECT count(*) FROM err_t;
-- Conditions, loops, RETURN and declarations each name their kind.
CREATE FUNCTION err_kinds(k int) RETURNS int AS $$
DECLARE
    d int := CASE WHEN k = 0 THEN 1 / k ELSE 1 END;
BEGIN
    IF k = 1 AND 1 / (k - 1) > 0 THEN
        RETURN 0;
    END IF;
    WHILE k = 2 AND ('x' || k)::int > 0 LOOP
    END LOOP;
    FOR i IN 1..(CASE WHEN k = 3 THEN NULL ELSE 1 END) LOOP
    END LOOP;
    RETURN CASE WHEN k = 4 THEN 1 / (k - 4) ELSE 7 END;
END;
$$ LANGUAGE plqxsql;
SELECT err_kinds(0);
SELECT err_kinds(1);
SELECT err_kinds(2);
SELECT err_kinds(3);
SELECT err_kinds(4);
SELECT err_kinds(5);
-- Nested calls show every level, innermost first.
CREATE FUNCTION err_inner(t text) RETURNS int AS $$
BEGIN
    RETURN t::int;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION err_outer(t text) RETURNS int AS $$
DECLARE r int;
BEGIN
    r := err_inner(t) + 1;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT err_outer('5');
SELECT err_outer('five');
-- A function called from a plain expression converts its result while the caller's
-- expression is still being evaluated: the caller's variables stay bound.
CREATE FUNCTION err_half(v int) RETURNS int AS $$
BEGIN
    RETURN v / 2.0;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION err_mix(a int) RETURNS numeric AS $$
DECLARE r numeric;
BEGIN
    r := err_half(a) + a;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT err_mix(5);
-- Recursion to the stack limit: 54001, and the session goes on.
CREATE FUNCTION err_recurse(n int) RETURNS int AS $$
BEGIN
    RETURN err_recurse(n + 1);
END;
$$ LANGUAGE plqxsql;
\set VERBOSITY terse
SELECT err_recurse(0);
\set VERBOSITY default
SELECT err_outer('41') AS after_recursion;
-- Its code, as a handler sees it.
CREATE FUNCTION err_depth() RETURNS text AS $$
BEGIN
    PERFORM err_recurse(0);
    RETURN 'no error';
EXCEPTION WHEN SQLSTATE '54001' THEN
    RETURN sqlstate || ': ' || sqlerrm;
END;
$$ LANGUAGE plqxsql;
SELECT err_depth();
-- Deep but bounded recursion works.
CREATE FUNCTION err_fact(n int) RETURNS numeric AS $$
BEGIN
    IF n <= 1 THEN
        RETURN 1;
    END IF;
    RETURN n * err_fact(n - 1);
END;
$$ LANGUAGE plqxsql;
SELECT err_fact(30);
DROP FUNCTION err_assign(int);
DROP FUNCTION err_sql(int);
DROP FUNCTION err_kinds(int);
DROP FUNCTION err_outer(text);
DROP FUNCTION err_inner(text);
DROP FUNCTION err_depth();
DROP FUNCTION err_recurse(int);
DROP FUNCTION err_fact(int);
DROP FUNCTION err_mix(int);
DROP FUNCTION err_half(int);
DROP TABLE err_t;
