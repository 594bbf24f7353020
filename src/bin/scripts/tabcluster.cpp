/* tabcluster: runs CLUSTER in one database or in every database. */
#include "corvex_fe.h"

#include "maint_common.h"

#include "port/exec.h"
#include "port/path.h"

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

struct ClusterSettings {
    MaintConnection mc;
    const char *dbname = nullptr, *table_text = nullptr;
    bool alldb = false, verbose = false;
};

static std::vector<fe_options::Option> option_table(ClusterSettings &s)
{
    auto set = [](bool &flag) { return [&flag](const char *) { flag = true; }; };
    return maintenance_table(
        s.mc, s.dbname, "database to cluster",
        {
            {"all", 'a', nullptr, "cluster all databases", set(s.alldb)},
            {"table", 't', "TABLE", "cluster specific table only", [&s](const char *arg) { s.table_text = arg; }},
            {"verbose", 'v', nullptr, "write a lot of output", set(s.verbose)},
        });
}

static void help(const char *progname)
{
    using fe_options::show;
    const std::vector<fe_options::HelpRow> rows = {
        show("--all"),   show("--dbname"),  show("--echo"), show("--quiet"),
        show("--table"), show("--verbose"), show("--help"), show("--version"),
    };
    ClusterSettings unused;
    print_help(progname,
               {"clusters all previously clustered tables in a database.", "[OPTION]... [DBNAME]", true,
                "\nRead the description of the SQL command CLUSTER for details.\n"},
               option_table(unused), rows, {28, false});
}

static void cluster_one_database(const MaintConnection &mc, const char *dbname, const char *table_text,
                                 const std::string &table, bool verbose, const char *progname)
{
    std::string sql = "CLUSTER";
    if (verbose)
        sql += " VERBOSE";
    if (!table.empty())
        sql += " " + table;
    sql += ";\n";
    std::string failure = table_text != nullptr
                              ? std::string(progname) + ": clustering of table \"" + table_text + "\" in database \"" +
                                    dbname + "\" failed: "
                              : std::string(progname) + ": clustering of database \"" + dbname + "\" failed: ";
    run_maintenance_command(mc, dbname, progname, [&](ZQconn *) { return sql; }, failure);
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "tabcluster", help);
    ClusterSettings s;
    parse_maintenance_command_line(argc, argv, option_table(s), s.dbname, progname);
    const MaintConnection &mc = s.mc;
    const char *dbname = s.dbname, *table_text = s.table_text;
    const bool verbose = s.verbose;
    std::string table = table_text != nullptr ? checked_name(table_text, false, progname) : "";

    setup_cancel_handler();

    if (s.alldb) {
        if (dbname != nullptr) {
            fprintf(stderr, "%s: cannot cluster all databases and a specific one at the same time\n", progname);
            exit(1);
        }
        if (table_text != nullptr) {
            fprintf(stderr, "%s: cannot cluster a specific table in all databases\n", progname);
            exit(1);
        }
        for_all_databases(mc, progname, "clustering",
                          [&](const char *db) { cluster_one_database(mc, db, nullptr, "", verbose, progname); });
        return 0;
    }
    if (dbname == nullptr)
        dbname = default_database(progname);
    cluster_one_database(mc, dbname, table_text, table, verbose, progname);
    return 0;
}
