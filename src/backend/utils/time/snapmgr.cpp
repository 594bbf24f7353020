/*
 * The snapshot manager. Static snapshots are reused so that a read-committed
 * statement takes its snapshot without allocating; copies live in the top
 * transaction context and go as soon as neither the active stack nor a
 * registration refers to them.
 */
#include "corvex.h"

#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "storage/fd.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "utils/varlena.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Buffers that GetSnapshotData refills in place. Two exist so that GetLatestSnapshot can fill the
// second without overwriting the snapshot CurrentSnapshot points at. Both have isCopy false, so
// pushing or registering either one makes a copy first.
SnapshotData CurrentSnapshotData = {HeapTupleSatisfiesMVCC, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
SnapshotData SecondarySnapshotData = {HeapTupleSatisfiesMVCC, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};

// Under read committed this points at the static buffer; from repeatable read up it points at a
// copy that keeps the same contents until the transaction ends.
Snapshot CurrentSnapshot = nullptr;
Snapshot LatestSnapshot = nullptr;
// Set only when one snapshot serves the whole transaction. It tells AtEOXact_Snapshot that one
// count in RegisteredSnapshots belongs to the transaction itself.
Snapshot FirstXactSnapshot = nullptr;

// One level of the active stack, a linked list with the newest entry first. Each entry holds one
// activeCount on its snapshot; the entry and the snapshot are freed separately.
struct ActiveSnapshotEntry {
    Snapshot snapshot;
    // Transaction nesting depth that owns the entry. It never increases from the top of the stack
    // downwards, so the subtransaction hooks can stop at the first lower level.
    int32 nestLevel;
    ActiveSnapshotEntry *next;
};

ActiveSnapshotEntry *ActiveSnapshot = nullptr;
// Counts registrations, not distinct snapshots: registering one copy twice adds 2. The transaction
// snapshot and each export count here too, without any resource owner.
int32 RegisteredSnapshots = 0;

/* The copies this transaction exported, in TopTransactionContext; each counts as registered. */
List *exportedSnapshots = nullptr;

/* The exported snapshots' files, relative to the data directory. */
#define SNAPSHOT_EXPORT_DIR "qx_snapshots"

bool uses_transaction_snapshot()
{
    // Relies on the isolation constants being ordered, with serializable above repeatable read.
    return XactIsoLevel >= XACT_REPEATABLE_READ;
}

void free_if_unreferenced(Snapshot snapshot)
{
    // Both counts must be zero, because the same copy may be on the stack and registered at once.
    if (snapshot->activeCount == 0 && snapshot->registeredCount == 0)
        FreeSnapshot(snapshot);
}

/* Unlinks the top entry and drops its reference; the caller resets the xmin when it is done. */
void pop_active_entry()
{
    // The entry is unlinked and its count dropped before the snapshot is tested, so a copy that
    // only this entry held is freed here, while a registered one survives.
    ActiveSnapshotEntry *top = ActiveSnapshot;
    Assert(top != nullptr && top->snapshot->activeCount > 0);
    ActiveSnapshot = top->next;
    top->snapshot->activeCount--;
    free_if_unreferenced(top->snapshot);
    pfree(top);
}

} // namespace

