/*
 * Cursor commands (DECLARE, FETCH, MOVE, CLOSE) and the cursor side of
 * portals: the cleanup every portal runs before it goes away, and the
 * materialisation of held cursors at commit.
 */
#pragma once

#include "utils/portal.h"

#include "nodes/params.h"

struct PlannedStmt;
struct FetchStmt;
struct DestReceiver;

/* DECLARE CURSOR: stmt is the planned SELECT whose utility field holds the declaration. */
void PerformCursorOpen(PlannedStmt *stmt, ParamList params, const char *queryString, bool isTopLevel);
/* FETCH or MOVE; completionTag (may be null) receives "FETCH n" or "MOVE n". */
void PerformPortalFetch(FetchStmt *stmt, DestReceiver *dest, char *completionTag);
/* CLOSE name; a null name closes every cursor that is not running. */
void PerformPortalClose(const char *name);
/* Shuts down a one-query portal's executor; nothing for a failed portal. */
void PortalCleanup(Portal portal);
/* Runs a held cursor's query into its hold store (which exists) and keeps its position. */
void PersistHoldablePortal(Portal portal);
