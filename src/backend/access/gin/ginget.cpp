/*
 * GIN scans. Only bitmap scans exist. Each condition becomes a key whose
 * query keys (from the operator class's extractQuery) are looked up as
 * entries; conditions that look up the same key share its entry. Every
 * entry is a stream of row identifiers in ascending order: an inline
 * posting list, a posting tree read leaf by leaf (the leaf pinned but not
 * locked between batches), or, for partial-match and match-all entries, a
 * TID bitmap gathered from every index key the entry takes. Each kind has
 * its step to the next identifier and its step past a given one, chosen by
 * the entry's kind in one place. The streams are merged in identifier
 * order, each key's consistent procedure judges the rows its entries stand
 * on, and a row every key accepts goes to the result.
 *
 * A bitmap that outgrows work_mem keeps whole heap pages: such a page comes
 * out of the stream as its lossy marker, the block with offset 0xFFFF, which
 * sorts after every real row of the block, and whatever is derived from it
 * is rechecked against the heap.
 *
 * The pending list is read first, row by row: a cleanup puts a row into the
 * trees before it removes the row's list page, so a row the list no longer
 * holds is in the trees, and a row found in both is one bit of the result.
 * Scans take only share locks, one page at a time, except that the pending
 * list's walk locks the next page before letting the current one go.
 */
#include "corvex.h"

#include "access/ginbtree.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "qxmaster/qxstat.h"
#include "utils/memutils.h"

#include <algorithm>

namespace {

ItemPointerData lossyMarker(BlockNumber block)
{
    ItemPointerData m;
    ItemPointerSet(&m, block, GIN_LOSSY_OFFSET);
    return m;
}

bool isLossy(const ItemPointerData &t)
{
    return ItemPointerGetOffsetNumber(&t) == GIN_LOSSY_OFFSET;
}

/* The smallest identifier: where every stream starts. */
ItemPointerData smallestItem()
{
    ItemPointerData t;
    ItemPointerSet(&t, 0, 0);
    return t;
}

/* A read-only view of a posting-tree leaf. */
const ItemPointerData *postingLeafItems(Page page)
{
    return reinterpret_cast<const ItemPointerData *>(GinDataPageItems(page));
}

/* Old indexes lack the placeholder and null entries some searches need. */
void requireNullEntries(GinState *state, const char *routine = __builtin_FUNCTION())
{
    GinIndexCounts stats;
    ginGetStats(state->index, &stats);
    if (stats.formatVersion < GIN_CURRENT_VERSION)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("old GIN indexes do not support whole-index scans nor searches for nulls"),
                    errhint("To fix this, do REINDEX INDEX \"%s\".", RelationGetRelationName(state->index))));
}

/* The scan's entry for a query key: an equal one without extra data, or a new one. */
GinQueryEntry *ginFillScanEntry(GinScanState *so, OffsetNumber column, uint16 strategy, int32 searchMode,
                                Datum key, GinKeyKind kind, bool partialMatch, Pointer extraData)
{
    if (extraData == nullptr)
        for (uint32 i = 0; i < so->entryCount; i++) {
            GinQueryEntry *e = so->entries[i];
            if (e->extraData == nullptr && e->partialMatch == partialMatch && e->strategy == strategy &&
                e->searchMode == searchMode && e->column == column &&
                ginCompareEntries(&so->state, column, key, kind, e->key, e->kind) == 0)
                return e;
        }
    if (so->entryCount >= so->entryCapacity) {
        so->entryCapacity *= 2;
        so->entries = static_cast<GinQueryEntry **>(
            repalloc(so->entries, sizeof(GinQueryEntry *) * so->entryCapacity));
    }
    auto e = palloc0_object<GinQueryEntry>();
    e->key = key;
    e->kind = kind;
    e->partialMatch = partialMatch;
    e->extraData = extraData;
    e->strategy = strategy;
    e->searchMode = searchMode;
    e->column = column;
    e->buffer = InvalidBuffer;
    e->postingRoot = InvalidBlockNumber;
    e->currentItem = smallestItem();
    e->finished = true;
    so->entries[so->entryCount++] = e;
    return e;
}

/* One condition: its query keys, plus in modes 1 to 3 the hidden entry. */
void ginFillScanKey(GinScanState *so, OffsetNumber column, uint16 strategy, int32 searchMode, Datum query,
                    uint32 nQueryValues, Datum *queryValues, GinKeyKind *queryKinds, bool *partialMatches,
                    Pointer *extraData)
{
    GinQueryKey *key = &so->keys[so->keyCount++];
    key->entryCount = nQueryValues + (searchMode != MODE_MATCH_KEYS ? 1 : 0);
    key->userEntryCount = nQueryValues;
    key->entries = palloc_array<GinQueryEntry *>(std::max<uint32>(key->entryCount, 1));
    key->check = palloc0_array<bool>(std::max<uint32>(key->entryCount, 1));
    key->query = query;
    key->queryKeys = queryValues;
    key->queryKinds = queryKinds;
    key->extraData = extraData;
    key->strategy = strategy;
    key->searchMode = searchMode;
    key->column = column;
    key->currentItem = smallestItem();
    key->currentMatches = false;
    key->recheck = false;
    key->finished = false;
    for (uint32 i = 0; i < key->entryCount; i++) {
        if (i < nQueryValues) {
            bool partial = partialMatches != nullptr && partialMatches[i] && so->state.partialMatchable[column - 1];
            key->entries[i] = ginFillScanEntry(so, column, strategy, searchMode, queryValues[i], queryKinds[i],
                                               partial, extraData != nullptr ? extraData[i] : nullptr);
            continue;
        }
        GinKeyKind kind;
        if (searchMode == MODE_ADD_EMPTY_ROWS)
            kind = KEY_EMPTY_ROW;
        else if (searchMode == MODE_ALL_NON_NULL || searchMode == MODE_WHOLE_INDEX)
            kind = KEY_MATCH_ALL;
        else
            elog(ERROR, "unexpected searchMode: %d", searchMode);
        key->entries[i] = ginFillScanEntry(so, column, 0, searchMode, Datum(0), kind, false, nullptr);
    }
}

