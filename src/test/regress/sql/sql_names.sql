--
-- sql_names: built-in functions called by the names users type, the
-- SQL-language forms over them, argument defaults, and text joined with a
-- value of any type
--
SET timezone = 'UTC';
SET datestyle = 'ISO, YMD';
SET extra_float_digits = 0;
CREATE TYPE sql_names_color AS ENUM ('red', 'green', 'blue');
CREATE VIEW sql_names_v AS SELECT 1 AS one;
CREATE TABLE sql_names_t (a int);

-- One call a row: what was typed, what came back (as text).
SELECT call, result FROM (VALUES
    ('ceiling(2.1::float8)', ceiling(2.1::float8)::text),
    ('ceiling(-2.5)', ceiling(-2.5)::text),
    ('floor(2.9::float8)', floor(2.9::float8)::text),
    ('floor(-2.5)', floor(-2.5)::text),
    ('log(100::numeric)', log(100::numeric)::text),
    ('pi()', pi()::text),
    ('round(2.567::numeric)', round(2.567::numeric)::text),
    ('round(2.567, 2)', round(2.567, 2)::text),
    ('sign(-3::float8)', sign(-3::float8)::text),
    ('sign(0.0)', sign(0.0)::text),
    ('trunc(-2.567)', trunc(-2.567)::text),
    ('trunc(-2.567, 1)', trunc(-2.567, 1)::text),
    ('width_bucket(5.35::float8, 0.024, 10.06, 5)', width_bucket(5.35::float8, 0.024, 10.06, 5)::text),
    ('width_bucket(5.35, 0.024, 10.06, 5)', width_bucket(5.35, 0.024, 10.06, 5)::text),
    ('acos(1)', acos(1)::text),
    ('asin(1)', asin(1)::text),
    ('atan(1)', atan(1)::text),
    ('atan2(1, 1)', atan2(1, 1)::text),
    ('cos(0)', cos(0)::text),
    ('cot(1)', cot(1)::text),
    ('sin(0)', sin(0)::text),
    ('tan(0)', tan(0)::text),
    ('bit_length(''héllo'')', bit_length('héllo')::text),
    ('convert(''\x41c3a9''::bytea, ''UTF8'', ''LATIN1'')', convert('\x41c3a9'::bytea, 'UTF8', 'LATIN1')::text),
    ('convert_from(''\x41c3a9''::bytea, ''UTF8'')', convert_from('\x41c3a9'::bytea, 'UTF8')),
    ('convert_to(''Aé'', ''LATIN1'')', convert_to('Aé', 'LATIN1')::text),
    ('length(''\x41c3a9''::bytea, ''UTF8'')', length('\x41c3a9'::bytea, 'UTF8')::text),
    ('lpad(''ab'', 5)', lpad('ab', 5)),
    ('rpad(''ab'', 5)', rpad('ab', 5)),
    ('lpad(''abcdef'', 3)', lpad('abcdef', 3)),
    ('quote_literal(42)', quote_literal(42)),
    ('quote_nullable(42)', quote_nullable(42)),
    ('quote_nullable(NULL::int4)', quote_nullable(NULL::int4)),
    ('bit_length(''\x0102''::bytea)', bit_length('\x0102'::bytea)::text),
    ('bit_length(B''10101'')', bit_length(B'10101')::text),
    ('to_timestamp(86400.5)', to_timestamp(86400.5)::text),
    ('age(timestamp ''2001-04-10'', timestamp ''1957-06-13'')', age(timestamp '2001-04-10', timestamp '1957-06-13')::text),
    ('age(timestamptz ''2001-04-10 00:00+00'', timestamptz ''2001-04-09 12:00+00'')',
     age(timestamptz '2001-04-10 00:00+00', timestamptz '2001-04-09 12:00+00')::text),
    ('age(current_date::timestamp)', age(current_date::timestamp)::text),
    ('age(current_date::timestamptz)', age(current_date::timestamptz)::text),
    ('date_trunc(''day'', timestamp ''2024-03-05 10:20:30'')', date_trunc('day', timestamp '2024-03-05 10:20:30')::text),
    ('date_trunc(''hour'', timestamptz ''2024-03-05 10:20:30+00'')', date_trunc('hour', timestamptz '2024-03-05 10:20:30+00')::text),
    ('date_trunc(''hour'', interval ''1 day 3 hours 20 minutes'')', date_trunc('hour', interval '1 day 3 hours 20 minutes')::text),
    ('justify_days(interval ''35 days'')', justify_days(interval '35 days')::text),
    ('justify_hours(interval ''27 hours'')', justify_hours(interval '27 hours')::text),
    ('justify_interval(interval ''1 mon -1 hour'')', justify_interval(interval '1 mon -1 hour')::text),
    ('enum_range(NULL::sql_names_color)', enum_range(NULL::sql_names_color)::text),
    ('enum_range(''green''::sql_names_color, NULL)', enum_range('green'::sql_names_color, NULL)::text),
    ('area(box ''(2,3),(0,0)'')', area(box '(2,3),(0,0)')::text),
    ('area(circle ''<(0,0),1>'')', area(circle '<(0,0),1>')::text),
    ('area(path ''((0,0),(4,0),(4,3),(0,3))'')', area(path '((0,0),(4,0),(4,3),(0,3))')::text),
    ('diameter(circle ''<(0,0),1.5>'')', diameter(circle '<(0,0),1.5>')::text),
    ('height(box ''(2,3),(0,0)'')', height(box '(2,3),(0,0)')::text),
    ('width(box ''(2,3),(0,0)'')', width(box '(2,3),(0,0)')::text),
    ('radius(circle ''<(0,0),1.5>'')', radius(circle '<(0,0),1.5>')::text),
    ('isclosed(path ''((0,0),(1,1))'')', isclosed(path '((0,0),(1,1))')::text),
    ('isopen(path ''((0,0),(1,1))'')', isopen(path '((0,0),(1,1))')::text),
    ('pclose(path ''[(0,0),(1,1)]'')', pclose(path '[(0,0),(1,1)]')::text),
    ('popen(path ''((0,0),(1,1))'')', popen(path '((0,0),(1,1))')::text),
    ('box(point ''(3,0)'', point ''(1,2)'')', box(point '(3,0)', point '(1,2)')::text),
    ('circle(point ''(1,1)'', 2)', circle(point '(1,1)', 2)::text),
    ('lseg(point ''(0,0)'', point ''(1,1)'')', lseg(point '(0,0)', point '(1,1)')::text),
    ('point(1, 2)', point(1, 2)::text),
    ('npoints(polygon(circle ''<(0,0),1>''))', npoints(polygon(circle '<(0,0),1>'))::text),
    ('npoints(polygon(4, circle ''<(0,0),1>''))', npoints(polygon(4, circle '<(0,0),1>'))::text),
    ('npoints(circle ''<(0,0),1>''::polygon)', npoints(circle '<(0,0),1>'::polygon)::text),
    ('xpath(''/a/text()'', ''<a>x</a>'')', xpath('/a/text()', '<a>x</a>')::text),
    ('xpath_exists(''/a/b'', ''<a>x</a>'')', xpath_exists('/a/b', '<a>x</a>')::text),
    ('qx_get_viewdef(''sql_names_v'')', qx_get_viewdef('sql_names_v')),
    ('qx_get_viewdef(''sql_names_v'', true)', qx_get_viewdef('sql_names_v', true)),
    ('qx_get_viewdef(''sql_names_v''::regclass, 0)', qx_get_viewdef('sql_names_v'::regclass, 0)),
    ('qx_relation_size(''sql_names_t'')', qx_relation_size('sql_names_t')::text)
  ) AS v(call, result);

