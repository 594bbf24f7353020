// Tuple visibility, table-driven over row-header states and snapshot kinds,
// run inside a backend while other backends hold transactions: the tests'
// answers, the hint bits they leave and the buffers those mark dirty, and the
// commit hint withheld until an asynchronous commit's WAL is flushed.
#include "corvex.h"

#include "access/htup.h"
#include "access/multixact.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "support/buffer_relation.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The transactions the rows name.
constexpr TransactionId OWN = 150;         // the testing backend's own
// OWN + 1 because in_backend sets the xid counter to OWN just before the transaction asks for its
// xid, and the subtransaction takes the next value.
constexpr TransactionId OWN_SUB = 151;     // its live subtransaction
// No subtransaction ever runs under this xid: in_backend only records it as aborted in the commit
// log and moves the counter past it to 153.
constexpr TransactionId OWN_ABORTED = 152; // its aborted subtransaction
constexpr TransactionId COM = 120;         // committed before the snapshot
constexpr TransactionId COM2 = 122;
// The asynchronous ones keep apart from the others' xids, as they had to
// when the commit log kept one position per group of neighbouring xids.
constexpr TransactionId ASYNC = 95;        // committed asynchronously, WAL not yet flushed
constexpr TransactionId ASYNC_LATER = 196; // committed asynchronously after ASYNC's record was flushed
constexpr TransactionId ABT = 130;         // aborted
constexpr TransactionId RUN = 160;         // running in another backend
constexpr TransactionId LATE = 170;        // running at the snapshot, committed since
// A multixact id, counted apart from the xids above. in_backend makes 300 the next one to hand
// out, so its first multixact is MULTI and its second MULTI + 1.
constexpr TransactionId MULTI = 300;
// in_backend increments the command counter up to this value before it takes the snapshot, so a
// row with command id CUR belongs to the current command and one with CUR - 1 to an earlier one.
constexpr CommandId CUR = 5;               // the current command

constexpr uint16 XMIN_C = HEAP_XMIN_COMMITTED, XMIN_I = HEAP_XMIN_INVALID, XMAX_C = HEAP_XMAX_COMMITTED,
                 XMAX_I = HEAP_XMAX_INVALID, LOCK_X = HEAP_XMAX_EXCL_LOCK, LOCK_S = HEAP_XMAX_SHARED_LOCK,
                 IS_MULTI = HEAP_XMAX_IS_MULTI, MOVED_OFF = HEAP_MOVED_OFF, MOVED_IN = HEAP_MOVED_IN;

// Builds a header that lies outside any page; the buffer handed to a test along with it only tells
// whether the relation is permanent and takes the dirty mark. The command id and the moving
// vacuum's xid share field3, so a row for a moved tuple passes an xid there. Everything not set
// here is zero.
HeapTupleHeaderData header(TransactionId xmin, TransactionId xmax, uint32 field3, uint16 mask)
{
    HeapTupleHeaderData tup{};
    tup.t_choice.t_heap.t_xmin = xmin;
    tup.t_choice.t_heap.t_xmax = xmax;
    tup.t_choice.t_heap.t_field3.t_cid = field3;
    tup.t_infomask = mask;
    return tup;
}

// Used as an index into kind_names and into by_kind in SnapshotKindsOverHeaderStates; a new kind
// needs an entry at the same position in both.
enum Kind { MVCC, SELF, NOW, DIRTY, ANY, TOAST };
const char *const kind_names[] = {"MVCC", "Self", "Now", "Dirty", "Any", "Toast"};

// One header, one snapshot kind and the expected outcome. The runner expects the infomask to end
// as exactly mask | hints, and the page to be dirty exactly when hints is not zero, so hints must
// not repeat a bit already in mask.
struct VisCase {
    const char *what;
    TransactionId xmin, xmax;
    uint32 field3; // command id, or the moving vacuum's xid
    uint16 mask;
    Kind kind;
    bool visible;
    uint16 hints; // bits the test adds
};

