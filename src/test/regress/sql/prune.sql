--
-- Page pruning between vacuums: updates in transactions of their own, each
-- reading the table first (which prunes the pages worth it), keep a table at
-- its size
--
-- Ten small rows updated together by each statement: 300 versions, far more
-- than one page holds, and the table stays at its one page.
CREATE TABLE prune_hot (a int, b int);
INSERT INTO prune_hot SELECT g, 0 FROM generate_series(1, 10) g;
UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1;
UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1;
UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1;
UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1;
UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1;
UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1; UPDATE prune_hot SET b = b + 1;
SELECT count(*), sum(b), qx_relation_size('prune_hot') / 8192 AS pages FROM prune_hot;
-- A 1000-byte row leaves more than a tenth of its page free but less than its
-- next version needs after seven versions, so every eighth update must leave
-- its page; the pages it left are pruned by the next reads and take it again.
CREATE TABLE prune_reuse (id int, pad text);
INSERT INTO prune_reuse VALUES (0, repeat('x', 1000));
UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1;
UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1;
UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1;
UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1;
UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1;
UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1;
UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1;
UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1; UPDATE prune_reuse SET id = id + 1;
SELECT id, qx_relation_size('prune_reuse') / 8192 AS pages FROM prune_reuse;
DROP TABLE prune_hot, prune_reuse;
