/*
 * The buffer manager: pins on shared and local buffers, and the leak
 * report that resource owners print for a pin still held at commit.
 */
#pragma once

#include "c.h"

#include "storage/smgr.h"

using Buffer = int32;

/* Number of local buffers the session has set up (0 until it uses any). */
extern int NLocBuffer;

/* The buffer's page belongs to a relation whose changes are WAL-logged. */
bool BufferIsPermanent(Buffer buffer);
/* Marks the pinned buffer changed by hint bits only (no WAL record). */
void SetBufferCommitInfoNeedsSave(Buffer buffer);

/* TODO(standin:bufmgr): hint-only markings so far, read by tests. */
extern int64 StandinHintDirtyCount;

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
