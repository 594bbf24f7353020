// Base and join relations: registration and look-up by range-table index,
// join relations found by set (by a hash table past 32 of them), their
// output columns and clauses per pair of inputs, parameterisation records,
// and join size estimates by join kind.
#include "corvex.h"

#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/restrictinfo.h"
#include "rel_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relfix;

namespace {

// An empty list gives nullptr, which is how this code represents the empty set. The pointer is
// reassigned on each step because bms_add_member may move the set when it has to grow, and the old
// pointer is then stale.
Bitmapset *set_of(std::initializer_list<int> members)
{
    Bitmapset *s = nullptr;
    for (int m : members)
        s = bms_add_member(s, m);
    return s;
}

// Sets the join type and leaves the remaining fields as makeNode initialised them, which is enough
// for the size estimates and path records that receive it below.
SpecialJoinInfo *join_info(JoinKind kind)
{
    SpecialJoinInfo *sj = makeNode(SpecialJoinInfo);
    sj->jointype = kind;
    return sj;
}

TEST(BaseRelations, LookupsAndTheirErrors)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({int4_table("t", 2), int4_table("u", 1)});
        /* A third entry that is a join of the two: never a base relation. */
        RangeTblEntry *join = makeNode(RangeTblEntry);
        // The entry must join the range table before setup_simple_rel_arrays, which takes its
        // slots from that list. Three entries plus the unused slot 0 make the 4 slots reported
        // below.
        join->rtekind = RE_JOIN;
        join->eref = makeAlias("j", NIL);
        root->parse->rtable = lappend(root->parse->rtable, join);
        setup_simple_rel_arrays(root);
        out.push_back("slots " + std::to_string(root->base_rel_array_size) + " rte 3 is " +
                      (root->rte_array[3] == join ? "the join" : "other"));

        RelOptInfo *t = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        out.push_back(std::string("find 1: ") + (find_base_rel(root, 1) == t ? "same" : "other") + " relids " +
                      (bms_equal(t->relids, bms_make_singleton(1)) ? "{1}" : "?") + " rtekind " +
                      std::to_string((int) t->rtekind));
        // Five ways to miss: 0 is the unused slot, 2 is a table with no relation built for it yet,
        // 3 is the join entry, 4 is one past the last slot and -1 lies below the array. They must
        // end in the same error rather than a null result or a stray read.
        for (int relid : {0, 2, 3, 4, -1})
            out.push_back(attempt([&] { find_base_rel(root, relid); }));
        // Slot 1 is already filled by t, so a second build is refused instead of replacing a
        // relation that others may point to.
        out.push_back(attempt([&] { build_simple_rel(root, 1, RelOptInfoKind::BaseRel); }));
        // Slot 3 is still empty, so this gets past the duplicate check and fails on the entry's
        // kind instead; RE_JOIN prints as 2.
        out.push_back(attempt([&] { build_simple_rel(root, 3, RelOptInfoKind::BaseRel); }));
        // No append_rel_list was set up, so t cannot be found as anyone's child.
        out.push_back(attempt([&] { find_childrel_appendrelinfo(root, t); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "slots 4 rte 3 is the join",
                         "find 1: same relids {1} rtekind 0",
                         "XX000 no relation entry for relid 0 / ",
                         "XX000 no relation entry for relid 2 / ",
                         "XX000 no relation entry for relid 3 / ",
                         "XX000 no relation entry for relid 4 / ",
                         "XX000 no relation entry for relid -1 / ",
                         "XX000 rel 1 already exists / ",
                         "XX000 unrecognized RTE kind: 2 / ",
                         "XX000 child rel 1 not found in append_rel_list / ",
                     }));
}

