// The operations of variable-length keys. A leaf key holds one value; a node
// key holds its lower bound, fill to a multiple of 4, then its upper bound.
// Inner keys of bytea and bit keep only a short prefix of each bound.
#include "gist_scalar.h"

#include "mb/qx_wchar.h"
#include "port/qsort.h"
#include "utils/palloc.h"

#include <cfloat>
#include <cstring>

namespace {

int32 datalen(const varlena *v) { return (int32) (VARSIZE(v) - VARHDRSZ); }
Size align4(Size n) { return (n + 3) & ~(Size) 3; }

// The pointer is used as stored, with no detoasting here, so callers must pass entries whose keys
// can be read directly.
varlena *entry_key(const GistKeyEntry *e) { return (varlena *) DatumGetPointer(e->key); }

/* A leaf key as the node form inner comparisons use, or the key itself. */
varlena *gbt_var_leaf2node(varlena *leaf, const GbtVarInfo *tinfo)
{
    // A type that needs no conversion leaves leaf_to_node null and gets the same pointer back;
    // node_view relies on that pointer equality to skip a second read.
    return tinfo->leaf_to_node != nullptr ? tinfo->leaf_to_node(leaf) : leaf;
}

/* The view of a key, a leaf key taken in its node form. */
GbtVarKeyView node_view(varlena *key, const GbtVarInfo *tinfo)
{
    GbtVarKeyView v = gbt_var_key_readable(key);
    // Pointer equality, not value equality, marks the single-value form: a node key with two equal
    // bounds still has two separate copies. The converted key is read back with
    // gbt_var_key_readable, so leaf_to_node must return a varlena in key layout.
    if (v.lower == v.upper) {
        varlena *n = gbt_var_leaf2node(key, tinfo);
        if (n != key)
            v = gbt_var_key_readable(n);
    }
    return v;
}

// A cut upper bound sorts below the values it was cut from. With the bound "abc", the query "abcx"
// compares greater, yet it may lie in the subtree; the prefix match catches that. Types that do
// not truncate skip the test, since their bounds are complete.
bool gbt_var_node_pf_match(const GbtVarKeyView *node, const varlena *query, const GbtVarInfo *tinfo)
{
    return tinfo->truncate && (gbt_bytea_pf_match(node->lower, query) || gbt_bytea_pf_match(node->upper, query));
}

struct SortArg {
    const GbtVarInfo *tinfo;
    Oid collation;
};

// Orders by lower bound, then by upper bound. The items must already be in node form, because the
// inner comparison cmp is used on them.
int gbt_vsrt_cmp(const void *a, const void *b, void *arg)
{
    auto *sa = static_cast<const SortArg *>(arg);
    GbtVarKeyView r1 = gbt_var_key_readable((varlena *) static_cast<const GbtSortItem *>(a)->t);
    GbtVarKeyView r2 = gbt_var_key_readable((varlena *) static_cast<const GbtSortItem *>(b)->t);
    int32 res = sa->tinfo->cmp(r1.lower, r2.lower, sa->collation);
    if (res == 0)
        res = sa->tinfo->cmp(r1.upper, r2.upper, sa->collation);
    return res;
}

} // namespace

GbtVarKeyView gbt_var_key_readable(varlena *key)
{
    GbtVarKeyView v;
    v.lower = (varlena *) ((char *) key + VARHDRSZ);
    // The total size tells the two forms apart. A single-value key is exactly one header plus its
    // value; anything larger holds a second bound, which starts at the next multiple of 4. A lower
    // bound of 9 bytes with its header is thus followed by 3 fill bytes.
    if (VARSIZE(key) > VARHDRSZ + VARSIZE(v.lower))
        v.upper = (varlena *) ((char *) v.lower + align4(VARSIZE(v.lower)));
    else
        v.upper = v.lower;
    return v;
}

// Builds a new key from a view, so the result does not point into the key the view was taken from.
// With force_node a single value is written out twice; without it, a view whose two pointers are
// the same gives the short form.
varlena *gbt_var_key_copy(const GbtVarKeyView *view, bool force_node)
{
    if (view->lower == view->upper && !force_node) {
        Size lsize = VARSIZE(view->lower);
        auto *r = (varlena *) palloc(VARHDRSZ + lsize);
        SET_VARSIZE(r, (uint32) (VARHDRSZ + lsize));
        std::memcpy((char *) r + VARHDRSZ, view->lower, lsize);
        return r;
    }
    // Even for two empty bounds this form is larger than header plus lower bound, so
    // gbt_var_key_readable will recognise it as a node.
    Size lsize = VARSIZE(view->lower), usize = VARSIZE(view->upper);
    Size a = align4(lsize);
    /* The fill is zeroed so that equal bounds give equal key bytes. */
    auto *r = (varlena *) palloc0(VARHDRSZ + a + usize);
    SET_VARSIZE(r, (uint32) (VARHDRSZ + a + usize));
    std::memcpy((char *) r + VARHDRSZ, view->lower, lsize);
    std::memcpy((char *) r + VARHDRSZ + a, view->upper, usize);
    return r;
}

