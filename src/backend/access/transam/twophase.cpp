/*
 * Prepared transactions: the shared table of prepared transactions with
 * their dummy process slots, the state files in qx_twophase, PREPARE's
 * state-file builder, COMMIT/ROLLBACK PREPARED, the fsync of state files at
 * checkpoints and the rebuilding of prepared transactions at start-up.
 */
#include "corvex.h"

#include "access/twophase.h"

#include "access/clog.h"
#include "access/commitwait.h"
#include "access/multixact.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/rmgr.h"
#include "catalog/qx_oids.h"
#include "catalog/storage.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "qxmaster/qxstat.h"
#include "replication/syncrep.h"
#include "replication/walsender.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/sinval.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/varlena.h"
#include "utils/fmgrprotos.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/qx_crc.h"
#include "utils/relcache.h"
#include "utils/timestamp.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Moves a transaction from its own session into shared memory and a state file, so that another
// session can finish it later. PREPARE claims an entry with MarkAsPreparing, builds the file image
// through StartPrepare, RegisterTwoPhaseRecord and EndPrepare in that order, and becomes findable
// through MarkAsPrepared. FinishPreparedTransaction locks the entry by its gid, reads the file
// back, logs the outcome, runs the callbacks and then drops file and entry. The table and its free
// list change under PreparedXactTableLock, while the image under construction is private to the
// process. After a restart the table is rebuilt from the files alone.
PreparedXactTableData *TwoPhaseState = nullptr;

