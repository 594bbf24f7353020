// The known-assigned xids of a hot standby in shared memory: recording,
// ordering, removal and the moving tail, compression, pruning around
// prepared transactions, and the standby states a running-transactions
// summary moves through.
#include "corvex.h"

#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "utils/elog.h"
#include "utils/qx_crc.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using Xids = std::vector<TransactionId>;

Xids known()
{
    std::vector<TransactionId> out((size_t) GetMaxSnapshotSubxidCount());
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    int n = KnownAssignedXidsGet(out.data(), InvalidTransactionId);
    LWLockRelease(ProcTableLock);
    out.resize((size_t) n);
    return out;
}

struct Bounds {
    int tail, head, count;
};

Bounds bounds()
{
    Bounds b;
    TransactionId limit;
    KnownAssignedXidsInspect(&b.tail, &b.head, &b.count, &limit);
    return b;
}

// The message of the error body raises, or "" when it raises none.
std::string error_of(const std::function<void()> &body)
{
    std::string message;
    MemoryContext saved = CurrentMemoryContext;
    QX_TRY();
    {
        body();
    }
    QX_CATCH();
    {
        MemoryContextSwitchTo(saved);
        ErrorData *edata = CopyErrorData();
        message = edata->message != nullptr ? edata->message : "";
        FreeErrorData(edata);
        FlushErrorState();
    }
    QX_END_TRY();
    return message;
}

void add(TransactionId from, TransactionId to)
{
    KnownAssignedXidsAdd(from, to, false);
}

void remove_xid(TransactionId xid)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    KnownAssignedXidsRemove(xid);
    LWLockRelease(ProcTableLock);
}

// A valid state file of a prepared transaction, as PREPARE leaves it.
void write_state_file(TransactionId xid)
{
    PreparedXactFileHeader hdr;
    memset(&hdr, 0, sizeof(hdr));
    hdr.magic = TWOPHASE_MAGIC;
    hdr.xid = xid;
    snprintf(hdr.gid, sizeof(hdr.gid), "g%u", xid);
    std::string body(reinterpret_cast<const char *>(&hdr), sizeof(hdr));
    TwoPhaseRecordHeader end = {0, TWOPHASE_RM_END_ID, 0, 0};
    body.append(reinterpret_cast<const char *>(&end), sizeof(end));
    uint32 total = uint32(body.size() + 4);
    memcpy(&body[4], &total, 4);
    uint32 crc = qx_crc32(body.data(), body.size());
    body.append(reinterpret_cast<const char *>(&crc), 4);
    char path[MAXQXPATH];
    snprintf(path, sizeof(path), TWOPHASE_DIR "/%08X", xid);
    std::filesystem::create_directories(TWOPHASE_DIR);
    std::ofstream(path, std::ios::binary) << body;
}

RunningTransactionsData summary(Xids &xids, bool overflow, TransactionId next, TransactionId oldest)
{
    return RunningTransactionsData{int32(xids.size()), overflow, next, oldest, next - 1, xids.data()};
}

// A cluster whose shared memory has the known-assigned arrays; each test body runs as the startup process would.
class KnownAssignedTest : public ::testing::Test {
  protected:
    KnownAssignedTest() : saved_(set_hot_standby()), cluster_(options()), harness_(cluster_.harness())
    {
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
    }
    ~KnownAssignedTest() override { EnableHotStandby = saved_; }
    static bool set_hot_standby()
    {
        bool saved = EnableHotStandby;
        EnableHotStandby = true;
        return saved;
    }
    static ProcHarnessOptions options()
    {
        ProcHarnessOptions o;
        o.max_connections = 3;
        o.max_prepared_xacts = 1;
        return o;
    }
    void run(const std::function<void()> &body)
    {
        EXPECT_TRUE(RunInBackend(harness_, [&] {
            standbyState = StandbyStatePending;
            latestObservedXid = 199;
            standbySnapshotPendingXmin = InvalidTransactionId;
            KnownAssignedXidsReset();
            body();
        }));
    }
    bool saved_;
    WalCluster cluster_;
    ProcHarness &harness_;
};

