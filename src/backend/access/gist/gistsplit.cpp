/*
 * GiST page split: divides the tuples meant for one page into groups that
 * each fit on a page, column by column. The first column's picksplit
 * procedure proposes the division; later columns only place the entries the
 * earlier ones leave open, and null keys are kept apart from the others.
 */
#include "corvex.h"

#include "access/gist_private.h"
#include "utils/rel.h"

#include <cstring>

namespace {

// State of one split, handed down through the column levels. splitVector holds the two offset
// lists and the unions of the column being split; the arrays hold each side's union key per
// column, from which gistSplit forms the tuple of each group. A null flag that is false before a
// column's picksplit runs means that earlier columns have already settled entries on that side.
struct GistColumnSplit {
    GistSplitVector splitVector;
    Datum spl_lattr[GIST_MAX_COLUMNS];
    bool spl_lisnull[GIST_MAX_COLUMNS];
    Datum spl_rattr[GIST_MAX_COLUMNS];
    bool spl_risnull[GIST_MAX_COLUMNS];
    bool *spl_dontcare; /* entries free to go either way for the column just split; null when none */
};

/* Offsets of null keys of the split in progress: read before the next split of the process starts. */
OffsetNumber nullOffsets[2048];

void gistSplitByKey(Relation r, Page page, IndexTuple *itup, int len, GistState *giststate, GistColumnSplit *v,
                    GistKeyVector *entryvec, int attno);

// Builds one side's unions, starting at column startkey, from the entries not flagged in dontcare.
// Offsets and dontcare slots count from 1 while itvec counts from 0: offset 3 is checked in
// dontcare[3] and read from itvec[2].
void gistunionsubkeyvec(GistState *giststate, IndexTuple *itvec, OffsetNumber *entries, int len, int startkey,
                        const bool *dontcare, Datum *attr, bool *isnull)
{
    auto *cleanedItVec = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (len > 0 ? len : 1)));
    int n = 0;
    for (int i = 0; i < len; i++) {
        // A flagged entry may still end up on the other side, so including it would widen a union
        // it might not belong to.
        if (dontcare != nullptr && dontcare[entries[i]])
            continue;
        cleanedItVec[n++] = itvec[entries[i] - 1];
    }
    gistMakeUnionItVec(giststate, cleanedItVec, n, startkey, attr, isnull);
    pfree(cleanedItVec);
}

// Refreshes both sides from column attno on. While spl_dontcare is set, just the settled entries
// count; callers reset it to null once all entries have a place, so that the unions cover them
// all.
void gistunionsubkey(GistState *giststate, IndexTuple *itvec, GistColumnSplit *spl, int attno)
{
    gistunionsubkeyvec(giststate, itvec, spl->splitVector.spl_left, spl->splitVector.spl_nleft, attno,
                       spl->spl_dontcare, spl->spl_lattr, spl->spl_lisnull);
    gistunionsubkeyvec(giststate, itvec, spl->splitVector.spl_right, spl->splitVector.spl_nright, attno,
                       spl->spl_dontcare, spl->spl_rattr, spl->spl_risnull);
}

/* Marks entries with zero penalty towards the other side; returns how many. */
int gistfindgroup(Relation r, GistState *giststate, GistKeyEntry *valvec, GistColumnSplit *spl, int attno)
{
    GistKeyEntry entry;
    int NumDontCare = 0;

    // Offsets start at 1, hence the extra slot. The size must be taken before cleanupOffsets
    // shortens the lists, because flags are looked up by original offset.
    spl->spl_dontcare = static_cast<bool *>(
        palloc0(sizeof(bool) * (spl->splitVector.spl_nleft + spl->splitVector.spl_nright + 1)));

    // Left entries are measured against the right union, and below the right entries against the
    // left one. Keys are passed as not null because picksplit runs only when the column has no
    // null in this set.
    gistentryinit(entry, spl->splitVector.spl_rdatum, r, nullptr, 0, false);
    for (int i = 0; i < spl->splitVector.spl_nleft; i++) {
        int j = spl->splitVector.spl_left[i];
        float penalty = gistpenalty(giststate, attno, &entry, false, &valvec[j], false);
        if (penalty == 0.0f) {
            spl->spl_dontcare[j] = true;
            NumDontCare++;
        }
    }
    gistentryinit(entry, spl->splitVector.spl_ldatum, r, nullptr, 0, false);
    for (int i = 0; i < spl->splitVector.spl_nright; i++) {
        int j = spl->splitVector.spl_right[i];
        float penalty = gistpenalty(giststate, attno, &entry, false, &valvec[j], false);
        if (penalty == 0.0f) {
            spl->spl_dontcare[j] = true;
            NumDontCare++;
        }
    }
    return NumDontCare;
}

