// Plan nodes and planner nodes: copies of the plan families and their
// arrays, the kinds without equality or copy, and the planner nodes whose
// copy and equality depart from the field rules.
#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "nodes/makefuncs.h"
#include "nodes/plannodes.h"
#include "nodes/relation.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

Sort *make_sort()
{
    Sort *sort = makeNode(Sort);
    sort->plan.startup_cost = 1.5;
    sort->plan.total_cost = 10.25;
    sort->plan.plan_rows = 100;
    sort->plan.plan_width = 8;
    sort->numCols = 2;
    sort->sortColIdx = palloc_array<int16>(2);
    sort->sortOperators = palloc_array<Oid>(2);
    sort->collations = palloc_array<Oid>(2);
    sort->nullsFirst = palloc_array<bool>(2);
    sort->sortColIdx[0] = 1;
    sort->sortColIdx[1] = 2;
    sort->sortOperators[0] = 97;
    sort->sortOperators[1] = 664;
    sort->collations[0] = 0;
    sort->collations[1] = 100;
    sort->nullsFirst[0] = false;
    sort->nullsFirst[1] = true;
    return sort;
}

std::string error_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->message : "";
}

} // namespace

TEST(PlanCopy, SortArraysAreNewAndHoldTheSameElements)
{
    ScratchContext scratch;
    Sort *sort = make_sort();
    SeqScan *scan = makeNode(SeqScan);
    scan->scan.scanrelid = 3;
    scan->scan.plan.targetlist = list_make1(makeTargetEntry((Expr *) makeVar(3, 1, 23, -1, 0, 0), 1,
                                                            nullptr, false));
    sort->plan.lefttree = (Plan *) scan;
    sort->plan.extParam = bms_make_singleton(4);

    Sort *copy = copyObject(sort);
    ASSERT_NE(copy, sort);
    EXPECT_EQ(copy->plan.startup_cost, 1.5);
    EXPECT_EQ(copy->plan.total_cost, 10.25);
    EXPECT_EQ(copy->plan.plan_rows, 100);
    EXPECT_EQ(copy->plan.plan_width, 8);
    EXPECT_EQ(copy->numCols, 2);
    ASSERT_NE(copy->sortColIdx, sort->sortColIdx);
    ASSERT_NE(copy->nullsFirst, sort->nullsFirst);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(copy->sortColIdx[i], sort->sortColIdx[i]);
        EXPECT_EQ(copy->sortOperators[i], sort->sortOperators[i]);
        EXPECT_EQ(copy->collations[i], sort->collations[i]);
        EXPECT_EQ(copy->nullsFirst[i], sort->nullsFirst[i]);
    }
    // The plan head is deep: the input plan and its target list are new.
    ASSERT_TRUE(IsA(copy->plan.lefttree, SeqScan));
    EXPECT_NE(copy->plan.lefttree, sort->plan.lefttree);
    const SeqScan *scopy = (const SeqScan *) copy->plan.lefttree;
    EXPECT_EQ(scopy->scan.scanrelid, 3u);
    EXPECT_NE(scopy->scan.plan.targetlist, scan->scan.plan.targetlist);
    EXPECT_TRUE(equal(scopy->scan.plan.targetlist, scan->scan.plan.targetlist));
    EXPECT_NE(copy->plan.extParam, sort->plan.extParam);
    EXPECT_TRUE(bms_equal(copy->plan.extParam, sort->plan.extParam));
}