TEST_F(KnownAssignedTest, RecordingAnXidAddsTheSkippedOnesInOrderAndMovesTheCounter)
{
    run([] {
        RecordKnownAssignedTransactionIds(204);
        EXPECT_EQ(known(), (Xids{200, 201, 202, 203, 204}));
        EXPECT_EQ(latestObservedXid, 204u);
        EXPECT_EQ(ShmemVariableCache->xidCounter, 205u);
        EXPECT_TRUE(KnownAssignedXidExists(202));
        EXPECT_FALSE(KnownAssignedXidExists(205));

        // An xid not past the newest one seen adds nothing.
        RecordKnownAssignedTransactionIds(203);
        EXPECT_EQ(known().size(), 5u);

        // While only tracking, xids are not recorded.
        standbyState = StandbyStateTracking;
        RecordKnownAssignedTransactionIds(210);
        EXPECT_EQ(known().size(), 5u);
        EXPECT_EQ(latestObservedXid, 204u);
    });
}

TEST_F(KnownAssignedTest, AnAdditionNotAboveTheNewestIsRefusedWithTheArrayLogged)
{
    run([] {
        add(300, 301);
        ReportRecorder recorder;
        for (TransactionId from : {301u, 300u}) {
            recorder.clear();
            EXPECT_EQ(error_of([&] { add(from, from); }), "out-of-order XID insertion in KnownAssignedXids") << from;
            EXPECT_TRUE(recorder.has(LOG, "2 KnownAssignedXids (num=2 tail=0 head=2) [0]=300 [1]=301 ")) << from;
        }
        // One above the newest is accepted.
        add(302, 302);
        EXPECT_EQ(known(), (Xids{300, 301, 302}));
    });
}

TEST_F(KnownAssignedTest, ARangeAcrossTheWrapSkipsTheSpecialIds)
{
    run([] {
        add(0xFFFFFFFEu, FirstNormalTransactionId + 1);
        EXPECT_EQ(known(), (Xids{0xFFFFFFFEu, 0xFFFFFFFFu, 3, 4}));
        EXPECT_EQ(bounds().count, 4);
        EXPECT_TRUE(KnownAssignedXidExists(3));
        EXPECT_FALSE(KnownAssignedXidExists(2));
    });
}

TEST_F(KnownAssignedTest, RemovingTheTailMovesItAndTheLastRemovalEmptiesTheRange)
{
    run([] {
        add(10, 14);
        remove_xid(10);
        EXPECT_EQ(bounds().tail, 1);
        remove_xid(12); // not the tail: only its flag goes
        EXPECT_EQ(bounds().tail, 1);
        EXPECT_EQ(bounds().count, 3);
        remove_xid(11); // skips the removed 12
        EXPECT_EQ(bounds().tail, 3);
        EXPECT_EQ(known(), (Xids{13, 14}));
        remove_xid(99); // never there: no error
        remove_xid(12); // removed already: no change
        EXPECT_EQ(bounds().count, 2);
        remove_xid(14);
        remove_xid(13);
        Bounds b = bounds();
        EXPECT_EQ(b.tail, 0);
        EXPECT_EQ(b.head, 0);
        EXPECT_EQ(b.count, 0);
    });
}

TEST_F(KnownAssignedTest, AnUnforcedCompressionWaitsForALongHalfEmptyRange)
{
    run([] {
        const int range = 4 * GetMaxSnapshotXidCount();
        // One short of the length that makes copying worth it: left alone.
        add(1000, TransactionId(1000 + range - 2));
        LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
        for (int i = 1; i < range - 1; i += 2)
            KnownAssignedXidsRemove(TransactionId(1000 + i));
        KnownAssignedXidsCompress(false);
        LWLockRelease(ProcTableLock);
        Bounds before = bounds();
        EXPECT_EQ(before.head - before.tail, range - 1);

        // At the length, with at most half in use: compressed to the front.
        add(TransactionId(1000 + range - 1), TransactionId(1000 + range - 1));
        LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
        KnownAssignedXidsRemove(TransactionId(1000 + range - 2));
        KnownAssignedXidsCompress(false);
        LWLockRelease(ProcTableLock);
        Bounds after = bounds();
        EXPECT_EQ(after.tail, 0);
        EXPECT_EQ(after.head, after.count);
        EXPECT_EQ(after.count, range / 2);
        EXPECT_EQ(after.count, before.count);
        Xids xids = known();
        EXPECT_EQ(xids.front(), 1000u);
        EXPECT_EQ(xids.back(), TransactionId(1000 + range - 1));
    });
}

