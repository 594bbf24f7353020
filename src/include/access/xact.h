/*
 * Transaction state as other subsystems ask about it.
 */
#pragma once

#include "c.h"

/* Nesting level of the current (sub)transaction: 1 at top level. */
int GetCurrentTransactionNestLevel();
