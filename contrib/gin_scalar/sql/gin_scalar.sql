CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint, classes bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator),
         (SELECT count(*) FROM qx_opclass);
CREATE EXTENSION gin_scalar;
SELECT count(*) AS classes FROM qx_opclass WHERE opcname LIKE 'gin\_%\_ops' AND opcmethod = (SELECT oid FROM qx_am WHERE amname = 'gin')
  AND opcname NOT LIKE '%trgm%';

CREATE TABLE gv (id int4, c_int2 int2, c_int4 int4, c_int8 int8, c_float4 float4, c_float8 float8, c_money money, c_oid oid, c_timestamp timestamp, c_timestamptz timestamptz, c_time time, c_timetz timetz, c_date date, c_interval interval, c_macaddr macaddr, c_inet inet, c_cidr cidr, c_text text, c_char "char", c_bytea bytea, c_bit bit(10), c_varbit varbit, c_numeric numeric);
INSERT INTO gv SELECT i, ((i * 37) % 2001 - 1000)::int2,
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
  chr(i % 255 + 1)::"char",
  decode(CASE WHEN i % 3 = 0 THEN 'abcdef' ELSE '' END || substr(md5(i::text), 1, 2 * (i % 12)), 'hex'),
  (i % 1024)::bit(10),
  substr(((i * 7919) % 65536)::bit(16)::text, 1, 1 + i % 16)::varbit,
  ((i * 7919) % 100003 - 50000)::numeric / 7
FROM generate_series(1, 3000) AS i;
-- Values at the edges: NaN and infinities, the least int8 and money values, nulls.
INSERT INTO gv (id, c_float4, c_float8, c_int8, c_money, c_timestamp, c_numeric, c_text, c_bytea, c_varbit) VALUES
  (3001, 'NaN', 'NaN', -9223372036854775808, '-92233720368547758.08', 'infinity', 'NaN', '', '\x', ''),
  (3002, 'Infinity', 'Infinity', 9223372036854775807, '92233720368547758.07', '-infinity', 'NaN', 'zz', '\xff', '1'),
  (3003, '-Infinity', '-Infinity', -9223372036854775808, '-92233720368547758.08', 'infinity', 0, NULL, NULL, NULL),
  (3004, 'NaN', 'NaN', 0, 0, NULL, NULL, NULL, NULL, NULL);
