/* idxrebuild: runs REINDEX of an index, a table, a database or its system catalogs. */
#include "corvex_fe.h"

#include "maint_common.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

// Runs REINDEX on an index, a table, a whole database, its system catalogs, or each database in
// turn. main checks the given names, refuses conflicting requests and passes each piece of work to
// reindex_one_database, where a ReindexKind selects the SQL and the failure text together. --all
// and --system each exclude the other targets, but an index and a table may be requested in the
// same run and are then handled one after the other.
struct ReindexSettings {
    MaintConnection mc;
    const char *dbname = nullptr, *table_text = nullptr, *index_text = nullptr;
    bool alldb = false, syscatalog = false;
};

// Both kinds of setter refer to fields of s, so s has to outlive the table. Flags are only
// switched on; for the text options the last value given stays.
static std::vector<fe_options::Option> option_table(ReindexSettings &s)
{
    auto set = [](bool &flag) { return [&flag](const char *) { flag = true; }; };
    auto point = [](const char *&setting) { return [&setting](const char *arg) { setting = arg; }; };
    return maintenance_table(s.mc, s.dbname, "database to reindex",
                             {
                                 {"all", 'a', nullptr, "reindex all databases", set(s.alldb)},
                                 {"system", 's', nullptr, "reindex system catalogs", set(s.syscatalog)},
                                 {"table", 't', "TABLE", "reindex specific table only", point(s.table_text)},
                                 {"index", 'i', "INDEX", "recreate specific index only", point(s.index_text)},
                             });
}

static void help(const char *progname)
{
    using fe_options::show;
    const std::vector<fe_options::HelpRow> rows = {
        show("--all"),    show("--dbname"), show("--echo"), show("--index"),   show("--quiet"),
        show("--system"), show("--table"),  show("--help"), show("--version"),
    };
    ReindexSettings unused;
    print_help(progname,
               {"reindexes a Corvex database.", "[OPTION]... [DBNAME]", true,
                "\nRead the description of the SQL command REINDEX for details.\n"},
               option_table(unused), rows, {28, false});
}

// Index and Table need the text and name arguments of reindex_one_database. Database and System
// work from dbname alone, and callers pass a null text and an empty name for them.
enum class ReindexKind { Index, Table, Database, System };

/* One REINDEX in one database; of kind System, the reindex_system_catalogs of the program. */
static void reindex_one_database(const MaintConnection &mc, const char *dbname, ReindexKind kind, const char *text,
                                 const std::string &name, const char *progname)
{
    std::string sql, failure = std::string(progname) + ": ";
    switch (kind) {
    case ReindexKind::Index:
        // name has been through checked_name in main and goes in as it stands; text is what the
        // user typed and appears in the message only.
        sql = "REINDEX INDEX " + name;
        failure += std::string("reindexing of index \"") + text + "\" in database \"" + dbname + "\" failed: ";
        break;
    case ReindexKind::Table:
        sql = "REINDEX TABLE " + name;
        failure += std::string("reindexing of table \"") + text + "\" in database \"" + dbname + "\" failed: ";
        break;
    case ReindexKind::Database:
        // REINDEX DATABASE accepts only the database the session is connected to, so the same
        // dbname serves as connection target and as operand. Here it is still raw and needs fmtId.
        // text is null for this kind and must not be added to the message.
        sql = std::string("REINDEX DATABASE ") + fmtId(dbname);
        failure += std::string("reindexing of database \"") + dbname + "\" failed: ";
        break;
    case ReindexKind::System:
        // The same rule holds for REINDEX SYSTEM: it must name the connected database.
        sql = std::string("REINDEX SYSTEM ") + fmtId(dbname);
        failure += "reindexing of system catalogs failed: ";
        break;
    }
    sql += ";\n";
    // The statement is the same for every server version, so the callback ignores its connection
    // and returns the text already built.
    run_maintenance_command(mc, dbname, progname, [&](ZQconn *) { return sql; }, failure);
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "idxrebuild", help);
    ReindexSettings s;
    parse_maintenance_command_line(argc, argv, option_table(s), s.dbname, progname);
    const MaintConnection &mc = s.mc;
    // Copied after parsing, when the option callbacks have filled the fields.
    const char *dbname = s.dbname, *table_text = s.table_text, *index_text = s.index_text;
    const bool alldb = s.alldb, syscatalog = s.syscatalog;
    // An empty string here means the option was absent, but the choices below test the pointers,
    // not these strings.
    std::string table = table_text != nullptr ? checked_name(table_text, false, progname) : "";
    std::string index = index_text != nullptr ? checked_name(index_text, false, progname) : "";

    setup_cancel_handler();

    // Ends the program, so the tests that use it need no else, and only the first conflict found
    // is reported. With --all, a database name and --system together, the message is about the
    // database name.
    auto refuse = [progname](const char *what) {
        fprintf(stderr, "%s: %s\n", progname, what);
        exit(1);
    };
    if (alldb) {
        if (dbname != nullptr)
            refuse("cannot reindex all databases and a specific one at the same time");
        if (syscatalog)
            refuse("cannot reindex all databases and system catalogs at the same time");
        if (table_text != nullptr)
            refuse("cannot reindex a specific table in all databases");
        if (index_text != nullptr)
            refuse("cannot reindex a specific index in all databases");
        // Each database is reindexed as a whole, so there is no text or name to pass.
        for_all_databases(mc, progname, "reindexing", [&](const char *db) {
            reindex_one_database(mc, db, ReindexKind::Database, nullptr, "", progname);
        });
        return 0;
    }
    // Only the conflicts are settled here; the work waits until dbname has its default.
    if (syscatalog) {
        if (table_text != nullptr)
            refuse("cannot reindex a specific table and system catalogs at the same time");
        if (index_text != nullptr)
            refuse("cannot reindex a specific index and system catalogs at the same time");
    }
    // Must come after the --all branch, which treats a non-null dbname as one the user asked for.
    if (dbname == nullptr)
        dbname = default_database(progname);
    if (syscatalog) {
        reindex_one_database(mc, dbname, ReindexKind::System, nullptr, "", progname);
        return 0;
    }
    // These are separate tests, not alternatives. With -i a -t b, REINDEX INDEX a runs first and
    // REINDEX TABLE b second, each through its own call.
    if (index_text != nullptr)
        reindex_one_database(mc, dbname, ReindexKind::Index, index_text, index, progname);
    if (table_text != nullptr)
        reindex_one_database(mc, dbname, ReindexKind::Table, table_text, table, progname);
    // The whole database is the fallback when neither an index nor a table was named.
    if (index_text == nullptr && table_text == nullptr)
        reindex_one_database(mc, dbname, ReindexKind::Database, nullptr, "", progname);
    return 0;
}
