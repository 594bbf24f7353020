/*
 * GIN utilities: the per-index working state, entry tuples, key comparison
 * and extraction, page initialisation, options and statistics, and the page
 * set through which every change is applied and logged.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/gin_private.h"
#include "access/rmgr.h"
#include "access/reloptions.h"
#include "access/tupdesc.h"
#include "access/xlog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "utils/memutils.h"

#include <algorithm>

// Fills the state in the current memory context: the descriptors built here and the lookup data
// copied with the support procedures live there, so the state must not be used once that context
// is reset or deleted. The memset matters beyond tidiness, as partialMatchable stays false for a
// column whose operator class has no partial-compare procedure.
void initGinState(GinState *state, Relation index)
{
    TupleDesc origTupdesc = RelationGetDescr(index);
    memset(state, 0, sizeof(GinState));
    state->index = index;
    state->oneColumn = origTupdesc->natts == 1;
    state->indexDesc = origTupdesc;

    for (int i = 0; i < origTupdesc->natts; i++) {
        Form_qx_attribute att = origTupdesc->attrs[i];
        if (state->oneColumn) {
            // With one column an entry tuple holds only the key, so the index's own descriptor
            // describes it and is shared, not copied.
            state->columnDescs[i] = origTupdesc;
        } else {
            // With several columns all keys share one entry tree, so each tuple carries its int2
            // column number first and the key second. The key's type differs by column, hence one
            // descriptor for each.
            TupleDesc desc = CreateTemplateTupleDesc(2, false);
            TupleDescInitEntry(desc, 1, nullptr, INT2OID, -1, 0);
            TupleDescInitEntry(desc, 2, nullptr, att->atttypid, att->atttypmod, att->attndims);
            TupleDescInitEntryCollation(desc, 2, att->attcollation);
            state->columnDescs[i] = desc;
        }
        int16 attnum = int16(i + 1);
        fmgr_info_copy(&state->compareProc[i], index_getprocinfo(index, attnum, GIN_COMPARE_PROC),
                       CurrentMemoryContext);
        fmgr_info_copy(&state->extractValueProc[i], index_getprocinfo(index, attnum, GIN_EXTRACTVALUE_PROC),
                       CurrentMemoryContext);
        fmgr_info_copy(&state->extractQueryProc[i], index_getprocinfo(index, attnum, GIN_EXTRACTQUERY_PROC),
                       CurrentMemoryContext);
        fmgr_info_copy(&state->consistentProc[i], index_getprocinfo(index, attnum, GIN_CONSISTENT_PROC),
                       CurrentMemoryContext);
        if (OidIsValid(index_getprocid(index, attnum, GIN_COMPARE_PARTIAL_PROC))) {
            fmgr_info_copy(&state->comparePartialProc[i], index_getprocinfo(index, attnum, GIN_COMPARE_PARTIAL_PROC),
                           CurrentMemoryContext);
            state->partialMatchable[i] = true;
        }
        Oid coll = index->rd_indcollation != nullptr ? index->rd_indcollation[i] : InvalidOid;
        // The support procedures are called with a valid collation even for a column that has
        // none, since some of them may fail without one.
        state->callCollation[i] = OidIsValid(coll) ? coll : DEFAULT_COLLATION_OID;
    }
}

// Needed before the key can be read from a multicolumn tuple, as the column number selects the
// descriptor to read it with.
OffsetNumber gintuple_get_attrnum(GinState *state, IndexTuple tuple)
{
    if (state->oneColumn)
        return FirstOffsetNumber;
    bool isnull;
    // Any column's descriptor would do here: the first attribute is the same int2 in each, and
    // nothing after it is looked at.
    Datum res = index_getattr(tuple, 1, state->columnDescs[0], &isnull);
    Assert(!isnull);
    return OffsetNumber(DatumGetInt16(res));
}

namespace {

/* Where the category byte of a non-ordinary key lives. */
Size category_offset(GinState *state)
{
    // A null key stores no data, so its category byte takes the place where the key would begin:
    // right after the header and null bitmap, or two bytes later when a column number comes first.
    return IndexInfoFindDataOffset(INDEX_NULL_MASK) + (state->oneColumn ? 0 : sizeof(int16));
}

} // namespace

