-- Prepared transactions (the test server allows two).
CREATE TABLE pxtest (id int, v text);
INSERT INTO pxtest VALUES (1, 'one');

BEGIN;
UPDATE pxtest SET v = 'uno' WHERE id = 1;
INSERT INTO pxtest VALUES (2, 'two');
PREPARE TRANSACTION 'px_first';
-- Prepared, not committed: its changes are invisible, and the session is outside any block.
SELECT * FROM pxtest ORDER BY id;
SELECT gid, ownerid, dbid = (SELECT oid FROM qx_database WHERE datname = current_database()) AS here
  FROM qx_prepared_xact();

-- A gid is unique among the prepared; 199 bytes is the longest.
BEGIN;
PREPARE TRANSACTION 'px_first';
BEGIN;
PREPARE TRANSACTION 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';
BEGIN;
PREPARE TRANSACTION 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';
SELECT length(gid) FROM qx_prepared_xact() ORDER BY 1;
-- Both places taken.
BEGIN;
PREPARE TRANSACTION 'px_third';
ROLLBACK PREPARED 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';

-- A failed block rolls back instead of preparing.
BEGIN;
SELECT 1 / 0;
PREPARE TRANSACTION 'px_failed';
SELECT gid FROM qx_prepared_xact();

-- Finishing: not inside a block, not an unknown gid.
BEGIN;
COMMIT PREPARED 'px_first';
ROLLBACK;
COMMIT PREPARED 'px_none';
ROLLBACK PREPARED 'px_none';
COMMIT PREPARED 'px_first';
SELECT * FROM pxtest ORDER BY id;
COMMIT PREPARED 'px_first';

-- ROLLBACK PREPARED undoes everything, a new table included.
BEGIN;
DELETE FROM pxtest;
CREATE TABLE pxtest_new (a int);
PREPARE TRANSACTION 'px_undo';
ROLLBACK PREPARED 'px_undo';
SELECT count(*) FROM pxtest;
SELECT * FROM pxtest_new;
SELECT count(*) FROM qx_prepared_xact();

-- A transaction that exported a snapshot cannot be prepared.
BEGIN ISOLATION LEVEL REPEATABLE READ;
SELECT length(qx_export_snapshot()) AS id_length;
PREPARE TRANSACTION 'px_exported';
SELECT count(*) FROM qx_prepared_xact();
