/*
 * OR restrictions of a table extracted from OR join clauses. A join clause
 * (a.x = 1 AND b.y = 2) OR (a.x = 3 AND b.y = 4) cannot drive an index scan
 * of a, but it implies a.x = 1 OR a.x = 3 on a alone; that restriction
 * feeds a's bitmap OR paths and its size estimate, and its selectivity is
 * divided out of the join clause's cached one so that the join's estimate
 * does not count it twice.
 */
#include "corvex.h"

#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"

bool create_or_index_quals(PlannerInfo *root, RelOptInfo *rel)
{
    /* The extraction relies on index paths to find what the arms constrain. */
    if (rel->indexlist == NIL)
        return false;

    BitmapOrPath *bestpath = nullptr;
    RestrictInfo *bestrinfo = nullptr;
    ListItem *i;
    foreach (i, rel->joininfo) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(i);
        if (!restriction_is_or_clause(rinfo) || !join_clause_is_movable_to(rinfo, rel->relid))
            continue;
        List *orpaths = generate_bitmap_or_paths(root, rel, list_make1(rinfo), rel->baserestrictinfo, true);
        ListItem *k;
        foreach (k, orpaths) {
            BitmapOrPath *path = (BitmapOrPath *) lfirst(k);
            Assert(IsA(path, BitmapOrPath));
            if (bestpath == nullptr || path->path.total_cost < bestpath->path.total_cost) {
                bestpath = path;
                bestrinfo = rinfo;
            }
        }
    }
    if (bestpath == nullptr)
        return false;

    List *newrinfos = make_restrictinfo_from_bitmapqual((Path *) bestpath, true, true);
    if (list_length(newrinfos) != 1)
        return false;
    RestrictInfo *or_rinfo = (RestrictInfo *) linitial(newrinfos);
    Assert(IsA(or_rinfo, RestrictInfo));
    if (!restriction_is_or_clause(or_rinfo))
        return false;

    rel->baserestrictinfo = lappend(rel->baserestrictinfo, or_rinfo);

    double or_selec = clause_selectivity(root, (Node *) or_rinfo, 0, JoinKind::Inner, nullptr);
    if (or_selec > 0 && or_selec < 1) {
        double orig_selec = clause_selectivity(root, (Node *) bestrinfo, 0, JoinKind::Inner, nullptr);
        bestrinfo->norm_selec = orig_selec / or_selec;
        if (bestrinfo->norm_selec > 1)
            bestrinfo->norm_selec = 1;
    }
    return true;
}
