// Plan-node dispatch, the scan framework, the sequential scan and the
// Result node on template1's catalogs: lazy rescans on changed parameters,
// kinds without a row routine, instrumentation per row, scan marks, the
// projection decision of scans and the constant qualification of a Result.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "nodes/makefuncs.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/template1_backend.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A started query over plan; body sees its top node; then the query ends.
std::string with_started(PlannedStmt *stmt, int instrumentOptions,
                         const std::function<std::string(PlanNodeState *)> &body, int eflags = 0)
{
    // Nothing here calls ExecutorRun, so the collector behind this vector receives no rows from
    // this helper. The body pulls rows straight from the plan state and returns what it saw as
    // text.
    std::vector<std::string> rows;
    QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot, CreateRowCollector(&rows),
                                    nullptr, instrumentOptions);
    ExecutorStart(qd, eflags);
    // The body allocates in the query's own context, so what it hangs on plan states, such as
    // parameter sets or a copied row, lives as long as the query. The result is a std::string and
    // therefore outlasts that context.
    MemoryContext old = MemoryContextSwitchTo(qd->executorState->queryContext);
    std::string out = body(qd->planState);
    // The caller's context comes back before ExecutorEnd, since the query's context must not be
    // the current one while the query is torn down.
    MemoryContextSwitchTo(old);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    return out;
}

// The first column of the next n rows, "end" for no row.
std::string fetch(PlanNodeState *node, int n)
{
    // The count is of calls, not of rows: asking for more than the node has left records "end" for
    // the call that finds nothing. With rows 2, 3 and 4 left, fetch(node, 4) gives "2 3 4 end".
    // The first column must be an int4, because its datum is read with DatumGetInt32.
    std::string out;
    for (int i = 0; i < n; i++) {
        TupleTableSlot *slot = ExecProcNode(node);
        std::string v = "end";
        // An empty slot holds no columns, so it has to be ruled out before slot_getattr reads one.
        if (!TupIsNull(slot)) {
            bool isnull;
            Datum d = slot_getattr(slot, 1, &isnull);
            v = isnull ? "null" : std::to_string(DatumGetInt32(d));
        }
        out += (out.empty() ? "" : " ") + v;
    }
    return out;
}

// Setting changedParams on a node does not move it by itself; the next ExecProcNode sees the set,
// rescans, clears the set and then returns a row. Both halves use INSTRUMENT_ROWS because nloops,
// which goes up when a rescan closes a counting cycle, shows how many rescans took place.
TEST(Dispatch, ChangedParametersRescanANodeOnceBeforeItsNextRow)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 4);
        Lines out;
        out.push_back(with_started(plan_select("SELECT a FROM t"), INSTRUMENT_ROWS, [](PlanNodeState *scan) {
            std::string s = fetch(scan, 2);
            // The plan has no real parameter. Naming parameter 0 as one the node depends on and
            // then as changed is enough to trigger the rescan.
            scan->plan->allParam = bms_make_singleton(0);
            scan->changedParams = bms_make_singleton(0);
            // Two rows were already read, so getting 1 here instead of 3 proves that the scan
            // started over.
            s += " | " + fetch(scan, 1);
            s += std::string(" | params ") + (scan->changedParams == nullptr ? "none" : "set");
            s += " loops " + std::to_string((int) scan->instrumentation->nloops);
            // Rows 2, 3 and 4 follow, then the end. Had the set survived the previous call, this
            // one would begin with 1 again.
            s += " | " + fetch(scan, 4);
            return s;
        }));
        /* Over a child: the parent's changed set reaches the child, which rescans once, lazily. */
        PlannedStmt *stmt = plan_select("SELECT a FROM t");
        // The Result is placed on top by hand. Its single target entry is a Var on OUTER_VAR,
        // column 1, so it passes on the first column of whatever its left child returns.
        Result *result = makeNode(Result);
        result->plan.targetlist = list_make1(makeTargetEntry(
            (Expr *) makeVar(OUTER_VAR, 1, INT4OID, -1, InvalidOid, 0), 1, pstrdup("a"), false));
        result->plan.lefttree = stmt->planTree;
        // Both levels must list parameter 3 in allParam: a changed parameter is handed down only
        // to a child that depends on it.
        result->plan.allParam = bms_make_singleton(3);
        stmt->planTree->allParam = bms_make_singleton(3);
        stmt->planTree = &result->plan;
        out.push_back(with_started(stmt, INSTRUMENT_ROWS, [](PlanNodeState *top) {
            std::string s = fetch(top, 3);
            // Only the top node is marked. The child's loop count of 1 below therefore shows that
            // the change travelled down, and that parent and child did not each cause a rescan of
            // the scan.
            top->changedParams = bms_make_singleton(3);
            s += " | " + fetch(top, 2);
            PlanNodeState *child = top->outerChild;
            s += " | loops " + std::to_string((int) top->instrumentation->nloops) + " child " +
                 std::to_string((int) child->instrumentation->nloops);
            return s;
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1 2 | 1 | params none loops 1 | 2 3 4 end",
                            "1 2 3 | 1 2 | loops 1 child 1"}));
}

