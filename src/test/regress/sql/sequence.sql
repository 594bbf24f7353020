--
-- Sequences: CREATE/ALTER SEQUENCE, nextval, currval, setval, lastval
--
-- defaults of an ascending and a descending sequence
CREATE SEQUENCE sq_up;
CREATE SEQUENCE sq_down INCREMENT BY -1;
SELECT * FROM qx_sequence_parameters('sq_up'::regclass);
SELECT * FROM qx_sequence_parameters('sq_down'::regclass);
SELECT last_value, start_value, increment_by, max_value, min_value, cache_value, log_cnt, is_cycled, is_called
  FROM sq_down;
-- currval before any nextval of the session; lastval before any nextval at all
SELECT currval('sq_up');
SELECT lastval();
SELECT nextval('sq_up'), nextval('sq_up'), currval('sq_up'), lastval();
SELECT nextval('sq_down'), nextval('sq_down'), lastval();
-- the first nextval logs 32 values ahead
SELECT last_value, log_cnt, is_called FROM sq_up;
-- the bound: without CYCLE an error, with CYCLE back to the minimum
CREATE SEQUENCE sq_max3 MAXVALUE 3;
SELECT nextval('sq_max3'), nextval('sq_max3'), nextval('sq_max3');
SELECT nextval('sq_max3');
SELECT currval('sq_max3');
CREATE SEQUENCE sq_cyc MAXVALUE 3 CYCLE;
SELECT nextval('sq_cyc'), nextval('sq_cyc'), nextval('sq_cyc'), nextval('sq_cyc');
-- a cache stops at the bound: 15 values, then the error
CREATE SEQUENCE sq_cache CACHE 10 MAXVALUE 15;
SELECT count(*), min(v), max(v) FROM (SELECT nextval('sq_cache') AS v FROM generate_series(1, 15)) s;
SELECT nextval('sq_cache');
-- one page access takes the cache's three values and logs 32 more ahead
CREATE SEQUENCE sq_c3 CACHE 3;
SELECT nextval('sq_c3'), nextval('sq_c3');
SELECT last_value, log_cnt, is_called FROM sq_c3;
-- option checks, each limit on both sides
CREATE SEQUENCE sq_bad INCREMENT BY 0;
CREATE SEQUENCE sq_bad MINVALUE 5 MAXVALUE 5;
CREATE SEQUENCE sq_ok MINVALUE 4 MAXVALUE 5;
CREATE SEQUENCE sq_bad START 3 MINVALUE 4;
CREATE SEQUENCE sq_bad START 6 MAXVALUE 5;
CREATE SEQUENCE sq_bad CACHE 0;
CREATE SEQUENCE sq_bad CACHE 2 CACHE 3;
CREATE UNLOGGED SEQUENCE sq_bad;
CREATE SEQUENCE sq_big START 9223372036854775806;
SELECT nextval('sq_big'), nextval('sq_big');
SELECT nextval('sq_big');
-- ALTER SEQUENCE checks the row against changed bounds
ALTER SEQUENCE sq_up MINVALUE 100;
ALTER SEQUENCE sq_up MINVALUE 100 START 100;
ALTER SEQUENCE sq_up MINVALUE 100 START 100 RESTART;
SELECT nextval('sq_up'), currval('sq_up');
ALTER SEQUENCE sq_up INCREMENT BY 10 RESTART WITH 200;
SELECT nextval('sq_up'), nextval('sq_up');
ALTER SEQUENCE IF EXISTS sq_nosuch RESTART;
ALTER SEQUENCE sq_nosuch RESTART;
-- setval: the next value follows it, or is it with is_called false
CREATE SEQUENCE sq_set MAXVALUE 100;
SELECT setval('sq_set', 5), nextval('sq_set');
SELECT setval('sq_set', 50, false), nextval('sq_set'), currval('sq_set');
SELECT setval('sq_set', 100), setval('sq_set', 1);
SELECT setval('sq_set', 101);
SELECT setval('sq_set', 0);
SELECT last_value, is_called FROM sq_set;
SELECT nextval('sq_set');
-- not a sequence
CREATE TABLE sq_tab (a int4, b text);
SELECT nextval('sq_tab');
-- read-only transactions refuse a permanent sequence, not a temporary one
CREATE TEMP SEQUENCE sq_temp;
BEGIN READ ONLY;
SELECT nextval('sq_set');
ROLLBACK;
BEGIN READ ONLY;
SELECT nextval('sq_temp'), nextval('sq_temp');
SELECT setval('sq_temp', 7);
COMMIT;
-- values handed out are not taken back by a rollback
BEGIN;
SELECT nextval('sq_cyc');
ROLLBACK;
SELECT nextval('sq_cyc');
-- OWNED BY
ALTER SEQUENCE sq_set OWNED BY sq_up.last_value;
ALTER SEQUENCE sq_set OWNED BY sq_tab.nosuch;
ALTER SEQUENCE sq_set OWNED BY sq_nosuch.a;
ALTER SEQUENCE sq_set OWNED BY whatever;
ALTER SEQUENCE sq_set OWNED BY sq_tab.a;
SELECT refobjid::regclass, refobjsubid, deptype FROM qx_depend WHERE objid = 'sq_set'::regclass AND refobjid = 'sq_tab'::regclass;
ALTER SEQUENCE sq_set OWNED BY NONE;
SELECT count(*) FROM qx_depend WHERE objid = 'sq_set'::regclass AND refobjid = 'sq_tab'::regclass;
CREATE TEMP TABLE sq_ttab (a int4);
ALTER SEQUENCE sq_set OWNED BY sq_ttab.a;
-- serial columns get their own sequence, owned by the column
CREATE TABLE sq_ser (id serial, v text);
INSERT INTO sq_ser (v) VALUES ('a'), ('b');
INSERT INTO sq_ser VALUES (10, 'c');
INSERT INTO sq_ser (v) VALUES ('d') RETURNING id;
SELECT * FROM sq_ser;
SELECT refobjid::regclass, refobjsubid, deptype FROM qx_depend WHERE objid = 'sq_ser_id_seq'::regclass AND refobjid = 'sq_ser'::regclass;
SELECT currval('sq_ser_id_seq');
