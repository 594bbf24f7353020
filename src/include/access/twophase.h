/*
 * Prepared transactions: their shared table, state files, PREPARE's
 * state-file builder, COMMIT/ROLLBACK PREPARED and their recovery.
 * Called by the transaction machine, utility dispatch, checkpoints and start-up.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "utils/timestamp.h"

struct QXPROC;

/* Longest gid plus its NUL. */
inline constexpr int GIDSIZE = 200;

/* One prepared (or preparing) transaction. */
struct GlobalTransactionData {
    GlobalTransactionData *nextFree;
    int32 dummySlot;       /* index of its dummy QXPROC and ProcXactRecord */
    int32 dummyBackendId;  /* MaxBackends + 1 + entry index */
    TimestampMicros preparedAt;
    XLogRecPtr prepareRecordEnd;
    Oid ownerOid;
    TransactionId lockingXid; /* preparing, committing or rolling back it; 0 none */
    bool isPrepared;
    char gid[GIDSIZE];
};
using GlobalTransaction = GlobalTransactionData *;

/* "Prepared Transaction Table"; the entries array follows, after max_prepared_xacts pointers. */
struct PreparedXactTableData {
    GlobalTransaction freeList;
    int32 entryCount;
    GlobalTransaction entries[1]; /* max_prepared_xacts of them; 0 .. entryCount-1 in use */
};
extern PreparedXactTableData *TwoPhaseState;

/* The state files' directory, relative to the data directory. */
#define TWOPHASE_DIR "qx_twophase"

inline constexpr uint32 TWOPHASE_MAGIC = 0x57F94532;
inline constexpr uint32 MaxTwoPhaseFileLength = 0x3FFFFFFF;
/* Header, end record and checksum. */
inline constexpr uint32 MinTwoPhaseFileLength = 260;

/* The state file's header, native byte order. */
struct PreparedXactFileHeader {
    uint32 magic;
    uint32 totalLength; /* whole file, checksum included */
    TransactionId xid;
    Oid databaseOid;
    TimestampMicros preparedAt;
    Oid ownerOid;
    int32 subxactCount;
    int32 commitRelCount;
    int32 abortRelCount;
    int32 invalMsgCount;
    bool initFileInval;
    char gid[GIDSIZE]; /* NUL-padded; the last byte is always 0 */
    char padding[3];
};
static_assert(sizeof(PreparedXactFileHeader) == 248);
static_assert(offsetof(PreparedXactFileHeader, preparedAt) == 16);
static_assert(offsetof(PreparedXactFileHeader, initFileInval) == 44);
static_assert(offsetof(PreparedXactFileHeader, gid) == 45);

/* Two-phase resource manager ids: which callbacks a state-file record goes to. */
using TwoPhaseRmgrId = uint8;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_END_ID = 0;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_LOCK_ID = 1;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_QXSTAT_ID = 2;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_MULTIXACT_ID = 3;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_PREDICATELOCK_ID = 4;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_MAX_ID = TWOPHASE_RM_PREDICATELOCK_ID;

/* The header of one record in a state file; its data follows, padded to 8. */
struct TwoPhaseRecordHeader {
    uint32 length;
    TwoPhaseRmgrId rmid;
    uint8 padding;
    uint16 info;
};
static_assert(sizeof(TwoPhaseRecordHeader) == 8);

/* Bytes of shared memory this subsystem needs. */
Size TwoPhaseShmemSize();
/* Creates or attaches the table. */
void TwoPhaseShmemInit();

/*
 * Reserves an entry for xid under gid and fills its dummy slot; ERROR 22023
 * for a too long gid, 55000 when disabled, 42710 for a gid in use, 53200 when full.
 */
GlobalTransaction MarkAsPreparing(TransactionId xid, const char *gid, TimestampMicros prepared_at, Oid owner,
                                  Oid databaseid);
/* Caches up to 64 subtransaction xids in the dummy slot, setting the overflow flag beyond. */
void GXactLoadSubxactData(GlobalTransaction gxact, int nsubxacts, const TransactionId *children);
/* The entry is prepared: its dummy slot enters the proc array. */
void MarkAsPrepared(GlobalTransaction gxact);
/* Locks the prepared entry of gid for finishing by the current transaction; errors name why not. */
GlobalTransaction LockGXact(const char *gid, Oid user);
/* Returns a finished entry to the free list. */
void RemoveGXact(GlobalTransaction gxact);
bool TransactionIdIsPrepared(TransactionId xid);
/* Copies of every used entry (palloc'd, none when 0); their count. */
int GetPreparedTransactionList(GlobalTransaction *gxacts);

/* The backend id / dummy slot of prepared transaction xid; ERROR when xid is not prepared. */
int TwoPhaseGetDummyBackendId(TransactionId xid);
QXPROC *TwoPhaseGetDummyProc(TransactionId xid);

/* PREPARE's state file: StartPrepare, the subsystems' records, EndPrepare (writes file and WAL record). */
void StartPrepare(GlobalTransaction gxact);
/* Appends a record for rmid to the state file PREPARE is building (between StartPrepare and EndPrepare). */
void RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len);
void EndPrepare(GlobalTransaction gxact);

/* The whole state file of xid (palloc'd), or null when missing, short or damaged. */
char *ReadTwoPhaseFile(TransactionId xid, bool give_warnings);
/* A file of this size may be a state file. */
bool TwoPhaseFileSizeIsValid(int64 size);
/* Length, magic, checksum and section bounds of a state file's bytes all check out. */
bool TwoPhaseFileContentIsValid(const char *buf, uint32 size);

/* COMMIT PREPARED (isCommit) or ROLLBACK PREPARED of gid. */
void FinishPreparedTransaction(const char *gid, bool isCommit);

/* Fsyncs the state files of transactions prepared before the checkpoint's redo position. */
void CheckPointTwoPhase(XLogRecPtr redo_horizon);

/*
 * Before replay: validates the state files (removing future and corrupt
 * ones), moves the next xid past their children, and returns the oldest
 * prepared xid (the next xid when there are none); with xids_p and nxids_p,
 * their xids (palloc'd) and count.
 */
TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p);
/* On a standby: records the prepared transactions' subtransaction parents. */
void StandbyRecoverPreparedTransactions(bool overwriteOK);
/* At the end of recovery: the prepared transactions get their entries, slots and locks back. */
void RecoverPreparedTransactions();
/* A valid state file of xid exists. */
bool StandbyTransactionIdIsPrepared(TransactionId xid);

/* Replay of a prepare record: writes the state file of xid from the record body. */
void RecreateTwoPhaseFile(TransactionId xid, void *content, int len);
/* Replay of a prepare record: what xid and its subtransactions made stays for its COMMIT or ROLLBACK PREPARED. */
void KeepPreparedCreations(TransactionId xid, void *content);
/* Removes xid's state file; giveWarning reports a missing one. */
void RemoveTwoPhaseFile(TransactionId xid, bool giveWarning);