// A node state of the given kind that no row routine serves.
PlanNodeState *state_of_kind(NodeTag kind)
{
    // Only the common PlanNodeState part is allocated, whatever the tag claims. That is enough as
    // long as dispatch decides by the tag alone, so do not use this for a kind whose routine would
    // read its own larger state.
    PlanNodeState *ps = makeNode(PlanNodeState);
    ps->type = kind;
    return ps;
}

// The expected messages spell out tag numbers, such as 206 for T_BitmapAndNodeState and 234 for
// T_LimitNodeState. Inserting a value earlier in NodeTag shifts them and changes this test's
// expectations.
TEST(Dispatch, KindsWithoutARoutineAreUnrecognized)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        for (NodeTag kind : {T_BitmapAndNodeState, T_BitmapOrNodeState, T_BitmapIndexScanNodeState, T_ScanNodeState,
                             T_JoinNodeState, T_PlanNodeState})
            out.push_back("row " + attempt([&] { ExecProcNode(state_of_kind(kind)); }));
        make_int_table("t", {"a"}, 1);
        // A sequential scan returns rows one at a time and has no whole-result routine. The error
        // is caught inside the body, so the started query still ends in the normal way.
        out.push_back("multi " + with_started(plan_select("SELECT a FROM t"), 0, [](PlanNodeState *scan) {
                          return attempt([&] { MultiExecProcNode(scan); });
                      }));
        /* Marking is advisory; restoring a kind without a position is refused. */
        out.push_back("mark " + attempt([] { ExecMarkPos(state_of_kind(T_LimitNodeState)); }));
        out.push_back("restore " + attempt([] { ExecRestrPos(state_of_kind(T_LimitNodeState)); }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"row XX000 unrecognized node type: 206 / ", "row XX000 unrecognized node type: 207 / ",
                            "row XX000 unrecognized node type: 212 / ", "row XX000 unrecognized node type: 208 / ",
                            "row XX000 unrecognized node type: 221 / ", "row XX000 unrecognized node type: 200 / ",
                            "multi XX000 unrecognized node type: 209 / ", "mark ok",
                            "restore XX000 unrecognized node type: 234 / "}));
}

// The abstract plan kinds and a tag that is no plan kind are internal errors
// at initialisation; every other plan kind has a node.
TEST(Dispatch, OnlyAbstractKindsAndNonPlanTagsAreUnrecognized)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        // T_Limit + 1 is the first tag past the plan kinds. The casts to int let it share a list
        // with real enumerators.
        for (int kind : {(int) T_Scan, (int) T_Join, (int) T_Limit + 1}) {
            // As with the states above, a bare Plan gets a foreign tag, which is enough because
            // initialisation refuses it before looking at fields of a specific kind.
            Plan *plan = makeNode(Plan);
            plan->type = (NodeTag) kind;
            out.push_back(attempt([&] { ExecInitNode(plan, CreateExecutorState(), 0); }));
        }
        return out;
    });
    // The first two numbers are taken from the enumerators, but the last is the literal 135, which
    // holds only while T_Limit is 134. A new plan kind after T_Limit makes this line fail on
    // purpose or by need of an update.
    EXPECT_EQ(lines, (Lines{"XX000 unrecognized node type: " + std::to_string((int) T_Scan) + " / ",
                            "XX000 unrecognized node type: " + std::to_string((int) T_Join) + " / ",
                            "XX000 unrecognized node type: 135 / "}));
}

