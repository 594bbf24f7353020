// The Sort, Material and Limit nodes over hand-built plans on template1's
// catalogs: a scrollable LIMIT window read forward and backward past both
// of its ends, the bound a Limit passes down (through a Result and a merge
// append, and not on overflow), Sort and Material rescans that do or do not run the child
// again, and mark and restore.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/nodeLimit.h"
#include "utils/tuplesort.h"
#include "nodes/makefuncs.h"
#include "support/exec_plan.h"
#include "support/template1_backend.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
constexpr Oid INT4LT = 8012, INT4GT = 8014;

// A node of kind T over child, passing the child's columns through.
template <typename T> T *over(Plan *child, NodeTag tag)
{
    T *node = (T *) newNode(sizeof(T), tag);
    int16 k = 1;
    ListItem *lc;
    foreach (lc, child->targetlist) {
        TargetEntry *te = (TargetEntry *) lfirst(lc);
        Var *var = makeVar(OUTER_VAR, k, INT4OID, -1, InvalidOid, 0);
        node->plan.targetlist = lappend(node->plan.targetlist, makeTargetEntry((Expr *) var, k, te->resname, false));
        k++;
    }
    node->plan.lefttree = child;
    return node;
}

// Orders a Sort or MergeAppend by its first column with op.
template <typename T> T *by_first_column(T *node, Oid op)
{
    node->numCols = 1;
    node->sortColIdx = palloc0_array<int16>(1);
    node->sortColIdx[0] = 1;
    node->sortOperators = palloc0_array<Oid>(1);
    node->sortOperators[0] = op;
    node->collations = palloc0_array<Oid>(1);
    node->nullsFirst = palloc0_array<bool>(1);
    return node;
}

Sort *sort_over(Plan *child, Oid op)
{
    return by_first_column(over<Sort>(child, T_Sort), op);
}

Node *int8_const(std::optional<int64> v)
{
    return (Node *) makeConst(INT8OID, -1, InvalidOid, 8, Int64GetDatum(v.value_or(0)), !v.has_value(), true);
}

Limit *limit_over(Plan *child, std::optional<int64> offset, std::optional<int64> count)
{
    Limit *limit = over<Limit>(child, T_Limit);
    limit->limitOffset = int8_const(offset);
    limit->limitCount = int8_const(count);
    return limit;
}

// Runs body over the started plan's top node, then ends the query.
std::string with_plan(Plan *top, int eflags, const std::function<std::string(QueryDesc *)> &body)
{
    PlannedStmt *stmt = plan_select("SELECT a FROM t");
    stmt->planTree = top;
    std::vector<std::string> rows;
    QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot, CreateRowCollector(&rows),
                                    nullptr, INSTRUMENT_ROWS);
    ExecutorStart(qd, eflags);
    MemoryContext old = MemoryContextSwitchTo(qd->executorState->queryContext);
    std::string out = body(qd);
    MemoryContextSwitchTo(old);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    return out;
}

// The first column of the next n rows in direction, "end" for no row.
std::string fetch(QueryDesc *qd, int n, ScanDirectionKind dir = ScanDirectionKind::Forward)
{
    qd->executorState->direction = (int32) dir;
    std::string out;
    for (int i = 0; i < n; i++) {
        TupleTableSlot *slot = ExecProcNode(qd->planState);
        std::string v = "end";
        if (!TupIsNull(slot)) {
            bool isnull;
            Datum d = slot_getattr(slot, 1, &isnull);
            v = isnull ? "null" : std::to_string(DatumGetInt32(d));
        }
        out += (out.empty() ? "" : " ") + v;
    }
    return out;
}

constexpr auto Backward = ScanDirectionKind::Backward;

// The steps' results in order, joined by " | " (operands of + are evaluated in no fixed order).
std::string in_turn(const std::vector<std::function<std::string()>> &steps)
{
    std::string out;
    for (const auto &step : steps)
        out += (out.empty() ? "" : " | ") + step();
    return out;
}

// The rows the node below top at depth has produced so far, over all its loops.
std::string child_rows(QueryDesc *qd, int depth)
{
    PlanNodeState *ps = qd->planState;
    for (int i = 0; i < depth; i++)
        ps = ps->outerChild;
    ExecInstrumentation *in = ps->instrumentation;
    return std::to_string((long) (in->ntuples + in->tupleCount)) + " rows";
}

