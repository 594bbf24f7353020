--
-- xid, cid and the txid functions: unchecked xid and cid input, the
-- snapshot text form, visibility, and the current id and snapshot
--
SELECT '0x10'::xid AS hex, '010'::xid AS octal, '42'::xid AS dec, 'abc'::xid AS garbage, '12abc'::xid AS trailing,
       '4294967295'::xid AS top, '4294967296'::xid AS wrapped;
SELECT '7'::cid AS seven, 'abc'::cid AS garbage, '-1'::cid AS minus_one, '12abc'::cid AS trailing;
SELECT '5'::xid = '5'::xid AS xid_eq, '5'::xid = 5 AS xid_int4_eq, '5'::xid = 6 AS xid_int4_ne, '3'::cid = '3'::cid AS cid_eq;
SELECT age('2'::xid) AS frozen, age('1'::xid) AS bootstrap, age('0'::xid) AS invalid;
-- snapshot texts
SELECT t::txid_snapshot AS snap
FROM (VALUES ('10:20:10,11,19'), ('10:20:'), ('10:20:10,11,'), ('1:9223372036854775807:'), ('12:12:')) AS v(t);
SELECT '10:20'::txid_snapshot;
SELECT '0:20:'::txid_snapshot;
SELECT '20:10:'::txid_snapshot;
SELECT '10:20:9'::txid_snapshot;
SELECT '10:20:20'::txid_snapshot;
SELECT '10:20:12,11'::txid_snapshot;
SELECT '10:20:11,11'::txid_snapshot;
SELECT '10:9223372036854775808:'::txid_snapshot;
SELECT '10:20:x'::txid_snapshot;
SELECT '10:20:11,,12'::txid_snapshot;
SELECT txid_snapshot_xmin(s) AS xmin, txid_snapshot_xmax(s) AS xmax
FROM (VALUES ('10:20:10,11,19'::txid_snapshot)) AS t(s);
SELECT txid_snapshot_xip('10:20:10,11,19'::txid_snapshot) AS xip;
SELECT count(*) AS none FROM txid_snapshot_xip('10:20:'::txid_snapshot);
-- visibility
SELECT id, txid_visible_in_snapshot(id, '10:20:12,15'::txid_snapshot) AS visible
FROM (VALUES (9::int8), (10), (12), (13), (15), (19), (20), (25)) AS t(id);
-- the current id: stable within a transaction and at least the snapshot's xmin
BEGIN;
CREATE TABLE txid_keep (id int8);
INSERT INTO txid_keep SELECT txid_current();
SELECT txid_current() = (SELECT id FROM txid_keep) AS stable,
       txid_current() >= txid_snapshot_xmin(txid_current_snapshot()) AS above_xmin;
COMMIT;
SELECT txid_current() > (SELECT id FROM txid_keep) AS later_transaction_later_id,
       txid_visible_in_snapshot((SELECT id FROM txid_keep), txid_current_snapshot()) AS committed_visible;
SELECT age(xmin) >= 0 AS age_of_row FROM txid_keep;
