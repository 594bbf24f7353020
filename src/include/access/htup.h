/*
 * Heap tuples: the stored form of a row on heap pages, in WAL records, in
 * composite values and in catalog rows; the in-memory HeapTuple record; the
 * minimal tuple that sorts, hash tables and tuple stores keep; and the
 * routines that form, read, copy and modify them. Everything that reads a
 * tuple header (visibility, locking, pruning, freezing) uses the fields and
 * flag bits defined here.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "access/tupmacs.h"
#include "storage/itemptr.h"

/* The most columns a tuple may be formed with (the count field could hold 2047). */
#define MaxTupleAttributeNumber 1664

struct HeapTupleFields {
    TransactionId t_xmin;
    TransactionId t_xmax;
    union {
        CommandId t_cid;      /* inserting or deleting command, or a combo identifier */
        TransactionId t_xvac; /* the moving transaction, with a moved flag */
    } t_field3;
};

/* The first twelve bytes of a tuple that is a composite value. */
struct DatumTupleFields {
    int32 datum_len_;    /* varlena header: use SET_VARSIZE / VARSIZE */
    int32 datum_typmod;
    Oid datum_typeid;
};

struct HeapTupleHeaderData {
    union {
        HeapTupleFields t_heap;
        DatumTupleFields t_datum;
    } t_choice;
    ItemPointerData t_ctid; /* this version's position, or its newer version's */
    uint16 t_infomask2;     /* stored column count and the HOT flags */
    uint16 t_infomask;      /* the flags below */
    uint8 t_hoff;           /* offset of the data area, a multiple of 8 */
    bits8 t_bits[1];        /* null bitmap when HEAP_HASNULL: 1 = present */
};
using HeapTupleHeader = HeapTupleHeaderData *;

#define SizeofHeapTupleHeader offsetof(HeapTupleHeaderData, t_bits)
static_assert(SizeofHeapTupleHeader == 23, "the fixed header is 23 bytes");
static_assert(offsetof(HeapTupleHeaderData, t_ctid) == 12 && offsetof(HeapTupleHeaderData, t_infomask2) == 18 &&
                  offsetof(HeapTupleHeaderData, t_hoff) == 22,
              "heap tuple header layout");

/* infomask */
#define HEAP_HASNULL 0x0001
#define HEAP_HASVARWIDTH 0x0002
#define HEAP_HASEXTERNAL 0x0004
#define HEAP_HASOID 0x0008
#define HEAP_COMBOCID 0x0020
#define HEAP_XMAX_EXCL_LOCK 0x0040
#define HEAP_XMAX_SHARED_LOCK 0x0080
#define HEAP_IS_LOCKED (HEAP_XMAX_EXCL_LOCK | HEAP_XMAX_SHARED_LOCK)
#define HEAP_XMIN_COMMITTED 0x0100
#define HEAP_XMIN_INVALID 0x0200
#define HEAP_XMAX_COMMITTED 0x0400
#define HEAP_XMAX_INVALID 0x0800
#define HEAP_XMAX_IS_MULTI 0x1000
#define HEAP_UPDATED 0x2000
#define HEAP_MOVED_OFF 0x4000
#define HEAP_MOVED_IN 0x8000
#define HEAP_MOVED (HEAP_MOVED_OFF | HEAP_MOVED_IN)
#define HEAP_XACT_MASK 0xFFE0
/* infomask2 */
#define HEAP_NATTS_MASK 0x07FF
#define HEAP_HOT_UPDATED 0x4000
#define HEAP_ONLY_TUPLE 0x8000
#define HEAP2_XACT_MASK 0xC000

static inline int BITMAPLEN(int natts) { return (natts + 7) / 8; }