// Rows that share a label give the same header to several kinds, so their differences show. An own
// insert with command id 5 is invisible to MVCC and Now at command 5 but visible to Self and
// Dirty; with 4 it is visible to MVCC too. A deleter of LATE gets XMAX_C under both MVCC and Now,
// as the commit log says committed, yet MVCC still sees the row because its snapshot holds 170 as
// running. Transactions still in progress, the own one included, leave no hint, since their
// outcome is open.
const VisCase vis_cases[] = {
    {"own insert, this command", OWN, 0, CUR, XMAX_I, MVCC, false, 0},
    {"own insert, this command", OWN, 0, CUR, XMAX_I, NOW, false, 0},
    {"own insert, this command", OWN, 0, CUR, XMAX_I, SELF, true, 0},
    {"own insert, this command", OWN, 0, CUR, XMAX_I, DIRTY, true, 0},
    {"own insert, this command", OWN, 0, CUR, XMAX_I, ANY, true, 0},
    {"own insert, earlier command", OWN, 0, CUR - 1, XMAX_I, MVCC, true, 0},
    {"own insert, earlier command", OWN, 0, CUR - 1, XMAX_I, NOW, true, 0},
    {"own subtransaction's insert", OWN_SUB, 0, CUR - 1, XMAX_I, MVCC, true, 0},
    {"own insert, own delete in an earlier command", OWN, OWN, CUR - 1, 0, MVCC, false, 0},
    {"own insert, own delete in an earlier command", OWN, OWN, CUR - 1, 0, NOW, false, 0},
    {"own insert, own delete", OWN, OWN, CUR - 1, 0, SELF, false, 0},
    {"own insert, own lock", OWN, OWN, CUR - 1, LOCK_X, SELF, true, 0},
    {"own insert, deleting subtransaction aborted", OWN, OWN_ABORTED, CUR - 1, 0, MVCC, true, XMAX_I},
    {"own insert, deleting subtransaction aborted", OWN, OWN_ABORTED, CUR - 1, 0, NOW, true, XMAX_I},
    {"own insert, deleting subtransaction aborted", OWN, OWN_ABORTED, CUR - 1, 0, SELF, true, XMAX_I},
    {"own insert, deleting subtransaction aborted", OWN, OWN_ABORTED, CUR - 1, 0, DIRTY, true, XMAX_I},
    {"own delete in this command", COM, OWN, CUR, 0, MVCC, true, XMIN_C},
    {"own delete in this command", COM, OWN, CUR, 0, NOW, true, XMIN_C},
    {"own delete in an earlier command", COM, OWN, CUR - 1, 0, MVCC, false, XMIN_C},
    {"own delete", COM, OWN, CUR, 0, SELF, false, XMIN_C},
    {"own delete", COM, OWN, CUR, 0, DIRTY, false, XMIN_C},
    {"own lock", COM, OWN, CUR - 1, LOCK_S, NOW, true, XMIN_C},
    {"own lock", COM, OWN, CUR - 1, LOCK_S, DIRTY, true, XMIN_C},
    {"aborted deleter", COM, ABT, 0, 0, MVCC, true, XMIN_C | XMAX_I},
    {"aborted deleter", COM, ABT, 0, 0, NOW, true, XMIN_C | XMAX_I},
    {"aborted deleter", COM, ABT, 0, 0, SELF, true, XMIN_C | XMAX_I},
    {"aborted deleter", COM, ABT, 0, 0, DIRTY, true, XMIN_C | XMAX_I},
    {"running deleter", COM, RUN, 0, 0, MVCC, true, XMIN_C},
    {"running deleter", COM, RUN, 0, 0, NOW, true, XMIN_C},
    {"running deleter", COM, RUN, 0, 0, SELF, true, XMIN_C},
    {"committed deleter", COM, COM2, 0, 0, MVCC, false, XMIN_C | XMAX_C},
    {"committed deleter", COM, COM2, 0, 0, NOW, false, XMIN_C | XMAX_C},
    {"committed deleter", COM, COM2, 0, 0, SELF, false, XMIN_C | XMAX_C},
    {"committed deleter", COM, COM2, 0, 0, DIRTY, false, XMIN_C | XMAX_C},
    {"committed deleter", COM, COM2, 0, 0, ANY, true, 0},
    {"deleter committed after the snapshot", COM, LATE, 0, 0, MVCC, true, XMIN_C | XMAX_C},
    {"deleter committed after the snapshot", COM, LATE, 0, 0, NOW, false, XMIN_C | XMAX_C},
    {"deleter committed, hinted", COM, COM2, 0, XMIN_C | XMAX_C, MVCC, false, 0},
    {"committed locker", COM, COM2, 0, LOCK_X, MVCC, true, XMIN_C},
    {"committed locker", COM, COM2, 0, LOCK_X, NOW, true, XMIN_C | XMAX_I},
    {"committed locker, hinted", COM, COM2, 0, XMIN_C | XMAX_C | LOCK_X, SELF, true, 0},
    {"committed deleter, hinted", COM, COM2, 0, XMIN_C | XMAX_C, SELF, false, 0},
    {"running locker", COM, RUN, 0, LOCK_S, MVCC, true, XMIN_C},
    {"running locker", COM, RUN, 0, LOCK_S, SELF, true, XMIN_C},
    {"multixact lockers", COM, MULTI, 0, IS_MULTI, MVCC, true, XMIN_C},
    {"multixact lockers", COM, MULTI, 0, IS_MULTI, NOW, true, XMIN_C},
    {"multixact lockers", COM, MULTI, 0, IS_MULTI, SELF, true, XMIN_C},
    {"inserter committed after the snapshot", LATE, 0, 0, XMAX_I, MVCC, false, XMIN_C},
    {"inserter committed after the snapshot", LATE, 0, 0, XMAX_I, NOW, true, XMIN_C},
    {"running inserter", RUN, 0, 0, XMAX_I, MVCC, false, 0},
    {"running inserter", RUN, 0, 0, XMAX_I, NOW, false, 0},
    {"running inserter", RUN, 0, 0, XMAX_I, SELF, false, 0},
    {"running inserter", RUN, 0, 0, XMAX_I, DIRTY, true, 0},
    {"running inserter", RUN, 0, 0, XMAX_I, TOAST, true, 0},
    {"aborted inserter", ABT, 0, 0, XMAX_I, MVCC, false, XMIN_I},
    {"aborted inserter", ABT, 0, 0, XMAX_I, NOW, false, XMIN_I},
    {"aborted inserter", ABT, 0, 0, XMAX_I, SELF, false, XMIN_I},
    {"aborted inserter", ABT, 0, 0, XMAX_I, DIRTY, false, XMIN_I},
    {"aborted inserter", ABT, 0, 0, XMAX_I, ANY, true, 0},
    {"inserter hinted aborted", COM, 0, 0, XMIN_I | XMAX_I, MVCC, false, 0},
    {"inserter hinted aborted", COM, 0, 0, XMIN_I | XMAX_I, TOAST, false, 0},
    {"hints alone, unknown inserter", 100, 0, 0, XMIN_C | XMAX_I, MVCC, true, 0},
    {"hints alone, unknown inserter", 100, 0, 0, XMIN_C | XMAX_I, SELF, true, 0},
    {"async commit not flushed, permanent relation", ASYNC, 0, 0, XMAX_I, MVCC, true, 0},
    {"async commit not flushed, permanent relation", ASYNC, 0, 0, XMAX_I, SELF, true, 0},
    {"moved off by a committed vacuum", 0, 0, COM, MOVED_OFF | XMAX_I, MVCC, false, XMIN_I},
    {"moved off by a committed vacuum", 0, 0, COM, MOVED_OFF | XMAX_I, TOAST, false, XMIN_I},
    {"moved off by an aborted vacuum", 0, 0, ABT, MOVED_OFF | XMAX_I, SELF, true, XMIN_C},
    {"moved off by an aborted vacuum", 0, 0, ABT, MOVED_OFF | XMAX_I, TOAST, true, XMIN_C},
    {"moved off by a running vacuum", 0, 0, RUN, MOVED_OFF | XMAX_I, SELF, true, 0},
    {"moved off by a running vacuum", 0, 0, RUN, MOVED_OFF | XMAX_I, TOAST, true, 0},
    {"moved off by the own vacuum", 0, 0, OWN, MOVED_OFF | XMAX_I, SELF, false, 0},
    {"moved off by the own vacuum", 0, 0, OWN, MOVED_OFF | XMAX_I, TOAST, false, 0},
    {"moved in by a committed vacuum", 0, 0, COM, MOVED_IN | XMAX_I, NOW, true, XMIN_C},
    {"moved in by a committed vacuum", 0, 0, COM, MOVED_IN | XMAX_I, TOAST, true, XMIN_C},
    {"moved in by an aborted vacuum", 0, 0, ABT, MOVED_IN | XMAX_I, NOW, false, XMIN_I},
    {"moved in by an aborted vacuum", 0, 0, ABT, MOVED_IN | XMAX_I, TOAST, false, XMIN_I},
    {"moved in by a running vacuum", 0, 0, RUN, MOVED_IN | XMAX_I, NOW, false, 0},
    {"moved in by a running vacuum", 0, 0, RUN, MOVED_IN | XMAX_I, TOAST, false, 0},
    {"moved in by the own vacuum", 0, 0, OWN, MOVED_IN | XMAX_I, NOW, true, 0},
    {"moved in by the own vacuum", 0, 0, OWN, MOVED_IN | XMAX_I, TOAST, true, 0},
    {"committed inserter, any state for toast", COM, COM2, 0, 0, TOAST, true, 0},
};

