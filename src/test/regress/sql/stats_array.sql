--
-- Statistics of array columns: most common elements and the histogram of
-- distinct elements per array
--
CREATE TABLE sta_arr (a int4[]);
INSERT INTO sta_arr VALUES ('{1,2}'), ('{1}'), ('{1,NULL}');
ANALYZE sta_arr;
-- The standard slots come first (histogram, correlation), then kind 4 and kind 5.
SELECT stanullfrac, stadistinct, stakind1, stakind2, stakind3, stakind4, stakind5,
       staop3 = '=(int4,int4)'::regoperator::oid AS elem_eq3, staop4 = staop3 AS elem_eq4
  FROM qx_statistic WHERE starelid = 'sta_arr'::regclass;
-- Element 1 is in every array, 2 in one; then the smallest and largest frequency and the
-- share of arrays with a null element.
SELECT stavalues3, stanumbers3 FROM qx_statistic WHERE starelid = 'sta_arr'::regclass;
-- Distinct counts 1, 1, 2: 100 bounds, bound i the count at position floor(i * 2 / 99) of the
-- sorted counts (so only the last is 2), then the average 4/3.
SELECT array_length(stanumbers4, 1) AS n, stanumbers4[1] AS first, stanumbers4[99] AS b98,
       stanumbers4[100] AS last, stanumbers4[101] AS average
  FROM qx_statistic WHERE starelid = 'sta_arr'::regclass;
-- Only null arrays: the standard row, no element slots.
CREATE TABLE sta_null (a int4[]);
INSERT INTO sta_null VALUES (NULL), (NULL);
ANALYZE sta_null;
SELECT stanullfrac, stadistinct, stakind1, stakind2, stakind3
  FROM qx_statistic WHERE starelid = 'sta_null'::regclass;
-- Target 1: at most 10 elements, a histogram of two bounds; repeats inside an array count once,
-- an empty array counts with 0 distinct elements.
CREATE TABLE sta_one (a int4[]);
INSERT INTO sta_one SELECT ARRAY[g % 12, g % 12, g % 12] FROM generate_series(1, 120) g;
INSERT INTO sta_one VALUES ('{}');
UPDATE qx_attribute SET attstattarget = 1 WHERE attrelid = 'sta_one'::regclass AND attnum = 1;
ANALYZE sta_one;
SELECT stakind1, stakind2, stakind3, stakind4, array_length(stavalues3, 1) AS elements, stanumbers4
  FROM qx_statistic WHERE starelid = 'sta_one'::regclass;
-- Target 1 with 11 elements of frequencies 1 .. 11 (element i in i of 11 arrays): the 10 most
-- frequent stay, and the smallest frequency is that of the tenth, 2/11.
CREATE TABLE sta_cut (a int4[]);
INSERT INTO sta_cut SELECT ARRAY(SELECT generate_series(r, 11)) FROM generate_series(1, 11) r;
UPDATE qx_attribute SET attstattarget = 1 WHERE attrelid = 'sta_cut'::regclass AND attnum = 1;
ANALYZE sta_cut;
SELECT stavalues3, stanumbers3[11] AS smallest, stanumbers3[12] AS largest, stanumbers3[13] AS nulls
  FROM qx_statistic WHERE starelid = 'sta_cut'::regclass;
-- Text elements sort by the element comparison.
CREATE TABLE sta_text (a text[]);
INSERT INTO sta_text VALUES ('{pear,apple}'), ('{fig,apple}'), ('{apple}');
ANALYZE sta_text;
SELECT stavalues3, stanumbers3, stanumbers4[101] AS average FROM qx_statistic WHERE starelid = 'sta_text'::regclass;
-- A column of a domain over an array type is analysed as its base type, element slots included.
CREATE DOMAIN sta_words AS text[] CHECK (VALUE IS NOT NULL);
CREATE TABLE sta_domain (a sta_words);
INSERT INTO sta_domain VALUES ('{pear,apple}'), ('{fig,apple}'), ('{apple}');
ANALYZE sta_domain;
SELECT stavalues3, stanumbers3, stanumbers4[101] AS average FROM qx_statistic WHERE starelid = 'sta_domain'::regclass;
