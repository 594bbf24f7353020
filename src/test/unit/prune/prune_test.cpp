// Pruning of heap pages built by hand: the fate of each line pointer of a
// chain after a pass, the count and latest removed xid handed out, the
// prune hint, the clean record, the map from tuples to their chain roots,
// and when opportunistic pruning runs at all.
#include "corvex.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/varlena.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/smgr.h"
#include "support/buffer_relation.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The horizon the tests prune against; xids below it are dead to everyone.
constexpr TransactionId OLDEST = 125;
constexpr TransactionId RUNNING = 150;

// What a chain member's deleter (xmax) did.
enum class Member {
    Live,         // not deleted
    Dead,         // deleted by a committed xid before the horizon
    RecentlyDead, // deleted by a committed xid after the horizon
    Deleting,     // deleted by a running xid
};

class PruneTest : public ::testing::Test {
  protected:
    PruneTest()
    {
        // New xids come after the horizon, as in a server.
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
        // The free-space map made up front: opportunistic pruning records what it
        // frees there, and extending the map takes a lock this process has no slot for.
        SMgrRelation smgr = rel()->rd_smgr;
        if (!smgrexists(smgr, FSM_FORKNUM))
            smgrcreate(smgr, FSM_FORKNUM, false);
        alignas(8) char zero[BLCKSZ] = {};
        for (BlockNumber b = smgrnblocks(smgr, FSM_FORKNUM); b < 3; b++)
            smgrextend(smgr, FSM_FORKNUM, b, zero, true);
        buf_ = ReadBuffer(rel(), P_NEW);
        LockBuffer(buf_, CONTENT_EXCLUSIVE);
        PageInit(page(), BLCKSZ, 0);
    }
    ~PruneTest() override
    {
        if (locked_)
            LockBuffer(buf_, CONTENT_UNLOCK);
        ReleaseBuffer(buf_);
    }

    Relation rel() { return rel_.get(); }
    Page page() { return BufferGetPage(buf_); }
    ItemId lp(OffsetNumber n) { return PageGetItemId(page(), n); }
    HeapTupleHeader tuple(OffsetNumber n) { return (HeapTupleHeader) PageGetItem(page(), lp(n)); }
    OffsetNumber next_offset() { return (OffsetNumber) (PageGetMaxOffsetNumber(page()) + 1); }

    // Adds a tuple header with data bytes of its own offset; returns its line-pointer number.
    OffsetNumber add(TransactionId xmin, TransactionId xmax, uint16 infomask, uint16 infomask2, OffsetNumber next,
                     Size datalen = 8)
    {
        alignas(8) char buf[BLCKSZ];
        memset(buf, 0, sizeof(buf));
        auto *tup = (HeapTupleHeader) buf;
        OffsetNumber self = next_offset();
        tup->t_choice.t_heap.t_xmin = xmin;
        tup->t_choice.t_heap.t_xmax = xmax;
        ItemPointerSet(&tup->t_ctid, BufferGetBlockNumber(buf_), next ? next : self);
        tup->t_infomask2 = (uint16) (infomask2 | 1);
        tup->t_infomask = infomask;
        tup->t_hoff = (uint8) MAXALIGN(SizeofHeapTupleHeader);
        memset(buf + tup->t_hoff, (int) self, datalen);
        OffsetNumber got = PageAddItem(page(), buf, tup->t_hoff + datalen, InvalidOffsetNumber, false, true);
        EXPECT_EQ(got, self);
        return got;
    }

    // A HOT chain with one member per state, root first; every member but the
    // last is HOT-updated to the next. Returns the members' line-pointer numbers.
    std::vector<OffsetNumber> chain(std::initializer_list<Member> members)
    {
        std::vector<OffsetNumber> offs;
        OffsetNumber first = next_offset();
        TransactionId xmin = 100;
        int i = 0;
        int n = (int) members.size();
        for (Member m : members) {
            TransactionId xmax = 0;
            uint16 mask = HEAP_XMIN_COMMITTED;
            switch (m) {
            case Member::Live:
                mask |= HEAP_XMAX_INVALID;
                break;
            case Member::Dead:
                xmax = next_dead_++;
                mask |= HEAP_XMAX_COMMITTED;
                break;
            case Member::RecentlyDead:
                xmax = next_recent_++;
                mask |= HEAP_XMAX_COMMITTED;
                break;
            case Member::Deleting:
                xmax = RUNNING;
                break;
            }
            uint16 mask2 = (uint16) ((i > 0 ? HEAP_ONLY_TUPLE : 0) | (i < n - 1 ? HEAP_HOT_UPDATED : 0));
            OffsetNumber next = i < n - 1 ? (OffsetNumber) (first + i + 1) : 0;
            offs.push_back(add(xmin, xmax, mask, mask2, next));
            xmin = xmax;
            i++;
        }
        return offs;
    }