/* Lets go of what an entry's stream holds: the leaf's pin, the bitmap and its iteration. */
void releaseStream(GinQueryEntry *e)
{
    if (e->buffer != InvalidBuffer)
        ReleaseBuffer(e->buffer);
    e->buffer = InvalidBuffer;
    if (e->matchIterator != nullptr)
        tbm_end_iterate(e->matchIterator);
    e->matchIterator = nullptr;
    e->matchPage = nullptr;
    if (e->matchBitmap != nullptr)
        tbm_free(e->matchBitmap);
    e->matchBitmap = nullptr;
}

} // namespace

void ginNewScanKey(IndexScanHandle *scan)
{
    auto so = static_cast<GinScanState *>(scan->am_state);
    GinState *state = &so->state;
    so->keys = palloc0_array<GinQueryKey>(size_t(std::max(scan->key_count, 1)));
    so->keyCount = 0;
    so->entryCapacity = 32;
    so->entries = palloc_array<GinQueryEntry *>(so->entryCapacity);
    so->entryCount = 0;
    so->unsatisfiable = false;
    bool hasNullQuery = false;
    for (int i = 0; i < scan->key_count; i++) {
        ScanKey skey = &scan->keys[i];
        /* A null comparison value matches nothing: the index is not read. */
        if (skey->sk_flags & SK_ISNULL) {
            so->unsatisfiable = true;
            break;
        }
        auto column = OffsetNumber(skey->sk_attno);
        int32 nQueryValues = 0;
        bool *partialMatches = nullptr;
        Pointer *extraData = nullptr;
        bool *nullFlags = nullptr;
        int32 searchMode = MODE_MATCH_KEYS;
        auto queryValues = reinterpret_cast<Datum *>(DatumGetPointer(FunctionCall7Coll(
            &state->extractQueryProc[column - 1], state->callCollation[column - 1], skey->sk_argument,
            PointerGetDatum(&nQueryValues), UInt16GetDatum(skey->sk_strategy), PointerGetDatum(&partialMatches),
            PointerGetDatum(&extraData), PointerGetDatum(&nullFlags), PointerGetDatum(&searchMode))));
        if (searchMode < MODE_MATCH_KEYS || searchMode > MODE_ALL_NON_NULL)
            searchMode = MODE_ALL_NON_NULL;
        if (searchMode != MODE_MATCH_KEYS)
            hasNullQuery = true;
        if (queryValues == nullptr || nQueryValues <= 0) {
            if (searchMode == MODE_MATCH_KEYS) {
                so->unsatisfiable = true;
                break;
            }
            nQueryValues = 0;
        }
        auto kinds = palloc0_array<GinKeyKind>(size_t(std::max(nQueryValues, 1)));
        if (nullFlags != nullptr)
            for (int32 j = 0; j < nQueryValues; j++)
                if (nullFlags[j]) {
                    kinds[j] = KEY_NULL;
                    hasNullQuery = true;
                }
        ginFillScanKey(so, column, skey->sk_strategy, searchMode, skey->sk_argument, uint32(nQueryValues),
                       queryValues, kinds, partialMatches, extraData);
    }
    /* No conditions: every row of the index, placeholders included. */
    if (so->keyCount == 0 && !so->unsatisfiable) {
        ginFillScanKey(so, 1, 0, MODE_WHOLE_INDEX, Datum(0), 0, nullptr, nullptr, nullptr, nullptr);
        hasNullQuery = true;
    }
    if (hasNullQuery && !so->unsatisfiable)
        requireNullEntries(state);
    qxstat_count_index_scan(scan->index_relation);
}

