/*
 * The GiST class for documents: a document's key is the sorted set of its
 * lexemes' checksums while that set is small, else a 992-bit signature in
 * which every checksum sets one bit; inner keys are unions of signatures,
 * and a signature with every bit set is stored as the bare all-true marker.
 * Every answer is rechecked against the row.
 */
#include "corvex.h"

#include "access/gist.h"
#include "access/gist_signature.h"
#include "port/qsort.h"
#include "tsearch/ts_type.h"
#include "utils/fmgrprotos.h"

#include <cstdlib>

namespace {

// The signature's bits are numbered 0 to 991. Stored signature keys have exactly this width, so
// index keys already written cannot be read with another value.
constexpr int SIGLEN = 124;
constexpr int SIGLENBIT = SIGLEN * 8;

// An array key carries ARRKEY alone, a signature key SIGNKEY, and the all-true key SIGNKEY
// together with ALLISTRUE. Code that needs the bits must rule out ARRKEY and ALLISTRUE first,
// because an all-true key has no bits behind its header.
constexpr int32 ARRKEY = 0x01;
constexpr int32 SIGNKEY = 0x02;
constexpr int32 ALLISTRUE = 0x04;

/* Array keys hold at most this many checksums (508 bytes); more are stored as a signature. */
constexpr int MAX_ARRAY_CHECKSUMS = 125;

using Signature = GistSignatureKey<SIGLEN>;
// Keys are cast freely between GistTsvKey and Signature, which works only while both have the same
// layout: 4 bytes of length, 4 of flags and 124 of bits. The next check ties the template's
// all-true flag to the one isalltrue reads.
static_assert(sizeof(Signature) == 132);
static_assert(GIST_SIGN_ALLISTRUE == ALLISTRUE);

/* The stored key: flags, then the checksums or the signature's bits (or nothing when all true). */
struct GistTsvKey {
    int32 vl_len_;
    int32 flag;
    char data[1];
};
// The header is 8 bytes. sizeof(GistTsvKey) would not do, as data[1] and its padding bring it to
// 12.
constexpr Size GTHDRSIZE = 2 * sizeof(int32);

bool isarrkey(const GistTsvKey *k) { return k->flag & ARRKEY; }
bool isalltrue(const GistTsvKey *k) { return k->flag & ALLISTRUE; }
int32 *GETARR(GistTsvKey *k) { return reinterpret_cast<int32 *>(k->data); }
// No count is stored; it comes from the key's length, so a 28-byte key holds (28 - 8) / 4 = 5
// checksums. The length word must therefore be right before this is called.
int ARRNELEM(const GistTsvKey *k) { return (int) ((VARSIZE(k) - GTHDRSIZE) / sizeof(int32)); }
uint8 *GETSIGN(GistTsvKey *k) { return reinterpret_cast<uint8 *>(k->data); }

// The cast keeps the remainder non-negative: a checksum of -1 becomes 4294967295 and falls on bit
// 127, which is bit 7 of byte 15.
uint32 HASHVAL(int32 crc) { return (uint32) crc % SIGLENBIT; }
void SETBIT(uint8 *sign, int32 crc)
{
    uint32 b = HASHVAL(crc);
    sign[b / 8] |= (uint8) (1u << (b % 8));
}
// A clear bit proves that the checksum is absent. A set bit proves nothing, since checksums that
// are equal modulo 992 share it.
bool GETBIT(const uint8 *sign, int32 crc)
{
    uint32 b = HASHVAL(crc);
    return (sign[b / 8] >> (b % 8)) & 1;
}

GistTsvKey *key_of(Datum d) { return reinterpret_cast<GistTsvKey *>(DatumGetPointer(d)); }

/* A signature key (flag SIGNKEY) of these bits, or the all-true key when bits is null. */
GistTsvKey *make_signature_key(const uint8 *bits)
{
    Signature *s = Signature::make(bits);
    // The flag is added with OR so that an all-true mark set by make survives.
    s->flag |= SIGNKEY;
    return reinterpret_cast<GistTsvKey *>(s);
}

// Clears the target first, so it builds one key's signature and cannot accumulate several;
// gtsvector_union sets its bits itself for that reason.
void makesign(uint8 *sign, GistTsvKey *arrkey)
{
    memset(sign, 0, SIGLEN);
    int32 *ptr = GETARR(arrkey);
    for (int i = ARRNELEM(arrkey); i > 0; i--)
        SETBIT(sign, *ptr++);
}

int compare_int32(const void *a, const void *b)
{
    // The values are compared, not subtracted, because a difference such as 2147483647 - (-1)
    // overflows int32.
    int32 x = *(const int32 *) a, y = *(const int32 *) b;
    return x < y ? -1 : x > y ? 1 : 0;
}

/* Sorts and de-duplicates the n checksums in place; the count kept. */
int uniqueint(int32 *a, int n)
{
    if (n <= 1)
        return n;
    qx_qsort(a, (size_t) n, sizeof(int32), compare_int32);
    // a[0..kept-1] is the finished part, and sorting has put equal values side by side. For
    // example {7, 3, 7, 5} sorts to {3, 5, 7, 7} and ends as {3, 5, 7} with 3 returned.
    int kept = 1;
    for (int i = 1; i < n; i++)
        if (a[i] != a[kept - 1])
            a[kept++] = a[i];
    return kept;
}

/* The key a leaf document compresses to. */
GistTsvKey *document_key(TSVector val)
{
    int n = val->size;
    // Room is taken for one checksum per lexeme; duplicates only make the final key shorter than
    // this block.
    Size len = GTHDRSIZE + sizeof(int32) * (Size) n;
    auto *res = static_cast<GistTsvKey *>(palloc(len));
    res->flag = ARRKEY;
    int32 *arr = GETARR(res);
    WordEntry *ptr = ARRPTR(val);
    char *words = STRPTR(val);
    for (int i = 0; i < n; i++)
        arr[i] = ts_operand_crc(words + ptr[i].pos, (int) ptr[i].len);
    n = uniqueint(arr, n);
    // The length must be set after duplicates are gone and before makesign, which counts the
    // checksums by it.
    SET_VARSIZE(res, (uint32) (GTHDRSIZE + sizeof(int32) * (Size) n));
    // The limit applies to distinct checksums: 130 lexemes that give 125 different values still
    // make an array key. An empty document makes an array key with no checksums.
    if (n <= MAX_ARRAY_CHECKSUMS)
        return res;
    uint8 sign[SIGLEN];
    makesign(sign, res);
    pfree(res);
    return make_signature_key(sign);
}

/* The signature form of any key: an array key's bits, a signature copied; false for an all-true key. */
bool signature_of(GistTsvKey *k, uint8 *sign)
{
    if (isarrkey(k)) {
        makesign(sign, k);
        return true;
    }
    // Here sign is left unwritten, so the caller must check the result before using it.
    if (isalltrue(k))
        return false;
    memcpy(sign, GETSIGN(k), SIGLEN);
    return true;
}

int sizebitvec(const uint8 *sign) { return Signature::sizebitvec(sign); }

int hemdistsign(const uint8 *a, const uint8 *b)
{
    // Counts the bits set in exactly one of the two signatures, so 0 means they are identical.
    int dist = 0;
    for (int i = 0; i < SIGLEN; i++)
        dist += __builtin_popcount((unsigned) (a[i] ^ b[i]));
    return dist;
}

// Neither argument may be an array key, whose checksums would be read as signature bits.
int hemdist(GistTsvKey *a, GistTsvKey *b)
{
    return Signature::hemdist(reinterpret_cast<Signature *>(a), reinterpret_cast<Signature *>(b));
}

struct ChecksumArray {
    int32 *first;
    int32 *last; /* one past the end */
};

bool checkcondition_arr(void *checkval, QueryOperand *val)
{
    /* A prefix operand can match lexemes whose checksums are unrelated to its own. */
    if (val->prefix)
        return true;
    // The binary search relies on uniqueint having sorted the array with this same comparison.
    auto *arr = static_cast<ChecksumArray *>(checkval);
    return bsearch(&val->valcrc, arr->first, (size_t) (arr->last - arr->first), sizeof(int32), compare_int32) !=
           nullptr;
}

bool checkcondition_bit(void *checkval, QueryOperand *val)
{
    if (val->prefix)
        return true;
    return GETBIT(static_cast<const uint8 *>(checkval), val->valcrc);
}

} // namespace

