// Arrays of label paths: element searches, extraction, the common ancestor,
// and a GiST class that summarises each array by a 224-bit signature of all
// its labels.
#include "dotpath.h"

#include "access/gist.h"
#include "access/gist_signature.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <vector>

namespace {

// Answers questions about arrays of paths by trying their elements one after another, and gives
// GiST a lossy key that narrows such searches. The search functions pair array_iterator with a
// test for a single path, so an array matches as soon as one element does. In the index,
// _dotpath_compress turns an array into a signature, union and split work on signatures through
// ArraySignature, and _dotpath_consistent probes the bits of the query's labels. A missing bit
// rules an entry out, while set bits prove nothing, so each match has to be rechecked against the
// array itself.
constexpr int SIGLEN = 28;
constexpr int SIGLENBIT = SIGLEN * 8;
constexpr int32 KEY_ALL_TRUE = 0x02;

using ArraySignature = GistSignatureKey<SIGLEN, KEY_ALL_TRUE>;
// The 28 signature bytes sit beside 8 bytes of header, 36 in all. The build stops if padding or
// another SIGLEN changes the size of the stored key.
static_assert(sizeof(ArraySignature) == 36);

bool get_bit(const uint8 *sign, uint32 hash) { return signature_get<SIGLENBIT>(sign, hash); }
void hashing(uint8 *sign, dotpath *t) { signature_add_path<SIGLENBIT>(sign, t); }

/* The first element for which test(element, param) holds, or null. */
dotpath *array_iterator(ArrayValue *la, QxFunction test, Datum param)
{
    // The result is the element as found, not a copy. With no elements the loop does not run and
    // the answer is null, which the callers read as no match.
    int n = 0;
    Datum *elems = dotpath_array_elements(la, &n);
    for (int i = 0; i < n; i++)
        if (DatumGetBool(DirectFunctionCall2(test, elems[i], param)))
            return (dotpath *) DatumGetPointer(elems[i]);
    return nullptr;
}

// Copies the element so that the result stands apart from the array it was found in; no match
// becomes an SQL null.
Datum found_or_null(FunctionCallFrame *fcinfo, dotpath *found)
{
    if (found == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(copy_dotpath(found));
}

// Every label of the query must have its bit set, in whatever order and from whichever element.
// For the query a.c, the array {a.b, c} passes, since the bits of a and c are both set, though no
// element holds both labels; the recheck drops it. A query without levels passes.
bool gist_te(ArraySignature *key, dotpath *query)
{
    dotpath_level *curq = LEVEL_FIRST(query);
    for (int qlen = query->numlevel; qlen > 0; qlen--, curq = LEVEL_NEXT(curq))
        if (!get_bit(key->sign, dotpath_crc32_sz(curq->name, curq->len)))
            return false;
    return true;
}

// Each level that can be tested needs the bit of at least one of its variants: a|b passes with
// either bit, and the first level with none of its bits set rules the key out.
bool gist_qe(ArraySignature *key, lquery *query)
{
    lquery_level *curq = LQUERY_FIRST(query);
    for (int qlen = query->numlevel; qlen > 0; qlen--, curq = LQL_NEXT(curq)) {
        // A star level has no variants, and negated, word and prefix levels can match labels whose
        // hash is not in the pattern, so none of these may exclude a key. lquery_in merges the
        // flags of the variants into the level, hence one prefix variant exempts the whole level.
        // Case-insensitive variants need no exemption because the hash folds case.
        if (curq->numvar == 0 || (curq->flag & (LEVEL_NEGATED | LABEL_WORDS | LABEL_PREFIX)))
            continue;
        bool isexist = false;
        lquery_variant *curv = LQL_FIRST(curq);
        for (int vlen = curq->numvar; vlen > 0 && !isexist; vlen--, curv = LVAR_NEXT(curv))
            isexist = get_bit(key->sign, (uint32) curv->val);
        if (!isexist)
            return false;
    }
    return true;
}

// Answers dotpath_execute for one operand: false means the label is absent, true that it may be
// present.
bool checkcondition_bit(void *checkval, ltxt_item *val)
{
    /* Prefix and word operands can match labels whose bits differ. */
    if (val->flag & (LABEL_PREFIX | LABEL_WORDS | 0x10))
        return true;
    return get_bit(static_cast<ArraySignature *>(checkval)->sign, (uint32) val->val);
}

} // namespace

/* ---- searches ---- */

#define ARRAY_TEST(name, test)                                                                                \
    QX_FUNCTION_INFO_V1(name)                                                                                 \
    {                                                                                                         \
        ArrayValue *la = DatumGetArrayTypeP(QX_GETARG_DATUM(0));                                              \
        QX_RETURN_BOOL(array_iterator(la, test, QX_GETARG_DATUM(1)) != nullptr);                             \
    }
// Exchanges the two arguments, so that the plain function still finds the array in argument 0.
#define ARRAY_TEST_SWAPPED(name, plain)                                                                       \
    QX_FUNCTION_INFO_V1(name) { return DirectFunctionCall2(plain, QX_GETARG_DATUM(1), QX_GETARG_DATUM(0)); }
#define ARRAY_EXTRACT(name, test)                                                                             \
    QX_FUNCTION_INFO_V1(name)                                                                                 \
    {                                                                                                         \
        ArrayValue *la = DatumGetArrayTypeP(QX_GETARG_DATUM(0));                                              \
        return found_or_null(fcinfo, array_iterator(la, test, QX_GETARG_DATUM(1)));                          \
    }

extern "C" {
// These are the functions that ARRAY_TEST_SWAPPED is given by name below.
Datum _dotpath_isparent(QX_FUNCTION_ARGS);
Datum _dotpath_risparent(QX_FUNCTION_ARGS);
Datum _ltq_regex(QX_FUNCTION_ARGS);
Datum _lt_q_regex(QX_FUNCTION_ARGS);
Datum _ltxtq_exec(QX_FUNCTION_ARGS);
}

ARRAY_TEST(_dotpath_isparent, dotpath_isparent)
ARRAY_TEST_SWAPPED(_dotpath_r_isparent, _dotpath_isparent)
ARRAY_TEST(_dotpath_risparent, dotpath_risparent)
ARRAY_TEST_SWAPPED(_dotpath_r_risparent, _dotpath_risparent)
ARRAY_TEST(_ltq_regex, ltq_regex)
ARRAY_TEST_SWAPPED(_ltq_rregex, _ltq_regex)
ARRAY_TEST(_ltxtq_exec, ltxtq_exec)
ARRAY_TEST_SWAPPED(_ltxtq_rexec, _ltxtq_exec)
ARRAY_EXTRACT(_dotpath_extract_isparent, dotpath_isparent)
ARRAY_EXTRACT(_dotpath_extract_risparent, dotpath_risparent)
ARRAY_EXTRACT(_ltq_extract_regex, ltq_regex)
ARRAY_EXTRACT(_ltxtq_extract_exec, ltxtq_exec)

QX_FUNCTION_INFO_V1(_lt_q_regex)
{
    // One matching pair of path and pattern is enough. If either array is empty the answer is
    // false.
    ArrayValue *paths = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    ArrayValue *patterns = DatumGetArrayTypeP(QX_GETARG_DATUM(1));
    int n = 0;
    Datum *elems = dotpath_array_elements(patterns, &n);
    for (int i = 0; i < n; i++)
        if (array_iterator(paths, ltq_regex, elems[i]) != nullptr)
            QX_RETURN_BOOL(true);
    QX_RETURN_BOOL(false);
}

ARRAY_TEST_SWAPPED(_lt_q_rregex, _lt_q_regex)

/* The common ancestor of all elements; an array without elements has none. */
QX_FUNCTION_INFO_V1(_lca)
{
    ArrayValue *la = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    int n = 0;
    Datum *elems = dotpath_array_elements(la, &n);
    // Filled from the back: with three elements, slots 0, 1 and 2 take elements 2, 1 and 0.
    std::vector<dotpath *> a((size_t) n);
    for (int i = 0; i < n; i++)
        a[(size_t) i] = (dotpath *) DatumGetPointer(elems[n - 1 - i]);
    dotpath *res = lca_inner(a.data(), n);
    if (res == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(res);
}

/* ---- the array GiST class ---- */

QX_FUNCTION_INFO_V1(_dotpath_compress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    if (!entry->leafkey)
        QX_RETURN_POINTER(ArraySignature::compress_inner(entry));
    ArrayValue *val = DatumGetArrayTypeP(entry->key);
    int n = 0;
    Datum *elems = dotpath_array_elements(val, &n);
    // Labels of all elements mix in one signature, so {a.b, c} and {a.b.c} get the same bits. The
    // paths themselves are not kept, even in a leaf key.
    uint8 sign[SIGLEN] = {};
    for (int i = 0; i < n; i++)
        hashing(sign, (dotpath *) DatumGetPointer(elems[i]));
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(ArraySignature::make(sign)), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(e);
}

QX_FUNCTION_INFO_V1(_dotpath_same)
{
    auto *a = (ArraySignature *) QX_GETARG_POINTER(0);
    auto *b = (ArraySignature *) QX_GETARG_POINTER(1);
    auto *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = ArraySignature::same(a, b);
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(_dotpath_union)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    QX_RETURN_POINTER(ArraySignature::union_of(entryvec, size));
}

QX_FUNCTION_INFO_V1(_dotpath_penalty)
{
    // Argument 0 is the key already in the tree and argument 1 the one to insert. GiST favours the
    // smallest penalty, so an entry goes where the signatures differ least.
    auto *o = ArraySignature::of(reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0)));
    auto *n = ArraySignature::of(reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1)));
    auto *penalty = reinterpret_cast<float4 *>(QX_GETARG_POINTER(2));
    *penalty = (float4) ArraySignature::hemdist(o, n);
    QX_RETURN_POINTER(penalty);
}

