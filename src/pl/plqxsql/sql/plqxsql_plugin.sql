--
-- The PL/qxSQL plug-in interface: a loaded module's table of callbacks is called at
-- each function's set-up, begin and end and at each statement's begin and end
--
LOAD '$libdir/plqxsql_test_plugin';
CREATE FUNCTION plg_counts() RETURNS text AS '$libdir/plqxsql_test_plugin', 'plqxsql_test_plugin_counts' LANGUAGE C;
CREATE FUNCTION plg_reset() RETURNS void AS '$libdir/plqxsql_test_plugin', 'plqxsql_test_plugin_reset' LANGUAGE C;
CREATE FUNCTION plg_sum(n int) RETURNS int AS $$
DECLARE s int := 0;
BEGIN
    FOR i IN 1..n LOOP
        s := s + i;
    END LOOP;
    RETURN s;
END;
$$ LANGUAGE plqxsql;
SELECT plg_reset();
-- One call: the loop, three assignments and the RETURN, each begun and ended.
SELECT plg_sum(3);
SELECT plg_counts();
-- Each call counts again; a statement that fails has begun but not ended.
SELECT plg_reset();
SELECT plg_sum(1), plg_sum(0);
SELECT plg_counts();
SELECT plg_reset();
DO $$ BEGIN PERFORM 1; PERFORM 1 / 0; END $$;
SELECT plg_counts();
-- So has a caught RAISE, and each statement it ran in up to the block that caught it.
SELECT plg_reset();
DO $$
BEGIN
    FOR i IN 1..2 LOOP
        BEGIN
            IF i = 2 THEN
                RAISE 'caught';
            END IF;
        EXCEPTION WHEN OTHERS THEN
            NULL;
        END;
    END LOOP;
END $$;
SELECT plg_counts();
DROP FUNCTION plg_sum(int);
DROP FUNCTION plg_counts();
DROP FUNCTION plg_reset();
