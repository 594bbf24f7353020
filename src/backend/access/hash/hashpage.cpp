/*
 * Hash index pages: access and checks, the bucket locks, creating an index
 * and splitting buckets.
 *
 * Buckets are protected by heavyweight page locks on their primary block;
 * block 0's lock is the split lock. Buffer content locks protect single
 * pages only for the moment they are read or changed.
 */
#include "corvex.h"

#include "access/hash.h"
#include "access/genam.h"
#include "access/reloptions.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"

namespace {

/* Its own temporary index, or one created in this transaction: nobody else can see it. */
bool relation_is_local(Relation rel)
{
    return rel->rd_rel->relpersistence == 't' || rel->rd_createSubid != 0 || rel->rd_newRelfilenodeSubid != 0;
}

// The default argument is evaluated at the call, so the error names the routine that received
// P_NEW and not this helper.
void refuse_p_new(BlockNumber blkno, const char *routine = __builtin_FUNCTION())
{
    if (blkno == P_NEW)
        elog_as(routine, ERROR, "hash AM does not use P_NEW");
}

} // namespace

// All three lock routines make the same locality test, so a lock skipped on acquiring is also
// skipped on release.
void _hash_getlock(Relation rel, BlockNumber whichlock, int access)
{
    if (!relation_is_local(rel))
        LockPage(rel, whichlock, access);
}

// Never waits. For a local index it reports success without taking a lock, and the caller still
// pairs it with _hash_droplock, which then does nothing.
bool _hash_try_getlock(Relation rel, BlockNumber whichlock, int access)
{
    if (!relation_is_local(rel))
        return ConditionalLockPage(rel, whichlock, access);
    return true;
}

void _hash_droplock(Relation rel, BlockNumber whichlock, int access)
{
    if (!relation_is_local(rel))
        UnlockPage(rel, whichlock, access);
}

// The content lock comes before the check because the check reads the page. With HASH_NOLOCK the
// caller gets only a pin, and flags of 0 accept a page of any type.
Buffer _hash_getbuf_with_strategy(Relation rel, BlockNumber blkno, int access, int flags, AccessStrategy bstrategy)
{
    refuse_p_new(blkno);
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_NORMAL, bstrategy);
    if (access != HASH_NOLOCK)
        LockBuffer(buf, access);
    _hash_checkpage(rel, buf, flags);
    return buf;
}

Buffer _hash_getbuf(Relation rel, BlockNumber blkno, int access, int flags)
{
    return _hash_getbuf_with_strategy(rel, blkno, access, flags, nullptr);
}

void _hash_pageinit(Page page, Size size)
{
    PageInit(page, size, sizeof(HashPageOpaqueData));
}

// For a page whose old contents don't matter: it is initialized instead of checked, and comes back
// pinned and write-locked. Marking it dirty is left to the caller.
Buffer _hash_getinitbuf(Relation rel, BlockNumber blkno)
{
    refuse_p_new(blkno);
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_ZERO, nullptr);
    LockBuffer(buf, HASH_WRITE);
    _hash_pageinit(BufferGetPage(buf), BufferGetPageSize(buf));
    return buf;
}

// The index may grow only by one block at a time here. With 5 blocks (0 to 4), blkno 5 extends the
// fork, 3 reinitializes an existing block, and 6 is an error. The existing-block case also serves
// bucket pages that _hash_alloc_buckets reserved earlier.
Buffer _hash_getnewbuf(Relation rel, BlockNumber blkno, ForkNumber forkNum)
{
    refuse_p_new(blkno);
    BlockNumber nblocks = RelationGetNumberOfBlocksInFork(rel, forkNum);
    if (blkno > nblocks)
        elog(ERROR, "access to noncontiguous page in hash index \"%s\"", RelationGetRelationName(rel));

    Buffer buf;
    if (blkno == nblocks) {
        buf = ReadBufferExtended(rel, forkNum, P_NEW, READ_NORMAL, nullptr);
        // The extension chooses the block number itself, so a different number means that the fork
        // grew after nblocks was read.
        if (BufferGetBlockNumber(buf) != blkno)
            elog(ERROR, "unexpected hash relation size: %u, should be %u", BufferGetBlockNumber(buf), blkno);
    } else {
        buf = ReadBufferExtended(rel, forkNum, blkno, READ_ZERO, nullptr);
    }
    LockBuffer(buf, HASH_WRITE);
    _hash_pageinit(BufferGetPage(buf), BufferGetPageSize(buf));
    return buf;
}

