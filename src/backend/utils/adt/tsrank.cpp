/*
 * Ranking documents against queries: the frequency rank (weighted
 * occurrences, or for a top-level AND the proximity of operand pairs) and
 * the cover-density rank (the shortest stretches satisfying the query),
 * each with class weights and normalisation bits.
 */
#include "corvex.h"

#include "miscadmin.h"

#include "port/qsort.h"
#include "tsearch/ts_type.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Indexed by the weight bits of a position, so the order is D, C, B, A; tsvectorout prints 3 as A,
// 2 as B and 1 as C.
constexpr float default_weights[4] = {0.1f, 0.2f, 0.4f, 1.0f};

// Bits to be combined with OR. Those that apply are worked off one after another, so 0x03 divides
// the rank by the logarithm of the length and then by the length itself.
constexpr int RANK_NO_NORM = 0x00;
constexpr int RANK_NORM_LOGLENGTH = 0x01;
constexpr int RANK_NORM_LENGTH = 0x02;
constexpr int RANK_NORM_EXTDIST = 0x04;
constexpr int RANK_NORM_UNIQ = 0x08;
constexpr int RANK_NORM_LOGUNIQ = 0x10;
constexpr int RANK_NORM_RDIVRPLUS1 = 0x20;
constexpr int DEF_NORM_METHOD = RANK_NO_NORM;

/* A position list: one read from a document, or the default one. */
struct PositionList {
    int len;
    // Points into the document or at the default word. The list owns nothing and must not outlive
    // the document it was taken from.
    WordEntryPos *pos;
};

/* Lexemes without positions rank as one position, the largest, of class D. */
WordEntryPos default_position_word = (WordEntryPos) (MAXENTRYPOS - 1);
// calc_rank_and recognises this list by the address in pos, so positions_of has to hand out this
// very object and not a list built around another word of the same value.
PositionList default_positions = {1, &default_position_word};

// The flag alone does not decide: an entry with haspos set but a count of 0 also gets the default
// list. Callers can therefore rely on at least one position.
PositionList positions_of(TSVector t, WordEntry *entry)
{
    if (entry->haspos && POSDATALEN(t, entry) > 0)
        return PositionList{POSDATALEN(t, entry), POSDATAPTR(t, entry)};
    return default_positions;
}

float word_distance(int32 w)
{
    // Past this distance the exponential is skipped for a tiny constant, which still leaves a
    // factor above zero.
    if (w > 100)
        return 1e-30f;
    // Falls from nearly 1 towards 0 as the words move apart: distance 1 gives about 0.98, distance
    // 10 about 0.16.
    return (float) (1.0 / (1.005 + 0.05 * exp(((float) w) / 1.5 - 2)));
}

// Length in occurrences, not in distinct lexemes. Entries with 2, 0 and 4 positions count as 2 + 1
// + 4 = 7, so a document with entries never has length 0 and can be divided by.
int cnt_length(TSVector t)
{
    WordEntry *ptr = ARRPTR(t);
    WordEntry *end = ptr + t->size;
    int len = 0;
    while (ptr < end) {
        int clen = POSDATALEN(t, ptr);
        len += clen == 0 ? 1 : clen;
        ptr++;
    }
    return len;
}

int compare_operand_entry(TSVector t, WordEntry *e, QueryOperand *item, char *operand, bool prefix)
{
    // The operand is the first argument, so a positive result means the entry sorts before the
    // operand, and with prefix set 0 means the entry begins with it.
    return tsCompareString(operand + item->distance, (int) item->length, STRPTR(t) + e->pos, (int) e->len, prefix);
}

