/*
 * The subtransaction parent log: for every subtransaction xid, the xid of
 * its parent, on a shared page cache under qx_subtrans. Needed only while
 * the transactions involved may run: not logged, not fsynced, and zeroed at
 * every start.
 */
#pragma once

#include "c.h"

/* Records parent as xid's parent; caller holds no cache lock. */
void SubTransSetParent(TransactionId xid, TransactionId parent, bool overwriteOK);
/* xid's parent; 0 for the special ids or when none is recorded. */
TransactionId SubTransGetParent(TransactionId xid);
/* xid's top-level transaction, or the first ancestor older than TransactionXmin. */
TransactionId SubTransGetTopmostTransaction(TransactionId xid);

/* Bytes of shared memory this subsystem needs. */
Size SUBTRANSShmemSize();
/* Creates or attaches its shared structures. */
void SUBTRANSShmemInit();
/* Cluster creation: page 0, written at once. */
void BootStrapSUBTRANS();
/* Start-up: zeroes the pages from oldestActiveXID's to the shared next xid's. */
void StartupSUBTRANS(TransactionId oldestActiveXID);
void ShutdownSUBTRANS();
void CheckPointSUBTRANS();
/* Zeroes a new page when newestXact is the first of one; caller holds XidCounterLock. */
void ExtendSUBTRANS(TransactionId newestXact);
/* Removes the segments before the one of oldestXact. */
void TruncateSUBTRANS(TransactionId oldestXact);
