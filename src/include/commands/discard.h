/*
 * DISCARD: reset the session's state.
 */
#pragma once

#include "c.h"

struct DiscardStmt;

/* DISCARD ALL, PLANS or TEMP; isTopLevel as the utility dispatch gives it. */
void DiscardCommand(DiscardStmt *stmt, bool isTopLevel);
