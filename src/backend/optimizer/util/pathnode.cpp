/*
 * Path nodes: the constructors of every path kind and the dominance rules
 * that decide which candidate paths a relation keeps.
 *
 * A relation's pathlist holds only paths that no other kept path beats on
 * start-up cost, total cost, sort order, parameterisation and rows at once,
 * in ascending total cost. Costs within 1 % count as equal in the main test,
 * so near-identical paths do not pile up; a much finer factor breaks the
 * remaining ties.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/selfuncs.h"

namespace {

/* Outcome of a fuzzy cost comparison. */
enum PathCostComparison {
    COSTS_EQUAL,     /* fuzzily equal on both costs */
    COSTS_BETTER1,   /* the first is fuzzily better on one cost and no worse on the other */
    COSTS_BETTER2,   /* the second is */
    COSTS_DIFFERENT, /* each is better on one cost */
};

/* The main dominance test treats costs within 1 % as equal; ties are broken at a far finer grain. */
constexpr double STD_FUZZ_FACTOR = 1.01;
// Consulted just when sort order, outer relations and rows also tie. Being a hair above 1, it
// still lets totals of 100 and 100.001 be told apart while differences of mere floating-point
// rounding stay ties.
constexpr double TIE_FUZZ_FACTOR = 1.0000000001;

// A cost counts as worse only when it exceeds the other by more than the factor. With 1.01, totals
// of 100.5 and 100 tie, but 102 against 100 does not, since 102 is above 101. Fuzzy equality is
// not transitive: 100 ties with 100.9 and 100.9 with 101.8, yet 100 does not tie with 101.8.
PathCostComparison compare_path_costs_fuzzily(const Path *path1, const Path *path2, double fuzz_factor)
{
    /* Total cost is tested first: it is the more telling of the two. */
    if (path1->total_cost > path2->total_cost * fuzz_factor) {
        // The path that loses on total cost may still start clearly faster. Totals of 102 and 100
        // with start-ups of 1 and 5 give COSTS_DIFFERENT, so add_path keeps both: the fast starter
        // can win when few rows are fetched.
        if (path2->startup_cost > path1->startup_cost * fuzz_factor)
            return COSTS_DIFFERENT;
        return COSTS_BETTER2;
    }
    if (path2->total_cost > path1->total_cost * fuzz_factor) {
        if (path1->startup_cost > path2->startup_cost * fuzz_factor)
            return COSTS_DIFFERENT;
        return COSTS_BETTER1;
    }
    // Total costs tie from here on, so start-up cost decides alone.
    if (path1->startup_cost > path2->startup_cost * fuzz_factor)
        return COSTS_BETTER2;
    if (path2->startup_cost > path1->startup_cost * fuzz_factor)
        return COSTS_BETTER1;
    return COSTS_EQUAL;
}

/* Parameterised paths never win on sort order. */
List *effective_pathkeys(const Path *path)
{
    // A parameterised path has to run on the inner side of a nested loop, whose output follows the
    // order of the outer side. Treating it as unordered lets a cheaper parameterised path displace
    // it, instead of keeping one for each sort order.
    return path->path_param_info != nullptr ? NIL : path->pathkeys;
}

/*
 * The reduced dominance test over cheapest_parameterized_paths: total cost,
 * rows and outer relations only.
 */
void add_parameterized_path(RelOptInfo *parent_rel, Path *new_path)
{
    // The last kept cell that costs no more than the new path. It stays null when the new path is
    // cheaper than everything kept, and then the path goes to the front.
    ListItem *insert_after = nullptr;
    ListItem *prev = nullptr;
    bool accept_new = true;
    Bitmapset *new_outer = PATH_REQ_OUTER(new_path);

    for (ListItem *cell = list_head(parent_rel->cheapest_parameterized_paths), *next = nullptr; cell != nullptr;
         cell = next) {
        Path *old_path = (Path *) lfirst(cell);
        next = lnext(cell);
        bool remove_old = false;

        // This comparison is exact, unlike the fuzzy one in add_path. Start-up cost breaks a tie
        // in total cost, so zero means that both costs are identical.
        int costcmp = compare_path_costs(new_path, old_path, TOTAL_COST);
        BitmapsetCompare outercmp = bms_subset_compare(new_outer, PATH_REQ_OUTER(old_path));
        // When neither set of outer relations contains the other, the two paths fit different join
        // orders, so neither can replace the other whatever they cost.
        if (outercmp != BMS_NEITHER) {
            if (costcmp < 0) {
                // A cheaper path displaces the old one only if it asks for no additional outer
                // relation and returns no more rows. A cheaper path needing {1,2} leaves one
                // needing {1} in place, because the latter can be used where relation 2 is not yet
                // available.
                if (outercmp != BMS_SECOND_IN_FIRST && new_path->rows <= old_path->rows)
                    remove_old = true;
            } else if (costcmp > 0) {
                if (outercmp != BMS_FIRST_IN_SECOND && new_path->rows >= old_path->rows)
                    accept_new = false;
            } else if (outercmp == BMS_FIRST_IN_SECOND && new_path->rows <= old_path->rows) {
                remove_old = true;
            } else if (outercmp == BMS_SECOND_IN_FIRST && new_path->rows >= old_path->rows) {
                accept_new = false;
            } else if (new_path->rows < old_path->rows) {
                // Reached on equal costs when the two tests above did not settle it; the row count
                // alone now decides, and an exact tie keeps the old path.
                remove_old = true;
            } else {
                accept_new = false;
            }
        }
        if (!remove_old && accept_new && costcmp >= 0)
            insert_after = cell;

        if (remove_old) {
            /* Not freed: it is still a member of pathlist. */
            parent_rel->cheapest_parameterized_paths =
                list_delete_cell(parent_rel->cheapest_parameterized_paths, cell, prev);
        } else {
            prev = cell;
        }
        // Once a kept path dominates the new one, the rest of the list cannot change the outcome.
        if (!accept_new)
            break;
    }

    if (accept_new) {
        if (insert_after != nullptr)
            lappend_cell(parent_rel->cheapest_parameterized_paths, insert_after, new_path);
        else
            parent_rel->cheapest_parameterized_paths = lcons(new_path, parent_rel->cheapest_parameterized_paths);
    }
}

