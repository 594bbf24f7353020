// The synchronised-scan list: start positions, reports every 16 blocks,
// recency order and the take-over of the entry used longest ago.
#include "corvex.h"

#include "access/syncscan.h"
#include "storage/lwlock.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

class SyncScan : public ::testing::Test {
  protected:
    // The list and its lock live in the harness's shared memory, which
    // builds the list at start-up as the server does.
    ProcHarness harness;

    // A relation with files of its own, distinct across the whole run.
    RelationData rel()
    {
        static Oid next = 50000;
        RelationData r{};
        r.rd_node = RelFileNode{1663, 16384, next++};
        return r;
    }
};

TEST_F(SyncScan, SizeIsTheFixedList)
{
    EXPECT_GE(SyncScanShmemSize(), SYNC_SCAN_NELEM * (2 * sizeof(void *) + sizeof(RelFileNode) + sizeof(BlockNumber)));
    EXPECT_LT(SyncScanShmemSize(), 2048u);
}

TEST_F(SyncScan, ReportsEverySixteenBlocksAndStartsThere)
{
    RelationData r = rel();
    EXPECT_EQ(ss_get_location(&r, 1000), 0u);  // claims an entry at 0
    ss_report_location(&r, 17);
    EXPECT_EQ(ss_get_location(&r, 1000), 0u);
    ss_report_location(&r, 32);
    EXPECT_EQ(ss_get_location(&r, 1000), 32u);
    // A table that shrank below the position starts at 0.
    EXPECT_EQ(ss_get_location(&r, 32), 0u);
    EXPECT_EQ(ss_get_location(&r, 33), 32u);
    // Same file number in another database is another table.
    RelationData other = r;
    other.rd_node.dbNode = 1;
    EXPECT_EQ(ss_get_location(&other, 1000), 0u);
    EXPECT_EQ(ss_get_location(&r, 1000), 32u);
}

TEST_F(SyncScan, ReportWhileTheLockIsBusyIsSkipped)
{
    RelationData r = rel();
    ss_report_location(&r, 48);
    EXPECT_EQ(ss_get_location(&r, 1000), 48u);
    ASSERT_TRUE(LWLockConditionalAcquire(SyncScanListLock, LWM_EXCLUSIVE));
    ss_report_location(&r, 64);  // does not wait, does not record
    LWLockRelease(SyncScanListLock);
    EXPECT_EQ(ss_get_location(&r, 1000), 48u);
}

TEST_F(SyncScan, TheTwentyFirstTableTakesOverTheOldestEntry)
{
    constexpr int listed = 20; // the list's fixed length
    RelationData tables[listed + 1];
    for (int i = 0; i <= listed; i++)
        tables[i] = rel();
    for (int i = 0; i < listed; i++)
        ss_report_location(&tables[i], (BlockNumber) (16 * (i + 1)));
    // All twenty are remembered.
    for (int i = listed - 1; i >= 0; i--)
        EXPECT_EQ(ss_search(tables[i].rd_node, 0, false), (BlockNumber) (16 * (i + 1))) << i;
    // Now table 19 is the oldest (the lookups above ran from 19 down to 0).
    EXPECT_EQ(ss_search(tables[listed].rd_node, 7, false), 7u);
    EXPECT_EQ(ss_search(tables[0].rd_node, 0, false), 16u);
    // Table 19's entry went to table 20; looking 19 up again claims another with position 0.
    EXPECT_EQ(ss_get_location(&tables[listed - 1], 10000), 0u);
}

TEST_F(SyncScan, SearchMovesTheEntryToTheHead)
{
    RelationData a = rel(), b = rel();
    EXPECT_EQ(ss_search(a.rd_node, 5, true), 5u);
    EXPECT_EQ(ss_search(b.rd_node, 9, true), 9u);
    // With set false an existing entry keeps its location.
    EXPECT_EQ(ss_search(a.rd_node, 100, false), 5u);
    EXPECT_EQ(ss_search(a.rd_node, 100, true), 100u);
    // Nineteen other tables later, a is still listed (it was used after b), b is not.
    for (int i = 0; i < 19; i++) {
        RelationData x = rel();
        ss_search(x.rd_node, 1, true);
    }
    EXPECT_EQ(ss_search(a.rd_node, 0, false), 100u);
    EXPECT_EQ(ss_search(b.rd_node, 3, false), 3u);  // taken over afresh
}

} // namespace
