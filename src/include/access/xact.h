/*
 * Transaction state as other subsystems ask about it.
 */
#pragma once

#include "c.h"

#define InvalidTransactionId ((TransactionId) 0)

/* The top-level transaction's identifier, or 0 when none has been assigned. */
TransactionId GetTopTransactionIdIfAny();