/* Index paths are never freed: bitmap path generation may still hold them. */
void free_discarded_path(Path *path)
{
    // Only the top node is released. Subpaths and clause lists stay, since other paths may share
    // them.
    if (!IsA(path, IndexPath))
        pfree(path);
}

} // namespace

// Exact comparison: the chosen criterion is compared first and the other cost breaks ties. It
// returns -1 when path1 is cheaper, +1 when path2 is, and 0 only when both costs are equal.
int compare_path_costs(const Path *path1, const Path *path2, CostSelector criterion)
{
    if (criterion == STARTUP_COST) {
        if (path1->startup_cost < path2->startup_cost)
            return -1;
        if (path1->startup_cost > path2->startup_cost)
            return +1;
        if (path1->total_cost < path2->total_cost)
            return -1;
        if (path1->total_cost > path2->total_cost)
            return +1;
    } else {
        if (path1->total_cost < path2->total_cost)
            return -1;
        if (path1->total_cost > path2->total_cost)
            return +1;
        if (path1->startup_cost < path2->startup_cost)
            return -1;
        if (path1->startup_cost > path2->startup_cost)
            return +1;
    }
    return 0;
}

// Compares the cost of fetching only part of the result, taking cost to grow linearly from
// start-up to total. At fraction 0.1, a path costing 0 to 100 comes to 10 and one costing 20 to 50
// comes to 23, so the first wins; at 0.5 they come to 50 and 35 and the second wins. A fraction
// outside the open range 0 to 1 stands for the whole result and falls back to total cost.
int compare_fractional_path_costs(const Path *path1, const Path *path2, double fraction)
{
    if (fraction <= 0.0 || fraction >= 1.0)
        return compare_path_costs(path1, path2, TOTAL_COST);
    double cost1 = path1->startup_cost + fraction * (path1->total_cost - path1->startup_cost);
    double cost2 = path2->startup_cost + fraction * (path2->total_cost - path2->startup_cost);
    if (cost1 < cost2)
        return -1;
    if (cost1 > cost2)
        return +1;
    return 0;
}

// Run this after the last add_path for the relation. A later add_path can free a path that the
// cheapest pointers still refer to, and new paths are not considered until this runs again.
void set_cheapest(RelOptInfo *parent_rel)
{
    Path *cheapest_startup_path = nullptr;
    Path *cheapest_total_path = nullptr;
    bool have_parameterized_paths = false;
    ListItem *cell;

    foreach (cell, parent_rel->pathlist) {
        Path *path = (Path *) lfirst(cell);
        if (path->path_param_info != nullptr) {
            // Parameterised paths are held back for the second pass: they cannot run without
            // values from other relations, so they must not become the plain cheapest start-up or
            // total path.
            have_parameterized_paths = true;
            continue;
        }
        // The first unparameterised path seeds both winners, so the comparisons below have
        // something to compare with.
        if (cheapest_total_path == nullptr) {
            cheapest_startup_path = cheapest_total_path = path;
            continue;
        }
        /* Of equal costs, the better-ordered path wins. */
        int cmp = compare_path_costs(cheapest_startup_path, path, STARTUP_COST);
        // Equal costs can still hide a difference in usefulness: the later path takes over only
        // when its sort order is strictly better, otherwise the earlier one stays.
        if (cmp > 0 ||
            (cmp == 0 && compare_pathkeys(cheapest_startup_path->pathkeys, path->pathkeys) == PATHKEYS_BETTER2))
            cheapest_startup_path = path;
        cmp = compare_path_costs(cheapest_total_path, path, TOTAL_COST);
        if (cmp > 0 ||
            (cmp == 0 && compare_pathkeys(cheapest_total_path->pathkeys, path->pathkeys) == PATHKEYS_BETTER2))
            cheapest_total_path = path;
    }

    // This also fires when the pathlist holds nothing but parameterised paths, not just when it is
    // empty.
    if (cheapest_total_path == nullptr)
        elog(ERROR, "could not devise a query plan for the given query");

    parent_rel->cheapest_startup_path = cheapest_startup_path;
    parent_rel->cheapest_total_path = cheapest_total_path;
    // A unique path kept from before was built on an earlier choice of subpath. Clearing it makes
    // create_unique_path build a new one on its next call.
    parent_rel->cheapest_unique_path = nullptr;
    // The list starts with the cheapest unparameterised path, so the parameterised ones added
    // below have to compete with it as well as with one another.
    parent_rel->cheapest_parameterized_paths = list_make1(cheapest_total_path);

    if (have_parameterized_paths) {
        foreach (cell, parent_rel->pathlist) {
            Path *path = (Path *) lfirst(cell);
            if (path->path_param_info != nullptr)
                add_parameterized_path(parent_rel, path);
        }
    }
}

