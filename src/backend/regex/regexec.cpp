/*
 * The regular-expression matcher: qx_regexec, the search drivers with and
 * without back-references, and the dissection of a match over the
 * subexpression tree that settles capture spans and back-references.
 */
#include "corvex.h"

#include "regex/regguts.h"

#include <cstdlib>
#include <cstring>

using namespace regex_internal;

namespace {

// Runs a compiled regex over a string in two stages. DFAs first locate a candidate span; when
// captures are wanted or back-references exist, that span is then dissected recursively over the
// subexpression tree. Without back-references one located span is enough, whereas with them a
// candidate may fail dissection and the search moves to another end or start. All the routines
// share one execution state, holding the captures, the cached sub-DFAs and a sticky error code
// that must be checked after each DFA call, before its result is used.
constexpr size_t LOCALMAT = 20;
// Trees of up to this many nodes keep their sub-DFA table on the stack; larger ones allocate it.
constexpr int LOCALDFAS = 40;

inline int64 off(RegexExecState *v, const chr *p) { return p - v->start; }

// Marks every span except entry 0 as unset. n must be at least 1, because n - 1 is unsigned and
// would wrap for zero.
void zapallsubs(RegexMatch *p, size_t n)
{
    for (size_t i = n - 1; i > 0; i--) {
        p[i].rm_so = -1;
        p[i].rm_eo = -1;
    }
}

// Unsets the captures below t, so that a failed attempt leaves no spans for a later back-reference
// to read. Groups outside the caller's array are skipped.
void zaptreesubs(RegexExecState *v, SubexprNode *t)
{
    if (t->op == '(') {
        int n = t->subno;
        if ((size_t) n < v->nmatch) {
            v->pmatch[n].rm_so = -1;
            v->pmatch[n].rm_eo = -1;
        }
    }
    if (t->left != nullptr)
        zaptreesubs(v, t->left);
    if (t->right != nullptr)
        zaptreesubs(v, t->right);
}

// Records a capture once its contents have been dissected. A group number beyond nmatch is dropped
// silently, since the caller may have asked for fewer spans than the pattern has.
void subset(RegexExecState *v, SubexprNode *sub, const chr *begin, const chr *end)
{
    int n = sub->subno;
    if ((size_t) n >= v->nmatch)
        return;
    v->pmatch[n].rm_so = off(v, begin);
    v->pmatch[n].rm_eo = off(v, end);
}

// Builds a node's DFA on first use and caches it under the node's id until qx_regexec releases it.
// Callers test v->err before using the result.
Dfa *getsubdfa(RegexExecState *v, SubexprNode *t)
{
    if (v->subdfas[t->id] == nullptr)
        v->subdfas[t->id] = newdfa(v, &t->cnfa, &v->g->cmap, nullptr);
    return v->subdfas[t->id];
}

int cdissect(RegexExecState *v, SubexprNode *t, const chr *begin, const chr *end);

// Splits the span between two concatenated parts, preferring the longest left part. Each split is
// tested by the DFAs first and dissected only if both accept it, since a DFA alone cannot tell
// whether back-references agree.
int ccondissect(RegexExecState *v, SubexprNode *t, const chr *begin, const chr *end)
{
    Dfa *d = getsubdfa(v, t->left);
    if (v->err != 0)
        return v->err;
    Dfa *d2 = getsubdfa(v, t->right);
    if (v->err != 0)
        return v->err;
    const chr *mid = longest(v, d, begin, end, nullptr);
    if (v->err != 0)
        return v->err;
    if (mid == nullptr)
        return QX_REG_NOMATCH;
    for (;;) {
        // Backtracking can take many rounds, so every round polls; a nonzero answer ends the match
        // with the code in v->err.
        if (exec_poll(v))
            return v->err;
        if (longest(v, d2, mid, end, nullptr) == end) {
            int er = cdissect(v, t->left, begin, mid);
            if (er == QX_REG_OKAY) {
                er = cdissect(v, t->right, mid, end);
                if (er == QX_REG_OKAY)
                    return QX_REG_OKAY;
            }
            // Only a plain mismatch allows another split; any other code goes straight up.
            if (er != QX_REG_NOMATCH)
                return er;
        }
        if (v->err != 0)
            return v->err;
        // The left part is already empty, and mid - 1 would lie before begin.
        if (mid == begin)
            return QX_REG_NOMATCH;
        mid = longest(v, d, begin, mid - 1, nullptr);
        if (v->err != 0)
            return v->err;
        if (mid == nullptr)
            return QX_REG_NOMATCH;
        // The failed split may have set captures on either side, and these must not leak into the
        // next one.
        zaptreesubs(v, t->left);
        zaptreesubs(v, t->right);
    }
}

// Mirrors ccondissect for a left part that prefers to be short: mid starts at the nearest possible
// end and moves right until it reaches end.
int crevcondissect(RegexExecState *v, SubexprNode *t, const chr *begin, const chr *end)
{
    Dfa *d = getsubdfa(v, t->left);
    if (v->err != 0)
        return v->err;
    Dfa *d2 = getsubdfa(v, t->right);
    if (v->err != 0)
        return v->err;
    const chr *mid = shortest(v, d, begin, begin, end, nullptr, nullptr);
    if (v->err != 0)
        return v->err;
    if (mid == nullptr)
        return QX_REG_NOMATCH;
    for (;;) {
        if (exec_poll(v))
            return v->err;
        if (longest(v, d2, mid, end, nullptr) == end) {
            int er = cdissect(v, t->left, begin, mid);
            if (er == QX_REG_OKAY) {
                er = cdissect(v, t->right, mid, end);
                if (er == QX_REG_OKAY)
                    return QX_REG_OKAY;
            }
            if (er != QX_REG_NOMATCH)
                return er;
        }
        if (v->err != 0)
            return v->err;
        if (mid == end)
            return QX_REG_NOMATCH;
        // Passing mid + 1 as the earliest acceptable end makes each new split strictly longer than
        // the last, so the loop terminates.
        mid = shortest(v, d, begin, mid + 1, end, nullptr, nullptr);
        if (v->err != 0)
            return v->err;
        if (mid == nullptr)
            return QX_REG_NOMATCH;
        zaptreesubs(v, t->left);
        zaptreesubs(v, t->right);
    }
}

// Checks that the span consists of whole copies of the text captured by group n, between min and
// max of them. The group must have been dissected earlier, which is why concatenations handle
// their left side first.
int cbrdissect(RegexExecState *v, SubexprNode *t, const chr *begin, const chr *end)
{
    int n = t->subno;
    int min = t->min, max = t->max;
    // A group that has not taken part in the match cannot be referred to, so this is a mismatch,
    // not an empty string.
    if (v->pmatch[n].rm_so == -1)
        return QX_REG_NOMATCH;
    const chr *brstring = v->start + v->pmatch[n].rm_so;
    size_t brlen = (size_t) (v->pmatch[n].rm_eo - v->pmatch[n].rm_so);
    // An empty capture repeats to nothing but an empty span; handling it here also keeps the
    // division below from dividing by zero.
    if (brlen == 0)
        return (begin == end && min <= max) ? QX_REG_OKAY : QX_REG_NOMATCH;
    if (begin == end)
        return min == 0 ? QX_REG_OKAY : QX_REG_NOMATCH;
    size_t tlen = (size_t) (end - begin);
    if (tlen % brlen != 0)
        return QX_REG_NOMATCH;
    // With "ab" captured and "ababab" to cover, 6 / 2 gives 3 copies: accepted for bounds {1,3},
    // refused for {1,2}. DUPINF lifts the upper bound.
    size_t numreps = tlen / brlen;
    if (numreps < (size_t) min || (numreps > (size_t) max && max != DUPINF))
        return QX_REG_NOMATCH;
    const chr *p = begin;
    while (numreps-- > 0) {
        if (v->g->compare(brstring, p, brlen) != 0)
            return QX_REG_NOMATCH;
        p += brlen;
    }
    return QX_REG_OKAY;
}

// Walks the alternatives, chained through right with each branch in left. The first branch that
// both spans the whole text and dissects wins, so their order decides which captures are reported.
int caltdissect(RegexExecState *v, SubexprNode *t, const chr *begin, const chr *end)
{
    for (; t != nullptr; t = t->right) {
        Dfa *d = getsubdfa(v, t->left);
        if (v->err != 0)
            return v->err;
        if (longest(v, d, begin, end, nullptr) == end) {
            int er = cdissect(v, t->left, begin, end);
            // Success and hard errors both end the walk; a mismatch moves on to the next branch.
            if (er != QX_REG_NOMATCH)
                return er;
        }
        if (v->err != 0)
            return v->err;
    }
    return QX_REG_NOMATCH;
}

/* The endpoints of an iteration's sub-matches, freed on every way out. */
struct Endpoints {
    const chr **p = nullptr;
    ~Endpoints() { free(p); }
};

// Dissects iterations nverified + 1 to k, each between neighbouring endpoints. nverified remembers
// the leading iterations already proven, so backtracking over later ones does not repeat that
// work.
int verify_submatches(RegexExecState *v, SubexprNode *t, const chr **endpts, int &nverified, int k)
{
    int i;
    for (i = nverified + 1; i <= k; i++) {
        // Each iteration starts with its captures unset, so the spans left at the end come from
        // the last iteration.
        zaptreesubs(v, t->left);
        int er = cdissect(v, t->left, endpts[i - 1], endpts[i]);
        if (er == QX_REG_OKAY) {
            nverified = i;
            continue;
        }
        if (er == QX_REG_NOMATCH)
            break;
        return er;
    }
    // Running off the loop leaves i at k + 1; a mismatch breaks out with i still at most k.
    return i > k ? QX_REG_OKAY : QX_REG_NOMATCH;
}

// Divides the span into iterations of the left child, preferring long ones. endpts[k] is where
// iteration k ends, and limit is the furthest end it may try. Once the endpoints reach end the
// iterations are dissected; on failure the latest one that can shrink is shortened and those after
// it are redone.
int citerdissect(RegexExecState *v, SubexprNode *t, const chr *begin, const chr *end)
{
    int min_matches = t->min;
    if (min_matches <= 0) {
        if (begin == end)
            return QX_REG_OKAY;
        // An empty span with a zero minimum has just been accepted, so a nonempty one needs at
        // least one iteration.
        min_matches = 1;
    }
    // Each useful iteration takes at least one character, so the span length bounds the count. The
    // minimum can still raise it: an empty span with a minimum of 2 needs two empty iterations.
    size_t max_matches = (size_t) (end - begin);
    if (t->max != DUPINF && max_matches > (size_t) t->max)
        max_matches = (size_t) t->max;
    if (max_matches < (size_t) min_matches)
        max_matches = (size_t) min_matches;
    Endpoints ep;
    // One slot more than the iterations, because endpts[0] holds the start.
    ep.p = static_cast<const chr **>(malloc((max_matches + 1) * sizeof(chr *)));
    if (ep.p == nullptr)
        return QX_REG_ESPACE;
    const chr **endpts = ep.p;
    endpts[0] = begin;
    Dfa *d = getsubdfa(v, t->left);
    if (v->err != 0)
        return v->err;

    int nverified = 0;
    int k = 1;
    const chr *limit = end;
    while (k > 0) {
        if (exec_poll(v))
            return v->err;
        endpts[k] = longest(v, d, endpts[k - 1], limit, nullptr);
        if (v->err != 0)
            return v->err;
        if (endpts[k] == nullptr) {
            // endpts[k] is null and must not be compared while backtracking, so step back to the
            // previous iteration first.
            k--;
            goto backtrack;
        }
        // This endpoint has just changed, so any earlier proof for iteration k or beyond is void.
        if (nverified >= k)
            nverified = k - 1;
        if (endpts[k] != end) {
            if ((size_t) k >= max_matches) {
                // No further iteration is allowed, and shortening this one would only move it
                // further from end; an earlier one has to change.
                k--;
                goto backtrack;
            }
            /* an empty sub-match only when needed to reach the minimum */
            if (endpts[k] == endpts[k - 1] && (k >= min_matches || min_matches - k < end - endpts[k]))
                goto backtrack;
            k++;
            limit = end;
            continue;
        }
        if (k < min_matches)
            goto backtrack;
        {
            int er = verify_submatches(v, t, endpts, nverified, k);
            if (er != QX_REG_NOMATCH)
                return er;
        }
    backtrack:
        // If the child matches only "aa" or "aaa", then over "aaaa" the first iteration takes 3
        // and the second fails. Limit becomes 2, the first takes 2 and the second reaches 4.
        while (k > 0) {
            const chr *prev_end = endpts[k - 1];
            if (endpts[k] > prev_end) {
                limit = endpts[k] - 1;
                // Shrinking to an empty iteration is allowed only if the iterations still required
                // are at least as many as the characters left: with a minimum of 5 at k = 1 and 3
                // characters, 4 >= 3 permits it.
                if (limit > prev_end || (k < min_matches && min_matches - k >= end - prev_end))
                    break;
            }
            k--;
        }
    }
    return QX_REG_NOMATCH;
}

// Counterpart of citerdissect for a child that prefers short matches. Here limit is the nearest
// end allowed for iteration k, and backtracking lengthens iterations instead of shortening them.
int creviterdissect(RegexExecState *v, SubexprNode *t, const chr *begin, const chr *end)
{
    int min_matches = t->min;
    if (min_matches <= 0) {
        if (begin == end)
            return QX_REG_OKAY;
        min_matches = 1;
    }
    size_t max_matches = (size_t) (end - begin);
    if (t->max != DUPINF && max_matches > (size_t) t->max)
        max_matches = (size_t) t->max;
    if (max_matches < (size_t) min_matches)
        max_matches = (size_t) min_matches;
    Endpoints ep;
    ep.p = static_cast<const chr **>(malloc((max_matches + 1) * sizeof(chr *)));
    if (ep.p == nullptr)
        return QX_REG_ESPACE;
    const chr **endpts = ep.p;
    endpts[0] = begin;
    Dfa *d = getsubdfa(v, t->left);
    if (v->err != 0)
        return v->err;

    int nverified = 0;
    int k = 1;
    const chr *limit = begin;
    while (k > 0) {
        if (exec_poll(v))
            return v->err;
        // Moves past an empty iteration unless it is needed to reach the minimum. At end there is
        // no room to move, so limit stays.
        if (limit == endpts[k - 1] && limit != end && (k >= min_matches || min_matches - k < end - limit))
            limit++;
        endpts[k] = shortest(v, d, endpts[k - 1], limit, end, nullptr, nullptr);
        if (v->err != 0)
            return v->err;
        if (endpts[k] == nullptr) {
            k--;
            goto backtrack;
        }
        if (nverified >= k)
            nverified = k - 1;
        if (endpts[k] != end) {
            if ((size_t) k >= max_matches) {
                // Unlike the endpoint test below, this cap gives up on iteration k altogether and
                // lengthens an earlier one.
                k--;
                goto backtrack;
            }
            k++;
            // k has already advanced, so this is the end just found and the new iteration starts
            // there.
            limit = endpts[k - 1];
            continue;
        }
        if (k < min_matches)
            goto backtrack;
        {
            int er = verify_submatches(v, t, endpts, nverified, k);
            if (er != QX_REG_NOMATCH)
                return er;
        }
    backtrack:
        while (k > 0) {
            // An iteration already touching end cannot grow, so the search drops back to the one
            // before it.
            if (endpts[k] < end) {
                limit = endpts[k] + 1;
                break;
            }
            k--;
        }
    }
    return QX_REG_NOMATCH;
}

// Dispatches on the node's operator. The caller has already matched the span with a DFA, so a
// plain '=' node has nothing left to check. For '.' and '*' the left child's preference picks the
// long-first or short-first routine.
int cdissect(RegexExecState *v, SubexprNode *t, const chr *begin, const chr *end)
{
    switch (t->op) {
    case '=':
        return QX_REG_OKAY;
    case 'b':
        return cbrdissect(v, t, begin, end);
    case '.':
        return (t->left->flags & SR_SHORTER) ? crevcondissect(v, t, begin, end) : ccondissect(v, t, begin, end);
    case '|':
        return caltdissect(v, t, begin, end);
    case '*':
        return (t->left->flags & SR_SHORTER) ? creviterdissect(v, t, begin, end) : citerdissect(v, t, begin, end);
    case '(': {
        int er = cdissect(v, t->left, begin, end);
        // The capture is stored after its contents succeed, so a failed attempt does not set this
        // group.
        if (er == QX_REG_OKAY)
            subset(v, t, begin, end);
        return er;
    }
    default:
        return QX_REG_ASSERT;
    }
}

// Reports, when the pattern was compiled to ask for it, the range from cold to the end of the
// input; a null cold yields an empty range at the end.
void set_extent(RegexExecState *v, const chr *cold)
{
    if (!(v->g->cflags & QX_REG_EXPECT))
        return;
    v->details->rm_extend.rm_so = off(v, cold != nullptr ? cold : v->stop);
    v->details->rm_extend.rm_eo = off(v, v->stop);
}

// Search without back-references. The search DFA yields cold and close, which bound where a match
// can start; the pattern's own DFA then tries each start in that range, and the first that matches
// fixes the span.
int find(RegexExecState *v, CompactNfa *cnfa, ColorMap *cm)
{
    bool shorter = (v->g->tree->flags & SR_SHORTER) != 0;
    Dfa *s = newdfa(v, &v->g->search, cm, &v->dfa1);
    if (v->err != 0)
        return v->err;
    const chr *cold = nullptr;
    const chr *close = shortest(v, s, v->search_start, v->search_start, v->stop, &cold, nullptr);
    // Both DFAs use the dfa1 storage, so the first is released before the second is built.
    freedfa(s);
    if (v->err != 0)
        return v->err;
    // Set before the mismatch return, so the extent is available even when nothing matched.
    set_extent(v, cold);
    if (close == nullptr)
        return QX_REG_NOMATCH;
    // The caller only wants to know whether a match exists, so its exact span need not be found.
    if (v->nmatch == 0)
        return QX_REG_OKAY;

    const chr *open = cold;
    cold = nullptr;
    Dfa *d = newdfa(v, cnfa, cm, &v->dfa1);
    if (v->err != 0)
        return v->err;
    const chr *begin, *end = nullptr;
    for (begin = open; begin <= close; begin++) {
        int hitend;
        if (shorter)
            end = shortest(v, d, begin, begin, v->stop, nullptr, &hitend);
        else
            end = longest(v, d, begin, v->stop, &hitend);
        if (v->err != 0) {
            freedfa(d);
            return v->err;
        }
        // Keeps the first start whose scan reported hitting the end of the input.
        if (hitend && cold == nullptr)
            cold = begin;
        if (end != nullptr)
            break;
    }
    freedfa(d);
    if (end == nullptr)
        return QX_REG_NOMATCH;
    v->pmatch[0].rm_so = off(v, begin);
    v->pmatch[0].rm_eo = off(v, end);
    set_extent(v, cold);
    if (v->nmatch == 1)
        return QX_REG_OKAY;
    zapallsubs(v->pmatch, v->nmatch);
    return cdissect(v, v->g->tree, begin, end);
}

// Search with back-references. For every start between cold and close it tries successive ends,
// each proposed by the DFA and confirmed by dissection. For (a*)\1 over "aaa", the end at 3 fails
// to split into equal halves, so estop becomes 2 and "aa" matches.
int cfindloop(RegexExecState *v, Dfa *d, Dfa *s, const chr **coldp)
{
    bool shorter = (v->g->tree->flags & SR_SHORTER) != 0;
    const chr *cold = nullptr;
    const chr *close = v->search_start;
    do {
        close = shortest(v, s, close, close, v->stop, &cold, nullptr);
        if (v->err != 0) {
            *coldp = cold;
            return v->err;
        }
        if (close == nullptr)
            break;
        const chr *open = cold;
        cold = nullptr;
        for (const chr *begin = open; begin <= close; begin++) {
            const chr *estart = begin;
            const chr *estop = v->stop;
            for (;;) {
                int hitend;
                const chr *end;
                if (shorter)
                    end = shortest(v, d, begin, estart, estop, nullptr, &hitend);
                else
                    end = longest(v, d, begin, estop, &hitend);
                if (v->err != 0) {
                    *coldp = cold;
                    return v->err;
                }
                if (hitend && cold == nullptr)
                    cold = begin;
                if (end == nullptr)
                    break; /* no match from this begin: the next one */
                // Every candidate starts with clean captures, otherwise a back-reference could
                // read spans from a rejected end.
                zapallsubs(v->pmatch, v->nmatch);
                int er = cdissect(v, v->g->tree, begin, end);
                if (er == QX_REG_OKAY) {
                    if (v->nmatch > 0) {
                        v->pmatch[0].rm_so = off(v, begin);
                        v->pmatch[0].rm_eo = off(v, end);
                    }
                    *coldp = cold;
                    return QX_REG_OKAY;
                }
                if (er != QX_REG_NOMATCH) {
                    // cfind looks at v->err before the return value, so a dissection error is
                    // stored there too.
                    if (v->err == 0)
                        v->err = er;
                    *coldp = cold;
                    return er;
                }
                /*
                 * The candidate end cannot move further: a later begin may
                 * still match, so go on with it rather than give up.
                 */
                if (shorter) {
                    if (end == estop)
                        break;
                    estart = end + 1;
                } else {
                    if (end == begin)
                        break;
                    estop = end - 1;
                }
            }
        }
        /* nothing starts at or before close: search beyond it */
        close++;
    } while (close < v->stop);
    *coldp = cold;
    return QX_REG_NOMATCH;
}

// Both DFAs are alive together here, so they take separate storage, dfa1 and dfa2, and both are
// released before any result is examined.
int cfind(RegexExecState *v, CompactNfa *cnfa, ColorMap *cm)
{
    Dfa *s = newdfa(v, &v->g->search, cm, &v->dfa1);
    if (v->err != 0)
        return v->err;
    Dfa *d = newdfa(v, cnfa, cm, &v->dfa2);
    if (v->err != 0) {
        freedfa(s);
        return v->err;
    }
    const chr *cold = nullptr;
    int ret = cfindloop(v, d, s, &cold);
    freedfa(d);
    freedfa(s);
    if (v->err != 0)
        return v->err;
    set_extent(v, cold);
    return ret;
}

} // namespace