void _hash_relbuf(Relation, Buffer buf)
{
    UnlockReleaseBuffer(buf);
}

// Gives up the pin alone, so the content lock must already have been released.
void _hash_dropbuf(Relation, Buffer buf)
{
    ReleaseBuffer(buf);
}

// The page is marked dirty while its lock is still held, then both lock and pin go.
void _hash_wrtbuf(Relation, Buffer buf)
{
    MarkBufferDirty(buf);
    UnlockReleaseBuffer(buf);
}

// Changes the content lock but keeps the pin, so page pointers stay valid. from_access must tell
// what the caller holds: HASH_WRITE also marks the page dirty. The lock is dropped before the new
// one is taken, so another process may change the page in between and values read earlier must be
// read again.
void _hash_chgbufaccess(Relation, Buffer buf, int from_access, int to_access)
{
    if (from_access == HASH_WRITE)
        MarkBufferDirty(buf);
    if (from_access != HASH_NOLOCK)
        LockBuffer(buf, CONTENT_UNLOCK);
    if (to_access != HASH_NOLOCK)
        LockBuffer(buf, to_access);
}

void _hash_checkpage(Relation rel, Buffer buf, int flags)
{
    Page page = BufferGetPage(buf);
    BlockNumber blkno = BufferGetBlockNumber(buf);

    index_checkpage(rel, buf, sizeof(HashPageOpaqueData));
    // One matching bit is enough: LH_BUCKET_PAGE | LH_OVERFLOW_PAGE accepts either kind of page.
    if (flags != 0 && (HashPageGetOpaque(page)->hasho_flag & flags) == 0)
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" contains corrupted page at block %u", RelationGetRelationName(rel), blkno),
                        errhint("Please REINDEX it.")));
    // The magic number is tested before the version and generation, since those fields mean
    // nothing if this is not a hash metapage.
    if (flags == LH_META_PAGE) {
        HashMetaPage metap = HashPageGetMeta(page);
        if (metap->hashm_magic != HASH_MAGIC)
            ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                            errmsg("index \"%s\" is not a hash index", RelationGetRelationName(rel))));
        if (metap->hashm_version != HASH_VERSION)
            ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                            errmsg("index \"%s\" has wrong hash version", RelationGetRelationName(rel)),
                            errhint("Please REINDEX it.")));
        /*
         * Hash indexes are not logged: a permanent one built before the last
         * recovery may have lost changes. (An unlogged one was reset to empty
         * with its table, and a temporary one did not survive.)
         */
        if (RelationNeedsWAL(rel) && metap->hashm_generation != _hash_current_generation())
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("hash index \"%s\" is invalid after recovery", RelationGetRelationName(rel)),
                            errhint("REINDEX it before use.")));
    }
}

