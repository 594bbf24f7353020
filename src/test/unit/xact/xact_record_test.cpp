// Transaction ids and the Transaction resource manager's records: when a
// level gets its xid, what commit and abort write (compact or full record,
// flushed or asynchronous, nothing at all), the commit-log and subxid-cache
// effects, the assignment record, and the replay and description of every
// record kind.
#include "corvex.h"

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "qxtime.h"
#include "storage/proc.h"
#include "storage/relfilenode.h"
#include "storage/sinval.h"
#include "support/report_recorder.h"
#include "support/wait_until.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// The first xid the tests get: a set-up transaction took the one before,
// the first of a commit-log and subtransaction-log page, which made (and
// logged) the pages, so no file is needed and no test transaction logs one.
constexpr TransactionId kFirstXid = 32769;

// Where the records of the test body begin.
XLogRecPtr body_start;

// Every record inserted by the test body, flushed first.
std::vector<DecodedRecord> records_of_the_body()
{
    // The records are read back from the segment file, so what still sits in the WAL buffers has
    // to be written first. A test that checks XLogNeedsFlush must do so before it calls this,
    // since afterwards nothing is left unflushed.
    XLogFlush(GetXLogInsertRecPtr());
    Bytes seg = read_file(segment_path(0, 1));
    std::vector<DecodedRecord> out;
    // Segment 1 begins at 0x1000000, so a body starting at 0x1000400 is read from file offset
    // 0x400. Only this one segment is read: the records of a body must fit in what is left of it.
    uint32 offset = body_start.xrecoff - 0x1000000;
    for (;;) {
        offset = next_record_offset(seg, offset);
        // A total length of zero means no record was inserted here, which ends the walk.
        if (read_at<uint32>(seg, offset + offsetof(XLogRecordHeader, xl_tot_len)) == 0)
            break;
        out.push_back(decode_record(seg, offset));
        offset = out.back().end;
    }
    return out;
}

// Keeps the insertion order and drops other managers' records, such as the heap records some tests
// insert, so that the counts the tests assert are of transaction records alone. It flushes the WAL
// as records_of_the_body does.
std::vector<DecodedRecord> xact_records()
{
    std::vector<DecodedRecord> out;
    for (const DecodedRecord &r : records_of_the_body())
        if (r.header.xl_rmid == RM_XACT_ID)
            out.push_back(r);
    return out;
}

TransactionId xid_at(const Bytes &body, Size offset)
{
    return read_at<TransactionId>(body, offset);
}

// The cluster lives as long as one test. A test that calls in_backend in a loop therefore runs
// several backends on the same shared memory and files, and each call has to put the next xid and
// the WAL start back in place for its own body.
class XactRecords : public ::testing::Test
{
  protected:
    // Runs body in a backend: a few transactions, which end at once unless a
    // flush or a lock wait hangs, and then the test fails within seconds.
    void in_backend(const std::function<void()> &body)
    {
        EXPECT_TRUE(RunInBackend(cluster_.harness(), [&] {
            // The results are ignored because a second call within the same test finds the
            // directories already there.
            mkdir("qx_clog", 0700);
            mkdir("qx_subtrans", 0700);
            // The set-up transaction takes 32768 and moves the counter on, so the first xid of the
            // body is 32769 in each run, whatever an earlier run in this cluster used up.
            ShmemVariableCache->xidCounter = kFirstXid - 1;
            StartTransactionCommand();
            (void) GetCurrentTransactionId();
            AbortCurrentTransaction();
            // The set-up's own records are flushed before the start is noted. They stay out of
            // what xact_records returns, and a later XLogNeedsFlush answers only for what the body
            // wrote.
            XLogFlush(GetXLogInsertRecPtr());
            body_start = GetXLogInsertRecPtr();
            // Set before the body runs, so a test that needs another setting simply assigns it at
            // the start of its body.
            synchronous_commit = 3;
            body();
        }, kWaitBound));
    }
    WalCluster cluster_;
};

