// Subplans on template1's catalogs: how often a subquery's plan runs (EXISTS,
// init plans and their recomputation after a rescan), the choice between
// the two subplans of an AlternativeSubPlan, and the hashed form's answers
// for left and right rows holding nulls, against the scanned form.
#include "corvex.h"

#include "access/xact.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "support/child_report.h"
#include "started_query.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "nodes/memnodes.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Each column of the next row as text ("null", "t"/"f" for booleans), or "end".
std::string next_row(PlanNodeState *node)
{
    TupleTableSlot *slot = ExecProcNode(node);
    if (TupIsNull(slot))
        return "end";
    std::string out;
    TupleDesc desc = slot->tts_tupleDescriptor;
    for (int i = 1; i <= desc->natts; i++) {
        bool isnull;
        Datum d = slot_getattr(slot, i, &isnull);
        std::string v;
        if (isnull)
            v = "null";
        else if (desc->attrs[i - 1]->atttypid == BOOLOID)
            v = DatumGetBool(d) ? "t" : "f";
        else
            v = std::to_string(DatumGetInt32(d));
        out += (i > 1 ? "," : "") + v;
    }
    return out;
}

// Rows the plan of a subquery returned and the times it ran, over finished and current loops.
std::string runs(PlanNodeState *sub)
{
    ExecInstrumentation *in = sub->instrumentation;
    double loops = in->nloops + (in->running ? 1 : 0);
    return "rows " + std::to_string((int) (in->ntuples + in->tupleCount)) + " runs " + std::to_string((int) loops);
}

PlanNodeState *subplan_state(PlanNodeState *top, int plan_id)
{
    return (PlanNodeState *) list_nth(top->state->subplanStates, plan_id - 1);
}

// The first target-list entry of the plan.
TargetEntry *first_target(Plan *plan) { return (TargetEntry *) linitial(plan->targetlist); }

// The SubPlan of the first target-list entry; an AlternativeSubPlan gives its member whose hashing is hashed.
SubPlan *first_subplan(Plan *plan, bool hashed)
{
    Node *expr = (Node *) first_target(plan)->expr;
    if (IsA(expr, AlternativeSubPlan)) {
        ListItem *l;
        foreach (l, ((AlternativeSubPlan *) expr)->subplans) {
            SubPlan *s = (SubPlan *) lfirst(l);
            if (s->useHashTable == hashed)
                return s;
        }
        return (SubPlan *) linitial(((AlternativeSubPlan *) expr)->subplans);
    }
    return (SubPlan *) expr;
}

class Subplans : public Template1Suite<Subplans> {};

TEST_F(Subplans, ExistsStopsAtTheFirstRowOfItsSubquery)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a"}, 5);
        Lines out;
        // As an init plan.
        out.push_back(with_started(plan_statement("SELECT EXISTS (SELECT a FROM t)"), [](PlanNodeState *top) {
            std::string s = next_row(top);
            s += " " + next_row(top);
            return s + " | " + runs(subplan_state(top, 1));
        }));
        // Correlated: one row read per outer row that finds one, all rows for the one that does not.
        out.push_back(with_started(plan_statement("SELECT a, EXISTS (SELECT 1 FROM t u WHERE u.a >= t.a + 3) FROM t"),
                                   [](PlanNodeState *top) {
                                       std::string s;
                                       for (int i = 0; i < 6; i++)
                                           s += next_row(top) + " ";
                                       return s + "| " + runs(subplan_state(top, 1));
                                   }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"t end | rows 1 runs 1", "1,t 2,t 3,f 4,f 5,f end | rows 2 runs 5"}));
}