// Takes over new_path: the path is either linked into pathlist or, if a kept path dominates it,
// discarded and possibly freed. Callers must not touch new_path afterwards. Kept paths that it
// dominates are unlinked and possibly freed too, so a pointer to an existing member may not
// survive the call.
void add_path(RelOptInfo *parent_rel, Path *new_path)
{
    // Join searches call this a great many times, which makes it a good place to notice a cancel
    // request.
    CHECK_FOR_INTERRUPTS();

    bool accept_new = true;
    ListItem *insert_after = nullptr;
    ListItem *prev = nullptr;
    List *new_pathkeys = effective_pathkeys(new_path);
    Bitmapset *new_outer = PATH_REQ_OUTER(new_path);

    for (ListItem *cell = list_head(parent_rel->pathlist), *next = nullptr; cell != nullptr; cell = next) {
        Path *old_path = (Path *) lfirst(cell);
        // Fetched before the body runs, because the current cell may be deleted below.
        next = lnext(cell);
        bool remove_old = false;

        PathCostComparison costcmp = compare_path_costs_fuzzily(new_path, old_path, STD_FUZZ_FACTOR);
        // Paths that each win on one cost can both be kept without looking at anything else. The
        // cheap cost test comes first to spare the key and set comparisons.
        if (costcmp != COSTS_DIFFERENT) {
            int keyscmp = compare_pathkeys(new_pathkeys, effective_pathkeys(old_path));
            if (keyscmp != PATHKEYS_DIFFERENT) {
                BitmapsetCompare outercmp = bms_subset_compare(new_outer, PATH_REQ_OUTER(old_path));
                // A path covers another when its required outer relations are the same or a
                // subset, so it can be used wherever the other can. If new needs {1} and old needs
                // {1,2}, new covers old but not the reverse.
                bool new_covers = outercmp == BMS_SAME || outercmp == BMS_FIRST_IN_SECOND;
                bool old_covers = outercmp == BMS_SAME || outercmp == BMS_SECOND_IN_FIRST;
                // In every branch one path displaces the other only if it is no worse on costs,
                // sort order, outer relations and rows together. A single point in the loser's
                // favour keeps both.
                switch (costcmp) {
                case COSTS_EQUAL:
                    // Costs tie, so the better sort order can win, provided that path needs no
                    // extra outer relations and returns no more rows.
                    if (keyscmp == PATHKEYS_BETTER1) {
                        if (new_covers && new_path->rows <= old_path->rows)
                            remove_old = true;
                    } else if (keyscmp == PATHKEYS_BETTER2) {
                        if (old_covers && new_path->rows >= old_path->rows)
                            accept_new = false;
                    } else if (outercmp == BMS_SAME) {
                        // Cost, order and outer relations all tie here. Rows decide first, and
                        // then the finer cost factor. Of two such paths with totals of 100 and
                        // 100.5 and equal start-up costs, the one at 100 is kept whichever arrives
                        // first.
                        if (new_path->rows < old_path->rows)
                            remove_old = true;
                        else if (new_path->rows > old_path->rows)
                            accept_new = false;
                        else if (compare_path_costs_fuzzily(new_path, old_path, TIE_FUZZ_FACTOR) == COSTS_BETTER1)
                            remove_old = true;
                        else
                            accept_new = false; /* a complete tie keeps the old path */
                    } else if (outercmp == BMS_FIRST_IN_SECOND) {
                        // Needing fewer outer relations is an advantage in itself, so equal rows
                        // are enough to win here.
                        if (new_path->rows <= old_path->rows)
                            remove_old = true;
                    } else if (outercmp == BMS_SECOND_IN_FIRST) {
                        if (new_path->rows >= old_path->rows)
                            accept_new = false;
                    }
                    break;
                case COSTS_BETTER1:
                    // Being cheaper is not enough: if the old path has the better sort order, it
                    // may save a sort higher up and so stays.
                    if (keyscmp != PATHKEYS_BETTER2 && new_covers && new_path->rows <= old_path->rows)
                        remove_old = true;
                    break;
                case COSTS_BETTER2:
                    if (keyscmp != PATHKEYS_BETTER1 && old_covers && new_path->rows >= old_path->rows)
                        accept_new = false;
                    break;
                case COSTS_DIFFERENT:
                    break;
                }
            }
        }

        // Deleting a cell needs its predecessor, so prev moves on only when the current cell is
        // kept.
        if (remove_old) {
            parent_rel->pathlist = list_delete_cell(parent_rel->pathlist, cell, prev);
            free_discarded_path(old_path);
        } else {
            // The list is in ascending total cost, so the last cell that passes this test marks
            // the insertion point. With kept totals of 10, 20 and 30, a new path at 20 goes after
            // the existing 20. Exact costs are used here, not fuzzy ones, since add_path_precheck
            // relies on the true order.
            if (new_path->total_cost >= old_path->total_cost)
                insert_after = cell;
            prev = cell;
        }
        if (!accept_new)
            break;
    }

    if (accept_new) {
        if (insert_after != nullptr)
            lappend_cell(parent_rel->pathlist, insert_after, new_path);
        else
            parent_rel->pathlist = lcons(new_path, parent_rel->pathlist);
    } else {
        // Rejection ends the life of the new path, unless it is an index path.
        free_discarded_path(new_path);
    }
}

// Lets a caller skip building a path that add_path would turn down, given just its costs, sort
// order and outer relations. A true result is no promise: add_path still makes the full comparison
// and may reject the path.
bool add_path_precheck(RelOptInfo *parent_rel, double startup_cost, double total_cost, List *pathkeys,
                       Bitmapset *required_outer)
{
    // Mirrors effective_pathkeys for a path that does not exist yet, so both functions judge sort
    // order alike.
    List *new_pathkeys = required_outer != nullptr ? NIL : pathkeys;
    ListItem *cell;

    foreach (cell, parent_rel->pathlist) {
        Path *old_path = (Path *) lfirst(cell);
        /* pathlist is sorted by total cost: no later path can beat this one. */
        if (total_cost < old_path->total_cost)
            return true;
        // The candidate starts sooner than this path, so this path cannot rule it out; a later one
        // still might.
        if (startup_cost < old_path->startup_cost)
            continue;
        int keyscmp = compare_pathkeys(new_pathkeys, effective_pathkeys(old_path));
        // The outer relations must be identical, not merely a subset. The candidate's row count is
        // not known here, and a path with fewer outer relations may return more rows, so it could
        // not be said to dominate.
        if ((keyscmp == PATHKEYS_EQUAL || keyscmp == PATHKEYS_BETTER2) &&
            bms_equal(required_outer, PATH_REQ_OUTER(old_path)))
            return false;
    }
    return true;
}

/* ---- scan paths ---- */

Path *create_seqscan_path(PlannerInfo *root, RelOptInfo *rel, Bitmapset *required_outer)
{
    Path *pathnode = makeNode(Path);
    pathnode->pathtype = T_SeqScan;
    pathnode->parent_rel = rel;
    pathnode->path_param_info = get_baserel_parampathinfo(root, rel, required_outer);
    cost_seqscan(pathnode, root, rel, pathnode->path_param_info);
    return pathnode;
}

// The costing call comes last because it receives little more than the node: index, quals,
// ordering and parameterisation must all be in place by then. The clause and pathkey lists are
// stored as passed, not copied, so they must live as long as the path.
IndexPath *create_index_path(PlannerInfo *root, IndexOptInfo *index, List *indexclauses, List *indexclausecols,
                             List *indexorderbys, List *indexorderbycols, List *pathkeys,
                             ScanDirectionKind indexscandir, bool indexonly, Bitmapset *required_outer,
                             double loop_count)
{
    IndexPath *pathnode = makeNode(IndexPath);
    RelOptInfo *rel = index->parent_rel;

    pathnode->path.pathtype = indexonly ? T_IndexOnlyScan : T_IndexScan;
    pathnode->path.parent_rel = rel;
    pathnode->path.path_param_info = get_baserel_parampathinfo(root, rel, required_outer);
    pathnode->path.pathkeys = pathkeys;

    // The clauses as given are kept next to their expanded form. The expansion fills two lists,
    // the quals and the index columns they belong to, which have to stay paired.
    List *indexquals = NIL;
    List *indexqualcols = NIL;
    expand_indexqual_conditions(index, indexclauses, indexclausecols, &indexquals, &indexqualcols);

    pathnode->indexinfo = index;
    pathnode->indexclauses = indexclauses;
    pathnode->indexquals = indexquals;
    pathnode->indexqualcols = indexqualcols;
    pathnode->indexorderbys = indexorderbys;
    pathnode->indexorderbycols = indexorderbycols;
    pathnode->indexscandir = indexscandir;

    cost_index(pathnode, root, loop_count);
    return pathnode;
}