// The table holds 1 to 5 and the filter is a > 2, so 1 and 2 are counted as filtered and 3, 4 and
// 5 as returned. The fourth call finds the end and adds nothing to the row count.
TEST(Dispatch, InstrumentationCountsRowsOverIntervalsAndFilteredRows)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 5);
        Lines out;
        out.push_back(with_started(plan_select("SELECT a FROM t WHERE a > 2"), INSTRUMENT_TIMER,
                                   [](PlanNodeState *scan) {
                                       // The fourth call matters: it takes the scan to its end,
                                       // and the check below shows that reaching the end does not
                                       // close the counting cycle.
                                       std::string s = fetch(scan, 4);
                                       ExecInstrumentation *in = scan->instrumentation;
                                       s += " | rows " + std::to_string((int) in->tupleCount) + " filtered " +
                                            std::to_string((int) in->nfiltered1);
                                       s += std::string(in->running ? " running" : " idle");
                                       // Closing the cycle moves its count into the totals: nloops
                                       // goes to 1 and ntuples to 3. Until then the three rows are
                                       // found only in tupleCount.
                                       InstrEndLoop(in);
                                       s += " | loops " + std::to_string((int) in->nloops) + " rows " +
                                            std::to_string((int) in->ntuples);
                                       return s;
                                   }));
        /* Without instrumentation options a node has none. */
        out.push_back(with_started(plan_select("SELECT a FROM t"), 0, [](PlanNodeState *scan) {
            return std::string(scan->instrumentation == nullptr ? "none" : "some");
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"3 4 5 end | rows 3 filtered 2 running | loops 1 rows 3", "none"}));
}

// A mark remembers the last row returned, so restoring it does not return that row again but
// continues with the one after it.
TEST(SeqScan, ARestoredMarkReturnsTheRowsAfterIt)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 6);
        Lines out;
        out.push_back(with_started(plan_select("SELECT a FROM t"), 0, [](PlanNodeState *scan) {
            std::string s = fetch(scan, 2);
            // Marked after row 2. Rows 3 and 4 are then read, and after the restore the scan gives
            // 3, 4, 5, 6 and the end.
            ExecMarkPos(scan);
            s += " | " + fetch(scan, 2);
            ExecRestrPos(scan);
            s += " | " + fetch(scan, 5);
            // A rescan goes back to the first row and not to the mark, hence 1 and not 3.
            ExecReScan(scan);
            s += " | " + fetch(scan, 1);
            return s;
        }, ExecFlagMark));
        /* Through a Result the child keeps the position. */
        PlannedStmt *stmt = plan_select("SELECT a FROM t");
        Result *result = makeNode(Result);
        result->plan.targetlist = list_make1(makeTargetEntry(
            (Expr *) makeVar(OUTER_VAR, 1, INT4OID, -1, InvalidOid, 0), 1, pstrdup("a"), false));
        result->plan.lefttree = stmt->planTree;
        stmt->planTree = &result->plan;
        // The Result has no position of its own and hands both calls to its child. Marked after
        // row 3, it reads 4, goes back and reads 4 again. This plan is started with no flags,
        // unlike the first one.
        out.push_back(with_started(stmt, 0, [](PlanNodeState *top) {
            std::string s = fetch(top, 3);
            ExecMarkPos(top);
            s += " | " + fetch(top, 1);
            ExecRestrPos(top);
            return s + " | " + fetch(top, 1);
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1 2 | 3 4 | 3 4 5 6 end | 1", "1 2 3 | 4 | 4"}));
}

// When the target list is exactly the table's columns in order, the scan can return its scan slot
// as it is. A different order, a missing or repeated column or an expression forces a projection
// into a slot of its own.
TEST(SeqScan, ARowThatReproducesTheTableNeedsNoProjection)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a", "b"}, 2);
        Lines out;
        for (const char *sql : {"SELECT * FROM t", "SELECT a, b FROM t", "SELECT b, a FROM t", "SELECT a FROM t",
                                "SELECT a, b, a FROM t", "SELECT a + 0, b FROM t"}) {
            out.push_back(std::string(sql) + ": " + with_started(plan_select(sql), 0, [](PlanNodeState *scan) {
                              // This call consumes row 1 only to see which slot comes back. The
                              // fetch below then reads row 2, where a is 2 and b is 20, so "SELECT
                              // b, a" prints 20.
                              TupleTableSlot *slot = ExecProcNode(scan);
                              std::string s = scan->projection == nullptr ? "direct" : "projected";
                              s += std::string(slot == ((ScanNodeState *) scan)->scanSlot ? " scan slot" : " own slot");
                              return s + " " + fetch(scan, 1);
                          }));
        }
        /* A column reference without a type modifier matches a column that has one. */
        PlannedStmt *stmt = plan_select("SELECT a, b FROM t");
        ((Var *) ((TargetEntry *) linitial(stmt->planTree->targetlist))->expr)->vartypmod = -1;
        // No row is read here, because the decision to project is already made when the node is
        // initialised.
        out.push_back("typmod -1: " + with_started(stmt, 0, [](PlanNodeState *scan) {
                          return std::string(scan->projection == nullptr ? "direct" : "projected");
                      }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"SELECT * FROM t: direct scan slot 2", "SELECT a, b FROM t: direct scan slot 2",
                            "SELECT b, a FROM t: projected own slot 20", "SELECT a FROM t: projected own slot 2",
                            "SELECT a, b, a FROM t: projected own slot 2", "SELECT a + 0, b FROM t: projected own slot 2",
                            "typmod -1: direct"}));
}

