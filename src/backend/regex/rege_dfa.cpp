/*
 * The regular-expression engine's lazily built DFAs: sets of NFA states
 * computed on first use and kept in a bounded cache, the longest and
 * shortest runs from a start position, and lookahead constraints.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "regex/regguts.h"

#include <cstdlib>
#include <cstring>

namespace regex_internal {

namespace {

// Bit n of a set lives in word n / 32 at position n % 32, so state 40 is bit 8 of word 1.
inline void bset(unsigned *v, int n) { v[n / 32] |= 1u << (n % 32); }
inline bool isbset(const unsigned *v, int n) { return (v[n / 32] & (1u << (n % 32))) != 0; }

unsigned hash(const unsigned *uv, int n)
{
    // A set that fits in one word is its own hash; longer sets are folded together with XOR, so
    // different sets may collide and miss() still compares the words.
    if (n == 1)
        return uv[0];
    unsigned h = 0;
    for (int i = 0; i < n; i++)
        h ^= uv[i];
    return h;
}

// Hands out unused slots in index order first, then recycles one. A recycled slot still carries
// its old links and flags, which getvacant() and its callers must clear.
StateSet *pickss(RegexExecState *v, Dfa *d, const chr *cp, const chr *start)
{
    if (d->nssused < d->nssets) {
        int i = d->nssused++;
        StateSet *ss = &d->ssets[i];
        ss->states = &d->statesarea[i * d->wordsper];
        ss->flags = 0;
        ss->ins.ss = nullptr;
        ss->ins.co = WHITE;
        ss->outs = &d->outsarea[i * d->ncolors];
        ss->inchain = &d->incarea[i * d->ncolors];
        ss->lastseen = nullptr;
        for (int c = 0; c < d->ncolors; c++) {
            ss->outs[c] = nullptr;
            ss->inchain[c].ss = nullptr;
        }
        return ss;
    }
    /* the oldest third is expendable */
    const chr *ancient;
    // With 7 slots the window is 7 * 2 / 3 = 4 characters: at 10 characters past start, sets last
    // seen before start + 6 may go. Near the start the window is clipped so the pointer never
    // falls before start.
    if (cp - start > d->nssets * 2 / 3)
        ancient = cp - d->nssets * 2 / 3;
    else
        ancient = start;
    StateSet *end = &d->ssets[d->nssets];
    // The sweep resumes where the last one stopped and then wraps to the front, which spreads
    // evictions over the cache. Locked sets are passed over, so the starter set survives.
    for (StateSet *ss = d->search; ss < end; ss++)
        if ((ss->lastseen == nullptr || ss->lastseen < ancient) && !(ss->flags & SS_LOCKED)) {
            d->search = ss + 1;
            return ss;
        }
    for (StateSet *ss = d->ssets; ss < d->search; ss++)
        if ((ss->lastseen == nullptr || ss->lastseen < ancient) && !(ss->flags & SS_LOCKED)) {
            d->search = ss + 1;
            return ss;
        }
    if (v->err == 0)
        v->err = QX_REG_ASSERT;
    return nullptr;
}

// Returns a slot that no cached transition refers to. For each set, ins heads a list of the (set,
// color) pairs leading into it, and the list continues through the inchain entry of each source
// set; both directions must be unhooked before reuse.
StateSet *getvacant(RegexExecState *v, Dfa *d, const chr *cp, const chr *start)
{
    StateSet *ss = pickss(v, d, cp, start);
    if (ss == nullptr)
        return nullptr;
    /* drop the cached transitions into it */
    ArcP ap = ss->ins;
    StateSet *p;
    while ((p = ap.ss) != nullptr) {
        color co = ap.co;
        p->outs[co] = nullptr;
        ap = p->inchain[co];
        p->inchain[co].ss = nullptr;
    }
    ss->ins.ss = nullptr;
    /* and its own transitions out of their targets' chains */
    for (int i = 0; i < d->ncolors; i++) {
        p = ss->outs[i];
        if (p == nullptr)
            continue;
        // Removing a link from the head of the target's list means changing ins; anywhere else the
        // predecessor has to be found by walking the list.
        if (p->ins.ss == ss && p->ins.co == i) {
            p->ins = ss->inchain[i];
        } else {
            ArcP lastap = {nullptr, 0};
            for (ap = p->ins; ap.ss != nullptr && !(ap.ss == ss && ap.co == i); ap = ap.ss->inchain[ap.co])
                lastap = ap;
            if (ap.ss != nullptr && lastap.ss != nullptr)
                lastap.ss->inchain[lastap.co] = ss->inchain[i];
        }
        ss->outs[i] = nullptr;
        ss->inchain[i].ss = nullptr;
    }
    // Evicting a set loses its lastseen, so the latest position of a post or no-progress set is
    // saved in the Dfa, where longest() and lastcold() pick it up.
    if ((ss->flags & SS_POSTSTATE) && ss->lastseen != d->lastpost &&
        (d->lastpost == nullptr || d->lastpost < ss->lastseen))
        d->lastpost = ss->lastseen;
    if ((ss->flags & SS_NOPROGRESS) && ss->lastseen != d->lastnopr &&
        (d->lastnopr == nullptr || d->lastnopr < ss->lastseen))
        d->lastnopr = ss->lastseen;
    return ss;
}

