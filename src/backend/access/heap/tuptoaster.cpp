/*
 * Out-of-line and compressed values.
 *
 * A value moved out of line is stored as rows (chunk_id, chunk_seq,
 * chunk_data) of its table's TOAST table, found through a unique B-tree on
 * (chunk_id, chunk_seq); the row keeps an 18-byte pointer. Chunk rows are
 * read under the TOAST snapshot: a reader reaches them only through a
 * pointer in a row it can see, so every chunk not inserted by an aborted
 * transaction belongs to it.
 */
#include "corvex.h"

#include "access/tuptoaster.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "storage/bufpage.h"
#include "utils/qxlz.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/typcache.h"
#include "varatt.h"

#include <cstring>

namespace {

/* Pointer fields are stored most significant byte first, like every varlena header. */
void put_uint32(uint8 *p, uint32 v)
{
    // Writing byte by byte fixes the order on any machine and lets the target be unaligned. For
    // example, 1996 is 0x07CC and becomes 00 00 07 CC.
    p[0] = uint8(v >> 24);
    p[1] = uint8(v >> 16);
    p[2] = uint8(v >> 8);
    p[3] = uint8(v);
}
uint32 get_uint32(const uint8 *p)
{
    // Each byte is widened before the shift, so the top byte is not shifted into the sign of an
    // int.
    return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

/* A value with a 4-byte header of extsize + 4, flagged compressed when the pointer says it was stored so. */
varlena *alloc_fetched(const ToastPointer &ptr, int32 datalen)
{
    // datalen counts the bytes after the header. They are left unset for the caller to fill, and
    // the result belongs to the caller.
    auto *result = (varlena *) palloc(Size(datalen) + VARHDRSZ);
    if (ToastPointerIsCompressed(ptr))
        SET_VARSIZE_COMPRESSED(result, uint32(datalen) + VARHDRSZ);
    else
        SET_VARSIZE(result, uint32(datalen) + VARHDRSZ);
    return result;
}

// The default argument is evaluated at the call site, so an error names the function that asked
// for the index rather than this helper. The other helpers that take a routine argument work the
// same way.
Relation open_toast_index(Relation toastrel, LockMode lockmode, const char *routine = __builtin_FUNCTION())
{
    Oid indexid = toastrel->rd_rel != nullptr ? toastrel->rd_rel->reltoastidxid : InvalidOid;
    if (!OidIsValid(indexid))
        elog_as(routine, ERROR, "TOAST table \"%s\" has no index", RelationGetRelationName(toastrel));
    return index_open(indexid, lockmode);
}

/* A chunk's bytes: a plain or short header; a compressed chunk is refused. */
void chunk_bytes(Pointer chunk, const ToastPointer &ptr, Relation toastrel, const char **data, int32 *size,
                 const char *routine = __builtin_FUNCTION())
{
    // The returned address points into the chunk itself, so it must be used before the scan moves
    // to the next row.
    if (VARATT_IS_4B_U(chunk)) {
        *data = VARDATA(chunk);
        *size = int32(VARSIZE(chunk)) - VARHDRSZ;
    } else if (VARATT_IS_1B(chunk)) {
        *data = VARDATA_SHORT(chunk);
        *size = int32(VARSIZE_SHORT(chunk)) - VARHDRSZ_SHORT;
    } else {
        // A chunk is itself the storage of a toasted value, so one that is compressed or out of
        // line cannot be read here and means the table's contents are wrong.
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INTERNAL_ERROR), errmsg("found toasted toast chunk for toast value %u in %s",
                                                            ptr.va_valueid, RelationGetRelationName(toastrel))));
    }
}

/* One chunk row's number and bytes. */
void read_chunk(HeapTuple tup, Relation toastrel, const ToastPointer &ptr, int32 *seq, const char **data, int32 *size,
                const char *routine = __builtin_FUNCTION())
{
    // Attribute 2 is chunk_seq and attribute 3 is chunk_data. Attribute 1 need not be read, as the
    // callers' scan key already fixed it.
    TupleDesc desc = RelationGetDescr(toastrel);
    bool isnull;
    *seq = DatumGetInt32(fastgetattr(tup, 2, desc, &isnull));
    Assert(!isnull);
    Pointer chunk = DatumGetPointer(fastgetattr(tup, 3, desc, &isnull));
    Assert(!isnull);
    chunk_bytes(chunk, ptr, toastrel, data, size, routine);
}

/* The chunk's size must be 1996 before the last and the rest of the value for the last. */
void check_chunk_size(int32 seq, int32 size, int32 numchunks, int32 extsize, const ToastPointer &ptr, Relation toastrel,
                      const char *suffix, const char *routine = __builtin_FUNCTION())
{
    // A value of 5000 stored bytes has three chunks: numbers 0 and 1 must hold 1996 bytes each,
    // and number 2 must hold 5000 - 3992 = 1008.
    if (seq < numchunks - 1) {
        if (size != TOAST_MAX_CHUNK_SIZE)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("unexpected chunk size %d (expected %d) in chunk %d of %d for toast value %u in %s%s",
                               size, TOAST_MAX_CHUNK_SIZE, seq, numchunks, ptr.va_valueid,
                               RelationGetRelationName(toastrel), suffix)));
    } else if (seq == numchunks - 1) {
        // The sum is compared rather than a remainder, so a last chunk that is exactly full
        // passes: 3992 bytes make two chunks of 1996.
        if (seq * TOAST_MAX_CHUNK_SIZE + size != extsize)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("unexpected chunk size %d (expected %d) in final chunk %d for toast value %u in %s%s",
                               size, extsize - seq * TOAST_MAX_CHUNK_SIZE, seq, ptr.va_valueid,
                               RelationGetRelationName(toastrel), suffix)));
    } else {
        // A row numbered past the last expected chunk means the table holds more data than the
        // pointer claims.
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("unexpected chunk number %d (out of range %d..%d) for toast value %u in %s", seq, 0,
                           numchunks - 1, ptr.va_valueid, RelationGetRelationName(toastrel))));
    }
}