// These four differ only in their visibility function; their xid bounds and lists are empty. Being
// static, they are copied when pushed or registered and are never freed themselves.
SnapshotData SnapshotNowData = {HeapTupleSatisfiesNow, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
SnapshotData SnapshotSelfData = {HeapTupleSatisfiesSelf, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
SnapshotData SnapshotAnyData = {HeapTupleSatisfiesAny, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
SnapshotData SnapshotToastData = {HeapTupleSatisfiesToast, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};

// True once the transaction has taken or imported its first snapshot. From then on ImportSnapshot
// refuses to run, and AtEOXact_Snapshot clears it.
bool FirstSnapshotSet = false;

// The result is not counted for the caller. Under read committed the next call refills the same
// buffer, so a caller that needs these contents for longer must push or register the snapshot.
Snapshot GetTransactionSnapshot()
{
    if (FirstSnapshotSet) {
        if (uses_transaction_snapshot())
            return CurrentSnapshot;
        CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
        return CurrentSnapshot;
    }

    if (!uses_transaction_snapshot()) {
        CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
    } else {
        // Copying comes after either call because both are given the static buffer, while this
        // snapshot has to stay unchanged for the rest of the transaction.
        if (XactIsoLevel == XACT_SERIALIZABLE)
            CurrentSnapshot = GetSerializableTransactionSnapshot(&CurrentSnapshotData);
        else
            CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
        /* The transaction snapshot is held by the transaction itself, not by a resource owner. */
        CurrentSnapshot = CopySnapshot(CurrentSnapshot);
        FirstXactSnapshot = CurrentSnapshot;
        // This reference keeps the copy alive through later use: a register and unregister pair
        // takes the count from 1 to 2 and back to 1, so FreeSnapshot is not reached.
        FirstXactSnapshot->registeredCount++;
        RegisteredSnapshots++;
    }
    FirstSnapshotSet = true;
    return CurrentSnapshot;
}

Snapshot GetLatestSnapshot()
{
    // The first snapshot of a transaction must go through GetTransactionSnapshot, or a repeatable
    // read transaction would have no fixed snapshot set up.
    if (!FirstSnapshotSet)
        return GetTransactionSnapshot();
    // Takes a fresh snapshot at every isolation level, leaving CurrentSnapshot untouched.
    LatestSnapshot = GetSnapshotData(&SecondarySnapshotData);
    return LatestSnapshot;
}

// Reaches only the current and latest snapshots. Stack entries keep their command id, since
// PushActiveSnapshot stores a separate copy of those two; UpdateActiveSnapshotCommandId is the way
// to change the top entry.
void SnapshotSetCommandId(CommandId curcid)
{
    if (!FirstSnapshotSet)
        return;
    if (CurrentSnapshot != nullptr)
        CurrentSnapshot->commandId = curcid;
    if (LatestSnapshot != nullptr)
        LatestSnapshot->commandId = curcid;
}

// Places the struct and both xid arrays in one allocation, so a single pfree releases everything.
// With 4-byte xids, 3 running xids and 2 subxids, the arrays start 0 and 12 bytes after the
// struct, and 20 bytes are added in total.
Snapshot CopySnapshot(Snapshot snapshot)
{
    Size size = sizeof(SnapshotData);
    Size xipOffset = size;
    size = add_size(size, mul_size(sizeof(TransactionId), snapshot->runningXidCount));
    Size subxipOffset = size;
    if (snapshot->runningSubxidCount > 0)
        size = add_size(size, mul_size(sizeof(TransactionId), (Size) snapshot->runningSubxidCount));

    auto *base = static_cast<char *>(MemoryContextAlloc(TopTransactionContext, size));
    auto *copy = reinterpret_cast<Snapshot>(base);
    memcpy(copy, snapshot, sizeof(SnapshotData));
    copy->isCopy = true;
    // The struct copy brought along the source's counts, but those references are to the source.
    // The new copy starts with no holder, and its caller must push, register or count it.
    copy->activeCount = 0;
    copy->registeredCount = 0;

    if (snapshot->runningXidCount > 0) {
        // The pointer copied by memcpy still names the source's array, which may be refilled, so
        // it is redirected into this allocation.
        copy->runningXids = reinterpret_cast<TransactionId *>(base + xipOffset);
        memcpy(copy->runningXids, snapshot->runningXids, sizeof(TransactionId) * snapshot->runningXidCount);
    } else {
        copy->runningXids = nullptr;
    }
    /* An overflowed list is useless outside recovery: keep the count, drop the xids. */
    if (snapshot->runningSubxidCount > 0 && (!snapshot->subxidsOverflowed || snapshot->takenInRecovery)) {
        copy->runningSubxids = reinterpret_cast<TransactionId *>(base + subxipOffset);
        memcpy(copy->runningSubxids, snapshot->runningSubxids,
               sizeof(TransactionId) * (Size) snapshot->runningSubxidCount);
    } else {
        copy->runningSubxids = nullptr;
    }
    return copy;
}

void FreeSnapshot(Snapshot snapshot)
{
    // Static snapshots must not get here: they were not allocated, so pfree would be wrong for
    // them.
    Assert(snapshot->isCopy && snapshot->activeCount == 0 && snapshot->registeredCount == 0);
    pfree(snapshot);
}

void PushActiveSnapshot(Snapshot snapshot)
{
    // Allocated for the whole transaction, because an entry may outlive the caller's memory
    // context.
    auto *entry = static_cast<ActiveSnapshotEntry *>(MemoryContextAlloc(TopTransactionContext, sizeof(ActiveSnapshotEntry)));
    /* The static structures are refilled by the next statement, so the stack holds its own copy. */
    if (snapshot->isCopy && snapshot != CurrentSnapshot && snapshot != LatestSnapshot)
        entry->snapshot = snapshot;
    else
        entry->snapshot = CopySnapshot(snapshot);
    // Records which subtransaction pushed the entry, so that AtSubAbort_Snapshot can remove it if
    // that level fails.
    entry->nestLevel = GetCurrentTransactionNestLevel();
    entry->next = ActiveSnapshot;
    ActiveSnapshot = entry;
    entry->snapshot->activeCount++;
}

void PushCopiedSnapshot(Snapshot snapshot)
{
    // The fresh copy has no other holder and is neither current nor latest, so PushActiveSnapshot
    // stores it without copying again. Its command id can then change without affecting the
    // source.
    PushActiveSnapshot(CopySnapshot(snapshot));
}

void UpdateActiveSnapshotCommandId()
{
    Assert(ActiveSnapshot != nullptr);
    // Changes the snapshot in place, so any other holder of the same copy sees the new command id
    // as well.
    ActiveSnapshot->snapshot->commandId = GetCurrentCommandId(false);
}

void PopActiveSnapshot()
{
    pop_active_entry();
    SnapshotResetXmin();
}

Snapshot GetActiveSnapshot()
{
    Assert(ActiveSnapshot != nullptr);
    // Borrowed pointer with no count added. Register it if it must remain valid after the entry is
    // popped.
    return ActiveSnapshot->snapshot;
}

bool ActiveSnapshotSet()
{
    return ActiveSnapshot != nullptr;
}

Snapshot RegisterSnapshot(Snapshot snapshot)
{
    return RegisterSnapshotOnOwner(snapshot, CurrentResourceOwner);
}

// The returned pointer may differ from the argument, because a static snapshot is copied first.
// Use and unregister the returned one, with the same owner.
Snapshot RegisterSnapshotOnOwner(Snapshot snapshot, ResourceOwner owner)
{
    if (snapshot == InvalidSnapshot)
        return InvalidSnapshot;
    Snapshot snap = snapshot->isCopy ? snapshot : CopySnapshot(snapshot);
    // Room is made before any count changes, so an error raised here leaves the counters as they
    // were.
    ResourceOwnerEnlargeSnapshots(owner);
    snap->registeredCount++;
    ResourceOwnerRememberSnapshot(owner, snap);
    RegisteredSnapshots++;
    return snap;
}

void UnregisterSnapshot(Snapshot snapshot)
{
    UnregisterSnapshotFromOwner(snapshot, CurrentResourceOwner);
}

void UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner)
{
    if (snapshot == InvalidSnapshot)
        return;
    ResourceOwnerForgetSnapshot(owner, snapshot);
    Assert(snapshot->registeredCount > 0 && RegisteredSnapshots > 0);
    RegisteredSnapshots--;
    snapshot->registeredCount--;
    // The last reference frees the copy, and only then can the advertised xmin have become
    // unnecessary. If the stack still holds the snapshot, the later pop does both.
    if (snapshot->registeredCount == 0 && snapshot->activeCount == 0) {
        FreeSnapshot(snapshot);
        SnapshotResetXmin();
    }
}

void SnapshotResetXmin()
{
    // The xmin is cleared only when nothing is registered and the stack is empty, as clearing it
    // earlier could let rows be removed that a held snapshot still sees. Callers therefore update
    // the counts and the stack before calling.
    if (RegisteredSnapshots == 0 && ActiveSnapshot == nullptr && MyQxXact != nullptr)
        MyQxXact->snapshotXmin = InvalidTransactionId;
}

// Hands the subtransaction's entries to its parent: when level 3 commits, entries at 3 become 2.
// Otherwise a later abort of the parent would not pop them.
void AtSubCommit_Snapshot(int level)
{
    for (ActiveSnapshotEntry *entry = ActiveSnapshot; entry != nullptr && entry->nestLevel >= level;
         entry = entry->next)
        entry->nestLevel = level - 1;
}

// Pops every entry pushed at this level or deeper, then tries the xmin reset once. Registrations
// are left alone here, as they belong to resource owners.
void AtSubAbort_Snapshot(int level)
{
    while (ActiveSnapshot != nullptr && ActiveSnapshot->nestLevel >= level)
        pop_active_entry();
    SnapshotResetXmin();
}

void AtEOXact_Snapshot(bool isCommit)
{
    // Takes back the transaction's own registration so that the leak check below does not report
    // it. The snapshot is not freed here, since its memory context goes away.
    if (FirstXactSnapshot != nullptr) {
        Assert(RegisteredSnapshots > 0);
        RegisteredSnapshots--;
    }
    FirstXactSnapshot = nullptr;

    /* The files go with the exporting transaction, however it ends. */
    if (exportedSnapshots != nullptr) {
        // ExportSnapshot assigned the top xid, so it is known here whenever the list is not empty.
        TransactionId myxid = GetTopTransactionIdIfAny();
        int count = list_length(exportedSnapshots);
        // Rebuilds the names from ExportSnapshot, which numbers files by list length after
        // appending, hence from 1. For xid 1000 with two exports they are 000003E8-1 and
        // 000003E8-2.
        for (int i = 1; i <= count; i++) {
            char path[MAXQXPATH];
            snprintf(path, sizeof(path), SNAPSHOT_EXPORT_DIR "/%08X-%d", myxid, i);
            if (unlink(path) != 0)
                elog(WARNING, "could not unlink file \"%s\": %m", path);
        }
        RegisteredSnapshots -= count;
        exportedSnapshots = nullptr;
    }

    if (isCommit) {
        // What is left is a registration nobody released. A repeatable read transaction with two
        // exports starts from 3, and 1 and 2 have been taken off by now, giving 0. After an abort
        // leftovers are simply cleared.
        if (RegisteredSnapshots != 0)
            elog(WARNING, "%d registered snapshots seem to remain after cleanup", RegisteredSnapshots);
        for (ActiveSnapshotEntry *entry = ActiveSnapshot; entry != nullptr; entry = entry->next)
            elog(WARNING, "snapshot %p still active", (void *) entry);
    }

    /* Their memory goes with the transaction's. */
    CurrentSnapshot = nullptr;
    LatestSnapshot = nullptr;
    ActiveSnapshot = nullptr;
    RegisteredSnapshots = 0;
    FirstSnapshotSet = false;
    // Has to come last: it does nothing until the stack pointer and the counter above have been
    // cleared.
    SnapshotResetXmin();
}

bool XactHasExportedSnapshots()
{
    return exportedSnapshots != nullptr;
}

// Writes the snapshot as lines of text that ImportSnapshot reads back in exactly this order, so a
// change to one needs the same change in the other. Returns the file name without its directory,
// which is the identifier the importer passes.
char *ExportSnapshot(Snapshot snapshot)
{
    // Assigns an xid if the transaction has none yet. It names the file and lets an importer
    // verify that the exporter is still running.
    TransactionId topXid = GetTopTransactionId();
    if (IsSubTransaction())
        ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION), errmsg("cannot export a snapshot from a subtransaction")));
    TransactionId *children = nullptr;
    // Subtransactions already committed inside this transaction are still in progress for everyone
    // else, so their xids are added to the subxid list below.
    int nchildren = xactGetCommittedChildren(&children);

    /* The copy stays registered until the transaction ends, holding the advertised xmin in place. */
    snapshot = CopySnapshot(snapshot);
    // The list must survive until AtEOXact_Snapshot, so its cells cannot live in the caller's
    // context.
    MemoryContext old = MemoryContextSwitchTo(TopTransactionContext);
    exportedSnapshots = lappend(exportedSnapshots, snapshot);
    MemoryContextSwitchTo(old);
    snapshot->registeredCount++;
    RegisteredSnapshots++;

    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "xid:%u\n", topXid);
    appendStringInfo(&buf, "dbid:%u\n", MyDatabaseId);
    appendStringInfo(&buf, "iso:%d\n", XactIsoLevel);
    appendStringInfo(&buf, "ro:%d\n", XactReadOnly ? 1 : 0);
    appendStringInfo(&buf, "xmin:%u\n", snapshot->xmin);
    appendStringInfo(&buf, "xmax:%u\n", snapshot->xmax);
    /* The exporter itself runs for the importer too. */
    bool ownXidRuns = TransactionIdPrecedes(topXid, snapshot->xmax);
    // With top xid 100, xmax 105 and 101 and 103 running, this writes 3 and 100 follows as the
    // last xip line. A top xid of 105 or later needs no line, as xids from xmax on already count
    // as running.
    appendStringInfo(&buf, "xcnt:%d\n", int(snapshot->runningXidCount) + (ownXidRuns ? 1 : 0));
    for (uint32 i = 0; i < snapshot->runningXidCount; i++)
        appendStringInfo(&buf, "xip:%u\n", snapshot->runningXids[i]);
    if (ownXidRuns)
        appendStringInfo(&buf, "xip:%u\n", topXid);
    // The sum is held to the limit ImportSnapshot enforces on sxcnt. Testing the overflow flag
    // first also matters because CopySnapshot may have left a nonzero count with a null array.
    if (snapshot->subxidsOverflowed || snapshot->runningSubxidCount + nchildren > GetMaxSnapshotSubxidCount()) {
        appendStringInfoString(&buf, "sof:1\n");
    } else {
        appendStringInfoString(&buf, "sof:0\n");
        appendStringInfo(&buf, "sxcnt:%d\n", snapshot->runningSubxidCount + nchildren);
        for (int i = 0; i < snapshot->runningSubxidCount; i++)
            appendStringInfo(&buf, "sxp:%u\n", snapshot->runningSubxids[i]);
        for (int i = 0; i < nchildren; i++)
            appendStringInfo(&buf, "sxp:%u\n", children[i]);
    }
    appendStringInfo(&buf, "rec:%u\n", snapshot->takenInRecovery ? 1u : 0u);

    /* Written under a temporary name: an importer only ever sees a complete file. */
    char pathtmp[MAXQXPATH];
    snprintf(pathtmp, sizeof(pathtmp), SNAPSHOT_EXPORT_DIR "/%08X-%d%s", topXid, list_length(exportedSnapshots),
             ".tmp");
    FILE *f = AllocateFile(pathtmp, "w");
    if (f == nullptr)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", pathtmp)));
    if (fwrite(buf.data, buf.len, 1, f) != 1)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to file \"%s\": %m", pathtmp)));
    // Buffered output may reach the disk only at close, so a full disk can first show up here.
    if (FreeFile(f) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to file \"%s\": %m", pathtmp)));
    char path[MAXQXPATH];
    snprintf(path, sizeof(path), SNAPSHOT_EXPORT_DIR "/%08X-%d", topXid, list_length(exportedSnapshots));
    if (rename(pathtmp, path) < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not rename file \"%s\" to \"%s\": %m", pathtmp, path)));
    pfree(buf.data);
    return pstrdup(path + strlen(SNAPSHOT_EXPORT_DIR "/"));
}

