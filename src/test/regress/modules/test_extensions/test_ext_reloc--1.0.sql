CREATE FUNCTION reloc_version() RETURNS text AS $$ SELECT '1.0 @extschema@'::text $$ LANGUAGE sql;
CREATE DOMAIN reloc_dom AS int4 CHECK (VALUE > 0);
