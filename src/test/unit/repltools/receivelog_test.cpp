// The WAL streaming client in process, against a scripted sender behind
// libzq: how the stream is cut into segment files, what it refuses, and
// the status messages it sends.
#include "support/scratch_dir.h"
#include "support/scripted_sender.h"

#include "receivelog.h"
#include "streamutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using scripted_sender::ConcurrentSender;
using scripted_sender::FakeConn;

// One WAL segment is 0x1000000 bytes, so the position {0, SegSize} is the start of segment 1. It
// prints as 0/1000000, and the name of its file ends in 01.
constexpr uint32_t SegSize = 16 * 1024 * 1024;

// A file that cannot be opened reads as an empty string. The tests therefore check the size as
// well, which tells a missing file from one with wrong contents.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns -1 when stat fails, which is how the tests assert that a file name is absent.
off_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A data run whose bytes show where they came from.
std::string pattern(size_t n, char seed)
{
    std::string s(n, '\0');
    // The period 251 is prime, so data written at a shifted power-of-two offset does not match by
    // chance: a shift of 4096 bytes moves the pattern by 4096 % 251 = 80 places.
    for (size_t i = 0; i < n; i++)
        s[i] = char(seed + char(i % 251));
    return s;
}

// The client's messages after START_REPLICATION, until it goes away.
struct Seen {
    // Filled by run_stream only. In run_exchange the script reads the queries itself and this
    // stays empty.
    std::string start_query;
    // Bodies of the 'd' messages in order of arrival, without the 'd', so a status message begins
    // with its own 'r'.
    std::vector<std::string> copy_data;
};

// Plays the stream after START_REPLICATION and then ends the copy.
using Stream = std::function<void(FakeConn &)>;

// ok is what the receive function returned, and err is what it wrote to standard error. Messages
// from connecting are not in err, since the capture starts later.
struct RunResult {
    bool ok;
    std::string err;
    Seen seen;
};

// Global because the callback gets no context argument through which a test could pass its own
// list. Entries stay in call order, and run_against clears them before each run.
std::vector<std::pair<std::string, bool>> stops;
// Returning false means "go on", so a run with this callback can end only through the sender or an
// error. Positions are kept as text in the %X/%X form, for example 2/0 or 0/2000000.
bool record_stop(XLogRecPtr pos, uint32, bool finished)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%X/%X", pos.xlogid, pos.xrecoff);
    stops.emplace_back(buf, finished);
    return false;
}

// Runs the loop through receive on a connection to a sender that plays
// exchange after the start-up and then records the client's copy data
// until it goes away.
RunResult run_against(const std::function<void(FakeConn &, RunResult &)> &exchange,
                      const std::function<bool(ZQconn *)> &receive)
{
    RunResult result;
    {
        // The handler writes into result while receive runs, so it captures by reference. The
        // inner block destroys the sender before result is returned on the normal path.
        ConcurrentSender sender([&](FakeConn &c, int) {
            exchange(c, result);
            // Reading goes on after the script is done, because status messages may arrive at any
            // time during the copy. Type 0 or 'X' means that the client is gone.
            for (;;) {
                auto [type, body] = c.next();
                if (type == 0 || type == 'X')
                    break;
                if (type == 'd')
                    result.seen.copy_data.push_back(body);
            }
        });
        progname = "qx_receivexlog";
        // GetConnection takes its target from these globals of the client program, not from
        // arguments, so they must be set before the call.
        dbhost = const_cast<char *>("127.0.0.1");
        std::string port = std::to_string(sender.port());
        dbport = port.data();
        dbuser = const_cast<char *>("corvex");
        ZQconn *c = GetConnection();
        EXPECT_NE(c, nullptr);
        if (c == nullptr)
            return result;
        // Without this, stops from an earlier run, or an earlier case in the same test, would
        // satisfy the checks of this one.
        stops.clear();
        testing::internal::CaptureStderr();
        result.ok = receive(c);
        result.err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(walfile, -1) << "every way out of the loop closes the segment";
        // Closing the connection is what lets the handler's read loop end, so it has to happen
        // before the sender is destroyed.
        ZQfinish(c);
        // The global points into the local string port, which dies at the end of this block.
        dbport = nullptr;
    }
    return result;
}

