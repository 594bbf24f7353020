// The hash index: the layout of a new index and of its first splits, the
// bucket arithmetic, overflow pages and their reuse, the bitmap-page limit,
// inserts and equality lookups through the entry points, bulk deletion, and
// the refusal of an index that a recovery may have left behind its table.
#include "hashindex/hash_index.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/relscan.h"

#include "access/xact.h"
#include "access/reloptions.h"
#include "nodes/execnodes.h"
#include "nodes/tidbitmap.h"
#include "storage/smgr.h"
#include "support/lock_probe.h"
#include "support/report_recorder.h"
#include "support/template1_checks.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

using HashIndex = HeapBackendTest;

// Packs a row number into a tid: block n / 1000, offset n % 1000, so tid_of(9001) is block 9,
// offset 1. HashTestIndex::lookup and tid_code turn a tid back into the same number, which lets
// the tests compare plain integers. The round trip holds because the offset stays below 1000. No
// heap row has to exist at the tid.
ItemPointerData tid_of(uint32 n)
{
    ItemPointerData t;
    ItemPointerSet(&t, n / 1000, OffsetNumber(n % 1000));
    return t;
}

// Pins the on-disk layout that the block numbers in the later tests rely on: block 0 is the meta
// page, blocks 1 and 2 are buckets 0 and 1, block 3 is the bitmap page.
TEST_F(HashIndex, AnEmptyIndexHasTwoBucketsAndOneBitmapPage)
{
    in_backend([] {
        HashTestIndex idx;
        EXPECT_EQ(_hash_metapinit(idx.rel(), 0, MAIN_FORKNUM), 2u);
        HashMetaPageData m = idx.meta();
        EXPECT_EQ(m.hashm_magic, 0x06440640u);
        EXPECT_EQ(m.hashm_version, 2u);
        EXPECT_EQ(m.hashm_ntuples, 0.0);
        EXPECT_EQ(m.hashm_ffactor, 307);
        EXPECT_EQ(m.hashm_bsize, 8152);
        EXPECT_EQ(m.hashm_bmsize, 4096);
        // Agrees with the bitmap size above: 4096 bytes hold 32768 bits, which is 1 << 15.
        EXPECT_EQ(m.hashm_bmshift, 15);
        EXPECT_EQ(m.hashm_maxbucket, 1u);
        // With two buckets a hash code is masked with 3 first. A result of 2 or 3 lies past
        // maxbucket 1 and is masked again with 1, so every code lands in bucket 0 or 1.
        EXPECT_EQ(m.hashm_lowmask, 1u);
        EXPECT_EQ(m.hashm_highmask, 3u);
        EXPECT_EQ(m.hashm_ovflpoint, 1u);
        EXPECT_EQ(m.hashm_firstfree, 0u);
        // The bitmap page is itself counted as an overflow page of split point 1, which is why the
        // first real overflow page gets bit 1 and not bit 0.
        EXPECT_EQ(m.hashm_spares[1], 1u);
        EXPECT_EQ(m.hashm_spares[0] + m.hashm_spares[2], 0u);
        EXPECT_EQ(m.hashm_nmaps, 1u);
        EXPECT_EQ(m.hashm_mapp[0], 3u);
        EXPECT_EQ(RelationGetNumberOfBlocks(idx.rel()), 4u);
        EXPECT_EQ(idx.special(0).hasho_flag, LH_META_PAGE);
        for (BlockNumber blk : {1u, 2u}) {
            HashPageOpaqueData o = idx.special(blk);
            EXPECT_EQ(o.hasho_flag, LH_BUCKET_PAGE);
            // The meta page occupies block 0, so the first two buckets are shifted by one: block 1
            // holds bucket 0 and block 2 holds bucket 1.
            EXPECT_EQ(o.hasho_bucket, blk - 1);
            EXPECT_EQ(o.hasho_prevblkno, InvalidBlockNumber);
            EXPECT_EQ(o.hasho_nextblkno, InvalidBlockNumber);
            EXPECT_EQ(o.hasho_page_id, 0xFF80);
        }
        EXPECT_EQ(idx.special(3).hasho_flag, LH_BITMAP_PAGE);
        EXPECT_EQ(idx.special(3).hasho_bucket, 0xFFFFFFFFu);

        // A second creation is refused.
        auto err = catch_error([&] { _hash_metapinit(idx.rel(), 0, MAIN_FORKNUM); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cannot initialize non-empty hash index \"h_idx\"");
    });
}

// The bucket count is the estimate divided by the fill factor of 307, truncated, then rounded up
// to a power of two. 615 / 307 is just over 2 and still gives 2; 1000 / 307 truncates to 3 and
// gives 4; exactly 5 gives 8; exactly 64 stays 64.
TEST_F(HashIndex, InitialBucketCountsFollowTheEstimate)
{
    in_backend([] {
        const std::pair<double, uint32> cases[] = {{614, 2}, {615, 2}, {1000, 4}, {307 * 5.0, 8}, {307 * 64.0, 64}};
        // Each case needs storage of its own, because _hash_metapinit refuses an index that
        // already has pages.
        Oid node = 16710;
        for (auto [tuples, buckets] : cases) {
            SCOPED_TRACE(tuples);
            HashTestIndex idx(node++);
            EXPECT_EQ(_hash_metapinit(idx.rel(), tuples, MAIN_FORKNUM), buckets);
        }
    });
}

// Drives _hash_expandtable by hand, without inserting rows, and follows the meta page over three
// splits. The first and the third each open a new split point; the second uses a page that the
// first one reserved.
TEST_F(HashIndex, SplitsReserveTheirSplitPointAndWidenTheMasks)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        // Holds a pin but no lock for the whole test. Both with_meta and _hash_expandtable lock
        // the meta page themselves, so a lock kept here would collide with theirs.
        Buffer metabuf = ReadBuffer(idx.rel(), HASH_METAPAGE);
        auto split = [&] {
            // A split happens when the tuple count exceeds the fill factor times the number of
            // buckets. A billion is far beyond that for a handful of buckets, so each call finds a
            // split due.
            idx.with_meta([](HashMetaPage m) { m->hashm_ntuples = 1e9; });
            _hash_expandtable(idx.rel(), metabuf);
        };
        split(); // bucket 2 from bucket 0
        HashMetaPageData m = idx.meta();
        EXPECT_EQ(m.hashm_maxbucket, 2u);
        // A new split point starts from the overflow count of the one before it, here the single
        // bitmap page. Without that carry-over the block numbers of the new buckets would overlap
        // pages already in use.
        EXPECT_EQ(m.hashm_spares[2], 1u);
        EXPECT_EQ(m.hashm_ovflpoint, 2u);
        EXPECT_EQ(m.hashm_lowmask, 1u);
        EXPECT_EQ(m.hashm_highmask, 3u);
        // Two buckets, the meta page and the bitmap page lie in front of bucket 2, which puts it
        // at block 4.
        EXPECT_EQ(BUCKET_TO_BLKNO(&m, 2), 4u);
        EXPECT_EQ(BUCKET_TO_BLKNO(&m, 3), 5u);
        EXPECT_EQ(RelationGetNumberOfBlocks(idx.rel()), 6u) << "blocks 4 and 5 reserved after the bitmap page";
        EXPECT_EQ(idx.special(4).hasho_bucket, 2u);
        split(); // bucket 3
        split(); // bucket 4, again from bucket 0
        // meta() hands out a copy, so the values read after the first split are stale and have to
        // be fetched again.
        m = idx.meta();
        EXPECT_EQ(m.hashm_maxbucket, 4u);
        // Bucket 4 is the first one past the old high mask of 3. The old high mask becomes the low
        // mask, and the new high mask is 4 | 3 = 7.
        EXPECT_EQ(m.hashm_lowmask, 3u);
        EXPECT_EQ(m.hashm_highmask, 7u);
        EXPECT_EQ(m.hashm_ovflpoint, 3u);

        // A split that is no longer due gives up.
        idx.with_meta([](HashMetaPage m2) { m2->hashm_ntuples = 0; });
        // _hash_expandtable checks the tuple count again under its own lock. With a count of 0 it
        // returns and leaves the bucket count alone, which covers a caller whose reason to split
        // has gone by the time it gets the lock.
        _hash_expandtable(idx.rel(), metabuf);
        EXPECT_EQ(idx.meta().hashm_maxbucket, 4u);
        ReleaseBuffer(metabuf);
    });
}