INSERT INTO gv (id) VALUES (3005);
CREATE VIEW gn_ops AS
  SELECT 'int2'::text AS t, '<'::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 < '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 < '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '<'::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 < '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '<='::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 <= '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 <= '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '<='::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 <= '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '='::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 = '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 = '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '='::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 = '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '>='::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 >= '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 >= '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '>='::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 >= '999'::int2
  UNION ALL SELECT 'int2'::text AS t, '>'::text AS op, '-1000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 > '-1000'::int2
  UNION ALL SELECT 'int2'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 > '0'::int2
  UNION ALL SELECT 'int2'::text AS t, '>'::text AS op, '999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int2 > '999'::int2
  UNION ALL SELECT 'int4'::text AS t, '<'::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 < '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '<'::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 < '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '<'::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 < '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '<='::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 <= '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '<='::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 <= '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '<='::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 <= '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '='::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 = '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '='::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 = '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '='::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 = '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '>='::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 >= '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '>='::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 >= '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '>='::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 >= '49000'::int4
  UNION ALL SELECT 'int4'::text AS t, '>'::text AS op, '-50000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 > '-50000'::int4
  UNION ALL SELECT 'int4'::text AS t, '>'::text AS op, '17'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 > '17'::int4
  UNION ALL SELECT 'int4'::text AS t, '>'::text AS op, '49000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int4 > '49000'::int4
  UNION ALL SELECT 'int8'::text AS t, '<'::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 < '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '<'::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 < '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '<'::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 < '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '<='::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 <= '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '<='::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 <= '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '<='::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 <= '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '='::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 = '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '='::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 = '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '='::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 = '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '>='::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 >= '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '>='::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 >= '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '>='::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 >= '4999999999'::int8
  UNION ALL SELECT 'int8'::text AS t, '>'::text AS op, '-9223372036854775808'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 > '-9223372036854775808'::int8
  UNION ALL SELECT 'int8'::text AS t, '>'::text AS op, '-4000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 > '-4000000000'::int8
  UNION ALL SELECT 'int8'::text AS t, '>'::text AS op, '4999999999'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_int8 > '4999999999'::int8
  UNION ALL SELECT 'float4'::text AS t, '<'::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 < '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<'::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 < '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 < 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '<'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 < 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '<='::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 <= '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<='::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 <= '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '<='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 <= 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '<='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 <= 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '='::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 = '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '='::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 = '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 = 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 = 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '>='::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 >= '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '>='::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 >= '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '>='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 >= 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '>='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 >= 'Infinity'::float4
  UNION ALL SELECT 'float4'::text AS t, '>'::text AS op, '-125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 > '-125'::float4
  UNION ALL SELECT 'float4'::text AS t, '>'::text AS op, '0.125'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 > '0.125'::float4
  UNION ALL SELECT 'float4'::text AS t, '>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 > 'NaN'::float4
  UNION ALL SELECT 'float4'::text AS t, '>'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float4 > 'Infinity'::float4
  UNION ALL SELECT 'float8'::text AS t, '<'::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 < '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 < '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '<'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 < 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '<'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 < 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '<='::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 <= '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 <= '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '<='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 <= 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '<='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 <= 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '='::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 = '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 = '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 = 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 = 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '>='::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 >= '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 >= '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '>='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 >= 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '>='::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 >= 'Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '>'::text AS op, '-Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 > '-Infinity'::float8
  UNION ALL SELECT 'float8'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 > '0'::float8
  UNION ALL SELECT 'float8'::text AS t, '>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 > 'NaN'::float8
  UNION ALL SELECT 'float8'::text AS t, '>'::text AS op, 'Infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_float8 > 'Infinity'::float8
  UNION ALL SELECT 'money'::text AS t, '<'::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money < '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money < '0'::money
  UNION ALL SELECT 'money'::text AS t, '<'::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money < '500'::money
  UNION ALL SELECT 'money'::text AS t, '<='::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money <= '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money <= '0'::money
  UNION ALL SELECT 'money'::text AS t, '<='::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money <= '500'::money
  UNION ALL SELECT 'money'::text AS t, '='::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money = '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money = '0'::money
  UNION ALL SELECT 'money'::text AS t, '='::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money = '500'::money
  UNION ALL SELECT 'money'::text AS t, '>='::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money >= '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money >= '0'::money
  UNION ALL SELECT 'money'::text AS t, '>='::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money >= '500'::money
  UNION ALL SELECT 'money'::text AS t, '>'::text AS op, '-92233720368547758.08'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money > '-92233720368547758.08'::money
  UNION ALL SELECT 'money'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money > '0'::money
  UNION ALL SELECT 'money'::text AS t, '>'::text AS op, '500'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_money > '500'::money
  UNION ALL SELECT 'oid'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid < '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '<'::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid < '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '<'::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid < '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid <= '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '<='::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid <= '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '<='::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid <= '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid = '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '='::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid = '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '='::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid = '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid >= '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '>='::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid >= '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '>='::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid >= '4294967295'::oid
  UNION ALL SELECT 'oid'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid > '0'::oid
  UNION ALL SELECT 'oid'::text AS t, '>'::text AS op, '2147483648'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid > '2147483648'::oid
  UNION ALL SELECT 'oid'::text AS t, '>'::text AS op, '4294967295'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_oid > '4294967295'::oid
  UNION ALL SELECT 'timestamp'::text AS t, '<'::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp < '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<'::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp < '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp < 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<='::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp <= '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<='::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp <= '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '<='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp <= 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '='::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp = '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '='::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp = '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp = 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>='::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp >= '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>='::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp >= '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp >= 'infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>'::text AS op, '-infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp > '-infinity'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>'::text AS op, '2000-02-01 00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp > '2000-02-01 00:00'::timestamp
  UNION ALL SELECT 'timestamp'::text AS t, '>'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamp > 'infinity'::timestamp
  UNION ALL SELECT 'timestamptz'::text AS t, '<'::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz < '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<'::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz < '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz < 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<='::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz <= '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<='::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz <= '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '<='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz <= 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '='::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz = '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '='::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz = '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz = 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>='::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz >= '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>='::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz >= '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>='::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz >= 'infinity'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>'::text AS op, '1999-01-01 00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz > '1999-01-01 00:00+00'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>'::text AS op, '2000-02-01 05:00+03'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz > '2000-02-01 05:00+03'::timestamptz
  UNION ALL SELECT 'timestamptz'::text AS t, '>'::text AS op, 'infinity'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timestamptz > 'infinity'::timestamptz
  UNION ALL SELECT 'time'::text AS t, '<'::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time < '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '<'::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time < '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '<'::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time < '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '<='::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time <= '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '<='::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time <= '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '<='::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time <= '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '='::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time = '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '='::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time = '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '='::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time = '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '>='::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time >= '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '>='::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time >= '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '>='::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time >= '23:59'::time
  UNION ALL SELECT 'time'::text AS t, '>'::text AS op, '00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time > '00:00'::time
  UNION ALL SELECT 'time'::text AS t, '>'::text AS op, '12:34'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time > '12:34'::time
  UNION ALL SELECT 'time'::text AS t, '>'::text AS op, '23:59'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_time > '23:59'::time
  UNION ALL SELECT 'timetz'::text AS t, '<'::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz < '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<'::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz < '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<'::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz < '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<='::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz <= '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<='::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz <= '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '<='::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz <= '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '='::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz = '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '='::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz = '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '='::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz = '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>='::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz >= '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>='::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz >= '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>='::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz >= '08:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>'::text AS op, '00:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz > '00:00+00'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>'::text AS op, '10:00+02'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz > '10:00+02'::timetz
  UNION ALL SELECT 'timetz'::text AS t, '>'::text AS op, '08:00+00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_timetz > '08:00+00'::timetz
  UNION ALL SELECT 'date'::text AS t, '<'::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date < '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '<'::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date < '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '<'::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date < '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '<='::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date <= '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '<='::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date <= '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '<='::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date <= '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '='::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date = '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '='::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date = '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '='::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date = '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '>='::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date >= '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '>='::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date >= '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '>='::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date >= '2005-12-31'::date
  UNION ALL SELECT 'date'::text AS t, '>'::text AS op, '1999-01-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date > '1999-01-01'::date
  UNION ALL SELECT 'date'::text AS t, '>'::text AS op, '2002-06-01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date > '2002-06-01'::date
  UNION ALL SELECT 'date'::text AS t, '>'::text AS op, '2005-12-31'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_date > '2005-12-31'::date
  UNION ALL SELECT 'interval'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval < '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '<'::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval < '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '<'::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval < '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval <= '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '<='::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval <= '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '<='::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval <= '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval = '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '='::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval = '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '='::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval = '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval >= '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '>='::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval >= '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '>='::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval >= '1 month 5 days'::interval
  UNION ALL SELECT 'interval'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval > '0'::interval
  UNION ALL SELECT 'interval'::text AS t, '>'::text AS op, '1 day 10:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval > '1 day 10:00'::interval
  UNION ALL SELECT 'interval'::text AS t, '>'::text AS op, '1 month 5 days'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_interval > '1 month 5 days'::interval
  UNION ALL SELECT 'macaddr'::text AS t, '<'::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr < '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<'::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr < '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<'::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr < '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<='::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr <= '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<='::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr <= '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '<='::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr <= '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '='::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr = '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '='::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr = '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '='::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr = '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>='::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr >= '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>='::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr >= '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>='::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr >= '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>'::text AS op, '00:00:00:00:00:00'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr > '00:00:00:00:00:00'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>'::text AS op, '08:00:2b:80:00:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr > '08:00:2b:80:00:01'::macaddr
  UNION ALL SELECT 'macaddr'::text AS t, '>'::text AS op, '08:00:2b:ff:f9:01'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_macaddr > '08:00:2b:ff:f9:01'::macaddr
  UNION ALL SELECT 'inet'::text AS t, '<'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet < '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '<'::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet < '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '<'::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet < '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '<='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet <= '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '<='::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet <= '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '<='::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet <= '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet = '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '='::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet = '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '='::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet = '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '>='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet >= '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '>='::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet >= '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '>='::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet >= '10.6.255.12/32'::inet
  UNION ALL SELECT 'inet'::text AS t, '>'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet > '10.0.0.0/8'::inet
  UNION ALL SELECT 'inet'::text AS t, '>'::text AS op, '10.3.21.3/19'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet > '10.3.21.3/19'::inet
  UNION ALL SELECT 'inet'::text AS t, '>'::text AS op, '10.6.255.12/32'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_inet > '10.6.255.12/32'::inet
  UNION ALL SELECT 'cidr'::text AS t, '<'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr < '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<'::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr < '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<'::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr < '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr <= '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<='::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr <= '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '<='::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr <= '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr = '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '='::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr = '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '='::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr = '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>='::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr >= '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>='::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr >= '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>='::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr >= '10.6.255.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>'::text AS op, '10.0.0.0/8'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr > '10.0.0.0/8'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>'::text AS op, '10.3.21.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr > '10.3.21.0/24'::cidr
  UNION ALL SELECT 'cidr'::text AS t, '>'::text AS op, '10.6.255.0/24'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_cidr > '10.6.255.0/24'::cidr
  UNION ALL SELECT 'text'::text AS t, '<'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text < ''::text
  UNION ALL SELECT 'text'::text AS t, '<'::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text < '7'::text
  UNION ALL SELECT 'text'::text AS t, '<'::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text < 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '<='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text <= ''::text
  UNION ALL SELECT 'text'::text AS t, '<='::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text <= '7'::text
  UNION ALL SELECT 'text'::text AS t, '<='::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text <= 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text = ''::text
  UNION ALL SELECT 'text'::text AS t, '='::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text = '7'::text
  UNION ALL SELECT 'text'::text AS t, '='::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text = 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '>='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text >= ''::text
  UNION ALL SELECT 'text'::text AS t, '>='::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text >= '7'::text
  UNION ALL SELECT 'text'::text AS t, '>='::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text >= 'c4ca4238'::text
  UNION ALL SELECT 'text'::text AS t, '>'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text > ''::text
  UNION ALL SELECT 'text'::text AS t, '>'::text AS op, '7'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text > '7'::text
  UNION ALL SELECT 'text'::text AS t, '>'::text AS op, 'c4ca4238'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_text > 'c4ca4238'::text
  UNION ALL SELECT 'char'::text AS t, '<'::text AS op, 'z'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char < 'z'::"char"
  UNION ALL SELECT 'char'::text AS t, '<'::text AS op, '~'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char < '~'::"char"
  UNION ALL SELECT 'char'::text AS t, '<'::text AS op, 'A'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char < 'A'::"char"
  UNION ALL SELECT 'char'::text AS t, '<='::text AS op, 'z'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char <= 'z'::"char"
  UNION ALL SELECT 'char'::text AS t, '<='::text AS op, '~'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char <= '~'::"char"
  UNION ALL SELECT 'char'::text AS t, '<='::text AS op, 'A'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char <= 'A'::"char"
  UNION ALL SELECT 'char'::text AS t, '='::text AS op, 'z'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char = 'z'::"char"
  UNION ALL SELECT 'char'::text AS t, '='::text AS op, '~'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char = '~'::"char"
  UNION ALL SELECT 'char'::text AS t, '='::text AS op, 'A'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char = 'A'::"char"
  UNION ALL SELECT 'char'::text AS t, '>='::text AS op, 'z'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char >= 'z'::"char"
  UNION ALL SELECT 'char'::text AS t, '>='::text AS op, '~'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char >= '~'::"char"
  UNION ALL SELECT 'char'::text AS t, '>='::text AS op, 'A'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char >= 'A'::"char"
  UNION ALL SELECT 'char'::text AS t, '>'::text AS op, 'z'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char > 'z'::"char"
  UNION ALL SELECT 'char'::text AS t, '>'::text AS op, '~'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char > '~'::"char"
  UNION ALL SELECT 'char'::text AS t, '>'::text AS op, 'A'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_char > 'A'::"char"
  UNION ALL SELECT 'bytea'::text AS t, '<'::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea < '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<'::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea < '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<'::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea < '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<='::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea <= '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<='::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea <= '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '<='::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea <= '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '='::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea = '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '='::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea = '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '='::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea = '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>='::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea >= '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>='::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea >= '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>='::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea >= '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>'::text AS op, '\\x'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea > '\\x'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>'::text AS op, '\\xabcdef12'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea > '\\xabcdef12'::bytea
  UNION ALL SELECT 'bytea'::text AS t, '>'::text AS op, '\\xc4ca4238a0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bytea > '\\xc4ca4238a0'::bytea
  UNION ALL SELECT 'bit'::text AS t, '<'::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit < '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<'::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit < '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<'::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit < '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<='::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit <= '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<='::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit <= '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '<='::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit <= '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '='::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit = '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '='::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit = '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '='::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit = '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>='::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit >= '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>='::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit >= '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>='::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit >= '1111111111'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>'::text AS op, '0000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit > '0000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>'::text AS op, '1000000000'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit > '1000000000'::bit(10)
  UNION ALL SELECT 'bit'::text AS t, '>'::text AS op, '1111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_bit > '1111111111'::bit(10)
  UNION ALL SELECT 'varbit'::text AS t, '<'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit < ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<'::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit < '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<'::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit < '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<'::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit < '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit <= ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<='::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit <= '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<='::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit <= '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '<='::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit <= '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit = ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '='::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit = '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '='::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit = '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '='::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit = '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>='::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit >= ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>='::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit >= '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>='::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit >= '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>='::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit >= '1111111111111111'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>'::text AS op, ''::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit > ''::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>'::text AS op, '1'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit > '1'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>'::text AS op, '0110'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit > '0110'::varbit
  UNION ALL SELECT 'varbit'::text AS t, '>'::text AS op, '1111111111111111'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_varbit > '1111111111111111'::varbit
  UNION ALL SELECT 'numeric'::text AS t, '<'::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric < '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric < '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric < 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<='::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric <= '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric <= '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '<='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric <= 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '='::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric = '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric = '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric = 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>='::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric >= '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>='::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric >= '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>='::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric >= 'NaN'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>'::text AS op, '-7142.857'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric > '-7142.857'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>'::text AS op, '0'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric > '0'::numeric
  UNION ALL SELECT 'numeric'::text AS t, '>'::text AS op, 'NaN'::text AS q, array_agg(id ORDER BY id) AS ids FROM gv WHERE c_numeric > 'NaN'::numeric;