// The category is read from the tuple only when the key's null flag is set; an ordinary key has no
// such byte. For a type passed by reference the returned key points into the tuple, so it is good
// only while the tuple's memory or page is.
Datum gintuple_get_key(GinState *state, IndexTuple tuple, GinKeyKind *category)
{
    bool isnull;
    Datum res;
    if (state->oneColumn) {
        res = index_getattr(tuple, 1, state->indexDesc, &isnull);
    } else {
        OffsetNumber colN = gintuple_get_attrnum(state, tuple);
        res = index_getattr(tuple, 2, state->columnDescs[colN - 1], &isnull);
    }
    *category = isnull ? *(reinterpret_cast<GinKeyKind *>(reinterpret_cast<char *>(tuple) + category_offset(state)))
                       : KEY_ORDINARY;
    return res;
}

// Builds a leaf entry laid out as key, category byte if the key is null, then the identifiers.
// With nitems above zero and items null, the space is reserved and left zeroed for the caller to
// fill. An entry that is too large raises an error or, without errorTooBig, returns null, which
// the caller must be ready for.
IndexTuple GinFormTuple(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category,
                        const ItemPointerData *items, uint32 nitems, bool errorTooBig)
{
    Datum datums[2];
    bool isnull[2];
    IndexTuple itup;
    if (state->oneColumn) {
        datums[0] = key;
        isnull[0] = category != KEY_ORDINARY;
        itup = index_form_tuple(state->indexDesc, datums, isnull);
    } else {
        datums[0] = Int16GetDatum(int16(attnum));
        isnull[0] = false;
        datums[1] = key;
        isnull[1] = category != KEY_ORDINARY;
        itup = index_form_tuple(state->columnDescs[attnum - 1], datums, isnull);
    }

    Size formed = IndexTupleSize(itup);
    Size newsize = formed;
    if (IndexTupleHasNulls(itup))
        newsize = std::max(newsize, category_offset(state) + 1);
    // Identifiers need only two-byte alignment, the whole tuple eight. A 16-byte tuple with an
    // ordinary key and three 6-byte identifiers has its list at 16 and ends at 34, so its size
    // becomes 40.
    newsize = TYPEALIGN(2, newsize);
    Size postingOffset = newsize;
    newsize = TYPEALIGN(8, newsize + sizeof(ItemPointerData) * nitems);
    if (newsize > GIN_MAX_ITEM_SIZE) {
        if (errorTooBig)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("index row size %lu exceeds maximum %lu for index \"%s\"", (unsigned long) newsize,
                                   (unsigned long) GIN_MAX_ITEM_SIZE, RelationGetRelationName(state->index))));
        pfree(itup);
        return nullptr;
    }
    if (newsize != formed) {
        // The tuple formed by index_form_tuple has no room for the list, so it is moved to a
        // larger zeroed one and the size bits in its header are replaced; the flag bits stay.
        auto grown = static_cast<IndexTuple>(palloc0(newsize));
        memcpy(grown, itup, formed);
        pfree(itup);
        itup = grown;
        itup->t_info = uint16((itup->t_info & ~INDEX_SIZE_MASK) | newsize);
    }
    // The tuple's own identifier field is reused: the block number holds the offset of the list
    // and the position holds its length. In the example above these are 16 and 3.
    BlockIdSet(&itup->t_tid.ip_blkid, BlockNumber(postingOffset));
    itup->t_tid.ip_posid = uint16(nitems);
    if (category != KEY_ORDINARY)
        *(reinterpret_cast<GinKeyKind *>(reinterpret_cast<char *>(itup) + category_offset(state))) = category;
    if (items != nullptr && nitems > 0)
        memcpy(reinterpret_cast<char *>(itup) + postingOffset, items, sizeof(ItemPointerData) * nitems);
    return itup;
}

// Makes the parent's entry for a child page from a leaf entry. Only the key part is wanted: a
// 40-byte entry whose list starts at 16 gives a 16-byte tuple. The input must be a leaf entry,
// because its block field is read as the list's offset; one that points to a posting tree has no
// list and is copied whole.
IndexTuple GinFormInteriorTuple(IndexTuple itup, BlockNumber child)
{
    Size size = GinIsPostingTree(itup) ? IndexTupleSize(itup) : TYPEALIGN(8, GinGetDownlink(itup));
    auto nitup = static_cast<IndexTuple>(palloc0(size));
    memcpy(nitup, itup, std::min(size, IndexTupleSize(itup)));
    nitup->t_info = uint16((itup->t_info & ~INDEX_SIZE_MASK) | size);
    // From here the block field means the child page and no longer an offset, so the old list
    // length is cleared with it.
    BlockIdSet(&nitup->t_tid.ip_blkid, child);
    nitup->t_tid.ip_posid = 0;
    return nitup;
}