namespace
{

/* ---- the table ---- */

QXPROC *dummy_proc(GlobalTransaction gxact)
{
    // dummySlot is set once in TwoPhaseShmemInit and stays with the entry through every reuse. The
    // same index selects the matching element of xactRecords in dummy_record, so the two always
    // describe one dummy process.
    return &ProcGlobal->procSlots[gxact->dummySlot];
}

ProcXactRecord *dummy_record(GlobalTransaction gxact)
{
    return &ProcGlobal->xactRecords[gxact->dummySlot];
}

GlobalTransaction *entry_array()
{
    return TwoPhaseState->entries;
}

/* Takes position i out of the used entries and puts the entry on the free list; caller holds the lock. */
void remove_entry_at(int i)
{
    // The last used pointer fills the hole, so the order of the entries is not kept. Removing
    // position 0 from A, B, C leaves C, B with entryCount 2. A caller that is looping must look at
    // position i again.
    GlobalTransaction *entries = entry_array();
    GlobalTransaction gxact = entries[i];
    TwoPhaseState->entryCount--;
    entries[i] = entries[TwoPhaseState->entryCount];
    gxact->nextFree = TwoPhaseState->freeList;
    TwoPhaseState->freeList = gxact;
}

/* The one-entry cache of TwoPhaseGetGXact. */
TransactionId cachedXid = InvalidTransactionId;
GlobalTransaction cachedGXact = nullptr;

GlobalTransaction TwoPhaseGetGXact(TransactionId xid)
{
    // The null test covers both the initial state and the time after RemoveGXact cleared the
    // pointer; cachedXid keeps its old value then and proves nothing by itself.
    if (xid == cachedXid && cachedGXact != nullptr)
        return cachedGXact;
    GlobalTransaction result = nullptr;
    LWLockAcquire(PreparedXactTableLock, LWM_SHARED);
    for (int i = 0; i < TwoPhaseState->entryCount; i++) {
        GlobalTransaction gxact = entry_array()[i];
        // isPrepared is deliberately not part of the match. FinishPreparedTransaction clears that
        // flag before it runs the callbacks, and a lookup by xid made from one of them still has
        // to find the entry.
        if (dummy_record(gxact)->topXid == xid) {
            result = gxact;
            break;
        }
    }
    LWLockRelease(PreparedXactTableLock);
    if (result == nullptr)
        elog(ERROR, "failed to find GlobalTransaction for xid %u", xid);
    cachedXid = xid;
    cachedGXact = result;
    return result;
}

/* ---- the state-file builder of PREPARE ---- */

struct StateFileBuilder {
    // Chunks are linked in the order they were filled, and head is handed as it stands to
    // XLogInsert. A null head means that no state file is being built, which
    // RegisterTwoPhaseRecord checks.
    XLogRecordChunk *head;
    XLogRecordChunk *tail;
    uint32 bytesFree;
    // Sum of the padded lengths over all chunks. It leaves out the unused tail of a chunk and the
    // checksum, which EndPrepare adds to it.
    uint32 totalLength;
};
StateFileBuilder records = {};

constexpr uint32 MinChunkBuffer = 512;

uint32 pad8(uint32 len)
{
    // Rounds up to a multiple of 8: 12 becomes 16, 16 stays 16 and 0 stays 0. An empty section
    // therefore takes no room in the file, and the next one starts at the same offset.
    return (len + 7) & ~uint32(7);
}

void append_chunk(uint32 bufferSize)
{
    // Chunk and buffer come from the current memory context, which has to live until EndPrepare
    // has written them out.
    auto *chunk = static_cast<XLogRecordChunk *>(palloc0(sizeof(XLogRecordChunk)));
    chunk->data = static_cast<char *>(palloc(bufferSize));
    chunk->len = 0;
    chunk->buffer = InvalidBuffer;
    chunk->next = nullptr;
    if (records.tail != nullptr)
        records.tail->next = chunk;
    else
        records.head = chunk;
    records.tail = chunk;
    records.bytesFree = bufferSize;
}

void save_state_data(const void *data, uint32 len)
{
    // An item is never split over two chunks. With 40 bytes free, an item of 60 bytes is padded to
    // 64 and opens a new chunk of 512; the 40 bytes stay unused and are not counted in len, so the
    // file has no gap there. An item above 512 bytes gets a chunk of exactly its padded size.
    uint32 padded = pad8(len);
    if (records.bytesFree < padded)
        append_chunk(Max(MinChunkBuffer, padded));
    memcpy(records.tail->data + records.tail->len, data, len);
    records.tail->len += padded;
    records.bytesFree -= padded;
    records.totalLength += padded;
}

/* ---- state files ---- */

void TwoPhaseFilePath(char *path, TransactionId xid)
{
    // Eight upper-case hexadecimal digits, zero-padded: xid 760 gives 000002F8. is_state_file_name
    // accepts just this form and for_each_state_file turns it back into the xid, so the three have
    // to change together.
    snprintf(path, MAXQXPATH, TWOPHASE_DIR "/%08X", xid);
}

/* The pieces of a valid state file, pointing into its buffer. */
struct StateFileParts {
    // The pointers share the buffer's lifetime: freeing the buffer ends them all, and none may be
    // freed by itself. With a count of zero a pointer equals the start of the following section
    // and must not be read through.
    PreparedXactFileHeader *hdr;
    TransactionId *children;
    RelFileNode *commitRels;
    RelFileNode *abortRels;
    InvalidationMessage *invalMsgs;
    char *records;
};

StateFileParts split_state_file(char *buf)
{
    // Walks the sections in the order StartPrepare saved them, each step padded as save_state_data
    // padded it. Three subtransactions take 12 bytes, so commitRels starts 16 bytes after
    // children. Nothing is checked here: the counts are taken from the header as they are, so a
    // buffer read from disk has to pass TwoPhaseFileContentIsValid first.
    StateFileParts parts;
    parts.hdr = reinterpret_cast<PreparedXactFileHeader *>(buf);
    char *p = buf + pad8(sizeof(PreparedXactFileHeader));
    parts.children = reinterpret_cast<TransactionId *>(p);
    p += pad8(uint32(parts.hdr->subxactCount) * sizeof(TransactionId));
    parts.commitRels = reinterpret_cast<RelFileNode *>(p);
    p += pad8(uint32(parts.hdr->commitRelCount) * sizeof(RelFileNode));
    parts.abortRels = reinterpret_cast<RelFileNode *>(p);
    p += pad8(uint32(parts.hdr->abortRelCount) * sizeof(RelFileNode));
    parts.invalMsgs = reinterpret_cast<InvalidationMessage *>(p);
    p += pad8(uint32(parts.hdr->invalMsgCount) * sizeof(InvalidationMessage));
    parts.records = p;
    return parts;
}

/*
 * The counts of a file whose checksum matched still bound what is read: a
 * file written by a damaged process must not send the reader past its end.
 */
bool state_file_sections_fit(const char *buf, uint32 size)
{
    const auto *hdr = reinterpret_cast<const PreparedXactFileHeader *>(buf);
    // Negative counts must go first, because the casts to unsigned below would turn them into huge
    // ones.
    if (hdr->subxactCount < 0 || hdr->commitRelCount < 0 || hdr->abortRelCount < 0 || hdr->invalMsgCount < 0)
        return false;
    // The offset is summed in 64 bits, and the counts are capped so that the product given to pad8
    // still fits 32 bits. For the xids the cap is 268435455, which times 4 is 1073741820.
    uint64 end = pad8(sizeof(PreparedXactFileHeader));
    end += pad8(uint32(Min(hdr->subxactCount, 0x3FFFFFFF / 4)) * sizeof(TransactionId));
    end += uint64(pad8(uint32(Min(hdr->commitRelCount, 0x3FFFFFFF / 12)) * sizeof(RelFileNode)));
    end += uint64(pad8(uint32(Min(hdr->abortRelCount, 0x3FFFFFFF / 12)) * sizeof(RelFileNode)));
    end += uint64(pad8(uint32(Min(hdr->invalMsgCount, 0x3FFFFFFF / 16)) * sizeof(InvalidationMessage)));
    // The last four bytes hold the checksum, so the records, the end record included, have to stop
    // before them.
    uint64 limit = size - sizeof(uint32);
    /* Each record header and its data lie inside the file, and the end record is there. */
    for (;;) {
        if (end + sizeof(TwoPhaseRecordHeader) > limit)
            return false;
        TwoPhaseRecordHeader rec;
        memcpy(&rec, buf + end, sizeof(rec));
        end += sizeof(TwoPhaseRecordHeader);
        if (rec.rmid == TWOPHASE_RM_END_ID)
            return true;
        if (rec.rmid > TWOPHASE_RM_MAX_ID || end + pad8(rec.length) > limit)
            return false;
        end += pad8(rec.length);
    }
}

/* Whether a directory entry's name is that of a state file: eight upper-case hexadecimal digits. */
bool is_state_file_name(const char *name)
{
    // The length has to be tested before the digits: strchr also finds the terminating zero of its
    // string, so a shorter name could otherwise pass at its end.
    if (strlen(name) != 8)
        return false;
    for (int i = 0; i < 8; i++)
        if (strchr("0123456789ABCDEF", name[i]) == nullptr)
            return false;
    return true;
}

/* ---- the callback tables ---- */

using TwoPhaseCallback = void (*)(TransactionId xid, uint16 info, void *recdata, uint32 len);

// Indexed by the record's rmid, so the position of each function is part of the file format and
// has to agree across the four tables. A null entry means that the resource manager has nothing to
// do at that event, and ProcessRecords steps over its record.
const TwoPhaseCallback twophase_recover_callbacks[TWOPHASE_RM_MAX_ID + 1] = {
    nullptr, lock_twophase_recover, nullptr, multixact_twophase_recover, predicatelock_twophase_recover,
};
/* A hot standby re-takes only the AccessExclusiveLocks, as recovery locks of the prepared transaction. */
const TwoPhaseCallback twophase_standby_recover_callbacks[TWOPHASE_RM_MAX_ID + 1] = {
    nullptr, lock_twophase_standby_recover, nullptr, nullptr, nullptr,
};
const TwoPhaseCallback twophase_postcommit_callbacks[TWOPHASE_RM_MAX_ID + 1] = {
    nullptr, lock_twophase_postcommit, qxstat_twophase_postcommit, multixact_twophase_postcommit, nullptr,
};
const TwoPhaseCallback twophase_postabort_callbacks[TWOPHASE_RM_MAX_ID + 1] = {
    nullptr, lock_twophase_postabort, qxstat_twophase_postabort, multixact_twophase_postabort, nullptr,
};

void ProcessRecords(char *bufptr, TransactionId xid, const TwoPhaseCallback *table)
{
    for (;;) {
        // The header is copied out to a local before use. save_state_data pads it to 8 bytes while
        // the step below adds its plain size, so the size of TwoPhaseRecordHeader has to stay a
        // multiple of 8.
        TwoPhaseRecordHeader rec;
        memcpy(&rec, bufptr, sizeof(rec));
        // The end record is the only stop; the length of the buffer is not known here. EndPrepare
        // writes that record, and state_file_sections_fit insists on finding it when a file is
        // read.
        if (rec.rmid == TWOPHASE_RM_END_ID)
            break;
        Assert(rec.rmid <= TWOPHASE_RM_MAX_ID);
        bufptr += sizeof(TwoPhaseRecordHeader);
        // A record without data gives its callback a null pointer, not the address of the next
        // record.
        if (table[rec.rmid] != nullptr)
            table[rec.rmid](xid, rec.info, rec.length > 0 ? bufptr : nullptr, rec.length);
        bufptr += pad8(rec.length);
    }
}

/* ---- the records of finishing ---- */

XLogRecPtr RecordTransactionCommitPrepared(TransactionId xid, int nchildren, TransactionId *children, int nrels,
                                           RelFileNode *rels, int ninvalmsgs, InvalidationMessage *invalmsgs,
                                           bool initfileinval)
{
    START_CRIT_SECTION();
    /* A checkpoint starting now waits until the commit log says committed. */
    MyQxXact->commitInProgress = true;

    // The counts in the fixed part tell a reader where each of the following arrays ends, so the
    // pieces have to be added in one agreed order: relations, subtransactions, invalidation
    // messages.
    XactCommitPreparedRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.xid = xid;
    xlrec.crec.xact_time = GetCurrentTimestamp();
    xlrec.crec.xinfo = initfileinval ? XACT_FLAG_RELCACHE_INIT_INVAL : 0;
    xlrec.crec.nrels = nrels;
    xlrec.crec.nsubxacts = nchildren;
    xlrec.crec.nmsgs = ninvalmsgs;
    xlrec.crec.dbId = MyDatabaseId;
    xlrec.crec.tsId = MyDatabaseTableSpace;
    XLogRecordPieces<4> pieces;
    pieces.add(&xlrec, sizeof(xlrec));
    pieces.add(rels, Size(nrels) * sizeof(RelFileNode));
    pieces.add(children, Size(nchildren) * sizeof(TransactionId));
    pieces.add(invalmsgs, Size(ninvalmsgs) * sizeof(InvalidationMessage));
    XLogRecPtr recptr = XLogInsert(RM_XACT_ID, XACT_REC_COMMIT_PREPARED, pieces.chunks);
    // Two ways out, told apart by the return value. The early one returns the record's position,
    // and the caller has to flush up to it before it removes the state file. The other has flushed
    // already and returns zero, which means nothing is pending.
    if (PreparedCommitVisibleBeforeFlush(nrels)) {
        /* As a commit's: visible and rid of its locks first, flushed before its state file goes. */
        PublishEarlyCommit(recptr);
        // The position goes into the commit log with the status. TransactionLogFetch hands it to
        // NoteCommittedLSN whenever somebody sees this commit, since the record may not be on disk
        // yet. The flushed path below uses TransactionIdCommitTree, which stores a zero position.
        TransactionIdAsyncCommitTree(xid, nchildren, children, recptr);
        MyQxXact->commitInProgress = false;
        END_CRIT_SECTION();
        return recptr;
    }
    // The record must be on disk before the commit log says committed. In the other order a crash
    // could leave a transaction that others had seen committed with no record to replay.
    XLogFlush(recptr);
    if (max_wal_senders > 0)
        WalSndWakeup();
    TransactionIdCommitTree(xid, nchildren, children);
    MyQxXact->commitInProgress = false;
    END_CRIT_SECTION();

    // Waits after commitInProgress is cleared and the critical section has ended, so a slow
    // standby does not hold up a checkpoint.
    SyncRepWaitForLSN(recptr);
    return XLogRecPtr{0, 0};
}

void RecordTransactionAbortPrepared(TransactionId xid, int nchildren, TransactionId *children, int nrels,
                                    RelFileNode *rels)
{
    // Checked before anything is logged: an abort record for a transaction already marked
    // committed would contradict the commit log, and neither could be taken back.
    if (TransactionIdDidCommit(xid))
        elog(PANIC, "cannot abort transaction %u, it was already committed", xid);

    START_CRIT_SECTION();
    XactAbortPreparedRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.xid = xid;
    xlrec.arec.xact_time = GetCurrentTimestamp();
    xlrec.arec.nrels = nrels;
    xlrec.arec.nsubxacts = nchildren;
    XLogRecordPieces<4> pieces;
    pieces.add(&xlrec, sizeof(xlrec));
    pieces.add(rels, Size(nrels) * sizeof(RelFileNode));
    pieces.add(children, Size(nchildren) * sizeof(TransactionId));
    XLogRecPtr recptr = XLogInsert(RM_XACT_ID, XACT_REC_ABORT_PREPARED, pieces.chunks);
    // Flushed without the early way that a commit has, so FinishPreparedTransaction has nothing
    // left to flush after an abort.
    XLogFlush(recptr);
    if (max_wal_senders > 0)
        WalSndWakeup();
    TransactionIdAbortTree(xid, nchildren, children);
    END_CRIT_SECTION();

    SyncRepWaitForLSN(recptr);
}

void drop_relation_files(RelFileNode *rels, int nrels)
{
    // Unlinking cannot be rolled back, which is why this runs after the outcome has been recorded.
    // InvalidBackendId opens the relation as one that belongs to no particular session.
    for (int i = 0; i < nrels; i++) {
        SMgrRelation srel = smgropen(rels[i], InvalidBackendId);
        smgrdounlink(srel, false);
        smgrclose(srel);
    }
}

/* Reads the directory's state-file names, calling fn(xid, name) for each. */
template <typename Fn> void for_each_state_file(Fn fn)
{
    DIR *dir = AllocateDir(TWOPHASE_DIR);
    struct dirent *de;
    while ((de = ReadDir(dir, TWOPHASE_DIR)) != nullptr) {
        // Other entries of the directory, such as the two dot entries, are passed over without a
        // word. fn may remove the file it is called for, as the start-up scans do with stale and
        // corrupt ones.
        if (!is_state_file_name(de->d_name))
            continue;
        auto xid = TransactionId(strtoul(de->d_name, nullptr, 16));
        fn(xid, de->d_name);
    }
    FreeDir(dir);
}

} // namespace

