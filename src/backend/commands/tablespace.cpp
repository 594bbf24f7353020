/*
 * The tablespace settings of a session: where new objects and temporary
 * files go.
 */
#include "corvex.h"

#include "catalog/catalog.h"
#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "catalog/storage.h"
#include "commands/comment.h"
#include "commands/seclabel.h"
#include "commands/tablespace.h"
#include "port/dirmod.h"
#include "port/path.h"
#include "qxmaster/bgwriter.h"
#include "storage/fd.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "storage/relfilenode.h"
#include "storage/standby.h"
#include "miscadmin.h"
#include "utils/name.h"
#include "utils/snapmgr.h"
#include "nodes/list.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

extern char *default_tablespace;
extern char *temp_tablespaces;

namespace {

/* What check_temp_tablespaces hands to assign_temp_tablespaces: a count, then the OIDs (0: the default). */
struct TempTablespaceList {
    int32 numSpaces;
    Oid tblSpcs[1];
};

/*
 * The tablespace OIDs of the names of list, in order, those that cannot be
 * used left out. With quiet nothing is reported; otherwise a missing name is
 * an ERROR for sources above GUC_SOURCE_TEST (a NOTICE at it) and a missing
 * privilege an ERROR from GUC_SOURCE_INTERACTIVE on.
 */
std::vector<Oid> usable_temp_tablespaces(const char *routine, List *namelist, bool quiet, GucSource source)
{
    std::vector<Oid> oids;
    for (ListItem *l = list_head(namelist); l != nullptr; l = lnext(l)) {
        auto *curname = static_cast<char *>(lfirst(l));
        /* The empty name stands for the database's default. */
        if (curname[0] == '\0') {
            oids.push_back(InvalidOid);
            continue;
        }
        Oid curoid = get_tablespace_oid(curname, source <= GUC_SOURCE_TEST || quiet);
        if (!OidIsValid(curoid)) {
            if (!quiet && source == GUC_SOURCE_TEST)
                ereport_as(routine, NOTICE,
                           (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("tablespace \"%s\" does not exist", curname)));
            continue;
        }
        /* The database's default needs no privilege and is always named 0. */
        if (curoid == MyDatabaseTableSpace) {
            oids.push_back(InvalidOid);
            continue;
        }
        AclResult aclresult = qx_tablespace_aclcheck(curoid, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK) {
            if (!quiet && source >= GUC_SOURCE_INTERACTIVE)
                aclcheck_error(aclresult, ACL_KIND_TABLESPACE, curname);
            continue;
        }
        oids.push_back(curoid);
    }
    return oids;
}

} // namespace

bool check_default_tablespace(char **newval, void **, GucSource source)
{
    /* Outside a transaction the catalogs cannot be read: accepted unchecked. */
    if (IsTransactionState() && **newval != '\0' && !OidIsValid(get_tablespace_oid(*newval, true))) {
        /* A value stored by ALTER DATABASE/ROLE ... SET may name a tablespace made later. */
        if (source != GUC_SOURCE_TEST) {
            GUC_check_errdetail("Tablespace \"%s\" does not exist.", *newval);
            return false;
        }
        ereport(NOTICE, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("tablespace \"%s\" does not exist", *newval)));
    }
    return true;
}

bool check_temp_tablespaces(char **newval, void **extra, GucSource source)
{
    char *rawname = pstrdup(*newval);
    List *namelist;
    if (!SplitIdentifierString(rawname, ',', &namelist)) {
        GUC_check_errdetail("List syntax is invalid.");
        pfree(rawname);
        list_free(namelist);
        return false;
    }
    /* Outside a transaction no list is made; the first transaction that needs one builds it. */
    if (IsTransactionState()) {
        std::vector<Oid> oids = usable_temp_tablespaces(QX_FUNCNAME_MACRO, namelist, false, source);
        size_t size = offsetof(TempTablespaceList, tblSpcs) + std::max<size_t>(oids.size(), 1) * sizeof(Oid);
        auto *myextra = static_cast<TempTablespaceList *>(guc_malloc(LOG, size));
        if (myextra == nullptr) {
            pfree(rawname);
            list_free(namelist);
            return false;
        }
        myextra->numSpaces = static_cast<int32>(oids.size());
        std::copy(oids.begin(), oids.end(), myextra->tblSpcs);
        *extra = myextra;
    }
    pfree(rawname);
    list_free(namelist);
    return true;
}

