/*
 * B-tree search: the descent from the root to a leaf with its stack, the
 * right-moves past concurrent splits, the binary search of a page, the
 * comparison of an insertion key with an entry, and positioning and
 * stepping index scans along the leaf level.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/itup.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "qxmaster/qxstat.h"
#include "storage/predicate.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

bool is_forward(ScanDirectionKind dir)
{
    return dir == ScanDirectionKind::Forward;
}

BTScanOpaque scan_state(IndexScanDesc scan)
{
    return static_cast<BTScanOpaque>(scan->am_state);
}

[[noreturn]] void fell_off_end(Relation rel, const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(rel));
}

void _bt_saveitem(BTScanOpaque so, int itemIndex, OffsetNumber offnum, IndexTuple itup)
{
    BTreeScanItem &item = so->current_pos.items[itemIndex];
    item.heapTid = itup->t_tid;
    item.indexOffset = offnum;
    if (so->current_tuples != nullptr) {
        Size itupsz = IndexTupleSize(itup);
        item.tupleOffset = uint16(so->current_pos.next_tuple_offset);
        memcpy(so->current_tuples + so->current_pos.next_tuple_offset, itup, itupsz);
        so->current_pos.next_tuple_offset += int32(MAXALIGN(itupsz));
    }
}

/* Saves the matches of the current page (pinned and locked) from offnum on, in dir; true when any. */
bool _bt_readpage(IndexScanDesc scan, ScanDirectionKind dir, OffsetNumber offnum)
{
    BTScanOpaque so = scan_state(scan);
    BTreeScanPos &pos = so->current_pos;
    Page page = BufferGetPage(pos.buffer);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    OffsetNumber minoff = P_FIRSTDATAKEY(opaque);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    bool continuescan;

    /* The right link as it is now: entries a later split moves right are reached through it. */
    pos.next_page = opaque->btpo_next;
    pos.next_tuple_offset = 0;

    if (is_forward(dir)) {
        int itemIndex = 0;
        for (offnum = std::max(offnum, minoff); offnum <= maxoff; offnum = OffsetNumberNext(offnum)) {
            IndexTuple itup = _bt_checkkeys(scan, page, offnum, dir, &continuescan);
            if (itup != nullptr)
                _bt_saveitem(so, itemIndex++, offnum, itup);
            if (!continuescan) {
                pos.more_right = false;
                break;
            }
        }
        pos.first_item = 0;
        pos.last_item = itemIndex - 1;
        pos.item_index = 0;
    } else {
        int itemIndex = MaxIndexTuplesPerPage;
        for (offnum = std::min(offnum, maxoff); offnum >= minoff; offnum = OffsetNumberPrev(offnum)) {
            IndexTuple itup = _bt_checkkeys(scan, page, offnum, dir, &continuescan);
            if (itup != nullptr)
                _bt_saveitem(so, --itemIndex, offnum, itup);
            if (!continuescan) {
                pos.more_left = false;
                break;
            }
        }
        pos.first_item = itemIndex;
        pos.last_item = MaxIndexTuplesPerPage - 1;
        pos.item_index = MaxIndexTuplesPerPage - 1;
    }
    return pos.first_item <= pos.last_item;
}

/*
 * The left neighbour of buf, share-locked, or InvalidBuffer at the left end;
 * buf is released in every case. Copes with the neighbour splitting (walk
 * right from it) and with buf's page being deleted meanwhile.
 */
