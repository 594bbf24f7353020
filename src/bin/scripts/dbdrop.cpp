/* dbdrop: removes a database (DROP DATABASE), from a maintenance database. */
#include "corvex_fe.h"

#include "scripts/common.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Builds one DROP DATABASE statement from the command line, asks for confirmation if told to, and
// runs it over a connection to a maintenance database. Option callbacks and parse_command_line
// fill one settings object, which main then reads. The question comes before the connection is
// made, so a user who declines has caused no work on the server.
struct DbdropSettings {
    ConnectionOptions co;
    const char *dbname = nullptr, *maintenance_db = nullptr;
    bool interactive = false, if_exists = false;
};

// The callbacks hold a reference to s, so it must outlive the returned table. The two flags can
// only be switched on, so repeating an option changes nothing.
static std::vector<fe_options::Option> option_table(DbdropSettings &s)
{
    return program_table(s.co, {
                                   {"interactive", 'i', nullptr, "prompt before deleting anything",
                                    [&s](const char *) { s.interactive = true; }},
                                   {"if-exists", 0, nullptr, "don't report error if database doesn't exist",
                                    [&s](const char *) { s.if_exists = true; }},
                                   maintenance_db_option(s.maintenance_db),
                               });
}

static void help(const char *progname)
{
    using fe_options::show;
    const std::vector<fe_options::HelpRow> rows = {
        show("--echo"), show("--interactive"), show("--if-exists"), show("--help"), show("--version"),
    };
    DbdropSettings unused;
    print_help(progname, {"removes a Corvex database.", "[OPTION]... DBNAME", true, nullptr}, option_table(unused),
               rows, {28, false});
}

/* The options and the one database name; none, or more, ends the program. */
static DbdropSettings parse_command_line(int argc, char *argv[], const char *progname)
{
    DbdropSettings s;
    int first = fe_options::parse_options(argc, argv, option_table(s), progname);
    switch (argc - first) {
    case 0:
        // try_help_and_exit ends the program, so this case does not run on into the next. If it
        // did return, argv[first] would be argv[argc], a null pointer, and main would pass that to
        // strcmp.
        fprintf(stderr, "%s: missing required argument database name\n", progname);
        try_help_and_exit(progname);
    case 1:
        break;
    default:
        // One operand is allowed, so first + 1 is the earliest surplus one.
        too_many_arguments(progname, argv[first + 1]);
    }
    s.dbname = argv[first];
    return s;
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "dbdrop", help);
    DbdropSettings s = parse_command_line(argc, argv, progname);

    // Declining leaves with status 0: a calling script sees the user's refusal as a normal end,
    // not as a failure.
    if (s.interactive) {
        printf("Database \"%s\" will be permanently removed.\n", s.dbname);
        if (!yesno_prompt("Are you sure?"))
            exit(0);
    }
    // Only the name varies and fmtId quotes it without a connection, so the statement can be built
    // before connecting. With --if-exists and the name sales it reads: DROP DATABASE IF EXISTS
    // sales;
    std::string sql = std::string("DROP DATABASE ") + (s.if_exists ? "IF EXISTS " : "") + fmtId(s.dbname) + ";\n";

    // A session cannot drop the database it is connected to, so dropping corvex has to go through
    // another one. A maintenance database chosen by the user is kept, even for this name.
    if (s.maintenance_db == nullptr && strcmp(s.dbname, "corvex") == 0)
        s.maintenance_db = "template1";
    ZQconn *conn = connectMaintenanceDatabase(s.maintenance_db, s.co.host, s.co.port, s.co.username,
                                              s.co.prompt_password, progname);
    run_statement(conn, sql.c_str(), sql.c_str(), s.co.echo, progname, "database removal failed");
    ZQfinish(conn);
    return 0;
}