void assign_temp_tablespaces(const char *, void *extra)
{
    auto *myextra = static_cast<TempTablespaceList *>(extra);
    /* Without a checked list an empty one makes the next PrepareTempTablespaces build it. */
    if (myextra != nullptr)
        SetTempTablespaces(myextra->tblSpcs, myextra->numSpaces);
    else
        SetTempTablespaces(nullptr, 0);
}

void PrepareTempTablespaces()
{
    if (TempTablespacesAreSet() || !IsTransactionState())
        return;
    char *rawname = pstrdup(temp_tablespaces != nullptr ? temp_tablespaces : "");
    List *namelist;
    if (!SplitIdentifierString(rawname, ',', &namelist)) {
        SetTempTablespaces(nullptr, 0);
    } else {
        /* The list lives as long as the transaction, so each transaction that needs it builds it anew. */
        std::vector<Oid> oids = usable_temp_tablespaces(QX_FUNCNAME_MACRO, namelist, true, GUC_SOURCE_DEFAULT);
        Oid *tblSpcs = static_cast<Oid *>(MemoryContextAlloc(TopTransactionContext,
                                                             std::max<size_t>(oids.size(), 1) * sizeof(Oid)));
        std::copy(oids.begin(), oids.end(), tblSpcs);
        SetTempTablespaces(tblSpcs, static_cast<int>(oids.size()));
    }
    pfree(rawname);
    list_free(namelist);
}

namespace {
} // namespace

Oid get_tablespace_oid(const char *tablespacename, bool missing_ok)
{
    Oid oid = GetCatalogOidByName(TableSpaceRelationId, TablespaceNameIndexId, Anum_qx_tablespace_spcname, tablespacename);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("tablespace \"%s\" does not exist", tablespacename)));
    return oid;
}

char *get_tablespace_name(Oid spc_oid)
{
    return name_by_oid(TABLESPACE_BY_OID, spc_oid, Anum_qx_tablespace_spcname);
}

Oid GetDefaultTablespace(char relpersistence)
{
    if (relpersistence == 't') {
        PrepareTempTablespaces();
        return GetNextTempTableSpace();
    }
    if (default_tablespace == nullptr || default_tablespace[0] == '\0')
        return InvalidOid;
    /* Looked up each time: a tablespace dropped since the setting was made is simply not used. */
    Oid result = get_tablespace_oid(default_tablespace, true);
    return result == MyDatabaseTableSpace ? InvalidOid : result;
}

/* ---- the directories of a tablespace ---- */

namespace {

/* Full paths of relation segments (location/version/db/node.segno) must fit this. */
constexpr size_t MaxPathLength = 1024;

/* The log records' kinds (high bits of the info byte). */
constexpr uint8 XLOG_TBLSPC_CREATE = 0x00;
constexpr uint8 XLOG_TBLSPC_DROP = 0x10;

bool path_is_directory(const char *path, bool follow_links)
{
    struct stat st;
    int rc = follow_links ? stat(path, &st) : lstat(path, &st);
    return rc == 0 && S_ISDIR(st.st_mode);
}

/* Finds the row of that name under a heap scan; the caller frees the copy. nullptr when there is none. */
HeapTuple tablespace_row_by_name(Relation rel, const char *name)
{
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple found = nullptr;
    HeapTuple tup;
    while ((tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr) {
        if (strcmp(NameStr(catalog_form<FormData_qx_tablespace>(tup)->spcname), name) == 0) {
            found = heap_copytuple(tup);
            break;
        }
    }
    heap_endscan(scan);
    return found;
}

HeapTuple tablespace_row_or_error(const char *routine, Relation rel, const char *name)
{
    HeapTuple tup = tablespace_row_by_name(rel, name);
    if (tup == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("tablespace \"%s\" does not exist", name)));
    return tup;
}

Oid tablespace_owner(HeapTuple tup) { return catalog_form<FormData_qx_tablespace>(tup)->spcowner; }

void refuse_reserved_tablespace_name(const char *routine, const char *name)
{
    if (!allowSystemTableMods && IsReservedName(name))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_RESERVED_NAME), errmsg("unacceptable tablespace name \"%s\"", name),
                    errdetail("The prefix \"qx_\" is reserved for system tablespaces.")));
}