/* ---- shared memory ---- */

Size TwoPhaseShmemSize()
{
    // Layout: the fixed fields, an array of max_prepared_xacts pointers, padding up to the maximum
    // alignment, then the entries themselves. TwoPhaseShmemInit computes the start of the entries
    // by the same sum, so a change here has to be made there too.
    Size size = offsetof(PreparedXactTableData, entries);
    size = add_size(size, mul_size(Size(max_prepared_xacts), sizeof(GlobalTransaction)));
    size = MAXALIGN(size);
    size = add_size(size, mul_size(Size(max_prepared_xacts), sizeof(GlobalTransactionData)));
    return size;
}

void TwoPhaseShmemInit()
{
    bool found;
    TwoPhaseState =
        static_cast<PreparedXactTableData *>(ShmemInitStruct("Prepared Transaction Table", TwoPhaseShmemSize(), &found));
    // The structure exists already, so its lists may be in use and must not be reset.
    if (found)
        return;
    TwoPhaseState->freeList = nullptr;
    TwoPhaseState->entryCount = 0;
    Size header = MAXALIGN(offsetof(PreparedXactTableData, entries) + sizeof(GlobalTransaction) * Size(max_prepared_xacts));
    auto *gxacts = reinterpret_cast<GlobalTransaction>(reinterpret_cast<char *>(TwoPhaseState) + header);
    for (int i = 0; i < max_prepared_xacts; i++) {
        memset(&gxacts[i], 0, sizeof(GlobalTransactionData));
        gxacts[i].nextFree = TwoPhaseState->freeList;
        TwoPhaseState->freeList = &gxacts[i];
        gxacts[i].dummySlot = PreparedXactProcs[i].slotIndex;
        // Numbers above those of the real backends, fixed for each entry. With MaxBackends 100 and
        // 10 entries they run from 101 to 110.
        gxacts[i].dummyBackendId = MaxBackends + 1 + i;
    }
}

/* ---- entries ---- */

