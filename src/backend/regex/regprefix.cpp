/*
 * The regular-expression engine's fixed-prefix extraction: the literal text
 * every match begins with, read off the root node's compact NFA, for the
 * planner's estimates and index ranges.
 */
#include "corvex.h"

#include "regex/regguts.h"

#include <cstdlib>

using namespace regex_internal;

namespace {

int findprefix(CompactNfa *cnfa, ColorMap *cm, chr *string, size_t *slength)
{
    /* the pre state must lead, by begin colours only, to one state */
    int st = -1;
    for (CompactArc *ca = cnfa->states[cnfa->pre]; ca->co != COLORLESS; ca++) {
        if (ca->co != cnfa->bos[0] && ca->co != cnfa->bos[1])
            return QX_REG_NOMATCH;
        if (st == -1)
            st = ca->to;
        else if (st != ca->to)
            return QX_REG_NOMATCH;
    }
    if (st == -1)
        return QX_REG_NOMATCH;

    int nextst;
    do {
        color thiscolor = COLORLESS;
        nextst = -1;
        for (CompactArc *ca = cnfa->states[st]; ca->co != COLORLESS; ca++) {
            if (ca->co == cnfa->bos[0] || ca->co == cnfa->bos[1])
                continue;
            /*
             * An end colour stops the walk, and so does a lookahead
             * constraint: the path through it is another way on, whose
             * characters the walk does not follow.
             */
            if (ca->co == cnfa->eos[0] || ca->co == cnfa->eos[1] || ca->co >= cnfa->ncolors) {
                thiscolor = COLORLESS;
                nextst = -1;
                break;
            }
            if (thiscolor == COLORLESS) {
                thiscolor = ca->co;
                nextst = ca->to;
            } else if (thiscolor == ca->co) {
                nextst = -1; /* the same colour, another state: no unique next */
            } else {
                thiscolor = COLORLESS;
                nextst = -1;
                break;
            }
        }
        if (thiscolor == COLORLESS)
            break;
        if (cm->cd[thiscolor].nschrs != 1)
            break;
        chr c = cm->cd[thiscolor].firstchr;
        if (getcolor(cm, c) != thiscolor)
            break;
        if (*slength >= (size_t) cnfa->nstates) /* a cycle the walk cannot leave */
            break;
        string[(*slength)++] = c;
        if (nextst != -1)
            st = nextst;
    } while (nextst != -1);

    /* exact when the walk ended where only end colours lead to post */
    nextst = -1;
    for (CompactArc *ca = cnfa->states[st]; ca->co != COLORLESS; ca++) {
        if (ca->co == cnfa->eos[0] || ca->co == cnfa->eos[1]) {
            if (nextst == -1)
                nextst = ca->to;
            else if (nextst != ca->to) {
                nextst = -1;
                break;
            }
        } else {
            nextst = -1;
            break;
        }
    }
    if (nextst == cnfa->post)
        return QX_REG_EXACT;
    return *slength > 0 ? QX_REG_PREFIX : QX_REG_NOMATCH;
}

} // namespace

int qx_regprefix(CompiledRegex *re, qx_wchar **string, size_t *slength)
{
    if (string == nullptr || slength == nullptr)
        return QX_REG_INVARG;
    *string = nullptr;
    *slength = 0;
    if (re == nullptr || re->magic != QX_REMAGIC)
        return QX_REG_INVARG;
    if (re->re_csize != sizeof(chr))
        return QX_REG_MIXED;
    qx_set_regex_collation(re->re_collation);
    RegexProgram *g = re->re_guts;
    if (g->info & QX_REG_UIMPOSSIBLE)
        return QX_REG_NOMATCH;
    CompactNfa *cnfa = &g->tree->cnfa;
    /* a walk never revisits a state */
    *string = static_cast<chr *>(malloc((size_t) cnfa->nstates * sizeof(chr)));
    if (*string == nullptr)
        return QX_REG_ESPACE;
    int st = findprefix(cnfa, &g->cmap, *string, slength);
    if (st != QX_REG_PREFIX && st != QX_REG_EXACT) {
        free(*string);
        *string = nullptr;
        *slength = 0;
    }
    return st;
}
