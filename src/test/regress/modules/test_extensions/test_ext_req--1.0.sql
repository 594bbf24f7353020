CREATE FUNCTION req_uses_fixed() RETURNS text AS $$ SELECT fixed_where() $$ LANGUAGE sql;
