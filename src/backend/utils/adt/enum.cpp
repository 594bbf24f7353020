/*
 * The functions of every enum type. An enum value is the object identifier
 * of its label's row in qx_enum; labels order by their sort position, which
 * for two even identifiers agrees with identifier order (the catalog code
 * keeps that), so only odd ones need the catalog to compare.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_oids.h"
#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <cstring>

namespace {


struct EnumRow {
    Oid oid;
    Oid enumtypid;
    char label[NAMEDATALEN];
};

/* The labels of typid in sort order, each given to visit until it returns false. */
template <typename Visit>
void scan_labels(Oid typid, Snapshot snapshot, Visit visit)
{
    Relation enumrel = heap_open(EnumRelationId, AccessShareLock);
    Relation enumidx = index_open(EnumTypIdSortOrderIndexId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_enum_enumtypid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(typid));
    SysScanDesc scan = systable_beginscan_ordered(enumrel, enumidx, snapshot, 1, &key);
    while (HeapTuple tup = systable_getnext_ordered(scan, ScanDirectionKind::Forward))
        if (!visit(tup, RelationGetDescr(enumrel)))
            break;
    systable_endscan_ordered(scan);
    index_close(enumidx, AccessShareLock);
    heap_close(enumrel, AccessShareLock);
}

/* The label's row of the type through the catalog cache; InvalidOid when the type has no such label. */
Oid find_label(Oid typid, const char *label)
{
    return GetSysCacheOid2(ENUM_BY_TYPE_LABEL, ObjectIdGetDatum(typid), CStringGetDatum(label));
}

/* The label row of an identifier; ERROR 22P03 when there is none. */
EnumRow find_row(Oid oid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCache1(ENUM_BY_OID, ObjectIdGetDatum(oid));
    if (tup == nullptr)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid internal value for enum: %u", oid)));
    EnumRow row{};
    bool isnull;
    row.oid = oid;
    row.enumtypid = DatumGetObjectId(SysCacheGetAttr(ENUM_BY_OID, tup, Anum_qx_enum_enumtypid, &isnull));
    snprintf(row.label, NAMEDATALEN, "%s",
             NameStr(*DatumGetName(SysCacheGetAttr(ENUM_BY_OID, tup, Anum_qx_enum_enumlabel, &isnull))));
    ReleaseSysCache(tup);
    return row;
}

Oid enum_input(const char *label, Oid typid, const char *routine = __builtin_FUNCTION())
{
    /* A label of 64 bytes or more cannot be a name: no lookup needed. */
    Oid oid = strlen(label) >= NAMEDATALEN ? InvalidOid : find_label(typid, label);
    if (!OidIsValid(oid))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input value for enum %s: \"%s\"", format_type_be(typid), label)));
    return oid;
}

int enum_cmp_internal(Oid arg1, Oid arg2, FunctionCallFrame *fcinfo)
{
    if (arg1 == arg2)
        return 0;
    if ((arg1 & 1) == 0 && (arg2 & 1) == 0)
        return arg1 < arg2 ? -1 : 1;
    ResolvedFunction *flinfo = fcinfo->function;
    auto *tcache = flinfo != nullptr ? (TypeCacheItem *) flinfo->extra : nullptr;
    if (tcache == nullptr) {
        tcache = lookup_type_cache(find_row(arg1).enumtypid, 0);
        if (flinfo != nullptr)
            flinfo->extra = tcache;
    }
    return compare_values_of_enum(tcache, arg1, arg2);
}

/* The actual enum type of the first argument; ERROR 0A000 when the call site does not tell it. */
Oid actual_enum_type(FunctionCallFrame *fcinfo, const char *routine = __builtin_FUNCTION())
{
    Oid typid = get_fn_expr_argtype(fcinfo->function, 0);
    if (!OidIsValid(typid))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not determine actual enum type")));
    return typid;
}

Oid enum_endpoint(Oid typid, bool last, const char *routine = __builtin_FUNCTION())
{
    Oid found = InvalidOid;
    scan_labels(typid, GetTransactionSnapshot(), [&](HeapTuple tup, TupleDesc) {
        found = HeapTupleGetOid(tup);
        return last; /* the first row ends a search for the first label */
    });
    if (!OidIsValid(found))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("enum %s contains no values", format_type_be(typid))));
    return found;
}

