--
-- Index, constraint and function definitions, role names and owned sequences
--
CREATE TABLE df_t (a int PRIMARY KEY, b int UNIQUE, c text,
  CONSTRAINT df_pos CHECK (a > 0), CONSTRAINT df_len CHECK (length(c) < 10 AND b IS NOT NULL));
SELECT qx_get_indexdef(indexrelid) FROM qx_index WHERE indrelid = 'df_t'::regclass ORDER BY 1;
SELECT qx_get_indexdef(indexrelid, 1, true), qx_get_indexdef(indexrelid, 2, true) = '' AS past_end
  FROM qx_index WHERE indrelid = 'df_t'::regclass ORDER BY 1;
SELECT conname, qx_get_constraintdef(oid), qx_get_constraintdef(oid, true)
  FROM qx_constraint WHERE conrelid = 'df_t'::regclass ORDER BY conname;

-- Functions
CREATE FUNCTION df_add(a int, b int DEFAULT 42) RETURNS int LANGUAGE sql AS 'SELECT $1 + $2';
SELECT qx_get_functiondef('df_add'::regproc);
SELECT qx_get_function_arguments('df_add'::regproc), qx_get_function_identity_arguments('df_add'::regproc),
  qx_get_function_result('df_add'::regproc);
CREATE FUNCTION df_dollar(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT COST 1234567
  AS $q$SELECT '$function' || '$functionx' || $1$q$;
SELECT qx_get_functiondef('df_dollar'::regproc);
CREATE FUNCTION df_set(OUT x int, OUT y text) RETURNS SETOF record LANGUAGE sql STABLE ROWS 1000
  SET search_path = 'a b', public SET work_mem = '64kB'
  AS 'SELECT 1, ''a''::text';
SELECT qx_get_functiondef('df_set'::regproc);
SELECT qx_get_function_result('df_set'::regproc), qx_get_function_arguments('df_set'::regproc);
-- A crafted schema name in search_path stays one quoted name.
CREATE FUNCTION df_path() RETURNS int LANGUAGE sql SET search_path = 'x; DROP TABLE df_t; --', public AS 'SELECT 1';
SELECT qx_get_functiondef('df_path'::regproc);
CREATE FUNCTION df_tab(n int) RETURNS TABLE (k int, v text) LANGUAGE sql ROWS 5 COST 100
  AS 'SELECT $1, ''v''::text';
SELECT qx_get_function_result('df_tab'::regproc), qx_get_function_arguments('df_tab'::regproc);
SELECT qx_get_functiondef('df_tab'::regproc);
-- A C-language built-in at cost 1 shows no COST.
SELECT qx_get_functiondef('int4pl'::regproc);
SELECT qx_get_functiondef(oid) FROM qx_proc WHERE proname = 'max' AND proisagg LIMIT 1;
SELECT qx_get_functiondef(0);

-- Stored expressions
SELECT qx_get_expr(conbin, conrelid), qx_get_expr(conbin, conrelid, true)
  FROM qx_constraint WHERE conname = 'df_pos';
SELECT qx_get_expr(conbin, 1) IS NULL AS missing_relation FROM qx_constraint WHERE conname = 'df_pos';

-- Role names
SELECT qx_get_userbyid(4294967000);

-- Owned sequences
SELECT qx_get_serial_sequence('df_t', 'a') IS NULL AS no_sequence;
SELECT qx_get_serial_sequence('df_t', 'nope');
SELECT qx_get_serial_sequence('df_missing', 'a');
--
-- A shell type completed in the same session is seen complete at once
--
CREATE TYPE df_shell;
SELECT NULL::df_shell;
CREATE FUNCTION df_shell_in(cstring) RETURNS df_shell AS 'int4in' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION df_shell_out(df_shell) RETURNS cstring AS 'int4out' LANGUAGE internal IMMUTABLE STRICT;
SELECT NULL::df_shell;
CREATE TYPE df_shell (INPUT = df_shell_in, OUTPUT = df_shell_out, INTERNALLENGTH = 4, PASSEDBYVALUE, ALIGNMENT = int4);
SELECT '42'::df_shell, NULL::df_shell IS NULL AS isnull;
CREATE TABLE df_shell_t (v df_shell);
INSERT INTO df_shell_t VALUES ('7'), ('-8');
SELECT v FROM df_shell_t;
DROP TABLE df_shell_t;
DROP TYPE df_shell CASCADE;
