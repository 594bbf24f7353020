/* langdrop: removes a procedural language from a database (DROP EXTENSION). */
#include "corvex_fe.h"

#include "lang_common.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static void help(const char *progname)
{
    printf("%s removes a procedural language from a database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... LANGNAME [DBNAME]\n", progname);
    printf("\nOptions:\n");
    printf("  -d, --dbname=DBNAME       database from which to remove the language\n");
    printf("  -e, --echo                show the commands being sent to the server\n");
    printf("  -l, --list                show a list of currently installed languages\n");
    printf("  --help                    show this help, then exit\n");
    printf("  --version                 output version information, then exit\n");
    printf("\nConnection options:\n");
    printf("  -h, --host=HOSTNAME       database server host or socket directory\n");
    printf("  -p, --port=PORT           database server port\n");
    printf("  -U, --username=USERNAME   user name to connect as\n");
    printf("  -w, --no-password         never prompt for password\n");
    printf("  -W, --password            force password prompt\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "langdrop", help);

    LangOptions opts = parse_lang_options(argc, argv, progname);
    if (opts.listlangs)
        list_languages(opts, progname);
    if (opts.langname == nullptr) {
        fprintf(stderr, "%s: missing required argument language name\n", progname);
        try_help_and_exit(progname);
    }

    ZQconn *conn = connectDatabase(opts.dbname, opts.host, opts.port, opts.username, opts.prompt_password, progname,
                                   false);
    executeCommand(conn, "SET search_path = qx_catalog;", progname, opts.echo);

    ZQExpBufferData sql;
    initZQExpBuffer(&sql);
    appendZQExpBufferStr(&sql, "SELECT oid FROM qx_language WHERE lanname = ");
    appendStringLiteralConn(&sql, opts.langname, conn);
    appendZQExpBufferStr(&sql, " AND lanispl;");
    ZQresult *result = executeQuery(conn, sql.data, progname, false);
    if (ZQntuples(result) == 0) {
        ZQfinish(conn);
        fprintf(stderr, "%s: language \"%s\" is not installed in database \"%s\"\n", progname, opts.langname,
                opts.dbname);
        exit(1);
    }
    ZQclear(result);

    resetZQExpBuffer(&sql);
    appendZQExpBuffer(&sql, "DROP EXTENSION %s;\n", quoted_language_identifier(opts.langname).c_str());
    if (opts.echo)
        printf("%s", sql.data);
    result = ZQexec(conn, sql.data);
    if (ZQresultStatus(result) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: language removal failed: %s", progname, ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    ZQclear(result);
    termZQExpBuffer(&sql);
    ZQfinish(conn);
    return 0;
}
