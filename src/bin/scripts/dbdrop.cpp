/* dbdrop: removes a database (DROP DATABASE), from a maintenance database. */
#include "corvex_fe.h"

#include "scripts/common.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

static void help(const char *progname)
{
    printf("%s removes a Corvex database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... DBNAME\n", progname);
    printf("\nOptions:\n");
    printf("  -e, --echo                show the commands being sent to the server\n");
    printf("  -i, --interactive         prompt before deleting anything\n");
    printf("  --if-exists               don't report error if database doesn't exist\n");
    printf("  --help                    show this help, then exit\n");
    printf("  --version                 output version information, then exit\n");
    printf("\nConnection options:\n");
    printf("  -h, --host=HOSTNAME       database server host or socket directory\n");
    printf("  -p, --port=PORT           database server port\n");
    printf("  -U, --username=USERNAME   user name to connect as\n");
    printf("  -w, --no-password         never prompt for password\n");
    printf("  -W, --password            force password prompt\n");
    printf("  --maintenance-db=DBNAME   alternate maintenance database\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

int main(int argc, char *argv[])
{
    static int if_exists = 0;
    static const option long_options[] = {CONNECTION_LONG_OPTIONS,
                                          {"interactive", no_argument, nullptr, 'i'},
                                          {"if-exists", no_argument, &if_exists, 1},
                                          {"maintenance-db", required_argument, nullptr, 2},
                                          {nullptr, 0, nullptr, 0}};

    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "dbdrop", help);

    const char *maintenance_db = nullptr;
    ConnectionOptions co;
    bool interactive = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:wWei", long_options, nullptr)) != -1) {
        switch (c) {
        case 'i':
            interactive = true;
            break;
        case 0:
            break;
        case 2:
            maintenance_db = optarg;
            break;
        default:
            if (!handle_connection_option(c, optarg, &co))
                try_help_and_exit(progname);
        }
    }

    switch (argc - optind) {
    case 0:
        fprintf(stderr, "%s: missing required argument database name\n", progname);
        try_help_and_exit(progname);
    case 1:
        break;
    default:
        too_many_arguments(progname, argv[optind + 1]);
    }
    const char *dbname = argv[optind];

    if (interactive) {
        printf("Database \"%s\" will be permanently removed.\n", dbname);
        if (!yesno_prompt("Are you sure?"))
            exit(0);
    }

    ZQExpBufferData sql;
    initZQExpBuffer(&sql);
    appendZQExpBuffer(&sql, "DROP DATABASE %s%s;\n", if_exists ? "IF EXISTS " : "", fmtId(dbname));

    if (maintenance_db == nullptr && strcmp(dbname, "corvex") == 0)
        maintenance_db = "template1";
    ZQconn *conn = connectMaintenanceDatabase(maintenance_db, co.host, co.port, co.username, co.prompt_password, progname);

    if (co.echo)
        printf("%s", sql.data);
    ZQresult *result = ZQexec(conn, sql.data);
    if (ZQresultStatus(result) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: database removal failed: %s", progname, ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    ZQclear(result);
    termZQExpBuffer(&sql);
    ZQfinish(conn);
    return 0;
}
