/*
 * Running portals: what the result columns of a portal or a statement are.
 */
#pragma once

#include "utils/portal.h"

struct List;
struct Node;

/* The target list describing the portal's result columns, or an empty list. */
List *FetchPortalTargetList(Portal portal);
/* The target list describing a statement's result columns, or an empty list. */
List *FetchStatementTargetList(Node *stmt);
