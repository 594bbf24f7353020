/*
 * The subtransaction parent log on a shared page cache.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size SUBTRANSShmemSize();
/* Creates or attaches its shared structures. */
void SUBTRANSShmemInit();

/* Records xid's parent. */
void SubTransSetParent(TransactionId xid, TransactionId parent, bool overwriteOK);
/* xid's parent, 0 when none is recorded. */
TransactionId SubTransGetParent(TransactionId xid);
/* The top-level xid of xid, or its first ancestor that precedes TransactionXmin. */
TransactionId SubTransGetTopmostTransaction(TransactionId xid);
