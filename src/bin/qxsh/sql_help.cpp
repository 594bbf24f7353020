/*
 * The SQL help table: one entry per SQL command, in alphabetical order of the
 * names, with a one-line description and the syntax synopsis.
 */
#include "corvex_fe.h"

#include "qxsh/sql_help.h"

namespace {

/* Each builder appends one synopsis; the table keeps the entries' order. */
#define QXSH_SQL_SYNTAX(ident, text) \
    void ident(ZQExpBuffer buf) { appendZQExpBufferStr(buf, text); }

// Supplies the help text for SQL commands as a read-only table. The macro turns a synopsis into a
// small function that appends it to a caller's buffer, and a row of QL_HELP pairs that function
// with the command name, a description and the number of lines in the text. A reader picks a row
// and then calls its builder. The builders do not clear the buffer and add no final newline, so
// the caller decides what stands before and after. Adding a command takes a builder, a row in the
// right place and a new QL_HELP_COUNT.
QXSH_SQL_SYNTAX(sql_help_0,
        "ABORT [ WORK | TRANSACTION ]")
QXSH_SQL_SYNTAX(sql_help_1,
        "ALTER AGGREGATE name ( type [ , ... ] ) RENAME TO new_name\n"
        "ALTER AGGREGATE name ( type [ , ... ] ) OWNER TO new_owner\n"
        "ALTER AGGREGATE name ( type [ , ... ] ) SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_2,
        "ALTER COLLATION name RENAME TO new_name\n"
        "ALTER COLLATION name OWNER TO new_owner\n"
        "ALTER COLLATION name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_3,
        "ALTER CONVERSION name RENAME TO new_name\n"
        "ALTER CONVERSION name OWNER TO new_owner\n"
        "ALTER CONVERSION name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_4,
        "ALTER DATABASE name [ [ WITH ] option [ ... ] ]\n"
        "ALTER DATABASE name RENAME TO new_name\n"
        "ALTER DATABASE name OWNER TO new_owner\n"
        "ALTER DATABASE name SET TABLESPACE new_tablespace\n"
        "ALTER DATABASE name SET configuration_parameter { TO | = } { value | DEFAULT }\n"
        "ALTER DATABASE name RESET configuration_parameter")
QXSH_SQL_SYNTAX(sql_help_5,
        "ALTER DEFAULT PRIVILEGES\n"
        "    [ FOR { ROLE | USER } target_role [, ...] ]\n"
        "    [ IN SCHEMA schema_name [, ...] ]\n"
        "    abbreviated_grant_or_revoke")
QXSH_SQL_SYNTAX(sql_help_6,
        "ALTER DOMAIN name { SET DEFAULT expression | DROP DEFAULT }\n"
        "ALTER DOMAIN name { SET | DROP } NOT NULL\n"
        "ALTER DOMAIN name ADD domain_constraint [ NOT VALID ]\n"
        "ALTER DOMAIN name DROP CONSTRAINT [ IF EXISTS ] constraint_name [ RESTRICT | CASCADE ]\n"
        "ALTER DOMAIN name OWNER TO new_owner\n"
        "ALTER DOMAIN name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_7,
        "ALTER EXTENSION name UPDATE [ TO new_version ]\n"
        "ALTER EXTENSION name SET SCHEMA new_schema\n"
        "ALTER EXTENSION name { ADD | DROP } member_object")
QXSH_SQL_SYNTAX(sql_help_8,
        "ALTER FOREIGN DATA WRAPPER name\n"
        "    [ HANDLER handler_function | NO HANDLER ]\n"
        "    [ VALIDATOR validator_function | NO VALIDATOR ]\n"
        "    [ OPTIONS ( [ ADD | SET | DROP ] option ['value'] [, ... ]) ]\n"
        "ALTER FOREIGN DATA WRAPPER name OWNER TO new_owner")
QXSH_SQL_SYNTAX(sql_help_9,
        "ALTER FOREIGN TABLE [ IF EXISTS ] name action [, ... ]\n"
        "ALTER FOREIGN TABLE [ IF EXISTS ] name RENAME TO new_name\n"
        "ALTER FOREIGN TABLE [ IF EXISTS ] name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_10,
        "ALTER FUNCTION name ( [ [ argmode ] [ argname ] argtype [, ...] ] ) action [ ... ] [ RESTRICT ]\n"
        "ALTER FUNCTION name ( [ [ argmode ] [ argname ] argtype [, ...] ] ) RENAME TO new_name\n"
        "ALTER FUNCTION name ( [ [ argmode ] [ argname ] argtype [, ...] ] ) OWNER TO new_owner\n"
        "ALTER FUNCTION name ( [ [ argmode ] [ argname ] argtype [, ...] ] ) SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_11,
        "ALTER GROUP group_name ADD USER user_name [, ... ]\n"
        "ALTER GROUP group_name DROP USER user_name [, ... ]\n"
        "ALTER GROUP group_name RENAME TO new_name")
QXSH_SQL_SYNTAX(sql_help_12,
        "ALTER INDEX [ IF EXISTS ] name RENAME TO new_name\n"
        "ALTER INDEX [ IF EXISTS ] name SET TABLESPACE tablespace_name\n"
        "ALTER INDEX [ IF EXISTS ] name SET ( storage_parameter = value [, ... ] )\n"
        "ALTER INDEX [ IF EXISTS ] name RESET ( storage_parameter [, ... ] )")
QXSH_SQL_SYNTAX(sql_help_13,
        "ALTER [ PROCEDURAL ] LANGUAGE name RENAME TO new_name\n"
        "ALTER [ PROCEDURAL ] LANGUAGE name OWNER TO new_owner")
QXSH_SQL_SYNTAX(sql_help_14,
        "ALTER LARGE OBJECT large_object_oid OWNER TO new_owner")
QXSH_SQL_SYNTAX(sql_help_15,
        "ALTER OPERATOR name ( { left_type | NONE } , { right_type | NONE } ) OWNER TO new_owner\n"
        "ALTER OPERATOR name ( { left_type | NONE } , { right_type | NONE } ) SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_16,
        "ALTER OPERATOR CLASS name USING index_method RENAME TO new_name\n"
        "ALTER OPERATOR CLASS name USING index_method OWNER TO new_owner\n"
        "ALTER OPERATOR CLASS name USING index_method SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_17,
        "ALTER OPERATOR FAMILY name USING index_method ADD\n"
        "  {  OPERATOR strategy_number operator_name ( op_type, op_type )\n"
        "   | FUNCTION support_number [ ( op_type [ , op_type ] ) ] function_name ( argument_type [, ...] )\n"
        "  } [, ... ]\n"
        "ALTER OPERATOR FAMILY name USING index_method DROP\n"
        "  {  OPERATOR strategy_number ( op_type [ , op_type ] )\n"
        "   | FUNCTION support_number ( op_type [ , op_type ] )\n"
        "  } [, ... ]\n"
        "ALTER OPERATOR FAMILY name USING index_method RENAME TO new_name\n"
        "ALTER OPERATOR FAMILY name USING index_method OWNER TO new_owner\n"
        "ALTER OPERATOR FAMILY name USING index_method SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_18,
        "ALTER ROLE name [ [ WITH ] option [ ... ] ]\n"
        "ALTER ROLE name RENAME TO new_name\n"
        "ALTER ROLE name [ IN DATABASE database_name ] SET configuration_parameter { TO | = } { value | DEFAULT }\n"
        "ALTER ROLE name [ IN DATABASE database_name ] RESET configuration_parameter\n"
        "ALTER ROLE name [ IN DATABASE database_name ] RESET ALL")
QXSH_SQL_SYNTAX(sql_help_19,
        "ALTER SCHEMA name RENAME TO new_name\n"
        "ALTER SCHEMA name OWNER TO new_owner")
QXSH_SQL_SYNTAX(sql_help_20,
        "ALTER SEQUENCE [ IF EXISTS ] name [ INCREMENT [ BY ] increment ]\n"
        "    [ MINVALUE minvalue | NO MINVALUE ] [ MAXVALUE maxvalue | NO MAXVALUE ]\n"
        "    [ START [ WITH ] start ]\n"
        "    [ RESTART [ [ WITH ] restart ] ]\n"
        "    [ CACHE cache ] [ [ NO ] CYCLE ]\n"
        "    [ OWNED BY { table_name.column_name | NONE } ]\n"
        "ALTER SEQUENCE [ IF EXISTS ] name OWNER TO new_owner\n"
        "ALTER SEQUENCE [ IF EXISTS ] name RENAME TO new_name\n"
        "ALTER SEQUENCE [ IF EXISTS ] name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_21,
        "ALTER SERVER server_name [ VERSION 'new_version' ]\n"
        "    [ OPTIONS ( [ ADD | SET | DROP ] option ['value'] [, ... ] ) ]\n"
        "ALTER SERVER server_name OWNER TO new_owner")
QXSH_SQL_SYNTAX(sql_help_22,
        "ALTER TABLE [ IF EXISTS ] [ ONLY ] name [ * ]\n"
        "    action [, ... ]\n"
        "ALTER TABLE [ IF EXISTS ] [ ONLY ] name [ * ]\n"
        "    RENAME [ COLUMN ] column_name TO new_column_name\n"
        "ALTER TABLE [ IF EXISTS ] [ ONLY ] name [ * ]\n"
        "    RENAME CONSTRAINT constraint_name TO new_constraint_name\n"
        "ALTER TABLE [ IF EXISTS ] name\n"
        "    RENAME TO new_name\n"
        "ALTER TABLE [ IF EXISTS ] name\n"
        "    SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_23,
        "ALTER TABLESPACE name RENAME TO new_name\n"
        "ALTER TABLESPACE name OWNER TO new_owner\n"
        "ALTER TABLESPACE name SET ( tablespace_option = value [, ... ] )\n"
        "ALTER TABLESPACE name RESET ( tablespace_option [, ... ] )")
QXSH_SQL_SYNTAX(sql_help_24,
        "ALTER TEXT SEARCH CONFIGURATION name\n"
        "    ADD MAPPING FOR token_type [, ... ] WITH dictionary_name [, ... ]\n"
        "ALTER TEXT SEARCH CONFIGURATION name\n"
        "    ALTER MAPPING FOR token_type [, ... ] WITH dictionary_name [, ... ]\n"
        "ALTER TEXT SEARCH CONFIGURATION name\n"
        "    DROP MAPPING [ IF EXISTS ] FOR token_type [, ... ]\n"
        "ALTER TEXT SEARCH CONFIGURATION name RENAME TO new_name\n"
        "ALTER TEXT SEARCH CONFIGURATION name OWNER TO new_owner\n"
        "ALTER TEXT SEARCH CONFIGURATION name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_25,
        "ALTER TEXT SEARCH DICTIONARY name (\n"
        "    option [ = value ] [, ... ]\n"
        ")\n"
        "ALTER TEXT SEARCH DICTIONARY name RENAME TO new_name\n"
        "ALTER TEXT SEARCH DICTIONARY name OWNER TO new_owner\n"
        "ALTER TEXT SEARCH DICTIONARY name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_26,
        "ALTER TEXT SEARCH PARSER name RENAME TO new_name\n"
        "ALTER TEXT SEARCH PARSER name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_27,
        "ALTER TEXT SEARCH TEMPLATE name RENAME TO new_name\n"
        "ALTER TEXT SEARCH TEMPLATE name SET SCHEMA new_schema")
QXSH_SQL_SYNTAX(sql_help_28,
        "ALTER TRIGGER name ON table_name RENAME TO new_name")
QXSH_SQL_SYNTAX(sql_help_29,
        "ALTER TYPE name action [, ... ]\n"
        "ALTER TYPE name OWNER TO new_owner\n"
        "ALTER TYPE name RENAME ATTRIBUTE attribute_name TO new_attribute_name\n"
        "ALTER TYPE name RENAME TO new_name\n"
        "ALTER TYPE name SET SCHEMA new_schema\n"
        "ALTER TYPE name ADD VALUE new_enum_value [ { BEFORE | AFTER } existing_enum_value ]")
QXSH_SQL_SYNTAX(sql_help_30,
        "ALTER USER name [ [ WITH ] option [ ... ] ]\n"
        "ALTER USER name RENAME TO new_name\n"
        "ALTER USER name SET configuration_parameter { TO | = } { value | DEFAULT }\n"
        "ALTER USER name RESET configuration_parameter")
QXSH_SQL_SYNTAX(sql_help_31,
        "ALTER USER MAPPING FOR { user_name | USER | CURRENT_USER | PUBLIC }\n"
        "    SERVER server_name\n"
        "    OPTIONS ( [ ADD | SET | DROP ] option ['value'] [, ... ] )")
QXSH_SQL_SYNTAX(sql_help_32,
        "ALTER VIEW [ IF EXISTS ] name ALTER [ COLUMN ] column_name SET DEFAULT expression\n"
        "ALTER VIEW [ IF EXISTS ] name ALTER [ COLUMN ] column_name DROP DEFAULT\n"
        "ALTER VIEW [ IF EXISTS ] name OWNER TO new_owner\n"
        "ALTER VIEW [ IF EXISTS ] name RENAME TO new_name\n"
        "ALTER VIEW [ IF EXISTS ] name SET SCHEMA new_schema\n"
        "ALTER VIEW [ IF EXISTS ] name SET ( view_option_name [= view_option_value] [, ... ] )\n"
        "ALTER VIEW [ IF EXISTS ] name RESET ( view_option_name [, ... ] )")
QXSH_SQL_SYNTAX(sql_help_33,
        "ANALYZE [ VERBOSE ] [ table_name [ ( column_name [, ...] ) ] ]")
QXSH_SQL_SYNTAX(sql_help_34,
        "BEGIN [ WORK | TRANSACTION ] [ transaction_mode [, ...] ]")
QXSH_SQL_SYNTAX(sql_help_35,
        "CHECKPOINT")
QXSH_SQL_SYNTAX(sql_help_36,
        "CLOSE { name | ALL }")
QXSH_SQL_SYNTAX(sql_help_37,
        "CLUSTER [VERBOSE] table_name [ USING index_name ]\n"
        "CLUSTER [VERBOSE]")
QXSH_SQL_SYNTAX(sql_help_38,
        "COMMENT ON object_kind object_name IS 'text'")
QXSH_SQL_SYNTAX(sql_help_39,
        "COMMIT [ WORK | TRANSACTION ]")
QXSH_SQL_SYNTAX(sql_help_40,
        "COMMIT PREPARED transaction_id")
QXSH_SQL_SYNTAX(sql_help_41,
        "COPY table_name [ ( column_name [, ...] ) ]\n"
        "    FROM { 'filename' | STDIN }\n"
        "    [ [ WITH ] ( option [, ...] ) ]\n"
        "COPY { table_name [ ( column_name [, ...] ) ] | ( query ) }\n"
        "    TO { 'filename' | STDOUT }\n"
        "    [ [ WITH ] ( option [, ...] ) ]")
QXSH_SQL_SYNTAX(sql_help_42,
        "CREATE AGGREGATE name ( input_data_type [ , ... ] ) (\n"
        "    SFUNC = sfunc,\n"
        "    STYPE = state_data_type\n"
        "    [ , FINALFUNC = ffunc ]\n"
        "    [ , INITCOND = initial_condition ]\n"
        "    [ , SORTOP = sort_operator ]\n"
        ")")
QXSH_SQL_SYNTAX(sql_help_43,
        "CREATE CAST (source_type AS target_type)\n"
        "    WITH FUNCTION function_name (argument_type [, ...])\n"
        "    [ AS ASSIGNMENT | AS IMPLICIT ]\n"
        "CREATE CAST (source_type AS target_type)\n"
        "    WITHOUT FUNCTION\n"
        "    [ AS ASSIGNMENT | AS IMPLICIT ]\n"
        "CREATE CAST (source_type AS target_type)\n"
        "    WITH INOUT\n"
        "    [ AS ASSIGNMENT | AS IMPLICIT ]")
QXSH_SQL_SYNTAX(sql_help_44,
        "CREATE COLLATION name (\n"
        "    [ LOCALE = locale, ]\n"
        "    [ LC_COLLATE = lc_collate, ]\n"
        "    [ LC_CTYPE = lc_ctype ]\n"
        ")\n"
        "CREATE COLLATION name FROM existing_collation")
QXSH_SQL_SYNTAX(sql_help_45,
        "CREATE [ DEFAULT ] CONVERSION name\n"
        "    FOR source_encoding TO dest_encoding FROM function_name")
QXSH_SQL_SYNTAX(sql_help_46,
        "CREATE DATABASE name\n"
        "    [ [ WITH ] [ OWNER [=] user_name ]\n"
        "           [ TEMPLATE [=] template ]\n"
        "           [ ENCODING [=] encoding ]\n"
        "           [ LC_COLLATE [=] lc_collate ]\n"
        "           [ LC_CTYPE [=] lc_ctype ]\n"
        "           [ TABLESPACE [=] tablespace_name ]\n"
        "           [ CONNECTION LIMIT [=] connlimit ] ]")
QXSH_SQL_SYNTAX(sql_help_47,
        "CREATE DOMAIN name [ AS ] data_type\n"
        "    [ COLLATE collation ]\n"
        "    [ DEFAULT expression ]\n"
        "    [ constraint [ ... ] ]")
QXSH_SQL_SYNTAX(sql_help_48,
        "CREATE EXTENSION [ IF NOT EXISTS ] extension_name\n"
        "    [ WITH ] [ SCHEMA schema_name ]\n"
        "             [ VERSION version ]\n"
        "             [ FROM old_version ]")
QXSH_SQL_SYNTAX(sql_help_49,
        "CREATE FOREIGN DATA WRAPPER name\n"
        "    [ HANDLER handler_function | NO HANDLER ]\n"
        "    [ VALIDATOR validator_function | NO VALIDATOR ]\n"
        "    [ OPTIONS ( option 'value' [, ... ] ) ]")
QXSH_SQL_SYNTAX(sql_help_50,
        "CREATE FOREIGN TABLE [ IF NOT EXISTS ] table_name ( [\n"
        "  { column_name data_type [ OPTIONS ( option 'value' [, ... ] ) ] [ NULL | NOT NULL ] }\n"
        "    [, ... ]\n"
        "] )\n"
        "  SERVER server_name\n"
        "[ OPTIONS ( option 'value' [, ... ] ) ]")
QXSH_SQL_SYNTAX(sql_help_51,
        "CREATE [ OR REPLACE ] FUNCTION\n"
        "    name ( [ [ argmode ] [ argname ] argtype [ { DEFAULT | = } default_expr ] [, ...] ] )\n"
        "    [ RETURNS rettype\n"
        "      | RETURNS TABLE ( column_name column_type [, ...] ) ]\n"
        "  { LANGUAGE lang_name\n"
        "    | WINDOW\n"
        "    | IMMUTABLE | STABLE | VOLATILE | [ NOT ] LEAKPROOF\n"
        "    | CALLED ON NULL INPUT | RETURNS NULL ON NULL INPUT | STRICT\n"
        "    | [ EXTERNAL ] SECURITY INVOKER | [ EXTERNAL ] SECURITY DEFINER\n"
        "    | COST execution_cost\n"
        "    | ROWS result_rows\n"
        "    | SET configuration_parameter { TO value | = value | FROM CURRENT }\n"
        "    | AS 'definition'\n"
        "    | AS 'obj_file', 'link_symbol'\n"
        "  } ...")
QXSH_SQL_SYNTAX(sql_help_52,
        "CREATE GROUP name [ [ WITH ] option [ ... ] ]")
QXSH_SQL_SYNTAX(sql_help_53,
        "CREATE [ UNIQUE ] INDEX [ CONCURRENTLY ] [ name ] ON table_name [ USING method ]\n"
        "    ( { column_name | ( expression ) } [ COLLATE collation ] [ opclass ] [ ASC | DESC ] [ NULLS { FIRST | LAST } ] [, ...] )\n"
        "    [ WITH ( storage_parameter = value [, ... ] ) ]\n"
        "    [ TABLESPACE tablespace_name ]\n"
        "    [ WHERE predicate ]")
QXSH_SQL_SYNTAX(sql_help_54,
        "CREATE [ OR REPLACE ] [ PROCEDURAL ] LANGUAGE name\n"
        "CREATE [ OR REPLACE ] [ TRUSTED ] [ PROCEDURAL ] LANGUAGE name\n"
        "    HANDLER call_handler [ INLINE inline_handler ] [ VALIDATOR valfunction ]")
QXSH_SQL_SYNTAX(sql_help_55,
        "CREATE OPERATOR name (\n"
        "    PROCEDURE = function_name\n"
        "    [, LEFTARG = left_type ] [, RIGHTARG = right_type ]\n"
        "    [, COMMUTATOR = com_op ] [, NEGATOR = neg_op ]\n"
        "    [, RESTRICT = res_proc ] [, JOIN = join_proc ]\n"
        "    [, HASHES ] [, MERGES ]\n"
        ")")
QXSH_SQL_SYNTAX(sql_help_56,
        "CREATE OPERATOR CLASS name [ DEFAULT ] FOR TYPE data_type\n"
        "  USING index_method [ FAMILY family_name ] AS\n"
        "  {  OPERATOR strategy_number operator_name [ ( op_type, op_type ) ] [ FOR SEARCH | FOR ORDER BY sort_family_name ]\n"
        "   | FUNCTION support_number [ ( op_type [ , op_type ] ) ] function_name ( argument_type [, ...] )\n"
        "   | STORAGE storage_type\n"
        "  } [, ... ]")
QXSH_SQL_SYNTAX(sql_help_57,
        "CREATE OPERATOR FAMILY name USING index_method")
QXSH_SQL_SYNTAX(sql_help_58,
        "CREATE ROLE name [ [ WITH ] option [ ... ] ]")
QXSH_SQL_SYNTAX(sql_help_59,
        "CREATE [ OR REPLACE ] RULE name AS ON event\n"
        "    TO table_name [ WHERE condition ]\n"
        "    DO [ ALSO | INSTEAD ] { NOTHING | command | ( command ; command ... ) }")
QXSH_SQL_SYNTAX(sql_help_60,
        "CREATE SCHEMA schema_name [ AUTHORIZATION user_name ] [ schema_element [ ... ] ]\n"
        "CREATE SCHEMA AUTHORIZATION user_name [ schema_element [ ... ] ]\n"
        "CREATE SCHEMA IF NOT EXISTS schema_name [ AUTHORIZATION user_name ]")
QXSH_SQL_SYNTAX(sql_help_61,
        "CREATE [ TEMPORARY | TEMP ] SEQUENCE name [ INCREMENT [ BY ] increment ]\n"
        "    [ MINVALUE minvalue | NO MINVALUE ] [ MAXVALUE maxvalue | NO MAXVALUE ]\n"
        "    [ START [ WITH ] start ] [ CACHE cache ] [ [ NO ] CYCLE ]\n"
        "    [ OWNED BY { table_name.column_name | NONE } ]")
QXSH_SQL_SYNTAX(sql_help_62,
        "CREATE SERVER server_name [ TYPE 'server_type' ] [ VERSION 'server_version' ]\n"
        "    FOREIGN DATA WRAPPER fdw_name\n"
        "    [ OPTIONS ( option 'value' [, ... ] ) ]")
QXSH_SQL_SYNTAX(sql_help_63,
        "CREATE [ [ GLOBAL | LOCAL ] { TEMPORARY | TEMP } | UNLOGGED ] TABLE [ IF NOT EXISTS ] table_name ( [\n"
        "  { column_name data_type [ COLLATE collation ] [ column_constraint [ ... ] ]\n"
        "    | table_constraint\n"
        "    | LIKE source_table [ like_option ... ] }\n"
        "    [, ... ]\n"
        "] )\n"
        "[ INHERITS ( parent_table [, ... ] ) ]\n"
        "[ WITH ( storage_parameter [= value] [, ... ] ) | WITH OIDS | WITHOUT OIDS ]\n"
        "[ ON COMMIT { PRESERVE ROWS | DELETE ROWS | DROP } ]\n"
        "[ TABLESPACE tablespace_name ]")
QXSH_SQL_SYNTAX(sql_help_64,
        "CREATE [ [ GLOBAL | LOCAL ] { TEMPORARY | TEMP } | UNLOGGED ] TABLE table_name\n"
        "    [ (column_name [, ...] ) ]\n"
        "    [ WITH ( storage_parameter [= value] [, ... ] ) | WITH OIDS | WITHOUT OIDS ]\n"
        "    [ ON COMMIT { PRESERVE ROWS | DELETE ROWS | DROP } ]\n"
        "    [ TABLESPACE tablespace_name ]\n"
        "    AS query\n"
        "    [ WITH [ NO ] DATA ]")
QXSH_SQL_SYNTAX(sql_help_65,
        "CREATE TABLESPACE tablespace_name [ OWNER user_name ] LOCATION 'directory'")
QXSH_SQL_SYNTAX(sql_help_66,
        "CREATE TEXT SEARCH CONFIGURATION name (\n"
        "    PARSER = parser_name |\n"
        "    COPY = source_config\n"
        ")")
QXSH_SQL_SYNTAX(sql_help_67,
        "CREATE TEXT SEARCH DICTIONARY name (\n"
        "    TEMPLATE = template\n"
        "    [, option = value [, ... ]]\n"
        ")")
QXSH_SQL_SYNTAX(sql_help_68,
        "CREATE TEXT SEARCH PARSER name (\n"
        "    START = start_function ,\n"
        "    GETTOKEN = gettoken_function ,\n"
        "    END = end_function ,\n"
        "    LEXTYPES = lextypes_function\n"
        "    [, HEADLINE = headline_function ]\n"
        ")")
QXSH_SQL_SYNTAX(sql_help_69,
        "CREATE TEXT SEARCH TEMPLATE name (\n"
        "    [ INIT = init_function , ]\n"
        "    LEXIZE = lexize_function\n"
        ")")
QXSH_SQL_SYNTAX(sql_help_70,
        "CREATE [ CONSTRAINT ] TRIGGER name { BEFORE | AFTER | INSTEAD OF } { event [ OR ... ] }\n"
        "    ON table_name\n"
        "    [ FROM referenced_table_name ]\n"
        "    [ NOT DEFERRABLE | [ DEFERRABLE ] { INITIALLY IMMEDIATE | INITIALLY DEFERRED } ]\n"
        "    [ FOR [ EACH ] { ROW | STATEMENT } ]\n"
        "    [ WHEN ( condition ) ]\n"
        "    EXECUTE PROCEDURE function_name ( arguments )")
QXSH_SQL_SYNTAX(sql_help_71,
        "CREATE TYPE name AS\n"
        "    ( [ attribute_name data_type [ COLLATE collation ] [, ... ] ] )\n"
        "CREATE TYPE name AS ENUM\n"
        "    ( [ 'label' [, ... ] ] )\n"
        "CREATE TYPE name AS RANGE (\n"
        "    SUBTYPE = subtype\n"
        "    [ , SUBTYPE_OPCLASS = subtype_operator_class ]\n"
        "    [ , CANONICAL = canonical_function ]\n"
        "    [ , SUBTYPE_DIFF = subtype_diff_function ]\n"
        ")\n"
        "CREATE TYPE name (\n"
        "    INPUT = input_function,\n"
        "    OUTPUT = output_function\n"
        "    [ , option = value ... ]\n"
        ")\n"
        "CREATE TYPE name")
QXSH_SQL_SYNTAX(sql_help_72,
        "CREATE USER name [ [ WITH ] option [ ... ] ]")
QXSH_SQL_SYNTAX(sql_help_73,
        "CREATE USER MAPPING FOR { user_name | USER | CURRENT_USER | PUBLIC }\n"
        "    SERVER server_name\n"
        "    [ OPTIONS ( option 'value' [ , ... ] ) ]")
QXSH_SQL_SYNTAX(sql_help_74,
        "CREATE [ OR REPLACE ] [ TEMP | TEMPORARY ] VIEW name [ ( column_name [, ...] ) ]\n"
        "    [ WITH ( view_option_name [= view_option_value] [, ... ] ) ]\n"
        "    AS query")
QXSH_SQL_SYNTAX(sql_help_75,
        "DEALLOCATE [ PREPARE ] { name | ALL }")
QXSH_SQL_SYNTAX(sql_help_76,
        "DECLARE name [ BINARY ] [ INSENSITIVE ] [ [ NO ] SCROLL ]\n"
        "    CURSOR [ { WITH | WITHOUT } HOLD ] FOR query")
QXSH_SQL_SYNTAX(sql_help_77,
        "[ WITH [ RECURSIVE ] with_query [, ...] ]\n"
        "DELETE FROM [ ONLY ] table_name [ * ] [ [ AS ] alias ]\n"
        "    [ USING using_list ]\n"
        "    [ WHERE condition | WHERE CURRENT OF cursor_name ]\n"
        "    [ RETURNING * | output_expression [ [ AS ] output_name ] [, ...] ]")
QXSH_SQL_SYNTAX(sql_help_78,
        "DISCARD { ALL | PLANS | TEMPORARY | TEMP }")
QXSH_SQL_SYNTAX(sql_help_79,
        "DO [ LANGUAGE lang_name ] code")
QXSH_SQL_SYNTAX(sql_help_80,
        "DROP AGGREGATE [ IF EXISTS ] name ( type [ , ... ] ) [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_81,
        "DROP CAST [ IF EXISTS ] (source_type AS target_type) [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_82,
        "DROP COLLATION [ IF EXISTS ] name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_83,
        "DROP CONVERSION [ IF EXISTS ] name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_84,
        "DROP DATABASE [ IF EXISTS ] name")
QXSH_SQL_SYNTAX(sql_help_85,
        "DROP DOMAIN [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_86,
        "DROP EXTENSION [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_87,
        "DROP FOREIGN DATA WRAPPER [ IF EXISTS ] name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_88,
        "DROP FOREIGN TABLE [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_89,
        "DROP FUNCTION [ IF EXISTS ] name ( [ [ argmode ] [ argname ] argtype [, ...] ] )\n"
        "    [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_90,
        "DROP GROUP [ IF EXISTS ] name [, ...]")
QXSH_SQL_SYNTAX(sql_help_91,
        "DROP INDEX [ CONCURRENTLY ] [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_92,
        "DROP [ PROCEDURAL ] LANGUAGE [ IF EXISTS ] name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_93,
        "DROP OPERATOR [ IF EXISTS ] name ( { left_type | NONE } , { right_type | NONE } ) [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_94,
        "DROP OPERATOR CLASS [ IF EXISTS ] name USING index_method [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_95,
        "DROP OPERATOR FAMILY [ IF EXISTS ] name USING index_method [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_96,
        "DROP OWNED BY name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_97,
        "DROP ROLE [ IF EXISTS ] name [, ...]")
QXSH_SQL_SYNTAX(sql_help_98,
        "DROP RULE [ IF EXISTS ] name ON table_name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_99,
        "DROP SCHEMA [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_100,
        "DROP SEQUENCE [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_101,
        "DROP SERVER [ IF EXISTS ] server_name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_102,
        "DROP TABLE [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_103,
        "DROP TABLESPACE [ IF EXISTS ] name")
QXSH_SQL_SYNTAX(sql_help_104,
        "DROP TEXT SEARCH CONFIGURATION [ IF EXISTS ] name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_105,
        "DROP TEXT SEARCH DICTIONARY [ IF EXISTS ] name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_106,
        "DROP TEXT SEARCH PARSER [ IF EXISTS ] name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_107,
        "DROP TEXT SEARCH TEMPLATE [ IF EXISTS ] name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_108,
        "DROP TRIGGER [ IF EXISTS ] name ON table_name [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_109,
        "DROP TYPE [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_110,
        "DROP USER [ IF EXISTS ] name [, ...]")
QXSH_SQL_SYNTAX(sql_help_111,
        "DROP USER MAPPING [ IF EXISTS ] FOR { user_name | USER | CURRENT_USER | PUBLIC } SERVER server_name")
QXSH_SQL_SYNTAX(sql_help_112,
        "DROP VIEW [ IF EXISTS ] name [, ...] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_113,
        "END [ WORK | TRANSACTION ]")
QXSH_SQL_SYNTAX(sql_help_114,
        "EXECUTE name [ ( parameter [, ...] ) ]")
QXSH_SQL_SYNTAX(sql_help_115,
        "EXPLAIN [ ( option [, ...] ) ] statement\n"
        "EXPLAIN [ ANALYZE ] [ VERBOSE ] statement")
QXSH_SQL_SYNTAX(sql_help_116,
        "FETCH [ direction [ FROM | IN ] ] cursor_name")
QXSH_SQL_SYNTAX(sql_help_117,
        "GRANT privileges ON object_kind object_name [, ...]\n"
        "    TO { [ GROUP ] role_name | PUBLIC } [, ...] [ WITH GRANT OPTION ]\n"
        "GRANT role_name [, ...] TO role_name [, ...] [ WITH ADMIN OPTION ]")
QXSH_SQL_SYNTAX(sql_help_118,
        "[ WITH [ RECURSIVE ] with_query [, ...] ]\n"
        "INSERT INTO table_name [ ( column_name [, ...] ) ]\n"
        "    { DEFAULT VALUES | VALUES ( { expression | DEFAULT } [, ...] ) [, ...] | query }\n"
        "    [ RETURNING * | output_expression [ [ AS ] output_name ] [, ...] ]")
QXSH_SQL_SYNTAX(sql_help_119,
        "LISTEN channel")
QXSH_SQL_SYNTAX(sql_help_120,
        "LOAD 'filename'")
QXSH_SQL_SYNTAX(sql_help_121,
        "LOCK [ TABLE ] [ ONLY ] name [ * ] [, ...] [ IN lockmode MODE ] [ NOWAIT ]")
QXSH_SQL_SYNTAX(sql_help_122,
        "MOVE [ direction [ FROM | IN ] ] cursor_name")
QXSH_SQL_SYNTAX(sql_help_123,
        "NOTIFY channel [ , payload ]")
QXSH_SQL_SYNTAX(sql_help_124,
        "PREPARE name [ ( data_type [, ...] ) ] AS statement")
QXSH_SQL_SYNTAX(sql_help_125,
        "PREPARE TRANSACTION transaction_id")
QXSH_SQL_SYNTAX(sql_help_126,
        "REASSIGN OWNED BY old_role [, ...] TO new_role")
QXSH_SQL_SYNTAX(sql_help_127,
        "REINDEX { INDEX | TABLE | DATABASE | SYSTEM } name [ FORCE ]")
QXSH_SQL_SYNTAX(sql_help_128,
        "RELEASE [ SAVEPOINT ] savepoint_name")
QXSH_SQL_SYNTAX(sql_help_129,
        "RESET configuration_parameter\n"
        "RESET ALL")
QXSH_SQL_SYNTAX(sql_help_130,
        "REVOKE [ GRANT OPTION FOR ] privileges ON object_kind object_name [, ...]\n"
        "    FROM { [ GROUP ] role_name | PUBLIC } [, ...]\n"
        "    [ CASCADE | RESTRICT ]\n"
        "REVOKE [ ADMIN OPTION FOR ] role_name [, ...] FROM role_name [, ...]\n"
        "    [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_131,
        "ROLLBACK [ WORK | TRANSACTION ]")
QXSH_SQL_SYNTAX(sql_help_132,
        "ROLLBACK PREPARED transaction_id")
QXSH_SQL_SYNTAX(sql_help_133,
        "ROLLBACK [ WORK | TRANSACTION ] TO [ SAVEPOINT ] savepoint_name")
QXSH_SQL_SYNTAX(sql_help_134,
        "SAVEPOINT savepoint_name")
QXSH_SQL_SYNTAX(sql_help_135,
        "SECURITY LABEL [ FOR provider ] ON object_kind object_name IS 'label'")
QXSH_SQL_SYNTAX(sql_help_136,
        "[ WITH [ RECURSIVE ] with_query [, ...] ]\n"
        "SELECT [ ALL | DISTINCT [ ON ( expression [, ...] ) ] ]\n"
        "    * | expression [ [ AS ] output_name ] [, ...]\n"
        "    [ FROM from_item [, ...] ]\n"
        "    [ WHERE condition ]\n"
        "    [ GROUP BY expression [, ...] ]\n"
        "    [ HAVING condition [, ...] ]\n"
        "    [ WINDOW window_name AS ( window_definition ) [, ...] ]\n"
        "    [ { UNION | INTERSECT | EXCEPT } [ ALL | DISTINCT ] select ]\n"
        "    [ ORDER BY expression [ ASC | DESC | USING operator ] [ NULLS { FIRST | LAST } ] [, ...] ]\n"
        "    [ LIMIT { count | ALL } ]\n"
        "    [ OFFSET start [ ROW | ROWS ] ]\n"
        "    [ FETCH { FIRST | NEXT } [ count ] { ROW | ROWS } ONLY ]\n"
        "    [ FOR { UPDATE | SHARE } [ OF table_name [, ...] ] [ NOWAIT ] [...] ]")
QXSH_SQL_SYNTAX(sql_help_137,
        "[ WITH [ RECURSIVE ] with_query [, ...] ]\n"
        "SELECT [ ALL | DISTINCT [ ON ( expression [, ...] ) ] ]\n"
        "    * | expression [ [ AS ] output_name ] [, ...]\n"
        "    INTO [ TEMPORARY | TEMP | UNLOGGED ] [ TABLE ] new_table\n"
        "    [ FROM from_item [, ...] ]\n"
        "    [ WHERE condition ]\n"
        "    [ GROUP BY expression [, ...] ]\n"
        "    [ HAVING condition [, ...] ]\n"
        "    [ ORDER BY expression [ ASC | DESC | USING operator ] [ NULLS { FIRST | LAST } ] [, ...] ]\n"
        "    [ LIMIT { count | ALL } ]\n"
        "    [ OFFSET start [ ROW | ROWS ] ]")
QXSH_SQL_SYNTAX(sql_help_138,
        "SET [ SESSION | LOCAL ] configuration_parameter { TO | = } { value | 'value' | DEFAULT }\n"
        "SET [ SESSION | LOCAL ] TIME ZONE { timezone | LOCAL | DEFAULT }")
QXSH_SQL_SYNTAX(sql_help_139,
        "SET CONSTRAINTS { ALL | name [, ...] } { DEFERRED | IMMEDIATE }")
QXSH_SQL_SYNTAX(sql_help_140,
        "SET [ SESSION | LOCAL ] ROLE role_name\n"
        "SET [ SESSION | LOCAL ] ROLE NONE\n"
        "RESET ROLE")
QXSH_SQL_SYNTAX(sql_help_141,
        "SET [ SESSION | LOCAL ] SESSION AUTHORIZATION user_name\n"
        "SET [ SESSION | LOCAL ] SESSION AUTHORIZATION DEFAULT\n"
        "RESET SESSION AUTHORIZATION")
QXSH_SQL_SYNTAX(sql_help_142,
        "SET TRANSACTION transaction_mode [, ...]\n"
        "SET TRANSACTION SNAPSHOT snapshot_id\n"
        "SET SESSION CHARACTERISTICS AS TRANSACTION transaction_mode [, ...]")
QXSH_SQL_SYNTAX(sql_help_143,
        "SHOW name\n"
        "SHOW ALL")
QXSH_SQL_SYNTAX(sql_help_144,
        "START TRANSACTION [ transaction_mode [, ...] ]")
QXSH_SQL_SYNTAX(sql_help_145,
        "TABLE [ ONLY ] table_name [ * ]")
QXSH_SQL_SYNTAX(sql_help_146,
        "TRUNCATE [ TABLE ] [ ONLY ] name [ * ] [, ... ]\n"
        "    [ RESTART IDENTITY | CONTINUE IDENTITY ] [ CASCADE | RESTRICT ]")
QXSH_SQL_SYNTAX(sql_help_147,
        "UNLISTEN { channel | * }")
QXSH_SQL_SYNTAX(sql_help_148,
        "[ WITH [ RECURSIVE ] with_query [, ...] ]\n"
        "UPDATE [ ONLY ] table_name [ * ] [ [ AS ] alias ]\n"
        "    SET { column_name = { expression | DEFAULT } |\n"
        "          ( column_name [, ...] ) = ( { expression | DEFAULT } [, ...] ) } [, ...]\n"
        "    [ FROM from_list ]\n"
        "    [ WHERE condition | WHERE CURRENT OF cursor_name ]\n"
        "    [ RETURNING * | output_expression [ [ AS ] output_name ] [, ...] ]")
QXSH_SQL_SYNTAX(sql_help_149,
        "VACUUM [ ( { FULL | FREEZE | VERBOSE | ANALYZE } [, ...] ) ] [ table_name [ (column_name [, ...] ) ] ]\n"
        "VACUUM [ FULL ] [ FREEZE ] [ VERBOSE ] [ table_name ]\n"
        "VACUUM [ FULL ] [ FREEZE ] [ VERBOSE ] ANALYZE [ table_name [ (column_name [, ...] ) ] ]")
QXSH_SQL_SYNTAX(sql_help_150,
        "VALUES ( expression [, ...] ) [, ...]\n"
        "    [ ORDER BY sort_expression [ ASC | DESC | USING operator ] [, ...] ]\n"
        "    [ LIMIT { count | ALL } ]\n"
        "    [ OFFSET start [ ROW | ROWS ] ]")
QXSH_SQL_SYNTAX(sql_help_151,
        "WITH [ RECURSIVE ] with_query [, ...]\n"
        "    SELECT ...")
#undef QXSH_SQL_SYNTAX

} // namespace