// Passes no system identifier, so START_REPLICATION is the first query that the sender sees. With
// stop left null, the end of the copy counts as success; with a callback that never asked to stop,
// it is an error.
RunResult run_stream(const std::string &dir, XLogRecPtr start, const Stream &stream, int interval = 10000,
                     stream_stop_callback stop = nullptr, bool rename_partial = false)
{
    return run_against(
        [&](FakeConn &c, RunResult &result) {
            // The query must be read before copy_both answers it. Afterwards only the data part of
            // the exchange is left to the test's stream function.
            result.seen.start_query = c.next_query();
            c.copy_both();
            stream(c);
            c.command_complete("COPY 0");
            c.ready();
        },
        [&](ZQconn *c) {
            return ReceiveXlogStream(c, start, 1, nullptr, dir.c_str(), stop, interval, rename_partial);
        });
}

// The loop from 0/1000000 against a sender that plays the whole exchange
// (IDENTIFY_SYSTEM when sysid is given, START_REPLICATION, the copy).
RunResult run_exchange(const std::string &dir, const char *sysid, const std::function<void(FakeConn &)> &exchange,
                       stream_stop_callback stop = nullptr)
{
    return run_against([&](FakeConn &c, RunResult &) { exchange(c); },
                       [&](ZQconn *c) {
                           // The interval of 0 turns status messages off, so the scripts need not
                           // allow for them.
                           return ReceiveXlogStream(c, {0, SegSize}, 1, sysid, dir.c_str(), stop, 0, false);
                       });
}

class ReceiveLogTest : public ::testing::Test {
  protected:
    ScratchDir scratch_;
    std::string dir() const { return scratch_.path(); }
};

TEST_F(ReceiveLogTest, DataAcrossASegmentBoundaryFinishesTheFirstFileAndStartsTheNext)
{
    // The first segment lacks its last 100 bytes. The 200 bytes of tail start there, so 100 of
    // them complete segment 1 and the other 100 open segment 2.
    std::string first = pattern(SegSize - 100, 'a');
    std::string tail = pattern(200, 'z');
    RunResult r = run_stream(
        dir(), {0, SegSize},
        [&](FakeConn &c) {
            // Two messages for one segment also show that the second is appended where the first
            // ended, at offset SegSize / 2.
            c.wal(0, SegSize, first.substr(0, SegSize / 2));
            c.wal(0, SegSize + SegSize / 2, first.substr(SegSize / 2));
            c.wal(0, 2 * SegSize - 100, tail);
        },
        10000, record_stop);
    // The callback never asked to stop: the end of the stream came too early for it.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find("qx_receivexlog: replication stream was terminated before stop point\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.seen.start_query, "START_REPLICATION 0/1000000");

    std::string full = dir() + "/000000010000000000000001";
    ASSERT_EQ(file_size(full), off_t(SegSize)) << r.err;
    EXPECT_EQ(file_size(full + ".partial"), -1);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 16 MB of data.
    EXPECT_TRUE(slurp(full) == first + tail.substr(0, 100));

    // The open segment has its full size from the start, though only 100 bytes of it have arrived.
    // The suffix, not the size, tells it from a finished one.
    std::string next = dir() + "/000000010000000000000002.partial";
    ASSERT_EQ(file_size(next), off_t(SegSize));
    std::string nextdata = slurp(next);
    EXPECT_TRUE(nextdata.substr(0, 100) == tail.substr(100));
    EXPECT_EQ(nextdata.find_first_not_of('\0', 100), std::string::npos) << "pre-allocated with zeros";
    EXPECT_EQ(file_size(dir() + "/000000010000000000000002"), -1);

    // The stop callback heard of the finished segment at the next one's start.
    bool told = false;
    // The callback is also called with finished false, and those entries are passed over. The
    // finished one must carry 2 * SegSize, the first position after the segment, not the end of
    // the message at 2 * SegSize + 100.
    for (auto &[pos, finished] : stops)
        if (finished) {
            EXPECT_EQ(pos, "0/2000000");
            told = true;
        }
    EXPECT_TRUE(told);

    // The first status message goes out before anything is read: nothing received yet.
    ASSERT_FALSE(r.seen.copy_data.empty());
    const std::string &reply = r.seen.copy_data.front();
    // One byte 'r', three positions of 8 bytes each and 8 more bytes that are not compared: 1 + 24
    // + 8 = 33.
    ASSERT_EQ(reply.size(), 33u);
    EXPECT_EQ(reply[0], 'r');
    EXPECT_EQ(reply.substr(1, 24), std::string(24, '\0'));
}

