CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint, classes bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator),
         (SELECT count(*) FROM qx_opclass);
CREATE EXTENSION gist_scalar;
SELECT count(*) AS classes FROM qx_opclass WHERE opcname LIKE 'gist\_%\_ops' AND opcname NOT LIKE '%trgm%';

-- The SQL-level distances and their limits.
SELECT int2_dist(3::int2, 5::int2) AS i2, int2_dist(5::int2, 3::int2) AS i2_swapped,
       int2_dist(-32767::int2, 0::int2) AS i2_least_safe, int2_dist(-7::int2, -7::int2) AS i2_same;
SELECT int2_dist(-32768::int2, 0::int2);
SELECT int2_dist(32767::int2, -1::int2);
SELECT int4_dist(-2147483647, 0) AS i4, int4_dist(2147483647, 0) AS i4_high;
SELECT int4_dist(-2147483648, 0);
SELECT int4_dist(2147483647, -1);
SELECT int8_dist(-9223372036854775807, 0) AS i8;
SELECT int8_dist(-9223372036854775808, 0);
SELECT cash_dist('-92233720368547758.07'::money, '0'::money) AS m, cash_dist('1.50'::money, '4'::money) AS m_small;
SELECT cash_dist('-92233720368547758.08'::money, '0'::money);
SELECT oid_dist(1, 4294967295) AS o, oid_dist(4294967295, 1) AS o_swapped, oid_dist(7, 7) AS o_same;
SELECT float4_dist(3e38, -3e38);
SELECT float4_dist('infinity', 0) AS f4_inf, float4_dist(1.5, -2) AS f4, float4_dist('NaN', 1) AS f4_nan;
SELECT float8_dist(1.5e308, -1.5e308);
SELECT float8_dist('-infinity', 0) AS f8_inf, float8_dist(0.25, 1) AS f8;
SELECT date_dist('2000-01-01', '2000-01-31') AS d, date_dist('2000-01-31', '2000-01-01') AS d_swapped;
SELECT date_dist('infinity', '2000-01-01');
SELECT date_dist('2000-01-01', '-infinity');
SELECT time_dist('10:00', '08:30') AS t, time_dist('08:30', '10:00') AS t_swapped;
-- An infinite side gives the largest interval (its hours exceed what the
-- interval's text form can show, so it is compared rather than printed).
SELECT ts_dist('2000-01-01 10:00', '2000-01-02 08:30') AS ts,
       ts_dist('infinity', '2000-01-01') = ts_dist('2000-01-01', '-infinity') AS inf_same_both_sides,
       ts_dist('infinity', '2000-01-01') > '178956970 years 7 months 2147483647 days' AS above_months_and_days,
       ts_dist('infinity', '2000-01-01') = tstz_dist('-infinity', 'infinity') AS tstz_the_same;
SELECT tstz_dist('2000-01-01 10:00+00', '2000-01-01 10:00+02') AS tstz;
SELECT interval_dist('1 day', '3 days 02:00') AS iv, interval_dist('-1 month', '1 month') AS iv_months;
SELECT 3::int2 <-> 5::int2 AS op_i2, 10 <-> 4 AS op_i4, '2000-01-01'::date <-> '2000-01-31'::date AS op_date;

-- The key types have no text form.
SELECT 'x'::gbtreekey8;
SELECT 'x'::gbtreekey_var;

CREATE TABLE sv (id int4, c_int2 int2, c_int4 int4, c_int8 int8, c_float4 float4, c_float8 float8, c_money money, c_oid oid, c_timestamp timestamp, c_timestamptz timestamptz, c_time time, c_timetz timetz, c_date date, c_interval interval, c_macaddr macaddr, c_inet inet, c_cidr cidr, c_text text, c_bpchar char(6), c_bytea bytea, c_bit bit(10), c_varbit varbit, c_numeric numeric);
INSERT INTO sv SELECT i, ((i * 37) % 2001 - 1000)::int2,
  (i * 7919) % 100003 - 50000,
  (i::int8 * 1000000007) % 10000000019 - 5000000000,
  ((i * 37) % 2001 - 1000)::float4 / 8,
  ((i * 7919) % 100003)::float8 / 3 - 10000,
  (((i * 37) % 2001 - 1000) * 100)::numeric::money,
  ((i::int8 * 1431655) % 4294967295)::oid,
  '2000-01-01'::timestamp + (i * 37 % 2001) * interval '1 hour',
  '2000-01-01 00:00+00'::timestamptz + (i * 37 % 2001) * interval '1 hour',
  '00:00'::time + (i * 37 % 1440) * interval '1 minute',
  (('00:00'::time + (i * 37 % 1440) * interval '1 minute')::text || '+0' || (i % 3)::text)::timetz,
  '2000-01-01'::date + (i * 37 % 2001),
  (i * 37 % 2001) * interval '1 minute' + (i % 5) * interval '1 day' + (i % 3) * interval '1 month',
  ('08:00:2b:' || lpad(to_hex(i % 256), 2, '0') || ':' || lpad(to_hex((i * 7) % 256), 2, '0') || ':01')::macaddr,
  ('10.' || (i % 7)::text || '.' || (i * 7 % 256)::text || '.' || (i % 13)::text || '/' || (16 + i % 17)::text)::inet,
  ('10.' || (i % 7)::text || '.' || (i * 7 % 256)::text || '.0/24')::cidr,
  substr(md5(i::text), 1, 1 + i % 8),
  substr(md5(i::text), 1, 1 + i % 4),
  decode(CASE WHEN i % 3 = 0 THEN 'abcdef' ELSE '' END || substr(md5(i::text), 1, 2 * (i % 12)), 'hex'),
  (i % 1024)::bit(10),
  substr(((i * 7919) % 65536)::bit(16)::text, 1, 1 + i % 16)::varbit,
  ((i * 7919) % 100003 - 50000)::numeric / 7
FROM generate_series(1, 3000) AS i;
-- Values at the edges: NaN and infinities, the least int8 and money values, nulls.
INSERT INTO sv (id, c_float4, c_float8, c_int8, c_money, c_timestamp, c_numeric, c_text, c_bytea, c_varbit) VALUES
  (3001, 'NaN', 'NaN', -9223372036854775808, '-92233720368547758.08', 'infinity', 'NaN', '', '\x', ''),
  (3002, 'Infinity', 'Infinity', 9223372036854775807, '92233720368547758.07', '-infinity', 'NaN', 'zz', '\xff', '1'),
  (3003, '-Infinity', '-Infinity', -9223372036854775808, '-92233720368547758.08', 'infinity', 0, NULL, NULL, NULL),
  (3004, 'NaN', 'NaN', 0, 0, NULL, NULL, NULL, NULL, NULL);
INSERT INTO sv (id) VALUES (3005);
CREATE VIEW gs_ops AS
  SELECT 'int2'::text AS t, '<'::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 < '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 < '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '<'::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 < '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '<='::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 <= '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 <= '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '<='::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 <= '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '='::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 = '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 = '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '='::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 = '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '>='::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 >= '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 >= '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '>='::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 >= '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '>'::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 > '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 > '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '>'::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 > '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '<>'::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 <> '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '<>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 <> '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '<>'::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int2 <> '999'::int2
  UNION ALL SELECT 'int4'::text AS t, '<'::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 < '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '<'::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 < '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '<'::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 < '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '<='::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 <= '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '<='::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 <= '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '<='::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 <= '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '='::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 = '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '='::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 = '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '='::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 = '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '>='::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 >= '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '>='::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 >= '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '>='::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 >= '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '>'::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 > '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '>'::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 > '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '>'::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 > '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '<>'::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 <> '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '<>'::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 <> '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '<>'::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int4 <> '49000'::int4
  UNION ALL SELECT 'int8'::text AS t, '<'::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 < '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '<'::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 < '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '<'::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 < '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '<='::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 <= '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '<='::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 <= '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '<='::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 <= '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '='::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 = '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '='::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 = '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '='::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 = '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '>='::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 >= '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '>='::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 >= '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '>='::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 >= '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '>'::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 > '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '>'::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 > '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '>'::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 > '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '<>'::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 <> '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '<>'::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 <> '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '<>'::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_int8 <> '4999999999'::int8
  UNION ALL SELECT 'float4'::text AS t, '<'::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 < '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<'::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 < '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 < 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '<'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 < 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '<='::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 <= '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<='::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 <= '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 <= 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '<='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 <= 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '='::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 = '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '='::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 = '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 = 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 = 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '>='::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 >= '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '>='::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 >= '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '>='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 >= 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '>='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 >= 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '>'::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 > '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '>'::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 > '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 > 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '>'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 > 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '<>'::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 <> '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<>'::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 <> '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 <> 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '<>'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float4 <> 'Infinity'::float4
  UNION ALL SELECT 'float8'::text AS t, '<'::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 < '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 < '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '<'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 < 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '<'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 < 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '<='::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 <= '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 <= '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '<='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 <= 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '<='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 <= 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '='::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 = '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 = '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 = 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 = 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '>='::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 >= '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 >= '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '>='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 >= 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '>='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 >= 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '>'::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 > '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 > '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 > 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '>'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 > 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '<>'::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 <> '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '<>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 <> '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '<>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 <> 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '<>'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_float8 <> 'Infinity'::float8
  UNION ALL SELECT 'money'::text AS t, '<'::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money < '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money < '0'::money
  UNION ALL SELECT 'money'::text AS t, '<'::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money < '500'::money
  UNION ALL SELECT 'money'::text AS t, '<='::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money <= '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money <= '0'::money
  UNION ALL SELECT 'money'::text AS t, '<='::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money <= '500'::money
  UNION ALL SELECT 'money'::text AS t, '='::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money = '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money = '0'::money
  UNION ALL SELECT 'money'::text AS t, '='::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money = '500'::money
  UNION ALL SELECT 'money'::text AS t, '>='::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money >= '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money >= '0'::money
  UNION ALL SELECT 'money'::text AS t, '>='::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money >= '500'::money
  UNION ALL SELECT 'money'::text AS t, '>'::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money > '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money > '0'::money
  UNION ALL SELECT 'money'::text AS t, '>'::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money > '500'::money
  UNION ALL SELECT 'money'::text AS t, '<>'::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money <> '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '<>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money <> '0'::money
  UNION ALL SELECT 'money'::text AS t, '<>'::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_money <> '500'::money
  UNION ALL SELECT 'oid'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid < '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '<'::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid < '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '<'::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid < '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid <= '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '<='::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid <= '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '<='::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid <= '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid = '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '='::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid = '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '='::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid = '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid >= '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '>='::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid >= '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '>='::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid >= '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid > '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '>'::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid > '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '>'::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid > '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '<>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid <> '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '<>'::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid <> '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '<>'::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_oid <> '4294967295'::oid
  UNION ALL SELECT 'timestamp'::text AS t, '<'::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp < '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<'::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp < '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp < 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<='::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp <= '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<='::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp <= '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp <= 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '='::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp = '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '='::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp = '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp = 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>='::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp >= '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>='::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp >= '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp >= 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>'::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp > '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>'::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp > '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp > 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<>'::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp <> '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<>'::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp <> '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<>'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamp <> 'infinity'::timestamp
  UNION ALL SELECT 'timestamptz'::text AS t, '<'::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz < '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<'::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz < '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz < 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<='::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz <= '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<='::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz <= '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz <= 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '='::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz = '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '='::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz = '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz = 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>='::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz >= '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>='::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz >= '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz >= 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>'::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz > '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>'::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz > '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz > 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<>'::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz <> '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<>'::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz <> '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<>'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timestamptz <> 'infinity'::timestamptz
  UNION ALL SELECT 'time'::text AS t, '<'::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time < '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '<'::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time < '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '<'::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time < '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '<='::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time <= '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '<='::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time <= '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '<='::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time <= '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '='::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time = '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '='::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time = '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '='::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time = '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '>='::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time >= '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '>='::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time >= '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '>='::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time >= '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '>'::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time > '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '>'::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time > '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '>'::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time > '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '<>'::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time <> '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '<>'::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time <> '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '<>'::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_time <> '23:59'::time
  UNION ALL SELECT 'timetz'::text AS t, '<'::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz < '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<'::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz < '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<'::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz < '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<='::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz <= '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<='::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz <= '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<='::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz <= '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '='::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz = '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '='::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz = '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '='::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz = '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>='::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz >= '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>='::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz >= '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>='::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz >= '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>'::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz > '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>'::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz > '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>'::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz > '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<>'::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz <> '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<>'::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz <> '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<>'::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_timetz <> '08:00+00'::timetz
  UNION ALL SELECT 'date'::text AS t, '<'::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date < '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '<'::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date < '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '<'::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date < '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '<='::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date <= '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '<='::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date <= '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '<='::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date <= '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '='::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date = '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '='::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date = '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '='::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date = '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '>='::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date >= '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '>='::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date >= '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '>='::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date >= '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '>'::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date > '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '>'::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date > '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '>'::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date > '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '<>'::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date <> '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '<>'::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date <> '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '<>'::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_date <> '2005-12-31'::date
  UNION ALL SELECT 'interval'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval < '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '<'::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval < '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '<'::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval < '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval <= '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '<='::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval <= '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '<='::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval <= '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval = '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '='::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval = '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '='::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval = '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval >= '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '>='::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval >= '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '>='::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval >= '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval > '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '>'::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval > '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '>'::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval > '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '<>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval <> '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '<>'::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval <> '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '<>'::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_interval <> '1 month 5 days'::interval
  UNION ALL SELECT 'macaddr'::text AS t, '<'::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr < '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<'::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr < '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<'::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr < '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<='::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr <= '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<='::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr <= '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<='::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr <= '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '='::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr = '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '='::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr = '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '='::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr = '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>='::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr >= '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>='::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr >= '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>='::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr >= '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>'::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr > '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>'::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr > '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>'::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr > '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<>'::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr <> '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<>'::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr <> '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<>'::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_macaddr <> '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'inet'::text AS t, '<'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet < '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '<'::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet < '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '<'::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet < '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '<='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet <= '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '<='::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet <= '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '<='::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet <= '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet = '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '='::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet = '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '='::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet = '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '>='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet >= '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '>='::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet >= '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '>='::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet >= '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '>'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet > '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '>'::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet > '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '>'::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet > '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '<>'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet <> '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '<>'::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet <> '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '<>'::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_inet <> '10.6.255.12/32'::inet
  UNION ALL SELECT 'cidr'::text AS t, '<'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr < '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<'::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr < '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<'::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr < '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr <= '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<='::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr <= '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<='::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr <= '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr = '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '='::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr = '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '='::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr = '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr >= '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>='::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr >= '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>='::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr >= '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr > '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>'::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr > '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>'::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr > '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<>'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr <> '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<>'::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr <> '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<>'::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_cidr <> '10.6.255.0/24'::cidr
  UNION ALL SELECT 'text'::text AS t, '<'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text < ''::text
  UNION ALL SELECT 'text'::text AS t, '<'::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text < '7'::text
  UNION ALL SELECT 'text'::text AS t, '<'::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text < 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '<='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text <= ''::text
  UNION ALL SELECT 'text'::text AS t, '<='::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text <= '7'::text
  UNION ALL SELECT 'text'::text AS t, '<='::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text <= 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text = ''::text
  UNION ALL SELECT 'text'::text AS t, '='::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text = '7'::text
  UNION ALL SELECT 'text'::text AS t, '='::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text = 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '>='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text >= ''::text
  UNION ALL SELECT 'text'::text AS t, '>='::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text >= '7'::text
  UNION ALL SELECT 'text'::text AS t, '>='::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text >= 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '>'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text > ''::text
  UNION ALL SELECT 'text'::text AS t, '>'::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text > '7'::text
  UNION ALL SELECT 'text'::text AS t, '>'::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text > 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '<>'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text <> ''::text
  UNION ALL SELECT 'text'::text AS t, '<>'::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text <> '7'::text
  UNION ALL SELECT 'text'::text AS t, '<>'::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_text <> 'c4ca4238'::text
  UNION ALL SELECT 'bpchar'::text AS t, '<'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar < ''::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '<'::text AS op, '7   '::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar < '7   '::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '<'::text AS op, 'c4ca'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar < 'c4ca'::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '<='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar <= ''::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '<='::text AS op, '7   '::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar <= '7   '::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '<='::text AS op, 'c4ca'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar <= 'c4ca'::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar = ''::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '='::text AS op, '7   '::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar = '7   '::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '='::text AS op, 'c4ca'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar = 'c4ca'::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '>='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar >= ''::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '>='::text AS op, '7   '::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar >= '7   '::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '>='::text AS op, 'c4ca'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar >= 'c4ca'::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '>'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar > ''::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '>'::text AS op, '7   '::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar > '7   '::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '>'::text AS op, 'c4ca'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar > 'c4ca'::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '<>'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar <> ''::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '<>'::text AS op, '7   '::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar <> '7   '::char(6)
  UNION ALL SELECT 'bpchar'::text AS t, '<>'::text AS op, 'c4ca'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bpchar <> 'c4ca'::char(6)
  UNION ALL SELECT 'bytea'::text AS t, '<'::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea < '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<'::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea < '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<'::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea < '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<='::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea <= '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<='::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea <= '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<='::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea <= '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '='::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea = '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '='::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea = '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '='::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea = '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>='::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea >= '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>='::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea >= '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>='::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea >= '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>'::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea > '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>'::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea > '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>'::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea > '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<>'::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea <> '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<>'::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea <> '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<>'::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bytea <> '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bit'::text AS t, '<'::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit < '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<'::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit < '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<'::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit < '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<='::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit <= '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<='::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit <= '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<='::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit <= '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '='::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit = '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '='::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit = '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '='::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit = '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>='::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit >= '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>='::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit >= '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>='::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit >= '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>'::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit > '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>'::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit > '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>'::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit > '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<>'::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit <> '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<>'::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit <> '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<>'::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_bit <> '1111111111'::bit(10)
  UNION ALL SELECT 'varbit'::text AS t, '<'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit < ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<'::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit < '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<'::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit < '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<'::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit < '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit <= ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<='::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit <= '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<='::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit <= '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<='::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit <= '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit = ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '='::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit = '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '='::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit = '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '='::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit = '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit >= ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>='::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit >= '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>='::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit >= '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>='::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit >= '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit > ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>'::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit > '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>'::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit > '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>'::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit > '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<>'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit <> ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<>'::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit <> '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<>'::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit <> '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<>'::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_varbit <> '1111111111111111'::varbit
  UNION ALL SELECT 'numeric'::text AS t, '<'::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric < '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric < '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric < 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<='::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric <= '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric <= '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric <= 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '='::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric = '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric = '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric = 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>='::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric >= '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric >= '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric >= 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>'::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric > '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric > '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric > 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<>'::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric <> '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric <> '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM sv WHERE c_numeric <> 'NaN'::numeric;
CREATE TEMP TABLE gs_seq AS SELECT * FROM gs_ops;
-- Every type's conditions find rows and miss rows.
SELECT t, bool_and(ids IS NULL OR array_length(ids, 1) < 3005) AS misses_rows, bool_or(ids IS NOT NULL) AS finds_rows FROM gs_seq GROUP BY t ORDER BY t;
CREATE INDEX sv_int2 ON sv USING gist (c_int2);
CREATE INDEX sv_int4 ON sv USING gist (c_int4);
CREATE INDEX sv_int8 ON sv USING gist (c_int8);
CREATE INDEX sv_float4 ON sv USING gist (c_float4);
CREATE INDEX sv_float8 ON sv USING gist (c_float8);
CREATE INDEX sv_money ON sv USING gist (c_money);
CREATE INDEX sv_oid ON sv USING gist (c_oid);
CREATE INDEX sv_timestamp ON sv USING gist (c_timestamp);
CREATE INDEX sv_timestamptz ON sv USING gist (c_timestamptz);
CREATE INDEX sv_time ON sv USING gist (c_time);
CREATE INDEX sv_timetz ON sv USING gist (c_timetz);
CREATE INDEX sv_date ON sv USING gist (c_date);
CREATE INDEX sv_interval ON sv USING gist (c_interval);
CREATE INDEX sv_macaddr ON sv USING gist (c_macaddr);
CREATE INDEX sv_inet ON sv USING gist (c_inet);
CREATE INDEX sv_cidr ON sv USING gist (c_cidr);
CREATE INDEX sv_text ON sv USING gist (c_text);
CREATE INDEX sv_bpchar ON sv USING gist (c_bpchar);
CREATE INDEX sv_bytea ON sv USING gist (c_bytea);
CREATE INDEX sv_bit ON sv USING gist (c_bit);
CREATE INDEX sv_varbit ON sv USING gist (c_varbit);
CREATE INDEX sv_numeric ON sv USING gist (c_numeric);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM sv WHERE c_int4 <> 17;
EXPLAIN (COSTS OFF) SELECT id FROM sv WHERE c_varbit >= '0110';
EXPLAIN (COSTS OFF) SELECT id FROM sv WHERE c_bpchar = 'ab';
CREATE TEMP TABLE gs_idx AS SELECT * FROM gs_ops;
SET enable_bitmapscan = off;
INSERT INTO gs_idx SELECT * FROM gs_ops;
EXPLAIN (COSTS OFF) SELECT id FROM sv WHERE c_numeric < 0;
RESET enable_bitmapscan;
RESET enable_seqscan;
-- Bitmap and plain index scans answer exactly what the sequential scan does.
SELECT t, (SELECT count(*) FROM ((SELECT * FROM gs_seq s WHERE s.t = k.t EXCEPT ALL SELECT * FROM gs_idx i WHERE i.t = k.t)
            UNION ALL (SELECT * FROM gs_idx i WHERE i.t = k.t EXCEPT SELECT * FROM gs_seq s WHERE s.t = k.t)) d) AS differences,
       (SELECT count(*) FROM gs_idx i WHERE i.t = k.t) = 2 * (SELECT count(*) FROM gs_seq s WHERE s.t = k.t) AS both_scans
FROM (SELECT DISTINCT t FROM gs_seq) k ORDER BY t;

-- Nearest first through the distance ordering.
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM sv ORDER BY c_int4 <-> 20 LIMIT 5;
CREATE TEMP TABLE near_idx AS
  SELECT 'int4' AS t, array_agg(d ORDER BY n) AS ds FROM (SELECT row_number() OVER () AS n, d FROM
    (SELECT (c_int4 <-> 20)::float8 AS d FROM sv ORDER BY c_int4 <-> 20 LIMIT 10) s) s
  UNION ALL SELECT 'float8', array_agg(d ORDER BY n) FROM (SELECT row_number() OVER () AS n, d FROM
    (SELECT c_float8 <-> 5000.5 AS d FROM sv WHERE c_float8 IS NOT NULL ORDER BY c_float8 <-> 5000.5 LIMIT 10) s) s
  UNION ALL SELECT 'date', array_agg(d ORDER BY n) FROM (SELECT row_number() OVER () AS n, d FROM
    (SELECT (c_date <-> '2003-03-03')::float8 AS d FROM sv ORDER BY c_date <-> '2003-03-03' LIMIT 10) s) s
  UNION ALL SELECT 'timestamp', array_agg(d ORDER BY n) FROM (SELECT row_number() OVER () AS n, d FROM
    (SELECT extract(epoch FROM c_timestamp <-> '2000-02-02 02:30')::float8 AS d FROM sv
     WHERE c_timestamp IS NOT NULL ORDER BY c_timestamp <-> '2000-02-02 02:30' LIMIT 10) s) s
  UNION ALL SELECT 'oid', array_agg(d ORDER BY n) FROM (SELECT row_number() OVER () AS n, d FROM
    (SELECT (c_oid <-> 3000000000)::text::float8 AS d FROM sv WHERE c_oid IS NOT NULL ORDER BY c_oid <-> 3000000000 LIMIT 10) s) s;
RESET enable_seqscan;
SELECT t, ds = (SELECT array_agg(x ORDER BY x) FROM unnest(ds) x) AS nearest_first, array_length(ds, 1) AS k
FROM near_idx ORDER BY t;
-- The same distances as the sequential scan finds for the ten nearest.
SELECT (SELECT ds FROM near_idx WHERE t = 'int4')
     = (SELECT array_agg(d ORDER BY d) FROM (SELECT (c_int4 <-> 20)::float8 AS d FROM sv
        WHERE c_int4 IS NOT NULL ORDER BY 1 LIMIT 10) s) AS int4_same_as_sort;

-- Addresses of one network share a key: the index hands all over, the recheck
-- keeps the equal one. An address of a wider network sorts below them.
CREATE TABLE nets (a inet);
INSERT INTO nets VALUES ('10.1.2.3/8'), ('10.1.2.3/24'), ('10.1.2.4/24'), ('10.0.0.5/24'), ('10.1.2.3/32');
CREATE INDEX nets_idx ON nets USING gist (a);
SET enable_seqscan = off;
SELECT a FROM nets WHERE a = '10.1.2.3/24';
SELECT a FROM nets WHERE a = '10.1.2.3/8';
SELECT a FROM nets WHERE a < '10.0.0.5/24' ORDER BY a;
SELECT a FROM nets WHERE a > '10.1.2.3/24' ORDER BY a;
SELECT a FROM nets WHERE a <> '10.1.2.4/24' ORDER BY a;
-- Times whose universal time agrees share a key too.
CREATE TABLE tz (t timetz);
INSERT INTO tz VALUES ('10:00+02'), ('08:00+00'), ('09:00+00');
CREATE INDEX tz_idx ON tz USING gist (t);
SELECT t FROM tz WHERE t = '10:00+02';
SELECT t FROM tz WHERE t >= '08:00+00' ORDER BY t;
-- Trailing blanks of bpchar do not count.
CREATE TABLE bp (b char(5));
INSERT INTO bp VALUES ('ab'), ('abc'), ('a');
CREATE INDEX bp_idx ON bp USING gist (b);
SELECT b, length(b) FROM bp WHERE b = 'ab';
SELECT b FROM bp WHERE b = 'ab   '::bpchar;
SELECT b FROM bp WHERE b > 'ab' ORDER BY b;
RESET enable_seqscan;
DROP TABLE nets, tz, bp;
DROP VIEW gs_ops;
DROP TABLE sv, gs_seq, gs_idx, near_idx;

DROP EXTENSION gist_scalar;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone
FROM catalog_before;
