// The dump programs' command lines. The engine in process: the help it
// makes of a table (columns, lines that go on, --help and --version at the
// end of the first group, the connection options last), the dispatch of
// letters, long names, long-only options and hidden aliases to their
// actions, and how the parse and the programs' other fatal errors end a
// program (thrown, then printed and given their status once). The
// programs themselves: every option their help lists parses in both its
// spellings, and qx_dumpall refuses what only a one-database program takes.
#include "corvex_fe.h"

#include "dumparchive.h"
#include "dumpoptions.h"
#include "endtoend/cluster_programs.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <getopt.h>
#include <optional>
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

// How a parse ended the program: the ProgramError it threw (none when it returned) and what it printed.
struct Ending {
    std::optional<ProgramError> error;
    std::string out;
};

Ending parse_ending(const std::vector<std::string> &args, const CommandLine &line, CommonOptions &common)
{
    Ending ending;
    testing::internal::CaptureStdout();
    try {
        parse(args, line, common);
    } catch (const ProgramError &e) {
        ending.error = e;
    }
    ending.out = testing::internal::GetCapturedStdout();
    return ending;
}

// What a program prints and returns when its body ends so.
struct Printed {
    int status;
    std::string err;
};

Printed printed_by(const std::function<int()> &body)
{
    testing::internal::CaptureStderr();
    int status = dumpcat::run_program(body);
    return {status, testing::internal::GetCapturedStderr()};
}

// The engine's messages name the program: these tests name it "prog" and put the name back.
class DumpOptionEngine : public ::testing::Test {
  protected:
    void SetUp() override { progname = "prog"; }
    void TearDown() override { progname = saved_; }

  private:
    const char *saved_ = progname;
};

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

TEST_F(DumpOptionEngine, AnOptionOutsideTheTableEndsTheProgram)
{
    // A long-only option has no letter; --help is answered only as the first argument. getopt has said what is
    // wrong (here it is told not to), and the parse adds its hint as it is, without the program's name.
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"-g", "1"}, {"--epsilon"}, {"-a", "--help"}, {"-b"}, {"--alpha=1"}}) {
        SCOPED_TRACE(args[0]);
        Seen seen;
        CommonOptions common;
        Ending ending = parse_ending(args, small_line(seen), common);
        ASSERT_TRUE(ending.error.has_value());
        EXPECT_EQ(ending.error->status(), 1);
        EXPECT_EQ(ending.error->shown(), ProgramError::Shown::plain);
        EXPECT_EQ(ending.error->text(), "Try \"prog --help\" for more information.\n");
        EXPECT_EQ(ending.out, "");
        Printed p = printed_by([&]() -> int { throw *ending.error; });
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, "Try \"prog --help\" for more information.\n");
    }
}

TEST_F(DumpOptionEngine, HelpAndVersionAnswerAsTheFirstArgumentAndEndWithStatusZero)
{
    Seen seen;
    const std::string help = usage_text(small_line(seen));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    for (const Case &c : {Case{{"--help"}, help}, Case{{"-?", "--bogus"}, help},
                          Case{{"--version"}, "prog (Corvex) " QX_VERSION "\n"}, Case{{"-V", "-a"}, "prog (Corvex) " QX_VERSION "\n"}}) {
        SCOPED_TRACE(c.args[0]);
        CommonOptions common;
        Ending ending = parse_ending(c.args, small_line(seen), common);
        ASSERT_TRUE(ending.error.has_value());
        EXPECT_EQ(ending.error->status(), 0);
        EXPECT_EQ(ending.error->shown(), ProgramError::Shown::already);
        EXPECT_EQ(ending.out, c.out);
        Printed p = printed_by([&]() -> int { throw *ending.error; });
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.err, "");
    }
    // Nothing after the first argument is parsed first.
    EXPECT_TRUE(seen.calls.empty());
}

