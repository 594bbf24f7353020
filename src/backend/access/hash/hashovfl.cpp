/*
 * Hash index overflow pages: allocation and freeing through the bitmap
 * pages, chaining them into buckets, and squeezing a bucket's chain.
 *
 * Overflow pages of split point i lie after the buckets of that split
 * point; spares[i] counts the overflow and bitmap pages allocated up to it,
 * so overflow bit numbers map to blocks without a lookup table.
 */
#include "corvex.h"

#include "access/hash.h"
#include "miscadmin.h"

// Hands out, links and reclaims the overflow pages of buckets. An overflow page is known by a bit
// number, which the first two functions convert to and from a block number, and a set bit in the
// bitmap pages means in use. Inserts add pages through _hash_addovflpage; vacuum empties them
// through _hash_squeezebucket, which returns them through _hash_freeovflpage. The metapage ties
// these together with the spares counts, the list of bitmap pages and the first-free hint, all
// changed only under its write lock.
BlockNumber bitno_to_blkno(HashMetaPage metap, uint32 ovflbitnum)
{
    uint32 splitnum = metap->hashm_ovflpoint;
    uint32 m = ovflbitnum + 1;
    // Finds the first split point whose running total covers the page. If no earlier one does, the
    // current split point is taken, even for a bit just past its total, as _hash_getovflpage needs
    // when it extends the file.
    for (uint32 i = 1; i < splitnum; i++) {
        if (m <= metap->hashm_spares[i]) {
            splitnum = i;
            break;
        }
    }
    // With spares[1] = 1, spares[2] = 3 and current split point 2, bit 0 gives m = 1 and block 2 +
    // 1 = 3, while bit 1 gives m = 2 and block 4 + 2 = 6.
    return BlockNumber((1u << splitnum) + m);
}

// The inverse of bitno_to_blkno. With the same kind of layout, spares[1] = 1 and spares[2] = 3,
// block 6 fails at split point 1 because 4 exceeds 1, and at split point 2 gives 2, hence bit 1.
uint32 blkno_to_bitno(HashMetaPage metap, BlockNumber ovflblkno)
{
    for (uint32 i = 1; i <= metap->hashm_ovflpoint; i++) {
        // Stops before the unsigned subtraction below could wrap around.
        if (ovflblkno <= BlockNumber(1u << i))
            break;
        uint32 bitnum = ovflblkno - (1u << i);
        if (bitnum <= metap->hashm_spares[i])
            return bitnum - 1;
    }
    elog(ERROR, "invalid overflow block number %u", ovflblkno);
    return 0; /* not reached */
}

