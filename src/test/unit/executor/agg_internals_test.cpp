// The aggregate node's internals that SQL results alone do not show: which
// aggregate calls share one state, the strict rules once a transition
// function has returned null, a rescan of a filled hash table, and the size
// of a hashed group's entry.
#include "corvex.h"

#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/nodeAgg.h"
#include "started_query.h"
#include "support/planner_query.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class AggInternals : public Template1Suite<AggInternals> {
  protected:
    // The set-up statements' errors, then body's lines, in one backend.
    static Lines run(const Lines &setup, const std::function<Lines()> &body)
    {
        return db_->run([&] {
            Lines out;
            for (const std::string &sql : setup)
                for (const std::string &line : sql_rows(sql.c_str()))
                    if (line.rfind("ERROR ", 0) == 0)
                        out.push_back(sql + " => " + line);
            for (const std::string &line : body())
                out.push_back(line);
            return out;
        });
    }
};

// Each test starts from the same rows whatever ran before it in the suite's cluster.
const Lines kFour = {"DROP TABLE IF EXISTS four", "CREATE TABLE four (a int4, b int4)", "INSERT INTO four VALUES (1, 10)",
                     "INSERT INTO four VALUES (2, 20)", "INSERT INTO four VALUES (3, 30)",
                     "INSERT INTO four VALUES (4, 40)"};

// The first Agg node at or under the top of a started plan.
AggNodeState *agg_of(PlanNodeState *ps)
{
    while (ps != nullptr && !IsA(ps, AggNodeState))
        ps = ps->outerChild;
    return (AggNodeState *) ps;
}

