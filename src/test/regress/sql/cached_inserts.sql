-- Cached INSERT plans (a PL/qxSQL statement and a prepared statement) run
-- again after each change of the table's indexes in one session: every
-- execution maintains and checks exactly the indexes the table has then,
-- with a partial index's current predicate and an expression index's
-- current expression.
CREATE TABLE cins_t (id int, k int);
CREATE FUNCTION cins_add(i int, kk int) RETURNS text LANGUAGE plqxsql AS $$
BEGIN
    INSERT INTO cins_t VALUES (i, kk);
    RETURN 'added';
EXCEPTION WHEN unique_violation THEN
    RETURN 'duplicate';
END $$;
PREPARE cins_ins(int, int) AS INSERT INTO cins_t VALUES ($1, $2);
-- No index yet: duplicates are taken.
SELECT cins_add(1, 5), cins_add(2, 5);
EXECUTE cins_ins(3, 5);
SELECT count(*) FROM cins_t;
DELETE FROM cins_t;
-- A unique index created between executions gets the plans' rows and refuses their duplicates.
CREATE UNIQUE INDEX cins_k ON cins_t (k);
SELECT cins_add(1, 5), cins_add(2, 5), cins_add(3, 6);
EXECUTE cins_ins(4, 6);
EXECUTE cins_ins(5, 7);
SELECT cins_add(6, 7);
-- Dropped: neither maintained nor checked any more.
DROP INDEX cins_k;
SELECT cins_add(7, 5);
EXECUTE cins_ins(8, 6);
SELECT k, count(*) FROM cins_t GROUP BY k ORDER BY k;
DELETE FROM cins_t;
-- A partial index: only rows its predicate accepts are entered and checked.
CREATE UNIQUE INDEX cins_p ON cins_t (k) WHERE k > 10;
SELECT cins_add(1, 5), cins_add(2, 5), cins_add(3, 20), cins_add(4, 20);
EXECUTE cins_ins(5, 20);
EXECUTE cins_ins(6, 5);
-- Recreated under the same name with the opposite predicate: the plans follow the new one.
DROP INDEX cins_p;
DELETE FROM cins_t;
CREATE UNIQUE INDEX cins_p ON cins_t (k) WHERE k < 10;
SELECT cins_add(1, 5), cins_add(2, 5), cins_add(3, 20), cins_add(4, 20);
EXECUTE cins_ins(5, 5);
EXECUTE cins_ins(6, 20);
SELECT k, count(*) FROM cins_t GROUP BY k ORDER BY k;
DROP INDEX cins_p;
DELETE FROM cins_t;
-- An expression index, then one on another expression: each execution evaluates the current one.
CREATE UNIQUE INDEX cins_e ON cins_t ((k % 3));
SELECT cins_add(1, 1), cins_add(2, 4), cins_add(3, 2);
EXECUTE cins_ins(4, 5);
DROP INDEX cins_e;
DELETE FROM cins_t;
CREATE UNIQUE INDEX cins_e ON cins_t ((k % 4));
SELECT cins_add(1, 1), cins_add(2, 4), cins_add(3, 5);
EXECUTE cins_ins(4, 8);
DROP INDEX cins_e;
DELETE FROM cins_t;
-- Built concurrently between executions: maintained once the build is done.
CREATE UNIQUE INDEX CONCURRENTLY cins_c ON cins_t (k);
SELECT cins_add(1, 9), cins_add(2, 9);
EXECUTE cins_ins(3, 9);
-- Two indexes at once, one added after the other: both checked.
CREATE UNIQUE INDEX cins_id ON cins_t (id);
SELECT cins_add(1, 10), cins_add(4, 9), cins_add(4, 10);
EXECUTE cins_ins(4, 11);
SELECT id, k FROM cins_t ORDER BY id;
-- The row an INSERT computes follows a change of the column's type: the plans
-- made again compute and store the new type's values.
CREATE TABLE cins_r (id int, v int);
CREATE FUNCTION cins_put(i int) RETURNS void LANGUAGE plqxsql AS $$
BEGIN
    INSERT INTO cins_r VALUES (i, i * 1000 + 7);
END $$;
PREPARE cins_put_p(int) AS INSERT INTO cins_r VALUES ($1, $1 * 1000 + 7);
SELECT cins_put(1), cins_put(2);
EXECUTE cins_put_p(3);
ALTER TABLE cins_r ALTER COLUMN v TYPE bigint;
SELECT cins_put(4), cins_put(5);
EXECUTE cins_put_p(6);
ALTER TABLE cins_r ALTER COLUMN v TYPE numeric;
SELECT cins_put(7), cins_put(8);
EXECUTE cins_put_p(9);
SELECT id, v, qx_typeof(v) FROM cins_r ORDER BY id;
DEALLOCATE cins_put_p;
DROP FUNCTION cins_put(int);
DROP TABLE cins_r;
DEALLOCATE cins_ins;
DROP FUNCTION cins_add(int, int);
DROP TABLE cins_t;