// The options that choose the sections, and -c, which the checks weigh against them.
CommandLine sections_line(CommonOptions &common)
{
    return {"tests the checks.",
            "[OPTION]...",
            {{"Options:",
              20,
              {{"schema-only", 's', nullptr, "s", set_flag(common.schema_only)},
               {"data-only", 'a', nullptr, "a", set_flag(common.data_only)},
               {"clean", 'c', nullptr, "c", set_flag(common.clean)},
               {"section", 0, "SECTION", "section", choose_section(common)}}}},
            nullptr};
}

TEST_F(DumpOptionEngine, TheCommonChecksEndTheProgramWithTheirMessages)
{
    struct Case {
        std::vector<std::string> args;
        bool clean_needs_schema;
        const char *err; // empty: accepted
    };
    const Case cases[] = {
        {{"-s", "-a"}, true, "prog: options -s/--schema-only and -a/--data-only cannot be used together\n"},
        {{"-s", "-a"}, false, "prog: options -s/--schema-only and -a/--data-only cannot be used together\n"},
        {{"-c", "-a"}, true, "prog: options -c/--clean and -a/--data-only cannot be used together\n"},
        {{"-c", "-a"}, false, ""},
        {{"-c", "-s"}, true, ""},
        {{"--section=data", "--section=post-data"}, true, ""},
        {{"--section=pre-data", "--section=predata"}, true, "prog: unrecognized section name: \"predata\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Printed p = printed_by([&] {
            CommonOptions common;
            parse(c.args, sections_line(common), common);
            check_sections(common, c.clean_needs_schema);
            return 7;
        });
        EXPECT_EQ(p.status, *c.err == '\0' ? 7 : 1);
        EXPECT_EQ(p.err, c.err);
    }
}