// Builds relation 1 alone and then looks up all four, so a find_base_rel that succeeds for 2, 3
// and 4 shows that the build went down the inheritance tree by itself.
TEST(BaseRelations, AppendChildrenComeWithTheirParent)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid p = int4_table("p", 1), c = int4_table("c", 1), g = int4_table("g", 1);
        // The table p is entered twice on purpose: entry 1 stands for the whole inheritance set
        // and entry 2 for the parent's own rows, scanned like any other child.
        PlannerInfo *root = planner_over({p, p, c, g});
        auto child = [](uint32 parent, uint32 childrel) {
            AppendRelInfo *a = makeNode(AppendRelInfo);
            a->parent_relid = parent;
            a->child_relid = childrel;
            return a;
        };
        /* 1 is the parent, 2 its own child entry and 3 another child, which has a child 4 of its own. */
        root->append_rel_list = list_make3(child(1, 2), child(1, 3), child(3, 4));
        setup_simple_rel_arrays(root);
        // The inh flags have to be set before the build, since they make it look for children.
        // Entry 3 needs one too, otherwise the descent would stop there and the look-up of 4 would
        // fail.
        root->rte_array[1]->inh = true;
        root->rte_array[3]->inh = true;
        build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        std::vector<std::string> out;
        for (int i = 1; i <= 4; i++) {
            RelOptInfo *rel = find_base_rel(root, i);
            // Kind 0 is a base relation and 2 a member reached through a parent. Entry 3 is both
            // child and parent, so it reports 0 pages like entry 1, while the leaves 2 and 4 get
            // the ten pages assumed for an empty table.
            out.push_back(std::to_string(i) + " kind " + std::to_string((int) rel->reloptkind) + " pages " +
                          std::to_string(rel->pages));
        }
        // The search goes by child index: 4 matches the pair (3, 4), so the immediate parent 3
        // comes back and not the top one, 1.
        out.push_back("child of 4: " + std::to_string(find_childrel_appendrelinfo(root, find_base_rel(root, 4))->parent_relid));
        return out;
    });
    /* The parent's size comes from its children (0 here); each child is sized from its table. */
    EXPECT_EQ(lines, (std::vector<std::string>{"1 kind 0 pages 0", "2 kind 2 pages 10", "3 kind 2 pages 0",
                                               "4 kind 2 pages 10", "child of 4: 3"}));
}

// A relation made by hand from an index and a row count, with no table behind it. It is not
// entered in any planner arrays, so find_base_rel cannot see it; it serves where just the relids
// and rows of an input matter.
RelOptInfo *bare_rel(int relid, double rows)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->reloptkind = RelOptInfoKind::BaseRel;
    rel->relids = bms_make_singleton(relid);
    rel->relid = (uint32) relid;
    rel->rows = rows;
    return rel;
}

// Crosses the threshold one relation at a time and notes the storage form before and after the
// look-ups, because it is a look-up, not the addition to the list, that creates the hash table.
TEST(JoinRelations, TheThirtyThirdBuildsTheHashTable)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({});
        RelOptInfo *outer = bare_rel(1, 10), *inner = bare_rel(2, 20);
        SpecialJoinInfo *sj = join_info(JoinKind::Inner);
        std::vector<RelOptInfo *> made;
        // The third member exists just to make each set distinct, e.g. {1,2,100} and {1,2,101}.
        // The inputs passed along with it stay relations 1 and 2.
        auto joinset = [](int k) { return set_of({1, 2, 100 + k}); };
        // Compares pointers, so an equal copy would count as lost. The last look-up is for {1,2},
        // a subset of all the sets but never built, and must give nullptr: matching is by
        // equality, not containment.
        auto all_found = [&] {
            for (size_t k = 0; k < made.size(); k++)
                if (find_join_rel(root, joinset((int) k)) != made[k])
                    return false;
            return find_join_rel(root, set_of({1, 2})) == nullptr;
        };
        for (int k = 0; k < 32; k++)
            made.push_back(build_join_rel(root, joinset(k), outer, inner, sj, nullptr));
        // Kept as a separate statement so that the look-ups are finished before the hash pointer
        // is read. With exactly 32 relations they must still leave it null.
        bool found = all_found();
        out.push_back("32: " + std::string(root->join_rel_hash_table == nullptr ? "list" : "hash") +
                      (found ? " found" : " lost"));
        // The build first searches for an existing relation while the list still holds 32, so no
        // table is made yet. The next search, over 33, makes it.
        made.push_back(build_join_rel(root, joinset(32), outer, inner, sj, nullptr));
        out.push_back("33 built: " + std::string(root->join_rel_hash_table == nullptr ? "list" : "hash"));
        found = all_found();
        out.push_back("33 looked up: " + std::string(root->join_rel_hash_table == nullptr ? "list" : "hash") +
                      (found ? " found" : " lost"));
        /* Later relations enter the table too; building an existing one finds it. */
        made.push_back(build_join_rel(root, joinset(33), outer, inner, sj, nullptr));
        // Rebuilding set 5 must return the old pointer and add nothing, hence a list length of 34
        // below and not 35. The 200 rows are 10 x 20, as there is no clause to reduce them.
        found = all_found() && build_join_rel(root, joinset(5), outer, inner, sj, nullptr) == made[5];
        out.push_back("34: " + std::to_string(list_length(root->join_rel_list)) + (found ? " found" : " lost") +
                      " rows " + fmt("%.0f", made[33]->rows) + " kind " + std::to_string((int) made[33]->reloptkind) +
                      " rtekind " + std::to_string((int) made[33]->rtekind));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"32: list found", "33 built: list", "33 looked up: hash found",
                                               "34: 34 found rows 200 kind 1 rtekind 2"}));
}