// Works on any block-sized memory, not just a buffer: ginPageNew uses it on a private copy. The
// page starts with no right neighbour.
void GinInitPage(Page page, uint16 flags, Size pageSize)
{
    PageInit(page, pageSize, sizeof(GinPageSpecial));
    GinPageSpecial *opaque = GinPageGetSpecial(page);
    memset(opaque, 0, sizeof(GinPageSpecial));
    opaque->rightLink = InvalidBlockNumber;
    opaque->flags = flags;
}

void GinInitBuffer(Buffer buffer, uint16 flags)
{
    GinInitPage(BufferGetPage(buffer), flags, BLCKSZ);
}

void GinInitMetabuffer(Buffer buffer)
{
    GinInitMetaPage(BufferGetPage(buffer));
}

void GinInitMetaPage(Page page)
{
    GinInitPage(page, GIN_PAGE_META, BLCKSZ);
    GinMetaContents *meta = GinPageGetMeta(page);
    memset(meta, 0, sizeof(GinMetaContents));
    // Invalid head and tail mean that the pending list is empty.
    meta->pendingHead = InvalidBlockNumber;
    meta->pendingTail = InvalidBlockNumber;
    meta->formatVersion = GIN_CURRENT_VERSION;
    /* Keeps the contents inside the page's used area, so that a compacting write keeps them. */
    PageGetHeader(page)->pd_lower = uint16(MAXALIGN(SizeOfPageHeaderData) + sizeof(GinMetaContents));
}

// Orders two keys of the same column, by category first and by the operator class's procedure only
// when both are ordinary. The procedure therefore never sees the placeholder datum of a null key,
// and two null keys of one category are equal.
int ginCompareEntries(GinState *state, OffsetNumber attnum, Datum a, GinKeyKind categorya, Datum b,
                      GinKeyKind categoryb)
{
    if (categorya != categoryb)
        return categorya < categoryb ? -1 : 1;
    if (categorya != KEY_ORDINARY)
        return 0;
    return DatumGetInt32(FunctionCall2Coll(&state->compareProc[attnum - 1], state->callCollation[attnum - 1], a, b));
}

// Gives the order of the whole entry tree: column number first, so that keys of different columns,
// which may differ in type, are never passed to one compare procedure.
int ginCompareAttEntries(GinState *state, OffsetNumber attnuma, Datum a, GinKeyKind categorya, OffsetNumber attnumb,
                         Datum b, GinKeyKind categoryb)
{
    if (attnuma != attnumb)
        return attnuma < attnumb ? -1 : 1;
    return ginCompareEntries(state, attnuma, a, categorya, b, categoryb);
}

