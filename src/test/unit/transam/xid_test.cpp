// Transaction id ordering across wraparound, and the wraparound limits
// computed from the oldest frozen horizon.
#include "corvex.h"

#include "access/transam.h"
#include "support/proc_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

extern int autovacuum_freeze_max_age;

namespace {

struct XidCase {
    TransactionId a, b;
    bool precedes, precedes_or_equals, follows, follows_or_equals;
};

TEST(TransactionIdOrder, SpecialAndWrappingIds)
{
    const XidCase cases[] = {
        {4294967295u, 3, true, true, false, false}, // normal ids wrap
        {2, 4294967295u, true, true, false, false}, // special ids compare as numbers
        {3, 2, false, false, true, true},
        {0, 1, true, true, false, false},
        {1, 1, false, true, false, true},
        {100, 100, false, true, false, true},
        {100, 101, true, true, false, false},
        {3, 3u + 2147483647u, true, true, false, false},  // 2^31 - 1 ahead still follows
        {3u + 2147483647u, 3, false, false, true, true},
        {3, 3u + 2147483649u, false, false, true, true},  // 2^31 + 1 ahead reads as behind
        {4294967295u, 2, false, false, true, true},
    };
    for (const XidCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(TransactionIdPrecedes(c.a, c.b), c.precedes);
        EXPECT_EQ(TransactionIdPrecedesOrEquals(c.a, c.b), c.precedes_or_equals);
        EXPECT_EQ(TransactionIdFollows(c.a, c.b), c.follows);
        EXPECT_EQ(TransactionIdFollowsOrEquals(c.a, c.b), c.follows_or_equals);
    }
}

TEST(TransactionIdOrder, AdvanceSkipsSpecialIds)
{
    TransactionId x = 4294967295u;
    TransactionIdAdvance(x);
    EXPECT_EQ(x, 3u);
    x = 3;
    TransactionIdAdvance(x);
    EXPECT_EQ(x, 4u);
    EXPECT_FALSE(TransactionIdIsNormal(2));
    EXPECT_TRUE(TransactionIdIsNormal(3));
}

TEST(TransactionIdOrder, LatestOfATree)
{
    const TransactionId subs[] = {9, 7, 8};
    EXPECT_EQ(TransactionIdLatest(5, 3, subs), 9u); /* the first subxid is the latest */
    EXPECT_EQ(TransactionIdLatest(10, 3, subs), 10u);
    EXPECT_EQ(TransactionIdLatest(5, 0, nullptr), 5u);
    const TransactionId wrapped[] = {4294967290u, 5};
    EXPECT_EQ(TransactionIdLatest(4294967280u, 2, wrapped), 5u); /* 5 follows after the wrap */
}

struct LimitCase {
    TransactionId horizon;
    TransactionId counter;
    TransactionId vacuum, warn, refuse, wrap;
    bool warns;
};

// Runs SetTransactionIdLimit in an attached child and reads back the limits.
TEST(TransactionIdLimits, FromTheHorizon)
{
    const LimitCase cases[] = {
        // The horizon a new cluster starts with.
        {3, 100, 200000003u, 2136483650u, 2146483650u, 2147483650u, false},
        // The wrap point would land on 1: it moves past the special ids.
        {2147483650u, 2147483650u, 2347483650u, 4283967300u, 4293967300u, 4u, false},
        // The refuse limit would land on 2: it moves back past the special ids.
        {2148483651u, 5, 2348483651u, 4284967295u, 4294967295u, 1000002u, true},
        // The warning limit would land on 1.
        {2158483650u, 100, 2358483650u, 4294967294u, 10000001u, 11000001u, true},
        // The wrap point's sum wraps to 0 and to 2: it lands on 3 and 5.
        {2147483649u, 2147483700u, 2347483649u, 4283967299u, 4293967299u, 3u, false},
        {2147483651u, 2147483700u, 2347483651u, 4283967301u, 4293967301u, 5u, false},
        // The vacuum limit would land on 0.
        {4094967296u, 100, 3u, 1936483647u, 1946483647u, 1947483647u, false},
        // Exactly at the warning limit it warns; one before it does not.
        {3, 2136483650u, 200000003u, 2136483650u, 2146483650u, 2147483650u, true},
        {3, 2136483649u, 200000003u, 2136483650u, 2146483650u, 2147483650u, false},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.horizon) + " at " + std::to_string(c.counter));
        ProcHarness harness;
        HarnessChild &child = harness.fork_child(ChildKind::Backend, [c](HarnessChild &self) {
            autovacuum_freeze_max_age = 200000000;
            ShmemVariableCache->xidCounter = c.counter;
            SetTransactionIdLimit(c.horizon, 12345);
            char line[200];
            snprintf(line, sizeof(line), "%u %u %u %u %u %u", ShmemVariableCache->frozenHorizonXid,
                     ShmemVariableCache->xidVacuumLimit, ShmemVariableCache->xidWarningLimit,
                     ShmemVariableCache->xidRefuseLimit, ShmemVariableCache->xidWrapPoint,
                     ShmemVariableCache->frozenHorizonDatabase);
            self.report(line);
        });
        EXPECT_EQ(child.next_report(), "ready");
        char expect[200];
        snprintf(expect, sizeof(expect), "%u %u %u %u %u %u", c.horizon, c.vacuum, c.warn, c.refuse, c.wrap, 12345u);
        EXPECT_EQ(child.next_report(), expect);
        EXPECT_EQ(harness.wait_child(child), 0);
        std::string err = child.stderr_text();
        if (c.warns) {
            char msg[200];
            snprintf(msg, sizeof(msg), "database with OID 12345 must be vacuumed within %u transactions",
                     c.wrap - c.counter);
            EXPECT_NE(err.find(msg), std::string::npos) << err;
            EXPECT_NE(err.find("To avoid a database shutdown, execute a database-wide VACUUM"),
                      std::string::npos);
        } else {
            EXPECT_EQ(err.find("must be vacuumed"), std::string::npos) << err;
        }
    }
}

// When the limits must be recomputed, set up in an attached child.
TEST(TransactionIdLimits, WhenToRecompute)
{
    struct Case {
        TransactionId horizon, vacuum, counter;
        bool force;
    };
    const Case cases[] = {
        {2, 200000003u, 100, true},         /* no horizon yet */
        {3, 0, 100, true},                  /* limits never computed */
        {3, 200000003u, 200000003u, true},  /* the counter reached the vacuum limit */
        /* One before it the horizon's database is looked up: wraparound_names_test. */
    };
    ProcHarness harness;
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [&cases](HarnessChild &self) {
        std::string out;
        for (const Case &c : cases) {
            ShmemVariableCache->frozenHorizonXid = c.horizon;
            ShmemVariableCache->xidVacuumLimit = c.vacuum;
            ShmemVariableCache->xidCounter = c.counter;
            out += ForceTransactionIdLimitUpdate() ? "1" : "0";
        }
        self.report(out);
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "111");
    EXPECT_EQ(harness.wait_child(child), 0);
}

} // namespace