/* The entries matching the operand: the equal one, or for a prefix the run of lexemes it begins. */
WordEntry *find_wordentry(TSVector t, TSQuery q, QueryOperand *item, int32 *nitem)
{
    WordEntry *StopLow = ARRPTR(t);
    WordEntry *StopHigh = ARRPTR(t) + t->size;
    WordEntry *StopMiddle = StopHigh;
    *nitem = 0;
    // Binary search, which relies on the entries being sorted by tsCompareString. Entries before
    // StopLow are smaller than the operand, entries from StopHigh on are greater.
    while (StopLow < StopHigh) {
        StopMiddle = StopLow + (StopHigh - StopLow) / 2;
        int difference = compare_operand_entry(t, StopMiddle, item, GETOPERAND(q), false);
        if (difference == 0) {
            StopHigh = StopMiddle;
            *nitem = 1;
            break;
        } else if (difference > 0) {
            StopLow = StopMiddle + 1;
        } else {
            StopHigh = StopMiddle;
        }
    }
    if (item->prefix) {
        // Without an equal lexeme the search ends at the insertion point, which is where lexemes
        // beginning with the operand start, since they sort right after it.
        if (StopLow >= StopHigh)
            StopMiddle = StopHigh;
        *nitem = 0;
        // The run is contiguous because of the sort order. With car, cat, cats and dog, the prefix
        // cat starts at the equal entry and counts 2, while ca starts at the insertion point and
        // counts 3.
        while (StopMiddle < ARRPTR(t) + t->size &&
               compare_operand_entry(t, StopMiddle, item, GETOPERAND(q), true) == 0) {
            (*nitem)++;
            StopMiddle++;
        }
    }
    // StopHigh still marks the start of the run; StopMiddle has moved past its end.
    return *nitem > 0 ? StopHigh : nullptr;
}

/* The operand of the query, wherever it stands, sorted by text and unique by text. */
QueryOperand **SortAndUniqItems(TSQuery q, int *size)
{
    char *operand = GETOPERAND(q);
    QueryItem *item = GETQUERY(q);
    // On entry *size must be no less than the number of operands, and the callers pass the item
    // count of the query. The array belongs to the caller, but its elements point into the query,
    // so only the array is freed.
    auto **res = (QueryOperand **) palloc(sizeof(QueryOperand *) * (Size) (*size > 0 ? *size : 1));
    QueryOperand **ptr = res;
    for (int i = 0; i < q->size; i++) {
        if (item[i].type == ITEM_OPERAND)
            *ptr++ = &item[i].qoperand;
    }
    *size = (int) (ptr - res);
    if (*size < 2)
        return res;
    /* Insertion sort keeps this free of callbacks; queries are short. */
    for (int i = 1; i < *size; i++) {
        QueryOperand *cur = res[i];
        int j = i - 1;
        // Strictly greater, so operands with equal text keep their query order and the first of
        // them survives the step below.
        while (j >= 0 && tsCompareString(operand + res[j]->distance, (int) res[j]->length, operand + cur->distance,
                                         (int) cur->length, false) > 0) {
            res[j + 1] = res[j];
            j--;
        }
        res[j + 1] = cur;
    }
    // res[0..n-1] holds the distinct operands so far. Equal texts are neighbours after the sort,
    // so comparing with the last one kept is enough.
    int n = 1;
    for (int i = 1; i < *size; i++) {
        if (tsCompareString(operand + res[n - 1]->distance, (int) res[n - 1]->length, operand + res[i]->distance,
                            (int) res[i]->length, false) != 0)
            res[n++] = res[i];
    }
    *size = n;
    return res;
}

