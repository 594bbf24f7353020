// Set operations and sub-plans planned from SQL text: nested unions merged
// into one Append, duplicate removal, INTERSECT/EXCEPT, the recursive
// UNION's refusal of unhashable columns, and sub-links left in conditions.
#include "corvex.h"

#include "nodes/nodeFuncs.h"
#include "optimizer/planner.h"
#include "rewrite/rewriteManip.h"
#include "prep_fixture.h"
#include "support/child_report.h"
#include "support/planner_query.h"
#include "support/statement_analysis.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class SetOperations : public Template1Suite<SetOperations> {};

// The plan's node kinds, children in parentheses; a duplicate removal (hashed
// Agg, or Unique over Sort) shows as "Dedup".
std::string shape(Plan *plan)
{
    if (plan == nullptr)
        return "-";
    auto children = [](List *plans) {
        std::string out;
        const ListItem *l;
        foreach (l, plans)
            out += (out.empty() ? "" : ",") + shape((Plan *) lfirst(l));
        return out;
    };
    switch (nodeTag(plan)) {
    case T_Append:
        return "Append(" + children(((Append *) plan)->appendplans) + ")";
    case T_SubqueryScan:
        return "Scan";
    case T_Agg:
        return "Dedup(" + shape(plan->lefttree) + ")";
    case T_Unique:
        if (plan->lefttree != nullptr && IsA(plan->lefttree, Sort))
            return "Dedup(" + shape(plan->lefttree->lefttree) + ")";
        return "Unique(" + shape(plan->lefttree) + ")";
    case T_SetOp:
        return std::string(((SetOp *) plan)->strategy == SetOpMethod::Hashed ? "HashSetOp(" : "SortSetOp(") +
               shape(plan->lefttree) + ")";
    case T_Sort:
        return "Sort(" + shape(plan->lefttree) + ")";
    case T_Result:
        return "Result(" + shape(plan->lefttree) + ")";
    case T_RecursiveUnion:
        return "RecursiveUnion(" + shape(plan->lefttree) + "," + shape(plan->righttree) + ")";
    default:
        return "other";
    }
}

std::vector<std::string> plan_shapes(Template1 *db, const std::vector<const char *> &sqls)
{
    return db->run([&] {
        make_analysis_schema();
        std::vector<std::string> out;
        for (const char *sql : sqls) {
            std::string line;
            std::string outcome = attempt([&] {
                Plan *plan = nullptr;
                plan_query_level(sql, &plan);
                line = shape(plan);
            });
            out.push_back(outcome == "ok" ? line : outcome);
        }
        return out;
    });
}

TEST_F(SetOperations, NestedUnionsShareOneAppendWhereCompatible)
{
    std::vector<std::string> lines = plan_shapes(db_, {
        "SELECT a FROM t UNION SELECT a FROM u UNION SELECT a FROM t",
        "(SELECT a FROM t UNION ALL SELECT a FROM u) UNION SELECT a FROM t",
        "(SELECT a FROM t UNION SELECT a FROM u) UNION ALL SELECT a FROM t",
        /* a UNION ALL of compatible leaves is an append relation, planned by the join search */
        "SELECT a FROM t INTERSECT SELECT a FROM u",
        "SELECT a FROM t EXCEPT ALL SELECT a FROM u",
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Dedup(Append(Scan,Scan,Scan))",
                         "Dedup(Append(Scan,Scan,Scan))",
                         "Append(Dedup(Append(Scan,Scan)),Scan)",
                         "HashSetOp(Append(Scan,Scan))",
                         "HashSetOp(Append(Scan,Scan))",
                     }));
}

