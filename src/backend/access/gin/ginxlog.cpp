/*
 * Replay of GIN WAL records, and the completion at the end of recovery of
 * the splits whose parent entry was never logged.
 */
#include "corvex.h"

#include "access/gin.h"

/*
 * TODO(standin:gin): replay and description of Gin records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void gin_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "gin_redo: replay of Gin records is not implemented");
}

void gin_desc(StringInfo, uint8, char *)
{
}

void gin_xlog_startup()
{
}

void gin_xlog_cleanup()
{
}

bool gin_safe_restartpoint()
{
    return true;
}
