// The option tables the client programs' command lines are made from: the
// help line of each form an option can have, in each layout, a help drawn by
// rows in an order of its own, and parsing by getopt_long or,
// when no option has a long name, by plain getopt, with the actions called
// in order and an unknown option ending the program, or a program's own
// hook ending it.
#include "corvex_fe.h"

#include "fe_utils/option_table.h"
#include "port/getopt.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

using fe_options::Option;

TEST(OptionTableHelp, EachFormOfOptionGetsItsNamesAndPadding)
{
    struct Case {
        Option option;
        int column;
        std::string line;
    } cases[] = {
        {{"file", 'f', "FILENAME", "output file", nullptr}, 24, "  -f, --file=FILENAME   output file\n"},
        {{"verbose", 'v', nullptr, "verbose mode", nullptr}, 17, "  -v, --verbose  verbose mode\n"},
        {{"lock-wait", 0, "TIMEOUT", "fail after", nullptr}, 22, "  --lock-wait=TIMEOUT fail after\n"},
        {{nullptr, 'e', "XIDEPOCH", "set epoch", nullptr}, 19, "  -e XIDEPOCH      set epoch\n"},
        {{nullptr, 'f', nullptr, "force", nullptr}, 19, "  -f               force\n"},
        /* names as wide as the column, and wider: one space still parts them from the help */
        {{nullptr, 'l', "TLI,FILE,SEG", "force", nullptr}, 17, "  -l TLI,FILE,SEG force\n"},
        {{nullptr, 'l', "TLI,FILE,SEG", "force", nullptr}, 18, "  -l TLI,FILE,SEG force\n"},
        {{nullptr, 'l', "TLI,FILE,SEG", "force", nullptr}, 19, "  -l TLI,FILE,SEG  force\n"},
        {{"help", '?', nullptr, "show this help", nullptr}, 19, "  -?, --help       show this help\n"},
        {{"x", 0, nullptr, "one\ntwo", nullptr}, 8, "  --x   one\n        two\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fe_options::help_line(c.option, c.column), c.line);
}

TEST(OptionTableHelp, WrappedLayoutPutsTheHelpOfLongNamesOnTheNextLine)
{
    const fe_options::HelpLayout wrap{15, true};
    struct Case {
        Option option;
        std::string line;
    } cases[] = {
        /* names one short of the column, as wide as it, and wider */
        {{nullptr, 'f', "FILENAM", "read", nullptr}, "  -f FILENAM   read\n"},
        {{nullptr, 'f', "FILENAME", "read", nullptr}, "  -f FILENAME  read\n"},
        {{"version", 'V', nullptr, "output", nullptr}, "  -V, --version\n               output\n"},
        {{nullptr, 'D', "VARNAME=VALUE", "define\nmore", nullptr},
         "  -D VARNAME=VALUE\n               define\n               more\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fe_options::help_line(c.option, wrap), c.line);
    /* without wrapping the same names keep the help on their line */
    EXPECT_EQ(fe_options::help_line(cases[2].option, 15), "  -V, --version output\n");
}

// A table in getopt's order drawn by rows in the help's: text as it stands,
// options by long name or, for a letter alone, by letter.
TEST(OptionTableHelp, RowsDrawTheHelpInTheirOwnOrder)
{
    const std::vector<Option> table = {
        {"beta", 'b', "B", "second", nullptr},
        {"alpha", 0, "A", "first\nstill first", nullptr},
        {"gamma", 0, nullptr, nullptr, nullptr}, /* described by a text row */
        {nullptr, 'z', "DIR", "last", nullptr},
    };
    const std::vector<fe_options::HelpRow> rows = {
        fe_options::text("Group:\n"),
        fe_options::show("--alpha"),
        fe_options::show("--beta"),
        fe_options::text(" [--gamma]   third\n\n"),
        fe_options::show("-z"),
    };
    EXPECT_EQ(fe_options::help_text(table, rows, {12, true, false}),
              "Group:\n"
              "  --alpha=A first\n"
              "            still first\n"
              "  -b, --beta=B\n"
              "            second\n"
              " [--gamma]   third\n"
              "\n"
              "  -z DIR    last\n");
    /* aligned, a long name without a letter lines up with the letters' long names; a letter alone stays */
    EXPECT_EQ(fe_options::help_text(table, rows, {16, true, true}),
              "Group:\n"
              "      --alpha=A first\n"
              "                still first\n"
              "  -b, --beta=B  second\n"
              " [--gamma]   third\n"
              "\n"
              "  -z DIR        last\n");
}

// The forms a row can give an option's names: lined up with the letters'
// long names in an unaligned layout, in brackets where the argument may come
// as an operand, and options sharing one help drawn as lines of names.
TEST(OptionTableHelp, RowsGiveTheirOptionsTheirForm)
{
    const std::vector<Option> table = {
        {"data", 'D', "DIR", "where", nullptr},
        {"solo", 0, "S", "alone", nullptr},
        {"one", 0, "L", "shared\nhelp", nullptr},
        {"two", 0, "L", "shared\nhelp", nullptr},
        {"three", 0, "L", "shared\nhelp", nullptr},
    };
    using namespace fe_options;
    const HelpRow together = show_together({{"--two", "--one"}, {"--three"}});
    struct Case {
        HelpLayout layout;
        std::vector<HelpRow> rows;
        std::string help;
    } cases[] = {
        {{12, true, false},
         {show_operand_too("--data"), show_aligned("--solo"), show("--one"), show("--two"), show("--three")},
         " [-D, --data=]DIR\n            where\n      --solo=S\n            alone\n  --one=L   shared\n            help\n"
         "  --two=L   shared\n            help\n  --three=L shared\n            help\n"},
        {{20, true, false},
         {show_operand_too("--data"), show("--solo"), together},
         " [-D, --data=]DIR   where\n  --solo=S          alone\n  --two=, --one=L\n  --three=L\n"
         "                    shared\n                    help\n"},
        {{20, true, true},
         {show("--data"), show("--solo"), together},
         "  -D, --data=DIR    where\n      --solo=S      alone\n      --two=, --one=L\n      --three=L\n"
         "                    shared\n                    help\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(help_text(table, c.rows, c.layout), c.help);
    /* options shown together must share their help and argument */
    const std::vector<Option> unlike = {{"one", 0, "L", "this", nullptr}, {"two", 0, "L", "that", nullptr},
                                        {"three", 0, "M", "this", nullptr}, {"four", 'f', nullptr, "this", nullptr}};
    EXPECT_DEATH(help_text(unlike, {show_together({{"--one", "--two"}}), show("--three"), show("--four")}, {20, true}),
                 "help row \"--two\" is not shown together with \"--one\"");
    EXPECT_DEATH(help_text(unlike, {show_together({{"--one"}, {"--three"}}), show("--two"), show("--four")}, {20, true}),
                 "help row \"--three\" is not shown together");
    EXPECT_DEATH(help_text(unlike, {show_together({{"--one", "--four"}}), show("--two"), show("--three")}, {20, true}),
                 "help row \"--four\" is not shown together");
}

// A letter easily taken for another is shown with the word it is read as;
// the names, so widened, wrap at the column as any others.
TEST(OptionTableHelp, ALetterIsShownWithTheWordItIsReadAs)
{
    const std::vector<Option> table = {
        {"single", '1', nullptr, "in one go", nullptr},
        {"level", 'l', "N", "how deep", nullptr},
        {nullptr, '0', nullptr, "zero", nullptr},
    };
    using namespace fe_options;
    const std::vector<HelpRow> rows = {show_letter_read_as("--single", "one"), show_letter_read_as("--level", "ell"),
                                       show_letter_read_as("-0", "zero")};
    /* "  -1 ("one"), --single" is 22 wide: one short of the column, then as wide as it */
    EXPECT_EQ(help_text(table, rows, {23, true}), "  -1 (\"one\"), --single in one go\n"
                                                  "  -l (\"ell\"), --level=N\n"
                                                  "                       how deep\n"
                                                  "  -0 (\"zero\")          zero\n");
    EXPECT_EQ(help_text(table, rows, {22, true}), "  -1 (\"one\"), --single\n"
                                                  "                      in one go\n"
                                                  "  -l (\"ell\"), --level=N\n"
                                                  "                      how deep\n"
                                                  "  -0 (\"zero\")         zero\n");
    /* without the form the same option is drawn as usual */
    EXPECT_EQ(help_text(table, {show("--single"), show("--level"), show("-0")}, {23, true}),
              "  -1, --single         in one go\n  -l, --level=N        how deep\n  -0                   zero\n");
}

// Options that are spellings of one share one line of names, the argument
// after the last, and must share their help and argument.
TEST(OptionTableHelp, SpellingsOfOneOptionShareOneLine)
{
    const std::vector<Option> table = {
        {nullptr, '?', nullptr, "show help", nullptr}, {nullptr, 'h', nullptr, "show help", nullptr},
        {"help", 0, nullptr, "show help", nullptr},    {nullptr, 'v', "NAME=VALUE", "set\nit", nullptr},
        {"set", 0, "NAME=VALUE", "set\nit", nullptr},  {"variable", 0, "NAME=VALUE", "set\nit", nullptr},
        {"version", 'V', nullptr, "show version", nullptr},
    };
    using namespace fe_options;
    const std::vector<HelpRow> rows = {show_spellings({"-?", "-h", "--help"}),
                                       show_spellings({"-v", "--set", "--variable"}), show_spellings({"--version"})};
    EXPECT_EQ(help_text(table, rows, {20, true}), "  -?, -h, --help    show help\n"
                                                  "  -v, --set=, --variable=NAME=VALUE\n"
                                                  "                    set\n"
                                                  "                    it\n"
                                                  "  -V, --version     show version\n");
    EXPECT_EQ(help_text(table, rows, {38, false}), "  -?, -h, --help                      show help\n"
                                                   "  -v, --set=, --variable=NAME=VALUE   set\n"
                                                   "                                      it\n"
                                                   "  -V, --version                       show version\n");
    EXPECT_DEATH(help_text(table, {show_spellings({"-?", "-h", "--help", "--version"}), show("-v"), show("--set"),
                                   show("--variable")},
                           {20, true}),
                 "help row \"--version\" is not a spelling of");
    EXPECT_DEATH(help_text(table, {show_spellings({"-?", "-h", "--help"}), show_spellings({"--set", "-h"}), show("-v"),
                                   show("--variable"), show("--version")},
                           {20, true}),
                 "help row \"-h\" is not a spelling of \"--set\"");
}

TEST(OptionTableHelp, RowsThatMissAnOptionAreAFaultOfTheProgram)
{
    const std::vector<Option> table = {
        {"beta", 'b', nullptr, "second", nullptr},
        {nullptr, 'z', nullptr, "last", nullptr},
        {"hidden", 0, nullptr, nullptr, nullptr},
    };
    using fe_options::show;
    const fe_options::HelpLayout layout{10, false};
    struct Case {
        std::vector<fe_options::HelpRow> rows;
        const char *message;
    } cases[] = {
        {{show("--beta"), show("-z"), show("--nope")}, "help row \"--nope\" names no option"},
        /* a letter with a long name is named by the long name */
        {{show("-b"), show("-z")}, "help row \"-b\" names no option"},
        {{show("--beta"), show("-z"), show("--hidden")}, "help row \"--hidden\" names no option with a help line"},
        {{show("--beta")}, "option \"-z\" has a help line no row shows"},
        {{show("-z")}, "option \"--beta\" has a help line no row shows"},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(fe_options::help_text(table, c.rows, layout), c.message);
    EXPECT_EQ(fe_options::help_text(table, {show("-z"), show("--beta")}, layout),
              "  -z      last\n  -b, --beta second\n");
}

struct Parsed {
    std::vector<std::string> seen;
    int first = 0;
};

Parsed parse(std::vector<std::string> args, const std::vector<Option> &table,
             const std::function<void()> &refuse = nullptr)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<const Option *> options;
    for (const Option &o : table)
        options.push_back(&o);
    optind = 0; /* a fresh scan for each command line */
    opterr = 1;
    Parsed p;
    p.first = fe_options::parse_options(static_cast<int>(args.size()), argv.data(), options, "prog", refuse);
    return p;
}

TEST(OptionTableParse, ActionsRunInOrderByLetterAndLongName)
{
    std::vector<std::string> seen;
    std::vector<Option> table = {
        {"alpha", 'a', "ARG", "", [&seen](const char *arg) { seen.push_back(std::string("a=") + arg); }},
        {"beta", 0, nullptr, "", [&seen](const char *) { seen.push_back("beta"); }},
        {"gamma", 0, "G", "", [&seen](const char *arg) { seen.push_back(std::string("gamma=") + arg); }},
        {nullptr, 'z', nullptr, "", [&seen](const char *) { seen.push_back("z"); }},
    };
    Parsed p = parse({"prog", "-a", "1", "--beta", "--gamma=2", "-z", "--alpha=3", "rest"}, table);
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "beta", "gamma=2", "z", "a=3"}));
    EXPECT_EQ(p.first, 7);
}

TEST(OptionTableParse, AnUnknownOrIncompleteOptionEndsTheProgram)
{
    std::vector<Option> with_long = {{"alpha", 'a', "ARG", "", [](const char *) {}}};
    const char *try_line = "Try \"prog --help\" for more information.\n";
    EXPECT_EXIT(parse({"prog", "--nope"}, with_long), ::testing::ExitedWithCode(1),
                "unrecognized option '--nope'\n" + std::string(try_line));
    EXPECT_EXIT(parse({"prog", "-a"}, with_long), ::testing::ExitedWithCode(1), "requires an argument");
    /* letters only: plain getopt, to which "--" starts an unknown letter '-' */
    std::vector<Option> letters = {{nullptr, 'f', nullptr, "", [](const char *) {}}};
    EXPECT_EXIT(parse({"prog", "--force"}, letters), ::testing::ExitedWithCode(1),
                "invalid option -- '-'\n" + std::string(try_line));
}

TEST(OptionTableParse, AnOptionWithoutActionIsOnlyShown)
{
    bool forced = false;
    std::vector<Option> table = {
        {nullptr, 'f', nullptr, "", [&forced](const char *) { forced = true; }},
        {"version", 'V', nullptr, "output version information", nullptr},
    };
    EXPECT_EQ(parse({"prog", "-f", "dir"}, table).first, 2);
    EXPECT_TRUE(forced);
    EXPECT_EXIT(parse({"prog", "-V"}, table), ::testing::ExitedWithCode(1), "invalid option -- 'V'");
    EXPECT_EXIT(parse({"prog", "-f", "--version"}, table), ::testing::ExitedWithCode(1), "invalid option -- '-'");
}

// A program's own ending for an unknown option: getopt has said what is wrong, then the hook ends the program
// in place of the hint and status 1; the options before the bad one have had their actions.
TEST(OptionTableParse, ARefuseHookEndsTheProgramInPlaceOfTheHint)
{
    struct Refused {};
    std::vector<std::string> seen;
    std::vector<Option> with_long = {{"alpha", 'a', "ARG", "", [&seen](const char *arg) { seen.push_back(arg); }}};
    std::vector<Option> letters = {{nullptr, 'f', nullptr, "", [&seen](const char *) { seen.push_back("f"); }}};
    struct Case {
        const std::vector<Option> &table;
        std::vector<std::string> args;
        std::vector<std::string> seen;
        std::string said;
    } cases[] = {
        {with_long, {"prog", "-a", "1", "--nope", "-a", "2"}, {"1"}, "prog: unrecognized option '--nope'\n"},
        {with_long, {"prog", "--alpha"}, {}, "prog: option '--alpha' requires an argument\n"},
        {letters, {"prog", "-f", "-x", "-f"}, {"f"}, "prog: invalid option -- 'x'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        seen.clear();
        int calls = 0;
        testing::internal::CaptureStderr();
        EXPECT_THROW(parse(c.args, c.table,
                           [&calls] {
                               calls++;
                               throw Refused{};
                           }),
                     Refused);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, c.seen);
    }
    /* a hook that returns has broken its promise: the program aborts rather than parse on */
    EXPECT_EXIT(parse({"prog", "-x", "-f"}, letters, [] {}), testing::KilledBySignal(SIGABRT),
                "invalid option -- 'x'\n$");
}

// The three ways of scanning, on one command line: permuting takes the
// options after an operand too; to the first operand stops there (a verb
// that the caller takes before scanning on); the port's scanner stops there
// too, reads letters only and says what is wrong in its own words.
TEST(OptionTableParse, EachScanStopsWhereItShould)
{
    std::vector<std::string> seen;
    auto note = [&seen](const char *arg) { seen.push_back(arg != nullptr ? arg : "-"); };
    const std::vector<Option> table = {{"keep", 'k', "N", "", note}, {nullptr, 'd', nullptr, "", note}};
    struct Case {
        fe_options::Scan scan;
        std::vector<std::string> args;
        std::vector<std::string> seen;
        int first;
    } cases[] = {
        {fe_options::Scan::permuting, {"prog", "-k", "1", "word", "-d"}, {"1", "-"}, 4},
        {fe_options::Scan::to_first_operand, {"prog", "-k", "1", "word", "-d"}, {"1"}, 3},
        {fe_options::Scan::port, {"prog", "-k", "1", "word", "-d"}, {"1"}, 3},
        {fe_options::Scan::port, {"prog", "-d", "-k2"}, {"-", "2"}, 3},
    };
    for (const Case &c : cases) {
        seen.clear();
        std::vector<std::string> args = c.args;
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        optind = 0;
        qx_optind = 1;
        int first = fe_options::parse_options(static_cast<int>(args.size()), argv.data(), table, "prog", nullptr, c.scan);
        EXPECT_EQ(first, c.first) << c.args[3];
        EXPECT_EQ(seen, c.seen);
    }
    std::string arg0 = "prog", bad = "-x";
    char *argv[] = {arg0.data(), bad.data(), nullptr};
    qx_optind = 1;
    EXPECT_EXIT(fe_options::parse_options(2, argv, table, "prog", nullptr, fe_options::Scan::port),
                ::testing::ExitedWithCode(1), "^illegal option -- x\nTry \"prog --help\" for more information.\n$");
}

// --help and --version answered only as the first argument: later on the
// line the long names reach the program's hook without getopt's message,
// while the letters stay unknown to getopt; the help shows both forms.
TEST(OptionTableParse, HelpAndVersionAfterTheFirstArgument)
{
    struct Late {};
    std::vector<Option> table = fe_options::first_argument_help_version([](const char *) { throw Late{}; });
    table.push_back({"silent", 's', nullptr, "quiet", [](const char *) {}});
    for (const char *late : {"--help", "--version", "--he"}) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(parse({"prog", "-s", late}, table), Late) << late;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EXIT(parse({"prog", "-s", "-V"}, table), ::testing::ExitedWithCode(1), "invalid option -- 'V'");
    EXPECT_EXIT(parse({"prog", "-s", "-?"}, table), ::testing::ExitedWithCode(1), "invalid option -- '\\?'");
    EXPECT_EQ(fe_options::help_text(table, {12, false}),
              "  -?, --help show this help, then exit\n  -V, --version output version information, then exit\n"
              "  -s, --silent quiet\n");
}

// --help, -? (and -h where the program takes it) and --version, -V are
// answered as the first argument only, with the help or the version line of
// the build; anything else, and the same later on the line, is left to the
// parser. answer_help_or_version ends with status 0 where it answered.
TEST(OptionTableParse, HelpAndVersionAnsweredAsTheFirstArgument)
{
    EXPECT_EQ(fe_options::version_line("prog"), "prog (Corvex) " QX_VERSION);
    struct Case {
        std::vector<std::string> args;
        bool dash_h;
        const char *out; /* null: not answered */
    } cases[] = {
        {{"prog", "--help"}, false, "the help\n"},
        {{"prog", "-?", "--bogus"}, false, "the help\n"},
        {{"prog", "-h"}, true, "the help\n"},
        {{"prog", "-h"}, false, nullptr},
        {{"prog", "--version"}, false, "prog (Corvex) " QX_VERSION "\n"},
        {{"prog", "-V", "-x"}, false, "prog (Corvex) " QX_VERSION "\n"},
        {{"prog"}, false, nullptr},
        {{"prog", "-s", "--help"}, false, nullptr},
        {{"prog", "-s", "--version"}, true, nullptr},
        {{"prog", "--he"}, false, nullptr},
        {{"prog", "--versions"}, false, nullptr},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<char *> argv;
        for (std::string &a : c.args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int argc = static_cast<int>(c.args.size());
        auto help = [] { fputs("the help\n", stdout); };
        testing::internal::CaptureStdout();
        bool answered = fe_options::help_or_version_answered(argc, argv.data(), help, fe_options::version_line("prog"),
                                                             c.dash_h);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out == nullptr ? "" : c.out);
        EXPECT_EQ(answered, c.out != nullptr);
        if (c.out != nullptr)
            EXPECT_EXIT(fe_options::answer_help_or_version(argc, argv.data(), help, fe_options::version_line("prog"),
                                                           c.dash_h),
                        ::testing::ExitedWithCode(0), "");
        else
            fe_options::answer_help_or_version(argc, argv.data(), help, fe_options::version_line("prog"), c.dash_h);
    }
}

// Groups of tables and tables given together are handed over in order.
TEST(OptionTableParse, OptionsOfTablesAndGroupsKeepTheirOrder)
{
    struct Group {
        std::vector<Option> options;
    };
    const std::vector<Group> groups = {{{{"a", 'a', nullptr, "", nullptr}}},
                                       {{{"b", 'b', nullptr, "", nullptr}, {"c", 'c', nullptr, "", nullptr}}}};
    const std::vector<Option> last = {{"d", 'd', nullptr, "", nullptr}};
    std::string order;
    for (const Option *o : fe_options::options_of(groups, last))
        order += o->letter;
    EXPECT_EQ(order, "abcd");
}

} // namespace
