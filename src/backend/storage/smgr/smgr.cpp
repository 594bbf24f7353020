/*
 * Storage manager: the per-process table of relation handles and the
 * generic fork operations, dispatched through the table of managers (one
 * row, the segmented-file manager); buffers are dropped before truncation
 * and removal.
 */
#include "corvex.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "commands/tablespace.h"
#include "storage/smgr.h"
#include "utils/rel.h"
#include "utils/hsearch.h"
#include "utils/inval.h"

#include <cstring>

namespace {

// One manager's operations. The init, shutdown and three checkpoint pointers are tested before use
// and may be null; the others are called without a test, so a new row must fill them in.
struct f_smgr {
    void (*smgr_init)();
    void (*smgr_shutdown)();
    void (*smgr_close)(SMgrRelation reln, ForkNumber forknum);
    void (*smgr_create)(SMgrRelation reln, ForkNumber forknum, bool isRedo);
    bool (*smgr_exists)(SMgrRelation reln, ForkNumber forknum);
    void (*smgr_unlink)(SmgrKey rnode, ForkNumber forknum, bool isRedo);
    void (*smgr_extend)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
    void (*smgr_prefetch)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum);
    void (*smgr_read)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer);
    void (*smgr_write)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
    int (*smgr_writev)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *const *buffers,
                       int nblocks, bool skipFsync);
    void (*smgr_writeback)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, BlockNumber nblocks);
    BlockNumber (*smgr_nblocks)(SMgrRelation reln, ForkNumber forknum);
    void (*smgr_truncate)(SMgrRelation reln, ForkNumber forknum, BlockNumber nblocks);
    void (*smgr_immedsync)(SMgrRelation reln, ForkNumber forknum);
    void (*smgr_pre_ckpt)();
    void (*smgr_sync)();
    void (*smgr_post_ckpt)();
};

// The initializers are positional and must follow the field order of f_smgr. A handle's
// managerIndex is an index into this table, so moving a row changes which manager serves a handle.
constexpr f_smgr smgrsw[] = {
    {mdinit, nullptr, mdclose, mdcreate, mdexists, mdunlink, mdextend, mdprefetch, mdread, mdwrite, mdwritev, mdwriteback,
     mdnblocks,
     mdtruncate, mdimmedsync, mdpreckpt, mdsync, mdpostckpt},
};
constexpr int NSmgr = lengthof(smgrsw);

// Stays null until the first smgropen in this process, so code that looks up or scans handles must
// test it first.
DynaHashTable *SMgrRelationHash = nullptr;

void smgrshutdown(int, Datum)
{
    for (int i = 0; i < NSmgr; i++)
        if (smgrsw[i].smgr_shutdown)
            smgrsw[i].smgr_shutdown();
}

/* Tells every process, this one included, to close its handle. */
void invalidate_handle(const SmgrKey &key)
{
    CacheInvalidateSmgr(key.node, key.backend);
}

} // namespace

void smgrinit()
{
    for (int i = 0; i < NSmgr; i++)
        if (smgrsw[i].smgr_init)
            smgrsw[i].smgr_init();
    // Registered once the managers are set up, so their shutdown hooks run when the process exits.
    on_proc_exit(smgrshutdown, 0);
}

// Finds or makes the handle for a relation and backend; it touches no file. A second call with the
// same key returns the same pointer, so callers share its state, and the pointer is good only
// until smgrclose removes the entry.
SMgrRelation smgropen(RelFileNode rnode, int backend)
{
    if (SMgrRelationHash == nullptr) {
        DynaHashControl ctl;
        memset(&ctl, 0, sizeof(ctl));
        ctl.key_size = sizeof(SmgrKey);
        ctl.entry_size = sizeof(SMgrRelationData);
        ctl.hash = tag_hash;
        SMgrRelationHash = hash_create("smgr relation table", 400, &ctl, HT_SIZES | HT_HASHFUNC);
    }
    SmgrKey key;
    // tag_hash works on the raw bytes of the key, so any padding must be zero too, or equal keys
    // could hash differently.
    memset(&key, 0, sizeof(key));
    key.node = rnode;
    key.backend = backend;
    bool found;
    SMgrRelation reln = (SMgrRelation) hash_search(SMgrRelationHash, &key, HT_INSERT, &found);
    // The hash table fills in only the key of a new entry; the other fields hold leftover bytes
    // until they are set here. An existing entry keeps its owner, cached block numbers and open
    // segments.
    if (!found) {
        reln->owner = nullptr;
        reln->targetBlock = InvalidBlockNumber;
        reln->fsmBlocks = InvalidBlockNumber;
        reln->vmBlocks = InvalidBlockNumber;
        reln->managerIndex = 0;
        for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
            reln->forkSegments[forknum] = nullptr;
    }
    // Cleared on every open, found or new, so smgrsettransient has to come after smgropen, and a
    // later open of the same relation undoes it.
    reln->transient = false;
    return reln;
}

