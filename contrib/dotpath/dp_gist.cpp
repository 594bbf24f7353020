// The GiST class of label paths: a leaf key holds its path; an inner key the
// least and greatest path below it and a 64-bit signature of their labels.
// Every answer is exact.
#include "dotpath.h"

#include "access/gist.h"
#include "port/qsort.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <algorithm>
#include <vector>

namespace {

// Builds and searches a tree of paths ordered by dotpath_compare. dotpath_compress wraps a path as
// a leaf key; dotpath_union and dotpath_picksplit fold keys through Summary into inner keys, which
// make_inner_key lays out. dotpath_consistent tells the two kinds apart by KEY_ONE_PATH: on a leaf
// it applies the operator to the stored path, on an inner key it asks whether a match could lie
// below. An inner test may say yes too often, which costs a page visit, but a wrong no would lose
// rows.
constexpr uint32 KEY_ONE_PATH = 0x01;
constexpr uint32 KEY_ALL_TRUE = 0x02;
constexpr uint32 KEY_NO_RIGHT = 0x04;
constexpr int SIGLEN = 8;
constexpr int SIGLENBIT = SIGLEN * 8;
constexpr Size KEY_HDRSIZE = 8;

// Header of both kinds of key. In a leaf key the path follows at byte 8. In an inner key come 8
// signature bytes, left out if all-true, then the left bound, then the right bound, left out under
// KEY_NO_RIGHT; each bound is padded to a multiple of 8. Bounds of 24 and 40 bytes with a
// signature make 8 + 8 + 24 + 40 = 80 bytes.
struct dp_gistkey {
    int32 vl_len_;
    uint32 flag;
};

bool one_path(const dp_gistkey *k) { return k->flag & KEY_ONE_PATH; }
bool all_true(const dp_gistkey *k) { return k->flag & KEY_ALL_TRUE; }
// Valid for an inner key that is not all-true; in other keys these bytes belong to a path.
uint8 *key_sign(dp_gistkey *k) { return (uint8 *) k + KEY_HDRSIZE; }
dotpath *key_node(dp_gistkey *k) { return (dotpath *) ((char *) k + KEY_HDRSIZE); }
dotpath *key_left(dp_gistkey *k)
{
    return (dotpath *) ((char *) k + KEY_HDRSIZE + (all_true(k) ? 0 : SIGLEN));
}
// With one stored bound, left and right are the same path. Otherwise the right one starts after
// the padded left one, so the rounding here must match that in make_inner_key.
dotpath *key_right(dp_gistkey *k)
{
    if (k->flag & KEY_NO_RIGHT)
        return key_left(k);
    dotpath *l = key_left(k);
    return (dotpath *) ((char *) l + round8(VARSIZE(l)));
}
// These two accept either kind of key: a single path is its own least and greatest bound.
dotpath *key_lnode(dp_gistkey *k) { return one_path(k) ? key_node(k) : key_left(k); }
dotpath *key_rnode(dp_gistkey *k) { return one_path(k) ? key_node(k) : key_right(k); }

using BITVEC = uint8[SIGLEN];

bool get_bit(const uint8 *sign, uint32 hash) { return signature_get<SIGLENBIT>(sign, hash); }
void hashing(uint8 *sign, dotpath *t) { signature_add_path<SIGLENBIT>(sign, t); }

// The pointer test settles the common case of a summary whose two bounds come from the same leaf.
bool same_bound(const dotpath *a, const dotpath *b)
{
    return a == b || (a->numlevel == b->numlevel && dotpath_compare(a, b) == 0);
}

/* An inner key of these parts; equal bounds keep one copy. */
dp_gistkey *make_inner_key(bool alltrue, const uint8 *sign, dotpath *left, dotpath *right)
{
    // Both bounds must be set here, so a summary has to absorb at least one key before it is
    // turned into a key.
    bool noright = same_bound(left, right);
    Size size = KEY_HDRSIZE + (alltrue ? 0 : SIGLEN) + round8(VARSIZE(left)) + (noright ? 0 : round8(VARSIZE(right)));
    // Zeroed memory gives the padding after each bound a fixed content.
    auto *k = (dp_gistkey *) palloc0(size);
    SET_VARSIZE(k, (uint32) size);
    k->flag = (alltrue ? KEY_ALL_TRUE : 0) | (noright ? KEY_NO_RIGHT : 0);
    char *p = (char *) k + KEY_HDRSIZE;
    if (!alltrue) {
        std::memcpy(p, sign, SIGLEN);
        p += SIGLEN;
    }
    std::memcpy(p, left, VARSIZE(left));
    if (!noright)
        std::memcpy(p + round8(VARSIZE(left)), right, VARSIZE(right));
    return k;
}

bool sign_full(const uint8 *sign)
{
    for (int i = 0; i < SIGLEN; i++)
        if (sign[i] != 0xFF)
            return false;
    return true;
}

/* Folds a key into a running summary: signature (or all-true) and both bounds. */
struct Summary {
    BITVEC sign = {};
    bool alltrue = false;
    dotpath *left = nullptr;
    dotpath *right = nullptr;