// The bitmap input is shared rather than copied. reparameterize_path relies on this when it builds
// a second heap path over the same bitmapqual.
BitmapHeapPath *create_bitmap_heap_path(PlannerInfo *root, RelOptInfo *rel, Path *bitmapqual,
                                        Bitmapset *required_outer, double loop_count)
{
    BitmapHeapPath *pathnode = makeNode(BitmapHeapPath);
    pathnode->path.pathtype = T_BitmapHeapScan;
    pathnode->path.parent_rel = rel;
    pathnode->path.path_param_info = get_baserel_parampathinfo(root, rel, required_outer);
    pathnode->bitmapqual = bitmapqual;
    cost_bitmap_heap_scan(&pathnode->path, root, rel, pathnode->path.path_param_info, bitmapqual, loop_count);
    return pathnode;
}

// No parameterisation or sort order is set on this node. It serves as input to a bitmap heap path,
// which carries the parameterisation itself.
BitmapAndPath *create_bitmap_and_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals)
{
    BitmapAndPath *pathnode = makeNode(BitmapAndPath);
    pathnode->path.pathtype = T_BitmapAnd;
    pathnode->path.parent_rel = rel;
    pathnode->bitmapquals = bitmapquals;
    cost_bitmap_and_node(pathnode, root);
    return pathnode;
}

BitmapOrPath *create_bitmap_or_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals)
{
    BitmapOrPath *pathnode = makeNode(BitmapOrPath);
    pathnode->path.pathtype = T_BitmapOr;
    pathnode->path.parent_rel = rel;
    pathnode->bitmapquals = bitmapquals;
    cost_bitmap_or_node(pathnode, root);
    return pathnode;
}

TidPath *create_tidscan_path(PlannerInfo *root, RelOptInfo *rel, List *tidquals)
{
    TidPath *pathnode = makeNode(TidPath);
    pathnode->path.pathtype = T_TidScan;
    pathnode->path.parent_rel = rel;
    pathnode->tidquals = tidquals;
    cost_tidscan(&pathnode->path, root, rel, tidquals);
    return pathnode;
}

// The one scan constructor here that computes no cost: rows and both costs are taken from the
// caller as they are. They feed the same dominance tests as the costs of other paths, so they need
// to be on the same scale.
ForeignPath *create_foreignscan_path(PlannerInfo *root, RelOptInfo *rel, double rows, double startup_cost,
                                     double total_cost, List *pathkeys, Bitmapset *required_outer,
                                     List *fdw_private)
{
    ForeignPath *pathnode = makeNode(ForeignPath);
    pathnode->path.pathtype = T_ForeignScan;
    pathnode->path.parent_rel = rel;
    pathnode->path.path_param_info = get_baserel_parampathinfo(root, rel, required_outer);
    pathnode->path.rows = rows;
    pathnode->path.startup_cost = startup_cost;
    pathnode->path.total_cost = total_cost;
    pathnode->path.pathkeys = pathkeys;
    pathnode->fdw_private = fdw_private;
    return pathnode;
}

// The sort order comes from the caller, who must know that the sub-query really delivers it;
// nothing here checks that.
Path *create_subqueryscan_path(PlannerInfo *root, RelOptInfo *rel, List *pathkeys, Bitmapset *required_outer)
{
    Path *pathnode = makeNode(Path);
    pathnode->pathtype = T_SubqueryScan;
    pathnode->parent_rel = rel;
    pathnode->path_param_info = get_baserel_parampathinfo(root, rel, required_outer);
    pathnode->pathkeys = pathkeys;
    cost_subqueryscan(pathnode, root, rel, pathnode->path_param_info);
    return pathnode;
}

namespace {

/* The unparameterised scans of sub-queries, functions, VALUES lists, WITH queries and work tables. */
Path *make_plain_scan_path(NodeTag pathtype, RelOptInfo *rel)
{
    // Parameterisation and pathkeys are left at their initial empty values, so these scans count
    // as unparameterised and unordered. Rows and costs must still be filled in by the caller's
    // cost function.
    Path *pathnode = makeNode(Path);
    pathnode->pathtype = pathtype;
    pathnode->parent_rel = rel;
    return pathnode;
}

} // namespace

Path *create_functionscan_path(PlannerInfo *root, RelOptInfo *rel)
{
    Path *pathnode = make_plain_scan_path(T_FunctionScan, rel);
    cost_functionscan(pathnode, root, rel);
    return pathnode;
}

Path *create_valuesscan_path(PlannerInfo *root, RelOptInfo *rel)
{
    Path *pathnode = make_plain_scan_path(T_ValuesScan, rel);
    cost_valuesscan(pathnode, root, rel);
    return pathnode;
}

Path *create_ctescan_path(PlannerInfo *root, RelOptInfo *rel)
{
    Path *pathnode = make_plain_scan_path(T_CteScan, rel);
    cost_ctescan(pathnode, root, rel);
    return pathnode;
}

Path *create_worktablescan_path(PlannerInfo *root, RelOptInfo *rel)
{
    /* A work table is costed like the WITH query it stands for. */
    Path *pathnode = make_plain_scan_path(T_WorkTableScan, rel);
    cost_ctescan(pathnode, root, rel);
    return pathnode;
}

/* ---- append, merge append, result, material ---- */

