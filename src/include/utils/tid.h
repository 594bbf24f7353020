/*
 * Tuple identifiers of the session: the position of the row the session
 * changed last, kept for the current-tid functions. Backend-local.
 */
#pragma once

#include "storage/itemptr.h"

/* Records tid as the session's last changed row; the executor calls it after each counted insert. */
void setLastTid(const ItemPointerData *tid);
/* The row recorded last (block 0, line 0 before any). */
ItemPointerData GetLastTid();
