--
-- tsearch_parser: the token types of the default parser and the tokens it
-- cuts from texts
--
SET default_text_search_config = 'simple';
SELECT * FROM ts_token_type('default');
-- by identifier and by qualified name, the same list
SELECT count(*) AS types, min(tokid) AS first, max(tokid) AS last
FROM ts_token_type((SELECT oid FROM qx_ts_parser WHERE prsname = 'default'));
SELECT count(*) FROM ts_token_type('qx_catalog.default');
SELECT * FROM ts_token_type('nosuch');
-- one text per row; each token with the alias of its type, in order
CREATE FUNCTION regress_tokens(text) RETURNS text AS $$
  SELECT string_agg((SELECT alias FROM ts_token_type('default') a WHERE a.tokid = p.tokid) || ' ' ||
                    quote_literal(token), ', ')
  FROM ts_parse('default', $1) AS p
$$ LANGUAGE sql;
SELECT t AS input, regress_tokens(t) AS tokens
FROM (VALUES (1, 'foo-bar'), (2, 'ab-12cd'), (3, 'foo-12-bar'), (4, '42'), (5, '1.5'), (6, '12.34.56'),
             (7, '-12'), (8, '-1.5'), (9, '-1.2.3'), (10, '1e10'), (11, 'abc123'), (12, 'x_y'), (13, '&amp;'),
             (14, '&#x41;'), (15, '<b>'), (16, E'<a href="x\\"y">'), (17, '<!-- x -->'), (18, '/usr/local'),
             (19, '~/x'), (20, './a'), (21, '../a/b'), (22, 'foo.c'), (23, 'foo.io'),
             (24, 'user@example.com'), (25, 'http://example.com/x/y.html'), (26, 'example.com:8080'),
             (27, 'a b'), (28, 'Ünïcode wörd'), (29, 'x@y')) AS v(i, t)
ORDER BY i;
-- inside a script element only tags and blanks come out
SELECT tokid, token FROM ts_parse('default', '<SCRIPT>var x = 1;</script> y');
-- the empty text gives no rows
SELECT count(*) FROM ts_parse('default', '');
-- a combining mark (U+0301) stays inside its word
SELECT tokid, token FROM ts_parse('default', E'cafe\u0301 x');
SELECT * FROM ts_parse('nosuch', 'x');
DROP FUNCTION regress_tokens(text);