TEST_F(Subplans, AnInitPlanRunsOnceUntilItsInputsChange)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a"}, 5);
        PlannedStmt *stmt = plan_statement("SELECT (SELECT a FROM t WHERE a = 3) AS x");
        Plan *top = stmt->planTree;
        EXPECT_EQ(list_length(top->initPlan), 1);
        // The init plan's parameter referenced twice.
        TargetEntry *tle = (TargetEntry *) linitial(top->targetlist);
        top->targetlist = lappend(top->targetlist, makeTargetEntry((Expr *) copyObject(tle->expr), 2, pstrdup("y"), false));
        // Its plan depends on an outside parameter 7 (as a correlated init plan would).
        Plan *sub = (Plan *) linitial(stmt->subplans);
        sub->extParam = bms_make_singleton(7);
        sub->allParam = bms_add_member(sub->allParam, 7);
        return Lines{with_started(stmt, [](PlanNodeState *top) {
            PlanNodeState *sub = subplan_state(top, 1);
            std::string s = next_row(top);
            s += " " + next_row(top);
            s += " | " + runs(sub);
            // A rescan whose changed parameters the init plan does not read keeps its value.
            top->changedParams = bms_make_singleton(8);
            ExecReScan(top);
            s += " | " + next_row(top);
            s += " | " + runs(sub);
            // One it reads: computed again on the next use, not at the rescan.
            top->changedParams = bms_make_singleton(7);
            ExecReScan(top);
            s += " | " + runs(sub);
            s += " | " + next_row(top);
            s += " | " + runs(sub);
            return s;
        })};
    });
    EXPECT_EQ(lines, (Lines{"3,3 end | rows 1 runs 1 | 3,3 | rows 1 runs 1 | rows 1 runs 1 | 3,3 | rows 2 runs 2"}));
}

TEST_F(Subplans, AnAlternativeSubPlanUsesTheCheaperAndTheSecondOnATie)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a"}, 3);
        Lines out;
        struct Case {
            double startup1, percall1, startup2, percall2;
        };
        // The outer scan's estimate is N rows: first cheaper, a tie, second cheaper.
        for (Case c : {Case{0, 1, 0, 2}, Case{5, 1, 5, 1}, Case{10, 0, 0, 2}, Case{0, 2, 0, 1}}) {
            PlannedStmt *stmt = plan_statement("SELECT a, (SELECT u.a FROM t u WHERE u.a = t.a) FROM t");
            Plan *top = stmt->planTree;
            TargetEntry *tle = (TargetEntry *) lsecond(top->targetlist);
            SubPlan *first = (SubPlan *) tle->expr;
            SubPlan *second = (SubPlan *) copyObject(first);
            first->startup_cost = c.startup1;
            first->per_call_cost = c.percall1;
            second->startup_cost = c.startup2;
            second->per_call_cost = c.percall2;
            top->plan_rows = 10;
            AlternativeSubPlan *alt = makeNode(AlternativeSubPlan);
            alt->subplans = list_make2(first, second);
            tle->expr = (Expr *) alt;
            out.push_back(with_started(stmt, [](PlanNodeState *top) {
                OneArgEvalState *entry = (OneArgEvalState *) lsecond(top->targetList);
                auto *astate = (AltSubPlanEvalState *) entry->argState;
                std::string s = "active " + std::to_string(astate->activeIndex) + ":";
                for (int i = 0; i < 4; i++)
                    s += " " + next_row(top);
                return s + " | subplans " + std::to_string(list_length(top->subPlans));
            }));
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"active 0: 1,1 2,2 3,3 end | subplans 2", "active 1: 1,1 2,2 3,3 end | subplans 2",
                            "active 0: 1,1 2,2 3,3 end | subplans 2", "active 1: 1,1 2,2 3,3 end | subplans 2"}));
}

TEST_F(Subplans, AScannedAllStopsAtItsFirstFalseComparison)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a"}, 5);
        PlannedStmt *stmt = plan_statement("SELECT a, 3 <> ALL (SELECT u.a FROM t u WHERE u.a <= t.a) FROM t");
        return Lines{with_started(stmt, [](PlanNodeState *top) {
            std::string s;
            for (int i = 0; i < 6; i++)
                s += next_row(top) + " ";
            return s;
        })};
    });
    // From a = 3 on the sub-select holds 3: false, however the later rows compare.
    EXPECT_EQ(lines, (Lines{"1,t 2,t 3,f 4,f 5,f end "}));
}

TEST_F(Subplans, AHashedSubplanRefusesDirectCorrelation)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a"}, 3);
        PlannedStmt *stmt = plan_statement("SELECT a = ANY (SELECT u.a FROM t u WHERE u.a >= t.a) FROM t");
        SubPlan *sp = first_subplan(stmt->planTree, false);
        EXPECT_NE(sp->parParam, NIL);
        sp->useHashTable = true;
        first_target(stmt->planTree)->expr = (Expr *) sp;
        return Lines{with_started(stmt, [](PlanNodeState *top) { return attempt([&] { next_row(top); }); })};
    });
    EXPECT_EQ(lines, (Lines{"XX000 hashed subplan with direct correlation not supported / "}));
}

