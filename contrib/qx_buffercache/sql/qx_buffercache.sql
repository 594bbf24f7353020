CREATE EXTENSION qx_buffercache;

-- After a table is read its blocks are in the pool under its file node.
CREATE TABLE bc (a int, b text);
INSERT INTO bc SELECT g, repeat('b', 200) FROM generate_series(1, 200) g;
SELECT count(*) FROM bc;
SELECT count(DISTINCT relblocknumber) AS blocks,
       count(DISTINCT relblocknumber) = (SELECT count(DISTINCT substr(ctid::text, 2, strpos(ctid::text, ',') - 2))
                                        FROM bc) AS all_blocks,
       min(relblocknumber) AS first_block,
       bool_and(reldatabase = (SELECT oid FROM qx_database WHERE datname = current_database())) AS this_db
FROM qx_buffercache_pages()
WHERE relfilenode = (SELECT relfilenode FROM qx_class WHERE relname = 'bc') AND relforknumber = 0;
-- Every buffer appears once; those holding no page have only their number.
SELECT count(*) = count(DISTINCT bufferid) AS unique_ids, min(bufferid) AS first_id,
       bool_and((relfilenode IS NULL) = (relblocknumber IS NULL) AND (relfilenode IS NULL) = (isdirty IS NULL)
                AND (relfilenode IS NULL) = (usage_count IS NULL)) AS nulls_together
FROM qx_buffercache_pages();

-- Not for PUBLIC; a role granted the function must still be a superuser.
CREATE ROLE bc_user;
SET ROLE bc_user;
SELECT count(*) FROM qx_buffercache_pages();
RESET ROLE;
GRANT EXECUTE ON FUNCTION qx_buffercache_pages() TO bc_user;
SET ROLE bc_user;
SELECT count(*) FROM qx_buffercache_pages();
RESET ROLE;
REVOKE EXECUTE ON FUNCTION qx_buffercache_pages() FROM bc_user;
DROP ROLE bc_user;
