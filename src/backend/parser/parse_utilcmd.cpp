/*
 * Transformation of utility statements that carry expressions: CREATE RULE.
 */
#include "corvex.h"

#include "parser/parse_utilcmd.h"

/* TODO(standin:parser): the analysis of rule conditions and actions. */
void transformRuleStmt(RuleStmt *, const char *, List **, Node **)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("CREATE RULE is not implemented yet")));
}
