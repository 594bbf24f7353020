/*
 * The document type: the lexeme order, text input (tokens collected,
 * sorted, merged and laid out in one allocation), text output, and the
 * binary send and receive forms.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "port/qsort.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"

#include <algorithm>

namespace {

/* A token of text input: the entry's offset points into the scratch buffer. */
struct PendingLexeme {
    WordEntry entry;
    // A separately allocated array, or null without positions. uniqueentry may enlarge it, hand it
    // to another entry or free it, and build_tsvector frees what is left.
    WordEntryPos *pos;
    int poslen;
};

/* Sorts by position, keeps the greatest weight of equal positions and at most MAXNUMPOS. */
int uniquePos(WordEntryPos *a, int l)
{
    if (l <= 1)
        return l;
    // The order among equal positions does not matter, because the loop below takes their greatest
    // weight.
    std::sort(a, a + l, [](WordEntryPos x, WordEntryPos y) { return WEP_GETPOS(x) < WEP_GETPOS(y); });
    WordEntryPos *res = a;
    // Compacts in place, with res on the last position kept. 5D, 3A, 5B sorts to 3A followed by
    // both fives and ends as 3A, 5B, returning 2.
    for (WordEntryPos *ptr = a + 1; ptr - a < l; ptr++) {
        if (WEP_GETPOS(*ptr) != WEP_GETPOS(*res)) {
            res++;
            *res = *ptr;
            // The array is full. Since positions are sorted, the ones dropped are the largest.
            if (res - a >= MAXNUMPOS - 1)
                break;
        } else if (WEP_GETWEIGHT(*ptr) > WEP_GETWEIGHT(*res)) {
            WEP_SETWEIGHT(*res, WEP_GETWEIGHT(*ptr));
        }
    }
    return (int) (res + 1 - a);
}

/*
 * Merges equal lexemes (positions united) after sorting; *outbuflen gets
 * the size of the lexeme area the result needs.
 */
int uniqueentry(PendingLexeme *a, int l, const char *buf, int *outbuflen)
{
    // Groups equal lexemes together and also gives the entries the order that the binary search in
    // find_wordentry depends on.
    std::sort(a, a + l, [buf](const PendingLexeme &x, const PendingLexeme &y) {
        return tsCompareString(buf + x.entry.pos, x.entry.len, buf + y.entry.pos, y.entry.len, false) < 0;
    });
    int buflen = 0;
    // Finishes an entry once no further equal lexeme can follow. The size it adds must follow the
    // layout build_tsvector writes: cat with two positions takes 3 bytes, 1 pad byte, 2 for the
    // count and 4 for the positions, 10 in all.
    auto close = [&](PendingLexeme *r) {
        if (r->entry.haspos) {
            r->poslen = uniquePos(r->pos, r->poslen);
            buflen = SHORTALIGN(buflen + (int) r->entry.len);
            buflen += (int) sizeof(uint16) + r->poslen * (int) sizeof(WordEntryPos);
        } else {
            buflen += (int) r->entry.len;
        }
    };
    if (l == 0) {
        *outbuflen = 0;
        return 0;
    }
    PendingLexeme *res = a;
    for (PendingLexeme *ptr = a + 1; ptr - a < l; ptr++) {
        // The lengths are compared first, so memcmp looks at two texts of the same length.
        if (ptr->entry.len != res->entry.len ||
            memcmp(buf + ptr->entry.pos, buf + res->entry.pos, ptr->entry.len) != 0) {
            close(res);
            res++;
            *res = *ptr;
        } else if (ptr->entry.haspos) {
            if (res->entry.haspos) {
                // Appends the positions unsorted; close sorts them and removes duplicates once the
                // whole group is together.
                res->pos = (WordEntryPos *) repalloc(res->pos,
                                                     sizeof(WordEntryPos) * (Size) (res->poslen + ptr->poslen));
                memcpy(res->pos + res->poslen, ptr->pos, sizeof(WordEntryPos) * (Size) ptr->poslen);
                res->poslen += ptr->poslen;
                pfree(ptr->pos);
            } else {
                res->entry.haspos = 1;
                // Takes over the array instead of copying it, so it must not be freed here.
                res->pos = ptr->pos;
                res->poslen = ptr->poslen;
            }
        }
    }
    // The loop closes an entry when the next lexeme differs, which leaves the last one open.
    close(res);
    *outbuflen = buflen;
    return (int) (res + 1 - a);
}

