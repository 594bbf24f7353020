/*
 * GIN scans. Only bitmap scans exist: for each condition the operator class
 * turns the query into keys, the identifiers stored under each key are
 * gathered, and the consistent procedure decides for every identifier that
 * appears under some key whether its row may match. Conditions are ANDed.
 * Scans take only share locks, one page at a time (the pending list's
 * walk locks the next page before letting the current one go), and read
 * each condition's pending rows before its trees: a row that a concurrent
 * cleanup moves from the list into the trees meanwhile is found in one or
 * both, and found twice it is one row of the result.
 *
 * Entries gathered from many index keys (partial match, match-all) collect
 * into a TID bitmap bounded by work_mem; when it overflows, whole heap pages
 * stand for their rows as a lossy marker (the block with offset 0xFFFF,
 * which sorts after every real row of the block) and everything derived
 * from such a page is rechecked.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "utils/memutils.h"

#include <algorithm>

namespace {

struct GinScanState {
    GinState ginstate;
    MemoryContext tempCxt;
};

using Candidate = GinScanCandidate;

void sort_unique(std::vector<ItemPointerData> *v)
{
    std::sort(v->begin(), v->end(),
              [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; });
    v->erase(std::unique(v->begin(), v->end(),
                         [](const ItemPointerData &a, const ItemPointerData &b) {
                             return ginCompareItemPointers(&a, &b) == 0;
                         }),
             v->end());
}

bool contains(const std::vector<ItemPointerData> &v, const ItemPointerData &t)
{
    return std::binary_search(v.begin(), v.end(), t, [](const ItemPointerData &a, const ItemPointerData &b) {
        return ginCompareItemPointers(&a, &b) < 0;
    });
}

ItemPointerData lossy_marker(BlockNumber block)
{
    ItemPointerData m;
    ItemPointerSet(&m, block, GIN_LOSSY_OFFSET);
    return m;
}

bool is_lossy(const ItemPointerData &t)
{
    return ItemPointerGetOffsetNumber(&t) == GIN_LOSSY_OFFSET;
}

} // namespace

void ginDropRowsOfLossyPages(std::vector<ItemPointerData> *v)
{
    sort_unique(v);
    std::vector<ItemPointerData> kept;
    kept.reserve(v->size());
    BlockNumber lossyBlock = InvalidBlockNumber;
    for (size_t i = v->size(); i-- > 0;) {
        const ItemPointerData &t = (*v)[i];
        if (is_lossy(t))
            lossyBlock = ItemPointerGetBlockNumber(&t);
        else if (ItemPointerGetBlockNumber(&t) == lossyBlock)
            continue;
        kept.push_back(t);
    }
    std::reverse(kept.begin(), kept.end());
    *v = std::move(kept);
}

std::vector<ItemPointerData> ginBitmapItems(TIDBitmap *bitmap)
{
    std::vector<ItemPointerData> out;
    TidBitmapIterator *it = tbm_begin_iterate(bitmap);
    for (TidBitmapPage *pg = tbm_iterate(it); pg != nullptr; pg = tbm_iterate(it)) {
        if (pg->tuple_count < 0) {
            out.push_back(lossy_marker(pg->page));
            continue;
        }
        for (int32 j = 0; j < pg->tuple_count; j++) {
            ItemPointerData t;
            ItemPointerSet(&t, pg->page, pg->offsets[j]);
            out.push_back(t);
        }
    }
    tbm_end_iterate(it);
    return out;
}

namespace {

/* Gathers the identifiers of the entries of one column that a visitor's filter accepts. */
struct ColumnCollect {
    OffsetNumber attnum;
    GinKeyKind maxCategory;       /* entries of categories up to this one */
    bool partialMatch;            /* or: ordinary keys accepted by comparePartial */
    Datum queryKey;
    uint16 strategy;
    Pointer extraData;
    bool stopped;
    TIDBitmap *matchBitmap; /* where the rows are gathered */
};