varlena *decompress(const varlena *attr, const char *routine = __builtin_FUNCTION())
{
    // The compression header overlays the start of the varlena, so the raw size can be read
    // without unpacking anything.
    const auto *packed = (const QxlzHeader *) attr;
    // The raw size comes from stored data and decides the allocation. It has to be non-negative
    // and, with the header added, still fit a 4-byte length.
    if (packed->rawsize < 0 || Size(packed->rawsize) > Size(VARATT_MAX_4B) - VARHDRSZ)
        ereport_as(routine, ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("compressed data is corrupt")));
    auto *result = (varlena *) palloc(Size(packed->rawsize) + VARHDRSZ);
    SET_VARSIZE(result, uint32(packed->rawsize) + VARHDRSZ);
    // The output goes right behind the header set above, giving a plain value. The packed input is
    // left for the caller to free.
    qxlz_decompress(packed, VARDATA(result));
    return result;
}

} // namespace

// The 18 bytes are a 2-byte header with tag, then four 4-byte words at offsets 2, 6, 10 and 14.
// The value must be external, and it may lie unaligned inside a row because it is read bytewise.
void toast_pointer_read(const varlena *attr, ToastPointer *ptr)
{
    Assert(VARATT_IS_EXTERNAL(attr));
    const uint8 *b = (const uint8 *) attr;
    ptr->va_rawsize = int32(get_uint32(b + 2));
    ptr->va_extsize = int32(get_uint32(b + 6));
    ptr->va_valueid = get_uint32(b + 10);
    ptr->va_toastrelid = get_uint32(b + 14);
}

/* ---- storing and deleting chunks ---- */

Datum toast_save_datum(Relation rel, Datum value, varlena *oldexternal, int options)
{
    // One command id is taken up front and used for all chunk rows of this value.
    CommandId cid = GetCurrentCommandId(true);
    Relation toastrel = heap_open(rel->rd_rel->reltoastrelid, RowExclusiveLock);
    Relation toastidx = open_toast_index(toastrel, RowExclusiveLock);

    // The value must be in line: plain, short or compressed. move_column keeps to this because
    // pick_largest passes over external values.
    const varlena *attr = (const varlena *) DatumGetPointer(value);
    const char *data;
    int32 stored, rawsize;
    // stored counts only the bytes that go into chunks, while rawsize is the size as a plain value
    // with a 4-byte header. A short value of 101 bytes in all gives stored 100 and rawsize 104.
    if (VARATT_IS_1B(attr)) {
        data = VARDATA_SHORT(attr);
        stored = int32(VARSIZE_SHORT(attr)) - VARHDRSZ_SHORT;
        rawsize = stored + VARHDRSZ;
    } else if (VARATT_IS_COMPRESSED(attr)) {
        /* The raw-size word and the stream; the 4-byte header is rebuilt on fetch. */
        data = VARDATA(attr);
        // The stored bytes include the raw-size word, so that after a fetch decompress finds it in
        // its usual place behind the header.
        stored = int32(VARSIZE(attr)) - VARHDRSZ;
        rawsize = QXLZ_RAW_SIZE(attr) + VARHDRSZ;
    } else {
        Assert(VARATT_IS_4B_U(attr));
        data = VARDATA(attr);
        stored = int32(VARSIZE(attr)) - VARHDRSZ;
        rawsize = int32(VARSIZE(attr));
    }

    /*
     * A rewrite that keeps the old TOAST table's identity (rd_toastoid) names
     * it in the pointer and keeps the value identifiers that came from it;
     * the file written here becomes that table's when the two are swapped.
     */
    const Oid substitute = rel->rd_toastoid;
    // The identifier stays invalid unless the old one can be kept, and that decides below whether
    // a new one is drawn.
    Oid valueid = InvalidOid;
    bool chunks_written = false;
    if (OidIsValid(substitute) && oldexternal != nullptr) {
        ToastPointer old;
        toast_pointer_read(oldexternal, &old);
        // Only an identifier from the table being replaced may be kept. One from another table
        // could belong to a different value there.
        if (old.va_toastrelid == substitute) {
            valueid = old.va_valueid;
            /* Another version of the row, copied before, shares the value: its chunks are there. */
            chunks_written = toastrel_valueid_exists(toastrel, valueid);
        }
    }
    if (!OidIsValid(valueid)) {
        /* A new identifier may clash neither here nor in the table whose identity the pointer takes. */
        do
            valueid = GetNewObjectId();
        // The second table is looked up by its identifier because only that, not an open relation,
        // is at hand.
        while (toastrel_valueid_exists(toastrel, valueid) ||
               (OidIsValid(substitute) && toastid_valueid_exists(substitute, valueid)));
    }

    TupleDesc desc = RelationGetDescr(toastrel);
    // Uniqueness is enforced only when the index is declared unique.
    UniqueCheckMode check = toastidx->rd_index->indisunique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NO;
    // One buffer serves all chunks. By the time it is refilled, the row made from it has been
    // inserted and indexed.
    auto *chunk = (varlena *) palloc(Size(TOAST_MAX_CHUNK_SIZE) + VARHDRSZ);
    // Starting at the end skips the loop when the chunks already exist, while the pointer is still
    // built below with the same identifier.
    int32 done = chunks_written ? stored : 0;
    // An empty value writes no rows, which agrees with the zero chunks toast_fetch_datum expects
    // for it. Numbers start at 0 without gaps, and both fetch functions depend on that.
    for (int32 seq = 0; done < stored; seq++) {
        // 5000 bytes are cut into 1996, 1996 and 1008. Only the last piece may be shorter, as
        // check_chunk_size requires.
        int32 size = Min(stored - done, TOAST_MAX_CHUNK_SIZE);
        SET_VARSIZE(chunk, uint32(size) + VARHDRSZ);
        memcpy(VARDATA(chunk), data + done, size_t(size));
        Datum values[3] = {ObjectIdGetDatum(valueid), Int32GetDatum(seq), PointerGetDatum(chunk)};
        bool nulls[3] = {false, false, false};
        HeapTuple tup = heap_form_tuple(desc, values, nulls);
        heap_insert(toastrel, tup, cid, options, nullptr);
        // The index entry comes after the heap insert because it needs the row's position, which
        // heap_insert leaves in t_self.
        index_insert(toastidx, values, nulls, &tup->t_self, toastrel, check);
        heap_freetuple(tup);
        done += size;
    }
    pfree(chunk);

    index_close(toastidx, RowExclusiveLock);
    heap_close(toastrel, RowExclusiveLock);

    // The pointer is a new allocation that the caller has to free. The offsets written here must
    // match those in toast_pointer_read.
    auto *result = (uint8 *) palloc(TOAST_POINTER_SIZE);
    SET_VARTAG_EXTERNAL(result, uint8(TOAST_POINTER_SIZE));
    put_uint32(result + 2, uint32(rawsize));
    put_uint32(result + 6, uint32(stored));
    put_uint32(result + 10, valueid);
    // The pointer names the table whose identity will remain after the swap, not the one the rows
    // were just written to.
    put_uint32(result + 14, OidIsValid(substitute) ? substitute : RelationGetRelid(toastrel));
    return PointerGetDatum(result);
}

