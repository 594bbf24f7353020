--
-- json: validation with its reports, stored text kept as written, generation from arrays and rows
--
-- Valid values: scalars, nesting, spacing kept
SELECT '"abc"'::json AS str, '-0.5e+10'::json AS num, 'true'::json AS t, 'false'::json AS f, 'null'::json AS n,
       '0'::json AS zero, '"\u00e9\"\\\/\b\f\n\r\t"'::json AS escapes;
SELECT '{ "a" :  [1, 2.5,{"b":null}] ,"a": 2 }'::json AS spaced;
SELECT '  [ 1 ,2 ]  '::json AS blanks_kept, E'\t\r[]\n'::json IS NOT NULL AS all_blanks_valid;
-- 40 levels, past the first stack chunk of 32
SELECT '[[[[[[[[[[[[[[[[[[[[{"a":[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]}]]]]]]]]]]]]]]]]]]]]'::json AS deep;
-- Every report: detail and context line
SELECT ''::json;
SELECT '   '::json;
SELECT '[1,]'::json;
SELECT '{1:2}'::json;
SELECT '{"a":1,2}'::json;
SELECT '{"a" 1}'::json;
SELECT '{"a":1 "b":2}'::json;
SELECT '[1 2]'::json;
SELECT '[}'::json;
SELECT '[1,2'::json;
SELECT '1 2'::json;
SELECT '01'::json;
SELECT 'True'::json;
SELECT 'nulls'::json;
SELECT '-'::json;
SELECT '1.'::json;
SELECT '1e'::json;
SELECT '1e+'::json;
SELECT '12abc'::json;
SELECT '+1'::json;
SELECT '"abc'::json;
SELECT '"\x"'::json;
SELECT '"\u12"'::json;
SELECT '"\u12'::json;
SELECT '"\'::json;
SELECT E'"a\tb"'::json;
SELECT E'{\n"a": 1,\n"b": [10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, bad, 130]\n}'::json;
SELECT E'[1,\nxyz\n]'::json;
SELECT E'[1,\n  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", tru,\n 2]'::json;
-- Generation from arrays
SELECT array_to_json(ARRAY[[1,2],[3,4]]) AS plain, array_to_json(ARRAY[1,NULL,3]) AS with_null,
       array_to_json('{}'::int4[]) AS empty, array_to_json('[0:1]={7,8}'::int4[]) AS bounds_ignored;
SELECT array_to_json(ARRAY[[1],[2]], true) AS pretty;
SELECT array_to_json(ARRAY[[1,2],[3,4]], true) AS pretty_inner_plain, array_to_json(ARRAY[1,2], false) AS not_pretty;
SELECT array_to_json(ARRAY[E'q"b\\n\nc\x01d/e', 'NaN']) AS escaped, array_to_json(ARRAY[1.50, 'NaN', -2.5e3]::numeric[]) AS numbers,
       array_to_json(ARRAY[true, false]) AS bools, array_to_json(ARRAY['{"x": [1]}'::json]) AS embedded;
-- Generation from rows
CREATE TABLE json_inner (x int4, y text);
CREATE TABLE json_row (i int4, t text, b bool, n numeric, d date, j json, arr int4[], c json_inner, z text);
INSERT INTO json_row VALUES (1, 'a"b', true, 'NaN', '2012-06-01', '{"k" : [1, 2]}', ARRAY[[1,2],[3,4]],
                             ROW(5, NULL), NULL);
SELECT row_to_json(r) AS plain FROM json_row r;
SELECT row_to_json(r, true) AS pretty FROM json_row r;
SELECT row_to_json(ROW(1, 'x')) AS anonymous, row_to_json(ROW(1.5, NULL), false) AS with_null;
