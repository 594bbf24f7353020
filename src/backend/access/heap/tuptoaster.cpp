/*
 * Expansion of stored values.
 *
 * TODO(standin:toast): the value compressor and out-of-line storage bring
 * decompression and fetching; until then only short headers are expanded.
 */
#include "corvex.h"

#include "access/tuptoaster.h"
#include "varatt.h"

varlena *heap_tuple_untoast_attr(varlena *attr)
{
    if (VARATT_IS_EXTERNAL(attr) || VARATT_IS_COMPRESSED(attr))
        elog(ERROR, "compressed and out-of-line values are not supported yet");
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
