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
 * The one record kind: a change of one or more pages of an index, carrying
 * the file and, for each page, its block number and its whole new contents,
 * so that replay of one record restores a multi-page change (a split with
 * its parent insert) completely and no split is ever left open.
 */
inline constexpr uint8 XLOG_GIN_PAGES = 0x10;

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
