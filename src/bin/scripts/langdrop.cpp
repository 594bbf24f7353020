/* langdrop: removes a procedural language from a database (DROP EXTENSION). */
#include "corvex_fe.h"

#include "lang_common.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <string>

/* Only a procedural language that is there can be removed. */
static void refuse_missing_language(ZQconn *conn, const LangOptions &opts, const char *progname)
{
    ZQExpBufferData sql;
    initZQExpBuffer(&sql);
    // qx_language has no schema in front, so this query depends on the search_path that main sets
    // beforehand.
    appendZQExpBufferStr(&sql, "SELECT oid FROM qx_language WHERE lanname = ");
    appendStringLiteralConn(&sql, opts.langname, conn);
    // Restricts the match to procedural languages: a built-in one is reported as not installed and
    // never reaches the DROP.
    appendZQExpBufferStr(&sql, " AND lanispl;");
    // Not echoed, whatever opts.echo says.
    ZQresult *result = executeQuery(conn, sql.data, progname, false);
    termZQExpBuffer(&sql);
    if (ZQntuples(result) == 0) {
        ZQfinish(conn);
        fprintf(stderr, "%s: language \"%s\" is not installed in database \"%s\"\n", progname, opts.langname,
                opts.dbname);
        exit(1);
    }
    ZQclear(result);
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    LangOptions opts = lang_command_line(
        argc, argv,
        {"langdrop", "removes a procedural language from a database.", "database from which to remove the language"});
    ZQconn *conn = connect_to_language_database(opts, progname);
    // Comes ahead of the check, which looks up the catalog by its bare name; a table called
    // qx_language in another schema is then not picked up.
    executeCommand(conn, "SET search_path = qx_catalog;", progname, opts.echo);
    refuse_missing_language(conn, opts, progname);
    // The extension is expected to bear the language's name. There is no CASCADE, so the server
    // refuses the removal while other objects, such as functions written in the language, depend
    // on it.
    std::string sql = "DROP EXTENSION " + quoted_language_identifier(opts.langname) + ";\n";
    run_statement(conn, sql.c_str(), sql.c_str(), opts.echo, progname, "language removal failed");
    ZQfinish(conn);
    return 0;
}