// The last field is the line count of the synopsis, its newlines plus one, since the text does not
// end in a newline. ALTER GROUP has two newlines and so 3; ABORT has none and so 1. It is written
// by hand, so it must be changed together with the text. Builder numbers equal row positions:
// sql_help_11 belongs to row 11. Inserting a row in name order therefore means renumbering the
// later builders or giving up that match; the lookup itself depends only on the function pointer.
// A row of null pointers ends the table, so a loop can stop at a null name.
const _helpStruct QL_HELP[] = {
    {"ABORT", "abort the current transaction", sql_help_0, 1},
    {"ALTER AGGREGATE", "change the definition of an aggregate function", sql_help_1, 3},
    {"ALTER COLLATION", "change the definition of a collation", sql_help_2, 3},
    {"ALTER CONVERSION", "change the definition of a conversion", sql_help_3, 3},
    {"ALTER DATABASE", "change a database", sql_help_4, 6},
    {"ALTER DEFAULT PRIVILEGES", "define default access privileges", sql_help_5, 4},
    {"ALTER DOMAIN", "change the definition of a domain", sql_help_6, 6},
    {"ALTER EXTENSION", "change the definition of an extension", sql_help_7, 3},
    {"ALTER FOREIGN DATA WRAPPER", "change the definition of a foreign-data wrapper", sql_help_8, 5},
    {"ALTER FOREIGN TABLE", "change the definition of a foreign table", sql_help_9, 3},
    {"ALTER FUNCTION", "change the definition of a function", sql_help_10, 4},
    {"ALTER GROUP", "change role name or membership", sql_help_11, 3},
    {"ALTER INDEX", "change the definition of an index", sql_help_12, 4},
    {"ALTER LANGUAGE", "change the definition of a procedural language", sql_help_13, 2},
    {"ALTER LARGE OBJECT", "change the definition of a large object", sql_help_14, 1},
    {"ALTER OPERATOR", "change the definition of an operator", sql_help_15, 2},
    {"ALTER OPERATOR CLASS", "change the definition of an operator class", sql_help_16, 3},
    {"ALTER OPERATOR FAMILY", "change the definition of an operator family", sql_help_17, 11},
    {"ALTER ROLE", "change a database role", sql_help_18, 5},
    {"ALTER SCHEMA", "change the definition of a schema", sql_help_19, 2},
    {"ALTER SEQUENCE", "change the definition of a sequence generator", sql_help_20, 9},
    {"ALTER SERVER", "change the definition of a foreign server", sql_help_21, 3},
    {"ALTER TABLE", "change the definition of a table", sql_help_22, 10},
    {"ALTER TABLESPACE", "change the definition of a tablespace", sql_help_23, 4},
    {"ALTER TEXT SEARCH CONFIGURATION", "change the definition of a text search configuration", sql_help_24, 9},
    {"ALTER TEXT SEARCH DICTIONARY", "change the definition of a text search dictionary", sql_help_25, 6},
    {"ALTER TEXT SEARCH PARSER", "change the definition of a text search parser", sql_help_26, 2},
    {"ALTER TEXT SEARCH TEMPLATE", "change the definition of a text search template", sql_help_27, 2},
    {"ALTER TRIGGER", "change the definition of a trigger", sql_help_28, 1},
    {"ALTER TYPE", "change the definition of a type", sql_help_29, 6},
    {"ALTER USER", "change a database role", sql_help_30, 4},
    {"ALTER USER MAPPING", "change the definition of a user mapping", sql_help_31, 3},
    {"ALTER VIEW", "change the definition of a view", sql_help_32, 7},
    {"ANALYZE", "collect statistics about a database", sql_help_33, 1},
    {"BEGIN", "start a transaction block", sql_help_34, 1},
    {"CHECKPOINT", "force a transaction log checkpoint", sql_help_35, 1},
    {"CLOSE", "close a cursor", sql_help_36, 1},
    {"CLUSTER", "cluster a table according to an index", sql_help_37, 2},
    {"COMMENT", "define or change the comment of an object", sql_help_38, 1},
    {"COMMIT", "commit the current transaction", sql_help_39, 1},
    {"COMMIT PREPARED", "commit a transaction that was earlier prepared for two-phase commit", sql_help_40, 1},
    {"COPY", "copy data between a file and a table", sql_help_41, 6},
    {"CREATE AGGREGATE", "define a new aggregate function", sql_help_42, 7},
    {"CREATE CAST", "define a new cast", sql_help_43, 9},
    {"CREATE COLLATION", "define a new collation", sql_help_44, 6},
    {"CREATE CONVERSION", "define a new encoding conversion", sql_help_45, 2},
    {"CREATE DATABASE", "create a new database", sql_help_46, 8},
    {"CREATE DOMAIN", "define a new domain", sql_help_47, 4},
    {"CREATE EXTENSION", "install an extension", sql_help_48, 4},
    {"CREATE FOREIGN DATA WRAPPER", "define a new foreign-data wrapper", sql_help_49, 4},
    {"CREATE FOREIGN TABLE", "define a new foreign table", sql_help_50, 6},
    {"CREATE FUNCTION", "define a new function", sql_help_51, 15},
    {"CREATE GROUP", "define a new database role", sql_help_52, 1},
    {"CREATE INDEX", "define a new index", sql_help_53, 5},
    {"CREATE LANGUAGE", "define a new procedural language", sql_help_54, 3},
    {"CREATE OPERATOR", "define a new operator", sql_help_55, 7},
    {"CREATE OPERATOR CLASS", "define a new operator class", sql_help_56, 6},
    {"CREATE OPERATOR FAMILY", "define a new operator family", sql_help_57, 1},
    {"CREATE ROLE", "define a new database role", sql_help_58, 1},
    {"CREATE RULE", "define a new rewrite rule", sql_help_59, 3},
    {"CREATE SCHEMA", "define a new schema", sql_help_60, 3},
    {"CREATE SEQUENCE", "define a new sequence generator", sql_help_61, 4},
    {"CREATE SERVER", "define a new foreign server", sql_help_62, 3},
    {"CREATE TABLE", "define a new table", sql_help_63, 10},
    {"CREATE TABLE AS", "define a new table from the results of a query", sql_help_64, 7},
    {"CREATE TABLESPACE", "define a new tablespace", sql_help_65, 1},
    {"CREATE TEXT SEARCH CONFIGURATION", "define a new text search configuration", sql_help_66, 4},
    {"CREATE TEXT SEARCH DICTIONARY", "define a new text search dictionary", sql_help_67, 4},
    {"CREATE TEXT SEARCH PARSER", "define a new text search parser", sql_help_68, 7},
    {"CREATE TEXT SEARCH TEMPLATE", "define a new text search template", sql_help_69, 4},
    {"CREATE TRIGGER", "define a new trigger", sql_help_70, 7},
    {"CREATE TYPE", "define a new data type", sql_help_71, 16},
    {"CREATE USER", "define a new database role", sql_help_72, 1},
    {"CREATE USER MAPPING", "define a new mapping of a user to a foreign server", sql_help_73, 3},
    {"CREATE VIEW", "define a new view", sql_help_74, 3},
    {"DEALLOCATE", "deallocate a prepared statement", sql_help_75, 1},
    {"DECLARE", "define a cursor", sql_help_76, 2},
    {"DELETE", "delete rows of a table", sql_help_77, 5},
    {"DISCARD", "discard session state", sql_help_78, 1},
    {"DO", "execute an anonymous code block", sql_help_79, 1},
    {"DROP AGGREGATE", "remove an aggregate function", sql_help_80, 1},
    {"DROP CAST", "remove a cast", sql_help_81, 1},
    {"DROP COLLATION", "remove a collation", sql_help_82, 1},
    {"DROP CONVERSION", "remove a conversion", sql_help_83, 1},
    {"DROP DATABASE", "remove a database", sql_help_84, 1},
    {"DROP DOMAIN", "remove a domain", sql_help_85, 1},
    {"DROP EXTENSION", "remove an extension", sql_help_86, 1},
    {"DROP FOREIGN DATA WRAPPER", "remove a foreign-data wrapper", sql_help_87, 1},
    {"DROP FOREIGN TABLE", "remove a foreign table", sql_help_88, 1},
    {"DROP FUNCTION", "remove a function", sql_help_89, 2},
    {"DROP GROUP", "remove a database role", sql_help_90, 1},
    {"DROP INDEX", "remove an index", sql_help_91, 1},
    {"DROP LANGUAGE", "remove a procedural language", sql_help_92, 1},
    {"DROP OPERATOR", "remove an operator", sql_help_93, 1},
    {"DROP OPERATOR CLASS", "remove an operator class", sql_help_94, 1},
    {"DROP OPERATOR FAMILY", "remove an operator family", sql_help_95, 1},
    {"DROP OWNED", "remove database objects owned by a database role", sql_help_96, 1},
    {"DROP ROLE", "remove a database role", sql_help_97, 1},
    {"DROP RULE", "remove a rewrite rule", sql_help_98, 1},
    {"DROP SCHEMA", "remove a schema", sql_help_99, 1},
    {"DROP SEQUENCE", "remove a sequence", sql_help_100, 1},
    {"DROP SERVER", "remove a foreign server descriptor", sql_help_101, 1},
    {"DROP TABLE", "remove a table", sql_help_102, 1},
    {"DROP TABLESPACE", "remove a tablespace", sql_help_103, 1},
    {"DROP TEXT SEARCH CONFIGURATION", "remove a text search configuration", sql_help_104, 1},
    {"DROP TEXT SEARCH DICTIONARY", "remove a text search dictionary", sql_help_105, 1},
    {"DROP TEXT SEARCH PARSER", "remove a text search parser", sql_help_106, 1},
    {"DROP TEXT SEARCH TEMPLATE", "remove a text search template", sql_help_107, 1},
    {"DROP TRIGGER", "remove a trigger", sql_help_108, 1},
    {"DROP TYPE", "remove a data type", sql_help_109, 1},
    {"DROP USER", "remove a database role", sql_help_110, 1},
    {"DROP USER MAPPING", "remove a user mapping for a foreign server", sql_help_111, 1},
    {"DROP VIEW", "remove a view", sql_help_112, 1},
    {"END", "commit the current transaction", sql_help_113, 1},
    {"EXECUTE", "execute a prepared statement", sql_help_114, 1},
    {"EXPLAIN", "show the execution plan of a statement", sql_help_115, 2},
    {"FETCH", "retrieve rows from a query using a cursor", sql_help_116, 1},
    {"GRANT", "define access privileges", sql_help_117, 3},
    {"INSERT", "create new rows in a table", sql_help_118, 4},
    {"LISTEN", "listen for a notification", sql_help_119, 1},
    {"LOAD", "load a shared library file", sql_help_120, 1},
    {"LOCK", "lock a table", sql_help_121, 1},
    {"MOVE", "position a cursor", sql_help_122, 1},
    {"NOTIFY", "generate a notification", sql_help_123, 1},
    {"PREPARE", "prepare a statement for execution", sql_help_124, 1},
    {"PREPARE TRANSACTION", "prepare the current transaction for two-phase commit", sql_help_125, 1},
    {"REASSIGN OWNED", "change the ownership of database objects owned by a database role", sql_help_126, 1},
    {"REINDEX", "rebuild indexes", sql_help_127, 1},
    {"RELEASE SAVEPOINT", "destroy a previously defined savepoint", sql_help_128, 1},
    {"RESET", "restore the value of a run-time parameter to the default value", sql_help_129, 2},
    {"REVOKE", "remove access privileges", sql_help_130, 5},
    {"ROLLBACK", "abort the current transaction", sql_help_131, 1},
    {"ROLLBACK PREPARED", "cancel a transaction that was earlier prepared for two-phase commit", sql_help_132, 1},
    {"ROLLBACK TO SAVEPOINT", "roll back to a savepoint", sql_help_133, 1},
    {"SAVEPOINT", "define a new savepoint within the current transaction", sql_help_134, 1},
    {"SECURITY LABEL", "define or change a security label applied to an object", sql_help_135, 1},
    {"SELECT", "retrieve rows from a table or view", sql_help_136, 14},
    {"SELECT INTO", "define a new table from the results of a query", sql_help_137, 11},
    {"SET", "change a run-time parameter", sql_help_138, 2},
    {"SET CONSTRAINTS", "set constraint check timing for the current transaction", sql_help_139, 1},
    {"SET ROLE", "set the current user identifier of the current session", sql_help_140, 3},
    {"SET SESSION AUTHORIZATION", "set the session user identifier and the current user identifier of the current session", sql_help_141, 3},
    {"SET TRANSACTION", "set the characteristics of the current transaction", sql_help_142, 3},
    {"SHOW", "show the value of a run-time parameter", sql_help_143, 2},
    {"START TRANSACTION", "start a transaction block", sql_help_144, 1},
    {"TABLE", "retrieve rows from a table or view", sql_help_145, 1},
    {"TRUNCATE", "empty a table or set of tables", sql_help_146, 2},
    {"UNLISTEN", "stop listening for a notification", sql_help_147, 1},
    {"UPDATE", "update rows of a table", sql_help_148, 7},
    {"VACUUM", "garbage-collect and optionally analyze a database", sql_help_149, 3},
    {"VALUES", "compute a set of rows", sql_help_150, 4},
    {"WITH", "retrieve rows from a table or view", sql_help_151, 2},
    {nullptr, nullptr, nullptr, 0},
};

// Counts the real rows, 0 to 151, and leaves out the null row, which is QL_HELP[152]. A loop
// bounded by this value and one that stops at the null name therefore visit the same entries. The
// number is not computed from the array, so each added or removed row has to be reflected here:
// one too high would hand out the null row as a command, one too low would hide WITH, the last
// entry.
const int QL_HELP_COUNT = 152;
