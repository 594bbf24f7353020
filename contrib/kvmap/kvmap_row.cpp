// Sets from rows and rows from sets, through the column types' text forms.
#include "kvmap.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/typcache.h"

#include <cstring>

namespace {

// Conversion state for one column, filled on first use and reused for later rows.
// kvmap_from_record stores a type's output function here and kvmap_populate_record its input
// function with typioparam; the two never mix, because each calling function has a cache of its
// own. A zero column_type means not looked up yet.
struct ColumnIO {
    Oid column_type;
    Oid typiofunc;
    Oid typioparam;
    ResolvedFunction proc;
};

/* Kept in the calling function's cache slot across calls of one statement. */
struct RecordIOData {
    Oid record_type;
    int32 record_typmod;
    int ncolumns;
    // Really ncolumns long: column_cache allocates the extra elements behind the struct.
    ColumnIO columns[1];
};

// Returns the cache for this row type, with columns zeroed whenever the type, typmod or column
// count differs from the last call. Callers then refill the columns they need.
RecordIOData *column_cache(FunctionCallFrame *fcinfo, Oid tupType, int32 tupTypmod, int ncolumns)
{
    ResolvedFunction *flinfo = fcinfo->function;
    auto *my_extra = (RecordIOData *) flinfo->extra;
    size_t size = offsetof(RecordIOData, columns) + sizeof(ColumnIO) * (ncolumns > 0 ? ncolumns : 1);
    // A different column count needs a block of another size. It comes from the function's own
    // context, so it outlasts the current row.
    if (my_extra == nullptr || my_extra->ncolumns != ncolumns) {
        my_extra = (RecordIOData *) MemoryContextAllocZero(flinfo->context, size);
        flinfo->extra = my_extra;
        my_extra->record_type = InvalidOid;
        my_extra->record_typmod = 0;
    }
    // A fresh block also passes through here, as its record_type is still InvalidOid. Clearing
    // everything keeps the functions of one row type from being used on another.
    if (my_extra->record_type != tupType || my_extra->record_typmod != tupTypmod) {
        std::memset(my_extra, 0, size);
        my_extra->record_type = tupType;
        my_extra->record_typmod = tupTypmod;
    }
    // Set last, since the memset above wipes it too.
    my_extra->ncolumns = ncolumns;
    return my_extra;
}

void release_tupdesc(TupleDesc tupdesc)
{
    // A negative count marks a descriptor that is not reference counted, and there is nothing to
    // give back for it.
    if (tupdesc->tdrefcount >= 0)
        DecrTupleDescRefCount(tupdesc);
}

// Gives a bare row value the tuple wrapper that heap_deform_tuple expects. The data is pointed to,
// not copied, so rec must outlive the result.
HeapTupleData wrap_row(HeapTupleHeader rec)
{
    HeapTupleData tuple{};
    tuple.t_len = VARSIZE(rec);
    ItemPointerSetInvalid(&tuple.t_self);
    tuple.t_tableOid = InvalidOid;
    tuple.t_data = rec;
    return tuple;
}

} // namespace

QX_FUNCTION_INFO_V1(kvmap_from_record)
{
    HeapTupleHeader rec = nullptr;
    Oid tupType;
    int32 tupTypmod;
    if (QX_ARGISNULL(0)) {
        // With a null row only the declared argument type tells the columns. The result then has
        // every live column as a key with a null value.
        tupType = get_fn_expr_argtype(fcinfo->function, 0);
        tupTypmod = -1;
    } else {
        rec = (HeapTupleHeader) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0));
        tupType = HeapTupleHeaderGetTypeId(rec);
        tupTypmod = HeapTupleHeaderGetTypMod(rec);
    }
    TupleDesc tupdesc = lookup_rowtype_tupdesc(tupType, tupTypmod);
    int ncolumns = tupdesc->natts;
    RecordIOData *my_extra = column_cache(fcinfo, tupType, tupTypmod, ncolumns);

    auto *pairs = (KvPair *) palloc(sizeof(KvPair) * (ncolumns > 0 ? ncolumns : 1));
    Datum *values = nullptr;
    bool *nulls = nullptr;
    if (rec) {
        values = (Datum *) palloc(sizeof(Datum) * (ncolumns > 0 ? ncolumns : 1));
        nulls = (bool *) palloc(sizeof(bool) * (ncolumns > 0 ? ncolumns : 1));
        HeapTupleData tuple = wrap_row(rec);
        heap_deform_tuple(&tuple, tupdesc, values, nulls);
    }
    int n = 0;
    for (int i = 0; i < ncolumns; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        // The key points into the row descriptor, which must therefore be held until the set is
        // built.
        pairs[n].key_text = NameStr(att->attname);
        pairs[n].key_len = kvmapCheckKeyLen(std::strlen(NameStr(att->attname)));
        pairs[n].owns_text = false;
        if (!rec || nulls[i]) {
            pairs[n].value_text = nullptr;
            pairs[n].value_len = 0;
            pairs[n].value_is_null = true;
        } else {
            ColumnIO *column = &my_extra->columns[i];
            if (column->column_type != att->atttypid) {
                bool typIsVarlena;
                getTypeOutputInfo(att->atttypid, &column->typiofunc, &typIsVarlena);
                fmgr_info_cxt(column->typiofunc, &column->proc, fcinfo->function->context);
                // Set only after both lookups are done, so an error in between cannot leave a
                // half-filled entry that looks ready.
                column->column_type = att->atttypid;
            }
            char *value = OutputFunctionCall(&column->proc, values[i]);
            pairs[n].value_text = value;
            pairs[n].value_len = kvmapCheckValLen(std::strlen(value));
            pairs[n].value_is_null = false;
        }
        n++;
    }
    int32 buflen;
    n = kvmapUniquePairs(pairs, n, &buflen);
    Kvmap *out = kvmapPairs(pairs, n, buflen);
    // Released only now, because the pairs' keys pointed into the descriptor until kvmapPairs was
    // done.
    release_tupdesc(tupdesc);
    QX_RETURN_POINTER(out);
}

