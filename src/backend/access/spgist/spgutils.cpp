/*
 * SP-GiST shared helpers: the per-index cache of the operator class's
 * configuration and the last-used pages, the working state, page
 * allocation by kind and parity, the tuple builders and the options.
 */
#include "corvex.h"

#include "access/genam.h"
#include "miscadmin.h"
#include "access/reloptions.h"
#include "access/spgist_private.h"
#include "access/transam.h"
#include "access/xact.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

// Hands out pages and builds tuples for SP-GiST indexes, backed by a cache hung on the index's
// relation entry. spgGetCache fills that cache from the metapage and the operator class's config
// function, and initSpGistState copies its type facts into the working state the tuple builders
// read. SpGistGetBuffer tries the cached slot for the requested kind first and falls back to
// allocNewBuffer, which draws on SpGistNewBuffer. SpGistSetLastUsedPage feeds the slots, and
// SpGistUpdateMetaPage copies them back to the metapage. The slots are hints, so a page is checked
// under its lock before it is handed out.
void fillTypeDesc(SpGistTypeDesc *desc, Oid type)
{
    desc->typeOid = type;
    get_typlenbyval(type, &desc->length, &desc->byValue);
}

/* The slot of the cache a page of this kind belongs in. */
int cacheSlotOf(BlockNumber blkno, Page page)
{
    // Leaf pages share one slot wherever they lie, while inner pages are split by the parity of
    // their block number. The numbering equals that of the request flags, which is why
    // SpGistGetBuffer can index lastUsedPages with its flags directly.
    int slot = SpGistPageIsLeaf(page) ? SPG_REQ_LEAF : SpGistParityCode(blkno);
    if (SpGistPageStoresNulls(page))
        slot += SPG_REQ_NULLS;
    return slot;
}

uint16 flagsForRequest(int flags)
{
    uint16 pageFlags = 0;
    if ((flags & 3) == SPG_REQ_LEAF)
        pageFlags |= SPGIST_PAGE_LEAF;
    if (flags & SPG_REQ_NULLS)
        pageFlags |= SPGIST_PAGE_NULLS;
    return pageFlags;
}

/* A page of the requested kind from SpGistNewBuffer; inner pages of the wrong parity go to their own slot. */
Buffer allocNewBuffer(Relation index, int flags)
{
    SpGistCache *cache = spgGetCache(index);
    uint16 pageFlags = flagsForRequest(flags);
    // A leaf request takes the first page it gets; an inner request goes on until the page's
    // parity code equals the low two bits of the flags. The page comes back initialized, pinned
    // and locked, but is not entered in the cache here.
    for (;;) {
        Buffer buffer = SpGistNewBuffer(index);
        SpGistInitBuffer(buffer, pageFlags);
        if (pageFlags & SPGIST_PAGE_LEAF)
            return buffer;
        BlockNumber blkno = BufferGetBlockNumber(buffer);
        int parity = SpGistParityCode(blkno);
        if (parity == (flags & 3))
            return buffer;
        int slot = parity + ((flags & SPG_REQ_NULLS) ? SPG_REQ_NULLS : 0);
        cache->lastUsedPages[slot].block = blkno;
        cache->lastUsedPages[slot].freeSpace = int32(PageGetExactFreeSpace(BufferGetPage(buffer)));
        UnlockReleaseBuffer(buffer);
    }
}

} // namespace

SpGistCache *spgGetCache(Relation index)
{
    if (index->rd_amcache != nullptr)
        return static_cast<SpGistCache *>(index->rd_amcache);

    auto *cache = static_cast<SpGistCache *>(MemoryContextAllocZero(index->rd_indexcxt, sizeof(SpGistCache)));
    /* The metapage first: a relation that is no SP-GiST index never reaches the operator class. */
    Buffer metabuffer = ReadBuffer(index, SPGIST_METAPAGE_BLKNO);
    LockBuffer(metabuffer, CONTENT_SHARE);
    SpGistMetaPageData *meta = SpGistPageGetMeta(BufferGetPage(metabuffer));
    if (meta->magic != SPGIST_MAGIC_NUMBER) {
        UnlockReleaseBuffer(metabuffer);
        elog(ERROR, "index \"%s\" is not an SP-GiST index", RelationGetRelationName(index));
    }
    memcpy(cache->lastUsedPages, meta->lastUsedPages, sizeof(cache->lastUsedPages));
    UnlockReleaseBuffer(metabuffer);
    Oid atttype = index->rd_att->attrs[0]->atttypid;
    SpGistConfigInput in;
    in.valueTypeOid = atttype;
    spgCallSupport(index, SPGIST_CONFIG_PROC, &in, &cache->config);
    fillTypeDesc(&cache->valueType, atttype);
    fillTypeDesc(&cache->prefixType, cache->config.prefixTypeOid);
    fillTypeDesc(&cache->labelType, cache->config.labelTypeOid);


    // Stored last: if the config function or a type lookup raises an error, rd_amcache stays null
    // and the next call starts over instead of reading a half-filled cache.
    index->rd_amcache = cache;
    return cache;
}