// Returns the distinct keys of one value in ascending order, allocated in the current context.
// There is always at least one: a null value, or one without keys, gets a placeholder entry, so
// that the row can still be found through the index.
Datum *ginExtractEntries(GinState *state, OffsetNumber attnum, Datum value, bool isNull, int32 *nentries,
                         GinKeyKind **categories)
{
    if (isNull) {
        *nentries = 1;
        Datum *entries = palloc_array<Datum>(1);
        entries[0] = Datum(0);
        *categories = palloc_array<GinKeyKind>(1);
        (*categories)[0] = KEY_NULL_ROW;
        return entries;
    }

    // Set to null beforehand because a procedure that yields no null keys may leave it alone; all
    // keys then count as ordinary.
    bool *nullFlags = nullptr;
    *nentries = 0;
    auto entries = reinterpret_cast<Datum *>(DatumGetPointer(
        FunctionCall3Coll(&state->extractValueProc[attnum - 1], state->callCollation[attnum - 1], value,
                          PointerGetDatum(nentries), PointerGetDatum(&nullFlags))));
    if (entries == nullptr || *nentries <= 0) {
        *nentries = 1;
        entries = palloc_array<Datum>(1);
        entries[0] = Datum(0);
        *categories = palloc_array<GinKeyKind>(1);
        (*categories)[0] = KEY_EMPTY_ROW;
        return entries;
    }

    int32 n = *nentries;
    auto *cats = palloc_array<GinKeyKind>(size_t(n));
    for (int32 i = 0; i < n; i++)
        cats[i] = (nullFlags != nullptr && nullFlags[i]) ? KEY_NULL : KEY_ORDINARY;

    // Sorting and removing repeats makes the row's identifier go to each key once. A single key
    // needs neither.
    if (n > 1) {
        struct Pair {
            Datum key;
            GinKeyKind cat;
        };
        std::vector<Pair> pairs(static_cast<size_t>(n));
        for (int32 i = 0; i < n; i++)
            pairs[size_t(i)] = {entries[i], cats[i]};
        // Two equal keys that end up side by side must have been compared by the sort, so a flag
        // still false afterwards proves that there are no repeats and saves a second round of
        // comparisons.
        bool haveDups = false;
        auto cmp = [&](const Pair &a, const Pair &b) {
            int r = ginCompareEntries(state, attnum, a.key, a.cat, b.key, b.cat);
            if (r == 0)
                haveDups = true;
            return r;
        };
        std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair &a, const Pair &b) { return cmp(a, b) < 0; });
        int32 out = 0;
        // Each key is compared with the last one kept. For c, a, c the sort gives a, c, c; the
        // third equals the kept c and is skipped, leaving out at 2. Since out never passes i, the
        // array can be compacted in place.
        for (size_t i = 0; i < pairs.size(); i++) {
            if (haveDups && out > 0 && cmp(pairs[size_t(out - 1)], pairs[i]) == 0)
                continue;
            pairs[size_t(out++)] = pairs[i];
        }
        for (int32 i = 0; i < out; i++) {
            // The result is written back into the array the extract procedure returned, so that
            // array must be writable.
            entries[i] = pairs[size_t(i)].key;
            cats[i] = pairs[size_t(i)].cat;
        }
        *nentries = out;
    }
    *categories = cats;
    return entries;
}

Datum ginoptions(QX_FUNCTION_ARGS)
{
    Datum reloptions = QX_GETARG_DATUM(0);
    bool validate = QX_GETARG_BOOL(1);
    static const relopt_parse_elt tab[] = {{"fastupdate", RELOPT_TYPE_BOOL, offsetof(GinRelOptions, fastUpdate)}};
    int numoptions;
    relopt_value *options = parseRelOptions(reloptions, validate, RELOPT_KIND_GIN, &numoptions);
    // Null means that no option was set, which ginFastUpdate reads as the default.
    if (numoptions == 0)
        QX_RETURN_NULL();
    auto *rdopts = static_cast<GinRelOptions *>(allocateReloptStruct(sizeof(GinRelOptions), options, numoptions));
    fillRelOptions(rdopts, sizeof(GinRelOptions), options, numoptions, validate, tab, lengthof(tab));
    pfree(options);
    QX_RETURN_POINTER(rdopts);
}

// Fast update is on unless the index's options turn it off.
bool ginFastUpdate(Relation index)
{
    return index->rd_options == nullptr || reinterpret_cast<GinRelOptions *>(index->rd_options)->fastUpdate;
}

// The shared lock makes the numbers agree with each other. The page and entry totals are those
// last stored by ginUpdateStats, so they may be behind the index.
void ginGetStats(Relation index, GinIndexCounts *stats)
{
    Buffer metabuffer = ReadBuffer(index, GIN_METAPAGE_BLKNO);
    LockBuffer(metabuffer, CONTENT_SHARE);
    GinMetaContents *meta = GinPageGetMeta(BufferGetPage(metabuffer));
    stats->pendingPageCount = meta->pendingPageCount;
    stats->totalPageCount = meta->totalPageCount;
    stats->entryPageCount = meta->entryPageCount;
    stats->postingPageCount = meta->postingPageCount;
    stats->entryCount = meta->entryCount;
    stats->formatVersion = meta->formatVersion;
    UnlockReleaseBuffer(metabuffer);
}

