--
-- Formatting pictures: to_char of timestamps, intervals and numbers, to_date, to_timestamp, to_number
--
SET timezone TO 'UTC';
-- Pictures: keyword case, literal quotes and backslashes, modifiers
SELECT to_char(timestamp '2012-03-05 14:07:09', 'Dy') AS dy_mixed, to_char(timestamp '2012-03-05 14:07:09', 'DY') AS dy_upper,
       to_char(timestamp '2012-03-05 14:07:09', 'dy') AS dy_lower, to_char(timestamp '2012-03-06 14:07:09', 'dY') AS d_then_year_digit;
SELECT to_char(timestamp '2012-03-05 14:07:09', '"YYYY"') AS quoted, to_char(timestamp '2012-03-05', '"a\"b" YYYY') AS escaped_quote,
       to_char(timestamp '2012-03-05', 'YYYY \"MM\"') AS escaped_outside, to_char(timestamp '2012-03-05', '"unterminated YYYY') AS unterminated;
SELECT to_char(timestamp '2012-03-05 14:07:09', 'FMx') AS dropped_prefix, to_char(timestamp '2012-03-05', 'YYYYFM') AS trailing_prefix,
       to_char(timestamp '2012-03-05 14:07:09', 'hh24mi') AS lower_keywords, to_char(timestamp '2012-03-05', 'DDSP') AS spell_ignored;
-- Bytes outside '!' to '}' never start a keyword: blanks, '~' and bytes with the high bit set are literals
SELECT to_char(timestamp '2012-03-05', ' {YYYY}~é') AS edge_bytes;
-- A 128-byte picture is cached, 129 bytes are parsed every time: the output is the same
SELECT to_char(timestamp '2012-03-05', 'YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY') AS cached;
SELECT to_char(timestamp '2012-03-05', 'YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYX') AS uncached;
-- Ordinal suffixes
SELECT to_char(timestamp '2012-03-01', 'DDth') AS d1, to_char(timestamp '2012-03-11', 'DDTH') AS d11, to_char(timestamp '2012-03-22', 'DDTH') AS d22,
       to_char(timestamp '2012-03-13', 'FMDDth') AS d13, to_char(timestamp '2012-04-22', 'FMDDDth') AS ddd113;
SELECT to_char(1, 'FM999TH') AS one, to_char(11, 'FM999TH') AS eleven, to_char(22, 'FM999TH') AS twentytwo, to_char(113, 'FM999TH') AS h113,
       to_char(-1, 'FM999TH') AS minus_one, to_char(485, '999th') AS th485;
-- Dates to text
SELECT to_char(timestamp '2012-03-05 14:07:09.123456', 'YYYY-MM-DD HH24:MI:SS.US') AS roundtrip,
       to_char(timestamp '2012-03-05 14:07:09.123456', 'HH12:MI AM') AS twelve_hour,
       to_char(timestamp '2012-03-05 14:07:09.123456', 'FMDDth FMMonth YYYY') AS fm;
SELECT to_char(timestamp '2012-03-05', '"["Day"]"') AS padded, to_char(timestamp '2012-03-05', 'FMDay') AS fmday,
       to_char(timestamp '2012-03-05', 'DY') AS dy, to_char(timestamp '2012-03-05', 'day') AS lowered, to_char(timestamp '2012-03-05', 'DAY') AS upper;
SELECT to_char(timestamp '2012-03-05', '"["RM"]"') AS rm, to_char(timestamp '2012-03-05', 'FMRM') AS fmrm,
       to_char(timestamp '2012-03-05', '"["rm"]"') AS lower_rm, to_char(timestamp '2012-12-05', 'RM') AS december;
SELECT to_char(timestamp '0001-06-01 BC', 'YYYY BC') AS year0, to_char(timestamp '0001-06-01 BC', 'B.C. bc b.c.') AS bc,
       to_char(timestamp '2012-06-01', 'YYYY AD A.D. ad a.d.') AS ad;
SELECT to_char(timestamp '2000-06-01', 'CC') AS cc2000, to_char(timestamp '2001-06-01', 'CC') AS cc2001, to_char(timestamp '0001-06-01 BC', 'CC') AS cc_bc;
SELECT to_char(timestamp '2012-03-05 00:00:00', 'HH12 AM') AS midnight, to_char(timestamp '2012-03-05 12:00:00', 'HH12 PM p.m. am') AS noon;
SELECT to_char(timestamp '2012-03-05 14:07:09', 'TZ') AS no_zone, to_char(timestamptz '2012-03-05 14:07:09+00', 'TZ tz') AS zone;
SET timezone TO 'PST8PDT';
SELECT to_char(timestamptz '2012-07-05 14:07:09+00', 'YYYY-MM-DD HH24:MI TZ') AS summer, to_char(timestamptz '2012-01-05 14:07:09+00', 'HH24 TZ') AS winter;
SET timezone TO 'UTC';
SELECT to_char(timestamp '2012-03-05', '') IS NULL AS empty_picture, to_char(timestamp 'infinity', 'YYYY') IS NULL AS infinite,
       to_char(timestamp '-infinity', 'YYYY') IS NULL AS minus_infinite;
