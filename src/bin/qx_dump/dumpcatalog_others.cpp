/*
 * The rest of the catalog reader's kinds (see dumpcatalog_reading.h):
 * schemas, extensions with their members' privileges, members and
 * configuration rows, conversions, text search objects, foreign-data
 * wrappers, servers and user mappings, views, large objects, comments and
 * security labels, and default privileges.
 */
#include "corvex_fe.h"

#include "dumpcatalog_reading.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace dumpcat {

namespace {

/* The schema-qualified name of column of a catalog row whose schema is n. */
std::string in_n(const std::string &column)
{
    return "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(" + column + ")";
}

const std::string relation_name = in_n("c.relname");

/*
 * How a statement names an object of the user's, by its catalog row: the
 * expression target (its kind and name) over the row alias (with its
 * schema n, joined by namespace_column, and joins). Comments and security
 * labels name every kind so; ALTER EXTENSION names the kinds an extension
 * can hold, three of them its own way (member).
 */
struct Identity {
    const char *catalog;
    const char *alias;
    std::string target;
    const char *namespace_column; /* null: not in a schema, or n joined by joins */
    std::string joins;
    std::string member; /* empty: as target; "-": not a kind an extension holds */
};

const std::string operator_target = "'OPERATOR ' || qx_catalog.quote_ident(n.nspname) || '.' || o.oprname || ' (' || "
                                    "CASE WHEN o.oprleft = 0 THEN 'NONE' ELSE qx_catalog.format_type(o.oprleft, NULL) END || "
                                    "', ' || CASE WHEN o.oprright = 0 THEN 'NONE' ELSE qx_catalog.format_type(o.oprright, "
                                    "NULL) END || ')'";
const std::string on_relation = "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace";

const Identity identities[] = {
    {"qx_class", "c",
     "(CASE c.relkind WHEN 'r' THEN 'TABLE ' WHEN 'v' THEN 'VIEW ' WHEN 'S' THEN 'SEQUENCE ' WHEN 'i' THEN 'INDEX ' "
     "WHEN 'f' THEN 'FOREIGN TABLE ' ELSE 'TYPE ' END) || " + relation_name,
     "relnamespace", "",
     "CASE c.relkind WHEN 'v' THEN 'VIEW ' WHEN 'S' THEN 'SEQUENCE ' WHEN 'f' THEN 'FOREIGN TABLE ' ELSE 'TABLE ' END || " +
         relation_name},
    {"qx_type", "t", "(CASE t.typtype WHEN 'd' THEN 'DOMAIN ' ELSE 'TYPE ' END) || qx_catalog.format_type(t.oid, NULL)",
     nullptr, "", "'TYPE ' || qx_catalog.format_type(t.oid, NULL)"},
    {"qx_proc", "p",
     "CASE WHEN NOT p.proisagg THEN 'FUNCTION ' || p.oid::qx_catalog.regprocedure::qx_catalog.text "
     "WHEN p.pronargs = 0 THEN 'AGGREGATE ' || qx_catalog.replace(p.oid::qx_catalog.regprocedure::qx_catalog.text, "
     "'()', '(*)') ELSE 'AGGREGATE ' || p.oid::qx_catalog.regprocedure::qx_catalog.text END",
     nullptr, "", "'FUNCTION ' || p.oid::qx_catalog.regprocedure::qx_catalog.text"},
    {"qx_rewrite", "ru", "'RULE ' || qx_catalog.quote_ident(ru.rulename) || ' ON ' || " + relation_name, nullptr,
     "JOIN qx_catalog.qx_class c ON c.oid = ru.ev_class " + on_relation, "-"},
    {"qx_operator", "o", operator_target, "oprnamespace", ""},
    {"qx_cast", "ca",
     "'CAST (' || qx_catalog.format_type(ca.castsource, NULL) || ' AS ' || qx_catalog.format_type(ca.casttarget, NULL) || ')'",
     nullptr, ""},
    {"qx_collation", "x", "'COLLATION ' || " + in_n("x.collname"), "collnamespace", ""},
    {"qx_conversion", "x", "'CONVERSION ' || " + in_n("x.conname"), "connamespace", ""},
    {"qx_opclass", "x", "'OPERATOR CLASS ' || " + in_n("x.opcname") + " || ' USING ' || qx_catalog.quote_ident(a.amname)",
     "opcnamespace", "JOIN qx_catalog.qx_am a ON a.oid = x.opcmethod"},
    {"qx_opfamily", "x", "'OPERATOR FAMILY ' || " + in_n("x.opfname") + " || ' USING ' || qx_catalog.quote_ident(a.amname)",
     "opfnamespace", "JOIN qx_catalog.qx_am a ON a.oid = x.opfmethod"},
    {"qx_ts_parser", "x", "'TEXT SEARCH PARSER ' || " + in_n("x.prsname"), "prsnamespace", ""},
    {"qx_ts_template", "x", "'TEXT SEARCH TEMPLATE ' || " + in_n("x.tmplname"), "tmplnamespace", ""},
    {"qx_ts_dict", "x", "'TEXT SEARCH DICTIONARY ' || " + in_n("x.dictname"), "dictnamespace", ""},
    {"qx_ts_config", "x", "'TEXT SEARCH CONFIGURATION ' || " + in_n("x.cfgname"), "cfgnamespace", ""},
    {"qx_namespace", "n", "'SCHEMA ' || qx_catalog.quote_ident(n.nspname)", nullptr, ""},
    {"qx_constraint", "co", "'CONSTRAINT ' || qx_catalog.quote_ident(co.conname) || ' ON ' || " + relation_name, nullptr,
     "JOIN qx_catalog.qx_class c ON c.oid = co.conrelid " + on_relation, "-"},
    {"qx_trigger", "tg", "'TRIGGER ' || qx_catalog.quote_ident(tg.tgname) || ' ON ' || " + relation_name, nullptr,
     "JOIN qx_catalog.qx_class c ON c.oid = tg.tgrelid " + on_relation, "-"},
    {"qx_extension", "e", "'EXTENSION ' || qx_catalog.quote_ident(e.extname)", nullptr, "", "-"},
    {"qx_language", "l", "'LANGUAGE ' || qx_catalog.quote_ident(l.lanname)", nullptr, ""},
    {"qx_foreign_data_wrapper", "w", "'FOREIGN DATA WRAPPER ' || qx_catalog.quote_ident(w.fdwname)", nullptr, ""},
    {"qx_foreign_server", "s", "'SERVER ' || qx_catalog.quote_ident(s.srvname)", nullptr, ""},
};

/* The catalog row alias of an identity, joined to its schema and the rest it names. */
std::string identity_joins(const Identity &k)
{
    return (k.namespace_column != nullptr ? std::string(" JOIN qx_catalog.qx_namespace n ON n.oid = ") + k.alias + "." +
                                                k.namespace_column
                                          : std::string()) +
           (k.joins.empty() ? "" : " " + k.joins);
}

std::string regclass(const char *catalog)
{
    return std::string("'qx_catalog.") + catalog + "'::qx_catalog.regclass";
}

} // namespace

