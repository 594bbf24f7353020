// The GiST class over text: trigram sets on leaves, 96-bit signatures (or the
// all-true mark) above them, similarity, LIKE and distance ordering.
#include "trgm.h"

#include "access/gist.h"
#include "port/qsort.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <array>
#include <cstdlib>

namespace {

/* The number of set bits of every byte value. */
constexpr auto number_of_ones = [] {
    // Filled at compile time, so counting a signature's bits takes twelve lookups; the entry for
    // 0x0B, for example, is 3.
    std::array<uint8, 256> t{};
    for (int i = 0; i < 256; i++)
        t[i] = (uint8) __builtin_popcount((unsigned) i);
    return t;
}();

int sizebitvec(const uint8 *sign)
{
    int n = 0;
    for (int i = 0; i < SIGLEN; i++)
        n += number_of_ones[sign[i]];
    return n;
}

// Counts the bits in which two signatures differ: bytes 0x0C and 0x0A give 0x06 under XOR and add
// 2.
int hemdistsign(const uint8 *a, const uint8 *b)
{
    int dist = 0;
    for (int i = 0; i < SIGLEN; i++)
        dist += number_of_ones[a[i] ^ b[i]];
    return dist;
}

// Distance between two signature keys; trigram arrays must not be passed. The all-true mark is
// tested before GETSIGN because such a key stores no signature bytes. Against a signature with 15
// bits set, an all-true key is 95 - 15 = 80 away.
int hemdist(TRGM *a, TRGM *b)
{
    if (ISALLTRUE(a))
        return ISALLTRUE(b) ? 0 : SIGLENBIT - sizebitvec(GETSIGN(b));
    if (ISALLTRUE(b))
        return SIGLENBIT - sizebitvec(GETSIGN(a));
    return hemdistsign(GETSIGN(a), GETSIGN(b));
}

/* The signature of a trigram array; the last bit is always set. */
void makesign(uint8 *sign, TRGM *a)
{
    std::memset(sign, 0, SIGLEN);
    // HASHVAL yields 0 to 94, so no trigram sets bit 95. Setting it here lets a saturated
    // signature become twelve 0xFF bytes, the state gtrgm_compress looks for.
    SETBIT(sign, SIGLENBIT);
    trgm *ptr = GETARR(a);
    for (int k = 0; k < ARRNELEM(a); k++)
        SETBIT(sign, HASHVAL(ptr + k));
}

// A null sign asks for the all-true key, which is only the 5-byte header; a real signature key
// takes 5 + 12 = 17 bytes. The bits are copied, so the caller keeps its own buffer.
TRGM *new_sign_key(const uint8 *sign)
{
    if (sign == nullptr) {
        auto *k = (TRGM *) palloc0(CALCGTSIZE(SIGNKEY | ALLISTRUE, 0));
        SET_VARSIZE(k, (uint32) CALCGTSIZE(SIGNKEY | ALLISTRUE, 0));
        k->flag = SIGNKEY | ALLISTRUE;
        return k;
    }
    auto *k = (TRGM *) palloc0(CALCGTSIZE(SIGNKEY, 0));
    SET_VARSIZE(k, (uint32) CALCGTSIZE(SIGNKEY, 0));
    k->flag = SIGNKEY;
    std::memcpy(GETSIGN(k), sign, SIGLEN);
    return k;
}

TRGM *entry_key(const GistKeyEntry *e) { return (TRGM *) DatumGetPointer(e->key); }

/* The number of query trigrams whose bit is set in the signature. */
int cnt_sml_sign_common(TRGM *qtrg, const uint8 *sign)
{
    // Different trigrams can share a bit, so this count may exceed the number really present below
    // the key but does not fall short of it.
    int count = 0;
    trgm *ptr = GETARR(qtrg);
    for (int i = 0; i < ARRNELEM(qtrg); i++)
        count += GETBIT(sign, HASHVAL(ptr + i));
    return count;
}

/*
 * The query's trigram set, kept in the call site's descriptor while the
 * strategy and query bytes stay the same. Direct calls without a descriptor
 * build it every time.
 */
struct QueryCache {
    uint16 strategy;
    text *query;
    TRGM *trg;
};

// Returns the trigram set for the query, from fn->extra when strategy and bytes match. A cached
// set belongs to the descriptor: callers must not free it, and it lasts only until a call with
// another query or strategy. VARSIZE and VARDATA need the full size word, so callers detoast the
// query first.
TRGM *query_trigrams(FunctionCallFrame *fcinfo, text *query, uint16 strategy, bool wildcard)
{
    Size qsize = VARSIZE(query);
    ResolvedFunction *fn = fcinfo->function;
    auto *cache = fn ? (char *) fn->extra : nullptr;
    if (cache != nullptr) {
        auto *c = (QueryCache *) cache;
        // The strategy is part of the match because the same text gives a plain set for similarity
        // and a wildcard set for LIKE. Sizes are compared first so that memcmp stays within both
        // values.
        if (c->strategy == strategy && VARSIZE(c->query) == qsize && std::memcmp(c->query, query, qsize) == 0)
            return c->trg;
    }
    TRGM *trg = wildcard ? generate_wildcard_trgm(VARDATA(query), (int) (qsize - VARHDRSZ))
                         : generate_trgm(VARDATA(query), (int) (qsize - VARHDRSZ));
    if (fn == nullptr)
        return trg;
    /* One allocation: the header, the query with its size word, then the set. */
    Size qoff = MAXALIGN(sizeof(QueryCache));
    // Both offsets are rounded up because the query and the set each begin with a 4-byte size word
    // that must be aligned.
    Size toff = qoff + MAXALIGN(qsize);
    char *nc = (char *) MemoryContextAlloc(fn->context, toff + VARSIZE(trg));
    auto *c = (QueryCache *) nc;
    c->strategy = strategy;
    c->query = (text *) (nc + qoff);
    c->trg = (TRGM *) (nc + toff);
    std::memcpy(c->query, query, qsize);
    std::memcpy(c->trg, trg, VARSIZE(trg));
    pfree(trg);
    // The old block is released only after the new one is complete. If building or allocating
    // fails, fn->extra still points to a valid cache.
    if (cache != nullptr)
        pfree(cache);
    fn->extra = nc;
    return c->trg;
}

// Signature of the last trigram array seen by gtrgm_penalty. The key points into the same
// allocation, so one pfree releases both. It occupies the same fn->extra slot that query_trigrams
// uses for a QueryCache, so one descriptor must not serve both.
struct PenaltyCache {
    uint8 sign[SIGLEN];
    TRGM *key;
};

struct SplitCache {
    bool alltrue;
    uint8 sign[SIGLEN];
};

// Brings any kind of key to one form for the split. For an all-true key the sign bytes stay unset,
// so readers must test alltrue first.
void fillcache(SplitCache *item, TRGM *key)
{
    item->alltrue = false;
    if (ISARRKEY(key))
        makesign(item->sign, key);
    else if (ISALLTRUE(key))
        item->alltrue = true;
    else
        std::memcpy(item->sign, GETSIGN(key), SIGLEN);
}

int hemdistcache(const SplitCache *a, const SplitCache *b)
{
    if (a->alltrue)
        return b->alltrue ? 0 : SIGLENBIT - sizebitvec(b->sign);
    if (b->alltrue)
        return SIGLENBIT - sizebitvec(a->sign);
    return hemdistsign(a->sign, b->sign);
}

struct SplitCost {
    OffsetNumber pos;
    int32 cost;
};

// Orders by ascending cost, so entries with the least difference between the two seeds come first.
int comparecost(const void *a, const void *b)
{
    int32 x = ((const SplitCost *) a)->cost, y = ((const SplitCost *) b)->cost;
    return x == y ? 0 : (x > y ? 1 : -1);
}

} // namespace