// Lays out an empty fork without gaps, as _hash_getnewbuf demands: the metapage, the bucket pages,
// then the first bitmap page. With two buckets these are block 0, blocks 1 and 2, and block 3.
// Returns the number of buckets.
uint32 _hash_metapinit(Relation rel, double num_tuples, ForkNumber forkNum)
{
    if (RelationGetNumberOfBlocksInFork(rel, forkNum) != 0)
        elog(ERROR, "cannot initialize non-empty hash index \"%s\"", RelationGetRelationName(rel));

    // The target number of entries per bucket: the filled part of a page divided by the space of
    // one entry. At 75 percent of an 8192-byte page and 20 bytes per entry, this would be 6144 /
    // 20 = 307.
    int32 ffactor = RelationGetFillFactor(rel, HASH_DEFAULT_FILLFACTOR) * BLCKSZ / 100 / HASH_ENTRY_SPACE;
    if (ffactor < HASH_MIN_FILLFACTOR)
        ffactor = HASH_MIN_FILLFACTOR;

    double dnumbuckets = num_tuples / ffactor;
    uint32 num_buckets;
    // The limits are applied to the double, before the cast, because converting a value outside
    // the range of uint32 is undefined. In between, the fraction is cut off and the count rounded
    // up to a power of two: 32.6 gives 32 buckets, 33.2 gives 64.
    if (dnumbuckets <= 2.0)
        num_buckets = 2;
    else if (dnumbuckets >= (double) 0x40000000)
        num_buckets = 0x40000000;
    else
        num_buckets = ((uint32) 1) << _hash_log2((uint32) dnumbuckets);
    uint32 log2_num_buckets = _hash_log2(num_buckets);

    Buffer metabuf = _hash_getnewbuf(rel, HASH_METAPAGE, forkNum);
    Page page = BufferGetPage(metabuf);
    HashPageSetOpaque(page, InvalidBlockNumber, InvalidBlockNumber, InvalidBlockNumber, LH_META_PAGE);

    HashMetaPage metap = HashPageGetMeta(page);
    memset(metap, 0, sizeof(*metap));
    metap->hashm_magic = HASH_MAGIC;
    metap->hashm_version = HASH_VERSION;
    metap->hashm_ntuples = 0;
    metap->hashm_nmaps = 0;
    metap->hashm_ffactor = uint16(ffactor);
    metap->hashm_bsize = uint16(HashGetMaxBitmapSize(page));
    uint16 i;
    // Finds the largest power of two that fits in hashm_bsize, so that bit positions can be split
    // by shift and mask. A size of 8152 stops at i = 12: 4096 bytes, shift 15, 32768 bits per
    // page.
    for (i = 0; (1u << (i + 1)) <= metap->hashm_bsize; i++) {
    }
    metap->hashm_bmsize = uint16(1u << i);
    metap->hashm_bmshift = uint16(i + 3); /* bits per page = bytes * 8 */
    metap->hashm_procid = index_getprocid(rel, 1, HASHPROC);
    // The bucket count is a power of two, so the count minus one serves as a mask. Four buckets
    // give maxbucket and lowmask 3 and highmask 7: a code masked to 4 through 7 has no bucket yet
    // and folds back to 0 through 3.
    metap->hashm_maxbucket = metap->hashm_lowmask = num_buckets - 1;
    metap->hashm_highmask = (num_buckets << 1) - 1;
    metap->hashm_spares[log2_num_buckets] = 1;
    metap->hashm_ovflpoint = log2_num_buckets;
    metap->hashm_firstfree = 0;
    metap->hashm_generation = _hash_current_generation();
    /* Keep only the pin while the buckets are created. */
    _hash_chgbufaccess(rel, metabuf, HASH_WRITE, HASH_NOLOCK);

    for (uint32 bucket = 0; bucket < num_buckets; bucket++) {
        // Neither the metapage nor a bucket page is locked at this point, so a long build can be
        // interrupted between buckets.
        CHECK_FOR_INTERRUPTS();
        Buffer buf = _hash_getnewbuf(rel, BUCKET_TO_BLKNO(metap, bucket), forkNum);
        HashPageSetOpaque(BufferGetPage(buf), InvalidBlockNumber, InvalidBlockNumber, bucket, LH_BUCKET_PAGE);
        _hash_wrtbuf(rel, buf);
    }

    // metap is still valid because the pin was kept. The write lock is taken again for
    // _hash_initbitmap, which is handed the metapage contents, and the final _hash_wrtbuf writes
    // them.
    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    _hash_initbitmap(rel, metap, num_buckets + 1, forkNum);
    _hash_wrtbuf(rel, metabuf);
    return num_buckets;
}

