CREATE OR REPLACE FUNCTION reloc_version() RETURNS text AS $$ SELECT '2.0 through 1.1'::text $$ LANGUAGE sql;
