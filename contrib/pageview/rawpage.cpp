// Copies of relation pages out of the buffer pool, and the decoding of such
// copies: the page header, the tuples of a heap page and the tree of a
// free-space-map page. Decoders take any bytea, so every offset read from
// the image is checked against the page before it is followed.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "pageview.h"
#include "storage/bufmgr.h"
#include "storage/fsm_internals.h"
#include "utils/builtins_info.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/varlena.h"

#include <cstring>

QX_MODULE_MAGIC;

namespace pageview {

Relation open_relation_by_text(const text *relname)
{
    RangeVar *relrv = makeRangeVarFromNameList(textToQualifiedNameList(relname));
    return relation_openrv(relrv, AccessShareLock);
}

void refuse_other_temp(Relation rel, const char *routine)
{
    if (RelationUsesLocalBuffers(rel) && isOtherTempNamespace(rel->rd_rel->relnamespace))
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot access temporary tables of other sessions")));
}

Page page_image_argument(bytea *raw, const char *routine)
{
    int raw_page_size = (int) (VARSIZE(raw) - VARHDRSZ);
    if (raw_page_size < BLCKSZ)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("input page too small (%d bytes)", raw_page_size)));
    if (raw_page_size > BLCKSZ)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("input page too large (%d bytes)", raw_page_size)));
    return (Page) VARDATA(raw);
}

OffsetNumber checked_max_offset(Page page, const char *routine)
{
    unsigned lower = PageGetHeader(page)->pd_lower;
    if (lower > BLCKSZ)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATA_CORRUPTED), errmsg("lower offset %u lies beyond the end of the page", lower)));
    return PageGetMaxOffsetNumber(page);
}

void check_item_bounds(unsigned lp, unsigned lp_off, unsigned lp_len, const char *routine)
{
    if (lp_off < SizeOfPageHeaderData || lp_off + lp_len > BLCKSZ)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("line pointer %u (offset %u, length %u) lies outside the page", lp, lp_off, lp_len)));
}

} // namespace pageview

using namespace pageview;

namespace {

void require_raw_superuser(const char *routine = __builtin_FUNCTION())
{
    if (!superuser())
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to use raw page functions")));
}

TupleDesc row_result_type(FunctionCallFrame *fcinfo, const char *routine = __builtin_FUNCTION())
{
    TupleDesc tupdesc;
    if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
        elog_as(routine, ERROR, "return type must be a row type");
    return tupdesc;
}

bytea *copy_raw_page(text *relname, ForkNumber forknum, BlockNumber blkno, const char *routine = __builtin_FUNCTION())
{
    if (!superuser())
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to use raw functions")));
    Relation rel = open_relation_by_text(relname);
    const char *kind = nullptr;
    switch (rel->rd_rel->relkind) {
    case 'v': kind = "view"; break;
    case 'c': kind = "composite type"; break;
    case 'f': kind = "foreign table"; break;
    default: break;
    }
    if (kind != nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("cannot get raw page from %s \"%s\"", kind, RelationGetRelationName(rel))));
    refuse_other_temp(rel, routine);
    if (blkno >= RelationGetNumberOfBlocksInFork(rel, forknum))
        elog_as(routine, ERROR, "block number %u is out of range for relation \"%s\"", blkno,
                RelationGetRelationName(rel));

    auto *raw = static_cast<bytea *>(palloc(BLCKSZ + VARHDRSZ));
    SET_VARSIZE(raw, BLCKSZ + VARHDRSZ);
    Buffer buf = ReadBufferExtended(rel, forknum, blkno, READ_NORMAL, nullptr);
    LockBuffer(buf, CONTENT_SHARE);
    memcpy(VARDATA(raw), BufferGetPage(buf), BLCKSZ);
    UnlockReleaseBuffer(buf);
    relation_close(rel, AccessShareLock);
    return raw;
}

struct HeapItemsState {
    Page page;
};

} // namespace