// Sets up by hand which relations need which column, then joins t and u and checks what leaves the
// join, which clauses are applied there and which wait for w.
TEST(JoinRelations, ColumnsAndClausesOfEachPairOfInputs)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({int4_table("t", 2), int4_table("u", 1), int4_table("w", 1)});
        setup_simple_rel_arrays(root);
        RelOptInfo *t = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        RelOptInfo *u = build_simple_rel(root, 2, RelOptInfoKind::BaseRel);
        RelOptInfo *w = build_simple_rel(root, 3, RelOptInfoKind::BaseRel);
        /* t.c1 is needed by u only (inside the join), t.c2 by the output, u.c1 by w (outside). */
        auto need = [](RelOptInfo *rel, int16 attno, Bitmapset *by, int32 width) {
            rel->attr_needed_rels[attno - rel->min_attr] = by;
            rel->attr_width_cache[attno - rel->min_attr] = width;
            rel->reltargetlist = lappend(rel->reltargetlist, col(rel->relid, attno));
        };
        // A column survives the join if something outside {1,2} needs it. Needed by {2}, t.c1 is
        // dropped; t.c2, needed by 0 (the final output), and u.c1, needed by 3, remain. The
        // unequal widths show which were summed: 7 + 5 = 12.
        need(t, 1, set_of({2}), 4);
        need(t, 2, set_of({0}), 7);
        need(u, 1, set_of({3}), 5);
        t->rows = 100;
        u->rows = 10;
        RestrictInfo *tu = make_restrictinfo(op("=", col(1, 1), col(2, 1)), true, false, false, nullptr, nullptr, nullptr);
        RestrictInfo *tw = make_restrictinfo(op("=", col(1, 2), col(3, 1)), true, false, false, nullptr, nullptr, nullptr);
        // Each clause is attached to all the relations it mentions, so t ends with two and u and w
        // with one each, printed as "211". No clause links u and w directly, so "u-w" must not
        // appear.
        add_join_clause_to_rels(root, tu, tu->required_relids);
        add_join_clause_to_rels(root, tw, tw->required_relids);
        out.push_back("joininfo " + std::to_string(list_length(t->joininfo)) + std::to_string(list_length(u->joininfo)) +
                      std::to_string(list_length(w->joininfo)) + (have_relevant_joinclause(root, t, u) ? " t-u" : "") +
                      (have_relevant_joinclause(root, u, w) ? " u-w" : ""));

        List *restrict1 = nullptr, *restrict2 = nullptr;
        // Relation set {1,2} covers tu, so it goes to the restriction list of this join. tw still
        // lacks relation 3 and moves to the new relation's joininfo. The rows are 100 x 10 x 0.005
        // = 5.
        RelOptInfo *j = build_join_rel(root, set_of({1, 2}), t, u, join_info(JoinKind::Inner), &restrict1);
        std::string cols;
        const ListItem *lc;
        foreach (lc, j->reltargetlist)
            cols += " " + std::to_string(((Var *) lfirst(lc))->varno) + "." + std::to_string(((Var *) lfirst(lc))->varattno);
        out.push_back("columns" + cols + " width " + std::to_string(j->width) + " rows " + fmt("%.0f", j->rows));
        out.push_back("restrict " + std::to_string(list_length(restrict1)) + (linitial(restrict1) == tu ? " tu" : "") +
                      " joininfo " + std::to_string(list_length(j->joininfo)) + (linitial(j->joininfo) == tw ? " tw" : ""));
        /* The same relation from the inputs the other way round: its own list, same relation. */
        RelOptInfo *j2 = build_join_rel(root, set_of({1, 2}), u, t, join_info(JoinKind::Inner), &restrict2);
        // The relation is shared, but the clauses to apply depend on the pair of inputs, so the
        // second call fills a list of its own, again with one clause.
        out.push_back(std::string(j2 == j ? "same rel" : "new rel") + (restrict2 != restrict1 ? " own list " : " shared list ") +
                      std::to_string(list_length(restrict2)));

        // The same relids as for the addition are passed, so the clause leaves both t and w. The
        // result "10" is two counts: one clause left on t, none on w.
        remove_join_clause_from_rels(root, tw, tw->required_relids);
        out.push_back("after removal " + std::to_string(list_length(t->joininfo)) + std::to_string(list_length(w->joininfo)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"joininfo 211 t-u", "columns 1.2 2.1 width 12 rows 5",
                                               "restrict 1 tu joininfo 1 tw", "same rel own list 1",
                                               "after removal 10"}));
}

