/*
 * Deparsing services: turning stored node trees back into SQL text, and the
 * system's general identifier quoting that object descriptions, EXPLAIN,
 * generated queries and the configuration writer use.
 */
#pragma once

#include "c.h"

/* The quote_all_identifiers parameter: quote every identifier when on. */
extern bool quote_all_identifiers;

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

/* An index's key-column list as text ("a, b"), in CurrentMemoryContext. */
char *qx_get_indexdef_columns(Oid indexrelid, bool pretty);

struct Node;
struct List;
/* The naming context for deparse_expression of an expression over one relation's columns. */
List *deparse_context_for(const char *aliasname, Oid relid);
/* The SQL text of a stored expression (new string in the current context). */
char *deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit);
