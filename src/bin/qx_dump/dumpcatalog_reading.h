/*
 * The catalog reader's private half, for its own files (and their tests):
 * the state of one reading and the functions that read each kind, grouped
 * by family in the order of the files that define them.
 */
#pragma once

#include "dumpcatalog.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace dumpcat {

/*
 * The reader's state: the connection, the settings it was made with, the
 * entries made so far, and what reading one kind leaves for a later one;
 * with the functions that read each kind.
 */
struct CatalogReader::Reading {
    Reading(ZQconn *c, const Settings &s) : conn(c), settings(s) {}

    ZQconn *conn;
    const Settings &settings;
    std::vector<Entry> entries;

    /* The user's schemas (n), narrowed by -n and -N; set by read_database. */
    std::string user_namespace = "n.nspname !~ '^qx_' AND n.nspname <> 'information_schema'";

    /* The configuration tables of the extensions (an OID array and a condition array), whose rows a logical dump keeps. */
    std::vector<std::pair<std::string, std::string>> extension_configuration;

    /*
     * ---- Core and order (dumpcatalog.cpp): entries and their statements, the
     * one way most kinds are read, and the order in which the kinds are read.
     */

    /*
     * How the statements of one object name it; a kind's identify() fills it
     * where the defaults (see named()) do not serve.
     */
    struct Named {
        std::string tag;          /* the entry's tag, as a listing shows it */
        std::string name;         /* as CREATE names it */
        std::string drop;         /* the statement that drops it, or empty */
        std::string owner_target; /* as ALTER ... OWNER TO names it */
        std::string acl_target;   /* as GRANT names it */
    };

    /* Where a kind's blank line goes: after each object, in its owner statement, or after all its objects. */
    enum Blank : unsigned { after_object = 1, after_owner = 2, after_kind = 4 };

    /*
     * A kind of object the reader writes one way: an entry for each row of its
     * query, tied to the row, holding what create() writes, then the owner
     * statement (with an ALTER word), then the privileges (with an ACL kind).
     * A query's rows have the columns oid, owner (where the kind has owners)
     * and nspname (for a kind in schemas).
     */
    struct Kind {
        const char *desc;        /* the entries' kind ("COLLATION") */
        Section section;
        const char *catalog;     /* the catalog of its rows (tie()) */
        std::string (Reading::*query)(int pass);
        void (Reading::*create)(const Rows &rows, int i, const Named &object);
        const char *alter;       /* ALTER <word> ... OWNER TO; null: no owner statement */
        const char *acl;         /* GRANT ... ON <kind>; null: no privileges */
        const char *acl_column;
        bool in_schema;
        const char *name_column; /* the object's name, for the defaults of Named */
        const char *drop_word;   /* DROP <word> IF EXISTS; null: the ALTER word */
        unsigned blank;
        Named (Reading::*identify)(const Kind &kind, const Rows &rows, int i); /* null: named() */
        /* What follows the object's statements (the data entry of a sequence). */
        void (Reading::*after)(const Rows &rows, int i, const Named &object);
        /* A kind whose objects are written otherwise: the function that writes them (the rest is not read). */
        void (Reading::*own)(int pass);
    };

    /* The kinds of object, in no order (read_database orders them): most written the one way (dump_kind). */
    enum class K {
        schema, collation, conversion, ts_parser, ts_template, ts_dict, ts_config, enum_type, language, base_type, domain,
        composite, range, function, aggregate, operator_, cast, operator_family, operator_class, wrapper, server,
        user_mapping, sequence, trigger, rule,
        /* Written by their own functions: */
        extension, member_acl, shell_type, text_search, foreign_data, table, foreign_table, shell_operator,
        operator_families, constraint, inheritance, sequence_owner, view, large_object, extension_data,
        extension_member, comment, default_acl
    };

    struct KindRow {
        K which;
        Kind kind;
    };

    /* The order of the kinds: each step reads a kind (one pass of it) where its scope says. */
    enum Scope { always, everything, outside_schemas, labels };

    struct Step {
        K kind;
        int pass;
        Scope scope;
    };

