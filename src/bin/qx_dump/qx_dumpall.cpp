/*
 * qx_dumpall: a whole cluster as one script. The roles with their
 * memberships and settings, the tablespaces, and each database's CREATE
 * DATABASE with its settings and a plain dump of its objects and data,
 * reached through \connect. Its binary-upgrade form (--schema-only
 * --binary-upgrade) is the schema dump that the upgrade tool restores into
 * a new cluster: objects keep their identifiers and no data is written (the
 * upgrade carries over the relation files).
 */
#include "corvex_fe.h"

#include "dumpcatalog.h"
#include "dumpoptions.h"
#include "dumpoutput.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

using namespace dumpcat;

namespace {

/* The options, which every part of the dump reads. */
Settings settings;
FILE *out = nullptr;

void put(const std::string &text)
{
    write_output(out, text.data(), text.size());
}

/*
 * The global part's statements so far, and its privileges, which a
 * logical dump writes after them; flush_entries() writes both out.
 */
std::string pending, pending_privileges;

void emit(const std::string &text)
{
    pending += text;
}

void emit_privileges(ZQconn *conn, const char *acl, const std::string &kind, const std::string &object,
                     const std::string &owner)
{
    (settings.binary_upgrade ? pending : pending_privileges) +=
        grant_statements(conn, settings, acl, "", kind + " " + object, owner, true);
}

void flush_entries()
{
    put(pending + pending_privileges);
    pending.clear();
    pending_privileges.clear();
}

void emit_owner(const std::string &text)
{
    if (!settings.common.no_owner)
        emit(text);
}

/* ---- The global part: roles, memberships, databases. ---- */

void dump_roles(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT oid, rolname, rolsuper, rolinherit, rolcreaterole, roldbadd, rolcanlogin, "
                        "rolreplication, rolconnlimit, rolpassword, rolvaliduntil, rolname = current_user AS is_current "
                        "FROM qx_catalog.qx_authid ORDER BY rolname"));
    emit("--\n-- Roles\n--\n\n");
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "rolname"));
        if (settings.binary_upgrade)
            emit("SELECT binary_upgrade.set_next_qx_authid_oid('" + std::string(rows.get(i, "oid")) +
                 "'::qx_catalog.oid);\n");
        /* The role restoring a logical dump exists already. */
        if (settings.binary_upgrade || !rows.flag(i, "is_current"))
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
                        "d.datcollate, d.datctype, d.datistemplate, d.datallowconn, d.datconnlimit, d.datacl, t.spcname "
                        "FROM qx_catalog.qx_database d LEFT JOIN qx_catalog.qx_authid r ON r.oid = d.datdba "
                        "LEFT JOIN qx_catalog.qx_tablespace t ON t.oid = d.dattablespace "
                        "ORDER BY d.datname"));
    std::vector<std::string> names;
    std::string moves;
    emit("--\n-- Databases\n--\n\n");
    for (int i = 0; i < rows.count(); i++) {
        std::string name = rows.get(i, "datname");
        if (name == "template0")
            continue;
        names.push_back(name);
        std::string qname = id(name);
        /* The tablespaces are made before the databases (the upgrade's script makes none). */
        const char *space = rows.get(i, "spcname");
        bool own_space = !settings.binary_upgrade && !rows.is_null(i, "spcname") && strcmp(space, "qx_default") != 0;
        if (!made_by_mkcluster(name)) {
            emit("CREATE DATABASE " + qname + " WITH TEMPLATE = template0" +
                 (settings.common.no_owner ? std::string() : " OWNER = " + id(rows.get(i, "owner"))) + " ENCODING = " + literal(rows.get(i, "encoding")) + " LC_COLLATE = " +
                 literal(rows.get(i, "datcollate")) + " LC_CTYPE = " + literal(rows.get(i, "datctype")) +
                 (own_space ? " TABLESPACE = " + id(space) : std::string()) + ";\n");
        } else {
            emit_owner("ALTER DATABASE " + qname + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
            /* Moved from a session of another database, once nothing else runs in it. */
            if (own_space)
                moves += connect_line(name == "template1" ? "corvex" : "template1") + "ALTER DATABASE " + qname +
                         " SET TABLESPACE " + id(space) + ";\n\n";
        }
        if (strcmp(rows.get(i, "datconnlimit"), "-1") != 0)
            emit("ALTER DATABASE " + qname + " CONNECTION LIMIT " + rows.get(i, "datconnlimit") + ";\n");
        if (!made_by_mkcluster(name) && rows.flag(i, "datistemplate"))
            emit("UPDATE qx_catalog.qx_database SET datistemplate = true WHERE datname = " + literal(name) + ";\n");
        if (!rows.is_null(i, "datacl"))
            emit_privileges(conn, rows.get(i, "datacl"), "DATABASE", qname, rows.get(i, "owner"));
    }
    emit("\n" + moves);
    return names;
}

