/*
 * Rule definition and storage: CREATE RULE, the ON SELECT rule of a view
 * (turning an empty table into a view), qx_rewrite rows, enabling and
 * disabling rules, and the owner stamped into loaded rule queries.
 */
#include "corvex.h"

#include "rewrite/rewriteDefine.h"

/* TODO(standin:rewrite): rule definition. */
void DefineRule(RuleStmt *, const char *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("CREATE RULE is not implemented yet")));
}

void DefineQueryRewrite(const char *, Oid, Node *, CommandType, bool, bool, List *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("CREATE RULE is not implemented yet")));
}

Oid InsertRule(const char *, int, Oid, int16, bool, Node *, List *, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("CREATE RULE is not implemented yet")));
}

void checkRuleResultList(List *, TupleDesc, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("CREATE RULE is not implemented yet")));
}

void EnableDisableRule(Relation, const char *, char)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("ALTER TABLE ... RULE is not implemented yet")));
}

void setRuleCheckAsUser(Node *, Oid) {}