// The new context is a child of the current one, so it also goes away when that one is reset or
// deleted, as after an error.
MemoryContext ginTempContext(const char *name)
{
    return AllocSetContextCreate(CurrentMemoryContext, name, ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                 ALLOCSET_DEFAULT_MAXSIZE);
}

// The tuples are copied out in the current context, so the page can then be rebuilt without losing
// them. Element i of the result is the tuple at offset i + 1; an empty page gives an empty vector.
std::vector<IndexTuple> ginPageCopyTuples(Page page)
{
    std::vector<IndexTuple> tuples;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i = OffsetNumber(i + 1)) {
        auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
        auto copy = static_cast<IndexTuple>(palloc(IndexTupleSize(itup)));
        memcpy(copy, itup, IndexTupleSize(itup));
        tuples.push_back(copy);
    }
    return tuples;
}

// Locks a pinned page for a descent and returns the mode now held: exclusive only for a leaf that
// is to be changed, shared otherwise.
int ginTraverseLock(Buffer buffer, bool readOnly)
{
    LockBuffer(buffer, CONTENT_SHARE);
    if (readOnly || !GinPageIsLeaf(BufferGetPage(buffer)))
        return CONTENT_SHARE;
    // A shared lock cannot be raised in place, so it is dropped and taken anew, and the page must
    // be looked at again. If the root leaf was split in between, it is now an interior page, and
    // the descent continues from it under a shared lock.
    LockBuffer(buffer, CONTENT_UNLOCK);
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    /* Only the root stops being a leaf, when it splits while unlocked. */
    if (GinPageIsLeaf(BufferGetPage(buffer)))
        return CONTENT_EXCLUSIVE;
    LockBuffer(buffer, CONTENT_UNLOCK);
    LockBuffer(buffer, CONTENT_SHARE);
    return CONTENT_SHARE;
}

// Returns the metapage pinned and locked; the caller releases both.
Buffer ginLockMeta(Relation index, int mode)
{
    Buffer buf = ReadBuffer(index, GIN_METAPAGE_BLKNO);
    LockBuffer(buf, mode);
    return buf;
}

/* ---- identifier lists ---- */

int ginCompareItemPointers(const ItemPointerData *a, const ItemPointerData *b)
{
    return ItemPointerCompare(a, b);
}

// Merges two ascending lists into one and returns its length. The target needs room for na + nb
// and must not overlap the inputs. An identifier in both lists is written once: (1,1), (1,3) with
// (1,3), (2,1) gives three. Repeats inside one list are not removed.
uint32 ginMergeItemPointers(ItemPointerData *dst, const ItemPointerData *a, uint32 na, const ItemPointerData *b,
                            uint32 nb)
{
    uint32 i = 0, j = 0, n = 0;
    while (i < na && j < nb) {
        int c = ginCompareItemPointers(&a[i], &b[j]);
        if (c < 0)
            dst[n++] = a[i++];
        else if (c > 0)
            dst[n++] = b[j++];
        else {
            dst[n++] = a[i++];
            j++;
        }
    }
    while (i < na)
        dst[n++] = a[i++];
    while (j < nb)
        dst[n++] = b[j++];
    return n;
}

/* ---- the page set ---- */

void ginPageSetInit(GinPageSet *set, Relation index, bool log)
{
    // Nothing is unlocked here, so a set that is used again must first have been committed or
    // released. A caller that wants a buffer access strategy sets it after this call.
    set->index = index;
    set->log = log && RelationNeedsWAL(index);
    set->strategy = nullptr;
    set->slots.clear();
    set->records.clear();
    set->described.clear();
    set->referenced.clear();
    set->twice = false;
}

namespace {

bool holds(const std::vector<BlockNumber> &v, BlockNumber blkno)
{
    return std::find(v.begin(), v.end(), blkno) != v.end();
}

// The pointer is into the slot vector and is good only until a slot is added or removed. The page
// copies are allocated apart and stay where they are.
GinPageSet::Slot *find_slot(GinPageSet *set, BlockNumber blkno)
{
    for (auto &s : set->slots)
        if (s.blkno == blkno)
            return &s;
    return nullptr;
}

// Takes a private copy of a page whose buffer the caller has locked. Changes go to the copy, so
// until the commit an error leaves the shared page as it was. The new slot starts unchanged and
// owned by the set.
GinPageSet::Slot *add_slot(GinPageSet *set, Buffer buf)
{
    Page copy = static_cast<Page>(palloc(BLCKSZ));
    memcpy(copy, BufferGetPage(buf), BLCKSZ);
    set->slots.push_back({BufferGetBlockNumber(buf), buf, copy, false, true});
    return &set->slots.back();
}

} // namespace

