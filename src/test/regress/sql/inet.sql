--
-- inet and cidr: the text grammars, output, the functions, the comparison
-- order, operators, and containment through an index
--
-- network form (cidr) and host form (inet)
SELECT t AS input, t::cidr AS cidr
FROM (VALUES ('10'), ('128.1'), ('192.168.1'), ('224'), ('225'), ('224.1'), ('240'), ('10.1.2.3'),
             ('0x0A'), ('0xA'), ('0xC0A801'), ('010.1'), ('10/8'), ('10/16'), ('10.1.2'), ('::1'),
             ('1.2.3.0/24'), ('0.0.0.0/0')) AS v(t);
SELECT t AS input, t::inet AS inet
FROM (VALUES ('1.2.3.4'), ('1.2.3.4/24'), ('1.2.3/24'), ('1.2.3.4.'), ('1.2.3./24'), ('10/8'), ('10.1.2.3/8'),
             ('0.0.0.0/0'), ('255.255.255.255/32'), ('::'), ('::1/64'), ('1:2:3:4:5:6:7:8'), ('::ffff:1.2.3.4'),
             ('1:2:3:4:5:6:1.2.3.4'), ('::1.2.3.4/96'), ('::.1.2.3'), ('::1.2.3'), ('1::/0'), ('1::/128'),
             ('ABCD::ef'), ('1::2:3:4:5:6:7')) AS v(t);
SELECT '10.1.2.3/8'::cidr;
SELECT '1.2.3.4 '::inet;
SELECT ''::inet;
SELECT '10/16'::inet;
SELECT '10.1.2'::inet;
SELECT '1.2.3'::inet;
SELECT '0x0A'::inet;
SELECT '1/16'::inet;
SELECT '1.2.3.4/33'::inet;
SELECT '1.2.3.4/'::inet;
SELECT '256.1'::cidr;
SELECT '1..2'::cidr;
SELECT '1.2.3.4.'::cidr;
SELECT '1.2.3.4.5'::cidr;
SELECT '10/33'::cidr;
SELECT '10/0000033'::cidr;
SELECT '0x0A0B0C0D0E'::cidr;
SELECT '1:2:3:4:5:6:7:8:9:a'::inet;
SELECT '1::2:3:4:5:6:7:8'::inet;
SELECT '1:2:3:4:5:6:7:8::'::inet;
SELECT ':1'::inet;
SELECT '1:::2'::inet;
SELECT '1:'::inet;
SELECT '12345::'::inet;
SELECT '::01.2.3.4'::inet;
SELECT '::1.2.3.4.5'::inet;
SELECT '::1.2.3.4.'::inet;
SELECT '1::/00'::inet;
SELECT '1::/08'::inet;
SELECT '1::/129'::inet;
SELECT '1::/'::inet;
SELECT '1::2/64'::cidr;
-- output: inet shows the mask only when short, cidr always
SELECT '192.168.1.5'::inet AS inet_full, '192.168.1.5'::cidr AS cidr_full, '::1'::cidr AS cidr_v6;
-- renderings
SELECT host('10.1.2.3/8'::inet) AS host, text('10.1.2.3'::inet) AS text_, abbrev('10.1.2.3/32'::inet) AS abbrev_inet,
       abbrev('10.1.2.3/8'::inet) AS abbrev_short, '10.1.2.3/8'::inet::text AS cast_text;
SELECT c AS cidr, abbrev(c) AS abbrev
FROM (VALUES ('10.0.0.0/8'::cidr), ('10.1.0.0/16'), ('192.168.0.0/16'), ('10.1.16.0/20'), ('0.0.0.0/0'), ('128.0.0.0/1'),
             ('1.2.3.4/32'), ('::/0'), ('2001:db8::/32'), ('fe80::/64'), ('8000::/1'), ('2001:db8::1/128'),
             ('::ffff:1.2.3.4/128'), ('::ffff:1.2.3.0/120'), ('0:0:1:0:0:1:0:0/128'), ('::1.2.3.4/128'),
             ('::506/128'), ('::1/128'), ('1:2:3:4:5:6:7:8/128')) AS t(c);
-- accessors and derived addresses
SELECT i, masklen(i), family(i), broadcast(i), network(i), netmask(i), hostmask(i)
FROM (VALUES ('192.168.1.5/24'::inet), ('10.0.0.0/0'), ('1.2.3.4'), ('10.1.2.3/13'), ('::/64'), ('2001:db8::1/33'),
             ('::1')) AS t(i);
SELECT set_masklen('192.168.1.5/24'::inet, 16) AS inet16, set_masklen('192.168.1.0/24'::cidr, 16) AS cidr16,
       set_masklen('192.168.1.5/24'::inet, -1) AS inet_full, set_masklen('192.168.0.0/16'::cidr, 24) AS cidr24,
       set_masklen('::1'::inet, 0) AS v6_0, set_masklen('1.2.3.4'::inet, 32) AS at_32,
       set_masklen('ffff::1'::cidr, 127) AS v6_127;
