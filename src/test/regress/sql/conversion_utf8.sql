--
-- Conversions between UTF8 and the other server encodings through mapping tables
--
-- A text of ASCII, accented and CJK characters in each encoding, and back.
CREATE TABLE conv_samples (id int4, enc name, t text);
INSERT INTO conv_samples VALUES
  (1, 'LATIN2', 'Ab Zażółć'),
  (2, 'LATIN3', 'Ab ĉĝĥ'),
  (3, 'LATIN4', 'Ab āēī'),
  (4, 'LATIN5', 'Ab ğış'),
  (5, 'LATIN6', 'Ab ŋŧ'),
  (6, 'LATIN7', 'Ab ąčę'),
  (7, 'LATIN8', 'Ab ŵŷ'),
  (8, 'LATIN9', 'Ab €œ'),
  (9, 'LATIN10', 'Ab șț'),
  (10, 'ISO_8859_5', 'Ab Жж'),
  (11, 'ISO_8859_6', 'Ab عربي'),
  (12, 'ISO_8859_7', 'Ab Ελλά'),
  (13, 'ISO_8859_8', 'Ab עבר'),
  (14, 'WIN866', 'Ab Жж'),
  (15, 'WIN874', 'Ab ไทย'),
  (16, 'WIN1250', 'Ab Zażółć'),
  (17, 'WIN1251', 'Ab Жж'),
  (18, 'WIN1252', 'Ab café€'),
  (19, 'WIN1253', 'Ab Ελλά'),
  (20, 'WIN1254', 'Ab ğış'),
  (21, 'WIN1255', 'Ab עבר'),
  (22, 'WIN1256', 'Ab عربي'),
  (23, 'WIN1257', 'Ab ąčę'),
  (24, 'WIN1258', 'Ab ăđơ'),
  (25, 'KOI8R', 'Ab Жж'),
  (26, 'KOI8U', 'Ab Її'),
  (27, 'EUC_JP', 'Ab é日本ｱ'),
  (28, 'SJIS', 'Ab 日本ｱ'),
  (29, 'EUC_JIS_2004', 'Ab é日本𠀋'),
  (30, 'SHIFT_JIS_2004', 'Ab é日本𠀋'),
  (31, 'EUC_CN', 'Ab é中文'),
  (32, 'GBK', 'Ab é中文'),
  (33, 'GB18030', 'Ab é中文€'),
  (34, 'EUC_KR', 'Ab Æ한국'),
  (35, 'UHC', 'Ab Æ한국똠'),
  (36, 'JOHAB', 'Ab 갸똠中文'),
  (37, 'EUC_TW', 'Ab 中文'),
  (38, 'BIG5', 'Ab 中文');
SELECT enc, encode(convert_to(t, enc), 'hex') AS local_bytes,
       convert_from(convert_to(t, enc), enc) = t AS round_trip
  FROM conv_samples ORDER BY id;
-- Every ASCII character but NUL passes unchanged through each module, both ways.
SELECT enc, convert_to(a, enc) = convert_to(a, 'UTF8') AS to_local,
       convert_from(convert_to(a, 'UTF8'), enc) = a AS to_utf8
  FROM (VALUES ('LATIN2'), ('WIN1250'), ('KOI8R'), ('EUC_JP'), ('SJIS'), ('EUC_JIS_2004'), ('SHIFT_JIS_2004'), ('EUC_CN'), ('GBK'), ('GB18030'), ('EUC_KR'), ('UHC'), ('JOHAB'), ('EUC_TW'), ('BIG5')) e(enc),
       (SELECT string_agg(chr(i), '' ORDER BY i) AS a FROM generate_series(1, 127) i) s;