-- The twelve points of a circle's polygon lie on it, the first at angle 0
-- on the left of the center.
SELECT polygon(circle '<(1,1),2>') ~= polygon(12, circle '<(1,1),2>') AS same_as_twelve,
       (polygon(circle '<(0,0),1>')::text) LIKE '((-1,0),%' AS starts_left;

-- OVERLAPS with interval ends, in every form: the first pair ends a day
-- (or an hour) after it starts; with equal starts a null end gives null.
SELECT (timestamp '2024-01-01', interval '1 day') OVERLAPS (timestamp '2024-01-01 12:00', interval '2 days') AS ts_ii,
       (timestamp '2024-01-01', timestamp '2024-01-02') OVERLAPS (timestamp '2024-01-02', interval '1 day') AS ts_ti,
       (timestamp '2024-01-01', interval '1 day') OVERLAPS (timestamp '2024-01-01 12:00', timestamp '2024-01-05') AS ts_it,
       (timestamptz '2024-01-01 00:00+00', interval '1 day') OVERLAPS (timestamptz '2024-01-03 00:00+00', interval '1 day') AS tz_ii,
       (timestamptz '2024-01-01 00:00+00', timestamptz '2024-01-02 00:00+00') OVERLAPS (timestamptz '2024-01-01 23:00+00', interval '1 hour') AS tz_ti,
       (timestamptz '2024-01-01 00:00+00', interval '1 day') OVERLAPS (timestamptz '2023-12-31 00:00+00', timestamptz '2024-01-01 01:00+00') AS tz_it,
       (time '10:00', interval '1 hour') OVERLAPS (time '10:30', interval '1 hour') AS t_ii,
       (time '10:00', time '11:00') OVERLAPS (time '11:00', interval '1 hour') AS t_ti,
       (time '10:00', interval '1 hour') OVERLAPS (time '09:00', time '10:30') AS t_it,
       (timestamp '2024-01-01', NULL::interval) OVERLAPS (timestamp '2024-01-01', interval '1 day') AS null_end;

