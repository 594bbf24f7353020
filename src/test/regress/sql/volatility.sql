--
-- Volatility of the built-in functions: a function that reads the clock, a
-- setting, the catalogs or the session is stable or volatile, never
-- immutable; so the planner does not freeze its value and an index
-- expression cannot use it.
--
SELECT p.oid::regprocedure AS function, p.provolatile
FROM qx_proc p
WHERE p.oid::regprocedure::text IN (
    'clock_timestamp()', 'timeofday()', 'random()', 'setseed(double precision)',
    'nextval(regclass)', 'currval(regclass)', 'setval(regclass,bigint)', 'lastval()',
    'now()', 'statement_timestamp()', 'transaction_timestamp()', 'timenow()',
    'qx_conf_load_time()', 'qx_qxmaster_start_time()', 'qx_stat_get_wal_senders()',
    'timestamptz_in(cstring,oid,integer)', 'timestamptz_out(timestamp with time zone)',
    'timestamp_in(cstring,oid,integer)', 'date_in(cstring)', 'date_out(date)',
    'interval_in(cstring,oid,integer)', 'abstimein(cstring)', 'reltimein(cstring)',
    'regclassin(cstring)', 'regtypein(cstring)', 'regprocin(cstring)', 'regoperin(cstring)',
    'format_type(oid,integer)', 'getdatabaseencoding()', 'qx_client_encoding()',
    'to_char(timestamp with time zone,text)', 'date_part(text,timestamp with time zone)',
    'timezone(text,time with time zone)',
    -- pure functions of their arguments
    'int4pl(integer,integer)', 'texteq(text,text)', 'lower(text)', 'md5(text)',
    'timestamptz_recv(internal,oid,integer)', 'date_part(text,timestamp without time zone)',
    'timezone(text,timestamp with time zone)', 'float8out(double precision)',
    'to_tsvector(regconfig,text)', 'abs(integer)', 'array_length(anyarray,integer)')
ORDER BY p.provolatile DESC, p.oid::regprocedure::text;

-- Operators and casts take their function's volatility: the comparisons and
-- casts between date, timestamp and timestamptz depend on TimeZone except
-- between date and timestamp.
SELECT o.oprleft::regtype AS left, o.oprname, o.oprright::regtype AS right, p.provolatile
FROM qx_operator o JOIN qx_proc p ON p.oid = o.oprcode
WHERE o.oprname = '<'
  AND o.oprleft IN ('date'::regtype, 'timestamp'::regtype, 'timestamptz'::regtype)
  AND o.oprright IN ('date'::regtype, 'timestamp'::regtype, 'timestamptz'::regtype)
ORDER BY o.oprleft::regtype::text, o.oprright::regtype::text;
SELECT c.castsource::regtype AS source, c.casttarget::regtype AS target, p.provolatile
FROM qx_cast c JOIN qx_proc p ON p.oid = c.castfunc
WHERE c.castsource IN ('date'::regtype, 'timestamp'::regtype, 'timestamptz'::regtype, 'abstime'::regtype)
  AND c.casttarget IN ('date'::regtype, 'timestamp'::regtype, 'timestamptz'::regtype, 'time'::regtype)
  AND c.castsource <> c.casttarget
ORDER BY c.castsource::regtype::text, c.casttarget::regtype::text;

-- Whole families that read the session, the settings or the catalogs.
SELECT count(*) AS immutable_readers
FROM qx_proc
WHERE provolatile = 'i'
  AND (proname LIKE 'qx\_stat\_%' OR proname LIKE 'has\_%\_privilege' OR proname LIKE 'qx\_%\_is\_visible'
       OR proname LIKE 'qx\_get\_%' OR (proname LIKE 'reg%in' AND prorettype::regtype::text LIKE 'reg%'));

-- A prepared statement evaluates the clock functions at every execution.
CREATE TEMP TABLE vol_times (n int, clock timestamptz, stmt timestamptz, tod text);
PREPARE vol_clock AS
    INSERT INTO vol_times
    SELECT (SELECT count(*) FROM vol_times) + 1, clock_timestamp(), statement_timestamp(), timeofday();
EXECUTE vol_clock;
SELECT qx_sleep(0.002);
EXECUTE vol_clock;
SELECT count(DISTINCT clock) AS clocks, count(DISTINCT stmt) AS statements, count(DISTINCT tod) AS timeofdays,
       max(CASE WHEN n = 2 THEN clock END) > max(CASE WHEN n = 1 THEN clock END) AS clock_moves_on
FROM vol_times;
DEALLOCATE vol_clock;

-- And so does the procedural language's expression evaluation.
DO $$
DECLARE
    t1 timestamptz;
    t2 timestamptz;
BEGIN
    FOR i IN 1..2 LOOP
        t2 := t1;
        t1 := clock_timestamp();
        PERFORM qx_sleep(0.002);
    END LOOP;
    RAISE NOTICE 'clock_timestamp moved on: %', t1 > t2;
END $$;

-- An index expression must be immutable: a cast of text to timestamptz or date
-- reads TimeZone and DateStyle and is refused; immutable expressions are taken.
CREATE TABLE vol_idx (x text, ts timestamptz, t timestamp);
INSERT INTO vol_idx VALUES ('2001-02-03 04:05:06', '2001-02-03 04:05:06+00', '2001-02-03 04:05:06');
DO $$
DECLARE
    expr text;
BEGIN
    FOREACH expr IN ARRAY ARRAY['(x::timestamptz)', '(x::date)', '(x::timestamp)', '(ts::date)',
                                '(ts::timestamp)', '(t::timestamptz)', '(date_part(''hour'', ts))',
                                '(lower(x))', '((ts AT TIME ZONE ''UTC'')::date)', '(t::date)',
                                '(date_part(''hour'', t))', '(md5(x))'] LOOP
        BEGIN
            EXECUTE 'CREATE INDEX vol_idx_e ON vol_idx (' || expr || ')';
            RAISE NOTICE '% accepted', expr;
            DROP INDEX vol_idx_e;
        EXCEPTION WHEN others THEN
            RAISE NOTICE '%: % %', expr, SQLSTATE, SQLERRM;
        END;
    END LOOP;
END $$;
CREATE INDEX vol_idx_utc ON vol_idx (((ts AT TIME ZONE 'UTC')::date));
SET enable_seqscan = off;
SELECT x FROM vol_idx WHERE (ts AT TIME ZONE 'UTC')::date = '2001-02-03';
RESET enable_seqscan;
DROP TABLE vol_idx;
