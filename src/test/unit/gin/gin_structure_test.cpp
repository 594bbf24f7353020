// GIN structure without a server: entry tuples and their size limit, key
// extraction and its placeholders, identifier-list merging, the cost
// estimator's page counts and the description of log records.
#include "corvex.h"

#include "access/gin_private.h"
#include "access/tupdesc.h"
#include "access/xlog_internal.h"
#include "lib/stringinfo.h"
#include "catalog/qx_oids.h"
#include "gin/gin_test_state.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace gin_test;

// gtest builds a new fixture for each test, so cxt_ is alive for the whole body; the tests palloc
// tuples, texts and string buffers without freeing them one by one.
class GinStructure : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

TEST_F(GinStructure, ExtractionGivesPlaceholdersAndSortedDistinctKeys)
{
    TestState ts(false);
    // wantOrdinary is indexed by the same i as wantCats, so it can list only the leading ordinary
    // keys. A null value and an empty key list both leave keys empty; isNull alone tells the two
    // placeholders apart.
    struct Case {
        const char *name;
        bool isNull;
        std::vector<int32> keys;
        std::vector<bool> nulls;
        std::vector<GinKeyKind> wantCats;
        std::vector<int32> wantOrdinary;
    } cases[] = {
        {"null value", true, {}, {}, {KEY_NULL_ROW}, {}},
        {"no keys", false, {}, {}, {KEY_EMPTY_ROW}, {}},
        {"three repeats and two nulls", false, {5, 0, 5, 0, 5}, {false, true, false, true, false},
         {KEY_ORDINARY, KEY_NULL}, {5}},
        {"unsorted", false, {9, 3, 7, 3}, {}, {KEY_ORDINARY, KEY_ORDINARY, KEY_ORDINARY}, {3, 7, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // test_extract reads these globals, so they must be set before ginExtractEntries runs. An
        // empty g_nulls leaves the null-flags output untouched, which is how the "unsorted" case
        // passes no flags at all.
        g_keys = c.keys;
        g_nulls = c.nulls;
        int32 n;
        GinKeyKind *cats;
        // The value argument is a dummy: test_extract never looks at it and answers from the
        // globals.
        Datum *keys = ginExtractEntries(&ts.state, 1, Int32GetDatum(0), c.isNull, &n, &cats);
        // Must stop the test on a mismatch, because the loop below uses n to index wantCats.
        ASSERT_EQ(size_t(n), c.wantCats.size());
        for (int32 i = 0; i < n; i++) {
            EXPECT_EQ(cats[i], c.wantCats[size_t(i)]);
            // For {5, null, 5, null, 5} the result is 5 and then one null: i = 0 reads
            // wantOrdinary[0], and i = 1 is KEY_NULL, so the one-element wantOrdinary is not read
            // past its end.
            if (cats[i] == KEY_ORDINARY) {
                EXPECT_EQ(DatumGetInt32(keys[i]), c.wantOrdinary[size_t(i)]);
            }
        }
    }
}

TEST_F(GinStructure, OneColumnTuplesCarryNoColumnNumberAndKeepTheirCategory)
{
    TestState ts(false);
    ItemPointerData items[2] = {tid(1, 1), tid(1, 2)};
    IndexTuple ord = GinFormTuple(&ts.state, 1, Int32GetDatum(42), KEY_ORDINARY, items, 2, true);
    GinKeyKind cat;
    EXPECT_EQ(DatumGetInt32(gintuple_get_key(&ts.state, ord, &cat)), 42);
    EXPECT_EQ(cat, KEY_ORDINARY);
    EXPECT_EQ(gintuple_get_attrnum(&ts.state, ord), 1);
    /* 8 bytes of header and 4 of key make a 16-byte tuple: the postings start there, 12 bytes of them. */
    EXPECT_EQ(BlockIdGetBlockNumber(&ord->t_tid.ip_blkid), 16u);
    // The count is kept apart from the offset checked above, which occupies the block half of
    // t_tid.
    EXPECT_EQ(GinGetNPosting(ord), 2u);
    // 16 bytes up to the postings plus 2 identifiers of 6 bytes make 28, rounded up to 32.
    EXPECT_EQ(IndexTupleSize(ord), 32u);
    EXPECT_EQ(ginCompareItemPointers(&GinGetPosting(ord)[1], &items[1]), 0);

    IndexTuple nullRow = GinFormTuple(&ts.state, 1, Datum(0), KEY_NULL_ROW, nullptr, 0, true);
    EXPECT_TRUE(IndexTupleHasNulls(nullRow));
    // Called only to fill cat; the returned datum means nothing, since a placeholder has no key.
    gintuple_get_key(&ts.state, nullRow, &cat);
    EXPECT_EQ(cat, KEY_NULL_ROW);
    /* The category byte sits at 16, so the postings start at 18. */
    EXPECT_EQ(BlockIdGetBlockNumber(&nullRow->t_tid.ip_blkid), 18u);
}

TEST_F(GinStructure, EntryTupleSizeLimitIsExact)
{
    TestState ts(true);
    /* A 4-byte-header text of 2700 bytes makes 2712 after rounding; one byte more makes 2720. */
    for (int len : {2700, 2701}) {
        SCOPED_TRACE(len);
        // The size sum counts on the full 4-byte header: 8 + 4 + 2700 = 2712 is already a multiple
        // of 8, while 2713 rounds up to 2720. TestState's plain storage for text keys goes with
        // that.
        auto *t = static_cast<text *>(palloc(VARHDRSZ + len));
        SET_VARSIZE(t, VARHDRSZ + len);
        memset(VARDATA(t), 'k', size_t(len));
        // With the last argument false an oversized tuple comes back as null; the same call with
        // true, further down, raises the error instead.
        IndexTuple itup = GinFormTuple(&ts.state, 1, PointerGetDatum(t), KEY_ORDINARY, nullptr, 0, false);
        if (len == 2700) {
            ASSERT_NE(itup, nullptr);
            EXPECT_EQ(IndexTupleSize(itup), GIN_MAX_ITEM_SIZE);
        } else {
            EXPECT_EQ(itup, nullptr);
            auto err = catch_error([&] { GinFormTuple(&ts.state, 1, PointerGetDatum(t), KEY_ORDINARY, nullptr, 0, true); });
            ASSERT_TRUE(err.has_value());
            // The index name "i" is the relname TestState puts in its hand-made relation.
            EXPECT_EQ(err->message, "index row size 2720 exceeds maximum 2712 for index \"i\"");
        }
    }
}

TEST_F(GinStructure, MergingDropsIdentifiersPresentInBoth)
{
    ItemPointerData a[] = {tid(1, 1), tid(1, 3)};
    ItemPointerData b[] = {tid(1, 2), tid(1, 3)};
    // Room for the worst case, 2 + 2 identifiers with none in common.
    ItemPointerData out[4];
    ASSERT_EQ(ginMergeItemPointers(out, a, 2, b, 2), 3u);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&out[0]), 1);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&out[1]), 2);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&out[2]), 3);
    // An empty second list may be a null pointer; the first list then comes through unchanged.
    EXPECT_EQ(ginMergeItemPointers(out, a, 2, nullptr, 0), 2u);
}