AppendPath *create_append_path(RelOptInfo *rel, List *subpaths, Bitmapset *required_outer)
{
    // The sums below add to fields that are not set first, so they depend on makeNode returning a
    // zeroed node. No pathkeys are set either: reading the inputs one after another does not keep
    // a common order.
    AppendPath *pathnode = makeNode(AppendPath);
    pathnode->path.pathtype = T_Append;
    pathnode->path.parent_rel = rel;
    pathnode->path.path_param_info = get_appendrel_parampathinfo(rel, required_outer);
    pathnode->subpaths = subpaths;

    /* The append itself is free; its start-up is that of its first input. */
    ListItem *cell;
    // Inputs costing 1 to 10 and 5 to 20 give a start-up of 1 and a total of 30, as the second
    // input is not started until the first is exhausted. An empty list leaves rows and costs at
    // zero.
    foreach (cell, subpaths) {
        Path *subpath = (Path *) lfirst(cell);
        if (cell == list_head(subpaths))
            pathnode->path.startup_cost = subpath->startup_cost;
        pathnode->path.total_cost += subpath->total_cost;
        pathnode->path.rows += subpath->rows;
    }
    return pathnode;
}

// Merges inputs that are each in pathkeys order. An input not yet in that order is charged for a
// sort, though no sort path is created or stored for it.
MergeAppendPath *create_merge_append_path(PlannerInfo *root, RelOptInfo *rel, List *subpaths, List *pathkeys,
                                          Bitmapset *required_outer)
{
    MergeAppendPath *pathnode = makeNode(MergeAppendPath);
    pathnode->path.pathtype = T_MergeAppend;
    pathnode->path.parent_rel = rel;
    pathnode->path.path_param_info = get_appendrel_parampathinfo(rel, required_outer);
    pathnode->path.pathkeys = pathkeys;
    pathnode->subpaths = subpaths;

    /* A row limit applies only when the append covers the whole query level. */
    pathnode->limit_tuples = bms_equal(rel->relids, root->all_baserels) ? root->limit_tuples : -1.0;

    // Start-up costs are summed over all inputs, unlike in a plain append: the merge needs the
    // first row of each input before it can tell which comes first.
    double input_startup_cost = 0;
    double input_total_cost = 0;
    ListItem *cell;
    foreach (cell, subpaths) {
        Path *subpath = (Path *) lfirst(cell);
        pathnode->path.rows += subpath->rows;
        // An input ordered on more keys than needed also passes: one sorted by a, b meets a
        // request for a.
        if (pathkeys_contained_in(pathkeys, subpath->pathkeys)) {
            input_startup_cost += subpath->startup_cost;
            input_total_cost += subpath->total_cost;
        } else {
            Path sort_path{}; /* only its costs are used */
            // The input's total cost goes into the sort, because a sort must read all its input
            // before returning a row. The sort's start-up cost therefore already includes it, and
            // the subpath's own costs are not added again.
            cost_sort(&sort_path, root, pathkeys, subpath->total_cost, subpath->parent_rel->tuples,
                      subpath->parent_rel->width, 0.0, work_mem, pathnode->limit_tuples);
            input_startup_cost += sort_path.startup_cost;
            input_total_cost += sort_path.total_cost;
        }
    }

    cost_merge_append(&pathnode->path, root, pathkeys, list_length(subpaths), input_startup_cost,
                      input_total_cost, rel->tuples);
    return pathnode;
}

// The only constructor here without a relation: parent_rel stays unset, so code that follows that
// pointer must not be handed this path.
ResultPath *create_result_path(List *quals)
{
    ResultPath *pathnode = makeNode(ResultPath);
    pathnode->path.pathtype = T_Result;
    pathnode->quals = quals;
    /* The quals are constant: their cost is not charged per row. */
    pathnode->path.rows = 1;
    pathnode->path.startup_cost = 0;
    pathnode->path.total_cost = cpu_tuple_cost;
    return pathnode;
}

MaterialPath *create_material_path(RelOptInfo *rel, Path *subpath)
{
    MaterialPath *pathnode = makeNode(MaterialPath);
    pathnode->path.pathtype = T_Material;
    pathnode->path.parent_rel = rel;
    // Storing rows changes neither their order nor the outer values they depend on, so both
    // properties are passed up from the subpath.
    pathnode->path.path_param_info = subpath->path_param_info;
    pathnode->path.pathkeys = subpath->pathkeys;
    pathnode->subpath = subpath;
    cost_material(&pathnode->path, subpath->startup_cost, subpath->total_cost, subpath->rows, rel->width);
    return pathnode;
}

/* ---- unique-ification of a semi-join's inner side ---- */

namespace {

/* The varattnos of exprs when every one is a Var of relid, else NIL. */
List *translate_sub_tlist(List *tlist, int relid)
{
    // One foreign or computed expression spoils the whole list, because a partial list of columns
    // would no longer line up with the operators it is paired with. NIL thus means failure, and
    // the caller tests for it.
    List *result = NIL;
    ListItem *cell;
    foreach (cell, tlist) {
        Var *var = (Var *) lfirst(cell);
        if (var == nullptr || !IsA(var, Var) || var->varno != (uint32) relid) {
            list_free(result);
            return NIL;
        }
        result = lappend_int(result, var->varattno);
    }
    return result;
}

/* The operator paired with colno in the parallel lists, or 0. */
Oid distinct_col_search(int colno, List *colnos, List *opids)
{
    // Walks both lists in step. If a column is listed more than once, the first operator found is
    // returned and later ones are not tried.
    ListItem *c1 = list_head(colnos);
    ListItem *c2 = list_head(opids);
    for (; c1 != nullptr && c2 != nullptr; c1 = lnext(c1), c2 = lnext(c2)) {
        if (colno == lfirst_int(c1))
            return lfirst_oid(c2);
    }
    return InvalidOid;
}

/* Every clause's target entry has a column in colnos whose operator is compatible with the clause's. */
bool clauses_cover_distinct_columns(List *clauses, List *targetList, List *colnos, List *opids)
{
    // The test runs from the clauses to the columns, so extra columns do no harm. A query distinct
    // on a, b is distinct for columns a, b, c, but not for a alone, where one value of a may
    // appear with several values of b.
    ListItem *cell;
    foreach (cell, clauses) {
        SortGroupClause *sgc = (SortGroupClause *) lfirst(cell);
        TargetEntry *tle = get_sortgroupclause_tle(sgc, targetList);
        Oid opid = distinct_col_search(tle->resno, colnos, opids);
        // The operators must agree on what equality means. Rows distinct under one notion of
        // equality could still be duplicates under another.
        if (!OidIsValid(opid) || !equality_ops_are_compatible(opid, sgc->eqop))
            return false;
    }
    return true;
}

/* Why a clause of a semi-join condition rules out unique-ification, or may be skipped. */
enum class OneSidedClause { Skip, Fail, NotOneSided };

OneSidedClause judge_one_sided(Node *clause, Bitmapset *clause_relids, Bitmapset *inner_relids)
{
    // With inner relations {2}, a clause using just {1}, just {2} or no relation at all compares
    // nothing across the join and can be skipped, while one using {1,2} is NotOneSided. A volatile
    // clause fails instead, as its result may depend on how often it is evaluated.
    if (!bms_overlap(clause_relids, inner_relids) || bms_is_subset(clause_relids, inner_relids))
        return contain_volatile_functions(clause) ? OneSidedClause::Fail : OneSidedClause::Skip;
    return OneSidedClause::NotOneSided;
}

} // namespace

