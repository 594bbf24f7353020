/* idxrebuild: runs REINDEX of an index, a table, a database or its system catalogs. */
#include "corvex_fe.h"

#include "maint_common.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

static void help(const char *progname)
{
    printf("%s reindexes a Corvex database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME]\n", progname);
    printf("\nOptions:\n");
    printf("  -a, --all                 reindex all databases\n");
    printf("  -d, --dbname=DBNAME       database to reindex\n");
    printf("  -e, --echo                show the commands being sent to the server\n");
    printf("  -i, --index=INDEX         recreate specific index only\n");
    printf("  -q, --quiet               don't write any messages\n");
    printf("  -s, --system              reindex system catalogs\n");
    printf("  -t, --table=TABLE         reindex specific table only\n");
    printf("  --help                    show this help, then exit\n");
    printf("  --version                 output version information, then exit\n");
    print_connection_help();
    printf("\nRead the description of the SQL command REINDEX for details.\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

enum class ReindexKind { Index, Table, Database, System };

/* One REINDEX in one database; of kind System, the reindex_system_catalogs of the program. */
static void reindex_one_database(const MaintConnection &mc, const char *dbname, ReindexKind kind, const char *text,
                                 const std::string &name, const char *progname)
{
    std::string sql, failure = std::string(progname) + ": ";
    switch (kind) {
    case ReindexKind::Index:
        sql = "REINDEX INDEX " + name;
        failure += std::string("reindexing of index \"") + text + "\" in database \"" + dbname + "\" failed: ";
        break;
    case ReindexKind::Table:
        sql = "REINDEX TABLE " + name;
        failure += std::string("reindexing of table \"") + text + "\" in database \"" + dbname + "\" failed: ";
        break;
    case ReindexKind::Database:
        sql = std::string("REINDEX DATABASE ") + fmtId(dbname);
        failure += std::string("reindexing of database \"") + dbname + "\" failed: ";
        break;
    case ReindexKind::System:
        sql = std::string("REINDEX SYSTEM ") + fmtId(dbname);
        failure += "reindexing of system catalogs failed: ";
        break;
    }
    sql += ";\n";
    run_maintenance_command(mc, dbname, progname, [&](ZQconn *) { return sql; }, failure);
}

int main(int argc, char *argv[])
{
    static const option long_options[] = {CONNECTION_LONG_OPTIONS,
                                          {"quiet", no_argument, nullptr, 'q'},
                                          {"dbname", required_argument, nullptr, 'd'},
                                          {"all", no_argument, nullptr, 'a'},
                                          {"system", no_argument, nullptr, 's'},
                                          {"table", required_argument, nullptr, 't'},
                                          {"index", required_argument, nullptr, 'i'},
                                          {"maintenance-db", required_argument, nullptr, 2},
                                          {nullptr, 0, nullptr, 0}};

    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "idxrebuild", help);

    MaintConnection mc;
    const char *dbname = nullptr, *table_text = nullptr, *index_text = nullptr;
    bool alldb = false, syscatalog = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:wWeqd:ast:i:", long_options, nullptr)) != -1) {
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
        case 's':
            syscatalog = true;
            break;
        case 't':
            table_text = optarg;
            break;
        case 'i':
            index_text = optarg;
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
    std::string index = index_text != nullptr ? checked_name(index_text, false, progname) : "";

    setup_cancel_handler();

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
        for_all_databases(mc, progname, "reindexing", [&](const char *db) {
            reindex_one_database(mc, db, ReindexKind::Database, nullptr, "", progname);
        });
        return 0;
    }
    if (syscatalog) {
        if (table_text != nullptr)
            refuse("cannot reindex a specific table and system catalogs at the same time");
        if (index_text != nullptr)
            refuse("cannot reindex a specific index and system catalogs at the same time");
    }
    if (dbname == nullptr)
        dbname = default_database(progname);
    if (syscatalog) {
        reindex_one_database(mc, dbname, ReindexKind::System, nullptr, "", progname);
        return 0;
    }
    if (index_text != nullptr)
        reindex_one_database(mc, dbname, ReindexKind::Index, index_text, index, progname);
    if (table_text != nullptr)
        reindex_one_database(mc, dbname, ReindexKind::Table, table_text, table, progname);
    if (index_text == nullptr && table_text == nullptr)
        reindex_one_database(mc, dbname, ReindexKind::Database, nullptr, "", progname);
    return 0;
}
