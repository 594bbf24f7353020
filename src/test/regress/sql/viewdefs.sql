--
-- View and rule definitions; a view here is a table given an ON SELECT rule
--
CREATE TABLE vd_t (a int, b int, c text);
CREATE TABLE vd_v (a int, b int);
CREATE RULE "_RETURN" AS ON SELECT TO vd_v DO INSTEAD
  SELECT a, b FROM vd_t WHERE a > 1 ORDER BY a;
SELECT qx_get_viewdef('vd_v'::regclass);
SELECT qx_get_viewdef('vd_v'::regclass, true);
SELECT qx_get_viewdef('vd_v');
SELECT qx_get_viewdef('vd_v', true);
SELECT qx_get_viewdef('vd_missing');
SELECT qx_get_ruledef(oid) FROM qx_rewrite WHERE ev_class = 'vd_v'::regclass;
-- Not a view, no such rule
SELECT qx_get_viewdef('vd_t'::regclass);
SELECT qx_get_ruledef(0);

-- Wrapping: 0 puts each column after the first on its own line; the next
-- call wraps at 79 again, also after an error.
CREATE TABLE vd_wide (aaaaaaaaaaaaaaa int, bbbbbbbbbbbbbbb int, ccccccccccccccc int,
  ddddddddddddddd int, eeeeeeeeeeeeeee int);
CREATE RULE "_RETURN" AS ON SELECT TO vd_wide DO INSTEAD
  SELECT a AS aaaaaaaaaaaaaaa, b AS bbbbbbbbbbbbbbb, a + b AS ccccccccccccccc,
         a * b AS ddddddddddddddd, a - b AS eeeeeeeeeeeeeee FROM vd_t;
SELECT qx_get_viewdef('vd_wide'::regclass, 0);
SELECT qx_get_viewdef('vd_wide'::regclass, -1);
SELECT qx_get_viewdef('vd_wide'::regclass, true);
SELECT qx_get_viewdef(NULL::oid, 0), qx_get_viewdef('vd_wide'::regclass, NULL);
SELECT qx_get_viewdef('vd_wide'::regclass, 0) FROM (SELECT 1/0) AS z;
SELECT qx_get_viewdef('vd_wide'::regclass, true);

-- Joins, set operations, window clauses, VALUES, quoted and keyword names.
CREATE TABLE "vd Q" ("select" int, "Mixed" text);
CREATE TABLE vd_j (x int, y text, w bigint, s int);
CREATE RULE "_RETURN" AS ON SELECT TO vd_j DO INSTEAD
  SELECT t1.a AS x, q."Mixed" AS y,
         sum(t2.b) OVER (PARTITION BY t1.a ORDER BY t2.b ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS w,
         q."select" AS s
  FROM vd_t t1 JOIN vd_t t2 ON t1.a = t2.b LEFT JOIN "vd Q" q ON q."select" = t1.a;
SELECT qx_get_viewdef('vd_j'::regclass);
SELECT qx_get_viewdef('vd_j'::regclass, true);
CREATE TABLE vd_u (a int, c text);
CREATE RULE "_RETURN" AS ON SELECT TO vd_u DO INSTEAD
  SELECT a, c FROM vd_t UNION SELECT 1, 'x' ORDER BY 1 LIMIT ALL;
SELECT qx_get_viewdef('vd_u'::regclass);
CREATE TABLE vd_vals (a int, b int);
CREATE RULE "_RETURN" AS ON SELECT TO vd_vals DO INSTEAD
  SELECT * FROM (VALUES (1, 2), (3, 4)) AS vv(a, b);
SELECT qx_get_viewdef('vd_vals'::regclass);

-- Round trip: a rule made from a printed definition prints the same.
CREATE TABLE vd_j2 (x int, y text, w bigint, s int);
CREATE RULE "_RETURN" AS ON SELECT TO vd_j2 DO INSTEAD
  SELECT t1.a AS x, q."Mixed" AS y, sum(t2.b) OVER (PARTITION BY t1.a ORDER BY t2.b ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS w, q."select" AS s FROM ((vd_t t1 JOIN vd_t t2 ON ((t1.a = t2.b))) LEFT JOIN "vd Q" q ON ((q."select" = t1.a)));
SELECT qx_get_viewdef('vd_j2'::regclass) = qx_get_viewdef('vd_j'::regclass) AS same;

-- The one backslash rule: E'' with doubled backslashes under either setting.
CREATE TABLE vd_bs1 (a text);
CREATE TABLE vd_bs2 (a text);
SET standard_conforming_strings = off;
CREATE RULE "_RETURN" AS ON SELECT TO vd_bs1 DO INSTEAD SELECT 'a\\b'::text AS a;
SET standard_conforming_strings = on;
CREATE RULE "_RETURN" AS ON SELECT TO vd_bs2 DO INSTEAD SELECT 'a\b'::text AS a;
SELECT qx_get_viewdef('vd_bs1'::regclass), qx_get_viewdef('vd_bs2'::regclass);
SET standard_conforming_strings = off;
SELECT qx_get_viewdef('vd_bs1'::regclass), qx_get_viewdef('vd_bs2'::regclass);
RESET standard_conforming_strings;

-- Rules with a condition, several actions, NOTIFY and NOTHING.
CREATE TABLE vd_log (a int);
CREATE RULE vd_r1 AS ON INSERT TO vd_t DO ALSO (INSERT INTO vd_log VALUES (new.a); NOTIFY vd_ch, 'it''s');
CREATE RULE vd_r2 AS ON UPDATE TO vd_t WHERE new.a > 5 DO INSTEAD UPDATE vd_log SET a = new.a WHERE vd_log.a = old.a;
CREATE RULE vd_r3 AS ON DELETE TO vd_t DO INSTEAD NOTHING;
CREATE RULE vd_r4 AS ON DELETE TO vd_log DO ALSO DELETE FROM vd_t WHERE vd_t.a = old.a;
SELECT rulename, qx_get_ruledef(oid) FROM qx_rewrite WHERE rulename LIKE 'vd\_r_' ORDER BY rulename;
SELECT qx_get_ruledef(oid, true) FROM qx_rewrite WHERE rulename IN ('vd_r1', 'vd_r2') ORDER BY rulename;

-- Row locks: FOR UPDATE without a list covers the tables of the FROM clause,
-- never the rule's old and new, which are no tables of it.
CREATE TABLE vd_lock (a int, b int);
CREATE RULE "_RETURN" AS ON SELECT TO vd_lock DO INSTEAD SELECT a, b FROM vd_t FOR UPDATE;
SELECT qx_get_viewdef('vd_lock'::regclass);
SELECT count(*) FROM vd_lock;
CREATE VIEW vd_lock2 AS SELECT x.a FROM vd_t x, vd_log y WHERE x.a = y.a FOR SHARE OF y NOWAIT;
SELECT qx_get_viewdef('vd_lock2'::regclass, true);
CREATE RULE vd_r5 AS ON INSERT TO vd_log DO INSTEAD SELECT a FROM vd_t FOR UPDATE;
SELECT qx_get_ruledef(oid) FROM qx_rewrite WHERE rulename = 'vd_r5';
CREATE RULE vd_r6 AS ON INSERT TO vd_log DO INSTEAD SELECT a FROM vd_t FOR UPDATE OF old;
