// Choosing the page for a new tuple: the size limit on both sides, the
// fillfactor reserve, the last page tried before extension, the skip-map
// option, and the page a bulk load keeps pinned.
#include "heap/heap_table.h"

#include "access/hio.h"
#include "access/visibilitymap.h"
#include "storage/buf_internals.h"
#include "storage/freespace.h"
#include "storage/lwlock.h"

namespace {

using PageChoice = HeapBackendTest;

TEST_F(PageChoice, RowsAboveTheLimitAreRefusedAndTheLimitFitsAnEmptyPage)
{
    in_backend([] {
        HeapTestTable t;
        auto err = catch_error([&] {
            Buffer vm = InvalidBuffer;
            RelationGetBufferForTuple(t.rel(), 8161, InvalidBuffer, 0, nullptr, &vm, nullptr);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, "row is too big: size 8168, maximum size 8160");
        EXPECT_EQ(RelationGetNumberOfBlocks(t.rel()), 0u) << "refused before any page is touched";

        // The largest row fits a fresh page; a page holding one small row has no room left for it.
        simple_heap_insert(t.rel(), t.row(1));
        Buffer vm = InvalidBuffer;
        Buffer b = RelationGetBufferForTuple(t.rel(), 8160, InvalidBuffer, 0, nullptr, &vm, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(b), 1u);
        EXPECT_EQ(PageGetHeapFreeSpace(BufferGetPage(b)), 8164u);
        UnlockReleaseBuffer(b);

        // Through heap_insert: the row is formed at 8160 bytes exactly and stored.
        HeapTuple big = t.row(7, 8160 - 24 - 4 - 4);
        ASSERT_EQ(big->t_len, 8160u);
        simple_heap_insert(t.rel(), big);
        EXPECT_EQ(ItemPointerGetBlockNumber(&big->t_self), 1u);
        HeapTuple too_big = t.row(8, 8160 - 24 - 4 - 4 + 1);
        err = catch_error([&] { simple_heap_insert(t.rel(), too_big); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "row is too big: size 8168, maximum size 8160");
    });
}

// A page the relation grows by comes back, byte for byte, as PageInit makes an
// empty page without a special area: directly and through a bulk load's state.
TEST_F(PageChoice, ANewPageIsTheEmptyPageThatPageInitMakes)
{
    in_backend([] {
        std::vector<char> expected(BLCKSZ, 'x');
        PageInit(expected.data(), BLCKSZ, 0);
        HeapTestTable t;
        Buffer vm = InvalidBuffer;
        for (int i = 0; i < 2; i++) {
            Buffer b = RelationGetBufferForTuple(t.rel(), 3000, InvalidBuffer, HEAP_INSERT_SKIP_FSM, nullptr, &vm, nullptr);
            EXPECT_EQ(BufferGetBlockNumber(b), BlockNumber(i));
            EXPECT_EQ(memcmp(BufferGetPage(b), expected.data(), BLCKSZ), 0) << "block " << i;
            UnlockReleaseBuffer(b);
            RelationOpenSmgr(t.rel())->targetBlock = InvalidBlockNumber;
        }
        BulkInsertState bistate = GetBulkInsertState();
        Buffer b = RelationGetBufferForTuple(t.rel(), 3000, InvalidBuffer, HEAP_INSERT_SKIP_FSM, bistate, &vm, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(b), 2u);
        EXPECT_EQ(memcmp(BufferGetPage(b), expected.data(), BLCKSZ), 0);
        UnlockReleaseBuffer(b);
        FreeBulkInsertState(bistate);
    });
}

TEST_F(PageChoice, TheFillfactorReserveSendsLongRowsToANewPage)
{
    in_backend([] {
        HeapTestTable t;
        t.set_fillfactor(10); // reserve 7372 bytes
        Buffer vm = InvalidBuffer;
        // An empty relation extends at once; the new page stays empty (nothing is placed).
        Buffer b = RelationGetBufferForTuple(t.rel(), 784, InvalidBuffer, 0, nullptr, &vm, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(b), 0u);
        UnlockReleaseBuffer(b);
        // 784 + 7372 = 8156, within 8160: the empty page (8164 bytes free) is tried and taken.
        b = RelationGetBufferForTuple(t.rel(), 784, InvalidBuffer, 0, nullptr, &vm, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(b), 0u);
        UnlockReleaseBuffer(b);
        // 785 rounds to 792, past 788: no existing page is tried, the relation grows.
        b = RelationGetBufferForTuple(t.rel(), 785, InvalidBuffer, 0, nullptr, &vm, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(b), 1u);
        UnlockReleaseBuffer(b);
        EXPECT_EQ(RelationGetNumberOfBlocks(t.rel()), 2u);

        // With fillfactor 50 (reserve 4096) a page takes 1032-byte rows while 5128 bytes are free: 3 of them.
        HeapTestTable u(16510);
        u.set_fillfactor(50);
        for (int i = 0; i < 8; i++)
            simple_heap_insert(u.rel(), u.row(i, 1000));
        EXPECT_EQ(RelationGetNumberOfBlocks(u.rel()), 3u);
        Buffer first = ReadBuffer(u.rel(), 0);
        EXPECT_EQ(PageGetMaxOffsetNumber(BufferGetPage(first)), 3);
        ReleaseBuffer(first);
    });
}

TEST_F(PageChoice, TheMapAndTheLastPageAreTriedBeforeExtending)
{
    in_backend([] {
        HeapTestTable t;
        for (int i = 0; i < 3 * 7; i++)
            simple_heap_insert(t.rel(), t.row(i, 1000));
        ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 3u);
        // Forget the cached target: the empty map gives nothing, the last page is full, so a new one comes.
        smgrclose(t.rel()->rd_smgr);
        Buffer vm = InvalidBuffer;
        Buffer b = RelationGetBufferForTuple(t.rel(), 1000, InvalidBuffer, 0, nullptr, &vm, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(b), 3u);
        UnlockReleaseBuffer(b);
        // The full last page's true free space went to the map on the way.
        EXPECT_LT(GetRecordedFreeSpace(t.rel(), 2), 1000u);

        // A page the map knows to have room is used.
        RecordPageWithFreeSpace(t.rel(), 3, 8000);
        smgrclose(t.rel()->rd_smgr);
        b = RelationGetBufferForTuple(t.rel(), 1000, InvalidBuffer, 0, nullptr, &vm, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(b), 3u);
        UnlockReleaseBuffer(b);

        // Skipping the map: only the cached target, then extension; the map is not read.
        RecordPageWithFreeSpace(t.rel(), 0, 8000);
        smgrclose(t.rel()->rd_smgr);
        b = RelationGetBufferForTuple(t.rel(), 1000, InvalidBuffer, HEAP_INSERT_SKIP_FSM, nullptr, &vm, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(b), 4u);
        UnlockReleaseBuffer(b);
    });
}

TEST_F(PageChoice, ABulkLoadKeepsItsPagePinnedAcrossInserts)
{
    in_backend([] {
        HeapTestTable t;
        BulkInsertState bistate = GetBulkInsertState();
        for (int i = 0; i < 10; i++)
            heap_insert(t.rel(), t.row(i, 1000), 0, 0, bistate);
        ASSERT_NE(bistate->current_buf, InvalidBuffer);
        EXPECT_EQ(BufferGetBlockNumber(bistate->current_buf), 1u);
        // Extension let go of page 0: only page 1 is pinned, by the state.
        Buffer page0 = ReadBuffer(t.rel(), 0);
        EXPECT_NE(page0, bistate->current_buf);
        ReleaseBuffer(page0);
        // The state's page is handed out again with one more pin; another block replaces it.
        Buffer again = ReadBufferBI(t.rel(), 1, bistate);
        EXPECT_EQ(again, bistate->current_buf);
        ReleaseBuffer(again);
        Buffer other = ReadBufferBI(t.rel(), 0, bistate);
        EXPECT_EQ(BufferGetBlockNumber(other), 0u);
        EXPECT_EQ(bistate->current_buf, other);
        ReleaseBuffer(other);
        FreeBulkInsertState(bistate);

        HeapScanDesc scan = heap_beginscan(t.rel(), take_mvcc(), 0, nullptr);
        int n = 0;
        while (heap_getnext(scan, ScanDirectionKind::Forward) != nullptr)
            n++;
        heap_endscan(scan);
        EXPECT_EQ(n, 10);
    });
}

TEST_F(PageChoice, MultiInsertFillsPagesUpToTheReserveAndPlacesAtLeastOneRowEach)
{
    in_backend([] {
        HeapTestTable t;
        (void) GetCurrentTransactionId(); // its assignment may log a commit-log page
        XLogRecPtr before = GetXLogInsertRecPtr();
        heap_multi_insert(t.rel(), nullptr, 0, 0, 0, nullptr);
        EXPECT_EQ(RelationGetNumberOfBlocks(t.rel()), 0u);
        EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), before)) << "nothing inserted, nothing logged";

        // Rows of 4100 bytes with fillfactor 50: row plus reserve never fits, yet each page takes one.
        t.set_fillfactor(50);
        std::vector<HeapTuple> rows;
        for (int i = 0; i < 4; i++)
            rows.push_back(t.row(i, 4100 - 32));
        heap_multi_insert(t.rel(), rows.data(), int(rows.size()), 0, 0, nullptr);
        EXPECT_EQ(RelationGetNumberOfBlocks(t.rel()), 4u);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(ItemPointerGetBlockNumber(&rows[i]->t_self), BlockNumber(i));
            EXPECT_EQ(ItemPointerGetOffsetNumber(&rows[i]->t_self), 1);
        }

