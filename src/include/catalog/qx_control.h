/*
 * The control file global/qx_control: the cluster's state, its latest
 * checkpoint, and the compile-time constants its data files depend on.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

#include <cstddef>

/* Stored in qx_control_version. A change to the layout of ControlFileData or CheckPointRecord
   needs a new value here, or files in the old layout can't be told from new ones. */
inline constexpr uint32 QX_CONTROL_VERSION = 922;
inline constexpr uint32 CATALOG_VERSION_NO = 201204301;
/* The file is created this long; only the first sizeof(ControlFileData) bytes are read. */
inline constexpr int QX_CONTROL_SIZE = 8192;
inline constexpr const char *XLOG_CONTROL_FILE = "global/qx_control";
/* Stored to detect a different floating-point format. */
inline constexpr double FLOATFORMAT_VALUE = 1234567.0;

/* The data of a checkpoint record, also copied into the control file. */
struct CheckPointRecord {
    XLogRecPtr redo;
    TimeLineID ThisTimeLineID;
    bool fullPageWrites;
    /* Spelled-out padding: the flag sits at byte 12, so these fill 13 to 15 and nextXidEpoch
       starts at 16. */
    uint8 pad1[3];
    uint32 nextXidEpoch;
    TransactionId nextXid;
    Oid nextOid;
    MultiXactId nextMulti;
    MultiXactOffset nextMultiOffset;
    TransactionId oldestXid;
    Oid oldestXidDB;
    uint32 pad2;
    int64 time;
    TransactionId oldestActiveXid;
    uint32 pad3;
};
static_assert(sizeof(CheckPointRecord) == 64);
static_assert(offsetof(CheckPointRecord, nextXidEpoch) == 16);
static_assert(offsetof(CheckPointRecord, time) == 48);
static_assert(offsetof(CheckPointRecord, oldestActiveXid) == 56);

/* The numbers are stored on disk, so existing ones must keep their meaning. The fixed uint32 base
   makes the state exactly 4 bytes in ControlFileData. */
enum ClusterState : uint32 {
    STATE_STARTING_UP = 0,
    STATE_SHUT_DOWN = 1,
    STATE_SHUT_DOWN_IN_RECOVERY = 2,
    STATE_SHUTTING_DOWN = 3,
    STATE_IN_CRASH_RECOVERY = 4,
    STATE_IN_ARCHIVE_RECOVERY = 5,
    STATE_IN_PRODUCTION = 6,
};

struct ControlFileData {
    uint64 system_identifier;
    /* Both versions come right after the 8-byte identifier, at offsets 8 and 12, so a reader can
       check them before relying on the rest of the layout. */
    uint32 qx_control_version;
    uint32 catalog_version_no;
    ClusterState state;
    uint32 pad1;
    int64 time;
    XLogRecPtr checkPoint;
    XLogRecPtr prevCheckPoint;
    /* Embedded whole: 64 bytes from offset 48, so minRecoveryPoint follows at 112. Growing
       CheckPointRecord shifts every later field. */
    CheckPointRecord checkPointCopy;
    XLogRecPtr minRecoveryPoint;
    XLogRecPtr backupStartPoint;
    XLogRecPtr backupEndPoint;
    bool backupEndRequired;
    uint8 pad2[3];
    int32 wal_level;
    int32 MaxConnections;
    int32 max_prepared_xacts;
    int32 max_locks_per_xact;
    uint32 maxAlign;
    /* Holds FLOATFORMAT_VALUE, a whole number that a double represents exactly, so an equality
       test is enough. */
    double floatFormat;
    uint32 blcksz;
    uint32 relseg_size;
    uint32 xlog_blcksz;
    uint32 xlog_seg_size;
    uint32 nameDataLen;
    uint32 indexMaxKeys;
    uint32 toast_max_chunk_size;
    bool enableIntTimes;
    bool float4ByVal;
    bool float8ByVal;
    uint8 pad3;
    /* Must stay behind every field it protects: the checksum covers bytes 0 to 199, padding
       included, and neither itself nor pad4. */
    uint32 crc;
    uint32 pad4;
};
/* pad4 ends the struct at 208, a multiple of 8, so no hidden tail padding is added. */
static_assert(sizeof(ControlFileData) == 208);
static_assert(offsetof(ControlFileData, qx_control_version) == 8);
static_assert(offsetof(ControlFileData, catalog_version_no) == 12);
static_assert(offsetof(ControlFileData, time) == 24);
static_assert(offsetof(ControlFileData, checkPointCopy) == 48);
static_assert(offsetof(ControlFileData, minRecoveryPoint) == 112);
static_assert(offsetof(ControlFileData, backupEndRequired) == 136);
static_assert(offsetof(ControlFileData, wal_level) == 140);
static_assert(offsetof(ControlFileData, maxAlign) == 156);
static_assert(offsetof(ControlFileData, floatFormat) == 160);
static_assert(offsetof(ControlFileData, blcksz) == 168);
static_assert(offsetof(ControlFileData, toast_max_chunk_size) == 192);
static_assert(offsetof(ControlFileData, enableIntTimes) == 196);
static_assert(offsetof(ControlFileData, crc) == 200);

/* Bytes of the control file the checksum covers. */
inline constexpr Size ControlFileCrcLength = offsetof(ControlFileData, crc);