void collect_visitor(GinState *state, IndexTuple itup, void *arg)
{
    auto c = static_cast<ColumnCollect *>(arg);
    if (c->stopped || gintuple_get_attrnum(state, itup) != c->attnum)
        return;
    GinKeyKind cat;
    Datum key = gintuple_get_key(state, itup, &cat);
    if (c->partialMatch) {
        if (cat != KEY_ORDINARY)
            return;
        if (ginCompareEntries(state, c->attnum, c->queryKey, KEY_ORDINARY, key, KEY_ORDINARY) > 0)
            return;
        int32 r = DatumGetInt32(FunctionCall4Coll(&state->comparePartialProc[c->attnum - 1],
                                                  state->callCollation[c->attnum - 1], c->queryKey, key,
                                                  UInt16GetDatum(c->strategy), PointerGetDatum(c->extraData)));
        if (r > 0)
            c->stopped = true;
        if (r != 0)
            return;
    } else if (cat > c->maxCategory) {
        return;
    }
    ginEntryItemsToBitmap(state->index, itup, c->matchBitmap);
}

/* The rows of every index key of the column the filter accepts, within work_mem. */
std::vector<ItemPointerData> collectMatchBitmap(GinState *state, ColumnCollect *c)
{
    c->matchBitmap = tbm_create(int64(work_mem) * 1024);
    ginForEachEntry(state, collect_visitor, c);
    std::vector<ItemPointerData> items = ginBitmapItems(c->matchBitmap);
    tbm_free(c->matchBitmap);
    return items;
}

/* Indexes of the first format lack the placeholder and null entries that some searches need. */
void require_null_entries(GinState *state)
{
    GinIndexCounts stats;
    ginGetStats(state->index, &stats);
    if (stats.formatVersion < GIN_CURRENT_VERSION)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("old GIN indexes do not support whole-index scans nor searches for nulls"),
                        errhint("To fix this, do REINDEX INDEX \"%s\".", RelationGetRelationName(state->index))));
}

/* One entry a condition looks for: a query key, or a hidden entry. */
struct GinQueryEntry {
    Datum key;
    GinKeyKind kind; /* KEY_MATCH_ALL for the hidden entry of MODE_ALL_NON_NULL */
    bool partialMatch;
    Pointer extraData;
};

struct PendingMatch {
    OffsetNumber attnum;
    uint16 strategy;
    const std::vector<GinQueryEntry> *entries;
    std::vector<std::vector<ItemPointerData>> *lists;
};

/* Whether a pending tuple's key (of the entry's column) is a partial match of the entry. */
bool matchPartialInPendingList(GinState *state, OffsetNumber attnum, uint16 strategy, const GinQueryEntry &se,
                               Datum key, GinKeyKind kind)
{
    return kind == KEY_ORDINARY && ginCompareEntries(state, attnum, se.key, KEY_ORDINARY, key, KEY_ORDINARY) <= 0 &&
           DatumGetInt32(FunctionCall4Coll(&state->comparePartialProc[attnum - 1], state->callCollation[attnum - 1],
                                           se.key, key, UInt16GetDatum(strategy),
                                           PointerGetDatum(se.extraData))) == 0;
}

/* Adds the row of a pending tuple to every entry of the condition the tuple's key matches. */
void pending_visitor(GinState *state, IndexTuple itup, void *arg)
{
    auto pm = static_cast<PendingMatch *>(arg);
    if (gintuple_get_attrnum(state, itup) != pm->attnum)
        return;
    GinKeyKind cat;
    Datum key = gintuple_get_key(state, itup, &cat);
    for (size_t e = 0; e < pm->entries->size(); e++) {
        const GinQueryEntry &se = (*pm->entries)[e];
        bool match;
        if (se.kind == KEY_MATCH_ALL) {
            match = cat != KEY_NULL_ROW;
        } else if (se.partialMatch) {
            match = matchPartialInPendingList(state, pm->attnum, pm->strategy, se, key, cat);
        } else {
            match = ginCompareEntries(state, pm->attnum, se.key, se.kind, key, cat) == 0;
        }
        if (match)
            (*pm->lists)[e].push_back(itup->t_tid);
    }
}