TEST_F(ReceiveLogTest, StatusIntervalZeroSendsNoStatus)
{
    RunResult r = run_stream(
        dir(), {0, SegSize}, [&](FakeConn &c) { c.wal(0, SegSize, pattern(1000, 'q')); }, 0);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_TRUE(r.seen.copy_data.empty()) << r.seen.copy_data.size();
}

TEST_F(ReceiveLogTest, StatusReportsTheReceivedPosition)
{
    // A slow sender: the status after the data carries the position it reached.
    RunResult r = run_stream(
        dir(), {0, SegSize},
        [&](FakeConn &c) {
            c.wal(0, SegSize, pattern(1000, 'q'));
            // The sender holds the stream open for about 4 seconds (40 times 100 ms), so that with
            // an interval of 1000 a status falls due after the data was received.
            for (int i = 0; i < 40; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // A well-formed keepalive of 1 + 4 + 4 + 8 = 17 bytes. It gives the client
                // something to read without moving its position.
                std::string k = "k" + FakeConn::be32(0) + FakeConn::be32(0) + std::string(8, '\0');
                c.copy_data(k);
            }
        },
        1000);
    EXPECT_TRUE(r.ok) << r.err;
    bool reported = false;
    // A position travels as two 32-bit halves, log id first. After 1000 bytes from 0/1000000 the
    // halves are 0 and SegSize + 1000. Earlier statuses with zeros do not match and are skipped.
    for (const std::string &m : r.seen.copy_data)
        if (m.size() == 33 && m[0] == 'r' && m.substr(1, 8) == FakeConn::be32(0) + FakeConn::be32(SegSize + 1000)) {
            reported = true;
            EXPECT_EQ(m.substr(9, 16), std::string(16, '\0')) << "no flush or apply position is claimed";
        }
    EXPECT_TRUE(reported) << r.seen.copy_data.size();
}

TEST_F(ReceiveLogTest, CrossingTheEndOfALogIdGoesToTheNextLogId)
{
    // Segment 254 (0xFE) is the last of a log id. Its end would be 0/FF000000 by plain addition,
    // but the next position has to be 1/0, as there is no segment FF.
    RunResult r = run_stream(
        dir(), {0, 0xFE000000u}, [&](FakeConn &c) { c.wal(0, 0xFE000000u, std::string(SegSize, 'x')); }, 0,
        record_stop);
    EXPECT_FALSE(r.ok) << "the callback never asked to stop";
    EXPECT_EQ(r.seen.start_query, "START_REPLICATION 0/FE000000");
    EXPECT_EQ(file_size(dir() + "/0000000100000000000000FE"), off_t(SegSize));
    ASSERT_FALSE(stops.empty());
    bool told = false;
    for (auto &[pos, finished] : stops)
        if (finished) {
            EXPECT_EQ(pos, "1/0");
            told = true;
        }
    EXPECT_TRUE(told);
    EXPECT_EQ(stops.back().first, "1/0") << "the position after segment 254 is the next log id's start";
}

// name only labels a failure; message must occur somewhere in the captured standard error.
struct Refusal {
    const char *name;
    std::function<void(FakeConn &)> stream;
    const char *message;
};

TEST_F(ReceiveLogTest, MalformedStreamsAreRefused)
{
    // The 16 bytes that follow the 'k' of a valid keepalive. Appending "x" gives 18 in all and
    // dropping a byte gives 16, so the two cases sit on either side of the accepted 17.
    const std::string ka = FakeConn::be32(0) + FakeConn::be32(0) + std::string(8, '\0');
    std::vector<Refusal> cases = {
        {"keepalive of 18 bytes", [&](FakeConn &c) { c.copy_data("k" + ka + "x"); },
         "qx_receivexlog: keepalive message has incorrect size 18\n"},
        {"keepalive of 16 bytes", [&](FakeConn &c) { c.copy_data("k" + ka.substr(1)); },
         "qx_receivexlog: keepalive message has incorrect size 16\n"},
        {"header only", [&](FakeConn &c) { c.wal(0, SegSize, "", 24); },
         "qx_receivexlog: streaming header too small: 25\n"},
        {"unknown type", [&](FakeConn &c) { c.copy_data("?abc"); },
         "qx_receivexlog: unrecognized streaming header: \"?\"\n"},
        {"offset with no file open", [&](FakeConn &c) { c.wal(0, SegSize + 0x100, "abc"); },
         "qx_receivexlog: received transaction log record for offset 256 with no file open\n"},
        {"gap in the data",
         [&](FakeConn &c) {
             // Three bytes leave the file at offset 3. The next record claims offset 10, hence
             // 0000000a against 00000003 in the message.
             c.wal(0, SegSize, "abc");
             c.wal(0, SegSize + 10, "def");
         },
         "qx_receivexlog: got WAL data offset 0000000a, expected 00000003\n"},
    };
    // Each case gets its own directory, since a ".partial" file left by one would be found by the
    // next.
    for (const Refusal &k : cases) {
        ScratchDir d;
        RunResult r = run_stream(d.path(), {0, SegSize}, k.stream, 0);
        EXPECT_FALSE(r.ok) << k.name;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.name << ": " << r.err;
    }
    // A keepalive of exactly 17 bytes is skipped.
    ScratchDir d;
    RunResult r = run_stream(d.path(), {0, SegSize}, [&](FakeConn &c) { c.copy_data("k" + ka); }, 0);
    EXPECT_TRUE(r.ok) << r.err;
}

