// Matching paths against patterns and label queries.
#include "dotpath.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "utils/casemap.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <cstring>

namespace {

/* The negated part of a pattern waiting to be tested once the levels after it matched. */
struct FieldNot {
    // First pattern level of the stretch: the negated level itself, or the star right before it,
    // so that the star's range is part of the test.
    lquery_level *q = nullptr; /* none pending when null */
    int nq = 0;
    // First path level of the stretch; nt counts the path levels passed while the stretch is
    // pending.
    dotpath_level *t = nullptr;
    int nt = 0;
    // Path position where the stretch was opened, used to extend nt to the end of the path when
    // the pattern ends with the stretch.
    uint32 post = 0;
};

/*
 * Handed to the one recursive call that resumes a star level: that call
 * skips the star and takes over the rest of its range.
 */
struct {
    // Set just before the recursive call and cleared at its start, so that deeper calls do not
    // skip a level as well.
    bool muse;
    // How many more path levels the star may absorb, counted from the level where the resumed call
    // starts.
    uint32 high_pos;
} SomeStack = {false, 0};

int plain_strncmp(const char *a, const char *b, size_t n) { return std::strncmp(a, b, n); }

/* The next '_'-separated word of [*ptr, end), or false when none is left. */
bool getlexeme(char **start, int *len, char *end)
{
    char *ptr = *start;
    // Stepping by character width keeps a byte inside a multibyte character from being taken for a
    // separator.
    while (ptr < end) {
        int charlen = qx_mblen(ptr);
        if (!(charlen == 1 && *ptr == '_'))
            break;
        ptr += charlen;
    }
    if (ptr >= end)
        return false;
    // The outputs are written on success alone; callers add the length to the start before asking
    // for the next word.
    char *word = ptr;
    while (ptr < end) {
        int charlen = qx_mblen(ptr);
        if (charlen == 1 && *ptr == '_')
            break;
        ptr += charlen;
    }
    *start = word;
    *len = (int) (ptr - word);
    return true;
}

// True as soon as one alternative fits the label. With the prefix flag a longer label qualifies
// and the alternative's length alone is compared: foo* fits foobar because 6 > 3 and the first 3
// bytes agree. Negation is not looked at here; checkCond deals with it.
bool checkLevel(lquery_level *curq, dotpath_level *curt)
{
    lquery_variant *curvar = LQL_FIRST(curq);
    for (int i = 0; i < curq->numvar; i++) {
        dotpath_cmp_fn cmpptr = (curvar->flag & LABEL_ANYCASE) ? dotpath_strncasecmp : plain_strncmp;
        if (curvar->flag & LABEL_WORDS) {
            if (compare_subnode(curt, curvar->name, curvar->len, cmpptr, (curvar->flag & LABEL_PREFIX) != 0))
                return true;
        } else if ((curvar->len == curt->len || (curt->len > curvar->len && (curvar->flag & LABEL_PREFIX))) &&
                   cmpptr(curvar->name, curt->name, curvar->len) == 0) {
            return true;
        }
        curvar = LVAR_NEXT(curvar);
    }
    return false;
}

bool is_star(const lquery_level *l) { return l != nullptr && l->numvar == 0; }

// Walks pattern and path side by side. low_pos and high_pos bound the path position, counted from
// this call's first level, where the next pattern level may match: a star widens that window, a
// matched level narrows it to one position. ptr gathers a negated stretch; when it is null, the
// main loop tests negated levels like plain ones.
bool checkCond(lquery_level *curq, int query_numlevel, dotpath_level *curt, int tree_numlevel, FieldNot *ptr)
{
    uint32 low_pos = 0, high_pos = 0, cur_tpos = 0;
    int tlen = tree_numlevel, qlen = query_numlevel;
    lquery_level *prevq = nullptr;
    dotpath_level *prevt = nullptr;
    auto advance = [&] {
        curt = LEVEL_NEXT(curt);
        tlen--;
        cur_tpos++;
    };

    // The caller already entered this star, so step over it but keep it as prevq, which lets this
    // call split again. low_pos stays 0 because the star's minimum was met before the resume.
    if (SomeStack.muse) {
        high_pos = SomeStack.high_pos;
        qlen--;
        prevq = curq;
        curq = LQL_NEXT(curq);
        SomeStack.muse = false;
    }
    /* Patterns with several stars try many splits of a long path: keep it cancellable. */
    check_stack_depth();
    CHECK_FOR_INTERRUPTS();

    while (tlen > 0 && qlen > 0) {
        if (curq->numvar) {
            // Taken before the skip below, so that a stretch opened here also holds the path
            // levels its star passes over.
            prevt = curt;
            while (cur_tpos < low_pos) {
                advance();
                if (tlen == 0)
                    return false;
                if (ptr && ptr->q)
                    ptr->nt++;
            }
            // A negated level uses up one path level untested; the verdict waits until a later
            // plain level has matched or the pattern ends.
            if (ptr && (curq->flag & LEVEL_NEGATED)) {
                if (!is_star(prevq))
                    prevq = curq;
                if (ptr->q == nullptr) {
                    ptr->t = prevt;
                    ptr->q = prevq;
                    ptr->nt = 1;
                    ptr->nq = prevq == curq ? 1 : 2;
                    ptr->post = cur_tpos;
                } else {
                    ptr->nt++;
                    ptr->nq++;
                }
                if (qlen == 1 && is_star(ptr->q))
                    ptr->nt = (int) (tree_numlevel - ptr->post);
                advance();
                // The window follows the level just used up: from 0..0 with cur_tpos 1, high_pos
                // becomes 1, and a one-level path passes the length check at the end.
                if (high_pos < cur_tpos)
                    high_pos++;
            } else {
                bool isok = false;
                while (cur_tpos <= high_pos && tlen > 0 && !isok) {
                    isok = checkLevel(curq, curt);
                    advance();
                    // Under a star the first hit need not be the right one, so the star is first
                    // tried reaching further and this hit is kept if that fails. For *{0,2}.a on
                    // a.b.a, the hit at position 0 leaves cur_tpos 1 and a range of 2 - 1 = 1; the
                    // resumed call passes b and matches the last a.
                    if (isok && is_star(prevq) && tlen > 0 && cur_tpos <= high_pos) {
                        // A copy, because the attempt may alter the pending stretch and still
                        // fail.
                        FieldNot tmp;
                        if (ptr)
                            tmp = *ptr;
                        SomeStack.high_pos = high_pos - cur_tpos;
                        SomeStack.muse = true;
                        if (checkCond(prevq, qlen + 1, curt, tlen, ptr ? &tmp : nullptr))
                            return true;
                    }
                    if (!isok && ptr && ptr->q)
                        ptr->nt++;
                }
                if (!isok)
                    return false;
                if (ptr && ptr->q) {
                    // With a null ptr the stretch is matched as if it were not negated, so a match
                    // here rejects the path.
                    if (checkCond(ptr->q, ptr->nq, ptr->t, ptr->nt, nullptr))
                        return false;
                    ptr->q = nullptr;
                }
                // The next level must match right here unless a star widens the window first.
                low_pos = cur_tpos;
                high_pos = cur_tpos;
            }
        } else {
            low_pos = cur_tpos + curq->low;
            high_pos = cur_tpos + curq->high;
            if (ptr && ptr->q) {
                ptr->nq++;
                if (qlen == 1)
                    ptr->nt = (int) (tree_numlevel - ptr->post);
            }
        }
        prevq = curq;
        curq = LQL_NEXT(curq);
        qlen--;
    }

    // The path length must lie in the window. Pattern a on path a.b stops with both bounds at 1,
    // and 2 is outside.
    if (low_pos > (uint32) tree_numlevel || (uint32) tree_numlevel > high_pos)
        return false;
    // Pattern levels left after the path ran out: a plain one has nothing to match, a negated one
    // is satisfied, and a star has to accept zero levels. *{1} puts low_pos one above the path
    // length and fails below.
    while (qlen > 0) {
        if (curq->numvar) {
            if (!(curq->flag & LEVEL_NEGATED))
                return false;
        } else {
            low_pos = cur_tpos + curq->low;
            high_pos = cur_tpos + curq->high;
        }
        curq = LQL_NEXT(curq);
        qlen--;
    }
    if (low_pos > (uint32) tree_numlevel || (uint32) tree_numlevel > high_pos)
        return false;
    if (ptr && ptr->q)
        return !checkCond(ptr->q, ptr->nq, ptr->t, ptr->nt, nullptr);
    return true;
}

struct PathAndOperands {
    dotpath *path;
    char *operand;
};

// An operand holds if one label anywhere in the path fits it, so a & b may be met by two different
// levels. An empty path satisfies no operand.
bool checkcondition_str(void *checkval, ltxt_item *val)
{
    auto *c = static_cast<PathAndOperands *>(checkval);
    dotpath_level *level = LEVEL_FIRST(c->path);
    dotpath_cmp_fn cmpptr = (val->flag & LABEL_ANYCASE) ? dotpath_strncasecmp : plain_strncmp;
    char *op = c->operand + val->distance;
    for (int tlen = c->path->numlevel; tlen > 0; tlen--) {
        if (val->flag & LABEL_WORDS) {
            if (compare_subnode(level, op, val->length, cmpptr, (val->flag & LABEL_PREFIX) != 0))
                return true;
        } else if ((val->length == level->len || (level->len > val->length && (val->flag & LABEL_PREFIX))) &&
                   cmpptr(op, level->name, val->length) == 0) {
            return true;
        }
        level = LEVEL_NEXT(level);
    }
    return false;
}

} // namespace

