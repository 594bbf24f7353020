/*
 * Synchronised scan positions, kept most recently used first in a fixed
 * list in shared memory.
 */
#include "corvex.h"

#include "access/syncscan.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"

namespace {

// One remembered position: the block a scan of the relation with this file identity last reported.
struct ss_scan_location_t {
    RelFileNode relfilenode;
    BlockNumber location;
};

// The links are plain addresses into the items array of the same shared structure, not offsets.
struct ss_lru_item_t {
    ss_lru_item_t *prev;
    ss_lru_item_t *next;
    ss_scan_location_t location;
};

// All SYNC_SCAN_NELEM items stay linked at all times. Searching relinks or reuses them, so nothing
// is allocated after start-up.
struct ss_scan_locations_t {
    ss_lru_item_t *head;
    ss_lru_item_t *tail;
    ss_lru_item_t items[SYNC_SCAN_NELEM];
};

ss_scan_locations_t *scan_locations;

} // namespace

Size SyncScanShmemSize()
{
    return sizeof(ss_scan_locations_t);
}

// The structure is filled in only by the process that creates it. A child returns early, since
// resetting the list would wipe positions already reported.
void SyncScanShmemInit()
{
    bool found;
    scan_locations = (ss_scan_locations_t *) ShmemInitStruct("Sync Scan Locations List", SyncScanShmemSize(), &found);
    if (IsUnderQxmaster) {
        /* Children attach to the list their supervisor made. */
        Assert(found);
        return;
    }
    Assert(!found);
    scan_locations->head = &scan_locations->items[0];
    scan_locations->tail = &scan_locations->items[SYNC_SCAN_NELEM - 1];
    for (int i = 0; i < SYNC_SCAN_NELEM; i++) {
        ss_lru_item_t *item = &scan_locations->items[i];
        // Invalid entries are placeholders that let the list start at full length. New relations
        // replace them from the tail.
        item->location.relfilenode = RelFileNode{InvalidOid, InvalidOid, InvalidOid};
        item->location.location = InvalidBlockNumber;
        item->prev = i > 0 ? &scan_locations->items[i - 1] : nullptr;
        item->next = i < SYNC_SCAN_NELEM - 1 ? &scan_locations->items[i + 1] : nullptr;
    }
}

// The caller must hold SyncScanListLock exclusively even when set is false, because a lookup also
// moves the entry to the front and may take over the last one.
BlockNumber ss_search(RelFileNode relfilenode, BlockNumber location, bool set)
{
    ss_lru_item_t *item = scan_locations->head;
    for (;;) {
        if (RelFileNodeEquals(item->location.relfilenode, relfilenode)) {
            if (set)
                item->location.location = location;
            break;
        }
        if (item->next == nullptr) {
            /* Not listed: the entry used longest ago is taken over, whatever set says. */
            item->location.relfilenode = relfilenode;
            item->location.location = location;
            break;
        }
        item = item->next;
    }

    if (item != scan_locations->head) {
        // The tail has to step back before the links change. An item that is not the head has a
        // predecessor, so item->prev can be followed here.
        if (item == scan_locations->tail)
            scan_locations->tail = item->prev;
        item->prev->next = item->next;
        if (item->next != nullptr)
            item->next->prev = item->prev;
        item->prev = nullptr;
        item->next = scan_locations->head;
        scan_locations->head->prev = item;
        scan_locations->head = item;
    }
    return item->location.location;
}

BlockNumber ss_get_location(Relation rel, BlockNumber relnblocks)
{
    LWLockAcquire(SyncScanListLock, LWM_EXCLUSIVE);
    // Location 0 is what a relation not yet listed gets, so its first scan starts at the first
    // block.
    BlockNumber startloc = ss_search(rel->rd_node, 0, false);
    LWLockRelease(SyncScanListLock);

    /* The table may have shrunk since the position was reported. */
    return startloc < relnblocks ? startloc : 0;
}

void ss_report_location(Relation rel, BlockNumber location)
{
    /* A lost report only costs synchronisation: never wait for the lock. */
    if (location % SYNC_SCAN_REPORT_INTERVAL != 0)
        return;
    // If the lock is busy the report is dropped, and a later multiple of the interval gets another
    // chance.
    if (LWLockConditionalAcquire(SyncScanListLock, LWM_EXCLUSIVE)) {
        (void) ss_search(rel->rd_node, location, true);
        LWLockRelease(SyncScanListLock);
    }
}
