// Archive recovery's sources: a segment restored from the archive replaces a
// same-named file in qx_xlog and is never archived again; newest timeline
// first, never back to an older one; history files come from the archive too.
#include "corvex.h"

#include "access/rmgr.h"
#include "access/timeline.h"
#include "access/xlogreader.h"
#include "access/xlogrecovery.h"
#include "support/buffer_relation.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"
#include "xlogreader/reader_support.h"
#include "xlogreader/wal_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using walimage::Bytes;
using walimage::ReaderSetup;
using walimage::SegmentBuilder;

// A file that cannot be opened reads as empty bytes and raises no error, so a missing segment
// shows up as a failed comparison with the expected contents.
Bytes slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The archive holds whole segments only (restoring checks the size).
void archive_segment(Bytes bytes, const char *name)
{
    // The padding goes on the by-value parameter, so the caller's bytes keep their short length. A
    // test that compares a restored file with them has to pad its own copy the same way first.
    bytes.resize(XLogSegSize, 0);
    walimage::write_bytes(std::string("archive/") + name, bytes);
}

// stat follows symbolic links, so a link that leads nowhere counts as absent.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Fixture with a scratch directory as working directory and a shell command as the archive. Member
// order matters: cd_ is initialised from dir_, so dir_ must be declared before it, and cd_ is
// destroyed first.
class ArchiveSource : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        mkdir(XLOGDIR, 0700);
        mkdir("qx_xlog/archive_status", 0700);
        mkdir("archive", 0700);
        // %f is replaced by the wanted file's name and %p by the path to restore it to. For a file
        // the archive lacks, the test makes the command fail quietly, without an error from cp.
        command_ = "test -f " + dir_.path() + "/archive/%f && cp " + dir_.path() + "/archive/%f %p";
        // The global points into command_'s own buffer. Whoever assigns command_ again must set
        // this pointer again, and TearDown clears it before the string goes away.
        recoveryRestoreCommand = command_.data();
        InArchiveRecovery = true;
    }
    void TearDown() override
    {
        recoveryRestoreCommand = nullptr;
        InArchiveRecovery = false;
    }
    ScratchDir dir_;
    ChangeDir cd_{dir_.path()};
    std::string command_;
};

// The stale copy ends after the first record, so getting the second one back proves that the
// archive's copy was read although a local file of that name existed.
TEST_F(ArchiveSource, RestoredSegmentReplacesTheLocalCopy)
{
    SegmentBuilder b;
    XLogRecPtr first = b.add_bytes(8);
    XLogRecPtr second = b.add_bytes(100);
    archive_segment(b.bytes(), "000000010000000000000001");
    // A stale local copy of the same segment, with only the first record.
    SegmentBuilder stale;
    stale.add_bytes(8);
    walimage::install_segment(stale.bytes(), 0, 1);

    ReaderSetup setup;
    ReportRecorder log;
    EXPECT_EQ(read_records_from(first), (std::vector<std::string>{hex(first), hex(second)}));
    Bytes whole = b.bytes();
    whole.resize(XLogSegSize, 0);
    EXPECT_EQ(slurp("qx_xlog/000000010000000000000001"), whole);
    // The restored file must end up under the segment's own name, with nothing left at this one;
    // the .done file checked next marks it as already archived.
    EXPECT_FALSE(exists("qx_xlog/RECOVERYXLOG"));
    EXPECT_TRUE(exists("qx_xlog/archive_status/000000010000000000000001.done"));
    EXPECT_TRUE(log.has(DEBUG1, "got WAL segment from archive"));
    EXPECT_EQ(curFileTLI, 1u);
    EXPECT_EQ(XLogReceiptSource, WAL_SOURCE_ARCHIVE);
}

// Segment 1 is only in qx_xlog, so the restore command fails for it and the local file is used.
// The switch record then ends that segment early, and reading on needs segment 2, which only the
// archive can supply.
TEST_F(ArchiveSource, NextSegmentOnlyInTheArchive)
{
    SegmentBuilder b1(0, 1);
    XLogRecPtr first = b1.add_bytes(8);
    XLogRecPtr sw = b1.add(RM_XLOG_ID, WAL_SEGMENT_SWITCH, Bytes());
    walimage::install_segment(b1.bytes(), 0, 1);
    SegmentBuilder b2(0, 2);
    // The reader checks each record's back link when it reads in sequence, so segment 2's first
    // record has to name the switch as its predecessor.
    b2.link_after(sw);
    XLogRecPtr next = b2.add_bytes(8);
    archive_segment(b2.bytes(), "000000010000000000000002");
    ReaderSetup setup;
    EXPECT_EQ(read_records_from(first), (std::vector<std::string>{hex(first), hex(sw), hex(next)}));
    EXPECT_TRUE(exists("qx_xlog/000000010000000000000002"));
    EXPECT_TRUE(exists("qx_xlog/archive_status/000000010000000000000002.done"));
}

