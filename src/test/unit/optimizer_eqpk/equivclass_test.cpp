// Equivalence classes from SQL text on template1's catalogs: which classes
// the conditions make, the restriction and join clauses they imply, how
// outer joins limit them, and the questions the join search asks of them.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "eqpk_support.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/paths.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "support/child_report.h"
#include "support/join_planning.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace eqpk;

namespace {

// Checks equivalence classes by planning small queries inside a backend and comparing compact
// texts of the result. The tests share one pattern: a lambda given to db_->run or run1 does the
// planner work and returns strings, and the expectations are checked outside it, so no planner
// pointer leaves the lambda. Most lambdas call make_tables first, then classes_of, or
// classes_before_generation where members must be altered before clauses are derived. Class and
// member order is part of the expected texts, and it follows the order in which the conditions
// appear in the SQL.
class EquivClass : public Template1Suite<EquivClass> {};

/* The B-tree family of the integer types. */
constexpr Oid kIntegerOps = 1976;

// Creates the tables the queries name, each with two columns, c1 and c2. It must run before the
// first query is planned, because planning looks the names up in the catalogs.
// ClausesForIndexColumns creates its own tables instead, since it needs the Oid of one of them.
void make_tables()
{
    for (const char *name : {"a", "b", "t", "u", "v", "a2"})
        join_table(name, 2);
}

Bitmapset *relids_of(PlannerInfo *root, std::initializer_list<const char *> aliases)
{
    Bitmapset *out = nullptr;
    // Starting from null makes bms_add_members copy the first relation's set, so later additions
    // grow that copy and leave the relation's own relids as they were.
    for (const char *alias : aliases)
        out = bms_add_members(out, rel_named(root, alias)->relids);
    return out;
}

/* The clauses joining the outer aliases with the inner one. */
std::string join_clauses(PlannerInfo *root, std::initializer_list<const char *> outer, const char *inner)
{
    Bitmapset *outer_relids = relids_of(root, outer);
    RelOptInfo *inner_rel = rel_named(root, inner);
    // The call takes the relids of the whole join, then those of the outer side, then the inner
    // relation. For outer {a, b} and inner t, the first set covers all three and the second covers
    // a and b. The derived clause has its outer member on the left, so swapping the sides turns
    // (a.c1 = t.c1) into (t.c1 = a.c1).
    List *clauses = generate_join_implied_equalities(root, bms_union(outer_relids, inner_rel->relids), outer_relids,
                                                     inner_rel);
    return clauses_text(root, clauses);
}

// Prints the two cached selectivities of each clause as norm/outer. The value -1.0 means not
// computed yet. A norm_selec above 1, as in 2.0/1.0, marks a clause that is still checked but must
// not reduce the row estimate a second time.
std::string selec_text(const List *rinfos)
{
    std::string out;
    const ListItem *l;
    foreach (l, rinfos) {
        auto *r = (const RestrictInfo *) lfirst(l);
        char buf[64];
        snprintf(buf, sizeof(buf), "%s%.1f/%.1f", out.empty() ? "" : " ", r->norm_selec, r->outer_selec);
        out += buf;
    }
    return out;
}

// One query with its probe and the text expected of it. The probe runs inside the backend on the
// planned root; expected is compared after the run is over.
struct SqlCase {
    const char *sql;
    std::function<std::string(PlannerInfo *)> probe;
    std::string expected;
};

// Plans each query with classes_of and lets its probe choose what to print. Parts of a line are
// separated by bars, and a dash stands for an empty clause list, so a clause that turns up in the
// wrong place changes the text.
TEST_F(EquivClass, ClassesAndImpliedClausesFromSql)
{
    auto restr = [](PlannerInfo *root, const char *alias) {
        return std::string(alias) + ": " + clauses_text(root, rel_named(root, alias)->baserestrictinfo);
    };
    // Lists the clauses waiting at a relation for a join. A clause absorbed into a class does not
    // appear here, so a dash shows that the class has taken it over.
    auto joininfo = [](PlannerInfo *root, const char *alias) {
        return std::string(alias) + " joins: " + clauses_text(root, rel_named(root, alias)->joininfo);
    };
    // The probes capture restr and joininfo by reference, so both must be declared before this
    // list and outlive its use in the run below.
    const std::vector<SqlCase> cases = {
        /* A constant reaches every member; the join needs no clause. */
        {"SELECT * FROM a, b WHERE a.c1 = 42 AND a.c1 = b.c1",
         [&](PlannerInfo *root) {
             // From a.c1 = 42 and a.c1 = b.c1 comes one class, [a.c1 42 b.c1]. Each relation is
             // compared with 42 at its own scan, which makes a.c1 = b.c1 true for every joined
             // row; hence the two dashes at the end.
             return eclasses_text(root) + " | " + restr(root, "a") + " | " + restr(root, "b") + " | " +
                    joininfo(root, "a") + " | " + join_clauses(root, {"a"}, "b");
         },
         "[a.c1 42 b.c1] | a: (a.c1 = 42) | b: (b.c1 = 42) | a joins: - | -"},
        /* Two members, one clause of one relation: the clause itself is kept, not a derived copy. */
        {"SELECT * FROM a WHERE a.c1 = 42",
         [&](PlannerInfo *root) {
             // Compares pointers, not text: a derived copy would print the same (a.c1 = 42), so
             // only the identity of the RestrictInfo shows that the source clause was reused.
             auto *ec = (EquivalenceClass *) linitial(root->eq_classes);
             bool same = linitial(rel_named(root, "a")->baserestrictinfo) == linitial(ec->ec_sources);
             return eclasses_text(root) + " | " + restr(root, "a") + (same ? " | source kept" : " | derived");
         },
         "[a.c1 42] | a: (a.c1 = 42) | source kept"},
        /* Three relations, one class; each join gets one clause, chosen by the scoring. */
        {"SELECT * FROM a, b, t WHERE a.c1 = b.c1 AND b.c1 = t.c1",
         [&](PlannerInfo *root) {
             // The query has no condition between a and t, yet joining them gives (a.c1 = t.c1)
             // from the shared class. When a and b are already joined their members are known to
             // be equal, so one clause against t is enough, and joining from t puts t.c1 on the
             // left.
             return eclasses_text(root) + " | " + join_clauses(root, {"a"}, "t") + " | " +
                    join_clauses(root, {"a", "b"}, "t") + " | " + join_clauses(root, {"t"}, "a") + " | " +
                    joininfo(root, "a");
         },
         "[a.c1 b.c1 t.c1] | (a.c1 = t.c1) | (a.c1 = t.c1) | (t.c1 = a.c1) | a joins: -"},
        /* Equal scores: the first pair found wins. */
        {"SELECT * FROM a, b, t WHERE a.c1 + 1 = t.c1 AND b.c1 + 1 = t.c1",
         [&](PlannerInfo *root) { return eclasses_text(root) + " | " + join_clauses(root, {"a", "b"}, "t"); },
         "[(a.c1 + 1) t.c1 (b.c1 + 1)] | ((a.c1 + 1) = t.c1)"},
        /* Plain Vars score above expressions, even when the expression pair comes first. */
        {"SELECT * FROM a, b, t WHERE a.c1 + 1 = t.c1 AND b.c1 = t.c1",
         [&](PlannerInfo *root) { return eclasses_text(root) + " | " + join_clauses(root, {"a", "b"}, "t"); },
         "[(a.c1 + 1) t.c1 b.c1] | (b.c1 = t.c1)"},
        /* Two classes linked later merge into one; the merged class leaves the list. */
        {"SELECT * FROM a, b, t, u WHERE a.c1 = b.c1 AND t.c1 = u.c1 AND b.c1 = t.c1",
         [&](PlannerInfo *root) { return eclasses_text(root) + " | " + std::to_string(list_length(root->eq_classes)); },
         "[a.c1 b.c1 t.c1 u.c1] | 1"},
        /* X = X is no equivalence: it stays an ordinary clause (its sides get a sort class). */
        {"SELECT * FROM a WHERE a.c1 = a.c1",
         [&](PlannerInfo *root) { return eclasses_text(root) + " | " + restr(root, "a"); },
         "[a.c1] | a: (a.c1 = a.c1)"},
        /* Members of one relation are chained pairwise at that relation. */
        {"SELECT * FROM a, b WHERE a.c1 = a.c2 AND a.c2 = b.c1",
         [&](PlannerInfo *root) {
             // Scanning a already enforces a.c1 = a.c2, so the join needs only one of the two
             // against b.c1. The first member found, a.c1, is used even though the query wrote
             // a.c2 = b.c1.
             return eclasses_text(root) + " | " + restr(root, "a") + " | " + restr(root, "b") + " | " +
                    join_clauses(root, {"a"}, "b");
         },
         "[a.c1 a.c2 b.c1] | a: (a.c1 = a.c2) | b: - | (a.c1 = b.c1)"},
        /* The outer side equals a constant: so does the inner side; the ON clause is still checked at the join. */
        {"SELECT * FROM a LEFT JOIN b ON a.c1 = b.c1 WHERE a.c1 = 1",
         [&](PlannerInfo *root) {
             // The join clause stays in joininfo, since the outer join must still decide which
             // rows match. Rows of b are already limited to b.c1 = 1, so 2.0/1.0 keeps the clause
             // from being counted again in the estimate. An empty left_join_clauses shows that the
             // clause was dealt with and taken off the list.
             List *ji = rel_named(root, "a")->joininfo;
             return restr(root, "a") + " | " + restr(root, "b") + " | " + joininfo(root, "a") + " " + selec_text(ji) +
                    " | left " + std::to_string(list_length(root->left_join_clauses));
         },
         "a: (a.c1 = 1) | b: (b.c1 = 1) | a joins: (a.c1 = b.c1) 2.0/1.0 | left 0"},
        /* The same with the outer side on the clause's right. */
        {"SELECT * FROM a LEFT JOIN b ON b.c1 = a.c1 WHERE a.c1 = 1",
         [&](PlannerInfo *root) {
             // With a on the right of the operator the clause is collected in right_join_clauses,
             // so that list is the one that must end up empty. The derived b.c1 = 1 is the same as
             // in the case above.
             return restr(root, "b") + " | " + selec_text(rel_named(root, "a")->joininfo) + " | right " +
                    std::to_string(list_length(root->right_join_clauses));
         },
         "b: (b.c1 = 1) | 2.0/1.0 | right 0"},
        /* Without a constant the outer-join clause stays out of the classes, with ordinary selectivity. */
        {"SELECT * FROM a LEFT JOIN b ON a.c1 = b.c1",
         [&](PlannerInfo *root) {
             // The two classes are the single-member ones made for the sides of the clause, a.c1
             // and b.c1. They are not joined into one, because b.c1 may be null in a row of the
             // result where a.c1 is not.
             return "classes " + std::to_string(list_length(root->eq_classes)) + " | " + joininfo(root, "b") + " " +
                    selec_text(rel_named(root, "b")->joininfo);
         },
         "classes 2 | b joins: (a.c1 = b.c1) -1.0/-1.0"},
        /* A full join's merged column equal to a constant pins both sides; the COALESCE member goes. */
        {"SELECT * FROM a FULL JOIN b USING (c1) WHERE c1 = 1",
         [&](PlannerInfo *root) {
             // Both inputs get their own comparison with 1, in separate classes, because either
             // side can be null-extended. Dropping the COALESCE leaves its class with the constant
             // alone, printed as [1].
             return eclasses_text(root) + " | " + restr(root, "a") + " | " + restr(root, "b") + " | full " +
                    std::to_string(list_length(root->full_join_clauses));
         },
         "[a.c1 1] [b.c1 1] [1] | a: (a.c1 = 1) | b: (b.c1 = 1) | full 0"},
        /* The COALESCE must be of exactly the clause's two sides, in order. */
        {"SELECT * FROM a FULL JOIN b ON a.c1 = b.c1 AND a.c2 = b.c2 WHERE COALESCE(a.c1, b.c2) = 1",
         [&](PlannerInfo *root) {
             // COALESCE(a.c1, b.c2) takes its first side from one clause and its second from the
             // other. It matches neither (a.c1, b.c1) nor (a.c2, b.c2), so nothing is derived and
             // both clauses stay in the list.
             return restr(root, "a") + " | " + restr(root, "b") + " | full " +
                    std::to_string(list_length(root->full_join_clauses));
         },
         "a: - | b: - | full 2"},
        /* A constant inside the nullable side is not matched by a later clause ... */
        {"SELECT * FROM a LEFT JOIN b ON a.c1 = b.c1 AND b.c2 = 3 WHERE a.c2 = 3",
         [&](PlannerInfo *root) { return eclasses_text(root) + " | " + restr(root, "a") + " | " + restr(root, "b"); },
         "[a.c1] [b.c1] [b.c2 3] [a.c2 3] | a: (a.c2 = 3) | b: (b.c2 = 3)"},
        /* ... as it is with an inner join. */
        {"SELECT * FROM a, b WHERE b.c2 = 3 AND a.c2 = 3",
         [&](PlannerInfo *root) { return eclasses_text(root) + " | " + restr(root, "a") + " | " + restr(root, "b"); },
         "[b.c2 3 a.c2] | a: (a.c2 = 3) | b: (b.c2 = 3)"},
    };
    // All cases share one run and one set of tables; each one plans from its own fresh root, so
    // classes do not carry over from one query to the next.
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        for (const SqlCase &c : cases) {
            std::string line;
            // An error raised while planning becomes the text of this case's line, so the failure
            // is reported next to the query that caused it.
            std::string err = attempt([&] { line = c.probe(classes_of(c.sql)); });
            out.push_back(err == "ok" ? line : err);
        }
        return out;
    });
    // The counts must agree before the loop indexes lines by case number. If the run ended early,
    // its last line is shown as the likely reason.
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
}

