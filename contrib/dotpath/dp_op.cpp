// Operations on label paths: the path order, ancestors, sub-paths, search,
// concatenation, the common ancestor, the text casts and the selectivity of
// the ancestor tests.
#include "dotpath.h"

#include "nodes/primnodes.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/palloc.h"
#include "utils/selfuncs.h"
#include "utils/varlena.h"

#include <algorithm>
#include <vector>

namespace {

/* Keeps the order's sign where the scaled difference leaves 32 bits. */
int scaled(int64 diff, int64 k)
{
    // k is the number of levels left in the first path, so a difference nearer the root weighs
    // more: in a three-level path the factor is 40 at the first level and 20 at the last. memcmp
    // promises no more than a sign, so callers should not read meaning into the size.
    int64 r = diff * 10 * (k + 1);
    return (int) std::clamp<int64>(r, -INT32_MAX, INT32_MAX);
}

// Goes through dotpath_in, so the text is parsed by the same rules as a path literal. The caller
// frees the result.
dotpath *text_to_path(Datum t)
{
    char *s = text_to_cstring((text *) DatumGetPointer(t));
    Datum d = DirectFunctionCall1(dotpath_in, CStringGetDatum(s));
    pfree(s);
    return (dotpath *) DatumGetPointer(d);
}

dotpath *dotpath_concat(dotpath *a, dotpath *b)
{
    // Checked in 64 bits before the sum is narrowed to the 16-bit numlevel.
    if ((int64) a->numlevel + b->numlevel > DOTPATH_MAX_LEVELS)
        dotpath_too_many_levels((int64) a->numlevel + b->numlevel);
    // Both sizes include a header, and the result has one.
    Size size = VARSIZE(a) + VARSIZE(b) - DOTPATH_HDRSIZE;
    auto *r = (dotpath *) palloc0(size);
    SET_VARSIZE(r, (uint32) size);
    r->numlevel = (uint16) (a->numlevel + b->numlevel);
    std::memcpy(LEVEL_FIRST(r), LEVEL_FIRST(a), VARSIZE(a) - DOTPATH_HDRSIZE);
    std::memcpy((char *) LEVEL_FIRST(r) + VARSIZE(a) - DOTPATH_HDRSIZE, LEVEL_FIRST(b), VARSIZE(b) - DOTPATH_HDRSIZE);
    return r;
}

// Comparing lengths first keeps memcmp inside both names and stops foo from equalling foobar.
bool level_eq(const dotpath_level *a, const dotpath_level *b)
{
    return a->len == b->len && std::memcmp(a->name, b->name, a->len) == 0;
}

} // namespace

// Orders level by level, not as text: bytes up to the shorter label, then label length, then
// number of levels. So a sorts before a.b, and a.z before ab, because the label a is shorter than
// ab. A path therefore comes ahead of its descendants.
int dotpath_compare(const dotpath *a, const dotpath *b)
{
    auto *al = LEVEL_FIRST(const_cast<dotpath *>(a));
    auto *bl = LEVEL_FIRST(const_cast<dotpath *>(b));
    int an = a->numlevel, bn = b->numlevel;
    while (an > 0 && bn > 0) {
        int res = std::memcmp(al->name, bl->name, std::min(al->len, bl->len));
        if (res != 0)
            return scaled(res, an);
        if (al->len != bl->len)
            return scaled((int64) al->len - bl->len, an);
        an--;
        bn--;
        al = LEVEL_NEXT(al);
        bl = LEVEL_NEXT(bl);
    }
    return scaled((int64) an - bn, an);
}

// True if p's levels are the first levels of c. A path counts as its own parent, and an empty p is
// a parent of whatever c is given.
bool inner_isparent(const dotpath *c, const dotpath *p)
{
    if (c->numlevel < p->numlevel)
        return false;
    auto *cl = LEVEL_FIRST(const_cast<dotpath *>(c));
    auto *pl = LEVEL_FIRST(const_cast<dotpath *>(p));
    for (int pn = p->numlevel; pn > 0; pn--) {
        if (!level_eq(cl, pl))
            return false;
        cl = LEVEL_NEXT(cl);
        pl = LEVEL_NEXT(pl);
    }
    return true;
}

