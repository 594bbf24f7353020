/*
 * Operators on documents: the total order of the B-tree class, stripping
 * positions, the lexeme count, setting one weight on every position, and
 * concatenation, which moves the second document's positions behind the
 * first's.
 */
#include "corvex.h"

#include "tsearch/ts_type.h"
#include "utils/fmgrprotos.h"

#include <algorithm>

namespace {

/* Size first, then lexeme count, then entry by entry; only an order for sorting and indexing. */
int32 silly_cmp_tsvector(TSVector a, TSVector b)
{
    // The smaller datum sorts first whatever its text, so this is not alphabetical order.
    // Everything below runs only for values of equal total size.
    if (VARSIZE(a) != VARSIZE(b))
        return VARSIZE(a) < VARSIZE(b) ? -1 : 1;
    if (a->size != b->size)
        return a->size < b->size ? -1 : 1;
    WordEntry *aptr = ARRPTR(a);
    WordEntry *bptr = ARRPTR(b);
    for (int i = 0; i < a->size; i++, aptr++, bptr++) {
        // At equal index, the entry that has positions sorts before the one without.
        if (aptr->haspos != bptr->haspos)
            return aptr->haspos > bptr->haspos ? -1 : 1;
        int res = tsCompareString(STRPTR(a) + aptr->pos, (int) aptr->len, STRPTR(b) + bptr->pos, (int) bptr->len,
                                  false);
        if (res != 0)
            return res;
        // Both flags are equal here, so testing one entry is enough to read both lists.
        if (aptr->haspos) {
            int alen = POSDATALEN(a, aptr);
            int blen = POSDATALEN(b, bptr);
            // The longer list sorts first, and past this test alen bounds the walk over both
            // lists.
            if (alen != blen)
                return alen > blen ? -1 : 1;
            WordEntryPos *ap = POSDATAPTR(a, aptr);
            WordEntryPos *bp = POSDATAPTR(b, bptr);
            for (int j = 0; j < alen; j++) {
                // The larger position sorts first; weights decide only when the positions are
                // equal.
                if (WEP_GETPOS(ap[j]) != WEP_GETPOS(bp[j]))
                    return WEP_GETPOS(ap[j]) > WEP_GETPOS(bp[j]) ? -1 : 1;
                if (WEP_GETWEIGHT(ap[j]) != WEP_GETWEIGHT(bp[j]))
                    return WEP_GETWEIGHT(ap[j]) > WEP_GETWEIGHT(bp[j]) ? -1 : 1;
            }
        }
    }
    return 0;
}

// Gives every comparison operator below the same three-way result, so they agree with each other
// and with tsvector_cmp. The result is computed before any detoasted copies are freed.
int32 compare_args(FunctionCallFrame *fcinfo)
{
    TSVector a = QX_GETARG_TSVECTOR(0);
    TSVector b = QX_GETARG_TSVECTOR(1);
    int32 res = silly_cmp_tsvector(a, b);
    TS_FREE_IF_COPY(a, 0);
    TS_FREE_IF_COPY(b, 1);
    return res;
}

/* Appends src's positions, shifted by maxpos, to the list at dst (count kept there); returns the count added. */
int add_pos(TSVector src, WordEntry *srcptr, TSVector dest, WordEntry *destptr, int32 maxpos)
{
    // The count sits just ahead of the positions, at an offset worked out from the entry's pos and
    // len, so the caller must have filled in both.
    uint16 *clen = (uint16 *) (STRPTR(dest) + POSDATAOFF(destptr));
    WordEntryPos *dpos = POSDATAPTR(dest, destptr);
    int slen = POSDATALEN(src, srcptr);
    WordEntryPos *spos = POSDATAPTR(src, srcptr);
    int startlen;
    // An entry without positions has no count yet, so the list starts at zero; otherwise new
    // positions go behind the existing ones.
    if (!destptr->haspos)
        *clen = 0;
    startlen = *clen;
    // Besides the end of the source and a full list, the loop stops once the last stored position
    // is the largest allowed, because later ones would be clamped to the same value. With maxpos
    // 16380 and source positions 2, 5, 9 it stores 16382 and 16383, then stops and returns 2.
    for (int i = 0; i < slen && *clen < MAXNUMPOS && (*clen == 0 || WEP_GETPOS(dpos[*clen - 1]) != MAXENTRYPOS - 1);
         i++) {
        WEP_SETWEIGHT(dpos[*clen], WEP_GETWEIGHT(spos[i]));
        WEP_SETPOS(dpos[*clen], LIMITPOS(WEP_GETPOS(spos[i]) + maxpos));
        (*clen)++;
    }
    if (*clen != startlen)
        destptr->haspos = 1;
    return *clen - startlen;
}

} // namespace