/* A posting leaf's identifiers after adding at offset 0 (append), at the front and in the middle. */
TEST_F(GinStructure, APostingPageItemGoesAtItsOffsetOrAtTheEnd)
{
    std::vector<char> page(BLCKSZ);
    GinInitPage(page.data(), GIN_PAGE_POSTING | GIN_PAGE_LEAF, BLCKSZ);
    // Offsets count from 1, and 0 means append. The lines grow as {5}, {5, 9}, {2, 5, 9}, {2, 5,
    // 7, 9}, {2, 5, 7, 9, 11}; the last step uses offset 5 with four items present, one past the
    // end, which also appends.
    struct Step {
        OffsetNumber offset;
        OffsetNumber line; /* of the identifier added */
    } steps[] = {{0, 5}, {0, 9}, {1, 2}, {3, 7}, {5, 11}};
    for (const Step &st : steps) {
        ItemPointerData t = tid(1, st.line);
        GinDataPageAddItem(page.data(), &t, st.offset);
    }
    // itemCount is the only record of how many identifiers the page holds, as pd_lower does not
    // move when one is added.
    ASSERT_EQ(GinPageGetSpecial(page.data())->itemCount, 5);
    auto *items = reinterpret_cast<ItemPointerData *>(GinDataPageItems(page.data()));
    std::vector<OffsetNumber> lines;
    for (int i = 0; i < 5; i++)
        lines.push_back(ItemPointerGetOffsetNumber(&items[i]));
    EXPECT_EQ(lines, (std::vector<OffsetNumber>{2, 5, 7, 9, 11}));
    /* The header keeps the bounds initialisation gave it. */
    EXPECT_EQ(PageGetHeader(page.data())->pd_lower, SizeOfPageHeaderData);
    EXPECT_EQ(PageGetHeader(page.data())->pd_upper, BLCKSZ - sizeof(GinPageSpecial));
}

