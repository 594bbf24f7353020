/*
 * qx_dumpall in its binary-upgrade form: the schema of a whole cluster,
 * without table data, as one script that recreates every role, database and
 * object under the object identifiers it has now. The upgrade tool restores
 * the script into a new cluster whose server runs in binary-upgrade mode and
 * then puts the old relation files under the recreated relations, so that
 * each relation, its row type, its TOAST table and its indexes must get the
 * same OID and the same column layout (dropped columns included) as before.
 *
 * Only this form is offered: "--schema-only --binary-upgrade". The object
 * kinds written are roles and memberships with their settings, databases
 * with theirs, schemas, collations, languages, enum, base, domain,
 * composite and range types, functions, aggregates, operators (shells
 * included), operator families and classes, casts, conversions, text
 * search parsers, templates, dictionaries and configurations, foreign-data
 * wrappers, servers and user mappings, sequences, tables (columns with
 * their options and privileges, defaults, constraints, TOAST tables,
 * inheritance, typed tables), foreign tables, indexes, views, rules,
 * triggers, extensions, large objects and default privileges, with their
 * owners, privileges and comments. The upgrade tool refuses a cluster holding anything else
 * before it changes anything.
 *
 * Names are written schema-qualified, and the catalog queries run with only
 * qx_catalog in the search path, so that the deparsed expressions and view
 * bodies qualify every user object too.
 */
#include "corvex_fe.h"

#include "qx_dump/dumputils.h"

#include "libzq/libzq-fe.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

const char *progname = "qx_dumpall";

struct DumpOptions {
    std::string host, port, user, file;
    bool verbose = false;
    bool schema_only = false;
    bool binary_upgrade = false;
};

DumpOptions opts;
FILE *out = nullptr;

[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void fail(const char *fmt, ...)
{
    va_list ap;
    fprintf(stderr, "%s: ", progname);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    exit(1);
}

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char *fmt, ...)
{
    if (!opts.verbose)
        return;
    va_list ap;
    fprintf(stderr, "%s: ", progname);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

/* A query result, freed with its owner. */
class Rows {
  public:
    explicit Rows(ZQresult *res) : res_(res) {}
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    ~Rows() { ZQclear(res_); }
    int count() const { return ZQntuples(res_); }
    const char *get(int row, const char *column) const
    {
        int col = ZQfnumber(res_, column);
        if (col < 0)
            fail("query result has no column \"%s\"\n", column);
        return ZQgetvalue(res_, row, col);
    }
    bool is_null(int row, const char *column) const { return ZQgetisnull(res_, row, ZQfnumber(res_, column)) != 0; }
    bool flag(int row, const char *column) const { return strcmp(get(row, column), "t") == 0; }

  private:
    ZQresult *res_;
};

ZQconn *connect_db(const std::string &dbname)
{
    std::vector<const char *> keys, values;
    auto add = [&](const char *k, const std::string &v) {
        if (!v.empty()) {
            keys.push_back(k);
            values.push_back(v.c_str());
        }
    };
    add("host", opts.host);
    add("port", opts.port);
    add("user", opts.user);
    add("dbname", dbname);
    keys.push_back("fallback_application_name");
    values.push_back(progname);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    ZQconn *conn = ZQconnectdbParams(keys.data(), values.data(), 0);
    if (conn == nullptr || ZQstatus(conn) != CONNECTION_OK)
        fail("could not connect to database \"%s\": %s", dbname.c_str(), conn ? ZQerrorMessage(conn) : "\n");
    return conn;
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

/* A deparsed statement or body without its closing semicolon and trailing blanks, to be ended by the dump. */
std::string without_end(std::string text)
{
    while (!text.empty() && (text.back() == ';' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

void emit(const std::string &text)
{
    if (fputs(text.c_str(), out) < 0)
        fail("could not write the output: %s\n", strerror(errno));
}

void preset(const char *function, const char *oid)
{
    if (strcmp(oid, "0") == 0 || oid[0] == '\0')
        return;
    emit(std::string("SELECT binary_upgrade.") + function + "('" + oid + "'::qx_catalog.oid);\n");
}

/*
 * GRANT statements, each after prefix, for the access list of what the
 * clause on names; with revoke_first the defaults are taken away first, so
 * that the list is exactly the old one. Column privileges name their column.
 */
void emit_grants(ZQconn *conn, const char *acl, const std::string &prefix, const std::string &on,
                 const std::string &owner, bool revoke_first, const std::string &column = "")
{
    if (acl == nullptr || acl[0] == '\0')
        return;
    std::string sql = "SELECT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE qx_catalog.quote_ident(r.rolname) END AS grantee, "
                      "qx_catalog.quote_ident(g.rolname) AS grantor, a.privilege_type, a.is_grantable "
                      "FROM qx_catalog.aclexplode(" +
                      literal(acl) +
                      "::qx_catalog.aclitem[]) a LEFT JOIN qx_catalog.qx_authid r ON r.oid = a.grantee "
                      "LEFT JOIN qx_catalog.qx_authid g ON g.oid = a.grantor";
    Rows rows(run(conn, sql));
    if (revoke_first) {
        emit(prefix + "REVOKE ALL ON " + on + " FROM PUBLIC;\n");
        emit(prefix + "REVOKE ALL ON " + on + " FROM " + id(owner) + ";\n");
    }
    for (int i = 0; i < rows.count(); i++)
        emit(prefix + "GRANT " + rows.get(i, "privilege_type") + (column.empty() ? "" : " (" + column + ")") + " ON " +
             on + " TO " + rows.get(i, "grantee") + (rows.flag(i, "is_grantable") ? " WITH GRANT OPTION" : "") + ";\n");
}

/* The privileges of an object with an access list; one without keeps the defaults it gets when it is created. */
void emit_privileges(ZQconn *conn, const char *acl, const std::string &kind, const std::string &object,
                     const std::string &owner)
{
    emit_grants(conn, acl, "", kind + " " + object, owner, true);
}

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

/* ---- The global part: roles, memberships, databases. ---- */

void dump_roles(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT oid, rolname, rolsuper, rolinherit, rolcreaterole, roldbadd, rolcanlogin, "
                        "rolreplication, rolconnlimit, rolpassword, rolvaliduntil "
                        "FROM qx_catalog.qx_authid ORDER BY rolname"));
    emit("--\n-- Roles\n--\n\n");
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "rolname"));
        preset("set_next_qx_authid_oid", rows.get(i, "oid"));
        emit("CREATE ROLE " + name + ";\n");
        std::string alter = "ALTER ROLE " + name + " WITH";
        alter += rows.flag(i, "rolsuper") ? " SUPERUSER" : " NOSUPERUSER";
        alter += rows.flag(i, "rolinherit") ? " INHERIT" : " NOINHERIT";
        alter += rows.flag(i, "rolcreaterole") ? " CREATEROLE" : " NOCREATEROLE";
        alter += rows.flag(i, "roldbadd") ? " DBADD" : " NODBADD";
        alter += rows.flag(i, "rolcanlogin") ? " LOGIN" : " NOLOGIN";
        alter += rows.flag(i, "rolreplication") ? " REPLICATION" : " NOREPLICATION";
        if (strcmp(rows.get(i, "rolconnlimit"), "-1") != 0)
            alter += std::string(" CONNECTION LIMIT ") + rows.get(i, "rolconnlimit");
        if (!rows.is_null(i, "rolpassword"))
            alter += " PASSWORD " + literal(rows.get(i, "rolpassword"));
        if (!rows.is_null(i, "rolvaliduntil"))
            alter += " VALID UNTIL " + literal(rows.get(i, "rolvaliduntil"));
        emit(alter + ";\n");
    }
    emit("\n");

    Rows members(run(conn, "SELECT r.rolname AS role, m.rolname AS member, a.admin_option "
                           "FROM qx_catalog.qx_auth_members a "
                           "JOIN qx_catalog.qx_authid r ON r.oid = a.roleid "
                           "JOIN qx_catalog.qx_authid m ON m.oid = a.member ORDER BY 1, 2"));
    for (int i = 0; i < members.count(); i++)
        emit("GRANT " + id(members.get(i, "role")) + " TO " + id(members.get(i, "member")) +
             (members.flag(i, "admin_option") ? " WITH ADMIN OPTION" : "") + ";\n");
    if (members.count() > 0)
        emit("\n");
}

