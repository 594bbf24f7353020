/*
 * The buffer manager: pins on shared and local buffers, and the leak
 * report that resource owners print for a pin still held at commit.
 */
#pragma once

#include "c.h"

#include "storage/bufpage.h"
#include "storage/smgr.h"

using Buffer = int32;

/* Number of local buffers the session has set up (0 until it uses any). */
extern int NLocBuffer;

/* The page of a pinned buffer (shared buffers by positive number, local ones by negative). */
Page BufferGetPage(Buffer buffer);
/* The relation, fork and block a pinned buffer holds; no lock is taken. */
void BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkNumber *forknum, BlockNumber *blknum);
/*
 * TODO(standin:bufmgr): the pages and tags those two answer from, set by
 * tests (support/standins.h) until the buffer pool exists; indexed by buffer.
 */
struct StandinBufferEntry {
    Page page;
    RelFileNode rnode;
    ForkNumber fork;
    BlockNumber block;
};
inline constexpr int STANDIN_BUFFER_COUNT = 8;
extern StandinBufferEntry StandinBuffers[STANDIN_BUFFER_COUNT + 1];

/* Drops one pin on buffer; the caller's resource owner must record it. */
void ReleaseBuffer(Buffer buffer);
/* WARNING naming the buffer and its pin count; for pins left at commit. */
void PrintBufferLeakWarning(Buffer buffer);

/* A damaged or missing page reads as zeros instead of failing. */
extern bool zero_damaged_pages;

/* Shared buffers (shared_buffers). */
extern int NBuffers;

/* Bytes of shared memory the buffer pool needs. */
Size BufferShmemSize();
/* Creates or attaches the buffer descriptors, pages and lookup table. */
void InitBufferPool();

/* Discards, unwritten, a fork's buffers from firstDelBlock on, or all of a relation's. */
void DropRelFileNodeBuffers(SmgrKey rnode, ForkNumber forkNum, BlockNumber firstDelBlock);
void DropRelFileNodeAllBuffers(SmgrKey rnode);
