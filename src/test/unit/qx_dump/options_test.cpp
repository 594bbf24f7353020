// The dump programs' command lines. The engine in process: the help it
// makes of a table (columns, lines that go on, --help and --version at the
// end of the first group, the connection options last) and the dispatch of
// letters, long names, long-only options and hidden aliases to their
// actions. The programs themselves: every option their help lists parses
// in both its spellings, and qx_dumpall refuses what only a one-database
// program takes.
#include "dumpoptions.h"
#include "endtoend/cluster_programs.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <getopt.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dumpcat;
using endtoend::Outcome;
using endtoend::run_program;

// What the parse saw: each action adds its name and argument.
struct Seen {
    std::vector<std::string> calls;
    OptionAction note(const char *name)
    {
        return [this, name](const char *arg) { calls.push_back(std::string(name) + (arg ? "=" + std::string(arg) : "")); };
    }
};

CommandLine small_line(Seen &seen)
{
    return {"tests a table.",
            "[OPTION]... [NAME]",
            {{"First:",
              16,
              {{"alpha", 'a', nullptr, "a flag", seen.note("alpha")},
               {"beta", 'b', "B", "takes B,\nover two lines", seen.note("beta")},
               {"gamma", 0, "G", "long only", seen.note("gamma")},
               {"hidden", 0, nullptr, nullptr, seen.note("hidden")}}},
             {"Second:",
              20,
              {{"delta", 'd', nullptr, "in the second group", seen.note("delta")},
               {"wider-than-its-column", 0, nullptr, "still apart", seen.note("wider")}}}},
            "The end.\n"};
}

int parse(std::vector<std::string> args, const CommandLine &line, CommonOptions &common)
{
    args.insert(args.begin(), "prog");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    optind = 0; // getopt starts afresh
    opterr = 0;
    return parse_command_line(static_cast<int>(args.size()), argv.data(), line, common);
}

// The engine's messages name the program: these tests name it "prog" and put the name back.
class DumpOptionEngine : public ::testing::Test {
  protected:
    void SetUp() override { progname = "prog"; }
    void TearDown() override { progname = saved_; }

  private:
    const char *saved_ = progname;
};
using DumpOptionEngineDeathTest = DumpOptionEngine;

TEST_F(DumpOptionEngine, TheHelpIsMadeFromTheTable)
{
    Seen seen;
    EXPECT_EQ(usage_text(small_line(seen)),
              "prog tests a table.\n\n"
              "Usage:\n  prog [OPTION]... [NAME]\n\n"
              "First:\n"
              "  -a, --alpha   a flag\n"
              "  -b, --beta=B  takes B,\n"
              "                over two lines\n"
              "  --gamma=G     long only\n"
              "  --help        show this help, then exit\n"
              "  --version     output version information, then exit\n\n"
              "Second:\n"
              "  -d, --delta       in the second group\n"
              "  --wider-than-its-column still apart\n\n"
              "Connection options:\n"
              "  -h, --host=HOSTNAME      database server host or socket directory\n"
              "  -p, --port=PORT          database server port number\n"
              "  -U, --username=NAME      connect as specified database user\n"
              "  -w, --no-password        never prompt for password\n"
              "  -W, --password           force password prompt (should happen automatically)\n\n"
              "The end.\n");
    EXPECT_TRUE(seen.calls.empty());
}

TEST_F(DumpOptionEngine, EachSpellingReachesItsAction)
{
    Seen seen;
    CommonOptions common;
    int first = parse({"-a", "--beta=1", "-b", "2", "--gamma", "3", "--hidden", "name", "--delta", "-d", "-h", "there",
                       "--port=7", "-U", "me", "-w"},
                      small_line(seen), common);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"alpha", "beta=1", "beta=2", "gamma=3", "hidden", "delta", "delta"}));
    EXPECT_EQ(first, 16); // getopt moves the operand after the options
    EXPECT_EQ(common.conn.host, "there");
    EXPECT_EQ(common.conn.port, "7");
    EXPECT_EQ(common.conn.user, "me");
    EXPECT_EQ(common.conn.prompt_password, -1);
    parse({"-W"}, small_line(seen), common);
    EXPECT_EQ(common.conn.prompt_password, 1);
}

TEST_F(DumpOptionEngineDeathTest, AnOptionOutsideTheTableEndsTheProgram)
{
    // A long-only option has no letter; --help is answered only as the first argument.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"-g", "1"}, {"--epsilon"}, {"-a", "--help"}}) {
        SCOPED_TRACE(args[0]);
        Seen seen;
        CommonOptions common;
        EXPECT_EXIT(parse(args, small_line(seen), common), ::testing::ExitedWithCode(1), "Try \"prog --help\"");
    }
    Seen seen;
    CommonOptions common;
    EXPECT_EXIT(parse({"--help"}, small_line(seen), common), ::testing::ExitedWithCode(0), "");
}

