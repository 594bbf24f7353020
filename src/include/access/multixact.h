/*
 * Multixacts: several transactions sharing a row lock.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

/* Bytes of shared memory this subsystem needs. */
Size MultiXactShmemSize();
/* Creates or attaches its shared structures. */
void MultiXactShmemInit();

/* Some member of the multixact is still running. */
bool MultiXactIdIsRunning(MultiXactId multi);
/* TODO(standin:multixact): what MultiXactIdIsRunning answers, set by a test fixture. */
extern MultiXactId StandinRunningMultiXact;

/* The next multixact and member offset a checkpoint records (shutdown: no multixact is still being made). */
void MultiXactGetCheckptMulti(bool is_shutdown, MultiXactId *nextMulti, MultiXactOffset *nextMultiOffset);
/* Flushes the multixact page caches at a checkpoint, and at shutdown. */
void CheckPointMultiXact();
void ShutdownMultiXact();
/* Replay sets the counters from a checkpoint (Set), or only moves them forward (Advance). */
void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset);
void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset);

struct XLogRecordHeader;
/* Replay of one MultiXact record (resource manager 6), given the position past its end. */
void multixact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a MultiXact record to buf. */
void multixact_desc(StringInfo buf, uint8 xl_info, char *rec);