TEST(PlanCopy, MergeJoinArraysFollowTheClauseList)
{
    ScratchContext scratch;
    MergeJoin *mj = makeNode(MergeJoin);
    mj->join.jointype = JoinKind::Left;
    mj->join.joinqual = list_make1(makeBoolConst(true, false));
    // Arrays without clauses are not carried over: their length is the list's.
    mj->mergeFamilies = palloc_array<Oid>(1);
    mj->mergeStrategies = palloc_array<int32>(1);
    MergeJoin *copy = copyObject(mj);
    EXPECT_EQ(copy->join.jointype, JoinKind::Left);
    EXPECT_TRUE(equal(copy->join.joinqual, mj->join.joinqual));
    EXPECT_EQ(copy->mergeclauses, NIL);
    EXPECT_EQ(copy->mergeFamilies, nullptr);
    EXPECT_EQ(copy->mergeCollations, nullptr);
    EXPECT_EQ(copy->mergeStrategies, nullptr);
    EXPECT_EQ(copy->mergeNullsFirst, nullptr);

    OpExpr *clause = makeNode(OpExpr);
    clause->opno = 96;
    clause->args = list_make2(makeVar(1, 1, 23, -1, 0, 0), makeVar(2, 1, 23, -1, 0, 0));
    mj->mergeclauses = list_make2(clause, copyObject(clause));
    mj->mergeFamilies = palloc_array<Oid>(2);
    mj->mergeCollations = palloc0_array<Oid>(2);
    mj->mergeStrategies = palloc_array<int32>(2);
    mj->mergeNullsFirst = palloc_array<bool>(2);
    mj->mergeFamilies[0] = 1976;
    mj->mergeFamilies[1] = 1977;
    mj->mergeStrategies[0] = 1;
    mj->mergeStrategies[1] = 5;
    mj->mergeNullsFirst[0] = true;
    mj->mergeNullsFirst[1] = false;
    copy = copyObject(mj);
    ASSERT_NE(copy->mergeFamilies, nullptr);
    EXPECT_NE(copy->mergeFamilies, mj->mergeFamilies);
    EXPECT_EQ(copy->mergeFamilies[1], 1977u);
    EXPECT_EQ(copy->mergeCollations[1], 0u);
    EXPECT_EQ(copy->mergeStrategies[1], 5);
    EXPECT_TRUE(copy->mergeNullsFirst[0]);
    EXPECT_FALSE(copy->mergeNullsFirst[1]);
}

TEST(PlanCopy, ArraysWithCountZeroStayNull)
{
    ScratchContext scratch;
    Agg *agg = makeNode(Agg);
    agg->aggstrategy = AggregateStrategy::Plain;
    agg->numGroups = 1;
    Agg *copy = copyObject(agg);
    EXPECT_EQ(copy->aggstrategy, AggregateStrategy::Plain);
    EXPECT_EQ(copy->grpColIdx, nullptr);
    EXPECT_EQ(copy->grpOperators, nullptr);

    WindowAgg *wa = makeNode(WindowAgg);
    wa->ordNumCols = 1;
    wa->ordColIdx = palloc_array<int16>(1);
    wa->ordOperations = palloc_array<Oid>(1);
    wa->ordColIdx[0] = 4;
    wa->ordOperations[0] = 96;
    WindowAgg *wcopy = copyObject(wa);
    EXPECT_EQ(wcopy->partColIdx, nullptr);
    EXPECT_EQ(wcopy->partOperations, nullptr);
    ASSERT_NE(wcopy->ordColIdx, nullptr);
    EXPECT_EQ(wcopy->ordColIdx[0], 4);
    EXPECT_EQ(wcopy->ordOperations[0], 96u);
}

TEST(PlanCopy, PlannedStmtIsDeepAndHasNoEquality)
{
    ScratchContext scratch;
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = CommandType::Select;
    stmt->canSetTag = true;
    stmt->planTree = (Plan *) make_sort();
    stmt->relationOids = list_make1_oid(16384);
    PlanRowMark *rm = makeNode(PlanRowMark);
    rm->rti = rm->prti = 1;
    rm->markType = RowMarkKind::Share;
    stmt->rowMarks = list_make1(rm);
    stmt->rewindPlanIDs = bms_make_singleton(2);
    stmt->nParamExec = 3;

    PlannedStmt *copy = copyObject(stmt);
    EXPECT_EQ(copy->commandType, CommandType::Select);
    EXPECT_TRUE(copy->canSetTag);
    EXPECT_EQ(copy->nParamExec, 3);
    ASSERT_TRUE(IsA(copy->planTree, Sort));
    EXPECT_NE(copy->planTree, stmt->planTree);
    EXPECT_NE(((Sort *) copy->planTree)->sortColIdx, ((Sort *) stmt->planTree)->sortColIdx);
    EXPECT_NE(copy->relationOids, stmt->relationOids);
    EXPECT_EQ(linitial_oid(copy->relationOids), 16384u);
    ASSERT_EQ(list_length(copy->rowMarks), 1);
    const PlanRowMark *rmcopy = (const PlanRowMark *) linitial(copy->rowMarks);
    EXPECT_NE(rmcopy, rm);
    EXPECT_EQ(rmcopy->markType, RowMarkKind::Share);
    EXPECT_TRUE(bms_is_member(2, copy->rewindPlanIDs));

    EXPECT_TRUE(equal(stmt, stmt));
    EXPECT_EQ(error_of([&] { equal(stmt, copy); }), "unrecognized node type: 701");
    EXPECT_EQ(error_of([&] { equal(stmt->planTree, copy->planTree); }), "unrecognized node type: 126");
    // Different kinds are simply unequal.
    EXPECT_FALSE(equal(stmt->planTree, makeNode(Material)));
}

