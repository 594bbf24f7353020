/*
 * Large-object storage: the pages of an object in qx_largeobject, read and
 * written through a descriptor's position, with holes reading as zeros.
 */
#include "corvex.h"

#include "storage/large_object.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_largeobject.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "storage/bufmgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/scope_restore.h"
#include "utils/snapmgr.h"
#include "varatt.h"

#include <climits>
#include <cstring>

namespace
{


/* The catalog and its index, open from first use to the transaction's end. */
Relation lo_heap_r = nullptr;
Relation lo_index_r = nullptr;
/*
 * Blocks the catalog is known to have. Its lock, held from first use to the
 * transaction's end, keeps anyone from truncating it meanwhile, so a block
 * once counted stays there.
 */
BlockNumber lo_heap_nblocks = 0;

void open_lo_relation()
{
    if (lo_heap_r != nullptr && lo_index_r != nullptr)
        return;
    /* Held by the top transaction: a subtransaction's end must not close them. */
    RestoreOnExit<ResourceOwner> owner(CurrentResourceOwner, TopTransactionResourceOwner);
    if (lo_heap_r == nullptr)
        lo_heap_r = heap_open(LargeObjectRelationId, RowExclusiveLock);
    if (lo_index_r == nullptr)
        lo_index_r = index_open(LargeObjectLOidPNIndexId, RowExclusiveLock);
}

/* A page row's fields; data expanded to a 4-byte header. */
struct PageRow {
    int32 pageno;
    bytea *data;
    int32 len;
};

PageRow read_page_row(HeapTuple tuple, const char *routine = __builtin_FUNCTION())
{
    TupleDesc desc = RelationGetDescr(lo_heap_r);
    bool isnull;
    PageRow row;
    Datum pageno = heap_getattr(tuple, Anum_qx_largeobject_pageno, desc, &isnull);
    if (isnull)
        elog_as(routine, ERROR, "null field found in qx_largeobject");
    Datum data = heap_getattr(tuple, Anum_qx_largeobject_data, desc, &isnull);
    if (isnull)
        elog_as(routine, ERROR, "null field found in qx_largeobject");
    row.pageno = DatumGetInt32(pageno);
    row.data = reinterpret_cast<bytea *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(data))));
    row.len = int32(VARSIZE(row.data)) - int32(VARHDRSZ);
    if (row.len < 0)
        elog_as(routine, ERROR, "invalid VARSIZE(data)");
    return row;
}

/* An ordered scan of obj's pages from firstPage on (all pages when firstPage < 0). */
SysScanDesc begin_page_scan(const LoDescriptor *obj, int32 firstPage, ScanKeyData *keys)
{
    open_lo_relation();
    ScanKeyInit(&keys[0], Anum_qx_largeobject_loid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(obj->objectId));
    int nkeys = 1;
    if (firstPage >= 0) {
        ScanKeyInit(&keys[1], Anum_qx_largeobject_pageno, BTGreaterEqualStrategyNumber, F_INT4GE,
                    Int32GetDatum(firstPage));
        nkeys = 2;
    }
    return systable_beginscan_ordered(lo_heap_r, lo_index_r, obj->readSnapshot, nkeys, keys);
}

/*
 * The row of page pageno of obj as obj's snapshot sees it, looked for only
 * beside the row the last read used: there when that was the same page, or
 * the next item of its block or the first of the next block when it was the
 * page before. Null when it is not there; then only the index can say where
 * the row is or whether there is one. A row that is visible and carries the
 * page's key is the one an index scan would give: the unique index lets at
 * most one version of a key be visible to a snapshot. On success *buf holds
 * the row's block pinned.
 */
HeapTuple fetch_row_beside_last(LoDescriptor *obj, int32 pageno, HeapTupleData *tuple, Buffer *buf)
{
    if (obj->lastPageno < 0)
        return nullptr;
    BlockNumber block = ItemPointerGetBlockNumber(&obj->lastRowTid);
    OffsetNumber offset = ItemPointerGetOffsetNumber(&obj->lastRowTid);
    ItemPointerData candidates[2];
    int ncandidates = 0;
    if (pageno == obj->lastPageno) {
        ItemPointerSet(&candidates[ncandidates++], block, offset);
    } else if (pageno == obj->lastPageno + 1) {
        ItemPointerSet(&candidates[ncandidates++], block, OffsetNumber(offset + 1));
        if (block + 1 >= lo_heap_nblocks)
            lo_heap_nblocks = RelationGetNumberOfBlocks(lo_heap_r);
        if (block + 1 < lo_heap_nblocks)
            ItemPointerSet(&candidates[ncandidates++], block + 1, FirstOffsetNumber);
    }
    TupleDesc desc = RelationGetDescr(lo_heap_r);
    for (int i = 0; i < ncandidates; i++) {
        tuple->t_self = candidates[i];
        if (!heap_fetch(lo_heap_r, obj->readSnapshot, tuple, buf, false, nullptr))
            continue;
        bool loidnull;
        bool pagenonull;
        Datum loid = heap_getattr(tuple, Anum_qx_largeobject_loid, desc, &loidnull);
        Datum page = heap_getattr(tuple, Anum_qx_largeobject_pageno, desc, &pagenonull);
        if (!loidnull && !pagenonull && DatumGetObjectId(loid) == obj->objectId && DatumGetInt32(page) == pageno)
            return tuple;
        ReleaseBuffer(*buf);
        *buf = InvalidBuffer;
    }
    return nullptr;
}