GistKeyEntry *gbt_var_compress(GistKeyEntry *entry, const GbtVarInfo *)
{
    // Inner keys come from gbt_var_union or gbt_var_picksplit and already have their stored form,
    // so they pass through unchanged.
    if (!entry->leafkey)
        return entry;
    auto *leaf = qx_detoast_datum((varlena *) DatumGetPointer(entry->key));
    GbtVarKeyView v{leaf, leaf};
    varlena *r = gbt_var_key_copy(&v, false);
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(r), entry->rel, entry->page, entry->offset, true);
    return e;
}

// Counts the leading bytes that both bounds share, without splitting a character when max_char_len
// is above 1. If one bound is a prefix of the other, the result is the shorter length. For "abcd"
// and "abxy" it is 2.
int32 gbt_var_node_cp_len(varlena *node, const GbtVarInfo *tinfo)
{
    GbtVarKeyView v = gbt_var_key_readable(node);
    int32 l1 = datalen(v.lower), l2 = datalen(v.upper);
    int32 ml = l1 < l2 ? l1 : l2;
    const char *a = VARDATA(v.lower), *b = VARDATA(v.upper);
    bool multibyte = tinfo->max_char_len > 1;
    int32 char_start = 0, left_in_char = 0;
    for (int32 i = 0; i < ml; i++) {
        // The length of a character may be asked only at its first byte, which left_in_char == 0
        // guarantees. Characters of different length cannot be equal, so the prefix ends there. If
        // two 3-byte characters follow an equal one and differ in their last byte, the loop stops
        // at byte 5 and returns 3.
        if (multibyte && left_in_char == 0) {
            int32 la = qx_mblen(a + i), lb = qx_mblen(b + i);
            if (la != lb)
                return i;
            char_start = i;
            left_in_char = la;
        }
        /* A difference inside a character cuts back to where that character starts. */
        if (a[i] != b[i])
            return multibyte ? char_start : i;
        if (multibyte)
            left_in_char--;
    }
    return ml;
}

// Keeps at most cpf_length + 1 bytes of each bound, and shorter bounds stay whole. The callers
// pass the common prefix length plus 1, so for "abcde" and "abxyz" (prefix 2, argument 3) the
// result is "abcd" and "abxy": the bounds still differ after the cut.
varlena *gbt_var_node_truncate(varlena *node, int32 cpf_length, const GbtVarInfo *)
{
    GbtVarKeyView v = gbt_var_key_readable(node);
    int32 len1 = datalen(v.lower), len2 = datalen(v.upper);
    if (len1 > cpf_length + 1)
        len1 = cpf_length + 1;
    if (len2 > cpf_length + 1)
        len2 = cpf_length + 1;
    Size a = align4((Size) len1 + VARHDRSZ);
    Size total = VARHDRSZ + a + (Size) len2 + VARHDRSZ;
    auto *r = (varlena *) palloc0(total);
    SET_VARSIZE(r, (uint32) total);
    char *out = (char *) r + VARHDRSZ;
    SET_VARSIZE(out, (uint32) (len1 + VARHDRSZ));
    std::memcpy(out + VARHDRSZ, VARDATA(v.lower), (size_t) len1);
    out += a;
    SET_VARSIZE(out, (uint32) (len2 + VARHDRSZ));
    std::memcpy(out + VARHDRSZ, VARDATA(v.upper), (size_t) len2);
    return r;
}

// True when pf is a byte prefix of query, or equal to it. An empty pf matches everything.
bool gbt_bytea_pf_match(const varlena *pf, const varlena *query)
{
    int32 n = datalen(pf);
    return n <= datalen(query) && std::memcmp(VARDATA(pf), VARDATA(query), (size_t) n) == 0;
}

