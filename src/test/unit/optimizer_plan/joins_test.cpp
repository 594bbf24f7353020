// Plan creation for joins: nested loops claiming the parameters of their
// parameterised inner sides, merge joins with their sort steps and per-clause
// arrays, hash joins with their Hash node and skew column, and where the
// conditions of outer joins go.
#include "corvex.h"

#include "plan_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace planfix;

namespace {

// Assembles nested-loop, merge and hash join paths by hand, turns them into plans and checks the
// text reported for each plan. join_rel supplies the joined relation, join_path the join over an
// outer and an inner path, and param_scan an inner scan that reads values from an outer relation.
// Clauses pass through the path's restriction list and end up as join conditions, merge or hash
// clauses, filters or a gating Result. Later cases in a test often modify the same path and plan
// it again, so settings carry over until they are replaced.
class PlanJoins : public Template1Suite<PlanJoins> {};

// The join relation of the given base relations, with all their columns.
RelOptInfo *join_rel(PlannerInfo *root, const std::vector<int> &relids)
{
    // Columns and width add up in the order of the given numbers: two tables of two int4 columns
    // give four columns and a width of 8 + 8 = 16.
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->reloptkind = RelOptInfoKind::JoinRel;
    for (int r : relids) {
        RelOptInfo *base = rel_of(root, r);
        rel->relids = bms_add_member(rel->relids, r);
        // The copy keeps the base relation's own list apart from the join's list, which goes on
        // growing with the next relation.
        rel->reltargetlist = list_concat(rel->reltargetlist, list_copy(base->reltargetlist));
        rel->width += base->width;
    }
    return rel;
}

// T has to begin with a JoinPath, because the new path is cast to one to fill in the shared
// fields. The fixed estimates of 50 rows and cost 2 to 90 reappear in the finished join node.
template <typename T>
T *join_path(NodeTag tag, NodeTag pathtype, RelOptInfo *rel, Path *outer, Path *inner, List *restrictinfo,
             JoinKind jointype = JoinKind::Inner)
{
    T *p = path_of<T>(tag, rel, pathtype, 50, 2, 90);
    JoinPath *jp = (JoinPath *) p;
    jp->jointype = jointype;
    jp->outerjoinpath = outer;
    jp->innerjoinpath = inner;
    jp->joinrestrictinfo = restrictinfo;
    return p;
}

// A scan of rel parameterised by the relations in outer, enforcing the clauses.
Path *param_scan(RelOptInfo *rel, Bitmapset *outer, List *clauses)
{
    // The clauses travel with the parameter information, not with the relation's restrictions.
    // They become quals of the scan, with the outer columns replaced by parameters.
    Path *p = seqscan(rel, 5, 0, 3);
    p->path_param_info = param_info(outer, clauses);
    return p;
}

// The cast is unchecked, so the caller must pass a nested loop.
std::string nest_params(const Plan *plan)
{
    return std::to_string(list_length(((const NestLoop *) plan)->nestParams));
}

} // namespace

