// qx_receivexlog as a user runs it: its command line, where it resumes in
// a directory that holds segments already, its reconnect loop and its
// interrupt, against a scripted sender; and a directory following a real
// primary, whose segments must equal the primary's.
#include "hotstandby/standby_pair.h"
#include "repltools/tools.h"
#include "support/scripted_sender.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using repltools::Background;
using repltools::err_matches;
using repltools::exists;
using repltools::file_size;
using repltools::Outcome;
using repltools::OwnedScratch;
using repltools::put_file;
using repltools::run;
using repltools::SegSize;
using repltools::slurp;
using scripted_sender::ConcurrentSender;
using scripted_sender::FakeConn;

// Expected after mistakes in the form of the command line. Bad values, such as port 0 or interval
// -1, are reported without it.
const char *const TryLine = "Try \"qx_receivexlog --help\" for more information.\n";

// No server runs in this test, so each outcome has to be decided from the arguments alone, before
// any connection is tried.
TEST(ReceiveXlogCliTest, OptionsAndTheirRefusals)
{
    OwnedScratch s;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 1, std::string("qx_receivexlog: no target directory specified\n") + TryLine},
        {{"-D", s.path(), "more"}, 1,
         std::string("qx_receivexlog: too many command-line arguments (first is \"more\")\n") + TryLine},
        {{"-D", s.path(), "-p", "0"}, 1, "qx_receivexlog: invalid port number \"0\"\n"},
        {{"-D", s.path(), "-p", "abc"}, 1, "qx_receivexlog: invalid port number \"abc\"\n"},
        {{"-D", s.path(), "-s", "-1"}, 1, "qx_receivexlog: invalid status interval \"-1\"\n"},
        {{"-x"}, 1, std::string("invalid option -- \'x\'\n") + TryLine},
    };
    for (const Case &k : cases) {
        Outcome o = run("qx_receivexlog", k.args, s.path());
        EXPECT_EQ(o.status, k.status) << k.err;
        EXPECT_TRUE(err_matches(o.err, k.err)) << o.err;
    }
    Outcome v = run("qx_receivexlog", {"-V"}, s.path());
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "qx_receivexlog (Corvex) 9.2.0\n");
    Outcome h = run("qx_receivexlog", {"--help"}, s.path());
    EXPECT_EQ(h.status, 0);
    // rfind with position 0 tests for a prefix: it can match only at the very start of the output.
    EXPECT_EQ(h.out.rfind("qx_receivexlog receives Corvex streaming transaction logs.\n\n", 0), 0u);
    EXPECT_NE(h.out.find("\nOptions:\n"), std::string::npos);
    EXPECT_NE(h.out.find("\nConnection options:\n"), std::string::npos);
}

// A sender that identifies as timeline 1 at current, records START_REPLICATION,
// sends three bytes at the start and ends the stream (or keeps it open).
class ResumeSender {
  public:
    // The handler uses the other members, so they have to be ready before sender_ is constructed.
    explicit ResumeSender(std::string current, bool keep_open = false)
        : current_(std::move(current)), keep_open_(keep_open),
          sender_([this](FakeConn &c, int) { serve(c); })
    {
    }
    int port() const { return sender_.port(); }
    // Returns a copy made under the lock, because the handler may add an entry while the test
    // looks.
    std::vector<std::string> starts()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return starts_;
    }

  private:
    // Answers one connection: identification first, then the start query, then data at whatever
    // position the client asked for.
    void serve(FakeConn &c)
    {
        // Any other first query leaves starts_ without an entry, which a test notices by the size
        // it asserts.
        if (c.next_query() != "IDENTIFY_SYSTEM")
            return;
        c.identify("5555", "1", 1, current_);
        std::string q = c.next_query();
        unsigned log = 0, off = 0;
        // Reads back the requested position, so that the three bytes land exactly where the client
        // expects its first data. For "0/11000000" log is 0 and off is 0x11000000.
        sscanf(q.c_str(), "START_REPLICATION %X/%X", &log, &off);
        {
            // The lock covers the insertion only. Held through the loop below, it would block
            // starts() until the client had gone.
            std::lock_guard<std::mutex> g(mutex_);
            starts_.push_back(q);
        }
        c.copy_both();
        c.wal(log, off, "abc");
        // With keep_open_ the copy is never completed, so the client keeps streaming until
        // something on its own side ends it.
        if (!keep_open_) {
            c.command_complete("COPY 0");
            c.ready();
        }
        // Drains the client's messages until it disconnects. Returning earlier would end the
        // handler while the client may still be sending.
        while (c.next().first != 0) {
        }
    }
    std::string current_;
    bool keep_open_;
    std::mutex mutex_;
    std::vector<std::string> starts_;
    // Declared last, so it is constructed after the mutex and the list that its handler uses, and
    // destroyed before them.
    ConcurrentSender sender_;
};

