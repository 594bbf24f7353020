/*
 * The SQL functions over parsers: the token types a parser knows and the
 * tokens it cuts from a text. They call the parser only through its
 * catalog functions, so they serve every parser.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/tsearchcmds.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"
#include "varatt.h"

namespace {

struct TokenTypeListing {
    int cur;
    TokenTypeDescr *list;
};

/*
 * The rows of a text's tokens, in order, made as the parser cuts them, in
 * blocks chained in that order: each row heap_form_tuple's bytes, the next
 * one at the MAXALIGNed end of the one before. A call returns the next row
 * as it is, without forming, allocating or copying.
 */
struct RowBlock {
    RowBlock *next;
    Size size; /* of the whole block */
    Size used; /* bytes of rows from rows() */
    char *rows() { return reinterpret_cast<char *>(this) + MAXALIGN(sizeof(RowBlock)); }
};

struct TokenListing {
    RowBlock *first;
    RowBlock *last;
    RowBlock *cur; /* the block of the next row, null after the last */
    Size offset;   /* the next row's place in cur */
};

/* Room for a row of rowlen bytes at the end of the chain; blocks grow to 1 MB, or a row's own size. */
char *row_room(TokenListing *st, Size rowlen, Size first_size)
{
    constexpr Size max_block = (Size) 1024 * 1024;
    constexpr Size head = MAXALIGN(sizeof(RowBlock));
    RowBlock *last = st->last;
    if (last == nullptr || head + last->used + rowlen > last->size) {
        Size size = last == nullptr ? first_size : Min(2 * last->size, max_block);
        size = Max(size, head + rowlen);
        auto *block = static_cast<RowBlock *>(palloc(size));
        block->next = nullptr;
        block->size = size;
        block->used = 0;
        if (last == nullptr)
            st->first = block;
        else
            last->next = block;
        st->last = last = block;
    }
    char *room = last->rows() + last->used;
    last->used += rowlen;
    return room;
}

void token_type_firstcall(FunctionCallFrame *fcinfo, Oid prsid, const char *routine = __builtin_FUNCTION())
{
    MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
    MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_context);
    auto *st = static_cast<TokenTypeListing *>(palloc0(sizeof(TokenTypeListing)));
    TSParserCacheRecord *prs = lookup_ts_parser_cache(prsid);
    if (!OidIsValid(prs->lextype_fn_id))
        elog_as(routine, ERROR, "method lextype isn't defined for text search parser %u", prsid);
    st->list = reinterpret_cast<TokenTypeDescr *>(DatumGetPointer(OidFunctionCall1(prs->lextype_fn_id, (Datum) 0)));
    funcctx->user_state = st;
    TupleDesc tupdesc = CreateTemplateTupleDesc(3, false);
    TupleDescInitEntry(tupdesc, 1, "tokid", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "alias", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "description", TEXTOID, -1, 0);
    funcctx->tuple_desc = BlessTupleDesc(tupdesc);
    MemoryContextSwitchTo(oldcontext);
}

Datum token_type_nextcall(FunctionCallFrame *fcinfo)
{
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *st = static_cast<TokenTypeListing *>(funcctx->user_state);
    if (st->list != nullptr && st->list[st->cur].id != 0) {
        TokenTypeDescr &row = st->list[st->cur++];
        Datum values[3] = {Int32GetDatum(row.id), PointerGetDatum(cstring_to_text(row.alias)),
                           PointerGetDatum(cstring_to_text(row.description))};
        bool nulls[3] = {false, false, false};
        pfree(row.alias);
        pfree(row.description);
        return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
    }
    if (st->list != nullptr)
        pfree(st->list);
    pfree(st);
    return MultiFuncReturnDone(fcinfo, funcctx);
}

void parse_firstcall(FunctionCallFrame *fcinfo, Oid prsid, text *txt)
{
    MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
    MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_context);
    auto *st = static_cast<TokenListing *>(palloc0(sizeof(TokenListing)));
    TSParserCacheRecord *prs = lookup_ts_parser_cache(prsid);
    TupleDesc tupdesc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(tupdesc, 1, "tokid", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "token", TEXTOID, -1, 0);
    funcctx->tuple_desc = BlessTupleDesc(tupdesc);
    auto textlen = (int32) VARSIZE_ANY_EXHDR(txt);
    char *copy = static_cast<char *>(palloc((Size) textlen + 1));
    memcpy(copy, VARDATA_ANY(txt), (size_t) textlen);
    copy[textlen] = '\0';
    /* A first block about the size a text of ordinary words needs: some 24 bytes of rows per byte of text. */
    Size first_size = Min(Max((Size) textlen * 24, (Size) 1024), (Size) 1024 * 1024);
    Datum prsdata = FunctionCall2(&prs->start, PointerGetDatum(copy), Int32GetDatum(textlen));
    char *lex = nullptr;
    int llen = 0;
    int type;
    while ((type = parser_next_token(prs, prsdata, &lex, &llen)) > 0) {
        Size rowlen = MAXALIGN(heap_int4_text_tuple_length(llen));
        auto *row = reinterpret_cast<HeapTupleHeader>(row_room(st, rowlen, first_size));
        heap_fill_int4_text_tuple(funcctx->tuple_desc, row, type, lex, llen);
    }
    FunctionCall1(&prs->end, prsdata);
    pfree(copy);
    st->cur = st->first;
    st->offset = 0;
    funcctx->user_state = st;
    MemoryContextSwitchTo(oldcontext);
}