/* HOT-updated: the bit is set and neither hint says the inserter or the updater aborted. */
static inline bool HeapTupleHeaderIsHotUpdated(const HeapTupleHeaderData *tup)
{
    return (tup->t_infomask2 & HEAP_HOT_UPDATED) != 0 && (tup->t_infomask & (HEAP_XMIN_INVALID | HEAP_XMAX_INVALID)) == 0;
}
static inline bool HeapTupleHeaderIsHeapOnly(const HeapTupleHeaderData *tup)
{
    return (tup->t_infomask2 & HEAP_ONLY_TUPLE) != 0;
}
static inline int HeapTupleHeaderGetNatts(const HeapTupleHeaderData *tup) { return tup->t_infomask2 & HEAP_NATTS_MASK; }
static inline void HeapTupleHeaderSetNatts(HeapTupleHeaderData *tup, int natts)
{
    tup->t_infomask2 = (uint16) ((tup->t_infomask2 & ~HEAP_NATTS_MASK) | natts);
}
static inline bool HeapTupleHeaderHasOid(const HeapTupleHeaderData *tup) { return (tup->t_infomask & HEAP_HASOID) != 0; }
static inline Oid HeapTupleHeaderGetOid(const HeapTupleHeaderData *tup)
{
    Oid oid = InvalidOid;
    if (HeapTupleHeaderHasOid(tup))
        memcpy(&oid, (const char *) tup + tup->t_hoff - sizeof(Oid), sizeof(Oid));
    return oid;
}
static inline void HeapTupleHeaderSetOid(HeapTupleHeaderData *tup, Oid oid)
{
    Assert(HeapTupleHeaderHasOid(tup));
    memcpy((char *) tup + tup->t_hoff - sizeof(Oid), &oid, sizeof(Oid));
}
static inline TransactionId HeapTupleHeaderGetXmin(const HeapTupleHeaderData *tup) { return tup->t_choice.t_heap.t_xmin; }
static inline TransactionId HeapTupleHeaderGetXmax(const HeapTupleHeaderData *tup) { return tup->t_choice.t_heap.t_xmax; }
static inline CommandId HeapTupleHeaderGetRawCommandId(const HeapTupleHeaderData *tup)
{
    return tup->t_choice.t_heap.t_field3.t_cid;
}
static inline TransactionId HeapTupleHeaderGetXvac(const HeapTupleHeaderData *tup)
{
    return tup->t_choice.t_heap.t_field3.t_xvac;
}
static inline void HeapTupleHeaderSetXmin(HeapTupleHeaderData *tup, TransactionId xid) { tup->t_choice.t_heap.t_xmin = xid; }
static inline void HeapTupleHeaderSetXmax(HeapTupleHeaderData *tup, TransactionId xid) { tup->t_choice.t_heap.t_xmax = xid; }
/* Stores a plain command id; the combo flag is the caller's to set or clear. */
static inline void HeapTupleHeaderSetRawCommandId(HeapTupleHeaderData *tup, CommandId cid)
{
    tup->t_choice.t_heap.t_field3.t_cid = cid;
}
static inline void HeapTupleHeaderSetXvac(HeapTupleHeaderData *tup, TransactionId xid)
{
    tup->t_choice.t_heap.t_field3.t_xvac = xid;
}
/* The composite-value words; the length is a 4-byte varlena header. */
void HeapTupleHeaderSetDatumLength(HeapTupleHeaderData *tup, uint32 len);
static inline void HeapTupleHeaderSetTypeId(HeapTupleHeaderData *tup, Oid typid) { tup->t_choice.t_datum.datum_typeid = typid; }
static inline void HeapTupleHeaderSetTypMod(HeapTupleHeaderData *tup, int32 typmod) { tup->t_choice.t_datum.datum_typmod = typmod; }
static inline Oid HeapTupleHeaderGetTypeId(const HeapTupleHeaderData *tup) { return tup->t_choice.t_datum.datum_typeid; }
static inline int32 HeapTupleHeaderGetTypMod(const HeapTupleHeaderData *tup) { return tup->t_choice.t_datum.datum_typmod; }

