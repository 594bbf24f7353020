/*
 * Running portals: what the result columns of a portal or a statement are.
 */
#pragma once

#include "utils/portal.h"

struct List;
struct Node;

/* How a portal would run this list of planned statements, analysed queries and utility statements. */
PortalRunStrategy ChoosePortalStrategy(List *stmts);
/* The statement that sets the command tag: the first tag-setting one, or a lone utility statement; else null. */
Node *PortalListGetPrimaryStmt(List *stmts);

/* The target list describing the portal's result columns, or an empty list. */
List *FetchPortalTargetList(Portal portal);
/* The target list describing a statement's result columns, or an empty list. */
List *FetchStatementTargetList(Node *stmt);
