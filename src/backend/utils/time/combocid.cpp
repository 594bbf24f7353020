/*
 * Combo command ids: a dense per-transaction numbering of (cmin, cmax)
 * pairs, with a hash table so that one pair always gets one id.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/xact.h"
#include "utils/combocid.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

namespace {

struct ComboCidKeyData {
    CommandId cmin;
    CommandId cmax;
};

struct ComboCidEntryData {
    ComboCidKeyData key;
    CommandId combocid;
};
static_assert(sizeof(ComboCidKeyData) == 8 && sizeof(ComboCidEntryData) == 12);

constexpr int CCID_HASH_SIZE = 100;
constexpr int CCID_ARRAY_SIZE = 100;

/* All in TopTransactionContext; forgotten at transaction end. */
DynaHashTable *comboHash = nullptr;
ComboCidKeyData *comboCids = nullptr;
int32 comboCidCount = 0;
int32 comboCidCapacity = 0;

CommandId GetComboCommandId(CommandId cmin, CommandId cmax)
{
    if (comboHash == nullptr) {
        Assert(TopTransactionContext != nullptr);
        DynaHashControl ctl{};
        ctl.key_size = sizeof(ComboCidKeyData);
        ctl.entry_size = sizeof(ComboCidEntryData);
        ctl.hash = tag_hash;
        ctl.context = TopTransactionContext;
        comboHash = hash_create("Combo CIDs", CCID_HASH_SIZE, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
        comboCids = static_cast<ComboCidKeyData *>(
            MemoryContextAlloc(TopTransactionContext, sizeof(ComboCidKeyData) * CCID_ARRAY_SIZE));
        comboCidCount = 0;
        comboCidCapacity = CCID_ARRAY_SIZE;
    }

    ComboCidKeyData key{cmin, cmax};
    bool found;
    auto *entry = static_cast<ComboCidEntryData *>(hash_search(comboHash, &key, HT_INSERT, &found));
    if (found)
        return entry->combocid;

    if (comboCidCount >= comboCidCapacity) {
        int32 newCapacity = comboCidCapacity * 2;
        comboCids = static_cast<ComboCidKeyData *>(repalloc(comboCids, sizeof(ComboCidKeyData) * newCapacity));
        comboCidCapacity = newCapacity;
    }
    CommandId combocid = CommandId(comboCidCount);
    comboCids[comboCidCount] = key;
    comboCidCount++;
    entry->combocid = combocid;
    return combocid;
}

} // namespace

CommandId GetRealCmin(CommandId combocid)
{
    Assert(int32(combocid) < comboCidCount);
    return comboCids[combocid].cmin;
}

CommandId GetRealCmax(CommandId combocid)
{
    Assert(int32(combocid) < comboCidCount);
    return comboCids[combocid].cmax;
}

CommandId HeapTupleHeaderGetCmin(const HeapTupleHeaderData *tup)
{
    CommandId cid = HeapTupleHeaderGetRawCommandId(tup);
    return (tup->t_infomask & HEAP_COMBOCID) ? GetRealCmin(cid) : cid;
}

CommandId HeapTupleHeaderGetCmax(const HeapTupleHeaderData *tup)
{
    CommandId cid = HeapTupleHeaderGetRawCommandId(tup);
    return (tup->t_infomask & HEAP_COMBOCID) ? GetRealCmax(cid) : cid;
}

void HeapTupleHeaderAdjustCmax(const HeapTupleHeaderData *tup, CommandId *cmax, bool *iscombo)
{
    /* Only a row of our own transaction still needs its cmin once it is deleted. */
    if (!(tup->t_infomask & HEAP_XMIN_COMMITTED) && TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmin(tup))) {
        CommandId cmin = HeapTupleHeaderGetCmin(tup);
        *cmax = GetComboCommandId(cmin, *cmax);
        *iscombo = true;
    } else {
        *iscombo = false;
    }
}

void AtEOXact_ComboCid()
{
    comboHash = nullptr;
    comboCids = nullptr;
    comboCidCount = 0;
    comboCidCapacity = 0;
}
