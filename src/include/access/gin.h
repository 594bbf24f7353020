/*
 * GIN, the generalised inverted index: its WAL records and their replay.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "fmgr.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one Gin record (resource manager 13), given the position past its end. */
void gin_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Gin record to buf. */
void gin_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Called once before replay begins and once after it ends, to finish what a crash left half done. */
void gin_xlog_startup();
void gin_xlog_cleanup();
/* False while replay holds half-done multi-record state (no restartpoint then). */
bool gin_safe_restartpoint();

/*
 * Record kinds (the high four bits of the info byte). A change the other
 * records do not describe whole (a page changed again in one step after a
 * record that may carry its image) is logged as XLOG_GIN_PAGES: the file
 * and, for each changed page, its block number and whole new contents.
 */
inline constexpr uint8 GIN_WAL_NEW_INDEX = 0x00;
inline constexpr uint8 GIN_WAL_NEW_POSTING_TREE = 0x10;
inline constexpr uint8 GIN_WAL_PLACE_ITEM = 0x20;
inline constexpr uint8 GIN_WAL_SPLIT = 0x30;
inline constexpr uint8 GIN_WAL_VACUUM_PAGE = 0x40;
inline constexpr uint8 GIN_WAL_DELETE_PAGE = 0x50;
inline constexpr uint8 GIN_WAL_METAPAGE = 0x60;
inline constexpr uint8 GIN_WAL_LIST_PAGE = 0x70;
inline constexpr uint8 GIN_WAL_DROP_LIST_PAGES = 0x80;
inline constexpr uint8 XLOG_GIN_PAGES = 0x90;

/* The access method's entry points. */
Datum ginbuild(QX_FUNCTION_ARGS);
Datum ginbuildempty(QX_FUNCTION_ARGS);
Datum gininsert(QX_FUNCTION_ARGS);
Datum ginbeginscan(QX_FUNCTION_ARGS);
Datum ginrescan(QX_FUNCTION_ARGS);
Datum ginendscan(QX_FUNCTION_ARGS);
Datum gingetbitmap(QX_FUNCTION_ARGS);
Datum ginmarkpos(QX_FUNCTION_ARGS);
Datum ginrestrpos(QX_FUNCTION_ARGS);
Datum ginbulkdelete(QX_FUNCTION_ARGS);
Datum ginvacuumcleanup(QX_FUNCTION_ARGS);
Datum ginoptions(QX_FUNCTION_ARGS);
Datum ginarrayextract(QX_FUNCTION_ARGS);
Datum ginarrayextract_2args(QX_FUNCTION_ARGS);
Datum ginqueryarrayextract(QX_FUNCTION_ARGS);
Datum ginarrayconsistent(QX_FUNCTION_ARGS);
