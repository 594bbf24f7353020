/*
 * GiST helpers shared by insertion, split, build, scans and vacuum: the
 * working state, calls of the support procedures (compress, decompress,
 * union, penalty, equal), the choice of subtree, page space tests, page
 * initialisation, checks and allocation, options, and the fake log
 * positions of indexes that write no WAL.
 */
#include "corvex.h"

#include "access/gist_private.h"
#include "access/genam.h"
#include "access/reloptions.h"
#include "access/xlog.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "utils/memutils.h"

#include <cmath>
#include <cstring>

// The context becomes a child of the current one, so it goes away with its parent if the caller
// does not delete it first.
MemoryContext createTempGistContext()
{
    return AllocSetContextCreate(CurrentMemoryContext, "GiST temporary context", ALLOCSET_DEFAULT_SIZES);
}

// Builds the state inside a context of its own, so that freeGISTstate can release the state and
// all copied procedure records with a single delete. The tuple descriptor is borrowed from the
// index, not copied, so the index must stay open as long as the state is in use.
GistState *initGISTstate(Relation index)
{
    int natts = RelationGetDescr(index)->natts;
    // The column arrays here and in the functions below have GIST_MAX_COLUMNS entries and are
    // indexed without further checks, so this test guards them all.
    if (natts > GIST_MAX_COLUMNS)
        elog(ERROR, "numberOfAttributes %d > %d", natts, GIST_MAX_COLUMNS);

    MemoryContext scanCxt = AllocSetContextCreate(CurrentMemoryContext, "GiST scan context", ALLOCSET_DEFAULT_SIZES);
    MemoryContext oldCxt = MemoryContextSwitchTo(scanCxt);
    GistState *giststate = static_cast<GistState *>(palloc0(sizeof(GistState)));
    giststate->scanCxt = scanCxt;
    // Both contexts start out as the same one. A caller that wants to reset tempCxt after each
    // tuple must first install a separate context there, because resetting this one would free the
    // state itself.
    giststate->tempCxt = scanCxt;
    giststate->tupdesc = RelationGetDescr(index);

    for (int i = 0; i < natts; i++) {
        // Support procedures are numbered by column from 1, the arrays from 0, hence i + 1. The
        // copies get scanCxt as their memory context and thus share the lifetime of the state.
        fmgr_info_copy(&giststate->consistentFn[i], index_getprocinfo(index, i + 1, GIST_CONSISTENT_PROC), scanCxt);
        fmgr_info_copy(&giststate->unionFn[i], index_getprocinfo(index, i + 1, GIST_UNION_PROC), scanCxt);
        fmgr_info_copy(&giststate->compressFn[i], index_getprocinfo(index, i + 1, GIST_COMPRESS_PROC), scanCxt);
        fmgr_info_copy(&giststate->decompressFn[i], index_getprocinfo(index, i + 1, GIST_DECOMPRESS_PROC), scanCxt);
        fmgr_info_copy(&giststate->penaltyFn[i], index_getprocinfo(index, i + 1, GIST_PENALTY_PROC), scanCxt);
        fmgr_info_copy(&giststate->picksplitFn[i], index_getprocinfo(index, i + 1, GIST_PICKSPLIT_PROC), scanCxt);
        fmgr_info_copy(&giststate->equalFn[i], index_getprocinfo(index, i + 1, GIST_EQUAL_PROC), scanCxt);
        /* The distance procedure is optional: without it the entry keeps object identifier 0. */
        if (index_getprocid(index, i + 1, GIST_DISTANCE_PROC) != InvalidOid)
            fmgr_info_copy(&giststate->distanceFn[i], index_getprocinfo(index, i + 1, GIST_DISTANCE_PROC),
                           scanCxt);
        else
            giststate->distanceFn[i].function_oid = InvalidOid;
        Oid coll = index->rd_indcollation[i];
        // A column without a collation still gets a valid one, since a support procedure may use
        // collation-dependent operations inside.
        giststate->supportCollation[i] = OidIsValid(coll) ? coll : DEFAULT_COLLATION_OID;
    }
    MemoryContextSwitchTo(oldCxt);
    return giststate;
}

void freeGISTstate(GistState *giststate)
{
    /* The state lives in its own scan context. */
    MemoryContextDelete(giststate->scanCxt);
}

