/*
 * The catalog reader's routines and operators (see dumpcatalog_reading.h):
 * languages, functions in their three passes, aggregates, operators and
 * their shells, casts, and operator families and classes.
 */
#include "corvex_fe.h"

#include "dumpcatalog_reading.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace dumpcat {

/*
 * The functions that the user's base types and ranges name, made while
 * their types are shells, and the handlers of the user's languages, made
 * before the functions written in them.
 */
std::string Reading::base_type_function()
{
    return "SELECT f.oid FROM qx_catalog.qx_type t, qx_catalog.qx_proc f WHERE " + user_object("t") + " AND t.typtype = 'b' "
           "AND f.oid IN (t.typinput, t.typoutput, t.typreceive, t.typsend, t.typmodin, t.typmodout, t.typanalyze)";
}

std::string Reading::support_function()
{
    return "p.oid IN (" + base_type_function() + " "
    "UNION SELECT g.rngcanonical FROM qx_catalog.qx_range g WHERE g.rngtypid >= 16384 "
    "UNION SELECT g.rngsubdiff FROM qx_catalog.qx_range g WHERE g.rngtypid >= 16384 "
    "UNION SELECT f.oid FROM qx_catalog.qx_language l, qx_catalog.qx_proc f WHERE " + user_object("l") + " "
    "AND f.oid IN (l.lanplcallfoid, l.laninline, l.lanvalidator))";
}

/*
 * The user's languages, once their handlers exist: a language with a
 * template of its name is made from it, as it was; another names its
 * handlers.
 */
std::string Reading::language_query(int)
{
    return "SELECT l.oid, l.lanname, l.lanpltrusted, r.rolname AS owner, l.lanacl, "
           "EXISTS (SELECT 1 FROM qx_catalog.qx_pltemplate t WHERE t.tmplname = l.lanname) AS templated, "
           "l.lanplcallfoid::qx_catalog.regproc::qx_catalog.text AS handler, "
           "CASE WHEN l.laninline <> 0 THEN l.laninline::qx_catalog.regproc::qx_catalog.text END AS inline_fn, "
           "CASE WHEN l.lanvalidator <> 0 THEN l.lanvalidator::qx_catalog.regproc::qx_catalog.text END AS validator "
           "FROM qx_catalog.qx_language l JOIN qx_catalog.qx_roles r ON r.oid = l.lanowner "
           "WHERE " + user_object("l") + " ORDER BY l.oid";
}

void Reading::create_language(const Rows &rows, int i, const Named &o)
{
    if (rows.flag(i, "templated"))
        emit("CREATE LANGUAGE " + o.name + ";\n");
    else
        emit(std::string("CREATE ") + (rows.flag(i, "lanpltrusted") ? "TRUSTED " : "") + "LANGUAGE " + o.name +
             " HANDLER " + rows.get(i, "handler") +
             (rows.is_null(i, "inline_fn") ? "" : std::string(" INLINE ") + rows.get(i, "inline_fn")) +
             (rows.is_null(i, "validator") ? "" : std::string(" VALIDATOR ") + rows.get(i, "validator")) + ";\n");
}

/*
 * Whether one of the types of an OID-array expression is a table's (or
 * view's) row type or an array of one: objects on such types are written
 * after the tables.
 */
std::string Reading::has_row_type(const std::string &types)
{
    return "EXISTS (SELECT 1 FROM qx_catalog.qx_type rt JOIN qx_catalog.qx_class rc ON rc.oid = rt.typrelid "
           "WHERE rc.relkind <> 'c' AND (rt.oid = ANY (" + types + ") OR rt.typarray = ANY (" + types + ")))";
}

/* Whether the function p takes or returns a row type of a table. */
const std::string Reading::function_uses_row_type =
    has_row_type("p.proargtypes::qx_catalog.oid[]") + " OR " + has_row_type("ARRAY[p.prorettype]");

/* The reference OPERATOR(schema.name) to the operator of an OID column, for a statement's options. */
std::string Reading::operator_ref(const std::string &oid_column)
{
    return "(SELECT 'OPERATOR(' || qx_catalog.quote_ident(rn.nspname) || '.' || ro.oprname || ')' "
           "FROM qx_catalog.qx_operator ro JOIN qx_catalog.qx_namespace rn ON rn.oid = ro.oprnamespace WHERE ro.oid = " +
           oid_column + ")";
}