TEST_F(XactRecords, AReadOnlyTransactionWritesNothing)
{
    in_backend([] {
        XLogRecPtr before = GetXLogInsertRecPtr();
        StartTransactionCommand();
        EXPECT_EQ(GetTopTransactionIdIfAny(), InvalidTransactionId);
        // Called directly to see its return value. With no xid there is nothing to record, so the
        // CommitTransactionCommand that follows can still end the transaction normally.
        EXPECT_EQ(RecordTransactionCommit(), InvalidTransactionId);
        CommitTransactionCommand();
        StartTransactionCommand();
        AbortCurrentTransaction();
        XLogRecPtr after = GetXLogInsertRecPtr();
        EXPECT_EQ(after.xrecoff, before.xrecoff) << "no commit or abort record";
        // This looks at the next xid without taking it: still 32769, so neither the committed nor
        // the aborted transaction used one.
        EXPECT_EQ(ReadNewTransactionId(), kFirstXid) << "no xid was taken";
    });
}

TEST_F(XactRecords, OnlyACommitRecordCommitsAsynchronously)
{
    in_backend([] {
        StartTransactionCommand();
        TransactionId xid = GetCurrentTransactionId();
        EXPECT_EQ(xid, kFirstXid);
        CommitTransactionCommand();
        XLogRecPtr end = GetXLogInsertRecPtr();
        // The setting asks for a synchronous commit, yet the transaction wrote no WAL besides its
        // commit record, so the commit does not wait. The check has to stand before xact_records,
        // which flushes.
        EXPECT_TRUE(XLogNeedsFlush(end)) << "nothing could depend on it: not flushed";
        EXPECT_TRUE(TransactionIdDidCommit(xid));
        XLogRecPtr lsn = TransactionIdGetCommitLSN(xid);
        EXPECT_FALSE(XLogRecPtrIsInvalid(lsn)) << "hint bits wait for the record's flush";
        EXPECT_EQ(MyQxXact->topXid, InvalidTransactionId) << "left the proc array";
        EXPECT_FALSE(MyQxXact->commitInProgress);

        std::vector<DecodedRecord> recs = xact_records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].header.xl_info & XLR_RMGR_INFO_MASK, XACT_REC_COMMIT_COMPACT);
        EXPECT_EQ(recs[0].header.xl_xid, xid);
        // The compact body is an 8-byte time and a 4-byte count, followed by 4 bytes for each
        // subtransaction, of which there are none here.
        ASSERT_EQ(recs[0].body.size(), 12u);
        EXPECT_EQ(read_at<int32>(recs[0].body, 8), 0) << "no subtransactions";
        EXPECT_EQ(read_at<TimestampMicros>(recs[0].body, 0), GetCurrentTransactionStopTimestamp());
    });
}

// After other WAL of the transaction, synchronous_commit decides; dropping files or forcing always flushes.
struct FlushCase {
    const char *what;
    // The value the body assigns to synchronous_commit, replacing the one in_backend sets.
    int synchronous;
    // Whether a heap record goes in before the commit, so that the commit record is not the
    // transaction's only WAL.
    bool other_wal;
    bool force;
    // The expected outcome: whether the commit returns with all WAL flushed, its own record
    // included.
    bool flushed;
    uint8 kind;
};