GlobalTransaction MarkAsPreparing(TransactionId xid, const char *gid, TimestampMicros prepared_at, Oid owner,
                                  Oid databaseid)
{
    // The length has to be below GIDSIZE, not equal to it, because the terminating zero is stored
    // in the same array. The snprintf below would otherwise cut the name silently, and two long
    // names could become one.
    if (strlen(gid) >= GIDSIZE)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("transaction identifier \"%s\" is too long", gid)));
    if (max_prepared_xacts == 0)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("prepared transactions are disabled"),
                        errhint("Set max_prepared_transactions to a nonzero value.")));

    // Held without a break from the reclaiming to the insertion. If it were let go in between, two
    // sessions could both find the same gid unused or take the same free entry.
    LWLockAcquire(PreparedXactTableLock, LWM_EXCLUSIVE);

    /* Entries of preparing transactions that died before they finished go back to the free list. */
    for (int i = 0; i < TwoPhaseState->entryCount;) {
        GlobalTransaction gxact = entry_array()[i];
        // An entry still being prepared has isPrepared false as well; what protects it is that its
        // lockingXid is running. i is not advanced after a removal, because the last entry has
        // just moved into this position.
        if (!gxact->isPrepared && !TransactionIdIsActive(gxact->lockingXid)) {
            remove_entry_at(i);
            continue;
        }
        i++;
    }

    // Runs after the reclaiming, so that the gid of a preparer that died is free again. Entries
    // still being prepared count as well, so two sessions cannot prepare the same gid side by
    // side.
    for (int i = 0; i < TwoPhaseState->entryCount; i++) {
        if (strcmp(entry_array()[i]->gid, gid) == 0) {
            LWLockRelease(PreparedXactTableLock);
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("transaction identifier \"%s\" is already in use", gid)));
        }
    }

    if (TwoPhaseState->freeList == nullptr) {
        LWLockRelease(PreparedXactTableLock);
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("maximum number of prepared transactions reached"),
                        errhint("Increase max_prepared_transactions (currently %d).", max_prepared_xacts)));
    }

    GlobalTransaction gxact = TwoPhaseState->freeList;
    TwoPhaseState->freeList = gxact->nextFree;

    QXPROC *proc = dummy_proc(gxact);
    ProcXactRecord *rec = dummy_record(gxact);
    // The slot may have served an earlier prepared transaction, so everything is cleared and set
    // again. processId 0 and InvalidBackendId say that no live process stands behind it. dummySlot
    // itself lives in the entry and survives the memset.
    memset(proc, 0, sizeof(QXPROC));
    proc->slotIndex = gxact->dummySlot;
    SHMQueueElemInit(&proc->queueLink);
    proc->waitResult = WaitGranted;
    proc->localXid = xid;
    proc->processId = 0;
    proc->backendNumber = InvalidBackendId;
    proc->databaseOid = databaseid;
    proc->roleOid = owner;
    proc->lwQueued = false;
    proc->lwQueuedMode = 0;
    proc->lwNextWaiter = nullptr;
    proc->waitingOnLock = nullptr;
    proc->waitingOnHolder = nullptr;
    for (auto &queue : proc->holderQueues)
        SHMQueueInit(&queue);
    rec->topXid = xid;
    rec->snapshotXmin = InvalidTransactionId;
    rec->vacuumFlagBits = 0;
    rec->commitInProgress = false;
    rec->subxidCacheOverflow = false;
    rec->subxidCount = 0;

    gxact->preparedAt = prepared_at;
    gxact->prepareRecordEnd = XLogRecPtr{0, 0};
    gxact->ownerOid = owner;
    // The preparing transaction is the first owner of the entry. Should it die before
    // MarkAsPrepared, this xid is no longer active and the next MarkAsPreparing takes the entry
    // back.
    gxact->lockingXid = xid;
    gxact->isPrepared = false;
    snprintf(gxact->gid, GIDSIZE, "%s", gid);

    // From here the entry holds its gid against duplicates, but LockGXact, TransactionIdIsPrepared
    // and the checkpoint ignore it until isPrepared is set.
    entry_array()[TwoPhaseState->entryCount++] = gxact;
    LWLockRelease(PreparedXactTableLock);
    return gxact;
}

void GXactLoadSubxactData(GlobalTransaction gxact, int nsubxacts, const TransactionId *children)
{
    QXPROC *proc = dummy_proc(gxact);
    ProcXactRecord *rec = dummy_record(gxact);
    // Children beyond the cache are dropped from the slot but not forgotten: the overflow flag
    // says that the list is incomplete, and the state file keeps all of them. The count is stored
    // as uint8, so the cache limit must not exceed 255.
    if (nsubxacts > PGPROC_MAX_CACHED_SUBXIDS) {
        rec->subxidCacheOverflow = true;
        nsubxacts = PGPROC_MAX_CACHED_SUBXIDS;
    }
    if (nsubxacts > 0)
        memcpy(proc->subxidCache, children, Size(nsubxacts) * sizeof(TransactionId));
    rec->subxidCount = uint8(nsubxacts);
}

void MarkAsPrepared(GlobalTransaction gxact)
{
    LWLockAcquire(PreparedXactTableLock, LWM_EXCLUSIVE);
    Assert(!gxact->isPrepared);
    // The lock of the preparing transaction is left in place. LockGXact answers "busy" for as long
    // as that transaction is active, and clears lockingXid once it has ended.
    gxact->isPrepared = true;
    LWLockRelease(PreparedXactTableLock);
    // Put into the process array before the preparing session gives up its own slot, so the xid
    // looks running all the time. The subtransactions were loaded by then, so nobody sees the
    // dummy without them.
    ProcArrayAdd(dummy_proc(gxact));
}

GlobalTransaction LockGXact(const char *gid, Oid user)
{
    LWLockAcquire(PreparedXactTableLock, LWM_EXCLUSIVE);
    for (int i = 0; i < TwoPhaseState->entryCount; i++) {
        GlobalTransaction gxact = entry_array()[i];
        if (!gxact->isPrepared || strcmp(gxact->gid, gid) != 0)
            continue;
        // A valid lockingXid is not enough to call the entry busy. An earlier COMMIT or ROLLBACK
        // PREPARED that failed before it cleared isPrepared leaves its xid behind; once that
        // transaction is over, the entry can be taken again.
        if (TransactionIdIsValid(gxact->lockingXid)) {
            if (TransactionIdIsActive(gxact->lockingXid)) {
                LWLockRelease(PreparedXactTableLock);
                ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                                errmsg("prepared transaction with identifier \"%s\" is busy", gid)));
            }
            gxact->lockingXid = InvalidTransactionId;
        }
        if (user != gxact->ownerOid && !superuser_arg(user)) {
            LWLockRelease(PreparedXactTableLock);
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("permission denied to finish prepared transaction"),
                            errhint("Must be superuser or the user that prepared the transaction.")));
        }
        if (dummy_proc(gxact)->databaseOid != MyDatabaseId) {
            LWLockRelease(PreparedXactTableLock);
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("prepared transaction belongs to another database"),
                            errhint("Connect to the database where the transaction was prepared to finish it.")));
        }
        // The finisher's own xid marks it as owner, and no release is needed: when this
        // transaction ends, by error too, the xid stops being active. It also keeps
        // MarkAsPreparing from reclaiming the entry after FinishPreparedTransaction has cleared
        // isPrepared.
        gxact->lockingXid = GetTopTransactionId();
        LWLockRelease(PreparedXactTableLock);
        return gxact;
    }
    LWLockRelease(PreparedXactTableLock);
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("prepared transaction with identifier \"%s\" does not exist", gid)));
    return nullptr; /* not reached */
}