// Turns a stored key into the form the other support procedures work on and leaves it in *e. A
// null never reaches the decompress procedure: the entry then holds a zero datum, and the caller's
// null flag alone tells it from a real key.
void gistdentryinit(GistState *giststate, int nkey, GistKeyEntry *e, Datum k, Relation r, Page pg,
                    OffsetNumber o, bool l, bool isNull)
{
    if (isNull) {
        gistentryinit(*e, Datum(0), r, pg, o, l);
        return;
    }
    gistentryinit(*e, k, r, pg, o, l);
    auto *dep = reinterpret_cast<GistKeyEntry *>(DatumGetPointer(FunctionCall1Coll(
        &giststate->decompressFn[nkey], giststate->supportCollation[nkey], PointerGetDatum(e))));
    // The procedure may hand back the entry it was given, which is then already complete.
    // Otherwise its fields are copied, so callers can keep using their own *e.
    if (dep != e)
        gistentryinit(*e, dep->key, dep->rel, dep->page, dep->offset, dep->leafkey);
}

// The reverse of gistdentryinit: produces the form to be stored. The flag l tells the compress
// procedure whether the key is a leaf value or a union for an inner tuple, which may be stored
// differently.
void gistcentryinit(GistState *giststate, int nkey, GistKeyEntry *e, Datum k, Relation r, Page pg,
                    OffsetNumber o, bool l, bool isNull)
{
    if (isNull) {
        gistentryinit(*e, Datum(0), r, pg, o, l);
        return;
    }
    gistentryinit(*e, k, r, pg, o, l);
    auto *cep = reinterpret_cast<GistKeyEntry *>(DatumGetPointer(FunctionCall1Coll(
        &giststate->compressFn[nkey], giststate->supportCollation[nkey], PointerGetDatum(e))));
    if (cep != e)
        gistentryinit(*e, cep->key, cep->rel, cep->page, cep->offset, cep->leafkey);
}

// Fills attdata and isnull for every index column, so both arrays need room for that many entries.
// The entries are marked as non-leaf keys whatever page the tuple came from.
void gistDeCompressAtt(GistState *giststate, Relation r, IndexTuple tuple, Page p, OffsetNumber o,
                       GistKeyEntry *attdata, bool *isnull)
{
    for (int i = 0; i < r->rd_att->natts; i++) {
        Datum datum = index_getattr(tuple, i + 1, giststate->tupdesc, &isnull[i]);
        gistdentryinit(giststate, i, &attdata[i], datum, r, p, o, false, isnull[i]);
    }
}

// Compresses the keys and forms an index tuple. With leafvalues false the keys are taken as
// unions, as gistunion and gistgetadjusted pass them.
IndexTuple gistFormTuple(GistState *giststate, Relation r, const Datum *attdata, const bool *isnull,
                         bool leafvalues)
{
    Datum compatt[GIST_MAX_COLUMNS];
    for (int i = 0; i < r->rd_att->natts; i++) {
        if (isnull[i]) {
            compatt[i] = Datum(0);
        } else {
            GistKeyEntry centry;
            gistcentryinit(giststate, i, &centry, attdata[i], r, nullptr, 0, leafvalues, false);
            compatt[i] = centry.key;
        }
    }
    // The nulls are taken from isnull. The zero datums set above are mere fillers for those
    // columns.
    IndexTuple res = index_form_tuple(giststate->tupdesc, compatt, isnull);
    /* Callers overwrite the whole id (leaf tuples) or its block part (downlinks). */
    ItemPointerSet(&res->t_tid, 0, TUPLE_IS_VALID);
    return res;
}

namespace {

/* Work areas of the union helpers: processes are single-threaded and these calls never nest. */
Datum attrS[GIST_MAX_COLUMNS];
bool isnullS[GIST_MAX_COLUMNS];
// The padding gives the vector real room for its header and two entries, which is what
// gistMakeUnionKey stores in it.
union {
    GistKeyVector gkv;
    char padding[GistKeyVectorHeaderSize + 2 * sizeof(GistKeyEntry)];
} storage2;

// The union procedure takes a second argument through which it reports a size. The argument has to
// be supplied, but the result is not used.
Datum callUnion(GistState *giststate, int col, GistKeyVector *evec)
{
    int attrsize;
    return FunctionCall2Coll(&giststate->unionFn[col], giststate->supportCollation[col], PointerGetDatum(evec),
                             PointerGetDatum(&attrsize));
}

} // namespace

