--
-- Numeric: exact decimal arithmetic, precision and scale, rounding
--
SELECT 0.1 + 0.2 AS exact;
SELECT 1.10::numeric * 3 AS keeps_scale, 10::numeric / 4 AS div, 1::numeric / 3 AS third;
SELECT 123.456::numeric(5,2) AS rounded, (-123.455)::numeric(6,2) AS neg_rounded;
SELECT 1234.5::numeric(5,2);
SELECT 'NaN'::numeric AS nan, 'NaN'::numeric = 'NaN'::numeric AS nan_eq;
SELECT '1e3'::numeric AS sci, '  -0.00  '::numeric AS negzero;
SELECT 'abc'::numeric;
SELECT 1::numeric / 0;
SELECT 10::numeric % 3 AS mod, round(2.5) AS round_half, round(-2.5) AS round_neg, round(2.789, 1) AS round1;
SELECT 12345678901234567890123456789::numeric + 1 AS big;
SELECT 5.5::numeric::int4 AS to_int, 42::int4::numeric AS from_int, 0.5::numeric::float8 AS to_float;
SELECT abs(-3.2::numeric), ceil(1.2::numeric), sqrt(2::numeric);
-- numeric(p, s) has a bounded size: a table gets a TOAST table only when its
-- widest row can pass the threshold: at most 2032 bytes for num_fits, 2040 for num_overflows
CREATE TABLE num_fits (a numeric(1000), b numeric(1000), c numeric(1000), d numeric(925, 3));
CREATE TABLE num_overflows (a numeric(1000), b numeric(1000), c numeric(1000), d numeric(926, 3));
CREATE TABLE num_unbounded (a numeric);
SELECT relname, reltoastrelid <> 0 AS has_toast FROM qx_class
  WHERE relname IN ('num_fits', 'num_overflows', 'num_unbounded') ORDER BY relname;
DROP TABLE num_fits, num_overflows, num_unbounded;