void RemoveGXact(GlobalTransaction gxact)
{
    LWLockAcquire(PreparedXactTableLock, LWM_EXCLUSIVE);
    for (int i = 0; i < TwoPhaseState->entryCount; i++) {
        if (entry_array()[i] == gxact) {
            remove_entry_at(i);
            LWLockRelease(PreparedXactTableLock);
            // The entry is on the free list now and may soon stand for another xid, so this
            // process must not go on answering for the old one from its cache.
            if (cachedGXact == gxact)
                cachedGXact = nullptr;
            return;
        }
    }
    LWLockRelease(PreparedXactTableLock);
    elog(ERROR, "failed to find %p in GlobalTransaction array", static_cast<void *>(gxact));
}

bool TransactionIdIsPrepared(TransactionId xid)
{
    bool result = false;
    LWLockAcquire(PreparedXactTableLock, LWM_SHARED);
    for (int i = 0; i < TwoPhaseState->entryCount; i++) {
        GlobalTransaction gxact = entry_array()[i];
        if (gxact->isPrepared && dummy_record(gxact)->topXid == xid) {
            result = true;
            break;
        }
    }
    LWLockRelease(PreparedXactTableLock);
    return result;
}

// Returns copies, made under the lock, in an array the caller owns; an empty table gives null and
// 0. Entries still being prepared are included, and the caller has to skip them by isPrepared. The
// nextFree of a copy points into shared memory and is of no use to it.
int GetPreparedTransactionList(GlobalTransaction *gxacts)
{
    LWLockAcquire(PreparedXactTableLock, LWM_SHARED);
    int count = TwoPhaseState->entryCount;
    if (count == 0) {
        LWLockRelease(PreparedXactTableLock);
        *gxacts = nullptr;
        return 0;
    }
    auto *array = palloc_array<GlobalTransactionData>(count);
    for (int i = 0; i < count; i++)
        array[i] = *entry_array()[i];
    LWLockRelease(PreparedXactTableLock);
    *gxacts = array;
    return count;
}

int TwoPhaseGetDummyBackendId(TransactionId xid)
{
    return TwoPhaseGetGXact(xid)->dummyBackendId;
}

QXPROC *TwoPhaseGetDummyProc(TransactionId xid)
{
    return dummy_proc(TwoPhaseGetGXact(xid));
}

/* ---- the SQL listing ---- */

namespace
{
struct PreparedListState {
    GlobalTransaction array;
    int count;
    int next;
};
constexpr int PreparedXactColumns = 5;
} // namespace

Datum qx_prepared_xact(QX_FUNCTION_ARGS)
{
    MultiCallState *funcctx;
    if (fcinfo->function->extra == nullptr) {
        funcctx = init_MultiFuncCall(fcinfo);
        // The row description and the list have to outlast this call, since each later call
        // returns one more row from them. The current context would not promise that.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc tupdesc = CreateTemplateTupleDesc(PreparedXactColumns, false);
        TupleDescInitEntry(tupdesc, 1, "transaction", XIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, 2, "gid", TEXTOID, -1, 0);
        TupleDescInitEntry(tupdesc, 3, "prepared", TIMESTAMPTZOID, -1, 0);
        TupleDescInitEntry(tupdesc, 4, "ownerid", OIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, 5, "dbid", OIDOID, -1, 0);
        funcctx->tuple_desc = BlessTupleDesc(tupdesc);
        auto *state = palloc_object<PreparedListState>();
        state->count = GetPreparedTransactionList(&state->array);
        state->next = 0;
        funcctx->user_state = state;
        MemoryContextSwitchTo(old);
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    auto *state = static_cast<PreparedListState *>(funcctx->user_state);

    while (state->next < state->count) {
        // next moves on before the entry is looked at, so skipping an unfinished one cannot repeat
        // it, and the following call resumes behind the row returned here.
        GlobalTransaction gxact = &state->array[state->next++];
        if (!gxact->isPrepared)
            continue;
        /* The xid and database are read from the live slot, the rest from the copy. */
        Datum values[PreparedXactColumns];
        bool nulls[PreparedXactColumns] = {};
        values[0] = TransactionIdGetDatum(ProcGlobal->xactRecords[gxact->dummySlot].topXid);
        values[1] = PointerGetDatum(cstring_to_text(gxact->gid));
        values[2] = TimestampGetDatum(gxact->preparedAt);
        values[3] = ObjectIdGetDatum(gxact->ownerOid);
        values[4] = ObjectIdGetDatum(ProcGlobal->procSlots[gxact->dummySlot].databaseOid);
        HeapTuple tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);
        rsi->isDone = ExprMultipleResult;
        return PointerGetDatum(tuple->t_data);
    }
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}

/* ---- writing the state file ---- */

void StartPrepare(GlobalTransaction gxact)
{
    records = {};
    // The first chunk exists before the header is saved, because EndPrepare looks for the header
    // at the start of head. The padded header must therefore fit into MinChunkBuffer; a bigger one
    // would go to a second chunk and leave the first empty.
    append_chunk(MinChunkBuffer);

    PreparedXactFileHeader hdr;
    // Clears the padding between the fields too, so that no stray stack bytes reach the file and
    // the log.
    memset(&hdr, 0, sizeof(hdr));
    hdr.magic = TWOPHASE_MAGIC;
    // Not known yet; EndPrepare fills it in once all records are counted.
    hdr.totalLength = 0;
    hdr.xid = dummy_record(gxact)->topXid;
    hdr.databaseOid = dummy_proc(gxact)->databaseOid;
    hdr.preparedAt = gxact->preparedAt;
    hdr.ownerOid = gxact->ownerOid;
    TransactionId *children = nullptr;
    hdr.subxactCount = xactGetCommittedChildren(&children);
    RelFileNode *commitrels = nullptr;
    RelFileNode *abortrels = nullptr;
    // Which way the transaction ends is not known yet, so both lists are saved: the files to drop
    // at commit and those to drop at abort. FinishPreparedTransaction uses one of them.
    hdr.commitRelCount = smgrGetPendingDeletes(true, &commitrels);
    hdr.abortRelCount = smgrGetPendingDeletes(false, &abortrels);
    InvalidationMessage *invalmsgs = nullptr;
    bool initFileInval = false;
    hdr.invalMsgCount = xactGetCommittedInvalidationMessages(&invalmsgs, &initFileInval);
    hdr.initFileInval = initFileInval;
    strncpy(hdr.gid, gxact->gid, GIDSIZE);
    hdr.gid[GIDSIZE - 1] = '\0';

    // The order of the sections from here on is the one split_state_file expects. A section
    // without elements is left out entirely, which its zero count tells the reader.
    save_state_data(&hdr, sizeof(hdr));
    if (hdr.subxactCount > 0) {
        save_state_data(children, uint32(hdr.subxactCount) * sizeof(TransactionId));
        // Done now, while the dummy process is not yet in the process array, so the slot is
        // complete when MarkAsPrepared shows it to others.
        GXactLoadSubxactData(gxact, hdr.subxactCount, children);
    }
    if (hdr.commitRelCount > 0) {
        save_state_data(commitrels, uint32(hdr.commitRelCount) * sizeof(RelFileNode));
        pfree(commitrels);
    }
    if (hdr.abortRelCount > 0) {
        save_state_data(abortrels, uint32(hdr.abortRelCount) * sizeof(RelFileNode));
        pfree(abortrels);
    }
    if (hdr.invalMsgCount > 0)
        save_state_data(invalmsgs, uint32(hdr.invalMsgCount) * sizeof(InvalidationMessage));
}