-- A zero byte inside the length, and characters cut by the end.
SELECT convert('\x41c3a900e9'::bytea, 'UTF8', 'LATIN2');
SELECT convert('\x41e38182e381'::bytea, 'UTF8', 'SJIS');
SELECT convert('\x4182a082'::bytea, 'SJIS', 'UTF8');
SELECT convert('\x418ea2a1'::bytea, 'EUC_TW', 'UTF8');
-- Overlong UTF-8 is an invalid byte sequence, not an untranslatable character.
SELECT convert('\xc1a9'::bytea, 'UTF8', 'LATIN2');
-- Characters without a row.
SELECT convert_to('x€', 'LATIN2');
SELECT encode(convert_to('€', 'WIN1250'), 'hex') AS win1250, encode(convert_to('€', 'LATIN9'), 'hex') AS latin9;
-- GBK's euro sign 0x80 works from UTF-8 only: the GBK validator takes 0x80 as a lead byte.
SELECT encode(convert_to('€', 'GBK'), 'hex') AS gbk_euro;
SELECT convert_from('\x80', 'GBK');
SELECT convert('\xf040'::bytea, 'SJIS', 'UTF8');
SELECT convert('\x90308130'::bytea, 'GB18030', 'UTF8');
SELECT convert('\x8eaea1a1'::bytea, 'EUC_TW', 'UTF8');
SELECT encode(convert_to('丨', 'EUC_TW'), 'hex') AS plane14;
SELECT encode(convert('\xa2cc'::bytea, 'BIG5', 'UTF8'), 'hex') AS big5_a2cc, encode(convert_to('�', 'BIG5'), 'hex') AS replacement;
SELECT encode(convert('\x8ea1a1a1a1a1'::bytea, 'EUC_TW', 'UTF8'), 'hex') AS both_forms, encode(convert_to('　', 'EUC_TW'), 'hex') AS ideographic_space;
-- Nothing of an INSERT whose text does not convert is written.
CREATE TABLE conv_written (b bytea);
INSERT INTO conv_written VALUES (convert_to('ok', 'LATIN2')), (convert_to('Ab €', 'LATIN2'));
INSERT INTO conv_written SELECT convert(b, 'SJIS', 'UTF8') FROM (VALUES ('\x41'::bytea), ('\xf040'::bytea)) v(b);
SELECT count(*) FROM conv_written;
-- A client in SJIS: what it sends is stored as UTF-8 and comes back as the same bytes.
CREATE TABLE conv_client (id int4, w text);
SET client_encoding TO 'SJIS';
INSERT INTO conv_client VALUES (1, '����{��e�X�g'), (2, '��'), (3, '\');
SELECT id, w FROM conv_client ORDER BY id;
INSERT INTO conv_client VALUES (4, '�@');
RESET client_encoding;
SELECT id, w, encode(convert_to(w, 'UTF8'), 'hex') AS stored FROM conv_client ORDER BY id;
-- U+00A5 reaches an SJIS client as 0x5C.
INSERT INTO conv_client VALUES (5, '¥'), (6, '‾');
SET client_encoding TO 'SJIS';
SELECT id, w FROM conv_client WHERE id >= 5 ORDER BY id;
RESET client_encoding;
-- A client in EUC_JIS_2004: a combined character is one local code.
DELETE FROM conv_client;
SET client_encoding TO 'EUC_JIS_2004';
INSERT INTO conv_client VALUES (1, '��'), (2, '��');
RESET client_encoding;
INSERT INTO conv_client VALUES (3, 'か'), (4, 'かx'), (5, 'か゛'), (6, 'か゚');
SELECT id, encode(convert_to(w, 'UTF8'), 'hex') AS stored, encode(convert_to(w, 'EUC_JIS_2004'), 'hex') AS euc FROM conv_client ORDER BY id;
SET client_encoding TO 'EUC_JIS_2004';
SELECT id, w FROM conv_client ORDER BY id;
RESET client_encoding;
-- An unpaired second character, and a pair that has no row.
SELECT convert_to('゚', 'EUC_JIS_2004');
SELECT convert_to('が', 'EUC_JIS_2004');
SELECT convert_to('ア゚', 'SHIFT_JIS_2004');
SELECT encode(convert('\x82f5'::bytea, 'SHIFT_JIS_2004', 'UTF8'), 'hex') AS pair, encode(convert_to('か゚', 'SHIFT_JIS_2004'), 'hex') AS back;
DROP TABLE conv_samples, conv_written, conv_client;