XLogRecordChunk record_chunk(void *data, uint32 len, XLogRecordChunk *next)
{
    XLogRecordChunk chunk;
    chunk.data = static_cast<char *>(data);
    chunk.len = len;
    chunk.buffer = InvalidBuffer;
    chunk.buffer_std = false;
    chunk.next = next;
    return chunk;
}

/* Removes one directory; a failure is a LOG line in replay, else an error. */
bool remove_directory(const char *path, bool redo)
{
    if (rmdir(path) == 0)
        return true;
    ereport(redo ? LOG : ERROR, (errcode_for_file_access(), errmsg("could not remove directory \"%s\": %m", path)));
    return false;
}

} // namespace

/* CreateTableSpace's location checks, raised as its errors. */
const char *check_tablespace_location(char *location)
{
    canonicalize_path(location);
    if (strchr(location, '\'') != nullptr)
        ereport_as("CreateTableSpace", ERROR,
                   (errcode(ERRCODE_INVALID_NAME), errmsg("tablespace location cannot contain single quotes")));
    if (location[0] != '/')
        ereport_as(
            "CreateTableSpace", ERROR,
            (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("tablespace location must be an absolute path")));
    if (strlen(location) > MaxTablespaceLocationLength)
        ereport_as(
            "CreateTableSpace", ERROR,
            (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("tablespace location \"%s\" is too long", location)));
    return location;
}

static_assert(MaxTablespaceLocationLength == MaxPathLength - 34 - (sizeof(TABLESPACE_VERSION_DIRECTORY) - 1),
              "a relation segment's full path fits the path limit");

bool directory_is_empty(const char *path)
{
    DIR *dirdesc = AllocateDir(path);
    bool empty = true;
    struct dirent *de;
    while ((de = ReadDir(dirdesc, path)) != nullptr) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        empty = false;
        break;
    }
    FreeDir(dirdesc);
    return empty;
}

namespace {

/* The location's own checks: it exists, takes the server's mode and is no tablespace yet. */
void check_tablespace_location_directory(const char *routine, const char *location,
                                         const char *location_with_version_dir)
{
    if (chmod(location, S_IRWXU) != 0) {
        if (errno == ENOENT)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_FILE), errmsg("directory \"%s\" does not exist", location),
                        InRecovery ? errhint("Create this directory for the tablespace before restarting the "
                                             "server.")
                                   : 0));
        ereport_as(routine, ERROR,
                   (errcode_for_file_access(), errmsg("could not set permissions on directory \"%s\": %m", location)));
    }
    if (!InRecovery && path_is_directory(location_with_version_dir, false))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_IN_USE),
                    errmsg("directory \"%s\" already in use as a tablespace", location_with_version_dir)));
}

} // namespace

void check_tablespace_directories(const char *location)
{
    char *location_with_version_dir = psprintf("%s/%s", location, TABLESPACE_VERSION_DIRECTORY);
    /* The checks of create_tablespace_directories, made early: its errors. */
    check_tablespace_location_directory("create_tablespace_directories", location, location_with_version_dir);
    pfree(location_with_version_dir);
}

void create_tablespace_directories(const char *location, Oid tablespaceoid)
{
    char *linkloc = psprintf("qx_tblspc/%u", tablespaceoid);
    char *location_with_version_dir = psprintf("%s/%s", location, TABLESPACE_VERSION_DIRECTORY);

    check_tablespace_location_directory(QX_FUNCNAME_MACRO, location, location_with_version_dir);

    /* Replay may meet what an interrupted earlier replay (or the original command) left: start afresh. */
    if (InRecovery && path_is_directory(location_with_version_dir, false) && !rmtree(location_with_version_dir, true))
        ereport(WARNING, (errmsg("some useless files may be left behind in old database directory \"%s\"",
                                 location_with_version_dir)));

    if (mkdir(location_with_version_dir, S_IRWXU) < 0) {
        if (errno == EEXIST)
            ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                            errmsg("directory \"%s\" already in use as a tablespace", location_with_version_dir)));
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not create directory \"%s\": %m", location_with_version_dir)));
    }

    if (InRecovery) {
        /* A link or a directory of an earlier replay is replaced. */
        int rc = path_is_directory(linkloc, false) ? rmdir(linkloc) : unlink(linkloc);
        if (rc < 0 && errno != ENOENT)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not remove symbolic link \"%s\": %m", linkloc)));
    }

    if (symlink(location, linkloc) < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create symbolic link \"%s\": %m", linkloc)));

    pfree(linkloc);
    pfree(location_with_version_dir);
}

