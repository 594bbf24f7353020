/*
 * Replay of GiST WAL records.
 */
#include "corvex.h"

#include "access/gist_private.h"

/*
 * TODO(standin:gist): replay and description of Gist records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void gist_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "gist_redo: replay of Gist records is not implemented");
}

void gist_desc(StringInfo, uint8, char *)
{
}

void gist_xlog_startup()
{
}

void gist_xlog_cleanup()
{
}
