--
-- The information schema over a fixture of two schemas: each view checked
-- against the catalogs it is built on, and its rows hidden from a role that
-- holds no privilege on the objects.
--
\set VERBOSITY terse
CREATE ROLE regress_is_reader;
CREATE ROLE regress_is_nobody;
CREATE SCHEMA is_a;
CREATE SCHEMA is_b;
CREATE TYPE is_a.mood AS ENUM ('sad', 'happy');
CREATE TABLE is_a.parent (
    k1 int,
    k2 int,
    name varchar(10) NOT NULL,
    amount numeric(12,3) DEFAULT 1.5,
    gone text,
    tags int4[],
    m is_a.mood,
    stamp timestamp(3),
    note text DEFAULT 'x' || 'y',
    PRIMARY KEY (k1, k2),
    CONSTRAINT parent_name_key UNIQUE (name),
    CONSTRAINT parent_amount_check CHECK (amount > 0)
);
ALTER TABLE is_a.parent DROP COLUMN gone;
CREATE TABLE is_b.child (
    id int PRIMARY KEY,
    p1 int,
    p2 int,
    CONSTRAINT child_parent_fkey FOREIGN KEY (p2, p1) REFERENCES is_a.parent (k2, k1)
        ON UPDATE CASCADE
);
CREATE VIEW is_b.big AS SELECT k1, name FROM is_a.parent WHERE amount > 1;
CREATE SEQUENCE is_b.seq START 5 INCREMENT 2 MAXVALUE 100 CYCLE;
CREATE TRIGGER child_suppress BEFORE INSERT OR UPDATE ON is_b.child
    FOR EACH ROW WHEN (NEW.id > 0) EXECUTE PROCEDURE suppress_redundant_updates_trigger();
CREATE FUNCTION is_b.addsub(a int, b int, OUT total int, OUT diff int)
    AS 'SELECT $1 + $2, $1 - $2' LANGUAGE sql;
CREATE FUNCTION is_b.twice(numeric) RETURNS numeric AS 'SELECT $1 * 2' LANGUAGE sql;
GRANT USAGE ON SCHEMA is_a, is_b TO regress_is_reader;
GRANT SELECT ON is_a.parent TO regress_is_reader WITH GRANT OPTION;
GRANT INSERT (id, p1) ON is_b.child TO regress_is_reader;
REVOKE ALL ON FUNCTION is_b.addsub(int, int) FROM PUBLIC;
REVOKE ALL ON FUNCTION is_b.twice(numeric) FROM PUBLIC;

-- The catalog name and the version mkcluster wrote.
SELECT catalog_name = current_database() AS is_here FROM information_schema.information_schema_catalog_name;
SELECT character_value FROM information_schema.sql_implementation_info
 WHERE implementation_info_name = 'DBMS VERSION';

-- Schemas.
SELECT schema_name, schema_owner = current_user AS mine
  FROM information_schema.schemata WHERE schema_name LIKE 'is\_%' ORDER BY 1;

-- Columns, one row per column left: the dropped one is absent, positions are attnum.
SELECT column_name, ordinal_position, is_nullable, data_type, character_maximum_length AS len,
       numeric_precision AS prec, numeric_scale AS scale, datetime_precision AS dtp,
       column_default, udt_schema, udt_name
  FROM information_schema.columns
 WHERE table_schema = 'is_a' AND table_name = 'parent'
 ORDER BY ordinal_position;
-- Every column row agrees with qx_attribute, qx_type and the deparsed default.
SELECT count(*) AS mismatches
  FROM information_schema.columns c
  FULL JOIN (SELECT n.nspname, r.relname, a.attname, a.attnum, a.attnotnull,
                    qx_get_expr(d.adbin, d.adrelid) AS def, t.typname
               FROM qx_attribute a
               JOIN qx_class r ON r.oid = a.attrelid
               JOIN qx_namespace n ON n.oid = r.relnamespace
               JOIN qx_type t ON t.oid = a.atttypid
               LEFT JOIN qx_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
              WHERE n.nspname IN ('is_a', 'is_b') AND r.relkind IN ('r', 'v')
                AND a.attnum > 0 AND NOT a.attisdropped) q
    ON q.nspname = c.table_schema AND q.relname = c.table_name AND q.attname = c.column_name
 WHERE (c.table_schema IN ('is_a', 'is_b') OR q.attname IS NOT NULL)
   AND (c.column_name IS NULL OR q.attname IS NULL
        OR c.ordinal_position <> q.attnum
        OR (c.is_nullable = 'NO') <> q.attnotnull
        OR c.column_default IS DISTINCT FROM q.def
        OR c.udt_name <> q.typname);

