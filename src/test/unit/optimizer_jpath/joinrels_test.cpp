// Join enumeration and legality: which pairs the outer, semi and anti joins
// of a query allow, in which orientation and with which join types, joins
// proven empty, and the level-by-level search with its empty levels.
#include "corvex.h"

#include "join_problem.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace jpath;

namespace {

// The tests here share db_, inherited from the suite base. A lambda handed to db_->run does the
// planner work and returns plain strings, and each test compares those strings outside the lambda.
class JoinRels : public Template1Suite<JoinRels> {};

// "illegal", or the join relation's set, "dummy" when proven empty, and its paths.
std::string try_join(JoinProblem &p, RelOptInfo *rel1, RelOptInfo *rel2)
{
    // A null result is how make_join_rel reports a pair that the special joins forbid, so it has
    // to be tested before joinrel is used.
    RelOptInfo *joinrel = make_join_rel(p.root, rel1, rel2);
    if (joinrel == nullptr)
        return members(rel1->relids) + "+" + members(rel2->relids) + " illegal";
    // set_cheapest comes after make_join_rel has added the paths and before the relation is
    // described or used as an input of a larger join.
    set_cheapest(joinrel);
    // The text describes joinrel as it stands now. In the expected strings the number after a
    // slash is the join type of the path: 0 inner, 1 left, 3 right, 4 semi and 5 anti.
    return members(rel1->relids) + "+" + members(rel2->relids) + " " + members(joinrel->relids) +
           (is_dummy_rel(joinrel) ? " dummy" : "") + " " + paths_of(joinrel);
}

// Each block builds a JoinProblem of its own, so join relations from one scenario cannot turn up
// in the next. Every push_back adds one line, and the order of the blocks must match the order of
// the expected vector.
TEST_F(JoinRels, LegalityOfPairsUnderSpecialJoins)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        {
            /* 1 LEFT JOIN (2 JOIN 3) ON 1.x = 2.x, 2 and 3 joined by a WHERE clause. */
            out.push_back("-- left join over an inner join");
            JoinProblem p(3);
            // The trailing false goes with conditions that belong to an outer, semi or anti join,
            // which are also listed in special(). Ordinary WHERE clauses such as 2-3 leave that
            // argument at its default.
            RestrictInfo *on = p.join_clause(1, 2, 0.01, "=", false);
            p.join_clause(2, 3);
            // The nullable side is {2,3} as a whole. Joining 1 to 2 alone would apply the left
            // join to half of that side, so 1+2 must come out illegal although a clause links
            // them.
            p.special(JoinKind::Left, set_of({1}), set_of({2, 3}), {on});
            p.scan_paths();
            out.push_back(try_join(p, p.rel(1), p.rel(2)));
            out.push_back(try_join(p, p.rel(2), p.rel(3)));
            // The pair 2+3 was tried just before, so {2,3} already has its paths and can serve as
            // one input of the left join.
            RelOptInfo *j23 = p.join({2, 3});
            out.push_back(try_join(p, p.rel(1), j23));
            // Swapping the arguments must give the same relation and paths, because legality and
            // join type follow from the special join and not from the argument order.
            out.push_back(try_join(p, j23, p.rel(1)));
            out.push_back(std::string("order restriction 1,{2,3}: ") +
                          (have_join_order_restriction(p.root, p.rel(1), j23) ? "yes" : "no"));
        }
        {
            /* A semi join whose condition uses 1 and 2 with 3 inside. */
            out.push_back("-- semi join, inner side can be made distinct");
            JoinProblem p(3);
            // The semi join's left side is {1,2}, with one equality from each of its members to 3.
            // Equality conditions are what allow 3 to be reduced to distinct rows.
            RestrictInfo *c13 = p.join_clause(1, 3, 0.01, "=", false);
            RestrictInfo *c23 = p.join_clause(2, 3, 0.01, "=", false);
            p.join_clause(1, 2);
            p.special(JoinKind::Semi, set_of({1, 2}), set_of({3}), {c13, c23});
            p.scan_paths();
            // Only half of the left side is present here. The step is legal because a distinct 3
            // can yield at most one match per row, so the semi join may run as an inner join,
            // shown as type 0.
            out.push_back(try_join(p, p.rel(1), p.rel(3)));
            out.push_back(try_join(p, p.rel(3), p.rel(1)));
            out.push_back(try_join(p, p.join({1, 3}), p.rel(2)));
        }
        {
            out.push_back("-- semi join, inner side cannot be made distinct");
            JoinProblem p(3);
            // A "<" condition gives no equality to remove duplicates by. This one clause is enough
            // to rule out a distinct 3, even though c23 is still an equality.
            RestrictInfo *c13 = p.join_clause(1, 3, 0.3, "<", false);
            RestrictInfo *c23 = p.join_clause(2, 3, 0.01, "=", false);
            p.join_clause(1, 2);
            p.special(JoinKind::Semi, set_of({1, 2}), set_of({3}), {c13, c23});
            p.scan_paths();
            out.push_back(try_join(p, p.rel(1), p.rel(3)));
            // With no distinct 3 available, the left side {1,2} has to be complete first. The next
            // step then runs as a true semi join, type 4.
            out.push_back(try_join(p, p.rel(1), p.rel(2)));
            out.push_back(try_join(p, p.join({1, 2}), p.rel(3)));
        }
        {
            out.push_back("-- anti join, either argument order");
            JoinProblem p(2);
            RestrictInfo *on = p.join_clause(1, 2, 0.01, "=", false);
            p.special(JoinKind::Anti, set_of({1}), set_of({2}), {on});
            p.scan_paths();
            // The arguments are given inner side first. The result still has type 5, so
            // make_join_rel must itself put 1 on the outer side, as an anti join cannot be turned
            // round freely.
            out.push_back(try_join(p, p.rel(2), p.rel(1)));
        }
        {
            /* Two left joins from 1: the pair 1 + {2,3} would complete both at once. */
            out.push_back("-- two special joins in one step");
            JoinProblem p(3);
            RestrictInfo *on2 = p.join_clause(1, 2, 0.01, "=", false);
            RestrictInfo *on3 = p.join_clause(1, 3, 0.01, "=", false);
            p.special(JoinKind::Left, set_of({1}), set_of({2}), {on2});
            p.special(JoinKind::Left, set_of({1}), set_of({3}), {on3});
            p.scan_paths();
            // Each of 2 and 3 is the nullable side of its own left join to 1. Pairing them is
            // refused, so {2,3} does not arise as an input and the two left joins complete one
            // after the other.
            out.push_back(try_join(p, p.rel(2), p.rel(3)));
            out.push_back(try_join(p, p.rel(1), p.rel(2)));
            out.push_back(try_join(p, p.join({1, 2}), p.rel(3)));
        }
        {
            /* The left join's condition names only the nullable side: no clause links 1 and 2. */
            out.push_back("-- order restriction without a join clause");
            // Relation 3 has no clause and no part in the special join. It is there so that the
            // query holds more than the pair under test.
            JoinProblem p(3);
            p.special(JoinKind::Left, set_of({1}), set_of({2}));
            p.scan_paths();
            // Both argument orders are asked because a caller may offer the pair either way round,
            // and the answer must not depend on it.
            out.push_back(std::string("1,2 forced: ") +
                          (have_join_order_restriction(p.root, p.rel(1), p.rel(2)) ? "yes" : "no") + ", 2,1 forced: " +
                          (have_join_order_restriction(p.root, p.rel(2), p.rel(1)) ? "yes" : "no"));
            JoinProblem q(3);
            // This clause gives 1 a legal clause-based partner. Forcing 1+2 is only meant for
            // relations that would otherwise be stuck, so the answer turns to no.
            q.join_clause(1, 3);
            q.special(JoinKind::Left, set_of({1}), set_of({2}));
            q.scan_paths();
            out.push_back(std::string("1,2 forced while 1 can still join 3: ") +
                          (have_join_order_restriction(q.root, q.rel(1), q.rel(2)) ? "yes" : "no"));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "-- left join over an inner join",
                         "{1}+{2} illegal",
                         "{2}+{3} {2,3} hash/0 nestloop/0",
                         /* Hashing the smaller side 1: the mirrored right join wins. */
                         "{1}+{2,3} {1,2,3} hash/3 hash/3",
                         "{2,3}+{1} {1,2,3} hash/3 hash/3",
                         /* {2,3} has a legal join clause to 1, so nothing is forced. */
                         "order restriction 1,{2,3}: no",
                         "-- semi join, inner side can be made distinct",
                         /* 3 made distinct, joined as an inner join either way round. */
                         "{1}+{3} {1,3} hash/0 nestloop/0",
                         "{3}+{1} {1,3} hash/0 nestloop/0",
                         "{1,3}+{2} {1,2,3} hash/0 hash/0 nestloop/0 nestloop/0",
                         "-- semi join, inner side cannot be made distinct",
                         "{1}+{3} illegal",
                         "{1}+{2} {1,2} hash/0 nestloop/0",
                         "{1,2}+{3} {1,2,3} hash/4 hash/4 nestloop/4",
                         "-- anti join, either argument order",
                         "{2}+{1} {1,2} hash/5 nestloop/5",
                         "-- two special joins in one step",
                         "{2}+{3} illegal",
                         "{1}+{2} {1,2} hash/1 nestloop/1",
                         "{1,2}+{3} {1,2,3} hash/1 hash/1 nestloop/1",
                         "-- order restriction without a join clause",
                         "1,2 forced: yes, 2,1 forced: yes",
                         "1,2 forced while 1 can still join 3: no",
                     }));
}