/* Drops flagged offsets from a list, except the last one left to keep it non-empty. */
void cleanupOffsets(OffsetNumber *a, int *len, bool *dontcare, int *NumDontCare)
{
    // Counts the entries that would remain, while the list is compacted in place. With 2, 5, 7 all
    // flagged, 2 and 5 are dropped, curlen reaches 1, and 7 stays as the single entry.
    int curlen = *len;
    OffsetNumber *curwpos = a;
    for (int i = 0; i < *len; i++) {
        if (!dontcare[a[i]]) {
            *curwpos = a[i];
            curwpos++;
        } else if (curlen == 1) {
            // The entry is settled now, so flag and count must change together: a flag left set
            // would make gistSplitByKey hand the entry to the next column as well and list it
            // twice.
            dontcare[a[i]] = false;
            (*NumDontCare)--;
            *curwpos = a[i];
            curwpos++;
        } else {
            curlen--;
        }
    }
    *len = curlen;
}

// Appends one entry to the side whose unions it enlarges less, trying columns from attno on. The
// unions of those columns must be current, and the chosen list needs a free slot because it isn't
// grown here. The unions are not updated, so the caller recomputes them.
void placeOne(Relation r, GistState *giststate, GistColumnSplit *col, IndexTuple itup, OffsetNumber off, int attno)
{
    GistKeyEntry identry[GIST_MAX_COLUMNS];
    bool isnull[GIST_MAX_COLUMNS];
    bool toLeft = true;
    GistSplitVector *v = &col->splitVector;

    gistDeCompressAtt(giststate, r, itup, nullptr, 0, identry, isnull);

    for (; attno < giststate->tupdesc->natts; attno++) {
        GistKeyEntry entry;
        gistentryinit(entry, col->spl_lattr[attno], r, nullptr, 0, false);
        float lpenalty = gistpenalty(giststate, attno, &entry, col->spl_lisnull[attno], identry + attno,
                                     isnull[attno]);
        gistentryinit(entry, col->spl_rattr[attno], r, nullptr, 0, false);
        float rpenalty = gistpenalty(giststate, attno, &entry, col->spl_risnull[attno], identry + attno,
                                     isnull[attno]);
        // The first column with unequal penalties decides. With 0 and 0 in one column, then 2 and
        // 5 in the next, the entry goes left and later columns are not examined; a tie throughout
        // also goes left.
        if (lpenalty != rpenalty) {
            if (lpenalty > rpenalty)
                toLeft = false;
            break;
        }
    }
    if (toLeft)
        v->spl_left[v->spl_nleft++] = off;
    else
        v->spl_right[v->spl_nright++] = off;
}

void swapVar(auto &a, auto &b)
{
    auto tmp = a;
    a = b;
    b = tmp;
}