TEST_F(XactRecords, CommitFlushesWhenItMustAndPicksTheRecordForm)
{
    const FlushCase cases[] = {
        {"wrote WAL, synchronous", 3, true, false, true, XACT_REC_COMMIT_COMPACT},
        {"wrote WAL, asynchronous", 0, true, false, false, XACT_REC_COMMIT_COMPACT},
        {"only the commit record, synchronous", 3, false, false, false, XACT_REC_COMMIT_COMPACT},
        {"forced, asynchronous setting", 0, false, true, true, XACT_REC_COMMIT},
    };
    for (const FlushCase &c : cases) {
        SCOPED_TRACE(c.what);
        in_backend([&] {
            synchronous_commit = c.synchronous;
            // The full commit record ends with the database and its tablespace; known values are
            // set here so that the forced case can find them at offsets 24 and 28.
            MyDatabaseId = 16384;
            MyDatabaseTableSpace = 1663;
            StartTransactionCommand();
            TransactionId xid = GetCurrentTransactionId();
            if (c.other_wal)
                (void) insert_bytes(RM_HEAP_ID, 0, 40);
            // Forcing has two effects checked below: the flush happens although the setting is 0,
            // and the full record is written, because the compact one has no flags field to carry
            // XACT_FLAG_FORCE_SYNC.
            if (c.force)
                ForceSyncCommit();
            CommitTransactionCommand();
            EXPECT_EQ(XLogNeedsFlush(GetXLogInsertRecPtr()), !c.flushed);
            EXPECT_TRUE(TransactionIdDidCommit(xid));
            EXPECT_EQ(XLogNeedsFlush(TransactionIdGetCommitLSN(xid)), !c.flushed)
                << "only an asynchronous commit holds hint bits back once the commit returned";
            std::vector<DecodedRecord> recs = xact_records();
            ASSERT_EQ(recs.size(), 1u);
            EXPECT_EQ(recs[0].header.xl_info & XLR_RMGR_INFO_MASK, c.kind);
            if (c.kind == XACT_REC_COMMIT) {
                // The fixed part of the full record: 8 bytes of time, 4 of flags, three 4-byte
                // counts (relations, subtransactions, messages) and two 4-byte Oids make 32. The
                // three arrays that would follow are empty.
                ASSERT_EQ(recs[0].body.size(), 32u);
                EXPECT_EQ(read_at<uint32>(recs[0].body, 8), XACT_FLAG_FORCE_SYNC);
                EXPECT_EQ(read_at<int32>(recs[0].body, 12), 0);
                EXPECT_EQ(read_at<int32>(recs[0].body, 16), 0);
                EXPECT_EQ(read_at<int32>(recs[0].body, 20), 0);
                EXPECT_EQ(read_at<Oid>(recs[0].body, 24), 16384u);
                EXPECT_EQ(read_at<Oid>(recs[0].body, 28), 1663u);
            }
        });
    }
}

TEST_F(XactRecords, WithoutAnXidWrittenWalIsFlushedButNoRecordWritten)
{
    for (int synchronous : {3, 0}) {
        SCOPED_TRACE(synchronous);
        in_backend([&] {
            synchronous_commit = synchronous;
            StartTransactionCommand();
            (void) insert_bytes(RM_HEAP_ID, 0, 40);
            CommitTransactionCommand();
            // With setting 3 the end of the transaction flushes the heap record although it has no
            // xid to commit; with 0 it leaves it unflushed. Reading the records first would hide
            // the difference.
            EXPECT_EQ(XLogNeedsFlush(GetXLogInsertRecPtr()), synchronous == 0);
            EXPECT_TRUE(xact_records().empty());
            EXPECT_EQ(XactLastRecEnd.xrecoff, 0u) << "the next transaction starts with nothing written";
        });
    }
}