QX_FUNCTION_INFO_V1(_dotpath_picksplit)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    ArraySignature::picksplit(entryvec, v, 0.00001);
    QX_RETURN_POINTER(v);
}

QX_FUNCTION_INFO_V1(_dotpath_consistent)
{
    // Recheck is requested for every strategy, because a leaf key is as lossy as an inner one.
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = true;
    auto *key = ArraySignature::of(entry);
    Datum q = QX_GETARG_DATUM(1);
    bool res;
    switch (strategy) {
    case 10:
    case 11:
        res = key->alltrue() || gist_te(key, DatumGetDotpathP(q));
        break;
    case 12:
    case 13:
        res = key->alltrue() || gist_qe(key, DatumGetLqueryP(q));
        break;
    case 14:
    case 15:
        res = key->alltrue() || dotpath_execute(GETQUERY(DatumGetLtxtqueryP(q)), key, false, checkcondition_bit);
        break;
    case 16:
    case 17: {
        ArrayValue *patterns = DatumGetArrayTypeP(q);
        int n = 0;
        Datum *elems = dotpath_array_elements(patterns, &n);
        // Starting from false makes an empty pattern list match no key, not even an all-true one,
        // in agreement with _lt_q_regex.
        res = false;
        for (int i = 0; i < n && !res; i++)
            res = key->alltrue() || gist_qe(key, (lquery *) DatumGetPointer(elems[i]));
        break;
    }
    default:
        // elog(ERROR) does not return, so res has been set wherever it is read.
        elog(ERROR, "unrecognized StrategyNumber: %d", strategy);
    }
    QX_RETURN_BOOL(res);
}