Datum qx_export_snapshot(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    char *snapshotName = ExportSnapshot(GetActiveSnapshot());
    return PointerGetDatum(cstring_to_text(snapshotName));
}

namespace {

// The default argument is evaluated at the call site, and value_after_prefix passes its own on, so
// the error names the parse function and not these helpers.
[[noreturn]] void invalid_snapshot_data(const char *filename, const char *routine = __builtin_FUNCTION())
{
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid snapshot data in file \"%s\"", filename)));
    abort(); /* not reached */
}

/* The text after prefix at *s, up to its newline; *s moves past the newline. */
const char *value_after_prefix(const char *prefix, char **s, const char *filename,
                               const char *routine = __builtin_FUNCTION())
{
    // Needs a NUL-terminated buffer. Given "xmin:731\nxmax:740\n" and the prefix "xmin:", it
    // returns a pointer to 731 and leaves the cursor at xmax. The value is not cut off at the
    // newline; the callers' sscanf stops there.
    char *ptr = *s;
    size_t prefixlen = strlen(prefix);
    if (strncmp(ptr, prefix, prefixlen) != 0)
        invalid_snapshot_data(filename, routine);
    ptr += prefixlen;
    char *nl = strchr(ptr, '\n');
    if (nl == nullptr)
        invalid_snapshot_data(filename, routine);
    *s = nl + 1;
    return ptr;
}

} // namespace