// A new page of rel, pinned for the scope: a clean buffer whose dirty mark
// shows whether a test marked it for its hint bits.
class HintPage {
  public:
    // Reading P_NEW extends the relation by one page and returns it pinned. Each case builds its
    // own HintPage, so a dirty mark left by one case cannot pass for the mark of the next.
    explicit HintPage(BufferTestRelation &rel) : buffer_(ReadBuffer(rel.get(), P_NEW))
    {
        EXPECT_FALSE(dirty()) << "a new page starts clean";
    }
    ~HintPage() { ReleaseBuffer(buffer_); }
    // A copy would release the same pin a second time in its destructor.
    HintPage(const HintPage &) = delete;
    HintPage &operator=(const HintPage &) = delete;

    // Lets a HintPage be passed straight to the visibility tests, which take a Buffer.
    operator Buffer() const { return buffer_; }
    bool dirty() const
    {
        // Shared buffers are numbered from 1 and local ones from -1 downwards, so buffer 1 is
        // shared descriptor 0 and buffer -1 is local descriptor 0. Pages of the temporary relation
        // take the local branch.
        const BufferDescriptor *d =
            BufferIsLocal(buffer_) ? &LocalBufferDescriptors[-buffer_ - 1] : GetBufferDescriptor(buffer_ - 1);
        return (ReadBufState(d) & BF_DIRTY) != 0;
    }

  private:
    Buffer buffer_;
};

