/*
 * The transaction state machine: top-level transactions, transaction blocks,
 * subtransactions and savepoints, the identifiers and timestamps of the
 * running transaction, and the Transaction resource manager's WAL records.
 * All of it is process-local; the backend main loop drives it.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "nodes/list.h"

#include "utils/timestamp.h"

#define InvalidTransactionId ((TransactionId) 0)

/* Transaction characteristics of the running transaction and their defaults. */
#include "guc_vars/access/xact.h"
extern int XactIsoLevel;
/* Set by the relation layer when the transaction touches a temporary relation. */
extern bool MyXactAccessedTempRel;

/* ---- levels of the transaction stack ---- */

enum XactPhase : int {
    PhaseIdle = 0,
    PhaseStarting = 1,
    PhaseRunning = 2,
    PhaseCommitting = 3,
    PhaseAborting = 4,
    PhasePreparing = 5,
};

enum XactBlock : int {
    BlockIdle = 0,
    BlockImplicit = 1,
    BlockBeginPending = 2,
    BlockOpen = 3,
    BlockCommitPending = 4,
    BlockFailed = 5,
    BlockFailedEnd = 6,
    BlockAbortPending = 7,
    BlockPreparePending = 8,
    SubBeginPending = 9,
    SubOpen = 10,
    SubReleasePending = 11,
    SubCommitPending = 12,
    SubFailed = 13,
    SubFailedEnd = 14,
    SubAbortPending = 15,
    SubRestartPending = 16,
    SubFailedRestart = 17,
};

struct MemoryContextData;
struct ResourceOwnerData;

/* One level of the stack: the top level is static, subtransaction levels live in TopTransactionContext. */
struct XactLevel {
    TransactionId xid;
    SubTransactionId subxactId;
    char *savepointName;
    uint32 savepointScope;
    XactPhase phase;
    XactBlock block;
    int32 depth;
    int32 configNestLevel;
    MemoryContextData *memoryContext;
    ResourceOwnerData *resourceOwner;
    TransactionId *committedChildren; /* ascending */
    int32 committedChildCount;
    int32 committedChildCapacity;
    Oid savedUserId;
    int32 savedSecurityContext;
    bool savedReadOnly;
    bool beganInRecovery;
    uint32 touched; /* XACT_TOUCHED_* bits of what the level (or a committed child) recorded */
    XactLevel *enclosing;
};

/*
 * What a subtransaction level recorded in a subsystem whose end-of-level
 * step has nothing to do otherwise: each subsystem sets its bit where it
 * records something for the current level, a committed level hands its
 * bits to the enclosing one, and the level's end skips the steps whose bit
 * is clear. The top level's end runs every step.
 */
inline constexpr uint32 XACT_TOUCHED_GUC = 1u << 0;       /* a setting's stack entry */
inline constexpr uint32 XACT_TOUCHED_NAMESPACE = 1u << 1; /* an override path or the temporary schema */
inline constexpr uint32 XACT_TOUCHED_INVAL = 1u << 2;     /* the level's invalidation list */
inline constexpr uint32 XACT_TOUCHED_PORTALS = 1u << 3;   /* a portal created in the level */

extern XactLevel *CurrentTransactionState;

/* Marks the current level as having recorded something in the subsystems of bits. */
inline void XactLevelTouch(uint32 bits)
{
    CurrentTransactionState->touched |= bits;
}

/* Display strings of the phases and block states ("UNRECOGNIZED" for other values). */
const char *TransStateAsString(int phase);
const char *BlockStateAsString(int block);

/* ---- statement driver (the backend main loop) ---- */

void StartTransactionCommand();
void CommitTransactionCommand();
/* After an error was caught. */
void AbortCurrentTransaction();
/* Aborts and cleans up every level, leaving the process idle (exit and fatal paths). */
void AbortOutOfAnyTransaction();

/* ---- transaction-control statements; the effect happens at the statement's end ---- */