// The bucket is code & highmask, or code & lowmask when that lies past maxbucket. With maxbucket
// 4, a code ending in 5 gives 5 & 7 = 5, which does not exist yet, so 5 & 3 = 1 is used: the
// bucket that will later be split to make bucket 5.
TEST_F(HashIndex, CodesPastTheLastBucketFallBackToTheLowMask)
{
    struct Case {
        uint32 code, maxbucket, highmask, lowmask, bucket;
    };
    const Case cases[] = {{0x12345670, 4, 7, 3, 0}, {0x12345674, 4, 7, 3, 4}, {0x12345675, 4, 7, 3, 1},
                          {0x12345677, 4, 7, 3, 3}, {0xFFFFFFFF, 7, 7, 3, 7}, {6, 5, 7, 3, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(_hash_hashkey2bucket(c.code, c.maxbucket, c.highmask, c.lowmask), c.bucket) << c.code;
    // _hash_log2 rounds up: it gives the smallest i with 1 << i >= n. So 3 gives 2 and 1025 gives
    // 11, while 0 and 1 both give 0.
    EXPECT_EQ(_hash_log2(0), 0u);
    EXPECT_EQ(_hash_log2(1), 0u);
    EXPECT_EQ(_hash_log2(2), 1u);
    EXPECT_EQ(_hash_log2(3), 2u);
    EXPECT_EQ(_hash_log2(1024), 10u);
    EXPECT_EQ(_hash_log2(1025), 11u);
}

// Takes one overflow page through its life: linked to bucket 0, unlinked and freed, then handed to
// bucket 1. Both the chain links and the first-free hint in the meta page have to follow each
// step.
TEST_F(HashIndex, AFreedOverflowPageIsReused)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        Buffer metabuf = ReadBuffer(idx.rel(), HASH_METAPAGE);
        // The pin on the bucket page is handed over to _hash_addovflpage, so the test does not
        // release it. The new page comes back pinned and write-locked, and _hash_wrtbuf lets go of
        // it.
        Buffer bucket0 = ReadBuffer(idx.rel(), 1);
        Buffer ovfl = _hash_addovflpage(idx.rel(), metabuf, bucket0);
        BlockNumber first = BufferGetBlockNumber(ovfl);
        EXPECT_EQ(first, 4u) << "bit 1 of split point 1: after the bitmap page";
        HashPageOpaqueData o = *HashPageGetOpaque(BufferGetPage(ovfl));
        EXPECT_EQ(o.hasho_prevblkno, 1u);
        EXPECT_EQ(o.hasho_bucket, 0u);
        EXPECT_EQ(o.hasho_flag, LH_OVERFLOW_PAGE);
        _hash_wrtbuf(idx.rel(), ovfl);
        EXPECT_EQ(idx.special(1).hasho_nextblkno, 4u);
        // Bit 0 belongs to the bitmap page and bit 1 to the page just added, so the search for a
        // free page next starts at bit 2.
        EXPECT_EQ(idx.meta().hashm_firstfree, 2u);

        Buffer again = _hash_getbuf(idx.rel(), first, HASH_WRITE, LH_OVERFLOW_PAGE);
        // The return value is the block that followed the freed page in its chain. This page was
        // the last, so there is none, and the bucket page loses its forward link as well.
        EXPECT_EQ(_hash_freeovflpage(idx.rel(), again, nullptr), InvalidBlockNumber);
        EXPECT_EQ(idx.special(1).hasho_nextblkno, InvalidBlockNumber);
        EXPECT_EQ(idx.meta().hashm_firstfree, 1u) << "first free moved back to the freed bit";

        Buffer reused = _hash_addovflpage(idx.rel(), metabuf, ReadBuffer(idx.rel(), 2));
        EXPECT_EQ(BufferGetBlockNumber(reused), first);
        // The reused page must carry its new owner's number. A leftover 0 from its first use would
        // tie it to the wrong bucket.
        EXPECT_EQ(HashPageGetOpaque(BufferGetPage(reused))->hasho_bucket, 1u);
        _hash_wrtbuf(idx.rel(), reused);
        ReleaseBuffer(metabuf);
    });
}