bool destroy_tablespace_directories(Oid tablespaceoid, bool redo)
{
    char *linkloc_with_version_dir = psprintf("qx_tblspc/%u/%s", tablespaceoid, TABLESPACE_VERSION_DIRECTORY);

    DIR *dirdesc = opendir(linkloc_with_version_dir);
    if (dirdesc == nullptr) {
        if (errno != ENOENT) {
            if (redo) {
                ereport(LOG, (errcode_for_file_access(),
                              errmsg("could not open directory \"%s\": %m", linkloc_with_version_dir)));
                pfree(linkloc_with_version_dir);
                return false;
            }
            /* Raised with the directory reader's own message. */
            (void) directory_is_empty(linkloc_with_version_dir);
        }
        if (!redo)
            ereport(WARNING, (errcode_for_file_access(),
                              errmsg("could not open directory \"%s\": %m", linkloc_with_version_dir)));
    } else {
        closedir(dirdesc);
        dirdesc = AllocateDir(linkloc_with_version_dir);
        struct dirent *de;
        while ((de = ReadDir(dirdesc, linkloc_with_version_dir)) != nullptr) {
            if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
                continue;
            char *subfile = psprintf("%s/%s", linkloc_with_version_dir, de->d_name);
            /* In replay whatever is left is removed with its contents' directory; files stop the removal. */
            if (!redo && !directory_is_empty(subfile)) {
                FreeDir(dirdesc);
                pfree(subfile);
                pfree(linkloc_with_version_dir);
                return false;
            }
            (void) remove_directory(subfile, redo);
            pfree(subfile);
        }
        FreeDir(dirdesc);
        if (!remove_directory(linkloc_with_version_dir, redo)) {
            pfree(linkloc_with_version_dir);
            return false;
        }
    }

    /* The link is the version directory's parent. */
    char *linkloc = pstrdup(linkloc_with_version_dir);
    get_parent_directory(linkloc);
    if (path_is_directory(linkloc, false)) {
        (void) remove_directory(linkloc, redo);
    } else if (unlink(linkloc) < 0) {
        int elevel = redo ? LOG : (errno == ENOENT ? WARNING : ERROR);
        ereport(elevel, (errcode_for_file_access(), errmsg("could not remove symbolic link \"%s\": %m", linkloc)));
    }
    pfree(linkloc);
    pfree(linkloc_with_version_dir);
    return true;
}

void TablespaceDbaddspace(Oid spcNode, Oid dbNode, bool isRedo)
{
    if (spcNode == GLOBALTABLESPACE_OID)
        return;
    char *dir = GetDatabasePath(dbNode, spcNode);
    struct stat st;
    if (stat(dir, &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" exists but is not a directory", dir)));
        pfree(dir);
        return;
    }
    if (errno != ENOENT)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat directory \"%s\": %m", dir)));

    /* DROP TABLESPACE must not remove the directories while this one is being made. */
    LWLockAcquire(TablespaceDirLock, LWM_EXCLUSIVE);
    if (!path_is_directory(dir, true) && mkdir(dir, S_IRWXU) < 0) {
        if (errno != ENOENT || !isRedo)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not create directory \"%s\": %m", dir)));
        /* Replay of a tablespace dropped later in the log: its link is gone, plain directories stand in. */
        char *parentdir = pstrdup(dir);
        get_parent_directory(parentdir);
        get_parent_directory(parentdir);
        if (mkdir(parentdir, S_IRWXU) < 0 && errno != EEXIST)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not create directory \"%s\": %m", parentdir)));
        pfree(parentdir);
        parentdir = pstrdup(dir);
        get_parent_directory(parentdir);
        if (mkdir(parentdir, S_IRWXU) < 0 && errno != EEXIST)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not create directory \"%s\": %m", parentdir)));
        pfree(parentdir);
        if (mkdir(dir, S_IRWXU) < 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not create directory \"%s\": %m", dir)));
    }
    LWLockRelease(TablespaceDirLock);
    pfree(dir);
}

/* ---- the commands ---- */

