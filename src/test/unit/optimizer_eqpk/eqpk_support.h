// Helpers of the equivalence-class and path-key tests: a query level taken
// apart from SQL text up to its canonical path keys (the opening of the
// query planner), and compact texts of classes, clauses and key lists.
// Everything runs inside a template1 backend with a transaction open.
#pragma once

#include "corvex.h"

#include "nodes/relation.h"

#include <string>

namespace eqpk {

// The first query of sql planned up to canonical path keys: relations
// built, join tree taken apart, outer-join clauses reconsidered, implied
// equalities generated; query_pathkeys from ORDER BY (as the grouping
// planner makes them, non-canonical) canonicalised.
PlannerInfo *classes_of(const char *sql);
// The same before the implied equalities are generated (classes complete, nothing derived).
PlannerInfo *classes_before_generation(const char *sql);

// An expression as short text: t.c1, 42, (t.c1 = u.c1), COALESCE(..).
std::string expr_text(PlannerInfo *root, const Node *node);

// A class as its members in order, e.g. "[a.c1 b.c1 42]"; child members marked "child:".
std::string eclass_text(PlannerInfo *root, const EquivalenceClass *ec);
// Every live class of the level, separated by spaces.
std::string eclasses_text(PlannerInfo *root);
// The bare clauses of a RestrictInfo list, e.g. "(a.c1 = 42) (b.c1 = 42)".
std::string clauses_text(PlannerInfo *root, const List *rinfos);
// The base relation of the range-table entry with that alias.
RelOptInfo *rel_named(PlannerInfo *root, const char *alias);
// A key list as its classes' first members with direction, e.g. "(a.c1 asc, b.c2 desc)".
std::string pathkeys_text(PlannerInfo *root, const List *pathkeys);

} // namespace eqpk
