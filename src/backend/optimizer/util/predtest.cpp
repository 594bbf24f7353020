/*
 * Predicate proofs.
 */
#include "corvex.h"

#include "optimizer/predtest.h"
#include "utils/elog.h"

#define FOLD_STANDIN(name) \
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", name)))

/* TODO(standin:planner): bodies being written. */
bool predicate_implied_by(List *, List *)
{
    FOLD_STANDIN("predicate_implied_by");
    return false;
}

bool predicate_refuted_by(List *, List *)
{
    FOLD_STANDIN("predicate_refuted_by");
    return false;
}

