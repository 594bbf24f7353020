// The two records of the Standby resource manager: their layout as the
// primary writes them, their descriptions, and what their replay does with
// the recovery locks and the standby state, with hot standby on and off.
#include "corvex.h"

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlogrecovery.h"
#include "storage/lock.h"
#include "storage/procarray.h"
#include "storage/standby.h"
#include "support/wal_records.h"
#include "support/xact_peer.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// The text is copied into a std::string before the buffer is freed, so the result does not depend
// on the buffer's memory.
std::string describe(ReadBackRecord &rec)
{
    StringInfoData buf;
    initStringInfo(&buf);
    standby_desc(&buf, rec.header()->xl_info, rec.body());
    std::string out = buf.data;
    pfree(buf.data);
    return out;
}

// Each test starts from a fixed transaction counter, so the xids in the expected descriptions can
// be written out. The harness is a reference into the cluster, which is why cluster_ has to be
// declared, and so built, before harness_.
class StandbyRecordTest : public ::testing::Test {
  protected:
    StandbyRecordTest() : cluster_(options()), harness_(cluster_.harness())
    {
        // The last completed xid sits just below the next one, so at the start no xid lies between
        // them: a snapshot then reports 200 both as next and as oldest running.
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
    }
    // Static, because it is called while cluster_ is being initialized, before the fixture's
    // members exist.
    static ProcHarnessOptions options()
    {
        ProcHarnessOptions o;
        o.max_connections = 4;
        return o;
    }
    WalCluster cluster_;
    ProcHarness &harness_;
};

TEST_F(StandbyRecordTest, ALockRecordOfThreeEntriesIsFortyBytes)
{
    StandbyLockEntry locks[] = {{600, 1, 16384}, {601, 0, 1262}, {602, 5, 16390}};
    LogAccessExclusiveLocks(3, locks);
    auto records = read_back_records(RM_STANDBY_ID);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].header()->xl_info, XLOG_STANDBY_LOCK);
    // A count of 4 bytes and three entries of 12 bytes each: 4 + 36 = 40.
    EXPECT_EQ(records[0].header()->xl_len, 40u);
    // Skips the count, two whole entries and the xid and database of the third: offset 36 is the
    // third entry's relation.
    EXPECT_EQ(read_at<uint32>(Bytes(records[0].body(), records[0].body() + 40), 4 + 12 * 2 + 8), 16390u);
    EXPECT_EQ(describe(records[0]),
              "AccessExclusive locks: xid 600 db 1 rel 16384 xid 601 db 0 rel 1262 xid 602 db 5 rel 16390");
}

TEST_F(StandbyRecordTest, ARunningXactsRecordWithoutXidsIsTwentyBytesAndDescribesNoList)
{
    TransactionId next = 0;
    LogStandbySnapshot(&next);
    EXPECT_EQ(next, 200u);
    XactPeer peer(harness_);
    // The peer's xids lie above the counter, which stays at 200. That is why the second
    // description still shows nextXid 200 and oldestRunningXid 200 beside the listed 205 and 207.
    peer.assign(205);
    peer.add_subxid(207);
    LogStandbySnapshot(&next);

    auto records = read_back_records(RM_STANDBY_ID);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header()->xl_info, XLOG_RUNNING_XACTS);
    EXPECT_EQ(records[0].header()->xl_len, 20u);
    EXPECT_EQ(describe(records[0]), " running xacts: nextXid 200 latestCompletedXid 199 oldestRunningXid 200");
    // Two xids of 4 bytes follow the fixed 20 bytes. The subtransaction's xid is listed and
    // counted like the top-level one.
    EXPECT_EQ(records[1].header()->xl_len, 28u);
    EXPECT_EQ(describe(records[1]),
              " running xacts: nextXid 200 latestCompletedXid 199 oldestRunningXid 200; 2 xacts: 205 207");
    peer.quit();
}

TEST_F(StandbyRecordTest, AnUnknownInfoIsDescribedAsSuch)
{
    // The info value 0x20 is neither of the two record kinds, so the description must not depend
    // on the body, which is all zeroes.
    char body[24] = {};
    StringInfoData buf;
    initStringInfo(&buf);
    standby_desc(&buf, 0x20, body);
    EXPECT_STREQ(buf.data, "UNKNOWN");
    pfree(buf.data);
}