QX_FUNCTION_INFO_V1(get_raw_page);
extern "C" Datum get_raw_page(QX_FUNCTION_ARGS)
{
    /* A declaration left from an older install script would pass other arguments. */
    if (QX_NARGS() != 2)
        ereport(ERROR, (errmsg("wrong number of arguments to get_raw_page()"),
                        errhint("Run the updated pageview.sql script.")));
    text *relname = DatumGetTextP(QX_GETARG_DATUM(0));
    auto blkno = (BlockNumber) QX_GETARG_INT32(1);
    QX_RETURN_POINTER(copy_raw_page(relname, MAIN_FORKNUM, blkno));
}

QX_FUNCTION_INFO_V1(get_raw_page_fork);
extern "C" Datum get_raw_page_fork(QX_FUNCTION_ARGS)
{
    text *relname = DatumGetTextP(QX_GETARG_DATUM(0));
    char *forkname = text_to_cstring(DatumGetTextP(QX_GETARG_DATUM(1)));
    auto blkno = (BlockNumber) QX_GETARG_INT32(2);
    QX_RETURN_POINTER(copy_raw_page(relname, forkname_to_number(forkname), blkno));
}

QX_FUNCTION_INFO_V1(page_header);
extern "C" Datum page_header(QX_FUNCTION_ARGS)
{
    require_raw_superuser();
    Page page = page_image_argument(qx_detoast_datum((varlena *) DatumGetPointer(QX_GETARG_DATUM(0))));
    TupleDesc tupdesc = row_result_type(fcinfo);
    PageHeader hdr = PageGetHeader(page);

    Datum values[9];
    bool nulls[9] = {};
    values[0] = PointerGetDatum(
        cstring_to_text(psprintf("%X/%X", hdr->pd_lsn.xlogid, hdr->pd_lsn.xrecoff)));
    values[1] = UInt16GetDatum(hdr->pd_tli);
    values[2] = Int32GetDatum(hdr->pd_flags);
    values[3] = Int32GetDatum(hdr->pd_lower);
    values[4] = Int32GetDatum(hdr->pd_upper);
    values[5] = Int32GetDatum(hdr->pd_special);
    values[6] = Int32GetDatum((int32) PageGetPageSize(page));
    values[7] = Int16GetDatum(PageGetPageLayoutVersion(page));
    values[8] = TransactionIdGetDatum(hdr->pd_prune_xid);
    HeapTuple tuple = heap_form_tuple(BlessTupleDesc(tupdesc), values, nulls);
    QX_RETURN_POINTER(tuple->t_data);
}

