-- Range text input and output
SELECT ' EMPTY '::int4range AS e, '[,]'::int4range AS unbounded, '[1,1)'::int4range AS e2,
       '(1,2]'::int4range AS canon, '[ 1, 3)'::int4range AS spaced;
SELECT 'empty x'::int4range;
SELECT 'x[1,2)'::int4range;
SELECT '[1 2)'::int4range;
SELECT '[1,2,3)'::int4range;
SELECT '[1,2) x'::int4range;
SELECT '[1,2'::int4range;
SELECT '[5,2]'::int4range;
-- Constructors and the bound-inclusion text
SELECT int4range(NULL, NULL) AS both_null, int4range(5, 5) AS e, numrange(1, 5, '[]') AS incl,
       int4range(1, 5, '(]') AS canon;
SELECT int4range(5, 3);
SELECT int4range(1, 2, 'x]');
SELECT int4range(1, 2, '[]]');
SELECT int4range(1, 2, NULL);
-- Accessors
SELECT lower('empty'::int4range) IS NULL AS lower_empty, lower('(,3)'::int4range) IS NULL AS lower_inf_null,
       upper(int4range(1, 5)) AS up, isempty('empty'::int4range) AS isempty,
       lower_inf('empty'::int4range) AS linf_empty, lower_inf('(,3)'::int4range) AS linf,
       upper_inc(numrange(1, 2, '[]')) AS uinc;
SELECT lower_inc(numrange(1, 5, '(]')) AS li_ex, lower_inc(numrange(1, 5)) AS li_in, upper_inc(numrange(1, 5)) AS ui_ex,
       upper_inf('[1,)'::int4range) AS uinf, upper_inf(int4range(1, 2)) AS uinf_no,
       lower_inc('empty'::int4range) AS li_empty, upper_inc('[,]'::numrange) AS ui_inf;
-- Adjacency, union, difference, intersection
SELECT int4range(1, 3) -|- int4range(3, 5) AS a1, int4range(1, 3) -|- int4range(4, 5) AS a2,
       int4range(1, 3, '[]') -|- int4range(4, 5) AS a3, numrange(1, 3) -|- numrange(3, 5, '()') AS a4,
       numrange(1, 3, '[]') -|- numrange(3, 5, '()') AS a5, numrange(1, 3, '[]') -|- numrange(3, 5, '[]') AS a6;
SELECT int4range(1, 2) + int4range(3, 4);
SELECT int4range(1, 3) + int4range(3, 4) AS u, 'empty'::int4range + int4range(7, 9) AS u_empty;
SELECT int4range(1, 10) - int4range(5, 20) AS d1, int4range(1, 10) - int4range(0, 5) AS d2,
       int4range(1, 10) - int4range(20, 30) AS d3;
SELECT int4range(1, 10) - int4range(3, 5);
SELECT numrange(1, 5, '[]') * numrange(5, 10) AS num_i, int4range(1, 5, '[]') * int4range(5, 10) AS int_i,
       int4range(1, 5) * int4range(5, 10) AS none;
-- Containment and position
SELECT int4range(1, 10) @> 5 AS c1, int4range(1, 10) @> 10 AS c2, 5 <@ int4range(1, 10) AS c3,
       int4range(1, 10) @> int4range(2, 3) AS c4, 'empty'::int4range <@ int4range(1, 2) AS c5,
       int4range(1, 10) && int4range(9, 20) AS o1, int4range(1, 10) && int4range(10, 20) AS o2,
       int4range(1, 5) << int4range(5, 7) AS b1, int4range(5, 7) >> int4range(1, 5) AS a1,
       int4range(1, 5) &< int4range(3, 5) AS ol, int4range(1, 5) &> int4range(3, 5) AS orr;
SELECT int4range(9, 20) && int4range(1, 10) AS o3, int4range(10, 20) && int4range(1, 10) AS o4,
       numrange(5, 6) && numrange(1, 5, '[]') AS touch, numrange(5, 6) && numrange(1, 5) AS no_touch,
       '(,)'::int4range && int4range(3, 4) AS inf, int4range(3, 4) && '(,)'::int4range AS inf2,
       int4range(1, 10) && int4range(3, 4) AS inside, 'empty'::int4range && '(,)'::int4range AS e;
-- Ordering, equality and grouping
SELECT r FROM (VALUES (numrange(1, 2, '()')), (numrange(1, 3)), ('empty'::numrange), (numrange(1, 2))) v(r)
ORDER BY r;
SELECT r, count(*) FROM (VALUES (int4range(1, 3)), (int4range(1, 2, '[]')), (int4range(2, 4)), ('empty'),
       (int4range(3, 3))) v(r) GROUP BY r ORDER BY r;
SELECT int4range(1, 3) = int4range(1, 2, '[]') AS eq, int4range(1, 3) <> int4range(1, 4) AS ne,
       int4range(1, 3) < int4range(1, 4) AS lt, int4range(2, 3) >= int4range(1, 4) AS ge;
-- Canonical form at the integer limit
SELECT int4range(2147483646, 2147483647, '(]');
SELECT int4range(2147483646, 2147483647, '[)') AS at_limit;
-- Canonical form at the last date: its day after has no text form, so such a range is refused
SELECT daterange('5874897-12-30', '5874897-12-30', '[]') AS last_but_one, daterange('5874897-12-31', NULL, '[)') AS unbounded;
SELECT daterange('5874897-12-31', '5874897-12-31', '[]');
SELECT '[5874897-12-31,5874897-12-31]'::daterange;
SELECT daterange('5874897-12-31', 'infinity', '()');
SELECT daterange('5874897-12-30', '5874897-12-31', '[)')::text::daterange AS reads_back;