// Inserts a record standing for a commit record; where it ends.
XLogRecPtr insert_commit_record()
{
    // Only the end position matters to the callers: the transaction's status is written
    // separately, by passing this position to TransactionIdAsyncCommitTree.
    return insert_bytes(10, 0, 32);
}

// What a test body finds in its backend: the relations whose pages it
// hints on, and where ASYNC's commit record ends (inserted, not flushed).
struct Backend {
    BufferTestRelation permanent{16384};
    BufferTestRelation temporary{16390, MyBackendId, 't'};
    // The record is inserted when a Backend is constructed, so that has to happen inside the
    // backend and before in_backend records ASYNC's commit with this position.
    XLogRecPtr async_lsn = insert_commit_record();
};

// A row header and what a test that answers with a result code makes of it.
template <typename Result>
struct ResultCase {
    const char *what;
    TransactionId xmin, xmax;
    // Holds a command id or the moving vacuum's xid, as in VisCase.
    uint32 field3;
    uint16 mask;
    Result result;
    // Bits expected on top of mask; zero also means the page must stay unmarked.
    uint16 hints;
};
using UpdateCase = ResultCase<HTSU_Result>;
using VacuumCase = ResultCase<HTSV_Result>;

// The test runs with CUR as the command id. An own delete with command id 5 gives UpdatedBySelf,
// since the running command did it, while 4 gives UpdateInvisible, since the row was gone before
// the command began. Unlike the visibility tests, an update must also respect locks: a running
// locker gives UpdateInProgress, a finished one UpdateAllowed together with XMAX_I. MULTI still
// has RUN as a member and so blocks; MULTI + 1 has none left.
const UpdateCase update_cases[] = {
    {"own insert, this command", OWN, 0, CUR, XMAX_I, UpdateInvisible, 0},
    {"own insert, earlier command", OWN, 0, CUR - 1, XMAX_I, UpdateAllowed, 0},
    {"own insert, own lock", OWN, OWN, CUR - 1, LOCK_X, UpdateAllowed, 0},
    {"own insert, own delete in an earlier command", OWN, OWN, CUR - 1, 0, UpdateInvisible, 0},
    {"own insert, deleting subtransaction aborted", OWN, OWN_ABORTED, CUR - 1, 0, UpdateAllowed, XMAX_I},
    {"running inserter", RUN, 0, 0, XMAX_I, UpdateInvisible, 0},
    {"aborted inserter", ABT, 0, 0, XMAX_I, UpdateInvisible, XMIN_I},
    {"no deleter", COM, 0, 0, XMAX_I, UpdateAllowed, XMIN_C},
    {"own delete in this command", COM, OWN, CUR, 0, UpdatedBySelf, XMIN_C},
    {"own delete in an earlier command", COM, OWN, CUR - 1, 0, UpdateInvisible, XMIN_C},
    {"own lock", COM, OWN, CUR - 1, LOCK_X, UpdateAllowed, XMIN_C},
    {"running deleter", COM, RUN, 0, 0, UpdateInProgress, XMIN_C},
    {"running locker", COM, RUN, 0, LOCK_S, UpdateInProgress, XMIN_C},
    {"committed deleter", COM, COM2, 0, 0, UpdatedByOther, XMIN_C | XMAX_C},
    {"committed locker", COM, COM2, 0, LOCK_X, UpdateAllowed, XMIN_C | XMAX_I},
    {"aborted deleter", COM, ABT, 0, 0, UpdateAllowed, XMIN_C | XMAX_I},
    {"deleter hinted committed", COM, COM2, 0, XMIN_C | XMAX_C, UpdatedByOther, 0},
    {"locker hinted committed", COM, COM2, 0, XMIN_C | XMAX_C | LOCK_S, UpdateAllowed, 0},
    {"running multixact", COM, MULTI, 0, IS_MULTI | LOCK_S, UpdateInProgress, XMIN_C},
    {"finished multixact", COM, MULTI + 1, 0, IS_MULTI | LOCK_S, UpdateAllowed, XMIN_C | XMAX_I},
};

// The oldest xmin for vacuum: COM2 precedes it, LATE follows it.
constexpr TransactionId OLDEST = 125;

