/*
 * Searching a hash index: finding the scan key's bucket and stepping
 * through its chain to entries with the key's hash code.
 */
#include "corvex.h"

#include "access/hash.h"
#include "access/relscan.h"
#include "access/tupdesc.h"
#include "miscadmin.h"
#include "qxmaster/qxstat.h"

namespace {

IndexTuple entry_at(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

/* Moves to the next page of the chain (forward) or the previous one; InvalidBuffer at the end. */
Buffer step_page(Relation rel, Buffer buf, bool forward)
{
    // Both links live in the page, so the one needed is read before the buffer is given up.
    HashPageOpaque opaque = HashPageGetOpaque(BufferGetPage(buf));
    BlockNumber blkno = forward ? opaque->hasho_nextblkno : opaque->hasho_prevblkno;
    _hash_relbuf(rel, buf);
    if (!BlockNumberIsValid(blkno))
        return InvalidBuffer;
    /* No lock is held here, so an interrupt may be served. */
    CHECK_FOR_INTERRUPTS();
    // Going forward leads only to overflow pages, while going back can also reach the primary
    // page.
    return _hash_getbuf(rel, blkno, HASH_READ, forward ? LH_OVERFLOW_PAGE : LH_BUCKET_PAGE | LH_OVERFLOW_PAGE);
}

} // namespace

// Continues from the entry that _hash_first or the last call found. hashso_curbuf must be pinned
// and read-locked, because _hash_step reads the page at once and unlocks it when moving on. After
// a false result there is no current buffer, and this must not be called again without a new
// _hash_first.
bool _hash_next(IndexScanHandle *scan, ScanDirectionKind dir)
{
    auto so = static_cast<HashScanOpaque>(scan->am_state);
    Buffer buf = so->hashso_curbuf;
    Assert(BufferIsValid(buf));
    if (!_hash_step(scan, &buf, dir))
        return false;
    IndexTuple itup = entry_at(BufferGetPage(buf), ItemPointerGetOffsetNumber(&so->hashso_curpos));
    so->hashso_heappos = itup->t_tid;
    return true;
}

bool _hash_first(IndexScanHandle *scan, ScanDirectionKind dir)
{
    Relation rel = scan->index_relation;
    auto so = static_cast<HashScanOpaque>(scan->am_state);

    qxstat_count_index_scan(rel);
    // An invalid position makes _hash_step search the page for the code instead of stepping on
    // from an old offset.
    ItemPointerSetInvalid(&so->hashso_curpos);

    if (scan->key_count < 1)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("hash indexes do not support whole-index scans")));

    /* One column, equality only: the first key decides. */
    ScanKey cur = &scan->keys[0];
    // Equality with null matches nothing, so the scan ends before any lock is taken.
    if (cur->sk_flags & SK_ISNULL)
        return false;

    Oid column_type = rel->rd_opcintype[0];
    // An argument of another type is hashed with that type's own function from the operator
    // family, which must give equal values equal codes.
    if (cur->sk_subtype == column_type || cur->sk_subtype == InvalidOid)
        so->hashso_sk_hash = _hash_datum2hashkey(rel, cur->sk_argument);
    else
        so->hashso_sk_hash = _hash_datum2hashkey_type(rel, cur->sk_argument, cur->sk_subtype);

    // Holding the split lock in share mode keeps the bucket map unchanged between reading it and
    // locking the bucket.
    _hash_getlock(rel, 0, HASH_SHARE);
    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_READ, LH_META_PAGE);
    HashMetaPage metap = HashPageGetMeta(BufferGetPage(metabuf));
    uint32 bucket = _hash_hashkey2bucket(so->hashso_sk_hash, metap->hashm_maxbucket, metap->hashm_highmask,
                                         metap->hashm_lowmask);
    BlockNumber blkno = BUCKET_TO_BLKNO(metap, bucket);
    _hash_relbuf(rel, metabuf);

    // The bucket is locked before the split lock is dropped. In the reverse order a split could
    // move the wanted entries in between. The bucket lock is kept on return, even when nothing
    // matches.
    _hash_getlock(rel, blkno, HASH_SHARE);
    _hash_droplock(rel, 0, HASH_SHARE);
    so->hashso_bucket = bucket;
    // From here _hash_has_active_scan sees this scan, so this process won't split the bucket under
    // it.
    so->hashso_bucket_valid = true;
    so->hashso_bucket_blkno = blkno;

    Buffer buf = _hash_getbuf(rel, blkno, HASH_READ, LH_BUCKET_PAGE);
    // A backward scan starts at the end of the chain. The link is tested first, so step_page can't
    // return InvalidBuffer here.
    if (dir == ScanDirectionKind::Backward) {
        while (BlockNumberIsValid(HashPageGetOpaque(BufferGetPage(buf))->hasho_nextblkno))
            buf = step_page(rel, buf, true);
    }

    if (!_hash_step(scan, &buf, dir))
        return false;
    IndexTuple itup = entry_at(BufferGetPage(buf), ItemPointerGetOffsetNumber(&so->hashso_curpos));
    so->hashso_heappos = itup->t_tid;
    return true;
}