// Emptiness arises here from a constant false clause, from an empty input or from marking a
// relation directly. What matters is whether the join type still has to return outer rows when
// nothing matches.
TEST_F(JoinRels, JoinsProvenEmpty)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Attaches a constant false condition to the join of rel1 and rel2. The pushed_down flag
        // decides its meaning at an outer join: false makes it part of ON, true makes it a WHERE
        // filter on the joined rows.
        auto false_clause = [](JoinProblem &p, int rel1, int rel2, bool pushed_down) {
            Expr *clause = (Expr *) makeBoolConst(false, false);
            // A constant mentions no relation, so the set of relations it belongs to must be given
            // by hand. Without it the clause would not be tied to this join.
            Bitmapset *relids = set_of({rel1, rel2});
            RestrictInfo *rinfo = make_restrictinfo(clause, pushed_down, false, true, relids, nullptr, nullptr);
            add_join_clause_to_rels(p.root, rinfo, relids);
            return rinfo;
        };
        {
            JoinProblem p(2);
            p.join_clause(1, 2);
            false_clause(p, 1, 2, true);
            p.scan_paths();
            out.push_back("inner, false: " + try_join(p, p.rel(1), p.rel(2)));
        }
        {
            /* LEFT JOIN ... ON false: no inner row matches, the outer rows stay. */
            JoinProblem p(2);
            RestrictInfo *on = p.join_clause(1, 2, 0.01, "=", false);
            false_clause(p, 1, 2, false);
            p.special(JoinKind::Left, set_of({1}), set_of({2}), {on});
            p.scan_paths();
            // The join attempt is stored first because it is what marks relation 2 as empty.
            // Inside one chain of + the compiler could evaluate is_dummy_rel before try_join and
            // report "kept".
            std::string joined = try_join(p, p.rel(1), p.rel(2));
            out.push_back("left, false in ON: " + joined + "; inner input " + (is_dummy_rel(p.rel(2)) ? "dummy" : "kept"));
        }
        {
            JoinProblem p(2);
            RestrictInfo *on = p.join_clause(1, 2, 0.01, "=", false);
            // As a WHERE filter the clause also rejects the rows that the left join would fill
            // with nulls, so the whole join is empty, unlike the ON case above.
            false_clause(p, 1, 2, true);
            p.special(JoinKind::Left, set_of({1}), set_of({2}), {on});
            p.scan_paths();
            out.push_back("left, false in WHERE: " + try_join(p, p.rel(1), p.rel(2)));
        }
        {
            /* A dummy input: an inner join is empty; a left join with an empty inner side is not. */
            JoinProblem p(2);
            p.join_clause(1, 2);
            p.scan_paths();
            // Marking follows scan_paths, so the relation already has ordinary scan paths at the
            // moment it becomes empty.
            mark_dummy_rel(p.rel(2));
            out.push_back("inner, inner input empty: " + try_join(p, p.rel(1), p.rel(2)));
            JoinProblem q(2);
            RestrictInfo *on = q.join_clause(1, 2, 0.01, "=", false);
            q.special(JoinKind::Left, set_of({1}), set_of({2}), {on});
            q.scan_paths();
            mark_dummy_rel(q.rel(2));
            out.push_back("left, inner input empty: " + try_join(q, q.rel(1), q.rel(2)));
            /* Marking is permanent and idempotent; the width stays. */
            RelOptInfo *r = q.rel(1);
            // A hand-set width makes it visible that marking resets the row count to 0 but leaves
            // the width at 12.
            r->width = 12;
            mark_dummy_rel(r);
            // The pointer is kept to show that a second marking returns early instead of building
            // another empty path.
            Path *first = r->cheapest_total_path;
            mark_dummy_rel(r);
            out.push_back("marked twice: " + std::string(r->cheapest_total_path == first ? "same path" : "new path") +
                          " rows " + std::to_string((int) r->rows) + " width " + std::to_string(r->width));
        }
        {
            /* A full join with only a non-hashable, non-mergeable condition. */
            JoinProblem p(2);
            // A full join must return unmatched rows of both sides, which a nested loop cannot do.
            // With "<" ruling out hash and merge as well, no join method is left.
            RestrictInfo *on = p.join_clause(1, 2, 0.3, "<", false);
            p.special(JoinKind::Full, set_of({1}), set_of({2}), {on});
            p.scan_paths();
            // make_join_rel raises an error here instead of returning null, so attempt() is used
            // in place of try_join to turn the error into text.
            out.push_back("full, no hashable condition: " + attempt([&] { make_join_rel(p.root, p.rel(1), p.rel(2)); }));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "inner, false: {1}+{2} {1,2} dummy append",
                         "left, false in ON: {1}+{2} {1,2} nestloop/1; inner input dummy",
                         "left, false in WHERE: {1}+{2} {1,2} dummy append",
                         "inner, inner input empty: {1}+{2} {1,2} dummy append",
                         "left, inner input empty: {1}+{2} {1,2} nestloop/1",
                         "marked twice: same path rows 0 width 12",
                         "full, no hashable condition: 0A000 FULL JOIN is only supported with merge-joinable or "
                         "hash-joinable join conditions / ",
                     }));
}

