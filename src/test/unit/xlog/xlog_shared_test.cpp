// The shared WAL state: a new cluster's first segment and control file,
// the layout of the control area, and the recovery-state flags as other
// processes see them.
#include "corvex.h"

#include "access/transam.h"
#include "catalog/qx_control.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <dirent.h>
#include <set>

namespace {

// Gathers the entries in a set, so comparisons do not depend on the order readdir returns them. A
// directory that cannot be opened gives an empty set: the loop condition tests dir before each
// readdir.
std::set<std::string> wal_directory()
{
    std::set<std::string> names;
    DIR *dir = opendir(XLOGDIR);
    for (struct dirent *de; dir != nullptr && (de = readdir(dir)) != nullptr;) {
        if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0)
            names.insert(de->d_name);
    }
    if (dir != nullptr)
        closedir(dir);
    return names;
}

TEST(BootStrapXLOG, NewClusterHasOneSegmentWithTheShutdownCheckpoint)
{
    WalCluster cluster;
    EXPECT_EQ(wal_directory(), (std::set<std::string>{"000000010000000000000001", "archive_status"}));

    Bytes seg = read_file("qx_xlog/000000010000000000000001");
    // Stops the test if the size is off, since the reads below use fixed offsets. 16777216 bytes
    // are 2048 pages of 8192.
    ASSERT_EQ(seg.size(), 16777216u);
    // The page header is checked field by field at raw byte offsets, not through its struct, so a
    // changed field order or width shows up here as a failure. Offsets 8 and 12 hold the two
    // halves of the page's own address, 0/1000000.
    EXPECT_EQ(read_at<uint16>(seg, 0), 0xD071);
    EXPECT_EQ(read_at<uint16>(seg, 2), 0x0002);
    EXPECT_EQ(read_at<uint32>(seg, 4), 1u);
    EXPECT_EQ(read_at<uint32>(seg, 8), 0u);
    EXPECT_EQ(read_at<uint32>(seg, 12), 0x1000000u);
    EXPECT_EQ(read_at<uint64>(seg, 16), ControlFile->system_identifier);
    EXPECT_EQ(read_at<uint32>(seg, 24), 16777216u);
    EXPECT_EQ(read_at<uint32>(seg, 28), 8192u);

    // The first record begins right behind the 32-byte long header. Its 96 bytes are a 32-byte
    // record header plus the 64-byte checkpoint, so it ends at offset 128, where the zero check
    // further down starts.
    DecodedRecord rec = decode_record(seg, 32);
    EXPECT_EQ(rec.header.xl_tot_len, 96u);
    EXPECT_EQ(rec.header.xl_len, 64u);
    EXPECT_EQ(rec.header.xl_rmid, 0);
    EXPECT_EQ(rec.header.xl_info, 0x00);
    EXPECT_EQ(rec.header.xl_xid, 0u);
    EXPECT_TRUE(XLogRecPtrIsInvalid(rec.header.xl_prev));
    EXPECT_TRUE(rec.crc_ok);
    CheckPointRecord ckpt;
    memcpy(&ckpt, rec.body.data(), sizeof(ckpt));
    EXPECT_TRUE(XLByteEQ(ckpt.redo, (XLogRecPtr{0, 0x1000020}))) << "redo points at the record itself";
    EXPECT_EQ(ckpt.ThisTimeLineID, 1u);
    EXPECT_EQ(ckpt.nextXid, 3u);
    EXPECT_EQ(ckpt.nextOid, 10000u);
    EXPECT_EQ(ckpt.nextMulti, 1u);
    EXPECT_EQ(ckpt.oldestXid, 3u);
    EXPECT_EQ(ckpt.oldestXidDB, 1u);
    // The rest of the segment is zero-filled.
    EXPECT_EQ(std::count(seg.begin() + 128, seg.end(), 0), std::ptrdiff_t(seg.size() - 128));

    Bytes control = read_file("global/qx_control");
    ASSERT_EQ(control.size(), 8192u);
    EXPECT_EQ(read_at<uint32>(control, 8), 922u);
    EXPECT_EQ(read_at<uint32>(control, 12), 201204301u);
    // The checksum covers the first 200 bytes and is stored directly behind them.
    EXPECT_EQ(read_at<uint32>(control, 200), qx_crc32(control.data(), 200));
    EXPECT_EQ(read_at<uint32>(control, 16), uint32(STATE_SHUT_DOWN));
    // The same position as the record decoded above: segment start 0x1000000 plus offset 32.
    EXPECT_EQ(read_at<uint32>(control, 36), 0x1000020u);
    // The control file's copy of the checkpoint must match the one in the WAL byte for byte.
    EXPECT_EQ(memcmp(control.data() + 48, &ckpt, sizeof(ckpt)), 0);
    EXPECT_EQ(ShmemVariableCache->xidCounter, 3u);
    EXPECT_EQ(ShmemVariableCache->oidCounter, 10000u);

    // A server start reads and accepts what bootstrap wrote.
    ControlFileData copy = *ControlFile;
    // Wiped first, because otherwise the comparison would pass even if ReadControlFile filled in
    // nothing.
    memset(ControlFile, 0, sizeof(ControlFileData));
    ReadControlFile();
    EXPECT_EQ(memcmp(ControlFile, &copy, sizeof(copy)), 0);
}