namespace {

// Returns the position of the lowest clear bit: for binary 1011 that is 2. The caller has checked
// that the word is not full, so running out of bits is an error.
uint32 _hash_firstfreebit(uint32 map)
{
    uint32 mask = 1;
    for (uint32 i = 0; i < BITS_PER_MAP; i++) {
        if ((map & mask) == 0)
            return i;
        mask <<= 1;
    }
    elog(ERROR, "firstfreebit found no free bit");
    return 0; /* not reached */
}

// The quotient picks the word and the remainder the bit in it: with 32 bits to a word, bit 37 is
// bit 5 of word 1.
inline void set_bit(uint32 *map, uint32 bit) { map[bit / BITS_PER_MAP] |= 1u << (bit % BITS_PER_MAP); }
inline void clear_bit(uint32 *map, uint32 bit) { map[bit / BITS_PER_MAP] &= ~(1u << (bit % BITS_PER_MAP)); }

/* A free overflow page, or a new one at the end of the file; metabuf is pinned, not locked. */
Buffer _hash_getovflpage(Relation rel, Buffer metabuf)
{
    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    _hash_checkpage(rel, metabuf, LH_META_PAGE);
    HashMetaPage metap = HashPageGetMeta(BufferGetPage(metabuf));

    uint32 orig_firstfree = metap->hashm_firstfree;
    uint32 first_page = orig_firstfree >> metap->hashm_bmshift;
    uint32 bmsize_bits = 1u << metap->hashm_bmshift;
    uint32 bmpage_mask = bmsize_bits - 1;
    uint32 bit = orig_firstfree & bmpage_mask;
    uint32 j = bit / BITS_PER_MAP;
    // The search goes word by word, so the start is rounded down to a word boundary and
    // _hash_firstfreebit finds the exact bit.
    bit &= ~(BITS_PER_MAP - 1);

    /* The last bit number in use: the newest page of the current split point. */
    uint32 splitnum = metap->hashm_ovflpoint;
    uint32 max_ovflpg = metap->hashm_spares[splitnum] - 1;
    uint32 last_page = max_ovflpg >> metap->hashm_bmshift;
    uint32 last_bit = max_ovflpg & bmpage_mask;

    uint32 i;
    for (i = first_page; i <= last_page; i++) {
        // On the last bitmap page the search ends with the word that holds the last allocated bit;
        // earlier pages are searched to their end.
        uint32 last_inpage = (i == last_page) ? last_bit : bmpage_mask;
        BlockNumber mapblkno = metap->hashm_mapp[i];

        /* The bitmap page is read under its own lock only. */
        _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
        Buffer mapbuf = _hash_getbuf(rel, mapblkno, HASH_WRITE, LH_BITMAP_PAGE);
        uint32 *freep = HashPageGetBitmap(BufferGetPage(mapbuf));

        for (; bit <= last_inpage; j++, bit += BITS_PER_MAP) {
            if (freep[j] != ALL_SET) {
                bit += _hash_firstfreebit(freep[j]);
                set_bit(freep, bit);
                _hash_wrtbuf(rel, mapbuf);

                _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
                // Up to here the bit counted within its bitmap page; adding the pages before it
                // gives the index-wide number bitno_to_blkno expects.
                bit += i << metap->hashm_bmshift;
                BlockNumber blkno = bitno_to_blkno(metap, bit);
                // The hint moves forward only if nobody changed it while the metapage was
                // unlocked. Otherwise a page freed meanwhile at a lower number would be passed
                // over by later searches.
                if (metap->hashm_firstfree == orig_firstfree) {
                    metap->hashm_firstfree = bit + 1;
                    _hash_chgbufaccess(rel, metabuf, HASH_WRITE, HASH_NOLOCK);
                } else {
                    _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
                }
                return _hash_getinitbuf(rel, blkno);
            }
        }
        _hash_relbuf(rel, mapbuf);
        // The metapage is locked again before the next turn reads the bitmap list, and also for
        // the code after the loop, which changes it.
        _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
        bit = 0;
        j = 0;
    }

    /* No free page: the file grows, first with a new bitmap page when the last one is full. */
    if (last_bit == bmpage_mask) {
        // The new bitmap page takes an overflow bit number of its own, so it is counted in the
        // spares before the page for the caller is numbered.
        bit = metap->hashm_spares[splitnum];
        _hash_initbitmap(rel, metap, bitno_to_blkno(metap, bit), MAIN_FORKNUM);
        metap->hashm_spares[splitnum]++;
    }
    // No bit needs setting for this page, because _hash_initbitmap marks every bit as used from
    // the start.
    bit = metap->hashm_spares[splitnum];
    BlockNumber blkno = bitno_to_blkno(metap, bit);
    Buffer newbuf = _hash_getnewbuf(rel, blkno, MAIN_FORKNUM);
    metap->hashm_spares[splitnum]++;
    if (metap->hashm_firstfree == orig_firstfree)
        metap->hashm_firstfree = bit + 1;
    _hash_chgbufaccess(rel, metabuf, HASH_WRITE, HASH_NOLOCK);
    return newbuf;
}

} // namespace

// Appends an overflow page to the chain that buf belongs to and returns it. The caller passes buf
// pinned but unlocked and must not use it afterwards, since it is released here. The new page is
// obtained before any chain page is locked.
Buffer _hash_addovflpage(Relation rel, Buffer metabuf, Buffer buf)
{
    Buffer ovflbuf = _hash_getovflpage(rel, metabuf);

    /* Find the current last page of the chain (others may have added pages). */
    _hash_chgbufaccess(rel, buf, HASH_NOLOCK, HASH_WRITE);
    _hash_checkpage(rel, buf, LH_BUCKET_PAGE | LH_OVERFLOW_PAGE);
    for (;;) {
        HashPageOpaque pageopaque = HashPageGetOpaque(BufferGetPage(buf));
        BlockNumber nextblkno = pageopaque->hasho_nextblkno;
        if (!BlockNumberIsValid(nextblkno))
            break;
        _hash_relbuf(rel, buf);
        buf = _hash_getbuf(rel, nextblkno, HASH_WRITE, LH_OVERFLOW_PAGE);
    }

    Page page = BufferGetPage(buf);
    HashPageOpaque pageopaque = HashPageGetOpaque(page);
    // The new page gets its links and bucket number before its predecessor points to it, so nobody
    // following the chain meets an unprepared page.
    HashPageSetOpaque(BufferGetPage(ovflbuf), BufferGetBlockNumber(buf), InvalidBlockNumber, pageopaque->hasho_bucket,
                      LH_OVERFLOW_PAGE);
    MarkBufferDirty(ovflbuf);

    pageopaque->hasho_nextblkno = BufferGetBlockNumber(ovflbuf);
    _hash_wrtbuf(rel, buf);
    return ovflbuf;
}

