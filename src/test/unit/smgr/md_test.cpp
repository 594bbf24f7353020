// The storage manager and its segment files: relation paths, handles and
// owners, segment creation at 1 GiB, reads past the end, truncation and
// removal, fsync requests merged per checkpoint, and the failures that must
// end in crash recovery.
#include "corvex.h"

#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "support/writeback_recorder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Gives -1 for a file that is not there, which the tests tell apart from 0, a file that was
// emptied but kept.
off_t file_size(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

// Backend -1 gives the plain file name, any other adds a t<backend>_ prefix. The global directory
// is the exception: backend 5 still gives global/1262_vm.
TEST(RelPathTest, PathsByTablespaceBackendAndFork)
{
    ScratchContext scratch;
    struct Case {
        RelFileNode node;
        int backend;
        ForkNumber fork;
        const char *path;
    };
    const Case cases[] = {
        {{1663, 1, 16384}, -1, MAIN_FORKNUM, "base/1/16384"},
        {{1663, 1, 16384}, -1, FSM_FORKNUM, "base/1/16384_fsm"},
        {{1663, 1, 16384}, 3, MAIN_FORKNUM, "base/1/t3_16384"},
        {{1664, 0, 1262}, 5, VISIBILITYMAP_FORKNUM, "global/1262_vm"},
        {{5001, 1, 16384}, -1, INIT_FORKNUM, "qx_tblspc/5001/QX_9.2_201204301/1/16384_init"},
        {{5001, 1, 16384}, 2, MAIN_FORKNUM, "qx_tblspc/5001/QX_9.2_201204301/1/t2_16384"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(relpathbackend(c.node, c.backend, c.fork), c.path);
    ForkNumber f = InvalidForkNumber;
    // The result is the length of the fork name matched at the start, so "vm.1" gives 2 and the
    // segment suffix is left over. "main" gives 0, and the output pointer may be null.
    EXPECT_EQ(forkname_chars("vm.1", &f), 2);
    EXPECT_EQ(f, VISIBILITYMAP_FORKNUM);
    EXPECT_EQ(forkname_chars("main", nullptr), 0);
}

// Runs each test inside its own scratch directory, so relative paths such as base/1/16384 start
// out absent. The table of fsync requests and the list of postponed removals belong to the
// process, not to the directory, so SetUp and TearDown have to drain them between tests.
class MdTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // Two suites, MdTest and MdDeathTest, share this class, so the function runs once for each
        // of them. The flag keeps the process-wide initialisation to a single run.
        static bool initialised = false;
        if (!initialised) {
            InitFileAccess();
            smgrinit();
        }
        initialised = true;
    }
    void SetUp() override
    {
        // smgrcreate is used here on the default tablespace, whose files go below base/1; the
        // directory has to be there first.
        ASSERT_EQ(system("mkdir -p base/1"), 0);
        saved_fsync_ = enableFsync;
        enableFsync = true;
        // Reset here because a test may leave it on, as the one reading past the end does.
        zero_damaged_pages = false;
        memset(page_, 0, sizeof(page_));
        // start every test with an empty request table
        mdsync();
    }
    void TearDown() override
    {
        smgrcloseall();
        // Must precede the mdsync below. EXPECT_DEATH uses up its fault in the child process only,
        // so in this process the fault is still armed and would hit the cleanup.
        FileClearFaults();
        mdsync();
        // Plays a whole checkpoint so that files of dropped relations still waiting for removal go
        // now, while the scratch directory is current, and do not carry over into the next test.
        mdpreckpt();
        mdpostckpt();
        enableFsync = saved_fsync_;
    }
    // Creates the main fork outside redo, so it raises an error if the file exists already. A
    // backend other than -1 makes the relation a temporary one.
    SMgrRelation create(Oid relnode = 16384, int backend = -1)
    {
        SMgrRelation r = smgropen(RelFileNode{1663, 1, relnode}, backend);
        smgrcreate(r, MAIN_FORKNUM, false);
        return r;
    }
    // Appends blocks 0 to n-1, each beginning with its own number and zero after that. For a
    // permanent relation this also registers fsync requests, which the tests counting flushes must
    // allow for. page_ is left stamped with n-1.
    void fill(SMgrRelation r, BlockNumber n)
    {
        for (BlockNumber b = 0; b < n; b++) {
            memcpy(page_, &b, sizeof(b));
            smgrextend(r, MAIN_FORKNUM, b, page_, false);
        }
    }
    // The order of these two members matters: cd_ is built from dir_.path() and is destroyed
    // before dir_.
    ScratchDir dir_;
    ChangeDir cd_{dir_.path()};
    bool saved_fsync_ = false;
    alignas(8) char page_[BLCKSZ];
    ScratchContext scratch_;
};

TEST_F(MdTest, HandlesAreSharedPerKeyAndOwnersCleared)
{
    RelFileNode node{1663, 1, 16384};
    SMgrRelation a = smgropen(node, -1);
    smgrsettransient(a);
    SMgrRelation b = smgropen(node, -1);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(b->transient) << "a new user clears the transient mark";
    EXPECT_NE(smgropen(node, 3), a) << "a temporary relation's handle is another";
    EXPECT_EQ(a->targetBlock, InvalidBlockNumber);

    // A handle has one owner pointer at a time. Naming slot2 as owner clears slot1, and closing
    // the handle clears slot2, so neither is left pointing at a closed handle.
    SMgrRelation slot1 = nullptr, slot2 = nullptr;
    smgrsetowner(&slot1, a);
    EXPECT_EQ(slot1, a);
    smgrsetowner(&slot2, a);
    EXPECT_EQ(slot1, nullptr);
    smgrclose(a);
    EXPECT_EQ(slot2, nullptr);
}

TEST_F(MdTest, ExtendingToBlock131072CreatesSecondSegment)
{
    SMgrRelation r = create();
    fill(r, 100);
    EXPECT_EQ(smgrnblocks(r, MAIN_FORKNUM), 100u);
    memset(page_, 'x', BLCKSZ);
    // Jumps from 100 blocks straight to block 131072. The first segment must first be brought to
    // its full 131072 * 8192 bytes = 1 GiB, because the block count moves on to the next file only
    // past a full segment.
    smgrextend(r, MAIN_FORKNUM, RELSEG_SIZE, page_, false);
    EXPECT_EQ(file_size("base/1/16384"), (off_t) 1 << 30);
    EXPECT_EQ(file_size("base/1/16384.1"), BLCKSZ);
    EXPECT_EQ(smgrnblocks(r, MAIN_FORKNUM), (BlockNumber) RELSEG_SIZE + 1);
    char back[BLCKSZ];
    smgrread(r, MAIN_FORKNUM, RELSEG_SIZE, back);
    EXPECT_EQ(memcmp(back, page_, BLCKSZ), 0);
    // The last block of the first segment was never written by the test; it was added while
    // filling the gap, so it must read as zeros and not as the 'x' page.
    smgrread(r, MAIN_FORKNUM, RELSEG_SIZE - 1, back);
    EXPECT_EQ(back[0], 0) << "the filler block is zero";

    // a fresh handle counts the segments from disk
    smgrclose(r);
    r = smgropen(RelFileNode{1663, 1, 16384}, -1);
    EXPECT_EQ(smgrnblocks(r, MAIN_FORKNUM), (BlockNumber) RELSEG_SIZE + 1);
}

TEST_F(MdTest, ExactlyFullSegmentGetsAnEmptySuccessor)
{
    SMgrRelation r = create();
    // Writing only the last block makes the segment full at once without writing the 131071 blocks
    // before it.
    smgrextend(r, MAIN_FORKNUM, RELSEG_SIZE - 1, page_, true);
    EXPECT_FALSE(access("base/1/16384.1", F_OK) == 0);
    // It is the counting, not the extending, that creates the next file: the check above finds
    // none, and after this call it exists with size 0.
    EXPECT_EQ(smgrnblocks(r, MAIN_FORKNUM), (BlockNumber) RELSEG_SIZE);
    EXPECT_EQ(file_size("base/1/16384.1"), 0);
}

TEST_F(MdTest, ReadPastEndIsCorruptionUnlessZeroDamagedPages)
{
    SMgrRelation r = create();
    fill(r, 3);
    char buf[BLCKSZ];
    // Block 200 belongs to the existing first segment but lies past its 3 blocks, so the file
    // opens and the read returns 0 bytes.
    auto err = catch_error([&] { smgrread(r, MAIN_FORKNUM, 200, buf); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX001");
    EXPECT_EQ(err->message, "could not read block 200 in file \"base/1/16384\": read only 0 of 8192 bytes");
    zero_damaged_pages = true;
    // Filled with 'q' so that the zeros found afterwards must come from the read itself.
    memset(buf, 'q', BLCKSZ);
    smgrread(r, MAIN_FORKNUM, 200, buf);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[BLCKSZ - 1], 0);
    // a block in a segment that does not exist fails to open
    err = catch_error([&] { smgrread(r, MAIN_FORKNUM, RELSEG_SIZE + 5, buf); });
    // zero_damaged_pages is still on, so the setting covers a short read but not an absent segment
    // file. The message gives the relation's block, 131072 + 5 = 131077, not the block within the
    // segment.
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message,
              "could not open file \"base/1/16384.1\" (target block 131077): No such file or directory");
}

TEST_F(MdTest, ExtendBeyondLastBlockNumberRefused)
{
    SMgrRelation r = create();
    // InvalidBlockNumber is 4294967295 and marks "no block", so the highest block a relation can
    // hold is 4294967294.
    auto err = catch_error([&] { smgrextend(r, MAIN_FORKNUM, InvalidBlockNumber, page_, true); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "cannot extend file \"base/1/16384\" beyond 4294967295 blocks");
}

TEST_F(MdTest, TruncateKeepsEmptiedSegments)
{
    SMgrRelation r = create();
    // Blocks count from 0, so writing block 2 * RELSEG_SIZE + 3 gives one more than that in total:
    // two full segments and 4 blocks in a third.
    smgrextend(r, MAIN_FORKNUM, 2 * RELSEG_SIZE + 3, page_, true);
    EXPECT_EQ(smgrnblocks(r, MAIN_FORKNUM), 2u * RELSEG_SIZE + 4);
    // The cut falls exactly on a segment boundary. The first file stays full, and the two behind
    // it are emptied but not removed, so the count has to stop at the empty one.
    smgrtruncate(r, MAIN_FORKNUM, RELSEG_SIZE);
    EXPECT_EQ(file_size("base/1/16384"), (off_t) 1 << 30);
    EXPECT_EQ(file_size("base/1/16384.1"), 0);
    EXPECT_EQ(file_size("base/1/16384.2"), 0);
    EXPECT_EQ(smgrnblocks(r, MAIN_FORKNUM), (BlockNumber) RELSEG_SIZE);
    smgrtruncate(r, MAIN_FORKNUM, 5);
    EXPECT_EQ(file_size("base/1/16384"), 5 * BLCKSZ);
    EXPECT_EQ(smgrnblocks(r, MAIN_FORKNUM), 5u);
    // Truncation never lengthens a relation: 6 blocks asked of 5 is an error.
    auto err = catch_error([&] { smgrtruncate(r, MAIN_FORKNUM, 6); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "could not truncate file \"base/1/16384\" to 6 blocks: it's only 5 blocks now");
}

using MdDeathTest = MdTest;

TEST_F(MdDeathTest, FailedTruncationOfPermanentRelationPanics)
{
    SMgrRelation r = create();
    fill(r, 4);
    FileInjectFault(FileFaultOp::Truncate, "base/1/16384", 1, EIO);
    // The statement runs in a child process, so here the relation keeps its 4 blocks and the fault
    // stays armed.
    EXPECT_DEATH(smgrtruncate(r, MAIN_FORKNUM, 2), "PANIC:.*could not truncate file \"base/1/16384\" to 2 blocks");
    // a temporary relation's failure is an ordinary error
    SMgrRelation t = create(16385, 3);
    fill(t, 4);
    FileInjectFault(FileFaultOp::Truncate, "base/1/t3_16385", 1, EIO);
    auto err = catch_error([&] { smgrtruncate(t, MAIN_FORKNUM, 2); });
    ASSERT_TRUE(err);
    // ERROR and not PANIC: a temporary relation's contents are not restored by crash recovery, so
    // a restart would gain nothing.
    EXPECT_EQ(err->level, ERROR);
}

TEST_F(MdDeathTest, FailedCheckpointFsyncPanics)
{
    SMgrRelation r = create();
    fill(r, 2);
    // After a failed fsync the kernel may already have discarded the dirty pages, and a second
    // fsync could then succeed with the data lost. Hence a PANIC, which leads to replay from the
    // log, and no retry.
    FileInjectFault(FileFaultOp::Sync, "base/1/16384", 1, EIO);
    EXPECT_DEATH(mdsync(), "PANIC:.*could not fsync file \"base/1/16384\": Input/output error");
}

TEST_F(MdTest, SegmentWrittenTwiceIsFlushedOnce)
{
    SMgrRelation r = create();
    fill(r, 2);
    // fill has already registered this segment for its two new blocks, so four changes in all have
    // to end in a single flush.
    smgrwrite(r, MAIN_FORKNUM, 0, page_, false);
    smgrwrite(r, MAIN_FORKNUM, 1, page_, false);
    // The counter runs on for the life of the process, so the tests compare differences.
    uint64 before = mdsync_flush_count();
    mdsync();
    EXPECT_EQ(mdsync_flush_count() - before, 1u);
    mdsync();
    EXPECT_EQ(mdsync_flush_count() - before, 1u) << "nothing left";
    smgrwrite(r, MAIN_FORKNUM, 1, page_, true);
    mdsync();
    EXPECT_EQ(mdsync_flush_count() - before, 1u) << "skip-fsync registers nothing";

    // two segments, two flushes
    smgrextend(r, MAIN_FORKNUM, RELSEG_SIZE, page_, false);
    // Extending from block 2 to RELSEG_SIZE also fills up the first segment, so both files have
    // something to flush.
    before = mdsync_flush_count();
    mdsync();
    EXPECT_EQ(mdsync_flush_count() - before, 2u);
}

TEST_F(MdTest, TemporaryRelationsAndDisabledFsyncFlushNothing)
{
    SMgrRelation t = create(16390, 4);
    fill(t, 2);
    SMgrRelation r = create();
    fill(r, 2);
    // The permanent relation's requests were registered while fsync was on. Syncing with it off
    // discards them, so turning it on again finds nothing to do; the temporary relation registered
    // none.
    enableFsync = false;
    uint64 before = mdsync_flush_count();
    mdsync();
    EXPECT_EQ(mdsync_flush_count(), before);
    enableFsync = true;
    mdsync();
    EXPECT_EQ(mdsync_flush_count(), before) << "the requests were consumed";
}

TEST_F(MdTest, DroppedPermanentRelationKeepsEmptyFirstSegmentUntilNextCheckpoint)
{
    SMgrRelation r = create();
    // Gives the main fork two segment files, both with fsync requests outstanding that the drop
    // has to cancel.
    smgrextend(r, MAIN_FORKNUM, RELSEG_SIZE + 1, page_, false);
    smgrcreate(r, FSM_FORKNUM, false);
    uint64 before = mdsync_flush_count();
    {
        ReportRecorder rec;
        errno = EIO; // a stale errno must not turn a removal into a warning
        smgrdounlink(r, false);
        for (const RecordedReport &report : rec.reports())
            EXPECT_LT(report.level, WARNING) << report.message;
    }
    EXPECT_EQ(file_size("base/1/16384"), 0) << "emptied, kept";
    EXPECT_EQ(file_size("base/1/16384.1"), -1);
    EXPECT_EQ(file_size("base/1/16384_fsm"), -1);
    mdsync();
    EXPECT_EQ(mdsync_flush_count(), before) << "the forget request cancelled the flushes";

    // registered before checkpoint N: removed by N's post-checkpoint step
    mdpreckpt();
    mdpostckpt();
    EXPECT_EQ(file_size("base/1/16384"), -1);

    // registered during checkpoint N: waits for N + 1
    SMgrRelation s = create(16400);
    fill(s, 1);
    // The drop comes after mdpreckpt and so counts towards the following checkpoint: the first
    // mdpostckpt must leave the empty file alone, and only the second pair of calls removes it.
    mdpreckpt();
    smgrdounlink(s, false);
    mdpostckpt();
    EXPECT_EQ(file_size("base/1/16400"), 0);
    mdpreckpt();
    mdpostckpt();
    EXPECT_EQ(file_size("base/1/16400"), -1);
}

TEST_F(MdTest, DropOfAlreadyMissingFilesIsQuiet)
{
    SMgrRelation r = create();
    fill(r, 1);
    smgrclose(r);
    // Removed behind the storage manager's back, so the drop meets a missing file and has to take
    // that as done. It also cancels the request left by fill, which would otherwise make the sync
    // in TearDown fail.
    unlink("base/1/16384");
    r = smgropen(RelFileNode{1663, 1, 16384}, -1);
    ReportRecorder rec;
    smgrdounlink(r, false);
    for (const RecordedReport &report : rec.reports())
        EXPECT_LT(report.level, WARNING) << report.message;
}

TEST_F(MdTest, CloseReleasesTheSegmentFiles)
{
    // The count covers the whole process, so only the change against this start value says
    // something about the relation.
    int before = FileCacheOpenCount();
    SMgrRelation r = create();
    smgrextend(r, MAIN_FORKNUM, RELSEG_SIZE, page_, true);
    EXPECT_EQ(FileCacheOpenCount(), before + 2);
    smgrclose(r);
    EXPECT_EQ(FileCacheOpenCount(), before);
}

TEST_F(MdTest, RedoAndTemporaryDropRemoveAtOnce)
{
    SMgrRelation r = create();
    fill(r, 1);
    // With the redo flag set, the first segment does not wait for a checkpoint; the file is gone
    // as soon as the call returns. A temporary relation gets the same treatment without the flag.
    smgrdounlink(r, true);
    EXPECT_EQ(file_size("base/1/16384"), -1);
    SMgrRelation t = create(16385, 2);
    fill(t, 1);
    ReportRecorder rec;
    errno = EIO; // stale: the removal succeeds and must not warn
    smgrdounlink(t, false);
    EXPECT_EQ(file_size("base/1/t2_16385"), -1);
    for (const RecordedReport &report : rec.reports())
        EXPECT_LT(report.level, WARNING) << report.message;
}

TEST_F(MdTest, ExistsNoticesRemovalByAnotherProcess)
{
    SMgrRelation r = create();
    EXPECT_TRUE(smgrexists(r, MAIN_FORKNUM));
    EXPECT_FALSE(smgrexists(r, FSM_FORKNUM));
    unlink("base/1/16384");
    // The handle opened this file when creating it. The answer must come from the file system and
    // not from the descriptor still held, which stays valid after the unlink.
    EXPECT_FALSE(smgrexists(r, MAIN_FORKNUM));
}

TEST_F(MdTest, CreateTwiceFailsOutsideRedo)
{
    SMgrRelation r = create();
    smgrclose(r);
    r = smgropen(RelFileNode{1663, 1, 16384}, -1);
    auto err = catch_error([&] { smgrcreate(r, MAIN_FORKNUM, false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "could not create file \"base/1/16384\": File exists");
    // In redo the file may be left from before the crash, so an existing one is opened instead of
    // refused.
    smgrcreate(r, MAIN_FORKNUM, true);
    EXPECT_NE(r->forkSegments[MAIN_FORKNUM], nullptr);
}

TEST_F(MdTest, SegmentRemovedWithoutForgetFailsTheSecondTime)
{
    SMgrRelation r = create();
    fill(r, 1);
    // With the handle closed, the sync has to open the file by its path and so finds it missing.
    // No drop took place, hence the request from fill still stands.
    smgrclose(r);
    unlink("base/1/16384");
    auto err = catch_error([] { mdsync(); });
    ASSERT_TRUE(err);
    // Compare the injected EIO in FailedCheckpointFsyncPanics: there written data may be lost,
    // whereas here there is only no file, so the level stays at ERROR.
    EXPECT_EQ(err->level, ERROR) << "a vanished file is not a lost write";
    EXPECT_EQ(err->message, "could not fsync file \"base/1/16384\": No such file or directory");
}

} // namespace

TEST_F(MdTest, WritebackIsStartedPerSegmentAndNotWithFsyncOff)
{
    SMgrRelation r = create();
    fill(r, 4);
    smgrextend(r, MAIN_FORKNUM, RELSEG_SIZE, page_, false);
    WritebackRecorder recorder;
    smgrwriteback(r, MAIN_FORKNUM, 1, 2);
    // A range over the segment boundary is one call per segment file.
    smgrwriteback(r, MAIN_FORKNUM, RELSEG_SIZE - 1, 3);
    // The second call covers 3 blocks from RELSEG_SIZE - 1: one ends the first file, two begin the
    // second. The range is not cut to the file's length, as the second file holds just one block.
    std::vector<WritebackRange> expected{BlockRange("base/1/16384", 1, 2),
                                         BlockRange("base/1/16384", RELSEG_SIZE - 1, 1),
                                         BlockRange("base/1/16384.1", 0, 2)};
    EXPECT_EQ(recorder.ranges(), expected);

    // A fresh handle opens the segments it needs.
    smgrclose(r);
    r = smgropen(RelFileNode{1663, 1, 16384}, -1);
    recorder.clear();
    // Asks for a block of the second segment only, so the new handle must reach that file without
    // a writeback on the first.
    smgrwriteback(r, MAIN_FORKNUM, RELSEG_SIZE, 1);
    EXPECT_EQ(recorder.ranges(), std::vector<WritebackRange>{BlockRange("base/1/16384.1", 0, 1)});

    // Nothing is flushed with fsync off, so nothing is started either.
    recorder.clear();
    enableFsync = false;
    smgrwriteback(r, MAIN_FORKNUM, 0, 4);
    enableFsync = true;
    EXPECT_TRUE(recorder.ranges().empty());
}

TEST_F(MdTest, WritebackOfMissingFilesOrAFailedCallIsNoError)
{
    SMgrRelation r = create();
    fill(r, 4);
    smgrextend(r, MAIN_FORKNUM, RELSEG_SIZE, page_, false);
    ReportRecorder reports;
    WritebackRecorder recorder;

    // A segment that does not exist ends the range quietly.
    auto err = catch_error([&] { smgrwriteback(r, MAIN_FORKNUM, 2 * RELSEG_SIZE - 1, 2); });
    // The 2 blocks asked for are the last of the second segment and the first of a third that does
    // not exist. The part before the gap is still started, and the rest is dropped.
    EXPECT_FALSE(err.has_value());
    EXPECT_EQ(recorder.ranges(), std::vector<WritebackRange>{BlockRange("base/1/16384.1", RELSEG_SIZE - 1, 1)});

    // The kernel call fails: a vanished file or descriptor is ignored, anything else only warned about.
    struct Case {
        int err;
        bool warned;
    };
    for (Case c : {Case{ENOENT, false}, Case{EBADF, false}, Case{EIO, true}, Case{ENOSPC, true}}) {
        SCOPED_TRACE(strerror(c.err));
        reports.clear();
        FileInjectFault(FileFaultOp::Writeback, "base/1/16384", 1, c.err);
        err = catch_error([&] { smgrwriteback(r, MAIN_FORKNUM, 0, 2); });
        // Cleared before the checks, so that a fault that did not fire cannot reach the next
        // round.
        FileClearFaults();
        EXPECT_FALSE(err.has_value()) << err->message;
        std::vector<std::string> expected;
        if (c.warned)
            expected.push_back(std::string("could not start writeback of file \"base/1/16384\": ") + strerror(c.err));
        // Compares the full list, so the ignored errors must give no warning and the others
        // exactly one.
        EXPECT_EQ(reports.messages(WARNING), expected);
    }

    // A call that succeeds warns of nothing, whatever errno held before it.
    reports.clear();
    recorder.clear();
    errno = EIO;
    smgrwriteback(r, MAIN_FORKNUM, 0, 2);
    EXPECT_EQ(recorder.ranges(), std::vector<WritebackRange>{BlockRange("base/1/16384", 0, 2)});
    EXPECT_TRUE(reports.messages(WARNING).empty());

    // The relation was dropped meanwhile: its files are gone and no handle is open.
    smgrclose(r);
    // The files are about to be unlinked without a drop. Had their requests stayed, the next
    // mdsync, in TearDown, would fail on the missing files.
    ForgetRelationFsyncRequests(RelFileNode{1663, 1, 16384}, InvalidForkNumber);
    ASSERT_EQ(unlink("base/1/16384"), 0);
    ASSERT_EQ(unlink("base/1/16384.1"), 0);
    r = smgropen(RelFileNode{1663, 1, 16384}, -1);
    recorder.clear();
    reports.clear();
    err = catch_error([&] {
        smgrwriteback(r, MAIN_FORKNUM, 0, 2);
        smgrwriteback(r, MAIN_FORKNUM, RELSEG_SIZE, 2);
    });
    EXPECT_FALSE(err.has_value());
    EXPECT_TRUE(recorder.ranges().empty());
    EXPECT_TRUE(reports.messages(WARNING).empty());
}

namespace {

// A soft limit on the size of files this process writes, with the signal for
// writing past it ignored, so that a write across the limit comes back
// short; the old limit and handler come back at the end of the scope.
class FileSizeLimit {
  public:
    // Lowers only the soft limit; the hard one stays, so an unprivileged process can raise it
    // back. The limit holds for every file the process writes, test output included, so the scope
    // should be kept short.
    explicit FileSizeLimit(off_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit lim = saved_;
        lim.rlim_cur = (rlim_t) bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
        savedHandler_ = signal(SIGXFSZ, SIG_IGN);
    }
    // The limit goes back first: while it is low, the signal must stay ignored, as its default
    // action ends the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, savedHandler_);
    }
    // A copy would restore the limit and the handler a second time.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  private:
    struct rlimit saved_ {};
    void (*savedHandler_)(int) = nullptr;
};

} // namespace

TEST_F(MdTest, VectoredWritePutsEachPageAtItsBlockAndStopsAtTheSegmentEnd)
{
    SMgrRelation r = create();
    fill(r, 20);
    smgrextend(r, MAIN_FORKNUM, RELSEG_SIZE + 1, page_, false);
    // Uses up the requests from the set-up, so that each case below counts only the flush it
    // causes itself.
    mdsync();

    static char pages[4][BLCKSZ];
    char *bufs[4];
    for (int i = 0; i < 4; i++) {
        memset(pages[i], 'a' + i, BLCKSZ);
        bufs[i] = pages[i];
    }
    // A call writes up to the end of its segment and returns how many blocks that was; the rest is
    // the caller's to write. From RELSEG_SIZE - 2, 2 of the 4 pages asked for fit.
    struct Case {
        BlockNumber start;
        int asked;
        int written;
    } cases[] = {
        {10, 4, 4},
        {10, 1, 1},
        {RELSEG_SIZE - 2, 4, 2}, // the segment's last two blocks only
        {RELSEG_SIZE - 1, 4, 1},
        {RELSEG_SIZE, 2, 2}, // all in the second segment
    };
    char back[BLCKSZ];
    for (const Case &c : cases) {
        // Every block around the range holds a page of zeros.
        memset(page_, 0, BLCKSZ);
        // Zeroes one block before the range and all up to start + 4, skipping the untouched gap
        // between block 20 and the segment's end. For the last case this also creates block
        // RELSEG_SIZE + 2, which is read back below. Skip-fsync keeps these writes out of the
        // flush count.
        for (BlockNumber b = c.start - 1; b <= c.start + 4; b++)
            if (b < 20 || b >= RELSEG_SIZE - 3)
                smgrwrite(r, MAIN_FORKNUM, b, page_, true);
        uint64 before = mdsync_flush_count();
        EXPECT_EQ(smgrwritev(r, MAIN_FORKNUM, c.start, bufs, c.asked, false), c.written) << c.start;
        for (int i = 0; i < c.written; i++) {
            smgrread(r, MAIN_FORKNUM, c.start + i, back);
            EXPECT_EQ(memcmp(back, pages[i], BLCKSZ), 0) << c.start << "+" << i;
        }
        smgrread(r, MAIN_FORKNUM, c.start + c.written, back);
        EXPECT_EQ(back[0], 0) << "past the written blocks, from " << c.start;
        EXPECT_EQ(back[BLCKSZ - 1], 0);
        smgrread(r, MAIN_FORKNUM, c.start - 1, back);
        EXPECT_EQ(back[BLCKSZ - 1], 0) << "before " << c.start;
        mdsync();
        // One flush even where the range asked for crosses the boundary, since the second segment
        // was not written.
        EXPECT_EQ(mdsync_flush_count() - before, 1u) << "the written segment is flushed by the checkpoint";
    }
    uint64 before = mdsync_flush_count();
    EXPECT_EQ(smgrwritev(r, MAIN_FORKNUM, 3, bufs, 2, true), 2);
    mdsync();
    EXPECT_EQ(mdsync_flush_count(), before) << "skip-fsync registers nothing";
}

TEST_F(MdTest, VectoredWriteFailsAsASingleWriteAndReturnsTheWholePagesOfAShortOne)
{
    SMgrRelation r = create();
    fill(r, 8);
    static char pages[4][BLCKSZ];
    char *bufs[4];
    for (int i = 0; i < 4; i++) {
        memset(pages[i], 'p' + i, BLCKSZ);
        bufs[i] = pages[i];
    }

    // A failed call reports what the single write of its first block does.
    std::optional<CaughtError> single, run;
    // Each fault is armed for one write, so it is set again before the second call. Both calls
    // then meet the same failure and can be compared.
    FileInjectFault(FileFaultOp::Write, "*16384", 1, EIO);
    single = catch_error([&] { smgrwrite(r, MAIN_FORKNUM, 2, bufs[0], false); });
    FileInjectFault(FileFaultOp::Write, "*16384", 1, EIO);
    run = catch_error([&] { smgrwritev(r, MAIN_FORKNUM, 2, bufs, 4, false); });
    FileClearFaults();
    ASSERT_TRUE(single.has_value());
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->sqlstate_text(), single->sqlstate_text());
    EXPECT_EQ(run->message, single->message);
    EXPECT_EQ(run->message, "could not write block 2 in file \"base/1/16384\": Input/output error");
    char back[BLCKSZ];
    smgrread(r, MAIN_FORKNUM, 2, back);
    // Byte 100 tells the two apart: fill stamps only the first 4 bytes of a page and leaves zeros
    // after them, while the new page is 'p' throughout.
    EXPECT_NE(back[100], 'p') << "nothing written";

    // Cut after two pages and 100 bytes: two pages count, the third is left to the caller.
    {
        // The limit is 4 * 8192 + 100 = 32868 bytes. Blocks 2 and 3 end at byte 32768, so 100
        // bytes of block 4 still fit.
        FileSizeLimit limit(4 * BLCKSZ + 100);
        EXPECT_EQ(smgrwritev(r, MAIN_FORKNUM, 2, bufs, 4, false), 2);
        // The short vectored write raised no error. The cause appears when the caller writes the
        // next block singly, and the same 100 bytes are then reported as a full disk.
        auto err = catch_error([&] { smgrwrite(r, MAIN_FORKNUM, 4, bufs[2], false); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "53100");
        EXPECT_EQ(err->message,
                  "could not write block 4 in file \"base/1/16384\": wrote only 100 of 8192 bytes");
        // Not even one whole page.
        EXPECT_EQ(smgrwritev(r, MAIN_FORKNUM, 4, bufs + 2, 2, false), 0);
    }
    for (int i = 0; i < 2; i++) {
        smgrread(r, MAIN_FORKNUM, 2 + i, back);
        EXPECT_EQ(memcmp(back, pages[i], BLCKSZ), 0) << i;
    }
    // Continues where the short write stopped, with the third buffer at block 4, now that the
    // limit is lifted. The half-written block is overwritten whole.
    EXPECT_EQ(smgrwritev(r, MAIN_FORKNUM, 4, bufs + 2, 2, false), 2);
    for (int i = 2; i < 4; i++) {
        smgrread(r, MAIN_FORKNUM, 2 + i, back);
        EXPECT_EQ(memcmp(back, pages[i], BLCKSZ), 0) << i;
    }
}
