/*
 * CREATE DATABASE and DROP DATABASE, their shared helpers, and the WAL
 * records that let replay repeat their changes to directories outside the
 * buffer pool.
 *
 * DROP DATABASE removes nothing before its commit: the row goes inside the
 * transaction, and the buffers and directories only after the commit
 * record is on disk. A crash before the commit therefore leaves the
 * database whole, and one after it leaves the database gone (at worst with
 * a directory that nothing refers to any more).
 *
 * A directory that CREATE DATABASE or ALTER DATABASE SET TABLESPACE copies
 * holds a mark file with the copying transaction's id until that transaction
 * commits. A crash before the commit leaves a copy that no catalog row
 * refers to; the end of recovery finds it by its mark and removes it. The
 * mark, not the replayed records, tells it: the checkpoint after the copy
 * keeps replay from ever seeing the copy's create record.
 */
#include "corvex.h"

#include "commands/dbcommands.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/skey.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlogutils.h"
#include "catalog/catalog.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_db_role_setting.h"
#include "catalog/qx_oids.h"
#include "commands/comment.h"
#include "commands/defrem.h"
#include "commands/seclabel.h"
#include "commands/tablespace.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "port/dirmod.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/qxstat.h"
#include "storage/bufmgr.h"
#include "storage/copydir.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/procarray.h"
#include "storage/relfilenode.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/acl.h"
#include "utils/name.h"
#include "utils/qx_locale.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {




// Reads a qx_database column that must hold a value and raises an error where it is null, so
// callers may use the Datum at once. The default argument is evaluated at the call, so the error
// names the calling function rather than this helper.
Datum database_attr(HeapTuple tup, int attnum, const char *routine = __builtin_FUNCTION())
{
    bool isnull;
    Datum d = SysCacheGetAttr(DATABASE_BY_OID, tup, attnum, &isnull);
    if (isnull)
        elog_as(routine, ERROR, "null value in column %d of qx_database", attnum);
    return d;
}

