CREATE EXTENSION qx_freespacemap;

-- After vacuum the map records free space for the table's blocks.
CREATE TABLE fs (a int, b text);
INSERT INTO fs SELECT g, repeat('f', 200) FROM generate_series(1, 200) g;
DELETE FROM fs WHERE a % 2 = 0;
VACUUM fs;
SELECT qx_freespace('fs', 0) > 0 AS block0_free, qx_freespace('fs', 0) % 32 AS whole_categories;
-- Beyond the relation's end nothing is recorded; the last valid block
-- number is accepted, -1 and the invalid block number are not.
SELECT qx_freespace('fs', 1000) AS beyond_end, qx_freespace('fs', 4294967294) AS last_valid;
SELECT qx_freespace('fs', -1);
SELECT qx_freespace('fs', 4294967295);

-- Not for PUBLIC; a role granted the function also needs SELECT on the table.
CREATE ROLE fs_user;
SET ROLE fs_user;
SELECT qx_freespace('fs', 0);
RESET ROLE;
GRANT EXECUTE ON FUNCTION qx_freespace(regclass, bigint) TO fs_user;
SET ROLE fs_user;
SELECT qx_freespace('fs', 0);
RESET ROLE;
GRANT SELECT ON fs TO fs_user;
SET ROLE fs_user;
SELECT qx_freespace('fs', 0) > 0 AS allowed;
RESET ROLE;
REVOKE SELECT ON fs FROM fs_user;
REVOKE EXECUTE ON FUNCTION qx_freespace(regclass, bigint) FROM fs_user;
DROP ROLE fs_user;
