// A GIN working state over a hand-made one-column descriptor (int4 keys, or
// text keys stored plain) whose extractValue procedure returns the keys and
// null flags the test sets, for tests that run without catalogs.
#pragma once

#include "corvex.h"

#include "access/gin_private.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "utils/fmgrprotos.h"
#include "utils/name.h"

#include <gtest/gtest.h>

#include <vector>

namespace gin_test {


/* The metapage and the empty root leaf of a new index, logged as a new index when log. */
inline void create_index(Relation rel, bool log = true)
{
    GinPageSet set;
    ginPageSetInit(&set, rel, log);
    BlockNumber meta = ginPageNew(&set, GIN_PAGE_META);
    BlockNumber root = ginPageNew(&set, GIN_PAGE_LEAF);
    ASSERT_EQ(meta, GIN_METAPAGE_BLKNO);
    ASSERT_EQ(root, GIN_ROOT_BLKNO);
    GinInitMetaPage(ginPageGet(&set, meta));
    ginPageSetRecord(&set, GIN_WAL_NEW_INDEX, &rel->rd_node, sizeof(RelFileNode));
    ginPageSetDescribes(&set, meta, true);
    ginPageSetDescribes(&set, root, true);
    ginCommitPages(&set);
}

/* The row identifier (block, offset). */
inline ItemPointerData tid(BlockNumber b, OffsetNumber o)
{
    ItemPointerData t;
    ItemPointerSet(&t, b, o);
    return t;
}

/* An extractValue procedure for the tests: the keys and null flags the test set. */
inline std::vector<int32> g_keys;
inline std::vector<bool> g_nulls;

inline Datum test_extract(QX_FUNCTION_ARGS)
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

inline void set_function(ResolvedFunction *f, QxFunction fn, int16 nargs)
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
        /* The template leaves the row unset: every field not named here starts zeroed. */
        memset(att, 0, sizeof(*att));
        att->attcacheoff = -1;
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

/* Inserts the key with the rows into the entry tree of the state's index (column 1), unlogged. */
inline void insert_entry(GinState *state, Datum key, GinKeyKind kind, const ItemPointerData *rows, uint32 n)
{
    GinPageSet set;
    ginPageSetInit(&set, state->index, false);
    ginEntryInsert(state, &set, 1, key, kind, rows, n);
}

inline void insert_entry(GinState *state, Datum key, GinKeyKind kind, const std::vector<ItemPointerData> &rows)
{
    insert_entry(state, key, kind, rows.data(), uint32(rows.size()));
}

/* One row of an ordinary key. */
inline void put(TestState &ts, Datum key, ItemPointerData t)
{
    insert_entry(&ts.state, key, KEY_ORDINARY, &t, 1);
}

/* A private copy of a page. */
inline Page read_page(Relation rel, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(rel, blkno);
    LockBuffer(buf, CONTENT_SHARE);
    Page copy = static_cast<Page>(palloc(BLCKSZ));
    memcpy(copy, BufferGetPage(buf), BLCKSZ);
    UnlockReleaseBuffer(buf);
    return copy;
}

/* Puts the keys (none: a null value) of heap row number row into the pending list. */
inline void fast_insert(GinState *state, const std::vector<int32> &keys, uint32 row)
{
    g_keys = keys;
    ItemPointerData t = tid(row / 100 + 1, OffsetNumber(row % 100 + 1));
    std::vector<IndexTuple> batch;
    ginHeapTupleFastCollect(state, &batch, 1, Datum(0), keys.empty(), &t);
    ginHeapTupleFastInsert(state, batch);
}

} // namespace gin_test
