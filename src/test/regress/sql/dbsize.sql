--
-- dbsize: sizes of databases, tablespaces, relation forks, tables and
-- indexes; byte counts for people; relation file nodes and paths
--
SELECT v, qx_size_pretty(v) AS pretty
FROM (VALUES (0::int8), (10239), (10240), (10485247), (10485248), (10736893951), (10736893952),
             (1099511627776), (10994579406847), (10994579406848), (-5), (-10240)) AS t(v);
SELECT v, qx_size_pretty(v) AS pretty
FROM (VALUES (123.5::numeric), (10239.99), (10240), (10485247), (10485248), (10994579406848),
             (123456789012345678901234567890), (-5.25)) AS t(v);

-- Forks of a new table: nothing, then a page for the first row and one more page when it is full.
CREATE TABLE ds_t (a int4);
SELECT qx_relation_size('ds_t', 'main') AS main, qx_relation_size('ds_t', 'fsm') AS fsm,
       qx_relation_size('ds_t', 'vm') AS vm, qx_relation_size('ds_t', 'init') AS init;
INSERT INTO ds_t VALUES (1);
SELECT qx_relation_size('ds_t', 'main');
-- The terminal's verbose table list shows the table's size.
\dt+ ds_t
INSERT INTO ds_t SELECT g FROM generate_series(2, 300) g;
SELECT qx_relation_size('ds_t', 'main');
SELECT qx_relation_size('ds_t', 'fsm2');
SELECT qx_relation_size('ds_t', 'MAIN');
SELECT qx_relation_size(999999::oid, 'main') IS NULL AS missing;

-- Table, index and total sizes: the TOAST table and its index count to the table.
CREATE TABLE ds_x (a int4 PRIMARY KEY, b text);
INSERT INTO ds_x SELECT g, 'v' || g::text FROM generate_series(1, 100) g;
SELECT qx_table_size('ds_x') = qx_relation_size('ds_x', 'main') + qx_relation_size('ds_x', 'fsm')
           + qx_relation_size('ds_x', 'vm') + qx_relation_size('ds_x', 'init')
           + qx_table_size((SELECT reltoastrelid FROM qx_class WHERE relname = 'ds_x'))
           + qx_relation_size((SELECT reltoastidxid FROM qx_class WHERE oid = (SELECT reltoastrelid FROM qx_class WHERE relname = 'ds_x')), 'main')
         AS table_parts,
       qx_indexes_size('ds_x') = qx_relation_size('ds_x_pkey', 'main') AS index_parts,
       qx_total_relation_size('ds_x') = qx_table_size('ds_x') + qx_indexes_size('ds_x') AS total,
       qx_indexes_size('ds_t') AS no_indexes;
SELECT qx_table_size(999999::oid) IS NULL AS t, qx_indexes_size(999999::oid) IS NULL AS i,
       qx_total_relation_size(999999::oid) IS NULL AS total;

-- File nodes and paths: a mapped catalog has its mapper's node, a shared one lives under "global".
SELECT relfilenode AS stored, qx_relation_filenode('qx_class') IS NOT NULL AS mapped,
       (qx_stat_file(qx_relation_filepath('qx_class'))).size > 0 AS file_exists
FROM qx_class WHERE relname = 'qx_class';
SELECT qx_relation_filepath('qx_database') = 'global/' || qx_relation_filenode('qx_database')::text AS shared_path;
SELECT qx_relation_filenode('ds_t') = relfilenode AS own_node,
       qx_relation_filepath('ds_t') = 'base/' || (SELECT oid FROM qx_database WHERE datname = current_database())::text
           || '/' || relfilenode::text AS path
FROM qx_class WHERE relname = 'ds_t';
SELECT qx_relation_filenode(999999::oid) IS NULL AS no_node, qx_relation_filepath(999999::oid) IS NULL AS no_path;
CREATE TYPE ds_c AS (a int4);
SELECT relkind, qx_relation_filenode(oid) IS NULL AS no_node, qx_relation_filepath(oid) IS NULL AS no_path
FROM qx_class WHERE relname = 'ds_c';

-- Databases and tablespaces: by name or OID; a missing name is an error.
-- template1 for the comparison: the tests running beside this one write into their own database.
SELECT qx_database_size(current_database()) > 0 AS by_name,
       qx_database_size((SELECT oid FROM qx_database WHERE datname = 'template1'))
           = qx_database_size('template1') AS by_oid;
SELECT qx_database_size('no_such_db');
-- Other sessions write into the default tablespace between the two measures: near is the same.
SELECT qx_tablespace_size('qx_default') > 0 AS dflt, qx_tablespace_size(1664) > 0 AS global,
       abs(qx_tablespace_size(1663) - qx_tablespace_size('qx_default')) < qx_tablespace_size(1663) / 10 AS same;
SELECT qx_tablespace_size(12345) IS NULL AS gone;
SELECT qx_tablespace_size('no_such_space');
