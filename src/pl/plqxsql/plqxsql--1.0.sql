-- The language from its template: the call handler, inline handler and
-- validator are made in qx_catalog, and the language is trusted.
CREATE LANGUAGE plqxsql;
COMMENT ON LANGUAGE plqxsql IS 'PL/qxSQL procedural language';
