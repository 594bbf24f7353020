--
-- Record and row variables in SQL: var.* expands to the fields, the
-- record of a FOR loop over a bound cursor, $0 of a polymorphic result
--
-- The history trigger: OLD.* and NEW.* in a select list, VALUES and ROW(...).
CREATE TABLE rec_item (id int, name text, price numeric);
CREATE TABLE rec_hist (op text, id int, name text, price numeric);
CREATE TABLE rec_rows (op text, r rec_item);
CREATE FUNCTION rec_audit() RETURNS trigger AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        INSERT INTO rec_hist SELECT TG_OP, OLD.*;
        INSERT INTO rec_rows VALUES (TG_OP, ROW(OLD.*));
        RETURN OLD;
    END IF;
    INSERT INTO rec_hist VALUES (TG_OP, NEW.*);
    INSERT INTO rec_rows SELECT TG_OP, ROW(new.*)::rec_item;
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER rec_audit BEFORE INSERT OR UPDATE OR DELETE ON rec_item
    FOR EACH ROW EXECUTE PROCEDURE rec_audit();
INSERT INTO rec_item VALUES (1, 'pen', 2.5), (2, 'ink', NULL);
UPDATE rec_item SET price = 3 WHERE id = 1;
DELETE FROM rec_item WHERE id = 2;
SELECT * FROM rec_hist ORDER BY op, id;
SELECT op, (r).id, (r).name, (r).price FROM rec_rows ORDER BY op, (r).id;
-- A RECORD variable, a row-type variable and a label-qualified name; the
-- expansion counts the fields the value has now.
CREATE FUNCTION rec_star() RETURNS SETOF text AS $$
<<blk>>
DECLARE
    r record;
    it rec_item;
BEGIN
    SELECT 1 AS a, 'x'::text AS b INTO r;
    RETURN NEXT (SELECT ROW(r.*)::text);
    SELECT 1 AS a, 2 AS b, 3 AS c INTO r;
    RETURN NEXT (SELECT ROW(r.*, 4)::text);
    RETURN NEXT (SELECT s.c::text FROM (SELECT blk.r.*) s);
    it := ROW(7, 'cap', 1.5);
    RETURN NEXT (SELECT string_agg(x::text, ',') FROM (VALUES (it.*)) v(x, y, z));
    RETURN NEXT (SELECT y FROM (SELECT blk.it.*) v(x, y, z));
END;
$$ LANGUAGE plqxsql;
SELECT * FROM rec_star();
-- One expression over a RECORD that changes its shape between evaluations.
CREATE FUNCTION rec_shapes() RETURNS SETOF text AS $$
DECLARE
    r record;
BEGIN
    FOR i IN 1..3 LOOP
        IF i = 2 THEN
            SELECT 'x'::text AS b, 2 AS c INTO r;
        ELSE
            SELECT i AS a INTO r;
        END IF;
        RETURN NEXT ROW(r.*)::text;
    END LOOP;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM rec_shapes();
DROP FUNCTION rec_shapes();
-- A star of a name that is no record stays the table's, and a table and a
-- record of one name in one statement are ambiguous.
CREATE FUNCTION rec_star_table() RETURNS bigint AS $$
DECLARE
    n int := 3;
    rec_hist record;
BEGIN
    RETURN (SELECT count(*) FROM (SELECT rec_item.* FROM rec_item) s);
END;
$$ LANGUAGE plqxsql;
SELECT rec_star_table();
CREATE FUNCTION rec_star_ambiguous() RETURNS bigint AS $$
DECLARE
    rec_hist record;
BEGIN
    SELECT 1 AS a INTO rec_hist;
    RETURN (SELECT count(*) FROM (SELECT rec_hist.* FROM rec_hist) s);
END;
$$ LANGUAGE plqxsql;
SELECT rec_star_ambiguous();
-- An unassigned RECORD cannot be expanded; a scalar's star is no record's.
CREATE FUNCTION rec_star_unassigned() RETURNS text AS $$
DECLARE
    r record;
BEGIN
    RETURN (SELECT ROW(r.*)::text);
END;
$$ LANGUAGE plqxsql;
SELECT rec_star_unassigned();
-- A field of a RECORD unassigned in this call is an error also when a plan made in an earlier call exists.
CREATE FUNCTION rec_field_later(assign bool) RETURNS int AS $$
DECLARE
    r record;
BEGIN
    IF assign THEN
        SELECT 7 AS a INTO r;
    END IF;
    RETURN r.a + 1;
END;
$$ LANGUAGE plqxsql;
SELECT rec_field_later(true);
SELECT rec_field_later(false);
SELECT rec_field_later(true);
DROP FUNCTION rec_field_later(bool);
CREATE FUNCTION rec_star_scalar() RETURNS text AS $$
DECLARE
    s int := 1;