// A handle has at most one owner, a pointer variable that smgrclose resets to null so that it
// can't dangle. A previous owner is nulled first; if it is the same variable, the last assignment
// sets it again.
void smgrsetowner(SMgrRelation *owner, SMgrRelation reln)
{
    if (reln->owner)
        *(reln->owner) = nullptr;
    reln->owner = owner;
    *owner = reln;
}

void smgrsettransient(SMgrRelation reln)
{
    reln->transient = true;
}

// Closes all forks and frees the handle, after which any copy of reln other than the owner's
// pointer is stale.
void smgrclose(SMgrRelation reln)
{
    for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
        smgrsw[reln->managerIndex].smgr_close(reln, (ForkNumber) forknum);
    // Read before the delete, because the entry's memory goes back to the hash table and may be
    // reused.
    SMgrRelation *owner = reln->owner;
    if (hash_search(SMgrRelationHash, &reln->smgrNode, HT_DELETE, nullptr) == nullptr)
        elog(ERROR, "SMgrRelation hashtable corrupted");
    if (owner)
        *owner = nullptr;
}

void smgrcloseall()
{
    if (SMgrRelationHash == nullptr)
        return;
    DynaHashScan status;
    hash_seq_init(&status, SMgrRelationHash);
    SMgrRelation reln;
    // Deleting the entry the scan has just returned is allowed by dynahash. The loop runs until
    // null, which also ends the scan.
    while ((reln = (SMgrRelation) hash_seq_search(&status)) != nullptr)
        smgrclose(reln);
}

// Works from a key rather than a handle, so a relation this process never opened is simply
// ignored, and no entry is created for it.
void smgrclosenode(SmgrKey rnode)
{
    if (SMgrRelationHash == nullptr)
        return;
    SMgrRelation reln = (SMgrRelation) hash_search(SMgrRelationHash, &rnode, HT_LOOKUP, nullptr);
    if (reln != nullptr)
        smgrclose(reln);
}

bool smgrexists(SMgrRelation reln, ForkNumber forknum)
{
    return smgrsw[reln->managerIndex].smgr_exists(reln, forknum);
}

void smgrcreate(SMgrRelation reln, ForkNumber forknum, bool isRedo)
{
    // Replay may ask for a fork again; an open segment shows that its file is already there, so
    // the directory and file steps are skipped.
    if (isRedo && reln->forkSegments[forknum] != nullptr)
        return;
    /* A tablespace gets its database's directory with the database's first file there. */
    TablespaceDbaddspace(reln->smgrNode.node.spcNode, reln->smgrNode.node.dbNode, isRedo);
    smgrsw[reln->managerIndex].smgr_create(reln, forknum, isRedo);
}

// Removes all forks. The order matters: buffers are discarded before the files go, so that no
// dirty page is written to a removed file later.
void smgrdounlink(SMgrRelation reln, bool isRedo)
{
    // Key and manager are copied out first, so the steps after the invalidation don't depend on
    // the handle.
    SmgrKey rnode = reln->smgrNode;
    int which = reln->managerIndex;
    for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
        smgrsw[which].smgr_close(reln, (ForkNumber) forknum);
    DropRelFileNodeAllBuffers(rnode);
    /* every process closes its handle before the files go */
    invalidate_handle(rnode);
    // InvalidForkNumber stands for the whole relation here, where smgrdounlinkfork names a single
    // fork.
    smgrsw[which].smgr_unlink(rnode, InvalidForkNumber, isRedo);
}

