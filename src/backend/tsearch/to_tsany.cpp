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
#include "utils/memutils.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <algorithm>

namespace {

TSVector build_tsvector(const ParsedDoc *prs, MemoryContext result_cxt);
TSVector empty_tsvector();

TSVector document_of(Oid cfgId, text *in)
{
    /*
     * The words, the parser's state and the pipeline's live in a context of
     * their own, as are the build's working arrays, dropped in one go once
     * the document is made: a free per word cost more than the build.
     */
    MemoryContext caller = CurrentMemoryContext;
    MemoryContext words_cxt = AllocSetContextCreate(caller, "document words", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(words_cxt);
    ParsedDoc prs;
    int len = (int) VARSIZE_ANY_EXHDR(in);
    prs.capacity = len / 6 > 0 ? len / 6 : 2;
    prs.count = 0;
    prs.pos = 0;
    prs.words = static_cast<DocWord *>(palloc(sizeof(DocWord) * (Size) prs.capacity));
    parsetext(cfgId, &prs, VARDATA_ANY(in), len);
    TSVector doc = prs.count > 0 ? build_tsvector(&prs, caller) : nullptr;
    MemoryContextSwitchTo(caller);
    MemoryContextDelete(words_cxt);
    if (doc == nullptr)
        doc = empty_tsvector();
    return doc;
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
                    pushOperator(state, OPER_AND);
                cnt++;
                count++;
            }
            if (cntvar)
                pushOperator(state, OPER_OR);
            cntvar++;
        }
        if (cntpos)
            pushOperator(state, OPER_AND);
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

inline uint64 load_be32(const unsigned char *p)
{
    uint32 v;
    memcpy(&v, p, sizeof(v));
    return __builtin_bswap32(v);
}

/*
 * The key of a word of len bytes: its first min(len, 8) bytes big-endian,
 * zero-padded. From four bytes on, two loads of four that may overlap; one
 * to three bytes take the first, middle and last byte. An overlapping byte
 * lands on the same place from both reads, and nothing past the word is read.
 */
inline uint64 prefix_of(const char *word, int len)
{
    const auto *b = reinterpret_cast<const unsigned char *>(word);
    if (len >= 8)
        return (load_be32(b) << 32) | load_be32(b + 4);
    if (len >= 4)
        return (load_be32(b) << 32) | (load_be32(b + len - 4) << (8 * (8 - len)));
    if (len == 0)
        return 0;
    int mid = len >> 1;
    return (uint64(b[0]) << 56) | (uint64(b[mid]) << (56 - 8 * mid)) | (uint64(b[len - 1]) << (56 - 8 * (len - 1)));
}

/* Words by their bytes (a prefix first), then position: a total order up to entries that merge into one. */
void sort_words(const DocWord *words, WordKey *keys, int count)
{
    for (int i = 0; i < count; i++)
        keys[i] = {prefix_of(words[i].word, words[i].len), uint32(i), words[i].len, words[i].pos};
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

namespace {

uint64 word_prefix(const DocWord &w) { return prefix_of(w.word, w.len); }

/* The lexemes of a document: their words in order, and the positions each keeps. */
struct LexemeRuns {
    int nlex;
    int *word;          /* per lexeme, the index of one of its words */
    int *npos;          /* per lexeme, the positions it keeps */
    uint16 *positions;  /* the lexemes' kept positions one after the other */
};

/*
 * Appends newpos to the lexeme's positions under the limits: a repeated
 * position once, at most MAXNUMPOS - 1 of them, none after the largest.
 */
inline void keep_position(int &n, uint16 *positions, int &nkept, uint16 newpos)
{
    uint16 last = positions[nkept - 1];
    if (n < MAXNUMPOS - 1 && last != MAXENTRYPOS - 1 && last != newpos) {
        positions[nkept++] = newpos;
        n++;
    }
}

/* Sorts every word with its position and merges runs of equal words: serves words in any order. */
void runs_by_sorting(const DocWord *words, int count, LexemeRuns *out)
{
    WordKey *keys = static_cast<WordKey *>(palloc(sizeof(WordKey) * (Size) Max(count, 1)));
    sort_words(words, keys, count);
    int nlex = 0, nkept = 0;
    for (int i = 0; i < count; i++) {
        const WordKey &k = keys[i];
        uint16 newpos = (uint16) LIMITPOS(k.pos);
        if (nlex > 0) {
            const DocWord &head = words[out->word[nlex - 1]];
            if (head.len == k.len && word_prefix(head) == k.prefix &&
                (k.len <= 8 || memcmp(head.word + 8, words[k.index].word + 8, k.len - 8) == 0)) {
                keep_position(out->npos[nlex - 1], out->positions, nkept, newpos);
                continue;
            }
        }
        out->word[nlex] = (int) k.index;
        out->npos[nlex] = 1;
        nlex++;
        out->positions[nkept++] = newpos;
    }
    out->nlex = nlex;
}

/*
 * The same runs for words whose positions never decrease (as the parser
 * hands them out): equal words are grouped by a hash table in the order they
 * came, which is already the order of their positions, and only one word
 * per lexeme is sorted. False, having done nothing, when a position goes back.
 */
bool runs_by_hashing(const DocWord *words, int count, LexemeRuns *out)
{
    for (int i = 1; i < count; i++)
        if (words[i].pos < words[i - 1].pos)
            return false;
    int bits = 4;
    while ((1 << bits) < 2 * count)
        bits++;
    int nslots = 1 << bits;
    int *slots = static_cast<int *>(palloc(sizeof(int) * (Size) nslots));
    memset(slots, 0xff, sizeof(int) * (Size) nslots);
    WordKey *keys = static_cast<WordKey *>(palloc(sizeof(WordKey) * (Size) count));
    int *next = static_cast<int *>(palloc(sizeof(int) * (Size) count)); /* the lexeme's next word, or -1 */
    int *last = static_cast<int *>(palloc(sizeof(int) * (Size) count)); /* per lexeme, its last word so far */
    int nlex = 0;
    for (int i = 0; i < count; i++) {
        const DocWord &w = words[i];
        uint64 prefix = word_prefix(w);
        uint64 h = (prefix ^ w.len) * 0x9E3779B97F4A7C15ULL;
        for (int k = 8; k < w.len; k++)
            h = (h ^ (unsigned char) w.word[k]) * 0x100000001B3ULL;
        uint32 slot = (uint32) (h >> (64 - bits));
        next[i] = -1;
        for (;;) {
            int l = slots[slot];
            if (l < 0) {
                slots[slot] = nlex;
                keys[nlex] = {prefix, uint32(i), w.len, 0};
                last[nlex] = i;
                nlex++;
                break;
            }
            const WordKey &k = keys[l];
            if (k.prefix == prefix && k.len == w.len &&
                (w.len <= 8 || memcmp(words[k.index].word + 8, w.word + 8, w.len - 8) == 0)) {
                next[last[l]] = i;
                last[l] = i;
                break;
            }
            slot = (slot + 1) & (uint32) (nslots - 1);
        }
    }
    /* Distinct words: the order of their bytes alone decides. */
    WordKey *sorted = static_cast<WordKey *>(palloc(sizeof(WordKey) * (Size) nlex));
    DocWord *heads = static_cast<DocWord *>(palloc(sizeof(DocWord) * (Size) nlex));
    for (int l = 0; l < nlex; l++)
        heads[l] = words[keys[l].index];
    sort_words(heads, sorted, nlex);
    int nkept = 0;
    for (int l = 0; l < nlex; l++) {
        int i = (int) keys[sorted[l].index].index;
        out->word[l] = i;
        out->npos[l] = 1;
        out->positions[nkept++] = (uint16) LIMITPOS(words[i].pos);
        for (i = next[i]; i >= 0; i = next[i])
            keep_position(out->npos[l], out->positions, nkept, (uint16) LIMITPOS(words[i].pos));
    }
    out->nlex = nlex;
    return true;
}

} // namespace

namespace {

/*
 * The document of prs's words, which stay as they are, made in result_cxt.
 * Its working arrays are left in the current context, which the caller
 * drops as a whole: a free of each cost more than the build.
 */
TSVector build_tsvector(const ParsedDoc *prs, MemoryContext result_cxt)
{
    int count = prs->count;
    const DocWord *words = prs->words;

    /*
     * One lexeme per distinct word, in byte order, with its positions
     * ascending (see keep_position for which ones it keeps).
     */
    LexemeRuns runs;
    runs.word = static_cast<int *>(palloc(sizeof(int) * (Size) Max(count, 1)));
    runs.npos = static_cast<int *>(palloc(sizeof(int) * (Size) Max(count, 1)));
    runs.positions = static_cast<uint16 *>(palloc(sizeof(uint16) * (Size) Max(count, 1)));
    if (count == 0 || !runs_by_hashing(words, count, &runs))
        runs_by_sorting(words, count, &runs);
    int nlex = runs.nlex;
    int lenstr = 0;
    for (int l = 0; l < nlex; l++) {
        lenstr += words[runs.word[l]].len;
        lenstr = SHORTALIGN(lenstr);
        lenstr += (int) sizeof(uint16) + (int) sizeof(uint16) * runs.npos[l];
    }
    if (lenstr > MAXSTRPOS)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("string is too long for tsvector (%d bytes, max %d bytes)", lenstr, MAXSTRPOS)));

    Size totallen = CALCDATASIZE(nlex, lenstr);
    auto *in = static_cast<TSVector>(MemoryContextAllocZero(result_cxt, totallen));
    SET_VARSIZE(in, totallen);
    in->size = nlex;
    WordEntry *ptr = ARRPTR(in);
    char *str = STRPTR(in);
    int stroff = 0;
    const uint16 *pos = runs.positions;
    for (int l = 0; l < nlex; l++, ptr++) {
        const DocWord &w = words[runs.word[l]];
        ptr->len = w.len;
        ptr->pos = (uint32) stroff;
        memcpy(str + stroff, w.word, w.len);
        stroff += w.len;
        ptr->haspos = 1;
        stroff = SHORTALIGN(stroff);
        uint16 n = (uint16) runs.npos[l];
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
    return in;
}

TSVector empty_tsvector()
{
    auto *out = static_cast<TSVector>(palloc0(CALCDATASIZE(0, 0)));
    SET_VARSIZE(out, CALCDATASIZE(0, 0));
    return out;
}

} // namespace

TSVector make_tsvector(ParsedDoc *prs)
{
    MemoryContext caller = CurrentMemoryContext;
    MemoryContext scratch = AllocSetContextCreate(caller, "document build", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(scratch);
    TSVector in = build_tsvector(prs, caller);
    MemoryContextSwitchTo(caller);
    MemoryContextDelete(scratch);
    for (int i = 0; i < prs->count; i++)
        pfree(prs->words[i].word);
    pfree(prs->words);
    return in;
}

TSVector parsed_document(ParsedDoc *prs)
{
    if (prs->count > 0)
        return make_tsvector(prs);
    pfree(prs->words);
    return empty_tsvector();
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