/* The databases every new cluster has from mkcluster; they are not created again. */
bool made_by_mkcluster(const std::string &name)
{
    return name == "template0" || name == "template1" || name == "corvex";
}

std::vector<std::string> dump_databases(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT d.datname, r.rolname AS owner, qx_catalog.qx_encoding_to_char(d.encoding) AS encoding, "
                        "d.datcollate, d.datctype, d.datistemplate, d.datallowconn, d.datconnlimit, d.datacl "
                        "FROM qx_catalog.qx_database d LEFT JOIN qx_catalog.qx_authid r ON r.oid = d.datdba "
                        "ORDER BY d.datname"));
    std::vector<std::string> names;
    emit("--\n-- Databases\n--\n\n");
    for (int i = 0; i < rows.count(); i++) {
        std::string name = rows.get(i, "datname");
        if (name == "template0")
            continue;
        names.push_back(name);
        std::string qname = id(name);
        if (!made_by_mkcluster(name))
            emit("CREATE DATABASE " + qname + " WITH TEMPLATE = template0 OWNER = " + id(rows.get(i, "owner")) +
                 " ENCODING = " + literal(rows.get(i, "encoding")) + " LC_COLLATE = " +
                 literal(rows.get(i, "datcollate")) + " LC_CTYPE = " + literal(rows.get(i, "datctype")) + ";\n");
        else
            emit("ALTER DATABASE " + qname + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (strcmp(rows.get(i, "datconnlimit"), "-1") != 0)
            emit("ALTER DATABASE " + qname + " CONNECTION LIMIT " + rows.get(i, "datconnlimit") + ";\n");
        if (!made_by_mkcluster(name) && rows.flag(i, "datistemplate"))
            emit("UPDATE qx_catalog.qx_database SET datistemplate = true WHERE datname = " + literal(name) + ";\n");
        if (!rows.is_null(i, "datacl"))
            emit_privileges(conn, rows.get(i, "datacl"), "DATABASE", qname, rows.get(i, "owner"));
    }
    emit("\n");
    return names;
}

/*
 * The settings of roles and databases (ALTER ROLE ... IN DATABASE ... SET).
 * They end the script, so that no session of the restore runs under them
 * (a database set read-only, say). A list-valued search path is written as
 * it was set; any other value as a literal.
 */
void dump_settings(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT * FROM (SELECT r.rolname, d.datname, qx_catalog.unnest(s.setconfig) AS setting "
                        "FROM qx_catalog.qx_db_role_setting s LEFT JOIN qx_catalog.qx_authid r ON r.oid = s.setrole "
                        "LEFT JOIN qx_catalog.qx_database d ON d.oid = s.setdatabase) x "
                        "ORDER BY 1 NULLS FIRST, 2 NULLS FIRST, 3"));
    for (int i = 0; i < rows.count(); i++) {
        std::string setting = rows.get(i, "setting");
        size_t eq = setting.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
        std::string target = rows.is_null(i, "rolname")
                                 ? "DATABASE " + id(rows.get(i, "datname"))
                                 : "ROLE " + id(rows.get(i, "rolname")) +
                                       (rows.is_null(i, "datname") ? "" : " IN DATABASE " + id(rows.get(i, "datname")));
        emit("ALTER " + target + " SET " + id(name) + " TO " + (name == "search_path" ? value : literal(value)) + ";\n");
    }
}

/* The comments on roles, databases and tablespaces. */
void dump_shared_comments(ZQconn *conn)
{
    Rows comments(run(conn, "SELECT 'ROLE ' || qx_catalog.quote_ident(r.rolname) AS target, d.description "
                            "FROM qx_catalog.qx_shdescription d JOIN qx_catalog.qx_authid r ON r.oid = d.objoid "
                            "WHERE d.classoid = 'qx_catalog.qx_authid'::qx_catalog.regclass "
                            "UNION ALL SELECT 'DATABASE ' || qx_catalog.quote_ident(b.datname), d.description "
                            "FROM qx_catalog.qx_shdescription d JOIN qx_catalog.qx_database b ON b.oid = d.objoid "
                            "WHERE d.classoid = 'qx_catalog.qx_database'::qx_catalog.regclass "
                            "UNION ALL SELECT 'TABLESPACE ' || qx_catalog.quote_ident(t.spcname), d.description "
                            "FROM qx_catalog.qx_shdescription d JOIN qx_catalog.qx_tablespace t ON t.oid = d.objoid "
                            "WHERE d.classoid = 'qx_catalog.qx_tablespace'::qx_catalog.regclass ORDER BY 1"));
    for (int i = 0; i < comments.count(); i++)
        emit(std::string("COMMENT ON ") + comments.get(i, "target") + " IS " + literal(comments.get(i, "description")) +
             ";\n");
    if (comments.count() > 0)
        emit("\n");
}

/* ---- One database. ---- */

/* The user objects of a database: those made after mkcluster, outside the system schemas. */
const char *const user_namespace = "n.nspname !~ '^qx_' AND n.nspname <> 'information_schema'";