// Valid between StartPrepare and EndPrepare; elsewhere the empty builder raises the error. Header
// and data are saved as two items, which may land in different chunks but still follow each other
// directly in the file.
void RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len)
{
    if (records.head == nullptr)
        elog(ERROR, "no prepared-transaction state file is being built for record of resource manager %u",
             unsigned(rmid));
    TwoPhaseRecordHeader rec;
    rec.length = len;
    rec.rmid = rmid;
    rec.padding = 0;
    rec.info = info;
    save_state_data(&rec, sizeof(rec));
    if (len > 0)
        save_state_data(data, len);
}

void EndPrepare(GlobalTransaction gxact)
{
    RegisterTwoPhaseRecord(TWOPHASE_RM_END_ID, 0, nullptr, 0);

    auto *hdr = reinterpret_cast<PreparedXactFileHeader *>(records.head->data);
    // Summed in 64 bits so that the limit is compared with the true length. The four extra bytes
    // are the checksum, which is part of the file but not of the log record.
    uint64 total = uint64(records.totalLength) + sizeof(uint32);
    if (total > MaxTwoPhaseFileLength)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("two-phase state file maximum length exceeded")));
    hdr->totalLength = uint32(total);

    char path[MAXQXPATH];
    TwoPhaseFilePath(path, hdr->xid);
    // O_EXCL makes an existing file for this xid an error here, while RecreateTwoPhaseFile
    // overwrites one, since replay may meet the same record more than once.
    int fd = BasicOpenFile(path, O_CREAT | O_EXCL | O_WRONLY, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create two-phase state file \"%s\": %m", path)));

    uint32 crc = QX_CRC32_INIT;
    for (XLogRecordChunk *chunk = records.head; chunk != nullptr; chunk = chunk->next) {
        crc = qx_crc32_update(crc, chunk->data, chunk->len);
        if (FileFaultInjected(FileFaultOp::Write, path) || write(fd, chunk->data, chunk->len) != ssize_t(chunk->len)) {
            int save_errno = errno;
            close(fd);
            unlink(path);
            errno = save_errno;
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not write two-phase state file: %m")));
        }
    }
    crc = qx_crc32_final(crc);

    /* A wrong checksum until the record is safely in the log: a crash before then leaves a file no one trusts. */
    uint32 bogus = ~crc;
    if (write(fd, &bogus, sizeof(bogus)) != ssize_t(sizeof(bogus))) {
        int save_errno = errno;
        close(fd);
        unlink(path);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write two-phase state file: %m")));
    }
    // Back to the start of the wrong checksum, so that the write after the flush replaces it in
    // place and the file keeps its length.
    if (lseek(fd, -off_t(sizeof(uint32)), SEEK_CUR) < 0) {
        int save_errno = errno;
        close(fd);
        unlink(path);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not seek in two-phase state file: %m")));
    }

    START_CRIT_SECTION();
    // Keeps a checkpoint from completing between the log record and MarkAsPrepared. Otherwise its
    // replay could start behind the record while CheckPointTwoPhase had skipped the entry as not
    // prepared, and after a crash neither log nor disk need have the state.
    MyQxXact->commitInProgress = true;
    // The record carries the same bytes as the file without its checksum, which is just what
    // RecreateTwoPhaseFile needs. That is why the file is not synced here: until a checkpoint does
    // it, replay can write it anew.
    gxact->prepareRecordEnd = XLogInsert(RM_XACT_ID, XACT_REC_PREPARE, records.head);
    XLogFlush(gxact->prepareRecordEnd);
    if (max_wal_senders > 0)
        WalSndWakeup();
    if (write(fd, &crc, sizeof(crc)) != ssize_t(sizeof(crc)))
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write two-phase state file: %m")));
    if (close(fd) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not close two-phase state file: %m")));
    MarkAsPrepared(gxact);
    MyQxXact->commitInProgress = false;
    END_CRIT_SECTION();

    // The transaction is already prepared and visible at this point; the wait delays the answer to
    // the client, not the state.
    SyncRepWaitForLSN(gxact->prepareRecordEnd);
    records = {};
}

/* ---- reading the state file ---- */

char *ReadTwoPhaseFile(TransactionId xid, bool give_warnings)
{
    // Returns the whole file, checksum included, in memory the caller frees, or null for any
    // failure. give_warnings covers failures to open, stat and read; a wrong size or content gives
    // null without a message, so the callers report that themselves.
    char path[MAXQXPATH];
    TwoPhaseFilePath(path, xid);
    int fd = BasicOpenFile(path, O_RDONLY, 0);
    if (fd < 0) {
        if (give_warnings)
            ereport(WARNING, (errcode_for_file_access(), errmsg("could not open two-phase state file \"%s\": %m", path)));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int save_errno = errno;
        close(fd);
        if (give_warnings) {
            errno = save_errno;
            ereport(WARNING, (errcode_for_file_access(), errmsg("could not stat two-phase state file \"%s\": %m", path)));
        }
        return nullptr;
    }
    // Tested before the size is narrowed to 32 bits and used for an allocation.
    if (!TwoPhaseFileSizeIsValid(st.st_size)) {
        close(fd);
        return nullptr;
    }
    auto size = uint32(st.st_size);
    char *buf = static_cast<char *>(palloc(size));
    if (FileFaultInjected(FileFaultOp::Read, path) || read(fd, buf, size) != ssize_t(size)) {
        // close and pfree may change errno, and the message below prints it.
        int save_errno = errno;
        close(fd);
        pfree(buf);
        if (give_warnings) {
            errno = save_errno;
            ereport(WARNING, (errcode_for_file_access(), errmsg("could not read two-phase state file \"%s\": %m", path)));
        }
        return nullptr;
    }
    close(fd);
    if (!TwoPhaseFileContentIsValid(buf, size)) {
        pfree(buf);
        return nullptr;
    }
    return buf;
}

bool TwoPhaseFileSizeIsValid(int64 size)
{
    // Every item is padded to 8 bytes and the checksum adds 4, so a valid length leaves 4 when
    // divided by 8: 516 passes, 520 does not.
    return size >= MinTwoPhaseFileLength && size <= MaxTwoPhaseFileLength && (size - 4) % 8 == 0;
}