// Computes the unions of the columns from startkey on and leaves the earlier ones alone. attr and
// isnull are input as well as output: a column that comes in non-null is extended by the tuples,
// so a caller that wants a fresh union must set isnull to true first, as gistunion does.
void gistMakeUnionItVec(GistState *giststate, IndexTuple *itvec, int len, int startkey, Datum *attr,
                        bool *isnull)
{
    // Room for len tuples and the existing union, and for the doubled entry even when len is 0.
    auto *evec = static_cast<GistKeyVector *>(palloc((len + 2) * sizeof(GistKeyEntry) + GistKeyVectorHeaderSize));
    for (int i = startkey; i < giststate->tupdesc->natts; i++) {
        evec->n = 0;
        /* An existing union to extend. */
        if (!isnull[i]) {
            // The existing union goes in as it is, without decompression, because attr holds what
            // a union procedure returned and not a stored key.
            gistentryinit(evec->vector[evec->n], attr[i], nullptr, nullptr, 0, false);
            evec->n++;
        }
        for (int j = 0; j < len; j++) {
            bool IsNull;
            Datum datum = index_getattr(itvec[j], i + 1, giststate->tupdesc, &IsNull);
            // Nulls add nothing to a union. The column becomes null just when there is no existing
            // union and each tuple is null there; for example, keys null, A, null are united as A,
            // A.
            if (IsNull)
                continue;
            gistdentryinit(giststate, i, evec->vector + evec->n, datum, nullptr, nullptr, 0, false, IsNull);
            evec->n++;
        }
        if (evec->n == 0) {
            attr[i] = Datum(0);
            isnull[i] = true;
        } else {
            /* Union procedures may expect two entries. */
            if (evec->n == 1) {
                evec->n = 2;
                evec->vector[1] = evec->vector[0];
            }
            attr[i] = callUnion(giststate, i, evec);
            isnull[i] = false;
        }
    }
}

// Forms one inner tuple that covers all of itvec. Its block number is still 0, so the caller has
// to set the downlink.
IndexTuple gistunion(Relation r, IndexTuple *itvec, int len, GistState *giststate)
{
    memset(isnullS, true, sizeof(isnullS));
    gistMakeUnionItVec(giststate, itvec, len, 0, attrS, isnullS);
    return gistFormTuple(giststate, r, attrS, isnullS, false);
}

// Unites two keys of one column. If one is null, the other is passed twice, so the union procedure
// sees two valid entries in every call. Two nulls give null without a call.
void gistMakeUnionKey(GistState *giststate, int attno, GistKeyEntry *entry1, bool isnull1, GistKeyEntry *entry2,
                      bool isnull2, Datum *dst, bool *dstisnull)
{
    GistKeyVector *evec = &storage2.gkv;
    evec->n = 2;
    if (isnull1 && isnull2) {
        *dstisnull = true;
        *dst = Datum(0);
        return;
    }
    if (!isnull1 && !isnull2) {
        evec->vector[0] = *entry1;
        evec->vector[1] = *entry2;
    } else if (!isnull1) {
        evec->vector[0] = *entry1;
        evec->vector[1] = *entry1;
    } else {
        evec->vector[0] = *entry2;
        evec->vector[1] = *entry2;
    }
    *dstisnull = false;
    *dst = callUnion(giststate, attno, evec);
}

// The equal procedure delivers its answer through the third argument, so the return value of the
// call is ignored.
bool gistKeyIsEQ(GistState *giststate, int attno, Datum a, Datum b)
{
    bool result = false;
    FunctionCall3Coll(&giststate->equalFn[attno], giststate->supportCollation[attno], a, b,
                      PointerGetDatum(&result));
    return result;
}

// Returns null if the downlink oldtup already covers addtup, so that the caller can leave the
// parent page as it is. Otherwise it returns a widened copy. With range-like keys, an old key
// 1..10 and a new 5 unite to 1..10, equal to the old key, and give null; a new 12 gives 1..12 and
// so a new tuple.
IndexTuple gistgetadjusted(Relation r, IndexTuple oldtup, IndexTuple addtup, GistState *giststate)
{
    bool neednew = false;
    GistKeyEntry oldentries[GIST_MAX_COLUMNS], addentries[GIST_MAX_COLUMNS];
    bool oldisnull[GIST_MAX_COLUMNS], addisnull[GIST_MAX_COLUMNS];

    gistDeCompressAtt(giststate, r, oldtup, nullptr, 0, oldentries, oldisnull);
    gistDeCompressAtt(giststate, r, addtup, nullptr, 0, addentries, addisnull);

    for (int i = 0; i < r->rd_att->natts; i++) {
        // The union is computed for every column, even once a change is known, because the new
        // tuple is formed from the complete attrS and isnullS. Only the comparison can be skipped.
        gistMakeUnionKey(giststate, i, oldentries + i, oldisnull[i], addentries + i, addisnull[i], attrS + i,
                         isnullS + i);
        if (neednew)
            continue;
        // A null in addtup cannot widen the key. If the old key is null and the added one is not,
        // the test below asks for a new tuple without calling the equal procedure on a null.
        if (isnullS[i] || addisnull[i])
            continue;
        if (oldisnull[i] || !gistKeyIsEQ(giststate, i, oldentries[i].key, attrS[i]))
            neednew = true;
    }
    if (!neednew)
        return nullptr;
    IndexTuple newtup = gistFormTuple(giststate, r, attrS, isnullS, false);
    // The copy takes over the old id and so goes on pointing to the same child page.
    newtup->t_tid = oldtup->t_tid;
    return newtup;
}

