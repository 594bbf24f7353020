// The B-tree's entry points reached through its access-method row: a build
// over a heap, a unique build with a duplicate, insertion, scans in both
// directions, bitmap scans, mark and restore within and across pages, the
// empty build of the init fork, and options.
#include "nbtbuild/btree_build_index.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "nodes/execnodes.h"
#include "nodes/tidbitmap.h"
#include "storage/smgr.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/varlena.h"

#include <algorithm>
#include <map>

namespace {

using BtreeEntryPoints = HeapBackendTest;
// Tests whose B-tree code reads the catalog (key descriptions, array keys' comparison procedures).
class BtreeEntryPointsOverCatalogs : public BtreeTemplate1Test<BtreeEntryPointsOverCatalogs> {};

// A scan key carries the OID of the comparison function, not of the operator, so these name int4ge
// and int4eq themselves.
constexpr Oid kInt4GeOid = F_INT4GE;
constexpr Oid kInt4EqOid = F_INT4EQ;

// A heap of rows a = 0 .. n-1 (in a shuffled order) and its B-tree index; tid_of maps keys to rows.
struct IndexedTable {
    BuildTestIndex idx;
    // Only the constructor fills this. A test that inserts a row later and then reads it through
    // scan_keys must add its position here, or key_of reports a failure.
    std::map<int32, ItemPointerData> tid_of;

    explicit IndexedTable(int n, Oid relNode = 16950) : idx(relNode)
    {
        std::vector<int32> keys(static_cast<size_t>(n));
        // The step 7919 is prime, so every key from 0 to n-1 comes up exactly once as long as n is
        // not a multiple of it. With n = 3000 the keys start 0, 1919, 838, 2757, so the build gets
        // unsorted input and has to order it itself.
        for (int i = 0; i < n; i++)
            keys[size_t(i)] = (i * 7919) % n;
        for (int32 k : keys) {
            HeapTuple row = idx.heap().row(k);
            simple_heap_insert(idx.heap().rel(), row);
            // The row's position is known only after the insertion, which stores it in t_self.
            tid_of[k] = row->t_self;
        }
        // Ends the command, so that later commands of the same transaction see these rows. Without
        // it a test could not delete one of them again.
        CommandCounterIncrement();
    }

    Relation heap() { return idx.heap().rel(); }
    Relation index() { return idx.rel(); }

    // Builds through the function OID in the access-method row, the way a generic caller reaches
    // it, so a wrong ambuild entry or argument order shows up here. Uniqueness travels in the
    // IndexInfo and not in the index relation.
    IndexBuildCounts *build(bool unique = false)
    {
        IndexInfo *info = makeNode(IndexInfo);
        info->ii_NumIndexAttrs = 1;
        info->ii_KeyAttrNumbers = static_cast<int16 *>(palloc(sizeof(int16)));
        info->ii_KeyAttrNumbers[0] = 1;
        info->ii_Unique = unique;
        ResolvedFunction finfo;
        fmgr_info(index()->rd_am->ambuild, &finfo);
        return reinterpret_cast<IndexBuildCounts *>(DatumGetPointer(FunctionCall3Coll(
            &finfo, InvalidOid, PointerGetDatum(heap()), PointerGetDatum(index()), PointerGetDatum(info))));
    }