CREATE TEMP TABLE gn_seq AS SELECT * FROM gn_ops;
-- Every type's conditions find rows and miss rows.
SELECT t, bool_and(ids IS NULL OR array_length(ids, 1) < 3005) AS misses_rows, bool_or(ids IS NOT NULL) AS finds_rows FROM gn_seq GROUP BY t ORDER BY t;
CREATE INDEX gv_int2 ON gv USING gin (c_int2);
CREATE INDEX gv_int4 ON gv USING gin (c_int4);
CREATE INDEX gv_int8 ON gv USING gin (c_int8);
CREATE INDEX gv_float4 ON gv USING gin (c_float4);
CREATE INDEX gv_float8 ON gv USING gin (c_float8);
CREATE INDEX gv_money ON gv USING gin (c_money);
CREATE INDEX gv_oid ON gv USING gin (c_oid);
CREATE INDEX gv_timestamp ON gv USING gin (c_timestamp);
CREATE INDEX gv_timestamptz ON gv USING gin (c_timestamptz);
CREATE INDEX gv_time ON gv USING gin (c_time);
CREATE INDEX gv_timetz ON gv USING gin (c_timetz);
CREATE INDEX gv_date ON gv USING gin (c_date);
CREATE INDEX gv_interval ON gv USING gin (c_interval);
CREATE INDEX gv_macaddr ON gv USING gin (c_macaddr);
CREATE INDEX gv_inet ON gv USING gin (c_inet);
CREATE INDEX gv_cidr ON gv USING gin (c_cidr);
CREATE INDEX gv_text ON gv USING gin (c_text);
CREATE INDEX gv_char ON gv USING gin (c_char);
CREATE INDEX gv_bytea ON gv USING gin (c_bytea);
CREATE INDEX gv_bit ON gv USING gin (c_bit);
CREATE INDEX gv_varbit ON gv USING gin (c_varbit);
CREATE INDEX gv_numeric ON gv USING gin (c_numeric);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM gv WHERE c_int4 < 17;
EXPLAIN (COSTS OFF) SELECT id FROM gv WHERE c_numeric >= 0;
CREATE TEMP TABLE gn_idx AS SELECT * FROM gn_ops;
RESET enable_seqscan;
-- The index answers exactly what the sequential scan does.
SELECT t, (SELECT count(*) FROM ((SELECT * FROM gn_seq s WHERE s.t = k.t EXCEPT SELECT * FROM gn_idx i WHERE i.t = k.t)
            UNION ALL (SELECT * FROM gn_idx i WHERE i.t = k.t EXCEPT SELECT * FROM gn_seq s WHERE s.t = k.t)) d) AS differences