/* The member of the class holding text; its type changed to one the class's family cannot compare. */
void retype_member(PlannerInfo *root, const std::string &text, Oid type)
{
    const ListItem *l;
    foreach (l, root->eq_classes) {
        const ListItem *m;
        foreach (m, ((EquivalenceClass *) lfirst(l))->ec_members) {
            auto *em = (EquivalenceMember *) lfirst(m);
            // Members are picked by their printed form, so text must be written as expr_text
            // writes it, for example t.c1. Only em_datatype changes; the expression stays as it is
            // and still prints the same. A text that matches nothing changes nothing, without an
            // error.
            if (expr_text(root, (Node *) em->em_expr) == text)
                em->em_datatype = type;
        }
    }
}

// Changes one member's type between building the classes and deriving clauses, so that the search
// for an equality operator fails. The class is then marked broken and its original clauses are
// used in place of derived ones.
TEST_F(EquivClass, BrokenClassesFallBackToTheirSources)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        auto restr = [](PlannerInfo *root, const char *alias) {
            return std::string(alias) + ": " + clauses_text(root, rel_named(root, alias)->baserestrictinfo);
        };
        /* No operator equates t.c1 with the others: each join uses the source clauses that belong there. */
        PlannerInfo *root = classes_before_generation("SELECT * FROM a, b, t WHERE a.c1 = b.c1 AND b.c1 = t.c1");
        // Must come before generate_base_implied_equalities, which is the first step to look for
        // operators between the members.
        retype_member(root, "t.c1", FLOAT8OID);
        generate_base_implied_equalities(root);
        auto *ec = (EquivalenceClass *) linitial(root->eq_classes);
        // The class is still sound here: it has no constant and no two members of one relation, so
        // the base step had no pair to compare. The first join that needs t.c1 discovers the
        // missing operator.
        std::string line = std::string("after base ") + (ec->ec_broken ? "broken" : "sound");
        // No source clause lies within a and t alone, so a-t gives a dash. With b on the outer
        // side the source (b.c1 = t.c1) fits and is returned as written.
        line += " | a-t " + join_clauses(root, {"a"}, "t") + " | ab-t " + join_clauses(root, {"a", "b"}, "t");
        // A separate statement, so that ec_broken is read after the joins above have run. The a-b
        // join then also takes its clause from the sources.
        line += std::string(" | ") + (ec->ec_broken ? "broken" : "sound") + " | a-b " + join_clauses(root, {"a"}, "b");
        out.push_back(line);
        /* With a constant: every source clause is applied as written. */
        root = classes_before_generation("SELECT * FROM a, b WHERE a.c1 = 42 AND a.c1 = b.c1");
        retype_member(root, "b.c1", FLOAT8OID);
        generate_base_implied_equalities(root);
        // The clause (a.c1 = 42) appears twice: once from the member handled before b.c1 failed,
        // and once when the sources were handed out. The source a.c1 = b.c1 waits in joininfo, so
        // asking the class for join clauses gives a dash.
        out.push_back(restr(root, "a") + " | " + restr(root, "b") + " | a joins: " +
                      clauses_text(root, rel_named(root, "a")->joininfo) + " | a-b " + join_clauses(root, {"a"}, "b"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "after base sound | a-t - | ab-t (b.c1 = t.c1) | broken | a-b (a.c1 = b.c1)",
                         "a: (a.c1 = 42) (a.c1 = 42) | b: - | a joins: (a.c1 = b.c1) | a-b -",
                     }));
}

