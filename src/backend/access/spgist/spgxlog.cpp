/*
 * Replay of SP-GiST WAL records.
 */
#include "corvex.h"

#include "access/spgist.h"

/*
 * TODO(standin:spgist): replay and description of SPGist records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void spg_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "spg_redo: replay of SPGist records is not implemented");
}

void spg_desc(StringInfo, uint8, char *)
{
}

void spg_xlog_startup()
{
}

void spg_xlog_cleanup()
{
}
