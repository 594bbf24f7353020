// GIN structure without a server: entry tuples and their size limit, key
// extraction and its placeholders, identifier-list merging, the cost
// estimator's page counts and the description of log records.
#include "corvex.h"

#include "access/gin_private.h"
#include "access/tupdesc.h"
#include "access/xlog_internal.h"
#include "lib/stringinfo.h"
#include "catalog/qx_oids.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

/* An extractValue procedure for the tests: the keys and null flags the test set. */
std::vector<int32> g_keys;
std::vector<bool> g_nulls;

Datum test_extract(QX_FUNCTION_ARGS)
{
    auto nkeys = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    auto nullFlags = reinterpret_cast<bool **>(QX_GETARG_POINTER(2));
    *nkeys = int32(g_keys.size());
    if (g_keys.empty())
        QX_RETURN_POINTER(nullptr);
    Datum *keys = palloc_array<Datum>(g_keys.size());
    for (size_t i = 0; i < g_keys.size(); i++)
        keys[i] = Int32GetDatum(g_keys[i]);
    if (!g_nulls.empty()) {
        *nullFlags = palloc0_array<bool>(g_nulls.size());
        for (size_t i = 0; i < g_nulls.size(); i++)
            (*nullFlags)[i] = g_nulls[i];
    }
    QX_RETURN_POINTER(keys);
}

void set_function(ResolvedFunction *f, QxFunction fn, int16 nargs)
{
    memset(f, 0, sizeof(*f));
    f->entry_point = fn;
    f->arg_count = nargs;
    f->is_strict = true;
    f->context = CurrentMemoryContext;
}

/* A one-column state over a hand-made descriptor: int4 keys, or text keys stored plain. */
struct TestState {
    GinState state;
    explicit TestState(bool text)
    {
        memset(&state, 0, sizeof(state));
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        Form_qx_attribute att = desc->attrs[0];
        att->atttypid = text ? TEXTOID : INT4OID;
        att->attlen = text ? -1 : 4;
        att->attbyval = !text;
        att->attalign = 'i';
        att->attstorage = 'p';
        att->atttypmod = -1;
        att->attnum = 1;
        state.oneColumn = true;
        state.indexDesc = desc;
        state.columnDescs[0] = desc;
        set_function(&state.compareProc[0], text ? bttextcmp : btint4cmp, 2);
        set_function(&state.extractValueProc[0], test_extract, 3);
        state.callCollation[0] = DEFAULT_COLLATION_OID;
        /* Only the name is read, by the size error. */
        auto *rel = palloc0_object<RelationData>();
        rel->rd_rel = palloc0_object<FormData_qx_class>();
        namestrcpy(&rel->rd_rel->relname, "i");
        state.index = rel;
    }
};

class GinStructure : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

ItemPointerData tid(BlockNumber b, OffsetNumber o)
{
    ItemPointerData t;
    ItemPointerSet(&t, b, o);
    return t;
}

TEST_F(GinStructure, ExtractionGivesPlaceholdersAndSortedDistinctKeys)
{
    TestState ts(false);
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
        g_keys = c.keys;
        g_nulls = c.nulls;
        int32 n;
        GinKeyKind *cats;
        Datum *keys = ginExtractEntries(&ts.state, 1, Int32GetDatum(0), c.isNull, &n, &cats);
        ASSERT_EQ(size_t(n), c.wantCats.size());
        for (int32 i = 0; i < n; i++) {
            EXPECT_EQ(cats[i], c.wantCats[size_t(i)]);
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
    EXPECT_EQ(GinGetNPosting(ord), 2u);
    EXPECT_EQ(IndexTupleSize(ord), 32u);
    EXPECT_EQ(ginCompareItemPointers(&GinGetPosting(ord)[1], &items[1]), 0);

    IndexTuple nullRow = GinFormTuple(&ts.state, 1, Datum(0), KEY_NULL_ROW, nullptr, 0, true);
    EXPECT_TRUE(IndexTupleHasNulls(nullRow));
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
        auto *t = static_cast<text *>(palloc(VARHDRSZ + len));
        SET_VARSIZE(t, VARHDRSZ + len);
        memset(VARDATA(t), 'k', size_t(len));
        IndexTuple itup = GinFormTuple(&ts.state, 1, PointerGetDatum(t), KEY_ORDINARY, nullptr, 0, false);
        if (len == 2700) {
            ASSERT_NE(itup, nullptr);
            EXPECT_EQ(IndexTupleSize(itup), GIN_MAX_ITEM_SIZE);
        } else {
            EXPECT_EQ(itup, nullptr);
            auto err = catch_error([&] { GinFormTuple(&ts.state, 1, PointerGetDatum(t), KEY_ORDINARY, nullptr, 0, true); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "index row size 2720 exceeds maximum 2712 for index \"i\"");
        }
    }
}

TEST_F(GinStructure, MergingDropsIdentifiersPresentInBoth)
{
    ItemPointerData a[] = {tid(1, 1), tid(1, 3)};
    ItemPointerData b[] = {tid(1, 2), tid(1, 3)};
    ItemPointerData out[4];
    ASSERT_EQ(ginMergeItemPointers(out, a, 2, b, 2), 3u);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&out[0]), 1);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&out[1]), 2);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&out[2]), 3);
    EXPECT_EQ(ginMergeItemPointers(out, a, 2, nullptr, 0), 2u);
}

