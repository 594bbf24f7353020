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

-- A set function in the target list, called once per row.
SELECT id, srf_ints(id) FROM srf_t ORDER BY 1, 2;

DROP FUNCTION srf_ints(int);
DROP FUNCTION srf_rows(int);
DROP FUNCTION srf_table(int);
DROP FUNCTION srf_record();
DROP FUNCTION srf_badshape();
DROP TABLE srf_t;
