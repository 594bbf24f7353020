/*
 * Hash-index scans registered with resource owners, and the replay entry
 * points of the hash resource manager (hash indexes write no WAL records).
 *
 * TODO(standin:hash): the hash index access method keeps the list of its
 * open scans; none is registered yet.
 */
#include "corvex.h"

#include "access/hash.h"

void ReleaseResources_hash()
{
}

void hash_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "hash_redo: unimplemented");
}

void hash_desc(StringInfo, uint8, char *)
{
}