FROM (SELECT DISTINCT t FROM gn_seq) k ORDER BY t;

-- "char" compares bytes as unsigned: below 'z' are the bytes 0x01 to 0x79.
-- Characters from U+0080 on leave their first UTF-8 byte, 0xC2 or 0xC3: below
-- 0xC3 are every byte below 0x80 and 0xC2.
SET enable_seqscan = off;
SELECT count(*) AS below_z, count(DISTINCT c_char) AS distinct_below_z, min(ascii(c_char::text)) AS least,
       max(ascii(c_char::text)) AS greatest
FROM gv WHERE c_char < 'z';
SELECT count(DISTINCT c_char) AS distinct_below_c3,
       count(DISTINCT CASE WHEN c_char < chr(128)::"char" THEN c_char END) AS distinct_below_0x80,
       sum(CASE WHEN c_char = chr(128)::"char" THEN 1 ELSE 0 END) AS lead_c2
FROM gv WHERE c_char < chr(192)::"char";
-- A greater-than scan skips the keys equal to the query.
SELECT count(*) AS above_999 FROM gv WHERE c_int2 > 999;
SELECT count(*) AS from_999 FROM gv WHERE c_int2 >= 999;
-- The least int8 and money values are found by less-than scans.
SELECT id FROM gv WHERE c_int8 < -9000000000000000000 ORDER BY id;
SELECT id FROM gv WHERE c_money < '-92233720368547758.07' ORDER BY id;
-- The empty string sorts first and is found by every less-than scan.
SELECT id FROM gv WHERE c_text < '0' ORDER BY id;
RESET enable_seqscan;

