--
-- SET, SHOW and RESET of configuration parameters, also inside transactions
--
SHOW extra_float_digits;
SET extra_float_digits = 3;
SHOW extra_float_digits;
SELECT 0.1::float8 AS more_digits;
RESET extra_float_digits;
SHOW extra_float_digits;
SET search_path TO public, qx_catalog;
SHOW search_path;
SET search_path TO DEFAULT;
SHOW search_path;
SHOW intervalstyle;
SET no_such_parameter = 1;
SHOW no_such_parameter;
SET extra_float_digits = 'x';
SET extra_float_digits = 100;
SET server_version = '1';
SET work_mem = '2MB';
SHOW work_mem;
SET work_mem = 64;
SHOW work_mem;
RESET work_mem;
BEGIN;
SET LOCAL statement_timeout = '5s';
SHOW statement_timeout;
COMMIT;
SHOW statement_timeout;
BEGIN;
SET statement_timeout = '7s';
ROLLBACK;
SHOW statement_timeout;
BEGIN;
SET statement_timeout = '8s';
COMMIT;
SHOW statement_timeout;
SET SESSION statement_timeout TO DEFAULT;
SET TIME ZONE 'UTC';
SHOW timezone;
SET TIME ZONE LOCAL;
SHOW timezone;
SHOW server_encoding;
SHOW client_encoding;
SHOW lc_messages;
SHOW timezone_abbreviations;
-- Who and where the session is
SELECT current_user = session_user AS same, current_schema AS schema, current_schemas(true) AS with_implicit;
-- Synchronous commit: the modes and their hidden synonyms; the standby list is the server's
SET synchronous_commit = remote_write;
SHOW synchronous_commit;
SET synchronous_commit = yes;
SHOW synchronous_commit;
SET synchronous_commit = '0';
SHOW synchronous_commit;
SET synchronous_commit = remote;
SET synchronous_standby_names = 's1';
SHOW synchronous_standby_names;
-- With no standby named a commit does not wait
RESET synchronous_commit;
CREATE TEMP TABLE sync_t (a int);
INSERT INTO sync_t VALUES (1);
DROP TABLE sync_t;
