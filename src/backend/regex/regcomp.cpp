/*
 * The regular-expression compiler: the entry points qx_regcomp and
 * qx_regfree, and the recursive-descent parser that builds the pattern's NFA
 * and its subexpression tree at once.
 */
#include "corvex.h"

#include "regex/regguts.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

using namespace regex_internal;

// Set by freev from the work counter of the latest compilation, whether it succeeded or not. Calls
// turned away for bad arguments leave the old value.
uint64 regex_internal::last_compile_work = 0;

namespace {

/* Deeper nesting than this is refused, so that the recursion cannot exhaust the stack. */
constexpr int MAX_PARSE_DEPTH = 3000;

// The parser looks one token ahead: nexttype and nextvalue describe the token not yet consumed,
// and NEXT replaces both.
#define SEE(t) (v->nexttype == (t))
// Consumes the token just when it matches; the result is also false if next itself fails.
#define EAT(t) (SEE(t) && next(v))
#define NEXT() (void) next(v)
// Leaves the enclosing void function once an error is recorded. It hides a return, so whatever
// must be released has to be released before it.
#define NOERR()          \
    do {                 \
        if (iserr(v))    \
            return;      \
    } while (0)
#define NOERRN()          \
    do {                  \
        if (iserr(v))     \
            return nullptr; \
    } while (0)
#define EMPTYARC(x, y) newarc(v->nfa, ARC_EMPTY, 0, x, y)

void rfree(CompiledRegex *re);
// Stored in each compiled expression so that qx_regfree can reach rfree through it.
constexpr RegexOps functions = {rfree};

// Gets a tree node for the stretch of NFA from begin to end, from the pool if possible. A new node
// also goes on treechain, which lets a failed compilation find nodes not yet attached to any tree.
SubexprNode *subre(RegexCompileState *v, int op, int flags, NfaState *begin, NfaState *end)
{
    SubexprNode *ret = v->treefree;
    if (ret != nullptr) {
        // A pooled node never left treechain, so it must not be chained a second time.
        v->treefree = ret->left;
    } else {
        ret = static_cast<SubexprNode *>(malloc(sizeof(SubexprNode)));
        if (ret == nullptr) {
            verr(v, QX_REG_ESPACE);
            return nullptr;
        }
        ret->chain = v->treechain;
        v->treechain = ret;
    }
    ret->op = (char) op;
    ret->flags = (char) flags;
    ret->id = 0;
    ret->subno = 0;
    // Exactly one occurrence unless parseqatom stores a quantifier's bounds.
    ret->min = ret->max = 1;
    ret->left = ret->right = nullptr;
    ret->begin = begin;
    ret->end = end;
    memset(&ret->cnfa, 0, sizeof(ret->cnfa));
    return ret;
}

// While treechain is in use the node goes back to the pool, because freeing it would leave a
// dangling link in the chain. Without a compile state, or after cleanst, it is really freed.
void freesrnode(RegexCompileState *v, SubexprNode *sr)
{
    if (sr == nullptr)
        return;
    freecnfa(&sr->cnfa);
    sr->flags = 0;
    if (v != nullptr && v->treechain != nullptr) {
        sr->left = v->treefree; /* the pool links through left */
        v->treefree = sr;
    } else {
        free(sr);
    }
}

// Children go first, since pooling a node overwrites its left pointer.
void freesubre(RegexCompileState *v, SubexprNode *sr)
{
    if (sr == nullptr)
        return;
    if (sr->left != nullptr)
        freesubre(v, sr->left);
    if (sr->right != nullptr)
        freesubre(v, sr->right);
    freesrnode(v, sr);
}

// Numbers the tree with parents before children and returns the next unused number. A root with
// two leaves, started at 1, gets 1, 2 and 3 and the result is 4, so ntree is one more than the
// number of nodes.
int numst(SubexprNode *t, int start)
{
    int i = start;
    t->id = (int16) i++;
    if (t->left != nullptr)
        i = numst(t->left, i);
    if (t->right != nullptr)
        i = numst(t->right, i);
    return i;
}

// Must run on the final tree before cleanst, which frees the nodes without this mark.
void markst(SubexprNode *t)
{
    t->flags |= SR_INUSE;
    if (t->left != nullptr)
        markst(t->left);
    if (t->right != nullptr)
        markst(t->right);
}

// Frees pooled and abandoned nodes. Clearing treechain hands the surviving nodes over to the tree:
// from now on freesubre frees them for good.
void cleanst(RegexCompileState *v)
{
    SubexprNode *next;
    for (SubexprNode *t = v->treechain; t != nullptr; t = next) {
        next = t->chain;
        if (!(t->flags & SR_INUSE)) {
            freecnfa(&t->cnfa);
            free(t);
        }
    }
    v->treechain = nullptr;
    v->treefree = nullptr;
}

/* Frees every node ever allocated by this compilation (after a failure). */
void freeall_nodes(RegexCompileState *v)
{
    SubexprNode *next;
    for (SubexprNode *t = v->treechain; t != nullptr; t = next) {
        next = t->chain;
        freecnfa(&t->cnfa);
        free(t);
    }
    v->treechain = nullptr;
    v->treefree = nullptr;
    v->tree = nullptr;
}

// Makes room for index wanted: for 10 the new size is 10 * 3 / 2 + 1 = 16. If it fails, the old
// array stays in place and valid.
void moresubs(RegexCompileState *v, int wanted)
{
    size_t n = (size_t) wanted * 3 / 2 + 1;
    SubexprNode **p;
    // The first array is part of the compile state and cannot be given to realloc, so the first
    // growth copies it instead.
    if (v->subs == v->sub10) {
        p = static_cast<SubexprNode **>(malloc(n * sizeof(SubexprNode *)));
        if (p != nullptr)
            memcpy(p, v->subs, v->nsubs * sizeof(SubexprNode *));
    } else {
        p = static_cast<SubexprNode **>(realloc(v->subs, n * sizeof(SubexprNode *)));
    }
    if (p == nullptr) {
        verr(v, QX_REG_ESPACE);
        return;
    }
    v->subs = p;
    // The check on back references takes a null entry to mean that no such group has been
    // completed.
    for (size_t i = v->nsubs; i < n; i++)
        p[i] = nullptr;
    v->nsubs = n;
}

// Registers a lookaround and returns its number, or 0 on failure. Numbers start at 1 and slot 0
// stays unused, so nlacons is one more than the count: the second lookaround finds nlacons at 2,
// gets number 2 and needs three slots. The array may move when it grows, so arcs refer to a
// lookaround by number and not by pointer.
int newlacon(RegexCompileState *v, NfaState *begin, NfaState *end, int pos)
{
    int n;
    SubexprNode *a;
    if (v->nlacons == 0) {
        n = 1;
        a = static_cast<SubexprNode *>(malloc(2 * sizeof(SubexprNode)));
    } else {
        n = v->nlacons;
        a = static_cast<SubexprNode *>(realloc(v->lacons, (size_t) (n + 1) * sizeof(SubexprNode)));
    }
    if (a == nullptr) {
        verr(v, QX_REG_ESPACE);
        return 0;
    }
    v->lacons = a;
    v->nlacons = n + 1;
    SubexprNode *sub = &a[n];
    memset(sub, 0, sizeof(*sub));
    sub->begin = begin;
    sub->end = end;
    sub->subno = pos;
    return n;
}

// Starts at 1 because slot 0 was never filled in.
void freelacons(SubexprNode *subs, int n)
{
    for (int i = 1; i < n; i++)
        freecnfa(&subs[i].cnfa);
    free(subs);
}

/* ----- brackets and characters ----- */

void onechr(RegexCompileState *v, chr c, NfaState *lp, NfaState *rp);

/*
 * Gives every character of the vector an arc lp->rp. Its characters and
 * ranges are first made disjoint ranges, so that each character counts once
 * when finding the colours the vector covers whole (wholecolors): those keep
 * their colour and get one arc. Case-insensitively the x and X of a pattern
 * xxx... share one colour; splitting it at every x would move every earlier
 * arc to the new colour each time, work growing with the square of the length.
 */
void dovec(RegexCompileState *v, CharVector *cv, NfaState *lp, NfaState *rp)
{
    SmallArray<ChrRange, 32> rs;
    bool ok = true;
    for (int i = 0; i < cv->nchrs && ok; i++)
        ok = rs.push({cv->chrs[i], cv->chrs[i]});
    // A range whose start lies above its end is left out; it contains no characters.
    for (int i = 0; i < cv->nranges && ok; i++)
        if (cv->ranges[i * 2] <= cv->ranges[i * 2 + 1])
            ok = rs.push({cv->ranges[i * 2], cv->ranges[i * 2 + 1]});
    if (!ok) {
        verr(v, QX_REG_ESPACE);
        return;
    }
    // Sorted by start, a range can overlap or touch just the last one kept, so a single pass
    // merges them.
    std::sort(rs.items, rs.items + rs.n, [](const ChrRange &a, const ChrRange &b) { return a.from < b.from; });
    size_t k = 0;
    for (size_t i = 0; i < rs.n; i++) {
        // Adjacent ranges are joined too: a-c, b-f and g become a-g. The sum is made in 64 bits so
        // that adding 1 to the largest character cannot wrap.
        if (k > 0 && (uint64) rs.items[i].from <= (uint64) rs.items[k - 1].to + 1) {
            rs.items[k - 1].to = std::max(rs.items[k - 1].to, rs.items[i].to);
            continue;
        }
        rs.items[k++] = rs.items[i];
    }
    WholeColors whole;
    if (!wholecolors(v, rs.items, k, &whole))
        return;
    for (size_t i = 0; i < k && !iserr(v); i++)
        subrange(v, rs.items[i].from, rs.items[i].to, lp, rp, &whole);
}

// Adds the arc or arcs for one literal character. Without case folding this is a single arc;
// otherwise the case variants go through dovec as a set.
void onechr(RegexCompileState *v, chr c, NfaState *lp, NfaState *rp)
{
    if (!(v->cflags & QX_REG_ICASE)) {
        newarc(v->nfa, ARC_PLAIN, subcolor(v->cm, c), lp, rp);
        return;
    }
    CharVector *cv = allcases(v, c);
    if (cv != nullptr)
        dovec(v, cv, lp, rp);
}

/* Copies n characters; an empty vector may have no storage, which memcpy must not be given. */
void copy_chrs(chr *dst, const chr *src, size_t n)
{
    if (n > 0)
        memcpy(dst, src, n * sizeof(chr));
}

/* Appends the characters and ranges of add to *acc, growing it as needed. */
void gather(RegexCompileState *v, CharVector **acc, const CharVector *add)
{
    CharVector *a = *acc;
    // The error test has to come first: bracket passes a null vector when its allocation failed,
    // and a is not looked at in that case.
    if (iserr(v) || add == nullptr)
        return;
    size_t needc = (size_t) a->nchrs + (size_t) add->nchrs;
    size_t needr = (size_t) a->nranges + (size_t) add->nranges;
    if (needc > (size_t) a->chrspace || needr > (size_t) a->rangespace) {
        // At least doubling keeps the copying cheap over many small additions: with room for 20,
        // holding 18 and adding 5, the need is 23 and the new room 40.
        size_t nc = std::max(needc, (size_t) a->chrspace * 2);
        size_t nr = std::max(needr, (size_t) a->rangespace * 2);
        // The bound keeps the int counts from overflowing, also where a range count is doubled
        // because each range takes two characters.
        CharVector *n = nc > INT_MAX / 4 || nr > INT_MAX / 4 ? nullptr : newcvec((int) nc, (int) nr);
        if (n == nullptr) {
            verr(v, QX_REG_ESPACE);
            return;
        }
        copy_chrs(n->chrs, a->chrs, (size_t) a->nchrs);
        copy_chrs(n->ranges, a->ranges, (size_t) a->nranges * 2);
        n->nchrs = a->nchrs;
        n->nranges = a->nranges;
        // The old vector is freed, so the caller's pointer must be replaced as well; that is why
        // acc is passed by address.
        freecvec(a);
        *acc = a = n;
    }
    copy_chrs(a->chrs + a->nchrs, add->chrs, (size_t) add->nchrs);
    copy_chrs(a->ranges + 2 * a->nranges, add->ranges, (size_t) add->nranges * 2);
    a->nchrs += add->nchrs;
    a->nranges += add->nranges;
}

/* Appends one character of a bracket, with its other case when case-insensitive. */
void gatherchr(RegexCompileState *v, CharVector **acc, chr c)
{
    if (v->cflags & QX_REG_ICASE) {
        gather(v, acc, allcases(v, c));
        return;
    }
    // A one-character vector on the stack is enough, since gather copies its contents.
    CharVector one = {1, 1, &c, 0, 0, nullptr};
    gather(v, acc, &one);
}

// Reads the name inside a construct such as [.ab.] and returns its end; the caller has saved its
// start from v->now. With the first character as lookahead, v->now already points behind it, so
// endp follows the last plain character. An empty name gives the start back, which the callers
// reject.
const chr *scanplain(RegexCompileState *v)
{
    const chr *endp = v->now;
    NEXT();
    while (SEE(T_PLAIN)) {
        endp = v->now;
        NEXT();
    }
    NEXT(); /* the end token */
    return endp;
}

/* One item of a bracket: its characters go to *acc. */
void brackpart(RegexCompileState *v, CharVector **acc)
{
    chr startc, endc;
    chr c[1];
    const chr *startp, *endp;
    CharVector *cv;
    bool icase = (v->cflags & QX_REG_ICASE) != 0;
    switch (v->nexttype) {
    // A range sign with no start before it, including one that follows a class or an equivalence
    // class, because those cases return without looking for a range.
    case T_RANGE:
        verr(v, QX_REG_ERANGE);
        return;
    case T_PLAIN:
        c[0] = v->nextvalue;
        NEXT();
        // A single character is the common case and is added at once; only a following range sign
        // makes it a start point.
        if (!SEE(T_RANGE)) {
            gatherchr(v, acc, c[0]);
            return;
        }
        startc = element(v, c, c + 1);
        NOERR();
        break;
    case T_COLLEL:
        startp = v->now;
        endp = scanplain(v);
        if (startp >= endp)
            verr(v, QX_REG_ECOLLATE);
        NOERR();
        startc = element(v, startp, endp);
        NOERR();
        break;
    case T_ECLASS:
        startp = v->now;
        endp = scanplain(v);
        if (startp >= endp)
            verr(v, QX_REG_ECOLLATE);
        NOERR();
        startc = element(v, startp, endp);
        NOERR();
        cv = eclass(v, startc, icase);
        NOERR();
        gather(v, acc, cv);
        return;
    case T_CCLASS:
        startp = v->now;
        endp = scanplain(v);
        if (startp >= endp)
            verr(v, QX_REG_ECTYPE);
        NOERR();
        cv = cclass(v, startp, endp, icase);
        NOERR();
        gather(v, acc, cv);
        return;
    default:
        verr(v, QX_REG_ASSERT);
        return;
    }
    if (SEE(T_RANGE)) {
        NEXT();
        switch (v->nexttype) {
        case T_PLAIN:
        // A second range sign is accepted here as the literal end point of the range.
        case T_RANGE:
            c[0] = v->nextvalue;
            NEXT();
            endc = element(v, c, c + 1);
            NOERR();
            break;
        case T_COLLEL:
            startp = v->now;
            endp = scanplain(v);
            if (startp >= endp)
                verr(v, QX_REG_ECOLLATE);
            NOERR();
            endc = element(v, startp, endp);
            NOERR();
            break;
        default:
            verr(v, QX_REG_ERANGE);
            return;
        }
    } else {
        endc = startc;
    }
    // Noted just for real ranges; a lone collating element arrives here with both ends equal.
    if (startc != endc)
        NOTE(v, QX_REG_UUNPORT);
    cv = range(v, startc, endc, icase);
    NOERR();
    gather(v, acc, cv);
}

/*
 * The items of a bracket are gathered and coloured as one vector, so that a
 * colour the bracket covers whole is seen to be whole (dovec).
 */
void bracket(RegexCompileState *v, NfaState *lp, NfaState *rp)
{
    // If this fails the error is recorded and acc stays null, which gather tolerates and the test
    // after the loop allows for.
    CharVector *acc = newcvec(20, 4);
    if (acc == nullptr)
        verr(v, QX_REG_ESPACE);
    // Consumes the opening bracket; the closing one is left as lookahead for the caller.
    NEXT(); /* the [ */
    while (!SEE(']') && !SEE(T_EOS))
        brackpart(v, &acc);
    if (acc != nullptr) {
        if (!iserr(v))
            dovec(v, acc, lp, rp);
        freecvec(acc);
    }
    // Called once the whole vector has its arcs, so that the colours split for this bracket are
    // settled together.
    okcolors(v->nfa, v->cm);
}

// Builds the listed set between two scratch states, then gives lp -> rp the colours that are
// missing from it.
void cbracket(RegexCompileState *v, NfaState *lp, NfaState *rp)
{
    NfaState *left = newstate(v->nfa);
    NfaState *right = newstate(v->nfa);
    NOERR();
    bracket(v, left, right);
    // Adding the newline to the listed set keeps it out of the complement, so [^a] does not match
    // a newline in this mode.
    if (v->cflags & QX_REG_NLSTOP)
        newarc(v->nfa, ARC_PLAIN, v->nlcolor, left, right);
    NOERR();
    colorcomplement(v->nfa, v->cm, ARC_PLAIN, left, lp, rp);
    NOERR();
    // left must go first: dropping it deletes the arcs into right, and freestate expects a state
    // without arcs.
    dropstate(v->nfa, left);
    freestate(v->nfa, right);
}

// Makes, once per compilation, a state whose out-arcs carry the colours of the word characters. On
// both paths the anchor's own token is consumed, which is why its callers do not call NEXT for it.
void wordchrs(RegexCompileState *v)
{
    if (v->wordchrs != nullptr) {
        NEXT();
        return;
    }
    NfaState *left = newstate(v->nfa);
    NfaState *right = newstate(v->nfa);
    NOERR();
    // Lets the lexer deliver the definition of a word character as tokens, which are then parsed
    // like an ordinary bracket. The NEXT before bracket fetches its opening and the one after
    // steps past its end.
    lexword(v);
    NEXT();
    bracket(v, left, right);
    NEXT();
    NOERR();
    // Stored only after everything has succeeded. The state stays in the main NFA during parsing,
    // so later colour splits reach its arcs too.
    v->wordchrs = left;
}

// Adds a look-ahead or look-behind constraint for each word colour; wordchrs must have run.
void word(RegexCompileState *v, int dir, NfaState *lp, NfaState *rp) { cloneouts(v->nfa, v->wordchrs, lp, rp, dir); }

// The edge of the string counts as a non-word neighbour, so the anchors are added to the
// complement of the word colours.
void nonword(RegexCompileState *v, int dir, NfaState *lp, NfaState *rp)
{
    int anchor = dir == ARC_AHEAD ? ARC_END : ARC_BEGIN;
    newarc(v->nfa, anchor, 1, lp, rp);
    newarc(v->nfa, anchor, 0, lp, rp);
    colorcomplement(v->nfa, v->cm, dir, v->wordchrs, lp, rp);
}

/* ----- the recursive descent ----- */

int scannum(RegexCompileState *v)
{
    int n = 0;
    // Stopping at DUPMAX keeps n from overflowing however many digits follow; the test after the
    // loop refuses the surplus.
    while (SEE(T_DIGIT) && n < DUPMAX) {
        n = n * 10 + (int) v->nextvalue;
        NEXT();
    }
    if (SEE(T_DIGIT) || n > DUPMAX) {
        verr(v, QX_REG_BADBR);
        return 0;
    }
    return n;
}

// Rewrites the atom x between lp and rp into x{m,n}, with m <= n. All out-arcs of lp and all
// in-arcs of rp must belong to x, since they are moved as a whole. Larger counts are built by
// copying x and recursing with smaller bounds, so the graph grows with the count.
void repeat(RegexCompileState *v, NfaState *lp, NfaState *rp, int m, int n)
{
    constexpr int SOME = 2, INF = 3;
    auto reduce = [](int x) { return x == DUPINF ? INF : (x > 1 ? SOME : x); };
    // Reduces each bound to 0, 1, several or infinite, so a pair fits one number: {2,5} gives 2 *
    // 4 + 2 = 10 and {0,} gives 0 * 4 + 3 = 3. Infinity is tested first because it would also
    // count as more than one.
    const int rm = reduce(m), rn = reduce(n);
    NfaState *s, *s2;
    switch (rm * 4 + rn) {
    case 0 * 4 + 0:
        // Zero occurrences: x is removed and an empty arc keeps lp and rp connected.
        delsub(v->nfa, lp, rp);
        EMPTYARC(lp, rp);
        break;
    case 0 * 4 + 1:
        EMPTYARC(lp, rp);
        break;
    case 0 * 4 + SOME:
        // x{0,n} is x{1,n} with a bypass.
        repeat(v, lp, rp, 1, n);
        NOERR();
        EMPTYARC(lp, rp);
        break;
    case 0 * 4 + INF:
        // x begins and ends at the one state s, so it can be run any number of times, including
        // none.
        s = newstate(v->nfa);
        NOERR();
        moveouts(v->nfa, lp, s);
        moveins(v->nfa, rp, s);
        EMPTYARC(lp, s);
        EMPTYARC(s, rp);
        break;
    case 1 * 4 + 1:
        break;
    case 1 * 4 + SOME:
        // x{1,n} becomes an optional x{1,n-1} followed by x. For x{1,3} the recursion handles
        // {1,2} and then {1,1}, giving ((x)?x)?x.
        s = newstate(v->nfa);
        NOERR();
        moveouts(v->nfa, lp, s);
        dupnfa(v->nfa, s, rp, lp, s);
        NOERR();
        repeat(v, lp, s, 1, n - 1);
        NOERR();
        EMPTYARC(lp, s);
        break;
    case 1 * 4 + INF:
        // Two new states hold the loop, and the arc from s2 back to s repeats x. Since lp and rp
        // stay outside it, arcs added to them later do not become part of the loop.
        s = newstate(v->nfa);
        s2 = newstate(v->nfa);
        NOERR();
        moveouts(v->nfa, lp, s);
        moveins(v->nfa, rp, s2);
        EMPTYARC(lp, s);
        EMPTYARC(s2, rp);
        EMPTYARC(s2, s);
        break;
    case SOME * 4 + SOME:
        // One mandatory x is split off the end and both bounds drop by one: x{2,4} is x{1,3}
        // followed by x.
        s = newstate(v->nfa);
        NOERR();
        moveouts(v->nfa, lp, s);
        dupnfa(v->nfa, s, rp, lp, s);
        NOERR();
        repeat(v, lp, s, m - 1, n - 1);
        break;
    case SOME * 4 + INF:
        // Same as above with the upper bound left infinite: x{3,} is x{2,} x, then x{1,} x x.
        s = newstate(v->nfa);
        NOERR();
        moveouts(v->nfa, lp, s);
        dupnfa(v->nfa, s, rp, lp, s);
        NOERR();
        repeat(v, lp, s, m - 1, n);
        break;
    default:
        verr(v, QX_REG_ASSERT);
        break;
    }
}

SubexprNode *parse(RegexCompileState *v, int stopper, int type, NfaState *init, NfaState *final);
SubexprNode *parsebranch(RegexCompileState *v, int stopper, int type, NfaState *left, NfaState *right, bool partial);

/* RAII count of the descent's nesting. */
struct DepthGuard {
    RegexCompileState *v;
    explicit DepthGuard(RegexCompileState *vv) : v(vv)
    {
        // parse, parsebranch and parseqatom each hold a guard, so one level of parentheses costs
        // at least three. The error is merely recorded here, so each of them checks for it right
        // after making the guard.
        if (++v->depth > MAX_PARSE_DEPTH)
            verr(v, QX_REG_ESPACE);
    }
    ~DepthGuard() { v->depth--; }
};

// Parses one atom with its quantifier into the NFA between lp and rp. If plain matching is enough,
// top remains a simple node and the caller goes on with the next atom. Otherwise top becomes a
// concatenation of what came before, this atom and the rest of the branch, and the rest is parsed
// from here.
void parseqatom(RegexCompileState *v, int stopper, int type, NfaState *lp, NfaState *rp, SubexprNode *top)
{
    DepthGuard guard(v);
    NOERR();
    NfaState *s, *s2;
    SubexprNode *atom = nullptr, *t;
    int m, n, qprefer, f, subno = 0;
    // Saved because NEXT overwrites the lookahead while the atom is being read.
    int atomtype = v->nexttype;
    SubexprNode **atomp;

    switch (atomtype) {
    case '^':
        // Only anchor colour 1 is accepted here, whereas T_SBEGIN below takes both. The constraint
        // cases return before the quantifier is read, so a * after one starts the next atom and is
        // refused as QX_REG_BADRPT.
        newarc(v->nfa, ARC_BEGIN, 1, lp, rp);
        if (v->cflags & QX_REG_NLANCH)
            newarc(v->nfa, ARC_BEHIND, v->nlcolor, lp, rp);
        NEXT();
        return;
    case '$':
        newarc(v->nfa, ARC_END, 1, lp, rp);
        if (v->cflags & QX_REG_NLANCH)
            newarc(v->nfa, ARC_AHEAD, v->nlcolor, lp, rp);
        NEXT();
        return;
    case T_SBEGIN:
        newarc(v->nfa, ARC_BEGIN, 1, lp, rp);
        newarc(v->nfa, ARC_BEGIN, 0, lp, rp);
        NEXT();
        return;
    case T_SEND:
        newarc(v->nfa, ARC_END, 1, lp, rp);
        newarc(v->nfa, ARC_END, 0, lp, rp);
        NEXT();
        return;
    case '<':
        wordchrs(v);
        // The state in between makes both conditions hold at the same position: no word character
        // behind and one ahead.
        s = newstate(v->nfa);
        NOERR();
        nonword(v, ARC_BEHIND, lp, s);
        word(v, ARC_AHEAD, s, rp);
        return;
    case '>':
        wordchrs(v);
        s = newstate(v->nfa);
        NOERR();
        word(v, ARC_BEHIND, lp, s);
        nonword(v, ARC_AHEAD, s, rp);
        return;
    case T_WBDRY:
        wordchrs(v);
        s = newstate(v->nfa);
        NOERR();
        // A boundary is the start or the end of a word, so two parallel paths lead from lp to rp.
        nonword(v, ARC_BEHIND, lp, s);
        word(v, ARC_AHEAD, s, rp);
        s = newstate(v->nfa);
        NOERR();
        word(v, ARC_BEHIND, lp, s);
        nonword(v, ARC_AHEAD, s, rp);
        return;
    case T_NWBDRY:
        wordchrs(v);
        s = newstate(v->nfa);
        NOERR();
        // Not a boundary: both neighbours are word characters, or neither is.
        word(v, ARC_BEHIND, lp, s);
        word(v, ARC_AHEAD, s, rp);
        s = newstate(v->nfa);
        NOERR();
        nonword(v, ARC_BEHIND, lp, s);
        nonword(v, ARC_AHEAD, s, rp);
        return;
    case T_LACON: {
        int latype = (int) v->nextvalue;
        NEXT();
        s = newstate(v->nfa);
        s2 = newstate(v->nfa);
        NOERR();
        // Parsing with type T_LACON turns capturing off and forbids back references inside. The
        // tree is thrown away, since nfanode later needs just the states s and s2.
        t = parse(v, ')', T_LACON, s, s2);
        freesubre(v, t);
        NOERR();
        NEXT();
        int lacon = newlacon(v, s, s2, latype);
        NOERR();
        newarc(v->nfa, ARC_LACON, (color) lacon, lp, rp);
        return;
    }
    case '*':
    case '+':
    case '?':
    case '{':
        verr(v, QX_REG_BADRPT);
        return;
    default:
        verr(v, QX_REG_ASSERT);
        return;
    case ')':
        // The closing parenthesis of an open group is the stopper and never gets here. A stray one
        // is an error except in plain extended syntax, where it falls through and is taken
        // literally.
        if ((v->cflags & QX_REG_ADVANCED) != QX_REG_EXTENDED) {
            verr(v, QX_REG_EPAREN);
            return;
        }
        NOTE(v, QX_REG_UPBOTCH);
        [[fallthrough]];
    case T_PLAIN:
        // Must come before NEXT, which replaces nextvalue.
        onechr(v, v->nextvalue, lp, rp);
        okcolors(v->nfa, v->cm);
        NOERR();
        NEXT();
        break;
    case '[':
        if (v->nextvalue == 1)
            bracket(v, lp, rp);
        else
            cbracket(v, lp, rp);
        NOERR();
        NEXT();
        break;
    case '.':
        rainbow(v->nfa, v->cm, ARC_PLAIN, (v->cflags & QX_REG_NLSTOP) ? v->nlcolor : COLORLESS, lp, rp);
        NEXT();
        break;
    case '(': {
        bool cap = type != T_LACON && v->nextvalue != 0;
        if (cap) {
            // Groups are numbered at their opening parenthesis, so in ((a)b) the outer one is 1
            // and the inner one 2.
            v->nsubexp++;
            subno = v->nsubexp;
            if ((size_t) subno >= v->nsubs)
                moresubs(v, subno);
            NOERR();
        } else {
            atomtype = T_PLAIN; /* treated like a plain atom with a subtree */
        }
        NEXT();
        s = newstate(v->nfa);
        s2 = newstate(v->nfa);
        NOERR();
        // The body gets states of its own, so that its alternatives do not attach directly to lp
        // and rp.
        EMPTYARC(lp, s);
        EMPTYARC(s2, rp);
        NOERR();
        atom = parse(v, ')', type, s, s2);
        NOERR();
        NEXT();
        NOERR();
        if (cap) {
            // Entered only once the group is closed, so a reference to a group from inside itself
            // still finds null and is refused.
            v->subs[subno] = atom;
            t = subre(v, '(', atom->flags | SR_CAP, lp, rp);
            NOERR();
            t->subno = subno;
            t->left = atom;
            atom = t;
        }
        break;
    }
    case T_BACKREF:
        if (type == T_LACON || v->nextvalue >= v->nsubs || v->subs[v->nextvalue] == nullptr) {
            verr(v, QX_REG_ESUBREG);
            return;
        }
        atom = subre(v, 'b', SR_BACKR, lp, rp);
        NOERR();
        subno = (int) v->nextvalue;
        atom->subno = subno;
        // Keeps lp and rp connected for now; the arc is replaced below by a copy of the referenced
        // group's NFA.
        EMPTYARC(lp, rp); /* provisional */
        NEXT();
        break;
    }

    /* the quantifier */
    switch (v->nexttype) {
    case '*':
        m = 0;
        n = DUPINF;
        qprefer = v->nextvalue ? SR_LONGER : SR_SHORTER;
        NEXT();
        break;
    case '+':
        m = 1;
        n = DUPINF;
        qprefer = v->nextvalue ? SR_LONGER : SR_SHORTER;
        NEXT();
        break;
    case '?':
        m = 0;
        n = 1;
        qprefer = v->nextvalue ? SR_LONGER : SR_SHORTER;
        NEXT();
        break;
    case '{':
        NEXT();
        m = scannum(v);
        if (EAT(',')) {
            // A missing upper bound, as in {2,}, means no limit.
            n = SEE(T_DIGIT) ? scannum(v) : DUPINF;
            if (m > n) {
                verr(v, QX_REG_BADBR);
                return;
            }
            // The lookahead is the closing brace by now, and its value tells greedy from
            // non-greedy.
            qprefer = v->nextvalue ? SR_LONGER : SR_SHORTER;
        } else {
            // An exact count leaves no choice between longer and shorter, so there is no
            // preference to record.
            n = m;
            qprefer = 0;
        }
        if (!SEE('}')) {
            verr(v, QX_REG_BADBR);
            return;
        }
        NEXT();
        break;
    default:
        m = n = 1;
        qprefer = 0;
        break;
    }
    NOERR();

    /* {0} cancels the atom, and any group it captured */
    if (m == 0 && n == 0) {
        if (atom != nullptr)
            freesubre(v, atom);
        // Later references to the cancelled group are refused, but its number stays used up.
        if (atomtype == '(')
            v->subs[subno] = nullptr;
        delsub(v->nfa, lp, rp);
        EMPTYARC(lp, rp);
        return;
    }

    f = top->flags | qprefer | (atom != nullptr ? atom->flags : 0);
    // Without a capture, a back reference or messy flags, the NFA alone can express the quantified
    // atom, so any subtree is dropped.
    if (atomtype != '(' && atomtype != T_BACKREF && !sr_messy(sr_up(f))) {
        if (!(m == 1 && n == 1))
            repeat(v, lp, rp, m, n);
        if (atom != nullptr)
            freesubre(v, atom);
        top->flags = (char) f;
        return;
    }

    /* the tree must grow */
    if (atom == nullptr) {
        // Now that the atom needs a place in the tree, even a simple one gets a node.
        atom = subre(v, '=', 0, lp, rp);
        NOERR();
    }
    // The atom is moved to a begin and end of its own, which leaves lp and rp free for the
    // structure around it.
    s = newstate(v->nfa);
    s2 = newstate(v->nfa);
    NOERR();
    moveouts(v->nfa, lp, s);
    moveins(v->nfa, rp, s2);
    NOERR();
    atom->begin = s;
    atom->end = s2;
    s = newstate(v->nfa); /* the start state */
    NOERR();
    EMPTYARC(lp, s);
    NOERR();

    t = subre(v, '.', sr_combine(qprefer, atom->flags), lp, rp);
    NOERR();
    t->left = atom;
    // Remembers where the atom hangs, so that a node for its repetition can be put above it
    // further down.
    atomp = &t->left;

    // The part of the branch already parsed, from top->begin to lp, becomes the left child. Its
    // flags are read before top's are changed.
    top->left = subre(v, '=', top->flags, top->begin, lp);
    NOERR();
    top->op = '.';
    top->right = t;

    // The DFA cannot compare with captured text, so it is given the group's own pattern, which
    // accepts whatever the group could have matched.
    if (atomtype == T_BACKREF) {
        delsub(v->nfa, atom->begin, atom->end);
        dupnfa(v->nfa, v->subs[subno]->begin, v->subs[subno]->end, atom->begin, atom->end);
        NOERR();
    }

    if (atomtype == T_BACKREF) {
        EMPTYARC(s, atom->begin);
        repeat(v, atom->begin, atom->end, m, n);
        // The bounds are kept on the back reference node itself, with no iteration node above it.
        atom->min = (int16) m;
        atom->max = (int16) n;
        atom->flags |= (char) sr_combine(qprefer, atom->flags);
        s2 = atom->end;
    } else if (m == 1 && n == 1) {
        EMPTYARC(s, atom->begin);
        s2 = atom->end;
    } else if (m > 0 && !(atom->flags & SR_BACKR)) {
        /* x{m,n} is x{m-1,n-1} then x; only the last x captures */
        dupnfa(v->nfa, atom->begin, atom->end, s, atom->begin);
        // For x{2,5} the copy between s and the atom becomes x{1,4} and the atom itself supplies
        // the last x; for x+ it is x{0,} followed by x.
        repeat(v, s, atom->begin, m - 1, n == DUPINF ? n : n - 1);
        f = sr_combine(qprefer, atom->flags);
        t = subre(v, '.', f, s, atom->end);
        NOERR();
        // The leading repetitions need no captures, so a simple node covers them.
        t->left = subre(v, '=', sr_pref(f), s, atom->begin);
        NOERR();
        t->right = atom;
        *atomp = t;
        s2 = atom->end;
    } else {
        // Reached when zero occurrences are allowed or the atom contains a back reference. The
        // repetition is built from a copy between s and s2, so the atom's own begin and end still
        // enclose a single occurrence for the iteration node's child.
        s2 = newstate(v->nfa);
        NOERR();
        moveouts(v->nfa, atom->end, s2);
        NOERR();
        dupnfa(v->nfa, atom->begin, atom->end, s, s2);
        repeat(v, s, s2, m, n);
        f = sr_combine(qprefer, atom->flags);
        t = subre(v, '*', f, s, s2);
        NOERR();
        t->min = (int16) m;
        t->max = (int16) n;
        t->left = atom;
        *atomp = t;
    }
    NOERR();

    /* the rest of the branch */
    t = top->right;
    if (!(SEE('|') || SEE(stopper) || SEE(T_EOS))) {
        // The recursion consumes the remainder of the branch, so the loop in the calling
        // parsebranch then finds its end and stops.
        t->right = parsebranch(v, stopper, type, s2, rp, true);
    } else {
        EMPTYARC(s2, rp);
        // A concatenation node has two children, so an empty remainder still gets one.
        t->right = subre(v, '=', 0, s2, rp);
    }
    NOERR();
    // What the new parts need is passed upwards, so that the enclosing levels also see messy
    // flags.
    t->flags |= (char) sr_combine(t->flags, t->right->flags);
    top->flags |= (char) sr_combine(top->flags, t->flags);
}

// Parses a sequence of atoms between left and right. A call with partial set continues a branch
// whose beginning is already in the tree.
SubexprNode *parsebranch(RegexCompileState *v, int stopper, int type, NfaState *left, NfaState *right, bool partial)
{
    DepthGuard guard(v);
    NOERRN();
    NfaState *lp = left;
    bool seencontent = false;
    SubexprNode *t = subre(v, '=', 0, left, right);
    NOERRN();
    while (!SEE('|') && !SEE(stopper) && !SEE(T_EOS)) {
        if (seencontent) {
            // What has been built so far is made to end at a new state, and the next atom goes
            // between it and right: after a there is left -a-> right, and adding b gives left -a->
            // lp -b-> right.
            lp = newstate(v->nfa);
            NOERRN();
            moveins(v->nfa, right, lp);
        }
        seencontent = true;
        parseqatom(v, stopper, type, lp, right, t);
        NOERRN();
    }
    if (!seencontent) {
        // An empty remainder is normal and gets no note; an empty alternative does.
        if (!partial)
            NOTE(v, QX_REG_UUNSPEC);
        EMPTYARC(left, right);
    }
    return t;
}

// Parses alternatives up to stopper, which stays as lookahead for the caller to consume. Several
// alternatives form a chain of nodes linked through right, with one branch on each left. On error
// it returns null; the nodes made so far are still on treechain.
SubexprNode *parse(RegexCompileState *v, int stopper, int type, NfaState *init, NfaState *final)
{
    DepthGuard guard(v);
    NOERRN();
    SubexprNode *branches = subre(v, '|', SR_LONGER, init, final);
    NOERRN();
    SubexprNode *branch = branches;
    bool firstbranch = true;
    do {
        if (!firstbranch) {
            branch->right = subre(v, '|', SR_LONGER, init, final);
            NOERRN();
            branch = branch->right;
        }
        firstbranch = false;
        // Each alternative gets its own two states, because parsebranch moves arcs about and must
        // not touch those of its neighbours.
        NfaState *left = newstate(v->nfa);
        NfaState *right = newstate(v->nfa);
        NOERRN();
        EMPTYARC(init, left);
        EMPTYARC(right, final);
        NOERRN();
        branch->left = parsebranch(v, stopper, type, left, right, false);
        NOERRN();
        branch->flags |= (char) sr_up(branch->flags | branch->left->flags);
        // The earlier nodes of the chain contain the later ones, so they must carry their flags as
        // well.
        if ((branch->flags & ~branches->flags) != 0)
            for (SubexprNode *t = branches; t != branch; t = t->right)
                t->flags |= branch->flags;
    } while (EAT('|'));

    if (!SEE(stopper)) {
        verr(v, QX_REG_EPAREN);
        return nullptr;
    }
    if (branch == branches) {
        // A single alternative needs no node of its own. The branch is detached first, or
        // freesubre would release it together with the node.
        SubexprNode *t = branch->left;
        branch->left = nullptr;
        freesubre(v, branch);
        branches = t;
    } else if (!sr_messy(branches->flags)) {
        // Nothing below needs separate handling, so one simple node covering init to final
        // replaces the whole chain.
        freesubre(v, branches->left);
        branches->left = nullptr;
        freesubre(v, branches->right);
        branches->right = nullptr;
        branches->op = '=';
    }
    return branches;
}

// Frees the compiled program but not the structure re itself, which belongs to the caller. It also
// serves for programs left half built after an error, where parts not yet made are null or zero.
void rfree(CompiledRegex *re)
{
    if (re == nullptr || re->magic != QX_REMAGIC)
        return;
    RegexProgram *g = re->re_guts;
    re->magic = 0;
    re->re_guts = nullptr;
    re->re_fns = nullptr;
    if (g == nullptr)
        return;
    g->magic = 0;
    freecm(&g->cmap);
    // No compile state is passed, so the nodes are really freed instead of being pooled.
    if (g->tree != nullptr)
        freesubre(nullptr, g->tree);
    if (g->lacons != nullptr)
        freelacons(g->lacons, g->nlacons);
    freecnfa(&g->search);
    free(g);
}

/* Releases what the compile state holds; on error also the partial program. */
int freev(RegexCompileState *v, CompiledRegex *re, int err)
{
    last_compile_work = v->work;
    if (v->subs != v->sub10)
        free(v->subs);
    // Must precede rfree: freenfa looks into the colour map, which is part of the program that
    // rfree releases.
    if (v->nfa != nullptr)
        freenfa(v->nfa);
    // treechain is null once cleanst has run; from then on the tree has to be released by its
    // owner.
    if (v->treechain != nullptr)
        freeall_nodes(v);
    if (v->cv != nullptr)
        freecvec(v->cv);
    if (v->lacons != nullptr)
        freelacons(v->lacons, v->nlacons);
    if (err != 0) {
        // The magic number is set early in qx_regcomp, so it already holds when just part of the
        // program exists.
        if (re->re_guts != nullptr && re->magic == QX_REMAGIC)
            rfree(re);
        re->magic = 0;
    }
    return err;
}

} // namespace

