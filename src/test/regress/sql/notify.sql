--
-- LISTEN, NOTIFY, UNLISTEN and DISCARD in one session (delivery between
-- sessions is tested through the protocol, where the sender's process id
-- can be checked)
--

-- Argument limits: a 63-byte channel and a 7999-byte payload pass, one more byte fails
SELECT qx_notify(repeat('c', 63), repeat('p', 7999));
SELECT qx_notify(repeat('c', 64), 'p');
SELECT qx_notify('c', repeat('p', 8000));
NOTIFY c, 'fits';
SELECT qx_notify('', 'p');
SELECT qx_notify(NULL, 'p');
SELECT qx_notify('c', NULL);

-- In a session that never listened, LISTEN and UNLISTEN in one transaction leave nothing
BEGIN;
LISTEN once_only;
UNLISTEN once_only;
COMMIT;
SELECT count(*) FROM qx_listening_channels();

-- Channels in the order first listened; a repeated LISTEN adds nothing
LISTEN beta;
LISTEN alpha;
LISTEN beta;
SELECT * FROM qx_listening_channels();
UNLISTEN beta;
UNLISTEN never_listened;
SELECT * FROM qx_listening_channels();

-- LISTEN takes effect at commit: a rolled-back one, or one in a rolled-back savepoint, adds nothing
BEGIN;
LISTEN gamma;
SAVEPOINT s;
LISTEN delta;
ROLLBACK TO s;
SELECT * FROM qx_listening_channels();
COMMIT;
BEGIN;
LISTEN epsilon;
ROLLBACK;
SELECT * FROM qx_listening_channels();
UNLISTEN *;
SELECT count(*) FROM qx_listening_channels();

-- A transaction that listened or notified cannot be prepared
BEGIN;
LISTEN zeta;
PREPARE TRANSACTION 'notify_listen';
BEGIN;
NOTIFY zeta;
PREPARE TRANSACTION 'notify_notify';
SELECT count(*) FROM qx_prepared_xact() WHERE gid LIKE 'notify_%';
SELECT count(*) FROM qx_listening_channels();

-- DISCARD ALL is refused in a block; TEMP drops the temporary tables only
BEGIN;
DISCARD ALL;
ROLLBACK;
LISTEN eta;
SET datestyle = 'German';
CREATE TEMP TABLE discard_temp (a int);
DISCARD TEMP;
SELECT count(*) FROM qx_class WHERE relname = 'discard_temp';
SELECT * FROM qx_listening_channels();
SHOW datestyle;
DISCARD PLANS;
SHOW datestyle;

-- DISCARD ALL: settings back to their defaults, no channel, no temporary table
CREATE TEMP TABLE discard_temp2 (a int);
DISCARD ALL;
SHOW datestyle;
SELECT count(*) FROM qx_listening_channels();
SELECT count(*) FROM qx_class WHERE relname = 'discard_temp2';

-- SET seed reseeds once: the same values follow each setting
SHOW seed;
SET seed = 0.5;
SELECT random() AS first, random() AS second;
SET seed = 0.5;
SELECT random() AS first, random() AS second;
SET seed = 2;
