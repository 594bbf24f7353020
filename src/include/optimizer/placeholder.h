/*
 * Place-holder expressions of the planner: the per-identifier information
 * records and where their values are evaluated and needed.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"

/* The record of phv's identifier; made when missing only with create_new_ph (else an internal error). */
PlaceHolderInfo *find_placeholder_info(PlannerInfo *root, PlaceHolderVar *phv, bool create_new_ph);
/* Adds to joinrel the place-holders evaluated within it and needed above it. */
void add_placeholders_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel);

/* A new PlaceHolderVar of expr evaluated at phrels, with the next identifier of the planner run. */
PlaceHolderVar *make_placeholder_expr(PlannerInfo *root, Expr *expr, Bitmapset *phrels);
