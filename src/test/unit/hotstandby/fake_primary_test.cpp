// A standby's WAL receiver against a scripted primary on 127.0.0.1: each
// connection the receiver makes gets the next answer of the script, and the
// standby's log (and data directory) show what the receiver made of it.
#include "hotstandby/standby_pair.h"
#include "support/scripted_sender.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::eventually;
using hotstandby::StandbyPair;

using scripted_sender::FakeConn;
using scripted_sender::FakePrimary;

// The log without the restore command's complaints about segments not archived yet.
std::string without_restore_noise(const std::string &log)
{
    // Drops the lines that begin with "cp: cannot stat" and ends each kept line with a newline,
    // even if the log's last one had none.
    std::string out, line;
    std::istringstream in(log);
    while (std::getline(in, line))
        if (line.rfind("cp: cannot stat", 0) != 0)
            out += line + "\n";
    // At most the last 6000 characters are kept, so the result may begin in the middle of a line.
    return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
}

constexpr uint32_t SegSize = 16 * 1024 * 1024;

TEST(FakePrimaryTest, TheReceiverChecksTheHandshakeAndTheStream)
{
    // One WAL sender is allowed on the real primary, which the replication connection below needs.
    StandbyPair pair(1);
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    std::string sysid;
    {
        // Asks the real primary for its system identifier: the standby is a copy of that cluster,
        // so the scripted answers must carry the same value to get past the identifier check.
        ZQconn *c = ZQconnectdb(("host=" + pair.primary().root() + " port=" + std::to_string(pair.primary().port()) +
                                 " user=corvex dbname=replication replication=true")
                                    .c_str());
        ZQresult *res = ZQexec(c, "IDENTIFY_SYSTEM");
        ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << ZQerrorMessage(c);
        sysid = ZQgetvalue(res, 0, 0);
        ZQclear(res);
        ZQfinish(c);
    }

    std::atomic<uint32_t> start_log{0}, start_off{0};
    // The steps capture this pointer by reference because the script has to exist before the
    // FakePrimary built from it. It must be set before the standby starts and connects.
    FakePrimary *self = nullptr;
    auto identify_ok = [&](FakeConn &c) {
        self->record(c.next_query());
        c.identify(sysid, "1");
    };
    auto start = [&](FakeConn &c) {
        std::string q = c.next_query();
        self->record(q);
        unsigned a = 0, b = 0;
        // For "START_REPLICATION 0/3000000" this gives a = 0 and b = 0x3000000.
        sscanf(q.c_str(), "START_REPLICATION %X/%X", &a, &b);
        start_log = a;
        start_off = b;
        c.copy_both();
    };
    auto wait_for_end = [](FakeConn &c) {
        // Discards whatever the receiver sends until next() reports 0, which leaves it to the
        // receiver to drop the connection after a bad answer.
        while (c.next().first != 0) {
        }
    };
    // The order fixes the indexes passed to query() below: the first three connections record one
    // query each (0 to 2), the fourth records IDENTIFY_SYSTEM as 3 and START_REPLICATION as 4.
    std::vector<FakePrimary::Step> script = {
        [&](FakeConn &c) { self->record(c.next_query()); c.identify(sysid, "1", 2); wait_for_end(c); },
        [&](FakeConn &c) { self->record(c.next_query()); c.identify("0" + sysid, "1"); wait_for_end(c); },
        [&](FakeConn &c) { self->record(c.next_query()); c.identify(sysid, "7"); wait_for_end(c); },
        [&](FakeConn &c) { identify_ok(c); start(c); c.wal(start_log, start_off, "", 23); wait_for_end(c); },
        [&](FakeConn &c) { identify_ok(c); start(c); c.send('C', std::string("COPY 0") + '\0'); wait_for_end(c); },
        [&](FakeConn &c) {
            identify_ok(c);
            // With a start of 0/3000000 the data begins at 0x3FFFF9C, so 100 bytes fall in segment
            // 3 and 100 in segment 4.
            start(c);
            // Data across the end of the start's segment: two files are written.
            c.wal(start_log, start_off + SegSize - 100, std::string(200, '\x01'));
            while (!self->stop_ && c.next().first != 0) {
            }
        },
    };
    FakePrimary fake(script);
    self = &fake;

    pair.start_standby("max_standby_archive_delay = 1s\n",
                       "primary_conninfo = 'host=127.0.0.1 port=" + std::to_string(fake.port()) +
                           " user=corvex sslmode=disable'\n");
    Cluster &s = pair.standby();
    // Searches the whole log on each poll, so the calls below do not check the order of the
    // messages. A missing text fails the test without ending it.
    auto logged = [&](const std::string &text) {
        bool ok = eventually([&] { return s.log().find(text) != std::string::npos; }, std::chrono::seconds(60));
        EXPECT_TRUE(ok) << text << "\n" << without_restore_noise(s.log());
        return ok;
    };
    logged("invalid response from primary server");
    logged("Expected 1 tuple with 3 fields, got 2 tuples with 3 fields.");
    logged("database system identifier differs between the primary and standby");
    logged("The primary's identifier is 0" + sysid + ", the standby's identifier is " + sysid + ".");
    logged("timeline 7 of the primary does not match recovery target timeline 1");
    logged("invalid WAL message received from primary");
    logged("replication terminated by primary server");
    EXPECT_TRUE(eventually([&] { return fake.served() >= 6; }, std::chrono::seconds(120)));

    EXPECT_EQ(fake.query(0), "IDENTIFY_SYSTEM");
    // The start is the segment boundary of the replay position, in upper-case hexadecimal without leading zeros.
    std::string startq = fake.query(4);
    EXPECT_TRUE(std::regex_match(startq, std::regex("START_REPLICATION [1-9A-F]?[0-9A-F]*/[1-9A-F][0-9A-F]*000000|"
                                                    "START_REPLICATION 0/0")))
        << startq;
    // sscanf also accepts lower case and leading zeros, so printing the parsed position again and
    // comparing checks the exact spelling.
    EXPECT_EQ(startq, "START_REPLICATION " + [&] {
        char buf[64];
        snprintf(buf, sizeof(buf), "%X/%X", start_log.load(), start_off.load());
        return std::string(buf);
    }());
    EXPECT_NE(fake.query(3), "");

    char first[32], second[32];
    // For a start of 0/3000000 seg is 3, and the names are 000000010000000000000003 and
    // 000000010000000000000004.
    uint32_t seg = start_off / SegSize;
    snprintf(first, sizeof(first), "%08X%08X%08X", 1u, start_log.load(), seg);
    snprintf(second, sizeof(second), "%08X%08X%08X", 1u, start_log.load(), seg + 1);
    std::string xlog = StandbyPair::data_dir(s) + "/qx_xlog/";
    // Only the second file is polled for: its presence is taken as the sign that the receiver has
    // left the first segment, whose files are then checked once.
    EXPECT_TRUE(eventually([&] {
        struct stat st;
        return stat((xlog + second).c_str(), &st) == 0;
    })) << second;
    struct stat st;
    EXPECT_EQ(stat((xlog + first).c_str(), &st), 0) << first;
    // The first file was finished: marked archived, never to be archived by the standby.
    EXPECT_EQ(stat((xlog + "archive_status/" + first + ".done").c_str(), &st), 0) << first;
    // Locals are destroyed in reverse order, fake before pair, so the standby is stopped here
    // while its scripted primary still exists.
    s.ctl({"stop", "-m", "immediate", "-w"});
}

} // namespace