/*
 * The document of the pending lexemes (their texts in buf): sorted, equal
 * lexemes merged, positions normalised, in one allocation.
 */
TSVector build_tsvector(PendingLexeme *arr, int len, const char *tmpbuf, const char *routine = __builtin_FUNCTION())
{
    // Stays 0 for an empty document, which is then just a header with no entries.
    int buflen = 0;
    if (len > 0)
        len = uniqueentry(arr, len, tmpbuf, &buflen);
    // Checked after merging, so repeated words in the input do not count against the limit, and
    // before anything is allocated. routine defaults to the calling function, under whose name the
    // error is reported.
    if (buflen > MAXSTRPOS)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("string is too long for tsvector (%d bytes, max %d bytes)", buflen, MAXSTRPOS)));

    Size totallen = CALCDATASIZE(len, buflen);
    // Zeroed memory makes the pad bytes 0, so equal documents are also equal byte for byte.
    auto in = (TSVector) palloc0(totallen);
    SET_VARSIZE(in, (uint32) totallen);
    // Set before STRPTR is used, since the text area begins after the entries and its place
    // depends on their number.
    in->size = len;
    char *strbuf = STRPTR(in);
    int stroff = 0;
    for (int i = 0; i < len; i++) {
        memcpy(strbuf + stroff, tmpbuf + arr[i].entry.pos, arr[i].entry.len);
        // Until here the offset pointed into the scratch buffer; from now on it is relative to the
        // text area of the result. The text therefore has to be copied first.
        arr[i].entry.pos = (uint32) stroff;
        stroff += (int) arr[i].entry.len;
        if (arr[i].entry.haspos) {
            // The count and positions are 16-bit values and must start at an even offset. A lexeme
            // without positions gets no padding, so the next one follows directly.
            stroff = SHORTALIGN(stroff);
            uint16 npos = (uint16) arr[i].poslen;
            memcpy(strbuf + stroff, &npos, sizeof(uint16));
            stroff += (int) sizeof(uint16);
            memcpy(strbuf + stroff, arr[i].pos, (size_t) arr[i].poslen * sizeof(WordEntryPos));
            stroff += arr[i].poslen * (int) sizeof(WordEntryPos);
            pfree(arr[i].pos);
        }
        in->entries[i] = arr[i].entry;
    }
    // Holds as long as this loop and close in uniqueentry count the same bytes; a change to the
    // layout has to be made in both.
    Assert(stroff == buflen);
    return in;
}

/*
 * A received directory out of order: sorted, and a lexeme sent more than
 * once kept once with the union of its positions, since matching,
 * concatenation, length and comparison all rely on distinct lexemes.
 */
TSVector sort_and_merge(TSVector vec, const char *routine = __builtin_FUNCTION())
{
    auto *arr = (PendingLexeme *) palloc(sizeof(PendingLexeme) * (Size) std::max(vec->size, 1));
    for (int i = 0; i < vec->size; i++) {
        WordEntry *e = &ARRPTR(vec)[i];
        arr[i].entry = *e;
        arr[i].poslen = POSDATALEN(vec, e);
        arr[i].pos = nullptr;
        if (arr[i].poslen > 0) {
            // Positions are copied out because uniqueentry enlarges and frees these arrays, which
            // works only on separate allocations and not on memory inside vec.
            arr[i].pos = (WordEntryPos *) palloc(sizeof(WordEntryPos) * (Size) arr[i].poslen);
            memcpy(arr[i].pos, POSDATAPTR(vec, e), sizeof(WordEntryPos) * (Size) arr[i].poslen);
        }
    }
    // Reads the lexeme texts straight from vec, so vec can be freed only afterwards. The caller
    // must go on with the returned pointer.
    TSVector result = build_tsvector(arr, vec->size, STRPTR(vec), routine);
    pfree(arr);
    pfree(vec);
    return result;
}

