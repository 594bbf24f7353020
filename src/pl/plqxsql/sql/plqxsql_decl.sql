--
-- PL/qxSQL declarations and scoping
--
-- The language is installed in every database by mkcluster, as a trusted extension.
SELECT lanname, lanpltrusted, lanplcallfoid::regproc, laninline::regproc, lanvalidator::regproc
  FROM qx_language WHERE lanname = 'plqxsql';
SELECT extname, extversion FROM qx_extension WHERE extname = 'plqxsql';

-- Defaults with DEFAULT, := and =; CONSTANT; NOT NULL; types by name with modifiers.
CREATE FUNCTION decl_defaults() RETURNS text AS $$
DECLARE
    a integer DEFAULT 1;
    b integer := a + 1;
    c integer = b * 10;
    d CONSTANT text := 'k';
    e varchar(3) := 'abc';
    f numeric(5,2) := 3.14159;
    g integer NOT NULL := 7;
    h text;
BEGIN
    RETURN a || ',' || b || ',' || c || ',' || d || ',' || e || ',' || f || ',' || g || ',' || coalesce(h, 'null');
END;
$$ LANGUAGE plqxsql;
SELECT decl_defaults();

-- A constant cannot be assigned; NOT NULL needs a default and refuses a null.
CREATE FUNCTION decl_const() RETURNS int AS $$
DECLARE k CONSTANT int := 1;
BEGIN
    k := 2;
    RETURN k;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION decl_notnull_nodefault() RETURNS int AS $$
DECLARE k int NOT NULL;
BEGIN
    RETURN k;
END;
$$ LANGUAGE plqxsql;
CREATE FUNCTION decl_notnull(v int) RETURNS int AS $$
DECLARE k int NOT NULL := 0;
BEGIN
    k := v;
    RETURN k;
END;
$$ LANGUAGE plqxsql;
SELECT decl_notnull(5);
SELECT decl_notnull(NULL);

-- Parameters by name, by $n, qualified by the function's name; ALIAS (also of
-- the first parameter, the function's first variable).
CREATE FUNCTION decl_params(x int, int) RETURNS int AS $$
DECLARE
    first ALIAS FOR $1;
    second ALIAS FOR $2;
    x int := 100;
BEGIN
    RETURN x + decl_params.x + $1 + second + first;
END;
$$ LANGUAGE plqxsql;
SELECT decl_params(1, 20);

-- Nested blocks: an inner variable hides the outer one; a label reaches the outer one.
CREATE FUNCTION decl_scope() RETURNS text AS $$
<<outerblk>>
DECLARE
    v text := 'outer';
BEGIN
    DECLARE
        v text := 'inner';
    BEGIN
        RETURN v || '/' || outerblk.v;
    END;
END outerblk;
$$ LANGUAGE plqxsql;
SELECT decl_scope();

-- A block's variables are initialised again each time the block is entered.
CREATE FUNCTION decl_reinit() RETURNS text AS $$
DECLARE
    r text := '';
BEGIN
    FOR i IN 1..3 LOOP
        DECLARE
            n int := 10;
            m int;
        BEGIN
            n := n + i;
            r := r || n || ':' || coalesce(m::text, 'null') || ' ';
            m := 1;
        END;
    END LOOP;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
SELECT decl_reinit();

-- %TYPE of a column and of a variable, %ROWTYPE, RECORD, and field assignment.
CREATE TABLE decl_t (id int, name varchar(5), amount numeric(6,2));
INSERT INTO decl_t VALUES (1, 'one', 1.5), (2, 'two', 2.25);
CREATE FUNCTION decl_types() RETURNS text AS $$
DECLARE
    n decl_t.name%TYPE := 'short';
    m n%TYPE;
    r decl_t%ROWTYPE;
    rec record;
BEGIN
    m := 'abcde';
    SELECT * INTO r FROM decl_t WHERE id = 2;
    r.amount := r.amount * 2;
    SELECT id, name INTO rec FROM decl_t WHERE id = 1;
    rec.name := 'uno';
    RETURN n || ' ' || m || ' ' || r.id || ' ' || r.name || ' ' || r.amount || ' ' || rec.id || ' ' || rec.name;
END;
$$ LANGUAGE plqxsql;
SELECT decl_types();
-- The assignment cast applies the type's modifier: a value too long is refused.
CREATE FUNCTION decl_toolong() RETURNS text AS $$
DECLARE n decl_t.name%TYPE;
BEGIN
    n := 'abcdef';
    RETURN n;
END;
$$ LANGUAGE plqxsql;
SELECT decl_toolong();

-- Each form of a declared type keeps the type, modifier and collation it copies:
-- label.var%TYPE, schema.table.column%TYPE, schema.table%ROWTYPE, COLLATE over %TYPE.
CREATE TABLE decl_c (s text COLLATE "C", n numeric(4,1));
CREATE INDEX decl_c_i ON decl_c (n);
DO $$
<<outer>>
DECLARE
    x decl_c.s%TYPE;
    y outer.x%TYPE;
    z public.decl_c.n%TYPE := 1.25;
    w public.decl_c%ROWTYPE;
    v decl_c.s%TYPE COLLATE "POSIX";