/*
 * The roles' own settings. They end the script, so that no session of the
 * restore runs under them (a role's transactions set read-only, say). A
 * database's settings, and its roles' settings in it, go with the database
 * (see database_properties).
 */
void dump_settings(ZQconn *conn)
{
    emit(setting_statements(conn, "s.setdatabase = 0"));
}

/*
 * The comments and security labels on the roles and tablespaces the script
 * makes: a part written alone (-r, -t) has those of its own objects only.
 * A database's are set from inside it (see database_properties).
 */
void dump_shared_comments(ZQconn *conn)
{
    std::vector<SharedKind> kinds;
    if (!settings.tablespaces_only)
        kinds.push_back({"ROLE", "qx_authid", "rolname"});
    if (!settings.roles_only)
        kinds.push_back({"TABLESPACE", "qx_tablespace", "spcname"});
    for (bool labels : {false, true}) {
        std::string statements = shared_comment_statements(conn, kinds, labels);
        if (!statements.empty())
            emit(statements + "\n");
    }
}

/* Tablespaces other than the built-in ones, each with its location. */
void dump_tablespaces(ZQconn *conn)
{
    Rows rows(run(conn, "SELECT t.spcname, r.rolname AS owner, qx_catalog.qx_tablespace_location(t.oid) AS location, "
                        "t.spcacl FROM qx_catalog.qx_tablespace t JOIN qx_catalog.qx_authid r ON r.oid = t.spcowner "
                        "WHERE t.spcname !~ '^qx_' ORDER BY t.spcname"));
    if (rows.count() > 0)
        emit("--\n-- Tablespaces\n--\n\n");
    for (int i = 0; i < rows.count(); i++) {
        std::string name = id(rows.get(i, "spcname"));
        emit("CREATE TABLESPACE " + name + (settings.common.no_owner ? std::string() : " OWNER " + id(rows.get(i, "owner"))) +
             " LOCATION " +
             literal(rows.get(i, "location")) + ";\n");
        if (!rows.is_null(i, "spcacl"))
            emit_privileges(conn, rows.get(i, "spcacl"), "TABLESPACE", name, rows.get(i, "owner"));
    }
    if (rows.count() > 0)
        emit("\n");
}

/* For --clean: the databases, tablespaces and roles dropped before they are made again. */
void dump_drops(ZQconn *conn)
{
    if (!settings.roles_only && !settings.tablespaces_only && !settings.globals_only) {
        Rows dbs(run(conn, "SELECT datname FROM qx_catalog.qx_database WHERE datname NOT IN "
                           "('template0', 'template1', 'corvex') ORDER BY datname"));
        for (int i = 0; i < dbs.count(); i++)
            emit("DROP DATABASE IF EXISTS " + id(dbs.get(i, "datname")) + ";\n");
    }
    if (!settings.roles_only) {
        Rows spcs(run(conn, "SELECT spcname FROM qx_catalog.qx_tablespace WHERE spcname !~ '^qx_' ORDER BY spcname"));
        for (int i = 0; i < spcs.count(); i++)
            emit("DROP TABLESPACE IF EXISTS " + id(spcs.get(i, "spcname")) + ";\n");
    }
    if (!settings.tablespaces_only) {
        Rows roles(run(conn, "SELECT rolname FROM qx_catalog.qx_authid WHERE rolname <> current_user ORDER BY rolname"));
        for (int i = 0; i < roles.count(); i++)
            emit("DROP ROLE IF EXISTS " + id(roles.get(i, "rolname")) + ";\n");
    }
    emit("\n");
}

