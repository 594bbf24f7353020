/*
 * Composite (row) values of every composite type and of record: text and
 * binary input and output, and the comparison operators with the B-tree
 * support function. Column work goes to the columns' own types.
 */
#include "corvex.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/typcache.h"
#include "varatt.h"

#include <cctype>
#include <cstring>

namespace {

// How one column is read or written: the I/O function looked up for column_type, the extra type
// argument that input and receive calls need, and the function resolved for calling. A column_type
// of zero marks an entry not yet filled.
struct RecordColumnIO {
    Oid column_type;
    Oid typiofunc;
    Oid typioparam;
    ResolvedFunction proc;
};

// Kept in the extra field of the calling function's ResolvedFunction, so repeated calls on the
// same row type skip the lookups. The array runs past its declared length, so the struct must be
// allocated with room for ncolumns entries and never copied by plain assignment.
struct RecordIOCache {
    Oid record_type;
    int32 record_typmod;
    int ncolumns;
    RecordColumnIO columns[1]; /* ncolumns of them */
};

// The type cache item supplies the column's equality or comparison function. It stays null until
// the walk first reaches that column.
struct RecordCompareColumn {
    TypeCacheItem *typentry;
};

// Valid for one ordered pair of row types; swapping the two arguments counts as a new pair. Here
// ncolumns is the allocated length, which may exceed the column count of either row.
struct RecordCompareCache {
    int ncolumns; /* capacity */
    Oid record1_type;
    int32 record1_typmod;
    Oid record2_type;
    int32 record2_typmod;
    RecordCompareColumn columns[1];
};

// Finds or builds the per-function cache and makes sure it describes the given row type. It
// returns with column entries possibly still zeroed; column_io fills each one when first used.
// With no ResolvedFunction to hang it on, the cache is built in the current memory context and
// serves this call alone.
RecordIOCache *get_io_cache(FunctionCallFrame *fcinfo, TupleDesc tupdesc, Oid tupType, int32 stamp_typmod)
{
    ResolvedFunction *flinfo = fcinfo->function;
    int ncolumns = tupdesc->natts;
    auto *cache = flinfo != nullptr ? (RecordIOCache *) flinfo->extra : nullptr;
    // A row type with no columns still gets one array slot, so the size always covers the declared
    // struct.
    Size size = offsetof(RecordIOCache, columns) + (ncolumns > 0 ? ncolumns : 1) * sizeof(RecordColumnIO);
    if (cache == nullptr || cache->ncolumns != ncolumns) {
        // The cache must outlive the call, so it goes into the context that belongs to the
        // ResolvedFunction and not into the caller's current one.
        MemoryContext cxt = flinfo != nullptr ? flinfo->context : CurrentMemoryContext;
        cache = (RecordIOCache *) MemoryContextAllocZero(cxt, size);
        cache->record_type = InvalidOid;
        cache->record_typmod = 0;
        if (flinfo != nullptr)
            flinfo->extra = cache;
    }
    // A new allocation also passes through here, since its record_type is InvalidOid, and this is
    // the only place where ncolumns is set. Wiping the whole cache drops column entries that
    // belonged to another row type with the same number of columns. The typmod is part of the key
    // because rows of type record share one type OID.
    if (cache->record_type != tupType || cache->record_typmod != stamp_typmod) {
        memset(cache, 0, size);
        cache->record_type = tupType;
        cache->record_typmod = stamp_typmod;
        cache->ncolumns = ncolumns;
    }
    return cache;
}

/* Refills a column's entry for its type; which picks the direction of the I/O function. */
RecordColumnIO *column_io(FunctionCallFrame *fcinfo, RecordIOCache *cache, int i, Oid column_type, IOFuncSelector which)
{
    // The index is the physical column position, dropped columns included, so it matches
    // tupdesc->attrs. The direction is not part of the key: each I/O function must pass the same
    // selector on every call that shares a cache.
    RecordColumnIO *col = &cache->columns[i];
    if (col->column_type != column_type) {
        // The output lookups demand this flag, but nothing here uses it.
        bool isvarlena;
        switch (which) {
        case IOFunc_input:
            getTypeInputInfo(column_type, &col->typiofunc, &col->typioparam);
            break;
        case IOFunc_output:
            getTypeOutputInfo(column_type, &col->typiofunc, &isvarlena);
            break;
        case IOFunc_receive:
            getTypeBinaryInputInfo(column_type, &col->typiofunc, &col->typioparam);
            break;
        case IOFunc_send:
            getTypeBinaryOutputInfo(column_type, &col->typiofunc, &isvarlena);
            break;
        }
        // The resolved function must live as long as the cache entry that holds it, hence the same
        // choice of context as in get_io_cache.
        MemoryContext cxt = fcinfo->function != nullptr ? fcinfo->function->context : CurrentMemoryContext;
        fmgr_info_cxt(col->typiofunc, &col->proc, cxt);
        // Stored last, so that an error raised during the lookups does not leave the entry
        // claiming the new type with a function that was never resolved.
        col->column_type = column_type;
    }
    return col;
}

// The default argument is evaluated at the call site, so the error is reported under the name of
// the calling function, not of this helper. ERROR does not return, and the parser relies on that:
// it may already have stepped past the terminating NUL when it calls here.
[[noreturn]] void malformed(const char *input, const char *detail, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("malformed record literal: \"%s\"", input),
                errdetail("%s", detail)));
}

