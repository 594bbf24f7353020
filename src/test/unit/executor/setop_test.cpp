// The Group, Unique and SetOp nodes over hand-built plans on a sequential
// scan whose rows arrive in the order they were inserted (sorted where the
// sorted strategies need it): group counts per set operation, nulls as one
// group, the hashed table holding only the first input's groups, filtered
// groups, empty input and rescans.
#include "corvex.h"

#include "access/xact.h"
#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "expr_builders.h"
#include "nodes/makefuncs.h"
#include "support/child_report.h"
#include "started_query.h"
#include "support/exec_plan.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "nodes/memnodes.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using namespace exprb;

// The first column of every remaining row ("null" for a null), in order or sorted.
std::string drain(PlanNodeState *node, bool sorted = false)
{
    std::vector<std::string> vals;
    for (TupleTableSlot *slot = ExecProcNode(node); !TupIsNull(slot); slot = ExecProcNode(node)) {
        bool isnull;
        Datum d = slot_getattr(slot, 1, &isnull);
        vals.push_back(isnull ? "null" : std::to_string(DatumGetInt32(d)));
    }
    if (sorted)
        std::sort(vals.begin(), vals.end());
    std::string out;
    for (const std::string &v : vals)
        out += (out.empty() ? "" : " ") + v;
    return "[" + out + "]";
}

// Rows the node's child has returned over all its runs.
int child_rows(PlanNodeState *node)
{
    ExecInstrumentation *in = node->outerChild->instrumentation;
    return (int) (in->ntuples + in->tupleCount);
}

int child_contexts(MemoryContext cxt)
{
    int n = 0;
    for (MemoryContext c = cxt->firstchild; c != nullptr; c = c->nextchild)
        n++;
    return n;
}

// The outer row's columns 1..n as the target list of a node over a child.
List *outer_columns(int n)
{
    List *tl = NIL;
    for (int i = 1; i <= n; i++)
        tl = lappend(tl, makeTargetEntry((Expr *) makeVar(OUTER_VAR, (int16) i, INT4OID, -1, InvalidOid, 0),
                                         (int16) i, pstrdup(("c" + std::to_string(i)).c_str()), false));
    return tl;
}

int16 *cols1()
{
    int16 *c = palloc_array<int16>(1);
    c[0] = 1;
    return c;
}

Oid *int4eq1()
{
    Oid *o = palloc_array<Oid>(1);
    o[0] = OP_INT4EQ;
    return o;
}

// Scan of table (a, flag) under a SetOp.
PlannedStmt *setop_plan(const char *table, SetOpCommand cmd, SetOpMethod strategy, int firstFlag = 0)
{
    PlannedStmt *stmt = plan_select(std::string("SELECT a, flag FROM ") + table);
    SetOp *setop = makeNode(SetOp);
    setop->plan.targetlist = outer_columns(2);
    setop->plan.lefttree = stmt->planTree;
    setop->cmd = cmd;
    setop->strategy = strategy;
    setop->numCols = 1;
    setop->dupColIdx = cols1();
    setop->dupOperators = int4eq1();
    setop->flagColIdx = 2;
    setop->firstFlag = firstFlag;
    setop->numGroups = 10;
    stmt->planTree = &setop->plan;
    return stmt;
}

class GroupingNodes : public Template1Suite<GroupingNodes> {
  protected:
    static void SetUpTestSuite()
    {
        Template1Suite<GroupingNodes>::SetUpTestSuite();
        db_->run([] {
            // Sorted on a, nulls last; flag 0 = left input, 1 = right.
            sql_rows("CREATE TABLE s (a int4, flag int4)");
            for (const char *row : {"1, 0", "1, 0", "1, 0", "1, 1", "1, 1", "2, 1", "3, 0", "NULL, 0", "NULL, 1"})
                sql_rows(std::string("INSERT INTO s VALUES (") + row + ")");
            sql_rows("CREATE TABLE s_right_first (a int4, flag int4)");
            for (const char *row : {"1, 1", "1, 1", "2, 1", "NULL, 1", "1, 0", "1, 0", "1, 0", "3, 0", "NULL, 0"})
                sql_rows(std::string("INSERT INTO s_right_first VALUES (") + row + ")");
            sql_rows("CREATE TABLE s_empty (a int4, flag int4)");
            sql_rows("CREATE TABLE g (a int4)");
            for (const char *row : {"1", "1", "2", "NULL", "NULL"})
                sql_rows(std::string("INSERT INTO g VALUES (") + row + ")");
            return Lines{};
        }, true);
    }
};