bool TwoPhaseFileContentIsValid(const char *buf, uint32 size)
{
    // From cheap to thorough, each test resting on the one before: the size lets the header be
    // read, the header's length must equal the real one, and the checksum must match before the
    // counts are used. A file whose PREPARE stopped before its record was flushed still has the
    // inverted checksum and fails at that step.
    if (!TwoPhaseFileSizeIsValid(size))
        return false;
    const auto *hdr = reinterpret_cast<const PreparedXactFileHeader *>(buf);
    if (hdr->magic != TWOPHASE_MAGIC || hdr->totalLength != size)
        return false;
    uint32 stored;
    memcpy(&stored, buf + size - sizeof(uint32), sizeof(stored));
    if (qx_crc32(buf, size - sizeof(uint32)) != stored)
        return false;
    return state_file_sections_fit(buf, size);
}

/* ---- finishing ---- */

void FinishPreparedTransaction(const char *gid, bool isCommit)
{
    GlobalTransaction gxact = LockGXact(gid, GetUserId());
    QXPROC *proc = dummy_proc(gxact);
    TransactionId xid = dummy_record(gxact)->topXid;

    char *buf = ReadTwoPhaseFile(xid, true);
    if (buf == nullptr)
        ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("two-phase state file for transaction %u is corrupt", xid)));
    StateFileParts parts = split_state_file(buf);
    PreparedXactFileHeader *hdr = parts.hdr;
    // The newest xid of the whole family, needed when it leaves the process array. For xid 100
    // with children 101 and 105 it is 105.
    TransactionId latestXid = TransactionIdLatest(xid, hdr->subxactCount, parts.children);

    XLogRecPtr flushPending = {0, 0};
    if (isCommit)
        flushPending = RecordTransactionCommitPrepared(xid, hdr->subxactCount, parts.children, hdr->commitRelCount,
                                                       parts.commitRels, hdr->invalMsgCount, parts.invalMsgs,
                                                       hdr->initFileInval);
    else
        RecordTransactionAbortPrepared(xid, hdr->subxactCount, parts.children, hdr->abortRelCount, parts.abortRels);

    // Comes after the outcome is in the commit log. In the other order the xid would for a moment
    // be neither running nor finished, and others could take it for a crashed one.
    ProcArrayRemove(proc, latestXid);
    /* From here LockGXact no longer finds it; should we fail below, the next MarkAsPreparing reclaims it. */
    gxact->isPrepared = false;

    if (isCommit)
        drop_relation_files(parts.commitRels, hdr->commitRelCount);
    else
        drop_relation_files(parts.abortRels, hdr->abortRelCount);

    /* Both outcomes invalidate: the prepared transaction's catalog changes may already sit in caches. */
    if (hdr->initFileInval)
        RelationCacheInitFilePreInvalidate();
    SendSharedInvalidMessages(parts.invalMsgs, hdr->invalMsgCount);
    if (hdr->initFileInval)
        RelationCacheInitFilePostInvalidate();

    // Runs while the entry is still in the table, because TwoPhaseGetDummyProc and
    // TwoPhaseGetDummyBackendId find it there by xid. RemoveGXact therefore has to stay behind
    // this call.
    ProcessRecords(parts.records, xid, isCommit ? twophase_postcommit_callbacks : twophase_postabort_callbacks);
    PredicateLockTwoPhaseFinish(xid, isCommit);
    /*
     * Counted when the statement's own transaction ends, as one transaction:
     * counting here and there again made every COMMIT PREPARED two commits,
     * and ending the statistics of the transaction still running here.
     */
    qxstat_count_finished_prepared(isCommit);

    /* Without its state file a crash could no longer find the transaction: the commit is durable first. */
    if (!XLogRecPtrIsInvalid(flushPending))
        FlushEarlyCommit(flushPending);
    RemoveTwoPhaseFile(xid, true);
    RemoveGXact(gxact);
    pfree(buf);
}

void RemoveTwoPhaseFile(TransactionId xid, bool giveWarning)
{
    char path[MAXQXPATH];
    TwoPhaseFilePath(path, xid);
    // A missing file is passed over in silence when giveWarning is false; any other failure is
    // reported regardless. It is a warning and not an error, so the caller carries on.
    if (unlink(path) != 0 && (errno != ENOENT || giveWarning))
        ereport(WARNING, (errcode_for_file_access(), errmsg("could not remove two-phase state file \"%s\": %m", path)));
}

void KeepPreparedCreations(TransactionId xid, void *content)
{
    // Needs just the header and the children, so content may be the image from the log, without
    // its checksum. split_state_file does not look for one.
    StateFileParts parts = split_state_file(static_cast<char *>(content));
    ForgetUncommittedCreations(xid, parts.hdr->subxactCount, parts.children);
}

void RecreateTwoPhaseFile(TransactionId xid, void *content, int len)
{
    // content is the file without its last four bytes, so the checksum is computed here and
    // appended. A content of 512 bytes gives a file of 516, which has to equal the totalLength
    // stored in its header.
    uint32 crc = qx_crc32(content, Size(len));
    char path[MAXQXPATH];
    TwoPhaseFilePath(path, xid);
    int fd = BasicOpenFile(path, O_CREAT | O_TRUNC | O_WRONLY, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not recreate two-phase state file \"%s\": %m", path)));
    if (write(fd, content, Size(len)) != ssize_t(len) || write(fd, &crc, sizeof(crc)) != ssize_t(sizeof(crc))) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write two-phase state file: %m")));
    }
    // Synced at once, unlike in EndPrepare: no table entry is made here, and CheckPointTwoPhase
    // finds the files it syncs through the table.
    if (qx_fsync(fd) != 0) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not fsync two-phase state file: %m")));
    }
    if (close(fd) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not close two-phase state file: %m")));
}

/* ---- checkpoints ---- */

void CheckPointTwoPhase(XLogRecPtr redo_horizon)
{
    if (max_prepared_xacts == 0)
        return;
    // max_prepared_xacts bounds entryCount, so the array cannot overflow. The xids are copied out
    // so that the slow syncing below runs without the lock, at the price that a transaction may be
    // finished in between.
    TransactionId *xids = palloc_array<TransactionId>(max_prepared_xacts);
    int nxids = 0;
    LWLockAcquire(PreparedXactTableLock, LWM_SHARED);
    for (int i = 0; i < TwoPhaseState->entryCount; i++) {
        GlobalTransaction gxact = entry_array()[i];
        // A record ending after the redo point will be replayed and its file written again, so
        // that file need not be synced yet. Entries rebuilt at start-up keep the zero position
        // from MarkAsPreparing, so they pass this test at every checkpoint.
        if (gxact->isPrepared && XLByteLE(gxact->prepareRecordEnd, redo_horizon))
            xids[nxids++] = dummy_record(gxact)->topXid;
    }
    LWLockRelease(PreparedXactTableLock);

    for (int i = 0; i < nxids; i++) {
        char path[MAXQXPATH];
        TwoPhaseFilePath(path, xids[i]);
        int fd = BasicOpenFile(path, O_RDWR, 0);
        if (fd < 0) {
            /* Finished meanwhile. */
            if (errno == ENOENT && !TransactionIdIsPrepared(xids[i]))
                continue;
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not open two-phase state file \"%s\": %m", path)));
        }
        if (qx_fsync(fd) != 0) {
            int save_errno = errno;
            close(fd);
            errno = save_errno;
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not fsync two-phase state file \"%s\": %m", path)));
        }
        if (close(fd) != 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not close two-phase state file \"%s\": %m", path)));
    }
    pfree(xids);
}