    void absorb_labels(dp_gistkey *k)
    {
        // The leaf test comes first because a leaf key has no signature to merge; its labels are
        // hashed instead. Once alltrue is set, the content of sign no longer matters.
        if (one_path(k)) {
            hashing(sign, key_node(k));
        } else if (alltrue || all_true(k)) {
            alltrue = true;
        } else {
            for (int i = 0; i < SIGLEN; i++)
                sign[i] |= key_sign(k)[i];
        }
    }
    void absorb(dp_gistkey *k)
    {
        absorb_labels(k);
        // Inner keys take part with both of their bounds: folding [b, d] into [c, f] gives [b, f].
        if (left == nullptr || dotpath_compare(left, key_lnode(k)) > 0)
            left = key_lnode(k);
        if (right == nullptr || dotpath_compare(right, key_rnode(k)) < 0)
            right = key_rnode(k);
    }
    dp_gistkey *key()
    {
        // A signature with all 64 bits set excludes nothing, so it is stored as the flag alone, 8
        // bytes shorter.
        if (!alltrue && sign_full(sign))
            alltrue = true;
        return make_inner_key(alltrue, sign, left, right);
    }
};

dp_gistkey *entry_key(const GistKeyEntry *e) { return (dp_gistkey *) DatumGetPointer(e->key); }

/* ---- inner tests ---- */

bool gist_isparent(dp_gistkey *key, dotpath *query)
{
    // Looks for an ancestor of the query, or the query itself, between the bounds. For a.b.c it
    // tries a.b.c, a.b, a and at last the path without levels, by lowering numlevel in place. The
    // caller must pass a path that may be written to, and numlevel is restored at the end.
    int32 numlevel = query->numlevel;
    bool res = false;
    for (int i = numlevel; i >= 0 && !res; i--) {
        query->numlevel = (uint16) i;
        if (dotpath_compare(query, key_left(key)) >= 0 && dotpath_compare(query, key_right(key)) <= 0)
            res = true;
    }
    query->numlevel = (uint16) numlevel;
    return res;
}

bool gist_ischild(dp_gistkey *key, dotpath *query)
{
    // Looks for paths at or below the query by cutting both bounds to its depth. With the query
    // a.b and bounds a.b.c and a.d, the uncut left bound is greater than a.b and would hide a.b.c;
    // cut to a.b, it lets the key pass. The cutting is done on copies because the key must stay as
    // it is.
    dotpath *left = copy_dotpath(key_left(key));
    dotpath *right = copy_dotpath(key_right(key));
    if (left->numlevel > query->numlevel)
        left->numlevel = query->numlevel;
    if (right->numlevel > query->numlevel)
        right->numlevel = query->numlevel;
    bool res = dotpath_compare(query, left) >= 0 && dotpath_compare(query, right) <= 0;
    pfree(left);
    pfree(right);
    return res;
}

bool gist_qe(dp_gistkey *key, lquery *query)
{
    // An all-true key has no signature bytes to probe, so it must be answered before key_sign is
    // used.
    if (all_true(key) || query->numlevel == 0)
        return true;
    lquery_level *curq = LQUERY_FIRST(query);
    for (int qlen = query->numlevel; qlen > 0; qlen--, curq = LQL_NEXT(curq)) {
        // Levels without variants, or with a negated, word or prefix match, accept labels whose
        // bits cannot be known from the pattern, so they are passed over.
        if (curq->numvar == 0 || (curq->flag & (LEVEL_NEGATED | LABEL_WORDS | LABEL_PREFIX)))
            continue;
        bool isexist = false;
        lquery_variant *curv = LQL_FIRST(curq);
        for (int vlen = curq->numvar; vlen > 0 && !isexist; vlen--, curv = LVAR_NEXT(curv))
            isexist = get_bit(key_sign(key), (uint32) curv->val);
        if (!isexist)
            return false;
    }
    return true;
}

// Compares a path with the first firstgood levels of a pattern, each of which is one plain label.
// Zero means that the path begins with all of them. For the prefix a.b, the path a gives 1 - 2 =
// -1 and a.b.c gives 2 - 2 = 0. The order used here must agree with dotpath_compare, which ordered
// the bounds.
int gist_tqcmp(dotpath *t, lquery *q)
{
    dotpath_level *al = LEVEL_FIRST(t);
    lquery_level *ql = LQUERY_FIRST(q);
    int an = t->numlevel, bn = q->firstgood;
    while (an > 0 && bn > 0) {
        lquery_variant *bl = LQL_FIRST(ql);
        // Compares the shared length first, so ab sorts before abc by length and after aa by
        // content.
        int res = std::memcmp(al->name, bl->name, std::min<size_t>(al->len, bl->len));
        if (res != 0)
            return res;
        if (al->len != bl->len)
            return (int) al->len - (int) bl->len;
        an--;
        bn--;
        al = LEVEL_NEXT(al);
        ql = LQL_NEXT(ql);
    }
    return std::min<int>(t->numlevel, q->firstgood) - q->firstgood;
}

// Paths that start with the pattern's plain prefix lie next to each other in the order, so the key
// is ruled out if its left bound is past them or its right bound before them. For the prefix a.b,
// bounds a.a and a.c pass, while a left bound of a.c fails. A pattern that begins with a star or a
// flagged level has no prefix and passes.
bool gist_between(dp_gistkey *key, lquery *query)
{
    if (query->firstgood == 0)
        return true;
    if (gist_tqcmp(key_left(key), query) > 0)
        return false;
    return gist_tqcmp(key_right(key), query) >= 0;
}

struct SignCheck {
    uint8 *sign;
};

bool checkcondition_bit(void *checkval, ltxt_item *val)
{
    // Such operands may match labels with other bits, so the answer has to be that a match is
    // possible.
    if (val->flag & (LABEL_PREFIX | LABEL_WORDS | 0x10))
        return true;
    return get_bit(static_cast<SignCheck *>(checkval)->sign, (uint32) val->val);
}

bool gist_qtxt(dp_gistkey *key, ltxtquery *query)
{
    // Without this test, key_sign would read the left bound as if it were a signature.
    if (all_true(key))
        return true;
    SignCheck c{key_sign(key)};
    return dotpath_execute(GETQUERY(query), &c, false, checkcondition_bit);
}

// Both tests must hold for the same pattern, and one such pattern is enough. An empty list gives
// false.
bool arrq_cons(dp_gistkey *key, ArrayValue *patterns)
{
    int n = 0;
    Datum *elems = dotpath_array_elements(patterns, &n);
    for (int i = 0; i < n; i++) {
        auto *q = (lquery *) DatumGetPointer(elems[i]);
        if (gist_qe(key, q) && gist_between(key, q))
            return true;
    }
    return false;
}

// Keeps the entry's place in the vector, which sorting would otherwise lose.
struct SplitItem {
    int index;
    dotpath *left;
};

int treekey_cmp(const void *a, const void *b)
{
    return dotpath_compare(static_cast<const SplitItem *>(a)->left, static_cast<const SplitItem *>(b)->left);
}

} // namespace