Buffer _bt_walk_left(Relation rel, Buffer buf)
{
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);

    for (;;) {
        if (P_LEFTMOST(opaque)) {
            _bt_relbuf(rel, buf);
            return InvalidBuffer;
        }
        BlockNumber obknum = BufferGetBlockNumber(buf);
        BlockNumber lblkno = opaque->btpo_prev;
        _bt_relbuf(rel, buf);
        CHECK_FOR_INTERRUPTS();
        buf = _bt_getbuf(rel, lblkno, BT_READ);
        page = BufferGetPage(buf);
        opaque = BTPageGetOpaque(page);

        /* The left page may have split since: the origin's left neighbour is then a few hops right. */
        for (int tries = 0;;) {
            if (!P_ISDELETED(opaque) && opaque->btpo_next == obknum)
                return buf;
            if (P_RIGHTMOST(opaque) || ++tries > 4)
                break;
            buf = _bt_relandgetbuf(rel, buf, opaque->btpo_next, BT_READ);
            page = BufferGetPage(buf);
            opaque = BTPageGetOpaque(page);
        }

        buf = _bt_relandgetbuf(rel, buf, obknum, BT_READ);
        page = BufferGetPage(buf);
        opaque = BTPageGetOpaque(page);
        if (P_ISDELETED(opaque)) {
            /* The origin went away: its live right neighbour takes its place. */
            for (;;) {
                if (P_RIGHTMOST(opaque))
                    fell_off_end(rel);
                buf = _bt_relandgetbuf(rel, buf, opaque->btpo_next, BT_READ);
                page = BufferGetPage(buf);
                opaque = BTPageGetOpaque(page);
                if (!P_ISDELETED(opaque))
                    break;
            }
        } else if (opaque->btpo_prev == lblkno) {
            elog(ERROR, "could not find left sibling of block %u in index \"%s\"", obknum,
                 RelationGetRelationName(rel));
        }
    }
}

/*
 * Leaves the current page (pinned and locked) for the next one with matches
 * in dir; false, with no position, when there is none. The new page stays locked.
 */
bool _bt_steppage(IndexScanDesc scan, ScanDirectionKind dir)
{
    BTScanOpaque so = scan_state(scan);
    Relation rel = scan->index_relation;
    BTreeScanPos &pos = so->current_pos;

    if (so->killed_count > 0)
        _bt_killitems(scan, true);

    /* A mark on this page becomes a position of its own now that the scan leaves it. */
    if (so->mark_item_index >= 0) {
        IncrBufferRefCount(pos.buffer);
        memcpy(&so->marked_pos, &pos, offsetof(BTreeScanPos, items) + (pos.last_item + 1) * sizeof(BTreeScanItem));
        if (so->marked_tuples != nullptr)
            memcpy(so->marked_tuples, so->current_tuples, pos.next_tuple_offset);
        so->marked_pos.item_index = so->mark_item_index;
        so->mark_item_index = -1;
    }

    if (is_forward(dir)) {
        BlockNumber blkno = pos.next_page;
        pos.more_left = true;
        for (;;) {
            _bt_relbuf(rel, pos.buffer);
            pos.buffer = InvalidBuffer;
            if (blkno == P_NONE || !pos.more_right)
                return false;
            CHECK_FOR_INTERRUPTS();
            pos.buffer = _bt_getbuf(rel, blkno, BT_READ);
            Page page = BufferGetPage(pos.buffer);
            BTPageOpaque opaque = BTPageGetOpaque(page);
            if (!P_IGNORE(opaque)) {
                PredicateLockPage(rel, blkno, scan->snapshot);
                if (_bt_readpage(scan, dir, P_FIRSTDATAKEY(opaque)))
                    return true;
            }
            blkno = opaque->btpo_next;
        }
    }

    pos.more_right = true;
    for (;;) {
        if (!pos.more_left) {
            _bt_relbuf(rel, pos.buffer);
            pos.buffer = InvalidBuffer;
            return false;
        }
        pos.buffer = _bt_walk_left(rel, pos.buffer);
        if (!BufferIsValid(pos.buffer))
            return false;
        Page page = BufferGetPage(pos.buffer);
        BTPageOpaque opaque = BTPageGetOpaque(page);
        if (!P_IGNORE(opaque)) {
            PredicateLockPage(rel, BufferGetBlockNumber(pos.buffer), scan->snapshot);
            if (_bt_readpage(scan, dir, PageGetMaxOffsetNumber(page)))
                return true;
        }
    }
}

/* Makes the current item the scan's result. */
void return_current_item(IndexScanDesc scan)
{
    BTScanOpaque so = scan_state(scan);
    const BTreeScanItem &item = so->current_pos.items[so->current_pos.item_index];
    scan->heap_tuple.t_self = item.heapTid;
    if (scan->want_index_tuple)
        scan->index_tuple = reinterpret_cast<IndexTuple>(so->current_tuples + item.tupleOffset);
}