TEST_F(XactRecords, CommittedChildrenTravelWithTheCommitAndAbortedOnesWithTheirAbort)
{
    in_backend([] {
        StartTransactionCommand();
        TransactionId top = GetCurrentTransactionId();
        BeginInternalSubTransaction("kept");
        TransactionId kept = GetCurrentTransactionId();
        BeginInternalSubTransaction("inner");
        TransactionId inner = GetCurrentTransactionId();
        // The first release hands inner's xid to kept, the second hands both to the top level.
        // With top at 32769, kept is 32770, inner 32771 and dropped, begun afterwards, 32772.
        ReleaseCurrentSubTransaction();
        ReleaseCurrentSubTransaction();
        BeginInternalSubTransaction("dropped");
        TransactionId dropped = GetCurrentTransactionId();
        // The shared cache holds kept, inner and dropped; the top xid is not counted in it.
        EXPECT_EQ(MyQxXact->subxidCount, 3);
        XLogRecPtr before_abort = GetXLogInsertRecPtr();
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_FALSE(XLogNeedsFlush(before_abort)) << "written, not waited for";
        EXPECT_TRUE(TransactionIdDidAbort(dropped));
        EXPECT_EQ(MyQxXact->subxidCount, 2) << "the aborted xid left the subxid cache";
        EXPECT_TRUE(TransactionIdIsCurrentTransactionId(inner)) << "a committed child of the top level";
        EXPECT_FALSE(TransactionIdIsCurrentTransactionId(dropped));
        CommitTransactionCommand();

        for (TransactionId xid : {top, kept, inner})
            EXPECT_TRUE(TransactionIdDidCommit(xid)) << xid;
        std::vector<DecodedRecord> recs = xact_records();
        // The rollback wrote its abort record at once, so it comes before the commit record of the
        // whole transaction.
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].header.xl_info & XLR_RMGR_INFO_MASK, XACT_REC_ABORT);
        EXPECT_EQ(recs[0].header.xl_xid, dropped) << "the subtransaction's own xid";
        // An abort body begins with 8 bytes of time and two 4-byte counts, relations then
        // subtransactions. Both are zero, as the rolled-back level had no committed children.
        ASSERT_EQ(recs[0].body.size(), 16u);
        EXPECT_EQ(read_at<int32>(recs[0].body, 8), 0);
        EXPECT_EQ(read_at<int32>(recs[0].body, 12), 0);

        EXPECT_EQ(recs[1].header.xl_info & XLR_RMGR_INFO_MASK, XACT_REC_COMMIT_COMPACT);
        EXPECT_EQ(recs[1].header.xl_xid, top);
        // 12 fixed bytes and two xids of 4 bytes each. The dropped xid is absent: its own abort
        // record has already settled it.
        ASSERT_EQ(recs[1].body.size(), 20u);
        EXPECT_EQ(read_at<int32>(recs[1].body, 8), 2);
        EXPECT_EQ(xid_at(recs[1].body, 12), kept);
        EXPECT_EQ(xid_at(recs[1].body, 16), inner);
    });
}

TEST_F(XactRecords, ATopLevelAbortIsLoggedUnflushedAndOnlyWithAnXid)
{
    in_backend([] {
        StartTransactionCommand();
        AbortCurrentTransaction();
        // Reading the records also flushes the WAL, so the unflushed record found further down can
        // only come from the second transaction.
        EXPECT_TRUE(xact_records().empty());

        StartTransactionCommand();
        TransactionId top = GetCurrentTransactionId();
        BeginInternalSubTransaction(nullptr);
        TransactionId child = GetCurrentTransactionId();
        // The child ends as a committed child of the top level, but its fate still hangs on the
        // top: the abort below must mark both xids aborted and list the child in the record.
        ReleaseCurrentSubTransaction();
        AbortCurrentTransaction();
        EXPECT_TRUE(XLogNeedsFlush(GetXLogInsertRecPtr()));
        EXPECT_TRUE(TransactionIdDidAbort(top));
        EXPECT_TRUE(TransactionIdDidAbort(child));
        std::vector<DecodedRecord> recs = xact_records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].header.xl_info & XLR_RMGR_INFO_MASK, XACT_REC_ABORT);
        EXPECT_EQ(recs[0].header.xl_xid, top);
        // 16 fixed bytes and one 4-byte xid, the child's, at offset 16.
        ASSERT_EQ(recs[0].body.size(), 20u);
        EXPECT_EQ(read_at<int32>(recs[0].body, 12), 1);
        EXPECT_EQ(xid_at(recs[0].body, 16), child);
        EXPECT_EQ(MyQxXact->topXid, InvalidTransactionId);
    });
}

