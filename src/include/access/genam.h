/*
 * The generic index interface: what callers of any index access method use,
 * and the records index bulk deletion, cleanup and build exchange with it.
 *
 * TODO(standin:indexam): the rest of the interface (index_open, the scan
 * calls, entry-point resolution) comes with the generic index layer.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "storage/block.h"
#include "storage/bufmgr.h"
#include "storage/itemptr.h"
#include "utils/rel.h"

/* What VACUUM and ANALYZE tell an index's bulk delete and cleanup. */
struct IndexVacuumParams {
    Relation index;
    bool analyze_only;       /* ANALYZE without VACUUM */
    bool estimated_count;    /* num_heap_tuples is an estimate */
    int32 message_level;
    double num_heap_tuples;  /* rows in the table */
    AccessStrategy strategy;
};

/* Statistics of bulk delete and cleanup: zero-filled by the method when given null, passed on to the next call. */
struct IndexVacuumResult {
    BlockNumber num_pages;
    BlockNumber pages_removed;
    bool estimated_count;     /* num_index_tuples is an estimate */
    double num_index_tuples;
    double tuples_removed;
    BlockNumber pages_deleted; /* deleted pages, recyclable or not */
    BlockNumber pages_free;    /* pages ready for reuse */
};

/* True when the index entry pointing at itemptr must be removed. */
using IndexBulkDeleteCallback = bool (*)(ItemPointer itemptr, void *state);

/* The counts an index build returns. */
struct IndexBuildCounts {
    double heap_tuples;
    double index_tuples;
};

/*
 * The cached support procedure procnum of column attnum (from 1), resolved
 * on first use in the index's memory context; ERROR XX000 when the operator
 * class has none. The pointer stays valid as long as the descriptor.
 */
ResolvedFunction *index_getprocinfo(Relation irel, int16 attnum, uint16 procnum);

/* "(columns)=(values)" for an error detail, in CurrentMemoryContext. */
char *BuildIndexValueDescription(Relation indexRelation, const Datum *values, const bool *isnull);