// Keys exist inside the index and have no text form, so both conversion functions raise an error.
QX_FUNCTION_INFO_V1(dotpath_gist_in)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dotpath_gist_in() not implemented")));
}

QX_FUNCTION_INFO_V1(dotpath_gist_out)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dotpath_gist_out() not implemented")));
}

QX_FUNCTION_INFO_V1(dotpath_compress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    // Inner keys were already built in their final form by union or picksplit.
    if (!entry->leafkey)
        QX_RETURN_POINTER(entry);
    dotpath *val = DatumGetDotpathP(entry->key);
    Size size = KEY_HDRSIZE + VARSIZE(val);
    auto *key = (dp_gistkey *) palloc0(size);
    SET_VARSIZE(key, (uint32) size);
    key->flag = KEY_ONE_PATH;
    std::memcpy(key_node(key), val, VARSIZE(val));
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(key), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(e);
}

QX_FUNCTION_INFO_V1(dotpath_decompress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *key = (varlena *) qx_detoast_datum((varlena *) DatumGetPointer(entry->key));
    // An unchanged pointer means that the key was already plain, and the entry can be returned as
    // it is.
    if ((Pointer) key == DatumGetPointer(entry->key))
        QX_RETURN_POINTER(entry);
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(key), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(e);
}

QX_FUNCTION_INFO_V1(dotpath_same)
{
    auto *a = (dp_gistkey *) QX_GETARG_POINTER(0);
    auto *b = (dp_gistkey *) QX_GETARG_POINTER(1);
    auto *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = false;
    // A leaf key and an inner key differ even if they cover the same single path.
    if (one_path(a) != one_path(b))
        QX_RETURN_POINTER(result);
    if (one_path(a)) {
        *result = same_bound(key_node(a), key_node(b));
        QX_RETURN_POINTER(result);
    }
    // The all-true flags are compared before the signatures, since key_sign is meaningful only
    // when both keys have one.
    if (all_true(a) != all_true(b) || !same_bound(key_left(a), key_left(b)) ||
        !same_bound(key_right(a), key_right(b)))
        QX_RETURN_POINTER(result);
    *result = all_true(a) || std::memcmp(key_sign(a), key_sign(b), SIGLEN) == 0;
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(dotpath_union)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    Summary s;
    // Union reads the vector from index 0, unlike picksplit, whose entries start at 1.
    for (int i = 0; i < entryvec->n; i++)
        s.absorb(entry_key(&entryvec->vector[i]));
    dp_gistkey *k = s.key();
    *size = (int) VARSIZE(k);
    QX_RETURN_POINTER(k);
}