/* The tablespaces that may hold database directories: every one but qx_global. */
std::vector<Oid> database_tablespaces()
{
    std::vector<Oid> spcs;
    // The OIDs are gathered into a vector and the scan is closed before returning, so callers can
    // copy or remove directories for a long time without holding a catalog scan open.
    Relation rel = heap_open(TableSpaceRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    while ((tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr) {
        Oid spc = HeapTupleGetOid(tup);
        if (spc != GLOBALTABLESPACE_OID)
            spcs.push_back(spc);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return spcs;
}

// Uses lstat, so a symbolic link that points to a directory does not count as one. A path that
// cannot be examined gives false, the same as a missing one.
bool is_directory(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Failure is reported as a warning and not an error, because callers run where the work can no
// longer be turned back: after a commit, during replay, or while cleaning up after another error.
void remove_directory_warning(const char *path)
{
    /* A directory already gone (replayed twice) is only this warning, not rmtree's too. */
    if (!is_directory(path) || !rmtree(path, true))
        ereport(WARNING, (errmsg("some useless files may be left behind in old database directory \"%s\"", path)));
}

// Wraps one record body as a chain of a single chunk tied to no buffer. The chunk keeps the
// pointer and does not copy the bytes, so the caller's record must stay in scope until XLogInsert
// has returned.
XLogRecordChunk single_chunk(void *data, uint32 len)
{
    XLogRecordChunk rdata;
    rdata.data = static_cast<char *>(data);
    rdata.len = len;
    rdata.buffer = InvalidBuffer;
    rdata.buffer_std = false;
    rdata.next = nullptr;
    return rdata;
}

/* Removes one database directory and logs the removal; the drop record is written whether or not it succeeded. */
void remove_and_log(Oid db_id, Oid spc)
{
    char *dstpath = GetDatabasePath(db_id, spc);
    // A tablespace where the database has no directory gets neither a removal nor a record.
    // Callers can therefore pass each tablespace without finding out first which ones the database
    // uses.
    if (is_directory(dstpath)) {
        remove_directory_warning(dstpath);
        xl_dbase_drop_rec xlrec{db_id, spc};
        XLogRecordChunk rdata = single_chunk(&xlrec, sizeof(xlrec));
        XLogInsert(RM_DBASE_ID, XLOG_DBASE_DROP, &rdata);
    }
    pfree(dstpath);
}

/* ---- the marks of copies whose transaction has not committed ---- */

std::string creation_mark_path(const char *dbpath)
{
    // The mark lies inside the database directory itself, so removing the directory removes the
    // mark with it.
    return std::string(dbpath) + "/" + DATABASE_CREATION_MARK;
}

/* Marks a copied directory as the uncommitted work of xid; the mark is durable before the copy is logged. */
void write_creation_mark(const char *dbpath, TransactionId xid, const char *routine = __builtin_FUNCTION())
{
    std::string path = creation_mark_path(dbpath);
    // O_TRUNC discards whatever a file of that name held before, so the text afterwards is that of
    // this transaction alone.
    int fd = BasicOpenFile(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport_as(routine, ERROR,
                   (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", path.c_str())));
    // The longest text is "4294967295\n", 11 characters and the terminating null, so 16 bytes hold
    // any 32-bit xid.
    char text[16];
    int len = snprintf(text, sizeof(text), "%u\n", xid);
    // A short write does not set errno. Clearing it first lets the branch below tell a real error
    // code from a short write, which it reports as a full disk.
    errno = 0;
    if (write(fd, text, size_t(len)) != len) {
        // close() may overwrite errno, and the %m of the message prints it, so the value is kept
        // across the call.
        int save_errno = errno != 0 ? errno : ENOSPC;
        close(fd);
        errno = save_errno;
        ereport_as(routine, ERROR,
                   (errcode_for_file_access(), errmsg("could not write to file \"%s\": %m", path.c_str())));
    }
    if (close(fd) != 0)
        ereport_as(routine, ERROR,
                   (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", path.c_str())));
    // The file is synced first and its directory second: the first makes the text durable, the
    // second the file's name. Without the second a crash could lose the mark although its contents
    // were written.
    fsync_fname(path.c_str(), false);
    fsync_fname(dbpath, true);
}

/* The marks the current transaction wrote: they go once it commits. */
std::vector<std::string> pending_marks;
// Registration lasts for the life of the process, not for one transaction. This flag keeps a
// second copy from adding the same callback again.
bool mark_callback_registered = false;

// Runs when the transaction ends. On commit it unlinks the marks, since the copies now belong to a
// committed row. Failing to unlink is a warning, as the commit cannot be undone by then.
void remove_marks_at_commit(XactCallbackEvent event, void *)
{
    if (event == XactCallbackCommit) {
        /* A mark a crash keeps is found again at the end of recovery, with its transaction committed. */
        for (const std::string &path : pending_marks)
            if (unlink(path.c_str()) != 0 && errno != ENOENT)
                ereport(WARNING, (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", path.c_str())));
    }
    // The list is emptied whatever the event was. Entries left over from a rolled back transaction
    // would otherwise be unlinked by the next commit, which would make an abandoned copy look
    // committed.
    pending_marks.clear();
}

/* The copy at dbpath belongs to the current transaction until it commits. */
void mark_uncommitted_copy(const char *dbpath, const char *routine = __builtin_FUNCTION())
{
    // The id of the top-level transaction is written, since it is the outcome of that transaction
    // that decides whether the copy stays.
    write_creation_mark(dbpath, GetTopTransactionId(), routine);
    if (!mark_callback_registered) {
        RegisterXactCallback(remove_marks_at_commit, nullptr);
        mark_callback_registered = true;
    }
    // The path is queued once the mark is written. If writing it raises an error, nothing is left
    // in the list for a file that may not exist.
    pending_marks.push_back(creation_mark_path(dbpath));
}

/*
 * Whether the transaction a mark names committed. Text that is no xid is a
 * mark whose writing a crash cut short, before anything was logged or
 * committed. A transaction older than the frozen horizon, whose commit state
 * may be gone, ended long ago: its copy is kept, as losing a database is
 * worse than keeping a directory.
 */
bool mark_committed(const std::string &text)
{
    char *end = nullptr;
    unsigned long value = strtoul(text.c_str(), &end, 10);
    // The text must be digits, one newline and nothing more. "731\n" is accepted, while "73" is
    // not: without the newline it may be the first part of a longer number and name a different
    // transaction. The range test comes before the cast, which would otherwise cut a larger value
    // down to some unrelated xid.
    if (end == text.c_str() || *end != '\n' || end[1] != '\0' || value > 0xFFFFFFFFul)
        return false;
    TransactionId xid = TransactionId(value);
    // The reserved ids are not those of ordinary transactions, so a mark with one of them cannot
    // stand for a commit.
    if (!TransactionIdIsNormal(xid))
        return false;
    if (TransactionIdPrecedes(xid, ShmemVariableCache->frozenHorizonXid))
        return true;
    /* An xid at or past the next one was never logged, let alone committed. */
    if (!TransactionIdPrecedes(xid, ShmemVariableCache->xidCounter))
        return false;
    // Only ids from the frozen horizon up to, but not including, the next xid get here. With a
    // horizon of 1000 and a next xid of 5000, 900 counts as committed, 5000 as not committed, and
    // 3000 is looked up.
    return TransactionIdDidCommit(xid);
}

// Tells OID-named entries from the others in a directory listing. An empty name is refused
// explicitly, because strspn and strlen would both give 0 for it and so agree. "." and ".." fail
// on their first character.
bool all_digits(const char *name)
{
    return name[0] != '\0' && strspn(name, "0123456789") == strlen(name);
}

/* The OIDs named by the numeric entries of a directory. */
std::vector<Oid> numeric_entries(const char *dir)
{
    std::vector<Oid> oids;
    DIR *d = opendir(dir);
    // A directory that cannot be opened yields an empty list and no error, so a tablespace without
    // the expected subdirectory is simply passed over.
    if (d == nullptr)
        return oids;
    while (struct dirent *de = readdir(d))
        if (all_digits(de->d_name))
            oids.push_back(Oid(strtoul(de->d_name, nullptr, 10)));
    // The listing is complete and closed before the caller acts on it, so removing entries
    // afterwards cannot disturb a readdir in progress.
    closedir(d);
    return oids;
}

/* Settles the mark of one database directory, if it has one; a mark that cannot be read is left alone. */
void settle_creation_mark(Oid db_id, Oid spc)
{
    char *dbpath = GetDatabasePath(db_id, spc);
    std::string mark = creation_mark_path(dbpath);
    FILE *f = fopen(mark.c_str(), "r");
    // No mark file is the usual case: the directory belongs to a committed database, or was never
    // an uncommitted copy, and stays untouched.
    if (f != nullptr) {
        // The buffer is zeroed and one byte larger than the most that is read. The 15 bytes read
        // are enough for the longest mark, which has 11.
        char text[16] = {};
        size_t n = fread(text, 1, sizeof(text) - 1, f);
        fclose(f);
        // A committed transaction loses just the mark and its directory becomes an ordinary one.
        // In the other case the whole directory goes, and the mark with it.
        if (mark_committed(std::string(text, n))) {
            if (unlink(mark.c_str()) != 0)
                ereport(WARNING, (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", mark.c_str())));
        } else {
            ereport(LOG, (errmsg("removing directory \"%s\" of uncommitted transaction", dbpath)));
            remove_directory_warning(dbpath);
        }
    }
    pfree(dbpath);
}

/*
 * The marks replay wrote, with their transactions: a standby removes each
 * when it replays that commit. Startup process only; one a restart forgets
 * is settled at the end of recovery.
 */
struct ReplayedMark {
    // The id in the header of the create record, which dbase_redo_commit compares with the ids of
    // each commit.
    TransactionId xid;
    std::string path;
};
std::vector<ReplayedMark> replayed_marks;

// Drops the list entries for this directory without touching the file. It is called when the
// directory is replaced or dropped: an old entry left in place would let the commit of an earlier
// transaction unlink the mark of a newer copy at the same path.
void forget_replayed_mark(const char *dbpath)
{
    std::string path = creation_mark_path(dbpath);
    std::erase_if(replayed_marks, [&](const ReplayedMark &m) { return m.path == path; });
}

/* ---- DROP DATABASE's work after its commit ---- */

/* A database dropped by the current transaction: its directories go once the commit is durable. */
struct PendingDrop {
    Oid db_id;
    // Filled in while the transaction can still scan the catalog. The commit callback just walks
    // this list and needs no catalog access for it.
    std::vector<Oid> tablespaces;
};
std::vector<PendingDrop> pending_drops;
// Like mark_callback_registered, this keeps the callback from being registered twice in one
// process.
bool drop_callback_registered = false;

// Does the part of DROP DATABASE that cannot be undone, once the transaction that deleted the row
// has committed. dbdrop asks for a synchronous commit, so the commit record has reached disk
// before any file is removed here.
void drop_at_commit(XactCallbackEvent event, void *)
{
    if (event == XactCallbackCommit) {
        // For each database the buffers are discarded before the files go. A page still in the
        // pool could otherwise be written out later to a file that no longer exists.
        for (const PendingDrop &drop : pending_drops) {
            /* Every dirty page of the database was written by the checkpoint before the commit. */
            DropDatabaseBuffers(drop.db_id);
            qxstat_drop_database(drop.db_id);
            // Sync requests still queued for the database's files are withdrawn before the files
            // are removed, so that no later sync looks for a missing file.
            ForgetDatabaseFsyncRequests(drop.db_id);
            for (Oid spc : drop.tablespaces)
                remove_and_log(drop.db_id, spc);
        }
    }
    // After a rollback this is the only step taken: the row is still there, so the database has to
    // keep its files.
    pending_drops.clear();
}

/* ---- CREATE DATABASE's clean-up after a failed copy ---- */

struct DbaddFailureArgs {
    // The callback gets a pointer to this struct as its Datum, and the struct lives in dbadd's
    // stack frame. The callback must therefore be cancelled before dbadd returns.
    Oid src_dboid;
    Oid dest_dboid;
};

// Reached in two ways: from dbadd's catch block after an error, and as an exit callback when the
// process ends in the middle of the copy. The exit code is not used.
void dbadd_failure_callback(int, Datum arg)
{
    const DbaddFailureArgs *fparms = reinterpret_cast<const DbaddFailureArgs *>(DatumGetPointer(arg));
    /* The template may be copied or dropped again at once. */
    UnlockSharedObject(DatabaseRelationId, fparms->src_dboid, 0, ShareLock);
    // Goes through the tablespaces again and so finds however many directories the copy had made.
    // Nothing older can be hit, as dbadd chose an OID for which no path existed. Each removal is
    // logged, so replay of the create records is followed by replay of the drops.
    remove_dbtablespaces(fparms->dest_dboid);
}

/* The options of CREATE DATABASE, each at most once. */
struct DbaddOptions {
    // A null pointer means that the option was not given. An option given as DEFAULT has its
    // DefElem here, with a null arg.
    DefElem *tablespace = nullptr;
    DefElem *owner = nullptr;
    DefElem *templ = nullptr;
    DefElem *encoding = nullptr;
    DefElem *collate = nullptr;
    DefElem *ctype = nullptr;
    DefElem *connlimit = nullptr;
};

// Stores the option through a reference to its slot. As the slot holds the DefElem and not its
// value, a repeated option is caught even when the first one was DEFAULT.
void take_option(const char *routine, DefElem *&slot, DefElem *def)
{
    if (slot != nullptr)
        errorConflictingOptions(routine);
    slot = def;
}

// Sorts the parsed options into their slots without looking at their values. An unknown name is an
// error, while "location" is accepted with a warning and has no effect. The routine name is passed
// through so that errors are reported under the command's own function.
DbaddOptions read_options(const char *routine, List *options)
{
    DbaddOptions o;
    for (ListItem *lc = list_head(options); lc != nullptr; lc = lnext(lc)) {
        DefElem *def = static_cast<DefElem *>(lfirst(lc));
        const char *name = def->defname;
        if (strcmp(name, "tablespace") == 0)
            take_option(routine, o.tablespace, def);
        else if (strcmp(name, "owner") == 0)
            take_option(routine, o.owner, def);
        else if (strcmp(name, "template") == 0)
            take_option(routine, o.templ, def);
        else if (strcmp(name, "encoding") == 0)
            take_option(routine, o.encoding, def);
        else if (strcmp(name, "lc_collate") == 0)
            take_option(routine, o.collate, def);
        else if (strcmp(name, "lc_ctype") == 0)
            take_option(routine, o.ctype, def);
        else if (strcmp(name, "connectionlimit") == 0)
            take_option(routine, o.connlimit, def);
        else if (strcmp(name, "location") == 0)
            ereport_as(routine, WARNING,
                       (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("LOCATION is not supported anymore"),
                        errhint("Consider using tablespaces instead.")));
        else
            elog_as(routine, ERROR, "option \"%s\" not recognized", name);
    }
    return o;
}

/* The option's value, or null for an option given as DEFAULT (or not at all). */
const char *option_string(DefElem *def)
{
    return def != nullptr && def->arg != nullptr ? defGetString(def) : nullptr;
}

// Turns the option's value, a number or a name, into an encoding code. The caller must have made
// sure that def->arg is not null, as IsA reads the node.
int encoding_option(const char *routine, DefElem *def)
{
    Node *arg = def->arg;
    if (IsA(arg, Integer)) {
        int code = intVal(arg);
        const char *name = qx_encoding_to_char(code);
        // A number is checked by way of its name: it must have one, and that name must be accepted
        // as a server encoding. Both forms of the option therefore pass the same test.
        if (strcmp(name, "") == 0 || qx_valid_server_encoding(name) < 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("%d is not a valid encoding code", code)));
        return code;
    }
    if (IsA(arg, String)) {
        const char *name = strVal(arg);
        int code = qx_valid_server_encoding(name);
        if (code < 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("%s is not a valid encoding name", name)));
        return code;
    }
    elog_as(routine, ERROR, "unrecognized node type: %d", int(nodeTag(arg)));
}

/* The canonical name of a locale setting, or the error of an invalid one. */
char *canonical_locale(const char *routine, int category, const char *locale)
{
    // check_locale fills this in. dbadd stores and compares the canonical spelling, so two ways of
    // writing the same locale need not be taken for a mismatch with the template.
    char *canon = nullptr;
    if (!check_locale(category, locale, &canon))
        ereport_as(routine, ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("invalid locale name: \"%s\"", locale)));
    return canon;
}

/* The template's directories are copied into the new database's, one create record each. */
void copy_template_directories(Oid src_dboid, Oid src_deftablespace, Oid dboid, Oid dst_deftablespace,
                               const char *routine = __builtin_FUNCTION())
{
    for (Oid srctablespace : database_tablespaces()) {
        char *srcpath = GetDatabasePath(src_dboid, srctablespace);
        // A tablespace without files of the template is skipped entirely, with no directory, mark
        // or record for the new database.
        if (!is_directory(srcpath) || directory_is_empty(srcpath)) {
            pfree(srcpath);
            continue;
        }
        // Files in the template's default tablespace move to the new default, and the others stay
        // where they are. With a template default of 100 and a new default of 200, files in 100 go
        // to 200 and files in 300 go to 300. Template files already in 200 would meet those from
        // 100, which is why dbadd refuses that case beforehand.
        Oid dsttablespace = srctablespace == src_deftablespace ? dst_deftablespace : srctablespace;
        char *dstpath = GetDatabasePath(dboid, dsttablespace);
        copydir(srcpath, dstpath, false);
        mark_uncommitted_copy(dstpath, routine);

        // The record names the target first and the source second, with the tablespace mapping
        // already applied, so replay needs no catalog lookup to repeat the copy.
        xl_dbase_create_rec xlrec{dboid, dsttablespace, src_dboid, srctablespace};
        XLogRecordChunk rdata = single_chunk(&xlrec, sizeof(xlrec));
        XLogInsert(RM_DBASE_ID, XLOG_DBASE_CREATE, &rdata);
        pfree(srcpath);
        pfree(dstpath);
    }
}

} // namespace

/* ---- shared helpers ---- */

bool get_db_info(const char *name, LockMode lockmode, Oid *dbIdP, Oid *ownerIdP, int *encodingP,
                 bool *dbIsTemplateP, bool *dbAllowConnP, Oid *dbLastSysOidP, TransactionId *dbFrozenXidP,
                 Oid *dbTablespace, char **dbCollate, char **dbCtype)
{
    bool result = false;
    Relation relation = heap_open(DatabaseRelationId, AccessShareLock);

    // The name leads to an OID, the OID is locked, and the row is then read again under the lock.
    // If it still has the name, the search ends with the lock held. If not, the lock is given up
    // and the name looked up afresh, as another database may have taken it. The loop also ends,
    // with false, when no row has the name.
    for (;;) {
        NameData key_name;
        namestrcpy(&key_name, name);
        ScanKeyData scanKey;
        ScanKeyInit(&scanKey, Anum_qx_database_datname, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(&key_name));
        SysScanDesc scan = systable_beginscan(relation, DatabaseNameIndexId, true, SnapshotNow, 1, &scanKey);
        HeapTuple tuple = systable_getnext(scan);
        if (tuple == nullptr) {
            systable_endscan(scan);
            break;
        }
        // The OID is copied out because the tuple belongs to the scan, which is closed before the
        // possibly long wait for the lock.
        Oid dbOid = HeapTupleGetOid(tuple);
        systable_endscan(scan);

        if (lockmode != NoLock)
            LockSharedObject(DatabaseRelationId, dbOid, 0, lockmode);

        /* The row may have been renamed or dropped while the lock was awaited: look again by OID. */
        tuple = SearchSysCache1(DATABASE_BY_OID, ObjectIdGetDatum(dbOid));
        if (tuple != nullptr) {
            if (strcmp(name, NameStr(*DatumGetName(database_attr(tuple, Anum_qx_database_datname)))) == 0) {
                // Each output pointer may be null when the caller has no use for the value. The
                // values come from the row read after the lock was taken, so they are not older
                // than the lock.
                if (dbIdP)
                    *dbIdP = dbOid;
                if (ownerIdP)
                    *ownerIdP = DatumGetObjectId(database_attr(tuple, Anum_qx_database_datdba));
                if (encodingP)
                    *encodingP = DatumGetInt32(database_attr(tuple, Anum_qx_database_encoding));
                if (dbIsTemplateP)
                    *dbIsTemplateP = DatumGetBool(database_attr(tuple, Anum_qx_database_datistemplate));
                if (dbAllowConnP)
                    *dbAllowConnP = DatumGetBool(database_attr(tuple, Anum_qx_database_datallowconn));
                if (dbLastSysOidP)
                    *dbLastSysOidP = DatumGetObjectId(database_attr(tuple, Anum_qx_database_datlastsysoid));
                if (dbFrozenXidP)
                    *dbFrozenXidP = DatumGetTransactionId(database_attr(tuple, Anum_qx_database_datfrozenxid));
                if (dbTablespace)
                    *dbTablespace = DatumGetObjectId(database_attr(tuple, Anum_qx_database_dattablespace));
                // The name lies inside the cached tuple, which is released below, so the caller
                // gets its own copy.
                if (dbCollate)
                    *dbCollate = pstrdup(NameStr(*DatumGetName(database_attr(tuple, Anum_qx_database_datcollate))));
                if (dbCtype)
                    *dbCtype = pstrdup(NameStr(*DatumGetName(database_attr(tuple, Anum_qx_database_datctype))));
                ReleaseSysCache(tuple);
                result = true;
                // Leaves the loop past the unlock below: on success the caller keeps the lock in
                // the mode it asked for. With NoLock it holds nothing, and the values may be out
                // of date as soon as they are returned.
                break;
            }
            ReleaseSysCache(tuple);
        }
        // The OID turned out to be gone or renamed. Keeping its lock would block a database that
        // the caller never asked for.
        if (lockmode != NoLock)
            UnlockSharedObject(DatabaseRelationId, dbOid, 0, lockmode);
    }

    heap_close(relation, AccessShareLock);
    return result;
}

bool have_dbadd_privilege()
{
    // Superusers pass without a catalog lookup. For other roles the roldbadd column of the current
    // role decides, and both a missing row and a null column mean no.
    if (superuser())
        return true;
    HeapTuple utup = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(GetUserId()));
    if (utup == nullptr)
        return false;
    bool isnull;
    Datum d = SysCacheGetAttr(ROLE_BY_OID, utup, Anum_qx_authid_roldbadd, &isnull);
    bool result = !isnull && DatumGetBool(d);
    ReleaseSysCache(utup);
    return result;
}

void check_encoding_locale_matches(int encoding, const char *collate, const char *ctype)
{
    // One check serves both settings: detail is a format with a single %s for the encoding the
    // locale needs. The routine name is spelled out because inside a lambda the function name
    // would be that of its call operator.
    auto check = [encoding](const char *locale, const char *detail) {
        int locale_enc = qx_get_encoding_from_locale(locale, true);
        // Three cases pass: the encodings agree, the locale works with any encoding (reported as
        // QX_SQL_ASCII), or the locale's encoding could not be determined (-1).
        if (locale_enc == encoding || locale_enc == QX_SQL_ASCII || locale_enc == -1)
            return;
        // A superuser may combine QX_SQL_ASCII with any locale; other roles get the error.
        if (encoding == QX_SQL_ASCII && superuser())
            return;
        ereport_as("check_encoding_locale_matches", ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("encoding \"%s\" does not match locale \"%s\"", qx_encoding_to_char(encoding), locale),
                    errdetail(detail, qx_encoding_to_char(locale_enc))));
    };
    // LC_CTYPE is tested first, so when both settings are wrong the message is about that one.
    check(ctype, "The chosen LC_CTYPE setting requires encoding \"%s\".");
    check(collate, "The chosen LC_COLLATE setting requires encoding \"%s\".");
}

// Tells whether something already occupies the path a database with this OID would have in one of
// the tablespaces. The catalog cannot answer that, since a directory left by a crash has no row.
bool check_db_file_conflict(Oid db_id)
{
    for (Oid spc : database_tablespaces()) {
        char *path = GetDatabasePath(db_id, spc);
        struct stat st;
        // lstat also finds plain files and links that lead nowhere. Each of them would be in the
        // way of the copy, not just a directory.
        bool exists = lstat(path, &st) == 0;
        pfree(path);
        if (exists)
            return true;
    }
    return false;
}

void remove_dbtablespaces(Oid db_id)
{
    for (Oid spc : database_tablespaces())
        remove_and_log(db_id, spc);
}

// Adds the detail line to the error being built and returns 0, so that it can stand among the
// arguments of ereport. At least one count is expected to be positive: the last branch assumes
// prepared transactions without checking.
int errdetail_busy_db(int notherbackends, int npreparedxacts)
{
    if (notherbackends > 0 && npreparedxacts > 0)
        errdetail("There are %d other session(s) and %d prepared transaction(s) using the database.", notherbackends,
                  npreparedxacts);
    else if (notherbackends > 0)
        errdetail_plural("There is %d other session using the database.",
                         "There are %d other sessions using the database.", notherbackends, notherbackends);
    else
        errdetail_plural("There is %d prepared transaction using the database.",
                         "There are %d prepared transactions using the database.", npreparedxacts, npreparedxacts);
    return 0;
}

// Returns a copy that belongs to the caller, or nullptr when no row has this OID.
char *get_database_name(Oid dbid)
{
    HeapTuple tup = SearchSysCache1(DATABASE_BY_OID, ObjectIdGetDatum(dbid));
    if (tup == nullptr)
        return nullptr;
    char *name = pstrdup(NameStr(*DatumGetName(database_attr(tup, Anum_qx_database_datname))));
    ReleaseSysCache(tup);
    return name;
}

// Returns InvalidOid for an unknown name if missing_ok is set. No lock is taken on the database,
// so callers that go on to change it have to lock it themselves.
Oid get_database_oid(const char *dbname, bool missing_ok)
{
    Oid oid = GetCatalogOidByName(DatabaseRelationId, DatabaseNameIndexId, Anum_qx_database_datname, dbname);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", dbname)));
    return oid;
}

/* ---- ALTER DATABASE ---- */

void AlterDatabaseSet(AlterDatabaseSetStmt *stmt)
{
    Oid datid = get_database_oid(stmt->dbname, false);
    /* A concurrent DROP DATABASE cannot remove the database while the setting is stored. */
    shdepLockAndCheckObject(DatabaseRelationId, datid);
    // Ownership is checked after the lock is taken, so the answer concerns a database that cannot
    // be dropped in the meantime.
    if (!qx_database_ownercheck(datid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, stmt->dbname);
    AlterSetting(datid, InvalidOid, stmt->setstmt);
    // Gives back the lock that shdepLockAndCheckObject took above, without waiting for the end of
    // the transaction.
    UnlockSharedObject(DatabaseRelationId, datid, 0, AccessShareLock);
}

/* ---- ALTER DATABASE ---- */

namespace {

/* The row of that name found through the name index, for an update; nullptr when there is none. */
HeapTuple database_row_by_name(Relation rel, const char *name)
{
    ScanKeyData scankey;
    ScanKeyInit(&scankey, Anum_qx_database_datname, BTEqualStrategyNumber, F_NAMEEQ, CStringGetDatum(name));
    SysScanDesc scan = systable_beginscan(rel, DatabaseNameIndexId, true, SnapshotNow, 1, &scankey);
    HeapTuple tup = systable_getnext(scan);
    // The scan's tuple is not valid after systable_endscan, so a copy is returned, which the
    // caller frees.
    HeapTuple copy = tup != nullptr ? heap_copytuple(tup) : nullptr;
    systable_endscan(scan);
    return copy;
}

// Like database_row_by_name, but a missing row is an error under the caller's routine name, so the
// result is never null.
HeapTuple database_row_or_error(const char *routine, Relation rel, const char *name)
{
    HeapTuple tup = database_row_by_name(rel, name);
    if (tup == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", name)));
    return tup;
}

// Meant to be called with an AccessExclusiveLock on the database. Without it a session could
// connect just after the count and make the answer worthless.
void refuse_busy_database(const char *routine, Oid db_id, const char *dbname)
{
    int notherbackends = 0, npreparedxacts = 0;
    if (CountOtherDBBackends(db_id, &notherbackends, &npreparedxacts))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_IN_USE), errmsg("database \"%s\" is being accessed by other users", dbname),
                    errdetail_busy_db(notherbackends, npreparedxacts)));
}

/* What movedb's clean-up needs when the copy fails. */
struct MovedbFailureArgs {
    // The database keeps its OID in a move, so this and the target tablespace are enough to name
    // the one directory to remove. The struct lives in movedb's stack frame.
    Oid dest_dboid;
    Oid dest_tsoid;
};

void movedb_failure_callback(int, Datum arg)
{
    const auto *fparms = reinterpret_cast<const MovedbFailureArgs *>(DatumGetPointer(arg));
    char *dstpath = GetDatabasePath(fparms->dest_dboid, fparms->dest_tsoid);
    (void) rmtree(dstpath, true);
    pfree(dstpath);
}

} // namespace

void RenameDatabase(const char *oldname, const char *newname)
{
    // RowExclusiveLock lets other sessions change other rows of qx_database meanwhile. What keeps
    // them from this database is the AccessExclusiveLock that get_db_info takes on the database
    // itself.
    Relation rel = heap_open(DatabaseRelationId, RowExclusiveLock);
    Oid db_id = InvalidOid;
    if (!get_db_info(oldname, AccessExclusiveLock, &db_id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", oldname)));
    if (!qx_database_ownercheck(db_id, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, oldname);
    if (!have_dbadd_privilege())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied to rename database")));
    // Passing true makes an unused name come back as InvalidOid and not as an error: here a
    // missing database is the good case.
    if (OidIsValid(get_database_oid(newname, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_DATABASE), errmsg("database \"%s\" already exists", newname)));
    /* Sessions know their database by name: the current one keeps its name. */
    if (db_id == MyDatabaseId)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("current database cannot be renamed")));
    refuse_busy_database(QX_FUNCNAME_MACRO, db_id, oldname);

    HeapTuple newtup = SearchSysCacheCopy1(DATABASE_BY_OID, ObjectIdGetDatum(db_id));
    if (newtup == nullptr)
        elog(ERROR, "cache lookup failed for database %u", db_id);
    // A name column has a fixed width, so the new name is first put into a NameData. It must stay
    // in scope until the update, because the Datum points to it.
    NameData name;
    namestrcpy(&name, newname);
    CatalogUpdateColumns(rel, newtup, {{Anum_qx_database_datname, NameGetDatum(&name), false}});
    heap_freetuple(newtup);
    // NoLock closes the relation but keeps its lock until the transaction ends, so the change is
    // not exposed to others before it is committed.
    heap_close(rel, NoLock);
}

void AlterDatabaseOwner(const char *dbname, Oid newOwnerId)
{
    Relation rel = heap_open(DatabaseRelationId, RowExclusiveLock);
    HeapTuple tup = database_row_or_error(QX_FUNCNAME_MACRO, rel, dbname);
    bool isnull;
    Oid datdba = DatumGetObjectId(heap_getattr(tup, Anum_qx_database_datdba, RelationGetDescr(rel), &isnull));
    // Naming the present owner again succeeds without any permission check and without writing a
    // row.
    if (datdba != newOwnerId) {
        if (!qx_database_ownercheck(HeapTupleGetOid(tup), GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, dbname);
        // The current role must also belong to the new owner role. Otherwise an owner could hand a
        // database to a role it has no connection with.
        check_is_member_of_role(GetUserId(), newOwnerId);
        /* The current role, not the new owner, must be able to create databases. */
        if (!have_dbadd_privilege())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("permission denied to change owner of database")));
        // The owner and the access list change together, since the list may contain grants that
        // refer to the old owner.
        CatalogChangeOwner(rel, tup, Anum_qx_database_datdba, Anum_qx_database_datacl, newOwnerId);
    }
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

void AlterDatabase(AlterDatabaseStmt *stmt, bool isTopLevel)
{
    DefElem *dconnlimit = nullptr;
    DefElem *dtablespace = nullptr;
    for (ListItem *lc = list_head(stmt->options); lc != nullptr; lc = lnext(lc)) {
        DefElem *def = static_cast<DefElem *>(lfirst(lc));
        if (strcmp(def->defname, "connectionlimit") == 0)
            take_option(QX_FUNCNAME_MACRO, dconnlimit, def);
        else if (strcmp(def->defname, "tablespace") == 0)
            take_option(QX_FUNCNAME_MACRO, dtablespace, def);
        else
            elog(ERROR, "option \"%s\" not recognized", def->defname);
    }

    if (dtablespace != nullptr) {
        // movedb commits halfway and starts a new transaction. Inside a user's transaction block
        // that would commit the user's earlier work, so the command is refused there.
        PreventTransactionChain(isTopLevel, "ALTER DATABASE SET TABLESPACE");
        movedb(stmt->dbname, strVal(dtablespace->arg));
        return;
    }

    int connlimit = -1;
    if (dconnlimit != nullptr) {
        connlimit = intVal(dconnlimit->arg);
        // -1 is the lowest value accepted and is also the default that dbadd stores when no limit
        // is given.
        if (connlimit < -1)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid connection limit: %d", connlimit)));
    }

    Relation rel = heap_open(DatabaseRelationId, RowExclusiveLock);
    HeapTuple tup = database_row_or_error(QX_FUNCNAME_MACRO, rel, stmt->dbname);
    if (!qx_database_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, stmt->dbname);
    // Without a limit there is nothing to update, but the database's existence and ownership have
    // been checked all the same.
    if (dconnlimit != nullptr)
        CatalogUpdateColumns(rel, tup, {{Anum_qx_database_datconnlimit, Int32GetDatum(connlimit), false}});
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

void movedb(const char *dbname, const char *tblspcname)
{
    // Moves a database's default directory in two transactions. The first copies the files and
    // changes the row, the second removes the old files. Until the first commit the old directory
    // is untouched, so a failure leaves the database as it was.
    Relation qx_database_rel = heap_open(DatabaseRelationId, RowExclusiveLock);
    Oid db_id = InvalidOid;
    Oid src_tblspcoid = InvalidOid;
    if (!get_db_info(dbname, AccessExclusiveLock, &db_id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &src_tblspcoid, nullptr, nullptr))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", dbname)));

    /* No session may connect until the old directory is gone, across both transactions. */
    LockSharedObjectForSession(DatabaseRelationId, db_id, 0, AccessExclusiveLock);

    if (!qx_database_ownercheck(db_id, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, dbname);
    if (db_id == MyDatabaseId)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("cannot change the tablespace of the currently open database")));

    Oid dst_tblspcoid = get_tablespace_oid(tblspcname, false);
    AclResult aclresult = qx_tablespace_aclcheck(dst_tblspcoid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_TABLESPACE, tblspcname);
    if (dst_tblspcoid == GLOBALTABLESPACE_OID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("qx_global cannot be used as default tablespace")));

    if (src_tblspcoid == dst_tblspcoid) {
        // The database is already where it should be. The session lock has to be released by hand
        // here, because the end of the transaction does not release it.
        heap_close(qx_database_rel, NoLock);
        UnlockSharedObjectForSession(DatabaseRelationId, db_id, 0, AccessExclusiveLock);
        return;
    }
    // With the exclusive lock held, no session can join after this test, so the files do not
    // change under the copy.
    refuse_busy_database(QX_FUNCNAME_MACRO, db_id, dbname);

    char *src_dbpath = GetDatabasePath(db_id, src_tblspcoid);
    char *dst_dbpath = GetDatabasePath(db_id, dst_tblspcoid);

    /* Dirty pages reach the files, and files of dropped relations go, before the copy. */
    RequestCheckpoint(CKPT_IMMEDIATE | CKPT_FORCE | CKPT_WAIT);

    // An empty directory at the target is no obstacle and is removed to make room for the copy.
    // One with files holds relations placed there individually, and the copy would mix them with
    // those of the default tablespace.
    if (is_directory(dst_dbpath)) {
        if (!directory_is_empty(dst_dbpath))
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("some relations of database \"%s\" are already in tablespace \"%s\"", dbname,
                                   tblspcname),
                            errhint("You must move them back to the database's default tablespace before using "
                                    "this command.")));
        if (rmdir(dst_dbpath) != 0)
            elog(ERROR, "could not remove directory \"%s\": %m", dst_dbpath);
    }

    MovedbFailureArgs fparms{db_id, dst_tblspcoid};
    // The catch block below handles errors, and this callback handles the process exiting during
    // the copy. Both run the same clean-up.
    on_shmem_exit(movedb_failure_callback, PointerGetDatum(&fparms));
    QX_TRY();
    {
        copydir(src_dbpath, dst_dbpath, false);
        /* The create record then carries the transaction's id too. */
        mark_uncommitted_copy(dst_dbpath);

        // Source and target carry the same database OID and differ only in the tablespace.
        xl_dbase_create_rec xlrec{db_id, dst_tblspcoid, db_id, src_tblspcoid};
        XLogRecordChunk rdata = single_chunk(&xlrec, sizeof(xlrec));
        XLogInsert(RM_DBASE_ID, XLOG_DBASE_CREATE, &rdata);

        // Looking up the row by name again is sound, because the exclusive lock has kept the
        // database from being renamed since get_db_info.
        HeapTuple oldtuple = database_row_or_error(QX_FUNCNAME_MACRO, qx_database_rel, dbname);
        CatalogUpdateColumns(qx_database_rel, oldtuple,
                             {{Anum_qx_database_dattablespace, ObjectIdGetDatum(dst_tblspcoid), false}});
        heap_freetuple(oldtuple);

        /* Replay must not meet the source changed after the copy record. */
        RequestCheckpoint(CKPT_IMMEDIATE | CKPT_FORCE | CKPT_WAIT);
        // The commit must be on disk before the old directory goes. Were it still in memory at a
        // crash, the row would point to the old tablespace again, whose files had already been
        // removed.
        ForceSyncCommit();
        heap_close(qx_database_rel, NoLock);
    }
    QX_CATCH();
    {
        // Cancelled before the clean-up is called, so that it is not run a second time if the
        // process exits afterwards. The callback's argument would also dangle once this frame is
        // gone.
        cancel_shmem_exit(movedb_failure_callback, PointerGetDatum(&fparms));
        movedb_failure_callback(0, PointerGetDatum(&fparms));
        QX_RE_THROW();
    }
    QX_END_TRY();
    // The copy is complete, and from here its mark shows that it is still uncommitted.
    cancel_shmem_exit(movedb_failure_callback, PointerGetDatum(&fparms));

    /* The move stands once this commit is durable; the old files only go after it. */
    PopActiveSnapshot();
    // This commit also runs remove_marks_at_commit, which takes the mark off the new directory.
    // The transaction's own lock on the database ends here, and the session lock alone keeps
    // others out.
    CommitTransactionCommand();
    // The caller expects an open transaction when this function returns, and the drop record below
    // is written in it.
    StartTransactionCommand();

    if (!rmtree(src_dbpath, true))
        ereport(WARNING, (errmsg("some useless files may be left behind in old database directory \"%s\"", src_dbpath)));
    // The record is written even if rmtree left something behind, so that replay tries the removal
    // on its own copy of the directory.
    xl_dbase_drop_rec droprec{db_id, src_tblspcoid};
    XLogRecordChunk droprdata = single_chunk(&droprec, sizeof(droprec));
    XLogInsert(RM_DBASE_ID, XLOG_DBASE_DROP, &droprdata);

    // Released last, when the old directory is gone and its removal logged, so new sessions find
    // just the new location.
    UnlockSharedObjectForSession(DatabaseRelationId, db_id, 0, AccessExclusiveLock);
    pfree(src_dbpath);
    pfree(dst_dbpath);
}

/* ---- CREATE DATABASE ---- */

void dbadd(const DbaddStmt *stmt)
{
    // Runs its checks first, then inserts the catalog row, and copies the template's files last.
    // Errors in the options or permissions therefore come up before any file is touched.
    DbaddOptions o = read_options(QX_FUNCNAME_MACRO, stmt->options);
    const char *dbtemplate = option_string(o.templ);
    const char *dbowner = option_string(o.owner);
    const char *dbcollate = option_string(o.collate);
    const char *dbctype = option_string(o.ctype);
    // -1 stands for an encoding that was not given or was given as DEFAULT, and is replaced below
    // by the template's.
    int encoding =
        o.encoding != nullptr && o.encoding->arg != nullptr ? encoding_option(QX_FUNCNAME_MACRO, o.encoding) : -1;
    int dbconnlimit = -1;
    if (o.connlimit != nullptr && o.connlimit->arg != nullptr) {
        dbconnlimit = intVal(o.connlimit->arg);
        if (dbconnlimit < -1)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid connection limit: %d", dbconnlimit)));
    }

    Oid datdba = dbowner != nullptr ? get_role_oid(dbowner, false) : GetUserId();

    if (!have_dbadd_privilege())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied to create database")));
    // The database may be given to another role only if the current role is a member of it.
    check_is_member_of_role(GetUserId(), datdba);

    if (dbtemplate == nullptr)
        dbtemplate = "template1";
    Oid src_dboid = InvalidOid, src_owner = InvalidOid, src_deftablespace = InvalidOid;
    int src_encoding = 0;
    bool src_istemplate = false, src_allowconn = false;
    Oid src_lastsysoid = InvalidOid;
    TransactionId src_frozenxid = InvalidTransactionId;
    char *src_collate = nullptr, *src_ctype = nullptr;
    // ShareLock lets several sessions copy the same template at once, yet conflicts with the
    // AccessExclusiveLock that renaming, moving and dropping a database take.
    if (!get_db_info(dbtemplate, ShareLock, &src_dboid, &src_owner, &src_encoding, &src_istemplate, &src_allowconn,
                     &src_lastsysoid, &src_frozenxid, &src_deftablespace, &src_collate, &src_ctype))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("template database \"%s\" does not exist", dbtemplate)));
    // A database marked as a template may be copied by any role allowed to create databases;
    // others only by their owner.
    if (!src_istemplate && !qx_database_ownercheck(src_dboid, GetUserId()))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to copy database \"%s\"", dbtemplate)));

    // Settings that were not given come from the template. This has to precede the checks below,
    // which then always work on final values.
    if (encoding < 0)
        encoding = src_encoding;
    if (dbcollate == nullptr)
        dbcollate = src_collate;
    if (dbctype == nullptr)
        dbctype = src_ctype;
    if (!QX_VALID_BE_ENCODING(encoding))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("invalid server encoding %d", encoding)));
    char *canon_collate = canonical_locale(QX_FUNCNAME_MACRO, LC_COLLATE, dbcollate);
    char *canon_ctype = canonical_locale(QX_FUNCNAME_MACRO, LC_CTYPE, dbctype);
    check_encoding_locale_matches(encoding, canon_collate, canon_ctype);

    /* Only template0 holds no data whose encoding or sort order could disagree with new settings. */
    if (strcmp(dbtemplate, "template0") != 0) {
        // The files are copied byte for byte, so text in them keeps the template's encoding.
        // Copying a UTF8 template into a LATIN1 database would leave its stored text misread.
        if (encoding != src_encoding)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("new encoding (%s) is incompatible with the encoding of the template database (%s)",
                                   qx_encoding_to_char(encoding), qx_encoding_to_char(src_encoding)),
                            errhint("Use the same encoding as in the template database, or use template0 as "
                                    "template.")));
        // Indexes on text are copied in the order of the template's collation. Under a different
        // one, searches in them could miss rows.
        if (strcmp(canon_collate, src_collate) != 0)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                     errmsg("new collation (%s) is incompatible with the collation of the template database (%s)",
                            canon_collate, src_collate),
                     errhint("Use the same collation as in the template database, or use template0 as template.")));
        if (strcmp(canon_ctype, src_ctype) != 0)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                     errmsg("new LC_CTYPE (%s) is incompatible with the LC_CTYPE of the template database (%s)",
                            canon_ctype, src_ctype),
                     errhint("Use the same LC_CTYPE as in the template database, or use template0 as template.")));
    }

    Oid dst_deftablespace = src_deftablespace;
    const char *tablespacename = option_string(o.tablespace);
    if (tablespacename != nullptr) {
        dst_deftablespace = get_tablespace_oid(tablespacename, false);
        AclResult aclresult = qx_tablespace_aclcheck(dst_deftablespace, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_TABLESPACE, tablespacename);
        if (dst_deftablespace == GLOBALTABLESPACE_OID)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("qx_global cannot be used as default tablespace")));
        // If the template's default is 100 and it also has files in 200, a new default of 200
        // would send both sets to a single directory. An empty directory is no conflict, since
        // copy_template_directories skips it.
        if (dst_deftablespace != src_deftablespace) {
            char *srcpath = GetDatabasePath(src_dboid, dst_deftablespace);
            bool conflict = is_directory(srcpath) && !directory_is_empty(srcpath);
            pfree(srcpath);
            if (conflict)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot assign new default tablespace \"%s\"", tablespacename),
                                errdetail("There is a conflict because database \"%s\" already has some tables in "
                                          "this tablespace.",
                                          dbtemplate)));
        }
    }

    // Checked before the checkpoint and the copy, so that a name already in use costs little time.
    if (OidIsValid(get_database_oid(stmt->dbname, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_DATABASE), errmsg("database \"%s\" already exists", stmt->dbname)));

    int notherbackends = 0, npreparedxacts = 0;
    // Another session could change the template while its files are being read, and the copy would
    // then mix older and newer states.
    if (CountOtherDBBackends(src_dboid, &notherbackends, &npreparedxacts))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("source database \"%s\" is being accessed by other users", dbtemplate),
                        errdetail_busy_db(notherbackends, npreparedxacts)));

    Relation qx_database_rel = heap_open(DatabaseRelationId, RowExclusiveLock);
    Oid dboid;
    // GetNewOid avoids OIDs in the catalog, but a directory left behind may still carry a free
    // one. The draw is repeated until no tablespace has anything at the new path.
    do {
        dboid = GetNewOid(qx_database_rel);
    } while (check_db_file_conflict(dboid));

    // Column numbers start at 1 and the arrays at 0, hence the "- 1" below. The null flags begin
    // as false, so a column is non-null unless it is set otherwise.
    Datum new_record[Natts_qx_database] = {};
    bool new_record_nulls[Natts_qx_database] = {};
    NameData dname, dcollate, dctype;
    namestrcpy(&dname, stmt->dbname);
    namestrcpy(&dcollate, canon_collate);
    namestrcpy(&dctype, canon_ctype);
    new_record[Anum_qx_database_datname - 1] = NameGetDatum(&dname);
    new_record[Anum_qx_database_datdba - 1] = ObjectIdGetDatum(datdba);
    new_record[Anum_qx_database_encoding - 1] = Int32GetDatum(encoding);
    new_record[Anum_qx_database_datcollate - 1] = NameGetDatum(&dcollate);
    new_record[Anum_qx_database_datctype - 1] = NameGetDatum(&dctype);
    // The copy of a template is an ordinary database: it is not a template itself and accepts
    // connections, whatever the source allowed.
    new_record[Anum_qx_database_datistemplate - 1] = BoolGetDatum(false);
    new_record[Anum_qx_database_datallowconn - 1] = BoolGetDatum(true);
    new_record[Anum_qx_database_datconnlimit - 1] = Int32GetDatum(dbconnlimit);
    new_record[Anum_qx_database_datlastsysoid - 1] = ObjectIdGetDatum(src_lastsysoid);
    // The copied rows carry the same old transaction ids as the template's, so the new database
    // starts with the template's frozen horizon and not a later one.
    new_record[Anum_qx_database_datfrozenxid - 1] = TransactionIdGetDatum(src_frozenxid);
    new_record[Anum_qx_database_dattablespace - 1] = ObjectIdGetDatum(dst_deftablespace);
    // A null access list stands for the default privileges; grants on the template are not taken
    // over.
    new_record_nulls[Anum_qx_database_datacl - 1] = true;
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(qx_database_rel), new_record, new_record_nulls);
    // Set before the insert so that the row bears the very OID whose paths were found free above.
    HeapTupleSetOid(tuple, dboid);
    simple_heap_insert(qx_database_rel, tuple);
    // The heap insert does not touch the indexes. Without this call a lookup by name would not
    // find the new row.
    CatalogUpdateIndexes(qx_database_rel, tuple);

    recordDependencyOnOwner(DatabaseRelationId, dboid, datdba);
    copyTemplateDependencies(src_dboid, dboid);
    InvokeObjectAccessHook(OAT_POST_CREATE, DatabaseRelationId, dboid, 0, nullptr);

    /* The template's pages must be on disk before its files are copied. */
    RequestCheckpoint(CKPT_IMMEDIATE | CKPT_FORCE | CKPT_WAIT);

    DbaddFailureArgs fparms{src_dboid, dboid};
    // Registered before the first directory is made, so a process exit at any moment of the copy
    // runs the clean-up.
    on_shmem_exit(dbadd_failure_callback, PointerGetDatum(&fparms));
    QX_TRY();
    {
        copy_template_directories(src_dboid, src_deftablespace, dboid, dst_deftablespace);
        /* Replay of the create records must never meet a template changed after them. */
        RequestCheckpoint(CKPT_IMMEDIATE | CKPT_FORCE | CKPT_WAIT);
        heap_close(qx_database_rel, NoLock);
        // The commit callback unlinks the marks. The commit record must be on disk by then: if a
        // crash lost it, the directories would have neither a row nor a mark by which recovery
        // could find them.
        ForceSyncCommit();
    }
    QX_CATCH();
    {
        // As in movedb, the exit callback is cancelled first, so that the clean-up and its unlock
        // happen once.
        cancel_shmem_exit(dbadd_failure_callback, PointerGetDatum(&fparms));
        dbadd_failure_callback(0, PointerGetDatum(&fparms));
        QX_RE_THROW();
    }
    QX_END_TRY();
    // The transaction is still open on return. Should it fail later, the marks are what identifies
    // the copies as uncommitted.
    cancel_shmem_exit(dbadd_failure_callback, PointerGetDatum(&fparms));
}

