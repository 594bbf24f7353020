/*
 * Replay of B-tree WAL records, and the completion at the end of recovery
 * of the page splits and deletions a crash left half done.
 */
#include "corvex.h"

#include "access/nbtree.h"

/*
 * TODO(standin:nbtree): replay and description of Btree records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void btree_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "btree_redo: replay of Btree records is not implemented");
}

void btree_desc(StringInfo, uint8, char *)
{
}

void btree_xlog_startup()
{
}

void btree_xlog_cleanup()
{
}

bool btree_safe_restartpoint()
{
    return true;
}