// Takes a page out of its chain, marks it free and returns the block that followed it. The caller
// passes the buffer write-locked and loses it, and must hold no lock on the neighbouring pages, as
// they are write-locked here.
BlockNumber _hash_freeovflpage(Relation rel, Buffer ovflbuf, AccessStrategy bstrategy)
{
    _hash_checkpage(rel, ovflbuf, LH_OVERFLOW_PAGE);
    BlockNumber ovflblkno = BufferGetBlockNumber(ovflbuf);
    Page ovflpage = BufferGetPage(ovflbuf);
    HashPageOpaque ovflopaque = HashPageGetOpaque(ovflpage);
    // The links must be saved now, because the page is wiped below.
    BlockNumber nextblkno = ovflopaque->hasho_nextblkno;
    BlockNumber prevblkno = ovflopaque->hasho_prevblkno;

    /* Zeroed so that a later reader sees it as unused. */
    memset(ovflpage, 0, BufferGetPageSize(ovflbuf));
    _hash_wrtbuf(rel, ovflbuf);

    if (BlockNumberIsValid(prevblkno)) {
        Buffer prevbuf =
            _hash_getbuf_with_strategy(rel, prevblkno, HASH_WRITE, LH_BUCKET_PAGE | LH_OVERFLOW_PAGE, bstrategy);
        HashPageGetOpaque(BufferGetPage(prevbuf))->hasho_nextblkno = nextblkno;
        _hash_wrtbuf(rel, prevbuf);
    }
    if (BlockNumberIsValid(nextblkno)) {
        Buffer nextbuf = _hash_getbuf_with_strategy(rel, nextblkno, HASH_WRITE, LH_OVERFLOW_PAGE, bstrategy);
        HashPageGetOpaque(BufferGetPage(nextbuf))->hasho_prevblkno = prevblkno;
        _hash_wrtbuf(rel, nextbuf);
    }

    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_READ, LH_META_PAGE);
    HashMetaPage metap = HashPageGetMeta(BufferGetPage(metabuf));
    uint32 ovflbitno = blkno_to_bitno(metap, ovflblkno);
    // The high part of the number selects the bitmap page, the low part the bit in it. With a
    // shift of 15, number 32770 is bit 2 of bitmap page 1.
    uint32 bitmappage = ovflbitno >> metap->hashm_bmshift;
    uint32 bitmapbit = ovflbitno & ((1u << metap->hashm_bmshift) - 1);
    if (bitmappage >= metap->hashm_nmaps)
        elog(ERROR, "invalid overflow bit number %u", ovflbitno);
    BlockNumber blkno = metap->hashm_mapp[bitmappage];
    _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);

    Buffer mapbuf = _hash_getbuf(rel, blkno, HASH_WRITE, LH_BITMAP_PAGE);
    uint32 *freep = HashPageGetBitmap(BufferGetPage(mapbuf));
    Assert((freep[bitmapbit / BITS_PER_MAP] & (1u << (bitmapbit % BITS_PER_MAP))) != 0);
    // The bit is cleared only after the page has left its chain. Earlier, an insert could have
    // claimed the page while the old bucket still linked to it.
    clear_bit(freep, bitmapbit);
    _hash_wrtbuf(rel, mapbuf);

    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    // The hint is only ever lowered here, so that the next search starts no later than the page
    // just freed.
    if (ovflbitno < metap->hashm_firstfree) {
        metap->hashm_firstfree = ovflbitno;
        _hash_wrtbuf(rel, metabuf);
    } else {
        _hash_relbuf(rel, metabuf);
    }
    return nextblkno;
}

// Creates a bitmap page and adds it to the metapage's list. It changes metap without locking or
// writing the metapage, which is left to the caller.
void _hash_initbitmap(Relation rel, HashMetaPage metap, BlockNumber blkno, ForkNumber forkNum)
{
    Buffer buf = _hash_getnewbuf(rel, blkno, forkNum);
    Page pg = BufferGetPage(buf);
    HashPageSetOpaque(pg, InvalidBlockNumber, InvalidBlockNumber, InvalidBlockNumber, LH_BITMAP_PAGE);
    /* Every bit in use, including those of pages that do not exist yet. */
    memset(HashPageGetBitmap(pg), 0xFF, metap->hashm_bmsize);
    _hash_wrtbuf(rel, buf);

    if (metap->hashm_nmaps >= HASH_MAX_BITMAPS)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("out of overflow pages in hash index \"%s\"", RelationGetRelationName(rel))));
    // The position in this list is the bitmap page number that the shifted bit numbers refer to,
    // so entries must keep their order.
    metap->hashm_mapp[metap->hashm_nmaps] = blkno;
    metap->hashm_nmaps++;
}

