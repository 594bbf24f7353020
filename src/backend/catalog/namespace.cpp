/*
 * The schema search path setting, and lookups along the search path.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "utils/guc.h"

/* The search path must be recomputed from the setting before its next use. */
bool baseSearchPathValid = false;

bool check_search_path(char **newval, void **, GucSource)
{
    /* Only the syntax is checked: the schemas need not exist (yet). */
    return check_identifier_list_syntax(*newval);
}

void assign_search_path(const char *, void *)
{
    baseSearchPathValid = false;
}

Oid StandinDefaultConversion[QX_ENCODING_COUNT][QX_ENCODING_COUNT];

Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    if (!QX_VALID_ENCODING(for_encoding) || !QX_VALID_ENCODING(to_encoding))
        return InvalidOid;
    return StandinDefaultConversion[for_encoding][to_encoding];
}
