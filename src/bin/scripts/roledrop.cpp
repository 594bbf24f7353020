/* roledrop: removes a role (DROP ROLE). */
#include "corvex_fe.h"

#include "scripts/common.h"

#include "port/exec.h"
#include "port/path.h"
#include "port/sprompt.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

static void help(const char *progname)
{
    printf("%s removes a Corvex role.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [ROLENAME]\n", progname);
    printf("\nOptions:\n");
    printf("  -e, --echo                show the commands being sent to the server\n");
    printf("  -i, --interactive         prompt before deleting anything, and prompt for\n"
           "                            role name if not specified\n");
    printf("  --if-exists               don't report error if user doesn't exist\n");
    printf("  --help                    show this help, then exit\n");
    printf("  --version                 output version information, then exit\n");
    printf("\nConnection options:\n");
    printf("  -h, --host=HOSTNAME       database server host or socket directory\n");
    printf("  -p, --port=PORT           database server port\n");
    printf("  -U, --username=USERNAME   user name to connect as (not the one to drop)\n");
    printf("  -w, --no-password         never prompt for password\n");
    printf("  -W, --password            force password prompt\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

int main(int argc, char *argv[])
{
    static int if_exists = 0;
    static const option long_options[] = {CONNECTION_LONG_OPTIONS,
                                          {"interactive", no_argument, nullptr, 'i'},
                                          {"if-exists", no_argument, &if_exists, 1},
                                          {nullptr, 0, nullptr, 0}};

    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "roledrop", help);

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
        default:
            if (!handle_connection_option(c, optarg, &co))
                try_help_and_exit(progname);
        }
    }

    const char *dropuser = nullptr;
    switch (argc - optind) {
    case 0:
        break;
    case 1:
        dropuser = argv[optind];
        break;
    default:
        too_many_arguments(progname, argv[optind + 1]);
    }

    if (dropuser == nullptr) {
        if (interactive)
            dropuser = simple_prompt("Enter name of role to drop: ", 128, true);
        else {
            fprintf(stderr, "%s: missing required argument role name\n", progname);
            try_help_and_exit(progname);
        }
    }

    if (interactive) {
        printf("Role \"%s\" will be permanently removed.\n", dropuser);
        if (!yesno_prompt("Are you sure?"))
            exit(0);
    }

    ZQExpBufferData sql;
    initZQExpBuffer(&sql);
    appendZQExpBuffer(&sql, "DROP ROLE %s%s;\n", if_exists ? "IF EXISTS " : "", fmtId(dropuser));

    ZQconn *conn = connectDatabase("corvex", co.host, co.port, co.username, co.prompt_password, progname, false);
    if (co.echo)
        printf("%s", sql.data);
    ZQresult *result = ZQexec(conn, sql.data);
    if (ZQresultStatus(result) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: removal of role \"%s\" failed: %s", progname, dropuser, ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    ZQclear(result);
    termZQExpBuffer(&sql);
    ZQfinish(conn);
    return 0;
}