TEST_F(ArchiveSource, SegmentThatCannotBeOpenedIsAPanic)
{
    // Only a missing segment is a normal end: any other failure to open it stops the server.
    ASSERT_EQ(symlink("000000010000000000000001", "qx_xlog/000000010000000000000001"), 0);
    // Without archive recovery the segment is looked for in qx_xlog directly, where the link
    // resolves to itself and open fails with ELOOP instead of "no such file".
    InArchiveRecovery = false;
    ReaderSetup setup;
    XLogRecPtr p = {0, 0x1000020};
    EXPECT_DEATH(ReadRecord(&p, LOG, false), "PANIC: .*could not open file \"qx_xlog/000000010000000000000001\" "
                                             "\\(log file 0, segment 1\\): Too many levels of symbolic links");
}

// Both segments start with an 8-byte record at the same position, so first is valid on either
// timeline. The second record exists on timeline 2 alone and shows which file was read.
TEST_F(ArchiveSource, NewestTimelineFirstThenTheDirectory)
{
    // Timeline 2's copy is only in qx_xlog, timeline 1's only in the archive: 2 wins.
    SegmentBuilder b1(0, 1, 1);
    XLogRecPtr first = b1.add_bytes(8);
    archive_segment(b1.bytes(), "000000010000000000000001");
    SegmentBuilder b2(0, 1, 2);
    b2.add_bytes(8);
    XLogRecPtr only2 = b2.add_bytes(16);
    walimage::install_segment(b2.bytes(), 0, 1, 2);

    ReaderSetup setup({2, 1});
    EXPECT_EQ(read_records_from(first), (std::vector<std::string>{hex(first), hex(only2)}));
    EXPECT_EQ(curFileTLI, 2u);
    EXPECT_EQ(XLogReceiptSource, WAL_SOURCE_DIRECTORY);
}

TEST_F(ArchiveSource, NoOlderTimelineOnceANewerOneWasRead)
{
    // Segment 1 exists on timeline 2; segment 2 only on timeline 1: reading on does not fall back.
    SegmentBuilder b(0, 1, 2);
    XLogRecPtr first = b.add_bytes(8);
    XLogRecPtr sw = b.add(RM_XLOG_ID, WAL_SEGMENT_SWITCH, Bytes());
    walimage::install_segment(b.bytes(), 0, 1, 2);
    SegmentBuilder old(0, 2, 1);
    old.add_bytes(8);
    walimage::install_segment(old.bytes(), 0, 2, 1);

    ReaderSetup setup({2, 1});
    ReportRecorder log;
    EXPECT_EQ(read_records_from(first), (std::vector<std::string>{hex(first), hex(sw)}));
    // Exactly one complaint is expected, and it names timeline 2's file: timeline 1's segment 2 is
    // present but must not be opened.
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"could not open file \"qx_xlog/000000020000000000000002\" "
                                                          "(log file 0, segment 2): No such file or directory"});
    // Random access starts the search over: timeline 1's segment 2 is found.
    log.clear();
    // Passing a position asks for random access, while a null pointer means the next record in
    // sequence. 0x2000020 lies 0x20 bytes into segment 2.
    XLogRecPtr in_old = {0, 0x2000020};
    EXPECT_NE(ReadRecord(&in_old, LOG, false), nullptr);
}

TEST_F(ArchiveSource, HistoryFilesComeFromTheArchive)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first lookup.
    std::ofstream("archive/00000002.history") << "1\t000000010000000000000004\tno recovery target specified\n";
    EXPECT_TRUE(existsTimeLineHistory(2));
    EXPECT_FALSE(existsTimeLineHistory(3));
    ScratchContext scratch;
    List *h = readTimeLineHistory(2);
    // One history line gives two entries: timeline 2 itself and its parent 1. The search for the
    // newest, starting at 1, finds 2 and stops because 3 has no history file.
    EXPECT_EQ(list_length(h), 2);
    EXPECT_EQ(findNewestTimeLine(1), 2u);
    EXPECT_FALSE(exists("qx_xlog/00000002.history")) << "read from the restored copy, not installed";
}

} // namespace