TEST_F(GroupingNodes, SetOperationsReturnEachGroupAsOftenAsTheirCountsSay)
{
    Lines lines = db_->run([] {
        Lines out;
        for (SetOpMethod strategy : {SetOpMethod::Sorted, SetOpMethod::Hashed})
            for (SetOpCommand cmd : {SetOpCommand::Intersect, SetOpCommand::IntersectAll, SetOpCommand::Except,
                                     SetOpCommand::ExceptAll})
                out.push_back(with_started(setop_plan("s", cmd, strategy), [&](PlanNodeState *top) {
                    return drain(top, strategy == SetOpMethod::Hashed);
                }));
        return out;
    });
    // Group 1: 3 left, 2 right; group 2 right only; group 3 left only; the nulls one left, one right.
    const Lines expected = {"[1 null]", "[1 1 null]", "[3]", "[1 3]"};
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), expected) << "sorted";
    EXPECT_EQ(Lines(lines.begin() + 4, lines.end()), expected) << "hashed";
}

TEST_F(GroupingNodes, HashedSetOpKeepsOnlyTheFirstInputsGroupsAndRescansFromItsTable)
{
    Lines lines = db_->run([] {
        Lines out;
        // The input whose flag is firstFlag comes first: s has its left rows first, s_right_first its right ones.
        for (int firstFlag : {0, 1})
            out.push_back(with_started(setop_plan(firstFlag == 0 ? "s" : "s_right_first", SetOpCommand::IntersectAll,
                                                  SetOpMethod::Hashed, firstFlag),
                                       [](PlanNodeState *top) {
                                           std::string s = drain(top, true);
                                           auto *st = (SetOpNodeState *) top;
                                           s += " groups " + std::to_string(st->hashTable->hashTab.entryCount);
                                           s += " read " + std::to_string(child_rows(top));
                                           // Unchanged input: the same rows again without reading the child.
                                           ExecReScan(top);
                                           s += " | " + drain(top, true);
                                           s += " read " + std::to_string(child_rows(top));
                                           // Changed parameters of the child: the table is built again.
                                           top->outerChild->plan->allParam = bms_make_singleton(0);
                                           top->changedParams = bms_make_singleton(0);
                                           ExecReScan(top);
                                           s += " | " + drain(top, true);
                                           s += " read " + std::to_string(child_rows(top));
                                           // The rebuilt table replaces the old one's memory.
                                           s += " contexts " + std::to_string(child_contexts(st->tableContext));
                                           return s;
                                       }));
        return out;
    });
    // Groups only in the later input (2, resp. 3) never enter the table.
    EXPECT_EQ(lines, (Lines{"[1 1 null] groups 3 read 9 | [1 1 null] read 9 | [1 1 null] read 18 contexts 1",
                            "[1 1 null] groups 3 read 9 | [1 1 null] read 9 | [1 1 null] read 18 contexts 1"}));
}