// Checks where outer values are handed down: a loop claims the parameters that its own outer side
// can supply and leaves the others for a loop further up.
TEST_F(PlanJoins, NestedLoopsClaimTheParametersOfTheirInnerSides)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("a", 2), int4_table("b", 2), int4_table("c", 2)});
        /* b.c1 = a.c1 and b.c2 > a.c1: two uses of a.c1, one parameter. */
        RestrictInfo *j1 = rinfo(op("=", col(2, 1), col(1, 1)));
        RestrictInfo *j2 = rinfo(op(">", col(2, 2), col(1, 1)));
        // Both clauses are enforced inside the inner scan, so the join itself is given an empty
        // restriction list.
        Path *inner = param_scan(rel_of(root, 2), bms_make_singleton(1), list_make2(j1, j2));
        auto *nl = join_path<NestPath>(T_NestPath, T_NestLoop, join_rel(root, {1, 2}), seqscan(rel_of(root, 1)),
                                       inner, NIL);
        Plan *plan = create_plan(root, &nl->jpath.path);
        // curOuterParams collects parameters that are waiting for a loop to claim them; it has to
        // be empty once the top loop is done.
        out.push_back(shape(plan) + " " + costs(plan) + " params " + nest_params(plan) + " left over " +
                      std::to_string(list_length(root->curOuterParams)));
        out.push_back(node_text(((NestLoop *) plan)->nestParams));
        out.push_back(node_text(plan->righttree->qual));

        /* A parameter for a relation two loops up is claimed by the upper loop. */
        Path *inner_c = param_scan(rel_of(root, 3), bms_make_singleton(1), list_make1(rinfo(op("=", col(3, 1), col(1, 2)))));
        auto *lower = join_path<NestPath>(T_NestPath, T_NestLoop, join_rel(root, {2, 3}), seqscan(rel_of(root, 2)),
                                          inner_c, NIL);
        // The lower loop scans b and cannot supply a.c2, which its inner scan of c needs. It is
        // therefore marked as depending on a itself, which passes the need up to the loop whose
        // outer side is a.
        lower->jpath.path.path_param_info = param_info(bms_make_singleton(1), NIL);
        auto *upper = join_path<NestPath>(T_NestPath, T_NestLoop, join_rel(root, {1, 2, 3}), seqscan(rel_of(root, 1)),
                                          &lower->jpath.path, NIL);
        plan = create_plan(root, &upper->jpath.path);
        out.push_back(shape(plan) + " upper " + nest_params(plan) + " lower " + nest_params(plan->righttree));

        /* A parameter that no loop above supplies (a place-holder computed over both outer sides). */
        PlaceHolderVar *phv = makeNode(PlaceHolderVar);
        // The value a.c1 + b.c1 needs both tables at once. The upper loop has only a on its outer
        // side and the lower loop only b, so neither can claim it.
        phv->phexpr = op("+", col(1, 1), col(2, 1));
        phv->phrels = bms_add_member(bms_make_singleton(1), 2);
        phv->phid = 1;
        PlaceHolderInfo *phinfo = makeNode(PlaceHolderInfo);
        // The same phid links the place-holder to its entry in the root's list.
        phinfo->phid = 1;
        phinfo->ph_var = phv;
        phinfo->ph_eval_at = phv->phrels;
        root->placeholder_list = list_make1(phinfo);
        // Changes the scan that the upper path already contains, so the same join tree is planned
        // again with a need it cannot meet.
        inner_c->path_param_info = param_info(phv->phrels, list_make1(rinfo(op("=", col(3, 1), phv))));
        out.push_back(attempt([&] { (void) create_plan(root, &upper->jpath.path); }));
        return out;
    });
    ASSERT_EQ(lines.size(), 5u) << lines.back();
    EXPECT_EQ(lines[0], "NESTLOOP(SEQSCAN,SEQSCAN) rows=50 width=16 cost=2.0000..90.0000 params 1 left over 0");
    EXPECT_TRUE(contains(lines[1], "({NESTLOOPPARAM :paramno 0 :paramval {VAR :varno 1 :varattno 1 "));
    /* Both uses of a.c1 read parameter 0. */
    size_t first = lines[2].find("{PARAM :paramkind 1 :paramid 0 ");
    // Has to be an assertion: with first at npos, the search for the second use would start at 0
    // again.
    ASSERT_NE(first, std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("{PARAM :paramkind 1 :paramid 0 ", first + 1), std::string::npos) << lines[2];
    // No direct reference to table a may remain in the inner scan, since that scan can read a's
    // values only through the parameter.
    EXPECT_EQ(lines[2].find(":varno 1 "), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "NESTLOOP(SEQSCAN,NESTLOOP(SEQSCAN,SEQSCAN)) upper 1 lower 0");
    EXPECT_EQ(lines[4], "XX000 failed to assign all NestLoopParams to plan nodes / ");
}