/* Reads the leaf in the current position (pinned and locked) from offnum and returns the first match. */
bool start_on_leaf(IndexScanDesc scan, ScanDirectionKind dir, OffsetNumber offnum)
{
    BTScanOpaque so = scan_state(scan);
    BTreeScanPos &pos = so->current_pos;
    pos.more_left = !is_forward(dir);
    pos.more_right = is_forward(dir);
    so->killed_count = 0;
    so->mark_item_index = -1;

    if (!_bt_readpage(scan, dir, offnum) && !_bt_steppage(scan, dir))
        return false;

    LockBuffer(pos.buffer, CONTENT_UNLOCK);
    return_current_item(scan);
    return true;
}

/* Starts a scan without a boundary key at the end of the leaf level the direction begins from. */
bool _bt_endpoint(IndexScanDesc scan, ScanDirectionKind dir)
{
    Relation rel = scan->index_relation;
    BTScanOpaque so = scan_state(scan);

    Buffer buf = _bt_get_endpoint(rel, 0, dir == ScanDirectionKind::Backward);
    if (!BufferIsValid(buf)) {
        PredicateLockRelation(rel, scan->snapshot);
        so->current_pos.buffer = InvalidBuffer;
        return false;
    }
    PredicateLockPage(rel, BufferGetBlockNumber(buf), scan->snapshot);
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    Assert(P_ISLEAF(opaque));

    OffsetNumber start;
    if (is_forward(dir)) {
        start = P_FIRSTDATAKEY(opaque);
    } else if (dir == ScanDirectionKind::Backward) {
        start = PageGetMaxOffsetNumber(page);
    } else {
        _bt_relbuf(rel, buf);
        elog(ERROR, "invalid scan direction: %d", int(dir));
    }
    so->current_pos.buffer = buf;
    return start_on_leaf(scan, dir, start);
}

template <typename T> int32 three_way(T a, T b)
{
    return a > b ? 1 : (a == b ? 0 : -1);
}

/*
 * The key column's order procedure applied to (entry, key). The integer and
 * oid orders, the keys of most indexes and of the catalogs', are compared in
 * place, with their procedures' results. Only the built-ins themselves match:
 * anything else, wrapped entry points included, goes through the call.
 */
inline int32 order_proc(ScanKey key, Datum entry)
{
    QxFunction proc = key->sk_func.entry_point;
    if (proc == btint4cmp)
        return three_way(DatumGetInt32(entry), DatumGetInt32(key->sk_argument));
    if (proc == btoidcmp)
        return three_way(DatumGetObjectId(entry), DatumGetObjectId(key->sk_argument));
    if (proc == btint8cmp)
        return three_way(DatumGetInt64(entry), DatumGetInt64(key->sk_argument));
    return DatumGetInt32(FunctionCall2Coll(&key->sk_func, key->sk_collation, entry, key->sk_argument));
}

} // namespace

int32 _bt_order_proc(ScanKey key, Datum entry)
{
    return order_proc(key, entry);
}

namespace {

/* The insertion key against one entry, as _bt_compare says (the entry is not a minus-infinity item). */
inline int32 compare_entry(TupleDesc itupdesc, int keysz, ScanKey scankey, IndexTuple itup)
{
    for (int i = 1; i <= keysz; i++, scankey++) {
        bool isNull;
        Datum datum = index_getattr(itup, scankey->sk_attno, itupdesc, &isNull);
        int32 result;
        bool nulls_first = (scankey->sk_flags & SK_BT_NULLS_FIRST) != 0;
        if (scankey->sk_flags & SK_ISNULL) {
            result = isNull ? 0 : (nulls_first ? -1 : 1);
        } else if (isNull) {
            result = nulls_first ? 1 : -1;
        } else {
            /* The procedure orders (entry, key); the result here is for (key, entry). */
            result = order_proc(scankey, datum);
            if (!(scankey->sk_flags & SK_BT_DESC))
                result = -result;
        }
        if (result != 0)
            return result;
    }
    return 0;
}

IndexTuple page_entry(Page page, OffsetNumber offnum)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
}

} // namespace

int32 _bt_compare(Relation rel, int keysz, ScanKey scankey, Page page, OffsetNumber offnum)
{
    BTPageOpaque opaque = BTPageGetOpaque(page);

    /* The first data key of an internal page stands for minus infinity. */
    if (!P_ISLEAF(opaque) && offnum == P_FIRSTDATAKEY(opaque))
        return 1;
    return compare_entry(RelationGetDescr(rel), keysz, scankey, page_entry(page, offnum));
}

