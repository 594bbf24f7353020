/*
 * What a window function sees of the window node: its partition, the
 * current row's position and frame, and its arguments evaluated on any row
 * of either. The call frame's context node is the function's WindowObject.
 */
#pragma once

#include "fmgr.h"
#include "nodes/execnodes.h"

using WindowObject = WindowObjectData *;

/* Seek modes of the argument fetches: relative to the current row, the head or the tail. */
constexpr int WINDOW_SEEK_CURRENT = 0;
constexpr int WINDOW_SEEK_HEAD = 1;
constexpr int WINDOW_SEEK_TAIL = 2;

#define QX_WINDOW_OBJECT() ((WindowObject) fcinfo->call_context)
#define WindowObjectIsValid(winobj) ((winobj) != nullptr && IsA(winobj, WindowObject))

/* Zeroed memory that lasts for the current partition; the first call of a partition allocates it. */
void *WinGetPartitionLocalMemory(WindowObject winobj, Size sz);
int64 WinGetCurrentPosition(WindowObject winobj);
/* Reads the rest of the partition to count it. */
int64 WinGetPartitionRowCount(WindowObject winobj);
/* Rows before the mark may be discarded; the mark only moves forward. */
void WinSetMarkPosition(WindowObject winobj, int64 markpos);
bool WinRowsArePeers(WindowObject winobj, int64 pos1, int64 pos2);
/*
 * Argument argno evaluated on the row relpos away from the seek point within
 * the partition (or the frame); null with *isout set when there is no such
 * row. With set_mark the mark moves to that row.
 */
Datum WinGetFuncArgInPartition(WindowObject winobj, int argno, int relpos, int seektype, bool set_mark,
                               bool *isnull, bool *isout);
Datum WinGetFuncArgInFrame(WindowObject winobj, int argno, int relpos, int seektype, bool set_mark, bool *isnull,
                           bool *isout);
Datum WinGetFuncArgCurrent(WindowObject winobj, int argno, bool *isnull);
