/*
 * Relation files created, dropped and truncated by the catalog code, tied
 * to the transactions that do it, and the replay of their WAL records.
 *
 * A created relation's files are removed should its transaction abort, or,
 * by recovery, should a crash cut it short; a dropped relation's files only
 * once its transaction commits. The list of such pending removals is
 * process-local and newest first.
 */
#include "corvex.h"

#include "catalog/storage.h"

#include "access/transam.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "access/rmgr.h"
#include "commands/tablespace.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct PendingStorageDeletion {
    RelFileNode relnode;
    int backend;                   /* -1, or the owner of a temporary relation */
    bool atCommit;                 /* remove at commit (true) or at abort */
    int nestLevel;                 /* transaction nesting level that made the entry */
    PendingStorageDeletion *next;
};

PendingStorageDeletion *pendingDeletes = nullptr;

void push_pending(RelFileNode rnode, int backend, bool atCommit)
{
    auto *pending = static_cast<PendingStorageDeletion *>(
        MemoryContextAlloc(TopMemoryContext, sizeof(PendingStorageDeletion)));
    pending->relnode = rnode;
    pending->backend = backend;
    pending->atCommit = atCommit;
    pending->nestLevel = GetCurrentTransactionNestLevel();
    pending->next = pendingDeletes;
    pendingDeletes = pending;
}

} // namespace

void RelationCreateStorage(RelFileNode rnode, char relpersistence)
{
    int backend;
    bool needs_wal;
    switch (relpersistence) {
    case 't':
        backend = MyBackendId;
        needs_wal = false;
        break;
    case 'u':
        backend = -1;
        needs_wal = false;
        break;
    case 'p':
        backend = -1;
        needs_wal = true;
        break;
    default:
        elog(ERROR, "invalid relpersistence: %c", relpersistence);
        return; /* not reached */
    }

    SMgrRelation srel = smgropen(rnode, backend);
    /*
     * The record goes first, with the transaction's id, and reaches the log
     * before the file exists: should a crash cut the transaction short,
     * replay finds the file and removes it.
     */
    if (needs_wal && !IsBootstrapProcessingMode()) {
        (void) GetCurrentTransactionId();
        XLogFlush(log_smgrcreate(&srel->smgrNode.node, MAIN_FORKNUM));
        smgrcreate(srel, MAIN_FORKNUM, false);
    } else {
        smgrcreate(srel, MAIN_FORKNUM, false);
        if (needs_wal)
            log_smgrcreate(&srel->smgrNode.node, MAIN_FORKNUM);
    }

    push_pending(rnode, backend, false);
}

XLogRecPtr log_smgrcreate(RelFileNode *rnode, ForkNumber forkNum)
{
    xl_smgr_create xlrec;
    xlrec.rnode = *rnode;
    xlrec.forkNum = forkNum;

    XLogRecordChunk rdata;
    rdata.data = reinterpret_cast<char *>(&xlrec);
    rdata.len = sizeof(xlrec);
    rdata.buffer = InvalidBuffer;
    rdata.buffer_std = false;
    rdata.next = nullptr;
    return XLogInsert(RM_SMGR_ID, XLOG_SMGR_CREATE, &rdata);
}

void RelationDropStorage(Relation rel)
{
    /* The commit record lists these files; nothing is removed or logged here. */
    push_pending(rel->rd_node, rel->rd_backend, true);

    if (rel->rd_smgr != nullptr) {
        SMgrRelation srel = rel->rd_smgr;
        smgrclose(srel);
        Assert(rel->rd_smgr == nullptr);
    }
}

void RelationPreserveStorage(RelFileNode rnode, bool atCommit)
{
    PendingStorageDeletion *prev = nullptr;
    PendingStorageDeletion *next;
    for (PendingStorageDeletion *pending = pendingDeletes; pending != nullptr; pending = next) {
        next = pending->next;
        if (RelFileNodeEquals(rnode, pending->relnode) && pending->atCommit == atCommit) {
            if (prev)
                prev->next = next;
            else
                pendingDeletes = next;
            pfree(pending);
        } else {
            prev = pending;
        }
    }
}

