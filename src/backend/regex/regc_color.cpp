/*
 * The regular-expression engine's colour map: characters partitioned into
 * colours that the pattern cannot tell apart, kept in a four-level tree with
 * shared fill and solid blocks.
 */
#include "corvex.h"

#include "regex/regguts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace regex_internal {

namespace {

/* The bottom block a level-3 pointer refers to. */
color *bottom_of(ColorMap *cm, chr c, bool privatize)
{
    // Each level takes eight bits of c: 0x00012345 goes through top[0x00], l2[0x01] and l3[0x23],
    // and the caller picks entry 0x45. The fill blocks stand for every untouched region, so a
    // caller that means to write passes privatize to get its own copies of levels two and three.
    // Without it nothing is allocated and the map stays as it was.
    CmPtrBlock *l1 = &cm->top;
    auto *l2 = static_cast<CmPtrBlock *>(l1->p[c >> 24]);
    if (privatize && l2 == &cm->fill2) {
        auto *n = static_cast<CmPtrBlock *>(malloc(sizeof(CmPtrBlock)));
        if (n == nullptr)
            return nullptr;
        memcpy(n, &cm->fill2, sizeof(CmPtrBlock));
        // Linked in after the copy is complete, so a failed malloc leaves the tree as it was. The
        // copied entries still point to fill3, which keeps the neighbouring regions resolvable.
        l1->p[c >> 24] = n;
        l2 = n;
    }
    auto *l3 = static_cast<CmPtrBlock *>(l2->p[(c >> 16) & 255]);
    if (privatize && l3 == &cm->fill3) {
        auto *n = static_cast<CmPtrBlock *>(malloc(sizeof(CmPtrBlock)));
        if (n == nullptr)
            return nullptr;
        memcpy(n, &cm->fill3, sizeof(CmPtrBlock));
        l2->p[(c >> 16) & 255] = n;
        l3 = n;
    }
    // The bottom block may still be shared even after privatizing; writers must test it with
    // is_shared_bottom first.
    return static_cast<color *>(l3->p[(c >> 8) & 255]);
}

// Writes straight into the level-3 block, so bottom_of must have privatized the path for c
// beforehand; otherwise the change would land in fill3 and show up in every region that uses it.
void set_bottom(ColorMap *cm, chr c, color *b)
{
    auto *l2 = static_cast<CmPtrBlock *>(cm->top.p[c >> 24]);
    auto *l3 = static_cast<CmPtrBlock *>(l2->p[(c >> 16) & 255]);
    l3->p[(c >> 8) & 255] = b;
}

// A shared block holds a single colour, so its first entry names the descriptor that would own it.
// A private block that merely happens to be uniform fails the test, as it is not that descriptor's
// block. The distinction also settles ownership: private blocks belong to the tree, solid ones to
// their colour.
bool is_shared_bottom(ColorMap *cm, color *b)
{
    return b == cm->fillbottom || cm->cd[b[0]].block == b;
}

/* Gives c the colour co; returns the old colour, or COLORLESS on error. */
color setcolor(ColorMap *cm, chr c, color co)
{
    if (co == COLORLESS || iserr(cm->v))
        return COLORLESS;
    color *b = bottom_of(cm, c, true);
    if (b == nullptr) {
        verr(cm->v, QX_REG_ESPACE);
        return COLORLESS;
    }
    if (is_shared_bottom(cm, b)) {
        auto *n = static_cast<color *>(malloc(256 * sizeof(color)));
        if (n == nullptr) {
            verr(cm->v, QX_REG_ESPACE);
            return COLORLESS;
        }
        // Copy before writing: one changed entry in a shared block would recolour a character in
        // every region pointing to it.
        memcpy(n, b, 256 * sizeof(color));
        set_bottom(cm, c, n);
        b = n;
    }
    // The nschrs counts are left alone here; subcolor adjusts them itself.
    color prev = b[c & 255];
    b[c & 255] = co;
    return prev;
}

// Finds the colour that characters taken out of co should move to. If co 0 is split and newcolor
// gives 5, both cd[0].sub and cd[5].sub become 5. Later calls with 0 or with 5 then return 5, so
// characters from one parent gather in one subcolour and a moved character is not split again.
// This lasts until okcolors closes the subcolour.
color newsub(ColorMap *cm, color co)
{
    color sco = cm->cd[co].sub;
    if (sco == COLORLESS) {
        if (cm->cd[co].nschrs == 1) /* nothing to split */
            return co;
        sco = newcolor(cm);
        if (sco == COLORLESS)
            return COLORLESS;
        // Indexed afresh because newcolor may have moved the descriptor table.
        cm->cd[co].sub = sco;
        cm->cd[sco].sub = sco; /* open subcolour points to itself */
    }
    return sco;
}

// Needs items in ascending order, which is how wholecolors appends them.
bool iswhole(const WholeColors *whole, color co)
{
    return std::binary_search(whole->items, whole->items + whole->n, co);
}

/* Colours the whole 256-character block starting at start. */
void subblock(RegexCompileState *v, chr start, NfaState *lp, NfaState *rp, const WholeColors *whole)
{
    ColorMap *cm = v->cm;
    color *b = bottom_of(cm, start, true);
    if (b == nullptr) {
        verr(v, QX_REG_ESPACE);
        return;
    }
    if (is_shared_bottom(cm, b)) {
        color co = b[0];
        // A colour lying wholly inside the set needs no split: an arc on it is enough, and the map
        // stays unchanged.
        if (iswhole(whole, co)) {
            newarc(v->nfa, ARC_PLAIN, co, lp, rp);
            return;
        }
        color sco = newsub(cm, co);
        if (sco == COLORLESS)
            return;
        // One solid block serves all full blocks of the subcolour: colouring 0x0400 to 0x05FF
        // makes two level-3 pointers refer to the same 256 entries.
        if (cm->cd[sco].block == nullptr) {
            auto *n = static_cast<color *>(malloc(256 * sizeof(color)));
            if (n == nullptr) {
                verr(v, QX_REG_ESPACE);
                return;
            }
            for (int i = 0; i < 256; i++)
                n[i] = sco;
            // Recording the block here hands it to the descriptor and lets is_shared_bottom
            // recognise it; freecolor or freecm releases it.
            cm->cd[sco].block = n;
        }
        set_bottom(cm, start, cm->cd[sco].block);
        newarc(v->nfa, ARC_PLAIN, sco, lp, rp);
        // Tested before the count grows, since zero is what marks the first character.
        if (cm->cd[sco].nschrs == 0)
            cm->cd[sco].firstchr = start;
        // If co is itself the open subcolour, sco equals co and the two adjustments cancel out.
        cm->cd[co].nschrs -= 256;
        cm->cd[sco].nschrs += 256;
        return;
    }
    /* a private, mixed block: recolour it run by run */
    int i = 0;
    // A block with 100 entries of colour 3 followed by 156 of colour 0 takes two rounds, each
    // adding an arc for its run.
    while (i < 256) {
        color co = b[i];
        int j = i;
        while (j < 256 && b[j] == co)
            j++;
        if (iswhole(whole, co)) {
            newarc(v->nfa, ARC_PLAIN, co, lp, rp);
            i = j;
            continue;
        }
        color sco = newsub(cm, co);
        if (sco == COLORLESS)
            return;
        newarc(v->nfa, ARC_PLAIN, sco, lp, rp);
        // Equal when co is already an open subcolour or has a single character; then the arc
        // suffices.
        if (sco != co) {
            if (cm->cd[sco].nschrs == 0)
                cm->cd[sco].firstchr = start + (chr) i;
            for (int k = i; k < j; k++)
                b[k] = sco;
            cm->cd[co].nschrs -= (uint32) (j - i);
            cm->cd[sco].nschrs += (uint32) (j - i);
        }
        i = j;
    }
}

// Frees the tree's own blocks from the bottom up. It has to run while the descriptors are intact,
// because is_shared_bottom reads them to tell private blocks from solid ones. The fill blocks are
// members of the ColorMap and are skipped.
void cmtreefree(ColorMap *cm)
{
    for (int i = 0; i < 256; i++) {
        auto *l2 = static_cast<CmPtrBlock *>(cm->top.p[i]);
        if (l2 == &cm->fill2)
            continue;
        for (int j = 0; j < 256; j++) {
            auto *l3 = static_cast<CmPtrBlock *>(l2->p[j]);
            if (l3 == &cm->fill3)
                continue;
            for (int k = 0; k < 256; k++) {
                auto *b = static_cast<color *>(l3->p[k]);
                if (!is_shared_bottom(cm, b))
                    free(b);
            }
            free(l3);
        }
        free(l2);
    }
}

} // namespace

