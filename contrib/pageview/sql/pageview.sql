CREATE EXTENSION pageview;

CREATE TABLE t (a int, b text);
INSERT INTO t VALUES (1, 'one'), (2, NULL);

-- Block 0 is one page; the block count itself is out of range, in any fork.
SELECT length(get_raw_page('t', 0)) AS main, length(get_raw_page_fork('t', 'main', 0)) AS main_fork;
SELECT get_raw_page('t', 1);
SELECT get_raw_page('t', -1);
SELECT get_raw_page_fork('t', 'main', 1);
SELECT get_raw_page_fork('t', 'nonsense', 0);
CREATE VIEW tv AS SELECT 1 AS one;
SELECT get_raw_page('tv', 0);
SELECT get_raw_page('no_such_table', 0);

-- The header of a heap page: two line pointers, the special area at the end.
SELECT lower, upper, special, pagesize, version, lsn ~ '^[0-9A-F]+/[0-9A-F]+$' AS lsn_form
FROM page_header(get_raw_page('t', 0));

-- Inputs that are not one whole page are refused by every decoder.
SELECT page_header(substr(get_raw_page('t', 0), 1, 24));
SELECT * FROM heap_page_items(substr(get_raw_page('t', 0), 1, 24));
SELECT fsm_page_contents(substr(get_raw_page('t', 0), 1, 24));
SELECT page_header(get_raw_page('t', 0) || '\x00'::bytea);
SELECT page_header(''::bytea);
-- A lower offset of 9000 (bytes 13-14) would read line pointers beyond the page.
SELECT * FROM heap_page_items(overlay(get_raw_page('t', 0) placing '\x2823'::bytea from 13));
-- Line pointer 1 (bytes 25-28) set to offset 8184, normal, length 64: past the end.
SELECT * FROM heap_page_items(overlay(get_raw_page('t', 0) placing '\x4080f03f'::bytea from 25));
-- A zero page: no line pointers, an empty free-space tree.
SELECT * FROM heap_page_items(decode(repeat('00', 8192), 'hex'));
SELECT fsm_page_contents(decode(repeat('00', 8192), 'hex'));

-- Tuples before and after an UPDATE: the old version's xmax is the new
-- version's xmin and its ctid leads to the new version.
CREATE TABLE h (id int, v text);
INSERT INTO h VALUES (1, NULL);
SELECT lp, lp_flags, t_xmax = '0'::xid AS xmax_unset, t_ctid, t_hoff, t_bits, t_oid
FROM heap_page_items(get_raw_page('h', 0));
UPDATE h SET v = 'x';
SELECT lp, lp_flags, t_ctid, t_xmax = '0'::xid AS xmax_unset, t_bits,
       t_xmax = (SELECT t_xmin FROM heap_page_items(get_raw_page('h', 0)) WHERE lp = 2) AS xmax_is_new_xmin,
       t_xmin = (SELECT t_xmin FROM heap_page_items(get_raw_page('h', 0)) WHERE lp = 2) AS same_xmin
FROM heap_page_items(get_raw_page('h', 0)) ORDER BY lp;

-- The free-space map of a table that has one.
CREATE TABLE f (a int);
INSERT INTO f SELECT generate_series(1, 1000);
DELETE FROM f WHERE a > 500;
VACUUM f;
SELECT b, fsm_page_contents(get_raw_page_fork('f', 'fsm', b)) ~ '^0: [1-9]' AS root_node_set
FROM generate_series(0, 1) b;

-- A two-level B-tree: the meta page names the root, the root's items lead
-- to the leaves, and the leaves hold every key once.
CREATE TABLE bt (k int);
INSERT INTO bt SELECT generate_series(1, 1000);
CREATE INDEX bti ON bt (k);
SELECT magic, version, level, root = fastroot AS fast_is_root FROM bt_metap('bti');
SELECT type, btpo_prev, btpo_next, btpo AS level, live_items, dead_items
FROM bt_page_stats('bti', (SELECT root FROM bt_metap('bti')));
CREATE TEMP TABLE leaves AS
  SELECT itemoffset, substr(ctid::text, 2, strpos(ctid::text, ',') - 2)::int AS blk, data
  FROM bt_page_items('bti', (SELECT root FROM bt_metap('bti')));
CREATE TEMP TABLE leaf_stats AS SELECT (bt_page_stats('bti', blk)).* FROM leaves;
SELECT count(*) AS children, bool_and(type = 'l') AS all_leaves, bool_and(btpo = 0) AS level0,
       sum(live_items) - (count(*) - 1) AS keys, sum(dead_items) AS dead,
       sum(CASE WHEN btpo_next = 0 THEN 1 ELSE 0 END) AS rightmost,
       sum(CASE WHEN btpo_prev = 0 THEN 1 ELSE 0 END) AS leftmost
FROM leaf_stats;
-- The leftmost leaf begins with key 1, the rightmost ends with key 1000
-- (the last leaf has no high key), and each item's tid points at its row
-- (the two high keys copy the first item of the next leaf).
SELECT data FROM bt_page_items('bti', (SELECT blk FROM leaves ORDER BY itemoffset LIMIT 1)) WHERE itemoffset = 2;
SELECT data FROM bt_page_items('bti', (SELECT blk FROM leaves ORDER BY itemoffset DESC LIMIT 1))
ORDER BY itemoffset DESC LIMIT 1;
SELECT count(*) AS matching, count(DISTINCT bt.k) AS keys FROM (SELECT (bt_page_items('bti', blk)).* FROM leaves) i, bt WHERE bt.ctid = i.ctid
  AND i.data = format('%s %s 00 00 00 00 00 00', lpad(to_hex(bt.k % 256), 2, '0'), lpad(to_hex(bt.k / 256), 2, '0'))
  AND i.itemlen = 16 AND NOT i.nulls AND NOT i.vars;
SELECT bt_page_stats('bti', 0);
SELECT * FROM bt_page_items('bti', 1000);
SELECT bt_metap('t');

-- Only superusers.
CREATE ROLE pageview_user;
SET ROLE pageview_user;
SELECT get_raw_page('t', 0);
SELECT page_header(decode(repeat('00', 8192), 'hex'));
SELECT bt_metap('bti');
RESET ROLE;
DROP ROLE pageview_user;