std::string Reading::function_query(int pass)
{
    std::string which = pass == after_tables ? "(" + function_uses_row_type + ")"
                        : pass == support   ? support_function() + " AND NOT (" + function_uses_row_type + ")"
                                            : std::string("NOT ") + support_function() + " AND NOT (" +
                                                function_uses_row_type + ")";
    return in_schemas("p.proname, p.proleakproof, qx_catalog.qx_get_functiondef(p.oid) AS def, p.oid IN (" +
                          base_type_function() + ") AS of_base_type, "
                          "p.oid::qx_catalog.regprocedure::qx_catalog.text AS signature, p.proacl",
                      "qx_proc", "p", "pronamespace", "proowner", "",
                      "NOT p.proisagg AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_depend d "
                      "WHERE d.classid = 'qx_catalog.qx_proc'::qx_catalog.regclass AND d.objid = p.oid "
                      "AND d.deptype = 'i') AND " + which + " AND ");
}

Reading::Named Reading::function_names(const Kind &, const Rows &rows, int i)
{
    Named o;
    std::string signature = rows.get(i, "signature");
    o.tag = rows.get(i, "proname") + signature.substr(signature.find('('));
    o.name = o.owner_target = o.acl_target = signature;
    /* A base type's functions go with the type, which is dropped with CASCADE first. */
    if (!rows.flag(i, "of_base_type"))
        o.drop = "DROP FUNCTION IF EXISTS " + signature + ";\n";
    return o;
}

void Reading::create_function(const Rows &rows, int i, const Named &o)
{
    std::string def = rows.get(i, "def");
    while (!def.empty() && (def.back() == '\n' || def.back() == ' '))
        def.pop_back();
    emit(def + ";\n");
    /* The definition the server writes leaves the mark out. */
    if (rows.flag(i, "proleakproof"))
        emit("ALTER FUNCTION " + o.name + " LEAKPROOF;\n");
}

/*
 * Aggregates, once every function and operator they name exists (after the
 * tables, as their functions may take a row type; before the views that
 * call them).
 */
std::string Reading::aggregate_query(int)
{
    return in_schemas("p.oid::qx_catalog.regprocedure::qx_catalog.text AS signature, p.proname, p.proacl, "
                      "a.aggtransfn::qx_catalog.regproc::qx_catalog.text AS sfunc, "
                      "qx_catalog.format_type(a.aggtranstype, NULL) AS stype, "
                      "CASE WHEN a.aggfinalfn <> 0 THEN a.aggfinalfn::qx_catalog.regproc::qx_catalog.text END AS finalfunc, "
                      "a.agginitval, CASE WHEN a.aggsortop <> 0 THEN " + operator_ref("a.aggsortop") + " END AS sortop",
                      "qx_proc", "p", "pronamespace", "proowner", "JOIN qx_catalog.qx_aggregate a ON a.aggfnoid = p.oid ",
                      "p.proisagg AND ");
}

/* An aggregate over no arguments is written name(*); its privileges are a function's. */
Reading::Named Reading::aggregate_names(const Kind &, const Rows &rows, int i)
{
    Named o;
    std::string signature = rows.get(i, "signature");
    o.name = signature.size() > 2 && signature.compare(signature.size() - 2, 2, "()") == 0
                 ? signature.substr(0, signature.size() - 2) + "(*)"
                 : signature;
    o.tag = rows.get(i, "proname") + o.name.substr(o.name.find('('));
    o.drop = "DROP AGGREGATE IF EXISTS " + o.name + ";\n";
    o.owner_target = o.name;
    o.acl_target = signature;
    return o;
}

void Reading::create_aggregate(const Rows &rows, int i, const Named &o)
{
    std::string create = "CREATE AGGREGATE " + o.name + " (SFUNC = " + rows.get(i, "sfunc") + ", STYPE = " +
                         rows.get(i, "stype");
    if (!rows.is_null(i, "finalfunc"))
        create += std::string(", FINALFUNC = ") + rows.get(i, "finalfunc");
    if (!rows.is_null(i, "agginitval"))
        create += ", INITCOND = " + literal(rows.get(i, "agginitval"));
    if (!rows.is_null(i, "sortop"))
        create += std::string(", SORTOP = ") + rows.get(i, "sortop");
    emit(create + ");\n");
}

/*
 * Operators: their functions exist by now (those on a table's row type,
 * pass 1, once the tables do); commutators and negators are named and made
 * as shells when missing.
 */