-- Tables and views.
SELECT table_schema, table_name, table_type, is_insertable_into
  FROM information_schema.tables WHERE table_schema LIKE 'is\_%' ORDER BY 1, 2;
SELECT table_name, view_definition = qx_get_viewdef('is_b.big'::regclass) AS deparsed,
       check_option, is_updatable, is_insertable_into
  FROM information_schema.views WHERE table_schema = 'is_b';
SELECT view_name, table_schema, table_name FROM information_schema.view_table_usage
 WHERE view_schema = 'is_b';
SELECT view_name, table_name, column_name FROM information_schema.view_column_usage
 WHERE view_schema = 'is_b' ORDER BY column_name;

-- Constraints: one row per qx_constraint row, and a CHECK row per NOT NULL column.
SELECT table_name, constraint_type, is_deferrable, initially_deferred,
       CASE WHEN constraint_name LIKE '%\_not\_null' THEN 'not null' ELSE constraint_name END AS name
  FROM information_schema.table_constraints
 WHERE table_schema LIKE 'is\_%' ORDER BY 1, 2, 5;
SELECT (SELECT count(*) FROM information_schema.table_constraints WHERE table_schema LIKE 'is\_%')
     = (SELECT count(*) FROM qx_constraint c JOIN qx_namespace n ON n.oid = c.connamespace
         WHERE n.nspname LIKE 'is\_%' AND c.contype IN ('p', 'u', 'f', 'c') AND c.conrelid <> 0)
     + (SELECT count(*) FROM qx_attribute a JOIN qx_class r ON r.oid = a.attrelid
         JOIN qx_namespace n ON n.oid = r.relnamespace
         WHERE n.nspname LIKE 'is\_%' AND r.relkind = 'r' AND a.attnum > 0 AND a.attnotnull
           AND NOT a.attisdropped) AS counts_agree;
SELECT constraint_name, check_clause FROM information_schema.check_constraints
 WHERE constraint_schema = 'is_a' AND constraint_name NOT LIKE '%\_not\_null';
SELECT table_name, constraint_name, column_name, ordinal_position, position_in_unique_constraint
  FROM information_schema.key_column_usage
 WHERE table_schema LIKE 'is\_%' ORDER BY 1, 2, 4;
SELECT constraint_name, unique_constraint_schema, unique_constraint_name,
       match_option, update_rule, delete_rule
  FROM information_schema.referential_constraints WHERE constraint_schema = 'is_b';
SELECT table_name, column_name, constraint_name FROM information_schema.constraint_column_usage
 WHERE table_schema LIKE 'is\_%' ORDER BY 3, 2;
SELECT table_name, constraint_name FROM information_schema.constraint_table_usage
 WHERE table_schema LIKE 'is\_%' ORDER BY 2;

-- Sequences and triggers (one row per event).
SELECT sequence_name, data_type, start_value, minimum_value, maximum_value, increment, cycle_option
  FROM information_schema.sequences WHERE sequence_schema = 'is_b';
SELECT trigger_name, event_manipulation, event_object_table, action_orientation, action_timing,
       action_condition, action_statement
  FROM information_schema.triggers WHERE trigger_schema = 'is_b' ORDER BY 2;

-- Routines and their parameters in order.
SELECT routine_name, routine_type, data_type, routine_body, routine_definition, external_language,
       is_deterministic, specific_name = routine_name || '_' || CAST(p.oid AS text) AS specific_is_name_oid
  FROM information_schema.routines r
  JOIN qx_proc p ON p.proname = r.routine_name AND p.pronamespace = (SELECT oid FROM qx_namespace WHERE nspname = 'is_b')
 WHERE routine_schema = 'is_b' ORDER BY 1;
