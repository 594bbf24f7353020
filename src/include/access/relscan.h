/*
 * The state of a sequential heap scan, of a scan through the generic index
 * interface, and of a catalog scan. Only the access methods change them;
 * callers read the current tuple and the relations.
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
 * One scan through the generic index interface (access/genam.h). The index
 * access method allocates it with RelationGetIndexScan in its ambeginscan
 * entry and keeps its own state in am_state; the interface owns the heap
 * side (heap_tuple, heap_buffer and the HOT-chain flags).
 */
struct IndexScanHandle {
    Relation heap_relation;    /* null for bitmap scans */
    Relation index_relation;
    Snapshot snapshot;
    int32 key_count;
    int32 orderby_count;
    ScanKey keys;              /* key_count entries, null when none; the method fills them on rescan */
    ScanKey orderby_keys;      /* orderby_count entries, null when none */
    bool want_index_tuple;     /* the caller wants index_tuple (index-only scans) */
    bool kill_prior;           /* the entry returned last leads to a dead HOT chain: the method marks it */
    bool ignore_killed;        /* the method may skip entries marked killed */
    bool started_in_recovery;  /* the transaction began in recovery: no killing, no skipping */
    void *am_state;            /* the access method's private state */
    IndexTuple index_tuple;    /* the current entry when want_index_tuple */
    TupleDesc index_tuple_desc;
    HeapTupleData heap_tuple;  /* t_self is what amgettuple sets; t_data null when none */
    Buffer heap_buffer;        /* pinned page of heap_tuple, 0 when none */
    bool recheck;              /* the entry may not satisfy the keys: re-evaluate on the heap tuple */
    bool continue_hot;         /* still walking the HOT chain of the current entry */
};
using IndexScanDesc = IndexScanHandle *;

/* A catalog scan: exactly one of heap_scan and index_scan is set. */
struct CatalogScanHandle {
    Relation heap_relation;
    Relation index_relation;   /* null for a heap scan */
    HeapScanDesc heap_scan;
    IndexScanDesc index_scan;
};
using SysScanDesc = CatalogScanHandle *;