/* A tuple in memory; built or copied here, record and body are one allocation. */
struct HeapTupleData {
    uint32 t_len;           /* header, bitmap, OID, padding and data */
    ItemPointerData t_self; /* own position; invalid is block 0xFFFFFFFF, line 0 */
    Oid t_tableOid;         /* table it came from, 0 when none */
    HeapTupleHeader t_data;
};
using HeapTuple = HeapTupleData *;
#define HEAPTUPLESIZE MAXALIGN(sizeof(HeapTupleData))

static inline bool HeapTupleHasNulls(const HeapTupleData *t) { return (t->t_data->t_infomask & HEAP_HASNULL) != 0; }
static inline bool HeapTupleNoNulls(const HeapTupleData *t) { return !HeapTupleHasNulls(t); }
static inline bool HeapTupleHasVarWidth(const HeapTupleData *t) { return (t->t_data->t_infomask & HEAP_HASVARWIDTH) != 0; }
static inline bool HeapTupleHasExternal(const HeapTupleData *t) { return (t->t_data->t_infomask & HEAP_HASEXTERNAL) != 0; }
static inline Oid HeapTupleGetOid(const HeapTupleData *t) { return HeapTupleHeaderGetOid(t->t_data); }
static inline void HeapTupleSetOid(HeapTupleData *t, Oid oid) { HeapTupleHeaderSetOid(t->t_data, oid); }

/*
 * Minimal tuple: the stored tuple without xmin, xmax, command field and
 * ctid. From t_infomask2 on it equals a stored tuple 8 bytes further on, so
 * a header pointer 8 bytes before it reads it with every routine here.
 */
struct MinimalTupleData {
    uint32 t_len;          /* total length of the minimal tuple */
    char mt_padding[6];    /* zero */
    uint16 t_infomask2;
    uint16 t_infomask;
    uint8 t_hoff;          /* counted as if the tuple began 8 bytes earlier */
    bits8 t_bits[1];
};
using MinimalTuple = MinimalTupleData *;
#define MINIMAL_TUPLE_OFFSET 8
static_assert(offsetof(MinimalTupleData, t_infomask2) + MINIMAL_TUPLE_OFFSET == offsetof(HeapTupleHeaderData, t_infomask2),
              "a minimal tuple is a stored tuple from its infomask2 on");
static_assert(offsetof(MinimalTupleData, t_bits) + MINIMAL_TUPLE_OFFSET == SizeofHeapTupleHeader,
              "a minimal tuple's bitmap is where a stored tuple's is, 8 bytes earlier");

/* System column numbers. */
#define SelfItemPointerAttributeNumber (-1)
#define ObjectIdAttributeNumber (-2)
#define MinTransactionIdAttributeNumber (-3)
#define MinCommandIdAttributeNumber (-4)
#define MaxTransactionIdAttributeNumber (-5)
#define MaxCommandIdAttributeNumber (-6)
#define TableOidAttributeNumber (-7)
#define FirstLowInvalidHeapAttributeNumber (-8)

/* ---- forming (results in CurrentMemoryContext) ---- */
/* Size of the data area heap_fill_tuple writes for these values. */
Size heap_compute_data_size(TupleDesc tupleDesc, const Datum *values, const bool *isnull);
/* Writes the data area and, when bit is given, the null bitmap; sets the null, width and external flags. */
void heap_fill_tuple(TupleDesc tupleDesc, const Datum *values, const bool *isnull, char *data, Size data_size,
                     uint16 *infomask, bits8 *bit);
/* A new tuple in the composite-value form; ERROR 54011 beyond 1664 columns. */
HeapTuple heap_form_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull);
/*
 * The same tuple formed in the caller's memory: tuple describes it, its
 * header and data go to room (MAXALIGNed); false, with nothing written,
 * when they need more than roomsize bytes.
 */
bool heap_form_tuple_in(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull, HeapTuple tuple,
                        void *room, Size roomsize);
/*
 * Rows of an int4 and a text column, neither null, no oid (the shape of a set
 * function's (id, text) rows), formed without the general walk: the length
 * of the row heap_form_tuple makes for a text of len bytes, and that row's
 * bytes written whole at td (MAXALIGNed, that many bytes of room).
 */