// The meta page has 128 slots for bitmap page numbers. The test sets the count to 127 instead of
// creating that many pages, fills the last slot, and checks that one more request fails before it
// writes past the array.
TEST_F(HashIndex, The128thBitmapPageIsTheLastOne)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        Buffer metabuf = ReadBuffer(idx.rel(), HASH_METAPAGE);
        // _hash_initbitmap changes the meta page through the pointer it is given, so the caller
        // must hold the exclusive lock around the call.
        LockBuffer(metabuf, CONTENT_EXCLUSIVE);
        HashMetaPage m = HashPageGetMeta(BufferGetPage(metabuf));
        m->hashm_nmaps = 127;
        _hash_initbitmap(idx.rel(), m, RelationGetNumberOfBlocks(idx.rel()), MAIN_FORKNUM);
        EXPECT_EQ(m->hashm_nmaps, 128u);
        EXPECT_EQ(m->hashm_mapp[127], 4u);
        auto err = catch_error([&] { _hash_initbitmap(idx.rel(), m, RelationGetNumberOfBlocks(idx.rel()), MAIN_FORKNUM); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, "out of overflow pages in hash index \"h_idx\"");
        // m points into the buffer itself. It is still valid after the error because the pin is
        // still held, and the failed call has left the count unchanged.
        EXPECT_EQ(m->hashm_nmaps, 128u);
        // The error released the content lock; the pin is ours.
        ReleaseBuffer(metabuf);
    });
}

// Loads enough rows to force several hundred splits, then looks up a sample of keys. Comparing
// multisets catches an entry that a split lost as well as one that it copied twice.
TEST_F(HashIndex, EveryRowIsFoundAfterManyInsertsWithRecheckSet)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        const int n = 100000;
        // Keys repeat every 25000 rows, so each lookup has four rows spread over the load.
        for (int i = 0; i < n; i++)
            idx.insert(i % 25000, tid_of(uint32(i + 1000)));
        HashMetaPageData m = idx.meta();
        EXPECT_EQ(m.hashm_ntuples, double(n));
        // 100000 rows at 307 per bucket call for about 326 buckets, comfortably more than 256.
        EXPECT_GT(m.hashm_maxbucket, 256u) << "the table grew by splits";
        for (int key = 0; key < 25000; key += 97) {
            std::multiset<uint32> want;
            // Row i was stored as number i + 1000, and a key recurs every 25000 rows. Key 97 must
            // therefore return 1097, 26097, 51097 and 76097.
            for (int r = 0; r < 4; r++)
                want.insert(uint32(key + r * 25000 + 1000));
            ASSERT_EQ(idx.lookup(key), want) << key;
        }
        EXPECT_EQ(idx.lookup(77, false, ScanDirectionKind::Backward).size(), 4u);
        EXPECT_TRUE(idx.lookup(-5).empty());
        // Nulls are neither stored nor matched.
        idx.insert(0, tid_of(999999), true);
        // The insert of a null returns without an error, so the unchanged tuple count is what
        // shows that nothing was stored.
        EXPECT_EQ(idx.meta().hashm_ntuples, double(n));
        EXPECT_TRUE(idx.lookup(0, true).empty());
    });
}