namespace {

/* Releases the keys and entries, with every pin and bitmap they hold. */
void freeScanKeys(GinScanState *so)
{
    if (so->keys == nullptr)
        return;
    for (uint32 i = 0; i < so->entryCount; i++)
        releaseStream(so->entries[i]);
    /* The keys, entries and lists live in the key context, with what extractQuery gave. */
    MemoryContextReset(so->keyContext);
    so->keys = nullptr;
    so->keyCount = 0;
    so->entries = nullptr;
    so->entryCount = 0;
    so->entryCapacity = 0;
}

/*
 * Copies the identifiers of the entry's share-locked leaf that follow its
 * current item (all of them at the start) into its list, and unlocks the
 * leaf. False when the leaf holds none.
 */
bool loadPostingLeaf(GinQueryEntry *e)
{
    Page page = BufferGetPage(e->buffer);
    const ItemPointerData *items = postingLeafItems(page);
    uint16 n = GinPageGetSpecial(page)->itemCount;
    uint16 first = 0;
    if (ItemPointerGetOffsetNumber(&e->currentItem) != 0)
        while (first < n && ginCompareItemPointers(&items[first], &e->currentItem) <= 0)
            first++;
    e->listCount = n - first;
    e->listPosition = 0;
    if (e->listCount > 0)
        memcpy(e->list, items + first, sizeof(ItemPointerData) * e->listCount);
    LockBuffer(e->buffer, CONTENT_UNLOCK);
    return e->listCount > 0;
}

/* The whole page the scan stands on was read: tests may change the tree now. */
void batchHandedOver(Relation index, const GinQueryEntry *e)
{
    if (gin_test_hook != nullptr)
        gin_test_hook(GinTestPoint::ScanBatch, index, BufferGetBlockNumber(e->buffer), nullptr);
}

/*
 * The stream kinds. Each has one step to its next identifier and one past a
 * given identifier, and every kind ends the same way (streamEnd). Under the
 * fuzzy limit every identifier a stream reaches is put to the limit, so the
 * steps past a target then go one identifier at a time and draw as often as
 * single steps would.
 */
void streamEnd(GinQueryEntry *e)
{
    ItemPointerSetInvalid(&e->currentItem);
    e->finished = true;
}

/*
 * The next identifier of a posting-tree entry: from its list, else from the
 * next leaf to the right that holds identifiers above the current one. The
 * leaf stays pinned, so that vacuum cannot hand it out again; when vacuum
 * deleted it meanwhile, its right link may lead to a page deleted and reused
 * since, so the place is found again from the root, which is never deleted.
 */
void entryGetNextItem(Relation index, GinQueryEntry *e)
{
    for (;;) {
        if (e->listPosition < e->listCount) {
            e->currentItem = e->list[e->listPosition++];
            return;
        }
        CHECK_FOR_INTERRUPTS();
        LockBuffer(e->buffer, CONTENT_SHARE);
        if (GinPageIsDeleted(BufferGetPage(e->buffer))) {
            UnlockReleaseBuffer(e->buffer);
            e->buffer = ginPostingFindLeaf(index, e->postingRoot, &e->currentItem, nullptr);
        } else {
            e->buffer = ginStepRight(index, e->buffer);
            if (e->buffer == InvalidBuffer) {
                streamEnd(e);
                return;
            }
            if (GinPageIsDeleted(BufferGetPage(e->buffer))) {
                UnlockReleaseBuffer(e->buffer);
                e->buffer = ginPostingFindLeaf(index, e->postingRoot, &e->currentItem, nullptr);
            }
        }
        if (loadPostingLeaf(e))
            batchHandedOver(index, e);
    }
}

/* Whether the fuzzy limit drops an identifier of an entry that predicts predictedCount of them. */
bool dropItem(const GinQueryEntry *e)
{
    return double(random()) / 2147483647.0 > double(GinFuzzySearchLimit) / double(e->predictedCount);
}

/*
 * The first position of the ascending items[from, to) above target (to when
 * none is). Most steps past a target go one identifier on: that one is
 * looked at before a search.
 */
uint32 firstAbove(const ItemPointerData *items, uint32 from, uint32 to, const ItemPointerData &target)
{
    if (from >= to || ginCompareItemPointers(&items[from], &target) > 0)
        return from;
    auto less = [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; };
    return uint32(std::upper_bound(items + from + 1, items + to, target, less) - items);
}

/* A list: the fuzzy limit never thins it (an inline list predicts nothing). */
void listNext(GinQueryEntry *e)
{
    if (e->listPosition < e->listCount)
        e->currentItem = e->list[e->listPosition++];
    else
        streamEnd(e);
}

void listAdvancePast(GinQueryEntry *e, const ItemPointerData &target)
{
    e->listPosition = uint16(firstAbove(e->list, e->listPosition, e->listCount, target));
    listNext(e);
}

/* A posting tree: the batch of its pinned leaf, then the leaves to the right (entryGetNextItem). */
void treeNext(Relation index, GinQueryEntry *e)
{
    do
        entryGetNextItem(index, e);
    while (!e->finished && e->reduceResult && dropItem(e));
}

void treeAdvancePast(Relation index, GinQueryEntry *e, const ItemPointerData &target)
{
    do {
        /* The batch's identifiers up to target are passed as if handed out one by one: the last stays current. */
        uint32 at = e->reduceResult ? e->listPosition : firstAbove(e->list, e->listPosition, e->listCount, target);
        if (at > e->listPosition) {
            e->currentItem = e->list[at - 1];
            e->listPosition = uint16(at);
        }
        treeNext(index, e);
    } while (!e->finished && ginCompareItemPointers(&e->currentItem, &target) <= 0);
}

/* A bitmap: page by page in block order, an exact page's rows or a lossy page's marker. */
void bitmapStep(GinQueryEntry *e)
{
    while (e->matchPage == nullptr || int32(e->listPosition) >= e->matchPage->tuple_count) {
        e->matchPage = tbm_iterate(e->matchIterator);
        if (e->matchPage == nullptr) {
            tbm_end_iterate(e->matchIterator);
            e->matchIterator = nullptr;
            streamEnd(e);
            return;
        }
        e->listPosition = 0;
        if (e->matchPage->tuple_count < 0) {
            /* The next step takes the next page: the position is not below the negative count. */
            e->currentItem = lossyMarker(e->matchPage->page);
            return;
        }
    }
    ItemPointerSet(&e->currentItem, e->matchPage->page, e->matchPage->offsets[e->listPosition]);
    e->listPosition++;
}

void bitmapNext(GinQueryEntry *e)
{
    do
        bitmapStep(e);
    while (!e->finished && e->reduceResult && dropItem(e));
}

void bitmapAdvancePast(GinQueryEntry *e, const ItemPointerData &target)
{
    BlockNumber block = ItemPointerGetBlockNumber(&target);
    OffsetNumber offset = ItemPointerGetOffsetNumber(&target);
    do {
        /* The current exact page's rows up to target are passed without a step each. */
        const TidBitmapPage *page = e->matchPage;
        if (!e->reduceResult && page != nullptr && int32(e->listPosition) < page->tuple_count &&
            page->page <= block) {
            const OffsetNumber *next = page->offsets + e->listPosition, *end = page->offsets + page->tuple_count;
            if (page->page < block)
                e->listPosition = uint16(page->tuple_count);
            else if (*next <= offset)
                e->listPosition = uint16(std::upper_bound(next + 1, end, offset) - page->offsets);
        }
        bitmapNext(e);
    } while (!e->finished && ginCompareItemPointers(&e->currentItem, &target) <= 0);
}

} // namespace