    std::string without_end(std::string text);
    void emit_owner(const std::string &text);
    void preset(const char *function, const char *oid);
    std::string user_object(const char *alias);
    Entry &begin_entry(Section section, const std::string &desc, const std::string &nspname, const std::string &tag,
                       const std::string &owner, const std::string &drop = "");
    void emit(const std::string &text);
    void tie(const char *catalog, const std::string &oid, bool need = false);
    std::vector<Entry> take_entries();
    void emit_acl(const std::string &text);
    void emit_grants(const char *acl, const std::string &prefix, const std::string &on, const std::string &owner,
                     bool revoke_first, const std::string &column = "");
    void emit_privileges(const char *acl, const std::string &kind, const std::string &object,
                         const std::string &owner);
    std::string options_clause(const Rows &rows, int row, const char *column);
    Named named(const Kind &kind, const Rows &rows, int i);
    int dump_kind(const Kind &kind, int pass = 0);
    std::string in_schemas(const std::string &columns, const char *catalog, const char *alias, const char *namespace_column,
                           const char *owner_column, const std::string &joins = "", const std::string &where = "");
    void read_database();
    int dump(K which, int pass = 0);

    /* Kinds written as one group, with one blank line after the group. */
    void dump_group(std::initializer_list<K> group, void (Reading::*then)() = nullptr);

    void dump_text_search(int);
    void dump_foreign_data(int);
    void dump_operator_families(int);

    /* ---- Types (dumpcatalog_types.cpp). ---- */
    std::string collation_query(int);
    void create_collation(const Rows &rows, int i, const Named &o);
    std::string enum_query(int);
    void create_enum(const Rows &rows, int i, const Named &o);
    std::string user_base_type();
    std::string range_with_user_function();
    void dump_shell_types(int);
    std::string base_type_query(int);
    Named base_type_names(const Kind &kind, const Rows &rows, int i);
    void create_base_type(const Rows &rows, int i, const Named &o);
    std::string domain_query(int);
    void create_domain(const Rows &rows, int i, const Named &o);
    std::string composite_query(int);
    void create_composite(const Rows &rows, int i, const Named &o);
    std::string range_query(int);
    void create_range(const Rows &rows, int i, const Named &o);

    /* ---- Routines and operators (dumpcatalog_routines.cpp). ---- */
    std::string base_type_function();
    std::string support_function();
    std::string language_query(int);
    void create_language(const Rows &rows, int i, const Named &o);
    static std::string has_row_type(const std::string &types);
    static const std::string function_uses_row_type;
    std::string operator_ref(const std::string &oid_column);

    /*
     * Functions in three passes: those that base types and ranges name while
     * the types are shells, with the languages' handlers; the others on the user's types before the tables
     * whose checks and indexes may call them; those on a table's row type once
     * the tables exist. Their bodies are not checked on creation.
     */
    enum FunctionPass { support, before_tables, after_tables };

    std::string function_query(int pass);
    Named function_names(const Kind &, const Rows &rows, int i);
    void create_function(const Rows &rows, int i, const Named &o);
    std::string aggregate_query(int);
    Named aggregate_names(const Kind &, const Rows &rows, int i);
    void create_aggregate(const Rows &rows, int i, const Named &o);
    std::string operator_query(int after_tables);
    Named operator_names(const Kind &, const Rows &rows, int i);
    void create_operator(const Rows &rows, int i, const Named &o);
    void dump_shell_operators(int);
    std::string cast_query(int after_tables);
    Named cast_names(const Kind &, const Rows &rows, int i);
    void create_cast(const Rows &rows, int i, const Named &o);
    std::string family_members(const char *family, const char *opclass);
    std::string operator_family_query(int);
    Named with_method_names(const Kind &kind, const Rows &rows, int i);
    void create_operator_family(const Rows &rows, int i, const Named &o);
    std::string operator_class_query(int);
    void create_operator_class(const Rows &rows, int i, const Named &o);
    void emit_loose_family_members();

