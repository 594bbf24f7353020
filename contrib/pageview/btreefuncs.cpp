// The B-tree pages of an index as rows: the meta page, one page's
// statistics and one page's items. Line pointers of the page are followed
// only after their offsets and lengths are checked against the page, so a
// damaged page gives an error instead of a read beyond it.
#include "corvex.h"

#include "access/heapam.h"
#include "access/itup.h"
#include "access/nbtree.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "pageview.h"
#include "storage/bufmgr.h"
#include "utils/elog.h"
#include "utils/varlena.h"

#include <cstring>

using namespace pageview;

namespace {

/* The index a name denotes, checked to be a B-tree this backend may read. */
Relation open_btree(text *relname, const char *routine = __builtin_FUNCTION())
{
    if (!superuser())
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to use pageview functions")));
    Relation rel = open_relation_by_text(relname);
    if (rel->rd_rel->relkind != 'i' || rel->rd_rel->relam != BTREE_AM_OID)
        elog_as(routine, ERROR, "relation \"%s\" is not a btree index", RelationGetRelationName(rel));
    refuse_other_temp(rel, routine);
    return rel;
}

void check_data_block(Relation rel, BlockNumber blkno, const char *routine = __builtin_FUNCTION())
{
    if (blkno == BTREE_METAPAGE)
        elog_as(routine, ERROR, "block 0 is a meta page");
    if (blkno >= RelationGetNumberOfBlocks(rel))
        elog_as(routine, ERROR, "block number out of range");
}

ColumnInputMetadata *row_input(FunctionCallFrame *fcinfo, const char *routine = __builtin_FUNCTION())
{
    TupleDesc tupdesc;
    if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
        elog_as(routine, ERROR, "return type must be a row type");
    return TupleDescGetAttInMetadata(tupdesc);
}

/*
 * The index tuple of line pointer lp, its stored size checked against the
 * line pointer's length and the page.
 */
IndexTuple checked_index_tuple(Page page, OffsetNumber lp, const char *routine = __builtin_FUNCTION())
{
    ItemId id = PageGetItemId(page, lp);
    unsigned off = ItemIdGetOffset(id);
    unsigned len = ItemIdGetLength(id);
    check_item_bounds(lp, off, len, routine);
    if (len < sizeof(IndexTupleData))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("line pointer %u is too short (%u bytes) for an index tuple", lp, len)));
    auto itup = reinterpret_cast<IndexTuple>(page + off);
    if (IndexTupleSize(itup) > len || IndexTupleSize(itup) < IndexInfoFindDataOffset(itup->t_info))
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_DATA_CORRUPTED), errmsg("index tuple at line pointer %u has an invalid size (%u bytes)",
                                                     lp, (unsigned) IndexTupleSize(itup))));
    return itup;
}

struct BtreeItemsState {
    Page page;
    OffsetNumber maxoff;
};

} // namespace

QX_FUNCTION_INFO_V1(bt_metap);
extern "C" Datum bt_metap(QX_FUNCTION_ARGS)
{
    Relation rel = open_btree(DatumGetTextP(QX_GETARG_DATUM(0)));
    ColumnInputMetadata *input = row_input(fcinfo);
    Buffer buf = ReadBuffer(rel, BTREE_METAPAGE);
    LockBuffer(buf, CONTENT_SHARE);
    BTMetaPage meta = BTPageGetMeta(BufferGetPage(buf));
    char *values[6];
    values[0] = psprintf("%d", (int) meta->btm_magic);
    values[1] = psprintf("%d", (int) meta->btm_version);
    values[2] = psprintf("%d", (int) meta->btm_root);
    values[3] = psprintf("%d", (int) meta->btm_level);
    values[4] = psprintf("%d", (int) meta->btm_fastroot);
    values[5] = psprintf("%d", (int) meta->btm_fastlevel);
    UnlockReleaseBuffer(buf);
    relation_close(rel, AccessShareLock);
    HeapTuple tuple = BuildTupleFromCStrings(input, values);
    QX_RETURN_POINTER(tuple->t_data);
}