// Runs the whole of query_planner instead of the hand-made steps, to see that the derived clauses
// reach the relations and the final join path.
TEST_F(EquivClass, ThroughTheQueryPlanner)
{
    struct Case {
        const char *sql;
        std::string expected;
    };
    const std::vector<Case> cases = {
        /* b.y = 42 at b, no clause at the join. */
        {"SELECT * FROM a, b WHERE a.c1 = 42 AND a.c1 = b.c1", "b: (b.c1 = 42) | top join checks 0"},
        /* One class of three: the last join checks one clause of it, not every pair. */
        {"SELECT * FROM a, b, t WHERE a.c1 = b.c1 AND b.c1 = t.c1", "b: - | top join checks 1"},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        for (const Case &c : cases) {
            std::string line;
            std::string err = attempt([&] {
                // Takes the bare root, not one from classes_of, because query_planner builds the
                // relation arrays and classes itself.
                PlannerInfo *root = join_planner_root(c.sql);
                Path *cheapest;
                Path *sorted;
                double groups;
                // A tuple fraction of 0.0 asks for all rows and -1.0 means no limit is known. The
                // two paths and the group count are outputs, and only the cheapest path is
                // examined.
                query_planner(root, root->parse->targetList, 0.0, -1.0, &cheapest, &sorted, &groups);
                // The cast to JoinPath below is valid only for these three node types. A path with
                // another node on top is reported as "no join" and fails the comparison instead of
                // being misread.
                bool is_join = IsA(cheapest, NestPath) || IsA(cheapest, MergePath) || IsA(cheapest, HashPath);
                // In the three-table case the count of 1 holds whichever table is joined last,
                // because the members already joined are known to be equal.
                line = "b: " + clauses_text(root, rel_named(root, "b")->baserestrictinfo) + " | top join checks " +
                       (is_join ? std::to_string(list_length(((JoinPath *) cheapest)->joinrestrictinfo)) : "no join");
            });
            out.push_back(err == "ok" ? line : err);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
}

// Asks the predicates used during join search and path building about one fixed query, with a
// class holding a constant, a class linking a and t, and a relation u that has no condition.
TEST_F(EquivClass, QuestionsOfTheJoinSearch)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        // The order of the conditions matters: the first class becomes [a.c1 b.c1 5] and the
        // second [a.c2 t.c2], and both are fetched by position below.
        PlannerInfo *root = classes_of("SELECT * FROM a, b, t, u WHERE a.c1 = b.c1 AND b.c1 = 5 AND a.c2 = t.c2");
        RelOptInfo *a = rel_named(root, "a");
        RelOptInfo *b = rel_named(root, "b");
        RelOptInfo *t = rel_named(root, "t");
        RelOptInfo *u = rel_named(root, "u");
        auto yn = [](bool v) { return std::string(v ? "yes" : "no"); };
        /* A constant class still makes a join worth trying; no class links u. */
        out.push_back("relevant a-b " + yn(have_relevant_eclass_joinclause(root, a, b)) + " a-t " +
                      yn(have_relevant_eclass_joinclause(root, a, t)) + " b-t " +
                      yn(have_relevant_eclass_joinclause(root, b, t)) + " a-u " +
                      yn(have_relevant_eclass_joinclause(root, a, u)));
        // The flags are printed in the order a, b, t, u without separators, so yesyesyesno means
        // that only u has none. They must agree with what the function answers for a and u.
        out.push_back("has a " + yn(has_relevant_eclass_joinclause(root, a)) + " u " +
                      yn(has_relevant_eclass_joinclause(root, u)) + " flags " + yn(a->has_eclass_joins) +
                      yn(b->has_eclass_joins) + yn(t->has_eclass_joins) + yn(u->has_eclass_joins));
        auto *const_ec = (EquivalenceClass *) linitial(root->eq_classes);
        auto *join_ec = (EquivalenceClass *) lsecond(root->eq_classes);
        // A hand-made join relation that needs only its relids for the question asked. It covers a
        // and t, which are all the relations of the second class.
        RelOptInfo *at = build_empty_join_rel(root);
        at->relids = bms_union(a->relids, t->relids);
        // A class is useful for merging when it has a member outside the given relation. For a
        // alone that is t.c2; for a and t together nothing is left outside. The class with the
        // constant says no even for a, as its members are fixed by the scans.
        out.push_back("merging const-a " + yn(eclass_useful_for_merging(const_ec, a)) + " a " +
                      yn(eclass_useful_for_merging(join_ec, a)) + " a+t " + yn(eclass_useful_for_merging(join_ec, at)));
        /* Known equal: through a class, and not when both sides are the same member. */
        Node *ac1 = (Node *) ((EquivalenceMember *) linitial(const_ec->ec_members))->em_expr;
        // Second members by position: b.c1 follows a.c1 in the first class, and t.c2 follows a.c2
        // in the second.
        Node *bc1 = (Node *) ((EquivalenceMember *) lsecond(const_ec->ec_members))->em_expr;
        Node *tc2 = (Node *) ((EquivalenceMember *) lsecond(join_ec->ec_members))->em_expr;
        // Both expressions must be found as different members of one class. Asking about a.c1
        // twice finds a single member and gives no; a.c1 and t.c2 are in different classes.
        out.push_back("known a.c1=b.c1 " + yn(exprs_known_equal(root, ac1, bc1)) + " b.c1=a.c1 " +
                      yn(exprs_known_equal(root, bc1, ac1)) + " a.c1=a.c1 " + yn(exprs_known_equal(root, ac1, ac1)) +
                      " a.c1=t.c2 " + yn(exprs_known_equal(root, ac1, tc2)));
        /* Derived clauses of one class are interchangeable; a cached one is the same object. */
        List *c1 = generate_join_implied_equalities(root, at->relids, a->relids, t);
        // Repeats the call above with the same arguments, so that a clause built by the first call
        // can be found again by the second.
        List *c2 = generate_join_implied_equalities(root, at->relids, a->relids, t);
        auto *r = (RestrictInfo *) linitial(c1);
        // Has the same clause expression as r but was not made from a class. It shows that
        // redundancy is judged by the class a clause came from, not by how the clause reads.
        RestrictInfo *plain = make_restrictinfo((Expr *) r->clause, true, false, false, nullptr, nullptr, nullptr);
        out.push_back("cached " + yn(linitial(c1) == linitial(c2)) + " redundant " +
                      yn(is_redundant_derived_clause(r, c1)) + " none " + yn(is_redundant_derived_clause(r, NIL)) +
                      " unsourced " + yn(is_redundant_derived_clause(plain, c1)) + " source " +
                      yn(r->source_ec == join_ec && r->left_eclass == join_ec && r->right_eclass == join_ec));
        /* A one-member class links nothing, even over two relations. */
        PlannerInfo *sorted = classes_of("SELECT * FROM a, b ORDER BY a.c1 + b.c1");
        // The class of a.c1 + b.c1 spans both relations through its one expression, but a join
        // clause needs two members to equate, so both answers are no.
        out.push_back("single member " + yn(have_relevant_eclass_joinclause(sorted, rel_named(sorted, "a"), rel_named(sorted, "b"))) +
                      " " + yn(has_relevant_eclass_joinclause(sorted, rel_named(sorted, "a"))));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "relevant a-b yes a-t yes b-t no a-u no",
                         "has a yes u no flags yesyesyesno",
                         "merging const-a no a yes a+t no",
                         "known a.c1=b.c1 yes b.c1=a.c1 yes a.c1=a.c1 no a.c1=t.c2 no",
                         "cached yes redundant yes none no unsourced no source yes",
                         "single member no no",
                     }));
}