/* ---- DROP DATABASE ---- */

void dbdrop(const char *dbname, bool missing_ok)
{
    Relation qx_database_rel = heap_open(DatabaseRelationId, RowExclusiveLock);
    Oid db_id = InvalidOid;
    bool db_istemplate = false;
    if (!get_db_info(dbname, AccessExclusiveLock, &db_id, nullptr, nullptr, &db_istemplate, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr)) {
        if (!missing_ok)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", dbname)));
        // Nothing was changed, so the relation's lock is released at once and not held until the
        // end of the transaction.
        heap_close(qx_database_rel, RowExclusiveLock);
        ereport(NOTICE, (errmsg("database \"%s\" does not exist, skipping", dbname)));
        return;
    }

    if (!qx_database_ownercheck(db_id, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, dbname);
    ObjectAccessDrop drop_arg{};
    InvokeObjectAccessHook(OAT_DROP, DatabaseRelationId, db_id, 0, &drop_arg);

    // The template flag protects against accidental loss: it has to be cleared before the database
    // can be dropped.
    if (db_istemplate)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot drop a template database")));
    if (db_id == MyDatabaseId)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("cannot drop the currently open database")));
    int notherbackends = 0, npreparedxacts = 0;
    // The exclusive lock is already held, so the count cannot grow afterwards. Prepared
    // transactions matter as well, since they may still commit changes to the database's files.
    if (CountOtherDBBackends(db_id, &notherbackends, &npreparedxacts))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("database \"%s\" is being accessed by other users", dbname),
                        errdetail_busy_db(notherbackends, npreparedxacts)));

    HeapTuple tup = SearchSysCache1(DATABASE_BY_OID, ObjectIdGetDatum(db_id));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for database %u", db_id);
    // The cached tuple supplies the row's physical position for the delete, so it is released
    // afterwards and not before.
    simple_heap_delete(qx_database_rel, &tup->t_self);
    ReleaseSysCache(tup);

    // These entries are in catalogs shared by the whole cluster. They would outlive the database's
    // own directories, so they are deleted explicitly, in the same transaction as the row.
    DeleteSharedComments(db_id, DatabaseRelationId);
    DeleteSharedSecurityLabel(db_id, DatabaseRelationId);
    DropSetting(db_id, InvalidOid);
    dropDatabaseDependencies(db_id);

    /*
     * Nothing on disk changes before the commit: the checkpoint writes the
     * database's dirty pages, so that discarding its buffers afterwards loses
     * nothing, and the directories go once the commit record is durable.
     */
    RequestCheckpoint(CKPT_IMMEDIATE | CKPT_FORCE | CKPT_WAIT);
    if (!drop_callback_registered) {
        RegisterXactCallback(drop_at_commit, nullptr);
        drop_callback_registered = true;
    }
    // Only queues the work. If the transaction rolls back, drop_at_commit discards the entry and
    // the files remain.
    pending_drops.push_back(PendingDrop{db_id, database_tablespaces()});

    heap_close(qx_database_rel, NoLock);
    // drop_at_commit deletes files right after the commit. A commit record lost in a crash would
    // bring the row back without its files.
    ForceSyncCommit();
}

