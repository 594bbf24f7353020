-- B-tree behaviour in GiST indexes for scalar types: every key is a range
-- [lower, upper] of the indexed type; the classes answer <, <=, =, >=, >, <>
-- and, where a distance exists, order by <->.

-- The key storage types, which have no text form.
-- A type's input must return that type, so each key type names the shared
-- entry points under its own function names.
CREATE TYPE gbtreekey4;
CREATE FUNCTION gbtreekey4_in(cstring) RETURNS gbtreekey4 AS 'MODULE_PATHNAME', 'gbtreekey_in' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbtreekey4_out(gbtreekey4) RETURNS cstring AS 'MODULE_PATHNAME', 'gbtreekey_out' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE gbtreekey4 (internallength = 4, input = gbtreekey4_in, output = gbtreekey4_out);
CREATE TYPE gbtreekey8;
CREATE FUNCTION gbtreekey8_in(cstring) RETURNS gbtreekey8 AS 'MODULE_PATHNAME', 'gbtreekey_in' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbtreekey8_out(gbtreekey8) RETURNS cstring AS 'MODULE_PATHNAME', 'gbtreekey_out' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE gbtreekey8 (internallength = 8, input = gbtreekey8_in, output = gbtreekey8_out);
CREATE TYPE gbtreekey12;
CREATE FUNCTION gbtreekey12_in(cstring) RETURNS gbtreekey12 AS 'MODULE_PATHNAME', 'gbtreekey_in' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbtreekey12_out(gbtreekey12) RETURNS cstring AS 'MODULE_PATHNAME', 'gbtreekey_out' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE gbtreekey12 (internallength = 12, input = gbtreekey12_in, output = gbtreekey12_out);
CREATE TYPE gbtreekey16;
CREATE FUNCTION gbtreekey16_in(cstring) RETURNS gbtreekey16 AS 'MODULE_PATHNAME', 'gbtreekey_in' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbtreekey16_out(gbtreekey16) RETURNS cstring AS 'MODULE_PATHNAME', 'gbtreekey_out' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE gbtreekey16 (internallength = 16, input = gbtreekey16_in, output = gbtreekey16_out);
CREATE TYPE gbtreekey32;
CREATE FUNCTION gbtreekey32_in(cstring) RETURNS gbtreekey32 AS 'MODULE_PATHNAME', 'gbtreekey_in' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbtreekey32_out(gbtreekey32) RETURNS cstring AS 'MODULE_PATHNAME', 'gbtreekey_out' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE gbtreekey32 (internallength = 32, input = gbtreekey32_in, output = gbtreekey32_out);
CREATE TYPE gbtreekey_var;
CREATE FUNCTION gbtreekey_var_in(cstring) RETURNS gbtreekey_var AS 'MODULE_PATHNAME', 'gbtreekey_in' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbtreekey_var_out(gbtreekey_var) RETURNS cstring AS 'MODULE_PATHNAME', 'gbtreekey_out' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE gbtreekey_var (internallength = variable, input = gbtreekey_var_in, output = gbtreekey_var_out);

CREATE FUNCTION gbt_decompress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_intv_decompress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_var_decompress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

