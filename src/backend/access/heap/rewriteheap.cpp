/*
 * Table rewriting with update chains preserved.
 *
 * The new heap is filled one page at a time in a private work buffer and
 * each finished page goes straight to the storage manager. A version that
 * was updated can only point to its successor once the successor has a new
 * position, and the two may arrive in either order, so two tables hold the
 * half of each link that has been seen: rows waiting for their successor
 * (unresolved) and successors already written whose predecessor has not
 * come yet (old-to-new). Both are keyed by the successor's (xmin, old tid).
 */
#include "corvex.h"

#include "access/rewriteheap.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/transam.h"
#include "access/tuptoaster.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

namespace {

/* The successor's xmin and old position; the padding is zeroed so that it hashes consistently. */
struct TidHashKey {
    TransactionId xmin;
    ItemPointerData tid;
    uint16 pad;
};
static_assert(sizeof(TidHashKey) == 12, "rewrite hash keys are 12 bytes");

struct UnresolvedTupData {
    TidHashKey key;
    ItemPointerData old_tid; /* the waiting row's own old position */
    HeapTuple tuple;         /* the row as prepared for the new heap */
};

struct OldToNewMappingData {
    TidHashKey key;
    ItemPointerData new_tid;
};

TidHashKey make_key(TransactionId xmin, const ItemPointerData &tid)
{
    TidHashKey key;
    memset(&key, 0, sizeof(key));
    key.xmin = xmin;
    key.tid = tid;
    return key;
}

DynaHashTable *make_table(const char *name, Size entry_size, MemoryContext cxt)
{
    DynaHashControl ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.key_size = sizeof(TidHashKey);
    ctl.entry_size = entry_size;
    ctl.hash = tag_hash;
    ctl.context = cxt;
    return hash_create(name, 128, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
}

} // namespace

struct RewriteStateData {
    Relation rs_new_rel;
    Page rs_buffer;              /* the page being filled */
    bool rs_buffer_valid;        /* rs_buffer holds a started page */
    BlockNumber rs_blockno;      /* its block number */
    bool rs_use_wal;
    TransactionId rs_oldest_xmin;
    TransactionId rs_freeze_xid;
    MemoryContext rs_cxt;
    DynaHashTable *rs_unresolved_tups;
    DynaHashTable *rs_old_new_tid_map;
};

RewriteState begin_heap_rewrite(Relation new_heap, TransactionId oldest_xmin, TransactionId freeze_xid, bool use_wal)
{
    MemoryContext rw_cxt = AllocSetContextCreate(CurrentMemoryContext, "Table rewrite", ALLOCSET_DEFAULT_MINSIZE,
                                                 ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext old_cxt = MemoryContextSwitchTo(rw_cxt);

    RewriteState state = palloc0_object<RewriteStateData>();
    state->rs_new_rel = new_heap;
    state->rs_buffer = (Page) palloc(BLCKSZ);
    state->rs_buffer_valid = false;
    state->rs_blockno = RelationGetNumberOfBlocks(new_heap);
    state->rs_use_wal = use_wal;
    state->rs_oldest_xmin = oldest_xmin;
    state->rs_freeze_xid = freeze_xid;
    state->rs_cxt = rw_cxt;
    state->rs_unresolved_tups = make_table("Rewrite / Unresolved ctids", sizeof(UnresolvedTupData), rw_cxt);
    state->rs_old_new_tid_map = make_table("Rewrite / Old to new tid map", sizeof(OldToNewMappingData), rw_cxt);

    MemoryContextSwitchTo(old_cxt);
    return state;
}

namespace {

/* Writes the started page at the end of the main fork; the sync at the end makes it durable. */
void flush_page(RewriteState state)
{
    Page page = state->rs_buffer;
    if (state->rs_use_wal)
        log_newpage(&state->rs_new_rel->rd_node, MAIN_FORKNUM, state->rs_blockno, page);
    smgrextend(RelationOpenSmgr(state->rs_new_rel), MAIN_FORKNUM, state->rs_blockno, page, true);
    state->rs_blockno++;
    state->rs_buffer_valid = false;
}

} // namespace

void rewrite_heap_tuple(RewriteState state, HeapTuple old_tuple, HeapTuple new_tuple)
{
    MemoryContext old_cxt = MemoryContextSwitchTo(state->rs_cxt);

    HeapTupleHeader old_hdr = old_tuple->t_data;
    HeapTupleHeader new_hdr = new_tuple->t_data;
    new_hdr->t_choice.t_heap = old_hdr->t_choice.t_heap;
    new_hdr->t_infomask &= ~HEAP_XACT_MASK;
    new_hdr->t_infomask2 &= ~HEAP2_XACT_MASK;
    new_hdr->t_infomask |= old_hdr->t_infomask & HEAP_XACT_MASK;

    heap_freeze_tuple(new_hdr, state->rs_freeze_xid);

    /* An invalid ctid means the row points to itself; raw_heap_insert fills it in. */
    ItemPointerSetInvalid(&new_hdr->t_ctid);

    bool updated_elsewhere = (old_hdr->t_infomask & (HEAP_XMAX_INVALID | HEAP_IS_LOCKED)) == 0 &&
                             !ItemPointerEquals(&old_tuple->t_self, &old_hdr->t_ctid);
    if (updated_elsewhere) {
        TidHashKey key = make_key(HeapTupleHeaderGetXmax(old_hdr), old_hdr->t_ctid);
        bool found;
        auto *mapping = static_cast<OldToNewMappingData *>(hash_search(state->rs_old_new_tid_map, &key, HT_LOOKUP, &found));
        if (mapping != nullptr) {
            new_hdr->t_ctid = mapping->new_tid;
            hash_search(state->rs_old_new_tid_map, &key, HT_DELETE, &found);
        } else {
            auto *unresolved =
                static_cast<UnresolvedTupData *>(hash_search(state->rs_unresolved_tups, &key, HT_INSERT, &found));
            Assert(!found);
            unresolved->old_tid = old_tuple->t_self;
            unresolved->tuple = heap_copytuple(new_tuple);
            MemoryContextSwitchTo(old_cxt);
            return;
        }
    }

    /*
     * Write the row; when a predecessor waits for it, that one can now be
     * written pointing here, and it may in turn be the successor of another.
     */
    ItemPointerData old_tid = old_tuple->t_self;
    bool free_new = false;
    for (;;) {
        raw_heap_insert(state, new_tuple);
        ItemPointerData new_tid = new_tuple->t_self;
        HeapTupleHeader hdr = new_tuple->t_data;
        if ((hdr->t_infomask & HEAP_UPDATED) != 0 &&
            !TransactionIdPrecedes(HeapTupleHeaderGetXmin(hdr), state->rs_oldest_xmin)) {
            TidHashKey key = make_key(HeapTupleHeaderGetXmin(hdr), old_tid);
            bool found;
            auto *unresolved =
                static_cast<UnresolvedTupData *>(hash_search(state->rs_unresolved_tups, &key, HT_LOOKUP, &found));
            if (unresolved != nullptr) {
                HeapTuple predecessor = unresolved->tuple;
                old_tid = unresolved->old_tid;
                predecessor->t_data->t_ctid = new_tid;
                hash_search(state->rs_unresolved_tups, &key, HT_DELETE, &found);
                if (free_new)
                    heap_freetuple(new_tuple);
                new_tuple = predecessor;
                free_new = true;
                continue;
            }
            auto *mapping =
                static_cast<OldToNewMappingData *>(hash_search(state->rs_old_new_tid_map, &key, HT_INSERT, &found));
            Assert(!found);
            mapping->new_tid = new_tid;
        }
        if (free_new)
            heap_freetuple(new_tuple);
        break;
    }

    MemoryContextSwitchTo(old_cxt);
}

bool rewrite_heap_dead_tuple(RewriteState state, HeapTuple old_tuple)
{
    TidHashKey key = make_key(HeapTupleHeaderGetXmin(old_tuple->t_data), old_tuple->t_self);
    bool found;
    auto *unresolved =
        static_cast<UnresolvedTupData *>(hash_search(state->rs_unresolved_tups, &key, HT_LOOKUP, &found));
    if (unresolved == nullptr)
        return false;
    heap_freetuple(unresolved->tuple);
    hash_search(state->rs_unresolved_tups, &key, HT_DELETE, &found);
    return true;
}

void raw_heap_insert(RewriteState state, HeapTuple tup)
{
    /*
     * Values still pointing into the old table's TOAST table are copied into
     * the new one (under the old identity when the command set rd_toastoid),
     * and a wide row is toasted as an insert would toast it.
     */
    HeapTuple heaptup = tup;
    if (RelationGetRelkind(state->rs_new_rel) != 't' &&
        (HeapTupleHasExternal(tup) || tup->t_len > TOAST_TUPLE_THRESHOLD)) {
        int options = HEAP_INSERT_SKIP_FSM;
        if (!state->rs_use_wal)
            options |= HEAP_INSERT_SKIP_WAL;
        heaptup = toast_insert_or_update(state->rs_new_rel, tup, nullptr, options);
    }

    Size len = MAXALIGN(heaptup->t_len);
    if (len > MaxHeapTupleSize)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("row is too big: size %lu, maximum size %lu", (unsigned long) len,
                               (unsigned long) MaxHeapTupleSize)));

