// The nodes that combine children (Append, RecursiveUnion) and the scans
// whose rows come from elsewhere than a heap scan (TID, VALUES, function,
// subquery, CTE and work-table scans), run on template1's catalogs over
// plans of real queries or built by hand: scan directions, positions,
// rescans and the sharing of one CTE among its readers.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "utils/array.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "nodes/makefuncs.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A started query over plan; body sees its top node; then the query ends.
std::string run_started(PlannedStmt *stmt, const std::function<std::string(PlanNodeState *)> &body, int eflags = 0,
                        int instrumentOptions = 0)
{
    std::vector<std::string> rows;
    QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot, CreateRowCollector(&rows),
                                    nullptr, instrumentOptions);
    ExecutorStart(qd, eflags);
    MemoryContext old = MemoryContextSwitchTo(qd->executorState->queryContext);
    std::string out = body(qd->planState);
    MemoryContextSwitchTo(old);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    return out;
}

// The first column of the next n rows in direction, "end" for no row.
std::string next_rows(PlanNodeState *node, int n, ScanDirectionKind direction = ScanDirectionKind::Forward)
{
    node->state->direction = (int32) direction;
    std::string out;
    for (int i = 0; i < n; i++) {
        TupleTableSlot *slot = ExecProcNode(node);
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

std::string back(PlanNodeState *node, int n)
{
    return next_rows(node, n, ScanDirectionKind::Backward);
}

// The first node of kind under node (itself included), depth first; the children of Append too.
PlanNodeState *find_kind(PlanNodeState *node, NodeTag kind)
{
    if (node == nullptr || nodeTag(node) == kind)
        return node;
    if (IsA(node, AppendNodeState)) {
        AppendNodeState *a = (AppendNodeState *) node;
        for (int i = 0; i < a->childCount; i++)
            if (PlanNodeState *found = find_kind(a->childStates[i], kind))
                return found;
    }
    if (IsA(node, SubqueryScanNodeState))
        if (PlanNodeState *found = find_kind(((SubqueryScanNodeState *) node)->subplanState, kind))
            return found;
    if (PlanNodeState *found = find_kind(node->outerChild, kind))
        return found;
    return find_kind(node->innerChild, kind);
}

std::string tag_of(PlanNodeState *node)
{
    return std::to_string((int) nodeTag(node));
}

// Rows counted by the node's instrumentation so far, over all its loops.
std::string rows_counted(PlanNodeState *node)
{
    return std::to_string((int) (node->instrumentation->ntuples + node->instrumentation->tupleCount));
}

TEST(AppendNode, ReadsChildrenInTurnSkippingAnEmptyOneAndBackFromTheLast)
{
    Template1 db;
    Lines lines = db.run([] {
        sql_rows("CREATE TABLE t1 (a int4); CREATE TABLE t2 (a int4); CREATE TABLE t3 (a int4);"
                 "INSERT INTO t1 VALUES (1), (2); INSERT INTO t3 VALUES (3)");
        const char *sql = "SELECT a FROM t1 UNION ALL SELECT a FROM t2 UNION ALL SELECT a FROM t3";
        Lines out;
        out.push_back(run_started(
            plan_statement(sql),
            [](PlanNodeState *planTop) {
                /* A Result above it may project; the Append itself is read. */
                PlanNodeState *top = find_kind(planTop, T_AppendNodeState);
                std::string s;
                s += tag_of(top);
                s += ": ";
                s += next_rows(top, 4);
                s += " | back ";
                s += back(top, 4);
                s += " | forward ";
                s += next_rows(top, 2);
                ExecReScan(top);
                s += " | rescan ";
                s += next_rows(top, 4);
                return s;
            },
            ExecFlagBackward));
        return out;
    });
    EXPECT_EQ(lines, (Lines{std::to_string((int) T_AppendNodeState) +
                            ": 1 2 3 end | back 3 2 1 end | forward 1 2 | rescan 1 2 3 end"}));
}

TEST(AppendNode, WithoutChildrenEndsAtOnce)
{
    Template1 db;
    Lines lines = db.run([] {
        PlannedStmt *stmt = plan_statement("SELECT 1");
        Append *append = makeNode(Append);
        stmt->planTree = &append->plan;
        Lines out;
        out.push_back(run_started(stmt, [](PlanNodeState *top) {
            std::string s;
            s += next_rows(top, 2);
            s += " | back ";
            s += back(top, 1);
            ExecReScan(top);
            s += " | rescan ";
            s += next_rows(top, 1);
            return s;
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"end end | back end | rescan end"}));
}

TEST(ValuesScanNode, ReadsForwardThenBackFromTheEndAndRestoresAMark)
{
    Template1 db;
    Lines lines = db.run([] {
        const char *sql = "SELECT * FROM (VALUES (1), (2), (3)) AS v(x)";
        Lines out;
        out.push_back(run_started(
            plan_statement(sql),
            [](PlanNodeState *top) {
                std::string s;
                s += tag_of(top);
                s += ": ";
                s += next_rows(top, 4);
                s += " | back ";
                s += back(top, 4);
                s += " | back at start ";
                s += back(top, 1);
                s += " | forward ";
                s += next_rows(top, 1);
                ExecMarkPos(top);
                s += " | marked, then ";
                s += next_rows(top, 2);
                ExecRestrPos(top);
                s += " | restored ";
                s += next_rows(top, 3);
                ExecReScan(top);
                s += " | rescan ";
                s += next_rows(top, 1);
                return s;
            },
            ExecFlagBackward | ExecFlagMark));
        return out;
    });
    EXPECT_EQ(lines, (Lines{std::to_string((int) T_ValuesScanNodeState) +
                            ": 1 2 3 end | back 3 2 1 end | back at start end | forward 1 | marked, then 2 3 | "
                            "restored 2 3 end | rescan 1"}));
}

TEST(FunctionScanNode, KeepsItsRowsAcrossARescanUnlessItsParametersChanged)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        out.push_back(run_started(
            plan_statement("SELECT * FROM generate_series(1, 3)"),
            [](PlanNodeState *top) {
                auto *fs = (FunctionScanNodeState *) top;
                std::string s;
                s += tag_of(top);
                s += ": ";
                s += next_rows(top, 2);
                Tuplestorestate *first = fs->resultStore;
                ExecReScan(top);
                s += " | rescan ";
                s += next_rows(top, 4);
                s += (fs->resultStore == first ? " same rows" : " called again");
                s += " | back ";
                s += back(top, 2);
                top->plan->allParam = bms_make_singleton(0);
                top->changedParams = bms_make_singleton(0);
                ExecReScan(top);
                s += std::string(" | changed: ");
                s += (fs->resultStore == nullptr ? "dropped" : "kept");
                s += ", ";
                s += next_rows(top, 4);
                return s;
            },
            ExecFlagBackward));
        /* Ended before any fetch: there are no rows to let go. */
        out.push_back(run_started(plan_statement("SELECT * FROM generate_series(1, 3)"),
                                  [](PlanNodeState *) { return std::string("ended unread"); }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{std::to_string((int) T_FunctionScanNodeState) +
                                ": 1 2 | rescan 1 2 3 end same rows | back 3 2 | changed: dropped, 1 2 3 end",
                            "ended unread"}));
}

// A tuple identifier; line pointer 0 is the invalid one, and -1 (as text) stands for null.
struct Tid {
    int block;
    int line;
};

// "SELECT a FROM t WHERE ctid = ANY (...)" over the identifiers as one array, or
// (asOr) as one "ctid = tid" condition each: the TID scan's plan with the
// identifiers put in as constants (tid values have no text form to plan from).
PlannedStmt *tid_plan(const std::vector<Tid> &tids, bool asOr)
{
    PlannedStmt *stmt = plan_statement("SELECT a FROM t WHERE ctid = ANY (ARRAY[NULL::tid])");
    Plan *plan = stmt->planTree;
    while (!IsA(plan, TidScan))
        plan = plan->lefttree;
    TidScan *scan = (TidScan *) plan;
    auto *saop = (ScalarArrayOpExpr *) linitial(scan->tidquals);
    Node *ctidVar = (Node *) linitial(saop->args);
    auto tid_datum = [](const Tid &t) {
        ItemPointer ip = palloc_object<ItemPointerData>();
        ItemPointerSet(ip, (BlockNumber) t.block, (OffsetNumber) t.line);
        return PointerGetDatum(ip);
    };
    if (!asOr) {
        std::vector<Datum> elems;
        for (const Tid &t : tids)
            if (t.block >= 0)
                elems.push_back(tid_datum(t));
        ArrayValue *array = construct_array(elems.data(), (int) elems.size(), TIDOID, sizeof(ItemPointerData), false, 's');
        lsecond(saop->args) = makeConst(TIDARRAYOID, -1, InvalidOid, -1, PointerGetDatum(array), false, false);
        return stmt;
    }
    List *quals = NIL;
    for (const Tid &t : tids) {
        OpExpr *op = makeNode(OpExpr);
        op->opno = saop->opno;
        op->opfuncid = saop->opfuncid;
        op->opresulttype = BOOLOID;
        Const *value = t.block >= 0 ? makeConst(TIDOID, -1, InvalidOid, sizeof(ItemPointerData), tid_datum(t), false, false)
                                    : makeNullConst(TIDOID, -1, InvalidOid);
        /* The identifier may stand on either side. */
        op->args = quals == NIL ? list_make2(ctidVar, value) : list_make2(value, ctidVar);
        quals = lappend(quals, op);
    }
    scan->tidquals = quals;
    return stmt;
}

TEST(TidScanNode, FetchesEachNamedRowOnceInPhysicalOrder)
{
    Template1 db;
    Lines lines = db.run([] {
        /* About two hundred rows fill a page: the table takes more than six blocks. */
        make_int_table("t", {"a"}, 1400);
        sql_rows("DELETE FROM t WHERE a = 3");
        struct Case {
            std::vector<Tid> tids;
            bool asOr;
        };
        const std::vector<Case> cases = {
            {{{0, 1}, {0, 1}}, true},
            {{{5, 1}, {0, 2}, {0, 2}}, false},
            {{{5, 1}, {0, 2}, {0, 2}}, true},
            {{{0, 0}, {0, 4}}, false},
            {{{100, 1}, {0, 5}, {-1, 0}}, false},
            {{{-1, 0}, {0, 6}}, true},
            {{{0, 3}}, false},
            {{{0, 9999}, {6, 1}}, false},
            {{}, false},
        };
        Lines out;
        for (const Case &c : cases)
            out.push_back(run_started(tid_plan(c.tids, c.asOr), [](PlanNodeState *top) { return next_rows(top, 3); }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1 end end", "2 1131 end", "2 1131 end", "4 end end", "5 end end", "6 end end",
                            "end end end", "1357 end end", "end end end"}));
}

TEST(TidScanNode, AFreshBackwardScanStartsAtTheLastIdentifier)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 4);
        Lines out;
        out.push_back(run_started(
            tid_plan({{0, 3}, {0, 1}, {0, 4}}, false),
            [](PlanNodeState *top) {
                std::string s;
                s += tag_of(top);
                s += ": back ";
                s += back(top, 4);
                s += " | forward ";
                s += next_rows(top, 1);
                ExecMarkPos(top);
                s += " | marked, then ";
                s += next_rows(top, 2);
                ExecRestrPos(top);
                s += " | restored ";
                s += next_rows(top, 3);
                ExecReScan(top);
                s += " | rescan ";
                s += next_rows(top, 4);
                return s;
            },
            ExecFlagBackward | ExecFlagMark));
        return out;
    });
    EXPECT_EQ(lines, (Lines{std::to_string((int) T_TidScanNodeState) +
                            ": back 4 3 1 end | forward 1 | marked, then 3 4 | restored 3 4 end | rescan 1 3 4 end"}));
}