/* Reads n bytes of the message, refusing a message that holds fewer. */
void need_bytes(StringInfo buf, int n, const char *routine = __builtin_FUNCTION())
{
    // Just a check, the cursor stays where it is. Subtracting from the length instead of adding n
    // to the cursor avoids an overflow with a large n.
    if (n < 0 || buf->len - buf->cursor < n)
        elog_as(routine, ERROR, "invalid tsvector: message too short");
}

/* The NUL-terminated string at the cursor, refusing one whose NUL is missing. */
const char *need_string(StringInfo buf, const char *routine = __builtin_FUNCTION())
{
    // The search for the NUL is limited to the rest of the message, so a missing terminator is
    // noticed before the string is read.
    if (buf->cursor >= buf->len || memchr(buf->data + buf->cursor, '\0', (size_t) (buf->len - buf->cursor)) == nullptr)
        elog_as(routine, ERROR, "invalid tsvector: message too short");
    return zq_getmsgstring(buf);
}

} // namespace

// Compares bytes, and on a tie the shorter string comes first; the result is -1, 0 or 1. With
// prefix set, 0 means that b begins with a: cat against cats gives -1 normally and 0 as a prefix.
int32 tsCompareString(const char *a, int lena, const char *b, int lenb, bool prefix)
{
    // An empty prefix matches any string; otherwise the empty string sorts before all others and
    // equals only itself.
    if (lena == 0)
        return prefix ? 0 : (lenb > 0 ? -1 : 0);
    if (lenb == 0)
        return 1;
    int cmp = memcmp(a, b, (size_t) std::min(lena, lenb));
    if (prefix) {
        // The common part is equal but a is longer than b, so b cannot begin with it: cats as a
        // prefix against cat gives 1.
        if (cmp == 0 && lena > lenb)
            cmp = 1;
    } else if (cmp == 0 && lena != lenb) {
        cmp = lena < lenb ? -1 : 1;
    }
    return cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
}

Datum tsvectorin(QX_FUNCTION_ARGS)
{
    char *buf = QX_GETARG_CSTRING(0);
    TSVectorParseState state = init_tsvector_parser(buf, false, false);

    int arrlen = 64;
    auto *arr = (PendingLexeme *) palloc(sizeof(PendingLexeme) * (Size) arrlen);
    int lenbuf = 256;
    // The token texts are gathered here one after another without separators; each entry's offset
    // and length tell them apart.
    char *tmpbuf = (char *) palloc((Size) lenbuf);
    char *cur = tmpbuf;
    int len = 0;
    char *token;
    int toklen;
    WordEntryPos *pos;
    int poslen;
    while (gettoken_tsvector(state, &token, &toklen, &pos, &poslen, nullptr)) {
        if (toklen > MAXSTRLEN - 1)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("word is too long (%ld bytes, max %ld bytes)", (long) toklen, (long) (MAXSTRLEN - 1))));
        // Tests the offset at which this token would start, since that offset is about to be
        // stored in the entry. The size of the finished document is checked again in
        // build_tsvector.
        if (cur - tmpbuf > MAXSTRPOS)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("string is too long for tsvector (%ld bytes, max %ld bytes)", (long) (cur - tmpbuf),
                                   (long) MAXSTRPOS)));
        if (len >= arrlen) {
            arrlen *= 2;
            arr = (PendingLexeme *) repalloc(arr, sizeof(PendingLexeme) * (Size) arrlen);
        }
        // Doubles until the token fits: with 250 of 256 bytes used, a token of 10 needs 512. The
        // buffer may move, so cur is rebuilt from its distance; the entries hold offsets and stay
        // valid.
        while ((cur - tmpbuf) + toklen >= lenbuf) {
            int dist = (int) (cur - tmpbuf);
            lenbuf *= 2;
            tmpbuf = (char *) repalloc(tmpbuf, (Size) lenbuf);
            cur = tmpbuf + dist;
        }
        arr[len].entry.len = (uint32) toklen;
        arr[len].entry.pos = (uint32) (cur - tmpbuf);
        memcpy(cur, token, (size_t) toklen);
        cur += toklen;
        if (poslen != 0) {
            arr[len].entry.haspos = 1;
            // The array is taken over from the parser's result and freed while the document is
            // built.
            arr[len].pos = pos;
            arr[len].poslen = poslen;
        } else {
            // Written out because palloc does not clear memory, and the merging step reads these
            // fields for each entry.
            arr[len].entry.haspos = 0;
            arr[len].pos = nullptr;
            arr[len].poslen = 0;
        }
        len++;
    }
    close_tsvector_parser(state);

    TSVector in = build_tsvector(arr, len, tmpbuf);
    pfree(tmpbuf);
    pfree(arr);
    QX_RETURN_POINTER(in);
}