    Size save_free_space = RelationGetTargetPageFreeSpace(state->rs_new_rel, HEAP_DEFAULT_FILLFACTOR);
    Page page = state->rs_buffer;
    if (state->rs_buffer_valid && len + save_free_space > PageGetHeapFreeSpace(page))
        flush_page(state);
    if (!state->rs_buffer_valid) {
        PageInit(page, BLCKSZ, 0);
        state->rs_buffer_valid = true;
    }

    OffsetNumber newoff = PageAddItem(page, heaptup->t_data, heaptup->t_len, InvalidOffsetNumber, false, true);
    if (newoff == InvalidOffsetNumber)
        elog(ERROR, "failed to add tuple");

    ItemPointerSet(&tup->t_self, state->rs_blockno, newoff);
    if (!ItemPointerIsValid(&tup->t_data->t_ctid)) {
        auto onpage = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, newoff)));
        onpage->t_ctid = tup->t_self;
    }
    if (heaptup != tup)
        heap_freetuple(heaptup);
}

void end_heap_rewrite(RewriteState state)
{
    /* Rows whose successor never came: written pointing to themselves. */
    DynaHashScan scan;
    hash_seq_init(&scan, state->rs_unresolved_tups);
    while (auto *unresolved = static_cast<UnresolvedTupData *>(hash_seq_search(&scan))) {
        ItemPointerSetInvalid(&unresolved->tuple->t_data->t_ctid);
        raw_heap_insert(state, unresolved->tuple);
    }

    if (state->rs_buffer_valid)
        flush_page(state);

    /* The pages bypassed the buffer pool, so no checkpoint flushed them: sync even when they were logged. */
    if (state->rs_new_rel->rd_rel->relpersistence == 'p')
        heap_sync(state->rs_new_rel);

    MemoryContextDelete(state->rs_cxt);
}