TEST_F(KnownAssignedTest, PruningKeepsAnOlderPreparedTransaction)
{
    run([] {
        write_state_file(500);
        add(498, 503);
        ExpireOldKnownAssignedTransactionIds(502);
        EXPECT_EQ(known(), (Xids{500, 502, 503}));
        EXPECT_EQ(bounds().tail, 2);
        // Pruning by 0 forgets everything, prepared or not.
        ExpireAllKnownAssignedTransactionIds();
        EXPECT_EQ(known(), Xids{});
        std::filesystem::remove(TWOPHASE_DIR "/000001F4");
    });
}

TEST_F(KnownAssignedTest, ASummaryAppliedOverANonEmptySetIsRefused)
{
    run([] {
        standbyState = StandbyStateTracking;
        add(700, 700);
        Xids xids{800};
        RunningTransactionsData running = summary(xids, false, 801, 700);
        EXPECT_EQ(error_of([&] { ProcArrayApplyRecoveryInfo(&running); }), "KnownAssignedXids is not empty");
        // The lock was given back before the error.
        LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
        LWLockRelease(ProcTableLock);
    });
}

TEST_F(KnownAssignedTest, TheStandbyStatesASummaryMovesThrough)
{
    run([] {
        // Tracking, complete summary: Ready, with the running xids known.
        standbyState = StandbyStateTracking;
        Xids xids{230, 220};
        RunningTransactionsData complete = summary(xids, false, 240, 220);
        ProcArrayApplyRecoveryInfo(&complete);
        EXPECT_EQ(standbyState, StandbyStateReady);
        EXPECT_EQ(known(), (Xids{220, 230}));
        EXPECT_EQ(latestObservedXid, 239u);
        EXPECT_EQ(ShmemVariableCache->xidCounter, 240u);
        EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 239u);
    });
    run([] {
        // Tracking, overflowed summary: Pending, waiting for the xid before its next xid.
        standbyState = StandbyStateTracking;
        Xids xids{250};
        RunningTransactionsData overflowed = summary(xids, true, 260, 250);
        ProcArrayApplyRecoveryInfo(&overflowed);
        EXPECT_EQ(standbyState, StandbyStatePending);
        EXPECT_EQ(standbySnapshotPendingXmin, 259u);
        TransactionId limit;
        int t, h, c;
        KnownAssignedXidsInspect(&t, &h, &c, &limit);
        EXPECT_EQ(limit, 259u);

        // Pending, overflowed again but its oldest xid not past the pending xmin: still Pending.
        Xids later{259, 262};
        RunningTransactionsData notYet = summary(later, true, 263, 259);
        ProcArrayApplyRecoveryInfo(&notYet);
        EXPECT_EQ(standbyState, StandbyStatePending);

        // Pending, overflowed, its oldest running xid past the pending xmin: Ready.
        Xids passed{261};
        RunningTransactionsData ready = summary(passed, true, 270, 261);
        ProcArrayApplyRecoveryInfo(&ready);
        EXPECT_EQ(standbyState, StandbyStateReady);
    });
    run([] {
        // Pending, an overflowed summary without xids: the set is rebuilt, Pending again.
        standbyState = StandbyStatePending;
        standbySnapshotPendingXmin = 280;
        add(281, 283);
        Xids none;
        RunningTransactionsData empty = summary(none, true, 300, 300);
        ProcArrayApplyRecoveryInfo(&empty);
        EXPECT_EQ(standbyState, StandbyStatePending);
        EXPECT_EQ(standbySnapshotPendingXmin, 299u);
        EXPECT_EQ(known(), Xids{});
    });
}

TEST_F(KnownAssignedTest, AnAssignmentRecordLeavesOnlyTheTopLevelXid)
{
    run([] {
        TransactionId children[] = {401, 402, 403};
        RecordKnownAssignedTransactionIds(399);
        ProcArrayApplyXidAssignment(400, 3, children);
        EXPECT_EQ(known().back(), 400u);
        EXPECT_FALSE(KnownAssignedXidExists(402));
        TransactionId limit;
        int t, h, c;
        KnownAssignedXidsInspect(&t, &h, &c, &limit);
        EXPECT_EQ(limit, 403u);
        EXPECT_EQ(latestObservedXid, 403u);
    });
}

} // namespace