// Copies levels startpos up to but not including endpos into a new path: 1 and 3 on a.b.c.d give
// b.c. A startpos at or past the last level's end is an error, so an empty path is refused even
// for 0 and 0.
dotpath *inner_subdotpath(dotpath *t, int32 startpos, int32 endpos)
{
    if (startpos < 0 || endpos < 0 || startpos >= t->numlevel || startpos > endpos)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid positions")));
    // Clipping after the check cannot push endpos below startpos, since startpos is already known
    // to be less than numlevel.
    if (endpos > t->numlevel)
        endpos = t->numlevel;
    char *start = nullptr, *end = nullptr;
    dotpath_level *ptr = LEVEL_FIRST(t);
    for (int i = 0; i < endpos; i++) {
        if (i == startpos)
            start = (char *) ptr;
        ptr = LEVEL_NEXT(ptr);
        if (i == endpos - 1)
            end = (char *) ptr;
    }
    // start stays null when startpos equals endpos, which yields a path of zero levels.
    Size body = start != nullptr ? (Size) (end - start) : 0;
    auto *r = (dotpath *) palloc0(DOTPATH_HDRSIZE + body);
    SET_VARSIZE(r, (uint32) (DOTPATH_HDRSIZE + body));
    r->numlevel = (uint16) (endpos - startpos);
    if (body > 0)
        std::memcpy(LEVEL_FIRST(r), start, body);
    return r;
}

dotpath *copy_dotpath(const dotpath *src)
{
    auto *r = (dotpath *) palloc(VARSIZE(src));
    std::memcpy(r, src, VARSIZE(src));
    return r;
}

// Finds the longest common prefix that is a proper ancestor of the inputs; a.b and a.b.c give a,
// not a.b. Null means there were no inputs or one was empty, whereas inputs with nothing in common
// give an empty path.
dotpath *lca_inner(dotpath **a, int len)
{
    if (len <= 0 || a[0]->numlevel == 0)
        return nullptr;
    // One less than the level count, so that a path is not its own answer; a single input a.b.c
    // gives a.b.
    int num = a[0]->numlevel - 1;
    for (int i = 1; i < len; i++) {
        if (a[i]->numlevel == 0)
            return nullptr;
        // A one-level path has the empty path as its sole proper ancestor. The loop goes on
        // regardless, because a later empty input must still turn the result into null.
        if (a[i]->numlevel == 1) {
            num = 0;
            continue;
        }
        int limit = std::min(num, a[i]->numlevel - 1);
        dotpath_level *l1 = LEVEL_FIRST(a[0]), *l2 = LEVEL_FIRST(a[i]);
        int reslen = 0;
        while (reslen < limit && level_eq(l1, l2)) {
            reslen++;
            l1 = LEVEL_NEXT(l1);
            l2 = LEVEL_NEXT(l2);
        }
        num = reslen;
    }
    Size body = 0;
    dotpath_level *l = LEVEL_FIRST(a[0]);
    for (int i = 0; i < num; i++) {
        // Has to add up the same padded sizes LEVEL_NEXT steps over, since the block copy below
        // relies on it.
        body += round8(l->len + LEVEL_HDRSIZE);
        l = LEVEL_NEXT(l);
    }
    auto *r = (dotpath *) palloc0(DOTPATH_HDRSIZE + body);
    SET_VARSIZE(r, (uint32) (DOTPATH_HDRSIZE + body));
    r->numlevel = (uint16) num;
    std::memcpy(LEVEL_FIRST(r), LEVEL_FIRST(a[0]), body);
    return r;
}

/* ---- SQL-callable ---- */

namespace {

// Frees detoasted copies at once, as a sort or index scan may call this a great many times in one
// memory context.
int compare_args(FunctionCallFrame *fcinfo)
{
    dotpath *a = DatumGetDotpathP(QX_GETARG_DATUM(0));
    dotpath *b = DatumGetDotpathP(QX_GETARG_DATUM(1));
    int r = dotpath_compare(a, b);
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    return r;
}

} // namespace

// The comparison operators share compare_args, which keeps them consistent with the order this
// function reports.
QX_FUNCTION_INFO_V1(dotpath_cmp) { QX_RETURN_INT32(compare_args(fcinfo)); }
QX_FUNCTION_INFO_V1(dotpath_lt) { QX_RETURN_BOOL(compare_args(fcinfo) < 0); }
QX_FUNCTION_INFO_V1(dotpath_le) { QX_RETURN_BOOL(compare_args(fcinfo) <= 0); }
QX_FUNCTION_INFO_V1(dotpath_eq) { QX_RETURN_BOOL(compare_args(fcinfo) == 0); }
QX_FUNCTION_INFO_V1(dotpath_ge) { QX_RETURN_BOOL(compare_args(fcinfo) >= 0); }
QX_FUNCTION_INFO_V1(dotpath_gt) { QX_RETURN_BOOL(compare_args(fcinfo) > 0); }
QX_FUNCTION_INFO_V1(dotpath_ne) { QX_RETURN_BOOL(compare_args(fcinfo) != 0); }

