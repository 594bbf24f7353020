/*
 * The shared counters from which transaction ids and object ids are handed
 * out, with the wraparound limits derived from the oldest frozen horizon.
 */
#pragma once

#include "c.h"

/* One record in shared memory, allocated zeroed at start-up. */
struct XidOidCounters {
    Oid oidCounter;                 /* next OID to hand out (OidCounterLock) */
    uint32 oidsPrelogged;           /* OIDs left before a new next-OID record */
    TransactionId xidCounter;       /* next xid to assign (XidCounterLock) */
    TransactionId frozenHorizonXid; /* oldest frozen-xid horizon of all databases */
    TransactionId xidVacuumLimit;   /* from here on autovacuum is forced */
    TransactionId xidWarningLimit;  /* from here on every assignment warns */
    TransactionId xidRefuseLimit;   /* from here on assignment fails */
    TransactionId xidWrapPoint;     /* where data loss would begin */
    Oid frozenHorizonDatabase;      /* database holding frozenHorizonXid */
    TransactionId latestCompletedXid; /* newest ended xid (ProcTableLock) */
};

/* The shared record; set while shared memory is built, inherited by children. */
extern XidOidCounters *ShmemVariableCache;