    int prune(TransactionId *latest = nullptr)
    {
        TransactionId ignore;
        return heap_page_prune(rel(), buf_, OLDEST, false, latest ? latest : &ignore);
    }
    // Opportunistic pruning wants the buffer pinned and unlocked.
    void prune_opt(TransactionId oldest = OLDEST)
    {
        LockBuffer(buf_, CONTENT_UNLOCK);
        heap_page_prune_opt(rel(), buf_, oldest);
        LockBuffer(buf_, CONTENT_EXCLUSIVE);
    }
    uint32 state(OffsetNumber n) { return ItemIdGetFlags(lp(n)); }
    // The tuple at n still carries its own data bytes after compaction.
    bool intact(OffsetNumber n)
    {
        const char *data = (const char *) tuple(n) + tuple(n)->t_hoff;
        for (int i = 0; i < 8; i++)
            if (data[i] != (char) n)
                return false;
        return true;
    }
    // Adds one live tuple sized so that the page's heap free space becomes exactly target.
    void fill_to(Size target)
    {
        Size free = PageGetHeapFreeSpace(page());
        ASSERT_GT(free, target + 64);
        if ((free - target - sizeof(ItemIdData)) % MAXIMUM_ALIGNOF != 0)
            add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, 0, 0, 0);
        free = PageGetHeapFreeSpace(page());
        Size len = free - target - sizeof(ItemIdData);
        add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, 0, 0, len - MAXALIGN(SizeofHeapTupleHeader));
        ASSERT_EQ(PageGetHeapFreeSpace(page()), target);
    }

    struct FileAccess {
        FileAccess() { EnsureFileAccess(); }
    } files_;
    WalCluster cluster_;
    ScratchContext scratch_;
    struct PoolAccess {
        PoolAccess() { InitBufferPoolAccess(); }
    } pool_;
    BufferTestRelation rel_;
    Buffer buf_;
    bool locked_ = true;
    TransactionId next_dead_ = 110;
    TransactionId next_recent_ = 130;
};

TEST_F(PruneTest, DeadRootAndMembersBeforeALiveOneAreRedirectedPast)
{
    auto c = chain({Member::Dead, Member::Dead, Member::Dead, Member::Live});
    Size free_before = PageGetHeapFreeSpace(page());
    TransactionId latest = 0;
    EXPECT_EQ(prune(&latest), 3);
    EXPECT_EQ(latest, 112u);

    EXPECT_EQ(state(c[0]), (uint32) LP_REDIRECT);
    EXPECT_EQ(ItemIdGetRedirect(lp(c[0])), c[3]);
    EXPECT_EQ(state(c[1]), (uint32) LP_UNUSED);
    EXPECT_EQ(state(c[2]), (uint32) LP_UNUSED);
    EXPECT_EQ(state(c[3]), (uint32) LP_NORMAL);
    EXPECT_TRUE(intact(c[3]));
    EXPECT_EQ(PageGetMaxOffsetNumber(page()), 4);
    EXPECT_EQ(PageGetHeapFreeSpace(page()), free_before + 3 * 32);

    // A second pass finds the redirect's chain live and leaves everything as it is.
    EXPECT_EQ(prune(), 0);
    EXPECT_EQ(state(c[0]), (uint32) LP_REDIRECT);
    EXPECT_EQ(state(c[3]), (uint32) LP_NORMAL);
}

