/*
 * The GiST class for queries: every query is kept as a 64-bit signature in
 * which each operand sets one bit, inner keys are the OR of their children,
 * and containment between queries is decided on the signatures (every
 * answer is rechecked against the row).
 */
#include "corvex.h"

#include "access/gist.h"
#include "port/qsort.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"

#include <cstdlib>

namespace {

// The numbers under which the operator class registers the two operators; they must agree with it,
// as gtsquery_consistent rejects other numbers.
constexpr uint16 ContainsStrategy = 7;
constexpr uint16 ContainedStrategy = 8;

TSQuerySign sign_of(Datum d) { return (TSQuerySign) DatumGetInt64(d); }

// Number of bits in which two signatures differ: 1100 and 0110 differ in 1010, so the distance is
// 2.
int hemdist(TSQuerySign a, TSQuerySign b) { return __builtin_popcountll(a ^ b); }

// An entry waiting for placement in a split, with the difference between its distances to the two
// seeds.
struct SplitCandidate {
    OffsetNumber pos;
    int32 cost;
};

int compare_cost(const void *a, const void *b)
{
    int32 x = static_cast<const SplitCandidate *>(a)->cost, y = static_cast<const SplitCandidate *>(b)->cost;
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

// Only a leaf key still holds a query and is turned into its signature. Inner keys are signatures
// already and pass through unchanged.
Datum gtsquery_compress(QX_FUNCTION_ARGS)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    if (!entry->leafkey)
        QX_RETURN_POINTER(entry);
    auto *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
    TSQuerySign sign = makeTSQuerySign(DatumGetTSQuery(entry->key));
    gistentryinit(*retval, Int64GetDatum((int64) sign), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(retval);
}

// The signature is used as stored, so there is nothing to unpack.
Datum gtsquery_decompress(QX_FUNCTION_ARGS) { QX_RETURN_DATUM(QX_GETARG_DATUM(0)); }

// Different operands can share a bit, so a match on signatures is only a possible match, which is
// why recheck is set for both strategies.
Datum gtsquery_consistent(QX_FUNCTION_ARGS)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    TSQuery query = QX_GETARG_TSQUERY(1);
    auto strategy = (uint16) QX_GETARG_INT32(2);
    auto *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    TSQuerySign key = sign_of(entry->key);
    TSQuerySign sq = makeTSQuerySign(query);
    *recheck = true;
    bool leaf = GistPageIsLeaf(entry->page);
    switch (strategy) {
    case ContainsStrategy:
        // On a leaf, the stored query must have every bit of the searched one: for 0110 the key
        // 0111 passes and 0100 fails. An inner key is only asked for one shared bit.
        QX_RETURN_BOOL(leaf ? (key & sq) == sq : (key & sq) != 0);
    case ContainedStrategy:
        // On a leaf, the stored query may have no bit outside the searched one. An inner key
        // cannot be held to that, because other children below it add bits of their own.
        QX_RETURN_BOOL(leaf ? (key & sq) == key : (key & sq) != 0);
    default:
        QX_RETURN_BOOL(false);
    }
}

Datum gtsquery_union(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    TSQuerySign sign = 0;
    for (int i = 0; i < entryvec->n; i++)
        sign |= sign_of(entryvec->vector[i].key);
    *size = (int) sizeof(TSQuerySign);
    QX_RETURN_INT64((int64) sign);
}

// Equality of signatures, not of queries: two queries whose operands set the same bits count as
// the same key.
Datum gtsquery_same(QX_FUNCTION_ARGS)
{
    auto *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = sign_of(QX_GETARG_DATUM(0)) == sign_of(QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(result);
}

// The distance is symmetric: it counts bits the new entry would add to the group as well as group
// bits the new entry lacks.
Datum gtsquery_penalty(QX_FUNCTION_ARGS)
{
    auto *origentry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *newentry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    auto *penalty = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    *penalty = (float) hemdist(sign_of(origentry->key), sign_of(newentry->key));
    QX_RETURN_POINTER(penalty);
}

// Takes the two most distant signatures as seeds, then puts each remaining entry on the side whose
// growing union is nearer, with a correction against lopsided sides.
Datum gtsquery_picksplit(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    auto key = [entryvec](OffsetNumber i) { return sign_of(entryvec->vector[i].key); };
    /* Entries are numbered 1 to maxoff; the last one takes no part in choosing the seeds. */
    auto maxoff = (OffsetNumber) (entryvec->n - 1);

    OffsetNumber seed_1 = 0, seed_2 = 0;
    // Starting below zero lets a pair of equal signatures, at distance 0, still be taken as seeds.
    int waste = -1;
    for (OffsetNumber k = FirstOffsetNumber; k < maxoff; k = OffsetNumberNext(k))
        for (OffsetNumber j = OffsetNumberNext(k); j < maxoff; j = OffsetNumberNext(j)) {
            int d = hemdist(key(k), key(j));
            if (d > waste) {
                waste = d;
                seed_1 = k;
                seed_2 = j;
            }
        }
    // With two entries the loops compare no pair, as the last entry is left out, so entries 1 and
    // 2 become the seeds.
    if (seed_1 == 0 || seed_2 == 0) {
        seed_1 = 1;
        seed_2 = 2;
    }

    // Either side may take nearly all entries, and one more slot is written after its last entry
    // below, so both arrays are sized for the full count with room to spare.
    Size nbytes = ((Size) maxoff + 2) * sizeof(OffsetNumber);
    v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
    v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));
    v->spl_nleft = v->spl_nright = 0;
    // Each union starts with its seed's signature, so the seeds count from the first placement on,
    // even though their positions are listed only when the loop reaches them.
    TSQuerySign datum_l = key(seed_1);
    TSQuerySign datum_r = key(seed_2);

