/*
 * Evaluation of tours: the join tree a tour describes, built greedily, and
 * its cost.
 */
#include "corvex.h"

#include "optimizer/geqo.h"

#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "utils/memutils.h"

namespace {

/* Relations joined so far during one evaluation. */
struct GeqoClump {
    RelOptInfo *joinrel;
    int size; /* how many initial relations it joins */
};

bool desirable_join(PlannerInfo *root, RelOptInfo *outer_rel, RelOptInfo *inner_rel)
{
    return have_relevant_joinclause(root, outer_rel, inner_rel) ||
           have_join_order_restriction(root, outer_rel, inner_rel);
}

/*
 * Joins new_clump to the first clump of the list it may (and, unless forced,
 * should) join, then merges the result again; otherwise files new_clump into
 * the list, which stays in descending order of size.
 */
List *merge_clump(PlannerInfo *root, List *clumps, GeqoClump *new_clump, bool force)
{
    ListItem *prev = nullptr;
    ListItem *lc;
    foreach (lc, clumps) {
        auto *old_clump = (GeqoClump *) lfirst(lc);
        if (force || desirable_join(root, old_clump->joinrel, new_clump->joinrel)) {
            RelOptInfo *joinrel = make_join_rel(root, old_clump->joinrel, new_clump->joinrel);
            if (joinrel != nullptr) {
                set_cheapest(joinrel);
                old_clump->joinrel = joinrel;
                old_clump->size += new_clump->size;
                pfree(new_clump);
                clumps = list_delete_cell(clumps, lc, prev);
                /* The bigger clump may now join others. */
                return merge_clump(root, clumps, old_clump, force);
            }
        }
        prev = lc;
    }

    if (clumps == NIL || new_clump->size == 1)
        return lappend(clumps, new_clump);

    /* Before the first smaller clump; after those of equal size. */
    prev = nullptr;
    foreach (lc, clumps) {
        auto *old_clump = (GeqoClump *) lfirst(lc);
        if (new_clump->size > old_clump->size) {
            if (prev == nullptr)
                return lcons(new_clump, clumps);
            lappend_cell(clumps, prev, new_clump);
            return clumps;
        }
        prev = lc;
    }
    return lappend(clumps, new_clump);
}

} // namespace

double geqo_eval(PlannerInfo *root, Gene *tour, int num_gene)
{
    /* Everything the trial builds goes with this context. */
    MemoryContext mycontext = AllocSetContextCreate(CurrentMemoryContext, "GEQO", ALLOCSET_DEFAULT_MINSIZE,
                                                    ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(mycontext);

    /*
     * The trial's join relations must not stay findable: note the list's
     * length, and run without the hash table (one built during the trial
     * goes with the trial's memory).
     */
    int savelength = list_length(root->join_rel_list);
    DynaHashTable *savehash = root->join_rel_hash_table;
    root->join_rel_hash_table = nullptr;

    RelOptInfo *joinrel = gimme_tree(root, tour, num_gene);
    double fitness = joinrel->cheapest_total_path->total_cost;

    root->join_rel_list = list_truncate(root->join_rel_list, savelength);
    root->join_rel_hash_table = savehash;

    MemoryContextSwitchTo(oldcxt);
    MemoryContextDelete(mycontext);
    return fitness;
}

RelOptInfo *gimme_tree(PlannerInfo *root, Gene *tour, int num_gene)
{
    auto *private_state = (GeqoPrivateState *) root->join_search_state;

    List *clumps = NIL;
    for (int rel_count = 0; rel_count < num_gene; rel_count++) {
        auto *cur_clump = (GeqoClump *) palloc(sizeof(GeqoClump));
        cur_clump->joinrel = (RelOptInfo *) list_nth(private_state->initial_rels, tour[rel_count] - 1);
        cur_clump->size = 1;
        clumps = merge_clump(root, clumps, cur_clump, false);
    }

    /* What did not join by clauses or order restrictions is joined by force. */
    if (list_length(clumps) > 1) {
        List *fclumps = NIL;
        const ListItem *lc;
        foreach (lc, clumps)
            fclumps = merge_clump(root, fclumps, (GeqoClump *) lfirst(lc), true);
        clumps = fclumps;
    }

    if (list_length(clumps) != 1)
        elog(ERROR, "failed to join all relations together");
    return ((GeqoClump *) linitial(clumps))->joinrel;
}