void ginEntryStreamFromList(GinQueryEntry *e, const ItemPointerData *items, uint32 n)
{
    Assert(n <= UINT16_MAX);
    e->stream = GinStreamKind::List;
    e->currentItem = smallestItem();
    e->listPosition = 0;
    e->listCount = n;
    e->list = palloc_array<ItemPointerData>(std::max<uint32>(n, 1));
    if (n > 0)
        memcpy(e->list, items, sizeof(ItemPointerData) * n);
    e->finished = n == 0;
}

void ginEntryStreamFromBitmap(GinQueryEntry *e, TIDBitmap *bitmap)
{
    e->stream = GinStreamKind::Bitmap;
    e->currentItem = smallestItem();
    e->matchBitmap = bitmap;
    e->matchPage = nullptr;
    e->listPosition = 0;
    e->finished = tbm_is_empty(bitmap);
    if (!e->finished)
        e->matchIterator = tbm_begin_iterate(bitmap);
}

void entryGetItem(Relation index, GinQueryEntry *e)
{
    switch (e->stream) {
    case GinStreamKind::List:
        listNext(e);
        return;
    case GinStreamKind::PostingTree:
        treeNext(index, e);
        return;
    case GinStreamKind::Bitmap:
        bitmapNext(e);
        return;
    }
}

void ginEntryAdvancePast(Relation index, GinQueryEntry *e, const ItemPointerData &target)
{
    switch (e->stream) {
    case GinStreamKind::List:
        listAdvancePast(e, target);
        return;
    case GinStreamKind::PostingTree:
        treeAdvancePast(index, e, target);
        return;
    case GinStreamKind::Bitmap:
        bitmapAdvancePast(e, target);
        return;
    }
}

namespace {

/* Adds every identifier of a posting tree to the entry's bitmap, leaf by leaf, skipping deleted leaves. */
void scanPostingTree(Relation index, GinQueryEntry *e, IndexTuple itup)
{
    e->predictedCount += uint32(std::min<uint64>(ginEntryItemsToBitmap(index, itup, e->matchBitmap),
                                                 UINT32_MAX - e->predictedCount));
}

/*
 * Takes one leaf entry of the walk (which starts at the first entry not
 * below the entry's key): false ends it.
 */
bool collectVisitor(GinState *state, IndexTuple itup, void *arg)
{
    auto e = static_cast<GinQueryEntry *>(arg);
    if (gintuple_get_attrnum(state, itup) != e->column)
        return false;
    GinKeyKind kind;
    Datum key = gintuple_get_key(state, itup, &kind);
    if (e->partialMatch) {
        if (kind != KEY_ORDINARY)
            return false;
        int32 r = DatumGetInt32(FunctionCall4Coll(&state->comparePartialProc[e->column - 1],
                                                  state->callCollation[e->column - 1], e->key, key,
                                                  UInt16GetDatum(e->strategy), PointerGetDatum(e->extraData)));
        if (r > 0)
            return false;
        if (r < 0)
            return true;
    } else if (e->searchMode == MODE_ALL_NON_NULL && kind == KEY_NULL_ROW) {
        return false;
    }
    if (GinIsPostingTree(itup)) {
        scanPostingTree(state->index, e, itup);
    } else {
        uint32 n = GinGetNPosting(itup);
        if (n > 0)
            tbm_add_tuples(e->matchBitmap, GinGetPosting(itup), int(n), false);
        e->predictedCount += std::min(n, UINT32_MAX - e->predictedCount);
    }
    return true;
}

/*
 * The identifiers of every index key a partial-match or match-all entry
 * takes, in a bitmap within work_mem. The walk over the leaves finds its
 * place again from the root when the tree changed under it ("lost saved
 * point in index" when the key visited last is gone).
 */
TIDBitmap *collectMatchBitmap(GinState *state, GinQueryEntry *e)
{
    e->matchBitmap = tbm_create(int64(work_mem) * 1024);
    if (e->partialMatch && e->kind != KEY_ORDINARY)
        return e->matchBitmap;
    ginForEachEntryFrom(state, e->column, e->key, e->partialMatch ? KEY_ORDINARY : e->kind, collectVisitor, e);
    return e->matchBitmap;
}

} // namespace