-- A two-column index answers a condition on both columns.
CREATE TABLE two (a int4, b text);
INSERT INTO two SELECT i, 'v' || (i % 50)::text FROM generate_series(1, 1000) AS i;
CREATE INDEX two_idx ON two USING gin (a, b);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT a FROM two WHERE a < 200 AND b = 'v7';
SELECT a FROM two WHERE a < 200 AND b = 'v7' ORDER BY a;
RESET enable_seqscan;
-- A strategy the classes do not have is refused.
-- Ranges on either column of it stop at the other column's keys: with rows
-- waiting in the pending list, after vacuum moved them, and without the list,
-- the index answers as the table does.
INSERT INTO two SELECT i, 'v' || (i % 50)::text FROM generate_series(1001, 1300) AS i;
CREATE FUNCTION two_answers() RETURNS TABLE (q text, n bigint) LANGUAGE sql AS $$
  SELECT 'a > 990', count(*) FROM two WHERE a > 990
  UNION ALL SELECT 'a <= 7', count(*) FROM two WHERE a <= 7
  UNION ALL SELECT 'b >= v45', count(*) FROM two WHERE b >= 'v45'
  UNION ALL SELECT 'b < v1', count(*) FROM two WHERE b < 'v1'
  UNION ALL SELECT 'a > 1200 and b > v3', count(*) FROM two WHERE a > 1200 AND b > 'v3'