// Tells whether the query's output can hold no two rows that are equal on colnos under the paired
// operators. False means that this was not proved, not that duplicates exist. The two lists are
// parallel and must have the same length.
bool query_is_distinct_for(Query *query, List *colnos, List *opids)
{
    Assert(list_length(colnos) == list_length(opids));

    if (query->distinctClause != NIL &&
        clauses_cover_distinct_columns(query->distinctClause, query->targetList, colnos, opids))
        return true;

    // Grouping gives one row per combination of the grouping columns, so the same cover test
    // applies. Aggregates or HAVING without grouping produce a single group, and so at most one
    // row.
    if (query->groupClause != NIL) {
        if (clauses_cover_distinct_columns(query->groupClause, query->targetList, colnos, opids))
            return true;
    } else if (query->hasAggs || query->havingQual != nullptr) {
        /* At most one row. */
        return true;
    }

    if (query->setOperations != nullptr) {
        SetOperationStmt *topop = (SetOperationStmt *) query->setOperations;
        Assert(IsA(topop, SetOperationStmt));
        // A set operation without ALL removes duplicates over the whole output row, so each
        // visible column must be in colnos. With ALL, duplicates may remain and nothing is proved.
        if (!topop->all) {
            ListItem *lg = list_head(topop->groupClauses);
            ListItem *cell;
            foreach (cell, query->targetList) {
                TargetEntry *tle = (TargetEntry *) lfirst(cell);
                // Group clauses exist for the visible columns only and are matched by position.
                // Moving lg on for a junk column would pair the later columns with the wrong
                // operators.
                if (tle->resjunk)
                    continue;
                if (lg == nullptr)
                    return false;
                SortGroupClause *sgc = (SortGroupClause *) lfirst(lg);
                lg = lnext(lg);
                Oid opid = distinct_col_search(tle->resno, colnos, opids);
                if (!OidIsValid(opid) || !equality_ops_are_compatible(opid, sgc->eqop))
                    return false;
            }
            return true;
        }
    }
    return false;
}