Datum tsvectorout(QX_FUNCTION_ARGS)
{
    TSVector out = QX_GETARG_TSVECTOR(0);
    WordEntry *ptr = ARRPTR(out);
    /* Quotes and doubled characters at most double a lexeme; positions need up to 7 bytes each. */
    Size lenbuf = (Size) out->size * 2 + 1;
    // Per lexeme, 3 bytes cover the two quotes and the colon. The separating blanks and the final
    // NUL come out of the first term.
    for (int i = 0; i < out->size; i++)
        lenbuf += ptr[i].len * 2 + 3 + (Size) POSDATALEN(out, &ptr[i]) * 7;
    char *outbuf = (char *) palloc(lenbuf);
    char *outptr = outbuf;
    for (int i = 0; i < out->size; i++) {
        char *curbegin = STRPTR(out) + ptr[i].pos;
        char *curin = curbegin;
        if (i != 0)
            *outptr++ = ' ';
        *outptr++ = '\'';
        // Walks by character, not by byte, so that a byte inside a multibyte character is never
        // taken for a quote or backslash. The lexeme a'b at positions 3A and 7 is printed as
        // 'a''b':3A,7.
        while (curin - curbegin < (int) ptr[i].len) {
            int clen = qx_mblen(curin);
            if (clen == 1 && (*curin == '\'' || *curin == '\\'))
                *outptr++ = *curin;
            /* A character cut by the lexeme's end is copied as far as it goes. */
            clen = std::min(clen, (int) (curbegin + ptr[i].len - curin));
            memcpy(outptr, curin, (size_t) clen);
            outptr += clen;
            curin += clen;
        }
        *outptr++ = '\'';
        int pp = POSDATALEN(out, &ptr[i]);
        if (pp > 0) {
            *outptr++ = ':';
            WordEntryPos *wptr = POSDATAPTR(out, &ptr[i]);
            for (int j = 0; j < pp; j++) {
                outptr += sprintf(outptr, "%d", WEP_GETPOS(wptr[j]));
                switch (WEP_GETWEIGHT(wptr[j])) {
                case 3:
                    *outptr++ = 'A';
                    break;
                case 2:
                    *outptr++ = 'B';
                    break;
                case 1:
                    *outptr++ = 'C';
                    break;
                // Class D is the default and is printed without a letter.
                default:
                    break;
                }
                if (j + 1 < pp)
                    *outptr++ = ',';
            }
        }
    }
    *outptr = '\0';
    TS_FREE_IF_COPY(out, 0);
    QX_RETURN_CSTRING(outbuf);
}

Datum tsvectorsend(QX_FUNCTION_ARGS)
{
    TSVector vec = QX_GETARG_TSVECTOR(0);
    WordEntry *weptr = ARRPTR(vec);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, vec->size, sizeof(int32));
    for (int i = 0; i < vec->size; i++) {
        /* The lexeme is sent as a string; converting may change its length. */
        zq_sendtext(&buf, STRPTR(vec) + weptr->pos, (int) weptr->len);
        // The receiver finds the end of the lexeme by this byte, as no length is sent.
        zq_sendbyte(&buf, '\0');
        // Sent even when it is 0, so each lexeme in the message is followed by a count.
        uint16 npos = (uint16) POSDATALEN(vec, weptr);
        zq_sendint(&buf, npos, sizeof(uint16));
        if (npos > 0) {
            WordEntryPos *wepptr = POSDATAPTR(vec, weptr);
            for (int j = 0; j < npos; j++)
                zq_sendint(&buf, wepptr[j], sizeof(WordEntryPos));
        }
        weptr++;
    }
    TS_FREE_IF_COPY(vec, 0);
    return PointerGetDatum(zq_endtypsend(&buf));
}