BEGIN
    RETURN (SELECT ROW(s.*)::text);
END;
$$ LANGUAGE plqxsql;
SELECT rec_star_scalar();
-- A star takes rec.* or label.rec.* at most; longer names are the query's
-- own, resolved or refused as outside a function, never a variable's.
CREATE FUNCTION rec_star_deep(q int) RETURNS text AS $$
<<blk>>
DECLARE
    it rec_item;
BEGIN
    it := ROW(7, 'cap', 1.5);
    IF q = 1 THEN
        RETURN (SELECT ROW(it.*)::text);
    ELSIF q = 2 THEN
        RETURN (SELECT ROW(blk.it.*)::text);
    ELSIF q = 3 THEN
        RETURN (SELECT ROW(blk.it.name.*)::text);
    ELSIF q = 4 THEN
        RETURN (SELECT ROW(x.blk.it.*)::text);
    END IF;
    RETURN (SELECT ROW(w.x.blk.it.*)::text);
END;
$$ LANGUAGE plqxsql;
SELECT q, rec_star_deep(q) FROM generate_series(1, 2) q;
SELECT rec_star_deep(3);
SELECT rec_star_deep(4);
SELECT rec_star_deep(5);
-- database.schema.table.* and database.schema.table.column name the table,
-- even where a label and a record of the same names stand for the middle two.
DO $$
BEGIN
    EXECUTE format($f$
        CREATE FUNCTION rec_star_db() RETURNS SETOF text AS $b$
        <<public>>
        DECLARE
            rec_item rec_item := ROW(7, 'cap', 1.5);
        BEGIN
            RETURN QUERY SELECT ROW(%I.public.rec_item.*)::text FROM public.rec_item ORDER BY 1;
            RETURN NEXT ROW(public.rec_item.*)::text;
            RETURN QUERY SELECT %I.public.rec_item.name FROM public.rec_item ORDER BY 1;
            RETURN NEXT public.rec_item.name;
        END;
        $b$ LANGUAGE plqxsql$f$, current_database(), current_database());
END;
$$;
SELECT * FROM rec_star_db();
DROP FUNCTION rec_star_db();
DROP FUNCTION rec_star_deep(int);
--
-- FOR rec IN cursor: the loop's own record, seen only inside the loop
--
CREATE TABLE rec_src (k int, v text);
INSERT INTO rec_src VALUES (1, 'a'), (2, 'b'), (3, 'c');
CREATE FUNCTION rec_curloop(lim int) RETURNS SETOF text AS $$
DECLARE
    c CURSOR (m int) FOR SELECT * FROM rec_src WHERE k <= m ORDER BY k;
    d CURSOR FOR SELECT k * 10 AS k FROM rec_src ORDER BY k DESC;
    r text := 'outer';
BEGIN
    FOR r IN c(lim) LOOP
        RETURN NEXT r.k || r.v;
    END LOOP;
    RETURN NEXT r;
    <<lp>>
    FOR row_of_d IN d LOOP
        RETURN NEXT lp.row_of_d.k::text;
        EXIT WHEN row_of_d.k = 20;
    END LOOP lp;
    RETURN NEXT FOUND::text;
    -- the cursor is closed after each loop: it can run again
    FOR r IN c(1) LOOP
        RETURN NEXT r.v;
    END LOOP;
END;
$$ LANGUAGE plqxsql;
SELECT * FROM rec_curloop(2);
-- The loop variable is gone after the loop; several targets are refused.
CREATE FUNCTION rec_curloop_after() RETURNS int AS $$
DECLARE
    c CURSOR FOR SELECT k FROM rec_src;
BEGIN
    FOR x IN c LOOP
    END LOOP;
    RETURN x.k;
END;
$$ LANGUAGE plqxsql;
SELECT rec_curloop_after();
CREATE FUNCTION rec_curloop_two() RETURNS void AS $$
DECLARE
    c CURSOR FOR SELECT k, v FROM rec_src;
    a int;
    b text;
BEGIN
    FOR a, b IN c LOOP
    END LOOP;
END;
$$ LANGUAGE plqxsql;
-- The cursor's arguments see the outer names, not the loop's record.
CREATE FUNCTION rec_curloop_args() RETURNS text AS $$
DECLARE
    c CURSOR (m int) FOR SELECT v FROM rec_src WHERE k = m;
    r int := 3;
    s text := '';
BEGIN
    FOR r IN c(r) LOOP
        s := s || r.v;
    END LOOP;
    RETURN s || r;
END;
$$ LANGUAGE plqxsql;
SELECT rec_curloop_args();
--
-- $0: the polymorphic result's variable
--
CREATE FUNCTION rec_sum(a anyelement, b anyelement) RETURNS anyelement AS $$
DECLARE
    t $0%TYPE;
