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
#include <string>
#include <vector>

struct RoledropSettings {
    ConnectionOptions co;
    const char *dropuser = nullptr;
    bool interactive = false, if_exists = false;
};

static std::vector<fe_options::Option> option_table(RoledropSettings &s)
{
    return program_table(
        s.co,
        {
            {"interactive", 'i', nullptr, "prompt before deleting anything, and prompt for\nrole name if not specified",
             [&s](const char *) { s.interactive = true; }},
            {"if-exists", 0, nullptr, "don't report error if user doesn't exist",
             [&s](const char *) { s.if_exists = true; }},
        },
        "user name to connect as (not the one to drop)");
}

static void help(const char *progname)
{
    using fe_options::show;
    const std::vector<fe_options::HelpRow> rows = {
        show("--echo"), show("--interactive"), show("--if-exists"), show("--help"), show("--version"),
    };
    RoledropSettings unused;
    print_help(progname, {"removes a Corvex role.", "[OPTION]... [ROLENAME]", false, nullptr}, option_table(unused),
               rows, {28, false});
}

/* The options and the role name, asked for with -i when not given; without either the program ends. */
static RoledropSettings parse_command_line(int argc, char *argv[], const char *progname)
{
    RoledropSettings s;
    int first = fe_options::parse_options(argc, argv, option_table(s), progname);
    switch (argc - first) {
    case 0:
        break;
    case 1:
        s.dropuser = argv[first];
        break;
    default:
        too_many_arguments(progname, argv[first + 1]);
    }
    if (s.dropuser == nullptr) {
        if (s.interactive)
            s.dropuser = simple_prompt("Enter name of role to drop: ", 128, true);
        else {
            fprintf(stderr, "%s: missing required argument role name\n", progname);
            try_help_and_exit(progname);
        }
    }
    return s;
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "roledrop", help);
    RoledropSettings s = parse_command_line(argc, argv, progname);

    if (s.interactive) {
        printf("Role \"%s\" will be permanently removed.\n", s.dropuser);
        if (!yesno_prompt("Are you sure?"))
            exit(0);
    }
    std::string sql = std::string("DROP ROLE ") + (s.if_exists ? "IF EXISTS " : "") + fmtId(s.dropuser) + ";\n";
    ZQconn *conn =
        connectDatabase("corvex", s.co.host, s.co.port, s.co.username, s.co.prompt_password, progname, false);
    run_statement(conn, sql.c_str(), sql.c_str(), s.co.echo, progname,
                  std::string("removal of role \"") + s.dropuser + "\" failed");
    ZQfinish(conn);
    return 0;
}