// Matches a new division to sides that earlier columns have begun to fill. sv brings the new
// groups and their unions; oldL and oldR count only where the matching exists flag is set, and at
// least one must be. The groups are swapped if that fits better, then the old unions are merged
// in.
void supportSecondarySplit(Relation r, GistState *giststate, int attno, GistSplitVector *sv, Datum oldL,
                           Datum oldR)
{
    bool leaveOnLeft = true;
    GistKeyEntry leftop, rightop, entryL, entryR;

    gistentryinit(entryL, oldL, r, nullptr, 0, false);
    gistentryinit(entryR, oldR, r, nullptr, 0, false);
    gistentryinit(leftop, sv->spl_ldatum, r, nullptr, 0, false);
    gistentryinit(rightop, sv->spl_rdatum, r, nullptr, 0, false);

    if (sv->spl_ldatum_exists && sv->spl_rdatum_exists) {
        // Compares keeping the groups in place with crossing them over. Costs of 1 + 1 against 0 +
        // 3 give 2 against 3, so they stay; equal sums stay too.
        float penalty1 = gistpenalty(giststate, attno, &entryL, false, &leftop, false) +
                         gistpenalty(giststate, attno, &entryR, false, &rightop, false);
        float penalty2 = gistpenalty(giststate, attno, &entryL, false, &rightop, false) +
                         gistpenalty(giststate, attno, &entryR, false, &leftop, false);
        if (penalty1 > penalty2)
            leaveOnLeft = false;
    } else {
        // With one old union there is no pair to compare, so the question is which new group suits
        // that side better.
        GistKeyEntry *entry1 = sv->spl_ldatum_exists ? &entryL : &entryR;
        float penalty1 = gistpenalty(giststate, attno, entry1, false, &leftop, false);
        float penalty2 = gistpenalty(giststate, attno, entry1, false, &rightop, false);
        // If only the right union exists and the penalties are 1 for the left group and 4 for the
        // right, leaveOnLeft becomes false and the swap brings the cheaper group to the right. On
        // a tie the right group joins the existing side.
        if (penalty1 < penalty2)
            leaveOnLeft = sv->spl_ldatum_exists;
        else
            leaveOnLeft = sv->spl_rdatum_exists;
    }

    if (!leaveOnLeft) {
        // Lists, counts and unions move together. The exists flags stay put, since they describe
        // the old sides and not the new groups.
        swapVar(sv->spl_left, sv->spl_right);
        swapVar(sv->spl_nleft, sv->spl_nright);
        swapVar(sv->spl_ldatum, sv->spl_rdatum);
        // Both entries were built from the datums before the swap; without this the merge below
        // would combine each old union with the wrong group.
        gistentryinit(leftop, sv->spl_ldatum, r, nullptr, 0, false);
        gistentryinit(rightop, sv->spl_rdatum, r, nullptr, 0, false);
    }

    bool isnull;
    if (sv->spl_ldatum_exists)
        gistMakeUnionKey(giststate, attno, &leftop, false, &entryL, false, &sv->spl_ldatum, &isnull);
    if (sv->spl_rdatum_exists)
        gistMakeUnionKey(giststate, attno, &rightop, false, &entryR, false, &sv->spl_rdatum, &isnull);
    // Cleared flags mean that the old unions have been taken in, the same sign gistUserPicksplit
    // looks for after calling a picksplit procedure.
    sv->spl_ldatum_exists = sv->spl_rdatum_exists = false;
}

// Union of the entries from "from" up to, but not including, "to".
Datum unionOfRange(GistState *giststate, GistKeyVector *entryvec, int attno, int from, int to)
{
    int n = to - from;
    auto *evec = static_cast<GistKeyVector *>(palloc(sizeof(GistKeyEntry) * (n + 2) + GistKeyVectorHeaderSize));
    memcpy(evec->vector, entryvec->vector + from, sizeof(GistKeyEntry) * n);
    evec->n = n;
    // A lone key is passed twice so that the union procedure still gets two entries; the n + 2
    // slots allocated above leave room for the copy.
    if (n == 1) {
        evec->n = 2;
        evec->vector[1] = evec->vector[0];
    }
    int nbytes;
    return FunctionCall2Coll(&giststate->unionFn[attno], giststate->supportCollation[attno],
                             PointerGetDatum(evec), PointerGetDatum(&nbytes));
}

