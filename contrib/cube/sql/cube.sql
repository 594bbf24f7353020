CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint, classes bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator),
         (SELECT count(*) FROM qx_opclass);
CREATE EXTENSION cube;

-- Text input: points with and without parentheses, boxes with and without
-- brackets, corner order kept, white space, numbers in every form.
SELECT t, t::cube AS value, cube_dim(t::cube) AS dim
FROM (VALUES ('1,2,3'), ('(1,2,3)'), ('[(0,0),(1,1)]'), ('(0,0),(1,1)'), ('(1,1),(0,0)'), (' ( 1 , 2 ) '),
             ('1.'), ('.5'), ('-1e2'), ('+2.5E-1'), ('(3),(3)'), (E'\t(1)\n,\r(2)\f')) AS v(t);
-- Input errors: mismatched dimensions, 101 dimensions, unfinished text, a
-- stray character, a vertical tab, words, an exponent without digits.
SELECT '(1,2),(3)'::cube;
SELECT ('(' || array_to_string(array_fill(1, ARRAY[101]), ',') || ')')::cube;
SELECT cube_dim(('(' || array_to_string(array_fill(1, ARRAY[100]), ',') || ')')::cube) AS hundred;
SELECT '(1,2'::cube;
SELECT '(1;2)'::cube;
SELECT ('(1,' || chr(11) || '2)')::cube;
SELECT '()'::cube;
SELECT 'inf'::cube;
SELECT '1e'::cube;
SELECT '[(1),(2)] x'::cube;
SELECT ''::cube;
-- Output precision follows extra_float_digits.
SET extra_float_digits = 3;
SELECT '(0.1)'::cube AS eighteen;
SET extra_float_digits = -15;
SELECT '(0.1),(123.4)'::cube AS one;
RESET extra_float_digits;

-- Constructors.
SELECT cube(ARRAY[1,2]::float8[], ARRAY[3,4]::float8[]) AS box, cube(ARRAY[1,2,3]::float8[]) AS point,
       cube(ARRAY[]::float8[]) AS empty, cube(5) AS one_d, cube(5, 7) AS span, cube('(1,2)'::cube, 3) AS grown,
       cube('(1),(2)'::cube, 3, 4) AS grown_box;
SELECT cube(ARRAY[1,2]::float8[], ARRAY[1,2,3]::float8[]);
SELECT cube(ARRAY[1,NULL]::float8[]);
SELECT cube_subset('(1,2),(3,4)'::cube, ARRAY[2,1,2]) AS reordered;
SELECT cube_subset('(1,2),(3,4)'::cube, ARRAY[3]);
SELECT cube_subset('(1,2),(3,4)'::cube, ARRAY[0]);

-- The order: corners are normalised, missing dimensions count as [0, 0].
SELECT a, b, cube_cmp(a::cube, b::cube) AS cmp, a::cube < b::cube AS lt, a::cube = b::cube AS eq
FROM (VALUES ('(1),(3)', '(3),(1)'), ('(1)', '(1,0)'), ('(1)', '(1,-1)'), ('(1,0)', '(1)'), ('(1,-1)', '(1)'),
             ('(0)', '(1)'), ('(2),(5)', '(2),(4)'), ('(1,1)', '(1,2)')) AS v(a, b);
-- Containment, overlap, union, intersection, size and distance.
SELECT cube_contains('(0,-5),(1,5)', '(0.5)') AS box_over_line, cube_contains('(0),(1)', '(0.5,0)') AS line_over_flat,
       cube_contains('(0),(1)', '(0.5,1)') AS line_over_raised, cube_contained('(0.5)', '(0,-5),(1,5)') AS contained,
       cube_overlap('(0,0),(1,1)', '(0.5)') AS flat_overlap, cube_overlap('(0,2),(1,3)', '(0.5)') AS raised_apart,
       '(0),(2)'::cube && '(2),(3)' AS touching;
SELECT cube_union('(3),(1)', '(2,5)') AS union_, cube_inter('(0),(1)', '(2),(3)') AS disjoint_inter,
       cube_inter('(0,0),(4,4)', '(2,2),(6,6)') AS inter, cube_size('(0,0),(2,3)') AS size, cube_size(cube(ARRAY[]::float8[])) AS size0,
       cube_size('(4),(1)') AS size_rev;
