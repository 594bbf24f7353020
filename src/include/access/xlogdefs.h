/*
 * Positions in the write-ahead log, as stored in shared structures and on
 * disk.
 */
#pragma once

#include "c.h"

/* A position in the log: log id, then byte offset within it; 0/0 means none. */
struct XLogRecPtr {
    uint32 xlogid;
    uint32 xrecoff;
};