// Input and receive look up the descriptor by type OID with typmod -1, and neither of these two
// OIDs names a particular row type, so they must be refused first. Output and send need no such
// check, as the row's own header carries its type and typmod.
void check_not_anonymous(Oid tupType, const char *routine = __builtin_FUNCTION())
{
    if (tupType == InvalidOid || tupType == RECORDOID)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("input of anonymous composite types is not implemented")));
}

// A negative tdrefcount marks a descriptor that is not reference counted; only a counted one has a
// reference to give back.
void release_tupdesc(TupleDesc tupdesc)
{
    if (tupdesc->tdrefcount >= 0)
        DecrTupleDescRefCount(tupdesc);
}

/* The formed row copied out of its tuple as a composite datum. */
Datum form_row_datum(TupleDesc tupdesc, Datum *values, bool *nulls)
{
    // Both arrays must hold natts entries, dropped columns included. The row is copied into its
    // own palloc chunk so that the tuple can be freed and the caller gets a pointer straight to
    // the row header.
    HeapTuple tuple = heap_form_tuple(tupdesc, values, nulls);
    auto *result = (HeapTupleHeader) palloc(tuple->t_len);
    memcpy(result, tuple->t_data, tuple->t_len);
    heap_freetuple(tuple);
    return PointerGetDatum(result);
}

// Builds the tuple wrapper that heap_deform_tuple expects around a bare row. No row data is
// copied: t_data points at rec, which must stay allocated while the wrapper is in use. The item
// pointer and table OID are set invalid because the row comes from no table.
HeapTupleData wrap_row(HeapTupleHeader rec)
{
    HeapTupleData tuple;
    tuple.t_len = VARSIZE(rec);
    ItemPointerSetInvalid(&tuple.t_self);
    tuple.t_tableOid = InvalidOid;
    tuple.t_data = rec;
    return tuple;
}

/* One split row with its descriptor. */
struct SplitRow {
    // The row after detoasting, either the caller's own datum or a fresh copy; free_split tells
    // the two apart.
    HeapTupleHeader rec;
    TupleDesc tupdesc;
    Datum *values;
    bool *nulls;
};

// Takes a composite datum apart into one value and one null flag per physical column. The
// descriptor comes from the type and typmod in the row header, so this works for record as well as
// named types. Pair it with free_split, which gives back the descriptor reference and the memory.
SplitRow split_row(Datum d)
{
    SplitRow r{};
    r.rec = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(d));
    r.tupdesc = lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(r.rec), HeapTupleHeaderGetTypMod(r.rec));
    int n = r.tupdesc->natts > 0 ? r.tupdesc->natts : 1;
    r.values = (Datum *) palloc(n * sizeof(Datum));
    r.nulls = (bool *) palloc(n * sizeof(bool));
    HeapTupleData tuple = wrap_row(r.rec);
    // Pass-by-reference values point into r.rec, so they are usable only until free_split.
    heap_deform_tuple(&tuple, r.tupdesc, r.values, r.nulls);
    return r;
}

// The original datum is needed to see whether detoasting made a copy. If the pointers are equal
// the row belongs to the caller and must not be freed.
void free_split(SplitRow &r, Datum original)
{
    release_tupdesc(r.tupdesc);
    pfree(r.values);
    pfree(r.nulls);
    if ((Pointer) r.rec != DatumGetPointer(original))
        pfree(r.rec);
}