SELECT r.routine_name, p.ordinal_position, p.parameter_mode, p.parameter_name, p.data_type
  FROM information_schema.parameters p
  JOIN information_schema.routines r USING (specific_schema, specific_name)
 WHERE p.specific_schema = 'is_b' ORDER BY 1, 2;
SELECT object_name LIKE 'parent' AS of_parent, object_type, collection_type_identifier, data_type
  FROM information_schema.element_types WHERE object_schema = 'is_a';

-- Domains of the information schema itself.
SELECT domain_name, data_type, character_maximum_length FROM information_schema.domains
 WHERE domain_schema = 'information_schema' ORDER BY 1;
SELECT constraint_name, domain_name FROM information_schema.domain_constraints
 WHERE domain_schema = 'information_schema' ORDER BY 1;
SELECT count(*) AS one FROM information_schema.character_sets;

-- Privileges: the owner's implicit ones and the grant with its grant option.
SELECT grantee, table_name, privilege_type, is_grantable
  FROM information_schema.table_privileges
 WHERE table_schema LIKE 'is\_%' AND grantee <> current_user ORDER BY 1, 2, 3;
SELECT count(*) = 7 AS owner_has_seven FROM information_schema.table_privileges
 WHERE table_schema = 'is_a' AND table_name = 'parent' AND grantee = current_user
   AND is_grantable = 'YES';
SELECT grantee, table_name, column_name, privilege_type, is_grantable
  FROM information_schema.column_privileges
 WHERE table_schema = 'is_b' AND grantee = 'regress_is_reader' ORDER BY 3;
SELECT routine_name, privilege_type, is_grantable FROM information_schema.routine_privileges
 WHERE routine_schema = 'is_b' ORDER BY 1;
SELECT count(*) > 0 AS has_own FROM information_schema.role_table_grants
 WHERE table_schema = 'is_a';

-- Roles.
GRANT regress_is_reader TO regress_is_nobody WITH ADMIN OPTION;
SET ROLE regress_is_nobody;
SELECT role_name FROM information_schema.enabled_roles ORDER BY 1;
SELECT grantee, role_name, is_grantable FROM information_schema.applicable_roles ORDER BY 1;
SELECT grantee, role_name FROM information_schema.administrable_role_authorizations;
RESET ROLE;
REVOKE regress_is_reader FROM regress_is_nobody;

-- A role with some privileges sees the objects it holds them on, and only
-- its own columns' rows of a table it holds only column privileges on.
SET ROLE regress_is_reader;
SELECT table_schema, table_name FROM information_schema.tables
 WHERE table_schema LIKE 'is\_%' ORDER BY 1, 2;
SELECT table_name, column_name FROM information_schema.columns
 WHERE table_schema = 'is_b' ORDER BY 1, 2;
SELECT table_name, view_definition FROM information_schema.views WHERE table_schema LIKE 'is\_%';
SELECT count(*) AS routines FROM information_schema.routines WHERE routine_schema = 'is_b';
RESET ROLE;

-- A role with no privilege sees none of the fixture's objects.
SET ROLE regress_is_nobody;
SELECT count(*) AS schemata FROM information_schema.schemata WHERE schema_name LIKE 'is\_%';
SELECT count(*) AS tables FROM information_schema.tables WHERE table_schema LIKE 'is\_%';
SELECT count(*) AS columns FROM information_schema.columns WHERE table_schema LIKE 'is\_%';
SELECT count(*) AS views FROM information_schema.views WHERE table_schema LIKE 'is\_%';
SELECT count(*) AS constraints FROM information_schema.table_constraints WHERE table_schema LIKE 'is\_%';
SELECT count(*) AS keys FROM information_schema.key_column_usage WHERE table_schema LIKE 'is\_%';
SELECT count(*) AS sequences FROM information_schema.sequences WHERE sequence_schema LIKE 'is\_%';
SELECT count(*) AS triggers FROM information_schema.triggers WHERE trigger_schema LIKE 'is\_%';
SELECT count(*) AS routines FROM information_schema.routines WHERE routine_schema LIKE 'is\_%';
SELECT count(*) AS privileges FROM information_schema.table_privileges WHERE table_schema LIKE 'is\_%';
RESET ROLE;

