/*
 * The catalog reader's types (see dumpcatalog_reading.h): collations, enums,
 * the shells of base types and ranges, base types, domains, composite
 * types and ranges.
 */
#include "corvex_fe.h"

#include "dumpcatalog_reading.h"

#include <cstring>
#include <string>

namespace dumpcat {

/* Collations, before the types and columns that name them. */
std::string Reading::collation_query(int)
{
    return in_schemas("c.collname, c.collcollate, c.collctype", "qx_collation", "c", "collnamespace", "collowner");
}

void Reading::create_collation(const Rows &rows, int i, const Named &o)
{
    emit("CREATE COLLATION " + o.name + " (LC_COLLATE = " + literal(rows.get(i, "collcollate")) +
         ", LC_CTYPE = " + literal(rows.get(i, "collctype")) + ");\n");
}

std::string Reading::enum_query(int)
{
    return in_schemas("t.typarray, t.typname, t.typacl", "qx_type", "t", "typnamespace", "typowner", "",
                      "t.typtype = 'e' AND ");
}

void Reading::create_enum(const Rows &rows, int i, const Named &o)
{
    preset("set_next_qx_type_oid", rows.get(i, "oid"));
    preset("set_next_array_qx_type_oid", rows.get(i, "typarray"));
    Rows labels(run(conn, std::string("SELECT oid, enumlabel FROM qx_catalog.qx_enum WHERE enumtypid = '") +
                              rows.get(i, "oid") + "' ORDER BY enumsortorder"));
    if (!settings.binary_upgrade) {
        /* One statement: a restore runs an entry's statements together, where ADD VALUE may not run. */
        std::string list;
        for (int j = 0; j < labels.count(); j++)
            list += (j == 0 ? "" : ", ") + literal(labels.get(j, "enumlabel"));
        emit("CREATE TYPE " + o.name + " AS ENUM (" + list + ");\n");
        return;
    }
    emit("CREATE TYPE " + o.name + " AS ENUM ();\n");
    /* Labels one at a time, in their order, each under its old OID: stored values are those OIDs. */
    for (int j = 0; j < labels.count(); j++) {
        preset("set_next_qx_enum_oid", labels.get(j, "oid"));
        emit("ALTER TYPE " + o.name + " ADD VALUE " + literal(labels.get(j, "enumlabel")) + ";\n");
    }
}

/*
 * The user's base types, not the array types made with them. An array
 * type's element names it as its array: looked up by the element's oid, as
 * no index leads with typarray (a scan of every type per type).
 */
std::string Reading::user_base_type()
{
    return "t.typtype = 'b' AND " + user_object("t") +
           " AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_type e WHERE e.oid = t.typelem AND e.typarray = t.oid)";
}

/* The user's ranges that name a function of the user's. */
std::string Reading::range_with_user_function()
{
    return "t.typtype = 'r' AND " + user_object("t") +
           " AND EXISTS (SELECT 1 FROM qx_catalog.qx_range g WHERE g.rngtypid = t.oid "
           "AND (g.rngcanonical::qx_catalog.oid >= 16384 OR g.rngsubdiff::qx_catalog.oid >= 16384))";
}

/*
 * Shells, under their types' OIDs, of the base types and of the ranges with
 * a user's function: the functions these types name take or return them,
 * and are made between the shell and the type. A type never defined
 * beyond its name stays a shell, with its owner.
 */
void Reading::dump_shell_types(int)
{
    Rows types(run(conn, std::string("SELECT t.oid, n.nspname, t.typname, t.typtype = 'p' AS only_shell, r.rolname AS owner "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_roles r ON r.oid = t.typowner WHERE ((") +
                             user_base_type() + ") OR (" + range_with_user_function() +
                             ") OR (t.typtype = 'p' AND " + user_object("t") + ")) AND " + user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        begin_entry(Section::pre_data, types.flag(i, "only_shell") ? "TYPE" : "SHELL TYPE", types.get(i, "nspname"),
                    types.get(i, "typname"), types.get(i, "owner"),
                    types.flag(i, "only_shell") ? "DROP TYPE IF EXISTS " + name + ";\n" : "");
        tie(types.flag(i, "only_shell") ? "qx_type" : "shell qx_type", types.get(i, "oid"));
        preset("set_next_qx_type_oid", types.get(i, "oid"));
        emit("CREATE TYPE " + name + ";\n");
        if (types.flag(i, "only_shell"))
            emit_owner("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n");
    }
    if (types.count() > 0)
        emit("\n");
}

/* Base types, filling their shells once their functions exist; the array type keeps its OID. */
std::string Reading::base_type_query(int)
{
    return std::string("SELECT t.oid, t.typarray, n.nspname, t.typname, r.rolname AS owner, t.typacl, "
                       "t.typlen, t.typbyval, t.typalign, t.typstorage, t.typcategory, t.typispreferred, "
                       "t.typdelim, t.typdefault, t.typcollation <> 0 AS collatable, "
                       "CASE WHEN t.typelem <> 0 THEN qx_catalog.format_type(t.typelem, NULL) END AS element, "
                       "t.typinput::qx_catalog.regproc::qx_catalog.text AS input, "
                       "t.typoutput::qx_catalog.regproc::qx_catalog.text AS output, "
                       "CASE WHEN t.typreceive <> 0 THEN t.typreceive::qx_catalog.regproc::qx_catalog.text END AS receive, "
                       "CASE WHEN t.typsend <> 0 THEN t.typsend::qx_catalog.regproc::qx_catalog.text END AS send, "
                       "CASE WHEN t.typmodin <> 0 THEN t.typmodin::qx_catalog.regproc::qx_catalog.text END AS typmod_in, "
                       "CASE WHEN t.typmodout <> 0 THEN t.typmodout::qx_catalog.regproc::qx_catalog.text END AS typmod_out, "
                       "CASE WHEN t.typanalyze <> 0 THEN t.typanalyze::qx_catalog.regproc::qx_catalog.text END AS analyze "
                       "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                       "JOIN qx_catalog.qx_roles r ON r.oid = t.typowner WHERE ") +
           user_base_type() + " AND " + user_namespace + " ORDER BY t.oid";
}

/* A base type's functions take and return it: they go with it when it is dropped. */
Reading::Named Reading::base_type_names(const Kind &kind, const Rows &rows, int i)
{
    Named o = named(kind, rows, i);
    o.drop = "DROP TYPE IF EXISTS " + o.name + " CASCADE;\n";
    return o;
}

void Reading::create_base_type(const Rows &rows, int i, const Named &o)
{
    static const char *const alignments[][2] = {{"c", "char"}, {"s", "int2"}, {"i", "int4"}, {"d", "double"}};
    static const char *const storages[][2] = {{"p", "plain"}, {"e", "external"}, {"x", "extended"}, {"m", "main"}};
    tie("shell qx_type", rows.get(i, "oid"), true);
    std::string length = rows.get(i, "typlen");
    std::string create = "CREATE TYPE " + o.name + " (INTERNALLENGTH = " + (length == "-1" ? "VARIABLE" : length) +
                         ", INPUT = " + rows.get(i, "input") + ", OUTPUT = " + rows.get(i, "output");
    for (const char *fn : {"receive", "send", "typmod_in", "typmod_out", "analyze"})
        if (!rows.is_null(i, fn))
            create += std::string(", ") + fn + " = " + rows.get(i, fn);
    for (const auto &a : alignments)
        if (strcmp(rows.get(i, "typalign"), a[0]) == 0)
            create += std::string(", ALIGNMENT = ") + a[1];
    for (const auto &st : storages)
        if (strcmp(rows.get(i, "typstorage"), st[0]) == 0)
            create += std::string(", STORAGE = ") + st[1];
    create += ", CATEGORY = " + literal(rows.get(i, "typcategory")) + ", DELIMITER = " + literal(rows.get(i, "typdelim"));
    if (rows.flag(i, "typbyval"))
        create += ", PASSEDBYVALUE = true";
    if (rows.flag(i, "typispreferred"))
        create += ", PREFERRED = true";
    if (rows.flag(i, "collatable"))
        create += ", COLLATABLE = true";
    if (!rows.is_null(i, "element"))
        create += std::string(", ELEMENT = ") + rows.get(i, "element");
    if (!rows.is_null(i, "typdefault"))
        create += ", DEFAULT = " + literal(rows.get(i, "typdefault"));
    preset("set_next_array_qx_type_oid", rows.get(i, "typarray"));
    emit(create + ");\n");
}

/* Domains, with their defaults and constraints, before anything that uses them. */
std::string Reading::domain_query(int)
{
    return in_schemas("t.typarray, t.typname, t.typnotnull, t.typacl, "
                      "qx_catalog.format_type(t.typbasetype, t.typtypmod) AS basetype, "
                      "(SELECT qx_catalog.quote_ident(cn.nspname) || '.' || qx_catalog.quote_ident(co.collname) "
                      "FROM qx_catalog.qx_collation co JOIN qx_catalog.qx_namespace cn ON cn.oid = co.collnamespace "
                      "JOIN qx_catalog.qx_type b ON b.oid = t.typbasetype WHERE co.oid = t.typcollation "
                      "AND t.typcollation <> b.typcollation) AS collation, "
                      "qx_catalog.qx_get_expr(t.typdefaultbin, 0) AS default_expr",
                      "qx_type", "t", "typnamespace", "typowner", "", "t.typtype = 'd' AND ");
}

void Reading::create_domain(const Rows &rows, int i, const Named &o)
{
    preset("set_next_qx_type_oid", rows.get(i, "oid"));
    preset("set_next_array_qx_type_oid", rows.get(i, "typarray"));
    std::string create = "CREATE DOMAIN " + o.name + " AS " + rows.get(i, "basetype");
    if (!rows.is_null(i, "collation"))
        create += std::string(" COLLATE ") + rows.get(i, "collation");
    if (!rows.is_null(i, "default_expr"))
        create += std::string(" DEFAULT ") + rows.get(i, "default_expr");
    if (rows.flag(i, "typnotnull"))
        create += " NOT NULL";
    emit(create + ";\n");
    Entry &e = entries.back();
    std::string made = e.defn;
    Rows checks(run(conn, std::string("SELECT conname, qx_catalog.qx_get_constraintdef(oid) AS def "
                                      "FROM qx_catalog.qx_constraint WHERE contypid = '") +
                              rows.get(i, "oid") + "' ORDER BY oid"));
    for (int j = 0; j < checks.count(); j++)
        emit("ALTER DOMAIN " + o.name + " ADD CONSTRAINT " + id(checks.get(j, "conname")) + " " + checks.get(j, "def") +
             ";\n");
    if (!settings.binary_upgrade && checks.count() > 0) {
        e.replacement = e.defn.substr(made.size());
        e.placeholder = made;
        for (int j = 0; j < checks.count(); j++)
            e.replacement_drop += "ALTER DOMAIN " + o.name + " DROP CONSTRAINT IF EXISTS " + id(checks.get(j, "conname")) +
                                  ";\n";
    }
}

/* Composite types: the type, its array type and its relation keep their OIDs, its attributes their numbers. */
std::string Reading::composite_query(int)
{
    return in_schemas("t.typarray, t.typrelid, t.typname, t.typacl", "qx_type", "t", "typnamespace", "typowner",
                      "JOIN qx_catalog.qx_class c ON c.oid = t.typrelid ", "t.typtype = 'c' AND c.relkind = 'c' AND ");
}

void Reading::create_composite(const Rows &rows, int i, const Named &o)
{
    tie("qx_class", rows.get(i, "typrelid"));
    Rows cols(columns_of(rows.get(i, "typrelid")));
    preset("set_next_qx_type_oid", rows.get(i, "oid"));
    preset("set_next_array_qx_type_oid", rows.get(i, "typarray"));
    preset("set_next_heap_qx_class_oid", rows.get(i, "typrelid"));
    emit("CREATE TYPE " + o.name + " AS " + column_list(cols) + ";\n");
    drop_placeholders(cols, rows.get(i, "typrelid"), "ALTER TYPE " + o.name + " DROP ATTRIBUTE ");
}

/*
 * Range types: the type and its array type keep their OIDs; the constructor
 * functions come with the type. A range whose canonical or difference
 * function is a user's exists as a shell by now (dump_shell_types), so
 * that the function could be made first; it keeps the shell's OID.
 */
std::string Reading::range_query(int)
{
    return in_schemas("t.typarray, t.typname, t.typacl, qx_catalog.format_type(g.rngsubtype, NULL) AS subtype, "
                      "qx_catalog.quote_ident(on_.nspname) || '.' || qx_catalog.quote_ident(oc.opcname) AS opclass, "
                      "CASE WHEN g.rngcollation <> st.typcollation THEN qx_catalog.quote_ident(cn.nspname) || '.' || "
                      "qx_catalog.quote_ident(co.collname) END AS collation, "
                      "CASE WHEN g.rngcanonical <> 0 THEN g.rngcanonical::qx_catalog.text END AS canonical, "
                      "CASE WHEN g.rngsubdiff <> 0 THEN g.rngsubdiff::qx_catalog.text END AS subdiff, "
                      "g.rngcanonical::qx_catalog.oid >= 16384 OR g.rngsubdiff::qx_catalog.oid >= 16384 AS shell",
                      "qx_type", "t", "typnamespace", "typowner",
                      "JOIN qx_catalog.qx_range g ON g.rngtypid = t.oid "
                      "JOIN qx_catalog.qx_type st ON st.oid = g.rngsubtype "
                      "JOIN qx_catalog.qx_opclass oc ON oc.oid = g.rngsubopc "
                      "JOIN qx_catalog.qx_namespace on_ ON on_.oid = oc.opcnamespace "
                      "LEFT JOIN qx_catalog.qx_collation co ON co.oid = g.rngcollation "
                      "LEFT JOIN qx_catalog.qx_namespace cn ON cn.oid = co.collnamespace ",
                      "t.typtype = 'r' AND ");
}

void Reading::create_range(const Rows &rows, int i, const Named &o)
{
    if (rows.flag(i, "shell"))
        tie("shell qx_type", rows.get(i, "oid"), true);
    else
        preset("set_next_qx_type_oid", rows.get(i, "oid"));
    preset("set_next_array_qx_type_oid", rows.get(i, "typarray"));
    std::string create = "CREATE TYPE " + o.name + " AS RANGE (SUBTYPE = " + rows.get(i, "subtype") +
                         ", SUBTYPE_OPCLASS = " + rows.get(i, "opclass");
    if (!rows.is_null(i, "collation"))
        create += std::string(", COLLATION = ") + rows.get(i, "collation");
    if (!rows.is_null(i, "canonical"))
        create += std::string(", CANONICAL = ") + rows.get(i, "canonical");
    if (!rows.is_null(i, "subdiff"))
        create += std::string(", SUBTYPE_DIFF = ") + rows.get(i, "subdiff");
    emit(create + ");\n");
}

} // namespace dumpcat