Datum tsvectorrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    need_bytes(buf, 4);
    int32 nentries = (int32) zq_getmsgint(buf, sizeof(int32));
    // Keeps the size of the entry directory within the allocation limit, so the int arithmetic for
    // hdrlen below cannot overflow.
    if (nentries < 0 || nentries > (int32) ((0x3fffffff - DATAHDRSIZE) / sizeof(WordEntry)))
        elog(ERROR, "invalid size of tsvector");

    /* Each entry takes at least its NUL and count in the message. */
    if ((int64) nentries * 3 > buf->len - buf->cursor)
        elog(ERROR, "invalid tsvector: message too short");

    // Fixed from the start, because the number of entries is known. Lexemes and positions are
    // appended behind it, and datalen counts from there.
    int hdrlen = (int) DATAHDRSIZE + (int) sizeof(WordEntry) * nentries;
    int len = hdrlen * 2; /* a guess that will do for short lexemes */
    auto vec = (TSVector) palloc0((Size) len);
    vec->size = nentries;

    int datalen = 0;
    bool needSort = false;
    for (int i = 0; i < nentries; i++) {
        const char *lexeme = need_string(buf);
        size_t lex_len = strlen(lexeme);
        if (lex_len > (size_t) MAXSTRLEN)
            elog(ERROR, "invalid tsvector: lexeme too long");
        // Looks at the bytes used by the earlier entries, which is the offset this one will store.
        // What the last entry adds is checked after the loop.
        if (datalen > MAXSTRPOS)
            elog(ERROR, "invalid tsvector: maximum total lexeme length exceeded");
        need_bytes(buf, 2);
        uint16 npos = (uint16) zq_getmsgint(buf, sizeof(uint16));
        if (npos > MAXNUMPOS)
            elog(ERROR, "unexpected number of tsvector positions");
        need_bytes(buf, (int) npos * 2);

        /* Room for the lexeme, a pad byte, the count and the positions. */
        while (hdrlen + (int) SHORTALIGN(datalen + (int) lex_len) + ((int) npos + 1) * (int) sizeof(WordEntryPos) >= len) {
            len *= 2;
            vec = (TSVector) repalloc(vec, (Size) len);
        }
        // Fetched anew for each entry, since the loop above may have moved vec.
        WordEntry *entries = ARRPTR(vec);
        entries[i].haspos = npos > 0 ? 1 : 0;
        entries[i].len = (uint32) lex_len;
        entries[i].pos = (uint32) datalen;
        memcpy(STRPTR(vec) + datalen, lexeme, lex_len);
        datalen += (int) lex_len;
        // Equality counts as out of order as well, so a repeated lexeme also leads to
        // sort_and_merge. A message in strict order is kept as it was built.
        if (i > 0 && tsCompareString(STRPTR(vec) + entries[i - 1].pos, entries[i - 1].len, STRPTR(vec) + entries[i].pos,
                                     entries[i].len, false) >= 0)
            needSort = true;
        if (npos > 0) {
            if (datalen % 2 != 0) {
                // Cleared by hand, because memory gained through repalloc is not zeroed.
                STRPTR(vec)[datalen] = '\0';
                datalen++;
            }
            memcpy(STRPTR(vec) + datalen, &npos, sizeof(uint16));
            WordEntryPos *wepptr = POSDATAPTR(vec, &entries[i]);
            for (int j = 0; j < npos; j++) {
                wepptr[j] = (WordEntryPos) zq_getmsgint(buf, sizeof(WordEntryPos));
                // The weight is left out of the comparison and positions must strictly increase,
                // so 5A followed by 5B is refused rather than merged.
                if (j > 0 && WEP_GETPOS(wepptr[j]) <= WEP_GETPOS(wepptr[j - 1]))
                    elog(ERROR, "position information is misordered");
            }
            datalen += ((int) npos + 1) * (int) sizeof(WordEntryPos);
        }
    }
    if (datalen > MAXSTRPOS)
        elog(ERROR, "invalid tsvector: maximum total lexeme length exceeded");
    // Set once the final size is known. It covers the bytes in use, not the spare room left by
    // doubling.
    SET_VARSIZE(vec, (uint32) (hdrlen + datalen));
    if (needSort)
        vec = sort_and_merge(vec);
    QX_RETURN_POINTER(vec);
}
