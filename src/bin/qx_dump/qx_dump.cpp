/*
 * qx_dump: one database as a plain SQL script or as an archive for
 * qx_restore, read in one read-only snapshot while other sessions go on
 * writing.
 */
#include "corvex_fe.h"

#include "dumparchive.h"
#include "dumpcatalog.h"
#include "dumpoptions.h"
#include "dumpoutput.h"
#include "fe_utils/string_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <vector>

using namespace dumpcat;

namespace {

/* qx_dump's options, each with its help and what it does. */
CommandLine command_line(Settings &settings)
{
    CommonOptions &common = settings.common;
    return {"dumps a database as a text file or to other formats.",
            "[OPTION]... [DBNAME]",
            {{"General options:",
              31,
              {{"file", 'f', "FILENAME", "output file or directory name", set_text(common.file)},
               {"format", 'F', "c|d|t|p", "output file format (custom, directory, tar, plain text (default))",
                [&settings](const char *arg) {
                    std::string f = arg;
                    settings.archive = f == "p" || f == "plain" ? nullptr : find_archive_format(f);
                    if (settings.archive == nullptr && f != "p" && f != "plain")
                        fail("invalid output format \"%s\" specified\n", arg);
                }},
               {"verbose", 'v', nullptr, "verbose mode", set_flag(common.verbose)},
               {"compress", 'Z', "0-9", "compression level for compressed formats",
                [&settings](const char *arg) {
                    char *end = nullptr;
                    long level = strtol(arg, &end, 10);
                    if (end == arg || *end != '\0' || level < 0 || level > 9)
                        fail("compression level must be in range 0..9\n");
                    settings.compression = static_cast<int>(level);
                }},
               {"lock-wait-timeout", 0, "TIMEOUT", "fail after waiting TIMEOUT for a table lock",
                set_text(settings.lock_wait_timeout)}}},
             {"Options controlling the output content:",
              31,
              {{"data-only", 'a', nullptr, "dump only the data, not the schema", set_flag(common.data_only)},
               {"clean", 'c', nullptr, "clean (drop) database objects before recreating", set_flag(common.clean)},
               {"create", 'C', nullptr, "include commands to create database in dump", set_flag(common.create)},
               {"encoding", 'E', "ENCODING", "dump the data in encoding ENCODING", set_text(settings.encoding)},
               {"schema", 'n', "SCHEMA", "dump the named schema(s) only", add_to(settings.schemas)},
               {"exclude-schema", 'N', "SCHEMA", "do NOT dump the named schema(s)", add_to(settings.exclude_schemas)},
               {"no-owner", 'O', nullptr, "skip restoration of object ownership in plain-text format",
                set_flag(common.no_owner)},
               {"schema-only", 's', nullptr, "dump only the schema, no data", set_flag(common.schema_only)},
               {"table", 't', "TABLE", "dump the named table(s) only", add_to(settings.tables)},
               {"exclude-table", 'T', "TABLE", "do NOT dump the named table(s)", add_to(settings.exclude_tables)},
               {"no-privileges", 'x', nullptr, "do not dump privileges (grant/revoke)", set_flag(common.no_privileges)},
               {"no-acl", 0, nullptr, nullptr, set_flag(common.no_privileges)},
               {"column-inserts", 0, nullptr, "dump data as INSERT commands with column names",
                set_value(settings.style, DataStyle::column_inserts)},
               {"disable-triggers", 0, nullptr, "disable triggers during data-only restore",
                set_flag(common.disable_triggers)},
               {"inserts", 0, nullptr, "dump data as INSERT commands, rather than COPY",
                set_value(settings.style, DataStyle::inserts)},
               {"no-security-labels", 0, nullptr, "do not dump security label assignments",
                set_flag(settings.no_security_labels)},
               {"no-tablespaces", 0, nullptr, "do not dump tablespace assignments", set_flag(settings.no_tablespaces)},
               {"no-unlogged-table-data", 0, nullptr, "do not dump unlogged table data",
                set_flag(settings.no_unlogged_table_data)},
               {"quote-all-identifiers", 0, nullptr, "quote all identifiers, even if not key words",
                set_flag(quote_all_identifiers)},
               {"section", 0, "SECTION", "dump named section (pre-data, data, or post-data)", choose_section(common)},
               {"serializable-deferrable", 0, nullptr, "wait until the dump can run without anomalies",
                set_flag(settings.serializable_deferrable)}}}},
            "If no database name is supplied, then the QXDATABASE environment\n"
            "variable value is used.\n"};
}

/*
 * The schemas of the search path the session had before the dump set its
 * own, in their order: an unqualified table pattern matches the tables
 * visible through them.
 */
std::vector<std::string> session_path;

/* A schema name's place in the session's path (an SQL expression; null for a schema outside it). */
std::string path_rank(const char *column)
{
    if (session_path.empty())
        return "NULL::integer";
    std::string rank = std::string("CASE ") + column;
    for (size_t i = 0; i < session_path.size(); i++)
        rank += " WHEN " + literal(session_path[i]) + " THEN " + std::to_string(i + 1);
    return rank + " END";
}

/*
 * Whether relation c in schema n is visible in the session's path: its
 * schema is in the path and no schema before it has a relation of the same
 * name. It is worked out here, under the dump's own path, so that nothing
 * in the session's path takes part in the dump's queries.
 */
std::string visible_in_session_path()
{
    return "(" + path_rank("n.nspname") + ") IS NOT NULL AND NOT EXISTS (SELECT 1 FROM qx_catalog.qx_class c2 "
           "JOIN qx_catalog.qx_namespace n2 ON n2.oid = c2.relnamespace WHERE c2.relname = c.relname AND (" +
           path_rank("n2.nspname") + ") < (" + path_rank("n.nspname") + "))";
}

/* The OIDs that a list of name patterns matches, as a list for IN (...); found tells whether any did. */
std::string matching(ZQconn *conn, const std::vector<std::string> &patterns, bool relations, bool *found)
{
    const std::string visible = visible_in_session_path();
    std::string list;
    for (const std::string &pattern : patterns) {
        ZQExpBufferData q;
        initZQExpBuffer(&q);
        if (relations)
            appendZQExpBufferStr(&q, "SELECT c.oid FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n "
                                     "ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'S', 'v', 'f')\n");
        else
            appendZQExpBufferStr(&q, "SELECT n.oid FROM qx_catalog.qx_namespace n\n");
        processSQLNamePattern(conn, &q, pattern.c_str(), relations, false, relations ? "n.nspname" : nullptr,
                              relations ? "c.relname" : "n.nspname", nullptr,
                              relations ? visible.c_str() : nullptr);
        Rows rows(run(conn, q.data));
        termZQExpBuffer(&q);
        for (int i = 0; i < rows.count(); i++)
            list += (list.empty() ? "'" : ", '") + std::string(rows.get(i, "oid")) + "'";
    }
    *found = !list.empty();
    return list.empty() ? "'0'" : list;
}

/*
 * -n, -N, -t and -T: each narrows the schemas or the relations the dump
 * reads to those its patterns match (which must be some), or to all but
 * those; -n and -t also leave out what lies outside every schema.
 */
void apply_filters(ZQconn *conn, Settings &settings)
{
    struct Filter {
        const std::vector<std::string> &patterns;
        bool relations; /* table patterns, else schema patterns */
        bool include;   /* only what they match, else all but that */
    };
    const Filter filters[] = {{settings.schemas, false, true},
                              {settings.exclude_schemas, false, false},
                              {settings.tables, true, true},
                              {settings.exclude_tables, true, false}};
    for (const Filter &f : filters) {
        if (f.patterns.empty())
            continue;
        bool found = false;
        std::string list = matching(conn, f.patterns, f.relations, &found);
        if (f.include && !found)
            fail(f.relations ? "no matching tables were found\n" : "no matching schemas were found\n");
        std::string &filter = f.relations ? settings.relation_filter : settings.schema_filter;
        filter += (filter.empty() ? "" : " AND ") + std::string(f.relations ? "c.oid" : "n.oid") +
                  (f.include ? " IN (" : " NOT IN (") + list + ")";
        if (f.include) {
            settings.tables_only = settings.tables_only || f.relations;
            settings.all_kinds = false;
        }
    }
}

/*
 * The entries that -C writes: the database itself, made from outside it
 * with its owner, encoding, locale, tablespace, connection limit and
 * privileges, each statement on one line (qx_restore -C runs them one by
 * one); and what is set from inside it once it is made: its comment,
 * security labels and settings. Those are text in the database's own
 * encoding, which a session of another database would convert into its
 * own before storing it.
 */
void database_entry(ZQconn *conn, CatalogReader &reader, const Settings &settings)
{
    Rows db(run(conn, "SELECT d.datname, r.rolname AS owner, qx_catalog.qx_encoding_to_char(d.encoding) AS encoding, "
                      "d.datcollate, d.datctype, d.datconnlimit, t.spcname, d.datacl FROM qx_catalog.qx_database d "
                      "JOIN qx_catalog.qx_roles r ON r.oid = d.datdba "
                      "JOIN qx_catalog.qx_tablespace t ON t.oid = d.dattablespace "
                      "WHERE d.datname = qx_catalog.current_database()"));
    if (db.count() != 1)
        fail("could not find the database being dumped\n");
    std::string name = id(db.get(0, "datname"));
    Entry &e = reader.begin_entry(Section::pre_data, kDatabaseDesc, "", db.get(0, "datname"), db.get(0, "owner"),
                                  "DROP DATABASE IF EXISTS " + name + ";\n");
    std::string create = "CREATE DATABASE " + name + " WITH TEMPLATE = template0 ENCODING = " +
                         literal(db.get(0, "encoding")) + " LC_COLLATE = " + literal(db.get(0, "datcollate")) +
                         " LC_CTYPE = " + literal(db.get(0, "datctype"));
    /* A clause the restore adds (see database_statements), so that its --no-tablespaces can leave it out. */
    if (!settings.no_tablespaces && strcmp(db.get(0, "spcname"), "qx_default") != 0)
        e.tablespace = db.get(0, "spcname");
    if (strcmp(db.get(0, "datconnlimit"), "-1") != 0)
        create += std::string(" CONNECTION LIMIT = ") + db.get(0, "datconnlimit");
    reader.emit(create + ";\n\n");
    /* Apart, so that a restore with -O or -x leaves them out. */
    if (!settings.common.no_owner)
        e.owner_defn = "ALTER DATABASE " + name + " OWNER TO " + id(db.get(0, "owner")) + ";\n\n";
    std::string grants = grant_statements(conn, settings, db.get(0, "datacl"), "", "DATABASE " + name, db.get(0, "owner"), true);
    if (!grants.empty())
        e.acl_defn = grants + "\n";

    reader.begin_entry(Section::pre_data, kDatabaseInsideDesc, "", db.get(0, "datname"), db.get(0, "owner"));
    /* Its settings, and its roles' settings in it, come with it: qx_dumpall -g leaves them to it. */
    reader.emit(database_properties(conn, settings));
}

} // namespace