// Expects *bufP pinned and read-locked. On true, the matching entry's page stays held in *bufP and
// hashso_curbuf; on false, everything is released and the position is reset.
bool _hash_step(IndexScanHandle *scan, Buffer *bufP, ScanDirectionKind dir)
{
    Relation rel = scan->index_relation;
    auto so = static_cast<HashScanOpaque>(scan->am_state);
    Buffer buf = *bufP;
    Page page = BufferGetPage(buf);
    ItemPointer current = &so->hashso_curpos;

    OffsetNumber offnum = ItemPointerIsValid(current) ? ItemPointerGetOffsetNumber(current) : InvalidOffsetNumber;
    IndexTuple itup = nullptr;

    switch (dir) {
    case ScanDirectionKind::Forward:
        offnum = offnum != InvalidOffsetNumber ? OffsetNumber(offnum + 1) : _hash_binsearch(page, so->hashso_sk_hash);
        for (;;) {
            // Entries are ordered by code within a page but not across the chain, so the first
            // mismatch ends this page and the search starts afresh on the next. Looking for 7 in
            // 3, 7, 7, 9 returns offsets 2 and 3, then 9 at offset 4 leads on. The bound also
            // covers empty pages.
            if (offnum <= PageGetMaxOffsetNumber(page)) {
                itup = entry_at(page, offnum);
                if (so->hashso_sk_hash == _hash_get_indextuple_hashkey(itup))
                    break;
            }
            buf = step_page(rel, buf, true);
            if (buf == InvalidBuffer) {
                itup = nullptr;
                break;
            }
            page = BufferGetPage(buf);
            offnum = _hash_binsearch(page, so->hashso_sk_hash);
        }
        break;
    case ScanDirectionKind::Backward:
        offnum = offnum != InvalidOffsetNumber ? OffsetNumber(offnum - 1) : _hash_binsearch_last(page, so->hashso_sk_hash);
        for (;;) {
            // Stepping back from offset 1 gives 0, which is also the search's answer for no entry,
            // and both lead to the previous page.
            if (offnum >= FirstOffsetNumber) {
                itup = entry_at(page, offnum);
                if (so->hashso_sk_hash == _hash_get_indextuple_hashkey(itup))
                    break;
            }
            buf = step_page(rel, buf, false);
            if (buf == InvalidBuffer) {
                itup = nullptr;
                break;
            }
            page = BufferGetPage(buf);
            offnum = _hash_binsearch_last(page, so->hashso_sk_hash);
        }
        break;
    default:
        // For other directions itup stays null, so the code below reports no match without
        // releasing the page twice.
        _hash_relbuf(rel, buf);
        buf = InvalidBuffer;
        break;
    }

    if (itup == nullptr || !_hash_checkqual(scan, itup)) {
        if (buf != InvalidBuffer)
            _hash_relbuf(rel, buf);
        *bufP = so->hashso_curbuf = InvalidBuffer;
        ItemPointerSetInvalid(current);
        return false;
    }
    *bufP = so->hashso_curbuf = buf;
    ItemPointerSet(current, BufferGetBlockNumber(buf), offnum);
    return true;
}
