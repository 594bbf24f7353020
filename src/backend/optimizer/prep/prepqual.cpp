/*
 * Normalisation of qualifications: OR-factoring and NOT push-down.
 */
#include "corvex.h"

#include "optimizer/prep.h"
#include "utils/elog.h"

#define FOLD_STANDIN(name) \
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", name)))

/* TODO(standin:planner): bodies being written. */
Expr *canonicalize_qual(Expr *)
{
    FOLD_STANDIN("canonicalize_qual");
    return nullptr;
}

Node *negate_clause(Node *)
{
    FOLD_STANDIN("negate_clause");
    return nullptr;
}

List *pull_ands(List *)
{
    FOLD_STANDIN("pull_ands");
    return NIL;
}

List *pull_ors(List *)
{
    FOLD_STANDIN("pull_ors");
    return NIL;
}