TEST_F(XactRecords, AncestorsTakeTheirXidsFirst)
{
    in_backend([] {
        StartTransactionCommand();
        BeginInternalSubTransaction(nullptr);
        BeginInternalSubTransaction(nullptr);
        // Only the innermost level asks for an xid, and the outer two are given theirs first: top
        // 32769, middle 32770, this one 32771. A child's xid is thus higher than its parent's.
        TransactionId third = GetCurrentTransactionId();
        EXPECT_EQ(GetTopTransactionIdIfAny(), kFirstXid);
        EXPECT_EQ(third, kFirstXid + 2);
        EXPECT_EQ(SubTransGetParent(third), kFirstXid + 1);
        EXPECT_EQ(SubTransGetParent(kFirstXid + 1), kFirstXid);
        // The lookup climbs two links, from 32771 to 32770 to 32769.
        EXPECT_EQ(SubTransGetTopmostTransaction(third), kFirstXid);
        for (TransactionId xid : {kFirstXid, kFirstXid + 1, kFirstXid + 2})
            EXPECT_TRUE(TransactionIdIsCurrentTransactionId(xid)) << xid;
        for (TransactionId special : {0u, 1u, 2u})
            EXPECT_FALSE(TransactionIdIsCurrentTransactionId(special)) << special;
        EXPECT_FALSE(TransactionIdIsCurrentTransactionId(kFirstXid + 3));
        AbortCurrentTransaction();
    });
}

// Records what TransactionIdIsCurrentTransactionId says of the aborting level's xid.
void probe_aborting(SubXactCallbackEvent event, SubTransactionId, SubTransactionId, void *arg)
{
    // Other events are passed over, so that the start of the subtransaction does not fill in the
    // answer before the abort is reached.
    if (event == SubXactCallbackAbort)
        *static_cast<int *>(arg) = TransactionIdIsCurrentTransactionId(GetCurrentTransactionIdIfAny());
}

TEST_F(XactRecords, AnAbortingSubtransactionIsNoLongerCurrent)
{
    in_backend([] {
        // Neither answer of the callback is -1, so a callback that never ran fails the check
        // instead of passing as "not current".
        int seen = -1;
        RegisterSubXactCallback(probe_aborting, &seen);
        StartTransactionCommand();
        BeginInternalSubTransaction(nullptr);
        (void) GetCurrentTransactionId();
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_EQ(seen, 0);
        // The registration holds the address of a local variable and has to be gone before the
        // body returns. Both the function and the argument are given again to name it.
        UnregisterSubXactCallback(probe_aborting, &seen);
        AbortCurrentTransaction();
    });
}

TEST_F(XactRecords, EverySixtyFourSubxidsAreReportedAtHotStandby)
{
    for (int level : {WAL_LEVEL_HOT_STANDBY, WAL_LEVEL_ARCHIVE}) {
        SCOPED_TRACE(level);
        in_backend([&] {
            wal_level = level;
            StartTransactionCommand();
            TransactionId top = GetCurrentTransactionId();
            // 2 * 64 + 1 = 129 subtransactions: enough for two full batches and one xid more,
            // which must not bring a third record.
            for (int i = 0; i < 2 * XACT_UNREPORTED_XIDS + 1; i++) {
                BeginInternalSubTransaction(nullptr);
                (void) GetCurrentTransactionId();
                // Each level is released before the next begins, so the nesting stays one deep and
                // the xids gather as committed children of the top level.
                ReleaseCurrentSubTransaction();
            }
            std::vector<DecodedRecord> assignments;
            for (const DecodedRecord &r : xact_records())
                if ((r.header.xl_info & XLR_RMGR_INFO_MASK) == XACT_REC_ASSIGNMENT)
                    assignments.push_back(r);
            if (level == WAL_LEVEL_ARCHIVE) {
                EXPECT_TRUE(assignments.empty());
            } else {
                ASSERT_EQ(assignments.size(), 2u) << "the 64th and the 128th";
                for (int n = 0; n < 2; n++) {
                    const Bytes &body = assignments[n].body;
                    // The top xid and the count take 8 bytes, and 64 xids of 4 bytes take 256.
                    ASSERT_EQ(body.size(), 8u + 256u);
                    EXPECT_EQ(xid_at(body, 0), top);
                    EXPECT_EQ(read_at<int32>(body, 4), 64);
                    // Batch n begins at top + 1 + 64n and ends at top + 64 + 64n: the first covers
                    // top + 1 to top + 64, the second top + 65 to top + 128.
                    EXPECT_EQ(xid_at(body, 8), top + 1 + 64 * n);
                    EXPECT_EQ(xid_at(body, 8 + 63 * 4), top + 64 + 64 * n);
                }
            }
            AbortCurrentTransaction();
        });
    }
}

