/*
 * The query rewriter: target lists of data changes, rewrite locks, view
 * expansion and the firing of INSERT/UPDATE/DELETE rules.
 */
#include "corvex.h"

#include "rewrite/rewriteHandler.h"

/* TODO(standin:rewrite): rules and view expansion; until then the query alone. */
List *QueryRewrite(Query *parsetree)
{
    return list_make1(parsetree);
}

/* TODO(standin:rewrite): the locks of stored queries. */
void AcquireRewriteLocks(Query *, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("rewrite locks are not implemented yet")));
}

/* TODO(standin:rewrite): view expansion. */
Query *fireRIRrules(Query *parsetree, List *, bool)
{
    return parsetree;
}

/* TODO(standin:rewrite): column defaults. */
Node *build_column_default(Relation, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("column defaults are not implemented yet")));
}

/* TODO(standin:rewrite): target lists of data changes. */
void rewriteTargetListIU(Query *, Relation, List **)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target-list rewriting is not implemented yet")));
}

void rewriteValuesRTE(RangeTblEntry *, Relation, List *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target-list rewriting is not implemented yet")));
}

void rewriteTargetListUD(Query *, RangeTblEntry *, Relation)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target-list rewriting is not implemented yet")));
}