QX_FUNCTION_INFO_V1(gtrgm_in)
{
    (void) fcinfo;
    elog(ERROR, "not implemented");
    return (Datum) 0;
}

QX_FUNCTION_INFO_V1(gtrgm_out)
{
    (void) fcinfo;
    elog(ERROR, "not implemented");
    return (Datum) 0;
}

QX_FUNCTION_INFO_V1(gtrgm_compress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    if (entry->leafkey) {
        text *val = DatumGetTextPP(entry->key);
        TRGM *res = generate_trgm(VARDATA_ANY(val), (int) VARSIZE_ANY_EXHDR(val));
        auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
        // The new entry is marked as not a leaf key, since it now holds a trigram set and must not
        // be read as text again.
        gistentryinit(*e, PointerGetDatum(res), entry->rel, entry->page, entry->offset, false);
        QX_RETURN_POINTER(e);
    }
    TRGM *key = entry_key(entry);
    if (ISSIGNKEY(key) && !ISALLTRUE(key)) {
        // A single byte other than 0xFF keeps the entry as it is. Only a full signature is
        // replaced by the all-true key, which shrinks it from 17 bytes to 5.
        for (int i = 0; i < SIGLEN; i++)
            if (GETSIGN(key)[i] != 0xFF)
                QX_RETURN_POINTER(entry);
        auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
        gistentryinit(*e, PointerGetDatum(new_sign_key(nullptr)), entry->rel, entry->page, entry->offset, false);
        QX_RETURN_POINTER(e);
    }
    QX_RETURN_POINTER(entry);
}

