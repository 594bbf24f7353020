// The commit log and the status queries: the special ids, the bit layout on
// disk, sub-committed trees across pages seen by a concurrent reader, the
// group positions of asynchronous commits, trimming, truncation and replay.
#include "corvex.h"

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "lib/stringinfo.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "support/child_report.h"
#include "support/clog_file.h"
#include "support/proc_harness.h"
#include "xlog/wal_cluster.h"
#include "support/report_recorder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes a segment file holding one page of bytes at page index page.
void write_page(int segment, int page, unsigned char fill)
{
    char path[64];
    snprintf(path, sizeof(path), "qx_clog/%04X", unsigned(segment));
    int fd = open(path, O_WRONLY | O_CREAT, 0600);
    std::vector<unsigned char> buf(8192, fill);
    (void) !pwrite(fd, buf.data(), buf.size(), off_t(page) * 8192);
    close(fd);
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

class ClogTest : public ::testing::Test {
  protected:
    std::string in_child(const std::function<std::string()> &body)
    {
        return run_in_backend(harness_, [body] {
            mkdir("qx_clog", 0700);
            mkdir("qx_subtrans", 0700);
            return body();
        });
    }

    WalCluster cluster_; /* new pages and truncations are logged */
    ProcHarness &harness_ = cluster_.harness();
};

TEST_F(ClogTest, SpecialIdsNeedNoLookup)
{
    // No commit-log directory and no page: any lookup would fail.
    HarnessChild &child = harness_.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        std::string out;
        out += attempt([&out] {
            out += std::to_string(TransactionIdDidCommit(1)) + std::to_string(TransactionIdDidCommit(2)) +
                   std::to_string(TransactionIdDidCommit(0)) + std::to_string(TransactionIdDidAbort(0)) +
                   std::to_string(TransactionIdDidAbort(1)) + std::to_string(TransactionIdDidAbort(2)) + " ";
            out += std::to_string(TransactionIdIsKnownCompleted(0)) + std::to_string(TransactionIdIsKnownCompleted(1));
            out += " " + std::to_string(TransactionIdGetCommitLSN(2).xrecoff) + " ";
        });
        self.report(out);
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "110100 10 0 ok");
    EXPECT_EQ(harness_.wait_child(child), 0) << child.stderr_text();
}

TEST_F(ClogTest, MissingSegmentIsReported)
{
    std::string result = in_child([] {
        return attempt([] { (void) TransactionIdDidCommit(1048576); });
    });
    EXPECT_EQ(result, "58P01 could not access status of transaction 1048576 / Could not open file \"qx_clog/0001\": "
                      "No such file or directory.");
}

TEST_F(ClogTest, TreeStatusesLandInTheirBits)
{
    std::string result = in_child([] {
        std::string out;
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        ExtendCLOG(3);
        ExtendCLOG(32768);
        ExtendCLOG(65536);
        LWLockRelease(XidCounterLock);
        /* Subxids on the parent's page, then on two pages after it. */
        const TransactionId subs[] = {10, 11, 32768 + 5, 32768 + 6, 65536 + 1};
        TransactionIdCommitTree(9, 5, subs);
        const TransactionId aborted[] = {14, 32768 + 7};
        TransactionIdAbortTree(13, 2, aborted);
        /* Only the count given is set, even where the array goes on on the same page. */
        const TransactionId longer[] = {32768 + 8, 32768 + 9};
        TransactionIdCommitTree(15, 1, longer);
        for (TransactionId x : {9u, 10u, 11u, 32773u, 32774u, 65537u, 12u, 13u, 14u, 32775u, 32776u, 32777u})
            out += std::to_string(TransactionIdDidCommit(x)) + std::to_string(TransactionIdDidAbort(x)) + " ";
        /* The last final status looked up is cached; an undecided one never is. */
        out += std::to_string(TransactionIdIsKnownCompleted(32776));
        out += std::to_string(TransactionIdIsKnownCompleted(32777)) + " ";
        CheckPointCLOG();
        for (TransactionId x : {8u, 9u, 10u, 11u, 12u, 13u, 14u, 32773u, 32775u, 65537u})
            out += std::to_string(status_on_disk(x));
        return out;
    });
    EXPECT_EQ(result, "10 10 10 10 10 10 00 01 01 01 10 00 10 0111022121");
}

