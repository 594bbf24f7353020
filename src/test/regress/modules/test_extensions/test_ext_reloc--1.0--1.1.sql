CREATE OR REPLACE FUNCTION reloc_version() RETURNS text AS $$ SELECT '1.1'::text $$ LANGUAGE sql;
