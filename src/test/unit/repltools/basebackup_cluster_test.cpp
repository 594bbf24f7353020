// qx_basebackup against a running primary: a plain backup with its WAL
// streamed, and a compressed tar backup with its WAL fetched, each started
// as a third cluster that holds every row committed before the backup.
#include "hotstandby/standby_pair.h"
#include "repltools/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::StandbyPair;
using repltools::Outcome;
using repltools::SegSize;

// Takes a base backup of a live primary with qx_basebackup and proves it usable by starting it as
// a separate cluster and counting its rows. Each test fills a table, runs the tool with the shared
// connection arguments, checks its output and files, and ends in start_and_check. The plain backup
// is written directly into the restored cluster's data directory, and its WAL files are compared
// with the range the tool reports. The tar backup goes to a directory of its own and must be
// unpacked into the data directory before the start.
std::vector<std::string> conn_args(Cluster &c)
{
    return {"-h", c.root(), "-p", std::to_string(c.port()), "-U", "corvex", "-w"};
}

// The restored copy starts without archiving into the primary's archive; every row must be there.
void start_and_check(StandbyPair &pair, Cluster &restored)
{
    // Has to precede the start, so that the server already reads the setting when it comes up.
    StandbyPair::append_conf(restored, "archive_mode = off\n");
    Outcome o = restored.start();
    ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(restored);
    Client c(restored.conninfo());
    ASSERT_TRUE(c.ok()) << c.connect_error();
    EXPECT_EQ(c.run("SELECT count(*) FROM t"), "1000");
    // The fixed count shows that the rows arrived; the comparison shows that the primary still
    // holds the same number.
    EXPECT_EQ(c.run("SELECT count(*) FROM t"), pair.on_primary("SELECT count(*) FROM t"));
}

TEST(BaseBackupClusterTest, PlainWithStreamedWalStartsAsAThirdCluster)
{
    StandbyPair pair(3);
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair.on_primary("INSERT INTO t SELECT generate_series(1, 1000)"), "INSERT 0 1000");
    Cluster &restored = pair.make_restored();
    std::string target = StandbyPair::data_dir(restored);
    // The progress line and the log positions matched below come from the tool's error output
    // under -P and -v; the tar test passes neither and expects that output to be empty.
    std::vector<std::string> args = {"-D", target, "-X", "stream", "-P", "-v", "-c", "fast"};
    for (const std::string &a : conn_args(pair.primary()))
        args.push_back(a);
    Outcome o = repltools::run("qx_basebackup", args, restored.root());
    ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(pair.primary());

    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.err, m, std::regex("transaction log start point: ([0-9A-F]+)/([0-9A-F]+)\n")))
        << o.err;
    // Both halves are hexadecimal. They are converted at once because the next search overwrites
    // m.
    unsigned start_log = std::stoul(m[1], nullptr, 16), start_off = std::stoul(m[2], nullptr, 16);
    ASSERT_TRUE(std::regex_search(o.err, m, std::regex("transaction log end point: ([0-9A-F]+)/([0-9A-F]+)\n")))
        << o.err;
    unsigned end_log = std::stoul(m[1], nullptr, 16), end_off = std::stoul(m[2], nullptr, 16);
    // The back reference \1 demands that the kilobytes done equal the total, so a line that
    // stopped short of the full size does not match.
    EXPECT_TRUE(std::regex_search(o.err, std::regex("\r([0-9]+)/\\1 kB \\(100%\\), 1/1 tablespace {36}\r\n"))) << o.err;
    EXPECT_NE(o.err.find("qx_basebackup: base backup completed\n"), std::string::npos) << o.err;

    // Every segment from the start's to the end's, complete and with its final name.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(target + "/qx_xlog"))
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    // Directory order is unspecified. The names are fixed-width upper-case hexadecimal, so sorting
    // them as text puts them in WAL order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> want;
    // Walks from the segment holding the start point to the one holding the end point, both
    // included. From log 0, segment 254 to log 1, segment 0 it expects 0000000100000000000000FE
    // and then 000000010000000100000000.
    for (unsigned log = start_log, seg = start_off / SegSize;;) {
        char buf[32];
        snprintf(buf, sizeof(buf), "%08X%08X%08X", 1u, log, seg);
        want.push_back(buf);
        // Tested after the name is added and before advancing, so a backup that starts and ends in
        // one segment expects exactly one file.
        if (log == end_log && seg == end_off / SegSize)
            break;
        // Segments in a log run from 0 to 254; number 255 is never used, and the count moves on to
        // the next log.
        if (++seg == 255) {
            seg = 0;
            log++;
        }
    }
    // Whole lists are compared, so an extra file or one left under a temporary name fails just as
    // a missing segment does.
    EXPECT_EQ(names, want);
    for (const std::string &n : names)
        EXPECT_EQ(repltools::file_size(target + "/qx_xlog/" + n), SegSize) << n;

    start_and_check(pair, restored);
}

TEST(BaseBackupClusterTest, CompressedTarWithFetchedWalExtractsAndStarts)
{
    StandbyPair pair(3);
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair.on_primary("INSERT INTO t SELECT generate_series(1, 1000)"), "INSERT 0 1000");
    Cluster &restored = pair.make_restored();
    std::string out = restored.root() + "/tar";
    std::vector<std::string> args = {"-D", out, "-F", "t", "-z", "-x"};
    for (const std::string &a : conn_args(pair.primary()))
        args.push_back(a);
    Outcome o = repltools::run("qx_basebackup", args, restored.root());
    ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(pair.primary());
    EXPECT_EQ(o.err, "");

    std::string target = StandbyPair::data_dir(restored);
    // With set -e a failed gzip test or mkdir ends the script with a nonzero status, so tar never
    // runs on a damaged archive. The directory is made first because tar -C needs it to exist.
    Outcome x = hotstandby::shell("set -e; gzip -t '" + out + "/base.tar.gz'; mkdir -m 700 '" + target +
                                      "'; tar -xzf '" + out + "/base.tar.gz' -C '" + target + "'",
                                  restored.root());
    ASSERT_EQ(x.status, 0) << x.err;
    // The archive ends in two empty blocks after the server's data.
    Outcome z = hotstandby::shell("gzip -dc '" + out + "/base.tar.gz' | tail -c 1024 | tr -d '\\000' | wc -c",
                                  restored.root());
    // The last 1024 bytes are two tar blocks of 512; tr deletes the null bytes, so a count of 0
    // means nothing else was there.
    EXPECT_EQ(z.out, "0\n");
    start_and_check(pair, restored);
}

} // namespace