        // Small rows share pages, as many as fit.
        HeapTestTable u(16511);
        std::vector<HeapTuple> small;
        for (int i = 0; i < 300; i++)
            small.push_back(u.row(i));
        heap_multi_insert(u.rel(), small.data(), int(small.size()), 0, 0, nullptr);
        int per_page = int((BLCKSZ - SizeOfPageHeaderData) / (MAXALIGN(small[0]->t_len) + sizeof(ItemIdData)));
        EXPECT_EQ(RelationGetNumberOfBlocks(u.rel()), 2u);
        EXPECT_EQ(ItemPointerGetBlockNumber(&small[per_page - 1]->t_self), 0u);
        EXPECT_EQ(ItemPointerGetOffsetNumber(&small[per_page - 1]->t_self), per_page);
        EXPECT_EQ(ItemPointerGetBlockNumber(&small[per_page]->t_self), 1u);
    });
}

// The page an update's new version may take with the old page held locked:
// the relation's next page for new tuples, only when it lies after the old
// one, has room for the row (the exact room accepted, a byte more refused),
// keeps the fillfactor limit (both sides), is not locked by another and
// needs no map pin. A refusal leaves the locks and pins as they were; a
// taken page is locked, with one pin more (none when a state keeps it: the
// state's pin covers it), and becomes the relation's target.
TEST_F(PageChoice, AnUpdateKeepsItsOldPageLockedOnlyForALaterPageWithRoomAndNoPinToTake)
{
    in_backend([] {
        HeapTestTable t;
        for (int i = 0; i < 15; i++) // seven 1000-byte rows fill a page: pages 0 to 2, the last with one row
            simple_heap_insert(t.rel(), t.row(i, 1000));
        ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 3u);
        Buffer page2 = ReadBuffer(t.rel(), 2);
        Size room = PageGetHeapFreeSpace(BufferGetPage(page2));
        Size fits = room & ~Size(MAXIMUM_ALIGNOF - 1);
        int32 page2_pins = PrivateRefCount[page2 - 1];

        struct Case {
            const char *what;
            BlockNumber old_block, target;
            Size len;
            bool taken;
        };
        const Case cases[] = {
            {"a later page with room", 0, 2, 1000, true},
            {"the exact room", 1, 2, fits, true},
            {"a byte more", 1, 2, fits + 1, false},
            {"the old page itself", 2, 2, 100, false},
            {"an earlier page", 2, 1, 100, false},
            {"no target", 0, InvalidBlockNumber, 100, false},
            {"a later page without room", 0, 1, 1000, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            RelationOpenSmgr(t.rel())->targetBlock = c.target;
            Buffer old = ReadBuffer(t.rel(), c.old_block);
            LockBuffer(old, CONTENT_EXCLUSIVE);
            Buffer vm = InvalidBuffer;
            bool pinned = false;
            Buffer got = RelationGetLaterBufferForUpdate(t.rel(), c.len, c.old_block, nullptr, &vm, &pinned);
            EXPECT_EQ(got != InvalidBuffer, c.taken);
            EXPECT_EQ(pinned, c.taken);
            EXPECT_EQ(vm, InvalidBuffer);
            EXPECT_EQ(LWLocksHeldCount(), c.taken ? 2 : 1);
            if (got != InvalidBuffer) {
                EXPECT_EQ(BufferGetBlockNumber(got), c.target);
                EXPECT_EQ(PrivateRefCount[page2 - 1], page2_pins + 1);
                UnlockReleaseBuffer(got);
            }
            EXPECT_EQ(RelationOpenSmgr(t.rel())->targetBlock, c.target);
            UnlockReleaseBuffer(old);
            EXPECT_EQ(PrivateRefCount[page2 - 1], page2_pins);
        }

        // A later page whose lock another holds is not waited for: that holder may be waiting for the old page.
        {
            RelationOpenSmgr(t.rel())->targetBlock = 2;
            Buffer held = ReadBuffer(t.rel(), 2);
            LockBuffer(held, CONTENT_SHARE);
            Buffer old0 = ReadBuffer(t.rel(), 0);
            LockBuffer(old0, CONTENT_EXCLUSIVE);
            Buffer vm0 = InvalidBuffer;
            bool pinned0 = true;
            EXPECT_EQ(RelationGetLaterBufferForUpdate(t.rel(), 100, 0, nullptr, &vm0, &pinned0), InvalidBuffer);
            EXPECT_EQ(LWLocksHeldCount(), 2);
            EXPECT_EQ(PrivateRefCount[page2 - 1], page2_pins + 1);
            UnlockReleaseBuffer(old0);
            UnlockReleaseBuffer(held);
        }

        // An all-visible later page is taken only once its map page is pinned.
        RelationOpenSmgr(t.rel())->targetBlock = 2;
        PageSetAllVisible(BufferGetPage(page2));
        Buffer old = ReadBuffer(t.rel(), 0);
        LockBuffer(old, CONTENT_EXCLUSIVE);
        Buffer vm = InvalidBuffer;
        bool pinned = false;
        EXPECT_EQ(RelationGetLaterBufferForUpdate(t.rel(), 100, 0, nullptr, &vm, &pinned), InvalidBuffer);
        EXPECT_EQ(vm, InvalidBuffer) << "no map page is read with the old page locked";
        EXPECT_EQ(LWLocksHeldCount(), 1);
        LockBuffer(old, CONTENT_UNLOCK);
        visibilitymap_pin(t.rel(), 2, &vm);
        LockBuffer(old, CONTENT_EXCLUSIVE);
        Buffer got = RelationGetLaterBufferForUpdate(t.rel(), 100, 0, nullptr, &vm, &pinned);
        EXPECT_EQ(got, page2);
        EXPECT_TRUE(pinned);
        if (got != InvalidBuffer)
            UnlockReleaseBuffer(got);
        UnlockReleaseBuffer(old);
        ReleaseBuffer(vm);
        PageClearAllVisible(BufferGetPage(page2));

        // A kept page is the one tried, whatever the relation's target, under the state's pin alone;
        // refused, it stays pinned by the state only.
        BulkInsertState state = GetUpdateTargetState();
        state->current_buf = ReadBuffer(t.rel(), 2);
        RelationOpenSmgr(t.rel())->targetBlock = 1;
        old = ReadBuffer(t.rel(), 0);
        LockBuffer(old, CONTENT_EXCLUSIVE);
        vm = InvalidBuffer;
        pinned = true;
        EXPECT_EQ(RelationGetLaterBufferForUpdate(t.rel(), fits + 1, 0, state, &vm, &pinned), InvalidBuffer);
        EXPECT_EQ(LWLocksHeldCount(), 1);
        EXPECT_EQ(PrivateRefCount[page2 - 1], page2_pins + 1);
        got = RelationGetLaterBufferForUpdate(t.rel(), 100, 0, state, &vm, &pinned);
        EXPECT_EQ(got, page2);
        EXPECT_FALSE(pinned);
        EXPECT_EQ(LWLocksHeldCount(), 2);
        EXPECT_EQ(PrivateRefCount[page2 - 1], page2_pins + 1);
        EXPECT_EQ(RelationOpenSmgr(t.rel())->targetBlock, 2u);
        if (got != InvalidBuffer)
            LockBuffer(got, CONTENT_UNLOCK);
        UnlockReleaseBuffer(old);
        FreeBulkInsertState(state);
        EXPECT_EQ(PrivateRefCount[page2 - 1], page2_pins);

        // The fillfactor's reserve: a row that with it would pass the largest row is never placed this
        // way, though the empty target page (8164 bytes free) has room for both rows of each pair.
        struct Reserve {
            int fillfactor;
            Size fits, past; // row plus reserve at 8160 or below, and past it
        };
        const Reserve reserves[] = {
            {50, 4064, 4065}, // reserve 4096: 4064 + 4096 = 8160 exactly; 4065 rounds to 4072
            {10, 784, 785},   // reserve 7372: 784 + 7372 = 8156; 785 rounds to 792, 8164
        };
        for (const Reserve &r : reserves) {
            SCOPED_TRACE(r.fillfactor);
            HeapTestTable u(Oid(16512 + r.fillfactor));
            u.set_fillfactor(r.fillfactor);
            simple_heap_insert(u.rel(), u.row(0, 3000));
            Buffer vm_u = InvalidBuffer;
            UnlockReleaseBuffer(RelationGetBufferForTuple(u.rel(), 8000, InvalidBuffer, 0, nullptr, &vm_u, nullptr));
            ASSERT_EQ(RelationGetNumberOfBlocks(u.rel()), 2u); // block 1, empty, the target
            for (Size len : {r.fits, r.past}) {
                SCOPED_TRACE(len);
                Buffer old_u = ReadBuffer(u.rel(), 0);
                LockBuffer(old_u, CONTENT_EXCLUSIVE);
                bool pinned_u = false;
                Buffer got_u = RelationGetLaterBufferForUpdate(u.rel(), len, 0, nullptr, &vm_u, &pinned_u);
                EXPECT_EQ(got_u != InvalidBuffer, len == r.fits);
                if (got_u != InvalidBuffer)
                    UnlockReleaseBuffer(got_u);
                UnlockReleaseBuffer(old_u);
            }
        }
        ReleaseBuffer(page2);
    });
}