TEST_F(PlanJoins, OuterJoinConditionsAndGating)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("a", 2), int4_table("b", 2)});
        // The flags after the clause set the cases apart: false marks a condition of the join's
        // own ON clause, true one applied above it, and the third argument a condition without any
        // columns.
        RestrictInfo *on = rinfo(op("=", col(1, 1), col(2, 1)), false);
        RestrictInfo *where = rinfo(op(">", col(1, 2), col(2, 2)), true);
        RestrictInfo *falsecond = rinfo(op("=", i4(1), i4(2)), true, true);
        List *clauses = list_make3(on, where, falsecond);
        // For a left join the two conditions must stay apart, since a failed ON condition still
        // yields a null-extended row while a failed WHERE condition removes the row: 1 and 1. An
        // inner join has no such difference, so both become join quals: 2 and 0. The condition 1 =
        // 2 is counted in neither list.
        for (JoinKind kind : {JoinKind::Left, JoinKind::Inner}) {
            auto *nl = join_path<NestPath>(T_NestPath, T_NestLoop, join_rel(root, {1, 2}), seqscan(rel_of(root, 1)),
                                           seqscan(rel_of(root, 2)), clauses, kind);
            auto *join = (NestLoop *) create_plan(root, &nl->jpath.path);
            out.push_back("joinqual " + std::to_string(list_length(join->join.joinqual)) + " qual " +
                          std::to_string(list_length(join->join.plan.qual)));
        }
        /* The pseudo-constant clause goes to a gating Result above the join. */
        root->hasPseudoConstantQuals = true;
        auto *nl = join_path<NestPath>(T_NestPath, T_NestLoop, join_rel(root, {1, 2}), seqscan(rel_of(root, 1)),
                                       seqscan(rel_of(root, 2)), clauses, JoinKind::Left);
        out.push_back(shape(create_plan(root, &nl->jpath.path)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"joinqual 1 qual 1", "joinqual 2 qual 0",
                                               "RESULT(NESTLOOP(SEQSCAN,SEQSCAN))"}));
}