// Adds up a score per matching entry and averages over the distinct operands, so an operand
// missing from the document lowers the rank.
float calc_rank_or(const float *w, TSVector t, TSQuery q)
{
    int size = q->size;
    QueryOperand **item = SortAndUniqItems(q, &size);
    double res = 0.0;
    for (int i = 0; i < size; i++) {
        CHECK_FOR_INTERRUPTS();
        int32 nitem;
        WordEntry *entry = find_wordentry(t, q, item[i], &nitem);
        if (entry == nullptr)
            continue;
        for (WordEntry *firstentry = entry; entry - firstentry < nitem; entry++) {
            PositionList pl = positions_of(t, entry);
            double resj = 0.0;
            double wjm = -1.0;
            int jm = 0;
            for (int j = 0; j < pl.len; j++) {
                double wj = w[WEP_GETWEIGHT(pl.pos[j])];
                // Later occurrences count less, by the square of their place in the list and not
                // of their word position.
                resj += wj / ((double) (j + 1) * (j + 1));
                // The heaviest occurrence is remembered so that it can be counted undiscounted.
                // With weights 0.1 and 1.0 resj is 0.1 + 0.25 = 0.35, and the score is (1.0 + 0.35
                // - 0.25) / 1.645, about 0.67.
                if (wj > wjm) {
                    wjm = wj;
                    jm = j;
                }
            }
            /* Bounded by the sum of 1/j^2, pi^2/6. */
            res += (wjm + resj - wjm / ((double) (jm + 1) * (jm + 1))) / 1.64493406685;
        }
    }
    if (size > 0)
        res /= size;
    pfree(item);
    return (float) res;
}

// Scores pairs of occurrences of different operands by weight and distance. Returns -1 when no
// pair could be formed, which calc_rank turns into a small positive rank.
float calc_rank_and(const float *w, TSVector t, TSQuery q)
{
    int size = q->size;
    QueryOperand **item = SortAndUniqItems(q, &size);
    // Duplicates are gone by now, so a query such as a & a ends up here with one operand and no
    // pair to measure.
    if (size < 2) {
        pfree(item);
        return calc_rank_or(w, t, q);
    }
    auto *pos = (PositionList *) palloc0(sizeof(PositionList) * (Size) size);
    // Negative stands for no pair yet; a real pair gives 0 or more.
    double res = -1.0;
    for (int i = 0; i < size; i++) {
        int32 nitem;
        WordEntry *entry = find_wordentry(t, q, item[i], &nitem);
        if (entry == nullptr)
            continue;
        for (WordEntry *firstentry = entry; entry - firstentry < nitem; entry++) {
            pos[i] = positions_of(t, entry);
            /* every pair of operands and of their positions */
            for (int k = 0; k < i; k++) {
                CHECK_FOR_INTERRUPTS();
                // palloc0 left the list of an operand that was not found null, and such an operand
                // takes part in no pair.
                if (pos[k].pos == nullptr)
                    continue;
                for (int l = 0; l < pos[i].len; l++) {
                    for (int p = 0; p < pos[k].len; p++) {
                        int dist = std::abs(WEP_GETPOS(pos[i].pos[l]) - WEP_GETPOS(pos[k].pos[p]));
                        // Two real occurrences at the same position say nothing about proximity
                        // and are skipped. A default position is not a measured one, so there
                        // distance 0 is replaced by the largest distance instead.
                        bool either_default = pos[i].pos == default_positions.pos || pos[k].pos == default_positions.pos;
                        if (dist == 0 && !either_default)
                            continue;
                        if (dist == 0)
                            dist = MAXENTRYPOS;
                        // The square root of the product of both weights and the distance factor:
                        // two class A words next to each other give about sqrt(0.98), or 0.99.
                        double curw = sqrt((double) w[WEP_GETWEIGHT(pos[i].pos[l])] *
                                           (double) w[WEP_GETWEIGHT(pos[k].pos[p])] * (double) word_distance(dist));
                        // Pairs combine like independent probabilities: 0.5 followed by 0.2 gives
                        // 1 - 0.5 * 0.8 = 0.6. More pairs raise the rank, but it cannot pass 1.
                        res = res < 0 ? curw : 1.0 - (1.0 - res) * (1.0 - curw);
                    }
                }
            }
        }
    }
    pfree(pos);
    pfree(item);
    return (float) res;
}