QX_FUNCTION_INFO_V1(dotpath_penalty)
{
    dp_gistkey *origval = entry_key(reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0)));
    dp_gistkey *newval = entry_key(reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1)));
    auto *penalty = reinterpret_cast<float4 *>(QX_GETARG_POINTER(2));
    // Each term is positive when the new key reaches past the old one on that side, and is cut to
    // 0 otherwise. A key that lies within the old bounds costs nothing.
    int32 cmpl = dotpath_compare(key_lnode(origval), key_lnode(newval));
    int32 cmpr = dotpath_compare(key_rnode(newval), key_rnode(origval));
    *penalty = (float4) ((double) std::max(cmpl, 0) + (double) std::max(cmpr, 0));
    QX_RETURN_POINTER(penalty);
}

QX_FUNCTION_INFO_V1(dotpath_picksplit)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    // Slot 0 of the vector is unused, so n = 6 means five entries, numbered 1 to 5. At least two
    // are needed, or the left half would stay empty and have no right bound.
    int m = entryvec->n - 1;
    std::vector<SplitItem> items((size_t) m);
    for (int j = 1; j <= m; j++)
        items[(size_t) j - 1] = {j, key_lnode(entry_key(&entryvec->vector[j]))};
    qx_qsort(items.data(), (size_t) m, sizeof(SplitItem), treekey_cmp);
    v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (size_t) (m + 1));
    v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (size_t) (m + 1));
    v->spl_nleft = v->spl_nright = 0;
    Summary ls, rs;
    for (int j = 1; j <= m; j++) {
        const SplitItem &it = items[(size_t) j - 1];
        dp_gistkey *k = entry_key(&entryvec->vector[it.index]);
        // Halves the entries in the order of their least paths: of five, the first two go left and
        // the last three right.
        bool left = j <= m / 2;
        Summary &s = left ? ls : rs;
        if (left)
            v->spl_left[v->spl_nleft++] = (OffsetNumber) it.index;
        else
            v->spl_right[v->spl_nright++] = (OffsetNumber) it.index;
        s.absorb_labels(k);
        // The right bound needs comparing, because sorting by left bound says nothing about where
        // inner keys end.
        if (s.right == nullptr || dotpath_compare(s.right, key_rnode(k)) < 0)
            s.right = key_rnode(k);
    }
    // Sorting has already put the least path of each half first. With m = 5 the right half starts
    // at items[2], the third entry.
    ls.left = items[0].left;
    rs.left = items[(size_t) (m / 2)].left;
    v->spl_ldatum = PointerGetDatum(ls.key());
    v->spl_rdatum = PointerGetDatum(rs.key());
    QX_RETURN_POINTER(v);
}