BEGIN
    IF $0 IS NULL THEN
        t := a + b;
    END IF;
    $0 := t;
    RETURN $0;
END;
$$ LANGUAGE plqxsql;
SELECT rec_sum(2, 3), rec_sum(1.25, 2.0), rec_sum(2::smallint, 3::smallint), qx_typeof(rec_sum(1.5, 1.0));
CREATE FUNCTION rec_first(a anyarray) RETURNS anyelement AS $$
BEGIN
    $0 := a[array_lower(a, 1)];
    RETURN $0;
END;
$$ LANGUAGE plqxsql;
SELECT rec_first(ARRAY['x', 'y']), rec_first(ARRAY[5, 6]), rec_first('{}'::int[]);
-- A function without a polymorphic result has no $0.
CREATE FUNCTION rec_no_zero(a int) RETURNS int AS $$
BEGIN
    RETURN $0;
END;
$$ LANGUAGE plqxsql;
SELECT rec_no_zero(1);
--
-- A row trigger's rows: NEW as the table's row, changed or returned as it
-- is, with a dropped and an added column, and a function replaced between
-- two statements of one transaction
--
CREATE TABLE rec_trg (a int, gone text, b text);
ALTER TABLE rec_trg DROP COLUMN gone;
CREATE FUNCTION rec_trg_fn() RETURNS trigger AS $$
BEGIN
    IF NEW.a > 100 THEN
        RETURN NEW;
    END IF;
    NEW.b := coalesce(NEW.b, '') || '+' || TG_ARGV[0];
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER rec_trg BEFORE INSERT OR UPDATE ON rec_trg FOR EACH ROW EXECUTE PROCEDURE rec_trg_fn('one');
INSERT INTO rec_trg VALUES (1, 'x'), (101, 'y'), (2, NULL);
ALTER TABLE rec_trg ADD COLUMN c int DEFAULT 7;
INSERT INTO rec_trg VALUES (3, 'z');
UPDATE rec_trg SET c = a WHERE a = 1;
SELECT * FROM rec_trg ORDER BY a;
BEGIN;
INSERT INTO rec_trg VALUES (4, 'w');
CREATE OR REPLACE FUNCTION rec_trg_fn() RETURNS trigger AS $$
BEGIN
    NEW.b := upper(NEW.b) || ' ' || TG_OP || ' ' || TG_TABLE_NAME;
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
INSERT INTO rec_trg VALUES (5, 'v');
COMMIT;
INSERT INTO rec_trg VALUES (6, 'u');
SELECT * FROM rec_trg WHERE a >= 4 ORDER BY a;
-- Replaced without its body checked: the next call still takes the new body.
SET check_function_bodies = off;
CREATE OR REPLACE FUNCTION rec_trg_fn() RETURNS trigger AS $$
BEGIN
    NEW.b := 'unchecked ' || NEW.b;
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
RESET check_function_bodies;
INSERT INTO rec_trg VALUES (7, 't');
SELECT * FROM rec_trg WHERE a = 7;
-- A returned row of another row type is converted to the table's.
CREATE OR REPLACE FUNCTION rec_trg_fn() RETURNS trigger AS $$
DECLARE
    r record;
BEGIN
    SELECT NEW.a * 10 AS a, 'converted' AS b, 0 AS c INTO r;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
INSERT INTO rec_trg VALUES (8, 'in');
SELECT * FROM rec_trg WHERE a = 80;
DROP TABLE rec_trg;
DROP FUNCTION rec_trg_fn();
-- Each trigger variable has its value in a body that names only it.
CREATE TABLE rec_tg (a int);
CREATE TABLE rec_tg_seen (var text, val text);
DO $$
DECLARE
    v text;
BEGIN
    FOREACH v IN ARRAY ARRAY['tg_name', 'tg_when', 'tg_level', 'tg_op', 'tg_relid', 'tg_relname',
                             'tg_table_name', 'tg_table_schema', 'tg_nargs', 'tg_argv'] LOOP
        EXECUTE format('CREATE FUNCTION rec_tg_fn() RETURNS trigger AS $b$ BEGIN '
                       'INSERT INTO rec_tg_seen VALUES (%L, %s::text); RETURN NEW; END; $b$ LANGUAGE plqxsql',
                       v, CASE WHEN v = 'tg_relid' THEN 'tg_relid::regclass' ELSE v END);
        EXECUTE 'CREATE TRIGGER rec_tg BEFORE INSERT ON rec_tg FOR EACH ROW EXECUTE PROCEDURE rec_tg_fn(''x'', ''y'')';
        INSERT INTO rec_tg VALUES (1);
        DROP TRIGGER rec_tg ON rec_tg;
        DROP FUNCTION rec_tg_fn();
    END LOOP;