// INTERSECT and EXCEPT tag each input with a flag column; hashing INTERSECT
// builds its table from the input with fewer groups, put first.
TEST_F(SetOperations, IntersectPutsTheInputWithFewerGroupsFirst)
{
    std::vector<std::string> lines = db_->run([] {
        make_analysis_schema();
        std::vector<std::string> out;
        for (const char *sql : {"SELECT a FROM t INTERSECT SELECT a FROM u WHERE u.a = 1",
                                "SELECT a FROM t EXCEPT SELECT a FROM u WHERE u.a = 1",
                                "SELECT a FROM u WHERE u.a = 1 INTERSECT ALL SELECT a FROM t",
                                "SELECT a FROM t EXCEPT ALL SELECT a FROM u"}) {
            std::string line;
            std::string outcome = attempt([&] {
                Plan *plan = nullptr;
                plan_query_level(sql, &plan);
                auto *setop = (SetOp *) plan;
                auto *append = (Append *) plan->lefttree;
                auto *first = (SubqueryScan *) linitial(append->appendplans);
                auto *flag = (TargetEntry *) llast(first->scan.plan.targetlist);
                line = "cmd " + std::to_string((int) setop->cmd) + " hashed " +
                       std::to_string(setop->strategy == SetOpMethod::Hashed) + " first flag " +
                       std::to_string(setop->firstFlag) + " first input " + std::to_string(first->scan.scanrelid) +
                       " flag column " + std::to_string(setop->flagColIdx) + " " + flag->resname +
                       (flag->resjunk ? " junk" : "");
            });
            out.push_back(outcome == "ok" ? line : outcome);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "cmd 0 hashed 1 first flag 1 first input 2 flag column 2 flag junk",
                         "cmd 2 hashed 1 first flag 0 first input 1 flag column 2 flag junk",
                         "cmd 1 hashed 1 first flag 0 first input 1 flag column 2 flag junk",
                         "cmd 3 hashed 1 first flag 0 first input 1 flag column 2 flag junk",
                     }));
}

// The Append's columns keep a type modifier only where every input has the same one.
TEST_F(SetOperations, AppendColumnsKeepCommonTypeModifiers)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (const char *sql : {"SELECT 'x'::varchar(5) UNION SELECT 'y'::varchar(5)",
                                "SELECT 'x'::varchar(5) UNION SELECT 'y'::varchar(6)"}) {
            Plan *plan = nullptr;
            plan_query_level(sql, &plan);
            Plan *input = plan;
            while (!IsA(input, Append))
                input = input->lefttree;
            out.push_back(std::to_string(exprTypmod((Node *) ((TargetEntry *) linitial(input->targetlist))->expr)));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"9", "-1"}));
}

// A constant of a leaf is copied into the leaf's scan and converted there.
TEST_F(SetOperations, LeafConstantsAreCopiedAndCoerced)
{
    std::string line = db_->run1([] {
        make_analysis_schema();
        Plan *plan = nullptr;
        plan_query_level("SELECT 1::int2 AS one UNION SELECT a FROM t", &plan);
        Plan *input = plan->lefttree;
        while (!IsA(input, Append))
            input = input->lefttree;
        auto *scan = (Plan *) linitial(((Append *) input)->appendplans);
        auto *tle = (TargetEntry *) linitial(scan->targetlist);
        return std::string(IsA(tle->expr, Var) ? "var " : "computed ") + std::to_string(exprType((Node *) tle->expr)) +
               " " + tle->resname;
    });
    EXPECT_EQ(line, "computed 23 one");
}

TEST_F(SetOperations, RecursiveUnionNeedsHashableColumns)
{
    std::vector<std::string> lines = plan_shapes(db_, {
        "WITH RECURSIVE r(m) AS (SELECT '1'::money UNION SELECT m FROM r) SELECT * FROM r",
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0A000 could not implement recursive UNION / All column datatypes must be hashable.",
                     }));
}

