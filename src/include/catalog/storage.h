/*
 * Creation, removal and truncation of relation files at the catalog level,
 * tied to the transactions that do them, with the WAL records that let
 * replay repeat them (resource manager "Storage").
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "storage/block.h"
#include "storage/relfilenode.h"

struct RelationData;

/* Storage record kinds (the info byte's high four bits). */
inline constexpr uint8 XLOG_SMGR_CREATE = 0x10;
inline constexpr uint8 XLOG_SMGR_TRUNCATE = 0x20;

/* A file-create record: the file node and the fork made. */
struct xl_smgr_create {
    RelFileNode rnode;
    ForkNumber forkNum;
};
static_assert(sizeof(xl_smgr_create) == 16, "file-create record layout");

/* A file-truncate record: the new length of the main fork. */
struct xl_smgr_truncate {
    BlockNumber blkno;
    RelFileNode rnode;
};
static_assert(sizeof(xl_smgr_truncate) == 16, "file-truncate record layout");

/*
 * Creates the main fork of a new relation (logged for permanent ones) and
 * schedules its removal should the current transaction abort.
 */
void RelationCreateStorage(RelFileNode rnode, char relpersistence);
/* Writes (does not flush) a file-create record for the fork; returns the position past it. */
XLogRecPtr log_smgrcreate(RelFileNode *rnode, ForkNumber forkNum);
/* Schedules removal of all the relation's files at commit; closes its storage handle. */
void RelationDropStorage(RelationData *rel);
/* Cancels every scheduled removal of rnode's files with that at-commit flag. */
void RelationPreserveStorage(RelFileNode rnode, bool atCommit);
/* Cuts the relation (maps, then main fork) to nblocks; caller holds an access-exclusive lock. */
void RelationTruncate(RelationData *rel, BlockNumber nblocks);

/* Removes the files of relations dropped (at commit) or created (at abort) at this level or deeper. */
void smgrDoPendingDeletes(bool isCommit);
/* The non-temporary relations whose files go at commit (forCommit) or abort; *ptr palloc'd, null when none. */
int smgrGetPendingDeletes(bool forCommit, RelFileNode **ptr);
/* A subtransaction's pending deletions pass to the enclosing level, or are carried out at its abort. */
void AtSubCommit_smgr();
void AtSubAbort_smgr();
/* After PREPARE TRANSACTION: forgets every pending deletion (the prepared state carries them). */
void PostPrepare_smgr();

/*
 * Replay: removes every fork of these relations (the abort and commit
 * records' lists, and the files of transactions that never ended).
 */
void DropRelationFiles(const RelFileNode *rels, int nrels);

/*
 * What transactions cut short by a crash made outside the catalog. Replay
 * remembers each relation file and tablespace that a create record of a
 * transaction makes, forgets them at that transaction's commit or prepare
 * record (a later create or drop of the same object forgets the earlier
 * creator), and at the end of recovery removes what is left: its
 * transaction never committed. The creating side writes and flushes the
 * create record before it makes anything, with a transaction id assigned.
 * Startup process only.
 */
void RememberUncommittedRelation(TransactionId xid, RelFileNode rnode);
void RememberUncommittedTablespace(TransactionId xid, Oid spcid);
void ForgetUncommittedTablespace(Oid spcid);
/* The transaction and its subtransactions committed or prepared. */
void ForgetUncommittedCreations(TransactionId xid, int nsubxacts, const TransactionId *subxids);
/* End of recovery (the Storage manager's cleanup): removes what is left. */
void RemoveUncommittedCreations();

struct XLogRecordHeader;
/* Replay of one Storage record (resource manager 2), given the position past its end. */
void smgr_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Storage record to buf. */
void smgr_desc(StringInfo buf, uint8 xl_info, char *rec);