/* The record comparison walk: three-way (for_eq false) or equality (for_eq true). */
int record_compare(FunctionCallFrame *fcinfo, bool for_eq, const char *routine = __builtin_FUNCTION())
{
    SplitRow r1 = split_row(QX_GETARG_DATUM(0));
    SplitRow r2 = split_row(QX_GETARG_DATUM(1));
    int ncols1 = r1.tupdesc->natts, ncols2 = r2.tupdesc->natts;

    ResolvedFunction *flinfo = fcinfo->function;
    int capacity = ncols1 > ncols2 ? ncols1 : ncols2;
    auto *cache = flinfo != nullptr ? (RecordCompareCache *) flinfo->extra : nullptr;
    Size size = offsetof(RecordCompareCache, columns) + (capacity > 0 ? capacity : 1) * sizeof(RecordCompareColumn);
    // The array only has to be large enough, so a cache built for five columns also serves a pair
    // of three-column rows. A larger pair gets a new zeroed cache, whose empty type fields make
    // the next test stamp it.
    if (cache == nullptr || cache->ncolumns < capacity) {
        MemoryContext cxt = flinfo != nullptr ? flinfo->context : CurrentMemoryContext;
        cache = (RecordCompareCache *) MemoryContextAllocZero(cxt, size);
        cache->ncolumns = capacity;
        if (flinfo != nullptr)
            flinfo->extra = cache;
    }
    Oid t1 = HeapTupleHeaderGetTypeId(r1.rec), t2 = HeapTupleHeaderGetTypeId(r2.rec);
    int32 m1 = HeapTupleHeaderGetTypMod(r1.rec), m2 = HeapTupleHeaderGetTypMod(r2.rec);
    if (cache->record1_type != t1 || cache->record1_typmod != m1 || cache->record2_type != t2 ||
        cache->record2_typmod != m2) {
        // Clears the full capacity, not just the columns of the current pair, so no entry from an
        // earlier pair survives further along the array.
        memset(cache->columns, 0, cache->ncolumns * sizeof(RecordCompareColumn));
        cache->record1_type = t1;
        cache->record1_typmod = m1;
        cache->record2_type = t2;
        cache->record2_typmod = m2;
    }

    int result = 0;
    // i1 and i2 are physical positions in each row, while j counts the live columns compared so
    // far. If the first row has a dropped column at position 1, its position 2 is paired with
    // position 1 of the second row, and both use cache entry 1.
    int i1 = 0, i2 = 0, j = 0;
    while (i1 < ncols1 || i2 < ncols2) {
        if (i1 < ncols1 && r1.tupdesc->attrs[i1]->attisdropped) {
            i1++;
            continue;
        }
        if (i2 < ncols2 && r2.tupdesc->attrs[i2]->attisdropped) {
            i2++;
            continue;
        }
        // Reached only after dropped columns have been skipped, so a row that still has a position
        // left here has a live column without a partner. The check after the loop reports it.
        if (i1 >= ncols1 || i2 >= ncols2)
            break;
        Form_qx_attribute a1 = r1.tupdesc->attrs[i1], a2 = r2.tupdesc->attrs[i2];
        if (a1->atttypid != a2->atttypid)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot compare dissimilar column types %s and %s at record column %d",
                               format_type_be(a1->atttypid), format_type_be(a2->atttypid), j + 1)));
        // When the two columns disagree on collation, the column's function is called with none,
        // and neither side's is preferred.
        Oid collation = a1->attcollation == a2->attcollation ? a1->attcollation : InvalidOid;
        TypeCacheItem *typentry = cache->columns[j].typentry;
        if (typentry == nullptr || typentry->type_id != a1->atttypid) {
            // Only the function for the current mode is requested and checked. The entry is cached
            // after that check, so a type without the needed function raises the error again on a
            // later call.
            typentry = lookup_type_cache(a1->atttypid, for_eq ? TYPECACHE_EQ_OPR_FINFO : TYPECACHE_CMP_PROC_FINFO);
            if (!for_eq && !OidIsValid(typentry->cmp_proc_finfo.function_oid))
                ereport_as(
                    routine, ERROR,
                    (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("could not identify a comparison function for type %s",
                                                                 format_type_be(typentry->type_id))));
            if (for_eq && !OidIsValid(typentry->eq_opr_finfo.function_oid))
                ereport_as(
                    routine, ERROR,
                    (errcode(ERRCODE_UNDEFINED_FUNCTION),
                     errmsg("could not identify an equality operator for type %s", format_type_be(typentry->type_id))));
            cache->columns[j].typentry = typentry;
        }
        bool n1 = r1.nulls[i1], n2 = r2.nulls[i2];
        // Two nulls count as equal, and a null sorts after any non-null value. The column function
        // is never called with a null. This gives rows a total answer where plain SQL comparison
        // of nulls would give null.
        if (n1 || n2) {
            if (!(n1 && n2)) {
                result = for_eq ? 1 : (n1 ? 1 : -1);
                break;
            }
        } else {
            FunctionCallFrame frame;
            ResolvedFunction *fn = for_eq ? &typentry->eq_opr_finfo : &typentry->cmp_proc_finfo;
            InitFunctionCallFrame(frame, fn, 2, collation, nullptr, nullptr);
            frame.args[0] = r1.values[i1];
            frame.args[1] = r2.values[i2];
            frame.arg_nulls[0] = frame.arg_nulls[1] = false;
            Datum d = FunctionCallInvoke(&frame);
            if (for_eq) {
                if (!DatumGetBool(d)) {
                    result = 1;
                    break;
                }
            } else {
                int32 c = DatumGetInt32(d);
                if (c != 0) {
                    // Reduces the column function's result to its sign, so a column result of -7
                    // becomes -1.
                    result = c < 0 ? -1 : 1;
                    break;
                }
            }
        }
        i1++;
        i2++;
        j++;
    }
    // A differing column count matters only when all paired columns were equal. Comparing (2,5)
    // with (1) returns 1 from the first column, while (1,5) against (1) raises this error.
    // Equality mode follows the same rule.
    if (result == 0 && (i1 < ncols1 || i2 < ncols2))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("cannot compare record types with different numbers of columns")));
    free_split(r1, QX_GETARG_DATUM(0));
    free_split(r2, QX_GETARG_DATUM(1));
    return result;
}

} // namespace