TEST(XLOGShmem, BuffersFollowTheFixedPartAligned)
{
    ProcHarnessOptions options;
    options.wal_buffers = 13;
    ProcHarness harness(options);
    // The last valid buffer index, one less than the 13 buffers asked for.
    EXPECT_EQ(XLogCtl->XLogCacheBlck, 12);
    // Aligned for direct I/O of whole pages.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(XLogCtl->pages) % 4096, 0u);
    char *fixed_end = reinterpret_cast<char *>(XLogCtl) + sizeof(XLogCtlData);
    EXPECT_EQ(reinterpret_cast<char *>(XLogCtl->xlblocks), fixed_end);
    // The array of 13 page end positions lies between the fixed part and the pages. Rounding the
    // pages up to a 4096 boundary skips fewer than 4096 bytes, which is why the total size below
    // includes 4096 spare bytes beside 8 + 8192 for each buffer.
    EXPECT_GE(XLogCtl->pages, fixed_end + 13 * sizeof(XLogRecPtr));
    EXPECT_LT(XLogCtl->pages, fixed_end + 13 * sizeof(XLogRecPtr) + 4096);
    EXPECT_LE(XLogCtl->pages + 13 * XLOG_BLCKSZ, reinterpret_cast<char *>(XLogCtl) + XLOGShmemSize());
    EXPECT_EQ(XLOGShmemSize(), sizeof(XLogCtlData) + 13 * (8 + 8192) + 4096);
    EXPECT_TRUE(XLogCtl->recoveryActive);
    EXPECT_FALSE(XLogCtl->readsAllowed);
    EXPECT_EQ(XLogCtl->Insert.currpage, reinterpret_cast<WalPageHeader *>(XLogCtl->pages));
}