/*
 * A recycled page from the free-space map, or a new one at the end of the
 * index (under the extension lock unless the index is local). A candidate is
 * only tried, never waited for; one another backend still has pinned is
 * passed over too, since a scan may stand on a deleted page and follow its
 * right link later.
 */
Buffer GinNewBuffer(Relation index)
{
    for (;;) {
        // The lookup also takes the page out of the free-space map, so a candidate rejected below
        // is not offered again by this loop.
        BlockNumber blkno = GetFreeIndexPage(index);
        if (blkno == InvalidBlockNumber)
            break;
        Buffer buffer = ReadBuffer(index, blkno);
        if (ConditionalLockBufferForCleanup(buffer)) {
            // The map is only a hint and may name a page in use, so the page is checked under the
            // lock. A usable one is returned still pinned and locked.
            Page page = BufferGetPage(buffer);
            if (PageIsNew(page) || GinPageIsDeleted(page))
                return buffer;
            LockBuffer(buffer, CONTENT_UNLOCK);
        }
        ReleaseBuffer(buffer);
    }
    return index_new_page_locked(index);
}

Page ginPageGet(GinPageSet *set, BlockNumber blkno)
{
    // A block already held must come from its slot: locking its buffer a second time would make
    // the backend wait for itself, and a fresh copy would miss the changes made so far.
    if (GinPageSet::Slot *s = find_slot(set, blkno))
        return s->copy;
    Buffer buf = ReadBufferExtended(set->index, MAIN_FORKNUM, blkno, READ_NORMAL, set->strategy);
    LockBuffer(buf, CONTENT_EXCLUSIVE);
    return add_slot(set, buf)->copy;
}

// Brings in a buffer that the caller goes on owning: the set changes it at commit but never
// unlocks or releases it. The buffer must be exclusively locked and not yet in the set.
Page ginPageAdopt(GinPageSet *set, Buffer buffer)
{
    GinPageSet::Slot *s = add_slot(set, buffer);
    s->owned = false;
    return s->copy;
}

// As ginPageAdopt, except that the lock and pin pass to the set, which gives them up on release.
Page ginPageTake(GinPageSet *set, Buffer buffer)
{
    return add_slot(set, buffer)->copy;
}

bool ginPageHeld(GinPageSet *set, BlockNumber blkno)
{
    return find_slot(set, blkno) != nullptr;
}

// Lets go of one page early, for instance to shorten the time it is locked. It must be unchanged
// and not named by a record, since the commit looks up each referenced block among the slots. A
// block not held is ignored.
void ginPageForget(GinPageSet *set, BlockNumber blkno)
{
    for (auto it = set->slots.begin(); it != set->slots.end(); ++it) {
        if (it->blkno != blkno)
            continue;
        Assert(!it->dirty && !holds(set->referenced, blkno));
        if (it->owned)
            UnlockReleaseBuffer(it->buffer);
        pfree(it->copy);
        set->slots.erase(it);
        return;
    }
}

// Must follow each change to a copy: the commit writes back only marked pages and drops the other
// copies.
void ginPageDirty(GinPageSet *set, BlockNumber blkno)
{
    GinPageSet::Slot *s = find_slot(set, blkno);
    Assert(s != nullptr);
    s->dirty = true;
}

// Only the copy is initialised; the buffer keeps its old contents until the commit. The page is
// marked changed at once, so it is written even if nothing is put on it.
BlockNumber ginPageNew(GinPageSet *set, uint16 flags)
{
    Buffer buf = GinNewBuffer(set->index);
    GinPageSet::Slot *s = add_slot(set, buf);
    GinInitPage(s->copy, flags, BLCKSZ);
    s->dirty = true;
    return s->blkno;
}

