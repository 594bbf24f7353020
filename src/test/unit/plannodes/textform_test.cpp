// The text form of plan and planner nodes (debugging output): the plan head,
// arrays with their counts, and what the planner writer leaves out.
#include "corvex.h"

#if __has_include("nodes/outfuncs.h")

#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/plannodes.h"
#include "nodes/relation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converting to std::string copies the text, so a test can keep one text while it changes the node
// and writes it again, or hold two texts side by side to compare them.
std::string text_of(const void *node)
{
    return nodeToString(node);
}

} // namespace

// The whole text is compared here, not a piece of it, so a field added, dropped, renamed or moved
// in the plan head or in Sort's own part makes this test fail.
TEST(PlanText, SortWritesItsArraysAfterTheirCount)
{
    ScratchContext scratch;
    Sort *sort = makeNode(Sort);
    // Costs are written with two decimals, so 1.5 becomes 1.50, while plan_rows is written as the
    // bare number 100.
    sort->plan.startup_cost = 1.5;
    sort->plan.total_cost = 10.25;
    sort->plan.plan_rows = 100;
    sort->plan.plan_width = 8;
    sort->numCols = 2;
    // A plain array doesn't carry its length, so all four must have numCols elements. With numCols
    // 2 the writer puts two values after each name.
    sort->sortColIdx = palloc_array<int16>(2);
    sort->sortOperators = palloc_array<Oid>(2);
    sort->collations = palloc_array<Oid>(2);
    sort->nullsFirst = palloc_array<bool>(2);
    sort->sortColIdx[0] = 1;
    sort->sortColIdx[1] = 2;
    sort->sortOperators[0] = 97;
    // The largest 32-bit value shows that an Oid is written as unsigned; a signed format would
    // turn it into -1.
    sort->sortOperators[1] = 4294967295U;
    sort->collations[0] = 0;
    sort->collations[1] = 100;
    sort->nullsFirst[0] = false;
    sort->nullsFirst[1] = true;
    EXPECT_EQ(text_of(sort), "{SORT :startup_cost 1.50 :total_cost 10.25 :plan_rows 100 :plan_width 8"
                          " :targetlist <> :qual <> :lefttree <> :righttree <> :initPlan <>"
                          " :extParam (b) :allParam (b) :numCols 2 :sortColIdx 1 2"
                          " :sortOperators 97 4294967295 :collations 0 100 :nullsFirst false true}");
}

// This test sets no count for the four merge arrays. The only thing that changes between the two
// halves, besides the arrays, is the clause list: with no clauses the names stand bare, with one
// clause one value follows each name.
TEST(PlanText, MergeJoinWithoutClausesWritesBareArrayNames)
{
    ScratchContext scratch;
    MergeJoin *mj = makeNode(MergeJoin);
    // The join kind is written as its enum number, here 2, so reordering the enumerators changes
    // the text.
    mj->join.jointype = JoinKind::Full;
    std::string t = text_of(mj);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(t.rfind("{MERGEJOIN :startup_cost 0.00", 0), 0u) << t;
    // The closing brace is part of the searched text, so nothing may follow mergeNullsFirst, and
    // the single spaces show that an empty array leaves no placeholder such as <>.
    EXPECT_NE(t.find(" :jointype 2 :joinqual <> :mergeclauses <> :mergeFamilies :mergeCollations"
                     " :mergeStrategies :mergeNullsFirst}"),
              std::string::npos)
        << t;

    // With clauses the flags are written as numbers, unlike Sort's.
    mj->mergeclauses = list_make1(makeBoolConst(true, false));
    // One element in each array, to match the one clause in the list.
    mj->mergeFamilies = palloc_array<Oid>(1);
    mj->mergeCollations = palloc_array<Oid>(1);
    mj->mergeStrategies = palloc_array<int32>(1);
    mj->mergeNullsFirst = palloc_array<bool>(1);
    mj->mergeFamilies[0] = 1976;
    mj->mergeCollations[0] = 0;
    mj->mergeStrategies[0] = 5;
    mj->mergeNullsFirst[0] = true;
    t = text_of(mj);
    EXPECT_NE(t.find(" :mergeFamilies 1976 :mergeCollations 0 :mergeStrategies 5 :mergeNullsFirst 1}"),
              std::string::npos)
        << t;
}