// Config and type facts are copied by value, so the state does not depend on the cache surviving a
// relation cache reset. The dead tuple scratch area comes from the current memory context, which
// must live as long as the state.
void initSpGistState(SpGistState *state, Relation index)
{
    SpGistCache *cache = spgGetCache(index);
    state->config = cache->config;
    state->valueType = cache->valueType;
    state->prefixType = cache->prefixType;
    state->labelType = cache->labelType;
    state->deadTupleScratch = static_cast<char *>(palloc0(SGDTSIZE));
    state->redirectXid = GetTopTransactionIdIfAny();
    state->inBuild = false;
}

Datum spgCallSupport(Relation index, uint16 procnum, void *in, void *out)
{
    ResolvedFunction *proc = index_getprocinfo(index, 1, procnum);
    return FunctionCall2Coll(proc, index->rd_indcollation[0], PointerGetDatum(in), PointerGetDatum(out));
}

bool spgRelationIsLocal(Relation index)
{
    return index_relation_is_local(index);
}

// The buffer comes back pinned and locked but not initialized, so the caller has to run
// SpGistInitBuffer on it, as allocNewBuffer does.
Buffer SpGistNewBuffer(Relation index)
{
    for (;;) {
        // GetFreeIndexPage also marks the page as used in the free space map, so dropping a
        // candidate moves the loop on to another one.
        BlockNumber blkno = GetFreeIndexPage(index);
        if (blkno == InvalidBlockNumber)
            break;
        if (SpGistBlockIsFixed(blkno))
            continue;
        Buffer buffer = ReadBuffer(index, blkno);
        // Waiting here could deadlock if the caller holds locks on other pages. The free space map
        // may be out of date too, so a page counts as free only if it is new, deleted or empty
        // once the lock is held.
        if (ConditionalLockBuffer(buffer)) {
            Page page = BufferGetPage(buffer);
            if (PageIsNew(page) || SpGistPageIsDeleted(page) || PageIsEmpty(page))
                return buffer;
            LockBuffer(buffer, CONTENT_UNLOCK);
        }
        ReleaseBuffer(buffer);
    }

    return index_new_page_locked(index);
}

// The room the fillfactor keeps free, with 80 percent as the default fill. For 8192-byte pages and
// no option set that is 8192 * 20 / 100 = 1638 bytes.
int SpGistGetFreeSpaceReserve(Relation index)
{
    return int(RelationGetTargetPageFreeSpace(index, 80));
}

Buffer SpGistGetBuffer(Relation index, int flags, int needSpace, bool *isNew)
{
    SpGistCache *cache = spgGetCache(index);
    if (Size(needSpace) > SPGIST_PAGE_CAPACITY)
        elog(ERROR, "desired SPGiST tuple size is too big");
    needSpace += SpGistGetFreeSpaceReserve(index);
    // A large tuple plus the reserve can exceed what even an empty page offers; the cap keeps such
    // a request satisfiable. With a reserve of 1638, a 200-byte request looks for 1838 free bytes,
    // so a slot remembered with 1500 is passed over unread.
    needSpace = std::min(needSpace, int(SPGIST_PAGE_CAPACITY));

    SpGistLastUsedPage *lup = &cache->lastUsedPages[flags];
    if (lup->block == InvalidBlockNumber || lup->freeSpace < needSpace) {
        *isNew = true;
        return allocNewBuffer(index, flags);
    }

    Buffer buffer = ReadBuffer(index, lup->block);
    if (!ConditionalLockBuffer(buffer)) {
        ReleaseBuffer(buffer);
        *isNew = true;
        return allocNewBuffer(index, flags);
    }
    Page page = BufferGetPage(buffer);
    // The remembered page may have been emptied or deleted since, for instance by vacuum. It can
    // be set up again for this request, and its parity still fits because that follows from the
    // block number.
    if (PageIsNew(page) || SpGistPageIsDeleted(page) || PageIsEmpty(page)) {
        SpGistInitBuffer(buffer, flagsForRequest(flags));
        lup->freeSpace = int32(PageGetExactFreeSpace(page)) - needSpace;
        *isNew = true;
        return buffer;
    }
    bool wantLeaf = (flags & 3) == SPG_REQ_LEAF;
    bool wantNulls = (flags & SPG_REQ_NULLS) != 0;
    // The page may have been recycled for another kind after the slot was written, so the leaf and
    // nulls flags are compared under the lock.
    if (!SpGistPageIsMeta(page) && SpGistPageIsLeaf(page) == wantLeaf && SpGistPageStoresNulls(page) == wantNulls) {
        int freeSpace = int(PageGetExactFreeSpace(page));
        if (freeSpace >= needSpace) {
            // The estimate drops as if the whole request, reserve included, were used up: with
            // 3000 bytes free and a need of 1838, the slot keeps 1162 until SpGistSetLastUsedPage
            // stores the real figure.
            lup->freeSpace = freeSpace - needSpace;
            *isNew = false;
            return buffer;
        }
    }
    UnlockReleaseBuffer(buffer);
    *isNew = true;
    return allocNewBuffer(index, flags);
}