namespace {

// Copies the changed pages into their buffers and logs them as one step. If no page was changed,
// nothing is logged, whatever records were collected.
void apply_pages(GinPageSet *set)
{
    int ndirty = 0;
    for (auto &s : set->slots)
        if (s.dirty)
            ndirty++;
    if (ndirty > 0) {
        /* The record: the file, then each changed block with its whole page. */
        struct BlockHeader {
            BlockNumber blkno;
        };
        // Once a shared page differs from what the log describes, an error can't be undone, so
        // from here until the positions are stamped it must bring the server down and let recovery
        // set things right.
        START_CRIT_SECTION();
        // All changes reach the buffers before the first record is inserted, because XLogInsert
        // may take a page image from the buffer and that image must contain the change.
        for (auto &s : set->slots) {
            if (!s.dirty)
                continue;
            memcpy(BufferGetPage(s.buffer), s.copy, BLCKSZ);
            MarkBufferDirty(s.buffer);
        }
        // The collected records serve only if they cover every changed page and none applies a
        // partial change to a block an earlier one refers to. Otherwise whole pages are logged:
        // with blocks 5 and 9 changed and only 5 described, both go out as images.
        bool described = !set->records.empty() && !set->twice;
        for (auto &s : set->slots)
            if (s.dirty && !holds(set->described, s.blkno))
                described = false;
        if (set->log && described) {
            XLogRecPtr recptr{};
            /* Each page carries the position of the last record that changed it, as replay leaves it. */
            std::vector<std::pair<BlockNumber, XLogRecPtr>> stamps;
            for (GinPageSet::Record &r : set->records) {
                // One chunk for the main data and at most three for referenced blocks.
                XLogRecordChunk rdata[4];
                rdata[0] = {r.main.data(), uint32(r.main.size()), InvalidBuffer, false, nullptr};
                Assert(r.refs.size() < 4);
                for (size_t i = 0; i < r.refs.size(); i++) {
                    GinPageSet::Slot *s = find_slot(set, r.refs[i]);
                    Assert(s != nullptr);
                    bool data = i == 0 && !r.blockData.empty();
                    // The block data is attached to the first block only. Being tied to a buffer,
                    // it can be left out when XLogInsert stores that page's image; chunks without
                    // data just make their buffers known for such an image.
                    rdata[i + 1] = {data ? r.blockData.data() : nullptr, data ? uint32(r.blockData.size()) : 0,
                                    s->buffer, r.refStandard, nullptr};
                    rdata[i].next = &rdata[i + 1];
                }
                recptr = XLogInsert(RM_GIN_ID, r.info, rdata);
                for (BlockNumber b : r.pages)
                    stamps.emplace_back(b, recptr);
            }
            for (auto &s : set->slots) {
                if (!s.dirty)
                    continue;
                // If the first record changes blocks 5 and 9 and the second only 9, then 5 gets
                // the first position and 9 the second. A page described before any record existed
                // has no stamp and takes the last position.
                XLogRecPtr at = recptr;
                for (auto &[b, ptr] : stamps)
                    if (b == s.blkno)
                        at = ptr;
                PageSetLSN(BufferGetPage(s.buffer), at);
                PageSetTLI(BufferGetPage(s.buffer), uint16(ThisTimeLineID));
            }
        } else if (set->log) {
            std::vector<XLogRecordChunk> rdata;
            std::vector<BlockHeader> headers;
            // The chunks point into headers, so it must not move while it grows; the space is
            // reserved in advance for that reason.
            headers.reserve(size_t(ndirty));
            rdata.reserve(size_t(1 + 2 * ndirty));
            RelFileNode node = set->index->rd_node;
            rdata.push_back({reinterpret_cast<char *>(&node), sizeof(RelFileNode), InvalidBuffer, false, nullptr});
            for (auto &s : set->slots) {
                if (!s.dirty)
                    continue;
                headers.push_back({s.blkno});
                rdata.push_back(
                    {reinterpret_cast<char *>(&headers.back()), sizeof(BlockHeader), InvalidBuffer, false, nullptr});
                rdata.push_back({BufferGetPage(s.buffer), BLCKSZ, InvalidBuffer, false, nullptr});
            }
            // The links are set only when the list is complete. Two changed pages make five
            // chunks: the file, then a header and a page for each.
            for (size_t i = 0; i + 1 < rdata.size(); i++)
                rdata[i].next = &rdata[i + 1];
            XLogRecPtr recptr = XLogInsert(RM_GIN_ID, XLOG_GIN_PAGES, rdata.data());
            for (auto &s : set->slots) {
                if (!s.dirty)
                    continue;
                PageSetLSN(BufferGetPage(s.buffer), recptr);
                PageSetTLI(BufferGetPage(s.buffer), uint16(ThisTimeLineID));
            }
        }
        END_CRIT_SECTION();
    }
}

} // namespace