std::string Reading::operator_query(int after_tables)
{
    return in_schemas("o.oprname, o.oprcanmerge, o.oprcanhash, o.oprcode::qx_catalog.text AS code, "
                      "CASE WHEN o.oprleft <> 0 THEN qx_catalog.format_type(o.oprleft, NULL) END AS lefttype, "
                      "CASE WHEN o.oprright <> 0 THEN qx_catalog.format_type(o.oprright, NULL) END AS righttype, "
                      "CASE WHEN o.oprcom <> 0 THEN " + operator_ref("o.oprcom") + " END AS commutator, "
                      "CASE WHEN o.oprnegate <> 0 THEN " + operator_ref("o.oprnegate") + " END AS negator, "
                      "CASE WHEN o.oprrest <> 0 THEN o.oprrest::qx_catalog.regproc::qx_catalog.text END AS restrict_fn, "
                      "CASE WHEN o.oprjoin <> 0 THEN o.oprjoin::qx_catalog.regproc::qx_catalog.text END AS join_fn, "
                      "qx_catalog.array_to_string(ARRAY(SELECT p.oid FROM qx_catalog.qx_operator p WHERE p.oid <> o.oid "
                      "AND ((p.oprcom = o.oid AND o.oprcom <> p.oid) OR (p.oprnegate = o.oid AND o.oprnegate <> p.oid)) "
                      "ORDER BY p.oid), ',') AS named_by",
                      "qx_operator", "o", "oprnamespace", "oprowner", "",
                      std::string("o.oprcode <> 0 AND ") + (after_tables ? "" : "NOT ") +
                          "EXISTS (SELECT 1 FROM qx_catalog.qx_proc p WHERE p.oid = o.oprcode AND (" +
                          function_uses_row_type + ")) AND ");
}

Reading::Named Reading::operator_names(const Kind &, const Rows &rows, int i)
{
    Named o;
    o.name = id(rows.get(i, "nspname")) + "." + rows.get(i, "oprname");
    std::string args = std::string("(") + (rows.is_null(i, "lefttype") ? "NONE" : rows.get(i, "lefttype")) + ", " +
                       (rows.is_null(i, "righttype") ? "NONE" : rows.get(i, "righttype")) + ")";
    o.tag = rows.get(i, "oprname") + std::string(" ") + args;
    o.drop = "DROP OPERATOR IF EXISTS " + o.name + " " + args + ";\n";
    o.owner_target = o.acl_target = o.name + " " + args;
    return o;
}

/*
 * Naming an operator as commutator or negator links it back unless it
 * has a link of its own; making it (filling its shell) sets its links to
 * what it names. So an operator named by one it does not name back comes
 * after that one, and keeps no link it did not have.
 */
void Reading::create_operator(const Rows &rows, int i, const Named &o)
{
    std::string named_by = rows.get(i, "named_by");
    for (size_t at = 0; at < named_by.size();) {
        size_t comma = std::min(named_by.find(',', at), named_by.size());
        tie("qx_operator", named_by.substr(at, comma - at), true);
        at = comma + 1;
    }
    std::string create = "CREATE OPERATOR " + o.name + " (PROCEDURE = " + rows.get(i, "code");
    if (!rows.is_null(i, "lefttype"))
        create += std::string(", LEFTARG = ") + rows.get(i, "lefttype");
    if (!rows.is_null(i, "righttype"))
        create += std::string(", RIGHTARG = ") + rows.get(i, "righttype");
    if (!rows.is_null(i, "commutator"))
        create += std::string(", COMMUTATOR = ") + rows.get(i, "commutator");
    if (!rows.is_null(i, "negator"))
        create += std::string(", NEGATOR = ") + rows.get(i, "negator");
    if (!rows.is_null(i, "restrict_fn"))
        create += std::string(", RESTRICT = ") + rows.get(i, "restrict_fn");
    if (!rows.is_null(i, "join_fn"))
        create += std::string(", JOIN = ") + rows.get(i, "join_fn");
    if (rows.flag(i, "oprcanhash"))
        create += ", HASHES";
    if (rows.flag(i, "oprcanmerge"))
        create += ", MERGES";
    emit(create + ");\n");
}

/*
 * Shell operators, named as a commutator or negator and never defined: the
 * operators naming them have made them again by now; they get their owners.
 * A shell nothing names is refused by the upgrade tool.
 */