OffsetNumber _bt_binsrch(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey)
{
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    OffsetNumber low = P_FIRSTDATAKEY(opaque);
    OffsetNumber high = PageGetMaxOffsetNumber(page);

    if (high < low)
        return low;

    high = OffsetNumberNext(high);
    int32 cmpval = nextkey ? 0 : 1;
    /* _bt_compare in line: the search calls it a dozen times per page. */
    TupleDesc itupdesc = RelationGetDescr(rel);
    OffsetNumber minus_infinity = P_ISLEAF(opaque) ? InvalidOffsetNumber : P_FIRSTDATAKEY(opaque);
    while (high > low) {
        OffsetNumber mid = OffsetNumber(low + ((high - low) / 2));
        int32 result = mid == minus_infinity ? 1 : compare_entry(itupdesc, keysz, scankey, page_entry(page, mid));
        if (result >= cmpval)
            low = OffsetNumber(mid + 1);
        else
            high = mid;
    }

    /* A leaf: the first entry >= key (> with nextkey). An internal page: the last downlink below it. */
    if (P_ISLEAF(opaque))
        return low;
    Assert(low > P_FIRSTDATAKEY(opaque));
    return OffsetNumberPrev(low);
}

Buffer _bt_moveright(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey, int access)
{
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    int32 cmpval = nextkey ? 0 : 1;

    while (!P_RIGHTMOST(opaque) && (P_IGNORE(opaque) || _bt_compare(rel, keysz, scankey, page, P_HIKEY) >= cmpval)) {
        buf = _bt_relandgetbuf(rel, buf, opaque->btpo_next, access);
        page = BufferGetPage(buf);
        opaque = BTPageGetOpaque(page);
    }
    if (P_IGNORE(opaque))
        fell_off_end(rel);
    return buf;
}

namespace {

/*
 * The descent of _bt_search; the path is recorded only when stack_out is
 * given (a reader that only wants the leaf allocates nothing).
 */
Buffer descend(Relation rel, int keysz, ScanKey scankey, bool nextkey, int access, BTreeStack *stack_out)
{
    BTreeStack stack_in = nullptr;

    Buffer buf = _bt_getroot(rel, access);
    if (!BufferIsValid(buf)) {
        if (stack_out != nullptr)
            *stack_out = nullptr;
        return InvalidBuffer;
    }

    /*
     * An inserter takes the leaf exclusively on the way down, so that it
     * need not give up a share lock and take the page again; internal
     * pages are only ever read. A root that is a leaf came share-locked.
     */
    int page_access = BT_READ;
    if (access == BT_WRITE && P_ISLEAF(BTPageGetOpaque(BufferGetPage(buf)))) {
        LockBuffer(buf, CONTENT_UNLOCK);
        LockBuffer(buf, BT_WRITE);
        page_access = BT_WRITE;
    }

    for (;;) {
        buf = _bt_moveright(rel, buf, keysz, scankey, nextkey, page_access);
        Page page = BufferGetPage(buf);
        BTPageOpaque opaque = BTPageGetOpaque(page);
        if (P_ISLEAF(opaque))
            break;

        OffsetNumber offnum = _bt_binsrch(rel, buf, keysz, scankey, nextkey);
        auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
        BlockNumber blkno = ItemPointerGetBlockNumber(&itup->t_tid);

        if (stack_out != nullptr) {
            auto *new_stack = static_cast<BTreeStack>(palloc(sizeof(BTreeStackData)));
            new_stack->bts_blkno = BufferGetBlockNumber(buf);
            new_stack->bts_offset = offnum;
            memcpy(&new_stack->bts_btentry, itup, sizeof(IndexTupleData));
            new_stack->bts_parent = stack_in;
            stack_in = new_stack;
        }

        /* The children of level 1 are leaves. */
        if (access == BT_WRITE && opaque->btpo.level == 1)
            page_access = BT_WRITE;
        /* The parent is released before the child is locked: right-moves make up for what changes between. */
        buf = _bt_relandgetbuf(rel, buf, blkno, page_access);
    }
    if (stack_out != nullptr)
        *stack_out = stack_in;
    return buf;
}

} // namespace

