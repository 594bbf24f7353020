/*
 * Large-object storage: objects named by an oid, their bytes kept as pages
 * of qx_largeobject, read and written through descriptors like files.
 * Called by the large-object SQL functions (libzq/be-fsstubs).
 */
#pragma once

#include "c.h"

#include "storage/itemptr.h"
#include "utils/snapshot.h"

struct MemoryContextData;

/* Bytes per qx_largeobject row. */
inline constexpr int LO_PAGE_SIZE = 2048;

/* Open modes, as clients pass them; write wins when both are given. */
inline constexpr int LO_MODE_WRITE = 0x00020000;
inline constexpr int LO_MODE_READ = 0x00040000;

/* Access bits of a descriptor. */
inline constexpr int LO_CAN_READ = 1 << 0;
inline constexpr int LO_CAN_WRITE = 1 << 1;

/* One open large object. */
struct LoDescriptor {
    Oid objectId;
    Snapshot readSnapshot;      /* SnapshotNow for a writable descriptor */
    SubTransactionId openedIn;
    uint32 position;
    int32 accessBits;
    /*
     * The page row the last read used (lastPageno -1: none): the rows of an
     * object written in order lie one after the other, so a read looks for
     * the next page's row there before it asks the index.
     */
    int32 lastPageno;
    ItemPointerData lastRowTid;
};

/* A new object (loid 0: a new oid) owned by the current user; its oid. */
Oid inv_create(Oid loid);
/* Opens loid in mode, the descriptor allocated in mcxt; 42704 when it does not exist. */
LoDescriptor *inv_open(Oid loid, int mode, MemoryContextData *mcxt);
/* Unregisters the descriptor's snapshot and frees it. */
void inv_close(LoDescriptor *obj_desc);
/* Drops the object with its pages; 1. */
int inv_drop(Oid loid);
/* The size as the descriptor's snapshot sees it. */
uint32 inv_getsize(LoDescriptor *obj_desc);
/* The new position; whence 0 start, 1 current, 2 end. */
int inv_seek(LoDescriptor *obj_desc, int offset, int whence);
int inv_tell(LoDescriptor *obj_desc);
/* Bytes read into buf, at most nbytes; fewer at the end. */
int inv_read(LoDescriptor *obj_desc, char *buf, int nbytes);
/* Writes nbytes at the position; all of them. 55000 on a read-only descriptor. */
int inv_write(LoDescriptor *obj_desc, const char *buf, int nbytes);
/* Cuts or extends the object to len bytes. */
void inv_truncate(LoDescriptor *obj_desc, int len);
/* Forgets the catalog handles at transaction end (closing them at commit). */
void close_lo_relation(bool isCommit);