$$;
CREATE TEMP TABLE two_seq AS SELECT * FROM two_answers();
SELECT * FROM two_seq ORDER BY q;
SET enable_seqscan = off;
SELECT 'pending' AS list, * FROM two_answers() EXCEPT SELECT 'pending', * FROM two_seq;
VACUUM two;
SELECT 'vacuumed' AS list, * FROM two_answers() EXCEPT SELECT 'vacuumed', * FROM two_seq;
DROP INDEX two_idx;
CREATE INDEX two_idx ON two USING gin (a, b) WITH (fastupdate = off);
SELECT 'none' AS list, * FROM two_answers() EXCEPT SELECT 'none', * FROM two_seq;
RESET enable_seqscan;
DROP FUNCTION two_answers();
DROP TABLE two_seq;
ALTER OPERATOR FAMILY gin_int4_ops USING gin ADD OPERATOR 6 <> (int4, int4);
SET enable_seqscan = off;
SELECT count(*) FROM two WHERE a <> 5;
RESET enable_seqscan;
DROP TABLE two;
DROP VIEW gn_ops;
DROP TABLE gv, gn_seq, gn_idx;

-- Through GIN the operators answer as the table does on random data: with
-- fast update on (rows still pending) and off, and under a work_mem small
-- enough for lossy pages.
SELECT setseed(0.157);
CREATE TABLE gsr (id int, v int4) WITH (fillfactor = 10);
CREATE FUNCTION gsr_val(int) RETURNS int4 LANGUAGE sql AS $$
  SELECT CASE WHEN random() < 0.03 THEN NULL ELSE (random() * 5000)::int4 + $1 * 0 END
