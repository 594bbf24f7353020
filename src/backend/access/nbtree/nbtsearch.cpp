/*
 * B-tree search: descending to the leaf where a key belongs, and the pages
 * at either end of a level.
 *
 * TODO(standin:nbtree): the search code replaces these with its own (and
 * adds scans: _bt_first, _bt_next); page deletion needs only the descent.
 */
#include "corvex.h"

#include "access/nbtree.h"
#include "access/tupdesc.h"

namespace {

/* Below, equal to or above 0 as the key sorts before, with or after the entry at offnum. */
int32 _bt_compare(Relation rel, int keysz, ScanKey scankey, Page page, OffsetNumber offnum)
{
    TupleDesc itupdesc = RelationGetDescr(rel);
    BTPageOpaque opaque = BTPageGetOpaque(page);

    /* The first downlink of an internal page stands for minus infinity. */
    if (!P_ISLEAF(opaque) && offnum == P_FIRSTDATAKEY(opaque))
        return 1;

    IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
    for (int i = 1; i <= keysz; i++, scankey++) {
        bool isNull;
        Datum datum = index_getattr(itup, scankey->sk_attno, itupdesc, &isNull);
        int32 result;
        if (scankey->sk_flags & SK_ISNULL) {
            if (isNull)
                result = 0;
            else
                result = (scankey->sk_flags & KEY_NULLS_FIRST) ? -1 : 1;
        } else if (isNull) {
            result = (scankey->sk_flags & KEY_NULLS_FIRST) ? 1 : -1;
        } else {
            /* The procedure compares entry to key; the key's view is the reverse unless descending. */
            result = DatumGetInt32(
                FunctionCall2Coll(&scankey->sk_func, scankey->sk_collation, datum, scankey->sk_argument));
            if (!(scankey->sk_flags & KEY_DESC))
                result = -result;
        }
        if (result != 0)
            return result;
    }
    return 0;
}

Buffer _bt_moveright(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey, int access)
{
    int32 cmpval = nextkey ? 0 : 1;
    for (;;) {
        Page page = BufferGetPage(buf);
        BTPageOpaque opaque = BTPageGetOpaque(page);
        if (P_RIGHTMOST(opaque))
            break;
        if (!P_IGNORE(opaque) && _bt_compare(rel, keysz, scankey, page, P_HIKEY) < cmpval)
            break;
        buf = _bt_relandgetbuf(rel, buf, opaque->btpo_next, access);
    }
    if (P_IGNORE(BTPageGetOpaque(BufferGetPage(buf))))
        elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(rel));
    return buf;
}

OffsetNumber _bt_binsrch(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey)
{
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    OffsetNumber low = P_FIRSTDATAKEY(opaque);
    OffsetNumber high = PageGetMaxOffsetNumber(page);
    if (high < low)
        return low;
    high++;
    int32 cmpval = nextkey ? 0 : 1;
    while (high > low) {
        OffsetNumber mid = OffsetNumber(low + ((high - low) / 2));
        if (_bt_compare(rel, keysz, scankey, page, mid) >= cmpval)
            low = OffsetNumber(mid + 1);
        else
            high = mid;
    }
    if (P_ISLEAF(opaque))
        return low;
    /* On an internal page the downlink before the first greater key. */
    Assert(low > P_FIRSTDATAKEY(opaque));
    return OffsetNumber(low - 1);
}

} // namespace

BTreeStack *_bt_search(Relation rel, int keysz, ScanKey scankey, bool nextkey, Buffer *bufP, int access)
{
    BTreeStack *stack_in = nullptr;
    *bufP = _bt_getroot(rel, access);
    if (!BufferIsValid(*bufP))
        return nullptr;
    for (;;) {
        *bufP = _bt_moveright(rel, *bufP, keysz, scankey, nextkey, BT_READ);
        Page page = BufferGetPage(*bufP);
        BTPageOpaque opaque = BTPageGetOpaque(page);
        if (P_ISLEAF(opaque))
            break;
        OffsetNumber offnum = _bt_binsrch(rel, *bufP, keysz, scankey, nextkey);
        IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
        BlockNumber blkno = ItemPointerGetBlockNumber(&itup->t_tid);
        BTreeStack *new_stack = static_cast<BTreeStack *>(palloc(sizeof(BTreeStack)));
        new_stack->bts_blkno = BufferGetBlockNumber(*bufP);
        new_stack->bts_offset = offnum;
        memcpy(&new_stack->bts_btentry, itup, sizeof(IndexTupleData));
        new_stack->bts_parent = stack_in;
        *bufP = _bt_relandgetbuf(rel, *bufP, blkno, BT_READ);
        stack_in = new_stack;
    }
    return stack_in;
}

void _bt_freestack(BTreeStack *stack)
{
    while (stack != nullptr) {
        BTreeStack *ostack = stack;
        stack = stack->bts_parent;
        pfree(ostack);
    }
}

Buffer _bt_get_endpoint(Relation rel, uint32 level, bool rightmost)
{
    Buffer buf = level == 0 ? _bt_getroot(rel, BT_READ) : _bt_gettrueroot(rel);
    if (!BufferIsValid(buf))
        return InvalidBuffer;
    for (;;) {
        Page page = BufferGetPage(buf);
        BTPageOpaque opaque = BTPageGetOpaque(page);
        while (P_IGNORE(opaque) || (rightmost && !P_RIGHTMOST(opaque))) {
            BlockNumber blkno = opaque->btpo_next;
            if (blkno == P_NONE)
                elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(rel));
            buf = _bt_relandgetbuf(rel, buf, blkno, BT_READ);
            page = BufferGetPage(buf);
            opaque = BTPageGetOpaque(page);
        }
        if (opaque->btpo.level == level)
            break;
        if (opaque->btpo.level < level)
            elog(ERROR, "btree level %u not found in index \"%s\"", level, RelationGetRelationName(rel));
        OffsetNumber offnum = rightmost ? PageGetMaxOffsetNumber(page) : P_FIRSTDATAKEY(opaque);
        IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
        buf = _bt_relandgetbuf(rel, buf, ItemPointerGetBlockNumber(&itup->t_tid), BT_READ);
    }
    return buf;
}