// ---- replay and description ----

// A record as the replay loop hands it over: the header, then the body.
struct BuiltRecord {
    // Header and body lie in one buffer, because the replay code finds the body at a fixed
    // distance behind the header. The pointers handed out below hold only while the record lives
    // and this vector is not resized.
    std::vector<char> bytes;
    XLogRecordHeader *header() { return reinterpret_cast<XLogRecordHeader *>(bytes.data()); }
    char *body() { return bytes.data() + SizeOfXLogRecord; }
};

// The record goes straight to xact_redo and never through the WAL, so header fields not set here,
// such as those that link and check records, stay zero.
BuiltRecord build(uint8 info, TransactionId xid, const std::vector<char> &body)
{
    BuiltRecord r;
    r.bytes.resize(SizeOfXLogRecord + body.size());
    XLogRecordHeader h{};
    h.xl_xid = xid;
    h.xl_info = info;
    h.xl_rmid = RM_XACT_ID;
    h.xl_len = uint32(body.size());
    h.xl_tot_len = uint32(SizeOfXLogRecord + body.size());
    memcpy(r.bytes.data(), &h, sizeof(h));
    // The data pointer of an empty vector may be null, which memcpy must not be given even for a
    // length of zero.
    if (!body.empty())
        memcpy(r.bytes.data() + SizeOfXLogRecord, body.data(), body.size());
    return r;
}