void RelationTruncate(Relation rel, BlockNumber nblocks)
{
    SMgrRelation srel = RelationOpenSmgr(rel);
    /* Cached lengths and the insertion target may lie past the new end. */
    srel->targetBlock = InvalidBlockNumber;
    srel->fsmBlocks = InvalidBlockNumber;
    srel->vmBlocks = InvalidBlockNumber;

    bool fsm = smgrexists(srel, FSM_FORKNUM);
    if (fsm)
        FreeSpaceMapTruncateRel(rel, nblocks);
    bool vm = smgrexists(RelationOpenSmgr(rel), VISIBILITYMAP_FORKNUM);
    if (vm)
        visibilitymap_truncate(rel, nblocks);

    if (RelationNeedsWAL(rel)) {
        xl_smgr_truncate xlrec;
        xlrec.blkno = nblocks;
        xlrec.rnode = rel->rd_node;

        XLogRecordChunk rdata;
        rdata.data = reinterpret_cast<char *>(&xlrec);
        rdata.len = sizeof(xlrec);
        rdata.buffer = InvalidBuffer;
        rdata.buffer_std = false;
        rdata.next = nullptr;
        XLogRecPtr lsn = XLogInsert(RM_SMGR_ID, XLOG_SMGR_TRUNCATE, &rdata);

        /*
         * The maps were cut already: should the main fork's cut reach disk
         * before the record, replay must still find the record, or the maps
         * would claim space or visibility for pages that come back.
         */
        if (fsm || vm)
            XLogFlush(lsn);
    }

    smgrtruncate(RelationOpenSmgr(rel), MAIN_FORKNUM, nblocks);
}

void smgrDoPendingDeletes(bool isCommit)
{
    int nestLevel = GetCurrentTransactionNestLevel();
    PendingStorageDeletion *prev = nullptr;
    PendingStorageDeletion *next;
    for (PendingStorageDeletion *pending = pendingDeletes; pending != nullptr; pending = next) {
        next = pending->next;
        if (pending->nestLevel < nestLevel) {
            /* An outer level's entry. */
            prev = pending;
            continue;
        }
        /* Unlink first: should the removal fail, the entry is not tried again. */
        if (prev)
            prev->next = next;
        else
            pendingDeletes = next;
        if (pending->atCommit == isCommit) {
            SMgrRelation srel = smgropen(pending->relnode, pending->backend);
            smgrdounlink(srel, false);
            smgrclose(srel);
        }
        pfree(pending);
    }
}

int smgrGetPendingDeletes(bool forCommit, RelFileNode **ptr)
{
    int nestLevel = GetCurrentTransactionNestLevel();
    int nrels = 0;
    for (PendingStorageDeletion *pending = pendingDeletes; pending != nullptr; pending = pending->next) {
        if (pending->nestLevel >= nestLevel && pending->atCommit == forCommit && pending->backend == -1)
            nrels++;
    }
    if (nrels == 0) {
        *ptr = nullptr;
        return 0;
    }
    RelFileNode *rptr = static_cast<RelFileNode *>(palloc(nrels * sizeof(RelFileNode)));
    *ptr = rptr;
    for (PendingStorageDeletion *pending = pendingDeletes; pending != nullptr; pending = pending->next) {
        if (pending->nestLevel >= nestLevel && pending->atCommit == forCommit && pending->backend == -1)
            *rptr++ = pending->relnode;
    }
    return nrels;
}

void PostPrepare_smgr()
{
    PendingStorageDeletion *next;
    for (PendingStorageDeletion *pending = pendingDeletes; pending != nullptr; pending = next) {
        next = pending->next;
        pfree(pending);
    }
    pendingDeletes = nullptr;
}

void AtSubCommit_smgr()
{
    int nestLevel = GetCurrentTransactionNestLevel();
    for (PendingStorageDeletion *pending = pendingDeletes; pending != nullptr; pending = pending->next) {
        if (pending->nestLevel >= nestLevel)
            pending->nestLevel = nestLevel - 1;
    }
}

void AtSubAbort_smgr()
{
    smgrDoPendingDeletes(false);
}

void DropRelationFiles(const RelFileNode *rels, int nrels)
{
    for (int i = 0; i < nrels; i++) {
        SMgrRelation srel = smgropen(rels[i], InvalidBackendId);
        for (int fork = 0; fork <= MAX_FORKNUM; fork++)
            XLogDropRelation(rels[i], ForkNumber(fork));
        smgrdounlink(srel, true);
        smgrclose(srel);
    }
}

/* ---- what replay saw created by transactions that have not ended ---- */

namespace {

struct UncommittedCreation {
    TransactionId xid;
    bool is_tablespace; /* else a relation's files */
    RelFileNode rnode;
    Oid spcid;
};

/* Process-lifetime, in the startup process only. */
std::vector<UncommittedCreation> uncommittedCreations;

template <typename Pred> void forget_creations_if(Pred pred)
{
    std::erase_if(uncommittedCreations, pred);
}

} // namespace

