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
#include "fe_utils/string_utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace dumpcat {

bool verbose_notes = false;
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

static void say(const char *fmt, va_list ap)
{
    fprintf(stderr, "%s: ", progname);
    vfprintf(stderr, fmt, ap);
}

void note(const char *fmt, ...)
{
    if (!verbose_notes)
        return;
    va_list ap;
    va_start(ap, fmt);
    say(fmt, ap);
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

std::string grant_statements(ZQconn *conn, const Settings &settings, const char *acl, const std::string &prefix,
                             const std::string &on, const std::string &owner, bool revoke_first, const std::string &column)
{
    if (settings.no_privileges || acl == nullptr || acl[0] == '\0')
        return "";
    Rows rows(run(conn, "SELECT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE qx_catalog.quote_ident(r.rolname) END AS grantee, "
                        "a.privilege_type, a.is_grantable FROM qx_catalog.aclexplode(" + literal(acl) +
                        "::qx_catalog.aclitem[]) a LEFT JOIN qx_catalog.qx_roles r ON r.oid = a.grantee"));
    std::string grants;
    if (revoke_first)
        grants += prefix + "REVOKE ALL ON " + on + " FROM PUBLIC;\n" + prefix + "REVOKE ALL ON " + on + " FROM " + id(owner) +
                  ";\n";
    for (int i = 0; i < rows.count(); i++)
        grants += prefix + "GRANT " + rows.get(i, "privilege_type") + (column.empty() ? "" : " (" + column + ")") + " ON " +
                  on + " TO " + rows.get(i, "grantee") + (rows.flag(i, "is_grantable") ? " WITH GRANT OPTION" : "") + ";\n";
    return grants;
}

std::string setting_statements(ZQconn *conn, const std::string &condition)
{
    Rows rows(run(conn, "SELECT * FROM (SELECT r.rolname, d.datname, qx_catalog.unnest(s.setconfig) AS setting "
                        "FROM qx_catalog.qx_db_role_setting s LEFT JOIN qx_catalog.qx_roles r ON r.oid = s.setrole "
                        "LEFT JOIN qx_catalog.qx_database d ON d.oid = s.setdatabase WHERE " + condition + ") x "
                        "ORDER BY 1 NULLS FIRST, 2 NULLS FIRST, 3"));
    std::string statements;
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
        bool one_line = value.find_first_of("\r\n") == std::string::npos;
        statements += "ALTER " + target + " SET " + id(name) + " TO " +
                      (name == "search_path" && one_line ? value : line_literal(value)) + ";\n";
    }
    return statements;
}

/* A literal on one line: newlines and carriage returns are written as escapes. */
std::string line_literal(const std::string &text)
{
    if (text.find_first_of("\r\n") == std::string::npos)
        return literal(text);
    std::string lit = "E'";
    for (char c : text) {
        if (c == '\n')
            lit += "\\n";
        else if (c == '\r')
            lit += "\\r";
        else if (c == '\'' || c == '\\')
            lit += std::string(2, c);
        else
            lit += c;
    }
    return lit + "'";
}

