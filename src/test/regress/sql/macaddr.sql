--
-- macaddr: the six spellings, octet and syntax errors, output, order,
-- bitwise operators and truncation
--
SELECT t AS input, t::macaddr AS mac
FROM (VALUES ('08:00:2B:01:02:03'), ('08-00-2b-01-02-03'), ('08002b:010203'), ('08002b-010203'), ('0800.2b01.0203'),
             ('08002b010203'), ('8:0:2b:1:2:3'), ('08:00:2b:01:02:03 '), ('ff:ff:ff:ff:ff:ff'), ('0:0:0:0:0:0'),
             ('0x8:0:2b:1:2:3')) AS v(t);
SELECT '100:00:2b:01:02:03'::macaddr;
SELECT '08:00:2b:01:02:100'::macaddr;
SELECT '08:00:2b:01:02'::macaddr;
SELECT '08:00:2b:01:02:03x'::macaddr;
SELECT '08:00:2b:01:02:03:04'::macaddr;
SELECT '08002b01020'::macaddr;
SELECT ''::macaddr;
-- order is byte by byte
SELECT a, b, a < b AS lt, a <= b AS le, a = b AS eq, a <> b AS ne, a >= b AS ge, a > b AS gt
FROM (VALUES ('08:00:2b:01:02:03'::macaddr, '08:00:2b:01:02:04'::macaddr), ('08:00:2b:01:02:03', '07:ff:ff:ff:ff:ff'),
             ('08:00:2b:01:02:03', '08:00:2b:01:02:03'), ('00:00:01:00:00:00', '00:00:00:ff:ff:ff')) AS t(a, b);
SELECT m FROM (VALUES ('08:00:2b:01:02:04'::macaddr), ('07:ff:ff:ff:ff:ff'), ('08:00:2b:01:02:03'), ('00:00:00:00:00:00'))
  AS t(m) ORDER BY m;
-- bitwise operators and truncation
SELECT trunc('12:34:56:78:9a:bc'::macaddr) AS trunc_, ~'00:00:00:00:00:00'::macaddr AS not_,
       '12:34:56:78:9a:bc'::macaddr & 'ff:00:ff:00:ff:0f'::macaddr AS and_,
       '12:34:56:78:9a:bc'::macaddr | '01:00:01:00:01:03'::macaddr AS or_;
-- an index and a hash join over macaddr
CREATE TABLE macaddr_tbl (m macaddr PRIMARY KEY, n int4);
INSERT INTO macaddr_tbl VALUES ('08:00:2b:01:02:03', 1), ('08:00:2b:01:02:04', 2), ('00:00:00:00:00:01', 3);
SELECT m, n FROM macaddr_tbl WHERE m > '08:00:2b:01:02:03' ORDER BY m;
SELECT a.n, b.n FROM macaddr_tbl a JOIN macaddr_tbl b ON a.m = b.m ORDER BY a.n;
