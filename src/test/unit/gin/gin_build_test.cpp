// The flush of a GIN build's accumulator in a stand-alone backend: a cancel
// that arrives while the keys go into the trees stops it before the next key.
#include "corvex.h"

#include "access/gin_private.h"
#include "gin/gin_test_state.h"
#include "heap/heap_table.h"
#include "miscadmin.h"
#include "support/buffer_relation.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

namespace {
using gin_test::create_index;
using gin_test::tid;

int g_commits = 0;

/* Counts the key insertions that commit; the first one brings a cancel. */
void cancel_after_first_commit(GinTestPoint point, Relation, BlockNumber, GinPageSet *)
{
    if (point != GinTestPoint::Commit)
        return;
    if (g_commits++ == 0) {
        InterruptPending = true;
        QueryCancelPending = true;
    }
}

TEST_F(HeapBackendTest, ACancelStopsTheAccumulatorFlushBeforeTheNextKey)
{
    in_backend([] {
        BufferTestRelation rel(18700);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        GinAccumulator accum;
        for (int32 k = 1; k <= 3; k++)
            ginInsertBAEntry(&accum, tid(1, OffsetNumber(k)), 1, Int32GetDatum(k), KEY_ORDINARY);
        MemoryContext tmp = ginTempContext("test flush");
        g_commits = 0;
        gin_test_hook = cancel_after_first_commit;
        auto err = catch_error_in_subtransaction([&] { ginAccumFlush(&ts.state, &accum, false, tmp, false); });
        gin_test_hook = nullptr;
        MemoryContextDelete(tmp);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "57014");
        EXPECT_EQ(g_commits, 1);
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(1), KEY_ORDINARY).size(), 1u);
        EXPECT_TRUE(ginEntryLookup(&ts.state, 1, Int32GetDatum(2), KEY_ORDINARY).empty());
    });
}

} // namespace