SELECT to_char(timestamp '2012-03-05 14:07:09.123456', 'D ID J DDD IDDD WW W IW Q SSSS MS') AS numbers,
       to_char(timestamp '2012-01-01', 'IYYY IYY IY I YYY YY Y Y,YYY') AS years, to_char(timestamp '2012-03-04', 'D ID') AS sunday;
SELECT to_char(timestamp '2012-03-05', 'MONTH|Month|month|MON|Mon|mon') AS months, to_char(timestamp '2012-03-05', 'FMMONTH FMmonth') AS fm_months;
SELECT to_char(timestamp '0099-03-05 BC', 'YYYY FMYYYY') AS small_year, to_char(timestamp '12345-03-05', 'YYYY CC Y,YYY') AS big_year;
-- Intervals
SELECT to_char(interval '1 year 2 months 3 days 04:05:06', 'YYYY MM DD HH24:MI:SS') AS iv, to_char(interval '25 hours', 'HH12') AS hh12,
       to_char(interval '25 hours', 'HH24 SSSS') AS hh24, to_char(interval '-1 year -3 months', 'YYYY MM RM') AS negative,
       to_char(interval '1 year 3 months', 'Q CC DDD WW') AS counts;
-- a negative field's minus sign takes one of its width's places
SELECT to_char(interval '-1 year', 'YYYY') AS year4, to_char(interval '-3 hours', 'HH24') AS hour2,
       to_char(interval '-12 hours -5 minutes', 'HH24:MI') AS hour_min, to_char(interval '-1234 years', 'YYYY') AS full_width,
       to_char(interval '-1 year', 'FMYYYY') AS fill_mode, to_char(interval '1 year 3 hours', 'YYYY HH24') AS positive;
SELECT to_char(interval '1 month', 'Mon');
SELECT to_char(interval '1 day', 'Day');
SELECT to_char(interval '1 day', 'BC');
SELECT to_char(interval '1 day', 'TZ');
SELECT to_char(interval '1 day', 'D');
SELECT to_char(interval '1 day', '') IS NULL AS empty_picture;
-- Text to dates
SELECT to_date('05 Dec 2000', 'DD Mon YYYY') AS mon, to_date('05 dec 2000', 'DD Mon YYYY') AS lower, to_date('05 DEC 2000', 'DD Mon YYYY') AS upper,
       to_date('05 december 2000', 'DD Month YYYY') AS full_month;
SELECT to_timestamp('2012-3-5', 'YYYY-MM-DD') AS variable_width, to_date('20120305', 'YYYYMMDD') AS fixed, to_date('201203', 'YYYYMMDD') AS short_input,
       to_date('2012', 'YYYY-MM-DD') AS only_year;
SELECT to_date('201', 'YYYYMM');
SELECT to_date('2000  JUN', 'YYYY MON') AS two_blanks;
SELECT to_date('2000  JUN', 'FXYYYY MON');
SELECT to_date('2012x03x05', 'YYYY-MM-DD') AS any_literal;
SELECT to_date('69', 'YY') AS yy69, to_date('70', 'YY') AS yy70, to_date('100', 'YYY') AS yyy100, to_date('520', 'YYY') AS yyy520,
       to_date('519', 'YYY') AS yyy519, to_date('999', 'YYY') AS yyy999, to_date('2012', 'FMYY') AS fm_yy;
SELECT to_date('21 05', 'CC YY') AS cc_yy, to_date('21 00', 'CC YY') AS cc_00, to_date('21', 'CC') AS cc_alone, to_date('21 1999', 'CC YYYY') AS cc_yyyy;
SELECT to_date('2012 BC', 'YYYY BC') AS bc, to_date('2012 b.c.', 'YYYY B.C.') AS bc_long;
SELECT to_date('0 BC', 'YYYY BC');
SELECT to_date('2012 60', 'YYYY DDD') AS leap_day, to_date('2012 03 60', 'YYYY MM DDD') AS day0_march, to_date('2011 365', 'YYYY DDD') AS last_day,
       to_date('2011 1', 'YYYY DDD') AS first_day;
