/*
 * Out-of-line and compressed values: expansion before use, and the parts
 * that forming tuples uses.
 *
 * TODO(standin:toast): out-of-line storage in TOAST tables brings fetching
 * of external values; until then only compressed and short values expand.
 */
#include "corvex.h"

#include "access/tuptoaster.h"
#include "utils/qxlz.h"
#include "varatt.h"

varlena *heap_tuple_untoast_attr(varlena *attr)
{
    if (VARATT_IS_EXTERNAL(attr))
        elog(ERROR, "out-of-line values are not supported yet");
    if (VARATT_IS_COMPRESSED(attr)) {
        const QxlzHeader *packed = (const QxlzHeader *) attr;
        if (packed->rawsize < 0 || (Size) packed->rawsize > (Size) VARATT_MAX_4B - VARHDRSZ)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("compressed data is corrupt")));
        varlena *result = (varlena *) palloc((Size) packed->rawsize + VARHDRSZ);
        SET_VARSIZE(result, (uint32) packed->rawsize + VARHDRSZ);
        qxlz_decompress(packed, VARDATA(result));
        return result;
    }
    /* A short header: copy into a 4-byte header value. */
    uint32 len = VARSIZE_ANY_EXHDR(attr);
    varlena *result = (varlena *) palloc(len + VARHDRSZ);
    SET_VARSIZE(result, len + VARHDRSZ);
    memcpy(VARDATA(result), VARDATA_ANY(attr), len);
    return result;
}

varlena *heap_tuple_untoast_attr_slice(varlena *attr, int32 sliceoffset, int32 slicelength)
{
    varlena *full = heap_tuple_untoast_attr(attr);
    int32 len = (int32) VARSIZE(full) - VARHDRSZ;
    if (sliceoffset > len)
        sliceoffset = len;
    if (slicelength < 0 || sliceoffset + slicelength > len)
        slicelength = len - sliceoffset;
    varlena *result = (varlena *) palloc(slicelength + VARHDRSZ);
    SET_VARSIZE(result, slicelength + VARHDRSZ);
    memcpy(VARDATA(result), VARDATA(full) + sliceoffset, slicelength);
    return result;
}

varlena *heap_tuple_fetch_attr(varlena *attr)
{
    if (!VARATT_IS_EXTERNAL(attr))
        return attr;
    /* TODO(standin:toast): fetch the chunks from the relation's TOAST table. */
    elog(ERROR, "out-of-line values are not supported yet");
    return attr;
}

Datum toast_compress_datum(Datum value)
{
    const varlena *attr = (const varlena *) DatumGetPointer(value);
    Assert(!VARATT_IS_EXTERNAL(attr) && !VARATT_IS_COMPRESSED(attr));

    int32 valsize = (int32) VARSIZE_ANY_EXHDR(attr);
    if (valsize < QXLZ_strategy_default->min_input_size || valsize > QXLZ_strategy_default->max_input_size)
        return (Datum) 0;

    QxlzHeader *tmp = (QxlzHeader *) palloc((Size) QXLZ_MAX_OUTPUT(valsize));
    /*
     * Kept only when smaller than the data less 2 bytes: a compressed value
     * needs a 4-byte header and alignment where a short plain one needs a byte.
     */
    if (qxlz_compress(VARDATA_ANY(attr), valsize, tmp, QXLZ_strategy_default) &&
        (int32) VARSIZE(tmp) < valsize - 2)
        return PointerGetDatum(tmp);
    pfree(tmp);
    return (Datum) 0;
}

Datum toast_flatten_tuple_attribute(Datum value, Oid typeId, int32 typeMod)
{
    (void) typeId;
    (void) typeMod;
    /*
     * TODO(standin:toast): deform the composite value and expand its
     * out-of-line and compressed fields; until TOAST tables exist no stored
     * field is out of line, so the value is already flat.
     */
    return value;
}
