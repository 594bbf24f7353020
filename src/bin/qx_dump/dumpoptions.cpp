/*
 * The command line the dump programs share (see dumpoptions.h).
 */
#include "corvex_fe.h"

#include "dumpoptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dumpcat {

namespace {

/* The long-only shared options, numbered apart from the programs' own. */
enum { OPT_SECTION = 1000, OPT_DISABLE_TRIGGERS };

const option kShared[] = {
    {"file", required_argument, nullptr, 'f'},
    {"data-only", no_argument, nullptr, 'a'},
    {"schema-only", no_argument, nullptr, 's'},
    {"clean", no_argument, nullptr, 'c'},
    {"no-owner", no_argument, nullptr, 'O'},
    {"no-privileges", no_argument, nullptr, 'x'},
    {"verbose", no_argument, nullptr, 'v'},
    {"host", required_argument, nullptr, 'h'},
    {"port", required_argument, nullptr, 'p'},
    {"username", required_argument, nullptr, 'U'},
    {"no-password", no_argument, nullptr, 'w'},
    {"password", no_argument, nullptr, 'W'},
};

const option kOneDatabase[] = {
    {"create", no_argument, nullptr, 'C'},
    {"no-acl", no_argument, nullptr, 'x'},
    {"section", required_argument, nullptr, OPT_SECTION},
    {"disable-triggers", no_argument, nullptr, OPT_DISABLE_TRIGGERS},
};

/* Takes a shared option; false for one that is not. */
bool shared_option(int c, const char *arg, bool one_database, CommonOptions &o)
{
    switch (c) {
        case 'a': o.data_only = true; return true;
        case 'c': o.clean = true; return true;
        case 'f': o.file = arg; return true;
        case 'h': o.conn.host = arg; return true;
        case 'O': o.no_owner = true; return true;
        case 'p': o.conn.port = arg; return true;
        case 's': o.schema_only = true; return true;
        case 'U': o.conn.user = arg; return true;
        case 'v': o.verbose = true; return true;
        case 'w': o.conn.prompt_password = -1; return true;
        case 'W': o.conn.prompt_password = 1; return true;
        case 'x': o.no_privileges = true; return true;
        default: break;
    }
    if (!one_database)
        return false;
    switch (c) {
        case 'C': o.create = true; return true;
        case OPT_DISABLE_TRIGGERS: o.disable_triggers = true; return true;
        case OPT_SECTION: {
            std::string s = arg;
            o.sections_given = true;
            if (s == "pre-data")
                o.sections[1] = true;
            else if (s == "data")
                o.sections[2] = true;
            else if (s == "post-data")
                o.sections[3] = true;
            else
                fail("unrecognized section name: \"%s\"\n", arg);
            return true;
        }
        default: return false;
    }
}

} // namespace

const char *const kConnectionHelp = "Connection options:\n"
                                    "  -h, --host=HOSTNAME      database server host or socket directory\n"
                                    "  -p, --port=PORT          database server port number\n"
                                    "  -U, --username=NAME      connect as specified database user\n"
                                    "  -w, --no-password        never prompt for password\n"
                                    "  -W, --password           force password prompt (should happen automatically)\n";

int parse_command_line(int argc, char *argv[], const ProgramOptions &program, CommonOptions &common)
{
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)) {
        program.usage();
        exit(0);
    }
    if (argc > 1 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) {
        printf("%s (Corvex) " QX_VERSION "\n", progname);
        exit(0);
    }
    std::string short_options = std::string("acf:h:Op:sU:vwWx") + (program.one_database ? "C" : "") +
                                program.short_options;
    std::vector<option> long_options(std::begin(kShared), std::end(kShared));
    if (program.one_database)
        long_options.insert(long_options.end(), std::begin(kOneDatabase), std::end(kOneDatabase));
    long_options.insert(long_options.end(), program.long_options.begin(), program.long_options.end());
    long_options.push_back({nullptr, 0, nullptr, 0});
    int c;
    while ((c = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr)) != -1) {
        if (!shared_option(c, optarg, program.one_database, common) && !program.own(c, optarg)) {
            fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
            exit(1);
        }
    }
    return optind;
}

void check_sections(const CommonOptions &common, bool clean_needs_schema)
{
    if (common.data_only && common.schema_only)
        fail("options -s/--schema-only and -a/--data-only cannot be used together\n");
    if (clean_needs_schema && common.data_only && common.clean)
        fail("options -c/--clean and -a/--data-only cannot be used together\n");
}

void apply_selection(const CommonOptions &common, Selection &sel)
{
    if (common.sections_given)
        for (int s = 1; s <= 3; s++)
            sel.sections[s] = common.sections[s];
    if (common.data_only)
        sel.sections[1] = sel.sections[3] = false;
    if (common.schema_only)
        sel.sections[2] = false;
    sel.no_owner = common.no_owner;
    sel.no_privileges = common.no_privileges;
}

void apply_script_options(const CommonOptions &common, ScriptOptions &so)
{
    so.clean = common.clean;
    so.create = common.create;
    so.disable_triggers = common.disable_triggers && common.data_only;
}

} // namespace dumpcat
