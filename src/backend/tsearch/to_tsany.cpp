/*
 * Documents and queries from text through a configuration, and the text
 * forms of the match operator.
 */
#include "corvex.h"

#include "port/qsort.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <algorithm>

namespace {

void single_pos(DocWord &w)
{
    uint16 p = (uint16) LIMITPOS(w.pos.pos);
    w.pos_alloc = 2;
    w.pos.apos = static_cast<uint16 *>(palloc(sizeof(uint16) * 2));
    w.pos.apos[0] = 1;
    w.pos.apos[1] = p;
}

int uniqueWORD(DocWord *a, int l)
{
    if (l == 1) {
        single_pos(a[0]);
        return 1;
    }
    /*
     * Words by their bytes (a prefix first), then position: a total order up
     * to entries that merge into one, so the result does not depend on the
     * sort; the inlined comparison saves a call per step.
     */
    std::sort(a, a + l, [](const DocWord &x, const DocWord &y) {
        /* Words are short: a byte loop beats the library call. */
        const auto *a = reinterpret_cast<const unsigned char *>(x.word);
        const auto *b = reinterpret_cast<const unsigned char *>(y.word);
        int n = std::min(x.len, y.len);
        for (int i = 0; i < n; i++)
            if (a[i] != b[i])
                return a[i] < b[i];
        if (x.len != y.len)
            return x.len < y.len;
        return x.pos.pos < y.pos.pos;
    });
    DocWord *res = a;
    single_pos(*res);
    for (DocWord *ptr = a + 1; ptr - a < l; ptr++) {
        if (ptr->len != res->len || memcmp(ptr->word, res->word, res->len) != 0) {
            res++;
            *res = *ptr;
            single_pos(*res);
            continue;
        }
        pfree(ptr->word);
        uint16 *apos = res->pos.apos;
        uint16 newpos = (uint16) LIMITPOS(ptr->pos.pos);
        if (apos[0] < MAXNUMPOS - 1 && apos[apos[0]] != MAXENTRYPOS - 1 && apos[apos[0]] != newpos) {
            if ((uint32) apos[0] + 1 >= res->pos_alloc) {
                res->pos_alloc *= 2;
                res->pos.apos = apos = static_cast<uint16 *>(repalloc(apos, sizeof(uint16) * res->pos_alloc));
            }
            apos[0]++;
            apos[apos[0]] = newpos;
        }
    }
    return (int) (res - a) + 1;
}

TSVector document_of(Oid cfgId, text *in)
{
    ParsedDoc prs;
    int len = (int) VARSIZE_ANY_EXHDR(in);
    prs.capacity = len / 6 > 0 ? len / 6 : 2;
    prs.count = 0;
    prs.pos = 0;
    prs.words = static_cast<DocWord *>(palloc(sizeof(DocWord) * (Size) prs.capacity));
    parsetext(cfgId, &prs, VARDATA_ANY(in), len);
    return parsed_document(&prs);
}

/* Pushes the lexemes of one query operand: variants ANDed inside, ORed per position, positions ANDed. */
void pushval_morph(Datum opaque, TSQueryParserState state, char *strval, int lenval, int16 weight, bool prefix)
{
    ParsedDoc prs;
    prs.capacity = 4;
    prs.count = 0;
    prs.pos = 0;
    prs.words = static_cast<DocWord *>(palloc(sizeof(DocWord) * (Size) prs.capacity));
    parsetext(DatumGetObjectId(opaque), &prs, strval, lenval);
    if (prs.count == 0) {
        pushStop(state);
        pfree(prs.words);
        return;
    }
    int count = 0;
    int cntpos = 0;
    while (count < prs.count) {
        uint16 pos = prs.words[count].pos.pos;
        int cntvar = 0;
        while (count < prs.count && pos == prs.words[count].pos.pos) {
            uint16 variant = prs.words[count].variant;
            int cnt = 0;
            while (count < prs.count && pos == prs.words[count].pos.pos && variant == prs.words[count].variant) {
                DocWord &w = prs.words[count];
                pushValue(state, w.word, w.len, weight, prefix || (w.flags & LEX_PREFIX) != 0);
                pfree(w.word);
                if (cnt)
                    pushOperator(state, OP_AND);
                cnt++;
                count++;
            }
            if (cntvar)
                pushOperator(state, OP_OR);
            cntvar++;
        }
        if (cntpos)
            pushOperator(state, OP_AND);
        cntpos++;
    }
    pfree(prs.words);
}

TSQuery query_of(Oid cfgId, text *in, bool isplain)
{
    char *buf = text_to_cstring(in);
    TSQuery query = parse_tsquery(buf, pushval_morph, ObjectIdGetDatum(cfgId), isplain);
    pfree(buf);
    if (query->size == 0)
        return query;
    int32 len;
    QueryItem *res = clean_fakeval(GETQUERY(query), &len);
    if (res == nullptr) {
        SET_VARSIZE(query, HDRSIZETQ);
        query->size = 0;
        return query;
    }
    memcpy(GETQUERY(query), res, (size_t) len * sizeof(QueryItem));
    if (len != query->size) {
        char *oldoperand = GETOPERAND(query);
        int32 lenoperand = (int32) VARSIZE(query) - (int32) (oldoperand - (char *) query);
        int removed = query->size - len;
        query->size = len;
        memmove(GETOPERAND(query), oldoperand, (size_t) lenoperand);
        SET_VARSIZE(query, VARSIZE(query) - (uint32) removed * sizeof(QueryItem));
    }
    pfree(res);
    return query;
}

} // namespace

