--
-- Conversions by way of MULE_INTERNAL, and between the two JIS X 0213 encodings
--
-- Direct pairs: each text converted from the first encoding to the second
-- agrees with the UTF8 tables on both sides, and converts back unchanged.
CREATE TABLE conv_pairs (id int4, src name, dst name, t text);
INSERT INTO conv_pairs VALUES
  (1, 'LATIN2', 'WIN1250', 'Zażółć Šś'),
  (2, 'WIN1250', 'LATIN2', 'Zażółć Šś'),
  (3, 'KOI8R', 'WIN1251', 'Ab Жж'),
  (4, 'WIN1251', 'KOI8R', 'Ab Жж'),
  (5, 'KOI8R', 'WIN866', 'Ab Жж'),
  (6, 'WIN866', 'KOI8R', 'Ab Жж'),
  (7, 'WIN866', 'WIN1251', 'Ab Жж'),
  (8, 'WIN1251', 'WIN866', 'Ab Жж'),
  (9, 'ISO_8859_5', 'KOI8R', 'Ab Жж'),
  (10, 'KOI8R', 'ISO_8859_5', 'Ab Жж'),
  (11, 'ISO_8859_5', 'WIN1251', 'Ab Жж'),
  (12, 'WIN1251', 'ISO_8859_5', 'Ab Жж'),
  (13, 'ISO_8859_5', 'WIN866', 'Ab Жж'),
  (14, 'WIN866', 'ISO_8859_5', 'Ab Жж'),
  (15, 'EUC_JP', 'SJIS', 'Ab 日本ｱ'),
  (16, 'SJIS', 'EUC_JP', 'Ab 日本ｱ'),
  (17, 'EUC_TW', 'BIG5', 'Ab 中文'),
  (18, 'BIG5', 'EUC_TW', 'Ab 中文'),
  (19, 'EUC_JIS_2004', 'SHIFT_JIS_2004', 'Ab 日本𠀋'),
  (20, 'SHIFT_JIS_2004', 'EUC_JIS_2004', 'Ab 日本𠀋');
SELECT src, dst, encode(convert(convert_to(t, src), src, dst), 'hex') AS converted,
       convert_from(convert(convert_to(t, src), src, dst), dst) = t AS agrees,
       convert(convert(convert_to(t, src), src, dst), dst, src) = convert_to(t, src) AS back
  FROM conv_pairs ORDER BY id;
-- Each encoding to MULE_INTERNAL and back.
CREATE TABLE conv_mule (id int4, enc name, t text);
INSERT INTO conv_mule VALUES
  (1, 'LATIN1', 'café'),
  (2, 'LATIN2', 'Zażółć'),
  (3, 'LATIN3', 'ĉĝ'),
  (4, 'LATIN4', 'āē'),
  (5, 'WIN1250', 'Zażółć Šś'),
  (6, 'KOI8R', 'Жж'),
  (7, 'ISO_8859_5', 'Жж'),
  (8, 'WIN1251', 'Жж'),
  (9, 'WIN866', 'Жж'),
  (10, 'EUC_KR', '한국'),
  (11, 'EUC_CN', '中文'),
  (12, 'EUC_JP', '日本ｱ'),
  (13, 'SJIS', '日本ｱ'),
  (14, 'EUC_TW', '中文'),
  (15, 'BIG5', '中文');
SELECT enc, encode(convert(convert_to(t, enc), enc, 'MULE_INTERNAL'), 'hex') AS mule,
       convert(convert(convert_to(t, enc), enc, 'MULE_INTERNAL'), 'MULE_INTERNAL', enc) = convert_to(t, enc) AS back
  FROM conv_mule ORDER BY id;
-- The substitute, the NEC-selected and IBM codes of one character, and the user-defined areas.
SELECT encode(convert('\xeb40fcfc'::bytea, 'SJIS', 'EUC_JP'), 'hex') AS substitutes,
       encode(convert('\xed40fa5c'::bytea, 'SJIS', 'EUC_JP'), 'hex') AS nec_ibm,
       encode(convert('\x8fd4e3'::bytea, 'EUC_JP', 'SJIS'), 'hex') AS ibm,
       encode(convert('\xf040f540'::bytea, 'SJIS', 'MULE_INTERNAL'), 'hex') AS user_areas;
-- Characters without an equivalent: both encodings are named, and in two
-- steps the second names MULE_INTERNAL.
SELECT convert('\x41b9'::bytea, 'WIN1251', 'KOI8R');
SELECT convert('\x80'::bytea, 'KOI8R', 'WIN866');
SELECT convert('\xa3e1'::bytea, 'BIG5', 'EUC_TW');
SELECT convert('\x8ea5a1a1'::bytea, 'EUC_TW', 'BIG5');
SELECT convert('\x93b0a1'::bytea, 'MULE_INTERNAL', 'SJIS');
SELECT convert('\x93b0a1'::bytea, 'MULE_INTERNAL', 'EUC_CN');
-- Invalid input names the source encoding.
SELECT convert('\x8120'::bytea, 'SJIS', 'EUC_JP');
SELECT convert('\x8fa2a1'::bytea, 'EUC_JIS_2004', 'SHIFT_JIS_2004');
SELECT convert('\xb041'::bytea, 'EUC_KR', 'MULE_INTERNAL');
DROP TABLE conv_pairs, conv_mule;
-- A client in EUC_KR on a MULE_INTERNAL database stores Korean text as
-- MULE_INTERNAL and reads back the same bytes (the client encoding is set at
-- connection: UTF8 has no conversion to MULE_INTERNAL).
CREATE DATABASE regress_conv_mule TEMPLATE template0 ENCODING 'MULE_INTERNAL';
\setenv QXCLIENTENCODING EUC_KR
\c regress_conv_mule
SHOW client_encoding;
CREATE TABLE conv_korean (id int4, w text);
INSERT INTO conv_korean VALUES (1, '�ѱ���'), (2, 'abc');
SELECT id, w, length(w) AS chars FROM conv_korean ORDER BY id;
SELECT id, encode(convert_to(w, 'MULE_INTERNAL'), 'hex') AS stored FROM conv_korean ORDER BY id;
SELECT convert_from('\x92b0a1', 'MULE_INTERNAL');
\setenv QXCLIENTENCODING
\c regression
DROP DATABASE regress_conv_mule;