void check_writable(const LoDescriptor *obj, const char *routine = __builtin_FUNCTION())
{
    if ((obj->accessBits & LO_CAN_WRITE) == 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("large object %u was not opened for writing", obj->objectId)));
    if (!LargeObjectExists(obj->objectId))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u was already dropped", obj->objectId)));
}

/* A work page: a bytea of LO_PAGE_SIZE bytes' room. */
struct WorkPage {
    union {
        bytea hdr;
        char bytes[LO_PAGE_SIZE + VARHDRSZ];
        int32 align;
    };
};

/*
 * Room for a page row's header and data: the row is formed here rather than
 * allocated and freed for every page written.
 */
struct PageRowRoom {
    HeapTupleData tuple;
    alignas(MAXIMUM_ALIGNOF) char room[MAXALIGN(SizeofHeapTupleHeader) + 4 * MAXIMUM_ALIGNOF + VARHDRSZ + LO_PAGE_SIZE];
};

void insert_page(CatalogIndexingState indstate, Oid loid, int32 pageno, WorkPage *page, int32 len)
{
    SET_VARSIZE(&page->hdr, uint32(len) + VARHDRSZ);
    Datum values[Natts_qx_largeobject] = {ObjectIdGetDatum(loid), Int32GetDatum(pageno), PointerGetDatum(&page->hdr)};
    bool nulls[Natts_qx_largeobject] = {};
    PageRowRoom row;
    HeapTuple tuple = &row.tuple;
    bool formed = heap_form_tuple_in(RelationGetDescr(lo_heap_r), values, nulls, tuple, row.room, sizeof(row.room));
    if (!formed)
        tuple = heap_form_tuple(RelationGetDescr(lo_heap_r), values, nulls);
    /* Page rows are stored uncompressed: they always fit a heap page. */
    heap_insert(lo_heap_r, tuple, GetCurrentCommandId(true), HEAP_INSERT_KEEP_INLINE, nullptr);
    CatalogIndexInsert(indstate, tuple);
    if (!formed)
        heap_freetuple(tuple);
}

void replace_page_data(CatalogIndexingState indstate, HeapTuple oldtup, WorkPage *page, int32 len)
{
    SET_VARSIZE(&page->hdr, uint32(len) + VARHDRSZ);
    Datum values[Natts_qx_largeobject] = {};
    bool nulls[Natts_qx_largeobject] = {};
    bool replace[Natts_qx_largeobject] = {};
    values[Anum_qx_largeobject_data - 1] = PointerGetDatum(&page->hdr);
    replace[Anum_qx_largeobject_data - 1] = true;
    HeapTuple newtup = heap_modify_tuple(oldtup, RelationGetDescr(lo_heap_r), values, nulls, replace);
    simple_heap_update(lo_heap_r, &oldtup->t_self, newtup, HEAP_INSERT_KEEP_INLINE);
    CatalogIndexInsert(indstate, newtup);
    heap_freetuple(newtup);
}

} // namespace

void close_lo_relation(bool isCommit)
{
    if (lo_heap_r != nullptr || lo_index_r != nullptr) {
        if (isCommit) {
            ResourceOwner save = CurrentResourceOwner;
            CurrentResourceOwner = TopTransactionResourceOwner;
            /* The locks stay until the transaction's end releases them. */
            if (lo_index_r != nullptr)
                index_close(lo_index_r, NoLock);
            if (lo_heap_r != nullptr)
                heap_close(lo_heap_r, NoLock);
            CurrentResourceOwner = save;
        }
    }
    lo_heap_r = nullptr;
    lo_index_r = nullptr;
    lo_heap_nblocks = 0;
}

Oid inv_create(Oid loid)
{
    Oid lobjId = LargeObjectCreate(loid);
    recordDependencyOnOwner(LargeObjectRelationId, lobjId, GetUserId());
    InvokeObjectAccessHook(OAT_POST_CREATE, LargeObjectRelationId, lobjId, 0, nullptr);
    CommandCounterIncrement();
    return lobjId;
}