QX_FUNCTION_INFO_V1(dotpath_consistent)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    // Recheck is false because every leaf branch below evaluates the operator on the full path.
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = false;
    dp_gistkey *key = entry_key(entry);
    bool leaf = one_path(key);
    Datum q = QX_GETARG_DATUM(1);
    // The type of the query depends on the strategy, so it is read as a path only in the cases
    // where it is one.
    auto path_query = [&] { return DatumGetDotpathP(q); };
    bool res;
    switch (strategy) {
    case 1:
        // A leaf needs a strict comparison. An inner key is entered on equality too, which may
        // visit a page in vain but misses nothing.
        res = leaf ? dotpath_compare(path_query(), key_node(key)) > 0
                   : dotpath_compare(path_query(), key_left(key)) >= 0;
        break;
    case 2:
        res = dotpath_compare(path_query(), key_lnode(key)) >= 0;
        break;
    case 3: {
        dotpath *query = path_query();
        res = leaf ? dotpath_compare(query, key_node(key)) == 0
                   : dotpath_compare(query, key_left(key)) >= 0 && dotpath_compare(query, key_right(key)) <= 0;
        break;
    }
    case 4:
        // The query may be at most the key, so the greatest path below the key decides; for a leaf
        // that is the path itself.
        res = dotpath_compare(path_query(), key_rnode(key)) <= 0;
        break;
    case 5:
        res = leaf ? dotpath_compare(path_query(), key_node(key)) < 0
                   : dotpath_compare(path_query(), key_right(key)) <= 0;
        break;
    case 10: {
        /* The inner test shortens the query for a while: it works on a copy. */
        dotpath *query = copy_dotpath(path_query());
        res = leaf ? inner_isparent(query, key_node(key)) : gist_isparent(key, query);
        break;
    }
    case 11: {
        dotpath *query = path_query();
        // The stored path must lie at or below the query, the reverse of the case above, so the
        // arguments change places.
        res = leaf ? inner_isparent(key_node(key), query) : gist_ischild(key, query);
        break;
    }
    case 12:
    case 13:
        if (leaf) {
            res = DatumGetBool(DirectFunctionCall2(ltq_regex, PointerGetDatum(key_node(key)), q));
        } else {
            lquery *query = DatumGetLqueryP(q);
            // The signature and the prefix range are independent filters, and a match below needs
            // both to pass.
            res = gist_qe(key, query) && gist_between(key, query);
        }
        break;
    case 14:
    case 15:
        if (leaf)
            res = DatumGetBool(DirectFunctionCall2(ltxtq_exec, PointerGetDatum(key_node(key)), q));
        else
            res = gist_qtxt(key, DatumGetLtxtqueryP(q));
        break;
    case 16:
    case 17:
        if (leaf)
            res = DatumGetBool(DirectFunctionCall2(lt_q_regex, PointerGetDatum(key_node(key)), q));
        else
            res = arrq_cons(key, DatumGetArrayTypeP(q));
        break;
    default:
        elog(ERROR, "unrecognized StrategyNumber: %d", strategy);
    }
    QX_RETURN_BOOL(res);
}