// Starts with one merge clause and then varies the clauses and sort keys of the same path, first
// in ways the plan has to accept and at the end in ways it has to refuse.
TEST_F(PlanJoins, MergeJoinsSortTheirInputsAndMatchKeysToClauses)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("a", 2), int4_table("b", 2)});
        // Both join columns belong to one class, so a single class can serve as the sort key of
        // either input.
        EquivalenceClass *ec = eclass_of({(Expr *) col(1, 1), (Expr *) col(2, 1)});
        /* Written inner = outer. */
        RestrictInfo *mc = rinfo(op("=", col(2, 1), col(1, 1)));
        mc->left_eclass = ec;
        mc->right_eclass = ec;
        RestrictInfo *other = rinfo(op("<", col(1, 2), col(2, 2)));
        // The inner side has 200 rows, the number used later to work out the cost of the Material
        // node.
        Path *inner = seqscan(rel_of(root, 2), 200, 0, 40);
        auto *mp = join_path<MergePath>(T_MergePath, T_MergeJoin, join_rel(root, {1, 2}), seqscan(rel_of(root, 1)),
                                        inner, list_make2(mc, other));
        // Only mc is a merge clause; c2 < c2 across the tables remains in the restriction list and
        // shows up as the one join qual.
        mp->path_mergeclauses = list_make1(mc);
        // Giving sort keys for an input is what puts a Sort node on top of its scan.
        mp->outersortkeys = list_make1(asc_key(ec));
        mp->innersortkeys = list_make1(asc_key(ec));
        Plan *plan = create_plan(root, &mp->jpath.path);
        auto *mj = (MergeJoin *) plan;
        // The left operand b.c1 belongs to the inner table, so the clause is recorded as having
        // its outer side on the right. The merge arrays have one entry per merge clause, here just
        // entry 0.
        out.push_back(shape(plan) + " joinqual " + std::to_string(list_length(mj->join.joinqual)) +
                      (mc->outer_is_left ? " outer left" : " outer right") +
                      (mj->mergeFamilies[0] == int4_btree_family() ? " family" : " ?") + " strategy " +
                      std::to_string(mj->mergeStrategies[0]) + (mj->mergeNullsFirst[0] ? " nulls first" : " nulls last"));
        out.push_back(node_text(mj->mergeclauses));
        out.push_back(node_text(mc->clause));
        out.push_back("outer sort col " + std::to_string(((Sort *) plan->lefttree)->sortColIdx[0]));

        /* Materialised inner: its total grows by one operator per row. */
        mp->materialize_inner = true;
        plan = create_plan(root, &mp->jpath.path);
        out.push_back(shape(plan) + " material " + costs(plan->righttree) + " sort " + costs(plan->righttree->lefttree));

        /* Two clauses sharing the outer key: the second reuses it. */
        EquivalenceClass *ec2 = eclass_of({(Expr *) col(2, 2)});
        RestrictInfo *mc2 = rinfo(op("=", col(1, 1), col(2, 2)));
        // The outer side a.c1 has the same class as in the first clause, so one outer key serves
        // two clauses, while the inner side needs the keys b.c1 and b.c2.
        mc2->left_eclass = ec;
        mc2->right_eclass = ec2;
        // Switched off again because the report below casts the join's right child directly to a
        // Sort.
        mp->materialize_inner = false;
        mp->path_mergeclauses = list_make2(mc, mc2);
        mp->innersortkeys = list_make2(asc_key(ec), asc_key(ec2));
        mj = (MergeJoin *) create_plan(root, &mp->jpath.path);
        out.push_back("clauses " + std::to_string(list_length(mj->mergeclauses)) + " inner sort cols " +
                      std::to_string(((Sort *) mj->join.plan.righttree)->numCols));
        /* A clause whose inner key was used by an earlier clause, while later inner keys remain. */
        EquivalenceClass *ecy = eclass_of({(Expr *) col(1, 2)});
        RestrictInfo *mc3 = rinfo(op("=", col(1, 2), col(2, 1)));
        // Here the outer sides differ, a.c1 and a.c2, but both clauses compare with b.c1. The
        // second inner key, b.c2, is thus not used by any clause and must not cause a refusal.
        mc3->left_eclass = ecy;
        mc3->right_eclass = ec;
        mp->path_mergeclauses = list_make2(mc, mc3);
        mp->outersortkeys = list_make2(asc_key(ec), asc_key(ecy));
        mp->innersortkeys = list_make2(asc_key(ec), asc_key(ec2));
        mj = (MergeJoin *) create_plan(root, &mp->jpath.path);
        out.push_back("reused inner key: clauses " + std::to_string(list_length(mj->mergeclauses)));
        /* The inner order used up: a later clause finds its key anywhere in it. */
        mp->innersortkeys = list_make1(asc_key(ec));
        mj = (MergeJoin *) create_plan(root, &mp->jpath.path);
        out.push_back("inner order used up: clauses " + std::to_string(list_length(mj->mergeclauses)));
        /* An outer key reused by a later clause while later outer keys remain. */
        mp->path_mergeclauses = list_make2(mc, mc2);
        // The mirror case: both clauses use a.c1, and the outer key a.c2 is left over.
        mp->outersortkeys = list_make2(asc_key(ec), asc_key(ecy));
        mp->innersortkeys = list_make2(asc_key(ec), asc_key(ec2));
        mj = (MergeJoin *) create_plan(root, &mp->jpath.path);
        out.push_back("reused outer key: clauses " + std::to_string(list_length(mj->mergeclauses)));
        mp->outersortkeys = list_make1(asc_key(ec));
        /* Keys that do not follow the clauses. */
        mp->innersortkeys = list_make1(asc_key(ec2));
        out.push_back(attempt([&] { (void) create_plan(root, &mp->jpath.path); }));
        // Restores valid inner keys so that the outer side is the only thing wrong: it is ordered
        // by a.c2, while both clauses need a.c1.
        mp->innersortkeys = list_make2(asc_key(ec), asc_key(ec2));
        mp->outersortkeys = list_make1(asc_key(eclass_of({(Expr *) col(1, 2)})));
        out.push_back(attempt([&] { (void) create_plan(root, &mp->jpath.path); }));
        PathKey *desc = asc_key(ec);
        // The key still names the right class but sorts in the opposite direction to the inner
        // key, whose strategy is 1. Inputs running in different directions cannot be merged.
        desc->pk_strategy = 5;
        mp->outersortkeys = list_make1(desc);
        out.push_back(attempt([&] { (void) create_plan(root, &mp->jpath.path); }));
        return out;
    });
    ASSERT_EQ(lines.size(), 12u) << lines.back();
    EXPECT_EQ(lines[0], "MERGEJOIN(SORT(SEQSCAN),SORT(SEQSCAN)) joinqual 1 outer right family strategy 1 nulls last");
    /* The merge clause has the outer column on the left: a.c1 = b.c1. */
    EXPECT_TRUE(contains(lines[1], ":args ({VAR :varno 1 :varattno 1 "));
    // The commuted copy has no function number yet, so it does not keep naming the function of the
    // operator as it was written.
    EXPECT_TRUE(contains(lines[1], ":opfuncid 0 "));
    /* The clause of the condition itself is not changed. */
    EXPECT_TRUE(contains(lines[2], ":args ({VAR :varno 2 :varattno 1 "));
    EXPECT_EQ(lines[3], "outer sort col 1");
    /* The sort's total plus 0.0025 x 200. */
    std::string sort_costs = lines[4].substr(lines[4].find(" sort ") + 6);
    double sort_total = std::stod(sort_costs.substr(sort_costs.find("..") + 2));
    EXPECT_TRUE(contains(lines[4], "MERGEJOIN(SORT(SEQSCAN),MATERIAL(SORT(SEQSCAN))) material rows=200 width=8 cost="));
    char expected_material[64];
    // A sort total of 40.0000, for example, has to give "..40.5000 sort". Four decimals match the
    // way costs are printed.
    snprintf(expected_material, sizeof(expected_material), "..%.4f sort", sort_total + 0.5);
    EXPECT_TRUE(contains(lines[4], expected_material));
    EXPECT_EQ(lines[5], "clauses 2 inner sort cols 2");
    EXPECT_EQ(lines[6], "reused inner key: clauses 2");
    EXPECT_EQ(lines[7], "inner order used up: clauses 2");
    EXPECT_EQ(lines[8], "reused outer key: clauses 2");
    EXPECT_EQ(lines[9], "XX000 inner pathkeys do not match mergeclauses / ");
    EXPECT_EQ(lines[10], "XX000 outer pathkeys do not match mergeclauses / ");
    EXPECT_EQ(lines[11], "XX000 left and right pathkeys do not match in mergejoin / ");
}

