// Timeline history files: reading the ancestors back (comments, number forms,
// the refusals), finding the newest timeline, writing a new timeline's file
// in its exact format, and following a newer timeline during recovery.
#include "corvex.h"

#include "access/timeline.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogrecovery.h"
#include "nodes/list.h"
#include "qxtime.h"
#include "support/buffer_relation.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Checks the timeline history code by writing small files, calling the reader, the search or the
// writer, and comparing exact lists and exact file bytes. The path helpers give names relative to
// the current directory, so a test must first stand in a scratch tree: HistoryFiles arranges that,
// and the last test creates a WalCluster instead. Lists from the reader become vectors so that
// gtest can compare and print them. The recovery settings behind the written reason and the rescan
// are process-wide globals, set before a call and reset afterwards.
std::vector<TimeLineID> as_vector(List *l)
{
    std::vector<TimeLineID> v;
    ListItem *cell;
    foreach (cell, l)
        v.push_back(TimeLineID(lfirst_int(cell)));
    return v;
}

// The path is relative to the working directory; timeline 2 gives "qx_xlog/00000002.history".
std::string history_path(TimeLineID tli)
{
    char name[MAXFNAMELEN];
    TLHistoryFileName(name, tli);
    return std::string(XLOGDIR) + "/" + name;
}

// Replaces any earlier content. The stream is a temporary, so the file is flushed and closed by
// the end of the statement, before the code under test opens it.
void put_history(TimeLineID tli, const std::string &text)
{
    std::ofstream(history_path(tli), std::ios::binary) << text;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Member order matters: cd_ is built from dir_.path(), so dir_ has to be declared first.
class HistoryFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        mkdir(XLOGDIR, 0700);
        mkdir("qx_xlog/archive_status", 0700);
        InArchiveRecovery = false;
    }
    // The target settings outlive a test. Left as they were, they would change the reason text
    // that the next test's writeTimeLineHistory puts in its file.
    void TearDown() override
    {
        recoveryTarget = TARGET_NONE;
        recoveryStopAfter = false;
        recoveryStopXid = 0;
        recoveryStopName[0] = '\0';
    }
    ScratchDir dir_;
    ChangeDir cd_{dir_.path()};
    ScratchContext scratch_;
};

TEST_F(HistoryFiles, AncestorsNewestFirst)
{
    // Timeline 1 never reads a file, not even a bogus one.
    put_history(1, "garbage\n");
    EXPECT_EQ(as_vector(readTimeLineHistory(1)), std::vector<TimeLineID>{1});
    // No file: the timeline alone.
    EXPECT_EQ(as_vector(readTimeLineHistory(5)), std::vector<TimeLineID>{5});

    // Covers the accepted forms: a comment, an empty line, a line of blanks, a decimal ID, and an
    // indented hexadecimal one. The file lists the oldest ancestor first, so 1 then 0x3 comes back
    // reversed behind the timeline itself: 4, 3, 1.
    put_history(4, "# comment\n\n   \n1\t000000010000000000000003\tno recovery target specified\n"
                   "  0x3\t000000030000000000000007\tbefore transaction 99\n");
    EXPECT_EQ(as_vector(readTimeLineHistory(4)), (std::vector<TimeLineID>{4, 3, 1}));
    EXPECT_TRUE(tliInHistory(3, readTimeLineHistory(4)));
    EXPECT_FALSE(tliInHistory(2, readTimeLineHistory(4)));

    // A comment longer than a line buffer is skipped whole.
    put_history(6, "#" + std::string(3000, 'x') + "\n2\tsegment\treason\n");
    // If the tail of the long comment were taken as a new line, its x characters would be a syntax
    // error and end the process.
    EXPECT_EQ(as_vector(readTimeLineHistory(6)), (std::vector<TimeLineID>{6, 2}));
}

