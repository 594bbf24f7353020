/*
 * Logical tapes: any number of sequential byte streams kept in one
 * temporary file. A tape is written, then read (destructively: its blocks go
 * back for reuse by the tapes being written) or frozen (kept, so that it can
 * be read again, backward and from any position). Memory comes from the
 * current memory context.
 */
#pragma once

#include "corvex.h"

struct LogicalTapeSet;

/* Tapes 0 .. ntapes - 1, each empty and in a write pass, over a new temporary file. */
LogicalTapeSet *LogicalTapeSetCreate(int ntapes);
/* Closes (and so removes) the file and frees the set. */
void LogicalTapeSetClose(LogicalTapeSet *lts);
/* From now on freed blocks are dropped instead of remembered (no more writes will come). */
void LogicalTapeSetForgetFreeSpace(LogicalTapeSet *lts);
/* Bytes read into ptr; fewer than size only at the tape's end. */
size_t LogicalTapeRead(LogicalTapeSet *lts, int tapenum, void *ptr, size_t size);
/* Appends to a tape in its write pass. */
void LogicalTapeWrite(LogicalTapeSet *lts, int tapenum, const void *ptr, size_t size);
/*
 * forWrite false: ends the write pass (or restarts a frozen tape) and
 * positions at the start for reading. forWrite true: a tape read to its end
 * starts a new, empty write pass.
 */
void LogicalTapeRewind(LogicalTapeSet *lts, int tapenum, bool forWrite);
/* Ends the write pass for good: the tape may be read any number of times and positioned. */
void LogicalTapeFreeze(LogicalTapeSet *lts, int tapenum);
/* On a frozen tape: moves back size bytes; false, with nothing changed, before the start. */
bool LogicalTapeBackspace(LogicalTapeSet *lts, int tapenum, size_t size);
/* On a frozen tape: moves to (block, offset) of the tape; false, with nothing changed, when out of range. */
bool LogicalTapeSeek(LogicalTapeSet *lts, int tapenum, long blocknum, int offset);
void LogicalTapeTell(LogicalTapeSet *lts, int tapenum, long *blocknum, int *offset);
/* The file's length in blocks. */
long LogicalTapeSetBlocks(LogicalTapeSet *lts);