TEST_F(ClogTest, SubcommittedWithoutParentWarnsAndCountsAsAborted)
{
    std::string result = in_child([] {
        /* A crash left 32773 and 32774 sub-committed (bits 11) with no parent recorded. */
        write_page(0, 1, 0);
        int fd = open("qx_clog/0000", O_WRONLY);
        unsigned char byte = 0x3 << 2 | 0x3 << 4; /* the 6th and 7th xids of page 1 */
        (void) !pwrite(fd, &byte, 1, 8192 + 1);
        close(fd);
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        ExtendSUBTRANS(32768);
        LWLockRelease(XidCounterLock);

        std::string out;
        {
            ReportRecorder rec;
            out += std::to_string(TransactionIdDidCommit(32773)) + std::to_string(TransactionIdDidAbort(32773));
            out += rec.has(WARNING, "no qx_subtrans entry for subcommitted XID 32773") ? " warned" : " silent";
        }
        {
            /* Older than our xmin: its parent cannot be running, no need to look. */
            ReportRecorder rec;
            TransactionXmin = 40000;
            out += " " + std::to_string(TransactionIdDidCommit(32774)) + std::to_string(TransactionIdDidAbort(32774));
            out += rec.messages(WARNING).empty() ? " silent" : " warned";
        }
        /* Resolved through the parent once one is recorded. */
        TransactionXmin = 3;
        SubTransSetParent(32773, 32775, false);
        TransactionIdCommitTree(32775, 0, nullptr);
        out += " " + std::to_string(TransactionIdDidCommit(32773)) + std::to_string(TransactionIdDidAbort(32773));
        return out;
    });
    EXPECT_EQ(result, "01 warned 01 silent 10");
}

// While one process commits trees whose subxids lie on later pages, another
// must never see a subxid committed and then its parent not committed.
TEST_F(ClogTest, ConcurrentReaderNeverSeesASubxidBeforeItsParent)
{
    constexpr int TREES = 10000;
    HarnessChild &writer = harness_.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        mkdir("qx_clog", 0700);
        mkdir("qx_subtrans", 0700);
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        for (TransactionId x : {3u, 32768u, 65536u})
            ExtendCLOG(x);
        for (TransactionId x = 0; x < TREES + 2048; x += 2048) {
            ExtendSUBTRANS(32768 + x);
            ExtendSUBTRANS(65536 + x);
        }
        LWLockRelease(XidCounterLock);
        self.report("pages");
        self.await();
        for (int i = 0; i < TREES; i++) {
            TransactionId parent = 20000 + TransactionId(i);
            const TransactionId subs[] = {32768 + TransactionId(i), 65536 + TransactionId(i)};
            for (TransactionId s : subs)
                SubTransSetParent(s, parent, false);
            TransactionIdCommitTree(parent, 2, subs);
        }
        self.report("done");
    });
    ASSERT_EQ(writer.next_report(), "ready");
    ASSERT_EQ(writer.next_report(), "pages");

    HarnessChild &reader = harness_.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.await();
        int violations = 0, seen_committed = 0, seen_running = 0;
        XLogRecPtr lsn;
        /* Spin on the tree being committed, where the window would be. */
        long spins = 0;
        for (int i = 0; i < TREES && ++spins < 100000000L;) {
            TransactionId parent = 20000 + TransactionId(i);
            TransactionId sub = i % 2 ? 32768 + TransactionId(i) : 65536 + TransactionId(i);
            CommitLogStatus s = TransactionIdGetStatus(sub, &lsn);
            CommitLogStatus p = TransactionIdGetStatus(parent, &lsn);
            if (s == StatusCommitted) {
                seen_committed++;
                violations += p != StatusCommitted;
                i++;
            } else {
                /* Spinning on a running tree: the writer may start. */
                if (seen_running++ == 0)
                    self.report("spinning");
                /* The queries resolve a sub-committed xid through its parent. */
                if (s == StatusSubCommitted && TransactionIdDidCommit(sub) &&
                    TransactionIdGetStatus(parent, &lsn) != StatusCommitted)
                    violations++;
            }
        }
        /* Both states seen: the reads overlapped the commits. */
        self.report(std::to_string(violations) + " " + std::to_string(seen_committed > 0 && seen_running > 0));
    });
    ASSERT_EQ(reader.next_report(), "ready");
    reader.send("go");
    ASSERT_EQ(reader.next_report(), "spinning");
    writer.send("go");
    EXPECT_EQ(writer.next_report(60000), "done");
    EXPECT_EQ(reader.next_report(60000), "0 1");
    EXPECT_EQ(harness_.wait_child(writer), 0) << writer.stderr_text();
    EXPECT_EQ(harness_.wait_child(reader), 0) << reader.stderr_text();
}

