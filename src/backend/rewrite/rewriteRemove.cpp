/*
 * Removal of a rule's qx_rewrite row.
 */
#include "corvex.h"

#include "rewrite/rewriteRemove.h"

/* TODO(standin:rewrite): rule removal. */
void RemoveRewriteRuleById(Oid)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("DROP RULE is not implemented yet")));
}