TEST(CteScanNode, ReadersShareOneRunOfTheCtePlan)
{
    Template1 db;
    Lines lines = db.run([] {
        sql_rows("CREATE TABLE t (a int4); INSERT INTO t VALUES (1), (2), (3)");
        const char *sql = "WITH w AS (SELECT a FROM t) SELECT a FROM w UNION ALL SELECT a + 10 FROM w";
        Lines out;
        out.push_back(run_started(
            plan_statement(sql),
            [](PlanNodeState *top) {
                auto *append = (AppendNodeState *) find_kind(top, T_AppendNodeState);
                PlanNodeState *first = find_kind(append->childStates[0], T_CteScanNodeState);
                PlanNodeState *second = find_kind(append->childStates[1], T_CteScanNodeState);
                PlanNodeState *cte = ((CteScanNodeState *) first)->ctePlanState;
                /* The second reader lags behind, then overtakes the first, which reads what it appended. */
                std::string s;
                s += "first ";
                s += next_rows(first, 2);
                s += " | second ";
                s += next_rows(second, 1);
                s += " | first ";
                s += next_rows(first, 1);
                s += " | second ";
                s += next_rows(second, 3);
                s += " | first ";
                s += next_rows(first, 1);
                s += " | cte rows ";
                s += rows_counted(cte);
                s += " | first back ";
                s += back(first, 4);
                s += " | second forward ";
                s += next_rows(second, 1);
                ExecReScan(second);
                s += " | rescanned second ";
                s += next_rows(second, 4);
                s += " cte rows ";
                s += rows_counted(cte);
                /* The CTE's parameters changed: the store is emptied and the CTE computed again. */
                cte->plan->allParam = bms_make_singleton(0);
                cte->changedParams = bms_make_singleton(0);
                ExecReScan(first);
                ExecReScan(second);
                s += " | changed: first ";
                s += next_rows(first, 4);
                s += " second ";
                s += next_rows(second, 1);
                s += " cte rows ";
                s += rows_counted(cte);
                return s;
            },
            ExecFlagBackward, INSTRUMENT_ROWS));
        out.push_back(sql_value(sql));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"first 1 2 | second 11 | first 3 | second 12 13 end | first end | cte rows 3 | first back "
                            "3 2 1 end | second forward end | rescanned second 11 12 13 end cte rows 3 | changed: "
                            "first 1 2 3 end second 11 cte rows 6",
                            "1, 2, 3, 11, 12, 13"}));
}

