CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint, classes bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator),
         (SELECT count(*) FROM qx_opclass);
CREATE EXTENSION dotpath;

-- Paths: labels of letters, digits and '_', 0-based character positions in errors.
SELECT ''::dotpath AS empty, 'a.b.c'::dotpath AS abc, 'Top.Science_1.x'::dotpath AS labels;
SELECT 'a..b'::dotpath;
SELECT '.a'::dotpath;
SELECT 'a b'::dotpath;
SELECT 'a.'::dotpath;
SELECT nlevel(repeat('x', 255)::dotpath) AS label_255, nlevel(('a.' || repeat('x', 255))::dotpath) AS last_255;
SELECT repeat('x', 256)::dotpath;
SELECT ('ab.' || repeat('x', 256) || '.c')::dotpath;
-- The level count has 16 bits: 65535 levels are kept, 65536 refused.
SELECT nlevel((repeat('a.', 65534) || 'a')::dotpath) AS levels_65535;
SELECT (repeat('a.', 65535) || 'a')::dotpath;
SELECT nlevel((repeat('a.', 65534) || 'a')::dotpath || 'b'::dotpath);
SELECT nlevel((repeat('a.', 65533) || 'a')::dotpath || 'b'::dotpath) AS concat_65535;

-- Patterns.
SELECT '*{2,2}'::lquery AS two, '*{2}'::lquery AS two_again, '*{0,}'::lquery AS star, '*{,}'::lquery AS star_again,
       '*{0}'::lquery AS zero, '*{,3}'::lquery AS up_to, '*{3,}'::lquery AS from_3, '*{1,4}'::lquery AS range;
SELECT 'a*@%'::lquery AS flags_ordered, '!a|b@.c*|d%.*.e'::lquery AS mixed;
SELECT '*{3,2}'::lquery;
SELECT ''::lquery;
SELECT '!'::lquery;
SELECT 'a.'::lquery;
SELECT 'a|'::lquery;
SELECT '*{'::lquery;
SELECT '*{1,'::lquery;
SELECT '*{12'::lquery;
SELECT '!@a'::lquery;
SELECT 'a|@b'::lquery;
SELECT '@a'::lquery;
SELECT 'a@b'::lquery;
-- A flag written twice in one variant is refused at the repeated flag.
SELECT 'abc@@'::lquery;
SELECT 'abc*%*'::lquery;
SELECT repeat('x', 255)::lquery::text = repeat('x', 255) AS label_255, length(('!' || repeat('x', 254))::lquery::text) AS negated_255;
SELECT ('!' || repeat('x', 255))::lquery;
SELECT repeat('x', 256)::lquery;

-- Label queries.
SELECT 'a|b|c'::ltxtquery AS or3, 'a&b&c'::ltxtquery AS and3, 'a | b & !c'::ltxtquery AS prec,
       '!!a'::ltxtquery AS notnot, '!(a|b)'::ltxtquery AS notor, 'ab*@%'::ltxtquery AS flags;
SELECT '(a | b) & c'::ltxtquery AS grouped, '  a&b'::ltxtquery AS lead_space;
SELECT 'a b'::ltxtquery;
SELECT 'a*b'::ltxtquery;
SELECT ''::ltxtquery;
SELECT '   '::ltxtquery;
SELECT 'a &'::ltxtquery;
SELECT '()'::ltxtquery;
SELECT '(a'::ltxtquery;
SELECT 'a)'::ltxtquery;
SELECT E'a\t& b'::ltxtquery;
SELECT (repeat('!', 32) || 'a')::ltxtquery IS NOT NULL AS bang_32, '!!!a'::ltxtquery AS bang_3;
SELECT (repeat('!', 33) || 'a')::ltxtquery;
SELECT length(repeat('x', 255)::ltxtquery::text) AS operand_255;
SELECT repeat('x', 256)::ltxtquery;

-- The path order and its operators.
SELECT 'a.b'::dotpath < 'a.b.c' AS before_descendant, 'ab'::dotpath < 'abc' AS before_extension,
       ''::dotpath < 'a' AS empty_first, dotpath_cmp('a.b', 'a.b') AS equal, 'b'::dotpath > 'a.z' AS by_first_label,
       'a.b'::dotpath <> 'a.c' AS differ;