END;
$$;
SELECT * FROM rec_tg_seen;
DROP TABLE rec_tg, rec_tg_seen;
-- A table with object identifiers: a new row returned as another row of
-- the table still gets an identifier of its own.
CREATE TABLE rec_oids (a int, b text) WITH OIDS;
CREATE FUNCTION rec_oids_fn() RETURNS trigger AS $$
BEGIN
    IF NEW.a = 1 THEN
        NEW.b := 'changed';
    ELSIF NEW.a = 3 THEN
        RETURN (SELECT o FROM rec_oids o WHERE a = 1 LIMIT 1);
    END IF;
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER rec_oids BEFORE INSERT OR UPDATE ON rec_oids FOR EACH ROW EXECUTE PROCEDURE rec_oids_fn();
INSERT INTO rec_oids VALUES (1, 'x'), (2, 'y');
UPDATE rec_oids SET a = 1 WHERE a = 2;
INSERT INTO rec_oids VALUES (3, 'z');
SELECT a, b, oid > 0 AS has_oid FROM rec_oids ORDER BY a, b;
SELECT count(DISTINCT oid) FROM rec_oids;
DROP TABLE rec_oids;
DROP FUNCTION rec_oids_fn();
-- A field whose column changes its type between two calls: planned again for the new type.
CREATE TABLE rec_price (qty int, price int, total numeric);
CREATE FUNCTION rec_price_fn() RETURNS trigger AS $$
BEGIN
    NEW.total := NEW.qty * NEW.price;
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER rec_price BEFORE INSERT ON rec_price FOR EACH ROW EXECUTE PROCEDURE rec_price_fn();
INSERT INTO rec_price VALUES (3, 4);
ALTER TABLE rec_price ALTER COLUMN qty TYPE numeric;
INSERT INTO rec_price VALUES (1.5, 4);
ALTER TABLE rec_price ALTER COLUMN price TYPE text;
INSERT INTO rec_price VALUES (2.5, '2');
SELECT * FROM rec_price;
DROP TABLE rec_price;
-- Two columns that swap names between calls: each field is found by its name again.
CREATE TABLE rec_swap (a int, b int, s int);
CREATE FUNCTION rec_swap_fn() RETURNS trigger AS $$
BEGIN
    NEW.s := NEW.a * 10 + NEW.b;
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER rec_swap BEFORE INSERT ON rec_swap FOR EACH ROW EXECUTE PROCEDURE rec_swap_fn();
INSERT INTO rec_swap VALUES (1, 2);
ALTER TABLE rec_swap RENAME COLUMN a TO x;
ALTER TABLE rec_swap RENAME COLUMN b TO a;
ALTER TABLE rec_swap RENAME COLUMN x TO b;
INSERT INTO rec_swap VALUES (1, 2);
SELECT * FROM rec_swap;
DROP TABLE rec_swap;
-- A null composite empties what held a row: a record (null, its fields null) and a row of
-- variables (each variable null, none kept from the row before).
CREATE FUNCTION rec_null_after_row() RETURNS text AS $$
DECLARE
    r rec_item;
    i int;
    n text;
    p numeric;
    seen text;
BEGIN
    r := ROW(1, 'one', 1.5)::rec_item;
    r := NULL;
    seen := format('record null=%s id=%s;', r IS NULL, coalesce(r.id::text, 'null'));
    FOREACH i, n, p IN ARRAY ARRAY[ROW(2, 'two', 2.5)::rec_item, NULL] LOOP
        seen := seen || format(' row %s %s %s', coalesce(i::text, 'null'), coalesce(n, 'null'),
                               coalesce(p::text, 'null'));
    END LOOP;
    RETURN seen;
END;
$$ LANGUAGE plqxsql;
SELECT rec_null_after_row();
DROP FUNCTION rec_null_after_row();
DROP FUNCTION rec_swap_fn();
DROP FUNCTION rec_price_fn();
DROP TABLE rec_rows, rec_item, rec_hist, rec_src;
DROP FUNCTION rec_audit();
DROP FUNCTION rec_star();
DROP FUNCTION rec_star_table();
DROP FUNCTION rec_star_ambiguous();
DROP FUNCTION rec_star_unassigned();
DROP FUNCTION rec_star_scalar();
DROP FUNCTION rec_curloop(int);
DROP FUNCTION rec_curloop_after();
DROP FUNCTION rec_curloop_args();
DROP FUNCTION rec_sum(anyelement, anyelement);
DROP FUNCTION rec_first(anyarray);
DROP FUNCTION rec_no_zero(int);