// A hash index can only be read one bucket at a time, and the bucket comes from the key.
// hashbeginscan accepts zero keys; the refusal comes when the first tuple is asked for.
TEST_F(HashIndex, AScanWithoutKeysIsRefused)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        auto scan = reinterpret_cast<IndexScanHandle *>(DatumGetPointer(
            call(hashbeginscan, PointerGetDatum(idx.rel()), Int32GetDatum(0), Int32GetDatum(0))));
        auto err = catch_error([&] {
            call(hashgettuple, PointerGetDatum(scan), Int32GetDatum(int32(ScanDirectionKind::Forward)));
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        EXPECT_EQ(err->message, "hash indexes do not support whole-index scans");
        call(hashendscan, PointerGetDatum(scan));
        err = catch_error([&] { call(hashmarkpos, PointerGetDatum(scan)); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "hash does not support mark/restore");
    });
}

// Bulk delete calls this for each entry, and true means remove. The counter behind state lets the
// test check that each entry was offered exactly once.
bool delete_odd(ItemPointer tid, void *state)
{
    ++*static_cast<int *>(state);
    return ItemPointerGetOffsetNumber(tid) % 2 == 1;
}

TEST_F(HashIndex, BulkDeleteRemovesWhatTheCallbackNamesAndKeepsTheRest)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        const int n = 6000;
        // The offset depends on the round i / 100, not on the key, so every key gets both kinds of
        // entry. Row 250 is key 50 with offset 1 and is deleted; row 150 is also key 50 but has
        // offset 2 and stays.
        for (int i = 0; i < n; i++)
            idx.insert(i % 100, tid_of(uint32((1 + i) * 1000 + 1 + (i / 100) % 2)));
        IndexVacuumParams params{};
        params.index = idx.rel();
        int calls = 0;
        auto stats = reinterpret_cast<IndexVacuumResult *>(DatumGetPointer(
            call(hashbulkdelete, PointerGetDatum(&params), PointerGetDatum(nullptr),
                                PointerGetDatum(reinterpret_cast<void *>(delete_odd)), PointerGetDatum(&calls))));
        EXPECT_EQ(calls, n);
        EXPECT_EQ(stats->tuples_removed, n / 2.0);
        EXPECT_EQ(stats->num_index_tuples, n / 2.0);
        EXPECT_EQ(idx.meta().hashm_ntuples, n / 2.0);
        for (int key = 0; key < 100; key += 7) {
            std::multiset<uint32> got = idx.lookup(key);
            // Each key has 6000 / 100 = 60 entries, and half of them, 30, have an even offset.
            EXPECT_EQ(got.size(), size_t(n / 100 / 2)) << key;
            // The code is block * 1000 + offset, so its parity is that of the offset.
            for (uint32 t : got)
                EXPECT_EQ(t % 2, 0u);
        }
        auto cleaned = reinterpret_cast<IndexVacuumResult *>(DatumGetPointer(
            call(hashvacuumcleanup, PointerGetDatum(&params), PointerGetDatum(stats))));
        EXPECT_EQ(cleaned->num_pages, RelationGetNumberOfBlocks(idx.rel()));
    });
}