// When the map page of the other page must be pinned after both pages were
// locked, they are unlocked and locked again: in ascending block order, also
// when the buffer numbers run the other way (the other order could deadlock
// with a backend that locks the lower block first).
TEST_F(PageChoice, TwoPagesLockedAgainForAMapPinAreTakenInBlockOrder)
{
    in_backend([] {
        HeapTestTable t;
        for (int i = 0; i < 15; i++) // seven 1000-byte rows fill a page: pages 0 to 2, the last with one row
            simple_heap_insert(t.rel(), t.row(i, 1000));
        ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 3u);
        // Read the two pages again into fresh buffers, in whichever order gives page 2 the lower number.
        Buffer old_page = InvalidBuffer, target = InvalidBuffer;
        for (bool later_first : {true, false}) {
            FlushRelationBuffers(t.rel());
            DropRelFileNodeBuffers(SmgrKey{t.rel()->rd_node, -1}, MAIN_FORKNUM, 0);
            if (later_first) {
                target = ReadBuffer(t.rel(), 2);
                old_page = ReadBuffer(t.rel(), 0);
            } else {
                old_page = ReadBuffer(t.rel(), 0);
                target = ReadBuffer(t.rel(), 2);
            }
            if (target < old_page)
                break;
            ReleaseBuffer(old_page);
            ReleaseBuffer(target);
        }
        ASSERT_LT(target, old_page) << "no read order put the later page in the lower buffer";
        ReleaseBuffer(target);
        // The old page is all-visible and its map page is not pinned yet: found only under the locks.
        LockBuffer(old_page, CONTENT_EXCLUSIVE);
        PageSetAllVisible(BufferGetPage(old_page));
        LockBuffer(old_page, CONTENT_UNLOCK);

        RelationOpenSmgr(t.rel())->targetBlock = 2;
        Buffer vm = InvalidBuffer, vm_other = InvalidBuffer;
        Buffer got = RelationGetBufferForTuple(t.rel(), 100, old_page, 0, nullptr, &vm, &vm_other);
        ASSERT_EQ(got, target);
        EXPECT_NE(vm_other, InvalidBuffer) << "the old page's map page was pinned";
        ASSERT_EQ(LWLocksHeldCount(), 2);
        EXPECT_EQ(LWLockHeldAt(0), GetBufferDescriptor(old_page - 1)->contentLock) << "block 0 first";
        EXPECT_EQ(LWLockHeldAt(1), GetBufferDescriptor(target - 1)->contentLock);

        PageClearAllVisible(BufferGetPage(old_page));
        UnlockReleaseBuffer(got);
        UnlockReleaseBuffer(old_page);
        if (vm_other != InvalidBuffer)
            ReleaseBuffer(vm_other);
        if (vm != InvalidBuffer)
            ReleaseBuffer(vm);
        EXPECT_EQ(LWLocksHeldCount(), 0);
    });
}

