/*
 * Foreign-data wrappers and foreign servers.
 */
#include "corvex.h"

#include "foreign/foreign.h"

#include "foreign/fdwapi.h"
#include "utils/syscache.h"

Oid get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(FDW_BY_NAME, CStringGetDatum(fdwname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("foreign-data wrapper \"%s\" does not exist", fdwname)));
    return oid;
}

Oid get_foreign_server_oid(const char *servername, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(FOREIGN_SERVER_BY_NAME, CStringGetDatum(servername));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("server \"%s\" does not exist", servername)));
    return oid;
}

FdwRoutine *GetFdwRoutineByRelId(Oid relid)
{
    /*
     * TODO(standin:foreign): follow the table's server to its wrapper and
     * call the wrapper's handler once wrapper handlers can be called.
     */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("foreign table %u cannot be scanned: foreign-data wrapper handlers are not supported yet",
                           relid)));
    return nullptr;
}