void CreateTableSpace(CreateTableSpaceStmt *stmt)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to create tablespace \"%s\"", stmt->tablespacename),
                        errhint("Must be superuser to create a tablespace.")));
    Oid ownerId = stmt->owner != nullptr ? get_role_oid(stmt->owner, false) : GetUserId();

    char *location = pstrdup(stmt->location);
    check_tablespace_location(location);
    refuse_reserved_tablespace_name(QX_FUNCNAME_MACRO, stmt->tablespacename);
    if (OidIsValid(get_tablespace_oid(stmt->tablespacename, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("tablespace \"%s\" already exists", stmt->tablespacename)));

    /* The row comes first: a failure on disk below rolls it back. */
    Relation rel = heap_open(TableSpaceRelationId, RowExclusiveLock);
    Datum values[Natts_qx_tablespace] = {};
    bool nulls[Natts_qx_tablespace] = {};
    NameData name;
    namestrcpy(&name, stmt->tablespacename);
    values[Anum_qx_tablespace_spcname - 1] = NameGetDatum(&name);
    values[Anum_qx_tablespace_spcowner - 1] = ObjectIdGetDatum(ownerId);
    for (int i = Anum_qx_tablespace_spcacl; i <= Natts_qx_tablespace; i++)
        nulls[i - 1] = true;
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid tablespaceoid = simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);
    heap_freetuple(tuple);

    recordDependencyOnOwner(TableSpaceRelationId, tablespaceoid, ownerId);
    InvokeObjectAccessHook(OAT_POST_CREATE, TableSpaceRelationId, tablespaceoid, 0, nullptr);

    /*
     * The record reaches the log before the directories exist, so that
     * replay after a crash that cuts this transaction short removes them
     * again. What would make the directories fail is refused first, and
     * under the lock no other creation takes the location in between: a
     * logged record always made its directories.
     */
    LWLockAcquire(TablespaceDirLock, LWM_EXCLUSIVE);
    check_tablespace_directories(location);
    Oid oid_for_record = tablespaceoid;
    XLogRecordChunk path_chunk = record_chunk(location, uint32(strlen(location) + 1), nullptr);
    XLogRecordChunk oid_chunk = record_chunk(&oid_for_record, sizeof(Oid), &path_chunk);
    XLogFlush(XLogInsert(RM_TBLSPC_ID, XLOG_TBLSPC_CREATE, &oid_chunk));
    create_tablespace_directories(location, tablespaceoid);
    LWLockRelease(TablespaceDirLock);

    /* The directories exist outside the transaction: its commit must be on disk when the client hears of it. */
    ForceSyncCommit();
    pfree(location);
    heap_close(rel, NoLock);
}

void DropTableSpace(DropTableSpaceStmt *stmt)
{
    const char *tablespacename = stmt->tablespacename;
    Relation rel = heap_open(TableSpaceRelationId, RowExclusiveLock);
    HeapTuple tuple = tablespace_row_by_name(rel, tablespacename);
    if (tuple == nullptr) {
        if (!stmt->if_exists)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("tablespace \"%s\" does not exist", tablespacename)));
        ereport(NOTICE, (errmsg("tablespace \"%s\" does not exist, skipping", tablespacename)));
        heap_close(rel, NoLock);
        return;
    }
    Oid tablespaceoid = HeapTupleGetOid(tuple);

    if (!qx_tablespace_ownercheck(tablespaceoid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TABLESPACE, tablespacename);
    /* The built-in ones hold the databases and the shared catalogs: not even a superuser drops them. */
    if (tablespaceoid == GLOBALTABLESPACE_OID || tablespaceoid == DEFAULTTABLESPACE_OID)
        aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_TABLESPACE, tablespacename);

    ObjectAccessDrop drop_arg{};
    InvokeObjectAccessHook(OAT_DROP, TableSpaceRelationId, tablespaceoid, 0, &drop_arg);

    simple_heap_delete(rel, &tuple->t_self);
    heap_freetuple(tuple);
    DeleteSharedComments(tablespaceoid, TableSpaceRelationId);
    DeleteSharedSecurityLabel(tablespaceoid, TableSpaceRelationId);
    deleteSharedDependencyRecordsFor(TableSpaceRelationId, tablespaceoid, 0);

    LWLockAcquire(TablespaceDirLock, LWM_EXCLUSIVE);
    if (!destroy_tablespace_directories(tablespaceoid, false)) {
        /* Files of dropped relations go at the next checkpoint; one forced checkpoint lets them go now. */
        RequestCheckpoint(CKPT_IMMEDIATE | CKPT_FORCE | CKPT_WAIT);
        if (!destroy_tablespace_directories(tablespaceoid, false))
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("tablespace \"%s\" is not empty", tablespacename)));
    }

    Oid oid_for_record = tablespaceoid;
    XLogRecordChunk oid_chunk = record_chunk(&oid_for_record, sizeof(Oid), nullptr);
    XLogInsert(RM_TBLSPC_ID, XLOG_TBLSPC_DROP, &oid_chunk);
    ForceSyncCommit();

    LWLockRelease(TablespaceDirLock);
    heap_close(rel, NoLock);
}