TEST_F(Subplans, AHashedSubplanIsRebuiltWhenItsPlansParametersChange)
{
    Lines lines = db_->run([] {
        make_int_table("t", {"a"}, 3);
        PlannedStmt *stmt = plan_statement("SELECT a IN (SELECT u.a FROM t u) FROM t");
        SubPlan *sp = first_subplan(stmt->planTree, true);
        sp->useHashTable = true;
        first_target(stmt->planTree)->expr = (Expr *) sp;
        return Lines{with_started(stmt, [](PlanNodeState *top) {
            auto *sstate = (SubPlanEvalState *) linitial(top->subPlans);
            std::string s = next_row(top);
            s += " " + next_row(top);
            s += " | " + runs(sstate->childPlan);
            // Changed parameters of the subquery's plan: the next probe builds the tables again.
            sstate->childPlan->changedParams = bms_make_singleton(0);
            s += " | " + next_row(top);
            s += " | " + runs(sstate->childPlan);
            int contexts = 0;
            for (MemoryContext c = sstate->tableContext->firstchild; c != nullptr; c = c->nextchild)
                contexts++;
            return s + " | tables " + std::to_string(contexts);
        })};
    });
    EXPECT_EQ(lines, (Lines{"t t | rows 3 runs 1 | t | rows 6 runs 2 | tables 2"}));
}

// (x, y) IN (SELECT a, b FROM r) for l's one row, by the form given: "hashed",
// "hashed, nulls as false" (unknownEqFalse) or "scanned".
std::string row_in(const std::string &form, const std::string &l, const std::string &r)
{
    PlannedStmt *stmt = plan_statement(("SELECT (x, y) IN (SELECT a, b FROM " + r + ") FROM " + l).c_str());
    bool hashed = form != "scanned";
    SubPlan *sp = first_subplan(stmt->planTree, hashed);
    sp->useHashTable = hashed;
    sp->unknownEqFalse = form == "hashed, nulls as false";
    first_target(stmt->planTree)->expr = (Expr *) sp;
    return with_started(stmt, [](PlanNodeState *top) { return next_row(top); });
}

TEST_F(Subplans, HashedAnswersFollowTheNullRulesOfAny)
{
    struct Case {
        const char *left;
        const char *right; // rows of r
        const char *answer;
    };
    const std::vector<Case> cases = {
        {"(1, 2)", "(1, 2)", "t"},
        {"(1, 2)", "(1, 3), (3, 2)", "f"},
        {"(1, NULL)", "(1, 2)", "null"},
        {"(1, NULL)", "(3, 4)", "f"},
        {"(NULL, NULL)", "(3, 4)", "null"},
        {"(NULL, NULL)", "", "f"},
        {"(1, 2)", "", "f"},
        // Right rows with nulls: a possible match is null, a sure mismatch false.
        {"(1, 2)", "(1, NULL)", "null"},
        {"(5, 2)", "(1, NULL)", "f"},
        {"(1, 2)", "(1, NULL), (1, 2)", "t"},
        {"(1, NULL)", "(NULL, 3)", "null"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string l = "l" + std::to_string(n), r = "r" + std::to_string(n);
        n++;
        Lines lines = db_->run([&] {
            sql_rows("CREATE TABLE " + l + " (x int4, y int4)");
            sql_rows("CREATE TABLE " + r + " (a int4, b int4)");
            sql_rows("INSERT INTO " + l + " VALUES " + c.left);
            // One row per statement: multi-row VALUES is another node.
            std::string rows = c.right;
            for (size_t start = 0; start < rows.size();) {
                size_t end = rows.find(')', start);
                sql_rows("INSERT INTO " + r + " VALUES " + rows.substr(start, end + 1 - start));
                start = rows.find('(', end);
                if (start == std::string::npos)
                    break;
            }
            Lines out;
            for (const char *form : {"hashed", "scanned", "hashed, nulls as false"})
                out.push_back(row_in(form, l, r));
            // The planner's own choice answers the same.
            out.push_back(sql_value("SELECT (x, y) IN (SELECT a, b FROM " + r + ") FROM " + l));
            return out;
        });
        std::string as_false = std::string(c.answer) == "null" ? "f" : c.answer;
        std::string sql = std::string(c.answer) == "null" ? "NULL" : c.answer;
        EXPECT_EQ(lines, (Lines{c.answer, c.answer, as_false, sql})) << c.left << " IN " << c.right;
    }
}

} // namespace