// The automatic choice is stored through the settings, so that the setting shows the real number.
TEST(XLOGShmem, AutomaticBufferCountBecomesTheSetting)
{
    struct Case {
        int nbuffers;
        const char *shown;
    };
    // The expected numbers are a 32nd of the buffer count, kept between 8 and 2048: 16384 / 32 =
    // 512, 128 / 32 = 4 is raised to 8, and 131072 / 32 = 4096 is cut to 2048, one segment's worth
    // of pages.
    for (Case c : {Case{16384, "512"}, Case{128, "8"}, Case{131072, "2048"}}) {
        SCOPED_TRACE(c.nbuffers);
        // Empties the stdio buffers before the fork, so the child holds no copy of pending output
        // that it could print again.
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // The settings are process-wide: a child of its own keeps the other tests' values.
            XLOGbuffers = -1; // as at start-up: shared memory not sized yet
            InitializeGUCOptions();
            NBuffers = c.nbuffers;
            // Sizing the shared memory is what settles the automatic count, so NBuffers has to be
            // set before this call and the setting read after it.
            Size size = XLOGShmemSize();
            const char *shown = GetConfigOption("wal_buffers", false, false);
            bool ok = size == sizeof(XLogCtlData) + Size(XLOGbuffers) * (8 + 8192) + 4096 && shown != nullptr &&
                      strcmp(shown, c.shown) == 0;
            if (!ok)
                fprintf(stderr, "wal_buffers %d shown as %s\n", XLOGbuffers, shown ? shown : "(null)");
            // The exit status carries the verdict, as a failed expectation in the child would not
            // be recorded in the parent. _exit also skips the exit handlers inherited from the
            // test program.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(XLOGShmem, NextXidEpochCountsAWrapSinceTheCheckpoint)
{
    WalCluster cluster;
    XLogCtl->ckptXidEpoch = 7;
    XLogCtl->ckptXid = 4294967000u;
    ShmemVariableCache->xidCounter = 5;
    TransactionId xid;
    uint32 epoch;
    GetNextXidAndEpoch(&xid, &epoch);
    // The counter, 5, is below the checkpoint's 4294967000, so it must have passed 2^32 since
    // then: epoch 7 becomes 8. An equal counter, as in the second half, is no wrap and leaves 7.
    EXPECT_EQ(xid, 5u);
    EXPECT_EQ(epoch, 8u);
    ShmemVariableCache->xidCounter = 4294967000u;
    GetNextXidAndEpoch(&xid, &epoch);
    EXPECT_EQ(epoch, 7u);
}

/*
 * Recovery ends while the children run: a backend learns it on its next
 * question without restarting; a process that was allowed to insert early
 * may insert while the others still see recovery.
 */
TEST(RecoveryState, FlagsFollowTheEndOfRecovery)
{
    WalCluster cluster;
    XLogCtl->recoveryActive = true;
    auto &backend = cluster.harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        // Each await holds the child until the parent sends "go", so every answer belongs to a
        // known state of the shared flag.
        self.await();
        bool before = RecoveryInProgress();
        bool allowed1 = XLogInsertAllowed();
        // Asked twice, since a refusal must not turn into a permission on repetition; the report
        // says "allowed" if either call did.
        bool allowed2 = XLogInsertAllowed();
        // The error is caught as a value, so the child lives on to answer again after recovery
        // ends.
        auto err = catch_error([] { insert_bytes(0, 0x20, 8); });
        self.report(std::string(before ? "recovering" : "done") + (allowed1 || allowed2 ? " allowed" : " refused") +
                    " " + (err ? err->message : "inserted"));
        self.await();
        bool after = RecoveryInProgress();
        bool allowed = XLogInsertAllowed();
        self.report(std::string(after ? "recovering" : "done") + (allowed ? " allowed" : " refused") + " tli " +
                    std::to_string(ThisTimeLineID));
    });
    auto &startup = cluster.harness().fork_child(ChildKind::Auxiliary, [](HarnessChild &self) {
        self.await();
        // Must precede the insertion: the backend's identical record is refused without it. The
        // permission leaves RecoveryInProgress true, as the report shows.
        LocalSetXLogInsertAllowed();
        XLogRecPtr end = insert_bytes(0, 0x20, 8);
        self.report(std::string(RecoveryInProgress() ? "recovering" : "done") + " inserted " +
                    (XLogRecPtrIsInvalid(end) ? "nothing" : "a record"));
    });
    EXPECT_EQ(backend.next_report(), "ready");
    EXPECT_EQ(startup.next_report(), "ready");
    backend.send("go");
    EXPECT_EQ(backend.next_report(), "recovering refused cannot make new WAL entries during recovery");
    startup.send("go");
    EXPECT_EQ(startup.next_report(), "recovering inserted a record");
    // Cleared only after both reports have arrived, so neither child can see the end of recovery
    // too early.
    XLogCtl->recoveryActive = false;
    backend.send("go");
    EXPECT_EQ(backend.next_report(), "done allowed tli 1");
    EXPECT_EQ(cluster.harness().wait_child(backend), 0);
    EXPECT_EQ(cluster.harness().wait_child(startup), 0);
}

TEST(RecoveryState, HotStandbyAndReplayPosition)
{
    WalCluster cluster;
    XLogCtl->recoveryActive = true;
    XLogCtl->replayedEnd = {0, 0x1000080};
    XLogCtl->followedTimeline = 3;
    auto &child = cluster.harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        bool first = HotStandbyActive();
        // Sent after the first question, so the parent cannot set readsAllowed before that
        // question is answered.
        self.report("next");
        self.await();
        TimeLineID tli = 0;
        XLogRecPtr replayed = GetXLogReplayRecPtr(&tli);
        char buf[128];
        snprintf(buf, sizeof(buf), "%d %d %X/%X %u %u", first, HotStandbyActive(), replayed.xlogid, replayed.xrecoff,
                 tli, GetRecoveryTargetTLI());
        self.report(buf);
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "next");
    XLogCtl->readsAllowed = true;
    child.send("go");
    // Hot standby is off at first and on after the flag is set, so the earlier "no" did not stick.
    // Both timelines are the followed one, 3; tli started at 0, so the call must have filled it
    // in.
    EXPECT_EQ(child.next_report(), "0 1 0/1000080 3 3");
    EXPECT_EQ(cluster.harness().wait_child(child), 0);
}

} // namespace
