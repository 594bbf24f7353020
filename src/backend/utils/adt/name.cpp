/*
 * The name type: a fixed 64-byte, NUL-padded identifier as stored in catalog
 * rows.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/name.h"

/*
 * A new zero-filled name in CurrentMemoryContext holding the string, clipped
 * to NAMEDATALEN - 1 bytes on a character boundary of the database encoding.
 */
Datum namein(QX_FUNCTION_ARGS)
{
    const char *s = QX_GETARG_CSTRING(0);
    int32 len = qx_mbcliplen(s, (int32) strlen(s), NAMEDATALEN - 1);
    NameData *result = palloc0_object<NameData>();
    memcpy(NameStr(*result), s, len);
    return NameGetDatum(result);
}

int namestrcpy(Name name, const char *str)
{
    if (name == nullptr || str == nullptr)
        return -1;
    /* NUL-padded, as names are stored and compared whole in catalog rows. */
    size_t len = strnlen(str, NAMEDATALEN - 1);
    memset(NameStr(*name), 0, NAMEDATALEN);
    memcpy(NameStr(*name), str, len);
    return 0;
}