TSVector make_tsvector(ParsedDoc *prs)
{
    prs->count = uniqueWORD(prs->words, prs->count);
    int lenstr = 0;
    for (int i = 0; i < prs->count; i++) {
        lenstr += prs->words[i].len;
        lenstr = SHORTALIGN(lenstr);
        lenstr += (int) sizeof(uint16) + (int) sizeof(uint16) * prs->words[i].pos.apos[0];
    }
    if (lenstr > MAXSTRPOS)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("string is too long for tsvector (%d bytes, max %d bytes)", lenstr, MAXSTRPOS)));
    Size totallen = CALCDATASIZE(prs->count, lenstr);
    auto *in = static_cast<TSVector>(palloc0(totallen));
    SET_VARSIZE(in, totallen);
    in->size = prs->count;
    WordEntry *ptr = ARRPTR(in);
    char *str = STRPTR(in);
    int stroff = 0;
    for (int i = 0; i < prs->count; i++, ptr++) {
        DocWord &w = prs->words[i];
        ptr->len = w.len;
        ptr->pos = (uint32) stroff;
        memcpy(str + stroff, w.word, w.len);
        stroff += w.len;
        pfree(w.word);
        ptr->haspos = 1;
        stroff = SHORTALIGN(stroff);
        uint16 npos = w.pos.apos[0];
        memcpy(str + stroff, &npos, sizeof(uint16));
        auto *wptr = reinterpret_cast<WordEntryPos *>(str + stroff + sizeof(uint16));
        for (int k = 0; k < npos; k++) {
            WordEntryPos p = 0;
            WEP_SETWEIGHT(p, 0);
            WEP_SETPOS(p, w.pos.apos[k + 1]);
            memcpy(&wptr[k], &p, sizeof(WordEntryPos));
        }
        stroff += (int) sizeof(uint16) * (npos + 1);
        pfree(w.pos.apos);
    }
    pfree(prs->words);
    return in;
}

TSVector parsed_document(ParsedDoc *prs)
{
    if (prs->count > 0)
        return make_tsvector(prs);
    pfree(prs->words);
    auto *out = static_cast<TSVector>(palloc0(CALCDATASIZE(0, 0)));
    SET_VARSIZE(out, CALCDATASIZE(0, 0));
    return out;
}

Datum get_current_ts_config(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_OID(getTSCurrentConfig(true));
}

Datum to_tsvector_byid(QX_FUNCTION_ARGS)
{
    Oid cfgId = QX_GETARG_OID(0);
    QX_RETURN_POINTER(document_of(cfgId, DatumGetTextPP(QX_GETARG_DATUM(1))));
}

Datum to_tsvector(QX_FUNCTION_ARGS)
{
    QX_RETURN_DATUM(DirectFunctionCall2(to_tsvector_byid, ObjectIdGetDatum(getTSCurrentConfig(true)),
                                        QX_GETARG_DATUM(0)));
}

Datum to_tsquery_byid(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(query_of(QX_GETARG_OID(0), DatumGetTextPP(QX_GETARG_DATUM(1)), false));
}

Datum to_tsquery(QX_FUNCTION_ARGS)
{
    QX_RETURN_DATUM(DirectFunctionCall2(to_tsquery_byid, ObjectIdGetDatum(getTSCurrentConfig(true)),
                                        QX_GETARG_DATUM(0)));
}

Datum plainto_tsquery_byid(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(query_of(QX_GETARG_OID(0), DatumGetTextPP(QX_GETARG_DATUM(1)), true));
}

Datum plainto_tsquery(QX_FUNCTION_ARGS)
{
    QX_RETURN_DATUM(DirectFunctionCall2(plainto_tsquery_byid, ObjectIdGetDatum(getTSCurrentConfig(true)),
                                        QX_GETARG_DATUM(0)));
}

Datum ts_match_tt(QX_FUNCTION_ARGS)
{
    Datum vector = DirectFunctionCall1(to_tsvector, QX_GETARG_DATUM(0));
    Datum query = DirectFunctionCall1(plainto_tsquery, QX_GETARG_DATUM(1));
    Datum res = DirectFunctionCall2(ts_match_vq, vector, query);
    pfree(DatumGetPointer(vector));
    pfree(DatumGetPointer(query));
    QX_RETURN_DATUM(res);
}

Datum ts_match_tq(QX_FUNCTION_ARGS)
{
    Datum vector = DirectFunctionCall1(to_tsvector, QX_GETARG_DATUM(0));
    Datum res = DirectFunctionCall2(ts_match_vq, vector, QX_GETARG_DATUM(1));
    pfree(DatumGetPointer(vector));
    QX_RETURN_DATUM(res);
}