void BeginTransactionBlock();
/* COMMIT: true when the transaction will commit, false when it rolls back. */
bool EndTransactionBlock();
void UserAbortTransactionBlock();
/* PREPARE TRANSACTION: true when the transaction will be prepared. */
bool PrepareTransactionBlock(const char *gid);

/* Statements that must not (or must) run inside a block. */
void PreventTransactionChain(bool isTopLevel, const char *stmtType);
void RequireTransactionChain(bool isTopLevel, const char *stmtType);
bool IsInTransactionChain(bool isTopLevel);

/* ---- savepoints and internal subtransactions ---- */

void DefineSavepoint(const char *name);
/* options: DefElem items; the last "savepoint_name" one names the savepoint. */
void ReleaseSavepoint(List *options);
void RollbackToSavepoint(List *options);
void BeginInternalSubTransaction(const char *name);
void ReleaseCurrentSubTransaction();
void RollbackAndReleaseCurrentSubTransaction();

/* ---- status queries (the current level only) ---- */

/* Whether a transaction is in progress (commands may look at catalogs). */
bool IsTransactionState();
bool IsAbortedTransactionBlockState();
bool IsTransactionBlock();
/* A transaction or transaction block is in progress. */
bool IsTransactionOrTransactionBlock();
bool IsSubTransaction();
/* Nesting level of the current (sub)transaction: 1 at top level, 0 outside. */
inline int GetCurrentTransactionNestLevel()
{
    return CurrentTransactionState->depth;
}
bool TransactionStartedDuringRecovery();
/* The ReadyForQuery status byte: 'I', 'T' or 'E'. */
char TransactionBlockStatusCode();

/* ---- identifiers, command counter and timestamps ---- */

/* The top-level xid, assigning one first when it has none. */
TransactionId GetTopTransactionId();
/* The top-level transaction's identifier, or 0 when none has been assigned. */
TransactionId GetTopTransactionIdIfAny();
/* The current level's xid, assigning one (and its ancestors' first) when missing. */
TransactionId GetCurrentTransactionId();
/* The current (sub)transaction's id, or InvalidTransactionId when none is assigned. */
TransactionId GetCurrentTransactionIdIfAny();
/* An xid that stays the same for the whole local transaction. */
TransactionId GetStableLatestTransactionId();
/* The current subtransaction's identifier; TopSubTransactionId at top level. */
inline SubTransactionId GetCurrentSubTransactionId()
{
    return CurrentTransactionState->subxactId;
}
/* The current command id; used marks it as having changed rows. */
CommandId GetCurrentCommandId(bool used);
/* Makes the previous command's changes visible to the next one (when it changed anything). */
void CommandCounterIncrement();
/* The start time of the current transaction; constant within it. */
TimestampMicros GetCurrentTransactionStartTimestamp();
/* The start time of the current client statement. */
TimestampMicros GetCurrentStatementStartTimestamp();
void SetCurrentStatementStartTimestamp();
/* The commit or abort time once stamped, else the current time. */
TimestampMicros GetCurrentTransactionStopTimestamp();
/* Makes this transaction's commit synchronous whatever synchronous_commit says. */
void ForceSyncCommit();

/* xid is the current transaction's or one of its live subtransactions' (or their committed children). */
bool TransactionIdIsCurrentTransactionId(TransactionId xid);
/* The current level's committed children (*ptr none when there are none). */
int xactGetCommittedChildren(TransactionId **ptr);

/* ---- callbacks ---- */

enum XactCallbackEvent : int {
    XactCallbackCommit = 0,
    XactCallbackAbort = 1,
    XactCallbackPrepare = 2,
};
using XactCallback = void (*)(XactCallbackEvent event, void *arg);

enum SubXactCallbackEvent : int {
    SubXactCallbackStart = 0,
    SubXactCallbackCommit = 1,
    SubXactCallbackAbort = 2,
};
using SubXactCallback = void (*)(SubXactCallbackEvent event, SubTransactionId mySubid, SubTransactionId parentSubid,
                                 void *arg);