// Returns the cost of adding a key below orig, at least 0 and never NaN. A procedure that is not
// strict is called with nulls too and judges them itself. For a strict one, two nulls cost 0 and a
// null paired with a key costs HUGE_VALF.
float gistpenalty(GistState *giststate, int attno, GistKeyEntry *orig, bool isNullOrig, GistKeyEntry *add,
                  bool isNullAdd)
{
    float penalty = 0.0f;
    if (!giststate->penaltyFn[attno].is_strict || (!isNullOrig && !isNullAdd)) {
        FunctionCall3Coll(&giststate->penaltyFn[attno], giststate->supportCollation[attno], PointerGetDatum(orig),
                          PointerGetDatum(add), PointerGetDatum(&penalty));
        /* NaN and negative penalties would upset the comparisons of the choice. */
        if (std::isnan(penalty) || penalty < 0.0f)
            penalty = 0.0f;
    } else if (isNullOrig && isNullAdd) {
        penalty = 0.0f;
    } else {
        /* Keeps null and non-null keys apart. */
        penalty = HUGE_VALF;
    }
    return penalty;
}

// Picks the candidate with the lowest penalties, compared column by column with the first column
// most significant. The keys come through a callback, so the search does not depend on where the
// candidates are stored. With n equal to 0 the result is 0.
int gistChooseCandidate(GistState *giststate, int natts, int n, GistKeyEntry *newkeys, bool *newisnull,
                        GistCandidateKeys candidate, void *arg)
{
    float best_penalty[GIST_MAX_COLUMNS];
    int result = 0;
    // A value of -1 means that no penalty is recorded yet for the column. It cannot be mistaken
    // for a real one, because gistpenalty returns no negative values.
    best_penalty[0] = -1;

    for (int i = 0; i < n; i++) {
        GistKeyEntry entries[GIST_MAX_COLUMNS];
        bool isnull[GIST_MAX_COLUMNS];
        candidate(arg, i, entries, isnull);
        bool zero_penalty = true;
        for (int j = 0; j < natts; j++) {
            float usize = gistpenalty(giststate, j, &entries[j], isnull[j], &newkeys[j], newisnull[j]);
            if (usize > 0)
                zero_penalty = false;

            // Suppose three candidates cost (2,5), (2,3) and (1,9). The second ties on column 0
            // and wins with 3 against 5. The third wins on column 0 at once; the reset of the next
            // column then lets its 9 be recorded although 3 was lower, since that 3 belonged to a
            // beaten candidate. The result is 2.
            if (best_penalty[j] < 0 || usize < best_penalty[j]) {
                result = i;
                best_penalty[j] = usize;
                if (j < natts - 1)
                    best_penalty[j + 1] = -1;
            } else if (usize == best_penalty[j]) {
                /* Tied so far: the next column decides. */
            } else {
                zero_penalty = false;
                // Worse in this column after ties in the earlier ones: later columns can no longer
                // help this candidate.
                break;
            }
        }
        // No candidate can cost less than zero in all columns, so the remaining ones need not be
        // decompressed.
        if (zero_penalty)
            return i;
    }
    return result;
}

namespace {

// Carries the page and its index through the untyped argument of gistChooseCandidate.
struct DownlinkCandidates {
    GistState *giststate;
    Relation r;
    Page page;
};

void downlinkKeys(void *arg, int i, GistKeyEntry *entries, bool *isnull)
{
    auto *c = static_cast<DownlinkCandidates *>(arg);
    // Candidates count from 0 and page offsets from 1. gistchoose makes the same shift on the
    // result.
    OffsetNumber off = OffsetNumber(i + FirstOffsetNumber);
    IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(c->page, PageGetItemId(c->page, off)));
    gistDeCompressAtt(c->giststate, c->r, itup, c->page, off, entries, isnull);
}

} // namespace