// Starts with every character in WHITE without allocating: all paths run through fill2 and fill3
// to fillbottom.
void initcm(RegexCompileState *v, ColorMap *cm)
{
    cm->magic = CM_MAGIC;
    cm->v = v;
    cm->ncds = CM_NINLINE;
    cm->max = 0;
    // Zero can mean an empty free list because WHITE, colour 0, is never put on it.
    cm->free = 0;
    cm->cd = cm->cdspace;
    ColorDesc *cd = &cm->cd[WHITE];
    cd->nschrs = 0xFFFFFFFFu;
    cd->sub = COLORLESS;
    cd->arcs = nullptr;
    cd->firstchr = 0;
    cd->flags = 0;
    // Makes fillbottom the solid block of WHITE. It is part of the ColorMap, so freecm starts its
    // block loop at colour 1.
    cd->block = cm->fillbottom;
    for (int i = 0; i < 256; i++) {
        cm->top.p[i] = &cm->fill2;
        cm->fill2.p[i] = &cm->fill3;
        cm->fill3.p[i] = cm->fillbottom;
        cm->fillbottom[i] = WHITE;
    }
}

void freecm(ColorMap *cm)
{
    if (cm->magic != CM_MAGIC)
        return;
    // Clearing the magic turns a second call into a no-op.
    cm->magic = 0;
    // The tree goes first, as its walk still needs the solid blocks and the descriptors freed
    // below.
    cmtreefree(cm);
    for (size_t co = 1; co <= cm->max; co++)
        if (!(cm->cd[co].flags & CD_FREECOL) && cm->cd[co].block != nullptr)
            free(cm->cd[co].block);
    if (cm->cd != cm->cdspace)
        free(cm->cd);
    cm->cd = cm->cdspace;
}