-- Foreign data: the wrapper, server and table with their options; a user
-- mapping's options only for the mapped role, the server's owner and superusers.
CREATE FOREIGN DATA WRAPPER is_w OPTIONS (mode 'fast');
CREATE SERVER is_s FOREIGN DATA WRAPPER is_w OPTIONS (host 'h1');
CREATE FOREIGN TABLE is_b.ft (x int) SERVER is_s OPTIONS (file 'f.csv');
CREATE USER MAPPING FOR regress_is_reader SERVER is_s OPTIONS (password 'pw');
GRANT USAGE ON FOREIGN SERVER is_s TO regress_is_nobody;
SELECT foreign_data_wrapper_name, option_name, option_value FROM information_schema.foreign_data_wrapper_options
 WHERE foreign_data_wrapper_name = 'is_w';
SELECT foreign_server_name, foreign_data_wrapper_name FROM information_schema.foreign_servers
 WHERE foreign_server_name = 'is_s';
SELECT option_name, option_value FROM information_schema.foreign_server_options
 WHERE foreign_server_name = 'is_s';
SELECT foreign_table_name, foreign_server_name FROM information_schema.foreign_tables
 WHERE foreign_table_schema = 'is_b';
SELECT option_name, option_value FROM information_schema.foreign_table_options
 WHERE foreign_table_schema = 'is_b';
SELECT table_name, table_type FROM information_schema.tables WHERE table_name = 'ft';
SELECT authorization_identifier, foreign_server_name FROM information_schema.user_mappings
 WHERE foreign_server_name = 'is_s';
SELECT authorization_identifier, option_name, option_value FROM information_schema.user_mapping_options
 WHERE foreign_server_name = 'is_s';
SELECT object_name, object_type, grantee FROM information_schema.usage_privileges
 WHERE object_name = 'is_s' AND grantee = 'regress_is_nobody';
SET ROLE regress_is_nobody;
SELECT authorization_identifier, option_name, option_value FROM information_schema.user_mapping_options
 WHERE foreign_server_name = 'is_s';
SELECT count(*) AS wrappers FROM information_schema.foreign_data_wrappers WHERE foreign_data_wrapper_name = 'is_w';
RESET ROLE;
SET ROLE regress_is_reader;
SELECT authorization_identifier, option_name, option_value FROM information_schema.user_mapping_options
 WHERE foreign_server_name = 'is_s';
RESET ROLE;
DROP USER MAPPING FOR regress_is_reader SERVER is_s;
DROP FOREIGN TABLE is_b.ft;
DROP SERVER is_s;
DROP FOREIGN DATA WRAPPER is_w;

-- The implementation tables are loaded: the features list by mkcluster,
-- one row per line of sql_features.txt.
SELECT count(*) AS features, sum(CASE WHEN is_supported IN ('YES', 'NO') THEN 0 ELSE 1 END) AS bad
  FROM information_schema.sql_features;
SELECT feature_name, sub_feature_name, is_supported FROM information_schema.sql_features
 WHERE feature_id IN ('E011', 'F021') AND sub_feature_id IN ('', '01') ORDER BY feature_id, sub_feature_id;
-- Nothing of the information schema is pinned: it was made after the pins.
SELECT count(*) AS pinned FROM qx_depend d
 WHERE d.deptype = 'p'
   AND ((d.classid = 'qx_namespace'::regclass
         AND d.objid = (SELECT oid FROM qx_namespace WHERE nspname = 'information_schema'))
        OR (d.classid = 'qx_class'::regclass AND d.objid IN
            (SELECT c.oid FROM qx_class c JOIN qx_namespace n ON n.oid = c.relnamespace
              WHERE n.nspname = 'information_schema')));
SELECT sizing_name, supported_value FROM information_schema.sql_sizing
 WHERE sizing_id IN (30, 101) ORDER BY 1;

DROP SCHEMA is_a, is_b CASCADE;
DROP ROLE regress_is_reader;
DROP ROLE regress_is_nobody;