// Applies, logs and then unlocks. The locks are kept until the positions are stamped, so no other
// backend sees a changed page without its position.
void ginCommitPages(GinPageSet *set)
{
    if (gin_test_hook != nullptr)
        gin_test_hook(GinTestPoint::Commit, set->index, InvalidBlockNumber, set);
    apply_pages(set);
    ginReleasePages(set);
}

// Commits but keeps the pages locked, for a caller that goes on changing them in a further step
// with its own records.
void ginCommitPagesHeld(GinPageSet *set)
{
    if (gin_test_hook != nullptr)
        gin_test_hook(GinTestPoint::Commit, set->index, InvalidBlockNumber, set);
    apply_pages(set);
    set->records.clear();
    set->described.clear();
    set->referenced.clear();
    set->twice = false;
    for (auto &s : set->slots) {
        // The log positions were stamped on the buffers, not on the copies. Without this refresh
        // the next commit would first put the old position back, and XLogInsert uses it to decide
        // whether a page image is due. A change to a copy that was not marked is lost here.
        memcpy(s.copy, BufferGetPage(s.buffer), BLCKSZ);
        s.dirty = false;
    }
}

// Adds a record to be logged at the commit. Its data is copied, so the caller may pass local
// variables. Block data is logged only along with a refBlock, which must still be held by the set
// at the commit.
void ginPageSetRecord(GinPageSet *set, uint8 info, const void *main, size_t len, BlockNumber refBlock,
                      const void *blockData, size_t blockLen, bool refStandard)
{
    GinPageSet::Record r;
    r.info = info;
    r.main.assign(static_cast<const char *>(main), static_cast<const char *>(main) + len);
    if (refBlock != InvalidBlockNumber) {
        r.refs.push_back(refBlock);
        r.pages.push_back(refBlock);
        // Checked before the block is added to the list. A second record for block 7 finds it
        // there and sets the flag, and the commit then logs page images instead.
        set->twice |= holds(set->referenced, refBlock);
        set->described.push_back(refBlock);
        set->referenced.push_back(refBlock);
    }
    r.refStandard = refStandard;
    if (blockLen > 0)
        r.blockData.assign(static_cast<const char *>(blockData), static_cast<const char *>(blockData) + blockLen);
    set->records.push_back(std::move(r));
}

// As ginPageSetRecord, for a record that refers to several blocks, at most three, and has no block
// data. Each of them counts as changed by this record.
void ginPageSetRecordRefs(GinPageSet *set, uint8 info, const void *main, size_t len,
                          const std::vector<BlockNumber> &refs, bool refStandard)
{
    ginPageSetRecord(set, info, main, len, InvalidBlockNumber, nullptr, 0, refStandard);
    set->records.back().refs = refs;
    set->records.back().pages = refs;
    for (BlockNumber b : refs) {
        set->twice |= holds(set->referenced, b);
        set->described.push_back(b);
        set->referenced.push_back(b);
    }
}

// States that the latest record also covers a block it does not refer to, so it is called after
// that record is added. With rebuilds set, an earlier reference does no harm, as replay makes the
// page anew.
void ginPageSetDescribes(GinPageSet *set, BlockNumber blkno, bool rebuilds)
{
    /* Replay would apply a partial change once more over an image that holds it already. */
    set->twice |= !rebuilds && holds(set->referenced, blkno);
    set->described.push_back(blkno);
    if (!set->records.empty())
        set->records.back().pages.push_back(blkno);
}

// Also the way to abandon a set: the buffers were not touched, so freeing the copies discards
// changes not yet committed. Adopted buffers stay locked for their owner.
void ginReleasePages(GinPageSet *set)
{
    set->records.clear();
    set->described.clear();
    set->referenced.clear();
    set->twice = false;
    for (auto &s : set->slots) {
        if (s.owned)
            UnlockReleaseBuffer(s.buffer);
        pfree(s.copy);
    }
    set->slots.clear();
}