std::string Reading::schema_query(int)
{
    return std::string("SELECT n.oid, n.nspname, r.rolname AS owner, n.nspacl "
                       "FROM qx_catalog.qx_namespace n JOIN qx_catalog.qx_roles r ON r.oid = n.nspowner "
                       "WHERE " + user_object("n") + " AND ") +
           user_namespace + " ORDER BY n.oid";
}

void Reading::create_schema(const Rows &, int, const Named &o)
{
    emit("CREATE SCHEMA " + o.name + ";\n");
}

/*
 * The version to make an extension at: its own when an install script
 * makes it, else one with an install script from which the fewest update
 * steps reach it (the dump then updates it). Versions this server knows
 * nothing of are taken as they are; one it cannot reach fails the dump.
 */
std::string Reading::install_version(const std::string &extname, const std::string &version)
{
    const std::string versions = "SELECT v.version FROM qx_catalog.qx_available_extension_versions() v WHERE v.name = " +
                                 literal(extname);
    Rows known(run(conn, versions));
    for (int i = 0; i < known.count(); i++)
        if (version == known.get(i, "version"))
            return version;
    if (known.count() == 0)
        return version;
    Rows path(run(conn, "SELECT p.source FROM qx_catalog.qx_extension_update_paths(" + literal(extname) +
                            ") p WHERE p.target = " + literal(version) + " AND p.path IS NOT NULL AND p.source IN (" +
                            versions + ") ORDER BY qx_catalog.length(p.path) - qx_catalog.length(qx_catalog.replace("
                            "p.path, '--', '')), p.source LIMIT 1"));
    if (path.count() == 0)
        fail("extension \"%s\" is at version \"%s\", which no install script or update path of this server makes\n",
             extname.c_str(), version.c_str());
    return path.get(0, "source");
}

/*
 * Extensions are recorded without running their scripts: their member
 * objects are written with the other objects of their kinds and joined to
 * them at the end (dump_extension_members). The support function makes the
 * restoring user the owner and no statement changes an extension's owner,
 * so the catalog row and the owner dependency are set to the old owner
 * directly, as binary-upgrade mode allows.
 */