TEST_F(PruneTest, ChainFatesByMemberStates)
{
    struct Case {
        const char *what;
        std::initializer_list<Member> members;
        int removed;
        std::vector<uint32> states; // per member after pruning
        OffsetNumber redirect_to;   // index of the root's new target + 1, 0 for none
        TransactionId prune_xid;    // the page's prune hint afterwards
    } cases[] = {
        {"all dead", {Member::Dead, Member::Dead, Member::Dead}, 3, {LP_DEAD, LP_UNUSED, LP_UNUSED}, 0, 0},
        {"dead, recently dead, dead: the last dead member decides",
         {Member::Dead, Member::RecentlyDead, Member::Dead},
         3,
         {LP_DEAD, LP_UNUSED, LP_UNUSED},
         0,
         130},
        {"members after a recently dead one stay",
         {Member::Dead, Member::RecentlyDead, Member::Live},
         1,
         {LP_REDIRECT, LP_NORMAL, LP_NORMAL},
         2,
         130},
        {"a recently dead root goes with a dead member after it",
         {Member::RecentlyDead, Member::Dead, Member::Live},
         2,
         {LP_REDIRECT, LP_UNUSED, LP_NORMAL},
         3,
         130},
        {"a deleting member stops the walk", {Member::Dead, Member::Deleting, Member::Live}, 1,
         {LP_REDIRECT, LP_NORMAL, LP_NORMAL}, 2, RUNNING},
        {"a live root stops the walk", {Member::Live}, 0, {LP_NORMAL}, 0, 0},
        {"a dead root alone", {Member::Dead}, 1, {LP_DEAD}, 0, 0},
    };
    XactPeer running(cluster_.harness());
    running.assign(RUNNING);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PageInit(page(), BLCKSZ, 0);
        next_dead_ = 110;
        next_recent_ = 130;
        auto offs = chain(c.members);
        EXPECT_EQ(prune(), c.removed);
        for (size_t i = 0; i < offs.size(); i++)
            EXPECT_EQ(state(offs[i]), c.states[i]) << "member " << i;
        if (c.redirect_to) {
            EXPECT_EQ(ItemIdGetRedirect(lp(offs[0])), offs[c.redirect_to - 1]);
        }
        EXPECT_EQ(PageGetHeader(page())->pd_prune_xid, c.prune_xid);
    }
}

TEST_F(PruneTest, RedirectWhoseTargetIsGoneBecomesDead)
{
    OffsetNumber root = add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, 0, 0);
    OffsetNumber target = add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, HEAP_ONLY_TUPLE, 0);
    OffsetNumber redirects = add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, 0, 0);
    ItemIdSetRedirect(lp(root), target);
    ItemIdSetUnused(lp(target));
    // A redirect past the end of the line-pointer array leads nowhere either.
    ItemIdSetRedirect(lp(redirects), 200);
    EXPECT_EQ(prune(), 0);
    EXPECT_EQ(state(root), (uint32) LP_DEAD);
    EXPECT_EQ(state(redirects), (uint32) LP_DEAD);
}

TEST_F(PruneTest, UnreachedDeadHeapOnlyTuplesAreReclaimed)
{
    OffsetNumber live = add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, 0, 0);
    // Heap-only versions of updates that aborted: nothing links to them.
    OffsetNumber aborted = add(140, 0, HEAP_XMIN_INVALID, HEAP_ONLY_TUPLE, 0);
    OffsetNumber aborted_updated = add(141, 142, HEAP_XMIN_INVALID, HEAP_ONLY_TUPLE | HEAP_HOT_UPDATED, 0);
    // A live heap-only tuple that nothing reaches stays: its root may be mid-update.
    OffsetNumber orphan = add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, HEAP_ONLY_TUPLE, 0);
    TransactionId latest = 0;
    EXPECT_EQ(prune(&latest), 2);
    EXPECT_EQ(latest, 0u); // aborted inserters raise nothing
    EXPECT_EQ(state(live), (uint32) LP_NORMAL);
    EXPECT_EQ(state(aborted), (uint32) LP_UNUSED);
    EXPECT_EQ(state(aborted_updated), (uint32) LP_UNUSED);
    EXPECT_EQ(state(orphan), (uint32) LP_NORMAL);
    EXPECT_TRUE(intact(orphan));
}