void SpGistSetLastUsedPage(Relation index, Buffer buffer)
{
    SpGistCache *cache = spgGetCache(index);
    BlockNumber blkno = BufferGetBlockNumber(buffer);
    if (SpGistBlockIsFixed(blkno))
        return;
    Page page = BufferGetPage(buffer);
    SpGistLastUsedPage *lup = &cache->lastUsedPages[cacheSlotOf(blkno, page)];
    int freeSpace = int(PageGetExactFreeSpace(page));
    // A block overwrites its own entry even when its room has shrunk. Another block must offer
    // more: against an entry of 500 bytes for block 12, block 20 is ignored with 300 and takes
    // over with 700.
    if (lup->block == InvalidBlockNumber || lup->block == blkno || lup->freeSpace < freeSpace) {
        lup->block = blkno;
        lup->freeSpace = freeSpace;
    }
}

void SpGistUpdateMetaPage(Relation index)
{
    auto *cache = static_cast<SpGistCache *>(index->rd_amcache);
    if (cache == nullptr)
        return;
    Buffer metabuffer = ReadBuffer(index, SPGIST_METAPAGE_BLKNO);
    /* Only a hint: a busy metapage keeps its old slots. */
    if (ConditionalLockBuffer(metabuffer)) {
        memcpy(SpGistPageGetMeta(BufferGetPage(metabuffer))->lastUsedPages, cache->lastUsedPages,
               sizeof(cache->lastUsedPages));
        MarkBufferDirty(metabuffer);
        UnlockReleaseBuffer(metabuffer);
    } else {
        ReleaseBuffer(metabuffer);
    }
}

void SpGistInitPage(Page page, uint16 flags)
{
    PageInit(page, BLCKSZ, sizeof(SpGistPageOpaqueData));
    SpGistPageOpaque opaque = SpGistPageGetOpaque(page);
    memset(opaque, 0, sizeof(*opaque));
    opaque->flags = flags;
    opaque->pageId = SPGIST_PAGE_ID;
}

void SpGistInitBuffer(Buffer b, uint16 flags)
{
    SpGistInitPage(BufferGetPage(b), flags);
}

void SpGistInitMetapage(Page page)
{
    SpGistInitPage(page, SPGIST_PAGE_META);
    SpGistMetaPageData *meta = SpGistPageGetMeta(page);
    memset(meta, 0, sizeof(*meta));
    meta->magic = SPGIST_MAGIC_NUMBER;
    // Zero is a valid block number, so the memset alone would not mark a slot as empty;
    // InvalidBlockNumber does, and SpGistGetBuffer tests for it.
    for (SpGistLastUsedPage &slot : meta->lastUsedPages) {
        slot.block = InvalidBlockNumber;
        slot.freeSpace = 0;
    }
}

void spgStampPage(Page page, XLogRecPtr lsn)
{
    PageSetLSN(page, lsn);
    PageSetTLI(page, uint16(ThisTimeLineID));
}

// Supplies a page position for changes that write no WAL. The counter is private to the process
// and grows with each call, the first result being {0, 2}. On a carry the low half skips zero,
// going from {0, 0xFFFFFFFF} to {1, 1}.
XLogRecPtr spgTempLSN()
{
    static XLogRecPtr counter = {0, 1};
    if (counter.xrecoff == 0xFFFFFFFFu) {
        counter.xlogid++;
        counter.xrecoff = 1;
    } else {
        counter.xrecoff++;
    }
    return counter;
}

