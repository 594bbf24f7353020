/*
 * Path nodes: constructors of the candidate paths and the dominance rules
 * that keep or discard them.
 */
#include "corvex.h"

#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"

/* TODO(standin:pathnode): the dominance rules; until then every offered path is kept. */
void add_path(RelOptInfo *parent_rel, Path *new_path)
{
    parent_rel->pathlist = lappend(parent_rel->pathlist, new_path);
}

/* TODO(standin:pathnode): the path constructors as the path module defines them. */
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
    pathnode->indexinfo = index;
    pathnode->indexclauses = indexclauses;
    expand_indexqual_conditions(index, indexclauses, indexclausecols, &pathnode->indexquals,
                                &pathnode->indexqualcols);
    pathnode->indexorderbys = indexorderbys;
    pathnode->indexorderbycols = indexorderbycols;
    pathnode->indexscandir = indexscandir;
    cost_index(pathnode, root, loop_count);
    return pathnode;
}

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
