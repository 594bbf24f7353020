/*
 * Multixact ids and their members.
 *
 * TODO(standin:xact): the multixact counters and page caches; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/multixact.h"

Size MultiXactShmemSize()
{
    return 0;
}

void MultiXactShmemInit() {}

/* TODO(standin:multixact): the members' status; until then one multixact set by tests runs. */
MultiXactId StandinRunningMultiXact = 0;

bool MultiXactIdIsRunning(MultiXactId multi)
{
    return multi != 0 && multi == StandinRunningMultiXact;
}

/*
 * TODO(standin:multixact): the counters and page caches at checkpoints; until
 * then a checkpoint records the first multixact and there is nothing to flush.
 */
void MultiXactGetCheckptMulti(bool, MultiXactId *nextMulti, MultiXactOffset *nextMultiOffset)
{
    *nextMulti = 1;
    *nextMultiOffset = 0;
}

void CheckPointMultiXact() {}

void ShutdownMultiXact() {}

void MultiXactSetNextMXact(MultiXactId, MultiXactOffset) {}

void MultiXactAdvanceNextMXact(MultiXactId, MultiXactOffset) {}

/*
 * TODO(standin:multixact): replay and description of MultiXact records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void multixact_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "multixact_redo: replay of MultiXact records is not implemented");
}

void multixact_desc(StringInfo, uint8, char *)
{
}
