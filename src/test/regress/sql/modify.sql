--
-- INSERT, UPDATE and DELETE, with RETURNING
--
CREATE TABLE acct (id int4, owner text, bal numeric(10,2) DEFAULT 0);
INSERT INTO acct VALUES (1, 'ann', 100.00);
INSERT INTO acct (id, owner) VALUES (2, 'bob') RETURNING *;
INSERT INTO acct VALUES (3, 'cy', 7.5) RETURNING id, bal * 2 AS doubled;
INSERT INTO acct VALUES (5, 'eve', 'lots');
INSERT INTO acct (id, nosuch) VALUES (6, 1);
INSERT INTO acct VALUES (6, 'fay', 1, 'extra');
SELECT * FROM acct;
UPDATE acct SET bal = bal + 10 WHERE id > 2 RETURNING id, bal;
UPDATE acct SET bal = DEFAULT WHERE owner = 'ann' RETURNING owner, bal;
UPDATE acct SET bal = bal WHERE false RETURNING *;
UPDATE acct SET nosuch = 1;
UPDATE acct SET bal = 'x';
DELETE FROM acct WHERE bal = 0 RETURNING id, owner;
DELETE FROM acct WHERE id = 99 RETURNING *;
SELECT * FROM acct;
DELETE FROM acct;
SELECT * FROM acct;