// Calls get_eclass_for_sort_expr directly with hand-made expressions. The last argument decides
// whether a missing class is created or null is returned, and the one two before it is the sort
// reference.
TEST_F(EquivClass, SortClassesVolatileAndConstantExpressions)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        // Without conditions or ORDER BY the query brings no classes of its own, so those found
        // below come from the calls in this test. Table a is range-table entry 1, the number used
        // in makeVar.
        PlannerInfo *root = classes_of("SELECT * FROM a");
        List *families = list_make1_oid(kIntegerOps);
        /* random() is volatile: one class per sort reference. */
        FuncExpr *rnd = makeFuncExpr(1598, FLOAT8OID, NIL, InvalidOid, InvalidOid, COERCIONFORM_CALL);
        List *float_families = list_make1_oid(1990);
        EquivalenceClass *v1 = get_eclass_for_sort_expr(root, (Expr *) rnd, float_families, FLOAT8OID, 0, 1, nullptr, true);
        // Same expression and same sort reference 1, so the first class must be returned although
        // creation is allowed.
        EquivalenceClass *v1again =
            get_eclass_for_sort_expr(root, (Expr *) rnd, float_families, FLOAT8OID, 0, 1, nullptr, true);
        // Only the sort reference differs, 2 instead of 1. Two calls of a volatile function give
        // different values, so they must not share a class.
        EquivalenceClass *v2 = get_eclass_for_sort_expr(root, (Expr *) rnd, float_families, FLOAT8OID, 0, 2, nullptr, true);
        out.push_back(std::string("volatile same ref ") + (v1 == v1again ? "one" : "two") + " other ref " +
                      (v1 == v2 ? "one" : "two") + " volatile " + (v1->ec_has_volatile ? "yes" : "no") +
                      " const " + (v1->ec_has_const ? "yes" : "no"));
        // With sort reference 0 there is nothing to tell one volatile expression from another, so
        // the call raises an error, which attempt turns into text.
        out.push_back("no sortref " + attempt([&] {
                          get_eclass_for_sort_expr(root, (Expr *) rnd, float_families, FLOAT8OID, 0, 0, nullptr, true);
                      }));
        /* Not found and not to be made. */
        Var *ac2 = makeVar(1, 2, INT4OID, -1, InvalidOid, 0);
        // The variable is a.c2, column 2 of entry 1. This lookup has to come before the later call
        // that creates its class, or it would find one.
        out.push_back(std::string("absent ") +
                      (get_eclass_for_sort_expr(root, (Expr *) ac2, families, INT4OID, 0, 0, nullptr, false) == nullptr
                           ? "none"
                           : "found"));
        /* A constant sort expression is a constant class, unless it holds an aggregate. */
        Const *five = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(5), false, true);
        EquivalenceClass *cec = get_eclass_for_sort_expr(root, (Expr *) five, families, INT4OID, 0, 0, nullptr, true);
        // An aggregate contains no column here, so a test for columns alone would take it for a
        // constant. Its value still differs from group to group.
        Aggref *agg = makeNode(Aggref);
        agg->aggfnoid = 2147; /* count(*) */
        agg->aggtype = INT8OID;
        agg->aggstar = true;
        EquivalenceClass *aec = get_eclass_for_sort_expr(root, (Expr *) agg, families, INT8OID, 0, 0, nullptr, true);
        auto *aem = (EquivalenceMember *) linitial(aec->ec_members);
        // The class flag and the member flag are both checked for the aggregate; either one set
        // would print const.
        out.push_back(std::string("const class ") + (cec->ec_has_const ? "yes" : "no") + " aggregate class " +
                      (aec->ec_has_const || aem->em_is_const ? "const" : "not const"));
        /* A member is found again under its own type, through one relabelling. */
        EquivalenceClass *ae = get_eclass_for_sort_expr(root, (Expr *) ac2, families, INT4OID, 0, 0, nullptr, true);
        // Wraps a.c2 as an oid but looks it up as int4. The wrapper is stripped, the bare column
        // already has the wanted type, and the existing class is found.
        RelabelType *relabelled = makeRelabelType((Expr *) ac2, OIDOID, -1, InvalidOid, COERCIONFORM_IMPLICIT_CAST);
        // The second lookup uses the bare column with a different type, INT8OID. The type is part
        // of what must match, so the int4 member does not count and, with creation off, the answer
        // is null.
        out.push_back(std::string("relabelled ") +
                      (get_eclass_for_sort_expr(root, (Expr *) relabelled, families, INT4OID, 0, 0, nullptr, false) == ae
                           ? "same"
                           : "other") +
                      " other type " +
                      (get_eclass_for_sort_expr(root, (Expr *) ac2, families, INT8OID, 0, 0, nullptr, false) == nullptr
                           ? "none"
                           : "found"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "volatile same ref one other ref two volatile yes const no",
                         "no sortref XX000 volatile EquivalenceClass has no sortref / ",
                         "absent none",
                         "const class yes aggregate class not const",
                         "relabelled same other type none",
                     }));
}