QX_FUNCTION_INFO_V1(gtrgm_decompress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *key = (varlena *) qx_detoast_datum((varlena *) DatumGetPointer(entry->key));
    // An unchanged pointer means detoasting made no copy, so the entry can be handed back;
    // otherwise a new entry has to carry the new pointer.
    if ((Pointer) key == DatumGetPointer(entry->key))
        QX_RETURN_POINTER(entry);
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(key), entry->rel, entry->page, entry->offset, entry->leafkey);
    QX_RETURN_POINTER(e);
}

QX_FUNCTION_INFO_V1(gtrgm_consistent)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    text *query = (text *) qx_detoast_datum((varlena *) DatumGetPointer(QX_GETARG_DATUM(1)));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    TRGM *key = entry_key(entry);

    bool wildcard;
    switch (strategy) {
    case SimilarityStrategyNumber:
        wildcard = false;
        break;
    case LikeStrategyNumber:
    case ILikeStrategyNumber:
        wildcard = true;
        break;
    default:
        elog(ERROR, "unrecognized strategy number: %d", strategy);
    }
    TRGM *qtrg = query_trigrams(fcinfo, query, strategy, wildcard);
    // The page kind decides how the key is read: leaf keys are trigram arrays, keys above them are
    // signatures or the all-true mark.
    bool leaf = GistPageIsLeaf(entry->page);
    bool res;
    if (strategy == SimilarityStrategyNumber) {
        *recheck = false;
        if (leaf) {
            // Both full sets are at hand on a leaf, so the similarity is computed from them and no
            // recheck is requested.
            float4 tmpsml = cnt_sml(key, qtrg);
            res = tmpsml == trgm_limit || tmpsml > trgm_limit;
        } else if (ISALLTRUE(key)) {
            res = true;
        } else {
            // A query without trigrams matches nothing below this key, and testing for 0 first
            // avoids the division.
            int len = ARRNELEM(qtrg);
            res = len != 0 && (double) cnt_sml_sign_common(qtrg, GETSIGN(key)) / (double) len >= trgm_limit;
        }
    } else {
        /* ILIKE is LIKE here: the trigram sets are lower-cased. */
        *recheck = true;
        if (leaf) {
            // The argument order matters: the query's trigrams must be contained in the row's, not
            // the reverse.
            res = trgm_contained_by(qtrg, key);
        } else if (ISALLTRUE(key)) {
            res = true;
        } else {
            // Assume a match until a query trigram's bit is missing; a clear bit proves that no
            // row below has that trigram. A pattern without trigrams leaves this true, so the
            // whole subtree is visited.
            res = true;
            trgm *ptr = GETARR(qtrg);
            for (int i = 0; i < ARRNELEM(qtrg); i++)
                if (!GETBIT(GETSIGN(key), HASHVAL(ptr + i))) {
                    res = false;
                    break;
                }
        }
    }
    QX_RETURN_BOOL(res);
}