-- int2
CREATE FUNCTION gbt_int2_consistent(internal, int2, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int2_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int2_distance(internal, int2, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION int2_dist(int2, int2) RETURNS int2 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = int2, rightarg = int2, procedure = int2_dist, commutator = '<->');
CREATE FUNCTION gbt_int2_union(internal, internal) RETURNS gbtreekey4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int2_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int2_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int2_same(gbtreekey4, gbtreekey4, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_int2_ops DEFAULT FOR TYPE int2 USING gist AS
    OPERATOR 1 < (int2, int2),
    OPERATOR 2 <= (int2, int2),
    OPERATOR 3 = (int2, int2),
    OPERATOR 4 >= (int2, int2),
    OPERATOR 5 > (int2, int2),
    OPERATOR 6 <> (int2, int2),
    OPERATOR 15 <-> (int2, int2) FOR ORDER BY integer_ops,
    FUNCTION 1 gbt_int2_consistent(internal, int2, int2, oid, internal),
    FUNCTION 2 gbt_int2_union(internal, internal),
    FUNCTION 3 gbt_int2_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_int2_penalty(internal, internal, internal),
    FUNCTION 6 gbt_int2_picksplit(internal, internal),
    FUNCTION 7 gbt_int2_same(gbtreekey4, gbtreekey4, internal),
    FUNCTION 8 gbt_int2_distance(internal, int2, int2, oid),
    STORAGE gbtreekey4;

-- int4
CREATE FUNCTION gbt_int4_consistent(internal, int4, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int4_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int4_distance(internal, int4, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION int4_dist(int4, int4) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = int4, rightarg = int4, procedure = int4_dist, commutator = '<->');
CREATE FUNCTION gbt_int4_union(internal, internal) RETURNS gbtreekey8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int4_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int4_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int4_same(gbtreekey8, gbtreekey8, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_int4_ops DEFAULT FOR TYPE int4 USING gist AS
    OPERATOR 1 < (int4, int4),
    OPERATOR 2 <= (int4, int4),
    OPERATOR 3 = (int4, int4),
    OPERATOR 4 >= (int4, int4),
    OPERATOR 5 > (int4, int4),
    OPERATOR 6 <> (int4, int4),
    OPERATOR 15 <-> (int4, int4) FOR ORDER BY integer_ops,
    FUNCTION 1 gbt_int4_consistent(internal, int4, int2, oid, internal),
    FUNCTION 2 gbt_int4_union(internal, internal),
    FUNCTION 3 gbt_int4_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_int4_penalty(internal, internal, internal),
    FUNCTION 6 gbt_int4_picksplit(internal, internal),
    FUNCTION 7 gbt_int4_same(gbtreekey8, gbtreekey8, internal),
    FUNCTION 8 gbt_int4_distance(internal, int4, int2, oid),
    STORAGE gbtreekey8;

-- int8
CREATE FUNCTION gbt_int8_consistent(internal, int8, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int8_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int8_distance(internal, int8, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION int8_dist(int8, int8) RETURNS int8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = int8, rightarg = int8, procedure = int8_dist, commutator = '<->');
CREATE FUNCTION gbt_int8_union(internal, internal) RETURNS gbtreekey16 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int8_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int8_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_int8_same(gbtreekey16, gbtreekey16, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_int8_ops DEFAULT FOR TYPE int8 USING gist AS
    OPERATOR 1 < (int8, int8),
    OPERATOR 2 <= (int8, int8),
    OPERATOR 3 = (int8, int8),
    OPERATOR 4 >= (int8, int8),
    OPERATOR 5 > (int8, int8),
    OPERATOR 6 <> (int8, int8),
    OPERATOR 15 <-> (int8, int8) FOR ORDER BY integer_ops,
    FUNCTION 1 gbt_int8_consistent(internal, int8, int2, oid, internal),
    FUNCTION 2 gbt_int8_union(internal, internal),
    FUNCTION 3 gbt_int8_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_int8_penalty(internal, internal, internal),
    FUNCTION 6 gbt_int8_picksplit(internal, internal),
    FUNCTION 7 gbt_int8_same(gbtreekey16, gbtreekey16, internal),
    FUNCTION 8 gbt_int8_distance(internal, int8, int2, oid),
    STORAGE gbtreekey16;

-- float4
CREATE FUNCTION gbt_float4_consistent(internal, float4, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float4_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float4_distance(internal, float4, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION float4_dist(float4, float4) RETURNS float4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = float4, rightarg = float4, procedure = float4_dist, commutator = '<->');
CREATE FUNCTION gbt_float4_union(internal, internal) RETURNS gbtreekey8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float4_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float4_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float4_same(gbtreekey8, gbtreekey8, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_float4_ops DEFAULT FOR TYPE float4 USING gist AS
    OPERATOR 1 < (float4, float4),
    OPERATOR 2 <= (float4, float4),
    OPERATOR 3 = (float4, float4),
    OPERATOR 4 >= (float4, float4),
    OPERATOR 5 > (float4, float4),
    OPERATOR 6 <> (float4, float4),
    OPERATOR 15 <-> (float4, float4) FOR ORDER BY float_ops,
    FUNCTION 1 gbt_float4_consistent(internal, float4, int2, oid, internal),
    FUNCTION 2 gbt_float4_union(internal, internal),
    FUNCTION 3 gbt_float4_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_float4_penalty(internal, internal, internal),
    FUNCTION 6 gbt_float4_picksplit(internal, internal),
    FUNCTION 7 gbt_float4_same(gbtreekey8, gbtreekey8, internal),
    FUNCTION 8 gbt_float4_distance(internal, float4, int2, oid),
    STORAGE gbtreekey8;

-- float8
CREATE FUNCTION gbt_float8_consistent(internal, float8, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float8_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float8_distance(internal, float8, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION float8_dist(float8, float8) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = float8, rightarg = float8, procedure = float8_dist, commutator = '<->');
CREATE FUNCTION gbt_float8_union(internal, internal) RETURNS gbtreekey16 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float8_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float8_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_float8_same(gbtreekey16, gbtreekey16, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_float8_ops DEFAULT FOR TYPE float8 USING gist AS
    OPERATOR 1 < (float8, float8),
    OPERATOR 2 <= (float8, float8),
    OPERATOR 3 = (float8, float8),
    OPERATOR 4 >= (float8, float8),
    OPERATOR 5 > (float8, float8),
    OPERATOR 6 <> (float8, float8),
    OPERATOR 15 <-> (float8, float8) FOR ORDER BY float_ops,
    FUNCTION 1 gbt_float8_consistent(internal, float8, int2, oid, internal),
    FUNCTION 2 gbt_float8_union(internal, internal),
    FUNCTION 3 gbt_float8_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_float8_penalty(internal, internal, internal),
    FUNCTION 6 gbt_float8_picksplit(internal, internal),
    FUNCTION 7 gbt_float8_same(gbtreekey16, gbtreekey16, internal),
    FUNCTION 8 gbt_float8_distance(internal, float8, int2, oid),
    STORAGE gbtreekey16;

-- money
CREATE FUNCTION gbt_cash_consistent(internal, money, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_cash_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_cash_distance(internal, money, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION cash_dist(money, money) RETURNS money AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = money, rightarg = money, procedure = cash_dist, commutator = '<->');
CREATE FUNCTION gbt_cash_union(internal, internal) RETURNS gbtreekey16 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_cash_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_cash_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_cash_same(gbtreekey16, gbtreekey16, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_money_ops DEFAULT FOR TYPE money USING gist AS
    OPERATOR 1 < (money, money),
    OPERATOR 2 <= (money, money),
    OPERATOR 3 = (money, money),
    OPERATOR 4 >= (money, money),
    OPERATOR 5 > (money, money),
    OPERATOR 6 <> (money, money),
    OPERATOR 15 <-> (money, money) FOR ORDER BY money_ops,
    FUNCTION 1 gbt_cash_consistent(internal, money, int2, oid, internal),
    FUNCTION 2 gbt_cash_union(internal, internal),
    FUNCTION 3 gbt_cash_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_cash_penalty(internal, internal, internal),
    FUNCTION 6 gbt_cash_picksplit(internal, internal),
    FUNCTION 7 gbt_cash_same(gbtreekey16, gbtreekey16, internal),
    FUNCTION 8 gbt_cash_distance(internal, money, int2, oid),
    STORAGE gbtreekey16;

-- oid
CREATE FUNCTION gbt_oid_consistent(internal, oid, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_oid_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_oid_distance(internal, oid, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION oid_dist(oid, oid) RETURNS oid AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = oid, rightarg = oid, procedure = oid_dist, commutator = '<->');
CREATE FUNCTION gbt_oid_union(internal, internal) RETURNS gbtreekey8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_oid_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_oid_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_oid_same(gbtreekey8, gbtreekey8, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_oid_ops DEFAULT FOR TYPE oid USING gist AS
    OPERATOR 1 < (oid, oid),
    OPERATOR 2 <= (oid, oid),
    OPERATOR 3 = (oid, oid),
    OPERATOR 4 >= (oid, oid),
    OPERATOR 5 > (oid, oid),
    OPERATOR 6 <> (oid, oid),
    OPERATOR 15 <-> (oid, oid) FOR ORDER BY oid_ops,
    FUNCTION 1 gbt_oid_consistent(internal, oid, int2, oid, internal),
    FUNCTION 2 gbt_oid_union(internal, internal),
    FUNCTION 3 gbt_oid_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_oid_penalty(internal, internal, internal),
    FUNCTION 6 gbt_oid_picksplit(internal, internal),
    FUNCTION 7 gbt_oid_same(gbtreekey8, gbtreekey8, internal),
    FUNCTION 8 gbt_oid_distance(internal, oid, int2, oid),
    STORAGE gbtreekey8;

-- timestamp
CREATE FUNCTION gbt_ts_consistent(internal, timestamp, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_ts_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_ts_distance(internal, timestamp, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ts_dist(timestamp, timestamp) RETURNS interval AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = timestamp, rightarg = timestamp, procedure = ts_dist, commutator = '<->');
CREATE FUNCTION gbt_ts_union(internal, internal) RETURNS gbtreekey16 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_ts_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_ts_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_ts_same(gbtreekey16, gbtreekey16, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_timestamp_ops DEFAULT FOR TYPE timestamp USING gist AS
    OPERATOR 1 < (timestamp, timestamp),
    OPERATOR 2 <= (timestamp, timestamp),
    OPERATOR 3 = (timestamp, timestamp),
    OPERATOR 4 >= (timestamp, timestamp),
    OPERATOR 5 > (timestamp, timestamp),
    OPERATOR 6 <> (timestamp, timestamp),
    OPERATOR 15 <-> (timestamp, timestamp) FOR ORDER BY interval_ops,
    FUNCTION 1 gbt_ts_consistent(internal, timestamp, int2, oid, internal),
    FUNCTION 2 gbt_ts_union(internal, internal),
    FUNCTION 3 gbt_ts_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_ts_penalty(internal, internal, internal),
    FUNCTION 6 gbt_ts_picksplit(internal, internal),
    FUNCTION 7 gbt_ts_same(gbtreekey16, gbtreekey16, internal),
    FUNCTION 8 gbt_ts_distance(internal, timestamp, int2, oid),
    STORAGE gbtreekey16;

-- timestamptz
CREATE FUNCTION gbt_tstz_consistent(internal, timestamptz, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_tstz_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_tstz_distance(internal, timestamptz, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION tstz_dist(timestamptz, timestamptz) RETURNS interval AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = timestamptz, rightarg = timestamptz, procedure = tstz_dist, commutator = '<->');
CREATE OPERATOR CLASS gist_timestamptz_ops DEFAULT FOR TYPE timestamptz USING gist AS
    OPERATOR 1 < (timestamptz, timestamptz),
    OPERATOR 2 <= (timestamptz, timestamptz),
    OPERATOR 3 = (timestamptz, timestamptz),
    OPERATOR 4 >= (timestamptz, timestamptz),
    OPERATOR 5 > (timestamptz, timestamptz),
    OPERATOR 6 <> (timestamptz, timestamptz),
    OPERATOR 15 <-> (timestamptz, timestamptz) FOR ORDER BY interval_ops,
    FUNCTION 1 gbt_tstz_consistent(internal, timestamptz, int2, oid, internal),
    FUNCTION 2 gbt_ts_union(internal, internal),
    FUNCTION 3 gbt_tstz_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_ts_penalty(internal, internal, internal),
    FUNCTION 6 gbt_ts_picksplit(internal, internal),
    FUNCTION 7 gbt_ts_same(gbtreekey16, gbtreekey16, internal),
    FUNCTION 8 gbt_tstz_distance(internal, timestamptz, int2, oid),
    STORAGE gbtreekey16;

-- time
CREATE FUNCTION gbt_time_consistent(internal, time, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_time_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_time_distance(internal, time, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION time_dist(time, time) RETURNS interval AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = time, rightarg = time, procedure = time_dist, commutator = '<->');
CREATE FUNCTION gbt_time_union(internal, internal) RETURNS gbtreekey16 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_time_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_time_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_time_same(gbtreekey16, gbtreekey16, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_time_ops DEFAULT FOR TYPE time USING gist AS
    OPERATOR 1 < (time, time),
    OPERATOR 2 <= (time, time),
    OPERATOR 3 = (time, time),
    OPERATOR 4 >= (time, time),
    OPERATOR 5 > (time, time),
    OPERATOR 6 <> (time, time),
    OPERATOR 15 <-> (time, time) FOR ORDER BY interval_ops,
    FUNCTION 1 gbt_time_consistent(internal, time, int2, oid, internal),
    FUNCTION 2 gbt_time_union(internal, internal),
    FUNCTION 3 gbt_time_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_time_penalty(internal, internal, internal),
    FUNCTION 6 gbt_time_picksplit(internal, internal),
    FUNCTION 7 gbt_time_same(gbtreekey16, gbtreekey16, internal),
    FUNCTION 8 gbt_time_distance(internal, time, int2, oid),
    STORAGE gbtreekey16;

-- timetz
CREATE FUNCTION gbt_timetz_consistent(internal, timetz, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_timetz_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_timetz_ops DEFAULT FOR TYPE timetz USING gist AS
    OPERATOR 1 < (timetz, timetz),
    OPERATOR 2 <= (timetz, timetz),
    OPERATOR 3 = (timetz, timetz),
    OPERATOR 4 >= (timetz, timetz),
    OPERATOR 5 > (timetz, timetz),
    OPERATOR 6 <> (timetz, timetz),
    FUNCTION 1 gbt_timetz_consistent(internal, timetz, int2, oid, internal),
    FUNCTION 2 gbt_time_union(internal, internal),
    FUNCTION 3 gbt_timetz_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_time_penalty(internal, internal, internal),
    FUNCTION 6 gbt_time_picksplit(internal, internal),
    FUNCTION 7 gbt_time_same(gbtreekey16, gbtreekey16, internal),
    STORAGE gbtreekey16;

-- date
CREATE FUNCTION gbt_date_consistent(internal, date, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_date_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_date_distance(internal, date, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION date_dist(date, date) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = date, rightarg = date, procedure = date_dist, commutator = '<->');
CREATE FUNCTION gbt_date_union(internal, internal) RETURNS gbtreekey8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_date_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_date_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_date_same(gbtreekey8, gbtreekey8, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_date_ops DEFAULT FOR TYPE date USING gist AS
    OPERATOR 1 < (date, date),
    OPERATOR 2 <= (date, date),
    OPERATOR 3 = (date, date),
    OPERATOR 4 >= (date, date),
    OPERATOR 5 > (date, date),
    OPERATOR 6 <> (date, date),
    OPERATOR 15 <-> (date, date) FOR ORDER BY integer_ops,
    FUNCTION 1 gbt_date_consistent(internal, date, int2, oid, internal),
    FUNCTION 2 gbt_date_union(internal, internal),
    FUNCTION 3 gbt_date_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_date_penalty(internal, internal, internal),
    FUNCTION 6 gbt_date_picksplit(internal, internal),
    FUNCTION 7 gbt_date_same(gbtreekey8, gbtreekey8, internal),
    FUNCTION 8 gbt_date_distance(internal, date, int2, oid),
    STORAGE gbtreekey8;

-- interval
CREATE FUNCTION gbt_intv_consistent(internal, interval, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_intv_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_intv_distance(internal, interval, int2, oid) RETURNS float8 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION interval_dist(interval, interval) RETURNS interval AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR <-> (leftarg = interval, rightarg = interval, procedure = interval_dist, commutator = '<->');
CREATE FUNCTION gbt_intv_union(internal, internal) RETURNS gbtreekey32 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_intv_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_intv_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_intv_same(gbtreekey32, gbtreekey32, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_interval_ops DEFAULT FOR TYPE interval USING gist AS
    OPERATOR 1 < (interval, interval),
    OPERATOR 2 <= (interval, interval),
    OPERATOR 3 = (interval, interval),
    OPERATOR 4 >= (interval, interval),
    OPERATOR 5 > (interval, interval),
    OPERATOR 6 <> (interval, interval),
    OPERATOR 15 <-> (interval, interval) FOR ORDER BY interval_ops,
    FUNCTION 1 gbt_intv_consistent(internal, interval, int2, oid, internal),
    FUNCTION 2 gbt_intv_union(internal, internal),
    FUNCTION 3 gbt_intv_compress(internal),
    FUNCTION 4 gbt_intv_decompress(internal),
    FUNCTION 5 gbt_intv_penalty(internal, internal, internal),
    FUNCTION 6 gbt_intv_picksplit(internal, internal),
    FUNCTION 7 gbt_intv_same(gbtreekey32, gbtreekey32, internal),
    FUNCTION 8 gbt_intv_distance(internal, interval, int2, oid),
    STORAGE gbtreekey32;

-- macaddr
CREATE FUNCTION gbt_macad_consistent(internal, macaddr, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_macad_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_macad_union(internal, internal) RETURNS gbtreekey12 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_macad_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_macad_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_macad_same(gbtreekey12, gbtreekey12, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_macaddr_ops DEFAULT FOR TYPE macaddr USING gist AS
    OPERATOR 1 < (macaddr, macaddr),
    OPERATOR 2 <= (macaddr, macaddr),
    OPERATOR 3 = (macaddr, macaddr),
    OPERATOR 4 >= (macaddr, macaddr),
    OPERATOR 5 > (macaddr, macaddr),
    OPERATOR 6 <> (macaddr, macaddr),
    FUNCTION 1 gbt_macad_consistent(internal, macaddr, int2, oid, internal),
    FUNCTION 2 gbt_macad_union(internal, internal),
    FUNCTION 3 gbt_macad_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_macad_penalty(internal, internal, internal),
    FUNCTION 6 gbt_macad_picksplit(internal, internal),
    FUNCTION 7 gbt_macad_same(gbtreekey12, gbtreekey12, internal),
    STORAGE gbtreekey12;

-- inet
CREATE FUNCTION gbt_inet_consistent(internal, inet, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_inet_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_inet_union(internal, internal) RETURNS gbtreekey16 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_inet_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_inet_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_inet_same(gbtreekey16, gbtreekey16, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_inet_ops DEFAULT FOR TYPE inet USING gist AS
    OPERATOR 1 < (inet, inet),
    OPERATOR 2 <= (inet, inet),
    OPERATOR 3 = (inet, inet),
    OPERATOR 4 >= (inet, inet),
    OPERATOR 5 > (inet, inet),
    OPERATOR 6 <> (inet, inet),
    FUNCTION 1 gbt_inet_consistent(internal, inet, int2, oid, internal),
    FUNCTION 2 gbt_inet_union(internal, internal),
    FUNCTION 3 gbt_inet_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_inet_penalty(internal, internal, internal),
    FUNCTION 6 gbt_inet_picksplit(internal, internal),
    FUNCTION 7 gbt_inet_same(gbtreekey16, gbtreekey16, internal),
    STORAGE gbtreekey16;

-- cidr
CREATE OPERATOR CLASS gist_cidr_ops DEFAULT FOR TYPE cidr USING gist AS
    OPERATOR 1 < (inet, inet),
    OPERATOR 2 <= (inet, inet),
    OPERATOR 3 = (inet, inet),
    OPERATOR 4 >= (inet, inet),
    OPERATOR 5 > (inet, inet),
    OPERATOR 6 <> (inet, inet),
    FUNCTION 1 gbt_inet_consistent(internal, inet, int2, oid, internal),
    FUNCTION 2 gbt_inet_union(internal, internal),
    FUNCTION 3 gbt_inet_compress(internal),
    FUNCTION 4 gbt_decompress(internal),
    FUNCTION 5 gbt_inet_penalty(internal, internal, internal),
    FUNCTION 6 gbt_inet_picksplit(internal, internal),
    FUNCTION 7 gbt_inet_same(gbtreekey16, gbtreekey16, internal),
    STORAGE gbtreekey16;

-- text
CREATE FUNCTION gbt_text_consistent(internal, text, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_text_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_text_union(internal, internal) RETURNS gbtreekey_var AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_text_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_text_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_text_same(gbtreekey_var, gbtreekey_var, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_text_ops DEFAULT FOR TYPE text USING gist AS
    OPERATOR 1 < (text, text),
    OPERATOR 2 <= (text, text),
    OPERATOR 3 = (text, text),
    OPERATOR 4 >= (text, text),
    OPERATOR 5 > (text, text),
    OPERATOR 6 <> (text, text),
    FUNCTION 1 gbt_text_consistent(internal, text, int2, oid, internal),
    FUNCTION 2 gbt_text_union(internal, internal),
    FUNCTION 3 gbt_text_compress(internal),
    FUNCTION 4 gbt_var_decompress(internal),
    FUNCTION 5 gbt_text_penalty(internal, internal, internal),
    FUNCTION 6 gbt_text_picksplit(internal, internal),
    FUNCTION 7 gbt_text_same(gbtreekey_var, gbtreekey_var, internal),
    STORAGE gbtreekey_var;

-- bpchar
CREATE FUNCTION gbt_bpchar_consistent(internal, bpchar, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bpchar_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_bpchar_ops DEFAULT FOR TYPE bpchar USING gist AS
    OPERATOR 1 < (bpchar, bpchar),
    OPERATOR 2 <= (bpchar, bpchar),
    OPERATOR 3 = (bpchar, bpchar),
    OPERATOR 4 >= (bpchar, bpchar),
    OPERATOR 5 > (bpchar, bpchar),
    OPERATOR 6 <> (bpchar, bpchar),
    FUNCTION 1 gbt_bpchar_consistent(internal, bpchar, int2, oid, internal),
    FUNCTION 2 gbt_text_union(internal, internal),
    FUNCTION 3 gbt_bpchar_compress(internal),
    FUNCTION 4 gbt_var_decompress(internal),
    FUNCTION 5 gbt_text_penalty(internal, internal, internal),
    FUNCTION 6 gbt_text_picksplit(internal, internal),
    FUNCTION 7 gbt_text_same(gbtreekey_var, gbtreekey_var, internal),
    STORAGE gbtreekey_var;

-- bytea
CREATE FUNCTION gbt_bytea_consistent(internal, bytea, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bytea_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bytea_union(internal, internal) RETURNS gbtreekey_var AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bytea_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bytea_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bytea_same(gbtreekey_var, gbtreekey_var, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_bytea_ops DEFAULT FOR TYPE bytea USING gist AS
    OPERATOR 1 < (bytea, bytea),
    OPERATOR 2 <= (bytea, bytea),
    OPERATOR 3 = (bytea, bytea),
    OPERATOR 4 >= (bytea, bytea),
    OPERATOR 5 > (bytea, bytea),
    OPERATOR 6 <> (bytea, bytea),
    FUNCTION 1 gbt_bytea_consistent(internal, bytea, int2, oid, internal),
    FUNCTION 2 gbt_bytea_union(internal, internal),
    FUNCTION 3 gbt_bytea_compress(internal),
    FUNCTION 4 gbt_var_decompress(internal),
    FUNCTION 5 gbt_bytea_penalty(internal, internal, internal),
    FUNCTION 6 gbt_bytea_picksplit(internal, internal),
    FUNCTION 7 gbt_bytea_same(gbtreekey_var, gbtreekey_var, internal),
    STORAGE gbtreekey_var;

-- bit
CREATE FUNCTION gbt_bit_consistent(internal, bit, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bit_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bit_union(internal, internal) RETURNS gbtreekey_var AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bit_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bit_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_bit_same(gbtreekey_var, gbtreekey_var, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_bit_ops DEFAULT FOR TYPE bit USING gist AS
    OPERATOR 1 < (bit, bit),
    OPERATOR 2 <= (bit, bit),
    OPERATOR 3 = (bit, bit),
    OPERATOR 4 >= (bit, bit),
    OPERATOR 5 > (bit, bit),
    OPERATOR 6 <> (bit, bit),
    FUNCTION 1 gbt_bit_consistent(internal, bit, int2, oid, internal),
    FUNCTION 2 gbt_bit_union(internal, internal),
    FUNCTION 3 gbt_bit_compress(internal),
    FUNCTION 4 gbt_var_decompress(internal),
    FUNCTION 5 gbt_bit_penalty(internal, internal, internal),
    FUNCTION 6 gbt_bit_picksplit(internal, internal),
    FUNCTION 7 gbt_bit_same(gbtreekey_var, gbtreekey_var, internal),
    STORAGE gbtreekey_var;

-- varbit
CREATE OPERATOR CLASS gist_varbit_ops DEFAULT FOR TYPE varbit USING gist AS
    OPERATOR 1 < (varbit, varbit),
    OPERATOR 2 <= (varbit, varbit),
    OPERATOR 3 = (varbit, varbit),
    OPERATOR 4 >= (varbit, varbit),
    OPERATOR 5 > (varbit, varbit),
    OPERATOR 6 <> (varbit, varbit),
    FUNCTION 1 gbt_bit_consistent(internal, bit, int2, oid, internal),
    FUNCTION 2 gbt_bit_union(internal, internal),
    FUNCTION 3 gbt_bit_compress(internal),
    FUNCTION 4 gbt_var_decompress(internal),
    FUNCTION 5 gbt_bit_penalty(internal, internal, internal),
    FUNCTION 6 gbt_bit_picksplit(internal, internal),
    FUNCTION 7 gbt_bit_same(gbtreekey_var, gbtreekey_var, internal),
    STORAGE gbtreekey_var;

-- numeric
CREATE FUNCTION gbt_numeric_consistent(internal, numeric, int2, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_numeric_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_numeric_union(internal, internal) RETURNS gbtreekey_var AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_numeric_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_numeric_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gbt_numeric_same(gbtreekey_var, gbtreekey_var, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_numeric_ops DEFAULT FOR TYPE numeric USING gist AS
    OPERATOR 1 < (numeric, numeric),
    OPERATOR 2 <= (numeric, numeric),
    OPERATOR 3 = (numeric, numeric),
    OPERATOR 4 >= (numeric, numeric),
    OPERATOR 5 > (numeric, numeric),
    OPERATOR 6 <> (numeric, numeric),
    FUNCTION 1 gbt_numeric_consistent(internal, numeric, int2, oid, internal),
    FUNCTION 2 gbt_numeric_union(internal, internal),
    FUNCTION 3 gbt_numeric_compress(internal),
    FUNCTION 4 gbt_var_decompress(internal),
    FUNCTION 5 gbt_numeric_penalty(internal, internal, internal),
    FUNCTION 6 gbt_numeric_picksplit(internal, internal),
    FUNCTION 7 gbt_numeric_same(gbtreekey_var, gbtreekey_var, internal),
    STORAGE gbtreekey_var;
