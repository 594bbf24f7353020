/*
 * The open hash scans of this process, so that a split or a vacuum by the
 * same process never moves or removes entries under one of its own scans
 * (the bucket locks do not conflict with locks the process holds itself).
 */
#include "corvex.h"

#include "access/hash.h"
#include "access/relscan.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

struct HashScanListEntry {
    IndexScanHandle *scan;
    ResourceOwner owner;
    HashScanListEntry *next;
};

HashScanListEntry *HashScans = nullptr;

void ReleaseResources_hash()
{
    /* The scans themselves die with their memory context. */
    HashScanListEntry **link = &HashScans;
    while (HashScanListEntry *entry = *link) {
        if (entry->owner == CurrentResourceOwner) {
            *link = entry->next;
            pfree(entry);
        } else {
            link = &entry->next;
        }
    }
}

void _hash_regscan(IndexScanHandle *scan)
{
    auto *entry = static_cast<HashScanListEntry *>(MemoryContextAlloc(TopMemoryContext, sizeof(HashScanListEntry)));
    entry->scan = scan;
    entry->owner = CurrentResourceOwner;
    entry->next = HashScans;
    HashScans = entry;
}

void _hash_dropscan(IndexScanHandle *scan)
{
    for (HashScanListEntry **link = &HashScans; *link != nullptr; link = &(*link)->next) {
        if ((*link)->scan == scan) {
            HashScanListEntry *entry = *link;
            *link = entry->next;
            pfree(entry);
            return;
        }
    }
    elog(ERROR, "hash scan list trashed; cannot find 0x%p", (void *) scan);
}

bool _hash_has_active_scan(Relation rel, uint32 bucket)
{
    Oid relid = RelationGetRelid(rel);
    for (HashScanListEntry *entry = HashScans; entry != nullptr; entry = entry->next) {
        auto *so = static_cast<HashScanOpaque>(entry->scan->am_state);
        if (relid == RelationGetRelid(entry->scan->index_relation) && so != nullptr && so->hashso_bucket_valid &&
            so->hashso_bucket == bucket)
            return true;
    }
    return false;
}