SELECT p FROM (VALUES ('b'::dotpath), ('a.b.c'), (''), ('ab'), ('a.b'), ('a')) v(p) ORDER BY p;
SELECT 'a'::dotpath @> 'a.b.c' AS ancestor, ''::dotpath @> 'a.b' AS empty_ancestor, 'a.b'::dotpath @> 'a.b' AS itself,
       'a.b'::dotpath @> 'a' AS not_ancestor, 'a.b.c'::dotpath <@ 'a.b' AS descendant, 'a.bc'::dotpath <@ 'a.b' AS not_label_prefix;
SELECT nlevel(''), nlevel('a.b.c');
SELECT subpath('a.b.c.d.e', -2) AS last_two, subpath('a.b.c.d.e', 1, -1) AS middle, subpath('a.b.c.d.e', -7) AS from_3,
       subpath('a.b.c.d.e', 1, 2) AS b_c, subpath('a.b.c.d.e', 1, 0) AS empty;
SELECT subpath('a.b.c.d.e', 1, 0) || 'x.y'::dotpath AS only_other, subdotpath('a.b.c', 0, 10) AS whole,
       subdotpath('a.b.c', 1, 2) AS b;
SELECT subpath('a.b.c.d.e', 5);
SELECT subdotpath('a.b.c', 2, 1);
SELECT subdotpath('a.b.c', -1, 2);
SELECT dotpath_index('a.b.c.b.c', 'b.c') AS first, dotpath_index('a.b.c.b.c', 'b.c', 2) AS from_2,
       dotpath_index('a.b.c.b.c', 'b.c', -1) AS from_end, dotpath_index('a.b.c.b.c', '') AS empty,
       dotpath_index('a.b.c.b.c', 'b.c', -2) AS from_end_2, dotpath_index('a.b', 'a.b.c') AS longer;
SELECT 'a.b'::dotpath || 'c.d'::dotpath AS paths, 'a.b'::dotpath || 'c'::text AS path_text, 'x'::text || 'a.b'::dotpath AS text_path;
SELECT 'a.b'::dotpath || 'c..d'::text;
SELECT lca('a.b.c', 'a.b.d') AS ab, lca('a.b', 'a.b') AS a, lca('a', 'a.b') AS empty, lca('a.b.c', '') IS NULL AS with_empty,
       lca('a.b.c.d', 'a.b.c.e', 'a.b.x') AS three;
SELECT 'a.b'::text::dotpath AS from_text, 'a.b'::dotpath::text AS to_text, dotpath2text('x.y') AS fn;

-- Matching.
SELECT 'a'::dotpath ~ 'a' AS a_a, 'a.b'::dotpath ~ 'a' AS ab_a, 'a.b.c'::dotpath ~ 'a.*' AS abc_astar,
       'a'::dotpath ~ 'a.*' AS a_astar, 'x.y.c'::dotpath ~ '*.c' AS ends_c, 'c'::dotpath ~ '*{1}.c' AS one_before_c,
       'a.a.b'::dotpath ~ '*.a.b' AS resumed;
SELECT 'a.x.c'::dotpath ~ 'a.!b.c' AS not_b, 'a.b.c'::dotpath ~ 'a.!b.c' AS is_b, 'b'::dotpath ~ '!a' AS b_not_a,
       'a'::dotpath ~ '!a' AS a_not_a, 'a.b.c.d'::dotpath ~ '*.!b.*' AS some_not_b;
SELECT 'abcd'::dotpath ~ 'abc*' AS prefix, 'ab'::dotpath ~ 'abc*' AS too_short, 'abcd'::dotpath ~ 'abc' AS exact,
       'abc'::dotpath ~ 'ABC@' AS anycase, 'bar_foo_baz'::dotpath ~ 'foo_bar%' AS words,
       'foobar'::dotpath ~ 'foo%' AS word_whole, 'foobar_x'::dotpath ~ 'foo*%' AS word_prefix;
SELECT 'a.b.c'::dotpath ~ 'a.*{1}.c' AS one_between, 'a.c'::dotpath ~ 'a.*{1}.c' AS none_between,
       'a.b.b.c'::dotpath ~ 'a.*{1,2}.c' AS two_between, 'a.b.c.d'::dotpath ~ 'x|a.*' AS variant;
SELECT 'a.b'::dotpath ? '{x.*,*.b}'::lquery[] AS some, 'a.b'::dotpath ? '{}'::lquery[] AS none,
       '{x,a.*}'::lquery[] ? 'a.b'::dotpath AS swapped;