// Prepares the cache for a new run. Sets and transitions from earlier runs on the same Dfa stay
// usable; what is reset is every record of where they were seen.
StateSet *initialize(RegexExecState *v, Dfa *d, const chr *start)
{
    StateSet *ss;
    // The first slot handed out is index 0 and the starter in it is locked, so a later run finds
    // it there.
    if (d->nssused > 0 && (d->ssets[0].flags & SS_STARTER)) {
        ss = &d->ssets[0];
    } else {
        ss = getvacant(v, d, start, start);
        if (ss == nullptr)
            return nullptr;
        for (int i = 0; i < d->wordsper; i++)
            ss->states[i] = 0;
        bset(ss->states, d->cnfa->pre);
        ss->hash = hash(ss->states, d->wordsper);
        ss->flags = SS_STARTER | SS_LOCKED | SS_NOPROGRESS;
    }
    // Stale positions would make longest() report a match end from a previous run, and would keep
    // old sets from being recycled.
    for (int i = 0; i < d->nssused; i++)
        d->ssets[i].lastseen = nullptr;
    ss->lastseen = start;
    d->lastpost = nullptr;
    d->lastnopr = nullptr;
    return ss;
}

// Tests one lookahead constraint at cp by running its own automaton forward to the end of the
// string. A false result may also mean failure, so the caller must look at v->err.
bool lacon(RegexExecState *v, CompactNfa *pcnfa, const chr *cp, color co)
{
    // Colors from ncolors upward number the constraints: with ncolors 10, color 12 selects
    // lacons[2].
    int n = co - pcnfa->ncolors;
    SubexprNode *sub = &v->g->lacons[n];
    /* each constraint's DFA lives on this frame: the constraint may nest */
    auto *sd = static_cast<SmallDfa *>(malloc(sizeof(SmallDfa)));
    if (sd == nullptr) {
        if (v->err == 0)
            v->err = QX_REG_ESPACE;
        return false;
    }
    Dfa *d = newdfa(v, &sub->cnfa, &v->g->cmap, sd);
    if (d == nullptr) {
        free(sd);
        return false;
    }
    const chr *end = longest(v, d, cp, v->stop, nullptr);
    freedfa(d);
    free(sd);
    // A nonzero subno wants a match and zero wants none. In the zero case an error inside
    // longest() also yields true, which is why miss() checks v->err before using the answer.
    return sub->subno ? end != nullptr : end == nullptr;
}