// Compiles string, of len characters, into re. Returns 0, or an error code after releasing
// everything and clearing re's magic number; calls refused for their arguments leave re untouched.
int qx_regcomp(CompiledRegex *re, const qx_wchar *string, size_t len, int flags, Oid collation)
{
    if (re == nullptr || string == nullptr)
        return QX_REG_INVARG;
    // A quoted pattern has no syntax of its own, so it cannot be combined with flags that choose
    // or change one.
    if ((flags & QX_REG_QUOTE) &&
        (flags & (QX_REG_ADVANCED | QX_REG_EXPANDED | QX_REG_NEWLINE)))
        return QX_REG_INVARG;
    if (!(flags & QX_REG_EXTENDED) && (flags & QX_REG_ADVF))
        return QX_REG_INVARG;

    /* the only step that may raise an error: before anything is allocated */
    qx_set_regex_collation(collation);

    RegexCompileState var;
    RegexCompileState *v = &var;
    // With all pointers and the error code zero, freev can be called at any point from here on.
    memset(v, 0, sizeof(*v));
    v->now = string;
    v->stop = string + len;
    v->cflags = flags;
    v->subs = v->sub10;
    v->nsubs = NINLINESUBS;
    v->nlcolor = COLORLESS;
    re->magic = QX_REMAGIC;
    re->re_nsub = 0;
    re->re_info = 0;
    re->re_csize = sizeof(chr);
    re->re_collation = collation;
    re->re_guts = nullptr;
    re->re_fns = &functions;

    auto *g = static_cast<RegexProgram *>(malloc(sizeof(RegexProgram)));
    if (g == nullptr)
        return freev(v, re, QX_REG_ESPACE);
    memset(g, 0, sizeof(*g));
    re->re_guts = g;
    initcm(v, &g->cmap);
    v->cm = &g->cmap;

    v->nfa = newnfa(v, v->cm, nullptr);
    if (iserr(v))
        return freev(v, re, v->err);
    v->cv = newcvec(100, 20);
    if (v->cv == nullptr)
        return freev(v, re, QX_REG_ESPACE);

    lexstart(v);
    if (iserr(v))
        return freev(v, re, v->err);
    // The newline gets its own colour before parsing, because ^, $, the dot and complemented
    // brackets refer to nlcolor while their arcs are made.
    if ((v->cflags & QX_REG_NLSTOP) || (v->cflags & QX_REG_NLANCH)) {
        v->nlcolor = subcolor(v->cm, '\n');
        okcolors(v->nfa, v->cm);
    }
    if (iserr(v))
        return freev(v, re, v->err);

    v->tree = parse(v, T_EOS, T_PLAIN, v->nfa->init, v->nfa->final);
    if (iserr(v))
        return freev(v, re, v->err);

    // Must come before nfatree, whose child NFAs copy these colours from the main one.
    specialcolors(v->nfa);
    if (iserr(v))
        return freev(v, re, v->err);

    // Number, mark, sweep: after cleanst the nodes belong to v->tree alone.
    v->ntree = numst(v->tree, 1);
    markst(v->tree);
    cleanst(v);

    // The tree and the lookarounds must be compiled before the main NFA is optimised, because
    // their nodes point to states in it that optimize may drop or merge.
    re->re_info |= nfatree(v, v->tree);
    if (iserr(v)) {
        // freev does not free the tree once treechain is empty, so this has to be done here.
        SubexprNode *tree = v->tree;
        v->tree = nullptr;
        freesubre(nullptr, tree);
        return freev(v, re, v->err);
    }
    for (int i = 1; i < v->nlacons && !iserr(v); i++)
        (void) nfanode(v, &v->lacons[i]);
    if (v->tree->flags & SR_SHORTER)
        NOTE(v, QX_REG_USHORTEST);

    if (!iserr(v)) {
        (void) optimize(v->nfa);
        // New states made here continue the numbering left by the last cleanup in optimize, so
        // compact still finds numbers without gaps.
        makesearch(v, v->nfa);
        compact(v->nfa, &g->search);
    }
    if (iserr(v)) {
        SubexprNode *tree = v->tree;
        v->tree = nullptr;
        freesubre(nullptr, tree);
        return freev(v, re, v->err);
    }

    re->re_nsub = (size_t) v->nsubexp;
    re->re_info |= v->info;
    g->magic = GUTSMAGIC;
    g->cflags = v->cflags;
    g->info = re->re_info;
    g->nsub = re->re_nsub;
    // Ownership of the tree and, below, of the lookarounds passes to the program; clearing the
    // pointers in v keeps freev from releasing what now belongs to it.
    g->tree = v->tree;
    v->tree = nullptr;
    g->ntree = v->ntree;
    g->compare = (v->cflags & QX_REG_ICASE) ? casecmp : cmp;
    g->lacons = v->lacons;
    v->lacons = nullptr;
    g->nlacons = v->nlacons;
    // With code 0 this releases just the working data: the NFA, the vector and a grown subs array.
    return freev(v, re, 0);
}

void qx_regfree(CompiledRegex *re)
{
    if (re == nullptr)
        return;
    // rfree clears the magic number, so a second call on the same structure does nothing.
    if (re->magic == QX_REMAGIC && re->re_fns != nullptr)
        re->re_fns->free(re);
}