Datum tsvector_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) < 0); }
Datum tsvector_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) <= 0); }
Datum tsvector_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) == 0); }
Datum tsvector_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) != 0); }
Datum tsvector_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) >= 0); }
Datum tsvector_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) > 0); }
Datum tsvector_cmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(compare_args(fcinfo)); }

Datum tsvector_strip(QX_FUNCTION_ARGS)
{
    TSVector in = QX_GETARG_TSVECTOR(0);
    int len = 0;
    WordEntry *arrin = ARRPTR(in);
    // Only lexeme bytes are counted, so the result has no room for position lists or their
    // alignment padding.
    for (int i = 0; i < in->size; i++)
        len += (int) arrin[i].len;
    Size total = CALCDATASIZE(in->size, len);
    auto out = (TSVector) palloc0(total);
    SET_VARSIZE(out, (uint32) total);
    // The size must be set before STRPTR(out) is used, since the lexeme area begins behind that
    // many entries.
    out->size = in->size;
    WordEntry *arrout = ARRPTR(out);
    char *cur = STRPTR(out);
    for (int i = 0; i < in->size; i++) {
        memcpy(cur, STRPTR(in) + arrin[i].pos, arrin[i].len);
        arrout[i].haspos = 0;
        arrout[i].len = arrin[i].len;
        // Offsets are rebuilt because dropping the position lists moves each later lexeme forward.
        // The entries keep their order, so the result stays sorted.
        arrout[i].pos = (uint32) (cur - STRPTR(out));
        cur += arrout[i].len;
    }
    TS_FREE_IF_COPY(in, 0);
    QX_RETURN_POINTER(out);
}

Datum tsvector_length(QX_FUNCTION_ARGS)
{
    TSVector in = QX_GETARG_TSVECTOR(0);
    int32 ret = in->size;
    TS_FREE_IF_COPY(in, 0);
    QX_RETURN_INT32(ret);
}

Datum tsvector_setweight(QX_FUNCTION_ARGS)
{
    TSVector in = QX_GETARG_TSVECTOR(0);
    char cw = (char) DatumGetChar(QX_GETARG_DATUM(1));
    int w = 0;
    // Weights rank from A as 3 down to D as 0, in either letter case; another character raises an
    // error.
    switch (cw) {
    case 'A':
    case 'a':
        w = 3;
        break;
    case 'B':
    case 'b':
        w = 2;
        break;
    case 'C':
    case 'c':
        w = 1;
        break;
    case 'D':
    case 'd':
        w = 0;
        break;
    default:
        elog(ERROR, "unrecognized weight: %d", (int) (unsigned char) cw);
    }
    // The weights are written into a full copy, leaving the argument as it was. A weight shares
    // its 16 bits with the position, so neither size nor offsets change.
    auto out = (TSVector) palloc(VARSIZE(in));
    memcpy(out, in, VARSIZE(in));
    WordEntry *entry = ARRPTR(out);
    for (int i = 0; i < out->size; i++, entry++) {
        int j = POSDATALEN(out, entry);
        if (j > 0) {
            WordEntryPos *p = POSDATAPTR(out, entry);
            while (j--) {
                WEP_SETWEIGHT(*p, w);
                p++;
            }
        }
    }
    TS_FREE_IF_COPY(in, 0);
    QX_RETURN_POINTER(out);
}

