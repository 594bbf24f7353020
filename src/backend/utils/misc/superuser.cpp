/*
 * The superuser test that permission checks throughout the server call,
 * with a one-role cache.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "miscadmin.h"

static Oid last_roleid = InvalidOid;
static bool last_roleid_is_super = false;

/*
 * The rolsuper flag of a role's catalog row; false for a role without one.
 *
 * TODO(standin:syscache): look the row up in the role catalog through the system
 * cache and register the invalidation callback that empties the cache, once
 * catalogs exist; until then no role has a row.
 */
static bool role_row_says_superuser(Oid)
{
    return false;
}

bool superuser()
{
    return superuser_arg(GetUserId());
}

bool superuser_arg(Oid roleid)
{
    if (OidIsValid(last_roleid) && last_roleid == roleid)
        return last_roleid_is_super;

    bool result;
    /* Stand-alone, the bootstrap superuser is one even if its row says otherwise. */
    if (!IsUnderQxmaster && roleid == BOOTSTRAP_SUPERUSERID)
        result = true;
    else
        result = role_row_says_superuser(roleid);

    last_roleid = roleid;
    last_roleid_is_super = result;
    return result;
}
