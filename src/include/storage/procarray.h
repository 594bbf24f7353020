/*
 * The proc array: the running processes whose transactions snapshots must
 * see, and lookups of process slots by process id.
 */
#pragma once

#include "c.h"

struct QXPROC;

/* The xmin this process advertises for its current transaction (0: none). */
extern TransactionId TransactionXmin;

Size ProcArrayShmemSize();
void CreateSharedProcArray();
/* Publishes proc in the array / removes it (latestXid 0 when it had no xid). */
void ProcArrayAdd(QXPROC *proc);
void ProcArrayRemove(QXPROC *proc, TransactionId latestXid);
/* The slot of the process with that pid, or null. */
QXPROC *BackendPidGetProc(int pid);
