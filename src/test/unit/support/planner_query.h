// Planning from SQL text on real catalogs: the text goes through the raw
// parser, parse_analyze and QueryRewrite, then through the planner. Runs
// inside a Template1 body (a backend with a transaction open); results are
// made in the current memory context and errors propagate (attempt() of
// child_report.h turns one into a line).
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/relation.h"

#include <string>

// The rewritten query of the first statement of sql (the first one when
// rewriting gives several; internal error when it gives none).
Query *planner_query_of(const char *sql);

// The PlannedStmt of the first query of the first statement of sql.
PlannedStmt *plan_statement(const char *sql, int cursorOptions = 0);

// nodeToString of plan_statement's planTree, or "ERROR <sqlstate> <message> / <detail>".
std::string plan_text(const char *sql, int cursorOptions = 0);

// The top level planned alone (subquery_planner with a fresh PlannerGlobal,
// no enclosing level, all rows): its PlannerInfo, with its plan (references
// not yet fixed) in *plan when given.
PlannerInfo *plan_query_level(const char *sql, Plan **plan = nullptr, double tuple_fraction = 0.0);