// Fallback that divides by position alone, ignoring key values. Slot 0 of the vector is unused, so
// n = 6 means offsets 1 to 5: 5 / 2 = 2 puts 1 and 2 left, and 3 to 5 right. Two or more entries
// leave neither side empty.
void genericPickSplit(GistState *giststate, GistKeyVector *entryvec, GistSplitVector *v, int attno)
{
    int maxoff = entryvec->n - 1;
    int nbytes = (maxoff + 2) * int(sizeof(OffsetNumber));
    v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
    v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));
    v->spl_nleft = v->spl_nright = 0;
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        if (i <= (maxoff - FirstOffsetNumber + 1) / 2)
            v->spl_left[v->spl_nleft++] = i;
        else
            v->spl_right[v->spl_nright++] = i;
    }
    // Taking the unions by range works because each side is one unbroken run of offsets.
    v->spl_ldatum = unionOfRange(giststate, entryvec, attno, FirstOffsetNumber, FirstOffsetNumber + v->spl_nleft);
    v->spl_rdatum = unionOfRange(giststate, entryvec, attno, FirstOffsetNumber + v->spl_nleft,
                                 FirstOffsetNumber + v->spl_nleft + v->spl_nright);
}

/* Runs the column's picksplit; true when the next column should refine the result. */
bool gistUserPicksplit(Relation r, GistKeyVector *entryvec, int attno, GistColumnSplit *v, IndexTuple *itup,
                       GistState *giststate)
{
    GistSplitVector *sv = &v->splitVector;

    // Tells the procedure which sides already have entries and what their unions are. For the
    // first column both flags are false, since gistSplit starts with all null flags true.
    sv->spl_ldatum_exists = !v->spl_lisnull[attno];
    sv->spl_rdatum_exists = !v->spl_risnull[attno];
    sv->spl_ldatum = v->spl_lattr[attno];
    sv->spl_rdatum = v->spl_rattr[attno];

    FunctionCall2Coll(&giststate->picksplitFn[attno], giststate->supportCollation[attno], PointerGetDatum(entryvec),
                      PointerGetDatum(sv));

    // A one-sided result divides nothing: gistSplit would recurse on the same tuples. The message
    // is only DEBUG1, so the split carries on with the fallback.
    if (sv->spl_nleft == 0 || sv->spl_nright == 0) {
        ereport(DEBUG1, (errcode(ERRCODE_INTERNAL_ERROR),
                         errmsg("picksplit method for column %d of index \"%s\" failed", attno + 1,
                                RelationGetRelationName(r)),
                         errhint("The index is not optimal. To optimize it, contact a developer, or try to use the "
                                 "column as the second one in the CREATE INDEX command.")));
        // The procedure may have changed these fields, and the merge after the fallback depends on
        // them.
        sv->spl_ldatum_exists = !v->spl_lisnull[attno];
        sv->spl_rdatum_exists = !v->spl_risnull[attno];
        sv->spl_ldatum = v->spl_lattr[attno];
        sv->spl_rdatum = v->spl_rattr[attno];
        genericPickSplit(giststate, entryvec, sv, attno);
        if (sv->spl_ldatum_exists || sv->spl_rdatum_exists)
            supportSecondarySplit(r, giststate, attno, sv, v->spl_lattr[attno], v->spl_rattr[attno]);
    } else {
        /* Some procedures leave the invalid offset 0 for the last entry. */
        if (sv->spl_left[sv->spl_nleft - 1] == InvalidOffsetNumber)
            sv->spl_left[sv->spl_nleft - 1] = OffsetNumber(entryvec->n - 1);
        if (sv->spl_right[sv->spl_nright - 1] == InvalidOffsetNumber)
            sv->spl_right[sv->spl_nright - 1] = OffsetNumber(entryvec->n - 1);
        // A flag still set shows that the procedure ignored the old unions, so its groups may sit
        // on the wrong sides and its unions lack the earlier entries.
        if (sv->spl_ldatum_exists || sv->spl_rdatum_exists) {
            elog(LOG, "picksplit method for column %d of index \"%s\" doesn't support secondary split", attno + 1,
                 RelationGetRelationName(r));
            supportSecondarySplit(r, giststate, attno, sv, v->spl_lattr[attno], v->spl_rattr[attno]);
        }
    }

    // Copied back only here, because supportSecondarySplit may have swapped the sides and widened
    // the unions.
    v->spl_lattr[attno] = sv->spl_ldatum;
    v->spl_rattr[attno] = sv->spl_rdatum;
    v->spl_lisnull[attno] = false;
    v->spl_risnull[attno] = false;
    v->spl_dontcare = nullptr;

    if (giststate->tupdesc->natts == 1 || attno == giststate->tupdesc->natts - 1)
        return false;

    // Equal unions mean this column doesn't tell the sides apart. spl_dontcare is still null,
    // which gistSplitByKey takes as the order to redo the whole division by the next column.
    if (gistKeyIsEQ(giststate, attno, sv->spl_ldatum, sv->spl_rdatum))
        return true;

    int NumDontCare = gistfindgroup(r, giststate, entryvec->vector, v, attno);
    if (NumDontCare > 0) {
        // Keeping a last entry can lower NumDontCare, so it is tested again below. With left {1},
        // right {2, 3} and only 1 flagged, entry 1 is kept and the count falls to 0.
        cleanupOffsets(sv->spl_left, &sv->spl_nleft, v->spl_dontcare, &NumDontCare);
        cleanupOffsets(sv->spl_right, &sv->spl_nright, v->spl_dontcare, &NumDontCare);
        // Covers the settled entries only. placeOne measures against these unions, and the next
        // column's picksplit receives them as the existing sides.
        gistunionsubkey(giststate, itup, v, attno + 1);
        // A single entry can't be divided further, so penalties in the later columns place it
        // directly.
        if (NumDontCare == 1) {
            OffsetNumber toMove;
            for (toMove = FirstOffsetNumber; toMove < entryvec->n; toMove++)
                if (v->spl_dontcare[toMove])
                    break;
            placeOne(r, giststate, v, itup[toMove - 1], toMove, attno + 1);
            // Must be reset before the next call, or the entry just placed would still be left out
            // of the unions.
            v->spl_dontcare = nullptr;
            gistunionsubkey(giststate, itup, v, attno + 1);
            return false;
        }
        // Two or more open entries go on to the next column. At zero all entries are settled and
        // the unions above are already complete.
        return NumDontCare > 0;
    }
    // Nothing is left open, but picksplit handled just this column, so the unions of the later
    // ones still have to be built.
    v->spl_dontcare = nullptr;
    gistunionsubkey(giststate, itup, v, attno + 1);
    return false;
}