// Covers the Hash node on the inner side, the outer column it is given for skew handling, and a
// hash join that itself depends on a value from a loop above.
TEST_F(PlanJoins, HashJoinsHashTheirInnerSide)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The table's number is kept because the Hash node's skewTable is compared with it below.
        Oid a = int4_table("a", 2);
        PlannerInfo *root = root_over({a, int4_table("b", 2), int4_table("c", 2)});
        // Written inner = outer, so the hash clause has to be turned round to put a.c1 on the
        // left.
        RestrictInfo *hc = rinfo(op("=", col(2, 1), col(1, 1)));
        RestrictInfo *hc2 = rinfo(op("=", col(1, 2), col(2, 2)));
        auto *hp = join_path<HashPath>(T_HashPath, T_HashJoin, join_rel(root, {1, 2}), seqscan(rel_of(root, 1)),
                                       seqscan(rel_of(root, 2), 30, 1, 9), list_make1(hc));
        // The clause is in both lists. As a hash clause it must not be tested again as a join
        // qual, so that count is 0.
        hp->path_hashclauses = list_make1(hc);
        hp->num_batches = 1;
        Plan *plan = create_plan(root, &hp->jpath.path);
        auto *hash = (Hash *) plan->righttree;
        out.push_back(shape(plan) + " joinqual " + std::to_string(list_length(((HashJoin *) plan)->join.joinqual)) +
                      " hash " + costs(&hash->plan) + (hash->skewTable == a ? " skew a" : " no skew") + " col " +
                      std::to_string(hash->skewColumn) + " type " + std::to_string(hash->skewColType));
        out.push_back(node_text(((HashJoin *) plan)->hashclauses));
        /* Under a nested loop that supplies c: the hash join's other conditions read it as a parameter. */
        RestrictInfo *by_c = rinfo(op(">", col(1, 2), col(3, 1)));
        // The condition on c appears in the join's restrictions and in its parameter information:
        // the first makes it a join qual, the second announces that c comes from outside.
        hp->jpath.joinrestrictinfo = list_make2(hc, by_c);
        hp->jpath.path.path_param_info = param_info(bms_make_singleton(3), list_make1(by_c));
        RelOptInfo *all = join_rel(root, {1, 2});
        // Table c is added to the set of relations but not to the target list, so the loop returns
        // only the columns of a and b.
        all->relids = bms_add_member(all->relids, 3);
        auto *nl = join_path<NestPath>(T_NestPath, T_NestLoop, all, seqscan(rel_of(root, 3)), &hp->jpath.path, NIL);
        plan = create_plan(root, &nl->jpath.path);
        out.push_back(shape(plan) + " params " + std::to_string(list_length(((NestLoop *) plan)->nestParams)) + " " +
                      node_text(((HashJoin *) plan->righttree)->join.joinqual));
        // The next join is planned on its own, with no loop over c above it, so the dependence has
        // to be removed first.
        hp->jpath.path.path_param_info = nullptr;
        /* Two hash clauses: no skew column. */
        hp->jpath.joinrestrictinfo = list_make2(hc, hc2);
        // With two hash clauses there is no single outer column to describe, so the skew fields
        // keep their empty values.
        hp->path_hashclauses = list_make2(hc, hc2);
        hash = (Hash *) create_plan(root, &hp->jpath.path)->righttree;
        out.push_back(std::string(hash->skewTable == InvalidOid ? "no skew" : "skew") + " typmod " +
                      std::to_string(hash->skewColTypmod));
        return out;
    });
    ASSERT_EQ(lines.size(), 4u) << lines.back();
    EXPECT_TRUE(contains(lines[2], "NESTLOOP(SEQSCAN,HASHJOIN(SEQSCAN,HASH(SEQSCAN))) params 1 ({OPEXPR"));
    EXPECT_TRUE(contains(lines[2], "{PARAM :paramkind 1 :paramid 0 "));
    // The join qual may no longer name table c directly; it reads the value through parameter 0.
    EXPECT_EQ(lines[2].find(":varno 3 "), std::string::npos) << lines[2];
    // The Hash node starts at 9, the total cost of its input, because it has to read that input
    // completely before it can return anything.
    EXPECT_EQ(lines[0], "HASHJOIN(SEQSCAN,HASH(SEQSCAN)) joinqual 0 hash rows=30 width=8 cost=9.0000..9.0000 skew a col 1 type 23");
    EXPECT_TRUE(contains(lines[1], ":args ({VAR :varno 1 :varattno 1 "));
    EXPECT_EQ(lines[3], "no skew typmod -1");
}
