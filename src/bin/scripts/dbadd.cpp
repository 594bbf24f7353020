/* dbadd: creates a database (CREATE DATABASE, and COMMENT ON DATABASE with a description). */
#include "corvex_fe.h"

#include "scripts/common.h"

#include "mb/qx_wchar.h"
#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

static void help(const char *progname)
{
    printf("%s creates a Corvex database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME] [DESCRIPTION]\n", progname);
    printf("\nOptions:\n");
    printf("  -D, --tablespace=TABLESPACE  default tablespace for the database\n");
    printf("  -e, --echo                   show the commands being sent to the server\n");
    printf("  -E, --encoding=ENCODING      encoding for the database\n");
    printf("  -l, --locale=LOCALE          locale settings for the database\n");
    printf("      --lc-collate=LOCALE      LC_COLLATE setting for the database\n");
    printf("      --lc-ctype=LOCALE        LC_CTYPE setting for the database\n");
    printf("  -O, --owner=OWNER            database user to own the new database\n");
    printf("  -T, --template=TEMPLATE      template database to copy\n");
    printf("  --help                       show this help, then exit\n");
    printf("  --version                    output version information, then exit\n");
    printf("\nConnection options:\n");
    printf("  -h, --host=HOSTNAME          database server host or socket directory\n");
    printf("  -p, --port=PORT              database server port\n");
    printf("  -U, --username=USERNAME      user name to connect as\n");
    printf("  -w, --no-password            never prompt for password\n");
    printf("  -W, --password               force password prompt\n");
    printf("  --maintenance-db=DBNAME      alternate maintenance database\n");
    printf("\nBy default, a database with the same name as the current user is created.\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

int main(int argc, char *argv[])
{
    static const option long_options[] = {CONNECTION_LONG_OPTIONS,
                                          {"owner", required_argument, nullptr, 'O'},
                                          {"tablespace", required_argument, nullptr, 'D'},
                                          {"template", required_argument, nullptr, 'T'},
                                          {"encoding", required_argument, nullptr, 'E'},
                                          {"lc-collate", required_argument, nullptr, 1},
                                          {"lc-ctype", required_argument, nullptr, 2},
                                          {"locale", required_argument, nullptr, 'l'},
                                          {"maintenance-db", required_argument, nullptr, 3},
                                          {nullptr, 0, nullptr, 0}};

    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "dbadd", help);

    const char *dbname = nullptr, *maintenance_db = nullptr, *comment = nullptr, *owner = nullptr,
               *tablespace = nullptr, *template_db = nullptr, *encoding = nullptr, *lc_collate = nullptr,
               *lc_ctype = nullptr, *locale = nullptr;
    ConnectionOptions co;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:wWeO:D:T:E:l:", long_options, nullptr)) != -1) {
        switch (c) {
        case 'O':
            owner = optarg;
            break;
        case 'D':
            tablespace = optarg;
            break;
        case 'T':
            template_db = optarg;
            break;
        case 'E':
            encoding = optarg;
            break;
        case 1:
            lc_collate = optarg;
            break;
        case 2:
            lc_ctype = optarg;
            break;
        case 'l':
            locale = optarg;
            break;
        case 3:
            maintenance_db = optarg;
            break;
        default:
            if (!handle_connection_option(c, optarg, &co))
                try_help_and_exit(progname);
        }
    }

    switch (argc - optind) {
    case 0:
        break;
    case 1:
        dbname = argv[optind];
        break;
    case 2:
        dbname = argv[optind];
        comment = argv[optind + 1];
        break;
    default:
        too_many_arguments(progname, argv[optind + 2]);
    }

    if (locale != nullptr) {
        if (lc_ctype != nullptr) {
            fprintf(stderr, "%s: only one of --locale and --lc-ctype can be specified\n", progname);
            exit(1);
        }
        if (lc_collate != nullptr) {
            fprintf(stderr, "%s: only one of --locale and --lc-collate can be specified\n", progname);
            exit(1);
        }
        lc_ctype = lc_collate = locale;
    }
    if (encoding != nullptr && qx_char_to_encoding(encoding) < 0) {
        fprintf(stderr, "%s: \"%s\" is not a valid encoding name\n", progname, encoding);
        exit(1);
    }
    if (dbname == nullptr)
        dbname = default_database(progname);

    /* The default maintenance database is "corvex": it cannot be created or dropped from itself. */
    if (maintenance_db == nullptr && strcmp(dbname, "corvex") == 0)
        maintenance_db = "template1";
    ZQconn *conn = connectMaintenanceDatabase(maintenance_db, co.host, co.port, co.username, co.prompt_password, progname);

    ZQExpBufferData sql;
    initZQExpBuffer(&sql);
    appendZQExpBuffer(&sql, "CREATE DATABASE %s", fmtId(dbname));
    if (owner != nullptr)
        appendZQExpBuffer(&sql, " OWNER %s", fmtId(owner));
    if (tablespace != nullptr)
        appendZQExpBuffer(&sql, " TABLESPACE %s", fmtId(tablespace));
    if (encoding != nullptr) {
        appendZQExpBufferStr(&sql, " ENCODING ");
        appendStringLiteralConn(&sql, encoding, conn);
    }
    if (template_db != nullptr)
        appendZQExpBuffer(&sql, " TEMPLATE %s", fmtId(template_db));
    if (lc_collate != nullptr) {
        appendZQExpBufferStr(&sql, " LC_COLLATE ");
        appendStringLiteralConn(&sql, lc_collate, conn);
    }
    if (lc_ctype != nullptr) {
        appendZQExpBufferStr(&sql, " LC_CTYPE ");
        appendStringLiteralConn(&sql, lc_ctype, conn);
    }
    appendZQExpBufferStr(&sql, ";\n");

    if (co.echo)
        printf("%s", sql.data);
    ZQresult *result = ZQexec(conn, sql.data);
    if (ZQresultStatus(result) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: database creation failed: %s", progname, ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    ZQclear(result);

    if (comment != nullptr) {
        resetZQExpBuffer(&sql);
        appendZQExpBuffer(&sql, "COMMENT ON DATABASE %s IS ", fmtId(dbname));
        appendStringLiteralConn(&sql, comment, conn);
        appendZQExpBufferStr(&sql, ";\n");
        if (co.echo)
            printf("%s", sql.data);
        result = ZQexec(conn, sql.data);
        if (ZQresultStatus(result) != ZQRES_COMMAND_OK) {
            fprintf(stderr, "%s: comment creation failed (database was created): %s", progname, ZQerrorMessage(conn));
            ZQfinish(conn);
            exit(1);
        }
        ZQclear(result);
    }
    termZQExpBuffer(&sql);
    ZQfinish(conn);
    return 0;
}