void startScanEntry(GinState *state, GinQueryEntry *e)
{
    releaseStream(e);
    if (e->list != nullptr)
        pfree(e->list);
    e->list = nullptr;
    e->postingRoot = InvalidBlockNumber;
    e->reduceResult = false;
    e->predictedCount = 0;
    if (e->partialMatch || e->kind == KEY_MATCH_ALL) {
        ginEntryStreamFromBitmap(e, collectMatchBitmap(state, e));
        return;
    }
    IndexTuple itup = ginEntryFind(state, e->column, e->key, e->kind);
    if (itup == nullptr) {
        ginEntryStreamFromList(e, nullptr, 0);
        return;
    }
    if (GinIsPostingTree(itup)) {
        e->stream = GinStreamKind::PostingTree;
        e->currentItem = smallestItem();
        e->postingRoot = GinGetPostingTree(itup);
        double predictedPages;
        e->buffer = ginPostingFindLeaf(state->index, e->postingRoot, nullptr, &predictedPages);
        e->list = palloc_array<ItemPointerData>(size_t(GIN_MAX_LEAF_ITEMS));
        double predicted = predictedPages * GinPageGetSpecial(BufferGetPage(e->buffer))->itemCount;
        e->predictedCount = predicted >= double(UINT32_MAX) ? UINT32_MAX : uint32(predicted);
        loadPostingLeaf(e);
        batchHandedOver(state->index, e);
        e->finished = false;
    } else {
        ginEntryStreamFromList(e, GinGetPosting(itup), GinGetNPosting(itup));
    }
    pfree(itup);
}

namespace {

void startScanKey(GinQueryKey *key)
{
    key->currentItem = smallestItem();
    key->currentMatches = false;
    key->recheck = false;
    key->finished = false;
}

/*
 * Starts every entry. With a fuzzy limit that every entry's prediction
 * exceeds times the number of entries, each entry keeps each identifier with
 * the chance of the limit over its share of the prediction. An inline list
 * predicts nothing, so that a scan reading one is never thinned.
 */
void startScan(GinScanState *so)
{
    for (uint32 i = 0; i < so->entryCount; i++)
        startScanEntry(&so->state, so->entries[i]);
    if (GinFuzzySearchLimit > 0 && so->entryCount > 0) {
        uint64 bound = uint64(so->entryCount) * uint64(GinFuzzySearchLimit);
        bool reduce = true;
        for (uint32 i = 0; i < so->entryCount && reduce; i++)
            reduce = so->entries[i]->predictedCount > bound;
        if (reduce)
            for (uint32 i = 0; i < so->entryCount; i++) {
                so->entries[i]->predictedCount /= so->entryCount;
                so->entries[i]->reduceResult = true;
            }
    }
    for (uint32 i = 0; i < so->keyCount; i++)
        startScanKey(&so->keys[i]);
}

/* The key's consistent procedure on its check array; a whole-index key takes every row exactly. */
bool callConsistentFn(GinState *state, GinQueryKey *key)
{
    if (key->searchMode == MODE_WHOLE_INDEX) {
        key->recheck = false;
        return true;
    }
    key->recheck = true;
    return DatumGetBool(FunctionCall8Coll(
        &state->consistentProc[key->column - 1], state->callCollation[key->column - 1],
        PointerGetDatum(key->check), UInt16GetDatum(key->strategy), key->query,
        Int32GetDatum(int32(key->userEntryCount)),
        PointerGetDatum(key->extraData), PointerGetDatum(&key->recheck), PointerGetDatum(key->queryKeys),
        PointerGetDatum(key->queryKinds)));
}

} // namespace

/*
 * The key's verdict on the smallest identifier its entries stand on. A page
 * two entries hold lossily can only be judged against the heap: the key
 * stands on the page's marker. With one lossy entry the page is taken whole
 * when that entry alone satisfies the condition; otherwise the row is judged
 * with the lossy entry counted present, and, when that fails and the entry is
 * one of the user's, absent (the row may not be among the page's).
 *
 * On entry every unfinished entry stands above the scan's position, and a
 * key item not below their smallest one was judged already: a row they still
 * stand on, or a marker whose page's rows they are still passing.
 */
