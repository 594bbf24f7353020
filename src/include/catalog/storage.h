/*
 * Creation, removal and truncation of relation files at the catalog level,
 * with the WAL records that let replay repeat them.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one Storage record (resource manager 2), given the position past its end. */
void smgr_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Storage record to buf. */
void smgr_desc(StringInfo buf, uint8 xl_info, char *rec);

struct RelFileNode;
/* Cancels the pending removals (at commit when atCommit, else at abort) of rnode's files. */
void RelationPreserveStorage(RelFileNode rnode, bool atCommit);
/* Removes the files of relations dropped (at commit) or created (at abort) by the transaction. */
void smgrDoPendingDeletes(bool isCommit);
/* The relations whose files go at commit (forCommit) or abort; *ptr palloc'd, null when none. */
int smgrGetPendingDeletes(bool forCommit, RelFileNode **ptr);
/* A subtransaction's pending deletions pass to the enclosing level, or are carried out at its abort. */
void AtSubCommit_smgr();
void AtSubAbort_smgr();
