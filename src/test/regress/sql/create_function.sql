--
-- CREATE FUNCTION in SQL: definition, calls, strictness, replacement and refusals
--
CREATE FUNCTION add_one(int4) RETURNS int4 AS 'SELECT $1 + 1' LANGUAGE sql;
SELECT add_one(41) AS answer, add_one(NULL) AS from_null;
CREATE FUNCTION twice(int4) RETURNS int4 AS 'SELECT $1 * 2' LANGUAGE sql;
SELECT twice(add_one(1)) AS nested;
CREATE FUNCTION add_one(int4) RETURNS int4 AS 'SELECT $1 + 100' LANGUAGE sql;
CREATE OR REPLACE FUNCTION add_one(int4) RETURNS int4 AS 'SELECT $1 + 100' LANGUAGE sql;
SELECT add_one(1) AS replaced;
CREATE OR REPLACE FUNCTION add_one(int4) RETURNS int8 AS 'SELECT $1::int8' LANGUAGE sql;
CREATE FUNCTION add_one(int8) RETURNS int8 AS 'SELECT $1 + 1000' LANGUAGE sql;
SELECT add_one(1::int8) AS overload_int8, add_one(1) AS overload_int4;
CREATE FUNCTION bad_body(int4) RETURNS int4 AS 'SELEC 1' LANGUAGE sql;
CREATE FUNCTION bad_lang() RETURNS int4 AS 'x' LANGUAGE no_such_language;
CREATE FUNCTION sums(int4, int4) RETURNS int4 AS $$ SELECT $1 + $2 $$ LANGUAGE sql;
SELECT sums(2, 3) AS five;
SELECT sums(1);
SELECT no_such_function(1);
CREATE FUNCTION div0(int4) RETURNS int4 AS 'SELECT $1 / 0' LANGUAGE sql;
SELECT div0(1);
CREATE FUNCTION greeting() RETURNS text AS $$ SELECT 'hello'::text $$ LANGUAGE sql;
SELECT greeting();
-- Bodies are checked against the declared result when the function is made
CREATE FUNCTION wrong_type() RETURNS int4 AS $$ SELECT 'x'::text $$ LANGUAGE sql;
CREATE FUNCTION two_columns() RETURNS int4 AS $$ SELECT 1, 2 $$ LANGUAGE sql;
CREATE TABLE fn_target (a int4);
CREATE FUNCTION no_returning() RETURNS int4 AS $$ INSERT INTO fn_target VALUES (1) $$ LANGUAGE sql;
CREATE FUNCTION second_param(int4) RETURNS int4 AS $$ SELECT $2 $$ LANGUAGE sql;
CREATE FUNCTION insert_one(int4) RETURNS int4 AS $$ INSERT INTO fn_target VALUES ($1) RETURNING a * 10 $$ LANGUAGE sql;
SELECT insert_one(4) AS inserted;
CREATE FUNCTION nothing() RETURNS void AS $$ SELECT 1 $$ LANGUAGE sql;
-- Parameters by name; a column of the same name wins
CREATE FUNCTION by_name(x int4, y int4) RETURNS int4 AS $$ SELECT x * 10 + y $$ LANGUAGE sql;
SELECT by_name(1, 2) AS twelve;
CREATE FUNCTION qualified(a int4) RETURNS int4 AS $$ SELECT qualified.a + a FROM fn_target $$ LANGUAGE sql;
SELECT qualified(100) AS column_plus_param;
-- Defaults of cost and rows, and the old WITH options
CREATE FUNCTION cost_sql(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION cost_internal(int4) RETURNS int4 AS 'int4abs' LANGUAGE internal;
CREATE FUNCTION rows_set() RETURNS SETOF int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION costed(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql COST 7;
CREATE FUNCTION rows_given() RETURNS SETOF int4 AS 'SELECT 1' LANGUAGE sql ROWS 10;
SELECT proname, procost, prorows FROM qx_proc
 WHERE proname IN ('cost_sql', 'cost_internal', 'rows_set', 'costed', 'rows_given') ORDER BY proname;
CREATE FUNCTION rows_scalar() RETURNS int4 AS 'SELECT 1' LANGUAGE sql ROWS 10;
CREATE FUNCTION cost_zero() RETURNS int4 AS 'SELECT 1' LANGUAGE sql COST 0;
CREATE FUNCTION rows_neg() RETURNS SETOF int4 AS 'SELECT 1' LANGUAGE sql ROWS -1;
CREATE FUNCTION cost_twice() RETURNS int4 AS 'SELECT 1' LANGUAGE sql COST 1 COST 2;
CREATE FUNCTION two_as() RETURNS int4 AS 'SELECT 1', 'x' LANGUAGE sql;
CREATE FUNCTION cachable() RETURNS int4 AS 'SELECT 1' LANGUAGE sql VOLATILE WITH (iscachable);
CREATE FUNCTION strictly(int4) RETURNS int4 AS 'SELECT 1' LANGUAGE sql WITH (isstrict);
CREATE FUNCTION unknown_attr() RETURNS int4 AS 'SELECT 1' LANGUAGE sql WITH (foo);
CREATE FUNCTION own_name(int4) RETURNS int4 AS '' LANGUAGE internal;
CREATE FUNCTION int4abs(int4, int4) RETURNS int4 AS '' LANGUAGE internal;
SELECT proname, provolatile, proisstrict, prosrc FROM qx_proc
 WHERE proname IN ('cachable', 'strictly', 'unknown_attr', 'int4abs') AND pronamespace <> 11 ORDER BY proname;
CREATE FUNCTION leaky() RETURNS int4 AS 'SELECT 1' LANGUAGE sql LEAKPROOF;
SELECT proleakproof FROM qx_proc WHERE proname = 'leaky';
-- Parameters by name; a column of the same name wins
CREATE FUNCTION by_name(x int4, y int4) RETURNS int4 AS $$ SELECT x * 10 + y $$ LANGUAGE sql;
SELECT by_name(1, 2) AS twelve;
CREATE FUNCTION qualified(a int4) RETURNS int4 AS $$ SELECT qualified.a + a FROM fn_target $$ LANGUAGE sql;
SELECT qualified(100) AS column_plus_param;
-- Defaults of cost and rows, and the old WITH options
CREATE FUNCTION cost_sql(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION cost_internal(int4) RETURNS int4 AS 'int4abs' LANGUAGE internal;
CREATE FUNCTION rows_set() RETURNS SETOF int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION costed(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql COST 7;
CREATE FUNCTION rows_given() RETURNS SETOF int4 AS 'SELECT 1' LANGUAGE sql ROWS 10;
SELECT proname, procost, prorows FROM qx_proc
 WHERE proname IN ('cost_sql', 'cost_internal', 'rows_set', 'costed', 'rows_given') ORDER BY proname;
CREATE FUNCTION rows_scalar() RETURNS int4 AS 'SELECT 1' LANGUAGE sql ROWS 10;
CREATE FUNCTION cost_zero() RETURNS int4 AS 'SELECT 1' LANGUAGE sql COST 0;
CREATE FUNCTION rows_neg() RETURNS SETOF int4 AS 'SELECT 1' LANGUAGE sql ROWS -1;
CREATE FUNCTION cost_twice() RETURNS int4 AS 'SELECT 1' LANGUAGE sql COST 1 COST 2;
CREATE FUNCTION two_as() RETURNS int4 AS 'SELECT 1', 'x' LANGUAGE sql;
CREATE FUNCTION cachable() RETURNS int4 AS 'SELECT 1' LANGUAGE sql VOLATILE WITH (iscachable);
CREATE FUNCTION strictly(int4) RETURNS int4 AS 'SELECT 1' LANGUAGE sql WITH (isstrict);
CREATE FUNCTION unknown_attr() RETURNS int4 AS 'SELECT 1' LANGUAGE sql WITH (foo);
CREATE FUNCTION own_name(int4) RETURNS int4 AS '' LANGUAGE internal;
CREATE FUNCTION int4abs(int4, int4) RETURNS int4 AS '' LANGUAGE internal;
SELECT proname, provolatile, proisstrict, prosrc FROM qx_proc
 WHERE proname IN ('cachable', 'strictly', 'unknown_attr', 'int4abs') AND pronamespace <> 11 ORDER BY proname;
CREATE FUNCTION leaky() RETURNS int4 AS 'SELECT 1' LANGUAGE sql LEAKPROOF;
SELECT proleakproof FROM qx_proc WHERE proname = 'leaky';
CREATE ROLE fn_plain;
SET SESSION AUTHORIZATION fn_plain;
CREATE FUNCTION leaky_plain() RETURNS int4 AS 'SELECT 1' LANGUAGE sql LEAKPROOF;
RESET SESSION AUTHORIZATION;
-- Parameters
CREATE FUNCTION in_out_same(a int4, OUT a int4) AS 'SELECT $1' LANGUAGE sql;
SELECT in_out_same(5) AS in_out;
CREATE FUNCTION dup_in(a int4, a int4) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION dup_inout(INOUT a int4, OUT a int4) AS 'SELECT 1, 2' LANGUAGE sql;
CREATE FUNCTION after_variadic(VARIADIC a int4[], b int4) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION variadic_scalar(VARIADIC a int4) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION set_argument(a SETOF int4) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION out_default(OUT a int4 DEFAULT 1) AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION default_gap(a int4 DEFAULT 1, b int4) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION default_subquery(a int4 DEFAULT (SELECT 1)) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION default_aggregate(a int4 DEFAULT max(1)) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION default_window(a int4 DEFAULT row_number() OVER ()) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION default_column(a int4 DEFAULT fn_target.a) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION with_defaults(a int4, b int4 DEFAULT 10, c text DEFAULT 'x')
  RETURNS text AS $$ SELECT ($1 + $2)::text || $3 $$ LANGUAGE sql;
SELECT with_defaults(1) AS two_defaults, with_defaults(1, 2) AS one_default, with_defaults(1, 2, 'y') AS none;
SELECT pronargdefaults FROM qx_proc WHERE proname = 'with_defaults';
CREATE FUNCTION two_outs(a int4, OUT b int4, OUT c text) AS $$ SELECT $1, 'z'::text $$ LANGUAGE sql;
SELECT format_type(prorettype, NULL) AS result, proallargtypes, proargmodes, proargnames
  FROM qx_proc WHERE proname = 'two_outs';
CREATE FUNCTION outs_int(a int4, OUT b int4, OUT c text) RETURNS int4 AS 'SELECT 1, 2' LANGUAGE sql;
CREATE FUNCTION no_result(a int4) AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION summed(VARIADIC a int4[]) RETURNS int4 AS 'SELECT $1[1] + $1[2]' LANGUAGE sql;
SELECT summed(1, 2) AS variadic_sum;
-- Result types: a shell for C and internal, none for SQL
CREATE FUNCTION make_fn_shell(cstring) RETURNS fn_shell AS 'int4in' LANGUAGE internal;
SELECT typname, typisdefined FROM qx_type WHERE typname = 'fn_shell';
CREATE FUNCTION shell_sql() RETURNS fn_shell_sql AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION shell_arg(fn_shell) RETURNS int4 AS 'SELECT 1' LANGUAGE sql;
CREATE FUNCTION shell_mod() RETURNS fn_shell2(3) AS 'int4in' LANGUAGE internal;
-- ALTER FUNCTION
ALTER FUNCTION cost_sql(int4) SET search_path TO fn_x;
SELECT proconfig FROM qx_proc WHERE proname = 'cost_sql';
ALTER FUNCTION cost_sql(int4) SET work_mem = '2MB' STABLE STRICT COST 3;
SELECT proconfig, provolatile, proisstrict, procost FROM qx_proc WHERE proname = 'cost_sql';
ALTER FUNCTION cost_sql(int4) RESET search_path;
SELECT proconfig FROM qx_proc WHERE proname = 'cost_sql';
ALTER FUNCTION cost_sql(int4) RESET ALL;
SELECT proconfig IS NULL AS config_cleared FROM qx_proc WHERE proname = 'cost_sql';
ALTER FUNCTION cost_sql(int4) ROWS 5;
ALTER FUNCTION cost_sql(int4) COST 0;
ALTER FUNCTION cost_sql(int4) STABLE IMMUTABLE;
ALTER FUNCTION max(int4) STABLE;
ALTER FUNCTION cost_sql(int4) RENAME TO costed;
ALTER FUNCTION cost_sql(int4) RENAME TO cost_renamed;
SELECT count(*) AS renamed FROM qx_proc WHERE proname = 'cost_renamed';
ALTER FUNCTION max(int4) RENAME TO maximum;
ALTER FUNCTION cost_renamed(int4) OWNER TO no_such_role;
ALTER FUNCTION cost_renamed(int4) OWNER TO corvex;
ALTER FUNCTION costed(int4) SET SCHEMA qx_catalog;
SELECT qx_catalog.costed(3) AS moved;
ALTER FUNCTION qx_catalog.costed(int4) SET SCHEMA qx_catalog;
CREATE FUNCTION costed(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
ALTER FUNCTION qx_catalog.costed(int4) SET SCHEMA public;
ALTER FUNCTION qx_catalog.costed(int4) SET SCHEMA no_such_schema;
-- DROP FUNCTION
DROP FUNCTION qx_catalog.costed(int4);
SELECT count(*) AS dropped FROM qx_proc WHERE proname = 'costed';
DROP FUNCTION IF EXISTS no_such_fn(int4, text);
DROP FUNCTION IF EXISTS no_such_fn();
DROP FUNCTION no_such_fn(int4);
DROP FUNCTION max(int4);
DROP AGGREGATE IF EXISTS no_such_agg(int4);
-- DROP TYPE of two where the second is missing drops nothing; a dependent function needs CASCADE
DROP TYPE fn_shell, no_such_type;
DROP TYPE IF EXISTS no_such_type, fn_shell;
DROP TYPE fn_shell CASCADE;
SELECT count(*) AS shell_gone FROM qx_type WHERE typname = 'fn_shell';
SELECT count(*) AS function_gone FROM qx_proc WHERE proname = 'make_fn_shell';
-- The visibility and encoding-name functions the terminal's describe commands call
SELECT qx_table_is_visible('qx_class'::regclass) AS table_visible, qx_type_is_visible(23) AS type_visible,
       qx_function_is_visible('int4pl'::regproc) AS function_visible,
       qx_function_is_visible('cost_renamed'::regproc) AS user_function_visible,
       qx_table_is_visible(0) IS NULL AS missing_is_null,
       qx_encoding_to_char(6) AS encoding_name, qx_char_to_encoding('UTF8') AS encoding_number;
-- A body too long for a page even compressed goes into qx_proc's TOAST table; calls, the catalog
-- and a replacement of the body read it back whole
\set long_hex `for i in $(seq 1 400); do echo $i | md5sum; done | tr -d ' \n-'`
\set long_body 'SELECT ' :'long_hex' '::text'
CREATE FUNCTION long_body_fn() RETURNS text LANGUAGE sql AS :'long_body';
SELECT length(long_body_fn()) AS result_length, long_body_fn() = :'long_hex' AS result_intact;
SELECT length(prosrc) AS stored_length, md5(prosrc) = md5(:'long_body') AS stored_intact
  FROM qx_proc WHERE proname = 'long_body_fn';
\set longer_body :long_body ' || ''!'''
CREATE OR REPLACE FUNCTION long_body_fn() RETURNS text LANGUAGE sql AS :'longer_body';
SELECT right(long_body_fn(), 3) AS new_tail, length(long_body_fn()) AS new_length;
DROP FUNCTION long_body_fn();
