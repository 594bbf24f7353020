/*
 * Sequence generators and the replay of their WAL records.
 */
#include "corvex.h"

#include "commands/sequence.h"

/*
 * TODO(standin:sequence): replay and description of Sequence records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void seq_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "seq_redo: replay of Sequence records is not implemented");
}

void seq_desc(StringInfo, uint8, char *)
{
}