    auto *costvector = static_cast<SplitCandidate *>(palloc(sizeof(SplitCandidate) * maxoff));
    for (OffsetNumber j = FirstOffsetNumber; j <= maxoff; j = OffsetNumberNext(j))
        costvector[j - 1] = {j, std::abs(hemdist(key(seed_1), key(j)) - hemdist(key(seed_2), key(j)))};
    // Ascending cost: entries about equally far from both seeds are placed first, those with a
    // clear preference last. Distances 5 and 2 give a cost of 3.
    qx_qsort(costvector, maxoff, sizeof(SplitCandidate), compare_cost);

    for (int k = 0; k < maxoff; k++) {
        OffsetNumber j = costvector[k].pos;
        if (j == seed_1) {
            v->spl_left[v->spl_nleft++] = j;
            continue;
        }
        if (j == seed_2) {
            v->spl_right[v->spl_nright++] = j;
            continue;
        }
        int size_alpha = hemdist(datum_l, key(j));
        int size_beta = hemdist(datum_r, key(j));
        double excess = (double) (v->spl_nleft - v->spl_nright);
        // The cubed difference in counts favours the shorter side. With equal counts a tie goes
        // right; with 3 more on the left the term is 0.05 * 27 = 1.35, so an entry must be at
        // least 2 bits nearer to go left.
        if ((double) size_alpha < (double) size_beta - 0.05 * excess * excess * excess) {
            datum_l |= key(j);
            v->spl_left[v->spl_nleft++] = j;
        } else {
            datum_r |= key(j);
            v->spl_right[v->spl_nright++] = j;
        }
    }
    pfree(costvector);
    // These trailing slots are not included in spl_nleft and spl_nright.
    v->spl_left[v->spl_nleft] = FirstOffsetNumber;
    v->spl_right[v->spl_nright] = FirstOffsetNumber;
    v->spl_ldatum = Int64GetDatum((int64) datum_l);
    v->spl_rdatum = Int64GetDatum((int64) datum_r);
    QX_RETURN_POINTER(v);
}
