/*
 * The relation map: file numbers of the catalogs whose own catalog rows
 * cannot hold them (qx_class itself and the shared catalogs), the map files
 * that keep them, and the WAL record that carries a map file's contents.
 * Every backend calls these; writers of map files serialise on the
 * relation-mapping lock.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

/* The magic number of a map image and the number of its slots. */
constexpr int32 RELMAPPER_FILEMAGIC = 0x592717;
constexpr int MAX_MAPPINGS = 62;
/* The name of a map file, in the global directory or a database's. */
constexpr const char *RELMAPPER_FILENAME = "qx_filenode.map";

/* One mapping slot of a map image. */
struct RelMapping {
    Oid mapoid;      /* the relation */
    Oid mapfilenode; /* its file node */
};

/* A map file's image: the same bytes in memory, in the file and in the WAL record. */
struct RelMapFile {
    int32 magic;        /* RELMAPPER_FILEMAGIC, 0 for "not loaded" */
    int32 num_mappings; /* slots in use, 0..MAX_MAPPINGS */
    RelMapping mappings[MAX_MAPPINGS];
    uint32 crc;         /* over the bytes before it */
    int32 pad;
};
static_assert(sizeof(RelMapFile) == 512, "a map file is one 512-byte image");
static_assert(offsetof(RelMapFile, crc) == 504, "the checksum follows the slots");

/* The RelMap WAL record (resource manager 7): its data, then the image. */
constexpr uint8 XLOG_RELMAP_UPDATE = 0x00;
struct xl_relmap_update {
    Oid dbid;   /* 0 for the shared map */
    Oid tsid;   /* 1664 for the shared map */
    int32 nbytes; /* always sizeof(RelMapFile) */
    /* the image follows */
};
constexpr size_t MinSizeOfRelmapUpdate = offsetof(xl_relmap_update, nbytes) + sizeof(int32);

/*
 * The file node of a mapped catalog, 0 when that map (shared or the current
 * database's) has none. This transaction's applied changes come first.
 */
Oid RelationMapOidToFilenode(Oid relationId, bool shared);

/*
 * Records a new file node for a mapped relation. Immediate changes are
 * visible to this backend at once, others at the command's end; all become
 * durable at commit. Refused inside a subtransaction.
 */
void RelationMapUpdateMap(Oid relationId, Oid fileNode, bool shared, bool immediate);
/* Takes back a local mapping that this transaction added (a rewritten catalog's temporary copy). */
void RelationMapRemoveMapping(Oid relationId);

/* Another backend wrote a map file: reload the shared one (shared) or this database's, if loaded. */
void RelationMapInvalidate(bool shared);
/* Reloads both maps that are loaded (after a full cache reset). */
void RelationMapInvalidateAll();

/* Transaction hooks: command end, transaction end (before the commit or abort record), PREPARE. */
void AtCCI_RelationMap();
void AtEOXact_RelationMap(bool isCommit);
void AtPrepare_RelationMap();

/* Waits for map writes in progress, so that map changes logged before a checkpoint are on disk. */
void CheckPointRelationMap();

/* Writes both initial map files at the end of bootstrap. */
void RelationMapFinishBootstrap();

/* Start-up phases: empty state; then the shared map; then the current database's map. */
void RelationMapInitialize();
void RelationMapInitializePhase2();
void RelationMapInitializePhase3();

struct XLogRecordHeader;
/* Replay of one RelMap record, given the position past its end. */
void relmap_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a RelMap record to buf. */
void relmap_desc(StringInfo buf, uint8 xl_info, char *rec);