// Returns the offset of the downlink whose subtree should take the tuple. The page must stay
// pinned and locked meanwhile, as its tuples are read in place.
OffsetNumber gistchoose(Relation r, Page p, IndexTuple it, GistState *giststate)
{
    GistKeyEntry identry[GIST_MAX_COLUMNS];
    bool isnull[GIST_MAX_COLUMNS];
    gistDeCompressAtt(giststate, r, it, nullptr, 0, identry, isnull);
    /* An empty page yields offset 1. */
    DownlinkCandidates c{giststate, r, p};
    return OffsetNumber(FirstOffsetNumber + gistChooseCandidate(giststate, r->rd_att->natts,
                                                                PageGetMaxOffsetNumber(p), identry, isnull,
                                                                downlinkKeys, &c));
}

// Adds the tuples in order, from off on or at the end of the page if off is invalid. The space
// must have been tested beforehand, for instance with gistnospace: a tuple that does not fit
// raises an error after the earlier ones are already on the page.
void gistfillbuffer(Page page, IndexTuple *itup, int len, OffsetNumber off)
{
    if (off == InvalidOffsetNumber)
        off = PageIsEmpty(page) ? FirstOffsetNumber : OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    for (int i = 0; i < len; i++) {
        Size sz = IndexTupleSize(itup[i]);
        OffsetNumber l = PageAddItem(page, itup[i], sz, off, false, false);
        if (l == InvalidOffsetNumber)
            elog(ERROR, "failed to add item to GiST index page, item %d out of %d, size %d bytes", i, len,
                 int(sz));
        off++;
    }
}

// The result points into the page and copies no tuple. It is usable only while the page stays
// pinned and its contents are not moved or overwritten.
IndexTuple *gistextractpage(Page page, int *len)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    *len = maxoff;
    auto *itvec = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (maxoff + 1)));
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
        itvec[i - FirstOffsetNumber] = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
    return itvec;
}

// Appends additvec to itvec, which must come from palloc because it is enlarged in place or moved.
// The caller must go on with the returned pointer; the old one may be dangling. *len is updated
// too.
IndexTuple *gistjoinvector(IndexTuple *itvec, int *len, IndexTuple *additvec, int addlen)
{
    itvec = static_cast<IndexTuple *>(repalloc(itvec, sizeof(IndexTuple) * (*len + addlen + 1)));
    memmove(&itvec[*len], additvec, sizeof(IndexTuple) * addlen);
    *len += addlen;
    return itvec;
}

// Copies the tuples back to back into one chunk, the layout that gistXLogSplit logs and
// addTuplesToPage walks through. *memlen receives the number of bytes, 0 for an empty vector,
// which still gets a chunk that can be freed.
char *gistfillitupvec(IndexTuple *vec, int veclen, int *memlen)
{
    *memlen = 0;
    for (int i = 0; i < veclen; i++)
        *memlen += int(IndexTupleSize(vec[i]));
    char *ret = static_cast<char *>(palloc(*memlen > 0 ? *memlen : 1));
    char *ptr = ret;
    for (int i = 0; i < veclen; i++) {
        memcpy(ptr, vec[i], IndexTupleSize(vec[i]));
        ptr += IndexTupleSize(vec[i]);
    }
    return ret;
}

// Tells whether the tuples do not fit, counting a line pointer for each. The space of the tuple at
// todelete is credited, as it will be replaced, and freespace is an amount that must remain
// unused. For example, with 100 bytes free, 40 released and 120 needed, a freespace of 20 still
// fits and 21 does not.
bool gistnospace(Page page, IndexTuple *itvec, int len, OffsetNumber todelete, Size freespace)
{
    Size size = freespace;
    Size deleted = 0;
    for (int i = 0; i < len; i++)
        size += IndexTupleSize(itvec[i]) + sizeof(ItemIdData);
    if (todelete != InvalidOffsetNumber) {
        IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, todelete)));
        deleted = IndexTupleSize(itup) + sizeof(ItemIdData);
    }
    return PageGetFreeSpace(page) + deleted < size;
}