SELECT cube_distance('(0)', '(3),(5)') AS d1, cube_distance('(0),(2)', '(1),(5)') AS overlapping,
       cube_distance('(0,0)', '(3,4)') AS d2, cube_distance('(5)', '(0,0),(1,-4)') AS extra_dim;
-- Accessors and enlargement.
SELECT cube_is_point('(1,2)') AS pt, cube_is_point('(1,2),(1,3)') AS not_pt, cube_is_point(cube(ARRAY[]::float8[])) AS pt0,
       cube_ll_coord('(3,1),(1,4)', 1) AS ll1, cube_ur_coord('(3,1),(1,4)', 1) AS ur1, cube_ll_coord('(3,1),(1,4)', 2) AS ll2,
       cube_ll_coord('(3,1),(1,4)', 0) AS ll0, cube_ur_coord('(3,1),(1,4)', 3) AS ur3;
SELECT cube_enlarge('(0),(10)', -6, 1) AS shrunk, cube_enlarge('(0),(10)', 1, 3) AS grown,
       cube_enlarge('(10),(0)', 2, 0) AS normalised, cube_enlarge('(0),(10)', -1, 5) AS shrink_keeps_dim,
       cube_dim(cube_enlarge('(0)', 1, 200)) AS capped;

-- The B-tree class sorts.
SELECT c FROM (VALUES ('(1,-1)'::cube), ('(1)'), ('(1,0)'), ('(0),(5)'), ('(-1)')) AS v(c) ORDER BY c;

-- GiST: every indexed operator returns the rows of a sequential scan.
CREATE TABLE boxes (id int, c cube);
INSERT INTO boxes
  SELECT i, cube(ARRAY[(i * 37) % 1000, (i * 91) % 1000]::float8[], ARRAY[(i * 37) % 1000 + i % 17, (i * 91) % 1000 + i % 23]::float8[])
  FROM generate_series(1, 3000) AS i;
INSERT INTO boxes SELECT 3000 + i, cube(i) FROM generate_series(1, 50) AS i;
CREATE TABLE queries (q cube);
INSERT INTO queries VALUES ('(100,100),(300,200)'), ('(500,500)'), ('(0,0),(1000,1000)'), ('(37,91),(38,92)'),
                           ('(7),(30)'), ((SELECT c FROM boxes WHERE id = 77));
-- The same join answered by sequential scans, then through the index.
CREATE VIEW all_ops AS
  SELECT q, 'overlap' AS op, array_agg(id ORDER BY id) AS ids FROM queries, boxes WHERE c && q GROUP BY q
  UNION ALL SELECT q, 'same', array_agg(id ORDER BY id) FROM queries, boxes WHERE c = q GROUP BY q
  UNION ALL SELECT q, 'contains', array_agg(id ORDER BY id) FROM queries, boxes WHERE c @> q GROUP BY q
  UNION ALL SELECT q, 'contained', array_agg(id ORDER BY id) FROM queries, boxes WHERE c <@ q GROUP BY q
  UNION ALL SELECT q, 'old_contains', array_agg(id ORDER BY id) FROM queries, boxes WHERE c @ q GROUP BY q
  UNION ALL SELECT q, 'old_contained', array_agg(id ORDER BY id) FROM queries, boxes WHERE c ~ q GROUP BY q;
SET enable_mergejoin = off;
SET enable_hashjoin = off;
CREATE TEMP TABLE seq_results AS SELECT q::text, op, ids FROM all_ops;
CREATE INDEX boxes_gist ON boxes USING gist (c);
SET enable_seqscan = off;
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT id FROM queries, boxes WHERE c <@ q;
CREATE TEMP TABLE idx_results AS SELECT q::text, op, ids FROM all_ops;
RESET enable_seqscan;
RESET enable_material;
RESET enable_mergejoin;
RESET enable_hashjoin;
SELECT op, count(*) AS queries_answered, sum(array_length(ids, 1)) AS rows_found FROM seq_results GROUP BY op ORDER BY op;
SELECT count(*) AS differences FROM
  ((SELECT * FROM seq_results EXCEPT SELECT * FROM idx_results)
   UNION ALL (SELECT * FROM idx_results EXCEPT SELECT * FROM seq_results)) AS d;

DROP VIEW all_ops;
DROP TABLE queries, seq_results, idx_results;
DROP TABLE boxes;
DROP EXTENSION cube;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone
FROM catalog_before;
