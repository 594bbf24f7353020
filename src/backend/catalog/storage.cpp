/*
 * Relation files created, dropped and truncated by the catalog code, and the
 * replay of their WAL records.
 */
#include "corvex.h"

#include "catalog/storage.h"
#include "storage/relfilenode.h"

/*
 * TODO(standin:smgr): replay and description of Storage records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void smgr_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "smgr_redo: replay of Storage records is not implemented");
}

void smgr_desc(StringInfo, uint8, char *)
{
}

/* TODO(standin:smgr): the pending-deletion list; until relations are created and dropped in transactions, empty. */
void smgrDoPendingDeletes(bool) {}

int smgrGetPendingDeletes(bool, RelFileNode **ptr)
{
    *ptr = nullptr;
    return 0;
}

void AtSubCommit_smgr() {}
void AtSubAbort_smgr() {}

/* TODO(standin:smgr): with the pending-deletion list this removes the node's entries; the list is empty until then. */
void RelationPreserveStorage(RelFileNode, bool) {}
