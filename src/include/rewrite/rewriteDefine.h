/*
 * Rule definition and storage: CREATE RULE and the rule of CREATE VIEW
 * checked and written into qx_rewrite (a table may become a view), rules
 * enabled and disabled, and the rule owner stamped into loaded rule queries.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "nodes/parsenodes.h"
#include "utils/rel.h"

/* The states of ev_enabled. */
#define RULE_FIRES_ON_ORIGIN 'O'
#define RULE_FIRES_ALWAYS 'A'
#define RULE_FIRES_ON_REPLICA 'R'
#define RULE_DISABLED 'D'

/* The name of a view's ON SELECT rule. */
#define ViewSelectRuleName "_RETURN"

/* CREATE RULE; queryString is the statement text for error positions. */
void DefineRule(RuleStmt *stmt, const char *queryString);

/* Checks and stores one rule (event_qual and actions analysed); takes AccessExclusiveLock on the relation. */
void DefineQueryRewrite(const char *rulename, Oid event_relid, Node *event_qual, CommandType event_type,
                        bool is_instead, bool replace, List *action);

/* Writes (or with replace, rewrites) the rule's qx_rewrite row and its dependencies; its OID. */
Oid InsertRule(const char *rulname, int evtype, Oid eventrel_oid, int16 evslot_index, bool evinstead,
               Node *event_qual, List *action, bool replace);

/* Whether a SELECT rule's target list or a RETURNING list matches the relation's columns; errors otherwise. */
void checkRuleResultList(List *targetList, TupleDesc resultDesc, bool isSelect);

/* ALTER TABLE ... ENABLE/DISABLE RULE: fires_when is one of the RULE_* states. */
void EnableDisableRule(Relation rel, const char *rulename, char fires_when);

/* Sets checkAsUser of every relation entry of every Query in node (in place). */
void setRuleCheckAsUser(Node *node, Oid userid);
