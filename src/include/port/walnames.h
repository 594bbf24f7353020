/*
 * The names of the files a WAL archive holds: segments, timeline history
 * files and backup history files. The server and the archive programs read
 * names through these, so that they agree on what each kind of name is.
 * Pure string routines, the same in the server and the client programs.
 */
#pragma once

#include "c.h"

/* Exactly 24 upper-case hexadecimal digits: timeline, log id and segment, 8 each. */
bool IsXLogFileName(const char *name);
/* 8 upper-case hexadecimal digits (the timeline) and ".history". */
bool IsTLHistoryFileName(const char *name);
/* A segment name, '.', 8 upper-case hexadecimal digits (the backup's start within the segment) and ".backup". */
bool IsBackupHistoryFileName(const char *name);
/*
 * The segment a backup history file belongs to: for a name of 40 characters
 * that reads as "%08X%08X%08X.%08X.backup" (hexadecimal numbers in either
 * case), "%08X%08X%08X" of its first three numbers into segment (size bytes,
 * at least 25); false, segment untouched, for any other name.
 */
bool BackupHistoryFileSegment(const char *name, char *segment, size_t size);
/* Whether segment name a comes before segment name b; the timelines are not compared. */
bool XLogSegmentPrecedes(const char *a, const char *b);
