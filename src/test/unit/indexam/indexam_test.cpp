// The generic index interface over the test access method: opening, the
// entry points reached through the access-method row and cached in the
// descriptor, the walk along the HOT chain an entry points to, dead chains
// reported back to the method, and the support-procedure lookups.
#include "indexam/indexam_fixture.h"

#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "storage/lock.h"
#include "support/report_recorder.h"
#include "utils/snapmgr.h"

namespace {

class IndexInterface : public IndexAmSuite<IndexInterface> {};

// The column a of every tuple the scan returns, in order.
std::vector<int32> read_all(IndexScanDesc scan, TupleDesc desc, ScanDirectionKind direction = ScanDirectionKind::Forward)
{
    std::vector<int32> out;
    while (HeapTuple tup = index_getnext(scan, direction))
        out.push_back(HeapTestTable::a_of(tup, desc));
    return out;
}

IndexScanDesc begin(IndexedTable &t, Snapshot snapshot, int nkeys = 0, ScanKey keys = nullptr)
{
    IndexScanDesc scan = index_beginscan(t.heap(), t.index(), snapshot, nkeys, 0);
    index_rescan(scan, keys, nkeys, nullptr, 0);
    return scan;
}

TEST_F(IndexInterface, OpeningRefusesOtherRelationsAndClosingReleasesTheLockByMode)
{
    in_backend([] {
        IndexedTable t;
        auto err = catch_error([] { index_open(kHeapOid, AccessShareLock); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "\"t\" is not an index");
        EXPECT_EQ(err->sqlstate_text(), "42809");

        LockTag tag;
        SetLockTag(tag, MyDatabaseId, kIndexOid, 0, 0, LOCKTAG_RELATION);
        ReportRecorder quiet; // releasing a lock not held warns
        Relation index = index_open(kIndexOid, AccessShareLock);
        EXPECT_EQ(index, t.index());
        EXPECT_EQ(index->rd_refcnt, 1);
        index_close(index, NoLock);
        EXPECT_EQ(index->rd_refcnt, 0);
        EXPECT_TRUE(LockRelease(&tag, AccessShareLock, false)) << "NoLock keeps the lock";

        index = index_open(kIndexOid, AccessShareLock);
        index_close(index, AccessShareLock);
        EXPECT_FALSE(LockRelease(&tag, AccessShareLock, false)) << "the lock was released";
    });
}

TEST_F(IndexInterface, EntriesAreResolvedFromTheRowOnceAndKeptInTheIndexContext)
{
    in_backend([] {
        IndexedTable t;
        HeapTuple row = t.table().row(7);
        simple_heap_insert(t.heap(), row);
        Datum value = Int32GetDatum(7);
        bool isnull = false;
        for (UniqueCheckMode mode : {UNIQUE_CHECK_EXISTING, UNIQUE_CHECK_YES}) {
            t.state().insert_answer = mode == UNIQUE_CHECK_YES;
            EXPECT_EQ(index_insert(t.index(), &value, &isnull, &row->t_self, t.heap(), mode), mode == UNIQUE_CHECK_YES);
            EXPECT_EQ(t.state().last_check, mode);
        }
        EXPECT_EQ(t.state().last_heap, t.heap());
        EXPECT_EQ(t.state().last_collation, InvalidOid);
        ASSERT_EQ(t.state().count, 2);
        EXPECT_TRUE(ItemPointerEquals(&t.state().entries[0].tid, &row->t_self));
        EXPECT_EQ(DatumGetInt32(t.state().entries[0].values[0]), 7);

        const ResolvedFunction &slot = t.index()->rd_aminfo->aminsert;
        EXPECT_EQ(slot.function_oid, kTestAmInsert);
        EXPECT_EQ(slot.context, t.index()->rd_indexcxt);
        // Once resolved, the row is not read again.
        t.index()->rd_am->aminsert = InvalidOid;
        EXPECT_TRUE(index_insert(t.index(), &value, &isnull, &row->t_self, t.heap(), UNIQUE_CHECK_NO));
        EXPECT_EQ(t.state().count, 3);
    });
}

TEST_F(IndexInterface, AnEntryMissingFromTheRowIsAnInvalidRegproc)
{
    in_backend([] {
        struct Case {
            RegProcedure FormData_qx_am::*column;
            const char *name;
            std::function<void(IndexedTable &, IndexScanDesc)> call;
        };
        const Case cases[] = {
            {&FormData_qx_am::aminsert, "aminsert",
             [](IndexedTable &t, IndexScanDesc) { t.insert(1); }},
            {&FormData_qx_am::ambeginscan, "ambeginscan",
             [](IndexedTable &t, IndexScanDesc) { index_beginscan(t.heap(), t.index(), take_mvcc(), 0, 0); }},
            {&FormData_qx_am::amrescan, "amrescan",
             [](IndexedTable &, IndexScanDesc scan) { index_rescan(scan, nullptr, 0, nullptr, 0); }},
            {&FormData_qx_am::amgettuple, "amgettuple",
             [](IndexedTable &, IndexScanDesc scan) { index_getnext_tid(scan, ScanDirectionKind::Forward); }},
            {&FormData_qx_am::amgetbitmap, "amgetbitmap",
             [](IndexedTable &, IndexScanDesc scan) { index_getbitmap(scan, tbm_create(1 << 20)); }},
            {&FormData_qx_am::amendscan, "amendscan", [](IndexedTable &, IndexScanDesc scan) { index_endscan(scan); }},
            {&FormData_qx_am::ammarkpos, "ammarkpos", [](IndexedTable &, IndexScanDesc scan) { index_markpos(scan); }},
            {&FormData_qx_am::amrestrpos, "amrestrpos",
             [](IndexedTable &, IndexScanDesc scan) { index_restrpos(scan); }},
            {&FormData_qx_am::ambulkdelete, "ambulkdelete",
             [](IndexedTable &t, IndexScanDesc) {
                 IndexVacuumParams params{t.index(), false, false, 0, 0, nullptr};
                 index_bulk_delete(&params, nullptr, [](ItemPointer, void *) { return false; }, nullptr);
             }},
            {&FormData_qx_am::amvacuumcleanup, "amvacuumcleanup",
             [](IndexedTable &t, IndexScanDesc) {
                 IndexVacuumParams params{t.index(), false, false, 0, 0, nullptr};
                 index_vacuum_cleanup(&params, nullptr);
             }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            IndexedTable t;
            IndexScanDesc scan = nullptr;
            if (c.column != &FormData_qx_am::ambeginscan) {
                scan = index_beginscan(t.heap(), t.index(), take_mvcc(), 0, 0);
                // Only what is called before the row changes is resolved.
                if (c.column != &FormData_qx_am::amrescan)
                    index_rescan(scan, nullptr, 0, nullptr, 0);
            }
            t.index()->rd_am->*c.column = InvalidOid;
            auto err = catch_error([&] { c.call(t, scan); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, std::string("invalid ") + c.name + " regproc");
            EXPECT_EQ(err->sqlstate_text(), "XX000");
        }
    });
}

TEST_F(IndexInterface, CanReturnAsksTheMethodOnlyWhenItHasTheEntry)
{
    in_backend([] {
        IndexedTable t;
        EXPECT_FALSE(index_can_return(t.index())); // the method answers: no entries yet
        t.insert(1);
        EXPECT_TRUE(index_can_return(t.index()));
        t.index()->rd_am->amcanreturn = InvalidOid;
        t.index()->rd_aminfo->amcanreturn = ResolvedFunction{};
        EXPECT_FALSE(index_can_return(t.index()));
    });
}

// One row updated twice on its page: one index entry at the chain's root, three versions.
struct HotChain {
    explicit HotChain(IndexedTable &t)
    {
        HeapTuple v1 = t.insert(1);
        advance_command_counter_to(1);
        HeapTuple v2 = t.table().row(2);
        simple_heap_update(t.heap(), &v1->t_self, v2);
        advance_command_counter_to(2);
        HeapTuple v3 = t.table().row(3);
        simple_heap_update(t.heap(), &v2->t_self, v3);
        EXPECT_TRUE(HeapTupleHeaderIsHeapOnly(v3->t_data));
        advance_command_counter_to(3);
    }
};

TEST_F(IndexInterface, AnMvccScanReturnsTheOneVisibleMemberOfEachChain)
{
    in_backend([] {
        IndexedTable t;
        HotChain chain(t);
        for (CommandId cid : {CommandId(1), CommandId(2), CommandId(3)}) {
            t.state().gettuple_calls = 0;
            IndexScanDesc scan = begin(t, take_mvcc(cid));
            EXPECT_EQ(scan->keys, nullptr);
            EXPECT_EQ(scan->orderby_keys, nullptr);
            EXPECT_EQ(read_all(scan, t.table().desc()), std::vector<int32>({int32(cid)}));
            EXPECT_EQ(t.state().gettuple_calls, 2);
            // The end of the scan gave back the heap page.
            EXPECT_EQ(scan->heap_buffer, InvalidBuffer);
            EXPECT_EQ(t.index()->rd_refcnt, 1);
            index_endscan(scan);
            EXPECT_EQ(t.index()->rd_refcnt, 0);
        }
    });
}

TEST_F(IndexInterface, AScanHandleHasRoomForExactlyTheKeysItWasBegunWith)
{
    in_backend([] {
        IndexedTable t;
        IndexScanDesc scan = index_beginscan(t.heap(), t.index(), SnapshotAny, 2, 1);
        EXPECT_EQ(scan->key_count, 2);
        EXPECT_EQ(scan->orderby_count, 1);
        EXPECT_NE(scan->keys, nullptr);
        EXPECT_NE(scan->orderby_keys, nullptr);
        EXPECT_EQ(scan->heap_relation, t.heap());
        EXPECT_EQ(scan->snapshot, SnapshotAny);
        EXPECT_EQ(scan->heap_buffer, InvalidBuffer);
        EXPECT_FALSE(ItemPointerIsValid(&scan->heap_tuple.t_self));
        // Outside recovery the method may skip entries marked killed.
        EXPECT_FALSE(scan->started_in_recovery);
        EXPECT_TRUE(scan->ignore_killed);
        index_endscan(scan);
    });
}

TEST_F(IndexInterface, OtherSnapshotsGetEveryVisibleMemberBeforeTheNextEntry)
{
    in_backend([] {
        IndexedTable t;
        HotChain chain(t);
        t.insert(9);
        IndexScanDesc scan = begin(t, SnapshotAny);
        std::vector<int32> seen;
        std::vector<int> calls;
        while (HeapTuple tup = index_getnext(scan, ScanDirectionKind::Forward)) {
            seen.push_back(HeapTestTable::a_of(tup, t.table().desc()));
            calls.push_back(t.state().gettuple_calls);
            EXPECT_TRUE(scan->continue_hot);
            EXPECT_NE(scan->heap_buffer, InvalidBuffer);
        }
        EXPECT_EQ(seen, std::vector<int32>({1, 2, 3, 9}));
        EXPECT_EQ(calls, std::vector<int>({1, 1, 1, 2}));

        // A restart mid-chain ends the walk and gives back the heap page.
        index_rescan(scan, nullptr, 0, nullptr, 0);
        ASSERT_NE(index_getnext(scan, ScanDirectionKind::Forward), nullptr);
        ASSERT_TRUE(scan->continue_hot);
        index_rescan(scan, nullptr, 0, nullptr, 0);
        EXPECT_FALSE(scan->continue_hot);
        EXPECT_EQ(scan->heap_buffer, InvalidBuffer);
        EXPECT_EQ(read_all(scan, t.table().desc()), std::vector<int32>({1, 2, 3, 9}));
        index_endscan(scan);
    });
}

// Rows 1 and 2 with entries; row 1 deleted by a committed transaction that no one can see past.
void fill_with_dead_row(IndexedTable &t)
{
    HeapTuple doomed = t.insert(1);
    t.insert(2);
    advance_command_counter_to(1);
    simple_heap_delete(t.heap(), &doomed->t_self);
    CommitTransactionCommand();
    // Commit hints, which tell that the chain is dead, wait for the commit record to be on disk.
    XLogFlush(GetXLogInsertRecPtr());
    StartTransactionCommand();
}

TEST_F(IndexInterface, AnEntryWhoseChainIsDeadIsKilledOnTheNextStep)
{
    in_backend([] {
        IndexedTable t;
        fill_with_dead_row(t);
        IndexScanDesc scan = begin(t, take_mvcc());
        EXPECT_EQ(index_getnext(scan, ScanDirectionKind::Forward) != nullptr, true);
        // The dead entry was reported on the step that found row 2, and the flag consumed.
        EXPECT_TRUE(t.state().kill_prior_seen);
        EXPECT_FALSE(scan->kill_prior);
        EXPECT_EQ(t.state().killed_by_scans, 1);
        EXPECT_TRUE(t.state().entries[0].killed);
        index_endscan(scan);

        // A later scan skips the killed entry: one step finds row 2 at once.
        t.state().gettuple_calls = 0;
        scan = begin(t, take_mvcc());
        EXPECT_EQ(read_all(scan, t.table().desc()), std::vector<int32>({2}));
        EXPECT_EQ(t.state().killed_by_scans, 1);
        EXPECT_EQ(t.state().gettuple_calls, 2);
        index_endscan(scan);
    });
}

TEST_F(IndexInterface, NoEntryIsKilledByATransactionThatStartedInRecovery)
{
    in_backend([] {
        IndexedTable t;
        fill_with_dead_row(t);
        IndexScanDesc scan = begin(t, take_mvcc());
        scan->started_in_recovery = true;
        scan->ignore_killed = false;
        EXPECT_EQ(read_all(scan, t.table().desc()), std::vector<int32>({2}));
        EXPECT_EQ(t.state().killed_by_scans, 0);
        index_endscan(scan);
    });
}

TEST_F(IndexInterface, RestartsAndRestoresDropAPendingKill)
{
    in_backend([] {
        IndexedTable t;
        fill_with_dead_row(t);
        IndexScanDesc scan = begin(t, take_mvcc());
        ASSERT_EQ(index_getnext_tid(scan, ScanDirectionKind::Forward) != nullptr, true);
        index_markpos(scan);
        EXPECT_EQ(index_fetch_heap(scan), nullptr);
        EXPECT_TRUE(scan->kill_prior);
        index_restrpos(scan);
        EXPECT_FALSE(scan->kill_prior);
        // Back at the marked (dead) entry; the next step reaches row 2 without killing anything.
        ASSERT_NE(index_getnext_tid(scan, ScanDirectionKind::Forward), nullptr);
        EXPECT_FALSE(t.state().kill_prior_seen);
        HeapTuple tup = index_fetch_heap(scan);
        ASSERT_NE(tup, nullptr);
        EXPECT_EQ(HeapTestTable::a_of(tup, t.table().desc()), 2);

        index_rescan(scan, nullptr, 0, nullptr, 0);
        ASSERT_NE(index_getnext_tid(scan, ScanDirectionKind::Forward), nullptr);
        EXPECT_EQ(index_fetch_heap(scan), nullptr);
        EXPECT_TRUE(scan->kill_prior);
        index_rescan(scan, nullptr, 0, nullptr, 0);
        EXPECT_FALSE(scan->kill_prior);
        ASSERT_NE(index_getnext_tid(scan, ScanDirectionKind::Forward), nullptr);
        EXPECT_FALSE(t.state().kill_prior_seen);
        EXPECT_EQ(t.state().killed_by_scans, 0);
        index_endscan(scan);
    });
}

TEST_F(IndexInterface, AFullHeapPageIsPrunedWhenTheScanFirstReadsIt)
{
    in_backend([] {
        IndexedTable t;
        // A page nearly full of wide rows, the first of them deleted; only the last one is indexed.
        HeapTuple doomed = t.table().row(1, 700);
        simple_heap_insert(t.heap(), doomed);
        HeapTuple last = nullptr;
        for (int32 a = 2; a <= 11; a++) {
            last = t.table().row(a, 700);
            simple_heap_insert(t.heap(), last);
        }
        ASSERT_EQ(ItemPointerGetBlockNumber(&last->t_self), 0u);
        t.index_entry(last);
        advance_command_counter_to(1);
        simple_heap_delete(t.heap(), &doomed->t_self);
        CommitTransactionCommand();
        XLogFlush(GetXLogInsertRecPtr());
        StartTransactionCommand();

        IndexScanDesc scan = begin(t, take_mvcc());
        HeapTuple tup = index_getnext(scan, ScanDirectionKind::Forward);
        ASSERT_NE(tup, nullptr);
        EXPECT_EQ(HeapTestTable::a_of(tup, t.table().desc()), 11);
        Page page = BufferGetPage(scan->heap_buffer);
        EXPECT_FALSE(ItemIdIsNormal(PageGetItemId(page, ItemPointerGetOffsetNumber(&doomed->t_self))))
            << "the deleted row was pruned away on the first visit";
        index_endscan(scan);
    });
}

TEST_F(IndexInterface, BitmapScansCollectTheMatchingIdentifiers)
{
    in_backend([] {
        IndexedTable t;
        HeapTuple one = t.insert(1);
        t.insert(2);
        HeapTuple again = t.insert(1);
        IndexScanDesc scan = index_beginscan_bitmap(t.index(), SnapshotAny, 1);
        EXPECT_EQ(scan->heap_relation, nullptr);
        EXPECT_EQ(scan->snapshot, SnapshotAny);
        ScanKeyData key = int4_equals(1, 1);
        index_rescan(scan, &key, 1, nullptr, 0);
        scan->kill_prior = true;
        TIDBitmap *bitmap = tbm_create(1 << 20);
        EXPECT_EQ(index_getbitmap(scan, bitmap), 2);
        EXPECT_FALSE(scan->kill_prior);
        TidBitmapIterator *it = tbm_begin_iterate(bitmap);
        TidBitmapPage *page = tbm_iterate(it);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->tuple_count, 2);
        EXPECT_EQ(page->offsets[0], ItemPointerGetOffsetNumber(&one->t_self));
        EXPECT_EQ(page->offsets[1], ItemPointerGetOffsetNumber(&again->t_self));
        tbm_end_iterate(it);
        index_endscan(scan);
    });
}

TEST_F(IndexInterface, BulkDeleteAndCleanupPassTheCallbackAndStatistics)
{
    in_backend([] {
        IndexedTable t;
        HeapTuple gone = t.insert(1);
        t.insert(2);
        IndexVacuumParams params{t.index(), false, false, 0, 2, nullptr};
        struct Target {
            ItemPointerData tid;
            int calls;
        } target{gone->t_self, 0};
        auto callback = [](ItemPointer tid, void *state) {
            auto *target = static_cast<Target *>(state);
            target->calls++;
            return ItemPointerEquals(tid, &target->tid);
        };
        IndexVacuumResult *stats = index_bulk_delete(&params, nullptr, callback, &target);
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(target.calls, 2);
        EXPECT_EQ(stats->tuples_removed, 1);
        EXPECT_EQ(stats->num_index_tuples, 1);
        EXPECT_EQ(t.state().count, 1);
        // The statistics record goes on to the next call.
        EXPECT_EQ(index_bulk_delete(&params, stats, callback, &target), stats);
        EXPECT_EQ(index_vacuum_cleanup(&params, stats), stats);
        EXPECT_EQ(stats->num_pages, 1u);
        EXPECT_EQ(index_vacuum_cleanup(&params, nullptr), nullptr);
    });
}

TEST_F(IndexInterface, SupportProceduresAreFoundByColumnAndNumber)
{
    in_backend([] {
        IndexedTable t({1, 2});
        t.index_fixture().set_support(2, 1, kInt4EqProc);
        t.index_fixture().set_support(1, 2, 66); // int4lt
        EXPECT_EQ(index_getprocid(t.index(), 2, 1), kInt4EqProc);
        EXPECT_EQ(index_getprocid(t.index(), 1, 2), 66u);
        EXPECT_EQ(index_getprocid(t.index(), 1, 1), InvalidOid);
        EXPECT_EQ(index_getprocid(t.index(), 2, 2), InvalidOid);

        ResolvedFunction *eq = index_getprocinfo(t.index(), 2, 1);
        EXPECT_EQ(eq->function_oid, kInt4EqProc);
        EXPECT_EQ(eq->context, t.index()->rd_indexcxt);
        EXPECT_EQ(index_getprocinfo(t.index(), 2, 1), eq);
        EXPECT_TRUE(DatumGetBool(FunctionCall2(eq, Int32GetDatum(4), Int32GetDatum(4))));
        EXPECT_EQ(index_getprocinfo(t.index(), 1, 2)->function_oid, 66u);

        auto err = catch_error([&] { index_getprocinfo(t.index(), 2, 2); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "missing support function 2 for attribute 2 of index \"t_idx\"");
        EXPECT_EQ(err->sqlstate_text(), "XX000");
    });
}

} // namespace