TEST(PlanText, HeadsAndSupportNodes)
{
    ScratchContext scratch;
    IndexScan *is = makeNode(IndexScan);
    is->scan.scanrelid = 3;
    is->indexid = 16400;
    // A backward scan is written as -1, so the direction has to go out as a signed number.
    is->indexorderdir = ScanDirectionKind::Backward;
    std::string t = text_of(is);
    // The searched text starts with the last field of the plan head, which proves that the scan's
    // own fields follow directly after it.
    EXPECT_NE(t.find(" :allParam (b) :scanrelid 3 :indexid 16400 :indexqual <>"), std::string::npos) << t;
    EXPECT_NE(t.find(" :indexorderdir -1}"), std::string::npos) << t;

    Hash *h = makeNode(Hash);
    // The negative column number checks signed output. The fields around it are left as makeNode
    // set them and appear as 0 and false.
    h->skewColumn = -2;
    t = text_of(h);
    EXPECT_NE(t.find(" :skewTable 0 :skewColumn -2 :skewInherit false"), std::string::npos) << t;

    PlannedStmt *ps = makeNode(PlannedStmt);
    ps->commandType = CommandType::Insert;
    // The plan tree is written in place as a nested node in its own braces, so the statement's
    // text contains the text of its plan.
    ps->planTree = (Plan *) makeNode(Result);
    t = text_of(ps);
    EXPECT_EQ(t.rfind("{PLANNEDSTMT :commandType 3 :queryId 0", 0), 0u) << t;
    EXPECT_NE(t.find(":planTree {RESULT :startup_cost 0.00"), std::string::npos) << t;
    EXPECT_EQ(text_of(makeNode(PlanInvalItem)), "{PLANINVALITEM :cacheId 0 :hashValue 0}");
}

// The nodes built here form cycles: the relation lists its paths, and those point back to the
// relation, as does the index. A writer that followed parent_rel would never finish, so that field
// must stay out of the text.
TEST(PlannerText, PathsAndRelationsLeaveOutTheirBackPointers)
{
    ScratchContext scratch;
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->relids = bms_make_singleton(3);
    rel->relid = 3;
    rel->min_attr = -7;
    rel->max_attr = 2;
    // Ten elements cover attributes -7 to 2: 2 - (-7) + 1 = 10.
    rel->attr_width_cache = palloc0_array<int32>(10);
    Path *path = makeNode(Path);
    path->pathtype = T_SeqScan;
    path->parent_rel = rel;
    rel->pathlist = list_make1(path);
    IndexOptInfo *index = makeNode(IndexOptInfo);
    index->parent_rel = rel;
    index->indexoid = 16401;
    IndexPath *ipath = makeNode(IndexPath);
    ipath->path.pathtype = T_IndexScan;
    ipath->path.parent_rel = rel;
    ipath->indexinfo = index;
    rel->pathlist = lappend(rel->pathlist, ipath);
    rel->subroot = makeNode(PlannerInfo);
    rel->subroot->wt_param_id = -1;

    std::string t = text_of(rel);
    // The path type is written as the number of its node tag, 109 for T_SeqScan and 110 for
    // T_IndexScan, so renumbering the tags means changing these expectations.
    EXPECT_NE(t.find(":pathlist ({PATH :pathtype 109"), std::string::npos) << t;
    EXPECT_NE(t.find("{INDEXPATH :pathtype 110"), std::string::npos) << t;
    EXPECT_NE(t.find(":indexinfo {INDEXOPTINFO :indexoid 16401 :pages 0"), std::string::npos) << t;
    // The space after the name matters: without it the search would also hit :parent_relids, which
    // paths do write.
    EXPECT_EQ(t.find(":parent_rel "), std::string::npos) << t;
    // The array was filled in above, so its absence means that the field is skipped, not that it
    // was null.
    EXPECT_EQ(t.find("attr_width_cache"), std::string::npos) << t;
    EXPECT_NE(t.find(":subroot {PLANNERINFO :parse <> :glob <> :query_level 0"), std::string::npos) << t;
    EXPECT_NE(t.find(":hasHavingQual false"), std::string::npos) << t;
    EXPECT_NE(t.find(":wt_param_id -1"), std::string::npos) << t;
}