TEST(CteScanNode, ABackwardReadAtTheEndOfAGrowingStoreSkipsTheRowJustReturned)
{
    Template1 db;
    Lines lines = db.run([] {
        sql_rows("CREATE TABLE t (a int4); INSERT INTO t VALUES (1), (2), (3)");
        Lines out;
        out.push_back(run_started(
            plan_statement("WITH w AS (SELECT a FROM t) SELECT a FROM w"),
            [](PlanNodeState *top) {
                std::string s;
                s += tag_of(top);
                s += ": ";
                s += next_rows(top, 2);
                s += " | back ";
                s += back(top, 2);
                s += " | forward ";
                s += next_rows(top, 4);
                return s;
            },
            ExecFlagBackward));
        return out;
    });
    EXPECT_EQ(lines, (Lines{std::to_string((int) T_CteScanNodeState) + ": 1 2 | back 1 end | forward 1 2 3 end"}));
}

TEST(RecursiveUnionNode, ARescanProducesTheSameRowsAgain)
{
    Template1 db;
    Lines lines = db.run([] {
        const char *sql = "WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3) "
                          "SELECT n FROM t";
        Lines out;
        out.push_back(run_started(plan_statement(sql), [](PlanNodeState *top) {
            PlanNodeState *ru = ((CteScanNodeState *) top)->ctePlanState;
            std::string s;
            s += tag_of(ru);
            s += ": ";
            s += next_rows(ru, 2);
            ExecReScan(ru);
            s += " | rescan midway ";
            s += next_rows(ru, 5);
            ExecReScan(ru);
            s += " | rescan at the end ";
            s += next_rows(ru, 4);
            return s;
        }));
        out.push_back(sql_value(sql));
        return out;
    });
    EXPECT_EQ(lines, (Lines{std::to_string((int) T_RecursiveUnionNodeState) +
                                ": 1 2 | rescan midway 1 2 3 end end | rescan at the end 1 2 3 end",
                            "1, 2, 3"}));
}