// Checks both directions of use: a lookup and an insert must each fail, since an entry added to a
// stale index would not make up for those it lacks.
TEST_F(HashIndex, AnIndexBuiltBeforeARecoveryIsRefusedUntilRebuilt)
{
    in_backend([] {
        HashTestIndex old_idx(16790, "old_idx");
        old_idx.create();
        old_idx.insert(5, tid_of(1001));
        // What recovery's start-up does: the crash generation moves on.
        hash_xlog_startup();
        auto err = catch_error([&] { old_idx.lookup(5); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "55000");
        EXPECT_EQ(err->message, "hash index \"old_idx\" is invalid after recovery");
        err = catch_error([&] { old_idx.insert(6, tid_of(1002)); });
        ASSERT_TRUE(err.has_value());
        // One built afterwards is used.
        HashTestIndex new_idx(16791, "new_idx");
        // The index is created after the generation has moved on, so what its meta page records
        // matches the current generation and it is accepted.
        new_idx.create();
        new_idx.insert(5, tid_of(1001));
        EXPECT_EQ(new_idx.lookup(5).size(), 1u);
    });
}


TEST_F(HashIndex, AnUnloggedIndexIsNotRefusedAfterRecovery)
{
    in_backend([] {
        // Recovery resets an unlogged index to empty along with its table: it still matches.
        HashTestIndex idx(16792, "u_idx");
        // Set before the meta page is created, so that creation and the later insert and lookup
        // all see the index as unlogged.
        idx.rel()->rd_rel->relpersistence = 'u';
        _hash_metapinit(idx.rel(), 0, MAIN_FORKNUM);
        hash_xlog_startup();
        idx.insert(5, tid_of(1001));
        EXPECT_EQ(idx.lookup(5).size(), 1u);
    });
}

// Runs hashbuild over the same 3000 rows on both of its paths and expects the same contents from
// each. The final bucket count, compared with NBuffers, confirms that the case took the size it
// was meant to have.
TEST_F(HashIndex, ABuildIndexesEveryRowAndWarnsThatTheIndexIsNotLogged)
{
    // Few buckets are filled by direct insertion; as many buckets as shared
    // buffers (a fill factor of 10 and a wide table) go through the sort.
    struct Case {
        const char *name;
        int index_fillfactor;
        int padlen;
        bool sorted;
    };
    const Case cases[] = {{"direct", 75, 1, false}, {"sorted", 10, 200, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        in_backend([&] {
            HashTestIndex idx(Oid(c.sorted ? 16750 : 16751));
            StandardRelOptions options{};
            options.fillfactor = c.index_fillfactor;
            // The relation borrows a struct on this stack frame. options is destroyed before idx,
            // so the pointer is cleared at the end of the block, before the index is torn down.
            idx.rel()->rd_options = reinterpret_cast<varlena *>(&options);
            std::vector<ItemPointerData> tids;
            for (int i = 0; i < 3000; i++) {
                Datum values[2] = {Int32GetDatum(i % 300),
                                   PointerGetDatum(cstring_to_text(std::string(size_t(c.padlen), 'p').c_str()))};
                bool nulls[2] = {false, false};
                HeapTuple tup = heap_form_tuple(RelationGetDescr(idx.heap()), values, nulls);
                simple_heap_insert(idx.heap(), tup);
                // simple_heap_insert fills in t_self, so the tid can be recorded only after the
                // call.
                tids.push_back(tup->t_self);
            }
            // Rows inserted by the current command are not visible to it. Moving to the next
            // command lets the build's heap scan see them.
            CommandCounterIncrement();
            IndexInfo *info = makeNode(IndexInfo);
            int16 keys[1] = {1};
            info->ii_NumIndexAttrs = 1;
            info->ii_KeyAttrNumbers = keys;
            ReportRecorder recorder;
            /* The build sizes the table by its column widths; this catalog has no statistics rows to ask. */
            get_attavgwidth_hook = [](Oid, int16 attnum) -> int32 { return attnum == 1 ? 4 : 32; };
            IndexBuildCounts *counts = nullptr;
            // Any error is caught here rather than passed on, so that the global hook below is
            // cleared in either case. The assertion comes after that because a failed ASSERT
            // returns at once.
            auto build_err = catch_error([&] {
                counts = reinterpret_cast<IndexBuildCounts *>(DatumGetPointer(
                    call(hashbuild, PointerGetDatum(idx.heap()), PointerGetDatum(idx.rel()), PointerGetDatum(info))));
            });
            get_attavgwidth_hook = nullptr;
            ASSERT_FALSE(build_err.has_value()) << build_err->message;
            EXPECT_EQ(counts->heap_tuples, 3000.0);
            EXPECT_EQ(counts->index_tuples, 3000.0);
            EXPECT_EQ(idx.meta().hashm_maxbucket + 1 >= uint32(NBuffers), c.sorted);
            ASSERT_EQ(recorder.messages(WARNING).size(), 1u);
            EXPECT_EQ(recorder.messages(WARNING)[0],
                      "hash index \"h_idx\" is not WAL-logged: after a crash, on a standby or after a restore it "
                      "is refused until it is rebuilt");
            EXPECT_EQ(idx.meta().hashm_ntuples, 3000.0);
            for (int key = 0; key < 300; key += 29) {
                std::multiset<uint32> want;
                for (int r = 0; r < 10; r++) {
                    // Key k was stored in rows k, k + 300, up to k + 2700, which are ten of the
                    // 3000.
                    const ItemPointerData &t = tids[size_t(key + r * 300)];
                    want.insert(ItemPointerGetBlockNumber(&t) * 1000u + ItemPointerGetOffsetNumber(&t));
                }
                EXPECT_EQ(idx.lookup(key), want) << key;
            }
            // The message is not the one _hash_metapinit gives for a non-empty index: hashbuild
            // checks for existing pages itself, before it tries to create any.
            auto err = catch_error([&] {
                call(hashbuild, PointerGetDatum(idx.heap()), PointerGetDatum(idx.rel()), PointerGetDatum(info));
            });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "index \"h_idx\" already contains data");
            idx.rel()->rd_options = nullptr;
        });
    }
}

// Reads one long chain in both directions and requires exact mirror images, so an entry skipped or
// repeated where the scan crosses a page shows up. Each tid has its own block number, which is
// enough to tell the entries apart.
TEST_F(HashIndex, ABackwardScanReturnsTheChainFromItsLastPage)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        // 1000 entries of one key fill the primary page and two overflow pages.
        std::vector<uint32> forward, backward;
        for (uint32 i = 0; i < 1000; i++)
            idx.insert(42, tid_of(1000 * (i + 1) + 1));
        for (ScanDirectionKind dir : {ScanDirectionKind::Forward, ScanDirectionKind::Backward}) {
            IndexScanHandle *scan = idx.begin_scan(42);
            while (HashTestIndex::next(scan, dir))
                (dir == ScanDirectionKind::Forward ? forward : backward)
                    .push_back(ItemPointerGetBlockNumber(&scan->heap_tuple.t_self));
            HashTestIndex::end_scan(scan);
        }
        ASSERT_EQ(forward.size(), 1000u);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward);
        // The key's bucket spans the primary page and at least two overflow pages.
        HashMetaPageData m = idx.meta();
        // The load splits the index on the way: 1000 rows exceed 307 * 2 and 307 * 3. The bucket
        // of key 42 must therefore be worked out from the masks as they are now.
        uint32 bucket = _hash_hashkey2bucket(hash_uint32(42), m.hashm_maxbucket, m.hashm_highmask, m.hashm_lowmask);
        int pages = 0;
        for (BlockNumber blk = BUCKET_TO_BLKNO(&m, bucket); blk != InvalidBlockNumber; blk = idx.special(blk).hasho_nextblkno)
            pages++;
        EXPECT_GE(pages, 3);
    });
}