// Picks the formula by the first query item, its root, then applies the normalisation bits in a
// fixed order.
float calc_rank(const float *w, TSVector t, TSQuery q, int32 method)
{
    if (t->size == 0 || q->size == 0)
        return 0.0f;
    QueryItem *item = GETQUERY(q);
    float res = (item->type == ITEM_OPERATOR && item->qoperator.oper == OPER_AND) ? calc_rank_and(w, t, q)
                                                                          : calc_rank_or(w, t, q);
    // Happens when the AND formula found no pair, for example because only one operand occurs in
    // the document.
    if (res < 0)
        res = 1e-20f;
    // Base 2 logarithm of the length plus one: length 7 divides by 3. The plus one keeps the
    // divisor at 1 or more.
    if ((method & RANK_NORM_LOGLENGTH) && t->size > 0)
        res /= (float) (log((double) (cnt_length(t) + 1)) / log(2.0));
    if (method & RANK_NORM_LENGTH) {
        int len = cnt_length(t);
        if (len > 0)
            res /= (float) len;
    }
    /* RANK_NORM_EXTDIST has no meaning here. */
    if ((method & RANK_NORM_UNIQ) && t->size > 0)
        res /= (float) t->size;
    if ((method & RANK_NORM_LOGUNIQ) && t->size > 0)
        res /= (float) (log((double) (t->size + 1)) / log(2.0));
    // Maps the rank into 0 to 1 without changing the order: 0.5 becomes 0.5 / 1.5, about 0.33. It
    // has to come last, since a later division would leave that scale.
    if (method & RANK_NORM_RDIVRPLUS1)
        res /= (res + 1);
    return res;
}

// Fills ws with four weights between 0 and 1, or raises an error. A null array selects the
// defaults.
void getWeights(ArrayValue *win, float *ws)
{
    if (win == nullptr) {
        memcpy(ws, default_weights, sizeof(default_weights));
        return;
    }
    if (ARR_NDIM(win) != 1)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("array of weight must be one-dimensional")));
    if (ArrayGetNItems(ARR_NDIM(win), ARR_DIMS(win)) < 4)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("array of weight is too short")));
    // Has to come before the data is read as a plain float array, because elements are only laid
    // out one after another when none is null.
    if (array_contains_nulls(win))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("array of weight must not contain nulls")));
    const float4 *arrdata = (const float4 *) ARR_DATA_PTR(win);
    for (int i = 0; i < 4; i++) {
        // A negative element asks for the default of its class, so {-1, -1, -1, 0.5} changes class
        // A alone. NaN fails the comparison too and also gets the default.
        ws[i] = arrdata[i] >= 0 ? arrdata[i] : default_weights[i];
        if (ws[i] > 1.0f)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("weight out of range")));
    }
}

/* One occurrence of cover-density ranking. */
struct DocRepresentation {
    // Shared by the occurrences of one entry, so it must not be freed or changed through a single
    // occurrence.
    QueryItem **item; /* the operands this occurrence satisfies */
    int16 nitem;
    uint8 wclass;
    int32 pos;
};

struct QueryRepresentation {
    TSQuery query;
    // One flag per query item, with two uses: get_docrep marks operands already handled, and Cover
    // marks operands seen in the stretch being tried. Cover clears it before each pass.
    bool *operandexist;
};

bool checkcondition_QueryOperand(void *checkval, QueryOperand *val)
{
    auto *qr = static_cast<QueryRepresentation *>(checkval);
    // The operand's place in the query array is its index into the flags, so val must point into
    // that same query and not at a copy.
    return qr->operandexist[(QueryItem *) val - GETQUERY(qr->query)];
}

// State carried from one call of Cover to the next; it starts zeroed. p and q are the word
// positions of the first and last occurrence of the cover, while pos is an index into the
// occurrence array.
struct CoverExt {
    int pos; /* where the next search starts */
    int p;
    int q;
    DocRepresentation *begin;
    DocRepresentation *end;
};

