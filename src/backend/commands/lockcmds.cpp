/*
 * LOCK TABLE: each named table, and unless ONLY its descendants, locked in
 * the statement's mode after the privilege that mode needs was checked.
 */
#include "corvex.h"

#include "commands/lockcmds.h"

#include "catalog/namespace.h"
#include "catalog/qx_inherits_fn.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/parse_relation.h"
#include "storage/lmgr.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

namespace {

/* ACCESS SHARE is a reader's lock; every stronger mode needs a right to change the table. */
AclResult LockTableAclCheck(Oid reloid, LockMode lockmode)
{
    AclMode aclmask = lockmode == AccessShareLock ? ACL_SELECT : (ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE);
    return qx_class_aclcheck(reloid, GetUserId(), aclmask);
}

/* Checks run before the lock is queued for, so that a user without rights never waits. */
void RangeVarCallbackForLockTable(const RangeVar *rv, Oid relid, Oid, void *arg)
{
    LockMode lockmode = *static_cast<LockMode *>(arg);
    if (!OidIsValid(relid))
        return;
    char relkind = get_rel_relkind(relid);
    if (relkind == '\0')
        return; /* dropped meanwhile */
    if (relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table", rv->relname)));
    AclResult aclresult = LockTableAclCheck(relid, lockmode);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, rv->relname);
}

void LockTableRecurse(Oid reloid, LockMode lockmode, bool nowait)
{
    List *children = find_inheritance_children(reloid, NoLock);
    ListItem *lc;
    foreach(lc, children)
    {
        Oid childreloid = lfirst_oid(lc);

        AclResult aclresult = LockTableAclCheck(childreloid, lockmode);
        if (aclresult != ACLCHECK_OK) {
            char *relname = get_rel_name(childreloid);
            if (relname == nullptr)
                continue; /* dropped meanwhile */
            aclcheck_error(aclresult, ACL_KIND_CLASS, relname);
        }

        if (!nowait) {
            LockRelationOid(childreloid, lockmode);
        } else if (!ConditionalLockRelationOid(childreloid, lockmode)) {
            char *relname = get_rel_name(childreloid);
            if (relname == nullptr)
                continue;
            ereport(ERROR, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                            errmsg("could not obtain lock on relation \"%s\"", relname)));
        }

        /* A child dropped while we waited has nothing left to lock. */
        if (!SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(childreloid))) {
            UnlockRelationOid(childreloid, lockmode);
            continue;
        }
        LockTableRecurse(childreloid, lockmode, nowait);
    }
}

} // namespace

void LockTableCommand(LockStmt *lockstmt)
{
    LockMode lockmode = lockstmt->mode;
    /* A standby can grant no lock that conflicts with what replay takes. */
    if (lockmode > RowExclusiveLock)
        PreventCommandDuringRecovery("LOCK TABLE");

    ListItem *p;
    foreach(p, lockstmt->relations)
    {
        auto *rv = static_cast<RangeVar *>(lfirst(p));
        bool recurse = interpretInhOption(rv->inhOpt);
        Oid reloid = RangeVarGetRelidExtended(rv, lockmode, false, lockstmt->nowait, RangeVarCallbackForLockTable,
                                              &lockmode);
        if (recurse)
            LockTableRecurse(reloid, lockmode, lockstmt->nowait);
    }
}