// Fails when evaluated (the plan is made without folding constants).
constexpr const char *kFailing = "1/0";

// A Result without child over target list tl, its constant qualification cond (SQL text, or none).
PlannedStmt *result_plan(const char *tl, const char *cond)
{
    // Passing false keeps the planner from folding constants. Otherwise 1/0 would already fail
    // while planning and the executor's guard would never be reached.
    PlannedStmt *stmt = plan_select(std::string("SELECT ") + tl, false);
    // The condition is planned in a query of its own and only its qualification is moved over.
    // With no condition resconstantqual stays null, and the Result returns its row
    // unconditionally.
    if (cond != nullptr)
        ((Result *) stmt->planTree)->resconstantqual =
            (Node *) plan_select(std::string("SELECT 1 WHERE ") + cond)->planTree->qual;
    return stmt;
}

// The failing target list acts as a probe: division by zero is reported only if the target list
// was really evaluated. Null and false both have to stop before that point, and true has to reach
// it.
TEST(ResultNode, TheConstantQualificationGuardsTheTargetList)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        struct Case {
            const char *targetList;
            const char *cond;
        } cases[] = {
            {kFailing, "NULL::bool"}, {kFailing, "false"}, {kFailing, "true"}, {"2+2", "true"},
            {"2+2", nullptr},      {"2+2", "1 < 2 AND NULL::bool"},
        };
        for (const Case &c : cases) {
            std::string s = std::string(c.targetList) + " if " + (c.cond != nullptr ? c.cond : "-") + ": ";
            s += attempt([&] {
                // A count of 0 sets no limit. If the run fails, no row is appended, so the failing
                // case shows just the error text and not even "startup".
                Lines rows = run_select(result_plan(c.targetList, c.cond), {0});
                for (const std::string &r : rows)
                    s += r + " ";
            });
            out.push_back(s);
        }
        /* A rescan tests the qualification again and produces the row again. */
        out.push_back(with_started(result_plan("2+2", "true"), 0, [](PlanNodeState *node) {
            // A Result without a child has one row to give, so the second call returns the end,
            // and it takes a rescan to get the row again.
            std::string s = fetch(node, 2);
            ExecReScan(node);
            return s + " | " + fetch(node, 2);
        }));
        out.push_back("restore " + with_started(result_plan("2+2", nullptr), 0, [](PlanNodeState *node) {
                          // With no child there is nothing to pass the calls to: marking is
                          // accepted without effect, but restoring raises an error.
                          return attempt([&] { ExecMarkPos(node); }) + " " + attempt([&] { ExecRestrPos(node); });
                      }));
        return out;
    });
    const std::string f = kFailing;
    EXPECT_EQ(lines, (Lines{f + " if NULL::bool: startup shutdown ok", f + " if false: startup shutdown ok",
                            f + " if true: 22012 division by zero / ", "2+2 if true: startup 4 shutdown ok",
                            "2+2 if -: startup 4 shutdown ok", "2+2 if 1 < 2 AND NULL::bool: startup shutdown ok",
                            "4 end | 4 end",
                            "restore ok XX000 Result nodes do not support mark/restore / "}));
}