// The highest number in use, not a count: freed colours may leave gaps below it.
color maxcolor(ColorMap *cm)
{
    if (iserr(cm->v))
        return COLORLESS;
    return (color) cm->max;
}

// Takes a number from the free list, else the next unused slot, else grows the table. Growth can
// move the descriptors, so a ColorDesc pointer must not be kept across a call.
color newcolor(ColorMap *cm)
{
    if (iserr(cm->v))
        return COLORLESS;
    color co;
    if (cm->free != 0) {
        co = cm->free;
        // In a freed descriptor, sub is the link to the next free colour.
        cm->free = cm->cd[co].sub;
    } else if (cm->max < cm->ncds - 1) {
        cm->max++;
        co = (color) cm->max;
    } else {
        /* colours are 16-bit: refuse rather than let the numbers wrap */
        if (cm->ncds > (size_t) MAX_COLOR) {
            verr(cm->v, QX_REG_ESPACE);
            return COLORLESS;
        }
        size_t n = cm->ncds * 2;
        // Caps the doubling at MAX_COLOR + 1 entries, enough for the numbers 0 to MAX_COLOR.
        if (n > (size_t) MAX_COLOR + 1)
            n = (size_t) MAX_COLOR + 1;
        ColorDesc *newCd;
        // The first table is embedded in the ColorMap and cannot be passed to realloc, so it is
        // copied out once.
        if (cm->cd == cm->cdspace) {
            newCd = static_cast<ColorDesc *>(malloc(n * sizeof(ColorDesc)));
            if (newCd != nullptr)
                memcpy(newCd, cm->cdspace, cm->ncds * sizeof(ColorDesc));
        } else {
            newCd = static_cast<ColorDesc *>(realloc(cm->cd, n * sizeof(ColorDesc)));
        }
        // A failed realloc keeps the old table valid, and cm->cd still points to it for freecm.
        if (newCd == nullptr) {
            verr(cm->v, QX_REG_ESPACE);
            return COLORLESS;
        }
        cm->cd = newCd;
        cm->ncds = n;
        cm->max++;
        co = (color) cm->max;
    }
    ColorDesc *cd = &cm->cd[co];
    cd->nschrs = 0;
    cd->sub = COLORLESS;
    cd->arcs = nullptr;
    cd->firstchr = 0;
    cd->flags = 0;
    cd->block = nullptr;
    return co;
}

// Gives a colour number back for reuse; its arcs must have been moved or removed already.
void freecolor(ColorMap *cm, color co)
{
    if (co == WHITE)
        return;
    ColorDesc *cd = &cm->cd[co];
    Assert(cd->arcs == nullptr);
    cd->flags = CD_FREECOL;
    if (cd->block != nullptr) {
        free(cd->block);
        cd->block = nullptr;
    }
    // Freeing the top colour also drops free ones directly beneath it, and these must leave the
    // free list, or newcolor could hand out a number twice, from the list and by raising max. With
    // 3, 5 and 6 free in the list 6, 3, 5, freeing 7 lowers max to 4. The head moves from 6 to 3,
    // then 5 is unlinked behind 3.
    if ((size_t) co == cm->max) {
        while (cm->max > WHITE && (cm->cd[cm->max].flags & CD_FREECOL))
            cm->max--;
        while ((size_t) cm->free > cm->max)
            cm->free = cm->cd[cm->free].sub;
        if (cm->free > 0) {
            color pco = cm->free;
            color nco = cm->cd[pco].sub;
            while (nco > 0) {
                if ((size_t) nco > cm->max) {
                    nco = cm->cd[nco].sub;
                    cm->cd[pco].sub = nco;
                } else {
                    pco = nco;
                    nco = cm->cd[pco].sub;
                }
            }
        }
    } else {
        cd->sub = cm->free;
        cm->free = co;
    }
}