std::string firing_mode_statement(const std::string &table, const char *word, const std::string &name, const char *mode)
{
    static const char *const modes[][2] = {{"D", " DISABLE "}, {"R", " ENABLE REPLICA "}, {"A", " ENABLE ALWAYS "}};
    for (const auto &m : modes)
        if (strcmp(mode, m[0]) == 0)
            return "ALTER TABLE " + table + m[1] + word + " " + name + ";\n";
    return "";
}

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

    /* What the reader does, with -v. */
    void note(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!settings.verbose)
            return;
        va_list ap;
        va_start(ap, fmt);
        say(fmt, ap);
        va_end(ap);
    }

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


    Entry &begin_entry(Section section, const std::string &desc, const std::string &nspname, const std::string &tag,
                       const std::string &owner, const std::string &drop = "")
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

    void tie(const char *catalog, const std::string &oid, bool need = false)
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
    void emit_acl(const std::string &text)
    {
        if (settings.binary_upgrade || entries.empty())
            emit(text);
        else
            entries.back().acl_defn += text;
    }

    void emit_grants(const char *acl, const std::string &prefix, const std::string &on, const std::string &owner,
                     bool revoke_first, const std::string &column = "")
    {
        std::string grants = grant_statements(conn, settings, acl, prefix, on, owner, revoke_first, column);
        if (!grants.empty())
            emit_acl(grants);
    }

    /* The privileges of an object with an access list; one without keeps the defaults it gets when it is created. */
    void emit_privileges(const char *acl, const std::string &kind, const std::string &object,
                         const std::string &owner)
    {
        emit_grants(acl, "", kind + " " + object, owner, true);
    }


    /* " OPTIONS (name 'value', ...)" for an options array of "name=value" items, empty when there is none. */
    std::string options_clause(const Rows &rows, int row, const char *column)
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

    /* The names of the defaults: the name column, with its schema for a kind in schemas. */
    Named named(const Kind &kind, const Rows &rows, int i)
    {
        Named o;
        o.tag = rows.get(i, kind.name_column);
        o.name = kind.in_schema ? qualified(rows.get(i, "nspname"), o.tag) : id(o.tag);
        o.drop = std::string("DROP ") + (kind.drop_word != nullptr ? kind.drop_word : kind.alter) + " IF EXISTS " + o.name +
                 ";\n";
        o.owner_target = o.acl_target = o.name;
        return o;
    }

    /* The objects of one kind (of one pass of it); how many there are. */
    int dump_kind(const Kind &kind, int pass = 0)
    {
        Rows rows(run(conn, (this->*kind.query)(pass)));
        for (int i = 0; i < rows.count(); i++) {
            Named o = kind.identify != nullptr ? (this->*kind.identify)(kind, rows, i) : named(kind, rows, i);
            std::string owner = ZQfnumber(rows.result(), "owner") >= 0 ? rows.get(i, "owner") : "";
            begin_entry(kind.section, kind.desc, kind.in_schema ? rows.get(i, "nspname") : "", o.tag, owner, o.drop);
            tie(kind.catalog, rows.get(i, "oid"));
            (this->*kind.create)(rows, i, o);
            if (kind.alter != nullptr)
                emit_owner(std::string("ALTER ") + kind.alter + " " + o.owner_target + " OWNER TO " + id(owner) + ";\n" +
                           (kind.blank & after_owner ? "\n" : ""));
            if (kind.acl != nullptr)
                emit_privileges(rows.get(i, kind.acl_column), kind.acl, o.acl_target, owner);
            if (kind.blank & after_object)
                emit("\n");
            if (kind.after != nullptr)
                (this->*kind.after)(rows, i, o);
        }
        if ((kind.blank & after_kind) && rows.count() > 0)
            emit("\n");
        return rows.count();
    }

    /* The query of a kind in schemas: its catalog row x, its schema n, and its owner r, the user's. */
    std::string in_schemas(const std::string &columns, const char *catalog, const char *alias, const char *namespace_column,
                           const char *owner_column, const std::string &joins = "", const std::string &where = "")
    {
        std::string a = alias;
        return "SELECT " + a + ".oid, n.nspname, " + (owner_column != nullptr ? "r.rolname AS owner, " : "") + columns +
               " FROM qx_catalog." + catalog + " " + a + " JOIN qx_catalog.qx_namespace n ON n.oid = " + a + "." +
               namespace_column + " " + joins +
               (owner_column != nullptr ? "JOIN qx_catalog.qx_roles r ON r.oid = " + a + "." + owner_column + " " : "") +
               "WHERE " + where + user_object(alias) + " AND " + user_namespace + " ORDER BY " + a + ".oid";
    }

    std::string schema_query(int)
    {
        return std::string("SELECT n.oid, n.nspname, r.rolname AS owner, n.nspacl "
                           "FROM qx_catalog.qx_namespace n JOIN qx_catalog.qx_roles r ON r.oid = n.nspowner "
                           "WHERE " + user_object("n") + " AND ") +
               user_namespace + " ORDER BY n.oid";
    }

    void create_schema(const Rows &, int, const Named &o)
    {
        emit("CREATE SCHEMA " + o.name + ";\n");
    }

    /*
     * The version to make an extension at: its own when an install script
     * makes it, else one with an install script from which the fewest update
     * steps reach it (the dump then updates it). Versions this server knows
     * nothing of are taken as they are; one it cannot reach fails the dump.
     */
    std::string install_version(const std::string &extname, const std::string &version)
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
    void dump_extensions(int)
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
    void dump_member_privileges(int)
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
     * The comments on the extensions mkcluster makes (plqxsql) and on their
     * members that are not those mkcluster gives them: each such extension
     * and its language have the comment of the extension's control file, its
     * other members none. A comment taken away is written as NULL. An entry
     * each, last, as these objects are in every database.
     */
    void dump_changed_comments_of_mkcluster_extensions()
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

    /* Collations, before the types and columns that name them. */
    std::string collation_query(int)
    {
        return in_schemas("c.collname, c.collcollate, c.collctype", "qx_collation", "c", "collnamespace", "collowner");
    }

    void create_collation(const Rows &rows, int i, const Named &o)
    {
        emit("CREATE COLLATION " + o.name + " (LC_COLLATE = " + literal(rows.get(i, "collcollate")) +
             ", LC_CTYPE = " + literal(rows.get(i, "collctype")) + ");\n");
    }

    /* Encoding conversions, once their functions exist. */
    std::string conversion_query(int)
    {
        return in_schemas("c.conname, c.condefault, qx_catalog.qx_encoding_to_char(c.conforencoding) AS source, "
                          "qx_catalog.qx_encoding_to_char(c.contoencoding) AS target, "
                          "c.conproc::qx_catalog.regproc::qx_catalog.text AS func",
                          "qx_conversion", "c", "connamespace", "conowner");
    }

    void create_conversion(const Rows &rows, int i, const Named &o)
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
    static inline const std::string regproc = "::qx_catalog.regproc::qx_catalog.text";

    std::string ts_parser_query(int)
    {
        return in_schemas("p.prsname, p.prsstart" + regproc + " AS start, p.prstoken" + regproc + " AS gettoken, p.prsend" +
                              regproc + " AS end_fn, p.prslextype" + regproc +
                              " AS lextypes, CASE WHEN p.prsheadline <> 0 THEN p.prsheadline" + regproc + " END AS headline",
                          "qx_ts_parser", "p", "prsnamespace", nullptr);
    }

    void create_ts_parser(const Rows &rows, int i, const Named &o)
    {
        emit("CREATE TEXT SEARCH PARSER " + o.name + " (START = " + rows.get(i, "start") + ", GETTOKEN = " +
             rows.get(i, "gettoken") + ", END = " + rows.get(i, "end_fn") + ", LEXTYPES = " + rows.get(i, "lextypes") +
             (rows.is_null(i, "headline") ? "" : std::string(", HEADLINE = ") + rows.get(i, "headline")) + ");\n");
    }

    std::string ts_template_query(int)
    {
        return in_schemas("t.tmplname, CASE WHEN t.tmplinit <> 0 THEN t.tmplinit" + regproc + " END AS init, t.tmpllexize" +
                              regproc + " AS lexize",
                          "qx_ts_template", "t", "tmplnamespace", nullptr);
    }

    void create_ts_template(const Rows &rows, int i, const Named &o)
    {
        emit("CREATE TEXT SEARCH TEMPLATE " + o.name + " (" +
             (rows.is_null(i, "init") ? "" : std::string("INIT = ") + rows.get(i, "init") + ", ") +
             "LEXIZE = " + rows.get(i, "lexize") + ");\n");
    }

    std::string ts_dict_query(int)
    {
        return in_schemas("d.dictname, d.dictinitoption, "
                          "qx_catalog.quote_ident(tn.nspname) || '.' || qx_catalog.quote_ident(t.tmplname) AS template",
                          "qx_ts_dict", "d", "dictnamespace", "dictowner",
                          "JOIN qx_catalog.qx_ts_template t ON t.oid = d.dicttemplate "
                          "JOIN qx_catalog.qx_namespace tn ON tn.oid = t.tmplnamespace ");
    }

    void create_ts_dict(const Rows &rows, int i, const Named &o)
    {
        emit("CREATE TEXT SEARCH DICTIONARY " + o.name + " (TEMPLATE = " + rows.get(i, "template") +
             (rows.is_null(i, "dictinitoption") || rows.get(i, "dictinitoption")[0] == '\0'
                  ? std::string()
                  : std::string(", ") + rows.get(i, "dictinitoption")) +
             ");\n");
    }

    std::string ts_config_query(int)
    {
        return in_schemas("c.cfgparser, c.cfgname, "
                          "qx_catalog.quote_ident(pn.nspname) || '.' || qx_catalog.quote_ident(p.prsname) AS parser",
                          "qx_ts_config", "c", "cfgnamespace", "cfgowner",
                          "JOIN qx_catalog.qx_ts_parser p ON p.oid = c.cfgparser "
                          "JOIN qx_catalog.qx_namespace pn ON pn.oid = p.prsnamespace ");
    }

    void create_ts_config(const Rows &rows, int i, const Named &o)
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

    std::string enum_query(int)
    {
        return in_schemas("t.typarray, t.typname, t.typacl", "qx_type", "t", "typnamespace", "typowner", "",
                          "t.typtype = 'e' AND ");
    }

    void create_enum(const Rows &rows, int i, const Named &o)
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

    /* The columns of a relation (or the attributes of a composite type), dropped ones included. */
    ZQresult *columns_of(const char *reloid)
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
    static constexpr const char *check_calls_user_function =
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
    void dump_shell_types(int)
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
    std::string language_query(int)
    {
        return "SELECT l.oid, l.lanname, l.lanpltrusted, r.rolname AS owner, l.lanacl, "
               "EXISTS (SELECT 1 FROM qx_catalog.qx_pltemplate t WHERE t.tmplname = l.lanname) AS templated, "
               "l.lanplcallfoid::qx_catalog.regproc::qx_catalog.text AS handler, "
               "CASE WHEN l.laninline <> 0 THEN l.laninline::qx_catalog.regproc::qx_catalog.text END AS inline_fn, "
               "CASE WHEN l.lanvalidator <> 0 THEN l.lanvalidator::qx_catalog.regproc::qx_catalog.text END AS validator "
               "FROM qx_catalog.qx_language l JOIN qx_catalog.qx_roles r ON r.oid = l.lanowner "
               "WHERE " + user_object("l") + " ORDER BY l.oid";
    }

    void create_language(const Rows &rows, int i, const Named &o)
    {
        if (rows.flag(i, "templated"))
            emit("CREATE LANGUAGE " + o.name + ";\n");
        else
            emit(std::string("CREATE ") + (rows.flag(i, "lanpltrusted") ? "TRUSTED " : "") + "LANGUAGE " + o.name +
                 " HANDLER " + rows.get(i, "handler") +
                 (rows.is_null(i, "inline_fn") ? "" : std::string(" INLINE ") + rows.get(i, "inline_fn")) +
                 (rows.is_null(i, "validator") ? "" : std::string(" VALIDATOR ") + rows.get(i, "validator")) + ";\n");
    }

    /* Base types, filling their shells once their functions exist; the array type keeps its OID. */
    std::string base_type_query(int)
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
    Named base_type_names(const Kind &kind, const Rows &rows, int i)
    {
        Named o = named(kind, rows, i);
        o.drop = "DROP TYPE IF EXISTS " + o.name + " CASCADE;\n";
        return o;
    }

    void create_base_type(const Rows &rows, int i, const Named &o)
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

    /* The options and privileges a relation's columns have of their own. */
    void emit_column_options_and_privileges(const Rows &cols, const std::string &name,
                                            const std::string &owner)
    {
        for (int c = 0; c < cols.count(); c++) {
            if (cols.flag(c, "attisdropped"))
                continue;
            std::string col = id(cols.get(c, "attname"));
            if (!cols.is_null(c, "attoptions") && cols.get(c, "attoptions")[0] != '\0')
                emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET (" + cols.get(c, "attoptions") + ");\n");
            if (!cols.is_null(c, "attacl"))
                emit_grants(cols.get(c, "attacl"), "", "TABLE " + name, owner, false, col);
        }
    }

    /* Domains, with their defaults and constraints, before anything that uses them. */
    std::string domain_query(int)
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

    void create_domain(const Rows &rows, int i, const Named &o)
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
    std::string composite_query(int)
    {
        return in_schemas("t.typarray, t.typrelid, t.typname, t.typacl", "qx_type", "t", "typnamespace", "typowner",
                          "JOIN qx_catalog.qx_class c ON c.oid = t.typrelid ", "t.typtype = 'c' AND c.relkind = 'c' AND ");
    }

    void create_composite(const Rows &rows, int i, const Named &o)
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
    std::string range_query(int)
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

    void create_range(const Rows &rows, int i, const Named &o)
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

    /*
     * Whether one of the types of an OID-array expression is a table's (or
     * view's) row type or an array of one: objects on such types are written
     * after the tables.
     */
    static std::string has_row_type(const std::string &types)
    {
        return "EXISTS (SELECT 1 FROM qx_catalog.qx_type rt JOIN qx_catalog.qx_class rc ON rc.oid = rt.typrelid "
               "WHERE rc.relkind <> 'c' AND (rt.oid = ANY (" + types + ") OR rt.typarray = ANY (" + types + ")))";
    }

    /* Whether the function p takes or returns a row type of a table. */
    static inline const std::string function_uses_row_type =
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
    enum FunctionPass { support, before_tables, after_tables };

    std::string function_query(int pass)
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

    Named function_names(const Kind &, const Rows &rows, int i)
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

    void create_function(const Rows &rows, int i, const Named &o)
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
    std::string aggregate_query(int)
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
    Named aggregate_names(const Kind &, const Rows &rows, int i)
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

    void create_aggregate(const Rows &rows, int i, const Named &o)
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
    std::string operator_query(int after_tables)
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

    Named operator_names(const Kind &, const Rows &rows, int i)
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
    void create_operator(const Rows &rows, int i, const Named &o)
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
    void dump_shell_operators(int)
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
    std::string cast_query(int after_tables)
    {
        return std::string("SELECT c.oid, qx_catalog.format_type(c.castsource, NULL) AS source, "
                           "qx_catalog.format_type(c.casttarget, NULL) AS target, c.castcontext, c.castmethod, "
                           "CASE WHEN c.castfunc <> 0 THEN c.castfunc::qx_catalog.regprocedure::qx_catalog.text END AS func "
                           "FROM qx_catalog.qx_cast c WHERE " + user_object("c") + " AND ") +
               (after_tables ? "" : "NOT ") + "(" + has_row_type("ARRAY[c.castsource, c.casttarget]") +
               " OR EXISTS (SELECT 1 FROM qx_catalog.qx_proc p WHERE p.oid = c.castfunc AND (" + function_uses_row_type +
               "))) ORDER BY c.oid";
    }

    Named cast_names(const Kind &, const Rows &rows, int i)
    {
        Named o;
        o.tag = o.name = std::string("(") + rows.get(i, "source") + " AS " + rows.get(i, "target") + ")";
        o.drop = "DROP CAST IF EXISTS " + o.name + ";\n";
        return o;
    }

    void create_cast(const Rows &rows, int i, const Named &o)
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

    /* Triggers of the user's making, once their tables and functions exist; each keeps its firing mode. */
    std::string trigger_query(int)
    {
        return std::string("SELECT t.oid, t.tgenabled, qx_catalog.qx_get_triggerdef(t.oid) AS def, t.tgname, n.nspname, c.relname, "
                           "r.rolname AS owner FROM qx_catalog.qx_trigger t "
                           "JOIN qx_catalog.qx_class c ON c.oid = t.tgrelid "
                           "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                           "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
                           "WHERE NOT t.tgisinternal AND " + user_object("c") + " AND ") +
               user_namespace + (settings.binary_upgrade ? " ORDER BY t.oid" : " ORDER BY n.nspname, c.relname, t.tgname");
    }

    /* A trigger's or rule's names: by its table. */
    Named on_table_names(const Kind &kind, const Rows &rows, int i)
    {
        Named o;
        o.name = id(rows.get(i, kind.name_column));
        std::string table = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        o.tag = std::string(rows.get(i, "relname")) + " " + rows.get(i, kind.name_column);
        o.drop = std::string("DROP ") + kind.drop_word + " IF EXISTS " + o.name + " ON " + table + ";\n";
        return o;
    }

    void emit_firing_mode(const Rows &rows, int i, const char *mode, const char *word, const Named &o)
    {
        emit(firing_mode_statement(qualified(rows.get(i, "nspname"), rows.get(i, "relname")), word, o.name, mode));
    }

    void create_trigger(const Rows &rows, int i, const Named &o)
    {
        emit(std::string(rows.get(i, "def")) + ";\n");
        emit_firing_mode(rows, i, rows.get(i, "tgenabled"), "TRIGGER", o);
    }

    /* The row-type presets of a relation: its composite type and that type's array type. */
    void preset_relation(const char *reloid)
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

    static constexpr const char *relation_query_head =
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
    std::string family_members(const char *family, const char *opclass)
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
    std::string operator_family_query(int)
    {
        return in_schemas("f.opfname, a.amname", "qx_opfamily", "f", "opfnamespace", "opfowner",
                          "JOIN qx_catalog.qx_am a ON a.oid = f.opfmethod ");
    }

    /* An operator family's or class's names: with its access method. */
    Named with_method_names(const Kind &kind, const Rows &rows, int i)
    {
        Named o = named(kind, rows, i);
        o.owner_target = o.name + " USING " + id(rows.get(i, "amname"));
        o.drop = std::string("DROP ") + kind.alter + " IF EXISTS " + o.owner_target + ";\n";
        return o;
    }

    void create_operator_family(const Rows &rows, int i, const Named &o)
    {
        emit("CREATE OPERATOR FAMILY " + o.name + " USING " + id(rows.get(i, "amname")) + ";\n");
    }

    std::string operator_class_query(int)
    {
        return in_schemas("c.opcfamily, c.opcname, a.amname, c.opcdefault, qx_catalog.format_type(c.opcintype, NULL) AS intype, "
                          "CASE WHEN c.opckeytype <> 0 THEN qx_catalog.format_type(c.opckeytype, NULL) END AS keytype, "
                          "qx_catalog.quote_ident(fn.nspname) || '.' || qx_catalog.quote_ident(f.opfname) AS family",
                          "qx_opclass", "c", "opcnamespace", "opcowner",
                          "JOIN qx_catalog.qx_am a ON a.oid = c.opcmethod JOIN qx_catalog.qx_opfamily f ON f.oid = c.opcfamily "
                          "JOIN qx_catalog.qx_namespace fn ON fn.oid = f.opfnamespace ");
    }

    void create_operator_class(const Rows &rows, int i, const Named &o)
    {
        std::string items = family_members(rows.get(i, "opcfamily"), rows.get(i, "oid"));
        if (!rows.is_null(i, "keytype"))
            items += std::string(items.empty() ? "" : ",\n    ") + "STORAGE " + rows.get(i, "keytype");
        emit("CREATE OPERATOR CLASS " + o.name + (rows.flag(i, "opcdefault") ? " DEFAULT" : "") + " FOR TYPE " +
             rows.get(i, "intype") + " USING " + id(rows.get(i, "amname")) + " FAMILY " + rows.get(i, "family") +
             " AS\n    " + items + ";\n");
    }

    /* The members of each family bound to none of its classes, once the classes exist. */
    void emit_loose_family_members()
    {
        Rows families(run(conn, operator_family_query(0)));
        for (int i = 0; i < families.count(); i++) {
            std::string loose = family_members(families.get(i, "oid"), nullptr);
            if (!loose.empty())
                emit("ALTER OPERATOR FAMILY " + qualified(families.get(i, "nspname"), families.get(i, "opfname")) +
                     " USING " + id(families.get(i, "amname")) + " ADD\n    " + loose + ";\n");
        }
    }

    /*
     * Foreign-data wrappers (their handler and validator functions exist by
     * now), servers and user mappings, before the foreign tables.
     */
    std::string wrapper_query(int)
    {
        return "SELECT w.oid, w.fdwname, r.rolname AS owner, w.fdwacl, w.fdwoptions, "
               "CASE WHEN w.fdwhandler <> 0 THEN w.fdwhandler::qx_catalog.regproc::qx_catalog.text END AS handler, "
               "CASE WHEN w.fdwvalidator <> 0 THEN w.fdwvalidator::qx_catalog.regproc::qx_catalog.text END AS validator "
               "FROM qx_catalog.qx_foreign_data_wrapper w JOIN qx_catalog.qx_roles r ON r.oid = w.fdwowner "
               "WHERE " + user_object("w") + " ORDER BY w.oid";
    }

    void create_wrapper(const Rows &rows, int i, const Named &o)
    {
        emit("CREATE FOREIGN DATA WRAPPER " + o.name +
             (rows.is_null(i, "handler") ? "" : std::string(" HANDLER ") + rows.get(i, "handler")) +
             (rows.is_null(i, "validator") ? "" : std::string(" VALIDATOR ") + rows.get(i, "validator")) +
             options_clause(rows, i, "fdwoptions") + ";\n");
    }

    std::string server_query(int)
    {
        return "SELECT s.oid, s.srvname, w.fdwname, r.rolname AS owner, s.srvtype, s.srvversion, s.srvacl, s.srvoptions "
               "FROM qx_catalog.qx_foreign_server s JOIN qx_catalog.qx_foreign_data_wrapper w ON w.oid = s.srvfdw "
               "JOIN qx_catalog.qx_roles r ON r.oid = s.srvowner WHERE " + user_object("s") + " ORDER BY s.oid";
    }

    void create_server(const Rows &rows, int i, const Named &o)
    {
        emit("CREATE SERVER " + o.name + (rows.is_null(i, "srvtype") ? "" : " TYPE " + literal(rows.get(i, "srvtype"))) +
             (rows.is_null(i, "srvversion") ? "" : " VERSION " + literal(rows.get(i, "srvversion"))) +
             " FOREIGN DATA WRAPPER " + id(rows.get(i, "fdwname")) + options_clause(rows, i, "srvoptions") + ";\n");
    }

    std::string user_mapping_query(int)
    {
        return "SELECT u.umid AS oid, CASE WHEN u.umuser = 0 THEN 'PUBLIC' ELSE qx_catalog.quote_ident(r.rolname) END AS who, "
               "s.srvname, u.umoptions FROM qx_catalog.qx_user_mappings u "
               "JOIN qx_catalog.qx_foreign_server s ON s.oid = u.srvid "
               "LEFT JOIN qx_catalog.qx_roles r ON r.oid = u.umuser WHERE " + user_object("s") + " ORDER BY u.umid";
    }

    /* A user mapping is named by its user and server. */
    Named user_mapping_names(const Kind &, const Rows &rows, int i)
    {
        Named o;
        o.tag = std::string(rows.get(i, "who")) + " SERVER " + rows.get(i, "srvname");
        o.name = std::string(" FOR ") + rows.get(i, "who") + " SERVER " + id(rows.get(i, "srvname"));
        o.drop = "DROP USER MAPPING IF EXISTS" + o.name + ";\n";
        return o;
    }

    void create_user_mapping(const Rows &rows, int i, const Named &o)
    {
        emit("CREATE USER MAPPING" + o.name + options_clause(rows, i, "umoptions") + ";\n");
    }

    std::string sequence_query(int)
    {
        return std::string(relation_query_head) + "WHERE c.relkind = 'S' AND " + user_object("c") + " AND " +
               user_namespace + " ORDER BY c.oid";
    }

    void create_sequence(const Rows &rows, int i, const Named &o)
    {
        Rows seq(run(conn, "SELECT start_value, increment_by, max_value, min_value, cache_value, is_cycled FROM " + o.name));
        if (seq.count() != 1)
            fail("sequence %s did not return one row\n", o.name.c_str());
        preset_relation(rows.get(i, "oid"));
        emit("CREATE SEQUENCE " + o.name + " START WITH " + seq.get(0, "start_value") + " INCREMENT BY " +
             seq.get(0, "increment_by") + " MINVALUE " + seq.get(0, "min_value") + " MAXVALUE " + seq.get(0, "max_value") +
             " CACHE " + seq.get(0, "cache_value") + (seq.flag(0, "is_cycled") ? " CYCLE" : " NO CYCLE") + ";\n");
    }

    /* A logical dump's data entry of a sequence: where it stands. */
    void add_sequence_data(const Rows &rows, int i, const Named &o)
    {
        if (settings.binary_upgrade || !settings.with_data)
            return;
        Rows state(run(conn, "SELECT last_value, is_called FROM " + o.name));
        begin_entry(Section::data, "SEQUENCE SET", rows.get(i, "nspname"), rows.get(i, "relname"), rows.get(i, "owner"));
        emit("SELECT qx_catalog.setval(" + literal(o.name) + ", " + state.get(0, "last_value") + ", " +
             (state.flag(0, "is_called") ? "true" : "false") + ");\n\n");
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

    /*
     * A child made with all its columns and checks has them as its own
     * after INHERIT, which only counts them as inherited: those it only
     * inherits are marked so in the catalog, as the upgrade does, where the
     * restoring role may (a superuser); another role is told they stay its
     * own. Empty for a child with none.
     */
    std::string inherited_only(const char *oid, const std::string &name)
    {
        auto list = [&](const std::string &sql, const char *column) {
            Rows rows(run(conn, sql));
            std::string names;
            for (int c = 0; c < rows.count(); c++)
                names += (names.empty() ? "" : ", ") + literal(rows.get(c, column));
            return names;
        };
        std::string rel = std::string("'") + oid + "'";
        std::string columns = list("SELECT attname FROM qx_catalog.qx_attribute WHERE attrelid = " + rel +
                                       " AND attnum > 0 AND NOT attisdropped AND NOT attislocal ORDER BY attnum",
                                   "attname");
        std::string checks = list("SELECT conname FROM qx_catalog.qx_constraint WHERE conrelid = " + rel +
                                      " AND contype = 'c' AND NOT conislocal ORDER BY conname",
                                  "conname");
        if (columns.empty() && checks.empty())
            return "";
        std::string child = literal(name) + "::qx_catalog.regclass";
        std::string body = "BEGIN IF EXISTS (SELECT 1 FROM qx_catalog.qx_roles WHERE rolname = CURRENT_USER AND rolsuper) THEN ";
        if (!columns.empty())
            body += "UPDATE qx_catalog.qx_attribute SET attislocal = false WHERE attrelid = " + child +
                    " AND attname IN (" + columns + "); ";
        if (!checks.empty())
            body += "UPDATE qx_catalog.qx_constraint SET conislocal = false WHERE conrelid = " + child +
                    " AND contype = 'c' AND conname IN (" + checks + "); ";
        body += "ELSE RAISE WARNING '%', " +
                line_literal("the inherited columns and checks of table " + name +
                             " are restored as its own: only a superuser can mark them inherited") +
                "; END IF; END";
        return "DO LANGUAGE plqxsql " + line_literal(body) + ";\n";
    }

    void dump_table(const Rows &rows, int i, const std::vector<std::string> &parents)
    {
        const char *oid = rows.get(i, "oid");
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        Rows cols(columns_of(oid));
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

        preset_relation(oid);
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
        if (own_order) {
            for (const std::string &p : parents)
                emit("ALTER TABLE ONLY " + name + " INHERIT " + p + ";\n");
            emit(inherited_only(oid, name));
        }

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
            emit_privileges(rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
        emit_column_options_and_privileges(cols, name, rows.get(i, "owner"));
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
    void dump_tables(int)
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
                dump_table(rows, i, parents[i]);
                written[i] = true;
                done.insert(rows.get(i, "oid"));
                left--;
            }
            if (left == before)
                fail("the inheritance of the tables has a loop\n");
        }
    }

    /* Foreign tables: the relation and its row type keep their OIDs, the columns their numbers and options. */
    void dump_foreign_tables(int)
    {
        Rows rows(run(conn, std::string(relation_query_head) +
                                "WHERE c.relkind = 'f' AND " + user_object("c") + " AND " + user_namespace + " ORDER BY c.oid"));
        for (int i = 0; i < rows.count(); i++) {
            const char *oid = rows.get(i, "oid");
            std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
            Rows cols(columns_of(oid));
            Rows table(run(conn, std::string("SELECT s.srvname, f.ftoptions FROM qx_catalog.qx_foreign_table f "
                                             "JOIN qx_catalog.qx_foreign_server s ON s.oid = f.ftserver WHERE f.ftrelid = '") +
                                     oid + "'"));
            if (table.count() != 1)
                fail("foreign table %s has no server\n", name.c_str());
            begin_entry(Section::pre_data, "FOREIGN TABLE", rows.get(i, "nspname"), rows.get(i, "relname"),
                        rows.get(i, "owner"), "DROP FOREIGN TABLE IF EXISTS " + name + ";\n");
            tie("qx_class", oid);
            preset_relation(oid);
            emit("CREATE FOREIGN TABLE " + name + " " + column_list(cols) + " SERVER " + id(table.get(0, "srvname")) +
                 options_clause(table, 0, "ftoptions") + ";\n");
            drop_placeholders(cols, oid, "ALTER FOREIGN TABLE " + name + " DROP COLUMN ");
            for (int c = 0; c < cols.count(); c++) {
                if (cols.flag(c, "attisdropped"))
                    continue;
                std::string options = options_clause(cols, c, "attfdwoptions");
                if (!options.empty())
                    emit("ALTER FOREIGN TABLE " + name + " ALTER COLUMN " + id(cols.get(c, "attname")) + options + ";\n");
            }
            emit_owner("ALTER FOREIGN TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
            if (!rows.is_null(i, "relacl"))
                emit_privileges(rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
            emit_column_options_and_privileges(cols, name, rows.get(i, "owner"));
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
    enum ConstraintPart { all, checks, keys };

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

    void dump_constraints_and_indexes(int part)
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
    void dump_inheritance(int)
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

    void dump_sequence_ownership(int)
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
    void dump_views(int)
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
     * Default privileges: an entry for all of a role's schemas replaces the
     * built-in defaults, so they are revoked first; one for a schema only adds.
     */
    void dump_default_privileges(int)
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

    /*
     * Rules other than the ones that make views, after every relation they can
     * name, from the deparser's text; a disabled or replica rule keeps its
     * firing mode.
     */
    std::string rule_query(int)
    {
        return std::string("SELECT r.oid, n.nspname, c.relname, r.rulename, r.ev_enabled, o.rolname AS owner, "
                           "qx_catalog.qx_get_ruledef(r.oid) AS def "
                           "FROM qx_catalog.qx_rewrite r JOIN qx_catalog.qx_class c ON c.oid = r.ev_class "
                           "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                           "JOIN qx_catalog.qx_roles o ON o.oid = c.relowner "
                           "WHERE " + user_object("r") + " AND " + user_object("c") + " AND r.rulename <> '_RETURN' AND ") +
               user_namespace + " ORDER BY r.oid";
    }

    void create_rule(const Rows &rows, int i, const Named &o)
    {
        emit(without_end(rows.get(i, "def")) + ";\n");
        emit_firing_mode(rows, i, rows.get(i, "ev_enabled"), "RULE", o);
    }


    /*
     * Each extension's members, joined to it once they all exist. An array
     * type comes with its element type; members of kinds the dump does not
     * write are refused by the upgrade tool.
     */
    void dump_extension_members(int)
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

    /*
     * The comments on the user's objects, or (labels) their security labels
     * from the catalog of the same layout, an entry each after the object's;
     * the upgrade tool refuses comments on anything else.
     */
    void dump_comments(int labels)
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
     * Large objects: the upgrade carries over the metadata and data files
     * themselves; the script makes each object exist under its number and owner
     * all the same, so that it is complete on its own.
     */
    void dump_large_objects(int)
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
    void dump_extension_configuration(int)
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



    void lock_tables(const std::string &lock_wait_timeout)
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

    void read_database()
    {
        ZQclear(run(conn, "SET search_path = qx_catalog"));
        ZQclear(run(conn, "SET standard_conforming_strings = on"));
        /* Every real and double precision value written so that it reads back with the same bits. */
        ZQclear(run(conn, "SET extra_float_digits = 3"));
        user_namespace = "n.nspname !~ '^qx_' AND n.nspname <> 'information_schema'";
        if (!settings.schema_filter.empty())
            user_namespace += " AND " + settings.schema_filter;
        /*
         * The upgrade's order. A logical dump reads the same kinds in the same
         * order but that -t keeps to the chosen tables and what hangs on them
         * (the steps of everything are left out), and -n (like -t) leaves out
         * what lies outside every schema (outside_schemas). The checks that
         * call the user's functions wait for the functions on row types; keys,
         * indexes, triggers and rules go after the data.
         */
        static const Step upgrade[] = {
            {K::schema}, {K::extension}, {K::collation}, {K::enum_type}, {K::shell_type}, {K::function, support},
            {K::language}, {K::base_type}, {K::domain}, {K::composite}, {K::range}, {K::function, before_tables},
            {K::operator_, 0}, {K::cast, 0}, {K::conversion}, {K::text_search}, {K::foreign_data}, {K::sequence},
            {K::table}, {K::foreign_table}, {K::function, after_tables}, {K::operator_, 1}, {K::shell_operator},
            {K::cast, 1}, {K::operator_families}, {K::aggregate}, {K::constraint, all}, {K::inheritance},
            {K::sequence_owner}, {K::view}, {K::rule}, {K::trigger}, {K::large_object}, {K::extension_member},
            {K::comment}, {K::comment, 1, labels},
            /* Last, so that no object of the script gets them. */
            {K::default_acl}};
        static const Step logical[] = {
            {K::schema, 0, everything}, {K::extension, 0, outside_schemas}, {K::member_acl, 0, outside_schemas},
            {K::collation, 0, everything}, {K::enum_type, 0, everything}, {K::shell_type, 0, everything},
            {K::function, support, everything}, {K::language, 0, outside_schemas}, {K::base_type, 0, everything},
            {K::domain, 0, everything}, {K::composite, 0, everything}, {K::range, 0, everything},
            {K::function, before_tables, everything}, {K::operator_, 0, everything}, {K::cast, 0, outside_schemas},
            {K::conversion, 0, everything}, {K::text_search, 0, everything}, {K::foreign_data, 0, outside_schemas},
            {K::sequence}, {K::table}, {K::foreign_table}, {K::function, after_tables, everything},
            {K::operator_, 1, everything}, {K::shell_operator, 0, everything}, {K::cast, 1, outside_schemas},
            {K::operator_families, 0, everything}, {K::aggregate, 0, everything}, {K::constraint, checks},
            {K::sequence_owner}, {K::view}, {K::large_object, 0, outside_schemas},
            {K::extension_data, 0, outside_schemas}, {K::constraint, keys}, {K::rule}, {K::trigger},
            /* Those on objects left out are left out with them (sort_entries). */
            {K::comment}, {K::comment, 1, labels}, {K::default_acl, 0, outside_schemas}};
        bool everything_read = !settings.tables_only;
        for (const Step &step : settings.binary_upgrade ? std::span<const Step>(upgrade) : std::span<const Step>(logical)) {
            bool wanted = step.scope == always || (step.scope == everything && everything_read) ||
                          (step.scope == outside_schemas && everything_read && settings.all_kinds) ||
                          (step.scope == labels && !settings.no_security_labels);
            if (wanted)
                dump(step.kind, step.pass);
        }
        if (settings.binary_upgrade)
            return;
        sort_entries(conn, entries);
    }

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

    int dump(K which, int pass = 0);
    /* Kinds written as one group, with one blank line after the group. */
    void dump_group(std::initializer_list<K> group, void (Reading::*then)() = nullptr);
    void dump_text_search(int)
    {
        dump_group({K::ts_parser, K::ts_template, K::ts_dict, K::ts_config});
    }
    void dump_foreign_data(int)
    {
        dump_group({K::wrapper, K::server, K::user_mapping});
    }
    void dump_operator_families(int)
    {
        dump_group({K::operator_family, K::operator_class}, &Reading::emit_loose_family_members);
    }

    /* The order of the kinds: each step reads a kind (one pass of it) where its scope says. */
    enum Scope { always, everything, outside_schemas, labels };
    struct Step {
        K kind;
        int pass;
        Scope scope;
    };
};

namespace {

using Reading = CatalogReader::Reading;

const Reading::KindRow kinds[] = {
    {Reading::K::schema, {.desc = "SCHEMA", .section = Section::pre_data, .catalog = "qx_namespace", .query = &Reading::schema_query,
                 .create = &Reading::create_schema, .alter = "SCHEMA", .acl = "SCHEMA", .acl_column = "nspacl",
                 .name_column = "nspname"}},
    {Reading::K::collation, {.desc = "COLLATION", .section = Section::pre_data, .catalog = "qx_collation",
                    .query = &Reading::collation_query, .create = &Reading::create_collation, .alter = "COLLATION", .in_schema = true,
                    .name_column = "collname", .blank = Reading::after_kind}},
    {Reading::K::conversion, {.desc = "CONVERSION", .section = Section::pre_data, .catalog = "qx_conversion",
                     .query = &Reading::conversion_query, .create = &Reading::create_conversion, .alter = "CONVERSION", .in_schema = true,
                     .name_column = "conname", .blank = Reading::after_kind}},
    {Reading::K::ts_parser, {.desc = "TEXT SEARCH PARSER", .section = Section::pre_data, .catalog = "qx_ts_parser",
                    .query = &Reading::ts_parser_query, .create = &Reading::create_ts_parser, .in_schema = true, .name_column = "prsname",
                    .drop_word = "TEXT SEARCH PARSER"}},
    {Reading::K::ts_template, {.desc = "TEXT SEARCH TEMPLATE", .section = Section::pre_data, .catalog = "qx_ts_template",
                      .query = &Reading::ts_template_query, .create = &Reading::create_ts_template, .in_schema = true,
                      .name_column = "tmplname", .drop_word = "TEXT SEARCH TEMPLATE"}},
    {Reading::K::ts_dict, {.desc = "TEXT SEARCH DICTIONARY", .section = Section::pre_data, .catalog = "qx_ts_dict",
                  .query = &Reading::ts_dict_query, .create = &Reading::create_ts_dict, .alter = "TEXT SEARCH DICTIONARY",
                  .in_schema = true, .name_column = "dictname"}},
    {Reading::K::ts_config, {.desc = "TEXT SEARCH CONFIGURATION", .section = Section::pre_data, .catalog = "qx_ts_config",
                    .query = &Reading::ts_config_query, .create = &Reading::create_ts_config, .alter = "TEXT SEARCH CONFIGURATION",
                    .in_schema = true, .name_column = "cfgname"}},
    {Reading::K::enum_type, {.desc = "TYPE", .section = Section::pre_data, .catalog = "qx_type", .query = &Reading::enum_query,
                    .create = &Reading::create_enum, .alter = "TYPE", .acl = "TYPE", .acl_column = "typacl", .in_schema = true,
                    .name_column = "typname", .blank = Reading::after_owner}},
    {Reading::K::language, {.desc = "PROCEDURAL LANGUAGE", .section = Section::pre_data, .catalog = "qx_language",
                   .query = &Reading::language_query, .create = &Reading::create_language, .alter = "LANGUAGE", .acl = "LANGUAGE",
                   .acl_column = "lanacl", .name_column = "lanname", .blank = Reading::after_kind}},
    {Reading::K::base_type, {.desc = "TYPE", .section = Section::pre_data, .catalog = "qx_type", .query = &Reading::base_type_query,
                    .create = &Reading::create_base_type, .alter = "TYPE", .acl = "TYPE", .acl_column = "typacl",
                    .in_schema = true, .name_column = "typname", .blank = Reading::after_object,
                    .identify = &Reading::base_type_names}},
    {Reading::K::domain, {.desc = "DOMAIN", .section = Section::pre_data, .catalog = "qx_type", .query = &Reading::domain_query,
                 .create = &Reading::create_domain, .alter = "DOMAIN", .acl = "DOMAIN", .acl_column = "typacl",
                 .in_schema = true, .name_column = "typname", .blank = Reading::after_owner}},
    {Reading::K::composite, {.desc = "TYPE", .section = Section::pre_data, .catalog = "qx_type", .query = &Reading::composite_query,
                    .create = &Reading::create_composite, .alter = "TYPE", .acl = "TYPE", .acl_column = "typacl",
                    .in_schema = true, .name_column = "typname", .blank = Reading::after_owner}},
    {Reading::K::range, {.desc = "TYPE", .section = Section::pre_data, .catalog = "qx_type", .query = &Reading::range_query,
                .create = &Reading::create_range, .alter = "TYPE", .acl = "TYPE", .acl_column = "typacl", .in_schema = true,
                .name_column = "typname", .blank = Reading::after_owner}},
    {Reading::K::function, {.desc = "FUNCTION", .section = Section::pre_data, .catalog = "qx_proc", .query = &Reading::function_query,
                   .create = &Reading::create_function, .alter = "FUNCTION", .acl = "FUNCTION", .acl_column = "proacl",
                   .in_schema = true, .blank = Reading::after_object, .identify = &Reading::function_names}},
    {Reading::K::aggregate, {.desc = "AGGREGATE", .section = Section::pre_data, .catalog = "qx_proc", .query = &Reading::aggregate_query,
                    .create = &Reading::create_aggregate, .alter = "AGGREGATE", .acl = "FUNCTION", .acl_column = "proacl",
                    .in_schema = true, .blank = Reading::after_object, .identify = &Reading::aggregate_names}},
    {Reading::K::operator_, {.desc = "OPERATOR", .section = Section::pre_data, .catalog = "qx_operator", .query = &Reading::operator_query,
                    .create = &Reading::create_operator, .alter = "OPERATOR", .in_schema = true, .blank = Reading::after_owner,
                    .identify = &Reading::operator_names}},
    {Reading::K::cast, {.desc = "CAST", .section = Section::pre_data, .catalog = "qx_cast", .query = &Reading::cast_query,
               .create = &Reading::create_cast, .blank = Reading::after_kind, .identify = &Reading::cast_names}},
    {Reading::K::operator_family, {.desc = "OPERATOR FAMILY", .section = Section::pre_data, .catalog = "qx_opfamily",
                          .query = &Reading::operator_family_query, .create = &Reading::create_operator_family, .alter = "OPERATOR FAMILY",
                          .in_schema = true, .name_column = "opfname", .identify = &Reading::with_method_names}},
    {Reading::K::operator_class, {.desc = "OPERATOR CLASS", .section = Section::pre_data, .catalog = "qx_opclass",
                         .query = &Reading::operator_class_query, .create = &Reading::create_operator_class, .alter = "OPERATOR CLASS",
                         .in_schema = true, .name_column = "opcname", .identify = &Reading::with_method_names}},
    {Reading::K::wrapper, {.desc = "FOREIGN DATA WRAPPER", .section = Section::pre_data, .catalog = "qx_foreign_data_wrapper",
                  .query = &Reading::wrapper_query, .create = &Reading::create_wrapper, .alter = "FOREIGN DATA WRAPPER",
                  .acl = "FOREIGN DATA WRAPPER", .acl_column = "fdwacl", .name_column = "fdwname"}},
    {Reading::K::server, {.desc = "SERVER", .section = Section::pre_data, .catalog = "qx_foreign_server", .query = &Reading::server_query,
                 .create = &Reading::create_server, .alter = "SERVER", .acl = "FOREIGN SERVER", .acl_column = "srvacl",
                 .name_column = "srvname"}},
    {Reading::K::user_mapping, {.desc = "USER MAPPING", .section = Section::pre_data, .catalog = "qx_user_mapping",
                       .query = &Reading::user_mapping_query, .create = &Reading::create_user_mapping, .identify = &Reading::user_mapping_names}},
    {Reading::K::sequence, {.desc = "SEQUENCE", .section = Section::pre_data, .catalog = "qx_class", .query = &Reading::sequence_query,
                   .create = &Reading::create_sequence, .alter = "TABLE", .acl = "SEQUENCE", .acl_column = "relacl",
                   .in_schema = true, .name_column = "relname", .drop_word = "SEQUENCE", .blank = Reading::after_object,
                   .after = &Reading::add_sequence_data}},
    {Reading::K::trigger, {.desc = "TRIGGER", .section = Section::post_data, .catalog = "qx_trigger", .query = &Reading::trigger_query,
                  .create = &Reading::create_trigger, .in_schema = true, .name_column = "tgname", .drop_word = "TRIGGER",
                  .blank = Reading::after_kind, .identify = &Reading::on_table_names}},
    {Reading::K::rule, {.desc = "RULE", .section = Section::post_data, .catalog = "qx_rewrite", .query = &Reading::rule_query,
               .create = &Reading::create_rule, .in_schema = true, .name_column = "rulename", .drop_word = "RULE",
               .blank = Reading::after_kind, .identify = &Reading::on_table_names}},
    /*
     * Kinds with functions of their own: extensions (CREATE EXTENSION, or
     * recorded empty for the upgrade), their members' privileges, members and
     * configuration rows; shell types and operators (two kinds of row, or
     * only an owner); the groups with one blank line after them; tables (in
     * inheritance order, with their columns and data entries), foreign
     * tables (columns and their options), constraints and indexes (three
     * parts, by section), inheritance and sequence ownership (no object of
     * their own); views (ordered by their bodies, with stand-ins); large
     * objects (and their data); comments and labels; default privileges.
     */
    {Reading::K::extension, {.own = &Reading::dump_extensions}},
    {Reading::K::member_acl, {.own = &Reading::dump_member_privileges}},
    {Reading::K::shell_type, {.own = &Reading::dump_shell_types}},
    {Reading::K::text_search, {.own = &Reading::dump_text_search}},
    {Reading::K::foreign_data, {.own = &Reading::dump_foreign_data}},
    {Reading::K::table, {.own = &Reading::dump_tables}},
    {Reading::K::foreign_table, {.own = &Reading::dump_foreign_tables}},
    {Reading::K::shell_operator, {.own = &Reading::dump_shell_operators}},
    {Reading::K::operator_families, {.own = &Reading::dump_operator_families}},
    {Reading::K::constraint, {.own = &Reading::dump_constraints_and_indexes}},
    {Reading::K::inheritance, {.own = &Reading::dump_inheritance}},
    {Reading::K::sequence_owner, {.own = &Reading::dump_sequence_ownership}},
    {Reading::K::view, {.own = &Reading::dump_views}},
    {Reading::K::large_object, {.own = &Reading::dump_large_objects}},
    {Reading::K::extension_data, {.own = &Reading::dump_extension_configuration}},
    {Reading::K::extension_member, {.own = &Reading::dump_extension_members}},
    {Reading::K::comment, {.own = &Reading::dump_comments}},
    {Reading::K::default_acl, {.own = &Reading::dump_default_privileges}},
};

} // namespace

int Reading::dump(K which, int pass)
{
    for (const KindRow &k : kinds) {
        if (k.which != which)
            continue;
        if (k.kind.own == nullptr)
            return dump_kind(k.kind, pass);
        (this->*k.kind.own)(pass);
        return 0;
    }
    fail("no kind %d\n", static_cast<int>(which));
}

void Reading::dump_group(std::initializer_list<K> group, void (Reading::*then)())
{
    int count = 0;
    for (K which : group)
        count += dump(which);
    if (then != nullptr)
        (this->*then)();
    if (count > 0)
        emit("\n");
}

CatalogReader::CatalogReader(ZQconn *conn, const Settings &settings) : reading_(std::make_unique<Reading>(conn, settings)) {}

CatalogReader::~CatalogReader() = default;

Entry &CatalogReader::begin_entry(Section section, const std::string &desc, const std::string &nspname,
                                  const std::string &tag, const std::string &owner, const std::string &drop)
{
    return reading_->begin_entry(section, desc, nspname, tag, owner, drop);
}

void CatalogReader::emit(const std::string &text)
{
    reading_->emit(text);
}

void CatalogReader::lock_tables(const std::string &lock_wait_timeout)
{
    reading_->lock_tables(lock_wait_timeout);
}

void CatalogReader::read_database()
{
    reading_->read_database();
}

std::vector<Entry> CatalogReader::take_entries()
{
    return reading_->take_entries();
}

} // namespace dumpcat