SELECT 'a.b'::dotpath ? '{{a.*},{b}}'::lquery[];
SELECT 'a.b'::dotpath ? ARRAY['a.*'::lquery, NULL];
SELECT 'x.a.y'::dotpath @ 'a & !b' AS and_not, 'a.b'::dotpath @ 'a & !b' AS has_b, 'b'::dotpath @ 'a | b' AS either,
       'c.b'::dotpath @ '(a | b) & c' AS grouped, ''::dotpath @ 'a' AS empty_a, ''::dotpath @ '!a' AS empty_not_a,
       'Abc.x_y'::dotpath @ 'ab* & y%' AS prefix_case, 'abc.x_y'::dotpath @ 'ab* & y%' AS prefix_words, 'ABC'::dotpath @ 'abc@' AS anycase;

-- A pattern with several stars tries very many splits of a long path; the
-- statement can still be cancelled.
SET statement_timeout = '1s';
SELECT (repeat('a.', 3000) || 'a')::dotpath ~ '*.a.*.a.*.a.*.a.*.b';
RESET statement_timeout;

-- Arrays of paths.
SELECT '{a.b.c,x}'::dotpath[] @> 'a.b.c.d'::dotpath AS some_ancestor, 'a.b.c.d'::dotpath <@ '{x,a}'::dotpath[] AS swapped,
       '{a.b.c,x}'::dotpath[] <@ 'a.b'::dotpath AS some_descendant, 'a.b'::dotpath @> '{y,x}'::dotpath[] AS none,
       '{}'::dotpath[] <@ 'a'::dotpath AS empty, '{a.b,c}'::dotpath[] ~ '*.c' AS match,
       '{a.b,c}'::dotpath[] ? '{x,c}'::lquery[] AS some_pattern, '{a.b,c}'::dotpath[] @ 'b & !z' AS query;
SELECT '{x,a.b.c,a.b.d}'::dotpath[] ?<@ 'a.b' AS first_descendant, '{a,a.b}'::dotpath[] ?@> 'a.b.c' AS first_ancestor,
       '{a.b,c.d}'::dotpath[] ?~ 'c.*' AS first_match, '{a.b,c.d}'::dotpath[] ?@ 'd' AS first_query,
       ('{}'::dotpath[] ?<@ 'a') IS NULL AS empty_null;
SELECT _lca('{a.b.c,a.b.d,a.b}') AS a, _lca('{a.b,""}') IS NULL AS with_empty, _lca('{}') IS NULL AS no_elements;
SELECT '{{a.b},{c.d}}'::dotpath[] <@ 'a'::dotpath;
SELECT ARRAY['a.b'::dotpath, NULL] <@ 'a'::dotpath;
SELECT _lca(ARRAY['a.b'::dotpath, NULL]);

-- The index key type has no text form.
SELECT 'x'::dotpath_gist;

-- Index exactness over generated paths and arrays of paths.
CREATE TABLE paths (id int4, p dotpath);
INSERT INTO paths
  SELECT i, array_to_string(ARRAY(SELECT (ARRAY['a', 'b', 'c', 'd', 'e', 'ab', 'Top', 'x_y'])[1 + (i * 7 + j * 13 + (i / (j + 1)) * 3 + i / 7) % 8]
                                  FROM generate_series(0, i % 6 - 1) AS j), '.')::dotpath
  FROM generate_series(1, 10000) AS i;
CREATE TABLE parrs (id int4, a dotpath[]);
INSERT INTO parrs SELECT p1.id, ARRAY[p1.p, p2.p, p3.p] FROM paths p1, paths p2, paths p3
  WHERE p2.id = p1.id % 10000 + 1 AND p3.id = (p1.id * 7) % 10000 + 1 AND p1.id <= 3000;
CREATE TEMP TABLE pq (k text, q text);
INSERT INTO pq VALUES ('cmp', ''), ('cmp', 'a.b'), ('cmp', 'Top'), ('cmp', 'e.e.e'), ('cmp', 'x_y.ab.c'),
  ('path', 'a'), ('path', 'a.b'), ('path', 'Top.c'), ('path', 'c.d.e.a.b'), ('path', ''),
  ('lq', 'a.*'), ('lq', '*.b'), ('lq', '*.Top.*'), ('lq', 'a.*{1}.c'), ('lq', '!a.*'), ('lq', '*.ab*.*'),
  ('lq', '*.x%.*'), ('lq', '*.TOP@.*'), ('lq', 'a|b.c|d.*'), ('lq', 'e.*{2,}'), ('lq', '*{2}'), ('lq', 'b.!c.*'),
  ('lqa', '{a.*,*.b}'), ('lqa', '{Top.*}'), ('lqa', '{*.e,b.*}'), ('lqa', '{}'),
  ('tq', 'a & b'), ('tq', 'Top | x'), ('tq', '!a'), ('tq', 'a* & !c'), ('tq', 'x% & e'), ('tq', 'top@');