/* Labels from lower (0: the first) through upper (0: the last), in sort order. */
ArrayValue *enum_range_internal(Oid typid, Oid lower, Oid upper)
{
    int max = 64, count = 0;
    auto *elems = palloc_array<Datum>(Size(max));
    bool collecting = !OidIsValid(lower);
    scan_labels(typid, GetTransactionSnapshot(), [&](HeapTuple tup, TupleDesc) {
        Oid oid = HeapTupleGetOid(tup);
        if (!collecting && oid == lower)
            collecting = true;
        if (collecting) {
            if (count == max) {
                max *= 2;
                elems = (Datum *) repalloc(elems, sizeof(Datum) * Size(max));
            }
            elems[count++] = ObjectIdGetDatum(oid);
        }
        return !(OidIsValid(upper) && oid == upper);
    });
    ArrayValue *result = construct_array(elems, count, typid, sizeof(Oid), true, 'i');
    pfree(elems);
    return result;
}

} // namespace

Datum enum_in(QX_FUNCTION_ARGS)
{
    QX_RETURN_OID(enum_input(QX_GETARG_CSTRING(0), QX_GETARG_OID(1)));
}

Datum enum_out(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(pstrdup(find_row(QX_GETARG_OID(0)).label));
}

Datum enum_recv(QX_FUNCTION_ARGS)
{
    auto *buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes;
    char *label = zq_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    Oid oid = enum_input(label, QX_GETARG_OID(1));
    pfree(label);
    QX_RETURN_OID(oid);
}

Datum enum_send(QX_FUNCTION_ARGS)
{
    EnumRow row = find_row(QX_GETARG_OID(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendtext(&buf, row.label, int(strlen(row.label)));
    return PointerGetDatum(zq_endtypsend(&buf));
}

Datum enum_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_OID(0) == QX_GETARG_OID(1)); }
Datum enum_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_OID(0) != QX_GETARG_OID(1)); }
Datum enum_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(enum_cmp_internal(QX_GETARG_OID(0), QX_GETARG_OID(1), fcinfo) < 0); }
Datum enum_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(enum_cmp_internal(QX_GETARG_OID(0), QX_GETARG_OID(1), fcinfo) <= 0); }
Datum enum_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(enum_cmp_internal(QX_GETARG_OID(0), QX_GETARG_OID(1), fcinfo) >= 0); }
Datum enum_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(enum_cmp_internal(QX_GETARG_OID(0), QX_GETARG_OID(1), fcinfo) > 0); }

Datum enum_cmp(QX_FUNCTION_ARGS)
{
    Oid a = QX_GETARG_OID(0), b = QX_GETARG_OID(1);
    if (a == b)
        QX_RETURN_INT32(0);
    QX_RETURN_INT32(enum_cmp_internal(a, b, fcinfo) > 0 ? 1 : -1);
}

Datum enum_smaller(QX_FUNCTION_ARGS)
{
    Oid a = QX_GETARG_OID(0), b = QX_GETARG_OID(1);
    QX_RETURN_OID(enum_cmp_internal(a, b, fcinfo) < 0 ? a : b);
}

Datum enum_larger(QX_FUNCTION_ARGS)
{
    Oid a = QX_GETARG_OID(0), b = QX_GETARG_OID(1);
    QX_RETURN_OID(enum_cmp_internal(a, b, fcinfo) > 0 ? a : b);
}

Datum enum_first(QX_FUNCTION_ARGS) { QX_RETURN_OID(enum_endpoint(actual_enum_type(fcinfo), false)); }
Datum enum_last(QX_FUNCTION_ARGS) { QX_RETURN_OID(enum_endpoint(actual_enum_type(fcinfo), true)); }

Datum enum_range_bounds(QX_FUNCTION_ARGS)
{
    Oid lower = QX_ARGISNULL(0) ? InvalidOid : QX_GETARG_OID(0);
    Oid upper = QX_ARGISNULL(1) ? InvalidOid : QX_GETARG_OID(1);
    QX_RETURN_POINTER(enum_range_internal(actual_enum_type(fcinfo), lower, upper));
}

Datum enum_range_all(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(enum_range_internal(actual_enum_type(fcinfo), InvalidOid, InvalidOid));
}