QX_FUNCTION_INFO_V1(nlevel)
{
    dotpath *a = DatumGetDotpathP(QX_GETARG_DATUM(0));
    // Read before the free, since a may be the detoasted copy.
    int32 n = a->numlevel;
    free_if_copy(a, QX_GETARG_DATUM(0));
    QX_RETURN_INT32(n);
}

QX_FUNCTION_INFO_V1(dotpath_isparent)
{
    dotpath *a = DatumGetDotpathP(QX_GETARG_DATUM(0));
    dotpath *b = DatumGetDotpathP(QX_GETARG_DATUM(1));
    bool r = inner_isparent(b, a);
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(r);
}

QX_FUNCTION_INFO_V1(dotpath_risparent)
{
    dotpath *a = DatumGetDotpathP(QX_GETARG_DATUM(0));
    dotpath *b = DatumGetDotpathP(QX_GETARG_DATUM(1));
    bool r = inner_isparent(a, b);
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(r);
}

QX_FUNCTION_INFO_V1(subdotpath)
{
    dotpath *t = DatumGetDotpathP(QX_GETARG_DATUM(0));
    dotpath *r = inner_subdotpath(t, QX_GETARG_INT32(1), QX_GETARG_INT32(2));
    free_if_copy(t, QX_GETARG_DATUM(0));
    QX_RETURN_POINTER(r);
}

// Serves the two- and three-argument forms. A negative start counts from the end: -2 on a
// five-level path means level 3. A negative length drops levels from the end: start 1 and length
// -1 give end 4, so levels 1 to 3.
QX_FUNCTION_INFO_V1(subpath)
{
    dotpath *t = DatumGetDotpathP(QX_GETARG_DATUM(0));
    int32 start = QX_GETARG_INT32(1);
    // A missing length and an explicit 0 both end up as 0 here; the argument count tells them
    // apart below. An explicit 0 asks for an empty path, a missing one for the rest, with 0xFFFF
    // clipped by inner_subdotpath.
    int32 len = QX_NARGS() == 3 ? QX_GETARG_INT32(2) : 0;
    int32 n = t->numlevel;
    if (start < 0)
        start = n + start;
    if (start < 0)
        start = n + start;
    int32 end;
    if (len < 0)
        end = n + len;
    else if (len == 0)
        end = QX_NARGS() == 3 ? start : 0xFFFF;
    else
        end = start + len;
    dotpath *r = inner_subdotpath(t, start, end);
    free_if_copy(t, QX_GETARG_DATUM(0));
    QX_RETURN_POINTER(r);
}

// Returns the first position at or after start where b occurs as a run of levels in a, or -1. For
// x.y in x.y.x.y, start 0 gives 0, while start 1 and start -2 both give 2.
QX_FUNCTION_INFO_V1(dotpath_index)
{
    dotpath *a = DatumGetDotpathP(QX_GETARG_DATUM(0));
    dotpath *b = DatumGetDotpathP(QX_GETARG_DATUM(1));
    int32 start = QX_NARGS() == 3 ? QX_GETARG_INT32(2) : 0;
    int32 n = a->numlevel, m = b->numlevel;
    int32 res = -1;
    if (start < 0)
        start = -start >= n ? 0 : n + start;
    // Without room for b after start, or with either path empty, the result stays -1.
    if (!(n - start < m || n == 0 || m == 0)) {
        dotpath_level *at = LEVEL_FIRST(a);
        for (int32 i = 0; i <= n - m; i++, at = LEVEL_NEXT(at)) {
            // Levels have varying sizes, so those before start still have to be walked, though not
            // compared.
            if (i < start)
                continue;
            dotpath_level *pa = at, *pb = LEVEL_FIRST(b);
            int32 j = 0;
            while (j < m && level_eq(pa, pb)) {
                pa = LEVEL_NEXT(pa);
                pb = LEVEL_NEXT(pb);
                j++;
            }
            if (j == m) {
                res = i;
                break;
            }
        }
    }
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    QX_RETURN_INT32(res);
}

