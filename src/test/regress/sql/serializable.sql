--
-- Serializable transactions in one session: reads of own writes, subtransactions, read-only deferrable
--
CREATE TABLE ser_accounts (id int4 PRIMARY KEY, balance int4);
INSERT INTO ser_accounts VALUES (1, 100), (2, 100);
BEGIN ISOLATION LEVEL SERIALIZABLE;
SELECT sum(balance) FROM ser_accounts;
UPDATE ser_accounts SET balance = balance - 30 WHERE id = 1;
UPDATE ser_accounts SET balance = balance + 30 WHERE id = 2;
INSERT INTO ser_accounts VALUES (3, 0);
SELECT * FROM ser_accounts ORDER BY id;
COMMIT;
SELECT * FROM ser_accounts ORDER BY id;
-- a rolled-back subtransaction's writes vanish, the rest commits
BEGIN ISOLATION LEVEL SERIALIZABLE;
SELECT balance FROM ser_accounts WHERE id = 3;
SAVEPOINT s;
UPDATE ser_accounts SET balance = 999 WHERE id = 3;
ROLLBACK TO s;
UPDATE ser_accounts SET balance = 5 WHERE id = 3;
COMMIT;
SELECT * FROM ser_accounts WHERE id = 3;
-- nothing writable and serializable runs: the deferrable snapshot is taken at once
BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE;
SHOW transaction_isolation;
SHOW transaction_deferrable;
SELECT sum(balance) FROM ser_accounts;
UPDATE ser_accounts SET balance = 0;
ROLLBACK;
-- the level is fixed by the first query
BEGIN ISOLATION LEVEL SERIALIZABLE;
SELECT count(*) FROM ser_accounts;
SET TRANSACTION ISOLATION LEVEL REPEATABLE READ;
ROLLBACK;
-- a failed serializable transaction leaves nothing behind for the next one
BEGIN ISOLATION LEVEL SERIALIZABLE;
UPDATE ser_accounts SET balance = balance / 0;
COMMIT;
BEGIN ISOLATION LEVEL SERIALIZABLE;
SELECT * FROM ser_accounts ORDER BY id;
COMMIT;
