// An in-memory GIN scan for the tests of the scan's merge: entry streams fed
// from lists or bitmaps, keys over them whose consistent procedure follows a
// rule, and the scan run as gingetbitmap runs it.
#pragma once

#include "corvex.h"

#include "access/gin_private.h"
#include "gin/gin_test_state.h"
#include "nodes/tidbitmap.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace gin_test {

/* Pages 1 to 6: a bitmap turns page 0, the head of its chunk, lossy with any other page of the chunk. */
inline constexpr BlockNumber kFirstPage = 1, kPages = 6;
inline constexpr OffsetNumber kRows = 5; /* rows 1..kRows on every page */

/* What a key's consistent procedure makes of its check flags. */
enum class Rule { All, Any, AtLeastTwo, FirstWithoutSecond };
struct KeyRule {
    Rule rule;
    bool recheck;               /* the procedure asks for a recheck of what it accepts */
    bool recheckSecond = false; /* and of what the second entry holds */
};

inline bool apply(Rule rule, const bool *check, int n)
{
    int count = 0;
    for (int i = 0; i < n; i++)
        count += check[i];
    switch (rule) {
    case Rule::All:
        return count == n;
    case Rule::Any:
        return count > 0;
    case Rule::AtLeastTwo:
        return count >= 2;
    case Rule::FirstWithoutSecond:
        return check[0] && (n < 2 || !check[1]);
    }
    return false;
}

/* The consistent procedure: the query argument points at the key's rule. */
inline Datum rule_consistent(QX_FUNCTION_ARGS)
{
    auto check = reinterpret_cast<bool *>(QX_GETARG_POINTER(0));
    auto rule = reinterpret_cast<const KeyRule *>(QX_GETARG_POINTER(2));
    int32 n = QX_GETARG_INT32(3);
    *reinterpret_cast<bool *>(QX_GETARG_POINTER(5)) = rule->recheck || (rule->recheckSecond && n > 1 && check[1]);
    QX_RETURN_BOOL(apply(rule->rule, check, n));
}

/* One entry's content: exact rows, and pages it holds only as a whole. */
struct EntryRows {
    std::set<std::pair<BlockNumber, OffsetNumber>> rows;
    std::set<BlockNumber> lossy;
    bool bitmap = false; /* fed as a bitmap stream, else as a list */
};

struct ScanCase {
    std::vector<EntryRows> entries;
    std::vector<std::vector<int>> keys; /* each key's entries (an entry may serve several keys) */
    std::vector<KeyRule> rules;
};

inline bool holds(const EntryRows &e, BlockNumber b, OffsetNumber o)
{
    return e.rows.count({b, o}) > 0;
}

/* The identifiers of an entry in scan order: its rows, and a marker after the rows of each lossy page. */
inline std::vector<ItemPointerData> identifiers(const EntryRows &e)
{
    std::vector<ItemPointerData> out;
    for (const auto &[b, o] : e.rows)
        out.push_back(tid(b, o));
    for (BlockNumber b : e.lossy)
        out.push_back(tid(b, GIN_LOSSY_OFFSET));
    std::sort(out.begin(), out.end(),
              [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; });
    return out;
}

inline GinQueryEntry *make_entry(const EntryRows &rows)
{
    auto e = palloc0_object<GinQueryEntry>();
    e->buffer = InvalidBuffer;
    if (!rows.bitmap) {
        std::vector<ItemPointerData> ids = identifiers(rows);
        ginEntryStreamFromList(e, ids.data(), uint32(ids.size()));
        return e;
    }
    TIDBitmap *bm = tbm_create(int64(64) * 1024 * 1024);
    for (const auto &[b, o] : rows.rows) {
        ItemPointerData t = tid(b, o);
        tbm_add_tuples(bm, &t, 1, false);
    }
    for (BlockNumber b : rows.lossy)
        tbm_add_page(bm, b);
    ginEntryStreamFromBitmap(e, bm);
    return e;
}

/* A scan state over the case's streams, as ginNewScanKey and startScan leave one. */
inline GinScanState *make_scan(const ScanCase &c)
{
    auto so = palloc0_object<GinScanState>();
    gin_test::set_function(&so->state.consistentProc[0], rule_consistent, 8);
    so->tempContext = ginTempContext("Gin scan temporary context");
    so->entryCount = uint32(c.entries.size());
    so->entryCapacity = so->entryCount;
    so->entries = palloc_array<GinQueryEntry *>(std::max<size_t>(c.entries.size(), 1));
    for (size_t i = 0; i < c.entries.size(); i++)
        so->entries[i] = make_entry(c.entries[i]);
    so->keyCount = uint32(c.keys.size());
    so->keys = palloc0_array<GinQueryKey>(c.keys.size());
    for (size_t k = 0; k < c.keys.size(); k++) {
        GinQueryKey *key = &so->keys[k];
        key->entryCount = key->userEntryCount = uint32(c.keys[k].size());
        key->entries = palloc_array<GinQueryEntry *>(c.keys[k].size());
        for (size_t j = 0; j < c.keys[k].size(); j++)
            key->entries[j] = so->entries[c.keys[k][j]];
        key->check = palloc0_array<bool>(c.keys[k].size());
        key->query = PointerGetDatum(&c.rules[k]);
        key->searchMode = MODE_MATCH_KEYS;
        key->column = 1;
        key->currentItem = tid(0, 0);
    }
    return so;
}

/* What the scan returns: each identifier with its recheck flag, as gingetbitmap asks for them. */
inline std::vector<std::pair<ItemPointerData, bool>> run_scan(GinScanState *so)
{
    std::vector<std::pair<ItemPointerData, bool>> out;
    ItemPointerData position = tid(0, 0), item;
    bool recheck;
    while (scanGetItem(so, &position, &item, &recheck)) {
        out.emplace_back(item, recheck);
        position = item;
    }
    return out;
}

} // namespace gin_test