// A caller that finds a heap row dead sets kill_prior before asking for the next entry, and that
// next call marks the previous entry. Later scans and bitmaps then leave it out. The entry of key
// 10 must not be counted for key 9, whichever bucket it falls in.
TEST_F(HashIndex, KilledEntriesAreSkippedAndTheBitmapCountsTheRest)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        for (uint32 i = 1; i <= 5; i++)
            idx.insert(9, tid_of(1000 * i + 1));
        idx.insert(10, tid_of(9001));

        IndexScanHandle *scan = idx.begin_scan(9);
        ASSERT_TRUE(HashTestIndex::next(scan));
        // Copied now because the next call overwrites heap_tuple with the following entry.
        ItemPointerData killed = scan->heap_tuple.t_self;
        scan->kill_prior = true;
        ASSERT_TRUE(HashTestIndex::next(scan));
        HashTestIndex::end_scan(scan);

        std::multiset<uint32> rest = idx.lookup(9);
        EXPECT_EQ(rest.size(), 4u);
        EXPECT_EQ(rest.count(ItemPointerGetBlockNumber(&killed) * 1000u + 1), 0u);

        scan = idx.begin_scan(9);
        TIDBitmap *tbm = tbm_create(64 * 1024);
        EXPECT_EQ(DatumGetInt64(call(hashgetbitmap, PointerGetDatum(scan), PointerGetDatum(tbm))), 4);
        HashTestIndex::end_scan(scan);
        tbm_free(tbm);
    });
}

// A bulk delete that meets bucket 4 while other inserts split buckets 1 to
// 3 (already done) into 5 to 7: the callback plays those inserters, with
// keys that never go to bucket 4, whose pages the bulk delete holds.
struct SplitDuringVacuum {
    HashTestIndex *idx;
    // Must hold every tid the callback can meet, including those inserted while the delete runs:
    // the callback looks them up with at(), which throws for an unknown one.
    std::map<uint32, int32> key_of; // tid code -> key
    std::vector<int32> inserted;
    bool split_done = false;
};

// The inverse of tid_of, and the same code that lookup returns.
uint32 tid_code(const ItemPointerData *tid)
{
    return ItemPointerGetBlockNumber(tid) * 1000u + ItemPointerGetOffsetNumber(tid);
}

bool delete_odd_splitting_meanwhile(ItemPointer tid, void *state)
{
    auto s = static_cast<SplitDuringVacuum *>(state);
    uint32 code = hash_uint32(uint32(s->key_of.at(tid_code(tid))));
    // The arguments 4, 7, 3 are the shape of the index when the delete starts, so the test is true
    // for the first entry seen in bucket 4. split_done is set before the inserts, which keeps them
    // to a single run.
    if (!s->split_done && _hash_hashkey2bucket(code, 4, 7, 3) == 4) {
        s->split_done = true;
        for (int32 key = 1000000; s->inserted.size() < 800; key++) {
            // A code with low bits 100 maps to bucket 4 for any maxbucket from 4 to 7, so these
            // keys stay out of the held bucket however many splits have happened by then.
            if ((hash_uint32(uint32(key)) & 7) == 4)
                continue;
            // Blocks from 100000 up cannot clash with the first load, which uses blocks 1 to 1400.
            // Offset 2 means the callback will keep these entries.
            ItemPointerData t = tid_of(uint32(100000 + s->inserted.size()) * 1000u + 2);
            // Recorded before the insert, because the bulk delete goes on to the new buckets and
            // will ask about this entry too.
            s->key_of[tid_code(&t)] = key;
            s->idx->insert(key, t);
            s->inserted.push_back(key);
        }
        // 1400 + 800 = 2200 rows exceed 307 * 7 = 2149 but not 307 * 8 = 2456, so the splitting
        // stops at eight buckets.
        EXPECT_EQ(s->idx->meta().hashm_maxbucket, 7u) << "the inserts split buckets 1 to 3";
    }
    return ItemPointerGetOffsetNumber(tid) == 1;
}

