/*
 * The relation map: file numbers of the catalogs whose own catalog rows
 * cannot hold them, and the WAL record that carries a map file's contents.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

/* The file node of a mapped catalog, 0 when the map has none. */
Oid RelationMapOidToFilenode(Oid relationId, bool shared);
/* Makes the map files durable at a checkpoint. */
void CheckPointRelationMap();

struct XLogRecordHeader;
/* Replay of one RelMap record (resource manager 7), given the position past its end. */
void relmap_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a RelMap record to buf. */
void relmap_desc(StringInfo buf, uint8 xl_info, char *rec);

/* Transaction hooks of the relation map: pending map changes become visible or are dropped. */
void AtEOXact_RelationMap(bool isCommit);
void AtCCI_RelationMap();
/* Another backend wrote a map file: reload the shared one (shared) or this database's. */
void RelationMapInvalidate(bool shared);