TEST_F(GinStructure, CostPagesComeFromTheStatisticsScaledToTheIndexSize)
{
    double entryPages, dataPages, entries;
    GinIndexCounts none{};
    gin_cost_pages(none, 40, 900, &entryPages, &dataPages, &entries);
    EXPECT_EQ(entryPages, 40);
    EXPECT_EQ(dataPages, 0);
    EXPECT_EQ(entries, 900);

    GinIndexCounts recorded{0, 50, 11, 30, 101, 1};
    gin_cost_pages(recorded, 100, 900, &entryPages, &dataPages, &entries);
    EXPECT_EQ(entryPages, 22);
    EXPECT_EQ(dataPages, 60);
    EXPECT_EQ(entries, 202);
    /* Scaled up past the index's size: the entry pages are capped, the data pages get the rest. */
    GinIndexCounts big{0, 10, 9, 9, 5, 1};
    gin_cost_pages(big, 12, 900, &entryPages, &dataPages, &entries);
    EXPECT_EQ(entryPages, 11);
    EXPECT_EQ(dataPages, 1);
    EXPECT_EQ(entries, 6);
    GinIndexCounts empty{0, 10, 5, 0, 0, 1};
    gin_cost_pages(empty, 10, 0, &entryPages, &dataPages, &entries);
    EXPECT_EQ(entries, 1);
}

TEST_F(GinStructure, RecordsDescribeTheirFileAndFirstPageAndUnknownKindsArePanics)
{
    std::vector<char> rec(sizeof(RelFileNode) + sizeof(BlockNumber));
    RelFileNode node{1663, 1, 16384};
    BlockNumber blk = 5;
    memcpy(rec.data(), &node, sizeof(node));
    memcpy(rec.data() + sizeof(node), &blk, sizeof(blk));
    StringInfoData buf;
    initStringInfo(&buf);
    gin_desc(&buf, XLOG_GIN_PAGES, rec.data());
    EXPECT_STREQ(buf.data, "pages: rel 1663/1/16384; first blk 5");
    resetStringInfo(&buf);
    gin_desc(&buf, 0x70, rec.data());
    EXPECT_STREQ(buf.data, "unknown gin op code 112");

    EXPECT_DEATH(
        {
            std::vector<char> whole(SizeOfXLogRecord + rec.size());
            auto *hdr = reinterpret_cast<XLogRecordHeader *>(whole.data());
            memset(hdr, 0, SizeOfXLogRecord);
            hdr->xl_info = 0x70;
            hdr->xl_rmid = 13;
            hdr->xl_len = uint32(rec.size());
            memcpy(whole.data() + SizeOfXLogRecord, rec.data(), rec.size());
            gin_redo(XLogRecPtr{0, 0}, hdr);
        },
        "gin_redo: unknown op code 112");
    /* Replay always leaves a consistent tree: a restartpoint is never refused. */
    EXPECT_TRUE(gin_safe_restartpoint());
}

} // namespace
