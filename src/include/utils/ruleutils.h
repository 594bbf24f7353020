/*
 * Deparsing services: turning stored node trees back into SQL text, and the
 * system's general identifier quoting that object descriptions, EXPLAIN,
 * generated queries and the configuration writer use.
 */
#pragma once

#include "c.h"

/* The quote_all_identifiers parameter: quote every identifier when on. */
#include "guc_vars/utils/ruleutils.h"

/*
 * Returns ident itself (the same pointer) when it needs no quotes: it
 * begins with a lower-case ASCII letter or '_', holds only those and ASCII
 * digits, is no keyword other than an unreserved one, and
 * quote_all_identifiers is off. Otherwise returns a new string (current
 * memory context, owned by the caller) in double quotes with each inner
 * double quote doubled. Never fails except for lack of memory.
 */
const char *quote_identifier(const char *ident);

/* schema.name with each part quoted as needed; the name alone without a schema (new string). */
char *quote_qualified_identifier(const char *qualifier, const char *ident);
/* A collation's name, qualified when its schema is not on the search path. */
char *generate_collation_name(Oid collid);

struct Node;
struct List;
struct StringInfoData;
struct PlanNodeState;

/*
 * Appends val as a string literal that reads back the same under either
 * standard_conforming_strings setting: E'...' with doubled backslashes when
 * it holds a backslash, '...' otherwise; single quotes are doubled.
 */
void simple_quote_literal(StringInfoData *buf, const char *val);

/* An index's key-column list as text ("a, (b + 1)"), in CurrentMemoryContext; flags 3 when pretty. */
char *qx_get_indexdef_columns(Oid indexrelid, bool pretty);
/* The full CREATE INDEX command with its tablespace clause (new string). */
char *qx_get_indexdef_string(Oid indexrelid);
/* "ALTER TABLE ONLY t ADD CONSTRAINT c " and the constraint clause (new string). */
char *qx_get_constraintdef_string(Oid constraintId);

/* The naming context for deparse_expression of an expression over one relation's columns. */
List *deparse_context_for(const char *aliasname, Oid relid);
/*
 * The naming context for an expression of a plan node: planstate is the
 * node's executor state, ancestors the states above it (nearest first),
 * rtable the planned statement's range table. Lists are not copied.
 */
List *deparse_context_for_planstate(PlanNodeState *planstate, List *ancestors, List *rtable);
/* The SQL text of a stored expression (new string in the current context). */
char *deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit);
/* As deparse_expression with pretty flags (1 parentheses, 2 indentation) and a start indent. */
char *deparse_expression_pretty(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit, int prettyFlags,
                                int startIndent);

/* Pretty flags of the deparser. */
constexpr int PRETTYFLAG_PAREN = 1;
constexpr int PRETTYFLAG_INDENT = 2;