// Replaying a commit whose subxids already read as committed never takes
// them back to sub-committed, not even between the page updates.
TEST_F(ClogTest, ReplayedCommitsNeverSubcommitACommittedSubxid)
{
    constexpr int TREES = 3000;
    HarnessChild &writer = harness_.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        mkdir("qx_clog", 0700);
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        ExtendCLOG(3);
        ExtendCLOG(32768);
        LWLockRelease(XidCounterLock);
        for (int i = 0; i < TREES; i++) {
            const TransactionId sub = 32768 + TransactionId(i);
            TransactionIdCommitTree(20000 + TransactionId(i), 1, &sub);
        }
        self.report("committed");
        self.await();
        InRecovery = true;
        for (int round = 0; round < 20; round++)
            for (int i = 0; i < TREES; i++) {
                const TransactionId sub = 32768 + TransactionId(i);
                TransactionIdCommitTree(20000 + TransactionId(i), 1, &sub);
            }
        self.report("replayed");
    });
    ASSERT_EQ(writer.next_report(), "ready");
    ASSERT_EQ(writer.next_report(), "committed");
    HarnessChild &reader = harness_.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.await();
        self.report("reading");
        int not_committed = 0;
        XLogRecPtr lsn;
        for (int round = 0; round < 60; round++)
            for (int i = 0; i < TREES; i++)
                not_committed += TransactionIdGetStatus(32768 + TransactionId(i), &lsn) != StatusCommitted;
        self.report(std::to_string(not_committed));
    });
    ASSERT_EQ(reader.next_report(), "ready");
    reader.send("go");
    ASSERT_EQ(reader.next_report(), "reading");
    writer.send("go");
    EXPECT_EQ(reader.next_report(60000), "0");
    EXPECT_EQ(writer.next_report(60000), "replayed");
    EXPECT_EQ(harness_.wait_child(writer), 0) << writer.stderr_text();
    EXPECT_EQ(harness_.wait_child(reader), 0) << reader.stderr_text();
}

// Each asynchronous commit keeps its own record's position (a neighbour's
// later or earlier one does not change it), subtransactions their parent's,
// and a synchronous commit none.
TEST_F(ClogTest, AsynchronousCommitsKeepTheirOwnPosition)
{
    std::string result = in_child([] {
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        ExtendCLOG(3);
        LWLockRelease(XidCounterLock);
        TransactionIdAsyncCommitTree(40, 0, nullptr, XLogRecPtr{1, 0x500});
        TransactionIdAsyncCommitTree(41, 0, nullptr, XLogRecPtr{0, 0x900}); /* the neighbour, an older position */
        const TransactionId subs[] = {70};
        TransactionIdAsyncCommitTree(69, 1, subs, XLogRecPtr{2, 0x100});
        TransactionIdCommitTree(100, 0, nullptr);
        std::string out;
        for (TransactionId x : {40u, 41u, 63u, 69u, 70u, 100u}) {
            XLogRecPtr lsn = TransactionIdGetCommitLSN(x);
            out += std::to_string(lsn.xlogid) + "/" + std::to_string(lsn.xrecoff) + " ";
        }
        return out;
    });
    EXPECT_EQ(result, "1/1280 0/2304 0/0 2/256 2/256 0/0 ");
}

