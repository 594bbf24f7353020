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

bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist)
{
    EquivalenceClass *parent_ec = rinfo->source_ec;
    if (parent_ec == nullptr)
        return false;
    const ListItem *lc;
    foreach (lc, clauselist) {
        auto *otherrinfo = (RestrictInfo *) lfirst(lc);
        if (otherrinfo->source_ec == parent_ec)
            return true;
    }
    return false;
}