void keyGetItem(GinState *state, MemoryContext tempContext, GinQueryKey *key)
{
    ItemPointerData minItem;
    bool any = false;
    for (uint32 i = 0; i < key->entryCount; i++) {
        /* any: some entry before i is unfinished; minItem: the smallest item of those. */
        GinQueryEntry *e = key->entries[i];
        if (!e->finished && (!any || ginCompareItemPointers(&e->currentItem, &minItem) < 0)) {
            minItem = e->currentItem;
            any = true;
        }
    }
    if (!any) {
        key->finished = true;
        return;
    }
    if (ginCompareItemPointers(&key->currentItem, &minItem) >= 0)
        return;
    key->currentItem = minItem;
    ItemPointerData marker = lossyMarker(ItemPointerGetBlockNumber(&minItem));
    int lossyCount = 0;
    uint32 lossyEntry = 0;
    for (uint32 i = 0; i < key->entryCount; i++) {
        /* lossyCount: the unfinished entries before i on the marker, lossyEntry the last of them. */
        GinQueryEntry *e = key->entries[i];
        if (!e->finished && ginCompareItemPointers(&e->currentItem, &marker) == 0) {
            lossyCount++;
            lossyEntry = i;
        }
    }
    if (lossyCount >= 2) {
        key->currentItem = marker;
        key->currentMatches = true;
        key->recheck = true;
        return;
    }
    MemoryContext old = MemoryContextSwitchTo(tempContext);
    if (lossyCount == 1) {
        memset(key->check, 0, key->entryCount);
        key->check[lossyEntry] = true;
        if (callConsistentFn(state, key)) {
            MemoryContextSwitchTo(old);
            MemoryContextReset(tempContext);
            key->currentItem = marker;
            key->currentMatches = true;
            key->recheck = true;
            return;
        }
    }
    for (uint32 i = 0; i < key->entryCount; i++) {
        GinQueryEntry *e = key->entries[i];
        key->check[i] = (!e->finished && ginCompareItemPointers(&e->currentItem, &key->currentItem) == 0) ||
                        (lossyCount == 1 && i == lossyEntry);
    }
    bool res = callConsistentFn(state, key);
    if (!res && lossyCount == 1 && lossyEntry < key->userEntryCount) {
        key->check[lossyEntry] = false;
        res = callConsistentFn(state, key);
    }
    key->currentMatches = res;
    if (lossyCount == 1)
        key->recheck = true;
    MemoryContextSwitchTo(old);
    MemoryContextReset(tempContext);
}

/*
 * The next row past *advancePast that every key accepts, a row itself or
 * the lossy marker of its page; false at the end. Each key stands on its own
 * candidate: one standing on a page's marker accepts every row of the page.
 */
bool scanGetItem(GinScanState *so, ItemPointerData *advancePast, ItemPointerData *item, bool *recheck)
{
    Relation index = so->state.index;
    for (;;) {
        /*
         * Every identifier at or below *advancePast is decided: returned
         * before, or refused by some key. No entry has passed an identifier
         * above it.
         */
        bool allFinished = true;
        for (uint32 i = 0; i < so->entryCount; i++) {
            GinQueryEntry *e = so->entries[i];
            if (!e->finished && ginCompareItemPointers(&e->currentItem, advancePast) <= 0)
                ginEntryAdvancePast(index, e, *advancePast);
            allFinished &= e->finished;
        }
        if (allFinished)
            return false;
        /* Every unfinished entry stands above *advancePast. */
        ItemPointerData candidate;
        for (uint32 i = 0; i < so->keyCount; i++) {
            /* candidate: the smallest item of the keys before i, each judged on its entries' smallest. */
            GinQueryKey *key = &so->keys[i];
            keyGetItem(&so->state, so->tempContext, key);
            if (key->finished)
                return false;
            if (i == 0 || ginCompareItemPointers(&key->currentItem, &candidate) < 0)
                candidate = key->currentItem;
        }
        ItemPointerData marker = lossyMarker(ItemPointerGetBlockNumber(&candidate));
        bool accept = true;
        *recheck = false;
        for (uint32 i = 0; i < so->keyCount && accept; i++) {
            GinQueryKey *key = &so->keys[i];
            accept = key->currentMatches && (ginCompareItemPointers(&key->currentItem, &candidate) == 0 ||
                                             ginCompareItemPointers(&key->currentItem, &marker) == 0);
        }
        if (accept) {
            for (uint32 i = 0; i < so->keyCount; i++)
                *recheck |= so->keys[i].recheck;
            *item = candidate;
            return true;
        }
        /* No row between *advancePast and the candidate can be accepted: some key stands past it or refuses it. */
        *advancePast = candidate;
    }
}