TEST_F(ReceiveLogTest, AnExistingPartialFileMustBeEmptyOrWhole)
{
    std::string partial = dir() + "/000000010000000000000001.partial";
    {
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the client looks at it.
        std::ofstream(partial) << std::string(8 * 1024 * 1024, 'p');
    }
    RunResult r = run_stream(dir(), {0, SegSize}, [&](FakeConn &c) { c.wal(0, SegSize, "abc"); }, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find("qx_receivexlog: transaction log file \"" + partial +
                         "\" has 8388608 bytes, should be 0 or 16777216\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(file_size(partial), 8 * 1024 * 1024) << "left as it was";

    // A whole one is reused and overwritten from its start.
    {
        std::ofstream(partial) << std::string(SegSize, 'p');
    }
    r = run_stream(dir(), {0, SegSize}, [&](FakeConn &c) { c.wal(0, SegSize, "abc"); }, 0);
    EXPECT_TRUE(r.ok) << r.err;
    std::string data = slurp(partial);
    ASSERT_EQ(data.size(), size_t(SegSize));
    // Only three bytes were sent, so the fourth still shows the old fill: the file was reused
    // without being cleared.
    EXPECT_EQ(data.substr(0, 4), "abcp");
}

// Stops as soon as the offset is nonzero. A position of 0/0, as in the status sent before any
// data, lets the stream go on, so the segment file exists by the time of the stop.
bool stop_now(XLogRecPtr pos, uint32, bool)
{
    return pos.xrecoff != 0;
}

TEST_F(ReceiveLogTest, AStopInTheMiddleOfASegmentRenamesOnlyWhenAsked)
{
    // Both runs stop after three bytes. With rename_partial the incomplete segment still gets its
    // final name, at full size; without it the suffix stays and the client says so.
    for (bool rename_partial : {false, true}) {
        ScratchDir d;
        RunResult r = run_stream(
            d.path(), {0, SegSize}, [&](FakeConn &c) { c.wal(0, SegSize, "abc"); }, 0, stop_now, rename_partial);
        EXPECT_TRUE(r.ok) << r.err;
        std::string name = d.path() + "/000000010000000000000001";
        if (rename_partial) {
            EXPECT_EQ(file_size(name), off_t(SegSize)) << r.err;
            EXPECT_EQ(r.err.find("not renaming"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(file_size(name + ".partial"), off_t(SegSize)) << r.err;
            EXPECT_NE(r.err.find("qx_receivexlog: not renaming \"000000010000000000000001\", segment is not complete\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST_F(ReceiveLogTest, AStreamEndingBeforeTheStopPointIsAnError)
{
    // Having a callback at all is what turns the normal end of the copy into an error; the same
    // stream with a null callback succeeds elsewhere in this file.
    auto never = [](XLogRecPtr, uint32, bool) { return false; };
    RunResult r = run_stream(dir(), {0, SegSize}, [&](FakeConn &c) { c.wal(0, SegSize, "abc"); }, 0, never);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find("qx_receivexlog: replication stream was terminated before stop point\n"), std::string::npos)
        << r.err;
}

struct Exchange {
    const char *name;
    std::function<void(FakeConn &)> play;
    bool ok;
    const char *message; /* on standard error; nullptr for none */
};

// The checks before the copy starts: the system and timeline a base backup
// began from, and the server's answer to START_REPLICATION.
TEST_F(ReceiveLogTest, TheStreamMustComeFromTheSameSystemAndTimeline)
{
    // Builds a sender script. The inner lambda copies sysid and tli, because it runs long after
    // the strings passed in are gone.
    auto identified = [](const std::string &sysid, const std::string &tli, int rows = 1) {
        return [=](FakeConn &c) {
            EXPECT_EQ(c.next_query(), "IDENTIFY_SYSTEM");
            c.identify(sysid, tli, rows);
            // On a mismatch the client gives up before START_REPLICATION, so waiting for that
            // query here would make the script fail.
            if (sysid != "42" || tli != "1" || rows != 1)
                return;
            EXPECT_EQ(c.next_query(), "START_REPLICATION 0/1000000");
            c.copy_both();
            c.command_complete("COPY 0");
            c.ready();
        };
    };
    std::vector<Exchange> cases = {
        {"same system and timeline", identified("42", "1"), true, nullptr},
        {"another system", identified("43", "1"), false,
         "qx_receivexlog: system identifier does not match between base backup and streaming connection\n"},
        {"another timeline", identified("42", "2"), false,
         "qx_receivexlog: timeline does not match between base backup and streaming connection\n"},
        {"two rows", identified("42", "1", 2), false,
         "qx_receivexlog: could not identify system: got 2 rows and 3 fields, expected 1 rows and 3 fields\n"},
        {"refused",
         [](FakeConn &c) {
             c.next_query();
             c.error("no replication here");
             c.ready();
         },
         false, "qx_receivexlog: could not send replication command \"IDENTIFY_SYSTEM\": ERROR:  no replication here\n"},
    };
    for (const Exchange &k : cases) {
        ScratchDir d;
        // The client is told to expect system "42" and timeline 1; each case varies what the
        // sender claims.
        RunResult r = run_exchange(d.path(), "42", k.play);
        EXPECT_EQ(r.ok, k.ok) << k.name << ": " << r.err;
        if (k.message != nullptr)
            EXPECT_NE(r.err.find(k.message), std::string::npos) << k.name << ": " << r.err;
        else
            EXPECT_EQ(r.err, "") << k.name;
    }
}

TEST_F(ReceiveLogTest, TheServerRefusingOrEndingTheStreamBadlyIsAnError)
{
    std::vector<Exchange> cases = {
        {"start refused",
         [](FakeConn &c) {
             // No system identifier is given in this test, so the query read here is already
             // START_REPLICATION.
             c.next_query();
             c.error("requested WAL segment has already been removed");
             c.ready();
         },
         false,
         "qx_receivexlog: could not send replication command \"START_REPLICATION\": ERROR:  requested WAL segment has "
         "already been removed\n"},
        {"copy ended by an error",
         [](FakeConn &c) {
             c.next_query();
             c.copy_both();
             c.wal(0, SegSize, "abc");
             // The copy itself ends in order, and the error comes where the command's completion
             // is due. Data received before it does not make the run a success.
             c.copy_done();
             c.error("terminating connection");
             c.ready();
         },
         false, "qx_receivexlog: unexpected termination of replication stream: "},
    };
    for (const Exchange &k : cases) {
        ScratchDir d;
        RunResult r = run_exchange(d.path(), nullptr, k.play);
        EXPECT_EQ(r.ok, k.ok) << k.name << ": " << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.name << ": " << r.err;
    }
}

// Asks to stop only when a segment has just been finished, and records the call first so that the
// test can see the last position.
bool stop_at_segment_end(XLogRecPtr pos, uint32 tli, bool finished)
{
    record_stop(pos, tli, finished);
    return finished;
}

TEST_F(ReceiveLogTest, AStopAtTheEndOfASegmentLeavesTheRestOfTheMessageUnwritten)
{
    std::string whole = pattern(SegSize, 'a');
    RunResult r = run_exchange(
        dir(), nullptr,
        [&](FakeConn &c) {
            c.next_query();
            // The copy has to be open before the data message is sent.
            c.copy_both();
            /* one message running 100 bytes into the next segment */
            c.wal(0, SegSize, whole + "0123456789");
            c.command_complete("COPY 0");
            c.ready();
        },
        stop_at_segment_end);
    EXPECT_TRUE(r.ok) << r.err;
    std::string full = dir() + "/000000010000000000000001";
    ASSERT_EQ(file_size(full), off_t(SegSize)) << r.err;
    EXPECT_TRUE(slurp(full) == whole);
    EXPECT_EQ(file_size(dir() + "/000000010000000000000002.partial"), -1) << "nothing of the next segment";
    ASSERT_FALSE(stops.empty());
    // The stopping call is the last one: once it has returned true, the callback is not asked
    // again.
    EXPECT_EQ(stops.back(), (std::pair<std::string, bool>{"0/2000000", true}));
}

} // namespace
