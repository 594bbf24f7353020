/*
 * The relation map: qx_class and the shared catalogs cannot keep their file
 * nodes in their own qx_class rows, so each map file (one for the shared
 * catalogs in "global", one per database) holds them. Changes stay private
 * to the transaction until commit, which rewrites the map file under
 * RelMapFileLock with a WAL record and tells every backend to reload it.
 */
#include "corvex.h"

#include "utils/relmapper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/catalog.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/lwlock.h"
#include "storage/relfilenode.h"
#include "utils/inval.h"
#include "utils/qx_crc.h"

namespace {

constexpr Oid kGlobalTablespace = 1664;

/* The last images read from or written to the map files; magic 0 = not loaded. */
RelMapFile shared_map;
RelMapFile local_map;

/* This transaction's changes already in use by this backend. */
RelMapFile active_shared_updates;
RelMapFile active_local_updates;

/* Changes of the current command; they become active at its end. */
RelMapFile pending_shared_updates;
RelMapFile pending_local_updates;

uint32 map_checksum(const RelMapFile *map)
{
    return qx_crc32(map, offsetof(RelMapFile, crc));
}

void apply_map_update(RelMapFile *map, Oid relationId, Oid fileNode, bool add_okay)
{
    int32 i;
    for (i = 0; i < map->num_mappings; i++) {
        if (map->mappings[i].mapoid == relationId) {
            map->mappings[i].mapfilenode = fileNode;
            return;
        }
    }
    if (!add_okay)
        elog(ERROR, "attempt to apply a mapping to unmapped relation %u", relationId);
    if (map->num_mappings >= MAX_MAPPINGS)
        elog(ERROR, "ran out of space in relation map");
    map->mappings[i].mapoid = relationId;
    map->mappings[i].mapfilenode = fileNode;
    map->num_mappings++;
}

void merge_map_updates(RelMapFile *map, const RelMapFile *updates, bool add_okay)
{
    for (int32 i = 0; i < updates->num_mappings; i++)
        apply_map_update(map, updates->mappings[i].mapoid, updates->mappings[i].mapfilenode, add_okay);
}

/* The map file's name, relative to the data directory; palloc'd. */
char *map_file_name(bool shared, const char *dbpath)
{
    if (shared)
        return psprintf("global/%s", RELMAPPER_FILENAME);
    return psprintf("%s/%s", dbpath, RELMAPPER_FILENAME);
}

/* Reads a map file into shared_map or local_map; any problem is FATAL, for the backend cannot go on without it. */
void load_relmap_file(bool shared)
{
    RelMapFile *map = shared ? &shared_map : &local_map;
    char *mapfilename = map_file_name(shared, DatabasePath);

    int fd = BasicOpenFile(mapfilename, O_RDONLY, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not open relation mapping file \"%s\": %m", mapfilename)));

    /* Read into a scratch image, so that a bad file does not leave a half-read map marked loaded. */
    RelMapFile image;
    ssize_t got = read(fd, &image, sizeof(RelMapFile));
    if (got != ssize_t(sizeof(RelMapFile))) {
        if (got >= 0)
            errno = EIO;
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not read relation mapping file \"%s\": %m", mapfilename)));
    }
    close(fd);

    if (image.magic != RELMAPPER_FILEMAGIC || uint32(image.num_mappings) > uint32(MAX_MAPPINGS))
        ereport(FATAL, (errmsg("relation mapping file \"%s\" contains invalid data", mapfilename)));
    if (map_checksum(&image) != image.crc)
        ereport(FATAL, (errmsg("relation mapping file \"%s\" contains incorrect checksum", mapfilename)));

    *map = image;
    pfree(mapfilename);
}

/*
 * Writes a map image to its file: optionally with a WAL record (then in a
 * critical section, the log reaching the disk before the file changes),
 * an invalidation message, and cancelling the removal-at-abort of every
 * file the image names.
 */
