/*
 * The storage manager: per-process handles on relations' physical files and
 * the generic operations on their forks, dispatched to the segmented-file
 * manager; and that manager's own entry points.
 */
#pragma once

#include "c.h"

#include "storage/block.h"
#include "storage/fd.h"
#include "storage/relfilenode.h"

/* A relation's physical identity with the backend owning a temporary one (-1 otherwise). */
struct SmgrKey {
    RelFileNode node;
    int32 backend;
};
static_assert(sizeof(SmgrKey) == 16, "handle keys are 16 bytes");

/* One open segment file of a fork. */
struct SegmentHandle {
    File mdfd_vfd;
    BlockNumber mdfd_segno;
    SegmentHandle *mdfd_chain;
};

struct SMgrRelationData {
    SmgrKey smgrNode; /* hash key; first */
    SMgrRelationData **owner;
    BlockNumber targetBlock;
    BlockNumber fsmBlocks;
    BlockNumber vmBlocks;
    int managerIndex;
    bool transient;
    SegmentHandle *forkSegments[MAX_FORKNUM + 1];
};
using SMgrRelation = SMgrRelationData *;

static inline bool SmgrIsTemp(SMgrRelation reln) { return reln->smgrNode.backend != -1; }

/* Blocks per segment file: 1 GiB. */
#define RELSEG_SIZE 131072

void smgrinit();
SMgrRelation smgropen(RelFileNode rnode, int backend);
void smgrsetowner(SMgrRelation *owner, SMgrRelation reln);
struct RelationData;
/* The relation's storage handle, opened and owned by the descriptor on first use. */
SMgrRelation RelationOpenSmgr(RelationData *relation);
void smgrsettransient(SMgrRelation reln);
void smgrclose(SMgrRelation reln);
void smgrcloseall();
void smgrclosenode(SmgrKey rnode);
bool smgrexists(SMgrRelation reln, ForkNumber forknum);
void smgrcreate(SMgrRelation reln, ForkNumber forknum, bool isRedo);
void smgrdounlink(SMgrRelation reln, bool isRedo);
void smgrdounlinkfork(SMgrRelation reln, ForkNumber forknum, bool isRedo);
void smgrextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
void smgrprefetch(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum);
void smgrread(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer);
void smgrwrite(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
/*
 * Writes up to nblocks consecutive blocks from blocknum, buffers[i] holding
 * block blocknum + i, in one call that stays within one segment file:
 * returns how many leading blocks it wrote wholly, fewer than asked at a
 * segment's end or when the write was cut short. A failed write is an ERROR
 * naming blocknum, as smgrwrite's. The caller writes the rest, with
 * smgrwrite where it wants that call's report for a block a short write cut.
 */
int smgrwritev(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *const *buffers, int nblocks,
               bool skipFsync);
/*
 * Starts the kernel's writeback of nblocks written blocks from blocknum; only
 * a hint, so a missing file or a failed call is no error.
 */
void smgrwriteback(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, BlockNumber nblocks);
BlockNumber smgrnblocks(SMgrRelation reln, ForkNumber forknum);
void smgrtruncate(SMgrRelation reln, ForkNumber forknum, BlockNumber nblocks);
void smgrimmedsync(SMgrRelation reln, ForkNumber forknum);
void smgrpreckpt();
void smgrsync();
void smgrpostckpt();

/* The segmented-file manager. */
void mdinit();
void mdclose(SMgrRelation reln, ForkNumber forknum);
void mdcreate(SMgrRelation reln, ForkNumber forknum, bool isRedo);
bool mdexists(SMgrRelation reln, ForkNumber forknum);
void mdunlink(SmgrKey rnode, ForkNumber forknum, bool isRedo);
void mdextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
void mdprefetch(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum);
void mdread(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer);
void mdwrite(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
int mdwritev(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *const *buffers, int nblocks,
             bool skipFsync);
void mdwriteback(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, BlockNumber nblocks);
BlockNumber mdnblocks(SMgrRelation reln, ForkNumber forknum);
void mdtruncate(SMgrRelation reln, ForkNumber forknum, BlockNumber nblocks);
void mdimmedsync(SMgrRelation reln, ForkNumber forknum);
void mdpreckpt();
void mdsync();
void mdpostckpt();

/* Fsync requests. */
void ForgetRelationFsyncRequests(RelFileNode rnode, ForkNumber forknum);
void ForgetDatabaseFsyncRequests(Oid dbid);
void RememberFsyncRequest(RelFileNode rnode, ForkNumber forknum, BlockNumber segno);
void SetForwardFsyncRequests();
/* Segment flushes performed by mdsync since the process started (for tests). */
uint64 mdsync_flush_count();
