/*
 * Transformation of utility statements that carry expressions or nested
 * statements, before they are executed: CREATE TABLE (into the statements
 * that create its sequences, the table, its indexes and its follow-ups) and
 * CREATE RULE (its condition and actions, with the rule's OLD and NEW
 * placeholders).
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"

/*
 * The ordered list of utility statements that carry out a CREATE TABLE or
 * CREATE FOREIGN TABLE: the sequences of serial columns, the reduced CREATE
 * statement, its index statements and follow-ups. The caller's tree is not
 * changed; the result is empty for IF NOT EXISTS on an existing relation.
 * Nothing is created here.
 */
List *transformCreateStmt(CreateStmt *stmt, const char *queryString);

/*
 * Analyses the rule's condition and actions against its relation (opened
 * with AccessExclusiveLock, kept); *actions gets the list of Query, *whereClause
 * the condition or null.
 */
void transformRuleStmt(RuleStmt *stmt, const char *queryString, List **actions, Node **whereClause);