TEST_F(PruneTest, AChainEndsWhereTheNextXminDoesNotMatch)
{
    // The root's successor slot holds an unrelated tuple: the root is dead and nothing follows it.
    OffsetNumber root = add(100, 110, HEAP_XMIN_COMMITTED | HEAP_XMAX_COMMITTED, HEAP_HOT_UPDATED, 2);
    OffsetNumber other = add(99, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, HEAP_ONLY_TUPLE, 0);
    EXPECT_EQ(prune(), 1);
    EXPECT_EQ(state(root), (uint32) LP_DEAD);
    EXPECT_EQ(state(other), (uint32) LP_NORMAL);
}

TEST_F(PruneTest, PermanentRelationsLogTheCleanAndStampThePage)
{
    chain({Member::Dead, Member::Live});
    XLogRecPtr before = GetXLogInsertRecPtr();
    EXPECT_EQ(prune(), 1);
    XLogRecPtr after = GetXLogInsertRecPtr();
    EXPECT_TRUE(XLByteLT(before, after));
    EXPECT_TRUE(XLByteEQ(PageGetLSN(page()), after));
    EXPECT_EQ(PageGetTLI(page()), 1);
}

TEST_F(PruneTest, UnloggedRelationsPruneWithoutWal)
{
    BufferTestRelation unlogged(16391, -1, 'u');
    Buffer b = ReadBuffer(unlogged.get(), P_NEW);
    LockBuffer(b, CONTENT_EXCLUSIVE);
    std::swap(b, buf_);
    PageInit(page(), BLCKSZ, 0);
    chain({Member::Dead, Member::Live});
    XLogRecPtr before = GetXLogInsertRecPtr();
    TransactionId latest;
    EXPECT_EQ(heap_page_prune(unlogged.get(), buf_, OLDEST, true, &latest), 1);
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), before));
    EXPECT_TRUE(XLogRecPtrIsInvalid(PageGetLSN(page())));
    std::swap(b, buf_);
    UnlockReleaseBuffer(b);
}

TEST_F(PruneTest, NothingToRemoveRewritesOnlyTheHint)
{
    chain({Member::RecentlyDead, Member::Live});
    PageGetHeader(page())->pd_prune_xid = 50;
    PageSetFull(page());
    XLogRecPtr before = GetXLogInsertRecPtr();
    EXPECT_EQ(prune(), 0);
    EXPECT_EQ(PageGetHeader(page())->pd_prune_xid, 130u);
    EXPECT_FALSE(PageIsFull(page()));
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), before));
    EXPECT_TRUE(XLogRecPtrIsInvalid(PageGetLSN(page())));
}

TEST_F(PruneTest, ExecuteAppliesTheListsAndCompacts)
{
    for (int i = 0; i < 5; i++)
        add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, 0, 0);
    Size free_before = PageGetHeapFreeSpace(page());
    OffsetNumber redirected[] = {1, 3};
    OffsetNumber dead[] = {2};
    OffsetNumber unused[] = {4};
    heap_page_prune_execute(buf_, redirected, 1, dead, 1, unused, 1);
    EXPECT_EQ(state(1), (uint32) LP_REDIRECT);
    EXPECT_EQ(ItemIdGetRedirect(lp(1)), 3u);
    EXPECT_EQ(ItemIdGetLength(lp(1)), 0u);
    EXPECT_EQ(lp(2)->lp_word, ItemIdData{(uint32) LP_DEAD << 15}.lp_word);
    EXPECT_EQ(lp(4)->lp_word, 0u);
    EXPECT_TRUE(intact(3));
    EXPECT_TRUE(intact(5));
    EXPECT_EQ(PageGetHeapFreeSpace(page()), free_before + 3 * 32);

    // Empty lists still compact.
    heap_page_prune_execute(buf_, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(intact(5));
}