// By-value types take a whole Datum whatever their own length; a 13-byte varlena takes 16 with
// 8-byte alignment. This must stay in step with memcpyDatum, which writes the unrounded length
// into space sized here.
Size SpGistGetTypeSize(const SpGistTypeDesc *att, Datum datum)
{
    Size size;
    if (att->byValue)
        size = sizeof(Datum);
    else if (att->length > 0)
        size = Size(att->length);
    else
        size = VARSIZE_ANY(DatumGetPointer(datum));
    return MAXALIGN(size);
}

void memcpyDatum(void *target, const SpGistTypeDesc *att, Datum datum)
{
    if (att->byValue)
        memcpy(target, &datum, sizeof(Datum));
    else
        memcpy(target, DatumGetPointer(datum),
               att->length > 0 ? Size(att->length) : VARSIZE_ANY(DatumGetPointer(datum)));
}

SpGistLeafTuple spgFormLeafTuple(SpGistState *state, ItemPointer heapPtr, Datum datum, bool isnull)
{
    Size size = SGLTHDRSZ;
    if (!isnull)
        size += SpGistGetTypeSize(&state->valueType, datum);
    // Vacuum may turn the tuple into a dead one in its own place, which needs SGDTSIZE bytes, so
    // short entries are padded.
    size = std::max(size, SGDTSIZE);
    auto *tup = static_cast<SpGistLeafTuple>(palloc0(size));
    tup->set(SPG_TUPLE_LIVE, uint32(size));
    tup->nextOffset = InvalidOffsetNumber;
    tup->heapPtr = *heapPtr;
    if (!isnull)
        memcpyDatum(SGLTDATAPTR(tup), &state->valueType, datum);
    return tup;
}

SpGistNodeTuple spgFormNodeTuple(SpGistState *state, Datum label, bool isnull)
{
    Size size = SGNTHDRSZ;
    if (!isnull)
        size += SpGistGetTypeSize(&state->labelType, label);
    // The size shares t_info with flag bits; a larger value would spill into them.
    if ((size & INDEX_SIZE_MASK) != size)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row requires %lu bytes, maximum size is %lu", (unsigned long) size,
                               (unsigned long) INDEX_SIZE_MASK)));
    auto *tup = static_cast<SpGistNodeTuple>(palloc0(size));
    ItemPointerSetInvalid(&tup->t_tid);
    tup->t_info = uint16(size) | (isnull ? INDEX_NULL_MASK : 0);
    if (!isnull)
        memcpyDatum(SGNTDATAPTR(tup), &state->labelType, label);
    return tup;
}

SpGistInnerTuple spgFormInnerTuple(SpGistState *state, bool hasPrefix, Datum prefix, int nNodes,
                                   SpGistNodeTuple *nodes)
{
    Size prefixSize = hasPrefix ? SpGistGetTypeSize(&state->prefixType, prefix) : 0;
    Size size = SGITHDRSZ + prefixSize;
    for (int i = 0; i < nNodes; i++)
        size += IndexTupleSize(nodes[i]);
    size = std::max(size, SGDTSIZE);
    if (size > SPGIST_MAX_TUPLE_SIZE)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("SP-GiST inner tuple size %lu exceeds maximum %lu", (unsigned long) size,
                               (unsigned long) SPGIST_MAX_TUPLE_SIZE),
                        errhint("Values larger than a buffer page cannot be indexed.")));
    // These limits come from the widths of the header fields, not from the page; a value beyond
    // them would be cut off when stored.
    if (size > SGITMAXSIZE || prefixSize > SGITMAXPREFIXSIZE || uint32(nNodes) > SGITMAXNNODES)
        elog(ERROR, "SPGiST inner tuple header field is too small");

    auto *tup = static_cast<SpGistInnerTuple>(palloc0(size));
    tup->set(SPG_TUPLE_LIVE, false, uint32(nNodes), uint32(prefixSize));
    tup->size = uint16(size);
    if (hasPrefix)
        memcpyDatum(SGITDATAPTR(tup), &state->prefixType, prefix);
    // Nodes lie back to back after the prefix, each one's size leading to the next. A 16-byte
    // prefix and three 16-byte nodes put 64 bytes behind the header.
    char *ptr = reinterpret_cast<char *>(SGITNODEPTR(tup));
    for (int i = 0; i < nNodes; i++) {
        memcpy(ptr, nodes[i], IndexTupleSize(nodes[i]));
        ptr += IndexTupleSize(nodes[i]);
    }
    return tup;
}

