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
 *
 * This file holds the shared helpers, the reader's core (entries, owners,
 * privileges, the one way most kinds are read) and the order of the kinds;
 * each family of kinds is read in a file of its own (dumpcatalog_*.cpp,
 * declared in dumpcatalog_reading.h).
 */
#include "corvex_fe.h"

#include "dumpcatalog_reading.h"
#include "dumpsort.h"

#include "port/sprompt.h"
#include "fe_utils/string_utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace dumpcat {

const char *progname = "qx_dump";

std::string vformat_text(const char *fmt, va_list ap)
{
    char *text = nullptr;
    int n = vasprintf(&text, fmt, ap);
    std::string message = n >= 0 ? std::string(text, static_cast<size_t>(n)) : std::string(fmt);
    free(text);
    return message;
}

void fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string message = vformat_text(fmt, ap);
    va_end(ap);
    throw ProgramError(message);
}

int run_program(const std::function<int()> &body)
{
    try {
        return body();
    } catch (const ProgramError &e) {
        if (e.shown() == ProgramError::Shown::named)
            fprintf(stderr, "%s: %s", progname, e.text().c_str());
        else if (e.shown() == ProgramError::Shown::plain)
            fputs(e.text().c_str(), stderr);
        return e.status();
    }
}

void note(const CommonOptions &options, const char *fmt, ...)
{
    if (!options.verbose)
        return;
    fprintf(stderr, "%s: ", progname);
    va_list ap;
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

std::string grant_statements(ZQconn *conn, const Settings &settings, const char *acl, const std::string &prefix,
                             const std::string &on, const std::string &owner, bool revoke_first, const std::string &column)
{
    if (settings.common.no_privileges || acl == nullptr || acl[0] == '\0')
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

std::string shared_comment_statements(ZQconn *conn, const std::vector<SharedKind> &kinds, bool labels)
{
    std::string sql;
    for (const SharedKind &k : kinds)
        sql += (sql.empty() ? "" : " UNION ALL ") + std::string("SELECT '") + k.word +
               " ' || qx_catalog.quote_ident(o." + k.name_column + ") AS target, " +
               (labels ? "d.provider" : "NULL::qx_catalog.text") + " AS provider, " +
               (labels ? "d.label" : "d.description") + " AS text FROM qx_catalog." +
               (labels ? "qx_shseclabel" : "qx_shdescription") + " d JOIN qx_catalog." + k.catalog +
               " o ON o.oid = d.objoid WHERE d.classoid = 'qx_catalog." + k.catalog + "'::qx_catalog.regclass AND (" +
               k.rows + ")";
    if (sql.empty())
        return "";
    Rows rows(run(conn, sql + " ORDER BY 1, 2"));
    std::string statements;
    for (int i = 0; i < rows.count(); i++)
        statements += (labels ? "SECURITY LABEL FOR " + id(rows.get(i, "provider")) + " ON " : std::string("COMMENT ON ")) +
                      rows.get(i, "target") + " IS " + line_literal(rows.get(i, "text")) + ";\n";
    return statements;
}

std::string database_properties(ZQconn *conn, const Settings &settings)
{
    std::string statements = setting_statements(conn, "s.setdatabase = (SELECT b.oid FROM qx_catalog.qx_database b "
                                                      "WHERE b.datname = qx_catalog.current_database())");
    const std::vector<SharedKind> itself{{"DATABASE", "qx_database", "datname", "o.datname = qx_catalog.current_database()"}};
    statements += shared_comment_statements(conn, itself, false);
    if (!settings.no_security_labels)
        statements += shared_comment_statements(conn, itself, true);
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

/* A deparsed statement or body without its closing semicolon and trailing blanks, to be ended by the dump. */
std::string Reading::without_end(std::string text)
{
    while (!text.empty() && (text.back() == ';' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

/* Owner statements go apart in a logical dump, for a restore that leaves them out. */
void Reading::emit_owner(const std::string &text)
{
    if (settings.common.no_owner)
        return;
    if (settings.binary_upgrade)
        emit(text);
    else if (!entries.empty())
        entries.back().owner_defn += text.substr(0, text.find(";\n") + 2);
}

void Reading::preset(const char *function, const char *oid)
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
std::string Reading::user_object(const char *alias)
{
    std::string a = alias;
    std::string cond = a + ".oid >= 16384";
    if (settings.binary_upgrade)
        return cond;
    /*
     * The members are read once, into a hash: a probe per object by its oid
     * alone has no index to use (the dependency index leads with the
     * catalog) and would scan every dependency.
     */
    cond += " AND " + a + ".oid NOT IN (SELECT xd.objid FROM qx_catalog.qx_depend xd WHERE xd.deptype = 'e')";
    if (a == "c" && !settings.relation_filter.empty())
        cond += " AND " + settings.relation_filter;
    return cond;
}

Entry &Reading::begin_entry(Section section, const std::string &desc, const std::string &nspname,
                            const std::string &tag, const std::string &owner, const std::string &drop)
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

void Reading::emit(const std::string &text)
{
    if (entries.empty())
        begin_entry(Section::pre_data, "COMMENT", "", "", "");
    entries.back().defn += text;
}

void Reading::tie(const char *catalog, const std::string &oid, bool need)
{
    if (entries.empty())
        return;
    Entry &e = entries.back();
    (need ? e.needs : e.objects).push_back(std::string(catalog) + ":" + oid);
}

std::vector<Entry> Reading::take_entries()
{
    std::vector<Entry> taken;
    taken.swap(entries);
    return taken;
}

/* Privilege statements go apart in a logical dump, for a restore that leaves them out. */
void Reading::emit_acl(const std::string &text)
{
    if (settings.binary_upgrade || entries.empty())
        emit(text);
    else
        entries.back().acl_defn += text;
}

void Reading::emit_grants(const char *acl, const std::string &prefix, const std::string &on, const std::string &owner,
                          bool revoke_first, const std::string &column)
{
    std::string grants = grant_statements(conn, settings, acl, prefix, on, owner, revoke_first, column);
    if (!grants.empty())
        emit_acl(grants);
}

/* The privileges of an object with an access list; one without keeps the defaults it gets when it is created. */
void Reading::emit_privileges(const char *acl, const std::string &kind, const std::string &object,
                              const std::string &owner)
{
    emit_grants(acl, "", kind + " " + object, owner, true);
}

/* " OPTIONS (name 'value', ...)" for an options array of "name=value" items, empty when there is none. */
std::string Reading::options_clause(const Rows &rows, int row, const char *column)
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

/* The names of the defaults: the name column, with its schema for a kind in schemas. */
Reading::Named Reading::named(const Kind &kind, const Rows &rows, int i)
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
int Reading::dump_kind(const Kind &kind, int pass)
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
std::string Reading::in_schemas(const std::string &columns, const char *catalog, const char *alias,
                                const char *namespace_column, const char *owner_column, const std::string &joins,
                                const std::string &where)
{
    std::string a = alias;
    return "SELECT " + a + ".oid, n.nspname, " + (owner_column != nullptr ? "r.rolname AS owner, " : "") + columns +
           " FROM qx_catalog." + catalog + " " + a + " JOIN qx_catalog.qx_namespace n ON n.oid = " + a + "." +
           namespace_column + " " + joins +
           (owner_column != nullptr ? "JOIN qx_catalog.qx_roles r ON r.oid = " + a + "." + owner_column + " " : "") +
           "WHERE " + where + user_object(alias) + " AND " + user_namespace + " ORDER BY " + a + ".oid";
}

void Reading::read_database()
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

void Reading::dump_text_search(int)
{
    dump_group({K::ts_parser, K::ts_template, K::ts_dict, K::ts_config});
}

void Reading::dump_foreign_data(int)
{
    dump_group({K::wrapper, K::server, K::user_mapping});
}

void Reading::dump_operator_families(int)
{
    dump_group({K::operator_family, K::operator_class}, &Reading::emit_loose_family_members);
}


namespace {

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
