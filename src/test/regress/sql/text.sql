--
-- Character strings: literals and their escapes, varchar(n), comparison
--
SELECT 'it''s' AS quoted, E'tab\there' AS escaped, $$dollar 'quoted'$$ AS dollar, $x$a$$b$x$ AS tagged;
SELECT 'a' 'b';
SELECT 'a'
'b' AS continued;
SELECT 'abcdef'::varchar(3) AS cut, 'abc   '::varchar(3) AS trailing_blanks_cut, 'ab'::varchar(3) AS short;
CREATE TABLE vc (v varchar(3));
INSERT INTO vc VALUES ('abcd');
INSERT INTO vc VALUES ('abc   ');
SELECT v, v = 'abc' AS eq FROM vc;
SELECT 'abc'::text < 'abd'::text AS lt, 'a'::text = 'a '::text AS trailing_blank_counts, 'b'::text > 'abc'::text AS gt;
SELECT 'abc'::name AS n, NULL::text IS NULL AS isnull, ''::text IS NULL AS empty_is_not_null;
SELECT E'\x41\102\u0043' AS escapes;
SELECT U&'d\0061t\+000061' AS unicode_escapes;
-- character(n): blank padding, length checks, explicit-cast truncation
SELECT 'ab'::char(4) AS padded, 'abcdef'::char(3) AS cut, 'x'::character AS one;
CREATE TABLE fixed (c char(3));
INSERT INTO fixed VALUES ('ab');
INSERT INTO fixed VALUES ('abcd');
INSERT INTO fixed VALUES ('abc  ');
SELECT c, c = 'ab' AS eq_padded FROM fixed;
-- byte strings compare bytewise
SELECT '\x0102'::bytea = '\x0102'::bytea AS eq, '\x01'::bytea < '\x0100'::bytea AS prefix_first, '\xff'::bytea > '\x7f'::bytea AS unsigned;