// Asks whether the tuples would fit on an otherwise empty page, so unlike gistnospace it needs no
// page to look at.
bool gistfitpage(IndexTuple *itvec, int len)
{
    Size size = 0;
    for (int i = 0; i < len; i++)
        size += IndexTupleSize(itvec[i]) + sizeof(ItemIdData);
    return size <= GiSTPageSize;
}

// Wipes the page and sets up its special space. With a zero NSN and no rightlink the page does not
// look split to a scan that compares NSNs; code that places it in a chain of siblings must set
// both afterwards.
void GISTInitPage(Page page, uint16 flags, Size pageSize)
{
    PageInit(page, pageSize, sizeof(GistPageOpaqueData));
    GistPageOpaque opaque = GistPageGetOpaque(page);
    opaque->nsn = XLogRecPtr{0, 0};
    opaque->rightlink = InvalidBlockNumber;
    opaque->flags = flags;
    opaque->gist_page_id = GIST_PAGE_ID;
}

void GISTInitBuffer(Buffer b, uint16 flags)
{
    GISTInitPage(BufferGetPage(b), flags, BufferGetPageSize(b));
}

void gistcheckpage(Relation rel, Buffer buf)
{
    index_checkpage(rel, buf, sizeof(GistPageOpaqueData));
}

bool gistRelationIsLocal(Relation r)
{
    return index_relation_is_local(r);
}

// Returns a pinned and locked buffer for a page that the caller must initialise. The free-space
// map is just a hint, so each page it offers is examined under the lock before it is taken; when
// the map has none left, the index is extended.
Buffer gistNewBuffer(Relation r)
{
    for (;;) {
        BlockNumber blkno = GetFreeIndexPage(r);
        if (blkno == InvalidBlockNumber)
            break;
        Buffer buffer = ReadBuffer(r, blkno);
        /* Someone else holding it means someone else is using it. */
        if (ConditionalLockBuffer(buffer)) {
            Page page = BufferGetPage(buffer);
            // An all-zero page has no special space to check, so this test has to precede
            // gistcheckpage and the look at the deleted flag.
            if (PageIsNew(page))
                return buffer;
            gistcheckpage(r, buffer);
            if (GistPageIsDeleted(page))
                return buffer;
            LockBuffer(buffer, CONTENT_UNLOCK);
        }
        ReleaseBuffer(buffer);
    }

    return index_new_page_locked(r);
}

// Stands in for a log position where no WAL is written. Each call in a process gives a larger
// value than the one before, so page LSNs and NSNs can be compared as usual. The first result is
// {0, 2}, and {0, 0xFFFFFFFF} is followed by {1, 1}.
XLogRecPtr GetXLogRecPtrForTemp()
{
    static XLogRecPtr counter = {0, 1};
    /* The low half never becomes zero: a zero low half means "not read yet" to the split protocol. */
    if (counter.xrecoff == 0xFFFFFFFFu) {
        counter.xlogid++;
        counter.xrecoff = 1;
    } else {
        counter.xrecoff++;
    }
    return counter;
}

// The page header keeps 16 bits of the timeline, hence the cast. Callers use it for real and for
// fake positions alike.
void gistStampPage(Page page, XLogRecPtr lsn)
{
    PageSetLSN(page, lsn);
    PageSetTLI(page, uint16(ThisTimeLineID));
}

// Parses the storage options into a GistRelOptions, or returns null if none are given. The string
// option is kept as an offset within the struct, which is why allocateReloptStruct gets the parsed
// options: it must add room for the text.
Datum gistoptions(QX_FUNCTION_ARGS)
{
    Datum reloptions = QX_GETARG_DATUM(0);
    bool validate = QX_GETARG_BOOL(1);
    if (DatumGetPointer(reloptions) == nullptr)
        QX_RETURN_NULL();

    int numoptions;
    relopt_value *options = parseRelOptions(reloptions, validate, RELOPT_KIND_GIST, &numoptions);
    if (numoptions == 0)
        QX_RETURN_NULL();
    static const relopt_parse_elt tab[] = {
        {"fillfactor", RELOPT_TYPE_INT, offsetof(GistRelOptions, fillfactor)},
        {"buffering", RELOPT_TYPE_STRING, offsetof(GistRelOptions, bufferingModeOffset)},
    };
    auto *rdopts = static_cast<GistRelOptions *>(allocateReloptStruct(sizeof(GistRelOptions), options, numoptions));
    fillRelOptions(rdopts, sizeof(GistRelOptions), options, numoptions, validate, tab, lengthof(tab));
    pfree(options);
    QX_RETURN_POINTER(rdopts);
}
