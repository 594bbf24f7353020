// The README's examples, run as it writes them on a scratch cluster with the
// access file mkcluster writes (peer logins on the socket, md5 over TCP):
// its programs' directory, port, password file and database name become the
// test's, nothing else of the text changes.
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace endtoend;

// The README's indented blocks, each without its indent.
std::vector<std::string> readme_blocks()
{
    std::ifstream in(CORVEX_README);
    std::vector<std::string> blocks;
    std::string line, block;
    while (std::getline(in, line)) {
        if (line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (!block.empty() && !line.empty()) {
            blocks.push_back(block);
            block.clear();
        }
    }
    if (!block.empty())
        blocks.push_back(block);
    return blocks;
}

std::string block_with(const std::string &needle)
{
    for (const std::string &b : readme_blocks())
        if (b.find(needle) != std::string::npos)
            return b;
    ADD_FAILURE() << "README.md has no example with " << needle;
    return "";
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class ReadmeExamples : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        // the examples log in over TCP on localhost too
        Outcome started = cluster_->start("-c listen_addresses=localhost");
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    static std::string passfile() { return cluster_->root() + "/qxpass"; }

    // A shell example run in the scratch directory, as the server account.
    static Outcome shell(std::string script, const std::string &database)
    {
        std::string bin = QXSH_PATH;
        bin = bin.substr(0, bin.rfind('/') + 1);
        script = replaced(script, "build/bin/", bin);
        script = replaced(script, "5432", std::to_string(cluster_->port()));
        script = replaced(script, "~/.qxpass", passfile());
        script = replaced(script, "shop", database);
        return run_program({"/bin/bash", "-e", "-c", "cd " + cluster_->root() + "\n" + script}, cluster_->root(),
                           {"QXHOST=" + cluster_->root(), "QXPORT=" + std::to_string(cluster_->port()),
                            "QXPASSFILE=" + passfile()});
    }

    // The stored-code example, run by qxsh in a database of its own.
    static Outcome stored_code(const std::string &database)
    {
        Outcome made = cluster_->qxsh({"-X", "-c", "CREATE DATABASE " + database});
        EXPECT_EQ(made.status, 0) << made.err;
        std::string file = cluster_->root() + "/" + database + ".sql";
        std::ofstream(file) << block_with("LANGUAGE plqxsql");
        return cluster_->qxsh({"-X", "-v", "ON_ERROR_STOP=1", "-d", database, "-f", file});
    }

    // The README's dump example that holds NEEDLE, run on a database with the
    // stored code: the copy holds the row and its trigger works there.
    static void copy_keeps_the_stored_code(const std::string &needle, const std::string &database,
                                           const std::string &copy)
    {
        Outcome made = stored_code(database);
        ASSERT_EQ(made.status, 0) << made.err;
        Outcome copied = shell(block_with(needle), database);
        EXPECT_EQ(copied.status, 0) << copied.out << copied.err;
        Outcome stamped = cluster_->qxsh(
            {"-X", "-A", "-t", "-d", copy, "-c",
             "INSERT INTO customers (name) VALUES ('Bo'); SELECT count(*) FROM customers WHERE updated IS NOT NULL"});
        EXPECT_EQ(stamped.out, "2\n") << stamped.err;
    }

    static inline Cluster *cluster_ = nullptr;
};

// The role with a password logs in over TCP with the password from the file;
// the default account, which has none, cannot.
TEST_F(ReadmeExamples, PasswordFileLoginOverTcp)
{
    Outcome login = shell(block_with(".qxpass"), "shop_login");
    EXPECT_EQ(login.status, 0) << login.out << login.err;
    EXPECT_NE(login.out.find(" current_user \n--------------\n alice\n"), std::string::npos) << login.out;
    Outcome no_password = shell("build/bin/qxsh -X -w -h localhost -c 'select 1'", "shop_login");
    EXPECT_NE(no_password.status, 0);
    EXPECT_NE(no_password.err.find("no password supplied"), std::string::npos) << no_password.err;
}

TEST_F(ReadmeExamples, TriggerAndBlockInPlQxSql)
{
    Outcome run = stored_code("stored_code");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("CREATE TRIGGER\nINSERT 0 1\nDO\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("NOTICE:  stamped customers: 1\n"), std::string::npos) << run.err;
    Outcome help = cluster_->qxsh({"-X", "-c", "\\h DO"});
    EXPECT_NE(help.out.find("Command:     DO\n"), std::string::npos) << help.out;
}

// The archive of a database with stored code restores into a new one, whose trigger then works.
TEST_F(ReadmeExamples, DumpAndRestoreIntoANewDatabase)
{
    copy_keeps_the_stored_code("qx_restore -j 4", "shop_dump", "shop_dump_copy");
}

// The archive piped straight into a restore.
TEST_F(ReadmeExamples, DumpPipedIntoARestore)
{
    copy_keeps_the_stored_code("| build/bin/qx_restore", "shop_piped", "shop_piped_copy3");
}

// The plain script of the same database loads with ON_ERROR_STOP into a new one.
TEST_F(ReadmeExamples, PlainDumpLoadsIntoANewDatabase)
{
    copy_keeps_the_stored_code("ON_ERROR_STOP=1 -d shop_copy2", "shop_plain", "shop_plain_copy2");
}

} // namespace