Datum parse_nextcall(FunctionCallFrame *fcinfo)
{
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *st = static_cast<TokenListing *>(funcctx->user_state);
    if (st->cur != nullptr) {
        /* The row lives until the end of the set, as the protocol's caller needs it only until the next call. */
        auto *row = reinterpret_cast<HeapTupleHeader>(st->cur->rows() + st->offset);
        st->offset += MAXALIGN(VARSIZE(row));
        if (st->offset >= st->cur->used) {
            st->cur = st->cur->next;
            st->offset = 0;
        }
        funcctx->call_count++;
        ((SetResultInfo *) fcinfo->result_info)->isDone = ExprMultipleResult;
        return PointerGetDatum(row);
    }
    for (RowBlock *block = st->first; block != nullptr;) {
        RowBlock *next = block->next;
        pfree(block);
        block = next;
    }
    pfree(st);
    return MultiFuncReturnDone(fcinfo, funcctx);
}

Oid parser_by_name(Datum name)
{
    return get_ts_parser_oid(textToQualifiedNameList(DatumGetTextPP(name)), false);
}

} // namespace

Datum ts_token_type_byid(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr)
        token_type_firstcall(fcinfo, QX_GETARG_OID(0));
    return token_type_nextcall(fcinfo);
}

Datum ts_token_type_byname(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr)
        token_type_firstcall(fcinfo, parser_by_name(QX_GETARG_DATUM(0)));
    return token_type_nextcall(fcinfo);
}

Datum ts_parse_byid(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr)
        parse_firstcall(fcinfo, QX_GETARG_OID(0), DatumGetTextPP(QX_GETARG_DATUM(1)));
    return parse_nextcall(fcinfo);
}

Datum ts_parse_byname(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr)
        parse_firstcall(fcinfo, parser_by_name(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)));
    return parse_nextcall(fcinfo);
}

/* ---- headlines ---- */

Datum ts_headline_byid_opt(QX_FUNCTION_ARGS)
{
    Oid cfgId = QX_GETARG_OID(0);
    text *in = DatumGetTextPP(QX_GETARG_DATUM(1));
    TSQuery query = QX_GETARG_TSQUERY(2);
    text *opt = (QX_NARGS() > 3 && !QX_ARGISNULL(3)) ? DatumGetTextPP(QX_GETARG_DATUM(3)) : nullptr;

    TSConfigCacheRecord *cfg = lookup_ts_config_cache(cfgId);
    TSParserCacheRecord *prsobj = lookup_ts_parser_cache(cfg->parser_id);
    if (!OidIsValid(prsobj->headline_fn_id))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("text search parser does not support headline creation")));

    HeadlineText prs{};
    prs.capacity = 32;
    prs.words = static_cast<HeadlineWord *>(palloc(sizeof(HeadlineWord) * (Size) prs.capacity));
    hlparsetext(cfgId, &prs, query, VARDATA_ANY(in), (int) VARSIZE_ANY_EXHDR(in));
    List *prsoptions = opt != nullptr ? deserialize_deflist(PointerGetDatum(opt)) : NIL;
    FunctionCall3(&prsobj->headline, PointerGetDatum(&prs), PointerGetDatum(prsoptions), PointerGetDatum(query));
    text *out = generateHeadline(&prs);
    pfree(prs.words);
    pfree(prs.start_sel);
    pfree(prs.stop_sel);
    QX_RETURN_POINTER(out);
}

Datum ts_headline_byid(QX_FUNCTION_ARGS)
{
    QX_RETURN_DATUM(DirectFunctionCall3(ts_headline_byid_opt, QX_GETARG_DATUM(0), QX_GETARG_DATUM(1),
                                        QX_GETARG_DATUM(2)));
}

Datum ts_headline(QX_FUNCTION_ARGS)
{
    QX_RETURN_DATUM(DirectFunctionCall3(ts_headline_byid_opt, ObjectIdGetDatum(getTSCurrentConfig(true)),
                                        QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
}

Datum ts_headline_opt(QX_FUNCTION_ARGS)
{
    QX_RETURN_DATUM(DirectFunctionCall4Coll(ts_headline_byid_opt, InvalidOid, ObjectIdGetDatum(getTSCurrentConfig(true)),
                                        QX_GETARG_DATUM(0), QX_GETARG_DATUM(1), QX_GETARG_DATUM(2)));
}
