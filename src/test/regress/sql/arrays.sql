--
-- Arrays: literals, subscripts, dimensions, comparison and the array functions
--
SELECT '{1,2,3}'::int4[] AS ints, ARRAY['a', 'b c', NULL] AS texts, '{{1,2},{3,4}}'::int4[] AS matrix;
SELECT (ARRAY[10, 20, 30])[2] AS second, (ARRAY[10, 20, 30])[5] AS beyond, ('{{1,2},{3,4}}'::int4[])[2][1] AS cell;
SELECT ('{1,2,3,4,5}'::int4[])[2:4] AS slice;
SELECT array_dims('{{1,2,3},{4,5,6}}'::int4[]) AS dims, array_ndims('{{1},{2}}'::int4[]) AS ndims,
       array_length('{1,2,3}'::int4[], 1) AS len, array_upper('{1,2,3}'::int4[], 1) AS upper;
SELECT '[0:2]={7,8,9}'::int4[] AS lower_bound_0, ('[0:2]={7,8,9}'::int4[])[0] AS elem0;
SELECT ARRAY[1, 2] || 3 AS append, 0 || ARRAY[1, 2] AS prepend, ARRAY[1, 2] || ARRAY[3, 4] AS concat;
SELECT ARRAY[1, 2, 3] = ARRAY[1, 2, 3] AS eq, ARRAY[1, 2] < ARRAY[1, 3] AS lt, ARRAY[1, 2] @> ARRAY[2] AS contains;
SELECT 2 = ANY (ARRAY[1, 2, 3]) AS any_, 5 > ALL (ARRAY[1, 2, 3]) AS all_;
SELECT '{1,2'::int4[];
SELECT '{{1,2},{3}}'::int4[];
SELECT '{1,x}'::int4[];
SELECT array_to_string(ARRAY[1, NULL, 3], ',', '*') AS joined, string_to_array('a,b,,c', ',') AS split;
SELECT '{"with \"quote\"", "x,y"}'::text[] AS needs_quotes;