SELECT to_date('60', 'DDD');
SELECT to_date('2012 10 1', 'IYYY IW ID') AS iso, to_date('2012 10', 'IYYY IW') AS iso_monday, to_date('2012 1', 'IYYY IDDD') AS iso_day1;
SELECT to_date('2012 10', 'YYYY IW');
-- to_date does not validate: day 0 is the last day of the previous month, and overflowing fields roll over
SELECT to_date('2012-03-00', 'YYYY-MM-DD') AS day0, to_date('2012-02-30', 'YYYY-MM-DD') AS feb30, to_date('2012-13-01', 'YYYY-MM-DD') AS month13;
SELECT to_timestamp('12 AM', 'HH12 AM') AS midnight, to_timestamp('12 PM', 'HH12 PM') AS noon, to_timestamp('1 p.m.', 'HH P.M.') AS one_pm,
       to_timestamp('01 12', 'HH MI') AS twelve_hour_default;
SELECT to_timestamp('13', 'HH');
SELECT to_timestamp('0', 'HH12');
SELECT to_timestamp('5', 'MS') AS ms5, to_timestamp('05', 'MS') AS ms05, to_timestamp('005', 'MS') AS ms005, to_timestamp('12', 'US') AS us12;
SELECT to_timestamp('2147483648', 'FMDD');
SELECT to_timestamp('2147483647', 'FMSS') IS NOT NULL AS largest_field;
SELECT to_date('2012 UTC', 'YYYY TZ');
SELECT to_date('05 Dex 2000', 'DD Mon YYYY');
SELECT to_date('x5 2000', 'DD YYYY');
SELECT to_date('1x 2000', 'DD YYYY');
SELECT to_date('2000 05 06', 'YYYY DD DD');
SELECT to_date('2,012 03', 'Y,YYY MM') AS y_yyy, to_date('2,01', 'Y,YYY') AS y_yyy_short;
SELECT to_date('2012', 'Y,YYY');
SELECT to_date('2451545', 'J') AS julian, to_date('XII 2012', 'RM YYYY') AS rm, to_date('iv 2012', 'rm YYYY') AS lower_rm,
       to_date('2012 4 3', 'YYYY MM W') AS week_of_month, to_date('2012 3', 'YYYY WW') AS week_of_year;
SELECT to_date('Monday 2012 10 1', 'Day YYYY MM DD') AS day_name, to_date('5th 2012', 'DDth YYYY') AS th_skipped;
SELECT to_timestamp('2012-03-05 14:07:09.5', 'YYYY-MM-DD HH24:MI:SS.MS') AS full, to_timestamp('50000', 'SSSS') AS ssss;
SELECT to_date('', 'YYYY') AS empty_input, to_date('2012', '') AS empty_picture;
SELECT to_timestamp('99999999', 'FMYYYY');
-- Numbers
SELECT to_char(12345, '999') AS too_big, to_char(12345.678, '999.99') AS too_big_fraction, to_char(-12.5, '99.99') AS negative;
SELECT to_char(485, '999') AS plain, to_char(-485, '999') AS minus, to_char(485, 'FM999') AS fm, to_char(485, '9 9 9') AS spaced;
SELECT to_char(-485, '999PR') AS bracket_neg, to_char(485, '999PR') AS bracket_pos, to_char(485, 'FM999PR') AS fm_bracket;
SELECT to_char(85, '"["9,999"]"') AS comma_fill, to_char(1485, '9,999') AS comma, to_char(1485, 'FM9,999') AS fm_comma;
SELECT to_char(0.1, '9.9') AS predecimal, to_char(0.1, '0.9') AS zero, to_char(0.5, 'FM9.99') AS fm_half, to_char(0, 'FM9.99') AS fm_zero,
       to_char(12, '0009') AS zero_fill, to_char(1.2, 'FM0.900') AS fm_zero_tail;
SELECT to_char(-485, 'S999') AS s_neg, to_char(485, '999S') AS s_post, to_char(485, 'S999') AS s_pos, to_char(-1.5, 'S9.9') AS s_dec,
       to_char(485, '999MI') AS mi_pos, to_char(-485, '999MI') AS mi_neg, to_char(485, 'SG999') AS sg_pos, to_char(-485, 'SG999') AS sg_neg,
       to_char(485, 'PL999') AS pl_pos, to_char(-485, 'FMPL999') AS pl_neg;
SELECT to_char(5, 'RN') AS rn, to_char(3999, 'FMRN') AS max_roman, to_char(3888, 'RN') AS longest, to_char(1994, 'FMrn') AS lower,
       to_char(0, 'RN') AS zero, to_char(4000, 'RN') AS too_big, to_char(2.5::float8, 'FMRN') AS float_even, to_char(1234::int8, 'FMRN') AS big;