// The sections the options keep, as every stage reads them from the one record: the reader makes data
// entries only for a kept data section, and a script or a restore takes the entries of the kept sections.
TEST_F(DumpOptionEngine, TheSectionsKeptFollowTheOptionsInEveryStage)
{
    struct Case {
        std::vector<std::string> args;
        const char *kept; // of pre-data, data, post-data: the letters of those kept
    };
    const Case cases[] = {
        {{}, "PDp"},
        {{"-a"}, "D"},
        {{"-s"}, "Pp"},
        {{"-a", "-s"}, ""},
        {{"--section=data"}, "D"},
        {{"--section=pre-data", "--section=post-data"}, "Pp"},
        {{"--section=data", "-s"}, ""},
        {{"--section=pre-data", "--section=data", "-a"}, "D"},
        {{"--section=post-data", "-s"}, "p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Settings settings;
        CommonOptions &common = settings.common;
        parse(c.args, sections_line(common), common);
        const Selection sel(common);
        std::string kept;
        for (auto [section, letter] :
             {std::pair{Section::pre_data, 'P'}, std::pair{Section::data, 'D'}, std::pair{Section::post_data, 'p'}}) {
            Entry e;
            e.section = section;
            e.desc = "TABLE";
            EXPECT_EQ(sel.in_scope(e), section_wanted(common, section));
            if (section_wanted(common, section))
                kept += letter;
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(settings.with_data(), std::string(c.kept).find('D') != std::string::npos);
        EXPECT_FALSE(section_wanted(common, Section::none));
        // The database's own entries are kept by -C alone, never by the sections.
        Entry database;
        database.desc = kDatabaseDesc;
        EXPECT_FALSE(sel.in_scope(database));
    }
}

TEST_F(DumpOptionEngine, AFatalErrorIsPrintedOnceAsItIsShownAndGivesItsStatus)
{
    struct Case {
        const char *name;
        std::function<int()> body;
        int status;
        const char *err;
    };
    const Case cases[] = {
        {"returns", [] { return 3; }, 3, ""},
        {"fails", []() -> int { fail("no room for %s: %d\n", "x", 4); }, 1, "prog: no room for x: 4\n"},
        // A message as a library gives it may lack its newline, or hold several lines: it is printed as it is.
        {"fails without newline", []() -> int { fail("could not connect: %s", "refused"); }, 1, "prog: could not connect: refused"},
        {"fails over lines", []() -> int { fail("query failed: %squery was: %s\n", "ERROR:  no\n", "SELECT 1"); }, 1,
         "prog: query failed: ERROR:  no\nquery was: SELECT 1\n"},
        {"plain", []() -> int { throw ProgramError("as it is\n", 2, ProgramError::Shown::plain); }, 2, "as it is\n"},
        {"already shown", []() -> int { throw ProgramError("", 1, ProgramError::Shown::already); }, 1, ""},
        {"archive", []() -> int { archive_error("a.dump", ArchivePart::data, "archive \"%s\" is damaged\n", "a.dump"); },
         1, "prog: archive \"a.dump\" is damaged\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Printed p = printed_by(c.body);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.err, c.err);
    }
    // what() is the message without the newline that ends it, for whoever catches it before the program does.
    try {
        fail("two\nlines\n");
    } catch (const ProgramError &e) {
        EXPECT_STREQ(e.what(), "two\nlines");
        EXPECT_EQ(e.text(), "two\nlines\n");
        EXPECT_EQ(e.status(), 1);
        EXPECT_EQ(e.shown(), ProgramError::Shown::named);
    }
}

std::string text_of(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat_text(fmt, ap);
    va_end(ap);
    return text;
}

// Where printf cannot make a failure's text (a wide string no multibyte form holds: a lone surrogate), the
// text is the format itself, never nothing; a wide string that converts is made as printf makes it.
TEST_F(DumpOptionEngine, AFailuresTextIsTheFormatWherePrintfCannotMakeIt)
{
    const wchar_t surrogate[] = {wchar_t(0xD800), 0};
    const wchar_t plain[] = {L'o', L'k', 0};
    EXPECT_EQ(text_of("[%ls] %d", plain, 4), "[ok] 4");
    EXPECT_EQ(text_of("[%ls] %d", surrogate, 4), "[%ls] %d");
    Printed p = printed_by([&]() -> int { archive_error("a.dump", ArchivePart::data, "bad [%ls]\n", surrogate); });
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "prog: bad [%ls]\n");
}

// A program that fails while its output is written leaves nothing beside the output's name: the unwinding
// removes the unfinished file or directory, and an earlier output under the name stays as it was.
TEST_F(DumpOptionEngine, AFailureWhileWritingLeavesNoUnfinishedOutput)
{
    namespace fs = std::filesystem;
    ScratchDir scratch;
    const std::string file = scratch.path() + "/out.sql", dir = scratch.path() + "/out.d";
    auto left = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(scratch.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier output" : "new");
        if (earlier) {
            std::ofstream(file) << "earlier\n";
            fs::create_directory(dir);
            std::ofstream(dir + "/toc.dat") << "earlier\n";
        }
        const std::vector<std::string> before = left();
        Printed p = printed_by([&]() -> int {
            OutputFile output;
            FILE *out = output.open(file);
            write_output(out, "partly\n", 7);
            EXPECT_EQ(left().size(), before.size() + 1); // the unfinished file beside the name
            fail("could not read the rows of table %s: %s", "t", "server closed the connection\n");
        });
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, "prog: could not read the rows of table t: server closed the connection\n");
        EXPECT_EQ(left(), before);
        p = printed_by([&]() -> int {
            OutputDirectory output;
            std::ofstream(output.open(dir) + "/1.dat") << "partly\n";
            EXPECT_EQ(left().size(), before.size() + 1);
            archive_error(dir, ArchivePart::none, "could not write \"%s\"\n", "1.dat");
        });
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, "prog: could not write \"1.dat\"\n");
        EXPECT_EQ(left(), before);
        if (earlier) {
            EXPECT_EQ(endtoend::slurp_file(file), "earlier\n");
            EXPECT_EQ(endtoend::slurp_file(dir + "/toc.dat"), "earlier\n");
        }
    }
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
