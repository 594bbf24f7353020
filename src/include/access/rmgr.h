/*
 * The resource-manager table: for every resource-manager id a record header
 * can carry, the manager's name and the routines that replay, describe and
 * bracket the replay of its records. Read by the replay loop and the WAL
 * reader; the table is constant, so any process may use it at any time.
 */
#pragma once

#include "c.h"

#include "access/xlog_internal.h"
#include "lib/stringinfo.h"

#include <array>

using RmgrId = uint8;

/* The managers, by the id they write into their records' headers. */
inline constexpr RmgrId RM_XACT_ID = 1;
inline constexpr RmgrId RM_SMGR_ID = 2;
inline constexpr RmgrId RM_CLOG_ID = 3;
inline constexpr RmgrId RM_DBASE_ID = 4;
inline constexpr RmgrId RM_TBLSPC_ID = 5;
inline constexpr RmgrId RM_MULTIXACT_ID = 6;
inline constexpr RmgrId RM_RELMAP_ID = 7;
inline constexpr RmgrId RM_STANDBY_ID = 8;
inline constexpr RmgrId RM_HEAP2_ID = 9;
inline constexpr RmgrId RM_HEAP_ID = 10;
inline constexpr RmgrId RM_BTREE_ID = 11;
inline constexpr RmgrId RM_HASH_ID = 12;
inline constexpr RmgrId RM_GIN_ID = 13;
inline constexpr RmgrId RM_GIST_ID = 14;
inline constexpr RmgrId RM_SEQ_ID = 15;
inline constexpr RmgrId RM_SPGIST_ID = 16;
static_assert(RM_XLOG_ID == 0 && RM_SPGIST_ID == RM_MAX_ID);

/*
 * One manager. rm_redo gets the position just past the record's end and the
 * record (header, data, images); rm_desc appends a one-line description of
 * the record whose info byte and data it is given. The last three may be
 * null: the manager then keeps no state across records.
 */
struct RmgrData {
    const char *rm_name;
    void (*rm_redo)(XLogRecPtr lsn, XLogRecordHeader *record);
    void (*rm_desc)(StringInfo buf, uint8 xl_info, char *rec);
    void (*rm_startup)();
    void (*rm_cleanup)();
    bool (*rm_safe_restartpoint)();
};

using ResourceManagerTable = std::array<RmgrData, RM_MAX_ID + 1>;

extern const ResourceManagerTable RmgrTable;

/* Whether a record header's resource-manager id names a row of the table. */
inline bool RmgrIdIsValid(uint32 rmid)
{
    return rmid <= RM_MAX_ID;
}

/*
 * The reader's check of a record's resource-manager id: true when valid;
 * otherwise reports "invalid resource manager ID %u at %X/%X" at elevel (the
 * reader's corrupt-record level) and returns false when that level returns.
 */
bool CheckRecordRmgrId(uint32 rmid, XLogRecPtr pos, int elevel);