TEST(StandbyRecordDeathTest, AnUnknownOpCodePanics)
{
    XLogRecordHeader record;
    memset(&record, 0, sizeof(record));
    record.xl_tot_len = SizeOfXLogRecord;
    record.xl_rmid = RM_STANDBY_ID;
    record.xl_info = 0x20;
    // The statement runs in a child process, so the changed standbyState and the abort do not
    // reach the other tests. The message prints the info value in decimal: 0x20 is 32.
    EXPECT_EXIT(
        {
            standbyState = StandbyStateReady;
            standby_redo(XLogRecPtr{0, 0x1000080}, &record);
        },
        ::testing::KilledBySignal(SIGABRT), "PANIC:  standby_redo: unknown op code 32");
}

// A lock record built in memory, as replay reads it.
std::vector<char> lock_record(const std::vector<StandbyLockEntry> &locks)
{
    // The vector starts zeroed, so header fields not set below stay 0. xl_len counts the body
    // alone, xl_tot_len the header as well: three locks give a body of 4 + 3 * 12 = 40 bytes.
    std::vector<char> rec(SizeOfXLogRecord + MinSizeOfStandbyLocks + sizeof(StandbyLockEntry) * locks.size());
    auto *hdr = reinterpret_cast<XLogRecordHeader *>(rec.data());
    hdr->xl_rmid = RM_STANDBY_ID;
    hdr->xl_info = XLOG_STANDBY_LOCK;
    hdr->xl_len = uint32(rec.size() - SizeOfXLogRecord);
    hdr->xl_tot_len = uint32(rec.size());
    int32 count = int32(locks.size());
    memcpy(rec.data() + SizeOfXLogRecord, &count, sizeof(count));
    memcpy(rec.data() + SizeOfXLogRecord + MinSizeOfStandbyLocks, locks.data(), sizeof(StandbyLockEntry) * locks.size());
    return rec;
}

// Builds a running-transactions record the same way. The xids may be null when count is 0, as they
// are then not read.
std::vector<char> running_record(int32 count, const TransactionId *xids, TransactionId next, TransactionId oldest)
{
    std::vector<char> rec(SizeOfXLogRecord + MinSizeOfRunningXacts + sizeof(TransactionId) * (size_t) count);
    auto *hdr = reinterpret_cast<XLogRecordHeader *>(rec.data());
    hdr->xl_rmid = RM_STANDBY_ID;
    hdr->xl_info = XLOG_RUNNING_XACTS;
    hdr->xl_len = uint32(rec.size() - SizeOfXLogRecord);
    hdr->xl_tot_len = uint32(rec.size());
    RunningXactsRecord body;
    memset(&body, 0, sizeof(body));
    body.xidCount = count;
    body.nextXid = next;
    body.oldestRunningXid = oldest;
    // Derived from next, so a record with next 220 says that 219 was the latest to complete.
    body.latestCompletedXid = next - 1;
    // Copies just the fixed part of the struct; the xid list goes directly behind it.
    memcpy(rec.data() + SizeOfXLogRecord, &body, MinSizeOfRunningXacts);
    if (count > 0)
        memcpy(rec.data() + SizeOfXLogRecord + MinSizeOfRunningXacts, xids, sizeof(TransactionId) * (size_t) count);
    return rec;
}

// Calls the replay routine directly with a made-up position, so nothing has to be written to the
// log first.
void redo(std::vector<char> &rec)
{
    standby_redo(XLogRecPtr{0, 0x1000100}, reinterpret_cast<XLogRecordHeader *>(rec.data()));
}

// Whether another process could take an AccessExclusiveLock on the relation now.
bool lock_free(Oid db, Oid rel)
{
    LockTag tag;
    memset(&tag, 0, sizeof(tag));
    SetLockTag(tag, db, rel, 0, 0, LOCKTAG_RELATION);
    VirtualXactId *holders = GetLockConflicts(&tag, AccessExclusiveLock);
    // The list of holders ends with an invalid id, so an invalid first element means that nobody
    // conflicts.
    return !VirtualTransactionIdIsValid(holders[0]);
}