TEST_F(GroupingNodes, SortedSetOpRescansAndEmptyInput)
{
    Lines lines = db_->run([] {
        Lines out;
        out.push_back(with_started(setop_plan("s", SetOpCommand::ExceptAll, SetOpMethod::Sorted),
                                   [](PlanNodeState *top) {
                                       std::string s = drain(top);
                                       ExecReScan(top);
                                       // Part of the output, then a rescan: from the start again.
                                       TupleTableSlot *first = ExecProcNode(top);
                                       s += " | " + std::string(TupIsNull(first) ? "none" : "row");
                                       ExecReScan(top);
                                       return s + " | " + drain(top);
                                   }));
        for (SetOpMethod strategy : {SetOpMethod::Sorted, SetOpMethod::Hashed})
            out.push_back(with_started(setop_plan("s_empty", SetOpCommand::ExceptAll, strategy),
                                       [](PlanNodeState *top) {
                                           std::string s = drain(top);
                                           return s + " " + drain(top);
                                       }));
        out.push_back(attempt([] {
            PlannedStmt *stmt = setop_plan("s", SetOpCommand::ExceptAll, SetOpMethod::Sorted);
            ((SetOp *) stmt->planTree)->cmd = (SetOpCommand) 4;
            with_started(stmt, [](PlanNodeState *top) { return drain(top); });
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"[1 3] | row | [1 3]", "[] []", "[] []", "XX000 unrecognized set op: 4 / "}));
}

TEST_F(GroupingNodes, UniqueDropsRepeatsOfThePreviousRow)
{
    Lines lines = db_->run([] {
        Lines out;
        auto unique_over = [](const char *table) {
            PlannedStmt *stmt = plan_select(std::string("SELECT a FROM ") + table);
            Unique *u = makeNode(Unique);
            u->plan.targetlist = outer_columns(1);
            u->plan.lefttree = stmt->planTree;
            u->numCols = 1;
            u->uniqColIdx = cols1();
            u->uniqOperators = int4eq1();
            stmt->planTree = &u->plan;
            return stmt;
        };
        out.push_back(with_started(unique_over("g"), [](PlanNodeState *top) {
            std::string s = drain(top);
            ExecReScan(top);
            return s + " | " + drain(top);
        }));
        out.push_back(with_started(unique_over("s_empty"), [](PlanNodeState *top) {
            std::string s = drain(top);
            return s + (TupIsNull(top->resultSlot) ? " empty slot" : " slot holds a row");
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"[1 2 null] | [1 2 null]", "[] empty slot"}));
}

TEST_F(GroupingNodes, GroupReturnsEachQualifyingGroupOnce)
{
    Lines lines = db_->run([] {
        Lines out;
        auto group_over = [](const char *table, Expr *qual) {
            PlannedStmt *stmt = plan_select(std::string("SELECT a FROM ") + table);
            Group *g = makeNode(Group);
            g->plan.targetlist = outer_columns(1);
            g->plan.qual = qual != nullptr ? list_make1(qual) : NIL;
            g->plan.lefttree = stmt->planTree;
            g->numCols = 1;
            g->grpColIdx = cols1();
            g->grpOperators = int4eq1();
            stmt->planTree = &g->plan;
            return stmt;
        };
        Var *a = makeVar(OUTER_VAR, 1, INT4OID, -1, InvalidOid, 0);
        for (Expr *qual : {(Expr *) nullptr, op(OPNO_INT4GT, F_INT4GT, BOOLOID, (Expr *) a, i4(1)),
                           op(OPNO_INT4GT, F_INT4GT, BOOLOID, (Expr *) a, i4(5))})
            out.push_back(with_started(group_over("g", qual), [](PlanNodeState *top) {
                std::string s = drain(top);
                s += " filtered " + std::to_string((int) top->instrumentation->nfiltered1);
                ExecReScan(top);
                return s + " | " + drain(top);
            }));
        out.push_back(with_started(group_over("s_empty", nullptr), [](PlanNodeState *top) { return drain(top); }));
        // A set-returning target list gives all its rows for each group before the next group.
        PlannedStmt *srf = group_over("g", nullptr);
        ((TargetEntry *) linitial(srf->planTree->targetlist))->expr = series(1, 2);
        out.push_back(with_started(srf, [](PlanNodeState *top) { return drain(top); }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"[1 2 null] filtered 0 | [1 2 null]", "[2] filtered 2 | [2]", "[] filtered 3 | []",
                            "[]", "[1 2 1 2 1 2]"}));
}

} // namespace