void smgrdounlinkfork(SMgrRelation reln, ForkNumber forknum, bool isRedo)
{
    SmgrKey rnode = reln->smgrNode;
    int which = reln->managerIndex;
    smgrsw[which].smgr_close(reln, forknum);
    // Starting at block 0 drops every buffer of this fork; the other forks keep theirs.
    DropRelFileNodeBuffers(rnode, forknum, 0);
    invalidate_handle(rnode);
    smgrsw[which].smgr_unlink(rnode, forknum, isRedo);
}

// This and the block operations below only dispatch: they check neither block numbers nor buffers,
// and errors are left to the manager.
void smgrextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync)
{
    smgrsw[reln->managerIndex].smgr_extend(reln, forknum, blocknum, buffer, skipFsync);
}

void smgrprefetch(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum)
{
    smgrsw[reln->managerIndex].smgr_prefetch(reln, forknum, blocknum);
}

void smgrread(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer)
{
    smgrsw[reln->managerIndex].smgr_read(reln, forknum, blocknum, buffer);
}

void smgrwrite(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync)
{
    smgrsw[reln->managerIndex].smgr_write(reln, forknum, blocknum, buffer, skipFsync);
}

int smgrwritev(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *const *buffers, int nblocks,
               bool skipFsync)
{
    return smgrsw[reln->managerIndex].smgr_writev(reln, forknum, blocknum, buffers, nblocks, skipFsync);
}

void smgrwriteback(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, BlockNumber nblocks)
{
    smgrsw[reln->managerIndex].smgr_writeback(reln, forknum, blocknum, nblocks);
}

BlockNumber smgrnblocks(SMgrRelation reln, ForkNumber forknum)
{
    return smgrsw[reln->managerIndex].smgr_nblocks(reln, forknum);
}

// Keeps blocks 0 to nblocks - 1. Cutting a fork of 10 blocks to 4 drops the buffers of blocks 4 to
// 9 before the file shrinks; otherwise one of them could still be written past the new end.
void smgrtruncate(SMgrRelation reln, ForkNumber forknum, BlockNumber nblocks)
{
    const f_smgr &sw = smgrsw[reln->managerIndex];
    /* no page lies past the new end: the manager only checks the length */
    if (SmgrIsTemp(reln) || nblocks >= sw.smgr_nblocks(reln, forknum)) {
        // No critical section on this path, so an error in the manager stays an ordinary error.
        // With 10 blocks and nblocks 10, for instance, there is no page to lose.
        DropRelFileNodeBuffers(reln->smgrNode, forknum, nblocks);
        invalidate_handle(reln->smgrNode);
        sw.smgr_truncate(reln, forknum, nblocks);
        return;
    }
    DropRelFileNodeBuffers(reln->smgrNode, forknum, nblocks);
    invalidate_handle(reln->smgrNode);
    /*
     * The dropped buffers may have held the only current images of pages past
     * the new end; if the file kept them, a later read would bring back old
     * data. A failure here must therefore end in crash recovery (PANIC), which
     * replays the truncation.
     */
    CritSectionGuard crit;
    sw.smgr_truncate(reln, forknum, nblocks);
}

void smgrimmedsync(SMgrRelation reln, ForkNumber forknum)
{
    smgrsw[reln->managerIndex].smgr_immedsync(reln, forknum);
}

// The checkpoint hooks take no handle and run over every manager, so a manager has to keep its own
// record of the work due.
void smgrpreckpt()
{
    for (int i = 0; i < NSmgr; i++)
        if (smgrsw[i].smgr_pre_ckpt)
            smgrsw[i].smgr_pre_ckpt();
}

void smgrsync()
{
    for (int i = 0; i < NSmgr; i++)
        if (smgrsw[i].smgr_sync)
            smgrsw[i].smgr_sync();
}

void smgrpostckpt()
{
    for (int i = 0; i < NSmgr; i++)
        if (smgrsw[i].smgr_post_ckpt)
            smgrsw[i].smgr_post_ckpt();
}

// Opens the handle on first use and caches it in rd_smgr. Registering that field as owner lets
// smgrclose null it, so the next call reopens; fetch the handle through here again after anything
// that may close it.
SMgrRelation RelationOpenSmgr(RelationData *relation)
{
    if (relation->rd_smgr == nullptr)
        smgrsetowner(&relation->rd_smgr, smgropen(relation->rd_node, relation->rd_backend));
    return relation->rd_smgr;
}
