/*
 * The large-object SQL functions and the descriptors they keep open for
 * the transaction.
 */
#pragma once

#include "c.h"

/* Closes (commit) or forgets (abort) the descriptors opened by the ending level. */
void AtEOXact_LargeObject(bool isCommit);
void AtEOSubXact_LargeObject(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);