TEST(SortNodes, AScrollableLimitWindowComesBackPastBothEnds)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 10);
        Lines out;
        PlannedStmt *scan = plan_select("SELECT a FROM t");
        // Rows 10 .. 1 by the sort; the window is the 3rd to 5th: 8 7 6.
        out.push_back(with_plan(&limit_over(&sort_over(scan->planTree, INT4GT)->plan, 2, 3)->plan,
                                ExecFlagBackward, [](QueryDesc *qd) {
                                    // Past the end going forward, then back past the start, and again.
                                    return in_turn({[=] { return fetch(qd, 4); },
                                                    [=] { return fetch(qd, 4, Backward); },
                                                    [=] { return fetch(qd, 2); }, [=] { return fetch(qd, 3); },
                                                    [=] { return fetch(qd, 3, Backward); }});
                                }));
        // An offset beyond the input: nothing either way.
        out.push_back(with_plan(&limit_over(&sort_over(scan->planTree, INT4LT)->plan, 10, {})->plan,
                                ExecFlagBackward, [](QueryDesc *qd) {
                                    return in_turn({[=] { return fetch(qd, 1); },
                                                    [=] { return fetch(qd, 1, Backward); },
                                                    [=] { return fetch(qd, 1); }});
                                }));
        // Without a count the window runs to the child's end, and back from it.
        out.push_back(with_plan(&limit_over(&sort_over(scan->planTree, INT4LT)->plan, 7, {})->plan,
                                ExecFlagBackward, [](QueryDesc *qd) {
                                    return in_turn({[=] { return fetch(qd, 4); },
                                                    [=] { return fetch(qd, 4, Backward); },
                                                    [=] { return fetch(qd, 1); }});
                                }));
        // LIMIT 0 asks its child for nothing.
        out.push_back(with_plan(&limit_over(scan->planTree, 0, 0)->plan, 0, [](QueryDesc *qd) {
            return in_turn({[=] { return fetch(qd, 1); }, [=] { return child_rows(qd, 1); }});
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"8 7 6 end | 6 7 8 end | 8 7 | 6 end end | 6 7 8",
                            "end | end | end",
                            "8 9 10 end | 10 9 8 end | 8",
                            "end | 0 rows"}));
}

TEST(SortNodes, ALimitBoundsTheSortBelowItUnlessTheSumOverflows)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 30);
        Lines out;
        struct Case {
            std::optional<int64> offset, count;
            bool throughResult;
        } cases[] = {
            {2, 3, false},
            {2, 3, true},
            {0, {}, false},
            {10, INT64_MAX, false},
            {10, INT64_MAX - 10, false},
            {{}, 4, false},
        };
        for (const Case &c : cases) {
            PlannedStmt *scan = plan_select("SELECT a FROM t");
            Plan *below = &sort_over(scan->planTree, INT4LT)->plan;
            if (c.throughResult)
                below = &over<Result>(below, T_Result)->plan;
            out.push_back(with_plan(&limit_over(below, c.offset, c.count)->plan, 0, [&](QueryDesc *qd) {
                std::string s = fetch(qd, 2);
                PlanNodeState *ps = qd->planState->outerChild;
                if (c.throughResult)
                    ps = ps->outerChild;
                SortNodeState *sort = (SortNodeState *) ps;
                s += sort->bounded ? " bound " + std::to_string(sort->bound) : " unbounded";
                const char *method, *space;
                long used;
                tuplesort_get_stats(sort->sortState, &method, &space, &used);
                return s + " " + method;
            }));
        }
        return out;
    });
    // 30 rows are more than twice a bound of 5 or 4: only those are kept.
    EXPECT_EQ(lines, (Lines{"3 4 bound 5 top-N heapsort", "3 4 bound 5 top-N heapsort", "1 2 unbounded quicksort",
                            "11 12 unbounded quicksort", "11 12 bound 9223372036854775807 quicksort",
                            "1 2 bound 4 top-N heapsort"}));
}

// The bound and sort method of a Sort node state.
std::string sort_bound(PlanNodeState *ps)
{
    SortNodeState *sort = (SortNodeState *) ps;
    const char *method, *space;
    long used;
    tuplesort_get_stats(sort->sortState, &method, &space, &used);
    return (sort->bounded ? "bound " + std::to_string(sort->bound) : std::string("unbounded")) + " " + method;
}