Datum tsvector_concat(QX_FUNCTION_ARGS)
{
    TSVector in1 = QX_GETARG_TSVECTOR(0);
    TSVector in2 = QX_GETARG_TSVECTOR(1);

    // Finds the largest position of the first document, which becomes the shift for the second. It
    // stays 0 when the first has no positions, and the second's are then kept unchanged.
    int32 maxpos = 0;
    WordEntry *ptr = ARRPTR(in1);
    for (int i = 0; i < in1->size; i++, ptr++) {
        int j = POSDATALEN(in1, ptr);
        WordEntryPos *p = POSDATAPTR(in1, ptr);
        while (j-- > 0) {
            maxpos = std::max(maxpos, (int32) WEP_GETPOS(*p));
            p++;
        }
    }

    // An upper bound: all the data of both inputs plus one possible alignment byte per entry.
    // Inputs of 3 and 4 lexemes get 7 extra bytes.
    Size output_bytes = VARSIZE(in1) + VARSIZE(in2) + (Size) in1->size + (Size) in2->size;
    auto out = (TSVector) palloc0(output_bytes);
    SET_VARSIZE(out, (uint32) output_bytes);
    /* The lexeme area starts behind room for every entry of both. */
    out->size = in1->size + in2->size;

    WordEntry *ptr1 = ARRPTR(in1);
    WordEntry *ptr2 = ARRPTR(in2);
    char *data1 = STRPTR(in1);
    char *data2 = STRPTR(in2);
    int i1 = in1->size;
    int i2 = in2->size;
    WordEntry *ptr_out = ARRPTR(out);
    char *data = STRPTR(out);
    int dataoff = 0;

    // Copies a lexeme with its position list unchanged, count included. A 5-byte lexeme at offset
    // 0 with 3 positions ends at 5, is aligned to 6, and takes 2 + 3 * 2 bytes, leaving dataoff at
    // 14.
    auto copy_first = [&](WordEntry *src) {
        ptr_out->haspos = src->haspos;
        ptr_out->len = src->len;
        memcpy(data + dataoff, data1 + src->pos, src->len);
        ptr_out->pos = (uint32) dataoff;
        dataoff += (int) src->len;
        if (ptr_out->haspos) {
            int addlen = POSDATALEN(in1, src) * (int) sizeof(WordEntryPos) + (int) sizeof(uint16);
            dataoff = SHORTALIGN(dataoff);
            memcpy(data + dataoff, STRPTR(in1) + POSDATAOFF(src), (size_t) addlen);
            dataoff += addlen;
        }
    };
    // Copies a lexeme of the second document and lets add_pos write its shifted positions.
    // Clearing haspos first makes add_pos start a new list.
    auto copy_second = [&](WordEntry *src) {
        ptr_out->haspos = 0;
        ptr_out->len = src->len;
        memcpy(data + dataoff, data2 + src->pos, src->len);
        ptr_out->pos = (uint32) dataoff;
        dataoff += (int) src->len;
        if (src->haspos) {
            /* The count goes where the list of this entry will start. */
            int addlen = add_pos(in2, src, out, ptr_out, maxpos);
            // Space for padding and count is claimed only if a position was stored; otherwise the
            // next lexeme follows directly.
            if (addlen > 0)
                dataoff = SHORTALIGN(dataoff) + addlen * (int) sizeof(WordEntryPos) + (int) sizeof(uint16);
        }
    };

    // A merge of two lists that must each be sorted by tsCompareString; the output is then sorted
    // too, with a shared lexeme written once.
    while (i1 > 0 && i2 > 0) {
        int cmp = tsCompareString(data1 + ptr1->pos, (int) ptr1->len, data2 + ptr2->pos, (int) ptr2->len, false);
        if (cmp < 0) {
            copy_first(ptr1);
            ptr_out++;
            ptr1++;
            i1--;
        } else if (cmp > 0) {
            copy_second(ptr2);
            ptr_out++;
            ptr2++;
            i2--;
        } else {
            // For a shared lexeme the first document's list comes first and the second's is
            // appended. The count already exists, so dataoff grows only by the added positions.
            // With maxpos 5, positions 1,3 and 2 become 1,3,7.
            if (ptr1->haspos) {
                copy_first(ptr1);
                if (ptr2->haspos)
                    dataoff += add_pos(in2, ptr2, out, ptr_out, maxpos) * (int) sizeof(WordEntryPos);
            } else {
                // The first entry has no positions to keep, so the second's copy serves, whether
                // or not it has any.
                copy_second(ptr2);
            }
            ptr_out++;
            ptr1++;
            ptr2++;
            i1--;
            i2--;
        }
    }
    // At most one of the two remaining loops has work, since the merge ends when either input runs
    // out.
    while (i1 > 0) {
        copy_first(ptr1);
        ptr_out++;
        ptr1++;
        i1--;
    }
    while (i2 > 0) {
        copy_second(ptr2);
        ptr_out++;
        ptr2++;
        i2--;
    }

    // An entry's pos field cannot hold offsets beyond this limit, so an oversized result must not
    // be returned.
    if (dataoff > MAXSTRPOS)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("string is too long for tsvector (%d bytes, max %d bytes)", dataoff, MAXSTRPOS)));

    /* Close the gap between the final directory and the lexeme area. */
    out->size = (int32) (ptr_out - ARRPTR(out));
    // STRPTR(out) now reflects the final entry count and may lie before data, so the ranges can
    // overlap and memmove is needed. Offsets are relative to the lexeme area and survive the move.
    // Inputs of 3 and 4 entries sharing 2 leave 5, and the data moves down by two entries.
    memmove(STRPTR(out), data, (size_t) dataoff);
    SET_VARSIZE(out, (uint32) CALCDATASIZE(out->size, dataoff));
    TS_FREE_IF_COPY(in1, 0);
    TS_FREE_IF_COPY(in2, 1);
    QX_RETURN_POINTER(out);
}