// Deletes the chunks an external value points to and does nothing for other values. The table
// comes from the pointer itself.
void toast_delete_datum(Relation rel, Datum value)
{
    (void) rel;
    const varlena *attr = (const varlena *) DatumGetPointer(value);
    if (!VARATT_IS_EXTERNAL(attr))
        return;
    ToastPointer ptr;
    toast_pointer_read(attr, &ptr);
    Relation toastrel = heap_open(ptr.va_toastrelid, RowExclusiveLock);
    Relation toastidx = open_toast_index(toastrel, RowExclusiveLock);
    ScanKeyData key;
    // The key covers only chunk_id, the leading index column, so the scan returns the chunks of
    // the value whatever their number.
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(ptr.va_valueid));
    SysScanDesc scan = systable_beginscan_ordered(toastrel, toastidx, SnapshotToast, 1, &key);
    while (HeapTuple tup = systable_getnext_ordered(scan, ScanDirectionKind::Forward))
        simple_heap_delete(toastrel, &tup->t_self);
    systable_endscan_ordered(scan);
    index_close(toastidx, RowExclusiveLock);
    heap_close(toastrel, RowExclusiveLock);
}

// One matching row is enough to call the identifier taken. Under the TOAST snapshot a deleted
// chunk still counts while its row remains, so an identifier is not reused too early.
bool toastrel_valueid_exists(Relation toastrel, Oid valueid)
{
    Relation toastidx = open_toast_index(toastrel, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(valueid));
    SysScanDesc scan = systable_beginscan_ordered(toastrel, toastidx, SnapshotToast, 1, &key);
    bool found = systable_getnext_ordered(scan, ScanDirectionKind::Forward) != nullptr;
    systable_endscan_ordered(scan);
    index_close(toastidx, AccessShareLock);
    return found;
}

// The same test for a table known only by its identifier. The table is opened and closed around
// the lookup.
bool toastid_valueid_exists(Oid toastrelid, Oid valueid)
{
    Relation toastrel = heap_open(toastrelid, AccessShareLock);
    bool found = toastrel_valueid_exists(toastrel, valueid);
    heap_close(toastrel, AccessShareLock);
    return found;
}

/* ---- fetching ---- */

varlena *toast_fetch_datum(varlena *attr)
{
    // Reads the whole value back as it was stored, so the result may still be compressed.
    // heap_tuple_untoast_attr unpacks it.
    ToastPointer ptr;
    toast_pointer_read(attr, &ptr);
    int32 extsize = ptr.va_extsize;
    // This rounds up without overflowing near the largest size: 1996 bytes give 1 chunk, 1997 give
    // 2. Zero is treated apart because (0 - 1) / 1996 + 1 would give 1.
    int32 numchunks = extsize > 0 ? (extsize - 1) / TOAST_MAX_CHUNK_SIZE + 1 : 0;
    varlena *result = alloc_fetched(ptr, extsize);

    Relation toastrel = heap_open(ptr.va_toastrelid, AccessShareLock);
    Relation toastidx = open_toast_index(toastrel, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(ptr.va_valueid));
    // With chunk_id fixed, index order is chunk_seq order, so the rows must arrive as 0, 1, 2 and
    // so on.
    SysScanDesc scan = systable_beginscan_ordered(toastrel, toastidx, SnapshotToast, 1, &key);
    int32 nextidx = 0;
    while (HeapTuple tup = systable_getnext_ordered(scan, ScanDirectionKind::Forward)) {
        int32 seq, size;
        const char *data;
        read_chunk(tup, toastrel, ptr, &seq, &data, &size);
        // In an ordered scan, a number above nextidx shows a gap and one below it shows a
        // duplicate.
        if (seq != nextidx)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                            errmsg("unexpected chunk number %d (expected %d) for toast value %u in %s", seq, nextidx,
                                   ptr.va_valueid, RelationGetRelationName(toastrel))));
        // This has to come before the copy, which relies on the chunk number and size to fit the
        // buffer allocated from extsize.
        check_chunk_size(seq, size, numchunks, extsize, ptr, toastrel, "");
        memcpy(VARDATA(result) + Size(seq) * TOAST_MAX_CHUNK_SIZE, data, size_t(size));
        nextidx++;
    }
    // The loop notices a gap only when a later chunk turns up. Chunks missing at the end, or all
    // of them, are caught here.
    if (nextidx != numchunks)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("missing chunk number %d for toast value %u in %s", nextidx, ptr.va_valueid,
                               RelationGetRelationName(toastrel))));
    systable_endscan_ordered(scan);
    index_close(toastidx, AccessShareLock);
    heap_close(toastrel, AccessShareLock);
    return result;
}

