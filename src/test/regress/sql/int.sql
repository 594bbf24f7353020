--
-- Integers: int2, int4 and int8 input, range limits, arithmetic and casts
--
SELECT '32767'::int2 AS max2, '-32768'::int2 AS min2;
SELECT '32768'::int2;
SELECT '2147483647'::int4 AS max4, '-2147483648'::int4 AS min4;
SELECT '2147483648'::int4;
SELECT '9223372036854775807'::int8 AS max8, '-9223372036854775808'::int8 AS min8;
SELECT '9223372036854775808'::int8;
SELECT '  42  '::int4 AS padded, '+7'::int4 AS plus;
SELECT '4 2'::int4;
SELECT ''::int4;
SELECT 'x'::int2;
SELECT 2147483647::int4 + 1;
SELECT (-2147483648)::int4 - 1;
SELECT 32767::int2 * 2::int2;
SELECT 9223372036854775807::int8 + 1;
SELECT 7 / 2 AS quot, -7 / 2 AS negquot, 7 % 3 AS rem, -7 % 3 AS negrem;
SELECT 1 / 0;
SELECT 1::int8 % 0;
SELECT (-2147483648)::int4 / (-1)::int4;
SELECT @ (-5) AS abs, - 5 AS neg, 2 ^ 10 AS pow;
SELECT 100000::int4::int2;
SELECT 3000000000::int8::int4;
SELECT 2.5::float8::int4 AS half_up, 3.5::float8::int4 AS half_even, (-2.5)::float8::int4 AS neg;
SELECT 32767::int2 + 1::int4 AS mixed, 5::int2 < 6::int8 AS cross;
