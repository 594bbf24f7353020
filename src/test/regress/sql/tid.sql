--
-- tid: the text form, order, and the current-tid functions
--
SELECT t AS input, t::tid AS tid
FROM (VALUES ('(0,1)'), ('(12, 3)'), ('(4294967295,1)'), ('(-1,1)'), ('(1,65535)'), ('(1,0)'), ('x(1,2)'), ('(1,2)x'),
             ('1,2,3)'), ('(+5,+6)')) AS v(t);
SELECT ' ( 12 , 3 )'::tid;
SELECT '(1,65536)'::tid;
SELECT '(1,-1)'::tid;
SELECT '1,2)'::tid;
SELECT '(1)'::tid;
SELECT '(1,2'::tid;
SELECT '(4294967296x,1)'::tid;
SELECT '(a,1)'::tid;
SELECT a, b, a < b AS lt, a <= b AS le, a = b AS eq, a <> b AS ne, a >= b AS ge, a > b AS gt
FROM (VALUES ('(1,9)'::tid, '(2,1)'::tid), ('(2,1)', '(1,9)'), ('(3,3)', '(3,3)'), ('(3,3)', '(3,4)'),
             ('(4294967295,1)', '(0,1)')) AS t(a, b);
SELECT t FROM (VALUES ('(2,1)'::tid), ('(1,9)'), ('(4294967295,0)'), ('(1,10)'), ('(0,0)')) AS v(t) ORDER BY t;
-- the last inserted row of this session
SELECT currtid(0, '(5,5)') AS before_insert;
CREATE TABLE tid_tbl (a int4);
INSERT INTO tid_tbl VALUES (1);
INSERT INTO tid_tbl VALUES (2);
SELECT currtid(0, '(9,9)') = (SELECT ctid FROM tid_tbl WHERE a = 2) AS last_insert;
SELECT currtid(0, '(9,9)') AS last_insert_tid;
SELECT currtid('tid_tbl'::regclass, ctid) = ctid AS latest_by_oid, currtid2('tid_tbl', ctid) = ctid AS latest_by_name
FROM tid_tbl ORDER BY a;
-- an updated row's old address leads to its new version
UPDATE tid_tbl SET a = 3 WHERE a = 1;
SELECT currtid('tid_tbl'::regclass, '(0,1)') = (SELECT ctid FROM tid_tbl WHERE a = 3) AS follows_update,
       currtid2('public.tid_tbl', '(0,1)') = (SELECT ctid FROM tid_tbl WHERE a = 3) AS follows_update_by_name,
       currtid('tid_tbl'::regclass, '(0,0)') AS offset_zero;
SELECT currtid('tid_tbl'::regclass, '(7,1)');
SELECT currtid2('no_such_tbl', '(0,1)');
