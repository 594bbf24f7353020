/*
 * Procedural languages.
 */
#include "corvex.h"

#include "commands/proclang.h"

#include "utils/syscache.h"

Oid get_language_oid(const char *langname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(LANGUAGE_BY_NAME, CStringGetDatum(langname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("language \"%s\" does not exist", langname)));
    return oid;
}
