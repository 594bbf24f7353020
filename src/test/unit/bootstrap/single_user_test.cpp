// Single-user mode on a bootstrapped template1: the server program reads SQL
// from standard input, one statement per line (a backslash-newline joins
// lines) or, with -j, the whole input as one text; end of input in the
// middle of a line runs nothing.
#include "corvex.h"

#include "support/boot_cluster.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SingleUser : public Template1Suite<SingleUser> {};

// The output lines of one single-user session with input on standard input.
std::vector<std::string> session(const Template1 &db, const std::string &input, std::vector<std::string> switches = {})
{
    std::vector<std::string> args = {"--single", "-F", "-D", db.cluster().data_dir()};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("template1");
    BootRun r = db.cluster().run(input, args);
    std::vector<std::string> lines;
    size_t start = 0;
    const std::string &out = r.output;
    while (start < out.size()) {
        size_t nl = out.find('\n', start);
        if (nl == std::string::npos)
            nl = out.size();
        std::string line = out.substr(start, nl - start);
        if (!line.empty())
            lines.push_back(line);
        start = nl + 1;
    }
    lines.push_back("exit " + std::to_string(r.status));
    return lines;
}

TEST_F(SingleUser, StatementsPerLineJoinedByBackslash)
{
    std::vector<std::string> lines = session(*db_, "SET work_mem = \\\n'3MB'\nSHOW work_mem\n");
    std::string all;
    for (const std::string &l : lines)
        all += l + "|";
    EXPECT_NE(all.find("Corvex stand-alone backend 9.2.0"), std::string::npos) << all;
    EXPECT_NE(all.find("work_mem = \"3MB\""), std::string::npos) << all;
    EXPECT_EQ(lines.back(), "exit 0");
}

TEST_F(SingleUser, PartialLineAtEndOfInputRunsNothing)
{
    std::vector<std::string> lines = session(*db_, "SET work_mem = '3MB'\nSHOW work_mem");
    std::string all;
    for (const std::string &l : lines)
        all += l + "|";
    EXPECT_EQ(all.find("work_mem = "), std::string::npos) << all;
    EXPECT_EQ(lines.back(), "exit 0");
}

TEST_F(SingleUser, WholeInputAsOneTextWithJ)
{
    std::vector<std::string> lines = session(*db_, "SET work_mem = '5MB';\nSHOW work_mem", {"-j"});
    std::string all;
    for (const std::string &l : lines)
        all += l + "|";
    EXPECT_NE(all.find("work_mem = \"5MB\""), std::string::npos) << all;
    EXPECT_EQ(lines.back(), "exit 0");
}

TEST_F(SingleUser, ErrorsAreReportedAndTheSessionGoesOn)
{
    std::vector<std::string> lines = session(*db_, "VACUUM no_such_table\nSHOW work_mem\n");
    std::string all;
    for (const std::string &l : lines)
        all += l + "|";
    EXPECT_NE(all.find("ERROR:  relation \"no_such_table\" does not exist"), std::string::npos) << all;
    EXPECT_NE(all.find("work_mem = \"1MB\""), std::string::npos) << all;
    EXPECT_EQ(lines.back(), "exit 0");
}

} // namespace