Datum gtsvectorin(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("gtsvector_in not implemented")));
    // Not reached, since ereport at ERROR does not return.
    QX_RETURN_DATUM(0);
}

Datum gtsvectorout(QX_FUNCTION_ARGS)
{
    auto *key = reinterpret_cast<GistTsvKey *>(qx_detoast_datum(reinterpret_cast<varlena *>(QX_GETARG_POINTER(0))));
    constexpr int OUTBUFLEN = 64;
    char *outbuf = static_cast<char *>(palloc(OUTBUFLEN));
    if (isarrkey(key))
        snprintf(outbuf, OUTBUFLEN, "%d unique words", ARRNELEM(key));
    else {
        // The all-true key stores no bits to count, so its total is supplied here as 992.
        int cnttrue = isalltrue(key) ? SIGLENBIT : sizebitvec(GETSIGN(key));
        snprintf(outbuf, OUTBUFLEN, "%d true bits, %d false bits", cnttrue, SIGLENBIT - cnttrue);
    }
    QX_RETURN_CSTRING(outbuf);
}

Datum gtsvector_compress(QX_FUNCTION_ARGS)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    // A leaf entry still holds the document itself and is turned into a key; any other entry
    // already holds a key, which can only be shortened to the all-true marker.
    if (entry->leafkey) {
        TSVector val = DatumGetTSVector(entry->key);
        GistTsvKey *res = document_key(val);
        // DatumGetTSVector may have made an expanded copy. Only such a copy is freed, as the
        // original belongs to the caller; the new key holds checksums and does not point into the
        // document.
        if (val != reinterpret_cast<TSVector>(DatumGetPointer(entry->key)))
            pfree(val);
        auto *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
        gistentryinit(*retval, PointerGetDatum(res), entry->rel, entry->page, entry->offset, false);
        QX_RETURN_POINTER(retval);
    }
    GistTsvKey *key = key_of(entry->key);
    if (isarrkey(key) || isalltrue(key))
        QX_RETURN_POINTER(entry);
    const uint8 *sign = GETSIGN(key);
    // One byte other than 0xFF is enough to keep the entry as it is; only a signature with all 992
    // bits set is replaced.
    for (int i = 0; i < SIGLEN; i++)
        if (sign[i] != 0xFF)
            QX_RETURN_POINTER(entry);
    auto *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
    gistentryinit(*retval, PointerGetDatum(make_signature_key(nullptr)), entry->rel, entry->page, entry->offset,
                  false);
    QX_RETURN_POINTER(retval);
}