static int dump_main(int argc, char *argv[])
{
    progname = "qx_dump";
    Settings settings;
    const CommonOptions &common = settings.common;
    optind = parse_command_line(argc, argv, command_line(settings), settings.common);
    if (optind < argc)
        settings.dbname = argv[optind++];
    if (optind < argc)
        fail("too many command-line arguments (first is \"%s\")\n", argv[optind]);
    check_sections(common, true);
    if (settings.compression > 0 && (settings.archive == nullptr || !settings.archive->compresses))
        fail("compression is only offered for the custom and directory formats\n");
    if (settings.archive != nullptr && settings.archive->is_directory && common.file.empty())
        fail("no output directory specified\n");

    Selection sel(common);

    ZQconn *conn = connect_db(common.conn, settings.dbname);
    int server = ZQserverVersion(conn);
    check_server_version(conn);
    if (!settings.encoding.empty() && ZQsetClientEncoding(conn, settings.encoding.c_str()) != 0)
        fail("invalid client encoding \"%s\" specified\n", settings.encoding.c_str());
    const char *encoding = ZQparameterStatus(conn, "client_encoding");
    ZQclear(run(conn, settings.serializable_deferrable
                          ? "BEGIN ISOLATION LEVEL SERIALIZABLE, READ ONLY, DEFERRABLE"
                          : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    {
        Rows path(run(conn, "SELECT qx_catalog.unnest(qx_catalog.current_schemas(true)) AS nspname"));
        for (int i = 0; i < path.count(); i++)
            session_path.push_back(path.get(i, "nspname"));
    }
    ZQclear(run(conn, "SET search_path = qx_catalog"));

    apply_filters(conn, settings);
    CatalogReader reader(conn, settings);
    reader.lock_tables(settings.lock_wait_timeout);

    database_entry(conn, reader, settings);
    reader.read_database();
    std::vector<Entry> entries = reader.take_entries();
    set_data_style(entries, settings.style);

    ScriptOptions so;
    so.encoding = encoding != nullptr ? encoding : "";
    so.trigger_modes = [conn](const Entry &e) { return trigger_modes(conn, e); };

    if (settings.archive == nullptr) {
        OutputFile output;
        FILE *out = output.open(common.file);
        write_script(out, entries, sel, so, [&](const Entry &e, FILE *f) {
            note(common, "dumping contents of %s %s\n", e.desc.c_str(), e.tag.c_str());
            read_entry_data(conn, e, settings.style, [&](const char *data, size_t len) { write_output(f, data, len); });
        });
        output.commit();
    } else {
        ArchiveInfo info;
        info.compression = settings.compression >= 0 ? settings.compression : settings.archive->compresses ? 6 : 0;
        info.dbname = ZQdb(conn);
        info.encoding = so.encoding;
        info.server_version = server;
        /* What was left out at dump time is not in the archive at all. */
        for (Entry &e : entries)
            if (!made_by_create(e) && !sel.wanted(e))
                e.section = Section::none;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const Entry &e) { return e.section == Section::none; }),
                      entries.end());
        write_archive(common.file, *settings.archive, info, entries, [&](const Entry &e, const Sink &sink) {
            note(common, "dumping contents of %s %s\n", e.desc.c_str(), e.tag.c_str());
            read_entry_data(conn, e, settings.style, sink);
        });
    }
    ZQclear(run(conn, "COMMIT"));
    ZQfinish(conn);
    return 0;
}

/* A fatal error ends the program here, with its message and status, once the destructors have cleaned up. */
int main(int argc, char *argv[])
{
    return run_program([&] { return dump_main(argc, argv); });
}
