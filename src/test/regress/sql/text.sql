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
-- concatenation, lengths and case in a UTF8 database
SELECT 'a' || 'b' AS cat, ('a'::text || NULL) IS NULL AS cat_null, length('€a') AS len, octet_length('€a') AS octets,
       char_length('') AS empty_len, character_length('abc') AS chars;
SELECT upper('abc') AS up, lower('ÉCOLE' COLLATE "C") AS low_c, initcap('hello world-foo bar_baz 2nd') AS cap,
       initcap('élan vital') AS cap_c;
-- substring, overlay, position, trimming
SELECT substr('abcdef', 0, 3) AS s0, substr('abc', -5, 3) AS sneg, substr('abc', 5) AS beyond,
       substr('€b€d', 2, 2) AS chars, substr('abc', 2, 2147483647) AS huge_count;
SELECT substr('abc', 1, -1);
SELECT SUBSTRING('abc' FROM 2 FOR 1) AS sub, SUBSTRING('abcdef' FROM 3) AS sub_from, SUBSTRING('abc' FOR 2) AS sub_for,
       POSITION('b' IN 'abc') AS pos, POSITION('' IN 'abc') AS pos_empty, POSITION('abcd' IN 'abc') AS pos_long,
       strpos('a€b€c', '€c') AS pos_chars;
SELECT OVERLAY('abcdef' PLACING 'x' FROM 3 FOR 2) AS ov, OVERLAY('abcdef' PLACING 'xy' FROM 2) AS ov_len,
       OVERLAY('abcdef' PLACING 'x' FROM 3 FOR -1) AS ov_neg;
SELECT OVERLAY('abc' PLACING 'x' FROM 0 FOR 1);
SELECT OVERLAY('abc' PLACING 'x' FROM 2 FOR 2147483647);
SELECT TRIM(BOTH 'x' FROM 'xax') AS b, TRIM(LEADING 'xy' FROM 'yxaxy') AS l, TRIM(TRAILING FROM '  a  ') AS r,
       btrim('  a b  ') AS b1, ltrim('€€a€', '€') AS mb, rtrim('a  ') || '|' AS r1;
-- replace, split_part, left, right, reverse
SELECT replace('aaa', 'aa', 'X') AS rep, replace('abc', '', 'X') AS rep_empty, replace('a€b€', '€', '--') AS rep_mb,
       split_part('a,b', ',', 1) AS f1, split_part('a,b,', ',', 3) AS f_last_empty, split_part('ab', ',', 1) AS whole,
       split_part('ab', ',', 2) AS none;
SELECT split_part('a,b', ',', 0);
SELECT left('abc', -1) AS l_neg, left('abc', 5) AS l_long, right('abc', -1) AS r_neg, right('abc', 2) AS r2,
       right('abc', -5) AS r_all_gone, reverse('a€b') AS rev;
-- padding, translate, ascii, chr, repeat
SELECT lpad('hi', 5, 'xy') AS lp, rpad('hi', 5, 'xy') AS rp, lpad('hi', 1, 'x') AS cut, lpad('hi', 5, '') AS nofill,
       lpad('hi', -3, 'x') AS neg, lpad('é', 3, '€') AS mb;
SELECT lpad('x', 2147483647, 'ab');
SELECT repeat('ab', 3) AS r, repeat('ab', -1) AS neg, repeat('', 2147483647) AS empty;
SELECT repeat('ab', 1073741824);
SELECT translate('12345', '143', 'ax') AS tr, ascii('€') AS euro, ascii('') AS empty, ascii('A') AS a,
       encode(chr(8364)::bytea, 'hex') AS chr_bytes, chr(1114111) <> '' AS max_code;
SELECT chr(0);
-- in UTF8 the codes around the surrogates and U+10FFFF: only valid characters are made
SELECT encode(chr(55295)::bytea, 'hex') AS below_surrogates, encode(chr(57344)::bytea, 'hex') AS above_surrogates,
       encode(chr(1114111)::bytea, 'hex') AS max_code;
SELECT chr(55296);
SELECT chr(57343);
SELECT chr(1114112);
SELECT chr(2097151);
SELECT chr(2097152);
SELECT chr(-1);
-- building strings
SELECT concat(NULL, NULL) = '' AS concat_nulls, concat('a', 1, NULL, true) AS concat_any,
       concat_ws(',', 'a', NULL, 'b') AS ws, concat_ws(NULL, 'a') IS NULL AS ws_null;
SELECT format('%s|%I|%L', 'a', 'B c', NULL) AS f, format('%%%s', 'x') AS pct, format('%2$s %s %1$s', 'a', 'b', 'c') AS pos,
       format('%s', NULL) = '' AS s_null, format('%L', 'it''s') AS lit, format('plain') AS nv;
SELECT format('%d', 1);
SELECT format('%0$s', 'a');
SELECT format('%2$s', 'a');
SELECT format('%I', NULL);
SELECT format('abc%');
SELECT format('%1$', 'a');
SELECT format('%99999999999$s', 'a');
SELECT quote_literal(E'a\\b') AS backslash, quote_literal('it''s') AS quote, quote_literal('') AS empty,
       quote_nullable(NULL) AS qnull, quote_nullable('x') AS qx, quote_ident('B c') AS qi, quote_ident('abc') AS plain;
SELECT to_hex(-1) AS m1, to_hex(0) AS zero, to_hex(255) AS ff, to_hex(-1::int8) AS m1_64,
       md5('') AS md5_empty, md5('abc'::bytea) = md5('abc') AS md5_same;
SELECT string_to_array('a,b,', ',') AS trailing, string_to_array('abc', NULL) AS chars, string_to_array('', ',') AS empty,
       string_to_array('abc', '') AS whole, string_to_array('a,*,b', ',', '*') AS with_null;
SELECT array_to_string(ARRAY['a', NULL, 'b'], '-') AS skip, array_to_string(ARRAY['a', NULL, 'b'], '-', '?') AS nulls,
       array_to_string(string_to_array('a,*,b', ',', '*'), ',', '*') AS round_trip,
       array_to_string('{}'::text[], ',') AS empty, array_to_string(ARRAY[[1,2],[3,4]], ';') AS two_dims;
SELECT to_ascii('abc') AS latin1_default;
SELECT to_ascii('abc', 6);
SELECT to_ascii('abc', 99);
SELECT to_ascii('abc', 'no_such_encoding');
SELECT qx_column_size(1::int4) AS int4_size, qx_column_size('abc'::text) AS text_size;
