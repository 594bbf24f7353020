--
-- Boolean: the accepted spellings, operators and three-valued logic
--
SELECT 't'::bool AS t, 'TRUE'::bool AS true_, 'yes'::bool AS yes, 'on'::bool AS on_, '1'::bool AS one;
SELECT 'f'::bool AS f, 'false'::bool AS false_, 'no'::bool AS no, 'off'::bool AS off_, '0'::bool AS zero;
SELECT '  true  '::bool AS padded;
SELECT 'maybe'::bool;
SELECT 'o'::bool;
SELECT true AND NULL AS and_null, false AND NULL AS and_false, true OR NULL AS or_true, NOT NULL::bool AS not_null;
SELECT NULL::bool IS UNKNOWN AS unknown, true IS NOT FALSE AS not_false, false < true AS ordered;
SELECT 1::int4::bool AS from_int, true::int4 AS to_int, 'true'::text::bool AS from_text;
