--
-- PL/qxSQL compilation: syntax errors with their line at CREATE FUNCTION,
-- check_function_bodies, the compiled form rebuilt when the function changes
--
-- A table of bodies with one error each; the error names the line (42601).
CREATE TABLE comp_cases (n int, body text);
INSERT INTO comp_cases VALUES
    (1, E'BEGIN\n  RETURN 1\nEND;'),
    (2, E'BEGIN\n  x := 1;\n  RETURN 1;\nEND;'),
    (3, E'DECLARE\n  a int;\nBEGIN\n  IF a THEN\n    RETURN 1;\n  END;\nEND;'),
    (4, E'BEGIN\n  RETURN 1;\nEND;\nextra'),
    (5, E'DECLARE\n  a nosuchtype;\nBEGIN\n  RETURN 1;\nEND;'),
    (6, E'BEGIN\n  SELECT FROM FROM t;\n  RETURN 1;\nEND;'),
    (7, E'BEGIN\n\n\n  LOOP\n    RETURN 1;\n  END IF;\nEND;'),
    (8, E'BEGIN\n  RETURN ''unterminated;\nEND;'),
    (9, E'BEGIN\n  /* open comment\n  RETURN 1;\nEND;'),
    (10, E'BEGIN\n  RETURN;\nEND;'),
    (11, E'BEGIN\n  FOR i IN 1..3 LOOP\n    RETURN 1;\n  END LOOP\nEND;'),
    (12, E'<<a>>\nBEGIN\n  RETURN 1;\nEND b;'),
    (13, E'BEGIN\n  RETURN 1 +;\nEND;'),
    (14, E'BEGIN\n  RETURN 1;\n'),
    (15, E'DECLARE\n  a int := ;\nBEGIN\n  RETURN 1;\nEND;');
-- (each case is created by a statement of its own, so that its error shows)
SELECT n, body FROM comp_cases ORDER BY n;
CREATE FUNCTION comp_1() RETURNS int AS $$BEGIN
  RETURN 1
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_2() RETURNS int AS $$BEGIN
  x := 1;
  RETURN 1;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_3() RETURNS int AS $$DECLARE
  a int;
BEGIN
  IF a THEN
    RETURN 1;
  END;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_4() RETURNS int AS $$BEGIN
  RETURN 1;
END;
extra$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_5() RETURNS int AS $$DECLARE
  a nosuchtype;
BEGIN
  RETURN 1;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_6() RETURNS int AS $$BEGIN
  SELECT FROM FROM t;
  RETURN 1;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_7() RETURNS int AS $$BEGIN


  LOOP
    RETURN 1;
  END IF;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_8() RETURNS int AS $$BEGIN
  RETURN 'unterminated;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_9() RETURNS int AS $$BEGIN
  /* open comment
  RETURN 1;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_10() RETURNS int AS $$BEGIN
  RETURN;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_11() RETURNS int AS $$BEGIN
  FOR i IN 1..3 LOOP
    RETURN 1;
  END LOOP
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_12() RETURNS int AS $$<<a>>
BEGIN
  RETURN 1;
END b;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_13() RETURNS int AS $$BEGIN
  RETURN 1 +;
END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_14() RETURNS int AS $$BEGIN
  RETURN 1;
$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_15() RETURNS int AS $$DECLARE
  a int := ;
BEGIN
  RETURN 1;
END;$$ LANGUAGE plqxsql;
-- None of them was created.
SELECT count(*) FROM qx_proc WHERE proname LIKE 'comp\__%';
DROP TABLE comp_cases;

-- With check_function_bodies off the body is not looked at until the first call.
SET check_function_bodies = off;
CREATE FUNCTION comp_unchecked() RETURNS int AS $$BEGIN RETURN 1 END;$$ LANGUAGE plqxsql;
RESET check_function_bodies;
SELECT comp_unchecked();
DROP FUNCTION comp_unchecked();

-- Types the language does not take.
CREATE FUNCTION comp_cstring(cstring) RETURNS int AS $$BEGIN RETURN 1; END;$$ LANGUAGE plqxsql;
CREATE FUNCTION comp_ret_cstring() RETURNS cstring AS $$BEGIN RETURN 1; END;$$ LANGUAGE plqxsql;

-- CREATE OR REPLACE between two calls of one session: the second call runs the new body.
CREATE FUNCTION comp_version() RETURNS text AS $$BEGIN RETURN 'first'; END;$$ LANGUAGE plqxsql;
SELECT comp_version();
CREATE OR REPLACE FUNCTION comp_version() RETURNS text AS $$BEGIN RETURN 'second'; END;$$ LANGUAGE plqxsql;
SELECT comp_version();
-- A change of the function's row without a new body (ALTER) is picked up too.
ALTER FUNCTION comp_version() STABLE;
SELECT comp_version();
DROP FUNCTION comp_version();

-- A function replaced while it runs finishes with the body it started with.
CREATE FUNCTION comp_self(depth int) RETURNS text AS $$
DECLARE r text;
BEGIN
    IF depth = 0 THEN
        CREATE OR REPLACE FUNCTION comp_self(depth int) RETURNS text AS 'BEGIN RETURN ''new''; END;' LANGUAGE plqxsql;
        RETURN 'replaced';
    END IF;
    r := comp_self(depth - 1);
    RETURN 'old(' || r || ')';
END;
$$ LANGUAGE plqxsql;
SELECT comp_self(1);
SELECT comp_self(1);
DROP FUNCTION comp_self(int);

-- Plans are kept per function and session, and follow changes of the tables they use.
CREATE TABLE comp_t (a int);
INSERT INTO comp_t VALUES (1), (2);
CREATE FUNCTION comp_sum() RETURNS bigint AS $$
DECLARE s bigint;
BEGIN
    SELECT sum(a) INTO s FROM comp_t;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT comp_sum();
ALTER TABLE comp_t ALTER COLUMN a TYPE bigint;
INSERT INTO comp_t VALUES (10000000000);
SELECT comp_sum();
DROP TABLE comp_t;
CREATE TABLE comp_t (b int, a int);
INSERT INTO comp_t VALUES (0, 5);
SELECT comp_sum();
DROP TABLE comp_t;
SELECT comp_sum();
DROP FUNCTION comp_sum();
-- A query whose rows the statement itself reads cannot have INTO.
CREATE FUNCTION cmp_rq_into() RETURNS SETOF int AS $$
DECLARE x int;
BEGIN
    RETURN QUERY SELECT 1 INTO x;
END;
$$ LANGUAGE plqxsql;
DO $$
DECLARE c refcursor; x int;
BEGIN
    OPEN c FOR SELECT 1 INTO x;
END;
$$;
DO $$
DECLARE x int; c CURSOR FOR SELECT 1 INTO x;
BEGIN
END;
$$;
-- A label goes only before a block or a loop.
DO $$
BEGIN
    <<l>> IF true THEN NULL; END IF;
END;
$$;
DO $$
DECLARE x int;
BEGIN
    <<l>> x := 1;
END;
$$;