// Parses text such as (a,"b c",) into a row. Each live column takes one field; its unquoted text
// goes to the column type's input function, and the results are formed into a tuple.
Datum record_in(QX_FUNCTION_ARGS)
{
    char *input = QX_GETARG_CSTRING(0);
    Oid tupType = QX_GETARG_OID(1);
    check_not_anonymous(tupType);
    TupleDesc tupdesc = lookup_rowtype_tupdesc(tupType, -1);
    int ncolumns = tupdesc->natts;
    RecordIOCache *cache = get_io_cache(fcinfo, tupdesc, tupType, -1);
    auto *values = (Datum *) palloc((ncolumns > 0 ? ncolumns : 1) * sizeof(Datum));
    auto *nulls = (bool *) palloc((ncolumns > 0 ? ncolumns : 1) * sizeof(bool));

    const char *ptr = input;
    while (isspace((unsigned char) *ptr))
        ptr++;
    if (*ptr++ != '(')
        malformed(input, "Missing left parenthesis.");
    StringInfoData buf;
    initStringInfo(&buf);
    bool needComma = false;
    for (int i = 0; i < ncolumns; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped) {
            // A dropped column has no field in the text, but heap_form_tuple reads every physical
            // position, so its slot must be filled with a null.
            values[i] = (Datum) 0;
            nulls[i] = true;
            continue;
        }
        // The comma is expected before every live column but the first, so a dropped leading
        // column does not call for one. With two columns, (1) fails here because the parenthesis
        // stands where the comma should be.
        if (needComma) {
            if (*ptr == ',')
                ptr++;
            else
                malformed(input, "Too few columns.");
        }
        char *column_data;
        // Nothing at all between separators means null. An empty string has to be written as "",
        // which takes the other branch and leaves the buffer empty.
        if (*ptr == ',' || *ptr == ')') {
            column_data = nullptr;
            nulls[i] = true;
        } else {
            bool inquote = false;
            resetStringInfo(&buf);
            // Commas and parentheses end the field only outside quotes, and spaces are kept as
            // data. For three columns, (a\,b,"c ""d""",) yields a,b then c "d" then null: the
            // backslash takes the comma literally, and each doubled quote inside quotes gives one.
            while (inquote || !(*ptr == ',' || *ptr == ')')) {
                char ch = *ptr++;
                if (ch == '\0')
                    malformed(input, "Unexpected end of input.");
                if (ch == '\\') {
                    if (*ptr == '\0')
                        malformed(input, "Unexpected end of input.");
                    appendStringInfoChar(&buf, *ptr++);
                } else if (ch == '"') {
                    if (!inquote)
                        inquote = true;
                    else if (*ptr == '"')
                        appendStringInfoChar(&buf, *ptr++);
                    else
                        inquote = false;
                } else {
                    appendStringInfoChar(&buf, ch);
                }
            }
            column_data = buf.data;
            nulls[i] = false;
        }
        RecordColumnIO *col = column_io(fcinfo, cache, i, att->atttypid, IOFunc_input);
        // A null column also goes through the input call, with a null string pointer. Its nulls
        // entry stays true whatever datum comes back.
        values[i] = InputFunctionCall(&col->proc, column_data, col->typioparam, att->atttypmod);
        needComma = true;
    }
    // The last field ended at a comma or a closing parenthesis. A comma means more fields than
    // columns, as with (1,2) for a one-column type.
    if (*ptr++ != ')')
        malformed(input, "Too many columns.");
    while (isspace((unsigned char) *ptr))
        ptr++;
    if (*ptr != '\0')
        malformed(input, "Junk after right parenthesis.");

    Datum result = form_row_datum(tupdesc, values, nulls);
    pfree(buf.data);
    pfree(values);
    pfree(nulls);
    release_tupdesc(tupdesc);
    return result;
}

