-- Outside binary-upgrade mode (the presets themselves are tested by the
-- end-to-end unit test UpgradeSupport on a server started in that mode).
CREATE EXTENSION qx_upgrade_support;

-- Not callable by PUBLIC.
SELECT proname, proacl FROM qx_proc
WHERE proname LIKE 'set_next_%' OR proname = 'create_empty_extension' ORDER BY proname;

-- A superuser outside binary-upgrade mode is refused, and nothing is preset.
SELECT set_next_heap_qx_class_oid(900001);
SELECT create_empty_extension('strfuzzy', 'public', true, '1.0', NULL, NULL, NULL);
CREATE TABLE up_plain (a int);
SELECT oid < 900000 AS new_oid FROM qx_class WHERE relname = 'up_plain';
SELECT count(*) AS recorded FROM qx_extension WHERE extname = 'strfuzzy';

-- A non-superuser: no privilege to call; granted one, still refused by the function.
CREATE ROLE regress_upgrade_user;
SET ROLE regress_upgrade_user;
SELECT set_next_qx_type_oid(900002);
RESET ROLE;
GRANT EXECUTE ON FUNCTION set_next_qx_type_oid(oid), create_empty_extension(text, text, bool, text, oid[], text[], text[])
  TO regress_upgrade_user;
SET ROLE regress_upgrade_user;
SELECT set_next_qx_type_oid(900002);
SELECT create_empty_extension('strfuzzy', 'public', true, '1.0', NULL, NULL, NULL);
RESET ROLE;

DROP TABLE up_plain;
DROP EXTENSION qx_upgrade_support;
DROP ROLE regress_upgrade_user;