TEST(SubqueryScanNode, AWholeRowOfItsRowsLeavesOutTheSubPlansJunkColumns)
{
    Template1 db;
    Lines lines = db.run([] {
        PlannedStmt *stmt = plan_statement("SELECT s FROM (SELECT generate_series(1, 2) AS g) s");
        Plan *plan = stmt->planTree;
        while (!IsA(plan, SubqueryScan))
            plan = plan->lefttree;
        /* A working column of the sub-plan, as a sort key or row mark would add. */
        Plan *sub = ((SubqueryScan *) plan)->subplan;
        Expr *junk = (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(99), false, true);
        sub->targetlist = lappend(sub->targetlist, makeTargetEntry(junk, 2, nullptr, true));
        Lines out;
        out.push_back(run_started(stmt, [](PlanNodeState *top) {
            std::string s;
            for (TupleTableSlot *slot = ExecProcNode(top); !TupIsNull(slot); slot = ExecProcNode(top)) {
                bool isnull;
                auto row = (HeapTupleHeader) DatumGetPointer(slot_getattr(slot, 1, &isnull));
                Datum g = GetAttributeByNum(row, 1, &isnull);
                s += "(" + std::to_string(DatumGetInt32(g)) + ") columns " +
                     std::to_string(HeapTupleHeaderGetNatts(row)) + " ";
            }
            return s;
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"(1) columns 1 (2) columns 1 "}));
}

// The scan finds the wrapper's routines through the relation's foreign-table
// row; a relation without one stops there with the internal lookup error.
TEST(ForeignScanNode, RelationWithoutForeignTableRowIsAnInternalError)
{
    Template1 db;
    Lines lines = db.run([] {
        make_int_table("t", {"a"}, 1);
        PlannedStmt *stmt = plan_statement("SELECT a FROM t");
        ForeignScan *scan = makeNode(ForeignScan);
        scan->scan.scanrelid = ((Scan *) stmt->planTree)->scanrelid;
        scan->scan.plan.targetlist = stmt->planTree->targetlist;
        stmt->planTree = &scan->scan.plan;
        std::string r = attempt([&] { run_started(stmt, [](PlanNodeState *top) { return next_rows(top, 1); }); });
        return Lines{r.substr(0, r.find(" table ") + strlen(" table"))};
    });
    EXPECT_EQ(lines, (Lines{"XX000 cache lookup failed for foreign table"}));
}

} // namespace
