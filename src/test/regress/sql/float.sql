--
-- Floating point: float4 and float8 input and output, special values, limits
--
SELECT 1.5::float4 AS f4, 0.1::float8 AS f8, '1e10'::float8 AS big, '-1.5e-5'::float8 AS small;
SELECT 'NaN'::float8 AS nan, 'Infinity'::float8 AS inf, '-Infinity'::float4 AS neginf;
SELECT '1e39'::float4;
SELECT '1e309'::float8;
SELECT 'xyz'::float8;
SELECT 1::float8 / 0;
SELECT 3::float8 / 2 AS div, 2::float8 ^ 0.5 AS root, @ (-1.5::float8) AS abs;
SELECT 'NaN'::float8 = 'NaN'::float8 AS nan_eq, 'NaN'::float8 > 1e300::float8 AS nan_greatest;
SELECT 1e300::float8 * 1e10::float8;
SELECT 0.1::float4::float8 AS widened, 1e20::float8::float4 AS narrowed;
