--
-- Built-in functions reached by their SQL names: parameters, privilege
-- items, zone tables, name casts, the storage manager type, aggregates and
-- the access methods' entry points
--
-- current_setting and set_config, local and not
SELECT current_setting('work_mem');
SELECT set_config('work_mem', '8MB', false);
SELECT current_setting('work_mem');
BEGIN;
SELECT set_config('work_mem', '2MB', true);
SHOW work_mem;
COMMIT;
SHOW work_mem;
BEGIN;
SELECT set_config('work_mem', '3MB', false);
ROLLBACK;
SHOW work_mem;
SELECT set_config('work_mem', NULL, NULL);
SHOW work_mem;
SELECT set_config(NULL, '1MB', false);
SELECT current_setting(NULL) IS NULL AS strict_null;
SELECT current_setting('no_such_parameter');
SELECT set_config('work_mem', '1', false);
-- show_all_settings: the sixteen columns, one integer and one enumeration row
SELECT * FROM show_all_settings() WHERE false;
SELECT name, setting, unit, category, vartype, context, source, min_val, max_val, enumvals, boot_val, reset_val,
       sourcefile, sourceline
  FROM show_all_settings() WHERE name IN ('work_mem', 'client_min_messages') ORDER BY name;
SELECT count(*) = count(DISTINCT name) AS names_unique FROM show_all_settings();
-- privilege items: aclexplode of a table's ACL, makeaclitem, aclcontains
CREATE ROLE builtin_calls_role;
CREATE TABLE builtin_calls_t (a int);
GRANT SELECT ON builtin_calls_t TO PUBLIC;
GRANT INSERT, UPDATE ON builtin_calls_t TO builtin_calls_role WITH GRANT OPTION;
GRANT DELETE ON builtin_calls_t TO builtin_calls_role;
SELECT CASE WHEN x.grantor = o.oid THEN 'owner' END AS grantor,
       CASE WHEN x.grantee = 0 THEN 'PUBLIC' WHEN x.grantee = o.oid THEN 'owner' ELSE r.rolname END AS grantee,
       x.privilege_type, x.is_grantable
  FROM aclexplode((SELECT relacl FROM qx_class WHERE relname = 'builtin_calls_t')) x
  JOIN qx_authid o ON o.rolname = current_user
  LEFT JOIN qx_authid r ON r.oid = x.grantee;
SELECT * FROM aclexplode('{}'::aclitem[]);
SELECT makeaclitem(r.oid, r.oid, 'update', true) AS w_grantable,
       makeaclitem(0, r.oid, 'Temp', false) AS public_temp,
       makeaclitem(0, r.oid, 'RULE', false) AS no_bit
  FROM qx_authid r WHERE rolname = 'builtin_calls_role';
SELECT makeaclitem(0, 0, 'SELEKT', false);
SELECT aclcontains(c.relacl, makeaclitem(r.oid, o.oid, 'UPDATE', true)) AS update_grantable,
       aclcontains(c.relacl, makeaclitem(r.oid, o.oid, 'DELETE', false)) AS delete_plain,
       aclcontains(c.relacl, makeaclitem(r.oid, o.oid, 'DELETE', true)) AS delete_grantable,
       aclcontains(c.relacl, makeaclitem(r.oid, r.oid, 'UPDATE', false)) AS other_grantor,
       aclcontains(c.relacl, makeaclitem(0, o.oid, 'SELECT', false)) AS public_select
  FROM qx_class c, qx_authid r, qx_authid o
 WHERE c.relname = 'builtin_calls_t' AND r.rolname = 'builtin_calls_role' AND o.rolname = current_user;
SELECT aclitem_eq(makeaclitem(0, 0, 'SELECT', false), makeaclitem(0, 0, 'select', false)) AS same,
       aclitem_eq(makeaclitem(0, 0, 'SELECT', false), makeaclitem(0, 0, 'SELECT', true)) AS other_mask,
       hash_aclitem(makeaclitem(0, 0, 'SELECT', true)) AS hash;
SELECT acldefault('d', r.oid) AS database_default, acldefault('r', r.oid) AS table_default
  FROM qx_authid r WHERE rolname = 'builtin_calls_role';
SELECT acldefault('z', 0);
SELECT aclinsert('{}'::aclitem[], makeaclitem(0, 0, 'SELECT', false));
SELECT aclremove('{}'::aclitem[], makeaclitem(0, 0, 'SELECT', false));
DROP TABLE builtin_calls_t;
DROP ROLE builtin_calls_role;
-- the zone abbreviation and zone name tables
SELECT abbrev, utc_offset, is_dst FROM qx_timezone_abbrevs() WHERE abbrev IN ('EST', 'EDT', 'NST', 'UTC')
 ORDER BY abbrev;
SELECT count(*) = count(DISTINCT abbrev) AS abbrevs_unique, bool_and(abbrev = upper(abbrev)) AS upper_case
  FROM qx_timezone_abbrevs();
SELECT name, abbrev, utc_offset, is_dst FROM qx_timezone_names() WHERE name IN ('UTC', 'Asia/Kolkata')
 ORDER BY name;
-- name and varchar by their function names (varchar( alone begins a type name)
SELECT name('abc'::varchar) AS n, qx_typeof(name('abc'::varchar)) AS n_type,
       "varchar"('abc'::name) AS v, qx_typeof("varchar"('abc'::name)) AS v_type;
SELECT length(name(repeat('x', 70)::varchar)) AS cut_to_63;
-- the storage manager type
SELECT 'magnetic disk'::smgr AS manager, smgreq('magnetic disk', 'magnetic disk') AS eq,
       smgrne('magnetic disk', 'magnetic disk') AS ne;
SELECT 'tape'::smgr;
-- aggregates over the bitwise, tid, character and xml steps
SELECT bit_and(x::int2) AS and2, bit_or(x::int2) AS or2, bit_and(x) AS and4, bit_or(x) AS or4,
       bit_and(x::int8) AS and8, bit_or(x::int8) AS or8
  FROM (VALUES (12), (10), (NULL)) v(x);
SELECT bit_and(b) AS and_bits, bit_or(b) AS or_bits FROM (VALUES (B'1100'), (B'1010')) v(b);
SELECT bit_and(x) IS NULL AS empty_is_null FROM (VALUES (1)) v(x) WHERE false;
SELECT max(t), min(t) FROM (VALUES ('(1,9)'::tid), ('(2,1)'::tid), ('(0,5)'::tid)) v(t);
SELECT max(c), min(c) FROM (VALUES ('b'::char(3)), ('a'), ('c')) v(c);
SELECT xmlagg(x) FROM (VALUES ('<a/>'::xml), (NULL), ('<b/>'::xml)) v(x);
-- the access methods' entry points are catalog functions now
SELECT a.amname, p.proname, p.prorettype::regtype AS result, p.pronargs
  FROM qx_am a JOIN qx_proc p ON p.oid IN (a.aminsert, a.amgettuple, a.amoptions)
 WHERE a.amname IN ('btree', 'hash') ORDER BY a.amname, p.oid;
-- the write-ahead log functions are reached by name
SELECT qx_xlog_location_diff('0/2', '0/1');
SELECT qx_is_in_recovery();