// -n makes the first disconnection final; tests of the reconnect loop take it out again. -v brings
// the "starting log streaming" lines that several tests look for.
std::vector<std::string> stream_args(const std::string &dir, int port)
{
    return {"-D", dir, "-h", "127.0.0.1", "-p", std::to_string(port), "-U", "corvex", "-w", "-n", "-v"};
}

struct ResumeCase {
    const char *name;
    // Sizes are in bytes. Only name and size are set up, as the contents play no part in choosing
    // where to resume.
    std::vector<std::pair<std::string, off_t>> files; // name, size
    // Only the position, without the command: the test puts "START_REPLICATION " in front.
    std::string expect_start;                          // START_REPLICATION position
    std::string expect_err;                            // a part of standard error
};

// The highest complete segment of timeline 1 decides, whatever the order of the list: with FE and
// 10 present, the start is 1/0. Segment 0x10 begins at 0/10000000, so the one after it starts at
// 0/11000000.
TEST(ReceiveXlogProgramTest, ResumesAfterTheLastCompleteSegmentOfItsTimeline)
{
    std::vector<ResumeCase> cases = {
        {"empty directory: the server's position's segment", {}, "0/3000000",
         "qx_receivexlog: starting log streaming at 0/3000000 (timeline 1)\n"},
        {"after segment 254 comes the next log id",
         {{"0000000100000000000000FE", SegSize}, {"000000010000000000000010", SegSize}},
         "1/0",
         "qx_receivexlog: starting log streaming at 1/0 (timeline 1)\n"},
        {"a short segment is skipped",
         {{"000000010000000000000010", SegSize}, {"000000010000000000000011", SegSize / 2}},
         "0/11000000",
         "qx_receivexlog: segment file \"000000010000000000000011\" has incorrect size 8388608, skipping\n"},
        {"other timelines and other names are not looked at",
         {{"000000010000000000000010", SegSize},
          {"000000020000000000000040", SegSize},
          {"000000010000000000000040.partial", SegSize},
          {"00000001000000000000004g", SegSize},
          {"000000010000000000000041x", SegSize}},
         "0/11000000",
         "qx_receivexlog: starting log streaming at 0/11000000 (timeline 1)\n"},
        {"the very first segment counts like any other", {{"000000010000000000000000", SegSize}}, "0/1000000",
         "qx_receivexlog: starting log streaming at 0/1000000 (timeline 1)\n"},
    };
    for (const ResumeCase &k : cases) {
        OwnedScratch s;
        std::string dir = s.path() + "/wal";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        OwnedScratch::give(dir);
        for (auto &[name, size] : k.files) {
            put_file(dir + "/" + name, "");
            // Extends the empty file to its size without writing 16 MB of data for every entry.
            ASSERT_EQ(truncate((dir + "/" + name).c_str(), size), 0);
        }
        // The server's position lies inside segment 3. For an empty directory it must be rounded
        // down to 0/3000000, since streaming starts at a segment's beginning.
        ResumeSender sender("0/3000123");
        Outcome o = run("qx_receivexlog", stream_args(dir, sender.port()), s.path());
        EXPECT_EQ(o.status, 1) << k.name;
        EXPECT_NE(o.err.find(k.expect_err), std::string::npos) << k.name << "\n" << o.err;
        // The message is 30 characters long with its newline. The min keeps the start from
        // wrapping below zero when the output is shorter.
        EXPECT_EQ(o.err.substr(o.err.size() - std::min<size_t>(o.err.size(), 30)), "qx_receivexlog: disconnected.\n")
            << k.name;
        std::vector<std::string> starts = sender.starts();
        // With -n there must be one attempt and no second connection.
        ASSERT_EQ(starts.size(), 1u) << k.name;
        EXPECT_EQ(starts[0], "START_REPLICATION " + k.expect_start) << k.name;
    }
}