TEST(PlannerText, RestrictInfoWritesItsMembersInFull)
{
    ScratchContext scratch;
    RestrictInfo *ri = makeNode(RestrictInfo);
    ri->clause = (Expr *) makeBoolConst(true, false);
    // A real node is put here so that the check for left_eclass below can't pass merely because
    // the pointer is null.
    ri->left_eclass = makeNode(EquivalenceClass);
    ri->left_em = makeNode(EquivalenceMember);
    // Selectivities get four decimals where costs get two: -1 becomes -1.0000 and 0.125 becomes
    // 0.1250.
    ri->norm_selec = -1;
    ri->outer_selec = 0.125;
    std::string t = text_of(ri);
    EXPECT_NE(t.find(":norm_selec -1.0000 :outer_selec 0.1250"), std::string::npos) << t;
    EXPECT_NE(t.find(":left_em {EQUIVALENCEMEMBER"), std::string::npos) << t;
    EXPECT_EQ(t.find("left_eclass"), std::string::npos) << t;
    EXPECT_EQ(t.find("merge_scansel_cache"), std::string::npos) << t;

    PathKey *pk = makeNode(PathKey);
    // The class that RestrictInfo left out is written in full from a path key, so the omission
    // belongs to the RestrictInfo writer and not to the class.
    pk->pk_eclass = ri->left_eclass;
    pk->pk_strategy = 1;
    t = text_of(pk);
    EXPECT_EQ(t.rfind("{PATHKEY :pk_eclass {EQUIVALENCECLASS :ec_opfamilies <>", 0), 0u) << t;
}

// The two departures below are written by hand.
TEST(PlannerText, PathWritesParentRelidsAndRequiredOuter)
{
    ScratchContext scratch;
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->relids = bms_make_singleton(3);
    Path *path = makeNode(Path);
    path->pathtype = T_SeqScan;
    path->parent_rel = rel;
    std::string t = text_of(path);
    EXPECT_NE(t.find("{PATH :pathtype 109 :parent_relids (b 3) :required_outer (b) :rows"), std::string::npos)
        << t;

    // Members of the family write the same head, a parameterized path its
    // outer relations; a path without a relation writes an empty set.
    ParamPathInfo *ppi = makeNode(ParamPathInfo);
    // The outer relations 1 and 2 differ from the parent's 3, so the two sets can't be mistaken
    // for each other in the text.
    ppi->ppi_req_outer = bms_add_member(bms_make_singleton(1), 2);
    IndexPath *ipath = makeNode(IndexPath);
    ipath->path.pathtype = T_IndexScan;
    ipath->path.parent_rel = rel;
    ipath->path.path_param_info = ppi;
    t = text_of(ipath);
    EXPECT_NE(t.find("{INDEXPATH :pathtype 110 :parent_relids (b 3) :required_outer (b 1 2) :rows 0"
                     " :startup_cost 0.00 :total_cost 0.00 :pathkeys <> :indexinfo <>"),
              std::string::npos)
        << t;
    // This path gets neither a parent relation nor parameter information, so both of its sets come
    // out as (b), while its two children still write their own.
    NestPath *np = makeNode(NestPath);
    np->jpath.path.pathtype = T_NestLoop;
    np->jpath.outerjoinpath = path;
    np->jpath.innerjoinpath = (Path *) ipath;
    t = text_of(np);
    EXPECT_EQ(t.rfind("{NESTPATH :pathtype 122 :parent_relids (b) :required_outer (b) :rows 0", 0), 0u) << t;
    EXPECT_NE(t.find(":outerjoinpath {PATH :pathtype 109 :parent_relids (b 3)"), std::string::npos) << t;
    EXPECT_NE(t.find(":required_outer (b 1 2)"), std::string::npos) << t;
    // The parent and the parameter information are reduced to their relation sets at all levels,
    // so neither node's name may appear, not even inside the nested children.
    EXPECT_EQ(t.find("RELOPTINFO"), std::string::npos) << t;
    EXPECT_EQ(t.find("PARAMPATHINFO"), std::string::npos) << t;
}

TEST(PlannerText, MergedClassIsWrittenAsItsTarget)
{
    ScratchContext scratch;
    EquivalenceClass *target = makeNode(EquivalenceClass);
    // The sort reference tells the classes apart. If the merged class wrote itself, its text would
    // end in 0 instead of 4 and the comparison would fail.
    target->ec_sortref = 4;
    EquivalenceClass *merged = makeNode(EquivalenceClass);
    merged->ec_merged_into = target;
    EXPECT_EQ(text_of(merged), text_of(target));
    EXPECT_NE(text_of(target).find(":ec_sortref 4}"), std::string::npos) << text_of(target);

    // The whole chain is followed, also from a path key.
    EquivalenceClass *first = makeNode(EquivalenceClass);
    first->ec_sortref = 9;
    // This makes a chain of two steps, first to merged to target. Stopping after one step would
    // write merged's 0, and not following at all would write 9.
    first->ec_merged_into = merged;
    EXPECT_EQ(text_of(first), text_of(target));
    PathKey *pk = makeNode(PathKey);
    pk->pk_eclass = first;
    EXPECT_NE(text_of(pk).find(text_of(target)), std::string::npos) << text_of(pk);
}

#endif
