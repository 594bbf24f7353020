/*
 * Synchronised scan positions: a small shared list of where recent
 * sequential scans of each table are, so that a new scan of a large table
 * starts where the others currently read. Used by heap scans.
 */
#pragma once

#include "corvex.h"

#include "storage/block.h"
#include "storage/relfilenode.h"
#include "utils/rel.h"

/* Tables the list remembers. */
constexpr int SYNC_SCAN_NELEM = 20;
/* A scan reports its position every this many pages (128 kB). */
constexpr BlockNumber SYNC_SCAN_REPORT_INTERVAL = 16;

/* Shared memory the list needs. */
Size SyncScanShmemSize();
/* Creates the list (or attaches to it in a child of the supervisor). */
void SyncScanShmemInit();
/* The block a new scan of rel (nblocks long) starts at; 0 when unknown or beyond the end. */
BlockNumber ss_get_location(Relation rel, BlockNumber relnblocks);
/* Records that a scan of rel is at location; only every 16th block, and never waiting. */
void ss_report_location(Relation rel, BlockNumber location);
/* The list operation under the lock: finds or takes over the entry of relfilenode, moves it to the head. */
BlockNumber ss_search(RelFileNode relfilenode, BlockNumber location, bool set);
