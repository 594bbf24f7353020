--
-- info_functions: version, session and type information, keywords, sleeping,
-- tablespace listings and signalling the server's processes
--
SELECT version() ~ '^Corvex 9\.2\.0 on [a-z0-9_]+-[a-z0-9_]+-[a-z0-9_]+-[a-z0-9_]+, compiled by .+, 64-bit$' AS well_formed;
SELECT current_database(), current_user, session_user, getqxusername() = current_user AS same_user;
SELECT current_query();

-- The current schema is the first schema of the path that exists; none, none.
SHOW search_path;
SELECT current_schema(), current_schemas(true), current_schemas(false);
SET search_path = no_such_schema, public;
SELECT current_schema(), current_schemas(true), current_schemas(false);
SET search_path = no_such_schema;
SELECT current_schema(), current_schemas(true), current_schemas(false);
RESET search_path;

SELECT qx_backend_pid() = ANY (SELECT pid FROM qx_lock_status()) AS listed,
       qx_backend_pid() > 0 AS positive;

-- The argument's type as the call gives it, null values too.
SELECT qx_typeof(1) AS int, qx_typeof(1.5) AS num, qx_typeof('x'::text) AS text, qx_typeof('x') AS literal,
       qx_typeof(NULL::int8) AS null_int8, qx_typeof(ARRAY[1]) AS arr, qx_typeof(qx_typeof(1)) AS itself;
SELECT qx_collation_for('x'::text) AS dflt, qx_collation_for('x' COLLATE "C") AS c, qx_collation_for('x') AS literal;
SELECT qx_collation_for(1);
SELECT qx_collation_for(now());

SELECT * FROM qx_get_keywords() WHERE word IN ('select', 'abort', 'between', 'authorization', 'all') ORDER BY word;
SELECT catcode, catdesc, count(*) > 0 AS some FROM qx_get_keywords() GROUP BY catcode, catdesc ORDER BY catcode;

-- Zero and negative times return at once; a short sleep sleeps at least that long.
SELECT qx_sleep(-1), qx_sleep(0);
BEGIN;
SELECT qx_sleep(0.2);
SELECT clock_timestamp() - now() >= interval '0.2 seconds' AS slept;
COMMIT;

-- Tablespaces: the built-in ones have no link; the global one holds no databases.
SELECT qx_tablespace_location(0) = '' AS current, qx_tablespace_location(1663) = '' AS dflt,
       qx_tablespace_location(1664) = '' AS global;
SELECT qx_tablespace_location(12345);
SELECT * FROM qx_tablespace_databases(1664);
SELECT (SELECT oid FROM qx_database WHERE datname = current_database()) IN (SELECT qx_tablespace_databases(1663))
    AS listed;
SELECT * FROM qx_tablespace_databases(12345);

-- Signals: only server processes are signalled; the superuser is told which are not.
SELECT qx_cancel_backend(0) AS zero, qx_cancel_backend(1) AS init;
SELECT qx_terminate_backend(1);
SELECT qx_reload_conf();
SELECT qx_rotate_logfile();

-- The trigger function refuses to be called outside a trigger.
SELECT suppress_redundant_updates_trigger();
-- suppress_redundant_updates_trigger: an update that changes nothing writes nothing; the checks in their order
CREATE TABLE sru (a int4, b text);
INSERT INTO sru VALUES (1, 'x'), (2, NULL);
CREATE TRIGGER sru_skip BEFORE UPDATE ON sru FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
UPDATE sru SET a = a;
SELECT ctid, * FROM sru ORDER BY a;
UPDATE sru SET b = 'y' WHERE a = 2;
SELECT ctid, * FROM sru ORDER BY a;
CREATE TABLE sru_oids (a int4) WITH OIDS;
INSERT INTO sru_oids VALUES (1);
CREATE TRIGGER sru_skip BEFORE UPDATE ON sru_oids FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
UPDATE sru_oids SET a = 1;
SELECT ctid, a FROM sru_oids;
DROP TRIGGER sru_skip ON sru;
CREATE TRIGGER sru_ins BEFORE INSERT ON sru FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
INSERT INTO sru VALUES (3, 'z');
DROP TRIGGER sru_ins ON sru;
CREATE TRIGGER sru_after AFTER UPDATE ON sru FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
UPDATE sru SET a = a;
DROP TRIGGER sru_after ON sru;
CREATE TRIGGER sru_stmt BEFORE UPDATE ON sru EXECUTE PROCEDURE suppress_redundant_updates_trigger();
UPDATE sru SET a = a;
DROP TABLE sru, sru_oids;