// Reads part of an uncompressed external value, touching only the chunks that overlap the slice.
// The result is a new plain value owned by the caller.
varlena *toast_fetch_datum_slice(varlena *attr, int32 sliceoffset, int32 length)
{
    ToastPointer ptr;
    toast_pointer_read(attr, &ptr);
    // Offsets here count stored bytes, which are the value's own bytes only when it was not
    // compressed. heap_tuple_untoast_attr_slice tests this before calling.
    Assert(!ToastPointerIsCompressed(ptr));
    int32 extsize = ptr.va_extsize;
    // An offset at or past the end gives an empty value, not an error.
    if (sliceoffset >= extsize)
        sliceoffset = length = 0;
    // A negative length means up to the end. The sum is taken in 64 bits because offset plus
    // length could overflow 32. For extsize 5000, offset 4990 and length 100, the length becomes
    // 10.
    if (length < 0 || int64(sliceoffset) + length > extsize)
        length = extsize - sliceoffset;
    varlena *result = alloc_fetched(ptr, length);
    // An empty slice returns before the end positions are worked out, as length - 1 would be -1
    // there, and no table is opened.
    if (length == 0)
        return result;

    // This counts the chunks of the whole value, not of the slice, since check_chunk_size must
    // know which chunk is the last one.
    int32 numchunks = (extsize - 1) / TOAST_MAX_CHUNK_SIZE + 1;
    int32 startchunk = sliceoffset / TOAST_MAX_CHUNK_SIZE;
    // The last byte wanted is included. Offset 1990 with length 20 ends at byte 2009, so
    // startchunk is 0, endchunk 1, startoffset 1990 and endoffset 13.
    int32 endchunk = (sliceoffset + length - 1) / TOAST_MAX_CHUNK_SIZE;
    int32 startoffset = sliceoffset % TOAST_MAX_CHUNK_SIZE;
    int32 endoffset = (sliceoffset + length - 1) % TOAST_MAX_CHUNK_SIZE;

    Relation toastrel = heap_open(ptr.va_toastrelid, AccessShareLock);
    Relation toastidx = open_toast_index(toastrel, AccessShareLock);
    ScanKeyData keys[3];
    int nkeys;
    ScanKeyInit(&keys[0], 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(ptr.va_valueid));
    // A slice within one chunk is found with an equality key. A wider one needs a lower and an
    // upper bound on chunk_seq.
    if (startchunk == endchunk) {
        ScanKeyInit(&keys[1], 2, BTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(startchunk));
        nkeys = 2;
    } else {
        ScanKeyInit(&keys[1], 2, BTGreaterEqualStrategyNumber, F_INT4GE, Int32GetDatum(startchunk));
        ScanKeyInit(&keys[2], 2, BTLessEqualStrategyNumber, F_INT4LE, Int32GetDatum(endchunk));
        nkeys = 3;
    }
    SysScanDesc scan = systable_beginscan_ordered(toastrel, toastidx, SnapshotToast, nkeys, keys);
    // Counting starts at the first chunk asked for, so a missing first chunk is noticed as well.
    int32 nextidx = startchunk;
    while (HeapTuple tup = systable_getnext_ordered(scan, ScanDirectionKind::Forward)) {
        int32 seq, size;
        const char *data;
        read_chunk(tup, toastrel, ptr, &seq, &data, &size);
        if (seq != nextidx || seq > endchunk || seq < startchunk)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                            errmsg("unexpected chunk number %d (expected %d) for toast value %u in %s", seq, nextidx,
                                   ptr.va_valueid, RelationGetRelationName(toastrel))));
        check_chunk_size(seq, size, numchunks, extsize, ptr, toastrel, " when fetching slice");
        // Both bounds are inclusive. Only the first chunk can start late and only the last can end
        // early, and in a one-chunk slice both apply to the same chunk.
        int32 from = seq == startchunk ? startoffset : 0;
        int32 to = seq == endchunk ? endoffset : TOAST_MAX_CHUNK_SIZE - 1;
        // The bracketed term is where the chunk's byte 0 would fall in the result; it may be
        // negative for the first chunk, and adding from makes up for it. With offset 1990 and
        // length 20, chunk 0 gives 6 bytes at 1990 - 1990 = 0 and chunk 1 gives 14 bytes at 1996 -
        // 1990 = 6.
        memcpy(VARDATA(result) + (seq * TOAST_MAX_CHUNK_SIZE - sliceoffset) + from, data + from,
               size_t(to - from + 1));
        nextidx++;
    }
    // The scan must have ended just past endchunk. Otherwise the tail of the result would be left
    // unset.
    if (nextidx != endchunk + 1)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("missing chunk number %d for toast value %u in %s", nextidx, ptr.va_valueid,
                               RelationGetRelationName(toastrel))));
    systable_endscan_ordered(scan);
    index_close(toastidx, AccessShareLock);
    heap_close(toastrel, AccessShareLock);
    return result;
}

// Brings a value in line but leaves compression alone. An in-line value comes back as the same
// pointer, so a caller must compare before freeing.
varlena *heap_tuple_fetch_attr(varlena *attr)
{
    if (!VARATT_IS_EXTERNAL(attr))
        return attr;
    return toast_fetch_datum(attr);
}

// Returns the value plain with a 4-byte header, whatever form it came in. A value already in that
// form is returned itself, and the other cases give a new allocation.
varlena *heap_tuple_untoast_attr(varlena *attr)
{
    if (VARATT_IS_EXTERNAL(attr)) {
        varlena *fetched = toast_fetch_datum(attr);
        // A value compressed before it was moved out comes back compressed, so fetching and
        // unpacking are two steps and the fetched copy is dropped between them.
        if (!VARATT_IS_COMPRESSED(fetched))
            return fetched;
        varlena *result = decompress(fetched);
        pfree(fetched);
        return result;
    }
    if (VARATT_IS_COMPRESSED(attr))
        return decompress(attr);
    if (VARATT_IS_1B(attr)) {
        // The length is counted without the header, because a 1-byte header is replaced by a
        // 4-byte one and the data has to be copied behind it.
        uint32 len = VARSIZE_SHORT(attr) - VARHDRSZ_SHORT;
        auto *result = (varlena *) palloc(len + VARHDRSZ);
        SET_VARSIZE(result, len + VARHDRSZ);
        memcpy(VARDATA(result), VARDATA_SHORT(attr), len);
        return result;
    }
    return attr;
}

