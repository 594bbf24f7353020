--
-- The information schema, created in template1 by mkcluster.
--
-- The whole file is run as one command text. Every view shows an object
-- only to its owner (or a member of the owner role), to roles holding some
-- privilege on it, and to superusers. The support functions and the
-- helper views whose names begin with "_qx_" are chosen names.
--

CREATE SCHEMA information_schema;
GRANT USAGE ON SCHEMA information_schema TO PUBLIC;
SET search_path TO information_schema, qx_catalog;


-- Support functions: the SQL type properties of a type and type modifier.
-- Domains are looked through by the callers (_qx_truetypid/_qx_truetypmod).

CREATE FUNCTION _qx_truetypid(atttypid oid, typtype "char", typbasetype oid) RETURNS oid
    LANGUAGE sql IMMUTABLE STRICT
    AS 'SELECT CASE WHEN $2 = ''d'' THEN $3 ELSE $1 END';

CREATE FUNCTION _qx_truetypmod(atttypmod int4, typtype "char", typtypmod int4) RETURNS int4
    LANGUAGE sql IMMUTABLE STRICT
    AS 'SELECT CASE WHEN $2 = ''d'' THEN $3 ELSE $1 END';

-- The most bytes one character takes in the database encoding.
CREATE FUNCTION _qx_encoding_max_length() RETURNS int4
    LANGUAGE sql STABLE
    AS $$SELECT CASE getdatabaseencoding()
        WHEN 'UTF8' THEN 4 WHEN 'EUC_TW' THEN 4 WHEN 'MULE_INTERNAL' THEN 4
        WHEN 'GB18030' THEN 4
        WHEN 'EUC_JP' THEN 3 WHEN 'EUC_JIS_2004' THEN 3 WHEN 'EUC_CN' THEN 3
        WHEN 'EUC_KR' THEN 3 WHEN 'JOHAB' THEN 3
        WHEN 'SJIS' THEN 2 WHEN 'SHIFT_JIS_2004' THEN 2 WHEN 'BIG5' THEN 2
        WHEN 'GBK' THEN 2 WHEN 'UHC' THEN 2
        ELSE 1 END$$;

CREATE FUNCTION _qx_char_max_length(typid oid, typmod int4) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT
    AS $$SELECT
        CASE WHEN $2 = -1 THEN null
             WHEN $1 IN (1042, 1043) THEN $2 - 4
             WHEN $1 IN (1560, 1562) THEN $2
             ELSE null
        END$$;

CREATE FUNCTION _qx_char_octet_length(typid oid, typmod int4) RETURNS integer
    LANGUAGE sql STABLE STRICT
    AS $$SELECT
        CASE WHEN $1 IN (25, 1042, 1043)
             THEN CASE WHEN $2 = -1 THEN 1073741824
                       ELSE ($2 - 4) * information_schema._qx_encoding_max_length() END
             ELSE null
        END$$;

CREATE FUNCTION _qx_numeric_precision(typid oid, typmod int4) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT
    AS $$SELECT
        CASE $1
             WHEN 21 THEN 16
             WHEN 23 THEN 32
             WHEN 20 THEN 64
             WHEN 1700 THEN CASE WHEN $2 = -1 THEN null
                                 ELSE (($2 - 4) >> 16) & 65535 END
             WHEN 700 THEN 24
             WHEN 701 THEN 53
             ELSE null
        END$$;

CREATE FUNCTION _qx_numeric_precision_radix(typid oid, typmod int4) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT
    AS $$SELECT
        CASE WHEN $1 IN (21, 23, 20, 700, 701) THEN 2
             WHEN $1 = 1700 THEN 10
             ELSE null
        END$$;

CREATE FUNCTION _qx_numeric_scale(typid oid, typmod int4) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT
    AS $$SELECT
        CASE WHEN $1 IN (21, 23, 20) THEN 0
             WHEN $1 = 1700 THEN CASE WHEN $2 = -1 THEN null
                                      ELSE ($2 - 4) & 65535 END
             ELSE null
        END$$;

CREATE FUNCTION _qx_datetime_precision(typid oid, typmod int4) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT
    AS $$SELECT
        CASE WHEN $1 = 1082 THEN 0
             WHEN $1 IN (1083, 1114, 1184, 1266)
                 THEN CASE WHEN $2 < 0 THEN 6 ELSE $2 END
             WHEN $1 = 1186
                 THEN CASE WHEN $2 < 0 OR $2 & 65535 = 65535 THEN 6 ELSE $2 & 65535 END
             ELSE null
        END$$;

-- The fields of an interval type ("DAY TO SECOND" ...), read off its name.
CREATE FUNCTION _qx_interval_type(typid oid, mod int4) RETURNS text
    LANGUAGE sql STABLE STRICT
    AS $$SELECT
        CASE WHEN $1 = 1186
             THEN upper(substring(format_type($1, $2) from 'interval[()0-9]* ([a-z ]+)'))
             ELSE null
        END$$;

-- The data type column: the SQL name for built-in types, 'ARRAY' for an
-- array type, 'USER-DEFINED' for the rest.
CREATE FUNCTION _qx_data_type(typid oid, typmod int4) RETURNS text
    LANGUAGE sql STABLE STRICT
    AS $$SELECT
        CASE WHEN t.typelem <> 0 AND t.typlen = -1 THEN 'ARRAY'
             WHEN t.typnamespace = 11 THEN format_type(t.oid, null)
             ELSE 'USER-DEFINED'
        END
        FROM qx_catalog.qx_type t WHERE t.oid = $1$$;

-- The name a NOT NULL column's check is shown under:
-- <schema oid>_<table oid>_<column number>_not_null.
CREATE FUNCTION _qx_not_null_name(nsp oid, rel oid, attnum int2) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT
    AS $$SELECT CAST($1 AS text) || '_' || CAST($2 AS text) || '_' || CAST($3 AS text) || '_not_null'$$;

-- An object is visible when the current user has the privileges of its owner.
CREATE FUNCTION _qx_is_owner(owner oid) RETURNS boolean
    LANGUAGE sql STABLE STRICT
    AS $$SELECT qx_catalog.qx_has_role($1, 'USAGE')$$;


-- The domains of the information schema.

CREATE DOMAIN cardinal_number AS integer
    CONSTRAINT cardinal_number_domain_check CHECK (value >= 0);

CREATE DOMAIN character_data AS character varying;

CREATE DOMAIN sql_identifier AS character varying;

CREATE DOMAIN time_stamp AS timestamp(2) with time zone
    DEFAULT current_timestamp(2);

CREATE DOMAIN yes_or_no AS character varying(3)
    CONSTRAINT yes_or_no_check CHECK (value IN ('YES', 'NO'));


-- The catalog this database is.
CREATE VIEW information_schema_catalog_name AS
    SELECT CAST(current_database() AS sql_identifier) AS catalog_name;


-- The tables the implementation describes itself in.

CREATE TABLE sql_features (
    feature_id          character_data,
    feature_name        character_data,
    sub_feature_id      character_data,
    sub_feature_name    character_data,
    is_supported        yes_or_no,
    is_verified_by      character_data,
    comments            character_data
) WITHOUT OIDS;

CREATE TABLE sql_implementation_info (
    implementation_info_id      character_data,
    implementation_info_name    character_data,
    integer_value               cardinal_number,
    character_value             character_data,
    comments                    character_data
) WITHOUT OIDS;

INSERT INTO sql_implementation_info VALUES ('10003', 'CATALOG NAME', NULL, 'Y', NULL);
INSERT INTO sql_implementation_info VALUES ('10004', 'COLLATING SEQUENCE', NULL, (SELECT datcollate FROM qx_database WHERE datname = current_database()), NULL);
INSERT INTO sql_implementation_info VALUES ('23', 'CURSOR COMMIT BEHAVIOR', 1, NULL, 'close cursors and retain prepared statements');
INSERT INTO sql_implementation_info VALUES ('2', 'DATA SOURCE NAME', NULL, '', NULL);
INSERT INTO sql_implementation_info VALUES ('17', 'DBMS NAME', NULL, 'Corvex', NULL);
INSERT INTO sql_implementation_info VALUES ('18', 'DBMS VERSION', NULL, '???', NULL); -- set by mkcluster
INSERT INTO sql_implementation_info VALUES ('26', 'DEFAULT TRANSACTION ISOLATION', 2, NULL, 'READ COMMITTED; user-settable');
INSERT INTO sql_implementation_info VALUES ('28', 'IDENTIFIER CASE', 3, NULL, 'stored in mixed case - case sensitive');
INSERT INTO sql_implementation_info VALUES ('85', 'NULL COLLATION', 0, NULL, 'nulls higher than non-nulls');
INSERT INTO sql_implementation_info VALUES ('13', 'SERVER NAME', NULL, '', NULL);
INSERT INTO sql_implementation_info VALUES ('94', 'SPECIAL CHARACTERS', NULL, '', 'all non-ASCII characters allowed');
INSERT INTO sql_implementation_info VALUES ('46', 'TRANSACTION CAPABLE', 2, NULL, 'both DML and DDL');

CREATE TABLE sql_languages (
    sql_language_source         character_data,
    sql_language_year           character_data,
    sql_language_conformance    character_data,
    sql_language_integrity      character_data,
    sql_language_implementation character_data,
    sql_language_binding_style  character_data,
    sql_language_programming_language character_data
) WITHOUT OIDS;

INSERT INTO sql_languages VALUES ('ISO 9075', '1999', 'CORE', NULL, NULL, 'DIRECT', NULL);
INSERT INTO sql_languages VALUES ('ISO 9075', '1999', 'CORE', NULL, NULL, 'EMBEDDED', 'C');
INSERT INTO sql_languages VALUES ('ISO 9075', '2003', 'CORE', NULL, NULL, 'DIRECT', NULL);
INSERT INTO sql_languages VALUES ('ISO 9075', '2003', 'CORE', NULL, NULL, 'EMBEDDED', 'C');

CREATE TABLE sql_packages (
    feature_id      character_data,
    feature_name    character_data,
    is_supported    yes_or_no,
    is_verified_by  character_data,
    comments        character_data
) WITHOUT OIDS;

INSERT INTO sql_packages VALUES ('PKG000', 'Core', 'NO', NULL, '');
INSERT INTO sql_packages VALUES ('PKG001', 'Enhanced datetime facilities', 'YES', NULL, '');
INSERT INTO sql_packages VALUES ('PKG002', 'Enhanced integrity management', 'NO', NULL, '');
INSERT INTO sql_packages VALUES ('PKG003', 'OLAP facilities', 'NO', NULL, '');
INSERT INTO sql_packages VALUES ('PKG004', 'PSM', 'NO', NULL, 'PL/qxSQL is similar.');
INSERT INTO sql_packages VALUES ('PKG005', 'CLI', 'NO', NULL, 'ODBC is similar.');
INSERT INTO sql_packages VALUES ('PKG006', 'Basic object support', 'NO', NULL, '');
INSERT INTO sql_packages VALUES ('PKG007', 'Enhanced object support', 'NO', NULL, '');
INSERT INTO sql_packages VALUES ('PKG008', 'Active database', 'NO', NULL, '');
INSERT INTO sql_packages VALUES ('PKG010', 'OLAP', 'NO', NULL, 'NO');