/* The rows one condition may match, ascending; false when the condition cannot match. */
bool scan_condition(GinState *state, ScanKey skey, std::vector<Candidate> *result)
{
    OffsetNumber attnum = OffsetNumber(skey->sk_attno);
    int32 userEntryCount = 0;
    bool *partial = nullptr;
    Pointer *extra = nullptr;
    bool *nullFlags = nullptr;
    int32 searchMode = MODE_MATCH_KEYS;
    auto queryKeys = reinterpret_cast<Datum *>(DatumGetPointer(FunctionCall7Coll(
        &state->extractQueryProc[attnum - 1], state->callCollation[attnum - 1], skey->sk_argument,
        PointerGetDatum(&userEntryCount), UInt16GetDatum(skey->sk_strategy), PointerGetDatum(&partial),
        PointerGetDatum(&extra), PointerGetDatum(&nullFlags), PointerGetDatum(&searchMode))));
    if (searchMode < MODE_MATCH_KEYS || searchMode > MODE_ALL_NON_NULL)
        searchMode = MODE_ALL_NON_NULL;
    if (searchMode != MODE_MATCH_KEYS ||
        (nullFlags != nullptr && userEntryCount > 0 &&
         std::find(nullFlags, nullFlags + userEntryCount, true) != nullFlags + userEntryCount))
        require_null_entries(state);
    if (queryKeys == nullptr || userEntryCount <= 0) {
        if (searchMode == MODE_MATCH_KEYS)
            return false;
        userEntryCount = 0;
    }

    int32 nentries = userEntryCount + (searchMode == MODE_MATCH_KEYS ? 0 : 1);
    std::vector<std::vector<ItemPointerData>> lists(static_cast<size_t>(nentries));
    std::vector<GinQueryEntry> entries;
    for (int32 i = 0; i < userEntryCount; i++) {
        GinKeyKind cat = (nullFlags != nullptr && nullFlags[i]) ? KEY_NULL : KEY_ORDINARY;
        bool isPartial =
            cat == KEY_ORDINARY && partial != nullptr && partial[i] && state->partialMatchable[attnum - 1];
        entries.push_back({queryKeys[i], cat, isPartial, extra != nullptr ? extra[i] : nullptr});
    }
    if (searchMode == MODE_ADD_EMPTY_ROWS)
        entries.push_back({Datum(0), KEY_EMPTY_ROW, false, nullptr});
    else if (searchMode == MODE_ALL_NON_NULL)
        entries.push_back({Datum(0), KEY_MATCH_ALL, false, nullptr});

    /*
     * Rows still in the pending list join the entries their keys match. The
     * list is read first: a cleanup puts a row into the trees before it
     * removes the row's list page, so a row missed here is there.
     */
    PendingMatch pm{attnum, skey->sk_strategy, &entries, &lists};
    ginForEachPending(state, pending_visitor, &pm);

    for (size_t e = 0; e < entries.size(); e++) {
        const GinQueryEntry &se = entries[e];
        std::vector<ItemPointerData> rows;
        if (se.partialMatch) {
            ColumnCollect c{attnum, KEY_ORDINARY, true, se.key, skey->sk_strategy, se.extraData, false, nullptr};
            rows = collectMatchBitmap(state, &c);
        } else if (se.kind == KEY_MATCH_ALL) {
            ColumnCollect c{attnum, KEY_EMPTY_ROW, false, Datum(0), 0, nullptr, false, nullptr};
            rows = collectMatchBitmap(state, &c);
        } else {
            rows = ginEntryRowsBounded(state, attnum, se.key, se.kind, int64(work_mem) * 1024);
        }
        lists[e].insert(lists[e].end(), rows.begin(), rows.end());
    }
    for (auto &l : lists)
        ginDropRowsOfLossyPages(&l);

    /*
     * With a fuzzy limit that every entry exceeds (times the entry count),
     * each entry keeps each identifier with the chance of the limit over its
     * share of the predicted rows.
     */
    if (GinFuzzySearchLimit > 0 && nentries > 0) {
        bool reduceResult = true;
        for (const auto &l : lists)
            reduceResult &= double(l.size()) > double(nentries) * GinFuzzySearchLimit;
        for (auto &l : lists) {
            if (!reduceResult)
                break;
            double predictedCount = double(l.size()) / nentries;
            std::vector<ItemPointerData> kept;
            for (const ItemPointerData &t : l)
                if (double(random()) / 2147483647.0 <= double(GinFuzzySearchLimit) / predictedCount)
                    kept.push_back(t);
            l = std::move(kept);
        }
    }

    std::vector<ItemPointerData> all;
    for (auto &l : lists)
        all.insert(all.end(), l.begin(), l.end());
    sort_unique(&all);

    bool *check = palloc0_array<bool>(size_t(nentries) + 1);
    auto callConsistentFn = [&](bool *recheck) {
        *recheck = true;
        return DatumGetBool(FunctionCall8Coll(
            &state->consistentProc[attnum - 1], state->callCollation[attnum - 1], PointerGetDatum(check),
            UInt16GetDatum(skey->sk_strategy), skey->sk_argument, Int32GetDatum(userEntryCount),
            PointerGetDatum(extra), PointerGetDatum(recheck), PointerGetDatum(queryKeys), PointerGetDatum(nullFlags)));
    };
    BlockNumber doneBlock = InvalidBlockNumber; /* a page already answered as a whole */
    for (const ItemPointerData &tid : all) {
        CHECK_FOR_INTERRUPTS();
        BlockNumber block = ItemPointerGetBlockNumber(&tid);
        if (block == doneBlock)
            continue;
        ItemPointerData marker = lossy_marker(block);
        int32 onMarker = 0;
        int32 lossyEntry = -1;
        for (int32 e = 0; e < nentries; e++)
            if (contains(lists[size_t(e)], marker)) {
                onMarker++;
                lossyEntry = e;
            }
        bool recheck;
        /* Two entries lossy on the page: only the heap can tell which rows match. */
        if (onMarker >= 2) {
            result->push_back({marker, true});
            doneBlock = block;
            continue;
        }
        if (onMarker == 1) {
            std::fill(check, check + nentries, false);
            check[lossyEntry] = true;
            if (callConsistentFn(&recheck)) {
                result->push_back({marker, true});
                doneBlock = block;
                continue;
            }
        }
        for (int32 e = 0; e < nentries; e++)
            check[e] = e == lossyEntry || contains(lists[size_t(e)], tid);
        bool ok = callConsistentFn(&recheck);
        /* The row may not be on the lossy page at all: try it without that entry. */
        if (!ok && lossyEntry >= 0 && lossyEntry < userEntryCount) {
            check[lossyEntry] = false;
            ok = callConsistentFn(&recheck);
        }
        if (ok)
            result->push_back({tid, recheck || lossyEntry >= 0});
    }
    return true;
}

