// Exported and imported snapshots against a running server: identifiers,
// the file's lines, the import's refusals in their order, two importers
// seeing what the exporter saw, and the files' removal.
#include "corvex.h"

#include "support/server_session.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

using Lines = std::vector<std::string>;

// The one value of a one-row answer ("D v" then "C ..."), or the answer joined.
std::string value_of(const Lines &answer)
{
    // The rfind call with position 0 is a prefix test, so {"D 0000012C-1", "C SELECT 1"} yields
    // "0000012C-1". Any other shape, such as an error line or several rows, comes back joined, so
    // a failing check prints the whole answer.
    if (answer.size() == 2 && answer[0].rfind("D ", 0) == 0)
        return answer[0].substr(2);
    std::string all;
    for (const std::string &l : answer)
        all += l + "; ";
    return all;
}

// The fixture is built anew for each test, so every test starts its own server. The helpers look
// at the snapshot directory through the file system rather than through a session.
class ExportedSnapshots : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    void SetUp() override { ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail(); }

    std::string snapshot_file(const std::string &id) const
    {
        // A file that cannot be opened reads as an empty string, so a caller that needs the text
        // has to check for that first.
        std::ifstream in(cluster.data_dir() + "/qx_snapshots/" + id);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool snapshot_file_exists(const std::string &id) const
    {
        struct stat st;
        return stat((cluster.data_dir() + "/qx_snapshots/" + id).c_str(), &st) == 0;
    }
    // Writes a snapshot file by hand, owned by the server's account like the directory.
    void plant_file(const std::string &id, const std::string &text) const
    {
        // The temporary stream is closed at the end of its own statement, so the text is complete
        // before the owner is changed and before any import reads it. A failed ASSERT here leaves
        // this helper but not the test that called it.
        std::string dir = cluster.data_dir() + "/qx_snapshots";
        std::string path = dir + "/" + id;
        std::ofstream(path) << text;
        struct stat st;
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        ASSERT_EQ(chown(path.c_str(), st.st_uid, st.st_gid), 0);
    }
};

TEST_F(ExportedSnapshots, IdentifiersAndTheFileLines)
{
    Session a(cluster), b(cluster);
    a.run("CREATE TABLE t (v int)");
    a.run("BEGIN");
    a.run("INSERT INTO t VALUES (1)"); // the exporter has an xid that precedes xmax below
    b.run("INSERT INTO t VALUES (2)");
    std::string first = value_of(a.run("SELECT qx_export_snapshot()"));
    std::string second = value_of(a.run("SELECT qx_export_snapshot()"));
    ASSERT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-1"))) << first;
    // The first nine characters are the eight hexadecimal digits and the dash. A second export in
    // the same transaction changes just the counter: "0000012C-1" is followed by "0000012C-2".
    EXPECT_EQ(second, first.substr(0, 9) + "2");
    // The identifier holds the xid in hexadecimal and the file holds it in decimal: "0000012C" is
    // parsed to 300 and has to appear as "xid:300".
    unsigned long xid = std::stoul(first.substr(0, 8), nullptr, 16);

    std::string text = snapshot_file(first);
    std::istringstream lines(text);
    std::vector<std::string> keys;
    std::string line, xip;
    while (std::getline(lines, line)) {
        // A line without a colon is taken whole as its key, and repeated keys are kept, so a stray
        // or doubled line makes the comparison below fail.
        keys.push_back(line.substr(0, line.find(':')));
        if (keys.back() == "xip")
            xip = line;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"xid", "dbid", "iso", "ro", "xmin", "xmax", "xcnt", "xip", "sof",
                                              "sxcnt", "rec"}))
        << text;
    EXPECT_NE(text.find("xid:" + std::to_string(xid) + "\n"), std::string::npos);
    EXPECT_NE(text.find("iso:1\nro:0\n"), std::string::npos) << text;
    // Its own xid stands as the running one.
    EXPECT_EQ(xip, "xip:" + std::to_string(xid));
    EXPECT_NE(text.find("xcnt:1\n"), std::string::npos);
    // The last six characters are compared, which also proves that nothing follows the "rec" line.
    EXPECT_EQ(text.substr(text.size() - 6), "rec:0\n");

    // A transaction that exported cannot be prepared; its files go with it.
    EXPECT_EQ(a.error_of("PREPARE TRANSACTION 'x'"), "0A000");
    EXPECT_FALSE(snapshot_file_exists(first));
    EXPECT_FALSE(snapshot_file_exists(second));
}

