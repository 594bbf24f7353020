/*
 * Functions and casts.
 */
#include "corvex.h"

#include "commands/defrem.h"

#include "utils/format_type.h"
#include "utils/syscache.h"

Oid get_cast_oid(Oid sourcetypeid, Oid targettypeid, bool missing_ok)
{
    Oid oid = GetSysCacheOid2(CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(sourcetypeid), ObjectIdGetDatum(targettypeid));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("cast from type %s to type %s does not exist",
                                                                  format_type_be(sourcetypeid),
                                                                  format_type_be(targettypeid))));
    return oid;
}