TEST_F(GinStructure, CostPagesComeFromTheStatisticsScaledToTheIndexSize)
{
    double entryPages, dataPages, entries;
    // With all counts zero there is nothing to scale: all 40 pages are taken as entry pages and
    // the 900 tuples stand in for the entries.
    GinIndexCounts none{};
    gin_cost_pages(none, 40, 900, &entryPages, &dataPages, &entries);
    EXPECT_EQ(entryPages, 40);
    EXPECT_EQ(dataPages, 0);
    EXPECT_EQ(entries, 900);

    // Recorded at 50 pages and now 100, so the scale is 2: 11, 30 and 101 become 22, 60 and 202.
    GinIndexCounts recorded{0, 50, 11, 30, 101, 1};
    gin_cost_pages(recorded, 100, 900, &entryPages, &dataPages, &entries);
    EXPECT_EQ(entryPages, 22);
    EXPECT_EQ(dataPages, 60);
    EXPECT_EQ(entries, 202);
    /* Scaled up past the index's size: the entry pages are capped, the data pages get the rest. */
    GinIndexCounts big{0, 10, 9, 9, 5, 1};
    // The scale is 12 / 10 = 1.2. Both page counts scale to 10.8; the entry pages come out as 11,
    // which leaves 12 - 11 = 1 for the data pages, and 5 entries become 6.
    gin_cost_pages(big, 12, 900, &entryPages, &dataPages, &entries);
    EXPECT_EQ(entryPages, 11);
    EXPECT_EQ(dataPages, 1);
    EXPECT_EQ(entries, 6);
    GinIndexCounts empty{0, 10, 5, 0, 0, 1};
    gin_cost_pages(empty, 10, 0, &entryPages, &dataPages, &entries);
    // No recorded entries and no tuples still give one entry, not zero.
    EXPECT_EQ(entries, 1);
}