$$;
INSERT INTO gsr SELECT g, gsr_val(g) FROM generate_series(1, 20000) g;
CREATE TABLE gsrq (qid int, op text, q int4);
INSERT INTO gsrq
  SELECT g, (ARRAY['<', '<=', '=', '>=', '>'])[1 + g % 5], (random() * 5000)::int4 FROM generate_series(1, 50) g;
CREATE INDEX gsr_on ON gsr USING gin (v) WITH (fastupdate = on);
CREATE INDEX gsr_off ON gsr USING gin (v) WITH (fastupdate = off);
INSERT INTO gsr SELECT g, gsr_val(g) FROM generate_series(20001, 20600) g;
CREATE FUNCTION gsr_answers() RETURNS TABLE (qid int, n text) LANGUAGE sql AS $$
  SELECT q.qid, CASE q.op
    WHEN '<' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gsr r WHERE r.v < q.q)
    WHEN '<=' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gsr r WHERE r.v <= q.q)
    WHEN '=' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gsr r WHERE r.v = q.q)
    WHEN '>=' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gsr r WHERE r.v >= q.q)
    ELSE (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gsr r WHERE r.v > q.q) END
  FROM gsrq q
$$;
SET enable_bitmapscan = off;
CREATE TABLE gsr_by_table AS SELECT * FROM gsr_answers();
RESET enable_bitmapscan;
SELECT q.op, count(*) AS queries, sum(CASE WHEN t.n NOT LIKE '0/%' THEN 1 ELSE 0 END) AS with_rows
  FROM gsrq q JOIN gsr_by_table t USING (qid) GROUP BY q.op ORDER BY q.op;
CREATE FUNCTION gsr_mismatches() RETURNS TABLE (qid int, by_index text, by_table text) LANGUAGE sql AS $$
  SELECT i.qid, i.n, t.n FROM gsr_answers() i JOIN gsr_by_table t USING (qid) WHERE i.n <> t.n
$$;
BEGIN;
DROP INDEX gsr_off;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT gsr_mismatches() AS pending_list_in_use;
SELECT qx_stat_get_xact_numscans('gsr_on'::regclass) >= 50 AS index_used;
SET LOCAL work_mem = 64;
SELECT gsr_mismatches() AS lossy_with_pending_list;
ROLLBACK;
BEGIN;
DROP INDEX gsr_on;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT gsr_mismatches() AS no_pending_list;
SELECT qx_stat_get_xact_numscans('gsr_off'::regclass) >= 50 AS index_used;
SET LOCAL work_mem = 64;
SELECT gsr_mismatches() AS lossy;
ROLLBACK;
DROP FUNCTION gsr_mismatches();
DROP FUNCTION gsr_answers();
DROP FUNCTION gsr_val(int);
DROP TABLE gsr, gsrq, gsr_by_table;

DROP EXTENSION gin_scalar;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone
FROM catalog_before;
