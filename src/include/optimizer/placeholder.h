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
/* A new place-holder over expr for the relations phrels, with the next identifier of the planner call. */
PlaceHolderVar *make_placeholder_expr(PlannerInfo *root, Expr *expr, Bitmapset *phrels);
/* Records the place-holders of the join tree's conditions (nothing when the call has made none). */
void find_placeholders_in_jointree(PlannerInfo *root);
/* Adds relids to where phinfo may be needed, and phinfo's own relations to its nested place-holders'. */
void mark_placeholder_maybe_needed(PlannerInfo *root, PlaceHolderInfo *phinfo, Bitmapset *relids);
/* Raises the evaluation levels of place-holders above new_sjinfo where it could null their inputs. */
void update_placeholder_eval_levels(PlannerInfo *root, SpecialJoinInfo *new_sjinfo);
/* The inputs of place-holders evaluated at joins are needed at those joins. */
void fix_placeholder_input_needed_levels(PlannerInfo *root);
/* Adds to each base relation the place-holders it evaluates that are needed above it. */
void add_placeholders_to_base_rels(PlannerInfo *root);
