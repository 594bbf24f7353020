// Bootstrap mode from the outside: the server run with "--boot" on a new
// data directory, reading a script from standard input, as cluster set-up
// runs it. Scripts that fail show the grammar's and the routines' errors;
// the generated script builds the cluster.
#include "corvex.h"

#include "support/boot_cluster.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(BootstrapMode, CommandLineIsCheckedBeforeAnyDataDirectoryAccess)
{
    BootCluster cluster;
    BootRun r = cluster.run("", {"--boot", "-x1", "-D", "/nonexistent", "leftover"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "corvex: invalid command-line arguments\n");

    r = cluster.run("", {"--boot", "-Z"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.output, "Try \"corvex --help\" for more information.\n")) << r.output;

    r = cluster.run("", {"--boot", "-c", "work_mem", "-D", cluster.data_dir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.output, "-c work_mem requires a value")) << r.output;
}

TEST(BootstrapMode, CheckerKindExitsAfterTheSharedSetUp)
{
    BootCluster cluster;
    BootRun r = cluster.run("", {"--boot", "-x0", "-F", "-D", cluster.data_dir()});
    EXPECT_EQ(r.status, 0) << r.output;
    r = cluster.run("", {"--boot", "-x9", "-F", "-D", cluster.data_dir()});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r.output, "unrecognized process type: 9")) << r.output;
}

TEST(BootstrapMode, TheConfigurationFileIsReadAndItsAbsenceEndsTheRun)
{
    BootCluster cluster;
    std::string conf = cluster.data_dir() + "/corvex.conf";
    // A setting the file gives is in force (a bad value shows it was read).
    std::ofstream(conf) << "work_mem = 'lots'\n";
    BootRun r = cluster.run("", {"--boot", "-x0", "-F", "-D", cluster.data_dir()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "corvex.conf\" contains errors")) << r.output;
    ASSERT_EQ(unlink(conf.c_str()), 0);
    r = cluster.run("", {"--boot", "-x0", "-F", "-D", cluster.data_dir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.output, "cannot access the server configuration file")) << r.output;
}

TEST(BootstrapMode, ScriptErrorsEndTheRun)
{
    std::string forty_one = "create t 9000 (";
    for (int i = 1; i <= 41; i++)
        forty_one += (i > 1 ? ", c" : " c") + std::to_string(i) + " = int4";
    forty_one += " )\n";
    struct Case {
        std::string script;
        const char *message;
    } cases[] = {
        // Without an open relation no value is stored, only counted; the row then fails.
        {"insert ( 1 2 , 3 )\n", "incorrect number of columns in row (expected 0, got 3)"},
        {"insert ( )\n", "syntax error at line 1"},
        {"\n\ncreate t 5 ( )\n", "syntax error at line 3"},
        {"build x\n", "syntax error at line 1"},
        {"\nclose ;", "syntax error at line 2: unexpected character \";\""},
        {"close\n", "no open relation to close"},
        {"close qx_class\n", "close of qx_class before any relation was opened"},
        {forty_one, "too many columns"},
    };
    for (const Case &c : cases) {
        BootCluster cluster;
        BootRun r = cluster.boot(c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_TRUE(contains(r.output, c.message)) << c.script << "\n" << r.output;
    }
}

// The names of the indexes the script declares, in order.
std::vector<std::string> declared_indexes(const std::string &script)
{
    std::vector<std::string> names;
    std::regex decl(R"(^declare (unique )?index (\S+) )");
    std::istringstream in(script);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, decl))
            names.push_back(m[2]);
    return names;
}

// The names of the indexes built, in the order the log reports them.
std::vector<std::string> built_indexes(const std::string &output)
{
    std::vector<std::string> names;
    std::regex built("building index \"([^\"]+)\" on table");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), built); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST(BootstrapMode, GeneratedScriptBuildsTemplate1)
{
    BootCluster cluster;
    std::string script = BootCluster::generated_script();
    BootRun r = cluster.boot(script, {"-d", "1"});
    ASSERT_EQ(r.status, 0) << r.output.substr(0, 4000);

    // Every declared index is built, the last declared first; the TOAST
    // tables' indexes are built among them.
    std::vector<std::string> declared = declared_indexes(script);
    ASSERT_GT(declared.size(), 50u);
    std::vector<std::string> expected(declared.rbegin(), declared.rend());
    std::vector<std::string> built, toast;
    for (const std::string &name : built_indexes(r.output))
        (name.rfind("qx_toast_", 0) == 0 ? toast : built).push_back(name);
    EXPECT_EQ(built, expected);
    EXPECT_FALSE(toast.empty());

    struct stat st;
    for (const char *map : {"/global/qx_filenode.map", "/base/1/qx_filenode.map"}) {
        ASSERT_EQ(stat((cluster.data_dir() + map).c_str(), &st), 0) << map;
        EXPECT_EQ(st.st_size, 512) << map;
    }
}

// A node tree in the script (a built-in function's argument defaults) is
// stored only when it reads back as one.
TEST(BootstrapMode, ArgumentDefaultsThatDoNotReadBackEndTheRun)
{
    std::string script = BootCluster::generated_script();
    size_t start = script.find("\"({CONST ");
    ASSERT_NE(start, std::string::npos);
    size_t end = script.find("})\"", start);
    ASSERT_NE(end, std::string::npos);
    script.erase(end, 2);
    BootCluster cluster;
    BootRun r = cluster.boot(script);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.output, "did not find '}' at end of input node")) << r.output.substr(0, 4000);
}

} // namespace