// Session a keeps its transaction open until after the table and the two later refusals, so each
// of those is caused by its own statement or transaction state and not by an exporter that has
// gone.
TEST_F(ExportedSnapshots, ImportRefusalsInTheirOrder)
{
    Session a(cluster), b(cluster);
    a.run("CREATE TABLE t (v int)");
    a.run("BEGIN ISOLATION LEVEL REPEATABLE READ");
    std::string id = value_of(a.run("SELECT qx_export_snapshot()"));
    ASSERT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-1"))) << id;
    std::string lower = id;
    for (char &c : lower)
        c = char(tolower(c));
    // "0000012C-1" becomes "0000012c-1", but "00000123-1" has nothing to lower and would stay
    // valid, so its first digit is replaced to give "a0000123-1".
    if (lower == id)
        lower[0] = 'a'; // no hexadecimal letter in it: still a lower-case one

    // The row ending in 7 is well formed but names a snapshot that was not exported, since a
    // exported once. The row with "../" would name something outside the snapshot directory.
    struct Case {
        const char *begin;
        std::string statement;
        const char *sqlstate;
    } cases[] = {
        {"BEGIN", "SET TRANSACTION SNAPSHOT '" + id + "'", "0A000"},
        {"BEGIN ISOLATION LEVEL REPEATABLE READ", "SET TRANSACTION SNAPSHOT '" + lower + "'", "22023"},
        {"BEGIN ISOLATION LEVEL REPEATABLE READ", "SET TRANSACTION SNAPSHOT ''", "22023"},
        {"BEGIN ISOLATION LEVEL REPEATABLE READ", "SET TRANSACTION SNAPSHOT '../qx_twophase'", "22023"},
        {"BEGIN ISOLATION LEVEL REPEATABLE READ", "SET TRANSACTION SNAPSHOT '" + id.substr(0, 9) + "7'", "22023"},
        {"BEGIN ISOLATION LEVEL SERIALIZABLE", "SET TRANSACTION SNAPSHOT '" + id + "'", "0A000"},
        {"BEGIN ISOLATION LEVEL REPEATABLE READ", "SET TRANSACTION SNAPSHOT '" + id + "'", ""},
    };
    // Each row gets a transaction of its own, and the ROLLBACK clears the failed state that a
    // refusal leaves behind. Nothing may run between the BEGIN and the import.
    for (const Case &c : cases) {
        b.run(c.begin);
        EXPECT_EQ(b.error_of(c.statement), c.sqlstate) << c.begin << " / " << c.statement;
        b.run("ROLLBACK");
    }
    // After a query, and within a subtransaction.
    b.run("BEGIN ISOLATION LEVEL REPEATABLE READ");
    // Even a query that reads no table counts as a query here.
    b.run("SELECT 1");
    EXPECT_EQ(b.error_line("SET TRANSACTION SNAPSHOT '" + id + "'"),
              "E 25001 SET TRANSACTION SNAPSHOT must be called before any query");
    b.run("ROLLBACK");
    b.run("BEGIN ISOLATION LEVEL REPEATABLE READ");
    // No query precedes the savepoint, so this refusal comes from the nesting alone, although it
    // has the same code as the one above.
    b.run("SAVEPOINT s");
    EXPECT_EQ(b.error_of("SET TRANSACTION SNAPSHOT '" + id + "'"), "25001");
    b.run("ROLLBACK");

    // Once the exporter has ended, its identifier is unknown.
    a.run("COMMIT");
    b.run("BEGIN ISOLATION LEVEL REPEATABLE READ");
    EXPECT_EQ(b.error_line("SET TRANSACTION SNAPSHOT '" + id + "'"),
              "E 22023 invalid snapshot identifier: \"" + id + "\"");
    b.run("ROLLBACK");
}