BTreeStack _bt_search(Relation rel, int keysz, ScanKey scankey, bool nextkey, Buffer *bufP, int access)
{
    BTreeStack stack = nullptr;
    *bufP = descend(rel, keysz, scankey, nextkey, access, &stack);
    return stack;
}

bool _bt_probe_equal(Relation rel, ScanKey scankey, Snapshot snapshot, BTreeProbeVisit visit, void *arg)
{
    int keysz = IndexRelationGetNumberOfAttributes(rel);
    qxstat_count_index_scan(rel);
    Buffer buf = descend(rel, keysz, scankey, false, BT_READ, nullptr);
    if (!BufferIsValid(buf)) {
        PredicateLockRelation(rel, snapshot);
        return false;
    }
    PredicateLockPage(rel, BufferGetBlockNumber(buf), snapshot);

    /* Entries marked dead are skipped, and more marked, as a scan does (never on a standby, whose view may lag). */
    bool use_dead = !TransactionStartedDuringRecovery();
    TupleDesc itupdesc = RelationGetDescr(rel);
    BTreeScanItem items[MaxIndexTuplesPerPage];
    int killed[MaxIndexTuplesPerPage];
    OffsetNumber offnum = _bt_binsrch(rel, buf, keysz, scankey, false);
    for (;;) {
        /* The page's equal entries, read under one lock as a scan reads them. */
        Page page = BufferGetPage(buf);
        BTPageOpaque opaque = BTPageGetOpaque(page);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        BlockNumber next = opaque->btpo_next;
        bool more_right = true;
        int count = 0;
        for (offnum = std::max(offnum, P_FIRSTDATAKEY(opaque)); offnum <= maxoff; offnum = OffsetNumberNext(offnum)) {
            ItemId iid = PageGetItemId(page, offnum);
            auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, iid));
            if (compare_entry(itupdesc, keysz, scankey, itup) != 0) {
                more_right = false;
                break;
            }
            if (!(use_dead && ItemIdIsDead(iid))) {
                items[count].heapTid = itup->t_tid;
                items[count].indexOffset = offnum;
                count++;
            }
        }
        LockBuffer(buf, CONTENT_UNLOCK);

        /* The leaf stays pinned while its entries are visited, as a scan's position keeps it. */
        bool accepted = false;
        int killed_count = 0;
        for (int i = 0; i < count && !accepted; i++) {
            bool all_dead = false;
            accepted = visit(&items[i].heapTid, &all_dead, arg);
            if (all_dead && use_dead)
                killed[killed_count++] = i;
        }
        if (killed_count > 0) {
            LockBuffer(buf, BT_READ);
            _bt_kill_entries(buf, items, killed, killed_count);
            LockBuffer(buf, CONTENT_UNLOCK);
        }
        ReleaseBuffer(buf);
        if (accepted)
            return true;

        /* The equal entries may go on to the right, on the first page not being deleted. */
        for (;;) {
            if (!more_right || next == P_NONE)
                return false;
            CHECK_FOR_INTERRUPTS();
            buf = _bt_getbuf(rel, next, BT_READ);
            opaque = BTPageGetOpaque(BufferGetPage(buf));
            if (!P_IGNORE(opaque))
                break;
            next = opaque->btpo_next;
            _bt_relbuf(rel, buf);
        }
        PredicateLockPage(rel, BufferGetBlockNumber(buf), snapshot);
        offnum = P_FIRSTDATAKEY(opaque);
    }
}

void _bt_freestack(BTreeStack stack)
{
    while (stack != nullptr) {
        BTreeStack ostack = stack;
        stack = stack->bts_parent;
        pfree(ostack);
    }
}

Buffer _bt_get_endpoint(Relation rel, uint32 level, bool rightmost)
{
    Buffer buf = level == 0 ? _bt_getroot(rel, BT_READ) : _bt_gettrueroot(rel);
    if (!BufferIsValid(buf))
        return InvalidBuffer;

    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    for (;;) {
        while (P_IGNORE(opaque) || (rightmost && !P_RIGHTMOST(opaque))) {
            BlockNumber blkno = opaque->btpo_next;
            if (blkno == P_NONE)
                fell_off_end(rel);
            buf = _bt_relandgetbuf(rel, buf, blkno, BT_READ);
            page = BufferGetPage(buf);
            opaque = BTPageGetOpaque(page);
        }
        if (opaque->btpo.level == level)
            return buf;
        if (opaque->btpo.level < level)
            elog(ERROR, "btree level %u not found in index \"%s\"", level, RelationGetRelationName(rel));

        OffsetNumber offnum = rightmost ? PageGetMaxOffsetNumber(page) : P_FIRSTDATAKEY(opaque);
        auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
        buf = _bt_relandgetbuf(rel, buf, ItemPointerGetBlockNumber(&itup->t_tid), BT_READ);
        page = BufferGetPage(buf);
        opaque = BTPageGetOpaque(page);
    }
}