CREATE VIEW dp_ops AS
  SELECT '<' AS op, q, array_agg(id ORDER BY id) AS ids FROM pq, paths WHERE k = 'cmp' AND p < q::dotpath GROUP BY q
  UNION ALL SELECT '<=', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'cmp' AND p <= q::dotpath GROUP BY q
  UNION ALL SELECT '=', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'cmp' AND p = q::dotpath GROUP BY q
  UNION ALL SELECT '>=', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'cmp' AND p >= q::dotpath GROUP BY q
  UNION ALL SELECT '>', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'cmp' AND p > q::dotpath GROUP BY q
  UNION ALL SELECT '@>', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'path' AND p @> q::dotpath GROUP BY q
  UNION ALL SELECT '<@', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'path' AND p <@ q::dotpath GROUP BY q
  UNION ALL SELECT '~', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'lq' AND p ~ q::lquery GROUP BY q
  UNION ALL SELECT '?', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'lqa' AND p ? q::lquery[] GROUP BY q
  UNION ALL SELECT '@', q, array_agg(id ORDER BY id) FROM pq, paths WHERE k = 'tq' AND p @ q::ltxtquery GROUP BY q
  UNION ALL SELECT '[]<@', q, array_agg(id ORDER BY id) FROM pq, parrs WHERE k = 'path' AND a <@ q::dotpath GROUP BY q
  UNION ALL SELECT '[]~', q, array_agg(id ORDER BY id) FROM pq, parrs WHERE k = 'lq' AND a ~ q::lquery GROUP BY q
  UNION ALL SELECT '[]?', q, array_agg(id ORDER BY id) FROM pq, parrs WHERE k = 'lqa' AND a ? q::lquery[] GROUP BY q
  UNION ALL SELECT '[]@', q, array_agg(id ORDER BY id) FROM pq, parrs WHERE k = 'tq' AND a @ q::ltxtquery GROUP BY q;
SET enable_mergejoin = off;
SET enable_hashjoin = off;
CREATE TEMP TABLE dp_seq AS SELECT * FROM dp_ops;
-- Every operator finds rows for some query and misses rows for some.
SELECT op, count(*) AS queries_answered, bool_or(array_length(ids, 1) < 3000) AS misses_rows, sum(array_length(ids, 1)) > 0 AS finds_rows FROM dp_seq GROUP BY op ORDER BY op;
CREATE INDEX paths_gist ON paths USING gist (p);
CREATE INDEX parrs_gist ON parrs USING gist (a);
SET enable_seqscan = off;
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT id FROM paths WHERE p <@ 'a.b';
EXPLAIN (COSTS OFF) SELECT id FROM paths WHERE p ~ 'a.*';
EXPLAIN (COSTS OFF) SELECT id FROM paths WHERE p @ 'a & b';
EXPLAIN (COSTS OFF) SELECT id FROM paths WHERE p ? '{a.*}';
EXPLAIN (COSTS OFF) SELECT id FROM parrs WHERE a <@ 'a.b';
CREATE TEMP TABLE dp_idx AS SELECT * FROM dp_ops;
SET enable_bitmapscan = off;
INSERT INTO dp_idx SELECT * FROM dp_ops;
RESET enable_bitmapscan;
RESET enable_seqscan;
RESET enable_material;
RESET enable_mergejoin;
RESET enable_hashjoin;
SELECT o.op, (SELECT count(*) FROM ((SELECT * FROM dp_seq s WHERE s.op = o.op EXCEPT ALL SELECT * FROM dp_idx i WHERE i.op = o.op)
              UNION ALL (SELECT * FROM dp_idx i WHERE i.op = o.op EXCEPT SELECT * FROM dp_seq s WHERE s.op = o.op)) d) AS differences
FROM (SELECT DISTINCT op FROM dp_seq) o ORDER BY o.op;
-- The B-tree class orders and finds paths as the path order says.
CREATE INDEX paths_btree ON paths USING btree (p);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT count(*) AS below_b FROM paths WHERE p < 'b';
RESET enable_seqscan;
RESET enable_bitmapscan;
SELECT count(*) AS below_b FROM paths WHERE p < 'b';
DROP VIEW dp_ops;
DROP TABLE paths, parrs, pq, dp_seq, dp_idx;

DROP EXTENSION dotpath;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone
FROM catalog_before;