// Finds the next cover at or after ext->pos and returns false when there is none. For a & b over a
// at 1, b at 3 and a at 7 the calls yield 1 to 3, then 3 to 7, then false.
bool Cover(DocRepresentation *doc, int len, QueryRepresentation *qr, CoverExt *ext)
{
    for (;;) {
        /* each try scans the rest of the document and evaluates the query per place */
        CHECK_FOR_INTERRUPTS();
        memset(qr->operandexist, 0, sizeof(bool) * (Size) qr->query->size);
        // Start and end are set to the wrong way round, so p <= q below holds only if both passes
        // found their place.
        ext->p = INT_MAX;
        ext->q = 0;
        bool found = false;
        int lastpos = ext->pos;
        /* The end: the first occurrence at which the query holds, NOT taken as satisfied. */
        for (DocRepresentation *ptr = doc + ext->pos; ptr - doc < len; ptr++) {
            for (int i = 0; i < ptr->nitem; i++)
                qr->operandexist[ptr->item[i] - GETQUERY(qr->query)] = true;
            if (TS_execute(GETQUERY(qr->query), qr, false, checkcondition_QueryOperand)) {
                if (ptr->pos > ext->q) {
                    ext->q = ptr->pos;
                    ext->end = ptr;
                    lastpos = (int) (ptr - doc);
                    found = true;
                }
                break;
            }
        }
        if (!found)
            return false;
        memset(qr->operandexist, 0, sizeof(bool) * (Size) qr->query->size);
        /* The start: downward from the end, NOT evaluated. */
        DocRepresentation *ptr = doc + lastpos;
        for (; ptr >= doc + ext->pos; ptr--) {
            for (int i = 0; i < ptr->nitem; i++)
                qr->operandexist[ptr->item[i] - GETQUERY(qr->query)] = true;
            if (TS_execute(GETQUERY(qr->query), qr, true, checkcondition_QueryOperand)) {
                if (ptr->pos < ext->p) {
                    ext->begin = ptr;
                    ext->p = ptr->pos;
                }
                break;
            }
        }
        // The downward pass can fail where the upward one succeeded: a & !a holds while NOT is
        // taken as satisfied, but not once it is evaluated.
        if (ext->p <= ext->q) {
            // The next search starts one past the start of this cover, not past its end, so covers
            // may overlap but do not begin at the same occurrence.
            ext->pos = (int) (ptr - doc) + 1;
            return true;
        }
        // No cover ends here, so try again from the next occurrence. The start grows with each
        // try, which ends the loop.
        ext->pos++;
    }
}