// Entry point: checks the arguments, sets up the execution state, picks the search driver and
// releases everything afterwards. Spans are offsets from the start of string, even when
// search_start is nonzero.
int qx_regexec(CompiledRegex *re, const qx_wchar *string, size_t len, size_t search_start, RegexDetails *details,
               size_t nmatch, RegexMatch pmatch[], int flags)
{
    if (re == nullptr || string == nullptr || re->magic != QX_REMAGIC)
        return QX_REG_INVARG;
    if (re->re_csize != sizeof(chr))
        return QX_REG_MIXED;
    if (search_start > len)
        return QX_REG_INVARG;
    qx_set_regex_collation(re->re_collation);

    RegexExecState *v = static_cast<RegexExecState *>(malloc(sizeof(RegexExecState)));
    if (v == nullptr)
        return QX_REG_ESPACE;
    v->re = re;
    v->g = re->re_guts;
    if ((v->g->cflags & QX_REG_EXPECT) && details == nullptr) {
        free(v);
        return QX_REG_INVARG;
    }
    // The pattern is marked as unable to match, so no search is needed.
    if (v->g->info & QX_REG_UIMPOSSIBLE) {
        free(v);
        return QX_REG_NOMATCH;
    }
    bool backref = (v->g->info & QX_REG_UBACKREF) != 0;
    v->eflags = flags;
    // Only the caller's count drops to zero; a pattern with back-references still tracks spans in
    // its own array below.
    if (v->g->cflags & QX_REG_NOSUB)
        nmatch = 0;
    RegexMatch mat[LOCALMAT];
    if (backref) {
        /* back-references need every span */
        v->nmatch = v->g->nsub + 1;
        if (v->nmatch <= LOCALMAT) {
            v->pmatch = mat;
        } else {
            v->pmatch = static_cast<RegexMatch *>(malloc(v->nmatch * sizeof(RegexMatch)));
            if (v->pmatch == nullptr) {
                free(v);
                return QX_REG_ESPACE;
            }
        }
    } else {
        // Without back-references the spans go directly into the caller's array, so that array
        // must be told apart from owned storage when freeing.
        v->pmatch = pmatch;
        v->nmatch = nmatch;
    }
    v->details = details;
    v->start = string;
    v->search_start = string + search_start;
    v->stop = string + len;
    v->err = 0;
    v->steps = 0;
    Dfa *subdfas[LOCALDFAS];
    if (v->g->ntree <= LOCALDFAS) {
        v->subdfas = subdfas;
    } else {
        v->subdfas = static_cast<Dfa **>(malloc((size_t) v->g->ntree * sizeof(Dfa *)));
        if (v->subdfas == nullptr) {
            if (v->pmatch != pmatch && v->pmatch != mat)
                free(v->pmatch);
            free(v);
            return QX_REG_ESPACE;
        }
    }
    // Null marks a DFA not built yet, which is what getsubdfa tests.
    for (int i = 0; i < v->g->ntree; i++)
        v->subdfas[i] = nullptr;

    CompactNfa *cnfa = &v->g->tree->cnfa;
    int st = backref ? cfind(v, cnfa, &v->g->cmap) : find(v, cnfa, &v->g->cmap);

    if (st == QX_REG_OKAY && v->pmatch != pmatch && nmatch > 0) {
        // With 2 groups and nmatch 5, three entries are copied and the last two stay at -1.
        zapallsubs(pmatch, nmatch);
        size_t n = v->nmatch < nmatch ? v->nmatch : nmatch;
        memcpy(pmatch, v->pmatch, n * sizeof(RegexMatch));
    }
    if (v->pmatch != pmatch && v->pmatch != mat)
        free(v->pmatch);
    // The cached DFAs go before the table that holds them, and v goes last because both are
    // reached through it.
    for (int i = 0; i < v->g->ntree; i++)
        freedfa(v->subdfas[i]);
    if (v->subdfas != subdfas)
        free(v->subdfas);
    free(v);
    return st;
}