QX_FUNCTION_INFO_V1(bt_page_stats);
extern "C" Datum bt_page_stats(QX_FUNCTION_ARGS)
{
    Relation rel = open_btree(DatumGetTextP(QX_GETARG_DATUM(0)));
    auto blkno = (BlockNumber) QX_GETARG_INT32(1);
    check_data_block(rel, blkno);
    ColumnInputMetadata *input = row_input(fcinfo);

    uint32 live = 0, dead = 0, free_size = 0, avg = 0, level = 0;
    BlockNumber prev = InvalidBlockNumber, next = InvalidBlockNumber;
    uint16 flags = 0;
    char type;
    Buffer buf = ReadBuffer(rel, blkno);
    LockBuffer(buf, CONTENT_SHARE);
    Page page = BufferGetPage(buf);
    uint32 page_size = (uint32) PageGetPageSize(page);
    BTPageOpaque special = BTPageGetOpaque(page);
    if (special->btpo_flags & BTP_DELETED) {
        type = 'd';
        level = special->btpo.xact;
    } else {
        if (special->btpo_flags & BTP_HALF_DEAD)
            type = 'e';
        else if (special->btpo_flags & BTP_LEAF)
            type = 'l';
        else if (special->btpo_flags & BTP_ROOT)
            type = 'r';
        else
            type = 'i';
        prev = special->btpo_prev;
        next = special->btpo_next;
        level = special->btpo.level;
        flags = special->btpo_flags;

        OffsetNumber maxoff = checked_max_offset(page);
        uint64 item_size = 0;
        for (OffsetNumber off = 1; off <= maxoff; off++) {
            ItemId id = PageGetItemId(page, off);
            if (ItemIdHasStorage(id))
                item_size += IndexTupleSize(checked_index_tuple(page, off));
            if (ItemIdIsDead(id))
                dead++;
            else
                live++;
        }
        free_size = (uint32) PageGetFreeSpace(page);
        avg = live + dead > 0 ? (uint32) (item_size / (live + dead)) : 0;
    }
    UnlockReleaseBuffer(buf);
    relation_close(rel, AccessShareLock);

    char *values[11];
    values[0] = psprintf("%d", (int) blkno);
    values[1] = psprintf("%c", type);
    values[2] = psprintf("%d", (int) live);
    values[3] = psprintf("%d", (int) dead);
    values[4] = psprintf("%d", (int) avg);
    values[5] = psprintf("%d", (int) page_size);
    values[6] = psprintf("%d", (int) free_size);
    values[7] = psprintf("%d", (int) prev);
    values[8] = psprintf("%d", (int) next);
    values[9] = psprintf("%d", (int) level);
    values[10] = psprintf("%d", (int) flags);
    HeapTuple tuple = BuildTupleFromCStrings(input, values);
    QX_RETURN_POINTER(tuple->t_data);
}

QX_FUNCTION_INFO_V1(bt_page_items);
extern "C" Datum bt_page_items(QX_FUNCTION_ARGS)
{
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if (fcinfo->function->extra == nullptr) {
        Relation rel = open_btree(DatumGetTextP(QX_GETARG_DATUM(0)));
        auto blkno = (BlockNumber) QX_GETARG_INT32(1);
        check_data_block(rel, blkno);
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        funcctx->input_meta = row_input(fcinfo);
        auto *state = palloc_object<BtreeItemsState>();
        state->page = static_cast<Page>(palloc(BLCKSZ));
        Buffer buf = ReadBuffer(rel, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        memcpy(state->page, BufferGetPage(buf), BLCKSZ);
        UnlockReleaseBuffer(buf);
        relation_close(rel, AccessShareLock);
        if (BTPageGetOpaque(state->page)->btpo_flags & BTP_DELETED)
            ereport(NOTICE, (errmsg("page is deleted")));
        state->maxoff = checked_max_offset(state->page);
        funcctx->max_calls = state->maxoff;
        funcctx->user_state = state;
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<BtreeItemsState *>(funcctx->user_state);
    if (funcctx->call_count >= funcctx->max_calls) {
        end_MultiFuncCall(fcinfo, funcctx);
        rsi->isDone = ExprEndResult;
        QX_RETURN_NULL();
    }

    auto lp = (OffsetNumber) (funcctx->call_count + 1);
    IndexTuple itup = checked_index_tuple(state->page, lp);
    Size data_off = IndexInfoFindDataOffset(itup->t_info);
    Size dlen = IndexTupleSize(itup) - data_off;
    const auto *data = reinterpret_cast<const unsigned char *>(itup) + data_off;
    StringInfoData hex;
    initStringInfo(&hex);
    for (Size i = 0; i < dlen; i++)
        appendStringInfo(&hex, i == 0 ? "%02x" : " %02x", data[i]);

    char *values[6];
    values[0] = psprintf("%d", (int) lp);
    values[1] = psprintf("(%u,%u)", ItemPointerGetBlockNumber(&itup->t_tid),
                         (unsigned) ItemPointerGetOffsetNumber(&itup->t_tid));
    values[2] = psprintf("%d", (int) IndexTupleSize(itup));
    values[3] = psprintf("%c", IndexTupleHasNulls(itup) ? 't' : 'f');
    values[4] = psprintf("%c", IndexTupleHasVarwidths(itup) ? 't' : 'f');
    values[5] = hex.data;
    HeapTuple tuple = BuildTupleFromCStrings(static_cast<ColumnInputMetadata *>(funcctx->input_meta), values);
    funcctx->call_count++;
    rsi->isDone = ExprMultipleResult;
    QX_RETURN_POINTER(tuple->t_data);
}