QX_FUNCTION_INFO_V1(heap_page_items);
extern "C" Datum heap_page_items(QX_FUNCTION_ARGS)
{
    require_raw_superuser();
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if (fcinfo->function->extra == nullptr) {
        bytea *raw = qx_detoast_datum((varlena *) DatumGetPointer(QX_GETARG_DATUM(0)));
        Page page = page_image_argument(raw);
        OffsetNumber maxoff = checked_max_offset(page);
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        funcctx->tuple_desc = BlessTupleDesc(row_result_type(fcinfo));
        auto *state = palloc_object<HeapItemsState>();
        state->page = static_cast<Page>(palloc(BLCKSZ));
        memcpy(state->page, page, BLCKSZ);
        funcctx->user_state = state;
        funcctx->max_calls = maxoff;
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<HeapItemsState *>(funcctx->user_state);
    if (funcctx->call_count >= funcctx->max_calls) {
        end_MultiFuncCall(fcinfo, funcctx);
        rsi->isDone = ExprEndResult;
        QX_RETURN_NULL();
    }

    Page page = state->page;
    auto lp = (OffsetNumber) (funcctx->call_count + 1);
    ItemId id = PageGetItemId(page, lp);
    unsigned lp_off = ItemIdGetOffset(id);
    unsigned lp_flags = ItemIdGetFlags(id);
    unsigned lp_len = ItemIdGetLength(id);

    Datum values[13] = {};
    bool nulls[13] = {};
    values[0] = Int16GetDatum((int16) lp);
    values[1] = Int16GetDatum((int16) lp_off);
    values[2] = Int16GetDatum((int16) lp_flags);
    values[3] = Int16GetDatum((int16) lp_len);

    if (ItemIdHasStorage(id))
        check_item_bounds(lp, lp_off, lp_len);
    if (ItemIdHasStorage(id) && lp_len >= SizeofHeapTupleHeader && lp_off == MAXALIGN(lp_off)) {
        auto tuphdr = reinterpret_cast<HeapTupleHeader>(page + lp_off);
        values[4] = TransactionIdGetDatum(HeapTupleHeaderGetXmin(tuphdr));
        values[5] = TransactionIdGetDatum(HeapTupleHeaderGetXmax(tuphdr));
        /* The third field is the command id or the moved-by xid: one word either way. */
        uint32 field3;
        memcpy(&field3, reinterpret_cast<char *>(tuphdr) + 8, sizeof(field3));
        values[6] = UInt32GetDatum(field3);
        auto *ctid = palloc_object<ItemPointerData>();
        memcpy(ctid, &tuphdr->t_ctid, sizeof(ItemPointerData));
        values[7] = PointerGetDatum(ctid);
        values[8] = Int32GetDatum(tuphdr->t_infomask2);
        values[9] = Int32GetDatum(tuphdr->t_infomask);
        values[10] = Int16GetDatum(tuphdr->t_hoff);

        unsigned hoff = tuphdr->t_hoff;
        if (hoff >= SizeofHeapTupleHeader && hoff <= lp_len) {
            if (tuphdr->t_infomask & HEAP_HASNULL) {
                int bits_len = (int) (hoff - SizeofHeapTupleHeader) * 8;
                char *bits = static_cast<char *>(palloc(bits_len + 1));
                for (int i = 0; i < bits_len; i++)
                    bits[i] = (tuphdr->t_bits[i / 8] & (1 << (i % 8))) ? '1' : '0';
                bits[bits_len] = '\0';
                values[11] = PointerGetDatum(cstring_to_text(bits));
            } else
                nulls[11] = true;
            if ((tuphdr->t_infomask & HEAP_HASOID) && hoff >= SizeofHeapTupleHeader + sizeof(Oid)) {
                Oid oid;
                memcpy(&oid, reinterpret_cast<char *>(tuphdr) + hoff - sizeof(Oid), sizeof(Oid));
                values[12] = ObjectIdGetDatum(oid);
            } else
                nulls[12] = true;
        } else {
            nulls[11] = true;
            nulls[12] = true;
        }
    } else {
        for (int i = 4; i < 13; i++)
            nulls[i] = true;
    }
    HeapTuple tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);
    funcctx->call_count++;
    rsi->isDone = ExprMultipleResult;
    QX_RETURN_POINTER(tuple->t_data);
}

QX_FUNCTION_INFO_V1(fsm_page_contents);
extern "C" Datum fsm_page_contents(QX_FUNCTION_ARGS)
{
    require_raw_superuser();
    Page page = page_image_argument(qx_detoast_datum((varlena *) DatumGetPointer(QX_GETARG_DATUM(0))));
    auto fsmpage = reinterpret_cast<FSMPage>(page + SizeOfPageHeaderData);
    StringInfoData sinfo;
    initStringInfo(&sinfo);
    for (int i = 0; i < NodesPerPage; i++) {
        if (fsmpage->treeNodes[i] != 0)
            appendStringInfo(&sinfo, "%d: %d\n", i, fsmpage->treeNodes[i]);
    }
    appendStringInfo(&sinfo, "fp_next_slot: %d\n", fsmpage->nextSlot);
    QX_RETURN_POINTER(cstring_to_text_with_len(sinfo.data, sinfo.len));
}
