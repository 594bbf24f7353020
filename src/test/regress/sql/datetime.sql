--
-- Dates and times: input styles, output in the session's date style and time zone, arithmetic
--
SHOW datestyle;
SHOW timezone;
SELECT '2012-02-29'::date AS leap, 'Feb 28, 2011'::date + 1 AS next_day, '1999-12-31'::date - '1999-01-01'::date AS days;
SELECT '2011-02-29'::date;
SELECT '01/02/2003'::date AS mdy;
SELECT '13:45:30.25'::time AS t, '24:00:00'::time AS midnight_end, '25:00'::time;
SELECT '2012-06-01 12:00:00'::timestamp AS ts, '2012-06-01 12:00:00+00'::timestamptz AS tstz;
SELECT '2012-12-01 12:00:00+00'::timestamptz AS winter;
SELECT '2012-06-01 12:00'::timestamp + '1 day 2 hours'::interval AS later;
SELECT '1 year 2 months 3 days 04:05:06'::interval AS iv, '-1 day'::interval AS neg, '90 minutes'::interval AS mins;
SELECT '2012-03-01'::date - '2012-02-01'::date AS feb_days, '2012-03-31'::timestamp - '2012-03-01'::timestamp AS span;
SELECT 'epoch'::timestamp AS epoch, 'infinity'::timestamp AS inf, '-infinity'::date AS neginf;
SELECT 'not a date'::date;
SELECT '2012-06-01'::date < '2012-06-02'::date AS before, '12:00'::time > '11:59:59.999'::time AS after;
SET datestyle TO 'ISO, DMY';
SELECT '01/02/2003'::date AS dmy, '2012-06-01 12:00:00+00'::timestamptz AS iso;
SET datestyle TO 'SQL, MDY';
SELECT '2012-06-01 12:00:00+00'::timestamptz AS sql_style, '2012-06-01'::date AS d;
RESET datestyle;
SET timezone TO 'UTC';
SELECT '2012-06-01 12:00:00+00'::timestamptz AS utc;
RESET timezone;
-- EXTRACT, AT TIME ZONE and OVERLAPS
SELECT EXTRACT(year FROM '2012-06-01 12:34:56'::timestamp) AS y, EXTRACT(minute FROM '2012-06-01 12:34:56'::timestamp) AS mi,
       EXTRACT(dow FROM '2012-06-01'::date) AS dow, EXTRACT(epoch FROM '1970-01-02'::date) AS epoch_day;
SELECT EXTRACT(hour FROM '1 day 05:06:07'::interval) AS h, EXTRACT(day FROM '1 day 05:06:07'::interval) AS d;
SELECT EXTRACT(fortnight FROM '2012-06-01'::timestamp);
SELECT '2012-06-01 12:00:00'::timestamp AT TIME ZONE 'UTC' AS from_utc, '2012-06-01 12:00:00+00'::timestamptz AT TIME ZONE 'UTC' AS in_utc;
SELECT '2012-06-01 12:00:00'::timestamp AT TIME ZONE 'Nowhere/Land';
SELECT ('2012-01-01'::date, '2012-02-01'::date) OVERLAPS ('2012-01-15'::date, '2012-03-01'::date) AS overlapping,
       ('2012-01-01'::date, '2012-02-01'::date) OVERLAPS ('2012-02-01'::date, '2012-03-01'::date) AS touching,
       ('2012-02-01'::date, '2012-01-01'::date) OVERLAPS ('2012-01-15'::date, '2012-01-16'::date) AS reversed;
-- tinterval: what an invalid interval prints reads back as one; other texts after the quote are refused
SELECT '["epoch" "invalid"]'::tinterval AS undefined, '["Undefined Range"]'::tinterval AS read_back,
       '  [ "Undefined Range"  ]'::tinterval::text AS blanks,
       '["Undefined Range"]'::tinterval::text::tinterval = '["epoch" "invalid"]'::tinterval AS same;
SELECT '["Undefined Range" "epoch"]'::tinterval;
SELECT '["Undefined Range"] '::tinterval;
SELECT '["Undefined Ranges"]'::tinterval;
-- Day arithmetic stays within what date input accepts, 4714-11-24 BC to 5874897-12-31:
-- the limits are reached, one day past either is refused
SELECT '5874896-12-31'::date + 365 AS last_date, '4714-11-25 BC'::date - 1 AS first_date, ('5874897-12-31'::date + 0)::text::date AS reads_back;
SELECT '5874897-12-31'::date + 1;
SELECT '4714-11-24 BC'::date - 1;
SELECT '4714-11-24 BC'::date + (-1);
SELECT '2000-01-01'::date + 2147483647;
SELECT '2000-01-01'::date - (-2147483648);
SELECT 'infinity'::date + 1 AS still_infinite, '-infinity'::date - 1 AS still_minus_infinite;