void Reading::dump_extensions(int)
{
    Rows rows(run(conn, "SELECT e.oid, e.extname, n.nspname, e.extrelocatable, e.extversion, e.extconfig, e.extcondition, "
                        "qx_catalog.array_to_string(ARRAY(SELECT qx_catalog.quote_literal(r.extname) "
                        "FROM qx_catalog.qx_depend d JOIN qx_catalog.qx_extension r ON r.oid = d.refobjid "
                        "WHERE d.classid = 'qx_catalog.qx_extension'::qx_catalog.regclass AND d.objid = e.oid "
                        "AND d.refclassid = 'qx_catalog.qx_extension'::qx_catalog.regclass ORDER BY r.oid), ', ') AS requires, "
                        "o.rolname AS owner "
                        "FROM qx_catalog.qx_extension e JOIN qx_catalog.qx_namespace n ON n.oid = e.extnamespace "
                        "JOIN qx_catalog.qx_roles o ON o.oid = e.extowner "
                        "WHERE " + user_object("e") + " ORDER BY e.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string requires_list = rows.get(i, "requires");
        begin_entry(Section::pre_data, "EXTENSION", "", rows.get(i, "extname"), rows.get(i, "owner"),
                    "DROP EXTENSION IF EXISTS " + id(rows.get(i, "extname")) + ";\n");
        tie("qx_extension", rows.get(i, "oid"));
        if (!settings.binary_upgrade) {
            std::string name = id(rows.get(i, "extname")), version = rows.get(i, "extversion");
            std::string install = install_version(rows.get(i, "extname"), version);
            emit("CREATE EXTENSION IF NOT EXISTS " + name + " WITH SCHEMA " + id(rows.get(i, "nspname")) + " VERSION " +
                 literal(install) + ";\n");
            if (install != version)
                emit("ALTER EXTENSION " + name + " UPDATE TO " + literal(version) + ";\n");
            if (!rows.is_null(i, "extconfig") && settings.with_data())
                extension_configuration.push_back({rows.get(i, "extconfig"),
                                                   rows.is_null(i, "extcondition") ? "" : rows.get(i, "extcondition")});
            continue;
        }
        emit("SELECT binary_upgrade.create_empty_extension(" + literal(rows.get(i, "extname")) + ", " +
             literal(rows.get(i, "nspname")) + ", " + (rows.flag(i, "extrelocatable") ? "true" : "false") + ", " +
             literal(rows.get(i, "extversion")) + ", " +
             (rows.is_null(i, "extconfig") ? std::string("NULL") : literal(rows.get(i, "extconfig"))) +
             "::qx_catalog.oid[], " +
             (rows.is_null(i, "extcondition") ? std::string("NULL") : literal(rows.get(i, "extcondition"))) +
             "::qx_catalog.text[], " +
             (requires_list.empty() ? std::string("NULL::qx_catalog.text[]") : "ARRAY[" + requires_list + "]::qx_catalog.text[]") +
             ");\n");
        std::string ext = literal(rows.get(i, "extname")), owner = literal(rows.get(i, "owner"));
        std::string ext_oid = "(SELECT e.oid FROM qx_catalog.qx_extension e WHERE e.extname = " + ext + ")";
        emit("UPDATE qx_catalog.qx_extension SET extowner = (SELECT r.oid FROM qx_catalog.qx_authid r WHERE r.rolname = " +
             owner + ") WHERE extname = " + ext + ";\n");
        /* By database too: another database's extension may have the same OID. */
        emit("DELETE FROM qx_catalog.qx_shdepend WHERE dbid = (SELECT b.oid FROM qx_catalog.qx_database b "
             "WHERE b.datname = qx_catalog.current_database()) AND classid = 'qx_catalog.qx_extension'::qx_catalog.regclass "
             "AND objid = " + ext_oid + " AND deptype = 'o';\n");
        /* A pinned role (the bootstrap superuser) has no dependency rows. */
        emit("INSERT INTO qx_catalog.qx_shdepend SELECT b.oid, 'qx_catalog.qx_extension'::qx_catalog.regclass, " + ext_oid +
             ", 0, 'qx_catalog.qx_authid'::qx_catalog.regclass, r.oid, 'o' FROM qx_catalog.qx_database b, "
             "qx_catalog.qx_authid r WHERE b.datname = qx_catalog.current_database() AND r.rolname = " + owner +
             " AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_shdepend p WHERE p.deptype = 'p' "
             "AND p.refclassid = 'qx_catalog.qx_authid'::qx_catalog.regclass AND p.refobjid = r.oid);\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

/*
 * The privileges of the user's extensions' members that have an access
 * list: what the user granted or took away after CREATE EXTENSION made
 * them (written whole, so that the list is the same whatever the script
 * granted), an entry each after its extension's.
 */
void Reading::dump_member_privileges(int)
{
    auto member = [](const char *catalog, const char *acl, const char *kind, const std::string &name, const char *owner) {
        return std::string("SELECT d.refobjid AS ext, d.refobjid >= 16384 AS user_extension, '") + kind + "' AS kind, " + name + " AS name, x." + acl +
               "::qx_catalog.text AS acl, o.rolname AS owner FROM qx_catalog.qx_depend d JOIN qx_catalog." + catalog +
               " x ON x.oid = d.objid JOIN qx_catalog.qx_roles o ON o.oid = x." + owner +
               " WHERE d.classid = 'qx_catalog." + catalog + "'::qx_catalog.regclass AND d.deptype = 'e' AND x." + acl +
               " IS NOT NULL";
    };
    const std::string in_schema = "(SELECT qx_catalog.quote_ident(n.nspname) FROM qx_catalog.qx_namespace n WHERE n.oid = x.";
    Rows rows(run(conn, member("qx_language", "lanacl", "LANGUAGE", "qx_catalog.quote_ident(x.lanname)", "lanowner") +
                            " UNION ALL " +
                            member("qx_proc", "proacl", "FUNCTION", "x.oid::qx_catalog.regprocedure::qx_catalog.text", "proowner") +
                            " UNION ALL " +
                            member("qx_class", "relacl", "TABLE", in_schema + "relnamespace) || '.' || qx_catalog.quote_ident(x.relname)",
                                   "relowner") +
                            " UNION ALL " +
                            member("qx_type", "typacl", "TYPE", in_schema + "typnamespace) || '.' || qx_catalog.quote_ident(x.typname)",
                                   "typowner") +
                            " UNION ALL " +
                            member("qx_namespace", "nspacl", "SCHEMA", "qx_catalog.quote_ident(x.nspname)", "nspowner") +
                            " UNION ALL " +
                            member("qx_foreign_data_wrapper", "fdwacl", "FOREIGN DATA WRAPPER",
                                   "qx_catalog.quote_ident(x.fdwname)", "fdwowner") +
                            " UNION ALL " +
                            member("qx_foreign_server", "srvacl", "FOREIGN SERVER", "qx_catalog.quote_ident(x.srvname)",
                                   "srvowner") +
                            " ORDER BY 2, 3"));
    for (int i = 0; i < rows.count(); i++) {
        std::string target = std::string(rows.get(i, "kind")) + " " + rows.get(i, "name");
        begin_entry(Section::pre_data, "ACL", "", target, rows.get(i, "owner"));
        /* The extensions mkcluster makes (plqxsql) are in every database, and in no entry. */
        if (rows.flag(i, "user_extension"))
            tie("qx_extension", rows.get(i, "ext"), true);
        emit_privileges(rows.get(i, "acl"), rows.get(i, "kind"), rows.get(i, "name"), rows.get(i, "owner"));
    }
}

/*
 * Each extension's members, joined to it once they all exist. An array
 * type comes with its element type; members of kinds the dump does not
 * write are refused by the upgrade tool.
 */
void Reading::dump_extension_members(int)
{
    std::string member = "CASE d.classid";
    for (const Identity &k : identities)
        if (k.member != "-")
            member += " WHEN " + regclass(k.catalog) + " THEN (SELECT " + (k.member.empty() ? k.target : k.member) +
                      " FROM qx_catalog." + k.catalog + " " + k.alias + identity_joins(k) + " WHERE " + k.alias +
                      ".oid = d.objid)";
    Rows rows(run(conn, "SELECT qx_catalog.quote_ident(e.extname) AS ext, " + member + " END AS member "
                        "FROM qx_catalog.qx_depend d JOIN qx_catalog.qx_extension e ON e.oid = d.refobjid "
                        "WHERE d.refclassid = 'qx_catalog.qx_extension'::qx_catalog.regclass AND d.deptype = 'e' AND " +
                        user_object("e") + " "
                        "AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_type t WHERE t.typarray = d.objid "
                        "AND d.classid = 'qx_catalog.qx_type'::qx_catalog.regclass) ORDER BY d.refobjid, d.classid, d.objid"));
    for (int i = 0; i < rows.count(); i++)
        if (!rows.is_null(i, "member"))
            emit(std::string("ALTER EXTENSION ") + rows.get(i, "ext") + " ADD " + rows.get(i, "member") + ";\n");
    if (rows.count() > 0)
        emit("\n");
}

/* The rows of the extensions' configuration tables, those the conditions choose. */
void Reading::dump_extension_configuration(int)
{
    for (const auto &[tables, conditions] : extension_configuration) {
        std::string oids = literal(tables) + "::qx_catalog.oid[]";
        std::string conds = (conditions.empty() ? std::string("NULL") : literal(conditions)) + "::qx_catalog.text[]";
        Rows list(run(conn, "SELECT (" + oids + ")[k]::qx_catalog.text AS reloid, coalesce((" + conds +
                                ")[k], '') AS cond FROM qx_catalog.generate_subscripts(" + oids + ", 1) k ORDER BY k"));
        for (int i = 0; i < list.count(); i++) {
            Rows rel(run(conn, std::string(relation_query_head) + "WHERE c.oid = '" + list.get(i, "reloid") + "'"));
            if (rel.count() != 1)
                continue;
            Rows cols(columns_of(rel.get(0, "oid")));
            add_table_data(rel, 0, cols, list.get(i, "cond"));
        }
    }
    extension_configuration.clear();
}

/* Encoding conversions, once their functions exist. */
std::string Reading::conversion_query(int)
{
    return in_schemas("c.conname, c.condefault, qx_catalog.qx_encoding_to_char(c.conforencoding) AS source, "
                      "qx_catalog.qx_encoding_to_char(c.contoencoding) AS target, "
                      "c.conproc::qx_catalog.regproc::qx_catalog.text AS func",
                      "qx_conversion", "c", "connamespace", "conowner");
}

void Reading::create_conversion(const Rows &rows, int i, const Named &o)
{
    emit(std::string("CREATE ") + (rows.flag(i, "condefault") ? "DEFAULT " : "") + "CONVERSION " + o.name + " FOR " +
         literal(rows.get(i, "source")) + " TO " + literal(rows.get(i, "target")) + " FROM " + rows.get(i, "func") +
         ";\n");
}

/*
 * Text search parsers and templates (their functions exist by now),
 * dictionaries, then configurations with their token mappings, each
 * dictionary list in its order.
 */
const std::string Reading::regproc = "::qx_catalog.regproc::qx_catalog.text";

std::string Reading::ts_parser_query(int)
{
    return in_schemas("p.prsname, p.prsstart" + regproc + " AS start, p.prstoken" + regproc + " AS gettoken, p.prsend" +
                          regproc + " AS end_fn, p.prslextype" + regproc +
                          " AS lextypes, CASE WHEN p.prsheadline <> 0 THEN p.prsheadline" + regproc + " END AS headline",
                      "qx_ts_parser", "p", "prsnamespace", nullptr);
}

void Reading::create_ts_parser(const Rows &rows, int i, const Named &o)
{
    emit("CREATE TEXT SEARCH PARSER " + o.name + " (START = " + rows.get(i, "start") + ", GETTOKEN = " +
         rows.get(i, "gettoken") + ", END = " + rows.get(i, "end_fn") + ", LEXTYPES = " + rows.get(i, "lextypes") +
         (rows.is_null(i, "headline") ? "" : std::string(", HEADLINE = ") + rows.get(i, "headline")) + ");\n");
}

std::string Reading::ts_template_query(int)
{
    return in_schemas("t.tmplname, CASE WHEN t.tmplinit <> 0 THEN t.tmplinit" + regproc + " END AS init, t.tmpllexize" +
                          regproc + " AS lexize",
                      "qx_ts_template", "t", "tmplnamespace", nullptr);
}

void Reading::create_ts_template(const Rows &rows, int i, const Named &o)
{
    emit("CREATE TEXT SEARCH TEMPLATE " + o.name + " (" +
         (rows.is_null(i, "init") ? "" : std::string("INIT = ") + rows.get(i, "init") + ", ") +
         "LEXIZE = " + rows.get(i, "lexize") + ");\n");
}

std::string Reading::ts_dict_query(int)
{
    return in_schemas("d.dictname, d.dictinitoption, "
                      "qx_catalog.quote_ident(tn.nspname) || '.' || qx_catalog.quote_ident(t.tmplname) AS template",
                      "qx_ts_dict", "d", "dictnamespace", "dictowner",
                      "JOIN qx_catalog.qx_ts_template t ON t.oid = d.dicttemplate "
                      "JOIN qx_catalog.qx_namespace tn ON tn.oid = t.tmplnamespace ");
}

void Reading::create_ts_dict(const Rows &rows, int i, const Named &o)
{
    emit("CREATE TEXT SEARCH DICTIONARY " + o.name + " (TEMPLATE = " + rows.get(i, "template") +
         (rows.is_null(i, "dictinitoption") || rows.get(i, "dictinitoption")[0] == '\0'
              ? std::string()
              : std::string(", ") + rows.get(i, "dictinitoption")) +
         ");\n");
}

std::string Reading::ts_config_query(int)
{
    return in_schemas("c.cfgparser, c.cfgname, "
                      "qx_catalog.quote_ident(pn.nspname) || '.' || qx_catalog.quote_ident(p.prsname) AS parser",
                      "qx_ts_config", "c", "cfgnamespace", "cfgowner",
                      "JOIN qx_catalog.qx_ts_parser p ON p.oid = c.cfgparser "
                      "JOIN qx_catalog.qx_namespace pn ON pn.oid = p.prsnamespace ");
}

void Reading::create_ts_config(const Rows &rows, int i, const Named &o)
{
    emit("CREATE TEXT SEARCH CONFIGURATION " + o.name + " (PARSER = " + rows.get(i, "parser") + ");\n");
    Rows maps(run(conn, std::string("SELECT t.alias, qx_catalog.quote_ident(n.nspname) || '.' || "
                                    "qx_catalog.quote_ident(d.dictname) AS dict "
                                    "FROM qx_catalog.qx_ts_config_map m "
                                    "JOIN qx_catalog.ts_token_type('") + rows.get(i, "cfgparser") +
                            "'::qx_catalog.oid) t ON t.tokid = m.maptokentype "
                            "JOIN qx_catalog.qx_ts_dict d ON d.oid = m.mapdict "
                            "JOIN qx_catalog.qx_namespace n ON n.oid = d.dictnamespace WHERE m.mapcfg = '" +
                            rows.get(i, "oid") + "' ORDER BY m.maptokentype, m.mapseqno"));
    for (int m = 0; m < maps.count();) {
        std::string alias = maps.get(m, "alias"), list;
        for (; m < maps.count() && alias == maps.get(m, "alias"); m++)
            list += (list.empty() ? "" : ", ") + std::string(maps.get(m, "dict"));
        emit("ALTER TEXT SEARCH CONFIGURATION " + o.name + " ADD MAPPING FOR " + id(alias) + " WITH " + list + ";\n");
    }
}

/*
 * Foreign-data wrappers (their handler and validator functions exist by
 * now), servers and user mappings, before the foreign tables.
 */
std::string Reading::wrapper_query(int)
{
    return "SELECT w.oid, w.fdwname, r.rolname AS owner, w.fdwacl, w.fdwoptions, "
           "CASE WHEN w.fdwhandler <> 0 THEN w.fdwhandler::qx_catalog.regproc::qx_catalog.text END AS handler, "
           "CASE WHEN w.fdwvalidator <> 0 THEN w.fdwvalidator::qx_catalog.regproc::qx_catalog.text END AS validator "
           "FROM qx_catalog.qx_foreign_data_wrapper w JOIN qx_catalog.qx_roles r ON r.oid = w.fdwowner "
           "WHERE " + user_object("w") + " ORDER BY w.oid";
}

void Reading::create_wrapper(const Rows &rows, int i, const Named &o)
{
    emit("CREATE FOREIGN DATA WRAPPER " + o.name +
         (rows.is_null(i, "handler") ? "" : std::string(" HANDLER ") + rows.get(i, "handler")) +
         (rows.is_null(i, "validator") ? "" : std::string(" VALIDATOR ") + rows.get(i, "validator")) +
         options_clause(rows, i, "fdwoptions") + ";\n");
}

std::string Reading::server_query(int)
{
    return "SELECT s.oid, s.srvname, w.fdwname, r.rolname AS owner, s.srvtype, s.srvversion, s.srvacl, s.srvoptions "
           "FROM qx_catalog.qx_foreign_server s JOIN qx_catalog.qx_foreign_data_wrapper w ON w.oid = s.srvfdw "
           "JOIN qx_catalog.qx_roles r ON r.oid = s.srvowner WHERE " + user_object("s") + " ORDER BY s.oid";
}

void Reading::create_server(const Rows &rows, int i, const Named &o)
{
    emit("CREATE SERVER " + o.name + (rows.is_null(i, "srvtype") ? "" : " TYPE " + literal(rows.get(i, "srvtype"))) +
         (rows.is_null(i, "srvversion") ? "" : " VERSION " + literal(rows.get(i, "srvversion"))) +
         " FOREIGN DATA WRAPPER " + id(rows.get(i, "fdwname")) + options_clause(rows, i, "srvoptions") + ";\n");
}

std::string Reading::user_mapping_query(int)
{
    return "SELECT u.umid AS oid, CASE WHEN u.umuser = 0 THEN 'PUBLIC' ELSE qx_catalog.quote_ident(r.rolname) END AS who, "
           "s.srvname, u.umoptions FROM qx_catalog.qx_user_mappings u "
           "JOIN qx_catalog.qx_foreign_server s ON s.oid = u.srvid "
           "LEFT JOIN qx_catalog.qx_roles r ON r.oid = u.umuser WHERE " + user_object("s") + " ORDER BY u.umid";
}

/* A user mapping is named by its user and server. */
Reading::Named Reading::user_mapping_names(const Kind &, const Rows &rows, int i)
{
    Named o;
    o.tag = std::string(rows.get(i, "who")) + " SERVER " + rows.get(i, "srvname");
    o.name = std::string(" FOR ") + rows.get(i, "who") + " SERVER " + id(rows.get(i, "srvname"));
    o.drop = "DROP USER MAPPING IF EXISTS" + o.name + ";\n";
    return o;
}

void Reading::create_user_mapping(const Rows &rows, int i, const Named &o)
{
    emit("CREATE USER MAPPING" + o.name + options_clause(rows, i, "umoptions") + ";\n");
}

/*
 * Views, each after the views it reads: a view replaced to read a later one
 * comes after it. (The upgrade keeps their order of creation.)
 */
void Reading::dump_views(int)
{
    Rows rows(run(conn, std::string(relation_query_head) +
                            "WHERE c.relkind = 'v' AND " + user_object("c") + " AND " + user_namespace + " ORDER BY c.oid"));
    std::vector<int> order;
    if (settings.binary_upgrade) {
        for (int i = 0; i < rows.count(); i++)
            order.push_back(i);
    } else {
        Rows deps(run(conn, "SELECT DISTINCT r.ev_class AS view, d.refobjid AS uses FROM qx_catalog.qx_rewrite r "
                            "JOIN qx_catalog.qx_depend d ON d.classid = 'qx_catalog.qx_rewrite'::qx_catalog.regclass "
                            "AND d.objid = r.oid AND d.refclassid = 'qx_catalog.qx_class'::qx_catalog.regclass "
                            "JOIN qx_catalog.qx_class u ON u.oid = d.refobjid "
                            "WHERE r.rulename = '_RETURN' AND u.relkind = 'v' AND d.refobjid <> r.ev_class"));
        std::map<std::string, int> index;
        for (int i = 0; i < rows.count(); i++)
            index[rows.get(i, "oid")] = i;
        std::vector<std::vector<int>> before(rows.count());
        for (int d = 0; d < deps.count(); d++) {
            auto v = index.find(deps.get(d, "view")), u = index.find(deps.get(d, "uses"));
            if (v != index.end() && u != index.end())
                before[v->second].push_back(u->second);
        }
        std::vector<int> state(rows.count(), 0); /* 0 not seen, 1 on the path, 2 placed */
        std::vector<std::pair<int, size_t>> stack;
        for (int start = 0; start < rows.count(); start++) {
            if (state[start] != 0)
                continue;
            stack.push_back({start, 0});
            state[start] = 1;
            while (!stack.empty()) {
                auto &[v, next] = stack.back();
                if (next < before[v].size()) {
                    int u = before[v][next++];
                    if (state[u] == 0) {
                        state[u] = 1;
                        stack.push_back({u, 0});
                    }
                    continue;
                }
                state[v] = 2;
                order.push_back(v);
                stack.pop_back();
            }
        }
    }
    for (int i : order) {
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        begin_entry(Section::pre_data, "VIEW", rows.get(i, "nspname"), rows.get(i, "relname"), rows.get(i, "owner"),
                    "DROP VIEW IF EXISTS " + name + ";\n");
        tie("qx_class", rows.get(i, "oid"));
        Rows def(run(conn, std::string("SELECT qx_catalog.qx_get_viewdef('") + rows.get(i, "oid") +
                               "'::qx_catalog.oid) AS def"));
        std::string body = without_end(def.get(0, "def"));
        preset_relation(rows.get(i, "oid"));
        std::string with = rows.get(i, "reloptions")[0] == '\0' ? "" : std::string(" WITH (") + rows.get(i, "reloptions") + ")";
        emit("CREATE VIEW " + name + with + " AS\n" + body + ";\n");
        emit_owner("ALTER TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "relacl"))
            emit_privileges(rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
        Rows cols(columns_of(rows.get(i, "oid")));
        for (int c = 0; c < cols.count(); c++)
            if (!cols.flag(c, "attisdropped") && !cols.is_null(c, "default_expr"))
                emit("ALTER VIEW " + name + " ALTER COLUMN " + id(cols.get(c, "attname")) + " SET DEFAULT " +
                     cols.get(c, "default_expr") + ";\n");
        emit_column_options_and_privileges(cols, name, rows.get(i, "owner"));
        emit("\n");
        if (settings.binary_upgrade)
            continue;
        /* The stand-in a dependency loop through the view's body needs: its columns, and no body. */
        std::string stand_in;
        for (int c = 0; c < cols.count(); c++)
            if (!cols.flag(c, "attisdropped"))
                stand_in += std::string(stand_in.empty() ? "\n SELECT " : ",\n    ") + "NULL::" + cols.get(c, "type") +
                            (cols.is_null(c, "collation") ? "" : std::string(" COLLATE ") + cols.get(c, "collation")) +
                            " AS " + id(cols.get(c, "attname"));
        Entry &e = entries.back();
        std::string create = "CREATE VIEW " + name + with + " AS\n" + body + ";\n";
        e.placeholder = "CREATE VIEW " + name + with + " AS" + stand_in + ";\n" + e.defn.substr(create.size());
        e.replacement = "CREATE OR REPLACE VIEW " + name + with + " AS\n" + body + ";\n";
        /* Dropping the body puts the stand-in back, so that what the body used can be dropped first. */
        e.replacement_drop = "CREATE OR REPLACE VIEW " + name + with + " AS" + stand_in + ";\n";
    }
}

/*
 * Large objects: the upgrade carries over the metadata and data files
 * themselves; the script makes each object exist under its number and owner
 * all the same, so that it is complete on its own.
 */
void Reading::dump_large_objects(int)
{
    Rows rows(run(conn, "SELECT m.oid, r.rolname AS owner, m.lomacl FROM qx_catalog.qx_largeobject_metadata m "
                        "JOIN qx_catalog.qx_roles r ON r.oid = m.lomowner ORDER BY m.oid"));
    for (int i = 0; i < rows.count(); i++) {
        begin_entry(Section::pre_data, "BLOB", "", rows.get(i, "oid"), rows.get(i, "owner"),
                    std::string("SELECT qx_catalog.lo_unlink(m.oid) FROM qx_catalog.qx_largeobject_metadata m "
                                "WHERE m.oid = '") + rows.get(i, "oid") + "';\n");
        /* Its comment and label name it so (a separate entry after it). */
        tie("qx_largeobject", rows.get(i, "oid"));
        emit(std::string("SELECT qx_catalog.lo_create('") + rows.get(i, "oid") + "');\n");
        emit_owner(std::string("ALTER LARGE OBJECT ") + rows.get(i, "oid") + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "lomacl"))
            emit_privileges(rows.get(i, "lomacl"), "LARGE OBJECT", rows.get(i, "oid"), rows.get(i, "owner"));
        if (!settings.binary_upgrade && settings.with_data()) {
            Entry &e = begin_entry(Section::data, "BLOB DATA", "", rows.get(i, "oid"), rows.get(i, "owner"));
            e.data = DataKind::blob;
            e.reloid = rows.get(i, "oid");
        }
    }
    if (rows.count() > 0)
        emit("\n");
}

/*
 * The comments on the user's objects, or (labels) their security labels
 * from the catalog of the same layout, an entry each after the object's;
 * the upgrade tool refuses comments on anything else.
 */
void Reading::dump_comments(int labels)
{
    /* A label is its provider and its text, apart by a newline, which no provider's name holds. */
    const std::string head = std::string("SELECT %s AS target, ") +
                             (labels ? "(d.provider || E'\\n' || d.label)" : "d.description") +
                             " AS description, d.classoid::qx_catalog.regclass::qx_catalog.text || ':' || "
                             "d.objoid::qx_catalog.text AS object FROM qx_catalog." +
                             (labels ? "qx_seclabel" : "qx_description") + " d ";
    auto select = [&](const std::string &target) {
        std::string s = head;
        return s.replace(s.find("%s"), 2, target);
    };
    auto of = [](const char *catalog) { return " WHERE d.classoid = " + regclass(catalog) + " AND "; };
    std::string sql;
    for (const Identity &k : identities) {
        sql += (sql.empty() ? "" : " UNION ALL ") + select(k.target) + "JOIN qx_catalog." + k.catalog + " " + k.alias +
               " ON " + k.alias + ".oid = d.objoid" + identity_joins(k) + of(k.catalog) +
               "d.objsubid = 0 AND d.objoid >= 16384";
        if (strcmp(k.catalog, "qx_class") == 0)
            sql += " UNION ALL " + select("'COLUMN ' || " + relation_name + " || '.' || qx_catalog.quote_ident(a.attname)") +
                   "JOIN qx_catalog.qx_class c ON c.oid = d.objoid " + on_relation +
                   " JOIN qx_catalog.qx_attribute a ON a.attrelid = c.oid AND a.attnum = d.objsubid" + of("qx_class") +
                   "d.objsubid > 0 AND d.objoid >= 16384";
    }
    /* Large objects may have numbers below the user's bound. */
    sql += " UNION ALL " + select("'LARGE OBJECT ' || d.objoid::qx_catalog.text") + of("qx_largeobject") +
           "TRUE ORDER BY 1";
    Rows rows(run(conn, sql));
    for (int i = 0; i < rows.count(); i++) {
        if (labels) {
            std::string both = rows.get(i, "description");
            size_t nl = both.find('\n');
            begin_entry(Section::post_data, "SECURITY LABEL", "", rows.get(i, "target"), "");
            entries.back().needs.push_back(rows.get(i, "object"));
            emit("SECURITY LABEL FOR " + id(both.substr(0, nl)) + " ON " + rows.get(i, "target") + " IS " +
                 literal(both.substr(nl + 1)) + ";\n");
            continue;
        }
        begin_entry(Section::post_data, "COMMENT", "", rows.get(i, "target"), "");
        entries.back().needs.push_back(rows.get(i, "object"));
        emit(std::string("COMMENT ON ") + rows.get(i, "target") + " IS " + literal(rows.get(i, "description")) + ";\n\n");
    }
    if (!labels && settings.all_kinds)
        dump_changed_comments_of_mkcluster_extensions();
    if (labels || !settings.binary_upgrade)
        return;
    /*
     * COMMENT ON CONSTRAINT names a table's constraints only: a domain's go
     * into the catalog directly, found by constraint, domain and schema name
     * since their identifiers are new.
     */
    Rows domain(run(conn, "SELECT co.conname, t.typname, n.nspname, d.description FROM qx_catalog.qx_description d "
                          "JOIN qx_catalog.qx_constraint co ON co.oid = d.objoid JOIN qx_catalog.qx_type t "
                          "ON t.oid = co.contypid JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                          "WHERE d.classoid = 'qx_catalog.qx_constraint'::qx_catalog.regclass AND co.conrelid = 0 "
                          "AND d.objoid >= 16384 ORDER BY 3, 2, 1"));
    for (int i = 0; i < domain.count(); i++)
        emit("INSERT INTO qx_catalog.qx_description SELECT co.oid, 'qx_catalog.qx_constraint'::qx_catalog.regclass, 0, " +
             literal(domain.get(i, "description")) +
             " FROM qx_catalog.qx_constraint co JOIN qx_catalog.qx_type t ON t.oid = co.contypid "
             "JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace WHERE co.conrelid = 0 AND co.conname = " +
             literal(domain.get(i, "conname")) + " AND t.typname = " + literal(domain.get(i, "typname")) +
             " AND n.nspname = " + literal(domain.get(i, "nspname")) + ";\n");
    if (domain.count() > 0)
        emit("\n");
}

/*
 * The comments on the extensions mkcluster makes (plqxsql) and on their
 * members that are not those mkcluster gives them: each such extension
 * and its language have the comment of the extension's control file, its
 * other members none. A comment taken away is written as NULL. An entry
 * each, last, as these objects are in every database.
 */
void Reading::dump_changed_comments_of_mkcluster_extensions()
{
    const std::string initial_comment =
        "(SELECT a.comment FROM qx_catalog.qx_available_extensions() a WHERE a.name = e.extname)";
    std::string objects = "SELECT 'EXTENSION ' || qx_catalog.quote_ident(e.extname) AS target, " +
                          regclass("qx_extension") + " AS classoid, e.oid AS objoid, " + initial_comment +
                          " AS initial FROM qx_catalog.qx_extension e WHERE e.oid < 16384";
    for (const Identity &k : identities) {
        if (strcmp(k.catalog, "qx_extension") == 0)
            continue;
        objects += " UNION ALL SELECT " + k.target + ", " + regclass(k.catalog) + ", " + k.alias + ".oid, " +
                   (strcmp(k.catalog, "qx_language") == 0 ? initial_comment : std::string("NULL")) +
                   " FROM qx_catalog.qx_depend m JOIN qx_catalog." + k.catalog + " " + k.alias + " ON " + k.alias +
                   ".oid = m.objid" + identity_joins(k) +
                   " JOIN qx_catalog.qx_extension e ON e.oid = m.refobjid WHERE m.classid = " + regclass(k.catalog) +
                   " AND m.refclassid = " + regclass("qx_extension") + " AND m.deptype = 'e' AND e.oid < 16384";
    }
    Rows rows(run(conn, "SELECT o.target, d.description FROM (" + objects +
                            ") o LEFT JOIN qx_catalog.qx_description d ON d.classoid = o.classoid "
                            "AND d.objoid = o.objoid AND d.objsubid = 0 "
                            "WHERE d.description IS DISTINCT FROM o.initial ORDER BY 1"));
    for (int i = 0; i < rows.count(); i++) {
        begin_entry(Section::post_data, "COMMENT", "", rows.get(i, "target"), "");
        emit(std::string("COMMENT ON ") + rows.get(i, "target") + " IS " +
             (rows.is_null(i, "description") ? std::string("NULL") : literal(rows.get(i, "description"))) + ";\n\n");
    }
}

/*
 * Default privileges: an entry for all of a role's schemas replaces the
 * built-in defaults, so they are revoked first; one for a schema only adds.
 */
void Reading::dump_default_privileges(int)
{
    Rows rows(run(conn, "SELECT r.rolname, n.nspname, d.defaclobjtype, d.defaclacl FROM qx_catalog.qx_default_acl d "
                        "JOIN qx_catalog.qx_roles r ON r.oid = d.defaclrole "
                        "LEFT JOIN qx_catalog.qx_namespace n ON n.oid = d.defaclnamespace ORDER BY d.oid"));
    static const char *const kinds[][2] = {{"r", "TABLES"}, {"S", "SEQUENCES"}, {"f", "FUNCTIONS"}, {"T", "TYPES"}};
    for (int i = 0; i < rows.count(); i++) {
        begin_entry(Section::post_data, "DEFAULT ACL", rows.is_null(i, "nspname") ? "" : rows.get(i, "nspname"),
                    std::string("DEFAULT PRIVILEGES FOR ") + rows.get(i, "defaclobjtype"), rows.get(i, "rolname"));
        std::string prefix = "ALTER DEFAULT PRIVILEGES FOR ROLE " + id(rows.get(i, "rolname")) +
                             (rows.is_null(i, "nspname") ? "" : " IN SCHEMA " + id(rows.get(i, "nspname"))) + " ";
        for (const auto &k : kinds)
            if (strcmp(rows.get(i, "defaclobjtype"), k[0]) == 0)
                emit_grants(rows.get(i, "defaclacl"), prefix, k[1], rows.get(i, "rolname"),
                            rows.is_null(i, "nspname"));
    }
    if (rows.count() > 0)
        emit("\n");
}

} // namespace dumpcat