// Builds the list of occurrences of the query's operands, sorted by position as Cover needs it.
// Returns null when nothing matches.
DocRepresentation *get_docrep(TSVector txt, QueryRepresentation *qr, int *doclen)
{
    QueryItem *item = GETQUERY(qr->query);
    int len = qr->query->size * 4;
    int cur = 0;
    auto *doc = (DocRepresentation *) palloc(sizeof(DocRepresentation) * (Size) len);
    for (int i = 0; i < qr->query->size; i++) {
        /* operands times their positions times operands */
        CHECK_FOR_INTERRUPTS();
        if (item[i].type != ITEM_OPERAND)
            continue;
        QueryOperand *curoperand = &item[i].qoperand;
        // An operand with the same text was handled earlier and its occurrences already list this
        // item; adding them again would count them twice.
        if (qr->operandexist[i])
            continue;
        int32 nitem;
        WordEntry *entry = find_wordentry(txt, qr->query, curoperand, &nitem);
        if (entry == nullptr)
            continue;
        for (WordEntry *firstentry = entry; entry - firstentry < nitem; entry++) {
            PositionList pl = positions_of(txt, entry);
            // Makes room for the whole position list before writing. With 12 slots, 10 used and 5
            // positions to come, the array grows to 24.
            while (cur + pl.len >= len) {
                len *= 2;
                doc = (DocRepresentation *) repalloc(doc, sizeof(DocRepresentation) * (Size) len);
            }
            for (int j = 0; j < pl.len; j++) {
                if (j == 0) {
                    doc[cur].nitem = 0;
                    doc[cur].item = (QueryItem **) palloc(sizeof(QueryItem *) * (Size) qr->query->size);
                    // Collects the query items with this operand's text, so one occurrence can
                    // satisfy several places in the query.
                    for (int k = 0; k < qr->query->size; k++) {
                        if (k == i || (item[k].type == ITEM_OPERAND &&
                                       tsCompareString(GETOPERAND(qr->query) + item[k].qoperand.distance,
                                                       (int) item[k].qoperand.length,
                                                       GETOPERAND(qr->query) + curoperand->distance,
                                                       (int) curoperand->length, false) == 0)) {
                            doc[cur].item[doc[cur].nitem] = item + k;
                            doc[cur].nitem++;
                            qr->operandexist[k] = true;
                        }
                    }
                } else {
                    doc[cur].nitem = doc[cur - 1].nitem;
                    doc[cur].item = doc[cur - 1].item;
                }
                doc[cur].pos = WEP_GETPOS(pl.pos[j]);
                doc[cur].wclass = (uint8) WEP_GETWEIGHT(pl.pos[j]);
                cur++;
            }
        }
    }
    *doclen = cur;
    if (cur > 0) {
        // Occurrences at the same position keep the order in which they were added, so the result
        // does not depend on the sort's internals.
        std::stable_sort(doc, doc + cur,
                         [](const DocRepresentation &a, const DocRepresentation &b) { return a.pos < b.pos; });
        return doc;
    }
    pfree(doc);
    return nullptr;
}

// Sums a score over the covers: the harmonic mean of the weights inside, divided by one plus the
// number of other words in between.
float calc_rank_cd(const float *arrdata, TSVector txt, TSQuery query, int method)
{
    double invws[4];
    for (int i = 0; i < 4; i++) {
        invws[i] = arrdata[i] >= 0 ? arrdata[i] : default_weights[i];
        if (invws[i] > 1.0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("weight out of range")));
        // Reciprocals are kept because the harmonic mean adds them up. A weight of 0 becomes
        // infinity, and a cover containing such an occurrence then adds 0.
        invws[i] = 1.0 / invws[i];
    }
    QueryRepresentation qr;
    qr.query = query;
    qr.operandexist = (bool *) palloc0(sizeof(bool) * (Size) std::max(query->size, 1));
    int doclen = 0;
    DocRepresentation *doc = query->size > 0 ? get_docrep(txt, &qr, &doclen) : nullptr;
    if (doc == nullptr) {
        pfree(qr.operandexist);
        return 0.0f;
    }
    CoverExt ext{};
    double Wdoc = 0.0;
    double SumDist = 0.0;
    double PrevExtPos = 0.0;
    int NExtent = 0;
    while (Cover(doc, doclen, &qr, &ext)) {
        double InvSum = 0.0;
        for (DocRepresentation *ptr = ext.begin; ptr <= ext.end; ptr++)
            InvSum += invws[ptr->wclass];
        int n = (int) (ext.end - ext.begin) + 1;
        // The harmonic mean lets the weakest class dominate: one A and one D give 2 / (1 + 10),
        // about 0.18.
        double Cpos = (double) n / InvSum;
        // Words inside the cover that match nothing. Positions 3 to 7 with two occurrences give 4
        // - 1 = 3, so the score is divided by 4.
        int nNoise = (ext.q - ext.p) - (n - 1);
        // Negative when several occurrences share a position: three of them spanning 1 give 1 - 2
        // = -1, and (3 - 1) / 2 = 1 is used instead.
        if (nNoise < 0)
            nNoise = (n - 1) / 2;
        Wdoc += Cpos / (double) (1 + nNoise);
        double CurExtPos = ((double) (ext.q + ext.p)) / 2.0;
        // Adds the reciprocal distance between the middles of neighbouring covers. The comparison
        // keeps equal middles from dividing by zero.
        if (NExtent > 0 && CurExtPos > PrevExtPos)
            SumDist += 1.0 / (CurExtPos - PrevExtPos);
        PrevExtPos = CurExtPos;
        NExtent++;
    }
    if ((method & RANK_NORM_LOGLENGTH) && txt->size > 0)
        Wdoc /= log((double) (cnt_length(txt) + 1));
    if (method & RANK_NORM_LENGTH) {
        int len = cnt_length(txt);
        if (len > 0)
            Wdoc /= (double) len;
    }
    // Divides by the number of covers over the summed reciprocals. Three covers 10 apart give 3 /
    // 0.2 = 15, so closely spaced covers rank higher. A single cover has no distance and is left
    // alone.
    if ((method & RANK_NORM_EXTDIST) && NExtent > 0 && SumDist > 0)
        Wdoc /= ((double) NExtent) / SumDist;
    if ((method & RANK_NORM_UNIQ) && txt->size > 0)
        Wdoc /= (double) txt->size;
    if ((method & RANK_NORM_LOGUNIQ) && txt->size > 0)
        Wdoc /= log((double) (txt->size + 1)) / log(2.0);
    if (method & RANK_NORM_RDIVRPLUS1)
        Wdoc /= (Wdoc + 1);
    pfree(doc);
    pfree(qr.operandexist);
    return (float) Wdoc;
}

