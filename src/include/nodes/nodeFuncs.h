/*
 * Generic properties of expression nodes.
 *
 * TODO(standin): the node subsystem's full versions cover every expression
 * kind; these know the kinds in nodes/primnodes.h.
 */
#pragma once

#include "nodes/primnodes.h"

/* The node's result type; raises for kinds it does not know. */
Oid exprType(const Node *expr);
/* The input collation of a call node, 0 for other nodes. */
Oid exprInputCollation(const Node *expr);