/* ---- WAL records ---- */

void dbase_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    // The record's body follows its header directly. It is copied into a local struct with memcpy
    // because its address need not be aligned for the struct.
    char *data = reinterpret_cast<char *>(record) + SizeOfXLogRecord;

    if (info == XLOG_DBASE_CREATE) {
        xl_dbase_create_rec xlrec;
        memcpy(&xlrec, data, sizeof(xlrec));
        char *src_path = GetDatabasePath(xlrec.src_db_id, xlrec.src_tablespace_id);
        char *dst_path = GetDatabasePath(xlrec.db_id, xlrec.tablespace_id);
        /* Whatever a crash left of an earlier copy goes: replay always makes a fresh one. */
        if (is_directory(dst_path))
            remove_directory_warning(dst_path);
        // copydir reads files and not the buffer pool, so pages of the source that replay has
        // changed in memory must be written out first.
        FlushDatabaseBuffers(xlrec.src_db_id);
        copydir(src_path, dst_path, false);
        /* The fresh copy is as uncommitted as the one the record describes. */
        forget_replayed_mark(dst_path);
        // A record without a transaction id has no commit to wait for, so its copy gets no mark.
        if (TransactionIdIsValid(record->xl_xid)) {
            write_creation_mark(dst_path, record->xl_xid);
            // Remembered so that dbase_redo_commit can remove the mark without searching the
            // directories at each commit.
            replayed_marks.push_back({record->xl_xid, creation_mark_path(dst_path)});
        }
        pfree(src_path);
        pfree(dst_path);
    } else if (info == XLOG_DBASE_DROP) {
        xl_dbase_drop_rec xlrec;
        memcpy(&xlrec, data, sizeof(xlrec));
        char *dst_path = GetDatabasePath(xlrec.db_id, xlrec.tablespace_id);
        bool hot_standby = standbyState >= StandbyStatePending;
        // Sessions may be connected while a standby replays. The lock comes first to keep new ones
        // out, then those already in the database are dealt with. In the other order a session
        // could slip in between.
        if (hot_standby) {
            LockSharedObjectForSession(DatabaseRelationId, xlrec.db_id, 0, AccessExclusiveLock);
            ResolveRecoveryConflictWithDatabase(xlrec.db_id);
        }
        // What memory still holds about the database is dropped before the directory, so that no
        // later write or sync is aimed at a removed file.
        DropDatabaseBuffers(xlrec.db_id);
        ForgetDatabaseFsyncRequests(xlrec.db_id);
        XLogDropDatabase(xlrec.db_id);
        forget_replayed_mark(dst_path);
        remove_directory_warning(dst_path);
        if (hot_standby)
            UnlockSharedObjectForSession(DatabaseRelationId, xlrec.db_id, 0, AccessExclusiveLock);
        pfree(dst_path);
    } else {
        // Skipping a record that replay does not understand would leave the files out of step with
        // the rest of the log, so recovery stops.
        elog(PANIC, "dbase_redo: unknown op code %u", unsigned(info));
    }
}

