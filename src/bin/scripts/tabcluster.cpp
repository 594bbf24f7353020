/* tabcluster: runs CLUSTER in one database or in every database. */
#include "corvex_fe.h"

#include "maint_common.h"

#include "port/exec.h"
#include "port/path.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

static void help(const char *progname)
{
    printf("%s clusters all previously clustered tables in a database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME]\n", progname);
    printf("\nOptions:\n");
    printf("  -a, --all                 cluster all databases\n");
    printf("  -d, --dbname=DBNAME       database to cluster\n");
    printf("  -e, --echo                show the commands being sent to the server\n");
    printf("  -q, --quiet               don't write any messages\n");
    printf("  -t, --table=TABLE         cluster specific table only\n");
    printf("  -v, --verbose             write a lot of output\n");
    printf("  --help                    show this help, then exit\n");
    printf("  --version                 output version information, then exit\n");
    print_connection_help();
    printf("\nRead the description of the SQL command CLUSTER for details.\n");
    printf("\nReport bugs to the Corvex developers.\n");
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
    static const option long_options[] = {CONNECTION_LONG_OPTIONS,
                                          {"quiet", no_argument, nullptr, 'q'},
                                          {"dbname", required_argument, nullptr, 'd'},
                                          {"all", no_argument, nullptr, 'a'},
                                          {"table", required_argument, nullptr, 't'},
                                          {"verbose", no_argument, nullptr, 'v'},
                                          {"maintenance-db", required_argument, nullptr, 2},
                                          {nullptr, 0, nullptr, 0}};

    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "tabcluster", help);

    MaintConnection mc;
    const char *dbname = nullptr, *table_text = nullptr;
    bool alldb = false, verbose = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:wWeqd:at:v", long_options, nullptr)) != -1) {
        switch (c) {
        case 'q':
            mc.quiet = true;
            break;
        case 'd':
            dbname = optarg;
            break;
        case 'a':
            alldb = true;
            break;
        case 't':
            table_text = optarg;
            break;
        case 'v':
            verbose = true;
            break;
        case 2:
            mc.maintenance_db = optarg;
            break;
        default:
            if (!handle_connection_option(c, optarg, &mc))
                try_help_and_exit(progname);
        }
    }
    if (optind < argc) {
        if (dbname == nullptr)
            dbname = argv[optind++];
        if (optind < argc)
            too_many_arguments(progname, argv[optind]);
    }
    std::string table = table_text != nullptr ? checked_name(table_text, false, progname) : "";

    setup_cancel_handler();

    if (alldb) {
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
