/*
 * Transformation of utility statements that carry expressions or nested
 * statements, before they are executed: CREATE TABLE (into the statements
 * that create its sequences, the table, its indexes and its follow-ups),
 * CREATE INDEX (its expressions and predicate), ALTER TABLE (new columns
 * and constraints), CREATE SCHEMA (its elements in execution order) and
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
 * The ordered list of utility statements that carry out an ALTER TABLE: the
 * sequences of new serial columns, the ALTER TABLE with its new columns,
 * indexes and constraints as subcommands, and the follow-ups; empty for IF
 * EXISTS on a missing relation. Ownership is checked before the relation is
 * locked (AccessExclusiveLock, kept).
 */
List *transformAlterTableStmt(AlterTableStmt *stmt, const char *queryString);

/*
 * A copy of the CREATE INDEX with its expressions and predicate analysed
 * against its table, which stays locked (ShareLock, or
 * ShareUpdateExclusiveLock for CONCURRENTLY) to the end of the transaction.
 */
IndexStmt *transformIndexStmt(IndexStmt *stmt, const char *queryString);

/*
 * The element statements of a CREATE SCHEMA in the order they must run:
 * sequences, tables, views, indexes, triggers, grants (each kind in the
 * order written), each bound to the new schema. ERROR 42P15 for an element
 * naming another schema.
 */
List *transformCreateSchemaStmt(CreateSchemaStmt *stmt);

/*
 * Analyses the rule's condition and actions against its relation (opened
 * with AccessExclusiveLock, kept); *actions gets the list of Query, *whereClause
 * the condition or null.
 */
void transformRuleStmt(RuleStmt *stmt, const char *queryString, List **actions, Node **whereClause);
