--
-- PL/qxSQL error lines: the line of a syntax error's position in a
-- multi-line statement, a declaration's line when its default fails, and
-- the kinds of query loops in error contexts
--
-- The error is on the third line of a statement that starts on line 3.
CREATE FUNCTION line_sql() RETURNS void AS $$
BEGIN
    UPDATE line_t
       SET a = 1
     WHER a = 2;
END;
$$ LANGUAGE plqxsql;
-- With INTO taken out of the statement, the lines it had still count.
CREATE FUNCTION line_into() RETURNS int AS $$
DECLARE x int;
BEGIN
    SELECT 1
      INTO
        x
      FROM line_t
     WHERE a = = 2;
    RETURN x;
END;
$$ LANGUAGE plqxsql;
-- The error at the first word after INTO.
CREATE FUNCTION line_after_into() RETURNS int AS $$
DECLARE x int;
BEGIN
    SELECT 1
      INTO x
      TABLE;
    RETURN x;
END;
$$ LANGUAGE plqxsql;
-- INTO first: the lines before the statement are not the statement's.
CREATE FUNCTION line_into_first() RETURNS int AS $$
DECLARE x int;
BEGIN

    INTO x
      SELECT 1 FROM FROM;
    RETURN x;
END;
$$ LANGUAGE plqxsql;
-- An expression over lines with a character of two bytes before the error,
-- which starts its line.
CREATE FUNCTION line_expr() RETURNS text AS $$
DECLARE x text;
BEGIN
    x := 'é' ||
         'b'
TABLE;
    RETURN x;
END;
$$ LANGUAGE plqxsql;
-- A query loop's query and a PERFORM.
CREATE FUNCTION line_loop() RETURNS void AS $$
DECLARE r record;
BEGIN
    FOR r IN SELECT 1 AS a
              FROM FROM line_t LOOP
    END LOOP;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION line_perform() RETURNS void AS $$
BEGIN
    PERFORM 1,
        2,,
        3;
END;
$$ LANGUAGE plqxsql;
-- On the statement's first line the statement's line.
CREATE FUNCTION line_first() RETURNS void AS $$
BEGIN
    INSERT INTO line_t VALUE (1);
END;
$$ LANGUAGE plqxsql;
-- A failing default names its own declaration's line, in the outer block and a nested one.
CREATE FUNCTION line_decl(k int) RETURNS int AS $$
DECLARE
    a int := 1;
    b int := 10 / k;
BEGIN
    DECLARE
        c int := 2;
        d int := 20 / (k - 1);
    BEGIN
        RETURN a + b + c + d;
    END;
END;
$$ LANGUAGE plqxsql;
SELECT line_decl(0);
SELECT line_decl(1);
SELECT line_decl(2);
-- A caught default error leaves the later contexts at their statements.
CREATE FUNCTION line_decl_caught() RETURNS int AS $$
BEGIN
    BEGIN
        DECLARE
            x int := 1 / 0;
        BEGIN
            NULL;
        END;
    EXCEPTION WHEN division_by_zero THEN
        NULL;
    END;
    RETURN 1 / 0;
END;
$$ LANGUAGE plqxsql;
SELECT line_decl_caught();
-- Each query loop names its kind when its query fails.
CREATE FUNCTION line_loops(k int) RETURNS void AS $$
DECLARE
    c CURSOR FOR SELECT 1 / (k - 3) AS a;
    r record;
BEGIN
    IF k = 1 THEN
        FOR r IN SELECT 1 / 0 AS a LOOP
        END LOOP;
    ELSIF k = 2 THEN
        FOR r IN EXECUTE 'SELECT 1 / 0 AS a' LOOP
        END LOOP;
    ELSE
        FOR r IN c LOOP
        END LOOP;
    END IF;
END;
$$ LANGUAGE plqxsql;
SELECT line_loops(1);
SELECT line_loops(2);
SELECT line_loops(3);
DROP FUNCTION line_decl(int);
DROP FUNCTION line_decl_caught();
DROP FUNCTION line_loops(int);