/* ---- start-up ---- */

TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p)
{
    // Kept apart because the scan may push xidCounter forward. Judging files by the moving value
    // would make the result depend on the order in which the directory is read.
    TransactionId origNextXid = ShmemVariableCache->xidCounter;
    TransactionId result = origNextXid;
    TransactionId *xids = nullptr;
    int nxids = 0;
    int allocsize = 0;

    for_each_state_file([&](TransactionId xid, const char *name) {
        // An xid that had not been handed out at the point recovery reached cannot have a valid
        // file, so the file is removed before its content is even read.
        if (TransactionIdFollowsOrEquals(xid, origNextXid)) {
            ereport(WARNING, (errmsg("removing future two-phase state file \"%s\"", name)));
            RemoveTwoPhaseFile(xid, true);
            return;
        }
        char *buf = ReadTwoPhaseFile(xid, true);
        // The xid inside has to match the name as well: a file with a good checksum under another
        // name would otherwise bring back the wrong transaction.
        if (buf == nullptr || reinterpret_cast<PreparedXactFileHeader *>(buf)->xid != xid) {
            ereport(WARNING, (errmsg("removing corrupt two-phase state file \"%s\"", name)));
            RemoveTwoPhaseFile(xid, true);
            if (buf != nullptr)
                pfree(buf);
            return;
        }
        if (TransactionIdPrecedes(xid, result))
            result = xid;
        StateFileParts parts = split_state_file(buf);
        for (int i = 0; i < parts.hdr->subxactCount; i++) {
            TransactionId subxid = parts.children[i];
            // Moves the counter past children that it does not cover yet, so that their xids are
            // not given out again. With the counter at 500, file 480 with children 481 and 502
            // leaves it at 503, while the value returned is 480.
            if (TransactionIdFollowsOrEquals(subxid, ShmemVariableCache->xidCounter)) {
                LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
                ShmemVariableCache->xidCounter = subxid;
                TransactionIdAdvance(ShmemVariableCache->xidCounter);
                LWLockRelease(XidCounterLock);
            }
        }
        // Collects the xids only on request. The array starts at 10 and doubles when full; if no
        // valid file is found the caller gets null and a count of 0.
        if (xids_p != nullptr) {
            if (xids == nullptr) {
                allocsize = 10;
                xids = palloc_array<TransactionId>(allocsize);
            } else if (nxids == allocsize) {
                allocsize *= 2;
                xids = static_cast<TransactionId *>(repalloc(xids, Size(allocsize) * sizeof(TransactionId)));
            }
            xids[nxids++] = xid;
        }
        pfree(buf);
    });

    if (xids_p != nullptr)
        *xids_p = xids;
    if (nxids_p != nullptr)
        *nxids_p = nxids;
    // The oldest prepared xid, or the counter as it stood at the start when there is none.
    return result;
}

void StandbyRecoverPreparedTransactions(bool overwriteOK)
{
    for_each_state_file([&](TransactionId xid, const char *name) {
        // The outcome is already in the commit log, so the file merely outlived its transaction.
        // Bringing it back would make a finished transaction look prepared.
        if (TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid)) {
            ereport(WARNING, (errmsg("removing stale two-phase state file \"%s\"", name)));
            RemoveTwoPhaseFile(xid, true);
            return;
        }
        char *buf = ReadTwoPhaseFile(xid, true);
        if (buf == nullptr || reinterpret_cast<PreparedXactFileHeader *>(buf)->xid != xid) {
            ereport(WARNING, (errmsg("removing corrupt two-phase state file \"%s\"", name)));
            RemoveTwoPhaseFile(xid, true);
            if (buf != nullptr)
                pfree(buf);
            return;
        }
        // Restores the link from each child to the prepared xid, without which a sub-committed
        // child could not be traced to its parent. Unlike RecoverPreparedTransactions, no table
        // entry is made.
        StateFileParts parts = split_state_file(buf);
        for (int i = 0; i < parts.hdr->subxactCount; i++)
            SubTransSetParent(parts.children[i], xid, overwriteOK);
        /*
         * Replay from a shutdown checkpoint serves queries at once: the
         * prepared transaction's exclusive locks must be held before that.
         */
        ProcessRecords(parts.records, xid, twophase_standby_recover_callbacks);
        pfree(buf);
    });
}

void RecoverPreparedTransactions()
{
    for_each_state_file([&](TransactionId xid, const char *name) {
        if (TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid)) {
            ereport(WARNING, (errmsg("removing stale two-phase state file \"%s\"", name)));
            RemoveTwoPhaseFile(xid, true);
            return;
        }
        char *buf = ReadTwoPhaseFile(xid, true);
        if (buf == nullptr) {
            ereport(WARNING, (errmsg("removing corrupt two-phase state file \"%s\"", name)));
            RemoveTwoPhaseFile(xid, true);
            return;
        }
        ereport(LOG, (errmsg("recovering prepared transaction %u", xid)));
        StateFileParts parts = split_state_file(buf);
        PreparedXactFileHeader *hdr = parts.hdr;
        for (int i = 0; i < hdr->subxactCount; i++)
            SubTransSetParent(parts.children[i], xid, true);
        // Goes through the same steps as a PREPARE, so the usual limits apply: a gid already in
        // use or a full table is an error here too. The entry needs no new file or log record.
        GlobalTransaction gxact = MarkAsPreparing(xid, hdr->gid, hdr->preparedAt, hdr->ownerOid, hdr->databaseOid);
        GXactLoadSubxactData(gxact, hdr->subxactCount, parts.children);
        MarkAsPrepared(gxact);
        // After MarkAsPrepared, so that a callback looking up the dummy process by xid finds a
        // complete entry.
        ProcessRecords(parts.records, xid, twophase_recover_callbacks);
        // The recovery locks taken on a standby are let go only after the callbacks have restored
        // the transaction's own locks, so there is no moment when neither is held.
        if (standbyState >= StandbyStatePending)
            StandbyReleaseLockTree(xid, hdr->subxactCount, parts.children);
        pfree(buf);
    });
}

bool StandbyTransactionIdIsPrepared(TransactionId xid)
{
    if (max_prepared_xacts == 0)
        return false;
    // Asks the file and not the table, since replay writes files without making entries. Warnings
    // are off because a missing file is an ordinary "no" here.
    char *buf = ReadTwoPhaseFile(xid, false);
    if (buf == nullptr)
        return false;
    bool result = reinterpret_cast<PreparedXactFileHeader *>(buf)->xid == xid;
    pfree(buf);
    return result;
}