int dotpath_strncasecmp(const char *a, const char *b, size_t n)
{
    char *al = str_tolower(a, n, DEFAULT_COLLATION_OID);
    char *bl = str_tolower(b, n, DEFAULT_COLLATION_OID);
    int res = std::strncmp(al, bl, n);
    pfree(al);
    pfree(bl);
    return res;
}

// Each query word must occur among the label's words, in any order: bar_foo fits foo_x_bar. With
// anyend a query word may also be the start of a label word. A query without words, such as a lone
// '_', gives true.
bool compare_subnode(dotpath_level *t, char *qn, int len, dotpath_cmp_fn cmpptr, bool anyend)
{
    char *endt = t->name + t->len, *endq = qn + len;
    char *qn_cur = qn;
    int lenq;
    while (getlexeme(&qn_cur, &lenq, endq)) {
        bool found = false;
        char *tn = t->name;
        int lent;
        while (getlexeme(&tn, &lent, endt)) {
            if ((lent == lenq || (lent > lenq && anyend)) && cmpptr(qn_cur, tn, (size_t) lenq) == 0) {
                found = true;
                break;
            }
            tn += lent;
        }
        if (!found)
            return false;
        qn_cur += lenq;
    }
    return true;
}

bool dotpath_ltq_match(dotpath *path, lquery *query)
{
    FieldNot fn;
    /* A resume left pending by a failed statement must not reach this one. */
    SomeStack.muse = false;
    return checkCond(LQUERY_FIRST(query), query->numlevel, LEVEL_FIRST(path), path->numlevel,
                     (query->flag & QUERY_HAS_NEGATION) ? &fn : nullptr);
}