TEST_F(GinStructure, RecordsDescribeTheirKindFileAndPage)
{
    RelFileNode node{1663, 1, 16384};
    /* Every fixed part is at most this long; the node comes first in each. */
    std::vector<char> rec(sizeof(GinDropListRecord), 0);
    // Captures rec by reference, so each record must be copied into it before the call. The
    // backup-block bit is added to show that gin_desc ignores it when it picks the kind.
    auto describe = [&](uint8 info) {
        StringInfoData buf;
        initStringInfo(&buf);
        gin_desc(&buf, uint8(info | XLR_SET_BKP_BLOCK(0)), rec.data());
        return std::string(buf.data);
    };

    GinPlaceItemRecord place;
    // Zeroing first matters for the fields not set below: isDelete is expected to print as F.
    memset(&place, 0, sizeof(place));
    place.node = node;
    place.blkno = 9;
    place.updateBlkno = InvalidBlockNumber;
    place.offset = 5;
    place.nitem = 3;
    place.isData = true;
    place.isLeaf = true;
    memcpy(rec.data(), &place, sizeof(place));
    EXPECT_EQ(describe(GIN_WAL_PLACE_ITEM), "Insert item, node: 1663/1/16384 blkno: 9 offset: 5 nitem: 3 isdata: T "
                                            "isleaf T isdelete F updateBlkno:4294967295");

    GinSplitRecord split;
    memset(&split, 0, sizeof(split));
    split.node = node;
    split.lblkno = 12;
    // Does not show up in the text, which names only the left page, 12.
    split.rblkno = 13;
    split.isRootSplit = true;
    memcpy(rec.data(), &split, sizeof(split));
    EXPECT_EQ(describe(GIN_WAL_SPLIT), "Page split, node: 1663/1/16384 blkno: 12 isrootsplit: T");

    GinDropListRecord drop;
    memset(&drop, 0, sizeof(drop));
    drop.node = node;
    drop.ndeleted = 16;
    memcpy(rec.data(), &drop, sizeof(drop));
    EXPECT_EQ(describe(GIN_WAL_DROP_LIST_PAGES), "Delete list pages (16), node: 1663/1/16384 blkno: 0");

    /* The block each kind names sits at offset 12 of its record, but for the metapage kinds. */
    struct Case {
        uint8 info;
        const char *text;
    } cases[] = {
        {GIN_WAL_NEW_INDEX, "Create index, node: 1663/1/16384 blkno: 1"},
        {GIN_WAL_NEW_POSTING_TREE, "Create posting tree, node: 1663/1/16384 blkno: 7"},
        {GIN_WAL_VACUUM_PAGE, "Vacuum page, node: 1663/1/16384 blkno: 7"},
        {GIN_WAL_DELETE_PAGE, "Delete page, node: 1663/1/16384 blkno: 7"},
        {GIN_WAL_METAPAGE, "Update metapage, node: 1663/1/16384 blkno: 0"},
        {GIN_WAL_LIST_PAGE, "Insert new list page, node: 1663/1/16384 blkno: 7"},
        {XLOG_GIN_PAGES, "Write pages, node: 1663/1/16384 blkno: 7"},
    };
    // Clears what the longer records above left behind, so the cases below see only the node and
    // the block number.
    std::fill(rec.begin(), rec.end(), 0);
    memcpy(rec.data(), &node, sizeof(node));
    // Differs from the 1 and 0 expected for the new-index and metapage kinds, so those two show
    // that the bytes at offset 12 are not printed for them.
    BlockNumber blk = 7;
    memcpy(rec.data() + sizeof(node), &blk, sizeof(blk));
    for (const Case &c : cases)
        EXPECT_EQ(describe(c.info), c.text) << int(c.info);

    // 0xA0 is 160: the message carries the code without the backup-block bit that describe adds.
    // The death tests run the statement in a child process, so the test itself goes on.
    EXPECT_DEATH(describe(0xA0), "gin_desc: unknown op code 160");
    // gin_redo takes its kind from the record header, so a whole record is laid out, header first
    // and body directly after it.
    EXPECT_DEATH(
        {
            std::vector<char> whole(SizeOfXLogRecord + rec.size());
            auto *hdr = reinterpret_cast<XLogRecordHeader *>(whole.data());
            memset(hdr, 0, SizeOfXLogRecord);
            hdr->xl_info = 0xA0;
            hdr->xl_rmid = 13;
            hdr->xl_len = uint32(rec.size());
            memcpy(whole.data() + SizeOfXLogRecord, rec.data(), rec.size());
            gin_redo(XLogRecPtr{0, 0}, hdr);
        },
        "gin_redo: unknown op code 160");
}

} // namespace
