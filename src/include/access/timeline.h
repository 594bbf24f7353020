/*
 * Timeline history files: for a timeline, every ancestor timeline and the
 * segment where each branch happened. Recovery reads them to know which
 * timelines' WAL it may replay and to follow newer timelines; the end of an
 * archive recovery writes the new timeline's file. Start-up process only.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

struct List;

/* The history of targetTLI as an IntList, newest first (targetTLI itself, its parent, ...); FATAL when the file is bad. */
List *readTimeLineHistory(TimeLineID targetTLI);
/* Whether the history file of probeTLI exists (in qx_xlog, or in the archive during archive recovery). */
bool existsTimeLineHistory(TimeLineID probeTLI);
/* The last of startTLI + 1, startTLI + 2, ... with a history file; startTLI when the next has none. */
TimeLineID findNewestTimeLine(TimeLineID startTLI);
/* Whether tli is one of the timelines of history (as readTimeLineHistory returns it). */
bool tliInHistory(TimeLineID tli, List *history);
/*
 * Following the latest timeline: when a newer timeline descending from the
 * recovery target exists, it becomes the target (expectedTLIs and the shared
 * copy follow); true when it switched.
 */
bool rescanLatestTimeLine();
/*
 * Writes the history file of newTLI: the parent's file copied, then the line
 * for the switch in segment (endTLI, endLogId, endLogSeg) with this recovery's
 * stopping reason. Written under a temporary name, synced, linked into place
 * (never over an existing file) and marked for archiving. ERROR on failure.
 */
void writeTimeLineHistory(TimeLineID newTLI, TimeLineID parentTLI, TimeLineID endTLI, uint32 endLogId,
                          uint32 endLogSeg);