void dump_schemas(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT n.nspname, r.rolname AS owner, n.nspacl "
                                    "FROM qx_catalog.qx_namespace n JOIN qx_catalog.qx_authid r ON r.oid = n.nspowner "
                                    "WHERE n.oid >= 16384 AND ") +
                            user_namespace + " ORDER BY n.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "nspname"));
        emit("CREATE SCHEMA " + name + " AUTHORIZATION " + id(rows.get(i, "owner")) + ";\n");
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
void dump_extensions(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT e.extname, n.nspname, e.extrelocatable, e.extversion, e.extconfig, e.extcondition, "
                        "qx_catalog.array_to_string(ARRAY(SELECT qx_catalog.quote_literal(r.extname) "
                        "FROM qx_catalog.qx_depend d JOIN qx_catalog.qx_extension r ON r.oid = d.refobjid "
                        "WHERE d.classid = 'qx_catalog.qx_extension'::qx_catalog.regclass AND d.objid = e.oid "
                        "AND d.refclassid = 'qx_catalog.qx_extension'::qx_catalog.regclass ORDER BY r.oid), ', ') AS requires, "
                        "o.rolname AS owner "
                        "FROM qx_catalog.qx_extension e JOIN qx_catalog.qx_namespace n ON n.oid = e.extnamespace "
                        "JOIN qx_catalog.qx_authid o ON o.oid = e.extowner "
                        "WHERE e.oid >= 16384 ORDER BY e.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string requires_list = rows.get(i, "requires");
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
        emit("DELETE FROM qx_catalog.qx_shdepend WHERE classid = 'qx_catalog.qx_extension'::qx_catalog.regclass "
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

/* Collations, before the types and columns that name them. */
void dump_collations(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT n.nspname, c.collname, c.collcollate, c.collctype, r.rolname AS owner "
                                    "FROM qx_catalog.qx_collation c JOIN qx_catalog.qx_namespace n ON n.oid = c.collnamespace "
                                    "JOIN qx_catalog.qx_authid r ON r.oid = c.collowner WHERE c.oid >= 16384 AND ") +
                            user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "collname"));
        emit("CREATE COLLATION " + name + " (LC_COLLATE = " + literal(rows.get(i, "collcollate")) +
             ", LC_CTYPE = " + literal(rows.get(i, "collctype")) + ");\n");
        emit("ALTER COLLATION " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

/* Encoding conversions, once their functions exist. */
void dump_conversions(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT n.nspname, c.conname, c.condefault, r.rolname AS owner, "
                                    "qx_catalog.qx_encoding_to_char(c.conforencoding) AS source, "
                                    "qx_catalog.qx_encoding_to_char(c.contoencoding) AS target, "
                                    "c.conproc::qx_catalog.regproc::qx_catalog.text AS func "
                                    "FROM qx_catalog.qx_conversion c JOIN qx_catalog.qx_namespace n ON n.oid = c.connamespace "
                                    "JOIN qx_catalog.qx_authid r ON r.oid = c.conowner WHERE c.oid >= 16384 AND ") +
                            user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "conname"));
        emit(std::string("CREATE ") + (rows.flag(i, "condefault") ? "DEFAULT " : "") + "CONVERSION " + name + " FOR " +
             literal(rows.get(i, "source")) + " TO " + literal(rows.get(i, "target")) + " FROM " + rows.get(i, "func") +
             ";\n");
        emit("ALTER CONVERSION " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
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
    Rows parsers(run(conn, std::string("SELECT n.nspname, p.prsname, p.prsstart") + fn + " AS start, p.prstoken" + fn +
                               " AS gettoken, p.prsend" + fn + " AS end_fn, p.prslextype" + fn +
                               " AS lextypes, CASE WHEN p.prsheadline <> 0 THEN p.prsheadline" + fn +
                               " END AS headline FROM qx_catalog.qx_ts_parser p "
                               "JOIN qx_catalog.qx_namespace n ON n.oid = p.prsnamespace WHERE p.oid >= 16384 AND " +
                               user_namespace + " ORDER BY p.oid"));
    for (int i = 0; i < parsers.count(); i++)
        emit("CREATE TEXT SEARCH PARSER " + qualified(parsers.get(i, "nspname"), parsers.get(i, "prsname")) +
             " (START = " + parsers.get(i, "start") + ", GETTOKEN = " + parsers.get(i, "gettoken") + ", END = " +
             parsers.get(i, "end_fn") + ", LEXTYPES = " + parsers.get(i, "lextypes") +
             (parsers.is_null(i, "headline") ? "" : std::string(", HEADLINE = ") + parsers.get(i, "headline")) + ");\n");
    Rows templates(run(conn, std::string("SELECT n.nspname, t.tmplname, CASE WHEN t.tmplinit <> 0 THEN t.tmplinit") + fn +
                                 " END AS init, t.tmpllexize" + fn + " AS lexize FROM qx_catalog.qx_ts_template t "
                                 "JOIN qx_catalog.qx_namespace n ON n.oid = t.tmplnamespace WHERE t.oid >= 16384 AND " +
                                 user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < templates.count(); i++)
        emit("CREATE TEXT SEARCH TEMPLATE " + qualified(templates.get(i, "nspname"), templates.get(i, "tmplname")) + " (" +
             (templates.is_null(i, "init") ? "" : std::string("INIT = ") + templates.get(i, "init") + ", ") +
             "LEXIZE = " + templates.get(i, "lexize") + ");\n");
    Rows dicts(run(conn, std::string("SELECT n.nspname, d.dictname, r.rolname AS owner, d.dictinitoption, "
                                     "qx_catalog.quote_ident(tn.nspname) || '.' || qx_catalog.quote_ident(t.tmplname) AS template "
                                     "FROM qx_catalog.qx_ts_dict d JOIN qx_catalog.qx_namespace n ON n.oid = d.dictnamespace "
                                     "JOIN qx_catalog.qx_ts_template t ON t.oid = d.dicttemplate "
                                     "JOIN qx_catalog.qx_namespace tn ON tn.oid = t.tmplnamespace "
                                     "JOIN qx_catalog.qx_authid r ON r.oid = d.dictowner WHERE d.oid >= 16384 AND ") +
                             user_namespace + " ORDER BY d.oid"));
    for (int i = 0; i < dicts.count(); i++) {
        std::string name = qualified(dicts.get(i, "nspname"), dicts.get(i, "dictname"));
        emit("CREATE TEXT SEARCH DICTIONARY " + name + " (TEMPLATE = " + dicts.get(i, "template") +
             (dicts.is_null(i, "dictinitoption") || dicts.get(i, "dictinitoption")[0] == '\0'
                  ? std::string()
                  : std::string(", ") + dicts.get(i, "dictinitoption")) +
             ");\n");
        emit("ALTER TEXT SEARCH DICTIONARY " + name + " OWNER TO " + id(dicts.get(i, "owner")) + ";\n");
    }
    Rows configs(run(conn, std::string("SELECT c.oid, c.cfgparser, n.nspname, c.cfgname, r.rolname AS owner, "
                                       "qx_catalog.quote_ident(pn.nspname) || '.' || qx_catalog.quote_ident(p.prsname) AS parser "
                                       "FROM qx_catalog.qx_ts_config c JOIN qx_catalog.qx_namespace n ON n.oid = c.cfgnamespace "
                                       "JOIN qx_catalog.qx_ts_parser p ON p.oid = c.cfgparser "
                                       "JOIN qx_catalog.qx_namespace pn ON pn.oid = p.prsnamespace "
                                       "JOIN qx_catalog.qx_authid r ON r.oid = c.cfgowner WHERE c.oid >= 16384 AND ") +
                               user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < configs.count(); i++) {
        std::string name = qualified(configs.get(i, "nspname"), configs.get(i, "cfgname"));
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
        emit("ALTER TEXT SEARCH CONFIGURATION " + name + " OWNER TO " + id(configs.get(i, "owner")) + ";\n");
    }
    if (parsers.count() + templates.count() + dicts.count() + configs.count() > 0)
        emit("\n");
}

void dump_enums(ZQconn *conn)
{
    Rows types(run(conn, std::string("SELECT t.oid, t.typarray, n.nspname, t.typname, r.rolname AS owner "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_authid r ON r.oid = t.typowner "
                                     "WHERE t.typtype = 'e' AND t.oid >= 16384 AND ") +
                             user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        preset("set_next_qx_type_oid", types.get(i, "oid"));
        preset("set_next_array_qx_type_oid", types.get(i, "typarray"));
        emit("CREATE TYPE " + name + " AS ENUM ();\n");
        /* Labels one at a time, in their order, each under its old OID: stored values are those OIDs. */
        Rows labels(run(conn, std::string("SELECT oid, enumlabel FROM qx_catalog.qx_enum WHERE enumtypid = '") +
                                  types.get(i, "oid") + "' ORDER BY enumsortorder"));
        for (int j = 0; j < labels.count(); j++) {
            preset("set_next_qx_enum_oid", labels.get(j, "oid"));
            emit("ALTER TYPE " + name + " ADD VALUE " + literal(labels.get(j, "enumlabel")) + ";\n");
        }
        emit("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n\n");
    }
}

/* The columns of a relation (or the attributes of a composite type), dropped ones included. */
ZQresult *columns_of(ZQconn *conn, const char *reloid)
{
    return run(conn, std::string("SELECT a.attnum, a.attname, a.attisdropped, a.attlen, a.attalign, a.attbyval, "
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

/*
 * The parenthesised column list of a CREATE statement. A dropped column is
 * made again as a placeholder, so that every later column keeps its number.
 */
std::string column_list(const Rows &cols)
{
    std::string list = "(";
    for (int c = 0; c < cols.count(); c++) {
        list += c == 0 ? "\n    " : ",\n    ";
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
    return list + "\n)";
}

/* Each placeholder gets its old column's layout, so that stored rows still read, and is dropped. */
void drop_placeholders(const Rows &cols, const char *reloid, const std::string &drop_prefix)
{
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
const char *const user_base_type =
    "t.typtype = 'b' AND t.oid >= 16384 AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_type e WHERE e.typarray = t.oid)";

/* The user's ranges that name a function of the user's. */
const char *const range_with_user_function =
    "t.typtype = 'r' AND t.oid >= 16384 AND EXISTS (SELECT 1 FROM qx_catalog.qx_range g WHERE g.rngtypid = t.oid "
    "AND (g.rngcanonical::qx_catalog.oid >= 16384 OR g.rngsubdiff::qx_catalog.oid >= 16384))";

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
                                     "JOIN qx_catalog.qx_authid r ON r.oid = t.typowner WHERE ((") +
                             user_base_type + ") OR (" + range_with_user_function +
                             ") OR (t.typtype = 'p' AND t.oid >= 16384)) AND " + user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        preset("set_next_qx_type_oid", types.get(i, "oid"));
        emit("CREATE TYPE " + name + ";\n");
        if (types.flag(i, "only_shell"))
            emit("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n");
    }
    if (types.count() > 0)
        emit("\n");
}

/*
 * The functions that the user's base types and ranges name, made while
 * their types are shells, and the handlers of the user's languages, made
 * before the functions written in them.
 */
const char *const support_function =
    "p.oid IN (SELECT f.oid FROM qx_catalog.qx_type t, qx_catalog.qx_proc f WHERE t.oid >= 16384 AND t.typtype = 'b' "
    "AND f.oid IN (t.typinput, t.typoutput, t.typreceive, t.typsend, t.typmodin, t.typmodout, t.typanalyze) "
    "UNION SELECT g.rngcanonical FROM qx_catalog.qx_range g WHERE g.rngtypid >= 16384 "
    "UNION SELECT g.rngsubdiff FROM qx_catalog.qx_range g WHERE g.rngtypid >= 16384 "
    "UNION SELECT f.oid FROM qx_catalog.qx_language l, qx_catalog.qx_proc f WHERE l.oid >= 16384 "
    "AND f.oid IN (l.lanplcallfoid, l.laninline, l.lanvalidator))";

/*
 * The user's languages, once their handlers exist: a language with a
 * template of its name is made from it, as it was; another names its
 * handlers.
 */
void dump_languages(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT l.lanname, l.lanpltrusted, r.rolname AS owner, l.lanacl, "
                        "EXISTS (SELECT 1 FROM qx_catalog.qx_pltemplate t WHERE t.tmplname = l.lanname) AS templated, "
                        "l.lanplcallfoid::qx_catalog.regproc::qx_catalog.text AS handler, "
                        "CASE WHEN l.laninline <> 0 THEN l.laninline::qx_catalog.regproc::qx_catalog.text END AS inline_fn, "
                        "CASE WHEN l.lanvalidator <> 0 THEN l.lanvalidator::qx_catalog.regproc::qx_catalog.text END AS validator "
                        "FROM qx_catalog.qx_language l JOIN qx_catalog.qx_authid r ON r.oid = l.lanowner "
                        "WHERE l.oid >= 16384 ORDER BY l.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "lanname"));
        if (rows.flag(i, "templated"))
            emit("CREATE LANGUAGE " + name + ";\n");
        else
            emit(std::string("CREATE ") + (rows.flag(i, "lanpltrusted") ? "TRUSTED " : "") + "LANGUAGE " + name +
                 " HANDLER " + rows.get(i, "handler") +
                 (rows.is_null(i, "inline_fn") ? "" : std::string(" INLINE ") + rows.get(i, "inline_fn")) +
                 (rows.is_null(i, "validator") ? "" : std::string(" VALIDATOR ") + rows.get(i, "validator")) + ";\n");
        emit("ALTER LANGUAGE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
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
                                     "JOIN qx_catalog.qx_authid r ON r.oid = t.typowner WHERE ") +
                             user_base_type + " AND " + user_namespace + " ORDER BY t.oid"));
    static const char *const alignments[][2] = {{"c", "char"}, {"s", "int2"}, {"i", "int4"}, {"d", "double"}};
    static const char *const storages[][2] = {{"p", "plain"}, {"e", "external"}, {"x", "extended"}, {"m", "main"}};
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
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
        emit("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n");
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
                                     "qx_catalog.format_type(t.typbasetype, t.typtypmod) AS basetype, "
                                     "qx_catalog.qx_get_expr(t.typdefaultbin, 0) AS default_expr "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_authid r ON r.oid = t.typowner "
                                     "WHERE t.typtype = 'd' AND t.oid >= 16384 AND ") +
                             user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        preset("set_next_qx_type_oid", types.get(i, "oid"));
        preset("set_next_array_qx_type_oid", types.get(i, "typarray"));
        std::string create = "CREATE DOMAIN " + name + " AS " + types.get(i, "basetype");
        if (!types.is_null(i, "default_expr"))
            create += std::string(" DEFAULT ") + types.get(i, "default_expr");
        if (types.flag(i, "typnotnull"))
            create += " NOT NULL";
        emit(create + ";\n");
        Rows checks(run(conn, std::string("SELECT conname, qx_catalog.qx_get_constraintdef(oid) AS def "
                                          "FROM qx_catalog.qx_constraint WHERE contypid = '") +
                                  types.get(i, "oid") + "' ORDER BY oid"));
        for (int j = 0; j < checks.count(); j++)
            emit("ALTER DOMAIN " + name + " ADD CONSTRAINT " + id(checks.get(j, "conname")) + " " +
                 checks.get(j, "def") + ";\n");
        emit("ALTER DOMAIN " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n\n");
    }
}

/* Composite types: the type, its array type and its relation keep their OIDs, its attributes their numbers. */
void dump_composite_types(ZQconn *conn)
{
    Rows types(run(conn, std::string("SELECT t.oid, t.typarray, t.typrelid, n.nspname, t.typname, r.rolname AS owner "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_authid r ON r.oid = t.typowner "
                                     "JOIN qx_catalog.qx_class c ON c.oid = t.typrelid "
                                     "WHERE t.typtype = 'c' AND c.relkind = 'c' AND t.oid >= 16384 AND ") +
                             user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        Rows cols(columns_of(conn, types.get(i, "typrelid")));
        preset("set_next_qx_type_oid", types.get(i, "oid"));
        preset("set_next_array_qx_type_oid", types.get(i, "typarray"));
        preset("set_next_heap_qx_class_oid", types.get(i, "typrelid"));
        emit("CREATE TYPE " + name + " AS " + column_list(cols) + ";\n");
        drop_placeholders(cols, types.get(i, "typrelid"), "ALTER TYPE " + name + " DROP ATTRIBUTE ");
        emit("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n\n");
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
    Rows types(run(conn, std::string("SELECT t.oid, t.typarray, n.nspname, t.typname, r.rolname AS owner, "
                                     "qx_catalog.format_type(g.rngsubtype, NULL) AS subtype, "
                                     "qx_catalog.quote_ident(on_.nspname) || '.' || qx_catalog.quote_ident(oc.opcname) AS opclass, "
                                     "CASE WHEN g.rngcollation <> st.typcollation THEN qx_catalog.quote_ident(cn.nspname) || '.' || "
                                     "qx_catalog.quote_ident(co.collname) END AS collation, "
                                     "CASE WHEN g.rngcanonical <> 0 THEN g.rngcanonical::qx_catalog.text END AS canonical, "
                                     "CASE WHEN g.rngsubdiff <> 0 THEN g.rngsubdiff::qx_catalog.text END AS subdiff, "
                                     "g.rngcanonical::qx_catalog.oid >= 16384 OR g.rngsubdiff::qx_catalog.oid >= 16384 AS shell "
                                     "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace "
                                     "JOIN qx_catalog.qx_authid r ON r.oid = t.typowner "
                                     "JOIN qx_catalog.qx_range g ON g.rngtypid = t.oid "
                                     "JOIN qx_catalog.qx_type st ON st.oid = g.rngsubtype "
                                     "JOIN qx_catalog.qx_opclass oc ON oc.oid = g.rngsubopc "
                                     "JOIN qx_catalog.qx_namespace on_ ON on_.oid = oc.opcnamespace "
                                     "LEFT JOIN qx_catalog.qx_collation co ON co.oid = g.rngcollation "
                                     "LEFT JOIN qx_catalog.qx_namespace cn ON cn.oid = co.collnamespace "
                                     "WHERE t.typtype = 'r' AND t.oid >= 16384 AND ") +
                             user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < types.count(); i++) {
        std::string name = qualified(types.get(i, "nspname"), types.get(i, "typname"));
        if (!types.flag(i, "shell"))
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
        emit("ALTER TYPE " + name + " OWNER TO " + id(types.get(i, "owner")) + ";\n\n");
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
                            ? std::string(support_function) + " AND NOT (" + function_uses_row_type + ")"
                            : std::string("NOT ") + support_function + " AND NOT (" + function_uses_row_type + ")";
    Rows rows(run(conn, std::string("SELECT p.oid, qx_catalog.qx_get_functiondef(p.oid) AS def, "
                                    "p.oid::qx_catalog.regprocedure::qx_catalog.text AS signature, r.rolname AS owner, "
                                    "p.proacl FROM qx_catalog.qx_proc p "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = p.pronamespace "
                                    "JOIN qx_catalog.qx_authid r ON r.oid = p.proowner "
                                    "WHERE p.oid >= 16384 AND NOT p.proisagg AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_depend d "
                                    "WHERE d.classid = 'qx_catalog.qx_proc'::qx_catalog.regclass AND d.objid = p.oid "
                                    "AND d.deptype = 'i') AND ") +
                            which + " AND " + user_namespace + " ORDER BY p.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string def = rows.get(i, "def");
        while (!def.empty() && (def.back() == '\n' || def.back() == ' '))
            def.pop_back();
        emit(def + ";\n");
        emit(std::string("ALTER FUNCTION ") + rows.get(i, "signature") + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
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
    Rows rows(run(conn, std::string("SELECT p.oid::qx_catalog.regprocedure::qx_catalog.text AS signature, r.rolname AS owner, "
                                    "p.proacl, a.aggtransfn::qx_catalog.regproc::qx_catalog.text AS sfunc, "
                                    "qx_catalog.format_type(a.aggtranstype, NULL) AS stype, "
                                    "CASE WHEN a.aggfinalfn <> 0 THEN a.aggfinalfn::qx_catalog.regproc::qx_catalog.text END AS finalfunc, "
                                    "a.agginitval, CASE WHEN a.aggsortop <> 0 THEN ") +
                            operator_ref("a.aggsortop") +
                            " END AS sortop FROM qx_catalog.qx_proc p "
                            "JOIN qx_catalog.qx_aggregate a ON a.aggfnoid = p.oid "
                            "JOIN qx_catalog.qx_namespace n ON n.oid = p.pronamespace "
                            "JOIN qx_catalog.qx_authid r ON r.oid = p.proowner "
                            "WHERE p.oid >= 16384 AND p.proisagg AND " +
                            user_namespace + " ORDER BY p.oid"));
    for (int i = 0; i < rows.count(); i++) {
        /* An aggregate over no arguments is written name(*). */
        std::string signature = rows.get(i, "signature");
        std::string args = signature.size() > 2 && signature.compare(signature.size() - 2, 2, "()") == 0
                               ? signature.substr(0, signature.size() - 2) + "(*)"
                               : signature;
        std::string create = "CREATE AGGREGATE " + args + " (SFUNC = " + rows.get(i, "sfunc") +
                             ", STYPE = " + rows.get(i, "stype");
        if (!rows.is_null(i, "finalfunc"))
            create += std::string(", FINALFUNC = ") + rows.get(i, "finalfunc");
        if (!rows.is_null(i, "agginitval"))
            create += ", INITCOND = " + literal(rows.get(i, "agginitval"));
        if (!rows.is_null(i, "sortop"))
            create += std::string(", SORTOP = ") + rows.get(i, "sortop");
        emit(create + ");\n");
        emit("ALTER AGGREGATE " + args + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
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
    Rows rows(run(conn, std::string("SELECT o.oprname, n.nspname, r.rolname AS owner, o.oprcanmerge, o.oprcanhash, "
                                    "o.oprcode::qx_catalog.text AS code, "
                                    "CASE WHEN o.oprleft <> 0 THEN qx_catalog.format_type(o.oprleft, NULL) END AS lefttype, "
                                    "CASE WHEN o.oprright <> 0 THEN qx_catalog.format_type(o.oprright, NULL) END AS righttype, "
                                    "CASE WHEN o.oprcom <> 0 THEN ") + operator_ref("o.oprcom") + " END AS commutator, "
                                    "CASE WHEN o.oprnegate <> 0 THEN " + operator_ref("o.oprnegate") + " END AS negator, "
                                    "CASE WHEN o.oprrest <> 0 THEN o.oprrest::qx_catalog.regproc::qx_catalog.text END AS restrict_fn, "
                                    "CASE WHEN o.oprjoin <> 0 THEN o.oprjoin::qx_catalog.regproc::qx_catalog.text END AS join_fn "
                                    "FROM qx_catalog.qx_operator o JOIN qx_catalog.qx_namespace n ON n.oid = o.oprnamespace "
                                    "JOIN qx_catalog.qx_authid r ON r.oid = o.oprowner "
                                    "WHERE o.oid >= 16384 AND o.oprcode <> 0 AND " +
                            (after_tables ? "" : "NOT ") +
                            "EXISTS (SELECT 1 FROM qx_catalog.qx_proc p WHERE p.oid = o.oprcode AND (" +
                            function_uses_row_type + ")) AND " + user_namespace + " ORDER BY o.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "nspname")) + "." + rows.get(i, "oprname");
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
        std::string args = std::string("(") + (rows.is_null(i, "lefttype") ? "NONE" : rows.get(i, "lefttype")) + ", " +
                           (rows.is_null(i, "righttype") ? "NONE" : rows.get(i, "righttype")) + ")";
        emit("ALTER OPERATOR " + name + " " + args + " OWNER TO " + id(rows.get(i, "owner")) + ";\n\n");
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
                                    "JOIN qx_catalog.qx_authid r ON r.oid = o.oprowner "
                                    "WHERE o.oid >= 16384 AND o.oprcode = 0 AND ") +
                            user_namespace + " ORDER BY o.oid"));
    for (int i = 0; i < rows.count(); i++)
        emit(std::string("ALTER OPERATOR ") + rows.get(i, "name") + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    if (rows.count() > 0)
        emit("\n");
}

/* Casts between types of which at least one is the user's; those on a table's row type after the tables. */
void dump_casts(ZQconn *conn, bool after_tables)
{
    Rows rows(run(conn, std::string("SELECT qx_catalog.format_type(c.castsource, NULL) AS source, "
                                    "qx_catalog.format_type(c.casttarget, NULL) AS target, c.castcontext, c.castmethod, "
                                    "CASE WHEN c.castfunc <> 0 THEN c.castfunc::qx_catalog.regprocedure::qx_catalog.text END AS func "
                                    "FROM qx_catalog.qx_cast c WHERE c.oid >= 16384 AND ") +
                            (after_tables ? "" : "NOT ") + "(" + has_row_type("ARRAY[c.castsource, c.casttarget]") +
                            " OR EXISTS (SELECT 1 FROM qx_catalog.qx_proc p WHERE p.oid = c.castfunc AND (" +
                            function_uses_row_type + "))) ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string create = std::string("CREATE CAST (") + rows.get(i, "source") + " AS " + rows.get(i, "target") + ") ";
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

/* Triggers of the user's making, once their tables and functions exist. */
void dump_triggers(ZQconn *conn)
{
    Rows rows(run(conn, std::string("SELECT qx_catalog.qx_get_triggerdef(t.oid) AS def FROM qx_catalog.qx_trigger t "
                                    "JOIN qx_catalog.qx_class c ON c.oid = t.tgrelid "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                    "WHERE NOT t.tgisinternal AND ") +
                            user_namespace + " ORDER BY t.oid"));
    for (int i = 0; i < rows.count(); i++)
        emit(std::string(rows.get(i, "def")) + ";\n");
    if (rows.count() > 0)
        emit("\n");
}

/* The row-type presets of a relation: its composite type and that type's array type. */
void preset_relation(ZQconn *conn, const char *reloid)
{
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
    "CASE WHEN c.reloftype <> 0 THEN qx_catalog.format_type(c.reloftype, NULL) END AS oftype "
    "FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
    "JOIN qx_catalog.qx_authid r ON r.oid = c.relowner "
    "LEFT JOIN qx_catalog.qx_class tc ON tc.oid = c.reltoastrelid ";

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
                                        "JOIN qx_catalog.qx_authid r ON r.oid = f.opfowner WHERE f.oid >= 16384 AND ") +
                                user_namespace + " ORDER BY f.oid"));
    for (int i = 0; i < families.count(); i++) {
        std::string name = qualified(families.get(i, "nspname"), families.get(i, "opfname"));
        emit("CREATE OPERATOR FAMILY " + name + " USING " + id(families.get(i, "amname")) + ";\n");
        emit("ALTER OPERATOR FAMILY " + name + " USING " + id(families.get(i, "amname")) + " OWNER TO " +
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
                                       "JOIN qx_catalog.qx_authid r ON r.oid = c.opcowner WHERE c.oid >= 16384 AND ") +
                               user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < classes.count(); i++) {
        std::string name = qualified(classes.get(i, "nspname"), classes.get(i, "opcname"));
        std::string items = family_members(conn, classes.get(i, "opcfamily"), classes.get(i, "oid"));
        if (!classes.is_null(i, "keytype"))
            items += std::string(items.empty() ? "" : ",\n    ") + "STORAGE " + classes.get(i, "keytype");
        emit("CREATE OPERATOR CLASS " + name + (classes.flag(i, "opcdefault") ? " DEFAULT" : "") + " FOR TYPE " +
             classes.get(i, "intype") + " USING " + id(classes.get(i, "amname")) + " FAMILY " +
             classes.get(i, "family") + " AS\n    " + items + ";\n");
        emit("ALTER OPERATOR CLASS " + name + " USING " + id(classes.get(i, "amname")) + " OWNER TO " +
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
    Rows wrappers(run(conn, "SELECT w.fdwname, r.rolname AS owner, w.fdwacl, w.fdwoptions, "
                            "CASE WHEN w.fdwhandler <> 0 THEN w.fdwhandler::qx_catalog.regproc::qx_catalog.text END AS handler, "
                            "CASE WHEN w.fdwvalidator <> 0 THEN w.fdwvalidator::qx_catalog.regproc::qx_catalog.text END AS validator "
                            "FROM qx_catalog.qx_foreign_data_wrapper w JOIN qx_catalog.qx_authid r ON r.oid = w.fdwowner "
                            "ORDER BY w.oid"));
    for (int i = 0; i < wrappers.count(); i++) {
        std::string name = id(wrappers.get(i, "fdwname"));
        emit("CREATE FOREIGN DATA WRAPPER " + name +
             (wrappers.is_null(i, "handler") ? "" : std::string(" HANDLER ") + wrappers.get(i, "handler")) +
             (wrappers.is_null(i, "validator") ? "" : std::string(" VALIDATOR ") + wrappers.get(i, "validator")) +
             options_clause(conn, wrappers, i, "fdwoptions") + ";\n");
        emit("ALTER FOREIGN DATA WRAPPER " + name + " OWNER TO " + id(wrappers.get(i, "owner")) + ";\n");
        if (!wrappers.is_null(i, "fdwacl"))
            emit_privileges(conn, wrappers.get(i, "fdwacl"), "FOREIGN DATA WRAPPER", name, wrappers.get(i, "owner"));
    }
    Rows servers(run(conn, "SELECT s.srvname, w.fdwname, r.rolname AS owner, s.srvtype, s.srvversion, s.srvacl, s.srvoptions "
                           "FROM qx_catalog.qx_foreign_server s JOIN qx_catalog.qx_foreign_data_wrapper w ON w.oid = s.srvfdw "
                           "JOIN qx_catalog.qx_authid r ON r.oid = s.srvowner ORDER BY s.oid"));
    for (int i = 0; i < servers.count(); i++) {
        std::string name = id(servers.get(i, "srvname"));
        emit("CREATE SERVER " + name +
             (servers.is_null(i, "srvtype") ? "" : " TYPE " + literal(servers.get(i, "srvtype"))) +
             (servers.is_null(i, "srvversion") ? "" : " VERSION " + literal(servers.get(i, "srvversion"))) +
             " FOREIGN DATA WRAPPER " + id(servers.get(i, "fdwname")) + options_clause(conn, servers, i, "srvoptions") +
             ";\n");
        emit("ALTER SERVER " + name + " OWNER TO " + id(servers.get(i, "owner")) + ";\n");
        if (!servers.is_null(i, "srvacl"))
            emit_privileges(conn, servers.get(i, "srvacl"), "FOREIGN SERVER", name, servers.get(i, "owner"));
    }
    Rows mappings(run(conn, "SELECT CASE WHEN u.umuser = 0 THEN 'PUBLIC' ELSE qx_catalog.quote_ident(r.rolname) END AS who, "
                            "s.srvname, u.umoptions FROM qx_catalog.qx_user_mapping u "
                            "JOIN qx_catalog.qx_foreign_server s ON s.oid = u.umserver "
                            "LEFT JOIN qx_catalog.qx_authid r ON r.oid = u.umuser ORDER BY u.oid"));
    for (int i = 0; i < mappings.count(); i++)
        emit(std::string("CREATE USER MAPPING FOR ") + mappings.get(i, "who") + " SERVER " +
             id(mappings.get(i, "srvname")) + options_clause(conn, mappings, i, "umoptions") + ";\n");
    if (wrappers.count() + servers.count() + mappings.count() > 0)
        emit("\n");
}

void dump_sequences(ZQconn *conn)
{
    Rows rows(run(conn, std::string(relation_query_head) + "WHERE c.relkind = 'S' AND c.oid >= 16384 AND " +
                            user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        Rows seq(run(conn, "SELECT start_value, increment_by, max_value, min_value, cache_value, is_cycled FROM " + name));
        if (seq.count() != 1)
            fail("sequence %s did not return one row\n", name.c_str());
        preset_relation(conn, rows.get(i, "oid"));
        emit("CREATE SEQUENCE " + name + " START WITH " + seq.get(0, "start_value") + " INCREMENT BY " +
             seq.get(0, "increment_by") + " MINVALUE " + seq.get(0, "min_value") + " MAXVALUE " +
             seq.get(0, "max_value") + " CACHE " + seq.get(0, "cache_value") +
             (seq.flag(0, "is_cycled") ? " CYCLE" : " NO CYCLE") + ";\n");
        emit("ALTER TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "relacl"))
            emit_privileges(conn, rows.get(i, "relacl"), "SEQUENCE", name, rows.get(i, "owner"));
        emit("\n");
    }
}

void dump_table(ZQconn *conn, const Rows &rows, int i)
{
    const char *oid = rows.get(i, "oid");
    std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
    Rows cols(columns_of(conn, oid));

    preset_relation(conn, oid);
    if (strcmp(rows.get(i, "reltoastrelid"), "0") != 0) {
        preset("set_next_toast_qx_class_oid", rows.get(i, "reltoastrelid"));
        preset("set_next_toast_qx_type_oid", rows.get(i, "toast_type"));
        preset("set_next_index_qx_class_oid", rows.get(i, "reltoastidxid"));
    }
    std::string create = std::string("CREATE ") + (strcmp(rows.get(i, "relpersistence"), "u") == 0 ? "UNLOGGED " : "") +
                         "TABLE " + name + " " + column_list(cols);
    if (rows.flag(i, "relhasoids"))
        create += " WITH OIDS";
    emit(create + ";\n");
    if (rows.get(i, "reloptions")[0] != '\0')
        emit("ALTER TABLE ONLY " + name + " SET (" + rows.get(i, "reloptions") + ");\n");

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
    emit("ALTER TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    if (!rows.is_null(i, "relacl"))
        emit_privileges(conn, rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
    emit_column_options_and_privileges(conn, cols, name, rows.get(i, "owner"));
    emit("\n");
}

void dump_tables(ZQconn *conn)
{
    Rows rows(run(conn, std::string(relation_query_head) + "WHERE c.relkind = 'r' AND c.oid >= 16384 AND " +
                            user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        note("dumping table %s.%s\n", rows.get(i, "nspname"), rows.get(i, "relname"));
        dump_table(conn, rows, i);
    }
}

/* Foreign tables: the relation and its row type keep their OIDs, the columns their numbers and options. */
void dump_foreign_tables(ZQconn *conn)
{
    Rows rows(run(conn, std::string(relation_query_head) +
                            "WHERE c.relkind = 'f' AND c.oid >= 16384 AND " + user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        const char *oid = rows.get(i, "oid");
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        Rows cols(columns_of(conn, oid));
        Rows table(run(conn, std::string("SELECT s.srvname, f.ftoptions FROM qx_catalog.qx_foreign_table f "
                                         "JOIN qx_catalog.qx_foreign_server s ON s.oid = f.ftserver WHERE f.ftrelid = '") +
                                 oid + "'"));
        if (table.count() != 1)
            fail("foreign table %s has no server\n", name.c_str());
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
        emit("ALTER FOREIGN TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "relacl"))
            emit_privileges(conn, rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
        emit_column_options_and_privileges(conn, cols, name, rows.get(i, "owner"));
        emit("\n");
    }
}

/*
 * Constraints and indexes, after every table: index-backed constraints and
 * plain indexes first (each index under its old OID), checks, then foreign
 * keys, which need the referenced keys.
 */
void dump_constraints_and_indexes(ZQconn *conn)
{
    std::string head = std::string("SELECT co.oid, co.conname, co.contype, co.conindid, n.nspname, c.relname, "
                                   "qx_catalog.qx_get_constraintdef(co.oid) AS def "
                                   "FROM qx_catalog.qx_constraint co JOIN qx_catalog.qx_class c ON c.oid = co.conrelid "
                                   "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                   "WHERE c.oid >= 16384 AND c.relkind = 'r' AND (co.conislocal OR co.contype = 'c') AND ") +
                       user_namespace;
    {
        Rows keys(run(conn, head + " AND co.contype IN ('p', 'u', 'x') ORDER BY co.conindid"));
        for (int i = 0; i < keys.count(); i++) {
            preset("set_next_index_qx_class_oid", keys.get(i, "conindid"));
            emit("ALTER TABLE ONLY " + qualified(keys.get(i, "nspname"), keys.get(i, "relname")) + " ADD CONSTRAINT " +
                 id(keys.get(i, "conname")) + " " + keys.get(i, "def") + ";\n");
        }
    }
    {
        Rows indexes(run(conn, std::string("SELECT i.indexrelid, i.indisclustered, n.nspname, c.relname, ic.relname AS idxname, "
                                           "qx_catalog.qx_get_indexdef(i.indexrelid) AS def "
                                           "FROM qx_catalog.qx_index i JOIN qx_catalog.qx_class c ON c.oid = i.indrelid "
                                           "JOIN qx_catalog.qx_class ic ON ic.oid = i.indexrelid "
                                           "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                           "WHERE c.oid >= 16384 AND c.relkind = 'r' AND ") +
                                   user_namespace +
                                   " AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_constraint co "
                                   "WHERE co.conindid = i.indexrelid AND co.contype IN ('p', 'u', 'x')) "
                                   "ORDER BY i.indexrelid"));
        for (int i = 0; i < indexes.count(); i++) {
            preset("set_next_index_qx_class_oid", indexes.get(i, "indexrelid"));
            emit(std::string(indexes.get(i, "def")) + ";\n");
        }
        for (int i = 0; i < indexes.count(); i++)
            if (indexes.flag(i, "indisclustered"))
                emit("ALTER TABLE " + qualified(indexes.get(i, "nspname"), indexes.get(i, "relname")) + " CLUSTER ON " +
                     id(indexes.get(i, "idxname")) + ";\n");
    }
    /* Inherited checks too: a child needs them before it joins its parents (dump_inheritance). */
    for (const char *kind : {"c", "f"}) {
        Rows cons(run(conn, head + " AND co.contype = '" + kind + "' ORDER BY co.oid"));
        for (int i = 0; i < cons.count(); i++)
            emit("ALTER TABLE ONLY " + qualified(cons.get(i, "nspname"), cons.get(i, "relname")) + " ADD CONSTRAINT " +
                 id(cons.get(i, "conname")) + " " + cons.get(i, "def") + ";\n");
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
    Rows rows(run(conn, std::string("SELECT n.nspname, s.relname, tn.nspname AS tnspname, t.relname AS tname, a.attname "
                                    "FROM qx_catalog.qx_depend d JOIN qx_catalog.qx_class s ON s.oid = d.objid "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = s.relnamespace "
                                    "JOIN qx_catalog.qx_class t ON t.oid = d.refobjid "
                                    "JOIN qx_catalog.qx_namespace tn ON tn.oid = t.relnamespace "
                                    "JOIN qx_catalog.qx_attribute a ON a.attrelid = t.oid AND a.attnum = d.refobjsubid "
                                    "WHERE d.classid = 'qx_catalog.qx_class'::qx_catalog.regclass "
                                    "AND d.refclassid = 'qx_catalog.qx_class'::qx_catalog.regclass "
                                    "AND s.relkind = 'S' AND d.deptype = 'a' AND s.oid >= 16384 AND ") +
                            user_namespace + " ORDER BY s.oid"));
    for (int i = 0; i < rows.count(); i++)
        emit("ALTER SEQUENCE " + qualified(rows.get(i, "nspname"), rows.get(i, "relname")) + " OWNED BY " +
             qualified(rows.get(i, "tnspname"), rows.get(i, "tname")) + "." + id(rows.get(i, "attname")) + ";\n");
    if (rows.count() > 0)
        emit("\n");
}

void dump_views(ZQconn *conn)
{
    Rows rows(run(conn, std::string(relation_query_head) +
                            "WHERE c.relkind = 'v' AND c.oid >= 16384 AND " + user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        Rows def(run(conn, std::string("SELECT qx_catalog.qx_get_viewdef('") + rows.get(i, "oid") +
                               "'::qx_catalog.oid) AS def"));
        std::string body = without_end(def.get(0, "def"));
        preset_relation(conn, rows.get(i, "oid"));
        emit("CREATE VIEW " + name + " AS\n" + body + ";\n");
        emit("ALTER TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        if (!rows.is_null(i, "relacl"))
            emit_privileges(conn, rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
        Rows cols(columns_of(conn, rows.get(i, "oid")));
        emit_column_options_and_privileges(conn, cols, name, rows.get(i, "owner"));
        emit("\n");
    }
}

/*
 * Default privileges: an entry for all of a role's schemas replaces the
 * built-in defaults, so they are revoked first; one for a schema only adds.
 */
void dump_default_privileges(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT r.rolname, n.nspname, d.defaclobjtype, d.defaclacl FROM qx_catalog.qx_default_acl d "
                        "JOIN qx_catalog.qx_authid r ON r.oid = d.defaclrole "
                        "LEFT JOIN qx_catalog.qx_namespace n ON n.oid = d.defaclnamespace ORDER BY d.oid"));
    static const char *const kinds[][2] = {{"r", "TABLES"}, {"S", "SEQUENCES"}, {"f", "FUNCTIONS"}, {"T", "TYPES"}};
    for (int i = 0; i < rows.count(); i++) {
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
    Rows rows(run(conn, std::string("SELECT n.nspname, c.relname, r.rulename, r.ev_enabled, "
                                    "qx_catalog.qx_get_ruledef(r.oid) AS def "
                                    "FROM qx_catalog.qx_rewrite r JOIN qx_catalog.qx_class c ON c.oid = r.ev_class "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                    "WHERE r.oid >= 16384 AND r.rulename <> '_RETURN' AND ") +
                            user_namespace + " ORDER BY r.oid"));
    static const char *const modes[][2] = {{"D", " DISABLE RULE "}, {"R", " ENABLE REPLICA RULE "},
                                           {"A", " ENABLE ALWAYS RULE "}};
    for (int i = 0; i < rows.count(); i++) {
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
                        "WHERE d.refclassid = 'qx_catalog.qx_extension'::qx_catalog.regclass AND d.deptype = 'e' AND e.oid >= 16384 "
                        "AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_type t WHERE t.typarray = d.objid "
                        "AND d.classid = 'qx_catalog.qx_type'::qx_catalog.regclass) ORDER BY d.refobjid, d.classid, d.objid"));
    for (int i = 0; i < rows.count(); i++)
        if (!rows.is_null(i, "member"))
            emit(std::string("ALTER EXTENSION ") + rows.get(i, "ext") + " ADD " + rows.get(i, "member") + ";\n");
    if (rows.count() > 0)
        emit("\n");
}

/* The comments on the objects written above; the upgrade tool refuses comments on anything else. */
void dump_comments(ZQconn *conn)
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
    Rows rows(run(conn, sql));
    for (int i = 0; i < rows.count(); i++)
        emit(std::string("COMMENT ON ") + rows.get(i, "target") + " IS " + literal(rows.get(i, "description")) + ";\n");
    if (rows.count() > 0)
        emit("\n");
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
    Rows rows(run(conn, "SELECT m.oid, r.rolname AS owner FROM qx_catalog.qx_largeobject_metadata m "
                        "JOIN qx_catalog.qx_authid r ON r.oid = m.lomowner ORDER BY m.oid"));
    for (int i = 0; i < rows.count(); i++) {
        emit(std::string("SELECT qx_catalog.lo_create('") + rows.get(i, "oid") + "');\n");
        emit(std::string("ALTER LARGE OBJECT ") + rows.get(i, "oid") + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

void dump_database(const std::string &dbname)
{
    note("dumping database \"%s\"\n", dbname.c_str());
    ZQconn *conn = connect_db(dbname);
    ZQclear(run(conn, "SET search_path = qx_catalog"));
    ZQclear(run(conn, "SET standard_conforming_strings = on"));

    emit("\\connect " + id(dbname) + "\n\n");
    emit("SET standard_conforming_strings = on;\n"
         "SET check_function_bodies = false;\n"
         "SET client_min_messages = warning;\n"
         "SET search_path = qx_catalog;\n\n");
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
    dump_constraints_and_indexes(conn);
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
    ZQfinish(conn);
}

void usage()
{
    printf("%s writes the schema of a Corvex cluster as an SQL script for the upgrade tool.\n\n"
           "Usage:\n  %s --schema-only --binary-upgrade [OPTION]...\n\n"
           "Options:\n"
           "  -f, --file=FILENAME      output file name\n"
           "  -s, --schema-only        dump only the schema, no data (required)\n"
           "  --binary-upgrade         keep object identifiers, for the upgrade tool only (required)\n"
           "  -v, --verbose            verbose mode\n"
           "  -h, --host=HOSTNAME      database server host or socket directory\n"
           "  -p, --port=PORT          database server port number\n"
           "  -U, --username=NAME      connect as specified database user\n"
           "  --help                   show this help, then exit\n"
           "  --version                output version information, then exit\n",
           progname, progname);
}

} // namespace

int main(int argc, char *argv[])
{
    static const struct option long_options[] = {
        {"file", required_argument, nullptr, 'f'},  {"schema-only", no_argument, nullptr, 's'},
        {"binary-upgrade", no_argument, nullptr, 'B'}, {"verbose", no_argument, nullptr, 'v'},
        {"host", required_argument, nullptr, 'h'},  {"port", required_argument, nullptr, 'p'},
        {"username", required_argument, nullptr, 'U'}, {"help", no_argument, nullptr, '?'},
        {"version", no_argument, nullptr, 'V'},     {nullptr, 0, nullptr, 0}};
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        usage();
        return 0;
    }
    if (argc > 1 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) {
        printf("qx_dumpall (Corvex) 9.2.0\n");
        return 0;
    }
    int c;
    while ((c = getopt_long(argc, argv, "f:svh:p:U:", long_options, nullptr)) != -1) {
        switch (c) {
            case 'f': opts.file = optarg; break;
            case 's': opts.schema_only = true; break;
            case 'B': opts.binary_upgrade = true; break;
            case 'v': opts.verbose = true; break;
            case 'h': opts.host = optarg; break;
            case 'p': opts.port = optarg; break;
            case 'U': opts.user = optarg; break;
            default: fprintf(stderr, "Try \"%s --help\" for more information.\n", progname); return 1;
        }
    }
    if (optind < argc)
        fail("too many command-line arguments (first is \"%s\")\n", argv[optind]);
    if (!opts.schema_only || !opts.binary_upgrade)
        fail("only the schema dump for the upgrade tool (--schema-only --binary-upgrade) is offered\n");

    out = stdout;
    if (!opts.file.empty() && (out = fopen(opts.file.c_str(), "w")) == nullptr)
        fail("could not open the output file \"%s\": %s\n", opts.file.c_str(), strerror(errno));

    ZQconn *conn = connect_db("template1");
    ZQclear(run(conn, "SET search_path = qx_catalog"));
    emit("--\n-- Corvex cluster schema for a binary upgrade\n--\n\n"
         "SET standard_conforming_strings = on;\n"
         "SET client_min_messages = warning;\n\n");
    dump_roles(conn);
    std::vector<std::string> databases = dump_databases(conn);
    dump_shared_comments(conn);
    ZQfinish(conn);

    for (const std::string &db : databases)
        dump_database(db);

    conn = connect_db("template1");
    ZQclear(run(conn, "SET search_path = qx_catalog"));
    emit("\\connect template1\n\n--\n-- Settings of roles and databases\n--\n\n");
    dump_settings(conn);
    ZQfinish(conn);

    if (fflush(out) != 0 || (out != stdout && fclose(out) != 0))
        fail("could not write the output: %s\n", strerror(errno));
    return 0;
}
