/*
 * Restriction clauses: wrapping qualification clauses in RestrictInfos
 * (OR clauses get wrapped arms too) and taking the bare clauses back out of
 * lists of them. Used throughout the planner; everything is allocated in the
 * current memory context.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"

/*
 * A new RestrictInfo for one member of an implicit AND (never an AND itself);
 * an empty required_relids means "the clause's own relations". The clause is
 * kept, not copied.
 */
RestrictInfo *make_restrictinfo(Expr *clause, bool is_pushed_down, bool outerjoin_delayed, bool pseudoconstant,
                                Bitmapset *required_relids, Bitmapset *outer_relids, Bitmapset *nullable_relids);
/* The conditions a bitmap path tree (IndexPath, BitmapAndPath, BitmapOrPath) enforces, as RestrictInfos. */
List *make_restrictinfo_from_bitmapqual(Path *bitmapqual, bool is_pushed_down, bool include_predicates);
/* Pushed-down, undelayed RestrictInfos of bare clauses; notes pseudo-constant ones in root. */
List *make_restrictinfos_from_actual_clauses(PlannerInfo *root, List *clause_list);

/* The wrapper holds an OR clause with wrapped arms. */
bool restriction_is_or_clause(const RestrictInfo *restrictinfo);
/* The bare clauses of a RestrictInfo list, in order (new list, clauses shared). */
List *get_actual_clauses(List *restrictinfo_list);
List *get_all_actual_clauses(List *restrictinfo_list);
/* The bare clauses of the members whose pseudoconstant flag equals the argument. */
List *extract_actual_clauses(List *restrictinfo_list, bool pseudoconstant);
/* Splits into an outer join's own clauses and pushed-down ones (pseudo-constant pushed-down ones go nowhere). */
void extract_actual_join_clauses(List *restrictinfo_list, List **joinquals, List **otherquals);

/* Whether a join clause may be evaluated at a scan of base relation baserelid. */
bool join_clause_is_movable_to(const RestrictInfo *rinfo, uint32 baserelid);
/* Whether a join clause may be evaluated at the relation currentrelids given outer relations. */
bool join_clause_is_movable_into(const RestrictInfo *rinfo, const Bitmapset *currentrelids,
                                 const Bitmapset *current_and_outer);