// These refusals are FATAL and exit with status 1, so EXPECT_EXIT runs the call in a child process
// and matches its error output. Message and hint are joined into one regular expression.
TEST_F(HistoryFiles, BadFilesStopTheStart)
{
    struct Case {
        const char *text;
        TimeLineID tli;
        const char *message;
        const char *hint;
    };
    // In the first case 1, 3 is a rising sequence, so what fails is the comparison of the last
    // parent, 3, with the child, also 3. The third case shows that the sequence must rise
    // strictly: a repeated 3 is refused like a falling ID.
    const Case cases[] = {
        {"1\ta\tb\n3\ta\tb\n", 3, "invalid data in history file \"qx_xlog/00000003.history\"",
         "Timeline IDs must be less than child timeline's ID."},
        {"3\ta\tb\n2\ta\tb\n", 5, "invalid data in history file: 2\ta\tb", "Timeline IDs must be in increasing sequence."},
        {"3\ta\tb\n3\ta\tb\n", 5, "invalid data in history file: 3\ta\tb", "Timeline IDs must be in increasing sequence."},
        {"1\ta\tb\nabc\n", 5, "syntax error in history file: abc", "Expected a numeric timeline ID."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        put_history(c.tli, c.text);
        EXPECT_EXIT(readTimeLineHistory(c.tli), ::testing::ExitedWithCode(1),
                    std::string("FATAL: .*") + c.message + ".*HINT: .*" + c.hint);
    }
    // The exact limit: a parent one below the child is fine.
    put_history(4, "1\ta\tb\n3\ta\tb\n");
    EXPECT_EQ(as_vector(readTimeLineHistory(4)), (std::vector<TimeLineID>{4, 3, 1}));
}

// The search tries the IDs after its starting point one by one and ends at the first without a
// file. With 2 and 4 present it answers 2; once 3 fills the gap it reaches 4.
TEST_F(HistoryFiles, NewestTimelineStopsAtTheFirstGap)
{
    EXPECT_FALSE(existsTimeLineHistory(1));
    put_history(1, "");
    EXPECT_FALSE(existsTimeLineHistory(1)) << "timeline 1 has no history, whatever the directory holds";
    EXPECT_EQ(findNewestTimeLine(1), 1u);
    put_history(2, "1\ta\tb\n");
    put_history(4, "1\ta\tb\n");
    EXPECT_TRUE(existsTimeLineHistory(2));
    EXPECT_EQ(findNewestTimeLine(1), 2u);
    put_history(3, "1\ta\tb\n");
    EXPECT_EQ(findNewestTimeLine(1), 4u);
    // The starting timeline is itself the answer when its successor has no file.
    EXPECT_EQ(findNewestTimeLine(4), 4u);
}

TEST_F(HistoryFiles, WrittenInTheDocumentedFormat)
{
    // The arguments are the new timeline, its parent, then the timeline, log and segment of the
    // last WAL file. The last three form the segment name as eight hex digits apiece: 1, 0, 3
    // gives 000000010000000000000003.
    writeTimeLineHistory(2, 1, 1, 0, 3);
    const std::string first = "1\t000000010000000000000003\tno recovery target specified\n";
    EXPECT_EQ(slurp(history_path(2)), first);
    EXPECT_TRUE(exists("qx_xlog/archive_status/00000002.history.ready"));
    // The text is first written under a temporary name holding the process ID, which must be gone
    // after a successful write.
    EXPECT_FALSE(exists("qx_xlog/xlogtemp." + std::to_string(getpid())));

    // A child of 2 copies 2's file, then an empty line, then its own.
    recoveryTarget = TARGET_XID;
    // This flag chooses the word in the reason: true gives "after transaction 1234", false gives
    // "before", as in the time target below.
    recoveryStopAfter = true;
    recoveryStopXid = 1234;
    writeTimeLineHistory(3, 2, 2, 1, 5);
    const std::string second = first + "\n2\t000000020000000100000005\tafter transaction 1234\n";
    EXPECT_EQ(slurp(history_path(3)), second);
    // The empty line between the copied part and the new entry is skipped on reading, so the chain
    // stays unbroken.
    EXPECT_EQ(as_vector(readTimeLineHistory(3)), (std::vector<TimeLineID>{3, 2, 1}));

    recoveryTarget = TARGET_TIME;
    recoveryStopAfter = false;
    // The reason contains a timestamp printed in the session's zone, so the zone is pinned to GMT
    // for this step and put back at the end.
    qx_tz *saved_zone = session_timezone;
    session_timezone = qx_tzset("GMT");
    // 365 days in microseconds. The LL suffix makes the product 64-bit; one day, 86,400,000,000,
    // already exceeds 32 bits.
    recoveryStopTime = 86400LL * 1000000 * 365;
    writeTimeLineHistory(4, 3, 3, 0, 0x2A);
    EXPECT_EQ(slurp(history_path(4)), second + "\n3\t00000003000000000000002A\tbefore " +
                                          timestamptz_to_str(recoveryStopTime) + "\n");
    session_timezone = saved_zone;

    recoveryTarget = TARGET_NAME;
    snprintf(recoveryStopName, sizeof(recoveryStopName), "%s", "nightly");
    // Parent 1 has no history file to copy, so the new file starts directly with its own entry and
    // has no empty line.
    writeTimeLineHistory(5, 1, 1, 0, 9);
    EXPECT_EQ(slurp(history_path(5)), "1\t000000010000000000000009\tat restore point \"nightly\"\n");
}

TEST_F(HistoryFiles, RestorePointNameCannotAddLines)
{
    recoveryTarget = TARGET_NAME;
    // Every control character in the name becomes one space, so the final "\r\n" leaves two. Had
    // the first newline survived, "7\tforged" would read as an ancestor, and 7 is not below child
    // 3, so reading the file would be fatal.
    snprintf(recoveryStopName, sizeof(recoveryStopName), "%s", "x\n7\tforged\r\n");
    put_history(2, "1\ta\tb\n");
    writeTimeLineHistory(3, 2, 2, 0, 1);
    EXPECT_EQ(slurp(history_path(3)), "1\ta\tb\n\n2\t000000020000000000000001\tat restore point \"x 7 forged  \"\n");
    EXPECT_EQ(as_vector(readTimeLineHistory(3)), (std::vector<TimeLineID>{3, 2, 1}));
}

TEST_F(HistoryFiles, AnExistingFileIsNeverOverwritten)
{
    put_history(2, "1\tkept\tas it was\n");
    // The finished temporary file is linked to its final name, and a link fails when the target
    // exists. That is why the error names both paths and the old content survives.
    auto err = catch_error([] { writeTimeLineHistory(2, 1, 1, 0, 3); });
    ASSERT_TRUE(err.has_value());
    std::string tmp = "qx_xlog/xlogtemp." + std::to_string(getpid());
    EXPECT_EQ(err->message, "could not link file \"" + tmp + "\" to \"qx_xlog/00000002.history\": File exists");
    EXPECT_EQ(err->sqlstate, ERRCODE_DUPLICATE_FILE);
    EXPECT_EQ(slurp(history_path(2)), "1\tkept\tas it was\n");
    // The next attempt starts over from a fresh temporary file.
    unlink(history_path(2).c_str());
    writeTimeLineHistory(2, 1, 1, 0, 3);
    EXPECT_EQ(slurp(history_path(2)), "1\t000000010000000000000003\tno recovery target specified\n");
}

TEST(LatestTimeline, RecoveryFollowsOnlyADescendant)
{
    EnsureFileAccess();
    WalCluster cluster;
    ScratchContext scratch;
    ReportRecorder log;
    // The global list is made in TopMemoryContext, so it does not depend on the context that is
    // current in the test body.
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    expectedTLIs = list_make1_int(1);
    MemoryContextSwitchTo(old);
    recoveryTargetTLI = 1;
    ThisTimeLineID = 1;

    EXPECT_FALSE(rescanLatestTimeLine()) << "no newer timeline";
    // The new file names timeline 1, the current target, as an ancestor, which is what allows the
    // switch to 2.
    put_history(2, "1\t000000010000000000000004\tno recovery target specified\n");
    EXPECT_TRUE(rescanLatestTimeLine());
    EXPECT_EQ(recoveryTargetTLI, 2u);
    EXPECT_EQ(as_vector(expectedTLIs), (std::vector<TimeLineID>{2, 1}));
    EXPECT_EQ(GetRecoveryTargetTLI(), 2u);
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"new target timeline is 2"});

    // Timeline 3 branched from 1, not from 2: not followed.
    log.clear();
    // The search now starts at 2 and finds 3, whose ancestors are 3 and 1. The current target 2 is
    // not among them, so target and list stay unchanged. The 1 in the message matches
    // ThisTimeLineID, not the target.
    put_history(3, "1\t000000010000000000000006\tno recovery target specified\n");
    EXPECT_FALSE(rescanLatestTimeLine());
    EXPECT_EQ(recoveryTargetTLI, 2u);
    EXPECT_EQ(as_vector(expectedTLIs), (std::vector<TimeLineID>{2, 1}));
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"new timeline 3 is not a child of database system timeline 1"});

    list_free(expectedTLIs);
    // Cleared after the free so that no later test finds a dangling list.
    expectedTLIs = NIL;
    recoveryTargetTLI = 0;
}

} // namespace