QX_FUNCTION_INFO_V1(gtrgm_distance)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    text *query = (text *) qx_detoast_datum((varlena *) DatumGetPointer(QX_GETARG_DATUM(1)));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    if (strategy != DistanceStrategyNumber)
        elog(ERROR, "unrecognized strategy number: %d", strategy);
    TRGM *key = entry_key(entry);
    // Distance uses the plain set, not the wildcard one, as it is derived from similarity.
    TRGM *qtrg = query_trigrams(fcinfo, query, strategy, false);
    double res;
    if (GistPageIsLeaf(entry->page)) {
        res = 1.0 - (double) cnt_sml(key, qtrg);
    } else if (ISALLTRUE(key)) {
        // An all-true key excludes nothing, so the subtree gets the smallest distance a similarity
        // of 1 could give.
        res = 0.0;
    } else {
        int len = ARRNELEM(qtrg);
        // If 6 of 8 query trigrams have their bit set, the result is 1 - 6/8 = 0.25. Bit
        // collisions can only raise the count and so lower the distance. An empty query gives -1,
        // below the other results, without dividing by 0.
        res = len == 0 ? -1.0 : 1.0 - (double) cnt_sml_sign_common(qtrg, GETSIGN(key)) / (double) len;
    }
    QX_RETURN_FLOAT8(res);
}

QX_FUNCTION_INFO_V1(gtrgm_union)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    uint8 sign[SIGLEN] = {};
    bool alltrue = false;
    // Entries are read from index 0 here, whereas gtrgm_picksplit starts at 1.
    for (int i = 0; i < entryvec->n; i++) {
        TRGM *k = entry_key(&entryvec->vector[i]);
        if (ISARRKEY(k)) {
            trgm *ptr = GETARR(k);
            for (int j = 0; j < ARRNELEM(k); j++)
                SETBIT(sign, HASHVAL(ptr + j));
        } else if (ISALLTRUE(k)) {
            // Nothing can widen an all-true key, so the remaining entries need not be read.
            alltrue = true;
            break;
        } else {
            for (int j = 0; j < SIGLEN; j++)
                sign[j] |= GETSIGN(k)[j];
        }
    }
    TRGM *r = new_sign_key(alltrue ? nullptr : sign);
    *size = (int) VARSIZE(r);
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(gtrgm_same)
{
    auto *a = (TRGM *) QX_GETARG_POINTER(0);
    auto *b = (TRGM *) QX_GETARG_POINTER(1);
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    // Only a is tested, so both keys must be of the same kind: two arrays or two signature keys.
    if (ISSIGNKEY(a)) {
        if (ISALLTRUE(a) || ISALLTRUE(b))
            *result = ISALLTRUE(a) && ISALLTRUE(b);
        else
            *result = std::memcmp(GETSIGN(a), GETSIGN(b), SIGLEN) == 0;
    } else {
        int n = ARRNELEM(a);
        *result = n == ARRNELEM(b);
        // Arrays are compared position by position, so equal sets must be stored in the same
        // order. The loop does not start when the lengths differ, which keeps it inside both
        // arrays.
        for (int i = 0; *result && i < n; i++)
            if (CMPTRGM(GETARR(a) + i, GETARR(b) + i) != 0)
                *result = false;
    }
    QX_RETURN_POINTER(result);
}

