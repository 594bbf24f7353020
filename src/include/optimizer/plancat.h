/*
 * What the planner learns of a relation from its storage and catalog rows:
 * the column range, sizes and usable indexes of a base relation, the data
 * width of a table, constraint exclusion, the physical target list, and the
 * calls of operators' selectivity estimators. Called while planning, inside
 * the caller's transaction, with the tables already locked.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "storage/block.h"
#include "utils/rel.h"

/* Values of constraint_exclusion. */
enum ConstraintExclusionType : int32 {
    CONSTRAINT_EXCLUSION_OFF = 0,
    CONSTRAINT_EXCLUSION_ON = 1,
    CONSTRAINT_EXCLUSION_PARTITION = 2, /* only for inheritance children (the default) */
};
#include "guc_vars/optimizer/plancat.h"

/* Called at the end of get_relation_info; may change the estimates and the index list. */
using get_relation_info_hook_type = void (*)(PlannerInfo *root, Oid relationObjectId, bool inhparent,
                                             RelOptInfo *rel);
extern get_relation_info_hook_type get_relation_info_hook;

/* Fills rel's column range, size estimates and index list from the (already locked) table. */
void get_relation_info(PlannerInfo *root, Oid relationObjectId, bool inhparent, RelOptInfo *rel);

/*
 * The relation's current size: pages, tuples and the fraction of all-visible
 * pages. attr_widths, when given, is indexed by column number and caches the
 * column widths the density estimate needs.
 */
void estimate_rel_size(Relation rel, int32 *attr_widths, BlockNumber *pages, double *tuples, double *allvisfrac);

/* The average width in bytes of a stored row's data, from statistics or the column types. */
int32 get_relation_data_width(Oid relid, int32 *attr_widths);

/* True when rel provably yields no rows: contradictory restrictions, or restrictions its constraints refute. */
bool relation_excluded_by_constraints(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte);

/* One TargetEntry per stored column of rel, or NIL when a whole stored row cannot be returned as it is. */
List *build_physical_tlist(PlannerInfo *root, RelOptInfo *rel);

/* The operator's restriction estimate for args (0.5 without an estimator). */
double restriction_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid, int varRelid);
/* The operator's join estimate for args (0.5 without an estimator). */
double join_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid, JoinKind jointype,
                        SpecialJoinInfo *sjinfo);

/* Whether some proven unique single-column index of rel is on column attno. */
bool has_unique_index(RelOptInfo *rel, int16 attno);