void write_relmap_file(bool shared, RelMapFile *newmap, bool write_wal, bool send_sinval, bool preserve_files,
                       Oid dbid, Oid tsid, const char *dbpath)
{
    newmap->magic = RELMAPPER_FILEMAGIC;
    if (newmap->num_mappings < 0 || newmap->num_mappings > MAX_MAPPINGS)
        elog(ERROR, "attempt to write bogus relation mapping");
    newmap->crc = map_checksum(newmap);

    char *mapfilename = map_file_name(shared, dbpath);
    int fd = BasicOpenFile(mapfilename, O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open relation mapping file \"%s\": %m", mapfilename)));

    if (write_wal) {
        START_CRIT_SECTION();
        xl_relmap_update xlrec{};
        xlrec.dbid = dbid;
        xlrec.tsid = tsid;
        xlrec.nbytes = int32(sizeof(RelMapFile));

        XLogRecordChunk rdata[2]{};
        rdata[0].data = reinterpret_cast<char *>(&xlrec);
        rdata[0].len = uint32(MinSizeOfRelmapUpdate);
        rdata[0].buffer = InvalidBuffer;
        rdata[0].next = &rdata[1];
        rdata[1].data = reinterpret_cast<char *>(newmap);
        rdata[1].len = uint32(sizeof(RelMapFile));
        rdata[1].buffer = InvalidBuffer;
        rdata[1].next = nullptr;

        XLogRecPtr lsn = XLogInsert(RM_RELMAP_ID, XLOG_RELMAP_UPDATE, rdata);
        XLogFlush(lsn);
    }

    errno = 0;
    if (write(fd, newmap, sizeof(RelMapFile)) != ssize_t(sizeof(RelMapFile))) {
        /* A short write without an error number is a full disk. */
        if (errno == 0)
            errno = ENOSPC;
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write to relation mapping file \"%s\": %m", mapfilename)));
    }
    if (qx_fsync(fd) != 0) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not fsync relation mapping file \"%s\": %m", mapfilename)));
    }
    if (close(fd) != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not close relation mapping file \"%s\": %m", mapfilename)));

    if (send_sinval)
        CacheInvalidateRelmap(dbid);

    if (preserve_files) {
        for (int32 i = 0; i < newmap->num_mappings; i++) {
            RelFileNode rnode;
            rnode.spcNode = tsid;
            rnode.dbNode = dbid;
            rnode.relNode = newmap->mappings[i].mapfilenode;
            RelationPreserveStorage(rnode, false);
        }
    }

    if (shared)
        shared_map = *newmap;
    else
        local_map = *newmap;

    if (write_wal)
        END_CRIT_SECTION();
    pfree(mapfilename);
}

/* Commits this transaction's changes of one map: merged into a fresh read of the file under the lock. */
void perform_relmap_update(bool shared, const RelMapFile *updates)
{
    LWLockAcquire(RelMapFileLock, LWM_EXCLUSIVE);

    /* Other backends may have committed changes to other entries since we read it. */
    load_relmap_file(shared);
    RelMapFile newmap = shared ? shared_map : local_map;
    merge_map_updates(&newmap, updates, allowSystemTableMods);

    write_relmap_file(shared, &newmap, true, true, true, shared ? InvalidOid : MyDatabaseId,
                      shared ? kGlobalTablespace : MyDatabaseTableSpace, DatabasePath);

    LWLockRelease(RelMapFileLock);
}

Oid lookup_map(const RelMapFile *map, Oid relationId)
{
    for (int32 i = 0; i < map->num_mappings; i++)
        if (map->mappings[i].mapoid == relationId)
            return map->mappings[i].mapfilenode;
    return InvalidOid;
}

} // namespace

Oid RelationMapOidToFilenode(Oid relationId, bool shared)
{
    Oid filenode = lookup_map(shared ? &active_shared_updates : &active_local_updates, relationId);
    if (OidIsValid(filenode))
        return filenode;
    return lookup_map(shared ? &shared_map : &local_map, relationId);
}

void RelationMapUpdateMap(Oid relationId, Oid fileNode, bool shared, bool immediate)
{
    RelMapFile *map;
    if (IsBootstrapProcessingMode()) {
        /* Bootstrap writes the whole map at its end; no transaction logic applies. */
        map = shared ? &shared_map : &local_map;
    } else {
        if (GetCurrentTransactionNestLevel() > 1)
            elog(ERROR, "cannot change relation mapping within subtransaction");
        if (immediate)
            map = shared ? &active_shared_updates : &active_local_updates;
        else
            map = shared ? &pending_shared_updates : &pending_local_updates;
    }
    apply_map_update(map, relationId, fileNode, true);
}

void RelationMapRemoveMapping(Oid relationId)
{
    RelMapFile *map = &active_local_updates;
    for (int32 i = 0; i < map->num_mappings; i++) {
        if (map->mappings[i].mapoid == relationId) {
            map->mappings[i] = map->mappings[map->num_mappings - 1];
            map->num_mappings--;
            return;
        }
    }
    elog(ERROR, "could not find temporary mapping for relation %u", relationId);
}

