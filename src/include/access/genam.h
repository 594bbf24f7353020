/*
 * The generic index interface: what callers of any index access method use
 * (scans, bulk deletion, the support procedures of an index).
 *
 * TODO(standin:index): the generic index interface completes this header
 * with the index_* calls; the records and calls the access methods need are here.
 */
#pragma once

#include "corvex.h"

#include "access/relscan.h"
#include "fmgr.h"
#include "storage/bufmgr.h"
#include "utils/rel.h"

/* Parameters of a bulk deletion or cleanup, built by VACUUM and ANALYZE. */
struct IndexVacuumParams {
    Relation index;
    bool analyze_only;
    bool estimated_count;
    int32 message_level;
    double num_heap_tuples;
    AccessStrategy strategy;
};

/* Statistics of a bulk deletion or cleanup: zero-filled by the method when given none. */
struct IndexVacuumResult {
    BlockNumber num_pages;
    BlockNumber pages_removed;
    bool estimated_count;
    double num_index_tuples;
    double tuples_removed;
    BlockNumber pages_deleted;
    BlockNumber pages_free;
};

/* True when the index entry pointing to itemptr must be removed. */
using IndexBulkDeleteCallback = bool (*)(ItemPointer itemptr, void *state);

/* A new scan of indexRelation for the access method's begin-scan entry, in CurrentMemoryContext. */
IndexScanHandle *RelationGetIndexScan(Relation indexRelation, int nkeys, int norderbys);
/* Frees what RelationGetIndexScan allocated. */
void IndexScanEnd(IndexScanHandle *scan);
/* The index's support procedure procnum of column attnum, resolved once and cached. */
ResolvedFunction *index_getprocinfo(Relation irel, int16 attnum, uint16 procnum);