int32 parseIntFromText(const char *prefix, char **s, const char *filename)
{
    const char *ptr = value_after_prefix(prefix, s, filename);
    int val;
    if (sscanf(ptr, "%d", &val) != 1)
        invalid_snapshot_data(filename);
    return val;
}

TransactionId parseXidFromText(const char *prefix, char **s, const char *filename)
{
    const char *ptr = value_after_prefix(prefix, s, filename);
    TransactionId val;
    if (sscanf(ptr, "%u", &val) != 1)
        invalid_snapshot_data(filename);
    return val;
}

// Installs an imported snapshot as the transaction's first one, in place of what
// GetTransactionSnapshot would have taken.
void SetTransactionSnapshot(Snapshot sourcesnap, TransactionId sourcexid)
{
    // Called for its side effects on the buffer: it supplies the xid arrays that are overwritten
    // below, and fields not overwritten, such as commandId, keep its values. The source counts
    // must fit those arrays, which ImportSnapshot checks.
    CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
    CurrentSnapshot->xmin = sourcesnap->xmin;
    CurrentSnapshot->xmax = sourcesnap->xmax;
    CurrentSnapshot->runningXidCount = sourcesnap->runningXidCount;
    if (sourcesnap->runningXidCount > 0)
        memcpy(CurrentSnapshot->runningXids, sourcesnap->runningXids,
               sourcesnap->runningXidCount * sizeof(TransactionId));
    CurrentSnapshot->runningSubxidCount = sourcesnap->runningSubxidCount;
    if (sourcesnap->runningSubxidCount > 0)
        memcpy(CurrentSnapshot->runningSubxids, sourcesnap->runningSubxids,
               Size(sourcesnap->runningSubxidCount) * sizeof(TransactionId));
    CurrentSnapshot->subxidsOverflowed = sourcesnap->subxidsOverflowed;
    CurrentSnapshot->takenInRecovery = sourcesnap->takenInRecovery;

    // Fails if the source transaction has ended, since its xmin then no longer protects the rows
    // this snapshot needs. It runs before FirstSnapshotSet is set, so a failed import is not
    // marked as taken.
    if (!ProcArrayInstallImportedXmin(CurrentSnapshot->xmin, sourcexid))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("could not import the requested snapshot"),
                        errdetail("The source transaction %u is not running anymore.", sourcexid)));

    if (uses_transaction_snapshot()) {
        if (XactIsoLevel == XACT_SERIALIZABLE)
            SetSerializableTransactionSnapshot(CurrentSnapshot, sourcexid);
        // Same bookkeeping as in GetTransactionSnapshot: the transaction holds one registration,
        // which AtEOXact_Snapshot takes off.
        CurrentSnapshot = CopySnapshot(CurrentSnapshot);
        FirstXactSnapshot = CurrentSnapshot;
        FirstXactSnapshot->registeredCount++;
        RegisteredSnapshots++;
    }
    FirstSnapshotSet = true;
}

