/*
 * Rule look-ups and the relation's rule flag in qx_class.
 */
#include "corvex.h"

#include "rewrite/rewriteSupport.h"

/* TODO(standin:rewrite): rule look-ups. */
bool IsDefinedRewriteRule(Oid, const char *)
{
    return false;
}

void SetRelationRuleStatus(Oid, bool, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("rules are not implemented yet")));
}

Oid get_rewrite_oid(Oid, const char *, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("rules are not implemented yet")));
}

Oid get_rewrite_oid_without_relid(const char *, Oid *, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("rules are not implemented yet")));
}