QX_FUNCTION_INFO_V1(kvmap_populate_record)
{
    Oid argtype = get_fn_expr_argtype(fcinfo->function, 0);
    if (argtype == InvalidOid || !type_is_rowtype(argtype))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("first argument must be a rowtype")));

    HeapTupleHeader rec = nullptr;
    Oid tupType;
    int32 tupTypmod;
    if (QX_ARGISNULL(0)) {
        // Without a set there is nothing to apply: a null row stays null, and a given row is
        // returned as it is.
        if (QX_ARGISNULL(1))
            QX_RETURN_NULL();
        tupType = argtype;
        tupTypmod = -1;
    } else {
        rec = (HeapTupleHeader) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0));
        if (QX_ARGISNULL(1))
            QX_RETURN_POINTER(rec);
        tupType = HeapTupleHeaderGetTypeId(rec);
        tupTypmod = HeapTupleHeaderGetTypMod(rec);
    }
    Kvmap *hs = kvmapUpgrade(QX_GETARG_DATUM(1));
    // An empty set changes nothing in an existing row. With a null row the work goes on, so that
    // each column type still gets to see its null.
    if (KV_COUNT(hs) == 0 && rec)
        QX_RETURN_POINTER(rec);

    TupleDesc tupdesc = lookup_rowtype_tupdesc(tupType, tupTypmod);
    int ncolumns = tupdesc->natts;
    RecordIOData *my_extra = column_cache(fcinfo, tupType, tupTypmod, ncolumns);
    auto *values = (Datum *) palloc(sizeof(Datum) * (ncolumns > 0 ? ncolumns : 1));
    auto *nulls = (bool *) palloc(sizeof(bool) * (ncolumns > 0 ? ncolumns : 1));
    if (rec) {
        HeapTupleData tuple = wrap_row(rec);
        heap_deform_tuple(&tuple, tupdesc, values, nulls);
    } else {
        // Starts from a row of nulls, so dropped columns too have defined contents.
        for (int i = 0; i < ncolumns; i++) {
            values[i] = (Datum) 0;
            nulls[i] = true;
        }
    }
    for (int i = 0; i < ncolumns; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped) {
            nulls[i] = true;
            continue;
        }
        const char *name = NameStr(att->attname);
        int idx = kvmapFindKey(hs, nullptr, name, (int) std::strlen(name));
        // A key missing from the set leaves the column of an existing row as it was. Without a row
        // the column goes on to the null case below.
        if (idx < 0 && rec)
            continue;
        ColumnIO *column = &my_extra->columns[i];
        if (column->column_type != att->atttypid) {
            getTypeInputInfo(att->atttypid, &column->typiofunc, &column->typioparam);
            fmgr_info_cxt(column->typiofunc, &column->proc, fcinfo->function->context);
            column->column_type = att->atttypid;
        }
        if (idx < 0 || KV_VALISNULL(hs, idx)) {
            /* The input function sees the null, so that a domain can refuse it. */
            values[i] = InputFunctionCall(&column->proc, nullptr, column->typioparam, att->atttypmod);
            nulls[i] = true;
        } else {
            // Text in the set carries no terminator, while the input function takes a C string.
            char *s = pnstrdup(KV_VAL(hs, idx), KV_VALLEN(hs, idx));
            values[i] = InputFunctionCall(&column->proc, s, column->typioparam, att->atttypmod);
            nulls[i] = false;
        }
    }
    // Forms a new row from the merged values; the row passed in is not modified.
    HeapTuple tuple = heap_form_tuple(tupdesc, values, nulls);
    release_tupdesc(tupdesc);
    QX_RETURN_POINTER(tuple->t_data);
}
