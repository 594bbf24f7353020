/* langadd: installs a procedural language into a database (as an extension of the same name). */
#include "corvex_fe.h"

#include "lang_common.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <string>

/* The language being there already is not a failure to install it: that ends the program with status 2. */
static void refuse_installed_language(ZQconn *conn, const LangOptions &opts, const char *progname)
{
    ZQExpBufferData sql;
    initZQExpBuffer(&sql);
    // There is no lanispl condition here, unlike in langdrop, so a built-in language of the same
    // name also counts as installed.
    appendZQExpBufferStr(&sql, "SELECT oid FROM qx_catalog.qx_language WHERE lanname = ");
    appendStringLiteralConn(&sql, opts.langname, conn);
    appendZQExpBufferStr(&sql, ";");
    // The last argument is false where the listing passes opts.echo: this check is not part of the
    // work that --echo shows.
    ZQresult *result = executeQuery(conn, sql.data, progname, false);
    termZQExpBuffer(&sql);
    if (ZQntuples(result) > 0) {
        // Closing the connection first does not affect the message, whose strings come from opts.
        ZQfinish(conn);
        fprintf(stderr, "%s: language \"%s\" is already installed in database \"%s\"\n", progname, opts.langname,
                opts.dbname);
        exit(2);
    }
    ZQclear(result);
}

static void install_language(ZQconn *conn, const LangOptions &opts, const char *progname)
{
    std::string name = quoted_language_identifier(opts.langname);
    // Servers from 9.1 on get the language as an extension, older ones through CREATE LANGUAGE.
    // For plperl the newer form is CREATE EXTENSION "plperl"; and the name was already folded to
    // lower case, so quoting it does not stop it from matching.
    std::string sql =
        std::string(ZQserverVersion(conn) >= 90100 ? "CREATE EXTENSION " : "CREATE LANGUAGE ") + name + ";\n";
    run_statement(conn, sql.c_str(), sql.c_str(), opts.echo, progname, "language installation failed");
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    // Comes back only when there is a language to install; help, --list and a missing name have
    // ended the program inside.
    LangOptions opts = lang_command_line(
        argc, argv,
        {"langadd", "installs a procedural language into a Corvex database.", "database to install language in"});
    ZQconn *conn = connect_to_language_database(opts, progname);
    // Must run before the installation, so that a language already there gets its own message and
    // status.
    refuse_installed_language(conn, opts, progname);
    install_language(conn, opts, progname);
    ZQfinish(conn);
    return 0;
}