bool _bt_first(IndexScanDesc scan, ScanDirectionKind dir)
{
    Relation rel = scan->index_relation;
    BTScanOpaque so = scan_state(scan);

    qxstat_count_index_scan(rel);
    _bt_preprocess_keys(scan);
    if (!so->keys_satisfiable)
        return false;

    /*
     * Choose the boundary keys, column by column: an equality, or the
     * inequality that bounds the start in this direction. A column with
     * none ends the choice.
     */
    ScanKey startKeys[INDEX_MAX_KEYS];
    ScanKeyData notnullkeys[INDEX_MAX_KEYS];
    int keysCount = 0;
    int strat_total = BTEqualStrategyNumber;
    if (so->prep_key_count > 0) {
        int curattr = 1;
        ScanKey chosen = nullptr;
        ScanKey impliesNN = nullptr;
        ScanKey cur = so->prep_keys;
        for (int i = 0;; cur++, i++) {
            if (i >= so->prep_key_count || cur->sk_attno != curattr) {
                /* A bound on the far side still excludes the nulls that sort first in this direction. */
                if (chosen == nullptr && impliesNN != nullptr &&
                    ((impliesNN->sk_flags & SK_BT_NULLS_FIRST) ? is_forward(dir) : !is_forward(dir))) {
                    chosen = &notnullkeys[keysCount];
                    bool nulls_first = (impliesNN->sk_flags & SK_BT_NULLS_FIRST) != 0;
                    ScanKeyEntryInitialize(chosen,
                                           SK_ISNULL | SK_SEARCHNOTNULL |
                                               (impliesNN->sk_flags & (SK_BT_DESC | SK_BT_NULLS_FIRST)),
                                           int16(curattr),
                                           nulls_first ? BTGreaterStrategyNumber : BTLessStrategyNumber,
                                           InvalidOid, InvalidOid, InvalidOid, Datum(0));
                }
                if (chosen == nullptr)
                    break;
                startKeys[keysCount++] = chosen;
                int strat = chosen->sk_strategy;
                if (strat != BTEqualStrategyNumber) {
                    strat_total = strat;
                    if (strat == BTGreaterStrategyNumber || strat == BTLessStrategyNumber)
                        break;
                }
                if (i >= so->prep_key_count || cur->sk_attno != curattr + 1)
                    break;
                curattr = cur->sk_attno;
                chosen = nullptr;
                impliesNN = nullptr;
            }

            switch (cur->sk_strategy) {
            case BTLessStrategyNumber:
            case BTLessEqualStrategyNumber:
                if (chosen == nullptr) {
                    if (!is_forward(dir))
                        chosen = cur;
                    else
                        impliesNN = cur;
                }
                break;
            case BTEqualStrategyNumber:
                chosen = cur;
                break;
            case BTGreaterEqualStrategyNumber:
            case BTGreaterStrategyNumber:
                if (chosen == nullptr) {
                    if (is_forward(dir))
                        chosen = cur;
                    else
                        impliesNN = cur;
                }
                break;
            default:
                break;
            }
        }
    }

    if (keysCount == 0)
        return _bt_endpoint(scan, dir);

    /* The insertion key: the columns' three-way comparisons with the boundary arguments. */
    ScanKeyData scankeys[INDEX_MAX_KEYS];
    for (int i = 0; i < keysCount; i++) {
        ScanKey cur = startKeys[i];
        Assert(cur->sk_attno == i + 1);

        if (cur->sk_flags & SK_ROW_HEADER) {
            auto *subkey = reinterpret_cast<ScanKey>(DatumGetPointer(cur->sk_argument));
            Assert(subkey->sk_flags & SK_ROW_MEMBER);
            if (subkey->sk_flags & SK_ISNULL)
                return false;
            memcpy(&scankeys[i], subkey, sizeof(ScanKeyData));

            if (i == keysCount - 1) {
                /* The last boundary: later members of the row narrow the start further. */
                bool used_all_subkeys = (subkey->sk_flags & SK_ROW_END) != 0;
                while (!used_all_subkeys) {
                    subkey++;
                    Assert(subkey->sk_flags & SK_ROW_MEMBER);
                    if (subkey->sk_attno != keysCount + 1 || subkey->sk_strategy != cur->sk_strategy ||
                        (subkey->sk_flags & SK_ISNULL))
                        break;
                    memcpy(&scankeys[keysCount++], subkey, sizeof(ScanKeyData));
                    if (subkey->sk_flags & SK_ROW_END)
                        used_all_subkeys = true;
                }
                if (!used_all_subkeys) {
                    if (strat_total == BTLessStrategyNumber)
                        strat_total = BTLessEqualStrategyNumber;
                    else if (strat_total == BTGreaterStrategyNumber)
                        strat_total = BTGreaterEqualStrategyNumber;
                }
                break;
            }
            continue;
        }

        Oid opcintype = rel->rd_opcintype[i];
        if (cur->sk_subtype == opcintype || cur->sk_subtype == InvalidOid) {
            ResolvedFunction *procinfo = index_getprocinfo(rel, cur->sk_attno, BTORDER_PROC);
            ScanKeyEntryInitializeWithInfo(&scankeys[i], cur->sk_flags, cur->sk_attno, 0, cur->sk_subtype,
                                           cur->sk_collation, procinfo, cur->sk_argument);
        } else {
            RegProcedure cmp_proc = get_opfamily_proc(rel->rd_opfamily[i], opcintype, cur->sk_subtype, BTORDER_PROC);
            if (!OidIsValid(cmp_proc))
                elog(ERROR, "missing support function %d(%u,%u) for attribute %d of index \"%s\"", BTORDER_PROC,
                     opcintype, cur->sk_subtype, int(cur->sk_attno), RelationGetRelationName(rel));
            ScanKeyEntryInitialize(&scankeys[i], cur->sk_flags, cur->sk_attno, 0, cur->sk_subtype, cur->sk_collation,
                                   cmp_proc, cur->sk_argument);
        }
    }

    bool nextkey;
    bool goback;
    switch (strat_total) {
    case BTLessStrategyNumber:
        /* Start at the last entry < key: find the first >= key and back up. */
        nextkey = false;
        goback = true;
        break;
    case BTLessEqualStrategyNumber:
        nextkey = true;
        goback = true;
        break;
    case BTEqualStrategyNumber:
        /* Backward: the last entry equal to the key, found as the first beyond it, less one. */
        nextkey = goback = !is_forward(dir);
        break;
    case BTGreaterEqualStrategyNumber:
        nextkey = false;
        goback = false;
        break;
    case BTGreaterStrategyNumber:
        nextkey = true;
        goback = false;
        break;
    default:
        elog(ERROR, "unrecognized strat_total: %d", strat_total);
    }

    Buffer buf = descend(rel, keysCount, scankeys, nextkey, BT_READ, nullptr);
    so->current_pos.buffer = buf;
    if (!BufferIsValid(buf)) {
        PredicateLockRelation(rel, scan->snapshot);
        return false;
    }
    PredicateLockPage(rel, BufferGetBlockNumber(buf), scan->snapshot);

    OffsetNumber offnum = _bt_binsrch(rel, buf, keysCount, scankeys, nextkey);
    if (goback)
        offnum = OffsetNumberPrev(offnum);
    return start_on_leaf(scan, dir, offnum);
}

bool _bt_next(IndexScanDesc scan, ScanDirectionKind dir)
{
    BTScanOpaque so = scan_state(scan);
    BTreeScanPos &pos = so->current_pos;

    /* Items of the page were read under one lock; the lock is needed again only to leave it. */
    if (is_forward(dir) ? ++pos.item_index > pos.last_item : --pos.item_index < pos.first_item) {
        LockBuffer(pos.buffer, BT_READ);
        if (!_bt_steppage(scan, dir))
            return false;
        LockBuffer(pos.buffer, CONTENT_UNLOCK);
    }
    return_current_item(scan);
    return true;
}
