--
-- Extensions: names, control files, update paths, scripts and the commands,
-- over the test extensions the build installs
--

-- Name checks come before any file is read; versions are checked the same way.
CREATE EXTENSION "a--b";
CREATE EXTENSION "-a";
CREATE EXTENSION "a-";
CREATE EXTENSION "a/b";
CREATE EXTENSION "test_ext-dash" VERSION '1-0';
SELECT extname, extversion FROM qx_extension;
DROP EXTENSION "test_ext-dash";
SELECT * FROM qx_extension_update_paths('');
CREATE EXTENSION test_ext_reloc VERSION 'a--b';
CREATE EXTENSION test_ext_reloc VERSION '';
CREATE EXTENSION test_ext_reloc VERSION '-a';
CREATE EXTENSION test_ext_reloc VERSION 'a-';
CREATE EXTENSION test_ext_reloc VERSION 'a/b';
-- A path that does not fit its buffer is refused, not cut short.
CREATE EXTENSION test_ext_reloc VERSION 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';

-- What is available of the test extensions (the installed modules vary), with
-- the settings of each version; requires lists are split as identifiers (Foo
-- folded, "Bar" kept).
SELECT * FROM qx_available_extensions() WHERE name LIKE 'test\_ext%' ORDER BY name;
SELECT * FROM qx_available_extension_versions() WHERE name LIKE 'test\_ext%' ORDER BY name, version;

-- Update paths: every ordered pair of versions; a to d goes through b (the
-- smaller name of two equally short paths); a--x--y.sql has three versions
-- and z.sql.bak is no script, so x, y and z are no versions.
SELECT * FROM qx_extension_update_paths('test_ext_graph') ORDER BY source, target;
SELECT * FROM qx_extension_update_paths('test_ext_two') ORDER BY source, target;
-- Fewer steps win over smaller names: 2 to 3 is the direct script.
SELECT * FROM qx_extension_update_paths('test_ext_short') WHERE source = '2' ORDER BY target;
SELECT * FROM qx_extension_update_paths('test_ext_reloc') WHERE source = '1.0' ORDER BY target;
SELECT * FROM qx_extension_update_paths('a--b');

-- Secondary control files: directory and default_version belong to the
-- primary one; relocatable with a schema is refused across the two files.
CREATE EXTENSION test_ext_badaux VERSION '2.0';
CREATE EXTENSION test_ext_badaux VERSION '3.0';
CREATE EXTENSION test_ext_badreloc VERSION '2.0';
CREATE EXTENSION test_ext_badreloc;
DROP EXTENSION test_ext_badreloc;

-- A relocatable extension: its objects are members; a member alone cannot
-- be dropped; @extschema@ stays as written.
CREATE EXTENSION test_ext_reloc;
CREATE EXTENSION test_ext_reloc;
CREATE EXTENSION IF NOT EXISTS test_ext_reloc;
SELECT extname, extowner = (SELECT oid FROM qx_authid WHERE rolname = current_user) AS mine,
       (SELECT nspname FROM qx_namespace n WHERE n.oid = extnamespace) AS schema, extrelocatable, extversion, extconfig, extcondition
  FROM qx_extension;
SELECT classid::regclass, refclassid::regclass, deptype
  FROM qx_depend WHERE refobjid = (SELECT oid FROM qx_extension WHERE extname = 'test_ext_reloc')
  ORDER BY 1;
SELECT reloc_version();
DROP FUNCTION reloc_version();
DROP DOMAIN reloc_dom;
SELECT obj_description(oid, 'qx_extension') FROM qx_extension;

-- UPDATE: to the installed version only the notice; 1.0 to 2.0 is the
-- single step 2.0; no path is an error.
ALTER EXTENSION test_ext_reloc UPDATE TO '1.0';
ALTER EXTENSION test_ext_reloc UPDATE;
ALTER EXTENSION test_ext_reloc UPDATE TO '3.0';
ALTER EXTENSION test_ext_reloc UPDATE TO '2.0';
SELECT reloc_version(), (SELECT extversion FROM qx_extension WHERE extname = 'test_ext_reloc');

-- SET SCHEMA moves every member of a relocatable extension.
CREATE SCHEMA ext_moved;
ALTER EXTENSION test_ext_reloc SET SCHEMA ext_moved;
SELECT (SELECT nspname FROM qx_namespace n WHERE n.oid = extnamespace) AS schema FROM qx_extension WHERE extname = 'test_ext_reloc';
SELECT ext_moved.reloc_version(), 7::ext_moved.reloc_dom;
SELECT proname, (SELECT nspname FROM qx_namespace n WHERE n.oid = pronamespace) AS schema FROM qx_proc WHERE proname = 'reloc_version';
ALTER EXTENSION test_ext_reloc SET SCHEMA nosuch;
ALTER EXTENSION nosuch SET SCHEMA public;

