/*
 * Cursor commands' side of portals: the cleanup every portal runs before it
 * goes away, and the materialisation of held cursors at commit.
 */
#pragma once

#include "utils/portal.h"

/* Shuts down a one-query portal's executor; nothing for a failed portal. */
void PortalCleanup(Portal portal);
/* Runs a held cursor's query into its hold store and keeps its position. */
void PersistHoldablePortal(Portal portal);