LoDescriptor *inv_open(Oid loid, int mode, MemoryContext mcxt)
{
    auto *retval = static_cast<LoDescriptor *>(MemoryContextAlloc(mcxt, sizeof(LoDescriptor)));
    retval->objectId = loid;
    retval->openedIn = GetCurrentSubTransactionId();
    retval->position = 0;
    retval->lastPageno = -1;
    ItemPointerSetInvalid(&retval->lastRowTid);
    if (mode & LO_MODE_WRITE) {
        retval->readSnapshot = SnapshotNow;
        retval->accessBits = LO_CAN_READ | LO_CAN_WRITE;
    } else if (mode & LO_MODE_READ) {
        retval->readSnapshot = RegisterSnapshotOnOwner(GetActiveSnapshot(), TopTransactionResourceOwner);
        retval->accessBits = LO_CAN_READ;
    } else {
        pfree(retval);
        elog(ERROR, "invalid flags: %d", mode);
    }
    if (!LargeObjectExistsWithSnapshot(loid, retval->readSnapshot)) {
        if (retval->readSnapshot != SnapshotNow)
            UnregisterSnapshotFromOwner(retval->readSnapshot, TopTransactionResourceOwner);
        pfree(retval);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u does not exist", loid)));
    }
    return retval;
}

void inv_close(LoDescriptor *obj_desc)
{
    Assert(obj_desc != nullptr);
    if (obj_desc->readSnapshot != SnapshotNow)
        UnregisterSnapshotFromOwner(obj_desc->readSnapshot, TopTransactionResourceOwner);
    pfree(obj_desc);
}

int inv_drop(Oid loid)
{
    ObjectAddress object;
    object.classId = LargeObjectRelationId;
    object.objectId = loid;
    object.objectSubId = 0;
    performDeletion(&object, DROP_CASCADE, 0);
    CommandCounterIncrement();
    return 1;
}

uint32 inv_getsize(LoDescriptor *obj_desc)
{
    ScanKeyData keys[2];
    SysScanDesc sd = begin_page_scan(obj_desc, -1, keys);
    uint32 lastbyte = 0;
    if (HeapTuple tuple = systable_getnext_ordered(sd, ScanDirectionKind::Backward)) {
        PageRow row = read_page_row(tuple);
        lastbyte = uint32(row.pageno) * LO_PAGE_SIZE + uint32(row.len);
    }
    systable_endscan_ordered(sd);
    return lastbyte;
}

int inv_seek(LoDescriptor *obj_desc, int offset, int whence)
{
    int64 newpos;
    switch (whence) {
        case 0:
            newpos = offset;
            break;
        case 1:
            newpos = int64(obj_desc->position) + offset;
            break;
        case 2:
            newpos = int64(inv_getsize(obj_desc)) + offset;
            break;
        default:
            elog(ERROR, "invalid whence: %d", whence);
            return 0; /* not reached */
    }
    /* The position must fit the signed result the callers get back. */
    if (newpos < 0 || newpos > INT_MAX)
        elog(ERROR, "invalid seek offset: %d", offset);
    obj_desc->position = uint32(newpos);
    return int(newpos);
}

int inv_tell(LoDescriptor *obj_desc)
{
    return int(obj_desc->position);
}

int inv_read(LoDescriptor *obj_desc, char *buf, int nbytes)
{
    if (nbytes <= 0)
        return 0;
    open_lo_relation();
    int nread = 0;
    /* The rows in page order from the position's page on, each found beside the last or else by the index. */
    int32 from = int32(obj_desc->position / LO_PAGE_SIZE);
    ScanKeyData keys[2];
    SysScanDesc sd = nullptr;
    while (nread < nbytes) {
        HeapTupleData guessed;
        Buffer guessbuf = InvalidBuffer;
        HeapTuple tuple = sd == nullptr ? fetch_row_beside_last(obj_desc, from, &guessed, &guessbuf) : nullptr;
        if (tuple == nullptr) {
            if (sd == nullptr)
                sd = begin_page_scan(obj_desc, from, keys);
            tuple = systable_getnext_ordered(sd, ScanDirectionKind::Forward);
            if (tuple == nullptr)
                break;
        }
        PageRow row = read_page_row(tuple);
        uint64 pageoff = uint64(row.pageno) * LO_PAGE_SIZE;
        /* A hole before this page reads as zeros. */
        if (pageoff > obj_desc->position) {
            int n = int(Min(pageoff - obj_desc->position, uint64(nbytes - nread)));
            memset(buf + nread, 0, size_t(n));
            nread += n;
            obj_desc->position += uint32(n);
        }
        if (nread < nbytes) {
            uint64 off = obj_desc->position - pageoff;
            if (off < uint64(row.len)) {
                int n = int(Min(uint64(row.len) - off, uint64(nbytes - nread)));
                memcpy(buf + nread, VARDATA(row.data) + off, size_t(n));
                nread += n;
                obj_desc->position += uint32(n);
            }
        }
        obj_desc->lastPageno = row.pageno;
        obj_desc->lastRowTid = tuple->t_self;
        from = row.pageno + 1;
        if (BufferIsValid(guessbuf))
            ReleaseBuffer(guessbuf);
    }
    if (sd != nullptr)
        systable_endscan_ordered(sd);
    return nread;
}

