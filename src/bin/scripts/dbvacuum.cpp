/* dbvacuum: runs VACUUM or ANALYZE in one database or in every database. */
#include "corvex_fe.h"

#include "maint_common.h"

#include "port/exec.h"
#include "port/path.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

struct VacuumOptions {
    bool full = false, freeze = false, verbose = false, analyze = false, analyze_only = false;
};

static void help(const char *progname)
{
    printf("%s cleans and analyzes a Corvex database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME]\n", progname);
    printf("\nOptions:\n");
    printf("  -a, --all                       vacuum all databases\n");
    printf("  -d, --dbname=DBNAME             database to vacuum\n");
    printf("  -e, --echo                      show the commands being sent to the server\n");
    printf("  -f, --full                      do full vacuuming\n");
    printf("  -F, --freeze                    freeze row transaction information\n");
    printf("  -q, --quiet                     don't write any messages\n");
    printf("  -t, --table='TABLE[(COLUMNS)]'  vacuum specific table only\n");
    printf("  -v, --verbose                   write a lot of output\n");
    printf("  -z, --analyze                   update optimizer statistics\n");
    printf("  -Z, --analyze-only              only update optimizer statistics\n");
    printf("  --help                          show this help, then exit\n");
    printf("  --version                       output version information, then exit\n");
    print_connection_help();
    printf("\nRead the description of the SQL command VACUUM for details.\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

static std::string vacuum_command(ZQconn *conn, const VacuumOptions &vo, const std::string &table)
{
    std::string sql;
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
                if (!words.empty())
                    words += ", ";
                words += word;
            };
            add(vo.full, "FULL");
            add(vo.freeze, "FREEZE");
            add(vo.verbose, "VERBOSE");
            add(vo.analyze, "ANALYZE");
            if (!words.empty())
                sql += " (" + words + ")";
        } else {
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
    if (!table.empty())
        sql += " " + table;
    return sql + ";\n";
}

static void vacuum_one_database(const MaintConnection &mc, const char *dbname, const VacuumOptions &vo,
                                const char *table_text, const std::string &table, const char *progname)
{
    std::string failure = table_text != nullptr
                              ? std::string(progname) + ": vacuuming of table \"" + table_text + "\" in database \"" +
                                    dbname + "\" failed: "
                              : std::string(progname) + ": vacuuming of database \"" + dbname + "\" failed: ";
    run_maintenance_command(mc, dbname, progname, [&](ZQconn *conn) { return vacuum_command(conn, vo, table); },
                            failure);
}

int main(int argc, char *argv[])
{
    static const option long_options[] = {CONNECTION_LONG_OPTIONS,
                                          {"quiet", no_argument, nullptr, 'q'},
                                          {"dbname", required_argument, nullptr, 'd'},
                                          {"analyze", no_argument, nullptr, 'z'},
                                          {"analyze-only", no_argument, nullptr, 'Z'},
                                          {"freeze", no_argument, nullptr, 'F'},
                                          {"all", no_argument, nullptr, 'a'},
                                          {"table", required_argument, nullptr, 't'},
                                          {"full", no_argument, nullptr, 'f'},
                                          {"verbose", no_argument, nullptr, 'v'},
                                          {"maintenance-db", required_argument, nullptr, 2},
                                          {nullptr, 0, nullptr, 0}};

    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "dbvacuum", help);

    MaintConnection mc;
    VacuumOptions vo;
    const char *dbname = nullptr, *table_text = nullptr;
    bool alldb = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:wWeqd:zZFat:fv", long_options, nullptr)) != -1) {
        switch (c) {
        case 'q':
            mc.quiet = true;
            break;
        case 'd':
            dbname = optarg;
            break;
        case 'z':
            vo.analyze = true;
            break;
        case 'Z':
            vo.analyze_only = true;
            break;
        case 'F':
            vo.freeze = true;
            break;
        case 'a':
            alldb = true;
            break;
        case 't':
            table_text = optarg;
            break;
        case 'f':
            vo.full = true;
            break;
        case 'v':
            vo.verbose = true;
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

    setup_cancel_handler();

    if (alldb) {
        if (dbname != nullptr) {
            fprintf(stderr, "%s: cannot vacuum all databases and a specific one at the same time\n", progname);
            exit(1);
        }
        if (table_text != nullptr) {
            fprintf(stderr, "%s: cannot vacuum a specific table in all databases\n", progname);
            exit(1);
        }
        for_all_databases(mc, progname, "vacuuming",
                          [&](const char *db) { vacuum_one_database(mc, db, vo, nullptr, "", progname); });
        return 0;
    }
    if (dbname == nullptr)
        dbname = default_database(progname);
    vacuum_one_database(mc, dbname, vo, table_text, table, progname);
    return 0;
}