TEST(PlanCopy, HashWithoutSkewKeepsItsFields)
{
    ScratchContext scratch;
    Hash *hash = makeNode(Hash);
    hash->skewColumn = -3;
    hash->skewColTypmod = -1;
    Hash *copy = copyObject(hash);
    EXPECT_EQ(copy->skewTable, 0u);
    EXPECT_EQ(copy->skewColumn, -3);
    EXPECT_EQ(copy->skewColTypmod, -1);
}

TEST(PlannerNodes, KindsWithoutCopyOrEqualityAreRefused)
{
    ScratchContext scratch;
    Path *path = makeNode(Path);
    path->pathtype = T_SeqScan;
    RelOptInfo *rel = makeNode(RelOptInfo);
    struct Case {
        Node *node;
        const char *message;
    } cases[] = {
        {(Node *) path, "unrecognized node type: 505"},
        {(Node *) rel, "unrecognized node type: 502"},
        {(Node *) makeNode(PlannerInfo), "unrecognized node type: 500"},
        {(Node *) makeNode(EquivalenceClass), "unrecognized node type: 520"},
        {(Node *) makeNode(NestPath), "unrecognized node type: 510"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(error_of([&] { copyObject(c.node); }), c.message);
        Node *other = (Node *) newNode(sizeof(PlannerInfo) > sizeof(RelOptInfo) ? sizeof(PlannerInfo)
                                                                                  : sizeof(RelOptInfo),
                                       nodeTag(c.node));
        EXPECT_EQ(error_of([&] { equal(c.node, other); }), c.message);
    }
}

TEST(PlannerNodes, PathKeysCompareTheirFinalClasses)
{
    ScratchContext scratch;
    EquivalenceClass *merged = makeNode(EquivalenceClass);
    EquivalenceClass *a = makeNode(EquivalenceClass);
    EquivalenceClass *b = makeNode(EquivalenceClass);
    EquivalenceClass *mid = makeNode(EquivalenceClass);
    a->ec_merged_into = merged;
    b->ec_merged_into = mid;
    mid->ec_merged_into = merged;

    PathKey *pa = makeNode(PathKey);
    pa->pk_eclass = a;
    pa->pk_opfamily = 1976;
    pa->pk_strategy = 1;
    PathKey *pb = copyObject(pa);
    // The copy shares the class.
    EXPECT_EQ(pb->pk_eclass, a);
    pb->pk_eclass = b;
    EXPECT_TRUE(equal(pa, pb));
    pb->pk_strategy = 5;
    EXPECT_FALSE(equal(pa, pb));
    pb->pk_strategy = 1;
    pb->pk_nulls_first = true;
    EXPECT_FALSE(equal(pa, pb));
    pb->pk_nulls_first = false;
    // Two classes that were never merged are different classes.
    pb->pk_eclass = makeNode(EquivalenceClass);
    EXPECT_FALSE(equal(pa, pb));
}

TEST(PlannerNodes, RestrictInfoCopySharesPlannerStructures)
{
    ScratchContext scratch;
    RestrictInfo *ri = makeNode(RestrictInfo);
    OpExpr *clause = makeNode(OpExpr);
    clause->opno = 96;
    clause->args = list_make2(makeVar(1, 1, 23, -1, 0, 0), makeVar(2, 1, 23, -1, 0, 0));
    ri->clause = (Expr *) clause;
    ri->is_pushed_down = true;
    ri->can_join = true;
    ri->clause_relids = bms_add_member(bms_make_singleton(1), 2);
    ri->required_relids = bms_copy(ri->clause_relids);
    ri->left_relids = bms_make_singleton(1);
    ri->left_eclass = makeNode(EquivalenceClass);
    ri->source_ec = ri->left_eclass;
    ri->left_em = makeNode(EquivalenceMember);
    ri->clause_cost = {-1, 0};
    ri->norm_selec = 0.25;
    ri->outer_selec = -1;
    ri->mergeopfamilies = list_make1_oid(1976);
    ri->merge_scansel_cache = list_make1(makeNode(EquivalenceMember));
    ri->left_bucket_frac = -1;

    RestrictInfo *copy = copyObject(ri);
    EXPECT_NE(copy->clause, ri->clause);
    EXPECT_TRUE(equal(copy->clause, ri->clause));
    EXPECT_NE(copy->clause_relids, ri->clause_relids);
    EXPECT_TRUE(bms_equal(copy->left_relids, ri->left_relids));
    EXPECT_EQ(copy->left_eclass, ri->left_eclass);
    EXPECT_EQ(copy->source_ec, ri->source_ec);
    EXPECT_EQ(copy->left_em, ri->left_em);
    EXPECT_EQ(copy->merge_scansel_cache, NIL);
    EXPECT_NE(copy->mergeopfamilies, ri->mergeopfamilies);
    EXPECT_EQ(copy->clause_cost.startup, -1);
    EXPECT_EQ(copy->norm_selec, 0.25);
    EXPECT_TRUE(copy->can_join);
    EXPECT_TRUE(equal(copy, ri));

    // Cached and derived facts do not take part in equality.
    copy->norm_selec = 0.5;
    copy->can_join = false;
    copy->left_relids = nullptr;
    copy->left_eclass = nullptr;
    EXPECT_TRUE(equal(copy, ri));
    // The placement facts do.
    copy->is_pushed_down = false;
    EXPECT_FALSE(equal(copy, ri));
    copy->is_pushed_down = true;
    copy->nullable_relids = bms_make_singleton(2);
    EXPECT_FALSE(equal(copy, ri));
}

TEST(PlannerNodes, PlaceHolderVarIsDecidedByItsIdentifier)
{
    ScratchContext scratch;
    PlaceHolderVar *a = makeNode(PlaceHolderVar);
    a->phexpr = (Expr *) makeVar(1, 1, 23, -1, 0, 0);
    a->phrels = bms_make_singleton(1);
    a->phid = 7;
    PlaceHolderVar *b = copyObject(a);
    EXPECT_NE(b->phexpr, a->phexpr);
    b->phexpr = (Expr *) makeBoolConst(true, false);
    EXPECT_TRUE(equal(a, b));
    b->phlevelsup = 1;
    EXPECT_FALSE(equal(a, b));
    b->phlevelsup = 0;
    b->phid = 8;
    EXPECT_FALSE(equal(a, b));
}

TEST(PlannerNodes, GenericCopyAndEqualityOfTheClauseNodes)
{
    ScratchContext scratch;
    SpecialJoinInfo *sj = makeNode(SpecialJoinInfo);
    sj->min_lefthand = bms_make_singleton(1);
    sj->min_righthand = bms_make_singleton(2);
    sj->jointype = JoinKind::Anti;
    sj->join_quals = list_make1(makeBoolConst(true, false));
    SpecialJoinInfo *sjc = copyObject(sj);
    EXPECT_TRUE(equal(sj, sjc));
    sjc->lhs_strict = true;
    EXPECT_FALSE(equal(sj, sjc));

    AppendRelInfo *ai = makeNode(AppendRelInfo);
    ai->parent_relid = 1;
    ai->child_relid = 4;
    ai->translated_vars = list_make1(makeVar(4, 1, 23, -1, 0, 0));
    AppendRelInfo *aic = copyObject(ai);
    EXPECT_TRUE(equal(ai, aic));
    aic->parent_reloid = 16384;
    EXPECT_FALSE(equal(ai, aic));

    PlaceHolderInfo *pi = makeNode(PlaceHolderInfo);
    pi->phid = 1;
    pi->ph_var = makeNode(PlaceHolderVar);
    pi->ph_eval_at = bms_make_singleton(3);
    pi->ph_width = 4;
    PlaceHolderInfo *pic = copyObject(pi);
    EXPECT_NE(pic->ph_var, pi->ph_var);
    EXPECT_TRUE(equal(pi, pic));
    pic->ph_width = 8;
    EXPECT_FALSE(equal(pi, pic));
}