// Computes the set reached from css on color co, reusing an equal cached set if there is one. A
// null return means either a dead end or an error, told apart by v->err. The caller sets lastseen
// on the result.
StateSet *miss(RegexExecState *v, Dfa *d, StateSet *css, color co, const chr *cp, const chr *start)
{
    if (css->outs[co] != nullptr)
        return css->outs[co];
    CompactNfa *cnfa = d->cnfa;
    for (int i = 0; i < d->wordsper; i++)
        d->work[i] = 0;
    // noprogress holds until some arc reaches a state without CNFA_NOPROGRESS, so the whole target
    // set must qualify.
    bool ispost = false, noprogress = true, gotstate = false;
    for (int i = 0; i < d->nstates; i++)
        if (isbset(css->states, i))
            for (CompactArc *ca = cnfa->states[i]; ca->co != COLORLESS; ca++)
                if (ca->co == co) {
                    bset(d->work, ca->to);
                    gotstate = true;
                    if (ca->to == cnfa->post)
                        ispost = true;
                    if (!(cnfa->stflags[ca->to] & CNFA_NOPROGRESS))
                        noprogress = false;
                }
    if (!gotstate)
        return nullptr;
    bool dolacons = (cnfa->flags & CNFA_HASLACONS) != 0;
    bool sawlacons = false;
    // Constraint arcs consume no character, so they are followed from the new set until a pass
    // adds nothing. Repeating matters: if state 5 adds state 2, the ascending scan has already
    // gone past 2 and its arcs wait for the next pass.
    while (dolacons) {
        dolacons = false;
        for (int i = 0; i < d->nstates; i++)
            if (isbset(d->work, i))
                for (CompactArc *ca = cnfa->states[i]; ca->co != COLORLESS; ca++) {
                    if (ca->co < cnfa->ncolors)
                        continue;
                    sawlacons = true;
                    if (isbset(d->work, ca->to))
                        continue;
                    bool ok = lacon(v, cnfa, cp, ca->co);
                    if (v->err != 0)
                        return nullptr;
                    if (!ok)
                        continue;
                    bset(d->work, ca->to);
                    dolacons = true;
                    if (ca->to == cnfa->post)
                        ispost = true;
                    if (!(cnfa->stflags[ca->to] & CNFA_NOPROGRESS))
                        noprogress = false;
                }
    }
    unsigned h = hash(d->work, d->wordsper);
    StateSet *p = nullptr;
    // The hash screens out most candidates cheaply; the memcmp decides equality. Without this
    // search the same set could occupy several slots.
    for (int i = 0; i < d->nssused; i++) {
        StateSet *q = &d->ssets[i];
        if (q->hash == h && memcmp(q->states, d->work, (size_t) d->wordsper * sizeof(unsigned)) == 0) {
            p = q;
            break;
        }
    }
    if (p == nullptr) {
        // css itself is not recycled here: it is either the locked starter or was seen at most one
        // character before cp, which is inside the window pickss() protects.
        p = getvacant(v, d, cp, start);
        if (p == nullptr)
            return nullptr;
        for (int i = 0; i < d->wordsper; i++)
            p->states[i] = d->work[i];
        p->hash = h;
        p->flags = ispost ? SS_POSTSTATE : 0;
        if (noprogress)
            p->flags |= SS_NOPROGRESS;
    }
    /* a transition through a constraint depends on the position: not cached */
    if (!sawlacons) {
        // Push this arc on the front of p's incoming list; the old head must be saved in inchain
        // before ins is overwritten.
        css->outs[co] = p;
        css->inchain[co] = p->ins;
        p->ins.ss = css;
        p->ins.co = co;
    }
    return p;
}

// Finds the latest position at which a no-progress set was seen, combining sets still cached with
// the evicted ones remembered in lastnopr. Falls back to v->start when there is none.
const chr *lastcold(RegexExecState *v, Dfa *d)
{
    const chr *nopr = d->lastnopr;
    if (nopr == nullptr)
        nopr = v->start;
    for (int i = 0; i < d->nssused; i++) {
        StateSet *ss = &d->ssets[i];
        if ((ss->flags & SS_NOPROGRESS) && ss->lastseen != nullptr && nopr < ss->lastseen)
            nopr = ss->lastseen;
    }
    return nopr;
}

// Gives the color of whatever precedes cp, so that a run starting mid-string sees the real
// previous character. At the string start a pseudo-color stands in, chosen by QX_REG_NOTBOL.
color context_color(RegexExecState *v, Dfa *d, const chr *cp)
{
    if (cp == v->start)
        return d->cnfa->bos[(v->eflags & QX_REG_NOTBOL) ? 0 : 1];
    return getcolor(d->cm, *(cp - 1));
}

} // namespace

// A pending interrupt does not count while interrupts are held off or a critical section is open;
// the search then simply carries on.
bool interrupt_ready() { return InterruptPending && InterruptHoldoffCount == 0 && CritSectionCount == 0; }

// Called once per character by both matching loops. The step counter sits in v, so nested
// constraint runs advance it too. On true, v->err is set and the caller must give up.
bool exec_poll(RegexExecState *v)
{
    if (++v->steps < QX_REG_POLL_INTERVAL)
        return false;
    v->steps = 0;
    if (!interrupt_ready())
        return false;
    if (v->err == 0)
        v->err = QX_REG_CANCEL;
    return true;
}

