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
#include "qxmaster/qxstat.h"
#include "utils/memutils.h"

#include <algorithm>

namespace {

struct GinScanState {
    GinState ginstate;
    MemoryContext keyCxt;  /* the query keys and everything else of one bitmap request */
    MemoryContext tempCxt; /* one consistent call's allocations, emptied after each */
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

/* Gathers the rows of the index keys a partial-match or match-all entry takes. */
struct ColumnCollect {
    OffsetNumber attnum;
    bool partialMatch; /* else: every entry of the column but the null rows */
    Datum queryKey;
    uint16 strategy;
    Pointer extraData;
    TIDBitmap *matchBitmap;
    double predictedCount; /* the identifiers taken, as stored */
};

/*
 * The walk starts at the first entry not below the query key (the column's
 * first for match-all): it ends at another column, and for a partial match
 * where comparePartial says no later key can match.
 */
bool collect_visitor(GinState *state, IndexTuple itup, void *arg)
{
    auto c = static_cast<ColumnCollect *>(arg);
    if (gintuple_get_attrnum(state, itup) != c->attnum)
        return false;
    GinKeyKind cat;
    Datum key = gintuple_get_key(state, itup, &cat);
    if (c->partialMatch) {
        if (cat != KEY_ORDINARY)
            return false;
        int32 r = DatumGetInt32(FunctionCall4Coll(&state->comparePartialProc[c->attnum - 1],
                                                  state->callCollation[c->attnum - 1], c->queryKey, key,
                                                  UInt16GetDatum(c->strategy), PointerGetDatum(c->extraData)));
        if (r > 0)
            return false;
        if (r < 0)
            return true;
    } else if (cat == KEY_NULL_ROW) {
        return false;
    }
    c->predictedCount += double(ginEntryItemsToBitmap(state->index, itup, c->matchBitmap));
    return true;
}

/* The rows of every index key of the column the entry takes, within work_mem. */
std::vector<ItemPointerData> collectMatchBitmap(GinState *state, ColumnCollect *c)
{
    c->matchBitmap = tbm_create(int64(work_mem) * 1024);
    if (c->partialMatch)
        ginForEachEntryFrom(state, c->attnum, c->queryKey, KEY_ORDINARY, collect_visitor, c);
    else
        ginForEachEntryFrom(state, c->attnum, Datum(0), KEY_MATCH_ALL, collect_visitor, c);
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

/*
 * One entry the scan looks for: a query key, or a condition's hidden entry.
 * Conditions that look for the same key share the entry.
 */
struct GinQueryEntry {
    Datum key;
    GinKeyKind kind; /* KEY_MATCH_ALL for the hidden entry of MODE_ALL_NON_NULL */
    bool partialMatch;
    Pointer extraData;
    uint16 strategy;
    int32 searchMode;
    OffsetNumber column;
    std::vector<ItemPointerData> rows;    /* ascending once gathered */
    std::vector<ItemPointerData> pending; /* rows of the pending list */
    double predictedCount;                /* rows the trees are expected to give */
    bool reduceResult;                    /* thinned by the fuzzy limit */
};

/* One condition: its query keys and the scan entries it looks for. */
struct ScanCondition {
    OffsetNumber attnum;
    uint16 strategy;
    Datum query;
    int32 searchMode;
    int32 userEntryCount;
    Datum *queryKeys;
    bool *nullFlags;
    Pointer *extraData;
    std::vector<size_t> entries; /* positions in the scan's entries; the hidden one last */
};

/* The scan entry for a key: an equal one without extra data when there is one, else a new one. */
size_t fill_scan_entry(GinState *state, std::vector<GinQueryEntry> *entries, const GinQueryEntry &e)
{
    if (e.extraData == nullptr)
        for (size_t i = 0; i < entries->size(); i++) {
            const GinQueryEntry &o = (*entries)[i];
            if (o.extraData == nullptr && o.partialMatch == e.partialMatch && o.strategy == e.strategy &&
                o.searchMode == e.searchMode && o.column == e.column &&
                ginCompareEntries(state, e.column, e.key, e.kind, o.key, o.kind) == 0)
                return i;
        }
    entries->push_back(e);
    return entries->size() - 1;
}

/* Turns one condition into its query keys and scan entries; false when it cannot match. */
bool new_scan_condition(GinState *state, ScanKey skey, std::vector<GinQueryEntry> *entries, ScanCondition *cond)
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
    *cond = {attnum, skey->sk_strategy, skey->sk_argument, searchMode, userEntryCount, queryKeys, nullFlags, extra, {}};
    for (int32 i = 0; i < userEntryCount; i++) {
        GinKeyKind cat = (nullFlags != nullptr && nullFlags[i]) ? KEY_NULL : KEY_ORDINARY;
        bool isPartial =
            cat == KEY_ORDINARY && partial != nullptr && partial[i] && state->partialMatchable[attnum - 1];
        GinQueryEntry e{queryKeys[i], cat,        isPartial, extra != nullptr ? extra[i] : nullptr,
                        skey->sk_strategy, searchMode, attnum, {}, {}, 0, false};
        cond->entries.push_back(fill_scan_entry(state, entries, e));
    }
    if (searchMode != MODE_MATCH_KEYS) {
        GinKeyKind kind = searchMode == MODE_ADD_EMPTY_ROWS ? KEY_EMPTY_ROW : KEY_MATCH_ALL;
        GinQueryEntry e{Datum(0), kind, false, nullptr, 0, searchMode, attnum, {}, {}, 0, false};
        cond->entries.push_back(fill_scan_entry(state, entries, e));
    }
    return true;
}

/* Whether a pending tuple's key (of the entry's column) is a partial match of the entry. */
bool matchPartialInPendingList(GinState *state, const GinQueryEntry &se, Datum key, GinKeyKind kind)
{
    return kind == KEY_ORDINARY &&
           ginCompareEntries(state, se.column, se.key, KEY_ORDINARY, key, KEY_ORDINARY) <= 0 &&
           DatumGetInt32(FunctionCall4Coll(&state->comparePartialProc[se.column - 1],
                                           state->callCollation[se.column - 1], se.key, key,
                                           UInt16GetDatum(se.strategy), PointerGetDatum(se.extraData))) == 0;
}

/* Adds the row of a pending tuple to every entry its key matches. */
void pending_visitor(GinState *state, IndexTuple itup, void *arg)
{
    auto entries = static_cast<std::vector<GinQueryEntry> *>(arg);
    OffsetNumber attnum = gintuple_get_attrnum(state, itup);
    GinKeyKind cat;
    Datum key = gintuple_get_key(state, itup, &cat);
    for (GinQueryEntry &se : *entries) {
        if (se.column != attnum)
            continue;
        bool match;
        if (se.kind == KEY_MATCH_ALL)
            match = cat != KEY_NULL_ROW;
        else if (se.partialMatch)
            match = matchPartialInPendingList(state, se, key, cat);
        else
            match = ginCompareEntries(state, attnum, se.key, se.kind, key, cat) == 0;
        if (match)
            se.pending.push_back(itup->t_tid);
    }
}

/* The entry's rows from the trees, with the rows the trees are expected to give. */
void start_scan_entry(GinState *state, GinQueryEntry *se)
{
    if (se->partialMatch || se->kind == KEY_MATCH_ALL) {
        ColumnCollect c{se->column, se->partialMatch, se->key, se->strategy, se->extraData, nullptr, 0};
        se->rows = collectMatchBitmap(state, &c);
        se->predictedCount = c.predictedCount;
        return;
    }
    /* Predicting a posting tree costs a descent: only the fuzzy limit needs it. */
    uint32 predicted = 0;
    se->rows = ginEntryRowsBounded(state, se->column, se->key, se->kind, int64(work_mem) * 1024,
                                   GinFuzzySearchLimit > 0 ? &predicted : nullptr);
    se->predictedCount = predicted;
}

/*
 * With a fuzzy limit that every entry's prediction exceeds times the number
 * of entries, each entry keeps each identifier from the trees with the chance
 * of the limit over its share of the prediction. An inline list predicts
 * nothing, so that a scan reading one is never thinned.
 */
void reduce_entries(std::vector<GinQueryEntry> *entries)
{
    if (GinFuzzySearchLimit <= 0 || entries->empty())
        return;
    double n = double(entries->size());
    for (const GinQueryEntry &se : *entries)
        if (!(se.predictedCount > n * GinFuzzySearchLimit))
            return;
    for (GinQueryEntry &se : *entries) {
        se.predictedCount /= n;
        se.reduceResult = true;
        std::vector<ItemPointerData> kept;
        for (const ItemPointerData &t : se.rows)
            if (!(double(random()) / 2147483647.0 > double(GinFuzzySearchLimit) / se.predictedCount))
                kept.push_back(t);
        se.rows = std::move(kept);
    }
}

/* The rows one condition may match, ascending. */
void scan_condition(GinState *state, const ScanCondition &cond, const std::vector<GinQueryEntry> &entries,
                    MemoryContext tempCxt, std::vector<Candidate> *result)
{
    auto nentries = int32(cond.entries.size());
    auto list = [&](int32 e) -> const std::vector<ItemPointerData> & { return entries[cond.entries[size_t(e)]].rows; };
    std::vector<ItemPointerData> all;
    for (int32 e = 0; e < nentries; e++)
        all.insert(all.end(), list(e).begin(), list(e).end());
    sort_unique(&all);

    bool *check = palloc0_array<bool>(size_t(nentries) + 1);
    /* What the procedure allocates is let go after each call, however many rows the scan judges. */
    auto callConsistentFn = [&](bool *recheck) {
        *recheck = true;
        MemoryContext old = MemoryContextSwitchTo(tempCxt);
        bool ok = DatumGetBool(FunctionCall8Coll(&state->consistentProc[cond.attnum - 1],
                                                 state->callCollation[cond.attnum - 1], PointerGetDatum(check),
                                                 UInt16GetDatum(cond.strategy), cond.query,
                                                 Int32GetDatum(cond.userEntryCount), PointerGetDatum(cond.extraData),
                                                 PointerGetDatum(recheck), PointerGetDatum(cond.queryKeys),
                                                 PointerGetDatum(cond.nullFlags)));
        MemoryContextSwitchTo(old);
        MemoryContextReset(tempCxt);
        return ok;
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
            if (contains(list(e), marker)) {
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
            check[e] = e == lossyEntry || contains(list(e), tid);
        bool ok = callConsistentFn(&recheck);
        /* The row may not be on the lossy page at all: try it without that entry. */
        if (!ok && lossyEntry >= 0 && lossyEntry < cond.userEntryCount) {
            check[lossyEntry] = false;
            ok = callConsistentFn(&recheck);
        }
        if (ok)
            result->push_back({tid, recheck || lossyEntry >= 0});
    }
    pfree(check);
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
    if (scan->key_count == 0) {
        require_null_entries(state);
        for (const auto &t : ginWholeIndexRows(state, int64(work_mem) * 1024))
            current.push_back({t, is_lossy(t)});
    } else {
        std::vector<GinQueryEntry> entries;
        std::vector<ScanCondition> conds(size_t(scan->key_count));
        for (int i = 0; i < scan->key_count; i++)
            if (!new_scan_condition(state, &scan->keys[i], &entries, &conds[size_t(i)]))
                return 0;

        /*
         * Rows still in the pending list join the entries their keys match.
         * The list is read first: a cleanup puts a row into the trees before
         * it removes the row's list page, so a row missed here is there.
         */
        ginForEachPending(state, pending_visitor, &entries);
        for (GinQueryEntry &se : entries)
            start_scan_entry(state, &se);
        reduce_entries(&entries);
        for (GinQueryEntry &se : entries) {
            se.rows.insert(se.rows.end(), se.pending.begin(), se.pending.end());
            ginDropRowsOfLossyPages(&se.rows);
        }

        for (size_t i = 0; i < conds.size(); i++) {
            std::vector<Candidate> mine;
            scan_condition(state, conds[i], entries, so->tempCxt, &mine);
            current = i == 0 ? std::move(mine) : ginIntersectCandidates(current, mine);
        }
    }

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
                                                 GinKeyKind category, int64 maxBytes, uint32 *predictedCount)
{
    std::vector<ItemPointerData> rows;
    if (predictedCount != nullptr)
        *predictedCount = 0;
    IndexTuple itup = ginEntryFind(state, attnum, key, category);
    if (itup == nullptr)
        return rows;
    if (!GinIsPostingTree(itup)) {
        ginEntryItems(state->index, itup, &rows);
    } else {
        if (predictedCount != nullptr)
            *predictedCount = ginPostingTreePredictedCount(state->index, GinGetPostingTree(itup));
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
    so->keyCxt = ginTempContext("Gin scan key context");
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
        MemoryContextDelete(so->keyCxt);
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
    qxstat_count_index_scan(scan->index_relation);
    MemoryContext old = MemoryContextSwitchTo(so->keyCxt);
    int64 ntids = gin_scan(scan, tbm);
    MemoryContextSwitchTo(old);
    MemoryContextReset(so->keyCxt);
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
