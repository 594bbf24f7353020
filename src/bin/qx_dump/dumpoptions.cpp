/*
 * The command line the dump programs share (see dumpoptions.h).
 */
#include "corvex_fe.h"

#include "dumpoptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace dumpcat {

namespace {

/* The connection options, the same in every program; they follow its own. */
OptionGroup connection_group(ConnectOptions &conn)
{
    return {"Connection options:",
            27,
            {{"host", 'h', "HOSTNAME", "database server host or socket directory", set_text(conn.host)},
             {"port", 'p', "PORT", "database server port number", set_text(conn.port)},
             {"username", 'U', "NAME", "connect as specified database user", set_text(conn.user)},
             {"no-password", 'w', nullptr, "never prompt for password", set_value(conn.prompt_password, -1)},
             {"password", 'W', nullptr, "force password prompt (should happen automatically)",
              set_value(conn.prompt_password, 1)}}};
}

/* The options of the first group, answered before anything else is parsed. */
const Option kAnswered[] = {
    {"help", 0, nullptr, "show this help, then exit", nullptr},
    {"version", 0, nullptr, "output version information, then exit", nullptr},
};

/* One option's help: its names, then its help from the column on, each further line indented to it. */
std::string help_line(const Option &o, int column)
{
    std::string names = "  ";
    if (o.letter != 0)
        names += std::string("-") + o.letter + ", ";
    names += std::string("--") + o.long_name;
    if (o.argument != nullptr)
        names += std::string("=") + o.argument;
    names.resize(std::max<size_t>(names.size() + 1, static_cast<size_t>(column)), ' ');
    std::string line = names;
    for (const char *c = o.help; *c != '\0'; c++)
        line += *c == '\n' ? "\n" + std::string(static_cast<size_t>(column), ' ') : std::string(1, *c);
    return line + "\n";
}

std::string group_text(const OptionGroup &group, bool first)
{
    std::string text = std::string(group.title) + "\n";
    for (const Option &o : group.options)
        if (o.help != nullptr)
            text += help_line(o, group.column);
    if (first)
        for (const Option &o : kAnswered)
            text += help_line(o, group.column);
    return text;
}

} // namespace

OptionAction set_flag(bool &flag)
{
    return [&flag](const char *) { flag = true; };
}

OptionAction set_text(std::string &text)
{
    return [&text](const char *arg) { text = arg; };
}

OptionAction add_to(std::vector<std::string> &list)
{
    return [&list](const char *arg) { list.push_back(arg); };
}

OptionAction choose_section(CommonOptions &common)
{
    return [&common](const char *arg) {
        std::string s = arg;
        common.sections_given = true;
        if (s == "pre-data")
            common.sections[1] = true;
        else if (s == "data")
            common.sections[2] = true;
        else if (s == "post-data")
            common.sections[3] = true;
        else
            fail("unrecognized section name: \"%s\"\n", arg);
    };
}

std::string usage_text(const CommandLine &line)
{
    ConnectOptions unused; /* for the connection options' help; their actions are not run */
    std::string text = std::string(progname) + " " + line.does + "\n\nUsage:\n  " + progname + " " + line.synopsis + "\n";
    for (size_t g = 0; g < line.groups.size(); g++)
        text += "\n" + group_text(line.groups[g], g == 0);
    text += "\n" + group_text(connection_group(unused), false);
    if (line.footer != nullptr)
        text += std::string("\n") + line.footer;
    return text;
}

int parse_command_line(int argc, char *argv[], const CommandLine &line, CommonOptions &common)
{
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)) {
        fputs(usage_text(line).c_str(), stdout);
        throw ProgramError("", 0, ProgramError::Shown::already);
    }
    if (argc > 1 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) {
        printf("%s (Corvex) " QX_VERSION "\n", progname);
        throw ProgramError("", 0, ProgramError::Shown::already);
    }
    const OptionGroup connection = connection_group(common.conn);
    std::vector<const Option *> options;
    for (const OptionGroup &group : line.groups)
        for (const Option &o : group.options)
            options.push_back(&o);
    for (const Option &o : connection.options)
        options.push_back(&o);
    /* An option without a letter is known to getopt by a number past every letter. */
    std::string short_options;
    std::vector<option> long_options;
    for (size_t k = 0; k < options.size(); k++) {
        const Option &o = *options[k];
        int value = o.letter != 0 ? o.letter : 256 + static_cast<int>(k);
        if (o.letter != 0)
            short_options += std::string(1, o.letter) + (o.argument != nullptr ? ":" : "");
        long_options.push_back({o.long_name, o.argument != nullptr ? required_argument : no_argument, nullptr, value});
    }
    long_options.push_back({nullptr, 0, nullptr, 0});
    int c;
    while ((c = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr)) != -1) {
        const Option *chosen = nullptr;
        for (size_t k = 0; k < options.size() && chosen == nullptr; k++)
            if (long_options[k].val == c)
                chosen = options[k];
        /* getopt has said what is wrong with it. */
        if (chosen == nullptr)
            throw ProgramError(std::string("Try \"") + progname + " --help\" for more information.\n", 1,
                               ProgramError::Shown::plain);
        chosen->action(optarg);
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
