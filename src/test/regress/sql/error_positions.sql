--
-- Where in the statement an error is: the statement's line that holds the
-- position and a caret under it, shown by the client library.
--
CREATE TABLE errpos_t (a int, b text);
-- A column, a relation and a function that do not exist, in one line
SELECT nosuchcol FROM errpos_t;
SELECT a FROM errpos_nosuch;
SELECT errpos_nosuchfn(a) FROM errpos_t;
-- The first and the last character of a line; the end of the text
nosuch;
SELECT 1 +;
SELECT 1 +\g
SELECT a FROM errpos_t WHERE a = 'x';
-- The line of a longer statement
SELECT a,
       b,
       nosuchcol
  FROM errpos_t;
-- A line longer than is shown: cut around the position
SELECT a, b, a + 1 AS c1, a + 2 AS c2, a + 3 AS c3, a + 4 AS c4, a + 5 AS c5, a + 6 AS c6, a + 7 AS c7, nosuchcol, a + 8 AS c8, a + 9 AS c9, a + 10 AS c10 FROM errpos_t;
SELECT nosuchcol, a + 1 AS c1, a + 2 AS c2, a + 3 AS c3, a + 4 AS c4, a + 5 AS c5, a + 6 AS c6, a + 7 AS c7 FROM errpos_t;
SELECT a, a + 1 AS c1, a + 2 AS c2, a + 3 AS c3, a + 4 AS c4, a + 5 AS c5, a + 6 AS c6, a + 7 AS c7 FROM errpos_nosuch;
-- Characters, not bytes: the caret stays under its character
SELECT 'äöü' AS "größe", nosuchcol FROM errpos_t;
-- A tab shows as one space
SELECT	a,	nosuchcol FROM errpos_t;
-- An error inside an SQL function's body: the body's line under QUERY
SET check_function_bodies = off;
CREATE FUNCTION errpos_f() RETURNS int LANGUAGE sql AS 'SELECT nosuchcol FROM errpos_t';
SELECT errpos_f();
RESET check_function_bodies;
-- Terse verbosity: the message alone
\set VERBOSITY terse
SELECT nosuchcol FROM errpos_t;
SELECT errpos_f();
\set VERBOSITY default
-- Errors without a position show none
SELECT 1 / 0;
DROP FUNCTION errpos_f();
DROP TABLE errpos_t;
