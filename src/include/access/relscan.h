/*
 * The state of a sequential heap scan. Only the heap access method changes
 * it; callers read the current tuple and the relation.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/itup.h"
#include "access/skey.h"
#include "storage/bufmgr.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

struct HeapScanHandle {
    Relation rs_rd;          /* one reference held by the scan */
    Snapshot rs_snapshot;
    int rs_nkeys;
    ScanKey rs_key;          /* the scan's copy of the keys; null without keys */
    bool rs_bitmapscan;      /* serves a bitmap heap scan */
    bool rs_pageatatime;     /* MVCC snapshot: visibility decided a page at a time */
    bool rs_allow_strat;
    bool rs_allow_sync;
    BlockNumber rs_nblocks;  /* fixed at each start */
    BlockNumber rs_startblock;
    AccessStrategy rs_strategy;
    bool rs_syncscan;        /* report positions to the synchronised-scan list */
    bool rs_inited;
    HeapTupleData rs_ctup;   /* the current tuple; t_data null when none */
    BlockNumber rs_cblock;
    Buffer rs_cbuf;
    ItemPointerData rs_mctid; /* marked position */
    int rs_cindex;
    int rs_mindex;
    int rs_ntuples;
    OffsetNumber rs_vistuples[MaxHeapTuplesPerPage];
};
using HeapScanDesc = HeapScanHandle *;

/*
 * The state of one scan through the generic index interface; each access
 * method extends it with its own am_state.
 *
 * TODO(standin:index): the generic index interface completes this record
 * and its handling; the fields the access methods read are here.
 */
struct IndexScanHandle {
    Relation heap_relation;
    Relation index_relation;
    Snapshot snapshot;
    int32 key_count;
    int32 orderby_count;
    ScanKey keys;
    ScanKey orderby_keys;
    bool want_index_tuple;
    bool kill_prior;
    bool ignore_killed;
    bool started_in_recovery;
    void *am_state;
    IndexTupleData *index_tuple;
    tupleDesc *index_tuple_desc;
    HeapTupleData heap_tuple;
    Buffer heap_buffer;
    bool recheck;
    bool continue_hot;
};
using IndexScanDesc = IndexScanHandle *;