// With OLDEST at 125, a deleter of 122 makes the row VacuumDead, as no transaction that counts can
// still see it, while 170 makes it only VacuumRecentlyDead, although both are committed and get
// the same hints. A lock never counts as a delete: a running inserter whose row is merely locked
// stays VacuumInsertInProgress, while one that also deleted its row gives VacuumDeleteInProgress.
// The testing backend's own insert is judged like one of another running transaction.
const VacuumCase vacuum_cases[] = {
    {"aborted inserter", ABT, 0, 0, 0, VacuumDead, XMIN_I},
    {"inserter hinted aborted", COM, 0, 0, XMIN_I, VacuumDead, 0},
    {"running inserter", RUN, 0, 0, XMAX_I, VacuumInsertInProgress, 0},
    {"running inserter, locked", RUN, COM, 0, LOCK_X, VacuumInsertInProgress, 0},
    {"running inserter that deleted", RUN, RUN, 0, 0, VacuumDeleteInProgress, 0},
    {"own inserter is just running", OWN, 0, 0, XMAX_I, VacuumInsertInProgress, 0},
    {"live", COM, 0, 0, XMAX_I, VacuumLive, XMIN_C},
    {"deleted before the horizon", COM, COM2, 0, 0, VacuumDead, XMIN_C | XMAX_C},
    {"deleted after the horizon", COM, LATE, 0, 0, VacuumRecentlyDead, XMIN_C | XMAX_C},
    {"deleted, hinted", COM, COM2, 0, XMIN_C | XMAX_C, VacuumDead, 0},
    {"running deleter", COM, RUN, 0, 0, VacuumDeleteInProgress, XMIN_C},
    {"aborted deleter", COM, ABT, 0, 0, VacuumLive, XMIN_C | XMAX_I},
    {"finished locker", COM, COM2, 0, LOCK_X, VacuumLive, XMIN_C | XMAX_I},
    {"running locker", COM, RUN, 0, LOCK_S, VacuumLive, XMIN_C},
    {"running multixact locker", COM, MULTI, 0, IS_MULTI | LOCK_S, VacuumLive, XMIN_C},
    {"finished multixact locker", COM, MULTI + 1, 0, IS_MULTI | LOCK_S, VacuumLive, XMIN_C | XMAX_I},
    {"moved off by a running vacuum", 0, 0, RUN, MOVED_OFF, VacuumDeleteInProgress, 0},
    {"moved off by a committed vacuum", 0, 0, COM, MOVED_OFF, VacuumDead, XMIN_I},
    {"moved off by an aborted vacuum", 0, 0, ABT, MOVED_OFF | XMAX_I, VacuumLive, XMIN_C},
    {"moved in by a running vacuum", 0, 0, RUN, MOVED_IN, VacuumInsertInProgress, 0},
    {"moved in by an aborted vacuum", 0, 0, ABT, MOVED_IN, VacuumDead, XMIN_I},
    {"moved in by a committed vacuum", 0, 0, COM, MOVED_IN | XMAX_I, VacuumLive, XMIN_C},
};

// Runs test on each case's header on a new page of rel: its result, the hint
// bits it leaves, and whether it marked the page for them.
template <typename Result, size_t N, typename Test>
void check_results(const ResultCase<Result> (&cases)[N], BufferTestRelation &rel, Test test)
{
    for (const ResultCase<Result> &c : cases) {
        // Names the row in a failure message, as all rows share the expectations below.
        SCOPED_TRACE(c.what);
        HintPage page(rel);
        HeapTupleHeaderData tup = header(c.xmin, c.xmax, c.field3, c.mask);
        // Has to come before the next two checks, which read what the call left in the header and
        // on the buffer.
        EXPECT_EQ(test(&tup, page), c.result);
        // Compares the whole mask, so a surplus hint fails as well as a missing one.
        EXPECT_EQ(tup.t_infomask, c.mask | c.hints);
        EXPECT_EQ(page.dirty(), c.hints != 0);
    }
}

// Each test passes its checks to in_backend, which first brings the commit log, the multixacts,
// the process array and the command counter into the state that the tables assume.
class Visibility : public ::testing::Test {
  protected:
    // New xids come after the horizon, as in a server.
    Visibility()
    {
        // The xids that the rows name all lie below 200, so they belong to the past of this
        // counter. cluster_ is already constructed here, since members are initialised before the
        // constructor body runs.
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
    }