// Entries that move to a new bucket behind the delete must be neither lost nor counted twice, and
// rows inserted meanwhile must survive. Even keys carry offset 1 and are deleted; odd keys carry
// offset 2 and stay.
TEST_F(HashIndex, BulkDeleteDuringSplitsLosesNothing)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        SplitDuringVacuum state{&idx, {}, {}, false};
        const int n = 1400;
        for (int i = 0; i < n; i++) {
            ItemPointerData t = tid_of(uint32(1 + i) * 1000u + 1 + i % 2);
            state.key_of[tid_code(&t)] = i;
            idx.insert(i, t);
        }
        // The callback depends on this starting shape. 1400 rows exceed 307 * 4 = 1228 but not 307
        // * 5 = 1535, which gives five buckets.
        ASSERT_EQ(idx.meta().hashm_maxbucket, 4u);

        IndexVacuumParams params{};
        params.index = idx.rel();
        auto stats = reinterpret_cast<IndexVacuumResult *>(DatumGetPointer(
            call(hashbulkdelete, PointerGetDatum(&params), PointerGetDatum(nullptr),
                 PointerGetDatum(reinterpret_cast<void *>(delete_odd_splitting_meanwhile)), PointerGetDatum(&state))));
        ASSERT_TRUE(state.split_done);
        EXPECT_EQ(stats->tuples_removed, n / 2.0);
        // The shape changed under the bulk delete, so the count is estimated by subtraction.
        EXPECT_EQ(idx.meta().hashm_ntuples, n + 800 - n / 2.0);
        // 1400 rows loaded plus 800 inserted less 700 removed leaves 1500, in the statistics and
        // in the meta page alike.
        EXPECT_EQ(stats->num_index_tuples, n + 800 - n / 2.0);
        for (int i = 0; i < n; i++) {
            std::multiset<uint32> got = idx.lookup(i);
            if (i % 2 == 0)
                ASSERT_TRUE(got.empty()) << i;
            else
                ASSERT_EQ(got, std::multiset<uint32>{uint32(1 + i) * 1000u + 2}) << i;
        }
        for (size_t j = 0; j < state.inserted.size(); j++)
            ASSERT_EQ(idx.lookup(state.inserted[j]).size(), 1u) << state.inserted[j];
    });
}

// Ignores both arguments, so it can be passed with a null state. It makes the bulk delete visit
// every bucket without changing anything.
bool keep_all(ItemPointer, void *)
{
    return false;
}

// A scan holds its bucket's share lock until it ends, and keeps a vacuum of
// its own process out of that bucket of that index (only).
TEST_F(HashIndex, AScanHoldsItsBucketUntilItEnds)
{
    in_backend([] {
        HashTestIndex a(16760, "a_idx");
        HashTestIndex b(16762, "b_idx");
        for (HashTestIndex *idx : {&a, &b}) {
            idx->create();
            idx->insert(5, tid_of(1001));
        }
        // Both indexes have the same shape and hold the same key, so the block worked out here is
        // also the one that key 5 uses in b. Only the relation in the lock tag tells the two
        // apart.
        HashMetaPageData m = a.meta();
        BlockNumber blkno = BUCKET_TO_BLKNO(
            &m, _hash_hashkey2bucket(hash_uint32(5), m.hashm_maxbucket, m.hashm_highmask, m.hashm_lowmask));
        LockTag tag;
        SetLockTag(tag, a.rel()->rd_lockInfo.lockRelId.dbId, a.rel()->rd_lockInfo.lockRelId.relId, blkno, 0,
                   LOCKTAG_PAGE);
        // Returns the error, if there was one, so that each caller can state whether the delete
        // should get through.
        auto vacuum = [](HashTestIndex &idx) {
            IndexVacuumParams params{};
            params.index = idx.rel();
            return catch_error([&] {
                call(hashbulkdelete, PointerGetDatum(&params), PointerGetDatum(nullptr),
                     PointerGetDatum(reinterpret_cast<void *>(keep_all)), PointerGetDatum(nullptr));
            });
        };

        IndexScanHandle *scan = a.begin_scan(5);
        ASSERT_TRUE(HashTestIndex::next(scan));
        ASSERT_FALSE(HashTestIndex::next(scan)) << "running off the end keeps the bucket";
        EXPECT_NE(probe_lock(tag).grantedModes & (1 << ShareLock), 0);
        EXPECT_FALSE(vacuum(b).has_value()) << "another index's bucket of the same number is free";
        HashTestIndex::end_scan(scan);
        EXPECT_EQ(probe_lock(tag).grantedModes & (1 << ShareLock), 0) << "ending the scan released the bucket";
        EXPECT_FALSE(vacuum(a).has_value());

        scan = a.begin_scan(5);
        ASSERT_TRUE(HashTestIndex::next(scan));
        // A process's own locks do not conflict with each other, so the lock manager would let
        // this delete in while the scan stands in the bucket. The refusal comes from a separate
        // check for active scans.
        auto err = vacuum(a);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "hash index has active scan during VACUUM");
    });
}