QX_FUNCTION_INFO_V1(dotpath_adddotpath)
{
    dotpath *a = DatumGetDotpathP(QX_GETARG_DATUM(0));
    dotpath *b = DatumGetDotpathP(QX_GETARG_DATUM(1));
    dotpath *r = dotpath_concat(a, b);
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(dotpath_addtext)
{
    dotpath *a = DatumGetDotpathP(QX_GETARG_DATUM(0));
    dotpath *b = text_to_path(QX_GETARG_DATUM(1));
    dotpath *r = dotpath_concat(a, b);
    free_if_copy(a, QX_GETARG_DATUM(0));
    // text_to_path allocated b, so it is freed unconditionally; the concatenation holds its own
    // copy of the levels.
    pfree(b);
    QX_RETURN_POINTER(r);
}

// The text is the first argument here, so its levels go in front.
QX_FUNCTION_INFO_V1(dotpath_textadd)
{
    dotpath *a = DatumGetDotpathP(QX_GETARG_DATUM(1));
    dotpath *b = text_to_path(QX_GETARG_DATUM(0));
    dotpath *r = dotpath_concat(b, a);
    free_if_copy(a, QX_GETARG_DATUM(1));
    pfree(b);
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(lca)
{
    std::vector<dotpath *> a((size_t) QX_NARGS());
    for (int i = 0; i < QX_NARGS(); i++)
        a[(size_t) i] = DatumGetDotpathP(QX_GETARG_DATUM(i));
    dotpath *r = lca_inner(a.data(), QX_NARGS());
    for (int i = 0; i < QX_NARGS(); i++)
        free_if_copy(a[(size_t) i], QX_GETARG_DATUM(i));
    // A null from lca_inner becomes an SQL null; an empty common ancestor is returned as a path.
    if (r == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(dotpath2text)
{
    Datum s = DirectFunctionCall1(dotpath_out, QX_GETARG_DATUM(0));
    QX_RETURN_POINTER(cstring_to_text(DatumGetCString(s)));
}

QX_FUNCTION_INFO_V1(text2dotpath) { QX_RETURN_POINTER(text_to_path(QX_GETARG_DATUM(0))); }

// Estimates the share of rows an ancestor test keeps by running the operator's own function over
// the column's most common values and histogram. Without a usable constant or histogram it falls
// back to the default.
QX_FUNCTION_INFO_V1(dotpathparentsel)
{
    constexpr double DEFAULT_PARENT_SEL = 0.001;
    auto *root = (PlannerInfo *) QX_GETARG_POINTER(0);
    Oid operator_ = QX_GETARG_OID(1);
    auto *args = (List *) QX_GETARG_POINTER(2);
    int varRelid = QX_GETARG_INT32(3);
    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
        QX_RETURN_FLOAT8(DEFAULT_PARENT_SEL);
    // Comparison with a null constant is taken to match no row; the statistics must be released on
    // this exit too.
    if (IsA(other, Const) && ((Const *) other)->constisnull) {
        ReleaseVariableStats(vardata);
        QX_RETURN_FLOAT8(0.0);
    }
    double selec = DEFAULT_PARENT_SEL;
    if (IsA(other, Const)) {
        Datum constval = ((Const *) other)->constvalue;
        ResolvedFunction contproc;
        fmgr_info(get_opcode(operator_), &contproc);
        double mcvsum = 0;
        double mcvsel = mcv_selectivity(&vardata, &contproc, constval, varonleft, &mcvsum);
        int hist_size = 0;
        selec = histogram_selectivity(&vardata, &contproc, constval, varonleft, 10, 1, &hist_size);
        // A negative result means that the histogram could not be used.
        if (selec < 0) {
            selec = DEFAULT_PARENT_SEL;
        } else if (hist_size < 100) {
            // A small histogram is trusted in proportion to its size: with 40 entries and an
            // estimate of 0.05, the result is 0.05 * 0.4 + 0.001 * 0.6 = 0.0206.
            double hist_weight = hist_size / 100.0;
            selec = selec * hist_weight + DEFAULT_PARENT_SEL * (1.0 - hist_weight);
        }
        selec = std::clamp(selec, 0.0001, 0.9999);
        double nullfrac = stats_null_fraction(&vardata);
        // The histogram estimate covers just the rows that are neither null nor common values.
        // With 0.02, 10% nulls, common values making up 30% and 0.05 of the rows matching among
        // them, this gives 0.02 * 0.6 + 0.05 = 0.062.
        selec = selec * (1.0 - nullfrac - mcvsum) + mcvsel;
    }
    ReleaseVariableStats(vardata);
    QX_RETURN_FLOAT8(std::clamp(selec, 0.0, 1.0));
}
