CREATE OR REPLACE FUNCTION reloc_version() RETURNS text AS $$ SELECT '2.0 in one step'::text $$ LANGUAGE sql;