// The output rows of a node, every column through its type's output function, sorted.
std::string drain(PlanNodeState *node)
{
    Lines rows;
    for (TupleTableSlot *slot = ExecProcNode(node); !TupIsNull(slot); slot = ExecProcNode(node)) {
        std::string row;
        TupleDesc desc = slot->tts_tupleDescriptor;
        for (int i = 0; i < desc->natts; i++) {
            bool isnull;
            Datum d = slot_getattr(slot, i + 1, &isnull);
            std::string value = "null";
            if (!isnull) {
                Oid typoutput;
                bool varlena;
                getTypeOutputInfo(desc->attrs[i]->atttypid, &typoutput, &varlena);
                value = OidOutputFunctionCall(typoutput, d);
            }
            row += (i ? "," : "") + value;
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string &r : rows)
        out += (out.empty() ? "" : " ") + r;
    return "[" + out + "]";
}

// Rows the Agg node's child has returned over all its runs.
long child_rows(AggNodeState *agg)
{
    ExecInstrumentation *in = agg->ps.outerChild->instrumentation;
    return (long) (in->ntuples + in->tupleCount);
}

TEST_F(AggInternals, EqualCallsShareOneStateUnlessVolatile)
{
    struct Case {
        const char *sql;
        int states;
        const char *rows;
    };
    const std::vector<Case> cases = {
        {"SELECT sum(a), sum(a) FROM four", 1, "[10,10]"},
        {"SELECT sum(a), sum(a) + 1, count(*), count(*) FROM four", 2, "[10,11,4,4]"},
        // Different arguments, different states.
        {"SELECT sum(a), sum(b) FROM four", 2, "[10,100]"},
        // A volatile argument must be evaluated once per call, so nothing is shared.
        {"SELECT sum(a + (random() * 0)::int4), sum(a + (random() * 0)::int4) FROM four", 2, "[10,10]"},
    };
    Lines lines = run(kFour, [&] {
        Lines out;
        for (const Case &c : cases) {
            std::string got = with_started(plan_statement(c.sql), [](PlanNodeState *top) {
                AggNodeState *agg = agg_of(top);
                if (agg == nullptr)
                    return std::string("no Agg node");
                std::string states = std::to_string(agg->numAggs);
                return states + " " + drain(top);
            });
            std::string want = std::to_string(c.states) + " " + c.rows;
            if (got != want)
                out.push_back(std::string(c.sql) + " => " + got + " (want " + want + ")");
        }
        return out;
    });
    EXPECT_EQ(lines, Lines{});
}

// Calls of the planted transition and final functions.
int transition_calls = 0;
int final_calls = 0;

// A strict int4 transition: the larger value, but null once it sees a 2.
Datum null_at_two(QX_FUNCTION_ARGS)
{
    transition_calls++;
    int32 state = DatumGetInt32(fcinfo->args[0]);
    int32 value = DatumGetInt32(fcinfo->args[1]);
    if (value == 2) {
        fcinfo->is_null = true;
        return (Datum) 0;
    }
    return Int32GetDatum(std::max(state, value));
}

Datum counted_final(QX_FUNCTION_ARGS)
{
    final_calls++;
    if (fcinfo->arg_nulls[0])
        return Int32GetDatum(-1);
    return Int32GetDatum(DatumGetInt32(fcinfo->args[0]) * 100);
}

TEST_F(AggInternals, NullFromAStrictTransitionEndsTheGroup)
{
    struct Case {
        const char *sql;
        bool strictFinal;
        const char *want; // rows, transition calls, final calls
    };
    const std::vector<Case> cases = {
        // Row 1 seeds the state, row 2 turns it null, rows 3 and 4 are never passed.
        {"SELECT max(a) FROM four", true, "[null] 1 0"},
        {"SELECT max(a) FROM four", false, "[-1] 1 1"},
        // Without the 2 every later row is a call.
        {"SELECT max(a) FROM four WHERE a <> 2", true, "[400] 2 1"},
        // The null comes from the last row: nothing left to skip.
        {"SELECT max(a) FROM four WHERE a <= 2", true, "[null] 1 0"},
        // A fresh group starts over, whatever the one before ended with.
        {"SELECT b / 30, max(a) FROM four GROUP BY b / 30", true, "[0,null 1,400] 2 1"},
    };
    Lines lines = run(kFour, [&] {
        Lines out;
        for (const Case &c : cases) {
            transition_calls = 0;
            final_calls = 0;
            std::string got = with_started(plan_statement(c.sql), [&](PlanNodeState *top) {
                AggNodeState *agg = agg_of(top);
                if (agg == nullptr || agg->numAggs != 1)
                    return std::string("no Agg node with one aggregate");
                AggSupport &support = agg->perAgg[0].support;
                if (!support.transFn.is_strict || !support.initValueIsNull || OidIsValid(support.finalFnOid))
                    return std::string("max(int4) is no strict transition without initial value or final function");
                support.transFn.entry_point = null_at_two;
                // Any function row will do as the final one: only its entry point is called.
                support.finalFnOid = support.transFnOid;
                support.finalFn = support.transFn;
                support.finalFn.entry_point = counted_final;
                support.finalFn.arg_count = 1;
                support.finalFn.is_strict = c.strictFinal;
                return drain(top);
            });
            got += " " + std::to_string(transition_calls) + " " + std::to_string(final_calls);
            if (got != c.want)
                out.push_back(std::string(c.sql) + (c.strictFinal ? " (strict final)" : "") + " => " + got +
                              " (want " + c.want + ")");
        }
        return out;
    });
    EXPECT_EQ(lines, Lines{});
}

// count(*) counts without calling its transition function, up to the last
// bigint, which it reaches; one row more fails as the function's own
// overflow does. Sorted and hashed grouping count the same.
TEST_F(AggInternals, CountStarReachesTheLastBigintAndRefusesOneMore)
{
    constexpr int64 last = std::numeric_limits<int64>::max();
    struct Case {
        const char *sql;
        int64 start;
        const char *want;
    };
    const std::vector<Case> cases = {
        {"SELECT count(*) FROM four", 0, "[4]"},
        {"SELECT count(*) FROM four", last - 4, "[9223372036854775807]"},
        {"SELECT count(*) FROM four", last - 3, "error 22003: bigint out of range"},
        {"SELECT b / 30, count(*) FROM four GROUP BY b / 30", last - 2, "[0,9223372036854775807 1,9223372036854775807]"},
        {"SELECT b / 30, count(*) FROM four GROUP BY b / 30", last - 1, "error 22003: bigint out of range"},
    };
    Lines lines = run(kFour, [&] {
        Lines out;
        for (const Case &c : cases) {
            std::string got;
            auto err = catch_error_in_subtransaction([&] {
                got = with_started(plan_statement(c.sql), [&](PlanNodeState *top) {
                    AggNodeState *agg = agg_of(top);
                    if (agg == nullptr || agg->numAggs != 1)
                        return std::string("no Agg node with one aggregate");
                    agg->perAgg[0].support.initValue = Int64GetDatum(c.start);
                    return drain(top);
                });
            });
            if (err)
                got = "error " + err->sqlstate_text() + ": " + err->message;
            if (got != c.want)
                out.push_back(std::string(c.sql) + " from " + std::to_string(c.start) + " => " + got + " (want " +
                              c.want + ")");
        }
        return out;
    });
    EXPECT_EQ(lines, Lines{});
}

const Lines kGroups = {"DROP TABLE IF EXISTS g", "CREATE TABLE g (k int4, v int4)", "INSERT INTO g VALUES (1, 1)", "INSERT INTO g VALUES (2, 2)",
                       "INSERT INTO g VALUES (1, 3)", "INSERT INTO g VALUES (3, 4)", "INSERT INTO g VALUES (2, 5)",
                       "SET enable_sort = off", "SET enable_hashagg = on"};

TEST_F(AggInternals, RescanOfAFilledHashTableReadsNoInput)
{
    Lines lines = run(kGroups, [] {
        return Lines{with_started(plan_statement("SELECT k, sum(v), count(*) FROM g GROUP BY k"),
                                  [](PlanNodeState *top) {
                                      AggNodeState *agg = agg_of(top);
                                      if (agg == nullptr ||
                                          ((Agg *) agg->ps.plan)->aggstrategy != AggregateStrategy::Hashed)
                                          return std::string("no hashed Agg node");
                                      // Counted as the child's run ends, at each rescan: the first fill reads
                                      // the five rows, the rescans of the filled table none.
                                      std::string out = drain(top);
                                      ExecReScan(top);
                                      out += " read " + std::to_string(child_rows(agg));
                                      TupleTableSlot *first = ExecProcNode(top);
                                      out += std::string(TupIsNull(first) ? " none" : " one");
                                      ExecReScan(top);
                                      out += " " + drain(top);
                                      ExecReScan(top);
                                      out += " read " + std::to_string(child_rows(agg)) + " " + drain(top);
                                      ExecReScan(top);
                                      out += " read " + std::to_string(child_rows(agg));
                                      return out;
                                  })};
    });
    EXPECT_EQ(lines, (Lines{"[1,4,2 2,7,2 3,4,1] read 5 one [1,4,2 2,7,2 3,4,1] read 5 [1,4,2 2,7,2 3,4,1] read 5"}));
}

TEST_F(AggInternals, HashEntryOfGroupingOnlyHoldsTheFirstRowPointer)
{
    // One 16-byte state per aggregate after the 8-byte first-row pointer, plus 24 bytes of table overhead.
    EXPECT_EQ(sizeof(PerGroupState), 16u);
    EXPECT_EQ(sizeof(TupleHashEntryData), 8u);
    EXPECT_EQ(hash_agg_entry_size(0), 32u);
    EXPECT_EQ(hash_agg_entry_size(1), 48u);
    EXPECT_EQ(hash_agg_entry_size(2), 64u);
    EXPECT_EQ(hash_agg_entry_size(5), 112u);

    struct Case {
        const char *sql;
        const char *want; // entry size, rows
    };
    const std::vector<Case> cases = {
        {"SELECT k FROM g GROUP BY k", "8 [1 2 3]"},
        {"SELECT k, count(*) FROM g GROUP BY k", "24 [1,2 2,2 3,1]"},
        // Sized by the references found at set-up, before equal ones are merged.
        {"SELECT k, count(*), count(*) FROM g GROUP BY k", "40 [1,2,2 2,2,2 3,1,1]"},
    };
    Lines lines = run(kGroups, [&] {
        Lines out;
        for (const Case &c : cases) {
            std::string got = with_started(plan_statement(c.sql), [](PlanNodeState *top) {
                AggNodeState *agg = agg_of(top);
                if (agg == nullptr || ((Agg *) agg->ps.plan)->aggstrategy != AggregateStrategy::Hashed)
                    return std::string("no hashed Agg node");
                std::string size = std::to_string(agg->hashTable->entrySize);
                return size + " " + drain(top);
            });
            if (got != c.want)
                out.push_back(std::string(c.sql) + " => " + got + " (want " + c.want + ")");
        }
        return out;
    });
    EXPECT_EQ(lines, Lines{});
}

} // namespace