// What the sub-links left in a condition become.
TEST_F(SetOperations, SubLinksUnderOrBecomeSubPlans)
{
    std::vector<std::string> lines = db_->run([] {
        make_analysis_schema();
        std::vector<std::string> out;
        for (const char *sql : {"SELECT * FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a) OR t.b = 1",
                                "SELECT * FROM t WHERE t.a IN (SELECT u.a FROM u) OR t.b = 1",
                                "SELECT * FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a LIMIT 1) OR t.b = 1"}) {
            std::string line;
            std::string outcome = attempt([&] {
                Plan *plan = nullptr;
                PlannerInfo *root = plan_query_level(sql, &plan);
                auto *orclause = (BoolExpr *) linitial(plan->qual);
                Node *first = (Node *) linitial(orclause->args);
                if (IsA(first, AlternativeSubPlan)) {
                    auto *alt = (AlternativeSubPlan *) first;
                    auto *plain = (SubPlan *) linitial(alt->subplans);
                    auto *hashed = (SubPlan *) lsecond(alt->subplans);
                    /* parameters: t.a for the plain form, u.a of the hashed form's output */
                    line = "alternative plain(correlated=" + std::to_string(plain->parParam != nullptr) +
                           ") hashed(" + std::to_string(hashed->useHashTable) + " kind " +
                           std::to_string((int) hashed->subLinkType) + " params " + std::to_string(list_length(hashed->paramIds)) +
                           ") of " + std::to_string(list_length(root->glob->paramlist));
                } else if (IsA(first, SubPlan)) {
                    line = "subplan hashed=" + std::to_string(((SubPlan *) first)->useHashTable) +
                           " correlated=" + std::to_string(((SubPlan *) first)->parParam != nullptr);
                } else {
                    line = "other";
                }
            });
            out.push_back(outcome == "ok" ? line : outcome);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"alternative plain(correlated=1) hashed(1 kind 2 params 1) of 2",
                                               "subplan hashed=1 correlated=0",
                                               "subplan hashed=0 correlated=1"}));
}

// A sub-select inside an aggregate's argument belongs to the aggregate's
// level and is planned there; an outer-level aggregate is left to its level.
TEST_F(SetOperations, SubLinksInsideAggregatesArePlannedAtTheirLevel)
{
    std::string line = db_->run1([] {
        make_analysis_schema();
        std::string out;
        std::string outcome = attempt([&] {
            PlannerInfo *root = plan_query_level("SELECT (SELECT sum((SELECT u.a FROM u LIMIT 1)) FROM w) FROM t");
            out = "subplans " + std::to_string(list_length(root->glob->subplans));
            const ListItem *l;
            foreach (l, root->glob->subplans)
                out += checkExprHasSubLink((Node *) ((Plan *) lfirst(l))->targetlist) ? " sublink-left" : "";
        });
        return outcome == "ok" ? out : outcome;
    });
    EXPECT_EQ(line, "subplans 2");
}

// A recursive union over a six-way cross product expects more than 2^63
// groups: the count saturates instead of converting to a negative number.
TEST_F(SetOperations, HugeGroupCountsSaturate)
{
    std::string line = db_->run1([] {
        make_analysis_schema();
        PlannerInfo *root = nullptr;
        std::string outcome = attempt([&] {
            root = plan_query_level("WITH RECURSIVE r(x) AS (SELECT a.a FROM t a, t b, t c, t d, t e, t f "
                                    "UNION SELECT x FROM r) SELECT * FROM r");
        });
        if (outcome != "ok")
            return outcome;
        /* the CTE's plan is the level's first sub-plan */
        auto *runion = (RecursiveUnion *) linitial(root->glob->subplans);
        return std::string(IsA(runion, RecursiveUnion) ? "" : "not a recursive union ") +
               (runion->numGroups == INT64_MAX ? "saturated" : "groups " + std::to_string(runion->numGroups));
    });
    EXPECT_EQ(line, "saturated");
}

// Group counts are stored as int64: 2^63 and beyond would convert to a negative count.
TEST(GroupCount, ClampedBelowTwoToTheSixtyThree)
{
    EXPECT_EQ(clamp_group_count(9223372036854774784.0), INT64_C(9223372036854774784)); /* largest below 2^63 */
    EXPECT_EQ(clamp_group_count(9223372036854775808.0), INT64_MAX);
    EXPECT_EQ(clamp_group_count(1e19), INT64_MAX);
    EXPECT_EQ(clamp_group_count(HUGE_VAL), INT64_MAX);
    EXPECT_EQ(clamp_group_count(12.7), 12);
}

} // namespace