CREATE TABLE sql_parts (
    feature_id      character_data,
    feature_name    character_data,
    is_supported    yes_or_no,
    is_verified_by  character_data,
    comments        character_data
) WITHOUT OIDS;

INSERT INTO sql_parts VALUES ('1', 'Framework (SQL/Framework)', 'NO', NULL, '');
INSERT INTO sql_parts VALUES ('2', 'Foundation (SQL/Foundation)', 'NO', NULL, '');
INSERT INTO sql_parts VALUES ('3', 'Call-Level Interface (SQL/CLI)', 'NO', NULL, '');
INSERT INTO sql_parts VALUES ('4', 'Persistent Stored Modules (SQL/PSM)', 'NO', NULL, '');
INSERT INTO sql_parts VALUES ('9', 'Management of External Data (SQL/MED)', 'NO', NULL, '');
INSERT INTO sql_parts VALUES ('10', 'Object Language Bindings (SQL/OLB)', 'NO', NULL, '');
INSERT INTO sql_parts VALUES ('11', 'Information and Definition Schema (SQL/Schemata)', 'NO', NULL, '');
INSERT INTO sql_parts VALUES ('13', 'Routines and Types Using the Java Programming Language (SQL/JRT)', 'NO', NULL, '');
INSERT INTO sql_parts VALUES ('14', 'XML-Related Specifications (SQL/XML)', 'YES', NULL, '');

CREATE TABLE sql_sizing (
    sizing_id       cardinal_number,
    sizing_name     character_data,
    supported_value cardinal_number,
    comments        character_data
) WITHOUT OIDS;

-- 0 means no limit; the name lengths follow NAMEDATALEN (64, one byte for the end).
INSERT INTO sql_sizing VALUES (34,    'MAXIMUM CATALOG NAME LENGTH', 63, NULL);
INSERT INTO sql_sizing VALUES (30,    'MAXIMUM COLUMN NAME LENGTH', 63, NULL);
INSERT INTO sql_sizing VALUES (97,    'MAXIMUM COLUMNS IN GROUP BY', 0, NULL);
INSERT INTO sql_sizing VALUES (99,    'MAXIMUM COLUMNS IN ORDER BY', 0, NULL);
INSERT INTO sql_sizing VALUES (100,   'MAXIMUM COLUMNS IN SELECT', 1664, NULL);
INSERT INTO sql_sizing VALUES (101,   'MAXIMUM COLUMNS IN TABLE', 1600, NULL);
INSERT INTO sql_sizing VALUES (1,     'MAXIMUM CONCURRENT ACTIVITIES', 0, NULL);
INSERT INTO sql_sizing VALUES (31,    'MAXIMUM CURSOR NAME LENGTH', 63, NULL);
INSERT INTO sql_sizing VALUES (0,     'MAXIMUM DRIVER CONNECTIONS', NULL, NULL);
INSERT INTO sql_sizing VALUES (10005, 'MAXIMUM IDENTIFIER LENGTH', 63, NULL);
INSERT INTO sql_sizing VALUES (32,    'MAXIMUM SCHEMA NAME LENGTH', 63, NULL);
INSERT INTO sql_sizing VALUES (20000, 'MAXIMUM STATEMENT OCTETS', 0, NULL);
INSERT INTO sql_sizing VALUES (20001, 'MAXIMUM STATEMENT OCTETS DATA', 0, NULL);
INSERT INTO sql_sizing VALUES (20002, 'MAXIMUM STATEMENT OCTETS SCHEMA', 0, NULL);
INSERT INTO sql_sizing VALUES (35,    'MAXIMUM TABLE NAME LENGTH', 63, NULL);
INSERT INTO sql_sizing VALUES (106,   'MAXIMUM TABLES IN SELECT', 0, NULL);
INSERT INTO sql_sizing VALUES (107,   'MAXIMUM USER NAME LENGTH', 63, NULL);
INSERT INTO sql_sizing VALUES (25000, 'MAXIMUM CURRENT DEFAULT TRANSFORM GROUP LENGTH', NULL, NULL);
INSERT INTO sql_sizing VALUES (25001, 'MAXIMUM CURRENT TRANSFORM GROUP LENGTH', NULL, NULL);
INSERT INTO sql_sizing VALUES (25002, 'MAXIMUM CURRENT PATH LENGTH', 0, NULL);
INSERT INTO sql_sizing VALUES (25003, 'MAXIMUM CURRENT ROLE LENGTH', NULL, NULL);
INSERT INTO sql_sizing VALUES (25004, 'MAXIMUM SESSION USER LENGTH', 63, NULL);
INSERT INTO sql_sizing VALUES (25005, 'MAXIMUM SYSTEM USER LENGTH', 63, NULL);

CREATE TABLE sql_sizing_profiles (
    sizing_id       cardinal_number,
    sizing_name     character_data,
    profile_id      character_data,
    required_value  cardinal_number,
    comments        character_data
) WITHOUT OIDS;

GRANT SELECT ON sql_features TO PUBLIC;
GRANT SELECT ON sql_implementation_info TO PUBLIC;
GRANT SELECT ON sql_languages TO PUBLIC;
GRANT SELECT ON sql_packages TO PUBLIC;
GRANT SELECT ON sql_parts TO PUBLIC;
GRANT SELECT ON sql_sizing TO PUBLIC;
GRANT SELECT ON sql_sizing_profiles TO PUBLIC;


-- Roles.

-- The current user and every role it is a member of, directly or not.
CREATE VIEW enabled_roles AS
    SELECT CAST(a.rolname AS sql_identifier) AS role_name
    FROM qx_authid a
    WHERE qx_has_role(a.oid, 'USAGE');

