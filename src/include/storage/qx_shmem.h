/*
 * The server's System V shared-memory segment: created once by the
 * supervisor (or a stand-alone process) at a key derived from the port,
 * reclaimed from a crashed earlier server, stamped with the data directory
 * it belongs to, and inherited by every child through fork.
 */
#pragma once

#include "c.h"

#define QXShmemMagic 679834894

/*
 * At the start of the segment; read also by a later server that attaches a
 * leftover segment to test it, so the layout is fixed.
 */
struct ShmemSegmentHeader {
    int32 segMagic;     /* QXShmemMagic */
    int32 segOwnerPid;  /* process that created the segment */
    uint64 segSize;     /* total bytes requested at creation */
    uint64 nextFree;    /* offset of the first unallocated byte */
    void *indexHeader;  /* the shared-memory index's own header */
    uint64 dirDevice;   /* device and inode of the data directory */
    uint64 dirInode;
};

/* Address of the attached segment, null when none; the key it was made under. */
extern void *UsedShmemSegAddr;
extern unsigned long UsedShmemSegID;

/*
 * Creates and attaches a new segment of at least size bytes, with the
 * detach and removal registered as shared-memory exit callbacks, and
 * writes "key id" as line 7 of the lock file in the working directory.
 * makePrivate (stand-alone processes) never reclaims an existing segment.
 * FATAL when the system refuses.
 */
ShmemSegmentHeader *QXSharedMemoryCreate(Size size, bool makePrivate, int port);

/*
 * Whether the segment named by an old lock file (line 7: key, id) may still
 * be used by a server of this data directory; the key is not used. True
 * when that cannot be ruled out.
 */
bool QXSharedMemoryIsInUse(unsigned long id1, unsigned long id2);

/* Detaches the inherited segment (children that need no shared memory). */
void QXSharedMemoryDetach();
