--
-- Sub-selects in expressions: EXISTS, IN / NOT IN, ANY / ALL, scalar, row and ARRAY sub-selects, init plans
--
CREATE TABLE sub_vals (v int4);
INSERT INTO sub_vals VALUES (1);
INSERT INTO sub_vals VALUES (NULL);
CREATE TABLE sub_empty (v int4);
CREATE TABLE sub_pairs (a int4, b int4);
INSERT INTO sub_pairs VALUES (1, 2);
CREATE TABLE sub_left (x int4, y int4);
INSERT INTO sub_left VALUES (1, NULL);
INSERT INTO sub_left VALUES (NULL, NULL);
INSERT INTO sub_left VALUES (3, NULL);
INSERT INTO sub_left VALUES (1, 2);
-- IN over a set holding a null: true on a match, else null; NOT IN is never true
SELECT 1 IN (SELECT v FROM sub_vals) AS one_in, 2 IN (SELECT v FROM sub_vals) AS two_in;
SELECT 1 NOT IN (SELECT v FROM sub_vals) AS one_not_in, 2 NOT IN (SELECT v FROM sub_vals) AS two_not_in;
SELECT 2 NOT IN (SELECT v FROM sub_vals WHERE v IS NOT NULL) AS without_null;
SELECT x, x IN (SELECT v FROM sub_vals) AS x_in, x NOT IN (SELECT v FROM sub_vals) AS x_not_in FROM sub_left;
-- IN over no rows is false, also for a null left side
SELECT 1 IN (SELECT v FROM sub_empty) AS in_empty;
SELECT x, x IN (SELECT v FROM sub_empty) AS in_empty FROM sub_left;
-- Rows with nulls on the left: null when a right row could still be equal, else false
SELECT x, y, (x, y) IN (SELECT a, b FROM sub_pairs) AS pair_in FROM sub_left;
SELECT (1, 2) IN (SELECT v, v FROM sub_vals) AS pair_against_nulls;
-- ALL over no rows is true; a null comparison makes it null unless another is false
SELECT x, x > ALL (SELECT v FROM sub_vals WHERE sub_left.x IS NULL OR sub_left.x IS NOT NULL) AS all_vals,
       x > ALL (SELECT v FROM sub_empty WHERE sub_left.x IS NULL OR sub_left.x IS NOT NULL) AS all_empty,
       x < ANY (SELECT v + 1 FROM sub_vals WHERE sub_left.x IS NULL OR sub_left.x IS NOT NULL) AS any_vals
  FROM sub_left;
-- Scalar sub-selects: no row gives null, two rows are an error even when the second is not needed
SELECT (SELECT v FROM sub_empty) AS no_rows, (SELECT v FROM sub_vals WHERE v = 1) AS one_row;
SELECT (SELECT v FROM sub_vals) AS two_rows;
SELECT (SELECT v FROM sub_vals WHERE v IS NULL) IS NULL AS null_row;
-- ARRAY over no rows is an empty array, not null; null elements stay
SELECT ARRAY(SELECT v FROM sub_empty) AS empty_array, ARRAY(SELECT v FROM sub_empty) IS NULL AS is_null,
       ARRAY(SELECT v FROM sub_vals) AS with_null;
-- EXISTS
SELECT EXISTS (SELECT 1 FROM sub_empty) AS none, EXISTS (SELECT 1 FROM sub_vals) AS some,
       NOT EXISTS (SELECT 1 FROM sub_vals WHERE v > 1) AS not_exists;
-- Row comparisons against a row sub-select
SELECT (1, 2) = (SELECT a, b FROM sub_pairs) AS row_equal, (1, 3) = (SELECT a, b FROM sub_pairs) AS row_differs,
       (1, 2) = (SELECT a, b FROM sub_pairs WHERE false) AS no_row;
SELECT (1, 2) = (SELECT v, v FROM sub_vals) AS two_rows;
-- Correlated sub-selects run again for each outer row
SELECT v, (SELECT b FROM sub_pairs WHERE a = sub_vals.v) AS b,
       EXISTS (SELECT 1 FROM sub_pairs WHERE a = sub_vals.v) AS has_pair,
       ARRAY(SELECT b FROM sub_pairs WHERE a = sub_vals.v) AS pairs
  FROM sub_vals;
-- Init plans: uncorrelated sub-selects in a condition
SELECT v FROM sub_vals WHERE v = (SELECT 1);
SELECT v FROM sub_vals WHERE v = (SELECT a FROM sub_pairs) OR v = (SELECT b FROM sub_pairs);
SELECT v FROM sub_vals WHERE EXISTS (SELECT 1 FROM sub_empty);
SELECT v FROM sub_vals WHERE v = ANY (ARRAY(SELECT a FROM sub_pairs));
SELECT x FROM sub_left WHERE x = (SELECT v FROM sub_vals);
-- A constant null left side of an uncorrelated ANY / ALL: false or true over no rows, else null; the sub-select is kept and read again for each row
SELECT NULL IN (SELECT v FROM sub_empty) AS in_empty, NULL IN (SELECT a FROM sub_pairs) AS in_rows,
       NULL IN (SELECT v FROM sub_vals) AS in_rows_with_null;
SELECT NULL::int = ALL (SELECT v FROM sub_empty) AS all_empty, NULL::int = ALL (SELECT a FROM sub_pairs) AS all_rows,
       NULL::int <> ANY (SELECT a FROM sub_pairs) AS any_rows;
SELECT x, NULL::int = ALL (SELECT v FROM sub_empty) AS all_empty, NULL IN (SELECT a FROM sub_pairs) AS in_rows
  FROM sub_left;
-- hashed IN across int4 and int8, both ways: the table of one type is probed with the other type's hash
CREATE TABLE sub_wide (l int8);
INSERT INTO sub_wide VALUES (-2147483648), (-1), (0), (2147483647), (4294967297), (NULL);
CREATE TABLE sub_narrow (i int4);
INSERT INTO sub_narrow VALUES (-2147483648), (-1), (0), (1), (2147483647);
EXPLAIN (COSTS OFF) SELECT l, l IN (SELECT i FROM sub_narrow) FROM sub_wide;
SELECT l, l IN (SELECT i FROM sub_narrow) AS l_in FROM sub_wide ORDER BY l;
SELECT i, i IN (SELECT l FROM sub_wide) AS i_in, i IN (SELECT l FROM sub_wide WHERE l IS NOT NULL) AS i_in_values
  FROM sub_narrow ORDER BY i;
DROP TABLE sub_wide;
DROP TABLE sub_narrow;