void RelationMapInvalidate(bool shared)
{
    if ((shared ? shared_map : local_map).magic == RELMAPPER_FILEMAGIC)
        load_relmap_file(shared);
}

void RelationMapInvalidateAll()
{
    RelationMapInvalidate(true);
    RelationMapInvalidate(false);
}

void AtCCI_RelationMap()
{
    if (pending_shared_updates.num_mappings != 0) {
        merge_map_updates(&active_shared_updates, &pending_shared_updates, true);
        pending_shared_updates.num_mappings = 0;
    }
    if (pending_local_updates.num_mappings != 0) {
        merge_map_updates(&active_local_updates, &pending_local_updates, true);
        pending_local_updates.num_mappings = 0;
    }
}

void AtEOXact_RelationMap(bool isCommit)
{
    if (isCommit) {
        /*
         * A last command that wrote nothing else ends without a command-end
         * step: its changes must not be lost with the pending lists.
         */
        AtCCI_RelationMap();
        if (active_shared_updates.num_mappings != 0) {
            perform_relmap_update(true, &active_shared_updates);
            active_shared_updates.num_mappings = 0;
        }
        if (active_local_updates.num_mappings != 0) {
            perform_relmap_update(false, &active_local_updates);
            active_local_updates.num_mappings = 0;
        }
    } else {
        active_shared_updates.num_mappings = 0;
        active_local_updates.num_mappings = 0;
        pending_shared_updates.num_mappings = 0;
        pending_local_updates.num_mappings = 0;
    }
}

void AtPrepare_RelationMap()
{
    if (active_shared_updates.num_mappings != 0 || active_local_updates.num_mappings != 0 ||
        pending_shared_updates.num_mappings != 0 || pending_local_updates.num_mappings != 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot PREPARE a transaction that modified relation mapping")));
}

void CheckPointRelationMap()
{
    /* Writers sync the file before releasing the lock: once we get it, every logged change is on disk. */
    LWLockAcquire(RelMapFileLock, LWM_SHARED);
    LWLockRelease(RelMapFileLock);
}

void RelationMapFinishBootstrap()
{
    Assert(IsBootstrapProcessingMode());
    /* Nothing to preserve or announce: no other backend exists and nothing can abort the files now. */
    write_relmap_file(true, &shared_map, false, false, false, InvalidOid, kGlobalTablespace, nullptr);
    write_relmap_file(false, &local_map, false, false, false, MyDatabaseId, MyDatabaseTableSpace, DatabasePath);
}

void RelationMapInitialize()
{
    shared_map.magic = 0;
    local_map.magic = 0;
    shared_map.num_mappings = 0;
    local_map.num_mappings = 0;
    active_shared_updates.num_mappings = 0;
    active_local_updates.num_mappings = 0;
    pending_shared_updates.num_mappings = 0;
    pending_local_updates.num_mappings = 0;
}

void RelationMapInitializePhase2()
{
    if (IsBootstrapProcessingMode())
        return;
    load_relmap_file(true);
}

void RelationMapInitializePhase3()
{
    if (IsBootstrapProcessingMode())
        return;
    load_relmap_file(false);
}

void relmap_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    if (info != XLOG_RELMAP_UPDATE)
        elog(PANIC, "relmap_redo: unknown op code %u", unsigned(info));

    const char *data = reinterpret_cast<const char *>(record) + SizeOfXLogRecord;
    xl_relmap_update xlrec;
    memcpy(&xlrec, data, MinSizeOfRelmapUpdate);
    if (xlrec.nbytes != int32(sizeof(RelMapFile)))
        elog(PANIC, "relmap_redo: wrong size %u in relmap update record", uint32(xlrec.nbytes));

    RelMapFile newmap;
    memcpy(&newmap, data + MinSizeOfRelmapUpdate, sizeof(newmap));

    /* The standby's backends reload the file through the message; no lock is needed during replay. */
    char *dbpath = GetDatabasePath(xlrec.dbid, xlrec.tsid);
    write_relmap_file(xlrec.dbid == InvalidOid, &newmap, false, true, false, xlrec.dbid, xlrec.tsid, dbpath);
    pfree(dbpath);
}

void relmap_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    if (info == XLOG_RELMAP_UPDATE) {
        xl_relmap_update xlrec;
        memcpy(&xlrec, rec, MinSizeOfRelmapUpdate);
        appendStringInfo(buf, "update relmap: database %u tablespace %u size %u", xlrec.dbid, xlrec.tsid,
                         uint32(xlrec.nbytes));
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}
