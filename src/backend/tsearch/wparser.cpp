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
 * A token while the text is parsed: its place in the listing's copy of the
 * text; then its whole result row, made with the others in a few large
 * blocks, so that a call returns a row without forming, allocating or copying.
 */
struct ParsedToken {
    int type;
    int len;
    const char *start;
    HeapTupleHeader row;
};

struct TokenListing {
    int cur;
    int len;
    ParsedToken *list; /* the rows' blocks go with the set's memory context */
};

void token_type_firstcall(FunctionCallFrame *fcinfo, Oid prsid)
{
    MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
    MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_context);
    auto *st = static_cast<TokenTypeListing *>(palloc0(sizeof(TokenTypeListing)));
    TSParserCacheRecord *prs = lookup_ts_parser_cache(prsid);
    if (!OidIsValid(prs->lextype_fn_id))
        elog(ERROR, "method lextype isn't defined for text search parser %u", prsid);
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
    st->len = 16;
    st->list = static_cast<ParsedToken *>(palloc(sizeof(ParsedToken) * (Size) st->len));
    TSParserCacheRecord *prs = lookup_ts_parser_cache(prsid);
    auto textlen = (int32) VARSIZE_ANY_EXHDR(txt);
    char *copy = static_cast<char *>(palloc((Size) textlen + 1));
    memcpy(copy, VARDATA_ANY(txt), (size_t) textlen);
    copy[textlen] = '\0';
    Datum prsdata = FunctionCall2(&prs->start, PointerGetDatum(copy), Int32GetDatum(textlen));
    char *lex = nullptr;
    int llen = 0;
    int type;
    while ((type = parser_next_token(prs, prsdata, &lex, &llen)) > 0) {
        if (st->cur >= st->len) {
            st->len *= 2;
            st->list = static_cast<ParsedToken *>(repalloc(st->list, sizeof(ParsedToken) * (Size) st->len));
        }
        st->list[st->cur] = {type, llen, lex, nullptr};
        st->cur++;
    }
    FunctionCall1(&prs->end, prsdata);
    st->len = st->cur;
    st->cur = 0;
    TupleDesc tupdesc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(tupdesc, 1, "tokid", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "token", TEXTOID, -1, 0);
    funcctx->tuple_desc = BlessTupleDesc(tupdesc);
    /*
     * The rows are the bytes heap_form_tuple makes of (type, token text),
     * in blocks of at most row_block bytes (or one larger row), so that a
     * text of very many tokens needs no allocation past the limit.
     */
    constexpr Size row_block = (Size) 1024 * 1024;
    for (int i = 0; i < st->len;) {
        int end = i;
        Size area = 0;
        do {
            area += MAXALIGN(heap_int4_text_tuple_length(st->list[end].len));
            end++;
        } while (end < st->len && area + MAXALIGN(heap_int4_text_tuple_length(st->list[end].len)) <= row_block);
        char *next = static_cast<char *>(palloc(area));
        for (; i < end; i++) {
            ParsedToken &t = st->list[i];
            t.row = reinterpret_cast<HeapTupleHeader>(next);
            heap_fill_int4_text_tuple(funcctx->tuple_desc, t.row, t.type, t.start, t.len);
            next += MAXALIGN(heap_int4_text_tuple_length(t.len));
        }
    }
    pfree(copy);
    funcctx->user_state = st;
    MemoryContextSwitchTo(oldcontext);
}

Datum parse_nextcall(FunctionCallFrame *fcinfo)
{
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *st = static_cast<TokenListing *>(funcctx->user_state);
    if (st->cur < st->len) {
        /* The row lives until the end of the set, as the protocol's caller needs it only until the next call. */
        HeapTupleHeader row = st->list[st->cur++].row;
        funcctx->call_count++;
        ((SetResultInfo *) fcinfo->result_info)->isDone = ExprMultipleResult;
        return PointerGetDatum(row);
    }
    pfree(st->list);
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