Datum gtsvector_decompress(QX_FUNCTION_ARGS)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *stored = reinterpret_cast<varlena *>(DatumGetPointer(entry->key));
    // The other support methods read the flag and length straight from the key, so it must be
    // expanded here. If nothing had to be expanded, the entry is handed back unchanged.
    varlena *key = qx_detoast_datum(stored);
    if (key == stored)
        QX_RETURN_POINTER(entry);
    auto *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
    gistentryinit(*retval, PointerGetDatum(key), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(retval);
}

Datum gtsvector_consistent(QX_FUNCTION_ARGS)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    TSQuery query = QX_GETARG_TSQUERY(1);
    auto *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    GistTsvKey *key = key_of(entry->key);
    *recheck = true;
    // An empty query matches no row, and it has no first item for TS_execute to start from.
    if (query->size == 0)
        QX_RETURN_BOOL(false);
    if (isarrkey(key)) {
        // The range points into the key itself, so the key must stay in place until TS_execute
        // returns.
        ChecksumArray chkval{GETARR(key), GETARR(key) + ARRNELEM(key)};
        QX_RETURN_BOOL(TS_execute(GETQUERY(query), &chkval, true, checkcondition_arr));
    }
    if (isalltrue(key))
        QX_RETURN_BOOL(true);
    QX_RETURN_BOOL(TS_execute(GETQUERY(query), GETSIGN(key), false, checkcondition_bit));
}

