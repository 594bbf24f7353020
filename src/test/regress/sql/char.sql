--
-- character(n) and character varying(n): length limits, padding, comparison
--
CREATE TABLE chars (c char(3));
INSERT INTO chars VALUES ('abcde');
INSERT INTO chars VALUES ('abc  ');
INSERT INTO chars VALUES ('a');
SELECT c, length(c) AS len, octet_length(c) AS octets, c || '|' AS cat FROM chars;
SELECT 'ab'::char(4) AS padded, length('ab'::char(4)) AS len, octet_length('ab'::char(4)) AS octets,
       char_length('ab  '::char(4)) AS char_len, character_length('é'::char(3)) AS mb_len;
SELECT 'abcd'::varchar(3) AS cut, '€€€€'::varchar(4) AS mb_fits, 'abcd'::char(2) AS char_cut;
CREATE TABLE vchars (v varchar(3));
INSERT INTO vchars VALUES ('abcd'::varchar(4));
INSERT INTO vchars VALUES ('€€€');
SELECT v, octet_length(v) AS octets FROM vchars;
SELECT 'a'::char(0);
SELECT 'a'::varchar(10485761);
SELECT length('a'::varchar(10485760)) AS max_ok, length('a'::char(10485760)) AS max_char;
SELECT 'a'::char(3) = 'a  ' AS eq, 'a'::char(3) = 'a'::char(5) AS eq_lengths, 'a'::char(3) <> 'b' AS ne,
       'a'::char(3) < 'b'::char(3) AS lt, 'b'::char(3) <= 'b ' AS le, 'c'::char(1) > 'b'::char(3) AS gt,
       'b '::char(2) >= 'b' AS ge, 'a'::char(3) ~<~ 'b'::char(1) AS pattern_lt;
SELECT 'ab'::char(4)::text || '|' AS to_text, 'ab'::char(4)::varchar || '|' AS to_varchar,
       'ab  '::char(4)::name AS to_name, 'x'::"char"::char(2) || '|' AS from_char, 'nm'::name::char(3) || '|' AS from_name;
-- case mapping of text columns of two different implicit collations needs an explicit one
CREATE TABLE two_collations (a text COLLATE "C", b text COLLATE "POSIX");
INSERT INTO two_collations VALUES ('A', 'B');
SELECT lower(a || b) FROM two_collations;
SELECT lower(a || b COLLATE "C") AS explicit FROM two_collations;
-- "char": a byte above 127 is written as a backslash and three octal digits and reads back;
-- ASCII bytes, and other texts with a backslash, keep their first byte
SELECT 'é'::"char" AS first_byte, 'é'::"char"::int4 AS signed, '\303'::"char" = 'é'::"char" AS reads_back,
       '\377'::"char"::int4 AS top, '\200'::"char"::int4 AS lowest_high, (-128)::"char" AS from_int;
SELECT '\101'::"char" AS ascii_octal, '\'::"char" AS backslash, '\400'::"char" AS not_a_byte, '\38'::"char" AS not_octal,
       '\30'::"char" AS short, '\3031'::"char" AS long, 'ab'::"char" AS first, 127::"char"::int4 AS del;
-- "char" to text and to character: a byte above 127 gives the same \ooo text as the type's
-- output, valid in any encoding, and that text reads back as the byte
SELECT b, v::text AS out, text(v) AS as_text, bpchar(v) AS as_bpchar, octet_length(text(v)) AS text_len,
       text(v) = v::text AS same_as_out, "char"(text(v)) = v AS text_reads_back, "char"(bpchar(v)) = v AS bpchar_reads_back
FROM (SELECT b, b::"char" AS v FROM (VALUES (-61), (-128), (-1), (65), (92), (127)) AS t(b)) s;
SELECT text('é'::"char") AS text_of_e, bpchar('é'::"char") AS bpchar_of_e, length(text(0::"char")) AS zero_byte,
       convert_from(convert_to(text('é'::"char"), 'LATIN1'), 'LATIN1') AS via_latin1;