// Builds a path that returns each inner row once per distinct join key, so that a semi-join can
// run as a plain join. The result is cached in the relation and returned on later calls without
// looking at the new arguments. A null result means that it cannot be done, and callers must allow
// for that.
UniquePath *create_unique_path(PlannerInfo *root, RelOptInfo *rel, Path *subpath, SpecialJoinInfo *sjinfo)
{
    if (rel->cheapest_unique_path != nullptr)
        return (UniquePath *) rel->cheapest_unique_path;
    /* An earlier attempt failed, or there is nothing to unique-ify on. */
    if (sjinfo->join_quals == NIL)
        return nullptr;

    // The path is cached in the relation and must outlive any shorter-lived context that is
    // current now, so everything is allocated in the planner's context. The guard below switches
    // back on each return, early ones included.
    MemoryContext oldcontext = MemoryContextSwitchTo(root->planner_context);
    struct RestoreContext {
        MemoryContext saved;
        ~RestoreContext() { MemoryContextSwitchTo(saved); }
    } restore{oldcontext};

    auto fail = [&]() -> UniquePath * {
        // Emptying join_quals records the failure, so that the next call for the same join stops
        // at the check above instead of repeating the analysis.
        sjinfo->join_quals = NIL;
        return nullptr;
    };

    Bitmapset *inner_relids = sjinfo->syn_righthand;
    bool all_btree = true;
    // Both methods start out as possible and each clause can rule one out. They must hold for all
    // clauses together, since a single sort or hash table handles all the columns.
    bool all_hash = enable_hashagg;
    List *in_operators = NIL;
    List *uniq_exprs = NIL;

    ListItem *cell;
    foreach (cell, sjinfo->join_quals) {
        OpExpr *op = (OpExpr *) lfirst(cell);
        // Anything but a two-argument operator can be tolerated only if it does not link the two
        // sides. Here Fail and NotOneSided both give up.
        if (!IsA(op, OpExpr) || list_length(op->args) != 2) {
            OneSidedClause judged = judge_one_sided((Node *) op, pull_varnos((Node *) op), inner_relids);
            if (judged == OneSidedClause::Skip)
                continue;
            return fail();
        }

        Oid opno = op->opno;
        Expr *left_expr = (Expr *) linitial(op->args);
        Expr *right_expr = (Expr *) lsecond(op->args);
        Bitmapset *left_varnos = pull_varnos((Node *) left_expr);
        Bitmapset *right_varnos = pull_varnos((Node *) right_expr);
        Bitmapset *all_varnos = bms_union(left_varnos, right_varnos);
        Oid opinputtype = exprType((Node *) left_expr);

        OneSidedClause judged = judge_one_sided((Node *) op, all_varnos, inner_relids);
        if (judged == OneSidedClause::Skip)
            continue;
        if (judged == OneSidedClause::Fail)
            return fail();

        // Each side must belong wholly to one side of the join. A clause such as o.x = i.y + o.z
        // mixes both on the right, so there is no pure inner expression to make unique.
        if (!bms_is_empty(right_varnos) && bms_is_subset(right_varnos, inner_relids) &&
            !bms_overlap(left_varnos, inner_relids)) {
            /* the right argument is the inner side */
        } else if (!bms_is_empty(left_varnos) && bms_is_subset(left_varnos, inner_relids) &&
                   !bms_overlap(right_varnos, inner_relids)) {
            // For i.y = o.x the inner side is on the left. Switching to the commutator puts the
            // inner expression on the right for every clause, which the code below takes for
            // granted. Without a commutator the clause cannot be used.
            opno = get_commutator(opno);
            if (!OidIsValid(opno))
                return fail();
            right_expr = left_expr;
        } else {
            return fail();
        }

        if (all_btree && !(op_mergejoinable(opno, opinputtype) && get_mergejoin_opfamilies(opno) != NIL))
            all_btree = false;
        if (all_hash && !op_hashjoinable(opno, opinputtype))
            all_hash = false;
        // Neither method can handle all the clauses seen so far, and later clauses can only narrow
        // the choice further.
        if (!all_btree && !all_hash)
            return fail();

        // These two lists are parallel: the operator and the expression at the same position
        // belong to the same clause. Both must be extended together.
        in_operators = lappend_oid(in_operators, opno);
        uniq_exprs = lappend(uniq_exprs, copyObject(right_expr));
    }

    // The list is empty when every clause was skipped, leaving no key to remove duplicates on. A
    // volatile expression could give one value while duplicates are removed and another at the
    // join, so it rules the method out too.
    if (uniq_exprs == NIL || contain_volatile_functions((Node *) uniq_exprs))
        return fail();

    UniquePath *pathnode = makeNode(UniquePath);
    pathnode->path.pathtype = T_Unique;
    pathnode->path.parent_rel = rel;
    pathnode->path.path_param_info = subpath->path_param_info;
    pathnode->subpath = subpath;
    pathnode->in_operators = in_operators;
    pathnode->uniq_exprs = uniq_exprs;

    bool already_unique = false;
    // A unique index on the inner expressions, with matching operators, already shows that no key
    // occurs twice. It is considered only if all operators can be used with btree.
    if (rel->rtekind == RE_RELATION && all_btree &&
        relation_has_unique_index_for(root, rel, NIL, uniq_exprs, in_operators)) {
        already_unique = true;
    } else if (rel->rtekind == RE_SUBQUERY) {
        RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
        List *sub_tlist_colnos = translate_sub_tlist(uniq_exprs, (int) rel->relid);
        // The inner expressions must be plain columns of the sub-query, so that they can be
        // matched to its output columns.
        if (sub_tlist_colnos != NIL && query_is_distinct_for(rte->subquery, sub_tlist_colnos, in_operators))
            already_unique = true;
    }
    // With nothing to remove, the path passes its input through at the same cost, and the input's
    // sort order survives. Rows stay at the relation's estimate.
    if (already_unique) {
        pathnode->umethod = UniquifyMethod::Noop;
        pathnode->path.rows = rel->rows;
        pathnode->path.startup_cost = subpath->startup_cost;
        pathnode->path.total_cost = subpath->total_cost;
        pathnode->path.pathkeys = subpath->pathkeys;
        rel->cheapest_unique_path = (Path *) pathnode;
        return pathnode;
    }

    // One output row per distinct key. The hash branch below uses this number as its count of
    // table entries.
    pathnode->path.rows = estimate_num_groups(root, uniq_exprs, rel->rows);
    int numCols = list_length(uniq_exprs);

    Path sort_path{}; /* only its costs are used */
    Path agg_path{};
    if (all_btree) {
        cost_sort(&sort_path, root, NIL, subpath->total_cost, rel->rows, rel->width, 0.0, work_mem, -1.0);
        /* The comparison of adjacent rows that drops duplicates. */
        sort_path.total_cost += cpu_operator_cost * rel->rows * numCols;
    }
    if (all_hash) {
        // The table has to fit in work_mem, which is in kilobytes. A width of 36 gives 100 bytes
        // per entry, so with work_mem at 1024, or 1048576 bytes, 10485 groups fit and 10486 do
        // not. Beyond that hashing is dropped, and the attempt fails if sorting is not possible
        // either.
        double hashentrysize = (double) rel->width + 64;
        if (hashentrysize * pathnode->path.rows > (double) work_mem * 1024.0) {
            all_hash = false;
            if (!all_btree)
                return fail();
        } else {
            cost_agg(&agg_path, root, AggregateStrategy::Hashed, nullptr, numCols, pathnode->path.rows,
                     subpath->startup_cost, subpath->total_cost, rel->rows);
        }
    }

    /* A tie goes to sorting. */
    if (all_btree && all_hash) {
        if (agg_path.total_cost < sort_path.total_cost)
            pathnode->umethod = UniquifyMethod::Hash;
        else
            pathnode->umethod = UniquifyMethod::Sort;
    } else if (all_btree) {
        // From here on exactly one method is left, because the case of neither has already
        // returned through fail.
        pathnode->umethod = UniquifyMethod::Sort;
    } else {
        pathnode->umethod = UniquifyMethod::Hash;
    }

    // Only the chosen method's costs were needed, so the scratch paths end here. No pathkeys are
    // set, which means that no output order is promised even after a sort.
    if (pathnode->umethod == UniquifyMethod::Hash) {
        pathnode->path.startup_cost = agg_path.startup_cost;
        pathnode->path.total_cost = agg_path.total_cost;
    } else {
        pathnode->path.startup_cost = sort_path.startup_cost;
        pathnode->path.total_cost = sort_path.total_cost;
    }

    rel->cheapest_unique_path = (Path *) pathnode;
    return pathnode;
}

/* ---- join paths ---- */

Bitmapset *calc_nestloop_required_outer(Path *outer_path, Path *inner_path)
{
    // Which outer relations the finished nested loop still depends on. If the outer path over {1}
    // needs {3} and the inner path needs {1}, the union {1,3} less {1} leaves {3}.
    Bitmapset *outer_paramrels = PATH_REQ_OUTER(outer_path);
    Bitmapset *inner_paramrels = PATH_REQ_OUTER(inner_path);

    if (inner_paramrels == nullptr)
        return bms_copy(outer_paramrels);
    /* The inner side's needs that the outer side meets are met inside the join. */
    Bitmapset *required_outer = bms_union(outer_paramrels, inner_paramrels);
    // This changes the set in place, which is fine because the union is a fresh one; the sets held
    // by the two paths stay as they are.
    required_outer = bms_del_members(required_outer, outer_path->parent_rel->relids);
    // Code such as add_path_precheck tests a null pointer to recognise an unparameterised path, so
    // an empty set must be turned into null.
    if (bms_is_empty(required_outer)) {
        bms_free(required_outer);
        required_outer = nullptr;
    }
    return required_outer;
}

Bitmapset *calc_non_nestloop_required_outer(Path *outer_path, Path *inner_path)
{
    // Merge and hash joins do not rerun the inner side for each outer row, so they cannot pass it
    // values. Whatever either input needs has to come from outside the join.
    return bms_union(PATH_REQ_OUTER(outer_path), PATH_REQ_OUTER(inner_path));
}