// Writes the text form that record_in reads back. The four column values a,b and null and an empty
// string and x"y come out as ("a,b",,"","x""y").
Datum record_out(QX_FUNCTION_ARGS)
{
    SplitRow r = split_row(QX_GETARG_DATUM(0));
    RecordIOCache *cache = get_io_cache(fcinfo, r.tupdesc, HeapTupleHeaderGetTypeId(r.rec),
                                        HeapTupleHeaderGetTypMod(r.rec));
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoChar(&buf, '(');
    bool needComma = false;
    for (int i = 0; i < r.tupdesc->natts; i++) {
        Form_qx_attribute att = r.tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        if (needComma)
            appendStringInfoChar(&buf, ',');
        // Set before the null test, so a null column still leaves its separators and later fields
        // keep their positions.
        needComma = true;
        if (r.nulls[i])
            continue;
        RecordColumnIO *col = column_io(fcinfo, cache, i, att->atttypid, IOFunc_output);
        char *value = OutputFunctionCall(&col->proc, r.values[i]);
        // An empty value must be quoted, or it would read back as null. The loop looks for the
        // characters that record_in treats specially, and for white space.
        bool nq = value[0] == '\0';
        for (const char *p = value; *p && !nq; p++)
            if (*p == '"' || *p == '\\' || *p == '(' || *p == ')' || *p == ',' || isspace((unsigned char) *p))
                nq = true;
        if (nq)
            appendStringInfoChar(&buf, '"');
        for (const char *p = value; *p; p++) {
            // Quotes and backslashes are doubled. Either one also forces quoting above, so a
            // doubled quote always sits inside quotes, where record_in reads it as one character.
            if (*p == '"' || *p == '\\')
                appendStringInfoChar(&buf, *p);
            appendStringInfoChar(&buf, *p);
        }
        if (nq)
            appendStringInfoChar(&buf, '"');
    }
    appendStringInfoChar(&buf, ')');
    free_split(r, QX_GETARG_DATUM(0));
    QX_RETURN_CSTRING(buf.data);
}