// Used when the last column is null in all tuples and offers nothing to compare. Lower offsets go
// right: for len = 10, 1 to 4 go right and 5 to 10 left.
void gistSplitHalf(GistSplitVector *v, int len)
{
    v->spl_nright = v->spl_nleft = 0;
    v->spl_left = static_cast<OffsetNumber *>(palloc(len * sizeof(OffsetNumber)));
    v->spl_right = static_cast<OffsetNumber *>(palloc(len * sizeof(OffsetNumber)));
    for (int i = 1; i <= len; i++) {
        if (i < len / 2)
            v->spl_right[v->spl_nright++] = OffsetNumber(i);
        else
            v->spl_left[v->spl_nleft++] = OffsetNumber(i);
    }
}

// Divides itup by column attno and, where needed, by the following ones. The resulting lists hold
// offsets into the itup passed at this level. entryvec needs len + 1 slots and is refilled at each
// level, so its contents don't survive the recursive call.
void gistSplitByKey(Relation r, Page page, IndexTuple *itup, int len, GistState *giststate, GistColumnSplit *v,
                    GistKeyVector *entryvec, int attno)
{
    GistSplitVector *sv = &v->splitVector;
    int offNullTuples = 0;

    for (int i = 1; i <= len; i++) {
        bool IsNull;
        Datum datum = index_getattr(itup[i - 1], attno + 1, giststate->tupdesc, &IsNull);
        gistdentryinit(giststate, attno, &(entryvec->vector[i]), datum, r, page, OffsetNumber(i), false, IsNull);
        if (IsNull)
            nullOffsets[offNullTuples++] = OffsetNumber(i);
    }

    // A column of nulls can't separate anything, so the next one takes over with the full set.
    if (offNullTuples == len) {
        v->spl_risnull[attno] = v->spl_lisnull[attno] = true;
        if (attno + 1 < giststate->tupdesc->natts)
            gistSplitByKey(r, page, itup, len, giststate, v, entryvec, attno + 1);
        else
            gistSplitHalf(sv, len);
    } else if (offNullTuples > 0) {
        /* Nulls right, the others left. */
        sv->spl_right = static_cast<OffsetNumber *>(palloc(offNullTuples * sizeof(OffsetNumber)));
        // Copied out because the array is shared and the next split overwrites it.
        memcpy(sv->spl_right, nullOffsets, offNullTuples * sizeof(OffsetNumber));
        sv->spl_nright = offNullTuples;
        v->spl_risnull[attno] = true;
        sv->spl_left = static_cast<OffsetNumber *>(palloc((len - offNullTuples) * sizeof(OffsetNumber)));
        sv->spl_nleft = 0;
        int j = 0;
        // nullOffsets is in ascending order, so one cursor is enough: for len = 5 and nulls at 2
        // and 4, the left side gets 1, 3, 5.
        for (int i = 1; i <= len; i++) {
            if (j < offNullTuples && nullOffsets[j] == OffsetNumber(i))
                j++;
            else
                sv->spl_left[sv->spl_nleft++] = OffsetNumber(i);
        }
        v->spl_dontcare = nullptr;
        // No further column is consulted after a null split, so this also fills the unions of the
        // later columns.
        gistunionsubkey(giststate, itup, v, attno);
    } else {
        // Counts the unused slot 0, and is set per level because a recursive call may work on
        // fewer tuples.
        entryvec->n = len + 1;
        if (gistUserPicksplit(r, entryvec, attno, v, itup, giststate) && attno + 1 < giststate->tupdesc->natts) {
            if (v->spl_dontcare == nullptr) {
                /* Equal unions: the next column decides everything. */
                gistSplitByKey(r, page, itup, len, giststate, v, entryvec, attno + 1);
            } else {
                auto *newitup = static_cast<IndexTuple *>(palloc((len + 1) * sizeof(IndexTuple)));
                // Translates offsets in the reduced set back to this level. If 3, 5 and 8 are
                // open, map holds 3, 5, 8, and offset 2 from the recursive call means map[1] = 5.
                auto *map = static_cast<OffsetNumber *>(palloc((len + 1) * sizeof(OffsetNumber)));
                int newlen = 0;
                GistSplitVector backupSplit = *sv;
                for (int i = 0; i < len; i++) {
                    if (v->spl_dontcare[i + 1]) {
                        newitup[newlen] = itup[i];
                        map[newlen] = OffsetNumber(i + 1);
                        newlen++;
                    }
                }
                // The recursive call overwrites *sv, so the settled lists are saved first. Room
                // for len entries on each side allows the open ones to be appended wherever they
                // go.
                backupSplit.spl_left = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * len));
                memcpy(backupSplit.spl_left, sv->spl_left, sizeof(OffsetNumber) * sv->spl_nleft);
                backupSplit.spl_right = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * len));
                memcpy(backupSplit.spl_right, sv->spl_right, sizeof(OffsetNumber) * sv->spl_nright);

                gistSplitByKey(r, page, newitup, newlen, giststate, v, entryvec, attno + 1);

                for (int j = 0; j < sv->spl_nleft; j++)
                    backupSplit.spl_left[backupSplit.spl_nleft++] = map[sv->spl_left[j] - 1];
                for (int j = 0; j < sv->spl_nright; j++)
                    backupSplit.spl_right[backupSplit.spl_nright++] = map[sv->spl_right[j] - 1];
                *sv = backupSplit;
                // Both sides may have gained entries, so the unions are rebuilt over the full itup
                // from this column on, replacing those made from the reduced set.
                v->spl_dontcare = nullptr;
                gistunionsubkey(giststate, itup, v, attno);
            }
        }
    }
}

} // namespace

