/*
 * The command line the dump programs share (see dumpoptions.h).
 */
#include "corvex_fe.h"

#include "dumpoptions.h"
#include "dumpcatalog.h"

#include <cstdio>
#include <cstdlib>

namespace dumpcat {

namespace {

/* The connection options, the same in every program; they follow its own. */
OptionGroup connection_group(ConnectOptions &conn)
{
    // The actions hold references into conn, so conn must outlive the returned group. -w and -W
    // store into the same field: whichever action runs last decides.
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

std::string group_text(const OptionGroup &group, bool first)
{
    std::string text = std::string(group.title) + "\n";
    // An option with null help gets no line here, yet it stays in its group and still reaches the
    // parser.
    for (const Option &o : group.options)
        if (o.help != nullptr)
            text += fe_options::help_line(o, group.column);
    // These two carry null actions, which is fine because they appear only in the help:
    // parse_command_line does not put them in the table it parses with.
    if (first)
        for (const Option &o : kAnswered)
            text += fe_options::help_line(o, group.column);
    return text;
}

} // namespace

// The action captures a reference, so the flag must still exist when the options are parsed.
OptionAction set_flag(bool &flag)
{
    return [&flag](const char *) { flag = true; };
}

// Each use overwrites the string, so a repeated option keeps its last argument.
OptionAction set_text(std::string &text)
{
    return [&text](const char *arg) { text = arg; };
}

// Repeated options accumulate in the order their actions run, duplicates included.
OptionAction add_to(std::vector<std::string> &list)
{
    return [&list](const char *arg) { list.push_back(arg); };
}

OptionAction choose_section(CommonOptions &common)
{
    return [&common](const char *arg) {
        std::string s = arg;
        // Repeated options add up: "data" and then "pre-data" set sections[2] and sections[1],
        // after which section_wanted turns down post_data because sections[3] is still false.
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
    // It has to live until the connection group's text is made, since that group's actions refer
    // to it.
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
    /* Answered as thrown, so that the program ends as it always does, by run_program. */
    if (fe_options::help_or_version_answered(
            argc, argv, [&line] { fputs(usage_text(line).c_str(), stdout); }, fe_options::version_line(progname)))
        throw ProgramError("", 0, ProgramError::Shown::already);
    // Bound to the caller's record, unlike the throwaway one in usage_text, so running these
    // actions fills common.conn.
    const OptionGroup connection = connection_group(common.conn);
    /* getopt has said what is wrong with an unknown option. */
    return fe_options::parse_options(argc, argv, fe_options::options_of(line.groups, connection.options), progname, [] {
        throw ProgramError(std::string("Try \"") + progname + " --help\" for more information.\n", 1,
                           ProgramError::Shown::plain);
    });
}

void check_sections(const CommonOptions &common, bool clean_needs_schema)
{
    // Together they would leave nothing to write: section_wanted drops data for schema_only and
    // the other sections for data_only.
    if (common.data_only && common.schema_only)
        fail("options -s/--schema-only and -a/--data-only cannot be used together\n");
    if (clean_needs_schema && common.data_only && common.clean)
        fail("options -c/--clean and -a/--data-only cannot be used together\n");
}

bool section_wanted(const CommonOptions &common, Section section)
{
    // Section::none is turned down first, so sections[0] is never consulted.
    if (section == Section::none || (common.sections_given && !common.sections[static_cast<int>(section)]))
        return false;
    // Both kinds of choice must agree: --section=pre-data with -a keeps nothing, as data fails the
    // test above and pre_data fails this one.
    return section == Section::data ? !common.schema_only : !common.data_only;
}

} // namespace dumpcat