// Builds an empty cache, using the fixed arrays of a SmallDfa when the automaton is small enough
// and heap arrays otherwise. A caller's sml stays the caller's to free, even when it goes unused.
Dfa *newdfa(RegexExecState *v, CompactNfa *cnfa, ColorMap *cm, SmallDfa *sml)
{
    int nss = cnfa->nstates * 2;
    int wordsper = (cnfa->nstates + 31) / 32;
    Dfa *d;
    if (nss <= FEWSTATES && cnfa->ncolors <= FEWCOLORS) {
        void *tofree = nullptr;
        if (sml == nullptr) {
            sml = static_cast<SmallDfa *>(malloc(sizeof(SmallDfa)));
            if (sml == nullptr) {
                if (v->err == 0)
                    v->err = QX_REG_ESPACE;
                return nullptr;
            }
            tofree = sml;
        }
        d = &sml->dfa;
        d->ssets = sml->ssets;
        d->statesarea = sml->statesarea;
        d->work = &d->statesarea[FEWSTATES * 2];
        d->outsarea = sml->outsarea;
        d->incarea = sml->incarea;
        d->ismalloced = false;
        d->tofree = tofree;
    } else {
        d = static_cast<Dfa *>(malloc(sizeof(Dfa)));
        if (d == nullptr) {
            if (v->err == 0)
                v->err = QX_REG_ESPACE;
            return nullptr;
        }
        d->ssets = static_cast<StateSet *>(malloc((size_t) nss * sizeof(StateSet)));
        // One extra set's worth of words is allocated as the work area. For 40 states, nss is 80
        // and wordsper 2, giving 162 words with work starting at word 160.
        d->statesarea = static_cast<unsigned *>(malloc((size_t) (nss + 1) * (size_t) wordsper * sizeof(unsigned)));
        d->work = d->statesarea != nullptr ? &d->statesarea[(size_t) nss * (size_t) wordsper] : nullptr;
        d->outsarea = static_cast<StateSet **>(malloc((size_t) nss * (size_t) cnfa->ncolors * sizeof(StateSet *)));
        d->incarea = static_cast<ArcP *>(malloc((size_t) nss * (size_t) cnfa->ncolors * sizeof(ArcP)));
        // Both fields must be set before the allocation check, because freedfa() relies on them to
        // release a partly built Dfa.
        d->ismalloced = true;
        d->tofree = d;
        if (d->ssets == nullptr || d->statesarea == nullptr || d->outsarea == nullptr || d->incarea == nullptr) {
            freedfa(d);
            if (v->err == 0)
                v->err = QX_REG_ESPACE;
            return nullptr;
        }
    }
    d->nssets = (v->eflags & QX_REG_SMALL_CACHE) ? 7 : nss;
    // The heap arrays have exactly nss entries: 2 states with too many colors for the small form
    // give nss 4, so a count of 7 is cut to 4.
    if (d->nssets > nss && d->ismalloced)
        d->nssets = nss;
    d->nssused = 0;
    d->nstates = cnfa->nstates;
    d->ncolors = cnfa->ncolors;
    d->wordsper = wordsper;
    d->cnfa = cnfa;
    d->cm = cm;
    d->lastpost = nullptr;
    d->lastnopr = nullptr;
    d->search = d->ssets;
    return d;
}

void freedfa(Dfa *d)
{
    if (d == nullptr)
        return;
    if (d->ismalloced) {
        free(d->ssets);
        free(d->statesarea);
        free(d->outsarea);
        free(d->incarea);
    }
    // Null when the caller supplied the SmallDfa. Otherwise this is the block that contains d
    // itself, so it has to go last.
    free(d->tofree);
}