Datum gtsvector_union(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    uint8 base[SIGLEN] = {};
    // Once an all-true key is met the result is settled, and the loop stops without reading the
    // remaining keys.
    bool alltrue = false;
    for (int i = 0; i < entryvec->n && !alltrue; i++) {
        GistTsvKey *k = key_of(entryvec->vector[i].key);
        if (isarrkey(k)) {
            int32 *ptr = GETARR(k);
            for (int j = ARRNELEM(k); j > 0; j--)
                SETBIT(base, *ptr++);
        } else if (isalltrue(k)) {
            alltrue = true;
        } else {
            const uint8 *sign = GETSIGN(k);
            for (int j = 0; j < SIGLEN; j++)
                base[j] |= sign[j];
        }
    }
    GistTsvKey *result = make_signature_key(alltrue ? nullptr : base);
    *size = (int) VARSIZE(result);
    QX_RETURN_POINTER(result);
}

Datum gtsvector_same(QX_FUNCTION_ARGS)
{
    GistTsvKey *a = key_of(QX_GETARG_DATUM(0));
    GistTsvKey *b = key_of(QX_GETARG_DATUM(1));
    auto *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    if (!isarrkey(a) && !isarrkey(b)) {
        *result = Signature::same(reinterpret_cast<Signature *>(a), reinterpret_cast<Signature *>(b));
    } else if (isarrkey(a) && isarrkey(b)) {
        // Comparing bytes is enough because both arrays are sorted and free of duplicates, so
        // equal sets have equal contents.
        int n = ARRNELEM(a);
        *result = n == ARRNELEM(b) && memcmp(GETARR(a), GETARR(b), sizeof(int32) * (Size) n) == 0;
    } else {
        /* An array key and a signature key are never the same key. */
        *result = false;
    }
    QX_RETURN_POINTER(result);
}

Datum gtsvector_penalty(QX_FUNCTION_ARGS)
{
    auto *origentry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *newentry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    auto *penalty = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    GistTsvKey *origval = key_of(origentry->key);
    GistTsvKey *newval = key_of(newentry->key);
    if (isarrkey(newval)) {
        uint8 sign[SIGLEN];
        makesign(sign, newval);
        // An all-true key has no bits to compare, so its unset count is scaled to stay below 1: a
        // new key with 3 bits set costs 989 / 993. A signature that differs at all costs at least
        // 1, so it ranks behind an all-true key, while an identical one costs 0.
        if (isalltrue(origval))
            *penalty = (float) (SIGLENBIT - sizebitvec(sign)) / (float) (SIGLENBIT + 1);
        else
            *penalty = (float) hemdistsign(sign, GETSIGN(origval));
    } else {
        *penalty = (float) hemdist(origval, newval);
    }
    QX_RETURN_POINTER(penalty);
}

Datum gtsvector_picksplit(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    /* Every entry's signature is built once, here, instead of once per comparison. */
    auto *cache = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * (Size) entryvec->n));
    cache->n = entryvec->n;
    // Entries keep their slot numbers in the cache, so the offsets that picksplit records in v are
    // valid for entryvec too.
    cache->vector[0] = entryvec->vector[0];
    /* The entries to divide are numbered from 1; slot 0 is not one of them. */
    for (int i = FirstOffsetNumber; i < entryvec->n; i++) {
        uint8 sign[SIGLEN];
        bool bits = signature_of(key_of(entryvec->vector[i].key), sign);
        cache->vector[i] = entryvec->vector[i];
        cache->vector[i].key = PointerGetDatum(Signature::make(bits ? sign : nullptr));
    }
    Signature::picksplit(cache, v, 0.1);
    // The two union keys come straight from the template, so they get the flag that
    // make_signature_key gives every other signature key.
    reinterpret_cast<Signature *>(DatumGetPointer(v->spl_ldatum))->flag |= SIGNKEY;
    reinterpret_cast<Signature *>(DatumGetPointer(v->spl_rdatum))->flag |= SIGNKEY;
    QX_RETURN_POINTER(v);
}

