/*
 * roleadd: creates a role (CREATE ROLE with its attributes and optionally a
 * password). The server keeps only the MD5 form of a password, so the clear
 * text never leaves this program, and an echoed command shows the literal
 * masked.
 */
#include "corvex_fe.h"

#include "scripts/common.h"

#include "port/exec.h"
#include "port/path.h"
#include "port/sprompt.h"
#include "fe_utils/string_utils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

enum class Tri { TRI_DEFAULT, TRI_NO, TRI_YES };

static void help(const char *progname)
{
    printf("%s creates a new Corvex role.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [ROLENAME]\n", progname);
    printf("\nOptions:\n");
    printf("  -c, --connection-limit=N  connection limit for role (default: no limit)\n");
    printf("  -d, --dbadd               role can create new databases\n");
    printf("  -D, --no-dbadd            role cannot create databases (default)\n");
    printf("  -e, --echo                show the commands being sent to the server\n");
    printf("  -E, --encrypted           encrypt stored password\n");
    printf("  -i, --inherit             role inherits privileges of roles it is a\n"
           "                            member of (default)\n");
    printf("  -I, --no-inherit          role does not inherit privileges\n");
    printf("  -l, --login               role can login (default)\n");
    printf("  -L, --no-login            role cannot login\n");
    printf("  -N, --unencrypted         do not encrypt stored password\n");
    printf("  -P, --pwprompt            assign a password to new role\n");
    printf("  -r, --createrole          role can create new roles\n");
    printf("  -R, --no-createrole       role cannot create roles (default)\n");
    printf("  -s, --superuser           role will be superuser\n");
    printf("  -S, --no-superuser        role will not be superuser (default)\n");
    printf("  --help                    show this help, then exit\n");
    printf("  --version                 output version information, then exit\n");
    printf("  --interactive             prompt for missing role name and attributes rather\n"
           "                            than using defaults\n");
    printf("  --replication             role can initiate replication\n");
    printf("  --no-replication          role cannot initiate replication\n");
    printf("\nConnection options:\n");
    printf("  -h, --host=HOSTNAME       database server host or socket directory\n");
    printf("  -p, --port=PORT           database server port\n");
    printf("  -U, --username=USERNAME   user name to connect as (not the one to create)\n");
    printf("  -w, --no-password         never prompt for password\n");
    printf("  -W, --password            force password prompt\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

int main(int argc, char *argv[])
{
    static int interactive = 0;
    static int replication = 0;
    static const option long_options[] = {CONNECTION_LONG_OPTIONS,
                                          {"createdb", no_argument, nullptr, 'd'},
                                          {"dbadd", no_argument, nullptr, 'd'},
                                          {"no-dbadd", no_argument, nullptr, 'D'},
                                          {"superuser", no_argument, nullptr, 's'},
                                          {"no-superuser", no_argument, nullptr, 'S'},
                                          {"adduser", no_argument, nullptr, 'a'},
                                          {"no-adduser", no_argument, nullptr, 'A'},
                                          {"createrole", no_argument, nullptr, 'r'},
                                          {"no-createrole", no_argument, nullptr, 'R'},
                                          {"inherit", no_argument, nullptr, 'i'},
                                          {"no-inherit", no_argument, nullptr, 'I'},
                                          {"login", no_argument, nullptr, 'l'},
                                          {"no-login", no_argument, nullptr, 'L'},
                                          {"replication", no_argument, &replication, 1},
                                          {"no-replication", no_argument, &replication, 2},
                                          {"interactive", no_argument, &interactive, 1},
                                          {"connection-limit", required_argument, nullptr, 'c'},
                                          {"pwprompt", no_argument, nullptr, 'P'},
                                          {"encrypted", no_argument, nullptr, 'E'},
                                          {"unencrypted", no_argument, nullptr, 'N'},
                                          {nullptr, 0, nullptr, 0}};

    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "roleadd", help);

    const char *conn_limit = nullptr;
    ConnectionOptions co;
    bool pwprompt = false;
    Tri createdb = Tri::TRI_DEFAULT, superuser = Tri::TRI_DEFAULT, createrole = Tri::TRI_DEFAULT,
        inherit = Tri::TRI_DEFAULT, login = Tri::TRI_DEFAULT, encrypted = Tri::TRI_DEFAULT;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:wWedDsSaArRiIlLc:PEN", long_options, nullptr)) != -1) {
        switch (c) {
        case 'd':
            createdb = Tri::TRI_YES;
            break;
        case 'D':
            createdb = Tri::TRI_NO;
            break;
        case 's':
        case 'a':
            superuser = Tri::TRI_YES;
            break;
        case 'S':
        case 'A':
            superuser = Tri::TRI_NO;
            break;
        case 'r':
            createrole = Tri::TRI_YES;
            break;
        case 'R':
            createrole = Tri::TRI_NO;
            break;
        case 'i':
            inherit = Tri::TRI_YES;
            break;
        case 'I':
            inherit = Tri::TRI_NO;
            break;
        case 'l':
            login = Tri::TRI_YES;
            break;
        case 'L':
            login = Tri::TRI_NO;
            break;
        case 'c':
            conn_limit = optarg;
            break;
        case 'P':
            pwprompt = true;
            break;
        case 'E':
            encrypted = Tri::TRI_YES;
            break;
        case 'N':
            encrypted = Tri::TRI_NO;
            break;
        case 0:
            break;
        default:
            if (!handle_connection_option(c, optarg, &co))
                try_help_and_exit(progname);
        }
    }

    const char *newuser = nullptr;
    switch (argc - optind) {
    case 0:
        break;
    case 1:
        newuser = argv[optind];
        break;
    default:
        too_many_arguments(progname, argv[optind + 1]);
    }

    /* The connection limit goes into the command as a number, never as text. */
    long limit = 0;
    if (conn_limit != nullptr) {
        char *end;
        errno = 0;
        limit = strtol(conn_limit, &end, 10);
        if (end == conn_limit || *end != '\0' || errno != 0 || limit < -1 || limit > INT_MAX) {
            fprintf(stderr, "%s: invalid connection limit: %s\n", progname, conn_limit);
            exit(1);
        }
    }

    if (newuser == nullptr) {
        if (interactive)
            newuser = simple_prompt("Enter name of role to add: ", 128, true);
        else if (getenv("QXUSER") != nullptr)
            newuser = getenv("QXUSER");
        else
            newuser = get_user_name(progname);
    }

    char *newpassword = nullptr;
    if (pwprompt) {
        newpassword = simple_prompt("Enter password for new role: ", 100, false);
        char *pw2 = simple_prompt("Enter it again: ", 100, false);
        if (strcmp(newpassword, pw2) != 0) {
            fprintf(stderr, "Passwords didn't match.\n");
            exit(1);
        }
        free(pw2);
    }

    if (superuser == Tri::TRI_DEFAULT) {
        if (interactive && yesno_prompt("Shall the new role be a superuser?"))
            superuser = Tri::TRI_YES;
        else
            superuser = Tri::TRI_NO;
    }
    if (superuser == Tri::TRI_YES) {
        createdb = Tri::TRI_YES;
        createrole = Tri::TRI_YES;
    }
    if (createdb == Tri::TRI_DEFAULT) {
        if (interactive && yesno_prompt("Shall the new role be allowed to create databases?"))
            createdb = Tri::TRI_YES;
        else
            createdb = Tri::TRI_NO;
    }
    if (createrole == Tri::TRI_DEFAULT) {
        if (interactive && yesno_prompt("Shall the new role be allowed to create more new roles?"))
            createrole = Tri::TRI_YES;
        else
            createrole = Tri::TRI_NO;
    }
    if (inherit == Tri::TRI_DEFAULT)
        inherit = Tri::TRI_YES;
    if (login == Tri::TRI_DEFAULT)
        login = Tri::TRI_YES;

    /* The server stores only the MD5 form: an unencrypted password would be encrypted there anyway. */
    if (newpassword != nullptr && encrypted == Tri::TRI_NO)
        fprintf(stderr, "%s: warning: the password is stored encrypted; --unencrypted has no effect\n", progname);

    ZQconn *conn = connectDatabase("corvex", co.host, co.port, co.username, co.prompt_password, progname, false);

    ZQExpBufferData sql, shown;
    initZQExpBuffer(&sql);
    initZQExpBuffer(&shown);
    appendZQExpBuffer(&sql, "CREATE ROLE %s", fmtId(newuser));
    appendZQExpBufferStr(&shown, sql.data);
    if (newpassword != nullptr) {
        if (encrypted == Tri::TRI_YES) {
            appendZQExpBufferStr(&sql, " ENCRYPTED");
            appendZQExpBufferStr(&shown, " ENCRYPTED");
        }
        appendZQExpBufferStr(&sql, " PASSWORD ");
        appendZQExpBufferStr(&shown, " PASSWORD '********'");
        char *encrypted_password = ZQencryptPassword(newpassword, newuser);
        if (encrypted_password == nullptr) {
            fprintf(stderr, "Password encryption failed.\n");
            exit(1);
        }
        appendStringLiteralConn(&sql, encrypted_password, conn);
        ZQfreemem(encrypted_password);
        memset(newpassword, 0, strlen(newpassword));
        free(newpassword);
    }
    ZQExpBufferData attrs;
    initZQExpBuffer(&attrs);
    appendZQExpBufferStr(&attrs, superuser == Tri::TRI_YES ? " SUPERUSER" : " NOSUPERUSER");
    appendZQExpBufferStr(&attrs, createdb == Tri::TRI_YES ? " DBADD" : " NODBADD");
    appendZQExpBufferStr(&attrs, createrole == Tri::TRI_YES ? " CREATEROLE" : " NOCREATEROLE");
    appendZQExpBufferStr(&attrs, inherit == Tri::TRI_YES ? " INHERIT" : " NOINHERIT");
    appendZQExpBufferStr(&attrs, login == Tri::TRI_YES ? " LOGIN" : " NOLOGIN");
    if (replication == 1)
        appendZQExpBufferStr(&attrs, " REPLICATION");
    else if (replication == 2)
        appendZQExpBufferStr(&attrs, " NOREPLICATION");
    if (conn_limit != nullptr)
        appendZQExpBuffer(&attrs, " CONNECTION LIMIT %ld", limit);
    appendZQExpBufferStr(&attrs, ";\n");
    appendZQExpBufferStr(&sql, attrs.data);
    appendZQExpBufferStr(&shown, attrs.data);

    if (co.echo)
        printf("%s", shown.data);
    ZQresult *result = ZQexec(conn, sql.data);
    memset(sql.data, 0, sql.len);
    if (ZQresultStatus(result) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: creation of new role failed: %s", progname, ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    ZQclear(result);
    termZQExpBuffer(&sql);
    termZQExpBuffer(&shown);
    termZQExpBuffer(&attrs);
    ZQfinish(conn);
    return 0;
}