// Moves entries from the end of the chain into free room nearer its start and frees the pages this
// empties. The caller holds the exclusive bucket lock and no page of the chain. In a chain A, B, C
// the entries of C go to A, then B; once C is empty it is freed and B is read next.
void _hash_squeezebucket(Relation rel, uint32 bucket, BlockNumber bucket_blkno, AccessStrategy bstrategy)
{
    BlockNumber wblkno = bucket_blkno;
    Buffer wbuf = _hash_getbuf_with_strategy(rel, wblkno, HASH_WRITE, LH_BUCKET_PAGE, bstrategy);
    Page wpage = BufferGetPage(wbuf);
    HashPageOpaque wopaque = HashPageGetOpaque(wpage);
    if (!BlockNumberIsValid(wopaque->hasho_nextblkno)) {
        _hash_relbuf(rel, wbuf);
        return;
    }

    /* The read page: the last of the chain. */
    BlockNumber rblkno = wblkno;
    Buffer rbuf = InvalidBuffer;
    HashPageOpaque ropaque = wopaque;
    // Each page is released before the next is locked, leaving only the last one held, along with
    // the write page.
    do {
        rblkno = ropaque->hasho_nextblkno;
        if (rbuf != InvalidBuffer)
            _hash_relbuf(rel, rbuf);
        rbuf = _hash_getbuf_with_strategy(rel, rblkno, HASH_WRITE, LH_OVERFLOW_PAGE, bstrategy);
        ropaque = HashPageGetOpaque(BufferGetPage(rbuf));
        Assert(ropaque->hasho_bucket == bucket);
    } while (BlockNumberIsValid(ropaque->hasho_nextblkno));
    (void) bucket;

    bool wbuf_dirty = false;
    for (;;) {
        Page rpage = BufferGetPage(rbuf);
        OffsetNumber deletable[MaxOffsetNumber];
        int ndeletable = 0;
        OffsetNumber maxroffnum = PageGetMaxOffsetNumber(rpage);
        for (OffsetNumber roffnum = FirstOffsetNumber; roffnum <= maxroffnum; roffnum = OffsetNumber(roffnum) + 1) {
            auto itup = reinterpret_cast<IndexTuple>(PageGetItem(rpage, PageGetItemId(rpage, roffnum)));
            Size itemsz = MAXALIGN(IndexTupleSize(itup));
            while (PageGetFreeSpace(wpage) < itemsz) {
                wblkno = wopaque->hasho_nextblkno;
                Assert(BlockNumberIsValid(wblkno));
                if (wbuf_dirty)
                    _hash_wrtbuf(rel, wbuf);
                else
                    _hash_relbuf(rel, wbuf);
                // The next write page is the read page, already locked here, so it must not be
                // locked again. Entries moved so far are deleted from it and the others remain.
                if (rblkno == wblkno) {
                    /* The write page caught up with the read page: the rest stays where it is. */
                    if (ndeletable > 0) {
                        PageIndexMultiDelete(rpage, deletable, ndeletable);
                        _hash_wrtbuf(rel, rbuf);
                    } else {
                        _hash_relbuf(rel, rbuf);
                    }
                    return;
                }
                wbuf = _hash_getbuf_with_strategy(rel, wblkno, HASH_WRITE, LH_OVERFLOW_PAGE, bstrategy);
                wpage = BufferGetPage(wbuf);
                wopaque = HashPageGetOpaque(wpage);
                wbuf_dirty = false;
            }
            (void) _hash_qxaddtup(rel, wbuf, itemsz, itup);
            wbuf_dirty = true;
            // Moved entries are only noted, since deleting them now would shift the offsets being
            // walked. If all of them move, no deletion is needed, as the page itself is freed.
            deletable[ndeletable++] = roffnum;
        }

        /* The read page is empty now: free it and go on with the one before. */
        BlockNumber prevblkno = ropaque->hasho_prevblkno;
        // The write page is the predecessor of the page being freed, and _hash_freeovflpage locks
        // that one, so it is released first. No page is left between the two, so the work is done.
        if (prevblkno == wblkno) {
            if (wbuf_dirty)
                _hash_wrtbuf(rel, wbuf);
            else
                _hash_relbuf(rel, wbuf);
            _hash_freeovflpage(rel, rbuf, bstrategy);
            return;
        }
        _hash_freeovflpage(rel, rbuf, bstrategy);
        // The previous block was read before the page was wiped. It differs from the write page,
        // so it lies further along the chain and is an overflow page.
        rblkno = prevblkno;
        rbuf = _hash_getbuf_with_strategy(rel, rblkno, HASH_WRITE, LH_OVERFLOW_PAGE, bstrategy);
        ropaque = HashPageGetOpaque(BufferGetPage(rbuf));
    }
}