namespace {

/* The head every join path shares; *restrict_clauses may be extended by the parameterisation. */
void fill_join_path(JoinPath *jpath, NodeTag pathtype, PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype,
                    SpecialJoinInfo *sjinfo, Path *outer_path, Path *inner_path, List *restrict_clauses,
                    List *pathkeys, Bitmapset *required_outer)
{
    jpath->path.pathtype = pathtype;
    jpath->path.parent_rel = joinrel;
    // The local list pointer may be replaced by this call, so it must run before the list is
    // stored in joinrestrictinfo. The caller's own variable does not change.
    jpath->path.path_param_info = get_joinrel_parampathinfo(root, joinrel, outer_path, inner_path, sjinfo,
                                                            required_outer, &restrict_clauses);
    jpath->path.pathkeys = pathkeys;
    jpath->jointype = jointype;
    jpath->outerjoinpath = outer_path;
    jpath->innerjoinpath = inner_path;
    jpath->joinrestrictinfo = restrict_clauses;
}

} // namespace

NestPath *create_nestloop_path(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype, JoinCostInfo *workspace,
                               SpecialJoinInfo *sjinfo, SemiAntiFactors *semifactors, Path *outer_path,
                               Path *inner_path, List *restrict_clauses, List *pathkeys,
                               Bitmapset *required_outer)
{
    NestPath *pathnode = makeNode(NestPath);
    Bitmapset *inner_req_outer = PATH_REQ_OUTER(inner_path);

    /*
     * A clause the parameterised inner path evaluates itself need not be
     * checked again at the join.
     */
    if (bms_overlap(inner_req_outer, outer_path->parent_rel->relids)) {
        // With the inner path over {2} needing {1}, clauses that can be evaluated in the inner
        // scan given {1,2} are dropped here and the rest are kept. This comes before
        // fill_join_path so that the path stores the shortened list. A new list is built, leaving
        // the caller's untouched.
        Bitmapset *inner_and_outer = bms_union(inner_path->parent_rel->relids, inner_req_outer);
        List *jclauses = NIL;
        ListItem *cell;
        foreach (cell, restrict_clauses) {
            RestrictInfo *rinfo = (RestrictInfo *) lfirst(cell);
            if (!join_clause_is_movable_into(rinfo, inner_path->parent_rel->relids, inner_and_outer))
                jclauses = lappend(jclauses, rinfo);
        }
        restrict_clauses = jclauses;
    }

    fill_join_path(&pathnode->jpath, T_NestLoop, root, joinrel, jointype, sjinfo, outer_path, inner_path,
                   restrict_clauses, pathkeys, required_outer);

    // Final costing takes the join clauses and inputs from the node, so the head must be filled
    // first. The workspace holds the caller's earlier cost work for this join.
    final_cost_nestloop(root, pathnode, workspace, sjinfo, semifactors);
    return pathnode;
}

MergePath *create_mergejoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype,
                                 JoinCostInfo *workspace, SpecialJoinInfo *sjinfo, Path *outer_path,
                                 Path *inner_path, List *restrict_clauses, List *pathkeys,
                                 Bitmapset *required_outer, List *mergeclauses, List *outersortkeys,
                                 List *innersortkeys)
{
    MergePath *pathnode = makeNode(MergePath);
    fill_join_path(&pathnode->jpath, T_MergeJoin, root, joinrel, jointype, sjinfo, outer_path, inner_path,
                   restrict_clauses, pathkeys, required_outer);
    // The merge clauses and the sort keys of both inputs have to be set before the final costing,
    // which gets them through the node alone.
    pathnode->path_mergeclauses = mergeclauses;
    pathnode->outersortkeys = outersortkeys;
    pathnode->innersortkeys = innersortkeys;

    final_cost_mergejoin(root, pathnode, workspace, sjinfo);
    return pathnode;
}

HashPath *create_hashjoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype, JoinCostInfo *workspace,
                               SpecialJoinInfo *sjinfo, SemiAntiFactors *semifactors, Path *outer_path,
                               Path *inner_path, List *restrict_clauses, Bitmapset *required_outer,
                               List *hashclauses)
{
    HashPath *pathnode = makeNode(HashPath);
    /* The output order of a hash join is not the outer order once it splits into batches. */
    fill_join_path(&pathnode->jpath, T_HashJoin, root, joinrel, jointype, sjinfo, outer_path, inner_path,
                   restrict_clauses, NIL, required_outer);
    // Set before the costing below, which is given the hash clauses in no other way.
    pathnode->path_hashclauses = hashclauses;

    final_cost_hashjoin(root, pathnode, workspace, sjinfo, semifactors);
    return pathnode;
}

/* ---- re-parameterisation ---- */

Path *reparameterize_path(PlannerInfo *root, Path *path, Bitmapset *required_outer, double loop_count)
{
    RelOptInfo *rel = path->parent_rel;

    // A path can be made to depend on more relations but not on fewer, because its own clauses may
    // use values from those it needs now.
    if (!bms_is_subset(PATH_REQ_OUTER(path), required_outer))
        return nullptr;
    switch (path->pathtype) {
    case T_SeqScan:
        return create_seqscan_path(root, rel, required_outer);
    case T_IndexScan:
    case T_IndexOnlyScan: {
        IndexPath *ipath = (IndexPath *) path;
        // A flat copy avoids expanding the index clauses again. The copy shares all its lists with
        // the original, so neither may modify them; just the parameterisation and the costs are
        // renewed.
        IndexPath *newpath = makeNode(IndexPath);
        *newpath = *ipath;
        newpath->path.path_param_info = get_baserel_parampathinfo(root, rel, required_outer);
        cost_index(newpath, root, loop_count);
        return (Path *) newpath;
    }
    case T_BitmapHeapScan: {
        BitmapHeapPath *bpath = (BitmapHeapPath *) path;
        return (Path *) create_bitmap_heap_path(root, rel, bpath->bitmapqual, required_outer, loop_count);
    }
    case T_SubqueryScan:
        return create_subqueryscan_path(root, rel, path->pathkeys, required_outer);
    // Joins, appends and the other kinds end up here and give null, so a caller needs a fallback
    // for them.
    default:
        break;
    }
    return nullptr;
}