/* The shared body: weights in argument 0 when given, then document, query and normalisation. */
Datum rank_common(FunctionCallFrame *fcinfo, bool with_weights, bool with_method, bool cover_density)
{
    int arg = 0;
    ArrayValue *win = nullptr;
    if (with_weights)
        win = DatumGetArrayTypeP(QX_GETARG_DATUM(arg++));
    // Kept because the document is argument 1 with weights and 0 without, and TS_FREE_IF_COPY
    // below needs the same number.
    int txt_arg = arg++;
    TSVector txt = QX_GETARG_TSVECTOR(txt_arg);
    TSQuery query = QX_GETARG_TSQUERY(arg++);
    int method = with_method ? QX_GETARG_INT32(arg) : DEF_NORM_METHOD;
    float weights[4];
    getWeights(win, weights);
    float res = cover_density ? calc_rank_cd(weights, txt, query, method) : calc_rank(weights, txt, query, method);
    if (with_weights)
        TS_FREE_IF_COPY(win, 0);
    TS_FREE_IF_COPY(txt, txt_arg);
    return Float4GetDatum(res);
}

} // namespace

// In the names w stands for a weight array and f for the normalisation argument; the flags passed
// on must match, since rank_common reads the arguments by counting them off.
Datum ts_rank_wttf(QX_FUNCTION_ARGS) { return rank_common(fcinfo, true, true, false); }
Datum ts_rank_wtt(QX_FUNCTION_ARGS) { return rank_common(fcinfo, true, false, false); }
Datum ts_rank_ttf(QX_FUNCTION_ARGS) { return rank_common(fcinfo, false, true, false); }
Datum ts_rank_tt(QX_FUNCTION_ARGS) { return rank_common(fcinfo, false, false, false); }
Datum ts_rankcd_wttf(QX_FUNCTION_ARGS) { return rank_common(fcinfo, true, true, true); }
Datum ts_rankcd_wtt(QX_FUNCTION_ARGS) { return rank_common(fcinfo, true, false, true); }
Datum ts_rankcd_ttf(QX_FUNCTION_ARGS) { return rank_common(fcinfo, false, true, true); }
Datum ts_rankcd_tt(QX_FUNCTION_ARGS) { return rank_common(fcinfo, false, false, true); }
