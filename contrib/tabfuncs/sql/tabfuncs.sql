CREATE EXTENSION tabfuncs;

-- normal_rand: no rows for 0 or a negative count; 1000 values near the mean.
SELECT n, (SELECT count(*) FROM normal_rand(n, 5, 2)) AS rows FROM (VALUES (0), (-1), (1), (3)) AS v(n);
SELECT count(*) AS n, avg(r) BETWEEN 4 AND 6 AS mean_near, stddev(r) BETWEEN 1 AND 3 AS spread_near
FROM normal_rand(1000, 5, 2) AS r;

CREATE TABLE ct (id serial, rowid text, attribute text, val text);
INSERT INTO ct (rowid, attribute, val) VALUES
  ('test1', 'att1', 'val1'), ('test1', 'att2', 'val2'), ('test1', 'att3', 'val3'), ('test1', 'att4', 'val4'),
  ('test2', 'att1', 'val5'), ('test2', 'att2', 'val6'),
  (NULL, 'att1', 'val7'), (NULL, 'att2', 'val8'),
  ('test3', 'att1', 'val9');

-- Three categories over four rows of test1: the fourth is dropped; test2 leaves the third null;
-- the null row names form one row.
SELECT * FROM crosstab('SELECT rowid, attribute, val FROM ct ORDER BY rowid NULLS LAST, attribute')
  AS c(rowid text, c1 text, c2 text, c3 text);
SELECT * FROM crosstab2('SELECT rowid, attribute, val FROM ct WHERE rowid = ''test1'' ORDER BY attribute');
SELECT * FROM crosstab4('SELECT rowid, attribute, val FROM ct WHERE rowid IS NOT NULL ORDER BY 1, 2');
SELECT * FROM crosstab('SELECT rowid, attribute, val FROM ct WHERE rowid = ''test2'' ORDER BY 2', 2)
  AS c(rowid text, c1 text, c2 text);
-- Wrong source width; no rows at all is an empty set whatever the width.
SELECT * FROM crosstab('SELECT rowid, val FROM ct') AS c(rowid text, c1 text);
SELECT * FROM crosstab('SELECT rowid, val FROM ct WHERE false') AS c(rowid text, c1 text);
-- Declared types that do not match the source.
SELECT * FROM crosstab('SELECT id, attribute, val FROM ct') AS c(rowid text, c1 text);
SELECT * FROM crosstab('SELECT rowid, attribute, id FROM ct') AS c(rowid text, c1 text);
SELECT * FROM crosstab('SELECT rowid, attribute, val FROM ct');

-- crosstab_hash: categories from a query, unknown categories ignored, extra columns
-- from the first row of each row name.
SELECT * FROM crosstab(
  'SELECT rowid, id, attribute, val FROM ct WHERE rowid IS NOT NULL ORDER BY rowid, id DESC',
  'SELECT unnest(ARRAY[''att3'', ''att1'', ''att2''])')
  AS c(rowid text, first_id int, att3 text, att1 text, att2 text);
SELECT * FROM crosstab('SELECT rowid, attribute, val FROM ct', 'SELECT ''att1''')
  AS c(rowid text, att1 text, extra text);
SELECT * FROM crosstab('SELECT rowid, val FROM ct', 'SELECT ''att1''') AS c(rowid text, att1 text);
SELECT * FROM crosstab('SELECT rowid, attribute, val FROM ct', 'SELECT 1, 2') AS c(rowid text, att1 text);
SELECT * FROM crosstab('SELECT rowid, attribute, val FROM ct', 'SELECT ''att1''') AS c(rowid text);
-- Names alike in their first 62 bytes are one key; 61 equal bytes are not.
SELECT count(*) FROM crosstab('SELECT rowid, attribute, val FROM ct',
  'SELECT repeat(''x'', 62) || s FROM (VALUES (''a''), (''b'')) AS v(s)') AS c(rowid text, a text, b text);
SELECT count(*) FROM crosstab('SELECT rowid, attribute, val FROM ct',
  'SELECT repeat(''x'', 61) || s FROM (VALUES (''a''), (''b'')) AS v(s)') AS c(rowid text, a text, b text);
