/*
 * The snapshot manager: which snapshot a statement gets under each
 * isolation level, the stack of active snapshots, snapshots registered with
 * resource owners, and the advertised xmin that lives exactly as long as
 * some snapshot may still be used. All of it is process-local.
 */
#pragma once

#include "c.h"

#include "utils/snapshot.h"

struct ResourceOwnerData;
using ResourceOwner = ResourceOwnerData *;

/* The static snapshots; the MVCC two are filled by GetSnapshotData. */
extern SnapshotData SnapshotNowData;
extern SnapshotData SnapshotSelfData;
extern SnapshotData SnapshotAnyData;
extern SnapshotData SnapshotToastData;
#define SnapshotNow (&SnapshotNowData)
#define SnapshotSelf (&SnapshotSelfData)
#define SnapshotAny (&SnapshotAnyData)
#define SnapshotToast (&SnapshotToastData)

/* A snapshot has been taken in this transaction. */
extern bool FirstSnapshotSet;

/* The snapshot for a new statement: the transaction's under repeatable read and serializable. */
Snapshot GetTransactionSnapshot();
/* A fresh snapshot (the transaction snapshot before the first one is taken). */
Snapshot GetLatestSnapshot();
/* The command counter moved on: the current and latest snapshots follow. */
void SnapshotSetCommandId(CommandId curcid);

/* A copy in the top transaction context, one allocation, counts zero. */
Snapshot CopySnapshot(Snapshot snapshot);
void FreeSnapshot(Snapshot snapshot);

/* The active-snapshot stack; GetActiveSnapshot needs a non-empty stack (ActiveSnapshotSet). */
void PushActiveSnapshot(Snapshot snapshot);
void PushCopiedSnapshot(Snapshot snapshot);
void UpdateActiveSnapshotCommandId();
void PopActiveSnapshot();
Snapshot GetActiveSnapshot();
bool ActiveSnapshotSet();

/*
 * Registration: the returned snapshot (a copy unless snapshot was one) is
 * what the caller uses and later unregisters; null passes through.
 */
Snapshot RegisterSnapshot(Snapshot snapshot);
Snapshot RegisterSnapshotOnOwner(Snapshot snapshot, ResourceOwner owner);
void UnregisterSnapshot(Snapshot snapshot);
void UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner);

/* Clears the advertised xmin when no snapshot is registered or active. */
void SnapshotResetXmin();

void AtSubCommit_Snapshot(int level);
void AtSubAbort_Snapshot(int level);
void AtEOXact_Snapshot(bool isCommit);

/* The transaction has exported snapshots (PREPARE refuses then). */
bool XactHasExportedSnapshots();

/* SET TRANSACTION SNAPSHOT: adopts the snapshot exported under idstr. */
void ImportSnapshot(const char *idstr);
/* Writes snapshot's file under qx_snapshots and keeps a registered copy until the transaction ends; its identifier (palloc'd). */
char *ExportSnapshot(Snapshot snapshot);
/* Installs sourcesnap's fields as the transaction snapshot; 55000 when sourcexid no longer holds its xmin. */
void SetTransactionSnapshot(Snapshot sourcesnap, TransactionId sourcexid);
/* A line "<prefix><value>" of a snapshot file at *s; *s moves past it; 22P02 naming filename otherwise. */
int32 parseIntFromText(const char *prefix, char **s, const char *filename);
TransactionId parseXidFromText(const char *prefix, char **s, const char *filename);
/* At start-up: every exported snapshot's file goes. */
void DeleteAllExportedSnapshotFiles();