// search_levels gives one line per level starting at 2, naming the sets built there. A level that
// produces nothing still gets its line, so a gap in the search is visible.
TEST_F(JoinRels, LevelsOfTheDynamicSearch)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        {
            /* A chain 1-2-3-4: clause-linked pairs only, then bushy {1,2}+{3,4}. */
            JoinProblem p(4);
            // Level 4 shows {1,2,3,4} once although {1,2,3}+{4}, {1}+{2,3,4} and {1,2}+{3,4} all
            // lead to it, since a set has a single join relation.
            p.join_clause(1, 2);
            p.join_clause(2, 3);
            p.join_clause(3, 4);
            p.scan_paths();
            for (const std::string &l : search_levels(p.root, 4))
                out.push_back("chain " + l);
        }
        {
            /*
             * 1 LEFT JOIN 2 on a condition of 2 alone, 3 and 4 unrelated: 1 and 2 take
             * part in an unfinished special join, so they join only where it forces
             * them; 3 and 4 join everything they legally can.
             */
            JoinProblem p(4);
            // Neither {2,3} nor {2,4} is legal, as 2 may only meet the rest of the query through
            // its left join to 1. For the same reason {2,3,4} is absent from level 3.
            p.special(JoinKind::Left, set_of({1}), set_of({2}));
            p.scan_paths();
            for (const std::string &l : search_levels(p.root, 4))
                out.push_back("left join without clause " + l);
        }
        {
            /* No clauses at all: Cartesian products of every pair. */
            JoinProblem p(3);
            p.scan_paths();
            for (const std::string &l : search_levels(p.root, 3))
                out.push_back("no clauses " + l);
        }
        {
            /* (1 FULL 2) FULL (3 FULL 4): level 3 stays empty, level 4 is bushy. */
            JoinProblem p(4);
            RestrictInfo *c12 = p.join_clause(1, 2, 0.01, "=", false);
            RestrictInfo *c34 = p.join_clause(3, 4, 0.01, "=", false);
            // The clause links 2 and 3, yet that pair is not legal on its own, because both inner
            // full joins must be finished before the outer one.
            RestrictInfo *c23 = p.join_clause(2, 3, 0.01, "=", false);
            p.special(JoinKind::Full, set_of({1}), set_of({2}), {c12});
            p.special(JoinKind::Full, set_of({3}), set_of({4}), {c34});
            // Sets of three would mix a finished full join with half of the other one. The last
            // level therefore has to pair {1,2} with {3,4}, skipping over the empty level.
            p.special(JoinKind::Full, set_of({1, 2}), set_of({3, 4}), {c23});
            p.scan_paths();
            for (const std::string &l : search_levels(p.root, 4))
                out.push_back("full joins " + l);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "chain level 2: {1,2} {2,3} {3,4}",
                         "chain level 3: {1,2,3} {2,3,4}",
                         "chain level 4: {1,2,3,4}",
                         /* 1 joins 2 only (forced), never 3 or 4 first; 3 and 4 also join 1. */
                         "left join without clause level 2: {1,2} {1,3} {3,4} {1,4}",
                         "left join without clause level 3: {1,2,3} {1,2,4} {1,3,4}",
                         "left join without clause level 4: {1,2,3,4}",
                         "no clauses level 2: {1,2} {1,3} {2,3}",
                         "no clauses level 3: {1,2,3}",
                         "full joins level 2: {1,2} {3,4}",
                         "full joins level 3:",
                         "full joins level 4: {1,2,3,4}",
                     }));
}

} // namespace
