--
-- LIKE and ILIKE on text, name, character and bytea; ESCAPE
--
SELECT 'abc' LIKE 'a%' AS prefix, 'abc' LIKE '%c' AS suffix, 'abc' LIKE 'a_c' AS one, 'abc' LIKE 'ab' AS partial,
       '' LIKE '' AS empty_empty, 'a' LIKE '' AS a_empty, '' LIKE '%' AS pct_empty, 'xyz' LIKE '%' AS pct,
       '𝄞' LIKE '_' AS four_byte, '𝄞x' LIKE '__' AS two_chars, 'a%' LIKE 'a\%' AS escaped;
SELECT 'abc' NOT LIKE 'ab' AS not_like, 'ab' NOT LIKE 'a%x' AS not_like_abort, 'abc' !~~ 'a%' AS op_form,
       'abc' ~~ 'a_c' AS op_like;
SELECT 'abc' LIKE 'ab\';
SELECT 'ab' LIKE 'ab\' AS no_error, 'xb' LIKE 'ab\' AS mismatch_first;
SELECT 'a%b' LIKE 'a#%b' ESCAPE '#' AS esc, 'a#b' LIKE 'a##b' ESCAPE '#' AS esc_esc, 'axb' LIKE 'a#%b' ESCAPE '#' AS esc_miss,
       'a\b' LIKE 'a\b' ESCAPE '' AS no_escape, 'a%' LIKE 'a\%' ESCAPE '\' AS backslash, 'ab' NOT LIKE 'a#_' ESCAPE '#' AS nl,
       like_escape('a#%\', '#') AS converted;
SELECT 'a' LIKE 'a' ESCAPE 'ab';
SELECT 'ABC' ILIKE 'a%' AS ic, 'ABC' ILIKE 'a_d' AS ic_miss, 'ABC' NOT ILIKE 'abc' AS nic, 'abc' ~~* 'A%' AS op,
       'É' ILIKE 'é' AS non_ascii_c, 'É' COLLATE "C" ILIKE 'É' AS same;
SELECT 'abc'::name LIKE 'a%' AS name_like, 'abc'::name ILIKE 'A%' AS name_ilike, 'abc'::name NOT LIKE 'b%' AS name_nl,
       'ab '::char(4) LIKE 'ab%' AS bpchar_like, 'AB'::char(2) ILIKE 'ab' AS bpchar_ilike;
SELECT '\x00ff'::bytea LIKE '\x00'::bytea || '%'::bytea AS bytea_prefix, '\x00ff'::bytea LIKE '\x01'::bytea || '%'::bytea AS bytea_miss,
       '\xc3a9'::bytea LIKE '\x5f5f'::bytea AS two_bytes_two_underscores, '\x41'::bytea NOT LIKE '\x61'::bytea AS raw;
CREATE TABLE likes (w text);
INSERT INTO likes VALUES ('apple');
INSERT INTO likes VALUES ('apricot');
INSERT INTO likes VALUES ('banana');
INSERT INTO likes VALUES (NULL);
SELECT w FROM likes WHERE w LIKE 'ap%';
SELECT w FROM likes WHERE w NOT LIKE 'ap%';
SELECT w FROM likes WHERE w ILIKE '%AN%';
-- a long run of percent signs gives an answer or a stack-depth error, never a crash
SELECT repeat('a', 100000) LIKE repeat('%a', 100000) AS deep;
SELECT 'b' LIKE repeat('%a', 100000) AS shallow;