// Checks that a parameterisation record is found again by the contents of its outer set, for base,
// join and append relations in turn.
TEST(ParamPathInfo, SharedPerOuterSet)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({int4_table("t", 1), int4_table("u", 1), int4_table("w", 1)});
        setup_simple_rel_arrays(root);
        RelOptInfo *t = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        RelOptInfo *u = build_simple_rel(root, 2, RelOptInfoKind::BaseRel);
        build_simple_rel(root, 3, RelOptInfoKind::BaseRel);
        // Both numbers are replaced: tuples is what the clause selectivity is applied to, rows is
        // the unparameterised estimate that a parameterised one is held against.
        t->tuples = t->rows = 1000;
        RestrictInfo *tu = make_restrictinfo(op("=", col(1, 1), col(2, 1)), true, false, false, nullptr, nullptr, nullptr);
        // This must come before the records are requested, because the clauses for an outer set
        // are taken from those attached to the relation, and a record is not recomputed once it
        // exists.
        add_join_clause_to_rels(root, tu, tu->required_relids);

        out.push_back(get_baserel_parampathinfo(root, t, nullptr) == nullptr ? "empty: none" : "empty: record");
        // The sets for a and b are separate objects with equal members, so one record for both
        // proves comparison by value. With {3} added, ppilist holds 2 records, not 3.
        ParamPathInfo *a = get_baserel_parampathinfo(root, t, set_of({2}));
        ParamPathInfo *b = get_baserel_parampathinfo(root, t, set_of({2}));
        ParamPathInfo *c = get_baserel_parampathinfo(root, t, set_of({3}));
        /* Under u, t.c1 = u.c1 restricts t: 1000 x 0.005; under w nothing does. */
        out.push_back(std::string(a == b ? "same record" : "two records") + " rows " + fmt("%.0f", a->ppi_rows) +
                      " clauses " + std::to_string(list_length(a->ppi_clauses)) + " / w rows " + fmt("%.0f", c->ppi_rows) +
                      " clauses " + std::to_string(list_length(c->ppi_clauses)) + " ppilist " +
                      std::to_string(list_length(t->ppilist)));

        /* A join relation's record: the caller's list grows every time, also when the record exists. */
        u->rows = 10;
        RelOptInfo *j = build_join_rel(root, set_of({1, 3}), t, find_base_rel(root, 3), join_info(JoinKind::Inner), nullptr);
        // Neither input path has a parameterisation of its own, so neither could have checked tu,
        // which needs relation 2. The clause therefore falls to the join and is added to the
        // caller's list.
        Path *outer_path = makeNode(Path);
        outer_path->parent_rel = t;
        outer_path->rows = 1000;
        Path *inner_path = makeNode(Path);
        inner_path->parent_rel = find_base_rel(root, 3);
        inner_path->rows = 1;
        List *clauses = list_make1(tu);
        ParamPathInfo *p1 = get_joinrel_parampathinfo(root, j, outer_path, inner_path, join_info(JoinKind::Inner),
                                                      set_of({2}), &clauses);
        // The length is saved now because the next call extends the same variable: 1 clause at the
        // start, 2 after the first call, 3 after the second. The join's record itself keeps no
        // clauses.
        int after_first = list_length(clauses);
        ParamPathInfo *p2 = get_joinrel_parampathinfo(root, j, outer_path, inner_path, join_info(JoinKind::Inner),
                                                      set_of({2}), &clauses);
        out.push_back(std::string(p1 == p2 ? "join: same record" : "join: two records") + " list " +
                      std::to_string(after_first) + " then " + std::to_string(list_length(clauses)) + " rows " +
                      fmt("%.0f", p1->ppi_rows) + " clauses " + std::to_string(list_length(p1->ppi_clauses)));

        // An append relation's record needs neither a planning state nor clauses; its row count is
        // simply 0 here, and the empty outer set again gives none.
        RelOptInfo *app = bare_rel(4, 0);
        ParamPathInfo *ap = get_appendrel_parampathinfo(app, set_of({2}));
        out.push_back(std::string(get_appendrel_parampathinfo(app, nullptr) == nullptr ? "append: none" : "append: record") +
                      (get_appendrel_parampathinfo(app, set_of({2})) == ap ? " shared" : " new") + " rows " +
                      fmt("%.0f", ap->ppi_rows));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"empty: none", "same record rows 5 clauses 1 / w rows 1000 clauses 0 ppilist 2",
                                               "join: same record list 2 then 3 rows 1 clauses 0",
                                               "append: none shared rows 0"}));
}