-- A null category cannot name a column.
SELECT * FROM crosstab('SELECT rowid, attribute, val FROM ct', 'SELECT NULL::text')
  AS c(rowid text, att1 text);
-- Without a column definition list, and where no set can be materialized.
SELECT * FROM crosstab('SELECT rowid, attribute, val FROM ct', 'SELECT ''att1''');
SELECT crosstab('SELECT rowid, attribute, val FROM ct', 'SELECT ''att1''');
SELECT connectby('tree', 'keyid', 'parent_keyid', 'row1', 0);

-- connectby: a tree of 7 rows, depth first, with branch; depth limit; no children.
CREATE TABLE tree (keyid text, parent_keyid text, pos int);
INSERT INTO tree VALUES ('row1', NULL, 0), ('row2', 'row1', 2), ('row3', 'row1', 1), ('row4', 'row2', 1),
  ('row5', 'row2', 0), ('row6', 'row4', 0), ('row7', 'row3', 0), ('row8', 'row8', 0), (NULL, 'row1', 0);
CREATE TABLE tree_num (id int, parent int);
INSERT INTO tree_num VALUES (1, NULL), (2, 1), (3, 1), (4, 2), (5, 2), (6, 4), (7, 3);
SELECT * FROM connectby('tree_num', 'id', 'parent', '1', 0, '~') AS t(id int, parent int, level int, branch text);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'row2', 1) AS t(keyid text, parent text, level int);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'row7', 0) AS t(keyid text, parent text, level int);
-- Ordered siblings with a serial number, with and without the branch.
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'pos', 'row1', 0, '/')
  AS t(keyid text, parent text, level int, branch text, pos int);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'pos', 'row2', 0)
  AS t(keyid text, parent text, level int, pos int);
-- A schema-qualified relation name.
SELECT count(*) FROM connectby('public.tree', 'keyid', 'parent_keyid', 'row1', 0) AS t(k text, p text, l int);
-- A cycle.
CREATE TABLE cyc (k text, p text);
INSERT INTO cyc VALUES ('A', NULL), ('B', 'A'), ('A', 'B');
SELECT * FROM connectby('cyc', 'k', 'p', 'A', 0, '~') AS t(k text, p text, level int, branch text);
-- Declared columns that do not match.
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'row1', 0) AS t(k text, p text, l int, b text);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'row1', 0) AS t(k text, p int, l int);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'row1', 0) AS t(k text, p text, l text);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'row1', 0, '~') AS t(k text, p text, l int, b int);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'pos', 'row1', 0, '~')
  AS t(k text, p text, l int, b text, s text);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'pos', 'row1', 0) AS t(k text, p text, l int, s text);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'row1', 0);
-- The relation and the columns are pieces of SQL inserted as given: expressions, a sub-select as the
-- relation, an expression to order by.
SELECT * FROM connectby('tree', 'upper(keyid)', 'upper(parent_keyid)', 'ROW2', 0) AS t(k text, p text, l int);
SELECT * FROM connectby('(SELECT * FROM tree WHERE keyid <> ''row4'') AS s', 'keyid', 'parent_keyid', 'row2', 0, '~')
  AS t(k text, p text, l int, b text);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', '-pos', 'row1', 0) AS t(k text, p text, l int, s int);
-- A second statement in an argument fails: the level queries run read-only, the table survives.
SELECT * FROM connectby('tree', 'keyid; DROP TABLE tree', 'parent_keyid', 'row1', 0) AS t(k text, p text, l int);
SELECT * FROM connectby('tree; DROP TABLE tree', 'keyid', 'parent_keyid', 'row1', 0) AS t(k text, p text, l int);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'pos; DROP TABLE tree', 'row1', 0)
  AS t(k text, p text, l int, s int);
SELECT * FROM connectby('tree', 'keyid', 'parent_keyid', 'row1'' OR true --', 0) AS t(k text, p text, l int);
SELECT count(*) FROM tree;