// Swaps the constant 5 for the integer that context points to. Any other node goes to
// expression_tree_mutator, which copies it and calls this function again for its children with the
// same context, so a 5 deep inside an expression is replaced too.
Node *replace_five(Node *node, void *context)
{
    if (node != nullptr && IsA(node, Const) && DatumGetInt32(((Const *) node)->constvalue) == 5)
        return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(*(int32 *) context), false, true);
    return expression_tree_mutator(node, replace_five, context);
}

TEST_F(EquivClass, MutatedMembers)
{
    std::string line = db_->run1([&] {
        make_tables();
        PlannerInfo *root = classes_of("SELECT * FROM a, b WHERE a.c1 = b.c1 AND a.c2 = 5");
        int32 six = 6;
        // The context is passed as a pointer, so six has to live until the call returns. The
        // classes start as [a.c1 b.c1] [a.c2 5]; only the second holds a 5 and changes.
        mutate_eclass_expressions(root, replace_five, &six);
        return eclasses_text(root);
    });
    EXPECT_EQ(line, "[a.c1 b.c1] [a.c2 6]");
}

// Tests canonicalize_ec_expression on hand-made nodes. It needs no query and no tables, because
// the function works from the expression, the wanted type and the wanted collation alone.
TEST_F(EquivClass, CanonicalExpressions)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        Var *v = makeVar(1, 1, INT4OID, -1, InvalidOid, 0);
        auto describe = [](Expr *e) {
            std::string s;
            // Peels the relabellings from the outside in and prints type, typmod, collation and
            // format of each, so a leftover second layer would show as a second relabel entry.
            while (IsA(e, RelabelType)) {
                auto *r = (RelabelType *) e;
                s += "relabel(" + std::to_string(r->resulttype) + "," + std::to_string(r->resulttypmod) + "," +
                     std::to_string(r->resultcollid) + "," + std::to_string((int) r->relabelformat) + ") ";
                e = r->arg;
            }
            return s + (IsA(e, Var) ? "var" : "other");
        };
        /* Already right: unchanged, the same node. */
        out.push_back(std::string(canonicalize_ec_expression((Expr *) v, INT4OID, InvalidOid) == (Expr *) v ? "same"
                                                                                                           : "new"));
        /* A polymorphic type takes the expression's own. */
        out.push_back(std::string(canonicalize_ec_expression((Expr *) v, ANYELEMENTOID, InvalidOid) == (Expr *) v
                                      ? "same"
                                      : "new"));
        /* Another type: one relabelling on top, stacked ones stripped first. */
        Expr *twice = (Expr *) makeRelabelType((Expr *) makeRelabelType((Expr *) v, OIDOID, -1, 0, COERCIONFORM_IMPLICIT_CAST),
                                               INT8OID, -1, 0, COERCIONFORM_IMPLICIT_CAST);
        // The input is the int4 column relabelled to oid and then to int8. Both layers go and one
        // new layer to oid is added, giving relabel(26,-1,0,3) around the column.
        out.push_back(describe(canonicalize_ec_expression(twice, OIDOID, InvalidOid)));
        // Once both layers are stripped the column is already int4, as asked, so no layer is put
        // back.
        out.push_back(describe(canonicalize_ec_expression(twice, INT4OID, InvalidOid)));
        /* Only the collation differs: the typmod is kept. */
        Var *tv = makeVar(1, 3, TEXTOID, 7, 100, 0);
        // The column has typmod 7 and collation 100. Asking for collation 950 with the same type
        // adds a layer that carries 950 and keeps 7, hence relabel(25,7,950,3).
        out.push_back(describe(canonicalize_ec_expression((Expr *) tv, TEXTOID, 950)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "same",
                         "same",
                         "relabel(26,-1,0,3) var",
                         "var",
                         "relabel(25,7,950,3) var",
                     }));
}