namespace {

/*
 * Reserves the blocks of a new split point by writing a zero page at its last
 * block; false when the block numbers would overflow.
 */
bool _hash_alloc_buckets(Relation rel, BlockNumber firstblock, uint32 nblocks)
{
    // Unsigned addition wraps around: 0xFFFFFFF0 plus 0x20 blocks gives a last block of 0xF, which
    // is below firstblock. InvalidBlockNumber is refused too, as it can't name a real block.
    BlockNumber lastblock = firstblock + nblocks - 1;
    if (lastblock < firstblock || lastblock == InvalidBlockNumber)
        return false;
    alignas(8) char zerobuf[BLCKSZ];
    memset(zerobuf, 0, sizeof(zerobuf));
    // Only the last block is written. The blocks before it now lie inside the fork, so later
    // splits can initialize them in place through _hash_getnewbuf.
    smgrextend(RelationOpenSmgr(rel), MAIN_FORKNUM, lastblock, zerobuf, false);
    return true;
}

/* Moves the entries that now belong to nbucket from obucket's chain to a new primary page at nblkno. */
void _hash_splitbucket(Relation rel, Buffer metabuf, uint32 obucket, uint32 nbucket, BlockNumber start_oblkno,
                       BlockNumber start_nblkno, uint32 maxbucket, uint32 highmask, uint32 lowmask)
{
    // The caller holds the exclusive locks of both buckets and just a pin on metabuf. The masks
    // arrive as copies because another split may change the metapage while entries are being
    // moved.
    Buffer obuf = _hash_getbuf(rel, start_oblkno, HASH_WRITE, LH_BUCKET_PAGE);
    Page opage = BufferGetPage(obuf);

    Buffer nbuf = _hash_getnewbuf(rel, start_nblkno, MAIN_FORKNUM);
    Page npage = BufferGetPage(nbuf);
    HashPageSetOpaque(npage, InvalidBlockNumber, InvalidBlockNumber, nbucket, LH_BUCKET_PAGE);

    for (;;) {
        // Offsets are collected and deleted after the page has been walked, as deleting inside the
        // loop would shift the entries not yet visited.
        OffsetNumber deletable[MaxOffsetNumber];
        int ndeletable = 0;
        OffsetNumber maxoff = PageGetMaxOffsetNumber(opage);
        for (OffsetNumber ooff = FirstOffsetNumber; ooff <= maxoff; ooff = OffsetNumber(ooff) + 1) {
            auto itup = reinterpret_cast<IndexTuple>(PageGetItem(opage, PageGetItemId(opage, ooff)));
            // With the new masks an entry of the old bucket can map only to the old or the new
            // one. Splitting bucket 0 into 4 (highmask 7), code 8 stays in 0 and code 12 moves to
            // 4.
            uint32 bucket = _hash_hashkey2bucket(_hash_get_indextuple_hashkey(itup), maxbucket, highmask, lowmask);
            if (bucket == obucket)
                continue;
            Assert(bucket == nbucket);
            Size itemsz = MAXALIGN(IndexTupleSize(itup));
            if (PageGetFreeSpace(npage) < itemsz) {
                /* Write the full page (keeping the pin) and continue on a new overflow page. */
                _hash_chgbufaccess(rel, nbuf, HASH_WRITE, HASH_NOLOCK);
                // nbuf goes in pinned but unlocked, and the returned page is used as write-locked
                // from here on.
                nbuf = _hash_addovflpage(rel, metabuf, nbuf);
                npage = BufferGetPage(nbuf);
            }
            (void) _hash_qxaddtup(rel, nbuf, itemsz, itup);
            deletable[ndeletable++] = ooff;
        }

        // The link is read before the buffer is released. A page that lost no entries is released
        // without being marked dirty.
        BlockNumber oblkno = HashPageGetOpaque(opage)->hasho_nextblkno;
        if (ndeletable > 0) {
            PageIndexMultiDelete(opage, deletable, ndeletable);
            _hash_wrtbuf(rel, obuf);
        } else {
            _hash_relbuf(rel, obuf);
        }
        if (!BlockNumberIsValid(oblkno))
            break;
        obuf = _hash_getbuf(rel, oblkno, HASH_WRITE, LH_OVERFLOW_PAGE);
        opage = BufferGetPage(obuf);
    }

    _hash_wrtbuf(rel, nbuf);
    // Runs once no page of either chain is held here, but still under the caller's bucket locks,
    // since the moved entries left free space in the old chain.
    _hash_squeezebucket(rel, obucket, start_oblkno, nullptr);
}

} // namespace