void RenameTableSpace(const char *oldname, const char *newname)
{
    Relation rel = heap_open(TableSpaceRelationId, RowExclusiveLock);
    HeapTuple tup = tablespace_row_or_error(QX_FUNCNAME_MACRO, rel, oldname);
    if (!qx_tablespace_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_TABLESPACE, oldname);
    refuse_reserved_tablespace_name(QX_FUNCNAME_MACRO, newname);
    HeapTuple other = tablespace_row_by_name(rel, newname);
    if (other != nullptr)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("tablespace \"%s\" already exists", newname)));

    /* The link is named by OID: nothing on disk changes. */
    NameData name;
    namestrcpy(&name, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_tablespace_spcname, NameGetDatum(&name), false}});
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

void AlterTableSpaceOwner(const char *name, Oid newOwnerId)
{
    Relation rel = heap_open(TableSpaceRelationId, RowExclusiveLock);
    HeapTuple tup = tablespace_row_or_error(QX_FUNCNAME_MACRO, rel, name);
    if (tablespace_owner(tup) != newOwnerId) {
        if (!qx_tablespace_ownercheck(HeapTupleGetOid(tup), GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TABLESPACE, name);
        check_is_member_of_role(GetUserId(), newOwnerId);
        CatalogChangeOwner(rel, tup, Anum_qx_tablespace_spcowner, Anum_qx_tablespace_spcacl, newOwnerId);
    }
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

void AlterTableSpaceOptions(AlterTableSpaceOptionsStmt *stmt)
{
    Relation rel = heap_open(TableSpaceRelationId, RowExclusiveLock);
    HeapTuple tup = tablespace_row_or_error(QX_FUNCNAME_MACRO, rel, stmt->tablespacename);
    if (!qx_tablespace_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TABLESPACE, stmt->tablespacename);

    bool isnull;
    Datum datum = heap_getattr(tup, Anum_qx_tablespace_spcoptions, RelationGetDescr(rel), &isnull);
    Datum newOptions = transformRelOptions(isnull ? Datum(0) : datum, stmt->options, nullptr, nullptr, false,
                                           stmt->is_reset);
    (void) tablespace_reloptions(newOptions, true);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_tablespace_spcoptions, newOptions, newOptions == Datum(0)}});
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

/* ---- the log records ---- */

void tblspc_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    char *data = reinterpret_cast<char *>(record) + SizeOfXLogRecord;
    Oid ts_id;
    memcpy(&ts_id, data, sizeof(Oid));
    if (info == XLOG_TBLSPC_CREATE) {
        create_tablespace_directories(data + sizeof(Oid), ts_id);
        RememberUncommittedTablespace(record->xl_xid, ts_id);
    } else if (info == XLOG_TBLSPC_DROP) {
        ForgetUncommittedTablespace(ts_id);
        /* Standby queries may hold temporary files there: they are cancelled before the second attempt. */
        bool removed = destroy_tablespace_directories(ts_id, true);
        if (!removed) {
            if (InHotStandby())
                ResolveRecoveryConflictWithTablespace(ts_id);
            removed = destroy_tablespace_directories(ts_id, true);
        }
        if (!removed)
            ereport(LOG, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                          errmsg("directories for tablespace %u could not be removed", ts_id),
                          errhint("You can remove the directories manually if necessary.")));
    } else {
        elog(PANIC, "tblspc_redo: unknown op code %u", unsigned(info));
    }
}

void tblspc_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    Oid ts_id;
    if (info == XLOG_TBLSPC_CREATE) {
        memcpy(&ts_id, rec, sizeof(Oid));
        appendStringInfo(buf, "create tablespace: %u \"%s\"", ts_id, rec + sizeof(Oid));
    } else if (info == XLOG_TBLSPC_DROP) {
        memcpy(&ts_id, rec, sizeof(Oid));
        appendStringInfo(buf, "drop tablespace: %u", ts_id);
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}
