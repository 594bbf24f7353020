/*
 * Assignment of transaction ids and object ids from the shared counters.
 *
 * TODO(standin:xact): xid and OID assignment with the wraparound limits;
 * so far only the shared record exists.
 */
#include "corvex.h"

#include "access/transam.h"

XidOidCounters *ShmemVariableCache = nullptr;
