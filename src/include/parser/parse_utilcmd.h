/*
 * Transformation of utility statements that carry expressions or nested
 * statements, before they are executed: CREATE RULE (its condition and
 * actions, with the rule's OLD and NEW placeholders).
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"

/*
 * Analyses the rule's condition and actions against its relation (opened
 * with AccessExclusiveLock, kept); *actions gets the list of Query, *whereClause
 * the condition or null.
 */
void transformRuleStmt(RuleStmt *stmt, const char *queryString, List **actions, Node **whereClause);
