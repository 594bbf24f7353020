/*
 * Recovery configuration, targets and pausing: reading recovery.conf at the
 * start of recovery, deciding at each commit, abort or restore point whether
 * replay reached its target, pausing replay, the times that standby
 * conflicts and delay reports read, promotion requests, and renaming the
 * file to recovery.done at the end of an archive recovery. Everything runs
 * in the start-up process unless its comment says otherwise.
 */
#pragma once

#include "corvex.h"

#include "access/xlogdefs.h"
#include "utils/timestamp.h"

enum RecoveryTargetType {
    TARGET_NONE = 0,
    TARGET_XID = 1,
    TARGET_TIME = 2,
    TARGET_NAME = 3,
};

/* The longest recovery_target_name (a restore point name without its terminator). */
inline constexpr int MAXRECOVERYTARGETNAMELEN = 63;

/* Settings read from recovery.conf (null strings when not given). */
extern char *recoveryRestoreCommand;
extern char *recoveryEndCommand;
extern char *archiveCleanupCommand;
extern RecoveryTargetType recoveryTarget;
extern TransactionId recoveryTargetXid;
extern TimestampMicros recoveryTargetTime;
extern char *recoveryTargetName;
extern bool recoveryTargetInclusive;
extern bool recoveryPauseAtTarget;
extern char *PrimaryConnInfo;
extern char *TriggerFile;
extern bool recoveryTargetIsLatest;

/* What stopped recovery at its target. */
extern TransactionId recoveryStopXid;
extern TimestampMicros recoveryStopTime;
extern bool recoveryStopAfter;
extern char recoveryStopName[MAXRECOVERYTARGETNAMELEN + 1];

/* Reads recovery.conf when it exists; FATAL on every error in it. */
void readRecoveryCommandFile();
/* Ends archive recovery: the new timeline's first segment; recovery.conf stays until RenameRecoveryCommandFile. */
void exitArchiveRecovery(TimeLineID endTLI, uint32 endLogId, uint32 endLogSeg);
/*
 * Renames recovery.conf to recovery.done; called once the end-of-recovery
 * checkpoint has put the new timeline in the control file.
 */
void RenameRecoveryCommandFile();

struct XLogRecordHeader;
/* Whether replay stops at record (header and data); *includeThis tells whether it is still applied. */
bool recoveryStopsHere(XLogRecordHeader *record, bool *includeThis);
/* Blocks while a pause is requested, one second at a time. */
void recoveryPausesHere();

/* The shared pause request (any process). */
bool RecoveryIsPaused();
void SetRecoveryPause(bool recoveryPause);
/* Time of the last replayed commit or abort (read by any process). */
void SetLatestXTime(TimestampMicros xtime);
TimestampMicros GetLatestXTime();
/* When the WAL chunk being replayed was received (read by the WAL receiver). */
void SetCurrentChunkStartTime(TimestampMicros xtime);
TimestampMicros GetCurrentChunkReplayStartTime();

/* Where the WAL being replayed came from (the WAL reader's sources). */
enum XLogSourceKind {
    XLOG_FROM_ARCHIVE = 1,
    XLOG_FROM_QX_XLOG = 2,
    XLOG_FROM_STREAM = 4,
};
extern TimestampMicros XLogReceiptTime;
extern int XLogReceiptSource;
/* When the WAL being replayed was received, and whether it was streamed. */
void GetXLogReceiptTime(TimestampMicros *rtime, bool *fromStream);

/* A promotion was requested (signal or trigger file); stays true once seen. */
bool CheckForStandbyTrigger();
/* The supervisor's test for the "promote" file; removes it when found. */
bool CheckPromoteSignal();
/* Wakes the start-up process waiting for WAL (safe in a signal handler). */
void WakeupRecovery();
