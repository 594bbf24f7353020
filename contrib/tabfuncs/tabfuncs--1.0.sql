CREATE FUNCTION normal_rand (int4, float8, float8) RETURNS setof float8
AS 'MODULE_PATHNAME', 'normal_rand' LANGUAGE C VOLATILE STRICT;

-- Row types of the fixed-width pivot forms: a row name and 2, 3 or 4 text categories.
CREATE TYPE tabfuncs_crosstab_2 AS (row_name text, category_1 text, category_2 text);
CREATE TYPE tabfuncs_crosstab_3 AS (row_name text, category_1 text, category_2 text, category_3 text);
CREATE TYPE tabfuncs_crosstab_4 AS (row_name text, category_1 text, category_2 text, category_3 text,
                                    category_4 text);

CREATE FUNCTION crosstab (text) RETURNS setof record
AS 'MODULE_PATHNAME', 'crosstab' LANGUAGE C STABLE STRICT;

CREATE FUNCTION crosstab2 (text) RETURNS setof tabfuncs_crosstab_2
AS 'MODULE_PATHNAME', 'crosstab' LANGUAGE C STABLE STRICT;

CREATE FUNCTION crosstab3 (text) RETURNS setof tabfuncs_crosstab_3
AS 'MODULE_PATHNAME', 'crosstab' LANGUAGE C STABLE STRICT;

CREATE FUNCTION crosstab4 (text) RETURNS setof tabfuncs_crosstab_4
AS 'MODULE_PATHNAME', 'crosstab' LANGUAGE C STABLE STRICT;

-- Only the first argument is read; the count documents the width.
CREATE FUNCTION crosstab (text, int) RETURNS setof record
AS 'MODULE_PATHNAME', 'crosstab' LANGUAGE C STABLE STRICT;

CREATE FUNCTION crosstab (text, text) RETURNS setof record
AS 'MODULE_PATHNAME', 'crosstab_hash' LANGUAGE C STABLE STRICT;

CREATE FUNCTION connectby (text, text, text, text, int, text) RETURNS setof record
AS 'MODULE_PATHNAME', 'connectby_text' LANGUAGE C STABLE STRICT;

CREATE FUNCTION connectby (text, text, text, text, int) RETURNS setof record
AS 'MODULE_PATHNAME', 'connectby_text' LANGUAGE C STABLE STRICT;

CREATE FUNCTION connectby (text, text, text, text, text, int, text) RETURNS setof record
AS 'MODULE_PATHNAME', 'connectby_text_serial' LANGUAGE C STABLE STRICT;

CREATE FUNCTION connectby (text, text, text, text, text, int) RETURNS setof record
AS 'MODULE_PATHNAME', 'connectby_text_serial' LANGUAGE C STABLE STRICT;