-- A fixed-schema extension: \echo lines emptied, @extschema@ the quoted
-- schema, MODULE_PATHNAME as written; configuration tables listed.
CREATE SCHEMA "Fixed Schema";
CREATE EXTENSION test_ext_fixed SCHEMA "Fixed Schema";
SELECT "Fixed Schema".fixed_where();
SELECT extname, extconfig::regclass[], extcondition FROM qx_extension WHERE extname = 'test_ext_fixed';
ALTER EXTENSION test_ext_fixed SET SCHEMA public;
-- ADD / DROP of members; a table leaving the extension leaves the
-- configuration list too.
CREATE TABLE ext_loose (a int4);
ALTER EXTENSION test_ext_fixed ADD TABLE ext_loose;
ALTER EXTENSION test_ext_reloc ADD TABLE ext_loose;
ALTER EXTENSION test_ext_reloc DROP TABLE ext_loose;
ALTER EXTENSION test_ext_fixed DROP TABLE ext_loose;
ALTER EXTENSION test_ext_fixed DROP TABLE "Fixed Schema".fixed_config;
DROP TABLE "Fixed Schema".fixed_data;
SELECT extname, extconfig::regclass[], extcondition FROM qx_extension WHERE extname = 'test_ext_fixed';
ALTER EXTENSION test_ext_fixed DROP TABLE "Fixed Schema".fixed_data;
SELECT extname, extconfig, extcondition FROM qx_extension WHERE extname = 'test_ext_fixed';
ALTER EXTENSION test_ext_fixed ADD SCHEMA "Fixed Schema";
SELECT qx_extension_config_dump('ext_loose', '');

-- Required extensions: their schemas follow the target on the search path.
CREATE EXTENSION test_ext_req VERSION '2.0';
CREATE EXTENSION test_ext_req;
SELECT * FROM req_seen;
SELECT refobjid = (SELECT oid FROM qx_extension WHERE extname = 'test_ext_fixed') AS on_fixed
  FROM qx_depend
  WHERE objid = (SELECT oid FROM qx_extension WHERE extname = 'test_ext_req') AND refclassid = 'qx_extension'::regclass;
DROP EXTENSION test_ext_fixed;
DROP EXTENSION test_ext_fixed CASCADE;
SELECT extname FROM qx_extension ORDER BY 1;
DROP TABLE "Fixed Schema".fixed_config;
DROP TABLE "Fixed Schema".fixed_data;

-- FROM: the path 0, 1, 2 runs e--0--1, records 1, then the update to 2.
CREATE EXTENSION test_ext_from FROM '2';
CREATE EXTENSION test_ext_from FROM '0';
SELECT * FROM from_log;
SELECT extversion FROM qx_extension WHERE extname = 'test_ext_from';
DROP EXTENSION test_ext_from;
SELECT count(*) FROM qx_class WHERE relname = 'from_log';

-- Scripts: transaction control is refused and nothing remains; a script
-- cannot drop its own extension; DROP IF EXISTS.
CREATE EXTENSION test_ext_begin;
SELECT count(*) FROM qx_class WHERE relname LIKE 'begin_%';
SELECT count(*) FROM qx_extension WHERE extname = 'test_ext_begin';
CREATE EXTENSION test_ext_selfdrop;
DROP EXTENSION IF EXISTS test_ext_selfdrop;
DROP EXTENSION test_ext_selfdrop;

-- Rights: a superuser-only extension; the owner check of ALTER.
CREATE ROLE regress_ext_user;
GRANT CREATE ON SCHEMA ext_moved TO regress_ext_user;
SET ROLE regress_ext_user;
CREATE EXTENSION test_ext_two;
CREATE EXTENSION test_ext_two VERSION '1.1' FROM '1.0';
ALTER EXTENSION test_ext_reloc UPDATE TO '2.0';
ALTER EXTENSION test_ext_reloc SET SCHEMA public;
CREATE EXTENSION test_ext_fixed;
RESET ROLE;
SELECT extname, extowner = (SELECT oid FROM qx_authid WHERE rolname = 'regress_ext_user') AS users
  FROM qx_extension WHERE extname = 'test_ext_fixed';
DROP EXTENSION test_ext_fixed;
-- REASSIGN OWNED hands extensions to the new role.
CREATE ROLE regress_ext_user2;
SET ROLE regress_ext_user;
CREATE EXTENSION "test_ext-dash";
RESET ROLE;
REASSIGN OWNED BY regress_ext_user TO regress_ext_user2;
SELECT extname, extowner = (SELECT oid FROM qx_authid WHERE rolname = 'regress_ext_user2') AS users2
  FROM qx_extension WHERE extname = 'test_ext-dash';
DROP EXTENSION "test_ext-dash";
DROP ROLE regress_ext_user2;

-- A member table moves with its row type, indexes, owned sequence (a
-- member too) and constraints.
CREATE EXTENSION test_ext_table;
ALTER EXTENSION test_ext_table SET SCHEMA ext_moved;
SELECT c.relname, c.relkind, n.nspname FROM qx_class c JOIN qx_namespace n ON n.oid = c.relnamespace
  WHERE c.relname LIKE 'tab_items%' ORDER BY c.relname;
SELECT t.typname, n.nspname FROM qx_type t JOIN qx_namespace n ON n.oid = t.typnamespace
  WHERE t.typname LIKE '%tab_items' ORDER BY 1;
SELECT conname, n.nspname FROM qx_constraint c JOIN qx_namespace n ON n.oid = c.connamespace
  WHERE conrelid = 'ext_moved.tab_items'::regclass ORDER BY 1;
INSERT INTO ext_moved.tab_items (label) VALUES ('a') RETURNING id, label;
INSERT INTO ext_moved.tab_items (label) VALUES ('a');
DROP EXTENSION test_ext_table;

DROP EXTENSION test_ext_reloc;
SELECT count(*) FROM qx_proc WHERE proname = 'reloc_version';
DROP SCHEMA ext_moved;
DROP SCHEMA "Fixed Schema";
DROP ROLE regress_ext_user;
SELECT count(*) FROM qx_extension;