void RememberUncommittedRelation(TransactionId xid, RelFileNode rnode)
{
    forget_creations_if([&](const UncommittedCreation &c) { return !c.is_tablespace && RelFileNodeEquals(c.rnode, rnode); });
    if (TransactionIdIsValid(xid))
        uncommittedCreations.push_back({xid, false, rnode, InvalidOid});
}

void RememberUncommittedTablespace(TransactionId xid, Oid spcid)
{
    ForgetUncommittedTablespace(spcid);
    if (TransactionIdIsValid(xid))
        uncommittedCreations.push_back({xid, true, RelFileNode{}, spcid});
}

void ForgetUncommittedTablespace(Oid spcid)
{
    forget_creations_if([&](const UncommittedCreation &c) { return c.is_tablespace && c.spcid == spcid; });
}

void ForgetUncommittedCreations(TransactionId xid, int nsubxacts, const TransactionId *subxids)
{
    forget_creations_if([&](const UncommittedCreation &c) {
        return c.xid == xid || std::find(subxids, subxids + nsubxacts, c.xid) != subxids + nsubxacts;
    });
}

void RemoveUncommittedCreations()
{
    /* Relations first: their files may lie in a tablespace removed below. */
    for (const UncommittedCreation &c : uncommittedCreations) {
        if (c.is_tablespace)
            continue;
        ereport(LOG, (errmsg("removing file %u/%u/%u of uncommitted transaction %u", c.rnode.spcNode,
                             c.rnode.dbNode, c.rnode.relNode, c.xid)));
        DropRelationFiles(&c.rnode, 1);
    }
    for (const UncommittedCreation &c : uncommittedCreations) {
        if (!c.is_tablespace)
            continue;
        ereport(LOG, (errmsg("removing directories of tablespace %u of uncommitted transaction %u", c.spcid, c.xid)));
        (void) destroy_tablespace_directories(c.spcid, true);
    }
    uncommittedCreations.clear();
}

void smgr_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    char *data = reinterpret_cast<char *>(record) + SizeOfXLogRecord;

    if (info == XLOG_SMGR_CREATE) {
        xl_smgr_create xlrec;
        memcpy(&xlrec, data, sizeof(xlrec));
        SMgrRelation reln = smgropen(xlrec.rnode, -1);
        smgrcreate(reln, xlrec.forkNum, true);
        /* The main fork is made with the relation; the other forks follow it. */
        if (xlrec.forkNum == MAIN_FORKNUM)
            RememberUncommittedRelation(record->xl_xid, xlrec.rnode);
    } else if (info == XLOG_SMGR_TRUNCATE) {
        xl_smgr_truncate xlrec;
        memcpy(&xlrec, data, sizeof(xlrec));
        SMgrRelation reln = smgropen(xlrec.rnode, -1);

        /* A relation dropped later in the log may be missing: make an empty one to cut. */
        smgrcreate(reln, MAIN_FORKNUM, true);
        smgrtruncate(reln, MAIN_FORKNUM, xlrec.blkno);
        XLogTruncateRelation(xlrec.rnode, MAIN_FORKNUM, xlrec.blkno);

        Relation rel = CreateFakeRelcacheEntry(xlrec.rnode);
        if (smgrexists(RelationOpenSmgr(rel), FSM_FORKNUM))
            FreeSpaceMapTruncateRel(rel, xlrec.blkno);
        if (smgrexists(RelationOpenSmgr(rel), VISIBILITYMAP_FORKNUM))
            visibilitymap_truncate(rel, xlrec.blkno);
        FreeFakeRelcacheEntry(rel);
    } else {
        elog(PANIC, "smgr_redo: unknown op code %u", unsigned(info));
    }
}

void smgr_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    if (info == XLOG_SMGR_CREATE) {
        xl_smgr_create xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        char *path = relpathbackend(xlrec.rnode, -1, xlrec.forkNum);
        appendStringInfo(buf, "file create: %s", path);
        pfree(path);
    } else if (info == XLOG_SMGR_TRUNCATE) {
        xl_smgr_truncate xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        char *path = relpathbackend(xlrec.rnode, -1, MAIN_FORKNUM);
        appendStringInfo(buf, "file truncate: %s to %u blocks", path, xlrec.blkno);
        pfree(path);
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}
