--
-- PL/qxSQL loops: LOOP, WHILE, integer FOR, query FOR, FOREACH; EXIT and CONTINUE
--
CREATE FUNCTION loop_basic() RETURNS text AS $$
DECLARE
    i int := 0;
    r text := '';
BEGIN
    LOOP
        i := i + 1;
        CONTINUE WHEN i = 2;
        EXIT WHEN i > 4;
        r := r || i;
    END LOOP;
    WHILE i > 0 LOOP
        i := i - 2;
        r := r || '.';
    END LOOP;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT loop_basic();

-- Integer FOR: bounds, REVERSE, BY; the loop variable is the loop's own; an empty range runs nothing.
CREATE FUNCTION loop_fori(lo int, hi int, step int, rev bool) RETURNS text AS $$
DECLARE r text := '';
BEGIN
    IF rev THEN
        FOR i IN REVERSE hi..lo BY step LOOP
            r := r || i || ' ';
        END LOOP;
    ELSE
        FOR i IN lo..hi BY step LOOP
            r := r || i || ' ';
        END LOOP;
    END IF;
    RETURN r || found;
END;
$$ LANGUAGE plqxsql;
SELECT loop_fori(1, 5, 1, false), loop_fori(1, 10, 3, false), loop_fori(1, 10, 4, true), loop_fori(5, 1, 1, false);
-- BY must be positive; bounds must not be null.
SELECT loop_fori(1, 5, 0, false);
SELECT loop_fori(1, NULL, 1, false);
-- The loop stops at the integer's end instead of overflowing.
CREATE FUNCTION loop_maxint() RETURNS int AS $$
DECLARE n int := 0;
BEGIN
    FOR i IN 2147483646..2147483647 LOOP
        n := n + 1;
    END LOOP;
    FOR i IN REVERSE -2147483647..-2147483648 LOOP
        n := n + 1;
    END LOOP;
    RETURN n;
END;
$$ LANGUAGE plqxsql;
SELECT loop_maxint();

-- Labels: EXIT and CONTINUE of an outer loop, EXIT of a labelled block.
CREATE FUNCTION loop_labels() RETURNS text AS $$
DECLARE r text := '';
BEGIN
    <<outer>>
    FOR i IN 1..3 LOOP
        <<inner>>
        FOR j IN 1..3 LOOP
            CONTINUE outer WHEN j = 2 AND i = 1;
            EXIT outer WHEN i = 3;
            EXIT inner WHEN j = 3;
            r := r || i || j || ' ';
        END LOOP inner;
        r := r || '| ';
    END LOOP outer;
    <<blk>>
    BEGIN
        r := r || 'in-block ';
        EXIT blk;
        r := r || 'not reached';
    END;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT loop_labels();

-- FOR over a query's rows into a record, a row variable and a list of scalars; FOUND after it.
CREATE TABLE loop_t (id int, name text);
INSERT INTO loop_t SELECT g, 'n' || g FROM generate_series(1, 25) g;
CREATE FUNCTION loop_query(lim int) RETURNS text AS $$
DECLARE
    rec record;
    tr loop_t%ROWTYPE;
    a int;
    b text;
    total int := 0;
    names text := '';
    f1 bool;
BEGIN
    FOR rec IN SELECT * FROM loop_t WHERE id <= lim ORDER BY id LOOP
        total := total + rec.id;
    END LOOP;
    f1 := found;
    FOR tr IN SELECT * FROM loop_t WHERE id <= 3 ORDER BY id DESC LOOP
        names := names || tr.name;
    END LOOP;
    FOR a, b IN SELECT id, name FROM loop_t WHERE id BETWEEN 20 AND 21 ORDER BY id LOOP
        names := names || ' ' || a || b;
    END LOOP;
    RETURN total || ' ' || f1 || ' ' || names;
END;
$$ LANGUAGE plqxsql;
SELECT loop_query(25), loop_query(0);

-- A record in a query loop takes each query's shape.
CREATE FUNCTION loop_shapes() RETURNS text AS $$
DECLARE
    rec record;
    r text := '';
BEGIN
    FOR rec IN SELECT 1 AS x, 'a' AS y LOOP
        r := r || rec.x || rec.y;
    END LOOP;
    FOR rec IN SELECT 'b'::text AS x LOOP
        r := r || rec.x;
    END LOOP;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT loop_shapes(), loop_shapes();

-- FOREACH over elements and slices.
CREATE FUNCTION loop_foreach(a int[], s int) RETURNS text AS $$
DECLARE
    x int;
    sl int[];
    r text := '';
BEGIN
    IF s = 0 THEN
        FOREACH x IN ARRAY a LOOP
            r := r || coalesce(x::text, 'null') || ' ';
        END LOOP;
    ELSE
        FOREACH sl SLICE 1 IN ARRAY a LOOP
            r := r || sl::text || ' ';
        END LOOP;
    END IF;
    RETURN r || found;
END;
$$ LANGUAGE plqxsql;
SELECT loop_foreach(ARRAY[1, NULL, 3], 0), loop_foreach(ARRAY[[1, 2], [3, 4]], 0), loop_foreach(ARRAY[[1, 2], [3, 4]], 1),
    loop_foreach('{}', 0);
SELECT loop_foreach(NULL, 0);

-- A loop's body runs an UPDATE many times; every iteration checks for a cancel.
CREATE TABLE loop_counter (n int);
INSERT INTO loop_counter VALUES (0);
CREATE FUNCTION loop_updates(k int) RETURNS int AS $$
BEGIN
    FOR i IN 1..k LOOP
        UPDATE loop_counter SET n = n + 1;
    END LOOP;
    RETURN (SELECT n FROM loop_counter);
END;
$$ LANGUAGE plqxsql;
SELECT loop_updates(10000);
SET statement_timeout = '200ms';
CREATE FUNCTION loop_forever() RETURNS int AS $$
DECLARE i int := 0;
BEGIN
    LOOP
        i := i + 1;
    END LOOP;
END;
$$ LANGUAGE plqxsql;
-- Terse: the statement the cancel lands in (the loop or its body) varies from run to run.
\set VERBOSITY terse
SELECT loop_forever();
\set VERBOSITY default
RESET statement_timeout;
SELECT 1 AS session_alive;

-- EXIT and CONTINUE outside a loop, and labels that do not exist, are refused at CREATE FUNCTION.
CREATE FUNCTION loop_bad1() RETURNS void AS $$ BEGIN EXIT; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION loop_bad2() RETURNS void AS $$ BEGIN CONTINUE; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION loop_bad3() RETURNS void AS $$ BEGIN LOOP EXIT nosuch; END LOOP; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION loop_bad4() RETURNS void AS $$ BEGIN <<b>> BEGIN LOOP CONTINUE b; END LOOP; END; END; $$ LANGUAGE plqxsql;
CREATE FUNCTION loop_bad5() RETURNS void AS $$ BEGIN <<a>> LOOP EXIT; END LOOP b; END; $$ LANGUAGE plqxsql;

DROP TABLE loop_t, loop_counter;
DROP FUNCTION loop_basic();
DROP FUNCTION loop_fori(int, int, int, bool);
DROP FUNCTION loop_maxint();
DROP FUNCTION loop_labels();
DROP FUNCTION loop_query(int);
DROP FUNCTION loop_shapes();
DROP FUNCTION loop_foreach(int[], int);
DROP FUNCTION loop_updates(int);
DROP FUNCTION loop_forever();
