// Combo command ids: dense ids per distinct (cmin, cmax) pair within a
// transaction, rows that keep a plain cmax, growth and the reset.
#include "corvex.h"

#include "access/htup.h"
#include "access/transam.h"
#include "access/xact.h"
#include "storage/proc.h"
#include "utils/combocid.h"
#include "support/xact_peer.h"
#include "utils/memutils.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

constexpr TransactionId OWN_XID = 1000;

// A transaction of our own that has taken OWN_XID, in a backend; each test
// body runs there.
class ComboCidTest : public ::testing::Test
{
  protected:
    void in_own_transaction(const std::function<void()> &body)
    {
        EXPECT_TRUE(RunInBackend(harness_, [&] {
            StartTransactionCommand();
            ShmemVariableCache->xidCounter = OWN_XID;
            ASSERT_EQ(GetCurrentTransactionId(), OWN_XID);
            body();
        }));
    }
    static void end_transaction()
    {
        AtEOXact_ComboCid();
        MemoryContextReset(TopTransactionContext);
    }

    // A row header inserted by xmin at command cmin.
    static HeapTupleHeaderData row(TransactionId xmin, CommandId cmin, uint16 infomask = 0)
    {
        HeapTupleHeaderData tup{};
        tup.t_choice.t_heap.t_xmin = xmin;
        tup.t_choice.t_heap.t_field3.t_cid = cmin;
        tup.t_infomask = infomask;
        return tup;
    }

    // What the heap does on delete: adjust, then store the result.
    static bool delete_at(HeapTupleHeaderData &tup, CommandId cmax)
    {
        bool iscombo;
        HeapTupleHeaderAdjustCmax(&tup, &cmax, &iscombo);
        tup.t_choice.t_heap.t_field3.t_cid = cmax;
        if (iscombo)
            tup.t_infomask |= HEAP_COMBOCID;
        return iscombo;
    }

    WalCluster cluster_; /* past recovery: xids can be assigned */
    ProcHarness &harness_ = cluster_.harness();
};

TEST_F(ComboCidTest, OwnRowsGetOneIdPerPair)
{
    in_own_transaction([] {
        HeapTupleHeaderData a = row(OWN_XID, 2);
        ASSERT_TRUE(delete_at(a, 5));
        EXPECT_EQ(HeapTupleHeaderGetRawCommandId(&a), 0u);
        EXPECT_EQ(HeapTupleHeaderGetCmin(&a), 2u);
        EXPECT_EQ(HeapTupleHeaderGetCmax(&a), 5u);

        HeapTupleHeaderData same = row(OWN_XID, 2);
        ASSERT_TRUE(delete_at(same, 5));
        EXPECT_EQ(HeapTupleHeaderGetRawCommandId(&same), 0u);

        HeapTupleHeaderData other = row(OWN_XID, 2);
        ASSERT_TRUE(delete_at(other, 6));
        EXPECT_EQ(HeapTupleHeaderGetRawCommandId(&other), 1u);
        EXPECT_EQ(HeapTupleHeaderGetCmax(&other), 6u);
    });
}

TEST_F(ComboCidTest, OtherRowsKeepAPlainCmax)
{
    in_own_transaction([] {
        HeapTupleHeaderData foreign = row(OWN_XID + 1, 2);
        EXPECT_FALSE(delete_at(foreign, 5));
        EXPECT_EQ(HeapTupleHeaderGetCmax(&foreign), 5u);
        EXPECT_EQ(HeapTupleHeaderGetCmin(&foreign), 5u); /* the field holds only the cmax now */

        HeapTupleHeaderData committed = row(OWN_XID, 2, HEAP_XMIN_COMMITTED);
        EXPECT_FALSE(delete_at(committed, 7));
        EXPECT_EQ(HeapTupleHeaderGetCmax(&committed), 7u);
    });
}

TEST_F(ComboCidTest, GrowsPastTheFirstHundredAndResetsAtTransactionEnd)
{
    in_own_transaction([] {
        for (CommandId i = 0; i < 101; i++) {
            HeapTupleHeaderData tup = row(OWN_XID, i);
            ASSERT_TRUE(delete_at(tup, i + 1000));
            ASSERT_EQ(HeapTupleHeaderGetRawCommandId(&tup), i);
        }
        EXPECT_EQ(GetRealCmin(0), 0u);
        EXPECT_EQ(GetRealCmax(0), 1000u);
        EXPECT_EQ(GetRealCmin(99), 99u);
        EXPECT_EQ(GetRealCmax(100), 1100u);

        end_transaction();
        HeapTupleHeaderData tup = row(OWN_XID, 50);
        ASSERT_TRUE(delete_at(tup, 1050));
        EXPECT_EQ(HeapTupleHeaderGetRawCommandId(&tup), 0u);
        EXPECT_EQ(GetRealCmin(0), 50u);
    });
}

} // namespace