    // Runs body in a backend whose own transaction is OWN, with RUN and LATE
    // running elsewhere when the MVCC snapshot is taken and LATE committed
    // right after it.
    void in_backend(const std::function<void(Snapshot mvcc, Backend &backend)> &body)
    {
        // Declared outside RunInBackend, so both peers outlive the body, and RUN stays in progress
        // for as long as the checks run.
        XactPeer running(cluster_.harness()), late(cluster_.harness());
        running.assign(RUN);
        late.assign(LATE);
        // Taken here so that the backend below can end LATE's transaction itself at the exact
        // point it needs, between taking the snapshot and running the body.
        QXPROC *late_proc = &ProcGlobal->procSlots[late.slot()];
        RunInBackend(cluster_.harness(), [&] {
            EnsureFileAccess();
            // Set before any page of the temporary relation is read, as those pages go into local
            // buffers.
            num_temp_buffers = 100;
            ScratchContext scratch;
            // Declared after scratch and therefore destroyed before it, while the scratch context
            // still exists.
            Backend backend;
            // The own transaction takes OWN and its subtransaction OWN_SUB, which stays open.
            StartTransactionCommand();
            // Starting the transaction assigns no xid yet; the first GetCurrentTransactionId does,
            // so setting the counter in between is what makes it 150.
            ShmemVariableCache->xidCounter = OWN;
            ASSERT_EQ(GetCurrentTransactionId(), OWN);
            // From here on GetCurrentTransactionId returns the subtransaction's xid. OWN remains
            // in progress as its parent, so rows that name either xid count as the backend's own.
            BeginInternalSubTransaction(nullptr);
            ASSERT_EQ(GetCurrentTransactionId(), OWN_SUB);
            // Skips 152, so that no later assignment can hand out the xid recorded as aborted
            // below.
            ShmemVariableCache->xidCounter = OWN_ABORTED + 1;
            // Stands for an empty list of child xids: each call that receives it passes a count of
            // 0.
            TransactionId none[1];
            // The outcomes are written straight into the commit log; no transaction ran under
            // these xids.
            TransactionIdCommitTree(COM, 0, none);
            TransactionIdCommitTree(COM2, 0, none);
            // Recorded as committed together with the end of its WAL record. Visibility follows
            // from the status at once, while the hint on a permanent relation depends on that
            // position having been flushed.
            TransactionIdAsyncCommitTree(ASYNC, 0, none, backend.async_lsn);
            TransactionIdAbortTree(ABT, 0, none);
            TransactionIdAbortTree(OWN_ABORTED, 0, none);
            // MULTI has a member running elsewhere; MULTI + 1 only members that ended.
            if (TopTransactionContext == nullptr)
                TopTransactionContext =
                    AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", ALLOCSET_DEFAULT_SIZES);
            // The two creations below depend on this starting point and on their order, which the
            // assertions check: 300 for the one with RUN, 301 for the other.
            MultiXactSetNextMXact(MULTI, 0);
            // Announces the oldest multixact that this backend may belong to, which has to precede
            // creating one.
            MultiXactIdSetOldestMember();
            ASSERT_EQ(MultiXactIdCreate(RUN, ABT), MULTI);
            ASSERT_EQ(MultiXactIdCreate(COM, ABT), MULTI + 1);
            // The argument true marks the current command id as used. CommandCounterIncrement
            // advances only past a used id, so with false the loop would never reach CUR.
            while (GetCurrentCommandId(true) < CUR)
                CommandCounterIncrement();
            static SnapshotData mvcc = {HeapTupleSatisfiesMVCC, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
            // Taken at command 5 while RUN and LATE are both in the process array, so the snapshot
            // treats both as running for good. Ending LATE any earlier would make it look
            // committed before the snapshot, and the rows that expect MVCC to ignore it would
            // fail.
            GetSnapshotData(&mvcc);
            // LATE leaves the process array and gets its commit status only now. Tests that look
            // at the present state find it committed, while the MVCC snapshot still counts it as
            // running.
            ProcArrayEndTransaction(late_proc, LATE);
            TransactionIdCommitTree(LATE, 0, none);
            // If some step above had flushed the WAL this far, ASYNC could be hinted at once and
            // the rows that expect no hint for it would fail for a reason unrelated to the tests.
            ASSERT_TRUE(XLogNeedsFlush(backend.async_lsn)) << "ASYNC's commit record is not flushed yet";
            body(&mvcc, backend);
        });
    }

    WalCluster cluster_;
};

// Runs each row of vis_cases through the function its snapshot carries and checks the answer, the
// infomask and the dirty mark.
TEST_F(Visibility, SnapshotKindsOverHeaderStates)
{
    in_backend([](Snapshot mvcc, Backend &backend) {
        static SnapshotData dirty = {HeapTupleSatisfiesDirty, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
        // Listed in the order of Kind, which indexes it.
        Snapshot by_kind[] = {mvcc, SnapshotSelf, SnapshotNow, &dirty, SnapshotAny, SnapshotToast};
        for (const VisCase &c : vis_cases) {
            SCOPED_TRACE(std::string(kind_names[c.kind]) + ": " + c.what);
            HintPage page(backend.permanent);
            HeapTupleHeaderData tup = header(c.xmin, c.xmax, c.field3, c.mask);
            Snapshot snap = by_kind[c.kind];
            // Called through the snapshot's function pointer, so this also checks that each
            // predefined snapshot is tied to the right test.
            EXPECT_EQ(snap->visibilityTest(&tup, snap, page), c.visible);
            EXPECT_EQ(tup.t_infomask, c.mask | c.hints);
            EXPECT_EQ(page.dirty(), c.hints != 0) << "the page is marked for its hints, only for them";
        }
    });
}

// Checks the second result of the Dirty test, which writes the xid of a transaction still in
// progress into the snapshot's xmin or xmax for its caller.
TEST_F(Visibility, DirtyReportsTheRunningInserterAndDeleter)
{
    in_backend([](Snapshot, Backend &backend) {
        HintPage page(backend.permanent);
        // Both fields start at 9, a value no check expects, so a field that the test fails to
        // write shows up.
        SnapshotData dirty = {HeapTupleSatisfiesDirty, 9, 9, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
        HeapTupleHeaderData inserting = header(RUN, 0, 0, XMAX_I);
        EXPECT_TRUE(HeapTupleSatisfiesDirty(&inserting, &dirty, page));
        EXPECT_EQ(dirty.xmin, RUN);
        EXPECT_EQ(dirty.xmax, 0u);
        // Reuses the snapshot, whose xmin still holds RUN from the call before: the test must
        // reset it to 0 as well as report the deleter. The row stays visible, because the delete
        // has not committed.
        HeapTupleHeaderData deleting = header(COM, RUN, 0, 0);
        EXPECT_TRUE(HeapTupleSatisfiesDirty(&deleting, &dirty, page));
        EXPECT_EQ(dirty.xmin, 0u);
        EXPECT_EQ(dirty.xmax, RUN);
        // Inserter and deleter have both ended, so the RUN left in xmax must be cleared too.
        HeapTupleHeaderData settled = header(COM, ABT, 0, 0);
        EXPECT_TRUE(HeapTupleSatisfiesDirty(&settled, &dirty, page));
        EXPECT_EQ(dirty.xmin, 0u);
        EXPECT_EQ(dirty.xmax, 0u);
    });
}

// Passes CUR explicitly, as this test takes a command id instead of a snapshot.
TEST_F(Visibility, UpdateOverHeaderStates)
{
    in_backend([](Snapshot, Backend &backend) {
        check_results(update_cases, backend.permanent,
                      [](HeapTupleHeader tup, Buffer page) { return HeapTupleSatisfiesUpdate(tup, CUR, page); });
    });
}

// Passes OLDEST as the horizon that separates dead rows from recently dead ones.
TEST_F(Visibility, VacuumOverHeaderStates)
{
    in_backend([](Snapshot, Backend &backend) {
        check_results(vacuum_cases, backend.permanent,
                      [](HeapTupleHeader tup, Buffer page) { return HeapTupleSatisfiesVacuum(tup, OLDEST, page); });
    });
}

// The steps depend on their order: the first check needs ASYNC's record unflushed, the temporary
// relation and the abort hint must leave it so, and only then does the flush allow the hint that
// was withheld at the start.
TEST_F(Visibility, CommitHintWaitsForTheAsyncCommitRecordOnPermanentRelationsOnly)
{
    in_backend([](Snapshot mvcc, Backend &backend) {
        HintPage perm_page(backend.permanent);
        ASSERT_TRUE(BufferIsPermanent(perm_page));
        HeapTupleHeaderData perm = header(ASYNC, 0, 0, XMAX_I);
        // Visible although no hint is set: the answer comes from the commit log, and only the
        // shortcut for later readers is held back.
        EXPECT_TRUE(HeapTupleSatisfiesMVCC(&perm, mvcc, perm_page));
        EXPECT_EQ(perm.t_infomask, XMAX_I) << "withheld";
        EXPECT_FALSE(perm_page.dirty()) << "nothing changed, nothing marked";

        HintPage temp_page(backend.temporary);
        ASSERT_FALSE(BufferIsPermanent(temp_page));
        // The same inserter while its record is still unflushed, so the kind of relation alone
        // accounts for the different outcome.
        HeapTupleHeaderData temp = header(ASYNC, 0, 0, XMAX_I);
        EXPECT_TRUE(HeapTupleSatisfiesMVCC(&temp, mvcc, temp_page));
        EXPECT_EQ(temp.t_infomask, XMAX_I | XMIN_C) << "a temporary relation is not WAL-logged";
        EXPECT_TRUE(temp_page.dirty());

        // An abort hint never waits.
        HintPage abort_page(backend.permanent);
        HeapTupleHeaderData aborted = header(COM, ASYNC, 0, XMIN_C);
        // InvalidTransactionId says that no commit stands behind the hint, so no WAL position is
        // looked up. The header names ASYNC as its xmax to show that the argument decides, not the
        // header.
        HeapTupleSetHintBits(&aborted, abort_page, XMAX_I, InvalidTransactionId);
        EXPECT_EQ(aborted.t_infomask, XMIN_C | XMAX_I);
        EXPECT_TRUE(abort_page.dirty());
        EXPECT_TRUE(XLogNeedsFlush(backend.async_lsn)) << "the abort hint flushed nothing";

        XLogFlush(backend.async_lsn);
        EXPECT_FALSE(XLogNeedsFlush(backend.async_lsn));
        // A commit whose record comes after the flushed point still waits.
        TransactionId none[1];
        // Inserted after the flush, so it ends beyond async_lsn. The assertion below confirms that
        // the flush did not reach it.
        XLogRecPtr later_lsn = insert_commit_record();
        TransactionIdAsyncCommitTree(ASYNC_LATER, 0, none, later_lsn);
        ASSERT_TRUE(XLogNeedsFlush(later_lsn));
        HeapTupleHeaderData later = header(ASYNC_LATER, 0, 0, XMAX_I);
        // Sets the hint directly, without a visibility test in front, and passes the xid so that
        // its commit position is looked up.
        HeapTupleSetHintBits(&later, perm_page, XMIN_C, ASYNC_LATER);
        EXPECT_EQ(later.t_infomask, XMAX_I) << "one record short of the flush";
        // Must come before the last check, which marks this same page.
        EXPECT_FALSE(perm_page.dirty());

        // The same header and page as in the first check; only the flush in between has changed,
        // so the hint and the dirty mark can come from nothing else.
        EXPECT_TRUE(HeapTupleSatisfiesMVCC(&perm, mvcc, perm_page));
        EXPECT_EQ(perm.t_infomask, XMAX_I | XMIN_C) << "given once the record is flushed";
        EXPECT_TRUE(perm_page.dirty());
    });
}

// Needs neither the fixture nor a backend, because the function decides from the header and the
// horizon without consulting the commit log.
TEST(SurelyDead, ByHintBitsAlone)
{
    // An aborted inserter is enough by itself. Otherwise both commit hints must be set and xmax
    // must precede the horizon: 122 is before 125 and gives dead, while 125 itself does not. A
    // lock, multixact or invalid-xmax bit means that xmax deleted nothing, so the answer is false
    // even with XMAX_C set.
    struct Case {
        TransactionId xmax;
        uint16 mask;
        bool dead;
    } cases[] = {
        {COM2, 0, false},
        {COM2, XMIN_I, true},
        {COM2, XMIN_C, false},
        {COM2, XMIN_C | XMAX_C, true},
        {OLDEST, XMIN_C | XMAX_C, false},
        {COM2, XMIN_C | XMAX_C | LOCK_X, false},
        {COM2, XMIN_C | XMAX_C | LOCK_S, false},
        {COM2, XMIN_C | XMAX_C | IS_MULTI, false},
        {COM2, XMIN_C | XMAX_C | XMAX_I, false},
    };
    for (const Case &c : cases) {
        // xmin is 0 in every case, so the answer can rest only on the mask and xmax.
        HeapTupleHeaderData tup = header(0, c.xmax, 0, c.mask);
        EXPECT_EQ(HeapTupleIsSurelyDead(&tup, OLDEST), c.dead) << "mask " << c.mask << " xmax " << c.xmax;
        // The function is given no buffer to mark, so it must leave the hint bits as they were.
        EXPECT_EQ(tup.t_infomask, c.mask);
    }
}

TEST_F(Visibility, XidInSnapshotRangeListsAndOverflowedSubtransactions)
{
    // The subtransaction log lives in shared memory: run where a backend has it.
    in_backend([](Snapshot, Backend &) {
        TransactionId xips[] = {110, 115};
        TransactionId subxips[] = {111, 116};
        // Covers 110 up to but not including 120, with 110 and 115 running as top-level
        // transactions and 111 and 116 as subtransactions.
        SnapshotData snap = {HeapTupleSatisfiesMVCC, 110, 120, xips, 2, 2, subxips, false, false, false, 0, 0, 0};
        // As if this were the transaction's snapshot: the subtransaction log is walked down to its xmin.
        TransactionXmin = snap.xmin;
        // Below xmin, so it had ended before the snapshot and no list is searched.
        EXPECT_FALSE(XidInMVCCSnapshot(109, &snap));
        EXPECT_TRUE(XidInMVCCSnapshot(110, &snap));
        EXPECT_TRUE(XidInMVCCSnapshot(111, &snap));
        // Inside the range but in neither list, so it had ended by the time of the snapshot.
        EXPECT_FALSE(XidInMVCCSnapshot(112, &snap));
        EXPECT_TRUE(XidInMVCCSnapshot(115, &snap));
        EXPECT_TRUE(XidInMVCCSnapshot(119 + 1, &snap)) << "xmax counts as running";
        EXPECT_FALSE(XidInMVCCSnapshot(119, &snap));

        // Overflowed: only the subtransaction log maps a subxid to its listed top.
        snap.subxidsOverflowed = true;
        // 117 leads to 115, which is in the top-level list, so it counts as running. 118 leads to
        // 105, which is older than xmin 110, so it does not.
        SubTransSetParent(117, 115, false);
        SubTransSetParent(118, 105, false);
        EXPECT_TRUE(XidInMVCCSnapshot(117, &snap));
        EXPECT_FALSE(XidInMVCCSnapshot(118, &snap)) << "its top precedes xmin";
        // 111 has no parent in the log and is not in the top-level list, so it is taken as ended,
        // though the subxid list still contains it.
        EXPECT_FALSE(XidInMVCCSnapshot(111, &snap)) << "the incomplete subxid list is not read";

        // Taken in recovery: every running xid is in the subxid list.
        SnapshotData recovery = {HeapTupleSatisfiesMVCC, 110, 120, nullptr, 0, 2, subxips, false, true, false, 0, 0, 0};
        EXPECT_TRUE(XidInMVCCSnapshot(116, &recovery));
        // 115 is only in xips, which this snapshot does not carry.
        EXPECT_FALSE(XidInMVCCSnapshot(115, &recovery));
        recovery.subxidsOverflowed = true;
        // With the overflow flag set, an xid is first mapped to its top and then looked up in the
        // subxid list: 119 leads to 116, which is listed. 118 still leads to 105 from above and
        // falls below xmin.
        SubTransSetParent(119, 116, false);
        EXPECT_TRUE(XidInMVCCSnapshot(119, &recovery));
        EXPECT_FALSE(XidInMVCCSnapshot(118, &recovery));
    });
}

} // namespace