SELECT set_masklen('192.168.1.5/24'::inet, 33);
SELECT set_masklen('192.168.1.5/24'::inet, -2);
SELECT set_masklen('::1'::inet, 129);
SELECT set_masklen('10.0.0.0/8'::cidr, 33);
SELECT '10.1.2.3/8'::inet::cidr AS to_cidr, cidr('192.168.1.5/24'::inet) AS cidr_fn, '10.0.0.0/8'::cidr::inet AS to_inet;
-- comparison order: family, common prefix, mask length, all bits
SELECT a, b, a < b AS lt, a = b AS eq
FROM (VALUES ('10.0.0.5/8'::inet, '10.0.0.1/32'::inet), ('10.0.0.1/8', '10.0.0.5/8'), ('255.255.255.255', '::'),
             ('10.0.0.0/8'::cidr, '10.0.0.0/8'), ('10.0.0.0/8', '10.0.0.0/9'), ('1.2.3.4', '1.2.3.4')) AS t(a, b);
SELECT i FROM (VALUES ('10.0.0.1/32'::inet), ('::1'), ('10.0.0.5/8'), ('9.255.255.255'), ('10.0.0.1/8'), ('::/0'))
  AS t(i) ORDER BY i;
-- containment
SELECT a, b, a << b AS sub, a <<= b AS subeq, a >> b AS sup, a >>= b AS supeq
FROM (VALUES ('192.168.1.5'::inet, '192.168.1.0/24'::inet), ('192.168.1.0/24', '192.168.1.0/24'),
             ('10.0.0.0/8', '10.1.0.0/16'), ('10.1.2.3', '::/0'), ('::/0', '10.1.2.3'), ('0.0.0.0/0', '::1'),
             ('10.1.0.0/16', '11.0.0.0/8'), ('11.0.0.0/13', '10.0.0.0/12'), ('10.8.0.0/13', '10.0.0.0/12')) AS t(a, b);
-- bitwise operators and arithmetic
SELECT ~'0.0.0.0/8'::inet AS not_, '10.1.2.3/8'::inet & '255.0.0.0/16'::inet AS and_,
       '10.1.2.3/8'::inet | '0.0.0.255/30'::inet AS or_, ~'::'::inet AS not_v6;
SELECT '10.1.2.3'::inet & '::1'::inet;
SELECT '10.1.2.3'::inet | '::1'::inet;
SELECT '192.168.1.5/24'::inet + 10 AS plus10, '192.168.1.5/24'::inet - 5 AS minus5, '0.0.0.0'::inet + 4294967295 AS top,
       '::ffff:ffff:ffff:ffff'::inet + 1 AS carry_v6, '::1'::inet - -9223372036854775808 AS minus_min,
       '255.255.255.255'::inet - 4294967295 AS bottom, '10.0.0.1'::inet + -1 AS plus_neg;
SELECT '255.255.255.255'::inet + 1;
SELECT '0.0.0.0'::inet - 1;
SELECT '0.0.0.5'::inet + -6;
SELECT '::5'::inet + -6;
SELECT 'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'::inet + 1;
SELECT '10.0.0.1'::inet - '10.0.0.5' AS neg4, '255.255.255.255'::inet - '0.0.0.0' AS full_v4,
       '0.0.0.0'::inet - '255.255.255.255' AS minus_full, '::7fff:ffff:ffff:ffff'::inet - '::' AS v6_max,
       '::'::inet - '::8000:0:0:0' AS v6_min, '::1:0:0:0:5'::inet - '::1:0:0:0:7' AS v6_small;
SELECT '::8000:0:0:0'::inet - '::'::inet;
SELECT '::1'::inet - '1.2.3.4'::inet;
SELECT '::1:0:0:0:0'::inet - '::'::inet AS two_64;
SELECT '::'::inet - '::1:0:0:0:1'::inet;
-- the connection's addresses over a Unix-domain socket
SELECT inet_client_addr() IS NULL AS client_addr, inet_client_port() IS NULL AS client_port,
       inet_server_addr() IS NULL AS server_addr, inet_server_port() IS NULL AS server_port;
-- containment through a B-tree index gives the rows of a sequential scan
CREATE TABLE inet_tbl (a inet PRIMARY KEY, note text);
INSERT INTO inet_tbl VALUES ('10.0.0.0/8', 'net'), ('10.0.0.1', 'host'), ('10.255.255.255', 'last'), ('9.255.255.255', 'before'),
  ('11.0.0.0', 'after'), ('10.1.0.0/16', 'subnet'), ('10.0.0.0/7', 'wider'), ('::10.0.0.1', 'v6'), ('10.2.3.4/8', 'hostnet');
SET enable_seqscan = off;
SELECT a, note FROM inet_tbl WHERE a << '10.0.0.0/8' ORDER BY a;
SELECT a, note FROM inet_tbl WHERE a <<= '10.0.0.0/8' ORDER BY a;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT a, note FROM inet_tbl WHERE a << '10.0.0.0/8' ORDER BY a;
SELECT a, note FROM inet_tbl WHERE a <<= '10.0.0.0/8' ORDER BY a;
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT a FROM inet_tbl WHERE a = '10.0.0.1' ;