// Describes a record as text and changes nothing. Here rec is the body without its header, unlike
// in dbase_redo. A create record for source 1/100 and target 5/200 gives "create db: copy dir
// 1/100 to 5/200". An unknown code yields a word and no error.
void dbase_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    if (info == XLOG_DBASE_CREATE) {
        xl_dbase_create_rec xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfo(buf, "create db: copy dir %u/%u to %u/%u", xlrec.src_db_id, xlrec.src_tablespace_id,
                         xlrec.db_id, xlrec.tablespace_id);
    } else if (info == XLOG_DBASE_DROP) {
        xl_dbase_drop_rec xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfo(buf, "drop db: dir %u/%u", xlrec.db_id, xlrec.tablespace_id);
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}

// Replay's counterpart of remove_marks_at_commit: it removes the marks of a transaction whose
// commit has just been replayed. Marks of other transactions stay in the list.
void dbase_redo_commit(TransactionId xid, int nsubxacts, const TransactionId *subxids)
{
    std::erase_if(replayed_marks, [&](const ReplayedMark &m) {
        // std::find returns the end pointer when the id is absent. An entry is thus kept when its
        // xid is neither the committing transaction nor one of its subtransactions; with nsubxacts
        // 0 just the first comparison counts.
        if (m.xid != xid && std::find(subxids, subxids + nsubxacts, m.xid) == subxids + nsubxacts)
            return false;
        if (unlink(m.path.c_str()) != 0 && errno != ENOENT)
            ereport_as("dbase_redo_commit", WARNING,
                       (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", m.path.c_str())));
        // The entry goes even if unlink failed. The mark file is then still on disk, where
        // dbase_xlog_cleanup finds it.
        return true;
    });
}

void dbase_xlog_cleanup()
{
    // The scan below finds marks on disk whether or not this process wrote them, so the list has
    // served its purpose. It must run after replay has finished, since a commit not yet replayed
    // would make a good copy look abandoned.
    replayed_marks.clear();
    // The directory "base" belongs to the default tablespace and is not listed under qx_tblspc, so
    // it is handled separately. The paths are relative to the server's data directory.
    for (Oid db_id : numeric_entries("base"))
        settle_creation_mark(db_id, DEFAULTTABLESPACE_OID);
    for (Oid spc : numeric_entries("qx_tblspc")) {
        // Database directories in other tablespaces are two levels down: for tablespace 16500 the
        // listing is taken from "qx_tblspc/16500/" followed by the version directory.
        std::string dir = "qx_tblspc/" + std::to_string(spc) + "/" TABLESPACE_VERSION_DIRECTORY;
        for (Oid db_id : numeric_entries(dir.c_str()))
            settle_creation_mark(db_id, spc);
    }
}