// Sets up by hand the parent and child link that append planning would make, then checks where the
// child's members appear and which lookups can see them.
TEST_F(EquivClass, ChildMembersOfAppendChildren)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables();
        // Listing a2 in FROM gives it a base relation of its own, which the steps below turn into
        // a child of a. No condition mentions a2, so it starts out in no class.
        PlannerInfo *root = classes_of("SELECT * FROM a, b, a2 WHERE a.c1 = b.c1 AND a.c2 = 5");
        RelOptInfo *a = rel_named(root, "a");
        RelOptInfo *b = rel_named(root, "b");
        RelOptInfo *child = rel_named(root, "a2");
        /* a2 plays a child of a: its columns translate one to one. */
        AppendRelInfo *appinfo = makeNode(AppendRelInfo);
        appinfo->parent_relid = a->relid;
        appinfo->child_relid = child->relid;
        // Entry n of the list is what the parent's column n becomes in the child: a.c1 turns into
        // a2.c1 and a.c2 into a2.c2.
        appinfo->translated_vars = list_make2(makeVar(child->relid, 1, INT4OID, -1, InvalidOid, 0),
                                              makeVar(child->relid, 2, INT4OID, -1, InvalidOid, 0));
        root->append_rel_list = lappend(root->append_rel_list, appinfo);
        // The relation was built as an ordinary base relation, so its kind has to be changed
        // before it is treated as a child.
        child->reloptkind = RelOptInfoKind::OtherMemberRel;
        add_child_rel_equivalences(root, appinfo, a, child);
        out.push_back(eclasses_text(root));
        /* Child members do not widen the classes' relation sets. */
        std::string sets;
        const ListItem *l;
        // The relations a, b and a2 have numbers 1, 2 and 3. The result {1 2}{1} has no 3,
        // although both classes now hold a member of a2.
        foreach (l, root->eq_classes)
            sets += relids_text(((EquivalenceClass *) lfirst(l))->ec_relids);
        out.push_back(sets);
        /* The child stands in for its parent when joined. */
        out.push_back(join_clauses(root, {"b"}, "a2"));
        /* A child member is found only for the child's own relation set. */
        Var *cvar = makeVar(child->relid, 1, INT4OID, -1, InvalidOid, 0);
        List *families = list_make1_oid(kIntegerOps);
        // Passing the child's relids lets the search consider child members. Creation is off in
        // both lookups, so a miss returns null and does not add a class.
        EquivalenceClass *found = get_eclass_for_sort_expr(root, (Expr *) cvar, families, INT4OID, 0, 0, child->relids, false);
        EquivalenceClass *elsewhere = get_eclass_for_sort_expr(root, (Expr *) cvar, families, INT4OID, 0, 0, b->relids, false);
        out.push_back(std::string("for child ") + (found != nullptr ? eclass_text(root, found) : "none") + " elsewhere " +
                      (elsewhere != nullptr ? "found" : "none"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[a.c1 b.c1 child:a2.c1] [a.c2 5 child:a2.c2]",
                         "{1 2}{1}",
                         "(b.c1 = a2.c1)",
                         "for child [a.c1 b.c1 child:a2.c1] elsewhere none",
                     }));
}