BEGIN
    w.n := 2.35;
    RAISE NOTICE '% % % % %', COLLATION FOR (x), COLLATION FOR (y), z, w.n, COLLATION FOR (v);
END $$;
-- A scalar variable named like a table does not hide its columns: tbl.col%TYPE is the column's type.
DO $$
DECLARE
    decl_c int := 7;
    q decl_c.n%TYPE := 1.25;
BEGIN
    RAISE NOTICE '% %', decl_c, q;
END $$;
-- What a declared type refuses: an unknown variable (a label is none), column or table;
-- a relation without a row type; a parameter or a literal before %ROWTYPE; a name or
-- operator where a dot belongs; nothing before % (then read as a type name); COLLATE on
-- a type without collations.
DO $$ DECLARE a nosuch%TYPE; BEGIN END $$;
DO $$ <<lbl>> DECLARE a lbl%TYPE; BEGIN END $$;
DO $$ DECLARE a decl_c.nosuch%TYPE; BEGIN END $$;
DO $$ DECLARE a nosuch.s%TYPE; BEGIN END $$;
DO $$ DECLARE a decl_c_i%ROWTYPE; BEGIN END $$;
DO $$ DECLARE a $1%ROWTYPE; BEGIN END $$;
DO $$ DECLARE a 'decl_c'%ROWTYPE; BEGIN END $$;
DO $$ DECLARE a decl_c s%TYPE; BEGIN END $$;
DO $$ DECLARE a decl_c..s%TYPE; BEGIN END $$;
DO $$ DECLARE a %TYPE; BEGIN END $$;
DO $$ DECLARE a int COLLATE "C"; BEGIN END $$;
DROP TABLE decl_c;

-- A record not assigned yet has no fields; a field it lacks is an error.
CREATE FUNCTION decl_rec_unassigned() RETURNS int AS $$
DECLARE rec record;
BEGIN
    RETURN rec.x;
END;
$$ LANGUAGE plqxsql;
SELECT decl_rec_unassigned();
CREATE FUNCTION decl_rec_nofield() RETURNS int AS $$
DECLARE rec record;
BEGIN
    SELECT 1 AS a INTO rec;
    RETURN rec.b;
END;
$$ LANGUAGE plqxsql;
SELECT decl_rec_nofield();

-- Composite parameters and a whole row passed on.
CREATE FUNCTION decl_rowarg(t decl_t) RETURNS text AS $$
BEGIN
    RETURN t.name || '=' || t.amount;
END;
$$ LANGUAGE plqxsql;
SELECT decl_rowarg(d) FROM decl_t d ORDER BY id;

-- Array element assignment, growing the array; COLLATE on a declaration.
CREATE FUNCTION decl_array() RETURNS text AS $$
DECLARE
    a int[] := ARRAY[1, 2, 3];
    b text[];
    c text COLLATE "C" := 'x';
BEGIN
    a[2] := 20;
    a[5] := 5;
    b[1] := 'first';
    RETURN a::text || ' ' || b::text || ' ' || c;
END;
$$ LANGUAGE plqxsql;
SELECT decl_array();

-- A name that is both a variable and a column in a query is an error, not a guess.
CREATE FUNCTION decl_ambiguous(id int) RETURNS text AS $$
DECLARE n text;
BEGIN
    SELECT name INTO n FROM decl_t WHERE decl_t.id = id;
    RETURN n;
END;
$$ LANGUAGE plqxsql;
SELECT decl_ambiguous(1);
-- Qualifying either side settles it.
CREATE OR REPLACE FUNCTION decl_ambiguous(id int) RETURNS text AS $$
DECLARE n text;
BEGIN
    SELECT name INTO n FROM decl_t WHERE decl_t.id = decl_ambiguous.id;
    RETURN n;
END;
$$ LANGUAGE plqxsql;
SELECT decl_ambiguous(1);

DROP TABLE decl_t CASCADE;
DROP FUNCTION decl_defaults();
DROP FUNCTION decl_notnull(int);
DROP FUNCTION decl_params(int, int);
DROP FUNCTION decl_scope();
DROP FUNCTION decl_reinit();
DROP FUNCTION decl_rec_unassigned();
DROP FUNCTION decl_rec_nofield();
DROP FUNCTION decl_toolong();
DROP FUNCTION decl_types();
DROP FUNCTION decl_array();
DROP FUNCTION decl_ambiguous(int);
DROP FUNCTION IF EXISTS decl_const();
DROP FUNCTION IF EXISTS decl_notnull_nodefault();
-- NO and SCROLL begin a cursor's declaration only where CURSOR follows:
-- types of those names declare variables.
CREATE DOMAIN no AS int;
CREATE DOMAIN scroll AS text;
CREATE FUNCTION decl_cursor_words() RETURNS text AS $$
DECLARE
    a no := 1;
    b scroll := 'two';
    c NO SCROLL CURSOR FOR SELECT a + 1;
    d SCROLL CURSOR FOR SELECT b;
BEGIN
    RETURN a || ' ' || b;
END;
$$ LANGUAGE plqxsql;
SELECT decl_cursor_words();
DROP FUNCTION decl_cursor_words();
DROP DOMAIN no;
DROP DOMAIN scroll;
