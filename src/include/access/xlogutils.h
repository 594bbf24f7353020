/*
 * Support for WAL replay routines: reading the pages a record changes
 * without a relation descriptor.
 */
#pragma once

#include "c.h"

#include "storage/bufmgr.h"

/* Replay has met references to pages that do not exist (yet). */
bool XLogHaveInvalidPages();

/* The pinned, unlocked buffer of block, creating the fork and extending it as the mode
 * allows; InvalidBuffer when a READ_NORMAL page is missing or new. */
Buffer XLogReadBufferExtended(RelFileNode rnode, ForkNumber forknum, BlockNumber blkno, ReadBufferMode mode);