-- Text search: each token with its type, the configuration's dictionaries
-- and the first one that knows the token.
SELECT * FROM ts_debug('english', 'The foxes');
SELECT alias, token, dictionary, lexemes FROM ts_debug('Jumping 42');
SELECT * FROM ts_debug('english', NULL);

-- An argument default: the backup call without its second argument
-- resolves (the regression server cannot make backups).
SELECT qx_get_function_arguments('qx_start_backup'::regproc);
SELECT qx_start_backup('label');

-- max and min of abstime.
SELECT max(a), min(a), qx_typeof(max(a)) AS type FROM (VALUES
    (abstime '2001-01-01 00:00:00+00'), (abstime '1999-12-31 23:59:59+00'), (NULL), (abstime '2001-01-02 00:00:00+00')) AS v(a);
SELECT max(a) IS NULL AS empty_max FROM (SELECT abstime 'epoch' AS a WHERE false) AS s;

-- The center of a path is not defined.
SELECT @@ path '((0,0),(2,0),(2,2),(0,2))';
SELECT @@ box '(2,2),(0,0)' AS box_center;

-- Text joined with a value of another type, on either side; arrays and
-- text pairs keep their own operators.
SELECT 'n' || 1 AS text_int, 1 || 'n' AS int_text, 'x' || timestamptz '2024-01-01 00:00+00' AS text_tz,
       'a' || 1.5 AS text_num, true || 'x' AS bool_text, qx_typeof('n' || 1) AS type;
SELECT '{1}' || 2 AS unknown_int, array[1] || 2 AS array_elem, 2 || array[1] AS elem_array,
       'a' || 'b' AS text_text, 'a' || 1 AS text_one, qx_typeof('{1}' || 2) AS type;
SELECT ('a' || NULL::int4) IS NULL AS strict_left, (NULL::int4 || 'a') IS NULL AS strict_right;
SELECT 'a'::varchar || 'b'::varchar AS varchars, qx_typeof('a'::varchar || 'b'::varchar) AS type;
SELECT oprname, oprleft::regtype, oprright::regtype, oprresult::regtype
  FROM qx_operator o JOIN qx_proc p ON p.oid = o.oprcode
 WHERE oprname = '||' AND p.proname IN ('textanycat', 'anytextcat') ORDER BY oprleft::regtype::text;

-- The link names of the renamed functions no longer resolve.
SELECT numeric_round(2.5, 0);
SELECT dpi();
SELECT construct_point(1, 2);
SELECT timestamptz_trunc('day', now());
SELECT qx_convert_from('\x41'::bytea, 'UTF8');

-- \df lists the forms by their SQL names.
\df round
\df qx_start_backup

DROP TABLE sql_names_t;
DROP VIEW sql_names_v;
DROP TYPE sql_names_color;
