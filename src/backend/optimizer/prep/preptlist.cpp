/*
 * Target-list preprocessing of INSERT and UPDATE and the junk columns of row marks.
 */
#include "corvex.h"

#include "optimizer/prep.h"
#include "utils/elog.h"

#define FOLD_STANDIN(name) \
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", name)))

/* TODO(standin:planner): bodies being written. */
List *preprocess_targetlist(PlannerInfo *, List *)
{
    FOLD_STANDIN("preprocess_targetlist");
    return NIL;
}

List *expand_targetlist(List *, int, Index, List *)
{
    FOLD_STANDIN("expand_targetlist");
    return NIL;
}

PlanRowMark *get_plan_rowmark(List *, Index)
{
    FOLD_STANDIN("get_plan_rowmark");
    return nullptr;
}