// Runs as far as the automaton stays alive and returns the end of the longest match, or null for
// no match or an error. The post state is entered on the character after the match, so positions
// are recorded one too far.
const chr *longest(RegexExecState *v, Dfa *d, const chr *start, const chr *stop, int *hitstopp)
{
    // One character beyond stop is read to confirm a match ending exactly at stop; at the end of
    // the string there is none, and the eos color takes its place.
    const chr *realstop = stop == v->stop ? stop : stop + 1;
    if (hitstopp != nullptr)
        *hitstopp = 0;
    StateSet *css = initialize(v, d, start);
    if (css == nullptr)
        return nullptr;
    const chr *cp = start;
    css = miss(v, d, css, context_color(v, d, cp), cp, start);
    if (css == nullptr)
        return nullptr;
    css->lastseen = cp;
    ColorMap *cm = d->cm;
    while (cp < realstop) {
        if (exec_poll(v))
            return nullptr;
        color co = getcolor(cm, *cp);
        StateSet *ss = css->outs[co];
        if (ss == nullptr) {
            ss = miss(v, d, css, co, cp + 1, start);
            if (ss == nullptr)
                break;
        }
        cp++;
        ss->lastseen = cp;
        css = ss;
    }
    if (v->err != 0)
        return nullptr;
    // Both tests are needed: with stop one short of v->stop, cp can also reach v->stop, but a
    // match ending there would exceed the caller's limit.
    if (cp == v->stop && stop == v->stop) {
        if (hitstopp != nullptr)
            *hitstopp = 1;
        color co = d->cnfa->eos[(v->eflags & QX_REG_NOTEOL) ? 0 : 1];
        StateSet *ss = miss(v, d, css, co, cp, start);
        if (v->err != 0)
            return nullptr;
        if (ss != nullptr && (ss->flags & SS_POSTSTATE))
            return cp;
        if (ss != nullptr)
            ss->lastseen = cp;
    }
    const chr *post = d->lastpost;
    for (int i = 0; i < d->nssused; i++) {
        StateSet *ss = &d->ssets[i];
        if ((ss->flags & SS_POSTSTATE) && post != ss->lastseen && ss->lastseen != nullptr &&
            (post == nullptr || post < ss->lastseen))
            post = ss->lastseen;
    }
    // Takes back the confirming character: a post set last seen at start + 3 means the match ends
    // at start + 2.
    if (post != nullptr)
        return post - 1;
    return nullptr;
}

// Returns the nearest match end between min and max, stopping at the first post set far enough
// along. Limits are widened by one character for the same reason as in longest().
const chr *shortest(RegexExecState *v, Dfa *d, const chr *start, const chr *min, const chr *max, const chr **coldp,
                    int *hitstopp)
{
    const chr *realmin = min == v->stop ? min : min + 1;
    const chr *realmax = max == v->stop ? max : max + 1;
    if (hitstopp != nullptr)
        *hitstopp = 0;
    StateSet *css = initialize(v, d, start);
    if (css == nullptr)
        return nullptr;
    const chr *cp = start;
    css = miss(v, d, css, context_color(v, d, cp), cp, start);
    if (css == nullptr)
        return nullptr;
    css->lastseen = cp;
    StateSet *ss = css;
    ColorMap *cm = d->cm;
    while (cp < realmax) {
        if (exec_poll(v))
            return nullptr;
        color co = getcolor(cm, *cp);
        ss = css->outs[co];
        if (ss == nullptr) {
            ss = miss(v, d, css, co, cp + 1, start);
            if (ss == nullptr)
                break;
        }
        cp++;
        ss->lastseen = cp;
        css = ss;
        if ((ss->flags & SS_POSTSTATE) && cp >= realmin)
            break;
    }
    // On a dead end or error *coldp is left unwritten, so it is meaningful only once the run has
    // got past this point.
    if (ss == nullptr || v->err != 0)
        return nullptr;
    if (coldp != nullptr)
        *coldp = lastcold(v, d);
    // The post set was reached by a real character, which is given back. When min is the string
    // end, cp cannot exceed min, and the eos color below decides instead.
    if ((ss->flags & SS_POSTSTATE) && cp > min) {
        cp--;
    } else if (cp == v->stop && max == v->stop) {
        color co = d->cnfa->eos[(v->eflags & QX_REG_NOTEOL) ? 0 : 1];
        ss = miss(v, d, css, co, cp, start);
        if (v->err != 0)
            return nullptr;
        // Reports that the text ran out before a match was completed, unlike longest(), which sets
        // the flag whenever it reaches the end alive.
        if ((ss == nullptr || !(ss->flags & SS_POSTSTATE)) && hitstopp != nullptr)
            *hitstopp = 1;
    }
    if (ss == nullptr || !(ss->flags & SS_POSTSTATE))
        return nullptr;
    return cp;
}

} // namespace regex_internal