TEST_F(ExportedSnapshots, TwoImportersSeeWhatTheExporterSaw)
{
    Session a(cluster), b(cluster), c(cluster), w(cluster);
    a.run("CREATE TABLE t (v int)");
    a.run("INSERT INTO t VALUES (1), (2)");
    a.run("BEGIN ISOLATION LEVEL REPEATABLE READ");
    std::string id = value_of(a.run("SELECT qx_export_snapshot()"));
    // Both changes commit between the export and the imports. A snapshot taken afresh by b or c
    // would show 2 and 3 instead of 1 and 2.
    w.run("INSERT INTO t VALUES (3)");
    w.run("DELETE FROM t WHERE v = 1");
    for (Session *s : {&b, &c}) {
        s->run("BEGIN ISOLATION LEVEL REPEATABLE READ");
        EXPECT_EQ(s->run("SET TRANSACTION SNAPSHOT '" + id + "'"), (Lines{"C SET"}));
        EXPECT_EQ(s->run("SELECT v FROM t ORDER BY v"), (Lines{"D 1", "D 2", "C SELECT 2"}));
    }
    // The importer keeps the view after the exporter ends: the horizon stays with it.
    a.run("COMMIT");
    // Row 1 is already deleted, so VACUUM could remove it if the importers did not hold the
    // horizon back, and the next query would lose "D 1".
    w.run("VACUUM t");
    EXPECT_EQ(b.run("SELECT v FROM t ORDER BY v"), (Lines{"D 1", "D 2", "C SELECT 2"}));
    b.run("COMMIT");
    c.run("COMMIT");
    // Outside the imported transaction b sees 2 and 3, which proves that the earlier answers came
    // from the snapshot and not from an unchanged table.
    EXPECT_EQ(b.run("SELECT v FROM t ORDER BY v"), (Lines{"D 2", "D 3", "C SELECT 2"}));
}

TEST_F(ExportedSnapshots, DamagedOrOrphanFiles)
{
    Session a(cluster), b(cluster);
    a.run("BEGIN ISOLATION LEVEL REPEATABLE READ");
    std::string id = value_of(a.run("SELECT qx_export_snapshot()"));
    std::string good = snapshot_file(id);
    ASSERT_FALSE(good.empty());

    // Replaces the first occurrence and returns the text unchanged when there is none.
    auto replace = [](std::string text, const std::string &from, const std::string &to) {
        size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    // Cuts out the line with its newline. "sxcnt:" also contains "xcnt:", but it comes later in
    // the file, so the first match is the right one.
    std::string xcntLine = good.substr(good.find("xcnt:"), good.find('\n', good.find("xcnt:")) - good.find("xcnt:") + 1);
    // The "dbid:" row turns "dbid:5" into "dbid:0" followed by a line "x5" that has no key. The
    // "xid:" row puts a digit in front, so 300 becomes 1300, which is not a running transaction.
    struct Case {
        std::string text;
        const char *sqlstate;
    } cases[] = {
        {replace(good, xcntLine, "xcnt:-1\n"), "22P02"},
        {replace(good, xcntLine, "xcnt:100000\n"), "22P02"},
        {replace(good, "iso:", "ro:"), "22P02"},     // lines out of order
        {replace(good, "dbid:", "dbid:0\nx"), "22P02"},
        {good.substr(0, good.size() - 6), "22P02"},  // no "rec:" line
        {replace(good, "xid:", "xid:1"), "55000"},   // a source that runs nowhere
        {good, ""},
    };
    // The real export has counter 1, so the seven planted files take 2 to 8 and leave it
    // untouched.
    int n = 2;
    for (const Case &c : cases) {
        std::string planted = id.substr(0, 9) + std::to_string(n++);
        plant_file(planted, c.text);
        b.run("BEGIN ISOLATION LEVEL REPEATABLE READ");
        EXPECT_EQ(b.error_of("SET TRANSACTION SNAPSHOT '" + planted + "'"), c.sqlstate) << c.text;
        b.run("ROLLBACK");
    }
    a.run("COMMIT");

    // Files left over by a crash do not survive the recovery.
    plant_file("0000FFFF-1", good);
    // SIGKILL cannot be caught, so no process can tidy up on its way out. Children do not die with
    // their parent, so they are killed as well, and the exit is awaited before a new server starts
    // on the same data directory.
    for (pid_t child : cluster.children())
        kill(child, SIGKILL);
    cluster.signal(SIGKILL);
    cluster.wait_exit();
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    EXPECT_FALSE(snapshot_file_exists("0000FFFF-1"));
}

} // namespace