TEST(ReceiveXlogProgramTest, APartialSegmentAfterTheLastCompleteOneIsStreamedAgain)
{
    OwnedScratch s;
    std::string dir = s.path() + "/wal";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    OwnedScratch::give(dir);
    put_file(dir + "/000000010000000000000010", std::string(SegSize, 'f'));
    put_file(dir + "/000000010000000000000011.partial", std::string(SegSize, 'p'));
    // The server is far ahead at 0/20000000, yet the start has to follow from the directory:
    // segment 10 is complete, so 11 comes next.
    ResumeSender sender("0/20000000");
    Outcome o = run("qx_receivexlog", stream_args(dir, sender.port()), s.path());
    EXPECT_EQ(o.status, 1) << o.err;
    ASSERT_EQ(sender.starts().size(), 1u);
    EXPECT_EQ(sender.starts()[0], "START_REPLICATION 0/11000000");
    std::string partial = slurp(dir + "/000000010000000000000011.partial");
    ASSERT_EQ(partial.size(), size_t(SegSize));
    // The sender's "abc" replaces the first three bytes, and the 'p' after them is left from the
    // old file.
    EXPECT_EQ(partial.substr(0, 4), "abcp") << "overwritten from its beginning";
    // The server ended the stream: the segment keeps its ".partial" name for the next pass.
    EXPECT_NE(o.err.find("qx_receivexlog: replication stream was terminated before stop point\n"), std::string::npos)
        << o.err;
    EXPECT_FALSE(exists(dir + "/000000010000000000000011"));
}

TEST(ReceiveXlogProgramTest, AnInterruptEndsStreamingWithStatusZero)
{
    OwnedScratch s;
    // The stream is kept open, so that the interrupt meets a client in the middle of streaming and
    // not one that is already disconnecting.
    ResumeSender sender("0/3000000", true);
    std::vector<std::string> args = stream_args(s.path(), sender.port());
    // Without -n only the signal can end the program. The erase relies on stream_args containing
    // "-n"; erasing at end() would be undefined.
    args.erase(std::find(args.begin(), args.end(), "-n"));
    Background bg("qx_receivexlog", args, s.path());
    ASSERT_TRUE(bg.wait_for_err("starting log streaming at 0/3000000")) << bg.err();
    // The data has been written once the open segment exists.
    ASSERT_TRUE(hotstandby::eventually([&] { return exists(s.path() + "/000000010000000000000003.partial"); }));
    kill(bg.pid(), SIGINT);
    EXPECT_EQ(bg.wait(), 0) << bg.err();
    EXPECT_NE(bg.err().find("qx_receivexlog: received interrupt signal, exiting.\n"), std::string::npos) << bg.err();
    // An interrupt must not be reported as a lost connection, which would also lead into the wait
    // for another try.
    EXPECT_EQ(bg.err().find("disconnected"), std::string::npos) << bg.err();
}