// Measures how badly a new key fits under an existing one, as the number of differing signature
// bits. When the new key is an array, origval must be a signature key or all-true, since its bytes
// are read as a signature.
QX_FUNCTION_INFO_V1(gtrgm_penalty)
{
    auto *origentry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *newentry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    float *penalty = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    TRGM *origval = entry_key(origentry);
    TRGM *newval = entry_key(newentry);
    *penalty = 0.0f;
    if (ISARRKEY(newval)) {
        uint8 local[SIGLEN];
        const uint8 *sign = local;
        Size nsize = VARSIZE(newval);
        ResolvedFunction *fn = fcinfo->function;
        auto *cache = fn ? (PenaltyCache *) fn->extra : nullptr;
        // The same new key is typically weighed against many entries in a row, so its signature is
        // kept until a different key arrives.
        if (cache != nullptr && VARSIZE(cache->key) == nsize && std::memcmp(cache->key, newval, nsize) == 0) {
            sign = cache->sign;
        } else if (fn != nullptr) {
            Size koff = MAXALIGN(sizeof(PenaltyCache));
            char *nc = (char *) MemoryContextAlloc(fn->context, koff + nsize);
            auto *c = (PenaltyCache *) nc;
            makesign(c->sign, newval);
            c->key = (TRGM *) (nc + koff);
            std::memcpy(c->key, newval, nsize);
            if (cache != nullptr)
                pfree(cache);
            fn->extra = nc;
            sign = c->sign;
        } else {
            // Without a descriptor there is nowhere to keep the signature, so it is built in the
            // local buffer that sign already points to.
            makesign(local, newval);
        }
        // Dividing by 96 scales this case down to a fraction: a new signature with 15 bits set
        // costs 80 / 96, about 0.83, less than one differing bit against an ordinary signature.
        if (ISALLTRUE(origval))
            *penalty = (float4) (SIGLENBIT - sizebitvec(sign)) / (float4) (SIGLENBIT + 1);
        else
            *penalty = (float4) hemdistsign(sign, GETSIGN(origval));
    } else {
        *penalty = (float4) hemdist(origval, newval);
    }
    QX_RETURN_POINTER(penalty);
}