TEST(SortNodes, ALimitBoundsEachSortBelowAMergeAppend)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 30);
        PlannedStmt *scan = plan_select("SELECT a FROM t");
        // One input a Sort, the other a Result over a Sort: the bound reaches both.
        Plan *first = &sort_over(scan->planTree, INT4LT)->plan;
        Plan *second = &over<Result>(&sort_over(plan_select("SELECT a FROM t")->planTree, INT4LT)->plan,
                                     T_Result)->plan;
        MergeAppend *merge = by_first_column(over<MergeAppend>(first, T_MergeAppend), INT4LT);
        merge->plan.lefttree = nullptr;
        merge->mergeplans = list_make2(first, second);
        Lines out;
        for (std::optional<int64> count : {std::optional<int64>(3), std::optional<int64>()}) {
            out.push_back(with_plan(&limit_over(&merge->plan, 1, count)->plan, 0, [](QueryDesc *qd) {
                MergeAppendNodeState *ms = (MergeAppendNodeState *) qd->planState->outerChild;
                std::string s = fetch(qd, 5);
                return s + " | " + sort_bound(ms->childStates[0]) + " | " + sort_bound(ms->childStates[1]->outerChild);
            }));
        }
        return out;
    });
    // 30 rows are more than twice a bound of 4: each input keeps only those.
    EXPECT_EQ(lines, (Lines{"1 2 2 end end | bound 4 top-N heapsort | bound 4 top-N heapsort",
                            "1 2 2 3 3 | unbounded quicksort | unbounded quicksort"}));
}

TEST(SortNodes, RescansSortAgainOnlyWhenTheChildTheBoundOrTheAccessAsksForIt)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 5);
        Lines out;
        for (int eflags : {ExecFlagRewind, 0}) {
            PlannedStmt *scan = plan_select("SELECT a FROM t");
            out.push_back(with_plan(&sort_over(scan->planTree, INT4GT)->plan, eflags, [](QueryDesc *qd) {
                SortNodeState *sort = (SortNodeState *) qd->planState;
                return in_turn({[=] { return fetch(qd, 2); }, [=] { return child_rows(qd, 1); },
                                [=] {
                                    ExecReScan(qd->planState);
                                    return fetch(qd, 2);
                                },
                                [=] { return child_rows(qd, 1); },
                                [=] {
                                    // A new bound, as a Limit above would set it.
                                    sort->bounded = true;
                                    sort->bound = 1;
                                    ExecReScan(qd->planState);
                                    return fetch(qd, 1);
                                },
                                [=] { return child_rows(qd, 1); },
                                [=] {
                                    // The same bound again.
                                    ExecReScan(qd->planState);
                                    return fetch(qd, 1);
                                },
                                [=] { return child_rows(qd, 1); }});
            }));
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"5 4 | 5 rows | 5 4 | 5 rows | 5 | 10 rows | 5 | 10 rows",
                            "5 4 | 5 rows | 5 4 | 10 rows | 5 | 15 rows | 5 | 20 rows"}));
}

TEST(SortNodes, MaterialStoresRowsOnlyWhenTheyMustBeReadAgain)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 4);
        Lines out;
        for (int eflags : {0, ExecFlagRewind, ExecFlagBackward, ExecFlagMark}) {
            PlannedStmt *scan = plan_select("SELECT a FROM t");
            out.push_back(with_plan(&over<Material>(scan->planTree, T_Material)->plan, eflags, [eflags](QueryDesc *qd) {
                MaterialNodeState *mat = (MaterialNodeState *) qd->planState;
                std::string s = fetch(qd, 2);
                s += mat->store == nullptr ? " nothing stored" : " stored";
                if (eflags == ExecFlagBackward) {
                    s += " | " + in_turn({[=] { return fetch(qd, 3); }, [=] { return fetch(qd, 5, Backward); },
                                          [=] { return fetch(qd, 1); }});
                } else if (eflags == ExecFlagMark) {
                    ExecMarkPos(qd->planState);
                    s += " | " + fetch(qd, 1);
                    ExecRestrPos(qd->planState);
                    s += " | " + fetch(qd, 3);
                    ExecRestrPos(qd->planState);
                    s += " | " + fetch(qd, 1);
                }
                ExecReScan(qd->planState);
                s += " | " + fetch(qd, 5);
                return s + " " + child_rows(qd, 1);
            }));
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1 2 nothing stored | 1 2 3 4 end 6 rows",
                            "1 2 stored | 1 2 3 4 end 4 rows",
                            "1 2 stored | 3 4 end | 4 3 2 1 end | 1 | 1 2 3 4 end 4 rows",
                            "1 2 stored | 3 | 3 4 end | 3 | 1 2 3 4 end 8 rows"}));
}

TEST(SortNodes, ASortRestoresItsMark)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 5);
        PlannedStmt *scan = plan_select("SELECT a FROM t");
        return Lines{with_plan(&sort_over(scan->planTree, INT4LT)->plan, ExecFlagMark, [](QueryDesc *qd) {
            // Before the sort has run there is nothing to mark.
            ExecMarkPos(qd->planState);
            std::string s = fetch(qd, 2);
            ExecMarkPos(qd->planState);
            s += " | " + fetch(qd, 4);
            ExecRestrPos(qd->planState);
            s += " | " + fetch(qd, 2);
            return s;
        })};
    });
    EXPECT_EQ(lines, (Lines{"1 2 | 3 4 5 end | 3 4"}));
}

} // namespace
