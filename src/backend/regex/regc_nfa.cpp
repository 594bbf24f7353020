/*
 * The regular-expression engine's NFAs: the graph the parser builds, its
 * editing operations and state limit, the optimiser that removes empty arcs
 * and resolves anchor and context constraints, and compaction into the
 * read-only form the DFAs run on.
 */
#include "corvex.h"

#include "regex/regguts.h"

#include <cstdlib>
#include <cstring>

namespace regex_internal {

namespace {

// Marks a state that sits on the free list. Live states are numbered from 0 up, so -1 cannot clash
// with one; pullback and pushfwd test for it before following a saved pointer.
constexpr int FREESTATE = -1;

/* A growable stack of states, for the graph walks. */
using StateStack = SmallArray<NfaState *, 64>;

// IncrementSize adds a new state to its NFA and to each ancestor, so the root's size is the total
// that the limit has to be checked against.
NfaGraph *outermost(NfaGraph *nfa)
{
    while (nfa->parent != nullptr)
        nfa = nfa->parent;
    return nfa;
}

/* The whole family of NFAs shares the limit on states. */
bool TooManyStates(NfaGraph *nfa)
{
    return outermost(nfa)->size > REG_MAX_STATES;
}

/* A state joins or leaves the NFA: its size and every ancestor's change. */
void IncrementSize(NfaGraph *nfa)
{
    for (NfaGraph *n = nfa; n != nullptr; n = n->parent)
        n->size++;
}

void DecrementSize(NfaGraph *nfa)
{
    for (NfaGraph *n = nfa; n != nullptr; n = n->parent)
        n->size--;
}

// Takes storage for one arc from s, the state the arc will leave; freearc later gives it back to
// that same state. Arcs do not move once handed out, so the in, out and colour lists can hold
// plain pointers to them. Returns null with the error recorded when memory runs out.
NfaArc *allocarc(NfaGraph *nfa, NfaState *s)
{
    // Recycled arcs are preferred; the inline slots are used while the free list is empty, and a
    // batch is allocated once ABSIZE of them have been given out.
    if (s->free == nullptr && s->noas < ABSIZE)
        return &s->inl[s->noas++];
    if (s->free == nullptr) {
        auto *b = static_cast<ArcBatch *>(malloc(sizeof(ArcBatch)));
        if (b == nullptr) {
            verr(nfa->v, QX_REG_ESPACE);
            return nullptr;
        }
        b->next = s->batches;
        s->batches = b;
        // Free arcs are linked through outchain, which has no other use while an arc is free. The
        // last element of the batch ends up at the head.
        for (int i = 0; i < ABSIZE; i++) {
            b->a[i].type = 0;
            b->a[i].outchain = s->free;
            s->free = &b->a[i];
        }
    }
    NfaArc *a = s->free;
    s->free = a->outchain;
    return a;
}

// Frees the memory alone and unlinks nothing: arcs of other states may still point here. It
// therefore suits tearing down a whole NFA, while a single state leaves a living graph through
// dropstate or freestate.
void destroystate(NfaState *s)
{
    while (s->batches != nullptr) {
        ArcBatch *b = s->batches;
        s->batches = b->next;
        free(b);
    }
    free(s);
}

/* A walk from start over out-arcs (forward) or in-arcs (backward), marking with mark. */
bool mark_walk(NfaState *start, bool forward, NfaState *mark, NfaState *okay_mark)
{
    // Only states whose tmp equals okay_mark are entered, so the second walk of cleanup can be
    // confined to what the first one marked. False means that the stack could not grow.
    StateStack st;
    if (!st.push(start))
        return false;
    start->tmp = mark;
    while (st.n > 0) {
        NfaState *s = st.items[--st.n];
        for (NfaArc *a = forward ? s->outs : s->ins; a != nullptr; a = forward ? a->outchain : a->inchain) {
            NfaState *t = forward ? a->to : a->from;
            if (t->tmp != okay_mark)
                continue;
            // Marking on push rather than on pop puts a state on the stack once at most, which
            // also ends the walk on loops.
            t->tmp = mark;
            if (!st.push(t))
                return false;
        }
    }
    return true;
}

// What becomes of a constraint that meets an arc: the path is impossible, the arc already fulfils
// the constraint, or both have to hold and the constraint must move past the arc.
enum Compat { INCOMPATIBLE, SATISFIED, COMPATIBLE };

/*
 * How many constraint moves one run of pullback or pushfwd may make. A
 * constraint inside a loop (as in (\yS*)*) can be pulled round it again and
 * again, each move cloning and dropping a state so that the state limit is
 * never reached; past this many moves, a few per state, the pattern is
 * refused as too big instead of compiling for ever.
 */
long constraint_moves(NfaGraph *nfa)
{
    // With 50 states this gives 50 * 4 + 1000 = 1200 moves; large graphs are capped at
    // REG_MAX_STATES.
    long n = 0;
    for (NfaState *s = nfa->states; s != nullptr; s = s->next)
        n++;
    return n * 4 + 1000 < REG_MAX_STATES ? n * 4 + 1000 : REG_MAX_STATES;
}

// Judges constraint con against the arc a next to it: one entering con's start in pull, one
// leaving con's end in push. Empty arcs fall through to INCOMPATIBLE and would be deleted by the
// callers, so fixempties has to run before them.
int combine(NfaArc *con, NfaArc *a)
{
    int ct = con->type, at = a->type;
    // A plain arc consumes a character, so there is no string edge on that side of it. A
    // look-behind or look-ahead for colour 5 is fulfilled by a plain arc of colour 5 and
    // contradicted by one of colour 6.
    if (at == ARC_PLAIN) {
        if (ct == ARC_BEGIN || ct == ARC_END)
            return INCOMPATIBLE;
        return con->co == a->co ? SATISFIED : INCOMPATIBLE;
    }
    if (ct == at)
        return con->co == a->co ? SATISFIED : INCOMPATIBLE;
    // A string edge and a neighbouring character on the same side exclude each other.
    if ((ct == ARC_BEGIN && at == ARC_BEHIND) || (ct == ARC_BEHIND && at == ARC_BEGIN) ||
        (ct == ARC_END && at == ARC_AHEAD) || (ct == ARC_AHEAD && at == ARC_END))
        return INCOMPATIBLE;
    // One constraint looks back and the other ahead, so neither decides the other and both must be
    // kept.
    if ((ct == ARC_BEGIN || ct == ARC_BEHIND) && (at == ARC_END || at == ARC_AHEAD))
        return COMPATIBLE;
    if ((ct == ARC_END || ct == ARC_AHEAD) && (at == ARC_BEGIN || at == ARC_BEHIND))
        return COMPATIBLE;
    if (at == ARC_LACON && (ct == ARC_BEGIN || ct == ARC_END || ct == ARC_AHEAD || ct == ARC_BEHIND))
        return COMPATIBLE;
    return INCOMPATIBLE;
}

// Lookaround arcs are left out: they are not resolved into the graph but survive until compact.
bool is_constraint(int t) { return t == ARC_BEGIN || t == ARC_END || t == ARC_AHEAD || t == ARC_BEHIND; }

// Drops the states that lie on no path from pre to post and renumbers the rest from 0 without
// gaps. compact uses these numbers as array indexes.
void cleanup(NfaGraph *nfa)
{
    if (iserr(nfa->v))
        return;
    /* reachable from pre, then of those, able to reach post */
    for (NfaState *s = nfa->states; s != nullptr; s = s->next)
        s->tmp = nullptr;
    if (!mark_walk(nfa->pre, true, nfa->pre, nullptr)) {
        verr(nfa->v, QX_REG_ESPACE);
        return;
    }
    // If the first walk never reached post, the second is skipped; no state then carries post's
    // mark and all unflagged states go.
    if (nfa->post->tmp == nfa->pre && !mark_walk(nfa->post, false, nfa->post, nfa->pre)) {
        verr(nfa->v, QX_REG_ESPACE);
        return;
    }
    NfaState *nexts;
    for (NfaState *s = nfa->states; s != nullptr; s = nexts) {
        nexts = s->next;
        // Flagged states stay even when useless, so nfa->pre and nfa->post remain valid pointers
        // for a pattern that cannot match.
        if (s->tmp != nfa->post && !s->flag)
            dropstate(nfa, s);
    }
    int n = 0;
    for (NfaState *s = nfa->states; s != nullptr; s = s->next) {
        s->tmp = nullptr;
        s->no = n++;
    }
    nfa->nstates = n;
}

/*
 * Removes the empty arcs: wherever s reaches s2 by empty arcs alone, every
 * non-empty arc into s also enters s2; then the empty arcs go. Removing one
 * empty arc at a time, copying the in- or out-arcs of an end, can recreate
 * arcs it removed before and so never finish on nested empty loops such as
 * those of (B*)*; this form does a bounded amount of work.
 */
void fixempties(NfaGraph *nfa)
{
    /* a state whose only way out (or in) is an empty arc is an alias of its neighbour */
    NfaState *nexts;
    // For p -a-> s -empty-> q this pass leaves p -a-> q and drops s. An empty arc back to s itself
    // is skipped, because moving a state's arcs onto itself would just delete them.
    for (NfaState *s = nfa->states; s != nullptr && !iserr(nfa->v); s = nexts) {
        nexts = s->next;
        if (s->flag || s->nouts != 1 || s->outs->type != ARC_EMPTY || s->outs->to == s)
            continue;
        moveins(nfa, s, s->outs->to);
        dropstate(nfa, s);
    }
    // The mirror case: the out-arcs of s move to the single state that leads to it by an empty
    // arc.
    for (NfaState *s = nfa->states; s != nullptr && !iserr(nfa->v); s = nexts) {
        nexts = s->next;
        if (s->flag || s->nins != 1 || s->ins->type != ARC_EMPTY || s->ins->from == s)
            continue;
        moveouts(nfa, s, s->ins->from);
        dropstate(nfa, s);
    }
    // For the states left over, reach collects what s gets to by empty arcs and work holds those
    // still to be expanded.
    StateStack reach, work;
    for (NfaState *s = nfa->states; s != nullptr && !comp_poll(nfa->v); s = s->next) {
        /* the states s reaches through empty arcs */
        reach.n = 0;
        work.n = 0;
        // Marking s itself keeps it out of its own reach list when empty arcs form a cycle.
        s->tmp = s;
        if (!work.push(s)) {
            verr(nfa->v, QX_REG_ESPACE);
            break;
        }
        while (work.n > 0 && !comp_poll(nfa->v)) {
            NfaState *t = work.items[--work.n];
            for (NfaArc *a = t->outs; a != nullptr; a = a->outchain) {
                if (a->type != ARC_EMPTY || a->to->tmp != nullptr)
                    continue;
                a->to->tmp = s;
                if (!work.push(a->to) || !reach.push(a->to)) {
                    verr(nfa->v, QX_REG_ESPACE);
                    break;
                }
            }
        }
        for (size_t i = 0; i < reach.n && !iserr(nfa->v); i++) {
            NfaState *s2 = reach.items[i];
            // With p -a-> s and s reaching s2, this adds p -a-> s2. The list being walked does not
            // change, since s2 is never s, and newarc ignores arcs that already exist.
            for (NfaArc *a = s->ins; a != nullptr && !iserr(nfa->v); a = a->inchain)
                if (a->type != ARC_EMPTY)
                    cparc(nfa, a, a->from, s2);
        }
        // The marks must be cleared before the next s, whose walk takes a null tmp to mean not yet
        // reached.
        for (size_t i = 0; i < reach.n; i++)
            reach.items[i]->tmp = nullptr;
        s->tmp = nullptr;
    }
    if (iserr(nfa->v))
        return;
    // The empty arcs are deleted only after all states have been handled, because later states
    // still need them to find their own reach.
    for (NfaState *s = nfa->states; s != nullptr; s = s->next) {
        NfaArc *nexta;
        for (NfaArc *a = s->outs; a != nullptr; a = nexta) {
            nexta = a->outchain;
            if (a->type == ARC_EMPTY)
                freearc(nfa, a);
        }
    }
}

/* Deletes constraint arcs that loop at s. */
void drop_constraint_loops(NfaGraph *nfa, NfaState *s)
{
    // Going round such a loop consumes nothing and adds no way to match, so it can go; left in
    // place it would be moved again and again by pull and push.
    NfaArc *nexta;
    for (NfaArc *a = s->outs; a != nullptr; a = nexta) {
        nexta = a->outchain;
        if (a->to == s && is_constraint(a->type))
            freearc(nfa, a);
    }
}

// Moves a BEGIN or BEHIND constraint one step towards pre by merging it with the arcs entering its
// start state. Returns true if the graph changed; con, and possibly its start state, are then gone
// and the caller must not go on with that list. False means that con already starts at a flagged
// state or that an error occurred.
bool pull(NfaGraph *nfa, NfaArc *con)
{
    NfaState *from = con->from, *to = con->to;
    if (from == to) {
        freearc(nfa, con);
        return true;
    }
    if (from->flag)
        return false;
    // Nothing enters the start state, so no path can use the constraint.
    if (from->nins == 0) {
        freearc(nfa, con);
        return true;
    }
    drop_constraint_loops(nfa, from);
    // The other out-arcs of from must not become subject to con. A clone with the same in-arcs and
    // con as its sole out-arc takes over, and the original keeps the rest.
    if (from->nouts > 1) {
        NfaState *s = newstate(nfa);
        if (iserr(nfa->v))
            return false;
        copyins(nfa, from, s);
        cparc(nfa, con, s, to);
        freearc(nfa, con);
        from = s;
        // The clone has exactly one out-arc, the copy of con.
        con = from->outs;
    }
    NfaArc *nexta;
    for (NfaArc *a = from->ins; a != nullptr && !iserr(nfa->v); a = nexta) {
        nexta = a->inchain;
        switch (combine(con, a)) {
        case INCOMPATIBLE:
            freearc(nfa, a);
            break;
        case SATISFIED:
            break;
        default: {
            // Both are conditions on one position, so their order can be swapped: p -a-> from
            // -con-> to becomes p -con-> s -a-> to. The constraint is now one step nearer to pre
            // and is handled again in a later round.
            NfaState *s = newstate(nfa);
            if (iserr(nfa->v))
                return false;
            cparc(nfa, a, s, to);
            cparc(nfa, con, a->from, s);
            freearc(nfa, a);
            break;
        }
        }
    }
    // What is left in the in-list has satisfied con, so those arcs may enter to directly, and
    // dropping from removes con with it.
    moveins(nfa, from, to);
    dropstate(nfa, from);
    return true;
}

// The mirror of pull: moves an END or AHEAD constraint one step towards post by merging it with
// the arcs leaving its end state. The return value and the fate of con are the same.
bool push(NfaGraph *nfa, NfaArc *con)
{
    NfaState *from = con->from, *to = con->to;
    if (to == from) {
        freearc(nfa, con);
        return true;
    }
    if (to->flag)
        return false;
    if (to->nouts == 0) {
        freearc(nfa, con);
        return true;
    }
    drop_constraint_loops(nfa, to);
    // Other arcs entering to must not be bound by con, so a clone with the same out-arcs receives
    // con alone.
    if (to->nins > 1) {
        NfaState *s = newstate(nfa);
        if (iserr(nfa->v))
            return false;
        copyouts(nfa, to, s);
        cparc(nfa, con, from, s);
        freearc(nfa, con);
        to = s;
        con = to->ins;
    }
    NfaArc *nexta;
    for (NfaArc *a = to->outs; a != nullptr && !iserr(nfa->v); a = nexta) {
        nexta = a->outchain;
        switch (combine(con, a)) {
        case INCOMPATIBLE:
            freearc(nfa, a);
            break;
        case SATISFIED:
            break;
        default: {
            NfaState *s = newstate(nfa);
            if (iserr(nfa->v))
                return false;
            // from -con-> to -a-> q becomes from -a-> s -con-> q, which brings con one step nearer
            // to post.
            cparc(nfa, con, s, a->to);
            cparc(nfa, a, from, s);
            freearc(nfa, a);
            break;
        }
        }
    }
    moveouts(nfa, to, from);
    dropstate(nfa, to);
    return true;
}

// Repeats pull over the whole graph until a full round changes nothing, then turns the anchors
// that arrived at pre into ordinary arcs. Needs a graph without empty arcs and the colours set by
// specialcolors.
void pullback(NfaGraph *nfa)
{
    bool progress;
    long budget = constraint_moves(nfa);
    do {
        progress = false;
        NfaState *nexts;
        for (NfaState *s = nfa->states; s != nullptr && !comp_poll(nfa->v); s = nexts) {
            nexts = s->next;
            for (NfaArc *a = s->outs; a != nullptr && !iserr(nfa->v); a = a->outchain) {
                if ((a->type == ARC_BEGIN || a->type == ARC_BEHIND) && pull(nfa, a)) {
                    progress = true;
                    if (--budget == 0)
                        verr(nfa->v, QX_REG_ETOOBIG);
                    // A successful pull may have dropped s together with its arc list, so the walk
                    // over that list cannot continue; the next round looks again.
                    break;
                }
            }
            // A freed state's next leads into the free list, not to the rest of the live states,
            // so the scan would go astray.
            if (nexts != nullptr && nexts->no == FREESTATE)
                break;
        }
    } while (progress && !iserr(nfa->v));
    if (iserr(nfa->v))
        return;
    NfaArc *nexta;
    for (NfaArc *a = nfa->pre->outs; a != nullptr; a = nexta) {
        nexta = a->outchain;
        if (a->type == ARC_BEGIN) {
            // An anchor arc carries 0 or 1 as its colour, which picks the matching entry of bos.
            // From here on the start of the string is consumed like a character.
            newarc(nfa, ARC_PLAIN, nfa->bos[a->co], a->from, a->to);
            freearc(nfa, a);
        }
    }
}

// The mirror of pullback for END and AHEAD, working along in-arcs towards post; anchors that
// arrive there become plain arcs on the eos colours.
void pushfwd(NfaGraph *nfa)
{
    bool progress;
    long budget = constraint_moves(nfa);
    do {
        progress = false;
        NfaState *nexts;
        for (NfaState *s = nfa->states; s != nullptr && !comp_poll(nfa->v); s = nexts) {
            nexts = s->next;
            for (NfaArc *a = s->ins; a != nullptr && !iserr(nfa->v); a = a->inchain) {
                if ((a->type == ARC_END || a->type == ARC_AHEAD) && push(nfa, a)) {
                    progress = true;
                    if (--budget == 0)
                        verr(nfa->v, QX_REG_ETOOBIG);
                    break;
                }
            }
            if (nexts != nullptr && nexts->no == FREESTATE)
                break;
        }
    } while (progress && !iserr(nfa->v));
    if (iserr(nfa->v))
        return;
    NfaArc *nexta;
    for (NfaArc *a = nfa->post->ins; a != nullptr; a = nexta) {
        nexta = a->inchain;
        if (a->type == ARC_END) {
            newarc(nfa, ARC_PLAIN, nfa->eos[a->co], a->from, a->to);
            freearc(nfa, a);
        }
    }
}

// Reports facts about the finished NFA as information bits, not as errors.
int analyze(NfaGraph *nfa)
{
    if (nfa->pre->outs == nullptr)
        return QX_REG_UIMPOSSIBLE;
    // The arc out of pre stands for what precedes the match and the arc into post for what follows
    // it. A path of just these two therefore consumes nothing in between, which is an empty match.
    for (NfaArc *a = nfa->pre->outs; a != nullptr; a = a->outchain)
        for (NfaArc *aa = a->to->outs; aa != nullptr; aa = aa->outchain)
            if (aa->to == nfa->post)
                return QX_REG_UEMPTYMATCH;
    return 0;
}

// Orders one state's arcs by colour, then by target: (3,7) (1,4) (3,2) becomes (1,4) (3,2) (3,7).
// It compares all pairs, so the time grows with the square of the list.
void carcsort(CompactArc *first, size_t n)
{
    // Written as i + 1 < n because n is unsigned and may be 0, where n - 1 would wrap round.
    for (size_t i = 0; i + 1 < n; i++)
        for (size_t j = i + 1; j < n; j++) {
            CompactArc &p = first[i], &q = first[j];
            if (p.co > q.co || (p.co == q.co && p.to > q.to)) {
                CompactArc t = p;
                p = q;
                q = t;
            }
        }
}

} // namespace

// Makes an NFA with its four fixed states and the arcs that join pre to init and final to post;
// the caller then builds the pattern between init and final. A non-null parent makes its states
// count towards the parent's size. Returns null on failure, with the error in v and nothing left
// allocated.
NfaGraph *newnfa(RegexCompileState *v, ColorMap *cm, NfaGraph *parent)
{
    auto *nfa = static_cast<NfaGraph *>(malloc(sizeof(NfaGraph)));
    if (nfa == nullptr) {
        verr(v, QX_REG_ESPACE);
        return nullptr;
    }
    memset(nfa, 0, sizeof(NfaGraph));
    nfa->cm = cm;
    nfa->v = v;
    nfa->parent = parent;
    nfa->bos[0] = nfa->bos[1] = COLORLESS;
    nfa->eos[0] = nfa->eos[1] = COLORLESS;
    nfa->post = newfstate(nfa, '@');
    nfa->pre = newfstate(nfa, '>');
    nfa->init = newstate(nfa);
    nfa->final = newstate(nfa);
    // newstate gives null after an error, so this test has to come before the states are used.
    if (iserr(v)) {
        freenfa(nfa);
        return nullptr;
    }
    // Whatever may precede a match, a character of any colour or either kind of string start, gets
    // an arc here, which lets pull test constraints against it. The arcs from final to post do the
    // same for what follows.
    rainbow(nfa, cm, ARC_PLAIN, COLORLESS, nfa->pre, nfa->init);
    newarc(nfa, ARC_BEGIN, 1, nfa->pre, nfa->init);
    newarc(nfa, ARC_BEGIN, 0, nfa->pre, nfa->init);
    rainbow(nfa, cm, ARC_PLAIN, COLORLESS, nfa->final, nfa->post);
    newarc(nfa, ARC_END, 1, nfa->final, nfa->post);
    newarc(nfa, ARC_END, 0, nfa->final, nfa->post);
    if (iserr(v)) {
        freenfa(nfa);
        return nullptr;
    }
    return nfa;
}

// Frees live and recycled states alike, with their arc batches. A child NFA leaves the colour map
// alone, since its arcs are not on the colour chains. The outermost NFA reads its colour map here,
// so the map must outlive it.
void freenfa(NfaGraph *nfa)
{
    NfaState *s;
    while ((s = nfa->states) != nullptr) {
        nfa->states = s->next;
        destroystate(s);
    }
    while ((s = nfa->free) != nullptr) {
        nfa->free = s->next;
        destroystate(s);
    }
    /* the colour chains must not point at freed arcs */
    if (nfa->parent == nullptr && nfa->cm != nullptr && nfa->cm->magic == CM_MAGIC)
        for (size_t co = 0; co <= nfa->cm->max; co++)
            nfa->cm->cd[co].arcs = nullptr;
    free(nfa);
}

// Returns a fresh state at the end of the list, or null with the error recorded. Appending means
// that a scan over the states under way also reaches those made during it.
NfaState *newstate(NfaGraph *nfa)
{
    if (comp_poll(nfa->v))
        return nullptr;
    if (TooManyStates(nfa)) {
        verr(nfa->v, QX_REG_ETOOBIG);
        return nullptr;
    }
    NfaState *s;
    // A recycled state keeps its arc batches and its list of free arcs, so those fields are set up
    // only for newly allocated memory.
    if (nfa->free != nullptr) {
        s = nfa->free;
        nfa->free = s->next;
    } else {
        s = static_cast<NfaState *>(malloc(sizeof(NfaState)));
        if (s == nullptr) {
            verr(nfa->v, QX_REG_ESPACE);
            return nullptr;
        }
        s->free = nullptr;
        s->batches = nullptr;
        s->noas = 0;
    }
    s->no = nfa->nstates++;
    s->flag = 0;
    s->nins = 0;
    s->ins = nullptr;
    s->nouts = 0;
    s->outs = nullptr;
    s->tmp = nullptr;
    s->next = nullptr;
    if (nfa->slast != nullptr) {
        nfa->slast->next = s;
        s->prev = nfa->slast;
    } else {
        nfa->states = s;
        s->prev = nullptr;
    }
    nfa->slast = s;
    IncrementSize(nfa);
    return s;
}

NfaState *newfstate(NfaGraph *nfa, int flag)
{
    NfaState *s = newstate(nfa);
    if (s != nullptr)
        s->flag = flag;
    return s;
}

// The arcs go first, because freestate expects a state without any. Taking the head of a list each
// time lets freearc unlink it there without a search.
void dropstate(NfaGraph *nfa, NfaState *s)
{
    NfaArc *a;
    while ((a = s->ins) != nullptr)
        freearc(nfa, a);
    while ((a = s->outs) != nullptr)
        freearc(nfa, a);
    freestate(nfa, s);
}

// Unlinks s and puts it on the free list; its memory remains valid until freenfa, so a stale
// pointer can still be tested for FREESTATE.
void freestate(NfaGraph *nfa, NfaState *s)
{
    Assert(s->nins == 0 && s->nouts == 0);
    s->no = FREESTATE;
    s->flag = 0;
    if (s->next != nullptr)
        s->next->prev = s->prev;
    else
        nfa->slast = s->prev;
    if (s->prev != nullptr)
        s->prev->next = s->next;
    else
        nfa->states = s->next;
    s->prev = nullptr;
    s->next = nfa->free;
    nfa->free = s;
    DecrementSize(nfa);
}

// Adds an arc unless an equal one exists, so copying arcs repeatedly cannot multiply them. A null
// end is ignored. New arcs go to the front of both lists, so a walk that is already past the head
// does not meet them.
void newarc(NfaGraph *nfa, int t, color co, NfaState *from, NfaState *to)
{
    if (comp_poll(nfa->v) || from == nullptr || to == nullptr)
        return;
    for (NfaArc *a = from->outs; a != nullptr; a = a->outchain)
        if (a->to == to && a->co == co && a->type == t)
            return;
    NfaArc *a = allocarc(nfa, from);
    if (a == nullptr)
        return;
    a->type = t;
    a->co = co;
    a->to = to;
    a->from = from;
    a->inchain = to->ins;
    to->ins = a;
    a->outchain = from->outs;
    from->outs = a;
    from->nouts++;
    to->nins++;
    a->colorchain = a->colorchainRev = nullptr;
    // Coloured arcs of the outermost NFA go on their colour's chain. Child NFAs stay off it;
    // nfanode makes them after parsing.
    if ((t == ARC_PLAIN || t == ARC_AHEAD || t == ARC_BEHIND) && nfa->parent == nullptr)
        colorchain(nfa->cm, a);
}

// Unlinks the arc and hands its storage to its source state. This overwrites inchain and outchain,
// so a caller walking a list must fetch the next arc beforehand.
void freearc(NfaGraph *nfa, NfaArc *victim)
{
    NfaState *from = victim->from, *to = victim->to;
    int t = victim->type;
    // Has to come first, while the arc still holds its type, colour and links.
    if ((t == ARC_PLAIN || t == ARC_AHEAD || t == ARC_BEHIND) && nfa->parent == nullptr)
        uncolorchain(nfa->cm, victim);
    /* out-list of from */
    if (from->outs == victim) {
        from->outs = victim->outchain;
    } else {
        // The lists are singly linked, so the predecessor is found by a search whose cost grows
        // with the number of arcs.
        NfaArc *p = from->outs;
        while (p->outchain != victim)
            p = p->outchain;
        p->outchain = victim->outchain;
    }
    from->nouts--;
    if (to->ins == victim) {
        to->ins = victim->inchain;
    } else {
        NfaArc *p = to->ins;
        while (p->inchain != victim)
            p = p->inchain;
        p->inchain = victim->inchain;
    }
    to->nins--;
    victim->type = 0;
    victim->from = nullptr;
    victim->to = nullptr;
    victim->inchain = nullptr;
    victim->outchain = from->free;
    from->free = victim;
}

NfaArc *findarc(NfaState *s, int type, color co)
{
    for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
        if (a->type == type && a->co == co)
            return a;
    return nullptr;
}

void cparc(NfaGraph *nfa, NfaArc *oa, NfaState *from, NfaState *to) { newarc(nfa, oa->type, oa->co, from, to); }

// The two states must differ: with the same state, newarc would find each arc already present and
// freearc would then delete it. After an error some arcs may remain on oldState.
void moveins(NfaGraph *nfa, NfaState *oldState, NfaState *newState)
{
    NfaArc *a;
    while ((a = oldState->ins) != nullptr && !iserr(nfa->v)) {
        cparc(nfa, a, a->from, newState);
        freearc(nfa, a);
    }
}

void copyins(NfaGraph *nfa, NfaState *oldState, NfaState *newState)
{
    for (NfaArc *a = oldState->ins; a != nullptr && !iserr(nfa->v); a = a->inchain)
        cparc(nfa, a, a->from, newState);
}

void moveouts(NfaGraph *nfa, NfaState *oldState, NfaState *newState)
{
    NfaArc *a;
    while ((a = oldState->outs) != nullptr && !iserr(nfa->v)) {
        cparc(nfa, a, newState, a->to);
        freearc(nfa, a);
    }
}

void copyouts(NfaGraph *nfa, NfaState *oldState, NfaState *newState)
{
    for (NfaArc *a = oldState->outs; a != nullptr && !iserr(nfa->v); a = a->outchain)
        cparc(nfa, a, newState, a->to);
}

// Uses the out-arcs of old just as a set of colours: their types and targets are ignored, and each
// colour gives an arc of the given type between from and to.
void cloneouts(NfaGraph *nfa, NfaState *old, NfaState *from, NfaState *to, int type)
{
    for (NfaArc *a = old->outs; a != nullptr && !iserr(nfa->v); a = a->outchain)
        newarc(nfa, type, a->co, from, to);
}

// Cuts out whatever was built between lp and rp while keeping both states. It takes all out-arcs
// of lp, so lp must not lead anywhere else that is still wanted.
void delsub(NfaGraph *nfa, NfaState *lp, NfaState *rp)
{
    /* every state reachable from lp without passing rp loses its out-arcs */
    StateStack st, seen;
    // A non-null tmp means visited, so marking rp beforehand makes the walk stop there and leaves
    // its out-arcs alone.
    rp->tmp = rp;
    bool ok = st.push(lp) && seen.push(lp);
    if (ok)
        lp->tmp = lp;
    while (ok && st.n > 0) {
        NfaState *s = st.items[--st.n];
        for (NfaArc *a = s->outs; a != nullptr; a = a->outchain) {
            if (a->to->tmp != nullptr)
                continue;
            a->to->tmp = a->to;
            ok = st.push(a->to) && seen.push(a->to);
            if (!ok)
                break;
        }
    }
    if (!ok) {
        verr(nfa->v, QX_REG_ESPACE);
    } else {
        // Deletion starts only after the walk has succeeded; if memory runs out, the graph is
        // unchanged.
        for (size_t i = 0; i < seen.n; i++) {
            NfaArc *a;
            while ((a = seen.items[i]->outs) != nullptr)
                freearc(nfa, a);
        }
        for (size_t i = 0; i < seen.n; i++) {
            NfaState *s = seen.items[i];
            s->tmp = nullptr;
            // A state that something outside still points to keeps an in-arc and is therefore not
            // freed.
            if (s != lp && s != rp && s->nins == 0 && s->nouts == 0 && !s->flag)
                freestate(nfa, s);
        }
    }
    for (size_t i = 0; i < seen.n; i++)
        seen.items[i]->tmp = nullptr;
    rp->tmp = nullptr;
    lp->tmp = nullptr;
}

// Copies the part between start and stop so that it runs between from and to: start -a-> x -b->
// stop yields from -a-> n -b-> to with a new state n. The source may belong to another NFA, as in
// nfanode; new states and arcs go to nfa. The tmp fields must be null on entry and are null again
// on return.
void dupnfa(NfaGraph *nfa, NfaState *start, NfaState *stop, NfaState *from, NfaState *to)
{
    if (start == stop) {
        newarc(nfa, ARC_EMPTY, 0, from, to);
        return;
    }
    StateStack st, seen;
    // tmp maps each original state to its copy. stop has a copy already and so is never pushed,
    // which keeps the walk from running past it.
    stop->tmp = to;
    start->tmp = from;
    bool ok = st.push(start) && seen.push(start);
    while (ok && st.n > 0 && !iserr(nfa->v)) {
        NfaState *s = st.items[--st.n];
        for (NfaArc *a = s->outs; a != nullptr && !iserr(nfa->v); a = a->outchain) {
            if (a->to->tmp == nullptr) {
                NfaState *ns = newstate(nfa);
                if (ns == nullptr)
                    break;
                a->to->tmp = ns;
                ok = st.push(a->to) && seen.push(a->to);
                if (!ok)
                    break;
            }
            cparc(nfa, a, s->tmp, a->to->tmp);
        }
    }
    if (!ok)
        verr(nfa->v, QX_REG_ESPACE);
    for (size_t i = 0; i < seen.n; i++)
        seen.items[i]->tmp = nullptr;
    stop->tmp = nullptr;
    start->tmp = nullptr;
}

void specialcolors(NfaGraph *nfa)
{
    // The outermost NFA creates the four colours and its children take them over, so it has to be
    // done before any child is built.
    if (nfa->parent == nullptr) {
        nfa->bos[0] = pseudocolor(nfa->cm);
        nfa->bos[1] = pseudocolor(nfa->cm);
        nfa->eos[0] = pseudocolor(nfa->cm);
        nfa->eos[1] = pseudocolor(nfa->cm);
    } else {
        nfa->bos[0] = nfa->parent->bos[0];
        nfa->bos[1] = nfa->parent->bos[1];
        nfa->eos[0] = nfa->parent->eos[0];
        nfa->eos[1] = nfa->parent->eos[1];
    }
}

int optimize(NfaGraph *nfa)
{
    // The order matters. The first cleanup spares the later passes useless states, fixempties must
    // precede the constraint passes, and the last cleanup removes what they cut off and numbers
    // the states for compact. The result is the information bits from analyze, or 0 after an
    // error.
    cleanup(nfa);
    fixempties(nfa);
    pullback(nfa);
    pushfwd(nfa);
    cleanup(nfa);
    if (iserr(nfa->v))
        return 0;
    return analyze(nfa);
}

// Writes the graph as arrays indexed by state number, each state's arcs sorted and closed by a
// COLORLESS entry. Expects states numbered without gaps. On failure cnfa is left with null
// pointers, so freecnfa can still be called on it.
void compact(NfaGraph *nfa, CompactNfa *cnfa)
{
    if (iserr(nfa->v))
        return;
    size_t nstates = 0, narcs = 0;
    for (NfaState *s = nfa->states; s != nullptr; s = s->next) {
        nstates++;
        // One extra entry per state for the terminator: states with 2, 0 and 3 out-arcs need 3 + 1
        // + 4 = 8 entries.
        narcs += (size_t) s->nouts + 1;
    }
    cnfa->stflags = static_cast<char *>(malloc(nstates));
    cnfa->states = static_cast<CompactArc **>(malloc(nstates * sizeof(CompactArc *)));
    cnfa->arcs = static_cast<CompactArc *>(malloc(narcs * sizeof(CompactArc)));
    if (cnfa->stflags == nullptr || cnfa->states == nullptr || cnfa->arcs == nullptr) {
        free(cnfa->stflags);
        free(cnfa->states);
        free(cnfa->arcs);
        cnfa->stflags = nullptr;
        cnfa->states = nullptr;
        cnfa->arcs = nullptr;
        verr(nfa->v, QX_REG_ESPACE);
        return;
    }
    cnfa->nstates = (int) nstates;
    cnfa->pre = nfa->pre->no;
    cnfa->post = nfa->post->no;
    cnfa->bos[0] = nfa->bos[0];
    cnfa->bos[1] = nfa->bos[1];
    cnfa->eos[0] = nfa->eos[0];
    cnfa->eos[1] = nfa->eos[1];
    cnfa->ncolors = maxcolor(nfa->cm) + 1;
    cnfa->flags = 0;
    CompactArc *ca = cnfa->arcs;
    for (NfaState *s = nfa->states; s != nullptr; s = s->next) {
        Assert((size_t) s->no < nstates);
        cnfa->stflags[s->no] = 0;
        cnfa->states[s->no] = ca;
        CompactArc *first = ca;
        for (NfaArc *a = s->outs; a != nullptr; a = a->outchain) {
            // Only plain and lookaround arcs are copied; an arc of another type takes no entry.
            if (a->type == ARC_PLAIN) {
                ca->co = a->co;
                ca->to = a->to->no;
                ca++;
            } else if (a->type == ARC_LACON) {
                // Lookaround arcs are numbered above the real colours: with 10 colours, number 2
                // becomes 12, so one comparison with ncolors tells the two apart.
                ca->co = (color) (cnfa->ncolors + a->co);
                ca->to = a->to->no;
                ca++;
                cnfa->flags |= CNFA_HASLACONS;
            }
        }
        carcsort(first, (size_t) (ca - first));
        ca->co = COLORLESS;
        ca->to = 0;
        ca++;
    }
    // In pre, or in a state entered directly from it, no character of the match itself has been
    // consumed yet.
    cnfa->stflags[nfa->pre->no] = CNFA_NOPROGRESS;
    for (NfaArc *a = nfa->pre->outs; a != nullptr; a = a->outchain)
        cnfa->stflags[a->to->no] = CNFA_NOPROGRESS;
}

void freecnfa(CompactNfa *cnfa)
{
    cnfa->nstates = 0;
    free(cnfa->stflags);
    free(cnfa->states);
    free(cnfa->arcs);
    cnfa->stflags = nullptr;
    cnfa->states = nullptr;
    cnfa->arcs = nullptr;
}

// Turns the optimised NFA into one for searching, where the match may begin later in the string.
// It must run after optimize, which turns anchors into arcs on the bos colours.
void makesearch(RegexCompileState *v, NfaGraph *nfa)
{
    NfaState *pre = nfa->pre;
    NfaArc *a;
    // If all arcs out of pre are on a bos colour, the pattern is tied to the start and gets no
    // loop on pre.
    for (a = pre->outs; a != nullptr; a = a->outchain)
        if (a->co != nfa->bos[0] && a->co != nfa->bos[1])
            break;
    if (a != nullptr) {
        /* not anchored: a match may start anywhere */
        rainbow(nfa, v->cm, ARC_PLAIN, COLORLESS, pre, pre);
        newarc(nfa, ARC_PLAIN, nfa->bos[0], pre, pre);
        newarc(nfa, ARC_PLAIN, nfa->bos[1], pre, pre);
    }
    /* successors of pre that can be re-entered get split */
    NfaState *slist = nullptr;
    for (a = pre->outs; a != nullptr; a = a->outchain) {
        NfaState *s = a->to;
        NfaArc *b;
        for (b = s->ins; b != nullptr; b = b->inchain)
            if (b->from != pre)
                break;
        if (b != nullptr && s->tmp == nullptr) {
            // tmp doubles as list link and as the mark for being listed, so the last element
            // points to itself instead of holding null.
            s->tmp = slist != nullptr ? slist : s;
            slist = s;
        }
    }
    NfaState *s2;
    for (NfaState *s = slist; s != nullptr; s = s2) {
        NfaState *ns = newstate(nfa);
        if (ns != nullptr) {
            // The out-arcs must be copied before the in-arcs are moved. A loop s -> s first yields
            // ns -> s as well; the loop below then redirects both, leaving s -> ns and ns -> ns,
            // so that s is entered from pre alone.
            copyouts(nfa, s, ns);
            NfaArc *b;
            for (a = s->ins; a != nullptr; a = b) {
                b = a->inchain;
                if (a->from != pre) {
                    cparc(nfa, a, a->from, ns);
                    freearc(nfa, a);
                }
            }
        }
        s2 = s->tmp != s ? s->tmp : nullptr;
        s->tmp = nullptr;
    }
}

// Compiles the part of the main NFA between t's begin and end into t's own compact form, by way of
// a temporary child NFA. The main NFA is only read, so its states must still exist. Returns the
// information bits; errors are left in v.
int nfanode(RegexCompileState *v, SubexprNode *t)
{
    NfaGraph *nfa = newnfa(v, v->cm, v->nfa);
    if (nfa == nullptr)
        return 0;
    int ret = 0;
    dupnfa(nfa, t->begin, t->end, nfa->init, nfa->final);
    if (!iserr(v)) {
        specialcolors(nfa);
        ret = optimize(nfa);
    }
    if (!iserr(v))
        compact(nfa, &t->cnfa);
    freenfa(nfa);
    return ret;
}

// Children are compiled before their parent and their information bits are dropped, so the result
// describes the root alone.
int nfatree(RegexCompileState *v, SubexprNode *t)
{
    if (t->left != nullptr)
        (void) nfatree(v, t->left);
    if (t->right != nullptr)
        (void) nfatree(v, t->right);
    return nfanode(v, t);
}

} // namespace regex_internal