inline uint32 heap_int4_text_tuple_length(int len)
{
    /* Header 24 bytes, the int4, then the text: a 1-byte header up to 126 bytes, else 4 bytes and no padding. */
    return (uint32) (MAXALIGN(SizeofHeapTupleHeader) + 4 + ((Size) len + 1 <= 0x7F ? 1 : 4) + (Size) len);
}
void heap_fill_int4_text_tuple(TupleDesc tupleDescriptor, HeapTupleHeader td, int32 id, const char *bytes, int len);
/* The older form: nulls[i] == 'n' means null. */
HeapTuple heap_formtuple(TupleDesc tupleDescriptor, const Datum *values, const char *nulls);
/* A new tuple with the flagged columns replaced; ctid, own position, table and OID kept. */
HeapTuple heap_modify_tuple(HeapTuple tuple, TupleDesc tupleDesc, const Datum *replValues, const bool *replIsnull,
                            const bool *doReplace);
/* The older form: 'n' null, 'r' replace. */
HeapTuple heap_modifytuple(HeapTuple tuple, TupleDesc tupleDesc, const Datum *replValues, const char *replNulls,
                           const char *replActions);

/* ---- reading ---- */
bool heap_attisnull(HeapTuple tup, int attnum);
/* Column attnum (from 1) when its offset is not cached or a null precedes it. */
Datum nocachegetattr(HeapTuple tuple, int attnum, TupleDesc tupleDesc);
/* A system column (-1 to -7); *isnull set false. */
Datum heap_getsysattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull);
/* Every column of the descriptor; columns the tuple does not store read as null. */
void heap_deform_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, bool *isnull);
/* The older form: nulls[i] 'n' or ' '. */
void heap_deformtuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, char *nulls);

/* The column fetch every caller performs inline. */
static inline Datum fastgetattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    *isnull = false;
    if (HeapTupleNoNulls(tup)) {
        const FormData_qx_attribute *att = tupleDesc->attrs[attnum - 1];
        if (att->attcacheoff >= 0)
            return fetchatt(att, (char *) tup->t_data + tup->t_data->t_hoff + att->attcacheoff);
        return nocachegetattr(tup, attnum, tupleDesc);
    }
    if (att_isnull(attnum - 1, tup->t_data->t_bits)) {
        *isnull = true;
        return (Datum) 0;
    }
    return nocachegetattr(tup, attnum, tupleDesc);
}

static inline Datum heap_getattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    if (attnum > 0) {
        if (attnum > HeapTupleHeaderGetNatts(tup->t_data)) {
            *isnull = true;
            return (Datum) 0;
        }
        return fastgetattr(tup, attnum, tupleDesc, isnull);
    }
    return heap_getsysattr(tup, attnum, tupleDesc, isnull);
}

/* ---- copying and freeing ---- */
/* A copy in one allocation, or null for a null tuple or one without a body. */
HeapTuple heap_copytuple(HeapTuple tuple);
/* The record into dest, the body into a new allocation (null when the source has none). */
void heap_copytuple_with_tuple(HeapTuple src, HeapTuple dest);
void heap_freetuple(HeapTuple htup);

/* ---- minimal tuples ---- */
MinimalTuple heap_form_minimal_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull);
void heap_free_minimal_tuple(MinimalTuple mtup);
MinimalTuple heap_copy_minimal_tuple(MinimalTuple mtup);
/* A heap tuple of the minimal tuple's contents: header words zero, position invalid, table 0. */
HeapTuple heap_tuple_from_minimal_tuple(MinimalTuple mtup);
MinimalTuple minimal_tuple_from_heap_tuple(HeapTuple htup);

/* ---- executor slots (lazy deforming) ---- */
struct TupleTableSlot;
Datum slot_getattr(TupleTableSlot *slot, int attnum, bool *isnull);
void slot_getallattrs(TupleTableSlot *slot);
void slot_getsomeattrs(TupleTableSlot *slot, int attnum);
bool slot_attisnull(TupleTableSlot *slot, int attnum);