TEST(ReceiveXlogProgramTest, ALostServerIsRetriedEveryFiveSecondsUntilInterrupted)
{
    OwnedScratch s;
    // No server is started on this port, so each attempt to connect fails.
    int port = endtoend::free_port();
    // --no-loop: the first failure ends it.
    Outcome o = run("qx_receivexlog", stream_args(s.path(), port), s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("qx_receivexlog: could not connect to server: ", 0), 0u) << o.err;
    // 31 characters: the 30 of the message and the newline before it, which shows that it stands
    // on a line of its own.
    EXPECT_EQ(o.err.substr(o.err.size() - 31), "\nqx_receivexlog: disconnected.\n") << o.err;

    std::vector<std::string> args = stream_args(s.path(), port);
    args.erase(std::find(args.begin(), args.end(), "-n"));
    Background bg("qx_receivexlog", args, s.path());
    // Waiting for this line places the signal in the pause between two attempts. Status 0 then
    // shows that the interrupt counts there too, not only while streaming.
    ASSERT_TRUE(bg.wait_for_err("qx_receivexlog: disconnected. Waiting 5 seconds to try again.\n")) << bg.err();
    kill(bg.pid(), SIGINT);
    EXPECT_EQ(bg.wait(), 0) << bg.err();
}

TEST(ReceiveXlogProgramTest, FollowsAPrimaryByteForByte)
{
    hotstandby::StandbyPair pair(2);
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    OwnedScratch s;
    std::string dir = s.path() + "/wal";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    OwnedScratch::give(dir);
    // Built by hand and not through stream_args, since it needs the primary's host and must go on
    // looping: there is no -n here.
    Background bg("qx_receivexlog",
                  {"-D", dir, "-h", pair.primary().root(), "-p", std::to_string(pair.primary().port()), "-v", "-s",
                   "1"},
                  s.path());
    ASSERT_TRUE(bg.wait_for_err("starting log streaming at ")) << bg.err();

    // Three segments end while it follows; each finished one has its final name.
    std::vector<std::string> names;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(pair.on_primary("INSERT INTO t SELECT generate_series(1, 1000)"), "INSERT 0 1000");
        // The switch ends the segment early, as a thousand small rows come nowhere near 16 MB. The
        // name is kept to find the same segment in both directories.
        std::string name = pair.on_primary("SELECT file_name FROM qx_xlogfile_name_offset(qx_switch_xlog())");
        names.push_back(name);
        pair.archive_current_segment();
    }
    for (const std::string &name : names) {
        // The name carries no ".partial", so the client must have finished and renamed the segment
        // before the size can match. Polling is needed because it receives while the test goes on.
        ASSERT_TRUE(hotstandby::eventually([&] { return file_size(dir + "/" + name) == SegSize; }))
            << name << "\n" << bg.err();
        // The archive's copy is the reference. The whole 16 MB must agree, including what follows
        // the early switch.
        EXPECT_TRUE(slurp(dir + "/" + name) == slurp(pair.archive() + "/" + name)) << name;
    }
    EXPECT_NE(bg.err().find("qx_receivexlog: finished segment at "), std::string::npos) << bg.err();

    // The server stops: without --no-loop it waits and tries again.
    pair.primary().ctl({"stop", "-m", "fast", "-w"});
    EXPECT_TRUE(bg.wait_for_err("qx_receivexlog: disconnected. Waiting 5 seconds to try again.\n")) << bg.err();
    kill(bg.pid(), SIGINT);
    EXPECT_EQ(bg.wait(), 0) << bg.err();
    // The directory now holds finished segments, but with the primary stopped that does not help:
    // a single attempt must end with status 1.
    Outcome o = run("qx_receivexlog",
                    {"-D", dir, "-h", pair.primary().root(), "-p", std::to_string(pair.primary().port()), "-n"},
                    s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.substr(o.err.size() - 31), "\nqx_receivexlog: disconnected.\n") << o.err;
}

} // namespace