namespace {

/*
 * The pending list. Each heap row's tuples lie together, in column and key
 * order, on one page, or when they do not fit, alone on pages of their own
 * of which only the last is marked as ending a row.
 */
constexpr int kPendingCacheSlots = 1024;

/* The keys of the current page's tuples, extracted at most once each. */
struct PendingPageKeys {
    bool extracted[kPendingCacheSlots];
    OffsetNumber column[kPendingCacheSlots];
    Datum key[kPendingCacheSlots];
    GinKeyKind kind[kPendingCacheSlots];
};

IndexTuple pendingTuple(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

void pendingKey(GinState *state, Page page, PendingPageKeys *cache, OffsetNumber off, OffsetNumber *column,
                Datum *key, GinKeyKind *kind)
{
    if (off >= kPendingCacheSlots) {
        IndexTuple itup = pendingTuple(page, off);
        *column = gintuple_get_attrnum(state, itup);
        *key = gintuple_get_key(state, itup, kind);
        return;
    }
    if (!cache->extracted[off]) {
        IndexTuple itup = pendingTuple(page, off);
        cache->column[off] = gintuple_get_attrnum(state, itup);
        cache->key[off] = gintuple_get_key(state, itup, &cache->kind[off]);
        cache->extracted[off] = true;
    }
    *column = cache->column[off];
    *key = cache->key[off];
    *kind = cache->kind[off];
}

/*
 * The next heap row's run on the list: false at the end. Moving to the next
 * page locks it before the current one is let go, so that no cleanup removes
 * it first.
 */
bool scanGetCandidate(Relation index, GinPendingCursor *pos, PendingPageKeys *cache)
{
    ItemPointerSetInvalid(&pos->item);
    for (;;) {
        Page page = BufferGetPage(pos->buffer);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        if (GinPageIsDeleted(page)) {
            UnlockReleaseBuffer(pos->buffer);
            pos->buffer = InvalidBuffer;
            return false;
        }
        if (pos->firstOffset > maxoff) {
            BlockNumber right = GinPageGetSpecial(page)->rightLink;
            if (right == InvalidBlockNumber) {
                UnlockReleaseBuffer(pos->buffer);
                pos->buffer = InvalidBuffer;
                return false;
            }
            Buffer next = ReadBuffer(index, right);
            LockBuffer(next, CONTENT_SHARE);
            UnlockReleaseBuffer(pos->buffer);
            pos->buffer = next;
            pos->firstOffset = FirstOffsetNumber;
            memset(cache->extracted, 0, sizeof(cache->extracted));
            continue;
        }
        pos->item = pendingTuple(page, pos->firstOffset)->t_tid;
        pos->lastOffset = OffsetNumber(maxoff + 1);
        if (GinPageGetSpecial(page)->flags & GIN_PAGE_ROW_END)
            for (OffsetNumber off = OffsetNumber(pos->firstOffset + 1); off <= maxoff; off = OffsetNumber(off + 1))
                if (!ItemPointerEquals(&pendingTuple(page, off)->t_tid, &pos->item)) {
                    pos->lastOffset = off;
                    break;
                }
        return true;
    }
}

/* Whether a pending tuple from off to the end of the run is a partial match of the entry. */
bool matchPartialInPendingList(GinState *state, Page page, PendingPageKeys *cache, OffsetNumber off,
                               OffsetNumber end, const GinQueryEntry *e)
{
    if (e->kind != KEY_ORDINARY)
        return false;
    for (; off < end; off = OffsetNumber(off + 1)) {
        OffsetNumber column;
        Datum key;
        GinKeyKind kind;
        pendingKey(state, page, cache, off, &column, &key, &kind);
        if (column != e->column || kind != KEY_ORDINARY)
            return false;
        int32 r = DatumGetInt32(FunctionCall4Coll(&state->comparePartialProc[e->column - 1],
                                                  state->callCollation[e->column - 1], e->key, key,
                                                  UInt16GetDatum(e->strategy), PointerGetDatum(e->extraData)));
        if (r == 0)
            return true;
        if (r > 0)
            return false;
    }
    return false;
}

/* Whether the entry is found among the tuples of the run, which are in column and key order. */
bool matchInRun(GinState *state, Page page, PendingPageKeys *cache, OffsetNumber first, OffsetNumber end,
                const GinQueryEntry *e)
{
    OffsetNumber low = first, high = end;
    while (low < high) {
        auto mid = OffsetNumber(low + (high - low) / 2);
        OffsetNumber column;
        Datum key;
        GinKeyKind kind;
        pendingKey(state, page, cache, mid, &column, &key, &kind);
        int res;
        if (column != e->column)
            res = column < e->column ? 1 : -1;
        else if (e->kind == KEY_MATCH_ALL)
            res = (e->searchMode == MODE_ALL_NON_NULL && kind == KEY_NULL_ROW) ? -1 : 0;
        else
            res = ginCompareEntries(state, e->column, e->key, e->kind, key, kind);
        if (res == 0)
            return e->partialMatch ? matchPartialInPendingList(state, page, cache, mid, end, e) : true;
        if (res > 0)
            low = OffsetNumber(mid + 1);
        else
            high = mid;
    }
    return e->partialMatch && matchPartialInPendingList(state, page, cache, low, end, e);
}

/*
 * Sets the check flags of every key for the cursor's heap row, over all the
 * pages its tuples take; leaves the cursor past the row. True when every key
 * has some match.
 */
bool collectMatchesForHeapRow(GinScanState *so, GinPendingCursor *pos, PendingPageKeys *cache)
{
    GinState *state = &so->state;
    for (uint32 i = 0; i < so->keyCount; i++) {
        memset(so->keys[i].check, 0, so->keys[i].entryCount);
        pos->keyMatched[i] = false;
    }
    for (;;) {
        Page page = BufferGetPage(pos->buffer);
        for (uint32 i = 0; i < so->keyCount; i++) {
            GinQueryKey *key = &so->keys[i];
            for (uint32 j = 0; j < key->entryCount; j++) {
                if (key->check[j])
                    continue;
                key->check[j] = matchInRun(state, page, cache, pos->firstOffset, pos->lastOffset, key->entries[j]);
                pos->keyMatched[i] |= key->check[j];
            }
        }
        pos->firstOffset = pos->lastOffset;
        if (GinPageGetSpecial(page)->flags & GIN_PAGE_ROW_END)
            break;
        ItemPointerData item = pos->item;
        if (!scanGetCandidate(state->index, pos, cache) || !ItemPointerEquals(&pos->item, &item))
            elog(ERROR, "could not find additional pending pages for same heap tuple");
    }
    for (uint32 i = 0; i < so->keyCount; i++)
        if (!pos->keyMatched[i])
            return false;
    return true;
}

/* Adds the pending list's matching rows to the bitmap, each to be rechecked when a key asks; returns their count. */
int64 scanPendingInsert(GinScanState *so, TIDBitmap *tbm)
{
    Relation index = so->state.index;
    Buffer metabuf = ginLockMeta(index, CONTENT_SHARE);
    BlockNumber head = GinPageGetMeta(BufferGetPage(metabuf))->pendingHead;
    if (head == InvalidBlockNumber) {
        UnlockReleaseBuffer(metabuf);
        return 0;
    }
    GinPendingCursor pos;
    pos.buffer = ReadBuffer(index, head);
    LockBuffer(pos.buffer, CONTENT_SHARE);
    pos.firstOffset = FirstOffsetNumber;
    pos.lastOffset = FirstOffsetNumber;
    UnlockReleaseBuffer(metabuf);
    pos.keyMatched = palloc0_array<bool>(so->keyCount);
    auto cache = palloc0_object<PendingPageKeys>();
    int64 ntids = 0;
    while (scanGetCandidate(index, &pos, cache)) {
        CHECK_FOR_INTERRUPTS();
        if (!collectMatchesForHeapRow(so, &pos, cache))
            continue;
        MemoryContext old = MemoryContextSwitchTo(so->tempContext);
        bool accept = true, recheck = false;
        for (uint32 i = 0; i < so->keyCount && accept; i++) {
            accept = callConsistentFn(&so->state, &so->keys[i]);
            recheck |= so->keys[i].recheck;
        }
        MemoryContextSwitchTo(old);
        MemoryContextReset(so->tempContext);
        if (accept) {
            tbm_add_tuples(tbm, &pos.item, 1, recheck);
            ntids++;
        }
    }
    pfree(cache);
    pfree(pos.keyMatched);
    return ntids;
}

/* Collects exact rows for the result bitmap a batch at a time. */
struct ResultBatch {
    static constexpr int kSize = 1024;
    ItemPointerData rows[2][kSize];
    int count[2] = {0, 0};
    void add(TIDBitmap *tbm, const ItemPointerData &t, bool recheck)
    {
        int r = recheck ? 1 : 0;
        rows[r][count[r]++] = t;
        if (count[r] == kSize)
            flush(tbm, r);
    }
    void flush(TIDBitmap *tbm, int r)
    {
        if (count[r] > 0)
            tbm_add_tuples(tbm, rows[r], count[r], r == 1);
        count[r] = 0;
    }
};

} // namespace

Datum ginbeginscan(QX_FUNCTION_ARGS)
{
    auto rel = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    int nkeys = QX_GETARG_INT32(1);
    int norderbys = QX_GETARG_INT32(2);
    IndexScanHandle *scan = RelationGetIndexScan(rel, nkeys, norderbys);
    auto so = palloc0_object<GinScanState>();
    so->tempContext = ginTempContext("Gin scan temporary context");
    so->keyContext = ginTempContext("Gin scan key context");
    initGinState(&so->state, rel);
    so->keys = nullptr;
    so->keyCount = 0;
    scan->am_state = so;
    QX_RETURN_POINTER(scan);
}

Datum ginrescan(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    auto scankey = reinterpret_cast<ScanKey>(QX_GETARG_POINTER(1));
    freeScanKeys(static_cast<GinScanState *>(scan->am_state));
    if (scankey != nullptr && scan->key_count > 0)
        memmove(scan->keys, scankey, size_t(scan->key_count) * sizeof(ScanKeyData));
    QX_RETURN_VOID();
}

Datum ginendscan(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    auto so = static_cast<GinScanState *>(scan->am_state);
    if (so != nullptr) {
        freeScanKeys(so);
        MemoryContextDelete(so->tempContext);
        MemoryContextDelete(so->keyContext);
        pfree(so);
        scan->am_state = nullptr;
    }
    QX_RETURN_VOID();
}

Datum gingetbitmap(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    auto tbm = reinterpret_cast<TIDBitmap *>(QX_GETARG_POINTER(1));
    auto so = static_cast<GinScanState *>(scan->am_state);
    MemoryContext old = MemoryContextSwitchTo(so->keyContext);
    if (so->keys == nullptr)
        ginNewScanKey(scan);
    if (so->unsatisfiable) {
        MemoryContextSwitchTo(old);
        QX_RETURN_INT64(0);
    }
    int64 ntids = scanPendingInsert(so, tbm);
    startScan(so);
    ItemPointerData position = smallestItem();
    ItemPointerData item;
    bool recheck;
    auto batch = palloc_object<ResultBatch>();
    batch->count[0] = batch->count[1] = 0;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        if (!scanGetItem(so, &position, &item, &recheck))
            break;
        if (isLossy(item))
            tbm_add_page(tbm, ItemPointerGetBlockNumber(&item));
        else
            batch->add(tbm, item, recheck);
        ntids++;
        position = item;
    }
    batch->flush(tbm, 0);
    batch->flush(tbm, 1);
    pfree(batch);
    MemoryContextSwitchTo(old);
    QX_RETURN_INT64(ntids);
}

Datum ginmarkpos(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    elog(ERROR, "GIN does not support mark/restore");
    QX_RETURN_VOID();
}

Datum ginrestrpos(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    elog(ERROR, "GIN does not support mark/restore");
    QX_RETURN_VOID();
}