SELECT to_char(12345, '9.99EEEE') AS sci, to_char(-0.000123, '9.99EEEE') AS sci_neg, to_char('NaN'::numeric, '9.99EEEE') AS sci_nan,
       to_char(12345::int8, '9.99EEEE') AS sci_int8, to_char(12345::float8, '9.99EEEE') AS sci_float, to_char('NaN'::float4, '9.99EEEE') AS float_nan;
SELECT to_char(1234.5678::real, '9999.9999') AS real_digits, to_char(1234.5678::float8, '9999.9999') AS double_digits,
       to_char(123456789::real, '999999999') AS real_big;
SELECT to_char(12, '99V9') AS shift, to_char(123, '99V9') AS shift_too_big, to_char(12::int8, '99V999') AS shift_int8,
       to_char(1.5, '9V9') AS shift_numeric, to_char(1.5::float8, '9V9') AS shift_float, to_char(0, '9V99999999999') AS shift_zero;
SELECT to_char(2147483647, '9999999999V99');
SELECT to_char(214748364, '9999999999V9') AS largest_shift;
SELECT to_char(9223372036854775807::int8, '9999999999999999999V9');
SELECT to_char(1, '') AS empty_picture, to_char(1, '') IS NULL AS is_null;
SELECT to_char(485, 'L999') AS currency, to_char(1485, '9G999D99') AS locale_c;
-- Number pictures, cached or not: 64 bytes cached, 65 parsed every time, same output
SELECT to_char(7, '"["9999999999999999999999999999999999999999999999999999999999999990"]"') AS cached;
SELECT to_char(7, '"["99999999999999999999999999999999999999999999999999999999999999990"]"') AS uncached;
-- Picture errors, rejected on every use
SELECT to_char(1, '99.9.9');
SELECT to_char(1, '99.9.9');
SELECT to_char(1, '9V.9');
SELECT to_char(1, '9.9V9');
SELECT to_char(1, 'SS99');
SELECT to_char(1, 'S99MI');
SELECT to_char(1, 'MIS99');
SELECT to_char(1, 'PLS99');
SELECT to_char(1, 'SGS99');
SELECT to_char(1, 'MI99PR');
SELECT to_char(1, '9PR9');
SELECT to_char(1, '9PR0');
SELECT to_char(1, '9.99EEEE9');
SELECT to_char(1, 'FM9.99EEEE');
SELECT to_char(1, 'EEEEEEEE');
SELECT to_char(1, '9999999999999999999999999999999999999999999999999999999999999999999999.9.9');
SELECT to_char(1, '9999999999999999999999999999999999999999999999999999999999999999999999.9.9');
-- to_number
SELECT to_number('12,454.8-', '99G999D9S') AS c_locale, to_number('<123>', '999PR') AS bracket, to_number('12345', '99') AS truncated,
       to_number('-34,338,492', '99G999G999') AS groups, to_number('1', '') IS NULL AS empty_picture;
SELECT to_number('1.2.3', '9.9.9');
SELECT to_number('1', 'RN');
SELECT to_number('1', '9.9EEEE');
SELECT to_number('  12.345', '99.999') AS blanks, to_number('+12', 'S99') AS plus, to_number('12+', '99S') AS trailing_plus,
       to_number('12-', '99MI') AS mi, to_number('$1,234.5', 'L9,999.9') AS currency, to_number('1.25', '9.9') AS fraction_cut;
SELECT to_number('', '999');
SELECT to_number('999', '99');
-- Localized names and symbols
SET lc_time TO 'de_DE.ISO-8859-1';
-- the names are converted from the locale's codeset to this UTF8 database's encoding
SELECT to_char(date '2012-03-01', 'TMmonth') AS maerz, to_char(date '2012-03-01', 'TMmonth') = 'märz' AS valid_utf8,
       to_char(date '2012-03-01', 'TMMonth TMMONTH TMMon TMDay TMDY') AS forms, to_char(date '2012-03-01', 'Month') AS english;
-- a 128-byte picture of localized names longer than their keywords
SELECT to_char(timestamp '2012-09-05', 'TMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMDayTMD') AS long_output;
SET lc_time TO 'de_DE.UTF-8';
SELECT to_char(date '2012-03-01', 'TMMonth TMDay') AS utf8_names;
RESET lc_time;
SELECT to_char(date '2012-03-01', 'TMMonth') AS c_names;
SET lc_numeric TO 'de_DE.UTF-8';
SELECT to_char(1485, '9G999D99') AS de, to_char(1485, '9,999.99') AS fixed_symbols, to_number('1.485,5', '9G999D9') AS de_number;
RESET lc_numeric;
RESET timezone;