TEST_F(PruneTest, RootsOfEveryTuple)
{
    chain({Member::RecentlyDead, Member::RecentlyDead, Member::Live}); // 1, 2, 3
    chain({Member::Live});                                            // 4
    auto c3 = chain({Member::Dead, Member::Live});                    // 5, 6
    add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, HEAP_ONLY_TUPLE, 0); // 7, reached by no chain
    OffsetNumber dead = add(100, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, 0, 0); // 8
    ItemIdSetDead(lp(dead));
    // A HOT-updated root whose successor's xmin does not match: the successor is not its member.
    add(100, 160, HEAP_XMIN_COMMITTED | HEAP_XMAX_COMMITTED, HEAP_HOT_UPDATED, 10); // 9
    add(161, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, HEAP_ONLY_TUPLE, 0);      // 10
    ASSERT_EQ(prune(), 1); // chain 3's root now redirects to 6
    ASSERT_EQ(state(c3[0]), (uint32) LP_REDIRECT);

    OffsetNumber roots[MaxHeapTuplesPerPage];
    memset(roots, 0xFF, sizeof(roots));
    heap_get_root_tuples(page(), roots);
    std::vector<OffsetNumber> expected = {1, 1, 1, 4, 0, 5, 0, 0, 9, 0};
    for (size_t n = 1; n <= expected.size(); n++)
        EXPECT_EQ(roots[n - 1], expected[n - 1]) << "line pointer " << n;
    for (int n = (int) expected.size(); n < MaxHeapTuplesPerPage; n++)
        ASSERT_EQ(roots[n], 0) << n + 1;
}

// A table's options record with the given fillfactor, as the relation cache would keep it.
varlena *with_fillfactor(int fillfactor)
{
    /* The stored form, a text[] of name=value, built directly: no catalog lookups in this process. */
    Datum option = PointerGetDatum(cstring_to_text(psprintf("fillfactor=%d", fillfactor)));
    return heap_reloptions('r', PointerGetDatum(construct_array(&option, 1, TEXTOID, -1, false, 'i')), true);
}

// Pages worth pruning, as opportunistic pruning judges them.
TEST_F(PruneTest, OpportunisticPruningNeedsAnOldHintAndAShortPage)
{
    auto dead_chain_pruned = [&] { return state(1) == LP_DEAD; };
    struct Case {
        const char *what;
        TransactionId prune_xid;
        int fillfactor; // 0: no options
        Size free;      // 0: leave the page as it is
        bool full;
        bool pruned;
    } cases[] = {
        {"no hint", 0, 0, 400, true, false},
        {"hint at the horizon", OLDEST, 0, 400, true, false},
        {"hint before the horizon, room left", OLDEST - 1, 0, 820, false, false},
        {"hint before the horizon, page short of a tenth", OLDEST - 1, 0, 816, false, true},
        {"page marked full", OLDEST - 1, 0, 0, true, true},
        {"fillfactor 50 keeps half: exactly half free", OLDEST - 1, 50, 4096, false, false},
        {"fillfactor 50, less than half free", OLDEST - 1, 50, 4092, false, true},
        {"fillfactor 95 still prunes below a tenth", OLDEST - 1, 95, 816, false, true},
        {"fillfactor 95, a tenth free", OLDEST - 1, 95, 820, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PageInit(page(), BLCKSZ, 0);
        chain({Member::Dead});
        if (c.free)
            fill_to(c.free);
        PageGetHeader(page())->pd_prune_xid = c.prune_xid;
        if (c.full)
            PageSetFull(page());
        rel()->rd_options = c.fillfactor ? with_fillfactor(c.fillfactor) : nullptr;
        prune_opt();
        EXPECT_EQ(dead_chain_pruned(), c.pruned);
        if (c.pruned) {
            EXPECT_FALSE(PageIsFull(page()));
        }
    }
    rel()->rd_options = nullptr;
}

TEST_F(PruneTest, OpportunisticPruningGivesWayToOtherPinsAndRecovery)
{
    chain({Member::Dead});
    PageGetHeader(page())->pd_prune_xid = OLDEST - 1;
    PageSetFull(page());

    IncrBufferRefCount(buf_);
    prune_opt();
    ReleaseBuffer(buf_);
    EXPECT_EQ(state(1), (uint32) LP_NORMAL);

    XLogCtl->recoveryActive = true;
    LocalRecoveryInProgress = true;
    prune_opt();
    XLogCtl->recoveryActive = false;
    EXPECT_EQ(state(1), (uint32) LP_NORMAL);
    EXPECT_EQ(GetRecordedFreeSpace(rel(), 0), 0u) << "nothing was freed, nothing recorded";

    prune_opt();
    EXPECT_EQ(state(1), (uint32) LP_DEAD);
    // What pruning freed is in the free-space map, as the replay of its record puts it there.
    EXPECT_EQ(GetRecordedFreeSpace(rel(), 0), PageGetHeapFreeSpace(page()) / 32 * 32);
}

} // namespace