void Reading::dump_shell_operators(int)
{
    Rows rows(run(conn, std::string("SELECT qx_catalog.quote_ident(n.nspname) || '.' || o.oprname || ' (' || "
                                    "CASE WHEN o.oprleft = 0 THEN 'NONE' ELSE qx_catalog.format_type(o.oprleft, NULL) END || ', ' || "
                                    "CASE WHEN o.oprright = 0 THEN 'NONE' ELSE qx_catalog.format_type(o.oprright, NULL) END || ')' "
                                    "AS name, r.rolname AS owner "
                                    "FROM qx_catalog.qx_operator o JOIN qx_catalog.qx_namespace n ON n.oid = o.oprnamespace "
                                    "JOIN qx_catalog.qx_roles r ON r.oid = o.oprowner "
                                    "WHERE " + user_object("o") + " AND o.oprcode = 0 AND ") +
                            user_namespace + " ORDER BY o.oid"));
    for (int i = 0; i < rows.count(); i++)
        emit_owner(std::string("ALTER OPERATOR ") + rows.get(i, "name") + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    if (rows.count() > 0)
        emit("\n");
}

/* Casts between types of which at least one is the user's; those on a table's row type (pass 1) after the tables. */
std::string Reading::cast_query(int after_tables)
{
    return std::string("SELECT c.oid, qx_catalog.format_type(c.castsource, NULL) AS source, "
                       "qx_catalog.format_type(c.casttarget, NULL) AS target, c.castcontext, c.castmethod, "
                       "CASE WHEN c.castfunc <> 0 THEN c.castfunc::qx_catalog.regprocedure::qx_catalog.text END AS func "
                       "FROM qx_catalog.qx_cast c WHERE " + user_object("c") + " AND ") +
           (after_tables ? "" : "NOT ") + "(" + has_row_type("ARRAY[c.castsource, c.casttarget]") +
           " OR EXISTS (SELECT 1 FROM qx_catalog.qx_proc p WHERE p.oid = c.castfunc AND (" + function_uses_row_type +
           "))) ORDER BY c.oid";
}

Reading::Named Reading::cast_names(const Kind &, const Rows &rows, int i)
{
    Named o;
    o.tag = o.name = std::string("(") + rows.get(i, "source") + " AS " + rows.get(i, "target") + ")";
    o.drop = "DROP CAST IF EXISTS " + o.name + ";\n";
    return o;
}

void Reading::create_cast(const Rows &rows, int i, const Named &o)
{
    std::string create = "CREATE CAST " + o.name + " ";
    if (strcmp(rows.get(i, "castmethod"), "f") == 0)
        create += std::string("WITH FUNCTION ") + rows.get(i, "func");
    else if (strcmp(rows.get(i, "castmethod"), "i") == 0)
        create += "WITH INOUT";
    else
        create += "WITHOUT FUNCTION";
    if (strcmp(rows.get(i, "castcontext"), "a") == 0)
        create += " AS ASSIGNMENT";
    else if (strcmp(rows.get(i, "castcontext"), "i") == 0)
        create += " AS IMPLICIT";
    emit(create + ";\n");
}

/*
 * The members of an operator family as class items: those bound to the
 * class of opclass, or with none the loose ones, bound to no class.
 */
std::string Reading::family_members(const char *family, const char *opclass)
{
    auto in_class = [&](const char *catalog, const char *member) {
        return std::string(opclass != nullptr ? "" : "NOT ") +
               "EXISTS (SELECT 1 FROM qx_catalog.qx_depend d WHERE d.classid = 'qx_catalog." + catalog +
               "'::qx_catalog.regclass AND d.objid = " + member + ".oid AND d.refclassid = "
               "'qx_catalog.qx_opclass'::qx_catalog.regclass AND d.deptype = 'i'" +
               (opclass != nullptr ? std::string(" AND d.refobjid = '") + opclass + "'" : std::string()) + ")";
    };
    Rows rows(run(conn, "SELECT 'OPERATOR ' || m.amopstrategy::qx_catalog.text || ' ' || qx_catalog.quote_ident(n.nspname) || '.' || "
                        "o.oprname || ' (' || qx_catalog.format_type(m.amoplefttype, NULL) || ', ' || "
                        "qx_catalog.format_type(m.amoprighttype, NULL) || ')' || CASE WHEN m.amoppurpose = 'o' THEN "
                        "' FOR ORDER BY ' || qx_catalog.quote_ident(sn.nspname) || '.' || qx_catalog.quote_ident(sf.opfname) "
                        "ELSE '' END AS item, 1 AS kind, m.amopstrategy AS number "
                        "FROM qx_catalog.qx_amop m JOIN qx_catalog.qx_operator o ON o.oid = m.amopopr "
                        "JOIN qx_catalog.qx_namespace n ON n.oid = o.oprnamespace "
                        "LEFT JOIN qx_catalog.qx_opfamily sf ON sf.oid = m.amopsortfamily "
                        "LEFT JOIN qx_catalog.qx_namespace sn ON sn.oid = sf.opfnamespace "
                        "WHERE m.amopfamily = '" + std::string(family) + "' AND " + in_class("qx_amop", "m") +
                        " UNION ALL SELECT 'FUNCTION ' || p.amprocnum::qx_catalog.text || ' (' || qx_catalog.format_type(p.amproclefttype, NULL) || "
                        "', ' || qx_catalog.format_type(p.amprocrighttype, NULL) || ') ' || "
                        "p.amproc::qx_catalog.oid::qx_catalog.regprocedure::qx_catalog.text, 2, p.amprocnum "
                        "FROM qx_catalog.qx_amproc p WHERE p.amprocfamily = '" + family + "' AND " +
                        in_class("qx_amproc", "p") + " ORDER BY 2, 3, 1"));
    std::string items;
    for (int i = 0; i < rows.count(); i++)
        items += std::string(i == 0 ? "" : ",\n    ") + rows.get(i, "item");
    return items;
}

/*
 * Operator families, their classes with the members bound to each class,
 * and the loose members added to a family (&Reading::emit_loose_family_members);
 * once every operator, function and type they name exists, before the
 * indexes that use them.
 */
std::string Reading::operator_family_query(int)
{
    return in_schemas("f.opfname, a.amname", "qx_opfamily", "f", "opfnamespace", "opfowner",
                      "JOIN qx_catalog.qx_am a ON a.oid = f.opfmethod ");
}

/* An operator family's or class's names: with its access method. */
Reading::Named Reading::with_method_names(const Kind &kind, const Rows &rows, int i)
{
    Named o = named(kind, rows, i);
    o.owner_target = o.name + " USING " + id(rows.get(i, "amname"));
    o.drop = std::string("DROP ") + kind.alter + " IF EXISTS " + o.owner_target + ";\n";
    return o;
}

void Reading::create_operator_family(const Rows &rows, int i, const Named &o)
{
    emit("CREATE OPERATOR FAMILY " + o.name + " USING " + id(rows.get(i, "amname")) + ";\n");
}

std::string Reading::operator_class_query(int)
{
    return in_schemas("c.opcfamily, c.opcname, a.amname, c.opcdefault, qx_catalog.format_type(c.opcintype, NULL) AS intype, "
                      "CASE WHEN c.opckeytype <> 0 THEN qx_catalog.format_type(c.opckeytype, NULL) END AS keytype, "
                      "qx_catalog.quote_ident(fn.nspname) || '.' || qx_catalog.quote_ident(f.opfname) AS family",
                      "qx_opclass", "c", "opcnamespace", "opcowner",
                      "JOIN qx_catalog.qx_am a ON a.oid = c.opcmethod JOIN qx_catalog.qx_opfamily f ON f.oid = c.opcfamily "
                      "JOIN qx_catalog.qx_namespace fn ON fn.oid = f.opfnamespace ");
}

void Reading::create_operator_class(const Rows &rows, int i, const Named &o)
{
    std::string items = family_members(rows.get(i, "opcfamily"), rows.get(i, "oid"));
    if (!rows.is_null(i, "keytype"))
        items += std::string(items.empty() ? "" : ",\n    ") + "STORAGE " + rows.get(i, "keytype");
    emit("CREATE OPERATOR CLASS " + o.name + (rows.flag(i, "opcdefault") ? " DEFAULT" : "") + " FOR TYPE " +
         rows.get(i, "intype") + " USING " + id(rows.get(i, "amname")) + " FAMILY " + rows.get(i, "family") +
         " AS\n    " + items + ";\n");
}

/* The members of each family bound to none of its classes, once the classes exist. */
void Reading::emit_loose_family_members()
{
    Rows families(run(conn, operator_family_query(0)));
    for (int i = 0; i < families.count(); i++) {
        std::string loose = family_members(families.get(i, "oid"), nullptr);
        if (!loose.empty())
            emit("ALTER OPERATOR FAMILY " + qualified(families.get(i, "nspname"), families.get(i, "opfname")) +
                 " USING " + id(families.get(i, "amname")) + " ADD\n    " + loose + ";\n");
    }
}

} // namespace dumpcat