int inv_write(LoDescriptor *obj_desc, const char *buf, int nbytes)
{
    check_writable(obj_desc);
    if (nbytes <= 0)
        return 0;
    /* Positions stay within what a seek can report. */
    if (int64(obj_desc->position) + nbytes > INT_MAX)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid large object write request size: %d",
                                                                        nbytes)));

    open_lo_relation();
    CatalogIndexingState indstate = CatalogOpenIndexes(lo_heap_r);
    int32 pageno = int32(obj_desc->position / LO_PAGE_SIZE);
    ScanKeyData keys[2];
    SysScanDesc sd = begin_page_scan(obj_desc, pageno, keys);
    HeapTuple oldtuple = nullptr;
    PageRow oldrow = {};
    bool neednextpage = true;
    WorkPage workpage;
    int nwritten = 0;

    while (nwritten < nbytes) {
        if (neednextpage) {
            oldtuple = systable_getnext_ordered(sd, ScanDirectionKind::Forward);
            if (oldtuple != nullptr)
                oldrow = read_page_row(oldtuple);
            neednextpage = false;
        }
        int off = int(obj_desc->position % LO_PAGE_SIZE);
        int n = Min(LO_PAGE_SIZE - off, nbytes - nwritten);
        if (oldtuple != nullptr && oldrow.pageno == pageno) {
            /* Overwrite part of an existing page, zero-filling a gap before the offset. */
            int len = oldrow.len;
            memcpy(VARDATA(&workpage.hdr), VARDATA(oldrow.data), size_t(len));
            if (len < off)
                memset(VARDATA(&workpage.hdr) + len, 0, size_t(off - len));
            memcpy(VARDATA(&workpage.hdr) + off, buf + nwritten, size_t(n));
            len = Max(len, off + n);
            replace_page_data(indstate, oldtuple, &workpage, len);
            oldtuple = nullptr;
            neednextpage = true;
        } else {
            /* A new page; a fetched later page is kept for the pages after. */
            memset(VARDATA(&workpage.hdr), 0, size_t(off));
            memcpy(VARDATA(&workpage.hdr) + off, buf + nwritten, size_t(n));
            insert_page(indstate, obj_desc->objectId, pageno, &workpage, off + n);
        }
        nwritten += n;
        obj_desc->position += uint32(n);
        pageno++;
    }
    systable_endscan_ordered(sd);
    CatalogCloseIndexes(indstate);
    /* The "now" snapshot of a later read in this transaction sees the change. */
    CommandCounterIncrement();
    return nwritten;
}

void inv_truncate(LoDescriptor *obj_desc, int len)
{
    check_writable(obj_desc);
    if (len < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid large object truncation length: %d",
                                                                        len)));
    int32 pageno = len / LO_PAGE_SIZE;
    int off = len % LO_PAGE_SIZE;

    open_lo_relation();
    CatalogIndexingState indstate = CatalogOpenIndexes(lo_heap_r);
    ScanKeyData keys[2];
    SysScanDesc sd = begin_page_scan(obj_desc, pageno, keys);
    HeapTuple oldtuple = systable_getnext_ordered(sd, ScanDirectionKind::Forward);
    WorkPage workpage;
    if (oldtuple != nullptr) {
        PageRow row = read_page_row(oldtuple);
        if (row.pageno == pageno) {
            int keep = Min(row.len, off);
            memcpy(VARDATA(&workpage.hdr), VARDATA(row.data), size_t(keep));
            if (keep < off)
                memset(VARDATA(&workpage.hdr) + keep, 0, size_t(off - keep));
            replace_page_data(indstate, oldtuple, &workpage, off);
        } else {
            simple_heap_delete(lo_heap_r, &oldtuple->t_self);
            memset(VARDATA(&workpage.hdr), 0, size_t(off));
            insert_page(indstate, obj_desc->objectId, pageno, &workpage, off);
        }
        while (HeapTuple later = systable_getnext_ordered(sd, ScanDirectionKind::Forward))
            simple_heap_delete(lo_heap_r, &later->t_self);
    } else {
        /* The page marks the object's end: what lies before it reads as zeros. */
        memset(VARDATA(&workpage.hdr), 0, size_t(off));
        insert_page(indstate, obj_desc->objectId, pageno, &workpage, off);
    }
    systable_endscan_ordered(sd);
    CatalogCloseIndexes(indstate);
    CommandCounterIncrement();
}
