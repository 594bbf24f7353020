// A walk over an operator's qx_amop rows that an error leaves half way: the
// list it holds is given back by the resource owner, at the rollback of the
// subtransaction that handles the error (or the transaction's end), and the
// next walk over the same operator finds the list as before.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/catcache.h"
#include "utils/lsyscache.h"
#include "utils/scope_restore.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

constexpr Oid INT4EQ = 8010, INT4LT = 8012, BTREE_INTEGER = 1976;
constexpr int16 BT_LESS = 1;

// The references to the operator's list beyond the one this takes.
int list_references(Oid opno)
{
    CatCList *list = SearchSysCacheList1(AMOP_BY_OPERATOR, ObjectIdGetDatum(opno));
    int others = list->refcount - 1;
    ReleaseSysCacheList(list);
    return others;
}

// A cancel seen inside the walk of get_ordering_op_for_equality_op: the list is cached and the
// walk's member lookup is not, and a catalog read without its index polls for interrupts.
std::optional<CaughtError> cancel_inside_walk(
    const std::function<std::optional<CaughtError>(const std::function<void()> &)> &catcher)
{
    CatalogCacheIdInvalidate(AMOP_BY_STRATEGY,
                             GetSysCacheHashValue(AMOP_BY_STRATEGY, ObjectIdGetDatum(BTREE_INTEGER),
                                                  ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(INT4OID),
                                                  Int16GetDatum(BT_LESS)));
    std::optional<CaughtError> err = catcher([] {
        RestoreOnExit<bool> heap_reads(IgnoreSystemIndexes, true);
        QueryCancelPending = true;
        InterruptPending = true;
        get_ordering_op_for_equality_op(INT4EQ, true);
    });
    QueryCancelPending = false;
    InterruptPending = false;
    return err;
}

TEST(AmopWalkError, TheListOfAWalkAnErrorLeavesGoesBackWithItsOwner)
{
    Template1 db;
    check_in_template1(db, [] {
        ASSERT_FALSE(get_mergejoin_opfamilies(INT4EQ) == NIL);
        EXPECT_EQ(list_references(INT4EQ), 0);

        std::optional<CaughtError> err = cancel_inside_walk(catch_error_in_subtransaction);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "57014");
        EXPECT_EQ(list_references(INT4EQ), 0);
        EXPECT_EQ(get_ordering_op_for_equality_op(INT4EQ, true), INT4LT);
        EXPECT_EQ(list_references(INT4EQ), 0);

        // Caught with no subtransaction, the reference stays with the transaction's owner until
        // the test's transaction aborts: the cancel came while the walk held the list.
        err = cancel_inside_walk(catch_error);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "57014");
        EXPECT_EQ(list_references(INT4EQ), 1);
    });
}

} // namespace