/* One database of a binary-upgrade dump, under its old identifiers. */
void dump_database_for_upgrade(const std::string &dbname)
{
    note(settings.common, "dumping database \"%s\"\n", dbname.c_str());
    ZQconn *conn = connect_db(settings.common.conn, dbname);
    put(connect_line(dbname));
    const char *encoding = ZQparameterStatus(conn, "client_encoding");
    if (encoding != nullptr)
        put("SET client_encoding = " + literal(encoding) + ";\n");
    put("SET standard_conforming_strings = on;\n"
        "SET check_function_bodies = false;\n"
        "SET client_min_messages = warning;\n"
        "SET search_path = qx_catalog;\n\n");
    put(database_properties(conn, settings));
    CatalogReader reader(conn, settings);
    reader.read_database();
    for (const Entry &e : reader.take_entries())
        put(e.defn + e.owner_defn + e.acl_defn);
    ZQfinish(conn);
}

/* One database of a logical dump: its objects and data, read in one snapshot. */
void dump_database_logical(const std::string &dbname)
{
    note(settings.common, "dumping database \"%s\"\n", dbname.c_str());
    ZQconn *conn = connect_db(settings.common.conn, dbname);
    ZQclear(run(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    ZQclear(run(conn, "SET search_path = qx_catalog"));
    CatalogReader reader(conn, settings);
    reader.lock_tables("");
    reader.read_database();
    std::vector<Entry> entries = reader.take_entries();
    set_data_style(entries, settings.style);
    put(connect_line(dbname));
    Selection sel(settings.common);
    ScriptOptions so;
    /* Its properties are text in its own encoding: they are set from inside it, as qx_dump -C does. */
    if (!settings.common.data_only) {
        Entry properties;
        properties.desc = kDatabaseInsideDesc;
        properties.tag = dbname;
        properties.defn = database_properties(conn, settings);
        entries.push_back(std::move(properties));
        so.properties = true;
    }
    const char *encoding = ZQparameterStatus(conn, "client_encoding");
    so.encoding = encoding != nullptr ? encoding : "";
    write_script(out, entries, sel, so, [&](const Entry &e, FILE *f) {
        read_entry_data(conn, e, settings.style, [&](const char *data, size_t len) { write_output(f, data, len); });
    });
    ZQclear(run(conn, "COMMIT"));
    ZQfinish(conn);
}

/* qx_dumpall's options, each with its help and what it does. */
CommandLine command_line()
{
    CommonOptions &common = settings.common;
    return {"extracts a Corvex database cluster into an SQL script file.",
            "[OPTION]...",
            {{"General options:",
              31,
              {{"file", 'f', "FILENAME", "output file name", set_text(common.file)},
               {"verbose", 'v', nullptr, "verbose mode", set_flag(common.verbose)}}},
             {"Options controlling the output content:",
              31,
              {{"data-only", 'a', nullptr, "dump only the data, not the schema", set_flag(common.data_only)},
               {"clean", 'c', nullptr, "clean (drop) databases before recreating", set_flag(common.clean)},
               {"globals-only", 'g', nullptr, "dump only global objects, no databases", set_flag(settings.globals_only)},
               {"no-owner", 'O', nullptr, "skip restoration of object ownership", set_flag(common.no_owner)},
               {"roles-only", 'r', nullptr, "dump only roles, no databases or tablespaces", set_flag(settings.roles_only)},
               {"schema-only", 's', nullptr, "dump only the schema, no data", set_flag(common.schema_only)},
               {"tablespaces-only", 't', nullptr, "dump only tablespaces, no databases or roles",
                set_flag(settings.tablespaces_only)},
               {"no-privileges", 'x', nullptr, "do not dump privileges (grant/revoke)", set_flag(common.no_privileges)},
               {"binary-upgrade", 0, nullptr, "for use by the upgrade tool only (with --schema-only)",
                set_flag(settings.binary_upgrade)},
               {"column-inserts", 0, nullptr, "dump data as INSERT commands with column names",
                set_value(settings.style, DataStyle::column_inserts)},
               {"inserts", 0, nullptr, "dump data as INSERT commands, rather than COPY",
                set_value(settings.style, DataStyle::inserts)}}}},
            nullptr};
}

} // namespace

static int dumpall_main(int argc, char *argv[])
{
    progname = "qx_dumpall";
    optind = parse_command_line(argc, argv, command_line(), settings.common);
    if (optind < argc)
        fail("too many command-line arguments (first is \"%s\")\n", argv[optind]);
    if (settings.binary_upgrade && !settings.common.schema_only)
        fail("the binary-upgrade dump is a schema dump: --binary-upgrade needs --schema-only\n");
    check_sections(settings.common, false);
    if (settings.globals_only + settings.roles_only + settings.tablespaces_only > 1)
        fail("options -g/--globals-only, -r/--roles-only and -t/--tablespaces-only cannot be used together\n");

    OutputFile output;
    out = output.open(settings.common.file);

    ZQconn *conn = connect_db(settings.common.conn, "template1");
    check_server_version(conn);
    ZQclear(run(conn, "SET search_path = qx_catalog"));
    ZQclear(run(conn, "SET standard_conforming_strings = on"));
    if (settings.binary_upgrade) {
        put("--\n-- Corvex cluster schema for a binary upgrade\n--\n\n"
            "SET standard_conforming_strings = on;\n"
            "SET client_min_messages = warning;\n\n");
        dump_roles(conn);
        std::vector<std::string> databases = dump_databases(conn);
        dump_shared_comments(conn);
        flush_entries();
        ZQfinish(conn);
        for (const std::string &db : databases)
            dump_database_for_upgrade(db);
        conn = connect_db(settings.common.conn, "template1");
        ZQclear(run(conn, "SET search_path = qx_catalog"));
        put("\\connect template1\n\nSET default_transaction_read_only = off;\n\n--\n-- Settings of roles\n--\n\n");
        dump_settings(conn);
        flush_entries();
        ZQfinish(conn);
    } else {
        put("--\n-- Corvex database cluster dump\n--\n\n"
            "SET standard_conforming_strings = on;\n"
            "SET client_min_messages = warning;\n\n");
        if (settings.common.clean && !settings.common.data_only)
            dump_drops(conn);
        std::vector<std::string> databases;
        if (!settings.common.data_only) {
            if (!settings.tablespaces_only)
                dump_roles(conn);
            if (!settings.roles_only)
                dump_tablespaces(conn);
        }
        bool with_databases = !settings.globals_only && !settings.roles_only && !settings.tablespaces_only;
        if (with_databases && !settings.common.data_only)
            databases = dump_databases(conn);
        else if (with_databases) {
            Rows rows(run(conn, "SELECT datname FROM qx_catalog.qx_database WHERE datallowconn ORDER BY datname"));
            for (int i = 0; i < rows.count(); i++)
                databases.push_back(rows.get(i, "datname"));
        }
        if (!settings.common.data_only)
            dump_shared_comments(conn);
        flush_entries();
        ZQfinish(conn);
        for (const std::string &db : databases)
            if (db != "template0")
                dump_database_logical(db);
        /* Last, so that no session of the restore runs under them. */
        if (!settings.common.data_only && !settings.tablespaces_only) {
            conn = connect_db(settings.common.conn, "template1");
            ZQclear(run(conn, "SET search_path = qx_catalog"));
            /* template1's own settings are set by now. */
            emit("\\connect template1\n\nSET default_transaction_read_only = off;\n\n");
            dump_settings(conn);
            flush_entries();
            ZQfinish(conn);
        }
        /* Only a whole script ends so: one cut short is known by its missing end. */
        put("--\n-- Corvex database cluster dump complete\n--\n\n");
    }

    output.commit();
    return 0;
}

/* A fatal error ends the program here, with its message and status, once the destructors have cleaned up. */
int main(int argc, char *argv[])
{
    return run_program([&] { return dumpall_main(argc, argv); });
}
