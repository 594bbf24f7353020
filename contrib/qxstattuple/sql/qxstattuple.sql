CREATE EXTENSION qxstattuple;

-- An empty table: no length, no tuples, percentages 0.
CREATE TABLE st (a int, b text);
SELECT * FROM qxstattuple('st');

-- 100 rows of 24 + 4 + 101 = 129 bytes fill two pages; 40 are deleted but
-- not vacuumed, so they count as dead.
INSERT INTO st SELECT g, repeat('x', 100) FROM generate_series(1, 100) g;
DELETE FROM st WHERE a <= 40;
SELECT * FROM qxstattuple('st');
SELECT qxstattuplebyid('st'::regclass) = qxstattuple('public.st') AS same_by_oid;
SELECT qx_relpages('st') AS pages;

-- The index, built after the delete, holds the 60 live keys of 16 bytes on
-- its single leaf (block 0, the meta page, is counted in the length only).
CREATE INDEX sti ON st (a);
SELECT table_len, tuple_count, tuple_len, dead_tuple_count FROM qxstattuple('sti');
SELECT * FROM qxstatindex('sti');
CREATE INDEX sth ON st USING hash (a);
SELECT tuple_count, dead_tuple_count FROM qxstattuple('sth');

-- A GiST index: its leaf items are counted from block 1 on, so one that
-- still fits in its root page reports none; with 2000 points the root has
-- split and every point is on a leaf below it.
CREATE TABLE gp (p point);
INSERT INTO gp SELECT ('(' || g::text || ',' || g::text || ')')::point FROM generate_series(1, 10) g;
CREATE INDEX gpi ON gp USING gist (p);
SELECT table_len, tuple_count FROM qxstattuple('gpi');
INSERT INTO gp SELECT ('(' || (g % 97)::text || ',' || (g / 97)::text || ')')::point FROM generate_series(1, 1990) g;
SELECT tuple_count, dead_tuple_count FROM qxstattuple('gpi');
DROP TABLE gp;

-- After vacuum the dead rows' space is free space.
VACUUM st;
SELECT tuple_count, tuple_len, dead_tuple_count, dead_tuple_len FROM qxstattuple('st');
SELECT (SELECT free_space FROM qxstattuple('st')) > 5160 AS freed;

-- An index without leaf pages.
CREATE TABLE empty_t (a int);
CREATE INDEX empty_i ON empty_t (a);
SELECT index_size, leaf_pages, avg_leaf_density, leaf_fragmentation FROM qxstatindex('empty_i');
SELECT qx_relpages('empty_i') AS pages;

-- What cannot be measured.
CREATE VIEW stv AS SELECT 1 AS one;
SELECT * FROM qxstattuple('stv');
SELECT * FROM qxstatindex('st');
SELECT * FROM qxstatindex('sth');
SELECT * FROM qxstattuple('no_such');

CREATE ROLE stat_user;
SET ROLE stat_user;
SELECT * FROM qxstattuple('st');
SELECT qx_relpages('st');
RESET ROLE;
DROP ROLE stat_user;

-- A GIN index is refused by name.
CREATE TABLE arr (v int[]);
CREATE INDEX i ON arr USING gin (v);
SELECT * FROM qxstattuple('i');