// Widens *u to cover e. *u is null on the first call and becomes a node key then. Later calls
// replace the pointer with a new key when a bound moves and leave it alone otherwise; the key it
// pointed to before is not freed here.
void gbt_var_bin_union(varlena **u, varlena *e, Oid collation, const GbtVarInfo *tinfo)
{
    GbtVarKeyView eo = node_view(e, tinfo);
    if (*u == nullptr) {
        *u = gbt_var_key_copy(&eo, true);
        return;
    }
    // No leaf conversion is needed for *u: it was built with force_node from bounds already in
    // node form. The new view may mix pointers into *u and into e, which is fine because
    // gbt_var_key_copy copies both.
    GbtVarKeyView ro = gbt_var_key_readable(*u);
    GbtVarKeyView nr = ro;
    bool changed = false;
    if (tinfo->cmp(ro.lower, eo.lower, collation) > 0) {
        nr.lower = eo.lower;
        changed = true;
    }
    if (tinfo->cmp(ro.upper, eo.upper, collation) < 0) {
        nr.upper = eo.upper;
        changed = true;
    }
    if (changed)
        *u = gbt_var_key_copy(&nr, true);
}

varlena *gbt_var_union(const GistKeyVector *entryvec, int32 *size, Oid collation, const GbtVarInfo *tinfo)
{
    *size = 5;
    varlena *out = nullptr;
    for (int i = 0; i < entryvec->n; i++)
        gbt_var_bin_union(&out, entry_key(&entryvec->vector[i]), collation, tinfo);
    // The cut comes after the whole loop, so the union is formed from the bounds as the entries
    // hold them, and the prefix is measured on the final pair.
    if (tinfo->truncate && out != nullptr) {
        int32 p = gbt_var_node_cp_len(out, tinfo);
        out = gbt_var_node_truncate(out, p + 1, tinfo);
    }
    return out;
}

bool gbt_var_same(varlena *a, varlena *b, Oid collation, const GbtVarInfo *tinfo)
{
    // Two missing keys count as equal, a missing and a present one do not. Otherwise the bounds
    // are compared with the type's cmp, not byte by byte.
    if (a == nullptr || b == nullptr)
        return a == nullptr && b == nullptr;
    GbtVarKeyView r1 = gbt_var_key_readable(a), r2 = gbt_var_key_readable(b);
    return tinfo->cmp(r1.lower, r2.lower, collation) == 0 && tinfo->cmp(r1.upper, r2.upper, collation) == 0;
}

// Cost of putting n under o: zero if o already covers it, otherwise a measure of how much the
// common prefix or the bounds would suffer, passed to gbt_penalty_scale.
float4 *gbt_var_penalty(float4 *res, const GistKeyEntry *o, const GistKeyEntry *n, Oid collation,
                        const GbtVarInfo *tinfo)
{
    *res = 0.0f;
    varlena *orge = entry_key(o), *newe = entry_key(n);
    GbtVarKeyView nk = node_view(newe, tinfo);
    GbtVarKeyView ok = gbt_var_key_readable(orge);
    // Two empty bounds are treated as a key that takes any value at no cost.
    if (datalen(ok.lower) == 0 && datalen(ok.upper) == 0)
        return res;
    // A bound that is a prefix of the new one counts as covering it, since it may have been cut.
    // With the upper bound "abc", the new value "abcx" costs nothing even though it sorts higher.
    if ((tinfo->cmp(nk.lower, ok.lower, collation) >= 0 || gbt_bytea_pf_match(ok.lower, nk.lower)) &&
        (tinfo->cmp(nk.upper, ok.upper, collation) <= 0 || gbt_bytea_pf_match(ok.upper, nk.upper)))
        return res;

    varlena *d = nullptr;
    // The order matters: ol must be measured on the old key alone, before newe is merged into d.
    // If the bounds "abcd" and "abcf" (ol = 3) grow to take "abx", ul becomes 2, g is 1, and
    // dividing by ol + 1 gives 0.25 before scaling.
    gbt_var_bin_union(&d, orge, collation, tinfo);
    int32 ol = gbt_var_node_cp_len(d, tinfo);
    gbt_var_bin_union(&d, newe, collation, tinfo);
    int32 ul = gbt_var_node_cp_len(d, tinfo);
    double g;
    if (ul < ol) {
        g = (double) (ol - ul);
    } else {
        GbtVarKeyView uk = gbt_var_key_readable(d);
        auto byte_at = [ul](const varlena *v) {
            return datalen(v) > ul ? (int) (signed char) VARDATA(v)[ul] : -128;
        };
        int t0 = byte_at(ok.lower), t1 = byte_at(uk.lower), t2 = byte_at(ok.upper), t3 = byte_at(uk.upper);
        g = (double) ((t0 - t1) + (t3 - t2)) / 256.0;
    }
    *res = gbt_penalty_scale(g / (double) (ol + 1), o->rel);
    return res;
}