// Makes a colour that no map entry refers to. The count of 1 stops newsub from splitting it, and
// CD_PSEUDO keeps it out of rainbow and colorcomplement.
color pseudocolor(ColorMap *cm)
{
    color co = newcolor(cm);
    if (iserr(cm->v))
        return COLORLESS;
    cm->cd[co].nschrs = 1;
    cm->cd[co].flags = CD_PSEUDO;
    return co;
}

// Moves the single character c to the open subcolour of its present colour. When newsub returns
// the same colour, c is alone in it or has been moved before, and map and counts stay as they are.
color subcolor(ColorMap *cm, chr c)
{
    color co = getcolor(cm, c);
    color sco = newsub(cm, co);
    if (iserr(cm->v))
        return COLORLESS;
    if (co == sco)
        return co;
    cm->cd[co].nschrs--;
    if (cm->cd[sco].nschrs == 0)
        cm->cd[sco].firstchr = c;
    cm->cd[sco].nschrs++;
    setcolor(cm, c, sco);
    return sco;
}

// Finds the colours whose characters all lie in the ranges, by comparing the number met with
// nschrs. If colour 4 has 26 characters and the ranges contain all 26, it is whole; with 25 it
// must be split. The map is just read here, so the counts describe the state before subrange
// recolours anything.
bool wholecolors(RegexCompileState *v, const ChrRange *ranges, size_t nranges, WholeColors *out)
{
    ColorMap *cm = v->cm;
    struct ColorCount {
        color co;
        uint64 n;
    };
    SmallArray<ColorCount, 16> counts;
    bool ok = true;
    // Merges a run with the entry just before it; a colour met again later gets another entry, and
    // the sort below brings them together.
    auto count = [&](color co, uint64 n) {
        if (counts.n > 0 && counts.items[counts.n - 1].co == co)
            counts.items[counts.n - 1].n += n;
        else
            ok = ok && counts.push({co, n});
    };
    /* the ranges are disjoint: every character counts once */
    for (size_t r = 0; r < nranges && ok; r++) {
        // 64-bit arithmetic lets f step past the highest 32-bit character and end the loop instead
        // of wrapping.
        uint64 f = ranges[r].from, t = std::min<uint64>(ranges[r].to, CHR_MAX);
        while (f <= t && ok) {
            /* a shared block is of one colour throughout */
            color *b = (f & 255) == 0 && f + 255 <= t ? bottom_of(cm, (chr) f, false) : nullptr;
            if (b != nullptr && is_shared_bottom(cm, b)) {
                count(b[0], 256);
                f += 256;
            } else {
                count(getcolor(cm, (chr) f), 1);
                f++;
            }
        }
    }
    if (!ok) {
        verr(v, QX_REG_ESPACE);
        return false;
    }
    std::sort(counts.items, counts.items + counts.n,
              [](const ColorCount &a, const ColorCount &b) { return a.co < b.co; });
    for (size_t i = 0; i < counts.n;) {
        color co = counts.items[i].co;
        uint64 n = 0;
        for (; i < counts.n && counts.items[i].co == co; i++)
            n += counts.items[i].n;
        // Pushed in ascending order, as the binary search in iswhole requires.
        if (n == cm->cd[co].nschrs && !out->push(co)) {
            verr(v, QX_REG_ESPACE);
            return false;
        }
    }
    return true;
}