// Reads the layout that record_send writes: a column count, then for each live column its type
// OID, a byte length and the data. Count and types must match the descriptor exactly; nothing is
// converted.
Datum record_recv(QX_FUNCTION_ARGS)
{
    auto buf = (StringInfo) QX_GETARG_POINTER(0);
    Oid tupType = QX_GETARG_OID(1);
    check_not_anonymous(tupType);
    TupleDesc tupdesc = lookup_rowtype_tupdesc(tupType, -1);
    int ncolumns = tupdesc->natts;
    RecordIOCache *cache = get_io_cache(fcinfo, tupdesc, tupType, -1);
    auto *values = (Datum *) palloc((ncolumns > 0 ? ncolumns : 1) * sizeof(Datum));
    auto *nulls = (bool *) palloc((ncolumns > 0 ? ncolumns : 1) * sizeof(bool));

    int validcols = 0;
    for (int i = 0; i < ncolumns; i++)
        if (!tupdesc->attrs[i]->attisdropped)
            validcols++;
    int usercols = (int) zq_getmsgint(buf, 4);
    if (usercols != validcols)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("wrong number of columns: %d, expected %d", usercols, validcols)));
    for (int i = 0; i < ncolumns; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped) {
            values[i] = (Datum) 0;
            nulls[i] = true;
            continue;
        }
        Oid coltypoid = zq_getmsgint(buf, sizeof(Oid));
        if (coltypoid != att->atttypid)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("wrong data type: %u, expected %u", coltypoid, att->atttypid)));
        int itemlen = (int) zq_getmsgint(buf, 4);
        // Only -1, meaning null, is allowed below zero. Comparing with the bytes that remain,
        // instead of adding the length to the cursor, avoids integer overflow for a huge length.
        if (itemlen < -1 || itemlen > buf->len - buf->cursor)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("insufficient data left in message")));
        RecordColumnIO *col = column_io(fcinfo, cache, i, att->atttypid, IOFunc_receive);
        if (itemlen == -1) {
            // As in record_in, the type's function is called for a null too, here with a null
            // buffer.
            values[i] = ReceiveFunctionCall(&col->proc, nullptr, col->typioparam, att->atttypmod);
            nulls[i] = true;
            continue;
        }
        /* The column reads a window onto the message; the byte after it is a NUL for the call. */
        StringInfoData item;
        item.data = &buf->data[buf->cursor];
        item.capacity = itemlen + 1;
        item.len = itemlen;
        item.cursor = 0;
        // The message cursor moves past the item before the column function runs, so it now
        // indexes the byte that is overwritten with NUL. That byte may be the first of the next
        // column's type OID, so it has to be put back before the next read.
        buf->cursor += itemlen;
        char saved = buf->data[buf->cursor];
        buf->data[buf->cursor] = '\0';
        values[i] = ReceiveFunctionCall(&col->proc, &item, col->typioparam, att->atttypmod);
        nulls[i] = false;
        // The column function must consume exactly the announced length; leftover bytes mean that
        // sender and receiver disagree on the format.
        if (item.cursor != itemlen)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("improper binary format in record column %d", i + 1)));
        buf->data[buf->cursor] = saved;
    }
    Datum result = form_row_datum(tupdesc, values, nulls);
    pfree(values);
    pfree(nulls);
    release_tupdesc(tupdesc);
    return result;
}

// With a four-byte Oid, a row holding one four-byte value and one null takes 24 bytes: 4 for the
// count, 12 for the first column's type, length and data, and 8 for the second's type and the
// length -1.
Datum record_send(QX_FUNCTION_ARGS)
{
    SplitRow r = split_row(QX_GETARG_DATUM(0));
    RecordIOCache *cache = get_io_cache(fcinfo, r.tupdesc, HeapTupleHeaderGetTypeId(r.rec),
                                        HeapTupleHeaderGetTypMod(r.rec));
    StringInfoData buf;
    zq_begintypsend(&buf);
    // Counts live columns before writing anything, because the count leads the message and dropped
    // columns are left out of it.
    int validcols = 0;
    for (int i = 0; i < r.tupdesc->natts; i++)
        if (!r.tupdesc->attrs[i]->attisdropped)
            validcols++;
    zq_sendint(&buf, validcols, 4);
    for (int i = 0; i < r.tupdesc->natts; i++) {
        Form_qx_attribute att = r.tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        zq_sendint(&buf, (int) att->atttypid, sizeof(Oid));
        if (r.nulls[i]) {
            zq_sendint(&buf, -1, 4);
            continue;
        }
        RecordColumnIO *col = column_io(fcinfo, cache, i, att->atttypid, IOFunc_send);
        bytea *data = SendFunctionCall(&col->proc, r.values[i]);
        // VARSIZE includes the varlena header, which is not sent, so the length and the byte count
        // both subtract it. They must agree, since the receiver steps through the message by this
        // length.
        zq_sendint(&buf, (int) (VARSIZE(data) - VARHDRSZ), 4);
        zq_sendbytes(&buf, VARDATA(data), (int) (VARSIZE(data) - VARHDRSZ));
        pfree(data);
    }
    free_split(r, QX_GETARG_DATUM(0));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

// Equality and inequality need only an equality operator for each column type, so they work for
// types that have no ordering. The four ordering operators below need a comparison function
// instead.
Datum record_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(record_compare(fcinfo, true) == 0); }
Datum record_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(record_compare(fcinfo, true) != 0); }
Datum record_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(record_compare(fcinfo, false) < 0); }
Datum record_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(record_compare(fcinfo, false) > 0); }
Datum record_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(record_compare(fcinfo, false) <= 0); }
Datum record_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(record_compare(fcinfo, false) >= 0); }
// Uses the same three-way walk as the ordering operators, so an index built with it sorts rows in
// the order that they test.
Datum btrecordcmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(record_compare(fcinfo, false)); }