// Returns a linked list of groups, left ones first, each with its tuples, their total size and a
// tuple formed from its unions. A side that still doesn't fit on a page is split again from the
// first column, with fresh state.
GistSplitPage *gistSplit(Relation r, Page page, IndexTuple *itup, int len, GistState *giststate)
{
    /*
     * One tuple that fits on no page would be split again and again: refuse
     * it before any page changes.
     */
    if (len == 1) {
        Size space = IndexTupleSize(itup[0]) + sizeof(ItemIdData);
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row size %zu exceeds maximum %zu for index \"%s\"", space, GiSTPageSize,
                               RelationGetRelationName(r))));
    }

    GistColumnSplit v;
    memset(&v, 0, sizeof(v));
    auto *entryvec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + (len + 1) * sizeof(GistKeyEntry)));
    entryvec->n = len + 1;
    // True on both sides means that no entries are settled yet; gistUserPicksplit relies on this
    // to tell a first division from a secondary one.
    for (int i = 0; i < GIST_MAX_COLUMNS; i++)
        v.spl_lisnull[i] = v.spl_risnull[i] = true;

    gistSplitByKey(r, page, itup, len, giststate, &v, entryvec, 0);

    auto *lvectup = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (len + 1)));
    auto *rvectup = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (len + 1)));
    for (int i = 0; i < v.splitVector.spl_nleft; i++)
        lvectup[i] = itup[v.splitVector.spl_left[i] - 1];
    for (int i = 0; i < v.splitVector.spl_nright; i++)
        rvectup[i] = itup[v.splitVector.spl_right[i] - 1];

    GistSplitPage *res;
    GistSplitPage *rootsplit;
    // The right side is finished first so that the left groups can then be put in front of it.
    if (!gistfitpage(rvectup, v.splitVector.spl_nright)) {
        res = gistSplit(r, page, rvectup, v.splitVector.spl_nright, giststate);
    } else {
        res = static_cast<GistSplitPage *>(palloc0(sizeof(GistSplitPage)));
        res->list = rvectup;
        res->num = v.splitVector.spl_nright;
        res->lenlist = 0;
        // Sums tuple sizes only; the item pointers are not included.
        for (int i = 0; i < res->num; i++)
            res->lenlist += int(IndexTupleSize(rvectup[i]));
        res->itup = gistFormTuple(giststate, r, v.spl_rattr, v.spl_risnull, false);
    }

    if (!gistfitpage(lvectup, v.splitVector.spl_nleft)) {
        rootsplit = gistSplit(r, page, lvectup, v.splitVector.spl_nleft, giststate);
        // The recursive call may return several groups, so the right-hand chain is attached after
        // the last of them, which keeps the left-to-right order.
        GistSplitPage *last = rootsplit;
        while (last->next != nullptr)
            last = last->next;
        last->next = res;
        res = rootsplit;
    } else {
        rootsplit = static_cast<GistSplitPage *>(palloc0(sizeof(GistSplitPage)));
        rootsplit->list = lvectup;
        rootsplit->num = v.splitVector.spl_nleft;
        rootsplit->lenlist = 0;
        for (int i = 0; i < rootsplit->num; i++)
            rootsplit->lenlist += int(IndexTupleSize(lvectup[i]));
        rootsplit->itup = gistFormTuple(giststate, r, v.spl_lattr, v.spl_lisnull, false);
        rootsplit->next = res;
        res = rootsplit;
    }
    return res;
}