TEST_F(StandbyRecordTest, ReplayTakesTheLocksOfRunningTransactionsOnlyAndReleasesThemAtTheirEnd)
{
    EXPECT_TRUE(RunInBackend(harness_, [] {
        standbyState = StandbyStateReady;
        // Has to come before the replay: 210 must already be marked committed when the lock record
        // is read, so that two of its three locks are taken.
        TransactionIdCommitTree(210, 0, nullptr);
        auto rec = lock_record({{210, 1, 16400}, {211, 1, 16401}, {212, 1, 16402}});
        redo(rec);
        // The committed transaction's lock is obsolete: not taken.
        EXPECT_EQ(StandbyRecoveryLockCount(), 2);

        // A running-transactions record that no longer lists 212 releases its lock.
        TransactionId running[] = {211};
        // 212 is below the next xid 220 but not in the list, so replay treats it as ended. 211 is
        // listed and keeps its lock.
        auto summary = running_record(1, running, 220, 211);
        redo(summary);
        EXPECT_EQ(StandbyRecoveryLockCount(), 1);

        // The lock belongs to the parent 211. The child 213 holds none here, and naming it must do
        // no harm.
        TransactionId children[] = {213};
        StandbyReleaseLockTree(211, 1, children);
        EXPECT_EQ(StandbyRecoveryLockCount(), 0);
    }));
}

TEST_F(StandbyRecordTest, WithHotStandbyOffTheRecordsAreReadAndNotApplied)
{
    EXPECT_TRUE(RunInBackend(harness_, [] {
        standbyState = StandbyStateOff;
        auto rec = lock_record({{230, 1, 16410}});
        redo(rec);
        EXPECT_EQ(StandbyRecoveryLockCount(), 0);
        EXPECT_TRUE(lock_free(1, 16410));
        TransactionId running[] = {231};
        // Had this record been applied, its next xid 240 could have moved the counter, so the
        // unchanged 200 below shows that it was not.
        auto summary = running_record(1, running, 240, 231);
        redo(summary);
        EXPECT_EQ(standbyState, StandbyStateOff);
        EXPECT_EQ(ShmemVariableCache->xidCounter, 200u);
    }));
}

// The limit is the receipt time of the WAL being replayed plus the delay of its source; -1 means none.
TEST(StandbyLimitTime, ReceiptTimePlusTheDelayOfTheSource)
{
    // These settings are global to the process, so they are put back at the end for the tests that
    // follow.
    int savedArchive = max_standby_archive_delay, savedStream = max_standby_streaming_delay;
    XLogReceiptTime = 5000000;
    // Delays are in milliseconds and times in microseconds: 5000000 + 1000 * 1000 = 6000000. A
    // delay of 0 gives the receipt time itself, and -1 gives 0, meaning no limit. The two delays
    // differ in each case, so using the wrong source's delay would show.
    struct Case {
        int source;
        int archiveDelay, streamDelay;
        TimestampMicros limit;
    } cases[] = {
        {XLOG_FROM_ARCHIVE, 1000, 30000, 6000000},
        {XLOG_FROM_ARCHIVE, 0, 30000, 5000000},
        {XLOG_FROM_ARCHIVE, -1, 30000, 0},
        {XLOG_FROM_STREAM, 1000, 2500, 7500000},
        {XLOG_FROM_STREAM, 1000, -1, 0},
    };
    for (const Case &c : cases) {
        XLogReceiptSource = c.source;
        max_standby_archive_delay = c.archiveDelay;
        max_standby_streaming_delay = c.streamDelay;
        EXPECT_EQ(GetStandbyLimitTime(), c.limit) << c.source << " " << c.archiveDelay << " " << c.streamDelay;
    }
    max_standby_archive_delay = savedArchive;
    max_standby_streaming_delay = savedStream;
    XLogReceiptTime = 0;
    XLogReceiptSource = 0;
}

} // namespace
