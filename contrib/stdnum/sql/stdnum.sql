CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint, classes bigint, casts bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator),
         (SELECT count(*) FROM qx_opclass), (SELECT count(*) FROM qx_cast);
CREATE EXTENSION stdnum;

-- An ISBN in its EAN-13 and short forms; the ISBN-10 text stores the same number.
SELECT '978-0-306-40615-7'::isbn::ean13 AS ean, '978-0-306-40615-7'::isbn AS short,
       '0-306-40615-2'::isbn = '978-0-306-40615-7'::isbn AS same, '0306406152'::isbn AS unhyphenated,
       is_valid('978-0-306-40615-7'::isbn) AS valid;
-- Every written form of each type, and how it prints both ways.
SELECT t, v::ean13 AS ean, v AS short FROM (VALUES
  ('0-306-40615-2', '0-306-40615-2'::isbn), ('979-10-90636-07-1', '979-10-90636-07-1'::isbn),
  ('9791234567896', '9791234567896'::isbn), ('0-8044-2957-X', '0-8044-2957-X'::isbn),
  ('99967-600-0-?', '99967-600-0-?'::isbn), ('1-4028-9462-7', '1-4028-9462-7'::isbn),
  ('979-2-1234-5678-?', '979-2-1234-5678-?'::isbn)) AS x(t, v);
SELECT 'M-2306-7118-7'::ismn::ean13 AS ean, 'M-2306-7118-7'::ismn AS short, '9790230671187'::ismn AS from_ean;
SELECT '0317-8471'::issn::ean13 AS ean, '0317-8471'::issn AS short, '03178471'::issn AS digits, '2434-561X'::issn AS x_check;
SELECT '036000291452'::upc::ean13 AS ean, '036000291452'::upc AS short;
SELECT '4006381333931'::ean13 AS germany, '2000000000008'::ean13 AS internal_use, '140000000000?'::ean13 AS no_prefix;
-- "?" computes the check digit; "!" flags the number even when its digit is right.
SELECT '978-0-306-40615-?'::isbn AS computed, is_valid('978-0-306-40615-?'::isbn) AS computed_valid,
       '978-0-306-40615-7!'::isbn::ean13 AS flagged, is_valid('978-0-306-40615-7!'::isbn) AS flagged_valid,
       is_valid('978-0-306-40615-?!'::isbn) AS question_then_bang;

-- Input errors.
SELECT '978-0-306-40615-8'::isbn;
SELECT '0-306-40615-2'::ean13;
SELECT '12345678901234'::ean13;
SELECT '1234567890128'::ean13 AS thirteen_ok;
SELECT '12345678901'::ean13;
SELECT '9770317847001'::isbn;
SELECT '9790230671187'::isbn;
SELECT '978-0-306-4061a-7'::isbn;
SELECT 'M-2306-7118-7'::issn;
-- Narrowing casts from EAN-13 stay within each type's prefixes.
SELECT '9770317847001'::ean13::isbn;
SELECT '4006381333931'::ean13::isbn;
SELECT '9780306406157'::ean13::isbn AS isbn_ok, '9790230671187'::ean13::ismn AS ismn_ok,
       '9770317847001'::ean13::issn AS issn_ok, '0036000291452'::ean13::upc AS upc_ok;

-- Weak mode stores a wrong check digit flagged; every form keeps the "!" but the short ISSN and UPC ones.
SELECT weak_input_status() AS weak_before, accept_weak_input(true) AS weak_on;
SELECT v::ean13 AS ean, v AS short, is_valid(v) AS valid, make_valid(v)::ean13 AS repaired, make_valid(v) AS repaired_short
FROM (VALUES ('978-0-306-40615-8'::isbn)) AS x(v);
SELECT '0317-8472'::issn::ean13 AS issn_ean, '0317-8472'::issn AS issn_short,
       '036000291453'::upc::ean13 AS upc_ean, '036000291453'::upc AS upc_short,
       'M-2306-7118-8'::ismn AS ismn_short;
-- The flagged short forms read back as the same flagged numbers.
SELECT '0317-8471!'::issn = '0317-8472'::issn AS issn_reload, '036000291452!'::upc = '036000291453'::upc AS upc_reload,
       '0-306-40615-2!'::isbn = '978-0-306-40615-8'::isbn AS isbn_reload;
SELECT accept_weak_input(false) AS weak_off, weak_input_status() AS weak_after;
SELECT '978-0-306-40615-8'::isbn;

-- The types order and index as int8.
CREATE TABLE books (b isbn PRIMARY KEY);
INSERT INTO books VALUES ('0-306-40615-2'), ('978-1-4028-9462-6'), ('0-8044-2957-X');
INSERT INTO books VALUES ('978-0-306-40615-7');
SELECT b, b::ean13 AS ean FROM books ORDER BY b;
SET enable_seqscan = off;
SELECT b FROM books WHERE b = '1-4028-9462-7';
RESET enable_seqscan;
DROP TABLE books;

DROP EXTENSION stdnum;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone,
       (SELECT count(*) FROM qx_cast) = casts AS casts_gone
FROM catalog_before;