// Unlike heap_tuple_untoast_attr, this returns a new allocation in all cases, so the caller may
// free it without comparing pointers.
varlena *heap_tuple_untoast_attr_slice(varlena *attr, int32 sliceoffset, int32 slicelength)
{
    varlena *preslice = attr;
    if (VARATT_IS_EXTERNAL(attr)) {
        ToastPointer ptr;
        toast_pointer_read(attr, &ptr);
        // Only an uncompressed external value can be read in part. A compressed one has to be
        // fetched and unpacked from the start, even for a few bytes.
        if (!ToastPointerIsCompressed(ptr))
            return toast_fetch_datum_slice(attr, sliceoffset, slicelength);
        preslice = toast_fetch_datum(attr);
    }
    if (VARATT_IS_COMPRESSED(preslice)) {
        varlena *plain = decompress(preslice);
        // preslice may still be the caller's own value, which must not be freed. Only a copy
        // fetched here is.
        if (preslice != attr)
            pfree(preslice);
        preslice = plain;
    }
    // The value may have a short or a 4-byte header at this point, hence the macros that accept
    // either.
    int32 size = int32(VARSIZE_ANY_EXHDR(preslice));
    const char *data = VARDATA_ANY(preslice);
    // The limits follow toast_fetch_datum_slice, so the result does not depend on how the value
    // was stored.
    if (sliceoffset >= size)
        sliceoffset = slicelength = 0;
    if (slicelength < 0 || int64(sliceoffset) + slicelength > size)
        slicelength = size - sliceoffset;
    auto *result = (varlena *) palloc(Size(slicelength) + VARHDRSZ);
    SET_VARSIZE(result, uint32(slicelength) + VARHDRSZ);
    memcpy(VARDATA(result), data + sliceoffset, size_t(slicelength));
    if (preslice != attr)
        pfree(preslice);
    return result;
}

/* ---- sizes ---- */

Size toast_raw_datum_size(Datum value)
{
    // Gives the size the value would have plain with a 4-byte header, without fetching or
    // unpacking it.
    const varlena *attr = (const varlena *) DatumGetPointer(value);
    if (VARATT_IS_EXTERNAL(attr)) {
        ToastPointer ptr;
        toast_pointer_read(attr, &ptr);
        // toast_save_datum already counted the 4-byte header in va_rawsize, so nothing is added.
        return Size(ptr.va_rawsize);
    }
    if (VARATT_IS_COMPRESSED(attr))
        return Size(QXLZ_RAW_SIZE(attr)) + VARHDRSZ;
    // The 1-byte header is exchanged for a 4-byte one: 101 bytes as stored are reported as 104.
    if (VARATT_IS_1B(attr))
        return VARSIZE_SHORT(attr) - VARHDRSZ_SHORT + VARHDRSZ;
    return VARSIZE(attr);
}

// Gives the space the value takes as stored, so compression shows in the result.
Size toast_datum_size(Datum value)
{
    const varlena *attr = (const varlena *) DatumGetPointer(value);
    if (VARATT_IS_EXTERNAL(attr)) {
        ToastPointer ptr;
        toast_pointer_read(attr, &ptr);
        // For an external value this is the bytes held in chunks, without a header. In-line sizes
        // below include theirs.
        return Size(ptr.va_extsize);
    }
    if (VARATT_IS_1B(attr))
        return VARSIZE_SHORT(attr);
    return VARSIZE(attr);
}

/* ---- compression ---- */

Datum toast_compress_datum(Datum value)
{
    // Returns a new compressed value, or 0 when compression is not possible or not worth it. The
    // input is never freed here.
    const varlena *attr = (const varlena *) DatumGetPointer(value);
    Assert(!VARATT_IS_EXTERNAL(attr) && !VARATT_IS_COMPRESSED(attr));

    int32 valsize = int32(VARSIZE_ANY_EXHDR(attr));
    // Sizes outside the strategy's limits are turned down before a buffer is allocated.
    if (valsize < QXLZ_strategy_default->min_input_size || valsize > QXLZ_strategy_default->max_input_size)
        return (Datum) 0;

    // The buffer is sized for the worst case and becomes the result if kept. For 100 data bytes,
    // the packed value must come to 97 bytes or less, header included.
    auto *tmp = (QxlzHeader *) palloc(Size(QXLZ_MAX_OUTPUT(valsize)));
    /*
     * Kept only when smaller than the data less 2 bytes: a compressed value
     * needs a 4-byte header and alignment where a short plain one needs a byte.
     */
    if (qxlz_compress(VARDATA_ANY(attr), valsize, tmp, QXLZ_strategy_default) &&
        int32(VARSIZE(tmp)) < valsize - 2)
        return PointerGetDatum(tmp);
    pfree(tmp);
    return (Datum) 0;
}

/* ---- the row policy ---- */

