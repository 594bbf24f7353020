/*
 * The superuser test that permission checks throughout the server call,
 * with a one-role cache emptied by invalidations of the role catalog.
 */
#include "corvex.h"

#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/inval.h"
#include "utils/syscache.h"

namespace {

Oid last_roleid = InvalidOid;
bool last_roleid_is_super = false;
bool roleid_callback_registered = false;

void RoleidCallback(Datum, int, uint32)
{
    last_roleid = InvalidOid;
}

/* The rolsuper flag of a role's catalog row; false for a role without one. */
bool role_row_says_superuser(Oid roleid)
{
    HeapTuple tup = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(roleid));
    if (tup == nullptr)
        return false;
    bool isnull;
    bool result = DatumGetBool(SysCacheGetAttr(ROLE_BY_OID, tup, Anum_qx_authid_rolsuper, &isnull));
    ReleaseSysCache(tup);
    return result;
}

} // namespace

bool superuser()
{
    return superuser_arg(GetUserId());
}

bool superuser_arg(Oid roleid)
{
    if (OidIsValid(last_roleid) && last_roleid == roleid)
        return last_roleid_is_super;

    /* Stand-alone, the bootstrap superuser is one even if its row says otherwise. */
    if (!IsUnderQxmaster && roleid == BOOTSTRAP_SUPERUSERID)
        return true;

    bool result = role_row_says_superuser(roleid);

    /* Registered on the first catalog lookup, so the caches exist by then. */
    if (!roleid_callback_registered) {
        CacheRegisterSyscacheCallback(ROLE_BY_OID, RoleidCallback, (Datum) 0);
        roleid_callback_registered = true;
    }
    last_roleid = roleid;
    last_roleid_is_super = result;
    return result;
}

bool has_rolreplication(Oid roleid)
{
    HeapTuple tup = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(roleid));
    if (tup == nullptr)
        return false;
    bool isnull;
    bool result = DatumGetBool(SysCacheGetAttr(ROLE_BY_OID, tup, Anum_qx_authid_rolreplication, &isnull));
    ReleaseSysCache(tup);
    return !isnull && result;
}
