CREATE EXTENSION qxrowlocks;

CREATE TABLE rl (id int, v text);
INSERT INTO rl VALUES (1, 'one'), (2, 'two'), (3, 'three');

-- No locked row.
SELECT * FROM qxrowlocks('rl');

-- Row 1 locked FOR SHARE by two transactions (left prepared, so that they
-- stay open without a second session): a shared multixact of both, run by
-- no backend.
BEGIN;
SELECT id FROM rl WHERE id = 1 FOR SHARE;
PREPARE TRANSACTION 'rl_share_1';
BEGIN;
SELECT id FROM rl WHERE id = 1 FOR SHARE;
PREPARE TRANSACTION 'rl_share_2';
SELECT locked_row, lock_type, multi, pids,
       xids::text = (SELECT '{' || string_agg(transaction::text, ',' ORDER BY gid) || '}'
                     FROM qx_prepared_xact() WHERE gid LIKE 'rl_share_%') AS both_xids
FROM qxrowlocks('rl');
-- The transaction's own lock on a row is no lock against it.
BEGIN;
SELECT id FROM rl WHERE id = 2 FOR UPDATE;
SELECT locked_row FROM qxrowlocks('rl');
ROLLBACK;

-- Once a member ends it is left out of the lists.
COMMIT PREPARED 'rl_share_1';
SELECT locked_row, lock_type, multi, pids,
       xids::text = (SELECT '{' || transaction::text || '}' FROM qx_prepared_xact() WHERE gid = 'rl_share_2') AS second_xid
FROM qxrowlocks('rl');
COMMIT PREPARED 'rl_share_2';
SELECT * FROM qxrowlocks('rl');

-- FOR UPDATE and UPDATE: exclusive, one xid.
BEGIN;
SELECT id FROM rl WHERE id = 2 FOR UPDATE;
PREPARE TRANSACTION 'rl_lock';
BEGIN;
UPDATE rl SET v = 'drei' WHERE id = 3;
PREPARE TRANSACTION 'rl_update';
SELECT locked_row, lock_type, multi, pids, xids::text = '{' || locker::text || '}' AS one_xid,
       locker::text = (SELECT transaction::text FROM qx_prepared_xact()
                       WHERE gid = CASE WHEN locked_row = '(0,2)' THEN 'rl_lock' ELSE 'rl_update' END) AS its_xid
FROM qxrowlocks('rl') ORDER BY locked_row;
ROLLBACK PREPARED 'rl_lock';
ROLLBACK PREPARED 'rl_update';
SELECT * FROM qxrowlocks('rl');

-- Reading the locks needs SELECT on the table.
CREATE ROLE rl_user;
SET ROLE rl_user;
SELECT * FROM qxrowlocks('rl');
RESET ROLE;
GRANT SELECT ON rl TO rl_user;
SET ROLE rl_user;
SELECT * FROM qxrowlocks('rl');
RESET ROLE;
REVOKE SELECT ON rl FROM rl_user;
DROP ROLE rl_user;