namespace {

/* Per-column state of one toast_insert_or_update call. */
struct ToastColumns {
    int natts;
    // Current value of each column. It points into the new row until a step replaces it with an
    // allocated copy.
    Datum values[MaxTupleAttributeNumber];
    bool isnull[MaxTupleAttributeNumber];
    // Filled only when there is an old row. The pointers lead into that row, so it must stay valid
    // until its chunks are deleted at the end.
    Datum oldvalues[MaxTupleAttributeNumber];
    bool oldisnull[MaxTupleAttributeNumber];
    char action[MaxTupleAttributeNumber]; /* ' ' open, 'x' may move but not compress, 'p' done */
    // Total size including the header, kept in step with values. It is set only for non-null
    // variable-length columns that do not share the old row's value.
    int32 size[MaxTupleAttributeNumber];
    // True when the value was allocated during this call and has to be freed, rather than being
    // part of the new row.
    bool needfree[MaxTupleAttributeNumber];
    // True when the old row's external value is not carried over, so its chunks have to go.
    bool delold[MaxTupleAttributeNumber];
    // The external pointer a new value arrived with. It is kept after the value is fetched so that
    // toast_save_datum can reuse its identifier during a rewrite.
    varlena *arriving[MaxTupleAttributeNumber];
};

int32 value_size(Datum v)
{
    return int32(VARSIZE_ANY(DatumGetPointer(v)));
}

/*
 * The largest candidate (first column on ties) of the given modes whose
 * action is not excluded; -1 when none.
 */
int pick_largest(const ToastColumns &c, TupleDesc desc, const char *modes, bool open_only, bool skip_compressed)
{
    int biggest = -1;
    // The comparison below is strict, so a value of exactly this size is not picked. It also keeps
    // the first column when sizes are equal.
    int32 biggest_size = TOAST_CANDIDATE_MIN;
    for (int i = 0; i < c.natts; i++) {
        // This test must come before the value is used as a pointer. Null and fixed-length columns
        // are marked 'p', and their Datum need not be an address.
        if (c.action[i] == 'p' || (open_only && c.action[i] != ' '))
            continue;
        const varlena *v = (const varlena *) DatumGetPointer(c.values[i]);
        // Passing over compressed values is also what stops the compression loops from picking a
        // column again after success.
        if (VARATT_IS_EXTERNAL(v) || (skip_compressed && VARATT_IS_COMPRESSED(v)))
            continue;
        if (strchr(modes, desc->attrs[i]->attstorage) == nullptr)
            continue;
        if (c.size[i] > biggest_size) {
            biggest = i;
            biggest_size = c.size[i];
        }
    }
    return biggest;
}

// Takes ownership of v, which must be a new allocation. The size is refreshed so that the next
// pick_largest call compares the new value.
void replace_value(ToastColumns &c, int i, Datum v)
{
    if (c.needfree[i])
        pfree(DatumGetPointer(c.values[i]));
    c.values[i] = v;
    c.needfree[i] = true;
    c.size[i] = value_size(v);
}

/* Compresses column i; on failure it may still move but is not tried again. */
bool compress_column(ToastColumns &c, int i)
{
    Datum packed = toast_compress_datum(c.values[i]);
    if (packed == (Datum) 0) {
        // With 'x' the column is left out of the passes that ask for open columns, but the moving
        // passes still see it.
        c.action[i] = 'x';
        return false;
    }
    replace_value(c, i, packed);
    return true;
}

void move_column(ToastColumns &c, int i, Relation rel, int options)
{
    // The argument is evaluated first, so the chunks are written from the old value before
    // replace_value frees it.
    replace_value(c, i, toast_save_datum(rel, c.values[i], c.arriving[i], options));
    c.action[i] = 'p';
}

} // namespace