// The result lives in the state's one scratch area, so each call overwrites the one before and the
// caller must copy the tuple first. blkno and offnum matter for redirects only.
SpGistDeadTuple spgFormDeadTuple(SpGistState *state, uint32 tupstate, BlockNumber blkno, OffsetNumber offnum)
{
    auto *tup = reinterpret_cast<SpGistDeadTuple>(state->deadTupleScratch);
    tup->set(tupstate);
    tup->nextOffset = InvalidOffsetNumber;
    if (tupstate == SPG_TUPLE_REDIRECT) {
        ItemPointerSet(&tup->pointer, blkno, offnum);
        tup->xid = state->redirectXid;
    } else {
        ItemPointerSetInvalid(&tup->pointer);
        tup->xid = InvalidTransactionId;
    }
    return tup;
}

Datum *spgExtractNodeLabels(SpGistState *state, SpGistInnerTuple innerTuple)
{
    /* One walk over the nodes: every descent of an insertion or a scan comes here. */
    int nNodes = int(innerTuple->nNodes());
    Datum *labels = nullptr;
    int nullCount = 0;
    spgForEachNode(innerTuple, [&](int i, SpGistNodeTuple node) {
        if (IndexTupleHasNulls(node)) {
            nullCount++;
            return;
        }
        if (labels == nullptr)
            labels = static_cast<Datum *>(palloc(sizeof(Datum) * nNodes));
        labels[i] = SpGistFetchDatum(&state->labelType, SGNTDATAPTR(node));
    });
    // Null tells the caller that the nodes carry no labels; a tuple without nodes ends here too,
    // since both counts are 0.
    if (nullCount == nNodes)
        return nullptr;
    if (nullCount != 0)
        elog(ERROR, "some but not all node labels are null in SPGiST inner tuple");
    return labels;
}

OffsetNumber SpGistPageAddNewItem(SpGistState *, Page page, const void *item, Size size,
                                  OffsetNumber *startOffset, bool errorOK)
{
    SpGistPageOpaque opaque = SpGistPageGetOpaque(page);
    // Replacing a placeholder gives back its SGDTSIZE bytes, so they count as free. If SGDTSIZE is
    // 16, a 100-byte item, aligned to 104, needs only 88 free bytes.
    if (opaque->placeholderCount > 0 && PageGetExactFreeSpace(page) + SGDTSIZE >= MAXALIGN(size)) {
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        OffsetNumber found = InvalidOffsetNumber;
        /*
         * Every placeholder is a dead tuple of SGDTSIZE bytes: the line
         * pointer's length rules the others out without reading them.
         */
        auto scan = [&](OffsetNumber from) {
            for (OffsetNumber i = from; i <= maxoff; i++) {
                ItemId iid = PageGetItemId(page, i);
                if (ItemIdGetLength(iid) == SGDTSIZE && spgTupleState(PageGetItem(page, iid)) == SPG_TUPLE_PLACEHOLDER)
                    return i;
            }
            return InvalidOffsetNumber;
        };
        // The hint lets a caller adding many items resume behind the last placeholder it used; the
        // scan from the first offset then covers those below the hint.
        if (startOffset != nullptr && *startOffset != InvalidOffsetNumber)
            found = scan(*startOffset);
        if (found == InvalidOffsetNumber)
            found = scan(FirstOffsetNumber);
        if (found == InvalidOffsetNumber) {
            /* The count was out of step with the page. */
            opaque->placeholderCount = 0;
        } else {
            // Overwriting leaves the offsets of all other tuples alone, which matters because
            // downlinks and chains name tuples by offset.
            if (!PageIndexTupleOverwrite(page, found, item, size))
                elog(PANIC, "failed to add item of size %u to SPGiST index page", unsigned(size));
            OffsetNumber offnum = found;
            opaque->placeholderCount--;
            if (startOffset != nullptr)
                *startOffset = OffsetNumber(offnum + 1);
            return offnum;
        }
    }
    OffsetNumber offnum = PageAddItem(page, item, size, InvalidOffsetNumber, false, false);
    if (offnum == InvalidOffsetNumber && !errorOK)
        elog(ERROR, "failed to add item of size %u to SPGiST index page", unsigned(size));
    return offnum;
}

Datum spgoptions(QX_FUNCTION_ARGS)
{
    Datum reloptions = QX_GETARG_DATUM(0);
    bool validate = QX_GETARG_BOOL(1);
    if (DatumGetPointer(reloptions) == nullptr)
        QX_RETURN_NULL();
    bytea *result = default_reloptions(reloptions, validate, RELOPT_KIND_SPGIST);
    if (result == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(result);
}
