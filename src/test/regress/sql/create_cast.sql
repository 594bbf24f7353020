--
-- CREATE CAST: the function's shape, binary compatibility, and DROP CAST
--
CREATE TABLE cast_t (a int4);
CREATE FUNCTION cast_t_int(cast_t) RETURNS int4 AS 'SELECT $1.a * 10' LANGUAGE sql;
CREATE FUNCTION cast_int_text(int4) RETURNS text AS $$ SELECT 'n' || $1::text $$ LANGUAGE sql;
CREATE FUNCTION cast_len(int4, int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION cast_full(int4, int4, bool) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION cast_third(int4, int4, text) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION cast_second(int4, text) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION cast_four(int4, int4, bool, bool) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION cast_set(int4) RETURNS SETOF cast_t AS 'SELECT ROW($1)::cast_t' LANGUAGE sql;
-- Through a function, used by ::
CREATE CAST (cast_t AS int4) WITH FUNCTION cast_t_int(cast_t);
SELECT castfunc::regproc, castcontext, castmethod FROM qx_cast WHERE castsource = 'cast_t'::regtype;
SELECT ROW(5)::cast_t::int4 AS through_function;
CREATE CAST (cast_t AS int4) WITH INOUT;
-- A type to itself only as a length coercion, with an integer and a boolean after the value
CREATE CAST (int4 AS int4) WITH FUNCTION cast_len(int4, int4) AS ASSIGNMENT;
SELECT castfunc::regproc, castcontext, castmethod FROM qx_cast
 WHERE castsource = 'int4'::regtype AND casttarget = 'int4'::regtype;
DROP CAST (int4 AS int4);
CREATE CAST (int4 AS int4) WITH FUNCTION cast_full(int4, int4, bool) AS IMPLICIT;
SELECT castfunc::regproc, castcontext FROM qx_cast WHERE castsource = 'int4'::regtype AND casttarget = 'int4'::regtype;
CREATE CAST (int4 AS cast_t) WITH FUNCTION cast_int_text(int4);
CREATE CAST (text AS int4) WITH FUNCTION cast_int_text(int4);
CREATE CAST (int4 AS text) WITH FUNCTION cast_second(int4, text);
CREATE CAST (int4 AS int4) WITH FUNCTION cast_third(int4, int4, text);
CREATE CAST (int4 AS int4) WITH FUNCTION cast_four(int4, int4, bool, bool);
CREATE CAST (int4 AS cast_t) WITH FUNCTION cast_set(int4);
CREATE CAST (cast_t AS cast_t) WITH INOUT;
-- Through output and input, and without a function
CREATE CAST (cast_t AS text) WITH INOUT;
SELECT castfunc, castmethod, castcontext FROM qx_cast WHERE castsource = 'cast_t'::regtype AND casttarget = 'text'::regtype;
CREATE CAST (int4 AS int8) WITHOUT FUNCTION;
CREATE CAST (cid AS int4) WITHOUT FUNCTION;
SELECT castfunc, castmethod, castcontext FROM qx_cast WHERE castsource = 'cid'::regtype AND casttarget = 'int4'::regtype;
CREATE CAST (cast_t AS int4) WITHOUT FUNCTION;
CREATE TABLE cast_u (a int4);
CREATE CAST (cast_t AS cast_u) WITHOUT FUNCTION;
CREATE CAST (_int4 AS _oid) WITHOUT FUNCTION;
CREATE CAST (oid AS int4) WITHOUT FUNCTION;
-- A domain on either side: the cast is made, with a warning that it will not be used
CREATE DOMAIN cast_dom AS int4;
CREATE CAST (cast_dom AS text) WITH INOUT;
CREATE CAST (text AS cast_dom) WITH INOUT;
SELECT castsource::regtype, casttarget::regtype, castmethod FROM qx_cast
 WHERE castsource = 'cast_dom'::regtype OR casttarget = 'cast_dom'::regtype ORDER BY 1, 2;
CREATE CAST (cast_dom AS int4) WITHOUT FUNCTION;
-- Pseudo-types on either side
CREATE CAST ("any" AS int4) WITH INOUT;
CREATE CAST (int4 AS anyelement) WITH INOUT;
-- A cast goes with its function only under CASCADE
DROP FUNCTION cast_full(int4, int4, bool);
DROP FUNCTION cast_full(int4, int4, bool) CASCADE;
SELECT count(*) AS cast_left FROM qx_cast WHERE castsource = 'int4'::regtype AND casttarget = 'int4'::regtype;
DROP CAST (cid AS int4);
SELECT count(*) AS cast_left FROM qx_cast WHERE castsource = 'cid'::regtype AND casttarget = 'int4'::regtype;
DROP CAST IF EXISTS (cid AS int4);
DROP CAST (cid AS int4);
DROP CAST IF EXISTS (no_such_type AS int4);