// Adds arcs from lp to rp for one range, by blocks where possible. For 300 to 1100, characters 300
// to 511 go one at a time, 512 to 1023 as two blocks, and 1024 to 1100 one at a time again.
void subrange(RegexCompileState *v, chr from, chr to, NfaState *lp, NfaState *rp, const WholeColors *whole)
{
    ColorMap *cm = v->cm;
    auto colourchr = [&](chr c) {
        color co = getcolor(cm, c);
        newarc(v->nfa, ARC_PLAIN, iswhole(whole, co) ? co : subcolor(cm, c), lp, rp);
    };
    /* first the partial block up to a multiple of 256 */
    uint64 f = from, t = to;
    uint64 uf = (f + 255) & ~(uint64) 255;
    // A range inside one block ends here: for 65 to 90, uf drops from 256 to 91 and the later
    // loops do nothing.
    if (uf > t + 1)
        uf = t + 1;
    for (; f < uf && !iserr(v); f++)
        colourchr((chr) f);
    while (f + 255 <= t && !iserr(v)) {
        subblock(v, (chr) f, lp, rp, whole);
        f += 256;
    }
    for (; f <= t && !iserr(v); f++)
        colourchr((chr) f);
}

// Closes the open subcolours after a round of splitting. Arcs made earlier on a parent must still
// match the characters that moved away, so they are either recoloured or given parallels. If
// colour 0 lost some characters to 5, an arc on 0 gets a twin on 5.
void okcolors(NfaGraph *nfa, ColorMap *cm)
{
    for (size_t c = 0; c <= cm->max; c++) {
        color co = (color) c;
        ColorDesc *cd = &cm->cd[co];
        color sco = cd->sub;
        if ((cd->flags & CD_FREECOL) || sco == COLORLESS || sco == co)
            continue;
        ColorDesc *scd = &cm->cd[sco];
        if (cd->nschrs == 0) {
            /* the parent is empty: its arcs change colour */
            cd->sub = COLORLESS;
            scd->sub = COLORLESS;
            while (cd->arcs != nullptr && !comp_poll(cm->v)) {
                NfaArc *a = cd->arcs;
                Assert(a->co == co);
                // Unlinked before co changes, since uncolorchain finds the list through a->co.
                // Removing the head each time is what brings the loop to its end.
                uncolorchain(cm, a);
                a->co = sco;
                colorchain(cm, a);
            }
            if (iserr(cm->v))
                return; /* the compilation is being abandoned */
            freecolor(cm, co);
        } else {
            cd->sub = COLORLESS;
            scd->sub = COLORLESS;
            for (NfaArc *a = cd->arcs; a != nullptr; a = a->colorchain) {
                Assert(a->co == co);
                newarc(nfa, a->type, sco, a->from, a->to);
            }
        }
    }
}

// Puts the arc at the front of the doubly linked list of its colour, so a->co must be set
// beforehand.
void colorchain(ColorMap *cm, NfaArc *a)
{
    ColorDesc *cd = &cm->cd[a->co];
    a->colorchainRev = nullptr;
    if (cd->arcs != nullptr)
        cd->arcs->colorchainRev = a;
    a->colorchain = cd->arcs;
    cd->arcs = a;
}

void uncolorchain(ColorMap *cm, NfaArc *a)
{
    ColorDesc *cd = &cm->cd[a->co];
    NfaArc *aa = a->colorchainRev;
    // No predecessor means the arc heads the list, and the descriptor's pointer has to move on
    // instead.
    if (aa == nullptr) {
        Assert(cd->arcs == a);
        cd->arcs = a->colorchain;
    } else {
        aa->colorchain = a->colorchain;
    }
    if (a->colorchain != nullptr)
        a->colorchain->colorchainRev = aa;
    a->colorchain = nullptr;
    a->colorchainRev = nullptr;
}

// Adds an arc for each real colour except but. Open subcolours are passed over, because okcolors
// later gives them copies of their parents' arcs.
void rainbow(NfaGraph *nfa, ColorMap *cm, int type, color but, NfaState *from, NfaState *to)
{
    for (size_t c = 0; c <= cm->max && !iserr(cm->v); c++) {
        ColorDesc *cd = &cm->cd[c];
        color co = (color) c;
        if (!(cd->flags & (CD_FREECOL | CD_PSEUDO)) && cd->sub != co && co != but)
            newarc(nfa, type, co, from, to);
    }
}

// Adds arcs for the real colours on which state of has no plain arc. Unlike rainbow it does not
// pass over open subcolours, so those are judged by their own arcs.
void colorcomplement(NfaGraph *nfa, ColorMap *cm, int type, NfaState *of, NfaState *from, NfaState *to)
{
    for (size_t c = 0; c <= cm->max && !iserr(cm->v); c++) {
        ColorDesc *cd = &cm->cd[c];
        color co = (color) c;
        if (!(cd->flags & (CD_FREECOL | CD_PSEUDO)) && findarc(of, ARC_PLAIN, co) == nullptr)
            newarc(nfa, type, co, from, to);
    }
}

} // namespace regex_internal
