/*
 * Preprocessing of a query level before paths are built: normalisation of
 * qualifications (factoring out what all arms of an OR share, pushing NOT
 * down) and completion of INSERT/UPDATE target lists with their junk columns.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "nodes/relation.h"

/* prepqual.cpp */

/* The normalised qualification (a null one stays null); expects AND/OR already flat. */
Expr *canonicalize_qual(Expr *qual);
/* An expression equivalent to NOT node, with the negation pushed down where possible. */
Node *negate_clause(Node *node);
/* The list with nested AND (OR) arguments spliced in, recursively. */
List *pull_ands(List *andlist);
List *pull_ors(List *orlist);

/* preptlist.cpp */

/* The level's target list completed for its command, with the row-mark and RETURNING junk columns. */
List *preprocess_targetlist(PlannerInfo *root, List *tlist);
/* One entry per column of the result relation (missing ones filled), junk entries after. */
List *expand_targetlist(List *tlist, int command_type, Index result_relation, List *range_table);
/* The row mark whose rti is rtindex, or null. */
PlanRowMark *get_plan_rowmark(List *rowmarks, Index rtindex);

/* prepjointree.cpp */

/* The base relations (range-table indexes) below the join whose range-table index is joinrelid. */
Bitmapset *get_relids_for_join(PlannerInfo *root, int joinrelid);