    // Maps an index entry's heap position back to its key by a linear search. An unknown position
    // records a failure and gives -1, which no row has as its key, so the caller's comparison
    // fails too and the test goes on.
    int32 key_of(ItemPointer tid)
    {
        for (auto &[k, t] : tid_of)
            if (ItemPointerEquals(&t, tid))
                return k;
        ADD_FAILURE() << "no row at the entry's position";
        return -1;
    }
};

std::vector<int32> scan_keys(IndexedTable &t, IndexScanDesc scan, ScanDirectionKind dir, int limit = INT32_MAX)
{
    std::vector<int32> out;
    ItemPointer tid;
    // The limit is tested before the fetch, so the scan stays on the last entry returned and a
    // later call goes on right after it. The mark and restore test depends on this; fetching first
    // would lose one entry per call.
    while (int(out.size()) < limit && (tid = index_getnext_tid(scan, dir)) != nullptr)
        out.push_back(t.key_of(tid));
    return out;
}

TEST_F(BtreeEntryPoints, BuildOverTheHeapIndexesEveryRowAndRefusesASecondBuild)
{
    in_backend([] {
        IndexedTable t(3000);
        IndexBuildCounts *counts = t.build();
        EXPECT_EQ(counts->heap_tuples, 3000.0);
        EXPECT_EQ(counts->index_tuples, 3000.0);
        TreeShape shape = check_tree(t.index());
        ASSERT_EQ(shape.entries.size(), 3000u);
        // The keys are 0 to 2999 without gaps, so the entry at place i must have key i and point
        // to the row stored under that key.
        for (size_t i = 0; i < shape.entries.size(); i++) {
            ASSERT_EQ(*shape.entries[i].key, int32(i));
            ItemPointerData tid;
            ItemPointerSet(&tid, shape.entries[i].block, shape.entries[i].offset);
            EXPECT_TRUE(ItemPointerEquals(&tid, &t.tid_of[int32(i)])) << i;
        }
        // The first build left blocks in the main fork, and a build accepts only an empty one.
        auto err = catch_error([&] { t.build(); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "index \"b_idx\" already contains data");
    });
}

TEST_F(BtreeEntryPointsOverCatalogs, UniqueBuildOverAHeapWithADuplicateFails)
{
    in_backend([] {
        IndexedTable t(100);
        // Key 42 is already among 0 to 99. This second row is left out of tid_of, as no scan here
        // looks it up.
        simple_heap_insert(t.heap(), t.idx.heap().row(42));
        CommandCounterIncrement();
        auto err = catch_error([&] { t.build(true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "23505");
        EXPECT_EQ(err->message, "could not create unique index \"b_idx\"");
        EXPECT_EQ(err->detail, "Key (a)=(42) is duplicated.");
    });
}

TEST_F(BtreeEntryPoints, DeletedRowsGoToTheDeadSpoolOfAUniqueBuildOnly)
{
    in_backend([] {
        // A row deleted by the running transaction is still indexed, but is not alive.
        for (bool unique : {true, false}) {
            // Each round needs its own file number, because a build refuses an index that has
            // data. The heap takes the index's number plus 1000, here 17970 and 17971.
            IndexedTable t(50, unique ? 16970 : 16971);
            simple_heap_delete(t.heap(), &t.tid_of[42]);
            // The new row repeats the deleted row's key, so the unique build succeeds only if the
            // deleted one is kept out of the duplicate check.
            HeapTuple again = t.idx.heap().row(42);
            simple_heap_insert(t.heap(), again);
            CommandCounterIncrement();
            auto err = catch_error([&] {
                IndexBuildCounts *counts = t.build(unique);
                // 50 original rows plus the new one: the deleted row counts as an index entry too.
                EXPECT_EQ(counts->index_tuples, 51.0);
            });
            // The message is evaluated only when the expectation fails, which is when err holds a
            // value.
            EXPECT_FALSE(err.has_value()) << err->message;
            TreeShape shape = check_tree(t.index());
            ASSERT_EQ(shape.entries.size(), 51u) << unique;
            // Keys 0 to 41 take places 0 to 41, so the two entries with key 42 stand at 42 and 43.
            EXPECT_EQ(*shape.entries[42].key, 42);
            EXPECT_EQ(*shape.entries[43].key, 42);
        }
    });
}

TEST_F(BtreeEntryPointsOverCatalogs, InsertAndScanThroughTheGenericInterface)
{
    in_backend([] {
        IndexedTable t(2000);
        t.build();
        // Entries inserted after the build, through btinsert.
        for (int32 k : {5000, 2500, 4000}) {
            HeapTuple row = t.idx.heap().row(k);
            simple_heap_insert(t.heap(), row);
            // Without this, scan_keys could not turn the new entry's position back into its key.
            t.tid_of[k] = row->t_self;
            Datum value = Int32GetDatum(k);
            bool isnull = false;
            index_insert(t.index(), &value, &isnull, &row->t_self, t.heap(), UNIQUE_CHECK_NO);
        }
        CommandCounterIncrement();

        Snapshot snap = take_mvcc(100);
        ScanKeyData key;
        ScanKeyInit(&key, 1, BTGreaterEqualStrategyNumber, kInt4GeOid, Int32GetDatum(1990));
        IndexScanDesc scan = index_beginscan(t.heap(), t.index(), snap, 1, 0);
        // index_beginscan only sets up room for the keys; they arrive with index_rescan, which has
        // to come before the first fetch.
        index_rescan(scan, &key, 1, nullptr, 0);
        // Ten keys from the build, 1990 to 1999, and the three inserted ones in key order,
        // although they went in as 5000, 2500, 4000.
        std::vector<int32> expect{1990, 1991, 1992, 1993, 1994, 1995, 1996, 1997, 1998, 1999, 2500, 4000, 5000};
        EXPECT_EQ(scan_keys(t, scan, ScanDirectionKind::Forward), expect);
        // The B-tree decides this condition exactly, so the caller need not test the heap row
        // again.
        EXPECT_FALSE(scan->recheck);
        index_rescan(scan, &key, 1, nullptr, 0);
        std::reverse(expect.begin(), expect.end());
        EXPECT_EQ(scan_keys(t, scan, ScanDirectionKind::Backward), expect);
        // A restart without new keys keeps the old ones.
        index_rescan(scan, nullptr, 1, nullptr, 0);
        EXPECT_EQ(scan_keys(t, scan, ScanDirectionKind::Backward), expect);
        index_endscan(scan);

        // A bitmap scan counts the same matches.
        IndexScanDesc bscan = index_beginscan_bitmap(t.index(), snap, 1);
        index_rescan(bscan, &key, 1, nullptr, 0);
        TIDBitmap *tbm = tbm_create(64 * 1024);
        EXPECT_EQ(index_getbitmap(bscan, tbm), 13);
        index_endscan(bscan);

        // Every entry, across pages, without keys.
        IndexScanDesc all = index_beginscan(t.heap(), t.index(), snap, 0, 0);
        index_rescan(all, nullptr, 0, nullptr, 0);
        EXPECT_EQ(scan_keys(t, all, ScanDirectionKind::Forward).size(), 2003u);
        index_endscan(all);
        IndexScanDesc ball = index_beginscan_bitmap(t.index(), snap, 0);
        index_rescan(ball, nullptr, 0, nullptr, 0);
        EXPECT_EQ(index_getbitmap(ball, tbm_create(64 * 1024)), 2003);
        index_endscan(ball);
        EXPECT_TRUE(index_can_return(t.index()));

        // An array key: each element's matches, one element after the other, in either direction.
        Datum elems[3] = {Int32GetDatum(11), Int32GetDatum(3), Int32GetDatum(1500)};
        ScanKeyData any;
        ScanKeyEntryInitialize(&any, SK_SEARCHARRAY, 1, BTEqualStrategyNumber, InvalidOid, InvalidOid, kInt4EqOid,
                               PointerGetDatum(construct_array(elems, 3, INT4OID, 4, true, 'i')));
        IndexScanDesc ascan = index_beginscan(t.heap(), t.index(), snap, 1, 0);
        index_rescan(ascan, &any, 1, nullptr, 0);
        EXPECT_EQ(scan_keys(t, ascan, ScanDirectionKind::Forward), (std::vector<int32>{3, 11, 1500}));
        index_rescan(ascan, &any, 1, nullptr, 0);
        EXPECT_EQ(scan_keys(t, ascan, ScanDirectionKind::Backward), (std::vector<int32>{1500, 11, 3}));
        index_endscan(ascan);
        IndexScanDesc bany = index_beginscan_bitmap(t.index(), snap, 1);
        index_rescan(bany, &any, 1, nullptr, 0);
        EXPECT_EQ(index_getbitmap(bany, tbm_create(64 * 1024)), 3);
        index_endscan(bany);

        // A null array key never matches: nothing is returned, by either fetch, without reading the index.
        ScanKeyData never;
        // The array itself is null, not one of its elements. The flag says so, and the zero
        // argument is only a filler.
        ScanKeyEntryInitialize(&never, SK_SEARCHARRAY | SK_ISNULL, 1, BTEqualStrategyNumber, InvalidOid, InvalidOid,
                               kInt4EqOid, (Datum) 0);
        IndexScanDesc none = index_beginscan(t.heap(), t.index(), snap, 1, 0);
        index_rescan(none, &never, 1, nullptr, 0);
        EXPECT_EQ(index_getnext_tid(none, ScanDirectionKind::Forward), nullptr);
        // A valid current position would mean that the scan had loaded a leaf page.
        EXPECT_FALSE(BTScanPosIsValid(static_cast<BTScanOpaque>(none->am_state)->current_pos));
        index_endscan(none);
        IndexScanDesc bnone = index_beginscan_bitmap(t.index(), snap, 1);
        index_rescan(bnone, &never, 1, nullptr, 0);
        EXPECT_EQ(index_getbitmap(bnone, tbm_create(64 * 1024)), 0);
        index_endscan(bnone);
    });
}

TEST_F(BtreeEntryPoints, MarkAndRestoreOnTheSamePageAndAcrossPages)
{
    in_backend([] {
        IndexedTable t(3000);
        t.build();
        Snapshot snap = take_mvcc(100);
        IndexScanDesc scan = index_beginscan(t.heap(), t.index(), snap, 0, 0);
        index_rescan(scan, nullptr, 0, nullptr, 0);

        // Marked and restored on one page: only the item index comes back.
        EXPECT_EQ(scan_keys(t, scan, ScanDirectionKind::Forward, 3), (std::vector<int32>{0, 1, 2}));
        // The mark is on the last entry returned, key 2, so after the restore the scan goes on
        // with 3.
        index_markpos(scan);
        EXPECT_EQ(scan_keys(t, scan, ScanDirectionKind::Forward, 5), (std::vector<int32>{3, 4, 5, 6, 7}));
        index_restrpos(scan);
        EXPECT_EQ(scan_keys(t, scan, ScanDirectionKind::Forward, 2), (std::vector<int32>{3, 4}));

        // Marked, then the scan moves several pages on: restore brings back the marked page.
        index_markpos(scan);
        // The second mark is on key 4, so 1500 more entries run from 5 to 1504, far more than one
        // leaf holds.
        std::vector<int32> far = scan_keys(t, scan, ScanDirectionKind::Forward, 1500);
        EXPECT_EQ(far.back(), 1504);
        index_restrpos(scan);
        EXPECT_EQ(scan_keys(t, scan, ScanDirectionKind::Forward, 3), (std::vector<int32>{5, 6, 7}));
        // And backwards from there.
        EXPECT_EQ(scan_keys(t, scan, ScanDirectionKind::Backward, 2), (std::vector<int32>{6, 5}));
        index_endscan(scan);
    });
}

TEST_F(BtreeEntryPoints, EmptyBuildWritesTheMetaPageToTheInitFork)
{
    in_backend([] {
        BuildTestIndex idx(16960, 0, 'u');
        RelationOpenSmgr(idx.rel());
        // The init fork has to exist before ambuildempty writes its block there.
        smgrcreate(idx.rel()->rd_smgr, INIT_FORKNUM, false);
        ResolvedFunction finfo;
        fmgr_info(idx.rel()->rd_am->ambuildempty, &finfo);
        FunctionCall1Coll(&finfo, InvalidOid, PointerGetDatum(idx.rel()));
        EXPECT_EQ(smgrnblocks(idx.rel()->rd_smgr, INIT_FORKNUM), 1u);
        std::vector<char> page(BLCKSZ);
        // Reads the block through the storage manager and not through a shared buffer, so the
        // checks see what the fork itself holds.
        smgrread(idx.rel()->rd_smgr, INIT_FORKNUM, 0, page.data());
        BTMetaPage m = BTPageGetMeta(page.data());
        EXPECT_EQ(m->btm_magic, uint32(BTREE_MAGIC));
        // An empty index has no root page yet; the meta page says so with P_NONE.
        EXPECT_EQ(m->btm_root, BlockNumber(P_NONE));
        EXPECT_EQ(m->btm_level, 0u);
        EXPECT_TRUE(BTPageGetOpaque(page.data())->btpo_flags & BTP_META);
        // The main fork is untouched.
        EXPECT_EQ(smgrnblocks(idx.rel()->rd_smgr, MAIN_FORKNUM), 0u);
    });
}

TEST_F(BtreeEntryPoints, OptionsParseTheFillFactorOrGiveNull)
{
    in_backend([] {
        ResolvedFunction finfo;
        fmgr_info(btree_am_row().amoptions, &finfo);
        // The call frame is set up by hand because a null result is a valid answer here, while the
        // FunctionCall helpers raise an error on one.
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &finfo, 2, InvalidOid, nullptr, nullptr);
        // A zero datum stands for no options given. The argument is not flagged null, so the
        // function itself has to notice it.
        frame.args[0] = (Datum) 0;
        frame.arg_nulls[0] = false;
        // Asks for validation. The later calls reuse this frame, so it holds for them as well.
        frame.args[1] = BoolGetDatum(true);
        frame.arg_nulls[1] = false;
        FunctionCallInvoke(&frame);
        EXPECT_TRUE(frame.is_null);

        Datum elem = PointerGetDatum(cstring_to_text("fillfactor=60"));
        Datum array = PointerGetDatum(construct_array(&elem, 1, TEXTOID, -1, false, 'i'));
        frame.args[0] = array;
        // The previous call left the flag set, and a function returning a value does not clear it.
        // Without the reset the check below would see the old null.
        frame.is_null = false;
        Datum result = FunctionCallInvoke(&frame);
        ASSERT_FALSE(frame.is_null);
        EXPECT_EQ(reinterpret_cast<StandardRelOptions *>(DatumGetPointer(result))->fillfactor, 60);

        // Out of range with validation: the option's own error.
        Datum bad = PointerGetDatum(cstring_to_text("fillfactor=5"));
        frame.args[0] = PointerGetDatum(construct_array(&bad, 1, TEXTOID, -1, false, 'i'));
        EXPECT_TRUE(catch_error([&] { FunctionCallInvoke(&frame); }).has_value());
    });
}

} // namespace
