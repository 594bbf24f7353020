/*
 * The heap access method and the replay of its WAL records.
 */
#include "corvex.h"

#include "access/heapam.h"

/*
 * TODO(standin:heapam): replay and description of Heap2 and Heap records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void heap2_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "heap2_redo: replay of Heap2 records is not implemented");
}

void heap2_desc(StringInfo, uint8, char *)
{
}

void heap_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "heap_redo: replay of Heap records is not implemented");
}

void heap_desc(StringInfo, uint8, char *)
{
}
