--
-- PL/qxSQL cursors: bound and unbound, OPEN, FETCH and MOVE in every direction, CLOSE,
-- FOR over a cursor, refcursors returned to the caller
--
CREATE TABLE cur_t (id int, name text);
INSERT INTO cur_t SELECT g, 'n' || g FROM generate_series(1, 10) g;
-- A bound scroll cursor with arguments, fetched in every direction.
CREATE FUNCTION cur_dirs() RETURNS text AS $$
DECLARE
    c SCROLL CURSOR (lo int, hi int) FOR SELECT id FROM cur_t WHERE id BETWEEN lo AND hi ORDER BY id;
    v int;
    r text := '';
BEGIN
    OPEN c(3, 8);
    FETCH c INTO v;               r := r || 'next ' || v;
    FETCH NEXT FROM c INTO v;     r := r || ', next ' || v;
    FETCH LAST FROM c INTO v;     r := r || ', last ' || v;
    FETCH PRIOR FROM c INTO v;    r := r || ', prior ' || v;
    FETCH FIRST FROM c INTO v;    r := r || ', first ' || v;
    FETCH ABSOLUTE 4 FROM c INTO v; r := r || ', absolute 4: ' || v;
    FETCH RELATIVE -2 FROM c INTO v; r := r || ', relative -2: ' || v;
    FETCH BACKWARD FROM c INTO v; r := r || ', backward ' || coalesce(v::text, 'none') || ' ' || found;
    MOVE FORWARD 2 FROM c;        r := r || ', moved ' || found;
    FETCH c INTO v;               r := r || ', then ' || v;
    MOVE FORWARD ALL IN c;
    FETCH c INTO v;               r := r || ', after the end ' || found || ' ' || coalesce(v::text, 'null');
    MOVE BACKWARD 1 FROM c;
    FETCH c INTO v;               r := r || ', again ' || coalesce(v::text, 'null');
    CLOSE c;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT cur_dirs();
-- Unbound cursors: OPEN FOR a query and FOR EXECUTE; a record target.
CREATE FUNCTION cur_unbound(k int) RETURNS text AS $$
DECLARE
    c refcursor;
    rec record;
    r text := '';
BEGIN
    OPEN c FOR SELECT * FROM cur_t WHERE id > k ORDER BY id;
    FETCH c INTO rec;
    r := rec.id || rec.name;
    CLOSE c;
    OPEN c SCROLL FOR EXECUTE 'SELECT name FROM cur_t WHERE id = $1 OR id = $2 ORDER BY id' USING k, k + 1;
    FETCH LAST FROM c INTO rec;
    r := r || ' ' || rec.name;
    FETCH PRIOR FROM c INTO rec;
    r := r || ' ' || rec.name;
    CLOSE c;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT cur_unbound(4);
-- FOR over a bound cursor opens and closes it.
CREATE FUNCTION cur_loop() RETURNS text AS $$
DECLARE
    c CURSOR (m int) FOR SELECT id FROM cur_t WHERE id % m = 0 ORDER BY id;
    rec record;
    r text := '';
BEGIN
    FOR rec IN c(3) LOOP
        r := r || rec.id || ' ';
    END LOOP;
    FOR rec IN c(5) LOOP
        r := r || rec.id || ' ';
    END LOOP;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT cur_loop();
-- Errors: a closed cursor used (34000), an open one opened again (42P03), backward on NO SCROLL.
CREATE FUNCTION cur_errors(kind int) RETURNS text AS $$
DECLARE
    c NO SCROLL CURSOR FOR SELECT id FROM cur_t ORDER BY id;
    u refcursor;
    v int;
BEGIN
    IF kind = 1 THEN
        FETCH c INTO v;
    ELSIF kind = 2 THEN
        OPEN c;
        OPEN c;
    ELSIF kind = 3 THEN
        OPEN c;
        FETCH c INTO v;
        FETCH PRIOR FROM c INTO v;
    ELSIF kind = 4 THEN
        FETCH u INTO v;
    ELSE
        OPEN c;
        CLOSE c;
        CLOSE c;
    END IF;
    RETURN 'no error';
END;
$$ LANGUAGE plqxsql;
SELECT cur_errors(1);
SELECT cur_errors(2);
SELECT cur_errors(3);
SELECT cur_errors(4);
SELECT cur_errors(5);
-- The cursor's argument count is checked at CREATE FUNCTION.
CREATE FUNCTION cur_badargs() RETURNS void AS $$
DECLARE c CURSOR (a int) FOR SELECT a;
BEGIN
    OPEN c;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION cur_badargs2() RETURNS void AS $$
DECLARE c CURSOR FOR SELECT 1;
BEGIN
    OPEN c(1);
END;
$$ LANGUAGE plqxsql;
-- A cursor argument keeps its type's modifier: the value is cast to it when the cursor opens.
DO $$
DECLARE c CURSOR (a numeric(4,1), b varchar(2)) FOR SELECT a, b;
    r record;
BEGIN
    OPEN c(1.25, 'ab');
    FETCH c INTO r;
    RAISE NOTICE '% %', r.a, r.b;
    CLOSE c;
    OPEN c(1, 'abc');
END $$;
-- A refcursor returned to the caller names an open portal the caller fetches from in the
-- same transaction: the name is the variable's value, or a new one when it is null.
CREATE FUNCTION cur_give(c refcursor) RETURNS refcursor AS $$
BEGIN
    OPEN c FOR SELECT id, name FROM cur_t WHERE id <= 3 ORDER BY id;
    RETURN c;
END;
$$ LANGUAGE plqxsql;
BEGIN;
SELECT cur_give('mine');
FETCH ALL FROM mine;
SELECT cur_give(NULL) IS NOT NULL AS got_a_name;
CLOSE mine;
COMMIT;
DROP FUNCTION cur_dirs();
DROP FUNCTION cur_unbound(int);
DROP FUNCTION cur_loop();
DROP FUNCTION cur_errors(int);
DROP FUNCTION cur_give(refcursor);
DROP TABLE cur_t;