// Makes the row fit by compressing columns or moving them out, in four passes that stop as soon as
// it is small enough. Returns newtup itself when nothing changed, otherwise a new tuple, so the
// caller has to compare the two before freeing.
HeapTuple toast_insert_or_update(Relation rel, HeapTuple newtup, HeapTuple oldtup, int options)
{
    TupleDesc desc = RelationGetDescr(rel);
    // The zeroed allocation matters: needfree and delold start false and arriving starts null for
    // columns the loop below leaves early.
    auto *c = palloc0_object<ToastColumns>();
    c->natts = desc->natts;
    // The arrays have a fixed size, so this check must come before the row is taken apart into
    // them.
    if (c->natts > MaxTupleAttributeNumber)
        elog(ERROR, "number of columns (%d) exceeds limit (%d)", c->natts, MaxTupleAttributeNumber);
    heap_deform_tuple(newtup, desc, c->values, c->isnull);
    if (oldtup != nullptr)
        heap_deform_tuple(oldtup, desc, c->oldvalues, c->oldisnull);
    memset(c->action, ' ', size_t(c->natts));

    bool has_nulls = false, need_change = false, need_delold = false;
    for (int i = 0; i < c->natts; i++) {
        const FormData_qx_attribute *att = desc->attrs[i];
        if (oldtup != nullptr && att->attlen == -1 && !c->oldisnull[i] &&
            VARATT_IS_EXTERNAL(DatumGetPointer(c->oldvalues[i]))) {
            const varlena *oldv = (const varlena *) DatumGetPointer(c->oldvalues[i]);
            const varlena *newv = c->isnull[i] ? nullptr : (const varlena *) DatumGetPointer(c->values[i]);
            // Equal pointer bytes mean the same value identifier in the same table, so no data
            // needs to be compared.
            if (newv != nullptr && VARATT_IS_EXTERNAL(newv) && memcmp(oldv, newv, TOAST_POINTER_SIZE) == 0) {
                /* Both versions share the value: neither copy nor delete its chunks. */
                c->action[i] = 'p';
                continue;
            }
            // The old value was replaced or set to null. This stands before the null test so that
            // a column set to null also loses its old chunks.
            c->delold[i] = need_delold = true;
        }
        if (c->isnull[i]) {
            c->action[i] = 'p';
            has_nulls = true;
            continue;
        }
        // Fixed-length columns can be neither compressed nor moved, so they only count towards the
        // row's size.
        if (att->attlen != -1) {
            c->action[i] = 'p';
            continue;
        }
        // A plain column is closed to all passes, but the code below still has to unpack a value
        // that arrived compressed or external.
        if (att->attstorage == 'p')
            c->action[i] = 'p';
        auto *v = (varlena *) DatumGetPointer(c->values[i]);
        if (VARATT_IS_EXTERNAL(v)) {
            /* A value copied from another row: this row gets chunks of its own. */
            c->arriving[i] = v;
            // Plain storage needs the value fully unpacked. Other columns keep any compression
            // they arrived with, which saves packing them again.
            v = att->attstorage == 'p' ? heap_tuple_untoast_attr(v) : heap_tuple_fetch_attr(v);
            c->values[i] = PointerGetDatum(v);
            c->needfree[i] = true;
            need_change = true;
        } else if (att->attstorage == 'p' && VARATT_IS_COMPRESSED(v)) {
            c->values[i] = PointerGetDatum(heap_tuple_untoast_attr(v));
            c->needfree[i] = true;
            need_change = true;
        }
        c->size[i] = value_size(c->values[i]);
    }

    bool hasoid = HeapTupleHeaderHasOid(newtup->t_data);
    // The header length is worked out just as the new tuple will be laid out: fixed part, null
    // bitmap if needed, object id if present, then alignment.
    Size hoff = SizeofHeapTupleHeader;
    if (has_nulls)
        hoff += Size(BITMAPLEN(c->natts));
    if (hasoid)
        hoff += sizeof(Oid);
    hoff = MAXALIGN(hoff);
    // From here limit covers the column data alone, because data_size leaves the header out.
    Size limit = TOAST_TUPLE_THRESHOLD - hoff;
    bool has_toast = rel->rd_rel != nullptr && OidIsValid(rel->rd_rel->reltoastrelid);
    auto data_size = [&] { return heap_compute_data_size(desc, c->values, c->isnull); };

    /* Pass 1: compress extended columns, largest first; a value too wide even so goes out at once. */
    while (data_size() > limit) {
        // Each round ends with the column compressed, marked 'x' or moved, so the same column is
        // not picked twice and the loop must end.
        int i = pick_largest(*c, desc, "xe", true, true);
        if (i < 0)
            break;
        // A column with external storage is not compressed. Marking it 'x' takes it out of this
        // pass and leaves it for the next.
        if (desc->attrs[i]->attstorage == 'x') {
            if (compress_column(*c, i))
                need_change = true;
        } else {
            c->action[i] = 'x';
        }
        // The size is read after the attempt to compress. A value larger than the whole limit
        // could not stay in the row anyway, so moving it now may spare the other columns.
        if (Size(c->size[i]) > limit && has_toast) {
            move_column(*c, i, rel, options);
            need_change = true;
        }
    }
    /* Pass 2: move extended and external columns out of line. */
    while (has_toast && data_size() > limit) {
        // Both filters are off, so columns that were compressed or could not be are candidates
        // too. Each move marks the column 'p', which ends the loop in time.
        int i = pick_largest(*c, desc, "xe", false, false);
        if (i < 0)
            break;
        move_column(*c, i, rel, options);
        need_change = true;
    }
    /* Pass 3: compress main columns. */
    while (data_size() > limit) {
        // Main columns are touched only if the row is still too large after the others have been
        // compressed and moved.
        int i = pick_largest(*c, desc, "m", true, true);
        if (i < 0)
            break;
        if (compress_column(*c, i))
            need_change = true;
    }
    /* Pass 4: main columns go out of line only when the row would not fit a page otherwise. */
    limit = MaxHeapTupleSize - hoff;
    while (has_toast && data_size() > limit) {
        // This pass compares with the larger page limit, so a row between the two limits keeps its
        // main columns in line.
        int i = pick_largest(*c, desc, "m", false, false);
        if (i < 0)
            break;
        move_column(*c, i, rel, options);
        need_change = true;
    }

    HeapTuple result = newtup;
    // A pass may run without changing a value, for example when compression fails. The original
    // tuple is then returned as it is.
    if (need_change) {
        Size dsize = data_size();
        // The tuple struct, header and data share one allocation, so a single pfree releases them.
        // Zeroing also clears the null bitmap and the padding.
        result = (HeapTuple) palloc0(HEAPTUPLESIZE + hoff + dsize);
        result->t_len = uint32(hoff + dsize);
        result->t_self = newtup->t_self;
        result->t_tableOid = newtup->t_tableOid;
        auto *hdr = (HeapTupleHeader) ((char *) result + HEAPTUPLESIZE);
        result->t_data = hdr;
        // Only the fixed part is copied. The bitmap, column count, header length and object id are
        // written anew, since the row may have been stored with fewer columns than the descriptor
        // has now.
        memcpy(hdr, newtup->t_data, SizeofHeapTupleHeader);
        HeapTupleHeaderSetNatts(hdr, c->natts);
        hdr->t_hoff = uint8(hoff);
        if (hasoid)
            HeapTupleHeaderSetOid(hdr, HeapTupleHeaderGetOid(newtup->t_data));
        // These three flags describe the old values. They are cleared so that heap_fill_tuple can
        // set them for the new ones.
        hdr->t_infomask &= uint16(~(HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASEXTERNAL));
        heap_fill_tuple(desc, c->values, c->isnull, (char *) hdr + hoff, dsize, &hdr->t_infomask,
                        has_nulls ? hdr->t_bits : nullptr);
    }

    // The values can go now that heap_fill_tuple has copied them into the result.
    for (int i = 0; i < c->natts; i++)
        if (c->needfree[i])
            pfree(DatumGetPointer(c->values[i]));
    // Old chunks are deleted last, when the new values have been stored and the new row is built.
    if (need_delold)
        for (int i = 0; i < c->natts; i++)
            if (c->delold[i])
                toast_delete_datum(rel, c->oldvalues[i]);
    pfree(c);
    return result;
}

// Deletes the chunks of each external value of a row that is being removed. In-line values need
// nothing, as they go with the row.
void toast_delete(Relation rel, HeapTuple oldtup)
{
    TupleDesc desc = RelationGetDescr(rel);
    int natts = desc->natts;
    if (natts > MaxTupleAttributeNumber)
        elog(ERROR, "number of columns (%d) exceeds limit (%d)", natts, MaxTupleAttributeNumber);
    auto *values = palloc_array<Datum>(size_t(natts));
    auto *isnull = palloc_array<bool>(size_t(natts));
    // The values point into oldtup, which must therefore stay valid through the loop below.
    heap_deform_tuple(oldtup, desc, values, isnull);
    for (int i = 0; i < natts; i++)
        if (desc->attrs[i]->attlen == -1 && !isnull[i] && VARATT_IS_EXTERNAL(DatumGetPointer(values[i])))
            toast_delete_datum(rel, values[i]);
    pfree(values);
    pfree(isnull);
}

