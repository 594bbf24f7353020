/*
 * The relation map files and the replay of their WAL records.
 */
#include "corvex.h"

#include "utils/relmapper.h"

/*
 * TODO(standin:relmap): replay and description of RelMap records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void relmap_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "relmap_redo: replay of RelMap records is not implemented");
}

void relmap_desc(StringInfo, uint8, char *)
{
}

/* TODO(standin:relmapper): the map files' entries; until they are read, a mapped catalog keeps its OID as file node. */
Oid RelationMapOidToFilenode(Oid relationId, bool) { return relationId; }

/* TODO(standin:relmapper): wait for map updates in progress once map files are written. */
void CheckPointRelationMap() {}

/* TODO(standin:relmap): pending map updates; until mapped relations can be changed, none. */
void AtEOXact_RelationMap(bool) {}
void AtCCI_RelationMap() {}
/* TODO(standin:relmap): reload the shared or the local map file once maps are read from disk. */
void RelationMapInvalidate(bool) {}