// The options a program's help lists: letter (or 0), long name and the name of the argument (or empty).
struct Listed {
    char letter;
    std::string long_name, argument;
};

std::vector<Listed> listed_options(const std::string &help)
{
    std::vector<Listed> all;
    const std::regex line("^  (?:-(\\S), )?--([a-z0-9-]+)(?:=(\\S+))? ");
    std::istringstream in(help);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line) && m[2] != "help" && m[2] != "version")
            all.push_back({m[1].matched ? m[1].str()[0] : '\0', m[2], m[3]});
    }
    return all;
}

// An argument each option takes: the first of a list of choices, else one that is always accepted.
std::string argument_for(const std::string &name)
{
    if (name.find('|') != std::string::npos)
        return name.substr(0, name.find('|'));
    if (name == "0-9")
        return "0";
    if (name == "NUM")
        return "2";
    if (name == "SECTION")
        return "data";
    return "x";
}

TEST(DumpOptions, EveryOptionTheHelpListsParsesInBothSpellings)
{
    ScratchDir scratch;
    struct Program {
        const char *path;
        std::vector<std::string> operands; // one more than the program takes: it stops there, before connecting
    };
    for (const Program &p : {Program{QX_DUMP_PATH, {"one", "two"}}, Program{QX_RESTORE_PATH, {"one", "two"}},
                             Program{QX_DUMPALL_PATH, {"one"}}}) {
        Outcome help = run_program({p.path, "--help"}, scratch.path());
        ASSERT_EQ(help.status, 0) << help.err;
        std::vector<Listed> options = listed_options(help.out);
        ASSERT_FALSE(options.empty()) << help.out;
        for (const Listed &o : options) {
            std::vector<std::vector<std::string>> spellings;
            spellings.push_back({"--" + o.long_name + (o.argument.empty() ? "" : "=" + argument_for(o.argument))});
            if (o.letter != '\0') {
                spellings.push_back({std::string("-") + o.letter});
                if (!o.argument.empty())
                    spellings.back().push_back(argument_for(o.argument));
            }
            for (std::vector<std::string> argv : spellings) {
                SCOPED_TRACE(std::string(p.path) + " " + argv[0]);
                argv.insert(argv.begin(), p.path);
                argv.insert(argv.end(), p.operands.begin(), p.operands.end());
                Outcome r = run_program(argv, scratch.path());
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("too many command-line arguments (first is \"" + p.operands.back() + "\")"),
                          std::string::npos)
                    << r.err;
            }
        }
    }
}

// The numbers the options take, at their limits: the last accepted on each side, and one past it.
TEST(DumpOptions, NumberArgumentsAreCheckedAtTheirLimits)
{
    ScratchDir scratch;
    struct Case {
        const char *path, *option, *value;
        bool accepted;
    };
    const Case cases[] = {
        {QX_RESTORE_PATH, "-j", "1", true},   {QX_RESTORE_PATH, "-j", "64", true}, {QX_RESTORE_PATH, "-j", "0", false},
        {QX_RESTORE_PATH, "-j", "65", false}, {QX_RESTORE_PATH, "-j", "2x", false}, {QX_DUMP_PATH, "-Z", "0", true},
        {QX_DUMP_PATH, "-Z", "9", true},      {QX_DUMP_PATH, "-Z", "-1", false},   {QX_DUMP_PATH, "-Z", "10", false},
        {QX_DUMP_PATH, "-Z", "a", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.option + " " + c.value);
        Outcome r = run_program({c.path, c.option, c.value, "one", "two"}, scratch.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("too many command-line arguments") != std::string::npos, c.accepted) << r.err;
        const char *refusal = c.option[1] == 'j' ? "invalid number of parallel jobs" : "compression level must be in range 0..9";
        EXPECT_EQ(r.err.find(refusal) != std::string::npos, !c.accepted) << r.err;
    }
}

TEST(DumpOptions, OnlyTheOneDatabaseProgramsTakeItsOptions)
{
    ScratchDir scratch;
    for (const char *option : {"-C", "--create", "--section=data", "--disable-triggers", "--no-acl"}) {
        SCOPED_TRACE(option);
        for (const char *prog : {QX_DUMP_PATH, QX_RESTORE_PATH}) {
            Outcome taken = run_program({prog, option, "one", "two"}, scratch.path());
            EXPECT_NE(taken.err.find("too many command-line arguments"), std::string::npos) << prog << taken.err;
        }
        Outcome refused = run_program({QX_DUMPALL_PATH, option, "one"}, scratch.path());
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("Try \"qx_dumpall --help\""), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find("too many command-line arguments"), std::string::npos) << refused.err;
    }
}

} // namespace
