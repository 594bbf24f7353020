/*
 * Inserting an entry into a hash index.
 */
#include "corvex.h"

#include "access/hash.h"

// Places an entry in the bucket its hash code selects, walking the bucket's chain to the first
// page with room and adding an overflow page if there is none. It then counts the entry on the
// metapage and may start a table expansion.
void _hash_doinsert(Relation rel, IndexTuple itup)
{
    uint32 hashkey = _hash_get_indextuple_hashkey(itup);
    Size itemsz = MAXALIGN(IndexTupleSize(itup));

    /* The split lock keeps the bucket arithmetic still while we compute ours. */
    _hash_getlock(rel, 0, HASH_SHARE);
    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_READ, LH_META_PAGE);
    HashMetaPage metap = HashPageGetMeta(BufferGetPage(metabuf));

    if (itemsz > HashMaxItemSize(BufferGetPage(metabuf)))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row size %lu exceeds hash maximum %lu", (unsigned long) itemsz,
                               (unsigned long) HashMaxItemSize(BufferGetPage(metabuf))),
                        errhint("Values larger than a buffer page cannot be indexed.")));

    uint32 bucket = _hash_hashkey2bucket(hashkey, metap->hashm_maxbucket, metap->hashm_highmask, metap->hashm_lowmask);
    BlockNumber blkno = BUCKET_TO_BLKNO(metap, bucket);
    // The lock goes but the pin stays until the end, which keeps metap usable for the count below.
    _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);

    // The bucket lock is taken before the split lock is released. In the other order a split could
    // move the bucket's entries after its number was computed.
    _hash_getlock(rel, blkno, HASH_SHARE);
    _hash_droplock(rel, 0, HASH_SHARE);

    Buffer buf = _hash_getbuf(rel, blkno, HASH_WRITE, LH_BUCKET_PAGE);
    Page page = BufferGetPage(buf);
    while (PageGetFreeSpace(page) < itemsz) {
        BlockNumber nextblkno = HashPageGetOpaque(page)->hasho_nextblkno;
        if (BlockNumberIsValid(nextblkno)) {
            _hash_relbuf(rel, buf);
            buf = _hash_getbuf(rel, nextblkno, HASH_WRITE, LH_OVERFLOW_PAGE);
            page = BufferGetPage(buf);
        } else {
            /* Unlock without writing; the pin passes to _hash_addovflpage. */
            _hash_chgbufaccess(rel, buf, HASH_READ, HASH_NOLOCK);
            buf = _hash_addovflpage(rel, metabuf, buf);
            page = BufferGetPage(buf);
            Assert(PageGetFreeSpace(page) >= itemsz);
        }
    }

    (void) _hash_qxaddtup(rel, buf, itemsz, itup);
    _hash_wrtbuf(rel, buf);
    _hash_droplock(rel, blkno, HASH_SHARE);

    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    metap->hashm_ntuples += 1;
    // With a fill factor of 75 and a highest bucket of 7, the limit is 75 * 8 = 600, so the 601st
    // entry triggers the expansion.
    bool do_expand = metap->hashm_ntuples > (double) metap->hashm_ffactor * (metap->hashm_maxbucket + 1);
    _hash_chgbufaccess(rel, metabuf, HASH_WRITE, HASH_NOLOCK);

    if (do_expand)
        _hash_expandtable(rel, metabuf);
    _hash_dropbuf(rel, metabuf);
}