// Returns a copy of the row with its external values brought in line. Compressed values stay
// compressed, and the input row is not changed.
HeapTuple toast_flatten_tuple(HeapTuple tup, TupleDesc tupleDesc)
{
    int natts = tupleDesc->natts;
    auto *values = palloc_array<Datum>(size_t(natts));
    auto *isnull = palloc_array<bool>(size_t(natts));
    auto *tofree = palloc0_array<bool>(size_t(natts));
    heap_deform_tuple(tup, tupleDesc, values, isnull);
    for (int i = 0; i < natts; i++) {
        if (isnull[i] || tupleDesc->attrs[i]->attlen != -1)
            continue;
        auto *v = (varlena *) DatumGetPointer(values[i]);
        if (VARATT_IS_EXTERNAL(v)) {
            // tofree is set only for fetched values. The others point into tup and must not be
            // freed.
            values[i] = PointerGetDatum(toast_fetch_datum(v));
            tofree[i] = true;
        }
    }
    // heap_form_tuple starts a fresh header, so the identity and state of the original row are
    // copied over afterwards.
    HeapTuple result = heap_form_tuple(tupleDesc, values, isnull);
    if (tupleDesc->tdhasoid)
        HeapTupleSetOid(result, HeapTupleGetOid(tup));
    result->t_self = tup->t_self;
    result->t_tableOid = tup->t_tableOid;
    HeapTupleHeader to = result->t_data, from = tup->t_data;
    to->t_choice = from->t_choice;
    to->t_ctid = from->t_ctid;
    // The low five bits describe the new layout and are kept from the new tuple; the rest come
    // from the original. With 0x0003 in the new and 0x0906 in the old, the result is 0x0903.
    to->t_infomask = uint16((to->t_infomask & 0x001F) | (from->t_infomask & 0xFFE0));
    // Here the low 14 bits stay with the new tuple and the top two come from the original.
    to->t_infomask2 = uint16((to->t_infomask2 & 0x3FFF) | (from->t_infomask2 & 0xC000));
    for (int i = 0; i < natts; i++)
        if (tofree[i])
            pfree(DatumGetPointer(values[i]));
    pfree(values);
    pfree(isnull);
    pfree(tofree);
    return result;
}

// Unpacks the external and compressed fields of a row held as a single value. It returns the value
// it was given when there is nothing to unpack, so a caller must compare before freeing.
Datum toast_flatten_tuple_attribute(Datum value, Oid typeId, int32 typeMod)
{
    TupleDesc tupleDesc = lookup_rowtype_tupdesc_noerror(typeId, typeMod, true);
    if (tupleDesc == nullptr)
        return value; /* not a row type we know */
    /* Descriptors that are not reference-counted were not counted for us either. */
    auto release = [tupleDesc] {
        // The count is taken back only for counted descriptors. This must run after the last use
        // of tupleDesc, hence the call just before the return.
        if (tupleDesc->tdrefcount >= 0)
            DecrTupleDescRefCount(tupleDesc);
    };

    // The row value may itself be toasted. It is unpacked as a whole first, as its fields can only
    // be reached in a plain row.
    auto *olddata = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(value));
    HeapTupleData tmptup;
    // A row held as a value has no tuple struct and no place in a table, so a temporary one is set
    // up for heap_deform_tuple.
    tmptup.t_len = VARSIZE(olddata);
    ItemPointerSetInvalid(&tmptup.t_self);
    tmptup.t_tableOid = InvalidOid;
    tmptup.t_data = olddata;

    int numAttrs = tupleDesc->natts;
    auto *values = palloc_array<Datum>(size_t(numAttrs));
    auto *isnull = palloc_array<bool>(size_t(numAttrs));
    auto *freeable = palloc0_array<bool>(size_t(numAttrs));
    heap_deform_tuple(&tmptup, tupleDesc, values, isnull);
    bool need_change = false;
    bool has_nulls = false;
    for (int i = 0; i < numAttrs; i++) {
        if (isnull[i]) {
            has_nulls = true;
            continue;
        }
        if (tupleDesc->attrs[i]->attlen != -1)
            continue;
        auto *v = (varlena *) DatumGetPointer(values[i]);
        // A short header alone is not a reason to rebuild the row. Fields of a row type are
        // unpacked as values, but their own fields are not visited.
        if (VARATT_IS_EXTERNAL(v) || VARATT_IS_COMPRESSED(v)) {
            values[i] = PointerGetDatum(heap_tuple_untoast_attr(v));
            freeable[i] = true;
            need_change = true;
        }
    }

    Datum result = value;
    if (need_change) {
        Size header_len = SizeofHeapTupleHeader;
        // has_nulls was gathered over all fields, so the bitmap is given space exactly when
        // heap_fill_tuple is told to write one.
        if (has_nulls)
            header_len += BITMAPLEN(numAttrs);
        if (HeapTupleHeaderHasOid(olddata))
            header_len += sizeof(Oid);
        header_len = MAXALIGN(header_len);
        Size data_len = heap_compute_data_size(tupleDesc, values, isnull);
        Size tuple_len = header_len + data_len;
        auto *new_data = (HeapTupleHeader) palloc0(tuple_len);
        // Copying the fixed part keeps the row's type information. The fields that depend on the
        // new layout are set after it.
        memcpy(new_data, olddata, SizeofHeapTupleHeader);
        HeapTupleHeaderSetNatts(new_data, numAttrs);
        new_data->t_hoff = uint8(header_len);
        if (HeapTupleHeaderHasOid(olddata))
            HeapTupleHeaderSetOid(new_data, HeapTupleHeaderGetOid(olddata));
        // A row held as a value starts with a varlena length, which must match the new size of
        // header and data together.
        HeapTupleHeaderSetDatumLength(new_data, uint32(tuple_len));
        new_data->t_infomask &= uint16(~(HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASEXTERNAL));
        heap_fill_tuple(tupleDesc, values, isnull, (char *) new_data + header_len, data_len, &new_data->t_infomask,
                        has_nulls ? new_data->t_bits : nullptr);
        result = PointerGetDatum(new_data);
    }
    // This must follow heap_fill_tuple, which reads the unpacked values.
    for (int i = 0; i < numAttrs; i++)
        if (freeable[i])
            pfree(DatumGetPointer(values[i]));
    // The unpacked copy is freed only now because fields that needed no change still point into
    // it. When no copy was made, olddata is the caller's value and is left alone.
    if ((Pointer) olddata != DatumGetPointer(value))
        pfree(olddata);
    pfree(values);
    pfree(isnull);
    pfree(freeable);
    release();
    return result;
}