// Appends the raw bytes of the value without any alignment gap. The type of the argument decides
// how many bytes go in, which is why callers cast a size() to int32: uncast it would take 8 bytes
// and shift every field behind it.
template <typename T> void put(std::vector<char> &out, const T &v)
{
    const char *p = reinterpret_cast<const char *>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

constexpr TimestampMicros kTime = 123456789012345;

// Subxids {5, 6} give 8 + 4 + 2 * 4 = 20 bytes, the same form the commit tests above read back.
std::vector<char> compact_body(const std::vector<TransactionId> &subxids)
{
    std::vector<char> b;
    put(b, kTime);
    put(b, int32(subxids.size()));
    for (TransactionId x : subxids)
        put(b, x);
    return b;
}

// Both counts stand before both arrays, and the relations come before the subxids, so a reader
// reaches the subxids by stepping over as many relations as the first count says.
std::vector<char> abort_body(const std::vector<RelFileNode> &rels, const std::vector<TransactionId> &subxids)
{
    std::vector<char> b;
    put(b, kTime);
    put(b, int32(rels.size()));
    put(b, int32(subxids.size()));
    for (const RelFileNode &r : rels)
        put(b, r);
    for (TransactionId x : subxids)
        put(b, x);
    return b;
}

// Builds the 32-byte fixed part and then relations, subxids and messages, in the order of their
// counts. The database 16384 and tablespace 1663 are constant here and turn up again in the
// expected init-file text.
std::vector<char> commit_body(uint32 flags, const std::vector<RelFileNode> &rels,
                              const std::vector<TransactionId> &subxids, const std::vector<InvalidationMessage> &msgs)
{
    std::vector<char> b;
    put(b, kTime);
    put(b, flags);
    put(b, int32(rels.size()));
    put(b, int32(subxids.size()));
    put(b, int32(msgs.size()));
    put(b, Oid(16384));
    put(b, Oid(1663));
    for (const RelFileNode &r : rels)
        put(b, r);
    for (TransactionId x : subxids)
        put(b, x);
    for (const InvalidationMessage &m : msgs)
        put(b, m);
    return b;
}

// Sets the id and one 4-byte value at byte 8, leaving the rest zero. The id decides how that value
// is read: 1259 under id -1 is described as a catalog, 16385 under id -2 as a relation.
InvalidationMessage message(int8 id, uint32 value)
{
    InvalidationMessage m{};
    m.id = id;
    memcpy(reinterpret_cast<char *>(&m) + 8, &value, sizeof(value));
    return m;
}

TEST_F(XactRecords, ReplayMarksTheTreeAndMovesTheNextXidPastIt)
{
    in_backend([] {
        // The record's subxids run past the shared next xid.
        BuiltRecord commit = build(XACT_REC_COMMIT_COMPACT, kFirstXid, compact_body({kFirstXid + 1, kFirstXid + 7}));
        // The position is made up: the function is called directly, and no such record needs to
        // exist in the WAL.
        xact_redo(XLogRecPtr{0, 0x1000400}, commit.header());
        EXPECT_TRUE(TransactionIdDidCommit(kFirstXid));
        EXPECT_TRUE(TransactionIdDidCommit(kFirstXid + 1));
        EXPECT_TRUE(TransactionIdDidCommit(kFirstXid + 7));
        // The highest xid in the record counts, not the record's own: subxid 32776 moves the next
        // xid to 32777. Without that, a new transaction could be given an xid already in use.
        EXPECT_EQ(ReadNewTransactionId(), kFirstXid + 8);

        BuiltRecord abort = build(XACT_REC_ABORT, kFirstXid + 2, abort_body({}, {kFirstXid + 3}));
        xact_redo(XLogRecPtr{0, 0x1000500}, abort.header());
        EXPECT_TRUE(TransactionIdDidAbort(kFirstXid + 2));
        EXPECT_TRUE(TransactionIdDidAbort(kFirstXid + 3));
        EXPECT_EQ(ReadNewTransactionId(), kFirstXid + 8) << "already past";

        BuiltRecord full = build(XACT_REC_COMMIT, kFirstXid + 9, commit_body(0, {}, {kFirstXid + 10}, {}));
        xact_redo(XLogRecPtr{0, 0x1000600}, full.header());
        EXPECT_TRUE(TransactionIdDidCommit(kFirstXid + 10));
        // The record's own xid is 32778 and its subxid 32779, so the next is 32780.
        EXPECT_EQ(ReadNewTransactionId(), kFirstXid + 11);

        // A prepared transaction's outcome names its xid in the body.
        std::vector<char> prepared;
        put(prepared, TransactionId(kFirstXid + 4));
        // Four bytes after the 4-byte xid place the embedded commit body at offset 8, where its
        // 8-byte time is aligned.
        put(prepared, uint32(0));
        std::vector<char> inner = commit_body(0, {}, {}, {});
        prepared.insert(prepared.end(), inner.begin(), inner.end());
        // The header carries xid 0, so the commit found below can only have come from the xid in
        // the body.
        BuiltRecord commit_prepared = build(XACT_REC_COMMIT_PREPARED, 0, prepared);
        xact_redo(XLogRecPtr{0, 0x1000700}, commit_prepared.header());
        EXPECT_TRUE(TransactionIdDidCommit(kFirstXid + 4));

        // Without hot-standby tracking an assignment changes nothing.
        std::vector<char> assignment;
        // Both xids lie well past the next one, so the unchanged counter afterwards shows that
        // they were not taken into account.
        put(assignment, TransactionId(kFirstXid + 20));
        put(assignment, int32(1));
        put(assignment, TransactionId(kFirstXid + 21));
        BuiltRecord assign = build(XACT_REC_ASSIGNMENT, kFirstXid + 20, assignment);
        xact_redo(XLogRecPtr{0, 0x1000800}, assign.header());
        EXPECT_EQ(ReadNewTransactionId(), kFirstXid + 11);
    });
}

TEST(XactRecordsDeathTest, ReplayOfAnUnknownKindPanics)
{
    // The kind 0x70 is 112 in decimal, the number the message must show. No cluster is needed,
    // because the call fails on the kind alone; the abort takes place in the death test's child
    // process.
    BuiltRecord r = build(0x70, 5, {});
    EXPECT_EXIT(xact_redo(XLogRecPtr{0, 0x1000100}, r.header()), ::testing::KilledBySignal(SIGABRT),
                "xact_redo: unknown op code 112");
}

// Calls the description through the resource manager table, so the table's entry is tested along
// with the function. The body is taken by value because the callback wants a pointer to writable
// bytes.
std::string describe(uint8 info, std::vector<char> body)
{
    StringInfoData buf;
    initStringInfo(&buf);
    RmgrTable[RM_XACT_ID].rm_desc(&buf, info, body.data());
    // The text is copied out before its buffer is freed.
    std::string out = buf.data;
    pfree(buf.data);
    return out;
}

TEST(XactDescription, EveryKindDescribesItsFields)
{
    // These tests run without a started backend, so the zone needed to turn a time into text is
    // set by hand.
    session_timezone = qx_tzset("GMT");
    ASSERT_NE(session_timezone, nullptr);
    // The expected text comes from the same formatter and is copied into a string before the
    // descriptions format times of their own.
    const std::string time = timestamptz_to_str(kTime);
    RelFileNode rel{1663, 16384, 16385};
    const std::string path = relpathbackend(rel, -1, MAIN_FORKNUM);
    std::vector<char> prepared;
    put(prepared, TransactionId(42));
    put(prepared, uint32(0));
    std::vector<char> aborted = abort_body({rel}, {7});
    // The prepared forms are the 8-byte prefix with xid 42 followed by an ordinary abort or commit
    // body, so their text differs from the plain one only in the words and the xid before the
    // time.
    std::vector<char> abort_prepared = prepared;
    abort_prepared.insert(abort_prepared.end(), aborted.begin(), aborted.end());
    std::vector<char> commit_prepared = prepared;
    std::vector<char> plain_commit = commit_body(0, {}, {}, {});
    commit_prepared.insert(commit_prepared.end(), plain_commit.begin(), plain_commit.end());
    std::vector<char> assignment;
    put(assignment, TransactionId(40));
    put(assignment, int32(2));
    put(assignment, TransactionId(41));
    put(assignment, TransactionId(43));

    EXPECT_EQ(describe(XACT_REC_COMMIT_COMPACT, compact_body({})), "commit: " + time);
    EXPECT_EQ(describe(XACT_REC_COMMIT_COMPACT, compact_body({5, 6})), "commit: " + time + "; subxacts: 5 6");
    // One message for each branch: an id of zero or more is a catalog cache and prints the id
    // itself, -1 to -4 have their own names, and -9 falls through to unknown.
    EXPECT_EQ(describe(XACT_REC_COMMIT, commit_body(XACT_FLAG_RELCACHE_INIT_INVAL, {rel}, {9},
                                                    {message(3, 0), message(-1, 1259), message(-2, 16385),
                                                     message(-3, 0), message(-4, 0), message(-9, 0)})),
              "commit: " + time + "; rels: " + path +
                  "; subxacts: 9; relcache init file inval dbid 16384 tsid 1663; inval msgs: catcache 3 catalog "
                  "1259 relcache 16385 smgr relmap unknown id -9");
    EXPECT_EQ(describe(XACT_REC_COMMIT, commit_body(XACT_FLAG_RELCACHE_INIT_INVAL, {}, {}, {})), "commit: " + time)
        << "the init-file note only comes with messages";
    EXPECT_EQ(describe(XACT_REC_ABORT, aborted), "abort: " + time + "; rels: " + path + "; subxacts: 7");
    // A prepare is described without any field of its body; the single byte only gives the call
    // something to point at.
    EXPECT_EQ(describe(XACT_REC_PREPARE, {0}), "prepare");
    EXPECT_EQ(describe(XACT_REC_COMMIT_PREPARED, commit_prepared), "commit prepared 42: " + time);
    EXPECT_EQ(describe(XACT_REC_ABORT_PREPARED, abort_prepared),
              "abort prepared 42: " + time + "; rels: " + path + "; subxacts: 7");
    EXPECT_EQ(describe(XACT_REC_ASSIGNMENT, assignment), "xid assignment xtop 40: subxacts: 41 43");
    // The kind that makes replay panic is merely named unknown here, so a description never stops
    // the process over it.
    EXPECT_EQ(describe(0x70, {0}), "UNKNOWN");
    // The backup-block bits of the info byte do not change the kind.
    EXPECT_EQ(describe(XACT_REC_COMMIT_COMPACT | 0x08, compact_body({})), "commit: " + time);
}

} // namespace