TEST_F(ClogTest, TrimClearsThePageFromTheNextXid)
{
    std::string result = in_child([] {
        write_page(0, 1, 0xFF); /* every xid of page 1 sub-committed */
        ShmemVariableCache->xidCounter = 32770;
        StartupCLOG();
        TrimCLOG();
        CheckPointCLOG();
        std::string out;
        for (TransactionId x : {32768u, 32769u, 32770u, 32771u, 32772u, 65535u})
            out += std::to_string(status_on_disk(x));
        return out;
    });
    EXPECT_EQ(result, "330000");
}

TEST_F(ClogTest, TruncationRemovesOnlyWholeOlderSegments)
{
    std::string result = in_child([] {
        for (int seg = 0; seg < 3; seg++)
            write_page(seg, 0, 0);
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        ExtendCLOG(2u * 1048576u); /* the newest page is in segment 2 */
        LWLockRelease(XidCounterLock);
        std::string out;
        TruncateCLOG(1048576 + 40000); /* inside segment 1 */
        for (const char *f : {"qx_clog/0000", "qx_clog/0001", "qx_clog/0002"})
            out += exists(f) ? "+" : "-";
        TruncateCLOG(1048576 + 40000); /* nothing left to remove */
        for (const char *f : {"qx_clog/0000", "qx_clog/0001", "qx_clog/0002"})
            out += exists(f) ? "+" : "-";
        return out;
    });
    EXPECT_EQ(result, "-++-++");
}

// A record as replay hands it over: the header, then the page number.
struct ClogRecord {
    XLogRecordHeader header;
    int32 page;
};

TEST_F(ClogTest, ReplayZeroesAndTruncatesAndDescribes)
{
    std::string result = in_child([] {
        std::string out;
        write_page(0, 0, 0xFF);
        write_page(1, 0, 0xFF);
        ClogRecord rec{};
        rec.header.xl_rmid = RM_CLOG_ID;
        rec.header.xl_info = CLOG_REC_ZEROPAGE;
        rec.page = 33; /* segment 1, page 1 */
        InRecovery = true;
        clog_redo(XLogRecPtr{0, 100}, &rec.header);
        out += std::to_string(status_on_disk(33u * 32768u + 7)) + " ";
        rec.header.xl_info = CLOG_REC_TRUNCATE;
        rec.page = 40;
        clog_redo(XLogRecPtr{0, 200}, &rec.header);
        InRecovery = false;
        out += exists("qx_clog/0000") ? "+" : "-";
        out += exists("qx_clog/0001") ? "+" : "-";

        StringInfoData buf;
        initStringInfo(&buf);
        int32 page = 40;
        clog_desc(&buf, CLOG_REC_ZEROPAGE, reinterpret_cast<char *>(&page));
        appendStringInfoString(&buf, ";");
        clog_desc(&buf, CLOG_REC_TRUNCATE, reinterpret_cast<char *>(&page));
        appendStringInfoString(&buf, ";");
        clog_desc(&buf, 0x20, reinterpret_cast<char *>(&page));
        out += std::string(" ") + buf.data;
        return out;
    });
    EXPECT_EQ(result, "0 -+ zeropage: 40;truncate before: 40;UNKNOWN");
}

TEST_F(ClogTest, ReplayOfAnUnknownKindPanics)
{
    HarnessChild &child = harness_.fork_child(ChildKind::Backend, [](HarnessChild &) {
        ClogRecord rec{};
        rec.header.xl_info = 0x20;
        clog_redo(XLogRecPtr{0, 100}, &rec.header);
    });
    EXPECT_EQ(child.next_report(), "ready");
    int status = harness_.wait_child(child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(child.stderr_text().find("clog_redo: unknown op code 32"), std::string::npos) << child.stderr_text();
}

} // namespace
