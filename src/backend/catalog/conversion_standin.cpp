/*
 * TODO(standin): the default conversion procedures come from the conversion
 * catalog along the search path; until it exists, tests enter them here.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "mb/qx_wchar.h"

static Oid default_conversions[QX_ENCODING_COUNT][QX_ENCODING_COUNT];

__attribute__((weak)) Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    if (!QX_VALID_ENCODING(for_encoding) || !QX_VALID_ENCODING(to_encoding))
        return InvalidOid;
    return default_conversions[for_encoding][to_encoding];
}

void standin_set_default_conversion(int32 for_encoding, int32 to_encoding, Oid proc)
{
    Assert(QX_VALID_ENCODING(for_encoding) && QX_VALID_ENCODING(to_encoding));
    default_conversions[for_encoding][to_encoding] = proc;
}