void ImportSnapshot(const char *idstr)
{
    // A snapshot or xid already in use would mix two views of the data in one transaction.
    if (FirstSnapshotSet || GetTopTransactionIdIfAny() != InvalidTransactionId || IsSubTransaction())
        ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                        errmsg("SET TRANSACTION SNAPSHOT must be called before any query")));
    if (!uses_transaction_snapshot())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("a snapshot-importing transaction must have isolation level SERIALIZABLE or REPEATABLE "
                               "READ")));
    /*
     * Only the characters of our own names: the identifier becomes part of a
     * path. An empty one would name the directory itself.
     */
    if (idstr[0] == '\0' || strspn(idstr, "0123456789ABCDEF-") != strlen(idstr))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid snapshot identifier: \"%s\"", idstr)));

    char path[MAXQXPATH];
    snprintf(path, sizeof(path), SNAPSHOT_EXPORT_DIR "/%s", idstr);
    FILE *f = AllocateFile(path, "r");
    if (f == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid snapshot identifier: \"%s\"", idstr)));
    struct stat stat_buf;
    if (fstat(fileno(f), &stat_buf))
        elog(ERROR, "could not stat file \"%s\": %m", path);
    // The extra byte is for the terminator that the string searches in the parser depend on.
    char *filebuf = static_cast<char *>(palloc(Size(stat_buf.st_size) + 1));
    // Reading zero bytes makes fread return 0, so an empty file is let through here; the first
    // parse then rejects it for lacking "xid:".
    if (fread(filebuf, Size(stat_buf.st_size), 1, f) != 1 && stat_buf.st_size != 0)
        elog(ERROR, "could not read file \"%s\": %m", path);
    filebuf[stat_buf.st_size] = '\0';
    FreeFile(f);

    SnapshotData snapshot;
    // Fields the file does not carry, such as the reference counts and isCopy, start at zero.
    memset(&snapshot, 0, sizeof(snapshot));
    char *cursor = filebuf;
    TransactionId src_xid = parseXidFromText("xid:", &cursor, path);
    Oid src_dbid = parseXidFromText("dbid:", &cursor, path);
    int src_isolevel = parseIntFromText("iso:", &cursor, path);
    int src_readonly = parseIntFromText("ro:", &cursor, path);
    snapshot.xmin = parseXidFromText("xmin:", &cursor, path);
    snapshot.xmax = parseXidFromText("xmax:", &cursor, path);
    int xcnt = parseIntFromText("xcnt:", &cursor, path);
    // Checked before allocating, and also because SetTransactionSnapshot copies this many xids
    // into arrays of limited size.
    if (xcnt < 0 || xcnt > GetMaxSnapshotXidCount())
        invalid_snapshot_data(path);
    snapshot.runningXidCount = uint32(xcnt);
    // At least one element, so a count of 0 does not ask for an empty allocation.
    snapshot.runningXids = palloc_array<TransactionId>(Max(xcnt, 1));
    for (int i = 0; i < xcnt; i++)
        snapshot.runningXids[i] = parseXidFromText("xip:", &cursor, path);
    snapshot.subxidsOverflowed = parseIntFromText("sof:", &cursor, path) != 0;
    if (!snapshot.subxidsOverflowed) {
        int sxcnt = parseIntFromText("sxcnt:", &cursor, path);
        if (sxcnt < 0 || sxcnt > GetMaxSnapshotSubxidCount())
            invalid_snapshot_data(path);
        snapshot.runningSubxidCount = sxcnt;
        snapshot.runningSubxids = palloc_array<TransactionId>(Max(sxcnt, 1));
        for (int i = 0; i < sxcnt; i++)
            snapshot.runningSubxids[i] = parseXidFromText("sxp:", &cursor, path);
    } else {
        // An overflowed file has no sxcnt or sxp lines, so the next line to parse is rec.
        snapshot.runningSubxidCount = 0;
        snapshot.runningSubxids = nullptr;
    }
    snapshot.takenInRecovery = parseIntFromText("rec:", &cursor, path) != 0;

    // Numbers that parsed may still be impossible values, such as an xid of 0, so they are
    // rejected before use.
    if (!TransactionIdIsNormal(src_xid) || !OidIsValid(src_dbid) || !TransactionIdIsNormal(snapshot.xmin) ||
        !TransactionIdIsNormal(snapshot.xmax))
        invalid_snapshot_data(path);

    // Only a serializable importer has to match the source's mode; a repeatable read importer may
    // take a snapshot from any isolation level.
    if (XactIsoLevel == XACT_SERIALIZABLE) {
        if (src_isolevel != XACT_SERIALIZABLE)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("a serializable transaction cannot import a snapshot from a non-serializable "
                                   "transaction")));
        if (src_readonly && !XactReadOnly)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("a non-read-only serializable transaction cannot import a snapshot from a "
                                   "read-only transaction")));
    }
    if (src_dbid != MyDatabaseId)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot import a snapshot from a different database")));

    SetTransactionSnapshot(&snapshot, src_xid);
}

// Removes every entry in the export directory, including unfinished .tmp files, without checking
// who wrote it. It must therefore not run while an exporting transaction still needs its file.
// Failures are only logged, so one bad file does not stop the rest.
void DeleteAllExportedSnapshotFiles()
{
    DIR *dir = AllocateDir(SNAPSHOT_EXPORT_DIR);
    if (dir == nullptr) {
        elog(LOG, "could not open directory \"%s\": %m", SNAPSHOT_EXPORT_DIR);
        return;
    }
    struct dirent *de;
    while ((de = ReadDir(dir, SNAPSHOT_EXPORT_DIR)) != nullptr) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        char path[MAXQXPATH];
        snprintf(path, sizeof(path), SNAPSHOT_EXPORT_DIR "/%s", de->d_name);
        if (unlink(path) != 0)
            elog(LOG, "could not unlink file \"%s\": %m", path);
    }
    FreeDir(dir);
}
