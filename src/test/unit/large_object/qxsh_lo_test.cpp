// The terminal's large-object commands against a running server:
// \lo_import of a client file, \lo_list, \lo_export back to a client file
// with the same bytes, and \lo_unlink; plus the server-side functions seen
// through the same session.
#include "corvex.h"

#include "support/server_session.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

std::string bin_path(const char *program)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../bin/" + program;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class QxshLargeObjects : public ::testing::Test {
  protected:
    ClusterFixture cluster;
    std::string dir;

    void SetUp() override
    {
        ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
        char tmpl[] = "/tmp/qxsh_lo_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf " + dir;
        (void) system(cmd.c_str());
    }
    // One qxsh run with -c command; standard output and error together.
    std::string qxsh(const std::string &command)
    {
        std::string script = dir + "/cmd";
        std::ofstream(script) << command << "\n";
        std::string cmd = bin_path("qxsh") + " -X -h " + cluster.socket_dir() + " -p " +
                          std::to_string(cluster.port()) + " -U corvex -d template1 -f " + script + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        pclose(p);
        return out;
    }
};

TEST_F(QxshLargeObjects, ImportListExportUnlink)
{
    std::string original;
    for (int i = 0; i < 5000; i++)
        original += char(i * 31 + 7);
    std::ofstream(dir + "/in.data", std::ios::binary) << original;

    // Without a comment: COMMENT is not built yet.
    std::string out = qxsh("\\lo_import " + dir + "/in.data");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("lo_import ([0-9]+)"))) << out;
    std::string loid = m[1];

    // The pages are the server's: 5000 bytes are pages 0, 1 and 2 (904 bytes).
    Session s(cluster);
    EXPECT_EQ(s.run("SELECT pageno, length(data) FROM qx_largeobject WHERE loid = " + loid + " ORDER BY pageno"),
              (std::vector<std::string>{"D 0|2048", "D 1|2048", "D 2|904", "C SELECT 3"}));

    out = qxsh("\\lo_list");
    EXPECT_NE(out.find(loid), std::string::npos) << out;

    out = qxsh("\\lo_export " + loid + " " + dir + "/out.data");
    EXPECT_NE(out.find("lo_export"), std::string::npos) << out;
    EXPECT_EQ(read_file(dir + "/out.data"), original);

    out = qxsh("\\lo_unlink " + loid);
    EXPECT_NE(out.find("lo_unlink " + loid), std::string::npos) << out;
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_largeobject_metadata WHERE oid = " + loid),
              (std::vector<std::string>{"D 0", "C SELECT 1"}));
}

TEST_F(QxshLargeObjects, ServerSideImportAndExportAsTheServersAccount)
{
    Session s(cluster);
    // The socket directory belongs to the server's account, which reads and writes the files.
    std::string in = cluster.socket_dir() + "/lo_in.data";
    std::string out = cluster.socket_dir() + "/lo_out.data";
    std::ofstream(in, std::ios::binary) << std::string(3000, 'q');
    EXPECT_EQ(s.run("SELECT lo_import('" + in + "', 77000)"), (std::vector<std::string>{"D 77000", "C SELECT 1"}));
    EXPECT_EQ(s.run("SELECT lo_export(77000, '" + out + "')"), (std::vector<std::string>{"D 1", "C SELECT 1"}));
    EXPECT_EQ(read_file(out), std::string(3000, 'q'));
    // Exporting again truncates what was there.
    s.run("BEGIN");
    s.run("SELECT lo_open(77000, 131072)");
    s.run("SELECT lo_truncate(0, 10)");
    s.run("COMMIT");
    EXPECT_EQ(s.run("SELECT lo_export(77000, '" + out + "')"), (std::vector<std::string>{"D 1", "C SELECT 1"}));
    EXPECT_EQ(read_file(out), std::string(10, 'q'));
    // An oid in use is refused, and the object keeps its bytes.
    EXPECT_NE(s.error_of("SELECT lo_import('" + in + "', 77000)"), "");
    EXPECT_EQ(s.run("SELECT sum(length(data)) FROM qx_largeobject WHERE loid = 77000"),
              (std::vector<std::string>{"D 10", "C SELECT 1"}));
}

} // namespace
