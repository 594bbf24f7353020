/*
 * Database creation and removal, and the replay of their WAL records.
 */
#include "corvex.h"

#include "commands/dbcommands.h"

/*
 * TODO(standin:dbase): replay and description of Database records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void dbase_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "dbase_redo: replay of Database records is not implemented");
}

void dbase_desc(StringInfo, uint8, char *)
{
}
