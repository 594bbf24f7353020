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
        uint16 pos = prs.words[count].pos;
        int cntvar = 0;
        while (count < prs.count && pos == prs.words[count].pos) {
            uint16 variant = prs.words[count].variant;
            int cnt = 0;
            while (count < prs.count && pos == prs.words[count].pos && variant == prs.words[count].variant) {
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

namespace {

/*
 * A word of the document by its first eight bytes, read big-endian and padded
 * with zeros: the keys order words as their bytes do up to there (a shorter
 * word, zero-padded, first), so only keys equal in that word look further.
 */
struct WordKey {
    uint64 prefix;
    uint32 index;
    uint16 len;
    uint16 pos;
};

/* Words by their bytes (a prefix first), then position: a total order up to entries that merge into one. */
void sort_words(const DocWord *words, WordKey *keys, int count)
{
    for (int i = 0; i < count; i++) {
        const auto *w = reinterpret_cast<const unsigned char *>(words[i].word);
        int n = std::min<int>(words[i].len, 8);
        uint64 prefix = 0;
        for (int k = 0; k < n; k++)
            prefix |= uint64(w[k]) << (56 - 8 * k);
        keys[i] = {prefix, uint32(i), words[i].len, words[i].pos};
    }
    std::sort(keys, keys + count, [words](const WordKey &x, const WordKey &y) {
        if (x.prefix != y.prefix)
            return x.prefix < y.prefix;
        if (x.len > 8 && y.len > 8) {
            /* Words are short: a byte loop beats the library call. */
            const auto *p = reinterpret_cast<const unsigned char *>(words[x.index].word);
            const auto *q = reinterpret_cast<const unsigned char *>(words[y.index].word);
            int n = std::min(x.len, y.len);
            for (int i = 8; i < n; i++)
                if (p[i] != q[i])
                    return p[i] < q[i];
        }
        if (x.len != y.len)
            return x.len < y.len;
        return x.pos < y.pos;
    });
}

} // namespace

TSVector make_tsvector(ParsedDoc *prs)
{
    int count = prs->count;
    DocWord *words = prs->words;
    WordKey *keys = static_cast<WordKey *>(palloc(sizeof(WordKey) * (Size) Max(count, 1)));
    sort_words(words, keys, count);

    /*
     * One lexeme per run of equal words, in key order, with the run's
     * positions ascending: a repeated position once, at most MAXNUMPOS - 1 of
     * them, none after the largest one kept. first[] marks where a lexeme
     * starts; positions[] holds each lexeme's kept positions in order.
     */
    uint16 *positions = static_cast<uint16 *>(palloc(sizeof(uint16) * (Size) Max(count, 1)));
    int *first = static_cast<int *>(palloc(sizeof(int) * (Size) (count + 1)));
    int *npos = static_cast<int *>(palloc(sizeof(int) * (Size) Max(count, 1)));
    int nlex = 0, nkept = 0, lenstr = 0;
    for (int i = 0; i < count; i++) {
        const WordKey &k = keys[i];
        uint16 newpos = (uint16) LIMITPOS(k.pos);
        if (nlex > 0) {
            const WordKey &head = keys[first[nlex - 1]];
            if (head.len == k.len && head.prefix == k.prefix &&
                (k.len <= 8 || memcmp(words[head.index].word + 8, words[k.index].word + 8, k.len - 8) == 0)) {
                int &n = npos[nlex - 1];
                uint16 last = positions[nkept - 1];
                if (n < MAXNUMPOS - 1 && last != MAXENTRYPOS - 1 && last != newpos) {
                    positions[nkept++] = newpos;
                    n++;
                }
                continue;
            }
            lenstr += (int) sizeof(uint16) + (int) sizeof(uint16) * npos[nlex - 1];
        }
        first[nlex] = i;
        npos[nlex] = 1;
        nlex++;
        positions[nkept++] = newpos;
        lenstr += k.len;
        lenstr = SHORTALIGN(lenstr);
    }
    if (nlex > 0)
        lenstr += (int) sizeof(uint16) + (int) sizeof(uint16) * npos[nlex - 1];
    if (lenstr > MAXSTRPOS)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("string is too long for tsvector (%d bytes, max %d bytes)", lenstr, MAXSTRPOS)));

    Size totallen = CALCDATASIZE(nlex, lenstr);
    auto *in = static_cast<TSVector>(palloc0(totallen));
    SET_VARSIZE(in, totallen);
    in->size = nlex;
    WordEntry *ptr = ARRPTR(in);
    char *str = STRPTR(in);
    int stroff = 0;
    const uint16 *pos = positions;
    for (int l = 0; l < nlex; l++, ptr++) {
        const WordKey &k = keys[first[l]];
        ptr->len = k.len;
        ptr->pos = (uint32) stroff;
        memcpy(str + stroff, words[k.index].word, k.len);
        stroff += k.len;
        ptr->haspos = 1;
        stroff = SHORTALIGN(stroff);
        uint16 n = (uint16) npos[l];
        memcpy(str + stroff, &n, sizeof(uint16));
        auto *wptr = reinterpret_cast<WordEntryPos *>(str + stroff + sizeof(uint16));
        for (int j = 0; j < n; j++) {
            WordEntryPos p = 0;
            WEP_SETWEIGHT(p, 0);
            WEP_SETPOS(p, pos[j]);
            memcpy(&wptr[j], &p, sizeof(WordEntryPos));
        }
        pos += n;
        stroff += (int) sizeof(uint16) * (n + 1);
    }
    for (int i = 0; i < count; i++)
        pfree(words[i].word);
    pfree(npos);
    pfree(first);
    pfree(positions);
    pfree(keys);
    pfree(words);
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
