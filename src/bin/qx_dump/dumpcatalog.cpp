/*
 * The catalog reader of the dump programs (see dumpcatalog.h). In its
 * binary-upgrade form it writes the schema of a database under the object
 * identifiers it has now, for the upgrade tool: each relation, its row type,
 * its TOAST table and its indexes keep their OIDs and column layout (dropped
 * columns included), extensions are recorded without running their scripts
 * and their members are joined to them. In its logical form it writes what
 * a new database needs to hold the same objects and data: no identifiers are
 * kept, extensions are made with CREATE EXTENSION and their members are left
 * to them, inheritance is declared with INHERITS.
 *
 * Names are written schema-qualified, and the catalog queries run with only
 * qx_catalog in the search path, so that the deparsed expressions and view
 * bodies qualify every user object too.
 */
#include "corvex_fe.h"

#include "dumpcatalog.h"
#include "dumpsort.h"

#include "port/sprompt.h"
#include "qx_dump/dumputils.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dumpcat {

Settings settings;
const char *progname = "qx_dump";

void fail(const char *fmt, ...)
{
    va_list ap;
    fprintf(stderr, "%s: ", progname);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    exit(1);
}

void note(const char *fmt, ...)
{
    if (!settings.verbose)
        return;
    va_list ap;
    fprintf(stderr, "%s: ", progname);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

const char *Rows::get(int row, const char *column) const
{
    int col = ZQfnumber(res_, column);
    if (col < 0)
        fail("query result has no column \"%s\"\n", column);
    return ZQgetvalue(res_, row, col);
}

bool Rows::flag(int row, const char *column) const
{
    return strcmp(get(row, column), "t") == 0;
}

ZQconn *connect_db(const ConnectOptions &co, const std::string &dbname)
{
    char *password = nullptr;
    if (co.prompt_password > 0)
        password = simple_prompt("Password: ", 100, false);
    for (;;) {
        std::vector<const char *> keys, values;
        auto add = [&](const char *k, const char *v) {
            if (v != nullptr && v[0] != '\0') {
                keys.push_back(k);
                values.push_back(v);
            }
        };
        add("host", co.host.c_str());
        add("port", co.port.c_str());
        add("user", co.user.c_str());
        add("password", password);
        add("dbname", dbname.c_str());
        add("fallback_application_name", progname);
        keys.push_back(nullptr);
        values.push_back(nullptr);
        ZQconn *conn = ZQconnectdbParams(keys.data(), values.data(), 0);
        if (conn != nullptr && ZQstatus(conn) == CONNECTION_BAD && ZQconnectionNeedsPassword(conn) &&
            password == nullptr && co.prompt_password == 0) {
            ZQfinish(conn);
            password = simple_prompt("Password: ", 100, false);
            continue;
        }
        if (password != nullptr) {
            memset(password, 0, strlen(password));
            free(password);
        }
        if (conn == nullptr || ZQstatus(conn) != CONNECTION_OK)
            fail("could not connect to database \"%s\": %s", dbname.c_str(), conn ? ZQerrorMessage(conn) : "\n");
        return conn;
    }
}

ZQresult *run(ZQconn *conn, const std::string &sql)
{
    ZQresult *res = ZQexec(conn, sql.c_str());
    ExecStatusType status = ZQresultStatus(res);
    if (status != ZQRES_TUPLES_OK && status != ZQRES_COMMAND_OK)
        fail("query failed: %squery was: %s\n", ZQerrorMessage(conn), sql.c_str());
    return res;
}

std::string id(const std::string &name)
{
    return fmtId(name.c_str());
}

std::string qualified(const std::string &schema, const std::string &name)
{
    return id(schema) + "." + id(name);
}

/* A literal for a script that sets standard_conforming_strings on. */
std::string literal(const std::string &text)
{
    std::string lit = "'";
    for (char c : text) {
        if (c == '\'')
            lit += '\'';
        lit += c;
    }
    return lit + "'";
}

namespace {

std::vector<Entry> entries;

/* A deparsed statement or body without its closing semicolon and trailing blanks, to be ended by the dump. */
std::string without_end(std::string text)
{
    while (!text.empty() && (text.back() == ';' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

/* Owner statements go apart in a logical dump, for a restore that leaves them out. */
void emit_owner(const std::string &text)
{
    if (settings.no_owner)
        return;
    if (settings.binary_upgrade)
        emit(text);
    else if (!entries.empty())
        entries.back().owner_defn += text.substr(0, text.find(";\n") + 2);
}

void preset(const char *function, const char *oid)
{
    if (!settings.binary_upgrade || strcmp(oid, "0") == 0 || oid[0] == '\0')
        return;
    emit(std::string("SELECT binary_upgrade.") + function + "('" + oid + "'::qx_catalog.oid);\n");
}

/*
 * The condition that the object of an alias is the user's: made after
 * mkcluster and, in a logical dump, not a member of an extension (which
 * makes its members itself). A relation under -t or -T is also one chosen.
 */
std::string user_object(const char *alias)
{
    std::string a = alias;
    std::string cond = a + ".oid >= 16384";
    if (settings.binary_upgrade)
        return cond;
    cond += " AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_depend xd WHERE xd.objid = " + a +
            ".oid AND xd.deptype = 'e')";
    if (a == "c" && !settings.relation_filter.empty())
        cond += " AND " + settings.relation_filter;
    return cond;
}

/* The user's schemas (n), narrowed by -n and -N; set by read_database. */
std::string user_namespace = "n.nspname !~ '^qx_' AND n.nspname <> 'information_schema'";

} // namespace

Entry &begin_entry(Section section, const std::string &desc, const std::string &nspname, const std::string &tag,
                   const std::string &owner, const std::string &drop)
{
    Entry e;
    e.id = static_cast<int>(entries.size()) + 1;
    e.section = section;
    e.desc = desc;
    e.nspname = nspname;
    e.tag = tag;
    e.owner = owner;
    e.drop = drop;
    entries.push_back(std::move(e));
    return entries.back();
}

void emit(const std::string &text)
{
    if (entries.empty())
        begin_entry(Section::pre_data, "COMMENT", "", "", "");
    entries.back().defn += text;
}

void tie(const char *catalog, const std::string &oid, bool need)
{
    if (entries.empty())
        return;
    Entry &e = entries.back();
    (need ? e.needs : e.objects).push_back(std::string(catalog) + ":" + oid);
}

std::vector<Entry> take_entries()
{
    std::vector<Entry> taken;
    taken.swap(entries);
    return taken;
}

/* Privilege statements go apart in a logical dump, for a restore that leaves them out. */
static void emit_acl(const std::string &text)
{
    if (settings.binary_upgrade || entries.empty())
        emit(text);
    else
        entries.back().acl_defn += text;
}

/*
 * GRANT statements, each after prefix, for the access list of what the
 * clause on names; with revoke_first the defaults are taken away first, so
 * that the list is exactly the old one. Column privileges name their column.
 */
static void emit_grants(ZQconn *conn, const char *acl, const std::string &prefix, const std::string &on,
                        const std::string &owner, bool revoke_first, const std::string &column = "")
{
    if (settings.no_privileges || acl == nullptr || acl[0] == '\0')
        return;
    std::string sql = "SELECT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE qx_catalog.quote_ident(r.rolname) END AS grantee, "
                      "qx_catalog.quote_ident(g.rolname) AS grantor, a.privilege_type, a.is_grantable "
                      "FROM qx_catalog.aclexplode(" +
                      literal(acl) +
                      "::qx_catalog.aclitem[]) a LEFT JOIN qx_catalog.qx_roles r ON r.oid = a.grantee "
                      "LEFT JOIN qx_catalog.qx_roles g ON g.oid = a.grantor";
    Rows rows(run(conn, sql));
    if (revoke_first) {
        emit_acl(prefix + "REVOKE ALL ON " + on + " FROM PUBLIC;\n");
        emit_acl(prefix + "REVOKE ALL ON " + on + " FROM " + id(owner) + ";\n");
    }
    for (int i = 0; i < rows.count(); i++)
        emit_acl(prefix + "GRANT " + rows.get(i, "privilege_type") + (column.empty() ? "" : " (" + column + ")") + " ON " +
             on + " TO " + rows.get(i, "grantee") + (rows.flag(i, "is_grantable") ? " WITH GRANT OPTION" : "") + ";\n");
}

/* The privileges of an object with an access list; one without keeps the defaults it gets when it is created. */
void emit_privileges(ZQconn *conn, const char *acl, const std::string &kind, const std::string &object,
                     const std::string &owner)
{
    emit_grants(conn, acl, "", kind + " " + object, owner, true);
}

namespace {

/* " OPTIONS (name 'value', ...)" for an options array of "name=value" items, empty when there is none. */
std::string options_clause(ZQconn *conn, const Rows &rows, int row, const char *column)
{
    if (rows.is_null(row, column))
        return "";
    Rows items(run(conn, "SELECT qx_catalog.unnest(" + literal(rows.get(row, column)) + "::qx_catalog.text[]) AS item"));
    std::string list;
    for (int i = 0; i < items.count(); i++) {
        std::string item = items.get(i, "item");
        size_t eq = item.find('=');
        std::string name = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
        list += (list.empty() ? "" : ", ") + id(name) + " " + literal(value);
    }
    return list.empty() ? "" : " OPTIONS (" + list + ")";
}

void dump_schemas(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT n.oid, n.nspname, r.rolname AS owner, n.nspacl "
                                    "FROM qx_catalog.qx_namespace n JOIN qx_catalog.qx_roles r ON r.oid = n.nspowner "
                                    "WHERE " + user_object("n") + " AND ") +
                            user_namespace + " ORDER BY n.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "nspname"));
        begin_entry(Section::pre_data, "SCHEMA", "", rows.get(i, "nspname"), rows.get(i, "owner"),
                    "DROP SCHEMA IF EXISTS " + name + ";\n");
        tie("qx_namespace", rows.get(i, "oid"));
        emit("CREATE SCHEMA " + name + ";\n");
        emit_owner("ALTER SCHEMA " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "nspacl"))
            emit_privileges(conn, rows.get(i, "nspacl"), "SCHEMA", name, rows.get(i, "owner"));
    }
}

/*
 * Extensions are recorded without running their scripts: their member
 * objects are written with the other objects of their kinds and joined to
 * them at the end (dump_extension_members). The support function makes the
 * restoring user the owner and no statement changes an extension's owner,
 * so the catalog row and the owner dependency are set to the old owner
 * directly, as binary-upgrade mode allows.
 */
/* The configuration tables of the extensions (an OID array and a condition array), whose rows a logical dump keeps. */
std::vector<std::pair<std::string, std::string>> extension_configuration;

/*
 * The version to make an extension at: its own when an install script
 * makes it, else one with an install script from which the fewest update
 * steps reach it (the dump then updates it). Versions this server knows
 * nothing of are taken as they are; one it cannot reach fails the dump.
 */
std::string install_version(ZQconn *conn, const std::string &extname, const std::string &version)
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

void dump_extensions(ZQconn *conn)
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
            std::string install = install_version(conn, rows.get(i, "extname"), version);
            emit("CREATE EXTENSION IF NOT EXISTS " + name + " WITH SCHEMA " + id(rows.get(i, "nspname")) + " VERSION " +
                 literal(install) + ";\n");
            if (install != version)
                emit("ALTER EXTENSION " + name + " UPDATE TO " + literal(version) + ";\n");
            if (!rows.is_null(i, "extconfig") && settings.with_data)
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
void dump_member_privileges(ZQconn *conn)
{
    auto member = [](const char *catalog, const char *acl, const char *kind, const std::string &name, const char *owner) {
        return std::string("SELECT d.refobjid AS ext, '") + kind + "' AS kind, " + name + " AS name, x." + acl +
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
        tie("qx_extension", rows.get(i, "ext"), true);
        emit_privileges(conn, rows.get(i, "acl"), rows.get(i, "kind"), rows.get(i, "name"), rows.get(i, "owner"));
    }
}

/* Collations, before the types and columns that name them. */
void dump_collations(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT c.oid, n.nspname, c.collname, c.collcollate, c.collctype, r.rolname AS owner "
                                    "FROM qx_catalog.qx_collation c JOIN qx_catalog.qx_namespace n ON n.oid = c.collnamespace "
                                    "JOIN qx_catalog.qx_roles r ON r.oid = c.collowner WHERE " + user_object("c") + " AND ") +
                            user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "collname"));
        begin_entry(Section::pre_data, "COLLATION", rows.get(i, "nspname"), rows.get(i, "collname"),
                    rows.get(i, "owner"), "DROP COLLATION IF EXISTS " + name + ";\n");
        tie("qx_collation", rows.get(i, "oid"));
        emit("CREATE COLLATION " + name + " (LC_COLLATE = " + literal(rows.get(i, "collcollate")) +
             ", LC_CTYPE = " + literal(rows.get(i, "collctype")) + ");\n");
        emit_owner("ALTER COLLATION " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

/* Encoding conversions, once their functions exist. */
void dump_conversions(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT c.oid, n.nspname, c.conname, c.condefault, r.rolname AS owner, "
                                    "qx_catalog.qx_encoding_to_char(c.conforencoding) AS source, "
                                    "qx_catalog.qx_encoding_to_char(c.contoencoding) AS target, "
                                    "c.conproc::qx_catalog.regproc::qx_catalog.text AS func "
                                    "FROM qx_catalog.qx_conversion c JOIN qx_catalog.qx_namespace n ON n.oid = c.connamespace "
                                    "JOIN qx_catalog.qx_roles r ON r.oid = c.conowner WHERE " + user_object("c") + " AND ") +
                            user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "conname"));
        begin_entry(Section::pre_data, "CONVERSION", rows.get(i, "nspname"), rows.get(i, "conname"),
                    rows.get(i, "owner"), "DROP CONVERSION IF EXISTS " + name + ";\n");
        tie("qx_conversion", rows.get(i, "oid"));
        emit(std::string("CREATE ") + (rows.flag(i, "condefault") ? "DEFAULT " : "") + "CONVERSION " + name + " FOR " +
             literal(rows.get(i, "source")) + " TO " + literal(rows.get(i, "target")) + " FROM " + rows.get(i, "func") +
             ";\n");
        emit_owner("ALTER CONVERSION " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

/*
 * Text search parsers and templates (their functions exist by now),
 * dictionaries, then configurations with their token mappings, each
 * dictionary list in its order.
 */
void dump_text_search(ZQconn *conn)
{
    const std::string fn = "::qx_catalog.regproc::qx_catalog.text";
    Rows parsers(run(conn, std::string("SELECT p.oid, n.nspname, p.prsname, p.prsstart") + fn + " AS start, p.prstoken" + fn +
                               " AS gettoken, p.prsend" + fn + " AS end_fn, p.prslextype" + fn +
                               " AS lextypes, CASE WHEN p.prsheadline <> 0 THEN p.prsheadline" + fn +
                               " END AS headline FROM qx_catalog.qx_ts_parser p "
                               "JOIN qx_catalog.qx_namespace n ON n.oid = p.prsnamespace WHERE " + user_object("p") + " AND " +
                               user_namespace + " ORDER BY p.oid"));
    for (int i = 0; i < parsers.count(); i++) {
        begin_entry(Section::pre_data, "TEXT SEARCH PARSER", parsers.get(i, "nspname"), parsers.get(i, "prsname"), "",
                    "DROP TEXT SEARCH PARSER IF EXISTS " + qualified(parsers.get(i, "nspname"), parsers.get(i, "prsname")) +
                        ";\n");
        tie("qx_ts_parser", parsers.get(i, "oid"));
        emit("CREATE TEXT SEARCH PARSER " + qualified(parsers.get(i, "nspname"), parsers.get(i, "prsname")) +
             " (START = " + parsers.get(i, "start") + ", GETTOKEN = " + parsers.get(i, "gettoken") + ", END = " +
             parsers.get(i, "end_fn") + ", LEXTYPES = " + parsers.get(i, "lextypes") +
             (parsers.is_null(i, "headline") ? "" : std::string(", HEADLINE = ") + parsers.get(i, "headline")) + ");\n");
    }
    Rows templates(run(conn, std::string("SELECT t.oid, n.nspname, t.tmplname, CASE WHEN t.tmplinit <> 0 THEN t.tmplinit") + fn +
                                 " END AS init, t.tmpllexize" + fn + " AS lexize FROM qx_catalog.qx_ts_template t "
                                 "JOIN qx_catalog.qx_namespace n ON n.oid = t.tmplnamespace WHERE " + user_object("t") + " AND " +
                                 user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < templates.count(); i++) {
        begin_entry(Section::pre_data, "TEXT SEARCH TEMPLATE", templates.get(i, "nspname"), templates.get(i, "tmplname"),
                    "", "DROP TEXT SEARCH TEMPLATE IF EXISTS " +
                            qualified(templates.get(i, "nspname"), templates.get(i, "tmplname")) + ";\n");
        tie("qx_ts_template", templates.get(i, "oid"));
        emit("CREATE TEXT SEARCH TEMPLATE " + qualified(templates.get(i, "nspname"), templates.get(i, "tmplname")) + " (" +
             (templates.is_null(i, "init") ? "" : std::string("INIT = ") + templates.get(i, "init") + ", ") +
             "LEXIZE = " + templates.get(i, "lexize") + ");\n");
    }
    Rows dicts(run(conn, std::string("SELECT d.oid, n.nspname, d.dictname, r.rolname AS owner, d.dictinitoption, "
                                     "qx_catalog.quote_ident(tn.nspname) || '.' || qx_catalog.quote_ident(t.tmplname) AS template "
                                     "FROM qx_catalog.qx_ts_dict d JOIN qx_catalog.qx_namespace n ON n.oid = d.dictnamespace "
                                     "JOIN qx_catalog.qx_ts_template t ON t.oid = d.dicttemplate "
                                     "JOIN qx_catalog.qx_namespace tn ON tn.oid = t.tmplnamespace "
                                     "JOIN qx_catalog.qx_roles r ON r.oid = d.dictowner WHERE " + user_object("d") + " AND ") +
                             user_namespace + " ORDER BY d.oid"));
    for (int i = 0; i < dicts.count(); i++) {
        std::string name = qualified(dicts.get(i, "nspname"), dicts.get(i, "dictname"));
        begin_entry(Section::pre_data, "TEXT SEARCH DICTIONARY", dicts.get(i, "nspname"), dicts.get(i, "dictname"),
                    dicts.get(i, "owner"), "DROP TEXT SEARCH DICTIONARY IF EXISTS " + name + ";\n");
        tie("qx_ts_dict", dicts.get(i, "oid"));
        emit("CREATE TEXT SEARCH DICTIONARY " + name + " (TEMPLATE = " + dicts.get(i, "template") +
             (dicts.is_null(i, "dictinitoption") || dicts.get(i, "dictinitoption")[0] == '\0'
                  ? std::string()
                  : std::string(", ") + dicts.get(i, "dictinitoption")) +
             ");\n");
        emit_owner("ALTER TEXT SEARCH DICTIONARY " + name + " OWNER TO " + id(dicts.get(i, "owner")) + ";\n");
    }
    Rows configs(run(conn, std::string("SELECT c.oid, c.cfgparser, n.nspname, c.cfgname, r.rolname AS owner, "
                                       "qx_catalog.quote_ident(pn.nspname) || '.' || qx_catalog.quote_ident(p.prsname) AS parser "
                                       "FROM qx_catalog.qx_ts_config c JOIN qx_catalog.qx_namespace n ON n.oid = c.cfgnamespace "
                                       "JOIN qx_catalog.qx_ts_parser p ON p.oid = c.cfgparser "
                                       "JOIN qx_catalog.qx_namespace pn ON pn.oid = p.prsnamespace "
                                       "JOIN qx_catalog.qx_roles r ON r.oid = c.cfgowner WHERE " + user_object("c") + " AND ") +
                               user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < configs.count(); i++) {
        std::string name = qualified(configs.get(i, "nspname"), configs.get(i, "cfgname"));
        begin_entry(Section::pre_data, "TEXT SEARCH CONFIGURATION", configs.get(i, "nspname"), configs.get(i, "cfgname"),
                    configs.get(i, "owner"), "DROP TEXT SEARCH CONFIGURATION IF EXISTS " + name + ";\n");
        tie("qx_ts_config", configs.get(i, "oid"));
        emit("CREATE TEXT SEARCH CONFIGURATION " + name + " (PARSER = " + configs.get(i, "parser") + ");\n");
        Rows maps(run(conn, std::string("SELECT t.alias, qx_catalog.quote_ident(n.nspname) || '.' || "
                                        "qx_catalog.quote_ident(d.dictname) AS dict "
                                        "FROM qx_catalog.qx_ts_config_map m "
                                        "JOIN qx_catalog.ts_token_type('") + configs.get(i, "cfgparser") +
                                "'::qx_catalog.oid) t ON t.tokid = m.maptokentype "
                                "JOIN qx_catalog.qx_ts_dict d ON d.oid = m.mapdict "
                                "JOIN qx_catalog.qx_namespace n ON n.oid = d.dictnamespace WHERE m.mapcfg = '" +
                                configs.get(i, "oid") + "' ORDER BY m.maptokentype, m.mapseqno"));
        for (int m = 0; m < maps.count();) {
            std::string alias = maps.get(m, "alias"), list;
            for (; m < maps.count() && alias == maps.get(m, "alias"); m++)
                list += (list.empty() ? "" : ", ") + std::string(maps.get(m, "dict"));
            emit("ALTER TEXT SEARCH CONFIGURATION " + name + " ADD MAPPING FOR " + id(alias) + " WITH " + list + ";\n");
        }
        emit_owner("ALTER TEXT SEARCH CONFIGURATION " + name + " OWNER TO " + id(configs.get(i, "owner")) + ";\n");
    }
    if (parsers.count() + templates.count() + dicts.count() + configs.count() > 0)
        emit("\n");
}

/* The privileges of a type with an access list of its own (the default lets everyone use it). */
void emit_type_privileges(ZQconn *conn, const Rows &types, int i, const char *kind, const std::string &name)
{
    if (!types.is_null(i, "typacl"))
        emit_privileges(conn, types.get(i, "typacl"), kind, name, types.get(i, "owner"));
}

void dump_enums(ZQconn *conn)
{
    Rows types(run(conn, std::string("SELECT t.oid, t.typarray, n.nspname, t.typname, r.rolname AS owner, t.typacl "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_roles r ON r.oid = t.typowner "
                                     "WHERE t.typtype = 'e' AND " + user_object("t") + " AND ") +
                             user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        begin_entry(Section::pre_data, "TYPE", types.get(i, "nspname"), types.get(i, "typname"), types.get(i, "owner"),
                    "DROP TYPE IF EXISTS " + name + ";\n");
        tie("qx_type", types.get(i, "oid"));
        preset("set_next_qx_type_oid", types.get(i, "oid"));
        preset("set_next_array_qx_type_oid", types.get(i, "typarray"));
        Rows labels(run(conn, std::string("SELECT oid, enumlabel FROM qx_catalog.qx_enum WHERE enumtypid = '") +
                                  types.get(i, "oid") + "' ORDER BY enumsortorder"));
        if (!settings.binary_upgrade) {
            /* One statement: a restore runs an entry's statements together, where ADD VALUE may not run. */
            std::string list;
            for (int j = 0; j < labels.count(); j++)
                list += (j == 0 ? "" : ", ") + literal(labels.get(j, "enumlabel"));
            emit("CREATE TYPE " + name + " AS ENUM (" + list + ");\n");
            emit_owner("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n");
            emit_type_privileges(conn, types, i, "TYPE", name);
            continue;
        }
        emit("CREATE TYPE " + name + " AS ENUM ();\n");
        /* Labels one at a time, in their order, each under its old OID: stored values are those OIDs. */
        for (int j = 0; j < labels.count(); j++) {
            preset("set_next_qx_enum_oid", labels.get(j, "oid"));
            emit("ALTER TYPE " + name + " ADD VALUE " + literal(labels.get(j, "enumlabel")) + ";\n");
        }
        emit_owner("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n\n");
    }
}

/* The columns of a relation (or the attributes of a composite type), dropped ones included. */
ZQresult *columns_of(ZQconn *conn, const char *reloid)
{
    return run(conn, std::string("SELECT a.attnum, a.attname, a.attisdropped, a.attislocal, a.attlen, a.attalign, a.attbyval, "
                                 "a.attnotnull, a.attstorage, t.typstorage, a.attstattarget, a.attacl, a.attfdwoptions, "
                                 "qx_catalog.array_to_string(a.attoptions, ', ') AS attoptions, "
                                 "qx_catalog.format_type(a.atttypid, a.atttypmod) AS type, "
                                 "CASE WHEN a.attcollation <> t.typcollation AND a.attcollation <> 0 THEN "
                                 "qx_catalog.quote_ident(cn.nspname) || '.' || qx_catalog.quote_ident(co.collname) END AS collation, "
                                 "qx_catalog.qx_get_expr(d.adbin, d.adrelid) AS default_expr "
                                 "FROM qx_catalog.qx_attribute a LEFT JOIN qx_catalog.qx_type t ON t.oid = a.atttypid "
                                 "LEFT JOIN qx_catalog.qx_collation co ON co.oid = a.attcollation "
                                 "LEFT JOIN qx_catalog.qx_namespace cn ON cn.oid = co.collnamespace "
                                 "LEFT JOIN qx_catalog.qx_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                                 "WHERE a.attrelid = '") +
                         reloid + "' AND a.attnum > 0 ORDER BY a.attnum");
}

/* A check names a function of the user's: it waits for the functions on row types. */
const char *const check_calls_user_function =
    "EXISTS (SELECT 1 FROM qx_catalog.qx_depend fd WHERE fd.classid = 'qx_catalog.qx_constraint'::qx_catalog.regclass "
    "AND fd.objid = co.oid AND fd.refclassid = 'qx_catalog.qx_proc'::qx_catalog.regclass AND fd.refobjid >= 16384)";

/*
 * The parenthesised column list of a CREATE statement. For the upgrade a
 * dropped column is made again as a placeholder, so that every later column
 * keeps its number; a logical dump leaves dropped columns out, and the
 * columns a table only inherits, which INHERITS brings.
 */
std::string column_list(const Rows &cols, const std::vector<std::string> &constraints = {}, bool inherited_too = false)
{
    std::string list = "(";
    bool first = true;
    for (int c = 0; c < cols.count(); c++) {
        if (!settings.binary_upgrade && (cols.flag(c, "attisdropped") || (!cols.flag(c, "attislocal") && !inherited_too)))
            continue;
        list += first ? "\n    " : ",\n    ";
        first = false;
        if (cols.flag(c, "attisdropped")) {
            list += id(cols.get(c, "attname")) + " INTEGER";
            continue;
        }
        list += id(cols.get(c, "attname")) + " " + cols.get(c, "type");
        if (!cols.is_null(c, "collation"))
            list += std::string(" COLLATE ") + cols.get(c, "collation");
        if (cols.flag(c, "attnotnull"))
            list += " NOT NULL";
    }
    for (const std::string &c : constraints) {
        list += first ? "\n    " : ",\n    ";
        first = false;
        list += c;
    }
    return list + (first ? ")" : "\n)");
}

/* Each placeholder gets its old column's layout, so that stored rows still read, and is dropped. */
void drop_placeholders(const Rows &cols, const char *reloid, const std::string &drop_prefix)
{
    if (!settings.binary_upgrade)
        return;
    for (int c = 0; c < cols.count(); c++) {
        if (!cols.flag(c, "attisdropped"))
            continue;
        emit(std::string("UPDATE qx_catalog.qx_attribute SET attlen = ") + cols.get(c, "attlen") + ", attalign = " +
             literal(cols.get(c, "attalign")) + ", attbyval = " + (cols.flag(c, "attbyval") ? "true" : "false") +
             ", attstorage = " + literal(cols.get(c, "attstorage")) + " WHERE attname = " +
             literal(cols.get(c, "attname")) + " AND attrelid = '" + reloid + "'::qx_catalog.oid;\n");
        emit(drop_prefix + id(cols.get(c, "attname")) + ";\n");
    }
}

/* The user's base types, not the array types made with them. */
std::string user_base_type()
{
    return "t.typtype = 'b' AND " + user_object("t") +
           " AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_type e WHERE e.typarray = t.oid)";
}

/* The user's ranges that name a function of the user's. */
std::string range_with_user_function()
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
void dump_shell_types(ZQconn *conn)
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

/*
 * The functions that the user's base types and ranges name, made while
 * their types are shells, and the handlers of the user's languages, made
 * before the functions written in them.
 */
std::string base_type_function()
{
    return "SELECT f.oid FROM qx_catalog.qx_type t, qx_catalog.qx_proc f WHERE " + user_object("t") + " AND t.typtype = 'b' "
           "AND f.oid IN (t.typinput, t.typoutput, t.typreceive, t.typsend, t.typmodin, t.typmodout, t.typanalyze)";
}

std::string support_function()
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
void dump_languages(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT l.oid, l.lanname, l.lanpltrusted, r.rolname AS owner, l.lanacl, "
                        "EXISTS (SELECT 1 FROM qx_catalog.qx_pltemplate t WHERE t.tmplname = l.lanname) AS templated, "
                        "l.lanplcallfoid::qx_catalog.regproc::qx_catalog.text AS handler, "
                        "CASE WHEN l.laninline <> 0 THEN l.laninline::qx_catalog.regproc::qx_catalog.text END AS inline_fn, "
                        "CASE WHEN l.lanvalidator <> 0 THEN l.lanvalidator::qx_catalog.regproc::qx_catalog.text END AS validator "
                        "FROM qx_catalog.qx_language l JOIN qx_catalog.qx_roles r ON r.oid = l.lanowner "
                        "WHERE " + user_object("l") + " ORDER BY l.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "lanname"));
        begin_entry(Section::pre_data, "PROCEDURAL LANGUAGE", "", rows.get(i, "lanname"), rows.get(i, "owner"),
                    "DROP LANGUAGE IF EXISTS " + name + ";\n");
        tie("qx_language", rows.get(i, "oid"));
        if (rows.flag(i, "templated"))
            emit("CREATE LANGUAGE " + name + ";\n");
        else
            emit(std::string("CREATE ") + (rows.flag(i, "lanpltrusted") ? "TRUSTED " : "") + "LANGUAGE " + name +
                 " HANDLER " + rows.get(i, "handler") +
                 (rows.is_null(i, "inline_fn") ? "" : std::string(" INLINE ") + rows.get(i, "inline_fn")) +
                 (rows.is_null(i, "validator") ? "" : std::string(" VALIDATOR ") + rows.get(i, "validator")) + ";\n");
        emit_owner("ALTER LANGUAGE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "lanacl"))
            emit_privileges(conn, rows.get(i, "lanacl"), "LANGUAGE", name, rows.get(i, "owner"));
    }
    if (rows.count() > 0)
        emit("\n");
}

/* Base types, filling their shells once their functions exist; the array type keeps its OID. */
void dump_base_types(ZQconn *conn)
{
    Rows types(run(conn, std::string("SELECT t.oid, t.typarray, n.nspname, t.typname, r.rolname AS owner, t.typacl, "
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
                             user_base_type() + " AND " + user_namespace + " ORDER BY t.oid"));
    static const char *const alignments[][2] = {{"c", "char"}, {"s", "int2"}, {"i", "int4"}, {"d", "double"}};
    static const char *const storages[][2] = {{"p", "plain"}, {"e", "external"}, {"x", "extended"}, {"m", "main"}};
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        begin_entry(Section::pre_data, "TYPE", types.get(i, "nspname"), types.get(i, "typname"), types.get(i, "owner"),
                    "DROP TYPE IF EXISTS " + name + " CASCADE;\n");
        tie("qx_type", types.get(i, "oid"));
        tie("shell qx_type", types.get(i, "oid"), true);
        std::string length = types.get(i, "typlen");
        std::string create = "CREATE TYPE " + name + " (INTERNALLENGTH = " + (length == "-1" ? "VARIABLE" : length) +
                             ", INPUT = " + types.get(i, "input") + ", OUTPUT = " + types.get(i, "output");
        for (const char *fn : {"receive", "send", "typmod_in", "typmod_out", "analyze"})
            if (!types.is_null(i, fn))
                create += std::string(", ") + fn + " = " + types.get(i, fn);
        for (const auto &a : alignments)
            if (strcmp(types.get(i, "typalign"), a[0]) == 0)
                create += std::string(", ALIGNMENT = ") + a[1];
        for (const auto &st : storages)
            if (strcmp(types.get(i, "typstorage"), st[0]) == 0)
                create += std::string(", STORAGE = ") + st[1];
        create += ", CATEGORY = " + literal(types.get(i, "typcategory")) + ", DELIMITER = " + literal(types.get(i, "typdelim"));
        if (types.flag(i, "typbyval"))
            create += ", PASSEDBYVALUE = true";
        if (types.flag(i, "typispreferred"))
            create += ", PREFERRED = true";
        if (types.flag(i, "collatable"))
            create += ", COLLATABLE = true";
        if (!types.is_null(i, "element"))
            create += std::string(", ELEMENT = ") + types.get(i, "element");
        if (!types.is_null(i, "typdefault"))
            create += ", DEFAULT = " + literal(types.get(i, "typdefault"));
        preset("set_next_array_qx_type_oid", types.get(i, "typarray"));
        emit(create + ");\n");
        emit_owner("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n");
        if (!types.is_null(i, "typacl"))
            emit_privileges(conn, types.get(i, "typacl"), "TYPE", name, types.get(i, "owner"));
        emit("\n");
    }
}

/* The options and privileges a relation's columns have of their own. */
void emit_column_options_and_privileges(ZQconn *conn, const Rows &cols, const std::string &name,
                                        const std::string &owner)
{
    for (int c = 0; c < cols.count(); c++) {
        if (cols.flag(c, "attisdropped"))
            continue;
        std::string col = id(cols.get(c, "attname"));
        if (!cols.is_null(c, "attoptions") && cols.get(c, "attoptions")[0] != '\0')
            emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET (" + cols.get(c, "attoptions") + ");\n");
        if (!cols.is_null(c, "attacl"))
            emit_grants(conn, cols.get(c, "attacl"), "", "TABLE " + name, owner, false, col);
    }
}

/* Domains, with their defaults and constraints, before anything that uses them. */
void dump_domains(ZQconn *conn)
{
    Rows types(run(conn, std::string("SELECT t.oid, t.typarray, n.nspname, t.typname, r.rolname AS owner, t.typnotnull, "
                                     "t.typacl, qx_catalog.format_type(t.typbasetype, t.typtypmod) AS basetype, "
                                     "(SELECT qx_catalog.quote_ident(cn.nspname) || '.' || qx_catalog.quote_ident(co.collname) "
                                     "FROM qx_catalog.qx_collation co JOIN qx_catalog.qx_namespace cn ON cn.oid = co.collnamespace "
                                     "JOIN qx_catalog.qx_type b ON b.oid = t.typbasetype WHERE co.oid = t.typcollation "
                                     "AND t.typcollation <> b.typcollation) AS collation, "
                                     "qx_catalog.qx_get_expr(t.typdefaultbin, 0) AS default_expr "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_roles r ON r.oid = t.typowner "
                                     "WHERE t.typtype = 'd' AND " + user_object("t") + " AND ") +
                             user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        begin_entry(Section::pre_data, "DOMAIN", types.get(i, "nspname"), types.get(i, "typname"), types.get(i, "owner"),
                    "DROP DOMAIN IF EXISTS " + name + ";\n");
        tie("qx_type", types.get(i, "oid"));
        preset("set_next_qx_type_oid", types.get(i, "oid"));
        preset("set_next_array_qx_type_oid", types.get(i, "typarray"));
        std::string create = "CREATE DOMAIN " + name + " AS " + types.get(i, "basetype");
        if (!types.is_null(i, "collation"))
            create += std::string(" COLLATE ") + types.get(i, "collation");
        if (!types.is_null(i, "default_expr"))
            create += std::string(" DEFAULT ") + types.get(i, "default_expr");
        if (types.flag(i, "typnotnull"))
            create += " NOT NULL";
        emit(create + ";\n");
        std::string made = entries.back().defn;
        Rows checks(run(conn, std::string("SELECT conname, qx_catalog.qx_get_constraintdef(oid) AS def "
                                          "FROM qx_catalog.qx_constraint WHERE contypid = '") +
                                  types.get(i, "oid") + "' ORDER BY oid"));
        for (int j = 0; j < checks.count(); j++)
            emit("ALTER DOMAIN " + name + " ADD CONSTRAINT " + id(checks.get(j, "conname")) + " " +
                 checks.get(j, "def") + ";\n");
        if (!settings.binary_upgrade && checks.count() > 0) {
            entries.back().replacement = entries.back().defn.substr(made.size());
            entries.back().placeholder = made;
            for (int j = 0; j < checks.count(); j++)
                entries.back().replacement_drop +=
                    "ALTER DOMAIN " + name + " DROP CONSTRAINT IF EXISTS " + id(checks.get(j, "conname")) + ";\n";
        }
        emit_owner("ALTER DOMAIN " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n\n");
        emit_type_privileges(conn, types, i, "DOMAIN", name);
    }
}

/* Composite types: the type, its array type and its relation keep their OIDs, its attributes their numbers. */
void dump_composite_types(ZQconn *conn)
{
    Rows types(run(conn, std::string("SELECT t.oid, t.typarray, t.typrelid, n.nspname, t.typname, r.rolname AS owner, t.typacl "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_roles r ON r.oid = t.typowner "
                                     "JOIN qx_catalog.qx_class c ON c.oid = t.typrelid "
                                     "WHERE t.typtype = 'c' AND c.relkind = 'c' AND " + user_object("t") + " AND ") +
                             user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        begin_entry(Section::pre_data, "TYPE", types.get(i, "nspname"), types.get(i, "typname"), types.get(i, "owner"),
                    "DROP TYPE IF EXISTS " + name + ";\n");
        tie("qx_type", types.get(i, "oid"));
        tie("qx_class", types.get(i, "typrelid"));
        Rows cols(columns_of(conn, types.get(i, "typrelid")));
        preset("set_next_qx_type_oid", types.get(i, "oid"));
        preset("set_next_array_qx_type_oid", types.get(i, "typarray"));
        preset("set_next_heap_qx_class_oid", types.get(i, "typrelid"));
        emit("CREATE TYPE " + name + " AS " + column_list(cols) + ";\n");
        drop_placeholders(cols, types.get(i, "typrelid"), "ALTER TYPE " + name + " DROP ATTRIBUTE ");
        emit_owner("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n\n");
        emit_type_privileges(conn, types, i, "TYPE", name);
    }
}

/*
 * Range types: the type and its array type keep their OIDs; the constructor
 * functions come with the type. A range whose canonical or difference
 * function is a user's exists as a shell by now (dump_shell_types), so
 * that the function could be made first; it keeps the shell's OID.
 */
void dump_ranges(ZQconn *conn)
{
    Rows types(run(conn, std::string("SELECT t.oid, t.typarray, n.nspname, t.typname, r.rolname AS owner, t.typacl, "
                                     "qx_catalog.format_type(g.rngsubtype, NULL) AS subtype, "
                                     "qx_catalog.quote_ident(on_.nspname) || '.' || qx_catalog.quote_ident(oc.opcname) AS opclass, "
                                     "CASE WHEN g.rngcollation <> st.typcollation THEN qx_catalog.quote_ident(cn.nspname) || '.' || "
                                     "qx_catalog.quote_ident(co.collname) END AS collation, "
                                     "CASE WHEN g.rngcanonical <> 0 THEN g.rngcanonical::qx_catalog.text END AS canonical, "
                                     "CASE WHEN g.rngsubdiff <> 0 THEN g.rngsubdiff::qx_catalog.text END AS subdiff, "
                                     "g.rngcanonical::qx_catalog.oid >= 16384 OR g.rngsubdiff::qx_catalog.oid >= 16384 AS shell "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_roles r ON r.oid = t.typowner "
                                     "JOIN qx_catalog.qx_range g ON g.rngtypid = t.oid "
                                     "JOIN qx_catalog.qx_type st ON st.oid = g.rngsubtype "
                                     "JOIN qx_catalog.qx_opclass oc ON oc.oid = g.rngsubopc "
                                     "JOIN qx_catalog.qx_namespace on_ ON on_.oid = oc.opcnamespace "
                                     "LEFT JOIN qx_catalog.qx_collation co ON co.oid = g.rngcollation "
                                     "LEFT JOIN qx_catalog.qx_namespace cn ON cn.oid = co.collnamespace "
                                     "WHERE t.typtype = 'r' AND " + user_object("t") + " AND ") +
                             user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        begin_entry(Section::pre_data, "TYPE", types.get(i, "nspname"), types.get(i, "typname"), types.get(i, "owner"),
                    "DROP TYPE IF EXISTS " + name + ";\n");
        tie("qx_type", types.get(i, "oid"));
        if (types.flag(i, "shell"))
            tie("shell qx_type", types.get(i, "oid"), true);
        else
            preset("set_next_qx_type_oid", types.get(i, "oid"));
        preset("set_next_array_qx_type_oid", types.get(i, "typarray"));
        std::string create = "CREATE TYPE " + name + " AS RANGE (SUBTYPE = " + types.get(i, "subtype") +
                             ", SUBTYPE_OPCLASS = " + types.get(i, "opclass");
        if (!types.is_null(i, "collation"))
            create += std::string(", COLLATION = ") + types.get(i, "collation");
        if (!types.is_null(i, "canonical"))
            create += std::string(", CANONICAL = ") + types.get(i, "canonical");
        if (!types.is_null(i, "subdiff"))
            create += std::string(", SUBTYPE_DIFF = ") + types.get(i, "subdiff");
        emit(create + ");\n");
        emit_owner("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n\n");
        emit_type_privileges(conn, types, i, "TYPE", name);
    }
}

/*
 * Whether one of the types of an OID-array expression is a table's (or
 * view's) row type or an array of one: objects on such types are written
 * after the tables.
 */
std::string has_row_type(const std::string &types)
{
    return "EXISTS (SELECT 1 FROM qx_catalog.qx_type rt JOIN qx_catalog.qx_class rc ON rc.oid = rt.typrelid "
           "WHERE rc.relkind <> 'c' AND (rt.oid = ANY (" + types + ") OR rt.typarray = ANY (" + types + ")))";
}

/* Whether the function p takes or returns a row type of a table. */
const std::string function_uses_row_type =
    has_row_type("p.proargtypes::qx_catalog.oid[]") + " OR " + has_row_type("ARRAY[p.prorettype]");

/* The reference OPERATOR(schema.name) to the operator of an OID column, for a statement's options. */
std::string operator_ref(const std::string &oid_column)
{
    return "(SELECT 'OPERATOR(' || qx_catalog.quote_ident(rn.nspname) || '.' || ro.oprname || ')' "
           "FROM qx_catalog.qx_operator ro JOIN qx_catalog.qx_namespace rn ON rn.oid = ro.oprnamespace WHERE ro.oid = " +
           oid_column + ")";
}

/*
 * Functions in three passes: those that base types and ranges name while
 * the types are shells, with the languages' handlers; the others on the user's types before the tables
 * whose checks and indexes may call them; those on a table's row type once
 * the tables exist. Their bodies are not checked on creation.
 */
enum class FunctionPass { support, before_tables, after_tables };

void dump_functions(ZQconn *conn, FunctionPass pass)
{
    std::string which = pass == FunctionPass::after_tables ? "(" + function_uses_row_type + ")"
                        : pass == FunctionPass::support
                            ? support_function() + " AND NOT (" + function_uses_row_type + ")"
                            : std::string("NOT ") + support_function() + " AND NOT (" + function_uses_row_type + ")";
    const std::string of_base_type = "p.oid IN (" + base_type_function() + ") AS of_base_type, ";
    Rows rows(run(conn, std::string("SELECT p.oid, n.nspname, p.proname, p.proleakproof, qx_catalog.qx_get_functiondef(p.oid) AS def, ") +
                            of_base_type + std::string(
                                    "p.oid::qx_catalog.regprocedure::qx_catalog.text AS signature, r.rolname AS owner, "
                                    "p.proacl FROM qx_catalog.qx_proc p "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = p.pronamespace "
                                    "JOIN qx_catalog.qx_roles r ON r.oid = p.proowner "
                                    "WHERE " + user_object("p") + " AND NOT p.proisagg AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_depend d "
                                    "WHERE d.classid = 'qx_catalog.qx_proc'::qx_catalog.regclass AND d.objid = p.oid "
                                    "AND d.deptype = 'i') AND ") +
                            which + " AND " + user_namespace + " ORDER BY p.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string def = rows.get(i, "def");
        std::string signature = rows.get(i, "signature");
        begin_entry(Section::pre_data, "FUNCTION", rows.get(i, "nspname"),
                    rows.get(i, "proname") + signature.substr(signature.find('(')), rows.get(i, "owner"),
                    /* A base type's functions go with the type, which is dropped with CASCADE first. */
                    rows.flag(i, "of_base_type") ? "" : "DROP FUNCTION IF EXISTS " + signature + ";\n");
        tie("qx_proc", rows.get(i, "oid"));
        while (!def.empty() && (def.back() == '\n' || def.back() == ' '))
            def.pop_back();
        emit(def + ";\n");
        /* The definition the server writes leaves the mark out. */
        if (rows.flag(i, "proleakproof"))
            emit("ALTER FUNCTION " + signature + " LEAKPROOF;\n");
        emit_owner(std::string("ALTER FUNCTION ") + rows.get(i, "signature") + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "proacl"))
            emit_privileges(conn, rows.get(i, "proacl"), "FUNCTION", rows.get(i, "signature"), rows.get(i, "owner"));
        emit("\n");
    }
}

/*
 * Aggregates, once every function and operator they name exists (after the
 * tables, as their functions may take a row type; before the views that
 * call them).
 */
void dump_aggregates(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT p.oid, p.oid::qx_catalog.regprocedure::qx_catalog.text AS signature, r.rolname AS owner, "
                                    "n.nspname, p.proname, p.proacl, a.aggtransfn::qx_catalog.regproc::qx_catalog.text AS sfunc, "
                                    "qx_catalog.format_type(a.aggtranstype, NULL) AS stype, "
                                    "CASE WHEN a.aggfinalfn <> 0 THEN a.aggfinalfn::qx_catalog.regproc::qx_catalog.text END AS finalfunc, "
                                    "a.agginitval, CASE WHEN a.aggsortop <> 0 THEN ") +
                            operator_ref("a.aggsortop") +
                            " END AS sortop FROM qx_catalog.qx_proc p "
                            "JOIN qx_catalog.qx_aggregate a ON a.aggfnoid = p.oid "
                            "JOIN qx_catalog.qx_namespace n ON n.oid = p.pronamespace "
                            "JOIN qx_catalog.qx_roles r ON r.oid = p.proowner "
                            "WHERE " + user_object("p") + " AND p.proisagg AND " +
                            user_namespace + " ORDER BY p.oid"));
    for (int i = 0; i < rows.count(); i++) {
        /* An aggregate over no arguments is written name(*). */
        std::string signature = rows.get(i, "signature");
        std::string args = signature.size() > 2 && signature.compare(signature.size() - 2, 2, "()") == 0
                               ? signature.substr(0, signature.size() - 2) + "(*)"
                               : signature;
        begin_entry(Section::pre_data, "AGGREGATE", rows.get(i, "nspname"),
                    rows.get(i, "proname") + args.substr(args.find('(')), rows.get(i, "owner"),
                    "DROP AGGREGATE IF EXISTS " + args + ";\n");
        tie("qx_proc", rows.get(i, "oid"));
        std::string create = "CREATE AGGREGATE " + args + " (SFUNC = " + rows.get(i, "sfunc") +
                             ", STYPE = " + rows.get(i, "stype");
        if (!rows.is_null(i, "finalfunc"))
            create += std::string(", FINALFUNC = ") + rows.get(i, "finalfunc");
        if (!rows.is_null(i, "agginitval"))
            create += ", INITCOND = " + literal(rows.get(i, "agginitval"));
        if (!rows.is_null(i, "sortop"))
            create += std::string(", SORTOP = ") + rows.get(i, "sortop");
        emit(create + ");\n");
        emit_owner("ALTER AGGREGATE " + args + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "proacl"))
            emit_privileges(conn, rows.get(i, "proacl"), "FUNCTION", signature, rows.get(i, "owner"));
        emit("\n");
    }
}

/*
 * Operators: their functions exist by now (those on a table's row type,
 * after_tables, once the tables do); commutators and negators are named
 * and made as shells when missing.
 */
void dump_operators(ZQconn *conn, bool after_tables)
{
    Rows rows(run(conn, std::string("SELECT o.oid, o.oprname, n.nspname, r.rolname AS owner, o.oprcanmerge, o.oprcanhash, "
                                    "o.oprcode::qx_catalog.text AS code, "
                                    "CASE WHEN o.oprleft <> 0 THEN qx_catalog.format_type(o.oprleft, NULL) END AS lefttype, "
                                    "CASE WHEN o.oprright <> 0 THEN qx_catalog.format_type(o.oprright, NULL) END AS righttype, "
                                    "CASE WHEN o.oprcom <> 0 THEN ") + operator_ref("o.oprcom") + " END AS commutator, "
                                    "CASE WHEN o.oprnegate <> 0 THEN " + operator_ref("o.oprnegate") + " END AS negator, "
                                    "CASE WHEN o.oprrest <> 0 THEN o.oprrest::qx_catalog.regproc::qx_catalog.text END AS restrict_fn, "
                                    "CASE WHEN o.oprjoin <> 0 THEN o.oprjoin::qx_catalog.regproc::qx_catalog.text END AS join_fn "
                                    "FROM qx_catalog.qx_operator o JOIN qx_catalog.qx_namespace n ON n.oid = o.oprnamespace "
                                    "JOIN qx_catalog.qx_roles r ON r.oid = o.oprowner "
                                    "WHERE " + user_object("o") + " AND o.oprcode <> 0 AND " +
                            (after_tables ? "" : "NOT ") +
                            "EXISTS (SELECT 1 FROM qx_catalog.qx_proc p WHERE p.oid = o.oprcode AND (" +
                            function_uses_row_type + ")) AND " + user_namespace + " ORDER BY o.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "nspname")) + "." + rows.get(i, "oprname");
        std::string args = std::string("(") + (rows.is_null(i, "lefttype") ? "NONE" : rows.get(i, "lefttype")) + ", " +
                           (rows.is_null(i, "righttype") ? "NONE" : rows.get(i, "righttype")) + ")";
        begin_entry(Section::pre_data, "OPERATOR", rows.get(i, "nspname"), rows.get(i, "oprname") + std::string(" ") + args,
                    rows.get(i, "owner"), "DROP OPERATOR IF EXISTS " + name + " " + args + ";\n");
        tie("qx_operator", rows.get(i, "oid"));
        std::string create = "CREATE OPERATOR " + name + " (PROCEDURE = " + rows.get(i, "code");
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
        emit_owner("ALTER OPERATOR " + name + " " + args + " OWNER TO " + id(rows.get(i, "owner")) + ";\n\n");
    }
}

/*
 * Shell operators, named as a commutator or negator and never defined: the
 * operators naming them have made them again by now; they get their owners.
 * A shell nothing names is refused by the upgrade tool.
 */
void dump_shell_operators(ZQconn *conn)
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

/* Casts between types of which at least one is the user's; those on a table's row type after the tables. */
void dump_casts(ZQconn *conn, bool after_tables)
{
    Rows rows(run(conn, std::string("SELECT c.oid, qx_catalog.format_type(c.castsource, NULL) AS source, "
                                    "qx_catalog.format_type(c.casttarget, NULL) AS target, c.castcontext, c.castmethod, "
                                    "CASE WHEN c.castfunc <> 0 THEN c.castfunc::qx_catalog.regprocedure::qx_catalog.text END AS func "
                                    "FROM qx_catalog.qx_cast c WHERE " + user_object("c") + " AND ") +
                            (after_tables ? "" : "NOT ") + "(" + has_row_type("ARRAY[c.castsource, c.casttarget]") +
                            " OR EXISTS (SELECT 1 FROM qx_catalog.qx_proc p WHERE p.oid = c.castfunc AND (" +
                            function_uses_row_type + "))) ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string cast = std::string("(") + rows.get(i, "source") + " AS " + rows.get(i, "target") + ")";
        begin_entry(Section::pre_data, "CAST", "", cast, "", "DROP CAST IF EXISTS " + cast + ";\n");
        tie("qx_cast", rows.get(i, "oid"));
        std::string create = "CREATE CAST " + cast + " ";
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
    if (rows.count() > 0)
        emit("\n");
}

/* The firing modes other than the default a trigger or rule can be set to, as ALTER TABLE writes them. */
const char *const trigger_modes[][2] = {{"D", " DISABLE TRIGGER "}, {"R", " ENABLE REPLICA TRIGGER "},
                                        {"A", " ENABLE ALWAYS TRIGGER "}};

/* Triggers of the user's making, once their tables and functions exist; each keeps its firing mode. */
void dump_triggers(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT t.oid, t.tgenabled, qx_catalog.qx_get_triggerdef(t.oid) AS def, t.tgname, n.nspname, c.relname, "
                                    "r.rolname AS owner FROM qx_catalog.qx_trigger t "
                                    "JOIN qx_catalog.qx_class c ON c.oid = t.tgrelid "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                    "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
                                    "WHERE NOT t.tgisinternal AND " + user_object("c") + " AND ") +
                            user_namespace + (settings.binary_upgrade ? " ORDER BY t.oid" : " ORDER BY n.nspname, c.relname, t.tgname")));
    for (int i = 0; i < rows.count(); i++) {
        begin_entry(Section::post_data, "TRIGGER", rows.get(i, "nspname"),
                    std::string(rows.get(i, "relname")) + " " + rows.get(i, "tgname"), rows.get(i, "owner"),
                    "DROP TRIGGER IF EXISTS " + id(rows.get(i, "tgname")) + " ON " +
                        qualified(rows.get(i, "nspname"), rows.get(i, "relname")) + ";\n");
        tie("qx_trigger", rows.get(i, "oid"));
        emit(std::string(rows.get(i, "def")) + ";\n");
        for (const auto &m : trigger_modes)
            if (strcmp(rows.get(i, "tgenabled"), m[0]) == 0)
                emit("ALTER TABLE " + qualified(rows.get(i, "nspname"), rows.get(i, "relname")) + m[1] +
                     id(rows.get(i, "tgname")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

/* The row-type presets of a relation: its composite type and that type's array type. */
void preset_relation(ZQconn *conn, const char *reloid)
{
    if (!settings.binary_upgrade)
        return;
    Rows rows(run(conn, std::string("SELECT c.reltype, coalesce(t.typarray, 0) AS typarray "
                                    "FROM qx_catalog.qx_class c LEFT JOIN qx_catalog.qx_type t ON t.oid = c.reltype "
                                    "WHERE c.oid = '") +
                            reloid + "'"));
    if (rows.count() == 1) {
        preset("set_next_qx_type_oid", rows.get(0, "reltype"));
        preset("set_next_array_qx_type_oid", rows.get(0, "typarray"));
    }
    preset("set_next_heap_qx_class_oid", reloid);
}

const char *const relation_query_head =
    "SELECT c.oid, n.nspname, c.relname, r.rolname AS owner, c.relacl, c.relpersistence, c.relhasoids, "
    "c.reltoastrelid, coalesce(tc.reltoastidxid, 0) AS reltoastidxid, coalesce(tc.reltype, 0) AS toast_type, "
    "qx_catalog.array_to_string(c.reloptions, ', ') AS reloptions, "
    "CASE WHEN c.reloftype <> 0 THEN qx_catalog.format_type(c.reloftype, NULL) END AS oftype, "
    "coalesce((SELECT s.spcname FROM qx_catalog.qx_tablespace s WHERE s.oid = c.reltablespace), '') AS tablespace "
    "FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
    "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
    "LEFT JOIN qx_catalog.qx_class tc ON tc.oid = c.reltoastrelid ";

/* A logical dump places a relation in its tablespace unless --no-tablespaces; the upgrade places none. */
bool keeps_tablespace(const char *tablespace)
{
    return !settings.binary_upgrade && !settings.no_tablespaces && tablespace[0] != '\0';
}

/*
 * The members of an operator family as class items: those bound to the
 * class of opclass, or with none the loose ones, bound to no class.
 */
std::string family_members(ZQconn *conn, const char *family, const char *opclass)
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
 * and the loose members added to a family; once every operator, function
 * and type they name exists, before the indexes that use them.
 */
void dump_operator_families(ZQconn *conn)
{
    Rows families(run(conn, std::string("SELECT f.oid, n.nspname, f.opfname, a.amname, r.rolname AS owner "
                                        "FROM qx_catalog.qx_opfamily f JOIN qx_catalog.qx_namespace n ON n.oid = f.opfnamespace "
                                        "JOIN qx_catalog.qx_am a ON a.oid = f.opfmethod "
                                        "JOIN qx_catalog.qx_roles r ON r.oid = f.opfowner WHERE " + user_object("f") + " AND ") +
                                user_namespace + " ORDER BY f.oid"));
    for (int i = 0; i < families.count(); i++) {
        std::string name = qualified(families.get(i, "nspname"), families.get(i, "opfname"));
        begin_entry(Section::pre_data, "OPERATOR FAMILY", families.get(i, "nspname"), families.get(i, "opfname"),
                    families.get(i, "owner"), "DROP OPERATOR FAMILY IF EXISTS " + name + " USING " +
                                                  id(families.get(i, "amname")) + ";\n");
        tie("qx_opfamily", families.get(i, "oid"));
        emit("CREATE OPERATOR FAMILY " + name + " USING " + id(families.get(i, "amname")) + ";\n");
        emit_owner("ALTER OPERATOR FAMILY " + name + " USING " + id(families.get(i, "amname")) + " OWNER TO " +
             id(families.get(i, "owner")) + ";\n");
    }
    Rows classes(run(conn, std::string("SELECT c.oid, c.opcfamily, n.nspname, c.opcname, a.amname, r.rolname AS owner, "
                                       "c.opcdefault, qx_catalog.format_type(c.opcintype, NULL) AS intype, "
                                       "CASE WHEN c.opckeytype <> 0 THEN qx_catalog.format_type(c.opckeytype, NULL) END AS keytype, "
                                       "qx_catalog.quote_ident(fn.nspname) || '.' || qx_catalog.quote_ident(f.opfname) AS family "
                                       "FROM qx_catalog.qx_opclass c JOIN qx_catalog.qx_namespace n ON n.oid = c.opcnamespace "
                                       "JOIN qx_catalog.qx_am a ON a.oid = c.opcmethod "
                                       "JOIN qx_catalog.qx_opfamily f ON f.oid = c.opcfamily "
                                       "JOIN qx_catalog.qx_namespace fn ON fn.oid = f.opfnamespace "
                                       "JOIN qx_catalog.qx_roles r ON r.oid = c.opcowner WHERE " + user_object("c") + " AND ") +
                               user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < classes.count(); i++) {
        std::string name = qualified(classes.get(i, "nspname"), classes.get(i, "opcname"));
        begin_entry(Section::pre_data, "OPERATOR CLASS", classes.get(i, "nspname"), classes.get(i, "opcname"),
                    classes.get(i, "owner"), "DROP OPERATOR CLASS IF EXISTS " + name + " USING " +
                                                 id(classes.get(i, "amname")) + ";\n");
        tie("qx_opclass", classes.get(i, "oid"));
        std::string items = family_members(conn, classes.get(i, "opcfamily"), classes.get(i, "oid"));
        if (!classes.is_null(i, "keytype"))
            items += std::string(items.empty() ? "" : ",\n    ") + "STORAGE " + classes.get(i, "keytype");
        emit("CREATE OPERATOR CLASS " + name + (classes.flag(i, "opcdefault") ? " DEFAULT" : "") + " FOR TYPE " +
             classes.get(i, "intype") + " USING " + id(classes.get(i, "amname")) + " FAMILY " +
             classes.get(i, "family") + " AS\n    " + items + ";\n");
        emit_owner("ALTER OPERATOR CLASS " + name + " USING " + id(classes.get(i, "amname")) + " OWNER TO " +
             id(classes.get(i, "owner")) + ";\n");
    }
    for (int i = 0; i < families.count(); i++) {
        std::string loose = family_members(conn, families.get(i, "oid"), nullptr);
        if (!loose.empty())
            emit("ALTER OPERATOR FAMILY " + qualified(families.get(i, "nspname"), families.get(i, "opfname")) +
                 " USING " + id(families.get(i, "amname")) + " ADD\n    " + loose + ";\n");
    }
    if (families.count() + classes.count() > 0)
        emit("\n");
}

/*
 * Foreign-data wrappers (their handler and validator functions exist by
 * now), servers and user mappings, before the foreign tables.
 */
void dump_foreign_data(ZQconn *conn)
{
    Rows wrappers(run(conn, "SELECT w.oid, w.fdwname, r.rolname AS owner, w.fdwacl, w.fdwoptions, "
                            "CASE WHEN w.fdwhandler <> 0 THEN w.fdwhandler::qx_catalog.regproc::qx_catalog.text END AS handler, "
                            "CASE WHEN w.fdwvalidator <> 0 THEN w.fdwvalidator::qx_catalog.regproc::qx_catalog.text END AS validator "
                            "FROM qx_catalog.qx_foreign_data_wrapper w JOIN qx_catalog.qx_roles r ON r.oid = w.fdwowner "
                            "WHERE " + user_object("w") + " ORDER BY w.oid"));
    for (int i = 0; i < wrappers.count(); i++) {
        std::string name = id(wrappers.get(i, "fdwname"));
        begin_entry(Section::pre_data, "FOREIGN DATA WRAPPER", "", wrappers.get(i, "fdwname"), wrappers.get(i, "owner"),
                    "DROP FOREIGN DATA WRAPPER IF EXISTS " + name + ";\n");
        tie("qx_foreign_data_wrapper", wrappers.get(i, "oid"));
        emit("CREATE FOREIGN DATA WRAPPER " + name +
             (wrappers.is_null(i, "handler") ? "" : std::string(" HANDLER ") + wrappers.get(i, "handler")) +
             (wrappers.is_null(i, "validator") ? "" : std::string(" VALIDATOR ") + wrappers.get(i, "validator")) +
             options_clause(conn, wrappers, i, "fdwoptions") + ";\n");
        emit_owner("ALTER FOREIGN DATA WRAPPER " + name + " OWNER TO " + id(wrappers.get(i, "owner")) + ";\n");
        if (!wrappers.is_null(i, "fdwacl"))
            emit_privileges(conn, wrappers.get(i, "fdwacl"), "FOREIGN DATA WRAPPER", name, wrappers.get(i, "owner"));
    }
    Rows servers(run(conn, "SELECT s.oid, s.srvname, w.fdwname, r.rolname AS owner, s.srvtype, s.srvversion, s.srvacl, s.srvoptions "
                           "FROM qx_catalog.qx_foreign_server s JOIN qx_catalog.qx_foreign_data_wrapper w ON w.oid = s.srvfdw "
                           "JOIN qx_catalog.qx_roles r ON r.oid = s.srvowner WHERE " + user_object("s") + " ORDER BY s.oid"));
    for (int i = 0; i < servers.count(); i++) {
        std::string name = id(servers.get(i, "srvname"));
        begin_entry(Section::pre_data, "SERVER", "", servers.get(i, "srvname"), servers.get(i, "owner"),
                    "DROP SERVER IF EXISTS " + name + ";\n");
        tie("qx_foreign_server", servers.get(i, "oid"));
        emit("CREATE SERVER " + name +
             (servers.is_null(i, "srvtype") ? "" : " TYPE " + literal(servers.get(i, "srvtype"))) +
             (servers.is_null(i, "srvversion") ? "" : " VERSION " + literal(servers.get(i, "srvversion"))) +
             " FOREIGN DATA WRAPPER " + id(servers.get(i, "fdwname")) + options_clause(conn, servers, i, "srvoptions") +
             ";\n");
        emit_owner("ALTER SERVER " + name + " OWNER TO " + id(servers.get(i, "owner")) + ";\n");
        if (!servers.is_null(i, "srvacl"))
            emit_privileges(conn, servers.get(i, "srvacl"), "FOREIGN SERVER", name, servers.get(i, "owner"));
    }
    Rows mappings(run(conn, "SELECT u.umid AS oid, CASE WHEN u.umuser = 0 THEN 'PUBLIC' ELSE qx_catalog.quote_ident(r.rolname) END AS who, "
                            "s.srvname, u.umoptions FROM qx_catalog.qx_user_mappings u "
                            "JOIN qx_catalog.qx_foreign_server s ON s.oid = u.srvid "
                            "LEFT JOIN qx_catalog.qx_roles r ON r.oid = u.umuser WHERE " + user_object("s") + " ORDER BY u.umid"));
    for (int i = 0; i < mappings.count(); i++) {
        std::string what = std::string(" FOR ") + mappings.get(i, "who") + " SERVER " + id(mappings.get(i, "srvname"));
        begin_entry(Section::pre_data, "USER MAPPING", "", std::string(mappings.get(i, "who")) + " SERVER " +
                                                               mappings.get(i, "srvname"), "",
                    "DROP USER MAPPING IF EXISTS" + what + ";\n");
        tie("qx_user_mapping", mappings.get(i, "oid"));
        emit("CREATE USER MAPPING" + what + options_clause(conn, mappings, i, "umoptions") + ";\n");
    }
    if (wrappers.count() + servers.count() + mappings.count() > 0)
        emit("\n");
}

void dump_sequences(ZQconn *conn)
{
    Rows rows(run(conn, std::string(relation_query_head) + "WHERE c.relkind = 'S' AND " + user_object("c") + " AND " +
                            user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        Rows seq(run(conn, "SELECT start_value, increment_by, max_value, min_value, cache_value, is_cycled FROM " + name));
        if (seq.count() != 1)
            fail("sequence %s did not return one row\n", name.c_str());
        begin_entry(Section::pre_data, "SEQUENCE", rows.get(i, "nspname"), rows.get(i, "relname"), rows.get(i, "owner"),
                    "DROP SEQUENCE IF EXISTS " + name + ";\n");
        tie("qx_class", rows.get(i, "oid"));
        preset_relation(conn, rows.get(i, "oid"));
        emit("CREATE SEQUENCE " + name + " START WITH " + seq.get(0, "start_value") + " INCREMENT BY " +
             seq.get(0, "increment_by") + " MINVALUE " + seq.get(0, "min_value") + " MAXVALUE " +
             seq.get(0, "max_value") + " CACHE " + seq.get(0, "cache_value") +
             (seq.flag(0, "is_cycled") ? " CYCLE" : " NO CYCLE") + ";\n");
        emit_owner("ALTER TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "relacl"))
            emit_privileges(conn, rows.get(i, "relacl"), "SEQUENCE", name, rows.get(i, "owner"));
        emit("\n");
        if (!settings.binary_upgrade && settings.with_data) {
            Rows state(run(conn, "SELECT last_value, is_called FROM " + name));
            begin_entry(Section::data, "SEQUENCE SET", rows.get(i, "nspname"), rows.get(i, "relname"),
                        rows.get(i, "owner"));
            emit("SELECT qx_catalog.setval(" + literal(name) + ", " + state.get(0, "last_value") + ", " +
                 (state.flag(0, "is_called") ? "true" : "false") + ");\n\n");
        }
    }
}

/* A logical dump's data entry of a table: its columns as COPY and INSERT name them. */
void add_table_data(const Rows &rows, int i, const Rows &cols, const std::string &filter)
{
    std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
    std::string list;
    for (int c = 0; c < cols.count(); c++)
        if (!cols.flag(c, "attisdropped"))
            list += (list.empty() ? "" : ", ") + id(cols.get(c, "attname"));
    Entry &e = begin_entry(Section::data, "TABLE DATA", rows.get(i, "nspname"), rows.get(i, "relname"),
                           rows.get(i, "owner"));
    e.data = DataKind::table;
    e.table = name;
    /* A table may have no columns: its rows are written all the same, with no column list. */
    e.columns = list.empty() ? "" : "(" + list + ")";
    e.filter = filter;
    e.reloid = rows.get(i, "oid");
    e.copy_stmt = "COPY " + name + (list.empty() ? "" : " ") + e.columns + " FROM stdin;\n";
}

void dump_table(ZQconn *conn, const Rows &rows, int i, const std::vector<std::string> &parents)
{
    const char *oid = rows.get(i, "oid");
    std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
    Rows cols(columns_of(conn, oid));
    begin_entry(Section::pre_data, "TABLE", rows.get(i, "nspname"), rows.get(i, "relname"), rows.get(i, "owner"),
                "DROP TABLE IF EXISTS " + name + ";\n");
    tie("qx_class", oid);
    /*
     * INHERITS puts the parents' columns first: a child whose columns are in
     * another order (a parent's column added after it was made) is made with
     * all its columns and its inherited checks, and then joins its parents.
     */
    bool own_order = false;
    if (!settings.binary_upgrade && !parents.empty()) {
        Rows inherited(run(conn, std::string("SELECT a.attname FROM qx_catalog.qx_inherits i JOIN qx_catalog.qx_attribute a "
                                             "ON a.attrelid = i.inhparent WHERE i.inhrelid = '") +
                                     oid + "' AND a.attnum > 0 AND NOT a.attisdropped ORDER BY i.inhseqno, a.attnum"));
        std::vector<std::string> expected, actual;
        for (int c = 0; c < inherited.count(); c++)
            if (std::find(expected.begin(), expected.end(), inherited.get(c, "attname")) == expected.end())
                expected.push_back(inherited.get(c, "attname"));
        size_t from_parents = expected.size();
        for (int c = 0; c < cols.count(); c++)
            if (!cols.flag(c, "attisdropped")) {
                actual.push_back(cols.get(c, "attname"));
                if (std::find(expected.begin(), expected.begin() + static_cast<long>(from_parents), actual.back()) ==
                    expected.begin() + static_cast<long>(from_parents))
                    expected.push_back(actual.back());
            }
        own_order = expected != actual;
    }
    /* A logical dump makes a table's own checks with it, but those calling a function of the user's and those not validated. */
    std::vector<std::string> checks;
    if (!settings.binary_upgrade) {
        Rows cons(run(conn, std::string("SELECT co.conname, qx_catalog.qx_get_constraintdef(co.oid) AS def "
                                        "FROM qx_catalog.qx_constraint co WHERE co.conrelid = '") +
                                oid + "' AND co.contype = 'c' AND co.convalidated AND " +
                                (own_order ? "TRUE" : "co.conislocal") + " AND NOT " + check_calls_user_function +
                                " ORDER BY co.oid"));
        for (int c = 0; c < cons.count(); c++)
            checks.push_back("CONSTRAINT " + id(cons.get(c, "conname")) + " " + cons.get(c, "def"));
    }

    preset_relation(conn, oid);
    if (strcmp(rows.get(i, "reltoastrelid"), "0") != 0) {
        preset("set_next_toast_qx_class_oid", rows.get(i, "reltoastrelid"));
        preset("set_next_toast_qx_type_oid", rows.get(i, "toast_type"));
        preset("set_next_index_qx_class_oid", rows.get(i, "reltoastidxid"));
    }
    std::string create = std::string("CREATE ") + (strcmp(rows.get(i, "relpersistence"), "u") == 0 ? "UNLOGGED " : "") +
                         "TABLE " + name + " " + column_list(cols, checks, own_order);
    if (!parents.empty() && !own_order) {
        std::string list;
        for (const std::string &p : parents)
            list += (list.empty() ? "" : ", ") + p;
        create += " INHERITS (" + list + ")";
    }
    if (rows.flag(i, "relhasoids"))
        create += " WITH OIDS";
    if (keeps_tablespace(rows.get(i, "tablespace")))
        create += " TABLESPACE " + id(rows.get(i, "tablespace"));
    emit(create + ";\n");
    if (rows.get(i, "reloptions")[0] != '\0')
        emit("ALTER TABLE ONLY " + name + " SET (" + rows.get(i, "reloptions") + ");\n");
    if (own_order)
        for (const std::string &p : parents)
            emit("ALTER TABLE ONLY " + name + " INHERIT " + p + ";\n");

    drop_placeholders(cols, oid, "ALTER TABLE ONLY " + name + " DROP COLUMN ");
    /* A typed table is made with its columns, for its dropped ones, and then tied to its type. */
    if (!rows.is_null(i, "oftype"))
        emit("ALTER TABLE ONLY " + name + " OF " + rows.get(i, "oftype") + ";\n");
    for (int c = 0; c < cols.count(); c++) {
        std::string col = id(cols.get(c, "attname"));
        if (cols.flag(c, "attisdropped"))
            continue;
        if (!cols.is_null(c, "default_expr"))
            emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET DEFAULT " + cols.get(c, "default_expr") +
                 ";\n");
        if (!cols.is_null(c, "typstorage") && strcmp(cols.get(c, "attstorage"), cols.get(c, "typstorage")) != 0) {
            static const char *const storage_names[][2] = {
                {"p", "PLAIN"}, {"e", "EXTERNAL"}, {"m", "MAIN"}, {"x", "EXTENDED"}};
            for (const auto &s : storage_names)
                if (strcmp(cols.get(c, "attstorage"), s[0]) == 0)
                    emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET STORAGE " + s[1] + ";\n");
        }
        if (strcmp(cols.get(c, "attstattarget"), "-1") != 0)
            emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET STATISTICS " +
                 cols.get(c, "attstattarget") + ";\n");
    }
    emit_owner("ALTER TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    if (!rows.is_null(i, "relacl"))
        emit_privileges(conn, rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
    emit_column_options_and_privileges(conn, cols, name, rows.get(i, "owner"));
    emit("\n");
    bool skip_data = strcmp(rows.get(i, "relpersistence"), "u") == 0 && settings.no_unlogged_table_data;
    if (!settings.binary_upgrade && settings.with_data && !skip_data)
        add_table_data(rows, i, cols, "");
}

/*
 * Tables. The upgrade joins children to their parents once every table
 * exists (dump_inheritance); a logical dump names the parents in INHERITS,
 * so a table comes after its parents.
 */
void dump_tables(ZQconn *conn)
{
    Rows rows(run(conn, std::string(relation_query_head) + "WHERE c.relkind = 'r' AND " + user_object("c") + " AND " +
                            user_namespace + " ORDER BY c.oid"));
    std::vector<std::vector<std::string>> parents(rows.count());
    std::vector<std::vector<std::string>> parent_oids(rows.count());
    if (!settings.binary_upgrade) {
        for (int i = 0; i < rows.count(); i++) {
            Rows inh(run(conn, std::string("SELECT i.inhparent, qx_catalog.quote_ident(n.nspname) || '.' || "
                                           "qx_catalog.quote_ident(p.relname) AS parent FROM qx_catalog.qx_inherits i "
                                           "JOIN qx_catalog.qx_class p ON p.oid = i.inhparent "
                                           "JOIN qx_catalog.qx_namespace n ON n.oid = p.relnamespace WHERE i.inhrelid = '") +
                                   rows.get(i, "oid") + "' ORDER BY i.inhseqno"));
            for (int j = 0; j < inh.count(); j++) {
                parents[i].push_back(inh.get(j, "parent"));
                parent_oids[i].push_back(inh.get(j, "inhparent"));
            }
        }
    }
    std::set<std::string> done;
    std::set<std::string> listed;
    for (int i = 0; i < rows.count(); i++)
        listed.insert(rows.get(i, "oid"));
    std::vector<bool> written(rows.count(), false);
    for (int left = rows.count(); left > 0;) {
        int before = left;
        for (int i = 0; i < rows.count(); i++) {
            if (written[i])
                continue;
            bool ready = true;
            for (const std::string &p : parent_oids[i])
                ready = ready && (done.count(p) > 0 || listed.count(p) == 0);
            if (!ready)
                continue;
            note("dumping table %s.%s\n", rows.get(i, "nspname"), rows.get(i, "relname"));
            dump_table(conn, rows, i, parents[i]);
            written[i] = true;
            done.insert(rows.get(i, "oid"));
            left--;
        }
        if (left == before)
            fail("the inheritance of the tables has a loop\n");
    }
}

/* Foreign tables: the relation and its row type keep their OIDs, the columns their numbers and options. */
void dump_foreign_tables(ZQconn *conn)
{
    Rows rows(run(conn, std::string(relation_query_head) +
                            "WHERE c.relkind = 'f' AND " + user_object("c") + " AND " + user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        const char *oid = rows.get(i, "oid");
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        Rows cols(columns_of(conn, oid));
        Rows table(run(conn, std::string("SELECT s.srvname, f.ftoptions FROM qx_catalog.qx_foreign_table f "
                                         "JOIN qx_catalog.qx_foreign_server s ON s.oid = f.ftserver WHERE f.ftrelid = '") +
                                 oid + "'"));
        if (table.count() != 1)
            fail("foreign table %s has no server\n", name.c_str());
        begin_entry(Section::pre_data, "FOREIGN TABLE", rows.get(i, "nspname"), rows.get(i, "relname"),
                    rows.get(i, "owner"), "DROP FOREIGN TABLE IF EXISTS " + name + ";\n");
        tie("qx_class", oid);
        preset_relation(conn, oid);
        emit("CREATE FOREIGN TABLE " + name + " " + column_list(cols) + " SERVER " + id(table.get(0, "srvname")) +
             options_clause(conn, table, 0, "ftoptions") + ";\n");
        drop_placeholders(cols, oid, "ALTER FOREIGN TABLE " + name + " DROP COLUMN ");
        for (int c = 0; c < cols.count(); c++) {
            if (cols.flag(c, "attisdropped"))
                continue;
            std::string options = options_clause(conn, cols, c, "attfdwoptions");
            if (!options.empty())
                emit("ALTER FOREIGN TABLE " + name + " ALTER COLUMN " + id(cols.get(c, "attname")) + options + ";\n");
        }
        emit_owner("ALTER FOREIGN TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "relacl"))
            emit_privileges(conn, rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
        emit_column_options_and_privileges(conn, cols, name, rows.get(i, "owner"));
        emit("\n");
    }
}

/*
 * Constraints and indexes, after every table: index-backed constraints and
 * plain indexes first (each index under its old OID), checks, then foreign
 * keys, which need the referenced keys. A logical dump writes the checks
 * before the data (ConstraintPart::checks) and the rest after it
 * (ConstraintPart::keys); the upgrade writes them all at once.
 */
enum class ConstraintPart { all, checks, keys };

void emit_constraint(const Rows &cons, int i, Section section, const char *desc, bool only)
{
    std::string table = qualified(cons.get(i, "nspname"), cons.get(i, "relname"));
    begin_entry(section, desc, cons.get(i, "nspname"), std::string(cons.get(i, "relname")) + " " + cons.get(i, "conname"),
                cons.get(i, "owner"),
                "ALTER TABLE IF EXISTS ONLY " + table + " DROP CONSTRAINT IF EXISTS " + id(cons.get(i, "conname")) +
                    ";\n");
    tie("qx_constraint", cons.get(i, "oid"));
    emit(std::string("ALTER TABLE ") + (only ? "ONLY " : "") + table + " ADD CONSTRAINT " + id(cons.get(i, "conname")) +
         " " + cons.get(i, "def") + ";\n");
}

void dump_constraints_and_indexes(ZQconn *conn, ConstraintPart part)
{
    bool logical = !settings.binary_upgrade;
    std::string head = std::string("SELECT co.oid, co.conname, co.contype, co.conindid, n.nspname, c.relname, "
                                   "r.rolname AS owner, qx_catalog.qx_get_constraintdef(co.oid) AS def, "
                                   "(SELECT ic.relname FROM qx_catalog.qx_class ic WHERE ic.oid = co.conindid) AS idxname, "
                                   "coalesce((SELECT s.spcname FROM qx_catalog.qx_class ic JOIN qx_catalog.qx_tablespace s "
                                   "ON s.oid = ic.reltablespace WHERE ic.oid = co.conindid), '') AS idxspace "
                                   "FROM qx_catalog.qx_constraint co JOIN qx_catalog.qx_class c ON c.oid = co.conrelid "
                                   "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                   "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
                                   "WHERE " + user_object("c") + " AND c.relkind = 'r' AND (co.conislocal OR co.contype = 'c') AND ") +
                       user_namespace;
    /* By name in a logical dump: a parallel restore makes them in no fixed order. */
    const char *by_name = " ORDER BY n.nspname, c.relname, co.conname";
    if (part != ConstraintPart::checks) {
        Rows keys(run(conn, head + " AND co.contype IN ('p', 'u', 'x')" + (logical ? by_name : " ORDER BY co.conindid")));
        for (int i = 0; i < keys.count(); i++) {
            std::string table = qualified(keys.get(i, "nspname"), keys.get(i, "relname"));
            begin_entry(Section::post_data, "CONSTRAINT", keys.get(i, "nspname"),
                        std::string(keys.get(i, "relname")) + " " + keys.get(i, "conname"), keys.get(i, "owner"),
                        "ALTER TABLE IF EXISTS ONLY " + table + " DROP CONSTRAINT IF EXISTS " +
                            id(keys.get(i, "conname")) + ";\n");
            tie("qx_constraint", keys.get(i, "oid"));
            tie("qx_class", keys.get(i, "conindid"));
            preset("set_next_index_qx_class_oid", keys.get(i, "conindid"));
            emit("ALTER TABLE ONLY " + table + " ADD CONSTRAINT " + id(keys.get(i, "conname")) + " " + keys.get(i, "def") +
                 ";\n");
            if (keeps_tablespace(keys.get(i, "idxspace")))
                emit("ALTER INDEX " + qualified(keys.get(i, "nspname"), keys.get(i, "idxname")) + " SET TABLESPACE " +
                     id(keys.get(i, "idxspace")) + ";\n");
        }
        Rows indexes(run(conn, std::string("SELECT i.indexrelid, i.indisclustered, n.nspname, c.relname, ic.relname AS idxname, "
                                           "r.rolname AS owner, qx_catalog.qx_get_indexdef(i.indexrelid) AS def, "
                                           "coalesce((SELECT s.spcname FROM qx_catalog.qx_tablespace s "
                                           "WHERE s.oid = ic.reltablespace), '') AS tablespace "
                                           "FROM qx_catalog.qx_index i JOIN qx_catalog.qx_class c ON c.oid = i.indrelid "
                                           "JOIN qx_catalog.qx_class ic ON ic.oid = i.indexrelid "
                                           "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                           "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
                                           "WHERE " + user_object("c") + " AND c.relkind = 'r' AND ") +
                                   user_namespace +
                                   " AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_constraint co "
                                   "WHERE co.conindid = i.indexrelid AND co.contype IN ('p', 'u', 'x')) "
                                   + (logical ? "ORDER BY n.nspname, ic.relname" : "ORDER BY i.indexrelid")));
        for (int i = 0; i < indexes.count(); i++) {
            begin_entry(Section::post_data, "INDEX", indexes.get(i, "nspname"), indexes.get(i, "idxname"),
                        indexes.get(i, "owner"),
                        "DROP INDEX IF EXISTS " + qualified(indexes.get(i, "nspname"), indexes.get(i, "idxname")) +
                            ";\n");
            tie("qx_class", indexes.get(i, "indexrelid"));
            preset("set_next_index_qx_class_oid", indexes.get(i, "indexrelid"));
            emit(std::string(indexes.get(i, "def")) + ";\n");
            if (keeps_tablespace(indexes.get(i, "tablespace")))
                emit("ALTER INDEX " + qualified(indexes.get(i, "nspname"), indexes.get(i, "idxname")) +
                     " SET TABLESPACE " + id(indexes.get(i, "tablespace")) + ";\n");
            if (logical && indexes.flag(i, "indisclustered"))
                emit("ALTER TABLE " + qualified(indexes.get(i, "nspname"), indexes.get(i, "relname")) + " CLUSTER ON " +
                     id(indexes.get(i, "idxname")) + ";\n");
        }
        if (!logical)
            for (int i = 0; i < indexes.count(); i++)
                if (indexes.flag(i, "indisclustered"))
                    emit("ALTER TABLE " + qualified(indexes.get(i, "nspname"), indexes.get(i, "relname")) +
                         " CLUSTER ON " + id(indexes.get(i, "idxname")) + ";\n");
    }
    if (logical && part == ConstraintPart::checks) {
        /* Only a table's own checks: INHERITS brings the others. */
        Rows cons(run(conn, head + " AND co.contype = 'c' AND co.conislocal AND co.convalidated AND " +
                                check_calls_user_function + " ORDER BY co.oid"));
        for (int i = 0; i < cons.count(); i++)
            emit_constraint(cons, i, Section::pre_data, "CHECK CONSTRAINT", false);
        return;
    }
    /* A check not validated may have rows against it: it is made NOT VALID after the data. */
    if (logical) {
        Rows cons(run(conn, head + " AND co.contype = 'c' AND co.conislocal AND NOT co.convalidated" + by_name));
        for (int i = 0; i < cons.count(); i++)
            emit_constraint(cons, i, Section::post_data, "CHECK CONSTRAINT", false);
    }
    /* Inherited checks too: a child needs them before it joins its parents (dump_inheritance). */
    for (const char *kind : {"c", "f"}) {
        if (logical && kind[0] == 'c')
            continue;
        Rows cons(run(conn, head + " AND co.contype = '" + kind + "'" + (logical ? by_name : " ORDER BY co.oid")));
        for (int i = 0; i < cons.count(); i++)
            emit_constraint(cons, i, logical ? Section::post_data : Section::pre_data,
                            kind[0] == 'c' ? "CHECK CONSTRAINT" : "FK CONSTRAINT", true);
    }
    emit("\n");
}

/*
 * Inheritance, once every table has its columns and checks: each child
 * joins its parents in their old order, which counts its inherited columns
 * and checks; then those it only inherits are marked as not its own.
 */
void dump_inheritance(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT i.inhrelid, qx_catalog.quote_ident(n.nspname) || '.' || "
                                    "qx_catalog.quote_ident(c.relname) AS child, qx_catalog.quote_ident(pn.nspname) || '.' || "
                                    "qx_catalog.quote_ident(p.relname) AS parent "
                                    "FROM qx_catalog.qx_inherits i JOIN qx_catalog.qx_class c ON c.oid = i.inhrelid "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                    "JOIN qx_catalog.qx_class p ON p.oid = i.inhparent "
                                    "JOIN qx_catalog.qx_namespace pn ON pn.oid = p.relnamespace WHERE ") +
                            user_namespace + " ORDER BY i.inhrelid, i.inhseqno"));
    for (int i = 0; i < rows.count(); i++)
        emit(std::string("ALTER TABLE ONLY ") + rows.get(i, "child") + " INHERIT " + rows.get(i, "parent") + ";\n");
    Rows inherited(run(conn, std::string("SELECT DISTINCT i.inhrelid FROM qx_catalog.qx_inherits i "
                                         "JOIN qx_catalog.qx_class c ON c.oid = i.inhrelid "
                                         "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace WHERE ") +
                               user_namespace + " ORDER BY 1"));
    for (int i = 0; i < inherited.count(); i++) {
        std::string rel = std::string("'") + inherited.get(i, "inhrelid") + "'::qx_catalog.oid";
        Rows cols(run(conn, "SELECT attname FROM qx_catalog.qx_attribute WHERE attrelid = " + rel +
                                " AND attnum > 0 AND NOT attisdropped AND NOT attislocal ORDER BY attnum"));
        for (int c = 0; c < cols.count(); c++)
            emit("UPDATE qx_catalog.qx_attribute SET attislocal = false WHERE attrelid = " + rel + " AND attname = " +
                 literal(cols.get(c, "attname")) + ";\n");
        Rows checks(run(conn, "SELECT conname FROM qx_catalog.qx_constraint WHERE conrelid = " + rel +
                                  " AND contype = 'c' AND NOT conislocal ORDER BY oid"));
        for (int c = 0; c < checks.count(); c++)
            emit("UPDATE qx_catalog.qx_constraint SET conislocal = false WHERE conrelid = " + rel + " AND conname = " +
                 literal(checks.get(c, "conname")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

void dump_sequence_ownership(ZQconn *conn)
{
    /* Only where both are dumped: -t may choose the one and not the other. */
    std::string both = "TRUE";
    if (!settings.relation_filter.empty())
        for (const char *rel : {"s", "t"})
            both += std::string(" AND EXISTS (SELECT 1 FROM qx_catalog.qx_class c WHERE c.oid = ") + rel + ".oid AND " +
                    settings.relation_filter + ")";
    Rows rows(run(conn, std::string("SELECT s.oid, t.oid AS toid, n.nspname, s.relname, tn.nspname AS tnspname, t.relname AS tname, a.attname "
                                    "FROM qx_catalog.qx_depend d JOIN qx_catalog.qx_class s ON s.oid = d.objid "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = s.relnamespace "
                                    "JOIN qx_catalog.qx_class t ON t.oid = d.refobjid "
                                    "JOIN qx_catalog.qx_namespace tn ON tn.oid = t.relnamespace "
                                    "JOIN qx_catalog.qx_attribute a ON a.attrelid = t.oid AND a.attnum = d.refobjsubid "
                                    "WHERE d.classid = 'qx_catalog.qx_class'::qx_catalog.regclass "
                                    "AND d.refclassid = 'qx_catalog.qx_class'::qx_catalog.regclass "
                                    "AND s.relkind = 'S' AND d.deptype = 'a' AND " + user_object("s") + " AND ") +
                            both + " AND " + user_namespace + " ORDER BY s.oid"));
    for (int i = 0; i < rows.count(); i++) {
        begin_entry(Section::pre_data, "SEQUENCE OWNED BY", rows.get(i, "nspname"), rows.get(i, "relname"), "");
        tie("qx_class", rows.get(i, "oid"), true);
        tie("qx_class", rows.get(i, "toid"), true);
        emit("ALTER SEQUENCE " + qualified(rows.get(i, "nspname"), rows.get(i, "relname")) + " OWNED BY " +
             qualified(rows.get(i, "tnspname"), rows.get(i, "tname")) + "." + id(rows.get(i, "attname")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

/*
 * Views, each after the views it reads: a view replaced to read a later one
 * comes after it. (The upgrade keeps their order of creation.)
 */
void dump_views(ZQconn *conn)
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
        preset_relation(conn, rows.get(i, "oid"));
        std::string with = rows.get(i, "reloptions")[0] == '\0' ? "" : std::string(" WITH (") + rows.get(i, "reloptions") + ")";
        emit("CREATE VIEW " + name + with + " AS\n" + body + ";\n");
        emit_owner("ALTER TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "relacl"))
            emit_privileges(conn, rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
        Rows cols(columns_of(conn, rows.get(i, "oid")));
        for (int c = 0; c < cols.count(); c++)
            if (!cols.flag(c, "attisdropped") && !cols.is_null(c, "default_expr"))
                emit("ALTER VIEW " + name + " ALTER COLUMN " + id(cols.get(c, "attname")) + " SET DEFAULT " +
                     cols.get(c, "default_expr") + ";\n");
        emit_column_options_and_privileges(conn, cols, name, rows.get(i, "owner"));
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
 * Default privileges: an entry for all of a role's schemas replaces the
 * built-in defaults, so they are revoked first; one for a schema only adds.
 */
void dump_default_privileges(ZQconn *conn)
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
                emit_grants(conn, rows.get(i, "defaclacl"), prefix, k[1], rows.get(i, "rolname"),
                            rows.is_null(i, "nspname"));
    }
    if (rows.count() > 0)
        emit("\n");
}

/*
 * Rules other than the ones that make views, after every relation they can
 * name, from the deparser's text; a disabled or replica rule keeps its
 * firing mode.
 */
void dump_rules(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT r.oid, n.nspname, c.relname, r.rulename, r.ev_enabled, o.rolname AS owner, "
                                    "qx_catalog.qx_get_ruledef(r.oid) AS def "
                                    "FROM qx_catalog.qx_rewrite r JOIN qx_catalog.qx_class c ON c.oid = r.ev_class "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                    "JOIN qx_catalog.qx_roles o ON o.oid = c.relowner "
                                    "WHERE " + user_object("r") + " AND " + user_object("c") + " AND r.rulename <> '_RETURN' AND ") +
                            user_namespace + " ORDER BY r.oid"));
    static const char *const modes[][2] = {{"D", " DISABLE RULE "}, {"R", " ENABLE REPLICA RULE "},
                                           {"A", " ENABLE ALWAYS RULE "}};
    for (int i = 0; i < rows.count(); i++) {
        begin_entry(Section::post_data, "RULE", rows.get(i, "nspname"),
                    std::string(rows.get(i, "relname")) + " " + rows.get(i, "rulename"), rows.get(i, "owner"),
                    "DROP RULE IF EXISTS " + id(rows.get(i, "rulename")) + " ON " +
                        qualified(rows.get(i, "nspname"), rows.get(i, "relname")) + ";\n");
        tie("qx_rewrite", rows.get(i, "oid"));
        emit(without_end(rows.get(i, "def")) + ";\n");
        for (const auto &m : modes)
            if (strcmp(rows.get(i, "ev_enabled"), m[0]) == 0)
                emit("ALTER TABLE " + qualified(rows.get(i, "nspname"), rows.get(i, "relname")) + m[1] +
                     id(rows.get(i, "rulename")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

/*
 * Each extension's members, joined to it once they all exist. An array
 * type comes with its element type; members of kinds the dump does not
 * write are refused by the upgrade tool.
 */
void dump_extension_members(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT qx_catalog.quote_ident(e.extname) AS ext, CASE d.classid "
                        "WHEN 'qx_catalog.qx_proc'::qx_catalog.regclass THEN 'FUNCTION ' || "
                        "d.objid::qx_catalog.regprocedure::qx_catalog.text "
                        "WHEN 'qx_catalog.qx_type'::qx_catalog.regclass THEN 'TYPE ' || qx_catalog.format_type(d.objid, NULL) "
                        "WHEN 'qx_catalog.qx_namespace'::qx_catalog.regclass THEN 'SCHEMA ' || "
                        "(SELECT qx_catalog.quote_ident(n.nspname) FROM qx_catalog.qx_namespace n WHERE n.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_class'::qx_catalog.regclass THEN (SELECT CASE c.relkind WHEN 'v' THEN 'VIEW ' "
                        "WHEN 'S' THEN 'SEQUENCE ' WHEN 'f' THEN 'FOREIGN TABLE ' ELSE 'TABLE ' END || qx_catalog.quote_ident(n.nspname) || '.' || "
                        "qx_catalog.quote_ident(c.relname) FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n "
                        "ON n.oid = c.relnamespace WHERE c.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_operator'::qx_catalog.regclass THEN (SELECT 'OPERATOR ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || o.oprname || ' (' || "
                        "CASE WHEN o.oprleft = 0 THEN 'NONE' ELSE qx_catalog.format_type(o.oprleft, NULL) END || ', ' || "
                        "CASE WHEN o.oprright = 0 THEN 'NONE' ELSE qx_catalog.format_type(o.oprright, NULL) END || ')' "
                        "FROM qx_catalog.qx_operator o JOIN qx_catalog.qx_namespace n ON n.oid = o.oprnamespace "
                        "WHERE o.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_opclass'::qx_catalog.regclass THEN (SELECT 'OPERATOR CLASS ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(c.opcname) || ' USING ' || "
                        "qx_catalog.quote_ident(a.amname) FROM qx_catalog.qx_opclass c JOIN qx_catalog.qx_namespace n "
                        "ON n.oid = c.opcnamespace JOIN qx_catalog.qx_am a ON a.oid = c.opcmethod WHERE c.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_opfamily'::qx_catalog.regclass THEN (SELECT 'OPERATOR FAMILY ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(f.opfname) || ' USING ' || "
                        "qx_catalog.quote_ident(a.amname) FROM qx_catalog.qx_opfamily f JOIN qx_catalog.qx_namespace n "
                        "ON n.oid = f.opfnamespace JOIN qx_catalog.qx_am a ON a.oid = f.opfmethod WHERE f.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_collation'::qx_catalog.regclass THEN (SELECT 'COLLATION ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(c.collname) "
                        "FROM qx_catalog.qx_collation c JOIN qx_catalog.qx_namespace n ON n.oid = c.collnamespace "
                        "WHERE c.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_conversion'::qx_catalog.regclass THEN (SELECT 'CONVERSION ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(c.conname) "
                        "FROM qx_catalog.qx_conversion c JOIN qx_catalog.qx_namespace n ON n.oid = c.connamespace "
                        "WHERE c.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_ts_parser'::qx_catalog.regclass THEN (SELECT 'TEXT SEARCH PARSER ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(x.prsname) "
                        "FROM qx_catalog.qx_ts_parser x JOIN qx_catalog.qx_namespace n ON n.oid = x.prsnamespace "
                        "WHERE x.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_ts_template'::qx_catalog.regclass THEN (SELECT 'TEXT SEARCH TEMPLATE ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(x.tmplname) "
                        "FROM qx_catalog.qx_ts_template x JOIN qx_catalog.qx_namespace n ON n.oid = x.tmplnamespace "
                        "WHERE x.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_ts_dict'::qx_catalog.regclass THEN (SELECT 'TEXT SEARCH DICTIONARY ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(x.dictname) "
                        "FROM qx_catalog.qx_ts_dict x JOIN qx_catalog.qx_namespace n ON n.oid = x.dictnamespace "
                        "WHERE x.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_ts_config'::qx_catalog.regclass THEN (SELECT 'TEXT SEARCH CONFIGURATION ' || "
                        "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(x.cfgname) "
                        "FROM qx_catalog.qx_ts_config x JOIN qx_catalog.qx_namespace n ON n.oid = x.cfgnamespace "
                        "WHERE x.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_language'::qx_catalog.regclass THEN (SELECT 'LANGUAGE ' || "
                        "qx_catalog.quote_ident(l.lanname) FROM qx_catalog.qx_language l WHERE l.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_foreign_data_wrapper'::qx_catalog.regclass THEN (SELECT 'FOREIGN DATA WRAPPER ' || "
                        "qx_catalog.quote_ident(w.fdwname) FROM qx_catalog.qx_foreign_data_wrapper w WHERE w.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_foreign_server'::qx_catalog.regclass THEN (SELECT 'SERVER ' || "
                        "qx_catalog.quote_ident(s.srvname) FROM qx_catalog.qx_foreign_server s WHERE s.oid = d.objid) "
                        "WHEN 'qx_catalog.qx_cast'::qx_catalog.regclass THEN (SELECT 'CAST (' || "
                        "qx_catalog.format_type(c.castsource, NULL) || ' AS ' || qx_catalog.format_type(c.casttarget, NULL) || ')' "
                        "FROM qx_catalog.qx_cast c WHERE c.oid = d.objid) END AS member "
                        "FROM qx_catalog.qx_depend d JOIN qx_catalog.qx_extension e ON e.oid = d.refobjid "
                        "WHERE d.refclassid = 'qx_catalog.qx_extension'::qx_catalog.regclass AND d.deptype = 'e' AND " + user_object("e") + " "
                        "AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_type t WHERE t.typarray = d.objid "
                        "AND d.classid = 'qx_catalog.qx_type'::qx_catalog.regclass) ORDER BY d.refobjid, d.classid, d.objid"));
    for (int i = 0; i < rows.count(); i++)
        if (!rows.is_null(i, "member"))
            emit(std::string("ALTER EXTENSION ") + rows.get(i, "ext") + " ADD " + rows.get(i, "member") + ";\n");
    if (rows.count() > 0)
        emit("\n");
}

/* The comments on the objects written above; the upgrade tool refuses comments on anything else. */
/*
 * The comments on the user's objects, or (labels) their security labels
 * from the catalog of the same layout, an entry each after the object's.
 */
void dump_comments(ZQconn *conn, bool labels = false)
{
    const std::string rel = "qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(c.relname)";
    const std::string head = "FROM qx_catalog.qx_description d ";
    auto of = [](const char *catalog) {
        return std::string(" d.classoid = 'qx_catalog.") + catalog + "'::qx_catalog.regclass ";
    };
    /* An object named in a schema (with its access method, for operator classes and families). */
    auto in_schema = [&](const char *kind, const char *catalog, const char *name, const char *nsp,
                         const char *method = nullptr) {
        return std::string("UNION ALL SELECT '") + kind + " ' || qx_catalog.quote_ident(n.nspname) || '.' || "
               "qx_catalog.quote_ident(x." + name + ")" +
               (method != nullptr ? " || ' USING ' || qx_catalog.quote_ident(a.amname)" : "") + ", d.description " +
               head + "JOIN qx_catalog." + catalog + " x ON x.oid = d.objoid JOIN qx_catalog.qx_namespace n ON n.oid = x." +
               nsp + " " + (method != nullptr ? std::string("JOIN qx_catalog.qx_am a ON a.oid = x.") + method + " " : "") +
               "WHERE" + of(catalog) + "AND d.objoid >= 16384 ";
    };
    std::string sql =
        "SELECT (CASE c.relkind WHEN 'r' THEN 'TABLE ' WHEN 'v' THEN 'VIEW ' WHEN 'S' THEN 'SEQUENCE ' WHEN 'i' THEN "
        "'INDEX ' WHEN 'f' THEN 'FOREIGN TABLE ' ELSE 'TYPE ' END) || " + rel + " AS target, d.description " + head +
        "JOIN qx_catalog.qx_class c ON c.oid = d.objoid JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
        "WHERE" + of("qx_class") + "AND d.objsubid = 0 AND d.objoid >= 16384 "
        "UNION ALL SELECT 'COLUMN ' || " + rel + " || '.' || qx_catalog.quote_ident(a.attname), d.description " + head +
        "JOIN qx_catalog.qx_class c ON c.oid = d.objoid JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
        "JOIN qx_catalog.qx_attribute a ON a.attrelid = c.oid AND a.attnum = d.objsubid "
        "WHERE" + of("qx_class") + "AND d.objsubid > 0 AND d.objoid >= 16384 "
        "UNION ALL SELECT (CASE t.typtype WHEN 'd' THEN 'DOMAIN ' ELSE 'TYPE ' END) || "
        "qx_catalog.format_type(t.oid, NULL), d.description " + head +
        "JOIN qx_catalog.qx_type t ON t.oid = d.objoid WHERE" + of("qx_type") + "AND d.objoid >= 16384 "
        "UNION ALL SELECT CASE WHEN NOT p.proisagg THEN 'FUNCTION ' || d.objoid::qx_catalog.regprocedure::qx_catalog.text "
        "WHEN p.pronargs = 0 THEN 'AGGREGATE ' || qx_catalog.replace(d.objoid::qx_catalog.regprocedure::qx_catalog.text, "
        "'()', '(*)') ELSE 'AGGREGATE ' || d.objoid::qx_catalog.regprocedure::qx_catalog.text END, d.description " + head +
        "JOIN qx_catalog.qx_proc p ON p.oid = d.objoid WHERE" + of("qx_proc") + "AND d.objoid >= 16384 "
        "UNION ALL SELECT 'RULE ' || qx_catalog.quote_ident(ru.rulename) || ' ON ' || " + rel + ", d.description " + head +
        "JOIN qx_catalog.qx_rewrite ru ON ru.oid = d.objoid JOIN qx_catalog.qx_class c ON c.oid = ru.ev_class "
        "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace WHERE" + of("qx_rewrite") + "AND d.objoid >= 16384 "
        "UNION ALL SELECT 'OPERATOR ' || qx_catalog.quote_ident(n.nspname) || '.' || o.oprname || ' (' || "
        "CASE WHEN o.oprleft = 0 THEN 'NONE' ELSE qx_catalog.format_type(o.oprleft, NULL) END || ', ' || "
        "CASE WHEN o.oprright = 0 THEN 'NONE' ELSE qx_catalog.format_type(o.oprright, NULL) END || ')', d.description " +
        head + "JOIN qx_catalog.qx_operator o ON o.oid = d.objoid JOIN qx_catalog.qx_namespace n ON n.oid = o.oprnamespace "
        "WHERE" + of("qx_operator") + "AND d.objoid >= 16384 "
        "UNION ALL SELECT 'CAST (' || qx_catalog.format_type(ca.castsource, NULL) || ' AS ' || "
        "qx_catalog.format_type(ca.casttarget, NULL) || ')', d.description " + head +
        "JOIN qx_catalog.qx_cast ca ON ca.oid = d.objoid WHERE" + of("qx_cast") + "AND d.objoid >= 16384 "
        + in_schema("COLLATION", "qx_collation", "collname", "collnamespace") +
        in_schema("CONVERSION", "qx_conversion", "conname", "connamespace") +
        in_schema("OPERATOR CLASS", "qx_opclass", "opcname", "opcnamespace", "opcmethod") +
        in_schema("OPERATOR FAMILY", "qx_opfamily", "opfname", "opfnamespace", "opfmethod") +
        in_schema("TEXT SEARCH PARSER", "qx_ts_parser", "prsname", "prsnamespace") +
        in_schema("TEXT SEARCH TEMPLATE", "qx_ts_template", "tmplname", "tmplnamespace") +
        in_schema("TEXT SEARCH DICTIONARY", "qx_ts_dict", "dictname", "dictnamespace") +
        in_schema("TEXT SEARCH CONFIGURATION", "qx_ts_config", "cfgname", "cfgnamespace") +
        "UNION ALL SELECT 'SCHEMA ' || qx_catalog.quote_ident(n.nspname), d.description " + head +
        "JOIN qx_catalog.qx_namespace n ON n.oid = d.objoid WHERE" + of("qx_namespace") + "AND d.objoid >= 16384 "
        "UNION ALL SELECT 'CONSTRAINT ' || qx_catalog.quote_ident(co.conname) || ' ON ' || " + rel + ", d.description " +
        head +
        "JOIN qx_catalog.qx_constraint co ON co.oid = d.objoid JOIN qx_catalog.qx_class c ON c.oid = co.conrelid "
        "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace WHERE" + of("qx_constraint") +
        "AND d.objoid >= 16384 "
        "UNION ALL SELECT 'TRIGGER ' || qx_catalog.quote_ident(tg.tgname) || ' ON ' || " + rel + ", d.description " +
        head +
        "JOIN qx_catalog.qx_trigger tg ON tg.oid = d.objoid JOIN qx_catalog.qx_class c ON c.oid = tg.tgrelid "
        "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace WHERE" + of("qx_trigger") +
        "AND d.objoid >= 16384 "
        "UNION ALL SELECT 'EXTENSION ' || qx_catalog.quote_ident(e.extname), d.description " + head +
        "JOIN qx_catalog.qx_extension e ON e.oid = d.objoid WHERE" + of("qx_extension") + "AND d.objoid >= 16384 "
        "UNION ALL SELECT 'LANGUAGE ' || qx_catalog.quote_ident(l.lanname), d.description " + head +
        "JOIN qx_catalog.qx_language l ON l.oid = d.objoid WHERE" + of("qx_language") + "AND d.objoid >= 16384 "
        "UNION ALL SELECT 'FOREIGN DATA WRAPPER ' || qx_catalog.quote_ident(w.fdwname), d.description " + head +
        "JOIN qx_catalog.qx_foreign_data_wrapper w ON w.oid = d.objoid WHERE" + of("qx_foreign_data_wrapper") +
        "UNION ALL SELECT 'SERVER ' || qx_catalog.quote_ident(s.srvname), d.description " + head +
        "JOIN qx_catalog.qx_foreign_server s ON s.oid = d.objoid WHERE" + of("qx_foreign_server") +
        "UNION ALL SELECT 'LARGE OBJECT ' || d.objoid::qx_catalog.text, d.description " + head +
        "WHERE" + of("qx_largeobject") + "ORDER BY 1";
    /* The object each is on, for its entry to follow (and to be left out with the object). */
    for (size_t at = 0; (at = sql.find("d.description " + head, at)) != std::string::npos;) {
        const std::string with_object = "d.description, d.classoid::qx_catalog.regclass::qx_catalog.text || ':' || "
                                        "d.objoid::qx_catalog.text AS object ";
        sql.replace(at, strlen("d.description "), with_object);
        at += with_object.size();
    }
    if (labels) {
        /* The provider and the label, apart by a newline, which no provider's name holds. */
        for (size_t at; (at = sql.find("qx_catalog.qx_description d ")) != std::string::npos;)
            sql.replace(at, strlen("qx_catalog.qx_description d "), "qx_catalog.qx_seclabel d ");
        for (size_t at = 0; (at = sql.find("d.description", at)) != std::string::npos;) {
            const std::string value = "(d.provider || E'\\n' || d.label) AS description";
            sql.replace(at, strlen("d.description"), value);
            at += value.size();
        }
        Rows rows(run(conn, sql));
        for (int i = 0; i < rows.count(); i++) {
            std::string both = rows.get(i, "description");
            size_t nl = both.find('\n');
            begin_entry(Section::post_data, "SECURITY LABEL", "", rows.get(i, "target"), "");
            entries.back().needs.push_back(rows.get(i, "object"));
            emit("SECURITY LABEL FOR " + id(both.substr(0, nl)) + " ON " + rows.get(i, "target") + " IS " +
                 literal(both.substr(nl + 1)) + ";\n");
        }
        return;
    }
    Rows rows(run(conn, sql));
    for (int i = 0; i < rows.count(); i++) {
        begin_entry(Section::post_data, "COMMENT", "", rows.get(i, "target"), "");
        entries.back().needs.push_back(rows.get(i, "object"));
        emit(std::string("COMMENT ON ") + rows.get(i, "target") + " IS " + literal(rows.get(i, "description")) + ";\n\n");
    }
    if (!settings.binary_upgrade)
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
 * Large objects: the upgrade carries over the metadata and data files
 * themselves; the script makes each object exist under its number and owner
 * all the same, so that it is complete on its own.
 */
void dump_large_objects(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT m.oid, r.rolname AS owner, m.lomacl FROM qx_catalog.qx_largeobject_metadata m "
                        "JOIN qx_catalog.qx_roles r ON r.oid = m.lomowner ORDER BY m.oid"));
    for (int i = 0; i < rows.count(); i++) {
        begin_entry(Section::pre_data, "BLOB", "", rows.get(i, "oid"), rows.get(i, "owner"),
                    std::string("SELECT qx_catalog.lo_unlink(m.oid) FROM qx_catalog.qx_largeobject_metadata m "
                                "WHERE m.oid = '") + rows.get(i, "oid") + "';\n");
        emit(std::string("SELECT qx_catalog.lo_create('") + rows.get(i, "oid") + "');\n");
        emit_owner(std::string("ALTER LARGE OBJECT ") + rows.get(i, "oid") + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "lomacl"))
            emit_privileges(conn, rows.get(i, "lomacl"), "LARGE OBJECT", rows.get(i, "oid"), rows.get(i, "owner"));
        if (!settings.binary_upgrade && settings.with_data) {
            Entry &e = begin_entry(Section::data, "BLOB DATA", "", rows.get(i, "oid"), rows.get(i, "owner"));
            e.data = DataKind::blob;
            e.reloid = rows.get(i, "oid");
        }
    }
    if (rows.count() > 0)
        emit("\n");
}

/* The rows of the extensions' configuration tables, those the conditions choose. */
void dump_extension_configuration(ZQconn *conn)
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
            Rows cols(columns_of(conn, rel.get(0, "oid")));
            add_table_data(rel, 0, cols, list.get(i, "cond"));
        }
    }
    extension_configuration.clear();
}

} // namespace

void lock_tables(ZQconn *conn, const std::string &lock_wait_timeout)
{
    std::string sql = "SELECT qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(c.relname) AS name "
                      "FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                      "WHERE c.relkind = 'r' AND c.oid >= 16384 AND n.nspname !~ '^qx_' "
                      "AND n.nspname <> 'information_schema'";
    if (!settings.schema_filter.empty())
        sql += " AND " + settings.schema_filter;
    if (!settings.relation_filter.empty())
        sql += " AND " + settings.relation_filter;
    Rows rows(run(conn, sql + " ORDER BY c.oid"));
    if (!lock_wait_timeout.empty())
        ZQclear(run(conn, "SET statement_timeout = " + literal(lock_wait_timeout)));
    for (int i = 0; i < rows.count(); i++) {
        std::string lock = std::string("LOCK TABLE ") + rows.get(i, "name") + " IN ACCESS SHARE MODE";
        ZQresult *res = ZQexec(conn, lock.c_str());
        if (ZQresultStatus(res) != ZQRES_COMMAND_OK)
            fail("could not lock table %s: %s", rows.get(i, "name"), ZQerrorMessage(conn));
        ZQclear(res);
    }
    if (!lock_wait_timeout.empty())
        ZQclear(run(conn, "SET statement_timeout = 0"));
}

void read_database(ZQconn *conn)
{
    ZQclear(run(conn, "SET search_path = qx_catalog"));
    ZQclear(run(conn, "SET standard_conforming_strings = on"));
    /* Every real and double precision value written so that it reads back with the same bits. */
    ZQclear(run(conn, "SET extra_float_digits = 3"));
    user_namespace = "n.nspname !~ '^qx_' AND n.nspname <> 'information_schema'";
    if (!settings.schema_filter.empty())
        user_namespace += " AND " + settings.schema_filter;
    if (settings.binary_upgrade) {
        dump_schemas(conn);
        dump_extensions(conn);
        dump_collations(conn);
        dump_enums(conn);
        dump_shell_types(conn);
        dump_functions(conn, FunctionPass::support);
        dump_languages(conn);
        dump_base_types(conn);
        dump_domains(conn);
        dump_composite_types(conn);
        dump_ranges(conn);
        dump_functions(conn, FunctionPass::before_tables);
        dump_operators(conn, false);
        dump_casts(conn, false);
        dump_conversions(conn);
        dump_text_search(conn);
        dump_foreign_data(conn);
        dump_sequences(conn);
        dump_tables(conn);
        dump_foreign_tables(conn);
        dump_functions(conn, FunctionPass::after_tables);
        dump_operators(conn, true);
        dump_shell_operators(conn);
        dump_casts(conn, true);
        dump_operator_families(conn);
        dump_aggregates(conn);
        dump_constraints_and_indexes(conn, ConstraintPart::all);
        dump_inheritance(conn);
        dump_sequence_ownership(conn);
        dump_views(conn);
        dump_rules(conn);
        dump_triggers(conn);
        dump_large_objects(conn);
        dump_extension_members(conn);
        dump_comments(conn);
        /* Last, so that no object of the script gets them. */
        dump_default_privileges(conn);
        return;
    }

    /*
     * A logical dump: the same kinds in the same order, but that -t keeps to
     * the chosen tables and what hangs on them, and -n (like -t) leaves out
     * what lies outside every schema. The checks that call the user's
     * functions wait for the functions on row types; keys, indexes,
     * triggers and rules go after the data.
     */
    bool everything = !settings.tables_only;
    bool outside_schemas = everything && settings.all_kinds;
    if (everything) {
        dump_schemas(conn);
        if (outside_schemas) {
            dump_extensions(conn);
            dump_member_privileges(conn);
        }
        dump_collations(conn);
        dump_enums(conn);
        dump_shell_types(conn);
        dump_functions(conn, FunctionPass::support);
        if (outside_schemas)
            dump_languages(conn);
        dump_base_types(conn);
        dump_domains(conn);
        dump_composite_types(conn);
        dump_ranges(conn);
        dump_functions(conn, FunctionPass::before_tables);
        dump_operators(conn, false);
        if (outside_schemas)
            dump_casts(conn, false);
        dump_conversions(conn);
        dump_text_search(conn);
        if (outside_schemas)
            dump_foreign_data(conn);
    }
    dump_sequences(conn);
    dump_tables(conn);
    dump_foreign_tables(conn);
    if (everything) {
        dump_functions(conn, FunctionPass::after_tables);
        dump_operators(conn, true);
        dump_shell_operators(conn);
        if (outside_schemas)
            dump_casts(conn, true);
        dump_operator_families(conn);
        dump_aggregates(conn);
    }
    dump_constraints_and_indexes(conn, ConstraintPart::checks);
    dump_sequence_ownership(conn);
    dump_views(conn);
    if (outside_schemas) {
        dump_large_objects(conn);
        dump_extension_configuration(conn);
    }
    dump_constraints_and_indexes(conn, ConstraintPart::keys);
    dump_rules(conn);
    dump_triggers(conn);
    /* Those on objects left out are left out with them (sort_entries). */
    dump_comments(conn);
    if (!settings.no_security_labels)
        dump_comments(conn, true);
    if (outside_schemas)
        dump_default_privileges(conn);
    sort_entries(conn, entries);
}

} // namespace dumpcat