// A key of another type needs the family's support function of that type from
// qx_amproc: in a template1 backend.
class HashIndexCatalog : public Template1Suite<HashIndexCatalog> {};

TEST_F(HashIndexCatalog, AKeyOfAnotherTypeIsHashedWithItsFamilysFunction)
{
    check_in_template1(*db_, [] {
        HashTestIndex idx;
        idx.create();
        for (int32 key : {5, -7, 70000})
            idx.insert(key, tid_of(uint32(1000 + (key & 0xFF))));
        // int8's hash function of the integer family (hashint8) hashes int4-range values as int4's does.
        for (int32 key : {5, -7, 70000}) {
            // The scan is begun with a dummy int4 key, which is then replaced in the scan's own
            // key array. This works because the key is not hashed until the first call for a
            // tuple.
            IndexScanHandle *scan = idx.begin_scan(0);
            scan->keys[0].sk_subtype = INT8OID;
            scan->keys[0].sk_argument = Int64GetDatum(int64(key));
            ASSERT_TRUE(HashTestIndex::next(scan)) << key;
            // The offset identifies the row: 5 was stored at 5, -7 at 249 and 70000 at 112.
            // Reading it back proves that the int8 hash led to the right entry.
            EXPECT_EQ(ItemPointerGetOffsetNumber(&scan->heap_tuple.t_self), OffsetNumber(key & 0xFF));
            HashTestIndex::end_scan(scan);
        }
        // A type the family has no hash function for is refused.
        IndexScanHandle *scan = idx.begin_scan(0);
        scan->keys[0].sk_subtype = FLOAT8OID;
        auto err = catch_error([&] { HashTestIndex::next(scan); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "missing support function 1(" + std::to_string(FLOAT8OID) + "," +
                                    std::to_string(FLOAT8OID) + ") for index \"h_idx\"");
    });
}

// Adds an overflow page to bucket 0 by hand and puts nothing on it, then squeezes the bucket. The
// page must leave the chain, give its bit back and be marked unused, although the file does not
// shrink.
TEST_F(HashIndex, SqueezingFreesAnEmptyLastOverflowPage)
{
    in_backend([] {
        HashTestIndex idx;
        idx.create();
        idx.insert(1, tid_of(1001));
        Buffer metabuf = ReadBuffer(idx.rel(), HASH_METAPAGE);
        Buffer ovfl = _hash_addovflpage(idx.rel(), metabuf, ReadBuffer(idx.rel(), 1));
        BlockNumber ovflblk = BufferGetBlockNumber(ovfl);
        _hash_wrtbuf(idx.rel(), ovfl);
        ReleaseBuffer(metabuf);
        ASSERT_EQ(idx.special(1).hasho_nextblkno, ovflblk);
        // Read after the page was added, so the hint stands just past that page's bit and has to
        // drop by one when the bit is freed.
        uint32 firstfree = idx.meta().hashm_firstfree;

        _hash_squeezebucket(idx.rel(), 0, 1, nullptr);
        EXPECT_EQ(idx.special(1).hasho_nextblkno, InvalidBlockNumber);
        EXPECT_EQ(idx.meta().hashm_firstfree, firstfree - 1) << "its bit is free again";
        EXPECT_EQ(idx.special(ovflblk).hasho_flag, LH_UNUSED_PAGE);
        // What the buckets held stays.
        EXPECT_EQ(idx.lookup(1).size(), 1u);
    });
}

// The init fork is the template from which an unlogged index is reset. It must have the same four
// blocks as a fresh index, while the main fork stays untouched.
TEST_F(HashIndex, AnEmptyInitForkHoldsTheShapeOfAnEmptyIndex)
{
    in_backend([] {
        HashTestIndex idx(16770, "u_idx");
        idx.rel()->rd_rel->relpersistence = 'u';
        // The fork's file has to exist before hashbuildempty can add pages to it.
        smgrcreate(RelationOpenSmgr(idx.rel()), INIT_FORKNUM, false);
        call(hashbuildempty, PointerGetDatum(idx.rel()));
        EXPECT_EQ(RelationGetNumberOfBlocksInFork(idx.rel(), INIT_FORKNUM), 4u);
        EXPECT_EQ(RelationGetNumberOfBlocksInFork(idx.rel(), MAIN_FORKNUM), 0u);
        // The meta() helper reads the main fork, which is empty here, so the page is fetched from
        // the init fork directly. m points into that buffer and is valid until the pin is
        // released.
        Buffer b = ReadBufferExtended(idx.rel(), INIT_FORKNUM, HASH_METAPAGE, READ_NORMAL, nullptr);
        HashMetaPage m = HashPageGetMeta(BufferGetPage(b));
        EXPECT_EQ(m->hashm_magic, uint32(HASH_MAGIC));
        EXPECT_EQ(m->hashm_maxbucket, 1u);
        EXPECT_EQ(m->hashm_mapp[0], 3u);
        ReleaseBuffer(b);
    });
}

} // namespace
