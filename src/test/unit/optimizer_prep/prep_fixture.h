// Shared helpers of the preprocessing tests: a PlannerInfo over an analysed
// query (as the planner makes it for the top level) and a compact text of a
// join tree. Used inside Template1 bodies.
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/relation.h"

#include <string>

namespace prepfix {

// The top-level planning state of the rewritten query of sql (no planning done).
PlannerInfo *root_of(const char *sql);

// The join-tree preprocessing of one level as the planner runs it: sub-links,
// set-returning functions, sub-queries, a top-level UNION ALL, then outer
// joins when the tree still has any.
void preprocess_jointree(PlannerInfo *root);

// A join tree in short: entries by alias ("*" for a UNION ALL append relation),
// "[a, b]" for a FROM list, "(a LEFT b)" for a join; " ?" after a list or
// join with conditions, " ?sublink" when they still hold a sub-link.
std::string jointree_text(PlannerInfo *root);

// "(parent>child ...)" of the append relations.
std::string appendrels_text(PlannerInfo *root);

} // namespace prepfix
