/* dbvacuum: runs VACUUM or ANALYZE in one database or in every database. */
#include "corvex_fe.h"

#include "maint_common.h"

#include "port/exec.h"
#include "port/path.h"

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

// Vacuums or analyzes a single table, one database or each database in turn, sending one command
// per database. main reads the options into one settings object, refuses combinations that
// conflict, and calls vacuum_one_database either directly or as the callback of for_all_databases.
// The command text is built by vacuum_command only when a connection is at hand, because the
// syntax depends on the version of the server.
struct VacuumOptions {
    bool full = false, freeze = false, verbose = false, analyze = false, analyze_only = false;
};

// A null dbname or table_text means the user gave none, and main relies on this both to detect
// conflicts with --all and to choose defaults. table_text keeps the table as typed, for messages;
// the checked form used in SQL is held separately in main.
struct VacuumSettings {
    MaintConnection mc;
    VacuumOptions vo;
    const char *dbname = nullptr, *table_text = nullptr;
    bool alldb = false;
};

static std::vector<fe_options::Option> option_table(VacuumSettings &s)
{
    // Captures the flag field itself through the reference parameter, so s must stay in place for
    // as long as the table is in use.
    auto set = [](bool &flag) { return [&flag](const char *) { flag = true; }; };
    return maintenance_table(
        s.mc, s.dbname, "database to vacuum",
        {
            {"analyze", 'z', nullptr, "update optimizer statistics", set(s.vo.analyze)},
            {"analyze-only", 'Z', nullptr, "only update optimizer statistics", set(s.vo.analyze_only)},
            {"freeze", 'F', nullptr, "freeze row transaction information", set(s.vo.freeze)},
            {"all", 'a', nullptr, "vacuum all databases", set(s.alldb)},
            {"table", 't', "'TABLE[(COLUMNS)]'", "vacuum specific table only",
             [&s](const char *arg) { s.table_text = arg; }},
            {"full", 'f', nullptr, "do full vacuuming", set(s.vo.full)},
            {"verbose", 'v', nullptr, "write a lot of output", set(s.vo.verbose)},
        });
}

static void help(const char *progname)
{
    using fe_options::show;
    const std::vector<fe_options::HelpRow> rows = {
        show("--all"),
        show("--dbname"),
        show("--echo"),
        show("--full"),
        show("--freeze"),
        show("--quiet"),
        show("--table"),
        show("--verbose"),
        show("--analyze"),
        show("--analyze-only"),
        show("--help"),
        show("--version"),
        fe_options::layout_from_here({28, false}),
    };
    VacuumSettings unused;
    print_help(progname,
               {"cleans and analyzes a Corvex database.", "[OPTION]... [DBNAME]", true,
                "\nRead the description of the SQL command VACUUM for details.\n"},
               option_table(unused), rows, {34, false});
}

// From 9.0 on, the options go in a parenthesised list; older servers get bare keywords. With full
// and analyze set and table t, the result is VACUUM (FULL, ANALYZE) t; on the newer servers and
// VACUUM FULL ANALYZE t; on the older ones. With no option and no table both give VACUUM;
static std::string vacuum_command(ZQconn *conn, const VacuumOptions &vo, const std::string &table)
{
    std::string sql;
    // Takes precedence over vo.analyze. The full and freeze flags are not looked at in this
    // branch; main has already refused them together with analyze_only.
    if (vo.analyze_only) {
        sql = "ANALYZE";
        if (vo.verbose)
            sql += " VERBOSE";
    } else {
        sql = "VACUUM";
        if (ZQserverVersion(conn) >= 90000) {
            std::string words;
            auto add = [&words](bool on, const char *word) {
                if (!on)
                    return;
                // A separator goes in front of each word but the first, which is recognised by
                // words still being empty.
                if (!words.empty())
                    words += ", ";
                words += word;
            };
            add(vo.full, "FULL");
            add(vo.freeze, "FREEZE");
            add(vo.verbose, "VERBOSE");
            add(vo.analyze, "ANALYZE");
            // With no option set the parentheses are left out altogether, as an empty list is not
            // valid SQL.
            if (!words.empty())
                sql += " (" + words + ")";
        } else {
            // The form without parentheses takes its keywords in this fixed order, so these tests
            // cannot be rearranged.
            if (vo.full)
                sql += " FULL";
            if (vo.freeze)
                sql += " FREEZE";
            if (vo.verbose)
                sql += " VERBOSE";
            if (vo.analyze)
                sql += " ANALYZE";
        }
    }
    // An empty table stands for the whole database.
    if (!table.empty())
        sql += " " + table;
    return sql + ";\n";
}

static void vacuum_one_database(const MaintConnection &mc, const char *dbname, const VacuumOptions &vo,
                                const char *table_text, const std::string &table, const char *progname)
{
    // table_text only selects and fills the message, while table goes into the SQL. The two must
    // agree: both given, or null with an empty string. The text ends in a colon and a space so
    // that the reason can follow it.
    std::string failure = table_text != nullptr
                              ? std::string(progname) + ": vacuuming of table \"" + table_text + "\" in database \"" +
                                    dbname + "\" failed: "
                              : std::string(progname) + ": vacuuming of database \"" + dbname + "\" failed: ";
    // A callback is passed instead of finished text because vacuum_command has to ask the open
    // connection for its server version.
    run_maintenance_command(mc, dbname, progname, [&](ZQconn *conn) { return vacuum_command(conn, vo, table); },
                            failure);
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "dbvacuum", help);
    VacuumSettings s;
    parse_maintenance_command_line(argc, argv, option_table(s), s.dbname, progname);
    const MaintConnection &mc = s.mc;
    const VacuumOptions &vo = s.vo;
    // These copies are taken after parsing; any earlier they would still be null.
    const char *dbname = s.dbname, *table_text = s.table_text;

    // ANALYZE has no full or freeze form, and vacuum_command would drop the two flags silently, so
    // the user is told here.
    if (vo.analyze_only) {
        if (vo.full) {
            fprintf(stderr, "%s: cannot use the \"full\" option when performing only analyze\n", progname);
            exit(1);
        }
        if (vo.freeze) {
            fprintf(stderr, "%s: cannot use the \"freeze\" option when performing only analyze\n", progname);
            exit(1);
        }
    }
    std::string table = table_text != nullptr ? checked_name(table_text, true, progname) : "";

    // Set up ahead of the first command, so that even that one can be cancelled while it runs.
    setup_cancel_handler();

    if (s.alldb) {
        if (dbname != nullptr) {
            fprintf(stderr, "%s: cannot vacuum all databases and a specific one at the same time\n", progname);
            exit(1);
        }
        if (table_text != nullptr) {
            fprintf(stderr, "%s: cannot vacuum a specific table in all databases\n", progname);
            exit(1);
        }
        // The null table_text and the empty table make each call cover a whole database and use
        // the database form of the failure text.
        for_all_databases(mc, progname, "vacuuming",
                          [&](const char *db) { vacuum_one_database(mc, db, vo, nullptr, "", progname); });
        return 0;
    }
    // The default is filled in only after the --all branch. Done earlier, it would make dbname
    // non-null and --all would be refused as if a database had been named.
    if (dbname == nullptr)
        dbname = default_database(progname);
    vacuum_one_database(mc, dbname, vo, table_text, table, progname);
    return 0;
}