/* The candidate of the list standing on the row or on its page's marker, if any. */
const Candidate *find_candidate(const std::vector<Candidate> &v, const ItemPointerData &tid)
{
    auto less = [](const Candidate &c, const ItemPointerData &t) { return ginCompareItemPointers(&c.tid, &t) < 0; };
    auto it = std::lower_bound(v.begin(), v.end(), tid, less);
    if (it != v.end() && ginCompareItemPointers(&it->tid, &tid) == 0)
        return &*it;
    ItemPointerData marker = lossy_marker(ItemPointerGetBlockNumber(&tid));
    it = std::lower_bound(v.begin(), v.end(), marker, less);
    if (it != v.end() && ginCompareItemPointers(&it->tid, &marker) == 0)
        return &*it;
    return nullptr;
}

} // namespace

/*
 * Each candidate of either list that the other holds itself or through its
 * page's marker; a page lossy in both stays one marker.
 */
std::vector<GinScanCandidate> ginIntersectCandidates(const std::vector<GinScanCandidate> &x,
                                                     const std::vector<GinScanCandidate> &y)
{
    std::vector<Candidate> both;
    size_t a = 0, b = 0;
    while (a < x.size() || b < y.size()) {
        int c = a >= x.size() ? 1 : b >= y.size() ? -1 : ginCompareItemPointers(&x[a].tid, &y[b].tid);
        const ItemPointerData &tid = c <= 0 ? x[a].tid : y[b].tid;
        const Candidate *cx = find_candidate(x, tid);
        const Candidate *cy = find_candidate(y, tid);
        if (cx != nullptr && cy != nullptr)
            both.push_back({tid, cx->recheck || cy->recheck});
        if (c <= 0)
            a++;
        if (c >= 0)
            b++;
    }
    return both;
}

