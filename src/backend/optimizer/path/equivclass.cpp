/*
 * Equivalence classes: sets of expressions known equal, and the join
 * clauses they imply.
 */
#include "corvex.h"

#include "optimizer/paths.h"

List *generate_join_implied_equalities(PlannerInfo *root, Bitmapset *join_relids, Bitmapset *outer_relids,
                                       RelOptInfo *inner_rel)
{
    /*
     * TODO(standin:equivclass): derive the implied equalities of every class
     * that links the two sides; until the classes are built this answers only
     * when no class does, which is exactly when the answer is empty.
     */
    Bitmapset *inner_relids = inner_rel->relids;
    (void) join_relids;
    const ListItem *lc;
    foreach (lc, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(lc);
        if (list_length(ec->ec_members) <= 1)
            continue;
        if (bms_overlap(ec->ec_relids, outer_relids) && bms_overlap(ec->ec_relids, inner_relids))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("join clauses implied by equivalence classes are not supported yet")));
    }
    return NIL;
}

bool have_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
    const ListItem *lc;
    foreach (lc, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(lc);
        /* A single member gives no clause; constants and broken classes still count. */
        if (list_length(ec->ec_members) <= 1)
            continue;
        if (bms_overlap(rel1->relids, ec->ec_relids) && bms_overlap(rel2->relids, ec->ec_relids))
            return true;
    }
    return false;
}

bool has_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1)
{
    const ListItem *lc;
    foreach (lc, root->eq_classes) {
        auto *ec = (EquivalenceClass *) lfirst(lc);
        if (list_length(ec->ec_members) <= 1)
            continue;
        if (bms_overlap(rel1->relids, ec->ec_relids) && !bms_is_subset(ec->ec_relids, rel1->relids))
            return true;
    }
    return false;
}

bool process_equivalence(PlannerInfo *, RestrictInfo *, bool)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("process_equivalence is not supported yet")));
}

Expr *canonicalize_ec_expression(Expr *, Oid, Oid)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("canonicalize_ec_expression is not supported yet")));
}

EquivalenceMember *add_eq_member(EquivalenceClass *, Expr *, Bitmapset *, bool, Oid)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("add_eq_member is not supported yet")));
}

EquivalenceClass *get_eclass_for_sort_expr(PlannerInfo *, Expr *, List *, Oid, Oid, uint32, Bitmapset *, bool)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("get_eclass_for_sort_expr is not supported yet")));
}

void generate_base_implied_equalities(PlannerInfo *)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("generate_base_implied_equalities is not supported yet")));
}

void reconsider_outer_join_clauses(PlannerInfo *)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("reconsider_outer_join_clauses is not supported yet")));
}

bool exprs_known_equal(PlannerInfo *, Node *, Node *)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("exprs_known_equal is not supported yet")));
}

void add_child_rel_equivalences(PlannerInfo *, AppendRelInfo *, RelOptInfo *, RelOptInfo *)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("add_child_rel_equivalences is not supported yet")));
}

void mutate_eclass_expressions(PlannerInfo *, Node *(*)(Node *, void *), void *)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("mutate_eclass_expressions is not supported yet")));
}

List *generate_implied_equalities_for_indexcol(PlannerInfo *, IndexOptInfo *, int)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("generate_implied_equalities_for_indexcol is not supported yet")));
}

bool eclass_useful_for_merging(EquivalenceClass *, RelOptInfo *)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("eclass_useful_for_merging is not supported yet")));
}

bool is_redundant_derived_clause(RestrictInfo *, List *)
{
    /* TODO(standin:equivclass): the full algorithm follows. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("is_redundant_derived_clause is not supported yet")));
}