/* The most recently registered callback runs first. */
void RegisterXactCallback(XactCallback callback, void *arg);
void UnregisterXactCallback(XactCallback callback, void *arg);
void RegisterSubXactCallback(SubXactCallback callback, void *arg);
void UnregisterSubXactCallback(SubXactCallback callback, void *arg);

/*
 * Test support: when set, called with the name of each end-of-transaction
 * step of the start, commit and abort sequences just before the step runs.
 */
extern void (*XactStepHook)(const char *step);

/*
 * Whether a subtransaction level's end skips the steps of subsystems it
 * recorded nothing in, the release phases of an owner left empty, and
 * parks its emptied owner and context for the next child; tests turn it off
 * to compare with every step run and every level made and freed anew.
 * Always on in the server.
 */
extern bool xact_level_shortcuts;

/* ---- the Transaction resource manager's records ---- */

/* Record kinds, in the high four bits of the info byte. */
inline constexpr uint8 XACT_REC_COMMIT = 0x00;
inline constexpr uint8 XACT_REC_PREPARE = 0x10;
inline constexpr uint8 XACT_REC_ABORT = 0x20;
inline constexpr uint8 XACT_REC_COMMIT_PREPARED = 0x30;
inline constexpr uint8 XACT_REC_ABORT_PREPARED = 0x40;
inline constexpr uint8 XACT_REC_ASSIGNMENT = 0x50;
inline constexpr uint8 XACT_REC_COMMIT_COMPACT = 0x60;

/* Flags of the full commit record. */
inline constexpr uint32 XACT_FLAG_RELCACHE_INIT_INVAL = 0x01;
inline constexpr uint32 XACT_FLAG_FORCE_SYNC = 0x02;

/* Full commit: the fixed part; relations, subxids and messages follow. */
struct XactCommitRecord {
    TimestampMicros xact_time;
    uint32 xinfo;
    int32 nrels;
    int32 nsubxacts;
    int32 nmsgs;
    Oid dbId;
    Oid tsId;
};
static_assert(sizeof(XactCommitRecord) == 32);
static_assert(offsetof(XactCommitRecord, nrels) == 12 && offsetof(XactCommitRecord, tsId) == 28);

/* Compact commit: the subxids follow. */
struct XactCompactCommitRecord {
    TimestampMicros xact_time;
    int32 nsubxacts;
};
inline constexpr Size MinSizeOfXactCompactCommit = 12;

/* Abort: relations, then subxids follow. */
struct XactAbortRecord {
    TimestampMicros xact_time;
    int32 nrels;
    int32 nsubxacts;
};
static_assert(sizeof(XactAbortRecord) == 16);

struct XactCommitPreparedRecord {
    TransactionId xid;
    uint32 padding;
    XactCommitRecord crec;
};
static_assert(offsetof(XactCommitPreparedRecord, crec) == 8);

struct XactAbortPreparedRecord {
    TransactionId xid;
    uint32 padding;
    XactAbortRecord arec;
};
static_assert(offsetof(XactAbortPreparedRecord, arec) == 8);

/* Subtransaction xids not yet reported to a standby: the top-level xid, then the subxids. */
struct XactAssignmentRecord {
    TransactionId xtop;
    int32 nsubxacts;
};
inline constexpr Size MinSizeOfXactAssignment = 8;
/* Subxids collected before an assignment record is written: the size of the slot's subxid cache. */
inline constexpr int XACT_UNREPORTED_XIDS = 64;

/* The latest xid of the committing tree (0 without an xid); called by CommitTransaction. */
TransactionId RecordTransactionCommit();
/* The latest xid of the aborted tree, 0 when the level had no xid. */
TransactionId RecordTransactionAbort(bool isSubXact);

struct XLogRecordHeader;
/* Replay of one Transaction record (resource manager 1), given the position past its end. */
void xact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Transaction record to buf. */
void xact_desc(StringInfo buf, uint8 xl_info, char *rec);
