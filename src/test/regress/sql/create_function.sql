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