    /* ---- Tables with their triggers and rules (dumpcatalog_tables.cpp). ---- */
    ZQresult *columns_of(const char *reloid);
    std::string column_list(const Rows &cols, const std::vector<std::string> &constraints = {}, bool inherited_too = false);
    void drop_placeholders(const Rows &cols, const char *reloid, const std::string &drop_prefix);
    void emit_column_options_and_privileges(const Rows &cols, const std::string &name,
                                            const std::string &owner);
    void preset_relation(const char *reloid);
    static constexpr const char *relation_query_head =
        "SELECT c.oid, n.nspname, c.relname, r.rolname AS owner, c.relacl, c.relpersistence, c.relhasoids, "
        "c.reltoastrelid, coalesce(tc.reltoastidxid, 0) AS reltoastidxid, coalesce(tc.reltype, 0) AS toast_type, "
        "qx_catalog.array_to_string(c.reloptions, ', ') AS reloptions, "
        "CASE WHEN c.reloftype <> 0 THEN qx_catalog.format_type(c.reloftype, NULL) END AS oftype, "
        "coalesce((SELECT s.spcname FROM qx_catalog.qx_tablespace s WHERE s.oid = c.reltablespace), '') AS tablespace "
        "FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
        "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
        "LEFT JOIN qx_catalog.qx_class tc ON tc.oid = c.reltoastrelid ";
    bool keeps_tablespace(const char *tablespace);
    /* Places the current entry's relation in the tablespace, as far as keeps_tablespace allows. */
    void place_in(const char *tablespace);
    std::string sequence_query(int);
    void create_sequence(const Rows &rows, int i, const Named &o);
    void add_sequence_data(const Rows &rows, int i, const Named &o);
    void add_table_data(const Rows &rows, int i, const Rows &cols, const std::string &filter);
    std::string inherited_only(const char *oid, const std::string &name);
    void dump_table(const Rows &rows, int i, const std::vector<std::string> &parents);
    void dump_tables(int);
    void dump_foreign_tables(int);
    void lock_tables(const std::string &lock_wait_timeout);

    /* A check names a function of the user's: it waits for the functions on row types. */
    static constexpr const char *check_calls_user_function =
        "EXISTS (SELECT 1 FROM qx_catalog.qx_depend fd WHERE fd.classid = 'qx_catalog.qx_constraint'::qx_catalog.regclass "
        "AND fd.objid = co.oid AND fd.refclassid = 'qx_catalog.qx_proc'::qx_catalog.regclass AND fd.refobjid >= 16384)";

    /*
     * Constraints and indexes, after every table: index-backed constraints and
     * plain indexes first (each index under its old OID), checks, then foreign
     * keys, which need the referenced keys. A logical dump writes the checks
     * before the data (ConstraintPart::checks) and the rest after it
     * (ConstraintPart::keys); the upgrade writes them all at once.
     */
    enum ConstraintPart { all, checks, keys };

    void emit_constraint(const Rows &cons, int i, Section section, const char *desc, bool only);
    void dump_constraints_and_indexes(int part);
    std::string index_of_no_key();
    void dump_inheritance(int);
    void dump_sequence_ownership(int);
    std::string trigger_query(int);
    Named on_table_names(const Kind &kind, const Rows &rows, int i);
    void emit_firing_mode(const Rows &rows, int i, const char *mode, const char *word, const Named &o);
    void create_trigger(const Rows &rows, int i, const Named &o);
    std::string rule_query(int);
    void create_rule(const Rows &rows, int i, const Named &o);

    /* ---- Views, comments and the rest (dumpcatalog_others.cpp). ---- */
    std::string schema_query(int);
    void create_schema(const Rows &, int, const Named &o);
    std::string install_version(const std::string &extname, const std::string &version);
    void dump_extensions(int);
    void dump_member_privileges(int);
    void dump_extension_members(int);
    void dump_extension_configuration(int);
    std::string conversion_query(int);
    void create_conversion(const Rows &rows, int i, const Named &o);
    static const std::string regproc;
    std::string ts_parser_query(int);
    void create_ts_parser(const Rows &rows, int i, const Named &o);
    std::string ts_template_query(int);
    void create_ts_template(const Rows &rows, int i, const Named &o);
    std::string ts_dict_query(int);
    void create_ts_dict(const Rows &rows, int i, const Named &o);
    std::string ts_config_query(int);
    void create_ts_config(const Rows &rows, int i, const Named &o);
    std::string wrapper_query(int);
    void create_wrapper(const Rows &rows, int i, const Named &o);
    std::string server_query(int);
    void create_server(const Rows &rows, int i, const Named &o);
    std::string user_mapping_query(int);
    Named user_mapping_names(const Kind &, const Rows &rows, int i);
    void create_user_mapping(const Rows &rows, int i, const Named &o);
    void dump_views(int);
    void dump_large_objects(int);
    void dump_comments(int labels);
    void dump_changed_comments_of_mkcluster_extensions();
    void dump_default_privileges(int);
};

using Reading = CatalogReader::Reading;

} // namespace dumpcat