// Makes a clause whose selectivity is already filled in, so the stored figure is used instead of
// an estimate from the operator and columns, which have no range table entry here. Both fields are
// set because an outer join may read a different one than an inner join. pushed_down tells a
// filter above the join from the join's own condition.
RestrictInfo *with_selectivity(double selec, bool pushed_down)
{
    RestrictInfo *r = make_restrictinfo(op("=", col(1, 1), col(2, 1)), pushed_down, false, false, nullptr, nullptr, nullptr);
    r->norm_selec = selec;
    r->outer_selec = selec;
    return r;
}

// Feeds each join kind known row counts and selectivities, so the result shows how that kind
// combines them and where it applies a lower bound.
TEST(JoinSizes, ByJoinKind)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({});
        struct Case {
            JoinKind kind;
            double outer, inner, jselec, pselec; /* pselec < 0: no pushed-down clause */
        } cases[] = {
            {JoinKind::Inner, 100, 50, 0.1, -1},
            {JoinKind::Left, 100, 50, 0.001, -1},  /* matches nothing: the outer rows stay */
            {JoinKind::Left, 100, 50, 0.001, 0.5}, /* ... times the filter above the join */
            {JoinKind::Full, 100, 500, 0.001, -1}, /* the larger side */
            {JoinKind::Semi, 100, 50, 0.2, -1},
            {JoinKind::Anti, 100, 50, 0.25, -1},
            {JoinKind::Anti, 100, 50, 1.0, -1}, /* certain to match: 1 row, not 0 */
        };
        for (const Case &c : cases) {
            // For left, full and anti joins the clause must not be marked pushed down, or its
            // selectivity would count as a filter after the join and the lower bound for unmatched
            // rows would not be tested.
            List *rl = list_make1(with_selectivity(c.jselec, c.kind == JoinKind::Inner || c.kind == JoinKind::Semi));
            if (c.pselec >= 0)
                rl = lappend(rl, with_selectivity(c.pselec, true));
            RelOptInfo *j = bare_rel(3, 0);
            set_joinrel_size_estimates(root, j, bare_rel(1, c.outer), bare_rel(2, c.inner), join_info(c.kind), rl);
            out.push_back(std::to_string((int) c.kind) + ": " + fmt("%.0f", j->rows));
        }
        /* Parameterised: never more than the join relation itself. */
        RelOptInfo *j = bare_rel(3, 40);
        out.push_back("param " + fmt("%.0f", get_parameterized_joinrel_size(root, j, 100, 50, join_info(JoinKind::Inner),
                                                                           list_make1(with_selectivity(0.1, true)))) +
                      " " +
                      fmt("%.0f", get_parameterized_joinrel_size(root, j, 10, 5, join_info(JoinKind::Inner),
                                                                list_make1(with_selectivity(0.1, true)))));
        // UniqueOuter has no size rule of its own in this function, so it must raise an error
        // rather than leave the row count unset.
        out.push_back(attempt([&] {
            set_joinrel_size_estimates(root, bare_rel(3, 0), bare_rel(1, 1), bare_rel(2, 1),
                                       join_info(JoinKind::UniqueOuter), NIL);
        }));
        return out;
    });
    // The number before each colon is the numeric value of JoinKind, so reordering that enum
    // changes these strings as well as the 6 in the error text.
    EXPECT_EQ(lines, (std::vector<std::string>{"0: 500", "1: 100", "1: 50", "2: 500", "4: 20", "5: 75", "5: 1",
                                               "param 40 5", "XX000 unrecognized join type: 6 / "}));
}

} // namespace
