/*
 * Predicate locks of serializable transactions.
 */
#pragma once

#include "c.h"

/* Releases the top-level transaction's predicate locks at its end. */
void ReleasePredicateLocks(bool isCommit);