// Asks for the clauses a class can offer to an index, as candidates for an index scan whose
// comparison value comes from another relation.
TEST_F(EquivClass, ClausesForIndexColumns)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        // The Oid is kept because the indexes are created on it. They must exist before the query
        // is planned, or a->indexlist would not contain them.
        Oid a_oid = join_table("a", 2);
        join_table("b", 2);
        join_table("t", 2);
        join_index(a_oid, "a_c1", 1, false);
        join_index(a_oid, "a_c2", 2, false);
        // Column c1 of a shares a class with b.c1 and t.c1, while c2 is tied to the constant 7.
        // The two indexes therefore cover one class of each kind.
        PlannerInfo *root = classes_of("SELECT * FROM ONLY a, b, t WHERE a.c1 = b.c1 AND b.c1 = t.c1 AND a.c2 = 7");
        RelOptInfo *a = rel_named(root, "a");
        const ListItem *l;
        foreach (l, a->indexlist) {
            auto *index = (IndexOptInfo *) lfirst(l);
            // Index columns count from 0, so this is the first and only key column of each index.
            // For a_c1 the result holds one clause for each member of another relation, with the
            // index column on the left, including (a.c1 = t.c1), which the query does not contain.
            List *clauses = generate_implied_equalities_for_indexcol(root, index, 0);
            std::string sources;
            const ListItem *c;
            foreach (c, clauses)
                sources += ((RestrictInfo *) lfirst(c))->source_ec != nullptr ? "s" : "-";
            // For a_c2 the list is empty: the dash comes from clauses_text and no source mark
            // follows it, which leaves the trailing space in the expected line.
            out.push_back(std::string(get_rel_name(index->indexoid)) + " " + clauses_text(root, clauses) + " " + sources);
        }
        return out;
    });
    // Sorting by index name keeps the comparison independent of the order in which the planner
    // lists the indexes.
    std::sort(lines.begin(), lines.end());
    /* Constant classes give none: the constant was enforced at the scan. */
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "a_c1 (a.c1 = b.c1) (a.c1 = t.c1) ss",
                         "a_c2 - ",
                     }));
}

} // namespace
