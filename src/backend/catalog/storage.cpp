/*
 * Relation files created, dropped and truncated by the catalog code, and the
 * replay of their WAL records.
 */
#include "corvex.h"

#include "catalog/storage.h"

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