QX_FUNCTION_INFO_V1(gtrgm_picksplit)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    // Slot 0 of the vector is unused and entries run from 1 to n - 1, so maxoff leaves out the
    // last one until the seeds are chosen. With n = 6 the entries are 1 to 5, maxoff is 4 and last
    // is 5.
    OffsetNumber maxoff = (OffsetNumber) (entryvec->n - 2);
    auto key = [entryvec](OffsetNumber i) { return entry_key(&entryvec->vector[i]); };

    // maxoff + 2 equals n, so the cache can be indexed by offset number, the last entry included.
    auto *cache = (SplitCache *) palloc(sizeof(SplitCache) * (size_t) (maxoff + 2));
    for (OffsetNumber k = FirstOffsetNumber; k <= maxoff; k = OffsetNumberNext(k))
        fillcache(&cache[k], key(k));

    OffsetNumber seed_1 = 0, seed_2 = 0;
    // Starting below 0 lets a pair at distance 0 be taken, so identical keys still yield two
    // different seeds.
    int waste = -1;
    // Every pair is compared and the two entries farthest apart become the seeds, so the work
    // grows with the square of the entry count.
    for (OffsetNumber k = FirstOffsetNumber; k < maxoff; k = OffsetNumberNext(k))
        for (OffsetNumber j = OffsetNumberNext(k); j <= maxoff; j = OffsetNumberNext(j)) {
            int d = hemdistcache(&cache[j], &cache[k]);
            if (d > waste) {
                waste = d;
                seed_1 = k;
                seed_2 = j;
            }
        }
    if (seed_1 == 0 || seed_2 == 0) {
        seed_1 = 1;
        seed_2 = 2;
    }

    v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (size_t) entryvec->n);
    v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (size_t) entryvec->n);
    v->spl_nleft = v->spl_nright = 0;
    // new_sign_key copies the seed's bits, so widening a side later leaves the cached entries
    // unchanged.
    TRGM *datum_l = new_sign_key(cache[seed_1].alltrue ? nullptr : cache[seed_1].sign);
    TRGM *datum_r = new_sign_key(cache[seed_2].alltrue ? nullptr : cache[seed_2].sign);

    OffsetNumber last = OffsetNumberNext(maxoff);
    fillcache(&cache[last], key(last));
    int m = last;
    auto *costvector = (SplitCost *) palloc(sizeof(SplitCost) * (size_t) m);
    // The cost is how clearly an entry prefers one seed: distances 10 and 34 give 24, equal
    // distances give 0. Slot j - 1 is used because offsets start at 1.
    for (OffsetNumber j = FirstOffsetNumber; j <= last; j = OffsetNumberNext(j))
        costvector[j - 1] = {j, std::abs(hemdistcache(&cache[seed_1], &cache[j]) - hemdistcache(&cache[seed_2], &cache[j]))};
    qx_qsort(costvector, (size_t) m, sizeof(SplitCost), comparecost);

    /* The distance of an entry to a side, and the side taking it in. */
    auto side_dist = [](TRGM *side, const SplitCache *e) {
        // An all-true side has no signature bytes, so it must be recognised before GETSIGN is used
        // on it.
        if (ISALLTRUE(side))
            return e->alltrue ? 0 : SIGLENBIT - sizebitvec(e->sign);
        if (e->alltrue)
            return SIGLENBIT - sizebitvec(GETSIGN(side));
        return hemdistsign(e->sign, GETSIGN(side));
    };
    auto absorb = [](TRGM *side, const SplitCache *e) {
        if (ISALLTRUE(side))
            return;
        if (e->alltrue) {
            // This side was allocated with room for a signature, so all its bits are set instead
            // of changing its flag. gtrgm_compress turns such a full signature into the all-true
            // key.
            std::memset(GETSIGN(side), 0xFF, SIGLEN);
            return;
        }
        for (int i = 0; i < SIGLEN; i++)
            GETSIGN(side)[i] |= e->sign[i];
    };

    for (int k = 0; k < m; k++) {
        OffsetNumber j = costvector[k].pos;
        // Each seed goes straight to its own side, which ensures that neither side ends up empty.
        if (j == seed_1) {
            v->spl_left[v->spl_nleft++] = j;
            continue;
        }
        if (j == seed_2) {
            v->spl_right[v->spl_nright++] = j;
            continue;
        }
        int size_alpha = side_dist(datum_l, &cache[j]);
        int size_beta = side_dist(datum_r, &cache[j]);
        double d = (double) (v->spl_nleft - v->spl_nright);
        // The cubic term favours the side with fewer entries. With 5 left and 2 right, d is 3, so
        // the left distance must be smaller by more than 2.7. At a lead of 10 the term is 100,
        // more than any signature distance, so the shorter side takes the entry. A tie with equal
        // counts goes right.
        if ((double) size_alpha < (double) size_beta + -(d * d * d) * 0.1) {
            absorb(datum_l, &cache[j]);
            v->spl_left[v->spl_nleft++] = j;
        } else {
            absorb(datum_r, &cache[j]);
            v->spl_right[v->spl_nright++] = j;
        }
    }
    // Both side keys are separate allocations, so the work arrays can go before the keys are
    // returned.
    pfree(costvector);
    pfree(cache);
    // Each list gets a closing FirstOffsetNumber that its count does not include. There is room
    // even if one side held all n - 1 entries, because both arrays have n slots.
    v->spl_left[v->spl_nleft] = FirstOffsetNumber;
    v->spl_right[v->spl_nright] = FirstOffsetNumber;
    v->spl_ldatum = PointerGetDatum(datum_l);
    v->spl_rdatum = PointerGetDatum(datum_r);
    QX_RETURN_POINTER(v);
}