namespace {

// Standby mode keeps a promotion once seen: each case runs in a child of its own.
class StandbySource : public ArchiveSource {
  protected:
    // The base part runs first; TriggerFile then points into trigger_'s buffer, so TearDown resets
    // it while the string still exists.
    void SetUp() override
    {
        ArchiveSource::SetUp();
        StandbyMode = true;
        trigger_ = dir_.path() + "/promote.trigger";
        TriggerFile = trigger_.data();
    }
    void TearDown() override
    {
        StandbyMode = false;
        TriggerFile = nullptr;
        ArchiveSource::TearDown();
    }
    std::string trigger_;
};

TEST_F(StandbySource, PromotionEndsTheWaitOnceEverySourceFailed)
{
    std::ofstream(trigger_) << "";
    // Neither source holds a segment, so ReadRecord would keep waiting but for the trigger file.
    // If it does wait, the alarm kills the child after 20 seconds, which does not count as exit
    // code 0. The && order matters: the log and the trigger file are checked after the read has
    // returned.
    auto promoted = [this] {
        alarm(20);
        ReaderSetup setup;
        ReportRecorder log;
        XLogRecPtr p = {0, 0x1000020};
        return ReadRecord(&p, LOG, false) == nullptr && log.has(LOG, "trigger file found: " + trigger_) &&
               !exists(trigger_);
    };
    EXPECT_EXIT(_exit(promoted() ? 0 : 2), ::testing::ExitedWithCode(0), "");
}

TEST_F(StandbySource, BadLocalDataIsReplacedFromTheArchive)
{
    SegmentBuilder b;
    XLogRecPtr first = b.add_bytes(8);
    XLogRecPtr second = b.add_bytes(100);
    Bytes good = b.bytes();
    archive_segment(good, "000000010000000000000001");
    Bytes bad = good;
    // The modulo turns the WAL position into an offset in the segment's bytes. One flipped bit 40
    // bytes into the second record leaves its length intact, so the checksum is what catches it.
    bad[second.xrecoff % XLogSegSize + 40] ^= 1;
    walimage::install_segment(bad, 0, 1);
    // The archive answers from its second request on: the damaged local copy is read first.
    command_ = "if [ -f asked ]; then cp " + dir_.path() + "/archive/%f %p; else touch asked; exit 1; fi";
    // Assigning command_ may have moved its buffer, so the pointer is taken afresh.
    recoveryRestoreCommand = command_.data();
    auto replaced = [&] {
        alarm(20);
        ReaderSetup setup;
        ReportRecorder log;
        XLogRecPtr p = first;
        // The first read starts at a position and succeeds on the local copy; the second continues
        // in sequence, meets the damage, logs it and must still return the record, now from the
        // archive.
        return ReadRecord(&p, LOG, false) != nullptr && ReadRecord(nullptr, LOG, false) != nullptr &&
               XLByteEQ(ReadRecPtr, second) &&
               log.has(LOG, "incorrect resource manager data checksum in record at " + hex(second)) &&
               XLogReceiptSource == WAL_SOURCE_ARCHIVE;
    };
    EXPECT_EXIT(_exit(replaced() ? 0 : 2), ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// The reader starts out knowing timeline 1 alone, on which segment 3 does not exist. It can
// succeed only by finding timeline 2's history file and moving the recovery target there.
TEST(StandbyTimeline, AfterEverySourceFailedANewerTimelineIsFollowed)
{
    EnsureFileAccess();
    WalCluster cluster;
    // Segment 3 exists only on timeline 2, which branched from 1.
    SegmentBuilder b(0, 3, 2);
    XLogRecPtr first = b.add_bytes(8);
    walimage::install_segment(b.bytes(), 0, 3, 2);
    std::ofstream("qx_xlog/00000002.history") << "1\t000000010000000000000002\tno recovery target specified\n";
    auto follow = [&] {
        alarm(20);
        // These globals are set in the child process, so the parent has nothing to restore
        // afterwards.
        StandbyMode = true;
        recoveryTargetIsLatest = true;
        ReaderSetup setup({1});
        ReportRecorder log;
        XLogRecPtr p = first;
        return ReadRecord(&p, LOG, false) != nullptr && recoveryTargetTLI == 2 &&
               log.has(LOG, "new target timeline is 2") && curFileTLI == 2;
    };
    EXPECT_EXIT(_exit(follow() ? 0 : 2), ::testing::ExitedWithCode(0), "");
}

} // namespace