CREATE VIEW applicable_roles AS
    SELECT CAST(a.rolname AS sql_identifier) AS grantee,
           CAST(b.rolname AS sql_identifier) AS role_name,
           CAST(CASE WHEN m.admin_option THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_grantable
    FROM qx_auth_members m
         JOIN qx_authid a ON (m.member = a.oid)
         JOIN qx_authid b ON (m.roleid = b.oid)
    WHERE qx_has_role(a.oid, 'USAGE');

CREATE VIEW administrable_role_authorizations AS
    SELECT *
    FROM applicable_roles
    WHERE is_grantable = 'YES';


-- Schemas.

CREATE VIEW schemata AS
    SELECT CAST(current_database() AS sql_identifier) AS catalog_name,
           CAST(n.nspname AS sql_identifier) AS schema_name,
           CAST(u.rolname AS sql_identifier) AS schema_owner,
           CAST(null AS sql_identifier) AS default_character_set_catalog,
           CAST(null AS sql_identifier) AS default_character_set_schema,
           CAST(null AS sql_identifier) AS default_character_set_name,
           CAST(null AS character_data) AS sql_path
    FROM qx_namespace n, qx_authid u
    WHERE n.nspowner = u.oid
          AND (_qx_is_owner(n.nspowner)
               OR has_schema_privilege(n.oid, 'CREATE, USAGE'));


-- Tables and views.

CREATE VIEW tables AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,
           CAST(
             CASE WHEN nc.oid = qx_my_temp_schema() THEN 'LOCAL TEMPORARY'
                  WHEN c.relkind = 'r' THEN 'BASE TABLE'
                  WHEN c.relkind = 'v' THEN 'VIEW'
                  WHEN c.relkind = 'f' THEN 'FOREIGN TABLE'
                  ELSE null END
             AS character_data) AS table_type,
           CAST(null AS sql_identifier) AS self_referencing_column_name,
           CAST(null AS character_data) AS reference_generation,
           CAST(CASE WHEN t.typname IS NOT NULL THEN current_database() ELSE null END
                AS sql_identifier) AS user_defined_type_catalog,
           CAST(nt.nspname AS sql_identifier) AS user_defined_type_schema,
           CAST(t.typname AS sql_identifier) AS user_defined_type_name,
           CAST(CASE WHEN c.relkind = 'r'
                          OR (c.relkind = 'v'
                              AND EXISTS (SELECT 1 FROM qx_rewrite
                                          WHERE ev_class = c.oid AND ev_type = '3' AND is_instead))
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_insertable_into,
           CAST(CASE WHEN t.typname IS NOT NULL THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_typed,
           CAST(null AS character_data) AS commit_action
    FROM qx_namespace nc JOIN qx_class c ON (nc.oid = c.relnamespace)
         LEFT JOIN (qx_type t JOIN qx_namespace nt ON (t.typnamespace = nt.oid))
             ON (c.reloftype = t.oid)
    WHERE c.relkind IN ('r', 'v', 'f')
          AND NOT qx_is_other_temp_schema(nc.oid)
          AND (_qx_is_owner(c.relowner)
               OR has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
               OR has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES'));

CREATE VIEW views AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,
           CAST(CASE WHEN _qx_is_owner(c.relowner) THEN qx_get_viewdef(c.oid) ELSE null END
                AS character_data) AS view_definition,
           CAST('NONE' AS character_data) AS check_option,
           CAST(CASE WHEN EXISTS (SELECT 1 FROM qx_rewrite
                                  WHERE ev_class = c.oid AND ev_type = '2' AND is_instead)
                      AND EXISTS (SELECT 1 FROM qx_rewrite
                                  WHERE ev_class = c.oid AND ev_type = '4' AND is_instead)
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_updatable,
           CAST(CASE WHEN EXISTS (SELECT 1 FROM qx_rewrite
                                  WHERE ev_class = c.oid AND ev_type = '3' AND is_instead)
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_insertable_into,
           -- A row INSTEAD OF trigger for the event: tgtype bits row 1, instead 64,
           -- insert 4, delete 8, update 16.
           CAST(CASE WHEN EXISTS (SELECT 1 FROM qx_trigger
                                  WHERE tgrelid = c.oid AND tgtype & 81 = 81)
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_trigger_updatable,
           CAST(CASE WHEN EXISTS (SELECT 1 FROM qx_trigger
                                  WHERE tgrelid = c.oid AND tgtype & 73 = 73)
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_trigger_deletable,
           CAST(CASE WHEN EXISTS (SELECT 1 FROM qx_trigger
                                  WHERE tgrelid = c.oid AND tgtype & 69 = 69)
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_trigger_insertable_into
    FROM qx_namespace nc, qx_class c
    WHERE c.relnamespace = nc.oid
          AND c.relkind = 'v'
          AND NOT qx_is_other_temp_schema(nc.oid)
          AND (_qx_is_owner(c.relowner)
               OR has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
               OR has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES'));

-- The tables and columns a view reads: its select rule's dependencies.
CREATE VIEW view_table_usage AS
    SELECT DISTINCT
           CAST(current_database() AS sql_identifier) AS view_catalog,
           CAST(nv.nspname AS sql_identifier) AS view_schema,
           CAST(v.relname AS sql_identifier) AS view_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nt.nspname AS sql_identifier) AS table_schema,
           CAST(t.relname AS sql_identifier) AS table_name
    FROM qx_namespace nv, qx_class v, qx_depend dv,
         qx_depend dt, qx_class t, qx_namespace nt
    WHERE nv.oid = v.relnamespace
          AND v.relkind = 'v'
          AND v.oid = dv.refobjid
          AND dv.refclassid = 'qx_catalog.qx_class'::regclass
          AND dv.classid = 'qx_catalog.qx_rewrite'::regclass
          AND dv.deptype = 'i'
          AND dv.objid = dt.objid
          AND dv.refobjid <> dt.refobjid
          AND dt.classid = 'qx_catalog.qx_rewrite'::regclass
          AND dt.refclassid = 'qx_catalog.qx_class'::regclass
          AND dt.refobjid = t.oid
          AND t.relnamespace = nt.oid
          AND t.relkind IN ('r', 'v', 'f')
          AND _qx_is_owner(t.relowner);

CREATE VIEW view_column_usage AS
    SELECT DISTINCT
           CAST(current_database() AS sql_identifier) AS view_catalog,
           CAST(nv.nspname AS sql_identifier) AS view_schema,
           CAST(v.relname AS sql_identifier) AS view_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nt.nspname AS sql_identifier) AS table_schema,
           CAST(t.relname AS sql_identifier) AS table_name,
           CAST(a.attname AS sql_identifier) AS column_name
    FROM qx_namespace nv, qx_class v, qx_depend dv,
         qx_depend dt, qx_class t, qx_namespace nt, qx_attribute a
    WHERE nv.oid = v.relnamespace
          AND v.relkind = 'v'
          AND v.oid = dv.refobjid
          AND dv.refclassid = 'qx_catalog.qx_class'::regclass
          AND dv.classid = 'qx_catalog.qx_rewrite'::regclass
          AND dv.deptype = 'i'
          AND dv.objid = dt.objid
          AND dv.refobjid <> dt.refobjid
          AND dt.classid = 'qx_catalog.qx_rewrite'::regclass
          AND dt.refclassid = 'qx_catalog.qx_class'::regclass
          AND dt.refobjid = t.oid
          AND t.relnamespace = nt.oid
          AND t.relkind IN ('r', 'v', 'f')
          AND t.oid = a.attrelid
          AND dt.refobjsubid = a.attnum
          AND NOT a.attisdropped
          AND _qx_is_owner(t.relowner);


-- Columns and the attributes of composite types.

CREATE VIEW columns AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,
           CAST(a.attname AS sql_identifier) AS column_name,
           CAST(a.attnum AS cardinal_number) AS ordinal_position,
           CAST(qx_get_expr(ad.adbin, ad.adrelid) AS character_data) AS column_default,
           CAST(CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' END
                AS yes_or_no) AS is_nullable,
           CAST(CASE WHEN t.typtype = 'd' THEN _qx_data_type(t.typbasetype, t.typtypmod)
                     ELSE _qx_data_type(a.atttypid, a.atttypmod) END
                AS character_data) AS data_type,
           CAST(_qx_char_max_length(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                    _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS character_maximum_length,
           CAST(_qx_char_octet_length(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                      _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS character_octet_length,
           CAST(_qx_numeric_precision(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                      _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS numeric_precision,
           CAST(_qx_numeric_precision_radix(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                            _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS numeric_precision_radix,
           CAST(_qx_numeric_scale(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                  _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS numeric_scale,
           CAST(_qx_datetime_precision(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                       _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS datetime_precision,
           CAST(_qx_interval_type(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                  _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS character_data) AS interval_type,
           CAST(null AS cardinal_number) AS interval_precision,
           CAST(null AS sql_identifier) AS character_set_catalog,
           CAST(null AS sql_identifier) AS character_set_schema,
           CAST(null AS sql_identifier) AS character_set_name,
           CAST(CASE WHEN nco.nspname IS NOT NULL THEN current_database() END AS sql_identifier) AS collation_catalog,
           CAST(nco.nspname AS sql_identifier) AS collation_schema,
           CAST(co.collname AS sql_identifier) AS collation_name,
           CAST(CASE WHEN t.typtype = 'd' THEN current_database() ELSE null END
                AS sql_identifier) AS domain_catalog,
           CAST(CASE WHEN t.typtype = 'd' THEN nt.nspname ELSE null END
                AS sql_identifier) AS domain_schema,
           CAST(CASE WHEN t.typtype = 'd' THEN t.typname ELSE null END
                AS sql_identifier) AS domain_name,
           CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(coalesce(nbt.nspname, nt.nspname) AS sql_identifier) AS udt_schema,
           CAST(coalesce(bt.typname, t.typname) AS sql_identifier) AS udt_name,
           CAST(null AS sql_identifier) AS scope_catalog,
           CAST(null AS sql_identifier) AS scope_schema,
           CAST(null AS sql_identifier) AS scope_name,
           CAST(null AS cardinal_number) AS maximum_cardinality,
           CAST(a.attnum AS sql_identifier) AS dtd_identifier,
           CAST('NO' AS yes_or_no) AS is_self_referencing,
           CAST('NO' AS yes_or_no) AS is_identity,
           CAST(null AS character_data) AS identity_generation,
           CAST(null AS character_data) AS identity_start,
           CAST(null AS character_data) AS identity_increment,
           CAST(null AS character_data) AS identity_maximum,
           CAST(null AS character_data) AS identity_minimum,
           CAST(null AS yes_or_no) AS identity_cycle,
           CAST('NEVER' AS character_data) AS is_generated,
           CAST(null AS character_data) AS generation_expression,
           CAST(CASE WHEN c.relkind = 'r'
                          OR (c.relkind = 'v'
                              AND EXISTS (SELECT 1 FROM qx_rewrite
                                          WHERE ev_class = c.oid AND ev_type = '2' AND is_instead)
                              AND EXISTS (SELECT 1 FROM qx_rewrite
                                          WHERE ev_class = c.oid AND ev_type = '4' AND is_instead))
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_updatable
    FROM (qx_attribute a LEFT JOIN qx_attrdef ad ON attrelid = adrelid AND attnum = adnum)
         JOIN (qx_class c JOIN qx_namespace nc ON (c.relnamespace = nc.oid)) ON a.attrelid = c.oid
         JOIN (qx_type t JOIN qx_namespace nt ON (t.typnamespace = nt.oid)) ON a.atttypid = t.oid
         LEFT JOIN (qx_type bt JOIN qx_namespace nbt ON (bt.typnamespace = nbt.oid))
             ON (t.typtype = 'd' AND t.typbasetype = bt.oid)
         LEFT JOIN (qx_collation co JOIN qx_namespace nco ON (co.collnamespace = nco.oid))
             ON a.attcollation = co.oid AND NOT (nco.nspname = 'qx_catalog' AND co.collname = 'default')
    WHERE a.attnum > 0 AND NOT a.attisdropped
          AND c.relkind IN ('r', 'v', 'f')
          AND NOT qx_is_other_temp_schema(nc.oid)
          AND (_qx_is_owner(c.relowner)
               OR has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'));

CREATE VIEW attributes AS
    SELECT CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(nc.nspname AS sql_identifier) AS udt_schema,
           CAST(c.relname AS sql_identifier) AS udt_name,
           CAST(a.attname AS sql_identifier) AS attribute_name,
           CAST(a.attnum AS cardinal_number) AS ordinal_position,
           CAST(qx_get_expr(ad.adbin, ad.adrelid) AS character_data) AS attribute_default,
           CAST(CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' END
                AS yes_or_no) AS is_nullable,
           CAST(CASE WHEN t.typtype = 'd' THEN _qx_data_type(t.typbasetype, t.typtypmod)
                     ELSE _qx_data_type(a.atttypid, a.atttypmod) END
                AS character_data) AS data_type,
           CAST(_qx_char_max_length(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                    _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS character_maximum_length,
           CAST(_qx_char_octet_length(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                      _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS character_octet_length,
           CAST(null AS sql_identifier) AS character_set_catalog,
           CAST(null AS sql_identifier) AS character_set_schema,
           CAST(null AS sql_identifier) AS character_set_name,
           CAST(CASE WHEN nco.nspname IS NOT NULL THEN current_database() END AS sql_identifier) AS collation_catalog,
           CAST(nco.nspname AS sql_identifier) AS collation_schema,
           CAST(co.collname AS sql_identifier) AS collation_name,
           CAST(_qx_numeric_precision(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                      _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS numeric_precision,
           CAST(_qx_numeric_precision_radix(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                            _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS numeric_precision_radix,
           CAST(_qx_numeric_scale(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                  _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS numeric_scale,
           CAST(_qx_datetime_precision(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                       _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS cardinal_number) AS datetime_precision,
           CAST(_qx_interval_type(_qx_truetypid(a.atttypid, t.typtype, t.typbasetype),
                                  _qx_truetypmod(a.atttypmod, t.typtype, t.typtypmod))
                AS character_data) AS interval_type,
           CAST(null AS cardinal_number) AS interval_precision,
           CAST(current_database() AS sql_identifier) AS attribute_udt_catalog,
           CAST(nt.nspname AS sql_identifier) AS attribute_udt_schema,
           CAST(t.typname AS sql_identifier) AS attribute_udt_name,
           CAST(null AS sql_identifier) AS scope_catalog,
           CAST(null AS sql_identifier) AS scope_schema,
           CAST(null AS sql_identifier) AS scope_name,
           CAST(null AS cardinal_number) AS maximum_cardinality,
           CAST(a.attnum AS sql_identifier) AS dtd_identifier,
           CAST('NO' AS yes_or_no) AS is_derived_reference_attribute
    FROM (qx_attribute a LEFT JOIN qx_attrdef ad ON attrelid = adrelid AND attnum = adnum)
         JOIN (qx_class c JOIN qx_namespace nc ON (c.relnamespace = nc.oid)) ON a.attrelid = c.oid
         JOIN (qx_type t JOIN qx_namespace nt ON (t.typnamespace = nt.oid)) ON a.atttypid = t.oid
         LEFT JOIN (qx_collation co JOIN qx_namespace nco ON (co.collnamespace = nco.oid))
             ON a.attcollation = co.oid AND NOT (nco.nspname = 'qx_catalog' AND co.collname = 'default')
    WHERE a.attnum > 0 AND NOT a.attisdropped
          AND c.relkind = 'c'
          AND (_qx_is_owner(c.relowner) OR has_type_privilege(c.reltype, 'USAGE'));


-- Constraints.

-- The NOT NULL checks are shown as check constraints (_qx_not_null_name).
CREATE VIEW table_constraints AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(nc.nspname AS sql_identifier) AS constraint_schema,
           CAST(c.conname AS sql_identifier) AS constraint_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nr.nspname AS sql_identifier) AS table_schema,
           CAST(r.relname AS sql_identifier) AS table_name,
           CAST(CASE c.contype WHEN 'c' THEN 'CHECK'
                               WHEN 'f' THEN 'FOREIGN KEY'
                               WHEN 'p' THEN 'PRIMARY KEY'
                               WHEN 'u' THEN 'UNIQUE' END
                AS character_data) AS constraint_type,
           CAST(CASE WHEN c.condeferrable THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_deferrable,
           CAST(CASE WHEN c.condeferred THEN 'YES' ELSE 'NO' END AS yes_or_no) AS initially_deferred
    FROM qx_namespace nc, qx_namespace nr, qx_constraint c, qx_class r
    WHERE nc.oid = c.connamespace AND nr.oid = r.relnamespace
          AND c.conrelid = r.oid
          AND c.contype IN ('c', 'f', 'p', 'u')
          AND r.relkind = 'r'
          AND NOT qx_is_other_temp_schema(nr.oid)
          AND (_qx_is_owner(r.relowner)
               OR has_table_privilege(r.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
               OR has_any_column_privilege(r.oid, 'INSERT, UPDATE, REFERENCES'))
    UNION ALL
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(nr.nspname AS sql_identifier) AS constraint_schema,
           CAST(_qx_not_null_name(nr.oid, r.oid, a.attnum) AS sql_identifier) AS constraint_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nr.nspname AS sql_identifier) AS table_schema,
           CAST(r.relname AS sql_identifier) AS table_name,
           CAST('CHECK' AS character_data) AS constraint_type,
           CAST('NO' AS yes_or_no) AS is_deferrable,
           CAST('NO' AS yes_or_no) AS initially_deferred
    FROM qx_namespace nr, qx_class r, qx_attribute a
    WHERE nr.oid = r.relnamespace
          AND r.oid = a.attrelid
          AND a.attnotnull
          AND a.attnum > 0
          AND NOT a.attisdropped
          AND r.relkind = 'r'
          AND NOT qx_is_other_temp_schema(nr.oid)
          AND (_qx_is_owner(r.relowner)
               OR has_table_privilege(r.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
               OR has_any_column_privilege(r.oid, 'INSERT, UPDATE, REFERENCES'));

-- Check constraints of tables and domains, and the NOT NULL checks.
CREATE VIEW check_constraints AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(rs.nspname AS sql_identifier) AS constraint_schema,
           CAST(con.conname AS sql_identifier) AS constraint_name,
           CAST(substring(qx_get_constraintdef(con.oid) from 7) AS character_data) AS check_clause
    FROM qx_constraint con
         LEFT OUTER JOIN qx_namespace rs ON (rs.oid = con.connamespace)
         LEFT OUTER JOIN qx_class c ON (c.oid = con.conrelid)
         LEFT OUTER JOIN qx_type t ON (t.oid = con.contypid)
    WHERE con.contype = 'c'
          AND _qx_is_owner(coalesce(c.relowner, t.typowner))
    UNION ALL
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(n.nspname AS sql_identifier) AS constraint_schema,
           CAST(_qx_not_null_name(n.oid, r.oid, a.attnum) AS sql_identifier) AS constraint_name,
           CAST(a.attname || ' IS NOT NULL' AS character_data) AS check_clause
    FROM qx_namespace n, qx_class r, qx_attribute a
    WHERE n.oid = r.relnamespace
          AND r.oid = a.attrelid
          AND a.attnum > 0
          AND NOT a.attisdropped
          AND a.attnotnull
          AND r.relkind = 'r'
          AND _qx_is_owner(r.relowner);

-- The columns of key and foreign-key constraints with their positions.
CREATE VIEW _qx_constraint_keys AS
    SELECT ss.*, ss.conkey[ss.pos] AS attnum
    FROM (SELECT r.oid AS roid, r.relname, r.relowner, nc.nspname AS nc_nspname,
                 nr.nspname AS nr_nspname, c.oid AS coid, c.conname, c.contype,
                 c.conindid, c.conkey, c.confkey, c.confrelid,
                 generate_series(1, array_upper(c.conkey, 1)) AS pos
          FROM qx_namespace nr, qx_class r, qx_namespace nc, qx_constraint c
          WHERE nr.oid = r.relnamespace
                AND r.oid = c.conrelid
                AND nc.oid = c.connamespace
                AND c.contype IN ('p', 'u', 'f')
                AND r.relkind = 'r'
                AND NOT qx_is_other_temp_schema(nr.oid)) AS ss;

CREATE VIEW key_column_usage AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(k.nc_nspname AS sql_identifier) AS constraint_schema,
           CAST(k.conname AS sql_identifier) AS constraint_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(k.nr_nspname AS sql_identifier) AS table_schema,
           CAST(k.relname AS sql_identifier) AS table_name,
           CAST(a.attname AS sql_identifier) AS column_name,
           CAST(k.pos AS cardinal_number) AS ordinal_position,
           -- The place of the referenced column in the referenced key.
           CAST(CASE WHEN k.contype = 'f' THEN
                    (SELECT uu.p
                     FROM (SELECT u.conkey, generate_series(1, array_upper(u.conkey, 1)) AS p
                           FROM qx_constraint u
                           WHERE u.conrelid = k.confrelid AND u.conindid = k.conindid
                                 AND u.contype IN ('p', 'u')) AS uu
                     WHERE uu.conkey[uu.p] = k.confkey[k.pos])
                END AS cardinal_number) AS position_in_unique_constraint
    FROM _qx_constraint_keys k, qx_attribute a
    WHERE a.attrelid = k.roid AND a.attnum = k.attnum
          AND (_qx_is_owner(k.relowner)
               OR has_column_privilege(k.roid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'));

CREATE VIEW referential_constraints AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(ncon.nspname AS sql_identifier) AS constraint_schema,
           CAST(con.conname AS sql_identifier) AS constraint_name,
           CAST(CASE WHEN npkc.nspname IS NULL THEN NULL ELSE current_database() END
                AS sql_identifier) AS unique_constraint_catalog,
           CAST(npkc.nspname AS sql_identifier) AS unique_constraint_schema,
           CAST(pkc.conname AS sql_identifier) AS unique_constraint_name,
           CAST(CASE con.confmatchtype WHEN 'f' THEN 'FULL'
                                       WHEN 'p' THEN 'PARTIAL'
                                       ELSE 'NONE' END
                AS character_data) AS match_option,
           CAST(CASE con.confupdtype WHEN 'c' THEN 'CASCADE'
                                     WHEN 'n' THEN 'SET NULL'
                                     WHEN 'd' THEN 'SET DEFAULT'
                                     WHEN 'r' THEN 'RESTRICT'
                                     WHEN 'a' THEN 'NO ACTION' END
                AS character_data) AS update_rule,
           CAST(CASE con.confdeltype WHEN 'c' THEN 'CASCADE'
                                     WHEN 'n' THEN 'SET NULL'
                                     WHEN 'd' THEN 'SET DEFAULT'
                                     WHEN 'r' THEN 'RESTRICT'
                                     WHEN 'a' THEN 'NO ACTION' END
                AS character_data) AS delete_rule
    FROM (qx_namespace ncon
          JOIN qx_constraint con ON ncon.oid = con.connamespace
          JOIN qx_class c ON con.conrelid = c.oid AND con.contype = 'f')
         LEFT JOIN (qx_constraint pkc JOIN qx_namespace npkc ON pkc.connamespace = npkc.oid)
             ON pkc.contype IN ('p', 'u') AND pkc.conrelid = con.confrelid
                AND pkc.conindid = con.conindid
    WHERE NOT qx_is_other_temp_schema(ncon.oid)
          AND (_qx_is_owner(c.relowner)
               OR has_table_privilege(c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
               OR has_any_column_privilege(c.oid, 'INSERT, UPDATE, REFERENCES'));

-- The columns a constraint uses: a check constraint's columns (from its
-- dependencies), a key's own columns, a foreign key's referenced columns.
CREATE VIEW constraint_column_usage AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(tblschema AS sql_identifier) AS table_schema,
           CAST(tblname AS sql_identifier) AS table_name,
           CAST(colname AS sql_identifier) AS column_name,
           CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(cstrschema AS sql_identifier) AS constraint_schema,
           CAST(cstrname AS sql_identifier) AS constraint_name
    FROM (
        SELECT DISTINCT nr.nspname, r.relname, r.relowner, a.attname, nc.nspname, c.conname
        FROM qx_namespace nr, qx_class r, qx_attribute a, qx_depend d, qx_namespace nc, qx_constraint c
        WHERE nr.oid = r.relnamespace
              AND r.oid = a.attrelid
              AND d.refclassid = 'qx_catalog.qx_class'::regclass
              AND d.refobjid = r.oid
              AND d.refobjsubid = a.attnum
              AND d.classid = 'qx_catalog.qx_constraint'::regclass
              AND d.objid = c.oid
              AND c.connamespace = nc.oid
              AND c.contype = 'c'
              AND r.relkind = 'r'
              AND NOT a.attisdropped
        UNION ALL
        SELECT nr.nspname, r.relname, r.relowner, a.attname, nc.nspname, c.conname
        FROM qx_namespace nr, qx_class r, qx_attribute a, qx_namespace nc, qx_constraint c
        WHERE nr.oid = r.relnamespace
              AND r.oid = a.attrelid
              AND nc.oid = c.connamespace
              AND r.oid = CASE c.contype WHEN 'f' THEN c.confrelid ELSE c.conrelid END
              AND a.attnum = ANY (CASE c.contype WHEN 'f' THEN c.confkey ELSE c.conkey END)
              AND NOT a.attisdropped
              AND c.contype IN ('p', 'u', 'f')
              AND r.relkind = 'r'
    ) AS x (tblschema, tblname, tblowner, colname, cstrschema, cstrname)
    WHERE _qx_is_owner(x.tblowner);

CREATE VIEW constraint_table_usage AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nr.nspname AS sql_identifier) AS table_schema,
           CAST(r.relname AS sql_identifier) AS table_name,
           CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(nc.nspname AS sql_identifier) AS constraint_schema,
           CAST(c.conname AS sql_identifier) AS constraint_name
    FROM qx_constraint c, qx_namespace nc, qx_class r, qx_namespace nr
    WHERE c.connamespace = nc.oid AND r.relnamespace = nr.oid
          AND ((c.contype = 'f' AND c.confrelid = r.oid)
               OR (c.contype IN ('p', 'u') AND c.conrelid = r.oid))
          AND r.relkind = 'r'
          AND _qx_is_owner(r.relowner);


-- Domains.

CREATE VIEW domains AS
    SELECT CAST(current_database() AS sql_identifier) AS domain_catalog,
           CAST(nt.nspname AS sql_identifier) AS domain_schema,
           CAST(t.typname AS sql_identifier) AS domain_name,
           CAST(_qx_data_type(t.typbasetype, t.typtypmod) AS character_data) AS data_type,
           CAST(_qx_char_max_length(t.typbasetype, t.typtypmod) AS cardinal_number)
               AS character_maximum_length,
           CAST(_qx_char_octet_length(t.typbasetype, t.typtypmod) AS cardinal_number)
               AS character_octet_length,
           CAST(null AS sql_identifier) AS character_set_catalog,
           CAST(null AS sql_identifier) AS character_set_schema,
           CAST(null AS sql_identifier) AS character_set_name,
           CAST(CASE WHEN nco.nspname IS NOT NULL THEN current_database() END AS sql_identifier) AS collation_catalog,
           CAST(nco.nspname AS sql_identifier) AS collation_schema,
           CAST(co.collname AS sql_identifier) AS collation_name,
           CAST(_qx_numeric_precision(t.typbasetype, t.typtypmod) AS cardinal_number)
               AS numeric_precision,
           CAST(_qx_numeric_precision_radix(t.typbasetype, t.typtypmod) AS cardinal_number)
               AS numeric_precision_radix,
           CAST(_qx_numeric_scale(t.typbasetype, t.typtypmod) AS cardinal_number)
               AS numeric_scale,
           CAST(_qx_datetime_precision(t.typbasetype, t.typtypmod) AS cardinal_number)
               AS datetime_precision,
           CAST(_qx_interval_type(t.typbasetype, t.typtypmod) AS character_data)
               AS interval_type,
           CAST(null AS cardinal_number) AS interval_precision,
           CAST(t.typdefault AS character_data) AS domain_default,
           CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(nbt.nspname AS sql_identifier) AS udt_schema,
           CAST(bt.typname AS sql_identifier) AS udt_name,
           CAST(null AS sql_identifier) AS scope_catalog,
           CAST(null AS sql_identifier) AS scope_schema,
           CAST(null AS sql_identifier) AS scope_name,
           CAST(null AS cardinal_number) AS maximum_cardinality,
           CAST(1 AS sql_identifier) AS dtd_identifier
    FROM (qx_type t JOIN qx_namespace nt ON t.typnamespace = nt.oid)
         JOIN (qx_type bt JOIN qx_namespace nbt ON bt.typnamespace = nbt.oid)
             ON (t.typbasetype = bt.oid AND t.typtype = 'd')
         LEFT JOIN (qx_collation co JOIN qx_namespace nco ON (co.collnamespace = nco.oid))
             ON t.typcollation = co.oid AND NOT (nco.nspname = 'qx_catalog' AND co.collname = 'default')
    WHERE _qx_is_owner(t.typowner) OR has_type_privilege(t.oid, 'USAGE');

CREATE VIEW domain_constraints AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(rs.nspname AS sql_identifier) AS constraint_schema,
           CAST(con.conname AS sql_identifier) AS constraint_name,
           CAST(current_database() AS sql_identifier) AS domain_catalog,
           CAST(n.nspname AS sql_identifier) AS domain_schema,
           CAST(t.typname AS sql_identifier) AS domain_name,
           CAST(CASE WHEN condeferrable THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_deferrable,
           CAST(CASE WHEN condeferred THEN 'YES' ELSE 'NO' END AS yes_or_no) AS initially_deferred
    FROM qx_namespace rs, qx_namespace n, qx_constraint con, qx_type t
    WHERE rs.oid = con.connamespace
          AND n.oid = t.typnamespace
          AND t.oid = con.contypid
          AND (_qx_is_owner(t.typowner) OR has_type_privilege(t.oid, 'USAGE'));

CREATE VIEW column_domain_usage AS
    SELECT CAST(current_database() AS sql_identifier) AS domain_catalog,
           CAST(nt.nspname AS sql_identifier) AS domain_schema,
           CAST(t.typname AS sql_identifier) AS domain_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,
           CAST(a.attname AS sql_identifier) AS column_name
    FROM qx_type t, qx_namespace nt, qx_class c, qx_namespace nc, qx_attribute a
    WHERE t.typnamespace = nt.oid
          AND c.relnamespace = nc.oid
          AND a.attrelid = c.oid
          AND a.atttypid = t.oid
          AND t.typtype = 'd'
          AND c.relkind IN ('r', 'v', 'f')
          AND a.attnum > 0
          AND NOT a.attisdropped
          AND _qx_is_owner(t.typowner);


-- Sequences.

CREATE VIEW sequences AS
    SELECT CAST(current_database() AS sql_identifier) AS sequence_catalog,
           CAST(nc.nspname AS sql_identifier) AS sequence_schema,
           CAST(c.relname AS sql_identifier) AS sequence_name,
           CAST('bigint' AS character_data) AS data_type,
           CAST(64 AS cardinal_number) AS numeric_precision,
           CAST(2 AS cardinal_number) AS numeric_precision_radix,
           CAST(0 AS cardinal_number) AS numeric_scale,
           CAST((qx_sequence_parameters(c.oid)).start_value AS character_data) AS start_value,
           CAST((qx_sequence_parameters(c.oid)).minimum_value AS character_data) AS minimum_value,
           CAST((qx_sequence_parameters(c.oid)).maximum_value AS character_data) AS maximum_value,
           CAST((qx_sequence_parameters(c.oid)).increment AS character_data) AS increment,
           CAST(CASE WHEN (qx_sequence_parameters(c.oid)).cycle_option THEN 'YES' ELSE 'NO' END
                AS yes_or_no) AS cycle_option
    FROM qx_namespace nc, qx_class c
    WHERE c.relnamespace = nc.oid
          AND c.relkind = 'S'
          AND NOT qx_is_other_temp_schema(nc.oid)
          AND (_qx_is_owner(c.relowner)
               OR has_sequence_privilege(c.oid, 'SELECT, UPDATE, USAGE'));


-- Triggers: one row per event.

CREATE VIEW triggers AS
    SELECT CAST(current_database() AS sql_identifier) AS trigger_catalog,
           CAST(n.nspname AS sql_identifier) AS trigger_schema,
           CAST(t.tgname AS sql_identifier) AS trigger_name,
           CAST(em.text AS character_data) AS event_manipulation,
           CAST(current_database() AS sql_identifier) AS event_object_catalog,
           CAST(n.nspname AS sql_identifier) AS event_object_schema,
           CAST(c.relname AS sql_identifier) AS event_object_table,
           CAST(null AS cardinal_number) AS action_order,
           CAST(CASE WHEN t.tgwhen IS NOT NULL
                     THEN substring(qx_get_triggerdef(t.oid) from 'WHEN [(](.*)[)] EXECUTE PROCEDURE')
                END AS character_data) AS action_condition,
           CAST(substring(qx_get_triggerdef(t.oid) from
                          position('EXECUTE PROCEDURE' in qx_get_triggerdef(t.oid)))
                AS character_data) AS action_statement,
           CAST(CASE WHEN t.tgtype & 1 = 1 THEN 'ROW' ELSE 'STATEMENT' END
                AS character_data) AS action_orientation,
           CAST(CASE WHEN t.tgtype & 66 = 2 THEN 'BEFORE'
                     WHEN t.tgtype & 66 = 64 THEN 'INSTEAD OF'
                     ELSE 'AFTER' END
                AS character_data) AS action_timing,
           CAST(null AS sql_identifier) AS action_reference_old_table,
           CAST(null AS sql_identifier) AS action_reference_new_table,
           CAST(null AS sql_identifier) AS action_reference_old_row,
           CAST(null AS sql_identifier) AS action_reference_new_row,
           CAST(null AS time_stamp) AS created
    FROM qx_namespace n, qx_class c, qx_trigger t,
         (VALUES (4, 'INSERT'), (8, 'DELETE'), (16, 'UPDATE')) AS em (num, text)
    WHERE n.oid = c.relnamespace
          AND c.oid = t.tgrelid
          AND t.tgtype & em.num <> 0
          AND NOT t.tgisinternal
          AND NOT qx_is_other_temp_schema(n.oid)
          AND (_qx_is_owner(c.relowner)
               OR has_table_privilege(c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
               OR has_any_column_privilege(c.oid, 'INSERT, UPDATE, REFERENCES'));


-- Routines and their parameters.

CREATE VIEW routines AS
    SELECT CAST(current_database() AS sql_identifier) AS specific_catalog,
           CAST(n.nspname AS sql_identifier) AS specific_schema,
           CAST(p.proname || '_' || CAST(p.oid AS text) AS sql_identifier) AS specific_name,
           CAST(current_database() AS sql_identifier) AS routine_catalog,
           CAST(n.nspname AS sql_identifier) AS routine_schema,
           CAST(p.proname AS sql_identifier) AS routine_name,
           CAST('FUNCTION' AS character_data) AS routine_type,
           CAST(null AS sql_identifier) AS module_catalog,
           CAST(null AS sql_identifier) AS module_schema,
           CAST(null AS sql_identifier) AS module_name,
           CAST(null AS sql_identifier) AS udt_catalog,
           CAST(null AS sql_identifier) AS udt_schema,
           CAST(null AS sql_identifier) AS udt_name,
           CAST(CASE WHEN t.typelem <> 0 AND t.typlen = -1 THEN 'ARRAY'
                     WHEN nt.nspname = 'qx_catalog' THEN format_type(t.oid, null)
                     ELSE 'USER-DEFINED' END AS character_data) AS data_type,
           CAST(null AS cardinal_number) AS character_maximum_length,
           CAST(null AS cardinal_number) AS character_octet_length,
           CAST(null AS sql_identifier) AS character_set_catalog,
           CAST(null AS sql_identifier) AS character_set_schema,
           CAST(null AS sql_identifier) AS character_set_name,
           CAST(null AS sql_identifier) AS collation_catalog,
           CAST(null AS sql_identifier) AS collation_schema,
           CAST(null AS sql_identifier) AS collation_name,
           CAST(null AS cardinal_number) AS numeric_precision,
           CAST(null AS cardinal_number) AS numeric_precision_radix,
           CAST(null AS cardinal_number) AS numeric_scale,
           CAST(null AS cardinal_number) AS datetime_precision,
           CAST(null AS character_data) AS interval_type,
           CAST(null AS cardinal_number) AS interval_precision,
           CAST(current_database() AS sql_identifier) AS type_udt_catalog,
           CAST(nt.nspname AS sql_identifier) AS type_udt_schema,
           CAST(t.typname AS sql_identifier) AS type_udt_name,
           CAST(null AS sql_identifier) AS scope_catalog,
           CAST(null AS sql_identifier) AS scope_schema,
           CAST(null AS sql_identifier) AS scope_name,
           CAST(null AS cardinal_number) AS maximum_cardinality,
           CAST(0 AS sql_identifier) AS dtd_identifier,
           CAST(CASE WHEN l.lanname = 'sql' THEN 'SQL' ELSE 'EXTERNAL' END AS character_data)
               AS routine_body,
           CAST(CASE WHEN _qx_is_owner(p.proowner) THEN p.prosrc ELSE null END
                AS character_data) AS routine_definition,
           CAST(CASE WHEN l.lanname = 'c' THEN p.prosrc ELSE null END AS character_data)
               AS external_name,
           CAST(upper(l.lanname) AS character_data) AS external_language,
           CAST('GENERAL' AS character_data) AS parameter_style,
           CAST(CASE WHEN p.provolatile = 'i' THEN 'YES' ELSE 'NO' END AS yes_or_no)
               AS is_deterministic,
           CAST('MODIFIES' AS character_data) AS sql_data_access,
           CAST(CASE WHEN l.lanname <> 'sql' THEN
                    CASE WHEN p.proisstrict THEN 'YES' ELSE 'NO' END END AS yes_or_no)
               AS is_null_call,
           CAST(null AS character_data) AS sql_path,
           CAST('YES' AS yes_or_no) AS schema_level_routine,
           CAST(0 AS cardinal_number) AS max_dynamic_result_sets,
           CAST(null AS yes_or_no) AS is_user_defined_cast,
           CAST(null AS yes_or_no) AS is_implicitly_invocable,
           CAST(CASE WHEN p.prosecdef THEN 'DEFINER' ELSE 'INVOKER' END AS character_data)
               AS security_type,
           CAST(null AS sql_identifier) AS to_sql_specific_catalog,
           CAST(null AS sql_identifier) AS to_sql_specific_schema,
           CAST(null AS sql_identifier) AS to_sql_specific_name,
           CAST('NO' AS yes_or_no) AS as_locator,
           CAST(null AS time_stamp) AS created,
           CAST(null AS time_stamp) AS last_altered,
           CAST(null AS yes_or_no) AS new_savepoint_level,
           CAST('NO' AS yes_or_no) AS is_udt_dependent,
           CAST(null AS character_data) AS result_cast_from_data_type,
           CAST(null AS yes_or_no) AS result_cast_as_locator,
           CAST(null AS cardinal_number) AS result_cast_char_max_length,
           CAST(null AS cardinal_number) AS result_cast_char_octet_length,
           CAST(null AS sql_identifier) AS result_cast_char_set_catalog,
           CAST(null AS sql_identifier) AS result_cast_char_set_schema,
           CAST(null AS sql_identifier) AS result_cast_char_set_name,
           CAST(null AS sql_identifier) AS result_cast_collation_catalog,
           CAST(null AS sql_identifier) AS result_cast_collation_schema,
           CAST(null AS sql_identifier) AS result_cast_collation_name,
           CAST(null AS cardinal_number) AS result_cast_numeric_precision,
           CAST(null AS cardinal_number) AS result_cast_numeric_precision_radix,
           CAST(null AS cardinal_number) AS result_cast_numeric_scale,
           CAST(null AS cardinal_number) AS result_cast_datetime_precision,
           CAST(null AS character_data) AS result_cast_interval_type,
           CAST(null AS cardinal_number) AS result_cast_interval_precision,
           CAST(null AS sql_identifier) AS result_cast_type_udt_catalog,
           CAST(null AS sql_identifier) AS result_cast_type_udt_schema,
           CAST(null AS sql_identifier) AS result_cast_type_udt_name,
           CAST(null AS sql_identifier) AS result_cast_scope_catalog,
           CAST(null AS sql_identifier) AS result_cast_scope_schema,
           CAST(null AS sql_identifier) AS result_cast_scope_name,
           CAST(null AS cardinal_number) AS result_cast_maximum_cardinality,
           CAST(null AS sql_identifier) AS result_cast_dtd_identifier
    FROM qx_namespace n, qx_proc p, qx_language l, qx_type t, qx_namespace nt
    WHERE n.oid = p.pronamespace AND p.prolang = l.oid
          AND p.prorettype = t.oid AND t.typnamespace = nt.oid
          AND (_qx_is_owner(p.proowner) OR has_function_privilege(p.oid, 'EXECUTE'));

-- One row per argument of a function: its type, mode, name and position.
CREATE VIEW _qx_function_args AS
    SELECT ss.proid, ss.proname, ss.proowner, ss.nspname, ss.pos,
           ss.argtypes[array_lower(ss.argtypes, 1) + ss.pos - 1] AS argtype,
           ss.argmodes[ss.pos] AS argmode,
           ss.argnames[ss.pos] AS argname
    FROM (SELECT p.oid AS proid, p.proname, p.proowner, n.nspname,
                 coalesce(p.proallargtypes, CAST(p.proargtypes AS oid[])) AS argtypes,
                 p.proargmodes AS argmodes, p.proargnames AS argnames,
                 generate_series(1, array_upper(coalesce(p.proallargtypes,
                                                         CAST(p.proargtypes AS oid[])), 1)
                                    - array_lower(coalesce(p.proallargtypes,
                                                           CAST(p.proargtypes AS oid[])), 1) + 1)
                     AS pos
          FROM qx_namespace n, qx_proc p
          WHERE n.oid = p.pronamespace
                AND (_qx_is_owner(p.proowner) OR has_function_privilege(p.oid, 'EXECUTE'))) AS ss;

CREATE VIEW parameters AS
    SELECT CAST(current_database() AS sql_identifier) AS specific_catalog,
           CAST(f.nspname AS sql_identifier) AS specific_schema,
           CAST(f.proname || '_' || CAST(f.proid AS text) AS sql_identifier) AS specific_name,
           CAST(f.pos AS cardinal_number) AS ordinal_position,
           CAST(CASE WHEN f.argmode IS NULL THEN 'IN'
                     WHEN f.argmode = 'i' THEN 'IN'
                     WHEN f.argmode = 'o' THEN 'OUT'
                     WHEN f.argmode = 'b' THEN 'INOUT'
                     WHEN f.argmode = 'v' THEN 'IN'
                     WHEN f.argmode = 't' THEN 'OUT' END AS character_data) AS parameter_mode,
           CAST('NO' AS yes_or_no) AS is_result,
           CAST('NO' AS yes_or_no) AS as_locator,
           CAST(NULLIF(f.argname, '') AS sql_identifier) AS parameter_name,
           CAST(CASE WHEN t.typelem <> 0 AND t.typlen = -1 THEN 'ARRAY'
                     WHEN nt.nspname = 'qx_catalog' THEN format_type(t.oid, null)
                     ELSE 'USER-DEFINED' END AS character_data) AS data_type,
           CAST(null AS cardinal_number) AS character_maximum_length,
           CAST(null AS cardinal_number) AS character_octet_length,
           CAST(null AS sql_identifier) AS character_set_catalog,
           CAST(null AS sql_identifier) AS character_set_schema,
           CAST(null AS sql_identifier) AS character_set_name,
           CAST(null AS sql_identifier) AS collation_catalog,
           CAST(null AS sql_identifier) AS collation_schema,
           CAST(null AS sql_identifier) AS collation_name,
           CAST(null AS cardinal_number) AS numeric_precision,
           CAST(null AS cardinal_number) AS numeric_precision_radix,
           CAST(null AS cardinal_number) AS numeric_scale,
           CAST(null AS cardinal_number) AS datetime_precision,
           CAST(null AS character_data) AS interval_type,
           CAST(null AS cardinal_number) AS interval_precision,
           CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(nt.nspname AS sql_identifier) AS udt_schema,
           CAST(t.typname AS sql_identifier) AS udt_name,
           CAST(null AS sql_identifier) AS scope_catalog,
           CAST(null AS sql_identifier) AS scope_schema,
           CAST(null AS sql_identifier) AS scope_name,
           CAST(null AS cardinal_number) AS maximum_cardinality,
           CAST(f.pos AS sql_identifier) AS dtd_identifier
    FROM _qx_function_args f, qx_type t, qx_namespace nt
    WHERE t.oid = f.argtype AND nt.oid = t.typnamespace;


-- The array types used by columns, domains and routines: the element type
-- of each, identified by the object and the descriptor of the array.
CREATE VIEW element_types AS
    SELECT CAST(current_database() AS sql_identifier) AS object_catalog,
           CAST(x.objschema AS sql_identifier) AS object_schema,
           CAST(x.objname AS sql_identifier) AS object_name,
           CAST(x.objtype AS character_data) AS object_type,
           CAST(x.objdtdid AS sql_identifier) AS collection_type_identifier,
           CAST(_qx_data_type(et.oid, -1) AS character_data) AS data_type,
           CAST(null AS cardinal_number) AS character_maximum_length,
           CAST(null AS cardinal_number) AS character_octet_length,
           CAST(null AS sql_identifier) AS character_set_catalog,
           CAST(null AS sql_identifier) AS character_set_schema,
           CAST(null AS sql_identifier) AS character_set_name,
           CAST(null AS sql_identifier) AS collation_catalog,
           CAST(null AS sql_identifier) AS collation_schema,
           CAST(null AS sql_identifier) AS collation_name,
           CAST(null AS cardinal_number) AS numeric_precision,
           CAST(null AS cardinal_number) AS numeric_precision_radix,
           CAST(null AS cardinal_number) AS numeric_scale,
           CAST(null AS cardinal_number) AS datetime_precision,
           CAST(null AS character_data) AS interval_type,
           CAST(null AS cardinal_number) AS interval_precision,
           CAST(null AS character_data) AS domain_default,
           CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(nbt.nspname AS sql_identifier) AS udt_schema,
           CAST(et.typname AS sql_identifier) AS udt_name,
           CAST(null AS sql_identifier) AS scope_catalog,
           CAST(null AS sql_identifier) AS scope_schema,
           CAST(null AS sql_identifier) AS scope_name,
           CAST(null AS cardinal_number) AS maximum_cardinality,
           CAST('a' || CAST(x.objdtdid AS text) AS sql_identifier) AS dtd_identifier
    FROM qx_type at, qx_type et, qx_namespace nbt,
         (
           -- table columns
           SELECT nc.nspname, c.relname, 'TABLE'::text, CAST(a.attnum AS text), a.atttypid
           FROM qx_namespace nc, qx_class c, qx_attribute a
           WHERE c.relnamespace = nc.oid AND a.attrelid = c.oid
                 AND a.attnum > 0 AND NOT a.attisdropped
                 AND c.relkind IN ('r', 'v', 'f')
                 AND (_qx_is_owner(c.relowner)
                      OR has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'))
           UNION ALL
           -- domains
           SELECT nt.nspname, t.typname, 'DOMAIN'::text, '1', t.typbasetype
           FROM qx_namespace nt, qx_type t
           WHERE t.typnamespace = nt.oid AND t.typtype = 'd'
                 AND (_qx_is_owner(t.typowner) OR has_type_privilege(t.oid, 'USAGE'))
           UNION ALL
           -- routine parameters
           SELECT f.nspname, f.proname || '_' || CAST(f.proid AS text), 'ROUTINE'::text,
                  CAST(f.pos AS text), f.argtype
           FROM _qx_function_args f
           UNION ALL
           -- routine results
           SELECT n.nspname, p.proname || '_' || CAST(p.oid AS text), 'ROUTINE'::text, '0',
                  p.prorettype
           FROM qx_namespace n, qx_proc p
           WHERE n.oid = p.pronamespace
                 AND (_qx_is_owner(p.proowner) OR has_function_privilege(p.oid, 'EXECUTE'))
         ) AS x (objschema, objname, objtype, objdtdid, objtypeid)
    WHERE at.oid = x.objtypeid
          AND at.typelem <> 0 AND at.typlen = -1
          AND et.oid = at.typelem
          AND nbt.oid = et.typnamespace;


-- Character sets and collations.

CREATE VIEW character_sets AS
    SELECT CAST(null AS sql_identifier) AS character_set_catalog,
           CAST(null AS sql_identifier) AS character_set_schema,
           CAST(getdatabaseencoding() AS sql_identifier) AS character_set_name,
           CAST(CASE WHEN getdatabaseencoding() = 'UTF8' THEN 'UCS' ELSE getdatabaseencoding() END
                AS sql_identifier) AS character_repertoire,
           CAST(getdatabaseencoding() AS sql_identifier) AS form_of_use,
           CAST(current_database() AS sql_identifier) AS default_collate_catalog,
           CAST(nc.nspname AS sql_identifier) AS default_collate_schema,
           CAST(c.collname AS sql_identifier) AS default_collate_name
    FROM qx_database d
         LEFT JOIN (qx_collation c JOIN qx_namespace nc ON (c.collnamespace = nc.oid))
             ON (d.datcollate = c.collcollate AND d.datctype = c.collctype)
    WHERE d.datname = current_database()
    ORDER BY char_length(c.collname) DESC, c.collname ASC
    LIMIT 1;

CREATE VIEW collations AS
    SELECT CAST(current_database() AS sql_identifier) AS collation_catalog,
           CAST(nc.nspname AS sql_identifier) AS collation_schema,
           CAST(c.collname AS sql_identifier) AS collation_name,
           CAST('NO PAD' AS character_data) AS pad_attribute
    FROM qx_collation c, qx_namespace nc
    WHERE c.collnamespace = nc.oid
          AND collencoding IN (-1, (SELECT encoding FROM qx_database WHERE datname = current_database()));

CREATE VIEW collation_character_set_applicability AS
    SELECT CAST(current_database() AS sql_identifier) AS collation_catalog,
           CAST(nc.nspname AS sql_identifier) AS collation_schema,
           CAST(c.collname AS sql_identifier) AS collation_name,
           CAST(null AS sql_identifier) AS character_set_catalog,
           CAST(null AS sql_identifier) AS character_set_schema,
           CAST(getdatabaseencoding() AS sql_identifier) AS character_set_name
    FROM qx_collation c, qx_namespace nc
    WHERE c.collnamespace = nc.oid
          AND collencoding IN (-1, (SELECT encoding FROM qx_database WHERE datname = current_database()));


-- Privileges. A null privilege list stands for the owner's default one.

-- Every role, and PUBLIC as grantee 0.
CREATE VIEW _qx_grantees AS
    SELECT oid, rolname FROM qx_authid
    UNION ALL
    SELECT 0::oid, 'PUBLIC';

-- One row per privilege of a table, view or foreign table, each list
-- expanded once.
CREATE VIEW _qx_relation_acl AS
    SELECT oid, relname, relnamespace, relkind, relowner,
           (acl).grantor AS grantor, (acl).grantee AS grantee,
           (acl).privilege_type AS prtype, (acl).is_grantable AS grantable
    FROM (SELECT oid, relname, relnamespace, relkind, relowner,
                 aclexplode(coalesce(relacl, acldefault('r', relowner))) AS acl
          FROM qx_class
          WHERE relkind IN ('r', 'v', 'f')) AS x;

CREATE VIEW table_privileges AS
    SELECT CAST(u_grantor.rolname AS sql_identifier) AS grantor,
           CAST(grantee.rolname AS sql_identifier) AS grantee,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,
           CAST(c.prtype AS character_data) AS privilege_type,
           CAST(CASE WHEN qx_has_role(grantee.oid, c.relowner, 'USAGE') OR c.grantable
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_grantable,
           CAST(CASE WHEN c.prtype = 'SELECT' THEN 'YES' ELSE 'NO' END AS yes_or_no) AS with_hierarchy
    FROM _qx_relation_acl AS c, qx_namespace nc, qx_authid u_grantor, _qx_grantees AS grantee
    WHERE c.relnamespace = nc.oid
          AND c.grantee = grantee.oid
          AND c.grantor = u_grantor.oid
          AND c.prtype IN ('INSERT', 'SELECT', 'UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER')
          AND (qx_has_role(u_grantor.oid, 'USAGE')
               OR qx_has_role(grantee.oid, 'USAGE')
               OR grantee.rolname = 'PUBLIC');

CREATE VIEW role_table_grants AS
    SELECT grantor, grantee, table_catalog, table_schema, table_name,
           privilege_type, is_grantable, with_hierarchy
    FROM table_privileges
    WHERE grantor IN (SELECT role_name FROM enabled_roles)
          OR grantee IN (SELECT role_name FROM enabled_roles);

-- Column privileges: those granted on the column and those the table's
-- privileges give to every column.
CREATE VIEW column_privileges AS
    SELECT CAST(u_grantor.rolname AS sql_identifier) AS grantor,
           CAST(grantee.rolname AS sql_identifier) AS grantee,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(x.relname AS sql_identifier) AS table_name,
           CAST(x.attname AS sql_identifier) AS column_name,
           CAST(x.prtype AS character_data) AS privilege_type,
           CAST(CASE WHEN qx_has_role(x.grantee, x.relowner, 'USAGE') OR x.grantable
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_grantable
    FROM (SELECT pr_c.grantor, pr_c.grantee, attname, relname, relnamespace,
                 pr_c.prtype, pr_c.grantable, pr_c.relowner
          FROM _qx_relation_acl AS pr_c, qx_attribute a
          WHERE a.attrelid = pr_c.oid
                AND a.attnum > 0
                AND NOT a.attisdropped
          UNION
          SELECT pr_a.grantor, pr_a.grantee, attname, relname, relnamespace,
                 pr_a.prtype, pr_a.grantable, c.relowner
          FROM (SELECT attrelid, attname,
                       (acl).grantor AS grantor, (acl).grantee AS grantee,
                       (acl).privilege_type AS prtype, (acl).is_grantable AS grantable
                FROM (SELECT attrelid, attname, aclexplode(attacl) AS acl
                      FROM qx_attribute
                      WHERE attnum > 0 AND NOT attisdropped AND attacl IS NOT NULL) AS x) AS pr_a,
               qx_class c
          WHERE pr_a.attrelid = c.oid
                AND c.relkind IN ('r', 'v', 'f')) AS x,
         qx_namespace nc, qx_authid u_grantor,
         _qx_grantees AS grantee
    WHERE x.relnamespace = nc.oid
          AND x.grantee = grantee.oid
          AND x.grantor = u_grantor.oid
          AND x.prtype IN ('INSERT', 'SELECT', 'UPDATE', 'REFERENCES')
          AND (qx_has_role(u_grantor.oid, 'USAGE')
               OR qx_has_role(grantee.oid, 'USAGE')
               OR grantee.rolname = 'PUBLIC');

CREATE VIEW role_column_grants AS
    SELECT grantor, grantee, table_catalog, table_schema, table_name, column_name,
           privilege_type, is_grantable
    FROM column_privileges
    WHERE grantor IN (SELECT role_name FROM enabled_roles)
          OR grantee IN (SELECT role_name FROM enabled_roles);

CREATE VIEW routine_privileges AS
    SELECT CAST(u_grantor.rolname AS sql_identifier) AS grantor,
           CAST(grantee.rolname AS sql_identifier) AS grantee,
           CAST(current_database() AS sql_identifier) AS specific_catalog,
           CAST(n.nspname AS sql_identifier) AS specific_schema,
           CAST(p.proname || '_' || CAST(p.oid AS text) AS sql_identifier) AS specific_name,
           CAST(current_database() AS sql_identifier) AS routine_catalog,
           CAST(n.nspname AS sql_identifier) AS routine_schema,
           CAST(p.proname AS sql_identifier) AS routine_name,
           CAST('EXECUTE' AS character_data) AS privilege_type,
           CAST(CASE WHEN qx_has_role(grantee.oid, p.proowner, 'USAGE') OR p.grantable
                     THEN 'YES' ELSE 'NO' END AS yes_or_no) AS is_grantable
    FROM (SELECT oid, proname, proowner, pronamespace,
                 (acl).grantor AS grantor, (acl).grantee AS grantee,
                 (acl).privilege_type AS prtype, (acl).is_grantable AS grantable
          FROM (SELECT oid, proname, proowner, pronamespace,
                       aclexplode(coalesce(proacl, acldefault('f', proowner))) AS acl
                FROM qx_proc) AS x) AS p,
         qx_namespace n, qx_authid u_grantor,
         _qx_grantees AS grantee
    WHERE p.pronamespace = n.oid
          AND grantee.oid = p.grantee
          AND u_grantor.oid = p.grantor
          AND p.prtype IN ('EXECUTE')
          AND (qx_has_role(u_grantor.oid, 'USAGE')
               OR qx_has_role(grantee.oid, 'USAGE')
               OR grantee.rolname = 'PUBLIC');

CREATE VIEW role_routine_grants AS
    SELECT grantor, grantee, specific_catalog, specific_schema, specific_name,
           routine_catalog, routine_schema, routine_name, privilege_type, is_grantable
    FROM routine_privileges
    WHERE grantor IN (SELECT role_name FROM enabled_roles)
          OR grantee IN (SELECT role_name FROM enabled_roles);

-- USAGE on collations (always, to PUBLIC), domains, foreign-data wrappers
-- and foreign servers.
CREATE VIEW usage_privileges AS
    -- collations
    SELECT CAST(u.rolname AS sql_identifier) AS grantor,
           CAST('PUBLIC' AS sql_identifier) AS grantee,
           CAST(current_database() AS sql_identifier) AS object_catalog,
           CAST(n.nspname AS sql_identifier) AS object_schema,
           CAST(c.collname AS sql_identifier) AS object_name,
           CAST('COLLATION' AS character_data) AS object_type,
           CAST('USAGE' AS character_data) AS privilege_type,
           CAST('NO' AS yes_or_no) AS is_grantable
    FROM qx_authid u, qx_namespace n, qx_collation c
    WHERE u.oid = c.collowner
          AND c.collnamespace = n.oid
          AND collencoding IN (-1, (SELECT encoding FROM qx_database WHERE datname = current_database()))
    UNION ALL
    -- domains
    SELECT CAST(u_grantor.rolname AS sql_identifier),
           CAST(grantee.rolname AS sql_identifier),
           CAST(current_database() AS sql_identifier),
           CAST(n.nspname AS sql_identifier),
           CAST(t.typname AS sql_identifier),
           CAST('DOMAIN' AS character_data),
           CAST('USAGE' AS character_data),
           CAST(CASE WHEN qx_has_role(grantee.oid, t.typowner, 'USAGE') OR t.grantable
                     THEN 'YES' ELSE 'NO' END AS yes_or_no)
    FROM (SELECT oid, typname, typnamespace, typtype, typowner,
                 (acl).grantor AS grantor, (acl).grantee AS grantee,
                 (acl).privilege_type AS prtype, (acl).is_grantable AS grantable
          FROM (SELECT oid, typname, typnamespace, typtype, typowner,
                       aclexplode(coalesce(typacl, acldefault('T', typowner))) AS acl
                FROM qx_type) AS x) AS t,
         qx_namespace n, qx_authid u_grantor,
         _qx_grantees AS grantee
    WHERE t.typnamespace = n.oid
          AND t.typtype = 'd'
          AND t.grantee = grantee.oid
          AND t.grantor = u_grantor.oid
          AND t.prtype IN ('USAGE')
          AND (qx_has_role(u_grantor.oid, 'USAGE')
               OR qx_has_role(grantee.oid, 'USAGE')
               OR grantee.rolname = 'PUBLIC')
    UNION ALL
    -- foreign-data wrappers
    SELECT CAST(u_grantor.rolname AS sql_identifier),
           CAST(grantee.rolname AS sql_identifier),
           CAST(current_database() AS sql_identifier),
           CAST('' AS sql_identifier),
           CAST(fdw.fdwname AS sql_identifier),
           CAST('FOREIGN DATA WRAPPER' AS character_data),
           CAST('USAGE' AS character_data),
           CAST(CASE WHEN qx_has_role(grantee.oid, fdw.fdwowner, 'USAGE') OR fdw.grantable
                     THEN 'YES' ELSE 'NO' END AS yes_or_no)
    FROM (SELECT fdwname, fdwowner,
                 (acl).grantor AS grantor, (acl).grantee AS grantee,
                 (acl).privilege_type AS prtype, (acl).is_grantable AS grantable
          FROM (SELECT fdwname, fdwowner,
                       aclexplode(coalesce(fdwacl, acldefault('F', fdwowner))) AS acl
                FROM qx_foreign_data_wrapper) AS x) AS fdw,
         qx_authid u_grantor,
         _qx_grantees AS grantee
    WHERE u_grantor.oid = fdw.grantor
          AND grantee.oid = fdw.grantee
          AND fdw.prtype IN ('USAGE')
          AND (qx_has_role(u_grantor.oid, 'USAGE')
               OR qx_has_role(grantee.oid, 'USAGE')
               OR grantee.rolname = 'PUBLIC')
    UNION ALL
    -- foreign servers
    SELECT CAST(u_grantor.rolname AS sql_identifier),
           CAST(grantee.rolname AS sql_identifier),
           CAST(current_database() AS sql_identifier),
           CAST('' AS sql_identifier),
           CAST(srv.srvname AS sql_identifier),
           CAST('FOREIGN SERVER' AS character_data),
           CAST('USAGE' AS character_data),
           CAST(CASE WHEN qx_has_role(grantee.oid, srv.srvowner, 'USAGE') OR srv.grantable
                     THEN 'YES' ELSE 'NO' END AS yes_or_no)
    FROM (SELECT srvname, srvowner,
                 (acl).grantor AS grantor, (acl).grantee AS grantee,
                 (acl).privilege_type AS prtype, (acl).is_grantable AS grantable
          FROM (SELECT srvname, srvowner,
                       aclexplode(coalesce(srvacl, acldefault('S', srvowner))) AS acl
                FROM qx_foreign_server) AS x) AS srv,
         qx_authid u_grantor,
         _qx_grantees AS grantee
    WHERE u_grantor.oid = srv.grantor
          AND grantee.oid = srv.grantee
          AND srv.prtype IN ('USAGE')
          AND (qx_has_role(u_grantor.oid, 'USAGE')
               OR qx_has_role(grantee.oid, 'USAGE')
               OR grantee.rolname = 'PUBLIC');

CREATE VIEW role_usage_grants AS
    SELECT grantor, grantee, object_catalog, object_schema, object_name,
           object_type, privilege_type, is_grantable
    FROM usage_privileges
    WHERE grantor IN (SELECT role_name FROM enabled_roles)
          OR grantee IN (SELECT role_name FROM enabled_roles);


-- Foreign data.

CREATE VIEW _qx_foreign_data_wrappers AS
    SELECT w.oid, w.fdwowner, w.fdwoptions,
           CAST(current_database() AS sql_identifier) AS foreign_data_wrapper_catalog,
           CAST(fdwname AS sql_identifier) AS foreign_data_wrapper_name,
           CAST(u.rolname AS sql_identifier) AS authorization_identifier,
           CAST('c' AS character_data) AS foreign_data_wrapper_language
    FROM qx_foreign_data_wrapper w, qx_authid u
    WHERE u.oid = w.fdwowner
          AND (_qx_is_owner(fdwowner) OR has_foreign_data_wrapper_privilege(w.oid, 'USAGE'));

CREATE VIEW foreign_data_wrappers AS
    SELECT foreign_data_wrapper_catalog, foreign_data_wrapper_name,
           authorization_identifier,
           CAST(NULL AS character_data) AS library_name,
           foreign_data_wrapper_language
    FROM _qx_foreign_data_wrappers w;

CREATE VIEW foreign_data_wrapper_options AS
    SELECT foreign_data_wrapper_catalog, foreign_data_wrapper_name,
           CAST((qx_options_to_table(w.fdwoptions)).option_name AS sql_identifier) AS option_name,
           CAST((qx_options_to_table(w.fdwoptions)).option_value AS character_data) AS option_value
    FROM _qx_foreign_data_wrappers w;

CREATE VIEW _qx_foreign_servers AS
    SELECT s.oid, s.srvoptions,
           CAST(current_database() AS sql_identifier) AS foreign_server_catalog,
           CAST(srvname AS sql_identifier) AS foreign_server_name,
           CAST(current_database() AS sql_identifier) AS foreign_data_wrapper_catalog,
           CAST(w.fdwname AS sql_identifier) AS foreign_data_wrapper_name,
           CAST(srvtype AS character_data) AS foreign_server_type,
           CAST(srvversion AS character_data) AS foreign_server_version,
           CAST(u.rolname AS sql_identifier) AS authorization_identifier
    FROM qx_foreign_server s, qx_foreign_data_wrapper w, qx_authid u
    WHERE w.oid = s.srvfdw
          AND u.oid = s.srvowner
          AND (_qx_is_owner(s.srvowner) OR has_server_privilege(s.oid, 'USAGE'));

CREATE VIEW foreign_servers AS
    SELECT foreign_server_catalog, foreign_server_name,
           foreign_data_wrapper_catalog, foreign_data_wrapper_name,
           foreign_server_type, foreign_server_version, authorization_identifier
    FROM _qx_foreign_servers;

CREATE VIEW foreign_server_options AS
    SELECT foreign_server_catalog, foreign_server_name,
           CAST((qx_options_to_table(s.srvoptions)).option_name AS sql_identifier) AS option_name,
           CAST((qx_options_to_table(s.srvoptions)).option_value AS character_data) AS option_value
    FROM _qx_foreign_servers s;

CREATE VIEW _qx_foreign_tables AS
    SELECT CAST(current_database() AS sql_identifier) AS foreign_table_catalog,
           CAST(n.nspname AS sql_identifier) AS foreign_table_schema,
           CAST(c.relname AS sql_identifier) AS foreign_table_name,
           t.ftoptions AS ftoptions,
           CAST(current_database() AS sql_identifier) AS foreign_server_catalog,
           CAST(srvname AS sql_identifier) AS foreign_server_name,
           CAST(u.rolname AS sql_identifier) AS authorization_identifier
    FROM qx_foreign_table t, qx_foreign_server s, qx_foreign_data_wrapper w,
         qx_authid u, qx_namespace n, qx_class c
    WHERE w.oid = s.srvfdw
          AND u.oid = c.relowner
          AND (_qx_is_owner(c.relowner)
               OR has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
               OR has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES'))
          AND n.oid = c.relnamespace
          AND c.oid = t.ftrelid
          AND c.relkind = 'f'
          AND s.oid = t.ftserver;

CREATE VIEW foreign_tables AS
    SELECT foreign_table_catalog, foreign_table_schema, foreign_table_name,
           foreign_server_catalog, foreign_server_name
    FROM _qx_foreign_tables;

CREATE VIEW foreign_table_options AS
    SELECT foreign_table_catalog, foreign_table_schema, foreign_table_name,
           CAST((qx_options_to_table(t.ftoptions)).option_name AS sql_identifier) AS option_name,
           CAST((qx_options_to_table(t.ftoptions)).option_value AS character_data) AS option_value
    FROM _qx_foreign_tables t;

-- User mappings: seen by the mapped role (any role with USAGE on the
-- server for a PUBLIC mapping) and by the server's owner; the options follow
-- qx_user_mappings' rule on who sees them.
CREATE VIEW _qx_user_mappings AS
    SELECT um.umid AS oid, um.umoptions, um.umuser,
           CAST(coalesce(u.rolname, 'PUBLIC') AS sql_identifier) AS authorization_identifier,
           CAST(current_database() AS sql_identifier) AS foreign_server_catalog,
           CAST(s.srvname AS sql_identifier) AS foreign_server_name,
           CAST(so.rolname AS sql_identifier) AS srvowner
    FROM qx_user_mappings um
         LEFT JOIN qx_authid u ON (u.oid = um.umuser)
         JOIN qx_foreign_server s ON (s.oid = um.srvid)
         JOIN qx_authid so ON (so.oid = s.srvowner)
    WHERE (um.umuser <> 0 AND qx_has_role(um.umuser, 'USAGE'))
          OR (um.umuser = 0 AND has_server_privilege(s.oid, 'USAGE'))
          OR _qx_is_owner(s.srvowner);

CREATE VIEW user_mappings AS
    SELECT authorization_identifier, foreign_server_catalog, foreign_server_name
    FROM _qx_user_mappings;

CREATE VIEW user_mapping_options AS
    SELECT authorization_identifier, foreign_server_catalog, foreign_server_name,
           CAST((qx_options_to_table(um.umoptions)).option_name AS sql_identifier) AS option_name,
           CAST((qx_options_to_table(um.umoptions)).option_value AS character_data) AS option_value
    FROM _qx_user_mappings um;


-- Everyone may read the views; each filters its rows by the reader's privileges.
GRANT SELECT ON information_schema_catalog_name, enabled_roles, applicable_roles,
    administrable_role_authorizations, schemata, tables, views, view_table_usage,
    view_column_usage, columns, attributes, table_constraints, check_constraints,
    key_column_usage, referential_constraints, constraint_column_usage,
    constraint_table_usage, domains, domain_constraints, column_domain_usage,
    sequences, triggers, routines, parameters, element_types, character_sets,
    collations, collation_character_set_applicability, table_privileges,
    role_table_grants, column_privileges, role_column_grants, routine_privileges,
    role_routine_grants, usage_privileges, role_usage_grants,
    foreign_data_wrappers, foreign_data_wrapper_options, foreign_servers,
    foreign_server_options, foreign_tables, foreign_table_options,
    user_mappings, user_mapping_options
    TO PUBLIC;
