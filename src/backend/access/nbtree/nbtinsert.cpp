/*
 * B-tree insertion: finding a downlink again in its parent level.
 *
 * TODO(standin:nbtree): the insertion code replaces this with its own (and
 * adds _bt_doinsert with splits and uniqueness); page deletion needs only
 * the parent lookup.
 */
#include "corvex.h"

#include "access/nbtree.h"

Buffer _bt_getstackbuf(Relation rel, BTreeStack *stack, int access)
{
    BlockNumber blkno = stack->bts_blkno;
    OffsetNumber start = stack->bts_offset;
    for (;;) {
        Buffer buf = _bt_getbuf(rel, blkno, access);
        Page page = BufferGetPage(buf);
        BTPageOpaque opaque = BTPageGetOpaque(page);
        if (!P_IGNORE(opaque)) {
            OffsetNumber minoff = P_FIRSTDATAKEY(opaque);
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            if (start < minoff)
                start = minoff;
            if (start > maxoff)
                start = OffsetNumber(maxoff + 1);
            auto matches = [&](OffsetNumber off) {
                IndexTuple item = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
                return ItemPointerGetBlockNumber(&item->t_tid) == ItemPointerGetBlockNumber(&stack->bts_btentry.t_tid) &&
                       ItemPointerGetOffsetNumber(&item->t_tid) ==
                           ItemPointerGetOffsetNumber(&stack->bts_btentry.t_tid);
            };
            for (OffsetNumber off = start; off <= maxoff; off++) {
                if (matches(off)) {
                    stack->bts_blkno = blkno;
                    stack->bts_offset = off;
                    return buf;
                }
            }
            for (OffsetNumber off = OffsetNumber(start - 1); off >= minoff; off--) {
                if (matches(off)) {
                    stack->bts_blkno = blkno;
                    stack->bts_offset = off;
                    return buf;
                }
            }
        }
        if (P_RIGHTMOST(opaque)) {
            _bt_relbuf(rel, buf);
            return InvalidBuffer;
        }
        blkno = opaque->btpo_next;
        start = InvalidOffsetNumber;
        _bt_relbuf(rel, buf);
    }
}