namespace {


int64 gin_scan(IndexScanHandle *scan, TIDBitmap *tbm)
{
    auto so = static_cast<GinScanState *>(scan->am_state);
    GinState *state = &so->ginstate;

    /* A null comparison value matches nothing: the index is not read. */
    for (int i = 0; i < scan->key_count; i++)
        if (scan->keys[i].sk_flags & SK_ISNULL)
            return 0;

    std::vector<Candidate> current;
    bool first = true;
    bool empty = false;
    if (scan->key_count == 0) {
        require_null_entries(state);
        for (const auto &t : ginWholeIndexRows(state, int64(work_mem) * 1024))
            current.push_back({t, is_lossy(t)});
        first = false;
    }
    for (int i = 0; i < scan->key_count && !empty; i++) {
        std::vector<Candidate> mine;
        if (!scan_condition(state, &scan->keys[i], &mine)) {
            empty = true;
            break;
        }
        if (first) {
            current = std::move(mine);
            first = false;
            continue;
        }
        current = ginIntersectCandidates(current, mine);
    }
    if (empty)
        return 0;

    std::vector<ItemPointerData> exact, lossy;
    for (const auto &c : current) {
        if (is_lossy(c.tid))
            tbm_add_page(tbm, ItemPointerGetBlockNumber(&c.tid));
        else
            (c.recheck ? lossy : exact).push_back(c.tid);
    }
    if (!exact.empty())
        tbm_add_tuples(tbm, exact.data(), int(exact.size()), false);
    if (!lossy.empty())
        tbm_add_tuples(tbm, lossy.data(), int(lossy.size()), true);
    return int64(current.size());
}

} // namespace

std::vector<ItemPointerData> ginEntryRowsBounded(GinState *state, OffsetNumber attnum, Datum key,
                                                 GinKeyKind category, int64 maxBytes)
{
    std::vector<ItemPointerData> rows;
    IndexTuple itup = ginEntryFind(state, attnum, key, category);
    if (itup == nullptr)
        return rows;
    if (!GinIsPostingTree(itup)) {
        ginEntryItems(state->index, itup, &rows);
    } else {
        /* A posting tree may hold more rows than the budget: they are gathered page by page in a bitmap. */
        TIDBitmap *bitmap = tbm_create(maxBytes);
        ginEntryItemsToBitmap(state->index, itup, bitmap);
        rows = ginBitmapItems(bitmap);
        tbm_free(bitmap);
    }
    pfree(itup);
    return rows;
}

namespace {

void whole_index_visitor(GinState *state, IndexTuple itup, void *arg)
{
    ginEntryItemsToBitmap(state->index, itup, static_cast<TIDBitmap *>(arg));
}

void whole_pending_visitor(GinState *, IndexTuple itup, void *arg)
{
    tbm_add_tuples(static_cast<TIDBitmap *>(arg), &itup->t_tid, 1, false);
}

} // namespace

std::vector<ItemPointerData> ginWholeIndexRows(GinState *state, int64 maxBytes)
{
    TIDBitmap *bitmap = tbm_create(maxBytes);
    ginForEachPending(state, whole_pending_visitor, bitmap);
    ginForEachEntry(state, whole_index_visitor, bitmap);
    std::vector<ItemPointerData> rows = ginBitmapItems(bitmap);
    tbm_free(bitmap);
    return rows;
}

Datum ginbeginscan(QX_FUNCTION_ARGS)
{
    auto rel = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    int nkeys = QX_GETARG_INT32(1);
    int norderbys = QX_GETARG_INT32(2);
    IndexScanHandle *scan = RelationGetIndexScan(rel, nkeys, norderbys);
    auto so = palloc0_object<GinScanState>();
    initGinState(&so->ginstate, rel);
    so->tempCxt = ginTempContext("Gin scan temporary context");
    scan->am_state = so;
    QX_RETURN_POINTER(scan);
}

Datum ginrescan(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    auto scankey = reinterpret_cast<ScanKey>(QX_GETARG_POINTER(1));
    if (scankey != nullptr && scan->key_count > 0)
        memmove(scan->keys, scankey, size_t(scan->key_count) * sizeof(ScanKeyData));
    QX_RETURN_VOID();
}

Datum ginendscan(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    auto so = static_cast<GinScanState *>(scan->am_state);
    if (so != nullptr) {
        MemoryContextDelete(so->tempCxt);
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
    MemoryContext old = MemoryContextSwitchTo(so->tempCxt);
    int64 ntids = gin_scan(scan, tbm);
    MemoryContextSwitchTo(old);
    MemoryContextReset(so->tempCxt);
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