// Sorts the entries by their bounds and cuts the sorted list in the middle, so the two halves
// cover neighbouring spans of the key space.
GistSplitVector *gbt_var_picksplit(const GistKeyVector *entryvec, GistSplitVector *v, Oid collation,
                                   const GbtVarInfo *tinfo)
{
    // Entries are numbered from 1; slot 0 of the vector is not used, and arr leaves its own slot 0
    // empty to match.
    int m = entryvec->n - 1;
    auto *arr = (GbtSortItem *) palloc(sizeof(GbtSortItem) * (size_t) (m + 1));
    v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (size_t) (m + 2));
    v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (size_t) (m + 2));
    v->spl_nleft = 0;
    v->spl_nright = 0;
    for (int i = 1; i <= m; i++) {
        varlena *k = entry_key(&entryvec->vector[i]);
        GbtVarKeyView r = gbt_var_key_readable(k);
        arr[i].i = i;
        arr[i].t = r.lower == r.upper ? gbt_var_leaf2node(k, tinfo) : k;
    }
    SortArg sa{tinfo, collation};
    qsort_arg(&arr[1], (size_t) m, sizeof(GbtSortItem), gbt_vsrt_cmp, &sa);
    varlena *left = nullptr, *right = nullptr;
    for (int i = 1; i <= m; i++) {
        auto *k = (varlena *) arr[i].t;
        // With 5 entries, m / 2 is 2: the two lowest go left and three go right. arr[i].i holds
        // the entry's offset from before the sort, which is what the split vector must report.
        if (i <= m / 2) {
            gbt_var_bin_union(&left, k, collation, tinfo);
            v->spl_left[v->spl_nleft++] = (OffsetNumber) arr[i].i;
        } else {
            gbt_var_bin_union(&right, k, collation, tinfo);
            v->spl_right[v->spl_nright++] = (OffsetNumber) arr[i].i;
        }
    }
    if (tinfo->truncate) {
        int32 ll = left != nullptr ? gbt_var_node_cp_len(left, tinfo) : 0;
        int32 lr = right != nullptr ? gbt_var_node_cp_len(right, tinfo) : 0;
        // Both sides are cut at the longer of the two prefixes. With ll = 2 and lr = 5, both keep
        // up to 7 bytes per bound, so neither side loses the bytes that tell its own bounds apart.
        int32 p = ll > lr ? ll : lr;
        if (left != nullptr)
            left = gbt_var_node_truncate(left, p + 1, tinfo);
        if (right != nullptr)
            right = gbt_var_node_truncate(right, p + 1, tinfo);
    }
    v->spl_ldatum = PointerGetDatum(left);
    v->spl_rdatum = PointerGetDatum(right);
    pfree(arr);
    return v;
}

// On a leaf the answer is exact and uses the type's own operators. On an inner key it says whether
// a match may lie below, so doubt must yield true: a false here hides the whole subtree.
bool gbt_var_consistent(const GbtVarKeyView *key, const void *query, uint16 strategy, Oid collation, bool is_leaf,
                        const GbtVarInfo *tinfo)
{
    auto q = static_cast<const varlena *>(query);
    auto pf = [&] { return gbt_var_node_pf_match(key, q, tinfo); };
    switch (strategy) {
    // The query is the left operand, so the tests read reversed: gt(q, key) finds keys less than
    // q. The inner test accepts equality even for the strict strategies 1 and 5, which can cost a
    // needless visit but does not lose a row.
    case 1:
        return is_leaf ? tinfo->gt(q, key->lower, collation) : (tinfo->cmp(q, key->lower, collation) >= 0 || pf());
    case 2:
        return is_leaf ? tinfo->ge(q, key->lower, collation) : (tinfo->cmp(q, key->lower, collation) >= 0 || pf());
    case 3:
        if (is_leaf)
            return tinfo->eq(q, key->lower, collation);
        // The query must fall between the bounds, both ends included, or extend a cut bound.
        return (tinfo->cmp(key->lower, q, collation) <= 0 && tinfo->cmp(q, key->upper, collation) <= 0) || pf();
    case 4:
        return is_leaf ? tinfo->le(q, key->upper, collation) : (tinfo->cmp(q, key->upper, collation) <= 0 || pf());
    case 5:
        return is_leaf ? tinfo->lt(q, key->upper, collation) : (tinfo->cmp(q, key->upper, collation) <= 0 || pf());
    case 6:
        /*
         * Inner bounds may be cut or transformed (bit), which the type's own
         * equality cannot read; the key comparison can.
         */
        if (is_leaf)
            return !(tinfo->eq(q, key->lower, collation) && tinfo->eq(q, key->upper, collation));
        return !(tinfo->cmp(q, key->lower, collation) == 0 && tinfo->cmp(q, key->upper, collation) == 0);
    default:
        return false;
    }
}