// Recurses over prefix order: the right operand directly follows its operator, the left one lies
// left items further on. With calcnot false a negation counts as true unevaluated, so a chkcond
// that errs towards true cannot cause a wrong false.
bool dotpath_execute(ltxt_item *curitem, void *checkval, bool calcnot, bool (*chkcond)(void *checkval, ltxt_item *val))
{
    check_stack_depth();
    if (curitem->type == ITEM_OPERAND)
        return chkcond(checkval, curitem);
    if (curitem->val == (int32) '!')
        return calcnot ? !dotpath_execute(curitem + 1, checkval, calcnot, chkcond) : true;
    if (curitem->val == (int32) '&') {
        if (dotpath_execute(curitem + curitem->left, checkval, calcnot, chkcond))
            return dotpath_execute(curitem + 1, checkval, calcnot, chkcond);
        return false;
    }
    // Whatever is neither '!' nor '&' is handled as '|'.
    if (dotpath_execute(curitem + curitem->left, checkval, calcnot, chkcond))
        return true;
    return dotpath_execute(curitem + 1, checkval, calcnot, chkcond);
}

bool dotpath_ltxtq_match(dotpath *path, ltxtquery *query)
{
    PathAndOperands c{path, GETOPERAND(query)};
    return dotpath_execute(GETQUERY(query), &c, true, checkcondition_str);
}

Datum *dotpath_array_elements(ArrayValue *a, int *n)
{
    if (ARR_NDIM(a) > 1)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("array must be one-dimensional")));
    if (ARR_HASNULL(a) && array_contains_nulls(a))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("array must not contain nulls")));
    Datum *elems;
    deconstruct_array(a, ARR_ELEMTYPE(a), -1, false, 'i', &elems, nullptr, n);
    // Elements may be stored compressed or with a short header, so they are detoasted before
    // callers cast them to structs.
    for (int i = 0; i < *n; i++)
        elems[i] = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(elems[i])));
    return elems;
}

QX_FUNCTION_INFO_V1(ltq_regex)
{
    dotpath *path = DatumGetDotpathP(QX_GETARG_DATUM(0));
    lquery *query = DatumGetLqueryP(QX_GETARG_DATUM(1));
    bool res = dotpath_ltq_match(path, query);
    free_if_copy(path, QX_GETARG_DATUM(0));
    free_if_copy(query, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(res);
}

QX_FUNCTION_INFO_V1(ltq_rregex) { return DirectFunctionCall2(ltq_regex, QX_GETARG_DATUM(1), QX_GETARG_DATUM(0)); }

// Stops at the first query that matches; an empty array gives false.
QX_FUNCTION_INFO_V1(lt_q_regex)
{
    dotpath *path = DatumGetDotpathP(QX_GETARG_DATUM(0));
    ArrayValue *queries = DatumGetArrayTypeP(QX_GETARG_DATUM(1));
    int n = 0;
    Datum *elems = dotpath_array_elements(queries, &n);
    bool res = false;
    for (int i = 0; i < n && !res; i++)
        res = dotpath_ltq_match(path, (lquery *) DatumGetPointer(elems[i]));
    free_if_copy(path, QX_GETARG_DATUM(0));
    QX_RETURN_BOOL(res);
}

QX_FUNCTION_INFO_V1(lt_q_rregex) { return DirectFunctionCall2(lt_q_regex, QX_GETARG_DATUM(1), QX_GETARG_DATUM(0)); }

QX_FUNCTION_INFO_V1(ltxtq_exec)
{
    dotpath *path = DatumGetDotpathP(QX_GETARG_DATUM(0));
    ltxtquery *query = DatumGetLtxtqueryP(QX_GETARG_DATUM(1));
    bool res = dotpath_ltxtq_match(path, query);
    free_if_copy(path, QX_GETARG_DATUM(0));
    free_if_copy(query, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(res);
}

QX_FUNCTION_INFO_V1(ltxtq_rexec) { return DirectFunctionCall2(ltxtq_exec, QX_GETARG_DATUM(1), QX_GETARG_DATUM(0)); }