// After a load that skipped the log, heap_sync puts the table's pages and its TOAST table's on disk.
TEST_F(PageChoice, HeapSyncWritesTheTableAndItsToastTable)
{
    in_backend([] {
        HeapTestTable alone(16541);
        heap_insert(alone.rel(), alone.row(1), 0, HEAP_INSERT_SKIP_WAL, nullptr);
        heap_sync(alone.rel()); // no TOAST table to open

        HeapTestTable t;
        HeapTestTable toast(16540, 't', "toast");
        t.rel()->rd_rel->reltoastrelid = 16540;
        heap_insert(t.rel(), t.row(1), 0, HEAP_INSERT_SKIP_WAL, nullptr);
        heap_insert(toast.rel(), toast.row(2), 0, HEAP_INSERT_SKIP_WAL, nullptr);
        auto on_disk_is_new = [](Relation rel) {
            alignas(8) char page[BLCKSZ];
            smgrread(smgropen(rel->rd_node, -1), MAIN_FORKNUM, 0, page);
            return PageIsNew(page);
        };
        ASSERT_TRUE(on_disk_is_new(t.rel()));
        ASSERT_TRUE(on_disk_is_new(toast.rel()));
        heap_sync(t.rel());
        EXPECT_FALSE(on_disk_is_new(t.rel()));
        EXPECT_FALSE(on_disk_is_new(toast.rel()));
    });
}

} // namespace
