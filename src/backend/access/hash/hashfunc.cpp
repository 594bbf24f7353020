/*
 * hash_any: lookup3 mixing with the server's seed (shared with the inline
 * hash_uint32 of access/hash.h), reading the input as big-endian words so
 * that the stored values do not depend on the host's byte order; and the
 * hash functions of the basic types, which hash indexes store.
 */
#include "corvex.h"

#include "access/hash.h"
#include "utils/fmgrprotos.h"
#include "varatt.h"

#include <cmath>
#include <limits>

uint32 hash_any(const void *key, int keylen)
{
    return hash_detail::hash_bytes(static_cast<const unsigned char *>(key), (uint32) keylen);
}

/* ---- the per-type hash functions of the hash operator classes ---- */

/* Equal values of the three integer widths must hash alike: all go through the 32-bit form. */
Datum hashchar(QX_FUNCTION_ARGS)
{
    return UInt32GetDatum(hash_uint32((uint32) (int32) (int8) DatumGetChar(QX_GETARG_DATUM(0))));
}

Datum hashint2(QX_FUNCTION_ARGS)
{
    return UInt32GetDatum(hash_uint32((uint32) (int32) QX_GETARG_INT16(0)));
}

Datum hashint4(QX_FUNCTION_ARGS)
{
    return UInt32GetDatum(hash_uint32((uint32) QX_GETARG_INT32(0)));
}

Datum hashint8(QX_FUNCTION_ARGS)
{
    /* Folding the high word in (complemented for negatives) keeps int4-range values' hashes. */
    int64 val = QX_GETARG_INT64(0);
    uint32 lohalf = (uint32) val;
    uint32 hihalf = (uint32) ((uint64) val >> 32);
    lohalf ^= (val >= 0) ? hihalf : ~hihalf;
    return UInt32GetDatum(hash_uint32(lohalf));
}

Datum hashoid(QX_FUNCTION_ARGS)
{
    return UInt32GetDatum(hash_uint32(QX_GETARG_OID(0)));
}

Datum hashenum(QX_FUNCTION_ARGS)
{
    return UInt32GetDatum(hash_uint32(QX_GETARG_OID(0)));
}

namespace {

/*
 * Equal doubles must hash alike: both zeros hash as 0, and every NaN (which
 * compare equal to each other) as one canonical NaN, whatever its bits.
 */
uint32 hash_float8_value(float8 key)
{
    if (key == 0.0)
        return 0;
    if (std::isnan(key))
        key = std::numeric_limits<float8>::quiet_NaN();
    return hash_any(&key, sizeof(key));
}

} // namespace

Datum hashfloat4(QX_FUNCTION_ARGS)
{
    /* Widened, so that equal float4 and float8 values hash alike. */
    return UInt32GetDatum(hash_float8_value((float8) DatumGetFloat4(QX_GETARG_DATUM(0))));
}

Datum hashfloat8(QX_FUNCTION_ARGS)
{
    return UInt32GetDatum(hash_float8_value(QX_GETARG_FLOAT8(0)));
}

Datum hashoidvector(QX_FUNCTION_ARGS)
{
    const oidvector *key = (const oidvector *) QX_GETARG_POINTER(0);
    return UInt32GetDatum(hash_any(key->values, key->dim1 * (int) sizeof(Oid)));
}

Datum hashint2vector(QX_FUNCTION_ARGS)
{
    const int2vector *key = (const int2vector *) QX_GETARG_POINTER(0);
    return UInt32GetDatum(hash_any(key->values, key->dim1 * (int) sizeof(int16)));
}

Datum hashname(QX_FUNCTION_ARGS)
{
    const char *key = NameStr(*DatumGetName(QX_GETARG_DATUM(0)));
    return UInt32GetDatum(hash_any(key, (int) strnlen(key, NAMEDATALEN)));
}

/* The bytes only: the collation is not consulted, so equal byte strings hash alike. */
Datum hashtext(QX_FUNCTION_ARGS)
{
    varlena *arg = (varlena *) QX_GETARG_POINTER(0);
    varlena *key = qx_detoast_datum_packed(arg);
    uint32 result = hash_any(VARDATA_ANY(key), (int) VARSIZE_ANY_EXHDR(key));
    if (key != arg)
        pfree(key);
    return UInt32GetDatum(result);
}

Datum hashvarlena(QX_FUNCTION_ARGS)
{
    return hashtext(fcinfo);
}
