// qx_config as a user and an extension build run it: every item in order,
// single items, the invalid-argument failure, help wherever it stands, and
// a copy of the program in another prefix reporting that prefix.
#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using endtoend::Outcome;

// Splits on newlines without an extra empty entry for the final one: "a\nb\n" gives two lines and
// an empty text gives none, so the size of the result is the number of lines printed.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

class Config : public ::testing::Test {
  protected:
    // Opens the directory to all accounts, so a program running under another account than the
    // test's can still work in it.
    void SetUp() override { chmod(scratch_.path().c_str(), 0777); }
    Outcome run(const std::string &program, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return endtoend::run_program(argv, scratch_.path());
    }
    Outcome run(const std::vector<std::string> &args) { return run(QX_CONFIG_PATH, args); }
    std::string bindir() const { return std::filesystem::path(QX_CONFIG_PATH).parent_path().string(); }

    ScratchDir scratch_;
};

TEST_F(Config, AloneItPrintsTheTwentyThreeItemsInOrder)
{
    Outcome o = run({});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines = lines_of(o.out);
    const char *prefixes[] = {"BINDIR = ",   "DOCDIR = ",   "HTMLDIR = ",   "INCLUDEDIR = ",
                              "PKGINCLUDEDIR = ", "INCLUDEDIR-SERVER = ", "LIBDIR = ", "PKGLIBDIR = ",
                              "LOCALEDIR = ", "MANDIR = ",   "SHAREDIR = ",  "SYSCONFDIR = ",
                              "QXXS = ",     "CONFIGURE = ", "CC = ",        "CPPFLAGS = ",
                              "CFLAGS = ",   "CFLAGS_SL = ", "LDFLAGS = ",   "LDFLAGS_EX = ",
                              "LDFLAGS_SL = ", "LIBS = ",     "VERSION = "};
    // Stops the test on a wrong count, since the checks below index up to lines[22] without
    // looking at the size.
    ASSERT_EQ(lines.size(), 23u) << o.out;
    for (size_t i = 0; i < 23; i++)
        EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
    EXPECT_EQ(lines[0], "BINDIR = " + bindir());
    EXPECT_EQ(lines[22], "VERSION = Corvex 9.2.0");
    // "PKGLIBDIR = " is 12 characters, so PKGLIBDIR = /x/lib must become QXXS =
    // /x/lib/qxxs/src/makefiles/qxxs.mk. The replace changes lines[7] in place, so a later check
    // could no longer read the original line there.
    EXPECT_EQ(lines[12], lines[7].replace(0, 12, "QXXS = ") + "/qxxs/src/makefiles/qxxs.mk");
}

TEST_F(Config, ItemsAreShownWithoutPrefixAndAnUnknownOneFailsAfterTheEarlierOnes)
{
    Outcome all = run({});
    std::vector<std::string> lines = lines_of(all.out);
    ASSERT_EQ(lines.size(), 23u);

    Outcome o = run({"--libdir", "--version"});
    EXPECT_EQ(o.status, 0);
    // The full listing serves as the reference, with its label cut off: "LIBDIR = " is 9
    // characters.
    EXPECT_EQ(o.out, lines[6].substr(9) + "\nCorvex 9.2.0\n");

    // -V is no short form of --version here. The item before it has already gone to standard
    // output when the program stops with status 1.
    o = run({"--bindir", "-V"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, bindir() + "\n");
    EXPECT_EQ(o.err, "qx_config: invalid argument: -V\nTry \"qx_config --help\" for more information.\n");

    // Switches match exactly: no abbreviations, no single-dash forms.
    for (const char *bad : {"--lib", "-libdir", "--LIBDIR", "--version=1", ""}) {
        o = run({bad});
        EXPECT_EQ(o.status, 1) << bad;
        EXPECT_EQ(o.out, "") << bad;
    }
    o = run({"--ldflags_sl", "--cflags_sl", "--includedir-server"});
    EXPECT_EQ(o.status, 0);
    // The values come in the order of the arguments, not of the listing. Labels of 13, 12 and 20
    // characters are cut from LDFLAGS_SL, CFLAGS_SL and INCLUDEDIR-SERVER.
    EXPECT_EQ(o.out, lines[20].substr(13) + "\n" + lines[17].substr(12) + "\n" + lines[5].substr(20) + "\n");
}

TEST_F(Config, HelpWinsWhereverItStands)
{
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("\nqx_config provides information about the installed version of Corvex.\n\n", 0), 0u);
    EXPECT_NE(help.out.find("  --includedir          show location of C header files of the client\n"
                            "                        interfaces\n"),
              std::string::npos);
    EXPECT_NE(help.out.find("\nWith no arguments, all known items are shown.\n\n"), std::string::npos);
    // Neither an item nor an unknown switch ahead of the help switch may leave a trace: no value
    // on standard output, no message on standard error, status 0.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--version", "--help"}, {"-?"}, {"--bogus", "-?"}, {"--bindir", "--help"}}) {
        Outcome o = run(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, help.out);
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(Config, ACopyInAnotherPrefixReportsThatPrefix)
{
    Outcome here = run({"--libdir", "--sharedir", "--pkglibdir"});
    std::vector<std::string> orig = lines_of(here.out);
    ASSERT_EQ(orig.size(), 3u);
    std::string prefix = scratch_ / "moved";
    std::filesystem::create_directories(prefix + "/bin");
    std::filesystem::copy_file(QX_CONFIG_PATH, prefix + "/bin/qx_config");
    // Directory modes at creation depend on the umask. With 077 they would be 0700, and another
    // account could not reach the copied program.
    chmod(scratch_.path().c_str(), 0755);
    chmod(prefix.c_str(), 0755);
    chmod((prefix + "/bin").c_str(), 0755);
    Outcome o = run(prefix + "/bin/qx_config", {"--bindir", "--libdir", "--sharedir", "--pkglibdir"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 4u);
    // Drops the four characters of "/bin", so /opt/x/bin gives /opt/x. This relies on the tested
    // program lying in a directory named bin.
    std::string old_prefix = bindir().substr(0, bindir().size() - 4);
    EXPECT_EQ(lines[0], prefix + "/bin");
    for (size_t i = 0; i < 3; i++) {
        ASSERT_EQ(orig[i].rfind(old_prefix, 0), 0u) << orig[i];
        // The second run asks for --bindir first, so its lines sit one place later than those in
        // orig. With an old prefix of /opt/x, /opt/x/lib must turn into the new prefix followed by
        // /lib.
        EXPECT_EQ(lines[i + 1], prefix + orig[i].substr(old_prefix.size()));
    }
}

} // namespace