// Adds one bucket if the index is too full, or quietly does nothing. The caller passes metabuf
// pinned but not locked and gets it back that way. The split lock is taken before the metapage's
// content lock, so only one split at a time chooses its buckets.
void _hash_expandtable(Relation rel, Buffer metabuf)
{
    _hash_getlock(rel, 0, HASH_EXCLUSIVE);
    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    _hash_checkpage(rel, metabuf, LH_META_PAGE);
    HashMetaPage metap = HashPageGetMeta(BufferGetPage(metabuf));

    auto give_up = [&] {
        // The page is write-locked here, but naming HASH_READ releases it without marking the
        // unchanged metapage dirty.
        _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
        _hash_droplock(rel, 0, HASH_EXCLUSIVE);
    };

    /* Someone else may have split meanwhile, or the table is as large as it gets. */
    if (metap->hashm_ntuples <= (double) metap->hashm_ffactor * (metap->hashm_maxbucket + 1) ||
        metap->hashm_maxbucket >= (uint32) 0x7FFFFFFE) {
        // With ffactor 307 and maxbucket 3, nothing is split until ntuples exceeds 1228.
        give_up();
        return;
    }

    uint32 new_bucket = metap->hashm_maxbucket + 1;
    // Codes for the new bucket have so far folded to this one through lowmask: with lowmask 3, new
    // bucket 5 takes its entries from bucket 1.
    uint32 old_bucket = new_bucket & metap->hashm_lowmask;
    BlockNumber start_oblkno = BUCKET_TO_BLKNO(metap, old_bucket);

    /* A split never waits for a bucket: scans of this backend or a held lock make it give up. */
    if (_hash_has_active_scan(rel, old_bucket) || !_hash_try_getlock(rel, start_oblkno, HASH_EXCLUSIVE)) {
        give_up();
        return;
    }

    BlockNumber start_nblkno = BUCKET_TO_BLKNO(metap, new_bucket);
    // No code maps to the new bucket before maxbucket is raised, so a scan or a lock on it is an
    // error and not a reason to give up.
    if (_hash_has_active_scan(rel, new_bucket))
        elog(ERROR, "scan in progress on supposedly new bucket");
    if (!_hash_try_getlock(rel, start_nblkno, HASH_EXCLUSIVE))
        elog(ERROR, "could not get lock on supposedly new bucket");

    // Rises by one when new_bucket reaches a power of two. Starting from four buckets (ovflpoint
    // 2), bucket 4 gives 3 and reserves four blocks for buckets 4 to 7; bucket 5 gives 3 again and
    // reserves nothing.
    uint32 spare_ndx = _hash_log2(new_bucket + 1);
    if (spare_ndx > metap->hashm_ovflpoint) {
        Assert(spare_ndx == metap->hashm_ovflpoint + 1);
        // Done before the metapage is touched, so giving up leaves the bucket map as it was.
        if (!_hash_alloc_buckets(rel, start_nblkno, new_bucket)) {
            _hash_droplock(rel, start_oblkno, HASH_EXCLUSIVE);
            _hash_droplock(rel, start_nblkno, HASH_EXCLUSIVE);
            give_up();
            return;
        }
    }

    {
        // These fields must change together, since a new maxbucket with old masks would send codes
        // to the wrong bucket.
        CritSectionGuard crit;
        metap->hashm_maxbucket = new_bucket;
        // The masks widen when the table has doubled: for new bucket 8, lowmask goes from 3 to 7
        // and highmask from 7 to 15.
        if (new_bucket > metap->hashm_highmask) {
            metap->hashm_lowmask = metap->hashm_highmask;
            metap->hashm_highmask = new_bucket | metap->hashm_lowmask;
        }
        if (spare_ndx > metap->hashm_ovflpoint) {
            // The new split point starts from the previous one's count, so the counts carry on
            // across split points.
            metap->hashm_spares[spare_ndx] = metap->hashm_spares[metap->hashm_ovflpoint];
            metap->hashm_ovflpoint = spare_ndx;
        }
    }

    uint32 maxbucket = metap->hashm_maxbucket;
    uint32 highmask = metap->hashm_highmask;
    uint32 lowmask = metap->hashm_lowmask;
    // Searches of other buckets can go on during the move. One that maps to either of these two
    // waits for its bucket lock, which is held until every entry is in place.
    _hash_chgbufaccess(rel, metabuf, HASH_WRITE, HASH_NOLOCK);
    _hash_droplock(rel, 0, HASH_EXCLUSIVE);

    _hash_splitbucket(rel, metabuf, old_bucket, new_bucket, start_oblkno, start_nblkno, maxbucket, highmask, lowmask);

    _hash_droplock(rel, start_oblkno, HASH_EXCLUSIVE);
    _hash_droplock(rel, start_nblkno, HASH_EXCLUSIVE);
}