// These plans are not run. The support functions look only at tags, target lists and children, so
// empty nodes from makeNode are enough for them.
TEST(Dispatch, BackwardScanAndMarkRestoreSupportByKind)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        make_int_table("t", {"a"}, 1);
        Plan *scan = plan_select("SELECT a FROM t")->planTree;
        Plan *srf = plan_select("SELECT generate_series(1, a) FROM t")->planTree;
        Sort *sort = makeNode(Sort);
        Limit *limit = makeNode(Limit);
        // The Limit takes its answer from its child, and the Sort below it says yes.
        limit->plan.lefttree = &sort->plan;
        Append *append = makeNode(Append);
        // One child that cannot go backward is enough to refuse for the whole Append, here the Agg
        // beside a scan that could. The Append without children has nothing that objects and
        // answers yes.
        append->appendplans = list_make2(scan, makeNode(Agg));
        Append *empty = makeNode(Append);
        Result *bare = makeNode(Result);
        Result *over = makeNode(Result);
        over->plan.lefttree = scan;
        auto yn = [](bool b) { return std::string(b ? "yes" : "no"); };
        out.push_back("seqscan " + yn(ExecSupportsBackwardScan(scan)) + " srf " + yn(ExecSupportsBackwardScan(srf)) +
                      " limit/sort " + yn(ExecSupportsBackwardScan(&limit->plan)) + " append " +
                      yn(ExecSupportsBackwardScan(&append->plan)) + " empty append " +
                      yn(ExecSupportsBackwardScan(&empty->plan)) + " result " +
                      yn(ExecSupportsBackwardScan(&bare->plan)) + " result/scan " +
                      yn(ExecSupportsBackwardScan(&over->plan)) + " none " + yn(ExecSupportsBackwardScan(nullptr)));
        // This function gets only a tag and cannot see whether a Result has a child, so it must
        // answer no for the kind, although a Result over a scan does pass marks on.
        out.push_back("mark seqscan " + yn(ExecSupportsMarkRestore(T_SeqScan)) + " result " +
                      yn(ExecSupportsMarkRestore(T_Result)) + " sort " + yn(ExecSupportsMarkRestore(T_Sort)) +
                      " limit " + yn(ExecSupportsMarkRestore(T_Limit)));
        out.push_back("materializes sort " + yn(ExecMaterializesOutput(T_Sort)) + " seqscan " +
                      yn(ExecMaterializesOutput(T_SeqScan)));
        /* B-tree (the only access method) scans backward. */
        Relation classrel = heap_open(RelationRelationId, AccessShareLock);
        // The index is borrowed from the relation catalog, so the test need not create one.
        Oid btreeIndex = linitial_oid(RelationGetIndexList(classrel));
        heap_close(classrel, AccessShareLock);
        out.push_back("btree " + yn(IndexSupportsBackwardScan(btreeIndex)) + " missing " +
                      attempt([] { IndexSupportsBackwardScan(4242424); }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"seqscan yes srf no limit/sort yes append no empty append yes result no result/scan yes "
                            "none no",
                            "mark seqscan yes result no sort yes limit no", "materializes sort yes seqscan no",
                            "btree yes missing XX000 cache lookup failed for relation 4242424 / "}));
}

} // namespace

namespace {

// A set-returning target list makes one scan row yield several results, so the node must remember
// that it is in the middle of a set, and a rescan has to drop that state.
TEST(SeqScan, SetReturningTargetListsExpandPerRowAndRecheckRowsComeOnce)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 3);
        Lines out;
        /* One row per value of the set, for each scan row; a row whose set is empty gives none. */
        out.push_back(with_started(plan_select("SELECT generate_series(2, a) FROM t WHERE a <> 2"), 0,
                                   [](PlanNodeState *scan) { return fetch(scan, 3); }));
        /* A rescan in the middle of a set starts over from the first row. */
        out.push_back(with_started(plan_select("SELECT generate_series(1, a) FROM t WHERE a = 3"), 0,
                                   [](PlanNodeState *scan) {
                                       // The scan stops after 2 of 3 values. Without clearing the
                                       // pending set, the rescan would go on with 3 instead of 1.
                                       std::string s = fetch(scan, 2);
                                       ExecReScan(scan);
                                       return s + " | " + fetch(scan, 4);
                                   }));
        /* An EvalPlanQual recheck: the scan returns its relation's test row once, if the qualification holds. */
        out.push_back(with_started(plan_select("SELECT a FROM t WHERE a > 1"), 0, [](PlanNodeState *scan) {
            ExecutorState *estate = scan->state;
            TupleTableSlot *first = ExecProcNode(scan);
            // The slot's contents change with the next fetch, so the test row must be a copy of
            // its own.
            HeapTuple row = ExecCopySlotTuple(first);
            // The arrays have one element for each range table entry, at its index less one. The
            // table is entry 1, so element 0 belongs to it.
            estate->recheckTuples = palloc0_array<HeapTuple>(1);
            estate->recheckTupleSet = palloc0_array<bool>(1);
            estate->recheckScanDone = palloc0_array<bool>(1);
            estate->recheckTuples[0] = row;
            estate->recheckTupleSet[0] = true;
            std::string s = fetch(scan, 2);
            // The test row is returned once and then marked as done; the rescan clears that mark,
            // so 2 comes again.
            ExecReScan(scan);
            s += " | " + fetch(scan, 2);
            /* A set entry without a row: nothing. */
            estate->recheckTuples[0] = nullptr;
            ExecReScan(scan);
            s += " | " + fetch(scan, 1);
            /* No test row for the relation: the relation is read. */
            estate->recheckTupleSet[0] = false;
            ExecReScan(scan);
            s += " | " + fetch(scan, 1);
            return s;
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"2 3 end", "1 2 | 1 2 3 end", "2 end | 2 end | end | 2"}));
}

} // namespace
